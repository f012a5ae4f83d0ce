// Limits, trust in forwarded headers, settings and the password's redaction: pure logic.
#include "ConfigServidor.h"
#include "Limites.h"
#include "Requisicao.h"
#include "SessaoUrnix.h"

#include <QTemporaryDir>
#include <atomic>
#include <fstream>
#include <thread>
#include <vector>
#include <gtest/gtest.h>
#include <httplib.h>

using namespace std::chrono_literals;
using limites::Clock;

TEST(LimitesTest, AWindowCountsEventsPerKeyAndSaysHowLongToWait) {
    // Three events per key within 2000 ms. The time is passed in with each call, so the test moves
    // it forward without sleeping.
    limites::TJanela w(3, 2000ms);
    const auto t0 = Clock::now();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(w.Tentar("a", t0 + std::chrono::milliseconds(i * 100)), 0) << i;
    // The event at 0 leaves at 2000, and 2000 - 500 = 1500.
    EXPECT_EQ(w.Tentar("a", t0 + 500ms), 1500); // until the first leaves the window
    EXPECT_EQ(w.Tentar("b", t0 + 500ms), 0);    // another key has its own count
    EXPECT_EQ(w.Tentar("a", t0 + 2000ms), 0);   // the first left; a refused one never counted
    // The events at 100, 200 and 2000 now fill the window. The oldest leaves at 2100, so 2100 -
    // 2050 = 50.
    EXPECT_EQ(w.Tentar("a", t0 + 2050ms), 50);
    // By ten seconds all events of both keys have left the window, so pruning removes the keys
    // themselves and not just their events.
    w.Podar(t0 + 10s);
    EXPECT_EQ(w.Chaves(), 0u);
}

TEST(LimitesTest, FailuresPastTheFreeOnesDoubleTheWaitUpToItsCapAndASuccessClears) {
    // Three failures are free, and the wait is capped at 8 s.
    limites::TTentativas t(3, 8s);
    auto now = Clock::now();
    // The fourth failure costs 1 s, then 2, 4 and 8. The eighth would double to 16 s but stays at
    // the cap.
    for (long long expected : {0LL, 0LL, 0LL, 1000LL, 2000LL, 4000LL, 8000LL, 8000LL}) {
        EXPECT_EQ(t.Espera("ip", now), 0);
        EXPECT_EQ(t.Falhou("ip", now), expected);
        EXPECT_EQ(t.Espera("ip", now), expected);
        // Moves exactly to the end of the wait. The next turn expects 0 there, so the last
        // millisecond no longer counts as waiting.
        now += std::chrono::milliseconds(expected);
    }
    EXPECT_EQ(t.Espera("other", now), 0);
    t.Acertou("ip");
    EXPECT_EQ(t.Falhou("ip", now), 0); // counting starts again
    t.Podar(now + 2h);
    EXPECT_EQ(t.Chaves(), 0u);
}

// Attempts taken before their check: at once or one after another, the same count.
TEST(LimitesTest, ReservedAttemptsCountOneEachEvenAtOnce) {
    // Reservar must count the attempt and return the wait in one step. If checking and counting
    // were apart, several threads could see the same free attempt before any of them was counted.
    limites::TTentativas t(3, 300s);
    const auto now = Clock::now();
    // Atomic because the threads raise it at the same time.
    std::atomic<int> went{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 30; ++i)
        threads.emplace_back([&] {
            if (t.Reservar("conta", now) == 0) ++went;
        });
    // All threads must end before the count is read, and before the objects they hold by reference
    // go away.
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(went, 4); // three free, and the one that earns the first wait
    // The wait is still that of the fourth attempt. The 26 refused ones did not double it.
    EXPECT_EQ(t.Espera("conta", now), 1000);
    t.Acertou("conta");
    EXPECT_EQ(t.Reservar("conta", now), 0);
}

