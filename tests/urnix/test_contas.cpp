// Personal operator accounts, and what keeps operators from being locked out or ridden on:
// real Urnix, its command line and real Firebird.
#include "urnix_client.h"
#include "urnix_process.h"
#include "urnix_test_db.h"

#include <soci/soci-config.h>
#undef SOCI_HAVE_BOOST
#undef SOCI_HAVE_BOOST_DATE_TIME
#include <soci/firebird/soci-firebird.h>
#include <soci/soci.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

using nlohmann::json;
using urnixtest::Pagina;
using urnixtest::Scalar;

namespace {
// Behind a proxy on loopback; sign-in failures of an address wait at most 2 s; a vote waits
// at most 6 s for a row another program holds; a silent page goes after 2 s.
const char* kIni = "[Servidor]\r\n"
                   "Proxies confiáveis=127.0.0.1\r\n"
                   "Espera máxima por endereço (s)=2\r\n"
                   "Espera por registro em uso (s)=6\r\n"
                   "Página sem contato (s)=2\r\n";

using Saida = ProgramRun;

Saida Urnix(const std::string& home, const QStringList& args, const std::string& input = "") {
    return RunUrnix(home, args, input);
}

// An "Aguarde" answer, which never says how long: that would time a guesser's next guess.
bool WaitWithoutSeconds(const json& answer) {
    if (Pagina::Alert(answer) != "Aguarde") return false;
    const std::string text = answer["state"]["alerts"][0]["text"].get<std::string>();
    return !std::regex_search(text, std::regex("[0-9]"));
}

struct ContasTest : ::testing::Test {
    static std::string db;
    static std::unique_ptr<UrnixProcess> server;
    // A server with two accounts: maria (supervisor) and joao (operador).
    static void SetUpTestSuite() {
        db = urnixtest::FreshDatabase("contas");
        server = std::make_unique<UrnixProcess>(db, QStringList{}, false, kIni);
        for (const char* member : {"4001", "4002", "4003"}) {
            urnixtest::Execute(db, std::string("insert into associado (codigo, nome) values (") +
                                       member + ", 'Associado " + member + "')");
            urnixtest::Execute(db, std::string("insert into urnix (cod_associado) values (") +
                                       member + ")");
        }
        Add("Maria", "senha da maria 1", "supervisor");
        Add("joao", "senha do joao 1", "operador");
    }
    static void TearDownTestSuite() { server.reset(); }
    static std::string Url() { return "http://127.0.0.1:" + std::to_string(server->Port()); }
    static Pagina Phone(const std::string& address) {
        Pagina p(Url(), address);
        EXPECT_EQ(p.Open(), 200);
        return p;
    }
    static void Add(const std::string& nome, const std::string& senha, const char* papel) {
        const Saida r =
            Urnix(server->Folder(),
                  {"--operador", "adicionar", QString::fromStdString(nome), papel}, senha + "\n");
        ASSERT_EQ(r.exit, 0) << r.err;
    }
    // Signed in with an account, or fails the test.
    static Pagina SignedIn(const std::string& nome, const std::string& senha,
                           const std::string& address) {
        Pagina p = Phone(address);
        const json answer = p.SignInAs(nome, senha);
        EXPECT_TRUE(answer.value("reload", false)) << answer.dump();
        return p;
    }
    // Status of the session's next request.
    static int Next(Pagina& p) {
        int status = 0;
        p.Form(&status);
        return status;
    }
};
std::string ContasTest::db;
std::unique_ptr<UrnixProcess> ContasTest::server;
} // namespace

