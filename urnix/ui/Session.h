#pragma once
// One browser session: the application's content for it, its page, the alerts waiting for the
// page. The application decides what a session holds; this layer knows nothing above it.
#include "Alert.h"
#include "Form.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

namespace ui {

// What the application puts into a session: its page, and how secrets are hidden in messages.
class SessionContent {
  public:
    virtual ~SessionContent() = default;
    virtual Form& Page() = 0;
    // What the browser is told of an error; the application logs the detail.
    virtual std::string ErrorText(const std::string& detail) { return detail; }
    // Runs after each event's handler, when the page may be replaced.
    virtual void AfterEvent() {}
    // The client of the request being handled (its address).
    virtual void Client(const std::string&) {}
    // Asked before each request: false when the session must end (its sign-in no longer holds).
    virtual bool StillValid() { return true; }
};

// Makes a session's content; alerts go to the session being made.
using ContentFactory =
    std::function<std::unique_ptr<SessionContent>(AlertSink& alerts, bool mobile)>;

class Session : public AlertSink {
  public:
    // number: the session's public name in logs, never its id (the cookie).
    Session(std::string id, std::string number, std::string address, bool mobile,
            const ContentFactory& factory);
    ~Session() override;

    const std::string& Id() const { return FId; }
    const std::string& Number() const { return FNumber; }
    // The address that loaded the page.
    const std::string& Address() const { return FAddress; }
    bool Mobile() const { return FMobile; }
    Form& Page() { return FContent->Page(); }
    SessionContent& Content() { return *FContent; }
    std::chrono::steady_clock::time_point Created() const { return FCreated; }

    void QueueAlert(Alert alert) override;
    // The client of the request being handled.
    void Client(const std::string& address) { FContent->Client(address); }

    // Events of one session run one after another.
    std::mutex& Lock() { return FLock; }
    // Read by the reaper without the session's lock.
    void Touch() { FLastActivity = std::chrono::steady_clock::now(); }
    std::chrono::steady_clock::time_point LastActivity() const { return FLastActivity; }

    // The page's definition: every control with its layout, kind and client events.
    nlohmann::json Definition();
    // Captions, texts and data values now, and the alerts queued since the last call.
    nlohmann::json TakeState();
    // Applies the page's field values and runs the control's handler; errors become an error
    // alert with the message.
    void HandleEvent(const std::string& control, const std::string& event,
                     const std::map<std::string, std::string>& values);
    // The same, once per sequence number: a number already handled answers what it answered
    // then (a request sent again after a lost answer), an older one changes nothing. Null for
    // a control the page now shown does not have. An answer carries "reload" when the page
    // was replaced, so the browser builds the new one.
    nlohmann::json HandleEventOnce(long long seq, const std::string& control,
                                   const std::string& event,
                                   const std::map<std::string, std::string>& values);

  private:
    void ReportError(const std::string& message);
    std::string FId, FNumber, FAddress;
    bool FMobile;
    const Form* FShown = nullptr; // the page whose definition the browser has
    std::vector<Alert> FAlerts;
    std::unique_ptr<SessionContent> FContent;
    std::mutex FLock;
    std::atomic<std::chrono::steady_clock::time_point> FLastActivity;
    std::chrono::steady_clock::time_point FCreated = std::chrono::steady_clock::now();
    long long FLastSeq = 0;
    nlohmann::json FLastAnswer;
};

} // namespace ui
