#include "SessaoUrnix.h"
#include "CodigoAcesso.h"
#include "Main.h"
#include "Mainm.h"

#include <cstdio>

const char* const kErroGenerico = "Não foi possível concluir a operação. Tente de novo; se o "
                                  "erro continuar, avise o responsável pela votação.";

void Registrar(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

TContextoUrnix::TContextoUrnix(std::string folder, TConfigServidor c)
    : settingsFolder(std::move(folder)), config(std::move(c)),
      pesquisasEndereco(config.Pesquisas, std::chrono::seconds(config.JanelaPesquisasSeg)),
      pesquisasSessao(config.Pesquisas, std::chrono::seconds(config.JanelaPesquisasSeg)),
      hash(settingsFolder + "ini.conf") {}

void TContextoUrnix::Podar() {
    tentativasEndereco.Podar();
    tentativasSessao.Podar();
    pesquisasEndereco.Podar();
    pesquisasSessao.Podar();
}

UrnixSession::UrnixSession(TContextoUrnix& context, ui::AlertSink& alerts, bool mobile,
                           std::string number)
    : FContext(context), FAlerts(alerts), FNumber(std::move(number)) {
    if (!mobile) {
        FForm = std::make_unique<TMainForm>(); // shows nothing; needs nothing
        return;
    }
    FForm = std::make_unique<TAcessoForm>(
        alerts, [this](const std::string& code, long long& wait) { return Conferir(code, wait); });
}

TAcessoForm::Resultado UrnixSession::Conferir(const std::string& code, long long& wait) {
    using R = TAcessoForm::Resultado;
    wait = std::max(FContext.tentativasEndereco.Espera(FAddress),
                    FContext.tentativasSessao.Espera(FNumber));
    if (wait > 0) {
        Registrar("acesso: tentativa em espera, endereço " + FAddress + ", sessão " + FNumber);
        return R::Aguarde;
    }
    const std::string hash = FContext.hash.Atual();
    bool ok = false;
    {
        std::lock_guard<std::mutex> g(FContext.conferencia);
        ok = acesso::Confere(hash, code);
    }
    if (!ok) {
        const long long next = std::max(FContext.tentativasEndereco.Falhou(FAddress),
                                        FContext.tentativasSessao.Falhou(FNumber));
        Registrar("acesso: código inválido, endereço " + FAddress + ", sessão " + FNumber +
                  (next ? ", próxima tentativa em " + std::to_string(next / 1000) + " s"
                        : std::string()));
        return R::Invalido;
    }
    FContext.tentativasEndereco.Acertou(FAddress);
    FContext.tentativasSessao.Acertou(FNumber);
    Registrar("acesso: operador entrou, endereço " + FAddress + ", sessão " + FNumber);
    FSignedIn = true; // the voting screen comes once this event's handler has returned
    return R::Entrou;
}

UrnixSession::~UrnixSession() {
    // The screen refers to the module: it goes first.
    FForm.reset();
    FModule.reset();
}

void UrnixSession::Client(const std::string& address) {
    FAddress = address;
    if (FModule) FModule->Cliente = {address, FNumber};
}

void UrnixSession::AfterEvent() {
    if (FSignedIn && !FModule) ShowVotingScreen();
}

void UrnixSession::ShowVotingScreen() {
    FModule = std::make_unique<TUniMainModule>(FContext.settingsFolder);
    FModule->Cliente = {FAddress, FNumber};
    try {
        // Settings now; the connection with the first query.
        FModule->UniGUIMainModuleCreate(false);
    } catch (const DbError& e) {
        FAlerts.QueueAlert(ui::ErrorAlert(ErrorText(e.what())));
    }
    auto screen = std::make_unique<TMainmForm>(*FModule, FAlerts);
    screen->LimitePesquisas = [this] {
        const long long bySession = FContext.pesquisasSessao.Tentar(FNumber);
        if (bySession) return bySession;
        return FContext.pesquisasEndereco.Tentar(FAddress);
    };
    FForm = std::move(screen);
}

std::string UrnixSession::Redact(const std::string& message) const {
    std::string pw;
    if (FModule)
        for (const auto& p : FModule->ConnectionParams())
            if (p.rfind("Password=", 0) == 0) pw = p.substr(9);
    return RedigirSenha(message, pw);
}

std::string RedigirSenha(const std::string& message, const std::string& password) {
    if (password.empty()) return message;
    std::string text;
    size_t from = 0;
    // Searched in the message only, never in what replaced it: "*" stays a finite task.
    for (auto at = message.find(password); at != std::string::npos;
         at = message.find(password, from)) {
        text.append(message, from, at - from).append("***");
        from = at + password.size();
    }
    return text.append(message, from, std::string::npos);
}

std::string UrnixSession::ErrorText(const std::string& detail) {
    // The detail names hosts, paths and tables: the log has it, the page does not.
    Registrar("erro na sessão " + FNumber + " (endereço " + FAddress + "): " + Redact(detail));
    return kErroGenerico;
}
