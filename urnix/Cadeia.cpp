/*
 * Builds and checks a chain of keyed hashes over the rows of urnix_auditoria. Selo hashes a row's
 * text, Elo ties that seal to a position and the previous link, and SeloFim covers the stored end
 * in urnix_cadeia. Encadear reads the end, has it checked by FalhaDoFim and FalhaDaMarca, and only
 * then adds links; Percorrer recomputes seals and links from position 1. Hashes are compared as
 * text, so a row must read back through kColunas and Ler exactly as it was when sealed. The SQL
 * runs in the caller's session and nothing here commits.
 */
#include "Cadeia.h"

#include <soci/soci-config.h>
#undef SOCI_HAVE_BOOST
#undef SOCI_HAVE_BOOST_DATE_TIME
#include <soci/soci.h>
#include <sodium.h>

#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace cadeia {
// The order is a contract with Ler, which reads these by index: 0 to 10 fill Linha in its member
// order, then come posicao, cadeia and selo. The casts give Text a string to fetch and fix the
// text that Selo hashes, so changing a cast can make existing seals stop matching.
const char* const kColunas =
    "cast(id as varchar(20)), cast(momento as varchar(24)), acao, "
    "cast(cod_associado as varchar(12)), endereco, sessao, operador, dispositivo, "
    "cast(cod_voto as varchar(12)), cast(voto_data as varchar(10)), "
    "cast(voto_hora as varchar(13)), cast(posicao as varchar(20)), cadeia, selo";

namespace {
// sodium_bin2hex also writes a terminating NUL, hence the extra byte that pop_back then drops: 32
// bytes give 64 characters.
std::string Hex(const unsigned char* b, size_t n) {
    std::string h(n * 2 + 1, '\0');
    sodium_bin2hex(h.data(), h.size(), b, n);
    h.pop_back();
    return h;
}

// Takes the raw key bytes, not their hex form. Callers start text with a different prefix for each
// purpose, so a hash made for one can't stand for another under the same key.
std::string KeyedHash(const std::string& chave, const std::string& text) {
    unsigned char out[32];
    crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(text.data()),
                       text.size(), reinterpret_cast<const unsigned char*>(chave.data()),
                       chave.size());
    return Hex(out, sizeof out);
}

// Length-prefixed, so text can't move between neighbouring fields unnoticed: "ab","c" gives
// S2:ab;S1:c; while "a","bc" gives S1:a;S2:bc;. Null (N;) also stays distinct from the empty
// string (S0:;).
void Field(std::string& out, const std::optional<std::string>& v) {
    if (!v) {
        out += "N;";
        return;
    }
    out += "S" + std::to_string(v->size()) + ":" + *v + ";";
}

std::optional<std::string> Text(const soci::row& r, size_t i) {
    // The indicator has to be tested first, because soci throws when a null is fetched as a plain
    // string.
    if (r.get_indicator(i) == soci::i_null) return std::nullopt;
    return r.get<std::string>(i);
}

std::string Nome(const Lida& l) {
    return "linha ID " + l.linha.id.value_or("(sem id)") +
           (l.posicao ? " (posição " + std::to_string(l.posicao) + ")" : std::string());
}

bool AlgumaEncadeada(soci::session& sql) {
    int n = 0;
    // The inner query stops at the first match, so the count is 0 or 1 and a long trail is not
    // counted through.
    sql << "select count(*) from (select first 1 1 as x from urnix_auditoria where posicao is "
           "not null)",
        soci::into(n);
    return n > 0;
}

// The last chained row, when there is one.
std::optional<Lida> Ultima(soci::session& sql) {
    soci::row r;
    sql << "select first 1 " << kColunas
        << " from urnix_auditoria where posicao is not null order by posicao desc",
        soci::into(r);
    if (!sql.got_data()) return std::nullopt;
    return Ler(r);
}

