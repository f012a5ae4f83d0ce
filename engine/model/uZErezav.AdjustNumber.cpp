#include "model/uZErezav.AdjustNumber.h"

namespace {
// Only the ASCII digits count; digits of other scripts are dropped too.
QString Digits(const QString& s) {
    QString d;
    d.reserve(s.size());
    for (QChar c : s)
        if (c >= u'0' && c <= u'9') d.append(c);
    return d;
}

// The edit mask walk: '0' takes the next character (a blank when none is left), "\x" inserts x;
// what is left over stays at the end.
QString ApplyMask(const QString& mask, const QString& text) {
    QString out;
    qsizetype used = 0;
    for (qsizetype i = 0; i < mask.size() && mask[i] != u';'; ++i) {
        if (mask[i] == u'\\' && i + 1 < mask.size()) {
            out.append(mask[++i]);
        } else if (mask[i] == u'0') {
            out.append(used < text.size() ? text[used++] : QChar(u' '));
        } else {
            out.append(mask[i]);
        }
    }
    out.append(text.mid(used));
    return out;
}
} // namespace

QString ZErezavAdjusteNumber::FormatIn(const QString& PNum) const {
    QString result;
    if (!AutoAdjust) {
        result = PNum;
    } else {
        QString d = Digits(PNum);
        const int one = AllowOneDigitMore ? 1 : 0;
        const int L = LengthDDD + LengthPhone;
        const int longestAdjustable = LengthDDI + L + 1 + one;
        if (d.size() < L) {
            result.clear();
        } else if (d.size() > longestAdjustable) {
            result = PNum; // groups and lists
        } else if (d.size() <= L + one) {
            if (d.left(LengthDDI) != QString::number(DDIDefault))
                d = QString::number(DDIDefault) + d;
            result = d + QStringLiteral("@c.us");
        } else {
            result = PNum;
        }
    }
    if (result.isEmpty()) throw InvalidNumberError();
    return result;
}

QString ZErezavAdjusteNumber::FormatOut(const QString& PNum) const {
    const QString ddi = PNum.left(LengthDDI);
    const QString ddd = PNum.mid(LengthDDI, LengthDDD);
    const QString rest = PNum.mid(LengthDDI + LengthDDD);
    const QString mask =
        rest.size() > 8 ? QStringLiteral("0\\.0000\\-0000;0;") : QStringLiteral("0000\\-0000;0;");
    return QStringLiteral("+") + ddi + QStringLiteral(" (") + ddd + QStringLiteral(") ") +
           ApplyMask(mask, rest);
}