TEST(ContasStartTest, TheSharedCodeWorksUntilTheFirstAccountThenAccountsSignInByName) {
    const std::string db = urnixtest::FreshDatabase("contas-codigo");
    // Pages stay in contact long enough here: the shared code's session must end because
    // accounts appeared, not because it fell silent while they were added.
    std::string ini = kIni;
    const std::string silent = "Página sem contato (s)=2";
    ini.replace(ini.find(silent), silent.size(), "Página sem contato (s)=120");
    UrnixProcess own(db, QStringList{}, false, ini);
    ASSERT_TRUE(own.Started());
    const std::string url = "http://127.0.0.1:" + std::to_string(own.Port());
    auto add = [&](const char* nome, const std::string& senha, const char* papel) {
        const Saida r = Urnix(own.Folder(), {"--operador", "adicionar", nome, papel}, senha + "\n");
        ASSERT_EQ(r.exit, 0) << r.err;
    };
    auto next = [](Pagina& p) {
        int status = 0;
        p.Form(&status);
        return status;
    };
    Pagina byCode(url, "10.2.0.1");
    ASSERT_EQ(byCode.Open(), 200);
    ASSERT_TRUE(byCode.SignIn());
    EXPECT_EQ(byCode.Form()["form"]["className"], "TMainmForm");

    EXPECT_NE(own.Log().find("Sem contas de operador: a página pede o código de acesso comum"),
              std::string::npos)
        << own.Log();
    add("Maria", "senha da maria 1", "supervisor");
    add("joao", "senha do joao 1", "operador");
    // The command line refuses what it cannot do, and says so.
    struct Case {
        QStringList args;
        std::string input;
        int exit;
    };
    for (const Case& k :
         {Case{{"--operador", "adicionar", "maria"}, "outra senha 123\n", 1},
          Case{{"--operador", "adicionar", "ana"}, "curta\n", 2},
          Case{{"--operador", "adicionar", "nome com espaço"}, "senha longa 1\n", 2},
          Case{{"--operador", "adicionar", "ana", "chefe"}, "senha longa 1\n", 2},
          Case{{"--operador", "senha", "ninguem"}, "senha longa 1\n", 1},
          Case{{"--operador", "apagar", "joao"}, "", 2}}) {
        const Saida r = Urnix(own.Folder(), k.args, k.input);
        EXPECT_EQ(r.exit, k.exit) << k.args.join(' ').toStdString() << ": " << r.err;
    }
    const Saida list = Urnix(own.Folder(), {"--operador", "listar"});
    EXPECT_EQ(list.out, "joao\toperador\tativo\nmaria\tsupervisor\tativo\n");
    EXPECT_EQ(Scalar(db, "select count(*) from urnix_operador where senha starting with "
                         "'$argon2id$'"),
              "2");

    // The session of the shared code ends; the code no longer signs anybody in.
    QElapsedTimer t;
    t.start();
    while (next(byCode) == 200 && t.elapsed() < 6000)
        QThread::msleep(200);
    EXPECT_EQ(next(byCode), 410);
    Pagina fresh(url, "10.2.0.2");
    ASSERT_EQ(fresh.Open(), 200);
    const json form = fresh.Form()["form"];
    EXPECT_NE(form.dump().find("edtOperador"), std::string::npos);
    EXPECT_NE(form.dump().find("edtSenha"), std::string::npos);
    EXPECT_FALSE(fresh.SignIn());
    EXPECT_EQ(Pagina::Alert(fresh.SignInAs("maria", "errada errada")),
              "Operador ou senha inválidos");
    EXPECT_EQ(Pagina::Alert(fresh.SignInAs("ninguem", "senha da maria 1")),
              "Operador ou senha inválidos");
    // Any letter case names the account.
    EXPECT_TRUE(fresh.SignInAs("MARIA", "senha da maria 1").value("reload", false));
    // Started again, its log says how operators get in now.
    own.Stop();
    own.Start();
    ASSERT_TRUE(own.Started());
    const std::string log = own.Log();
    const std::string since = log.substr(log.rfind("Urnix na porta"));
    EXPECT_NE(since.find("Operadores entram com suas contas"), std::string::npos) << since;
    EXPECT_EQ(since.find("Nenhum código de acesso definido"), std::string::npos) << since;
}

