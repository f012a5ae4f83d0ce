/*
 * Reads the settings from a text file by position, not by key: Read cuts the decoded text into at
 * most eight lines, and the accessors give a default for a port or character set that cannot be
 * used.
 */
#include "IniConf.h"

#include <QRegularExpression>
#include "platform/TextCodec.h"

#include <QFile>

QString IniConf::Port() const {
    return lines[7].trimmed().isEmpty() ? QStringLiteral("3050") : lines[7];
}

IniConf IniConf::Read(const QString& fileName) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw IniConfError(QStringLiteral("Não foi possível abrir o arquivo %1: %2")
                               .arg(fileName, f.errorString())
                               .toStdString());
    QString text = textcodec::DecodeAnsiOrUtf8(f.readAll());
    IniConf conf;
    qsizetype pos = 0;
    for (auto& line : conf.lines) {
        if (pos >= text.size()) break;
        qsizetype end = pos;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n')
            ++end;
        line = text.mid(pos, end - pos);
        // "\r\n", a lone "\r" and a lone "\n" each end one line, and an empty line keeps its
        // place: "a\r\n\r\nb" gives "a", "" and "b".
        if (end < text.size() && text[end] == '\r') ++end;
        if (end < text.size() && text[end] == '\n') ++end;
        pos = end;
    }
    return conf;
}

QString IniConf::Charset() const {
    const QString c = lines[5].trimmed().toUpper();
    static const QRegularExpression name(QStringLiteral("^[A-Z0-9_]{1,31}$"));
    return name.match(c).hasMatch() ? c : QStringLiteral("WIN1252");
}
