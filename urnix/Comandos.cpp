/*
 * Carries out the administrator's commands, each a function that returns the process's exit code.
 * Arguments and secrets are checked first; the database work then goes as a lambda to OnDatabase,
 * which opens a module for that one command and turns failures into false. Results leave the
 * lambda through variables captured by reference and are printed once the database work is over. A
 * reason that OnDatabase does not print has to leave the same way, in a captured string.
 */
#include "Comandos.h"
#include "Cadeia.h"
#include "ChaveAuditoria.h"
#include "Verificacao.h"
#include "CodigoAcesso.h"
#include "ConfigServidor.h"
#include "MainModule.h"
#include "Operadores.h"
#include "Relatorio.h"

#include <soci/soci-config.h>
#undef SOCI_HAVE_BOOST
#undef SOCI_HAVE_BOOST_DATE_TIME
#include <soci/soci.h>

#include <cstdio>
#include <fstream>
#include <pwd.h>
#include <iostream>
#include <termios.h>
#include <unistd.h>

namespace comandos {
namespace {
// getline already drops the '\n', so the loop mainly removes the '\r' of a line that ends in CRLF.
// At the end of input the result is empty, which the callers' minimum length then refuses.
std::string Line() {
    std::string s;
    std::getline(std::cin, s);
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n'))
        s.pop_back();
    return s;
}

// A secret from standard input, never echoed on a terminal (asked twice there).
bool ReadSecret(const char* prompt, std::string& secret) {
    // Piped input is taken as one line, with no prompt and no repeat, so a script can supply the
    // secret.
    if (!isatty(STDIN_FILENO)) {
        secret = Line();
        return true;
    }
    termios old{};
    tcgetattr(STDIN_FILENO, &old);
    termios quiet = old;
    // Only the echo is turned off; line editing and the interrupt key keep working while the
    // secret is typed.
    quiet.c_lflag &= ~tcflag_t(ECHO);
    // TCSAFLUSH also discards what was typed before the prompt, which would otherwise be read as
    // the start of the secret.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    std::fprintf(stderr, "%s: ", prompt);
    secret = Line();
    std::fprintf(stderr, "\nRepita: ");
    const std::string again = Line();
    std::fprintf(stderr, "\n");
    // The saved settings come back before the comparison, so both ways out leave the terminal as
    // it was found.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
    if (again != secret) {
        std::fprintf(stderr, "Os dois não conferem; nada foi gravado.\n");
        return false;
    }
    return true;
}

bool ReadPassword(const char* prompt, std::string& secret) {
    if (!ReadSecret(prompt, secret)) return false;
    if (secret.size() < acesso::kTamanhoMinimo) {
        std::fprintf(stderr, "É preciso ao menos %zu caracteres.\n", acesso::kTamanhoMinimo);
        return false;
    }
    return true;
}

// Runs work on the database of ini.conf; false (with the reason printed) when it fails.
// instantaneo: in one read-only snapshot.
bool OnDatabase(const UrnixFolders& folders, const std::function<void(soci::session&)>& work,
                bool instantaneo = false) {
    // DbError is caught first because its text is printed here. Any other runtime_error ends in a
    // silent false, so work that throws one must keep its text for the caller, as
    // SelarAuditoriaAnterior does with erro.
    try {
        TUniMainModule module(folders.Settings);
        module.UniGUIMainModuleCreate(false);
        if (instantaneo)
            module.Instantaneo(work);
        else
            module.Exec(work);
        return true;
    } catch (const DbError& e) {
        std::fprintf(stderr, "Erro no banco de dados: %s\n", e.what());
        return false;
    } catch (const std::runtime_error&) {
        return false; // said by the work itself
    }
}

// The file name is appended to folders.Settings as it stands, so that path must already end in a
// separator; DefinirCodigoAcesso relies on the same.
std::string KeyFile(const UrnixFolders& folders) {
    return ArquivoChave(folders, TConfigServidor::Ler(folders.Settings + "ini.conf", nullptr));
}

std::string MarkFile(const UrnixFolders& folders) {
    return ArquivoMarca(folders);
}
} // namespace

int DefinirCodigoAcesso(const UrnixFolders& folders) {
    std::string code;
    if (!ReadSecret("Código de acesso", code)) return 2;
    if (code.size() < acesso::kTamanhoMinimo) {
        std::fprintf(stderr, "O código de acesso precisa de ao menos %zu caracteres.\n",
                     acesso::kTamanhoMinimo);
        return 2;
    }
    const std::string ini = folders.Settings + "ini.conf";
    // Only the hash is handed on to be written; the typed code stays in this function.
    const std::string error = acesso::Gravar(ini, acesso::Hash(code));
    if (!error.empty()) {
        std::fprintf(stderr, "Código de acesso não gravado: %s\n", error.c_str());
        return 1;
    }
    std::fprintf(stderr, "Código de acesso gravado em %s (só o hash).\n", ini.c_str());
    return 0;
}

// The verb, the number of arguments, the name and the role are all checked before a password is
// asked for, so a mistyped command ends with 2 without a prompt. From there on, 1 means that the
// database failed or that the account was not in the state the verb needs.
int Operador(const UrnixFolders& folders, const std::vector<std::string>& args) {
    const std::string verb = args.empty() ? "" : args[0];
    if (verb == "listar" && args.size() == 1) {
        std::vector<TOperador> all;
        if (!OnDatabase(folders, [&](soci::session& sql) { all = operadores::Listar(sql); }))
            return 1;
        for (const auto& o : all)
            std::printf("%s\t%s\t%s\n", o.nome.c_str(), o.papel.c_str(),
                        o.ativo ? "ativo" : "desativado");
        return 0;
    }
    // The counts include the verb: "adicionar ana" is 2 and "adicionar ana supervisor" is 3, while
    // "senha ana x" is also 3 and is refused.
    const bool withName = (verb == "adicionar" && (args.size() == 2 || args.size() == 3)) ||
                          ((verb == "senha" || verb == "desativar") && args.size() == 2);
    if (!withName) {
        std::fprintf(stderr, "uso: urnix --operador adicionar NOME [operador|supervisor] | "
                             "senha NOME | desativar NOME | listar\n");
        return 2;
    }
    const std::string nome = args[1];
    // senha and desativar have exactly two arguments, so they get the default role here; it passes
    // the check below and is not used after it.
    const std::string papel = args.size() == 3 ? args[2] : "operador";
    if (!operadores::NomeValido(nome) || !operadores::PapelValido(papel)) {
        std::fprintf(stderr, "Nome (letras, dígitos, '.', '_' e '-', até 40) ou papel "
                             "(operador ou supervisor) inválido.\n");
        return 2;
    }
    // Stays empty for desativar, which needs no password. For the other verbs the typing and the
    // slow hash finish before OnDatabase starts, so no connection is held meanwhile.
    std::string hash;
    if (verb != "desativar") {
        std::string senha;
        if (!ReadPassword("Senha", senha)) return 2;
        hash = acesso::Hash(senha);
    }
    // Tells a refusal from a database failure: when the work ran but done is still false, the name
    // was already taken (adicionar) or not found (senha, desativar).
    bool done = false;
    if (!OnDatabase(folders, [&](soci::session& sql) {
            if (verb == "adicionar") done = operadores::Adicionar(sql, nome, hash, papel);
            if (verb == "senha") done = operadores::MudarSenha(sql, nome, hash);
            if (verb == "desativar") done = operadores::Desativar(sql, nome);
        }))
        return 1;
    if (!done) {
        std::fprintf(stderr,
                     verb == "adicionar" ? "O operador %s já existe.\n"
                                         : "O operador %s não existe.\n",
                     nome.c_str());
        return 1;
    }
    std::fprintf(stderr, "Operador %s: %s.\n", operadores::Normalizar(nome).c_str(),
                 verb == "adicionar" ? "adicionado"
                 : verb == "senha"   ? "senha trocada; suas sessões abertas terminam"
                                     : "desativado; suas sessões abertas terminam");
    return 0;
}

// Returns 1 for a database failure, for a key that is not accepted and for a trail that does not
// hold; the printed text tells them apart.
int VerificarAuditoria(const UrnixFolders& folders) {
    const std::string path = KeyFile(folders);
    cadeia::Verificacao v;
    std::string erro;
    // One snapshot: votes recorded while it reads never look like a break.
    if (!OnDatabase(
            folders,
            [&](soci::session& sql) {
                // The key error is caught inside the work because OnDatabase would drop its text.
                // The work then ends normally and OnDatabase returns true, which is why erro has
                // to be tested before v is used.
                try {
                    v = cadeia::Verificar(sql, cadeia::Conferir(sql, path),
                                          cadeia::LerMarca(MarkFile(folders)));
                } catch (const cadeia::ErroChave& e) {
                    erro = e.what();
                }
            },
            true))
        return 1;
    if (!erro.empty()) {
        std::fprintf(stderr, "%s\n", erro.c_str());
        return 1;
    }
    // Rows still waiting to be chained are mentioned but are not a failure: with 3 of them the
    // text is added and the exit code stays 0; with none the string is empty.
    const std::string pendentes = v.pendentes ? " (" + std::to_string(v.pendentes) +
                                                    " linhas do último minuto ainda a encadear)"
                                              : std::string();
    if (v.falhas.empty()) {
        std::printf("Auditoria íntegra: %lld linhas encadeadas; último valor %s%s\n", v.linhas,
                    v.ultimo.empty() ? "(trilha vazia)" : v.ultimo.c_str(), pendentes.c_str());
        return 0;
    }
    std::printf("A auditoria NÃO confere:\n");
    for (const auto& f : v.falhas)
        std::printf("  %s\n", f.c_str());
    return 1;
}

namespace {
// Under sudo the process runs as another user, so SUDO_USER is preferred, as it names who called
// it. An empty variable counts as unset, and "?" stands for a user id with no passwd entry.
std::string QuemRoda() {
    if (const char* sudo = std::getenv("SUDO_USER"); sudo && *sudo) return sudo;
    if (const passwd* pw = getpwuid(getuid())) return pw->pw_name;
    return "?";
}

// The buffer starts zeroed and gethostname gets one byte less than its size, so even a name cut at
// 255 bytes ends in a null.
std::string Maquina() {
    char host[256] = {};
    return ::gethostname(host, sizeof host - 1) == 0 && host[0] ? host : "?";
}
} // namespace

// Finding or making the key, recording its fingerprint and sealing the rows are one piece of work
// for OnDatabase, so a failure along the way records none of them. The mark file and the messages
// follow only when it succeeded.
int SelarAuditoriaAnterior(const UrnixFolders& folders) {
    const std::string path = KeyFile(folders);
    cadeia::Selagem s;
    std::string erro;
    bool criada = false;
    if (!OnDatabase(folders, [&](soci::session& sql) {
            try {
                std::string chave;
                try {
                    // Only a missing key file leads to the creation below. A file whose key is not
                    // the one recorded throws another ErroChave, which goes straight to the outer
                    // handler.
                    chave = cadeia::Conferir(sql, path);
                } catch (const cadeia::ChaveAusente&) {
                    // A trail that never had a key gets its first one here, and only such a one.
                    if (!cadeia::SemChaveNemSelos(sql)) throw;
                    chave = cadeia::CriarChave(path);
                    criada = true;
                    const std::string impressao = cadeia::Impressao(chave),
                                      origem = Maquina() + ":" + path;
                    // Written on the same session as the seals that follow, so the fingerprint and
                    // the seals made with that key are committed together. The origin reads
                    // "host:path".
                    sql << "update urnix_cadeia set chave = :c, chave_origem = :o where id = 1",
                        soci::use(impressao, "c"), soci::use(origem, "o");
                }
                s = cadeia::SelarAnteriores(sql, chave, criada, QuemRoda(), Maquina());
            } catch (const std::runtime_error& e) {
                erro = e.what();
                // A rollback does not reach the file system, so the new key file is removed by
                // hand. criada limits this to a key made in this run; a key that was there before
                // is never deleted.
                if (criada) std::remove(path.c_str());
                criada = false;
                throw; // nothing of it is committed
            }
        })) {
        if (!erro.empty()) std::fprintf(stderr, "Nada foi selado: %s\n", erro.c_str());
        return 1;
    }
    if (criada)
        std::printf("Chave da auditoria criada em %s: copie-a para as outras instâncias e guarde "
                    "uma cópia fora do servidor.\n",
                    path.c_str());
    if (!s.linhas && !s.fimSelado) {
        std::printf("Nada a selar: a trilha não tem linhas nem fim de um Urnix anterior.\n");
        return 0;
    }
    try {
        // The database already holds the seals here, so a mark that cannot be written is reported
        // without changing the exit code.
        cadeia::GravarMarca(MarkFile(folders), s.fim);
    } catch (const cadeia::ErroChave& e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
    if (s.linhas)
        std::printf("%d linhas de um Urnix anterior seladas (IDs %s a %s).\n", s.linhas,
                    s.primeiroId.c_str(), s.ultimoId.c_str());
    if (s.fimSelado) std::printf("Fim da trilha de um Urnix anterior selado.\n");
    std::printf("Trilha com %lld linhas encadeadas; a selagem ficou registrada nela.\n",
                s.fim.posicao);
    return 0;
}

// The figures are read in one call, and both files are then built in memory before either is
// written, so a PDF that cannot be made leaves no lone CSV behind.
int Relatorio(const UrnixFolders& folders, const std::string& pasta) {
    TRelatorio r;
    if (!OnDatabase(folders, [&](soci::session& sql) { r = LevantarRelatorio(sql); })) return 1;
    // An empty folder becomes "./", "saida" becomes "saida/" and "saida/" stays as it is. The
    // folder is not created; a missing one shows up below as a file that cannot be written.
    const std::string dir = pasta.empty() ? "./" : (pasta.back() == '/' ? pasta : pasta + "/");
    struct File {
        std::string path, bytes;
    };
    File files[2];
    try {
        files[0] = {dir + NomeRelatorio(r, ".pdf"), RelatorioPdf(r)};
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    files[1] = {dir + NomeRelatorio(r, ".csv"), RelatorioCsv(r)};
    for (const File& f : files) {
        std::ofstream out(f.path, std::ios::binary | std::ios::trunc);
        out << f.bytes;
        // Closing flushes the last buffered bytes, so the test comes after it: one check then
        // covers the opening, the writing and a disk that fills up at the end.
        out.close();
        if (!out) {
            std::fprintf(stderr, "Não foi possível gravar %s\n", f.path.c_str());
            return 1;
        }
        std::printf("%s\n", f.path.c_str());
    }
    return 0;
}
} // namespace comandos
