#pragma once
// Presentation routines of the voting screen: typed numbers, alerts and control styling.
#include "ui/Control.h"

#include <string>

enum class TTipoAlertas { Sucesso, Erro, Aviso, Informacao, Pergunta };

namespace ui {
class AlertSink;
}

// The ten ASCII digits of Texto, in order.
std::string LimpaTexto(const std::string& Texto);

// Queues a timed alert for the session's browser.
void Mostrar_Alerta(ui::AlertSink& sessao, const std::string& Titulo, const std::string& Mensagem,
                    TTipoAlertas TipoAlerta, int TempoFechar);

void Customizar_Label(ui::Control& Objeto, int FontSize, const std::string& cor);

void Customizar_Botao(ui::Control& Objeto, const std::string& Classe_CSS,
                      const std::string& Caption, const std::string& Nome_Imagem,
                      const std::string& Cor_imagem, int Tamanho_Imagen, int Margem_imagem,
                      bool Imagem_topo);
