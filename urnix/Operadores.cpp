/*
 * Keeps the operator accounts in urnix_operador through a session the caller supplies. No function
 * here starts or commits a transaction, so that stays with the caller. Names are checked and
 * lower-cased before they reach a query, and each update raises versao, the number by which an
 * earlier sign-in is told from the current account.
 */
#include "Operadores.h"

#include <soci/soci-config.h>
#undef SOCI_HAVE_BOOST
#undef SOCI_HAVE_BOOST_DATE_TIME
#include <soci/soci.h>

namespace operadores {
// Explicit ASCII ranges keep the test independent of the locale; accented letters are refused.
bool NomeValido(const std::string& nome) {
    if (nome.empty() || nome.size() > 40) return false;
    for (char c : nome)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '_' || c == '-'))
            return false;
    return true;
}

bool PapelValido(const std::string& papel) {
    return papel == "operador" || papel == "supervisor";
}

// Adicionar stores names in this form, so "Ana" and "ana" are one account.
std::string Normalizar(const std::string& nome) {
    std::string n = nome;
    for (char& c : n)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return n;
}

bool Existem(soci::session& sql) {
    int n = 0;
    // The inner query stops at one row, so n is 0 or 1 whatever the table's size.
    sql << "select count(*) from (select first 1 nome from urnix_operador)", soci::into(n);
    return n > 0;
}

namespace {
// Reads by position: the selects in Buscar and Listar must keep this column order.
TOperador Read(const soci::row& r) {
    TOperador o;
    o.nome = r.get<std::string>(0);
    o.senha = r.get<std::string>(1);
    o.papel = r.get<std::string>(2);
    o.ativo = r.get<std::string>(3).rfind('S', 0) == 0; // CHAR(1) comes padded over UTF8
    o.versao = r.get<int>(4);
    return o;
}
} // namespace

std::optional<TOperador> Buscar(soci::session& sql, const std::string& nome) {
    if (!NomeValido(nome)) return std::nullopt;
    const std::string n = Normalizar(nome);
    soci::row r;
    sql << "select nome, senha, papel, ativo, versao from urnix_operador where nome = :n",
        soci::use(n, "n"), soci::into(r);
    if (!sql.got_data()) return std::nullopt;
    return Read(r);
}

bool Adicionar(soci::session& sql, const std::string& nome, const std::string& hash,
               const std::string& papel) {
    // Buscar also finds deactivated accounts, so their names cannot be added again.
    if (!NomeValido(nome) || !PapelValido(papel) || Buscar(sql, nome)) return false;
    const std::string n = Normalizar(nome);
    sql << "insert into urnix_operador (nome, senha, papel) values (:n, :s, :p)", soci::use(n, "n"),
        soci::use(hash, "s"), soci::use(papel, "p");
    return true;
}

namespace {
// set is pasted into the SQL, so it must be fixed text, with :s in it exactly when hash is given.
bool Update(soci::session& sql, const std::string& nome, const std::string& set,
            const std::string* hash) {
    if (!NomeValido(nome)) return false;
    const std::string n = Normalizar(nome);
    const std::string q = "update urnix_operador set " + set +
                          ", versao = versao + 1, alterado_em = current_timestamp where nome = :n";
    soci::statement st = hash ? (sql.prepare << q, soci::use(*hash, "s"), soci::use(n, "n"))
                              : (sql.prepare << q, soci::use(n, "n"));
    st.execute(true);
    // An unknown name updates no row and gives false.
    return st.get_affected_rows() == 1;
}
} // namespace

bool MudarSenha(soci::session& sql, const std::string& nome, const std::string& hash) {
    return Update(sql, nome, "senha = :s", &hash);
}

bool Desativar(soci::session& sql, const std::string& nome) {
    return Update(sql, nome, "ativo = 'N'", nullptr);
}

std::vector<TOperador> Listar(soci::session& sql) {
    std::vector<TOperador> all;
    soci::rowset<soci::row> rs =
        sql.prepare << "select nome, senha, papel, ativo, versao from urnix_operador order by nome";
    for (const soci::row& r : rs)
        all.push_back(Read(r));
    return all;
}
} // namespace operadores
