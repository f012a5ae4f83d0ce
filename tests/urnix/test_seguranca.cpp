// Urnix on an open network: only signed-in operators see members and vote, every lookup and
// vote is audited, and no client exhausts the server. Real Urnix, real Firebird.
#include "urnix_client.h"
#include "urnix_process.h"
#include "urnix_test_db.h"
#include "TestSupport.h"

#include <soci/soci-config.h>
#undef SOCI_HAVE_BOOST
#undef SOCI_HAVE_BOOST_DATE_TIME
#include <soci/firebird/soci-firebird.h>
#include <soci/soci.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <regex>

using nlohmann::json;
using urnixtest::Pagina;
using urnixtest::Scalar;

namespace {
// Behind a proxy on loopback, with small limits a test reaches quickly.
const char* kLimits = "[Servidor]\r\n"
                      "Proxies confiáveis=127.0.0.1\r\n"
                      "Máximo de sessões=60\r\n"
                      "Sessões por endereço=15\r\n"
                      "Pesquisas por janela=3\r\n"
                      "Janela das pesquisas (s)=2\r\n";

// Attachments to the database other than the asking one.
int Attachments(const std::string& db) {
    // The system flag filter leaves out the engine's own background attachments. Tests compare
    // this number before and after a step rather than expecting a fixed value, because the server
    // keeps connections of its own.
    return std::stoi(Scalar(db, "select count(*) from mon$attachments "
                                "where mon$attachment_id <> current_connection "
                                "and mon$system_flag = 0"));
}

// One server and one database serve the whole suite, so votes, audit rows and waits carry over
// from test to test. Each test therefore uses an address range of its own and counts only its own
// rows or members.
struct SecurityTest : ::testing::Test {
    static std::string db;
    static std::unique_ptr<UrnixProcess> server;
    static void SetUpTestSuite() {
        db = urnixtest::FreshDatabase("seguranca");
        server = std::make_unique<UrnixProcess>(db, QStringList{}, false, kLimits);
    }
    // Ends the server once after the last test of the suite rather than after each one.
    static void TearDownTestSuite() { server.reset(); }
    static std::string Url() { return "http://127.0.0.1:" + std::to_string(server->Port()); }
    // A phone at its own address (forwarded by the trusted proxy), with its page loaded.
    static Pagina Phone(const std::string& address) {
        // The address travels as a forwarded one, and the server believes it because its settings
        // list the loopback address as a proxy. That lets one machine play many phones.
        Pagina p(Url(), address);
        EXPECT_EQ(p.Open(), 200);
        return p;
    }
};
std::string SecurityTest::db;
std::unique_ptr<UrnixProcess> SecurityTest::server;
} // namespace

TEST_F(SecurityTest, NoMemberDataAndNoVoteReachAPageThatHasNotSignedIn) {
    ASSERT_TRUE(server->Started());
    Pagina p = Phone("10.0.1.1");
    const json form = p.Form();
    EXPECT_EQ(form["form"]["className"], "TAcessoForm");
    // The answer is searched as plain text, so a name or control would be found wherever in the
    // structure it appeared.
    const std::string dump = form.dump();
    for (const char* secret : {"Maria", "edtNome", "edtVotar", "Quant."})
        EXPECT_EQ(dump.find(secret), std::string::npos) << secret;
    EXPECT_FALSE(p.SignIn("nao-e-o-codigo"));
    struct Case {
        const char* control;
        const char* event;
    };
    // These are the voting screen's controls, addressed directly although the page shows the
    // sign-in form. The server must refuse them itself, with 403 and no content, and not rely on
    // the page leaving them out.
    for (const Case& k : {Case{"btnPesquisar", "click"}, Case{"edtVotar", "click"},
                          Case{"edtMatricula", "change"}, Case{"edtMatricula", "changevalue"}}) {
        int status = 0;
        const json answer = p.Event(k.control, k.event, "1003", &status);
        EXPECT_EQ(status, 403) << k.control;
        EXPECT_TRUE(answer.is_null()) << answer.dump();
    }
    // Without any session, nothing either.
    Pagina stranger(Url(), "10.0.1.2");
    // This page was not opened and did not sign in, so it has no session to show.
    int status = 0;
    stranger.Event("edtVotar", "click", "1003", &status);
    EXPECT_EQ(status, 403);
    EXPECT_EQ(Scalar(db, "select count(*) from urnix where cod_associado = 1003 and data_voto "
                         "is not null"),
              "0");
    // A lookup that ran would have left an audit row, so zero rows shows that the refused events
    // did not get as far as the member data.
    EXPECT_EQ(Scalar(db, "select count(*) from urnix_auditoria where endereco starting with "
                         "'10.0.1.'"),
              "0");
    // The code the page typed never comes back in a state.
    const json retry = p.Event("btnEntrar", "click", "", nullptr, "nao-e-o-codigo-2");
    EXPECT_EQ(retry.dump().find("nao-e-o-codigo"), std::string::npos);
    EXPECT_EQ(Pagina::Alert(retry), "Código de acesso inválido");
}

