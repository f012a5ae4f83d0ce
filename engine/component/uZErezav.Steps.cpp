#include "component/uZErezav.h"
#include "component/uZErezav.Steps.h"
#include "platform/SystemMemory.h"
#include "settings/uZErezav.ConfigCEF.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QThread>

using namespace zerezav_detail;

// ---- page operations

QString ZErezav::Recipient(const QString& PNumberPhone, TStepDone& done) {
    if (Terminating() || !FConsole) {
        Tell(done, FTranslatorInject.Text(TMsg::NotConnected));
        return {};
    }
    QString id;
    try {
        id = FAdjustNumber->FormatIn(PNumberPhone);
    } catch (const InvalidNumberError&) {
        throw InvalidNumberError(FTranslatorInject.Text(TMsg::InvalidNumber));
    }
    if (!id.contains(u'@')) {
        Refuse(done, FTranslatorInject.Text(TMsg::InvalidNumber), id);
        return {};
    }
    return id;
}

// A page operation that hands nothing over says so to its callback too, on the UI thread.
void ZErezav::Tell(TStepDone& done, const QString& why) {
    if (!done) return;
    if (QThread::currentThread() == thread()) {
        Finish(done, Refusal(why));
        return;
    }
    QMetaObject::invokeMethod(
        this, [done = std::move(done), why] { done(Refusal(why)); }, Qt::QueuedConnection);
}

void ZErezav::Refuse(TStepDone& done, const QString& text, const QString& info) {
    Warn(text, info);
    Tell(done, text);
}

void ZErezav::Refuse(TStepDone& done, TMsg msg, const QString& info) {
    Refuse(done, FTranslatorInject.Text(msg), info);
}

void ZErezav::HandOver(const QString& readMark, std::function<void(TFrmConsole&)> step,
                       bool randomWait, TStepDone done, SendKind kind, const QString& chat) {
    auto job = std::make_shared<PageJob>();
    job->ReadMark = readMark;
    job->Step = std::move(step);
    job->Done = std::move(done);
    job->Kind = kind;
    job->Chat = chat;
    const int delay = randomWait && FInjectConfig->AutoDelay() > 0
                          ? FRandom->Below(FInjectConfig->AutoDelay())
                          : 0;
    {
        std::lock_guard lock(FSteps->Mutex);
        if (FSteps->Stopping) return;
        job->Ticket = FSteps->NextTicket++;
        // Nothing to wait for: straight back to the UI thread, in the same order.
        if (delay <= 0) return FSteps->PostLocked(job);
    }
    // The delay is a timer on the UI thread (started there when the hand-over came from another
    // thread); the timer goes with the engine.
    auto wait = [this, job, delay] {
        QTimer::singleShot(delay, Qt::PreciseTimer, this, [this, job] {
            std::lock_guard lock(FSteps->Mutex);
            if (!FSteps->Stopping) FSteps->PostLocked(job);
        });
    };
    if (QThread::currentThread() == thread())
        wait();
    else
        QMetaObject::invokeMethod(this, wait, Qt::QueuedConnection);
}

void ZErezav::RunReadySteps() {
    {
        std::lock_guard lock(FSteps->Mutex);
        FSteps->DrainPosted = false;
    }
    // Steps handed over while the page is recycled wait for its page script, in their order.
    if (FRecycling) return;
    while (std::shared_ptr<PageJob> job = FSteps->TakeNext())
        RunStep(job);
}

void ZErezav::RunStep(const std::shared_ptr<PageJob>& job) {
    auto refuse = [&](const QString& why) { Finish(job->Done, Refusal(why)); };
    // The form may have gone since the hand-over (or while its scripts ran): then the step does
    // nothing more.
    QPointer<TFrmConsole> form(FConsole);
    auto gone = [&] { return !form || FConsole != form; };
    if (gone()) return refuse(FTranslatorInject.Text(TMsg::NotConnected));
    // A message send waits in line before its script runs: its answer may come at once.
    std::shared_ptr<PendingSend> pending;
    if (job->Kind != SendKind::None) {
        pending = std::make_shared<PendingSend>();
        pending->Chat = job->Chat;
        pending->Done = std::move(job->Done);
        FPending.push_back(pending);
    }
    auto fail = [&](const QString& why) {
        if (!pending) return refuse(why);
        FPending.erase(std::remove(FPending.begin(), FPending.end(), pending), FPending.end());
        Finish(pending->Done, Refusal(why));
    };
    // The step runs its deferred scripts itself, in their order, as it goes.
    form->HoldDeferred(true);
    auto release = qScopeGuard([&form] {
        if (form) form->HoldDeferred(false);
    });
    try {
        if (!job->ReadMark.isEmpty()) {
            form->ReadMessages(job->ReadMark);
            // The read mark is a deferred script: the form's deferred scripts run now, in their
            // order, so the page sees the read mark first.
            form->FlushDeferred();
            if (gone()) return fail(FTranslatorInject.Text(TMsg::NotConnected));
        }
        job->Step(*form);
        // The step's own deferred scripts reach the page now too, so pages see steps in order.
        if (form) form->FlushDeferred();
    } catch (const std::exception& e) {
        return fail(QString::fromUtf8(e.what()));
    }
    if (!pending) {
        TStepResult ran;
        ran.kind = TStepResult::Kind::Ran;
        return Finish(job->Done, ran);
    }
    AwaitAnswer(pending, job->Kind);
}

