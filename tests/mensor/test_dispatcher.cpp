// Mensor end to end: the real Firebird, the real browser and the stand-in WhatsApp Web. Rows
// put into the queue by "another program" go out when it sets the command, and exactly the rows
// whose sends reached the page get their send date.
#include "BrowserFixtures.h"
#include "GradeFila.h"
#include "OwnerConnection.h"
#include "Principal.h"
#include "platform/Random.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <csignal>
#include <gtest/gtest.h>

using namespace browser;

#include "DispatcherFixture.h"

using namespace dispatcher;

namespace {
// Lines of the log that say the row was given up with that reason.
qsizetype GivenUpLines(const QString& log, int id, const QString& reason) {
    return log.split(u'\n').filter(QStringLiteral("ID %1: falhou").arg(id)).filter(reason).size();
}
// Files the stand-in recorded, as "chat|file name".
QStringList Files(const StandIn& s) {
    QStringList out;
    for (const json& j : s.Records())
        if (j["kind"] == "media")
            out << QString::fromStdString(j["phone"]) + u'|' +
                       QString::fromStdString(j["fileName"]);
    return out;
}
} // namespace

TEST_F(DispatcherTest, CommandSendsAndStampsExactlyTheRowsThatReachedThePage) {
    Open();
    ASSERT_TRUE(Online()) << window->LogText().toStdString();
    EXPECT_EQ(Conectado(), QStringLiteral("T"));
    // From the moment the bar shows, before the page was asked.
    EXPECT_EQ(window->Battery()->format(), QStringLiteral("Bateria desconhecida"));
    const QString file = Anexos() + QStringLiteral("recibo.png");
    QImage(4, 4, QImage::Format_RGB32).save(file, "PNG");
    const int a = Insert(QStringLiteral("11987654321"), QStringLiteral("Olá, sócio\r\nlinha 2"));
    const int b = Insert(QStringLiteral("1187654321"), QStringLiteral("Com recibo"), file);
    const int noUser = Insert(QStringLiteral("11911112222"), QStringLiteral("sem usuário"), {}, 99);
    const int badNumber = Insert(QStringLiteral("123"), QStringLiteral("número ruim"));
    const int badFile = Insert(QStringLiteral("11933334444"), QStringLiteral("arquivo ruim"),
                               QStringLiteral("/nao/existe/boleto.pdf"));
    const int c = Insert(QStringLiteral("21955556666"), QStringLiteral("depois dos ruins"));
    g_standIn->Post("/control/clear-records");

    // A command in other letter case is neither acted on nor cleared.
    ASSERT_TRUE(Command(QStringLiteral("Enviar Mensagem"), false));
    Idle(1500);
    EXPECT_EQ(Value(QStringLiteral("select COMANDO from WHATS_CONFIG")).toString(),
              QStringLiteral("Enviar Mensagem"));
    EXPECT_FALSE(Stamped(a));

    // The pass must start well before the 15 s timer would; how long it then runs depends on
    // when the page's modules arrive. The pass runs inside the event that starts it, so a
    // timer notes when it began.
    const qint64 passStartedAfter = CommandNotingWhenThePassStarted();
    ASSERT_NE(passStartedAfter, kNoPass) << window->LogText().toStdString();
    EXPECT_GE(passStartedAfter, 0);
    EXPECT_LT(passStartedAfter, 10000) << "the pass came from the timer, not the command";
    EXPECT_TRUE(Value(QStringLiteral("select COMANDO from WHATS_CONFIG")).isNull())
        << Value(QStringLiteral("select COMANDO from WHATS_CONFIG")).toString().toStdString();
    ASSERT_TRUE(WaitFor([&] { return Texts(*g_standIn).size() >= 6; }, 20000));
    EXPECT_EQ(Texts(*g_standIn),
              (QStringList{QStringLiteral("5511987654321@c.us|Olá, sócio\nlinha 2"),
                           QStringLiteral("551187654321@c.us|Olá, sócio\nlinha 2"),
                           QStringLiteral("5511987654321@c.us|Com recibo"),
                           QStringLiteral("551187654321@c.us|Com recibo"),
                           QStringLiteral("5521955556666@c.us|depois dos ruins"),
                           QStringLiteral("552155556666@c.us|depois dos ruins")}));
    EXPECT_EQ(Files(*g_standIn), (QStringList{QStringLiteral("551187654321@c.us|recibo.png"),
                                              QStringLiteral("5511987654321@c.us|recibo.png")}));
    EXPECT_TRUE(Stamped(a));
    EXPECT_TRUE(Stamped(b));
    EXPECT_TRUE(Stamped(c));
    EXPECT_FALSE(Stamped(noUser));
    EXPECT_FALSE(Stamped(badNumber));
    EXPECT_FALSE(Stamped(badFile));
    const QString log = window->LogText();
    // Both given up at once, each said once with its reason.
    EXPECT_EQ(GivenUpLines(log, badNumber, QStringLiteral("número inválido")), 1)
        << log.toStdString();
    EXPECT_EQ(GivenUpLines(log, badFile, QStringLiteral("arquivo não encontrado")), 1);
    EXPECT_EQ(EstadoDe(badNumber).estado, QStringLiteral("falhou"));
    EXPECT_EQ(EstadoDe(badFile).estado, QStringLiteral("falhou"));
    EXPECT_FALSE(log.contains(QStringLiteral("sem usuário")));
    // The grid shows the joined rows only, the send dates and the masked phone.
    TGradeFila* grid = window->GridModel();
    ASSERT_EQ(grid->rowCount(), 5);
    EXPECT_EQ(grid->index(0, 3).data().toString(), QStringLiteral("(11)9 8765-4321"));
    // The row's state: delivered once the phone has it.
    EXPECT_TRUE(WaitFor(
        [&] {
            window->OpenGridForTests();
            return grid->index(0, 2).data().toString() == QStringLiteral("entregue");
        },
        5000))
        << grid->index(0, 2).data().toString().toStdString();
    EXPECT_FALSE(grid->index(0, 1).data().toString().isEmpty());
    EXPECT_TRUE(boxes.shown.isEmpty()) << boxes.shown.join('\n').toStdString();
    EXPECT_TRUE(window->SendTimer().isActive());
    EXPECT_EQ(Conectado(), QStringLiteral("T"));
    // The phone does not tell its battery to linked devices: the bar says it is unknown.
    EXPECT_TRUE(BatteryShownUnknown());
    Idle(300);
    window->grab().save(Artifacts() + QStringLiteral("principal.png"));
}

