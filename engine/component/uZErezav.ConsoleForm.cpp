#include "component/uZErezav.ConsoleForm.h"

#include <QUrlQuery>
#include "browser/PageHost.h"
#include "browser/PageView.h"
#include "platform/Badge.h"
#include "platform/Boxes.h"
#include "platform/QrWindow.h"
#include "platform/SystemMemory.h"
#include "settings/uZErezav.ConfigCEF.h"
#include "component/uZErezav.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QUrlQuery>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

QUrl WhatsAppWebAddress() {
    const QByteArray configured = qgetenv("ZEREZAV_WHATSAPP_URL").trimmed();
    if (!configured.isEmpty()) return QUrl(QString::fromUtf8(configured));
    return QUrl(QStringLiteral("https://web.whatsapp.com/"));
}

namespace {
// Chromium's zoom steps below 100 %.
constexpr double kZoomOutSteps[] = {1.0, 0.9, 0.8, 0.75, 0.67, 0.5, 0.33, 0.25};

QPixmap FlagPicture() {
    QPixmap pm(30, 21);
    pm.fill(QColor(0x00, 0x9c, 0x3b));
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPolygonF diamond{{15, 2}, {28, 10.5}, {15, 19}, {2, 10.5}};
    p.setBrush(QColor(0xff, 0xdf, 0x00));
    p.setPen(Qt::NoPen);
    p.drawPolygon(diamond);
    p.setBrush(QColor(0x00, 0x27, 0x76));
    p.drawEllipse(QPointF(15, 10.5), 5, 5);
    return pm;
}

QString Mib(quint64 bytes) {
    return QString::number(bytes >> 20);
}
} // namespace

TFrmConsoleForm::TFrmConsoleForm(ZErezav& owner)
    : QWidget(nullptr, Qt::Window), FOwner(owner),
      FHostWindow(qobject_cast<QWidget*>(owner.parent())), FConsole(new TFrmConsole(this)),
      FAddress(WhatsAppWebAddress()) {
    setWindowTitle(FOwner.Translator().Text(TMsg::FormCaption));
    resize(885, 519);

    Pnl_Top = new QFrame(this);
    Pnl_Top->setFrameShape(QFrame::Box);
    Pnl_Top->setFixedHeight(36);
    Img_Brasil = new QLabel(Pnl_Top);
    Img_Brasil->setPixmap(FlagPicture());
    Img_LogoInject = new QLabel(Pnl_Top);
    Img_LogoInject->setPixmap(LetterBadge(26, u'Z'));
    Lbl_Caption = new QLabel(Pnl_Top);
    Lbl_Caption->setAlignment(Qt::AlignCenter);
    QFont bold = Lbl_Caption->font();
    bold.setBold(true);
    Lbl_Caption->setFont(bold);
    Lbl_Versao = new QLabel(Pnl_Top);
    Lbl_Versao->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* top = new QHBoxLayout(Pnl_Top);
    top->setContentsMargins(6, 2, 8, 2);
    top->addWidget(Img_Brasil);
    top->addWidget(Img_LogoInject);
    top->addWidget(Lbl_Caption, 1);
    top->addWidget(Lbl_Versao);
    for (QWidget* w : {static_cast<QWidget*>(Img_Brasil), static_cast<QWidget*>(Img_LogoInject),
                       static_cast<QWidget*>(Lbl_Versao)})
        w->installEventFilter(this);

    Pnl_Geral = new QWidget(this);
    auto* geral = new QVBoxLayout(Pnl_Geral);
    geral->setContentsMargins(0, 0, 0, 0);
    FView = new TPageView(Pnl_Geral);
    geral->addWidget(FView);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Pnl_Top);
    layout->addWidget(Pnl_Geral, 1);

    Fzoom = 1;
    FCanClose = false;
    FCountBattery = 0;
    FrmQRCode = new TFrmQRCode(
        {FOwner.Translator().Text(TMsg::FormCaption), FOwner.Translator().Text(TMsg::QrLoading),
         FOwner.Translator().Text(TMsg::QrPointPhone), FOwner.Translator().Text(TMsg::QrCancel)},
        [this](const QString& question) {
            TFrmConsole::TCall call(*FConsole); // the box waits
            return FOwner.Boxes().Confirm(ApplicationTitle(), question);
        },
        this);
    FrmQRCode->OnClosed = [this] { QrFormClosed(); };
    WireConsole();
    FrmQRCode->OnCaptureTick = [this] { QrCodeTimerTick(); };
    FrmQRCode->hide();

    FTimerMonitoring.setInterval(10000);
    FTimerConnect.setInterval(1000);
    connect(&FTimerMonitoring, &QTimer::timeout, this, [this] { MonitorTimerTick(); });
    connect(&FTimerConnect, &QTimer::timeout, this, [this] { ConnectTimerTick(); });
    FLoginProbe.setInterval(1000);
    connect(&FLoginProbe, &QTimer::timeout, this, [this] { LoginProbeTick(); });
    FRecycleProbe.setInterval(500);
    connect(&FRecycleProbe, &QTimer::timeout, this, [this] { RecycleProbeTick(); });
    FCountBatteryMax = (60 / (FTimerMonitoring.interval() / 1000)) * 3;

    FRestartTimer.setSingleShot(true);
    connect(&FRestartTimer, &QTimer::timeout, this, [this] { RestartBrowser(); });
    // Bounds are kept to the millisecond (a coarse timer may end them 5 % early).
    FConnectBound.setSingleShot(true);
    FConnectBound.setTimerType(Qt::PreciseTimer);
    FShutdownBound.setTimerType(Qt::PreciseTimer);
    connect(&FConnectBound, &QTimer::timeout, this, [this] { FinishConnect(); });
    FShutdownBound.setSingleShot(true);
    connect(&FShutdownBound, &QTimer::timeout, this, [this] { DestroyStep(); });
}

