// Which key seals a database's audit trail: made once, at the first start on a database without
// a trail; every other start needs that key. A trail an earlier Urnix wrote is upgraded once,
// by an administrator's command. Real Urnix instances and real Firebird.
#include "Cadeia.h"
#include "urnix_client.h"
#include "urnix_process.h"
#include "urnix_test_db.h"

#include <soci/soci-config.h>
#undef SOCI_HAVE_BOOST
#undef SOCI_HAVE_BOOST_DATE_TIME
#include <soci/firebird/soci-firebird.h>
#include <soci/soci.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <fstream>
#include <gtest/gtest.h>

using urnixtest::Pagina;
using urnixtest::Scalar;

namespace {
std::string Settings(const std::string& keyFile) {
    return "[Auditoria]\r\nChave=" + keyFile + "\r\n";
}

void Vote(const UrnixProcess& server, int member) {
    Pagina p("http://127.0.0.1:" + std::to_string(server.Port()));
    ASSERT_EQ(p.Open(), 200);
    ASSERT_TRUE(p.SignIn());
    p.Event("btnPesquisar", "click", std::to_string(member));
    ASSERT_EQ(Pagina::Alert(p.Event("edtVotar", "click", std::to_string(member))), "Sucesso");
}

void Chained(const std::string& db) {
    QElapsedTimer t;
    t.start();
    const char* waiting = "select count(*) from urnix_auditoria where posicao is null";
    while (Scalar(db, waiting) != "0" && t.elapsed() < 30000)
        QThread::msleep(100);
    ASSERT_EQ(Scalar(db, waiting), "0");
}

ProgramRun Urnix(const UrnixProcess& server, const char* option) {
    return RunUrnix(server.Folder(), {QString::fromLatin1(option)});
}

// Starts a Urnix on the database with the key file given; it must refuse, saying said.
void Refuses(const std::string& db, const std::string& keyFile, const std::string& said) {
    UrnixProcess other(db, {}, false, Settings(keyFile));
    EXPECT_FALSE(other.Started()) << keyFile;
    EXPECT_EQ(other.ExitCode(), 1);
    EXPECT_NE(other.Log().find(said), std::string::npos) << said << "\n" << other.Log();
}

std::unique_ptr<soci::session> Connect(const std::string& db) {
    return std::make_unique<soci::session>(
        *soci::factory_firebird(), "service=127.0.0.1/3050:" + db + " user=SYSDBA password=\"" +
                                       urnixtest::Password() + "\" charset=UTF8");
}
} // namespace

TEST(ChaveAuditoriaTest, TheFirstStartMakesTheKeyAndEveryOtherStartNeedsThatKey) {
    const std::string db = urnixtest::FreshDatabase("chave");
    QTemporaryDir a, b;
    const std::string keyA = a.path().toStdString() + "/auditoria.chave";
    UrnixProcess first(db, {}, false, Settings(keyA));
    ASSERT_TRUE(first.Started()) << first.Log();
    EXPECT_NE(first.Log().find("auditoria: chave criada em " + keyA), std::string::npos)
        << first.Log();
    Vote(first, 1001);
    Chained(db);

    // A second instance without the key, with another one, with one it cannot read.
    const std::string keyB = b.path().toStdString() + "/auditoria.chave";
    Refuses(db, keyB, "chave da auditoria ausente: copie-a de ");
    Refuses(db, keyB, ":" + keyA + " para " + keyB);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(keyB))); // no key made for it
    std::ofstream(keyB) << std::string(64, 'a') << "\n";
    Refuses(db, keyB, "a chave da auditoria em " + keyB + " não é a desta base");
    const std::string folder = b.path().toStdString() + "/pasta.chave";
    QDir().mkpath(QString::fromStdString(folder));
    Refuses(db, folder, "chave da auditoria ilegível em " + folder);

    // The first instance's key lost: it does not start with a new one.
    first.Stop();
    const std::string copy = b.path().toStdString() + "/copia.chave";
    ASSERT_TRUE(QFile::copy(QString::fromStdString(keyA), QString::fromStdString(copy)));
    std::remove(keyA.c_str());
    first.Start();
    EXPECT_FALSE(first.Started());
    EXPECT_NE(first.Log().find("chave da auditoria ausente: copie-a de "), std::string::npos)
        << first.Log();
    EXPECT_FALSE(QFile::exists(QString::fromStdString(keyA)));

    // With the key copied, another instance records on the same trail.
    UrnixProcess second(db, {}, false, Settings(copy));
    ASSERT_TRUE(second.Started()) << second.Log();
    Vote(second, 1002);
    Chained(db);
    const ProgramRun check = Urnix(second, "--verificar-auditoria");
    EXPECT_EQ(check.exit, 0) << check.out << check.err;
}

