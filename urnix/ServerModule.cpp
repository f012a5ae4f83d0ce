#include "ServerModule.h"
#include "Cadeia.h"
#include "ChaveAuditoria.h"
#include "Operadores.h"
#include "Encadeador.h"
#include "MainModule.h"
#include "Relatorio.h"
#include "Paginas.h"
#include "Requisicao.h"
#include "SessaoUrnix.h"

#include <httplib.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#ifdef __linux__
#include <dirent.h>
#include <netinet/in.h>
#endif
#include <openssl/rand.h>
#include <openssl/ssl.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;

namespace {
// The session cookie's name: over TLS with the __Host- prefix, which a browser keeps only from
// a secure page, for the whole site, from this host alone.
const char* kCookie = "URNIXSID";
const char* kCookieTls = "__Host-URNIXSID";

std::string NewSessionId() {
    unsigned char bytes[16]; // 128 bits
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random source");
    static const char* hex = "0123456789abcdef";
    std::string id;
    for (unsigned char b : bytes) {
        id += hex[b >> 4];
        id += hex[b & 15];
    }
    return id;
}

// Every value a Cookie header gives the cookie called name.
std::vector<std::string> CookieValues(const std::string& header, const std::string& name) {
    std::vector<std::string> values;
    size_t from = 0;
    while (from <= header.size()) {
        size_t end = header.find(';', from);
        if (end == std::string::npos) end = header.size();
        std::string item = header.substr(from, end - from);
        const auto b = item.find_first_not_of(" \t");
        item = b == std::string::npos ? std::string() : item.substr(b);
        const auto eq = item.find('=');
        if (eq != std::string::npos && item.substr(0, eq) == name) {
            std::string v = item.substr(eq + 1);
            while (!v.empty() && (v.back() == ' ' || v.back() == '\t'))
                v.pop_back();
            values.push_back(v);
        }
        from = end + 1;
    }
    return values;
}

bool IsSessionId(const std::string& v) {
    static const std::regex re("[0-9a-f]{32}");
    return std::regex_match(v, re);
}

bool IsMobile(const std::string& userAgent) {
    static const std::regex re("Mobi|Android|iPhone|iPad|iPod", std::regex::icase);
    return std::regex_search(userAgent, re);
}

bool ReadFile(const std::string& path, std::string& out) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    std::ostringstream ss;
    ss << f.rdbuf();
    out = ss.str();
    return true;
}

void Json(httplib::Response& res, const nlohmann::json& j, int status = 200) {
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(j.dump(), "application/json; charset=utf-8");
}
} // namespace

std::string UrnixProgramFolder() {
    if (const char* home = std::getenv("URNIX_HOME"); home && *home) {
        std::string f = home;
        return f.back() == '/' ? f : f + "/";
    }
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("./") : exe.parent_path().string() + "/";
}

namespace {
std::string WithSlash(std::string f) {
    if (!f.empty() && f.back() != '/') f += '/';
    return f;
}

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? WithSlash(v) : std::string();
}
} // namespace

std::string ArquivoMarca(const UrnixFolders& folders) {
    return folders.Work + "auditoria.fim";
}

std::string ArquivoChave(const UrnixFolders& folders, const TConfigServidor& config) {
    return config.ChaveAuditoria.empty() ? folders.Work + "auditoria.chave" : config.ChaveAuditoria;
}