TFrmConsoleForm::~TFrmConsoleForm() {
    FRecycleProbe.stop();
    FRecycleDone = nullptr;
    FrmQRCode->SetCanClose(true);
    FrmQRCode->StopCapture();
    FLoginProbe.stop();
    FTimerConnect.stop();
    FTimerMonitoring.stop();
    FRestartTimer.stop();
    FConnectBound.stop();
    FShutdownBound.stop();
    if (GlobalCEFApp && FView && GlobalCEFApp->Chromium() == FView)
        GlobalCEFApp->SetChromium(nullptr);
    // The hosts' destructors end their browsers.
    delete FPage;
    delete FRetiring;
}

// ---- browser

TPageHost* TFrmConsoleForm::Page() const {
    return FPage;
}

int TFrmConsoleForm::Refused() const {
    return FRefusedBefore + (FPage ? FPage->Refused() : 0);
}

double TFrmConsoleForm::ZoomFactor() const {
    return FPage ? FPage->Zoom() : 1.0;
}

void TFrmConsoleForm::WireConsole() {
    FConsole->SetPageOpen(false);
    connect(FConsole, &TFrmConsole::ScriptToRun, this, &TFrmConsoleForm::RunScript);
    connect(FConsole, &TFrmConsole::QrHidden, FrmQRCode, &QWidget::hide);
    connect(FConsole, &TFrmConsole::QrPicture, FrmQRCode, &TFrmQRCode::ShowPicture);
    connect(FConsole, &TFrmConsole::QrAnimation, FrmQRCode, &TFrmQRCode::ShowAnimation);
    connect(FConsole, &TFrmConsole::LoginTimersStopped, this, [this] {
        FTimerConnect.stop();
        FTimerMonitoring.stop();
    });
    connect(FConsole, &TFrmConsole::EventsDetached, this, [this] { FEventsAttached = false; });
}

void TFrmConsoleForm::RunScript(const QString& script) {
    static const bool echo = qEnvironmentVariableIsSet("ZEREZAV_ECHO_CONSOLE");
    if (echo) qInfo("page script: %s", qPrintable(script.left(200)));
    if (FPage) FPage->Run(script);
}

