// Mensor's start-up in a fresh process per case, against a real Qt WebEngine.
#include "TestSupport.h"
#include "platform/IniFile.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QMap>
#include <QMultiMap>
#include <QScopeGuard>
#include <QProcess>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {
// What one run of the probe left behind. The exit code stays -1 when the probe timed out or
// crashed, so it can't pass for the 0 or 3 the tests expect.
struct Probe {
    int exitCode = -1;
    QMap<QString, QString> values;
};

// Runs the probe with the folder as its only argument and turns its standard output into values.
// Each call is a new process, so nothing held in memory passes from one start to the next: only
// the files in the folder do, which is what the two-start tests rely on.
Probe RunProbe(const QString& folder) {
    QProcess p;
    // Standard error stays out of the parsed output; merged in, a logged line holding '=' would
    // turn into a value.
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(QStringLiteral(STARTUP_PROBE), {folder});
    Probe r;
    // Also false when the probe could not be started at all, so that case ends in the same failure
    // instead of an empty result that looks like a run.
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << "probe did not finish";
        return r;
    }
    // QProcess gives a meaningful exit code only after a normal exit; a crash is mapped to -1
    // here.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n')) {
        // Splits at the first '=', so a value may hold more of them: "error=a=b" gives "error" and
        // "a=b". Lines without '=' (-1) or with nothing before it (0) are dropped, and a repeated
        // key keeps its last value.
        int eq = line.indexOf('=');
        if (eq > 0) r.values[line.left(eq)] = line.mid(eq + 1);
    }
    return r;
}

// googletest builds a new fixture for each test, so each one starts from an empty folder, which
// QTemporaryDir deletes afterwards.
struct StartupTest : ::testing::Test {
    QTemporaryDir dir;
    QString Pf() const { return dir.path() + '/'; }
    QString Ini() const { return Pf() + QStringLiteral("ConfZErezav.ini"); }
    void SetUp() override {}
    // Reads a key from the ini on disk. The "<missing>" default tells an absent key from one that
    // is there but empty, and fromUtf8 is needed because some key names have accents.
    QString Key(const char* section, const char* key) const {
        return IniFile(Ini()).ReadString(QString::fromUtf8(section), QString::fromUtf8(key),
                                         QStringLiteral("<missing>"));
    }
};
} // namespace

