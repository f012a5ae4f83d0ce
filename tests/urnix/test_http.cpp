// Urnix over HTTP: sessions, the page and its files, and bad requests.
#include "urnix_client.h"
#include "urnix_process.h"
#include "urnix_test_db.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <regex>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

using nlohmann::json;

using urnixtest::kDesktop;
using urnixtest::kPhone;
using urnixtest::Pagina;

namespace {

// One process and one database serve the whole suite, because both are static and are made once in
// SetUpTestSuite. A test has its own pages and sessions, but a vote it casts stays in the database
// for the tests that run after it. A test that expects exact counts therefore depends on what ran
// earlier.
struct HttpTest : ::testing::Test {
    static std::string db;
    static std::unique_ptr<UrnixProcess> server;
    static void SetUpTestSuite() {
        // The database must exist first, since its name is handed to the process at start.
        db = urnixtest::FreshDatabase("http");
        server = std::make_unique<UrnixProcess>(db);
    }
    // Ends the process while main is still running. Left to static destruction, it would end after
    // main had returned, when the QCoreApplication that lives there is already gone.
    static void TearDownTestSuite() { server.reset(); }

    // Makes a separate client on each call. httplib keeps no cookies between requests, so a test
    // that needs a session has to pass the cookie itself.
    httplib::Client Client() { return httplib::Client("127.0.0.1", server->Port()); }
    // Opens a page and signs in; returns the session cookie.
    std::string SignedIn() {
        // The checks here are EXPECT and not ASSERT because ASSERT returns without a value, which
        // does not compile in a function that returns a string.
        Pagina p(Url());
        EXPECT_EQ(p.Open(), 200);
        EXPECT_TRUE(p.SignIn());
        return p.Cookie();
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(server->Port()); }
    // Headers for requests posted without Pagina: the session cookie, and an Origin with the same
    // scheme, host and port that the client connects to.
    httplib::Headers FromPage(const std::string& cookie) const {
        return {{"Cookie", cookie}, {"Origin", Url()}};
    }
};
std::string HttpTest::db;
std::unique_ptr<UrnixProcess> HttpTest::server;
} // namespace

// No session before sign-in: the page and the sign-in screen set no cookie; signing in sets a
// new random one.
TEST_F(HttpTest, OnlyASignInOpensASessionUnderARandomHttpOnlyStrictCookie) {
    ASSERT_TRUE(server->Started());
    auto c = Client();
    for (const char* path : {"/", "/ui/form"}) {
        auto r = c.Get(path, {{"User-Agent", kPhone}});
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200) << path;
        EXPECT_FALSE(r->has_header("Set-Cookie")) << path;
    }
    // Signing in is an ordinary click event that carries the access code among its values. It is
    // posted without a cookie, so the session can only come from this answer.
    json body = {{"control", "btnEntrar"},
                 {"event", "click"},
                 {"values", {{"edtCodigoAcesso", urnixtest::kCodigo}}}};
    auto r = c.Post("/ui/event", {{"Origin", Url()}, {"User-Agent", kPhone}}, body.dump(),
                    "application/json");
    ASSERT_TRUE(r);
    const std::string header = r->get_header_value("Set-Cookie");
    // Anchored at the start and closed by "; ", so the id must be exactly 32 lowercase hex digits,
    // which is 128 bits. A shorter or longer one does not match.
    EXPECT_TRUE(std::regex_search(header, std::regex("^URNIXSID=[0-9a-f]{32}; "))) << header;
    EXPECT_NE(header.find("HttpOnly"), std::string::npos);
    EXPECT_NE(header.find("SameSite=Strict"), std::string::npos);
    EXPECT_EQ(header.find("Secure"), std::string::npos); // plain HTTP
    // Two separate sign-ins must give different ids. Two empty cookies would be equal, so that
    // case fails here as well.
    EXPECT_NE(SignedIn(), SignedIn());
}

