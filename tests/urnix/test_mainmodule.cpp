// The voting screen and its session module against the real local Firebird server.
#include "MainModule.h"
#include "Mainm.h"
#include "Relatorio.h"
#include "urnix_test_db.h"

#include <soci/soci-config.h>
#undef SOCI_HAVE_BOOST
#undef SOCI_HAVE_BOOST_DATE_TIME
#include <soci/soci.h>

#include <QTemporaryDir>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using urnixtest::Execute;
using urnixtest::Scalar;

namespace {
// Keeps the alerts a form raises, oldest first, instead of showing them. Tests clear the list
// before a step, so that its size afterwards is the number of alerts that step alone raised.
struct Alerts : ui::AlertSink {
    std::vector<ui::Alert> list;
    void QueueAlert(ui::Alert a) override { list.push_back(std::move(a)); }
    // Joins title and text with " | ", so one comparison covers both. An empty list gives an empty
    // string, which lets failure messages print this without calling back() on an empty vector.
    std::string Last() const {
        return list.empty() ? "" : list.back().title + " | " + list.back().text;
    }
};

// The vote's date and time as stored, in the screen's formats: "dd/mm/yyyy", "hh:mm:ss".
std::string StoredDate(const std::string& db, int member) {
    // A member may have several rows, so the row that carries the vote is the one asked for;
    // "first 1" keeps the query to a single value.
    const std::string iso = Scalar(db, "select first 1 cast(data_voto as varchar(10)) from urnix "
                                       "where cod_associado = " +
                                           std::to_string(member) + " and data_voto is not null");
    // Turns "2026-12-17" into "17/12/2026": the day starts at position 8, the month at 5, the year
    // at 0. Without a vote the text is too short and substr(8, 2) would throw, hence the early
    // empty result.
    return iso.size() < 10 ? ""
                           : iso.substr(8, 2) + "/" + iso.substr(5, 2) + "/" + iso.substr(0, 4);
}
std::string StoredTime(const std::string& db, int member) {
    // The cast yields fractions of a second too, as in "09:10:00.0000"; the first eight characters
    // are what the screen shows. With no vote recorded the result stays empty, since substr(0, 8)
    // accepts an empty string.
    return Scalar(db, "select first 1 cast(hora_voto as varchar(13)) from urnix where "
                      "cod_associado = " +
                          std::to_string(member) + " and data_voto is not null")
        .substr(0, 8);
}

// A session: its module and its screen, on a database of the test's own.
struct Screen {
    // The order of these members matters: the form is built from the module and the alert list, so
    // both must exist before it and outlive it.
    TUniMainModule module;
    Alerts alerts;
    TMainmForm form;
    explicit Screen(const std::string& folder) : module(folder), form(module, alerts) {}
    // Acts like a user editing the field: it sets the text and runs the change handler, but looks
    // nothing up. This is how a test makes the field differ from the member still on display.
    void Type(const std::string& text) {
        form.edtMatricula->text = text;
        form.edtMatriculaChange();
    }
    // Sets the text and presses the search button without running the change handler, so what a
    // test sees afterwards comes from the search alone.
    void Search(const std::string& text) {
        form.edtMatricula->text = text;
        form.btnPesquisarClick();
    }
    std::string Field(ui::Control* c) { return form.DataValue(*c); }
};

// Each test gets its own database and its own temporary folder with an ini.conf that points to it,
// so tests may delete rows or drop triggers without disturbing one another.
struct VotingTest : ::testing::Test {
    QTemporaryDir dir;
    std::string db;
    std::string folder;
    void SetUp() override {
        db = urnixtest::FreshDatabase("voting");
        // A fatal failure here makes GoogleTest skip the test body, so no test goes on without a
        // database.
        ASSERT_FALSE(db.empty());
        folder = dir.path().toStdString();
        urnixtest::WriteIniConf(folder, db);
    }
    // Opens one more independent session on the test's database. It relies on the ini.conf from
    // SetUp, because UniGUIMainModuleCreate connects with it. The screen lives on the heap, so its
    // address holds when a vector of screens grows.
    std::unique_ptr<Screen> Open() {
        auto s = std::make_unique<Screen>(folder);
        s->module.UniGUIMainModuleCreate();
        return s;
    }
};
} // namespace

