/*
 * Gives database tests a Firebird database prepared for them and an ini.conf that points to it.
 * FreshDatabase asks the test support code for the database and then adds its own rows through
 * Execute. Execute and Scalar open a connection per call and commit before it closes, so nothing
 * stays open between steps. WriteIniConf writes the same server and password that Connect uses.
 */
#include "urnix_test_db.h"
#include "CodigoAcesso.h"
#include "TestSupport.h"

#include <soci/soci-config.h>
#undef SOCI_HAVE_BOOST
#undef SOCI_HAVE_BOOST_DATE_TIME
#include <soci/firebird/soci-firebird.h>
#include <soci/soci.h>

#include <fstream>
#include <gtest/gtest.h>

namespace urnixtest {
std::string Password() {
    return testsupport::DatabasePassword().toStdString();
}

namespace {
std::string Connect(const std::string& db) {
    return "service=127.0.0.1/3050:" + db + " user=SYSDBA password=" + Password() + " charset=UTF8";
}
} // namespace

void Execute(const std::string& database, const std::string& sql) {
    soci::session s(*soci::factory_firebird(), Connect(database));
    s << sql;
    s.commit();
}

std::string Scalar(const std::string& database, const std::string& sql) {
    soci::session s(*soci::factory_firebird(), Connect(database));
    soci::indicator ind = soci::i_ok;
    std::string out;
    // The indicator lets a null arrive without an exception; soci throws on a null read into a
    // plain variable.
    s << sql, soci::into(out, ind);
    s.commit();
    return ind == soci::i_null ? std::string() : out;
}

std::string FreshDatabase(const std::string& name) {
    const std::string db =
        testsupport::FreshDatabase(QString::fromStdString(name), true).toStdString();
    // An empty path goes straight back to the caller, before an insert is tried on it.
    if (db.empty()) return db;
    // A member whose company and status match nothing, and one already voted.
    Execute(
        db,
        "insert into associado (codigo, nome, nascimento, cpf, empresa, status) "
        "values (2001, 'Sem Empresa', '1970-01-02', '000.000.000-00', '99.999.999/9999-99', 99)");
    Execute(db, "insert into urnix (cod_associado) values (2001)");
    return db;
}

const char* const kCodigo = "codigo-de-teste-42";

void WriteIniConf(const std::string& folder, const std::string& database, const std::string& extra,
                  bool withCode) {
    std::ofstream f(folder + "/ini.conf", std::ios::binary);
    f << "[Banco de dados]\r\nDatabase=" << database
      << "\r\nUser_Name=SYSDBA\r\nPassword=" << Password()
      << "\r\nDriverID=FB\r\nServer=127.0.0.1\r\nPort=3050\r\nProtocol=TCPIP\r\n";
    if (withCode) {
        // Hash needs libsodium started; starting it again does no harm.
        acesso::Iniciar();
        // The cheapest costs keep the tests quick; the server checks any stored costs.
        f << "[Acesso]\r\nCodigoAcesso=" << acesso::Hash(kCodigo, true) << "\r\n";
    }
    // Text in extra without a section header joins the last section written: [Acesso] with a code,
    // [Banco de dados] without.
    f << extra;
}
} // namespace urnixtest
