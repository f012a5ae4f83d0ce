#include "WebRuntime.h"
#include "Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QWebEnginePage>
#include <QRegularExpression>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>

// Adds the proxy's custom header to every request of the browser.
class HeaderInterceptor : public QWebEngineUrlRequestInterceptor {
  public:
    QByteArray Name, Value;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        if (!Name.isEmpty()) info.setHttpHeader(Name, Value);
    }
};

namespace {
#ifdef Q_OS_WIN
const QString kProcessName = QStringLiteral("QtWebEngineProcess.exe");
#else
const QString kProcessName = QStringLiteral("QtWebEngineProcess");
#endif
const QString kResourcesFile = QStringLiteral("qtwebengine_resources.pak");
const QString kLocaleProbe = QStringLiteral("en-US.pak");

QString InstalledFrameworkDir() {
    return paths::IncludeTrailingPathDelimiter(
        QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath));
}
QString InstalledResourcesDir() {
    return paths::IncludeTrailingPathDelimiter(QLibraryInfo::path(QLibraryInfo::DataPath) +
                                               QStringLiteral("/resources"));
}
QString InstalledLocalesDir() {
    return paths::IncludeTrailingPathDelimiter(QLibraryInfo::path(QLibraryInfo::TranslationsPath) +
                                               QStringLiteral("/qtwebengine_locales"));
}

// A folder the runtime can take its files from: the asked-for one when it holds them,
// else the runtime's installation; empty when the asked-for folder does not exist.
QString UsableDir(const QString& asked, const QString& probe, const QString& installed) {
    if (asked.isEmpty()) return installed;
    if (!paths::DirectoryExists(asked)) return {};
    if (QFileInfo::exists(paths::IncludeTrailingPathDelimiter(asked) + probe)) return asked;
    return installed;
}

bool SamePath(const QString& a, const QString& b) {
    return QDir::cleanPath(a) == QDir::cleanPath(b);
}
} // namespace

WebRuntime::WebRuntime() {
    ResetFolderDefaults();
}

WebRuntime::~WebRuntime() {
    ShutdownRuntime();
}

void WebRuntime::ResetFolderDefaults() {
    FrameworkDirPath.clear();
    ResourcesDirPath.clear();
    LocalesDirPath = QStringLiteral("locales");
    Cache = QStringLiteral("cache");
    UserDataPath = QStringLiteral("User Data");
}

QString WebRuntime::Absolute(const QString& p) const {
    if (p.isEmpty() || QDir::isAbsolutePath(p)) return p;
    return paths::IncludeTrailingPathDelimiter(FBaseFolder) + p;
}

QString WebRuntime::EffectiveFrameworkDirPath() const {
    return UsableDir(Absolute(FrameworkDirPath), kProcessName, InstalledFrameworkDir());
}
QString WebRuntime::EffectiveResourcesDirPath() const {
    return UsableDir(Absolute(ResourcesDirPath), kResourcesFile, InstalledResourcesDir());
}
QString WebRuntime::EffectiveLocalesDirPath() const {
    return UsableDir(Absolute(LocalesDirPath), kLocaleProbe, InstalledLocalesDir());
}

QString WebRuntime::EffectiveCache() const {
    QString asked = Absolute(Cache);
    if (!FProfile) return asked;
    QString used = FProfile->cachePath();
    return SamePath(asked, used) ? asked : used;
}

QString WebRuntime::EffectiveUserDataPath() const {
    QString asked = Absolute(UserDataPath);
    if (!FProfile) return asked;
    QString used = FProfile->persistentStoragePath();
    return SamePath(asked, used) ? asked : used;
}

QString WebRuntime::EffectiveLogFile() const {
    return Absolute(LogFile);
}

QString WebRuntime::ChromiumFlags() const {
    QStringList flags;
    if (!EnableGPU) flags << QStringLiteral("--disable-gpu");
    if (!DisableFeatures.isEmpty())
        flags << QStringLiteral("--disable-features=") + DisableFeatures;
    QString log = EffectiveLogFile();
    if (!log.isEmpty()) {
        // A folder given as the log file gets a file of its own inside it.
        if (paths::IsDelimiter(log.back())) log += QStringLiteral("webengine.log");
        flags << QStringLiteral("--enable-logging") << QStringLiteral("--log-file=") + log;
        flags << (LogSeverityInfo ? QStringLiteral("--log-level=0")
                                  : QStringLiteral("--log-level=2"));
    }
    flags += Proxy.ChromiumSwitches();
    // Without the sandbox the zygote has nothing to prepare: renderers start on their own and
    // two processes that map the whole browser library go.
    if (qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX") ||
        qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").contains(QLatin1String("--no-sandbox")))
        flags << QStringLiteral("--no-zygote");
    return flags.join(' ');
}

void WebRuntime::ApplyProxy() {
    if (!FInterceptor) return;
    FInterceptor->Name = Proxy.CustomHeaderName.toLatin1();
    FInterceptor->Value = Proxy.CustomHeaderValue.toUtf8();
}

bool WebRuntime::StartRuntime() {
    if (Initialized()) return true;
    const QString framework = EffectiveFrameworkDirPath();
    const QString resources = EffectiveResourcesDirPath();
    const QString locales = EffectiveLocalesDirPath();
    // Without its helper process or resources Chromium aborts the whole program; answer no instead.
    if (framework.isEmpty() || resources.isEmpty() ||
        !QFileInfo(paths::IncludeTrailingPathDelimiter(framework) + kProcessName).isExecutable() ||
        !QFileInfo::exists(paths::IncludeTrailingPathDelimiter(resources) + kResourcesFile))
        return false;
    qputenv("QTWEBENGINE_PROCESS_PATH",
            QFile::encodeName(paths::IncludeTrailingPathDelimiter(framework) + kProcessName));
    qputenv("QTWEBENGINE_RESOURCES_PATH", QFile::encodeName(resources));
    if (!locales.isEmpty()) qputenv("QTWEBENGINE_LOCALES_PATH", QFile::encodeName(locales));
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    const QString ours = ChromiumFlags();
    if (!ours.isEmpty()) flags += (flags.isEmpty() ? "" : " ") + ours.toLocal8Bit();
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);

    auto profile = std::make_unique<QWebEngineProfile>(QStringLiteral("ZErezav"));
    const QString cache = Absolute(Cache);
    const QString data = Absolute(UserDataPath);
    if (!cache.isEmpty()) profile->setCachePath(cache);
    if (!data.isEmpty()) profile->setPersistentStoragePath(data);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
    profile->setHttpUserAgent(UserAgent.trimmed().isEmpty()
                                  ? PlainChromeUserAgent(profile->httpUserAgent())
                                  : UserAgent.trimmed());
    {
        // The runtime counts as initialised once it can make a page.
        QWebEnginePage probe(profile.get());
        if (probe.profile() != profile.get()) return false;
    }
    FInterceptor = std::make_unique<HeaderInterceptor>();
    profile->setUrlRequestInterceptor(FInterceptor.get());
    FProfile = std::move(profile);
    ApplyProxy();
    return true;
}

QString PlainChromeUserAgent(const QString& qtDefault) {
    static const QRegularExpression token(QStringLiteral("\\s*QtWebEngine/\\S+"));
    return QString(qtDefault).remove(token).simplified();
}

QString WebRuntime::EffectiveUserAgent() const {
    return FProfile ? FProfile->httpUserAgent() : QString();
}

void WebRuntime::ShutdownRuntime() {
    FProfile.reset();
    FInterceptor.reset();
}
