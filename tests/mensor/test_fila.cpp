// The send pass against a queue that holds what it should not: rows that cannot go, rows the
// database cannot fetch, files that must not be sent, texts that look like template tags, an
// engine that throws, a database that goes away after a row. Real Firebird, real browser, the
// stand-in WhatsApp Web.
#include "GradeFila.h"
#include "QueueFixture.h"
#include "settings/uZErezav.ConfigCEF.h"

#include <QAction>
#include <QFile>
#include <QProcess>
#include <QTableView>
#include <sys/stat.h>
#include <unistd.h>

using namespace dispatcher;

TEST_F(QueueTest, ThreeThousandAndOneRowsThatCannotGoHideNoNewerRow) {
    Open();
    ASSERT_TRUE(Online()) << window->LogText().toStdString();
    Exec(QStringLiteral("execute block as declare i integer = 0; begin "
                        "while (i < 3001) do begin "
                        "insert into WHATS_FILA_ENVIO (COD_USUARIO, MENSAGEM, TELEFONE) "
                        "values (1, 'ruim', '123'); i = i + 1; end end"));
    const int good = Insert(QStringLiteral("11987654321"), QStringLiteral("depois de 3001"));
    // Two statements and a log line per row given up: a loaded machine needs a while.
    ASSERT_TRUE(Command(QStringLiteral("ENVIAR MENSAGEM"), true, 240000));
    EXPECT_TRUE(Stamped(good)) << "the good row waited behind the bad ones";
    EXPECT_EQ(Value(QStringLiteral("select count(*) from WHATS_FILA_ESTADO where ESTADO = "
                                   "'falhou' and ULTIMO_ERRO containing 'inválido'"))
                  .toInt(),
              3001);
    const int said = window->LogText().count(QStringLiteral(": falhou, não será enviado"));
    EXPECT_EQ(said, 3001);
    // Given up once: later passes neither read nor log them.
    ASSERT_TRUE(Command(QStringLiteral("ENVIAR MENSAGEM"), true, 240000));
    EXPECT_EQ(window->LogText().count(QStringLiteral(": falhou, não será enviado")), said);
    EXPECT_EQ(Texts(*g_standIn).size(), 2);
}

TEST_F(QueueTest, RefusalsCountWhileOtherRowsGoAndGiveTheRowUpAtTheLimit) {
    SetFila(QStringLiteral("Recusas até desistir"), QStringLiteral("2"));
    Open();
    ASSERT_TRUE(Online());
    const int a = Insert(QStringLiteral("11987654321"), QStringLiteral("recusada duas vezes"));
    for (int i = 0; i < 2; ++i) {
        // Another row goes after it: the refusal was the row's own.
        Insert(QStringLiteral("1198765000%1").arg(i), QStringLiteral("outra %1").arg(i));
        g_standIn->Post("/control/fail-next-send?code=479");
        ASSERT_TRUE(Command(QStringLiteral("ENVIAR MENSAGEM"))) << window->LogText().toStdString();
        EXPECT_FALSE(Stamped(a));
    }
    Estado e = EstadoDe(a);
    EXPECT_EQ(e.estado, QStringLiteral("falhou"));
    EXPECT_EQ(e.erro, QStringLiteral("o WhatsApp recusou a mensagem (479)"));
    EXPECT_EQ(LinesWith(window->LogText(), QStringLiteral("ID %1: falhou após 2 recusas").arg(a),
                        QStringLiteral("o WhatsApp recusou a mensagem (479)")),
              1)
        << window->LogText().toStdString();
    // Not read again.
    const QString before = window->LogText();
    ASSERT_TRUE(Command(QStringLiteral("ENVIAR MENSAGEM")));
    EXPECT_EQ(window->LogText().count(QStringLiteral("ID %1:").arg(a)),
              before.count(QStringLiteral("ID %1:").arg(a)));
    EXPECT_TRUE(Texts(*g_standIn).filter(QStringLiteral("|recusada duas vezes")).isEmpty());
    EXPECT_EQ(Texts(*g_standIn).filter(QStringLiteral("|outra ")).size(), 4);

    // The operator picks the row in the grid and asks for it again.
    window->OpenGridForTests();
    TGradeFila* grid = window->GridModel();
    int row = -1;
    for (int r = 0; r < grid->rowCount(); ++r)
        if (grid->index(r, 4).data().toString() == QStringLiteral("recusada duas vezes")) row = r;
    ASSERT_GE(row, 0);
    EXPECT_EQ(grid->index(row, 2).data().toString(), QStringLiteral("falhou"));
    window->Grid()->setCurrentIndex(grid->index(row, 0));
    // The grid is read again (as after every row of a pass) while the operator stands on it.
    window->OpenGridForTests();
    EXPECT_EQ(grid->IdDaLinha(window->Grid()->currentIndex().row()), a);
    ASSERT_TRUE(window->Grid()->actions().contains(window->ReenviarAction()));
    EXPECT_EQ(window->ReenviarAction()->text(), QStringLiteral("Reenviar"));
    window->ReenviarAction()->trigger();
    e = EstadoDe(a);
    EXPECT_EQ(e.estado, QStringLiteral("aguardando"));
    EXPECT_TRUE(e.erro.isEmpty());
    ASSERT_TRUE(Command(QStringLiteral("ENVIAR MENSAGEM")));
    EXPECT_TRUE(Stamped(a));
    EXPECT_EQ(Texts(*g_standIn).filter(QStringLiteral("|recusada duas vezes")).size(), 2);
}

