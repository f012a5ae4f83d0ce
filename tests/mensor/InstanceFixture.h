#pragma once
// Mensor instances in processes of their own on one database, each logged in to its own
// stand-in WhatsApp Web (its own account), for the tests and the benchmark of a shared queue.
#include "BrowserFixtures.h"
#include "OwnerConnection.h"
#include "platform/IniFile.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <memory>

namespace instances {

// The database as another program sees it: its own connection, each query in its own
// transaction so it sees what the instances committed.
class Queue {
  public:
    explicit Queue(const QString& path) : FName(QStringLiteral("fila_compartilhada")) {
        testsupport::OpenAsOwner(FName, path);
    }
    ~Queue() {
        QSqlDatabase::database(FName, false).close();
        QSqlDatabase::removeDatabase(FName);
    }
    QSqlDatabase Db() const { return QSqlDatabase::database(FName, false); }
    bool Exec(const QString& sql, const QVariantList& values = {}, QString* error = nullptr) {
        QSqlQuery q(Db());
        q.prepare(sql);
        for (const QVariant& v : values)
            q.addBindValue(v);
        if (q.exec()) return true;
        if (error) *error = q.lastError().text();
        return false;
    }
    QVariant Value(const QString& sql) {
        QSqlQuery q(Db());
        if (!q.exec(sql) || !q.next()) return {};
        return q.value(0);
    }
    int Count(const QString& where) {
        return Value(QStringLiteral("select count(*) from WHATS_FILA_ENVIO f left join "
                                    "WHATS_FILA_ESTADO e on e.ID = f.ID where ") +
                     where)
            .toInt();
    }
    // Inserts n rows in one transaction, each with its own text "prefix i"; routes (when set)
    // give each row's INSTANCIA in turn. The ids, in order.
    QList<int> Insert(int n, const QString& prefix, const QList<QVariant>& routes = {}) {
        QList<int> ids;
        QSqlDatabase db = Db();
        db.transaction();
        {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("insert into WHATS_FILA_ENVIO (COD_USUARIO, MENSAGEM, "
                                     "TELEFONE, INSTANCIA) values (1, ?, ?, ?) returning ID"));
            for (int i = 0; i < n; ++i) {
                q.addBindValue(QStringLiteral("%1 %2").arg(prefix).arg(i));
                q.addBindValue(QStringLiteral("119%1").arg(10000000 + i, 8, 10, QLatin1Char('0')));
                q.addBindValue(routes.isEmpty() ? QVariant(QMetaType(QMetaType::Int))
                                                : routes[i % routes.size()]);
                if (q.exec() && q.next()) ids << q.value(0).toInt();
            }
        }
        db.commit();
        return ids;
    }
    void Command() {
        Exec(QStringLiteral("update WHATS_CONFIG set COMANDO = 'ENVIAR MENSAGEM' where ID = 1"));
    }

  private:
    const QString FName;
};

// One Mensor: its program folder, its account (a stand-in of its own) and its process.
class Instance {
  public:
    // account: the last digits of its phone's own number (its instance number when 0).
    Instance(int number, const QString& db, int leaseSeconds, int account = 0) : FNumber(number) {
        const QString pf = FFolder.path() + u'/';
        browser::PrepareProgramFolder(FFolder.path());
        testsupport::WriteFileBytes(
            pf + QStringLiteral("Ini.conf"),
            QStringLiteral("Kelmo\r\n%1\r\n\r\n127.0.0.1\r\n\r\n\r\n\r\n\r\n").arg(db).toUtf8());
        IniFile ini(pf + QStringLiteral("ConfZErezav.ini"));
        const QString fila = QStringLiteral("Fila");
        ini.WriteString(fila, QStringLiteral("Instância"), QString::number(number));
        ini.WriteString(fila, QStringLiteral("Reserva da linha (segundos)"),
                        QString::number(leaseSeconds));
        // Each account its own number, as two phones would have.
        FStandIn.Post("/control/me?wid=5511999900" +
                      std::to_string(10 + (account ? account : number)) + "@c.us");
    }
    // A queue setting of its ConfZErezav.ini, read when it starts.
    void Set(const QString& key, const QString& value) {
        IniFile(FFolder.path() + QStringLiteral("/ConfZErezav.ini"))
            .WriteString(QStringLiteral("Fila"), key, value);
    }
    QString Folder() const { return FFolder.path() + u'/'; }
    ~Instance() { Stop(); }
    int Number() const { return FNumber; }
    // Its process, 0 while it runs none.
    qint64 Pid() const { return FProc ? FProc->processId() : 0; }
    browser::StandIn& StandIn() { return FStandIn; }
    const QString LogPath() const { return FFolder.path() + QStringLiteral("/mensor.log"); }

