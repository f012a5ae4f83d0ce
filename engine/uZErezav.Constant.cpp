/*
 * Helpers that turn enum values into names and back, pump events during a wait, and prepare text
 * for commands and data URIs. The name table drives both directions of the enum mapping:
 * TypeHeaderName indexes it, and ReplyNameToHeader searches it through TypeHeaderName. The text
 * helpers are independent of each other and return new strings, leaving their arguments unchanged.
 * Nothing here keeps mutable state between calls.
 */
#include "uZErezav.Constant.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <array>

namespace {
// Position is the enum's numeric value, so a reordered or inserted entry must be matched in
// TTypeHeader. Keep the three-character "Th_" prefix, because ReplyNameToHeader cuts off exactly
// that many characters.
constexpr std::array<const char*, kTypeHeaderCount> kNames = {"Th_None",
                                                              "Th_GetAllContacts",
                                                              "Th_GetAllChats",
                                                              "Th_GetUnreadMessages",
                                                              "Th_GetBatteryLevel",
                                                              "Th_GetQrCodeForm",
                                                              "Th_GetQrCodeWEB",
                                                              "Th_GetMyNumber",
                                                              "Th_OnChangeConnect",
                                                              "Th_GetReserv1",
                                                              "Th_GetReserv2",
                                                              "Th_GetReserv3",
                                                              "Th_GetReserv4",
                                                              "Th_GetReserv5",
                                                              "Th_GetReserv6",
                                                              "Th_GetReserv7",
                                                              "Th_GetCheckIsValidNumber",
                                                              "Th_GetCheckIsConnected",
                                                              "Th_Disconnected",
                                                              "Th_Disconnecting",
                                                              "Th_Connected",
                                                              "Th_ConnectedDown",
                                                              "Th_Connecting",
                                                              "Th_ConnectingFt_Desktop",
                                                              "Th_ConnectingFt_HTTP",
                                                              "Th_ConnectingNoPhone",
                                                              "Th_Destroy",
                                                              "Th_Destroying",
                                                              "Th_NewSyncContact",
                                                              "Th_Initializing",
                                                              "Th_Initialized",
                                                              "Th_Abort",
                                                              "Th_ForceDisconnect",
                                                              "Th_AlterConfig"};
} // namespace

// The value must lie below kTypeHeaderCount, since the array index is not checked.
QString TypeHeaderName(TTypeHeader t) {
    return QString::fromLatin1(kNames[static_cast<size_t>(t)]);
}

namespace zerezav_versions {
// Reads the environment on each call, so nothing is cached; an unset variable gives an empty
// string.
QString PageScriptUrl() {
    return qEnvironmentVariable("ZEREZAV_JS_URL");
}
} // namespace zerezav_versions

// Blocks the caller for at least ms while still delivering events, so slots and timers can run
// before it returns and may change the caller's state. Zero or a negative ms still gives one round
// of events.
void WaitProcessing(int ms) {
    QElapsedTimer t;
    t.start();
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
    int sleeps = 0;
    while (t.elapsed() < ms) {
        QThread::msleep(1);
        // Events run on every 11th sleep, so roughly every 11 ms or slower. A slow handler can
        // push the total wait past ms.
        if (++sleeps % 11 == 0 && QCoreApplication::instance()) QCoreApplication::processEvents();
    }
}

// Matching ignores case and outer spaces, and falls back to Th_None. Headers numbered above
// Th_Initialized are never returned.
TTypeHeader ReplyNameToHeader(const QString& name) {
    const QString t = name.trimmed().toLower();
    if (t.isEmpty()) return TTypeHeader::Th_None;
    constexpr int lastReply = static_cast<int>(TTypeHeader::Th_Initialized);
    // The exact pass must come first: "connected" would otherwise stop at Th_GetCheckIsConnected,
    // which contains it and sits earlier in the table than Th_Connected.
    for (int i = 0; i <= lastReply; ++i) {
        if (TypeHeaderName(TTypeHeader(i)).toLower().mid(3) == t && i != 0) return TTypeHeader(i);
    }
    // Partial names take the lowest match, so "getall" gives Th_GetAllContacts. Full names with
    // the prefix are also resolved here.
    for (int i = 0; i <= lastReply; ++i) {
        if (TypeHeaderName(TTypeHeader(i)).toLower().contains(t)) return TTypeHeader(i);
    }
    return TTypeHeader::Th_None;
}

QString DataUriPrefix(const QString& fileName) {
    // Dropping the folders first keeps a dot in a directory name from passing as an extension.
    // With no separator, -1 + 1 keeps the whole string.
    const QString name =
        fileName.mid(qMax(fileName.lastIndexOf('/'), fileName.lastIndexOf('\\')) + 1);
    const qsizetype dot = name.lastIndexOf('.');
    const QString ext = dot < 0 ? QString() : name.mid(dot + 1).toLower();
    static const char* kImages[] = {"jpg", "jpeg", "tif", "ico", "bmp", "png", "raw"};
    // The empty check matters because every string contains the empty one. "photo.PNG" yields
    // "data:image/png;base64,", while "a.pdf" falls through to the application form.
    for (const char* image : kImages)
        if (!ext.isEmpty() && QString::fromLatin1(image).contains(ext))
            return QStringLiteral("data:image/") + ext + QStringLiteral(";base64,");
    return QStringLiteral("data:application/") + ext + QStringLiteral(";base64,");
}

// Accepts the tag with or without brackets: "name" and "<name" both become "<name>". Every
// occurrence is replaced, in any letter case, and value is inserted as given.
QString ReplaceTag(const QString& command, const QString& tag, const QString& value) {
    QString full = tag;
    if (!full.contains('<')) full.prepend('<');
    if (!full.contains('>')) full.append('>');
    QString out = command;
    return out.replace(full, value, Qt::CaseInsensitive);
}

// Strips control characters as well as spaces, but keeps a non-breaking space, which trimmed()
// would remove. Blank input makes b meet e and gives an empty string.
QString TrimValue(const QString& value) {
    qsizetype b = 0, e = value.size();
    while (b < e && value[b].unicode() <= 0x20)
        ++b;
    while (e > b && value[e - 1].unicode() <= 0x20)
        --e;
    return value.mid(b, e - b);
}

QString EscapeForScript(const QString& value) {
    QString out;
    out.reserve(value.size() + 8);
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char16_t c = value[i].unicode();
        if (c == u'\\')
            out += QStringLiteral("\\\\");
        else if (c == u'\r' && i + 1 < value.size() && value[i + 1] == u'\n') {
            out += QStringLiteral("\\n");
            // Skips the line feed of a CR LF pair, which would otherwise produce a second \n. A
            // lone carriage return is dropped.
            ++i;
        } else if (c == u'\r')
            continue;
        else if (c == u'"')
            out += QStringLiteral("\\\"");
        else if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c < 0x20 || c == 0x7F || c == 0x2028 || c == 0x2029)
            out += QStringLiteral("\\u%1").arg(int(c), 4, 16, QChar(u'0'));
        else
            out.append(QChar(c));
    }
    return out;
}