UrnixFolders UrnixFoldersOf(const std::string& programFolder) {
    const std::string pf = WithSlash(programFolder);
    UrnixFolders f{pf, pf, pf};
    const bool home = !Env("URNIX_HOME").empty();
    std::error_code ec;
    if (!home && !fs::is_regular_file(pf + "web/client.js", ec)) {
        // Installed: the program in <prefix>/bin, its page in <prefix>/share/kelmo-urnix.
        const fs::path bin = fs::path(pf).parent_path();
        const fs::path prefix = bin.parent_path();
        const fs::path share = prefix / "share" / "kelmo-urnix";
        if (bin.filename() == "bin" && fs::is_regular_file(share / "web" / "client.js", ec)) {
            f.Page = WithSlash(share.string());
            f.Settings =
                prefix == "/usr" ? "/etc/kelmo/" : WithSlash((prefix / "etc/kelmo").string());
            f.Work = prefix == "/usr" ? "/var/lib/kelmo-urnix/"
                                      : WithSlash((prefix / "var/lib/kelmo-urnix").string());
        }
    }
    if (std::string v = Env("URNIX_CONF_DIR"); !v.empty()) f.Settings = v;
    if (std::string v = Env("URNIX_DATA_DIR"); !v.empty()) f.Page = v;
    if (std::string v = Env("URNIX_STATE_DIR"); !v.empty()) f.Work = v;
    return f;
}

TUniServerModule::TUniServerModule() = default;

TUniServerModule::~TUniServerModule() {
    Stop();
}

void TUniServerModule::FirstInit(const std::string& programFolder) {
    const std::string pf = WithSlash(programFolder);
    FFolders = {pf, pf, pf};
}

void TUniServerModule::FirstInit(const UrnixFolders& folders) {
    FFolders = {WithSlash(folders.Settings), WithSlash(folders.Page), WithSlash(folders.Work)};
}

std::string TUniServerModule::PageHtml() const {
    const nlohmann::json cfg = {{"connectionError", ConnectionErrorText},
                                {"retrying", RetryText},
                                {"keepAlive", KeepAliveSeconds()}};
    return PaginaPrincipal(Title, CustomFiles, cfg.dump());
}

int TUniServerModule::KeepAliveSeconds() const {
    // Three chances within the silence that ends a session.
    const int silence = FContext ? FContext->config.PaginaSemContatoSeg : 300;
    return std::max(1, silence / 3);
}

std::shared_ptr<ui::Session> TUniServerModule::FindSession(const httplib::Request& req,
                                                           Busca& busca) {
    const bool seguro = Seguro(req, FContext->config, Tls.enabled);
    const auto values = CookieValues(req.get_header_value("Cookie"), seguro ? kCookieTls : kCookie);
    busca = values.empty()      ? Busca::Nenhuma
            : values.size() > 1 ? Busca::Duplicada
                                : Busca::Desconhecida;
    if (busca != Busca::Desconhecida || !IsSessionId(values[0])) return nullptr;
    std::lock_guard<std::mutex> g(FSessionsLock);
    auto it = FSessions.find(values[0]);
    if (it == FSessions.end()) return nullptr;
    busca = Busca::Achada;
    return it->second;
}

// Ends the session at once: a request it is busy with keeps its own reference and finishes;
// the session goes with the last reference, so nobody waits here for a busy session.
void TUniServerModule::EndSession(const std::string& id) {
    std::shared_ptr<ui::Session> gone;
    {
        std::lock_guard<std::mutex> g(FSessionsLock);
        auto it = FSessions.find(id);
        if (it == FSessions.end()) return;
        gone = std::move(it->second);
        FSessions.erase(it);
    }
}

size_t TUniServerModule::SessionCount() {
    std::lock_guard<std::mutex> g(FSessionsLock);
    return FSessions.size();
}

std::chrono::milliseconds TUniServerModule::Lifetime() const {
    return std::chrono::seconds(FContext ? FContext->config.VidaSessaoSeg : 43200);
}

void TUniServerModule::ReapSessions() {
    // A page that stays open keeps talking; one that went silent has gone. Every session ends
    // once its lifetime since sign-in has passed.
    auto limit = std::chrono::milliseconds(SessionTimeout);
    if (FContext)
        limit = std::min<std::chrono::milliseconds>(
            limit, std::chrono::seconds(FContext->config.PaginaSemContatoSeg));
    std::vector<std::shared_ptr<ui::Session>> expired;
    {
        std::lock_guard<std::mutex> g(FSessionsLock);
        const auto now = std::chrono::steady_clock::now();
        for (const auto& [id, s] : FSessions)
            if (now - s->LastActivity() > limit || now - s->Created() > Lifetime())
                expired.push_back(s);
    }
    for (const auto& s : expired) {
        // A session busy with a request is not silent; nobody waits for it here.
        std::unique_lock<std::mutex> busy(s->Lock(), std::try_to_lock);
        if (busy.owns_lock()) EndSession(s->Id());
    }
}

