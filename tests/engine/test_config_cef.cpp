// The engine's browser settings started for real, once for this process, and a real browser
// started from them.
#include "TestSupport.h"
#include "browser/PageHost.h"
#include "platform/IniFile.h"
#include "settings/uZErezav.Config.h"
#include "settings/uZErezav.ConfigCEF.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

using testsupport::ReadFileBytes;

namespace {
struct FixedClock : IClock {
    QDateTime now;
    QDateTime Now() const override { return now; }
};

QTemporaryDir* g_dir;
std::shared_ptr<FixedClock> g_clock;
bool g_started;
const QDateTime kStart(QDate(2026, 12, 15), QTime(9, 30, 0));

QString Pf() {
    return g_dir->path() + '/';
}
QString Ini() {
    return Pf() + QStringLiteral("ConfZErezav.ini");
}
QString Key(const char* section, const char* key) {
    return IniFile(Ini()).ReadString(QString::fromUtf8(section), QString::fromUtf8(key),
                                     QStringLiteral("<missing>"));
}

void StartOnce() {
    for (const char* d : {"CEF/cache", "CEF/User Data", "CEF/Log", "CEF/LogZerezav"})
        QDir().mkpath(Pf() + QString::fromUtf8(d));
    IniFile ini(Ini());
    const QString s = QStringLiteral("Path Defines");
    ini.WriteString(s, QStringLiteral("Cache"), Pf() + QStringLiteral("CEF/cache/"));
    ini.WriteString(s, QStringLiteral("Data User"), Pf() + QStringLiteral("CEF/User Data/)"));
    ini.WriteString(s, QStringLiteral("Log File"), Pf() + QStringLiteral("CEF/Log/"));
    ini.WriteString(s, QStringLiteral("Log Console"), Pf() + QStringLiteral("CEF/LogZerezav/"));
    ini.WriteString(QStringLiteral("Config NetWork"), QStringLiteral("ProxyType"),
                    QStringLiteral("0"));
    SetGlobalCEFApp(std::make_unique<TCEFConfig>(g_dir->path()));
    g_clock = std::make_shared<FixedClock>();
    g_clock->now = kStart;
    GlobalCEFApp->SetClock(g_clock);
    g_started = GlobalCEFApp->StartMainProcess();
}

// A browser started from the settings, up and attached to its page (or why not).
struct StartedHost {
    std::unique_ptr<TPageHost> host;
    QString error;
};
StartedHost StartHost() {
    StartedHost r{std::make_unique<TPageHost>(GlobalCEFApp->Options()), {}};
    QEventLoop loop;
    bool up = false;
    QObject::connect(r.host.get(), &TPageHost::Started, &loop, [&] {
        up = true;
        loop.quit();
    });
    QObject::connect(r.host.get(), &TPageHost::StartFailed, &loop, [&](const QString& e) {
        r.error = e;
        loop.quit();
    });
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    r.host->Start();
    loop.exec();
    if (!up && r.error.isEmpty()) r.error = QStringLiteral("no answer");
    return r;
}

QVariant EvaluateNow(TPageHost& host, const QString& script) {
    QEventLoop loop;
    QVariant value;
    host.Evaluate(script, [&](const QVariant& v) {
        value = v;
        loop.quit();
    });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    return value;
}
} // namespace

