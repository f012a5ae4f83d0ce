// The messaging facade over the engine with a recording browser form: the two forms of a
// number, the order and spacing of sends, the number check and its bounded wait, each moved on
// by answers and timers and told once.
#include "EngineFixtures.h"
#include "RecordingForm.h"
#include "TestSupport.h"
#include "WhatApp_Class.h"
#include "settings/uZErezav.ConfigCEF.h"
#include "component/uZErezav.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace fixtures;

namespace {
// Stands in for the facade's dialogs so that no test waits on a modal box. Each box is answered at
// once and kept as "kind|text", a form the tests can compare whole, as in "warning|O sistema...".
struct AnsweredBoxes : IMessageBoxes {
    QStringList shown;
    void Error(const QString& t) override { shown << QStringLiteral("error|") + t; }
    void Warning(const QString& t) override { shown << QStringLiteral("warning|") + t; }
    bool Confirm(const QString& t) override {
        shown << QStringLiteral("confirm|") + t;
        return true;
    }
    // Answers as a cancelled prompt would, with no value, and leaves no entry in shown.
    std::optional<QString> Input(const QString&, const QString&, const QString&) override {
        return std::nullopt;
    }
};

// Records each pause and goes on at once from the event loop; during runs as a pause starts.
// Held pauses end only when Release is called.
struct Pauses : IPause {
    QList<int> waits;
    std::function<void()> during;
    bool hold = false;
    // The context is held weakly: a pause may outlast the object it was started for, and Release
    // must be able to tell.
    QList<QPair<QPointer<QObject>, std::function<void()>>> held;
    // The wait is noted before during runs, so a hook that looks at waits.size() counts the pause
    // now starting: it reads 2 in the second round. The zero timer keeps then out of this call,
    // and Qt drops it if context is destroyed first.
    void After(int ms, QObject* context, std::function<void()> then) override {
        waits << ms;
        if (during) during();
        if (hold)
            held << qMakePair(QPointer<QObject>(context), std::move(then));
        else
            QTimer::singleShot(0, context, std::move(then));
    }
    // Empties held before going through it, so a pause started later goes into a fresh list. A
    // continuation whose context has died is dropped; the others are posted to the event loop, not
    // run here.
    void Release() {
        for (auto& [context, then] : std::exchange(held, {}))
            if (context) QTimer::singleShot(0, context.data(), std::move(then));
    }
};

// Runs the event loop until done holds or ms pass.
bool RunUntil(const std::function<bool()>& done, int ms = 10000) {
    QElapsedTimer t;
    t.start();
    // processEvents does not wait for events to arrive, so this loop polls. The 20 ms cap on a
    // round keeps a steady stream of events from hiding the deadline.
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asks once more, so a condition met in the last round counts even if the time ran out
    // meanwhile.
    return done();
}

// The fixture is itself the host each TWhatsApp is built on: the facade reaches the engine, the
// boxes, the pause and the two check flags through it. The flags are handed out by reference, so a
// test plays the arriving answer by setting them.
struct FacadeTest : ::testing::Test, IFacadeHost {
    QTemporaryDir dir;
    QStringList formLog;
    // Clears itself when the form is deleted elsewhere, which lets TearDown delete it without
    // knowing whether it is already gone.
    QPointer<RecordingForm> form;
    std::unique_ptr<ZErezav> engine;
    AnsweredBoxes boxes;
    Pauses pauses;
    bool verificou = false, fone = false;
    int warnings = 0;

    ZErezav& Engine() override { return *engine; }
    IMessageBoxes& Boxes() override { return boxes; }
    IPause& Pause() override { return pauses; }
    bool& Verificou() override { return verificou; }
    bool& FoneWhatsapp() override { return fone; }