// Takes a signed-in session into the table when it fits: the overall and the per-address
// limits, checked and taken under one lock.
bool TUniServerModule::Admit(const std::shared_ptr<ui::Session>& session) {
    std::lock_guard<std::mutex> g(FSessionsLock);
    if (int(FSessions.size()) >= FContext->config.MaxSessoes) return false;
    const std::string key = limites::ChaveEndereco(session->Address());
    int mine = 0;
    for (const auto& [id, s] : FSessions)
        if (limites::ChaveEndereco(s->Address()) == key) ++mine;
    if (mine >= FContext->config.SessoesPorEndereco) return false;
    FSessions[session->Id()] = session;
    return true;
}

// Whether a found session may go on; one whose sign-in no longer holds (an account changed or
// disabled, a new access code, its lifetime over) ends here. Call with the session's lock.
bool TUniServerModule::StillValid(ui::Session& s) {
    if (std::chrono::steady_clock::now() - s.Created() <= Lifetime() && s.Content().StillValid())
        return true;
    EndSession(s.Id());
    return false;
}

// A session for a request that has none: the sign-in screen (the desktop page for a desktop
// browser), kept only once an operator signs in with it.
std::shared_ptr<ui::Session> TUniServerModule::Provisional(const httplib::Request& req) {
    const std::string id = NewSessionId(), number = NewSessionId().substr(0, 16);
    const std::string agent = req.get_header_value("User-Agent");
    TContextoUrnix& context = *FContext;
    auto self = std::make_shared<std::weak_ptr<ui::Session>>();
    auto admit = [this, self] {
        auto s = self->lock();
        return s && Admit(s);
    };
    auto session = std::make_shared<ui::Session>(
        id, number, EnderecoCliente(req, FContext->config), IsMobile(agent),
        [&context, number, agent, admit](ui::AlertSink& alerts, bool mobile) {
            return std::make_unique<UrnixSession>(context, alerts, mobile, number,
                                                  ResumoDispositivo(agent), admit);
        });
    *self = session;
    return session;
}

std::string TUniServerModule::CookieHeader(const httplib::Request& req, const std::string& id,
                                           bool expire) const {
    const bool secure = Seguro(req, FContext->config, Tls.enabled);
    return std::string(secure ? kCookieTls : kCookie) + "=" + id +
           "; Path=/; HttpOnly; SameSite=Strict" + (secure ? "; Secure" : "") +
           (expire ? "; Max-Age=0" : "");
}

bool TUniServerModule::Waiting() {
    // Nothing lets an operator in: no access code and no account.
    return FContext->hash.Atual().empty() && !FContext->contas.ExistemOuUltimo();
}

void TUniServerModule::PageLoad(const httplib::Request& req, httplib::Response& res) {
    res.set_header("Cache-Control", "no-store");
    if (Waiting()) {
        res.status = 503;
        res.set_content(PaginaAguardandoCodigo(Title), "text/html; charset=utf-8");
        return;
    }
    // No session before sign-in; a cookie of a session that has ended is taken back, so the
    // page starts at the sign-in screen. A live one goes on (a reload keeps the operator in).
    Busca busca;
    FindSession(req, busca);
    if (busca == Busca::Desconhecida || busca == Busca::Duplicada)
        res.set_header("Set-Cookie", CookieHeader(req, "", true));
    res.set_content(PageHtml(), "text/html; charset=utf-8");
}

