#pragma once
// The closing report of a vote: totals, turnout, votes per hour, votes and refused second
// attempts per operator, and the audit trail's fingerprint to write down outside the system.
// The same figures as a PDF (drawn with cairo and Pango) and as CSV.
#include <string>
#include <vector>

namespace soci {
class session;
}

struct TRelatorio {
    std::string geradoEm;           // the database's clock, "dd/mm/aaaa hh:mm:ss"
    std::string carimbo;            // the same, for file names: "aaaammdd-hhmmss"
    long long aptos = 0, votos = 0; // members able to vote, members who voted
    struct Hora {
        std::string rotulo; // "17/12 14h"
        long long votos = 0;
    };
    std::vector<Hora> porHora;
    struct Operador {
        std::string nome; // empty: sessions of the shared access code
        long long votos = 0, recusas = 0;
    };
    std::vector<Operador> porOperador;
    long long linhasTrilha = 0, naoEncadeadas = 0;
    std::string ultimoValor;
    // Turnout in tenths of a percent (integer arithmetic, the fraction dropped).
    long long ComparecimentoDecimos() const { return aptos ? votos * 1000 / aptos : 0; }
};

// Reads the figures in the caller's transaction.
TRelatorio LevantarRelatorio(soci::session& sql);
std::string RelatorioCsv(const TRelatorio& r);
// The PDF's bytes. Throws std::runtime_error when cairo cannot draw it.
std::string RelatorioPdf(const TRelatorio& r);
// "relatorio-aaaammdd-hhmmss" + ext.
std::string NomeRelatorio(const TRelatorio& r, const std::string& ext);
// "12,5" from tenths.
std::string Decimos(long long tenths);
