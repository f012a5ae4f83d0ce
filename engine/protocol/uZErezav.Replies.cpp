#include "protocol/uZErezav.Replies.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace page_event;

namespace {
const QString kEmptyList = QStringLiteral("{\"result\":[]}");
// A lookup asks for at most 50 messages: a longer answer is not the page script's.
constexpr qsizetype kMaxLookupAnswers = 50;

// A reason the page gives, kept short for the log and the queue's state.
QString Bounded(const QString& text) {
    return text.left(300);
}

// A ticket is a whole number from 1, as the engine wrote it; anything else is none.
quint64 TicketOf(const QJsonObject& o) {
    const QJsonValue v = o.value(QLatin1String("ticket"));
    const double d = v.toDouble(0);
    // The range test comes before the cast, because converting a double outside quint64's range is
    // undefined. The upper bound is 2^53 - 1, below which a double still tells neighbouring whole
    // numbers apart. 12.5 casts to 12, differs from itself and gives 0; the string "12" gives 0
    // too, as it is not a JSON number.
    if (!v.isDouble() || d < 1 || d > 9007199254740991.0 || d != double(quint64(d))) return 0;
    return quint64(d);
}

// WhatsApp's code for a refusal, a number or a short text; anything else is none.
QString CodeOf(const QJsonValue& v) {
    if (v.isDouble() && v.toDouble() == double(qint64(v.toDouble())))
        return QString::number(qint64(v.toDouble()));
    if (v.isString() && v.toString().size() <= 40) return v.toString();
    return {};
}

TMessageAck AckOf(const QJsonObject& o) {
    TMessageAck a;
    a.Id = o.value(QLatin1String("id")).toString();
    a.Chat = o.value(QLatin1String("chat")).toString();
    a.Ack = o.value(QLatin1String("ack")).toInt();
    // A lookup's answer says what it found; an ack change is of a message the page has.
    const QString state = o.value(QLatin1String("state")).toString();
    if (state == QLatin1String("absent"))
        a.Lookup = TMessageAck::State::Absent;
    else if (state == QLatin1String("found") || (state.isEmpty() && !a.Id.isEmpty()))
        a.Lookup = TMessageAck::State::Found;
    else
        a.Lookup = TMessageAck::State::Unknown;
    a.Ticket = TicketOf(o);
    return a;
}

enum class Report { Error, Capabilities, Accepted, Result, Ack, Acks, Standing, None };

// The page script's own reports, named whole, letter case and surrounding blanks ignored.
Report ReportNamed(const QString& name) {
    const QString n = name.trimmed();
    const std::pair<const char*, Report> names[] = {
        {kPageErrorReply, Report::Error},         {kPageCapabilitiesReply, Report::Capabilities},
        {kSendAcceptedReply, Report::Accepted},   {kSendResultReply, Report::Result},
        {kMessageAckReply, Report::Ack},          {kMessageAcksReply, Report::Acks},
        {kAccountStandingReply, Report::Standing}};
    for (const auto& [text, report] : names)
        if (n.compare(QLatin1String(text), Qt::CaseInsensitive) == 0) return report;
    return Report::None;
}

TPageEvent DecodeReport(Report report, const QString& name, const QString& raw) {
    QJsonParseError parsed;
    const QJsonDocument doc = QJsonDocument::fromJson(raw.toUtf8(), &parsed);
    if (parsed.error != QJsonParseError::NoError || !doc.isObject())
        return BadReport{name.trimmed(), parsed.errorString()};
    const QJsonObject body = doc.object();
    auto text = [&body](const char* key) { return body.value(QLatin1String(key)).toString(); };
    switch (report) {
    case Report::Error: {
        const QString function = text("function");
        QString reason = text("result");
        // The result repeats the function's name in front of the reason.
        if (reason.startsWith(function + QStringLiteral(": ")))
            reason = reason.mid(function.size() + 2);
        return PageError{function, reason, raw};
    }
    case Report::Capabilities: {
        const QJsonObject caps = body.value(QLatin1String("result")).toObject();
        QStringList missing;
        for (const QJsonValue& m : caps.value(QLatin1String("missing")).toArray())
            if (missing.size() < 60) missing << m.toString().left(120);
        return Capabilities{CapabilitiesSummary(caps),
                            caps.value(QLatin1String("version")).toString().left(40), missing};
    }
    case Report::Accepted:
        return SendAccepted{text("function"), text("chat"), text("id"), raw, TicketOf(body)};
    case Report::Result:
        return SendResult{text("function"),
                          text("chat"),
                          text("id"),
                          text("error"),
                          raw,
                          TicketOf(body),
                          text("kind"),
                          CodeOf(body.value(QLatin1String("code"))),
                          body.contains(QLatin1String("unanswered"))
                              ? Bounded(body.value(QLatin1String("unanswered")).toString())
                              : QString()};
    case Report::Ack:
        return Acks{{AckOf(body)}, false};
    case Report::Acks: {
        // A lookup's answer names its key, as a send's answer its ticket (TicketOf's rules).
        Acks acks{
            {},
            true,
            TicketOf(QJsonObject{{QStringLiteral("ticket"), body.value(QLatin1String("key"))}})};
        const QJsonArray list = body.value(QLatin1String("result")).toArray();
        for (qsizetype i = 0; i < list.size() && i < kMaxLookupAnswers; ++i)
            acks.List << AckOf(list.at(i).toObject());
        return acks;
    }
    case Report::Standing:
        return Standing{TAccountStanding::FromJson(body.value(QLatin1String("result")).toObject(),
                                                   QDateTime::currentDateTime()),
                        raw};
    case Report::None:
        break;
    }
    return Nothing{};
}

TPageEvent DecodeData(const TResponseConsoleMessage& reply) {
    const QString& r = reply.Result();
    switch (reply.TypeHeader()) {
    case TTypeHeader::Th_GetAllContacts:
        return Contacts{CreateFrom<TRetornoAllContacts>(r)};
    case TTypeHeader::Th_GetAllChats:
        return Chats{CreateFrom<TChatList>(r), false};
    case TTypeHeader::Th_GetUnreadMessages:
        return Chats{CreateFrom<TChatList>(r), true};
    case TTypeHeader::Th_GetBatteryLevel:
        return Battery{CreateFrom<TResponseBattery>(r)->Result()};
    case TTypeHeader::Th_GetQrCodeForm:
    case TTypeHeader::Th_GetQrCodeWEB:
        // Built from the whole reply, unlike the other kinds, which bind the result alone.
        return QrCode{TQrCodeClass::Create(reply.JsonString(), 0)};
    case TTypeHeader::Th_GetMyNumber:
        return MyNumber{CreateFrom<TResponseMyNumber>(r)->Result()};
    case TTypeHeader::Th_OnChangeConnect:
        return LoginChanged{CreateFrom<TOnChangeConnect>(r)->Result()};
    case TTypeHeader::Th_GetCheckIsValidNumber:
        return ValidNumber{CreateFrom<TResponseCheckIsValidNumber>(r)};
    case TTypeHeader::Th_GetCheckIsConnected:
        return Connected{CreateFrom<TResponseCheckIsConnected>(r)};
    default:
        return OtherData{};
    }
}

TPageEvent DecodeMessage(const TResponseConsoleMessage& reply) {
    if (reply.JsonString().isEmpty() || reply.JsonString() == kEmptyList) return Nothing{};
    // Names are tested before the type header, so a report is decoded the same way whatever header
    // it was bound with.
    if (const Report report = ReportNamed(reply.Name()); report != Report::None)
        return DecodeReport(report, reply.Name(), reply.Result());
    if (reply.TypeHeader() == TTypeHeader::Th_None) {
        if (reply.Result().isEmpty()) return Nothing{};
        return Unknown{reply.Result()};
    }
    // Tested before DecodeData, so an empty list of a known type reaches the receiver as
    // EmptyList, not as a bound but empty Contacts or Chats.
    if (reply.Result() == kEmptyList) return EmptyList{reply.JsonString()};
    return DecodeData(reply);
}
} // namespace

