/*
 * Reads and edits an INI file as a list of text lines, so comments and blank lines survive a
 * write. Reading returns the first matching key of the section; writing changes or inserts one
 * line and stores the whole list again. The bool and count methods are built on the string ones.
 * No content is kept between calls, so a read sees what is on disk at that moment.
 */
#include "IniFile.h"
#include "TextCodec.h"

#include <QFile>
#include <QSaveFile>

namespace {
// A header needs both brackets; text after the closing one is ignored, so "[ Main ] x" names Main.
bool IsSection(const QString& line, QString* name) {
    QString t = line.trimmed();
    if (!t.startsWith('[')) return false;
    int close = t.indexOf(']');
    if (close < 0) return false;
    if (name) *name = t.mid(1, close - 1).trimmed();
    return true;
}

// Splits "key=value"; comment lines and lines without '=' are not entries.
bool IsEntry(const QString& line, QString* key, QString* value) {
    QString t = line.trimmed();
    if (t.isEmpty() || t.startsWith(';')) return false;
    // The first '=' divides, so "a=b=c" gives key a and value "b=c"; a line starting with '=' is
    // no entry.
    int eq = line.indexOf('=');
    if (eq <= 0) return false;
    if (key) *key = line.left(eq).trimmed();
    if (value) *value = line.mid(eq + 1).trimmed();
    return true;
}

bool SameName(const QString& a, const QString& b) {
    return QString::compare(a, b, Qt::CaseInsensitive) == 0;
}
} // namespace

QStringList IniFile::LoadLines() const {
    QFile f(FFileName);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QString text = textcodec::DecodeAnsiOrUtf8(f.readAll());
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace('\r', '\n');
    QStringList lines = text.split('\n');
    // Text ending in a line break splits into one extra empty piece; keeping it would add a blank
    // line on each store.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

void IniFile::StoreLines(const QStringList& lines) {
    QString text;
    for (const QString& l : lines)
        text += l + QLatin1String("\r\n");
    // QSaveFile writes a temporary file and replaces the target on commit, so a failed write
    // leaves the old file intact.
    QSaveFile f(FFileName);
    if (!f.open(QIODevice::WriteOnly) || f.write(textcodec::EncodeAnsiOrUtf8(text)) < 0 ||
        !f.commit())
        throw IniWriteError(
            QStringLiteral("Não foi possível gravar o arquivo %1").arg(FFileName).toStdString());
}

QString IniFile::ReadString(const QString& section, const QString& key, const QString& def) const {
    QString current, k, v;
    bool inSection = false;
    for (const QString& line : LoadLines()) {
        if (IsSection(line, &current)) {
            inSection = SameName(current, section);
        } else if (inSection && IsEntry(line, &k, &v) && SameName(k, key)) {
            return v;
        }
    }
    return def;
}

bool IniFile::ReadBool(const QString& section, const QString& key, bool def) const {
    bool ok = false;
    int n = ReadString(section, key, QString()).toInt(&ok);
    // "2" is true and "0" false; a missing key or text such as "yes" is no number and gives def.
    return ok ? n != 0 : def;
}

bool IniFile::ValueExists(const QString& section, const QString& key) const {
    const QString marker = QStringLiteral("\x01missing\x01");
    // A key with an empty value still exists, which an empty default could not show.
    return ReadString(section, key, marker) != marker;
}

void IniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    QStringList lines = LoadLines();
    const QString entry = key + '=' + value;
    QString current, k;
    int sectionAt = -1, lastEntryAt = -1;
    for (int i = 0; i < lines.size(); ++i) {
        if (IsSection(lines[i], &current)) {
            if (sectionAt >= 0) break;
            if (SameName(current, section)) sectionAt = lastEntryAt = i;
        } else if (sectionAt >= 0 && IsEntry(lines[i], &k, nullptr)) {
            if (SameName(k, key)) {
                lines[i] = k + '=' + value; // the existing spelling of the key stays
                StoreLines(lines);
                return;
            }
            lastEntryAt = i;
        }
    }
    if (sectionAt < 0) {
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty()) lines << QString();
        lines << '[' + section + ']' << entry;
    } else {
        // With "[A]", "x=1", a blank line and "[B]", lastEntryAt is 1 and the entry goes in at 2,
        // above the blank line.
        lines.insert(lastEntryAt + 1, entry);
    }
    StoreLines(lines);
}

qint64 IniFile::ReadCount(const QString& section, const QString& key, qint64 def) {
    if (!ValueExists(section, key)) {
        // Storing the default can throw IniWriteError, so callers of this read must expect it.
        WriteString(section, key, QString::number(def));
        return def;
    }
    const QString text = ReadString(section, key, QString()).trimmed();
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    if (ok && v >= 0) return v;
    qWarning("%s: [%s] %s = \"%s\" não é um número inteiro de 0 ou mais; vale o padrão %lld",
             qPrintable(FFileName), qPrintable(section), qPrintable(key), qPrintable(text), def);
    return def;
}

void IniFile::WriteBool(const QString& section, const QString& key, bool value) {
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}
