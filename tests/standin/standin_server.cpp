// Stand-in WhatsApp Web for tests and the demo: serves the stand-in application page on
// loopback and plays the phone and the servers behind it. The page calls /api/...; tests and
// the demo drive the "phone" through /control/... (pair, log out, contacts, faults ...).
//
//   standin_server --root DIR [--port N] [--host 127.0.0.1] [--module-delay-ms N]
// Prints "PORT <n>" once listening (--port 0 picks a free port). --module-delay-ms: how long
// after the main screen shows the page's modules arrive (STANDIN_MODULE_DELAY_MS likewise).
#include "standin_state.h"

#include <openssl/evp.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace standin {
double SteadyMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

long long UnixNow() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

std::string RandomToken(size_t n) {
    static std::mt19937_64 gen{std::random_device{}()};
    static std::mutex genLock;
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::lock_guard g(genLock);
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += digits[gen() % 36];
    return s;
}

Phone& ThePhone() {
    static Phone phone;
    return phone;
}

void Reply(httplib::Response& res, const json& body, int status) {
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(body.dump(), "application/json; charset=utf-8");
}

json ParseBody(const httplib::Request& req, httplib::Response& res, bool& ok) {
    ok = false;
    try {
        json j = json::parse(req.body);
        ok = true;
        return j;
    } catch (const json::exception& e) {
        Reply(res, {{"error", std::string("JSON inválido: ") + e.what()}}, 400);
        return {};
    }
}

std::string Param(const httplib::Request& req, const char* name) {
    return req.has_param(name) ? req.get_param_value(name) : std::string();
}

bool ValidToken(const std::string& t) {
    return !t.empty() && ThePhone().tokens.count(t) > 0;
}

void MaybeHang(std::unique_lock<std::mutex>& g, const std::string& kind) {
    Phone& phone = ThePhone();
    auto it = phone.hangs.find(kind);
    if (it == phone.hangs.end() || it->second.count <= 0) return;
    --it->second.count;
    phone.changed.wait_for(g, std::chrono::minutes(10),
                           [&] { return phone.hangs[kind].releasing; });
}

std::string LidOf(const std::string& pn) {
    Phone& phone = ThePhone();
    for (const json& list : {phone.contacts, phone.chats, phone.unread})
        for (const json& c : list)
            if (c.value("phoneNumber", "") == pn) return c.value("id", "");
    // One made from the number, the same every time: its digits reversed behind a 9.
    std::string user = pn.substr(0, pn.find('@'));
    std::reverse(user.begin(), user.end());
    return "9" + user + "@lid";
}

std::string PnOfLid(const std::string& lid) {
    Phone& phone = ThePhone();
    for (const json& list : {phone.contacts, phone.chats, phone.unread})
        for (const json& c : list)
            if (c.value("id", "") == lid && !c.value("phoneNumber", "").empty())
                return c.value("phoneNumber", "");
    std::string user = lid.substr(0, lid.find('@'));
    if (user.size() < 2 || user[0] != '9') return {};
    user = user.substr(1);
    std::reverse(user.begin(), user.end());
    return user + "@c.us";
}

bool NewChat(const std::string& chat) {
    Phone& phone = ThePhone();
    for (const json& c : phone.chats)
        if (c.value("id", "") == chat) return false;
    for (const json& r : phone.records)
        if (r.value("chat", "") == chat && r.value("kind", "") != "seen" &&
            r.value("kind", "") != "delete")
            return false;
    return true;
}

int EffectiveAck(const json& r) {
    int ack = r.value("ack", 0);
    if (ack == 1 && SteadyMs() - r.value("receivedMs", 0.0) > 300) ack = 2;
    return ack;
}

namespace {
// A page that is up to date waits for news, as the real page waits on its socket: until its
// login, the lists, the acks, the standing or a conflict change, or 20 s.
void WaitForNews(const httplib::Request& req) {
    Phone& phone = ThePhone();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    const std::string token = Param(req, "token");
    std::unique_lock g(phone.lock);
    const auto news = [&] {
        return !ValidToken(token) || phone.conflict || !phone.failure.is_null() ||
               Param(req, "revision") != std::to_string(phone.revision) ||
               Param(req, "ackRevision") != std::to_string(phone.ackRevision);
    };
    // Woken by a change, and looking again now and then for one nobody announced.
    while (!news() && std::chrono::steady_clock::now() < until)
        phone.changed.wait_for(g, std::chrono::milliseconds(50));
}

json SentBefore(Phone& phone) {
    // The messages the account sent before (the last 500), as the page loads a chat's history;
    // with the number a lid chat stands for, as the client keeps its lid mapping.
    json sent = json::array();
    const size_t from = phone.records.size() > 500 ? phone.records.size() - 500 : 0;
    for (size_t i = from; i < phone.records.size(); ++i) {
        const json& r = phone.records[i];
        if (r.value("id", "").empty()) continue;
        sent.push_back({{"id", r["id"]},
                        {"chat", r.value("chat", "")},
                        {"phone", r.value("phone", "")},
                        {"from", r.value("from", "")},
                        {"ack", EffectiveAck(r)},
                        {"kind", r.value("kind", "")},
                        {"type", r.value("type", "")},
                        {"body", r.value("body", "")},
                        {"fileName", r.value("fileName", "")},
                        {"caption", r.value("caption", "")},
                        {"t", r.value("t", 0)}});
    }
    return sent;
}

json Standing(Phone& phone) {
    json out = {{"cappingEnabled", phone.cappingEnabled}};
    if (!phone.capping.is_null()) out["capping"] = phone.capping;
    if (!phone.timelock.is_null()) out["timelock"] = phone.timelock;
    return out;
}
} // namespace

