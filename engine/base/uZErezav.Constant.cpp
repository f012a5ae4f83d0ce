#include "base/uZErezav.Constant.h"

#include <QCoreApplication>
#include <QHash>
#include <QTimer>
#include <array>

namespace {
// Every kind: its member name, and the name the page's replies give it (none for the kinds the
// page never sends; the page's data replies from its contract). A reply may also name a kind
// by its member name without "Th_".
struct TypeHeaderRow {
    // Must begin with the three characters "Th_": ReplyNameToHeader skips them by adding 3 to this
    // pointer.
    const char* member;
    // Null keeps the whole row out of the reply lookup, so neither of its names can be received
    // from the page.
    const char* reply;
};
// The position of a row is the numeric value of its kind, in both directions of the lookup. Too
// many rows do not compile, but missing ones leave null entries at the end, and two swapped rows
// go unnoticed by the compiler.
constexpr std::array<TypeHeaderRow, kTypeHeaderCount> kTypeHeaders = {{
    {"Th_None", nullptr},
    {"Th_GetAllContacts", PAGE_REPLY(getAllContacts)},
    {"Th_GetAllChats", PAGE_REPLY(getAllChats)},
    {"Th_GetUnreadMessages", PAGE_REPLY(getUnreadMessages)},
    {"Th_GetBatteryLevel", PAGE_REPLY(getBatteryLevel)},
    {"Th_GetQrCodeForm", "GetQrCode"},
    {"Th_GetQrCodeWEB", "GetQrCodeWEB"},
    {"Th_GetMyNumber", PAGE_REPLY(getMyNumber)},
    {"Th_OnChangeConnect", PAGE_REPLY(OnChangeConnect)},
    {"Th_GetReserv1", "GetReserv1"},
    {"Th_GetReserv2", "GetReserv2"},
    {"Th_GetReserv3", "GetReserv3"},
    {"Th_GetReserv4", "GetReserv4"},
    {"Th_GetReserv5", "GetReserv5"},
    {"Th_GetReserv6", "GetReserv6"},
    {"Th_GetReserv7", "GetReserv7"},
    {"Th_GetCheckIsValidNumber", "GetCheckIsValidNumber"},
    {"Th_GetCheckIsConnected", PAGE_REPLY(getCheckIsConnected)},
    {"Th_Disconnected", "Disconnected"},
    {"Th_Disconnecting", "Disconnecting"},
    {"Th_Connected", "Connected"},
    {"Th_ConnectedDown", "ConnectedDown"},
    {"Th_Connecting", "Connecting"},
    {"Th_ConnectingFt_Desktop", "ConnectingFt_Desktop"},
    {"Th_ConnectingFt_HTTP", "ConnectingFt_HTTP"},
    {"Th_ConnectingNoPhone", "ConnectingNoPhone"},
    {"Th_Destroy", "Destroy"},
    {"Th_Destroying", "Destroying"},
    {"Th_NewSyncContact", "NewSyncContact"},
    {"Th_Initializing", "Initializing"},
    {"Th_Initialized", "Initialized"},
    {"Th_Abort", nullptr},
    {"Th_ForceDisconnect", nullptr},
    {"Th_AlterConfig", nullptr},
}};
} // namespace

// Gives the member name with its "Th_" prefix, which ReplyNameToHeader does not expect back.
QString TypeHeaderName(TTypeHeader t) {
    // The index is not checked, so the value has to be a real kind below kTypeHeaderCount; a
    // number cast to the enum must be tested by the caller first.
    return QString::fromLatin1(kTypeHeaders[static_cast<size_t>(t)].member);
}

namespace zerezav_versions {
// Like the two functions below, this reads the environment on each call and keeps nothing. With
// the variable unset the result is a null string, as no default is supplied here.
QString PageScriptUrl() {
    return qEnvironmentVariable("ZEREZAV_JS_URL");
}
QString EngineSiteUrl() {
    return qEnvironmentVariable("ZEREZAV_SITE_URL");
}
QString RuntimeSiteUrl() {
    return qEnvironmentVariable("ZEREZAV_RUNTIME_URL");
}
} // namespace zerezav_versions