TEST_F(HttpTest, PageLoadsItsFilesInOrder) {
    auto r = Client().Get("/", {{"User-Agent", kPhone}});
    ASSERT_TRUE(r);
    const std::string& page = r->body;
    EXPECT_NE(page.find("<title>KelmoWeb - Voto Online</title>"), std::string::npos);
    // Position of the previous stylesheet link. Each link must come strictly later in the page,
    // because between CSS rules of equal weight the later one wins.
    size_t last = 0;
    for (const char* f : {"/ajax/libs/font-awesome/4.7.0/css/font-awesome.min.css",
                          "/files/css/Butons.css", "/files/css/inputs", "/files/css/mobile",
                          "/files/css/radiobutton", "/files/css/tabs", "/files/css/tree"}) {
        // The closing quote is part of the search, so /files/css/inputs is not found inside a
        // longer name.
        size_t at = page.find(std::string("href=\"") + f + "\"");
        // Must stop the test: npos is the largest size_t, so it would pass the order check below
        // and then, as the last position, make every later link fail.
        ASSERT_NE(at, std::string::npos) << f;
        EXPECT_GT(at, last) << f;
        last = at;
        auto file = Client().Get(f);
        ASSERT_TRUE(file) << f;
        EXPECT_EQ(file->status, 200) << f;
        // rfind with position 0 is a prefix test, so a charset after text/css is accepted while a
        // missing header is not.
        EXPECT_EQ(file->get_header_value("Content-Type").rfind("text/css", 0), 0u) << f;
    }
    EXPECT_NE(Client().Get("/files/css/Butons.css")->body.find(".Botao_Azul"), std::string::npos);
    for (const char* f : {"/ajax/libs/font-awesome/4.7.0/fonts/fontawesome-webfont.woff2",
                          "/vendor/sweetalert2/sweetalert2.all.min.js", "/urnix/client.js"}) {
        auto file = Client().Get(f);
        ASSERT_TRUE(file) << f;
        EXPECT_EQ(file->status, 200) << f;
    }
    // Both paths climb out of a served folder to ini.conf, one with the slashes percent-encoded
    // and one with plain dots. The answer is 404, as for a file that does not exist.
    EXPECT_EQ(Client().Get("/files/css/..%2F..%2Fini.conf")->status, 404);
    EXPECT_EQ(Client().Get("/urnix/../ini.conf")->status, 404);
}

// The user agent alone chooses the form here, since no page has a session when it opens. The two
// class names differ by one letter: TMainmForm is the phone's form after sign-in, TMainForm the
// desktop's.
TEST_F(HttpTest, PhonesSignInToTheVotingScreenDesktopsGetTheEmptyPage) {
    Pagina phone(Url());
    ASSERT_EQ(phone.Open(kPhone), 200);
    EXPECT_EQ(phone.Form()["form"]["className"], "TAcessoForm");
    ASSERT_TRUE(phone.SignIn());
    EXPECT_EQ(phone.Form()["form"]["className"], "TMainmForm");
    Pagina desktop(Url());
    ASSERT_EQ(desktop.Open(kDesktop), 200);
    EXPECT_EQ(desktop.Form()["form"]["className"], "TMainForm");
}

TEST_F(HttpTest, SearchAndVoteOverHttp) {
    Pagina page(Url());
    page.Open();
    ASSERT_TRUE(page.SignIn());
    json answer = page.Event("btnPesquisar", "click", "1002");
    EXPECT_EQ(Pagina::Value(answer, "edtNome"), "Maria Aparecida Gonçalves");
    EXPECT_EQ(Pagina::Alert(answer), "");
    answer = page.Event("edtVotar", "click", "1002");
    json s = answer["state"];
    // Checked before indexing, because operator[] on a JSON array that is not const adds null
    // entries for an index past the end instead of failing.
    ASSERT_EQ(s["alerts"].size(), 1u);
    EXPECT_EQ(s["alerts"][0]["title"], "Sucesso");
    EXPECT_EQ(s["alerts"][0]["timer"], 5000);
    EXPECT_EQ(s["controls"]["lblQtd"]["caption"], "Quant.: 4");
    // One vote among four members: 1 / 4 = 25%. This holds only while no earlier test of the suite
    // has voted in the shared database.
    EXPECT_EQ(s["controls"]["lblVotantes"]["caption"], "Votos.: 1  -  25%");
    // Searches the whole state as text, so the password is found in whatever nested field it might
    // stand.
    EXPECT_EQ(s.dump().find(urnixtest::Password()), std::string::npos);
}

