// What the stand-in page sends to "WhatsApp's servers": stored messages, messages, files, read
// receipts, typing, link previews, deletions, logouts. Each is recorded for tests to read back.
#include "standin_state.h"

#include <openssl/evp.h>

#include <thread>

namespace standin {
namespace {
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

// The body of a logged-in page's request, or an answer already given (false).
bool Account(const httplib::Request& req, httplib::Response& res, json& j) {
    bool ok;
    j = ParseBody(req, res, ok);
    if (!ok) return false;
    if (!ValidToken(j.value("token", ""))) {
        Reply(res, {{"error", "sessão encerrada"}}, 401);
        return false;
    }
    j.erase("token");
    return true;
}

// A message the server took, refused or failed; under the lock.
void Message(std::unique_lock<std::mutex>& g, json& j, double received, httplib::Response& res) {
    Phone& phone = ThePhone();
    MaybeHang(g, "send");
    if (received < phone.failSendsUntilMs && phone.failSendsCode != 0)
        return Reply(res, {{"nack", phone.failSendsCode}});
    if (std::exchange(phone.failNextSend, false) || received < phone.failSendsUntilMs)
        return Reply(res, {{"error", "falha no servidor"}}, 500);
    if (const auto code = std::exchange(phone.nackNext, std::nullopt))
        return Reply(res, {{"nack", *code}});
    if (phone.restrictNew != 0 && NewChat(j.value("chat", ""))) {
        if (phone.restrictNew < 0) return Reply(res, {{"error", "falha no servidor"}}, 500);
        return Reply(res, {{"nack", phone.restrictNew}});
    }
    if (j.value("kind", "") == "media") {
        auto up = phone.uploads.find(j.value("uploadId", ""));
        if (up == phone.uploads.end()) return Reply(res, {{"error", "mídia não enviada"}}, 400);
        j.update(up->second);
        phone.uploads.erase(up);
        j.erase("uploadId");
    }
    // The number a lid chat stands for, as the tests name their recipients.
    const std::string chat = j.value("chat", "");
    j["phone"] = chat.size() > 4 && chat.substr(chat.size() - 4) == "@lid" ? PnOfLid(chat) : chat;
    j["ack"] = 1;
    j["seq"] = phone.records.size() + 1;
    j["receivedMs"] = received;
    phone.records.push_back(j);
    // The client's store has the message sent (a row its write did not bring yet is made).
    if (phone.store.size() < 200000) {
        json& stored = phone.store[j.value("id", "")];
        if (stored.is_null()) stored = j;
        stored["ack"] = std::max(1, stored.value("ack", 0));
    }
    phone.changed.notify_all();
    if (const int hold = std::exchange(phone.holdNextSendMs, 0) + phone.sendDelayMs; hold > 0) {
        // WhatsApp has it; the page hears so only later.
        g.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(hold));
        g.lock();
    }
    Reply(res, {{"id", j.value("id", "")}, {"t", UnixNow() * 1000}});
}

void StoreApi(httplib::Server& srv) {
    // The client stores a message before it sends it.
    srv.Post("/api/store", [](const httplib::Request& req, httplib::Response& res) {
        json j;
        if (!Account(req, res, j)) return;
        Phone& phone = ThePhone();
        std::unique_lock g(phone.lock);
        MaybeHang(g, "store");
        for (const json& item : j.value("items", json::array())) {
            json row = item.value("msg", json::object());
            row["ack"] = item.value("ack", 0);
            // The send may have reached the server first: its ack stays.
            const std::string id = row.value("id", "");
            if (auto had = phone.store.find(id); had != phone.store.end())
                row["ack"] = std::max(row.value("ack", 0), had->second.value("ack", 0));
            if (phone.store.size() < 200000) phone.store[id] = row;
        }
        Reply(res, {{"ok", true}});
    });
    // The message store's rows: by id, or a chat's.
    const auto rows = [](auto select) {
        return [select](const httplib::Request& req, httplib::Response& res) {
            json j;
            if (!Account(req, res, j)) return;
            Phone& phone = ThePhone();
            std::lock_guard g(phone.lock);
            if (phone.storeFails) return Reply(res, {{"error", "IndexedDB indisponível"}}, 500);
            Reply(res, {{"rows", select(phone, j)}});
        };
    };
    srv.Post("/api/store/get", rows([](Phone& phone, const json& j) {
                 json out = json::array();
                 for (const json& id : j.value("ids", json::array()))
                     if (auto it = phone.store.find(id.get<std::string>()); it != phone.store.end())
                         out.push_back(it->second);
                 return out;
             }));
    srv.Post("/api/store/chat", rows([](Phone& phone, const json& j) {
                 json out = json::array();
                 for (const auto& [id, row] : phone.store)
                     if (row.value("chat", "") == j.value("chat", "")) out.push_back(row);
                 return out;
             }));
}
} // namespace