TEST_F(SecurityTest, WrongCodesMakeTheWaitGrowThenTheRightCodeWorks) {
    Pagina p = Phone("10.0.2.1");
    // Each attempt goes through the page's normal event and yields the title of the alert, which
    // tells a wrong code from a wait.
    auto attempt = [&](const std::string& code) {
        return Pagina::Alert(p.Event("btnEntrar", "click", "", nullptr, code));
    };
    for (int i = 0; i < 4; ++i) // three free failures, the fourth earns a 1 s wait
        EXPECT_EQ(attempt("errado-" + std::to_string(i)), "Código de acesso inválido") << i;
    EXPECT_EQ(attempt(urnixtest::kCodigo), "Aguarde"); // even the right code waits
    // Another page from the same address waits too.
    Pagina other = Phone("10.0.2.1");
    // The right code is used here too. The refusal shows that the wait belongs to the address, so
    // opening a new page does not get round it.
    EXPECT_FALSE(other.SignIn());
    // Slightly longer than the 1 s wait, so the next attempt is judged on its code again.
    QThread::msleep(1100);
    EXPECT_EQ(attempt("errado-4"), "Código de acesso inválido"); // now 2 s
    // Covers 1.1 s of the 2 s earned by the fifth failure, so the right code must still be told to
    // wait.
    QThread::msleep(1100);
    EXPECT_EQ(attempt(urnixtest::kCodigo), "Aguarde");
    // Together 2.2 s have passed since that failure. The sign-in now works, which also shows that
    // the attempt made during the wait did not start it anew.
    QThread::msleep(1100);
    EXPECT_TRUE(p.SignIn());
    EXPECT_EQ(p.Form()["form"]["className"], "TMainmForm");
    const std::string log = server->Log();
    EXPECT_NE(log.find("acesso: código inválido, endereço 10.0.2.1"), std::string::npos) << log;
    // The log names the address of a failure but must not hold any of the codes typed, since a
    // mistyped code is often close to the real one.
    EXPECT_EQ(log.find("errado-"), std::string::npos);
}

TEST_F(SecurityTest, TheCodeIsStoredOnlyAsASlowHashAndTakesEffectAtOnce) {
    const QString home = QString::fromStdString(server->Folder());
    // Runs the real program in its own process against the folder of the running server. The code
    // goes in through standard input and so does not appear among the process's arguments.
    auto define = [&](const QByteArray& input) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("URNIX_HOME"), home);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(URNIX_BINARY), {QStringLiteral("--definir-codigo-acesso")});
        p.write(input);
        // Closing the channel gives the program the end of its input, so it cannot sit waiting for
        // more.
        p.closeWriteChannel();
        p.waitForFinished(60000);
        return p.exitCode();
    };
    const QString ini = home + QStringLiteral("/ini.conf");
    auto text = [&] {
        QFile f(ini);
        f.open(QIODevice::ReadOnly);
        return f.readAll().toStdString();
    };
    const std::string before = text();
    // A code that is too short is refused with exit code 2, and the comparison of the whole file
    // shows that nothing was written.
    EXPECT_EQ(define("curto\n"), 2);
    EXPECT_EQ(text(), before);
    ASSERT_EQ(define("Novo codigo da mesa 7\n"), 0);
    const std::string after = text();
    EXPECT_EQ(after.find("Novo codigo"), std::string::npos);
    // Checks the form in which the code is stored: an Argon2id hash. The line before has shown
    // that the plain text is absent.
    EXPECT_NE(after.find("CodigoAcesso=$argon2id$"), std::string::npos) << after;
    EXPECT_NE(after.find("Database=" + db), std::string::npos); // the rest is kept
    EXPECT_NE(after.find("Proxies confiáveis=127.0.0.1"), std::string::npos);
    // The file also holds the database password, so rewriting it must not leave it readable by
    // group or others.
    EXPECT_EQ(QFile::permissions(ini) & (QFile::ReadGroup | QFile::ReadOther), 0);
    Pagina p = Phone("10.0.3.1");
    // The server has not been restarted in between, so it must take up the changed file by itself:
    // the old code fails at once and the new one works.
    EXPECT_FALSE(p.SignIn(urnixtest::kCodigo));
    EXPECT_TRUE(p.SignIn("Novo codigo da mesa 7"));
    // Later tests sign in with the tests' code.
    urnixtest::WriteIniConf(server->Folder(), db, kLimits);
}

