#include "DbPassword.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstdlib>
#include <cstring>

QString DefaultDbPasswordFile() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/kelmo/db-password");
}

QString DbPasswordFile() {
    const QString file = qEnvironmentVariable("MENSOR_DB_PASSWORD_FILE");
    return file.isEmpty() ? DefaultDbPasswordFile() : file;
}

DbPasswordSetting ReadDbPassword() {
    // Being set is what counts: a variable set to empty text gives an empty password, and the file
    // is not tried.
    if (qEnvironmentVariableIsSet("MENSOR_DB_PASSWORD"))
        return {qEnvironmentVariable("MENSOR_DB_PASSWORD"), {}};
    const QString file = DbPasswordFile();
    QFileInfo info(file);
    if (!info.exists()) return {{}, QStringLiteral("Senha do banco de dados não configurada")};
#ifndef Q_OS_WIN
    // One bit for group or others is enough to refuse: mode 0640 fails, 0600 passes.
    const auto open = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                      QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    if (info.permissions() & open)
        return {
            {},
            QStringLiteral("O arquivo de senha %1 pode ser lido por outros usuários").arg(file)};
#endif
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {{}, QStringLiteral("Não foi possível ler o arquivo de senha %1").arg(file)};
    QString pw = QString::fromUtf8(f.readAll());
    // Only line ends at the end go; spaces stay part of the password.
    while (pw.endsWith('\n') || pw.endsWith('\r'))
        pw.chop(1);
    return {pw, {}};
}

namespace {
// unsetenv drops the entry from libc's list only: the kernel shows the environment the program
// started with (/proc/<pid>/environ) from the strings themselves, so they are wiped in place.
void WipeFromEnvironment(const char* name) {
#ifndef Q_OS_WIN
    char* value = ::getenv(name);
    if (!value) return;
    char* entry = value - std::strlen(name) - 1;
    const std::size_t size = std::strlen(entry);
    ::unsetenv(name);
    volatile char* p = entry;
    for (std::size_t i = 0; i < size; ++i)
        p[i] = '\0';
#else
    qunsetenv(name);
#endif
}
} // namespace

DbPasswordSetting TakeDbPassword() {
    DbPasswordSetting s = ReadDbPassword();
    WipeFromEnvironment("MENSOR_DB_PASSWORD");
    return s;
}

QString DbUser() {
    const QString user = qEnvironmentVariable("MENSOR_DB_USER").trimmed();
    return user.isEmpty() ? QStringLiteral("SYSDBA") : user;
}
