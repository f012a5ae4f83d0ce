#include "Startup.h"
#include "DbPassword.h"
#include "Dialogs.h"
#include "Principal.h"
#include "StopSignals.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "settings/uZErezav.ConfigCEF.h"
#include "settings/uZErezav.Config.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <cstdio>
#include <exception>
#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

namespace {
QString Rel(const char* relative) {
    QString r = QString::fromUtf8(relative);
    r.replace('\\', paths::PathDelim);
    return r;
}
} // namespace

void PrepareInstalledFolder(const QString& programFolder, const QString& installedScript) {
    const QString pf = paths::IncludeTrailingPathDelimiter(programFolder);
    if (!QDir().mkpath(pf + Rel("CEF\\")))
        throw ConfigError(QStringLiteral("O caminho %1 é inválido").arg(pf));
    // The packaged page script replaces the user's copy when the package brings a newer one.
    const QString script = pf + QStringLiteral("js.abr");
    const QFileInfo mine(script), shipped(installedScript);
    if (!mine.exists() || mine.lastModified() < shipped.lastModified()) {
        QFile::remove(script);
        if (!QFile::copy(installedScript, script))
            throw ConfigError(
                QStringLiteral("Não foi possível copiar %1 para %2").arg(installedScript, script));
        QFile(script).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                     QFile::ReadOther);
    }
}

bool PrepareBrowserRuntime(const QString& programFolder) {
    const QString pf = paths::IncludeTrailingPathDelimiter(programFolder);
    {
        IniFile ini(pf + QStringLiteral("ConfZErezav.ini"));
        const QString section = QStringLiteral("Path Defines");
        // The browser: Debian's chromium unless the operator named another.
        if (ini.ReadString(section, QStringLiteral("Navegador"), QString()).trimmed().isEmpty())
            ini.WriteString(section, QStringLiteral("Navegador"), QStringLiteral("chromium"));
        ini.WriteString(section, QStringLiteral("Cache"), pf + Rel("CEF\\cache\\"));
        // The closing parenthesis is what existing installations have: the login lives under it.
        ini.WriteString(section, QStringLiteral("Data User"), pf + Rel("CEF\\User Data\\)"));
        ini.WriteString(section, QStringLiteral("Log File"), pf + Rel("CEF\\Log\\"));
        ini.WriteString(section, QStringLiteral("Log Console"), pf + Rel("CEF\\LogZerezav\\"));
    }
    for (const char* dir : {"CEF\\Log\\", "CEF\\", "CEF\\cache\\", "CEF\\User Data\\", "CEF\\Log\\",
                            "CEF\\LogZerezav\\"}) {
        if (!paths::ForceDirectories(pf + Rel(dir)))
            throw ConfigError(QStringLiteral("O caminho %1 é inválido").arg(pf + Rel(dir)));
    }
    GlobalCEFApp->SetPathCache(pf + Rel("CEF\\cache\\"));
    GlobalCEFApp->SetPathUserDataPath(pf + Rel("CEF\\User Data\\"));
    GlobalCEFApp->SetPathLogFile(pf + Rel("CEF\\Log\\"));
    GlobalCEFApp->SetLogConsole(pf + Rel("CEF\\LogZerezav\\"));
    GlobalCEFApp->SetLogConsoleActive(false);
    return GlobalCEFApp->StartMainProcess();
}

// One Mensor per folder: a second (the menu beside the autostart, a copy started twice)
// would share the profile and the instance number, and send every row again.
static bool LockFolder(QLockFile& lock, const QString& programFolder, IMessageBoxes& boxes) {
    lock.setStaleLockTime(0);
    if (lock.tryLock(0)) return true;
    qint64 pid = 0;
    QString host, name;
    lock.getLockInfo(&pid, &host, &name);
    const QString msg = QStringLiteral("O Mensor já está aberto nesta pasta (%1, processo %2 em "
                                       "%3): só um Mensor por pasta")
                            .arg(programFolder)
                            .arg(pid)
                            .arg(host);
    std::fprintf(stderr, "%s\n", msg.toLocal8Bit().constData());
    boxes.Error(msg);
    return false;
}

int MensorMain(int argc, char** argv) {
#ifndef Q_OS_WIN
    // The browser profile (the WhatsApp login), the console logs (texts and contacts) and every
    // other file Mensor makes are its user's alone, whatever the folder.
    ::umask(077);
#endif
    // Taken before any browser process starts, so none inherits it.
    const DbPasswordSetting password = TakeDbPassword();
    QApplication app(argc, argv);
    QtMessageBoxes boxes;
    const QString programFolder = GlobalCEFApp->ProgramFolder();
    try {
        if (const QString shipped = InstalledPageScript(); !shipped.isEmpty())
            PrepareInstalledFolder(programFolder, shipped);
        if (!PrepareBrowserRuntime(programFolder)) {
            FreeGlobalCEFApp();
            return 1;
        }
    } catch (const std::exception& e) {
        // A bad path in the settings or a folder we cannot write: tell the operator and stop.
        const QString msg = QString::fromStdString(e.what());
        std::fprintf(stderr, "%s\n", msg.toLocal8Bit().constData());
        boxes.Error(msg);
        FreeGlobalCEFApp();
        return 1;
    }
    QLockFile lock(paths::IncludeTrailingPathDelimiter(programFolder) +
                   QStringLiteral("mensor.lock"));
    if (!LockFolder(lock, programFolder, boxes)) {
        FreeGlobalCEFApp();
        return 1;
    }
    int rc = 0;
    {
        TfrmPrincipal::Environment env;
        env.Boxes = &boxes;
        env.Password = password;
        TfrmPrincipal principal(programFolder, env);
        CloseOnStopSignals(principal, [&principal] { principal.CloseWithoutQuestion(); });
        principal.show();
        rc = app.exec();
    }
    FreeGlobalCEFApp();
    return rc;
}
