#pragma once
// Mensor with the account's pacing at zero, for the benchmarks and the instances' processes
// (never a product setting): no pause after a row or between a number's two forms, no random
// wait before a send, boxes that only print.
#include "Principal.h"
#include "component/uZErezav.h"

#include <cstdio>

namespace unpaced {

struct QuietBoxes : IMessageBoxes {
    void Error(const QString& t) override { std::fprintf(stderr, "error: %s\n", qPrintable(t)); }
    void Warning(const QString& t) override {
        std::fprintf(stderr, "warning: %s\n", qPrintable(t));
    }
    bool Confirm(const QString&) override { return true; }
    std::optional<QString> Input(const QString&, const QString&, const QString&) override {
        return std::nullopt;
    }
};

struct NoPause : IPause {
    void After(int, QObject* context, std::function<void()> then) override {
        TimerPause().After(0, context, std::move(then));
    }
};

inline TfrmPrincipal::Environment Environment(IMessageBoxes& boxes) {
    TfrmPrincipal::Environment env;
    env.Boxes = &boxes;
    env.Pause = std::make_shared<NoPause>();
    env.MaxPauseSeconds = 0;
    env.ConnectDelayMs = 100;
    return env;
}

// The engine's random wait before each send is the account's pacing too.
inline void Unpace(TfrmPrincipal& window) {
    window.Engine().Config().SetAutoDelay(0);
}

} // namespace unpaced