void PageSendApi(httplib::Server& srv) {
    StoreApi(srv);
    srv.Post("/api/send", [](const httplib::Request& req, httplib::Response& res) {
        const double received = SteadyMs();
        json j;
        if (!Account(req, res, j)) return;
        std::unique_lock g(ThePhone().lock);
        Message(g, j, received, res);
    });
    // A file on its way to a chat: kept by id until the message that names it.
    srv.Post("/api/upload", [](const httplib::Request& req, httplib::Response& res) {
        json j;
        if (!Account(req, res, j)) return;
        Phone& phone = ThePhone();
        std::unique_lock g(phone.lock);
        MaybeHang(g, "upload");
        if (phone.holdUploads > 0) {
            --phone.holdUploads;
            const int ms = phone.holdUploadsMs;
            g.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            g.lock();
        }
        if (std::exchange(phone.failNextUpload, false))
            return Reply(res, {{"error", "upload interrompido"}}, 500);
        auto bytes = DecodeBase64(j.value("data", ""));
        if (!bytes) return Reply(res, {{"error", "base64 inválido"}}, 400);
        json up = {{"size", bytes->size()}, {"sha256", Sha256Hex(*bytes)}};
        // Small files are kept whole for tests; big ones by size and digest.
        if (bytes->size() <= 4096) up["data"] = j.value("data", "");
        const std::string id = RandomToken(20);
        phone.uploads[id] = up;
        Reply(res, {{"uploadId", id}});
    });
    // A read receipt: recorded, then acknowledged (unless held).
    srv.Post("/api/seen", [](const httplib::Request& req, httplib::Response& res) {
        json j;
        if (!Account(req, res, j)) return;
        Phone& phone = ThePhone();
        std::unique_lock g(phone.lock);
        const std::string chat = j.value("chat", "");
        const bool lid = chat.size() > 4 && chat.substr(chat.size() - 4) == "@lid";
        phone.records.push_back({{"kind", "seen"},
                                 {"chat", chat},
                                 {"phone", lid ? PnOfLid(chat) : chat},
                                 {"count", j.value("count", 0)},
                                 {"seq", phone.records.size() + 1}});
        MaybeHang(g, "seen");
        Reply(res, {{"ok", true}});
    });
    srv.Post("/api/chatstate", [](const httplib::Request& req, httplib::Response& res) {
        json j;
        if (!Account(req, res, j)) return;
        Phone& phone = ThePhone();
        std::lock_guard g(phone.lock);
        for (const json& item : j.value("items", json::array()))
            if (phone.chatstates.size() < 10000) phone.chatstates.push_back(item);
        Reply(res, {{"ok", true}});
    });
    // A page's preview as WhatsApp's servers make it; some domains have none.
    srv.Post("/api/preview", [](const httplib::Request& req, httplib::Response& res) {
        json j;
        if (!Account(req, res, j)) return;
        const std::string url = j.value("url", "");
        if (url.find("sem-previa") != std::string::npos) return Reply(res, json::object());
        std::string host = url.substr(url.find("//") == std::string::npos ? 0 : url.find("//") + 2);
        host = host.substr(0, host.find_first_of("/?#"));
        Reply(res, {{"title", "Prévia de " + host}, {"description", "Página de " + host}});
    });
    srv.Post("/api/delete", [](const httplib::Request& req, httplib::Response& res) {
        json j;
        if (!Account(req, res, j)) return;
        Phone& phone = ThePhone();
        std::lock_guard g(phone.lock);
        phone.records.push_back(
            {{"kind", "delete"}, {"chat", j.value("chat", "")}, {"seq", phone.records.size() + 1}});
        Reply(res, {{"ok", true}});
    });
    srv.Post("/api/logout", [](const httplib::Request& req, httplib::Response& res) {
        bool ok;
        json j = ParseBody(req, res, ok);
        if (!ok) return;
        Phone& phone = ThePhone();
        std::lock_guard g(phone.lock);
        phone.tokens.erase(j.value("token", ""));
        phone.changed.notify_all();
        Reply(res, {{"ok", true}});
    });
}
} // namespace standin