// Only regular files within the size, and within the attachments folder when one is set.
TEST_F(QueueTest, FilesThatMustNotGoAreGivenUpBeforeTheyAreRead) {
    const QString anexos = Anexos() + QStringLiteral("anexos/");
    QDir().mkpath(anexos);
    SetFila(QStringLiteral("Tamanho máximo do anexo (MB)"), QStringLiteral("1"));
    SetFila(QStringLiteral("Pasta dos anexos"), anexos);
    const QString ok = anexos + QStringLiteral("recibo.pdf");
    testsupport::WriteFileBytes(ok, QByteArray("%PDF-1.4 recibo"));
    const QString grande = anexos + QStringLiteral("grande.pdf");
    {
        QFile f(grande);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(qint64(2) << 20)); // sparse: no 2 MB written
    }
    const QString fora = Anexos() + QStringLiteral("segredo.txt");
    testsupport::WriteFileBytes(fora, QByteArray("não é para sair"));
    const QString atalho = anexos + QStringLiteral("atalho.txt");
    QFile::remove(atalho);
    ASSERT_TRUE(QFile::link(fora, atalho));
    const QString fifo = anexos + QStringLiteral("fila.fifo");
    QFile::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    Open();
    ASSERT_TRUE(Online());
    const std::pair<QString, QString> refused[] = {
        {anexos, QStringLiteral("não é um arquivo comum")},
        {fifo, QStringLiteral("não é um arquivo comum")},
        {QStringLiteral("/dev/zero"), QStringLiteral("não é um arquivo comum")},
        {grande, QStringLiteral("acima do limite de 1,0 MB")},
        {fora, QStringLiteral("fora da pasta dos anexos")},
        // A link is never followed, wherever it points.
        {atalho, QStringLiteral("é um link simbólico")},
        {anexos + QStringLiteral("nao-existe.pdf"), QStringLiteral("não encontrado")},
    };
    std::vector<int> ids;
    for (const auto& [path, why] : refused)
        ids.push_back(Insert(QStringLiteral("11987654321"), QStringLiteral("com anexo"), path));
    const int good = Insert(QStringLiteral("11987654321"), QStringLiteral("anexo bom"), ok);
    ASSERT_TRUE(Command(QStringLiteral("ENVIAR MENSAGEM"))) << window->LogText().toStdString();
    for (size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(refused[i].first.toStdString());
        const Estado e = EstadoDe(ids[i]);
        EXPECT_EQ(e.estado, QStringLiteral("falhou"));
        EXPECT_TRUE(e.erro.contains(refused[i].second)) << e.erro.toStdString();
        EXPECT_FALSE(Stamped(ids[i]));
    }
    EXPECT_TRUE(Stamped(good));
    EXPECT_EQ(Texts(*g_standIn).filter(QStringLiteral("|com anexo")).size(), 0);
    EXPECT_EQ(Media(), (QStringList{QStringLiteral("551187654321@c.us|recibo.pdf"),
                                    QStringLiteral("5511987654321@c.us|recibo.pdf")}));
}

// A value is never read as a tag: texts and file names holding every tag, in both letter
// cases, reach the page as written.
TEST_F(QueueTest, TextsAndFileNamesHoldingTagsReachThePageByteForByte) {
    QString tags;
    for (const char* t : {"MSG_PHONE", "MSG_CORPO", "MSG_BASE64", "MSG_NOMEARQUIVO", "MSG_DESDE",
                          "MSG_IDS", "ZEREZAV_CHAVE", "ZEREZAV_CANAL", "SCRIPT"})
        tags +=
            QStringLiteral("<#%1#><#%2#> ").arg(QLatin1String(t), QString::fromLatin1(t).toLower());
    tags = tags.trimmed();
    const QString file = Anexos() + QStringLiteral("<#MSG_BASE64#> <#msg_corpo#>.pdf");
    testsupport::WriteFileBytes(file, QByteArray("%PDF-1.4 etiquetas"));
    Open();
    ASSERT_TRUE(Online());
    const int a = Insert(QStringLiteral("11987654321"), tags, file);
    ASSERT_TRUE(Command(QStringLiteral("ENVIAR MENSAGEM"))) << window->LogText().toStdString();
    EXPECT_TRUE(Stamped(a));
    EXPECT_EQ(Texts(*g_standIn), (QStringList{QStringLiteral("5511987654321@c.us|") + tags,
                                              QStringLiteral("551187654321@c.us|") + tags}));
    EXPECT_EQ(Media(),
              (QStringList{QStringLiteral("551187654321@c.us|<#MSG_BASE64#> <#msg_corpo#>.pdf"),
                           QStringLiteral("5511987654321@c.us|<#MSG_BASE64#> <#msg_corpo#>.pdf")}));
    for (const json& j : g_standIn->Records())
        if (j["kind"] == "media") EXPECT_EQ(j.value("caption", ""), "");
}