TEST_F(DispatcherTest, EngineNotReadyStampsNothingAndAsksNothing) {
    Open();
    // The grid is read before the number is taken: nothing refused it, so the status bar
    // says no refusal.
    EXPECT_EQ(window->InstancesText(), QStringLiteral("Instância 1 · online: nenhuma"));
    const int a = Insert(QStringLiteral("11987654321"), QStringLiteral("espera"));
    ASSERT_TRUE(WaitFor([&] { return !window->LogText().isEmpty(); }, 1000));
    ASSERT_TRUE(Pass());
    EXPECT_FALSE(Stamped(a));
    EXPECT_TRUE(boxes.shown.isEmpty());
    EXPECT_TRUE(window->LogText().contains(QStringLiteral("componente não está pronto")));
    EXPECT_EQ(Conectado(), QStringLiteral("F"));
    // The pass re-armed its timer: a command is cleared and runs a pass that sends nothing.
    g_standIn->Post("/control/clear-records");
    ASSERT_TRUE(Command(QStringLiteral("ENVIAR MENSAGEM")));
    EXPECT_TRUE(Value(QStringLiteral("select COMANDO from WHATS_CONFIG")).isNull());
    EXPECT_EQ(window->PassesRun(), 2);
    EXPECT_FALSE(Stamped(a));
    EXPECT_TRUE(g_standIn->Records().empty());
    EXPECT_TRUE(boxes.shown.isEmpty());
}

TEST_F(DispatcherTest, ANumberAnotherOnlineMensorHoldsIsSaidInTheStatusBar) {
    Exec(QStringLiteral(
        "update or insert into WHATS_CONFIG (ID, IDENTIDADE, MAQUINA, DESDE, CONECTADO, "
        "ULTIMA_VERIFICACAO_ONLINE) values (1, 'outra', 'outra-maquina:/opt/mensor', "
        "CURRENT_TIMESTAMP, 'T', CURRENT_TIMESTAMP) matching (ID)"));
    const auto free = qScopeGuard([] {
        Exec(QStringLiteral("update WHATS_CONFIG set IDENTIDADE = null, MAQUINA = null, "
                            "CONECTADO = 'F', AVISO = null where ID = 1"));
    });
    Open();
    // It sends nothing, so no pass refreshes the window: the line says it from the start.
    EXPECT_TRUE(WaitFor(
        [&] {
            return window->InstancesText().contains(QStringLiteral(
                "não envia: a instância 1 é do Mensor em outra-maquina:/opt/mensor"));
        },
        10000))
        << window->InstancesText().toStdString();
}

