#pragma once
// The operators' personal accounts (URNIX_OPERADOR), shared by every Urnix on the database.
// A password is kept only as libsodium's Argon2id hash. VERSAO grows with every change of the
// account, so a session signed in with an older version ends at its next request.
#include <optional>
#include <string>
#include <vector>

namespace soci {
class session;
}

struct TOperador {
    std::string nome, senha, papel; // senha: the hash
    bool ativo = true;
    int versao = 1;
    bool Supervisor() const { return papel == "supervisor"; }
};

namespace operadores {
// Letters, digits, ".", "_" and "-", 1 to 40 of them; compared without regard to case.
bool NomeValido(const std::string& nome);
bool PapelValido(const std::string& papel);
// Names are kept in lower case.
std::string Normalizar(const std::string& nome);
bool Existem(soci::session& sql);
std::optional<TOperador> Buscar(soci::session& sql, const std::string& nome);
// Each answers false when the account is missing (Adicionar: when it exists). The caller commits.
bool Adicionar(soci::session& sql, const std::string& nome, const std::string& hash,
               const std::string& papel);
bool MudarSenha(soci::session& sql, const std::string& nome, const std::string& hash);
bool Desativar(soci::session& sql, const std::string& nome);
std::vector<TOperador> Listar(soci::session& sql);
} // namespace operadores
