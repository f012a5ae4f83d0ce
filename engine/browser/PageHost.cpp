#include "browser/PageHost.h"

#include <QRandomGenerator>
#include "browser/DevToolsPipe.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <csignal>
#include <fcntl.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <unistd.h>

namespace {
QJsonObject Obj(std::initializer_list<QPair<QString, QJsonValue>> v) {
    return QJsonObject(v);
}

// A pipe's two ends above the first descriptors, closed on exec unless placed on 3 or 4.
bool HighPipe(int ends[2]) {
    int raw[2];
    if (::pipe(raw) != 0) return false;
    for (int i = 0; i < 2; ++i) {
        ends[i] = fcntl(raw[i], F_DUPFD_CLOEXEC, 10);
        ::close(raw[i]);
    }
    return ends[0] >= 0 && ends[1] >= 0;
}

// Chromium's own name in the user agent, as a browser with a window sends it.
QString WithoutHeadless(QString ua) {
    return ua.replace(QStringLiteral("HeadlessChrome/"), QStringLiteral("Chrome/"));
}

// The page's origin, without a trailing slash ("https://web.whatsapp.com").
QString OriginOf(const QUrl& url) {
    return url
        .adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment |
                  QUrl::RemoveUserInfo)
        .toString(QUrl::StripTrailingSlash);
}
} // namespace

TPageHost::TPageHost(TBrowserOptions options, QObject* parent)
    : QObject(parent), FOptions(std::move(options)) {
    FWatchdog.setInterval(1000);
    connect(&FWatchdog, &QTimer::timeout, this, [this] { WatchTick(); });
    FStartBound.setSingleShot(true);
    connect(&FStartBound, &QTimer::timeout, this,
            [this] { Fail(QStringLiteral("o navegador não abriu a página a tempo")); });
}

TPageHost::~TPageHost() {
    FClosing = true;
    delete FPipe;
    if (FProcess) {
        FProcess->disconnect(this);
        if (FProcess->state() != QProcess::NotRunning) {
            ::kill(pid_t(-FProcess->processId()), SIGKILL);
            FProcess->waitForFinished(
                3000); // only the kill's reaping; it does not wait for the page
        }
    }
}

QString TPageHost::FindExecutable(const QString& name) {
    if (name.isEmpty()) return {};
    if (name.contains(u'/')) return QFileInfo(name).isExecutable() ? name : QString();
    return QStandardPaths::findExecutable(name);
}

bool TPageHost::RunningAsRoot() {
    return ::geteuid() == 0;
}

qint64 TPageHost::ProcessId() const {
    return FProcess ? FProcess->processId() : 0;
}

QStringList TPageHost::Switches() const {
    return SwitchesFor(FOptions);
}

QStringList TPageHost::SwitchesFor(const TBrowserOptions& options) {
    QStringList s{QStringLiteral("--headless"), QStringLiteral("--remote-debugging-pipe"),
                  QStringLiteral("--user-data-dir=") + options.ProfileDir,
                  QStringLiteral("--no-first-run"), QStringLiteral("--no-default-browser-check"),
                  QStringLiteral("--disable-background-networking"),
                  QStringLiteral("--disable-component-update"), QStringLiteral("--disable-sync"),
                  QStringLiteral("--disable-extensions"), QStringLiteral("--disable-default-apps"),
                  QStringLiteral("--disable-breakpad"),
                  QStringLiteral("--disable-domain-reliability"),
                  QStringLiteral("--disable-client-side-phishing-detection"),
                  // One list: Chromium reads only the last --disable-features. The omnibox
                  // popups are top-chrome pages a headless browser keeps a renderer for.
                  QStringLiteral("--disable-features=Translate,MediaRouter,OptimizationHints,"
                                 "AutofillServerCommunication,InterestFeedContentSuggestions,"
                                 "CalculateNativeWinOcclusion,BackForwardCache,"
                                 "WebUIOmniboxPopup,WebUIOmniboxAimPopup"),
                  // The network service in the browser's own process: Chromium runs it
                  // without a sandbox on Linux anyway ("--service-sandbox-type=none"), so this
                  // gives up only its crash isolation (a crash ends the browser, which the
                  // engine starts again) for one process less (about 17 MB PSS).
                  QStringLiteral("--enable-features=NetworkServiceInProcess2"),
                  QStringLiteral("--disable-background-timer-throttling"),
                  QStringLiteral("--disable-renderer-backgrounding"),
                  QStringLiteral("--disable-backgrounding-occluded-windows"),
                  QStringLiteral("--renderer-process-limit=1"), QStringLiteral("--disable-gpu"),
                  QStringLiteral("--in-process-gpu"),
                  // No software GL either (SwiftShader, about 14 MB PSS): the page draws and
                  // is composited in software; WhatsApp Web needs no WebGL.
                  QStringLiteral("--disable-software-rasterizer"),
                  QStringLiteral("--deny-permission-prompts"),
                  // A headless browser says it is automated (navigator.webdriver); Mensor's
                  // page is a person's WhatsApp Web, and the page checks.
                  QStringLiteral("--disable-blink-features=AutomationControlled"),
                  QStringLiteral("--password-store=basic"), QStringLiteral("--mute-audio")};
    if (!options.CacheDir.isEmpty()) s << QStringLiteral("--disk-cache-dir=") + options.CacheDir;
    // Chromium's sandbox cannot run as root; anyone else keeps it.
    // Without the sandbox the zygotes, which only prepare sandboxed renderers, are not needed.
    if (RunningAsRoot()) s << QStringLiteral("--no-sandbox") << QStringLiteral("--no-zygote");
    s += options.ExtraSwitches;
    s << QStringLiteral("about:blank");
    return s;
}