// Whether the end was left unsealed by an earlier Urnix: its last row carries an earlier link.
bool FimDeUrnixAnterior(soci::session& sql, const std::string& chave, const Fim& fim) {
    // A sealed end, or one with nothing chained, is not the case looked for here.
    if (!fim.selo.empty() || fim.posicao <= 0) return false;
    const auto last = Ultima(sql);
    // The stored end must agree with the last chained row in both position and value; otherwise
    // the missing seal is not excused.
    if (!last || last->posicao != fim.posicao || last->cadeia != fim.valor) return false;
    soci::indicator ind = soci::i_ok;
    std::string anterior;
    sql << "select cadeia from urnix_auditoria where posicao = :p", soci::use(fim.posicao - 1),
        soci::into(anterior, ind);
    // At position 1 there is no row before, and the empty string is what the first link was
    // computed from.
    if (!sql.got_data() || ind == soci::i_null) anterior.clear();
    // Only the older link form passes. A last row carrying the newer form gives false, so
    // FalhaDoFim reports such an unsealed end as altered.
    return last->cadeia == Elo(chave, anterior, last->posicao, last->selo, false);
}
} // namespace

std::string Chave(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A missing file gets its own type because Preparar may create a key in that case, but
        // never over a file it failed to read.
        if (errno == ENOENT) throw ChaveAusente("chave da auditoria ausente: " + path);
        throw ErroChave("chave da auditoria ilegível em " + path + ": " + std::strerror(errno));
    }
    char buf[256];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    // Saved before close, which may overwrite errno.
    const int readError = errno;
    ::close(fd);
    if (n < 0)
        throw ErroChave("chave da auditoria ilegível em " + path + ": " + std::strerror(readError));
    std::string hex(buf, size_t(n));
    // Only the first line counts; without a newline, find gives npos and the whole text is kept.
    hex = hex.substr(0, hex.find('\n'));
    unsigned char key[kBytesChave];
    size_t len = 0;
    // Spaces and carriage returns are skipped. Other characters or more than 32 bytes make the
    // call fail, and the length test catches a short key: exactly 64 hex digits are needed.
    if (sodium_hex2bin(key, sizeof key, hex.data(), hex.size(), " \r", &len, nullptr) != 0 ||
        len != kBytesChave)
        throw ErroChave("chave da auditoria inválida em " + path);
    return std::string(reinterpret_cast<char*>(key), sizeof key);
}

std::string CriarChave(const std::string& path) {
    unsigned char key[kBytesChave];
    randombytes_buf(key, sizeof key);
    const std::string text = Hex(key, sizeof key) + "\n";
    // O_EXCL makes this fail when the file exists, so an existing key is never overwritten.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throw ErroChave("não foi possível criar a chave da auditoria " + path + ": " +
                        std::strerror(errno));
    // A short write counts as failure, and fsync asks for the key to be on disk before the caller
    // relies on it for seals.
    const bool ok =
        ::write(fd, text.data(), text.size()) == ssize_t(text.size()) && ::fsync(fd) == 0;
    ::close(fd);
    // A partial file has to go: Chave would reject it, and O_EXCL would block the next attempt to
    // create one.
    if (!ok) {
        ::unlink(path.c_str());
        throw ErroChave("não foi possível gravar a chave da auditoria " + path);
    }
    return std::string(reinterpret_cast<char*>(key), sizeof key);
}

std::string Impressao(const std::string& chave) {
    // Fingerprints are stored and compared later, so changing this fixed text would make every
    // recorded one stop matching.
    return KeyedHash(chave, "impressao da chave da auditoria");
}

// Field order and encoding are part of the stored format; a change would break existing seals.
// Position and link are left out, which lets Encadear fill them in later without disturbing the
// seal.
std::string Selo(const std::string& chave, const Linha& l) {
    std::string text = "selo|";
    for (const auto* f : {&l.id, &l.momento, &l.acao, &l.codAssociado, &l.endereco, &l.sessao,
                          &l.operador, &l.dispositivo, &l.codVoto, &l.votoData, &l.votoHora})
        Field(text, *f);
    return KeyedHash(chave, text);
}

