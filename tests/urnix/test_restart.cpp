// A session outlives a restart of the database server: its connection comes back by itself.
#include "MainModule.h"
#include "Mainm.h"
#include "TestSupport.h"
#include "urnix_test_db.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
struct Alerts : ui::AlertSink {
    std::vector<ui::Alert> list;
    void QueueAlert(ui::Alert a) override { list.push_back(std::move(a)); }
};
} // namespace

TEST(RestartTest, SessionWorksAgainOnceTheServerIsBack) {
    // The member is loaded before the stop, so the session holds a connection that has really been
    // used.
    const std::string db = urnixtest::FreshDatabase("restart");
    ASSERT_FALSE(db.empty());
    QTemporaryDir dir;
    urnixtest::WriteIniConf(dir.path().toStdString(), db);
    TUniMainModule module(dir.path().toStdString());
    Alerts alerts;
    TMainmForm form(module, alerts);
    module.UniGUIMainModuleCreate();
    form.edtMatricula->text = "1001";
    form.btnPesquisarClick();
    ASSERT_EQ(form.DataValue(*form.edtNome), "João da Silva");

    // This stops the database server itself, not just one connection, so no other test that needs
    // it may run at the same time.
    ASSERT_EQ(testsupport::RunScript(QStringLiteral("firebird.sh"), {QStringLiteral("stop")}), 0);
    EXPECT_THROW(form.btnPesquisarClick(), DbError); // reported to the operator, session kept
    ASSERT_EQ(testsupport::RunScript(QStringLiteral("firebird.sh"), {QStringLiteral("start")}), 0);

    // The same module is used without calling UniGUIMainModuleCreate again: reconnecting is part
    // of the next lookup, and the vote after it must work as well.
    form.btnPesquisarClick();
    EXPECT_EQ(form.DataValue(*form.edtNome), "João da Silva");
    form.edtVotarClick();
    ASSERT_FALSE(alerts.list.empty());
    EXPECT_EQ(alerts.list.back().title, "Sucesso");
}
