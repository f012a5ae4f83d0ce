#pragma once
#include <QByteArray>
#include <QString>

// Text files shared with the Windows build: Windows-1252 when every character fits,
// UTF-8 otherwise; reading accepts both.
namespace textcodec {
QString DecodeAnsiOrUtf8(const QByteArray& bytes);
QByteArray EncodeAnsiOrUtf8(const QString& text);
// Windows-1252 bytes; characters that do not fit become '?'.
QByteArray ToWin1252(const QString& text, bool* lossless = nullptr);
QString FromWin1252(const QByteArray& bytes);
// 7-bit ASCII; every other character becomes '?'.
QByteArray ToAscii7(const QString& text);
// One line of a log: line breaks, other control characters and the marks that reorder or
// break text shown as \n, \r, \t or \u{XXXX}, so what others wrote cannot make a line of its own.
QString LogLine(const QString& text);
} // namespace textcodec
