#include "urnix_process.h"
#include "TestSupport.h"
#include "urnix_test_db.h"

#include <QProcessEnvironment>
#include <QTcpServer>
#include <QThread>
#include <httplib.h>

int FreePort() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

UrnixProcess::UrnixProcess(const std::string& database, const QStringList& extraEnv) {
    testsupport::RunScript(QStringLiteral("deploy-urnix-assets.sh"), {FDir.path()});
    if (!database.empty()) urnixtest::WriteIniConf(Folder(), database);
    FPort = FreePort();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("URNIX_HOME"), FDir.path());
    env.insert(QStringLiteral("URNIX_PORT"), QString::number(FPort));
    for (const QString& kv : extraEnv)
        env.insert(kv.section('=', 0, 0), kv.section('=', 1));
    FProc.setProcessEnvironment(env);
    FProc.setProcessChannelMode(QProcess::ForwardedChannels);
    FProc.start(QStringLiteral(URNIX_BINARY), {});
    httplib::Client c("127.0.0.1", FPort);
    for (int i = 0; i < 100 && !FStarted; ++i) {
        if (auto r = c.Get("/ui/ping"); r && r->status == 204)
            FStarted = true;
        else
            QThread::msleep(50);
    }
}

void UrnixProcess::Stop() {
    if (FProc.state() == QProcess::NotRunning) return;
    FProc.terminate();
    if (!FProc.waitForFinished(10000)) {
        FProc.kill();
        FProc.waitForFinished();
    }
}

UrnixProcess::~UrnixProcess() {
    Stop();
}
