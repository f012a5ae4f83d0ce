#pragma once
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace testsupport {
// Repository root, for the scripts and the schema.
QString SourceDir();
QByteArray ReadFileBytes(const QString& path);
void WriteFileBytes(const QString& path, const QByteArray& bytes);
// Runs a repository script with arguments; returns its exit code. Output goes to the test log.
int RunScript(const QString& script, const QStringList& args);
// A fresh database from the shared schema (optionally with the demo rows), unique per call.
QString FreshDatabase(const QString& name, bool demo = false);
// The local server's SYSDBA password, read from the installation's secret file.
QString DatabasePassword();
} // namespace testsupport
