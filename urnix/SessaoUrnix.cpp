/*
 * Carries a browser session from sign-in to the voting screen, under limits shared by the whole
 * server. A phone session starts with a sign-in form whose callback is Conferir; a success there
 * sets FSignedIn, and AfterEvent then builds the database module and swaps the form for the voting
 * screen. StillValid later compares what was remembered at sign-in with the current hash or
 * account. Client has to supply the address before a sign-in, since the limit keys and the log
 * lines are made from it. Log text passes through Registrar, which escapes it, and database error
 * text is first stripped of the password.
 */
#include "SessaoUrnix.h"
#include "CodigoAcesso.h"
#include "Main.h"
#include "Mainm.h"

#include <soci/soci-config.h>
#undef SOCI_HAVE_BOOST
#undef SOCI_HAVE_BOOST_DATE_TIME
#include <soci/soci.h>

#include <cstdio>
#include <regex>

const char* const kErroGenerico = "Não foi possível concluir a operação. Tente de novo; se o "
                                  "erro continuar, avise o responsável pela votação.";

// The backslash is escaped too, so a typed "\n" (two characters) comes out as "\\n" and can't be
// mistaken in the log for a real line break.
std::string EscaparLinha(const std::string& line) {
    std::string out;
    out.reserve(line.size());
    // Read as unsigned: where char is signed, UTF-8 bytes such as 0xC3 would be negative, fall
    // below 0x20 and be escaped as control characters.
    for (unsigned char c : line) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\\')
            out += "\\\\";
        else if (c < 0x20 || c == 0x7f) {
            char b[8];
            std::snprintf(b, sizeof b, "\\x%02x", c);
            out += b;
        } else
            out += char(c);
    }
    return out;
}

