/*
 * Seals audit rows with a keyed hash, links the sealed rows into one numbered sequence and later
 * checks that sequence against the stored votes. Chave supplies the key, Selo hashes a row's
 * content, and Elo ties that seal to a position and to the value before it. Encadear continues
 * from the end kept in urnix_cadeia, while Verificar recomputes the same hashes and compares.
 * Writing and checking share Read and Selo, so a change to either alters what existing seals are
 * compared with. The functions given a session leave the commit to their caller.
 */
#include "Cadeia.h"

#include <soci/soci-config.h>
#undef SOCI_HAVE_BOOST
#undef SOCI_HAVE_BOOST_DATE_TIME
#include <soci/soci.h>
#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace cadeia {
namespace {
// Read takes these columns by index, so the order here and there must change together. The casts
// turn numbers, dates and times into text, because the seal is computed over text.
const char* kColunas =
    "cast(id as varchar(20)), cast(momento as varchar(24)), acao, "
    "cast(cod_associado as varchar(12)), endereco, sessao, operador, dispositivo, "
    "cast(cod_voto as varchar(12)), cast(voto_data as varchar(10)), "
    "cast(voto_hora as varchar(13)), cast(posicao as varchar(20)), cadeia, selo";

std::string Hex(const unsigned char* b, size_t n) {
    // sodium_bin2hex also writes a terminating NUL, hence the extra byte, which is dropped again
    // below: 32 bytes give a 65-byte buffer and 64 digits.
    std::string h(n * 2 + 1, '\0');
    sodium_bin2hex(h.data(), h.size(), b, n);
    h.pop_back();
    return h;
}

std::string KeyedHash(const std::string& chave, const std::string& text) {
    unsigned char out[32];
    crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(text.data()),
                       text.size(), reinterpret_cast<const unsigned char*>(chave.data()),
                       chave.size());
    return Hex(out, sizeof out);
}

// Writes a field with its length, so text can't move between neighbouring fields and still give
// the same hash input. "ab" becomes "S2:ab;", an empty string "S0:;" and a null "N;", which keeps
// empty and null apart.
void Field(std::string& out, const std::optional<std::string>& v) {
    if (!v) {
        out += "N;";
        return;
    }
    out += "S" + std::to_string(v->size()) + ":" + *v + ";";
}

std::optional<std::string> Text(const soci::row& r, size_t i) {
    // soci throws when a null is fetched as a string, so the indicator is asked first.
    if (r.get_indicator(i) == soci::i_null) return std::nullopt;
    return r.get<std::string>(i);
}

// A row as read back: linha is the content the seal covers, while the position, chain value and
// seal stored beside it stay outside that hash.
struct Lida {
    Linha linha;
    long long posicao = 0; // 0: not chained
    std::string cadeia, selo;
};

Lida Read(const soci::row& r) {
    Lida l;
    l.linha = {Text(r, 0), Text(r, 1), Text(r, 2), Text(r, 3), Text(r, 4), Text(r, 5),
               Text(r, 6), Text(r, 7), Text(r, 8), Text(r, 9), Text(r, 10)};
    // A null position leaves the 0 in place; it can't be mistaken for a real one, since chained
    // rows are numbered from 1.
    if (auto p = Text(r, 11)) l.posicao = std::stoll(*p);
    l.cadeia = Text(r, 12).value_or("");
    l.selo = Text(r, 13).value_or("");
    return l;
}

// The chain's end: rows chained and the last value ("" while empty).
std::pair<long long, std::string> Fim(soci::session& sql) {
    long long posicao = 0;
    soci::indicator ind = soci::i_ok;
    std::string valor;
    sql << "select posicao, valor from urnix_cadeia where id = 1", soci::into(posicao),
        soci::into(valor, ind);
    return {posicao, ind == soci::i_null ? std::string() : valor};
}

std::string Nome(const Lida& l) {
    return "linha ID " + l.linha.id.value_or("(sem id)") +
           (l.posicao ? " (posição " + std::to_string(l.posicao) + ")" : std::string());
}
} // namespace

// The file holds the key as hex digits and a newline, but the string returned is the 32 raw bytes,
// so it may contain zero bytes and must be used with its size.
std::string Chave(const std::string& path, bool criar) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (!criar) throw std::runtime_error("chave da auditoria não encontrada: " + path);
        unsigned char key[kBytesChave];
        randombytes_buf(key, sizeof key);
        const std::string text = Hex(key, sizeof key) + "\n";
        // O_EXCL makes creation fail if the file has appeared since the check above, so a key that
        // another process has just written isn't overwritten.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            // A file that exists but could not be opened also lands here. With criar false the
            // second call throws rather than trying to create it again.
            if (errno == EEXIST) return Chave(path, false); // another Urnix made it meanwhile
            throw std::runtime_error("não foi possível criar a chave da auditoria " + path + ": " +
                                     std::strerror(errno));
        }
        const bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
        ::fsync(fd);
        ::close(fd);
        if (!ok) throw std::runtime_error("não foi possível gravar a chave da auditoria " + path);
        return std::string(reinterpret_cast<char*>(key), sizeof key);
    }
    std::string hex;
    std::getline(in, hex);
    unsigned char key[kBytesChave];
    size_t len = 0;
    // Spaces and carriage returns are skipped. As no end pointer is given, other characters that
    // aren't hex make the call fail, and so does a key too long for the buffer; the length test
    // refuses a shorter one.
    if (sodium_hex2bin(key, sizeof key, hex.data(), hex.size(), " \r", &len, nullptr) != 0 ||
        len != kBytesChave)
        throw std::runtime_error("chave da auditoria inválida em " + path);
    return std::string(reinterpret_cast<char*>(key), sizeof key);
}

