// The main window's database connection against the real local Firebird server.
#include "Principal.h"
#include "TestSupport.h"
#include "settings/uZErezav.ConfigCEF.h"

#include <QApplication>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// Checks that constructing the main window reads Ini.conf from the program folder, opens the
// database, and reports failures through the message boxes instead of throwing. A test writes
// Ini.conf, may set a password variable, then builds the window, so the outcome can be read as
// soon as the constructor returns. The boxes record texts and answer at once, so no test waits for
// a person. The database is shared by the suite, while folder and boxes are new for each test.
struct RecordingBoxes : IMessageBoxes {
    QStringList errors;
    void Error(const QString& text) override { errors << text; }
    // Warnings land in the same list as errors, so an empty list proves that neither kind was
    // shown.
    void Warning(const QString& text) override { errors << text; }
    bool Confirm(const QString&) override { return false; }
    std::optional<QString> Input(const QString&, const QString&, const QString&) override {
        return std::nullopt;
    }
};

const QString kPrefix = QStringLiteral("Erro na conexão - Verifique as Configurações\r\n");

// GoogleTest builds a new fixture object per test, so only the static database name outlives a
// test.
struct ConectarTest : ::testing::Test {
    static QString db;
    QTemporaryDir dir;
    RecordingBoxes boxes;

    static void SetUpTestSuite() {
        db = testsupport::FreshDatabase(QStringLiteral("conectar"), true);
    }
    // Environment variables belong to the process, not the fixture; left set, a wrong password or
    // a deleted file's path would reach the next test.
    void TearDown() override {
        qunsetenv("MENSOR_DB_PASSWORD");
        qunsetenv("MENSOR_DB_PASSWORD_FILE");
    }

    QString Pf() const { return dir.path() + '/'; }
    void WriteIniConf(const QString& path, const QString& host, const QString& port) {
        testsupport::WriteFileBytes(Pf() + QStringLiteral("Ini.conf"),
                                    QStringLiteral("Kelmo\r\n%1\r\n\r\n%2\r\n\r\n\r\n\r\n%3\r\n")
                                        .arg(path, host, port)
                                        .toUtf8());
    }
    // Expects exactly one box. ASSERT_EQ leaves only this helper, not the calling test.
    void ExpectConnectionErrorWithoutPassword() {
        ASSERT_EQ(boxes.errors.size(), 1) << boxes.errors.join('|').toStdString();
        const QString& text = boxes.errors.first();
        EXPECT_TRUE(text.startsWith(kPrefix)) << text.toStdString();
        // A text longer than the prefix shows that some detail follows it.
        EXPECT_GT(text.size(), kPrefix.size()) << "the database's own message is missing";
        EXPECT_FALSE(text.contains(testsupport::DatabasePassword()));
    }
};
QString ConectarTest::db;
} // namespace

TEST_F(ConectarTest, GoodSettingsConnect) {
    ASSERT_FALSE(db.isEmpty());
    WriteIniConf(db, QStringLiteral("127.0.0.1"), QString());
    TfrmPrincipal w(Pf(), boxes);
    EXPECT_TRUE(boxes.errors.isEmpty()) << boxes.errors.join('|').toStdString();
    ASSERT_TRUE(w.BaseDados().isOpen());
    // The port line was left blank, so 3050 here is the default being filled in.
    EXPECT_EQ(w.Servidor(), QStringLiteral("127.0.0.1/3050"));
    EXPECT_EQ(w.Caminho(), db);
    EXPECT_TRUE(w.ClientLib().startsWith(Pf()));
    QSqlQuery q(w.BaseDados());
    ASSERT_TRUE(q.exec(QStringLiteral("select nome from associado where codigo = 1001")));
    ASSERT_TRUE(q.next());
    // The accented letter also checks that text is decoded correctly on the way from the database.
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("João da Silva"));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Kelmo - Mensor"));
}

TEST_F(ConectarTest, ExplicitPortConnects) {
    WriteIniConf(db, QStringLiteral("127.0.0.1"), QStringLiteral("3050"));
    TfrmPrincipal w(Pf(), boxes);
    EXPECT_TRUE(boxes.errors.isEmpty());
    EXPECT_TRUE(w.BaseDados().isOpen());
}

TEST_F(ConectarTest, WrongPortShowsTheDatabaseMessage) {
    // Relies on no database server listening on port 3059.
    WriteIniConf(db, QStringLiteral("127.0.0.1"), QStringLiteral("3059"));
    TfrmPrincipal w(Pf(), boxes);
    EXPECT_FALSE(w.BaseDados().isOpen());
    EXPECT_EQ(w.Servidor(), QStringLiteral("127.0.0.1/3059"));
    ExpectConnectionErrorWithoutPassword();
}

