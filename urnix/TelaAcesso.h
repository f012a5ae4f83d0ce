#pragma once
// The sign-in screen a phone sees before the voting screen: the operator's name and password,
// or the shared access code while no personal account exists.
#include "ui/Alert.h"
#include "ui/Form.h"

#include <functional>
#include <string>

class TAcessoForm : public ui::Form {
  public:
    enum class Resultado { Entrou, Invalido, Aguarde, Ocupado };
    // Checks what was typed (nome is empty with the shared code); on Aguarde, esperaMs says how
    // long the client must wait.
    using Conferir = std::function<Resultado(const std::string& nome, const std::string& senha,
                                             long long& esperaMs)>;

    // contas: personal accounts exist, so the screen asks name and password.
    TAcessoForm(ui::AlertSink& alerts, bool contas, Conferir conferir);

    void btnEntrarClick();

    // With accounts: lblOperador, edtOperador, lblSenha, edtSenha; without: lblCodigoAcesso,
    // edtCodigoAcesso. The others are null.
    ui::Control *lblOperador = nullptr, *edtOperador = nullptr, *lblSenha = nullptr,
                *edtSenha = nullptr, *lblCodigoAcesso = nullptr, *edtCodigoAcesso = nullptr,
                *btnEntrar = nullptr;

  private:
    ui::Control& Field(const char* label, const char* name, const char* caption, int top,
                       bool password, ui::Control*& labelOut);
    ui::AlertSink& FAlerts;
    bool FContas;
    Conferir FConferir;
};
