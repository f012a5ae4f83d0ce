// Mensor through the whole path (Firebird, the window, the engine, the real browser, the
// stand-in WhatsApp Web), with the account's pacing set to zero here (never a product setting):
//  - from the commit that sets the command to the first send the stand-in records, beside a
//    bare subscriber to the same database event in this process;
//  - from a row's insert, committed with the command set, to its stamp (WhatsApp's server has
//    both sends), one row at a time: p50 and p99 over N rows, beside the same rows' insert ->
//    first send, and where the rest went (first -> second send, second send -> stamp);
//  - rows per second for N queued rows (both forms of each number get the text), and the
//    statements the send pass ran on the database per row;
//  - total resident memory (browser processes included) with the page loaded and after.
//
//   bench_mensor [N=1000]   (under xvfb-run or with QT_QPA_PLATFORM=offscreen; Firebird running)
#include "MensorBench.h"
#include "OwnerConnection.h"
#include "platform/SystemMemory.h"

#include <QApplication>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <chrono>
#include <map>
#include <vector>
#include <cstdio>

using namespace browser;
using namespace mensorbench;

namespace {
double SteadyMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}
double Mb(quint64 b) {
    return double(b) / (1024.0 * 1024.0);
}
int Count(QSqlDatabase& db, const QString& sql) {
    db.transaction();
    int n = -1;
    {
        QSqlQuery q(db);
        if (q.exec(sql) && q.next()) n = q.value(0).toInt();
    }
    db.commit();
    return n;
}
// From the commit that sets the command to the first send the stand-in records.
void CommandToFirstSend(TfrmPrincipal& window, StandIn& standIn, QSqlDatabase& other,
                        double& bareAt) {
    // Latency: one row, the command committed, the first send recorded.
    QSqlQuery(other).exec(QStringLiteral("insert into WHATS_FILA_ENVIO (COD_USUARIO, MENSAGEM, "
                                         "TELEFONE) values (1, 'primeira', '11987654321')"));
    Idle(200);
    standIn.Post("/control/clear-records");
    bareAt = 0;
    QSqlQuery cmd(other);
    cmd.exec(QStringLiteral("update WHATS_CONFIG set COMANDO = 'ENVIAR MENSAGEM'"));
    const double committed = SteadyMs();
    double firstSend = 0;
    WaitFor(
        [&] {
            for (const json& j : standIn.Records())
                if (j["kind"] == "text") {
                    firstSend = j["receivedMs"].get<double>();
                    return true;
                }
            return false;
        },
        30000);
    printf("commit -> event at the bare subscriber: %.0f ms\n", bareAt - committed);
    printf("commit -> first send recorded by the stand-in: %.0f ms (%.0f ms beyond the event)\n",
           firstSend - committed, firstSend - bareAt);
    WaitFor([&] { return !window.PassRunning(); }, 30000);
}

// Insert -> stamp, one row at a time, the command committed with the row.
double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// Where each row's time went, from the stand-in's records of its two sends (its clock is this
// machine's steady clock): commit -> first send, first -> second send, second send -> stamp.
void WhereTheTimeWent(StandIn& standIn, const std::vector<double>& committedMs,
                      const std::vector<double>& latencies) {
    std::map<std::string, std::vector<double>> sends;
    for (const json& j : standIn.Records())
        if (j["kind"] == "text") sends[j.value("body", "")].push_back(j.value("receivedMs", 0.0));
    std::vector<double> first, between, last;
    for (size_t i = 0; i < latencies.size(); ++i) {
        const auto it = sends.find(QStringLiteral("latência %1").arg(i).toStdString());
        if (it == sends.end() || it->second.size() != 2) continue;
        const auto [a, b] = std::minmax(it->second[0], it->second[1]);
        first.push_back(a - committedMs[i]);
        between.push_back(b - a);
        last.push_back(committedMs[i] + latencies[i] - b);
    }
    printf("insert with the command -> first send recorded, %zu rows: p50 %.0f ms, p99 %.0f ms\n",
           first.size(), Percentile(first, 0.5), Percentile(first, 0.99));
    printf("  then first -> second send p50 %.0f ms, second send -> stamp p50 %.0f ms\n",
           Percentile(between, 0.5), Percentile(last, 0.5));
}

