#pragma once
// The sends handed to the page that wait for their answers, in hand-over order: each send's
// outcome is told once, through its TStepDone, whether the page answers it, refuses it, takes
// it and goes quiet, or goes away. Answers are paired with their send by its ticket alone.
#include "component/uZErezav.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <QList>
#include <deque>
#include <functional>
#include <memory>

class TSendTracking : public QObject {
  public:
    // A send handed to the page, waiting for its answer. Done is empty once told.
    struct Pending {
        QString Chat;
        quint64 Ticket = 0;
        QString Id;
        TStepDone Done;
        // When it goes unanswered (ms of the tracking's clock), and its bound in seconds.
        qint64 Deadline = 0;
        int BoundSec = 0;
    };
    // How long a send told unanswered still waits for its late answer (the page script's own
    // look for WhatsApp's answer ends after as long).
    static constexpr qint64 kForgetToldMs = 30 * 60 * 1000;

    TSendTracking(const TTranslatorInject& translator, QObject* parent);

    // A send about to be handed over joins the line before its script runs: its answer may
    // come at once.
    std::shared_ptr<Pending> Add(const QString& chat, quint64 ticket, TStepDone done);
    // Its script never reached the page: out of line, refused.
    void Fail(const std::shared_ptr<Pending>& pending, const QString& why);
    // Its script ran: told unanswered after boundSec unless an answer comes first.
    void Await(const std::shared_ptr<Pending>& pending, int boundSec);
    // The page holds the message of the send with that ticket.
    void Accepted(quint64 ticket, const QString& id);
    // The send with that ticket, out of line. Sends handed over before it that the page never
    // took will not be answered (the page went on without them) and are told so; null when
    // none is waiting (0, or a ticket already told).
    std::shared_ptr<Pending> TakeAnswered(quint64 ticket);
    // Tells a send its answer: sent, or refused with the page's error.
    static void Tell(Pending& send, const page_event::SendResult& answer);
    // The page's answer as a send's result (pageId: the id the page gave when it took it).
    static TStepResult ResultOf(const page_event::SendResult& answer, const QString& pageId);
    // The page went away: what it had not answered never will be.
    void Abandon(const QString& why);
    // Told the tickets of the sends no answer will come for any more (their page went away,
    // or stopped looking for it): only a look in the page that follows can tell their fate.
    std::function<void(const QList<quint64>& tickets)> Left;
    // This many sends in a row told unanswered before the page took them: the page no longer
    // takes sends (a lookup inside it that never ends), and Stuck is told.
    static constexpr int kUntakenInARow = 3;
    std::function<void(int inARow)> Stuck;
    bool Empty() const { return FPending.empty(); }

  private:
    void ArmTimer(qint64 deadline);
    void BoundsPassed();

    const TTranslatorInject& FTranslator;
    std::deque<std::shared_ptr<Pending>> FPending;
    // One timer for every send in line, set for the earliest bound.
    QTimer FTimer;
    QElapsedTimer FClock;
    int FUntaken = 0;
};