// Maps a name sent by the page to its kind, ignoring case and surrounding white space. For example
// " getqrcode " and "GetQrCodeForm" both give Th_GetQrCodeForm, the first through the reply name
// and the second through the member name.
TTypeHeader ReplyNameToHeader(const QString& name) {
    // Built once, on the first call; C++ guarantees that concurrent first calls wait for the same
    // initialisation. Afterwards the hash is only read.
    static const QHash<QString, TTypeHeader> byName = [] {
        QHash<QString, TTypeHeader> h;
        for (size_t i = 0; i < kTypeHeaders.size(); ++i)
            if (kTypeHeaders[i].reply) {
                // Keys are stored in lower case because the lookup lowers its argument too;
                // changing one side alone would make names stop matching.
                h.insert(QString::fromLatin1(kTypeHeaders[i].reply).toLower(), TTypeHeader(i));
                // Where both names are equal, as for "Connected", this second insert just replaces
                // the same key with the same value. Across rows, a key used twice would belong to
                // the later row.
                h.insert(QString::fromLatin1(kTypeHeaders[i].member + 3).toLower(), TTypeHeader(i));
            }
        return h;
    }();
    // An unknown or empty name gives Th_None, so a caller cannot tell it apart from a kind that
    // was deliberately left out of the hash.
    return byName.value(name.trimmed().toLower(), TTypeHeader::Th_None);
}

// Builds the part of a data URI that stands before the Base64 text, judging by the file name
// alone; the file is never opened. "photos/Foto.PNG" gives "data:image/png;base64,".
QString DataUriPrefix(const QString& fileName) {
    // Cuts the folders off first, so that a dot in a folder name is not taken for the start of an
    // extension. Both kinds of slash count; with neither present, both searches give -1 and the
    // name starts at 0.
    const QString name =
        fileName.mid(qMax(fileName.lastIndexOf('/'), fileName.lastIndexOf('\\')) + 1);
    // The last dot decides: "a.tar.gz" has the extension "gz". No dot, or a dot at the very end,
    // leaves the extension empty.
    const qsizetype dot = name.lastIndexOf('.');
    const QString ext = dot < 0 ? QString() : name.mid(dot + 1).toLower();
    static const char* kImages[] = {"jpg", "jpeg", "tif", "ico", "bmp", "png", "raw"};
    // The extension is searched for inside each entry. An empty string is contained in any string,
    // so without the emptiness test a file with no extension would be declared an image.
    for (const char* image : kImages)
        if (!ext.isEmpty() && QString::fromLatin1(image).contains(ext))
            return QStringLiteral("data:image/") + ext + QStringLiteral(";base64,");
    // The subtype is the extension itself, with no table of MIME types behind it: "report.PDF"
    // gives "data:application/pdf;base64,".
    return QStringLiteral("data:application/") + ext + QStringLiteral(";base64,");
}

// Replaces each occurrence of one tag, ignoring case, and leaves the command as it is when the tag
// does not occur. To fill several tags, FillTemplate is the better fit, since chained calls here
// would also search the values inserted earlier.
QString ReplaceTag(const QString& command, const QString& tag, const QString& value) {
    QString full = tag;
    // The tag may come with or without its angle brackets: "#name#" and "<#name#>" both search for
    // "<#name#>". Each bracket is tested by itself, so a tag with one of them receives just the
    // other.
    if (!full.contains('<')) full.prepend('<');
    if (!full.contains('>')) full.append('>');
    QString out = command;
    // The brackets guarantee that the searched text is never empty, even for an empty tag.
    return out.replace(full, value, Qt::CaseInsensitive);
}

