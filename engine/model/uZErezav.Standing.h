#pragma once
// The account's standing as WhatsApp itself tells the page (the page script's AccountStanding
// report): the monthly quota of messages to new contacts, the reach-out time-lock, and a login
// the server refused. Read from the page, so bounded: unknown values are left out, numbers
// kept to plausible ranges, texts short.
#include <QDateTime>
#include <QJsonObject>
#include <QString>

struct TAccountStanding {
    // The monthly cap of messages to new contacts (WhatsApp's statuses: NONE, FIRST_WARNING,
    // SECOND_WARNING, CAPPED). Known: the page has the client's module for it.
    struct Cap {
        bool Known = false;
        QString Status;
        int Used = 0, Total = 0;
        QDateTime CycleEnd;
        // As the client counts them: the status, inside the cycle and the cap switched on.
        bool Capped = false, Warned = false;
        bool operator==(const Cap&) const = default;
    };
    // The reach-out time-lock: the account may write only to people it has talked with.
    struct Timelock {
        bool Known = false;
        bool Active = false;
        QString Enforcement;
        QDateTime Ends;
        bool operator==(const Timelock&) const = default;
    };
    // WhatsApp's failure code for a refused login (0: none): 402 temporarily banned (until
    // Until), 403 locked, 405 client too old or bad user agent.
    struct Refusal {
        int Reason = 0;
        QDateTime Until;
        bool operator==(const Refusal&) const = default;
    };
    static constexpr int kTempBanned = 402, kLocked = 403, kBrowserRefused = 405;

    Cap cap;
    Timelock timelock;
    Refusal refused;
    bool operator==(const TAccountStanding&) const = default;

    // From the report's result object; received is when it came (a ban's expire counts from it).
    static TAccountStanding FromJson(const QJsonObject& result, const QDateTime& received);
};
