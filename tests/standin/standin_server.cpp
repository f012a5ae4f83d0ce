// Stand-in WhatsApp Web for tests and the demo: serves the stand-in application page on
// loopback and plays the phone and the servers behind it. The page calls /api/...; tests and
// the demo drive the "phone" through /control/... (pair, log out, contacts, faults ...).
//
//   standin_server --root DIR [--port N] [--host 127.0.0.1] [--module-delay-ms N]
// Prints "PORT <n>" once listening (--port 0 picks a free port). --module-delay-ms: how long
// after the main screen shows the page's modules arrive (STANDIN_MODULE_DELAY_MS likewise).
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

double SteadyMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

std::string RandomToken(size_t n) {
    static std::mt19937_64 gen{std::random_device{}()};
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += digits[gen() % 36];
    return s;
}

std::string Sha256Hex(const std::string& bytes) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr);
    std::string hex;
    char buf[3];
    for (unsigned i = 0; i < len; ++i) {
        std::snprintf(buf, sizeof buf, "%02x", md[i]);
        hex += buf;
    }
    return hex;
}

// Standard base64 (with or without padding); nullopt on a character outside the alphabet.
std::optional<std::string> DecodeBase64(const std::string& in) {
    std::string out;
    out.reserve(in.size() * 3 / 4);
    unsigned value = 0;
    int bits = 0;
    for (char c : in) {
        int d;
        if (c >= 'A' && c <= 'Z')
            d = c - 'A';
        else if (c >= 'a' && c <= 'z')
            d = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            d = c - '0' + 52;
        else if (c == '+')
            d = 62;
        else if (c == '/')
            d = 63;
        else if (c == '=')
            break;
        else
            return std::nullopt;
        value = (value << 6) | unsigned(d);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += char((value >> bits) & 0xFF);
        }
    }
    return out;
}

// What the phone and WhatsApp's servers know. One lock: requests are short.
struct Phone {
    std::mutex lock;
    std::string ref;              // the code the page shows now
    double refPolledMs = 0;       // when a page last asked whether that code was scanned
    std::string qrPng;            // the page's canvas as it drew that code (data address)
    std::set<std::string> tokens; // logged-in browsers
    std::string pairedToken;      // handed to the page that showed the paired code
    std::string pairedRef;
    std::string me = "5511999990000@c.us";
    std::string meLid = "208711122233344@lid";
    std::set<std::string> notOnWhatsApp;
    json contacts = json::array();
    json chats = json::array();
    json unread = json::array();
    json records = json::array();
    int revision = 1;         // bumped on every phone-side change the page syncs
    std::string pageRevision; // the revision the page last said it holds
    // Faults and page set-up armed through /control.
    std::optional<std::string> failNextSend, failNextUpload;
    double failSendsUntilMs = 0; // every message send is refused until then (failSendsReason)
    // Messages to chats the account never wrote to are refused: with this code in the send's
    // answer (as WhatsApp's 463), or with an error and no code (-1); 0: not restricted.
    int restrictNew = 0;
    std::string failSendsReason;
    int holdNextSendMs = 0; // the next message's answer waits this long
    int holdUploadsMs = 0;  // the next holdUploads uploads take this long (a slow network)
    int holdUploads = 0;
    bool conflict = false;
    std::set<std::string> withheld; // modules the next page load never gets
    int moduleDelayMs = 0;
    // Acknowledgements moved by the control, by message id; the page picks them up on sync.
    std::map<std::string, int> acks;
    int ackRevision = 0;
    // Uploaded media by id: size, digest and (small files) the bytes.
    std::map<std::string, json> uploads;
};

Phone phone;

// The phone gets a message a moment after the server took it: ack 2 from then on, unless the
// control moved it further.
int EffectiveAck(const json& r) {
    int ack = r.value("ack", 0);
    if (ack == 1 && SteadyMs() - r.value("receivedMs", 0.0) > 300) ack = 2;
    return ack;
}