void TFrmConsoleForm::CreateBrowser() {
    FBrowserReady = false;
    if (!GlobalCEFApp || !GlobalCEFApp->Initialized() || FPage) return;
    GlobalCEFApp->SetChromium(FView);
    MakePage();
    FTimerConnect.start();
    FRefusalWarned = false;
    FLoginProbe.start();
}

void TFrmConsoleForm::MakePage() {
    // The page may not leave the origin of the first address it loads: WhatsApp Web's.
    auto* host = new TPageHost(GlobalCEFApp->Options(), this);
    FPage = host;
    FConsole->SetPageOpen(true);
    FStartError.clear();
    WirePage(host);
    FView->SetHost(host);
    if (Fzoom != 1) {
        const int steps = Fzoom < 0 ? qMin(-Fzoom, int(std::size(kZoomOutSteps)) - 1) : 0;
        host->SetZoom(kZoomOutSteps[steps]);
    }
    // The proxy's password first (from the keyring, once); then one browser per profile: the
    // next starts once the one before has ended.
    GlobalCEFApp->LoadProxyPassword(host, [this, host] {
        host->SetProxyPassword(GlobalCEFApp->Proxy.ProxyPassword);
        if (FRetiring)
            connect(FRetiring, &QObject::destroyed, host, [host] { host->Start(); });
        else
            host->Start();
    });
    FPageAge.start();
}

void TFrmConsoleForm::WirePage(TPageHost* host) {
    connect(host, &TPageHost::Started, this, [this, host] {
        if (GlobalCEFApp) GlobalCEFApp->SetSeenUserAgent(host->UserAgent());
        FConsole->SetProbeChannel(host->FirstReplyChannel());
        host->Load(FAddress);
    });
    connect(host, &TPageHost::StartFailed, this, [this, host](const QString& reason) {
        FStartError = reason;
        qWarning("navegador: %s", qPrintable(reason));
        WriteConsoleLog(reason, QStringLiteral("FALHA"));
        if (FPage == host) RetireHost();
        if (FConnecting) return FinishConnect();
        if (FConsole->Conectado() || FRestartTimer.isActive() || FRestarts > 0) PageLost(reason);
    });
    connect(host, &TPageHost::Warning, this, [](const QString& text) {
        qWarning("navegador: %s", qPrintable(text));
        WriteConsoleLog(text, QStringLiteral("AVISO"));
    });
    connect(host, &TPageHost::ConsoleLine, this, [](const QString& message) {
        // For support: the page's console on stderr. It is never a reply.
        static const bool echo = qEnvironmentVariableIsSet("ZEREZAV_ECHO_CONSOLE");
        if (echo) qInfo("page console: %s", qPrintable(message.left(300)));
    });
    connect(host, &TPageHost::Reply, this, [this](const QString& message) {
        if (FEventsAttached) FConsole->Chromium1ConsoleMessage(message);
    });
    connect(host, &TPageHost::LoadFinished, this, [this](bool) {
        FBrowserReady = true;
        if (FConnecting) return FinishConnect();
        // A browser started again after a loss: connected once its page is up.
        if (FRestarts > 0 && !FConsole->Conectado() && !FShuttingDown) {
            FConsole->SetConectado(true);
            FTimerMonitoring.start();
        }
    });
    // A page that loads again after the injection has lost the page script with it (the phone
    // ended the session, say, before the page's modules arrived): the login counts as lost.
    // A recycled page is the exception: it is injected again.
    connect(host, &TPageHost::LoadStarted, this, [this](const QUrl& url) {
        FRefusalWatched = false; // a new document: its client listens anew
        // The client reloads itself after WhatsApp locked the account, with the reason in the
        // address ("3"); the browser goes down with the lost login, so it is told now.
        if (QUrlQuery(url).queryItemValue(QStringLiteral("logout_reason")) == u"3")
            FConsole->TellLoginRefused(TAccountStanding::kLocked);
        const TStatusType s = FOwner.Status();
        if (!FEventsAttached || FRecycleDone ||
            (s != TStatusType::Inject_Initialized && s != TStatusType::Inject_Initializing))
            return;
        // Later: the engine's answer may end this page, which is still emitting.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (FEventsAttached) FConsole->LoginLost();
            },
            Qt::QueuedConnection);
    });
    connect(host, &TPageHost::TitleChanged, this, [this] {
        if (FEventsAttached) TitleChanged();
    });
    // window.close() in the page: the browser goes the way a closing browser does.
    connect(host, &TPageHost::WindowCloseRequested, this, [this] {
        QMetaObject::invokeMethod(
            this, [this] { DestroyStep(); }, Qt::QueuedConnection);
    });
    connect(host, &TPageHost::Crashed, this, [this](const QString& reason) { PageLost(reason); });
}