TPageEvent DecodeReply(const QString& text) {
    // The bound reply is a temporary that lives until DecodeMessage returns, so an event must hold
    // its own values and no reference into the reply.
    return DecodeMessage(*CreateFrom<TResponseConsoleMessage>(text));
}

QString CapabilitiesSummary(const QJsonObject& caps) {
    QStringList parts;
    const QJsonObject each = caps.value(QLatin1String("capabilities")).toObject();
    // QJsonObject iterates in key order, so the line lists capabilities sorted by name. One that
    // is ok and one lacking two functions read "acks ok; send falta a, b".
    for (auto it = each.begin(); it != each.end(); ++it) {
        const QJsonObject c = it.value().toObject();
        if (c.value(QLatin1String("ok")).toBool()) {
            parts << it.key() + QStringLiteral(" ok");
            continue;
        }
        QStringList missing;
        for (const QJsonValue& m : c.value(QLatin1String("missing")).toArray())
            missing << m.toString();
        parts << it.key() + QStringLiteral(" falta ") + missing.join(QStringLiteral(", "));
    }
    QString version = caps.value(QLatin1String("version")).toString();
    if (version.isEmpty()) version = QStringLiteral("(versão desconhecida)");
    // The three texts go in through one arg call, so a "%2" inside the version is not taken for a
    // placeholder.
    return QStringLiteral("WhatsApp Web %1, script %2: %3")
        .arg(version, caps.value(QLatin1String("script")).toString(),
             parts.join(QStringLiteral("; ")));
}