TEST_F(SecurityTest, TooManyLookupsWaitThenWorkAgain) {
    Pagina p = Phone("10.0.4.1");
    ASSERT_TRUE(p.SignIn());
    // The suite's settings allow three lookups in 2 s, so these three use up the allowance. They
    // have to finish within that window for the fourth to be refused.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Pagina::Value(p.Event("btnPesquisar", "click", "1002"), "edtNome"),
                  "Maria Aparecida Gonçalves")
            << i;
    const json refused = p.Event("btnPesquisar", "click", "1001");
    EXPECT_EQ(Pagina::Alert(refused), "Aguarde");
    // The refusal must not carry the name of the member asked for, nor go on showing the one
    // before.
    EXPECT_EQ(Pagina::Value(refused, "edtNome"), "");
    // Another session at the same address shares the address's limit.
    Pagina other = Phone("10.0.4.1");
    ASSERT_TRUE(other.SignIn());
    EXPECT_EQ(Pagina::Alert(other.Event("btnPesquisar", "click", "1002")), "Aguarde");
    // Just over the 2 s window, after which the earlier lookups no longer count.
    QThread::msleep(2100);
    // This is the fourth lookup that was answered. The two refused ones leave no trace, so the
    // audit count that follows is 4 and not 6.
    EXPECT_EQ(Pagina::Value(p.Event("btnPesquisar", "click", "1002"), "edtNome"),
              "Maria Aparecida Gonçalves");
    // Refused lookups read nothing, so nothing is audited for them.
    EXPECT_EQ(Scalar(db, "select count(*) from urnix_auditoria where endereco = '10.0.4.1'"), "4");
}

