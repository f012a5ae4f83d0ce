#pragma once
class QWidget;

// SIGTERM and SIGINT close the main window as the operator would, so the program ends in
// order (Chromium's in-process handlers otherwise leave the program running).
void CloseOnStopSignals(QWidget& mainWindow);
