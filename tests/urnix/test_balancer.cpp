// Two Urnix instances on one database behind HAProxy with deploy/haproxy.cfg: each browser
// stays on the instance that holds its session, and a dead instance's browsers land on the
// living one when they load the page again.
#include "urnix_client.h"
#include "urnix_process.h"
#include "urnix_test_db.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QProcessEnvironment>
#include <QThread>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <httplib.h>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using nlohmann::json;

using urnixtest::Pagina;

namespace {
// Each Urnix believes what the proxy on loopback forwards, and both seal the audit trail with
// one key, as instances on one database must.
std::string BehindProxy(const QTemporaryDir& keys) {
    return "[Servidor]\r\nProxies confiáveis=127.0.0.1\r\n[Auditoria]\r\nChave=" +
           keys.path().toStdString() + "/auditoria.chave\r\n";
}

// One browser behind the balancer; its cookie as the balancer rewrote it ("u1~<session>").
struct Browser {
    std::unique_ptr<Pagina> page;
    std::string Instance() const {
        std::smatch m;
        static const std::regex re("URNIXSID=(u[0-9]+)~[0-9a-f]+");
        const std::string cookie = page ? page->Cookie() : std::string();
        return std::regex_search(cookie, m, re) ? m[1].str() : std::string();
    }
};

struct BalancerTest : ::testing::Test {
    static std::string db;
    static std::unique_ptr<UrnixProcess> u1, u2;
    static std::unique_ptr<QProcess> haproxy;
    static std::unique_ptr<QTemporaryDir> certDir, keyDir;
    static int front, plain;

    // A throw-away certificate for the proxy.
    static QString Certificate() {
        certDir = std::make_unique<QTemporaryDir>();
        return ThrowAwayCertificate(certDir->path());
    }

    static void SetUpTestSuite() {
        db = urnixtest::FreshDatabase("balancer");
        keyDir = std::make_unique<QTemporaryDir>();
        u1 = std::make_unique<UrnixProcess>(db, QStringList{}, false, BehindProxy(*keyDir));
        u2 = std::make_unique<UrnixProcess>(db, QStringList{}, false, BehindProxy(*keyDir));
        front = FreePort();
        plain = FreePort();
        haproxy = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("URNIX_HTTPS"), QStringLiteral("127.0.0.1:%1").arg(front));
        env.insert(QStringLiteral("URNIX_HTTP"), QStringLiteral("127.0.0.1:%1").arg(plain));
        env.insert(QStringLiteral("URNIX_CERT"), Certificate());
        env.insert(QStringLiteral("URNIX1"), QStringLiteral("127.0.0.1:%1").arg(u1->Port()));
        env.insert(QStringLiteral("URNIX2"), QStringLiteral("127.0.0.1:%1").arg(u2->Port()));
        haproxy->setProcessEnvironment(env);
        haproxy->setProcessChannelMode(QProcess::ForwardedChannels);
        haproxy->start(QStringLiteral("/usr/sbin/haproxy"),
                       {QStringLiteral("-db"), QStringLiteral("-f"),
                        QStringLiteral(KELMO_SOURCE_DIR "/deploy/haproxy.cfg")});
        haproxy->waitForStarted();
        // Both instances up behind it: new sessions reach both.
        for (int i = 0; i < 200; ++i) {
            std::map<std::string, int> seen;
            for (int k = 0; k < 4; ++k)
                seen[Open().Instance()]++;
            if (seen.count("u1") && seen.count("u2")) return;
            QThread::msleep(100);
        }
    }
    static void TearDownTestSuite() {
        if (haproxy) {
            haproxy->terminate();
            haproxy->waitForFinished(5000);
            haproxy.reset();
        }
        u1.reset();
        u2.reset();
    }

    static std::string Url() { return "https://127.0.0.1:" + std::to_string(front); }
    // A phone that loaded the page (and signed in). Each phone has an address of its own, as
    // on the association's Wi-Fi: the proxy limits connections per address.
    static Browser Open(bool signIn = true) {
        static std::atomic<int> next{0};
        const int n = next++;
        const std::string source =
            "127.0." + std::to_string(1 + n / 250) + "." + std::to_string(1 + n % 250);
        Browser b{std::make_unique<Pagina>(Url(), "", source)};
        if (b.page->Open() == 200 && signIn) b.page->SignIn();
        return b;
    }
    // Posts an event; the status, and the answer's state.
    static int Event(const Browser& b, const std::string& control, const std::string& matricula,
                     json* state = nullptr) {
        int status = 0;
        json answer = b.page->Event(control, "click", matricula, &status);
        // No answer (a refused request) is a null state, never a throw: a throw in a voter's
        // thread would end the process and leave its servers behind.
        if (state) *state = answer.is_object() ? answer.value("state", json()) : json();
        return status;
    }
    static int Form(const Browser& b) {
        int status = 0;
        b.page->Form(&status);
        return status;
    }
};
std::string BalancerTest::db;
std::unique_ptr<UrnixProcess> BalancerTest::u1, BalancerTest::u2;
std::unique_ptr<QProcess> BalancerTest::haproxy;
std::unique_ptr<QTemporaryDir> BalancerTest::certDir, BalancerTest::keyDir;
int BalancerTest::front = 0;
int BalancerTest::plain = 0;
} // namespace