TEST_F(VotingTest, LookupShowsTheMember) {
    auto s = Open();
    EXPECT_EQ(s->form.lblQtd->caption, "");
    EXPECT_EQ(s->form.lblVotantes->caption, "");
    EXPECT_EQ(s->Field(s->form.edtNome), "");
    s->Search("1001");
    EXPECT_TRUE(s->alerts.list.empty()) << s->alerts.Last();
    EXPECT_EQ(s->Field(s->form.edtNome), "João da Silva");
    EXPECT_EQ(s->Field(s->form.edtDataCad), "14/03/1975");
    EXPECT_EQ(s->Field(s->form.edtCpf), "123.456.789-09");
    EXPECT_EQ(s->Field(s->form.edtEmpresa), "Indústria Metalúrgica Paulista Ltda");
    EXPECT_EQ(s->module.qrAssociados.FieldText("status"), "Ativo");
    // Blanks around the digits: the text as typed is the parameter.
    s->Search(" 1002 ");
    EXPECT_EQ(s->Field(s->form.edtNome), "Maria Aparecida Gonçalves");
    EXPECT_EQ(s->form.lblQtd->caption, ""); // a search does not refresh the tally
}

TEST_F(VotingTest, LookupMisses) {
    auto s = Open();
    struct Case {
        const char* typed;
        const char* alert;
    };
    // Two kinds of miss: a number that finds nobody entitled to vote, and text without a digit,
    // which is answered with a request for the number. The texts are compared character by
    // character, including the blank that ends the second one.
    for (Case c :
         {Case{"9999", "Não Encontado | Matrícula não encontrada na lista de aptos para votar"},
          Case{"1004", "Não Encontado | Matrícula não encontrada na lista de aptos para votar"},
          Case{"abc", "Informe a matrícula | Informe o numero da matrícula "},
          Case{"", "Informe a matrícula | Informe o numero da matrícula "}}) {
        // Each case starts with a member on display, so the empty name checked at the end proves
        // that the miss cleared the old data.
        s->Search("1001");
        s->alerts.list.clear();
        s->Search(c.typed);
        ASSERT_EQ(s->alerts.list.size(), 1u) << c.typed;
        EXPECT_EQ(s->alerts.Last(), c.alert);
        EXPECT_EQ(s->alerts.list[0].icon, "info");
        EXPECT_EQ(s->alerts.list[0].timer, 5000);
        EXPECT_EQ(s->Field(s->form.edtNome), "") << c.typed;
    }
}

TEST_F(VotingTest, CompanyAndStatusAreOptional) {
    auto s = Open();
    s->Search("2001");
    EXPECT_TRUE(s->alerts.list.empty());
    EXPECT_EQ(s->Field(s->form.edtNome), "Sem Empresa");
    EXPECT_EQ(s->Field(s->form.edtEmpresa), "");
    EXPECT_EQ(s->module.qrAssociados.FieldText("STATUS"), "");
}

TEST_F(VotingTest, TextThatIsNotANumberIsTheDatabaseLayersError) {
    auto s = Open();
    // Unlike "abc", this text has digits, so it gets past the request for a number and fails as a
    // query parameter. The error leaves the click handler as a DbError rather than becoming an
    // alert.
    s->form.edtMatricula->text = "12.345-6";
    EXPECT_THROW(s->form.btnPesquisarClick(), DbError);
    EXPECT_EQ(s->Field(s->form.edtNome), "");
}

TEST_F(VotingTest, VoteOnceThenAlreadyRegistered) {
    // Leaves three members entitled to vote, so the single vote below is one of three and the
    // screen must show 33%.
    Execute(db, "delete from urnix where cod_associado = 2001");
    auto s = Open();
    s->Search("1001");
    s->form.edtVotarClick();
    EXPECT_EQ(s->alerts.Last(), "Sucesso | O voto foi registrado com sucesso");
    EXPECT_EQ(s->form.lblQtd->caption, "Quant.: 3");
    EXPECT_EQ(s->form.lblVotantes->caption, "Votos.: 1  -  33%");
    // The database's clock, in whole seconds, and the audit row's instant is the same.
    EXPECT_EQ(
        Scalar(db, "select cast(data_voto as varchar(10)) from urnix where cod_associado = 1001"),
        Scalar(db, "select cast(current_date as varchar(10)) from rdb$database"));
    // The difference runs from the audit instant to the vote's time, so zero or less means the
    // vote is not stamped later than its audit row: 10:00:05 against 10:00:05.4 gives 0. The count
    // of 1 also rules out a second audit row for the vote.
    EXPECT_EQ(Scalar(db, "select count(*) from urnix u join urnix_auditoria a on a.cod_voto = "
                         "u.cod_voto and a.acao = 'voto' where u.cod_associado = 1001 and "
                         "a.voto_data = u.data_voto and a.voto_hora = u.hora_voto and "
                         "cast(a.momento as date) = u.data_voto and "
                         "datediff(second from cast(a.momento as time) to u.hora_voto) <= 0 and "
                         "extract(millisecond from u.hora_voto) = 0"),
              "1");
    // The same screen votes again without a new search: the member stays loaded after a vote, and
    // the refusal quotes the stored date and time.
    s->form.edtVotarClick();
    EXPECT_EQ(s->alerts.Last(),
              "Voto ja Registrado | Ja registramos o voto para este associado em " +
                  StoredDate(db, 1001) + "  as " + StoredTime(db, 1001));
    EXPECT_EQ(s->alerts.list.back().icon, "warning");
    // Searching a member who has voted shows the data without a message.
    auto other = Open();
    other->Search("1001");
    EXPECT_TRUE(other->alerts.list.empty());
    EXPECT_EQ(other->Field(other->form.edtNome), "João da Silva");
}