std::vector<double> InsertToStamp(TfrmPrincipal& window, StandIn& standIn, QSqlDatabase& other,
                                  int n) {
    // Insert -> stamp, one row at a time, the command committed with the row.
    std::vector<double> latencies, committedMs;
    latencies.reserve(n);
    for (int i = 0; i < n; ++i) {
        other.transaction();
        int id = 0;
        {
            QSqlQuery ins(other);
            ins.prepare(QStringLiteral("insert into WHATS_FILA_ENVIO (COD_USUARIO, MENSAGEM, "
                                       "TELEFONE) values (1, ?, ?) returning ID"));
            ins.addBindValue(QStringLiteral("latência %1").arg(i));
            ins.addBindValue(QStringLiteral("118%1").arg(i % 100000000, 8, 10, QLatin1Char('0')));
            if (ins.exec() && ins.next()) id = ins.value(0).toInt();
            QSqlQuery(other).exec(
                QStringLiteral("update WHATS_CONFIG set COMANDO = 'ENVIAR MENSAGEM'"));
        }
        other.commit();
        const QDateTime committedAt = QDateTime::currentDateTime();
        committedMs.push_back(SteadyMs());
        QDateTime stampedAt;
        WaitFor(
            [&] {
                other.transaction();
                {
                    QSqlQuery q(other);
                    q.prepare(
                        QStringLiteral("select DATA_ENVIO from WHATS_FILA_ENVIO where ID = ?"));
                    q.addBindValue(id);
                    if (q.exec() && q.next() && !q.value(0).isNull())
                        stampedAt = q.value(0).toDateTime();
                }
                other.commit();
                return stampedAt.isValid();
            },
            60000);
        if (!stampedAt.isValid()) {
            fprintf(stderr, "row %d not stamped within 60 s\n", id);
            break;
        }
        latencies.push_back(double(committedAt.msecsTo(stampedAt)));
        WaitFor([&] { return !window.PassRunning(); }, 30000);
    }
    if (!latencies.empty()) {
        printf("insert with the command -> stamp, %zu rows one at a time: p50 %.0f ms, p99 "
               "%.0f ms, max %.0f ms\n",
               latencies.size(), Percentile(latencies, 0.5), Percentile(latencies, 0.99),
               Percentile(latencies, 1.0));
        WhereTheTimeWent(standIn, committedMs, latencies);
    }
    return latencies;
}

// Rows per second for n queued rows, and the statements the pass ran per row; true when
// every row was stamped.
bool Throughput(TfrmPrincipal& window, QSqlDatabase& other, int n, int stampedBefore,
                quint64 loaded) {
    // Throughput: n rows.
    other.transaction();
    {
        QSqlQuery ins(other);
        ins.prepare(QStringLiteral("insert into WHATS_FILA_ENVIO (COD_USUARIO, MENSAGEM, TELEFONE) "
                                   "values (1, ?, ?)"));
        for (int i = 0; i < n; ++i) {
            ins.addBindValue(QStringLiteral("mensagem %1").arg(i));
            ins.addBindValue(QStringLiteral("119%1").arg(i % 100000000, 8, 10, QLatin1Char('0')));
            ins.exec();
        }
    }
    other.commit();
    const int passesBefore = window.PassesRun();
    const qint64 statementsBefore = window.PassStatements();
    const double start = SteadyMs();
    QSqlQuery(other).exec(QStringLiteral("update WHATS_CONFIG set COMANDO = 'ENVIAR MENSAGEM'"));
    const bool done = WaitFor(
        [&] { return window.PassesRun() > passesBefore && !window.PassRunning(); }, 3600000);
    const double seconds = (SteadyMs() - start) / 1000.0;
    const int stamped =
        Count(other, QStringLiteral(
                         "select count(*) from WHATS_FILA_ENVIO where DATA_ENVIO is not null")) -
        stampedBefore;
    printf("%d of %d rows stamped in %.1f s: %.1f rows/s (%d sends)%s\n", stamped, n, seconds,
           stamped / seconds, 2 * stamped, done ? "" : "  [timed out]");
    // Acks that come after a row's pass (delivered, read) are counted with it.
    Idle(2000);
    printf("statements on the database per text row sent to both forms: %.1f\n",
           stamped > 0 ? double(window.PassStatements() - statementsBefore) / stamped : 0.0);
    const quint64 after = ProgramAndBrowserResident();
    printf("resident memory after the rows: %.1f MB (%+.1f %%)\n", Mb(after),
           (double(after) - double(loaded)) * 100.0 / double(loaded));
    return done && stamped == n;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int n = argc > 1 ? std::max(1, atoi(argv[1])) : 1000;
    StandIn standIn;
    if (!standIn.Ok()) return fprintf(stderr, "stand-in did not start\n"), 1;
    QTemporaryDir folder;
    const QString db = PrepareMensor(standIn, folder.path(), QStringLiteral("bench"));
    if (db.isEmpty()) return 1;
    QSqlDatabase other = testsupport::OpenAsOwner(QStringLiteral("other"), db);
    QSqlDatabase bare = testsupport::OpenAsOwner(QStringLiteral("bare"), db);
    QSqlQuery(other).exec(QStringLiteral("insert into USUARIO (CODIGO, NOME) values (1, 'Bench')"));
    // The bare subscriber: when the database's own event reaches a program that does nothing else.
    double bareAt = 0;
    QObject::connect(bare.driver(), &QSqlDriver::notification, [&](const QString&) {
        if (bareAt == 0) bareAt = SteadyMs();
    });
    bare.driver()->subscribeToNotification(QStringLiteral("WHATS_CONFIG"));
    int rc = 0;
    {
        QuietBoxes boxes;
        TfrmPrincipal window(folder.path() + '/', unpaced::Environment(boxes));
        unpaced::Unpace(window);
        window.show();
        if (!LogIn(standIn, window)) return 1;
        Idle(3000);
        const quint64 loaded = ProgramAndBrowserResident();
        printf("resident memory, page loaded and logged in: %.1f MB\n", Mb(loaded));

        CommandToFirstSend(window, standIn, other, bareAt);
        const std::vector<double> latencies = InsertToStamp(window, standIn, other, n);
        rc = Throughput(window, other, n, 1 + int(latencies.size()), loaded) ? 0 : 1;
        window.CloseWithoutQuestion();
        WaitFor([&] { return !window.isVisible(); }, 15000);
    }
    FreeGlobalCEFApp();
    return rc;
}