std::string Selo(const std::string& chave, const Linha& l) {
    // The prefix keeps seals apart from chain values, which are hashed with the same key under
    // "elo|". The order of the fields below is part of the hash: changing it would make the seals
    // already stored fail.
    std::string text = "selo|";
    for (const auto* f : {&l.id, &l.momento, &l.acao, &l.codAssociado, &l.endereco, &l.sessao,
                          &l.operador, &l.dispositivo, &l.codVoto, &l.votoData, &l.votoHora})
        Field(text, *f);
    return KeyedHash(chave, text);
}

std::string Elo(const std::string& chave, const std::string& anterior, long long posicao,
                const std::string& selo) {
    // The first row has no predecessor, so its text is "elo||1|" followed by its seal.
    return KeyedHash(chave, "elo|" + anterior + "|" + std::to_string(posicao) + "|" + selo);
}

// Keeps the first 19 characters and exactly four fraction digits, so that a seal made from this
// text can match one made from the database's text. "2020-01-02 03:04:05" ends in ".0000", a
// fraction of ".5" becomes ".5000" and ".123456" is cut to ".1234".
std::string TextoMomento(const std::string& ts) {
    std::string t = ts.substr(0, 19) + ".";
    std::string frac = ts.size() > 20 ? ts.substr(20) : std::string();
    frac.resize(4, '0');
    return t + frac;
}

std::string TextoHora(const std::string& hhmmss) {
    // Whatever follows the seconds is replaced with zeros: "03:04:05" gives "03:04:05.0000".
    return hhmmss.substr(0, 8) + ".0000";
}

int Encadear(soci::session& sql, const std::string& chave, long long desde, long long& ultimo,
             int limit) {
    // Taking the end first: another Urnix chaining now makes this one wait, then conflict.
    sql << "update urnix_cadeia set posicao = posicao where id = 1";
    // Read after the update above, when this transaction already holds the row, so the position
    // and value continue the end it has taken.
    auto [posicao, valor] = Fim(sql);
    std::vector<Lida> rows;
    {
        // The rows are copied out and the rowset ends with this block, before the updates below
        // use the same session.
        soci::rowset<soci::row> rs =
            (sql.prepare << "select first " << limit << " " << kColunas
                         << " from urnix_auditoria where id > :d and posicao is null order by id",
             soci::use(desde, "d"));
        for (const soci::row& r : rs)
            rows.push_back(Read(r));
    }
    // Covers the rows skipped below too, so a caller that passes ultimo back as desde doesn't read
    // them again. When nothing was read it keeps its value.
    if (!rows.empty()) ultimo = std::stoll(*rows.back().linha.id);
    int chained = 0;
    for (const Lida& l : rows) {
        // A skipped row uses up no position. With the end at 7 and rows 20, 21 and 22 read, a bad
        // seal on 21 gives 20 position 8 and 22 position 9; ultimo is 22 and the answer 2.
        if (l.selo != Selo(chave, l.linha)) continue; // not written by Urnix as it is now
        const long long p = posicao + 1;
        const std::string v = Elo(chave, valor, p, l.selo);
        long long id = std::stoll(*l.linha.id);
        sql << "update urnix_auditoria set posicao = :p, cadeia = :c where id = :i",
            soci::use(p, "p"), soci::use(v, "c"), soci::use(id, "i");
        posicao = p;
        valor = v;
        ++chained;
    }
    // The end is written once, after the last row. It belongs in the same commit as the rows:
    // CheckChain reports a trail whose end and rows disagree.
    if (chained)
        sql << "update urnix_cadeia set posicao = :p, valor = :v where id = 1", soci::use(posicao),
            soci::use(valor);
    return chained;
}

int SelarAnteriores(soci::session& sql, const std::string& chave) {
    long long posicao = 0;
    sql << "select posicao from urnix_cadeia where id = 1", soci::into(posicao);
    if (posicao != 0) return 0; // the trail has begun: an unsealed row is not Urnix's
    std::vector<Lida> rows;
    {
        // Rows without an id are left out, since the update below finds its row by id.
        soci::rowset<soci::row> rs =
            (sql.prepare << "select " << kColunas
                         << " from urnix_auditoria where selo is null and id is not null");
        for (const soci::row& r : rs)
            rows.push_back(Read(r));
    }
    // This writes seals and no positions. Encadear passes over a row without a seal, so old rows
    // have to be sealed before it reads them.
    for (const Lida& l : rows) {
        const std::string selo = Selo(chave, l.linha);
        const long long id = std::stoll(*l.linha.id);
        sql << "update urnix_auditoria set selo = :s where id = :i", soci::use(selo, "s"),
            soci::use(id, "i");
    }
    return int(rows.size());
}