// The signed-in session of a request, valid now; otherwise answers the refusal itself: 400 for
// two session cookies, 410 for a session that has ended. busca says which.
std::shared_ptr<ui::Session> TUniServerModule::SessionOf(const httplib::Request& req,
                                                         httplib::Response& res, Busca& busca) {
    auto s = FindSession(req, busca);
    if (busca == Busca::Duplicada) {
        Registrar("pedido recusado: dois cookies de sessão, endereço " +
                  EnderecoCliente(req, FContext->config));
        Json(res, {{"error", "cookie"}}, 400);
        return nullptr;
    }
    if (busca == Busca::Desconhecida) Json(res, {{"error", "session"}}, 410);
    if (!s) return nullptr;
    std::lock_guard<std::mutex> g(s->Lock());
    if (StillValid(*s)) return s;
    Json(res, {{"error", "session"}}, 410);
    return nullptr;
}

namespace {
// The event's fields; false when the body is not what the page sends.
bool ReadEvent(const std::string& text, std::string& control, std::string& event, long long& seq,
               std::map<std::string, std::string>& values) {
    auto body = nlohmann::json::parse(text, nullptr, false);
    if (body.is_discarded() || !body.is_object() || !body.contains("control") ||
        !body["control"].is_string() || !body.contains("event") || !body["event"].is_string())
        return false;
    control = body["control"].get<std::string>();
    event = body["event"].get<std::string>();
    if (body.contains("seq")) {
        if (!body["seq"].is_number_integer()) return false;
        seq = body["seq"].get<long long>();
    }
    if (body.contains("values")) {
        if (!body["values"].is_object()) return false;
        for (auto& [k, v] : body["values"].items()) {
            if (!v.is_string()) return false;
            values[k] = v.get<std::string>();
        }
    }
    return true;
}
} // namespace

void TUniServerModule::Event(const httplib::Request& req, httplib::Response& res) {
    if (!CorpoJson(req)) return Json(res, {{"error", "content type"}}, 415);
    if (!MesmaOrigem(req, Seguro(req, FContext->config, Tls.enabled)))
        return Json(res, {{"error", "origin"}}, 403);
    std::string control, event;
    long long seq = 0;
    std::map<std::string, std::string> values;
    if (!ReadEvent(req.body, control, event, seq, values))
        return Json(res, {{"error", "bad request"}}, 400);
    Busca busca;
    auto s = SessionOf(req, res, busca);
    if (!s && busca != Busca::Nenhuma) return;
    const bool fresh = !s;
    if (fresh) s = Provisional(req);
    std::lock_guard<std::mutex> g(s->Lock());
    s->Touch();
    s->Client(EnderecoCliente(req, FContext->config));
    nlohmann::json answer = s->HandleEventOnce(seq, control, event, values);
    // A control the page now shown lacks: the voting screen's before sign-in, for one.
    if (answer.is_null()) return Json(res, {{"error", "control"}}, 403);
    // Signed in: the session exists from now on, under a name no one could have known before.
    auto* content = dynamic_cast<UrnixSession*>(&s->Content());
    if (fresh && content && content->SignedIn())
        res.set_header("Set-Cookie", CookieHeader(req, s->Id(), false));
    Json(res, answer);
}

void TUniServerModule::Report(const httplib::Request& req, httplib::Response& res) {
    Busca busca;
    auto s = SessionOf(req, res, busca);
    if (!s) {
        if (busca == Busca::Nenhuma) Json(res, {{"error", "session"}}, 403);
        return;
    }
    std::lock_guard<std::mutex> g(s->Lock());
    auto* content = dynamic_cast<UrnixSession*>(&s->Content());
    if (!content || !content->Supervisor() || !content->Module())
        return Json(res, {{"error", "forbidden"}}, 403);
    s->Touch();
    try {
        TRelatorio r;
        content->Module()->Ler([&](soci::session& sql) { r = LevantarRelatorio(sql); });
        res.set_header("Content-Disposition",
                       "attachment; filename=\"" + NomeRelatorio(r, ".pdf") + "\"");
        res.set_header("Cache-Control", "no-store");
        res.set_content(RelatorioPdf(r), "application/pdf");
        Registrar("relatório aberto pela sessão " + s->Number());
    } catch (const std::exception& e) {
        content->ErrorText(e.what());
        Json(res, {{"error", "internal"}}, 500);
    }
}

