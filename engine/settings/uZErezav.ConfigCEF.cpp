#include "settings/uZErezav.ConfigCEF.h"
#include "platform/SecretStore.h"
#include "base/uZErezav.Constant.h"
#include "platform/Paths.h"
#include "platform/TextCodec.h"

#include <QCoreApplication>
#include <climits>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

// A plain view of the object Holder owns. Code that uses it must allow for null, as it is null
// before the initialiser below has run and after FreeGlobalCEFApp.
TCEFConfig* GlobalCEFApp = nullptr;

namespace {
const QString kPathDefines = QStringLiteral("Path Defines");
const QString kZerezavComp = QStringLiteral("Zerezav Comp");
const QString kUserAgent = QStringLiteral("User Agent");
const QString kRecycleMemory = QStringLiteral("Memória máxima (MB)");
const QString kRecycleAge = QStringLiteral("Idade máxima da página (minutos)");
const QString kConfigNetWork = QStringLiteral("Config NetWork");
const QString kProxyPasswordKey = QStringLiteral("ProxyPassword");
const QString kUltimaInteracao = QStringLiteral("Ultima interação");
const QString kPageScriptKey = QStringLiteral("Chave pública do script");
// The browser Mensor drives: a name on the path or a path.
const QString kBrowserKey = QStringLiteral("Navegador");

std::unique_ptr<TCEFConfig>& Holder() {
    // A function-local static is built at first use, so it is ready even when called from another
    // static's constructor.
    static std::unique_ptr<TCEFConfig> holder;
    return holder;
}

// Created while the engine is loaded, before the program's own code runs.
struct GlobalCEFAppInit {
    GlobalCEFAppInit() {
        // This runs before main, when there is normally no QCoreApplication. The folder then comes
        // from MENSOR_HOME or, on Linux, from /proc/self/exe; on other systems without that
        // variable it is empty.
        if (!GlobalCEFApp) {
            Holder() = std::make_unique<TCEFConfig>();
            GlobalCEFApp = Holder().get();
        }
    }
} globalCEFAppInit;

QString ExecutableFolder() {
    // applicationDirPath needs an application object, so without one the folder is taken from the
    // system where that is possible, and is empty otherwise.
    if (QCoreApplication::instance())
        return paths::IncludeTrailingPathDelimiter(
            QDir::toNativeSeparators(QCoreApplication::applicationDirPath()));
#ifdef Q_OS_LINUX
    QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (!exe.isEmpty()) return paths::ExtractFilePath(exe);
#endif
    return {};
}
} // namespace

// A js.abr beside the program wins, and the result is then empty. Otherwise a program in /usr/bin
// looks for /usr/share/kelmo-mensor/js.abr. RunningProgramFolder also uses a non-empty result as
// the sign of an installed program.
QString InstalledPageScript() {
    const QString dir = ExecutableFolder();
    if (dir.isEmpty() || QFileInfo::exists(dir + QStringLiteral("js.abr"))) return {};
    const QString shared = QDir::cleanPath(dir + QStringLiteral("../share/kelmo-mensor/js.abr"));
    return QFileInfo::exists(shared) ? shared : QString();
}

namespace {
QString RunningProgramFolder() {
    // MENSOR_HOME names the folder outright; an installed program (its page script in
    // <prefix>/share, not beside it) keeps its files per user, in the user's data folder.
    const QString home = qEnvironmentVariable("MENSOR_HOME");
    if (!home.isEmpty()) return paths::IncludeTrailingPathDelimiter(QDir::toNativeSeparators(home));
    if (!InstalledPageScript().isEmpty()) {
        // The generic location carries no application name, so the folder is appended by hand.
        // This just names the path; nothing is created here.
        const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        return paths::IncludeTrailingPathDelimiter(
            QDir::toNativeSeparators(data + QStringLiteral("/kelmo-mensor")));
    }
    return ExecutableFolder();
}

QString RunningProgramFile() {
    if (QCoreApplication::instance())
        return QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
#ifdef Q_OS_LINUX
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
#else
    return {};
#endif
}

// Case-insensitive for ASCII letters only, as the Windows build compares.
bool SameTextAscii(const QString& a, const QString& b) {
    // Equal length can be required up front because folding ASCII letters never changes the number
    // of UTF-16 units. "CACHE" equals "cache", but "É" and "é" differ.
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x >= 'A' && x <= 'Z') x += 32;
        if (y >= 'A' && y <= 'Z') y += 32;
        if (x != y) return false;
    }
    return true;
}
} // namespace