TEST_F(DispatcherTest, WindowKeepsWorkingDuringALongPass) {
    Open(1); // the account's real pacing: 2 s between sends, then the pause after the row
    ASSERT_TRUE(Online());
    for (int i = 0; i < 2; ++i)
        Insert(QStringLiteral("1198765432%1").arg(i), QStringLiteral("devagar %1").arg(i));
    // Everything below happens from the event loop while the pass runs, as an operator's
    // clicks and another program's commands would.
    int ticksDuringPass = 0, passesAtSecondCommand = -1;
    bool clicked = false, secondCommand = false, clearedDuringPass = false;
    QTimer ui;
    QObject::connect(&ui, &QTimer::timeout, [&] {
        if (!window->PassRunning()) return;
        ++ticksDuringPass;
        if (!clicked) {
            clicked = true;
            window->ButtonTestar()->click(); // answered with no number: nothing happens
        } else if (!secondCommand && ticksDuringPass > 5) {
            secondCommand = true;
            passesAtSecondCommand = window->PassesRun();
            Exec(QStringLiteral("update WHATS_CONFIG set COMANDO = 'ENVIAR MENSAGEM'"));
        } else if (secondCommand && !clearedDuringPass) {
            clearedDuringPass = Value(QStringLiteral("select COMANDO from WHATS_CONFIG")).isNull();
        }
    });
    ui.start(100);
    const int before = window->PassesRun();
    Exec(QStringLiteral("update WHATS_CONFIG set COMANDO = 'ENVIAR MENSAGEM'"));
    ASSERT_TRUE(
        WaitFor([&] { return window->PassesRun() > before && !window->PassRunning(); }, 60000));
    ui.stop();
    EXPECT_GE(ticksDuringPass, 30) << "the event loop stood still during the pass";
    EXPECT_TRUE(clicked);
    EXPECT_TRUE(
        boxes.shown.contains(QStringLiteral("input|Nº do celular|Informe o nº do telefone")));
    ASSERT_TRUE(secondCommand);
    EXPECT_TRUE(clearedDuringPass) << "the database event waited for the pass";
    // The timer was off during the pass: the command taken inside it starts no second pass.
    EXPECT_EQ(window->PassesRun(), passesAtSecondCommand);
    EXPECT_EQ(Texts(*g_standIn).filter(QStringLiteral("|devagar")).size(), 4);
}

TEST_F(DispatcherTest, TestarTextReachesTheStandInByteForByte) {
    Open();
    ASSERT_TRUE(Online());
    // The own number needs the page's modules, which may come up to 40 s late.
    ASSERT_TRUE(WaitFor([&] { return !window->Number()->text().isEmpty(); }, 45000));
    g_standIn->Post("/control/clear-records");
    boxes.input = QStringLiteral("11987654321");
    window->btnTestarEnvioClick();
    ASSERT_TRUE(WaitFor([&] { return Texts(*g_standIn).size() >= 2; }, 20000));
    QString expected = TfrmPrincipal::TestText() + window->Engine().MyNumber();
    expected.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    EXPECT_EQ(Texts(*g_standIn).first(), QStringLiteral("5511987654321@c.us|") + expected);
    EXPECT_TRUE(expected.contains(QStringLiteral("Tudo certo 👍🏻\n")));
}

TEST_F(DispatcherTest, ClosingWritesOfflineAndEndsWithoutAsking) {
    Open();
    ASSERT_TRUE(Online());
    EXPECT_EQ(Conectado(), QStringLiteral("T"));
    window->CloseWithoutQuestion();
    // The window goes at once; the program ends once its engine has.
    ASSERT_TRUE(WaitFor([&] { return !window->isVisible(); }, 1000));
    ASSERT_TRUE(
        WaitFor([&] { return window->Engine().Status() == TStatusType::Inject_Destroy; }, 15000));
    EXPECT_EQ(Conectado(), QStringLiteral("F"));
    EXPECT_TRUE(engineBoxes->shown.isEmpty()) << engineBoxes->shown.join('\n').toStdString();
    window.reset();
}

// The login starts a moment after the window: a window closed before then starts no browser
// (one would outlive it and take the next window's login).
TEST_F(DispatcherTest, AWindowClosedBeforeItsLoginStartsNoBrowser) {
    Open();
    window->CloseWithoutQuestion();
    ASSERT_TRUE(WaitFor([&] { return !window->isVisible(); }, 10000));
    Idle(500);
    EXPECT_FALSE(window->LogText().contains(QStringLiteral("iniciando conexao")))
        << window->LogText().toStdString();
    EXPECT_FALSE(window->Engine().Console());
}

TEST_F(DispatcherTest, ClosingAnsweredNoKeepsTheWindow) {
    Open();
    engineBoxes->answerYes = false;
    window->close();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(Conectado(), QStringLiteral("F"));
    ASSERT_EQ(engineBoxes->shown.size(), 1);
    EXPECT_TRUE(engineBoxes->shown[0].endsWith(QStringLiteral("Deseja Finalizar a aplicação?")));
    engineBoxes->answerYes = true;
}