    void SetUp() override {
        // The global settings come first, in a folder of this test's own, and the encoded script
        // is at PathJs before the engine is made.
        SetGlobalCEFApp(std::make_unique<TCEFConfig>(dir.path()));
        GlobalCEFApp->OpenSettings();
        testsupport::WriteFileBytes(GlobalCEFApp->PathJs(), ZErezavJS::EncodeLines(MakeScript()));
        ZErezav::Environment env;
        // The engine gets boxes of its own, so boxes.shown holds what the facade asked for and
        // nothing from the engine.
        env.Boxes = std::make_shared<RecordingBoxes>();
        env.FormFactory = [this](ZErezav&) -> IBrowserForm* {
            form = new RecordingForm(formLog);
            return form.data();
        };
        env.Terminating = [] { return false; };
        engine = std::make_unique<ZErezav>(nullptr, env);
        engine->Config().SetAutoDelay(0);
        engine->AjustNumber().LengthPhone = 8;
        engine->AjustNumber().DDIDefault = 55;
        engine->OnErroAndWarning = [this](QObject*, const QString&, const QString&) { ++warnings; };
    }
    void TearDown() override {
        // The engine goes while the global settings still exist. The form is deleted next if it is
        // still there; a cleared pointer makes that delete do nothing.
        engine.reset();
        delete form.data();
        FreeGlobalCEFApp();
    }
    // Takes the engine through start, connected and initialized, the state from which a message
    // can start. Sends uses form without a null check, so tests call this first. A failed ASSERT
    // here leaves this helper, not the test that called it.
    void Ready() {
        engine->FormQrCodeStart(false);
        engine->Int_OnNotificationCenter(TTypeHeader::Th_Connected, {}, nullptr);
        engine->Int_OnNotificationCenter(TTypeHeader::Th_Initialized, {}, nullptr);
        ASSERT_EQ(engine->Status(), TStatusType::Inject_Initialized);
    }
    // Starts the message and runs until its end is told; nullopt when it did not start or
    // its end was never told.
    std::optional<TFimEnvio> Send(TWhatsApp& w) {
        std::optional<TFimEnvio> fim;
        int told = 0;
        if (!w.Enviar_Mensagem([&](const TFimEnvio& f) {
                fim = f;
                ++told;
            }))
            return std::nullopt;
        EXPECT_FALSE(fim) << "the end was told inside the call";
        // The result is not looked at: on a timeout fim is still empty, and the caller sees
        // nullopt.
        RunUntil([&] { return told > 0; });
        // One more round, so that a second telling already queued is counted before the check.
        QCoreApplication::processEvents();
        EXPECT_LE(told, 1) << "the end was told twice";
        return fim;
    }
    // The page scripts of the sends, in order, as "kind:chat".
    QStringList Sends() {
        // Lets scripts still queued in the event loop reach the form before they are read. Scripts
        // with neither of the two calls are left out of the list.
        QCoreApplication::processEvents();
        QStringList out;
        for (const QString& s : form->scripts) {
            const auto chat = [&](const char* fn) {
                const qsizetype at = s.indexOf(QLatin1String(fn));
                const qsizetype q1 = s.indexOf(u'"', at) + 1;
                return s.mid(q1, s.indexOf(u'"', q1) - q1);
            };
            if (s.contains(QLatin1String("sendMessageToID")))
                out << QStringLiteral("text:") + chat("sendMessageToID(");
            else if (s.contains(QLatin1String("sendImage"))) {
                // Here the chat is the second argument. The search finds the first quote, comma,
                // quote, and the 3 steps over them. It relies on those two arguments being written
                // without a space between them.
                const qsizetype at = s.indexOf(QLatin1String("\",\"")) + 3;
                out << QStringLiteral("file:") + s.mid(at, s.indexOf(u'"', at) - at);
            }
        }
        return out;
    }
};
} // namespace

TEST_F(FacadeTest, TwoFormsOfTheNumber) {
    struct Case {
        const char* telefone;
        const char* com9;
        const char* sem9;
    };
    // Eleven characters lose the 9 after the area code, ten gain one there, and other lengths give
    // no form at all. Characters count, not digits: "(11)87654321" holds ten digits but is 12
    // long, so it gets none.
    const Case cases[] = {{"11987654321", "11987654321", "1187654321"},
                          {"1187654321", "11987654321", "1187654321"},
                          {"119876543210", "", ""},
                          {"123456789", "", ""},
                          {"", "", ""},
                          {"(11)87654321", "", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.telefone);
        TWhatsApp w(*this);
        w.Telefone = QString::fromLatin1(c.telefone);
        w.MontarVariantes();
        EXPECT_EQ(w.ComNono(), QString::fromLatin1(c.com9));
        EXPECT_EQ(w.SemNono(), QString::fromLatin1(c.sem9));
    }
}

