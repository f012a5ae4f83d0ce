// One Mensor in a process of its own, as the product runs it but with the account's pacing
// set to zero and no box waiting for an answer: tests and benchmarks start several on one
// queue, each with its own program folder (its instance number in ConfZErezav.ini) and its
// own stand-in WhatsApp Web (ZEREZAV_WHATSAPP_URL), and may kill it. A file "grab" put in the
// folder asks for a picture of the window: it is saved as "janela.png" and "grab" removed.
//
//   mensor_instance_probe FOLDER
#include "StopSignals.h"
#include "Unpaced.h"
#include "settings/uZErezav.ConfigCEF.h"

#include <QApplication>
#include <QFile>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) return 64;
    const QString folder = QString::fromLocal8Bit(argv[1]) + u'/';
    SetGlobalCEFApp(std::make_unique<TCEFConfig>(folder));
    if (!GlobalCEFApp->StartMainProcess()) return 2;
    int rc = 0;
    {
        unpaced::QuietBoxes boxes;
        TfrmPrincipal window(folder, unpaced::Environment(boxes));
        unpaced::Unpace(window);
        CloseOnStopSignals(window, [&window] { window.CloseWithoutQuestion(); });
        window.show();
        QTimer grab;
        QObject::connect(&grab, &QTimer::timeout, &window, [&window, folder] {
            if (!QFile::exists(folder + QStringLiteral("grab"))) return;
            window.OpenGridForTests();
            window.grab().save(folder + QStringLiteral("janela.png.tmp"), "PNG");
            QFile::remove(folder + QStringLiteral("janela.png"));
            QFile::rename(folder + QStringLiteral("janela.png.tmp"),
                          folder + QStringLiteral("janela.png"));
            QFile::remove(folder + QStringLiteral("grab"));
        });
        grab.start(250);
        rc = app.exec();
    }
    FreeGlobalCEFApp();
    return rc;
}