// The engine throws for the second form of the number (the first went): the row is not
// stamped, it is given up at once and not read again.
TEST_F(QueueTest, AnExceptionOutOfTheFacadeStampsNothingAndGivesTheRowUp) {
    Open();
    ASSERT_TRUE(Online());
    // With the ninth digit: 10 digits, a number; without it: 8 digits, no number.
    const int a = Insert(QStringLiteral("119876543a1"), QStringLiteral("metade"));
    ASSERT_TRUE(Command(QStringLiteral("ENVIAR MENSAGEM"))) << window->LogText().toStdString();
    EXPECT_FALSE(Stamped(a));
    EXPECT_EQ(EstadoDe(a).estado, QStringLiteral("falhou"));
    EXPECT_TRUE(EstadoDe(a).erro.contains(QStringLiteral("Número inválido")))
        << EstadoDe(a).erro.toStdString();
    Idle(1000); // the first send's acks arrive: the row stays given up
    EXPECT_EQ(EstadoDe(a).estado, QStringLiteral("falhou"));
    ASSERT_TRUE(Command(QStringLiteral("ENVIAR MENSAGEM")));
    EXPECT_FALSE(Stamped(a));
    EXPECT_EQ(window->LogText().count(QStringLiteral("ID %1:").arg(a)), 1)
        << window->LogText().toStdString();
}

// The database goes away during the row: the row is stamped only when this pass saw every
// send confirmed. Here one send was taken by an earlier run and never confirmed.
TEST_F(QueueTest, ADatabaseLostDuringTheRowStampsOnlyWhatThePassSawConfirmed) {
    draw = 14; // a pause after the row long enough to take the database away in it
    Open();
    ASSERT_TRUE(Online());
    const int a = Insert(QStringLiteral("11987654321"), QStringLiteral("meio confirmado"));
    Exec(QStringLiteral("insert into WHATS_FILA_ESTADO (ID, ESTADO, MENSAGENS, ENVIOS) values "
                        "(?, 'aguardando', ?, 2)"),
         {a, QStringLiteral(R"([{"ordem":0,"id":"true_5511987654321@c.us_ANTIGO","ack":0}])")});
    // Once the pass wrote the second send as confirmed, the window's connection goes.
    bool closed = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (closed || !window->PassRunning()) return;
        if (!EstadoDe(a).mensagens.contains(QStringLiteral("\"ordem\":1"))) return;
        if (EstadoDe(a).mensagens.contains(QStringLiteral("\"ack\":0}]"))) return;
        // Its connection check would open it again within the pause.
        window->Events().Watchdog().stop();
        window->BaseDados().close();
        closed = true;
    });
    watch.start(20);
    ASSERT_TRUE(Command(QStringLiteral("ENVIAR MENSAGEM"))) << window->LogText().toStdString();
    watch.stop();
    ASSERT_TRUE(closed);
    QSqlDatabase again = window->BaseDados();
    again.setPassword(testsupport::DatabasePassword());
    ASSERT_TRUE(again.open()) << again.lastError().text().toStdString();
    again.setPassword(QString());
    window->Events().Subscribe(QStringLiteral("WHATS_CONFIG"));
    EXPECT_FALSE(Stamped(a)) << window->LogText().toStdString();
    // The next pass writes no stamp that waited: none was kept.
    ASSERT_TRUE(Command(QStringLiteral("ENVIAR MENSAGEM")));
    EXPECT_FALSE(Stamped(a));
}

