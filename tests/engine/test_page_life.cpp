// The page's life under the engine: recycled, lost, killed while it comes back, reloaded,
// taken by another window; each way out of a page ends the same way, and a new page follows.
#include "BrowserFixtures.h"
#include "browser/PageHost.h"

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <unistd.h>

using namespace browser;

namespace {
QTemporaryDir* g_folder;
StandIn* g_standIn;
bool g_runtime = false;

class BrowserTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(ReadyAndLoggedOut(*g_standIn, g_folder->path(), g_runtime));
    }
    StandIn& standIn = *g_standIn;
};
} // namespace

// ---- recycling the page

namespace {
qint64 RendererPid() {
    for (const ProcessResident& p : ProcessTreeByProcess())
        if (p.Role == QLatin1String("renderer")) return p.Pid;
    return 0;
}
} // namespace

// A small memory limit: the page is recycled at the first check. The login stays, the page
// gets a new renderer, and a send handed over meanwhile goes out once, after the page is back.
TEST_F(BrowserTest, RecyclingLoadsANewPageKeepsTheLoginAndSendsWhatWaited) {
    Engine e;
    e.z->Config().SetAutoDelay(0);
    e.z->RecycleCheckMs = 300;
    e.z->RecycleSettleMs = 300;
    ASSERT_TRUE(e.PairAndInitialize(standIn));
    const qint64 rendererBefore = RendererPid();
    QList<ZErezav::TPageRecycle> told;
    e.z->OnPageRecycled = [&](QObject*, const ZErezav::TPageRecycle& r) { told << r; };
    standIn.Post("/control/clear-records");
    GlobalCEFApp->RecycleMemoryMb = 1;
    ASSERT_TRUE(WaitFor([&] { return e.z->Recycling(); }, 5000));
    GlobalCEFApp->RecycleMemoryMb = 0; // once
    std::optional<TStepResult> during;
    e.z->Send(QStringLiteral("11987654321"), QStringLiteral("durante a recarga"),
              [&](const TStepResult& r) { during = r; });
    ASSERT_TRUE(WaitFor([&] { return during.has_value() && told.size() == 1; }, 60000));
    EXPECT_EQ(during->kind, TStepResult::Kind::Sent) << during->Error.toStdString();
    EXPECT_TRUE(told[0].LoginKept);
    EXPECT_GT(told[0].Before, 50ull << 20);
    EXPECT_GT(told[0].After, 50ull << 20);
    EXPECT_TRUE(told[0].Summary.startsWith(
        QString::fromUtf8("Página recarregada, login mantido (memória acima de 1 MB): ")))
        << told[0].Summary.toStdString();
    EXPECT_TRUE(e.z->Authenticated());
    EXPECT_EQ(e.disconnectedBrute, 0);
    EXPECT_TRUE(standIn.Get("/control/state").value("loggedIn", false));
    EXPECT_NE(RendererPid(), rendererBefore) << "the old page's renderer is still the one";

    // The page works as before: another send, and exactly one copy of each.
    std::optional<TStepResult> after;
    e.z->Send(QStringLiteral("11987654321"), QStringLiteral("depois da recarga"),
              [&](const TStepResult& r) { after = r; });
    ASSERT_TRUE(WaitFor([&] { return after.has_value(); }, 30000));
    EXPECT_EQ(after->kind, TStepResult::Kind::Sent) << after->Error.toStdString();
    QStringList bodies;
    for (const json& j : standIn.Records())
        if (j.value("kind", "") == "text") bodies << QString::fromStdString(j.value("body", ""));
    EXPECT_EQ(bodies, (QStringList{QStringLiteral("durante a recarga"),
                                   QStringLiteral("depois da recarga")}));
}

// The phone ended the session while the page was away: the new page shows a code, the
// connection ends, and what waited is refused instead of sent.
TEST_F(BrowserTest, ARecycledPageThatComesBackWithoutItsLoginEndsTheConnection) {
    Engine e;
    e.z->Config().SetAutoDelay(0);
    e.z->RecycleCheckMs = 300;
    ASSERT_TRUE(e.PairAndInitialize(standIn));
    e.Form()->RecycleLoginBoundMs = 5000;
    QList<ZErezav::TPageRecycle> told;
    e.z->OnPageRecycled = [&](QObject*, const ZErezav::TPageRecycle& r) { told << r; };
    GlobalCEFApp->RecycleMemoryMb = 1;
    ASSERT_TRUE(WaitFor([&] { return e.z->Recycling(); }, 5000));
    standIn.Post("/control/logout");
    GlobalCEFApp->RecycleMemoryMb = 0;
    std::optional<TStepResult> during;
    e.z->Send(QStringLiteral("11987654321"), QStringLiteral("nunca enviada"),
              [&](const TStepResult& r) { during = r; });
    ASSERT_TRUE(WaitFor([&] { return during.has_value() && told.size() == 1; }, 30000));
    EXPECT_EQ(during->kind, TStepResult::Kind::Refused);
    EXPECT_FALSE(told[0].LoginKept);
    ASSERT_TRUE(WaitFor([&] { return e.z->Status() == TStatusType::Inject_Destroy; }, 15000));
    EXPECT_GT(e.disconnectedBrute, 0);
    for (const json& j : standIn.Records())
        EXPECT_NE(j.value("body", ""), "nunca enviada");
}

