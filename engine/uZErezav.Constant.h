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

// File kinds sent as images.
enum class TSendFile_Image { Tsf_Jpg, Tsf_Jpeg, Tsf_Tif, Tsf_Ico, Tsf_Bmp, Tsf_Png, Tsf_Raw };

// "data:image/png;base64," for image kinds, "data:application/<ext>;base64," for the rest.
QString DataUriPrefix(const QString& fileName);

// Replaces every occurrence of the tag ("#MSG_PHONE#" or "<#MSG_PHONE#>"), any letter case.
QString ReplaceTag(const QString& command, const QString& tag, const QString& value);

// Leading and trailing blanks and control characters removed.
QString TrimValue(const QString& value);

// Makes a value safe inside a double-quoted one-line script string: backslashes doubled,
// CR LF and LF become the escape \n, other CRs go, quotes get a backslash, and the remaining
// control characters and the line/paragraph separators are written as \uXXXX escapes.
QString EscapeForScript(const QString& value);

// Page command templates; placeholders between "<#" and "#>".
namespace FrmConsole_JS {
inline const QString Send =
    QStringLiteral("Store.WapQuery.sendChatstateComposing(\"<#MSG_PHONE#>\");window.WAPI."
                   "sendMessageToID(\"<#MSG_PHONE#>\",\"<#MSG_CORPO#>\")");
inline const QString SendBase64 = QStringLiteral(
    "Store.WapQuery.sendChatstateComposing(\"<#MSG_PHONE#>\");window.WAPI.sendImage(\"<#MSG_BASE64#"
    ">\",\"<#MSG_PHONE#>\", \"<#MSG_NOMEARQUIVO#>\", \"<#MSG_CORPO#>\")");
inline const QString SendContact =
    QStringLiteral("Store.WapQuery.sendChatstateComposing(\"<#MSG_PHONE#>\");window.WAPI."
                   "sendContact(\"<#MSG_PHONE_DEST#>\", \"<#MSG_PHONE#>\")");
inline const QString SendLinkPreview = QStringLiteral(
    "Store.WapQuery.sendChatstateComposing(\"<#MSG_PHONE#>\");window.WAPI.sendLinkWithAutoPreview("
    "\"<#MSG_PHONE#>\", \"<#MSG_LINK#>\", \"<#MSG_CORPO#>\")");
inline const QString SendLocation = QStringLiteral(
    "Store.WapQuery.sendChatstateComposing(\"<#MSG_PHONE#>\");window.WAPI.sendLocation(\"<#MSG_"
    "PHONE#>\", \"<#MSG_LAT#>\", \"<#MSG_LNG#>\", \"<#MSG_CORPO#>\")");
inline const QString CheckIsValidNumber = QStringLiteral(
    "window.WAPI.isValidNumber(\"<#MSG_PHONE#>\").then(result => "
    "SetConsoleMessage(\"GetCheckIsValidNumber\", JSON.stringify(result))).catch(error => "
    "SetConsoleMessage(\"GetCheckIsValidNumber\", JSON.stringify(error)));");
inline const QString ReadMessages = QStringLiteral("window.WAPI.sendSeen(\"<#MSG_PHONE#>\")");
inline const QString DeleteMessages =
    QStringLiteral("window.WAPI.deleteConversation(\"<#MSG_PHONE#>\")");
inline const QString StartMonitor = QStringLiteral("startMonitor(intervalSeconds=<#TEMPO#>)");
inline const QString StopMonitor = QStringLiteral("stopMonitor();");
inline const QString GetAllContacts = QStringLiteral("window.WAPI.getAllContacts();");
inline const QString GetAllChats = QStringLiteral("window.WAPI.getAllChats();");
inline const QString GetUnreadMessages =
    QStringLiteral("window.WAPI.getUnreadMessages(includeMe=\"True\", "
                   "includeNotifications=\"True\", use_unread_count=\"True\");");
inline const QString GetBatteryLevel = QStringLiteral("window.WAPI.getBatteryLevel();");
inline const QString GetMyNumber = QStringLiteral("getMyNumber();");
inline const QString CheckDelivered = QStringLiteral("window.WAPI.checkDelivered();");
inline const QString CheckIsConnected = QStringLiteral("window.WAPI.isConnected();");
inline const QString CheckLoggedIn = QStringLiteral("WAPI.isLoggedIn();");
inline const QString Logout = QStringLiteral("localStorage.clear(); location.reload();");
inline const QString CaptureQrCodeWeb = QStringLiteral(
    "var AQrCode = "
    "document.getElementsByTagName(\"canvas\")[0].toDataURL(\"image/"
    "png\");console.log(JSON.stringify({\"name\":\"getQrCodeWEB\",\"result\":{AQrCode}}));");
inline const QString CaptureQrCodeForm = QStringLiteral(
    "var AQrCode = "
    "document.getElementsByTagName(\"canvas\")[0].toDataURL(\"image/"
    "png\");console.log(JSON.stringify({\"name\":\"getQrCode\",\"result\":{AQrCode}}));");
} // namespace FrmConsole_JS