void Reply(httplib::Response& res, const json& body, int status = 200) {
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

bool ValidToken(const std::string& t) {
    return !t.empty() && phone.tokens.count(t) > 0;
}

std::string Param(const httplib::Request& req, const char* name) {
    return req.has_param(name) ? req.get_param_value(name) : std::string();
}

// A page that is up to date waits for news, as the real page waits on its socket: until its
// login, the lists, the acks or a conflict change, or 20 s.
void WaitForNews(const httplib::Request& req) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    const std::string token = Param(req, "token");
    while (std::chrono::steady_clock::now() < until) {
        {
            std::lock_guard g(phone.lock);
            if (!ValidToken(token) || phone.conflict ||
                Param(req, "revision") != std::to_string(phone.revision) ||
                Param(req, "ackRevision") != std::to_string(phone.ackRevision))
                return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void PageApi(httplib::Server& srv) {
    srv.Get("/api/ref", [](const httplib::Request&, httplib::Response& res) {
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
        std::lock_guard g(phone.lock);
        if (j.value("ref", "") != phone.ref) return Reply(res, {{"error", "código antigo"}}, 409);
        phone.qrPng = j.value("png", "");
        Reply(res, {{"ok", true}});
    });
    srv.Get("/api/pairing", [](const httplib::Request& req, httplib::Response& res) {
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
        {
            // What the page holds is known as it asks, also while it waits for news.
            std::lock_guard g(phone.lock);
            phone.pageRevision = Param(req, "revision");
        }
        if (Param(req, "wait") == "1") WaitForNews(req);
        std::lock_guard g(phone.lock);
        const std::string token = Param(req, "token");
        if (!ValidToken(token)) {
            Reply(res, {{"valid", false}});
            return;
        }
        json out = {{"valid", true},
                    {"revision", phone.revision},
                    {"me", phone.me},
                    {"meLid", phone.meLid},
                    {"conflict", phone.conflict}};
        if (Param(req, "revision") != std::to_string(phone.revision)) {
            out["contacts"] = phone.contacts;
            out["chats"] = phone.chats;
            out["unread"] = phone.unread;
        }
        // A page that starts again gets the messages it sent before (the last 500), as the
        // real page loads a chat's history.
        if (Param(req, "revision").empty()) {
            json sent = json::array();
            const size_t from = phone.records.size() > 500 ? phone.records.size() - 500 : 0;
            for (size_t i = from; i < phone.records.size(); ++i) {
                const json& r = phone.records[i];
                if (r.value("id", "").empty()) continue;
                sent.push_back({{"id", r["id"]},
                                {"chat", r.value("chat", "")},
                                {"ack", EffectiveAck(r)},
                                {"kind", r.value("kind", "")},
                                {"body", r.value("body", "")},
                                {"fileName", r.value("fileName", "")},
                                {"caption", r.value("caption", "")},
                                {"t", r.value("t", 0)}});
            }
            out["sent"] = sent;
        }
        if (Param(req, "ackRevision") != std::to_string(phone.ackRevision)) {
            json acks = json::array();
            for (const auto& [id, level] : phone.acks)
                acks.push_back({{"id", id}, {"ack", level}});
            out["acks"] = acks;
            out["ackRevision"] = phone.ackRevision;
        }
        Reply(res, out);
    });
}

// What the page's code asks before it sends: numbers, its modules, uploads.
void PageSendApi(httplib::Server& srv) {
    srv.Get("/api/exists", [](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard g(phone.lock);
        const std::string wid = Param(req, "wid");
        const bool user = wid.size() > 5 && wid.substr(wid.size() - 5) == "@c.us";
        json out = {{"wid", wid}, {"exists", user && !phone.notOnWhatsApp.count(wid)}};
        for (const json& c : phone.contacts)
            if (c.value("phoneNumber", "") == wid) out["lid"] = c.value("id", "");
        Reply(res, out);
    });
    srv.Get("/api/boot", [](const httplib::Request&, httplib::Response& res) {
        std::lock_guard g(phone.lock);
        // A new page load uses the session here again.
        phone.conflict = false;
        Reply(res, {{"moduleDelayMs", phone.moduleDelayMs},
                    {"withheld", json(std::vector<std::string>(phone.withheld.begin(),
                                                               phone.withheld.end()))}});
    });
    // A file on its way to a chat: kept by id until the message that names it.
    srv.Post("/api/upload", [](const httplib::Request& req, httplib::Response& res) {
        bool ok;
        json j = ParseBody(req, res, ok);
        if (!ok) return;
        std::unique_lock g(phone.lock);
        if (!ValidToken(j.value("token", "")))
            return Reply(res, {{"error", "sessão encerrada"}}, 401);
        if (phone.holdUploads > 0) {
            --phone.holdUploads;
            const int ms = phone.holdUploadsMs;
            g.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            g.lock();
        }
        if (phone.failNextUpload) {
            const std::string reason = *phone.failNextUpload;
            phone.failNextUpload.reset();
            return Reply(res, {{"error", reason}}, 500);
        }
        auto bytes = DecodeBase64(j.value("data", ""));
        if (!bytes) return Reply(res, {{"error", "base64 inválido"}}, 400);
        json up = {{"size", bytes->size()}, {"sha256", Sha256Hex(*bytes)}};
        // Small files are kept whole for tests; big ones by size and digest.
        if (bytes->size() <= 4096) up["data"] = j.value("data", "");
        const std::string id = RandomToken(20);
        phone.uploads[id] = up;
        Reply(res, {{"uploadId", id}});
    });
    // Everything the page sends to a chat: recorded for tests to read back. A refused
    // message is not recorded.
}

// A chat the account has no conversation with: not among the phone's chats, and no message of
// this session went to it. Under phone.lock.
bool NewChat(const std::string& chat) {
    for (const json& c : phone.chats)
        if (c.value("id", "") == chat) return false;
    for (const json& r : phone.records)
        if (r.value("chat", "") == chat && r.value("kind", "") != "seen" &&
            r.value("kind", "") != "delete")
            return false;
    return true;
}

// The page's sends and its logout.
void PageMessageApi(httplib::Server& srv) {
    srv.Post("/api/send", [](const httplib::Request& req, httplib::Response& res) {
        const double received = SteadyMs();
        bool ok;
        json j = ParseBody(req, res, ok);
        if (!ok) return;
        std::unique_lock g(phone.lock);
        if (!ValidToken(j.value("token", "")))
            return Reply(res, {{"error", "sessão encerrada"}}, 401);
        j.erase("token");
        const std::string kind = j.value("kind", "");
        const bool message = kind != "seen" && kind != "delete";
        if (message && phone.failNextSend) {
            const std::string reason = *phone.failNextSend;
            phone.failNextSend.reset();
            return Reply(res, {{"error", reason}}, 500);
        }
        if (message && received < phone.failSendsUntilMs)
            return Reply(res, {{"error", phone.failSendsReason}}, 500);
        if (message && phone.restrictNew != 0 && NewChat(j.value("chat", ""))) {
            if (phone.restrictNew < 0) return Reply(res, {{"error", "mensagem não entregue"}}, 500);
            return Reply(res, {{"refused", phone.restrictNew}});
        }
        if (kind == "media") {
            auto up = phone.uploads.find(j.value("uploadId", ""));
            if (up == phone.uploads.end()) return Reply(res, {{"error", "mídia não enviada"}}, 400);
            j.update(up->second);
            phone.uploads.erase(up);
            j.erase("uploadId");
        }
        if (message) j["ack"] = 1;
        j["seq"] = phone.records.size() + 1;
        j["receivedMs"] = received;
        phone.records.push_back(j);
        const int hold = message ? std::exchange(phone.holdNextSendMs, 0) : 0;
        if (hold > 0) {
            // WhatsApp has it; the page hears so only later.
            g.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(hold));
            g.lock();
        }
        Reply(res, {{"id", j.value("id", "")}, {"t", received}});
    });
    srv.Post("/api/logout", [](const httplib::Request& req, httplib::Response& res) {
        bool ok;
        json j = ParseBody(req, res, ok);
        if (!ok) return;
        std::lock_guard g(phone.lock);
        phone.tokens.erase(j.value("token", ""));
        Reply(res, {{"ok", true}});
    });
}

void ControlApi(httplib::Server& srv) {
    // Chats the account never wrote to are refused messages (see Phone::restrictNew).
    srv.Post("/control/restrict-new", [](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard g(phone.lock);
        try {
            phone.restrictNew = std::stoi(Param(req, "code"));
        } catch (const std::exception&) {
            return Reply(res, {{"error", "code inválido"}}, 400);
        }
        Reply(res, {{"ok", true}});
    });
    // As if the phone scanned the code the page shows now.
    srv.Post("/control/pair", [](const httplib::Request&, httplib::Response& res) {
        std::lock_guard g(phone.lock);
        if (phone.ref.empty()) return Reply(res, {{"error", "nenhum código na tela"}}, 409);
        phone.pairedToken = RandomToken(32);
        phone.pairedRef = phone.ref;
        phone.tokens.insert(phone.pairedToken);
        phone.ref.clear();
        Reply(res, {{"paired", true}});
    });
    srv.Post("/control/logout", [](const httplib::Request&, httplib::Response& res) {
        std::lock_guard g(phone.lock);
        phone.tokens.clear();
        Reply(res, {{"ok", true}});
    });
    // The next message send (never the read mark) is refused with this reason.
    srv.Post("/control/fail-next-send", [](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard g(phone.lock);
        phone.failNextSend = req.has_param("reason") ? Param(req, "reason") : "recusada";
        Reply(res, {{"ok", true}});
    });
    // Every message send is refused with this reason for the next ms (WhatsApp refusing the
    // account, say).
    srv.Post("/control/fail-sends", [](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard g(phone.lock);
        try {
            phone.failSendsUntilMs = SteadyMs() + std::stoi(Param(req, "ms"));
        } catch (const std::exception&) {
            return Reply(res, {{"error", "ms inválido"}}, 400);
        }
        phone.failSendsReason = req.has_param("reason") ? Param(req, "reason") : "recusada";
        Reply(res, {{"ok", true}});
    });
    // The next media upload fails with this reason.
    srv.Post("/control/fail-next-upload", [](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard g(phone.lock);
        phone.failNextUpload = req.has_param("reason") ? Param(req, "reason") : "upload falhou";
        Reply(res, {{"ok", true}});
    });
    // The next count uploads (media) are answered only after ms each: the page makes the
    // message, and so knows its id, only then.
    srv.Post("/control/hold-uploads", [](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard g(phone.lock);
        try {
            phone.holdUploadsMs = std::stoi(Param(req, "ms"));
            phone.holdUploads = std::stoi(Param(req, "count"));
        } catch (const std::exception&) {
            return Reply(res, {{"error", "ms ou count inválido"}}, 400);
        }
        Reply(res, {{"ok", true}});
    });
    // The next message is recorded at once but answered to the page only after ms.
    srv.Post("/control/hold-next-send", [](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard g(phone.lock);
        try {
            phone.holdNextSendMs = std::stoi(Param(req, "ms"));
        } catch (const std::exception&) {
            return Reply(res, {{"error", "ms inválido"}}, 400);
        }
        Reply(res, {{"ok", true}});
    });
}

// What the tests set on the phone: acks, conflicts, withheld or late modules.
void ControlPhoneApi(httplib::Server& srv) {
    // Moves acknowledgements up: every message sent, or the one with id=.
    srv.Post("/control/ack", [](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard g(phone.lock);
        int level = 0;
        try {
            level = std::stoi(Param(req, "level"));
        } catch (const std::exception&) {
        }
        if (level < 1 || level > 3) return Reply(res, {{"error", "level deve ser 1, 2 ou 3"}}, 400);
        const std::string only = Param(req, "id");
        int moved = 0;
        for (json& r : phone.records) {
            const std::string id = r.value("id", "");
            if (id.empty() || (!only.empty() && id != only)) continue;
            if (r.value("ack", 0) < level) r["ack"] = level;
            int& a = phone.acks[id];
            a = std::max(a, level);
            ++moved;
        }
        if (!only.empty() && moved == 0) return Reply(res, {{"error", "id desconhecido"}}, 404);
        ++phone.ackRevision;
        Reply(res, {{"moved", moved}});
    });
    // Another window takes the session (CONFLICT) until the page loads again.
    srv.Post("/control/conflict", [](const httplib::Request&, httplib::Response& res) {
        std::lock_guard g(phone.lock);
        phone.conflict = true;
        Reply(res, {{"ok", true}});
    });
    // Page set-up for the next page load: a module withheld (module= empty clears the list)
    // and how late the modules arrive.
    srv.Post("/control/withhold", [](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard g(phone.lock);
        const std::string name = Param(req, "module");
        if (name.empty())
            phone.withheld.clear();
        else
            phone.withheld.insert(name);
        Reply(res, {{"ok", true}});
    });
    srv.Post("/control/module-delay", [](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard g(phone.lock);
        try {
            phone.moduleDelayMs = std::stoi(Param(req, "ms"));
        } catch (const std::exception&) {
            return Reply(res, {{"error", "ms inválido"}}, 400);
        }
        Reply(res, {{"ok", true}});
    });
}

// The phone's own number and lists, and what the tests read back: the state, the records.
void ControlDataApi(httplib::Server& srv) {
    srv.Post("/control/me", [](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard g(phone.lock);
        phone.me = Param(req, "wid");
        Reply(res, {{"ok", true}});
    });
    srv.Post("/control/not-on-whatsapp", [](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard g(phone.lock);
        phone.notOnWhatsApp.insert(Param(req, "wid"));
        Reply(res, {{"ok", true}});
    });
    auto listSetter = [](json Phone::*member) {
        return [member](const httplib::Request& req, httplib::Response& res) {
            bool ok;
            json j = ParseBody(req, res, ok);
            if (!ok) return;
            if (!j.is_array()) return Reply(res, {{"error", "esperava uma lista"}}, 400);
            std::lock_guard g(phone.lock);
            phone.*member = j;
            ++phone.revision;
            Reply(res, {{"ok", true}});
        };
    };
    srv.Post("/control/contacts", listSetter(&Phone::contacts));
    srv.Post("/control/chats", listSetter(&Phone::chats));
    srv.Post("/control/unread", listSetter(&Phone::unread));
    srv.Get("/control/state", [](const httplib::Request&, httplib::Response& res) {
        std::lock_guard g(phone.lock);
        Reply(res, {{"loggedIn", !phone.tokens.empty()},
                    // A page is showing the code now (not one that has gone since).
                    {"showingCode", !phone.ref.empty() && SteadyMs() - phone.refPolledMs < 1000},
                    {"ref", phone.ref},
                    {"qrPng", phone.qrPng},
                    {"records", phone.records.size()},
                    // The page holds the phone's latest contacts, chats and unread messages.
                    {"pageSynced", phone.pageRevision == std::to_string(phone.revision)}});
    });
    srv.Get("/control/records", [](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard g(phone.lock);
        size_t since = 0;
        try {
            if (req.has_param("since")) since = std::stoul(Param(req, "since"));
        } catch (const std::exception&) {
            return Reply(res, {{"error", "since inválido"}}, 400);
        }
        json out = json::array();
        for (size_t i = since; i < phone.records.size(); ++i) {
            json r = phone.records[i];
            if (r.contains("ack")) r["ack"] = EffectiveAck(r);
            out.push_back(r);
        }
        Reply(res, out);
    });
    srv.Post("/control/clear-records", [](const httplib::Request&, httplib::Response& res) {
        std::lock_guard g(phone.lock);
        phone.records = json::array();
        Reply(res, {{"ok", true}});
    });
}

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
    srv.new_task_queue = [] { return new httplib::ThreadPool(16); };
    srv.set_payload_max_length(64u << 20);
    srv.set_tcp_nodelay(true);
    PageApi(srv);
    PageSendApi(srv);
    PageMessageApi(srv);
    ControlApi(srv);
    ControlPhoneApi(srv);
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