TEST_F(StartupTest, FreshFolderGetsTheTreeAndItsKeys) {
    Probe r = RunProbe(dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.values.value(QStringLiteral("error")).toStdString();
    for (const char* sub : {"CEF", "CEF/cache", "CEF/User Data", "CEF/Log", "CEF/LogZerezav"})
        EXPECT_TRUE(QDir(Pf() + QString::fromUtf8(sub)).exists()) << sub;
    EXPECT_EQ(Key("Path Defines", "Navegador"), QStringLiteral("chromium"));
    EXPECT_EQ(Key("Path Defines", "Cache"), Pf() + QStringLiteral("CEF/cache/"));
    // The ')' at the end belongs to the stored value only; the folder checked above is plain
    // "CEF/User Data".
    EXPECT_EQ(Key("Path Defines", "Data User"), Pf() + QStringLiteral("CEF/User Data/)"));
    EXPECT_EQ(Key("Path Defines", "Log File"), Pf() + QStringLiteral("CEF/Log/"));
    EXPECT_EQ(Key("Path Defines", "Log Console"), Pf() + QStringLiteral("CEF/LogZerezav/"));
    // First start: the version keys were written, so the page script's stamp is now.
    EXPECT_EQ(r.values[QStringLiteral("alterado")], QStringLiteral("1"));
    // Follows from the stamp being now: it has had no time to age.
    EXPECT_EQ(r.values[QStringLiteral("overdue")], QStringLiteral("0"));
    EXPECT_NE(Key("Zerezav Comp", "Ultima interação"), QStringLiteral("<missing>"));
}

TEST_F(StartupTest, ExistingIniKeepsItsOtherSectionsAndKeys) {
    testsupport::WriteFileBytes(Ini(),
                                "[Path Defines]\r\nFrameWork=C:\\Antigo\\CEF\\\r\n"
                                "Navegador=/opt/google/chrome/chrome\r\n"
                                "Data User=C:\\Antigo\\User Data\\)\r\nMinha Chave=fica\r\n\r\n"
                                "[Config NetWork]\r\nProxyServer=proxy.local\r\n");
    Probe r = RunProbe(dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.values.value(QStringLiteral("error")).toStdString();
    // The browser the operator chose stays; an old engine's key is left alone, unused.
    EXPECT_EQ(Key("Path Defines", "Navegador"), QStringLiteral("/opt/google/chrome/chrome"));
    EXPECT_EQ(Key("Path Defines", "FrameWork"), QStringLiteral("C:\\Antigo\\CEF\\"));
    // Unlike the keys around it, this one is not kept: the old path from the ini gives way to the
    // one under the program folder.
    EXPECT_EQ(Key("Path Defines", "Data User"), Pf() + QStringLiteral("CEF/User Data/)"));
    EXPECT_EQ(Key("Path Defines", "Minha Chave"), QStringLiteral("fica"));
    EXPECT_EQ(Key("Config NetWork", "ProxyServer"), QStringLiteral("proxy.local"));
}

TEST_F(StartupTest, LaterStartsKeepThePageScriptStamp) {
    // The first run puts every key in place, so the second finds nothing to write and must leave
    // the old stamp set in between as it is.
    ASSERT_EQ(RunProbe(dir.path()).exitCode, 0);
    IniFile(Ini()).WriteString(QStringLiteral("Zerezav Comp"), QStringLiteral("Ultima interação"),
                               QStringLiteral("01/01/20 08:00:00"));
    Probe r = RunProbe(dir.path());
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.values[QStringLiteral("alterado")], QStringLiteral("0"));
    // The two-digit year 20 must be read as 2020, not 1920.
    EXPECT_EQ(r.values[QStringLiteral("pathjsupdate")], QStringLiteral("2020-01-01T08:00:00"));
    EXPECT_EQ(r.values[QStringLiteral("overdue")], QStringLiteral("1"));
    EXPECT_EQ(Key("Zerezav Comp", "Ultima interação"), QStringLiteral("01/01/20 08:00:00"));
}

TEST_F(StartupTest, MissingStampWithEveryOtherKeyInPlaceIsOverdue) {
    ASSERT_EQ(RunProbe(dir.path()).exitCode, 0);
    QByteArray ini = testsupport::ReadFileBytes(Ini());
    // Searches only for the ASCII start of the key, so the match does not depend on how the
    // accented letters are encoded.
    const int at = ini.indexOf("Ultima intera");
    ASSERT_GE(at, 0);
    // Cuts the whole line with its line end: with the key at 100 and its "\r\n" at 135, 135 + 2 -
    // 100 = 37 bytes go. The other keys stay, so this is not taken for a first start.
    ini.remove(at, ini.indexOf("\r\n", at) + 2 - at);
    testsupport::WriteFileBytes(Ini(), ini);
    Probe r = RunProbe(dir.path());
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.values[QStringLiteral("alterado")], QStringLiteral("0"));
    EXPECT_TRUE(
        r.values[QStringLiteral("pathjsupdate")].startsWith(QStringLiteral("1500-01-01T05:00")));
    EXPECT_EQ(r.values[QStringLiteral("overdue")], QStringLiteral("1"));
}

TEST_F(StartupTest, UnwritableProgramFolderEndsWithAClearMessage) {
    // A regular file where a folder should be: nothing can be created below it.
    testsupport::WriteFileBytes(Pf() + QStringLiteral("arquivo"), "x");
    // The parent being a regular file makes creation fail even for root, whom a read-only folder
    // would not stop.
    Probe r = RunProbe(Pf() + QStringLiteral("arquivo/programa"));
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_TRUE(r.values[QStringLiteral("error")].startsWith(
        QStringLiteral("Não foi possível gravar o arquivo")))
        << r.values[QStringLiteral("error")].toStdString();
}

