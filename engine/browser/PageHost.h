#pragma once
// The page host: the system's Chromium as a child process, one page in it, driven over the
// DevTools protocol through a pipe (no debugging port is ever opened). It offers commands and
// reports up by signals; it knows nothing of WhatsApp or of the engine above it.
#include "platform/BrowserOptions.h"

#include <QElapsedTimer>
#include <QImage>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <functional>

class QProcess;
class TDevToolsPipe;

class TPageHost : public QObject {
    Q_OBJECT
  public:
    explicit TPageHost(TBrowserOptions options, QObject* parent = nullptr);
    ~TPageHost() override;

    // Starts the browser and attaches to its page: Started, or StartFailed with the reason.
    void Start();
    // The proxy's password, when it comes after the host was made (before Start).
    void SetProxyPassword(const QString& password) { FOptions.ProxyPassword = password; }
    // Loads an address in the page (LoadStarted, then LoadFinished).
    void Load(const QUrl& url);
    // Runs a script in the page; what it answers is dropped.
    void Run(const QString& script);
    // Runs a script and answers its value (invalid on an exception or no answer).
    void Evaluate(const QString& script, std::function<void(const QVariant&)> done);
    // Reloads the page bypassing its cache.
    void Reload();
    // Browser zoom: the page is laid out on Viewport / factor CSS pixels shown at factor.
    void SetZoom(double factor);
    double Zoom() const { return FZoom; }
    // Frames of the page while someone looks at it (Frame signals); off when nobody does.
    void SetWatching(bool on);
    // Input from the one who looks at the page, in the page's CSS pixels.
    void Mouse(const QString& type, QPointF at, const QString& button, int clicks);
    void Wheel(QPointF at, QPointF delta);
    void Key(const QString& type, const QString& key, const QString& text, int virtualKey);
    // Ends the browser in order (Browser.close), killing it past a bound; Closed then.
    void Close();
    // A new reply channel: a function of that (random) name in the page's documents, now and
    // later, whose calls come back as Reply. Nothing the page writes to its console is a reply:
    // a script that takes the channel at once holds the only reference to it.
    QString AddReplyChannel();
    // The channel the host opened with its page (for the scripts run before any other).
    const QString& FirstReplyChannel() const { return FFirstChannel; }

    bool Running() const { return FAttached; }
    QString UserAgent() const { return FUserAgent; }
    qint64 ProcessId() const;
    // Popups, downloads and navigations away refused so far.
    int Refused() const { return FRefused; }
    // The executable found on the path for a name, or the path itself when it is one ("" when
    // there is none). Looked up at every start, so a browser upgraded meanwhile starts next.
    static QString FindExecutable(const QString& name);
    // Whether this process runs as root (the browser's sandbox cannot run then).
    static bool RunningAsRoot();
    // The browser's command-line switches for these options, ending with its first address.
    static QStringList SwitchesFor(const TBrowserOptions& options);

  signals:
    void Started();
    void StartFailed(const QString& reason);
    void ConsoleLine(const QString& text);
    // A call of one of the page's reply channels, with its text (bounded).
    void Reply(const QString& text);
    // A new document starts loading in the page, from that address.
    void LoadStarted(const QUrl& url);
    void LoadFinished(bool ok);
    void TitleChanged(const QString& title);
    // The page's renderer crashed, the browser ended on its own, or the page stopped answering.
    void Crashed(const QString& reason);
    // After Close (or a crash), once the browser's process has ended.
    void Closed();
    void WindowCloseRequested();
    void Frame(const QImage& frame);
    void Warning(const QString& text);

  private:
    QStringList Switches() const;
    bool Spawn(QString* error);
    void Attach();
    void AttachTo(const QString& targetId);
    void PrepareSession();
    void OnEvent(const QString& method, const QJsonObject& params, const QString& session);
    void OnBrowserEvent(const QString& method, const QJsonObject& params);
    void OnPageEvent(const QString& method, const QJsonObject& params);
    void OnRequestPaused(const QJsonObject& params);
    bool Allowed(const QUrl& url) const;
    void ApplyViewport();
    void Fail(const QString& reason);
    void Lost(const QString& reason);
    void WatchTick();
    int Page(const QString& method, const QJsonObject& params = {},
             std::function<void(const QJsonObject&, const QString&)> reply = {});

    TBrowserOptions FOptions;
    QProcess* FProcess = nullptr;
    TDevToolsPipe* FPipe = nullptr;
    QString FTargetId, FSession, FUserAgent, FVersion, FTitle;
    bool FAttached = false;
    bool FClosing = false;
    bool FLost = false;
    bool FWatching = false;
    double FZoom = 1.0;
    int FRefused = 0;
    QString FFirstChannel;
    QSet<QString> FChannels;
    QTimer FWatchdog;
    QTimer FStartBound;
};
