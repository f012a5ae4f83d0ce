// The audit trail that shows tampering, checked by urnix --verificar-auditoria, and the closing
// report: real Urnix instances, real Firebird, changes made with isql behind Urnix's back.
#include "urnix_client.h"
#include "urnix_process.h"
#include "urnix_test_db.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <atomic>
#include <thread>

using urnixtest::Pagina;
using urnixtest::Scalar;

namespace {
using Saida = ProgramRun;

// An empty home, the default, reaches RunProgram as an empty string. The result carries the exit
// code and both output streams, which the callers check separately.
Saida Executar(const QString& program, const QStringList& args, const std::string& input,
               const QString& home = {}) {
    return RunProgram(program, args, input, home.toStdString());
}

// Runs the program once with a command-line option, as a process apart from any server a test has
// started. The tests pass a server's Folder() as home, so the check or report goes by that
// instance's settings.
Saida Urnix(const std::string& home, const QStringList& args) {
    return RunUrnix(home, args);
}

// SQL run by isql, as someone with the database's password would, behind Urnix's back.
void Isql(const std::string& db, const std::string& sql) {
    // The commit is appended here, so callers pass bare statements and a change is committed when
    // the call returns. The password is an argument of its own and needs no quoting.
    const Saida r = Executar(QStringLiteral("isql-fb"),
                             {"-q", "-user", "SYSDBA", "-password",
                              QString::fromStdString(urnixtest::Password()),
                              QString::fromStdString("127.0.0.1/3050:" + db)},
                             sql + "\ncommit;\n");
    // Both tests are needed: a refused statement is also looked for in the error text, not only in
    // the exit code. An ASSERT in a helper leaves only that helper, so a caller's loop goes on to
    // its next step, and the failure still counts against the test.
    ASSERT_EQ(r.exit, 0) << sql << "\n" << r.out << r.err;
    ASSERT_EQ(r.err.find("Statement failed"), std::string::npos) << sql << "\n" << r.err;
}

// Waits until every audit row is chained.
void Chained(const std::string& db) {
    // A row's posicao stays null until it is given its place, and that happens some time after the
    // vote is answered. Tests that read positions, links or the end of the chain call this first,
    // or they would read them half-written.
    QElapsedTimer t;
    t.start();
    while (Scalar(db, "select count(*) from urnix_auditoria where posicao is null") != "0" &&
           t.elapsed() < 30000)
        QThread::msleep(100);
    // The loop above also ends when 30 seconds have passed, so the count is read again to tell a
    // finished chain from a timeout.
    ASSERT_EQ(Scalar(db, "select count(*) from urnix_auditoria where posicao is null"), "0");
}

// Members 6001.. on the voting list (at most 1,000: the recursion's depth).
void Members(const std::string& db, int count) {
    // The recursion starts at 0 and adds a row while i < count - 1, so count = 1000 gives i =
    // 0..999 and the codes 6001..7000. A count of 1 gives just 6001.
    const std::string series = "with recursive n (i) as (select 0 from rdb$database union all "
                               "select i + 1 from n where i < " +
                               std::to_string(count - 1) + ") ";
    // The members go in before their rows in urnix, which refer to them by code. Both inserts use
    // the same series, so each new member gets one row on the voting list.
    urnixtest::Execute(db, "insert into associado (codigo, nome) " + series +
                               "select 6001 + i, 'Associado ' || (6001 + i) from n");
    urnixtest::Execute(db,
                       "insert into urnix (cod_associado) " + series + "select 6001 + i from n");
}

// The lookup limit is set far above what a test here needs, since each vote is preceded by a
// lookup and a thousand voters come from one address. Instances given the same key file path work
// with the same key, which two servers on one chain need.
std::string Settings(const std::string& keyFile) {
    return "[Servidor]\r\nPesquisas por janela=100000\r\n[Auditoria]\r\nChave=" + keyFile + "\r\n";
}

// Signs in with the shared code and votes each member of the list (a lookup, then the vote).
void VoteAll(const std::string& url, const std::vector<int>& members) {
    // Each call opens a page and a session of its own, so several threads can run it at once
    // without sharing anything.
    Pagina p(url);
    ASSERT_EQ(p.Open(), 200);
    ASSERT_TRUE(p.SignIn());
    // Each member leaves two audit rows, a 'pesquisa' and a 'voto', and signing in adds none.
    // Three members therefore make a trail of 6 rows; the expected counts and the cut position in
    // the tests below rest on this.
    for (int m : members) {
        p.Event("btnPesquisar", "click", std::to_string(m));
        ASSERT_EQ(Pagina::Alert(p.Event("edtVotar", "click", std::to_string(m))), "Sucesso") << m;
    }
}
} // namespace

