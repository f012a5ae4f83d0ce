#pragma once
// What the stand-in's phone and WhatsApp's servers know, shared by the page's API and the
// control endpoints. One lock: requests are short.
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace standin {
using json = nlohmann::json;

double SteadyMs();
// Wall-clock seconds since 1970.
long long UnixNow();
std::string RandomToken(size_t n);

// Requests of one kind held unanswered (a network that never answers), until released, the
// server ends or ten minutes pass.
struct Hang {
    int count = 0; // the next count requests of the kind are held
    bool releasing = false;
};

struct Phone {
    std::mutex lock;
    std::condition_variable changed; // any change a held request or a waiting sync wakes for
    std::string ref;                 // the code the page shows now
    double refPolledMs = 0;          // when a page last asked whether that code was scanned
    std::string qrPng;               // the page's canvas as it drew that code (data address)
    std::set<std::string> tokens;    // logged-in browsers
    std::string pairedToken;         // handed to the page that showed the paired code
    std::string pairedRef;
    std::string me = "5511999990000@c.us";
    std::string meLid = "208711122233344@lid";
    bool lidMigrated = true;
    std::set<std::string> notOnWhatsApp;
    json contacts = json::array();
    json chats = json::array();
    json unread = json::array();
    json records = json::array();
    // The message store: every message the account stored, by id.
    std::map<std::string, json> store;
    bool storeFails = false;
    int revision = 1;         // bumped on every phone-side change the page syncs
    std::string pageRevision; // the revision the page last said it holds
    // Faults and page set-up armed through /control.
    std::optional<int> nackNext; // the next message is refused with this code
    bool failNextSend = false;   // the next message meets a server error
    double failSendsUntilMs = 0; // every message meets a server error until then,
    int failSendsCode = 0;       // or is refused with this code
    // Messages to chats the account never wrote to are refused with this code (463: WhatsApp
    // restricts new contacts, 475: the monthly cap); -1: a server error; 0: not restricted.
    int restrictNew = 0;
    int holdNextSendMs = 0; // the next message's answer waits this long
    int sendDelayMs = 0;    // every message's answer waits this long (a slow server)
    int holdUploadsMs = 0;  // the next holdUploads uploads take this long (a slow network)
    int holdUploads = 0;
    bool failNextUpload = false;
    std::map<std::string, Hang> hangs; // "usync", "upload", "send", "seen", "store"
    bool conflict = false;
    std::set<std::string> withheld; // modules the next page load never gets
    int moduleDelayMs = 0;
    // Acknowledgements moved by the control, by message id; the page picks them up on sync.
    std::map<std::string, int> acks;
    int ackRevision = 0;
    // Uploaded media by id: size, digest and (small files) the bytes.
    std::map<std::string, json> uploads;
    // The account's standing: the monthly cap and the time-lock as the server tells the client,
    // and a login it refuses.
    json capping;  // null: none
    json timelock; // null: none
    bool cappingEnabled = true;
    json failure; // null: none
    // What the page reported: its anomaly logs, its typing indicators, its last view of itself.
    json anomalies = json::array();
    json chatstates = json::array();
    json official;
};

Phone& ThePhone();

void Reply(httplib::Response& res, const json& body, int status = 200);
json ParseBody(const httplib::Request& req, httplib::Response& res, bool& ok);
std::string Param(const httplib::Request& req, const char* name);
// Under phone.lock: whether the token is a logged-in browser's.
bool ValidToken(const std::string& t);
// Under the lock g: holds a request of the kind while its hang is armed.
void MaybeHang(std::unique_lock<std::mutex>& g, const std::string& kind);
// The lid the server gives a number (a contact's, or one made from the number).
std::string LidOf(const std::string& pn);
std::string PnOfLid(const std::string& lid);
// A chat the account has no conversation with. Under phone.lock.
bool NewChat(const std::string& chat);
// The phone gets a message a moment after the server took it: ack 2 from then on, unless the
// control moved it further.
int EffectiveAck(const json& r);

void PageApi(httplib::Server& srv);
void PageSendApi(httplib::Server& srv);
void ControlApi(httplib::Server& srv);
void ControlStandingApi(httplib::Server& srv);
void ControlDataApi(httplib::Server& srv);
} // namespace standin
