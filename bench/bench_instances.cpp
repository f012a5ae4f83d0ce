// Several Mensor on one queue: the same number of rows drained first by one instance, then by
// two, each instance a process of its own logged in to its own stand-in WhatsApp Web, with the
// account's pacing at zero (in the instance's test process, never a product setting). Prints
// rows per second for each, the texts any account sent twice, and each instance's share; and
// where the machine's processor time went in each phase (Linux), per row: the Mensor processes
// with their browser processes, Firebird, and everything else (the stand-ins, this benchmark).
//
//   bench_instances [N=300]   (under xvfb-run or with QT_QPA_PLATFORM=offscreen; Firebird running)
#include "InstanceFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <cstdio>
#include <map>
#include <set>
#include <unistd.h>

using namespace browser;
using namespace instances;

namespace {
// Processor seconds, from /proc: the whole machine's busy time, and one process tree's.
QByteArray ReadProc(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
double MachineBusySeconds() {
    const QList<QByteArray> cpu =
        ReadProc(QStringLiteral("/proc/stat")).split('\n').value(0).simplified().split(' ');
    // user nice system idle iowait irq softirq steal: busy is all but idle and iowait.
    double busy = 0;
    for (int i = 1; i < cpu.size() && i <= 8; ++i)
        if (i != 4 && i != 5) busy += cpu[i].toDouble();
    return busy / double(sysconf(_SC_CLK_TCK));
}
// The fields after the process's name in brackets (which may hold blanks).
QList<QByteArray> StatFields(qint64 pid) {
    const QByteArray stat = ReadProc(QStringLiteral("/proc/%1/stat").arg(pid));
    return stat.mid(stat.lastIndexOf(')') + 2).split(' ');
}
double TreeSeconds(const std::set<qint64>& roots) {
    std::map<qint64, qint64> parent;
    std::map<qint64, double> own;
    for (const QString& e : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 pid = e.toLongLong(&ok);
        if (!ok) continue;
        const QList<QByteArray> f = StatFields(pid);
        if (f.size() < 13) continue;
        parent[pid] = f[1].toLongLong();
        own[pid] = (f[11].toDouble() + f[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
    }
    double total = 0;
    for (const auto& [pid, seconds] : own)
        for (qint64 p = pid; p > 1; p = parent.count(p) ? parent[p] : 0)
            if (roots.count(p)) {
                total += seconds;
                break;
            }
    return total;
}
qint64 FirebirdPid() {
    for (const QString& e : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs))
        if (ReadProc(QStringLiteral("/proc/%1/comm").arg(e)).trimmed() == "firebird")
            return e.toLongLong();
    return 0;
}

// Processor time of one phase, between its start and its end.
struct CpuUse {
    struct Figures {
        double machine = 0, instances = 0, firebird = 0;
    };
    std::set<qint64> mensor;
    Figures start, end;
    Figures Now() const {
        return {MachineBusySeconds(), TreeSeconds(mensor), TreeSeconds({FirebirdPid()})};
    }
    void Print(double seconds, int rows) const {
        const double m = end.machine - start.machine, i = end.instances - start.instances,
                     f = end.firebird - start.firebird;
        const int cores = QThread::idealThreadCount();
        std::printf("  processor: %.0f%% of %d cores busy; per row %.1f ms in Mensor with its "
                    "browser, %.1f ms in Firebird, %.1f ms elsewhere\n",
                    100.0 * m / seconds / cores, cores, 1000.0 * i / rows, 1000.0 * f / rows,
                    1000.0 * (m - i - f) / rows);
    }
};

// Rows routed to the instance and sent before the figures: its page's modules are loaded.
bool WarmUp(Queue& queue, int instance) {
    queue.Insert(4, QStringLiteral("aquecimento %1").arg(instance), {QVariant(instance)});
    queue.Command();
    return WaitFor([&] { return queue.Count(QStringLiteral("f.DATA_ENVIO is null")) == 0; },
                   120000);
}

// Seconds from the command to the last of n new rows stamped; negative when they were not.
// Looked at every 100 ms with the cheapest query: the benchmark takes little of the machine
// the instances share.
double Drain(Queue& queue, int n, const QString& prefix, CpuUse& cpu) {
    queue.Insert(n, prefix);
    QElapsedTimer t;
    t.start();
    cpu.start = cpu.Now();
    queue.Command();
    const QString left =
        QStringLiteral("select count(*) from WHATS_FILA_ENVIO where DATA_ENVIO is null");
    while (queue.Value(left).toInt() != 0) {
        if (t.elapsed() > 600000) return -1;
        Idle(100);
    }
    cpu.end = cpu.Now();
    return double(t.elapsed()) / 1000.0;
}

int SentTwice(std::initializer_list<Instance*> all) {
    std::map<QString, int> times;
    for (Instance* i : all)
        for (const QString& t : i->Texts())
            ++times[t];
    int twice = 0;
    for (const auto& [text, n] : times)
        if (n > 1) ++twice;
    return twice;
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? std::max(10, std::atoi(argv[1])) : 300;
    const QString db = testsupport::FreshDatabase(QStringLiteral("bench_instancias"));
    if (db.isEmpty()) return 1;
    Queue queue(db);
    queue.Exec(QStringLiteral("insert into USUARIO (CODIGO, NOME) values (1, 'Adm')"));
    Instance one(1, db, 60), two(2, db, 60);
    if (!one.Start(queue) || !one.LogIn(queue) || !WarmUp(queue, 1)) {
        std::fprintf(stderr, "instance 1 did not log in\n%s\n", qPrintable(one.Log().right(3000)));
        return 1;
    }
    CpuUse cpu;
    cpu.mensor = {one.Pid()};
    const double alone = Drain(queue, n, QStringLiteral("uma"), cpu);
    if (alone < 0) {
        std::fprintf(stderr, "one instance did not drain the queue\n");
        return 1;
    }
    std::printf("one instance: %.1f rows/s (%d rows in %.1f s)\n", n / alone, n, alone);
    cpu.Print(alone, n);
    if (!two.Start(queue) || !two.LogIn(queue) || !WarmUp(queue, 2)) {
        std::fprintf(stderr, "instance 2 did not log in\n%s\n", qPrintable(two.Log().right(3000)));
        return 1;
    }
    const int before1 = one.Texts().size(), before2 = two.Texts().size();
    cpu.mensor = {one.Pid(), two.Pid()};
    const double both = Drain(queue, n, QStringLiteral("duas"), cpu);
    if (both < 0) {
        std::fprintf(stderr, "two instances did not drain the queue\n");
        return 1;
    }
    std::printf("two instances: %.1f rows/s (%d rows in %.1f s), %.2fx one\n", n / both, n, both,
                alone / both);
    cpu.Print(both, n);
    std::printf("sent twice: %d\n", SentTwice({&one, &two}));
    // Each row is two texts, one to each form of its number.
    const int by1 = (int(one.Texts().size()) - before1) / 2;
    const int by2 = (int(two.Texts().size()) - before2) / 2;
    std::printf("share: instance 1 sent %d rows (%.0f%%), instance 2 sent %d rows (%.0f%%)\n", by1,
                100.0 * by1 / n, by2, 100.0 * by2 / n);
    return 0;
}