// For the first row, anterior is empty and the hashed text is "elo2||1|" followed by the seal.
// Each value depends on the one before, so changing one link changes all that follow.
std::string Elo(const std::string& chave, const std::string& anterior, long long posicao,
                const std::string& selo, bool atual) {
    return KeyedHash(chave, std::string(atual ? "elo2|" : "elo|") + anterior + "|" +
                                std::to_string(posicao) + "|" + selo);
}

std::string SeloFim(const std::string& chave, long long posicao, const std::string& valor) {
    return KeyedHash(chave, "fim|" + std::to_string(posicao) + "|" + valor);
}

// Needs at least the 19 characters up to the seconds. The fraction is padded or cut to four
// digits: "10:20:30" ends as "10:20:30.0000", and "10:20:30.5" as "10:20:30.5000".
std::string TextoMomento(const std::string& ts) {
    std::string t = ts.substr(0, 19) + ".";
    std::string frac = ts.size() > 20 ? ts.substr(20) : std::string();
    frac.resize(4, '0');
    return t + frac;
}

std::string TextoHora(const std::string& hhmmss) {
    // Drops any fraction given: "08:15:00" becomes "08:15:00.0000", the 13 characters that
    // kColunas allows for voto_hora.
    return hhmmss.substr(0, 8) + ".0000";
}

Lida Ler(const soci::row& r) {
    Lida l;
    l.linha = {Text(r, 0), Text(r, 1), Text(r, 2), Text(r, 3), Text(r, 4), Text(r, 5),
               Text(r, 6), Text(r, 7), Text(r, 8), Text(r, 9), Text(r, 10)};
    // A null position leaves 0, the mark of a row not chained.
    if (auto p = Text(r, 11)) l.posicao = std::stoll(*p);
    // Null links and seals become empty strings, which can't equal a 64-character hash, so later
    // comparisons simply fail.
    l.cadeia = Text(r, 12).value_or("");
    l.selo = Text(r, 13).value_or("");
    return l;
}

Fim LerFim(soci::session& sql) {
    Fim f;
    soci::indicator vi = soci::i_ok, si = soci::i_ok, ci = soci::i_ok, oi = soci::i_ok;
    sql << "select posicao, valor, selo, chave, chave_origem from urnix_cadeia where id = 1",
        soci::into(f.posicao), soci::into(f.valor, vi), soci::into(f.selo, si),
        soci::into(f.chave, ci), soci::into(f.origem, oi);
    // The indicators let null be read without an exception; clearing the strings makes null and
    // empty mean the same to the checks that follow.
    if (vi == soci::i_null) f.valor.clear();
    if (si == soci::i_null) f.selo.clear();
    if (ci == soci::i_null) f.chave.clear();
    if (oi == soci::i_null) f.origem.clear();
    return f;
}

std::string FalhaDoFim(soci::session& sql, const std::string& chave, const Fim& fim) {
    // An untouched end has position 0 and neither value nor seal, and holds only while no row is
    // chained. Position 0 with a value falls through to the next test and is reported as altered.
    if (fim.posicao == 0 && fim.valor.empty() && fim.selo.empty())
        return AlgumaEncadeada(sql) ? "fim da trilha: marca 0 linhas, mas há linhas encadeadas "
                                      "(o fim foi alterado)"
                                    : "";
    if (fim.selo.empty())
        return FimDeUrnixAnterior(sql, chave, fim)
                   ? "fim da trilha: sem selo, gravado por um Urnix anterior (rode urnix "
                     "--selar-auditoria-anterior)"
                   : "fim da trilha: sem selo (o fim foi alterado)";
    if (fim.selo != SeloFim(chave, fim.posicao, fim.valor))
        return "fim da trilha: o selo não confere (o fim foi alterado)";
    return "";
}

std::optional<Marca> LerMarca(const std::string& path) {
    std::ifstream in(path);
    Marca m;
    // A missing file and one that doesn't begin with a number both give nullopt. A position
    // without a value is returned with valor empty, which FalhaDaMarca won't match to a link.
    if (!(in >> m.posicao)) return std::nullopt;
    in >> m.valor;
    return m;
}

