// The browser's faults against the stand-in WhatsApp Web: a browser or renderer killed in the
// middle of a send, a page that stops answering, Chromium missing; and what the browser must
// never do: listen on a port, or run a renderer outside its sandbox as an ordinary user.
#include "BrowserFixtures.h"
#include "browser/PageHost.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <unistd.h>

using namespace browser;

namespace {
QTemporaryDir* g_folder;
StandIn* g_standIn;
bool g_runtime = false;

class BrowserFaultTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(ReadyAndLoggedOut(*g_standIn, g_folder->path(), g_runtime));
    }
    StandIn& standIn = *g_standIn;
};

QList<ProcessResident> BrowserProcesses() {
    QList<ProcessResident> out;
    for (const ProcessResident& p : ProcessTreeByProcess())
        if (p.Role != QLatin1String("program") && p.Role != QLatin1String("standin_server"))
            out << p;
    return out;
}

qint64 PidOf(const QString& role) {
    for (const ProcessResident& p : BrowserProcesses())
        if (p.Role == role) return p.Pid;
    return 0;
}

QList<qint64> PidsOf(const QString& role) {
    QList<qint64> out;
    for (const ProcessResident& p : BrowserProcesses())
        if (p.Role == role) out << p.Pid;
    return out;
}

// Inodes of the TCP sockets in the listening state, on every address family.
QSet<QString> ListeningInodes() {
    QSet<QString> out;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile f(QString::fromLatin1(table));
        if (!f.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& line : f.readAll().split('\n')) {
            const QList<QByteArray> cols = line.simplified().split(' ');
            if (cols.size() > 9 && cols[3] == "0A") out.insert(QString::fromLatin1(cols[9]));
        }
    }
    return out;
}

QSet<QString> SocketInodes(qint64 pid) {
    QSet<QString> out;
    static const QRegularExpression socket(QStringLiteral("^socket:\\[(\\d+)\\]$"));
    QDirIterator it(QStringLiteral("/proc/%1/fd").arg(pid), QDir::System | QDir::Files);
    while (it.hasNext()) {
        const auto m = socket.match(QFileInfo(it.next()).symLinkTarget().section(u'/', -1));
        if (m.hasMatch()) out.insert(m.captured(1));
    }
    return out;
}
} // namespace

TEST_F(BrowserFaultTest, NoProcessOfTheBrowserListensOnAPort) {
    Engine e;
    ASSERT_TRUE(e.PairAndInitialize(standIn));
    const QList<ProcessResident> procs = BrowserProcesses();
    ASSERT_GE(procs.size(), 2) << "the browser's processes were not found";
    const QSet<QString> listening = ListeningInodes();
    for (const ProcessResident& p : procs)
        EXPECT_FALSE(SocketInodes(p.Pid).intersects(listening))
            << p.Role.toStdString() << " " << p.Pid << " listens";
}

TEST_F(BrowserFaultTest, ChromiumMissingSaysWhichPackageAndStaysDisconnected) {
    GlobalCEFApp->Executable = QStringLiteral("chromium-que-nao-existe");
    Engine e;
    QString said;
    try {
        e.z->FormQrCodeStart(false);
    } catch (const EngineError& x) {
        said = x.Message();
    }
    WaitFor([&] { return !said.isEmpty() || !e.errors.isEmpty(); }, 5000);
    GlobalCEFApp->Executable = QStringLiteral("chromium");
    const QString all = said + e.errors.join(u'\n');
    EXPECT_TRUE(all.contains(QStringLiteral("chromium-que-nao-existe"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("apt install chromium"))) << all.toStdString();
    EXPECT_FALSE(e.z->Authenticated());
    EXPECT_NE(e.z->Status(), TStatusType::Server_Connected);
    // Once the browser is there again, the same program connects.
    Engine again;
    EXPECT_TRUE(again.PairAndInitialize(standIn));
}

// A page busy for good: the command past its bound ends the browser, reported as a crash.
TEST_F(BrowserFaultTest, ACommandThePageNeverAnswersEndsTheBrowser) {
    QTemporaryDir profile;
    TBrowserOptions options = GlobalCEFApp->Options();
    options.ProfileDir = profile.path();
    options.CommandBoundMs = 1500;
    TPageHost host(options);
    bool started = false, closed = false;
    QString crash;
    QObject::connect(&host, &TPageHost::Started, [&] { started = true; });
    QObject::connect(&host, &TPageHost::Crashed, [&](const QString& why) { crash = why; });
    QObject::connect(&host, &TPageHost::Closed, [&] { closed = true; });
    host.Start();
    ASSERT_TRUE(WaitFor([&] { return started; }, 20000));
    const qint64 pid = host.ProcessId();
    std::optional<QVariant> answer;
    host.Run(QStringLiteral("for (;;) {}"));
    host.Evaluate(QStringLiteral("1 + 1"), [&](const QVariant& v) { answer = v; });
    ASSERT_TRUE(WaitFor([&] { return closed; }, 15000)) << "the browser was not ended";
    EXPECT_EQ(crash, QStringLiteral("a página parou de responder"));
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->isValid()); // told "no answer", not left waiting
    EXPECT_NE(::kill(pid_t(pid), 0), 0) << "the browser's process is still there";
}

