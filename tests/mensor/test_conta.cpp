// What WhatsApp says of the account, end to end: the monthly quota of new contacts with its
// warnings and the reach-out lock, shown in the window and WHATS_CONFIG, holding rows to new
// contacts (known chats go on) and releasing them; a login WhatsApp refuses stops the queue and
// says why. Real Firebird, real browser, the stand-in WhatsApp Web, which keeps the standing as
// the real client does.
#include "QueueFixture.h"

namespace {
QString Conta() {
    return Value(QStringLiteral("select CONTA from WHATS_CONFIG where ID = 1")).toString();
}
// The day a quota cycle ends, days from now, as the window writes it.
QString Dia(int days) {
    return QDateTime::currentDateTime()
        .addSecs(qint64(days) * 86400)
        .toString(QStringLiteral("dd/MM"));
}

struct StandingTest : QueueTest {
    void SetUp() override {
        QueueTest::SetUp();
        SetFila(QStringLiteral("Reserva de novos contatos (%)"), QStringLiteral("10"));
        // The known number's chats (both forms) hold a trust token: it has talked with us.
        g_standIn->Post("/control/chats", json::parse(R"([
            {"id": "5511987650001@c.us", "name": "Conhecido"},
            {"id": "551187650001@c.us", "name": "Conhecido"}])"));
    }
    void TearDown() override {
        g_standIn->Post("/control/capping?none=1");
        g_standIn->Post("/control/timelock?on=0");
        g_standIn->Post("/control/fail-login?reason=0");
        g_standIn->Post("/control/withhold?module=");
        QueueTest::TearDown();
    }
    bool Shows(const std::function<bool(const QString&)>& match) {
        return WaitFor([&] { return match(window->PainelConta().TextoConta()); }, 20000);
    }
};
} // namespace

TEST_F(StandingTest, TheQuotaIsShownAndHoldsNewContactsAtTheReserveTheCapAndTheLock) {
    Open();
    ASSERT_TRUE(Online());
    struct Case {
        std::string control;
        QString shown; // the window's line (a prefix for the lock, whose end is to the minute)
        QString held;  // why a row to a new contact waits; empty: it goes
    };
    const Case cases[] = {
        {"/control/capping?status=FIRST_WARNING&used=150&total=200&days=10",
         QStringLiteral("WhatsApp: 150 de 200 novos contatos até %1 (primeiro aviso do WhatsApp)")
             .arg(Dia(10)),
         {}},
        // 10 % of 200 kept: from 180 on, new contacts wait.
        {"/control/capping?status=SECOND_WARNING&used=185&total=200&days=10",
         QStringLiteral("WhatsApp: 185 de 200 novos contatos até %1 (segundo aviso do WhatsApp)")
             .arg(Dia(10)),
         QStringLiteral("reserva de novos contatos: 185 de 200 usados, 20 guardados para as "
                        "conversas da associação até %1")
             .arg(Dia(10))},
        {"/control/capping?status=CAPPED&used=200&total=200&days=10",
         QStringLiteral("WhatsApp: 200 de 200 novos contatos até %1 (limite atingido)")
             .arg(Dia(10)),
         QStringLiteral("limite mensal de novos contatos do WhatsApp atingido (200 de 200) até %1")
             .arg(Dia(10))},
        {"/control/timelock?on=1&enforcement=RESTRICT_ALL_COMPANIONS&seconds=7200",
         QStringLiteral("WhatsApp restringiu novos contatos até "),
         QStringLiteral("o WhatsApp restringiu novos contatos (RESTRICT_ALL_COMPANIONS) até ")},
    };
    QList<int> retidas;
    int n = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        g_standIn->Post("/control/capping?none=1");
        g_standIn->Post(c.control);
        ASSERT_TRUE(Shows([&](const QString& t) { return t.startsWith(c.shown); }))
            << window->PainelConta().TextoConta().toStdString();
        EXPECT_EQ(Conta(), window->PainelConta().TextoConta());
        const int conhecido =
            Insert(QStringLiteral("11987650001"), QStringLiteral("conhecido %1").arg(n));
        const int novo = Insert(QStringLiteral("119876500%1").arg(n++), QStringLiteral("novo"));
        ASSERT_TRUE(Command(QStringLiteral("ENVIAR MENSAGEM")));
        EXPECT_TRUE(Stamped(conhecido)) << "a known chat goes on";
        if (c.held.isEmpty()) {
            EXPECT_TRUE(Stamped(novo)) << window->LogText().toStdString();
            continue;
        }
        EXPECT_FALSE(Stamped(novo));
        // The window with WhatsApp's warning and a row that waits, for the README.
        if (c.control.find("SECOND_WARNING") != std::string::npos) {
            window->OpenGridForTests();
            window->grab().save(Artifacts() + QStringLiteral("conta.png"));
        }
        const Estado e = EstadoDe(novo);
        EXPECT_EQ(e.estado, QStringLiteral("aguardando"));
        EXPECT_TRUE(e.erro.startsWith(c.held)) << e.erro.toStdString();
        EXPECT_EQ(
            Value(QStringLiteral("select RECUSAS from WHATS_FILA_ESTADO where ID = %1").arg(novo))
                .toInt(),
            0);
        retidas << novo;
    }
    // Nothing held was tried on WhatsApp: its chat was never made.
    for (const QString& t : Texts(*g_standIn))
        EXPECT_FALSE(t.endsWith(QStringLiteral("|novo")) && !t.contains(QStringLiteral("5001")))
            << t.toStdString();
    // The lock lifted and the quota back: the rows that waited go.
    g_standIn->Post("/control/timelock?on=0");
    g_standIn->Post("/control/capping?none=1");
    ASSERT_TRUE(Shows([](const QString& t) { return t.isEmpty(); }))
        << window->PainelConta().TextoConta().toStdString();
    ASSERT_TRUE(Command(QStringLiteral("ENVIAR MENSAGEM")));
    for (int id : retidas)
        EXPECT_TRUE(Stamped(id)) << id << "\n" << window->LogText().toStdString();
    EXPECT_TRUE(Conta().isEmpty());
}

