#include "component/uZErezav.h"
#include "component/uZErezav.Steps.h"
#include "component/uZErezav.Sends.h"
#include "component/uZErezav.Recycle.h"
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
                       bool randomWait, TStepDone done, SendKind kind, const QString& chat,
                       quint64 ticket) {
    auto job = std::make_shared<PageJob>();
    job->SendTicket = ticket;
    job->ReadMark = readMark;
    // A message send goes as the account's standing was when it was handed over.
    if (kind != SendKind::None)
        step = [only = FKnownOnly.load(), step = std::move(step)](TFrmConsole& f) {
            f.SetKnownOnly(only);
            step(f);
        };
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
    if (FRecycle->Recycling()) return;
    while (std::shared_ptr<PageJob> job = FSteps->TakeNext())
        RunStep(job);
}

void ZErezav::RunStep(const std::shared_ptr<PageJob>& job) {
    auto refuse = [&](const QString& why) { Finish(job->Done, Refusal(why, job->SendTicket)); };
    // The form may have gone since the hand-over (or while its scripts ran): then the step does
    // nothing more.
    QPointer<TFrmConsole> form(FConsole);
    auto gone = [&] { return !form || FConsole != form; };
    if (gone()) return refuse(FTranslatorInject.Text(TMsg::NotConnected));
    // A message send waits in line before its script runs: its answer may come at once.
    std::shared_ptr<TSendTracking::Pending> pending;
    if (job->Kind != SendKind::None)
        pending = FSends->Add(job->Chat, job->SendTicket, std::move(job->Done));
    auto fail = [&](const QString& why) {
        if (!pending) return refuse(why);
        FSends->Fail(pending, why);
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
    FSends->Await(pending, job->Kind == SendKind::File ? FInjectConfig->SendFileBoundSec()
                                                       : FInjectConfig->SendTextBoundSec());
}

void ZErezav::PageAccepted(const QString&, const QString& chat, const QString& id, quint64 ticket) {
    FSends->Accepted(ticket, id);
    if (OnSendAccepted) OnSendAccepted(this, chat, id, ticket);
}

void ZErezav::PageAnswered(const page_event::SendResult& e) {
    std::shared_ptr<TSendTracking::Pending> mine = FSends->TakeAnswered(e.Ticket);
    if (!e.Error.isEmpty()) Warn(FTranslatorInject.Format(TMsg::PageError, e.Function), e.Error);
    // A send whose step still waits hears its answer there, once; only an answer nobody waits
    // for any more (after its bound, or of a send the engine never knew) is told as an event.
    if (!mine || !mine->Done) {
        if (OnSendAnswered) OnSendAnswered(this, TSendTracking::ResultOf(e, QString()));
        return;
    }
    TSendTracking::Tell(*mine, e);
}

bool ZErezav::QueueIdle() const {
    if (!FSends->Empty()) return false;
    std::lock_guard lock(FSteps->Mutex);
    return FSteps->NextToRun == FSteps->NextTicket;
}
