#pragma once
// Chains the audit rows each Urnix writes, on a thread and a connection of its own, within a
// second of their commit; the votes never wait for the chain. When the database did not answer
// at the start, it also settles the audit key as soon as the database answers.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class TUniMainModule;

class TEncadeador {
  public:
    // chave: the key once settled ("" before). preparar: settles it on the module's connection
    // (throws DbError while the database is away, cadeia::ErroChave when it cannot be settled).
    // fatal: told once why Urnix must stop (the key cannot be settled); the chaining then ends.
    // marca: the file of how far this server saw the chain, which the end never goes back
    // behind.
    TEncadeador(const std::string& settingsFolder, std::string marca,
                std::function<std::string()> chave, std::function<void(TUniMainModule&)> preparar,
                std::function<void(const std::string&)> fatal);
    ~TEncadeador();
    void Iniciar();
    void Parar();

  private:
    // One round; false when the chaining must end.
    bool Rodada();
    void Loop();
    std::unique_ptr<TUniMainModule> FModule;
    std::string FMarca;
    std::function<std::string()> FChave;
    std::function<void(TUniMainModule&)> FPreparar;
    std::function<void(const std::string&)> FFatal;
    std::mutex FLock;
    std::condition_variable FWake;
    bool FStop = false;
    bool FReady = false; // the module has its settings
    std::thread FThread;
};