TEST(LimitesTest, PlacesAreTakenUpToTheLimitAndGivenBack) {
    limites::TVagas v(2);
    EXPECT_TRUE(v.Ocupar());
    EXPECT_TRUE(v.Ocupar());
    // A refusal must not take a place. If it did, three would be counted, giving one back would
    // leave two, and the last call would fail.
    EXPECT_FALSE(v.Ocupar());
    v.Liberar();
    EXPECT_TRUE(v.Ocupar());
}

TEST(LimitesTest, AnAddressKeyIsTheIpv4AddressOrTheIpv6Slash64) {
    struct Case {
        const char *address, *key;
    };
    // IPv6 keeps its first four groups, so two hosts in the same /64 share one key. An IPv4
    // address written in IPv6 form gets the same key as the plain one, and text that is no address
    // is returned as it is.
    for (const Case& k :
         {Case{"10.1.2.3", "10.1.2.3"}, Case{"2001:db8:aa:bb:1:2:3:4", "2001:db8:aa:bb::/64"},
          Case{"2001:db8:aa:bb:ffff::9", "2001:db8:aa:bb::/64"},
          Case{"::ffff:192.0.2.7", "192.0.2.7"}, Case{"::1", "::/64"},
          Case{"nao-e-endereco", "nao-e-endereco"}})
        EXPECT_EQ(limites::ChaveEndereco(k.address), k.key) << k.address;
}

TEST(LimitesTest, LogLinesEscapeWhatCouldForgeALine) {
    // The backslash itself is doubled, so a backslash and an n typed by a user stay distinct from
    // an escaped line break.
    EXPECT_EQ(EscaparLinha("a\nacesso: entrou\r\x1b[31m\\x"),
              "a\\nacesso: entrou\\r\\x1b[31m\\\\x");
    EXPECT_EQ(EscaparLinha("Não Encontado"), "Não Encontado"); // UTF-8 stays as it is
}

TEST(LimitesTest, TheDeviceSummaryNamesSystemAndBrowser) {
    struct Case {
        const char *agent, *summary;
    };
    // The order of recognition matters: Chrome also says Safari, while Samsung's browser and Edge
    // also say Chrome, so the more specific name must win. Safari's number is taken from
    // Version/16.0, not from Safari/604.1.
    for (const Case& k :
         {Case{"Mozilla/5.0 (Linux; Android 14; SM-A546E) AppleWebKit/537.36 (KHTML, like Gecko) "
               "Chrome/120.0.0.0 Mobile Safari/537.36",
               "Android, Chrome 120"},
          Case{"Mozilla/5.0 (iPhone; CPU iPhone OS 16_0 like Mac OS X) AppleWebKit/605.1.15 "
               "(KHTML, like Gecko) Version/16.0 Mobile/15E148 Safari/604.1",
               "iPhone, Safari 16"},
          Case{"Mozilla/5.0 (Linux; Android 13) AppleWebKit/537.36 (KHTML, like Gecko) "
               "SamsungBrowser/23.0 Chrome/115.0.0.0 Mobile Safari/537.36",
               "Android, Samsung 23"},
          Case{"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
               "Chrome/120.0.0.0 Safari/537.36 Edg/120.0.0.0",
               "Windows, Edge 120"},
          Case{"curl/8.0", "outro"}})
        EXPECT_EQ(ResumoDispositivo(k.agent), k.summary) << k.agent;
}

TEST(LimitesTest, RedactionEndsWhateverThePassword) {
    struct Case {
        const char *message, *password, *expected;
    };
    // The replacement is itself made of asterisks, so the search must go on after the inserted
    // text or it would find the password there again and never end. With x***y and the password
    // **, the first two become three and the single one left over stays, which makes four.
    for (const Case& k :
         {Case{"a*b", "*", "a***b"}, Case{"**", "*", "******"}, Case{"x***y", "**", "x****y"},
          Case{"pw=segredo;segredo", "segredo", "pw=***;***"}, Case{"nada", "segredo", "nada"},
          Case{"texto", "", "texto"}, Case{"***", "***", "***"}})
        EXPECT_EQ(RedigirSenha(k.message, k.password), k.expected)
            << k.message << " " << k.password;
}

