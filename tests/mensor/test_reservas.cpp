// Several Mensor instances on one queue, at the database: which rows an instance may take,
// that two taking at once never both get a row, that a row lost to another is not marked for
// sending, the status rows and the command every instance hears. Real Firebird.
#include "EstadoFila.h"
#include "Instancias.h"
#include "OwnerConnection.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTemporaryDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>
#include <gtest/gtest.h>
#include <atomic>
#include <set>

namespace {

struct ReservasTest : ::testing::Test {
    static QString path;
    static void SetUpTestSuite() { path = testsupport::FreshDatabase(QStringLiteral("reservas")); }
    void SetUp() override {
        ASSERT_FALSE(path.isEmpty());
        db = testsupport::OpenAsOwner(QStringLiteral("reservas"), path);
        ASSERT_TRUE(db.isOpen()) << db.lastError().text().toStdString();
        for (const char* sql :
             {"delete from WHATS_FILA_ESTADO", "delete from WHATS_FILA_ENVIO",
              "delete from WHATS_CONFIG",
              "update or insert into USUARIO (CODIGO, NOME) values (1, 'Adm') matching (CODIGO)"})
            Exec(QString::fromLatin1(sql));
        ASSERT_TRUE(um.Garantir(nullptr));
        ASSERT_TRUE(dois.Garantir(nullptr));
    }
    void Exec(const QString& sql, const QVariantList& values = {}) {
        QSqlQuery q(db);
        q.prepare(sql);
        for (const QVariant& v : values)
            q.addBindValue(v);
        ASSERT_TRUE(q.exec()) << sql.toStdString() << ": " << q.lastError().text().toStdString();
    }
    QVariant Value(const QString& sql) {
        QSqlQuery q(db);
        if (!q.exec(sql) || !q.next()) return {};
        return q.value(0);
    }
    int Row(QVariant rota = {}) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("insert into WHATS_FILA_ENVIO (COD_USUARIO, MENSAGEM, TELEFONE, "
                                 "INSTANCIA) values (1, 'oi', '11987654321', ?) returning ID"));
        q.addBindValue(rota.isValid() ? rota : QVariant(QMetaType(QMetaType::Int)));
        if (!q.exec() || !q.next()) {
            ADD_FAILURE() << q.lastError().text().toStdString();
            return -1;
        }
        return q.value(0).toInt();
    }
    QSqlDatabase db;
    TEstadoFila um{[this] { return db; }, 1, 60};
    TEstadoFila dois{[this] { return db; }, 2, 60};
};
QString ReservasTest::path;

// The state a row is in when instance 1 asks for it, and whether it gets it.
struct Caso {
    const char* nome;
    const char* estado; // columns of WHATS_FILA_ESTADO set before, or null for no state row
    int rota;           // WHATS_FILA_ENVIO.INSTANCIA (0: null)
    bool enviada;       // DATA_ENVIO set
    bool toma;
};
const Caso kCasos[] = {
    {"never seen", nullptr, 0, false, true},
    {"another's live lease", "INSTANCIA = 2, RESERVA_ATE = dateadd(30 second to current_timestamp)",
     0, false, false},
    {"another's lease ended, nothing sent",
     "INSTANCIA = 2, RESERVA_ATE = dateadd(-1 second to current_timestamp)", 0, false, true},
    {"another's lease ended, its page has sends",
     "INSTANCIA = 2, RESERVA_ATE = dateadd(-1 second to current_timestamp), INSTANCIA_ENVIOS = 2, "
     "MENSAGENS = '[{\"ordem\":0,\"id\":\"x\",\"ack\":0,\"instancia\":2}]'",
     0, false, false},
    {"another's page has sends, released", "INSTANCIA = 2, INSTANCIA_ENVIOS = 2", 0, false, false},
    {"left by another, nothing sent", "INSTANCIA = 2, RESERVA_ATE = null", 0, false, true},
    {"its own live lease (a restart)",
     "INSTANCIA = 1, RESERVA_ATE = dateadd(30 second to current_timestamp)", 0, false, true},
    {"its own page has sends", "INSTANCIA = 1, INSTANCIA_ENVIOS = 1", 0, false, true},
    {"given up", "ESTADO = 'falhou'", 0, false, false},
    {"stamped", nullptr, 0, true, false},
    {"routed to another", nullptr, 2, false, false},
    {"routed to it", nullptr, 1, false, true},
};
} // namespace

