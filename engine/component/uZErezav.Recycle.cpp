#include "component/uZErezav.h"
#include "component/uZErezav.Steps.h"
#include "component/uZErezav.Sends.h"
#include "platform/SystemMemory.h"
#include "settings/uZErezav.ConfigCEF.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QThread>

using namespace zerezav_detail;

// ---- recycling

bool ZErezav::QueueIdle() const {
    if (!FSends->Empty()) return false;
    std::lock_guard lock(FSteps->Mutex);
    return FSteps->NextToRun == FSteps->NextTicket;
}

bool ZErezav::CheckRecycle() {
    if (FRecycling || Fstatus != TStatusType::Inject_Initialized || Terminating() || !GlobalCEFApp)
        return false;
    IBrowserForm* form = Form();
    if (!form || !QueueIdle()) return false;
    // What the sends freed goes back to the system before the program is measured.
    ReleaseFreeMemory();
    const int limitMb = GlobalCEFApp->RecycleMemoryMb;
    const int ageMin = GlobalCEFApp->RecycleAgeMinutes;
    const quint64 before = FResidentMemory();
    QString reason;
    if (limitMb > 0 && limitMb != FLimitBelowFreshPageMb && before > quint64(limitMb) * 1024 * 1024)
        reason = FTranslatorInject.Format(TMsg::RecycleByMemory, QString::number(limitMb));
    else if (ageMin > 0 && form->PageAgeMs() >= qint64(ageMin) * 60 * 1000)
        reason = FTranslatorInject.Format(TMsg::RecycleByAge, QString::number(ageMin));
    if (reason.isEmpty()) return false;
    FRecycling = true;
    FRecycleTmr.stop();
    QPointer<ZErezav> self(this);
    form->RecyclePage([self, reason, before](bool ok) {
        if (self) self->RecycleFinished(ok, reason, before);
    });
    return true;
}

void ZErezav::RecycleFinished(bool loginKept, const QString& reason, quint64 before) {
    TPageRecycle r;
    r.Reason = reason;
    r.Before = before;
    r.LoginKept = loginKept;
    auto mb = [](quint64 bytes) { return QString::number(bytes >> 20); };
    if (!loginKept) {
        r.Summary = FTranslatorInject.Text(TMsg::RecycleLostLogin).arg(reason, mb(before));
        WriteConsoleLog(r.Summary, QStringLiteral("RECICLAGEM"));
        // The page came back at the QR code: the login is lost as if the phone had ended it,
        // and what waited is refused once the form is gone. Later: the form is still in the
        // call that told us, and the disconnect ends it.
        QMetaObject::invokeMethod(
            this,
            [this, r] {
                if (OnPageRecycled) OnPageRecycled(this, r);
                if (FConsole && Fstatus == TStatusType::Inject_Initialized) FConsole->LoginLost();
                if (!FRecycling) return;
                FRecycling = false;
                RefuseWaiting(FTranslatorInject.Text(TMsg::NotConnected));
            },
            Qt::QueuedConnection);
        return;
    }
    FRecycling = false;
    if (Fstatus == TStatusType::Inject_Initialized) FRecycleTmr.start(RecycleCheckMs);
    QMetaObject::invokeMethod(
        this, [this] { RunReadySteps(); }, Qt::QueuedConnection);
    QTimer::singleShot(RecycleSettleMs, this, [this, r]() mutable {
        r.After = FResidentMemory();
        r.Summary =
            FTranslatorInject.Text(TMsg::PageRecycled)
                .arg(r.Reason, QString::number(r.Before >> 20), QString::number(r.After >> 20));
        WriteConsoleLog(r.Summary, QStringLiteral("RECICLAGEM"));
        if (OnPageRecycled) OnPageRecycled(this, r);
        const int limitMb = GlobalCEFApp ? GlobalCEFApp->RecycleMemoryMb : 0;
        if (limitMb > 0 && r.After > quint64(limitMb) * 1024 * 1024 &&
            FLimitBelowFreshPageMb != limitMb) {
            FLimitBelowFreshPageMb = limitMb;
            Warn(FTranslatorInject.Format(TMsg::RecycleLimitTooLow, QString::number(limitMb)),
                 QString::number(r.After >> 20) + QStringLiteral(" MB"));
        }
    });
}
