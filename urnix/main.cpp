// Urnix: the voting web server.
#include "ServerModule.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <pthread.h>
#include <thread>

int main() {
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
    std::fprintf(stderr, "Urnix em http://localhost:%d (configuração em %s, página em %s)\n",
                 server.Port, server.Folders().Settings.c_str(), server.Folders().Page.c_str());
    const bool ok = server.Run();
    if (!ok) std::fprintf(stderr, "Não foi possível atender na porta %d\n", server.Port);
    // The signal thread is still waiting when the server ended on its own: wake it.
    pthread_kill(signals.native_handle(), SIGTERM);
    signals.join();
    return ok ? 0 : 1;
}