void GravarMarca(const std::string& path, const Marca& m) {
    // The mark never moves back: with 12 in the file, a call with 10 returns without writing. An
    // equal position is written again.
    if (const auto atual = LerMarca(path); atual && atual->posicao > m.posicao) return;
    // The temporary file sits beside the target, so rename can replace it in one step and a reader
    // sees either the old mark or the new one whole.
    const std::string tmp = path + ".novo";
    {
        std::ofstream out(tmp, std::ios::trunc);
        out << m.posicao << " " << m.valor << "\n";
        // Flushing brings a write error into the stream's state before the old file is replaced.
        out.flush();
        if (!out) throw ErroChave("não foi possível gravar " + tmp);
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0)
        throw ErroChave("não foi possível gravar " + path + ": " + std::strerror(errno));
}

std::string FalhaDaMarca(soci::session& sql, const Marca& m, const Fim& fim) {
    // With a mark at 10, an end at 8 has gone back and fails here. An end at 12 passes, and the
    // row at position 10 must then still carry the marked value.
    if (fim.posicao < m.posicao)
        return "fim da trilha: marca " + std::to_string(fim.posicao) +
               " linhas, e este servidor já viu " + std::to_string(m.posicao) +
               " encadeadas (a trilha recuou: linhas apagadas ou o fim reposto)";
    if (m.posicao == 0) return "";
    std::string valor;
    soci::indicator ind = soci::i_ok;
    sql << "select first 1 cadeia from urnix_auditoria where posicao = :p", soci::use(m.posicao),
        soci::into(valor, ind);
    if (!sql.got_data() || ind == soci::i_null || valor != m.valor)
        return "posição " + std::to_string(m.posicao) +
               ": não é a linha que este servidor viu encadeada (a trilha foi refeita)";
    return "";
}

int Encadear(soci::session& sql, const std::string& chave, const std::optional<Marca>& marca,
             Marca* depois, int limit) {
    // Taking the end first: another Urnix chaining now makes this one wait, then conflict.
    sql << "update urnix_cadeia set posicao = posicao where id = 1";
    // Read after the update above, so the end being checked is the one this transaction holds.
    Fim fim = LerFim(sql);
    std::string falha = FalhaDoFim(sql, chave, fim);
    if (falha.empty() && marca) falha = FalhaDaMarca(sql, *marca, fim);
    // Thrown before any row is touched, so a bad end is left as found.
    if (!falha.empty())
        throw std::runtime_error(falha + "; nada é encadeado até que a trilha seja verificada");
    long long posicao = fim.posicao;
    std::string valor = fim.valor;
    int chained = 0;
    // Page by page within this round; the next round starts from the first row again, so no
    // row's id decides where chaining goes on.
    long long after = LLONG_MIN;
    // With a limit of 500, 1200 waiting rows come as pages of 500, 500 and 200, and the short page
    // ends the loop. Exactly 500 rows cost one more, empty page.
    for (bool more = true; more;) {
        std::vector<Lida> rows;
        {
            soci::rowset<soci::row> rs =
                (sql.prepare << "select first " << limit << " " << kColunas
                             << " from urnix_auditoria where posicao is null and selo is not "
                                "null and id > :a order by id",
                 soci::use(after, "a"));
            // The page is copied out first, so the updates below don't run on the same session
            // while its cursor is being read.
            for (const soci::row& r : rs)
                rows.push_back(Ler(r));
        }
        more = int(rows.size()) == limit;
        for (const Lida& l : rows) {
            // Moves past the row even if it is skipped next; otherwise a full page of rows with
            // bad seals would be read again forever. The id can't be null, since the query asks
            // for id > :a.
            after = std::stoll(*l.linha.id);
            if (l.selo != Selo(chave, l.linha)) continue; // not written by Urnix as it is now
            // Behind an end at 7 the next row gets position 8 and a link over the value at 7; both
            // then become the end for the row after it.
            const long long p = posicao + 1;
            const std::string v = Elo(chave, valor, p, l.selo);
            sql << "update urnix_auditoria set posicao = :p, cadeia = :c where id = :i",
                soci::use(p, "p"), soci::use(v, "c"), soci::use(after, "i");
            posicao = p;
            valor = v;
            ++chained;
        }
    }
    // The end is resealed once, after the last row. Rows and end belong in one transaction: links
    // committed without it would lie beyond the recorded end. When nothing was chained, the end
    // stays as it was.
    if (chained) {
        const std::string selo = SeloFim(chave, posicao, valor);
        sql << "update urnix_cadeia set posicao = :p, valor = :v, selo = :s where id = 1",
            soci::use(posicao, "p"), soci::use(valor, "v"), soci::use(selo, "s");
    }
    if (depois) *depois = {posicao, valor};
    return chained;
}

