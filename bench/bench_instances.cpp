// Several Mensor on one queue: the same number of rows drained first by one instance, then by
// two, each instance a process of its own logged in to its own stand-in WhatsApp Web, with the
// account's pacing at zero (in the instance's test process, never a product setting). Prints
// rows per second for each, the texts any account sent twice, and each instance's share.
//
//   bench_instances [N=300]   (under xvfb-run or with QT_QPA_PLATFORM=offscreen; Firebird running)
#include "InstanceFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <map>

using namespace browser;
using namespace instances;

namespace {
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
double Drain(Queue& queue, int n, const QString& prefix) {
    queue.Insert(n, prefix);
    QElapsedTimer t;
    t.start();
    queue.Command();
    const QString left =
        QStringLiteral("select count(*) from WHATS_FILA_ENVIO where DATA_ENVIO is null");
    while (queue.Value(left).toInt() != 0) {
        if (t.elapsed() > 600000) return -1;
        Idle(100);
    }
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
    const double alone = Drain(queue, n, QStringLiteral("uma"));
    if (alone < 0) {
        std::fprintf(stderr, "one instance did not drain the queue\n");
        return 1;
    }
    std::printf("one instance: %.1f rows/s (%d rows in %.1f s)\n", n / alone, n, alone);
    if (!two.Start(queue) || !two.LogIn(queue) || !WarmUp(queue, 2)) {
        std::fprintf(stderr, "instance 2 did not log in\n%s\n", qPrintable(two.Log().right(3000)));
        return 1;
    }
    const int before1 = one.Texts().size(), before2 = two.Texts().size();
    const double both = Drain(queue, n, QStringLiteral("duas"));
    if (both < 0) {
        std::fprintf(stderr, "two instances did not drain the queue\n");
        return 1;
    }
    std::printf("two instances: %.1f rows/s (%d rows in %.1f s), %.2fx one\n", n / both, n, both,
                alone / both);
    std::printf("sent twice: %d\n", SentTwice({&one, &two}));
    // Each row is two texts, one to each form of its number.
    const int by1 = (int(one.Texts().size()) - before1) / 2;
    const int by2 = (int(two.Texts().size()) - before2) / 2;
    std::printf("share: instance 1 sent %d rows (%.0f%%), instance 2 sent %d rows (%.0f%%)\n", by1,
                100.0 * by1 / n, by2, 100.0 * by2 / n);
    return 0;
}