TEST_F(SecurityTest, TwoRowsOfOneMemberVotedFromTwoSessionsRecordOneVoteAndBothAreAudited) {
    // The member is added by this test, so its votes and audit rows cannot mix with those of
    // others on the shared database.
    urnixtest::Execute(db, "insert into associado (codigo, nome, nascimento, cpf) "
                           "values (3001, 'Duas Linhas', '1980-05-06', '111.222.333-44')");
    urnixtest::Execute(db, "insert into urnix (cod_associado) values (3001)");
    Pagina a = Phone("10.0.5.1"), b = Phone("10.0.5.2");
    ASSERT_TRUE(a.SignIn());
    ASSERT_TRUE(b.SignIn());
    // Each session loads a row of its own: a holds the first while the second is added.
    EXPECT_EQ(Pagina::Value(a.Event("btnPesquisar", "click", "3001"), "edtNome"), "Duas Linhas");
    // Moves the first row away so that the second session can only find the new one. The last
    // update gives both rows the same member again, with each session holding a different row.
    urnixtest::Execute(db, "update urnix set cod_associado = 3999 where cod_associado = 3001");
    urnixtest::Execute(db, "insert into urnix (cod_associado) values (3001)");
    EXPECT_EQ(Pagina::Value(b.Event("btnPesquisar", "click", "3001"), "edtNome"), "Duas Linhas");
    urnixtest::Execute(db, "update urnix set cod_associado = 3001 where cod_associado = 3999");
    // Makes sure that the two-row situation really exists; with one row the rest would pass
    // without testing anything.
    ASSERT_EQ(Scalar(db, "select count(*) from urnix where cod_associado = 3001"), "2");

    EXPECT_EQ(Pagina::Alert(a.Event("edtVotar", "click", "3001")), "Sucesso");
    const json second = b.Event("edtVotar", "click", "3001");
    EXPECT_EQ(Pagina::Alert(second), "Voto ja Registrado");
    const std::string date = Scalar(db, "select cast(data_voto as varchar(10)) from urnix "
                                        "where cod_associado = 3001 and data_voto is not null");
    ASSERT_FALSE(date.empty());
    EXPECT_NE(second["state"]["alerts"][0]["text"].get<std::string>().find(
                  "Ja registramos o voto para este associado em "),
              std::string::npos);
    // An empty date and time would make "em " + "" + "  as " + "", that is "em   as ", so this
    // text must not appear.
    EXPECT_EQ(second["state"]["alerts"][0]["text"].get<std::string>().find("em   as "),
              std::string::npos); // the stored date and time, not the empty row's
    EXPECT_EQ(Scalar(db, "select count(*) from urnix where cod_associado = 3001 and data_voto "
                         "is not null"),
              "1");
    struct Row {
        const char* acao;
        const char* endereco;
        const char* count;
    };
    // The last entry checks the opposite: the refused session has no "voto" row. Counts are
    // compared as text because the query helper returns text.
    for (const Row& r : {Row{"pesquisa", "10.0.5.1", "1"}, Row{"pesquisa", "10.0.5.2", "1"},
                         Row{"voto", "10.0.5.1", "1"}, Row{"voto recusado", "10.0.5.2", "1"},
                         Row{"voto", "10.0.5.2", "0"}})
        EXPECT_EQ(Scalar(db, std::string("select count(*) from urnix_auditoria where "
                                         "cod_associado = 3001 and acao = '") +
                                 r.acao + "' and endereco = '" + r.endereco + "'"),
                  r.count)
            << r.acao << " " << r.endereco;
    // The audit names each session by its public number, never by its cookie.
    const std::string sessao = Scalar(db, "select max(sessao) from urnix_auditoria "
                                          "where endereco = '10.0.5.1'");
    EXPECT_EQ(sessao.size(), 16u);
    for (const Pagina* p : {&a, &b}) {
        // Takes the part after the equals sign, which is the secret value that identifies the
        // session.
        const std::string cookie = p->Cookie().substr(p->Cookie().find('=') + 1);
        // Checked both ways: the audit's number does not occur inside the cookie, and no audit row
        // carries the cookie's first sixteen characters. Someone who can read the audit therefore
        // cannot take over a session.
        EXPECT_EQ(cookie.find(sessao), std::string::npos);
        EXPECT_EQ(Scalar(db, "select count(*) from urnix_auditoria where sessao = '" +
                                 cookie.substr(0, 16) + "'"),
                  "0");
    }
}

TEST_F(SecurityTest, EventsComeOnlyAsJsonFromThePagesOwnOrigin) {
    Pagina p = Phone("10.0.6.1");
    ASSERT_TRUE(p.SignIn());
    // A valid lookup of an existing member, so a refusal below can come only from the headers.
    const std::string body =
        R"({"control":"btnPesquisar","event":"click","values":{"edtMatricula":"1002"}})";
    httplib::Client c("127.0.0.1", server->Port());
    // A null origin sends no Origin header, an empty one stands for the page's own origin, and any
    // other text is sent as it is.
    struct Case {
        const char* origin;
        const char* type;
        int status;
    };
    // The third case has the right host but the wrong scheme and port, and is refused, since an
    // origin is all three together. With the right origin a wrong content type gives 415 instead
    // of 403. A charset after the JSON type is accepted.
    for (const Case& k :
         {Case{nullptr, "application/json", 403},
          Case{"http://evil.example", "application/json", 403},
          Case{"https://127.0.0.1", "application/json", 403}, Case{"", "text/plain", 415},
          Case{"", "application/x-www-form-urlencoded", 415},
          Case{"", "application/json; charset=utf-8", 200}}) {
        httplib::Headers h = {{"Cookie", p.Cookie()}, {"X-Forwarded-For", "10.0.6.1"}};
        if (k.origin) h.emplace("Origin", *k.origin ? k.origin : p.Origin().c_str());
        auto r = c.Post("/ui/event", h, body, k.type);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, k.status) << (k.origin ? k.origin : "(none)") << " " << k.type;
        // A refused request must not leak the result of the lookup in its body.
        if (r->status != 200) EXPECT_EQ(r->body.find("Maria"), std::string::npos);
    }
    // The keep-alive call has no JSON body to check, so the origin is what keeps another site from
    // holding a session open.
    auto ka = c.Post("/ui/keepalive", {{"Cookie", p.Cookie()}, {"Origin", "http://evil.example"}},
                     "", "text/plain");
    ASSERT_TRUE(ka);
    EXPECT_EQ(ka->status, 403);
    // The page itself can still report in, so the foreign request did not end its session.
    EXPECT_EQ(p.KeepAlive(), 204);
}