TEST_F(HttpTest, AnEventSentAgainIsAppliedOnce) {
    Pagina page(Url());
    page.Open();
    ASSERT_TRUE(page.SignIn()); // event number 1
    // From here on the events are posted by hand under the page's session, so that the test can
    // choose the numbers, including repeated and old ones.
    const std::string cookie = page.Cookie();
    auto c = Client();
    // Sends a click with a chosen number. The member is 1003 each time, so the answers differ only
    // through the control, the number and what was applied before.
    auto post = [&](long long seq, const char* control) {
        json body = {{"control", control},
                     {"event", "click"},
                     {"values", {{"edtMatricula", "1003"}}},
                     {"seq", seq}};
        auto r = c.Post("/ui/event", FromPage(cookie), body.dump(), "application/json");
        EXPECT_TRUE(r && r->status == 200);
        return r ? json::parse(r->body) : json();
    };
    post(2, "btnPesquisar");
    const json first = post(3, "edtVotar");
    ASSERT_EQ(first["state"]["alerts"].size(), 1u);
    EXPECT_EQ(first["state"]["alerts"][0]["title"], "Sucesso");
    // The answer was lost; the page sends the same event again: the same answer, no new vote.
    const json again = post(3, "edtVotar");
    // Compares the complete answers. Had the vote been run a second time, the title would be the
    // one that event 4 gets below.
    EXPECT_EQ(again, first);
    // An older number changes nothing.
    const json old = post(2, "edtVotar");
    // Number 2 lies below the last applied 3, so it is stale even though it now names another
    // control than the first time. The number decides, not the content.
    EXPECT_TRUE(old["stale"].get<bool>());
    EXPECT_TRUE(old["state"]["alerts"].empty());
    // A new vote attempt is a new event: the member has voted already.
    const json next = post(4, "edtVotar");
    EXPECT_EQ(next["state"]["alerts"][0]["title"], "Voto ja Registrado");
}

TEST_F(HttpTest, TheDefinitionCarriesTheKindsTable) {
    Pagina page(Url());
    page.Open();
    ASSERT_TRUE(page.SignIn());
    const json form = page.Form()["form"];
    EXPECT_EQ(form["kinds"]["TUnimEdit"], "edit");
    // Counts the matches, because the loop alone would pass without checking anything if the
    // control were absent.
    int edits = 0;
    for (const json& c : form["controls"])
        if (c["name"] == "edtMatricula") {
            EXPECT_EQ(c["kind"], "edit");
            ++edits;
        }
    EXPECT_EQ(edits, 1);
}

TEST_F(HttpTest, ASecondServerOnThePortRefusesToStart) {
    QProcess second;
    // Starts from the test's own environment, so that things such as library paths still reach the
    // child, and then adds the two settings.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("URNIX_HOME"), QString::fromStdString(server->Folder()));
    env.insert(QStringLiteral("URNIX_PORT"), QString::number(server->Port()));
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(URNIX_BINARY), {});
    // A second server that managed to start would keep running, so the ten seconds would pass and
    // the test would fail here.
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_NE(second.exitCode(), 0);
    EXPECT_NE(
        QString::fromUtf8(second.readAllStandardError())
            .indexOf(QStringLiteral("Não foi possível atender na porta %1").arg(server->Port())),
        -1);
    // Every connection still reaches the first server.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(Client().Get("/ui/ping")->status, 204);
}

// Uses its own process and not the fixture's, because stopping it would leave the other tests
// without a server.
TEST(HttpStopTest, TermEndsPromptlyWithKeptAliveConnections) {
    const std::string db = urnixtest::FreshDatabase("stop");
    UrnixProcess server(db);
    ASSERT_TRUE(server.Started());
    std::vector<std::unique_ptr<httplib::Client>> clients;
    for (int i = 0; i < 20; ++i) {
        auto c = std::make_unique<httplib::Client>("127.0.0.1", server.Port());
        // Without this httplib closes the connection after each answer, and no open connection
        // would be left for the stop to deal with.
        c->set_keep_alive(true);
        auto r = c->Get("/", {{"User-Agent", kPhone}});
        ASSERT_TRUE(r && r->status == 200);
        // The vector keeps the clients alive beyond the loop, so all twenty connections are still
        // open when Stop is called.
        clients.push_back(std::move(c));
    }
    QElapsedTimer t;
    t.start();
    server.Stop();
    // Kept-alive connections would hold it for their 5 s timeout. The bound leaves room for the
    // ThreadSanitizer build, which took 1.3 s once.
    EXPECT_LT(t.elapsed(), 3000);
}

