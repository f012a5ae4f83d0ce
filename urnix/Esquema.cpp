/*
 * Compares Firebird's system tables with the lists below and creates what is missing. Garantir
 * goes through tables and sequence, then columns, then the numbering of old rows, then indexes,
 * and last the single row of URNIX_CADEIA. The order matters: columns need their table, and the
 * indexes are on columns that kColunas adds. Names travel as keys with a one-letter kind in front,
 * which Existing builds and Change checks again after an error.
 */
#include "Esquema.h"

#include <soci/soci-config.h>
#undef SOCI_HAVE_BOOST
#undef SOCI_HAVE_BOOST_DATE_TIME
#include <soci/soci.h>

#include <mutex>
#include <set>

namespace esquema {
namespace {
// Names are in upper case because Firebird stores unquoted names so, and the keys are compared
// exactly.
struct Coluna {
    const char* table;
    const char* column;
    const char* type;
};
// The audit trail's columns beyond the first ones (a database from before them gets them).
const Coluna kColunas[] = {
    {"URNIX_AUDITORIA", "ID", "bigint"},
    {"URNIX_AUDITORIA", "OPERADOR", "varchar(40)"},
    {"URNIX_AUDITORIA", "DISPOSITIVO", "varchar(80)"},
    {"URNIX_AUDITORIA", "COD_VOTO", "integer"},
    {"URNIX_AUDITORIA", "VOTO_DATA", "date"},
    {"URNIX_AUDITORIA", "VOTO_HORA", "time"},
    {"URNIX_AUDITORIA", "POSICAO", "bigint"},
    {"URNIX_AUDITORIA", "CADEIA", "varchar(64)"},
    {"URNIX_AUDITORIA", "SELO", "varchar(64)"},
    {"URNIX_CADEIA", "SELO", "varchar(64)"},
    {"URNIX_CADEIA", "CHAVE", "varchar(64)"},
    {"URNIX_CADEIA", "CHAVE_ORIGEM", "varchar(200)"},
};

struct Objeto {
    const char* kind; // "R" table, "G" sequence, "I" index
    const char* name;
    const char* ddl;
};
// These are the tables' first shapes; later columns of the audit trail belong in kColunas, which
// serves new and old databases alike.
const Objeto kObjetos[] = {
    {"R", "URNIX_AUDITORIA",
     "create table URNIX_AUDITORIA (MOMENTO timestamp default current_timestamp not null, "
     "ACAO varchar(16) not null, COD_ASSOCIADO integer, ENDERECO varchar(64), SESSAO "
     "varchar(16))"},
    {"G", "GEN_URNIX_AUDITORIA_ID", "create sequence GEN_URNIX_AUDITORIA_ID"},
    {"R", "URNIX_CADEIA",
     "create table URNIX_CADEIA (ID smallint not null, POSICAO bigint default 0 not null, "
     "VALOR varchar(64), constraint PK_URNIX_CADEIA primary key (ID))"},
    {"R", "URNIX_OPERADOR",
     "create table URNIX_OPERADOR (NOME varchar(40) not null, SENHA varchar(128) not null, "
     "PAPEL varchar(12) default 'operador' not null, ATIVO char(1) default 'S' not null, "
     "VERSAO integer default 1 not null, CRIADO_EM timestamp default current_timestamp, "
     "ALTERADO_EM timestamp, constraint PK_URNIX_OPERADOR primary key (NOME))"},
};
// Kept apart from kObjetos because ID, COD_VOTO and POSICAO exist only after the column step.
const Objeto kIndices[] = {
    {"I", "IX_URNIX_AUDITORIA_ID",
     "create unique index IX_URNIX_AUDITORIA_ID on URNIX_AUDITORIA (ID)"},
    {"I", "IX_URNIX_AUDITORIA_VOTO",
     "create index IX_URNIX_AUDITORIA_VOTO on URNIX_AUDITORIA (COD_VOTO)"},
    {"I", "IX_URNIX_AUDITORIA_POSICAO",
     "create index IX_URNIX_AUDITORIA_POSICAO on URNIX_AUDITORIA (POSICAO)"},
};

// Trailing blanks are stripped, since a padded name would not equal its key and its object would
// be created again.
std::set<std::string> Names(soci::session& sql, const char* query) {
    std::set<std::string> names;
    soci::rowset<std::string> rs = sql.prepare << query;
    for (const std::string& n : rs) {
        std::string t = n;
        while (!t.empty() && t.back() == ' ')
            t.pop_back();
        names.insert(t);
    }
    return names;
}

// The prefix keeps the kinds apart in one set: the table gives "RURNIX_CADEIA" and its column
// "CURNIX_CADEIA.SELO".
std::set<std::string> Existing(soci::session& sql) {
    std::set<std::string> all;
    for (const char* q :
         {"select 'R' || trim(rdb$relation_name) from rdb$relations",
          "select 'G' || trim(rdb$generator_name) from rdb$generators",
          "select 'I' || trim(rdb$index_name) from rdb$indices",
          "select 'C' || trim(rdb$relation_name) || '.' || trim(rdb$field_name) "
          "from rdb$relation_fields where rdb$relation_name starting with 'URNIX_'"})
        for (const auto& n : Names(sql, q))
            all.insert(n);
    // Ends the reading transaction, so that a later call reads the catalogue anew, with what
    // others have committed since.
    sql.commit();
    return all;
}

// Runs one change; another Urnix making the same change at once is no error.
void Change(soci::session& sql, const std::string& ddl, const std::string& key) {
    // After an error the catalogue decides: if key is there now, another instance made the change
    // and the error is dropped; if not, the throw below passes on the database's first error. A
    // failing rollback is swallowed so that it does not replace that error.
    try {
        sql << ddl;
        sql.commit();
    } catch (const soci::soci_error&) {
        try {
            sql.rollback();
        } catch (const soci::soci_error&) {
        }
        if (!Existing(sql).count(key)) throw;
    }
}
} // namespace

// Commits and rolls back on sql, so the caller must have no unfinished work on it. The lock is
// held to the end: a second thread waits, then finds the database in done and returns.
void Garantir(soci::session& sql, const std::string& database) {
    static std::mutex lock;
    static std::set<std::string> done;
    std::lock_guard<std::mutex> g(lock);
    if (done.count(database)) return;
    std::set<std::string> have = Existing(sql);
    for (const Objeto& o : kObjetos)
        if (!have.count(std::string(o.kind) + o.name))
            Change(sql, o.ddl, std::string(o.kind) + o.name);
    bool newId = false;
    // have is from before the tables were created, so a new table's columns count as missing and
    // are added here too. On a new database newId therefore becomes true as well, and the
    // numbering finds no rows.
    for (const Coluna& c : kColunas) {
        const std::string key = std::string("C") + c.table + "." + c.column;
        if (have.count(key)) continue;
        Change(sql, std::string("alter table ") + c.table + " add " + c.column + " " + c.type, key);
        newId = newId || std::string(c.column) == "ID";
    }
    if (newId) {
        // Rows from before the chain get their numbers in the order they were written.
        sql << "update urnix_auditoria set id = next value for GEN_URNIX_AUDITORIA_ID "
               "where id is null order by momento";
        sql.commit();
    }
    for (const Objeto& o : kIndices)
        if (!have.count(std::string(o.kind) + o.name))
            Change(sql, o.ddl, std::string(o.kind) + o.name);
    // The chain's state lives in the row with id 1, which other code updates by that id; without
    // the row such an update would change nothing. When two instances insert it at once, the
    // primary key refuses the second.
    int head = 0;
    sql << "select count(*) from urnix_cadeia where id = 1", soci::into(head);
    if (head == 0) {
        try {
            sql << "insert into urnix_cadeia (id, posicao) values (1, 0)";
            sql.commit();
        } catch (const soci::soci_error&) {
            sql.rollback(); // another Urnix added it
        }
    } else {
        sql.commit();
    }
    // Reached only when everything succeeded, so after an exception the next call starts over.
    done.insert(database);
}
} // namespace esquema