bool TPageHost::Spawn(QString* error) {
    const QString exe = FindExecutable(FOptions.Executable);
    if (exe.isEmpty()) {
        *error = QStringLiteral("Navegador \"%1\" não encontrado: instale o pacote chromium "
                                "(apt install chromium) ou aponte \"Navegador\" em "
                                "ConfZErezav.ini para o Chrome ou o Edge")
                     .arg(FOptions.Executable);
        return false;
    }
    int commands[2], answers[2];
    if (!HighPipe(commands) || !HighPipe(answers)) {
        *error = QStringLiteral("não foi possível criar o canal com o navegador");
        return false;
    }
    QDir().mkpath(FOptions.ProfileDir);
    FProcess = new QProcess(this);
    FProcess->setProgram(exe);
    FProcess->setArguments(Switches());
    FProcess->setStandardInputFile(QProcess::nullDevice());
    FProcess->setStandardOutputFile(QProcess::nullDevice());
    if (!qEnvironmentVariableIsSet("ZEREZAV_ECHO_BROWSER"))
        FProcess->setStandardErrorFile(QProcess::nullDevice());
    else
        FProcess->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const int childIn = commands[0], childOut = answers[1];
    // In the child, before exec: only async-signal-safe calls.
    FProcess->setChildProcessModifier([childIn, childOut] {
        ::dup2(childIn, 3);
        ::dup2(childOut, 4);
        ::setpgid(0, 0); // its renderers go with it when it is killed as a group
#ifdef __linux__
        ::prctl(PR_SET_PDEATHSIG, SIGKILL); // and it goes with Mensor, however Mensor ends
#endif
    });
    connect(FProcess, &QProcess::finished, this, [this] {
        if (FPipe) FPipe->Close();
        if (FClosing) {
            FAttached = false;
            QMetaObject::invokeMethod(
                this, [this] { emit Closed(); }, Qt::QueuedConnection);
        } else
            Lost(QStringLiteral("o navegador terminou"));
    });
    connect(FProcess, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart) Fail(QStringLiteral("o navegador não iniciou"));
    });
    FProcess->start();
    ::close(childIn);
    ::close(childOut);
    FPipe = new TDevToolsPipe(commands[1], answers[0], this);
    connect(FPipe, &TDevToolsPipe::Event, this, &TPageHost::OnEvent);
    connect(FPipe, &TDevToolsPipe::ProtocolError, this, &TPageHost::Warning);
    connect(FPipe, &TDevToolsPipe::Closed, this, [this] {
        if (!FClosing) Lost(QStringLiteral("o canal com o navegador fechou"));
    });
    return true;
}

void TPageHost::Start() {
    if (FProcess) return;
    FClosing = FLost = FAttached = false;
    QString error;
    if (!Spawn(&error)) {
        QMetaObject::invokeMethod(
            this, [this, error] { emit StartFailed(error); }, Qt::QueuedConnection);
        return;
    }
    if (RunningAsRoot())
        QMetaObject::invokeMethod(
            this,
            [this] {
                emit Warning(QStringLiteral("AVISO: rodando como root, o navegador roda sem a "
                                            "sua sandbox; rode o Mensor como um usuário comum"));
            },
            Qt::QueuedConnection);
    FStartBound.start(FOptions.StartBoundMs);
    Attach();
}

