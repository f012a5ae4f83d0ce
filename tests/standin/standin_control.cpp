// What tests and the demo do to the stand-in's phone and servers: pair, log out, faults, the
// account's standing, lists, and what they read back.
#include <algorithm>
#include "standin_state.h"

namespace standin {
namespace {
// A whole number from a parameter; false (an answer given) when it is not one.
bool Number(const httplib::Request& req, httplib::Response& res, const char* name, int& out) {
    try {
        out = std::stoi(Param(req, name));
        return true;
    } catch (const std::exception&) {
        Reply(res, {{"error", std::string(name) + " inválido"}}, 400);
        return false;
    }
}

// A change the page sees at its next sync.
void Changed(Phone& phone) {
    ++phone.revision;
    phone.changed.notify_all();
}
} // namespace

void ControlApi(httplib::Server& srv) {
    // As if the phone scanned the code the page shows now.
    srv.Post("/control/pair", [](const httplib::Request&, httplib::Response& res) {
        Phone& phone = ThePhone();
        std::lock_guard g(phone.lock);
        if (phone.ref.empty()) return Reply(res, {{"error", "nenhum código na tela"}}, 409);
        phone.pairedToken = RandomToken(32);
        phone.pairedRef = phone.ref;
        phone.tokens.insert(phone.pairedToken);
        phone.failure = nullptr;
        phone.ref.clear();
        Reply(res, {{"paired", true}});
    });
    srv.Post("/control/logout", [](const httplib::Request&, httplib::Response& res) {
        Phone& phone = ThePhone();
        std::lock_guard g(phone.lock);
        phone.tokens.clear();
        phone.changed.notify_all();
        Reply(res, {{"ok", true}});
    });
    // Chats the account never wrote to are refused messages (see Phone::restrictNew).
    srv.Post("/control/restrict-new", [](const httplib::Request& req, httplib::Response& res) {
        int code;
        if (!Number(req, res, "code", code)) return;
        Phone& phone = ThePhone();
        std::lock_guard g(phone.lock);
        phone.restrictNew = code;
        Reply(res, {{"ok", true}});
    });
    // The next message send meets a server error (the client answers ERROR_NETWORK), or with
    // code= is refused with that code (a nack: ERROR_UNKNOWN and the code).
    srv.Post("/control/fail-next-send", [](const httplib::Request& req, httplib::Response& res) {
        Phone& phone = ThePhone();
        std::lock_guard g(phone.lock);
        if (req.has_param("code")) {
            int code;
            if (!Number(req, res, "code", code)) return;
            phone.nackNext = code;
        } else {
            phone.failNextSend = true;
        }
        Reply(res, {{"ok", true}});
    });
    // Every message send meets a server error for the next ms, or with code= is refused with
    // that code.
    srv.Post("/control/fail-sends", [](const httplib::Request& req, httplib::Response& res) {
        int ms, code = 0;
        if (!Number(req, res, "ms", ms)) return;
        if (req.has_param("code") && !Number(req, res, "code", code)) return;
        Phone& phone = ThePhone();
        std::lock_guard g(phone.lock);
        phone.failSendsUntilMs = SteadyMs() + ms;
        phone.failSendsCode = code;
        Reply(res, {{"ok", true}});
    });
    srv.Post("/control/fail-next-upload", [](const httplib::Request&, httplib::Response& res) {
        Phone& phone = ThePhone();
        std::lock_guard g(phone.lock);
        phone.failNextUpload = true;
        Reply(res, {{"ok", true}});
    });
    // The next count uploads (media) are answered only after ms each.
    srv.Post("/control/hold-uploads", [](const httplib::Request& req, httplib::Response& res) {
        int ms, count;
        if (!Number(req, res, "ms", ms) || !Number(req, res, "count", count)) return;
        Phone& phone = ThePhone();
        std::lock_guard g(phone.lock);
        phone.holdUploadsMs = ms;
        phone.holdUploads = count;
        Reply(res, {{"ok", true}});
    });
    // The next message is recorded at once but answered to the page only after ms.
    srv.Post("/control/hold-next-send", [](const httplib::Request& req, httplib::Response& res) {
        int ms;
        if (!Number(req, res, "ms", ms)) return;
        Phone& phone = ThePhone();
        std::lock_guard g(phone.lock);
        phone.holdNextSendMs = ms;
        Reply(res, {{"ok", true}});
    });
    // Every message is answered to the page only after ms (0: at once again).
    srv.Post("/control/send-delay", [](const httplib::Request& req, httplib::Response& res) {
        int ms;
        if (!Number(req, res, "ms", ms)) return;
        Phone& phone = ThePhone();
        std::lock_guard g(phone.lock);
        phone.sendDelayMs = std::clamp(ms, 0, 60000);
        Reply(res, {{"ok", true}});
    });
    // The next count requests of a kind (usync, upload, send, seen, store) are never answered,
    // until release=1 for that kind.
    srv.Post("/control/hang", [](const httplib::Request& req, httplib::Response& res) {
        const std::string what = Param(req, "what");
        Phone& phone = ThePhone();
        std::lock_guard g(phone.lock);
        Hang& h = phone.hangs[what];
        if (Param(req, "release") == "1") {
            h.count = 0;
            h.releasing = true;
            phone.changed.notify_all();
            return Reply(res, {{"ok", true}});
        }
        int count;
        if (!Number(req, res, "count", count)) return;
        h = {count, false};
        Reply(res, {{"ok", true}});
    });
    // The message store cannot be read (on=1) or can again (on=0).
    srv.Post("/control/store-fails", [](const httplib::Request& req, httplib::Response& res) {
        Phone& phone = ThePhone();
        std::lock_guard g(phone.lock);
        phone.storeFails = Param(req, "on") == "1";
        Reply(res, {{"ok", true}});
    });
}

void ControlStandingApi(httplib::Server& srv) {
    // The monthly cap of messages to new contacts as the server tells the client: status= NONE,
    // FIRST_WARNING, SECOND_WARNING or CAPPED, used=, total=, days= to the cycle's end
    // (seconds= instead); none= clears it; enabled=0 turns the client's capping off.
    srv.Post("/control/capping", [](const httplib::Request& req, httplib::Response& res) {
        Phone& phone = ThePhone();
        std::lock_guard g(phone.lock);
        if (req.has_param("enabled")) phone.cappingEnabled = Param(req, "enabled") != "0";
        if (Param(req, "none") == "1") {
            phone.capping = nullptr;
        } else if (req.has_param("status")) {
            const long long now = UnixNow();
            long long end = now + 30 * 86400;
            try {
                if (req.has_param("days")) end = now + std::stoll(Param(req, "days")) * 86400;
                if (req.has_param("seconds")) end = now + std::stoll(Param(req, "seconds"));
                phone.capping = {{"capping_status", Param(req, "status")},
                                 {"used_quota", std::stoi(Param(req, "used"))},
                                 {"total_quota", std::stoi(Param(req, "total"))},
                                 {"cycle_start_timestamp", now - 86400},
                                 {"cycle_end_timestamp", end},
                                 {"server_sent_timestamp", now}};
            } catch (const std::exception&) {
                return Reply(res, {{"error", "used, total, days ou seconds inválido"}}, 400);
            }
        }
        Changed(phone);
        Reply(res, {{"ok", true}});
    });
    // The reach-out time-lock: on=1 with enforcement= and seconds= to its end; on=0 lifts it.
    srv.Post("/control/timelock", [](const httplib::Request& req, httplib::Response& res) {
        Phone& phone = ThePhone();
        std::lock_guard g(phone.lock);
        if (Param(req, "on") == "1") {
            long long seconds = 3600;
            try {
                if (req.has_param("seconds")) seconds = std::stoll(Param(req, "seconds"));
            } catch (const std::exception&) {
                return Reply(res, {{"error", "seconds inválido"}}, 400);
            }
            const std::string type =
                req.has_param("enforcement") ? Param(req, "enforcement") : "DEFAULT";
            phone.timelock = {{"state", "VISIBLE"},
                              {"time_enforcement_ends", (UnixNow() + seconds) * 1000},
                              {"enforcement_type", type}};
        } else {
            phone.timelock = nullptr;
        }
        Changed(phone);
        Reply(res, {{"ok", true}});
    });
    // The server refuses this session with a failure reason (WAWebFailureErrorCodes: 401,
    // 402 with expire= seconds, 403, 405, 406, 409); it ends as the client ends it. 0: no
    // more refusals.
    srv.Post("/control/fail-login", [](const httplib::Request& req, httplib::Response& res) {
        int reason;
        if (!Number(req, res, "reason", reason)) return;
        Phone& phone = ThePhone();
        std::lock_guard g(phone.lock);
        if (reason == 0) { // the login is accepted again
            phone.failure = nullptr;
            return Reply(res, {{"ok", true}});
        }
        json f = {{"reason", reason}};
        if (reason == 402)
            f.update(
                {{"code", 101},
                 {"expire", std::stoi(req.has_param("expire") ? Param(req, "expire") : "3600")}});
        phone.failure = f;
        // A refused login ends every session of the account: the page is logged out after it.
        if (reason == 401 || reason == 403 || reason == 406) phone.tokens.clear();
        phone.changed.notify_all();
        Reply(res, {{"ok", true}});
    });
    // Whether the account's 1:1 chats are keyed by lid (on=1, the default) or by number.
    srv.Post("/control/migrated", [](const httplib::Request& req, httplib::Response& res) {
        Phone& phone = ThePhone();
        std::lock_guard g(phone.lock);
        phone.lidMigrated = Param(req, "on") != "0";
        Reply(res, {{"ok", true}});
    });
}

void ControlDataApi(httplib::Server& srv) {
    srv.Post("/control/me", [](const httplib::Request& req, httplib::Response& res) {
        Phone& phone = ThePhone();
        std::lock_guard g(phone.lock);
        phone.me = Param(req, "wid");
        Reply(res, {{"ok", true}});
    });
    srv.Post("/control/not-on-whatsapp", [](const httplib::Request& req, httplib::Response& res) {
        Phone& phone = ThePhone();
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
            Phone& phone = ThePhone();
            std::lock_guard g(phone.lock);
            phone.*member = j;
            Changed(phone);
            Reply(res, {{"ok", true}});
        };
    };
    srv.Post("/control/contacts", listSetter(&Phone::contacts));
    srv.Post("/control/chats", listSetter(&Phone::chats));
    srv.Post("/control/unread", listSetter(&Phone::unread));
    // Moves acknowledgements up: every message sent, or the one with id=.
    srv.Post("/control/ack", [](const httplib::Request& req, httplib::Response& res) {
        int level = 0;
        if (!Number(req, res, "level", level)) return;
        if (level < 1 || level > 3) return Reply(res, {{"error", "level deve ser 1, 2 ou 3"}}, 400);
        Phone& phone = ThePhone();
        std::lock_guard g(phone.lock);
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
        phone.changed.notify_all();
        Reply(res, {{"moved", moved}});
    });
    // Another window takes the session (CONFLICT) until the page loads again.
    srv.Post("/control/conflict", [](const httplib::Request&, httplib::Response& res) {
        Phone& phone = ThePhone();
        std::lock_guard g(phone.lock);
        phone.conflict = true;
        phone.changed.notify_all();
        Reply(res, {{"ok", true}});
    });
    // Page set-up for the next page load: a module withheld (module= empty clears the list)
    // and how late the modules arrive.
    srv.Post("/control/withhold", [](const httplib::Request& req, httplib::Response& res) {
        Phone& phone = ThePhone();
        std::lock_guard g(phone.lock);
        const std::string name = Param(req, "module");
        if (name.empty())
            phone.withheld.clear();
        else
            phone.withheld.insert(name);
        Reply(res, {{"ok", true}});
    });
    srv.Post("/control/module-delay", [](const httplib::Request& req, httplib::Response& res) {
        int ms;
        if (!Number(req, res, "ms", ms)) return;
        Phone& phone = ThePhone();
        std::lock_guard g(phone.lock);
        phone.moduleDelayMs = ms;
        Reply(res, {{"ok", true}});
    });
    srv.Get("/control/state", [](const httplib::Request&, httplib::Response& res) {
        Phone& phone = ThePhone();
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
        Phone& phone = ThePhone();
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
        Phone& phone = ThePhone();
        std::lock_guard g(phone.lock);
        phone.records = json::array();
        Reply(res, {{"ok", true}});
    });
    // What the client reported about itself, and its typing indicators.
    srv.Get("/control/anomalies", [](const httplib::Request&, httplib::Response& res) {
        Phone& phone = ThePhone();
        std::lock_guard g(phone.lock);
        Reply(res, phone.anomalies);
    });
    srv.Get("/control/official", [](const httplib::Request&, httplib::Response& res) {
        Phone& phone = ThePhone();
        std::lock_guard g(phone.lock);
        Reply(res, phone.official.is_null() ? json::object() : phone.official);
    });
    srv.Get("/control/chatstates", [](const httplib::Request&, httplib::Response& res) {
        Phone& phone = ThePhone();
        std::lock_guard g(phone.lock);
        Reply(res, phone.chatstates);
    });
}
} // namespace standin