void PageApi(httplib::Server& srv) {
    srv.Get("/api/ref", [](const httplib::Request&, httplib::Response& res) {
        Phone& phone = ThePhone();
        std::lock_guard g(phone.lock);
        phone.ref = RandomToken(24);
        phone.refPolledMs = SteadyMs();
        phone.qrPng.clear();
        Reply(res, {{"ref", phone.ref}});
    });
    srv.Post("/api/qr-shown", [](const httplib::Request& req, httplib::Response& res) {
        bool ok;
        json j = ParseBody(req, res, ok);
        if (!ok) return;
        Phone& phone = ThePhone();
        std::lock_guard g(phone.lock);
        if (j.value("ref", "") != phone.ref) return Reply(res, {{"error", "código antigo"}}, 409);
        phone.qrPng = j.value("png", "");
        Reply(res, {{"ok", true}});
    });
    srv.Get("/api/pairing", [](const httplib::Request& req, httplib::Response& res) {
        Phone& phone = ThePhone();
        std::lock_guard g(phone.lock);
        const std::string ref = Param(req, "ref");
        if (ref == phone.ref) phone.refPolledMs = SteadyMs();
        if (!ref.empty() && ref == phone.pairedRef && !phone.pairedToken.empty()) {
            Reply(res, {{"token", phone.pairedToken}, {"me", phone.me}});
            phone.pairedRef.clear();
            phone.pairedToken.clear();
            return;
        }
        Reply(res, {{"waiting", true}});
    });
    srv.Get("/api/sync", [](const httplib::Request& req, httplib::Response& res) {
        Phone& phone = ThePhone();
        {
            // What the page holds is known as it asks, also while it waits for news.
            std::lock_guard g(phone.lock);
            phone.pageRevision = Param(req, "revision");
        }
        if (Param(req, "wait") == "1") WaitForNews(req);
        std::lock_guard g(phone.lock);
        const std::string token = Param(req, "token");
        if (!ValidToken(token)) {
            // A session the server ended with a failure says which (a locked account, say).
            json out = {{"valid", false}};
            if (!phone.failure.is_null()) out["failure"] = phone.failure;
            Reply(res, out);
            return;
        }
        json out = Standing(phone);
        out.update({{"valid", true},
                    {"revision", phone.revision},
                    {"me", phone.me},
                    {"meLid", phone.meLid},
                    {"lidMigrated", phone.lidMigrated},
                    {"conflict", phone.conflict}});
        if (!phone.failure.is_null()) out["failure"] = phone.failure;
        if (Param(req, "revision") != std::to_string(phone.revision)) {
            out["contacts"] = phone.contacts;
            out["chats"] = phone.chats;
            out["unread"] = phone.unread;
        }
        if (Param(req, "revision").empty()) out["sent"] = SentBefore(phone);
        if (Param(req, "ackRevision") != std::to_string(phone.ackRevision)) {
            json acks = json::array();
            for (const auto& [id, level] : phone.acks)
                acks.push_back({{"id", id}, {"ack", level}});
            out["acks"] = acks;
            out["ackRevision"] = phone.ackRevision;
        }
        Reply(res, out);
    });
    srv.Get("/api/boot", [](const httplib::Request&, httplib::Response& res) {
        Phone& phone = ThePhone();
        std::lock_guard g(phone.lock);
        // A new page load uses the session here again.
        phone.conflict = false;
        Reply(res, {{"moduleDelayMs", phone.moduleDelayMs},
                    {"lidMigrated", phone.lidMigrated},
                    {"withheld", json(std::vector<std::string>(phone.withheld.begin(),
                                                               phone.withheld.end()))}});
    });
    // A number (or a lid) asked in lid addressing, as the client's contact query asks.
    srv.Post("/api/usync", [](const httplib::Request& req, httplib::Response& res) {
        bool ok;
        json j = ParseBody(req, res, ok);
        if (!ok) return;
        Phone& phone = ThePhone();
        std::unique_lock g(phone.lock);
        if (!ValidToken(j.value("token", "")))
            return Reply(res, {{"error", "sessão encerrada"}}, 401);
        MaybeHang(g, "usync");
        const std::string wid = j.value("wid", "");
        const bool lid = wid.size() > 4 && wid.substr(wid.size() - 4) == "@lid";
        const std::string pn = lid ? PnOfLid(wid) : wid;
        const bool user = pn.size() > 5 && pn.substr(pn.size() - 5) == "@c.us";
        if (!user || phone.notOnWhatsApp.count(pn)) return Reply(res, {{"exists", false}});
        Reply(res, {{"exists", true}, {"pn", pn}, {"lid", lid ? wid : LidOf(pn)}});
    });
    // What the client reports about itself.
    srv.Post("/api/logs", [](const httplib::Request& req, httplib::Response& res) {
        bool ok;
        json j = ParseBody(req, res, ok);
        if (!ok) return;
        Phone& phone = ThePhone();
        std::lock_guard g(phone.lock);
        if (phone.anomalies.size() < 10000)
            phone.anomalies.push_back(
                {{"tag", j.value("tag", "")}, {"detail", j.value("detail", "")}});
        Reply(res, {{"ok", true}});
    });
    srv.Post("/api/official", [](const httplib::Request& req, httplib::Response& res) {
        bool ok;
        json j = ParseBody(req, res, ok);
        if (!ok) return;
        Phone& phone = ThePhone();
        std::lock_guard g(phone.lock);
        phone.official = j;
        Reply(res, {{"ok", true}});
    });
}
} // namespace standin

