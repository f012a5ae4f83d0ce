// Runs Mensor's start-up for a given program folder in a process of its own and reports
// what the browser-runtime object ended with, one "key=value" line each.
#include "Startup.h"
#include "settings/uZErezav.ConfigCEF.h"

#include <QApplication>
#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) return 64;
    const QString folder = QString::fromLocal8Bit(argv[1]);
    SetGlobalCEFApp(std::make_unique<TCEFConfig>(folder));
    int rc = 0;
    try {
        const bool started = PrepareBrowserRuntime(folder);
        std::printf("started=%d\nalterado=%d\npathjsupdate=%s\noverdue=%d\n", started ? 1 : 0,
                    GlobalCEFApp->Alterado() ? 1 : 0,
                    GlobalCEFApp->PathJsUpdate().toString(Qt::ISODate).toUtf8().constData(),
                    GlobalCEFApp->PathJsOverdue() ? 1 : 0);
        rc = started ? 0 : 2;
    } catch (const std::exception& e) {
        std::printf("error=%s\n", e.what());
        rc = 3;
    }
    std::fflush(stdout);
    FreeGlobalCEFApp();
    return rc;
}