// WhatsApp takes the first message but its ack stays 0 for 20 s: the next row still goes out
// and is stamped in the same pass; the stuck send answers after its bound.
TEST_F(QueueTest, OneMessageWhatsAppDoesNotAcknowledgeHoldsBackNoOther) {
    Open();
    ASSERT_TRUE(Online());
    window->Engine().Config().SetSendTextBoundSec(2);
    const int a = Insert(QStringLiteral("11987654321"), QStringLiteral("sem ack"));
    const int b = Insert(QStringLiteral("21987654321"), QStringLiteral("depois do sem ack"));
    g_standIn->Post("/control/hold-next-send?ms=20000");
    ASSERT_TRUE(Command(QStringLiteral("ENVIAR MENSAGEM"))) << window->LogText().toStdString();
    EXPECT_FALSE(Stamped(a));
    EXPECT_TRUE(window->LogText().contains(QStringLiteral("ID %1: sem resposta").arg(a)))
        << window->LogText().toStdString();
    EXPECT_TRUE(Stamped(b)) << window->LogText().toStdString();
    EXPECT_EQ(Texts(*g_standIn),
              (QStringList{QStringLiteral("5511987654321@c.us|sem ack"),
                           QStringLiteral("5521987654321@c.us|depois do sem ack"),
                           QStringLiteral("552187654321@c.us|depois do sem ack")}));
    window->Engine().Config().SetSendTextBoundSec(60);
}

// A fresh database whose second queue row cannot be fetched: the phone column computed so
// that its value fails, as a text the connection's character set cannot hold fails. Empty when
// it could not be made.
namespace {
QString UnreadableRowDatabase() {
    const QString db = testsupport::FreshDatabase(QStringLiteral("fetch"));
    if (db.isEmpty()) return db;
    QSqlDatabase u = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), QStringLiteral("fetch"));
    u.setHostName(QStringLiteral("127.0.0.1"));
    u.setDatabaseName(db);
    u.setUserName(QStringLiteral("SYSDBA"));
    u.setPassword(testsupport::DatabasePassword());
    if (!u.open()) return {};
    for (const char* sql :
         {"alter table WHATS_FILA_ENVIO add TEL varchar(20)",
          "alter table WHATS_FILA_ENVIO drop TELEFONE",
          "alter table WHATS_FILA_ENVIO add TELEFONE computed by "
          "(iif(TEL = 'quebra', cast(char_length(TEL) / 0 as varchar(20)), TEL))",
          "insert into USUARIO (CODIGO, NOME) values (1, 'Adm')",
          "insert into WHATS_FILA_ENVIO (COD_USUARIO, MENSAGEM, TEL) values (1, 'antes', "
          "'11987654321')",
          "insert into WHATS_FILA_ENVIO (COD_USUARIO, MENSAGEM, TEL) values (1, 'ilegível', "
          "'quebra')",
          "insert into WHATS_FILA_ENVIO (COD_USUARIO, MENSAGEM, TEL) values (1, 'depois', "
          "'11987654321')"}) {
        QSqlQuery q(u);
        if (!q.exec(QString::fromUtf8(sql))) {
            ADD_FAILURE() << sql << ": " << q.lastError().text().toStdString();
            return {};
        }
    }
    u.close();
    return db;
}
} // namespace

