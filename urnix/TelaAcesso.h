#pragma once
// The sign-in screen a phone sees before the voting screen: the operators' access code.
#include "ui/Alert.h"
#include "ui/Form.h"

#include <functional>
#include <string>

class TAcessoForm : public ui::Form {
  public:
    enum class Resultado { Entrou, Invalido, Aguarde };
    // Checks a typed code; on Aguarde, esperaMs says how long the client must wait.
    using Conferir = std::function<Resultado(const std::string& codigo, long long& esperaMs)>;

    TAcessoForm(ui::AlertSink& alerts, Conferir conferir);

    void btnEntrarClick();

    ui::Control *lblCodigoAcesso, *edtCodigoAcesso, *btnEntrar;

  private:
    ui::AlertSink& FAlerts;
    Conferir FConferir;
};
