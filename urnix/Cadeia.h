#pragma once
// The audit trail that shows tampering. Each row of URNIX_AUDITORIA is sealed when it is
// written (SELO: a keyed hash of the row), then chained in one order shared by every Urnix
// (POSICAO, and CADEIA: a keyed hash of the seal, the position and the previous row's value).
// URNIX_CADEIA holds the chain's end. The key lives outside the database, in a file readable by
// Urnix's user alone: without it nobody can seal a row or mend the chain after an edit.
#include <optional>
#include <string>
#include <vector>

namespace soci {
class session;
}

namespace cadeia {
constexpr size_t kBytesChave = 32;

// The key in the file at path. A missing file is made with a fresh key (owner read and write
// only) when criar is set. Throws std::runtime_error with the reason.
std::string Chave(const std::string& path, bool criar);

// What an audit row says, as the database gives it back as text (null as nullopt).
struct Linha {
    std::optional<std::string> id, momento, acao, codAssociado, endereco, sessao, operador,
        dispositivo, codVoto, votoData, votoHora;
};
// The row's seal.
std::string Selo(const std::string& chave, const Linha& l);
// The chain's value at a row.
std::string Elo(const std::string& chave, const std::string& anterior, long long posicao,
                const std::string& selo);
// The text forms the database gives back for a timestamp, a date and a time given as
// "YYYY-MM-DD HH:MM:SS[.ffff]".
std::string TextoMomento(const std::string& timestamp);
std::string TextoHora(const std::string& hhmmss);

// Chains the sealed rows not chained yet whose ids are above desde, in the order of their ids
// (at most limit), behind the chain's end; the end is locked meanwhile, so Urnix instances
// take turns. Rows whose seal does not hold are left out, for the check to name. Answers how
// many were chained; ultimo gets the highest id read. The caller commits.
int Encadear(soci::session& sql, const std::string& chave, long long desde, long long& ultimo,
             int limit = 500);

// Seals the rows written before the trail had seals (a database from an earlier Urnix), while
// the chain has not begun; answers how many. The caller commits.
int SelarAnteriores(soci::session& sql, const std::string& chave);

// A full check of the trail and of every vote against it.
struct Verificacao {
    long long linhas = 0;            // rows chained and checked
    std::string ultimo;              // the chain's last value
    std::vector<std::string> falhas; // what does not hold, the first first
};
Verificacao Verificar(soci::session& sql, const std::string& chave);
} // namespace cadeia
