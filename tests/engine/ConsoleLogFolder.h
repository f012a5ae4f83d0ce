#pragma once
// A browser-runtime object with console logging on, writing into a folder of the test's own.
#include "TestSupport.h"
#include "settings/uZErezav.ConfigCEF.h"

#include <QDir>
#include <QTemporaryDir>

struct ConsoleLogFolder {
    QTemporaryDir dir;
    ConsoleLogFolder() {
        SetGlobalCEFApp(std::make_unique<TCEFConfig>(dir.path()));
        GlobalCEFApp->SetLogConsole(dir.path() + QStringLiteral("/log/"));
        GlobalCEFApp->SetLogConsoleActive(true);
    }
    ~ConsoleLogFolder() { FreeGlobalCEFApp(); }
    // Everything logged so far.
    QString Text() const {
        QString all;
        const QString folder = dir.path() + QStringLiteral("/log/");
        for (const QString& f : QDir(folder).entryList(QDir::Files))
            all += QString::fromLatin1(testsupport::ReadFileBytes(folder + f));
        return all;
    }
};