TEST_F(ReservasTest, AnInstanceTakesOnlyTheRowsThatAreItsToSend) {
    for (const Caso& c : kCasos) {
        SCOPED_TRACE(c.nome);
        const int id = Row(c.rota ? QVariant(c.rota) : QVariant());
        if (c.estado) Exec(QStringLiteral("insert into WHATS_FILA_ESTADO (ID) values (?)"), {id});
        if (c.estado)
            Exec(QStringLiteral("update WHATS_FILA_ESTADO set %1 where ID = ?")
                     .arg(QString::fromLatin1(c.estado)),
                 {id});
        if (c.enviada)
            Exec(QStringLiteral("update WHATS_FILA_ENVIO set DATA_ENVIO = current_timestamp "
                                "where ID = ?"),
                 {id});
        const QVariant antes =
            Value(QStringLiteral("select INSTANCIA from WHATS_FILA_ESTADO where ID = %1").arg(id));
        QString erro;
        const auto l = um.Reservar(id, &erro);
        ASSERT_TRUE(l) << erro.toStdString();
        EXPECT_EQ(l->Reservada, c.toma);
        const QVariant depois =
            Value(QStringLiteral("select INSTANCIA from WHATS_FILA_ESTADO where ID = %1").arg(id));
        if (c.toma)
            EXPECT_EQ(depois.toInt(), 1);
        else
            EXPECT_EQ(depois, antes) << "a row not taken was changed";
    }
}

// What the claim answers is the row's state, as a read would give it.
TEST_F(ReservasTest, TheClaimAnswersTheRowsStateAndTheLeaseRunsFromTheServersClock) {
    const int id = Row();
    Exec(QStringLiteral("insert into WHATS_FILA_ESTADO (ID, ESTADO, MENSAGENS, ENVIOS, TENTATIVAS, "
                        "RECUSAS, ULTIMO_ERRO, INSTANCIA_ENVIOS, ALTERADO_EM) values (?, "
                        "'aguardando', ?, 2, 3, 1, 'recusada', 1, current_timestamp)"),
         {id, QStringLiteral(R"([{"ordem":0,"id":"m0","ack":1,"instancia":1}])")});
    const auto l = um.Reservar(id);
    ASSERT_TRUE(l && l->Reservada);
    EXPECT_TRUE(l->Existe());
    EXPECT_EQ(l->Tentativas, 3);
    EXPECT_EQ(l->Recusas, 1);
    EXPECT_EQ(l->UltimoErro, QStringLiteral("recusada"));
    EXPECT_EQ(l->InstanciaEnvios, 1);
    ASSERT_NE(l->At(0), nullptr);
    EXPECT_EQ(l->At(0)->Instancia, 1);
    const int segundos = Value(QStringLiteral("select datediff(second from current_timestamp to "
                                              "RESERVA_ATE) from WHATS_FILA_ESTADO where ID = %1")
                                   .arg(id))
                             .toInt();
    EXPECT_GE(segundos, 58);
    EXPECT_LE(segundos, 60);
}

