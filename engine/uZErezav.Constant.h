#pragma once
#include <QString>
#include <functional>

// Reply and notification kinds of the page bridge, in wire order.
enum class TTypeHeader {
    Th_None = 0,
    Th_GetAllContacts,
    Th_GetAllChats,
    Th_GetUnreadMessages,
    Th_GetBatteryLevel,
    Th_GetQrCodeForm,
    Th_GetQrCodeWEB,
    Th_GetMyNumber,
    Th_OnChangeConnect,
    Th_GetReserv1,
    Th_GetReserv2,
    Th_GetReserv3,
    Th_GetReserv4,
    Th_GetReserv5,
    Th_GetReserv6,
    Th_GetReserv7,
    Th_GetCheckIsValidNumber,
    Th_GetCheckIsConnected,
    Th_Disconnected,
    Th_Disconnecting,
    Th_Connected,
    Th_ConnectedDown,
    Th_Connecting,
    Th_ConnectingFt_Desktop,
    Th_ConnectingFt_HTTP,
    Th_ConnectingNoPhone,
    Th_Destroy,
    Th_Destroying,
    Th_NewSyncContact,
    Th_Initializing,
    Th_Initialized,
    Th_Abort,
    Th_ForceDisconnect,
    Th_AlterConfig,
};
inline constexpr int kTypeHeaderCount = 34;

// Waits ms milliseconds, pumping the UI message queue once first and then after every 11
// sleeps of 1 ms, so timers, posted events and replies are handled during every pause.
void WaitProcessing(int ms);

// Reply name to kind: exact pass over the names without "Th_", then a substring pass;
// Th_Abort, Th_ForceDisconnect and Th_AlterConfig are never the answer.
TTypeHeader ReplyNameToHeader(const QString& name);

// The member's name as declared ("Th_GetAllChats").
QString TypeHeaderName(TTypeHeader t);

class TClassPadrao;
// Header, value text, object (owned by the sender).
using TNotificationCenter = std::function<void(TTypeHeader, const QString&, TClassPadrao*)>;

namespace zerezav_versions {
inline const QString ZErezav = QStringLiteral("1.0.2.18");
inline const QString CEF4 = QStringLiteral("78.3.9.0");
inline const QString Chrome = QStringLiteral("78.0.3904.108");
inline const QString Dlls = QStringLiteral("libcef.dll / chrome_elf.dll");
// Download address of the page script: a setting of the installation (ZEREZAV_JS_URL).
QString PageScriptUrl();
} // namespace zerezav_versions
