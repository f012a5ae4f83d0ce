/*
 * Builds the server's settings in three layers: the defaults of TConfigServidor, then ini.conf,
 * then the environment. A file that can't be loaded leaves the defaults in place and adds no
 * problem. A bad count doesn't stop the reading either: it keeps its default and is reported if
 * the caller passed a list.
 */
#include "ConfigServidor.h"

#define SI_CONVERT_ICU // as Debian builds the library
#include <SimpleIni.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <sstream>

namespace {
const char* kSection = "Servidor";

// Strips spaces and tabs from both ends and leaves inner ones; text made of nothing else gives an
// empty string.
std::string Trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

void ReadCount(const CSimpleIniA& ini, const char* key, int& value,
               std::vector<std::string>* problems) {
    const char* raw = ini.GetValue(kSection, key, nullptr);
    if (!raw) return;
    const std::string t = Trim(raw);
    int v = 0;
    auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    // from_chars stops at the first character that doesn't fit, so the end has to be reached too:
    // "30s" parses as 30 but is refused. So are "0", "-5", blank text and numbers too large for an
    // int.
    if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size() || v <= 0) {
        if (problems)
            problems->push_back(std::string("[Servidor] ") + key + "=" + raw +
                                ": não é um número positivo; valendo " + std::to_string(value));
        return;
    }
    value = v;
}
} // namespace

TConfigServidor TConfigServidor::Ler(const std::string& iniPath,
                                     std::vector<std::string>* problems) {
    TConfigServidor c;
    CSimpleIniA ini(true);
    if (ini.LoadFile(iniPath.c_str()) >= 0) {
        if (const char* v = ini.GetValue(kSection, "Endereço", nullptr); v && *v)
            c.Endereco = Trim(v);
        std::stringstream list(ini.GetValue(kSection, "Proxies confiáveis", ""));
        // Blank items are dropped: "a, ,b" gives two entries.
        for (std::string item; std::getline(list, item, ',');)
            if (!Trim(item).empty()) c.Proxies.push_back(Trim(item));
        ReadCount(ini, "Máximo de sessões", c.MaxSessoes, problems);
        ReadCount(ini, "Sessões por endereço", c.SessoesPorEndereco, problems);
        ReadCount(ini, "Pesquisas por janela", c.Pesquisas, problems);
        ReadCount(ini, "Janela das pesquisas (s)", c.JanelaPesquisasSeg, problems);
        ReadCount(ini, "Página sem contato (s)", c.PaginaSemContatoSeg, problems);
        ReadCount(ini, "Vida da sessão (s)", c.VidaSessaoSeg, problems);
        ReadCount(ini, "Espera máxima por endereço (s)", c.EsperaEnderecoSeg, problems);
        ReadCount(ini, "Conferências simultâneas", c.ConferenciasSimultaneas, problems);
        ReadCount(ini, "Espera por registro em uso (s)", c.EsperaBloqueioSeg, problems);
        if (const char* v = ini.GetValue("Auditoria", "Chave", nullptr); v && *v)
            c.ChaveAuditoria = Trim(v);
    }
    // Applied last and outside the file's block, so it wins over ini.conf and works without one.
    // An empty variable is ignored.
    if (const char* v = std::getenv("URNIX_ENDERECO"); v && *v) c.Endereco = v;
    return c;
}

bool TConfigServidor::ProxyConfiavel(const std::string& address) const {
    // Compares exact text, so an address has to be written in the list just as the caller passes
    // it. An empty list matches nothing.
    return std::find(Proxies.begin(), Proxies.end(), address) != Proxies.end();
}
