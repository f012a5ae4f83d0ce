/*
 * Checks the stored votes against the sealed audit trail and collects each mismatch as a line of
 * text. Verificar first walks the chain and its recorded end, then looks at rows not chained yet,
 * and last matches votes with audit rows in both directions. The steps share one Verificacao, and
 * the ids of rows still waiting to be chained pass from the second step to the third. Failures are
 * gathered rather than thrown, so one bad row doesn't hide the others.
 */
#include "Verificacao.h"

#include <soci/soci-config.h>
#undef SOCI_HAVE_BOOST
#undef SOCI_HAVE_BOOST_DATE_TIME
#include <soci/soci.h>

#include <map>
#include <set>

namespace cadeia {
namespace {
// A row Urnix chains within a second of its commit: one written within the last minute may
// still wait for it. Beyond that, or dated ahead of the database's clock, it is not Urnix's.
constexpr long long kPendenteSeg = 60;
constexpr long long kAdiantadaSeg = 5;
// Failures named per kind; the rest counted.
constexpr size_t kPorTipo = 20;

// Failures of one kind, at most kPorTipo named.
class Lista {
  public:
    explicit Lista(std::vector<std::string>& out) : FOut(out) {}
    // The count of unnamed failures is written on destruction, so a list's scope decides where
    // that line lands. With 23 failures, 20 are named and the line says 3 more.
    ~Lista() {
        if (FMais) FOut.push_back("  … e mais " + std::to_string(FMais) + " do mesmo tipo");
    }
    void operator()(std::string f) {
        if (FNomeadas++ < kPorTipo)
            FOut.push_back(std::move(f));
        else
            ++FMais;
    }