TEST(MensorProgramTest, EndsInOrderOnSigterm) {
    // The real program, copied into a folder of its own so that folder is its program folder.
    QTemporaryDir dir;
    const QString exe = dir.filePath(QStringLiteral("mensor"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(MENSOR_BINARY), exe));
    QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString db = testsupport::FreshDatabase(QStringLiteral("sigterm"));
    testsupport::WriteFileBytes(dir.filePath(QStringLiteral("Ini.conf")),
                                QStringLiteral("x\r\n%1\r\nx\r\n127.0.0.1\r\n").arg(db).toUtf8());
    QProcess mensor;
    mensor.setProcessChannelMode(QProcess::ForwardedChannels);
    mensor.start(exe, {});
    ASSERT_TRUE(mensor.waitForStarted());
    // Up once its runtime has written the settings file.
    for (int i = 0; i < 100 && !QFile::exists(dir.filePath(QStringLiteral("ConfZErezav.ini"))); ++i)
        QThread::msleep(100);
    // The settings file appears early in start-up; the extra wait and the state check catch a
    // program that writes it and then quits.
    QThread::msleep(1500);
    ASSERT_EQ(mensor.state(), QProcess::Running);
    // A second start on the same folder is refused at once, saying why (then its box waits).
    QProcess second;
    second.start(exe, {});
    ASSERT_TRUE(second.waitForStarted());
    QByteArray said;
    // Up to about 10 s. waitForReadyRead watches standard output, QProcess's default read channel,
    // so it mostly just lets 100 ms pass while standard error is buffered. The pieces are joined
    // because the message may arrive split.
    for (int i = 0; i < 100 && !said.contains("já está aberto nesta pasta"); ++i) {
        second.waitForReadyRead(100);
        said += second.readAllStandardError();
    }
    EXPECT_TRUE(said.contains("O Mensor já está aberto nesta pasta")) << said.toStdString();
    // The refusal must name the process that holds the folder, not the one refused.
    EXPECT_TRUE(said.contains(QByteArray::number(mensor.processId()))) << said.toStdString();
    second.kill();
    second.waitForFinished();
    mensor.terminate(); // SIGTERM
    const bool ended = mensor.waitForFinished(15000);
    if (!ended) mensor.kill();
    EXPECT_TRUE(ended);
    // An unhandled SIGTERM would show as CrashExit; a normal exit with 0 means the program caught
    // the signal and returned by itself.
    EXPECT_EQ(mensor.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(mensor.exitCode(), 0);
}

namespace {
// The program's browser processes: every descendant of pid, from each process's parent in
// /proc/<pid>/stat.
QList<qint64> Descendants(qint64 pid) {
    // Parent to children, filled in one pass over /proc and then walked from pid.
    QMultiMap<qint64, qint64> children;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 p = entry.toLongLong(&ok);
        // Skips the entries that are not processes, such as "self" or "sys".
        if (!ok) continue;
        const QString stat =
            QString::fromLatin1(testsupport::ReadFileBytes(QStringLiteral("/proc/%1/stat").arg(p)));
        // pid (comm) state ppid ...; comm may hold blanks, so read after its ')'.
        const QStringList after = stat.mid(stat.lastIndexOf(u')') + 2).split(u' ');
        // after[0] is the state and after[1] the parent: "12 (a b) S 7 ..." files 12 under 7. An
        // empty stat splits into a single item and is skipped.
        if (after.size() > 1) children.insert(after[1].toLongLong(), p);
    }
    // Breadth first: each process found is also queued for its own children. pid itself only seeds
    // the queue and is not in the result.
    QList<qint64> out, todo{pid};
    while (!todo.isEmpty()) {
        for (qint64 c : children.values(todo.takeFirst())) {
            out << c;
            todo << c;
        }
    }
    return out;
}

// Files and folders under dir that someone other than their owner may read or enter.
QStringList OpenToOthers(const QString& dir) {
    QStringList open;
    // Hidden and System are needed to list dot files, sockets and pipes too.
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo f(it.next());
        // QFileInfo reports the permissions of a link's target, which may lie outside dir.
        if (f.isSymLink()) continue;
        if (f.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther |
                               QFile::WriteGroup | QFile::WriteOther))
            open << f.filePath();
    }
    return open;
}
} // namespace