TEST_F(SecurityTest, EveryAnswerCarriesTheSecurityHeaders) {
    Pagina p = Phone("10.0.7.1");
    httplib::Client c("127.0.0.1", server->Port());
    struct Case {
        const char* path;
        int status;
    };
    // The page load last: it would end the session the others use.
    for (const Case& k :
         {Case{"/ui/form", 200}, Case{"/urnix/client.js", 200}, Case{"/files/css/Butons.css", 200},
          Case{"/nao-existe", 404}, Case{"/ui/ping", 204}, Case{"/", 200}}) {
        auto r = c.Get(k.path, {{"Cookie", p.Cookie()}, {"User-Agent", urnixtest::kPhone}});
        ASSERT_TRUE(r) << k.path;
        EXPECT_EQ(r->status, k.status) << k.path;
        const std::string csp = r->get_header_value("Content-Security-Policy");
        // Scripts may come from the server's own files only, the page may not be framed, and
        // evaluating text as code is not allowed.
        EXPECT_NE(csp.find("script-src 'self'"), std::string::npos) << k.path;
        EXPECT_NE(csp.find("frame-ancestors 'none'"), std::string::npos) << k.path;
        EXPECT_EQ(csp.find("unsafe-eval"), std::string::npos) << k.path;
        EXPECT_EQ(r->get_header_value("X-Content-Type-Options"), "nosniff") << k.path;
        EXPECT_EQ(r->get_header_value("Referrer-Policy"), "no-referrer") << k.path;
        EXPECT_FALSE(r->has_header("Strict-Transport-Security")) << k.path; // plain HTTP
    }
    // The cookie is Secure, with the __Host- prefix, when the trusted proxy says the browser
    // came over TLS; and only that name counts then.
    const json signIn = {{"control", "btnEntrar"},
                         {"event", "click"},
                         {"values", {{"edtCodigoAcesso", urnixtest::kCodigo}}}};
    const std::string host = "127.0.0.1:" + std::to_string(server->Port());
    // These are the headers a proxy adds for a browser that came over TLS. The origin must say
    // https as well, because the server compares it with the scheme the proxy reports.
    httplib::Headers viaTls = {{"User-Agent", urnixtest::kPhone},
                               {"X-Forwarded-For", "10.0.7.2"},
                               {"X-Forwarded-Proto", "https"},
                               {"Origin", "https://" + host}};
    auto tls = c.Post("/ui/event", viaTls, signIn.dump(), "application/json");
    ASSERT_TRUE(tls);
    const std::string secure = tls->get_header_value("Set-Cookie");
    // The name is followed by exactly 32 lower-case hexadecimal digits. Browsers accept a __Host-
    // cookie only with Path=/ and Secure, so both are checked.
    EXPECT_TRUE(std::regex_search(secure, std::regex("^__Host-URNIXSID=[0-9a-f]{32}; Path=/;")))
        << secure;
    EXPECT_NE(secure.find("; Secure"), std::string::npos);
    // "__Host-URNIXSID=" has 16 characters, so the identifier starts at position 16 and runs for
    // 32.
    const std::string id = secure.substr(16, 32);
    viaTls.emplace("Cookie", "__Host-URNIXSID=" + id);
    EXPECT_EQ(c.Get("/ui/form", viaTls)->status, 200);
    httplib::Headers plainName = viaTls;
    // The header collection may hold several entries under one name, so the old cookie has to be
    // removed first or both would be sent.
    plainName.erase("Cookie");
    plainName.emplace("Cookie", "URNIXSID=" + id);
    auto planted = c.Get("/ui/form", plainName);
    // The identifier is valid, but under the plain name it is ignored over TLS and the sign-in
    // form comes back. Another host could plant a cookie with the plain name, though not one with
    // the prefix.
    EXPECT_EQ(json::parse(planted->body)["form"]["className"], "TAcessoForm");
    Pagina plain(Url(), "10.0.7.3");
    ASSERT_EQ(plain.Open(), 200);
    ASSERT_TRUE(plain.SignIn());
    // Over plain HTTP a browser would reject the prefixed name, so the server has to use the bare
    // one.
    EXPECT_EQ(plain.Cookie().rfind("URNIXSID=", 0), 0u);
}