void TUniServerModule::Routes() {
    httplib::Server& srv = *FServer;
    const std::string pf = FFolders.Page;

    srv.Get("/",
            [this](const httplib::Request& req, httplib::Response& res) { PageLoad(req, res); });

    srv.Get("/ui/form", [this](const httplib::Request& req, httplib::Response& res) {
        Busca busca;
        auto s = SessionOf(req, res, busca);
        if (!s && busca != Busca::Nenhuma) return;
        if (!s) s = Provisional(req); // the sign-in screen, kept nowhere
        std::lock_guard<std::mutex> g(s->Lock());
        s->Touch();
        s->Client(EnderecoCliente(req, FContext->config));
        Json(res, {{"form", s->Definition()}, {"state", s->TakeState()}});
    });

    srv.Post("/ui/event",
             [this](const httplib::Request& req, httplib::Response& res) { Event(req, res); });

    // The open page says it is still there: only a signed-in session is kept by it.
    srv.Post("/ui/keepalive", [this](const httplib::Request& req, httplib::Response& res) {
        if (!MesmaOrigem(req, Seguro(req, FContext->config, Tls.enabled)))
            return Json(res, {{"error", "origin"}}, 403);
        Busca busca;
        auto s = SessionOf(req, res, busca);
        if (s) s->Touch();
        if (s || busca == Busca::Nenhuma) res.status = 204;
    });

    srv.Post("/ui/close", [this](const httplib::Request& req, httplib::Response& res) {
        if (!MesmaOrigem(req, Seguro(req, FContext->config, Tls.enabled)))
            return Json(res, {{"error", "origin"}}, 403);
        Busca busca;
        if (auto s = FindSession(req, busca)) EndSession(s->Id());
        res.status = 204;
    });

    srv.Get("/ui/relatorio",
            [this](const httplib::Request& req, httplib::Response& res) { Report(req, res); });

    srv.Get("/ui/ping", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });

    // The style files named without an extension are CSS all the same.
    srv.Get(R"(/files/css/([A-Za-z0-9_]+(\.css)?))",
            [pf](const httplib::Request& req, httplib::Response& res) {
                std::string body;
                if (!ReadFile(pf + "files/css/" + req.matches[1].str(), body)) {
                    res.status = 404;
                    return;
                }
                res.set_content(body, "text/css; charset=utf-8");
            });
    srv.set_mount_point("/ajax/libs/font-awesome/4.7.0", pf + "vendor/font-awesome");
    srv.set_mount_point("/vendor/sweetalert2", pf + "vendor/sweetalert2");
    srv.set_mount_point("/urnix", pf + "web");

    srv.set_post_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        CabecalhosSeguranca(res, Seguro(req, FContext->config, Tls.enabled));
    });
    srv.set_exception_handler(
        [](const httplib::Request& req, httplib::Response& res, std::exception_ptr e) {
            try {
                if (e) std::rethrow_exception(e);
            } catch (const std::exception& x) {
                Registrar("erro em " + req.path + ": " + x.what());
            } catch (...) {
                Registrar("erro em " + req.path);
            }
            Json(res, {{"error", "internal"}}, 500);
        });
}

std::vector<std::string> TUniServerModule::MissingPageFiles() const {
    static const char* const kFiles[] = {
        "web/client.js",
        "web/urnix.css",
        "vendor/sweetalert2/sweetalert2.all.min.js",
        "vendor/sweetalert2/sweetalert2.min.css",
        "vendor/font-awesome/css/font-awesome.min.css",
        "vendor/font-awesome/fonts/fontawesome-webfont.woff2",
        "files/css/Butons.css",
    };
    std::vector<std::string> missing;
    for (const char* f : kFiles)
        if (!fs::is_regular_file(FFolders.Page + f)) missing.push_back(FFolders.Page + f);
    return missing;
}

