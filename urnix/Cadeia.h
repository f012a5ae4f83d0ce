#pragma once
// The audit trail that shows tampering. Each row of URNIX_AUDITORIA is sealed when it is
// written (SELO: a keyed hash of the row), then chained in one order shared by every Urnix
// (POSICAO, and CADEIA: a keyed hash of the seal, the position and the previous row's value).
// URNIX_CADEIA holds the chain's end, sealed too (SELO: a keyed hash of its position and value),
// and the key's fingerprint (CHAVE) with where the key was made (CHAVE_ORIGEM). The key lives
// outside the database, in a file readable by Urnix's user alone: without it nobody can seal a
// row, mend the chain after an edit or move its end.
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace soci {
class session;
class row;
} // namespace soci

namespace cadeia {
constexpr size_t kBytesChave = 32;

// The key file cannot be used; what() is the operator's text.
struct ErroChave : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// The key file is not there at all.
struct ChaveAusente : ErroChave {
    using ErroChave::ErroChave;
};

// The key in the file at path. Throws ChaveAusente when there is no file, ErroChave when it
// cannot be read or holds no key.
std::string Chave(const std::string& path);
// Makes a fresh key in a new file (owner read and write only); throws ErroChave, also when the
// file exists.
std::string CriarChave(const std::string& path);
// A fingerprint of the key that says nothing of it: kept in the database to tell keys apart.
std::string Impressao(const std::string& chave);

// What an audit row says, as the database gives it back as text (null as nullopt).
struct Linha {
    std::optional<std::string> id, momento, acao, codAssociado, endereco, sessao, operador,
        dispositivo, codVoto, votoData, votoHora;
};
// The row's seal.
std::string Selo(const std::string& chave, const Linha& l);
// The chain's value at a row. This Urnix writes the second form (atual); rows chained by an
// earlier Urnix carry the first, and only before the first row in the second form.
std::string Elo(const std::string& chave, const std::string& anterior, long long posicao,
                const std::string& selo, bool atual = true);
// The seal of the chain's end.
std::string SeloFim(const std::string& chave, long long posicao, const std::string& valor);
// The text forms the database gives back for a timestamp, a date and a time given as
// "YYYY-MM-DD HH:MM:SS[.ffff]".
std::string TextoMomento(const std::string& timestamp);
std::string TextoHora(const std::string& hhmmss);

// The columns an audit row is read with, and one row read with them.
extern const char* const kColunas;
struct Lida {
    Linha linha;
    long long posicao = 0; // 0: not chained
    std::string cadeia, selo;
};
Lida Ler(const soci::row& r);

// The chain's end as stored.
struct Fim {
    long long posicao = 0;
    std::string valor, selo, chave, origem;
};
Fim LerFim(soci::session& sql);
// What is wrong with the chain's end, or "" when its seal holds (an end with nothing chained
// holds while no row is chained).
std::string FalhaDoFim(soci::session& sql, const std::string& chave, const Fim& fim);

// The whole chain walked in order of position: each row's seal and link, and the end.
struct Percurso {
    long long linhas = 0; // rows that hold, from the first
    std::string ultimo;   // the last value that holds
    std::string falha;    // the first thing that does not hold; "" when all does
    bool atual = false;   // a row chained by this Urnix was met
};
Percurso Percorrer(soci::session& sql, const std::string& chave);

// How far this server has seen the chain, kept outside the database (a file among what the
// server writes): the database's end never goes back behind it. An end put back to an earlier
// one (its seal held then) shows so.
struct Marca {
    long long posicao = 0;
    std::string valor;
};
// The mark in the file at path; nullopt when there is none (or it cannot be read).
std::optional<Marca> LerMarca(const std::string& path);
// Writes the mark whole (a new file renamed over the old), unless the file holds a later one.
// Throws ErroChave when it cannot.
void GravarMarca(const std::string& path, const Marca& m);
// What is wrong with the chain against the mark, or "".
std::string FalhaDaMarca(soci::session& sql, const Marca& m, const Fim& fim);

// Chains the sealed rows not chained yet, in the order of their ids (at most limit a page),
// behind the chain's end; the end is locked meanwhile, so Urnix instances take turns. Rows
// whose seal does not hold are left out, for the check to name; an end whose seal does not
// hold, or that went back behind marca, is never extended (throws std::runtime_error saying
// so). Answers how many were chained; fim gets the end afterwards. The caller commits.
int Encadear(soci::session& sql, const std::string& chave, const std::optional<Marca>& marca = {},
             Marca* fim = nullptr, int limit = 500);

// The upgrade of a trail an earlier Urnix wrote, once, at an administrator's command: a trail
// that never had seals has its rows sealed together with the making of its first key
// (chaveNova); an end an earlier Urnix left unsealed is sealed once the chain walks clean to
// it; a row of its own (ACAO "selagem") records that it ran; then everything is chained. Throws
// std::runtime_error with the reason when it must not (it ran before, rows without a seal in a
// trail that has a key, an end this Urnix had sealed, a chain that does not hold). The caller
// commits.
struct Selagem {
    int linhas = 0;                   // rows sealed
    bool fimSelado = false;           // the end was sealed
    Marca fim;                        // the chain's end afterwards
    std::string primeiroId, ultimoId; // the ids of the rows sealed
};
Selagem SelarAnteriores(soci::session& sql, const std::string& chave, bool chaveNova,
                        const std::string& quem, const std::string& onde);

// Whether the chain's end is one an earlier Urnix left unsealed, which waits for
// SelarAnteriores.
bool FimAntigo(soci::session& sql, const std::string& chave);
} // namespace cadeia