// An earlier Urnix's trail without seals nor key: Urnix waits for the upgrade, which seals it
// once, makes its key and says so in the trail; the command seals nothing a second time.
TEST(ChaveAuditoriaTest, AnUnsealedTrailOfAnEarlierUrnixIsSealedOnceByTheUpgradeCommand) {
    const std::string db = urnixtest::FreshDatabase("chave-anterior");
    urnixtest::Execute(db, "update urnix set data_voto = date '2026-11-03', hora_voto = time "
                           "'09:15:00' where cod_associado = 1001");
    urnixtest::Execute(db, "insert into urnix_auditoria (id, momento, acao, cod_associado, "
                           "endereco, sessao) values (next value for gen_urnix_auditoria_id, "
                           "timestamp '2026-11-03 09:14:50', 'pesquisa', 1001, '10.0.0.9', "
                           "'antiga')");
    urnixtest::Execute(db, "insert into urnix_auditoria (id, momento, acao, cod_associado, "
                           "endereco, sessao, cod_voto, voto_data, voto_hora) select next value "
                           "for gen_urnix_auditoria_id, timestamp '2026-11-03 09:15:00', 'voto', "
                           "1001, '10.0.0.9', 'antiga', cod_voto, data_voto, hora_voto from urnix "
                           "where cod_associado = 1001");
    QTemporaryDir keys;
    const std::string key = keys.path().toStdString() + "/auditoria.chave";
    UrnixProcess server(db, {}, false, Settings(key));
    EXPECT_FALSE(server.Started());
    EXPECT_NE(server.Log().find("rode urnix --selar-auditoria-anterior"), std::string::npos)
        << server.Log();
    EXPECT_FALSE(QFile::exists(QString::fromStdString(key)));

    const ProgramRun upgrade = Urnix(server, "--selar-auditoria-anterior");
    ASSERT_EQ(upgrade.exit, 0) << upgrade.out << upgrade.err;
    EXPECT_NE(upgrade.out.find("Chave da auditoria criada em " + key), std::string::npos)
        << upgrade.out;
    EXPECT_NE(upgrade.out.find("2 linhas de um Urnix anterior seladas"), std::string::npos)
        << upgrade.out;
    EXPECT_EQ(Scalar(db, "select count(*) from urnix_auditoria where acao = 'selagem' and "
                         "posicao is not null"),
              "1");
    server.Start();
    ASSERT_TRUE(server.Started()) << server.Log();
    Vote(server, 1002);
    Chained(db);
    const ProgramRun check = Urnix(server, "--verificar-auditoria");
    EXPECT_EQ(check.exit, 0) << check.out << check.err;
    EXPECT_NE(check.out.find("Auditoria íntegra: 5 linhas encadeadas"), std::string::npos)
        << check.out;
    const ProgramRun again = Urnix(server, "--selar-auditoria-anterior");
    EXPECT_EQ(again.exit, 1);
    EXPECT_NE(again.err.find("a selagem da auditoria anterior já foi feita"), std::string::npos)
        << again.err;
}

// A chain an earlier Urnix kept (its own links, its end without a seal): Urnix waits for the
// upgrade, which seals that end once; an end that loses its seal after that is not sealed again.
TEST(ChaveAuditoriaTest, AnEarlierUrnixsChainEndIsSealedOnceByTheUpgradeCommand) {
    const std::string db = urnixtest::FreshDatabase("chave-fim-anterior");
    QTemporaryDir keys;
    const std::string keyFile = keys.path().toStdString() + "/auditoria.chave";
    UrnixProcess server(db, {}, false, Settings(keyFile));
    ASSERT_TRUE(server.Started()) << server.Log();
    Vote(server, 1001);
    Vote(server, 1002);
    Chained(db);
    server.Stop();
    // The links as the earlier Urnix made them, and its end without a seal or a fingerprint.
    {
        const std::string key = cadeia::Chave(keyFile);
        auto sql = Connect(db);
        std::vector<std::pair<long long, std::string>> rows;
        {
            soci::rowset<soci::row> rs =
                (sql->prepare << "select posicao, selo from urnix_auditoria order by posicao");
            for (const soci::row& r : rs)
                rows.emplace_back(r.get<long long>(0), r.get<std::string>(1));
        }
        std::string previous;
        for (const auto& [p, selo] : rows) {
            previous = cadeia::Elo(key, previous, p, selo, false);
            *sql << "update urnix_auditoria set cadeia = :c where posicao = :p",
                soci::use(previous), soci::use(p);
        }
        *sql << "update urnix_cadeia set valor = :v, selo = null, chave = null where id = 1",
            soci::use(previous);
        sql->commit();
    }
    std::remove((server.Folder() + "/auditoria.fim").c_str()); // an earlier Urnix kept none
    server.Start();
    EXPECT_FALSE(server.Started());
    EXPECT_NE(server.Log().find("o fim da trilha foi gravado por um Urnix anterior"),
              std::string::npos)
        << server.Log();
    const ProgramRun upgrade = Urnix(server, "--selar-auditoria-anterior");
    ASSERT_EQ(upgrade.exit, 0) << upgrade.out << upgrade.err;
    EXPECT_NE(upgrade.out.find("Fim da trilha de um Urnix anterior selado"), std::string::npos)
        << upgrade.out;
    server.Start();
    ASSERT_TRUE(server.Started()) << server.Log();
    Vote(server, 1003);
    Chained(db);
    EXPECT_EQ(Urnix(server, "--verificar-auditoria").exit, 0);
    urnixtest::Execute(db, "update urnix_cadeia set selo = null where id = 1");
    const ProgramRun again = Urnix(server, "--selar-auditoria-anterior");
    EXPECT_EQ(again.exit, 1);
    EXPECT_NE(again.err.find("já foi feita"), std::string::npos) << again.err;
    EXPECT_NE(Urnix(server, "--verificar-auditoria").out.find("fim da trilha: sem selo"),
              std::string::npos);
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
