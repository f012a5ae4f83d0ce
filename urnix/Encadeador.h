#pragma once
// Chains the audit rows each Urnix writes, on a thread and a connection of its own, within a
// second of their commit; the votes never wait for the chain. At its start it also seals the
// rows of an earlier Urnix, while the chain has not begun.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class TUniMainModule;

class TEncadeador {
  public:
    TEncadeador(const std::string& settingsFolder, std::string chave);
    ~TEncadeador();
    void Iniciar();
    void Parar();

  private:
    // One round: seals an earlier Urnix's rows once, then chains what waits; rows chained.
    int Rodada();
    void Loop();
    std::unique_ptr<TUniMainModule> FModule;
    std::string FChave;
    std::mutex FLock;
    std::condition_variable FWake;
    bool FStop = false;
    bool FReady = false; // the module has its settings
    bool FSealed = false;
    // Rows are chained from above the last id read; now and then from the start, for a row
    // whose transaction committed after a later one's.
    long long FUltimo = 0;
    int FRodadas = 0;
    std::thread FThread;
};