TEST_F(ContasTest, AuditRowsNameTheOperatorAndOnlyASupervisorOpensTheReport) {
    Pagina maria = SignedIn("maria", "senha da maria 1", "10.2.1.1");
    Pagina joao = SignedIn("joao", "senha do joao 1", "10.2.1.2");
    EXPECT_NE(maria.Form().dump().find("btnRelatorio"), std::string::npos);
    EXPECT_EQ(joao.Form().dump().find("btnRelatorio"), std::string::npos);
    EXPECT_EQ(Pagina::Value(joao.Event("btnPesquisar", "click", "4001"), "edtNome"),
              "Associado 4001");
    EXPECT_EQ(Pagina::Alert(joao.Event("edtVotar", "click", "4001")), "Sucesso");
    EXPECT_EQ(Scalar(db, "select operador || '|' || dispositivo || '|' || endereco from "
                         "urnix_auditoria where acao = 'voto' and cod_associado = 4001"),
              "joao|iPhone|10.2.1.2");
    EXPECT_EQ(Scalar(db, "select count(*) from urnix_auditoria where cod_associado = 4001 and "
                         "(operador is null or operador <> 'joao')"),
              "0");

    const json open = maria.Event("btnRelatorio", "click", "");
    EXPECT_EQ(open["state"]["open"], "/ui/relatorio");
    auto pdf = maria.Http().Get("/ui/relatorio", maria.Headers(false));
    ASSERT_TRUE(pdf);
    EXPECT_EQ(pdf->status, 200);
    EXPECT_EQ(pdf->get_header_value("Content-Type"), "application/pdf");
    EXPECT_EQ(pdf->body.rfind("%PDF-", 0), 0u);
    for (Pagina* p : {&joao}) {
        auto refused = p->Http().Get("/ui/relatorio", p->Headers(false));
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 403);
        EXPECT_EQ(refused->body.find("%PDF"), std::string::npos);
    }
    int status = 0;
    joao.Event("btnRelatorio", "click", "", &status);
    EXPECT_EQ(status, 403);
    httplib::Client stranger("127.0.0.1", server->Port());
    EXPECT_EQ(stranger.Get("/ui/relatorio")->status, 403);
}

TEST_F(ContasTest, ASecondAttemptSaysWhoRecordedTheVoteAndIsAuditedWithItsOperator) {
    Pagina maria = SignedIn("maria", "senha da maria 1", "10.2.2.1");
    Pagina joao = SignedIn("joao", "senha do joao 1", "10.2.2.2");
    maria.Event("btnPesquisar", "click", "4002");
    EXPECT_EQ(Pagina::Alert(maria.Event("edtVotar", "click", "4002")), "Sucesso");
    joao.Event("btnPesquisar", "click", "4002");
    const json again = joao.Event("edtVotar", "click", "4002");
    ASSERT_EQ(Pagina::Alert(again), "Voto ja Registrado");
    const std::string text = again["state"]["alerts"][0]["text"].get<std::string>();
    EXPECT_TRUE(std::regex_match(text, std::regex("Ja registramos o voto para este associado em "
                                                  "\\d\\d/\\d\\d/\\d{4}  as \\d\\d:\\d\\d:\\d\\d "
                                                  "por maria \\(iPhone\\)")))
        << text;
    EXPECT_EQ(Scalar(db, "select operador from urnix_auditoria where acao = 'voto recusado' and "
                         "cod_associado = 4002"),
              "joao");
}

TEST_F(ContasTest, ANewPasswordOrADisabledAccountEndsItsOpenSessionsAtTheirNextRequest) {
    Add("paula", "senha da paula 1", "operador");
    Add("rui", "senha do rui 123", "operador");
    Pagina paula = SignedIn("paula", "senha da paula 1", "10.2.3.1");
    Pagina rui = SignedIn("rui", "senha do rui 123", "10.2.3.2");
    Pagina maria = SignedIn("maria", "senha da maria 1", "10.2.3.3");
    ASSERT_EQ(Next(paula), 200);
    ASSERT_EQ(Urnix(server->Folder(), {"--operador", "senha", "paula"}, "nova da paula 2\n").exit,
              0);
    ASSERT_EQ(Urnix(server->Folder(), {"--operador", "desativar", "rui"}).exit, 0);
    EXPECT_EQ(Next(paula), 410);
    int status = 0;
    rui.Event("btnPesquisar", "click", "4003", &status);
    EXPECT_EQ(status, 410);
    EXPECT_EQ(Next(maria), 200); // other accounts go on
    Pagina again = Phone("10.2.3.4");
    EXPECT_EQ(Pagina::Alert(again.SignInAs("paula", "senha da paula 1")),
              "Operador ou senha inválidos");
    EXPECT_TRUE(again.SignInAs("paula", "nova da paula 2").value("reload", false));
    Pagina gone = Phone("10.2.3.5");
    EXPECT_EQ(Pagina::Alert(gone.SignInAs("rui", "senha do rui 123")),
              "Operador ou senha inválidos");
    const std::string log = server->Log();
    EXPECT_EQ(log.find("senha da paula"), std::string::npos);
    EXPECT_EQ(log.find("nova da paula"), std::string::npos);
}

