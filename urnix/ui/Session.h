#pragma once
// One browser session: its session module, its page, the alerts waiting for the page.
#include "../MainModule.h"
#include "Alert.h"
#include "Form.h"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

namespace ui {

class Session : public AlertSink {
  public:
    Session(std::string id, const std::string& programFolder, bool mobile);
    ~Session() override;

    const std::string& Id() const { return FId; }
    bool Mobile() const { return FMobile; }
    TUniMainModule& Module() { return *FModule; }
    Form& Page() { return *FForm; }

    void QueueAlert(Alert alert) override;

    // Events of one session run one after another.
    std::mutex& Lock() { return FLock; }
    void Touch() { FLastActivity = std::chrono::steady_clock::now(); }
    std::chrono::steady_clock::time_point LastActivity() const { return FLastActivity; }

    // The page's definition: every control with its layout and client events.
    nlohmann::json Definition() const;
    // Captions, texts and data values now, and the alerts queued since the last call.
    nlohmann::json TakeState();
    // Applies the page's field values and runs the control's handler. Database errors
    // become an error alert with the database's message.
    void HandleEvent(const std::string& control, const std::string& event,
                     const std::map<std::string, std::string>& values);

  private:
    void ReportError(const std::string& message);
    std::string FId;
    bool FMobile;
    std::unique_ptr<TUniMainModule> FModule;
    std::unique_ptr<Form> FForm;
    std::vector<Alert> FAlerts;
    std::mutex FLock;
    std::chrono::steady_clock::time_point FLastActivity;
};

} // namespace ui