// Killed in the middle of a send whose answer the phone holds back: the send is not told sent,
// the connection comes back by itself on the same login, and the next send goes once.
TEST_F(BrowserFaultTest, ABrowserOrRendererKilledMidSendRecoversWithoutDoubles) {
    for (const char* role : {"browser", "renderer"}) {
        SCOPED_TRACE(role);
        standIn.Post("/control/clear-records");
        Engine e;
        ASSERT_TRUE(e.PairAndInitialize(standIn));
        e.Form()->RestartPauseMs = 300;
        const int restartsBefore = e.Form()->Restarts();
        standIn.Post("/control/hold-next-send?ms=4000");
        std::optional<TStepResult> during;
        e.z->Send(QStringLiteral("11987654321"), QStringLiteral("durante a queda"),
                  [&](const TStepResult& r) { during = r; });
        Idle(500);
        const QList<qint64> pids = qstrcmp(role, "browser") == 0
                                       ? QList<qint64>{e.Form()->Page()->ProcessId()}
                                       : PidsOf(QStringLiteral("renderer"));
        ASSERT_FALSE(pids.isEmpty());
        for (qint64 pid : pids)
            ASSERT_EQ(::kill(pid_t(pid), SIGKILL), 0);
        ASSERT_TRUE(WaitFor([&] { return during.has_value(); }, 15000));
        EXPECT_NE(during->kind, TStepResult::Kind::Sent);
        ASSERT_TRUE(WaitFor(
            [&] {
                return e.Form() && e.Form()->Restarts() > restartsBefore && e.z->Authenticated();
            },
            45000))
            << "the connection did not come back";
        EXPECT_EQ(e.disconnectedBrute, 0);
        std::optional<TStepResult> after;
        e.z->Send(QStringLiteral("11987654321"), QStringLiteral("depois da queda"),
                  [&](const TStepResult& r) { after = r; });
        ASSERT_TRUE(WaitFor([&] { return after.has_value(); }, 30000));
        EXPECT_EQ(after->kind, TStepResult::Kind::Sent) << after->Error.toStdString();
        int duringCopies = 0, afterCopies = 0;
        for (const json& j : standIn.Records()) {
            duringCopies += j.value("body", "") == "durante a queda";
            afterCopies += j.value("body", "") == "depois da queda";
        }
        EXPECT_LE(duringCopies, 1);
        EXPECT_EQ(afterCopies, 1);
    }
}

// ---- a script in the page

