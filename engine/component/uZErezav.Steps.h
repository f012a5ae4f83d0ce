#pragma once
// The engine's own records of what is handed to the page: a page step waiting its turn and the
// queue that runs the steps in the order they were handed over.
// Only the component's sources include this.
#include "component/uZErezav.h"

#include <QMetaObject>
#include <map>
#include <memory>
#include <mutex>

struct ZErezav::PageJob {
    quint64 Ticket = 0;
    // The recipient whose chat is marked read before the step; empty for none.
    QString ReadMark;
    std::function<void(TFrmConsole&)> Step;
    TStepDone Done;
    // A message send waits for the page's answer, which names its ticket.
    SendKind Kind = SendKind::None;
    QString Chat;
    quint64 SendTicket = 0;
};

namespace zerezav_detail {
inline void Finish(TStepDone& done, TStepResult result) {
    if (!done) return;
    TStepDone d = std::move(done);
    done = nullptr;
    d(result);
}
inline TStepResult Refusal(const QString& why, quint64 ticket = 0) {
    TStepResult r;
    r.kind = TStepResult::Kind::Refused;
    r.Ticket = ticket;
    r.Error = why;
    return r;
}
} // namespace zerezav_detail

// The steps handed over, in ticket order, which is the order of hand-over. A step waits out its
// random delay on a timer of the UI thread and runs once every step before it has run. Hand-over
// may come from any thread, hence the lock.
struct ZErezav::StepQueue {
    std::mutex Mutex;
    bool Stopping = false;
    quint64 NextTicket = 0;
    quint64 NextToRun = 0;
    std::map<quint64, std::shared_ptr<PageJob>> Ready;
    // One drain call at a time waits in the event queue, however many steps are ready.
    bool DrainPosted = false;
    ZErezav* Engine = nullptr;

    // The next step in hand-over order once it is ready; null while it is not.
    std::shared_ptr<PageJob> TakeNext() {
        std::lock_guard lock(Mutex);
        auto it = Ready.find(NextToRun);
        if (it == Ready.end()) return nullptr;
        std::shared_ptr<PageJob> job = it->second;
        Ready.erase(it);
        ++NextToRun;
        return job;
    }

    // With the mutex held.
    void PostLocked(const std::shared_ptr<PageJob>& job) {
        Ready[job->Ticket] = job;
        if (DrainPosted) return;
        DrainPosted = true;
        ZErezav* engine = Engine;
        QMetaObject::invokeMethod(
            engine, [engine] { engine->RunReadySteps(); }, Qt::QueuedConnection);
    }
};
