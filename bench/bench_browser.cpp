// The engine sending through the real browser to the stand-in WhatsApp Web: total resident
// memory with the page loaded and logged in (browser processes included), then N sends with
// AutoDelay 0: sends per second as the stand-in records them, the time from Send to the
// stand-in's record (p50/p99), and the growth of resident memory over the run.
//
//   bench_browser [N=10000]   (run under xvfb-run or with QT_QPA_PLATFORM=offscreen)
//
// Each process of the tree is listed before and after the run. BENCH_PAUSE_MS pauses before the run, to attach a
// profiler. BENCH_SCRIPTS_ONLY=N first runs N distinct empty scripts in the page, for
// comparison.
#include "browser/PageHost.h"
#include "BrowserFixtures.h"
#include "platform/SystemMemory.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <algorithm>
#include <chrono>
#include <cstdio>

using namespace browser;

namespace {
double SteadyMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}
// This process alone (the browser's processes are its children).
quint64 SelfResident() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).simplified().split(' ')[0].toULongLong() * 1024;
    return 0;
}
double Mb(quint64 bytes) {
    return double(bytes) / (1024.0 * 1024.0);
}
void PrintProcesses(const char* when) {
#ifdef __GLIBC__
    // What this process's allocator has handed out and not taken back, against its resident size.
    const struct mallinfo2 m = mallinfo2();
    printf("processes %s (program's heap in use %.1f MB, free in the heap %.1f MB):\n", when,
           Mb(m.uordblks + m.hblkhd), Mb(m.fordblks));
#else
    printf("processes %s:\n", when);
#endif
    for (const ProcessResident& p : ProcessTreeByProcess())
        printf("  %-12s pid %-7lld %7.1f MB\n", qPrintable(p.Role), p.Pid, Mb(p.Resident));
    fflush(stdout);
}
} // namespace

