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

// The framework's error report: an error alert titled "Erro" with the message.
inline Alert ErrorAlert(std::string text) {
    Alert a;
    a.icon = "error";
    a.title = "Erro";
    a.text = std::move(text);
    return a;
}

// Where a session's alerts wait until its page collects them.
class AlertSink {
  public:
    virtual ~AlertSink() = default;
    virtual void QueueAlert(Alert alert) = 0;
};

} // namespace ui