// The browser killed while the recycled page loads: the recycling ends with the page, what
// waited is answered, the engine logs in again by itself and sends as before, each once.
TEST_F(BrowserTest, ABrowserKilledWhileTheRecycledPageLoadsLeavesNoEngineFrozen) {
    standIn.Post("/control/clear-records");
    Engine e;
    e.z->Config().SetAutoDelay(0);
    e.z->RecycleCheckMs = 300;
    e.z->RecycleSettleMs = 300;
    ASSERT_TRUE(e.PairAndInitialize(standIn));
    e.Form()->RestartPauseMs = 300;
    GlobalCEFApp->RecycleMemoryMb = 1;
    ASSERT_TRUE(WaitFor([&] { return e.z->Recycling(); }, 5000));
    GlobalCEFApp->RecycleMemoryMb = 0;
    std::optional<TStepResult> during;
    e.z->Send(QStringLiteral("11987654321"), QStringLiteral("durante a recarga"),
              [&](const TStepResult& r) { during = r; });
    qint64 pid = 0;
    ASSERT_TRUE(
        WaitFor([&] { return e.Form()->Page() && (pid = e.Form()->Page()->ProcessId()); }, 10000));
    ASSERT_EQ(::kill(pid_t(pid), SIGKILL), 0);
    ASSERT_TRUE(WaitFor([&] { return during.has_value(); }, 20000)) << "the send waits forever";
    EXPECT_NE(during->kind, TStepResult::Kind::Sent);
    EXPECT_FALSE(e.z->Recycling());
    EXPECT_NE(e.z->Status(), TStatusType::Inject_Initialized) << "online without a page";
    ASSERT_TRUE(WaitFor([&] { return e.z->Authenticated() && !e.z->Recycling(); }, 45000))
        << "the engine did not come back";
    std::optional<TStepResult> after;
    e.z->Send(QStringLiteral("11987654321"), QStringLiteral("depois da recarga"),
              [&](const TStepResult& r) { after = r; });
    ASSERT_TRUE(WaitFor([&] { return after.has_value(); }, 30000)) << "the engine froze";
    EXPECT_EQ(after->kind, TStepResult::Kind::Sent) << after->Error.toStdString();
    int duringCopies = 0, afterCopies = 0;
    for (const json& j : standIn.Records()) {
        duringCopies += j.value("body", "") == "durante a recarga";
        afterCopies += j.value("body", "") == "depois da recarga";
    }
    EXPECT_EQ(duringCopies, 0);
    EXPECT_EQ(afterCopies, 1);
    // The recycling checks run again on the new page.
    GlobalCEFApp->RecycleMemoryMb = 1;
    EXPECT_TRUE(WaitFor([&] { return e.z->Recycling(); }, 5000));
    GlobalCEFApp->RecycleMemoryMb = 0;
    EXPECT_TRUE(WaitFor([&] { return e.z->Authenticated() && !e.z->Recycling(); }, 45000));
}

// The engine ended the connection itself (the page navigated away under the page script,
// another window took the session): it connects again by itself, on the same login, and the
// operator's own disconnect is not undone.
TEST_F(BrowserTest, AForcedDisconnectIsFollowedByANewConnection) {
    struct Case {
        const char* name;
        std::function<void(Engine&, StandIn&)> force;
    };
    const Case cases[] = {
        {"navigation to about:blank",
         [](Engine& e, StandIn&) {
             e.Form()->Page()->Run(QStringLiteral("location.href = 'about:blank'"));
         }},
        {"conflict", [](Engine&, StandIn& s) { s.Post("/control/conflict"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        standIn.Post("/control/clear-records");
        Engine e;
        e.z->Config().SetAutoDelay(0);
        e.z->SetReconnectPauses(500, 2000);
        ASSERT_TRUE(e.PairAndInitialize(standIn));
        c.force(e, standIn);
        ASSERT_TRUE(WaitFor([&] { return e.disconnectedBrute > 0; }, 40000));
        ASSERT_TRUE(
            WaitFor([&] { return e.z->Status() != TStatusType::Inject_Initialized; }, 15000));
        ASSERT_TRUE(
            WaitFor([&] { return e.z->Status() == TStatusType::Inject_Initialized; }, 60000))
            << "no new connection; status " << e.z->StatusToStr().toStdString();
        std::optional<TStepResult> after;
        e.z->Send(QStringLiteral("11987654321"), QStringLiteral("de volta"),
                  [&](const TStepResult& r) { after = r; });
        ASSERT_TRUE(WaitFor([&] { return after.has_value(); }, 30000));
        EXPECT_EQ(after->kind, TStepResult::Kind::Sent) << after->Error.toStdString();

        // The operator's disconnect stays.
        e.z->Disconnect();
        ASSERT_TRUE(WaitFor([&] { return e.z->Status() == TStatusType::Inject_Destroy; }, 20000));
        Idle(3000);
        EXPECT_EQ(e.z->Status(), TStatusType::Inject_Destroy);
        EXPECT_FALSE(e.z->Reconnecting());
    }
}

int main(int argc, char** argv) {
    return BrowserTestMain(argc, argv, g_folder, g_standIn, "--no-child",
                           [](const QString&) { return 2; });
}
