#include "uZErezav.Standing.h"

#include <QJsonValue>
#include <algorithm>

namespace {
// A count of messages: whole, 0 to a million (WhatsApp's quotas are in the hundreds).
int Count(const QJsonValue& v) {
    const double d = v.toDouble(0);
    return d >= 0 && d <= 1e6 ? int(d) : 0;
}

// Unix seconds from 2000 to 2100; anything else is no time.
QDateTime Seconds(const QJsonValue& v) {
    const double d = v.toDouble(0);
    if (!(d >= 946684800.0 && d <= 4102444800.0)) return {};
    return QDateTime::fromSecsSinceEpoch(qint64(d));
}

QString Word(const QJsonValue& v) {
    QString s = v.toString().left(40);
    s.removeIf([](QChar c) { return !(c.isLetterOrNumber() || c == u'_'); });
    return s;
}
} // namespace

TAccountStanding TAccountStanding::FromJson(const QJsonObject& result, const QDateTime& received) {
    TAccountStanding s;
    if (const QJsonObject c = result.value(QLatin1String("cap")).toObject(); !c.isEmpty()) {
        s.cap.Known = true;
        s.cap.Status = Word(c.value(QLatin1String("status")));
        s.cap.Used = Count(c.value(QLatin1String("used")));
        s.cap.Total = Count(c.value(QLatin1String("total")));
        s.cap.CycleEnd = Seconds(c.value(QLatin1String("cycleEnd")));
        s.cap.Capped = c.value(QLatin1String("capped")).toBool();
        s.cap.Warned = c.value(QLatin1String("warned")).toBool();
    }
    if (const QJsonObject t = result.value(QLatin1String("timelock")).toObject(); !t.isEmpty()) {
        s.timelock.Known = true;
        s.timelock.Active = t.value(QLatin1String("active")).toBool();
        s.timelock.Enforcement = Word(t.value(QLatin1String("enforcement")));
        s.timelock.Ends = Seconds(t.value(QLatin1String("ends")));
    }
    if (const QJsonObject r = result.value(QLatin1String("refused")).toObject(); !r.isEmpty()) {
        const int reason = r.value(QLatin1String("reason")).toInt();
        if (reason == kTempBanned || reason == kLocked || reason == kBrowserRefused) {
            s.refused.Reason = reason;
            const double expire = r.value(QLatin1String("expire")).toDouble(0);
            if (reason == kTempBanned && expire > 0)
                s.refused.Until = received.addSecs(qint64(std::min(expire, 366.0 * 86400)));
        }
    }
    return s;
}
