#include "settings/uZErezav.Config.h"
#include "settings/uZErezav.ConfigCEF.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// A configuration object in a program folder of its own, not started.
struct ConfigTest : ::testing::Test {
    QTemporaryDir dir;
    void SetUp() override { SetGlobalCEFApp(std::make_unique<TCEFConfig>(dir.path())); }
    void TearDown() override { FreeGlobalCEFApp(); }
};
} // namespace

TEST_F(ConfigTest, CreateSetsWorkingValues) {
    ZErezavConfig c(nullptr);
    EXPECT_TRUE(c.ControlSend());
    EXPECT_EQ(c.ControlSendTimeSec(), 8);
    EXPECT_FALSE(c.AutoStart());
    EXPECT_EQ(c.AutoDelay(), 2500);
    EXPECT_FALSE(c.AutoDelete());
    EXPECT_TRUE(c.ReceiveAttachmentAuto());
    EXPECT_EQ(c.ReceiveAttachmentPath(), dir.path() + QStringLiteral("/ZErezavAnexos/"));
    EXPECT_TRUE(QDir(dir.path() + QStringLiteral("/ZErezavAnexos")).exists());
    EXPECT_EQ(c.Zoom(), -1);
    EXPECT_EQ(c.LowBatteryIs(), 30);
    EXPECT_EQ(c.SecondsMonitor(), 3);
    EXPECT_TRUE(c.SyncContacts());
    EXPECT_TRUE(c.ShowRandom());
}

TEST_F(ConfigTest, NumericSetterRules) {
    struct Case {
        int in, zoom, seconds, sendTime;
    };
    // Zoom: positive negated, floor -5. SecondsMonitor: below 1 means 3. ControlSendTimeSec:
    // floor 3.
    const Case cases[] = {{3, -3, 3, 3},  {-9, -5, 3, 3}, {0, 0, 3, 3},  {1, -1, 1, 3},
                          {-2, -2, 3, 3}, {6, -5, 6, 6},  {2, -2, 2, 3}, {-5, -5, 3, 3}};
    for (const Case& k : cases) {
        ZErezavConfig c(nullptr);
        c.SetZoom(qint16(k.in));
        c.SetSecondsMonitor(k.in);
        c.SetControlSendTimeSec(qint16(k.in));
        EXPECT_EQ(c.Zoom(), k.zoom) << k.in;
        EXPECT_EQ(c.SecondsMonitor(), k.seconds) << k.in;
        EXPECT_EQ(c.ControlSendTimeSec(), k.sendTime) << k.in;
    }
}

TEST_F(ConfigTest, LowBatteryRange) {
    ZErezavConfig c(nullptr);
    for (int ok : {5, 90, 72}) {
        c.SetLowBatteryIs(qint16(ok));
        EXPECT_EQ(c.LowBatteryIs(), ok);
    }
    for (int bad : {4, 91, -1}) {
        try {
            c.SetLowBatteryIs(qint16(bad));
            ADD_FAILURE() << bad << " accepted";
        } catch (const ConfigValueError& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("O valor deve estar entre 5 e 90"));
        }
        EXPECT_EQ(c.LowBatteryIs(), 72);
    }
}

TEST_F(ConfigTest, ZoomChangeIsAnnouncedOnce) {
    ZErezavConfig c(nullptr);
    std::vector<TTypeHeader> seen;
    c.OnNotificationCenter = [&](TTypeHeader h, const QString& v, TClassPadrao* o) {
        EXPECT_TRUE(v.isEmpty());
        EXPECT_EQ(o, nullptr);
        seen.push_back(h);
    };
    c.SetZoom(-1); // equal to the current value: nothing
    c.SetZoom(2);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], TTypeHeader::Th_AlterConfig);
}

TEST_F(ConfigTest, AttachmentFolderThatCannotBeCreated) {
    ZErezavConfig c(nullptr);
    QFile blocker(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString base = dir.filePath(QStringLiteral("file"));
    try {
        c.SetReceiveAttachmentPath(base);
        ADD_FAILURE() << "no error";
    } catch (const ConfigValueError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Erro ao criar diretório em ") + base +
                                   QStringLiteral("/ZErezavAnexos"));
    }
    EXPECT_EQ(c.ReceiveAttachmentPath(), dir.path() + QStringLiteral("/ZErezavAnexos/"));
}

TEST(IniDateTimeTest, ParsesTheStoredForms) {
    const QDateTime now(QDate(2026, 12, 15), QTime(10, 0));
    EXPECT_EQ(ParseIniDateTime(QStringLiteral("14/12/26 09:08:07"), now),
              QDateTime(QDate(2026, 12, 14), QTime(9, 8, 7)));
    EXPECT_EQ(ParseIniDateTime(QStringLiteral("01/01/1500 05:00:00"), now),
              QDateTime(QDate(1500, 1, 1), QTime(5, 0)));
    EXPECT_EQ(ParseIniDateTime(QStringLiteral("01/01/80 00:00:00"), now).date().year(), 1980);
    EXPECT_FALSE(ParseIniDateTime(QStringLiteral("31/02/26 00:00:00"), now).isValid());
    EXPECT_FALSE(ParseIniDateTime(QStringLiteral("ontem"), now).isValid());
    EXPECT_EQ(FormatIniDateTime(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5))),
              QStringLiteral("02/01/26 03:04:05"));
}
