/*
 * Plays a browser's page over HTTP. A Pagina keeps one client, the session cookie, the agent and
 * an event counter; Headers puts the cookie and agent on requests, and KeepCookie updates the
 * cookie from the answers to page loads and events. Event, SignInAs and SignIn all go through
 * EventWith, so they share the counter. Alert and Value pick single texts out of an answer.
 */
#include "urnix_client.h"
#include "urnix_test_db.h"

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <regex>
#include <sys/socket.h>

namespace urnixtest {
const char* const kPhone = "Mozilla/5.0 (iPhone; CPU iPhone OS 16_0 like Mac OS X) Mobile/15E148";
const char* const kDesktop = "Mozilla/5.0 (X11; Linux x86_64) Chrome/120";

// FOrigin is copied from FUrl, which relies on FUrl being declared first in the class: members are
// initialised in declaration order. Ignoring SIGPIPE holds for the whole test process, not just
// this object.
Pagina::Pagina(std::string url, std::string forwardedFor, std::string source)
    : FUrl(std::move(url)), FOrigin(FUrl), FForwardedFor(std::move(forwardedFor)),
      FSource(std::move(source)) {
    // A TLS write to a connection the proxy closed must fail, not end the test.
    std::signal(SIGPIPE, SIG_IGN);
    FClient = std::make_unique<httplib::Client>(FUrl);
    // The tests' certificate is self-signed, so verifying it would make https connections fail.
    FClient->enable_server_certificate_verification(false);
    FClient->set_read_timeout(30, 0);
    FClient->set_keep_alive(true);
    if (!FSource.empty()) {
        const std::string src = FSource;
        // Runs when the client opens a socket, before it connects. The address is captured by
        // copy, and the port stays 0 so that the kernel chooses one.
        FClient->set_socket_options([src](int sock) {
            sockaddr_in a{};
            a.sin_family = AF_INET;
            inet_pton(AF_INET, src.c_str(), &a.sin_addr);
            ::bind(sock, reinterpret_cast<sockaddr*>(&a), sizeof a);
        });
    }
}

httplib::Headers Pagina::Headers(bool post) const {
    httplib::Headers h;
    if (!FCookie.empty()) h.emplace("Cookie", FCookie);
    if (!FForwardedFor.empty()) h.emplace("X-Forwarded-For", FForwardedFor);
    // Origin goes on posts alone, and the cookie and forwarded address are left out altogether
    // when empty.
    if (post) h.emplace("Origin", FOrigin);
    h.emplace("User-Agent", FAgent);
    return h;
}

int Pagina::Open(const char* agent) {
    FAgent = agent;
    auto r = FClient->Get("/", Headers(false));
    // -1 stands for no answer at all. Returning here also keeps KeepCookie from reading a result
    // that is not there.
    if (!r) return -1;
    KeepCookie(r);
    return r->status;
}

// Needs a result that holds a response; callers check that first. An answer without Set-Cookie
// leaves the stored cookie as it was.
void Pagina::KeepCookie(const httplib::Result& r) {
    const std::string setCookie = r->get_header_value("Set-Cookie");
    // Tested before the pattern, which could otherwise store the very cookie being withdrawn.
    if (setCookie.find("Max-Age=0") != std::string::npos) {
        FCookie.clear();
        return;
    }
    std::smatch m;
    // Stops at the first semicolon: "URNIXSID=abc; Path=/" is kept as "URNIXSID=abc".
    static const std::regex re("(__Host-)?URNIXSID=[^;]+");
    if (std::regex_search(setCookie, m, re)) FCookie = m[0].str();
}

nlohmann::json Pagina::Form(int* status) {
    auto r = FClient->Get("/ui/form", Headers(false));
    if (status) *status = r ? r->status : -1;
    return r && r->status == 200 ? nlohmann::json::parse(r->body) : nlohmann::json();
}

nlohmann::json Pagina::Event(const std::string& control, const std::string& event,
                             const std::string& matricula, int* status, const std::string& codigo) {
    nlohmann::json values = {{"edtMatricula", matricula}};
    // An empty code leaves the field out of the values instead of sending it blank.
    if (!codigo.empty()) values["edtCodigoAcesso"] = codigo;
    return EventWith(control, event, values, status);
}

nlohmann::json Pagina::EventWith(const std::string& control, const std::string& event,
                                 const nlohmann::json& values, int* status) {
    // The counter is raised before use, so the first event carries seq 1, and a post that fails
    // still uses up its number.
    const nlohmann::json body = {
        {"control", control}, {"event", event}, {"values", values}, {"seq", ++FSeq}};
    auto r = FClient->Post("/ui/event", Headers(true), body.dump(), "application/json");
    if (status) *status = r ? r->status : -1;
    // Done whatever the status is, so a refusal can also take the cookie away.
    if (r) KeepCookie(r);
    return r && r->status == 200 ? nlohmann::json::parse(r->body) : nlohmann::json();
}

nlohmann::json Pagina::SignInAs(const std::string& nome, const std::string& senha) {
    return EventWith("btnEntrar", "click", {{"edtOperador", nome}, {"edtSenha", senha}});
}

bool Pagina::SignIn(const std::string& codigo) {
    const nlohmann::json answer = Event("btnEntrar", "click", "", nullptr, codigo);
    // EventWith gives null for a status other than 200, and value() throws on anything but an
    // object.
    return answer.is_object() && answer.value("reload", false);
}

bool Pagina::SignIn() {
    return SignIn(kCodigo);
}

int Pagina::KeepAlive() {
    auto r = FClient->Post("/ui/keepalive", Headers(true), "", "text/plain");
    return r ? r->status : -1;
}

// The answer must be an object, as value() throws on null. Missing state or alerts fall back to
// empty ones and give "".
std::string Pagina::Alert(const nlohmann::json& answer) {
    const nlohmann::json alerts =
        answer.value("state", nlohmann::json::object()).value("alerts", nlohmann::json::array());
    return alerts.empty() ? std::string() : alerts[0].value("title", "");
}

std::string Pagina::Value(const nlohmann::json& answer, const char* control) {
    const nlohmann::json st = answer.value("state", nlohmann::json::object());
    // Checked first because reading a missing key of a const json with [] is undefined.
    if (!st.contains("controls") || !st["controls"].contains(control)) return {};
    const nlohmann::json& c = st["controls"][control];
    // A control's value wins over its caption, even when the value is empty.
    if (c.contains("value")) return c["value"].get<std::string>();
    return c.value("caption", "");
}
} // namespace urnixtest