// At the cap, rows to new contacts wait for the quota's cycle to end; then they go.
TEST_F(StandingTest, RowsHeldAtTheCapGoWhenTheCycleEnds) {
    Open();
    ASSERT_TRUE(Online());
    g_standIn->Post("/control/capping?status=CAPPED&used=50&total=50&days=2");
    ASSERT_TRUE(
        Shows([](const QString& t) { return t.contains(QStringLiteral("(limite atingido)")); }));
    const int novo = Insert(QStringLiteral("11987650042"), QStringLiteral("depois do ciclo"));
    ASSERT_TRUE(Command(QStringLiteral("ENVIAR MENSAGEM")));
    EXPECT_FALSE(Stamped(novo));
    EXPECT_TRUE(
        window->SendingText().startsWith(QStringLiteral("novos contatos retidos: limite mensal")))
        << window->SendingText().toStdString();
    clock->at = QDateTime::currentDateTime().addDays(3);
    ASSERT_TRUE(Command(QStringLiteral("ENVIAR MENSAGEM")));
    EXPECT_TRUE(Stamped(novo)) << window->LogText().toStdString();
}

// A 475 refusal (the monthly cap, as the server says it) holds rows to new contacts at once,
// before the account's standing says so.
TEST_F(StandingTest, ACapRefusalHoldsNewContactsAtOnce) {
    Open();
    ASSERT_TRUE(Online());
    g_standIn->Post("/control/fail-next-send?code=475");
    const int primeiro = Insert(QStringLiteral("11987650051"), QStringLiteral("recusado"));
    const int segundo = Insert(QStringLiteral("11987650052"), QStringLiteral("depois"));
    const int conhecido = Insert(QStringLiteral("11987650001"), QStringLiteral("conhecido"));
    ASSERT_TRUE(Command(QStringLiteral("ENVIAR MENSAGEM")));
    EXPECT_TRUE(Stamped(conhecido)) << window->LogText().toStdString();
    for (int id : {primeiro, segundo}) {
        EXPECT_FALSE(Stamped(id)) << id;
        EXPECT_EQ(EstadoDe(id).estado, QStringLiteral("aguardando")) << id;
    }
    EXPECT_EQ(LinesWith(window->LogText(),
                        QStringLiteral("O WhatsApp recusa mensagens a números novos"),
                        QStringLiteral("código 475")),
              1)
        << window->LogText().toStdString();
    // The second was never tried.
    EXPECT_TRUE(Texts(*g_standIn).filter(QStringLiteral("|depois")).isEmpty());
}

