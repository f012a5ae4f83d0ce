/*
 * Answers sign-in's questions about operator accounts through one module, made at its first use.
 * Each query runs with FLock held, so callers take turns on the connection. Module takes no lock
 * itself and must be called under FLock.
 */
#include "Contas.h"
#include "MainModule.h"

TContas::TContas(std::string settingsFolder) : FFolder(std::move(settingsFolder)) {}
TContas::~TContas() = default;

TUniMainModule& TContas::Module() {
    if (!FModule) {
        auto m = std::make_unique<TUniMainModule>(FFolder);
        m->UniGUIMainModuleCreate(false); // the connection with its first query
        FModule = std::move(m);
    }
    return *FModule;
}

bool TContas::Existem() {
    std::lock_guard<std::mutex> g(FLock);
    const auto now = std::chrono::steady_clock::now();
    // FAsked moves only after a query succeeds, so a failed one is asked again at the next call.
    if (FExistem || (FAsked.time_since_epoch().count() && now - FAsked < std::chrono::seconds(3)))
        return FExistem;
    bool existem = false;
    Module().Ler([&](soci::session& sql) { existem = operadores::Existem(sql); });
    FExistem = existem;
    FAsked = now;
    return FExistem;
}

bool TContas::ExistemOuUltimo() {
    try {
        return Existem();
    } catch (const DbError&) {
        std::lock_guard<std::mutex> g(FLock);
        return FExistem;
    }
}

std::optional<TOperador> TContas::Buscar(const std::string& nome) {
    std::lock_guard<std::mutex> g(FLock);
    std::optional<TOperador> found;
    Module().Ler([&](soci::session& sql) { found = operadores::Buscar(sql, nome); });
    return found;
}
