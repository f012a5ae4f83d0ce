#pragma once
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <functional>

// The pauses that pace the account (the spacing between sends, the pause after a row, the
// rounds of a number check). A pause is a timer: the window, the tray icon, the database event
// and the engine go on while it lasts, and whoever waits goes on in then.
class IPause {
  public:
    virtual ~IPause() = default;
    // Calls then on context's thread once ms have passed; never when context is gone first,
    // never before this call has returned.
    virtual void After(int ms, QObject* context, std::function<void()> then) = 0;
};

class TimerPause final : public IPause {
  public:
    void After(int ms, QObject* context, std::function<void()> then) override {
        QTimer::singleShot(std::max(0, ms), context, std::move(then));
    }
};
