// Limits, trust in forwarded headers, settings and the password's redaction: pure logic.
#include "ConfigServidor.h"
#include "Limites.h"
#include "Requisicao.h"
#include "SessaoUrnix.h"

#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>
#include <httplib.h>

using namespace std::chrono_literals;
using limites::Clock;

TEST(LimitesTest, AWindowCountsEventsPerKeyAndSaysHowLongToWait) {
    limites::TJanela w(3, 2000ms);
    const auto t0 = Clock::now();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(w.Tentar("a", t0 + std::chrono::milliseconds(i * 100)), 0) << i;
    EXPECT_EQ(w.Tentar("a", t0 + 500ms), 1500); // until the first leaves the window
    EXPECT_EQ(w.Tentar("b", t0 + 500ms), 0);    // another key has its own count
    EXPECT_EQ(w.Tentar("a", t0 + 2000ms), 0);   // the first left; a refused one never counted
    EXPECT_EQ(w.Tentar("a", t0 + 2050ms), 50);
    w.Podar(t0 + 10s);
    EXPECT_EQ(w.Chaves(), 0u);
}

TEST(LimitesTest, FailuresPastTheFreeOnesDoubleTheWaitUpToItsCapAndASuccessClears) {
    limites::TTentativas t(3, 8s);
    auto now = Clock::now();
    for (long long expected : {0LL, 0LL, 0LL, 1000LL, 2000LL, 4000LL, 8000LL, 8000LL}) {
        EXPECT_EQ(t.Espera("ip", now), 0);
        EXPECT_EQ(t.Falhou("ip", now), expected);
        EXPECT_EQ(t.Espera("ip", now), expected);
        now += std::chrono::milliseconds(expected);
    }
    EXPECT_EQ(t.Espera("other", now), 0);
    t.Acertou("ip");
    EXPECT_EQ(t.Falhou("ip", now), 0); // counting starts again
    t.Podar(now + 2h);
    EXPECT_EQ(t.Chaves(), 0u);
}

TEST(LimitesTest, RedactionEndsWhateverThePassword) {
    struct Case {
        const char *message, *password, *expected;
    };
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
    for (const Case& k : {Case{"127.0.0.1", "10.0.0.5", "https", "10.0.0.5", true},
                          Case{"127.0.0.1", "6.6.6.6, 10.0.0.5", "http", "10.0.0.5", false},
                          Case{"127.0.0.1", nullptr, nullptr, "127.0.0.1", false},
                          Case{"192.0.2.9", "10.0.0.5", "https", "192.0.2.9", false}}) {
        httplib::Request req;
        req.remote_addr = k.peer;
        if (k.xff) req.set_header("X-Forwarded-For", k.xff);
        if (k.proto) req.set_header("X-Forwarded-Proto", k.proto);
        EXPECT_EQ(EnderecoCliente(req, c), k.address) << k.peer << " " << (k.xff ? k.xff : "");
        EXPECT_EQ(Seguro(req, c, false), k.secure) << k.peer;
    }
}

TEST(LimitesTest, SameOriginIsSchemeAndHostOfTheRequest) {
    struct Case {
        const char *host, *origin;
        bool secure, same;
    };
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
    std::ofstream(ini) << "[servidor]\r\nmáximo de sessões=12\r\nSessões por endereço=-3\r\n"
                          "Pesquisas por janela=muitas\r\nProxies confiáveis= 127.0.0.1 , ::1 \r\n"
                          "Endereço=127.0.0.1\r\n";
    std::vector<std::string> problems;
    const TConfigServidor c = TConfigServidor::Ler(ini, &problems);
    EXPECT_EQ(c.MaxSessoes, 12);
    EXPECT_EQ(c.SessoesPorEndereco, 30);
    EXPECT_EQ(c.Pesquisas, 30);
    EXPECT_EQ(c.Endereco, "127.0.0.1");
    EXPECT_EQ(c.Proxies, (std::vector<std::string>{"127.0.0.1", "::1"}));
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_NE(problems[0].find("Sessões por endereço=-3"), std::string::npos);
}