TEST(RuntimeTest, StartsAndWritesTheEffectiveValues) {
    ASSERT_TRUE(g_started);
    EXPECT_TRUE(GlobalCEFApp->Initialized());
    EXPECT_FALSE(GlobalCEFApp->ErrorInt());
    EXPECT_EQ(GlobalCEFApp->PathJs(), Pf() + QStringLiteral("js.abr"));
    EXPECT_EQ(Key("Path Defines", "Navegador"), QStringLiteral("chromium"));
    EXPECT_EQ(Key("Path Defines", "Cache"), Pf() + QStringLiteral("CEF/cache/"));
    EXPECT_EQ(Key("Path Defines", "Data User"), Pf() + QStringLiteral("CEF/User Data/)"));
    EXPECT_EQ(Key("Path Defines", "Log Console"), Pf() + QStringLiteral("CEF/LogZerezav/"));
    for (const char* gone : {"FrameWork", "Binary", "Locales", "GPU"})
        EXPECT_EQ(Key("Path Defines", gone), QStringLiteral("<missing>")) << gone;
    EXPECT_EQ(Key("Path Defines", "Log Severity"), QStringLiteral("0"));
    EXPECT_EQ(Key("Path Defines", "Log Console Active"), QStringLiteral("0"));
    EXPECT_EQ(Key("Informacao", "Valor True"), QStringLiteral("1"));
    EXPECT_EQ(Key("Informacao", "Valor False"), QStringLiteral("0"));
    EXPECT_EQ(Key("Zerezav Comp", "ZErezav Versão"), QStringLiteral("1.0.2.18"));
    EXPECT_EQ(Key("Zerezav Comp", "CEF4 Versão"), QStringLiteral("78.3.9.0"));
    EXPECT_EQ(Key("Zerezav Comp", "CHROME Versão"), QStringLiteral("78.0.3904.108"));
    EXPECT_EQ(Key("Zerezav Comp", "Dlls"), QStringLiteral("libcef.dll / chrome_elf.dll"));
    // First start: keys were missing, so the page script's stamp is the start time.
    EXPECT_TRUE(GlobalCEFApp->Alterado());
    EXPECT_EQ(Key("Zerezav Comp", "Ultima interação"), QStringLiteral("15/12/26 09:30:00"));
    EXPECT_EQ(GlobalCEFApp->PathJsUpdate(), kStart);
    EXPECT_EQ(Key("Config NetWork", "ProxyType"), QStringLiteral("0"));
    // The browser is started on the folders reported.
    const TBrowserOptions o = GlobalCEFApp->Options();
    EXPECT_EQ(QDir::cleanPath(o.ProfileDir),
              QDir::cleanPath(Pf() + QStringLiteral("CEF/User Data/)")));
    EXPECT_EQ(QDir::cleanPath(o.CacheDir), QDir::cleanPath(Pf() + QStringLiteral("CEF/cache/")));
    EXPECT_EQ(o.Executable, QStringLiteral("chromium"));
}

TEST(RuntimeTest, PagesSeeAPlainChromeUserAgent) {
    ASSERT_TRUE(g_started);
    // Blank by default, and written so the operator finds the key.
    IniFile ini(Pf() + QStringLiteral("ConfZErezav.ini"));
    EXPECT_TRUE(ini.ValueExists(QStringLiteral("Zerezav Comp"), QStringLiteral("User Agent")));
    EXPECT_EQ(Key("Zerezav Comp", "User Agent"), QString());
    StartedHost started = StartHost();
    ASSERT_TRUE(started.error.isEmpty()) << started.error.toStdString();
    const QString used = started.host->UserAgent();
    EXPECT_EQ(GlobalCEFApp->EffectiveUserAgent(), QString()); // nobody told it yet
    EXPECT_FALSE(used.contains(QStringLiteral("Headless"))) << used.toStdString();
    EXPECT_TRUE(used.contains(QStringLiteral(" Chrome/"))) << used.toStdString();
    // What the page itself reads, brands included.
    EXPECT_EQ(EvaluateNow(*started.host, QStringLiteral("navigator.userAgent")).toString(), used);
    const QString brands =
        EvaluateNow(*started.host, QStringLiteral("JSON.stringify(navigator.userAgentData ? "
                                                  "navigator.userAgentData.brands : [])"))
            .toString();
    EXPECT_FALSE(brands.contains(QStringLiteral("Headless"))) << brands.toStdString();
    EXPECT_EQ(EvaluateNow(*started.host, QStringLiteral("navigator.webdriver")).toBool(), false);
}