// Two instances share one chain: a thousand votes, half through each, check clean.
TEST(AuditoriaTest, AThousandVotesFromTwoInstancesCheckCleanAndTheReportAddsThemUp) {
    // The voting list ends up with 1004 members: the 4 that the fresh database already has and the
    // 1000 added here. Only the added ones vote.
    const std::string db = urnixtest::FreshDatabase("auditoria-mil");
    Members(db, 1000);
    // Declared before the servers in each test, so it is destroyed after them and the key file is
    // there for as long as they run.
    QTemporaryDir keys;
    const std::string ini = Settings(keys.path().toStdString() + "/auditoria.chave");
    UrnixProcess a(db, {}, false, ini);
    ASSERT_TRUE(a.Started());
    UrnixProcess b(db, {}, false, ini);
    ASSERT_TRUE(b.Started());
    std::vector<std::thread> voters;
    // Four voters take every fourth member: t = 0 gets 6001, 6005 .. 6997 and t = 3 gets 6004 ..
    // 7000, 250 each with none in common. Odd t goes to b and even t to a, so each instance takes
    // 500 votes while the other is also writing to the chain.
    for (int t = 0; t < 4; ++t) {
        std::vector<int> mine;
        for (int m = 6001 + t; m <= 7000; m += 4)
            mine.push_back(m);
        const UrnixProcess& server = t % 2 ? b : a;
        // The thread keeps its own copies of the address and the list, so mine may go out of scope
        // at the end of this round.
        voters.emplace_back(VoteAll, "http://127.0.0.1:" + std::to_string(server.Port()), mine);
    }
    // Checks while the votes go in: one snapshot each, no false alarm.
    std::atomic<bool> voting{true};
    // Plain variables are enough: only the checker thread writes them, and they are read after it
    // has been joined. Only the stop flag is touched by two threads at once.
    std::vector<std::string> alarms;
    int checks = 0;
    std::thread checker([&] {
        while (voting) {
            const Saida c = Urnix(b.Folder(), {"--verificar-auditoria"});
            ++checks;
            if (c.exit != 0) alarms.push_back(c.out + c.err);
        }
    });
    for (auto& v : voters)
        v.join();
    // Cleared after the last voter has finished, so the checks cover the whole time of voting. A
    // check already running is completed before the join returns.
    voting = false;
    checker.join();
    EXPECT_GT(checks, 0);
    // The text after << is evaluated only when the expectation fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(alarms.empty()) << alarms.size() << " of " << checks << ": " << alarms.front();
    // The votes are all in, but the newest audit rows may still wait for their place; the exact
    // count of 2000 below holds only after this.
    Chained(db);
    EXPECT_EQ(Scalar(db, "select count(*) from urnix where data_voto is not null"), "1000");
    // Both instances chained rows: neither waited for the other's turn to end for good.
    const Saida check = Urnix(a.Folder(), {"--verificar-auditoria"});
    EXPECT_EQ(check.exit, 0) << check.out << check.err;
    // rfind with start 0 matches only at the beginning, so this is a "starts with" test. The
    // number is 1000 lookups plus 1000 votes.
    EXPECT_EQ(check.out.rfind("Auditoria íntegra: 2000 linhas encadeadas; último valor ", 0), 0u)
        << check.out;

    QTemporaryDir out;
    const Saida report = Urnix(a.Folder(), {"--relatorio", out.path()});
    ASSERT_EQ(report.exit, 0) << report.err;
    std::string pdf, csv;
    std::istringstream lines(report.out);
    for (std::string line; std::getline(lines, line);) {
        // The report prints the paths of the files it wrote, one to a line, and they are told
        // apart by their ending. The size test comes first because substr would throw on a line
        // shorter than four characters.
        if (line.size() > 4 && line.substr(line.size() - 4) == ".pdf") pdf = line;
        if (line.size() > 4 && line.substr(line.size() - 4) == ".csv") csv = line;
    }
    ASSERT_FALSE(pdf.empty()) << report.out;
    // The final "-" makes pdftotext write to standard output, and -layout keeps a label and its
    // value on the same line, as the texts looked for below require.
    const Saida text = Executar(QStringLiteral("pdftotext"),
                                {"-layout", QString::fromStdString(pdf), QStringLiteral("-")}, "");
    ASSERT_EQ(text.exit, 0) << text.err;
    // The turnout follows from the two counts: 1000 / 1004 = 0.99602, shown as 99,6%. The votes
    // stand under the shared access code because VoteAll signs in with it.
    for (const char* expected :
         {"Relatório de fechamento da votação", "Aptos a votar: 1004", "Votos: 1000",
          "Comparecimento: 99,6%", "(código de acesso comum)", "Linhas encadeadas: 2000"})
        EXPECT_NE(text.out.find(expected), std::string::npos) << expected << "\n" << text.out;
    // The report must carry the value the chain ends with in the database. In the PDF only its
    // first 32 characters are looked for; the CSV must hold it whole.
    const std::string last = Scalar(db, "select valor from urnix_cadeia where id = 1");
    EXPECT_NE(text.out.find(last.substr(0, 32)), std::string::npos) << text.out;
    // If no CSV path was printed, nothing is read and the expectations below fail one by one, each
    // naming the missing text.
    std::ifstream f(csv);
    std::stringstream ss;
    ss << f.rdbuf();
    for (const std::string& expected : std::vector<std::string>{
             "Aptos a votar;1004\r\n", "Votos;1000\r\n", "(código de acesso comum);1000;0\r\n",
             "Trilha de auditoria;último valor;" + last + "\r\n"})
        EXPECT_NE(ss.str().find(expected), std::string::npos) << expected << "\n" << ss.str();
    // A picture of the first page, for whoever looks at the run.
    QDir().mkpath(QStringLiteral(URNIX_SCREENS));
    // The exit code is not looked at: the picture is an extra and does not decide the test.
    Executar(QStringLiteral("pdftoppm"),
             {"-png", "-r", "70", "-singlefile", QString::fromStdString(pdf),
              QStringLiteral(URNIX_SCREENS "/relatorio")},
             "");
}