// Restarts the shared server: run on its own (ctest runs it serially, see CMakeLists.txt).
TEST_F(DispatcherTest, CommandAfterAFirebirdRestartIsStillSeen) {
    if (!qEnvironmentVariableIsSet("KELMO_SERIAL"))
        GTEST_SKIP() << "restarts Firebird: runs as mensor_dispatcher_restart_test";
    Open();
    ASSERT_TRUE(Online());
    ASSERT_TRUE(window->Events().Subscribed());
    ASSERT_EQ(testsupport::RunScript(QStringLiteral("firebird.sh"), {QStringLiteral("stop")}), 0);
    ASSERT_EQ(testsupport::RunScript(QStringLiteral("firebird.sh"), {QStringLiteral("start")}), 0);
    // The other program reconnects too.
    Other().close();
    ASSERT_TRUE(Other().open());
    ASSERT_TRUE(WaitFor([&] { return window->Events().Resubscriptions() > 0; }, 20000))
        << window->LogText().toStdString();
    const int a = Insert(QStringLiteral("11987654321"), QStringLiteral("depois do reinício"));
    ASSERT_TRUE(Command(QStringLiteral("ENVIAR MENSAGEM"))) << window->LogText().toStdString();
    EXPECT_TRUE(Value(QStringLiteral("select COMANDO from WHATS_CONFIG")).isNull());
    EXPECT_TRUE(Stamped(a));
}

TEST_F(DispatcherTest, ARefusedSendLeavesTheRowUnstampedAndTheNextPassSendsItOnce) {
    Open();
    ASSERT_TRUE(Online());
    g_standIn->Post("/control/clear-records");
    const int a = Insert(QStringLiteral("11987654321"), QStringLiteral("recusada uma vez"));
    g_standIn->Post("/control/fail-next-send?code=479");
    ASSERT_TRUE(Command(QStringLiteral("ENVIAR MENSAGEM"))) << window->LogText().toStdString();
    EXPECT_FALSE(Stamped(a));
    EXPECT_TRUE(Texts(*g_standIn).filter(QStringLiteral("|recusada")).isEmpty())
        << "the row went on after the refusal";
    // One line names the row and the page's reason.
    const QStringList lines = window->LogText().split(u'\n');
    EXPECT_FALSE(lines.filter(QStringLiteral("ID %1:").arg(a))
                     .filter(QStringLiteral("o WhatsApp recusou a mensagem (479)"))
                     .isEmpty())
        << window->LogText().toStdString();
    // One refusal, kept; not counted, since no other row went meanwhile: the queue pauses
    // (a second here) and tries the row again by itself.
    Estado e = EstadoDe(a);
    EXPECT_EQ(e.estado, QStringLiteral("aguardando"));
    EXPECT_EQ(e.erro, QStringLiteral("o WhatsApp recusou a mensagem (479)"));
    EXPECT_EQ(e.tentativas, 1);
    EXPECT_EQ(
        Value(QStringLiteral("select RECUSAS from WHATS_FILA_ESTADO where ID = %1").arg(a)).toInt(),
        0);

    ASSERT_TRUE(WaitFor([&] { return Stamped(a); }, 30000)) << window->LogText().toStdString();
    ASSERT_TRUE(WaitFor([&] { return !window->PassRunning(); }, 30000));
    EXPECT_EQ(Texts(*g_standIn).filter(QStringLiteral("|recusada")),
              (QStringList{QStringLiteral("5511987654321@c.us|recusada uma vez"),
                           QStringLiteral("551187654321@c.us|recusada uma vez")}));
    e = EstadoDe(a);
    EXPECT_TRUE(e.estado == QStringLiteral("enviado") || e.estado == QStringLiteral("entregue"))
        << e.estado.toStdString();
    EXPECT_EQ(e.tentativas, 2);
    EXPECT_TRUE(e.erro.isEmpty()) << e.erro.toStdString();
}

