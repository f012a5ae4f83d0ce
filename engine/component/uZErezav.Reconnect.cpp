#include "component/uZErezav.Reconnect.h"
#include "component/uZErezav.h"

TReconnecting::TReconnecting(ZErezav& engine) : FEngine(engine) {
    FTimer.setSingleShot(true);
    connect(&FTimer, &QTimer::timeout, this, [this] { Tick(); });
    connect(&engine, &ZErezav::Ended, this, [this] { Ended(); });
    connect(&engine, &ZErezav::StatusChanged, this, [this](TStatusType s) {
        // Logged in again: the next loss starts from the first pause.
        if (s == TStatusType::Inject_Initialized) {
            FArmed = false;
            FPauseMs = 0;
            FRefused = {};
        }
    });
}

void TReconnecting::Arm() {
    FArmed = true;
}

void TReconnecting::Disarm() {
    FArmed = false;
    FTimer.stop();
}

void TReconnecting::Ended() {
    if (!FArmed || FEngine.Terminating()) return;
    FPauseMs = FPauseMs == 0 ? FirstPauseMs : qMin(FPauseMs * 2, MaxPauseMs);
    qint64 wait = FPauseMs;
    if (FRefused.Reason == TAccountStanding::kTempBanned && FRefused.Until.isValid())
        wait = qMax(wait, QDateTime::currentDateTimeUtc().msecsTo(FRefused.Until));
    FTimer.start(int(qMin<qint64>(wait, 24LL * 3600 * 1000)));
}

void TReconnecting::Tick() {
    if (!FArmed || FEngine.Terminating()) return;
    const int r = FRefused.Reason;
    if (r == TAccountStanding::kLocked || r == TAccountStanding::kBrowserRefused) {
        FArmed = false;
        return;
    }
    const TStatusType s = FEngine.Status();
    if (s != TStatusType::Inject_Destroy && s != TStatusType::Server_Disconnected) {
        // Still ending, or connected meanwhile by someone: looked at again later.
        if (s != TStatusType::Inject_Initialized) FTimer.start(FirstPauseMs);
        return;
    }
    FEngine.FormQrCodeStart(false);
    // Armed still: a start that fails ends as a forced end would, and is tried again.
    FTimer.start(FPauseMs = qMin(FPauseMs * 2, MaxPauseMs));
}
