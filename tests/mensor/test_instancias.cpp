// Two Mensor processes drain one queue, each logged in to its own account (a stand-in WhatsApp
// Web of its own), on one real Firebird: every row goes through exactly one of them, routed
// rows through their instance, a logged-out instance takes nothing, and a killed one's rows are
// taken over unless its page already had them.
#include "InstanceFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSysInfo>
#include <map>

using namespace browser;
using namespace instances;

namespace {
// A lease short enough for a take-over within the test.
constexpr int kLeaseSeconds = 6;

QString g_db;

struct InstancesTest : ::testing::Test {
    static inline std::unique_ptr<Queue> queue;
    static inline std::unique_ptr<Instance> one, two;

    static void SetUpTestSuite() {
        g_db = testsupport::FreshDatabase(QStringLiteral("instancias"));
        if (g_db.isEmpty()) return;
        queue = std::make_unique<Queue>(g_db);
        queue->Exec(QStringLiteral("insert into USUARIO (CODIGO, NOME) values (1, 'Adm')"));
        one = std::make_unique<Instance>(1, g_db, kLeaseSeconds);
        two = std::make_unique<Instance>(2, g_db, kLeaseSeconds);
        one->Start(*queue);
        two->Start(*queue);
        one->LogIn(*queue);
        two->LogIn(*queue);
    }
    static void TearDownTestSuite() {
        one.reset();
        two.reset();
        queue.reset();
    }
    void SetUp() override {
        ASSERT_FALSE(g_db.isEmpty());
        for (Instance* i : {one.get(), two.get()}) {
            if (!i->Online(*queue)) ASSERT_TRUE(i->LogIn(*queue)) << i->Log().toStdString();
            i->StandIn().Post("/control/clear-records");
        }
    }
    void TearDown() override {
        if (HasFailure()) {
            std::printf("--- instance 1 ---\n%s\n--- instance 2 ---\n%s\n",
                        qPrintable(one->Log().right(6000)), qPrintable(two->Log().right(6000)));
        }
    }
    // Waits until no row is left that the instances online can send.
    static bool Drained(const QString& alsoDone = {}, int ms = 300000) {
        const QString where =
            QStringLiteral("f.DATA_ENVIO is null and coalesce(e.ESTADO, '') <> 'falhou'") +
            (alsoDone.isEmpty() ? QString() : QStringLiteral(" and not (%1)").arg(alsoDone));
        return WaitFor([&] { return queue->Count(where) == 0; }, ms);
    }
    // Each text sent, by body: which accounts sent it and how often.
    static std::map<QString, std::map<int, int>> Senders() {
        std::map<QString, std::map<int, int>> out;
        for (Instance* i : {one.get(), two.get()})
            for (const QString& t : i->Texts())
                ++out[t][i->Number()];
        return out;
    }
    static int SentBy(int instance, const QString& prefix) {
        Instance& i = instance == 1 ? *one : *two;
        return int(i.Texts().filter(u'|' + prefix + u' ').size());
    }
};
} // namespace

TEST_F(InstancesTest, ThreeHundredRowsGoEachOnceAndBothInstancesSend) {
    const QList<int> ids = queue->Insert(300, QStringLiteral("trezentas"));
    ASSERT_EQ(ids.size(), 300);
    queue->Command();
    ASSERT_TRUE(Drained()) << queue->Count(QStringLiteral("f.DATA_ENVIO is null")) << " rows left";
    EXPECT_EQ(queue->Count(QStringLiteral("f.DATA_ENVIO is not null")), 300);
    // Every row's text went to both forms of its number, each once, from one account.
    const auto senders = Senders();
    EXPECT_EQ(senders.size(), 600u);
    for (const auto& [text, by] : senders) {
        EXPECT_EQ(by.size(), 1u) << text.toStdString() << " sent by both";
        EXPECT_EQ(by.begin()->second, 1) << text.toStdString() << " sent twice";
    }
    const int byOne = SentBy(1, QStringLiteral("trezentas"));
    const int byTwo = SentBy(2, QStringLiteral("trezentas"));
    EXPECT_GT(byOne, 0);
    EXPECT_GT(byTwo, 0);
    EXPECT_EQ(byOne + byTwo, 600);
    // The state says who sent each row: the rows instance 2 sent are the ones its account has.
    EXPECT_EQ(queue->Count(QStringLiteral("e.INSTANCIA_ENVIOS = 2")) * 2, byTwo);
    EXPECT_EQ(queue->Count(QStringLiteral("e.MENSAGENS containing '\"instancia\":2' and "
                                          "e.MENSAGENS containing '\"instancia\":1'")),
              0);
    EXPECT_TRUE(WaitFor(
        [&] {
            return queue->Count(
                       QStringLiteral("e.RESERVA_ATE is not null and f.DATA_ENVIO is null")) == 0;
        },
        10000))
        << "rows left held after the pass";
}