TEST_F(DispatcherTest, AFailedUploadSendsOnlyWhatWhatsAppHasNotTakenNextPass) {
    Open();
    ASSERT_TRUE(Online());
    g_standIn->Post("/control/clear-records");
    const QString file = Anexos() + QStringLiteral("boleto.pdf");
    testsupport::WriteFileBytes(file, QByteArray("%PDF-1.4 boleto"));
    const int a = Insert(QStringLiteral("11987654321"), QStringLiteral("segue o boleto"), file);
    g_standIn->Post("/control/fail-next-upload?reason=upload%20interrompido");
    ASSERT_TRUE(Command(QStringLiteral("ENVIAR MENSAGEM"))) << window->LogText().toStdString();
    EXPECT_FALSE(Stamped(a));
    const QStringList lines = window->LogText().split(u'\n');
    EXPECT_FALSE(lines.filter(QStringLiteral("ID %1:").arg(a))
                     .filter(QStringLiteral("ERROR_UPLOAD"))
                     .isEmpty())
        << window->LogText().toStdString();
    EXPECT_EQ(EstadoDe(a).estado, QStringLiteral("aguardando"));
    EXPECT_EQ(EstadoDe(a).erro, QStringLiteral("o WhatsApp recusou a mensagem (ERROR_UPLOAD)"));

    // No other row went: the queue pauses (a second here) and tries the row again by itself.
    ASSERT_TRUE(WaitFor([&] { return Stamped(a); }, 30000)) << window->LogText().toStdString();
    ASSERT_TRUE(WaitFor([&] { return !window->PassRunning(); }, 30000));
    // The texts went once, in the first pass; the files once, in the second.
    EXPECT_EQ(Texts(*g_standIn).filter(QStringLiteral("|segue o boleto")).size(), 2);
    int files = 0;
    for (const json& j : g_standIn->Records())
        if (j["kind"] == "media") ++files;
    EXPECT_EQ(files, 2);
}

TEST_F(DispatcherTest, AnUnansweredSendIsNotSentAgainAndIsStampedWhenWhatsAppConfirms) {
    Open();
    ASSERT_TRUE(Online());
    window->Engine().Config().SetSendTextBoundSec(2);
    g_standIn->Post("/control/clear-records");
    const int a = Insert(QStringLiteral("11987654321"), QStringLiteral("resposta atrasada"));
    // WhatsApp takes the first text at once but the page hears so only 8 s later.
    g_standIn->Post("/control/hold-next-send?ms=8000");
    QElapsedTimer pass;
    pass.start();
    ASSERT_TRUE(Command(QStringLiteral("ENVIAR MENSAGEM"))) << window->LogText().toStdString();
    EXPECT_LT(pass.elapsed(), 7000) << "the bound was not kept";
    EXPECT_FALSE(Stamped(a));
    EXPECT_TRUE(window->LogText().contains(QStringLiteral("ID %1: sem resposta").arg(a)))
        << window->LogText().toStdString();
    // A pass meanwhile sends only the second text.
    ASSERT_TRUE(Command(QStringLiteral("ENVIAR MENSAGEM")));
    // The confirmation of the first arrives and the row gets its date.
    ASSERT_TRUE(WaitFor([&] { return Stamped(a); }, 20000)) << window->LogText().toStdString();
    ASSERT_TRUE(Command(QStringLiteral("ENVIAR MENSAGEM")));
    EXPECT_EQ(Texts(*g_standIn).filter(QStringLiteral("|resposta atrasada")),
              (QStringList{QStringLiteral("5511987654321@c.us|resposta atrasada"),
                           QStringLiteral("551187654321@c.us|resposta atrasada")}));
}

TEST_F(DispatcherTest, TheRowsStateFollowsItsAcks) {
    Open();
    ASSERT_TRUE(Online());
    g_standIn->Post("/control/clear-records");
    const int a = Insert(QStringLiteral("11987654321"), QStringLiteral("acompanhe"));
    ASSERT_TRUE(Command(QStringLiteral("ENVIAR MENSAGEM"))) << window->LogText().toStdString();
    ASSERT_TRUE(Stamped(a));
    // The page's message ids are the ones WhatsApp recorded.
    QStringList ids;
    for (const json& j : g_standIn->Records())
        if (j["kind"] == "text") ids << QString::fromStdString(j["id"]);
    ASSERT_EQ(ids.size(), 2);
    for (const QString& id : ids)
        EXPECT_TRUE(EstadoDe(a).mensagens.contains(id)) << EstadoDe(a).mensagens.toStdString();
    // The phone got it (the stand-in moves acks to 2 on its own), then the member read it.
    ASSERT_TRUE(WaitFor([&] { return EstadoDe(a).estado == QStringLiteral("entregue"); }, 5000))
        << EstadoDe(a).estado.toStdString();
    g_standIn->Post("/control/ack?level=3&id=" + ids[0].toStdString());
    ASSERT_TRUE(WaitFor([&] { return EstadoDe(a).estado == QStringLiteral("lido"); }, 5000))
        << EstadoDe(a).estado.toStdString();
    EXPECT_EQ(EstadoDe(a).quando,
              (QStringList{QStringLiteral("enviado"), QStringLiteral("entregue"),
                           QStringLiteral("lido")}));
    // The grid shows it.
    window->OpenGridForTests();
    TGradeFila* grid = window->GridModel();
    bool shown = false;
    for (int r = 0; r < grid->rowCount(); ++r)
        if (grid->index(r, 4).data().toString() == QStringLiteral("acompanhe"))
            shown = grid->index(r, 2).data().toString() == QStringLiteral("lido");
    EXPECT_TRUE(shown);
    window->grab().save(Artifacts() + QStringLiteral("principal-estado.png"));
}

