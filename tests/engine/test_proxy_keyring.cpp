// Proxy settings: every key in "Config NetWork", the password only in the user's keyring.
#include "EngineFixtures.h"
#include "TestSupport.h"
#include "platform/SecretStore.h"
#include "settings/uZErezav.ConfigCEF.h"
#include "component/uZErezav.ConsoleForm.h"
#include "component/uZErezav.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <optional>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// Mixes a blank, a semicolon, an at sign and accented letters, so a lossy conversion on the way to
// the keyring or back shows as a mismatch.
const QString kPassword = QStringLiteral("s3nh@ forte;ção");

// Runs the event loop on the calling thread until pred holds or ms milliseconds have passed. pred
// is asked once more at the end, so it must bear being called again after it has returned true.
template <class Pred> bool PumpUntil(Pred pred, int ms = 20000) {
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return pred();
}

// Turns the callback of secrets::Read into a return value by pumping events. An empty result can
// mean no stored value or no answer in time; the expectation on the pump tells the two apart.
std::optional<QString> ReadSecret(const QString& key) {
    bool answered = false;
    std::optional<QString> got;
    secrets::Read(key, [&](std::optional<QString> v, const QString&) {
        got = v;
        answered = true;
    });
    EXPECT_TRUE(PumpUntil([&] { return answered; }));
    return got;
}

class ProxyTest : public ::testing::Test {
  protected:
    // The order matters: the settings are opened and the script file written before the engine is
    // made, because its constructor refuses a global object that has not been started up.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        SetGlobalCEFApp(std::make_unique<TCEFConfig>(dir.path()));
        GlobalCEFApp->OpenSettings();
        testsupport::WriteFileBytes(GlobalCEFApp->PathJs(),
                                    ZErezavJS::EncodeLines(fixtures::MakeScript()));
        ZErezav::Environment env;
        env.Boxes = boxes;
        engine = std::make_unique<ZErezav>(nullptr, env);
        form = new TFrmConsoleForm(*engine);
    }
    // The form holds a reference to the engine, so it goes first, and the global object both use
    // goes last. If SetUp stopped at its assertion, form is still null and delete does nothing.
    void TearDown() override {
        delete form;
        engine.reset();
        FreeGlobalCEFApp();
    }
    // The dialog's whole flow, keyring included; its answer.
    std::optional<bool> Configure() {
        // Stays empty until the dialog's callback runs, so a missing answer equals neither true
        // nor false and fails the caller's comparison too.
        std::optional<bool> result;
        form->ConfigureNetWork([&](bool ok) { result = ok; });
        EXPECT_TRUE(PumpUntil([&] { return result.has_value(); }));
        return result;
    }
    QByteArray Ini() const { return testsupport::ReadFileBytes(dir.path() + "/ConfZErezav.ini"); }
    // The dialog as an operator fills it.
    void Answer(const QString& port, bool confirm = true) {
        // Captures by value because the dialog runs later, from Configure, when Answer has
        // returned and its parameters are gone.
        form->ProxyDialog = [=](ProxyDialogValues& v) {
            v.Settings.ProxyType = ProxySettings::FixedServers;
            v.Settings.ProxyScheme = ProxySettings::Socks5;
            v.Settings.ProxyServer = QStringLiteral("proxy.associacao.local");
            // The port is handed over as typed text, so turning it into a number is left to the
            // code under test.
            v.PortText = port;
            v.Settings.ProxyUsername = QStringLiteral("ana");
            v.Settings.ProxyPassword = kPassword;
            v.Settings.ProxyByPassList = QStringLiteral("127.0.0.1;*.local");
            v.Settings.CustomHeaderName = QStringLiteral("X-Associacao");
            v.Settings.CustomHeaderValue = QStringLiteral("Mensor");
            v.Settings.MaxConnectionsPerProxy = 12;
            return confirm;
        };
    }
    QTemporaryDir dir;
    std::shared_ptr<fixtures::RecordingBoxes> boxes = std::make_shared<fixtures::RecordingBoxes>();
    std::unique_ptr<ZErezav> engine;
    TFrmConsoleForm* form = nullptr;
};
} // namespace

