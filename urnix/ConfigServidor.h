#pragma once
// How Urnix faces the network: section "Servidor" of ini.conf, read when the server starts.
#include <string>
#include <vector>

struct TConfigServidor {
    std::string Endereco = "0.0.0.0"; // "Endereço": where it listens (URNIX_ENDERECO wins)
    std::vector<std::string> Proxies; // "Proxies confiáveis": whose X-Forwarded-* count
    int MaxSessoes = 300;             // "Máximo de sessões"
    int SessoesPorEndereco = 30;      // "Sessões por endereço"
    int Pesquisas = 30;               // "Pesquisas por janela": per session and per address
    int JanelaPesquisasSeg = 60;      // "Janela das pesquisas (s)"
    int PaginaSemContatoSeg = 300;    // "Página sem contato (s)": a silent page's session ends
    int VidaSessaoSeg = 43200;  // "Vida da sessão (s)": a session ends this long after sign-in
    int EsperaEnderecoSeg = 30; // "Espera máxima por endereço (s)": failed sign-ins' wait
    int ConferenciasSimultaneas = 4; // "Conferências simultâneas": sign-in hash checks at once
    int EsperaBloqueioSeg = 10;      // "Espera por registro em uso (s)": a vote waits this long
    // [Auditoria] "Chave": the file of the key that seals the audit trail (beside the server's
    // state when empty, made at the first start).
    std::string ChaveAuditoria;

    // Missing keys keep their defaults; a value that is not a positive number is named in
    // problems and keeps its default.
    static TConfigServidor Ler(const std::string& iniPath, std::vector<std::string>* problems);
    bool ProxyConfiavel(const std::string& address) const;
};