void TPageHost::Attach() {
    FPipe->Send(
        QStringLiteral("Browser.getVersion"), {}, {}, [this](const QJsonObject& r, const QString&) {
            FVersion = r.value(QStringLiteral("product")).toString();
            FUserAgent = FOptions.UserAgent.isEmpty()
                             ? WithoutHeadless(r.value(QStringLiteral("userAgent")).toString())
                             : FOptions.UserAgent;
        });
    FPipe->Send(QStringLiteral("Target.setDiscoverTargets"), Obj({{"discover", true}}));
    FPipe->Send(QStringLiteral("Browser.setDownloadBehavior"),
                Obj({{"behavior", "deny"}, {"eventsEnabled", true}}));
    FPipe->Send(QStringLiteral("Target.getTargets"), {}, {},
                [this](const QJsonObject& r, const QString& error) {
                    if (!error.isEmpty()) return Fail(error);
                    for (const QJsonValue& t : r.value(QStringLiteral("targetInfos")).toArray()) {
                        const QJsonObject info = t.toObject();
                        if (info.value(QStringLiteral("type")).toString() == QLatin1String("page"))
                            return AttachTo(info.value(QStringLiteral("targetId")).toString());
                    }
                    Fail(QStringLiteral("o navegador não abriu uma página"));
                });
}

void TPageHost::AttachTo(const QString& targetId) {
    FTargetId = targetId;
    FPipe->Send(QStringLiteral("Target.attachToTarget"),
                Obj({{"targetId", targetId}, {"flatten", true}}), {},
                [this](const QJsonObject& r, const QString& error) {
                    FSession = r.value(QStringLiteral("sessionId")).toString();
                    if (!error.isEmpty() || FSession.isEmpty())
                        return Fail(QStringLiteral("sem sessão com a página: ") + error);
                    PrepareSession();
                });
}

int TPageHost::Page(const QString& method, const QJsonObject& params,
                    std::function<void(const QJsonObject&, const QString&)> reply) {
    if (!FPipe || FSession.isEmpty()) {
        if (reply) reply({}, QStringLiteral("closed"));
        return 0;
    }
    return FPipe->Send(method, params, FSession, std::move(reply));
}

void TPageHost::PrepareSession() {
    Page(QStringLiteral("Page.enable"));
    Page(QStringLiteral("Runtime.enable"));
    // Console lines are the page's answers: no stack trace is wanted with each.
    Page(QStringLiteral("Runtime.setMaxCallStackSizeToCapture"), Obj({{"size", 0}}));
    Page(QStringLiteral("Inspector.enable"));
    FFirstChannel = AddReplyChannel();
    const QString major = FVersion.section(u'/', 1).section(u'.', 0, 0);
    QJsonArray brands{Obj({{"brand", "Chromium"}, {"version", major}}),
                      Obj({{"brand", "Not?A_Brand"}, {"version", "99"}})};
    Page(QStringLiteral("Network.setUserAgentOverride"),
         Obj({{"userAgent", FUserAgent},
              {"userAgentMetadata", Obj({{"brands", brands},
                                         {"fullVersion", FVersion.section(u'/', 1)},
                                         {"platform", QStringLiteral("Linux")},
                                         {"platformVersion", QString()},
                                         {"architecture", QStringLiteral("x86")},
                                         {"model", QString()},
                                         {"mobile", false}})}}));
    if (!FOptions.HeaderName.isEmpty()) {
        Page(QStringLiteral("Network.enable"));
        Page(QStringLiteral("Network.setExtraHTTPHeaders"),
             Obj({{"headers", Obj({{QString::fromLatin1(FOptions.HeaderName),
                                    QString::fromUtf8(FOptions.HeaderValue)}})}}));
    }
    // Documents pass here, so a navigation away is refused; with proxy credentials every
    // request does, for the proxy's question.
    const bool auth = !FOptions.ProxyUser.isEmpty();
    QJsonArray patterns{Obj({{"urlPattern", "*"}, {"resourceType", "Document"}})};
    if (auth) patterns = QJsonArray{Obj({{"urlPattern", "*"}})};
    Page(QStringLiteral("Fetch.enable"),
         Obj({{"patterns", patterns}, {"handleAuthRequests", auth}}));
    ApplyViewport();
    Page(QStringLiteral("Runtime.runIfWaitingForDebugger"));
    Page(QStringLiteral("Page.getFrameTree"), {}, [this](const QJsonObject&, const QString& error) {
        FStartBound.stop();
        if (!error.isEmpty()) return Fail(error);
        FAttached = true;
        FWatchdog.start();
        emit Started();
    });
}

