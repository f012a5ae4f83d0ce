// Urnix: the voting web server.
#include "CodigoAcesso.h"
#include "Comandos.h"
#include "ServerModule.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <pthread.h>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

// Runs either one maintenance command or the voting server, chosen by whether there are arguments.
// libsodium is started first, for both paths. A command's return value becomes the exit code,
// without a server being built. Otherwise the main thread stays in Run() while a second thread
// waits for a stop signal and calls Stop(), and the exit code is 0 only if Run() succeeded and
// Falha() is empty.
int main(int argc, char** argv) {
    if (!acesso::Iniciar()) {
        std::fprintf(stderr, "libsodium não pôde iniciar\n");
        return 1;
    }
    if (argc > 1) {
        const UrnixFolders folders = UrnixFoldersOf(UrnixProgramFolder());
        const std::string option = argv[1];
        const std::vector<std::string> rest(argv + 2, argv + argc);
        if (option == "--definir-codigo-acesso" && rest.empty())
            return comandos::DefinirCodigoAcesso(folders);
        if (option == "--operador") return comandos::Operador(folders, rest);
        if (option == "--verificar-auditoria" && rest.empty())
            return comandos::VerificarAuditoria(folders);
        if (option == "--selar-auditoria-anterior" && rest.empty())
            return comandos::SelarAuditoriaAnterior(folders);
        if (option == "--relatorio" && rest.size() <= 1)
            return comandos::Relatorio(folders, rest.empty() ? "" : rest[0]);
        // Also reached by a known option with surplus arguments: "--relatorio a b" leaves two in
        // rest, so no branch takes it.
        std::fprintf(stderr,
                     "uso: urnix [--definir-codigo-acesso  (lê o código da entrada padrão)\n"
                     "           | --operador adicionar NOME [operador|supervisor] | --operador "
                     "senha NOME\n"
                     "           | --operador desativar NOME | --operador listar\n"
                     "           | --verificar-auditoria | --selar-auditoria-anterior\n"
                     "           | --relatorio [PASTA]]\n");
        return 2;
    }
    // SIGTERM and SIGINT end the server in order, from a thread of their own.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    // Must precede the thread below, which inherits this mask: an unblocked SIGTERM would end the
    // process by default instead of waiting for sigwait.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    TUniServerModule server;
    server.FirstInit(UrnixFoldersOf(UrnixProgramFolder()));
    // Tests and benchmarks run several servers side by side.
    if (const char* port = std::getenv("URNIX_PORT")) server.Port = std::atoi(port);
    // Unset keeps the configured value; "1" enables TLS and any other text, even "true", disables
    // it.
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
    const bool served = server.Run();
    // Read before the wake-up below, whose late Stop() therefore cannot change the exit code.
    const std::string falha = server.Falha();
    if (!falha.empty()) std::fprintf(stderr, "Urnix parou: %s\n", falha.c_str());
    const bool ok = served && falha.empty();
    // The signal thread is still waiting when the server ended on its own: wake it.
    pthread_kill(signals.native_handle(), SIGTERM);
    // The thread holds a reference to server, so it must finish before server is destroyed.
    signals.join();
    return ok ? 0 : 1;
}
