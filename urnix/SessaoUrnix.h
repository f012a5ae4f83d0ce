#pragma once
// What a browser session of Urnix holds. A session exists only once an operator has signed in:
// before that, the sign-in screen is drawn for each request and keeps nothing. A signed-in
// session holds its session module (its database connection, opened by its first query) and
// the voting screen. A desktop browser gets the empty desktop page and no session.
#include "CodigoAcesso.h"
#include "ConfigServidor.h"
#include "Contas.h"
#include "Limites.h"
#include "MainModule.h"
#include "TelaAcesso.h"
#include "ui/Session.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

// The audit key: settled at the start, or as soon as the database answers when it did not then.
class TChaveDaAuditoria {
  public:
    std::string Atual() const {
        std::lock_guard<std::mutex> g(FLock);
        return FChave;
    }
    void Definir(std::string chave) {
        std::lock_guard<std::mutex> g(FLock);
        FChave = std::move(chave);
    }

  private:
    mutable std::mutex FLock;
    std::string FChave;
};

// Shared by every session of a server.
struct TContextoUrnix {
    std::string settingsFolder;
    TConfigServidor config;
    // Failed sign-ins wait, by account from one address (an IPv6 address by its /64) and by
    // address, both a short bound: an operator is never kept out from where she is by what
    // others do elsewhere, and others behind a shared address not for long.
    limites::TTentativas tentativasPar, tentativasEndereco;
    // Failed sign-ins per account: logged and shown to supervisors, never refused for.
    limites::TFalhasConta falhasConta;
    // Lookups, by client address and by session.
    limites::TJanela pesquisasEndereco{30, std::chrono::seconds(60)};
    limites::TJanela pesquisasSessao{30, std::chrono::seconds(60)};
    // Hash checks at once: each takes tens of megabytes for a moment.
    limites::TVagas conferencias;
    acesso::THashConfigurado hash;
    TContas contas;
    TChaveDaAuditoria chaveAuditoria; // seals the audit rows

    explicit TContextoUrnix(std::string folder, TConfigServidor c);
    void Podar();
};

// A line to the log (stderr; the journal under the service), control characters escaped so
// that no value can forge a line of its own.
void Registrar(const std::string& line);
std::string EscaparLinha(const std::string& line);
// A short, plain summary of a browser's user agent: "iPhone, Safari 16", "Android, Chrome 120".
std::string ResumoDispositivo(const std::string& userAgent);

class UrnixSession : public ui::SessionContent {
  public:
    // admitir: asked once the operator's credentials hold; false when the server has no room.
    UrnixSession(TContextoUrnix& context, ui::AlertSink& alerts, bool mobile, std::string number,
                 std::string dispositivo, std::function<bool()> admitir);
    ~UrnixSession() override;

    ui::Form& Page() override { return *FForm; }
    std::string ErrorText(const std::string& detail) override;
    void AfterEvent() override;
    void Client(const std::string& address) override;
    bool StillValid() override;

    bool SignedIn() const { return FSignedIn; }
    bool Supervisor() const { return FOperador && FOperador->Supervisor(); }
    // The signed-in session's module (null before the voting screen).
    TUniMainModule* Module() { return FModule.get(); }

  private:
    TAcessoForm::Resultado Conferir(const std::string& nome, const std::string& senha,
                                    long long& wait);
    // Whether the secret holds; conhecida: the name is an account's.
    bool Confere(const std::string& nome, const std::string& senha, bool contas, bool& conhecida);
    void AvisarSupervisor();
    std::string Redact(const std::string& message) const;
    void ShowVotingScreen();

    TContextoUrnix& FContext;
    ui::AlertSink& FAlerts;
    std::string FNumber, FAddress, FDispositivo;
    std::function<bool()> FAdmitir;
    bool FSignedIn = false;
    std::optional<TOperador> FOperador; // signed in with an account
    std::string FHashCodigo;            // signed in with the shared code: its hash then
    std::unique_ptr<TUniMainModule> FModule;
    std::unique_ptr<ui::Form> FForm;
    class TMainmForm* FTela = nullptr; // the voting screen, once shown
};

// Accounts with this many failed sign-ins in the last hour are named on supervisors' screens.
constexpr int kAvisoFalhasConta = 5;
// The warning a supervisor's screen shows for them ("" when none).
std::string AvisoFalhas(const std::vector<limites::TFalhasConta::Resumo>& avisos);

extern const char* const kErroGenerico;
// The message with every occurrence of password replaced by "***".
std::string RedigirSenha(const std::string& message, const std::string& password);