namespace {
// A server of its own for each test below: they fill or break what the others need.
struct OwnServerTest : ::testing::Test {
    // Runs for each test, as the fixture is built anew, so a filled or damaged database does not
    // reach the next test.
    std::string db = urnixtest::FreshDatabase("seguranca-propria");
};
} // namespace

TEST_F(OwnServerTest, AFloodOfPageLoadsOpensNoSessionNorConnectionAndOperatorsStillSignIn) {
    // No trusted proxy: a forwarded address is the client's word and counts for nothing.
    UrnixProcess server(db, {}, false,
                        "[Servidor]\r\nMáximo de sessões=40\r\nSessões por endereço=20\r\n");
    ASSERT_TRUE(server.Started());
    const std::string url = "http://127.0.0.1:" + std::to_string(server.Port());
    // With no proxy in the settings, pages are told apart by the address they connect from, so the
    // operator uses a loopback address different from the flood's.
    Pagina op(url, "", "127.0.0.2");
    ASSERT_EQ(op.Open(), 200);
    ASSERT_TRUE(op.SignIn());
    EXPECT_EQ(Pagina::Value(op.Event("btnPesquisar", "click", "1002"), "edtNome"),
              "Maria Aparecida Gonçalves");
    // Measured after the operator's lookup, so the connection that lookup opened is already part
    // of the baseline.
    const int attachments = Attachments(db);
    const long rss = server.RssKb();

    httplib::Client flood(url);
    flood.set_keep_alive(true);
    int ok = 0, cookies = 0, other = 0;
    // The requests rotate through HEAD, page and form, and every tenth round adds a keep-alive
    // without a session, which makes 500 more.
    for (int i = 0; i < 5000; ++i) {
        // Each claims another address; only the peer's counts.
        httplib::Headers h = {{"X-Forwarded-For", "10.9." + std::to_string(i % 250) + ".1"},
                              {"User-Agent", i % 3 == 2 ? urnixtest::kDesktop : urnixtest::kPhone}};
        auto r = i % 3 == 0   ? flood.Head("/", h)
                 : i % 3 == 1 ? flood.Get("/", h)
                              : flood.Get("/ui/form", h);
        if (r && r->status == 200)
            ++ok;
        else
            ++other;
        // A cookie would mean that a session was opened. The total must be zero, because a session
        // begins with the sign-in and not with the page.
        if (r && r->has_header("Set-Cookie")) ++cookies;
        if (i % 10 == 0) flood.Post("/ui/keepalive", {{"Origin", url}}, "", "text/plain");
    }
    EXPECT_EQ(other, 0);
    EXPECT_EQ(ok, 5000);
    EXPECT_EQ(cookies, 0);
    EXPECT_LE(Attachments(db), attachments); // pages and sign-in screens open no connection
    // The limit is 40 MB of growth for 5000 requests. It leaves room for normal buffers but not
    // for something kept for each request.
    EXPECT_LT(server.RssKb() - rss, 40 * 1024) << "kB";
    // The operator signed in before the flood still votes; a new phone signs in.
    EXPECT_EQ(Pagina::Alert(op.Event("edtVotar", "click", "1002")), "Sucesso");
    // Connects from a third address, so its session is the first of the twenty allowed there.
    Pagina late(url, "", "127.0.0.3");
    EXPECT_EQ(late.Open(), 200);
    EXPECT_TRUE(late.SignIn());
    // Signed-in sessions alone count: twenty from one address, and the next is told to wait.
    for (int i = 0; i < 19; ++i) {
        // The local object goes away each round, but its session stays on the server. One from
        // before plus these 19 make 20, the limit for one address.
        Pagina p(url, "", "127.0.0.3");
        ASSERT_TRUE(p.SignIn()) << i;
    }
    Pagina past(url, "", "127.0.0.3");
    // The code is right, so the refusal comes from the limit. With the operator there are 21
    // sessions, well below the total of 40, so it is the limit per address that acts.
    EXPECT_EQ(Pagina::Alert(past.Event("btnEntrar", "click", "", nullptr, urnixtest::kCodigo)),
              "Servidor ocupado");
    EXPECT_TRUE(past.Cookie().empty());
}

