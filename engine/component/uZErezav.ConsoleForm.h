#pragma once
// The engine's browser window: WhatsApp Web in the system's Chromium (a page host), the view of
// it, its QR window, its timers, its recovery and its orderly end. The page protocol itself is
// TFrmConsole (uZErezav.Console.h).
#include "platform/ProxyDialog.h"
#include "protocol/uZErezav.Console.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <functional>

class QFrame;
class QLabel;

class TFrmQRCode;
class ZErezav;
class TPageHost;
class TPageView;

// The WhatsApp Web address: ZEREZAV_WHATSAPP_URL when set (tests and the demo point it at the
// stand-in), else the real application page.
QUrl WhatsAppWebAddress();

class TFrmConsoleForm : public QWidget, public IBrowserForm {
    Q_OBJECT
  public:
    explicit TFrmConsoleForm(ZErezav& owner);
    ~TFrmConsoleForm() override;
    // The engine's form factory for the product.
    static IBrowserForm* Make(ZErezav& owner) { return new TFrmConsoleForm(owner); }

    // ---- IBrowserForm
    TFrmConsole& Console() override { return *FConsole; }
    void Connect() override;
    void DisConnect() override;
    void StopWebBrowser() override;
    void ReloaderWeb() override;
    void StartQrCode(TFormQrCodeType type, bool PViewForm) override;
    void StopQrCode(TFormQrCodeType type) override;
    void SetZoom(int value) override;
    void SetMonitorLowBattry(bool on) override { FMonitorLowBattry = on; }
    void StopQrCaptureTimer() override;
    bool QrWindowShowing() const override;
    bool FormShowing() const override { return isVisible(); }
    void ShowQrWindow(TFormQrCodeType type) override;
    void ShowForm() override;
    void PostShutdownRequest() override;
    void ForceBrowserDown() override;
    void Abandon() override;
    void RecyclePage(std::function<void(bool ok)> done) override;
    void RestartPage(const QString& why) override;
    qint64 PageAgeMs() const override { return FPageAge.isValid() ? FPageAge.elapsed() : 0; }

    // Proxy settings dialog; done(false) when storing failed (said in a box), done(true) when
    // stored or cancelled. A port that is no number raises before anything is stored.
    void ConfigureNetWork(std::function<void(bool ok)> done = {});
    TProxyDialog ProxyDialog;

    // ---- what tests and the host may look at
    bool Conectado() const { return FConsole->Conectado(); }
    int PageTitleCount() const { return LPaginaId; }
    int Zoom() const { return Fzoom; }
    double ZoomFactor() const;
    TFrmQRCode* FormQrCode() const { return FrmQRCode; }
    TPageHost* Page() const;
    TPageView* View() const { return FView; }
    QTimer& MonitorTimer() { return FTimerMonitoring; }
    QTimer& LoginProbe() { return FLoginProbe; }
    int CountBatteryMax() const { return FCountBatteryMax; }
    // Memory hint lines, as the version label's tooltip shows them.
    QString MemoryHint() const;
    // Popups, downloads and navigations away refused so far (for tests).
    int Refused() const;
    // Browser starts after a crash or a page that stopped answering, and the pause before the
    // next one (it doubles while the browser keeps failing).
    int Restarts() const { return FRestarts; }
    int RestartPauseMs = 2000;
    static constexpr int kRestartPauseMaxMs = 120000;
    // Why the browser could not start, when it could not.
    const QString& StartError() const { return FStartError; }
    // How long Connect waits for the browser (15 s in the product).
    int ConnectBoundMs = 15000;
    // How long a recycled page may take to show its logged-in main screen.
    int RecycleLoginBoundMs = 60000;

  protected:
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

  private:
    // What the page protocol reports: scripts to run, the QR window, timers, events.
    void WireConsole();
    void RunScript(const QString& script);
    void CreateBrowser();
    // A browser on the profile, its signals wired, loading WhatsApp Web once it is up.
    void MakePage();
    void WirePage(TPageHost* host);
    void PageLost(const QString& reason);
    void RestartBrowser();
    // The host ends in the background; the next one starts once it has (one profile, one browser).
    void RetireHost();
    void RecycleProbeTick();
    void FinishRecycle(bool ok);
    void ShowLoginLayout();
    void ShowLoggedInLayout();
    void TitleChanged();
    void DeclareLoggedIn();
    void LoginProbeTick();
    void ProbeLoginRefusal();
    void ConnectTimerTick();
    void MonitorTimerTick();
    bool BatteryCheckDue();
    void QrCodeTimerTick();
    void QrFormClosed();
    void NotifyCenter(TTypeHeader header) { FConsole->NotifyCenter(header, nullptr); }
    void AskProxySettings(std::function<void(bool ok)> done);
    void FinishConnect();
    void TellConnectResult(bool ok, const QString& why);
    void HandleShutdownRequest();
    void DestroyStep();

    ZErezav& FOwner;
    // The host's window: the form is centred on it and kept above it (its owner is the engine).
    QPointer<QWidget> FHostWindow;
    TFrmConsole* FConsole;
    QFrame* Pnl_Top;
    QLabel* Img_Brasil;
    QLabel* Img_LogoInject;
    QLabel* Lbl_Caption;
    QLabel* Lbl_Versao;
    QWidget* Pnl_Geral;
    TPageView* FView = nullptr;
    QPointer<TPageHost> FPage;
    QPointer<TPageHost> FRetiring;
    QTimer FRestartTimer;
    QTimer FConnectBound;
    QTimer FShutdownBound;
    bool FConnecting = false;
    int FRestarts = 0;
    int FRefusedBefore = 0;
    QString FStartError;
    TFrmQRCode* FrmQRCode;
    QTimer FTimerConnect;
    QTimer FTimerMonitoring;
    // While waiting for the login: asks the page whether its main screen is up.
    QTimer FLoginProbe;
    // While a recycled page loads: asks it for its main screen, then injects again.
    QTimer FRecycleProbe;
    QElapsedTimer FRecycleSince;
    std::function<void(bool)> FRecycleDone;
    QElapsedTimer FPageAge;
    bool FRefusalWarned = false;
    // This page's client is listened to for a temporary ban.
    bool FRefusalWatched = false;
    QUrl FAddress;

    int LPaginaId = 0;
    int Fzoom = 1;
    bool FCanClose = false;
    bool FBrowserReady = false;
    bool FEventsAttached = true;
    bool FMonitorLowBattry = false;
    bool FShuttingDown = false;
    int FCountBattery = 0;
    int FCountBatteryMax = 18;
    TFormQrCodeType FFormType = TFormQrCodeType::Ft_Http;
};