// The recycling limits: written with their defaults when missing; 0 switches a check off; a
// value that is no whole number keeps the default and is left for the operator to mend.
TEST(RuntimeTest, RecyclingLimitsFromTheSettingsFile) {
    const QString memory = QString::fromUtf8("Memória máxima (MB)");
    const QString age = QString::fromUtf8("Idade máxima da página (minutos)");
    struct Case {
        const char *memoryText, *ageText; // nullptr: key missing
        int memoryMb, ageMinutes;
    };
    const Case cases[] = {
        {nullptr, nullptr, 1024, 1440}, {"600", "90", 600, 90}, {"0", "0", 0, 0},
        {" 700 ", "abc", 700, 1440},    {"-5", "", 1024, 1440}, {"1.5", "60", 1024, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.memoryText ? c.memoryText : "<missing>") + " / " +
                     (c.ageText ? c.ageText : "<missing>"));
        QTemporaryDir dir;
        const QString file = dir.path() + QStringLiteral("/ConfZErezav.ini");
        {
            IniFile ini(file);
            if (c.memoryText)
                ini.WriteString(QStringLiteral("Zerezav Comp"), memory,
                                QString::fromUtf8(c.memoryText));
            if (c.ageText)
                ini.WriteString(QStringLiteral("Zerezav Comp"), age, QString::fromUtf8(c.ageText));
        }
        TCEFConfig config(dir.path());
        config.OpenSettings();
        EXPECT_EQ(config.RecycleMemoryMb, c.memoryMb);
        EXPECT_EQ(config.RecycleAgeMinutes, c.ageMinutes);
        IniFile ini(file);
        const QString written = ini.ReadString(QStringLiteral("Zerezav Comp"), memory, "<missing>");
        EXPECT_EQ(written, c.memoryText ? QString::fromUtf8(c.memoryText).trimmed()
                                        : QStringLiteral("1024"));
    }
}

TEST(RuntimeTest, TheBrowsersProfileLandsInTheUserDataFolder) {
    ASSERT_TRUE(g_started);
    StartedHost started = StartHost();
    ASSERT_TRUE(started.error.isEmpty()) << started.error.toStdString();
    EXPECT_TRUE(QDir(Pf() + QStringLiteral("CEF/User Data/)/Default")).exists());
}

TEST(RuntimeTest, SecondStartChangesNothing) {
    ASSERT_TRUE(g_started);
    const QByteArray before = ReadFileBytes(Ini());
    g_clock->now = kStart.addSecs(3600);
    EXPECT_TRUE(GlobalCEFApp->StartMainProcess());
    EXPECT_EQ(ReadFileBytes(Ini()), before);
    EXPECT_EQ(GlobalCEFApp->PathJsUpdate(), kStart);
    g_clock->now = kStart;
}

TEST(RuntimeTest, PathsRefuseChangesOnceStarted) {
    ASSERT_TRUE(g_started);
    const QString other = g_dir->path() + QStringLiteral("/CEF/outro/");
    try {
        GlobalCEFApp->SetPathCache(other);
        ADD_FAILURE() << "accepted";
    } catch (const ConfigError& e) {
        EXPECT_EQ(e.Message(),
                  QStringLiteral(
                      "Não é possível realizar essa operação após a inicialização do componente"));
    }
    EXPECT_THROW(GlobalCEFApp->SetPathUserDataPath(other), ConfigError);
    // The same value in other letters is no change.
    EXPECT_NO_THROW(GlobalCEFApp->SetPathLogFile(GlobalCEFApp->PathLogFile().toUpper()));
}

TEST(RuntimeTest, UpdateIniFileWritesOnlyChanges) {
    ASSERT_TRUE(g_started);
    const QString s = QStringLiteral("Zerezav Comp"), k = QStringLiteral("Dlls");
    const QByteArray before = ReadFileBytes(Ini());
    GlobalCEFApp->UpdateIniFile(s, k, QStringLiteral("LIBCEF.DLL / CHROME_ELF.DLL"));
    EXPECT_EQ(ReadFileBytes(Ini()), before);
    GlobalCEFApp->UpdateIniFile(s, QStringLiteral("Nova"), QString()); // missing key: written
    EXPECT_EQ(Key("Zerezav Comp", "Nova"), QString());
    GlobalCEFApp->UpdateIniFile(s, k, QStringLiteral("x.dll"));
    EXPECT_EQ(Key("Zerezav Comp", "Dlls"), QStringLiteral("x.dll"));
}

TEST(RuntimeTest, PageScriptOverdueAfterFiftyWholeMinutes) {
    ASSERT_TRUE(g_started);
    g_clock->now = kStart;
    GlobalCEFApp->UpdateDateIniFile();
    struct Case {
        int secs;
        bool overdue;
    };
    for (Case c : {Case{0, false}, Case{50 * 60 + 59, false}, Case{51 * 60, true},
                   Case{-(50 * 60 + 59), false}, Case{-51 * 60, true}}) {
        g_clock->now = kStart.addSecs(c.secs);
        EXPECT_EQ(GlobalCEFApp->PathJsOverdue(), c.overdue) << c.secs;
    }
    g_clock->now = kStart;
}

