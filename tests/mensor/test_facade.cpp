// The messaging facade over the engine with a recording browser form: the two forms of a
// number, the order and spacing of sends, the number check and its bounded wait.
#include "EngineFixtures.h"
#include "RecordingForm.h"
#include "TestSupport.h"
#include "WhatApp_Class.h"
#include "uZErezav.ConfigCEF.h"
#include "uZErezav.h"

#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace fixtures;

namespace {
struct AnsweredBoxes : IMessageBoxes {
    QStringList shown;
    void Error(const QString& t) override { shown << QStringLiteral("error|") + t; }
    void Warning(const QString& t) override { shown << QStringLiteral("warning|") + t; }
    bool Confirm(const QString& t) override {
        shown << QStringLiteral("confirm|") + t;
        return true;
    }
    std::optional<QString> Input(const QString&, const QString&, const QString&) override {
        return std::nullopt;
    }
};

// Records each pause and, where the facade waits for an answer, lets the engine run.
struct Pauses : IPause {
    QList<int> waits;
    std::function<void()> during;
    void Wait(int ms) override {
        waits << ms;
        if (during) during();
        QCoreApplication::processEvents();
    }
};

struct FacadeTest : ::testing::Test, IFacadeHost {
    QTemporaryDir dir;
    QStringList formLog;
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
        SetGlobalCEFApp(std::make_unique<TCEFConfig>(dir.path()));
        GlobalCEFApp->OpenSettings();
        testsupport::WriteFileBytes(GlobalCEFApp->PathJs(), ZErezavJS::EncodeLines(MakeScript()));
        ZErezav::Environment env;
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
        engine.reset();
        delete form.data();
        FrmConsole = nullptr;
        FreeGlobalCEFApp();
    }
    void Ready() {
        engine->FormQrCodeStart(false);
        engine->Int_OnNotificationCenter(TTypeHeader::Th_Connected, {}, nullptr);
        engine->Int_OnNotificationCenter(TTypeHeader::Th_Initialized, {}, nullptr);
        ASSERT_EQ(engine->Status(), TStatusType::Inject_Initialized);
    }
    // The page scripts of the sends, in order, as "kind:chat".
    QStringList Sends() {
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
    ASSERT_TRUE(w.Enviar_Mensagem());
    EXPECT_EQ(Sends(), (QStringList{QStringLiteral("text:5511987654321@c.us"),
                                    QStringLiteral("text:551187654321@c.us")}));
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
    ASSERT_TRUE(w.Enviar_Mensagem());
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
    // The caption stays empty.
    for (const QString& s : form->scripts)
        if (s.contains(QLatin1String("sendImage"))) EXPECT_TRUE(s.endsWith(QLatin1String("\"\")")));
}

TEST_F(FacadeTest, NumberOfOtherLengthRaisesAndNothingReachesThePage) {
    Ready();
    TWhatsApp w(*this);
    w.Telefone = QStringLiteral("119876543210");
    w.Mensagem = QStringLiteral("x");
    EXPECT_THROW(w.Enviar_Mensagem(), std::exception);
    EXPECT_TRUE(Sends().isEmpty());
    // No form carries over from an earlier send.
    w.Telefone = QStringLiteral("11987654321");
    w.MontarVariantes();
    w.Telefone = QStringLiteral("123456789");
    EXPECT_THROW(w.Enviar_Mensagem(), std::exception);
    EXPECT_TRUE(Sends().isEmpty());
}

TEST_F(FacadeTest, EngineNotReadyWarnsOrStaysQuietAndSendsNothing) {
    TWhatsApp w(*this);
    w.Telefone = QStringLiteral("11987654321");
    w.Mensagem = QStringLiteral("x");
    EXPECT_FALSE(w.Enviar_Mensagem());
    EXPECT_EQ(boxes.shown,
              QStringList{QStringLiteral("warning|O sistema não esta conectado ao WhatsApp")});
    w.AvisarDesconectado = false;
    EXPECT_FALSE(w.Enviar_Mensagem());
    EXPECT_EQ(boxes.shown.size(), 1);
}

TEST_F(FacadeTest, ARowStopsAtTheSendWhatsAppRefused) {
    Ready();
    TWhatsApp w(*this);
    w.Telefone = QStringLiteral("11987654321");
    w.Mensagem = QStringLiteral("x");
    TEnvioLinha envio;
    w.Envio = &envio;
    form->refuseNext = QStringLiteral("conta limitada");
    ASSERT_TRUE(w.Enviar_Mensagem());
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
        form->scripts.clear();
        TWhatsApp w(*this);
        w.Telefone = QStringLiteral("11987654321");
        w.Mensagem = c.text;
        w.Arquivo_Caminho = file;
        TEnvioLinha envio;
        envio.JaAceitos = c.taken;
        w.Envio = &envio;
        ASSERT_TRUE(w.Enviar_Mensagem());
        EXPECT_EQ(Sends(), c.expected);
        EXPECT_FALSE(envio.Parou);
    }
    EXPECT_EQ(TEnvioLinha::Ordens(true, false), (QList<int>{0, 1}));
    EXPECT_EQ(TEnvioLinha::Ordens(false, true), (QList<int>{2, 3}));
    EXPECT_EQ(TEnvioLinha::Ordens(true, true), (QList<int>{0, 1, 2, 3}));
}

TEST_F(FacadeTest, ImplausibleNumbersAreRefusedWithoutAskingTheEngine) {
    Ready();
    for (const char* n : {"0000000000", "xxxxxxxxxx", "123456789"}) {
        TWhatsApp w(*this);
        w.Telefone = QString::fromLatin1(n);
        EXPECT_FALSE(w.Verificar_Celular()) << n;
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(form->scripts.isEmpty());
    EXPECT_TRUE(pauses.waits.isEmpty());
}

TEST_F(FacadeTest, NumberCheckTakesTheAnswerOrGivesUpAfterItsRounds) {
    Ready();
    TWhatsApp w(*this);
    w.Telefone = QStringLiteral("11987654321");
    // The answer arrives during the second round.
    pauses.during = [&] {
        if (pauses.waits.size() == 2) {
            verificou = true;
            fone = true;
        }
    };
    EXPECT_TRUE(w.Verificar_Celular());
    EXPECT_EQ(pauses.waits.size(), 2);
    // No answer: the rounds run out and the previous verdict stands.
    pauses.waits.clear();
    pauses.during = nullptr;
    fone = false;
    EXPECT_FALSE(w.Verificar_Celular());
    EXPECT_EQ(pauses.waits.size(), TWhatsApp::kRodadasConsulta);
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