TEST(HttpStartTest, MissingPageFilesAreNamedAtStart) {
    QTemporaryDir home;
    QProcess urnix;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The home is an empty folder, so no page file can be found in it.
    env.insert(QStringLiteral("URNIX_HOME"), home.path());
    // The port is chosen before the start because both the process and the client below need to
    // know it.
    const int port = FreePort();
    env.insert(QStringLiteral("URNIX_PORT"), QString::number(port));
    urnix.setProcessEnvironment(env);
    urnix.start(QStringLiteral(URNIX_BINARY), {});
    httplib::Client c("127.0.0.1", port);
    // Waits until the server answers, with 400 pauses of 50 ms, so about 20 s at most besides the
    // requests themselves. Running out of turns is no failure by itself; the log checks decide.
    for (int i = 0; i < 400; ++i) {
        if (auto r = c.Get("/ui/ping"); r && r->status == 204) break;
        QThread::msleep(50);
    }
    urnix.terminate();
    ASSERT_TRUE(urnix.waitForFinished(30000));
    // Read only after the process has ended, so that everything it wrote is there.
    const QString err = QString::fromUtf8(urnix.readAllStandardError());
    EXPECT_NE(
        err.indexOf(
            QStringLiteral(
                "Arquivo da página não encontrado: %1/vendor/sweetalert2/sweetalert2.all.min.js")
                .arg(home.path())),
        -1)
        << err.toStdString();
    // Only the end of this path is compared, so the check does not depend on the folder that holds
    // it.
    EXPECT_NE(err.indexOf(QStringLiteral("web/client.js")), -1);
}

TEST_F(HttpTest, BadRequestsGetAClearAnswer) {
    Pagina page(Url());
    page.Open();
    ASSERT_TRUE(page.SignIn());
    const std::string cookie = page.Cookie();
    auto c = Client();
    struct Case {
        std::string body;
        int status;
    };
    // Cookie and Origin are valid in each case, so the body alone causes the refusal. Broken JSON
    // or a part of the wrong type or missing gives 400, and a well-formed event for a control the
    // form does not have gives 403. The last body is 102400 bytes of x: it is not JSON either, so
    // 413 and not 400 shows that the size is judged before the content.
    for (const Case& k :
         {Case{"{", 400}, Case{"[]", 400}, Case{"{\"control\":1,\"event\":\"click\"}", 400},
          Case{"{\"control\":\"edtVotar\"}", 400},
          Case{"{\"control\":\"x\",\"event\":\"y\",\"values\":{\"a\":1}}", 400},
          Case{"{\"control\":\"naoexiste\",\"event\":\"click\"}", 403},
          Case{std::string(100 * 1024, 'x'), 413}}) {
        auto r = c.Post("/ui/event", FromPage(cookie), k.body, "application/json");
        // Shows at most 40 characters, so that the large body does not fill the test output.
        ASSERT_TRUE(r) << k.body.substr(0, 40);
        EXPECT_EQ(r->status, k.status) << k.body.substr(0, 40);
    }
    // No session: the sign-in screen (here the desktop page: no user agent); an ended one: 410.
    EXPECT_EQ(c.Get("/ui/form")->status, 200);
    // An id in the usual form but with no session behind it is answered as ended. The caller is
    // not given the sign-in screen, as a request without a cookie is.
    EXPECT_EQ(c.Get("/ui/form", {{"Cookie", "URNIXSID=00000000000000000000000000000000"}})->status,
              410);
    // A request that is not HTTP at all.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    // A plain socket is used because httplib would only send well-formed requests. Port and
    // address must be in network byte order, hence htons and htonl.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(server->Port()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // The blank line at the end closes the header block, so the server need not wait for more. The
    // write leaves out the terminating zero of the literal.
    const char junk[] = "\x01\x02 garbage \r\n\r\n";
    ASSERT_GT(write(fd, junk, sizeof junk - 1), 0);
    // Zero-filled and read one byte short, so the text is terminated whatever arrives.
    char buf[64] = {};
    ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    // Either answer is accepted: the connection closed without a word, or a 400 status line.
    EXPECT_TRUE(n <= 0 || std::string(buf).find(" 400 ") != std::string::npos) << buf;
    EXPECT_EQ(c.Get("/ui/ping")->status, 204); // still serving
}