// Once another instance took the row (this one's lease ran out), this one's mark of a send is
// refused, so the send never reaches its page; its renewal says the row is gone.
TEST_F(ReservasTest, ARowTakenByAnotherIsNeverMarkedForSendingHere) {
    const int id = Row();
    auto mine = um.Reservar(id);
    ASSERT_TRUE(mine && mine->Reservada);
    Exec(QStringLiteral("update WHATS_FILA_ESTADO set RESERVA_ATE = dateadd(-1 second to "
                        "current_timestamp) where ID = ?"),
         {id});
    auto theirs = dois.Reservar(id);
    ASSERT_TRUE(theirs && theirs->Reservada);
    EXPECT_FALSE(um.Iniciar(*mine, 0, 1000));
    EXPECT_FALSE(mine->Reservada);
    // Nor does any later change of its copy reach the row: it is instance 2's now.
    EXPECT_FALSE(um.Falhou(*mine, QStringLiteral("perdida")));
    EXPECT_EQ(Value(QStringLiteral("select ESTADO from WHATS_FILA_ESTADO where ID = %1").arg(id))
                  .toString()
                  .trimmed(),
              QStringLiteral("aguardando"));
    EXPECT_EQ(Value(QStringLiteral("select MENSAGENS from WHATS_FILA_ESTADO where ID = %1").arg(id))
                  .toString(),
              QStringLiteral("[]"));
    // The holder marks it: the mark says which instance made it, and ties the row to it.
    EXPECT_TRUE(dois.Renovar(*theirs));
    EXPECT_TRUE(dois.Iniciar(*theirs, 0, 1000));
    EXPECT_EQ(
        Value(
            QStringLiteral("select INSTANCIA_ENVIOS from WHATS_FILA_ESTADO where ID = %1").arg(id))
            .toInt(),
        2);
    EXPECT_TRUE(
        Value(QStringLiteral("select MENSAGENS from WHATS_FILA_ESTADO where ID = %1").arg(id))
            .toString()
            .contains(QStringLiteral("\"instancia\":2")));
    dois.Liberar(*theirs);
    mine = um.Reservar(id);
    ASSERT_TRUE(mine);
    EXPECT_FALSE(mine->Reservada) << "its sends are in instance 2's page";
    mine->Reservada = true; // as if it had not heard
    EXPECT_FALSE(um.Renovar(*mine));
}

// Two instances asking for the same rows at the same moment, each on its own connection and
// thread: every row goes to exactly one of them.
TEST_F(ReservasTest, TwoInstancesTakingAtOnceNeverBothGetARow) {
    constexpr int kRows = 300;
    QList<int> ids;
    for (int i = 0; i < kRows; ++i)
        ids << Row();
    // Half the rows already have a state row (the claim updates), half not (it inserts).
    for (int i = 0; i < kRows; i += 2)
        Exec(QStringLiteral("insert into WHATS_FILA_ESTADO (ID) values (?)"), {ids[i]});
    std::set<int> taken[2];
    std::atomic<int> errors{0};
    std::atomic<bool> go{false};
    auto worker = [&](int instancia) {
        const QString name = QStringLiteral("reservas_%1").arg(instancia);
        {
            QSqlDatabase own = testsupport::OpenAsOwner(name, path);
            TEstadoFila estado([&] { return QSqlDatabase::database(name, false); }, instancia, 60);
            estado.Garantir(nullptr);
            while (!go)
                QThread::yieldCurrentThread();
            for (int id : ids) {
                const auto l = estado.Reservar(id);
                if (!l)
                    ++errors;
                else if (l->Reservada)
                    taken[instancia - 1].insert(id);
            }
        }
        QSqlDatabase::removeDatabase(name);
    };
    std::unique_ptr<QThread> a(QThread::create(worker, 1)), b(QThread::create(worker, 2));
    a->start();
    b->start();
    QThread::msleep(300);
    go = true;
    a->wait();
    b->wait();
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(int(taken[0].size() + taken[1].size()), kRows);
    for (int id : taken[0])
        EXPECT_EQ(taken[1].count(id), 0u) << "row " << id << " taken by both";
    EXPECT_EQ(
        Value(QStringLiteral("select count(*) from WHATS_FILA_ESTADO where INSTANCIA = 1")).toInt(),
        int(taken[0].size()));
}

