#pragma once
// The full check of the audit trail (urnix --verificar-auditoria): every row sealed and in the
// chain, the chain unbroken up to its sealed end, and every vote recorded by exactly one
// sealed, chained audit row of the same member, vote, date and time, one vote per member.
#include "Cadeia.h"

#include <optional>
#include <string>
#include <vector>

namespace soci {
class session;
}

namespace cadeia {
struct Verificacao {
    long long linhas = 0;            // rows chained and checked
    std::string ultimo;              // the chain's last value
    long long pendentes = 0;         // sealed rows of the last minute the chain has not reached yet
    std::vector<std::string> falhas; // what does not hold, the first first
};
// The caller reads in one snapshot (a concurrency transaction), so rows committed while it
// reads never look like a break. marca: how far this server saw the chain, when it keeps that.
Verificacao Verificar(soci::session& sql, const std::string& chave,
                      const std::optional<Marca>& marca = {});
} // namespace cadeia
