#pragma once
// What an administrator runs on the server's machine: urnix with an option instead of the
// server. Each answers the program's exit code: 0 done, 1 failed, 2 misused.
#include "ServerModule.h"

#include <string>
#include <vector>

namespace comandos {
// --definir-codigo-acesso: the shared access code, read from standard input.
int DefinirCodigoAcesso(const UrnixFolders& folders);
// --operador adicionar NOME [operador|supervisor] | senha NOME | desativar NOME | listar
int Operador(const UrnixFolders& folders, const std::vector<std::string>& args);
// --verificar-auditoria: checks the trail and every vote; prints what does not hold.
int VerificarAuditoria(const UrnixFolders& folders);
// --selar-auditoria-anterior: the upgrade of a trail an earlier Urnix wrote, once, before this
// Urnix first starts on it.
int SelarAuditoriaAnterior(const UrnixFolders& folders);
// --relatorio [PASTA]: the closing report as PDF and CSV in PASTA (the current folder).
int Relatorio(const UrnixFolders& folders, const std::string& pasta);
} // namespace comandos
