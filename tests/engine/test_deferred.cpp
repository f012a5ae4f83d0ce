// Deferred scripts never outlive their form or the application: the probe ends both while
// scripts are pending, many times over.
#include <QCoreApplication>
#include <QProcess>
#include <gtest/gtest.h>

TEST(DeferredScriptsTest, EndingFormAndApplicationWithScriptsPending) {
    for (const char* order : {"form-first", "form-last"}) {
        for (int run = 0; run < 25; ++run) {
            QProcess probe;
            probe.start(QStringLiteral(DEFERRED_PROBE), {QString::fromLatin1(order)});
            ASSERT_TRUE(probe.waitForFinished(30000));
            ASSERT_EQ(probe.exitStatus(), QProcess::NormalExit)
                << order << " run " << run << " crashed";
            ASSERT_EQ(probe.exitCode(), 0) << order << " run " << run;
        }
    }
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
