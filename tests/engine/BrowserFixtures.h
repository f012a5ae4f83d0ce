#pragma once
// The real browser against the stand-in WhatsApp Web: the stand-in's server, a program folder
// with the browser runtime and the page script, and an engine wired to record its events.
#include "EngineFixtures.h"
#include "TestSupport.h"
#include "platform/IniFile.h"
#include "platform/SystemMemory.h"
#include "settings/uZErezav.ConfigCEF.h"
#include "component/uZErezav.ConsoleForm.h"
#include "component/uZErezav.h"
#include "browser/PageHost.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>

namespace browser {
using json = nlohmann::json;

// Runs the event loop, as the program's own loop does, until cond holds or ms pass. (Chromium's
// browser-side work runs on this thread: a sleeping wait would slow the page down.)
inline bool WaitFor(const std::function<bool()>& cond, int ms) {
    if (cond()) return true;
    QEventLoop loop;
    QElapsedTimer t;
    t.start();
    bool met = false;
    QTimer check;
    check.setInterval(20);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        met = cond();
        if (met || t.elapsed() > ms) loop.quit();
    });
    check.start();
    loop.exec();
    return met;
}

// Runs the event loop for ms.
inline void Idle(int ms) {
    WaitFor([] { return false; }, ms);
}

// Resident memory of the program and the browser's processes, without the stand-in's server
// (a child of the test process too).
inline quint64 ProgramAndBrowserResident() {
    quint64 total = 0;
    for (const ProcessResident& p : ProcessTreeByProcess())
        if (p.Role != QLatin1String("standin_server")) total += p.Resident;
    return total;
}

// The stand-in's server, on a free loopback port, for one test process.
class StandIn {
  public:
    StandIn() {
        FProc.setProgram(QStringLiteral(STANDIN_SERVER));
        FProc.setArguments({QStringLiteral("--root"),
                            testsupport::SourceDir() + QStringLiteral("/tests/standin/www"),
                            QStringLiteral("--port"), QStringLiteral("0")});
        FProc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        FProc.start();
        if (!FProc.waitForStarted(5000)) return;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 5000 && !FProc.canReadLine())
            FProc.waitForReadyRead(100);
        const QByteArray line = FProc.readLine().trimmed();
        if (line.startsWith("PORT ")) FPort = line.mid(5).toInt();
    }
    ~StandIn() {
        FProc.kill();
        FProc.waitForFinished(3000);
    }
    bool Ok() const { return FPort > 0; }
    int Port() const { return FPort; }
    QString Address() const { return QStringLiteral("http://127.0.0.1:%1/").arg(FPort); }

    json Get(const std::string& path) const {
        httplib::Client c("127.0.0.1", FPort);
        auto r = c.Get(path.c_str());
        return r ? json::parse(r->body, nullptr, false) : json();
    }
    json Post(const std::string& path, const json& body = json::object()) const {
        httplib::Client c("127.0.0.1", FPort);
        auto r = c.Post(path.c_str(), body.dump(), "application/json");
        return r ? json::parse(r->body, nullptr, false) : json();
    }
    json Records() const { return Get("/control/records"); }
    // Waits (pumping the UI) until the stand-in holds n records.
    bool WaitRecords(size_t n, int ms) const {
        return WaitFor([&] { return Get("/control/state").value("records", 0) >= int(n); }, ms);
    }

  private:
    QProcess FProc;
    int FPort = 0;
};

// A program folder with the browser runtime's tree, ConfZErezav.ini and our js.abr.
inline void PrepareProgramFolder(const QString& folder) {
    const QString pf = folder + '/';
    for (const char* d : {"CEF/cache", "CEF/User Data", "CEF/Log", "CEF/LogZerezav"})
        QDir().mkpath(pf + QString::fromUtf8(d));
    IniFile ini(pf + QStringLiteral("ConfZErezav.ini"));
    const QString s = QStringLiteral("Path Defines");
    ini.WriteString(s, QStringLiteral("Cache"), pf + QStringLiteral("CEF/cache/"));
    ini.WriteString(s, QStringLiteral("Data User"), pf + QStringLiteral("CEF/User Data/"));
    QFile::remove(pf + QStringLiteral("js.abr"));
    QFile::copy(QStringLiteral(KELMO_PAGE_SCRIPT), pf + QStringLiteral("js.abr"));
}

// Starts the process's browser runtime on a program folder; false when Chromium cannot start.
inline bool StartRuntime(const QString& folder) {
    SetGlobalCEFApp(std::make_unique<TCEFConfig>(folder));
    return GlobalCEFApp->StartMainProcess();
}

// An engine with the real browser form, recording what it reports.
struct Engine {
    std::shared_ptr<fixtures::RecordingBoxes> boxes = std::make_shared<fixtures::RecordingBoxes>();
    std::unique_ptr<ZErezav> z;
    QList<TStatusType> statuses;
    int connected = 0, injected = 0, initialized = 0, myNumber = 0, disconnectedBrute = 0;
    QImage qr;
    int qrCodes = 0;
    int ended = 0; // Ended() signals heard
    QStringList errors;
    QStringList capabilities;
    QList<QPair<QString, bool>> validity;

