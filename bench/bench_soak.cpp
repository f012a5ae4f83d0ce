// Memory over a long run: N sends through the real browser to the stand-in WhatsApp Web, in
// blocks with a short idle pause between them (as the queue has between passes). After every
// block the resident memory of the program and of each browser process is sampled and printed
// as a table row, and written to a CSV file.
//
//   bench_soak [N=50000] [--every 1000] [--recycle] [--limit-mb M] [--csv FILE] [--floor]
//   bench_soak --plot WITHOUT.csv WITH.csv OUT.png
//
// --floor first runs the bare browser (the same Chromium with Mensor's switches, no DevTools
// session) logged in on the stand-in page, and prints its memory beside Mensor's with its
// browser: the floor Mensor's session adds to.
//
// --recycle switches the recycling policy on, with the page reloaded once the program and its
// browser processes pass M MB (default: 5 % above the figure with the page loaded). The
// policy looks every second here, so its checks fall in the idle pauses; the product looks
// every minute. --plot draws two runs' totals against the number of sends.
#include "BrowserFixtures.h"
#include "platform/SystemMemory.h"
#include "browser/PageHost.h"

#include <QApplication>
#include <optional>
#include <QScopeGuard>
#include <QProcess>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTextStream>
#include <algorithm>
#include <cstdio>
#include <map>

using namespace browser;

namespace {
double Mb(quint64 bytes) {
    return double(bytes) / (1024.0 * 1024.0);
}

struct Sample {
    long sends = 0;
    int recycles = 0;
    double program = 0, renderer = 0, others = 0, total = 0, proportional = 0;
};

Sample Measure(long sends, int recycles) {
    Sample s;
    s.sends = sends;
    s.recycles = recycles;
    quint64 pss = 0;
    for (const ProcessResident& p : ProcessTreeByProcess()) {
        if (p.Role == QLatin1String("standin_server")) continue;
        const double mb = Mb(p.Resident);
        if (p.Role == QLatin1String("program"))
            s.program += mb;
        else if (p.Role == QLatin1String("renderer"))
            s.renderer += mb;
        else
            s.others += mb;
        s.total += mb;
        pss += p.Proportional;
    }
    s.proportional = Mb(pss);
    return s;
}

void PrintRow(const Sample& s, QTextStream* csv) {
    printf("%8ld %9d %9.1f %9.1f %9.1f %9.1f %9.1f\n", s.sends, s.recycles, s.program, s.renderer,
           s.others, s.total, s.proportional);
    fflush(stdout);
    if (csv) {
        *csv << s.sends << ',' << s.recycles << ',' << s.program << ',' << s.renderer << ','
             << s.others << ',' << s.total << ',' << s.proportional << '\n';
        csv->flush();
    }
}

std::vector<Sample> ReadCsv(const QString& path) {
    std::vector<Sample> out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return out;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> c = line.split(',');
        if (c.size() < 7 || !std::isdigit(static_cast<unsigned char>(c[0][0]))) continue;
        out.push_back({c[0].toLong(), c[1].toInt(), c[2].toDouble(), c[3].toDouble(),
                       c[4].toDouble(), c[5].toDouble(), c[6].toDouble()});
    }
    return out;
}