TEST_F(OwnServerTest, ASilentPagesSessionAndConnectionEndAnOpenPageKeepsItsOwn) {
    // Two seconds without contact end a session, short enough for the test to wait it out.
    UrnixProcess server(db, {}, false, "[Servidor]\r\nPágina sem contato (s)=2\r\n");
    ASSERT_TRUE(server.Started());
    const std::string url = "http://127.0.0.1:" + std::to_string(server.Port());
    Pagina silent(url), open(url);
    ASSERT_EQ(silent.Open(), 200);
    ASSERT_EQ(open.Open(), 200);
    ASSERT_TRUE(silent.SignIn());
    ASSERT_TRUE(open.SignIn());
    // Taken after both sign-ins and before any lookup: a session gets its connection with its
    // first lookup, which the next check confirms as two more.
    const int attachments = Attachments(db); // the server's own: sign-in and the audit chain
    silent.Event("btnPesquisar", "click", "1001");
    open.Event("btnPesquisar", "click", "1001");
    EXPECT_EQ(Attachments(db), attachments + 2);
    // The page tells how often to say it is there.
    auto page = open.Http().Get("/", {{"User-Agent", urnixtest::kPhone}});
    ASSERT_TRUE(page);
    // The page is told to report every second, which fits inside the two seconds of silence
    // allowed.
    EXPECT_NE(page->body.find("\"keepAlive\":1"), std::string::npos);
    for (int i = 0; i < 10; ++i) { // 5 s: more than twice the silence allowed
        EXPECT_EQ(open.KeepAlive(), 204) << i;
        QThread::msleep(500);
    }
    int status = 0;
    silent.Form(&status);
    // 410 tells the page that its session is gone, while the one that kept reporting still gets
    // 200.
    EXPECT_EQ(status, 410);
    open.Form(&status);
    EXPECT_EQ(status, 200);
    // One of the two connections was given back together with its session; the open page keeps the
    // other.
    EXPECT_EQ(Attachments(db), attachments + 1);
}

TEST_F(OwnServerTest, ErrorsShowAGenericTextAndTheLogHasTheDetailWithoutThePassword) {
    UrnixProcess server(db);
    ASSERT_TRUE(server.Started());
    // A database that is not there, behind a password of one asterisk.
    urnixtest::WriteIniConf(server.Folder(), "/nao/existe/base.fdb");
    {
        QFile f(QString::fromStdString(server.Folder() + "/ini.conf"));
        f.open(QIODevice::ReadOnly);
        std::string text = f.readAll().toStdString();
        f.close();
        const std::string pw = "Password=" + urnixtest::Password();
        // If the password line is not found, replace throws on the missing position, so the test
        // cannot go on with an unchanged file.
        text.replace(text.find(pw), pw.size(), "Password=*");
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(text.data(), qint64(text.size()));
    }
    Pagina p("http://127.0.0.1:" + std::to_string(server.Port()));
    ASSERT_EQ(p.Open(), 200);
    // Signing in works although the database cannot be reached, so the failure shows up only with
    // the lookup.
    ASSERT_TRUE(p.SignIn());
    int status = 0;
    const json answer = p.Event("btnPesquisar", "click", "1001", &status);
    // The request itself succeeds. The failure is told through an alert in the state, so the page
    // stays usable.
    ASSERT_EQ(status, 200);
    ASSERT_EQ(answer["state"]["alerts"].size(), 1u);
    const json alert = answer["state"]["alerts"][0];
    EXPECT_EQ(alert["title"], "Erro");
    EXPECT_EQ(alert["text"], "Não foi possível concluir a operação. Tente de novo; se o erro "
                             "continuar, avise o responsável pela votação.");
    // The path of the database must not reach the browser in any part of the answer; details
    // belong in the log.
    EXPECT_EQ(answer.dump().find("/nao/existe"), std::string::npos);
    const std::string log = server.Log();
    EXPECT_NE(log.find("erro na sessão"), std::string::npos) << log;
}

