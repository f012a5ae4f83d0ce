#pragma once
// One console reply of the page, decoded once into the event it is: its kind is the type, its
// content bound into typed fields. The page protocol acts on the event; nothing after the
// decoder looks at a reply's name or JSON again.
#include "model/uZErezav.Classes.h"
#include "model/uZErezav.Standing.h"
#include "PageContract.h"
#include "base/uZErezav.Constant.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <variant>

// Names of the page script's own replies: an operation the page refused ({"function",
// "result": reason}) and, once after injection, what the page offers.
inline constexpr char kPageErrorReply[] = PAGE_REPORT(WAPIError);
inline constexpr char kPageCapabilitiesReply[] = PAGE_REPORT(PageCapabilities);
// Every message send is answered: SendAccepted {function, chat, id} once the page holds it,
// then SendResult {function, chat, id}, {function, chat, error} or {function, chat,
// unanswered}. MessageAck {id, chat, ack} follows each ack change; MessageAcks {key, result:
// [...]} answers a lookup (checkMessages, findSentMessages) by the engine's key.
// AccountStanding {result: {cap, timelock, refused}} says what WhatsApp says of the account.
inline constexpr char kSendAcceptedReply[] = PAGE_REPORT(SendAccepted);
inline constexpr char kSendResultReply[] = PAGE_REPORT(SendResult);
inline constexpr char kMessageAckReply[] = PAGE_REPORT(MessageAck);
inline constexpr char kMessageAcksReply[] = PAGE_REPORT(MessageAcks);
inline constexpr char kAccountStandingReply[] = PAGE_REPORT(AccountStanding);
// One line from the capability reply: the version, then each capability, ok or what it lacks.
QString CapabilitiesSummary(const QJsonObject& caps);

// A message's acknowledgement: 0 pending, 1 at the server, 2 delivered, 3 read, <0 failed.
struct TMessageAck {
    QString Id;
    QString Chat;
    int Ack = 0;
    // What a lookup found: the message (with its ack); none, as the client's own message store
    // says; or the page cannot tell. An ack change is always of a message found.
    enum class State { Found, Absent, Unknown };
    State Lookup = State::Found;
    bool Found() const { return Lookup == State::Found; }
    // The ticket of the send that made the message, when the page knows it (0: none).
    quint64 Ticket = 0;
};

namespace page_event {
// Nothing to act on: a reply with no content.
struct Nothing {};
// An empty list: nothing to hand over, and a pending list request stays marked.
struct EmptyList {
    QString Json;
};
// A reply of no kind the engine knows; Text is its result, empty when it had none.
struct Unknown {
    QString Text;
};
// One of the page script's reports that is not the JSON object it writes.
struct BadReport {
    QString Name;
    QString Why;
};
// The page refused an operation (WAPIError); Raw is the report as the page wrote it.
struct PageError {
    QString Function;
    QString Reason;
    QString Raw;
};
struct Capabilities {
    QString Summary;
    // WhatsApp Web's build, and each piece the page lacks (module and what it must offer).
    QString Version;
    QStringList Missing;
};
// The page holds a message it was handed (SendAccepted).
struct SendAccepted {
    QString Function, Chat, Id;
    QString Raw;
    // The ticket the engine gave the send (0: none, or not a ticket).
    quint64 Ticket = 0;
};
// The page's answer to a send (SendResult): Error and Unanswered empty when WhatsApp's server
// has it; Unanswered says why the page cannot tell (the message may still go).
struct SendResult {
    QString Function, Chat, Id, Error;
    QString Raw;
    quint64 Ticket = 0;
    // What kind of refusal the page saw ("argumento": the send's own arguments; "recurso": a
    // piece of WhatsApp Web missing; "ack": WhatsApp marked the message failed; "envio": its
    // server refused it; "pagina": a step of the page never ended; "novo-contato": held, the
    // account writes only to known chats now), and any code
    // WhatsApp gave; empty when it could not tell.
    QString ErrorKind, ErrorCode;
    QString Unanswered;
};
// Ack changes: one MessageAck, or the answer to the lookup of that key (MessageAcks).
struct Acks {
    QList<TMessageAck> List;
    bool Lookup = false;
    quint64 Key = 0;
};
// What WhatsApp says of the account (AccountStanding).
struct Standing {
    TAccountStanding Account;
    QString Raw;
};
// A data reply of a known kind that asks for nothing.
struct OtherData {};
// The data replies, bound into the engine's reply classes.
struct Contacts {
    std::unique_ptr<TRetornoAllContacts> List;
};
struct Chats {
    std::unique_ptr<TChatList> List;
    bool Unread = false;
};
struct Battery {
    QString Level;
};
struct QrCode {
    std::unique_ptr<TQrCodeClass> Code;
};
struct MyNumber {
    QString Number;
};
struct LoginChanged {
    bool LoggedIn = false;
};
struct ValidNumber {
    std::unique_ptr<TResponseCheckIsValidNumber> Check;
};
struct Connected {
    std::unique_ptr<TResponseCheckIsConnected> Check;
};
} // namespace page_event

using TPageEvent =
    std::variant<page_event::Nothing, page_event::EmptyList, page_event::Unknown,
                 page_event::BadReport, page_event::PageError, page_event::Capabilities,
                 page_event::SendAccepted, page_event::SendResult, page_event::Acks,
                 page_event::Standing, page_event::OtherData, page_event::Contacts,
                 page_event::Chats, page_event::Battery, page_event::QrCode, page_event::MyNumber,
                 page_event::LoginChanged, page_event::ValidNumber, page_event::Connected>;

// The event a console text our page script or a template wrote stands for. The text is
// a JSON object ({"name": ..., "result": ...}); wait is the pause after binding (none).
// Throws as the binding does on a reply it cannot bind.
TPageEvent DecodeReply(const QString& text);