// Fills "<#name#>" tags in a single pass from left to right. Inserted values are not scanned
// again, so a value that itself contains "<#other#>" stays literal. With name = Ana, "Oi
// <#name#>!" has its tag at 3 and the closing mark at 9; the text before it, the value and the
// rest "!" give "Oi Ana!".
QString FillTemplate(const QString& tmpl,
                     std::initializer_list<std::pair<const char*, QString>> values) {
    QString out;
    // A first estimate; the string grows by itself when the values are longer than their tags.
    out.reserve(tmpl.size());
    // Everything before this position has already been written to the output; the loop and the
    // final copy both rely on that.
    qsizetype at = 0;
    while (at < tmpl.size()) {
        const qsizetype open = tmpl.indexOf(QLatin1String("<#"), at);
        // The search starts after the two opening characters, so the "#" of "<#>" cannot serve as
        // opening and closing mark at once. That also keeps the length of the name from becoming
        // negative.
        const qsizetype close = open < 0 ? -1 : tmpl.indexOf(QLatin1String("#>"), open + 2);
        // No further complete tag: the remainder, including an opening mark that is never closed,
        // is copied as it stands after the loop.
        if (close < 0) break;
        // The plain text between the previous tag and this one.
        out += QStringView(tmpl).mid(at, open - at);
        // The tag's name between "<#" and "#>".
        const QStringView name = QStringView(tmpl).mid(open + 2, close - open - 2);
        // Null means that no value was given for the name, which differs from an empty value: an
        // unknown tag stays in the text, an empty value removes it.
        const QString* value = nullptr;
        for (const auto& [tag, v] : values) {
            QLatin1String bare(tag);
            // Callers may write the key bare or with its marks, so "name", "#name#" and "<#name#>"
            // are all reduced to "name" before comparing. A key made up of marks alone ends as an
            // empty string, which stops both loops.
            while (bare.startsWith('<') || bare.startsWith('#'))
                bare = bare.mid(1);
            while (bare.endsWith('>') || bare.endsWith('#'))
                bare.chop(1);
            if (name.compare(bare, Qt::CaseInsensitive) == 0) {
                // Points into the caller's list, which lives until this function returns; the
                // binding has to stay a reference, because a copy would be gone after the loop.
                value = &v;
                // When a name is listed twice, the first entry wins.
                break;
            }
        }
        if (value)
            out += *value;
        else
            out += QStringView(tmpl).mid(open, close + 2 - open);
        // Continues behind the closing mark in the template, not in the output. The position
        // advances by at least four characters per tag, so the loop always ends.
        at = close + 2;
    }
    // Also covers a template without tags, which is copied whole, and one that ends in a tag,
    // where nothing is left to copy.
    out += QStringView(tmpl).mid(at);
    return out;
}

// Removes spaces and control characters, codes 0 to 0x20, from both ends. QString::trimmed follows
// the Unicode notion of white space instead: it would also take a no-break space, which stays
// here, and would leave a NUL, which goes here.
QString TrimValue(const QString& value) {
    qsizetype b = 0, e = value.size();
    while (b < e && value[b].unicode() <= 0x20)
        ++b;
    // Stops at b, so a value consisting entirely of blanks ends with b equal to e and gives an
    // empty string. For " ab c " b is 1 and e is 5, and the four characters "ab c" remain.
    while (e > b && value[e - 1].unicode() <= 0x20)
        --e;
    return value.mid(b, e - b);
}

