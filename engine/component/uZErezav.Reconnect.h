#pragma once
// Picking the connection up again after the engine had to end it itself (the page reloaded
// under the page script, another window took the session, a recycled page that never came
// back): once that end is over, a new browser after a pause that doubles while it keeps
// failing. Not after the operator's own Disconnect, nor while WhatsApp refuses the login for
// good (locked, this browser refused); a temporary ban waits for its end.
#include "model/uZErezav.Standing.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <functional>

class ZErezav;

class TReconnecting : public QObject {
  public:
    explicit TReconnecting(ZErezav& engine);

    int FirstPauseMs = 15000;
    int MaxPauseMs = 10 * 60 * 1000;

    // The engine ended the connection itself: a new one once the end is over.
    void Arm();
    // The operator ended it (or the program closes): none.
    void Disarm();
    void Standing(const TAccountStanding& s) { FRefused = s.refused; }
    bool Armed() const { return FArmed; }
    bool Waiting() const { return FTimer.isActive(); }

  private:
    void Ended();
    void Tick();

    ZErezav& FEngine;
    QTimer FTimer;
    bool FArmed = false;
    int FPauseMs = 0;
    TAccountStanding::Refusal FRefused;
};