TEST_F(DispatcherTest, TheStateTableIsCreatedWhenTheDatabaseLacksIt) {
    Exec(QStringLiteral("drop table WHATS_FILA_ESTADO"));
    Other().commit();
    EXPECT_FALSE(
        Other().tables().contains(QStringLiteral("WHATS_FILA_ESTADO"), Qt::CaseInsensitive));
    Open();
    EXPECT_TRUE(WaitFor(
        [] {
            Other().close();
            Other().open();
            return Other().tables().contains(QStringLiteral("WHATS_FILA_ESTADO"),
                                             Qt::CaseInsensitive);
        },
        5000));
    EXPECT_FALSE(window->LogText().contains(QStringLiteral("WHATS_FILA_ESTADO")))
        << window->LogText().toStdString();
}

TEST_F(DispatcherTest, WithTheUtf8SettingAnyTextArrivesByteForByte) {
    // A database whose queue is UTF8 (db/queue-utf8.sql), and Ini.conf's line 6 set to UTF8.
    const QString db = testsupport::FreshDatabase(QStringLiteral("utf8"));
    ASSERT_FALSE(db.isEmpty());
    {
        QSqlDatabase u = testsupport::OpenAsOwner(QStringLiteral("utf8"), db);
        ASSERT_TRUE(u.isOpen());
        const QString erro = testsupport::RunSqlScript(u, testsupport::SourceDir() +
                                                              QStringLiteral("/db/queue-utf8.sql"));
        ASSERT_TRUE(erro.isEmpty()) << erro.toStdString();
        QSqlQuery(u).exec(QStringLiteral("insert into USUARIO (CODIGO, NOME) values (1, 'Adm')"));
        const QString text =
            QStringLiteral("Olá 👍🏽 família 👩🏾‍💻 🇧🇷 ação");
        QSqlQuery ins(u);
        ins.prepare(QStringLiteral("insert into WHATS_FILA_ENVIO (COD_USUARIO, MENSAGEM, TELEFONE) "
                                   "values (1, ?, '11987654321')"));
        ins.addBindValue(text);
        ASSERT_TRUE(ins.exec()) << ins.lastError().text().toStdString();
        u.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("utf8"));
    const QByteArray before = testsupport::ReadFileBytes(Folder() + QStringLiteral("Ini.conf"));
    testsupport::WriteFileBytes(
        Folder() + QStringLiteral("Ini.conf"),
        QStringLiteral("Kelmo\r\n%1\r\n\r\n127.0.0.1\r\n\r\nUTF8\r\n\r\n\r\n").arg(db).toUtf8());
    Open();
    const bool online = Online();
    g_standIn->Post("/control/clear-records");
    const bool passed = online && Pass();
    testsupport::WriteFileBytes(Folder() + QStringLiteral("Ini.conf"), before);
    ASSERT_TRUE(online);
    ASSERT_TRUE(passed);
    const QStringList texts = Texts(*g_standIn);
    EXPECT_EQ(texts,
              (QStringList{
                  QStringLiteral(
                      "5511987654321@c.us|Olá 👍🏽 família 👩🏾‍💻 🇧🇷 ação"),
                  QStringLiteral(
                      "551187654321@c.us|Olá 👍🏽 família 👩🏾‍💻 🇧🇷 ação")}))
        << window->LogText().toStdString();
}

