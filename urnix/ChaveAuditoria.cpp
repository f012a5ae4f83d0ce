/*
 * Decides whether the key file at a path belongs to the database's audit trail before handing the
 * key out. Preparar loads the key, or creates one when the trail is empty, and records its
 * fingerprint in urnix_cadeia; Conferir makes the same match without writing. A recorded
 * fingerprint settles the match; without one, the key must reproduce the seal of the last chained
 * row. Creating or deleting the file takes effect at once, whereas the fingerprint follows the
 * session's transaction.
 */
#include "ChaveAuditoria.h"
#include "Cadeia.h"

#include <soci/soci-config.h>
#undef SOCI_HAVE_BOOST
#undef SOCI_HAVE_BOOST_DATE_TIME
#include <soci/soci.h>

#include <unistd.h>

namespace cadeia {
namespace {
std::string DeOnde(const Fim& fim) {
    return fim.origem.empty() ? "do servidor que gravou a auditoria desta base" : fim.origem;
}

std::string Ausente(const std::string& path, const Fim& fim) {
    return "chave da auditoria ausente: copie-a de " + DeOnde(fim) + " para " + path +
           " antes de iniciar (esta base já tem auditoria selada com ela)";
}

std::string NaoEDestaBase(const std::string& path, const Fim& fim) {
    return "a chave da auditoria em " + path + " não é a desta base (a desta veio de " +
           DeOnde(fim) + "): copie a chave certa para " + path;
}

bool TemAuditoria(soci::session& sql) {
    int n = 0;
    sql << "select count(*) from (select first 1 1 as x from urnix_auditoria)", soci::into(n);
    return n > 0;
}

// With no fingerprint recorded (a trail of an earlier Urnix): the key must open its last row.
bool AbreATrilha(soci::session& sql, const std::string& chave) {
    soci::row r;
    sql << "select first 1 " << kColunas
        << " from urnix_auditoria where posicao is not null and selo is not null order by "
           "posicao desc",
        soci::into(r);
    // With no sealed and chained row there is nothing to contradict the key, so it is accepted.
    if (!sql.got_data()) return true;
    const Lida l = Ler(r);
    // Only the row's seal is recomputed; its link and the rest of the chain are not examined.
    return l.selo == Selo(chave, l.linha);
}

// Also counts rows that are sealed but still wait for Encadear, so a key's use shows before
// anything is chained.
bool TemSelos(soci::session& sql) {
    int n = 0;
    sql << "select count(*) from (select first 1 1 as x from urnix_auditoria where selo is not "
           "null)",
        soci::into(n);
    return n > 0;
}

// An end an earlier Urnix left waits for the upgrade, which only an administrator runs.
void AtualizacaoFeita(soci::session& sql, const std::string& chave) {
    if (FimAntigo(sql, chave))
        throw ErroChave("auditoria: o fim da trilha foi gravado por um Urnix anterior, sem selo: "
                        "rode urnix --selar-auditoria-anterior (uma vez) e inicie de novo");
}

// Records the fingerprint of a key made here; another Urnix that made one at the same moment
// and recorded it first wins, and this one's file goes.
void RegistrarNova(soci::session& sql, const std::string& path, const std::string& chave,
                   const std::string& origem) {
    const std::string impressao = Impressao(chave);
    // The "chave is null" condition lets only the first writer succeed; a later one changes no row
    // and sees a count of 0.
    soci::statement st = (sql.prepare << "update urnix_cadeia set chave = :c, chave_origem = :o "
                                         "where id = 1 and chave is null",
                          soci::use(impressao, "c"), soci::use(origem, "o"));
    bool ok = false;
    try {
        st.execute(true);
        ok = st.get_affected_rows() == 1;
    } catch (const soci::soci_error&) {
        // A database error, such as an update conflict with another instance, is treated like
        // losing the race: the new key file is removed below.
        ok = false;
    }
    if (ok) return;
    ::unlink(path.c_str());
    throw ErroChave(
        "outro Urnix criou a chave desta base neste momento: copie a dele (URNIX_CADEIA."
        "CHAVE_ORIGEM diz de onde) para " +
        path + " e inicie de novo");
}
} // namespace

Preparada Preparar(soci::session& sql, const std::string& path, const std::string& origem) {
    Fim fim = LerFim(sql);
    Preparada p;
    try {
        p.chave = Chave(path);
    } catch (const ChaveAusente&) {
        // A fingerprint or a seal shows that a key was already in use. A new one could not verify
        // those rows, so the operator has to bring the old one.
        if (!fim.chave.empty() || TemSelos(sql)) throw ErroChave(Ausente(path, fim));
        // Rows without seals or fingerprint need the upgrade command; a key is created here only
        // for an empty trail.
        if (TemAuditoria(sql))
            throw ErroChave("auditoria de um Urnix anterior, sem selos nem chave: rode urnix "
                            "--selar-auditoria-anterior (uma vez) e inicie de novo");
        p.chave = CriarChave(path);
        p.nova = true;
        RegistrarNova(sql, path, p.chave, origem);
        return p;
    }
    const std::string impressao = Impressao(p.chave);
    if (!fim.chave.empty() && fim.chave != impressao) throw ErroChave(NaoEDestaBase(path, fim));
    if (fim.chave.empty()) {
        // The key is tested against the trail before its fingerprint is recorded, since later
        // starts compare with that fingerprint alone.
        if (!AbreATrilha(sql, p.chave)) throw ErroChave(NaoEDestaBase(path, fim));
        // coalesce keeps an origin already recorded, and the null test leaves a fingerprint
        // written in the meantime untouched.
        sql << "update urnix_cadeia set chave = :c, chave_origem = coalesce(chave_origem, :o) "
               "where id = 1 and chave is null",
            soci::use(impressao, "c"), soci::use(origem, "o");
    }
    AtualizacaoFeita(sql, p.chave);
    return p;
}

// True when the database bears no trace of a key, the condition under which Preparar doesn't ask
// for an existing one to be copied.
bool SemChaveNemSelos(soci::session& sql) {
    return LerFim(sql).chave.empty() && !TemSelos(sql);
}

std::string Conferir(soci::session& sql, const std::string& path) {
    const Fim fim = LerFim(sql);
    std::string chave;
    try {
        chave = Chave(path);
    } catch (const ChaveAusente&) {
        // Rethrown as the same type with instructions for copying the key, so callers can still
        // tell a missing file from a wrong key.
        throw ChaveAusente(Ausente(path, fim));
    }
    // Uses the fingerprint when one is recorded and otherwise tries the key on the last chained
    // row.
    if (!fim.chave.empty() ? fim.chave != Impressao(chave) : !AbreATrilha(sql, chave))
        throw ErroChave(NaoEDestaBase(path, fim));
    return chave;
}
} // namespace cadeia