// Memory against sends, one line per run; the first sample of each run is its baseline.
int Plot(const QString& without, const QString& with, const QString& out) {
    const std::vector<Sample> a = ReadCsv(without), b = ReadCsv(with);
    if (a.empty() || b.empty()) return fprintf(stderr, "empty or missing CSV\n"), 1;
    const int W = 960, H = 540, left = 80, right = 30, top = 60, bottom = 70;
    QImage img(W, H, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    long maxSends = 0;
    double lo = 1e9, hi = 0;
    for (const auto* run : {&a, &b})
        for (const Sample& s : *run) {
            maxSends = std::max(maxSends, s.sends);
            lo = std::min(lo, s.total);
            hi = std::max(hi, s.total);
        }
    lo = std::floor((lo - 20) / 50) * 50;
    hi = std::ceil((hi + 20) / 50) * 50;
    auto x = [&](long sends) { return left + (W - left - right) * double(sends) / maxSends; };
    auto y = [&](double mb) { return H - bottom - (H - top - bottom) * (mb - lo) / (hi - lo); };
    QFont font = p.font();
    font.setPixelSize(13);
    p.setFont(font);
    p.setPen(QColor(0xdd, 0xdd, 0xdd));
    for (double mb = lo; mb <= hi; mb += 50)
        p.drawLine(QPointF(left, y(mb)), QPointF(W - right, y(mb)));
    const long step = maxSends >= 20000 ? 10000 : std::max(1L, maxSends / 5);
    for (long n = 0; n <= maxSends; n += step)
        p.drawLine(QPointF(x(n), top), QPointF(x(n), H - bottom));
    p.setPen(Qt::black);
    p.drawRect(QRectF(left, top, W - left - right, H - top - bottom));
    for (double mb = lo; mb <= hi; mb += 50)
        p.drawText(QRectF(0, y(mb) - 8, left - 8, 16), Qt::AlignRight | Qt::AlignVCenter,
                   QString::number(mb, 'f', 0));
    for (long n = 0; n <= maxSends; n += step)
        p.drawText(QRectF(x(n) - 40, H - bottom + 6, 80, 16), Qt::AlignCenter, QString::number(n));
    p.drawText(QRectF(left, H - 30, W - left - right, 20), Qt::AlignCenter,
               QStringLiteral("mensagens enviadas"));
    p.save();
    p.translate(18, (top + H - bottom) / 2.0);
    p.rotate(-90);
    p.drawText(QRectF(-150, -10, 300, 20), Qt::AlignCenter,
               QStringLiteral("memória residente (MB)"));
    p.restore();
    font.setPixelSize(16);
    font.setBold(true);
    p.setFont(font);
    p.drawText(QRectF(0, 12, W, 24), Qt::AlignCenter,
               QStringLiteral("Mensor: programa + processos do navegador"));
    font.setPixelSize(13);
    font.setBold(false);
    p.setFont(font);
    struct Line {
        const std::vector<Sample>* run;
        QColor color;
        QString label;
    };
    const Line lines[] = {{&a, QColor(0xd6, 0x27, 0x28), QStringLiteral("sem reciclagem")},
                          {&b, QColor(0x1f, 0x77, 0xb4), QStringLiteral("com reciclagem")}};
    int legend = 0;
    for (const Line& l : lines) {
        QPolygonF poly;
        for (const Sample& s : *l.run)
            poly << QPointF(x(s.sends), y(s.total));
        p.setPen(QPen(l.color, 2.2));
        p.drawPolyline(poly);
        for (const QPointF& pt : poly)
            p.drawEllipse(pt, 2.5, 2.5);
        const double ly = top + 14 + 20 * legend++;
        p.drawLine(QPointF(left + 16, ly), QPointF(left + 46, ly));
        p.setPen(Qt::black);
        p.drawText(QPointF(left + 54, ly + 5), l.label);
    }
    p.end();
    return img.save(out) ? 0 : (fprintf(stderr, "could not write %s\n", qPrintable(out)), 1);
}
} // namespace

