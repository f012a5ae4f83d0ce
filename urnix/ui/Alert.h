#pragma once
#include <string>
#include <vector>

namespace ui {

// One SweetAlert2 request as the page shows it.
struct Alert {
    std::string icon; // success, error, warning, info, question
    std::string title;
    std::string text;
    int timer = 0;
    bool showCancelButton = false;
    std::string confirmButtonText = "OK";
    std::string cancelButtonText;
};

// Where a session's alerts wait until its page collects them.
class AlertSink {
  public:
    virtual ~AlertSink() = default;
    virtual void QueueAlert(Alert alert) = 0;
};

} // namespace ui
