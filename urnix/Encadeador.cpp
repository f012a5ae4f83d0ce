/*
 * Runs Rodada on a thread of its own, pausing a second between rounds, until Parar is called or
 * the key cannot be settled. A round obtains the key, checks whether any row waits, and only then
 * chains and moves the mark file forward. FLock guards FStop alone; once started, the thread is
 * the one user of FModule, so Parar joins it before the members are destroyed.
 */
#include "Encadeador.h"
#include "Cadeia.h"
#include "MainModule.h"
#include "SessaoUrnix.h"

#include <soci/soci-config.h>
#undef SOCI_HAVE_BOOST
#undef SOCI_HAVE_BOOST_DATE_TIME
#include <soci/soci.h>

TEncadeador::TEncadeador(const std::string& settingsFolder, std::string marca,
                         std::function<std::string()> chave,
                         std::function<void(TUniMainModule&)> preparar,
                         std::function<void(const std::string&)> fatal)
    : FModule(std::make_unique<TUniMainModule>(settingsFolder)), FMarca(std::move(marca)),
      FChave(std::move(chave)), FPreparar(std::move(preparar)), FFatal(std::move(fatal)) {}

TEncadeador::~TEncadeador() {
    Parar();
}

void TEncadeador::Iniciar() {
    FThread = std::thread([this] { Loop(); });
}

void TEncadeador::Parar() {
    {
        std::lock_guard<std::mutex> g(FLock);
        FStop = true;
    }
    FWake.notify_all();
    // joinable makes a second call harmless, such as Parar followed by the destructor, and also a
    // call before Iniciar.
    if (FThread.joinable()) FThread.join();
}

bool TEncadeador::Rodada() {
    if (!FReady) {
        FModule->UniGUIMainModuleCreate(false); // settings now, the connection with a query
        FReady = true;
    }
    std::string chave = FChave();
    // FPreparar returns nothing, so the key is asked for again after it. A DbError is not caught
    // here: it reaches Loop, and the next round tries again.
    if (chave.empty()) {
        try {
            FPreparar(*FModule);
        } catch (const cadeia::ErroChave& e) {
            FFatal(e.what());
            return false;
        }
        chave = FChave();
    }
    int pending = 0;
    FModule->Ler([&](soci::session& sql) {
        // "first 1" stops at the first waiting row, so pending is 0 or 1 and not the number of
        // rows.
        sql << "select count(*) from (select first 1 1 as x from urnix_auditoria where posicao "
               "is null and selo is not null and id is not null)",
            soci::into(pending);
    });
    if (!pending) return true;
    const std::optional<cadeia::Marca> marca = cadeia::LerMarca(FMarca);
    cadeia::Marca fim;
    int chained = 0;
    FModule->Exec([&](soci::session& sql) { chained = cadeia::Encadear(sql, chave, marca, &fim); });
    // Written earlier, the mark could run ahead of a chain whose transaction was then rolled back.
    if (chained) cadeia::GravarMarca(FMarca, fim); // once committed
    return true;
}

void TEncadeador::Loop() {
    std::string lastError;
    auto lastSaid = std::chrono::steady_clock::time_point{};
    std::unique_lock<std::mutex> g(FLock);
    while (!FStop) {
        // The round runs unlocked so that Parar can set FStop at once; its join still waits for
        // the round to finish.
        g.unlock();
        try {
            if (!Rodada()) return;
        } catch (const std::exception& e) {
            // Another Urnix chaining at the same moment, the database away, or an end that does
            // not hold: next round. A reason is said again only after ten minutes (its first
            // line: the rest names transaction numbers).
            std::string reason = e.what();
            reason = reason.substr(0, reason.find('\n'));
            const auto now = std::chrono::steady_clock::now();
            if (reason != lastError || now - lastSaid > std::chrono::minutes(10)) {
                Registrar("auditoria: encadeamento adiado: " + reason);
                lastError = reason;
                lastSaid = now;
            }
        }
        g.lock();
        FWake.wait_for(g, std::chrono::seconds(1), [this] { return FStop; });
    }
}