namespace {
struct Options {
    long n = 50000, every = 1000;
    bool recycle = false;
    int limitMb = 0;
    QString csvPath;
    bool floor = false;
};

// PSS of a process tree by role (the bare browser's root is its "browser"), and in all.
struct Tree {
    std::map<QString, double> byRole;
    double total = 0;
    double Of(const char* role) const {
        const auto it = byRole.find(QString::fromLatin1(role));
        return it == byRole.end() ? 0 : it->second;
    }
    double Rest() const { return total - Of("program") - Of("browser") - Of("renderer"); }
};
Tree MeasureTree(qint64 root) {
    Tree t;
    for (const ProcessResident& p : ProcessTreeByProcess(root)) {
        if (p.Role == QLatin1String("standin_server")) continue;
        const double mb = Mb(p.Proportional);
        // The browser's own process carries no --type: it shows as its program's name.
        const bool browser = (root != 0 && p.Pid == root) || p.Role == QLatin1String("chromium");
        t.byRole[browser ? QStringLiteral("browser") : p.Role] += mb;
        t.total += mb;
    }
    return t;
}

// The bare browser on the stand-in page, logged in: its tree's PSS after it settled.
std::optional<Tree> Floor(StandIn& standIn) {
    QTemporaryDir profile;
    TBrowserOptions options;
    options.ProfileDir = profile.path();
    QStringList args = TPageHost::SwitchesFor(options);
    args.removeAll(QStringLiteral("--remote-debugging-pipe"));
    args.last() = standIn.Address();
    QProcess chromium;
    chromium.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    chromium.setStandardOutputFile(QProcess::nullDevice());
    standIn.Post("/control/logout");
    chromium.start(TPageHost::FindExecutable(QStringLiteral("chromium")), args);
    if (!chromium.waitForStarted(10000)) return std::nullopt;
    auto stop = qScopeGuard([&] {
        chromium.terminate();
        if (!chromium.waitForFinished(10000)) chromium.kill();
        chromium.waitForFinished(5000);
    });
    if (!WaitFor([&] { return standIn.Get("/control/state").value("showingCode", false); }, 60000))
        return std::nullopt;
    standIn.Post("/control/pair");
    if (!WaitFor([&] { return standIn.Get("/control/state").value("loggedIn", false); }, 60000))
        return std::nullopt;
    Idle(15000); // the modules, the lists, the first sync
    return MeasureTree(chromium.processId());
}

Options ReadOptions(const QStringList& args) {
    Options o;
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--every") && i + 1 < args.size())
            o.every = args[++i].toLong();
        else if (args[i] == QLatin1String("--recycle"))
            o.recycle = true;
        else if (args[i] == QLatin1String("--limit-mb") && i + 1 < args.size())
            o.limitMb = args[++i].toInt();
        else if (args[i] == QLatin1String("--csv") && i + 1 < args.size())
            o.csvPath = args[++i];
        else if (args[i] == QLatin1String("--floor"))
            o.floor = true;
        else
            o.n = std::max(1L, args[i].toLong());
    }
    o.every = std::max(1L, o.every);
    return o;
}

// n sends in blocks of every, a sample after each block once the queue is idle (and any
// recycling it started is over); false when a block did not finish or the login was lost.
bool SendBlocks(Engine& e, StandIn& standIn, long n, long every, const int& recycles,
                QTextStream* csv) {
    const int kWindow = 200;
    long sent = 0;
    while (sent < n) {
        const long block = std::min(every, n - sent);
        standIn.Post("/control/clear-records");
        int finished = 0;
        // The chat has nothing unread: the stand-in records its messages alone.
        auto recorded = [&] { return standIn.Get("/control/state").value("records", 0); };
        for (long i = 0; i < block; ++i) {
            if (i % 50 == 0 && i >= kWindow)
                WaitFor([&] { return i - recorded() < kWindow; }, 120000);
            e.z->Send(QStringLiteral("11987654321"), QStringLiteral("soak %1").arg(sent + i),
                      [&](const TStepResult& r) {
                          if (r.Ok()) ++finished;
                      });
        }
        if (!WaitFor([&] { return finished >= block; }, 600000)) {
            fprintf(stderr, "block at %ld did not finish (%d of %ld)\n", sent, finished, block);
            return false;
        }
        sent += block;
        // The queue's idle pause: the policy may recycle now; the sample waits for it and
        // for its event (which comes once the memory after it is known).
        const int told = recycles;
        bool recycled = false;
        WaitFor(
            [&] {
                recycled = recycled || e.z->Recycling();
                return false;
            },
            2500);
        WaitFor([&] { return !e.z->Recycling(); }, 120000);
        if (recycled) WaitFor([&] { return recycles > told; }, 30000);
        if (!e.z->Authenticated()) {
            fprintf(stderr, "the login was lost at %ld sends\n", sent);
            return false;
        }
        PrintRow(Measure(sent, recycles), csv);
    }
    return true;
}

