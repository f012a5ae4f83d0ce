#pragma once
// What sign-in asks of the operators' accounts, on one connection of the server's own: whether
// any account exists (then the shared code no longer opens a session), and an account by name.
#include "Operadores.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class TUniMainModule;

class TContas {
  public:
    explicit TContas(std::string settingsFolder);
    ~TContas();
    // Whether accounts exist. Once they do, for good; until then the database is asked again
    // at most every few seconds. Throws DbError when it cannot be asked.
    bool Existem();
    // The same, for drawing the sign-in screen: what was last known when the database fails.
    bool ExistemOuUltimo();
    // The account of that name (any case), active or not; nullopt when none. Throws DbError.
    std::optional<TOperador> Buscar(const std::string& nome);

  private:
    TUniMainModule& Module();
    std::string FFolder;
    std::mutex FLock;
    std::unique_ptr<TUniMainModule> FModule;
    bool FExistem = false;
    std::chrono::steady_clock::time_point FAsked{};
};