// An unattended Mensor: its log lines go to standard error with date and time, what it makes
// is its user's alone, and no browser process inherits the database password.
TEST(MensorProgramTest, LogsToStandardErrorKeepsItsFilesAndPasswordToItself) {
    QTemporaryDir dir;
    const QString exe = dir.filePath(QStringLiteral("mensor"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(MENSOR_BINARY), exe));
    QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The page script beside the program, as the build puts it: the engine then loads the page.
    ASSERT_TRUE(QFile::copy(QFileInfo(QStringLiteral(MENSOR_BINARY)).absolutePath() +
                                QStringLiteral("/js.abr"),
                            dir.filePath(QStringLiteral("js.abr"))));
    const QString db = testsupport::FreshDatabase(QStringLiteral("segredos"));
    testsupport::WriteFileBytes(dir.filePath(QStringLiteral("Ini.conf")),
                                QStringLiteral("x\r\n%1\r\nx\r\n127.0.0.1\r\n").arg(db).toUtf8());
    const QString secret = testsupport::DatabasePassword();
    QProcess mensor;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MENSOR_DB_PASSWORD"), secret);
    env.insert(QStringLiteral("ZEREZAV_WHATSAPP_URL"), QStringLiteral("data:text/html,<p>x</p>"));
    mensor.setProcessEnvironment(env);
    mensor.start(exe, {});
    ASSERT_TRUE(mensor.waitForStarted());
    auto stop = qScopeGuard([&] {
        mensor.terminate();
        if (!mensor.waitForFinished(15000)) mensor.kill();
    });
    // The connect timer logs "iniciando conexao" after 5 s and loads the page.
    QElapsedTimer t;
    t.start();
    QByteArray err;
    QList<qint64> browsers;
    while (t.elapsed() < 30000) {
        mensor.waitForReadyRead(200);
        err += mensor.readAllStandardError();
        browsers = Descendants(mensor.processId());
        if (err.contains("iniciando conexao") && browsers.size() >= 2) break;
    }
    const QString log = QString::fromUtf8(err);
    EXPECT_TRUE(log.contains(QRegularExpression(
        QStringLiteral("(^|\\n)\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d iniciando conexao\\n"))))
        << log.toStdString();
    ASSERT_FALSE(browsers.isEmpty()) << "no browser process started";
    // Mensor's own environment as the kernel shows it included.
    for (qint64 pid : QList<qint64>{mensor.processId()} + browsers) {
        const QByteArray environ =
            testsupport::ReadFileBytes(QStringLiteral("/proc/%1/environ").arg(pid));
        EXPECT_FALSE(environ.contains("MENSOR_DB_PASSWORD")) << "process " << pid;
        EXPECT_FALSE(environ.contains(secret.toUtf8())) << "process " << pid;
    }
    // Connected with the password it took (the status row exists).
    EXPECT_FALSE(log.contains(QStringLiteral("Erro na conexão"))) << log.toStdString();
    stop.dismiss();
    mensor.terminate();
    if (!mensor.waitForFinished(15000)) mensor.kill();
    const QStringList open = OpenToOthers(dir.filePath(QStringLiteral("CEF/User Data"))) +
                             OpenToOthers(dir.filePath(QStringLiteral("CEF/LogZerezav")));
    EXPECT_TRUE(open.isEmpty()) << open.join(u'\n').toStdString();
    EXPECT_EQ(QFileInfo(dir.filePath(QStringLiteral("ConfZErezav.ini"))).permissions() &
                  (QFile::ReadGroup | QFile::ReadOther),
              0);
}