void TFrmConsoleForm::RetireHost() {
    if (!FPage) return;
    TPageHost* host = FPage;
    FPage = nullptr;
    FConsole->SetPageOpen(false);
    FRefusedBefore += host->Refused();
    FView->SetHost(nullptr);
    host->disconnect(this);
    FRetiring = host;
    connect(host, &TPageHost::Closed, host, &QObject::deleteLater);
    // A browser that never reports its end is killed with its host.
    QTimer::singleShot(8000, host, &QObject::deleteLater);
    host->Close();
}

// The browser or its page went (killed, crashed, stopped answering): disconnected now, and a
// new browser on the same profile after a pause that grows while it keeps failing. Sends in
// flight are answered "not connected" by the engine, so no row is stamped without WhatsApp's
// word; the queue sends them again once the page is back.
void TFrmConsoleForm::PageLost(const QString& reason) {
    if (FShuttingDown) return;
    qWarning("navegador perdido: %s", qPrintable(reason));
    WriteConsoleLog(QStringLiteral("navegador perdido: ") + reason, QStringLiteral("FALHA"));
    RetireHost();
    FBrowserReady = false;
    FLoginProbe.stop();
    FTimerConnect.stop();
    FTimerMonitoring.stop();
    FRecycleProbe.stop();
    LPaginaId = 0;
    if (FConsole->Conectado()) {
        FConsole->SetConectado(false);
        NotifyCenter(TTypeHeader::Th_Disconnected);
    }
    // Not "logged in" while there is no page: nothing is sent into a dead one.
    NotifyCenter(TTypeHeader::Th_Abort);
    if (!FRestartTimer.isActive()) {
        FRestartTimer.start(RestartPauseMs);
        RestartPauseMs = qMin(RestartPauseMs * 2, kRestartPauseMaxMs);
    }
    // A recycling the loss cut short ends with it: what waited for the fresh page is answered
    // and the next page is checked again.
    FinishRecycle(false);
}

void TFrmConsoleForm::RestartPage(const QString& why) {
    if (!FPage || FShuttingDown) return;
    // Later: the engine's call may come from inside the page's answer.
    QMetaObject::invokeMethod(
        this, [this, why] { PageLost(why); }, Qt::QueuedConnection);
}

void TFrmConsoleForm::RestartBrowser() {
    if (FShuttingDown || FPage || FOwner.Terminating()) return;
    ++FRestarts;
    FEventsAttached = true;
    FConsole->AttachConsole();
    ShowLoginLayout();
    NotifyCenter(TTypeHeader::Th_Connecting);
    CreateBrowser();
}

void TFrmConsoleForm::Connect() {
    if (FConnecting) return;
    if (GlobalCEFApp && GlobalCEFApp->ErrorInt()) {
        FConnecting = true;
        FConnectBound.start(0); // told as a failure, like a browser that did not start
        return;
    }
    if (FConsole->Conectado()) {
        FTimerMonitoring.start();
        FEventsAttached = true;
        FConsole->AttachConsole();
        TellConnectResult(true, {});
        return;
    }
    TFrmConsole::TCall call(*FConsole);
    FRestartTimer.stop();
    ShowLoginLayout();
    NotifyCenter(TTypeHeader::Th_Connecting);
    CreateBrowser();
    FConnecting = true;
    // Answered by the page's first load, the browser's failure to start, or this bound.
    FConnectBound.start(FPage ? ConnectBoundMs : 0);
}

