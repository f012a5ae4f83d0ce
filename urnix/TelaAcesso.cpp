#include "TelaAcesso.h"
#include "Mainm.h"
#include "Rotinas.h"

TAcessoForm::TAcessoForm(ui::AlertSink& alerts, Conferir conferir)
    : FAlerts(alerts), FConferir(std::move(conferir)) {
    using ui::MakeControl;
    TelaMovelComBanner(*this, "TAcessoForm");
    ui::Control panel = MakeControl("pnlAcesso", "TUnimPanel", "", 0, 128, 320, 399);
    panel.align = "client";
    panel.color = "#A6CAF0";
    Add(std::move(panel));
    ui::Control label = MakeControl("lblCodigoAcesso", "TUnimLabel", "pnlAcesso", 14, 14, 280, 23);
    label.caption = "Código de acesso";
    lblCodigoAcesso = &Add(std::move(label));
    ui::Control edit = MakeControl("edtCodigoAcesso", "TUnimEdit", "pnlAcesso", 14, 38, 280, 36);
    edit.password = true;
    edtCodigoAcesso = &Add(std::move(edit));
    ui::Control button = MakeControl("btnEntrar", "TUnimButton", "pnlAcesso", 19, 94, 248, 61);
    button.marginTop = 20;
    btnEntrar = &Add(std::move(button));

    On("btnEntrar", "click", [this] { btnEntrarClick(); });
    // Enter in the code field signs in as the button does.
    On("edtCodigoAcesso", "enter", [this] { btnEntrarClick(); });

    Customizar_Label(*lblCodigoAcesso, 12, "black");
    Customizar_Botao(*btnEntrar, "Botao_Base Botao_Azul", "Entrar", "fa fa-sign-in", "white", 30,
                     30, true);
}

void TAcessoForm::btnEntrarClick() {
    const std::string codigo = edtCodigoAcesso->text;
    edtCodigoAcesso->text.clear(); // the code stays no longer than this event
    if (codigo.empty()) {
        Mostrar_Alerta(FAlerts, "Código de acesso", "Informe o código de acesso",
                       TTipoAlertas::Informacao, 5000);
        return;
    }
    long long espera = 0;
    switch (FConferir(codigo, espera)) {
    case Resultado::Entrou:
        return;
    case Resultado::Invalido:
        Mostrar_Alerta(FAlerts, "Código de acesso inválido",
                       "Confira o código com o responsável pela votação", TTipoAlertas::Erro, 5000);
        return;
    case Resultado::Aguarde:
        Mostrar_Alerta(FAlerts, "Aguarde",
                       "Muitas tentativas. Tente de novo em " +
                           std::to_string((espera + 999) / 1000) + " s",
                       TTipoAlertas::Aviso, 5000);
        return;
    }
}