// A database made before instances: the columns are added, and the queue keeps its rows.
TEST_F(ReservasTest, AnOlderDatabaseGetsTheInstancesColumns) {
    const int id = Row();
    for (const char* sql : {"alter table WHATS_FILA_ESTADO drop INSTANCIA, drop RESERVA_ATE, drop "
                            "INSTANCIA_ENVIOS",
                            "alter table WHATS_FILA_ENVIO drop INSTANCIA"})
        Exec(QString::fromLatin1(sql));
    TEstadoFila novo([this] { return db; }, 3, 60);
    QString erro;
    ASSERT_TRUE(novo.Garantir(&erro)) << erro.toStdString();
    EXPECT_TRUE(novo.ComReservas());
    EXPECT_TRUE(novo.ComRoteamento());
    for (const char* c : {"INSTANCIA", "RESERVA_ATE", "INSTANCIA_ENVIOS"})
        EXPECT_TRUE(db.record(QStringLiteral("WHATS_FILA_ESTADO")).contains(QLatin1String(c))) << c;
    EXPECT_TRUE(
        db.record(QStringLiteral("WHATS_FILA_ENVIO")).contains(QStringLiteral("INSTANCIA")));
    const auto l = novo.Reservar(id);
    ASSERT_TRUE(l);
    EXPECT_TRUE(l->Reservada);
}

// The command on any row wakes every instance: the first clears it, the others still run
// because no row holds a command any more; another program's other command is left alone.
TEST_F(ReservasTest, TheCommandOnAnyRowAsksEveryInstanceForAPass) {
    TInstancias i1([this] { return db; }, 1), i2([this] { return db; }, 2);
    EXPECT_TRUE(i1.GarantirLinha().isEmpty());
    EXPECT_TRUE(i2.GarantirLinha().isEmpty());
    EXPECT_TRUE(i2.GarantirLinha().isEmpty()) << "the row is there: nothing to add";
    EXPECT_EQ(Value(QStringLiteral("select count(*) from WHATS_CONFIG")).toInt(), 2);
    const QString cmd = QStringLiteral("ENVIAR MENSAGEM");
    struct Pedido {
        const char* row1;
        const char* row2;
        bool pede;
    };
    const Pedido casos[] = {{"ENVIAR MENSAGEM", nullptr, true},
                            {nullptr, "ENVIAR MENSAGEM", true},
                            {nullptr, nullptr, true},
                            {"Enviar Mensagem", nullptr, false},
                            {"OUTRO", nullptr, false}};
    for (const Pedido& p : casos) {
        SCOPED_TRACE(std::string(p.row1 ? p.row1 : "null") + "/" + (p.row2 ? p.row2 : "null"));
        Exec(QStringLiteral("update WHATS_CONFIG set COMANDO = ? where ID = 1"),
             {p.row1 ? QVariant(QString::fromLatin1(p.row1))
                     : QVariant(QMetaType(QMetaType::QString))});
        Exec(QStringLiteral("update WHATS_CONFIG set COMANDO = ? where ID = 2"),
             {p.row2 ? QVariant(QString::fromLatin1(p.row2))
                     : QVariant(QMetaType(QMetaType::QString))});
        QString erro;
        EXPECT_EQ(i1.PedeEnvio(cmd, &erro), std::optional<bool>(p.pede));
        EXPECT_TRUE(erro.isEmpty()) << erro.toStdString();
        // The second instance hears the same event after the first cleared the command.
        EXPECT_EQ(i2.PedeEnvio(cmd, &erro), std::optional<bool>(p.pede));
        // The event of the first one's own clearing asks it for no second pass.
        const bool limpou = p.pede && (p.row1 || p.row2);
        EXPECT_EQ(i1.PedeEnvio(cmd, &erro), std::optional<bool>(!limpou && p.pede));
        EXPECT_EQ(
            Value(QStringLiteral("select count(*) from WHATS_CONFIG where COMANDO = '%1'").arg(cmd))
                .toInt(),
            0);
    }
    EXPECT_EQ(Value(QStringLiteral("select COMANDO from WHATS_CONFIG where ID = 1")).toString(),
              QStringLiteral("OUTRO"));
}