void TFrmConsoleForm::FinishConnect() {
    if (!FConnecting) return;
    FConnecting = false;
    FConnectBound.stop();
    TFrmConsole::TCall call(*FConsole);
    FConsole->SetConectado(FPage && FBrowserReady);
    if (FConsole->Conectado())
        FTimerMonitoring.start();
    else
        FTimerMonitoring.stop();
    FEventsAttached = true;
    FConsole->AttachConsole();
    if (FConsole->Conectado()) return TellConnectResult(true, {});
    NotifyCenter(TTypeHeader::Th_Disconnected);
    TellConnectResult(false, FStartError.isEmpty()
                                 ? FOwner.Translator().Text(TMsg::BrowserCreateError)
                                 : FStartError);
}

// On a turn of its own: the engine's answer may show a box, and the host is still emitting.
void TFrmConsoleForm::TellConnectResult(bool ok, const QString& why) {
    QMetaObject::invokeMethod(
        this,
        [this, ok, why] {
            if (OnConnectResult) OnConnectResult(ok, why);
        },
        Qt::QueuedConnection);
}

void TFrmConsoleForm::ShowLoginLayout() {
    LPaginaId = 0;
    if (FPage) FLoginProbe.start();
    Pnl_Geral->setEnabled(true);
    setFixedSize(1000, 605);
}

void TFrmConsoleForm::ShowLoggedInLayout() {
    if (FOwner.Config().Zoom() != Fzoom) SetZoom(FOwner.Config().Zoom());
    Pnl_Geral->setEnabled(true);
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    resize(1000, 605);
    LPaginaId = 20;
}

void TFrmConsoleForm::TitleChanged() {
    ++LPaginaId;
    if (LPaginaId >= 4 && LPaginaId <= 9) {
        DeclareLoggedIn();
    } else if (LPaginaId <= 3 && FFormType == TFormQrCodeType::Ft_Http) {
        SetZoom(-2);
    }
}

// Once per connection: the logged-in layout, then Th_Connected.
void TFrmConsoleForm::DeclareLoggedIn() {
    RestartPauseMs = 2000; // the browser works again: the next loss waits from the start
    ShowLoggedInLayout();
    FLoginProbe.stop();
    if (FConsole->OnNotificationCenter) NotifyCenter(TTypeHeader::Th_Connected);
}

// Today's page is not known to change its title a fixed number of times while it loads, so
// the form also asks the page whether its main screen is up. It also notices the page that
// refuses this browser, which would otherwise wait for a login forever.
void TFrmConsoleForm::LoginProbeTick() {
    if (!FPage || !FEventsAttached || LPaginaId >= 20) {
        FLoginProbe.stop();
        return;
    }
    QPointer<TFrmConsoleForm> self(this);
    FPage->Evaluate(FrmConsole_JS::MainScreenProbe, [self](const QVariant& up) {
        if (self && up.toBool() && self->FEventsAttached && self->LPaginaId < 20)
            self->DeclareLoggedIn();
    });
    ProbeLoginRefusal();
    if (FRefusalWarned || !FPage) return;
    FPage->Evaluate(
        QStringLiteral("/Chrome 85/.test(document.body ? document.body.innerText : \"\")"),
        [self](const QVariant& refused) {
            if (!self || !refused.toBool() || self->FRefusalWarned) return;
            TFrmConsole::TCall call(*self->FConsole);
            self->FRefusalWarned = true;
            if (self->FConsole->OnErrorInternal)
                self->FConsole->OnErrorInternal(
                    self->FConsole, self->FOwner.Translator().Text(TMsg::BrowserRefused),
                    self->FPage ? self->FPage->UserAgent() : QString());
        });
}

// A login WhatsApp refuses is told before the page script could tell it: the page reports
// it as the account's standing, through the console.
void TFrmConsoleForm::ProbeLoginRefusal() {
    if (!FPage) return;
    QPointer<TFrmConsoleForm> self(this);
    const QString probe = FConsole->ForProbe(FillTemplate(
        FrmConsole_JS::LoginRefusalProbe,
        {{"#OUVIR#", FRefusalWatched ? QStringLiteral("false") : QStringLiteral("true")}}));
    FPage->Evaluate(probe, [self, listening = !FRefusalWatched](const QVariant& ok) {
        if (self && listening && ok.toBool()) self->FRefusalWatched = true;
    });
}