namespace {
// A shadow of URNIX_AUDITORIA, to put a deleted row back after its case.
const char* kShadow = "create table aud_copia (momento timestamp, acao varchar(16), cod_associado "
                      "integer, endereco varchar(64), sessao varchar(16), id bigint, operador "
                      "varchar(40), dispositivo varchar(80), cod_voto integer, voto_data date, "
                      "voto_hora time, posicao bigint, cadeia varchar(64), selo varchar(64));";
// The same columns in the same order as in kShadow. The copy into aud_copia names no columns and
// goes by position, so a column added to one list must be added to the other at the same place.
const char* kColumns = "momento, acao, cod_associado, endereco, sessao, id, operador, dispositivo, "
                       "cod_voto, voto_data, voto_hora, posicao, cadeia, selo";

// The copy comes before the delete and uses the same condition, so exactly the rows about to go
// are kept, with their id, position, link and seal. The condition is used twice and must not
// depend on anything the copy changes.
std::string Delete(const std::string& where) {
    return std::string("insert into aud_copia select ") + kColumns +
           " from urnix_auditoria where " + where + "; delete from urnix_auditoria where " + where +
           ";";
}
// Restores the rows with their old values and then empties the shadow; otherwise the next case
// that deletes rows would also put these back a second time.
std::string PutBack() {
    return std::string("insert into urnix_auditoria (") + kColumns + ") select " + kColumns +
           " from aud_copia; delete from aud_copia;";
}
} // namespace