// Each instance writes its own status row; online are those that said so lately.
TEST_F(ReservasTest, EachInstanceHasItsStatusRowAndTheOnlineAreThoseThatSaidSoLately) {
    TInstancias i1([this] { return db; }, 1), i2([this] { return db; }, 2),
        i3([this] { return db; }, 3);
    for (TInstancias* i : {&i1, &i2, &i3})
        ASSERT_TRUE(i->GarantirLinha().isEmpty());
    EXPECT_TRUE(i1.Status(true).isEmpty());
    EXPECT_TRUE(i2.Status(false).isEmpty());
    EXPECT_TRUE(i3.Status(true).isEmpty());
    EXPECT_EQ(Value(QStringLiteral("select CONECTADO from WHATS_CONFIG where ID = 2"))
                  .toString()
                  .trimmed(),
              QStringLiteral("F"));
    EXPECT_EQ(i1.Online(), (QList<int>{1, 3}));
    // A killed instance leaves 'T' behind: it stops counting once its time is old.
    Exec(QStringLiteral("update WHATS_CONFIG set ULTIMA_VERIFICACAO_ONLINE = dateadd(-%1 second "
                        "to current_timestamp) where ID = 3")
             .arg(TInstancias::kOnlineSegundos + 5));
    EXPECT_EQ(i2.Online(), (QList<int>{1}));
    EXPECT_EQ(TInstancias::Resumo(2, {1}), QStringLiteral("Instância 2 · online: 1"));
    EXPECT_EQ(TInstancias::Resumo(1, {}), QStringLiteral("Instância 1 · online: nenhuma"));
}

// Two running Mensor set up with one number: the first holds it; the second, refused while
// the first is there (also while it is offline), says who holds it and since when, writes
// nothing on the number's status row but its notice, and takes no row the first holds. It takes
// the number once the first has been silent past the limit, and the rows the first held once
// their leases end; the first is refused from its next word on.
TEST_F(ReservasTest, TwoMensorWithOneNumberNeverBothHoldItNorEachOthersRows) {
    const QString a = QStringLiteral("aaaaaaaaaaaaaaaa"), b = QStringLiteral("bbbbbbbbbbbbbbbb");
    TInstancias ia([this] { return db; }, 1, a, QStringLiteral("maquina-a"));
    TInstancias ib([this] { return db; }, 1, b, QStringLiteral("maquina-b"));
    TEstadoFila ea{[this] { return db; }, 1, 60, a}, eb{[this] { return db; }, 1, 60, b};
    ASSERT_TRUE(ea.Garantir(nullptr));
    ASSERT_TRUE(eb.Garantir(nullptr));
    ASSERT_TRUE(ia.GarantirLinha().isEmpty());
    EXPECT_TRUE(ia.Status(true).isEmpty());
    EXPECT_TRUE(ia.Dono());
    EXPECT_TRUE(ib.Status(true).isEmpty());
    EXPECT_FALSE(ib.Dono());
    EXPECT_TRUE(
        ib.Recusa().startsWith(QStringLiteral("a instância 1 é do Mensor em maquina-a desde ")))
        << ib.Recusa().toStdString();
    EXPECT_EQ(Value(QStringLiteral("select IDENTIDADE from WHATS_CONFIG where ID = 1")).toString(),
              a);
    EXPECT_TRUE(Value(QStringLiteral("select AVISO from WHATS_CONFIG where ID = 1"))
                    .toString()
                    .startsWith(QStringLiteral("outro Mensor, em maquina-b, pediu a instância 1")));
    // The holder's next word keeps the notice.
    EXPECT_TRUE(ia.Status(true).isEmpty());
    EXPECT_FALSE(Value(QStringLiteral("select AVISO from WHATS_CONFIG where ID = 1")).isNull());
    const int row = Row();
    const auto ra = ea.Reservar(row);
    ASSERT_TRUE(ra && ra->Reservada);
    const auto rb = eb.Reservar(row);
    ASSERT_TRUE(rb);
    EXPECT_FALSE(rb->Reservada) << "the number's other Mensor holds it";
    TEstadoFila::Linha comoSeFosse = *ra;
    EXPECT_FALSE(eb.Renovar(comoSeFosse));
    // Offline, the first is still there: it keeps the number.
    EXPECT_TRUE(ia.Status(false).isEmpty());
    EXPECT_TRUE(ib.Status(true).isEmpty());
    EXPECT_FALSE(ib.Dono());
    EXPECT_TRUE(ia.Dono());
    // Silent past the limit: the second takes the number, not yet the row whose lease runs.
    Exec(QStringLiteral("update WHATS_CONFIG set ULTIMA_VERIFICACAO_ONLINE = dateadd(-%1 second "
                        "to current_timestamp) where ID = 1")
             .arg(TInstancias::kOnlineSegundos + 5));
    EXPECT_TRUE(ib.Status(true).isEmpty());
    EXPECT_TRUE(ib.Dono());
    EXPECT_EQ(Value(QStringLiteral("select MAQUINA from WHATS_CONFIG where ID = 1")).toString(),
              QStringLiteral("maquina-b"));
    const auto cedo = eb.Reservar(row);
    ASSERT_TRUE(cedo);
    EXPECT_FALSE(cedo->Reservada) << "taken while the first one's lease ran";
    Exec(QStringLiteral("update WHATS_FILA_ESTADO set RESERVA_ATE = dateadd(-1 second to "
                        "current_timestamp) where ID = ?"),
         {row});
    const auto rb2 = eb.Reservar(row);
    ASSERT_TRUE(rb2);
    EXPECT_TRUE(rb2->Reservada);
    TEstadoFila::Linha daPrimeira = *ra;
    EXPECT_FALSE(ea.Renovar(daPrimeira));
    EXPECT_TRUE(ia.Status(true).isEmpty());
    EXPECT_FALSE(ia.Dono());
    // The second ends in order: the first takes the number at once.
    EXPECT_TRUE(ib.Liberar().isEmpty());
    EXPECT_FALSE(ib.Dono());
    EXPECT_TRUE(ia.Status(true).isEmpty());
    EXPECT_TRUE(ia.Dono());
}