// A row the database cannot fetch stops the read there: it is given up with the database's
// reason (once this instance holds it) and the rows after it still go.
TEST_F(QueueTest, ARowTheDatabaseCannotFetchIsGivenUpAndTheRestGo) {
    const QString db = UnreadableRowDatabase();
    ASSERT_FALSE(db.isEmpty());
    QSqlDatabase::removeDatabase(QStringLiteral("fetch"));
    const QByteArray before = testsupport::ReadFileBytes(Folder() + QStringLiteral("Ini.conf"));
    testsupport::WriteFileBytes(
        Folder() + QStringLiteral("Ini.conf"),
        QStringLiteral("Kelmo\r\n%1\r\n\r\n127.0.0.1\r\n\r\n\r\n\r\n\r\n").arg(db).toUtf8());
    Open();
    testsupport::WriteFileBytes(Folder() + QStringLiteral("Ini.conf"), before);
    ASSERT_TRUE(Online());
    g_standIn->Post("/control/clear-records");
    auto value = [&](const QString& sql) {
        QSqlQuery q(window->BaseDados());
        return q.exec(sql) && q.next() ? q.value(0) : QVariant();
    };
    auto run = [&](const char* sql) {
        QSqlQuery q(window->BaseDados());
        ASSERT_TRUE(q.exec(QString::fromUtf8(sql))) << q.lastError().text().toStdString();
    };
    const QString estado2 = QStringLiteral("select ESTADO from WHATS_FILA_ESTADO where ID = 2");
    // Held by another instance: not this one's to give up.
    run("insert into WHATS_FILA_ESTADO (ID, INSTANCIA, RESERVA_ATE) values "
        "(2, 9, dateadd(1 hour to CURRENT_TIMESTAMP))");
    ASSERT_TRUE(Pass());
    EXPECT_EQ(value(estado2).toString().trimmed(), QStringLiteral("aguardando"));
    EXPECT_EQ(value(QStringLiteral("select INSTANCIA from WHATS_FILA_ESTADO where ID = 2")), 9);
    EXPECT_TRUE(window->LogText().contains(
        QStringLiteral("ID 2: não pode ser lida, e é de outra instância")))
        << window->LogText().toStdString();
    // Its claim runs out: now it is this one's, and given up.
    run("update WHATS_FILA_ESTADO set RESERVA_ATE = dateadd(-1 minute to CURRENT_TIMESTAMP) "
        "where ID = 2");
    ASSERT_TRUE(Pass());
    auto stamped = [&](int id) {
        return !value(
                    QStringLiteral("select DATA_ENVIO from WHATS_FILA_ENVIO where ID = %1").arg(id))
                    .isNull();
    };
    EXPECT_TRUE(stamped(1));
    EXPECT_FALSE(stamped(2));
    EXPECT_TRUE(stamped(3)) << window->LogText().toStdString();
    EXPECT_EQ(value(estado2).toString().trimmed(), QStringLiteral("falhou"));
    const QString log = window->LogText();
    EXPECT_TRUE(log.contains(QStringLiteral("erro ao ler a fila depois do ID 1")))
        << log.toStdString();
    EXPECT_EQ(LinesWith(log, QStringLiteral("ID 2: falhou"),
                        QStringLiteral("não pode ser lida do banco")),
              1);
    EXPECT_EQ(Texts(*g_standIn), (QStringList{QStringLiteral("5511987654321@c.us|antes"),
                                              QStringLiteral("551187654321@c.us|antes"),
                                              QStringLiteral("5511987654321@c.us|depois"),
                                              QStringLiteral("551187654321@c.us|depois")}));
    // Given up: the next pass reads past it without a word.
    ASSERT_TRUE(Pass());
    EXPECT_EQ(window->LogText().count(QStringLiteral("erro ao ler a fila depois")), 2);
}

// Mensor as its own database user (db/mensor-user.sql): a pass sends and stamps, and the user
// can do nothing else with the queue or the association's other tables.
TEST_F(QueueTest, MensorRunsAsItsOwnUserWithOnlyWhatItNeeds) {
    const QString user = QStringLiteral("MENSOR_T%1").arg(QCoreApplication::applicationPid());
    const QString password = QStringLiteral("s3nha-de-teste");
    const QString db = Other().databaseName();
    QProcess script;
    script.start(testsupport::SourceDir() + QStringLiteral("/scripts/db-mensor-user.sh"),
                 {db, user});
    ASSERT_TRUE(script.waitForStarted());
    script.write((password + u'\n').toUtf8());
    script.closeWriteChannel();
    ASSERT_TRUE(script.waitForFinished(60000));
    ASSERT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();
    const int a = Insert(QStringLiteral("11987654321"), QStringLiteral("como usuário próprio"));

    qputenv("MENSOR_DB_USER", user.toUtf8());
    TfrmPrincipal::Environment env = Surroundings();
    env.Password = DbPasswordSetting{password, {}};
    window = std::make_unique<TfrmPrincipal>(Folder(), env);
    qunsetenv("MENSOR_DB_USER");
    window->show();
    ASSERT_TRUE(window->BaseDados().isOpen()) << boxes.shown.join('\n').toStdString();
    ASSERT_TRUE(Online());
    ASSERT_TRUE(Command(QStringLiteral("ENVIAR MENSAGEM"))) << window->LogText().toStdString();
    EXPECT_TRUE(Stamped(a)) << window->LogText().toStdString();
    EXPECT_EQ(Conectado(), QStringLiteral("T"));
    EXPECT_TRUE(boxes.shown.isEmpty()) << boxes.shown.join('\n').toStdString();
    // What the user may not do.
    for (const QString& sql :
         {QStringLiteral("delete from WHATS_FILA_ENVIO"),
          QStringLiteral("update WHATS_FILA_ENVIO set TELEFONE = '1'"),
          QStringLiteral("insert into WHATS_FILA_ENVIO (COD_USUARIO, TELEFONE) values (1, '1')"),
          QStringLiteral("select * from ASSOCIADO"),
          QStringLiteral("update USUARIO set NOME = 'x'")}) {
        QSqlQuery q(window->BaseDados());
        EXPECT_FALSE(q.exec(sql)) << sql.toStdString();
    }
    window->CloseWithoutQuestion();
    WaitFor([&] { return !window->isVisible(); }, 10000);
    window.reset();
    Exec(QStringLiteral("drop user %1").arg(user));
}

