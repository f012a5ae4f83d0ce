// Hand-over cost of the engine's page operations: 10,000 Send calls with AutoDelay 0 against
// a recording browser form, beside a bare queued call on the same event loop (the floor).
// Prints calls per second, call-to-page-step latency (p50/p99) and resident memory growth.
#include "RecordingForm.h"
#include "settings/uZErezav.ConfigCEF.h"
#include "component/uZErezav.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
long ResidentKiB() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

// A benchmark has nobody to answer a box: what the engine would show is printed instead.
struct PrintedBoxes : IEngineBoxes {
    void Error(const QString&, const QString& t) override {
        std::fprintf(stderr, "box: %s\n", qPrintable(t));
    }
    void Warning(const QString&, const QString& t) override {
        std::fprintf(stderr, "box: %s\n", qPrintable(t));
    }
    bool Confirm(const QString&, const QString& t) override {
        std::fprintf(stderr, "box (yes): %s\n", qPrintable(t));
        return true;
    }
};

struct Stats {
    double perSecond = 0, p50 = 0, p99 = 0;
};

double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// Throughput: all calls first, then the loop runs them. Latency: one call at a time.
template <class Issue, class Done>
Stats Measure(int n, Issue issue, Done done, long* rssAfterBatch = nullptr) {
    Stats s;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < n; ++i)
        issue(i);
    while (done() < n)
        QCoreApplication::processEvents();
    s.perSecond = n / (t.nsecsElapsed() / 1e9);
    if (rssAfterBatch) *rssAfterBatch = ResidentKiB();
    std::vector<double> lat;
    lat.reserve(n);
    for (int i = 0; i < n; ++i) {
        const int before = done();
        QElapsedTimer one;
        one.start();
        issue(i);
        while (done() == before)
            QCoreApplication::processEvents();
        lat.push_back(one.nsecsElapsed() / 1e3);
        // What the call set off after its step (the page's answer to a send) is handled before
        // the next call, outside the measured time.
        QCoreApplication::processEvents();
    }
    s.p50 = Percentile(lat, 0.50);
    s.p99 = Percentile(lat, 0.99);
    return s;
}
} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int n = 10000;
    QTemporaryDir dir;
    SetGlobalCEFApp(std::make_unique<TCEFConfig>(dir.path()));
    GlobalCEFApp->OpenSettings();
    {
        QStringList script{
            QStringLiteral("//Version_JS;Version_ZErezavMin;Version_CEF4Min"),
            QStringLiteral("//2.0.0;1.0.2.18;78.3.0"),
            QStringLiteral("if (!window.Store) { window.Store = {}; }"),
            QStringLiteral("window.WAPI = {};"), QStringLiteral("window.Store.Chat.find = function () {};"),
            QStringLiteral("var KEY = \"<#ZEREZAV_CHAVE#>\";"),
            QStringLiteral("var CANAL = window[\"<#ZEREZAV_CANAL#>\"];")};
        while (script.size() < 1400)
            script << QStringLiteral("var x%1 = 1;").arg(script.size());
        QFile f(GlobalCEFApp->PathJs());
        f.open(QIODevice::WriteOnly);
        f.write(ZErezavJS::EncodeLines(script));
    }
    QStringList log;
    RecordingForm* form = nullptr;
    ZErezav::Environment env;
    env.FormFactory = [&](ZErezav&) -> IBrowserForm* { return form = new RecordingForm(log); };
    env.Boxes = std::make_shared<PrintedBoxes>();
    env.Terminating = [] { return false; };
    ZErezav engine(nullptr, env);
    engine.FormQrCodeStart(false);
    engine.Int_OnNotificationCenter(TTypeHeader::Th_Connected, {}, nullptr);
    engine.Int_OnNotificationCenter(TTypeHeader::Th_Initialized, {}, nullptr);
    engine.Config().SetAutoDelay(0);
    int sends = 0;
    // The hand-over alone: the recording form leaves its sends unanswered (each waits out its
    // bound in line, as an unanswered send does).
    form->answersSends = false;
    form->OnScript = [&](const QString& s) {
        sends += s.contains(QLatin1String("sendMessageToID"));
    };

    // Floor: a bare queued call on the same loop.
    QObject target;
    int bare = 0;
    const Stats floor = Measure(
        n,
        [&](int) {
            QMetaObject::invokeMethod(
                &target, [&] { ++bare; }, Qt::QueuedConnection);
        },
        [&] { return bare; });

    // Warm-up, then the measured run.
    for (int i = 0; i < 500; ++i)
        engine.Send(QStringLiteral("1187654321"), QStringLiteral("aquecimento"));
    while (sends < 500)
        QCoreApplication::processEvents();
    sends = 0;
    const long rssBefore = ResidentKiB();
    long rssBatch = 0;
    const Stats send = Measure(
        n,
        [&](int i) {
            engine.Send(QStringLiteral("11%1").arg(87654321 + i % 1000),
                        QStringLiteral("Mensagem %1").arg(i));
        },
        [&] { return sends; }, &rssBatch);
    const long rssAfter = ResidentKiB();

    std::printf("hand-over of %d calls, AutoDelay 0 (one event-loop pass each)\n", n);
    std::printf("%-18s %14s %12s %12s\n", "", "calls/s", "p50 us", "p99 us");
    std::printf("%-18s %14.0f %12.1f %12.1f\n", "bare queued call", floor.perSecond, floor.p50,
                floor.p99);
    std::printf("%-18s %14.0f %12.1f %12.1f\n", "ZErezav::Send", send.perSecond, send.p50,
                send.p99);
    std::printf("latency ratio p50 %.2f, p99 %.2f (goal <= 2)\n", send.p50 / floor.p50,
                send.p99 / floor.p99);
    std::printf("resident memory before %ld KiB; after 10,000 queued at once %ld KiB (%.2f %%); "
                "after 10,000 more one at a "
                "time %ld KiB (%.2f %% over the start, goal < 5 %%)\n",
                rssBefore, rssBatch, 100.0 * double(rssBatch - rssBefore) / double(rssBefore),
                rssAfter, 100.0 * double(rssAfter - rssBefore) / double(rssBefore));
    return 0;
}