// Ten addresses hold thirty pages each, kept alive: none of it is a session, so a phone that
// comes next signs in and votes.
TEST_F(ContasTest, PagesHeldOpenByOutsidersLockNoOperatorOut) {
    std::vector<std::unique_ptr<Pagina>> held;
    for (int a = 0; a < 10; ++a)
        for (int i = 0; i < 30; ++i) {
            held.push_back(std::make_unique<Pagina>(Url(), "10.3." + std::to_string(a) + ".9"));
            ASSERT_EQ(held.back()->Open(), 200);
            ASSERT_EQ(held.back()->Form()["form"]["className"], "TAcessoForm");
        }
    for (int round = 0; round < 2; ++round)
        for (auto& p : held)
            EXPECT_EQ(p->KeepAlive(), 204);
    Pagina phone = SignedIn("maria", "senha da maria 1", "10.3.99.1");
    EXPECT_EQ(Pagina::Value(phone.Event("btnPesquisar", "click", "4003"), "edtNome"),
              "Associado 4003");
    EXPECT_EQ(Pagina::Alert(phone.Event("edtVotar", "click", "4003")), "Sucesso");
}

namespace {
// Thirty wrong passwords for the account at once, each from the address given for it; how many
// were checked and how many told to wait.
std::pair<int, int> WrongAtOnce(const std::string& url, const std::string& account,
                                const std::function<std::string(int)>& address) {
    std::vector<std::unique_ptr<Pagina>> pages;
    for (int i = 0; i < 30; ++i)
        pages.push_back(std::make_unique<Pagina>(url, address(i)));
    std::atomic<int> checked{0}, waited{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 30; ++i)
        threads.emplace_back([&, i] {
            const std::string title =
                Pagina::Alert(pages[size_t(i)]->SignInAs(account, "errada " + std::to_string(i)));
            if (title == "Operador ou senha inválidos") ++checked;
            if (title == "Aguarde") ++waited;
        });
    for (auto& t : threads)
        t.join();
    return {checked.load(), waited.load()};
}
} // namespace

// Thirty wrong passwords at once for an account from one address: each is taken before its
// check, so no more are checked than one after another would be (three free failures, and the
// one that earns the first wait).
TEST_F(ContasTest, WrongPasswordsSentAtOnceCountOneEach) {
    Add("alvo", "senha do alvo 1", "operador");
    const auto [checked, waited] =
        WrongAtOnce(Url(), "alvo", [](int) { return std::string("10.4.0.1"); });
    EXPECT_LE(checked, 4);
    EXPECT_EQ(checked + waited, 30);
}

// Someone failing for an operator's name from elsewhere, again and again: the operator signs in
// with her password at once from her own phone, a supervisor is warned and the log counts the
// failures; someone failing behind her own address delays her by the address's short bound.
TEST_F(ContasTest, OutsidersFailingForANameNeverKeepItsOperatorOut) {
    Add("ana", "senha da ana 12", "operador");
    for (int i = 0; i < 24; ++i) {
        Pagina outsider = Phone("10.9.1." + std::to_string(i + 1));
        EXPECT_EQ(Pagina::Alert(outsider.SignInAs("ana", "chute " + std::to_string(i))),
                  "Operador ou senha inválidos")
            << i;
    }
    Pagina ana = Phone("10.9.2.1");
    EXPECT_TRUE(ana.SignInAs("ana", "senha da ana 12").value("reload", false));
    EXPECT_NE(server->Log().find("acesso: senha inválida, operador ana, endereço 10.9.1.24; a "
                                 "conta tem 24 falhas na última hora, de 24 endereços"),
              std::string::npos)
        << server->Log();
    // A supervisor signed in now sees it (a page of this server goes silent after 2 s).
    Pagina supervisor = SignedIn("maria", "senha da maria 1", "10.9.0.1");
    const std::string warning =
        Pagina::Value(supervisor.Event("btnPesquisar", "click", "4001"), "lblAvisoAcesso");
    EXPECT_EQ(warning, "Atenção: 24 senhas erradas para ana na última hora (24 endereços)");
    // An operator's screen has no such line.
    Pagina operador = SignedIn("joao", "senha do joao 1", "10.9.0.2");
    EXPECT_EQ(operador.Form()["form"].dump().find("lblAvisoAcesso"), std::string::npos);

    Pagina near = Phone("10.9.3.1");
    json answer = json::object();
    for (int i = 0; i < 6 && !WaitWithoutSeconds(answer); ++i)
        answer = near.SignInAs("ana", "chute de perto " + std::to_string(i));
    EXPECT_TRUE(WaitWithoutSeconds(answer)) << answer.dump();
    Pagina behind = Phone("10.9.3.1");
    answer = behind.SignInAs("ana", "senha da ana 12");
    if (!answer.value("reload", false)) {
        EXPECT_TRUE(WaitWithoutSeconds(answer)) << answer.dump();
        QThread::msleep(2100);
        answer = behind.SignInAs("ana", "senha da ana 12");
    }
    EXPECT_TRUE(answer.value("reload", false)) << answer.dump();
}

