#include "uZErezav.Constant.h"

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
