/*
 * Turns the browser settings into absolute folders, command line switches and the TBrowserOptions
 * that a page host starts from. Results are worked out from the fields at each call, so the base
 * folder must be set before relative paths are resolved.
 */
#include "WebRuntime.h"
#include "Paths.h"

#include <QDir>
#include <QFileInfo>

WebRuntime::WebRuntime() {
    ResetFolderDefaults();
}

WebRuntime::~WebRuntime() = default;

void WebRuntime::ResetFolderDefaults() {
    Cache = QStringLiteral("cache");
    UserDataPath = QStringLiteral("User Data");
}

QString WebRuntime::Absolute(const QString& p) const {
    // An empty path means "not set" and must stay empty; joined, it would become the base folder
    // itself.
    if (p.isEmpty() || QDir::isAbsolutePath(p)) return p;
    return paths::IncludeTrailingPathDelimiter(FBaseFolder) + p;
}

QString WebRuntime::EffectiveCache() const {
    return Absolute(Cache);
}
QString WebRuntime::EffectiveUserDataPath() const {
    return Absolute(UserDataPath);
}
QString WebRuntime::EffectiveLogFile() const {
    return Absolute(LogFile);
}

QString WebRuntime::ChromiumFlags() const {
    return FlagList().join(u' ');
}

QStringList WebRuntime::FlagList() const {
    QStringList flags;
    QString log = EffectiveLogFile();
    if (!log.isEmpty()) {
        // A folder given as the log file gets a file of its own inside it.
        if (paths::IsDelimiter(log.back())) log += QStringLiteral("chromium.log");
        flags << QStringLiteral("--enable-logging") << QStringLiteral("--log-file=") + log;
        flags << (LogSeverityInfo ? QStringLiteral("--log-level=0")
                                  : QStringLiteral("--log-level=2"));
    }
    flags += Proxy.ChromiumSwitches();
    return flags;
}

bool WebRuntime::StartRuntime() {
    // Further calls do nothing until ShutdownRuntime clears the flag. A folder that cannot be made
    // leaves it clear, so the start can be tried again.
    if (FStarted) return true;
    for (const QString& dir : {EffectiveCache(), EffectiveUserDataPath()})
        if (!dir.isEmpty() && !QDir().mkpath(dir)) return false;
    FStarted = true;
    return true;
}

TBrowserOptions WebRuntime::Options() const {
    TBrowserOptions o;
    o.Executable = Executable.trimmed().isEmpty() ? QStringLiteral("chromium") : Executable.trimmed();
    // Only a name with a slash is taken as a path: "bin/chrome" is resolved against the base
    // folder, plain "chromium" stays as it is.
    if (o.Executable.contains(u'/')) o.Executable = Absolute(o.Executable);
    o.ProfileDir = EffectiveUserDataPath();
    o.CacheDir = EffectiveCache();
    o.UserAgent = UserAgent.trimmed();
    o.ExtraSwitches = FlagList();
    o.ProxyUser = Proxy.ProxyUsername;
    // Without a user name the password is not handed on.
    if (!o.ProxyUser.isEmpty()) o.ProxyPassword = Proxy.ProxyPassword;
    o.HeaderName = Proxy.CustomHeaderName.toLatin1();
    o.HeaderValue = Proxy.CustomHeaderValue.toUtf8();
    return o;
}