// Two file rows to one number whose sends the page takes only after their bound (a slow
// upload): each row waits for the answer of its own send, a pass meanwhile sends neither again,
// and each is stamped on its own message once the answers come, in whatever order.
TEST_F(QueueTest, LateAnswersReachTheRowThatMadeTheSendNotAnotherToTheSameNumber) {
    const QString primeiro = Anexos() + QStringLiteral("primeiro.txt");
    const QString segundo = Anexos() + QStringLiteral("segundo.txt");
    testsupport::WriteFileBytes(primeiro, QByteArray("um"));
    testsupport::WriteFileBytes(segundo, QByteArray("dois"));
    Open();
    ASSERT_TRUE(Online());
    window->Engine().Config().SetSendFileBoundSec(1);
    const int r1 = Insert(QStringLiteral("11987654321"), QString(), primeiro);
    const int r2 = Insert(QStringLiteral("11987654321"), QString(), segundo);
    // The first upload ends 4 s after the send; the page takes the second send after it, and
    // its upload takes 4 s more: both rows end their pass unanswered.
    g_standIn->Post("/control/hold-uploads?ms=4000&count=2");
    ASSERT_TRUE(Command(QStringLiteral("ENVIAR MENSAGEM"))) << window->LogText().toStdString();
    for (int r : {r1, r2})
        EXPECT_TRUE(window->LogText().contains(QStringLiteral("ID %1: sem resposta").arg(r)))
            << window->LogText().toStdString();
    // A pass while both wait sends neither again (the page holds each message: the number's
    // other form may go meanwhile).
    ASSERT_TRUE(Command(QStringLiteral("ENVIAR MENSAGEM")));
    ASSERT_TRUE(WaitFor([&] { return Media().size() >= 2; }, 15000))
        << Media().join(' ').toStdString();
    {
        const QStringList sent = Media();
        EXPECT_EQ(QSet<QString>(sent.begin(), sent.end()).size(), sent.size())
            << sent.join(' ').toStdString();
    }
    // Each answer reaches its own row: both hold a message WhatsApp took.
    ASSERT_TRUE(WaitFor(
        [&] {
            return EstadoDe(r1).mensagens.contains(u'"') && EstadoDe(r2).mensagens.contains(u'"');
        },
        15000));
    // Then the other form of the number goes, once per row, and both are stamped.
    ASSERT_TRUE(Command(QStringLiteral("ENVIAR MENSAGEM")));
    ASSERT_TRUE(WaitFor([&] { return Stamped(r1) && Stamped(r2); }, 20000))
        << window->LogText().toStdString();
    QStringList media = Media();
    media.sort();
    EXPECT_EQ(media, (QStringList{QStringLiteral("551187654321@c.us|primeiro.txt"),
                                  QStringLiteral("551187654321@c.us|segundo.txt"),
                                  QStringLiteral("5511987654321@c.us|primeiro.txt"),
                                  QStringLiteral("5511987654321@c.us|segundo.txt")}));
    // Each row's messages are those of its own file.
    for (const json& j : g_standIn->Records()) {
        if (j["kind"] != "media") continue;
        const QString id = QString::fromStdString(j.value("id", ""));
        ASSERT_FALSE(id.isEmpty());
        const bool first = j.value("fileName", "") == "primeiro.txt";
        SCOPED_TRACE(id.toStdString());
        EXPECT_EQ(EstadoDe(first ? r1 : r2).mensagens.contains(id), true);
        EXPECT_EQ(EstadoDe(first ? r2 : r1).mensagens.contains(id), false);
    }
    window->Engine().Config().SetSendFileBoundSec(300);
}

// Whatever "Pasta dos anexos" says (here: the whole disk), no row sends the system's files or
// Mensor's own: its settings, its password file, its browser profile, not by another name
// (a hard link) nor through a folder link.
TEST_F(QueueTest, MensorsOwnFilesAndTheSystemsAreNeverSentWhateverTheFolderSays) {
    SetFila(QStringLiteral("Pasta dos anexos"), QStringLiteral("/"));
    const QString senha = Anexos() + QStringLiteral("db-password");
    testsupport::WriteFileBytes(senha, QByteArray("segredo"));
    qputenv("MENSOR_DB_PASSWORD_FILE", senha.toUtf8());
    const QString outroNome = Anexos() + QStringLiteral("outro-nome");
    QFile::remove(outroNome);
    ASSERT_EQ(::link(senha.toLocal8Bit().constData(), outroNome.toLocal8Bit().constData()), 0);
    const QString viaLink = Anexos() + QStringLiteral("programa");
    QFile::remove(viaLink);
    ASSERT_TRUE(QFile::link(g_folder->path(), viaLink));
    Open();
    qunsetenv("MENSOR_DB_PASSWORD_FILE");
    ASSERT_TRUE(Online());
    const QString perfil = GlobalCEFApp->EffectiveUserDataPath() + QStringLiteral("/nota.txt");
    testsupport::WriteFileBytes(perfil, QByteArray("do perfil"));
    const QString proibidos[] = {QStringLiteral("/proc/self/environ"),
                                 senha,
                                 outroNome,
                                 Folder() + QStringLiteral("ConfZErezav.ini"),
                                 perfil,
                                 viaLink + QStringLiteral("/Ini.conf")};
    std::vector<int> ids;
    for (const QString& path : proibidos)
        ids.push_back(Insert(QStringLiteral("11987654321"), QStringLiteral("não vai"), path));
    ASSERT_TRUE(Command(QStringLiteral("ENVIAR MENSAGEM"))) << window->LogText().toStdString();
    for (size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(proibidos[i].toStdString());
        const Estado e = EstadoDe(ids[i]);
        EXPECT_EQ(e.estado, QStringLiteral("falhou"));
        EXPECT_TRUE(e.erro.contains(QStringLiteral("que o Mensor nunca envia")))
            << e.erro.toStdString();
    }
    EXPECT_TRUE(Media().isEmpty());
    EXPECT_TRUE(Texts(*g_standIn).isEmpty());
}