void TPageHost::Fail(const QString& reason) {
    if (FAttached || FClosing) return;
    FStartBound.stop();
    FClosing = true; // what follows is not a crash
    if (FPipe) FPipe->Close();
    if (FProcess && FProcess->state() != QProcess::NotRunning) FProcess->kill();
    QMetaObject::invokeMethod(
        this, [this, reason] { emit StartFailed(reason); }, Qt::QueuedConnection);
}

void TPageHost::Lost(const QString& reason) {
    if (FLost || FClosing) return;
    if (!FAttached) return Fail(reason);
    FLost = true;
    FAttached = false;
    FWatchdog.stop();
    FClosing = true; // the process's end that follows is the close of this loss
    if (FPipe) FPipe->Close();
    if (FProcess && FProcess->state() != QProcess::NotRunning)
        ::kill(pid_t(-FProcess->processId()), SIGKILL);
    // Told later, from the event loop: a listener may end this host, which must not happen
    // inside the pipe's or the process's own signal.
    const bool ended = !FProcess || FProcess->state() == QProcess::NotRunning;
    QMetaObject::invokeMethod(
        this,
        [this, reason, ended] {
            emit Crashed(reason);
            if (ended) emit Closed();
        },
        Qt::QueuedConnection);
}

void TPageHost::WatchTick() {
    if (!FPipe || !FAttached) return;
    if (FPipe->OldestPendingMs() > FOptions.CommandBoundMs)
        Lost(QStringLiteral("a página parou de responder"));
}

void TPageHost::OnEvent(const QString& method, const QJsonObject& params, const QString& session) {
    if (session.isEmpty()) return OnBrowserEvent(method, params);
    if (session == FSession) OnPageEvent(method, params);
}

void TPageHost::OnBrowserEvent(const QString& method, const QJsonObject& params) {
    const QJsonObject info = params.value(QStringLiteral("targetInfo")).toObject();
    const QString id = info.value(QStringLiteral("targetId")).toString();
    if (method == QLatin1String("Browser.downloadWillBegin")) {
        ++FRefused; // denied by the browser; counted here
    } else if (method == QLatin1String("Target.targetCreated")) {
        // A popup or a new window: closed before it shows anything.
        if (info.value(QStringLiteral("type")).toString() == QLatin1String("page") &&
            !FTargetId.isEmpty() && id != FTargetId) {
            ++FRefused;
            FPipe->Send(QStringLiteral("Target.closeTarget"), Obj({{"targetId", id}}));
        }
    } else if (method == QLatin1String("Target.targetInfoChanged") && id == FTargetId) {
        const QString title = info.value(QStringLiteral("title")).toString();
        const QString url = info.value(QStringLiteral("url")).toString();
        // Before a page sets its title the browser shows its address as the title.
        if (title != FTitle && title != url && !url.startsWith(title)) {
            FTitle = title;
            emit TitleChanged(title);
        }
    } else if (method == QLatin1String("Target.targetDestroyed") &&
               params.value(QStringLiteral("targetId")).toString() == FTargetId) {
        if (!FClosing) emit WindowCloseRequested();
    } else if (method == QLatin1String("Target.targetCrashed") &&
               params.value(QStringLiteral("targetId")).toString() == FTargetId) {
        Lost(QStringLiteral("a página do navegador travou (%1)")
                 .arg(params.value(QStringLiteral("status")).toString()));
    }
}

QString TPageHost::AddReplyChannel() {
    // A handful per page's life (one per injection); a host that asks for more gets the last.
    if (FChannels.size() >= 64) return FFirstChannel;
    const QString name = QStringLiteral("__zr") +
                         QString::number(QRandomGenerator::system()->generate64(), 36) +
                         QString::number(QRandomGenerator::system()->generate64(), 36);
    FChannels.insert(name);
    Page(QStringLiteral("Runtime.addBinding"), Obj({{"name", name}}));
    return name;
}

