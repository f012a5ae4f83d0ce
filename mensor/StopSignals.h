#pragma once
#include <functional>
class QWidget;

// SIGTERM and SIGINT end the program in order through stop, on the UI thread (Chromium's
// in-process handlers otherwise leave the program running). The notifier lives as long as
// mainWindow.
void CloseOnStopSignals(QWidget& mainWindow, std::function<void()> stop);