// Stops at the first failure, leaving linhas and ultimo at the last row that held. It doesn't read
// the stored end, so rows missing from the tail show only when the caller compares the result with
// LerFim, as SelarAnteriores does.
Percurso Percorrer(soci::session& sql, const std::string& chave) {
    Percurso p;
    long long expected = 1;
    soci::rowset<soci::row> rs = (sql.prepare << "select " << kColunas
                                              << " from urnix_auditoria where posicao is not null "
                                                 "order by posicao");
    for (const soci::row& r : rs) {
        const Lida l = Ler(r);
        // Positions 1, 2, 4 fail at 4 while 3 is expected; a repeated position fails here as well.
        if (l.posicao != expected) {
            p.falha = Nome(l) + ": a trilha salta da posição " + std::to_string(expected - 1) +
                      " para " + std::to_string(l.posicao) + " (linhas apagadas)";
            return p;
        }
        // Tested before the link, so an edited row is named as edited rather than as a break in
        // the chain.
        if (l.selo != Selo(chave, l.linha)) {
            p.falha = Nome(l) + ": a linha foi alterada depois de gravada";
            return p;
        }
        // Links of an earlier Urnix only before the first of this one's.
        const bool atual = l.cadeia == Elo(chave, p.ultimo, l.posicao, l.selo, true);
        // The older form is accepted only until p.atual is set, so older links can't follow newer
        // ones.
        if (!atual && (p.atual || l.cadeia != Elo(chave, p.ultimo, l.posicao, l.selo, false))) {
            p.falha = Nome(l) + ": o encadeamento não confere (linhas trocadas ou apagadas "
                                "antes desta)";
            return p;
        }
        p.atual = p.atual || atual;
        p.ultimo = l.cadeia;
        p.linhas = expected++;
    }
    return p;
}

bool FimAntigo(soci::session& sql, const std::string& chave) {
    return FimDeUrnixAnterior(sql, chave, LerFim(sql));
}

namespace {
// The row that records the upgrade, sealed as Urnix seals its own.
void RegistrarSelagem(soci::session& sql, const std::string& chave, const std::string& quem,
                      const std::string& onde) {
    long long id = 0;
    std::string momento;
    // The id and time are fetched before the insert because the seal covers both.
    sql << "select next value for GEN_URNIX_AUDITORIA_ID, cast(current_timestamp(0) as "
           "varchar(24)) from rdb$database",
        soci::into(id), soci::into(momento);
    Linha l;
    l.id = std::to_string(id);
    l.momento = TextoMomento(momento);
    l.acao = "selagem";
    // Cut before sealing, so the seal covers the same text that is stored.
    l.endereco = onde.substr(0, 64);
    l.sessao = "comando";
    l.operador = quem.substr(0, 40);
    // Members left unset are sealed as null, and their columns are left out of the insert.
    const std::string selo = Selo(chave, l);
    sql << "insert into urnix_auditoria (id, momento, acao, endereco, sessao, operador, selo) "
           "values (:id, cast(:m as timestamp), :a, :e, :s, :o, :selo)",
        soci::use(id, "id"), soci::use(*l.momento, "m"), soci::use(*l.acao, "a"),
        soci::use(*l.endereco, "e"), soci::use(*l.sessao, "s"), soci::use(*l.operador, "o"),
        soci::use(selo, "selo");
}

// Seals the rows of a trail that never had seals; answers them.
Selagem SelarLinhas(soci::session& sql, const std::string& chave) {
    Selagem s;
    std::vector<Lida> rows;
    {
        soci::rowset<soci::row> rs =
            (sql.prepare << "select " << kColunas
                         << " from urnix_auditoria where selo is null and id is not null "
                            "order by id");
        for (const soci::row& r : rs)
            rows.push_back(Ler(r));
    }
    for (const Lida& l : rows) {
        const std::string selo = Selo(chave, l.linha);
        const long long id = std::stoll(*l.linha.id);
        sql << "update urnix_auditoria set selo = :s where id = :i", soci::use(selo, "s"),
            soci::use(id, "i");
    }
    s.linhas = int(rows.size());
    // The rows came in id order, so the first and last give the range of ids sealed.
    if (!rows.empty()) {
        s.primeiroId = *rows.front().linha.id;
        s.ultimoId = *rows.back().linha.id;
    }
    return s;
}
} // namespace