// Restarts the shared server: run on its own (ctest runs it serially, see CMakeLists.txt).
TEST_F(DispatcherTest, AServerDeathBetweenSendAndStampSendsOnceAndStampsOnce) {
    if (!qEnvironmentVariableIsSet("KELMO_SERIAL"))
        GTEST_SKIP() << "restarts Firebird: runs as mensor_dispatcher_stamp_restart_test";
    Open();
    ASSERT_TRUE(Online());
    g_standIn->Post("/control/clear-records");
    const int a = Insert(QStringLiteral("11987654321"), QStringLiteral("banco fora"));
    // WhatsApp takes the first text but answers it only 3 s later; meanwhile the Firebird
    // server dies (its guardian starts it again), so the row's stamp meets a dead connection.
    g_standIn->Post("/control/hold-next-send?ms=3000");
    Exec(QStringLiteral("update WHATS_CONFIG set COMANDO = 'ENVIAR MENSAGEM'"));
    ASSERT_TRUE(WaitFor([&] { return Texts(*g_standIn).size() >= 1; }, 30000));
    QProcess kill;
    kill.start(QStringLiteral("pkill"),
               {QStringLiteral("-KILL"), QStringLiteral("-x"), QStringLiteral("firebird")});
    ASSERT_TRUE(kill.waitForFinished(5000));
    ASSERT_EQ(kill.exitCode(), 0);
    ASSERT_TRUE(WaitFor([&] { return !window->PassRunning(); }, 30000));
    ASSERT_TRUE(WaitFor(
        [] {
            return testsupport::RunScript(QStringLiteral("firebird.sh"),
                                          {QStringLiteral("status")}) == 0;
        },
        20000));
    Other().close();
    ASSERT_TRUE(WaitFor([] { return Other().open(); }, 20000));
    ASSERT_TRUE(WaitFor([&] { return Stamped(a); }, 30000)) << window->LogText().toStdString();
    // Later passes send nothing again.
    ASSERT_TRUE(Command(QStringLiteral("ENVIAR MENSAGEM")));
    EXPECT_EQ(Texts(*g_standIn).filter(QStringLiteral("|banco fora")).size(), 2);
}

// ---- killed in the middle of a pass

namespace {
// A Mensor with the account's real pacing, for the parent to kill.
int RunChild(const QString& folder) {
    if (!StartRuntime(folder)) return 2;
    AnsweredBoxes boxes;
    TfrmPrincipal::Environment env;
    env.Boxes = &boxes;
    env.ConnectDelayMs = 100;
    TfrmPrincipal window(folder + '/', env);
    window.show();
    return qApp->exec();
}
} // namespace

namespace {
// Starts a Mensor child process on the shared folder, pointed at the stand-in.
void StartChild(QProcess& child) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZEREZAV_WHATSAPP_URL"), g_standIn->Address());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--child"), g_folder->path()});
}

// A fresh database and a child Mensor logged in from scratch.
void StartLoggedInChild(const char* dbName, QProcess& child) {
    ASSERT_TRUE(g_standIn->Ok());
    const QString db = testsupport::FreshDatabase(QString::fromLatin1(dbName));
    ASSERT_FALSE(db.isEmpty());
    PrepareDatabaseAndFolder(db);
    Exec(QStringLiteral("insert into USUARIO (CODIGO, NOME) values (1, 'Administrador')"));
    g_standIn->Post("/control/logout");
    StartChild(child);
    ASSERT_TRUE(child.waitForStarted());
    ASSERT_TRUE(WaitFor(
        [&] { return g_standIn->Get("/control/state").value("showingCode", false); }, 30000));
    g_standIn->Post("/control/pair");
    ASSERT_TRUE(WaitFor([&] { return Conectado() == QStringLiteral("T"); }, 30000));
}
} // namespace

TEST(DispatcherKillTest, KilledMidPassLeavesNoRowStampedThatWasNotSent) {
    QProcess child;
    ASSERT_NO_FATAL_FAILURE(StartLoggedInChild("kill", child));
    std::vector<int> ids;
    for (int i = 0; i < 4; ++i)
        ids.push_back(
            Insert(QStringLiteral("1198765400%1").arg(i), QStringLiteral("fila %1").arg(i)));
    g_standIn->Post("/control/clear-records");
    Exec(QStringLiteral("update WHATS_CONFIG set COMANDO = 'ENVIAR MENSAGEM'"));
    // Killed while the second row is on its way.
    ASSERT_TRUE(WaitFor([&] { return Texts(*g_standIn).size() >= 3; }, 60000));
    ::kill(pid_t(child.processId()), SIGKILL);
    child.waitForFinished(5000);
    Idle(500);
    const QStringList texts = Texts(*g_standIn);
    int stamped = 0;
    for (size_t i = 0; i < ids.size(); ++i) {
        if (!Stamped(ids[i])) continue;
        ++stamped;
        const QString body = QStringLiteral("fila %1").arg(i);
        EXPECT_TRUE(texts.contains(QStringLiteral("551198765400%1@c.us|").arg(i) + body) &&
                    texts.contains(QStringLiteral("55118765400%1@c.us|").arg(i) + body))
            << "row " << i << " stamped without its sends: " << texts.join(' ').toStdString();
    }
    EXPECT_LT(stamped, 4) << "the kill came after the pass";

    // Started again on the same folder (the login kept): every row goes out, and what WhatsApp
    // already had is not sent a second time.
    QProcess again;
    StartChild(again);
    ASSERT_TRUE(again.waitForStarted());
    ASSERT_TRUE(WaitFor([&] { return Conectado() == QStringLiteral("T"); }, 40000));
    Exec(QStringLiteral("update WHATS_CONFIG set COMANDO = 'ENVIAR MENSAGEM'"));
    const bool all = WaitFor(
        [&] { return std::all_of(ids.begin(), ids.end(), [](int id) { return Stamped(id); }); },
        // The account's real pacing: up to 14 s after each row, the pass timer's 15 s first.
        150000);
    ::kill(pid_t(again.processId()), SIGKILL);
    again.waitForFinished(5000);
    EXPECT_TRUE(all) << "not every row was stamped after the restart";
    const QStringList after = Texts(*g_standIn);
    for (size_t i = 0; i < ids.size(); ++i) {
        const QString body = QStringLiteral("fila %1").arg(i);
        EXPECT_EQ(after.count(QStringLiteral("551198765400%1@c.us|").arg(i) + body), 1) << i;
        EXPECT_EQ(after.count(QStringLiteral("55118765400%1@c.us|").arg(i) + body), 1) << i;
    }
}

