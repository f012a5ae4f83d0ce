/*
 * Checks how settings are read from text files and how the sending pause grows, without a
 * database. IniConf takes its values from Ini.conf by line position, so those tests write raw
 * bytes to a temporary folder and compare the path, server and character set that come out. The
 * pace tests drive TRitmo with a clock they move by hand, through pause, trial and resume. The
 * last one lets TConfigFila create its file, changes it through IniFile and reads it again.
 */
#include "IniConf.h"
#include "Ritmo.h"
#include "platform/IniFile.h"
#include "TestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(IniConfTest, LinesPortAndServer) {
    struct Case {
        // Raw bytes as they lie on disk, in Windows-1252 where accented, while path and server are
        // UTF-8 literals. Hence the QByteArray here and fromUtf8 in the comparisons.
        const char* file;
        const char* path;
        const char* server;
    };
    const Case cases[] = {
        {"x\r\n/db/K.FDB\r\nx\r\nhost\r\nx\r\nx\r\nx\r\n3051\r\n", "/db/K.FDB", "host/3051"},
        {"x\n/db/K.FDB\nx\nhost\nx\nx\nx\n   \n", "/db/K.FDB", "host/3050"},
        // The port is used as read: a trailing blank stays in the server text.
        {"x\n/db/K.FDB\nx\nhost\nx\nx\nx\n3051 \n", "/db/K.FDB", "host/3051 "},
        // Four lines: the rest read as empty.
        {"x\r\n/db/K.FDB\r\nx\r\nhost", "/db/K.FDB", "host/3050"},
        // No trimming of the lines that are used.
        {"\n /db/K.FDB \n\n host \n", " /db/K.FDB ", " host /3050"},
        {"", "", "/3050"},
        // Windows-1252 path.
        {"\r\n/db/Associa\xE7\xE3o.fdb\r\n\r\n127.0.0.1\r\n", "/db/Associação.fdb",
         "127.0.0.1/3050"},
    };
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Ini.conf"));
    for (const Case& c : cases) {
        testsupport::WriteFileBytes(file, QByteArray(c.file));
        IniConf conf = IniConf::Read(file);
        EXPECT_EQ(conf.Path(), QString::fromUtf8(c.path)) << c.file;
        EXPECT_EQ(conf.Server(), QString::fromUtf8(c.server)) << c.file;
    }
}

TEST(IniConfTest, LineSixIsTheConnectionsCharacterSet) {
    const std::pair<const char*, const char*> cases[] = {
        {"x\n/db\nx\nhost\nx\n\nx\n3050\n", "WIN1252"},
        {"x\n/db\nx\nhost\nx\n utf8 \nx\n3050\n", "UTF8"},
        {"x\n/db\nx\nhost\nx\nWIN1252\n", "WIN1252"},
        // Only a character set's name reaches the connection's options.
        {"x\n/db\nx\nhost\nx\nUTF8;ISC_DPB_SQL_ROLE_NAME=X\n", "WIN1252"},
        {"x\n/db", "WIN1252"},
    };
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Ini.conf"));
    for (const auto& [text, charset] : cases) {
        testsupport::WriteFileBytes(file, QByteArray(text));
        EXPECT_EQ(IniConf::Read(file).Charset(), QString::fromLatin1(charset)) << text;
    }
}

// Unlike an empty or short file, which reads with defaults, an absent one throws.
TEST(IniConfTest, MissingFileIsAnError) {
    QTemporaryDir dir;
    EXPECT_THROW(IniConf::Read(dir.filePath(QStringLiteral("Ini.conf"))), IniConfError);
}

// ---- the account's pace, apart from the database

namespace {
// Time stands still until a test assigns "at", so half-hour pauses pass without waiting.
struct FixedClock : IClock {
    QDateTime at{QDate(2030, 1, 15), QTime(10, 0)};
    QDateTime Now() const override { return at; }
};
} // namespace