// ---- timers

void TFrmConsoleForm::ConnectTimerTick() {
    FTimerConnect.stop();
    if (FOwner.Status() != TStatusType::Server_Connected) {
        FTimerConnect.start();
        return;
    }
    TFrmConsole::TCall call(*FConsole);
    try {
        if (!FPage) throw EngineError(FOwner.Translator().Text(TMsg::NotConnected));
        FConsole->ExecuteJSRaw(FConsole->WithKey(
            FOwner.InjectJS().JSScript().join(QStringLiteral("\n")), FPage->AddReplyChannel()));
        FOwner.RaiseAfterInjectJS();
        // The page runs commands in the order given: the monitor starts after the script.
        FConsole->StartMonitor(FOwner.Config().SecondsMonitor());
        NotifyCenter(TTypeHeader::Th_Initializing);
    } catch (const std::exception& e) {
        LogFailure(QStringLiteral("injeção do script da página"), e);
        FTimerConnect.start();
    }
}

void TFrmConsoleForm::MonitorTimerTick() {
    if (FOwner.Terminating()) return;
    FTimerMonitoring.stop();
    try {
        if (FOwner.Authenticated()) {
            if (FMonitorLowBattry && BatteryCheckDue()) FConsole->GetBatteryLevel();
            FConsole->CheckLoggedIn();
        }
    } catch (const std::exception& e) {
        LogFailure(QStringLiteral("monitoramento"), e); // the next tick tries again
    }
    if (FConsole->Conectado()) FTimerMonitoring.start();
}

bool TFrmConsoleForm::BatteryCheckDue() {
    if (!FConsole->Conectado()) return false;
    if (++FCountBattery > FCountBatteryMax) {
        FCountBattery = 0;
        return true;
    }
    return false;
}

// ---- QR code

void TFrmConsoleForm::StartQrCode(TFormQrCodeType type, bool PViewForm) {
    TFrmConsole::TCall call(*FConsole);
    FFormType = type;
    if (type == TFormQrCodeType::Ft_Http) {
        FrmQRCode->hide();
        NotifyCenter(TTypeHeader::Th_ConnectingFt_HTTP);
        FConsole->CaptureQrCodeWeb();
        if (PViewForm) ShowForm();
        return;
    }
    if (type == TFormQrCodeType::Ft_None && !FOwner.OnGetQrCode)
        throw EngineError(FOwner.Translator().Text(TMsg::OnGetQrCodeMissing));
    NotifyCenter(TTypeHeader::Th_ConnectingFt_Desktop);
    if (!QrWindowShowing()) ShowQrWindow(type);
}

void TFrmConsoleForm::StopQrCode(TFormQrCodeType type) {
    FrmQRCode->hide();
    if (type == TFormQrCodeType::Ft_Http) DisConnect();
}

void TFrmConsoleForm::QrFormClosed() {
    if (FFormType == TFormQrCodeType::Ft_Desktop) StopWebBrowser();
}

void TFrmConsoleForm::QrCodeTimerTick() {
    FrmQRCode->CaptureTimer().stop();
    // The window opens before the browser is up: until the page is there, wait for it quietly.
    if (!FConsole->Conectado()) return FrmQRCode->CaptureTimer().start();
    try {
        if (FFormType == TFormQrCodeType::Ft_Http)
            FConsole->CaptureQrCodeWeb();
        else
            FConsole->CaptureQrCodeForm();
    } catch (const std::exception& e) {
        LogFailure(QStringLiteral("captura do QR Code"), e); // the next tick tries again
    }
    FrmQRCode->CaptureTimer().start();
}

void TFrmConsoleForm::StopQrCaptureTimer() {
    FrmQRCode->StopCapture();
}

bool TFrmConsoleForm::QrWindowShowing() const {
    return FrmQRCode->isVisible();
}

void TFrmConsoleForm::ShowQrWindow(TFormQrCodeType type) {
    FrmQRCode->ShowForType(type == TFormQrCodeType::Ft_Desktop);
}

void TFrmConsoleForm::ShowForm() {
    show();
    raise();
    activateWindow();
}