TEST_F(BalancerTest, FiftySessionsEachStayOnTheirInstance) {
    ASSERT_TRUE(u1->Started() && u2->Started());
    ASSERT_EQ(haproxy->state(), QProcess::Running);
    std::vector<Browser> browsers(50);
    std::map<std::string, int> perInstance;
    for (auto& b : browsers) {
        b = Open();
        ASSERT_FALSE(b.Instance().empty()) << b.page->Cookie();
        perInstance[b.Instance()]++;
    }
    EXPECT_GE(perInstance["u1"], 10);
    EXPECT_GE(perInstance["u2"], 10);
    // Every request of a session reaches the instance that holds it: another would answer 410.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (const auto& b : browsers)
        threads.emplace_back([&b, &failures] {
            for (int round = 0; round < 3; ++round) {
                json state;
                if (Form(b) != 200) ++failures;
                if (Event(b, "btnPesquisar", "1002", &state) != 200 ||
                    state["controls"]["edtNome"]["value"] != "Maria Aparecida Gonçalves")
                    ++failures;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST_F(BalancerTest, TwentySessionsOnBothInstancesVotingOneMemberRecordOneVote) {
    std::vector<Browser> browsers(20);
    std::map<std::string, int> perInstance;
    for (auto& b : browsers) {
        b = Open();
        perInstance[b.Instance()]++;
        ASSERT_EQ(Event(b, "btnPesquisar", "1003"), 200);
    }
    ASSERT_GE(perInstance["u1"], 1);
    ASSERT_GE(perInstance["u2"], 1);
    std::vector<json> states(browsers.size());
    std::vector<std::thread> threads;
    std::vector<int> statuses(browsers.size());
    for (size_t i = 0; i < browsers.size(); ++i)
        threads.emplace_back([&, i] {
            // A 503 is the balancer's own (no instance answered its health check in time, as
            // under ThreadSanitizer): the vote never reached Urnix, and the operator presses
            // again.
            for (int attempt = 0; attempt < 3; ++attempt) {
                statuses[i] = Event(browsers[i], "edtVotar", "1003", &states[i]);
                if (statuses[i] != 503) break;
                std::this_thread::sleep_for(std::chrono::seconds(1));
            }
        });
    for (auto& t : threads)
        t.join();
    int ok = 0, already = 0;
    for (size_t i = 0; i < states.size(); ++i) {
        const json& s = states[i];
        ASSERT_EQ(statuses[i], 200) << i;
        ASSERT_EQ(s["alerts"].size(), 1u) << s.dump();
        if (s["alerts"][0]["title"] == "Sucesso") ++ok;
        if (s["alerts"][0]["title"] == "Voto ja Registrado") ++already;
    }
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(already, 19);
    EXPECT_EQ(
        urnixtest::Scalar(
            db, "select count(*) from urnix where cod_associado = 1003 and data_voto is not null"),
        "1");
}

TEST_F(BalancerTest, PlainHttpIsRedirectedAndTlsCarriesHstsAndASecureCookie) {
    httplib::Client http("127.0.0.1", plain);
    auto moved = http.Get("/ui/form?x=1");
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->status, 301);
    EXPECT_EQ(moved->get_header_value("Location").rfind("https://127.0.0.1", 0), 0u)
        << moved->get_header_value("Location");
    httplib::SSLClient tls("127.0.0.1", front);
    tls.enable_server_certificate_verification(false);
    auto page = tls.Get("/", {{"User-Agent", urnixtest::kPhone}});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("Strict-Transport-Security"), "max-age=31536000");
    // The session's cookie comes with the sign-in: Secure, and with the __Host- prefix.
    const json signIn = {{"control", "btnEntrar"},
                         {"event", "click"},
                         {"values", {{"edtCodigoAcesso", urnixtest::kCodigo}}}};
    auto in = tls.Post("/ui/event", {{"User-Agent", urnixtest::kPhone}, {"Origin", Url()}},
                       signIn.dump(), "application/json");
    ASSERT_TRUE(in);
    const std::string cookie = in->get_header_value("Set-Cookie");
    EXPECT_TRUE(std::regex_search(cookie, std::regex("^__Host-URNIXSID=u[12]~[0-9a-f]{32}; ")))
        << cookie;
    EXPECT_NE(cookie.find("; Secure"), std::string::npos) << cookie;
    EXPECT_NE(cookie.find("HttpOnly"), std::string::npos) << cookie;
    // The address a client claims is replaced by the proxy's own knowledge.
    Browser b = Open();
    ASSERT_FALSE(b.Instance().empty());
    httplib::Headers h = b.page->Headers(true);
    h.emplace("X-Forwarded-For", "6.6.6.6");
    const std::string body =
        R"({"control":"btnPesquisar","event":"click","values":{"edtMatricula":"1001"}})";
    auto r = b.page->Http().Post("/ui/event", h, body, "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(urnixtest::Scalar(db, "select count(*) from urnix_auditoria where endereco "
                                    "containing '6.6.6.6'"),
              "0");
}

namespace {
// A client that opens a TLS connection and then sends its request's headers a line at a time,
// slowly, from a loopback address of its own.
struct SlowClient {
    int fd = -1;
    SSL* ssl = nullptr;
    bool Open(SSL_CTX* ctx, const std::string& source, int port) {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, source.c_str(), &a.sin_addr);
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(uint16_t(port));
        inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) return false;
        ssl = SSL_new(ctx);
        SSL_set_fd(ssl, fd);
        if (SSL_connect(ssl) != 1) return false;
        return Send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    }
    bool Send(const std::string& text) {
        return ssl && SSL_write(ssl, text.data(), int(text.size())) == int(text.size());
    }
    ~SlowClient() {
        if (ssl) SSL_free(ssl);
        if (fd >= 0) close(fd);
    }
};
} // namespace

