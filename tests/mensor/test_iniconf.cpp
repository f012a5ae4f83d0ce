#include "IniConf.h"
#include "TestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(IniConfTest, LinesPortAndServer) {
    struct Case {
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
        // QByteArray stops at the first NUL, so a case's text cannot contain one.
        testsupport::WriteFileBytes(file, QByteArray(c.file));
        IniConf conf = IniConf::Read(file);
        // The file holds the bytes E7 E3, but the expected literal is UTF-8, so this passes only
        // if Read decodes them to "çã".
        EXPECT_EQ(conf.Path(), QString::fromUtf8(c.path)) << c.file;
        EXPECT_EQ(conf.Server(), QString::fromUtf8(c.server)) << c.file;
    }
}

// Unlike path and host, this value is trimmed and uppercased: " utf8 " gives "UTF8".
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

TEST(IniConfTest, MissingFileIsAnError) {
    // The new folder is empty; an existing but empty file reads without error.
    QTemporaryDir dir;
    EXPECT_THROW(IniConf::Read(dir.filePath(QStringLiteral("Ini.conf"))), IniConfError);
}