TEST_F(VotingTest, TallyWithNoVotersIsZero) {
    // With no members the percentage would have a zero divisor; the screen must show 0% instead.
    Execute(db, "delete from urnix");
    auto s = Open();
    s->form.edtVotarClick(); // empty field: only the tally
    EXPECT_TRUE(s->alerts.list.empty());
    EXPECT_EQ(s->form.lblQtd->caption, "Quant.: 0");
    EXPECT_EQ(s->form.lblVotantes->caption, "Votos.: 0  -  0%");
}

TEST_F(VotingTest, EmptyingTheFieldBlanksTheMember) {
    auto s = Open();
    s->Search("1001");
    s->Type("100");
    EXPECT_EQ(s->Field(s->form.edtNome), "João da Silva"); // a non-empty change keeps the member
    s->Type("");
    EXPECT_EQ(s->Field(s->form.edtNome), "");
    // The query itself must be closed, not just its fields blanked, so that no member is left
    // loaded for a later vote.
    EXPECT_FALSE(s->module.qrAssociados.Active());
}

// The vote goes to the member shown only while the field still names that member.
TEST_F(VotingTest, AVoteIsRefusedUnlessTheFieldNamesTheMemberShown) {
    auto s = Open();
    struct Case {
        const char* typed;
        bool votes;
    };
    // "1002" names another real member, while "1001x" and "10-01" hold the right digits with
    // something else among them, so comparing digits alone would wrongly accept them. Only
    // surrounding blanks are tolerated.
    for (const Case& k : {Case{"1002", false}, Case{"1001x", false}, Case{"10-01", false},
                          Case{"abc", false}, Case{" 1001 ", true}}) {
        // Clears the votes on each pass, so the count below belongs to this case alone and " 1001
        // " is a first vote, not a repeated one.
        Execute(db, "update urnix set data_voto = null, hora_voto = null");
        s->Search("1001");
        // Must be Type and not Search: a search would load the member typed, and the field and the
        // display would agree again.
        s->Type(k.typed);
        s->alerts.list.clear();
        s->form.edtVotarClick();
        ASSERT_EQ(s->alerts.list.size(), 1u) << k.typed;
        EXPECT_EQ(s->alerts.list[0].title, k.votes ? "Sucesso" : "Matrícula alterada") << k.typed;
        EXPECT_EQ(Scalar(db, "select count(*) from urnix where data_voto is not null"),
                  k.votes ? "1" : "0")
            << k.typed;
    }
    // The prefix covers both 'voto' and 'voto recusado': typing 1002 over a loaded 1001 must leave
    // no trace of either kind on member 1002.
    EXPECT_EQ(Scalar(db, "select count(*) from urnix_auditoria where acao starting with 'voto' "
                         "and cod_associado = 1002"),
              "0");
    // The last case above left 1001 with a vote, so being told it is already registered shows that
    // the padded number reached that same member.
    s->Search("0001001"); // leading zeros name the same member
    s->form.edtVotarClick();
    EXPECT_EQ(s->alerts.list.back().title, "Voto ja Registrado");
}