void ZErezav::AwaitAnswer(const std::shared_ptr<PendingSend>& pending, SendKind kind) {
    pending->BoundSec = kind == SendKind::File ? FInjectConfig->SendFileBoundSec()
                                               : FInjectConfig->SendTextBoundSec();
    pending->Deadline = FClock.elapsed() + qint64(pending->BoundSec) * 1000;
    ArmAnswerTimer(pending->Deadline);
}

// One timer for every send in line, set for the earliest bound.
void ZErezav::ArmAnswerTimer(qint64 deadline) {
    const qint64 due = qMax<qint64>(0, deadline - FClock.elapsed());
    if (!FAnswerTmr.isActive() || due < FAnswerTmr.remainingTime()) FAnswerTmr.start(int(due));
}

// The sends whose bound has passed are told so; they are kept in line: an answer may still
// come, and pairs with them then.
void ZErezav::AnswerBoundsPassed() {
    const qint64 now = FClock.elapsed();
    // Told long ago and still unanswered: the page no longer looks for their answer either.
    FPending.erase(std::remove_if(FPending.begin(), FPending.end(),
                                  [now](const auto& p) {
                                      return !p->Done && now - p->Deadline > kForgetToldMs;
                                  }),
                   FPending.end());
    // Copied first: a callback may hand over or answer sends meanwhile.
    const auto pending = FPending;
    for (const auto& p : pending) {
        if (!p->Done) {
            ArmAnswerTimer(p->Deadline + kForgetToldMs + 1);
            continue;
        }
        if (p->Deadline > now) {
            ArmAnswerTimer(p->Deadline);
            continue;
        }
        TStepResult r;
        r.kind = TStepResult::Kind::NoAnswer;
        r.MessageId = p->Id;
        r.Chat = p->Chat;
        r.Error = FTranslatorInject.Format(TMsg::NoAnswer, QString::number(p->BoundSec));
        Finish(p->Done, r);
    }
}

// The page takes its sends in hand-over order; from there each waits for WhatsApp on its own,
// so answers may come in any order. An answer names its message when the page held one.
std::shared_ptr<ZErezav::PendingSend> ZErezav::FirstPending(const QString& chat, bool wantId) {
    for (const auto& p : FPending)
        if (p->Chat == chat && (!wantId || p->Id.isEmpty())) return p;
    return nullptr;
}

void ZErezav::PageAccepted(const QString&, const QString& chat, const QString& id) {
    if (auto p = FirstPending(chat, true)) p->Id = id;
    if (OnSendAccepted) OnSendAccepted(this, chat, id);
}

// The send an answer belongs to: by its message id, else the first of its chat the page had
// not taken yet. Sends handed over before it that the page never took will not be answered
// (the page went on without them); those it took still wait for WhatsApp.
std::shared_ptr<ZErezav::PendingSend> ZErezav::TakeAnswered(const QString& chat,
                                                            const QString& id) {
    auto mine = FPending.end();
    if (!id.isEmpty())
        mine = std::find_if(FPending.begin(), FPending.end(),
                            [&](const auto& p) { return p->Chat == chat && p->Id == id; });
    if (mine == FPending.end())
        mine = std::find_if(FPending.begin(), FPending.end(),
                            [&](const auto& p) { return p->Chat == chat && p->Id.isEmpty(); });
    if (mine == FPending.end())
        mine = std::find_if(FPending.begin(), FPending.end(),
                            [&](const auto& p) { return p->Chat == chat; });
    if (mine == FPending.end()) return nullptr;
    std::vector<std::shared_ptr<PendingSend>> lost;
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
    for (const auto& p : lost) {
        TStepResult r;
        r.kind = TStepResult::Kind::NoAnswer;
        r.Error = FTranslatorInject.Text(TMsg::UnknownError);
        Finish(p->Done, r);
    }
    return found;
}

void ZErezav::PageAnswered(const QString& function, const QString& chat, const QString& id,
                           const QString& error) {
    std::shared_ptr<PendingSend> mine = TakeAnswered(chat, id);
    if (!error.isEmpty()) Warn(FTranslatorInject.Format(TMsg::PageError, function), error);
    // A send whose step still waits hears its answer there, once; only an answer nobody waits
    // for any more (after its bound, or of a send the engine never knew) is told as an event.
    if (!mine || !mine->Done) {
        if (OnSendAnswered) OnSendAnswered(this, chat, id, error);
        return;
    }
    TStepResult r;
    r.Chat = chat;
    if (error.isEmpty()) {
        r.kind = TStepResult::Kind::Sent;
        r.MessageId = id.isEmpty() ? mine->Id : id;
    } else {
        r.kind = TStepResult::Kind::Refused;
        r.MessageId = mine->Id;
        r.Error = error;
    }
    Finish(mine->Done, r);
}

// The page went away: what it had not answered never will be.
void ZErezav::AbandonPending(const QString& why) {
    auto pending = std::move(FPending);
    FPending.clear();
    for (const auto& p : pending) {
        TStepResult r;
        r.kind = TStepResult::Kind::NoAnswer;
        r.MessageId = p->Id;
        r.Error = why;
        Finish(p->Done, r);
    }
}
