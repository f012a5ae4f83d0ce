#include "Encadeador.h"
#include "Cadeia.h"
#include "MainModule.h"
#include "SessaoUrnix.h"

#include <soci/soci-config.h>
#undef SOCI_HAVE_BOOST
#undef SOCI_HAVE_BOOST_DATE_TIME
#include <soci/soci.h>

TEncadeador::TEncadeador(const std::string& settingsFolder, std::string chave)
    : FModule(std::make_unique<TUniMainModule>(settingsFolder)), FChave(std::move(chave)) {}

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
    if (FThread.joinable()) FThread.join();
}

int TEncadeador::Rodada() {
    int total = 0;
    if (!FReady) {
        FModule->UniGUIMainModuleCreate(false); // settings now, the connection with a query
        FReady = true;
    }
    if (!FSealed) {
        int sealed = 0;
        FModule->Exec([&](soci::session& sql) { sealed = cadeia::SelarAnteriores(sql, FChave); });
        if (sealed)
            Registrar("auditoria: " + std::to_string(sealed) + " linhas anteriores seladas");
        FSealed = true;
    }
    // From the start every 5 rounds: a row written in a transaction that committed after a
    // later row's was chained has an id below the last one read.
    long long desde = ++FRodadas % 5 == 0 ? 0 : FUltimo;
    for (;;) {
        int pending = 0;
        FModule->Ler([&](soci::session& sql) {
            sql << "select count(*) from (select first 1 id from urnix_auditoria "
                   "where id > :d and posicao is null)",
                soci::use(desde, "d"), soci::into(pending);
        });
        if (!pending) return total;
        long long ultimo = desde;
        int chained = 0;
        FModule->Exec([&](soci::session& sql) {
            chained = cadeia::Encadear(sql, FChave, desde, ultimo);
        });
        FUltimo = std::max(FUltimo, ultimo);
        total += chained;
        if (ultimo <= desde) return total; // nothing read: rows not yet committed
        desde = ultimo;
    }
}

void TEncadeador::Loop() {
    std::string lastError;
    auto lastSaid = std::chrono::steady_clock::time_point{};
    std::unique_lock<std::mutex> g(FLock);
    while (!FStop) {
        g.unlock();
        try {
            Rodada();
        } catch (const std::exception& e) {
            // Another Urnix chaining at the same moment, or the database away: next round.
            // A reason is said again only after ten minutes (its first line: the rest names
            // transaction numbers).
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
