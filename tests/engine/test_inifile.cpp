#include "TestSupport.h"
#include "platform/IniFile.h"
#include "platform/TextCodec.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

namespace {
struct IniFileTest : ::testing::Test {
    QTemporaryDir dir;
    // Must stay below dir, because members are built in declaration order and this initializer
    // calls dir. Only the name is made here, so a test that skips WriteFileBytes starts without a
    // file.
    QString file = dir.filePath(QStringLiteral("ConfZErezav.ini"));
};
} // namespace

TEST_F(IniFileTest, ReadsAccentedKeysWrittenByTheWindowsBuild) {
    // "Ultima interação" and "ZErezav Versão" in Windows-1252, CR LF line ends.
    WriteFileBytes(file, "[Zerezav Comp]\r\nUltima intera\xE7\xE3o=14/12/26 10:11:12\r\n"
                         "ZErezav Vers\xE3o=1.0.2.18\r\n");
    IniFile ini(file);
    EXPECT_EQ(
        ini.ReadString(QStringLiteral("Zerezav Comp"), QStringLiteral("Ultima interação"), {}),
        QStringLiteral("14/12/26 10:11:12"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("ZEREZAV COMP"), QStringLiteral("zerezav versão"), {}),
              QStringLiteral("1.0.2.18"));
}

TEST_F(IniFileTest, ReadsUtf8AndWritesWindows1252) {
    WriteFileBytes(file, "[Zerezav Comp]\nUltima intera\xC3\xA7\xC3\xA3o=x\n");
    IniFile ini(file);
    // Writing one key re-encodes the whole file: the untouched UTF-8 key must come back with E7 E3
    // for its accents, and its LF as CR LF.
    ini.WriteString(QStringLiteral("Zerezav Comp"), QStringLiteral("CEF4 Versão"),
                    QStringLiteral("78"));
    const QByteArray bytes = ReadFileBytes(file);
    EXPECT_TRUE(bytes.contains("Ultima intera\xE7\xE3o=x\r\n")) << bytes.toStdString();
    EXPECT_TRUE(bytes.contains("CEF4 Vers\xE3o=78\r\n"));
    EXPECT_EQ(
        ini.ReadString(QStringLiteral("zerezav comp"), QStringLiteral("ultima interação"), {}),
        QStringLiteral("x"));
}

TEST_F(IniFileTest, KeepsTextOutsideWindows1252) {
    IniFile ini(file);
    const QString value = QStringLiteral("C:/Usuários/李/CEF/");
    ini.WriteString(QStringLiteral("Path Defines"), QStringLiteral("Cache"), value);
    EXPECT_EQ(ini.ReadString(QStringLiteral("Path Defines"), QStringLiteral("Cache"), {}), value);
}

TEST_F(IniFileTest, ReplacesInPlaceAndKeepsOtherSectionsAndKeys) {
    WriteFileBytes(file, "; comentario\r\n[Path Defines]\r\nFrameWork=old\r\nOutra=1\r\n\r\n"
                         "[Config NetWork]\r\nProxyType=0\r\n");
    IniFile ini(file);
    ini.WriteString(QStringLiteral("path defines"), QStringLiteral("FRAMEWORK"),
                    QStringLiteral("new"));
    ini.WriteString(QStringLiteral("Path Defines"), QStringLiteral("Data User"),
                    QStringLiteral("D"));
    // A new key joins the end of its section, before the blank line; a new section goes to the end
    // of the file after a blank line.
    ini.WriteString(QStringLiteral("Informacao"), QStringLiteral("Valor True"),
                    QStringLiteral("1"));
    EXPECT_EQ(ReadFileBytes(file),
              QByteArray("; comentario\r\n[Path Defines]\r\nFrameWork=new\r\n"
                         "Outra=1\r\nData User=D\r\n\r\n[Config NetWork]\r\n"
                         "ProxyType=0\r\n\r\n[Informacao]\r\nValor True=1\r\n"));
}

TEST_F(IniFileTest, MissingValuesAndBooleans) {
    // A number other than 0 reads as true, so -1 does. E has an empty value yet still exists.
    WriteFileBytes(file, "[S]\r\nA=0\r\nB=-1\r\nC=abc\r\nE=\r\n");
    IniFile ini(file);
    EXPECT_FALSE(ini.ReadBool(QStringLiteral("S"), QStringLiteral("A"), true));
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("S"), QStringLiteral("B"), false));
    EXPECT_TRUE(
        ini.ReadBool(QStringLiteral("S"), QStringLiteral("C"), true)); // not a number: default
    EXPECT_TRUE(ini.ValueExists(QStringLiteral("S"), QStringLiteral("E")));
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("S"), QStringLiteral("F")));
    EXPECT_EQ(ini.ReadString(QStringLiteral("T"), QStringLiteral("A"), QStringLiteral("def")),
              QStringLiteral("def"));
}

TEST_F(IniFileTest, UnwritableFileIsAnError) {
    IniFile ini(dir.path() + QStringLiteral("/no/such/folder/x.ini"));
    EXPECT_THROW(ini.WriteString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("V")),
                 IniWriteError);
}

TEST(TextCodecTest, ALogLineStaysOneLine) {
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("ID 5: ok"), QStringLiteral("ID 5: ok")},
        {QStringLiteral("ação"), QStringLiteral("ação")},
        {QStringLiteral("x\nID 77: enviado"), QStringLiteral("x\\nID 77: enviado")},
        {QStringLiteral("a\r\nb\tc"), QStringLiteral("a\\r\\nb\\tc")},
        {QString(QChar(0x1B)) + QStringLiteral("[2J"), QStringLiteral("\\u{001b}[2J")},
        {QString(QChar(0x2028)) + QString(QChar(0x202E)) + QString(QChar(0x85)),
         QStringLiteral("\\u{2028}\\u{202e}\\u{0085}")},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(textcodec::LogLine(in), out) << in.toStdString();
}

TEST(TextCodecTest, AsciiAndWindows1252) {
    // One question mark stands for each character, not each UTF-8 byte: ç and ã give two.
    EXPECT_EQ(textcodec::ToAscii7(QStringLiteral("ação €")), QByteArray("a??o ?"));
    EXPECT_EQ(textcodec::ToWin1252(QStringLiteral("€ç")), QByteArray("\x80\xE7"));
    EXPECT_EQ(textcodec::FromWin1252(QByteArray("\x80\xE7\x93")), QStringLiteral("€ç“"));
}