// Where a Mensor runs: the same folder on the same running machine takes its number back at
// once (its earlier run is gone: it had the folder's lock); a clone of that machine (the same
// host name, folder and machine id, another boot) is refused while the holder is there.
TEST_F(ReservasTest, OnlyTheSameFolderOnTheSameRunningMachineTakesTheNumberBackEarly) {
    const QString id = QStringLiteral("0123456789abcdef");
    const QString aqui = TInstancias::Maquina(QStringLiteral("pc"), QStringLiteral("/opt/m"), id,
                                              QStringLiteral("boot1boot1"));
    EXPECT_EQ(aqui, TInstancias::Maquina(QStringLiteral("pc"), QStringLiteral("/opt/m"), id,
                                         QStringLiteral("boot1boot1")));
    EXPECT_LE(TInstancias::Maquina(QStringLiteral("pc"), QString(300, u'x'), id, QString()).size(),
              120);
    struct Caso {
        const char* nome;
        QString maquina;
        bool toma;
    };
    const Caso casos[] = {
        {"restarted in its folder", aqui, true},
        {"a clone: another boot",
         TInstancias::Maquina(QStringLiteral("pc"), QStringLiteral("/opt/m"), id,
                              QStringLiteral("boot2boot2")),
         false},
        {"no boot id known",
         TInstancias::Maquina(QStringLiteral("pc"), QStringLiteral("/opt/m"), id, QString()),
         false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        Exec(QStringLiteral("delete from WHATS_CONFIG"));
        TInstancias antes([this] { return db; }, 1, QStringLiteral("1111111111111111"), aqui);
        ASSERT_TRUE(antes.GarantirLinha().isEmpty());
        ASSERT_TRUE(antes.Status(true).isEmpty());
        ASSERT_TRUE(antes.Dono());
        TInstancias depois([this] { return db; }, 1, QStringLiteral("2222222222222222"), c.maquina);
        ASSERT_TRUE(depois.Status(true).isEmpty());
        EXPECT_EQ(depois.Dono(), c.toma);
    }
    // The machine's id is made once and kept in the settings folder.
    QTemporaryDir pasta;
    const QString primeiro = TInstancias::IdMaquina(pasta.path());
    EXPECT_EQ(primeiro.size(), 16);
    EXPECT_EQ(TInstancias::IdMaquina(pasta.path()), primeiro);
}

// A row whose sends the page of one account holds is never taken by a Mensor of the same
// number logged in to another account (its page cannot find them and would send them again).
TEST_F(ReservasTest, ARowWhoseSendsAnotherAccountHoldsIsNeverTakenByThisOne) {
    TEstadoFila ea{[this] { return db; }, 1, 60, QStringLiteral("aaaaaaaaaaaaaaaa")};
    TEstadoFila eb{[this] { return db; }, 1, 60, QStringLiteral("bbbbbbbbbbbbbbbb")};
    ASSERT_TRUE(ea.Garantir(nullptr));
    ASSERT_TRUE(eb.Garantir(nullptr));
    ea.Conta(QStringLiteral("5511999990001"));
    const int row = Row();
    auto l = ea.Reservar(row);
    ASSERT_TRUE(l && l->Reservada);
    ASSERT_TRUE(ea.NovaTentativa(*l, 1));
    ASSERT_TRUE(ea.Iniciar(*l, 0, QDateTime::currentMSecsSinceEpoch()));
    EXPECT_EQ(
        Value(QStringLiteral("select CONTA_ENVIOS from WHATS_FILA_ESTADO where ID = %1").arg(row))
            .toString(),
        QStringLiteral("5511999990001"));
    Exec(QStringLiteral("update WHATS_FILA_ESTADO set RESERVA_ATE = dateadd(-1 second to "
                        "current_timestamp) where ID = ?"),
         {row});
    for (const char* conta : {"5511999990002", ""}) {
        SCOPED_TRACE(conta);
        eb.Conta(QString::fromLatin1(conta));
        const auto outra = eb.Reservar(row);
        ASSERT_TRUE(outra);
        EXPECT_FALSE(outra->Reservada);
    }
    eb.Conta(QStringLiteral("+55 11 99999-0001"));
    const auto mesma = eb.Reservar(row);
    ASSERT_TRUE(mesma);
    EXPECT_TRUE(mesma->Reservada) << "the same account's page can find its sends";

    // Sent before the page said its number: the account is not known, and the row is nobody's
    // in particular (also this Mensor's own, once it knows its number).
    ea.Conta(QString());
    const int cedo = Row();
    auto c = ea.Reservar(cedo);
    ASSERT_TRUE(c && c->Reservada);
    ASSERT_TRUE(ea.NovaTentativa(*c, 1));
    ASSERT_TRUE(ea.Iniciar(*c, 0, QDateTime::currentMSecsSinceEpoch()));
    EXPECT_TRUE(
        Value(QStringLiteral("select CONTA_ENVIOS from WHATS_FILA_ESTADO where ID = %1").arg(cedo))
            .isNull());
    ea.Conta(QStringLiteral("5511999990001"));
    const auto depois = ea.Reservar(cedo);
    ASSERT_TRUE(depois);
    EXPECT_TRUE(depois->Reservada);
}

// A message's row is found by the index, also by a Mensor that did not send it (a restart, an
// ack of an older day); a message of no row is answered 0 at once.
TEST_F(ReservasTest, AnAckFindsItsRowByTheIndex) {
    TEstadoFila ea{[this] { return db; }, 1, 60, QStringLiteral("aaaaaaaaaaaaaaaa")};
    ASSERT_TRUE(ea.Garantir(nullptr));
    const int row = Row();
    auto l = ea.Reservar(row);
    ASSERT_TRUE(l && l->Reservada);
    ASSERT_TRUE(ea.NovaTentativa(*l, 1));
    ASSERT_TRUE(ea.Aceita(*l, 0, QStringLiteral("true_5511@c.us_3EB0AAAA")));
    EXPECT_EQ(Value(QStringLiteral("select ID from WHATS_FILA_MENSAGEM where MENSAGEM_ID = "
                                   "'true_5511@c.us_3EB0AAAA'"))
                  .toInt(),
              row);
    TEstadoFila depois{[this] { return db; }, 1, 60, QStringLiteral("cccccccccccccccc")};
    ASSERT_TRUE(depois.Garantir(nullptr));
    EXPECT_EQ(depois.LinhaDaMensagem(QStringLiteral("true_5511@c.us_3EB0AAAA")), row);
    EXPECT_EQ(depois.LinhaDaMensagem(QStringLiteral("true_5511@c.us_3EB0BBBB")), 0);
}

// A queue with a history gets the index at the first start that can make it: the messages of
// the rows already there are in it, so their later acks find them.
TEST_F(ReservasTest, TheIndexMadeOnAnOlderQueueHoldsItsEarlierMessages) {
    TEstadoFila antes{[this] { return db; }, 1, 60, QStringLiteral("aaaaaaaaaaaaaaaa")};
    ASSERT_TRUE(antes.Garantir(nullptr));
    Exec(QStringLiteral("drop table WHATS_FILA_MENSAGEM"));
    const int row = Row();
    Exec(QStringLiteral("update or insert into WHATS_FILA_ESTADO (ID, MENSAGENS) values (?, ?) "
                        "matching (ID)"),
         {row, QStringLiteral(R"([{"ordem":0,"id":"true_5511@c.us_3EB0CCCC","ack":1},)"
                              R"({"ordem":1,"id":"true_551@c.us_3EB0DDDD","ack":2}])")});
    TEstadoFila depois{[this] { return db; }, 1, 60, QStringLiteral("bbbbbbbbbbbbbbbb")};
    ASSERT_TRUE(depois.Garantir(nullptr));
    EXPECT_EQ(
        Value(QStringLiteral("select count(*) from WHATS_FILA_MENSAGEM where ID = %1").arg(row))
            .toInt(),
        2);
    EXPECT_EQ(depois.LinhaDaMensagem(QStringLiteral("true_551@c.us_3EB0DDDD")), row);
}

// A database where the number's holder cannot be kept: only instance 1 (one Mensor alone)
// sends; another number says why it does not.
TEST_F(ReservasTest, WithoutTheInstancesColumnsOnlyNumberOneSends) {
    Exec(QStringLiteral("alter table WHATS_CONFIG drop IDENTIDADE"));
    TInstancias i1([this] { return db; }, 1), i2([this] { return db; }, 2);
    EXPECT_TRUE(i1.Tomar().isEmpty());
    EXPECT_TRUE(i1.Dono());
    EXPECT_TRUE(i2.Tomar().isEmpty());
    EXPECT_FALSE(i2.Dono());
    EXPECT_TRUE(i2.Recusa().contains(QStringLiteral("não tem as colunas das instâncias")))
        << i2.Recusa().toStdString();
    db.close();
    db.open();
    ASSERT_TRUE(um.Garantir(nullptr));
}

TEST(GradeInstancias, ARowWhoseSendsAnotherPageHoldsWaitsForThatInstance) {
    const QString a = QStringLiteral("aguardando");
    EXPECT_EQ(TInstancias::EstadoNaGrade(a, 2, false, 1), QStringLiteral("aguardando instância 2"));
    EXPECT_EQ(TInstancias::EstadoNaGrade(a, 1, false, 1), a);
    EXPECT_EQ(TInstancias::EstadoNaGrade(a, 0, false, 1), a);
    EXPECT_EQ(TInstancias::EstadoNaGrade(a, 2, true, 1), a);
    EXPECT_EQ(TInstancias::EstadoNaGrade(QStringLiteral("entregue"), 2, false, 1),
              QStringLiteral("entregue"));
    EXPECT_EQ(TInstancias::InstanciaNaGrade(2, 1, 0), QStringLiteral("2"));
    EXPECT_EQ(TInstancias::InstanciaNaGrade(0, 1, 0), QStringLiteral("1"));
    EXPECT_EQ(TInstancias::InstanciaNaGrade(0, 0, 3), QStringLiteral("só 3"));
    EXPECT_EQ(TInstancias::InstanciaNaGrade(0, 0, 0), QString());
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