TEST(NumberFormsTest, PlausibleNumbers) {
    // The check is a rough one: ten equal characters, too short a text or letters alone fail,
    // while 1198765432x passes with its one letter. What passes here can still be refused by the
    // engine.
    const std::pair<const char*, bool> cases[] = {{"11987654321", true}, {"0000000000", false},
                                                  {"aaaaaaaaaa", false}, {"123456789", false},
                                                  {"abcdefghij", false}, {"1198765432x", true}};
    for (const auto& [n, ok] : cases)
        EXPECT_EQ(TWhatsApp::NumeroPlausivel(QString::fromLatin1(n)), ok) << n;
}

TEST_F(FacadeTest, TextGoesToTheNinthDigitFormFirstTwoSecondsApart) {
    Ready();
    TWhatsApp w(*this);
    w.Telefone = QStringLiteral("11987654321");
    w.Mensagem = QStringLiteral("x");
    const auto fim = Send(w);
    ASSERT_TRUE(fim);
    EXPECT_TRUE(fim->Erro.isEmpty());
    EXPECT_EQ(Sends(), (QStringList{QStringLiteral("text:5511987654321@c.us"),
                                    QStringLiteral("text:551187654321@c.us")}));
    // Two sends, one pause: it lies between them, with none left over after the last.
    EXPECT_EQ(pauses.waits, (QList<int>{2000}));
}

TEST_F(FacadeTest, FileGoesToTheFormWithoutTheNinthDigitFirst) {
    Ready();
    const QString file = dir.path() + QStringLiteral("/nota.pdf");
    testsupport::WriteFileBytes(file, "pdf");
    TWhatsApp w(*this);
    w.Telefone = QStringLiteral("1187654321");
    w.Mensagem = QStringLiteral("x");
    w.Arquivo_Caminho = file;
    TEnvioLinha envio;
    QList<QPair<int, QString>> ended;
    envio.Terminou = [&](int ordem, const TStepResult& r) {
        EXPECT_EQ(r.kind, TStepResult::Kind::Sent) << r.Error.toStdString();
        ended << qMakePair(ordem, r.MessageId);
    };
    w.Envio = &envio;
    ASSERT_TRUE(Send(w));
    EXPECT_EQ(Sends(), (QStringList{QStringLiteral("text:5511987654321@c.us"),
                                    QStringLiteral("text:551187654321@c.us"),
                                    QStringLiteral("file:551187654321@c.us"),
                                    QStringLiteral("file:5511987654321@c.us")}));
    EXPECT_EQ(pauses.waits, (QList<int>{2000, 2000}));
    // One at a time, each with WhatsApp's id.
    EXPECT_EQ(ended, (QList<QPair<int, QString>>{{0, QStringLiteral("TEST1")},
                                                 {1, QStringLiteral("TEST2")},
                                                 {2, QStringLiteral("TEST3")},
                                                 {3, QStringLiteral("TEST4")}}));
    EXPECT_FALSE(envio.Parou);
    // The caption stays empty; the ticket follows it.
    static const QRegularExpression emptyCaption(QStringLiteral(R"(, "", \d+, ""\)$)"));
    for (const QString& s : form->scripts)
        if (s.contains(QLatin1String("sendImage")))
            EXPECT_TRUE(emptyCaption.match(s).hasMatch()) << s.right(40).toStdString();
}

TEST_F(FacadeTest, NumberOfOtherLengthEndsWithTheEnginesErrorAndNothingReachesThePage) {
    Ready();
    TWhatsApp w(*this);
    w.Telefone = QStringLiteral("119876543210");
    w.Mensagem = QStringLiteral("x");
    // A bad number still counts as a started message: the call returns true and the error comes
    // later, through the end.
    auto fim = Send(w);
    ASSERT_TRUE(fim);
    EXPECT_TRUE(fim->NumeroInvalido);
    EXPECT_FALSE(fim->Erro.isEmpty());
    EXPECT_TRUE(Sends().isEmpty());
    // No form carries over from an earlier send.
    w.Telefone = QStringLiteral("11987654321");
    // Fills both forms from a good number first. Had they stayed, the send below would show two
    // texts to 11987654321.
    w.MontarVariantes();
    w.Telefone = QStringLiteral("123456789");
    fim = Send(w);
    ASSERT_TRUE(fim);
    EXPECT_TRUE(fim->NumeroInvalido);
    EXPECT_TRUE(Sends().isEmpty());
}

