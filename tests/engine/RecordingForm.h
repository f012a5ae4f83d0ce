#pragma once
// The browser form without a browser: records what the engine asks of it and plays its part
// of the orderly end the way the real form does.
#include "uZErezav.Console.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <functional>

inline void RecordingFormNoWait(int) {}

class RecordingForm : public QObject, public IBrowserForm {
  public:
    explicit RecordingForm(QStringList& log) : FLog(log), FConsole(new TFrmConsole(*this, this)) {
        FConsole->Wait = &RecordingFormNoWait;
    }
    ~RecordingForm() override {
        if (FConsole->OnNotificationCenter)
            FConsole->OnNotificationCenter(TTypeHeader::Th_Destroy, {}, nullptr);
    }
    bool answersShutdown = true;
    bool connectFails = false;
    QStringList scripts;
    bool ranOffUiThread = false;

    TFrmConsole& Console() override { return *FConsole; }
    bool BrowserExists() const override { return true; }
    void ExecuteInMainFrame(const QString& script, const QString&, int) override {
        if (QThread::currentThread() != qApp->thread()) ranOffUiThread = true;
        if (OnScript)
            OnScript(script);
        else
            scripts << script;
    }
    // When set, scripts go here instead of being kept.
    std::function<void(const QString&)> OnScript;
    void HideQrWindow() override {}
    void ShowQrPicture(const QImage&) override {}
    void ShowQrAnimation() override {}
    void DisableInjectionTimer() override {}
    void DisableMonitorTimer() override {}
    void DetachBrowserEvents() override {}
    void Connect() override {
        FLog << QStringLiteral("Connect");
        if (connectFails) throw EngineError(QStringLiteral("Erro ao criar browser no CEF"));
        FConsole->SetConectado(true);
    }
    void DisConnect() override { FLog << QStringLiteral("DisConnect"); }
    void StopWebBrowser() override { FLog << QStringLiteral("StopWebBrowser"); }
    void ReloaderWeb() override { FLog << QStringLiteral("ReloaderWeb"); }
    void StartQrCode(TFormQrCodeType t, bool view) override {
        FLog << QStringLiteral("StartQrCode %1 %2").arg(int(t)).arg(view);
    }
    void StopQrCode(TFormQrCodeType t) override {
        FLog << QStringLiteral("StopQrCode %1").arg(int(t));
    }
    void SetZoom(int v) override { FLog << QStringLiteral("SetZoom %1").arg(v); }
    void SetMonitorLowBattry(bool on) override {
        FLog << QStringLiteral("MonitorLowBattry %1").arg(on);
    }
    void StopQrCaptureTimer() override { FLog << QStringLiteral("StopQrCaptureTimer"); }
    bool QrWindowShowing() const override { return false; }
    bool FormShowing() const override { return false; }
    void ShowQrWindow(TFormQrCodeType) override { FLog << QStringLiteral("ShowQrWindow"); }
    void ShowForm() override { FLog << QStringLiteral("ShowForm"); }
    void PostShutdownRequest() override {
        FLog << QStringLiteral("PostShutdownRequest");
        if (!answersShutdown) return;
        // Like the real form: handled later on the UI thread, inside the engine's pumping wait.
        QPointer<RecordingForm> self(this);
        QMetaObject::invokeMethod(
            qApp,
            [self] {
                if (!self) return;
                self->Notify(TTypeHeader::Th_Disconnecting);
                self->Notify(TTypeHeader::Th_Disconnected);
                self->Notify(TTypeHeader::Th_Destroying);
                delete self.data();
            },
            Qt::QueuedConnection);
    }
    void ForceBrowserDown() override { FLog << QStringLiteral("ForceBrowserDown"); }
    void Abandon() override {
        FLog << QStringLiteral("Abandon");
        FConsole->OnNotificationCenter = nullptr;
        QPointer<RecordingForm> self(this);
        QMetaObject::invokeMethod(
            qApp, [self] { delete self.data(); }, Qt::QueuedConnection);
    }

  private:
    void Notify(TTypeHeader h) {
        if (FConsole->OnNotificationCenter) FConsole->OnNotificationCenter(h, {}, nullptr);
    }
    QStringList& FLog;
    TFrmConsole* FConsole;
};
