/*
 * Runs programs as child processes for the tests, either once to their end or as a server that
 * stays up. UrnixProcess fills its folder, picks a port and sets the environment once, then Start
 * launches the binary and waits until it answers pings. Folder, port and environment outlive a
 * run, so Start can follow Stop or Kill and meet the same data on the same port. All runs of one
 * object write to the same log.
 */
#include "urnix_process.h"
#include "TestSupport.h"
#include "urnix_test_db.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QThread>
#include <gtest/gtest.h>
#include <httplib.h>
#include <random>

// A port below the kernel's ephemeral range (32768 and up), drawn at random: a port the
// kernel hands out is taken again at once by some test's outgoing connection, before the
// program that was given it binds it.
int FreePort() {
    std::random_device seed;
    std::mt19937 draw(seed());
    std::uniform_int_distribution<int> port(20000, 32000);
    // Listening is the test of whether a port is free. The server object is destroyed on each pass
    // and on return, which releases the port for the program.
    for (int i = 0; i < 200; ++i) {
        QTcpServer s;
        const int p = port(draw);
        if (s.listen(QHostAddress::LocalHost, quint16(p))) return p;
    }
    // After 200 taken ports the kernel chooses one, this time from its own range.
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

ProgramRun RunProgram(const QString& program, const QStringList& args, const std::string& input,
                      const std::string& urnixHome) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With no folder given, a URNIX_HOME from the test's own environment still reaches the
    // program.
    if (!urnixHome.empty())
        env.insert(QStringLiteral("URNIX_HOME"), QString::fromStdString(urnixHome));
    p.setProcessEnvironment(env);
    p.start(program, args);
    p.write(input.c_str());
    // Gives the program end of file on its input once the text is written; one that reads to the
    // end would otherwise keep waiting.
    p.closeWriteChannel();
    p.waitForFinished(120000);
    return {p.exitCode(), p.readAllStandardOutput().toStdString(),
            p.readAllStandardError().toStdString()};
}

ProgramRun RunUrnix(const std::string& home, const QStringList& args, const std::string& input) {
    return RunProgram(QStringLiteral(URNIX_BINARY), args, input, home);
}

// Leaves cert.pem, key.pem, root.pem and urnix.pem in the folder and returns the path of the last.
// The certificate lasts one day, and -nodes leaves the key without a passphrase, so nothing
// prompts for one.
QString ThrowAwayCertificate(const QString& folder) {
    QProcess openssl;
    openssl.setWorkingDirectory(folder);
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                   QStringLiteral("key.pem"), QStringLiteral("-out"), QStringLiteral("cert.pem"),
                   QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=localhost")});
    openssl.waitForFinished(60000);
    const QDir dir(folder);
    // A self-signed certificate is its own issuer, so the same file serves as the root.
    QFile::copy(dir.filePath(QStringLiteral("cert.pem")), dir.filePath(QStringLiteral("root.pem")));
    const QString pem = dir.filePath(QStringLiteral("urnix.pem"));
    testsupport::WriteFileBytes(
        pem, testsupport::ReadFileBytes(dir.filePath(QStringLiteral("cert.pem"))) +
                 testsupport::ReadFileBytes(dir.filePath(QStringLiteral("key.pem"))));
    return pem;
}

// The folder's files and the environment must be ready before Start, as the child gets its
// environment at launch. An empty database name means that no ini file is written.
UrnixProcess::UrnixProcess(const std::string& database, const QStringList& extraEnv, bool tls,
                           const std::string& ini) {
    testsupport::RunScript(QStringLiteral("deploy-urnix-assets.sh"), {FDir.path()});
    if (!database.empty()) urnixtest::WriteIniConf(Folder(), database, ini);
    if (tls) ThrowAwayCertificate(FDir.path());
    FPort = FreePort();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("URNIX_HOME"), FDir.path());
    env.insert(QStringLiteral("URNIX_PORT"), QString::number(FPort));
    if (tls) env.insert(QStringLiteral("URNIX_TLS"), QStringLiteral("1"));
    // Split at the first equals sign only: "A=b=c" sets A to "b=c". These come last and so
    // override the values above, but Start goes on pinging FPort even if URNIX_PORT is changed
    // here.
    for (const QString& kv : extraEnv)
        env.insert(kv.section('=', 0, 0), kv.section('=', 1));
    FProc.setProcessEnvironment(env);
    FProc.setStandardOutputFile(QProcess::nullDevice());
    FTls = tls;
    Start();
}

void UrnixProcess::Start() {
    FStarted = false;
    // Appending keeps the lines of earlier runs when the server is started again.
    FProc.setStandardErrorFile(FDir.filePath(QStringLiteral("urnix.log")), QIODevice::Append);
    FProc.start(QStringLiteral(URNIX_BINARY), {});
    const std::string base =
        std::string(FTls ? "https" : "http") + "://127.0.0.1:" + std::to_string(FPort);
    // The wait of up to 50 ms in waitForFinished is also the pause between tries, so 400 tries
    // give about 20 seconds when pings are refused at once. If the process ends meanwhile, the
    // loop is left with FStarted still false.
    for (int i = 0; i < 400 && !FStarted; ++i) { // slow builds (sanitizers) start slowly
        httplib::Client c(base);
        c.enable_server_certificate_verification(false);
        if (auto r = c.Get("/ui/ping"); r && r->status == 204)
            FStarted = true;
        else if (FProc.state() == QProcess::NotRunning || FProc.waitForFinished(50))
            return; // it refused to start
    }
}

// Waits up to 30 seconds for a running process to end by itself; -1 means that it is still
// running.
int UrnixProcess::ExitCode() {
    if (FProc.state() != QProcess::NotRunning) FProc.waitForFinished(30000);
    return FProc.state() == QProcess::NotRunning ? FProc.exitCode() : -1;
}

std::string UrnixProcess::Log() const {
    return testsupport::ReadFileBytes(FDir.filePath(QStringLiteral("urnix.log"))).toStdString();
}

long UrnixProcess::RssKb() const {
    const QByteArray status =
        testsupport::ReadFileBytes(QStringLiteral("/proc/%1/status").arg(FProc.processId()));
    // A line such as "VmRSS:   1234 kB" loses its 6-character label and the blanks, and the first
    // word gives 1234. Without such a line the result is 0.
    for (const QByteArray& line : status.split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

void UrnixProcess::Stop() {
    if (FProc.state() == QProcess::NotRunning) return;
    // Asks the server to end (SIGTERM on Unix) and gives it 30 seconds to shut down in order
    // before it is killed.
    FProc.terminate();
    if (!FProc.waitForFinished(30000)) {
        FProc.kill();
        FProc.waitForFinished();
    }
}

// Ends the server with no chance to clean up, as in a crash. The wait matters for a later Start,
// because QProcess does not start while it is still running.
void UrnixProcess::Kill() {
    if (FProc.state() == QProcess::NotRunning) return;
    FProc.kill();
    FProc.waitForFinished();
}

UrnixProcess::~UrnixProcess() {
    // Stopped before the log is printed, so that the lines written during shutdown are in it.
    Stop();
    // A failing test's reader wants the server's side of it.
    if (::testing::Test::HasFailure()) std::fprintf(stderr, "--- urnix log ---\n%s", Log().c_str());
}
