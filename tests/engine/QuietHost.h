#pragma once
// A console host whose browser, QR window and timers do nothing; scripts are counted.
#include "protocol/uZErezav.Console.h"

struct QuietHost : IConsoleHost {
    bool browser = true;
    int ran = 0;
    bool BrowserExists() const override { return browser; }
    void ExecuteInMainFrame(const QString&, const QString&, int) override { ++ran; }
    void HideQrWindow() override {}
    void ShowQrPicture(const QImage&) override {}
    void ShowQrAnimation() override {}
    void DisableInjectionTimer() override {}
    void DisableMonitorTimer() override {}
    void DetachBrowserEvents() override {}
};