void SetGlobalCEFApp(std::unique_ptr<TCEFConfig> app) {
    // Cleared before the move destroys the old object, so code run by its destructor, such as
    // WriteConsoleLog, finds null instead of an object being torn down.
    GlobalCEFApp = nullptr;
    Holder() = std::move(app);
    GlobalCEFApp = Holder().get();
}

void FreeGlobalCEFApp() {
    // After this, WriteConsoleLog returns without writing until another object is set.
    SetGlobalCEFApp(nullptr);
}

QString FormatIniDateTime(const QDateTime& dt) {
    // The year is written with two digits; ParseIniDateTime works out the century again.
    return dt.toString(QStringLiteral("dd/MM/yy hh:mm:ss"));
}

// Reads day, month, year in that order and returns an invalid QDateTime for text it cannot take.
// now matters for two-digit years alone.
QDateTime ParseIniDateTime(const QString& text, const QDateTime& now) {
    static const QRegularExpression re(QStringLiteral(
        R"(^\s*(\d{1,2})/(\d{1,2})/(\d{2}|\d{4})(?:\s+(\d{1,2}):(\d{1,2})(?::(\d{1,2}))?)?\s*$)"));
    auto m = re.match(text);
    if (!m.hasMatch()) return {};
    int year = m.captured(3).toInt();
    if (m.captured(3).size() == 2) {
        // Two-digit years fall in the 100 years that start 50 years ago.
        int base = now.date().year() - 50;
        // With 2025 as the current year, base is 1975 and its century 1900: 80 gives 1980, while
        // 10 gives 1910, which is below base and so becomes 2010.
        year += base / 100 * 100;
        if (year < base) year += 100;
    }
    QDate d(year, m.captured(2).toInt(), m.captured(1).toInt());
    // Parts left out are captured as empty text and convert to 0, so a date alone means midnight.
    QTime t(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    // The pattern checks digits, not ranges, so 31/02 or hour 25 is caught here.
    if (!d.isValid() || !t.isValid()) return {};
    return QDateTime(d, t);
}

TCEFConfig::TCEFConfig(QString programFolder)
    : FProgramFolder(programFolder.isEmpty() ? RunningProgramFolder()
                                             : paths::IncludeTrailingPathDelimiter(programFolder)),
      FClock(std::make_shared<SystemClock>()) {
    // Construction settles the folder and no more. The ini file is opened by OpenSettings, and
    // until then UpdateIniFile does nothing.
    SetBaseFolder(FProgramFolder);
}

TCEFConfig::~TCEFConfig() {
    // Dropped before the runtime shuts down, so nothing running during the shutdown can still
    // write through UpdateIniFile.
    if (!FInDesigner) FIniFIle.reset();
    ShutdownRuntime();
}

bool TCEFConfig::StartMainProcess() {
    // A repeated call neither reopens the ini file nor reads the settings again.
    if (Initialized()) return true;
    OpenSettings();
    StartRuntime();
    return Initialized();
}

void TCEFConfig::OpenSettings() {
    // Must come first: while it is true, LoadIniSettings skips the file and UpdateIniFile writes
    // nothing.
    FInDesigner = false;
    FIniFIle = std::make_unique<IniFile>(FProgramFolder + QStringLiteral("ConfZErezav.ini"));
    const QString stamp =
        FIniFIle->ReadString(kZerezavComp, kUltimaInteracao, QStringLiteral("01/01/1500 05:00:00"));
    FPathJS = FProgramFolder + QStringLiteral("js.abr");
    FErrorInt = false;
    FPathJsUpdate = ParseIniDateTime(stamp, FClock->Now());
    // A missing or unreadable stamp counts as the year 1500, which PathJsOverdue reports as
    // overdue unless the end of this method renews it.
    if (!FPathJsUpdate.isValid()) FPathJsUpdate = QDateTime(QDate(1500, 1, 1), QTime(0, 0));
    LoadIniSettings();

    // A value from the ini file replaces what the program set beforehand, while a blank one leaves
    // the program's choice standing.
    if (!FBrowser.isEmpty()) Executable = FBrowser;
    if (!FPathCache.isEmpty()) Cache = FPathCache;
    if (!FPathUserDataPath.isEmpty()) UserDataPath = FPathUserDataPath;
    if (!FPathLogFile.isEmpty()) LogFile = FPathLogFile;
    LogSeverityInfo = SetLogSeverity;

    // The effective values are written back, so a blank key gets the path really used. The two
    // WriteBool calls bypass UpdateIniFile and therefore do not count as a change.
    UpdateIniFile(kPathDefines, kBrowserKey, Executable);
    UpdateIniFile(kPathDefines, QStringLiteral("Cache"), EffectiveCache());
    UpdateIniFile(kPathDefines, QStringLiteral("Data User"), EffectiveUserDataPath());
    UpdateIniFile(kPathDefines, QStringLiteral("Log File"), EffectiveLogFile());
    UpdateIniFile(kPathDefines, QStringLiteral("Log Console"), FLogConsole);
    FIniFIle->WriteBool(kPathDefines, QStringLiteral("Log Severity"), SetLogSeverity);
    FIniFIle->WriteBool(kPathDefines, QStringLiteral("Log Console Active"), FLogConsoleActive);
    UpdateIniFile(kZerezavComp, QStringLiteral("ZErezav Versão"), zerezav_versions::ZErezav);
    UpdateIniFile(kZerezavComp, QStringLiteral("Caminho JS"), zerezav_versions::PageScriptUrl());
    UpdateIniFile(kZerezavComp, QStringLiteral("CEF4 Versão"), zerezav_versions::CEF4);
    UpdateIniFile(kZerezavComp, QStringLiteral("CHROME Versão"), zerezav_versions::Chrome);
    UpdateIniFile(kZerezavComp, QStringLiteral("Dlls"), zerezav_versions::Dlls);
    // Blank: the runtime's own Chrome user agent without the QtWebEngine token.
    // Written when missing, so the operator finds the key; not a change of the engine's files.
    UserAgent = FIniFIle->ReadString(kZerezavComp, kUserAgent, QString()).trimmed();
    if (!FIniFIle->ValueExists(kZerezavComp, kUserAgent))
        FIniFIle->WriteString(kZerezavComp, kUserAgent, UserAgent);
    PageScriptPublicKey = FIniFIle->ReadString(kZerezavComp, kPageScriptKey, QString()).trimmed();
    if (!FIniFIle->ValueExists(kZerezavComp, kPageScriptKey))
        FIniFIle->WriteString(kZerezavComp, kPageScriptKey, QString());
    LoadRecycleSettings();
    // Has to follow the updates above, since any of them may set the flag. With nothing changed,
    // the stamp keeps its earlier time.
    if (Falterdo) UpdateDateIniFile();
}

// Written with their defaults when missing, so the operator finds them.
void TCEFConfig::LoadRecycleSettings() {
    auto read = [&](const QString& key, int def) {
        // Capped before narrowing: a count of 3000000000 becomes 2147483647 instead of wrapping to
        // a negative number.
        return int(qMin<qint64>(FIniFIle->ReadCount(kZerezavComp, key, def), INT_MAX));
    };
    RecycleMemoryMb = read(kRecycleMemory, RecycleDefaults::MemoryMb);
    RecycleAgeMinutes = read(kRecycleAge, RecycleDefaults::AgeMinutes);
}

void TCEFConfig::LoadIniSettings() {
    if (!FInDesigner) {
        const QString info = QStringLiteral("Informacao");
        FIniFIle->WriteString(info, QStringLiteral("Aplicativo vinculado"), RunningProgramFile());
        FIniFIle->WriteBool(info, QStringLiteral("Valor True"), true);
        FIniFIle->WriteBool(info, QStringLiteral("Valor False"), false);
        auto read = [&](const char* key) {
            return FIniFIle->ReadString(kPathDefines, QString::fromUtf8(key), QString());
        };
        SetLogSeverity = FIniFIle->ReadBool(kPathDefines, QStringLiteral("Log Severity"), false);
        SetLogConsoleActive(
            FIniFIle->ReadBool(kPathDefines, QStringLiteral("Log Console Active"), false));
        FBrowser = FIniFIle->ReadString(kPathDefines, kBrowserKey, QString()).trimmed();
        // Loaded through the setters so that their checks apply. A stored user-data or log folder
        // that no longer exists raises ConfigError and stops the start, while the cache folder is
        // created first.
        SetPathCache(read("Cache"));
        SetPathUserDataPath(read("Data User"));
        SetPathLogFile(read("Log File"));
        SetLogConsole(read("Log Console"));
        if (FLogConsole.isEmpty())
            SetLogConsole(FProgramFolder + QStringLiteral("LogZerezav") + paths::PathDelim);
    }
    ResetFolderDefaults();
    // This does not fill in the password; LoadProxyPassword fetches it from the keyring later.
    Proxy = ReadProxySettings();
}

ProxySettings TCEFConfig::ReadProxySettings() const {
    ProxySettings s;
    // Without an open ini file the struct's own defaults are returned.
    if (!FIniFIle) return s;
    const IniFile& ini = *FIniFIle;
    auto text = [&](const char* key, const QString& def = {}) {
        return ini.ReadString(kConfigNetWork, QString::fromLatin1(key), def);
    };
    // Text that is not a whole number, or lies outside lo to hi, gives the default: a ProxyPort of
    // "70000" is ignored just like "abc".
    auto number = [&](const char* key, int def, int lo, int hi) {
        bool ok = false;
        const int v = text(key).trimmed().toInt(&ok);
        return ok && v >= lo && v <= hi ? v : def;
    };
    s.ProxyType = number("ProxyType", s.ProxyType, 0, 4);
    s.ProxyScheme = number("ProxyScheme", s.ProxyScheme, 0, 2);
    s.ProxyServer = text("ProxyServer");
    s.ProxyPort = number("ProxyPort", s.ProxyPort, 0, 65535);
    s.ProxyUsername = text("ProxyUsername");
    s.ProxyScriptURL = text("ProxyScriptURL");
    s.ProxyByPassList = text("ProxyByPassList");
    s.CustomHeaderName = text("CustomHeaderName");
    s.CustomHeaderValue = text("CustomHeaderValue");
    s.MaxConnectionsPerProxy = number("MaxConnectionsPerProxy", s.MaxConnectionsPerProxy, 7, 99);
    return s;
}

// The keyring is changed first and the ini keys follow on success, so the file does not claim a
// password that was not stored. context must be a live object: if it is null, or gone when the
// keyring answers, neither the keys nor done follow. The settings in Proxy are not touched here.
void TCEFConfig::WriteProxySettings(const ProxySettings& s, QObject* context,
                                    std::function<void(bool ok, const QString& error)> done) {
    QPointer<QObject> alive(context);
    auto stored = [this, s, alive, done = std::move(done)](bool ok, const QString& error) {
        if (!alive) return;
        if (ok && FIniFIle) WriteProxyKeys(s);
        // Reports failure also when the keyring succeeded but no ini file is open, as the other
        // settings were then not saved.
        if (done) done(ok && FIniFIle, error);
    };
    if (s.ProxyPassword.isEmpty())
        secrets::Remove(kProxyPasswordKey, std::move(stored));
    else
        secrets::Write(kProxyPasswordKey, s.ProxyPassword, std::move(stored));
}

void TCEFConfig::WriteProxyKeys(const ProxySettings& s) {
    // Dereferenced without a test, so callers must make sure the ini file is open, as
    // WriteProxySettings does.
    IniFile& ini = *FIniFIle;
    auto put = [&](const char* key, const QString& v) {
        ini.WriteString(kConfigNetWork, QString::fromLatin1(key), v);
    };
    put("ProxyType", QString::number(s.ProxyType));
    put("ProxyServer", s.ProxyServer);
    put("ProxyPort", QString::number(s.ProxyPort));
    put("ProxyUsername", s.ProxyUsername);
    // Only a mark: the password itself is in the keyring.
    put("ProxyPassword", s.ProxyPassword.isEmpty() ? QString() : QStringLiteral("(chaveiro)"));
    put("ProxyScriptURL", s.ProxyScriptURL);
    put("ProxyByPassList", s.ProxyByPassList);
    put("CustomHeaderName", s.CustomHeaderName);
    put("CustomHeaderValue", s.CustomHeaderValue);
    put("MaxConnectionsPerProxy", QString::number(s.MaxConnectionsPerProxy));
    put("ProxyScheme", QString::number(s.ProxyScheme));
}

// Runs then once the password question is settled, whether or not one was found, provided context
// still exists.
void TCEFConfig::LoadProxyPassword(QObject* context, std::function<void()> then) {
    QPointer<QObject> alive(context);
    if (Proxy.ProxyUsername.isEmpty() || !Proxy.ProxyPassword.isEmpty()) {
        // Nothing to fetch without a user name or with a password already held. The call is still
        // queued, so then does not run inside this method, and Qt drops it if context is destroyed
        // first.
        QMetaObject::invokeMethod(
            context, [then = std::move(then)] { then(); }, Qt::QueuedConnection);
        return;
    }
    const QString user = Proxy.ProxyUsername;
    secrets::Read(kProxyPasswordKey, [this, alive, user, then = std::move(then)](
                                         std::optional<QString> value, const QString& error) {
        if (!alive) return;
        // The proxy may have changed while the keyring was busy, so the answer is used only if the
        // user is still the same and no password has been set meanwhile.
        if (value && Proxy.ProxyUsername == user && Proxy.ProxyPassword.isEmpty())
            Proxy.ProxyPassword = *value; // held for the browser's next starts
        else if (!value && !error.isEmpty())
            qWarning("senha do proxy não lida do chaveiro: %s", qPrintable(error));
        then();
    });
}

void TCEFConfig::CheckPathChange(QString& field, const QString& newValue) {
    // Tested before the initialised check, so setting the same path again is accepted at any time.
    // A path differing just in letter case counts as the same.
    if (QString::compare(field, newValue, Qt::CaseInsensitive) == 0) return;
    const QString folder = paths::ExtractFilePath(newValue);
    if (Initialized())
        throw ConfigError(QStringLiteral(
            "Não é possível realizar essa operação após a inicialização do componente"));
    // Looks at the part up to the last delimiter: for "/var/log/app.log" the folder "/var/log/"
    // must exist, but the file need not.
    if (!paths::DirectoryExists(folder))
        throw ConfigError(QStringLiteral("O caminho %1 é inválido").arg(folder));
    field = newValue;
}

void TCEFConfig::SetPathUserDataPath(const QString& v) {
    CheckPathChange(FPathUserDataPath, v);
}
void TCEFConfig::SetPathLogFile(const QString& v) {
    CheckPathChange(FPathLogFile, v);
}

void TCEFConfig::SetPathCache(const QString& v) {
    if (QString::compare(FPathCache, v, Qt::CaseInsensitive) == 0) return;
    // Created beforehand because CheckPathChange refuses a folder that does not exist.
    paths::ForceDirectories(paths::ExtractFilePath(v));
    CheckPathChange(FPathCache, v);
}

void TCEFConfig::SetLogConsole(const QString& v) {
    if (v.isEmpty()) {
        FLogConsole.clear();
        return;
    }
    // Only the folder part counts: a value without a final delimiter loses its last component.
    const QString folder = paths::ExtractFilePath(v);
    FLogConsole = folder;
    // The stored value keeps its final delimiter, which WriteConsoleLog relies on when it appends
    // the file name directly.
    if (!folder.isEmpty()) paths::ForceDirectories(folder);
}

void TCEFConfig::SetLogConsoleActive(bool v) {
    FLogConsoleActive = v;
    if (v && !FLogConsole.isEmpty()) paths::ForceDirectories(FLogConsole);
}

// Writes a key when its value differs and marks the settings as changed. A difference in ASCII
// letter case alone is ignored, so the file keeps its earlier spelling.
void TCEFConfig::UpdateIniFile(const QString& PSection, const QString& PKey,
                               const QString& PValue) {
    if (FInDesigner || !FIniFIle) return;
    // One read: a missing key reads as the marker, which never equals a value.
    const QString missing = QStringLiteral("\x01missing\x01");
    if (SameTextAscii(FIniFIle->ReadString(PSection, PKey, missing), PValue)) return;
    FIniFIle->WriteString(PSection, PKey, PValue);
    Falterdo = true;
}

void TCEFConfig::UpdateDateIniFile() {
    // Memory and file get the same moment, so PathJsOverdue agrees with what the next start will
    // read.
    FPathJsUpdate = FClock->Now();
    UpdateIniFile(kZerezavComp, kUltimaInteracao, FormatIniDateTime(FPathJsUpdate));
}

bool TCEFConfig::PathJsOverdue() const {
    qint64 secs = FPathJsUpdate.secsTo(FClock->Now());
    // The division drops the seconds: 3059 seconds give 50 and are not overdue, 3060 give 51 and
    // are. The absolute value makes a stamp that far in the future overdue as well, for instance
    // after the clock was set back.
    return qAbs(secs) / 60 > 50;
}

void TCEFConfig::SetChromium(QWidget* value) {
    if (value == FChromium) return;
    FChromium = value;
    if (!value) {
        FChromiumForm = nullptr;
        return;
    }
    QWidget* w = value;
    // Climbs from the browser widget to the window that contains it, which may be the widget
    // itself.
    while (w && !w->isWindow())
        w = w->parentWidget();
    if (!w) return; // an owner missing: the form stays as it was
    FChromiumForm = w;
    FHandleFrm = w->winId();
    QObject* owner = w->parent();
    // Matched by the exact class name as text, so an owner of a derived class with its own
    // meta-object is not taken.
    if (owner && qstrcmp(owner->metaObject()->className(), "ZErezav") == 0) FInject = owner;
}

void LogFailure(const QString& where, const std::exception& e) {
    const QString text = where + QStringLiteral(": ") + QString::fromUtf8(e.what());
    // Passed through "%s" so that a percent sign in the message is not read as a format.
    qWarning("%s", qPrintable(text));
    WriteConsoleLog(text, QStringLiteral("FALHA"));
}

void TCEFConfig::SweepConsoleLogs(const QString& folder, const QDateTime& now) {
    // Named by their hour (ConsoleMessageyyMMdd_HH.log): the name says how old each is.
    const QString oldest = QStringLiteral("ConsoleMessage") +
                           now.addDays(-kLogConsoleDays).toString(QStringLiteral("yyMMdd_HH")) +
                           QStringLiteral(".log");
    QDir dir(folder);
    for (const QString& name :
         dir.entryList({QStringLiteral("ConsoleMessage??????_??.log")}, QDir::Files))
        if (name < oldest) dir.remove(name);
}

void WriteConsoleLog(const QString& text, const QString& category) {
    if (!GlobalCEFApp || !GlobalCEFApp->LogConsoleActive() || GlobalCEFApp->LogConsole().isEmpty())
        return;
    const QDateTime now = GlobalCEFApp->Clock().Now();
    QFile f(GlobalCEFApp->LogConsole() + QStringLiteral("ConsoleMessage") +
            now.toString(QStringLiteral("yyMMdd_HH")) + QStringLiteral(".log"));
    // A new hour's file: the oldest go, so the folder does not grow without end.
    if (!f.exists()) TCEFConfig::SweepConsoleLogs(GlobalCEFApp->LogConsole(), now);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) return;
    const QString stamp = FormatIniDateTime(now);
    QString entry;
    if (!category.isEmpty()) {
        if (category == QLatin1String("CONSOLE")) entry += QStringLiteral("\r\n");
        entry += QStringLiteral("\r\n[") + stamp + QStringLiteral(" - ") + category +
                 QStringLiteral("]  \r\n");
    } else {
        entry += QStringLiteral("\r\n[") + stamp + QStringLiteral("]  ");
    }
    // The page's lines and the numbers in them come from others: never an entry of their own.
    entry += textcodec::LogLine(text);
    f.write(textcodec::ToAscii7(entry));
}