// A third Mensor set up with instance 1 too (its own folder and phone) while instance 1 is
// online: it logs in but sends nothing, and says who holds the number; every row goes once.
TEST_F(InstancesTest, ASecondMensorWithTheSameNumberSendsNothingAndSaysWhoHoldsIt) {
    Instance dup(1, g_db, kLeaseSeconds);
    ASSERT_TRUE(dup.Start(*queue));
    ASSERT_TRUE(WaitFor(
        [&] { return dup.StandIn().Get("/control/state").value("showingCode", false); }, 60000))
        << dup.Log().toStdString();
    dup.StandIn().Post("/control/pair");
    ASSERT_TRUE(WaitFor(
        [&] {
            return dup.Log().contains(
                QStringLiteral("Envio parado: a instância 1 é do Mensor em %1:")
                    .arg(QSysInfo::machineHostName()));
        },
        60000))
        << dup.Log().toStdString();
    const QList<int> ids = queue->Insert(300, QStringLiteral("duplicada"));
    ASSERT_EQ(ids.size(), 300);
    queue->Command();
    ASSERT_TRUE(Drained()) << queue->Count(QStringLiteral("f.DATA_ENVIO is null")) << " rows left";
    EXPECT_TRUE(dup.Texts().isEmpty()) << dup.Texts().join('\n').toStdString();
    const auto senders = Senders();
    int sent = 0;
    for (const auto& [text, by] : senders) {
        if (!text.contains(QStringLiteral("|duplicada "))) continue;
        ++sent;
        EXPECT_EQ(by.size(), 1u) << text.toStdString() << " sent by both";
        EXPECT_EQ(by.begin()->second, 1) << text.toStdString() << " sent twice";
    }
    EXPECT_EQ(sent, 600);
    EXPECT_TRUE(queue->Value(QStringLiteral("select AVISO from WHATS_CONFIG where ID = 1"))
                    .toString()
                    .contains(QStringLiteral("pediu a instância 1")));
    dup.Stop();
}

TEST_F(InstancesTest, RoutedRowsGoOnlyThroughTheirInstance) {
    const QList<int> ids =
        queue->Insert(30, QStringLiteral("rota"), {QVariant(1), QVariant(2), QVariant()});
    ASSERT_EQ(ids.size(), 30);
    queue->Command();
    ASSERT_TRUE(Drained());
    for (int i = 0; i < ids.size(); ++i) {
        if (i % 3 == 2) continue;
        const int route = i % 3 + 1;
        const QString body = QStringLiteral("|rota %1").arg(i);
        auto count = [&body](Instance& in) {
            const QStringList texts = in.Texts();
            return std::count_if(texts.begin(), texts.end(),
                                 [&body](const QString& t) { return t.endsWith(body); });
        };
        EXPECT_EQ(count(route == 1 ? *one : *two), 2) << "row " << i << " routed to " << route;
        EXPECT_EQ(count(route == 1 ? *two : *one), 0) << "row " << i;
    }
    EXPECT_EQ(SentBy(1, QStringLiteral("rota")) + SentBy(2, QStringLiteral("rota")), 60);
    // The two windows on the shared queue: who sent each row, and the instances online.
    const QImage a = one->Grab(), b = two->Grab();
    ASSERT_FALSE(a.isNull());
    ASSERT_FALSE(b.isNull());
    EXPECT_TRUE(SideBySide({a, b}).save(Artifacts() + QStringLiteral("instancias.png")));
}

