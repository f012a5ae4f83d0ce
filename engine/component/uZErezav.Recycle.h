#pragma once
// The recycling policy: while the engine is logged in it looks, every RecycleCheckMs, whether
// the page should be loaded afresh (memory above GlobalCEFApp's RecycleMemoryMb, or older than
// RecycleAgeMinutes), and does so only while nothing is handed over. It follows the engine's
// status through its signal; what the page is handed meanwhile waits for the fresh page.
#include "component/uZErezav.h"

#include <QObject>
#include <QTimer>

class TRecycling : public QObject {
  public:
    explicit TRecycling(ZErezav& engine);

    bool Recycling() const { return FRecycling; }
    // The policy's check, as the timer runs it: answers whether a recycling started.
    bool Check();

  private:
    void StatusChanged(TStatusType status);
    void Finished(bool loginKept, const QString& reason, quint64 before);
    void LoginLostOnTheWay(const ZErezav::TPageRecycle& r);
    void Settled(ZErezav::TPageRecycle r);

    ZErezav& FEngine;
    QTimer FTimer;
    bool FRecycling = false;
    // A memory limit that a freshly loaded page already passes: not acted on again (it would
    // reload the page at every check) until the limit changes.
    int FLimitBelowFreshPageMb = 0;
};