TEST_F(HttpTest, ClosingThePageEndsTheSession) {
    const std::string cookie = SignedIn();
    auto c = Client();
    EXPECT_EQ(c.Get("/ui/form", {{"Cookie", cookie}})->status, 200);
    // The body is empty, so the cookie alone tells which session to end. The same cookie gives 200
    // before this and 410 after it.
    EXPECT_EQ(c.Post("/ui/close", FromPage(cookie), "", "text/plain")->status, 204);
    EXPECT_EQ(c.Get("/ui/form", {{"Cookie", cookie}})->status, 410);
}

// A first start without ini.conf writes the default file; with no access code in it the page
// says what the administrator does, and no session opens.
TEST(HttpStartTest, MissingIniConfIsWrittenAndThePageWaitsForTheCode) {
    // The default password is a recognisable word, so that the search of the page below can show
    // whether it leaks into the answer.
    UrnixProcess server("", {QStringLiteral("URNIX_DEFAULT_DB_PASSWORD=SegredoPadrao42")});
    // Missing settings do not keep the process from starting. It serves, and answers the page with
    // 503.
    ASSERT_TRUE(server.Started());
    httplib::Client c("127.0.0.1", server.Port());
    auto page = c.Get("/", {{"User-Agent", kPhone}});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 503);
    EXPECT_NE(page->body.find("urnix --definir-codigo-acesso"), std::string::npos);
    EXPECT_FALSE(page->has_header("Set-Cookie"));
    EXPECT_EQ(page->body.find("SegredoPadrao42"), std::string::npos);
    EXPECT_EQ(page->body.find(server.Folder()), std::string::npos);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(server.Folder() + "/ini.conf")));
    EXPECT_NE(server.Log().find("valores padrão: " + server.Folder() + "/ini.conf"),
              std::string::npos)
        << server.Log();
}

// Installed, the settings folder is not the server's to write: the log names the file, the
// page names nothing.
TEST(HttpStartTest, MissingIniConfInAFolderItCannotWriteIsNamedInTheLog) {
    UrnixProcess server("", {QStringLiteral("URNIX_CONF_DIR=/nonexistent/kelmo")});
    ASSERT_TRUE(server.Started());
    httplib::Client c("127.0.0.1", server.Port());
    auto page = c.Get("/", {{"User-Agent", kPhone}});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 503);
    EXPECT_EQ(page->body.find("/nonexistent"), std::string::npos);
    // The full path is expected in the log, while the check above keeps even its first part out of
    // the page.
    EXPECT_NE(server.Log().find("/nonexistent/kelmo/ini.conf"), std::string::npos) << server.Log();
}

// The first client shows that the encrypted server answers at all. Without it, the refusal of the
// second could just as well come from a server that is down.
TEST(HttpTlsTest, EncryptedTransportNeverBelowTls12) {
    UrnixProcess server(urnixtest::FreshDatabase("tls"), {}, true);
    ASSERT_TRUE(server.Started());
    httplib::SSLClient modern("127.0.0.1", server.Port());
    // Only the protocol version is under test, so the certificate is not checked.
    modern.enable_server_certificate_verification(false);
    auto ok = modern.Get("/ui/ping");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 204);
    // A client that offers TLS 1.1 at most (and would accept it) gets no connection.
    httplib::SSLClient old("127.0.0.1", server.Port());
    old.enable_server_certificate_verification(false);
    // OpenSSL's usual security level can rule out TLS 1.1 on the client's side. The client would
    // then give up by itself, and the test would pass without the server having refused anything.
    SSL_CTX_set_security_level(old.ssl_context(), 0);
    SSL_CTX_set_cipher_list(old.ssl_context(), "DEFAULT:@SECLEVEL=0");
    SSL_CTX_set_min_proto_version(old.ssl_context(), TLS1_VERSION);
    SSL_CTX_set_max_proto_version(old.ssl_context(), TLS1_1_VERSION);
    auto refused = old.Get("/ui/ping");
    EXPECT_FALSE(refused);
}

int main(int argc, char** argv) {
    // Qt's process and event classes expect an application object, so it is made before the tests
    // run and outlives them.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