void TPageHost::OnPageEvent(const QString& method, const QJsonObject& params) {
    if (method == QLatin1String("Runtime.bindingCalled")) {
        if (!FChannels.contains(params.value(QStringLiteral("name")).toString())) return;
        emit Reply(params.value(QStringLiteral("payload")).toString());
    } else if (method == QLatin1String("Runtime.consoleAPICalled")) {
        QStringList parts;
        for (const QJsonValue& a : params.value(QStringLiteral("args")).toArray()) {
            const QJsonObject arg = a.toObject();
            const QJsonValue v = arg.value(QStringLiteral("value"));
            parts << (v.isString() ? v.toString()
                      : v.isUndefined()
                          ? arg.value(QStringLiteral("description")).toString()
                          : QString::fromUtf8(
                                QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact))
                                .mid(1)
                                .chopped(1));
        }
        emit ConsoleLine(parts.join(u' '));
    } else if (method == QLatin1String("Page.frameStartedNavigating")) {
        // A load of a new document in the page; one that is refused never starts.
        const QString type = params.value(QStringLiteral("navigationType")).toString();
        if (params.value(QStringLiteral("frameId")).toString() == FTargetId &&
            !type.startsWith(QLatin1String("sameDocument")) &&
            Allowed(QUrl(params.value(QStringLiteral("url")).toString())))
            emit LoadStarted(QUrl(params.value(QStringLiteral("url")).toString()));
    } else if (method == QLatin1String("Page.loadEventFired")) {
        emit LoadFinished(true);
    } else if (method == QLatin1String("Page.screencastFrame")) {
        Page(QStringLiteral("Page.screencastFrameAck"),
             Obj({{"sessionId", params.value(QStringLiteral("sessionId"))}}));
        QImage frame;
        frame.loadFromData(
            QByteArray::fromBase64(params.value(QStringLiteral("data")).toString().toLatin1()));
        if (!frame.isNull() && FWatching) emit Frame(frame);
    } else if (method == QLatin1String("Fetch.requestPaused")) {
        OnRequestPaused(params);
    } else if (method == QLatin1String("Fetch.authRequired")) {
        const bool proxy = params.value(QStringLiteral("authChallenge"))
                               .toObject()
                               .value(QStringLiteral("source"))
                               .toString() == QLatin1String("Proxy");
        QJsonObject answer{{QStringLiteral("response"), proxy ? QStringLiteral("ProvideCredentials")
                                                              : QStringLiteral("CancelAuth")}};
        if (proxy) {
            answer.insert(QStringLiteral("username"), FOptions.ProxyUser);
            answer.insert(QStringLiteral("password"), FOptions.ProxyPassword);
        }
        Page(QStringLiteral("Fetch.continueWithAuth"),
             Obj({{"requestId", params.value(QStringLiteral("requestId"))},
                  {"authChallengeResponse", answer}}));
    } else if (method == QLatin1String("Page.javascriptDialogOpening")) {
        // Nobody is there to answer a dialog, and an open one stops the page. Leaving the page
        // is refused; anything else is acknowledged.
        const bool leaving =
            params.value(QStringLiteral("type")).toString() == QLatin1String("beforeunload");
        if (leaving) ++FRefused;
        Page(QStringLiteral("Page.handleJavaScriptDialog"), Obj({{"accept", !leaving}}));
    } else if (method == QLatin1String("Inspector.targetCrashed")) {
        Lost(QStringLiteral("a página do navegador travou"));
    }
}

bool TPageHost::Allowed(const QUrl& url) const {
    return FOptions.AllowedOrigin.isEmpty() || url.scheme() == QLatin1String("about") ||
           OriginOf(url) == FOptions.AllowedOrigin;
}

void TPageHost::OnRequestPaused(const QJsonObject& params) {
    const QJsonValue id = params.value(QStringLiteral("requestId"));
    const QUrl url(
        params.value(QStringLiteral("request")).toObject().value(QStringLiteral("url")).toString());
    const bool mainFrame = params.value(QStringLiteral("frameId")).toString() == FTargetId;
    const bool document =
        params.value(QStringLiteral("resourceType")).toString() == QLatin1String("Document");
    if (mainFrame && document && !Allowed(url)) {
        ++FRefused;
        // "No content": the navigation ends without a new document, so WhatsApp Web stays
        // (a failed request would put the browser's error page in its place).
        Page(QStringLiteral("Fetch.fulfillRequest"),
             Obj({{"requestId", id}, {"responseCode", 204}}));
        return;
    }
    Page(QStringLiteral("Fetch.continueRequest"), Obj({{"requestId", id}}));
}