// The server, with TLS when it is asked for; null when its certificate cannot be used.
std::unique_ptr<httplib::Server> TUniServerModule::MakeServer() const {
    if (!Tls.enabled) return std::make_unique<httplib::Server>();
    const std::string& sf = FFolders.Settings;
    auto ssl = std::make_unique<httplib::SSLServer>((sf + Tls.cert).c_str(), (sf + Tls.key).c_str(),
                                                    (sf + Tls.rootCert).c_str());
    if (!ssl->is_valid()) return nullptr;
    // Never TLS 1.1 or below.
    SSL_CTX_set_min_proto_version(ssl->ssl_context(), TLS1_2_VERSION);
    SSL_CTX_set_verify(ssl->ssl_context(), Tls.verifyPeer ? SSL_VERIFY_PEER : SSL_VERIFY_NONE,
                       nullptr);
    SSL_CTX_set_verify_depth(ssl->ssl_context(), Tls.verifyDepth);
    return ssl;
}

bool TUniServerModule::Falhar(const std::string& why) {
    std::lock_guard<std::mutex> g(FFalhaLock);
    if (FFalha.empty()) FFalha = why;
    return false;
}

std::string TUniServerModule::Falha() const {
    std::lock_guard<std::mutex> g(FFalhaLock);
    return FFalha;
}

namespace {
std::string Maquina() {
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0 || !host[0]) return "este servidor";
    return host;
}
} // namespace

void TUniServerModule::ConferirChave(TUniMainModule& m) {
    const std::string path = ArquivoChave(FFolders, FContext->config);
    cadeia::Preparada p;
    m.Exec([&](soci::session& sql) { p = cadeia::Preparar(sql, path, Maquina() + ":" + path); });
    FContext->chaveAuditoria.Definir(p.chave);
    if (p.nova)
        Registrar("auditoria: chave criada em " + path +
                  " (primeira partida nesta base): "
                  "copie-a para as outras instâncias antes de iniciá-las, e guarde uma cópia fora "
                  "do servidor");
    // What lets an operator in, as the database says now.
    bool contas = false;
    m.Ler([&](soci::session& sql) { contas = operadores::Existem(sql); });
    if (contas)
        Registrar("Operadores entram com suas contas (urnix --operador listar)");
    else if (!FContext->hash.Atual().empty())
        Registrar("Sem contas de operador: a página pede o código de acesso comum");
    else
        Registrar("Nenhum código de acesso definido: sem contas de operador, defina-o com "
                  "urnix --definir-codigo-acesso, ou crie uma conta com urnix --operador "
                  "adicionar");
}

// The audit key before anything is served: settled now, or, with the database away, by the
// chainer as soon as it answers (until then nothing can be recorded).
bool TUniServerModule::PrepararChave() {
    TUniMainModule m(FFolders.Settings);
    try {
        m.UniGUIMainModuleCreate(false);
        ConferirChave(m);
    } catch (const cadeia::ErroChave& e) {
        Registrar(e.what());
        return Falhar(e.what());
    } catch (const DbError& e) {
        std::string pw;
        for (const auto& p : m.ConnectionParams())
            if (p.rfind("Password=", 0) == 0) pw = p.substr(9);
        Registrar("o banco de dados não respondeu: a chave da auditoria e as contas serão "
                  "conferidas quando ele responder (" +
                  RedigirSenha(e.what(), pw) + ")");
    }
    return true;
}