void Registrar(const std::string& line) {
    // The line's own newline is added after escaping, so one call gives exactly one line, whatever
    // the text holds.
    const std::string text = EscaparLinha(line) + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

namespace {
struct Regra {
    std::regex pattern;
    const char* name;
};
} // namespace

std::string ResumoDispositivo(const std::string& ua) {
    // The order matters, as the first match wins: an iPhone's user agent also says "like Mac OS
    // X", and an Android one usually says "Linux", so the narrower names stand first.
    static const std::pair<const char*, const char*> systems[] = {
        {"iPhone", "iPhone"},   {"iPad", "iPad"},    {"Android", "Android"},
        {"Windows", "Windows"}, {"Mac OS X", "Mac"}, {"Linux", "Linux"}};
    // The first browser token that matches names it; Chrome-based ones say Chrome last. Made
    // once: building a pattern while other threads use the locale races inside the library.
    static const Regra browsers[] = {{std::regex("EdgA?/([0-9]+)"), "Edge"},
                                     {std::regex("SamsungBrowser/([0-9]+)"), "Samsung"},
                                     {std::regex("OPR/([0-9]+)"), "Opera"},
                                     {std::regex("Firefox/([0-9]+)"), "Firefox"},
                                     {std::regex("FxiOS/([0-9]+)"), "Firefox"},
                                     {std::regex("CriOS/([0-9]+)"), "Chrome"},
                                     {std::regex("Chrome/([0-9]+)"), "Chrome"},
                                     {std::regex("Version/([0-9]+).*Safari"), "Safari"},
                                     {std::regex("Version/([0-9]+).*Mobile"), "Safari"}};
    std::string system = "outro", browser;
    for (const auto& [pattern, name] : systems)
        if (ua.find(pattern) != std::string::npos) {
            system = name;
            break;
        }
    for (const Regra& r : browsers) {
        std::smatch m;
        if (std::regex_search(ua, m, r.pattern)) {
            // The version is cut to four digits, because the header comes from the client and
            // could carry a digit run of any length.
            browser = std::string(r.name) + " " + m[1].str().substr(0, 4);
            break;
        }
    }
    return browser.empty() ? system : system + ", " + browser;
}

// Members are initialised in the order the struct declares them, so config is ready when the
// limits read it; c has been moved from by then and must not be read here. The configured search
// windows replace the defaults in the struct. The folder is joined to "ini.conf" without a
// separator, so it must bring its own.
TContextoUrnix::TContextoUrnix(std::string folder, TConfigServidor c)
    : settingsFolder(std::move(folder)), config(std::move(c)),
      tentativasPar(3, std::chrono::seconds(config.EsperaEnderecoSeg)),
      tentativasEndereco(10, std::chrono::seconds(config.EsperaEnderecoSeg)),
      pesquisasEndereco(config.Pesquisas, std::chrono::seconds(config.JanelaPesquisasSeg)),
      pesquisasSessao(config.Pesquisas, std::chrono::seconds(config.JanelaPesquisasSeg)),
      conferencias(config.ConferenciasSimultaneas), hash(settingsFolder + "ini.conf"),
      contas(settingsFolder) {}

void TContextoUrnix::Podar() {
    tentativasPar.Podar();
    tentativasEndereco.Podar();
    falhasConta.Podar();
    pesquisasEndereco.Podar();
    pesquisasSessao.Podar();
}

UrnixSession::UrnixSession(TContextoUrnix& context, ui::AlertSink& alerts, bool mobile,
                           std::string number, std::string dispositivo,
                           std::function<bool()> admitir)
    : FContext(context), FAlerts(alerts), FNumber(std::move(number)),
      FDispositivo(std::move(dispositivo)), FAdmitir(std::move(admitir)) {
    if (!mobile) {
        FForm = std::make_unique<TMainForm>(); // shows nothing; needs nothing
        return;
    }
    // The form's kind, with accounts or with the shared code, is fixed here, while Conferir asks
    // again at each attempt; the two can differ if the first account appears in between. The
    // callback holds this, which is sound because the session owns the form.
    FForm = std::make_unique<TAcessoForm>(
        alerts, context.contas.ExistemOuUltimo(),
        [this](const std::string& nome, const std::string& senha, long long& wait) {
            return Conferir(nome, senha, wait);
        });
}

namespace {
// Frees a hash-check place whatever way the check ends.
struct Vaga {
    limites::TVagas& vagas;
    ~Vaga() { vagas.Liberar(); }
};

// Checked in place of a missing or inactive account, so a name's existence takes no less time.
const std::string& HashFicticio() {
    static const std::string hash =
        acesso::Hash("conta inexistente " + std::to_string(std::rand()));
    return hash;
}
} // namespace

// Cheap refusals come first, then a place for the hash check, then the attempt limits, the slow
// check itself and last the server's admission. Aguarde comes with a non-zero wait.
TAcessoForm::Resultado UrnixSession::Conferir(const std::string& nome, const std::string& senha,
                                              long long& wait) {
    using R = TAcessoForm::Resultado;
    // With the database away, what was last known: a session of the shared code ends at its
    // first request once the database shows accounts.
    const bool contas = FContext.contas.ExistemOuUltimo();
    if (contas && nome.empty()) return R::Invalido; // a screen drawn before the first account
    // No account has such a name: nothing is counted, kept or logged of it.
    if (contas && !operadores::NomeValido(nome)) {
        Registrar("acesso: nome de operador inválido, endereço " + FAddress);
        return R::Invalido;
    }
    // Asked before the limits, so a busy server doesn't cost the operator an attempt.
    if (!FContext.conferencias.Ocupar()) {
        wait = 1000;
        Registrar("acesso: conferências ocupadas, endereço " + FAddress);
        return R::Aguarde;
    }
    // Made only once Ocupar has succeeded: its destructor gives a place back on each return below,
    // and would otherwise release one that was not taken.
    Vaga vaga{FContext.conferencias};
    const std::string endereco = limites::ChaveEndereco(FAddress);
    const std::string conta = contas ? operadores::Normalizar(nome) : std::string();
    // With the shared code conta is empty, so the key is "|" and the address key, which no
    // account's pair shares.
    const std::string par = conta + "|" + endereco;
    // Taken before the slow check: attempts at once count one each.
    wait = FContext.tentativasEndereco.Reservar(endereco);
    // The pair is asked only if the address has let the attempt through, so an address that must
    // wait uses up nothing of the pair's.
    if (!wait) wait = FContext.tentativasPar.Reservar(par);
    const std::string quem =
        (contas ? "operador " + conta + ", " : std::string()) + "endereço " + FAddress;
    if (wait) {
        Registrar("acesso: tentativa em espera, " + quem);
        return R::Aguarde;
    }
    bool conhecida = false;
    if (!Confere(nome, senha, contas, conhecida)) {
        std::string linha =
            std::string("acesso: ") + (contas ? "senha inválida, " : "código inválido, ") + quem;
        // Failures are counted per account only for names that exist, so invented names don't fill
        // the supervisors' warning.
        if (conhecida) {
            const auto r = FContext.falhasConta.Falhou(conta, endereco);
            linha += "; a conta tem " + std::to_string(r.falhas) + " falhas na última hora, de " +
                     std::to_string(r.enderecos) + " endereços";
        }
        Registrar(linha);
        return R::Invalido;
    }
    // falhasConta is not told of the success: the warning goes on showing earlier wrong passwords
    // even after the operator gets in.
    FContext.tentativasEndereco.Acertou(endereco);
    FContext.tentativasPar.Acertou(par);
    // Confere has already stored the operator or the hash, but while FSignedIn is false no voting
    // screen is built. The limits were settled above, so being turned away for lack of room is not
    // a failed attempt.
    if (FAdmitir && !FAdmitir()) {
        Registrar("acesso: sessão recusada, servidor ocupado, " + quem);
        return R::Ocupado;
    }
    Registrar("acesso: entrou, " + quem + ", sessão " + FNumber);
    FSignedIn = true; // the voting screen comes once this event's handler has returned
    return R::Entrou;
}

bool UrnixSession::Confere(const std::string& nome, const std::string& senha, bool contas,
                           bool& conhecida) {
    if (!contas) {
        // One copy serves both the check and the memory of it; read twice, the hash could change
        // in between and the session would remember one the code was not checked against.
        const std::string hash = FContext.hash.Atual();
        if (!acesso::Confere(hash, senha)) return false;
        FHashCodigo = hash;
        return true;
    }
    const std::optional<TOperador> op = FContext.contas.Buscar(nome);
    const bool usable = op && op->ativo;
    conhecida = op.has_value();
    // The hash check stands on the left of the || so that it runs for unusable accounts as well;
    // with !usable first, a missing or inactive account would be answered sooner.
    if (!acesso::Confere(usable ? op->senha : HashFicticio(), senha) || !usable) return false;
    FOperador = op;
    return true;
}

std::string AvisoFalhas(const std::vector<limites::TFalhasConta::Resumo>& avisos) {
    if (avisos.empty()) return {};
    // Only the first entry is named and the rest are counted: three entries give the first one's
    // figures and "e mais 2 contas". The singular goes with size 2, where one remains.
    const auto& a = avisos.front();
    std::string text = "Atenção: " + std::to_string(a.falhas) + " senhas erradas para " + a.conta +
                       " na última hora (" + std::to_string(a.enderecos) +
                       (a.enderecos == 1 ? " endereço)" : " endereços)");
    if (avisos.size() > 1)
        text += "\ne mais " + std::to_string(avisos.size() - 1) +
                (avisos.size() == 2 ? " conta" : " contas") + " (veja o registro do servidor)";
    return text;
}

void UrnixSession::AvisarSupervisor() {
    if (FTela && Supervisor())
        FTela->AvisoAcesso(AvisoFalhas(FContext.falhasConta.Avisos(kAvisoFalhasConta)));
}

bool UrnixSession::StillValid() {
    if (!FSignedIn) return true;
    if (!FOperador) // the shared code: while it stays the same and no account exists
        return FContext.hash.Atual() == FHashCodigo && !FContext.contas.ExistemOuUltimo();
    // Without a module there is no connection to ask through yet; AfterEvent creates it.
    if (!FModule) return true;
    // Starts true so that a database fault leaves the session open: only a clear answer that the
    // account changed ends it.
    bool valid = true;
    try {
        valid = FModule->ContaVale(FOperador->nome, FOperador->versao);
    } catch (const DbError& e) {
        // The request's own work meets the same fault and says so.
        Registrar("conferência da conta indisponível, sessão " + FNumber + ": " + Redact(e.what()));
    }
    if (!valid)
        Registrar("sessão " + FNumber + " encerrada: a conta " + FOperador->nome + " mudou");
    return valid;
}

UrnixSession::~UrnixSession() {
    // The screen refers to the module: it goes first.
    FForm.reset();
    FModule.reset();
}

void UrnixSession::Client(const std::string& address) {
    FAddress = address;
    // The module keeps its own copy of the address, so a client that changes network must be
    // updated there too.
    if (FModule) FModule->Cliente.endereco = address;
}

void UrnixSession::AfterEvent() {
    // Runs after the event's handler because ShowVotingScreen destroys the sign-in form, and with
    // it the very handler that set FSignedIn. The null module makes it happen once.
    if (FSignedIn && !FModule) ShowVotingScreen();
    AvisarSupervisor();
}

void UrnixSession::ShowVotingScreen() {
    FModule = std::make_unique<TUniMainModule>(FContext.settingsFolder);
    FModule->Cliente = {FAddress, FNumber, FOperador ? FOperador->nome : std::string(),
                        FDispositivo};
    // Fetched at each call rather than copied, so a key settled after this session began still
    // reaches it.
    FModule->ChaveAuditoria = [this] { return FContext.chaveAuditoria.Atual(); };
    FModule->EsperaBloqueioSeg = FContext.config.EsperaBloqueioSeg;
    try {
        // Settings now; the connection with the first query.
        FModule->UniGUIMainModuleCreate(false);
    } catch (const DbError& e) {
        // The fault is only announced; the screen is built all the same.
        FAlerts.QueueAlert(ui::ErrorAlert(ErrorText(e.what())));
    }
    auto screen = std::make_unique<TMainmForm>(*FModule, FAlerts);
    screen->LimitePesquisas = [this] {
        // The session's limit is asked first, and a refusal there returns before the search is
        // counted against the address, which other sessions may share.
        const long long bySession = FContext.pesquisasSessao.Tentar(FNumber);
        if (bySession) return bySession;
        return FContext.pesquisasEndereco.Tentar(FAddress);
    };
    if (Supervisor()) screen->ComRelatorio("/ui/relatorio");
    // Taken before the move empties screen; FForm owns the object from then on.
    FTela = screen.get();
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
    // An empty password would be found at every position without moving from forward, and the loop
    // below would not end.
    if (password.empty()) return message;
    std::string text;
    size_t from = 0;
    // Searched in the message only, never in what replaced it: "*" stays a finite task.
    for (auto at = message.find(password); at != std::string::npos;
         at = message.find(password, from)) {
        text.append(message, from, at - from).append("***");
        from = at + password.size();
    }
    // Adds what follows the last match: with password "abc", "x abc y" becomes "x *** y". When the
    // message ends in the password, from equals its length and nothing is added.
    return text.append(message, from, std::string::npos);
}

std::string UrnixSession::ErrorText(const std::string& detail) {
    // The detail names hosts, paths and tables: the log has it, the page does not.
    Registrar("erro na sessão " + FNumber + " (endereço " + FAddress + "): " + Redact(detail));
    return kErroGenerico;
}