// Prepares text for a double-quoted JavaScript string literal; the surrounding quotes are the
// caller's to add. Single quotes and backticks pass unchanged, so the result does not suit
// literals delimited by those.
QString EscapeForScript(const QString& value) {
    QString out;
    out.reserve(value.size() + 8);
    // One pass over the input means that backslashes added for an escape are never escaped again,
    // as they could be with a series of replacements.
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char16_t c = value[i].unicode();
        if (c == u'\\')
            out += QStringLiteral("\\\\");
        else if (c == u'\r' && i + 1 < value.size() && value[i + 1] == u'\n') {
            // A Windows line end becomes a single newline escape. A carriage return without a line
            // feed after it is dropped by the next branch, so "a\r\nb" keeps its break while
            // "a\rb" becomes "ab".
            out += QStringLiteral("\\n");
            // Skips the line feed already accounted for; otherwise it would produce a second
            // newline.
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

namespace {
// One message in its four languages, as UTF-8. The texts of a row must carry the same
// placeholders: "%s" is filled by TTranslatorInject::Format, while numbered ones such as "%1" are
// left alone by it. Some texts end in a space or colon because a value is meant to follow.
struct MessageRow {
    // Not used to find the row, which happens by position; it lets MessageText check that the
    // position is right.
    TMsg key;
    const char* pt;
    const char* en;
    const char* es;
    const char* fa;
};

// One row per message: Portuguese (Brazil), English, Spanish, Farsi.
const MessageRow kMessages[] = {
    {TMsg::StatusInjectInitialized, "ZErezav conectado com sucesso ao Servidor de serviço",
     "ZErezav successfully connected to the service server",
     "ZErezav conectado con éxito al servidor de servicio",
     "ZErezav با موفقیت به سرور سرویس متصل شد"},
    {TMsg::StatusInjectInitializing, "Inicializando ZErezav ao Servidor de serviço",
     "Initialising ZErezav on the service server",
     "Inicializando ZErezav en el servidor de servicio",
     "در حال راه‌اندازی ZErezav روی سرور سرویس"},
    {TMsg::StatusInjectDestroying, "Destruindo e fechando Zerezav",
     "Tearing down and closing ZErezav", "Destruyendo y cerrando ZErezav",
     "در حال پایان دادن و بستن ZErezav"},
    {TMsg::StatusInjectDestroy, "ZErezav finalizado", "ZErezav finished", "ZErezav finalizado",
     "ZErezav پایان یافت"},
    {TMsg::StatusServerDisconnected, "Não Conectado ao Servidor de serviço e ZErezav",
     "Not connected to the service server and ZErezav",
     "No conectado al servidor de servicio ni a ZErezav", "به سرور سرویس و ZErezav متصل نیست"},
    {TMsg::StatusServerDisconnecting, "Desconectado do Servidor de serviço e ZErezav ",
     "Disconnected from the service server and ZErezav",
     "Desconectado del servidor de servicio y de ZErezav", "از سرور سرویس و ZErezav قطع شد"},
    {TMsg::StatusServerConnected, "Servidor de serviço Conectado", "Service server connected",
     "Servidor de servicio conectado", "سرور سرویس متصل شد"},
    {TMsg::StatusServerConnectedDown, "Sessão finalizada via Celular",
     "Session ended from the phone", "Sesión finalizada desde el celular",
     "جلسه از طریق تلفن همراه پایان یافت"},
    {TMsg::StatusServerConnecting, "Aguarde, Conectando ao Servidor de serviço",
     "Please wait, connecting to the service server", "Espere, conectando al servidor de servicio",
     "لطفاً صبر کنید، در حال اتصال به سرور سرویس"},
    {TMsg::StatusServerConnectingNoPhone, "Erro ao conectar, Telefone desligado",
     "Connection error, the phone is switched off", "Error al conectar, teléfono apagado",
     "خطا در اتصال، تلفن خاموش است"},
    {TMsg::StatusServerConnectingReaderCode, "Aguardando leitura QR Code",
     "Waiting for the QR code to be scanned", "Esperando la lectura del código QR",
     "در انتظار اسکن کد QR"},
    {TMsg::StatusServerTimeOut, "Erro ao conectar (TimeOut)", "Connection error (time-out)",
     "Error al conectar (tiempo agotado)", "خطا در اتصال (پایان مهلت)"},
    {TMsg::GlobalCEFAppNotStarted,
     "O componente GlobalCEFApp não foi inicializado na inicialização do programa. Veja como "
     "exemplo a inicialização do programa de demonstração (Mensor: mensor/main.cpp).",
     "The GlobalCEFApp component was not initialised by the program's start-up. See the "
     "demonstration program's start-up for an example (Mensor: mensor/main.cpp).",
     "El componente GlobalCEFApp no fue inicializado en el arranque del programa. Vea como "
     "ejemplo el arranque del programa de demostración (Mensor: mensor/main.cpp).",
     "مؤلفه GlobalCEFApp در راه‌اندازی برنامه مقداردهی نشده "
     "است. "
     "برای "
     "نمونه، "
     "راه‌اندازی "
     "برنامه نمایشی را ببینید (Mensor: mensor/main.cpp)."},
    {TMsg::InvalidNumber, "Número inválido", "Invalid number", "Número inválido",
     "شماره نامعتبر است"},
    {TMsg::NoContent, "Não existe nenhum conteúdo a ser enviado na mensagem",
     "There is no content to send in the message",
     "No hay ningún contenido para enviar en el mensaje",
     "هیچ محتوایی برای ارسال در پیام وجود ندارد"},
    {TMsg::SendFilePrefix, "SendFile: ", "SendFile: ", "SendFile: ", "SendFile: "},
    {TMsg::InvalidPath, "O caminho %s é inválido", "The path %s is invalid",
     "La ruta %s no es válida", "مسیر %s نامعتبر است"},
    {TMsg::FileError, "Erro no arquivo repassado (%s)", "Error in the file handed over (%s)",
     "Error en el archivo entregado (%s)", "خطا در فایل ارسال‌شده (%s)"},
    {TMsg::UnknownError, "Erro Desconhecido", "Unknown error", "Error desconocido",
     "خطای ناشناخته"},
    {TMsg::PreviousSessionClosing,
     "A sessão anterior ainda está sendo finalizada, tente novamente mais tarde",
     "The previous session is still being closed, please try again later",
     "La sesión anterior todavía se está cerrando, inténtelo de nuevo más tarde",
     "جلسه قبلی هنوز در حال بسته شدن است، لطفاً بعداً دوباره تلاش کنید"},
    {TMsg::ConsoleWithoutInject, "Console ainda não obteve os comandos de INJECT JS",
     "The console has not received the INJECT JS commands yet",
     "La consola todavía no obtuvo los comandos de INJECT JS",
     "کنسول هنوز دستورهای INJECT JS را دریافت نکرده است"},
    {TMsg::NotAfterInitialization,
     "Não é possível realizar essa operação após a inicialização do componente",
     "This operation cannot be performed after the component has been initialised",
     "No es posible realizar esta operación después de la inicialización del componente",
     "انجام این عملیات پس از راه‌اندازی مؤلفه ممکن نیست"},
    {TMsg::WaitFinishing, "Aguarde... Finalizando aplicação",
     "Please wait... Closing the application", "Espere... Finalizando la aplicación",
     "لطفاً صبر کنید... در حال بستن برنامه"},
    {TMsg::ConfirmShutDown, "Deseja Finalizar a aplicação?",
     "Do you want to close the application?", "¿Desea finalizar la aplicación?",
     "آیا می‌خواهید برنامه را ببندید؟"},
    {TMsg::ShutDownCaption, "Aguarde.. Finalizando o ZErezav..", "Please wait.. Closing ZErezav..",
     "Espere.. Finalizando ZErezav..", "لطفاً صبر کنید.. در حال بستن ZErezav.."},
    {TMsg::ShutDownLabel, "Finalizando todas as threads com segurança", "Safely ending all threads",
     "Finalizando todos los hilos con seguridad",
     "در حال پایان دادن ایمن به همه رشته‌ها"},
    {TMsg::NotConnected, "Você não está conectado ao Servidor de serviço",
     "You are not connected to the service server",
     "Usted no está conectado al servidor de servicio", "شما به سرور سرویس متصل نیستید"},
    {TMsg::UnknownReply, "Retorno JS.ABR não conhecido", "Unknown JS.ABR reply",
     "Respuesta de JS.ABR desconocida", "پاسخ ناشناخته از JS.ABR"},
    {TMsg::BrowserCreateError, "Erro ao criar browser no CEF", "Error creating the browser in CEF",
     "Error al crear el navegador en CEF", "خطا در ایجاد مرورگر در CEF"},
    {TMsg::OnGetQrCodeMissing, "OnGetQrCode não foi definido", "OnGetQrCode has not been set",
     "OnGetQrCode no fue definido", "OnGetQrCode تعریف نشده است"},
    {TMsg::QrLoading, "Carregando QR Code...", "Loading QR code...", "Cargando código QR...",
     "در حال بارگذاری کد QR..."},
    {TMsg::QrPointPhone, "Aponte seu celular agora!", "Point your phone at it now!",
     "¡Apunte su celular ahora!", "اکنون دوربین تلفن همراه خود را به سمت آن بگیرید!"},
    {TMsg::QrCancel, "Cancelar entrada ao Servidor de serviço?",
     "Cancel signing in to the service server?", "¿Cancelar el ingreso al servidor de servicio?",
     "ورود به سرور سرویس لغو شود؟"},
    {TMsg::FormCaption, "ZErezav - Autenticação", "ZErezav - Authentication",
     "ZErezav - Autenticación", "ZErezav - احراز هویت"},
    {TMsg::FormHeader, "Componente ZErezav Brasil", "ZErezav Brasil component",
     "Componente ZErezav Brasil", "مؤلفه ZErezav Brasil"},
    {TMsg::MemoryUsed, "Memória usada pela Aplicação: ", "Memory used by the application: ",
     "Memoria usada por la aplicación: ", "حافظه مصرفی برنامه: "},
    {TMsg::MemoryTotal, "Memória total: ", "Total memory: ", "Memoria total: ", "کل حافظه: "},
    {TMsg::MemoryAvailable, "Memória física disponível: ", "Available physical memory: ",
     "Memoria física disponible: ", "حافظه فیزیکی در دسترس: "},
    {TMsg::MemoryLoad, "Mémoria Carregada: ", "Memory load: ", "Memoria en uso: ", "بار حافظه: "},
    {TMsg::EngineIncompatible,
     "Sua versão do componente ZErezav não é compatível com o novo JavaScript, por favor, "
     "atualize suas biblioteca em ",
     "Your version of the ZErezav component is not compatible with the new JavaScript, please "
     "update your libraries at ",
     "Su versión del componente ZErezav no es compatible con el nuevo JavaScript, por favor, "
     "actualice sus bibliotecas en ",
     "نسخه مؤلفه ZErezav شما با جاوااسکریپت جدید سازگار نیست، لطفاً "
     "کتابخانه‌های "
     "خود "
     "را "
     "از "
     "این نشانی به‌روز کنید: "},
    {TMsg::RuntimeIncompatible,
     "Sua versão do CEF4 não é compatível, por favor, atualize suas biblioteca em ",
     "Your version of CEF4 is not compatible, please update your libraries at ",
     "Su versión de CEF4 no es compatible, por favor, actualice sus bibliotecas en ",
     "نسخه CEF4 شما سازگار نیست، لطفاً کتابخانه‌های خود "
     "را "
     "از "
     "این "
     "نشانی "
     "به‌روز "
     "کنید: "},
    {TMsg::VersionRequired,
     "Versão requerida: ", "Required version: ", "Versión requerida: ", "نسخه مورد نیاز: "},
    {TMsg::VersionFound, "Versão identificada: ", "Version found: ", "Versión identificada: ",
     "نسخه شناسایی‌شده: "},
    {TMsg::TlsLibraryMissing,
     "Seu computador não possui as bibliotecas %s. Para continuar instale-as no sistema ou "
     "coloque-as no diretório da aplicação.",
     "Your computer does not have the libraries %s. To continue, install them on the system or "
     "place them in the application's folder.",
     "Su computadora no tiene las bibliotecas %s. Para continuar, instálelas en el sistema o "
     "colóquelas en el directorio de la aplicación.",
     "رایانه شما کتابخانه‌های %s را ندارد. برای ادامه، آن‌ها را روی "
     "سیستم "
     "نصب "
     "کنید "
     "یا "
     "در "
     "پوشه "
     "برنامه قرار دهید."},
    {TMsg::HttpGetError, "Erro HTTP GET (js.abr) ", "HTTP GET error (js.abr) ",
     "Error HTTP GET (js.abr) ", "خطای HTTP GET (js.abr) "},
    {TMsg::CreateFolderError, "Erro ao criar diretório em ", "Error creating the folder in ",
     "Error al crear el directorio en ", "خطا در ایجاد پوشه در "},
    {TMsg::ValueBetween5And90, "O valor deve estar entre 5 e 90",
     "The value must be between 5 and 90", "El valor debe estar entre 5 y 90",
     "مقدار باید بین ۵ و ۹۰ باشد"},
    {TMsg::ProxyAppliesAtStart,
     "Tipo, esquema, servidor, porta, script PAC e exceções valem a partir do próximo início do "
     "programa; usuário, senha e cabeçalho valem já. O máximo de conexões por proxy é só "
     "guardado.",
     "Type, scheme, server, port, PAC script and bypass list apply from the next start of the "
     "program; user, password and header apply now. The maximum connections per proxy is only "
     "stored.",
     "Tipo, esquema, servidor, puerto, script PAC y excepciones valen a partir del próximo "
     "inicio del programa; usuario, contraseña y encabezado valen ya. El máximo de conexiones "
     "por proxy solo se guarda.",
     "نوع، طرح، سرور، درگاه، اسکریپت PAC و فهرست استثناها از اجرای بعدی برنامه اعمال "
     "می‌شوند؛ نام کاربری، گذرواژه و سرآیند همین حالا. حداکثر اتصال "
     "برای "
     "هر "
     "پراکسی "
     "فقط "
     "ذخیره "
     "می‌شود."},
    {TMsg::ProxyKeyringMissing,
     "A senha do proxy não foi gravada: o chaveiro do usuário não está acessível (%s). Nada "
     "foi alterado.",
     "The proxy password was not stored: the user's keyring cannot be reached (%s). Nothing "
     "was changed.",
     "La contraseña del proxy no se guardó: el llavero del usuario no está accesible (%s). "
     "Nada fue cambiado.",
     "گذرواژه پراکسی ذخیره نشد: دسترسی به جاکلیدی کاربر ممکن نیست (%s). چیزی تغییر نکرد."},
    {TMsg::PageError, "O WhatsApp Web recusou %s", "WhatsApp Web refused %s",
     "WhatsApp Web rechazó %s", "واتس‌اپ وب %s را رد کرد"},
    {TMsg::BrowserRefused,
     "O WhatsApp Web recusou este navegador e pede o Google Chrome 85 ou mais recente: "
     "confira o \"User Agent\" em ConfZErezav.ini",
     "WhatsApp Web refused this browser and asks for Google Chrome 85 or newer: check "
     "\"User Agent\" in ConfZErezav.ini",
     "WhatsApp Web rechazó este navegador y pide Google Chrome 85 o más reciente: revise "
     "\"User Agent\" en ConfZErezav.ini",
     "واتس‌اپ وب این مرورگر را رد کرد و Google Chrome 85 یا "
     "جدیدتر "
     "می‌خواهد: "
     "\"User Agent\" را در ConfZErezav.ini بررسی کنید"},
    {TMsg::NoAnswer, "sem resposta do WhatsApp Web em %s s", "no answer from WhatsApp Web in %s s",
     "sin respuesta de WhatsApp Web en %s s",
     "پاسخی از واتس‌اپ وب در %s ثانیه نیامد"},
    {TMsg::RecycleByMemory, "memória acima de %s MB", "memory above %s MB",
     "memoria por encima de %s MB", "حافظه بیش از %s مگابایت"},
    {TMsg::RecycleByAge, "página aberta há mais de %s minutos",
     "page open for more than %s minutes", "página abierta hace más de %s minutos",
     "صفحه بیش از %s دقیقه باز است"},
    {TMsg::PageRecycled, "Página recarregada, login mantido (%1): %2 MB antes, %3 MB depois",
     "Page reloaded, login kept (%1): %2 MB before, %3 MB after",
     "Página recargada, sesión mantenida (%1): %2 MB antes, %3 MB después",
     "صفحه دوباره بارگذاری شد، ورود حفظ شد (%1): %2 مگابایت قبل، %3 مگابایت بعد"},
    {TMsg::RecycleLostLogin, "A página recarregada voltou sem o login (%1): %2 MB antes",
     "The reloaded page came back without its login (%1): %2 MB before",
     "La página recargada volvió sin la sesión (%1): %2 MB antes",
     "صفحه بارگذاری‌شده بدون ورود برگشت (%1): %2 مگابایت "
     "قبل"},
    {TMsg::PageStuck,
     "o WhatsApp Web deixou de aceitar envios (%1 seguidos sem resposta): a página é reiniciada",
     "WhatsApp Web stopped taking sends (%1 in a row unanswered): the page is restarted",
     "WhatsApp Web dejó de aceptar envíos (%1 seguidos sin respuesta): la página se reinicia",
     "واتس‌اپ وب دیگر ارسال‌ها را نمی‌پذیرد (%1 پیاپی بی‌پاسخ): صفحه از نو راه‌اندازی "
     "می‌شود"},
    {TMsg::RecycleLimitTooLow,
     "A \"Memória máxima (MB)\" de %s está abaixo do que a página usa recém-carregada: "
     "a página não é mais recarregada por memória até o valor mudar",
     "The \"Memória máxima (MB)\" of %s is below what a freshly loaded page uses: the page is "
     "no longer reloaded for memory until the value changes",
     "La \"Memória máxima (MB)\" de %s está por debajo de lo que usa la página recién cargada: "
     "la página ya no se recarga por memoria hasta que el valor cambie",
     "مقدار \"Memória máxima (MB)\" برابر %s کمتر از حافظه صفحهٔ تازه "
     "بارگذاری‌شده "
     "است: "
     "تا تغییر این مقدار، صفحه به‌خاطر حافظه دوباره "
     "بارگذاری "
     "نمی‌شود"},
};
// Compares just the number of rows. Two rows in the wrong order still compile, and are caught by
// the assertion in MessageText when that message is requested in a debug build.
static_assert(std::size(kMessages) == kMsgCount, "every message has a row");
} // namespace

// Picks the row by the message's number and the column by the language.
QString MessageText(TLanguageInject language, TMsg msg) {
    const int i = static_cast<int>(msg);
    // A number outside the table, possible through a cast, gives a null string instead of a read
    // beyond the array.
    if (i < 0 || i >= kMsgCount) return {};
    const MessageRow& row = kMessages[i];
    // Disappears when assertions are compiled out; a misplaced row would then show another
    // message's text without any sign.
    Q_ASSERT(row.key == msg);
    // There is no default case, which lets the compiler warn when a language is added to the enum
    // without a case here.
    switch (language) {
    case TLanguageInject::TL_English:
        return QString::fromUtf8(row.en);
    case TLanguageInject::TL_Espanol:
        return QString::fromUtf8(row.es);
    case TLanguageInject::TL_Farsi:
        return QString::fromUtf8(row.fa);
    case TLanguageInject::TL_Portugues_BR:
        break;
    }
    // Reached for Brazilian Portuguese and for any language value the switch does not know, for
    // example one read from damaged settings, so there is always a text to show.
    return QString::fromUtf8(row.pt);
}

// Puts the argument in place of each "%s". With an English text "The path %s is invalid" and
// "/tmp/x" the result is "The path /tmp/x is invalid". A text without "%s" comes back unchanged
// and the argument is ignored; a "%s" inside the argument is not expanded again.
QString TTranslatorInject::Format(TMsg m, const QString& arg) const {
    return Text(m).replace(QStringLiteral("%s"), arg);
}
