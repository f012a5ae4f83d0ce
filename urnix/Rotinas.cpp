/*
 * Filters typed text, queues alerts and styles controls for the browser. The styling routines
 * choose by the control's className and write JavaScript handlers as text into its event lists; a
 * class they don't list is left unchanged. Nothing is drawn here: the handlers carry the style to
 * the page.
 */
#include "Rotinas.h"
#include "ui/Alert.h"

#include <set>

std::string LimpaTexto(const std::string& Texto) {
    std::string out;
    // "12.a-34" gives "1234", and a text without digits gives an empty string. Bytes of accented
    // letters lie outside the range and drop out.
    for (char c : Texto)
        if (c >= '0' && c <= '9') out += c;
    return out;
}

void Mostrar_Alerta(ui::AlertSink& sessao, const std::string& Titulo, const std::string& Mensagem,
                    TTipoAlertas TipoAlerta, int TempoFechar) {
    ui::Alert a;
    switch (TipoAlerta) {
    case TTipoAlertas::Sucesso:
        a.icon = "success";
        break;
    case TTipoAlertas::Erro:
        a.icon = "error";
        break;
    case TTipoAlertas::Aviso:
        a.icon = "warning";
        break;
    case TTipoAlertas::Informacao:
        a.icon = "info";
        break;
    case TTipoAlertas::Pergunta:
        // Of these kinds, the question is the one that sets a cancel button.
        a.icon = "question";
        a.showCancelButton = true;
        a.cancelButtonText = "Cancelar";
        break;
    default:
        return; // not a kind: nothing is shown
    }
    a.title = Titulo;
    a.text = Mensagem;
    a.timer = TempoFechar;
    sessao.QueueAlert(std::move(a));
}

namespace {
const std::set<std::string> kLabelKinds = {
    "TUnimLabel",      "TUnimDatePicker", "TUnimSelect", "TUnimCheckBox", "TUnimToggle",
    "TUnimDBCheckBox", "TUnimDBEdit",     "TUnimDBMemo", "TUnimDBToggle", "TUnimDBDatePicker"};
const std::string kBeforeInitHead = "beforeInit=function beforeInit(sender, config)\r\n";
} // namespace

// FontSize serves as both the height and the font size in pixels. A TUnimRadio gets a fixed style
// instead, ignoring FontSize and cor. The handler is appended, so a second call adds another entry
// and leaves the first in place.
void Customizar_Label(ui::Control& Objeto, int FontSize, const std::string& cor) {
    const std::string size = std::to_string(FontSize);
    if (kLabelKinds.count(Objeto.className)) {
        Objeto.UniEvents.push_back(kBeforeInitHead + "{ config.style = \"  height: " + size +
                                   "px; font-size:" + size + "px;color:" + cor + "\";}");
    } else if (Objeto.className == "TUnimRadio") {
        Objeto.UniEvents.push_back(kBeforeInitHead +
                                   "{ config.style = \"  font-size: 22px;cursor: pointer;"
                                   "margin-bottom: 12px;position: relative;padding-left: 35px\";}");
    }
}

// Builds the icon and caption as markup, then attaches a handler that adds the CSS class once the
// control is on screen. Caption and the other texts go in unescaped, so they must already be valid
// HTML and hold no double quotes where they land in an attribute or script string.
void Customizar_Botao(ui::Control& Objeto, const std::string& Classe_CSS,
                      const std::string& Caption, const std::string& Nome_Imagem,
                      const std::string& Cor_imagem, int Tamanho_Imagen, int Margem_imagem,
                      bool Imagem_topo) {
    std::string icon =
        "<i class=\"" + Nome_Imagem + "\" style= \" font-size:" + std::to_string(Tamanho_Imagen) +
        "px; color:" + Cor_imagem + ";  margin: " + std::to_string(Margem_imagem) + "; \"></i>";
    icon += Imagem_topo ? "</Br>" + Caption : Caption;
    // The closing brace here ends the function whose head each branch below writes.
    const std::string addCls = "  sender.addCls(\"" + Classe_CSS + "\") }";
    const std::string& k = Objeto.className;
    if (k == "TUniBitBtn" || k == "TUniButton" || k == "TUniLabel") {
        Objeto.caption = icon;
        Objeto.htmlCaption = true;
        ui::SetEvent(Objeto.ExtEvents, "afterrender",
                     "function afterrender(sender, eOpts){" + addCls);
    } else if (k == "TUnimButton" || k == "TUnimBitBtn") {
        Objeto.caption = icon;
        Objeto.htmlCaption = true;
        ui::SetEvent(Objeto.ExtEvents, "painted", "function painted(sender, eOpts){" + addCls);
    } else if (k == "TUnimPanel" || k == "TUnimImage") {
        // Panels and images get just the class; their caption stays untouched and the icon built
        // above is not used.
        ui::SetEvent(Objeto.ExtEvents, "painted", "function painted(sender, eOpts){" + addCls);
    }
}
