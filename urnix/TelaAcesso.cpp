/*
 * Builds the sign-in form and turns a press of its button, or Enter in the secret's field, into
 * one call of the checker it was given. The constructor lays out either name and password or a
 * single code field, and FContas remembers which, since the other fields' pointers stay null. The
 * form decides nothing about credentials: it hands the text over and shows an alert for each
 * refusal.
 */
#include "TelaAcesso.h"
#include "Mainm.h"
#include "Rotinas.h"

ui::Control& TAcessoForm::Field(const char* label, const char* name, const char* caption, int top,
                                bool password, ui::Control*& labelOut) {
    using ui::MakeControl;
    ui::Control l = MakeControl(label, "TUnimLabel", "pnlAcesso", 14, top, 280, 23);
    l.caption = caption;
    // Styled through the added control, because l has been moved from by now.
    labelOut = &Add(std::move(l));
    Customizar_Label(*labelOut, 12, "black");
    ui::Control edit = MakeControl(name, "TUnimEdit", "pnlAcesso", 14, top + 24, 280, 36);
    edit.password = password;
    return Add(std::move(edit));
}

TAcessoForm::TAcessoForm(ui::AlertSink& alerts, bool contas, Conferir conferir)
    : FAlerts(alerts), FContas(contas), FConferir(std::move(conferir)) {
    using ui::MakeControl;
    TelaMovelComBanner(*this, "TAcessoForm");
    ui::Control panel = MakeControl("pnlAcesso", "TUnimPanel", "", 0, 128, 320, 399);
    panel.align = "client";
    panel.color = "#A6CAF0";
    Add(std::move(panel));
    // Keeps the button 20 below the last field: one field ends at 14 + 24 + 36 = 74, giving 94;
    // with two, the second ends at 84 + 60 = 144, giving 164.
    int buttonTop = 94;
    if (contas) {
        edtOperador = &Field("lblOperador", "edtOperador", "Operador", 14, false, lblOperador);
        edtSenha = &Field("lblSenha", "edtSenha", "Senha", 84, true, lblSenha);
        buttonTop = 164;
    } else {
        edtCodigoAcesso = &Field("lblCodigoAcesso", "edtCodigoAcesso", "Código de acesso", 14, true,
                                 lblCodigoAcesso);
    }
    ui::Control button =
        MakeControl("btnEntrar", "TUnimButton", "pnlAcesso", 19, buttonTop, 248, 61);
    button.marginTop = 20;
    btnEntrar = &Add(std::move(button));

    On("btnEntrar", "click", [this] { btnEntrarClick(); });
    // Enter in the secret's field signs in as the button does.
    On(contas ? "edtSenha" : "edtCodigoAcesso", "enter", [this] { btnEntrarClick(); });

    Customizar_Botao(*btnEntrar, "Botao_Base Botao_Azul", "Entrar", "fa fa-sign-in", "white", 30,
                     30, true);
}

void TAcessoForm::btnEntrarClick() {
    ui::Control& secret = FContas ? *edtSenha : *edtCodigoAcesso;
    // Copied before the field is emptied, so each way out leaves the secret blank while the
    // operator's name stays for another try.
    const std::string senha = secret.text;
    const std::string nome = FContas ? edtOperador->text : std::string();
    secret.text.clear(); // the secret stays no longer than this event
    // Stops before FConferir, so an empty field doesn't count as an attempt.
    if (senha.empty() || (FContas && nome.empty())) {
        Mostrar_Alerta(FAlerts, FContas ? "Entrar" : "Código de acesso",
                       FContas ? "Informe o operador e a senha" : "Informe o código de acesso",
                       TTipoAlertas::Informacao, 5000);
        return;
    }
    long long espera = 0;
    switch (FConferir(nome, senha, espera)) {
    // No alert: the session replaces this form once the handler has returned.
    case Resultado::Entrou:
        return;
    case Resultado::Invalido:
        if (FContas)
            Mostrar_Alerta(FAlerts, "Operador ou senha inválidos",
                           "Confira o nome e a senha com o responsável pela votação",
                           TTipoAlertas::Erro, 5000);
        else
            Mostrar_Alerta(FAlerts, "Código de acesso inválido",
                           "Confira o código com o responsável pela votação", TTipoAlertas::Erro,
                           5000);
        return;
    case Resultado::Aguarde:
        // How long is not said: it would help whoever is guessing to time the next guess.
        Mostrar_Alerta(FAlerts, "Aguarde", "Muitas tentativas. Tente de novo em instantes",
                       TTipoAlertas::Aviso, 5000);
        return;
    case Resultado::Ocupado:
        Mostrar_Alerta(FAlerts, "Servidor ocupado",
                       "O servidor atende o máximo de sessões agora. Tente de novo em alguns "
                       "minutos",
                       TTipoAlertas::Aviso, 5000);
        return;
    }
}