TEST(RuntimeTest, ConsoleLogFileNamesAsciiAndConsoleBlankLine) {
    ASSERT_TRUE(g_started);
    const QString logDir = Pf() + QStringLiteral("consolelog/");
    WriteConsoleLog(QStringLiteral("desligado"), QStringLiteral("X")); // logging off: nothing
    GlobalCEFApp->SetLogConsole(logDir + QStringLiteral("ignorado"));  // keeps the folder part
    EXPECT_EQ(GlobalCEFApp->LogConsole(), logDir);
    GlobalCEFApp->SetLogConsoleActive(true);
    g_clock->now = QDateTime(QDate(2026, 12, 15), QTime(9, 5, 7));
    WriteConsoleLog(QStringLiteral("ação"), QStringLiteral("TResponseBattery"));
    WriteConsoleLog(QStringLiteral("{\"name\":\"x\"}"), QStringLiteral("CONSOLE"));
    WriteConsoleLog(QStringLiteral("sem categoria"));
    g_clock->now = QDateTime(QDate(2026, 12, 15), QTime(10, 0, 0));
    WriteConsoleLog(QStringLiteral("outra hora"), QStringLiteral("console"));
    GlobalCEFApp->SetLogConsoleActive(false);
    g_clock->now = kStart;

    EXPECT_EQ(ReadFileBytes(logDir + QStringLiteral("ConsoleMessage261215_09.log")),
              QByteArray("\r\n[15/12/26 09:05:07 - TResponseBattery]  \r\na??o"
                         "\r\n\r\n[15/12/26 09:05:07 - CONSOLE]  \r\n{\"name\":\"x\"}"
                         "\r\n[15/12/26 09:05:07]  sem categoria"));
    EXPECT_EQ(ReadFileBytes(logDir + QStringLiteral("ConsoleMessage261215_10.log")),
              QByteArray("\r\n[15/12/26 10:00:00 - console]  \r\noutra hora"));
}

TEST(RuntimeTest, AttachmentSettingsWriteTheirKeys) {
    ASSERT_TRUE(g_started);
    ZErezavConfig c(nullptr);
    EXPECT_EQ(Key("Path Defines", "Auto Receiver attached"), QStringLiteral("-1"));
    EXPECT_EQ(Key("Path Defines", "Auto Receiver attached Path"), Pf());
    c.SetReceiveAttachmentAuto(false);
    EXPECT_EQ(Key("Path Defines", "Auto Receiver attached"), QStringLiteral("0"));
}

TEST(RuntimeTest, ChromiumFindsItsForm) {
    ASSERT_TRUE(g_started);
    QWidget form;
    auto* panel = new QWidget(&form);
    auto* browser = new QWidget(panel);
    GlobalCEFApp->SetChromium(browser);
    EXPECT_EQ(GlobalCEFApp->Chromium(), browser);
    EXPECT_EQ(GlobalCEFApp->ChromiumForm(), &form);
    EXPECT_NE(GlobalCEFApp->HandleFrm(), WId(0));
    GlobalCEFApp->SetChromium(nullptr);
    EXPECT_EQ(GlobalCEFApp->ChromiumForm(), nullptr);
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no display and no Chromium.
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    QApplication app(argc, argv);
    QTemporaryDir dir;
    g_dir = &dir;
    // Listing the tests must not start Chromium.
    if (!::testing::GTEST_FLAG(list_tests)) StartOnce();
    int rc = RUN_ALL_TESTS();
    FreeGlobalCEFApp();
    return rc;
}

// The hourly console logs older than the days kept go; newer ones and other files stay.
TEST(RuntimeTest, OldConsoleLogsAreSwept) {
    QTemporaryDir dir;
    const QDateTime now(QDate(2027, 1, 20), QTime(10, 0));
    const QString old = QStringLiteral("ConsoleMessage261231_23.log");
    const QString recent = QStringLiteral("ConsoleMessage270119_08.log");
    const QString other = QStringLiteral("notas.log");
    for (const QString& n : {old, recent, other})
        testsupport::WriteFileBytes(dir.filePath(n), "x");
    TCEFConfig::SweepConsoleLogs(dir.path(), now);
    EXPECT_FALSE(QFile::exists(dir.filePath(old)));
    EXPECT_TRUE(QFile::exists(dir.filePath(recent)));
    EXPECT_TRUE(QFile::exists(dir.filePath(other)));
}