Selagem SelarAnteriores(soci::session& sql, const std::string& chave, bool chaveNova,
                        const std::string& quem, const std::string& onde) {
    // Takes the end's row before the checks, as Encadear does, so it can't be moved by another
    // instance while they run.
    sql << "update urnix_cadeia set posicao = posicao where id = 1";
    {
        std::string id, momento;
        // The "selagem" row doubles as the marker that the upgrade ran, so finding one refuses a
        // second run.
        sql << "select first 1 cast(id as varchar(20)), cast(momento as varchar(24)) from "
               "urnix_auditoria where acao = 'selagem' order by id",
            soci::into(id), soci::into(momento);
        if (sql.got_data())
            throw std::runtime_error("a selagem da auditoria anterior já foi feita (linha ID " +
                                     id + ", " + momento.substr(0, 19) +
                                     "); nada é selado de novo");
    }
    Selagem s;
    const Fim fim = LerFim(sql);
    if (chaveNova) {
        s = SelarLinhas(sql, chave);
    } else if (!AlgumaEncadeada(sql)) {
        // The key exists but nothing is chained: rows without a seal are refused, and without such
        // rows there is nothing to upgrade.
        long long semSelo = 0;
        sql << "select count(*) from urnix_auditoria where selo is null", soci::into(semSelo);
        if (semSelo)
            throw std::runtime_error(std::to_string(semSelo) +
                                     " linhas sem selo numa trilha que já tem chave: não são do "
                                     "Urnix e não são seladas (rode urnix --verificar-auditoria)");
    } else if (fim.selo.empty()) {
        const Percurso p = Percorrer(sql, chave);
        if (!p.falha.empty())
            throw std::runtime_error("a trilha não confere, o fim não é selado: " + p.falha);
        // Encadear seals the end whenever it adds a newer link, so such a link beside an unsealed
        // end is refused rather than sealed over.
        if (p.atual)
            throw std::runtime_error("o fim da trilha perdeu o selo depois que este Urnix o "
                                     "selou: rode urnix --verificar-auditoria");
        // The walk can't notice rows cut from the tail: with 10 recorded and 8 found, each of the
        // 8 still holds, and only this comparison shows the gap.
        if (p.linhas != fim.posicao || p.ultimo != fim.valor)
            throw std::runtime_error("o fim da trilha não confere com a trilha (" +
                                     std::to_string(fim.posicao) + " linhas registradas, " +
                                     std::to_string(p.linhas) + " encontradas)");
        const std::string selo = SeloFim(chave, fim.posicao, fim.valor);
        sql << "update urnix_cadeia set selo = :s where id = 1", soci::use(selo, "s");
        s.fimSelado = true;
    }
    if (!s.linhas && !s.fimSelado) return s; // nothing an earlier Urnix left
    // Written before chaining so that Encadear links this row too. The end must already be sealed
    // by then, or Encadear would refuse it.
    RegistrarSelagem(sql, chave, quem, onde);
    Encadear(sql, chave, std::nullopt, &s.fim);
    return s;
}
} // namespace cadeia
