#pragma once
// What a browser session of Urnix holds: the sign-in screen until an operator signs in, then
// the session module (its database connection, opened by its first query) and the voting
// screen. A desktop browser gets the empty desktop page and nothing else.
#include "CodigoAcesso.h"
#include "ConfigServidor.h"
#include "Limites.h"
#include "MainModule.h"
#include "TelaAcesso.h"
#include "ui/Session.h"

#include <memory>
#include <mutex>
#include <string>

// Shared by every session of a server.
struct TContextoUrnix {
    std::string settingsFolder;
    TConfigServidor config;
    // Failed sign-ins, by client address and by session.
    limites::TTentativas tentativasEndereco, tentativasSessao;
    // Lookups, by client address and by session.
    limites::TJanela pesquisasEndereco{30, std::chrono::seconds(60)};
    limites::TJanela pesquisasSessao{30, std::chrono::seconds(60)};
    // One hash check at a time: each takes tens of megabytes for a moment.
    std::mutex conferencia;
    acesso::THashConfigurado hash;

    explicit TContextoUrnix(std::string folder, TConfigServidor c);
    void Podar();
};

// A line to the log (stderr; the journal under the service).
void Registrar(const std::string& line);

class UrnixSession : public ui::SessionContent {
  public:
    UrnixSession(TContextoUrnix& context, ui::AlertSink& alerts, bool mobile, std::string number);
    ~UrnixSession() override;

    ui::Form& Page() override { return *FForm; }
    std::string ErrorText(const std::string& detail) override;
    void AfterEvent() override;
    void Client(const std::string& address) override;

  private:
    TAcessoForm::Resultado Conferir(const std::string& code, long long& wait);
    std::string Redact(const std::string& message) const;
    void ShowVotingScreen();

    TContextoUrnix& FContext;
    ui::AlertSink& FAlerts;
    std::string FNumber, FAddress;
    bool FSignedIn = false;
    std::unique_ptr<TUniMainModule> FModule;
    std::unique_ptr<ui::Form> FForm;
};

extern const char* const kErroGenerico;
// The message with every occurrence of password replaced by "***".
std::string RedigirSenha(const std::string& message, const std::string& password);