// Someone typing wrong passwords behind the operators' shared address delays the others by
// the address's short bound at most.
TEST_F(ContasTest, AnOperatorBehindAnAddressWhereSomeoneFailedSignsInWithinTheShortBound) {
    Add("bia", "senha da bia 12", "operador");
    Pagina intruder = Phone("10.5.0.1");
    for (int i = 0; i < 12; ++i)
        intruder.SignInAs("joao", "chute " + std::to_string(i));
    Pagina bia = Phone("10.5.0.1");
    json answer = bia.SignInAs("bia", "senha da bia 12");
    if (!answer.value("reload", false)) {
        EXPECT_TRUE(WaitWithoutSeconds(answer)) << answer.dump();
        QThread::msleep(2100);
        answer = bia.SignInAs("bia", "senha da bia 12");
    }
    EXPECT_TRUE(answer.value("reload", false)) << answer.dump();
}

// A name no account could have is refused before anything counts or logs it: a 60 KB name
// neither makes a wait nor a log line of its size.
TEST_F(ContasTest, ANameNoAccountCouldHaveIsNeitherCountedNorLogged) {
    const std::string huge(60000, 'n');
    Pagina p = Phone("10.10.0.1");
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(Pagina::Alert(p.SignInAs(huge, "qualquer")), "Operador ou senha inválidos") << i;
    EXPECT_TRUE(SignedIn("joao", "senha do joao 1", "10.10.0.1").Form()["form"].is_object());
    const std::string log = server->Log();
    EXPECT_EQ(log.find(std::string(100, 'n')), std::string::npos);
    EXPECT_NE(log.find("acesso: nome de operador inválido, endereço 10.10.0.1"), std::string::npos);
}

