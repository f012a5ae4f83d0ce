/*
 * Builds the mobile voting screen and runs its two steps, looking a member up by number and then
 * recording that member's vote. The constructor adds the controls, keeps pointers to them and ties
 * their events to the handlers. A search leaves the row it found open in the module's
 * qrAssociados, the read-only fields show that row through DataValue, and the vote handler votes
 * on it. That query is the state the steps share, so a vote needs an earlier search whose number
 * still matches the field. Outcomes reach the operator as alerts, and a recorded vote also
 * refreshes the totals.
 */
#include "Mainm.h"
#include "Rotinas.h"

const char* const kBannerHtml =
    "<!DOCTYPE html><html><head><title>Page Title</title></head>"
    "<body style=\"background-color:white;text-align:center;color:black;"
    "font-family:Arial, Helvetica, sans-serif;\">"
    "<h1>Kelmo Web </h1><h1>Votação On-Line </h1></body></html>";

namespace {
using ui::MakeControl;

ui::Control Label(const char* name, const char* parent, int l, int t, int w, int h,
                  const char* caption) {
    ui::Control c = MakeControl(name, "TUnimLabel", parent, l, t, w, h);
    c.caption = caption;
    return c;
}

// The control carries just the column's name. DataValue uses that name to fetch the text from the
// loaded row, so it must match a column of qrAssociados.
ui::Control DataField(const char* name, const char* field, int l, int t, int w, int h) {
    ui::Control c = MakeControl(name, "TUnimDBEdit", "UnimPanel3", l, t, w, h);
    c.dataField = field;
    c.readOnly = true;
    return c;
}

ui::Control Panel(const char* name, int t, int h, bool border) {
    ui::Control c = MakeControl(name, "TUnimPanel", "", 0, t, 320, h);
    c.align = "top";
    c.color = "#A6CAF0";
    c.border = border;
    return c;
}
} // namespace

void TelaMovelComBanner(ui::Form& form, const char* className) {
    form.className = className;
    form.width = 320;
    form.height = 527;
    form.color = "#A6CAF0";
    form.mobile = true;
    form.titleBar = false;
    ui::Control banner = MakeControl("UnimURLFrame1", "TUnimURLFrame", "", 0, 0, 320, 128);
    banner.align = "top";
    banner.html = kBannerHtml;
    form.Add(std::move(banner));
}

TMainmForm::TMainmForm(TUniMainModule& module, ui::AlertSink& alerts)
    : FModule(module), FAlerts(alerts) {
    TelaMovelComBanner(*this, "TMainmForm");
    // The blocks stack without gaps: banner 0 to 128, this panel to 208, UnimPanel3 to 384,
    // UnimPanel1 to 527, the form's height. Changing one height means moving the tops of those
    // below it.
    Add(Panel("pnlAssociado", 128, 80, true));
    // The address is kept while more controls are added, so Add must return a reference that later
    // calls leave valid.
    lblMatricula = &Add(Label("lblMatricula", "pnlAssociado", 14, 14, 208, 23, "Matrícula"));
    edtMatricula = &Add(MakeControl("edtMatricula", "TUnimEdit", "pnlAssociado", 14, 38, 208, 36));
    ui::Control search =
        MakeControl("btnPesquisar", "TUnimButton", "pnlAssociado", 235, 34, 59, 41);
    search.marginTop = 20;
    btnPesquisar = &Add(std::move(search));
    Add(Panel("UnimPanel3", 208, 176, false));
    lblNome = &Add(Label("lblNome", "UnimPanel3", 14, 2, 57, 23, "Nome"));
    edtNome = &Add(DataField("edtNome", "NOME", 14, 15, 300, 36));
    lblDataCad = &Add(Label("lblDataCad", "UnimPanel3", 14, 57, 100, 23, "Nasc."));
    edtDataCad = &Add(DataField("edtDataCad", "NASCIMENTO", 14, 73, 129, 36));
    lblCpf = &Add(Label("lblCpf", "UnimPanel3", 149, 57, 100, 23, "Cpf"));
    edtCpf = &Add(DataField("edtCpf", "CPF", 149, 73, 129, 36));
    lblEmpresa_Razao = &Add(Label("lblEmpresa_Razao", "UnimPanel3", 14, 115, 100, 23, "Empresa"));
    edtEmpresa = &Add(DataField("edtEmpresa", "RAZAOSOCIAL", 14, 129, 300, 36));
    ui::Control bottom = Panel("UnimPanel1", 384, 143, true);
    bottom.align = "client";
    Add(std::move(bottom));
    ui::Control vote = MakeControl("edtVotar", "TUnimButton", "UnimPanel1", 19, 4, 248, 61);
    vote.marginTop = 20;
    edtVotar = &Add(std::move(vote));
    lblQtd = &Add(Label("lblQtd", "UnimPanel1", 8, 71, 124, 23, "Quant.: 1500"));
    lblVotantes = &Add(Label("lblVotantes", "UnimPanel1", 138, 71, 124, 23, "Votos.: 1500"));

    // The handlers capture this, and so the form has to stay at the same address for as long as
    // they can fire.
    On("btnPesquisar", "click", [this] { btnPesquisarClick(); });
    On("edtMatricula", "change", [this] { edtMatriculaChange(); });
    On("edtMatricula", "changevalue", [this] { edtMatriculaChangeValue(); });
    On("edtVotar", "click", [this] { edtVotarClick(); });
    // Comes last because it dereferences the control pointers, which hold no value until the lines
    // above set them.
    UnimFormCreate();
}