TEST_F(VotingTest, VoteWithoutALoadedMemberRecordsNothing) {
    auto s = Open();
    // The failed search leaves "9999" in the field but no member loaded, so the vote has a number
    // and nobody to give it to.
    s->Search("9999");
    s->form.edtVotarClick();
    EXPECT_EQ(Scalar(db, "select count(*) from urnix where data_voto is not null"), "0");
    EXPECT_EQ(s->alerts.list.back().title, "Informe a matrícula");
}

TEST_F(VotingTest, SecondSessionSeesTheFirstSessionsVote) {
    auto a = Open();
    auto b = Open();
    a->Search("1002");
    b->Search("1002"); // both loaded before either voted
    a->form.edtVotarClick();
    // This session loaded the row while it had no vote, so its own copy is out of date. The
    // refusal has to come from the database at the moment of voting.
    b->form.edtVotarClick();
    EXPECT_EQ(a->alerts.Last(), "Sucesso | O voto foi registrado com sucesso");
    EXPECT_EQ(b->alerts.Last(),
              "Voto ja Registrado | Ja registramos o voto para este associado em " +
                  StoredDate(db, 1002) + "  as " + StoredTime(db, 1002));
}

namespace {
// Each screen voted once: one recorded the vote, every other was told it was registered.
void ExpectOneVoteAndTheRestRefused(const std::vector<std::unique_ptr<Screen>>& screens) {
    // Call it only after the voting threads are joined, as it reads their alert lists unlocked. An
    // alert with any other title adds to neither counter, so one unexpected answer makes the
    // totals fail.
    int ok = 0, already = 0;
    for (const auto& s : screens) {
        ASSERT_EQ(s->alerts.list.size(), 1u) << s->alerts.Last();
        if (s->alerts.list[0].title == "Sucesso")
            ++ok;
        else if (s->alerts.list[0].title == "Voto ja Registrado")
            ++already;
    }
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(already, int(screens.size()) - 1);
}
} // namespace

TEST_F(VotingTest, TwentySessionsVotingTheSameMemberRecordOneVote) {
    std::vector<std::unique_ptr<Screen>> screens;
    // All screens load the member before any thread starts, so each one believes the vote is still
    // open and the database has to pick the winner.
    for (int i = 0; i < 20; ++i) {
        screens.push_back(Open());
        screens.back()->Search("1003");
    }
    std::vector<std::thread> threads;
    // Each thread keeps a reference to the vector's element, so the vector must not change until
    // the joins below are done.
    for (auto& s : screens)
        threads.emplace_back([&s] { s->form.edtVotarClick(); });
    for (auto& t : threads)
        t.join();
    ExpectOneVoteAndTheRestRefused(screens);
    EXPECT_EQ(
        Scalar(db,
               "select count(*) from urnix where cod_associado = 1003 and data_voto is not null"),
        "1");
}

// A member listed twice: half the sessions hold one row, half the other, and all vote at once.
TEST_F(VotingTest, TwentySessionsVotingTwoRowsOfOneMemberRecordOneVote) {
    std::vector<std::unique_ptr<Screen>> screens;
    for (int i = 0; i < 10; ++i) {
        screens.push_back(Open());
        screens.back()->Search("1003");
    }
    // The first row steps aside while the second is added and loaded by the others.
    Execute(db, "update urnix set cod_associado = 1999 where cod_associado = 1003");
    // While the first row is away under 1999, this new row is the only one a search for 1003 can
    // find. That is what gives the second ten sessions a different row from the first ten.
    Execute(db, "insert into urnix (cod_associado) values (1003)");
    for (int i = 10; i < 20; ++i) {
        screens.push_back(Open());
        screens.back()->Search("1003");
    }
    // Brings the first row back before anyone votes: 1003 now has two rows without a vote, each
    // held by ten sessions.
    Execute(db, "update urnix set cod_associado = 1003 where cod_associado = 1999");
    ASSERT_NE(screens[0]->Field(screens[0]->form.edtNome), "");
    std::vector<std::thread> threads;
    for (auto& s : screens)
        threads.emplace_back([&s] { s->form.edtVotarClick(); });
    for (auto& t : threads)
        t.join();
    ExpectOneVoteAndTheRestRefused(screens);
    // Every refusal must quote the time of the one recorded vote, even in sessions whose own row
    // never received it.
    for (auto& s : screens)
        if (s->alerts.list.size() == 1 && s->alerts.list[0].title == "Voto ja Registrado")
            EXPECT_NE(s->alerts.list[0].text.find("  as " + StoredTime(db, 1003)),
                      std::string::npos)
                << s->alerts.list[0].text;
    EXPECT_EQ(Scalar(db, "select count(*) from urnix where cod_associado = 1003 and data_voto "
                         "is not null"),
              "1");
    // Every attempt leaves an audit row: 20 in all, of which one is the vote and 19 are refusals.
    EXPECT_EQ(Scalar(db, "select count(*) || '/' || count(case when acao = 'voto' then 1 end) "
                         "from urnix_auditoria where cod_associado = 1003 and acao starting "
                         "with 'voto'"),
              "20/1");
}

