#pragma once
// The real urnix program, started from a program folder of the test's own on a free port.
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <string>

class UrnixProcess {
  public:
    // database empty: no ini.conf is written. tls: HTTPS with a fresh self-signed certificate.
    // ini: further lines for ini.conf (a [Servidor] section, say).
    explicit UrnixProcess(const std::string& database, const QStringList& extraEnv = {},
                          bool tls = false, const std::string& ini = "");
    ~UrnixProcess();
    int Port() const { return FPort; }
    std::string Folder() const { return FDir.path().toStdString(); }
    bool Started() const { return FStarted; }
    void Stop();
    // Starts it again in the same folder, on the same port, after Stop.
    void Start();
    // Its exit code once it has ended (waits for that); -1 while it runs.
    int ExitCode();
    qint64 Pid() const { return FProc.processId(); }
    // What it wrote to its log (standard error) so far.
    std::string Log() const;
    // Resident memory now, in kB.
    long RssKb() const;
    // Ends it at once, as a crash would.
    void Kill();

  private:
    QTemporaryDir FDir;
    QProcess FProc;
    int FPort = 0;
    bool FTls = false;
    bool FStarted = false;
};

int FreePort();

// A program run to its end: its exit code and what it wrote.
struct ProgramRun {
    int exit = -1;
    std::string out, err;
};
// Runs program with args and input on its standard input; urnixHome, when given, as URNIX_HOME
// (urnix's command line on a server's folder).
ProgramRun RunProgram(const QString& program, const QStringList& args,
                      const std::string& input = "", const std::string& urnixHome = "");
// urnix with an option, as an administrator runs it on the server's folder.
ProgramRun RunUrnix(const std::string& home, const QStringList& args,
                    const std::string& input = "");
// A throw-away self-signed certificate in folder: key.pem, cert.pem, root.pem (the same
// certificate) and urnix.pem (certificate and key, as HAProxy takes them). Its urnix.pem.
QString ThrowAwayCertificate(const QString& folder);