void PrintGrowth(const QString& csvPath) {
    const std::vector<Sample> rows = ReadCsv(csvPath);
    if (rows.size() < 2) return;
    const double first = rows.front().total;
    double top = 0;
    for (const Sample& s : rows)
        top = std::max(top, s.total);
    printf("growth: last %+.1f %%, highest %+.1f %% over the first sample (%.1f MB)\n",
           (rows.back().total - first) * 100.0 / first, (top - first) * 100.0 / first, first);
}
} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 5 && args[1] == QLatin1String("--plot"))
        return Plot(args[2], args[3], args[4]);
    const Options o = ReadOptions(args);
    const long n = o.n, every = o.every;
    const bool recycle = o.recycle;
    int limitMb = o.limitMb;
    const QString csvPath = o.csvPath;
    StandIn standIn;
    if (!standIn.Ok()) return fprintf(stderr, "stand-in did not start\n"), 1;
    QTemporaryDir folder;
    if (!StartAgainstStandIn(standIn, folder.path()))
        return fprintf(stderr, "browser runtime did not start\n"), 1;
    QFile csvFile(csvPath);
    std::unique_ptr<QTextStream> csv;
    if (!csvPath.isEmpty()) {
        if (!csvFile.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return fprintf(stderr, "cannot write %s\n", qPrintable(csvPath)), 1;
        csv = std::make_unique<QTextStream>(&csvFile);
        *csv << "sends,recycles,program_mb,renderer_mb,other_browser_mb,total_mb,total_pss_mb\n";
    }
    std::optional<Tree> floor;
    if (o.floor) {
        floor = Floor(standIn);
        if (!floor) return fprintf(stderr, "the bare browser did not log in\n"), 1;
        printf("floor, the bare browser logged in on the stand-in page: PSS %.1f MB (browser "
               "process %.1f, renderer %.1f, other %.1f)\n",
               floor->total, floor->Of("browser"), floor->Of("renderer"), floor->Rest());
    }
    int rc = 0;
    {
        Engine e;
        e.z->Config().SetAutoDelay(0);
        // Off until the page is loaded and measured; then on or off as asked.
        GlobalCEFApp->RecycleMemoryMb = 0;
        GlobalCEFApp->RecycleAgeMinutes = 0;
        e.z->RecycleCheckMs = 1000;
        int recycles = 0;
        e.z->OnPageRecycled = [&](QObject*, const ZErezav::TPageRecycle& r) {
            ++recycles;
            printf("# %s\n", qPrintable(r.Summary));
        };
        if (!e.PairAndInitialize(standIn)) return fprintf(stderr, "no login\n"), 1;
        Idle(3000);
        ReleaseFreeMemory();
        const Sample base = Measure(0, 0);
        if (floor) {
            Idle(12000); // settled as long as the floor was
            const Tree m = MeasureTree(0);
            printf("Mensor with its browser, logged in on the same page: PSS %.1f MB (program "
                   "%.1f, browser process %.1f, renderer %.1f, other %.1f): %.2fx the floor\n",
                   m.total, m.Of("program"), m.Of("browser"), m.Of("renderer"), m.Rest(),
                   m.total / floor->total);
        }
        if (recycle) {
            if (limitMb <= 0) limitMb = int(base.total * 1.05 + 0.5);
            GlobalCEFApp->RecycleMemoryMb = limitMb;
        }
        printf("%ld sends, sampled every %ld; recycling %s\n", n, every,
               recycle ? qPrintable(QStringLiteral("on above %1 MB").arg(limitMb)) : "off");
        printf("%8s %9s %9s %9s %9s %9s %9s\n", "sends", "recycles", "program", "renderer", "other",
               "total", "total-pss");
        PrintRow(base, csv.get());
        if (!SendBlocks(e, standIn, n, every, recycles, csv.get())) rc = 1;
        if (csv) {
            csvFile.close();
            PrintGrowth(csvPath);
        }
    }
    FreeGlobalCEFApp();
    return rc;
}