// Each change made behind Urnix's back is named by the check; undone, the trail checks clean
// again.
TEST(AuditoriaTest, EveryChangeBehindUrnixsBackIsNamed) {
    const std::string db = urnixtest::FreshDatabase("auditoria-adulterada");
    QTemporaryDir keys;
    UrnixProcess server(db, {}, false, Settings(keys.path().toStdString() + "/auditoria.chave"));
    ASSERT_TRUE(server.Started());
    // Four members make 8 audit rows. The cases below each pick one of these by action and member,
    // so no member may vote twice here.
    VoteAll("http://127.0.0.1:" + std::to_string(server.Port()), {1001, 1002, 1003, 2001});
    Chained(db);
    Isql(db, kShadow);
    auto id = [&](const std::string& where) {
        return Scalar(db, "select cast(id as varchar(20)) from urnix_auditoria where " + where);
    };
    // The ids, positions and links are read while the trail is still untouched. They serve to
    // build the undo statements and the messages expected, so they must be taken before the first
    // case runs.
    const std::string vote1001 = id("acao = 'voto' and cod_associado = 1001");
    const std::string look1003 = id("acao = 'pesquisa' and cod_associado = 1003");
    const std::string vote1003 = id("acao = 'voto' and cod_associado = 1003");
    const std::string vote2001 = id("acao = 'voto' and cod_associado = 2001");
    const std::string lastId = id("posicao = (select max(posicao) from urnix_auditoria)");
    const std::string p1 = Scalar(db, "select posicao from urnix_auditoria where id = " + vote1001);
    const std::string p2 = Scalar(db, "select posicao from urnix_auditoria where id = " + vote1003);
    // The date and time are joined by one space. The date takes 10 characters, so substr(0, 10) is
    // the date and substr(11) the time, which the undo of the removed vote writes back.
    const std::string d2001 = Scalar(db, "select data_voto || ' ' || hora_voto from urnix where "
                                         "cod_associado = 2001");
    struct Case {
        const char* what;
        std::string apply, undo, named;
    };
    const std::string c1 = Scalar(db, "select cadeia from urnix_auditoria where id = " + vote1001);
    const std::string c2 = Scalar(db, "select cadeia from urnix_auditoria where id = " + vote1003);
    // Gives a row a position and a link value and leaves its content and seal alone.
    auto place = [](const std::string& row, const std::string& p, const std::string& c) {
        return "update urnix_auditoria set posicao = " + p + ", cadeia = '" + c +
               "' where id = " + row + ";";
    };
    // Each of the two rows gets the other's position and link, so no position is missing and no
    // row's content has changed. What gives the swap away is that the row now at p1, the vote of
    // 1003, does not fit the link written there, and the expected message names that row.
    const std::string swap = place(vote1001, p2, c2) + place(vote1003, p1, c1);
    const std::string unswap = place(vote1001, p1, c1) + place(vote1003, p2, c2);
    // An undo must restore the exact former value, or the clean check after it fails. The operator
    // goes back to null because a sign-in with the shared code leaves it null, and the added row
    // is found again by its null id.
    const Case cases[] = {
        {"a vote's date changed",
         "update urnix set data_voto = data_voto - 1 where cod_associado = 1002;",
         "update urnix set data_voto = data_voto + 1 where cod_associado = 1002;",
         "(associado 1002)"},
        {"an audit row edited",
         "update urnix_auditoria set operador = 'outro' where id = " + vote1001 + ";",
         "update urnix_auditoria set operador = null where id = " + vote1001 + ";",
         "linha ID " + vote1001 + " (posição " + p1 + "): a linha foi alterada"},
        {"an audit row deleted", Delete("id = " + look1003), PutBack(),
         "a trilha salta da posição"},
        {"two rows swapped", swap, unswap,
         "linha ID " + vote1003 + " (posição " + p1 + "): o encadeamento"},
        {"the last row deleted", Delete("id = " + lastId), PutBack(), "fim da trilha"},
        {"a vote removed",
         "update urnix set data_voto = null, hora_voto = null where cod_associado = 2001;",
         "update urnix set data_voto = cast('" + d2001.substr(0, 10) +
             "' as date), hora_voto = cast('" + d2001.substr(11) +
             "' as time) where cod_associado = 2001;",
         "linha ID " + vote2001 + ": o voto COD_VOTO"},
        {"a row added", "insert into urnix_auditoria (acao, cod_associado) values ('voto', 1004);",
         "delete from urnix_auditoria where id is null;",
         "linha ID (sem id): não foi escrita pelo Urnix"},
    };
    // The trail must check clean before the first change; otherwise a case could pass on a fault
    // that was there already.
    Saida clean = Urnix(server.Folder(), {"--verificar-auditoria"});
    ASSERT_EQ(clean.exit, 0) << clean.out << clean.err;
    for (const Case& k : cases) {
        Isql(db, k.apply);
        const Saida found = Urnix(server.Folder(), {"--verificar-auditoria"});
        // EXPECT rather than ASSERT, so that the undo below still runs after a failed expectation
        // and the next case starts from an intact trail.
        EXPECT_EQ(found.exit, 1) << k.what;
        EXPECT_NE(found.out.find("A auditoria NÃO confere"), std::string::npos) << k.what;
        EXPECT_NE(found.out.find(k.named), std::string::npos) << k.what << "\n" << found.out;
        Isql(db, k.undo);
        clean = Urnix(server.Folder(), {"--verificar-auditoria"});
        EXPECT_EQ(clean.exit, 0) << k.what << " undone\n" << clean.out;
    }
    // Without the key, nobody checks (nor mends) the trail.
    std::remove((keys.path().toStdString() + "/auditoria.chave").c_str());
    // The server is still running, but the check is a process of its own and finds the key file
    // gone. The message is looked for on the error output, unlike the findings about the trail,
    // which are on standard output.
    const Saida gone = Urnix(server.Folder(), {"--verificar-auditoria"});
    EXPECT_EQ(gone.exit, 1);
    EXPECT_NE(gone.err.find("chave da auditoria ausente: copie-a de "), std::string::npos)
        << gone.err;
}

