#pragma once
// A page for a console that does nothing but count the scripts it is given.
#include "protocol/uZErezav.Console.h"

#include <QObject>

struct QuietHost {
    int ran = 0;
    void Watch(TFrmConsole& console) {
        QObject::connect(&console, &TFrmConsole::ScriptToRun, [this](const QString&) { ++ran; });
    }
};