// ---- stop, disconnect, reload, zoom

void TFrmConsoleForm::StopWebBrowser() {
    LPaginaId = 0;
    try {
        FConsole->StopMonitor();
    } catch (const std::exception& e) {
        LogFailure(QStringLiteral("parada do monitor"), e);
    }
    FLoginProbe.stop();
    FTimerConnect.stop();
    FTimerMonitoring.stop();
    if (FPage) FPage->Run(QStringLiteral("window.stop()"));
    NotifyCenter(TTypeHeader::Th_Abort);
    LPaginaId = 0;
}

void TFrmConsoleForm::DisConnect() {
    if (!FConsole->Conectado()) return;
    TFrmConsole::TCall call(*FConsole);
    try {
        FrmQRCode->StopCapture();
        FLoginProbe.stop();
        FTimerConnect.stop();
        FTimerMonitoring.stop();
        try {
            FConsole->StopMonitor();
        } catch (const std::exception& e) {
            LogFailure(QStringLiteral("parada do monitor"), e);
        }
        ForgetLastQrCode();
        FRestartTimer.stop();
        if (FPage) FPage->Run(QStringLiteral("window.stop()"));
        // Closing the browser: it reports its close, which brings the destroy step.
        if (FPage)
            QMetaObject::invokeMethod(
                this, [this] { DestroyStep(); }, Qt::QueuedConnection);
        LPaginaId = 0;
    } catch (const std::exception& e) {
        LogFailure(QStringLiteral("desconexão"), e); // disconnected in every case
    }
    FConsole->SetConectado(false);
}

void TFrmConsoleForm::ReloaderWeb() {
    if (!FConsole->Conectado() || !FPage) return;
    FPage->Reload();
}

void TFrmConsoleForm::SetZoom(int value) {
    if (value == Fzoom) return;
    Fzoom = value;
    if (!FPage) return;
    const int steps = value < 0 ? qMin(-value, int(std::size(kZoomOutSteps)) - 1) : 0;
    FPage->SetZoom(kZoomOutSteps[steps]);
}

// ---- recycling

// A new browser rather than a reload: what the old one's processes held goes back to the
// system with them. The login lives in the profile's storage.
void TFrmConsoleForm::RecyclePage(std::function<void(bool ok)> done) {
    if (!FPage || !FView || FShuttingDown) {
        if (done) done(false);
        return;
    }
    FRecycleDone = std::move(done);
    FTimerMonitoring.stop();
    FLoginProbe.stop();
    FTimerConnect.stop();
    RetireHost();
    MakePage();
    FRecycleSince.start();
    FRecycleProbe.start();
}

void TFrmConsoleForm::RecycleProbeTick() {
    if (!FRecycleDone) return FRecycleProbe.stop();
    if (!FPage || FRecycleSince.elapsed() >= RecycleLoginBoundMs) return FinishRecycle(false);
    QPointer<TFrmConsoleForm> self(this);
    FPage->Evaluate(FrmConsole_JS::MainScreenProbe, [self](const QVariant& up) {
        if (!self || !up.toBool() || !self->FRecycleDone || !self->FPage) return;
        TFrmConsole::TCall call(*self->FConsole);
        self->FRecycleProbe.stop();
        try {
            self->FConsole->ExecuteJSRaw(self->FConsole->WithKey(
                self->FOwner.InjectJS().JSScript().join(QStringLiteral("\n")),
                self->FPage->AddReplyChannel()));
            self->FOwner.RaiseAfterInjectJS();
            self->FConsole->StartMonitor(self->FOwner.Config().SecondsMonitor());
        } catch (const std::exception& e) {
            LogFailure(QStringLiteral("nova injeção do script da página"), e);
            return self->FinishRecycle(false);
        }
        self->FTimerMonitoring.start();
        self->FinishRecycle(true);
    });
}

void TFrmConsoleForm::FinishRecycle(bool ok) {
    FRecycleProbe.stop();
    if (auto done = std::exchange(FRecycleDone, nullptr)) done(ok);
}

// ---- orderly end