// Instance 2's phone logs out while the queue fills: instance 1 sends every row; instance 2
// takes none of them, also not after its pass timer fired.
TEST_F(InstancesTest, ALoggedOutInstanceTakesNothingAndTheOtherSendsEveryRow) {
    two->StandIn().Post("/control/logout");
    ASSERT_TRUE(WaitFor([&] { return !two->Online(*queue); }, 60000));
    const QList<int> ids = queue->Insert(40, QStringLiteral("sozinha"));
    queue->Command();
    ASSERT_TRUE(Drained());
    EXPECT_EQ(SentBy(1, QStringLiteral("sozinha")), 80);
    EXPECT_EQ(SentBy(2, QStringLiteral("sozinha")), 0);
    Idle(16000); // instance 2's pass timer runs meanwhile
    EXPECT_EQ(queue->Count(QStringLiteral("f.MENSAGEM starting with 'sozinha' and "
                                          "e.INSTANCIA = 2")),
              0);
    // Its operator would press "Autenticar" to show the code again; a restart does the same.
    two->Stop();
    ASSERT_TRUE(two->Start(*queue));
}

// Instance 2 dies (kill -9) in the middle of a pass. Every row it had not handed to its page
// is sent by instance 1, the one it held included once its lease ended; the rows its page had
// wait for it and nobody else sends them; when it is back it finds its sends and stamps them.
TEST_F(InstancesTest, AKilledInstancesRowsAreTakenOverButNotWhatItsPageHad) {
    const QList<int> ids = queue->Insert(80, QStringLiteral("morte"));
    queue->Command();
    ASSERT_TRUE(WaitFor([&] { return SentBy(2, QStringLiteral("morte")) >= 6; }, 120000));
    two->Kill();
    // The row it was about to send when it died: held, nothing handed to its page yet.
    const int held = queue->Insert(1, QStringLiteral("segurada")).value(0);
    ASSERT_TRUE(queue->Exec(QStringLiteral("insert into WHATS_FILA_ESTADO (ID, INSTANCIA, "
                                           "RESERVA_ATE) values (?, 2, dateadd(%1 second to "
                                           "current_timestamp))")
                                .arg(kLeaseSeconds),
                            {held}));
    const QDateTime leaseEnds =
        queue
            ->Value(
                QStringLiteral("select RESERVA_ATE from WHATS_FILA_ESTADO where ID = %1").arg(held))
            .toDateTime();
    queue->Command();
    const QString waitsForTwo = QStringLiteral("coalesce(e.INSTANCIA_ENVIOS, 0) = 2");
    ASSERT_TRUE(Drained(waitsForTwo)) << one->Log().right(3000).toStdString();
    const QStringList sentByTwo = two->Texts();
    for (const QString& t : one->Texts())
        EXPECT_FALSE(sentByTwo.contains(t)) << t.toStdString() << " sent by both";
    // What waits for instance 2 is what its page had: no other account sent any of it.
    QSqlQuery waiting(queue->Db());
    ASSERT_TRUE(waiting.exec(QStringLiteral(
        "select f.MENSAGEM from WHATS_FILA_ENVIO f join WHATS_FILA_ESTADO e on e.ID = f.ID "
        "where f.DATA_ENVIO is null and e.INSTANCIA_ENVIOS = 2")));
    int left = 0;
    while (waiting.next()) {
        ++left;
        const QString body = u'|' + waiting.value(0).toString();
        for (const QString& t : one->Texts())
            EXPECT_FALSE(t.endsWith(body)) << t.toStdString() << " waits for instance 2";
    }
    EXPECT_LE(left, 1) << "more rows wait for instance 2 than its page could have had";
    // The held row went through instance 1, once its lease had ended.
    const QDateTime sentAt =
        queue
            ->Value(
                QStringLiteral("select ENVIADO_EM from WHATS_FILA_ESTADO where ID = %1").arg(held))
            .toDateTime();
    ASSERT_TRUE(sentAt.isValid());
    EXPECT_GE(sentAt, leaseEnds);
    EXPECT_EQ(one->Texts().filter(QStringLiteral("|segurada 0")).size(), 2);
    // Instance 2 comes back (its login kept in its profile) and finishes its own rows.
    ASSERT_TRUE(two->Start(*queue));
    ASSERT_TRUE(two->LogIn(*queue, 90000)) << two->Log().toStdString();
    queue->Command();
    ASSERT_TRUE(Drained());
    EXPECT_EQ(queue->Count(QStringLiteral("f.DATA_ENVIO is null")), 0);
    for (const auto& [text, by] : Senders()) {
        EXPECT_EQ(by.size(), 1u) << text.toStdString() << " sent by both";
        EXPECT_EQ(by.begin()->second, 1) << text.toStdString() << " sent twice";
    }
    EXPECT_GT(SentBy(1, QStringLiteral("morte")), 0);
}