TEST_F(BalancerTest, AnOperatorVotesWhileSixHundredConnectionsTrickleTheirHeaders) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
    // 30 addresses, 20 connections each: all within the proxy's per-address limit.
    std::vector<std::unique_ptr<SlowClient>> slow;
    int opened = 0;
    for (int i = 0; i < 600; ++i) {
        auto c = std::make_unique<SlowClient>();
        if (c->Open(ctx, "127.0.9." + std::to_string(10 + i / 20), front)) ++opened;
        slow.push_back(std::move(c));
    }
    EXPECT_EQ(opened, 600);
    std::atomic<bool> done{false};
    std::atomic<int> trickled{0};
    std::thread trickle([&] {
        while (!done) {
            for (auto& c : slow)
                if (c->Send("X-Devagar: 1\r\n")) ++trickled;
            for (int i = 0; i < 20 && !done; ++i)
                QThread::msleep(100);
        }
    });
    Browser op = Open();
    ASSERT_FALSE(op.Instance().empty());
    json state;
    EXPECT_EQ(Event(op, "btnPesquisar", "2001", &state), 200);
    EXPECT_EQ(state["controls"]["edtNome"]["value"], "Sem Empresa");
    EXPECT_EQ(Event(op, "edtVotar", "2001", &state), 200);
    EXPECT_EQ(state["alerts"][0]["title"], "Sucesso") << state.dump();
    // They were still held, whole, while the operator voted (the proxy ends each after 10 s).
    for (int i = 0; i < 60 && trickled < 3 * 600; ++i)
        QThread::msleep(100);
    done = true;
    trickle.join();
    EXPECT_GE(trickled.load(), 3 * 600);
    slow.clear();
    SSL_CTX_free(ctx);
}

// Defined last (tests run in order within one process): it kills the first instance.
TEST_F(BalancerTest, KilledInstanceSessionsGetTheErrorTheOthersGoOn) {
    std::vector<Browser> browsers;
    while (browsers.size() < 10) {
        browsers.push_back(Open());
        ASSERT_FALSE(browsers.back().Instance().empty());
    }
    u1->Kill();
    // Until the balancer's checks notice, a request for u1 may still fail at the connection.
    QThread::msleep(3000);
    int onU1 = 0;
    for (const auto& b : browsers) {
        if (b.Instance() == "u1") {
            ++onU1;
            // The session is gone with its process: the page's error ("session"), never a 200.
            const int status = Form(b);
            EXPECT_TRUE(status == 410 || status == 503) << status;
        } else {
            json state;
            EXPECT_EQ(Form(b), 200);
            EXPECT_EQ(Event(b, "btnPesquisar", "1002", &state), 200);
            EXPECT_EQ(state["controls"]["edtNome"]["value"], "Maria Aparecida Gonçalves");
        }
    }
    EXPECT_GE(onU1, 1);
    // Reloading the page lands on the living instance, with a session that works.
    for (int i = 0; i < 4; ++i) {
        const Browser again = Open();
        EXPECT_EQ(again.Instance(), "u2") << again.page->Cookie();
        EXPECT_EQ(Form(again), 200);
    }
}
