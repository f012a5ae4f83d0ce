// A page operation run while the engine is in one of its pauses, against the same operation
// run from the plain event loop. The operation is a script round trip to the browser's page
// over the DevTools pipe (the answer is read on the UI thread), as every page step and every
// reply of the engine is.
// Prints p50/p99 of both in milliseconds and their ratio; the goal is at most 2.
#include "base/uZErezav.Constant.h"
#include "browser/PageHost.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

const QString kScript = QStringLiteral("document.body.childElementCount + 1");
} // namespace

int main(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(5, atoi(argv[1])) : 50;
    // The engine's pause around the operation (its longest fixed pause); both kinds of run are
    // spaced by it, so neither finds the browser fresher than the other.
    const int pauseMs = 200;
    auto idle = [pauseMs] {
        QEventLoop loop;
        QTimer::singleShot(pauseMs, &loop, &QEventLoop::quit);
        loop.exec();
    };

    QTemporaryDir profile;
    TBrowserOptions options;
    options.ProfileDir = profile.path();
    TPageHost page(options);
    {
        QEventLoop loaded;
        QObject::connect(&page, &TPageHost::Started, &page, [&] {
            page.Load(QUrl(QStringLiteral("data:text/html,<html><body><p>x</p></body></html>")));
        });
        QObject::connect(&page, &TPageHost::StartFailed, &loaded, [&](const QString& e) {
            std::fprintf(stderr, "%s\n", qPrintable(e));
            loaded.quit();
        });
        QObject::connect(&page, &TPageHost::LoadFinished, &loaded, &QEventLoop::quit);
        QTimer::singleShot(30000, &loaded, &QEventLoop::quit);
        page.Start();
        loaded.exec();
    }

    // Outside any wait: started the same way (from a timer the loop runs), and its answer quits
    // a loop that does nothing else.
    std::vector<double> outside;
    for (int i = 0; i < runs; ++i) {
        QEventLoop loop;
        QElapsedTimer t;
        QTimer::singleShot(0, [&] {
            t.start();
            page.Evaluate(kScript, [&](const QVariant&) {
                outside.push_back(t.nsecsElapsed() / 1e6);
                loop.quit();
            });
        });
        loop.exec();
        idle();
    }

    // Inside the engine's pause: the operation starts from a timer the pause runs, and its
    // answer must come while the pause lasts.
    std::vector<double> inside;
    int late = 0;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        bool answered = false;
        QTimer::singleShot(0, [&] {
            t.start();
            page.Evaluate(kScript, [&](const QVariant&) {
                inside.push_back(t.nsecsElapsed() / 1e6);
                answered = true;
            });
        });
        WaitProcessing(pauseMs);
        if (!answered) {
            ++late;
            WaitUntil(60000, [&] { return answered; });
        }
    }

    const double o50 = Percentile(outside, 0.5), o99 = Percentile(outside, 0.99);
    const double i50 = Percentile(inside, 0.5), i99 = Percentile(inside, 0.99);
    std::printf("page operation (script round trip), %d runs each\n", runs);
    std::printf("  outside a wait:        p50 %8.2f ms   p99 %8.2f ms\n", o50, o99);
    std::printf("  inside WaitProcessing: p50 %8.2f ms   p99 %8.2f ms   (%d answered after "
                "the %d ms pause)\n",
                i50, i99, late, pauseMs);
    std::printf("inside / outside (p50) = %.2f (goal: at most 2.00)\n", o50 > 0 ? i50 / o50 : 0);
    return 0;
}