    explicit Engine(TFormQrCodeType type = TFormQrCodeType::Ft_None) {
        ZErezav::Environment env;
        env.Boxes = boxes;
        env.FormFactory = &TFrmConsoleForm::Make;
        env.ResidentMemory = &ProgramAndBrowserResident;
        z = std::make_unique<ZErezav>(nullptr, env);
        z->Config().SetAutoDelay(0);
        z->SetFormQrCodeType(type);
        QObject::connect(z.get(), &ZErezav::Ended, [this] { ++ended; });
        z->OnGetStatus = [this](QObject*) { statuses << z->Status(); };
        z->OnConnected = [this](QObject*) { ++connected; };
        z->OnAfterInjectJS = [this](QObject*) { ++injected; };
        z->OnAfterInitialize = [this](QObject*) { ++initialized; };
        z->OnGetMyNumber = [this](QObject*) { ++myNumber; };
        z->OnDisconnectedBrute = [this](QObject*) { ++disconnectedBrute; };
        z->OnGetQrCode = [this](QObject*, TResultQRCodeClass* q) {
            if (!q || q->AQrCodeImage().isNull()) return;
            qr = q->AQrCodeImage();
            ++qrCodes;
        };
        z->OnErroAndWarning = [this](QObject*, const QString& e, const QString& i) {
            errors << e + QStringLiteral(" | ") + i;
        };
        z->OnPageCapabilities = [this](QObject*, const QString& s) { capabilities << s; };
        z->OnGetCheckIsValidNumber = [this](QObject*, const QString& n, bool ok) {
            validity << qMakePair(n, ok);
        };
    }
    // The form ends in order, so no page outlives the browser runtime.
    ~Engine() {
        if (z->Console() && z->Status() != TStatusType::Inject_Destroy) {
            try {
                ShutDownAndWait();
            } catch (const std::exception&) {
            }
        }
        WaitFor([&] { return !z->Console(); }, 3000);
    }
    // ShutDown returns at once; true once its end has been told.
    bool ShutDownAndWait(int ms = 15000) {
        const int before = ended;
        z->ShutDown(false);
        return WaitFor([&] { return ended > before; }, ms);
    }
    TFrmConsoleForm* Form() const { return dynamic_cast<TFrmConsoleForm*>(z->Form()); }
    // Starts, pairs through the stand-in's control endpoint and waits for the handshake.
    bool PairAndInitialize(const StandIn& standIn, int ms = 30000) {
        z->FormQrCodeStart(false);
        // A profile that already holds a login shows no code. The code must be the one this
        // page shows (the stand-in still knows the code of an earlier test's page).
        if (!WaitFor([&] { return z->Authenticated() || qrCodes > 0; }, ms)) return false;
        if (!z->Authenticated()) standIn.Post("/control/pair");
        return WaitFor([&] { return z->Authenticated(); }, ms);
    }
};

// The browser runtime of a program folder whose WhatsApp Web is the stand-in.
inline bool StartAgainstStandIn(const StandIn& standIn, const QString& folder) {
    qputenv("ZEREZAV_WHATSAPP_URL", standIn.Address().toUtf8());
    PrepareProgramFolder(folder);
    return StartRuntime(folder);
}

// A test's start on the process's one stand-in and browser runtime (the runtime started at the
// first test): logged out, with every module of the page. A failure says which did not start.
inline ::testing::AssertionResult ReadyAndLoggedOut(StandIn& standIn, const QString& folder,
                                                    bool& runtime) {
    if (!standIn.Ok()) return ::testing::AssertionFailure() << "stand-in server did not start";
    if (!runtime) runtime = StartAgainstStandIn(standIn, folder);
    if (!runtime) return ::testing::AssertionFailure() << "browser runtime did not start";
    standIn.Post("/control/logout");
    standIn.Post("/control/withhold");
    return ::testing::AssertionSuccess();
}

// A script's value on a page, waited for (invalid when it gave none in 10 s).
inline QVariant Evaluate(TPageHost* page, const QString& script) {
    QVariant value;
    bool answered = false;
    page->Evaluate(script, [&](const QVariant& v) {
        value = v;
        answered = true;
    });
    WaitFor([&] { return answered; }, 10000);
    return value;
}

// main() of a test program that runs the real browser against the stand-in: one program
// folder and one stand-in per process, handed to the tests through folder and standIn.
// "PROGRAM childFlag FOLDER" runs child(FOLDER) instead, for tests that start a second process.
template <class Child>
int BrowserTestMain(int argc, char** argv, QTemporaryDir*& folder, StandIn*& standIn,
                    const char* childFlag, Child child) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    // The page's modules arrive 15 s after its main screen (the stand-in and every child
    // process started from here see it).
    for (int i = 1; i < argc; ++i)
        if (qstrcmp(argv[i], "--late-modules") == 0) {
            qputenv("STANDIN_MODULE_DELAY_MS", "15000");
            for (int j = i; j + 1 < argc; ++j)
                argv[j] = argv[j + 1];
            --argc;
            break;
        }
    QApplication app(argc, argv);
    if (argc >= 3 && QString::fromLocal8Bit(argv[1]) == QLatin1String(childFlag))
        return child(QString::fromLocal8Bit(argv[2]));
    QTemporaryDir dir;
    folder = &dir;
    StandIn server;
    standIn = &server;
    const int rc = RUN_ALL_TESTS();
    FreeGlobalCEFApp();
    return rc;
}

inline QString Artifacts() {
    const QString dir = QStringLiteral(KELMO_BINARY_DIR) + QStringLiteral("/tests/engine/screens");
    QDir().mkpath(dir);
    return dir + '/';
}
} // namespace browser
