/*
 * Turns SIGTERM and SIGINT into a plain call of the given callback from the event loop, where Qt
 * work is allowed.
 */
#include "StopSignals.h"

#include <QWidget>

#ifndef Q_OS_WIN
#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// A signal handler can only write to a descriptor; the UI thread reads the other end.
int stopPipe[2] = {-1, -1};

void OnStopSignal(int) {
    const char c = 1;
    [[maybe_unused]] auto n = ::write(stopPipe[1], &c, 1);
}
} // namespace

void CloseOnStopSignals(QWidget& mainWindow, std::function<void()> stop) {
    // A pair made earlier is reused; if none can be made, the signals keep their previous action.
    if (stopPipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM, 0, stopPipe) != 0) return;
    auto* notifier = new QSocketNotifier(stopPipe[0], QSocketNotifier::Read, &mainWindow);
    QObject::connect(notifier, &QSocketNotifier::activated, &mainWindow, [stop] {
        char c;
        // Unless the byte is taken out, the notifier fires again at once.
        [[maybe_unused]] auto n = ::read(stopPipe[0], &c, 1);
        stop();
    });
    struct sigaction sa = {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    // Restartable system calls interrupted by the signal resume instead of failing with EINTR.
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}
#else
void CloseOnStopSignals(QWidget&, std::function<void()>) {}
#endif