// Until "Pasta dos anexos" is set no file goes: a row naming the user's key is given up with
// what to set; its text is not sent without it either.
TEST_F(QueueTest, WithoutAnAttachmentsFolderNoFileIsSent) {
    SetFila(QStringLiteral("Pasta dos anexos"), QString());
    const QString chave = Anexos() + QStringLiteral("home/.ssh/id_rsa");
    QDir().mkpath(QFileInfo(chave).path());
    testsupport::WriteFileBytes(chave, QByteArray("-----BEGIN OPENSSH PRIVATE KEY-----"));
    Open();
    ASSERT_TRUE(Online());
    const int a = Insert(QStringLiteral("11987654321"), QStringLiteral("segue"), chave);
    const int b = Insert(QStringLiteral("11987654321"), QStringLiteral("só texto"));
    ASSERT_TRUE(Command(QStringLiteral("ENVIAR MENSAGEM"))) << window->LogText().toStdString();
    const Estado e = EstadoDe(a);
    EXPECT_EQ(e.estado, QStringLiteral("falhou"));
    EXPECT_TRUE(e.erro.contains(QStringLiteral("\"Pasta dos anexos\" não for definida")))
        << e.erro.toStdString();
    EXPECT_TRUE(Media().isEmpty());
    EXPECT_TRUE(Texts(*g_standIn).filter(QStringLiteral("|segue")).isEmpty());
    EXPECT_FALSE(Texts(*g_standIn).filter(QStringLiteral("|só texto")).isEmpty());
    EXPECT_TRUE(Stamped(b));
}

// What a row says reaches the log as data: a line break in its number or its file's name
// makes no trace line of its own.
TEST_F(QueueTest, ARowCannotForgeALogLine) {
    Open();
    ASSERT_TRUE(Online());
    const QString forjado = QStringLiteral("\nID 77: enviado");
    Insert(QStringLiteral("119") + forjado, QStringLiteral("número"));
    Insert(QStringLiteral("11987654321"), QStringLiteral("arquivo"),
           Anexos() + QStringLiteral("x") + forjado);
    ASSERT_TRUE(Command(QStringLiteral("ENVIAR MENSAGEM"))) << window->LogText().toStdString();
    const QString log = window->LogText();
    EXPECT_EQ(log.count(QStringLiteral("\\nID 77: enviado")), 2) << log.toStdString();
    for (const QString& line : log.split(u'\n'))
        EXPECT_FALSE(line.startsWith(QStringLiteral("ID 77"))) << log.toStdString();
}