  private:
    std::vector<std::string>& FOut;
    size_t FNomeadas = 0, FMais = 0;
};

std::string Nome(const Lida& l) {
    return "linha ID " + l.linha.id.value_or("(sem id)");
}

// A vote as an audit row records it, with whether the row counts (sealed, and chained or
// about to be).
struct VotoAuditado {
    std::string id, membro, data, hora;
    bool vale = false;
};

struct Voto {
    std::string cod, membro, data, hora;
};

void Cadeia(soci::session& sql, const std::string& chave, const std::optional<Marca>& marca,
            Verificacao& v) {
    const Percurso p = Percorrer(sql, chave);
    v.linhas = p.linhas;
    v.ultimo = p.ultimo;
    if (!p.falha.empty()) v.falhas.push_back(p.falha);
    const Fim fim = LerFim(sql);
    // Compared only after an unbroken walk, since a walk that failed has its own message. If the
    // end records 120 rows and the walk finds 118, the last ones are missing.
    if (p.falha.empty() && (fim.posicao != p.linhas || fim.valor != p.ultimo))
        v.falhas.push_back("fim da trilha: " + std::to_string(fim.posicao) +
                           " linhas registradas, " + std::to_string(p.linhas) +
                           " encontradas (as últimas foram apagadas ou o fim alterado)");
    else if (const std::string falha = FalhaDoFim(sql, chave, fim); !falha.empty())
        v.falhas.push_back(falha);
    // The mark is optional; without it the trail is checked only against its own recorded end.
    if (marca)
        if (const std::string falha = FalhaDaMarca(sql, *marca, fim); !falha.empty())
            v.falhas.push_back(falha);
}

// Every row the chain has not reached: only sealed rows of the last minute may wait for it.
void ForaDaCadeia(soci::session& sql, const std::string& chave, Verificacao& v,
                  std::set<std::string>& pendentes) {
    Lista falha(v.falhas);
    soci::rowset<soci::row> rs =
        (sql.prepare << "select " << kColunas
                     << ", datediff(second from momento to current_timestamp) from "
                        "urnix_auditoria where posicao is null order by id");
    for (const soci::row& r : rs) {
        const Lida l = Ler(r);
        // Column 14, counted from 0, is the age that follows kColunas, so a change to that column
        // list moves this index. A null age counts as 0.
        const long long idade = r.get_indicator(14) == soci::i_null ? 0 : r.get<long long>(14);
        // The seal is judged before the age, so the time allowance is given only to rows that
        // carry a valid one. For those, an age of -5 to 60 seconds is pending, -6 is in the future
        // and 61 is overdue.
        if (!l.linha.id || l.selo != Selo(chave, l.linha))
            falha(Nome(l) + ": não foi escrita pelo Urnix ou foi alterada");
        else if (idade < -kAdiantadaSeg)
            falha(Nome(l) + ": datada no futuro (" + l.linha.momento.value_or("") +
                  "), fora da trilha");
        else if (idade > kPendenteSeg)
            falha(Nome(l) + ": não encadeada");
        else {
            ++v.pendentes;
            pendentes.insert(*l.linha.id);
        }
    }
}

std::string Texto(const soci::row& r, size_t i) {
    return r.get_indicator(i) == soci::i_null ? std::string() : r.get<std::string>(i);
}

// The vote rows of the audit trail, by vote; a row counts when its seal holds and it is
// chained or about to be.
std::map<std::string, std::vector<VotoAuditado>>
VotosAuditados(soci::session& sql, const std::string& chave,
               const std::set<std::string>& pendentes) {
    std::map<std::string, std::vector<VotoAuditado>> out;
    soci::rowset<soci::row> rs =
        (sql.prepare << "select " << kColunas << " from urnix_auditoria where acao = 'voto'");
    for (const soci::row& r : rs) {
        const Lida l = Ler(r);
        VotoAuditado a{l.linha.id.value_or("(sem id)"), l.linha.codAssociado.value_or(""),
                       l.linha.votoData.value_or(""), l.linha.votoHora.value_or(""), false};
        // The id is tested first because the last term dereferences it. Rows that don't count are
        // still returned, and Votos skips them.
        a.vale = l.linha.id && l.selo == Selo(chave, l.linha) &&
                 (l.posicao > 0 || pendentes.count(*l.linha.id));
        out[l.linha.codVoto.value_or("?")].push_back(std::move(a));
    }
    return out;
}

void Votos(soci::session& sql, const std::string& chave, const std::set<std::string>& pendentes,
           Verificacao& v) {
    auto auditados = VotosAuditados(sql, chave, pendentes);
    std::map<std::string, int> votosPorMembro, linhasPorMembro;
    std::set<std::string> usadas;
    {
        // This list and the next have blocks of their own so that each closing count follows its
        // own kind of failure.
        Lista falha(v.falhas);
        // Date and time are read as text because they are compared, character for character, with
        // the text in the audit rows.
        soci::rowset<soci::row> rs =
            (sql.prepare << "select cast(cod_voto as varchar(12)), cast(cod_associado as "
                            "varchar(12)), cast(data_voto as varchar(10)), cast(hora_voto as "
                            "varchar(13)) from urnix where data_voto is not null order by "
                            "cod_voto");
        for (const soci::row& r : rs) {
            const Voto u{Texto(r, 0), Texto(r, 1), Texto(r, 2), Texto(r, 3)};
            ++votosPorMembro[u.membro];
            const std::string quem = "voto COD_VOTO " + u.cod + " (associado " + u.membro + "): ";
            // These pointers stay good while the loop goes on: indexing auditados may add an empty
            // entry for a vote without rows, but a map doesn't move its existing ones.
            std::vector<const VotoAuditado*> iguais;
            const VotoAuditado* outroMembro = nullptr;
            for (const VotoAuditado& a : auditados[u.cod]) {
                if (!a.vale) continue;
                if (a.membro == u.membro && a.data == u.data && a.hora == u.hora)
                    iguais.push_back(&a);
                else if (a.membro != u.membro)
                    outroMembro = &a;
            }
            // All the equal rows are marked as used, so a duplicate is reported here and not again
            // as an orphan. A row naming another member is not marked, so a moved vote shows up in
            // both lists.
            for (const VotoAuditado* a : iguais)
                usadas.insert(a->id);
            if (iguais.size() > 1)
                falha(quem + std::to_string(iguais.size()) +
                      " linhas da auditoria registram este voto");
            else if (iguais.empty() && outroMembro)
                falha(quem + "a linha ID " + outroMembro->id +
                      " registra este voto para o associado " + outroMembro->membro +
                      " (o voto foi movido)");
            else if (iguais.empty())
                falha(quem + "nenhuma linha da auditoria registra este voto com esta data e hora");
        }
    }
    {
        Lista orfas(v.falhas);
        for (const auto& [cod, rows] : auditados)
            for (const VotoAuditado& a : rows) {
                if (!a.vale) continue;
                ++linhasPorMembro[a.membro];
                if (!usadas.count(a.id))
                    orfas("linha ID " + a.id + ": o voto COD_VOTO " + cod +
                          " que ela registra foi apagado ou alterado");
            }
    }
    // One list serves both loops, so votes and audit rows share the limit on named failures.
    // Counting both sides shows a second vote by a member even when each vote has its matching
    // row.
    Lista dobro(v.falhas);
    for (const auto& [membro, n] : votosPorMembro)
        if (n > 1)
            dobro("associado " + membro + ": " + std::to_string(n) +
                  " votos registrados (um por associado)");
    for (const auto& [membro, n] : linhasPorMembro)
        if (n > 1)
            dobro("associado " + membro + ": " + std::to_string(n) +
                  " linhas de voto na auditoria (um voto por associado)");
}
} // namespace

Verificacao Verificar(soci::session& sql, const std::string& chave,
                      const std::optional<Marca>& marca) {
    Verificacao v;
    Cadeia(sql, chave, marca, v);
    std::set<std::string> pendentes;
    // Must run before Votos: without the pending ids, a vote cast seconds ago and not chained yet
    // would be reported as having no audit row.
    ForaDaCadeia(sql, chave, v, pendentes);
    Votos(sql, chave, pendentes, v);
    return v;
}
} // namespace cadeia