namespace {
// The database's user for Urnix alone (scripts/db-urnix-user.sh), for what that user can do.
const char* kOwnUser = "URNIX_AUD";
// Holds spaces on purpose of none of the callers' quoting: it travels as a single argument or as a
// line of input.
const char* kOwnPassword = "Senha da auditoria 7";

// The password is given on standard input, ended by a newline, and not as an argument. This must
// have succeeded before IsqlAs is called with own set.
void OwnUser(const std::string& db) {
    const Saida r =
        Executar(testsupport::SourceDir() + QStringLiteral("/scripts/db-urnix-user.sh"),
                 {QString::fromStdString(db), kOwnUser}, std::string(kOwnPassword) + "\n");
    ASSERT_EQ(r.exit, 0) << r.err;
}

// The same checks as Isql, under the other user. A change that this user has no right to make
// fails here rather than passing unnoticed as a case that altered nothing.
void IsqlAs(const std::string& db, bool own, const std::string& sql) {
    if (!own) return Isql(db, sql);
    const Saida r = Executar(QStringLiteral("isql-fb"),
                             {"-q", "-user", kOwnUser, "-password", kOwnPassword,
                              QString::fromStdString("127.0.0.1/3050:" + db)},
                             sql + "\ncommit;\n");
    ASSERT_EQ(r.exit, 0) << sql << "\n" << r.out << r.err;
    ASSERT_EQ(r.err.find("Statement failed"), std::string::npos) << sql << "\n" << r.err;
}

Saida Verificar(const UrnixProcess& server) {
    return Urnix(server.Folder(), {"--verificar-auditoria"});
}
} // namespace