// WhatsApp took both texts, but the program died before the page said so: the row keeps only
// the marks of sends handed over. Started again, it finds the messages in the chats instead of
// sending them a second time.
TEST(DispatcherKillTest, KilledBeforeThePageAnsweredSendsNothingTwice) {
    QProcess child;
    ASSERT_NO_FATAL_FAILURE(StartLoggedInChild("killheld", child));
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const int id = Insert(QStringLiteral("11987654009"), QStringLiteral("sem resposta"));
    // A second row with the same text: its messages are the newest, and never this row's.
    const int other = Insert(QStringLiteral("11987654009"), QStringLiteral("sem resposta"));
    g_standIn->Post("/control/clear-records");
    Exec(QStringLiteral("update WHATS_CONFIG set COMANDO = 'ENVIAR MENSAGEM'"));
    ASSERT_TRUE(WaitFor([&] { return Stamped(id) && Stamped(other); }, 90000));
    ::kill(pid_t(child.processId()), SIGKILL);
    child.waitForFinished(5000);
    // What a death between the hand-over and the page's answer leaves behind.
    Exec(QStringLiteral("update WHATS_FILA_ENVIO set DATA_ENVIO = null where ID = %1").arg(id));
    Exec(QStringLiteral("update WHATS_FILA_ESTADO set ESTADO = 'aguardando', MENSAGENS = ? "
                        "where ID = %1")
             .arg(id),
         {QStringLiteral(R"([{"ordem":0,"id":"","ack":0,"desde":%1},)"
                         R"({"ordem":1,"id":"","ack":0,"desde":%1}])")
              .arg(before)});

    QProcess again;
    StartChild(again);
    ASSERT_TRUE(again.waitForStarted());
    ASSERT_TRUE(WaitFor([&] { return Conectado() == QStringLiteral("T"); }, 40000));
    Exec(QStringLiteral("update WHATS_CONFIG set COMANDO = 'ENVIAR MENSAGEM'"));
    const bool stamped = WaitFor([&] { return Stamped(id); }, 90000);
    ::kill(pid_t(again.processId()), SIGKILL);
    again.waitForFinished(5000);
    EXPECT_TRUE(stamped);
    const QStringList after = Texts(*g_standIn);
    for (const QString& chat :
         {QStringLiteral("5511987654009@c.us"), QStringLiteral("551187654009@c.us")}) {
        EXPECT_EQ(after.count(chat + QStringLiteral("|sem resposta")), 2)
            << after.join(' ').toStdString();
    }
    // Each send got its own message, not the other row's.
    const QString mensagens =
        Value(QStringLiteral("select MENSAGENS from WHATS_FILA_ESTADO where ID = %1").arg(id))
            .toString();
    const QString outras =
        Value(QStringLiteral("select MENSAGENS from WHATS_FILA_ESTADO where ID = %1").arg(other))
            .toString();
    // One message of its own per form (the chats are keyed by lid on this account).
    const QList<TEstadoFila::Envio> proprios = TEstadoFila::EnviosDe(mensagens);
    ASSERT_EQ(proprios.size(), 2) << mensagens.toStdString();
    EXPECT_NE(proprios[0].Id, proprios[1].Id);
    for (const TEstadoFila::Envio& e : proprios)
        EXPECT_TRUE(e.Id.startsWith(QStringLiteral("true_"))) << mensagens.toStdString();
    for (const TEstadoFila::Envio& e : TEstadoFila::EnviosDe(outras))
        EXPECT_FALSE(mensagens.contains(e.Id)) << mensagens.toStdString();
}

int main(int argc, char** argv) {
    return BrowserTestMain(argc, argv, g_folder, g_standIn, "--child", &RunChild);
}