// A second Mensor set up with the holder's number, on a clone of its settings folder (the
// same machine id) and another account, starts while the holder's pass of 30 rows outlasts the
// time without a sign: it never takes the number while the holder runs, and takes it once the
// holder is killed and that time has passed. Every row goes once, from one account; a row whose
// send the holder's page had waits for that account.
TEST_F(InstancesTest, TheNumbersSecondMensorTakesOverOnlyOnceTheHolderIsGone) {
    constexpr int kSemSinal = 8;
    const QString chave = QStringLiteral("Sem sinal até outro Mensor assumir (segundos)");
    Instance holder(3, g_db, kLeaseSeconds);
    holder.Set(chave, QString::number(kSemSinal));
    ASSERT_TRUE(holder.Start(*queue));
    ASSERT_TRUE(holder.LogIn(*queue)) << holder.Log().toStdString();
    holder.StandIn().Post("/control/send-delay?ms=600");
    const QList<int> ids = queue->Insert(30, QStringLiteral("vez"), {QVariant(3)});
    ASSERT_EQ(ids.size(), 30);
    queue->Command();
    ASSERT_TRUE(WaitFor([&] { return holder.Texts().size() >= 4; }, 60000))
        << holder.Log().toStdString();

    Instance clone(3, g_db, kLeaseSeconds, 9);
    clone.Set(chave, QString::number(kSemSinal));
    ASSERT_TRUE(QFile::copy(holder.Folder() + QStringLiteral("maquina.id"),
                            clone.Folder() + QStringLiteral("maquina.id")));
    ASSERT_TRUE(clone.Start(*queue));
    ASSERT_TRUE(WaitFor(
        [&] { return clone.StandIn().Get("/control/state").value("showingCode", false); }, 60000));
    clone.StandIn().Post("/control/pair");
    ASSERT_TRUE(WaitFor(
        [&] { return clone.Log().contains(QStringLiteral("Envio parado: a instância 3")); }, 60000))
        << clone.Log().toStdString();
    // Longer than the time without a sign, the holder still sending.
    Idle((kSemSinal + 4) * 1000);
    EXPECT_FALSE(clone.Log().contains(QStringLiteral("este Mensor envia pela instância 3")))
        << clone.Log().toStdString();
    EXPECT_TRUE(clone.Texts().isEmpty());
    EXPECT_LT(holder.Texts().size(), 60) << "the pass ended before the clone's wait: too fast";

    holder.Kill();
    QElapsedTimer killed;
    killed.start();
    ASSERT_TRUE(WaitFor(
        [&] { return clone.Log().contains(QStringLiteral("este Mensor envia pela instância 3")); },
        60000))
        << clone.Log().toStdString();
    EXPECT_GE(killed.elapsed(), (kSemSinal - 3) * 1000) << "taken before the holder was silent";
    queue->Command();
    // What the holder's page had waits for the holder's account.
    ASSERT_TRUE(Drained(QStringLiteral("coalesce(e.CONTA_ENVIOS, '') = '551199990013'")))
        << clone.Log().right(3000).toStdString();
    std::map<QString, std::map<int, int>> senders;
    for (Instance* i : {&holder, &clone})
        for (const QString& t : i->Texts())
            ++senders[t.section(u'|', 1)][i == &holder ? 1 : 2];
    int rows = 0;
    for (const auto& [body, by] : senders) {
        if (!body.startsWith(QStringLiteral("vez "))) continue;
        ++rows;
        EXPECT_EQ(by.size(), 1u) << body.toStdString() << " sent from both accounts";
        EXPECT_LE(by.begin()->second, 2) << body.toStdString() << " sent twice";
    }
    EXPECT_GE(rows, 29);
    EXPECT_GT(clone.Texts().size(), 0);
    EXPECT_LE(queue->Count(QStringLiteral("f.DATA_ENVIO is null and f.INSTANCIA = 3")), 1);
    clone.Stop();
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