TEST(LimitesTest, ForwardedHeadersCountOnlyFromATrustedProxy) {
    TConfigServidor c;
    c.Proxies = {"127.0.0.1"};
    struct Case {
        const char* peer;
        const char* xff;
        const char* proto;
        const char* address;
        bool secure;
    };
    // The last entry of X-Forwarded-For counts, since a proxy appends the address it saw and the
    // client may have sent the earlier ones. A peer that is not in the list has both headers
    // ignored.
    for (const Case& k : {Case{"127.0.0.1", "10.0.0.5", "https", "10.0.0.5", true},
                          Case{"127.0.0.1", "6.6.6.6, 10.0.0.5", "http", "10.0.0.5", false},
                          Case{"127.0.0.1", nullptr, nullptr, "127.0.0.1", false},
                          Case{"192.0.2.9", "10.0.0.5", "https", "192.0.2.9", false}}) {
        httplib::Request req;
        req.remote_addr = k.peer;
        // A null leaves the header out altogether, which is different from sending it empty.
        if (k.xff) req.set_header("X-Forwarded-For", k.xff);
        if (k.proto) req.set_header("X-Forwarded-Proto", k.proto);
        EXPECT_EQ(EnderecoCliente(req, c), k.address) << k.peer << " " << (k.xff ? k.xff : "");
        // With false as the last argument, X-Forwarded-Proto is the only thing in these requests
        // that can make the result true.
        EXPECT_EQ(Seguro(req, c, false), k.secure) << k.peer;
    }
}

TEST(LimitesTest, SameOriginIsSchemeAndHostOfTheRequest) {
    struct Case {
        const char *host, *origin;
        bool secure, same;
    };
    // Scheme, host and port must all agree, with upper and lower case treated alike in the host.
    // The whole host is compared, so one that merely begins with the right name is refused, and so
    // is the literal origin null.
    for (const Case& k : {Case{"urna.local", "https://urna.local", true, true},
                          Case{"urna.local", "http://urna.local", true, false},
                          Case{"urna.local:8080", "http://URNA.local:8080", false, true},
                          Case{"urna.local", "https://urna.local.evil", true, false},
                          Case{"urna.local", "null", true, false}, Case{"", "", false, false}}) {
        httplib::Request req;
        if (*k.host) req.set_header("Host", k.host);
        if (*k.origin) req.set_header("Origin", k.origin);
        EXPECT_EQ(MesmaOrigem(req, k.secure), k.same) << k.host << " " << k.origin;
    }
}

TEST(LimitesTest, ServerSettingsKeepTheirDefaultsForValuesThatAreNotPositive) {
    QTemporaryDir dir;
    const std::string ini = dir.path().toStdString() + "/ini.conf";
    // The stream is a temporary, so the file is written out and closed at the end of this
    // statement, before it is read.
    std::ofstream(ini) << "[servidor]\r\nmáximo de sessões=12\r\nSessões por endereço=-3\r\n"
                          "Pesquisas por janela=muitas\r\nProxies confiáveis= 127.0.0.1 , ::1 \r\n"
                          "Endereço=127.0.0.1\r\n";
    std::vector<std::string> problems;
    const TConfigServidor c = TConfigServidor::Ler(ini, &problems);
    EXPECT_EQ(c.MaxSessoes, 12);
    // A negative number is rejected and the default of 30 stays. The word in the next setting is
    // treated the same way.
    EXPECT_EQ(c.SessoesPorEndereco, 30);
    EXPECT_EQ(c.Pesquisas, 30);
    EXPECT_EQ(c.Endereco, "127.0.0.1");
    // The list is split at commas, and the spaces around each entry are dropped.
    EXPECT_EQ(c.Proxies, (std::vector<std::string>{"127.0.0.1", "::1"}));
    // One problem for each of the two rejected values; the accepted settings report none.
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_NE(problems[0].find("Sessões por endereço=-3"), std::string::npos);
}