// Sign-in always opens a session under a new name: a cookie a planter knows is never signed
// in, and a request carrying two session cookies is refused.
TEST_F(ContasTest, SignInNeverReusesAKnownSessionAndTwoCookiesAreRefused) {
    Pagina victim = Phone("10.6.0.1");
    const std::string planted = "URNIXSID=0123456789abcdef0123456789abcdef";
    victim.SetCookie(planted);
    int status = 0;
    victim.SignInAs("maria", "senha da maria 1");
    victim.SetCookie("");
    ASSERT_EQ(victim.Open(), 200);
    ASSERT_TRUE(victim.SignInAs("maria", "senha da maria 1").value("reload", false));
    EXPECT_NE(victim.Cookie(), planted);
    EXPECT_EQ(victim.Cookie().size(), planted.size());
    Pagina planter = Phone("10.6.0.2");
    planter.SetCookie(planted);
    EXPECT_EQ(Next(planter), 410);

    httplib::Client c("127.0.0.1", server->Port());
    const httplib::Headers two = {{"Cookie", victim.Cookie() + "; " + planted},
                                  {"User-Agent", urnixtest::kPhone},
                                  {"Origin", Url()}};
    EXPECT_EQ(c.Get("/ui/form", two)->status, 400);
    const json search = {
        {"control", "btnPesquisar"}, {"event", "click"}, {"values", {{"edtMatricula", "4001"}}}};
    auto r = c.Post("/ui/event", two, search.dump(), "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400);
    EXPECT_EQ(r->body.find("Associado"), std::string::npos);
    status = 0;
    victim.Form(&status);
    EXPECT_EQ(status, 200); // the real session goes on
}

// A member row held by another program: the vote waits its bound and says so, and meanwhile
// the reaper still ends a silent session.
TEST_F(ContasTest, AVoteOnAHeldRowTimesOutWithAMessageAndTheReaperGoesOn) {
    Pagina voter = SignedIn("maria", "senha da maria 1", "10.7.0.1");
    Pagina silent = SignedIn("joao", "senha do joao 1", "10.7.0.2");
    urnixtest::Execute(db, "insert into associado (codigo, nome) values (4010, 'Preso')");
    urnixtest::Execute(db, "insert into urnix (cod_associado) values (4010)");
    EXPECT_EQ(Pagina::Value(voter.Event("btnPesquisar", "click", "4010"), "edtNome"), "Preso");
    soci::session other(*soci::factory_firebird(),
                        "service=127.0.0.1/3050:" + db +
                            " user=SYSDBA password=" + urnixtest::Password() + " charset=UTF8");
    other << "update urnix set data_voto = data_voto where cod_associado = 4010";
    json answer;
    QElapsedTimer t;
    t.start();
    std::thread vote([&] { answer = voter.Event("edtVotar", "click", "4010"); });
    QThread::msleep(3500);
    int status = 0;
    silent.Form(&status);
    EXPECT_EQ(status, 410); // reaped while the vote still waits
    vote.join();
    const qint64 took = t.elapsed();
    other.rollback();
    EXPECT_EQ(Pagina::Alert(answer), "Associado em uso") << answer.dump();
    EXPECT_GE(took, 5000);
    EXPECT_LT(took, 15000);
    EXPECT_EQ(Scalar(db, "select count(*) from urnix where cod_associado = 4010 and data_voto "
                         "is not null"),
              "0");
    EXPECT_EQ(Pagina::Alert(voter.Event("edtVotar", "click", "4010")), "Sucesso");
}

// What a client types reaches the log as one line: a line break cannot forge another.
TEST_F(ContasTest, TypedTextCannotForgeALogLine) {
    Pagina p = Phone("10.8.0.1");
    p.SignInAs("x\nacesso: entrou, operador chefe, endereço 10.0.0.1", "qualquer coisa");
    Pagina in = SignedIn("maria", "senha da maria 1", "10.8.0.2");
    in.Event("btnPesquisar", "click", "1\nerro na sessão forjado");
    const std::string log = server->Log();
    EXPECT_EQ(log.find("\nacesso: entrou, operador chefe"), std::string::npos) << log;
    EXPECT_EQ(log.find("\nerro na sessão forjado"), std::string::npos);
    // Such a name is no account's: it is not logged at all.
    EXPECT_EQ(log.find("operador chefe"), std::string::npos);
    EXPECT_NE(log.find("acesso: nome de operador inválido, endereço 10.8.0.1"), std::string::npos);
}

// However busy, a session ends its lifetime after sign-in.
TEST(ContasStartTest, ASessionEndsItsLifetimeAfterSignInHoweverBusy) {
    const std::string db = urnixtest::FreshDatabase("contas-vida");
    UrnixProcess own(db, QStringList{}, false, "[Servidor]\r\nVida da sessão (s)=3\r\n");
    ASSERT_TRUE(own.Started());
    Pagina p("http://127.0.0.1:" + std::to_string(own.Port()));
    ASSERT_EQ(p.Open(), 200);
    ASSERT_TRUE(p.SignIn());
    QElapsedTimer t;
    t.start();
    int status = 200;
    while (status == 200 && t.elapsed() < 8000) {
        status = p.KeepAlive() == 204 ? 200 : 410; // busy: it keeps saying it is there
        if (status == 200) p.Event("btnPesquisar", "click", "1001", &status);
        QThread::msleep(250);
    }
    EXPECT_EQ(status, 410);
    EXPECT_GE(t.elapsed(), 2500);
    EXPECT_LT(t.elapsed(), 5000);
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