bool TUniServerModule::Run() {
    std::error_code ec;
    fs::create_directories(FFolders.Work + TempFolder, ec);
    const std::string ini = FFolders.Settings + "ini.conf";
    if (!fs::exists(ini, ec)) {
        try {
            TUniMainModule::WriteDefaultIni(ini);
            Registrar("Arquivo de configuração criado com os valores padrão: " + ini);
        } catch (const DbError& e) {
            Registrar(e.what());
        }
    }
    std::vector<std::string> problems;
    FContext =
        std::make_unique<TContextoUrnix>(FFolders.Settings, TConfigServidor::Ler(ini, &problems));
    for (const auto& p : problems)
        Registrar(p);
    if (!PrepararChave()) return false;
    std::unique_ptr<httplib::Server> server = MakeServer();
    if (!server)
        return Falhar("Não foi possível usar o certificado TLS (" + Tls.cert + ", " + Tls.key +
                      ") de " + FFolders.Settings);
    const int threads = Threads;
    server->new_task_queue = [threads] { return new httplib::ThreadPool(size_t(threads)); };
    server->set_keep_alive_max_count(10000);
    server->set_keep_alive_timeout(5);
    server->set_read_timeout(10, 0);
    server->set_payload_max_length(64 * 1024);
    // Only SO_REUSEADDR: a second server on the same port must fail to bind, not share it.
    int listening = -1;
    server->set_socket_options([&listening](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&yes), sizeof yes);
        // Accepted connections inherit it: the library writes headers and body apart, and
        // without it the body waits for the browser's delayed ACK (40 ms an answer).
        setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&yes), sizeof yes);
        listening = int(sock);
    });
    {
        // Stop may come from another thread at any moment: it sees the server bound or not at all.
        std::lock_guard<std::mutex> g(FServerLock);
        if (FStopping) return true; // stopped before it started
        FServer = std::move(server);
        Routes();
        if (!FServer->bind_to_port(FContext->config.Endereco.c_str(), Port))
            return Falhar("Não foi possível atender na porta " + std::to_string(Port));
        // The library listens with a backlog of 5; many phones opening the page at once need more.
        if (listening >= 0) ::listen(listening, Backlog);
    }
    FEncadeador = std::make_unique<TEncadeador>(
        FFolders.Settings, ArquivoMarca(FFolders),
        [this] { return FContext->chaveAuditoria.Atual(); },
        [this](TUniMainModule& m) { ConferirChave(m); },
        [this](const std::string& why) {
            Registrar(why);
            Falhar(why);
            Stop();
        });
    FEncadeador->Iniciar();
    FReaper = std::thread([this] {
        for (int round = 1; !FStopping; ++round) {
            for (int i = 0; i < 10 && !FStopping; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ReapSessions();
            if (round % 60 == 0) FContext->Podar();
        }
    });
    const bool ok = FServer->listen_after_bind();
    FStopping = true;
    if (FReaper.joinable()) FReaper.join();
    FEncadeador.reset();
    // The sessions' database connections close before Run returns.
    std::map<std::string, std::shared_ptr<ui::Session>> sessions;
    {
        std::lock_guard<std::mutex> g(FSessionsLock);
        sessions.swap(FSessions);
    }
    for (auto& [id, s] : sessions)
        std::lock_guard<std::mutex> wait(s->Lock());
    sessions.clear();
    return ok;
}

// Ends the connections kept alive by browsers: their reads end at once, so Stop does not wait
// for keep-alive time-outs; a request already read still gets its answer.
void TUniServerModule::EndIdleConnections() const {
#ifdef __linux__
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return;
    while (dirent* e = readdir(dir)) {
        const int fd = std::atoi(e->d_name);
        if (fd <= 2 || fd == dirfd(dir)) continue;
        sockaddr_storage local{}, peer{};
        socklen_t len = sizeof local, plen = sizeof peer;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0) continue;
        int port = 0;
        if (local.ss_family == AF_INET)
            port = ntohs(reinterpret_cast<sockaddr_in*>(&local)->sin_port);
        else if (local.ss_family == AF_INET6)
            port = ntohs(reinterpret_cast<sockaddr_in6*>(&local)->sin6_port);
        // Accepted connections have our port locally and a peer.
        if (port == Port && getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &plen) == 0)
            ::shutdown(fd, SHUT_RD);
    }
    closedir(dir);
#endif
}

// May come from another thread; Run itself joins the reaper once listening has ended.
void TUniServerModule::Stop() {
    std::lock_guard<std::mutex> g(FServerLock);
    FStopping = true;
    if (!FServer) return;
    FServer->stop();
    EndIdleConnections();
}

bool TUniServerModule::Running() const {
    std::lock_guard<std::mutex> g(FServerLock);
    return FServer && FServer->is_running();
}