TEST(RitmoTest, EachPauseDoublesTheLastUpToHalfAnHourAndASendEndsIt) {
    FixedClock clock;
    // No limits: the pause never asks the database.
    TRitmo ritmo([]() -> QSqlDatabase { throw std::logic_error("no database"); }, clock, {}, 60);
    // The first pause is the 60 given to the constructor, then each is twice the last: 960 would
    // lead to 1920, which is held at 1800 and stays there.
    const int expected[] = {60, 120, 240, 480, 960, 1800, 1800};
    for (int seconds : expected) {
        const QDateTime ate = ritmo.Pausar(QStringLiteral("sem login"));
        EXPECT_EQ(clock.at.secsTo(ate), seconds);
        EXPECT_TRUE(ritmo.Pausado());
        EXPECT_FALSE(ritmo.Sondando());
        EXPECT_EQ(ritmo.Situacao(), QStringLiteral("Envio pausado até %1: sem login")
                                        .arg(ate.toString(QStringLiteral("HH:mm"))));
        // Its end passes: one row is tried, still paused in name.
        clock.at = ate;
        // The end itself is outside the pause: with the clock exactly at "ate", Pausado is already
        // false and Sondando true. Calling Pausar in this state, as the next round does, doubles
        // the pause.
        EXPECT_FALSE(ritmo.Pausado());
        EXPECT_TRUE(ritmo.Sondando());
        EXPECT_EQ(ritmo.Situacao(), QStringLiteral("Envio pausado, tentando uma linha: sem login"));
    }
    // Retomar tells whether there was a pause to end, so the second call gives false.
    EXPECT_TRUE(ritmo.Retomar());
    EXPECT_FALSE(ritmo.Sondando());
    EXPECT_TRUE(ritmo.Situacao().isEmpty());
    EXPECT_FALSE(ritmo.Retomar());
    // After a send went, the next pause starts over.
    EXPECT_EQ(clock.at.secsTo(ritmo.Pausar(QStringLiteral("x"))), 60);
    // With no limits set this too must answer without a connection, since the function given to
    // the constructor throws.
    EXPECT_FALSE(ritmo.Limite(QStringLiteral("11987654321")).has_value());
}

TEST(RitmoTest, TheLimitsAreReadFromTheQueueSectionWithNoLimitByDefault) {
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("ConfZErezav.ini"));
    // The file doesn't exist yet: this read returns the defaults and also writes them, which the
    // loop below checks.
    TConfigFila c = TConfigFila::Ler(ini);
    EXPECT_FALSE(c.Limites.Algum());
    EXPECT_EQ(c.PausaEnvioSegundos, 60);
    EXPECT_EQ(c.PausaNovosHoras, 24);
    // Written with their defaults, so the operator finds them.
    IniFile file(ini);
    // The "?" fallback tells a key that was never written from one written as 0.
    for (const char* key : {"Máximo por hora", "Máximo por dia", "Novos contatos por dia"})
        EXPECT_EQ(
            file.ReadString(QStringLiteral("fila"), QString::fromUtf8(key), QStringLiteral("?")),
            QStringLiteral("0"))
            << key;
    // Section and key names match whatever their case, the accented "Á" included: this must change
    // the "Máximo por hora" read as 30 below.
    file.WriteString(QStringLiteral("Fila"), QStringLiteral("MÁXIMO POR HORA"),
                     QStringLiteral("30"));
    file.WriteString(QStringLiteral("Fila"), QStringLiteral("Máximo por dia"),
                     QStringLiteral("-5"));
    file.WriteString(QStringLiteral("Fila"), QStringLiteral("Novos contatos por dia"),
                     QStringLiteral("20"));
    file.WriteString(QStringLiteral("Fila"), QStringLiteral("Pausa do envio (segundos)"),
                     QStringLiteral("99999"));
    file.WriteString(QStringLiteral("Fila"), QStringLiteral("Pausa de novos contatos (h)"),
                     QStringLiteral("48"));
    // "file" is still open here, so its writes must have reached the disk already for this read to
    // see them.
    c = TConfigFila::Ler(ini);
    EXPECT_EQ(c.Limites.PorHora, 30);
    EXPECT_EQ(c.Limites.PorDia, 0) << "not a count: the default";
    EXPECT_EQ(c.Limites.NovosPorDia, 20);
    // 99999 is above the range and is cut to 1800 seconds, whereas the negative count above is
    // dropped for its default.
    EXPECT_EQ(c.PausaEnvioSegundos, 30 * 60);
    EXPECT_EQ(c.PausaNovosHoras, 48);
}