TEST_F(ProxyTest, KeyringHoldsThePasswordAndTheFileEveryOtherKey) {
    Answer(QStringLiteral("1080"));
    ASSERT_EQ(Configure(), true) << boxes->shown.join('\n').toStdString();
    const QByteArray ini = Ini();
    EXPECT_FALSE(ini.contains(kPassword.toUtf8()));
    // The plain ASCII start is searched for on its own: it would still be found if the accented
    // letters had been written in another encoding, which the check above would miss.
    EXPECT_FALSE(ini.contains("s3nh@"));
    // Each text is looked for anywhere in the file, so order is not checked. The password's key is
    // present but holds a fixed marker in place of the value.
    for (const char* line :
         {"[Config NetWork]", "ProxyType=3", "ProxyServer=proxy.associacao.local", "ProxyPort=1080",
          "ProxyUsername=ana", "ProxyPassword=(chaveiro)",
          "ProxyScriptURL=", "ProxyByPassList=127.0.0.1;*.local", "CustomHeaderName=X-Associacao",
          "CustomHeaderValue=Mensor", "MaxConnectionsPerProxy=12", "ProxyScheme=2"})
        EXPECT_TRUE(ini.contains(line)) << line;
    EXPECT_EQ(ReadSecret(QStringLiteral("ProxyPassword")).value_or(QString()), kPassword);
    const ProxySettings back = GlobalCEFApp->ReadProxySettings();
    EXPECT_EQ(back.ProxyServer, QStringLiteral("proxy.associacao.local"));
    EXPECT_EQ(back.ProxyPort, 1080);
    // The marker in the file must read back as an empty password, not be passed on as if it were
    // one.
    EXPECT_TRUE(back.ProxyPassword.isEmpty());
    EXPECT_TRUE(GlobalCEFApp->ChromiumFlags().contains(
        QStringLiteral("--proxy-server=socks5://proxy.associacao.local:1080")));
    EXPECT_TRUE(boxes->shown.isEmpty());
    // A later start reads the password back from the keyring for the browser, once.
    GlobalCEFApp->Proxy = back;
    bool loaded = false;
    GlobalCEFApp->LoadProxyPassword(form, [&] { loaded = true; });
    ASSERT_TRUE(PumpUntil([&] { return loaded; }));
    EXPECT_EQ(GlobalCEFApp->Options().ProxyPassword, kPassword);
    // And the dialog shows it again.
    GlobalCEFApp->Proxy.ProxyPassword.clear();
    QString shown;
    form->ProxyDialog = [&](ProxyDialogValues& v) {
        // Notes the password the dialog was given, then cancels. Cancelling still answers true, so
        // the expectation below holds without anything being confirmed.
        shown = v.Settings.ProxyPassword;
        return false;
    };
    EXPECT_EQ(Configure(), true);
    EXPECT_EQ(shown, kPassword);
}

TEST_F(ProxyTest, CancelledDialogAnswersTrueAndChangesNothing) {
    const QByteArray before = Ini();
    Answer(QStringLiteral("1080"), false);
    EXPECT_EQ(Configure(), true);
    EXPECT_EQ(Ini(), before);
}

TEST_F(ProxyTest, PortThatIsNoNumberRaisesAndWritesNothing) {
    const QByteArray before = Ini();
    // Begins with digits on purpose: a conversion that stops at the first letter would accept it
    // as port 80.
    Answer(QStringLiteral("80a"));
    // Called directly, without Configure, because the error comes out of the call itself and there
    // is no answer to wait for.
    EXPECT_THROW(form->ConfigureNetWork(), EngineError);
    EXPECT_EQ(Ini(), before);
}

// Run with no reachable session bus.
TEST_F(ProxyTest, NoKeyringStoresNothingAndSaysWhy) {
    const QByteArray before = Ini();
    Answer(QStringLiteral("1080"));
    EXPECT_EQ(Configure(), false);
    // The other settings are held back as well, so the file never carries the marker for a
    // password that was not stored.
    EXPECT_EQ(Ini(), before);
    // A fatal check, since the next line reads the first entry.
    ASSERT_EQ(boxes->shown.size(), 1);
    EXPECT_TRUE(boxes->shown[0].contains(QStringLiteral(
        "A senha do proxy não foi gravada: o chaveiro do usuário não está acessível")))
        << boxes->shown[0].toStdString();
}

// The application object must exist before the form is built and events are pumped, and it must
// outlive the tests. It is made after the test library has taken its own flags out of argv.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