TEST_F(VotingTest, TallyCountersAgreeWithAFullCount) {
    // Members, and members who voted: a member with several rows once.
    const char* full = "select count(distinct cod_associado) || '/' || count(distinct case when "
                       "data_voto is not null then cod_associado end) from urnix";
    // The counters are summed because the table may spread them over several rows; only the totals
    // have to match the full count.
    const char* kept = "select sum(quantidade) || '/' || sum(votos) from urnix_contagem";
    ASSERT_EQ(Scalar(db, kept), Scalar(db, full));
    // Other programs' writes of every kind are counted as well.
    Execute(db, "insert into urnix (cod_associado) select codigo from associado");
    Execute(db, "insert into urnix (cod_associado, data_voto) values (1001, current_date)");
    // These statements overlap on purpose: a row whose cod_voto is 15 gains a vote here and loses
    // it in the next one. Then some keys change without touching the vote, and some rows go, with
    // or without one.
    Execute(db, "update urnix set data_voto = current_date where mod(cod_voto, 3) = 0");
    Execute(db, "update urnix set data_voto = null where mod(cod_voto, 5) = 0");
    Execute(db, "update urnix set cod_voto = cod_voto + 1000 where mod(cod_voto, 7) = 0");
    Execute(db, "delete from urnix where mod(cod_voto, 4) = 1");
    EXPECT_EQ(Scalar(db, kept), Scalar(db, full));
    // Twenty sessions voting twenty members at once: the counters follow every commit.
    Execute(db, "update urnix set data_voto = null, hora_voto = null");
    std::vector<std::unique_ptr<Screen>> screens;
    // LIST returns a blob, so it is cast to text to be read as one string, such as
    // "1001,1002,1003", which is split at the commas below.
    const std::string codes =
        Scalar(db, "select cast(list(distinct cod_associado) as varchar(4000)) from urnix");
    std::stringstream ss(codes);
    std::string code;
    while (std::getline(ss, code, ',') && screens.size() < 20) {
        screens.push_back(Open());
        screens.back()->Search(code);
    }
    std::vector<std::thread> threads;
    for (auto& s : screens)
        threads.emplace_back([&s] { s->form.edtVotarClick(); });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(Scalar(db, kept), Scalar(db, full));
    // What a voter sees after the last vote is the full count then.
    auto s = Open();
    s->form.edtVotarClick();
    const std::string q = Scalar(db, "select count(distinct cod_associado) from urnix");
    EXPECT_EQ(s->form.lblQtd->caption, "Quant.: " + q);
}

// A member on two rows is one member on the screen, as in the closing report, with the counters
// and without them: once everybody voted the screen says 100 %.
TEST_F(VotingTest, TheTallyCountsMembersAsTheReportDoes) {
    // Makes five rows for four members. Counting rows would show a quantity of 5, and 100% could
    // not be reached with one vote per member.
    Execute(db, "insert into urnix (cod_associado) values (1003)");
    for (bool counters : {true, false}) {
        if (!counters) {
            // The second pass runs without the trigger that keeps the counters. The votes are
            // cleared as well, so the same four members can vote again and must give the same
            // figures.
            Execute(db, "drop trigger urnix_contagem_membros");
            Execute(db, "update urnix set data_voto = null, hora_voto = null");
        }
        for (const char* member : {"1001", "1002", "1003"}) {
            auto s = Open();
            s->Search(member);
            s->form.edtVotarClick();
        }
        // The fourth and last member votes on this screen, so its captions are the tally after
        // everybody has voted.
        auto s = Open();
        s->Search("2001");
        s->form.edtVotarClick();
        EXPECT_EQ(s->form.lblQtd->caption, "Quant.: 4") << counters;
        EXPECT_EQ(s->form.lblVotantes->caption, "Votos.: 4  -  100%") << counters;
        TRelatorio r;
        // The report is read through the same session's module and must agree with the captions
        // just checked.
        s->module.Ler([&](soci::session& sql) { r = LevantarRelatorio(sql); });
        EXPECT_EQ(r.aptos, 4);
        EXPECT_EQ(r.votos, 4);
    }
}