// Needs the panel UnimPanel1, which the constructor adds. The click handler reads FRelatorio when
// it fires, not a copy taken here.
void TMainmForm::ComRelatorio(const std::string& url) {
    FRelatorio = url;
    ui::Control c = MakeControl("btnRelatorio", "TUnimButton", "UnimPanel1", 19, 100, 248, 36);
    btnRelatorio = &Add(std::move(c));
    Customizar_Botao(*btnRelatorio, "Botao_Base Botao_Azul", " Relatório", "fa fa-file-pdf-o",
                     "white", 16, 4, false);
    On("btnRelatorio", "click", [this] { abrir = FRelatorio; });
    // Two lines of a smaller text in a dark red, at the layout's height.
    ui::Control aviso = Label("lblAvisoAcesso", "UnimPanel1", 8, 146, 304, 30, "");
    aviso.UniEvents.push_back("beforeInit=function beforeInit(sender, config)\r\n"
                              "{ config.style = \"font-size:12px;color:#8a1c00\";}");
    lblAvisoAcesso = &Add(std::move(aviso));
}

void TMainmForm::AvisoAcesso(const std::string& text) {
    if (lblAvisoAcesso) lblAvisoAcesso->caption = text;
}

void TMainmForm::UnimFormCreate() {
    // The first entry spells out std::pair so the list's type can be deduced; the bare braces
    // after it convert to that type.
    for (auto [c, size] : {std::pair{lblMatricula, 12},
                           {edtMatricula, 9},
                           {edtNome, 12},
                           {lblNome, 12},
                           {lblDataCad, 12},
                           {edtDataCad, 12},
                           {lblCpf, 12},
                           {edtCpf, 12},
                           {lblEmpresa_Razao, 12},
                           {edtEmpresa, 12}})
        Customizar_Label(*c, size, "black");
    Customizar_Botao(*btnPesquisar, "Botao_Base Botao_Azul", "", "fa fa-search", "white", 30, 30,
                     true);
    Customizar_Botao(*edtVotar, "Botao_Base Botao_Azul", "Votar", "fa fa-thumbs-o-up", "white", 30,
                     30, true);
    // Drops the placeholder totals, so both labels stay blank until the first press of the vote
    // button fills them.
    lblQtd->caption.clear();
    lblVotantes->caption.clear();
}

std::string TMainmForm::DataValue(const ui::Control& c) const {
    return FModule.qrAssociados.FieldText(c.dataField);
}

void TMainmForm::btnPesquisarClick() {
    // Closed before any check, so a blank number or a refused lookup leaves no earlier member on
    // the screen to vote for.
    FModule.qrAssociados.Close();
    if (LimpaTexto(edtMatricula->text).empty()) {
        Mostrar_Alerta(FAlerts, "Informe a matrícula", "Informe o numero da matrícula ",
                       TTipoAlertas::Informacao, 5000);
        return;
    }
    // An unset LimitePesquisas means no limit. The wait is rounded up to whole seconds: 1 ms shows
    // as 1 s and 1001 ms as 2 s, never as 0 s.
    if (long long wait = LimitePesquisas ? LimitePesquisas() : 0) {
        // The member list is not to be read off by a script, one number after another.
        Mostrar_Alerta(FAlerts, "Aguarde",
                       "Muitas pesquisas em pouco tempo. Pesquise de novo em " +
                           std::to_string((wait + 999) / 1000) + " s",
                       TTipoAlertas::Aviso, 5000);
        return;
    }
    FModule.qrAssociados.Open(edtMatricula->text);
    // The query stays open without rows here, which is why the vote handler tests IsEmpty as well
    // as Active.
    if (FModule.qrAssociados.IsEmpty())
        Mostrar_Alerta(FAlerts, "Não Encontado",
                       "Matrícula não encontrada na lista de aptos para votar",
                       TTipoAlertas::Informacao, 5000);
}

