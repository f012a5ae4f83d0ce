#pragma once
#include "BrowserOptions.h"
#include "ProxySettings.h"

#include <QString>
#include <QStringList>

// The browser's settings as the process holds them: folders and switches are fixed at
// StartRuntime; every page host the engine starts afterwards takes them from Options().
// One per process.
class WebRuntime {
  public:
    WebRuntime();
    virtual ~WebRuntime();
    WebRuntime(const WebRuntime&) = delete;
    WebRuntime& operator=(const WebRuntime&) = delete;

    // Folder against which relative paths are resolved.
    void SetBaseFolder(const QString& folder) { FBaseFolder = folder; }
    const QString& BaseFolder() const { return FBaseFolder; }

    // Asked-for settings (take effect at StartRuntime).
    // The browser: "chromium" on the path by default; a path or another name (Chrome, Edge).
    QString Executable = QStringLiteral("chromium");
    QString Cache, UserDataPath, LogFile;
    bool LogSeverityInfo = false;
    // The user agent every page sees; empty: the browser's own, without "Headless".
    QString UserAgent;
    // The proxy: its switches apply at the browser's next start; the custom header and the
    // credentials with them.
    ProxySettings Proxy;
    void ApplyProxy() {}

    // Resets the folder settings to the runtime's own defaults.
    void ResetFolderDefaults();

    bool Initialized() const { return FStarted; }
    // Fixes the settings and makes the profile's folders; true once done.
    bool StartRuntime();
    void ShutdownRuntime() { FStarted = false; }

    // Values after normalisation (absolute).
    QString EffectiveCache() const;
    QString EffectiveUserDataPath() const;
    QString EffectiveLogFile() const;
    // The user agent the page sees: the setting, or the browser's own once it has started.
    QString EffectiveUserAgent() const { return UserAgent.isEmpty() ? FSeenUserAgent : UserAgent; }
    void SetSeenUserAgent(const QString& ua) { FSeenUserAgent = ua; }

    // Browser switches derived from the settings (for the log and for tests).
    QString ChromiumFlags() const;
    // What a page host needs to start the browser (the proxy's password as held in Proxy).
    TBrowserOptions Options() const;

  private:
    QStringList FlagList() const;
    QString Absolute(const QString& p) const;
    QString FBaseFolder, FSeenUserAgent;
    bool FStarted = false;
};