namespace {
// Walks the trail in order of position and stops at the first row that fails, because later values
// are built on the ones before. Position, content and link are tested in that order, so the
// message names the most direct cause.
void CheckChain(soci::session& sql, const std::string& chave, Verificacao& v) {
    std::string anterior;
    long long expected = 1;
    soci::rowset<soci::row> rs = (sql.prepare << "select " << kColunas
                                              << " from urnix_auditoria where posicao is not null "
                                                 "order by posicao");
    for (const soci::row& r : rs) {
        const Lida l = Read(r);
        // With positions 1, 2 and 4, the row at 4 meets an expected 3 and is reported as a jump
        // from 2 to 4. A repeated position fails here too.
        if (l.posicao != expected) {
            v.falhas.push_back(Nome(l) + ": a trilha salta da posição " +
                               std::to_string(expected - 1) + " para " + std::to_string(l.posicao) +
                               " (linhas apagadas)");
            return;
        }
        if (l.selo != Selo(chave, l.linha)) {
            v.falhas.push_back(Nome(l) + ": a linha foi alterada depois de gravada");
            return;
        }
        if (l.cadeia != Elo(chave, anterior, l.posicao, l.selo)) {
            v.falhas.push_back(Nome(l) + ": o encadeamento não confere (linhas trocadas ou "
                                         "apagadas antes desta)");
            return;
        }
        anterior = l.cadeia;
        ++expected;
    }
    // expected is one ahead of the last good row: after three rows it is 4 and linhas becomes 3.
    // An earlier return leaves linhas at 0 and ultimo empty.
    v.linhas = expected - 1;
    v.ultimo = anterior;
    const auto [head, valor] = Fim(sql);
    // Deleting the last rows leaves the remaining ones consistent with each other, so it shows up
    // only against the stored end.
    if (head != v.linhas || valor != anterior)
        v.falhas.push_back("fim da trilha: " + std::to_string(head) + " linhas registradas, " +
                           std::to_string(v.linhas) +
                           " encontradas (as últimas foram apagadas ou o fim alterado)");
}

void CheckUnchained(soci::session& sql, const std::string& chave, Verificacao& v) {
    // Urnix chains a row within a second of its commit: one older than a minute is not its own.
    soci::rowset<soci::row> rs =
        (sql.prepare << "select " << kColunas
                     << " from urnix_auditoria where posicao is null and (id is null or "
                        "momento < dateadd(-60 second to current_timestamp)) order by id");
    for (const soci::row& r : rs) {
        const Lida l = Read(r);
        // A seal that holds means the content is intact and only the position is lacking. The loop
        // returns after one row, so this check adds at most one failure.
        v.falhas.push_back(Nome(l) + (l.selo == Selo(chave, l.linha)
                                          ? ": não encadeada"
                                          : ": não foi escrita pelo Urnix ou foi alterada"));
        return;
    }
}

void CheckVotes(soci::session& sql, Verificacao& v) {
    soci::row r;
    // The votes are compared both ways: here a vote without its audit row, below an audit row
    // without its vote. In SQL an equality with a null doesn't hold, so a missing date or time on
    // either side counts as no match. Each query fetches one example.
    sql << "select first 1 cast(u.cod_voto as varchar(12)), cast(u.cod_associado as varchar(12)) "
           "from urnix u where u.data_voto is not null and not exists (select 1 from "
           "urnix_auditoria a where a.acao = 'voto' and a.cod_voto = u.cod_voto and "
           "a.voto_data = u.data_voto and a.voto_hora = u.hora_voto) order by u.cod_voto",
        soci::into(r);
    if (sql.got_data())
        v.falhas.push_back("voto COD_VOTO " + r.get<std::string>(0) + " (associado " +
                           r.get<std::string>(1) +
                           "): nenhuma linha da auditoria registra este voto com esta data e hora");
    soci::row a;
    sql << "select first 1 cast(a.id as varchar(20)), cast(a.cod_voto as varchar(12)) from "
           "urnix_auditoria a where a.acao = 'voto' and not exists (select 1 from urnix u where "
           "u.cod_voto = a.cod_voto and u.data_voto = a.voto_data and u.hora_voto = "
           "a.voto_hora) and a.cod_voto is not null order by a.id",
        soci::into(a);
    if (sql.got_data())
        v.falhas.push_back(
            "linha ID " + a.get<std::string>(0) + ": o voto COD_VOTO " +
            (a.get_indicator(1) == soci::i_null ? std::string("?") : a.get<std::string>(1)) +
            " que ela registra foi apagado ou alterado");
}
} // namespace

// The three checks run whatever the earlier ones found, so falhas can hold up to four entries: one
// from the chain, one from the unchained rows and two from the votes.
Verificacao Verificar(soci::session& sql, const std::string& chave) {
    Verificacao v;
    CheckChain(sql, chave, v);
    CheckUnchained(sql, chave, v);
    CheckVotes(sql, v);
    return v;
}
} // namespace cadeia