// What someone with the database's password does to votes and the chain's end: Urnix's own user
// where it can, SYSDBA where it cannot. Each is named; undone, the trail checks clean again.
TEST(AuditoriaTest, VotesAddedMovedOrCutAndAnEndPutBackAreNamed) {
    const std::string db = urnixtest::FreshDatabase("auditoria-votos");
    // Member 1004 gets a place on the voting list but does not vote. The moved vote needs it as a
    // target, and the forged vote in the last case is written on its row.
    urnixtest::Execute(db, "insert into urnix (cod_associado) values (1004)");
    OwnUser(db);
    QTemporaryDir keys;
    UrnixProcess server(db, {}, false, Settings(keys.path().toStdString() + "/auditoria.chave"));
    ASSERT_TRUE(server.Started()) << server.Log();
    const std::string url = "http://127.0.0.1:" + std::to_string(server.Port());
    VoteAll(url, {1001, 1002, 1003});
    Chained(db);
    Isql(db, kShadow);
    auto scalar = [&](const std::string& sql) { return Scalar(db, sql); };
    const std::string cod1002 = scalar("select cod_voto from urnix where cod_associado = 1002");
    const std::string cod1004 = scalar("select cod_voto from urnix where cod_associado = 1004");
    const std::string vote1002 =
        scalar("select cast(id as varchar(20)) from urnix_auditoria where acao = 'voto' and "
               "cod_associado = 1002");
    const std::string look1003 =
        scalar("select cast(id as varchar(20)) from urnix_auditoria where acao = 'pesquisa' and "
               "cod_associado = 1003");
    // The end of the chain is one row: the last position, its value and a seal over the end. All
    // three are kept to put it back later.
    const std::string n = scalar("select posicao from urnix_cadeia where id = 1");
    const std::string end = scalar("select valor from urnix_cadeia where id = 1");
    const std::string endSeal = scalar("select selo from urnix_cadeia where id = 1");
    // Three members make 6 rows, so n is 6 and cut is 4: the case deletes positions 5 and 6 and
    // makes the end say 4, with the value that really belongs there. Position and value then agree
    // with the rows left, and only the seal, still that of 6, does not.
    const long long cut = std::stoll(n) - 2;
    const std::string cutValue =
        scalar("select cadeia from urnix_auditoria where posicao = " + std::to_string(cut));
    const std::string look1003Row =
        scalar("select posicao || ' ' || cadeia || ' ' || selo from urnix_auditoria where id = " +
               look1003);
    // Position, link and seal hold no spaces, so reading word by word splits the joined row back
    // into its three parts.
    std::istringstream parts(look1003Row);
    std::string p3, c3, s3;
    parts >> p3 >> c3 >> s3;
    struct Case {
        const char* what;
        bool own; // done with Urnix's own user
        std::string apply, undo;
        std::vector<std::string> named;
    };
    // A case may have to be named by more than one message: a row stripped of its place, for
    // example, is reported itself and also leaves a gap in the positions.
    const Case cases[] = {
        {"a vote moved to another member",
         false,
         "update urnix set cod_associado = 1004 where cod_voto = " + cod1002 + ";",
         "update urnix set cod_associado = 1002 where cod_voto = " + cod1002 + ";",
         {"voto COD_VOTO " + cod1002 + " (associado 1004): a linha ID " + vote1002 +
          " registra este voto para o associado 1002 (o voto foi movido)"}},
        {"the newest rows deleted and the end put back",
         false,
         Delete("posicao > " + std::to_string(cut)) + "update urnix_cadeia set posicao = " +
             std::to_string(cut) + ", valor = '" + cutValue + "' where id = 1;",
         PutBack() + "update urnix_cadeia set posicao = " + n + ", valor = '" + end +
             "' where id = 1;",
         {"fim da trilha: o selo não confere", "a trilha recuou"}},
        {"the end's seal removed",
         true,
         "update urnix_cadeia set selo = null where id = 1;",
         "update urnix_cadeia set selo = '" + endSeal + "' where id = 1;",
         {"fim da trilha: sem selo (o fim foi alterado)"}},
        {"a row's seal and place removed",
         true,
         "update urnix_auditoria set selo = null, posicao = null, cadeia = null where id = " +
             look1003 + ";",
         "update urnix_auditoria set selo = '" + s3 + "', posicao = " + p3 + ", cadeia = '" + c3 +
             "' where id = " + look1003 + ";",
         {"linha ID " + look1003 + ": não foi escrita pelo Urnix ou foi alterada",
          "a trilha salta da posição"}},
        // Last: the vote it makes after lengthens the chain the cases above cut.
        {"a vote with an unsealed audit row dated 2099",
         true,
         "update urnix set data_voto = '2026-12-01', hora_voto = '10:00:00' where cod_associado = "
         "1004; insert into urnix_auditoria (id, momento, acao, cod_associado, cod_voto, "
         "voto_data, voto_hora) values (9000000000000000000, '2099-01-01 10:00:00', 'voto', "
         "1004, " +
             cod1004 + ", '2026-12-01', '10:00:00');",
         "update urnix set data_voto = null, hora_voto = null where cod_associado = 1004; delete "
         "from urnix_auditoria where id = 9000000000000000000;",
         {"linha ID 9000000000000000000: não foi escrita pelo Urnix",
          "voto COD_VOTO " + cod1004 + " (associado 1004): nenhuma linha da auditoria"}},
    };
    ASSERT_EQ(Verificar(server).exit, 0) << Verificar(server).out;
    // The cases share one database, so each relies on the undo of the one before it.
    for (const Case& k : cases) {
        IsqlAs(db, k.own, k.apply);
        const Saida found = Verificar(server);
        EXPECT_EQ(found.exit, 1) << k.what;
        for (const std::string& named : k.named)
            EXPECT_NE(found.out.find(named), std::string::npos) << k.what << "\n" << found.out;
        if (std::string(k.what).find("2099") != std::string::npos) {
            // A row's id never moves where the chainer goes on: a vote now is chained at once.
            VoteAll(url, {2001});
            QElapsedTimer t;
            t.start();
            // Only rows of member 2001 are counted. The forged row, which belongs to 1004 and has
            // no position, would otherwise keep the count from reaching zero.
            const char* waiting = "select count(*) from urnix_auditoria where posicao is null "
                                  "and cod_associado = 2001";
            while (scalar(waiting) != "0" && t.elapsed() < 10000)
                QThread::msleep(100);
            EXPECT_EQ(scalar(waiting), "0") << server.Log();
        }
        // The undo is run as SYSDBA, whichever user made the change, so it does not depend on the
        // rights of Urnix's own user.
        Isql(db, k.undo);
        const Saida clean = Verificar(server);
        EXPECT_EQ(clean.exit, 0) << k.what << " undone\n" << clean.out;
    }
}

