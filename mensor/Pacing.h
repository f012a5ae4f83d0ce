#pragma once
#include <QEventLoop>
#include <QTimer>

// The pauses that pace the account (the spacing between sends, the pause after a row). They
// run the event loop, so the window, the tray icon, the database event and the engine keep
// working while they last.
class IPause {
  public:
    virtual ~IPause() = default;
    virtual void Wait(int ms) = 0;
};

class EventLoopPause final : public IPause {
  public:
    void Wait(int ms) override {
        if (ms <= 0) return;
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }
};
