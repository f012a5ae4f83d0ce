// Mensor idle: logged in to the stand-in WhatsApp Web, the queue empty, the window hidden in
// the tray. Prints the CPU the program and its browser processes use over the measured time,
// as a share of one core, and what takes it: each process of the tree, the program's timer
// events by the object they wake, and the console lines the page wrote.
//
//   bench_idle [SECONDS=60]   (under xvfb-run or with QT_QPA_PLATFORM=offscreen; Firebird running)
#include "MensorBench.h"
#include "platform/SystemMemory.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QMap>
#include <QTimerEvent>
#include <algorithm>
#include <cstdio>
#include <unistd.h>

using namespace browser;
using namespace mensorbench;

namespace {

// Lets the event loop run for ms without waking it meanwhile (the tests' waits look at their
// condition every 20 ms, which would be measured here).
void Rest(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// User and system CPU of a process so far, in clock ticks (Linux /proc).
qint64 CpuTicks(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QByteArray line = f.readAll();
    // The fields after the command's closing bracket: state is field 3, utime 14, stime 15.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) return 0;
    return fields[11].toLongLong() + fields[12].toLongLong();
}

struct Sample {
    QMap<qint64, QString> roles;
    QMap<qint64, qint64> ticks;
};

Sample Take() {
    Sample s;
    for (const ProcessResident& p : ProcessTreeByProcess()) {
        const qint64 pid = p.Pid == 0 ? getpid() : p.Pid;
        s.roles.insert(pid, p.Role);
        s.ticks.insert(pid, CpuTicks(pid));
    }
    return s;
}

// Counts the timer events the program's objects receive, by class and object name.
struct TimerCounter : QObject {
    QMap<QString, int> counts;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() != QEvent::Timer) return false;
        QString name = QString::fromLatin1(o->metaObject()->className());
        if (!o->objectName().isEmpty()) name += u' ' + o->objectName();
        // A timer is named by its interval and the object that owns it.
        if (auto* t = qobject_cast<QTimer*>(o)) {
            name += QStringLiteral(" %1 ms").arg(t->interval());
            if (QObject* owner = t->parent())
                name +=
                    QStringLiteral(" in ") + QString::fromLatin1(owner->metaObject()->className());
        }
        ++counts[name];
        return false;
    }
};
} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(5, atoi(argv[1])) : 60;
    StandIn standIn;
    if (!standIn.Ok()) return fprintf(stderr, "stand-in did not start\n"), 1;
    QTemporaryDir folder;
    const QString db = PrepareMensor(standIn, folder.path(), QStringLiteral("idle"));
    if (db.isEmpty()) return 1;
    int rc = 0;
    {
        QuietBoxes boxes;
        TfrmPrincipal::Environment env;
        env.Boxes = &boxes;
        env.ConnectDelayMs = 100;
        TfrmPrincipal window(folder.path() + '/', env);
        window.show();
        if (!LogIn(standIn, window)) return 1;
        // The page's modules, the first pass and the battery's first question settle first.
        Idle(15000);
        window.showMinimized();
        Idle(2000);
        printf("window %s, tray icon %s\n", window.isVisible() ? "shown" : "hidden",
               window.isVisible() ? "hidden" : "shown");

        TimerCounter timers;
        app.installEventFilter(&timers);
        const int linesBefore = window.LogLines();
        const Sample before = Take();
        Rest(seconds * 1000);
        const Sample after = Take();
        app.removeEventFilter(&timers);

        const double hz = double(sysconf(_SC_CLK_TCK));
        qint64 total = 0, program = 0;
        QMap<QString, qint64> byRole;
        for (auto it = after.ticks.cbegin(); it != after.ticks.cend(); ++it) {
            // The stand-in is the test's WhatsApp, not part of Mensor.
            if (after.roles.value(it.key()) == QLatin1String("standin_server")) continue;
            const qint64 used = it.value() - before.ticks.value(it.key(), 0);
            total += used;
            if (it.key() == getpid()) program += used;
            byRole[after.roles.value(it.key())] += used;
        }
        const auto share = [&](qint64 ticks) { return ticks / hz / seconds * 100.0; };
        printf("idle over %d s: %.2f %% of one core (program and browser processes)\n", seconds,
               share(total));
        for (auto it = byRole.cbegin(); it != byRole.cend(); ++it)
            printf("  %-12s %.2f %%\n", qPrintable(it.key()), share(it.value()));
        QList<QPair<int, QString>> counted;
        for (auto it = timers.counts.cbegin(); it != timers.counts.cend(); ++it)
            counted << qMakePair(it.value(), it.key());
        std::sort(counted.begin(), counted.end(), std::greater<>());
        printf("program's timer events in %d s (what wakes it):\n", seconds);
        for (int i = 0; i < std::min<int>(8, counted.size()); ++i)
            printf("  %6d  %s\n", counted[i].first, qPrintable(counted[i].second));
        printf("log lines written meanwhile: %d\n", window.LogLines() - linesBefore);
        rc = window.StatusText() == QStringLiteral("OnLine") ? 0 : 1;
        window.CloseWithoutQuestion();
        WaitFor([&] { return !window.isVisible(); }, 15000);
    }
    FreeGlobalCEFApp();
    return rc;
}
