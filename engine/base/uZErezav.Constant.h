#pragma once
#include "PageContract.h"
#include <QString>
#include <functional>
#include <initializer_list>
#include <utility>
#include <stdexcept>

// The engine's errors: the message is the operator's text. Every error the engine raises to its
// caller is one (engine/README.md).
class EngineError : public std::runtime_error {
  public:
    explicit EngineError(const QString& msg) : std::runtime_error(msg.toStdString()) {}
    QString Message() const { return QString::fromStdString(what()); }
};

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

// Reply name to kind: the whole name, letter case and surrounding blanks ignored, against the
// reply names of the kinds' table; Th_None for any other name. Th_Abort, Th_ForceDisconnect and
// Th_AlterConfig have no reply name.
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
// Addresses named in the incompatibility messages: settings of the installation
// (ZEREZAV_SITE_URL for the engine, ZEREZAV_RUNTIME_URL for the browser runtime).
QString EngineSiteUrl();
QString RuntimeSiteUrl();
// The browser-runtime version a page script's header is compared with.
inline const QString CEF4Min = QStringLiteral("78.3.0");
} // namespace zerezav_versions

// Engine status; only Inject_Initialized means ready to send.
enum class TStatusType {
    Inject_Initialized = 0,
    Inject_Initializing,
    Inject_Destroying,
    Inject_Destroy,
    Server_Disconnected,
    Server_Disconnecting,
    Server_Connected,
    Server_ConnectedDown,
    Server_Connecting,
    Server_ConnectingNoPhone,
    Server_ConnectingReaderCode,
    Server_TimeOut,
};
inline constexpr int kStatusTypeCount = 12;

// Where the QR code is shown: a window of its own, the browser form, or only the event.
enum class TFormQrCodeType { Ft_Desktop, Ft_Http, Ft_None };

// Language of the engine's messages.
enum class TLanguageInject { TL_Portugues_BR, TL_English, TL_Espanol, TL_Farsi };

// Every message the engine shows, by key; texts per language in MessageText.
enum class TMsg {
    StatusInjectInitialized,
    StatusInjectInitializing,
    StatusInjectDestroying,
    StatusInjectDestroy,
    StatusServerDisconnected,
    StatusServerDisconnecting,
    StatusServerConnected,
    StatusServerConnectedDown,
    StatusServerConnecting,
    StatusServerConnectingNoPhone,
    StatusServerConnectingReaderCode,
    StatusServerTimeOut,
    GlobalCEFAppNotStarted,
    InvalidNumber,
    NoContent,
    SendFilePrefix,
    InvalidPath, // %s: the path
    FileError,   // %s: the recipient
    UnknownError,
    PreviousSessionClosing,
    ConsoleWithoutInject,
    NotAfterInitialization,
    WaitFinishing,
    ConfirmShutDown,
    ShutDownCaption,
    ShutDownLabel,
    NotConnected,
    UnknownReply,
    BrowserCreateError,
    OnGetQrCodeMissing,
    QrLoading,
    QrPointPhone,
    QrCancel,
    FormCaption,
    FormHeader,
    MemoryUsed,
    MemoryTotal,
    MemoryAvailable,
    MemoryLoad,
    EngineIncompatible,
    RuntimeIncompatible,
    VersionRequired,
    VersionFound,
    TlsLibraryMissing,
    HttpGetError,
    CreateFolderError,
    ValueBetween5And90,
    ProxyAppliesAtStart,
    ProxyKeyringMissing, // %s: the keyring's error
    PageError,           // %s: the page script's function
    BrowserRefused,
    NoAnswer, // %s: seconds
    // Recycling the page: why (%s: the limit), and what happened (%1 why, %2 and %3 MB).
    RecycleByMemory,
    RecycleByAge,
    PageRecycled,
    RecycleLostLogin,
    PageStuck,
    RecycleLimitTooLow, // %s: the limit in MB
    Count_
};
inline constexpr int kMsgCount = static_cast<int>(TMsg::Count_);

// The text of a message in a language; every language has every message.
QString MessageText(TLanguageInject language, TMsg msg);

