#include "uZErezav.Constant.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <array>

namespace {
constexpr std::array<const char*, kTypeHeaderCount> kNames = {
    "Th_None",          "Th_GetAllContacts",        "Th_GetAllChats",
    "Th_GetUnreadMessages", "Th_GetBatteryLevel",   "Th_GetQrCodeForm",
    "Th_GetQrCodeWEB",  "Th_GetMyNumber",           "Th_OnChangeConnect",
    "Th_GetReserv1",    "Th_GetReserv2",            "Th_GetReserv3",
    "Th_GetReserv4",    "Th_GetReserv5",            "Th_GetReserv6",
    "Th_GetReserv7",    "Th_GetCheckIsValidNumber", "Th_GetCheckIsConnected",
    "Th_Disconnected",  "Th_Disconnecting",         "Th_Connected",
    "Th_ConnectedDown", "Th_Connecting",            "Th_ConnectingFt_Desktop",
    "Th_ConnectingFt_HTTP", "Th_ConnectingNoPhone", "Th_Destroy",
    "Th_Destroying",    "Th_NewSyncContact",        "Th_Initializing",
    "Th_Initialized",   "Th_Abort",                 "Th_ForceDisconnect",
    "Th_AlterConfig"};
} // namespace

QString TypeHeaderName(TTypeHeader t) {
    return QString::fromLatin1(kNames[static_cast<size_t>(t)]);
}

namespace zerezav_versions {
QString PageScriptUrl() {
    return qEnvironmentVariable("ZEREZAV_JS_URL");
}
} // namespace zerezav_versions

void WaitProcessing(int ms) {
    QElapsedTimer t;
    t.start();
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
    int sleeps = 0;
    while (t.elapsed() < ms) {
        QThread::msleep(1);
        if (++sleeps % 11 == 0 && QCoreApplication::instance()) QCoreApplication::processEvents();
    }
}

TTypeHeader ReplyNameToHeader(const QString& name) {
    const QString t = name.trimmed().toLower();
    if (t.isEmpty()) return TTypeHeader::Th_None;
    constexpr int lastReply = static_cast<int>(TTypeHeader::Th_Initialized);
    for (int i = 0; i <= lastReply; ++i) {
        if (TypeHeaderName(TTypeHeader(i)).toLower().mid(3) == t && i != 0) return TTypeHeader(i);
    }
    for (int i = 0; i <= lastReply; ++i) {
        if (TypeHeaderName(TTypeHeader(i)).toLower().contains(t)) return TTypeHeader(i);
    }
    return TTypeHeader::Th_None;
}