// A script in the page that replaces the page's globals and the console, and then writes
// answers for every ticket it can think of behind every key it saw: it sees no key, and the
// engine takes none of its answers.
TEST_F(BrowserFaultTest, AScriptInThePageCanNeitherSeeTheKeyNorForgeAnAnswer) {
    standIn.Post("/control/clear-records");
    Engine e;
    e.z->Config().SetAutoDelay(0);
    ASSERT_TRUE(e.PairAndInitialize(standIn));
    TPageHost* page = e.Form()->Page();
    ASSERT_TRUE(page);
    page->Run(QStringLiteral(R"js(
        window.__seen = [];
        const log = console.log;
        console.log = function () { __seen.push([].join.call(arguments, " ")); return log.apply(console, arguments); };
        window.SetConsoleMessage = function (n, t, k) { __seen.push(String(k)); };
        const stringify = JSON.stringify;
        JSON.stringify = function (v) { const r = stringify.apply(JSON, arguments); __seen.push(r); return r; };
    )js"));
    std::optional<TStepResult> valid;
    e.z->CheckIsValidNumber(QStringLiteral("11987654321"),
                            [&](const TStepResult& r) { valid = r; });
    ASSERT_TRUE(WaitFor([&] { return valid.has_value(); }, 20000));
    standIn.Post("/control/hold-next-send?ms=4000");
    std::optional<TStepResult> sent;
    QList<TStepResult> answered;
    e.z->OnSendAnswered = [&](QObject*, const TStepResult& r) { answered << r; };
    e.z->Send(QStringLiteral("11987654321"), QStringLiteral("verdadeira"),
              [&](const TStepResult& r) { sent = r; });
    Idle(800);
    // Every prefix it saw before a JSON text, tickets 1 to 500, through the console and every
    // channel-looking function left on window.
    page->Run(QStringLiteral(R"js(
        const keys = new Set([""]);
        for (const s of __seen) { const i = String(s).indexOf("{"); if (i > 0) keys.add(String(s).slice(0, i)); }
        const fns = Object.getOwnPropertyNames(window).filter((n) => /^__zr/.test(n) && typeof window[n] === "function");
        for (const k of keys) for (let t = 1; t <= 500; ++t) {
            const line = k + JSON.stringify({ name: "SendResult", result: JSON.stringify({ function: "sendMessageToID",
                chat: "5511987654321@c.us", error: "forjado", ticket: t }) });
            console.log(line);
            for (const f of fns) window[f](line);
        }
    )js"));
    ASSERT_TRUE(WaitFor([&] { return sent.has_value(); }, 30000));
    EXPECT_EQ(sent->kind, TStepResult::Kind::Sent) << sent->Error.toStdString();
    for (const TStepResult& r : answered)
        EXPECT_FALSE(r.Error.contains(QStringLiteral("forjado"))) << "a forged answer was taken";
    const QString seen = Evaluate(page, QStringLiteral("JSON.stringify(__seen)")).toString();
    EXPECT_FALSE(seen.contains(e.z->Console()->Chave())) << "the page saw the key";
}

// ---- the renderer's sandbox, as an ordinary user

namespace {
// Run as an ordinary user: starts a browser, prints the renderer's seccomp mode and whether it
// shares this process's user namespace.
int SandboxProbe(const QString& folder) {
    TBrowserOptions options;
    options.ProfileDir = folder + QStringLiteral("/perfil");
    TPageHost host(options);
    bool started = false;
    QObject::connect(&host, &TPageHost::Started, [&] {
        started = true;
        host.Load(QUrl(QStringLiteral("data:text/html,<p>sandbox</p>")));
    });
    host.Start();
    if (!WaitFor([&] { return started; }, 20000)) return printf("NOSTART\n"), 2;
    qint64 renderer = 0;
    WaitFor([&] { return (renderer = PidOf(QStringLiteral("renderer"))) > 0; }, 10000);
    if (!renderer) return printf("NORENDERER\n"), 3;
    QFile status(QStringLiteral("/proc/%1/status").arg(renderer));
    status.open(QIODevice::ReadOnly);
    const QString text = QString::fromLatin1(status.readAll());
    static const QRegularExpression seccomp(QStringLiteral("Seccomp:\\s*(\\d)"));
    const QString mine = QFileInfo(QStringLiteral("/proc/self/ns/user")).symLinkTarget();
    const QString its = QFileInfo(QStringLiteral("/proc/%1/ns/user").arg(renderer)).symLinkTarget();
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(renderer));
    cmdline.open(QIODevice::ReadOnly);
    printf("SECCOMP %s\nOWNNS %d\nNOSANDBOX %d\n", qPrintable(seccomp.match(text).captured(1)),
           mine != its, cmdline.readAll().contains("--no-sandbox"));
    fflush(stdout);
    return 0;
}
} // namespace

TEST(BrowserSandboxTest, TheRendererIsSandboxedForAnOrdinaryUser) {
    QTemporaryDir dir;
    QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7777));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), dir.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
    // The ordinary user may not use the test's display; the probe needs none.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("XAUTHORITY"));
    p.setProcessEnvironment(env);
    const QString self = QCoreApplication::applicationFilePath();
    if (::geteuid() == 0) {
        // The test binary must be reachable by the ordinary user.
        const QString copy = dir.filePath(QStringLiteral("probe"));
        ASSERT_TRUE(QFile::copy(self, copy));
        QFile::setPermissions(copy, QFileDevice::Permissions(0x7555));
        p.start(QStringLiteral("setpriv"),
                {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                 QStringLiteral("--clear-groups"), copy, QStringLiteral("--sandbox-probe"),
                 dir.path()});
    } else {
        p.start(self, {QStringLiteral("--sandbox-probe"), dir.path()});
    }
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    ASSERT_EQ(p.exitCode(), 0) << out.toStdString() << p.readAllStandardError().toStdString();
    // Chromium's namespace sandbox: the renderer in a user namespace of its own, started
    // without --no-sandbox.
    EXPECT_TRUE(out.contains(QStringLiteral("OWNNS 1"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("NOSANDBOX 0"))) << out.toStdString();
}

int main(int argc, char** argv) {
    return BrowserTestMain(argc, argv, g_folder, g_standIn, "--sandbox-probe", &SandboxProbe);
}