// The first form is a number, the second is not: the first goes, the row ends with the error.
TEST_F(FacadeTest, AnErrorAtTheSecondFormEndsTheMessageAfterTheFirstWent) {
    Ready();
    TWhatsApp w(*this);
    // Eleven characters, so both forms exist. Without the letter the first is 1198765431, ten
    // digits, and goes out with 55 in front; the second, 11876543a1, leaves nine digits and is
    // refused.
    w.Telefone = QStringLiteral("119876543a1");
    w.Mensagem = QStringLiteral("x");
    TEnvioLinha envio;
    QList<int> ended;
    envio.Terminou = [&](int ordem, const TStepResult&) { ended << ordem; };
    w.Envio = &envio;
    const auto fim = Send(w);
    ASSERT_TRUE(fim);
    EXPECT_TRUE(fim->NumeroInvalido) << fim->Erro.toStdString();
    // Terminou is told for the send that was made; the form the engine rejected shows in the
    // message's end instead.
    EXPECT_EQ(ended, QList<int>{0});
    EXPECT_EQ(Sends(), QStringList{QStringLiteral("text:551198765431@c.us")});
}

TEST_F(FacadeTest, EngineNotReadyWarnsOrStaysQuietAndSendsNothing) {
    // Ready is not called here, so the engine has not reached the state a send needs.
    TWhatsApp w(*this);
    w.Telefone = QStringLiteral("11987654321");
    w.Mensagem = QStringLiteral("x");
    bool told = false;
    EXPECT_FALSE(w.Enviar_Mensagem([&](const TFimEnvio&) { told = true; }));
    EXPECT_EQ(boxes.shown,
              QStringList{QStringLiteral("warning|O sistema não esta conectado ao WhatsApp")});
    // Turns off the box, not the refusal: the call still returns false, and shown stays at the one
    // earlier warning.
    w.AvisarDesconectado = false;
    EXPECT_FALSE(w.Enviar_Mensagem([&](const TFimEnvio&) { told = true; }));
    EXPECT_EQ(boxes.shown.size(), 1);
    QCoreApplication::processEvents();
    EXPECT_FALSE(told) << "a message that never started told an end";
}

TEST_F(FacadeTest, ARowStopsAtTheSendWhatsAppRefused) {
    Ready();
    TWhatsApp w(*this);
    w.Telefone = QStringLiteral("11987654321");
    w.Mensagem = QStringLiteral("x");
    TEnvioLinha envio;
    w.Envio = &envio;
    form->refuseNext = QStringLiteral("conta limitada");
    // The message's end is told after a refusal too; what stopped the row is read from Parou.
    ASSERT_TRUE(Send(w));
    ASSERT_TRUE(envio.Parou);
    EXPECT_EQ(envio.Parou->kind, TStepResult::Kind::Refused);
    EXPECT_EQ(envio.Parou->Error, QStringLiteral("conta limitada"));
    EXPECT_EQ(Sends(), QStringList{QStringLiteral("text:5511987654321@c.us")})
        << "the send after a refusal was made";
    EXPECT_EQ(warnings, 1) << "the engine tells the program what the page refused";
}