// Puts the message texts of the chosen language in place; a new language applies at once.
class TTranslatorInject {
  public:
    void SetLanguage(TLanguageInject l) { FLanguage = l; }
    TLanguageInject Language() const { return FLanguage; }
    QString Text(TMsg m) const { return MessageText(FLanguage, m); }
    // The text with its "%s" replaced.
    QString Format(TMsg m, const QString& arg) const;

  private:
    TLanguageInject FLanguage = TLanguageInject::TL_Portugues_BR;
};

class QObject;

// An object whose messages are shown in a language of its own (the engine).
class ITranslatorOwner {
  public:
    virtual const TTranslatorInject& Translator() const = 0;

  protected:
    ~ITranslatorOwner() = default;
};

// Emoji a host may put into its texts.
namespace Emoticons {
inline const QString Sorriso = QString::fromUtf8("\U0001F600");
inline const QString SorrisoOlhos = QString::fromUtf8("\U0001F604");
inline const QString Risada = QString::fromUtf8("\U0001F602");
inline const QString Piscando = QString::fromUtf8("\U0001F609");
inline const QString Apaixonado = QString::fromUtf8("\U0001F60D");
inline const QString Beijo = QString::fromUtf8("\U0001F618");
inline const QString Oculos = QString::fromUtf8("\U0001F60E");
inline const QString Pensativo = QString::fromUtf8("\U0001F914");
inline const QString Triste = QString::fromUtf8("\U0001F622");
inline const QString Chorando = QString::fromUtf8("\U0001F62D");
inline const QString Bravo = QString::fromUtf8("\U0001F620");
inline const QString Surpreso = QString::fromUtf8("\U0001F62E");
inline const QString Joinha = QString::fromUtf8("\U0001F44D");
inline const QString JoinhaNegativo = QString::fromUtf8("\U0001F44E");
inline const QString Palmas = QString::fromUtf8("\U0001F44F");
inline const QString Maos = QString::fromUtf8("\U0001F64F");
inline const QString Ok = QString::fromUtf8("\U0001F44C");
inline const QString Aceno = QString::fromUtf8("\U0001F44B");
inline const QString Coracao = QString::fromUtf8("\u2764\uFE0F");
inline const QString Estrela = QString::fromUtf8("\u2B50");
inline const QString Fogo = QString::fromUtf8("\U0001F525");
inline const QString Festa = QString::fromUtf8("\U0001F389");
inline const QString Presente = QString::fromUtf8("\U0001F381");
inline const QString Telefone = QString::fromUtf8("\U0001F4F1");
inline const QString Email = QString::fromUtf8("\U0001F4E7");
inline const QString Relogio = QString::fromUtf8("\u23F0");
inline const QString Calendario = QString::fromUtf8("\U0001F4C5");
inline const QString Alerta = QString::fromUtf8("\u26A0\uFE0F");
inline const QString Certo = QString::fromUtf8("\u2705");
inline const QString Errado = QString::fromUtf8("\u274C");
inline const QString Foguete = QString::fromUtf8("\U0001F680");
inline const QString Robo = QString::fromUtf8("\U0001F916");
inline const QString BandeiraBrasil = QString::fromUtf8("\U0001F1E7\U0001F1F7");
inline const QString JoinhaPeleMorena = QString::fromUtf8("\U0001F44D\U0001F3FD");
} // namespace Emoticons

// File kinds sent as images.
enum class TSendFile_Image { Tsf_Jpg, Tsf_Jpeg, Tsf_Tif, Tsf_Ico, Tsf_Bmp, Tsf_Png, Tsf_Raw };

// "data:image/png;base64," for image kinds, "data:application/<ext>;base64," for the rest.
QString DataUriPrefix(const QString& fileName);

// Replaces every occurrence of the tag ("#MSG_PHONE#" or "<#MSG_PHONE#>"), any letter case.
QString ReplaceTag(const QString& command, const QString& tag, const QString& value);

// Fills a template in one pass over the template itself: each "<#TAG#>" (any letter case)
// named in values becomes its value, and no value is ever scanned for tags, so a text that
// holds "<#MSG_BASE64#>" reaches the page as written. Tags given as "#TAG#" or "<#TAG#>".
QString FillTemplate(const QString& tmpl,
                     std::initializer_list<std::pair<const char*, QString>> values);