// The chart has every hour of each voting day, from its first vote to its last, those without
// votes too.
TEST_F(VotingTest, TheReportChartsEveryHourOfTheVotingDay) {
    // The first day runs from 09:10 to 11:30, so it gets the hours 09, 10 and 11, with 10 empty.
    // The next day has the hour 08 alone, and the night between the two adds nothing.
    Execute(db, "update urnix set data_voto = date '2026-12-17', hora_voto = time '09:10:00' "
                "where cod_associado = 1001");
    Execute(db, "update urnix set data_voto = date '2026-12-17', hora_voto = time '11:30:00' "
                "where cod_associado = 1002");
    Execute(db, "update urnix set data_voto = date '2026-12-18', hora_voto = time '08:05:00' "
                "where cod_associado = 1003");
    auto s = Open();
    TRelatorio r;
    s->module.Ler([&](soci::session& sql) { r = LevantarRelatorio(sql); });
    std::vector<std::string> hours;
    for (const auto& h : r.porHora)
        hours.push_back(h.rotulo + "=" + std::to_string(h.votos));
    EXPECT_EQ(hours, (std::vector<std::string>{"17/12 09h=1", "17/12 10h=0", "17/12 11h=1",
                                               "18/12 08h=1"}));
}

TEST(IniConfTest, MissingFileIsWrittenAndTheConnectionFails) {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    // The password written to a new ini.conf comes from this variable, so it is set before the
    // module runs and removed right after, lest later tests in this process inherit it.
    setenv("URNIX_DEFAULT_DB_PASSWORD", "senhaPadrao", 1);
    TUniMainModule m(folder);
    EXPECT_THROW(m.UniGUIMainModuleCreate(), DbError);
    unsetenv("URNIX_DEFAULT_DB_PASSWORD");
    std::ifstream f(folder + "/ini.conf");
    std::stringstream ss;
    ss << f.rdbuf();
    std::string text = ss.str();
    std::vector<std::string> keys;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // Line ends may be CR LF, and getline removes only the LF. Blank lines and ';' remarks are
        // skipped, so the comparison covers the section and its keys in their order.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] != ';') keys.push_back(line);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "[Banco de dados]", "Database = C:\\Tirelo\\Dados\\BASE DE DADOS.FDB",
                        "User_Name = sysdba", "Password = senhaPadrao", "Protocol = TCPIP",
                        "Server = localhost", "Port = 3052", "DriverID = FB"}))
        << text;
    const auto perms = fs::status(folder + "/ini.conf").permissions();
    // The file holds a password, so group and others may have no permission bit at all: a mode of
    // 0600 passes, 0640 does not.
    EXPECT_EQ(perms & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
    // The run that writes the file takes no connection parameters from it.
    EXPECT_TRUE(m.ConnectionParams().empty());
}

TEST(IniConfTest, SevenParameterLinesInTheirOrder) {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    // The keys come in another order, partly in lower case, with one that is not a connection
    // parameter. The temporary stream closes at the end of this statement, so the file is complete
    // before the module reads it.
    std::ofstream(folder + "/ini.conf")
        << "[banco de dados]\nprotocol=TCPIP\nPort=3050\nServer=127.0.0.1\n"
           "DriverID=FB\nPassword=errada\nUser_Name=SYSDBA\nDatabase=/nao/existe.fdb\n"
           "Extra=1\n";
    TUniMainModule m(folder);
    // A try block instead of EXPECT_THROW, because the message itself is checked: it must not
    // repeat the password.
    try {
        m.UniGUIMainModuleCreate();
        ADD_FAILURE() << "connected";
    } catch (const DbError& e) {
        EXPECT_EQ(std::string(e.what()).find("errada"), std::string::npos) << e.what();
    }
    // The parameters can be read even though the connection failed. They come in a fixed order
    // with fixed spelling, so "protocol" becomes "Protocol" and moves last, and "Extra" is
    // dropped.
    EXPECT_EQ(m.ConnectionParams(),
              (std::vector<std::string>{"DriverID=FB", "Server=127.0.0.1",
                                        "Database=/nao/existe.fdb", "User_Name=SYSDBA",
                                        "Password=errada", "Port=3050", "Protocol=TCPIP"}));
    EXPECT_EQ(m.ClientLibrary(), folder + "/fbclient.dll");
}
