#include "component/uZErezav.Recycle.h"
#include "platform/SystemMemory.h"
#include "settings/uZErezav.ConfigCEF.h"

#include <QPointer>

TRecycling::TRecycling(ZErezav& engine) : FEngine(engine) {
    connect(&FTimer, &QTimer::timeout, this, [this] { Check(); });
    connect(&engine, &ZErezav::StatusChanged, this,
            [this](TStatusType status) { StatusChanged(status); });
}

// Logged in: the checks run; anything else stops them. The form that ended while its page was
// recycled leaves what waited unsent.
void TRecycling::StatusChanged(TStatusType status) {
    if (status == TStatusType::Inject_Initialized) {
        if (!FTimer.isActive() && !FRecycling) FTimer.start(FEngine.RecycleCheckMs);
        return;
    }
    FTimer.stop();
    if (FRecycling && status == TStatusType::Inject_Destroy) {
        FRecycling = false;
        FEngine.RefuseWaiting(FEngine.Translator().Text(TMsg::NotConnected));
    }
}

bool TRecycling::Check() {
    if (FRecycling || FEngine.Status() != TStatusType::Inject_Initialized ||
        FEngine.Terminating() || !GlobalCEFApp)
        return false;
    IBrowserForm* form = FEngine.Form();
    if (!form || !FEngine.QueueIdle()) return false;
    // What the sends freed goes back to the system before the program is measured.
    ReleaseFreeMemory();
    const int limitMb = GlobalCEFApp->RecycleMemoryMb;
    const int ageMin = GlobalCEFApp->RecycleAgeMinutes;
    const quint64 before = FEngine.FResidentMemory();
    const TTranslatorInject& t = FEngine.Translator();
    QString reason;
    if (limitMb > 0 && limitMb != FLimitBelowFreshPageMb && before > quint64(limitMb) * 1024 * 1024)
        reason = t.Format(TMsg::RecycleByMemory, QString::number(limitMb));
    else if (ageMin > 0 && form->PageAgeMs() >= qint64(ageMin) * 60 * 1000)
        reason = t.Format(TMsg::RecycleByAge, QString::number(ageMin));
    if (reason.isEmpty()) return false;
    FRecycling = true;
    FTimer.stop();
    QPointer<TRecycling> self(this);
    form->RecyclePage([self, reason, before](bool ok) {
        if (self) self->Finished(ok, reason, before);
    });
    return true;
}

void TRecycling::Finished(bool loginKept, const QString& reason, quint64 before) {
    ZErezav::TPageRecycle r;
    r.Reason = reason;
    r.Before = before;
    r.LoginKept = loginKept;
    if (!loginKept) {
        r.Summary = FEngine.Translator()
                        .Text(TMsg::RecycleLostLogin)
                        .arg(reason, QString::number(before >> 20));
        WriteConsoleLog(r.Summary, QStringLiteral("RECICLAGEM"));
        // Later: the form is still in the call that told us, and the disconnect ends it.
        QMetaObject::invokeMethod(
            this, [this, r] { LoginLostOnTheWay(r); }, Qt::QueuedConnection);
        return;
    }
    FRecycling = false;
    if (FEngine.Status() == TStatusType::Inject_Initialized) FTimer.start(FEngine.RecycleCheckMs);
    QMetaObject::invokeMethod(
        &FEngine, [engine = &FEngine] { engine->RunReadySteps(); }, Qt::QueuedConnection);
    QTimer::singleShot(FEngine.RecycleSettleMs, this, [this, r] { Settled(r); });
}

// The page came back at the QR code: the login is lost as if the phone had ended it, and what
// waited is refused once the form is gone.
void TRecycling::LoginLostOnTheWay(const ZErezav::TPageRecycle& r) {
    if (FEngine.OnPageRecycled) FEngine.OnPageRecycled(&FEngine, r);
    if (FEngine.FConsole && FEngine.Status() == TStatusType::Inject_Initialized)
        FEngine.FConsole->LoginLost();
    if (!FRecycling) return;
    FRecycling = false;
    FEngine.RefuseWaiting(FEngine.Translator().Text(TMsg::NotConnected));
}

// The fresh page has settled: its memory is measured and the recycling told.
void TRecycling::Settled(ZErezav::TPageRecycle r) {
    const TTranslatorInject& t = FEngine.Translator();
    r.After = FEngine.FResidentMemory();
    r.Summary = t.Text(TMsg::PageRecycled)
                    .arg(r.Reason, QString::number(r.Before >> 20), QString::number(r.After >> 20));
    WriteConsoleLog(r.Summary, QStringLiteral("RECICLAGEM"));
    if (FEngine.OnPageRecycled) FEngine.OnPageRecycled(&FEngine, r);
    const int limitMb = GlobalCEFApp ? GlobalCEFApp->RecycleMemoryMb : 0;
    if (limitMb > 0 && r.After > quint64(limitMb) * 1024 * 1024 &&
        FLimitBelowFreshPageMb != limitMb) {
        FLimitBelowFreshPageMb = limitMb;
        FEngine.Warn(t.Format(TMsg::RecycleLimitTooLow, QString::number(limitMb)),
                     QString::number(r.After >> 20) + QStringLiteral(" MB"));
    }
}