namespace {
using namespace standin;

// The real page's browser check: an embedded Qt WebEngine's token, or a Chrome older than 85,
// gets the "update your browser" page instead of the application.
bool BrowserRefused(const std::string& ua) {
    if (ua.find("QtWebEngine/") != std::string::npos) return true;
    static const std::regex chrome(R"(Chrome/(\d+))");
    std::smatch m;
    return std::regex_search(ua, m, chrome) && std::stoi(m[1].str()) < 85;
}

const char* kUpdatePage = R"(<!DOCTYPE html>
<html lang="pt-BR"><head><meta charset="utf-8"><title>WhatsApp</title>
<link rel="stylesheet" href="standin.css"></head><body>
<div id="banner">Imitação do WhatsApp Web para testes e demonstração (stand-in) &mdash; não é o WhatsApp.</div>
<div id="update-browser" class="status"><h1>Atualize o navegador</h1>
<p>O WhatsApp funciona com o Google Chrome 85 ou mais recente.</p></div>
</body></html>)";

std::string ContentType(const fs::path& p) {
    const std::string ext = p.extension().string();
    if (ext == ".html") return "text/html; charset=utf-8";
    if (ext == ".js") return "text/javascript; charset=utf-8";
    if (ext == ".css") return "text/css; charset=utf-8";
    if (ext == ".svg") return "image/svg+xml";
    return "application/octet-stream";
}
} // namespace

int main(int argc, char** argv) {
    std::string root, host = "127.0.0.1";
    int port = 0;
    Phone& phone = ThePhone();
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string k = argv[i];
        if (k == "--root")
            root = argv[i + 1];
        else if (k == "--port")
            port = std::atoi(argv[i + 1]);
        else if (k == "--host")
            host = argv[i + 1];
        else if (k == "--module-delay-ms")
            phone.moduleDelayMs = std::atoi(argv[i + 1]);
    }
    if (const char* d = std::getenv("STANDIN_MODULE_DELAY_MS"); d && *d)
        phone.moduleDelayMs = std::atoi(d);
    if (root.empty() || !fs::is_directory(root)) {
        std::cerr << "standin_server: --root DIR (the page's folder) is required\n";
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    httplib::Server srv;
    srv.new_task_queue = [] { return new httplib::ThreadPool(32); };
    srv.set_payload_max_length(64u << 20);
    srv.set_tcp_nodelay(true);
    PageApi(srv);
    PageSendApi(srv);
    ControlApi(srv);
    ControlStandingApi(srv);
    ControlDataApi(srv);
    const fs::path base = fs::canonical(root);
    // The page and its scripts; a stand-in, so only files right inside the folder.
    srv.Get(R"(/([A-Za-z0-9_-]+\.(html|js|css|svg))?)",
            [base](const httplib::Request& req, httplib::Response& res) {
                std::string name = req.matches.size() > 1 ? req.matches[1].str() : "";
                if (name.empty()) name = "index.html";
                if (name == "index.html" && BrowserRefused(req.get_header_value("User-Agent"))) {
                    res.set_header("Cache-Control", "no-store");
                    res.set_content(kUpdatePage, "text/html; charset=utf-8");
                    return;
                }
                std::ifstream in(base / name, std::ios::binary);
                if (!in) {
                    res.status = 404;
                    return;
                }
                std::ostringstream s;
                s << in.rdbuf();
                res.set_header("Cache-Control", "no-store");
                res.set_content(s.str(), ContentType(base / name));
            });
    int bound = port;
    if (port == 0)
        bound = srv.bind_to_any_port(host);
    else if (!srv.bind_to_port(host, port))
        bound = -1;
    if (bound <= 0) {
        std::cerr << "standin_server: cannot listen on " << host << ":" << port << "\n";
        return 1;
    }
    std::cout << "PORT " << bound << std::endl;
    std::signal(SIGTERM, [](int) { std::_Exit(0); });
    srv.listen_after_bind();
    return 0;
}
