#pragma once
// The end-to-end fixture of Mensor: the real Firebird, the real browser and the stand-in
// WhatsApp Web; "another program" writes the queue through its own connection.
#include "BrowserFixtures.h"
#include "Principal.h"
#include "platform/Clock.h"
#include "platform/IniFile.h"
#include "platform/Random.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <gtest/gtest.h>

using namespace browser;

namespace dispatcher {
inline QTemporaryDir* g_folder;
inline StandIn* g_standIn;
inline bool g_runtime = false;
inline const char* kOther = "outro_programa";

struct AnsweredBoxes : IMessageBoxes {
    QStringList shown;
    std::optional<QString> input;
    bool yes = true;
    void Error(const QString& t) override { shown << QStringLiteral("error|") + t; }
    void Warning(const QString& t) override { shown << QStringLiteral("warning|") + t; }
    bool Confirm(const QString& t) override {
        shown << QStringLiteral("confirm|") + t;
        return yes;
    }
    std::optional<QString> Input(const QString& c, const QString& p, const QString&) override {
        shown << QStringLiteral("input|") + c + u'|' + p;
        return input;
    }
};

// The account's pacing, ten times faster: the pauses are still timers.
struct FastPause : IPause {
    int divisor = 10;
    void After(int ms, QObject* context, std::function<void()> then) override {
        TimerPause().After(ms / divisor, context, std::move(then));
    }
};

// The clock of the account's limits: the system's until a test sets it.
struct SettableClock : IClock {
    std::optional<QDateTime> at;
    QDateTime Now() const override { return at ? *at : QDateTime::currentDateTime(); }
};

struct DrawOne : IRandom {
    int value = 1;
    explicit DrawOne(int v = 1) : value(v) {}
    int Below(int) override { return value; }
};

inline QString Folder() {
    return g_folder->path() + '/';
}

// Where the tests keep the files rows send: Mensor never sends from its own folder.
inline QString Anexos() {
    static QTemporaryDir dir;
    return dir.path() + '/';
}

// The other program's connection to the same database.
inline QSqlDatabase Other() {
    return QSqlDatabase::database(QString::fromLatin1(kOther));
}

inline void Exec(const QString& sql, const QVariantList& values = {}) {
    QSqlQuery q(Other());
    q.prepare(sql);
    for (const QVariant& v : values)
        q.addBindValue(v);
    ASSERT_TRUE(q.exec()) << sql.toStdString() << ": " << q.lastError().text().toStdString();
}

inline QVariant Value(const QString& sql) {
    QSqlQuery q(Other());
    if (!q.exec(sql) || !q.next()) return {};
    return q.value(0);
}

inline int Insert(const QString& telefone, const QString& mensagem, const QString& arquivo = {},
                  int usuario = 1) {
    QSqlQuery q(Other());
    q.prepare(QStringLiteral("insert into WHATS_FILA_ENVIO (COD_USUARIO, MENSAGEM, TELEFONE, "
                             "ARQUIVO) values (?, ?, ?, ?) returning ID"));
    q.addBindValue(usuario);
    q.addBindValue(mensagem);
    q.addBindValue(telefone);
    q.addBindValue(arquivo.isEmpty() ? QVariant() : QVariant(arquivo));
    if (!q.exec() || !q.next()) {
        ADD_FAILURE() << q.lastError().text().toStdString();
        return -1;
    }
    return q.value(0).toInt();
}

inline bool Stamped(int id) {
    return !Value(QStringLiteral("select DATA_ENVIO from WHATS_FILA_ENVIO where ID = %1").arg(id))
                .isNull();
}

inline QString Conectado() {
    return Value(QStringLiteral("select CONECTADO from WHATS_CONFIG")).toString().trimmed();
}

// The row's delivery state: ESTADO, ULTIMO_ERRO, MENSAGENS and which state times are set.
struct Estado {
    QString estado, erro, mensagens;
    int tentativas = 0;
    QStringList quando;
};
inline Estado EstadoDe(int id) {
    Estado e;
    QSqlQuery q(Other());
    if (!q.exec(
            QStringLiteral("select ESTADO, ULTIMO_ERRO, MENSAGENS, TENTATIVAS, ENVIADO_EM, "
                           "ENTREGUE_EM, LIDO_EM, FALHOU_EM from WHATS_FILA_ESTADO where ID = %1")
                .arg(id)) ||
        !q.next())
        return e;
    e.estado = q.value(0).toString().trimmed();
    e.erro = q.value(1).toString();
    e.mensagens = q.value(2).toString();
    e.tentativas = q.value(3).toInt();
    const char* const times[] = {"enviado", "entregue", "lido", "falhou"};
    for (int i = 0; i < 4; ++i)
        if (!q.value(4 + i).isNull()) e.quando << QString::fromLatin1(times[i]);
    return e;
}

// Texts the stand-in recorded, as "chat|body".
inline QStringList Texts(const StandIn& s) {
    QStringList out;
    for (const json& j : s.Records())
        if (j["kind"] == "text")
            out << QString::fromStdString(j["phone"]) + u'|' + QString::fromStdString(j["body"]);
    return out;
}

inline void PrepareDatabaseAndFolder(const QString& db) {
    PrepareProgramFolder(g_folder->path());
    testsupport::WriteFileBytes(
        Folder() + QStringLiteral("Ini.conf"),
        QStringLiteral("Kelmo\r\n%1\r\n\r\n127.0.0.1\r\n\r\n\r\n\r\n\r\n").arg(db).toUtf8());
    qputenv("MENSOR_DB_PASSWORD", testsupport::DatabasePassword().toUtf8());
    QSqlDatabase other =
        QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), QString::fromLatin1(kOther));
    other.setHostName(QStringLiteral("127.0.0.1"));
    other.setDatabaseName(db);
    other.setUserName(QStringLiteral("SYSDBA"));
    other.setPassword(testsupport::DatabasePassword());
    other.open();
}

class DispatcherTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(g_standIn->Ok());
        if (!g_runtime) {
            qputenv("ZEREZAV_WHATSAPP_URL", g_standIn->Address().toUtf8());
            const QString db = testsupport::FreshDatabase(QStringLiteral("dispatch"));
            ASSERT_FALSE(db.isEmpty());
            PrepareDatabaseAndFolder(db);
            g_runtime = StartRuntime(g_folder->path());
        }
        ASSERT_TRUE(g_runtime);
        ASSERT_TRUE(Other().isOpen()) << Other().lastError().text().toStdString();
        Exec(QStringLiteral(
            "update or insert into USUARIO (CODIGO, NOME) values (1, 'Administrador')"));
        // Each test starts logged out, also when several run in one process (one profile).
        g_standIn->Post("/control/logout");
        // A queue paused by refusals tries again within a test's patience.
        IniFile ini(Folder() + QStringLiteral("ConfZErezav.ini"));
        ini.WriteString(QStringLiteral("Fila"), QStringLiteral("Pausa do envio (segundos)"),
                        QStringLiteral("1"));
        // Files go only from the folder the settings name: the tests keep theirs in one.
        ini.WriteString(QStringLiteral("Fila"), QStringLiteral("Pasta dos anexos"), Anexos());
    }
    void TearDown() override {
        if (window) {
            window->CloseWithoutQuestion();
            WaitFor([&] { return !window->isVisible(); }, 10000);
            window.reset();
        }
    }
    // The window's surroundings: answered boxes, fast pacing, a fixed draw.
    TfrmPrincipal::Environment Surroundings() {
        TfrmPrincipal::Environment env;
        env.Boxes = &boxes;
        env.Pause = pause;
        env.Random = std::make_shared<DrawOne>(draw);
        env.EngineBoxes = engineBoxes;
        env.ConnectDelayMs = 100;
        env.Clock = clock;
        return env;
    }
    void Open(int pauseDivisor = 10) {
        pause->divisor = pauseDivisor;
        window = std::make_unique<TfrmPrincipal>(Folder(), Surroundings());
        window->show();
    }
    bool Online() {
        if (!WaitFor([&] { return g_standIn->Get("/control/state").value("showingCode", false); },
                     30000))
            return false;
        g_standIn->Post("/control/pair");
        return WaitFor([&] { return window->StatusText() == QStringLiteral("OnLine"); }, 30000);
    }
    // Runs a pass from the window's timer and waits until it ended.
    bool Pass(int boundMs = 60000) {
        const int before = window->PassesRun();
        window->tmrEnviaMsgTimer();
        return WaitFor([&] { return window->PassesRun() > before && !window->PassRunning(); },
                       boundMs);
    }
    // Sets the command from the other program and waits until a pass ran and ended.
    bool Command(const QString& text, bool expectPass = true, int boundMs = 60000) {
        const int before = window->PassesRun();
        Exec(QStringLiteral("update WHATS_CONFIG set COMANDO = ?"), {text});
        if (!expectPass) return true;
        return WaitFor([&] { return window->PassesRun() > before && !window->PassRunning(); },
                       boundMs);
    }
    // Sets the command and waits for its pass: when the pass began, in ms after the command
    // (kNoPass when none ran and ended). The pass runs inside the event that starts it, so a
    // timer notes when it began.
    static constexpr qint64 kNoPass = -2;
    qint64 CommandNotingWhenThePassStarted() {
        const int passesBefore = window->PassesRun();
        QElapsedTimer sinceCommand;
        sinceCommand.start();
        qint64 startedAfter = -1;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (startedAfter < 0 && window->PassesRun() > passesBefore)
                startedAfter = sinceCommand.elapsed();
        });
        watch.start(20);
        if (!Command(QStringLiteral("ENVIAR MENSAGEM"))) return kNoPass;
        return startedAfter;
    }
    // The battery's bar is shown and says the level is unknown.
    bool BatteryShownUnknown() {
        return WaitFor(
            [&] {
                return window->Battery()->isVisible() &&
                       window->Battery()->format() == QStringLiteral("Bateria desconhecida");
            },
            5000);
    }
    AnsweredBoxes boxes;
    // The pause after each row, in seconds (before the pacing's divisor).
    int draw = 1;
    std::shared_ptr<FastPause> pause = std::make_shared<FastPause>();
    std::shared_ptr<SettableClock> clock = std::make_shared<SettableClock>();
    std::shared_ptr<fixtures::RecordingBoxes> engineBoxes =
        std::make_shared<fixtures::RecordingBoxes>();
    std::unique_ptr<TfrmPrincipal> window;
};
} // namespace dispatcher