    // Starts its process; it counts as online once it says so after this.
    bool Start(Queue& queue) {
        FSince = queue.Value(QStringLiteral("select current_timestamp from RDB$DATABASE"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ZEREZAV_WHATSAPP_URL"), FStandIn.Address());
        env.insert(QStringLiteral("MENSOR_DB_PASSWORD"), testsupport::DatabasePassword());
        FProc = std::make_unique<QProcess>();
        FProc->setProcessEnvironment(env);
        FProc->setStandardOutputFile(QProcess::nullDevice());
        FProc->setStandardErrorFile(LogPath(), QIODevice::Append);
        FProc->start(QStringLiteral(INSTANCE_PROBE), {FFolder.path()});
        return FProc->waitForStarted(10000);
    }
    // Pairs its phone when its page shows the code (a login kept in its profile needs none);
    // true once it says it is online.
    bool LogIn(Queue& queue, int ms = 60000) {
        using browser::WaitFor;
        if (!WaitFor(
                [&] {
                    return Online(queue) ||
                           FStandIn.Get("/control/state").value("showingCode", false);
                },
                ms))
            return false;
        if (!Online(queue)) FStandIn.Post("/control/pair");
        return WaitFor([&] { return Online(queue); }, ms);
    }
    // Its row says it is online, written since it started (a killed one leaves 'T' behind).
    bool Online(Queue& queue) {
        QSqlQuery q(queue.Db());
        q.prepare(QStringLiteral("select count(*) from WHATS_CONFIG where ID = ? and CONECTADO = "
                                 "'T' and ULTIMA_VERIFICACAO_ONLINE >= ?"));
        q.addBindValue(FNumber);
        q.addBindValue(FSince);
        return q.exec() && q.next() && q.value(0).toInt() == 1;
    }
    // kill -9: nothing of it runs on.
    void Kill() {
        if (!FProc) return;
        FProc->kill();
        FProc->waitForFinished(10000);
        FProc.reset();
    }
    void Stop() {
        if (!FProc) return;
        FProc->terminate();
        if (!FProc->waitForFinished(20000)) FProc->kill();
        FProc->waitForFinished(5000);
        FProc.reset();
    }
    // The texts its account sent, as "chat|body".
    QStringList Texts() {
        QStringList out;
        for (const browser::json& j : FStandIn.Records())
            if (j["kind"] == "text")
                out << QString::fromStdString(j["phone"]) + u'|' +
                           QString::fromStdString(j["body"]);
        return out;
    }
    // A picture of its window as it is now (a null image when it gave none).
    QImage Grab() {
        const QString pf = FFolder.path() + u'/';
        QFile::remove(pf + QStringLiteral("janela.png"));
        testsupport::WriteFileBytes(pf + QStringLiteral("grab"), {});
        browser::WaitFor([&] { return QFile::exists(pf + QStringLiteral("janela.png")); }, 10000);
        return QImage(pf + QStringLiteral("janela.png"));
    }
    QString Log() const {
        QFile f(LogPath());
        f.open(QIODevice::ReadOnly);
        return QString::fromUtf8(f.readAll());
    }

  private:
    const int FNumber;
    browser::StandIn FStandIn;
    QTemporaryDir FFolder;
    std::unique_ptr<QProcess> FProc;
    QVariant FSince;
};

// Windows side by side, as on one screen.
inline QImage SideBySide(const QList<QImage>& windows) {
    int width = 0, height = 0;
    for (const QImage& w : windows) {
        width += w.width() + 8;
        height = std::max(height, w.height());
    }
    QImage out(width, height, QImage::Format_RGB32);
    out.fill(QColor(60, 60, 60));
    QPainter p(&out);
    int x = 0;
    for (const QImage& w : windows) {
        p.drawImage(x, 0, w);
        x += w.width() + 8;
    }
    return out;
}

} // namespace instances