void TPageHost::Load(const QUrl& url) {
    if (FOptions.AllowedOrigin.isEmpty()) FOptions.AllowedOrigin = OriginOf(url);
    QPointer<TPageHost> self(this);
    Page(QStringLiteral("Page.navigate"), Obj({{"url", url.toString()}}),
         [self](const QJsonObject& r, const QString& error) {
             if (!self) return;
             if (!error.isEmpty() || r.contains(QStringLiteral("errorText")))
                 emit self->LoadFinished(false);
         });
}

void TPageHost::Run(const QString& script) {
    Page(QStringLiteral("Runtime.evaluate"), Obj({{"expression", script}, {"silent", true}}),
         [](const QJsonObject&, const QString&) {});
}

void TPageHost::Evaluate(const QString& script, std::function<void(const QVariant&)> done) {
    Page(QStringLiteral("Runtime.evaluate"),
         Obj({{"expression", script}, {"returnByValue", true}, {"silent", true}}),
         [done = std::move(done)](const QJsonObject& r, const QString& error) {
             if (!done) return;
             if (!error.isEmpty() || r.contains(QStringLiteral("exceptionDetails")))
                 return done({});
             done(r.value(QStringLiteral("result"))
                      .toObject()
                      .value(QStringLiteral("value"))
                      .toVariant());
         });
}

void TPageHost::Reload() {
    Page(QStringLiteral("Page.reload"), Obj({{"ignoreCache", true}}));
}

void TPageHost::SetZoom(double factor) {
    if (factor <= 0) return;
    FZoom = factor;
    if (FAttached) ApplyViewport();
}

void TPageHost::ApplyViewport() {
    const QSize css(qRound(FOptions.Viewport.width() / FZoom),
                    qRound(FOptions.Viewport.height() / FZoom));
    Page(QStringLiteral("Emulation.setDeviceMetricsOverride"), Obj({{"width", css.width()},
                                                                    {"height", css.height()},
                                                                    {"deviceScaleFactor", FZoom},
                                                                    {"mobile", false}}));
}

void TPageHost::SetWatching(bool on) {
    if (on == FWatching) return;
    FWatching = on;
    if (!on) return void(Page(QStringLiteral("Page.stopScreencast")));
    Page(QStringLiteral("Page.startScreencast"),
         Obj({{"format", "jpeg"}, {"quality", 80}, {"everyNthFrame", 1}}));
}

void TPageHost::Mouse(const QString& type, QPointF at, const QString& button, int clicks) {
    Page(QStringLiteral("Input.dispatchMouseEvent"), Obj({{"type", type},
                                                          {"x", at.x()},
                                                          {"y", at.y()},
                                                          {"button", button},
                                                          {"clickCount", clicks}}));
}

void TPageHost::Wheel(QPointF at, QPointF delta) {
    Page(QStringLiteral("Input.dispatchMouseEvent"), Obj({{"type", "mouseWheel"},
                                                          {"x", at.x()},
                                                          {"y", at.y()},
                                                          {"deltaX", delta.x()},
                                                          {"deltaY", delta.y()}}));
}

void TPageHost::Key(const QString& type, const QString& key, const QString& text, int virtualKey) {
    QJsonObject p{{QStringLiteral("type"), type}, {QStringLiteral("key"), key}};
    if (!text.isEmpty()) p.insert(QStringLiteral("text"), text);
    if (virtualKey) p.insert(QStringLiteral("windowsVirtualKeyCode"), virtualKey);
    Page(QStringLiteral("Input.dispatchKeyEvent"), p);
}

void TPageHost::Close() {
    FWatchdog.stop();
    FStartBound.stop();
    if (!FProcess || FProcess->state() == QProcess::NotRunning) {
        const bool had = FAttached || FProcess;
        FAttached = false;
        FClosing = true;
        if (had)
            QMetaObject::invokeMethod(
                this, [this] { emit Closed(); }, Qt::QueuedConnection);
        return;
    }
    if (FClosing) return;
    FClosing = true;
    FAttached = false;
    if (FPipe && FPipe->IsOpen()) FPipe->Send(QStringLiteral("Browser.close"));
    QPointer<QProcess> process(FProcess);
    QTimer::singleShot(5000, this, [process] {
        if (process && process->state() != QProcess::NotRunning)
            ::kill(pid_t(-process->processId()), SIGKILL);
    });
}
