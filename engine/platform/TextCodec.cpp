#include "TextCodec.h"

#include <QStringDecoder>

namespace textcodec {
namespace {
// Code points of bytes 0x80..0x9F in Windows-1252; 0 where the code page has a hole.
constexpr char16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

bool IsValidUtf8(const QByteArray& bytes) {
    QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder does its work when the result becomes a QString, so s is needed for hasError()
    // although its text is dropped.
    QString s = dec.decode(bytes);
    return !dec.hasError();
}
} // namespace

QString FromWin1252(const QByteArray& bytes) {
    QString out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        auto b = static_cast<unsigned char>(c);
        // 0x80 becomes U+20AC by the table; a hole such as 0x81 falls through to the code point of
        // the same number.
        if (b >= 0x80 && b <= 0x9F && kHigh[b - 0x80] != 0)
            out.append(QChar(kHigh[b - 0x80]));
        else
            out.append(QChar(char16_t(b)));
    }
    return out;
}

QByteArray ToWin1252(const QString& text, bool* lossless) {
    QByteArray out;
    out.reserve(text.size());
    bool ok = true;
    for (QChar ch : text) {
        char16_t u = ch.unicode();
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            out.append(char(u));
            continue;
        }
        int found = -1;
        for (int i = 0; i < 32; ++i)
            if (kHigh[i] != 0 && kHigh[i] == u) found = i;
        if (found >= 0) {
            // The table index is the byte's distance from 0x80: U+2122 stands at 25 and gives
            // 0x99.
            out.append(char(0x80 + found));
        } else {
            out.append('?');
            ok = false;
        }
    }
    if (lossless) *lossless = ok;
    return out;
}

QByteArray ToAscii7(const QString& text) {
    QByteArray out;
    out.reserve(text.size());
    for (QChar ch : text)
        out.append(ch.unicode() < 0x80 ? char(ch.unicode()) : '?');
    return out;
}

QString DecodeAnsiOrUtf8(const QByteArray& bytes) {
    // The order matters: FromWin1252 accepts any bytes, so it can only come last.
    if (bytes.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(bytes.mid(3));
    if (IsValidUtf8(bytes)) return QString::fromUtf8(bytes);
    return FromWin1252(bytes);
}

QByteArray EncodeAnsiOrUtf8(const QString& text) {
    bool lossless = false;
    QByteArray ansi = ToWin1252(text, &lossless);
    return lossless ? ansi : text.toUtf8();
}
QString LogLine(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool bidi = (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
        if (u >= 0x20 && u != 0x7F && !(u >= 0x80 && u < 0xA0) && u != 0x2028 && u != 0x2029 &&
            !bidi) {
            out += c;
        } else if (u == u'\n') {
            out += QStringLiteral("\\n");
        } else if (u == u'\r') {
            out += QStringLiteral("\\r");
        } else if (u == u'\t') {
            out += QStringLiteral("\\t");
        } else {
            out += QStringLiteral("\\u{%1}").arg(uint(u), 4, 16, QLatin1Char('0'));
        }
    }
    return out;
}
} // namespace textcodec