TEST_F(ConectarTest, WrongPathShowsTheDatabaseMessage) {
    WriteIniConf(QStringLiteral("/var/lib/kelmo/test/nao-existe.fdb"), QStringLiteral("127.0.0.1"),
                 QString());
    TfrmPrincipal w(Pf(), boxes);
    EXPECT_FALSE(w.BaseDados().isOpen());
    ExpectConnectionErrorWithoutPassword();
}

TEST_F(ConectarTest, WrongPasswordIsNeverShown) {
    WriteIniConf(db, QStringLiteral("127.0.0.1"), QString());
    qputenv("MENSOR_DB_PASSWORD", "SenhaErrada123");
    TfrmPrincipal w(Pf(), boxes);
    EXPECT_FALSE(w.BaseDados().isOpen());
    ExpectConnectionErrorWithoutPassword();
    // The helper looks only for the real password, so the wrong one set here needs its own check.
    EXPECT_FALSE(boxes.errors.join('|').contains(QStringLiteral("SenhaErrada123")));
}

TEST_F(ConectarTest, PasswordFileReadableByOthersIsRefused) {
    WriteIniConf(db, QStringLiteral("127.0.0.1"), QString());
    const QString file = Pf() + QStringLiteral("senha");
    testsupport::WriteFileBytes(file, testsupport::DatabasePassword().toUtf8() + '\n');
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    qputenv("MENSOR_DB_PASSWORD_FILE", file.toUtf8());
    {
        // The inner scope destroys this window before the second one is built with the corrected
        // permissions.
        TfrmPrincipal w(Pf(), boxes);
        EXPECT_FALSE(w.BaseDados().isOpen());
        ExpectConnectionErrorWithoutPassword();
        EXPECT_TRUE(
            boxes.errors.first().contains(QStringLiteral("pode ser lido por outros usuários")));
    }
    // Readable by its owner only: accepted.
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    // Both windows share the boxes, so the first refusal must be cleared before expecting none.
    boxes.errors.clear();
    TfrmPrincipal w(Pf(), boxes);
    EXPECT_TRUE(boxes.errors.isEmpty()) << boxes.errors.join('|').toStdString();
    EXPECT_TRUE(w.BaseDados().isOpen());
}

TEST_F(ConectarTest, MissingIniConfIsReportedAndTheWindowStillOpens) {
    TfrmPrincipal w(Pf(), boxes);
    ASSERT_EQ(boxes.errors.size(), 1);
    EXPECT_TRUE(boxes.errors.first().contains(QStringLiteral("Ini.conf")));
    // Without the prefix, a missing settings file stays distinguishable from a failed connection.
    EXPECT_FALSE(boxes.errors.first().startsWith(kPrefix));
    EXPECT_FALSE(w.BaseDados().isOpen());
}

TEST_F(ConectarTest, LogKeepsOnlyTheMostRecentLines) {
    WriteIniConf(db, QStringLiteral("127.0.0.1"), QString());
    TfrmPrincipal w(Pf(), boxes);
    // Numbers run from 0 to kLogLines + 999, so the last kLogLines lines start at "linha 1000" and
    // "linha 999" is the newest one dropped.
    for (int i = 0; i < TfrmPrincipal::kLogLines + 1000; ++i)
        w.AdicionarLog(QStringLiteral("linha %1").arg(i));
    EXPECT_EQ(w.LogLines(), TfrmPrincipal::kLogLines);
    EXPECT_TRUE(
        w.LogText().endsWith(QStringLiteral("linha %1").arg(TfrmPrincipal::kLogLines + 999)));
    // The newline keeps "linha 999" from also matching "linha 9990".
    EXPECT_FALSE(w.LogText().contains(QStringLiteral("linha 999\n")));
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no display.
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    QApplication app(argc, argv);
    // The window holds the engine, which reads its settings; no browser is started here.
    QTemporaryDir engineFolder;
    // Must come before OpenSettings and before any test builds a window; engineFolder is declared
    // earlier so it outlives both.
    SetGlobalCEFApp(std::make_unique<TCEFConfig>(engineFolder.path()));
    GlobalCEFApp->OpenSettings();
    // The result is kept so the global object can be freed after the last window is gone and
    // before returning.
    const int rc = RUN_ALL_TESTS();
    FreeGlobalCEFApp();
    return rc;
}
