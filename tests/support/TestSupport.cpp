/*
 * Gives tests the repository's path, whole-file reads and writes, script runs, and databases made
 * by db-create.sh. FreshDatabase builds on RunScript, and DatabasePassword on ReadFileBytes. A
 * failed write or database creation is recorded with ADD_FAILURE, which lets the test go on, so a
 * caller of FreshDatabase must be ready for an empty path.
 */
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

namespace testsupport {
QString SourceDir() {
    return QStringLiteral(KELMO_SOURCE_DIR);
}

QByteArray ReadFileBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

void WriteFileBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        ADD_FAILURE() << "cannot write " << path.toStdString();
        return;
    }
    f.write(bytes);
}

int RunScript(const QString& script, const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(SourceDir() + QStringLiteral("/scripts/") + script, args);
    // A script that never starts, is still running after 120,000 ms or ends by a crash gives -1.
    if (!p.waitForFinished(120000)) return -1;
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

QString FreshDatabase(const QString& name, bool demo) {
    // The process id and the milliseconds keep apart databases of the same name, also between test
    // programs running side by side.
    const QString path = QStringLiteral("/var/lib/kelmo/test/%1-%2-%3.fdb")
                             .arg(name)
                             .arg(QCoreApplication::applicationPid())
                             .arg(QDateTime::currentMSecsSinceEpoch());
    QStringList args;
    if (demo) args << QStringLiteral("--demo");
    args << QStringLiteral("--replace") << path;
    if (RunScript(QStringLiteral("db-create.sh"), args) != 0) {
        ADD_FAILURE() << "could not create database " << path.toStdString();
        return {};
    }
    return path;
}

QString DatabasePassword() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.config");
    QString pw = QString::fromUtf8(ReadFileBytes(base + QStringLiteral("/kelmo/db-password")));
    return pw.trimmed();
}
} // namespace testsupport
