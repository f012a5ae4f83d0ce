// Urnix: the voting web server.
#include "CodigoAcesso.h"
#include "ServerModule.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <pthread.h>
#include <iostream>
#include <string>
#include <thread>

namespace {
// Reads the operators' access code from standard input and stores its hash in ini.conf.
int DefinirCodigoAcesso(const std::string& settingsFolder) {
    std::string code;
    std::getline(std::cin, code);
    while (!code.empty() && (code.back() == '\r' || code.back() == '\n'))
        code.pop_back();
    if (code.size() < acesso::kTamanhoMinimo) {
        std::fprintf(stderr, "O código de acesso precisa de ao menos %zu caracteres.\n",
                     acesso::kTamanhoMinimo);
        return 2;
    }
    const std::string ini = settingsFolder + "ini.conf";
    const std::string error = acesso::Gravar(ini, acesso::Hash(code));
    if (!error.empty()) {
        std::fprintf(stderr, "Código de acesso não gravado: %s\n", error.c_str());
        return 1;
    }
    std::fprintf(stderr, "Código de acesso gravado em %s (só o hash).\n", ini.c_str());
    return 0;
}
} // namespace

int main(int argc, char** argv) {
    if (!acesso::Iniciar()) {
        std::fprintf(stderr, "libsodium não pôde iniciar\n");
        return 1;
    }
    if (argc > 1) {
        if (std::string(argv[1]) == "--definir-codigo-acesso" && argc == 2)
            return DefinirCodigoAcesso(UrnixFoldersOf(UrnixProgramFolder()).Settings);
        std::fprintf(stderr,
                     "uso: urnix [--definir-codigo-acesso  (lê o código da entrada padrão)]\n");
        return 2;
    }
    // SIGTERM and SIGINT end the server in order, from a thread of their own.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    TUniServerModule server;
    server.FirstInit(UrnixFoldersOf(UrnixProgramFolder()));
    // Tests and benchmarks run several servers side by side.
    if (const char* port = std::getenv("URNIX_PORT")) server.Port = std::atoi(port);
    if (const char* tls = std::getenv("URNIX_TLS")) server.Tls.enabled = std::string(tls) == "1";

    std::thread signals([&server, stopSignals] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        server.Stop();
    });

    for (const std::string& missing : server.MissingPageFiles())
        std::fprintf(stderr, "Arquivo da página não encontrado: %s\n", missing.c_str());
    std::fprintf(stderr, "Urnix na porta %d (configuração em %s, página em %s)\n", server.Port,
                 server.Folders().Settings.c_str(), server.Folders().Page.c_str());
    const bool ok = server.Run();
    if (!ok) std::fprintf(stderr, "Não foi possível atender na porta %d\n", server.Port);
    // The signal thread is still waiting when the server ended on its own: wake it.
    pthread_kill(signals.native_handle(), SIGTERM);
    signals.join();
    return ok ? 0 : 1;
}