void TFrmConsoleForm::PostShutdownRequest() {
    QMetaObject::invokeMethod(
        this, [this] { HandleShutdownRequest(); }, Qt::QueuedConnection);
}

void TFrmConsoleForm::HandleShutdownRequest() {
    if (FShuttingDown) return;
    FShuttingDown = true;
    TFrmConsole::TCall call(*FConsole);
    FCanClose = false;
    FConnecting = false;
    FConnectBound.stop();
    NotifyCenter(TTypeHeader::Th_Disconnecting);
    FConsole->DetachBrowserEvents();
    hide();
    DisConnect();
    // A browser that was never created never announces its close: the destroy step comes at
    // the bound then.
    FShutdownBound.start(6000);
}

void TFrmConsoleForm::DestroyStep() {
    TFrmConsole::TCall call(*FConsole);
    FRestartTimer.stop();
    if (FPage) {
        if (GlobalCEFApp && GlobalCEFApp->Chromium() == FView) GlobalCEFApp->SetChromium(nullptr);
        RetireHost();
    }
    FBrowserReady = false;
    NotifyCenter(TTypeHeader::Th_Disconnected);
    NotifyCenter(TTypeHeader::Th_Destroying);
    if (!FShuttingDown || FCanClose) return;
    FShutdownBound.stop();
    // The window closes a moment later, which ends the form (Th_Destroy).
    QTimer::singleShot(200, this, [this] {
        if (FCanClose) return;
        FCanClose = true;
        close();
    });
}

void TFrmConsoleForm::ForceBrowserDown() {
    QMetaObject::invokeMethod(
        this, [this] { DestroyStep(); }, Qt::QueuedConnection);
}

void TFrmConsoleForm::Abandon() {
    FConsole->OnNotificationCenter = nullptr;
}

// ---- window behaviour

void TFrmConsoleForm::closeEvent(QCloseEvent* e) {
    if (!FCanClose) {
        e->ignore();
        hide();
        return;
    }
    e->accept();
    // Ended: the engine, which owns the form, frees it.
    NotifyCenter(TTypeHeader::Th_Destroy);
}

void TFrmConsoleForm::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized)) {
        // Minimising hides the form instead.
        setWindowState(windowState() & ~Qt::WindowMinimized);
        QMetaObject::invokeMethod(
            this, [this] { hide(); }, Qt::QueuedConnection);
    }
}

void TFrmConsoleForm::showEvent(QShowEvent* e) {
    Lbl_Caption->setText(FOwner.Translator().Text(TMsg::FormHeader));
    Lbl_Versao->setText(QStringLiteral("V. ") + zerezav_versions::ZErezav);
    if (FHostWindow && FHostWindow->isVisible()) {
        // Kept above the host's window, as a window it owns would be.
        if (windowHandle() && FHostWindow->window()->windowHandle())
            windowHandle()->setTransientParent(FHostWindow->window()->windowHandle());
        move(FHostWindow->geometry().center() - rect().center());
    } else if (QScreen* s = screen())
        move(s->availableGeometry().center() - rect().center());
    QWidget::showEvent(e);
}

bool TFrmConsoleForm::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::Enter &&
        (watched == Img_Brasil || watched == Img_LogoInject || watched == Lbl_Versao)) {
        // Shown as lines; the hint text itself joins them with CR.
        Lbl_Versao->setToolTip(MemoryHint().replace(u'\r', u'\n'));
    }
    return QWidget::eventFilter(watched, e);
}

QString TFrmConsoleForm::MemoryHint() const {
    const MemoryFigures m = ReadMemoryFigures();
    return FOwner.Translator().Text(TMsg::MemoryUsed) + Mib(m.ProcessTree) + QStringLiteral(" Mb") +
           u'\r' + FOwner.Translator().Text(TMsg::MemoryTotal) + Mib(m.Total) +
           QStringLiteral(" Mb") + u'\r' + FOwner.Translator().Text(TMsg::MemoryAvailable) +
           Mib(m.Available) + QStringLiteral(" Mb") + u'\r' +
           FOwner.Translator().Text(TMsg::MemoryLoad) + QString::number(m.Load) +
           QStringLiteral(" %");
}