// A login WhatsApp refuses: the window, WHATS_CONFIG and the log say why, and nothing goes.
TEST_F(StandingTest, ATemporaryBanStopsTheQueueAndSaysUntilWhen) {
    Open();
    ASSERT_TRUE(Online());
    g_standIn->Post("/control/fail-login?reason=402&expire=5400");
    ASSERT_TRUE(Shows([](const QString& t) {
        return t.startsWith(
            QStringLiteral("Conta suspensa pelo WhatsApp: banida temporariamente até "));
    })) << window->PainelConta().TextoConta().toStdString();
    EXPECT_EQ(Conta(), window->PainelConta().TextoConta());
    const int id = Insert(QStringLiteral("11987650001"), QStringLiteral("não vai"));
    Command(QStringLiteral("ENVIAR MENSAGEM"), false);
    Idle(3000);
    EXPECT_FALSE(Stamped(id));
    EXPECT_TRUE(Texts(*g_standIn).filter(QStringLiteral("|não vai")).isEmpty());
    EXPECT_GE(LinesWith(window->LogText(), QStringLiteral("Conta suspensa pelo WhatsApp"),
                        QStringLiteral("o envio parou")),
              1)
        << window->LogText().toStdString();
}

TEST_F(StandingTest, ALockedAccountIsSaidAndTheLoginIsNotTriedAgain) {
    Open();
    ASSERT_TRUE(Online());
    g_standIn->Post("/control/fail-login?reason=403");
    ASSERT_TRUE(Shows([](const QString& t) {
        return t.startsWith(QStringLiteral("Conta suspensa pelo WhatsApp: bloqueada"));
    })) << window->PainelConta().TextoConta().toStdString();
    EXPECT_EQ(Conta(), window->PainelConta().TextoConta());
    ASSERT_TRUE(WaitFor([&] { return window->StatusText() == QStringLiteral("Off Line"); }, 20000));
    // No new login is started by itself: the page shows no new code.
    g_standIn->Post("/control/fail-login?reason=0");
    Idle(8000);
    EXPECT_FALSE(g_standIn->Get("/control/state").value("showingCode", false));
    EXPECT_EQ(window->StatusText(), QStringLiteral("Off Line"));
}

TEST_F(StandingTest, ARefusedBrowserSaysWhatToUpdate) {
    Open();
    ASSERT_TRUE(Online());
    g_standIn->Post("/control/fail-login?reason=405");
    ASSERT_TRUE(Shows([](const QString& t) {
        return t.startsWith(
            QStringLiteral("O WhatsApp recusou este navegador (versão antiga ou não "
                           "aceita): atualize o Chromium do sistema (hoje Chromium "));
    })) << window->PainelConta().TextoConta().toStdString();
    EXPECT_EQ(Conta(), window->PainelConta().TextoConta());
}

// A piece of WhatsApp Web the page script cannot find is named, with the build's version, in the
// window, WHATS_CONFIG and the log.
TEST_F(StandingTest, AMissingModuleIsNamedWithTheBuildsVersion) {
    g_standIn->Post("/control/withhold?module=WAWebMediaOpaqueData");
    Open();
    ASSERT_TRUE(Online());
    const QString expected = QStringLiteral(
        "O WhatsApp Web 2.3000.1044822804 não tem o que o Mensor usa: WAWebMediaOpaqueData "
        "(default.createFromData). Os envios que dependem disso falham até uma versão do Mensor "
        "para este WhatsApp Web");
    // Said once the wait for late modules is over.
    ASSERT_TRUE(WaitFor([&] { return window->PainelConta().TextoPagina() == expected; }, 70000))
        << window->PainelConta().TextoPagina().toStdString();
    EXPECT_EQ(Value(QStringLiteral("select PAGINA from WHATS_CONFIG where ID = 1")).toString(),
              expected);
    EXPECT_EQ(LinesWith(window->LogText(), QStringLiteral("não tem o que o Mensor usa"),
                        QStringLiteral("WAWebMediaOpaqueData")),
              1);
    g_standIn->Post("/control/withhold?module=");
}

int main(int argc, char** argv) {
    return BrowserTestMain(argc, argv, g_folder, g_standIn, "--child",
                           [](const QString&) { return 2; });
}