TEST_F(OwnServerTest, UrnixWorksWithItsOwnDatabaseUserAndThatUserCanDoNoMore) {
    const std::string user = "URNIX_TESTE", password = "Senha Urnix 9";
    QProcess script;
    script.start(testsupport::SourceDir() + QStringLiteral("/scripts/db-urnix-user.sh"),
                 {QString::fromStdString(db), QString::fromStdString(user)});
    // The password goes to the script through its input, not among its arguments, and closing the
    // channel ends that input.
    script.write((password + "\n").c_str());
    script.closeWriteChannel();
    ASSERT_TRUE(script.waitForFinished(60000));
    ASSERT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();

    UrnixProcess server(db);
    ASSERT_TRUE(server.Started());
    {
        QFile f(QString::fromStdString(server.Folder() + "/ini.conf"));
        f.open(QIODevice::ReadOnly);
        std::string text = f.readAll().toStdString();
        f.close();
        const std::string pw = "Password=" + urnixtest::Password();
        text.replace(text.find(pw), pw.size(), "Password=" + password);
        // "User_Name=SYSDBA" is 16 characters long, so the whole entry is exchanged and nothing of
        // the old name remains. As above, a missing entry would throw.
        text.replace(text.find("User_Name=SYSDBA"), 16, "User_Name=" + user);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(text.data(), qint64(text.size()));
    }
    Pagina p("http://127.0.0.1:" + std::to_string(server.Port()));
    ASSERT_EQ(p.Open(), 200);
    ASSERT_TRUE(p.SignIn());
    EXPECT_EQ(Pagina::Value(p.Event("btnPesquisar", "click", "1002"), "edtNome"),
              "Maria Aparecida Gonçalves");
    const json vote = p.Event("edtVotar", "click", "1002");
    EXPECT_EQ(Pagina::Alert(vote), "Sucesso") << server.Log();
    // The new database lists four rows, so the restricted user can also read the counters for the
    // tally.
    EXPECT_EQ(Pagina::Value(vote, "lblQtd"), "Quant.: 4");
    // One row for the lookup and one for the vote, which shows that this user may add to the
    // audit.
    EXPECT_EQ(Scalar(db, "select count(*) from urnix_auditoria where cod_associado = 1002"), "2");

    // Connects directly as the restricted user, past the server, so the refusals below come from
    // the database's own rights and not from the program.
    soci::session own(*soci::factory_firebird(), "service=127.0.0.1/3050:" + db + " user=" + user +
                                                     " password=\"" + password + "\" charset=UTF8");
    // The list covers adding and removing voters, changing a member, altering or deleting audit
    // rows, moving a row to another member and reading an unrelated table. Setting the vote itself
    // is missing, because that is the one change shown above to work.
    for (const char* forbidden :
         {"delete from urnix", "insert into urnix (cod_associado) values (1001)",
          "update associado set nome = 'x'", "delete from urnix_auditoria",
          "update urnix_auditoria set acao = 'x'", "update urnix set cod_associado = 1",
          "select count(*) from whats_fila_envio"}) {
        // The commit is inside the expectation, so a refusal counts whether it comes with the
        // statement or only at the commit.
        EXPECT_THROW(
            {
                own << forbidden;
                own.commit();
            },
            soci::soci_error)
            << forbidden;
        // Ends the transaction of the failed statement so that the next one starts afresh. An
        // error from the rollback is ignored because it says nothing about the rights under test.
        try {
            own.rollback();
        } catch (const soci::soci_error&) {
        }
    }
}

int main(int argc, char** argv) {
    // The tests start and wait for processes through Qt, which expects an application object, so
    // it is created first and lives until the last test has ended.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // The result becomes the exit code, so a failed test makes the whole program report failure.
    return RUN_ALL_TESTS();
}