TEST_F(FacadeTest, SendsWhatsAppTookEarlierAreNotMadeAgain) {
    Ready();
    const QString file = dir.path() + QStringLiteral("/nota.pdf");
    testsupport::WriteFileBytes(file, "pdf");
    struct Case {
        const char* name;
        QString text;
        // The ordem numbers of sends already accepted. With {0} taken, 1, 2 and 3 remain: the text
        // without the ninth digit, then both files.
        QList<int> taken;
        QStringList expected;
    };
    const Case cases[] = {
        {"text with the ninth digit taken",
         QStringLiteral("x"),
         {0},
         {QStringLiteral("text:551187654321@c.us"), QStringLiteral("file:551187654321@c.us"),
          QStringLiteral("file:5511987654321@c.us")}},
        {"both texts taken",
         QStringLiteral("x"),
         {0, 1},
         {QStringLiteral("file:551187654321@c.us"), QStringLiteral("file:5511987654321@c.us")}},
        // A row with a file and no text sends the file only.
        {"no text",
         QStringLiteral("  "),
         {},
         {QStringLiteral("file:551187654321@c.us"), QStringLiteral("file:5511987654321@c.us")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The form and its scripts are shared by the cases, so the sends of the case before must
        // go first.
        form->scripts.clear();
        TWhatsApp w(*this);
        w.Telefone = QStringLiteral("11987654321");
        w.Mensagem = c.text;
        w.Arquivo_Caminho = file;
        TEnvioLinha envio;
        envio.JaAceitos = c.taken;
        w.Envio = &envio;
        ASSERT_TRUE(Send(w));
        EXPECT_EQ(Sends(), c.expected);
        EXPECT_FALSE(envio.Parou);
    }
    // The first argument stands for a text and adds 0 and 1, the second for a file and adds 2 and
    // 3.
    EXPECT_EQ(TEnvioLinha::Ordens(true, false), (QList<int>{0, 1}));
    EXPECT_EQ(TEnvioLinha::Ordens(false, true), (QList<int>{2, 3}));
    EXPECT_EQ(TEnvioLinha::Ordens(true, true), (QList<int>{0, 1, 2, 3}));
}

TEST_F(FacadeTest, ImplausibleNumbersAreRefusedWithoutAskingTheEngine) {
    Ready();
    for (const char* n : {"0000000000", "xxxxxxxxxx", "123456789"}) {
        TWhatsApp w(*this);
        w.Telefone = QString::fromLatin1(n);
        std::optional<bool> verdict;
        w.Verificar_Celular([&](bool v) { verdict = v; });
        // Even a refusal that needs no answer comes through the event loop, so callers can count
        // on Verificar_Celular returning before the verdict.
        EXPECT_FALSE(verdict) << "told inside the call";
        ASSERT_TRUE(RunUntil([&] { return verdict.has_value(); })) << n;
        EXPECT_FALSE(*verdict) << n;
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(form->scripts.isEmpty());
    // No pause means that no round of waiting was begun for these numbers.
    EXPECT_TRUE(pauses.waits.isEmpty());
}

TEST_F(FacadeTest, NumberCheckTakesTheAnswerOrGivesUpAfterItsRounds) {
    Ready();
    TWhatsApp w(*this);
    w.Telefone = QStringLiteral("11987654321");
    // The answer arrives during the second round.
    pauses.during = [&] {
        // verificou says that an answer came, fone what it was. Both are set as the second pause
        // starts, so the check finds them after it and begins no third round.
        if (pauses.waits.size() == 2) {
            verificou = true;
            fone = true;
        }
    };
    std::optional<bool> verdict;
    w.Verificar_Celular([&](bool v) { verdict = v; });
    ASSERT_TRUE(RunUntil([&] { return verdict.has_value(); }));
    EXPECT_TRUE(*verdict);
    EXPECT_EQ(pauses.waits.size(), 2);
    // No answer: the rounds run out and the previous verdict stands.
    pauses.waits.clear();
    pauses.during = nullptr;
    // verificou is left true from the first check. The full count of rounds below therefore also
    // shows that a new check does not take the old answer for its own.
    fone = false;
    verdict.reset();
    w.Verificar_Celular([&](bool v) { verdict = v; });
    ASSERT_TRUE(RunUntil([&] { return verdict.has_value(); }));
    EXPECT_FALSE(*verdict);
    EXPECT_EQ(pauses.waits.size(), TWhatsApp::kRodadasConsulta);
}

// A facade that goes away mid-message tells nothing more and sends nothing more.
TEST_F(FacadeTest, AFacadeEndedDuringItsPauseSendsNoMore) {
    Ready();
    pauses.hold = true;
    bool told = false;
    {
        TWhatsApp w(*this);
        w.Telefone = QStringLiteral("11987654321");
        w.Mensagem = QStringLiteral("x");
        ASSERT_TRUE(w.Enviar_Mensagem([&](const TFimEnvio&) { told = true; }));
        // The first pause starts after the first send, so the facade is destroyed with one text
        // out and the second still waiting.
        ASSERT_TRUE(RunUntil([&] { return !pauses.waits.isEmpty(); }));
    }
    pauses.Release();
    // Several rounds, so that a continuation wrongly kept alive would have time to send or to tell
    // the end.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_FALSE(told);
    EXPECT_EQ(Sends(), QStringList{QStringLiteral("text:5511987654321@c.us")});
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // The timers and processEvents used above need an application object, so main is written out
    // here. It is made after InitGoogleTest, which takes its own flags out of argv.
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