namespace {
// What the environment asks for before the run: a pause to attach a profiler, or N distinct
// scripts that do nothing, for comparison.
void BeforeTheRun(Engine& e) {
    // Time to attach a profiler (heaptrack -p) to a page that is loaded and settled.
    if (const int pause = qEnvironmentVariableIntValue("BENCH_PAUSE_MS")) {
        printf("pausing %d ms (pid %lld)\n", pause, QCoreApplication::applicationPid());
        fflush(stdout);
        Idle(pause);
    }
    // For comparison: N distinct scripts that do nothing, run the way page steps run.
    if (const int scripts = qEnvironmentVariableIntValue("BENCH_SCRIPTS_ONLY")) {
        TFrmConsoleForm* form = e.Form();
        for (int i = 0; i < scripts; ++i) {
            form->Page()->Run(QStringLiteral("void \"nada %1\";").arg(i));
            if (i % 100 == 99) Idle(50);
        }
        Idle(3000);
        PrintProcesses("after the distinct scripts alone");
    }
}

struct Burst {
    std::vector<double> latency; // Send -> record, ms
    double start = 0, last = 0;
    bool all = false;
};

// n sends, at most kWindow outstanding; each one's time from Send to the stand-in's record.
Burst SendBurst(Engine& e, StandIn& standIn, int n, int& finished, int& failed) {
    Burst b;
    std::vector<double> sentAt(n);
    b.start = SteadyMs();
    // At most kWindow sends outstanding, as a sender that watches its queue would keep it:
    // the page is not handed 10,000 scripts at once.
    const int kWindow = 200;
    // The bench's chat has nothing unread: the stand-in records its messages alone.
    auto recorded = [&] { return standIn.Get("/control/state").value("records", 0); };
    for (int i = 0; i < n; ++i) {
        if (i % 50 == 0 && i >= kWindow) WaitFor([&] { return i - recorded() < kWindow; }, 60000);
        sentAt[i] = SteadyMs();
        e.z->Send(QStringLiteral("11987654321"), QStringLiteral("mensagem %1").arg(i),
                  [&](const TStepResult& r) { r.Ok() ? ++finished : ++failed; });
    }
    b.last = b.start;
    size_t seen = 0;
    b.all = WaitFor(
        [&] {
            const json r = standIn.Get("/control/records?since=" + std::to_string(seen));
            for (const json& j : r) {
                ++seen;
                if (j.value("kind", "") != "text") continue;
                const std::string body = j.value("body", "");
                const int i = atoi(body.c_str() + body.rfind(' ') + 1);
                if (i >= 0 && i < n) b.latency.push_back(j["receivedMs"].get<double>() - sentAt[i]);
                b.last = std::max(b.last, j["receivedMs"].get<double>());
            }
            return int(b.latency.size()) >= n;
        },
        600000);
    return b;
}

// One send at a time: the path's own time, without the queue of the run before.
void OneAtATime(Engine& e, StandIn& standIn) {
    const int paced = 200;
    std::vector<double> alone;
    for (int i = 0; i < paced; ++i) {
        const size_t have = size_t(standIn.Get("/control/state").value("records", 0));
        const double t0 = SteadyMs();
        e.z->Send(QStringLiteral("11987654321"), QStringLiteral("avulsa %1").arg(i));
        double at = 0;
        WaitFor(
            [&] {
                for (const json& j : standIn.Get("/control/records?since=" + std::to_string(have)))
                    if (j.value("kind", "") == "text") at = j["receivedMs"].get<double>();
                return at > 0;
            },
            10000);
        if (at > 0) alone.push_back(at - t0);
    }
    std::sort(alone.begin(), alone.end());
    if (!alone.empty())
        printf("one at a time (%zu sends): Send -> record p50 %.1f ms, p99 %.1f ms\n", alone.size(),
               alone[alone.size() / 2],
               alone[std::min(alone.size() - 1, size_t(0.99 * alone.size()))]);
}
} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int n = argc > 1 ? std::max(1, atoi(argv[1])) : 10000;
    StandIn standIn;
    if (!standIn.Ok()) return fprintf(stderr, "stand-in did not start\n"), 1;
    QTemporaryDir folder;
    if (!StartAgainstStandIn(standIn, folder.path()))
        return fprintf(stderr, "browser runtime did not start\n"), 1;
    int rc = 0;
    {
        Engine e;
        if (!e.PairAndInitialize(standIn)) return fprintf(stderr, "no login\n"), 1;
        if (qEnvironmentVariableIsSet("BENCH_SHOW_FORM")) e.z->SetFormQrCodeShowing(true);
        Idle(3000); // let the page settle
        const quint64 before = ProgramAndBrowserResident();
        const quint64 selfBefore = SelfResident();
        printf(
            "resident memory, logged in (program + browser processes): %.1f MB (program %.1f MB)\n",
            Mb(before), Mb(selfBefore));
        PrintProcesses("before the run");
        BeforeTheRun(e);
        standIn.Post("/control/clear-records");

        int finished = 0, failed = 0;
        Burst b = SendBurst(e, standIn, n, finished, failed);
        std::vector<double>& latency = b.latency;
        const double start = b.start, last = b.last;
        const bool all = b.all;
        if (qEnvironmentVariableIsSet("BENCH_DUMP")) {
            const json r = standIn.Records();
            for (size_t k = 0; k < r.size() && k < 12; ++k)
                printf("  %s %.1f\n", r[k].value("kind", "").c_str(),
                       r[k]["receivedMs"].get<double>() - start);
        }
        const quint64 burst = ProgramAndBrowserResident();
        PrintProcesses("right after the run");
        // Once every send is answered the queue is idle, and the engine's next check (a
        // minute at most in the product; at once here) hands the heap's free pages back.
        WaitFor([&] { return finished + failed >= n; }, 120000);
        e.z->CheckRecycle();
        Idle(3000);
        const quint64 after = ProgramAndBrowserResident();
        PrintProcesses("after the run, the queue idle and checked");
        std::sort(latency.begin(), latency.end());
        auto pct = [&](double p) {
            return latency.empty()
                       ? 0.0
                       : latency[std::min(latency.size() - 1, size_t(p * latency.size()))];
        };
        printf("sends recorded: %zu of %d (steps failed: %d)%s\n", latency.size(), n, failed,
               all ? "" : "  [timed out]");
        printf("sends per second (first Send to last record): %.0f\n",
               latency.size() * 1000.0 / std::max(1.0, last - start));
        printf("Send -> record: p50 %.0f ms, p99 %.0f ms\n", pct(0.50), pct(0.99));
        auto growth = [&](quint64 v) {
            return before ? (double(v) - double(before)) * 100.0 / double(before) : 0.0;
        };
        printf("resident memory right after the run: %.1f MB (growth %.1f %%)\n", Mb(burst),
               growth(burst));
        printf("resident memory after the run, queue idle: %.1f MB (growth %.1f %%; program "
               "%.1f MB)\n",
               Mb(after), growth(after), Mb(SelfResident()));
        rc = all && failed == 0 ? 0 : 1;

        OneAtATime(e, standIn);
    }
    FreeGlobalCEFApp();
    return rc;
}
