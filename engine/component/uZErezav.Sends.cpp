#include "component/uZErezav.Sends.h"
#include "component/uZErezav.Steps.h"

#include <algorithm>
#include <utility>
#include <vector>

using namespace zerezav_detail;

TSendTracking::TSendTracking(const TTranslatorInject& translator, QObject* parent)
    : QObject(parent), FTranslator(translator) {
    // Deadlines are milliseconds on this clock, so it has to run before the first Await.
    FClock.start();
    FTimer.setSingleShot(true);
    // A coarse timer may be off by about 5 percent, which on a bound of 60 s would be 3 s.
    FTimer.setTimerType(Qt::PreciseTimer);
    connect(&FTimer, &QTimer::timeout, this, [this] { BoundsPassed(); });
}

std::shared_ptr<TSendTracking::Pending> TSendTracking::Add(const QString& chat, quint64 ticket,
                                                           TStepDone done) {
    auto pending = std::make_shared<Pending>();
    pending->Chat = chat;
    pending->Ticket = ticket;
    pending->Done = std::move(done);
    FPending.push_back(pending);
    return pending;
}

void TSendTracking::Fail(const std::shared_ptr<Pending>& pending, const QString& why) {
    // The record leaves the list before the callback runs, so a callback that starts another send
    // finds the list already settled.
    FPending.erase(std::remove(FPending.begin(), FPending.end(), pending), FPending.end());
    Finish(pending->Done, Refusal(why, pending->Ticket));
}

void TSendTracking::Await(const std::shared_ptr<Pending>& pending, int boundSec) {
    pending->BoundSec = boundSec;
    // Widened before multiplying so that a large bound cannot overflow an int. With the clock at
    // 5000, a bound of 60 s gives a deadline of 65000.
    pending->Deadline = FClock.elapsed() + qint64(boundSec) * 1000;
    ArmTimer(pending->Deadline);
}

void TSendTracking::ArmTimer(qint64 deadline) {
    // A deadline already passed would give a negative interval; 0 makes the timer fire at the next
    // turn of the event loop.
    const qint64 due = qMax<qint64>(0, deadline - FClock.elapsed());
    // The earliest deadline wins. With 30 s remaining, a send due in 10 s restarts the timer,
    // while one due in 60 s leaves it alone and is armed later by BoundsPassed.
    if (!FTimer.isActive() || due < FTimer.remainingTime()) FTimer.start(int(due));
}

// The sends whose bound has passed are told so; they are kept in line: an answer may still
// come, and pairs with them then.
void TSendTracking::BoundsPassed() {
    const qint64 now = FClock.elapsed();
    // Told long ago and still unanswered: the page no longer looks for their answer either.
    QList<quint64> forgotten;
    FPending.erase(std::remove_if(FPending.begin(), FPending.end(),
                                  [now, &forgotten](const auto& p) {
                                      const bool old =
                                          !p->Done && now - p->Deadline > kForgetToldMs;
                                      if (old) forgotten << p->Ticket;
                                      return old;
                                  }),
                   FPending.end());
    if (!forgotten.isEmpty() && Left) Left(forgotten);
    // Copied first: a callback may hand over or answer sends meanwhile.
    const auto pending = FPending;
    for (const auto& p : pending) {
        if (!p->Done) {
            ArmTimer(p->Deadline + kForgetToldMs + 1);
            continue;
        }
        if (p->Deadline > now) {
            ArmTimer(p->Deadline);
            continue;
        }
        TStepResult r;
        r.kind = TStepResult::Kind::NoAnswer;
        r.Ticket = p->Ticket;
        r.MessageId = p->Id;
        r.Chat = p->Chat;
        r.Error = FTranslator.Format(TMsg::NoAnswer, QString::number(p->BoundSec));
        if (p->Id.isEmpty()) ++FUntaken;
        Finish(p->Done, r);
    }
    if (FUntaken >= kUntakenInARow && Stuck) Stuck(std::exchange(FUntaken, 0));
}

// The page takes its sends in hand-over order; from there each waits for WhatsApp on its own,
// so answers may come in any order, each with its send's ticket.
void TSendTracking::Accepted(quint64 ticket, const QString& id) {
    if (ticket == 0) return;
    for (const auto& p : FPending)
        if (p->Ticket == ticket) {
            if (p->Id.isEmpty()) p->Id = id;
            FUntaken = 0;
            return;
        }
}

std::shared_ptr<TSendTracking::Pending> TSendTracking::TakeAnswered(quint64 ticket) {
    if (ticket == 0) return nullptr;
    auto mine = std::find_if(FPending.begin(), FPending.end(),
                             [ticket](const auto& p) { return p->Ticket == ticket; });
    if (mine == FPending.end()) return nullptr;
    std::vector<std::shared_ptr<Pending>> lost;
    for (auto it = FPending.begin(); it != mine;) {
        if ((*it)->Id.isEmpty()) {
            lost.push_back(*it);
            it = FPending.erase(it);
        } else {
            ++it;
        }
    }
    auto found = *mine;
    FPending.erase(mine);
    FUntaken = 0;
    for (const auto& p : lost) {
        TStepResult r;
        r.kind = TStepResult::Kind::NoAnswer;
        r.Ticket = p->Ticket;
        r.Error = FTranslator.Text(TMsg::UnknownError);
        Finish(p->Done, r);
    }
    return found;
}

TStepResult TSendTracking::ResultOf(const page_event::SendResult& e, const QString& pageId) {
    TStepResult r;
    r.Chat = e.Chat;
    r.Ticket = e.Ticket;
    if (!e.Unanswered.isEmpty() && e.Error.isEmpty()) {
        // The page cannot tell whether it went: it may still, so it is never sent again.
        r.kind = TStepResult::Kind::NoAnswer;
        r.MessageId = pageId.isEmpty() ? e.Id : pageId;
        r.Error = e.Unanswered;
    } else if (e.Error.isEmpty()) {
        r.kind = TStepResult::Kind::Sent;
        r.MessageId = e.Id.isEmpty() ? pageId : e.Id;
    } else {
        r.kind = TStepResult::Kind::Refused;
        r.MessageId = pageId.isEmpty() ? e.Id : pageId;
        r.Error = e.Error;
        r.ErrorKind = e.ErrorKind;
        r.ErrorCode = e.ErrorCode;
    }
    return r;
}

void TSendTracking::Tell(Pending& send, const page_event::SendResult& e) {
    TStepResult r = ResultOf(e, send.Id);
    r.Ticket = send.Ticket;
    Finish(send.Done, r);
}

void TSendTracking::Abandon(const QString& why) {
    auto pending = std::move(FPending);
    FPending.clear();
    QList<quint64> left;
    for (const auto& p : pending) {
        left << p->Ticket;
        TStepResult r;
        r.kind = TStepResult::Kind::NoAnswer;
        r.Ticket = p->Ticket;
        r.MessageId = p->Id;
        r.Chat = p->Chat;
        r.Error = why;
        Finish(p->Done, r);
    }
    if (!left.isEmpty() && Left) Left(left);
}