void TMainmForm::edtMatriculaChange() {
    // Emptying the field is what clears the member. A number that is merely edited leaves the old
    // row loaded, and MesmoAssociado catches that at the vote.
    if (edtMatricula->text.empty()) FModule.qrAssociados.Close();
}

void TMainmForm::edtMatriculaChangeValue() {
    edtMatriculaChange();
}

void TMainmForm::AtualizarResumo() {
    const TResumoVotos r = FModule.ResumoVotos();
    lblQtd->caption = "Quant.: " + r.quantidade;
    lblVotantes->caption = "Votos.: " + r.votos + "  -  " + r.percentual + "%";
}

void TMainmForm::edtVotarClick() {
    // Runs before the checks, so pressing the button with an empty field just refreshes the totals
    // and shows no alert.
    AtualizarResumo();
    if (edtMatricula->text.empty()) return;
    auto& q = FModule.qrAssociados;
    // Only a row that a search loaded can take a vote.
    if (!q.Active() || q.IsEmpty()) {
        Mostrar_Alerta(FAlerts, "Informe a matrícula", "Pesquise o associado antes de votar",
                       TTipoAlertas::Informacao, 5000);
        return;
    }
    // The vote goes to the member on the screen, and only while the field names that member.
    if (!MesmoAssociado()) {
        Mostrar_Alerta(FAlerts, "Matrícula alterada",
                       "A matrícula digitada não é a do associado na tela. Pesquise de novo "
                       "antes de votar",
                       TTipoAlertas::Aviso, 5000);
        return;
    }
    // Tried even when the loaded row shows a vote: the refusal is audited, and another row of
    // the same member may hold the vote.
    TAssociadosQuery::Voto voto;
    // Only a record in use is handled here; any other exception passes on to the caller.
    try {
        voto = q.Vote();
    } catch (const RegistroEmUso&) {
        Mostrar_Alerta(FAlerts, "Associado em uso",
                       "O registro deste associado está em uso por outro programa. Tente de "
                       "novo em instantes",
                       TTipoAlertas::Aviso, 5000);
        return;
    }
    // Totals are read again because the ones shown were taken before this vote. Every other
    // outcome falls through to the message about a vote already recorded.
    if (voto.outcome == TAssociadosQuery::VoteOutcome::Recorded) {
        AtualizarResumo();
        Mostrar_Alerta(FAlerts, "Sucesso", "O voto foi registrado com sucesso",
                       TTipoAlertas::Informacao, 5000);
        return;
    }
    // Who recorded it and from which device, so the operator can settle it on the spot.
    std::string quem;
    // Either part may be missing. Operator "ana" on device "T2" gives " por ana (T2)"; with
    // neither, the message ends at the time.
    if (!voto.operador.empty()) quem += " por " + voto.operador;
    if (!voto.dispositivo.empty()) quem += " (" + voto.dispositivo + ")";
    Mostrar_Alerta(FAlerts, "Voto ja Registrado",
                   "Ja registramos o voto para este associado em " + voto.data + "  as " +
                       voto.hora + quem,
                   TTipoAlertas::Aviso, 5000);
}

bool TMainmForm::MesmoAssociado() const {
    // The field as the search reads it: digits with blanks around them, nothing else.
    const std::string& text = edtMatricula->text;
    const auto b = text.find_first_not_of(" \t"), e = text.find_last_not_of(" \t");
    // For a field of blanks alone b is npos, and substr would throw on it, hence the separate
    // case.
    const std::string typed = b == std::string::npos ? std::string() : text.substr(b, e - b + 1);
    const std::string shown = FModule.qrAssociados.FieldText("CODIGO");
    if (typed.empty() || shown.empty() || LimpaTexto(typed) != typed) return false;
    // As numbers: leading zeros typed by the operator name the same member.
    const auto first = typed.find_first_not_of('0');
    // Compared as text, so a long number cannot overflow. Typed "007" becomes "7" and matches a
    // shown "7"; "000" has no other digit and becomes "0". The shown code is not stripped.
    return (first == std::string::npos ? "0" : typed.substr(first)) == shown;
}