// The whole trail rewritten while Urnix was stopped (rows edited and added, seals and places
// removed, the end put back to nothing): its next start seals nothing, chains nothing of it,
// and the check names it.
TEST(AuditoriaTest, ATrailRewrittenWhileUrnixWasDownIsNotSealedAgainAtItsStart) {
    const std::string db = urnixtest::FreshDatabase("auditoria-reescrita");
    QTemporaryDir keys;
    UrnixProcess server(db, {}, false, Settings(keys.path().toStdString() + "/auditoria.chave"));
    ASSERT_TRUE(server.Started()) << server.Log();
    VoteAll("http://127.0.0.1:" + std::to_string(server.Port()), {1001, 1002});
    Chained(db);
    // The rewriting needs the server stopped: a running one could chain or seal rows between the
    // statements and blur what the next start does.
    server.Stop();
    // The update has no condition and strips all 4 rows of the two voters; the fifth row takes its
    // id from the generator, as a regular one would. With the end at 0 and without value or seal,
    // the database looks as if nothing had ever been chained.
    Isql(db, "update urnix_auditoria set operador = 'outro', selo = null, posicao = null, "
             "cadeia = null; insert into urnix_auditoria (id, momento, acao, cod_associado) "
             "values (next value for gen_urnix_auditoria_id, current_timestamp, 'pesquisa', "
             "1003); update urnix_cadeia set posicao = 0, valor = null, selo = null;");
    // The same object is started again with the same settings, and the key file is still in its
    // folder.
    server.Start();
    ASSERT_TRUE(server.Started()) << server.Log();
    // A fixed wait, because the test expects nothing to happen and there is no change to poll for.
    QThread::msleep(2500); // rounds of the chainer
    // Counts a row that has either a seal or a position, so 0 means that neither was given to any
    // of the five.
    EXPECT_EQ(Scalar(db, "select count(*) from urnix_auditoria where selo is not null or "
                         "posicao is not null"),
              "0");
    EXPECT_EQ(server.Log().find("seladas"), std::string::npos) << server.Log();
    const Saida found = Verificar(server);
    EXPECT_EQ(found.exit, 1);
    EXPECT_NE(found.out.find("não foi escrita pelo Urnix ou foi alterada"), std::string::npos)
        << found.out;
    EXPECT_NE(found.out.find("a trilha recuou"), std::string::npos) << found.out;
    // The upgrade command seals nothing of a trail that already has its key.
    const Saida upgrade = Urnix(server.Folder(), {"--selar-auditoria-anterior"});
    // The refusal must show in the exit code as well as in the message, since a script calling the
    // command would go by the code.
    EXPECT_EQ(upgrade.exit, 1) << upgrade.out;
    EXPECT_NE(upgrade.err.find("não são do Urnix"), std::string::npos) << upgrade.err;
}

int main(int argc, char** argv) {
    // Created before the tests run and kept until main returns, because Qt's processes and
    // database plugins expect an application object.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