// Leading and trailing blanks and control characters removed.
QString TrimValue(const QString& value);

// Makes a value safe inside a double-quoted one-line script string: backslashes doubled,
// CR LF and LF become the escape \n, other CRs go, quotes get a backslash, and the remaining
// control characters and the line/paragraph separators are written as \uXXXX escapes.
QString EscapeForScript(const QString& value);

// Page command templates; placeholders between "<#" and "#>".
namespace FrmConsole_JS {
inline const QString Send = QStringLiteral(
    "Store.WapQuery.sendChatstateComposing(\"<#MSG_PHONE#>\");window.WAPI." PAGE_CALL(
        sendMessageToID) "(\"<#MSG_PHONE#>\",\"<#MSG_CORPO#>\",<#MSG_TICKET#>,\"<#MSG_SO#>\")");
inline const QString SendBase64 = QStringLiteral(
    "Store.WapQuery.sendChatstateComposing(\"<#MSG_PHONE#>\");window.WAPI." PAGE_CALL(
        sendImage) "(\"<#MSG_BASE64#"
                   ">\",\"<#MSG_PHONE#>\", \"<#MSG_NOMEARQUIVO#>\", \"<#MSG_CORPO#>\", "
                   "<#MSG_TICKET#>, \"<#MSG_SO#>\")");
inline const QString SendContact = QStringLiteral(
    "Store.WapQuery.sendChatstateComposing(\"<#MSG_PHONE#>\");window.WAPI." PAGE_CALL(
        sendContact) "(\"<#MSG_PHONE_DEST#>\", \"<#MSG_PHONE#>\", <#MSG_TICKET#>, "
                     "\"<#MSG_SO#>\")");
inline const QString SendLinkPreview = QStringLiteral(
    "Store.WapQuery.sendChatstateComposing(\"<#MSG_PHONE#>\");window.WAPI." PAGE_CALL(
        sendLinkWithAutoPreview) "("
                                 "\"<#MSG_PHONE#>\", \"<#MSG_LINK#>\", \"<#MSG_CORPO#>\", "
                                 "<#MSG_TICKET#>, \"<#MSG_SO#>\")");
inline const QString SendLocation = QStringLiteral(
    "Store.WapQuery.sendChatstateComposing(\"<#MSG_PHONE#>\");window.WAPI." PAGE_CALL(
        sendLocation) "(\"<#MSG_"
                      "PHONE#>\", \"<#MSG_LAT#>\", \"<#MSG_LNG#>\", \"<#MSG_CORPO#>\", "
                      "<#MSG_TICKET#>, \"<#MSG_SO#>\")");
inline const QString CheckIsValidNumber =
    QStringLiteral("window.WAPI." PAGE_CALL(isValidNumber) "(\"<#MSG_PHONE#>\");");
inline const QString ReadMessages =
    QStringLiteral("window.WAPI." PAGE_CALL(sendSeen) "(\"<#MSG_PHONE#>\")");
inline const QString DeleteMessages =
    QStringLiteral("window.WAPI." PAGE_CALL(deleteConversation) "(\"<#MSG_PHONE#>\")");
inline const QString StartMonitor =
    QStringLiteral(PAGE_GLOBAL(startMonitor) "(intervalSeconds=<#TEMPO#>)");
inline const QString StopMonitor = QStringLiteral(PAGE_GLOBAL(stopMonitor) "();");
inline const QString GetAllContacts =
    QStringLiteral("window.WAPI." PAGE_CALL(getAllContacts) "();");
inline const QString GetAllChats = QStringLiteral("window.WAPI." PAGE_CALL(getAllChats) "();");
inline const QString GetUnreadMessages = QStringLiteral("window.WAPI." PAGE_CALL(
    getUnreadMessages) "(includeMe=\"True\", "
                       "includeNotifications=\"True\", use_unread_count=\"True\");");
inline const QString GetBatteryLevel =
    QStringLiteral("window.WAPI." PAGE_CALL(getBatteryLevel) "();");
inline const QString GetMyNumber = QStringLiteral(PAGE_GLOBAL(getMyNumber) "();");
inline const QString CheckDelivered =
    QStringLiteral("window.WAPI." PAGE_CALL(checkDelivered) "();");
inline const QString CheckIsConnected = QStringLiteral("window.WAPI." PAGE_CALL(isConnected) "();");
inline const QString CheckLoggedIn = QStringLiteral("WAPI." PAGE_CALL(isLoggedIn) "();");
// The page's own logout unlinks the device; clearing localStorage would not (the login lives
// in IndexedDB).
inline const QString Logout = QStringLiteral("window.WAPI." PAGE_CALL(logout) "();");
// Ids joined by ";"; the answer names the engine's key for the lookup.
inline const QString CheckMessages = QStringLiteral(
    "window.WAPI." PAGE_CALL(checkMessages) "(\"<#MSG_IDS#>\",<#MSG_CHAVE_CONSULTA#>);");
inline const QString FindSentMessages = QStringLiteral(
    "window.WAPI." PAGE_CALL(findSentMessages) "(\"<#MSG_PHONE#>\",\"<#MSG_CORPO#>\",\"<#MSG_"
                                               "NOMEARQUIVO#>\",<#MSG_DESDE#>,"
                                               "<#MSG_CHAVE_CONSULTA#>);");
// The QR captures run only while the page shows a canvas.
inline const QString IfCanvas =
    QStringLiteral("if (document.getElementsByTagName(\"canvas\")[0]) { <#SCRIPT#> }");
// Asked while waiting for the login: whether the application is logged in. The socket's state
// (public sources name it) once the page's modules are there; before that, the main screen's
// chat list (element ids seen on today's page, not promised by anyone).
inline const QString MainScreenProbe = QStringLiteral(
    "(function(){try{var s=window.require(\"WAWebSocketModel\").Socket;"
    "if(s&&s.state===\"CONNECTED\")return true;}catch(e){}"
    "return !!document.querySelector(\"#pane-side, #side, [data-testid='chat-list']\");})()");
// Asked while waiting for the login, before the page script is there: a login WhatsApp
// refused, as the client keeps it (the reason of the logout the page was reloaded from: "3",
// the account is locked; an update demanded: a client too old or a bad user agent), told as
// the page script tells the account's standing. With <#OUVIR#> true it also listens, once per
// page, for the client's temporary ban, and answers whether it does.
inline const QString LoginRefusalProbe = QStringLiteral(
    "(function(){var k=\"<#ZEREZAV_CHAVE#>\",w=window[\"<#ZEREZAV_CANAL#>\"];"
    "if(typeof w!==\"function\")return false;function say(r){w(k+JSON.stringify({"
    "name:\"AccountStanding\",result:JSON.stringify({result:{cap:null,timelock:null,"
    "refused:r}})}));}var q=window.require;if(typeof q!==\"function\")return false;"
    "try{var st=q(\"WAWebStreamModel\").Stream;if(st&&st.needsUpdate&&st.isHardRefresh)"
    "say({reason:405,expire:0});}catch(e){}"
    "try{if(String(q(\"WAWebLogoutReason\").getPrevLogoutReasonCode())===\"3\")"
    "say({reason:403,expire:0});}catch(e){}"
    "if(!<#OUVIR#>)return true;try{q(\"WAWebCmd\").Cmd.on("
    "\"account_temporarily_banned_from_bridge\",function(t){if(t&&t.banned!==false)"
    "say({reason:402,expire:Number(t.expire)||0});});return true;}catch(e){return false;}})()");
inline const QString CaptureQrCodeWeb =
    QStringLiteral("var AQrCode = "
                   "document.getElementsByTagName(\"canvas\")[0].toDataURL(\"image/"
                   "png\");window[\"<#ZEREZAV_CANAL#>\"](\"<#ZEREZAV_CHAVE#>\"+JSON.stringify({"
                   "\"name\":\"getQrCodeWEB\","
                   "\"result\":{AQrCode}}));");
inline const QString CaptureQrCodeForm =
    QStringLiteral("var AQrCode = "
                   "document.getElementsByTagName(\"canvas\")[0].toDataURL(\"image/"
                   "png\");window[\"<#ZEREZAV_CANAL#>\"](\"<#ZEREZAV_CHAVE#>\"+JSON.stringify({"
                   "\"name\":\"getQrCode\","
                   "\"result\":{AQrCode}}));");
} // namespace FrmConsole_JS
