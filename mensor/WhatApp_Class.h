#pragma once
// The messaging facade: every text and file goes to both forms of a Brazilian mobile number
// (with and without the ninth digit), and the operator is told when the engine is not ready.
#include "Dialogs.h"
#include "Pacing.h"
#include "uZErezav.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class ZErezav;

// What the facade needs of the main window.
class IFacadeHost {
  public:
    virtual ~IFacadeHost() = default;
    virtual ZErezav& Engine() = 0;
    virtual IMessageBoxes& Boxes() = 0;
    virtual IPause& Pause() = 0;
    // The number check's answer, set by the main window's engine handler.
    virtual bool& Verificou() = 0;
    virtual bool& FoneWhatsapp() = 0;
};

// The sends of one queue row in a send pass, one at a time: each waits for WhatsApp's answer,
// and the row stops at a send that did not go. Places in the row's send order: 0 and 1 the
// text (to the number with, then without the ninth digit), 2 and 3 the file (without, with).
struct TEnvioLinha {
    // Sends WhatsApp already took in an earlier pass: not sent again.
    QList<int> JaAceitos;
    // Whether WhatsApp already has a send that an earlier run handed to the page without
    // hearing back: Sim is not sent again, Incerto stops the row until a later pass.
    enum class Anterior { Nao, Sim, Incerto };
    std::function<Anterior(int ordem, bool arquivo, const QString& numero)> JaEnviado;
    // Told as each send starts, and as it ends.
    std::function<void(int ordem)> Iniciando;
    std::function<void(int ordem, const TStepResult& r)> Terminou;
    // Set when a send did not go (refused or unanswered): the sends after it were not made.
    std::optional<TStepResult> Parou;
    // The places this row needs: the text's two when there is a text, the file's two when
    // there is a file.
    static QList<int> Ordens(bool texto, bool arquivo);
};

class TWhatsApp {
  public:
    explicit TWhatsApp(IFacadeHost& host);

    QString Telefone;
    QString Mensagem;
    QString Arquivo_Caminho;
    QString Arquivo_Caption;
    ZErezav* ZErezav1;
    // When set (the send pass), the sends go one at a time and report to it.
    TEnvioLinha* Envio = nullptr;
    // False in the send pass: nobody may be there to answer the box; the pass logs instead.
    bool AvisarDesconectado = true;

    bool Conectar();
    void Autenticar();
    void Abrir_Tela_Zap();
    bool Desconectar();
    bool Esta_Conectado() const;
    bool Esta_Autenticado() const;
    QString Meu_Numero() const;
    bool Verificar_Celular();
    // Text to the form with the ninth digit first, then without; then the file, if any.
    // False when the engine was not ready (nothing sent).
    bool Enviar_Mensagem();
    bool Enviar_Arquivo();

    // The two forms of Telefone (empty when its length is neither 10 nor 11).
    const QString& ComNono() const { return Tele_com9_digito; }
    const QString& SemNono() const { return Tele_Sem9_digito; }
    void MontarVariantes();
    static bool NumeroPlausivel(const QString& numero);
    // Rounds of the number check's wait (one second each).
    static constexpr int kRodadasConsulta = 21;

  private:
    bool ConsultarWhatsApp(const QString& numero);
    bool NotReady();
    // One send at place ordem; false when the row stops there.
    bool Enviar(int ordem, bool arquivo, const QString& number, bool pausaAntes);

    IFacadeHost& FHost;
    QString Tele_com9_digito;
    QString Tele_Sem9_digito;
    // The number the two forms were built from.
    QString FVariantesDe;
};
