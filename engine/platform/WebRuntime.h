#pragma once
#include "ProxySettings.h"

#include <QString>
#include <memory>

class QWebEngineProfile;

// Qt WebEngine's default user agent without its "QtWebEngine/x.y.z" token: what Chrome of the
// same Chromium version sends.
QString PlainChromeUserAgent(const QString& qtDefault);
class HeaderInterceptor;

// The embedded Chromium (Qt WebEngine) seen as an application object: folders and switches
// are handed to it before it starts, and once started it reports the values it really uses.
// One per process; Chromium reads its switches only once.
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
    QString FrameworkDirPath, ResourcesDirPath, LocalesDirPath, Cache, UserDataPath, LogFile;
    bool EnableGPU = true;
    QString DisableFeatures;
    bool LogSeverityInfo = false;
    // The user agent every page sees; empty: the plain Chrome user agent of this runtime's
    // Chromium (its own, without the QtWebEngine token that WhatsApp Web refuses).
    QString UserAgent;
    // The one in use once started.
    QString EffectiveUserAgent() const;
    // The proxy: its switches apply at StartRuntime; the custom header and the credentials
    // apply at once (ApplyProxy).
    ProxySettings Proxy;
    void ApplyProxy();

    // Resets the folder settings to the runtime's own defaults.
    void ResetFolderDefaults();

    bool Initialized() const { return FProfile != nullptr; }
    // Starts Chromium; true when a page can be created. Needs a QApplication.
    bool StartRuntime();
    // Releases pages' profile; call before the QApplication goes.
    void ShutdownRuntime();

    // Values after normalisation (absolute; framework, resources, locales empty when the
    // folder does not exist; the runtime's own installation when the folder lacks its files).
    QString EffectiveFrameworkDirPath() const;
    QString EffectiveResourcesDirPath() const;
    QString EffectiveLocalesDirPath() const;
    QString EffectiveCache() const;
    QString EffectiveUserDataPath() const;
    QString EffectiveLogFile() const;

    // Chromium switches derived from the settings (for the log and for tests).
    QString ChromiumFlags() const;

    QWebEngineProfile* Profile() const { return FProfile.get(); }

  private:
    QString Absolute(const QString& p) const;
    QString FBaseFolder;
    std::unique_ptr<QWebEngineProfile> FProfile;
    std::unique_ptr<HeaderInterceptor> FInterceptor;
};
