/*
 * Answers questions about a request from its headers and peer address, and sets the security
 * headers of a response. EnderecoCliente and Seguro consult the configuration before they believe
 * a forwarded header. The result of Seguro is what MesmaOrigem and CabecalhosSeguranca take as
 * seguro, so it has to be worked out first.
 */
#include "Requisicao.h"

#include <httplib.h>

namespace {
std::string Trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// Changes ASCII letters only, whatever the locale.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return s;
}
} // namespace

namespace {
// The page's own script and styles only; SweetAlert2 and the styling routines' captions set
// inline styles, and the banner is a sandboxed inline document.
const char* const kPoliticaConteudo =
    "default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "font-src 'self'; img-src 'self' data:; connect-src 'self'; frame-src 'self'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
} // namespace

std::string EnderecoCliente(const httplib::Request& req, const TConfigServidor& config) {
    if (!config.ProxyConfiavel(req.remote_addr) || !req.has_header("X-Forwarded-For"))
        return req.remote_addr;
    const std::string xff = req.get_header_value("X-Forwarded-For");
    const auto comma = xff.rfind(',');
    const std::string last = Trim(comma == std::string::npos ? xff : xff.substr(comma + 1));
    // An empty or overlong entry falls back to the peer's address.
    return last.empty() || last.size() > 64 ? req.remote_addr : last;
}

bool Seguro(const httplib::Request& req, const TConfigServidor& config, bool tls) {
    if (tls) return true;
    return config.ProxyConfiavel(req.remote_addr) &&
           Lower(Trim(req.get_header_value("X-Forwarded-Proto"))) == "https";
}

bool MesmaOrigem(const httplib::Request& req, bool seguro) {
    const std::string origin = req.get_header_value("Origin");
    const std::string host = req.get_header_value("Host");
    // A request without Origin or Host is refused. The port is part of the comparison, as both
    // headers carry it when it isn't the default.
    return !origin.empty() && !host.empty() &&
           Lower(origin) == Lower((seguro ? "https://" : "http://") + host);
}

bool CorpoJson(const httplib::Request& req) {
    const std::string type = Lower(req.get_header_value("Content-Type"));
    // Drops parameters, so "application/json; charset=utf-8" passes; without a ";" the whole value
    // is compared.
    return type.substr(0, type.find(';')) == "application/json";
}

void CabecalhosSeguranca(httplib::Response& res, bool seguro) {
    res.set_header("Content-Security-Policy", kPoliticaConteudo);
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_header("X-Frame-Options", "DENY");
    if (seguro) res.set_header("Strict-Transport-Security", "max-age=31536000");
}