// The file is read once, as its row starts: a link or a FIFO put at its path while the row's
// texts go changes nothing of what is sent, and nothing waits on the FIFO.
TEST_F(QueueTest, AFileSwappedAfterItsRowStartedIsSentAsItWasRead) {
    const QString anexo = Anexos() + QStringLiteral("troca.txt");
    const QString segredo = Anexos() + QStringLiteral("segredo-troca.txt");
    const QString segundo = Anexos() + QStringLiteral("troca-fifo.txt");
    testsupport::WriteFileBytes(anexo, QByteArray("original"));
    testsupport::WriteFileBytes(segredo, QByteArray("segredo"));
    testsupport::WriteFileBytes(segundo, QByteArray("segundo"));
    Open();
    ASSERT_TRUE(Online());
    const int a = Insert(QStringLiteral("11987654321"), QStringLiteral("com troca"), anexo);
    const int b = Insert(QStringLiteral("11987654321"), QStringLiteral("com fifo"), segundo);
    // The first text is answered late: the files are swapped meanwhile.
    g_standIn->Post("/control/hold-next-send?ms=1500");
    bool trocado = false;
    QTimer troca;
    QObject::connect(&troca, &QTimer::timeout, [&] {
        if (trocado || Texts(*g_standIn).isEmpty()) return;
        trocado = QFile::remove(anexo) && QFile::link(segredo, anexo) && QFile::remove(segundo) &&
                  ::mkfifo(segundo.toLocal8Bit().constData(), 0600) == 0;
    });
    troca.start(20);
    ASSERT_TRUE(Command(QStringLiteral("ENVIAR MENSAGEM"))) << window->LogText().toStdString();
    troca.stop();
    ASSERT_TRUE(trocado);
    EXPECT_TRUE(Stamped(a)) << window->LogText().toStdString();
    QList<QByteArray> enviados;
    for (const json& j : g_standIn->Records())
        if (j["kind"] == "media")
            enviados << QByteArray::fromBase64(QByteArray::fromStdString(j.value("data", "")));
    EXPECT_EQ(enviados, (QList<QByteArray>{"original", "original"}));
    // The second row's file was a FIFO when its row started: given up, without waiting.
    EXPECT_EQ(EstadoDe(b).estado, QStringLiteral("falhou"));
    EXPECT_TRUE(EstadoDe(b).erro.contains(QStringLiteral("não é um arquivo comum")))
        << EstadoDe(b).erro.toStdString();
    QFile::remove(segundo);
}

// The most this process has held in memory since the last ResetPeak, in kB (Linux).
qint64 PeakKb() {
    const QList<QByteArray> lines =
        testsupport::ReadFileBytes(QStringLiteral("/proc/self/status")).split('\n');
    for (const QByteArray& l : lines)
        if (l.startsWith("VmHWM:")) return l.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}
void ResetPeak() {
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly)) f.write("5");
}

// A text of 302 MB is given up for its size without being read whole, by the pass or by the
// grid; a text of exactly the limit goes, and so do the rows after it.
TEST_F(QueueTest, AHugeTextIsGivenUpWithoutBeingReadAndTheGridReadsOnlyItsStart) {
    const int grande = Insert(QStringLiteral("11987654321"), QStringLiteral("x"));
    // 302 MB of "x", made by the server (before the page is up: this takes a while): 32 MiB by
    // doubling, then nine of them, in the column's own character set.
    Exec(QStringLiteral(
             "execute block as declare c type of column WHATS_FILA_ENVIO.MENSAGEM; "
             "declare b type of column WHATS_FILA_ENVIO.MENSAGEM; "
             "declare i int = 0; begin c = 'x'; while (i < 25) do begin c = c || c; i = i + 1; "
             "end b = c; i = 1; while (i < 9) do begin b = b || c; i = i + 1; end "
             "update WHATS_FILA_ENVIO set MENSAGEM = :b where ID = %1; end")
             .arg(grande));
    ASSERT_EQ(Value(QStringLiteral("select octet_length(MENSAGEM) from WHATS_FILA_ENVIO where "
                                   "ID = %1")
                        .arg(grande))
                  .toLongLong(),
              qint64(9) << 25);
    Open();
    ASSERT_TRUE(Online());
    const int limite = Insert(QStringLiteral("11987654321"), QString(65536, u'y'));
    const int depois = Insert(QStringLiteral("11987654321"), QStringLiteral("depois do grande"));
    ResetPeak();
    const qint64 antes = PeakKb();
    ASSERT_GT(antes, 0);
    ASSERT_TRUE(Command(QStringLiteral("ENVIAR MENSAGEM"))) << window->LogText().toStdString();
    window->OpenGridForTests();
    const qint64 pico = PeakKb();
    EXPECT_LT(pico - antes, 64 * 1024)
        << "the pass or the grid held the text: +" << pico - antes << " kB";
    const Estado e = EstadoDe(grande);
    EXPECT_EQ(e.estado, QStringLiteral("falhou"));
    EXPECT_TRUE(e.erro.contains(QStringLiteral("texto com mais de 65536 caracteres")))
        << e.erro.toStdString();
    EXPECT_TRUE(Stamped(limite)) << window->LogText().toStdString();
    EXPECT_TRUE(Stamped(depois));
    EXPECT_EQ(Texts(*g_standIn).filter(QStringLiteral("|xxxx")).size(), 0);
    // The grid shows the start of the text.
    TGradeFila* grid = window->GridModel();
    bool shown = false;
    for (int r = 0; r < grid->rowCount(); ++r)
        if (grid->IdDaLinha(r) == grande)
            shown = grid->index(r, 4).data().toString() == QString(200, u'x');
    EXPECT_TRUE(shown);
}

int main(int argc, char** argv) {
    return BrowserTestMain(argc, argv, g_folder, g_standIn, "--child",
                           [](const QString&) { return 2; });
}
