// The engine component against a recording browser form: status machine, events, page
// operations and their checks, worker hand-over and the orderly end.
#include "EngineFixtures.h"
#include "QuietHost.h"
#include "RecordingForm.h"
#include "TestSupport.h"
#include "platform/TextCodec.h"
#include "settings/uZErezav.ConfigCEF.h"
#include "component/uZErezav.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QLabel>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <optional>
#include <thread>

using namespace fixtures;

namespace {
void Pump(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
}

template <class Pred> bool PumpUntil(Pred pred, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < ms) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    return pred();
}

struct EngineTest : ::testing::Test {
    QTemporaryDir dir;
    std::shared_ptr<RecordingBoxes> boxes = std::make_shared<RecordingBoxes>();
    std::shared_ptr<FixedRandom> random = std::make_shared<FixedRandom>();
    std::shared_ptr<IRandom> draws = random; // what the engine draws from
    QStringList formLog;
    QStringList events;
    QPointer<RecordingForm> form;
    bool failConnect = false;
    quint64 resident = 300ull << 20; // what the engine is told the program holds
    std::unique_ptr<ZErezav> engine;

    void SetUp() override {
        SetGlobalCEFApp(std::make_unique<TCEFConfig>(dir.path()));
        GlobalCEFApp->OpenSettings();
        testsupport::WriteFileBytes(GlobalCEFApp->PathJs(), ZErezavJS::EncodeLines(MakeScript()));
    }
    void TearDown() override {
        engine.reset();
        delete form.data();
        FrmConsole = nullptr;
        FreeGlobalCEFApp();
    }
    ZErezav::Environment Env() {
        ZErezav::Environment env;
        env.Boxes = boxes;
        env.Random = draws;
        env.FormFactory = [this](ZErezav&) -> IBrowserForm* {
            form = new RecordingForm(formLog);
            form->connectFails = failConnect;
            return form.data();
        };
        env.Terminating = [] { return false; };
        env.ResidentMemory = [this] { return resident; };
        return env;
    }
    void Make() {
        engine = std::make_unique<ZErezav>(nullptr, Env());
        Record();
    }
    void Record() {
        auto add = [this](const char* name) {
            return [this, name](QObject* s) {
                EXPECT_EQ(s, engine.get());
                events << QString::fromLatin1(name);
            };
        };
        engine->OnGetStatus = add("status");
        engine->OnConnected = add("connected");
        engine->OnDisconnected = add("disconnected");
        engine->OnDisconnectedBrute = add("brute");
        engine->OnAfterInitialize = add("initialized");
        engine->OnGetMyNumber = add("mynumber");
        engine->OnGetBatteryLevel = add("battery");
        engine->OnGetQrCode = [this](QObject*, TResultQRCodeClass* qr) {
            events << (qr && qr->AQrCode().isEmpty() ? QStringLiteral("qr-empty")
                                                     : QStringLiteral("qr"));
        };
        engine->OnErroAndWarning = [this](QObject* s, const QString& e, const QString& i) {
            EXPECT_EQ(s, engine.get());
            EXPECT_EQ(QThread::currentThread(), qApp->thread());
            events << QStringLiteral("warn|") + e + u'|' + i;
        };
    }
    // A connected form, as after pairing; events recorded so far are dropped.
    void Connected(bool ready = true) {
        Make();
        engine->FormQrCodeStart(false);
        ASSERT_TRUE(form);
        engine->Int_OnNotificationCenter(TTypeHeader::Th_Connected, {}, nullptr);
        if (ready) engine->Int_OnNotificationCenter(TTypeHeader::Th_Initialized, {}, nullptr);
        events.clear();
        formLog.clear();
        form->scripts.clear();
    }
    void Notify(TTypeHeader h, const QString& v = {}) {
        engine->Int_OnNotificationCenter(h, v, nullptr);
    }
};

TEST_F(EngineTest, StatusTextsToTheCharacter) {
    Make();
    const std::pair<TStatusType, const char*> cases[] = {
        {TStatusType::Inject_Initialized, "ZErezav conectado com sucesso ao Servidor de serviço"},
        {TStatusType::Inject_Initializing, "Inicializando ZErezav ao Servidor de serviço"},
        {TStatusType::Inject_Destroying, "Destruindo e fechando Zerezav"},
        {TStatusType::Inject_Destroy, "ZErezav finalizado"},
        {TStatusType::Server_Disconnected, "Não Conectado ao Servidor de serviço e ZErezav"},
        {TStatusType::Server_Disconnecting, "Desconectado do Servidor de serviço e ZErezav "},
        {TStatusType::Server_Connected, "Servidor de serviço Conectado"},
        {TStatusType::Server_ConnectedDown, "Sessão finalizada via Celular"},
        {TStatusType::Server_Connecting, "Aguarde, Conectando ao Servidor de serviço"},
        {TStatusType::Server_ConnectingNoPhone, "Erro ao conectar, Telefone desligado"},
        {TStatusType::Server_ConnectingReaderCode, "Aguardando leitura QR Code"},
        {TStatusType::Server_TimeOut, "Erro ao conectar (TimeOut)"},
    };
    ASSERT_EQ(std::size(cases), size_t(kStatusTypeCount));
    for (const auto& [status, text] : cases)
        EXPECT_EQ(ZErezav::StatusToStr(status, engine->Translator()), QString::fromUtf8(text));
    EXPECT_EQ(engine->StatusToStr(),
              QString::fromUtf8("Não Conectado ao Servidor de serviço e ZErezav"));
}

TEST_F(EngineTest, CreateNeedsTheRuntimeStartUp) {
    SetGlobalCEFApp(std::make_unique<TCEFConfig>(dir.path()));
    try {
        ZErezav z(nullptr, Env());
        ADD_FAILURE() << "no error";
    } catch (const EngineError& e) {
        EXPECT_TRUE(e.Message().startsWith(
            QStringLiteral("\r\nO componente GlobalCEFApp não foi inicializado")))
            << e.what();
    }
}

TEST_F(EngineTest, CreateSetsItsValuesAndLoadsTheScript) {
    Make();
    EXPECT_EQ(engine->Version(), QStringLiteral("1.0.2.18"));
    EXPECT_EQ(engine->Status(), TStatusType::Server_Disconnected);
    EXPECT_EQ(engine->BatteryLevel(), -1);
    EXPECT_EQ(engine->FormQrCodeType(), TFormQrCodeType::Ft_Http);
    EXPECT_EQ(engine->LanguageInject(), TLanguageInject::TL_Portugues_BR);
    EXPECT_EQ(engine->Config().AutoDelay(), 1000);
    EXPECT_EQ(engine->Config().SecondsMonitor(), 3);
    EXPECT_TRUE(engine->Config().ControlSend());
    EXPECT_EQ(engine->Config().LowBatteryIs(), 30);
    EXPECT_EQ(engine->Config().ControlSendTimeSec(), 8);
    EXPECT_TRUE(engine->InjectJS().Ready());
    EXPECT_EQ(engine->InjectJS().AutoUpdateTimeOut(), 10);
    EXPECT_FALSE(engine->Authenticated());
    EXPECT_FALSE(FrmConsole);
}

struct Transition {
    TTypeHeader header;
    std::vector<TTypeHeader> before; // notifications that lead to the status before
    TStatusType after;
    const char* events;
};

TEST_F(EngineTest, StatusTransitionsPerNotification) {
    using H = TTypeHeader;
    using S = TStatusType;
    const Transition cases[] = {
        {H::Th_Connecting, {}, S::Server_Connecting, "status"},
        {H::Th_ConnectingNoPhone, {}, S::Server_ConnectingNoPhone, "status"},
        {H::Th_Connected, {H::Th_Connecting}, S::Server_Connected, "connected,status,qr-empty"},
        {H::Th_Connected, {H::Th_Connected}, S::Server_Connected, "qr-empty"},
        {H::Th_Disconnected,
         {H::Th_Connected},
         S::Server_Disconnected,
         "disconnected,status,qr-empty"},
        {H::Th_Disconnected,
         {H::Th_Connected, H::Th_Initialized},
         S::Inject_Initialized,
         "status,qr-empty"},
        {H::Th_Disconnected, {H::Th_Connecting}, S::Server_Connecting, "status,qr-empty"},
        {H::Th_Initialized, {H::Th_Connected}, S::Inject_Initialized, "initialized,status"},
        {H::Th_Abort, {H::Th_Connected}, S::Server_Disconnected, "status"},
        {H::Th_Disconnecting, {H::Th_Connected}, S::Server_Disconnecting, "status"},
        {H::Th_Destroying, {}, S::Inject_Destroying, "status"},
        {H::Th_Destroy, {}, S::Inject_Destroy, "status"},
        {H::Th_ConnectedDown, {H::Th_Connected}, S::Server_ConnectedDown, "status"},
        {H::Th_ForceDisconnect, {H::Th_Connected}, S::Server_Connected, "brute"},
        {H::Th_NewSyncContact, {H::Th_Connected}, S::Server_Connected, ""},
        {H::Th_GetQrCodeWEB, {H::Th_Connecting}, S::Server_Connecting, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(TypeHeaderName(c.header).toStdString());
        Make();
        for (TTypeHeader h : c.before)
            Notify(h);
        events.clear();
        Notify(c.header);
        EXPECT_EQ(engine->Status(), c.after);
        EXPECT_EQ(events.join(u','), QString::fromLatin1(c.events));
        engine.reset();
    }
}

TEST_F(EngineTest, DisconnectedWhileConnectedTakesTheFormDown) {
    Connected(false);
    Notify(TTypeHeader::Th_Disconnected);
    EXPECT_EQ(formLog, QStringList{QStringLiteral("DisConnect")});
    Notify(TTypeHeader::Th_Connected);
    EXPECT_EQ(formLog.last(), QStringLiteral("StopQrCaptureTimer"));
}

TEST_F(EngineTest, BatteryLevelAndItsEvents) {
    Make();
    Notify(TTypeHeader::Th_GetBatteryLevel, QStringLiteral("75"));
    EXPECT_EQ(engine->BatteryLevel(), 75);
    EXPECT_TRUE(events.isEmpty()) << "no low-battery handler: no event";
    engine->SetOnLowBattery([this](QObject*) { events << QStringLiteral("low"); });
    const std::tuple<const char*, int, const char*> cases[] = {
        {"75", 75, "battery"},
        {"31", 31, "battery"},
        {"30", 30, "low"},
        {"5", 5, "low"},
        // The page cannot tell: unknown, and never a low-battery alarm.
        {"unknown", -1, ""},
        {"", -1, ""},
        {"-3", -1, ""},
        {"130", -1, ""}};
    for (const auto& [value, level, event] : cases) {
        events.clear();
        Notify(TTypeHeader::Th_GetBatteryLevel, QString::fromLatin1(value));
        EXPECT_EQ(engine->BatteryLevel(), level) << value;
        EXPECT_EQ(events.join(u','), QString::fromLatin1(event)) << value;
    }
    EXPECT_TRUE(engine->BatteryAnswered());
}

TEST_F(EngineTest, LowBatteryHandlerSwitchesTheFormsBatteryQueries) {
    Connected();
    engine->SetOnLowBattery([](QObject*) {});
    engine->SetOnLowBattery(nullptr);
    EXPECT_EQ(formLog, (QStringList{QStringLiteral("MonitorLowBattry 1"),
                                    QStringLiteral("MonitorLowBattry 0")}));
}

TEST_F(EngineTest, MyNumberInDisplayForm) {
    Make();
    Notify(TTypeHeader::Th_GetMyNumber, QStringLiteral("5511987654321"));
    EXPECT_EQ(engine->MyNumber(), QStringLiteral("+55 (11) 9.8765-4321"));
    EXPECT_EQ(events, QStringList{QStringLiteral("mynumber")});
}

TEST_F(EngineTest, ChatListsWithoutPayloadRaise) {
    Make();
    for (TTypeHeader h : {TTypeHeader::Th_GetAllChats, TTypeHeader::Th_GetUnreadMessages}) {
        try {
            Notify(h);
            ADD_FAILURE() << "no error";
        } catch (const EngineError& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Erro Desconhecido in Int_OnNotificationCenter"));
        }
    }
    TChatList chats;
    int got = 0;
    engine->OnGetChatList = [&](TChatList* l) { got += l == &chats; };
    engine->OnGetUnReadMessages = [&](TChatList* l) { got += 10 * (l == &chats); };
    engine->Int_OnNotificationCenter(TTypeHeader::Th_GetAllChats, {}, &chats);
    engine->Int_OnNotificationCenter(TTypeHeader::Th_GetUnreadMessages, {}, &chats);
    EXPECT_EQ(got, 11);
}

TEST_F(EngineTest, NumberChecksAndConnectionChecksNeedTheForm) {
    Make();
    QStringList got;
    engine->OnGetCheckIsValidNumber = [&](QObject*, const QString& n, bool v) {
        got << n + (v ? "=1" : "=0");
    };
    engine->OnIsConnected = [&](QObject*, bool c) { got << QStringLiteral("connected=%1").arg(c); };
    auto check = CreateFrom<TResponseCheckIsValidNumber>(
        QStringLiteral(R"({"result":true,"number":"5511987654321@c.us"})"), &RecordingFormNoWait);
    auto conn = CreateFrom<TResponseCheckIsConnected>(QStringLiteral(R"({"result":true})"),
                                                      &RecordingFormNoWait);
    engine->Int_OnNotificationCenter(TTypeHeader::Th_GetCheckIsValidNumber, {}, check.get());
    EXPECT_TRUE(got.isEmpty()) << "no form: no event";
    engine->FormQrCodeStart(false);
    engine->Int_OnNotificationCenter(TTypeHeader::Th_GetCheckIsValidNumber, {}, check.get());
    engine->Int_OnNotificationCenter(TTypeHeader::Th_GetCheckIsConnected, {}, conn.get());
    EXPECT_EQ(got,
              (QStringList{QStringLiteral("5511987654321@c.us=1"), QStringLiteral("connected=1")}));
}

TEST_F(EngineTest, InitializingAsksNumberAndContactsThenInitializes) {
    Connected(false);
    Notify(TTypeHeader::Th_Initializing);
    Pump(50);
    EXPECT_EQ(engine->Status(), TStatusType::Inject_Initialized);
    EXPECT_EQ(events, (QStringList{QStringLiteral("initialized"), QStringLiteral("status"),
                                   QStringLiteral("status")}));
    EXPECT_EQ(form->scripts, QStringList{QStringLiteral("getMyNumber();")});
}

TEST_F(EngineTest, SendMarksTheChatReadThenSends) {
    Connected();
    engine->Config().SetAutoDelay(0);
    bool ran = false;
    engine->Send(QStringLiteral("1187654321"), QStringLiteral("Olá \"mundo\""),
                 [&](const TStepResult& r) { ran = r.Ok(); });
    ASSERT_TRUE(PumpUntil([&] { return ran; }));
    EXPECT_EQ(
        form->scripts,
        (QStringList{
            QStringLiteral(R"(window.WAPI.sendSeen("551187654321@c.us"))"),
            QString::fromUtf8(
                R"js(Store.WapQuery.sendChatstateComposing("551187654321@c.us");window.WAPI.sendMessageToID("551187654321@c.us","Olá \"mundo\""))js"),
        }));
    EXPECT_FALSE(form->ranOffUiThread);
}

TEST_F(EngineTest, RandomWaitIsBelowAutoDelay) {
    Connected();
    engine->Config().SetAutoDelay(300);
    random->value = 299;
    QElapsedTimer t;
    t.start();
    bool ran = false;
    engine->Send(QStringLiteral("1187654321"), QStringLiteral("oi"),
                 [&](const TStepResult& r) { ran = r.Ok(); });
    ASSERT_TRUE(PumpUntil([&] { return ran; }));
    EXPECT_GE(t.elapsed(), 299);
    EXPECT_EQ(random->calls.load(), 1);
    engine->CheckIsValidNumber(QStringLiteral("1187654321"));
    EXPECT_EQ(random->calls.load(), 1) << "the number check does not wait";
}

struct Refusal {
    const char* name;
    std::function<void(ZErezav&, const QString& file)> op;
    const char* warning; // empty: nothing reported
};

TEST_F(EngineTest, ArgumentChecksInTheirOrderWithTheirTexts) {
    Connected();
    const QString empty = dir.path() + QStringLiteral("/vazio.txt");
    testsupport::WriteFileBytes(empty, {});
    const QString id = QStringLiteral("551187654321@c.us");
    const QString n = QStringLiteral("1187654321");
    const Refusal cases[] = {
        {"13 digits keep no @",
         [&](ZErezav& z, auto&) { z.Send(QStringLiteral("5511987654321"), QStringLiteral("x")); },
         "Número inválido|5511987654321"},
        {"empty text", [&](ZErezav& z, auto&) { z.Send(n, QStringLiteral(" \t ")); },
         "Não existe nenhum conteúdo a ser enviado na mensagem|551187654321@c.us"},
        {"empty base64",
         [&](ZErezav& z, auto&) {
             z.SendBase64(QStringLiteral(" "), n, QStringLiteral("a.png"), {});
         },
         "Não existe nenhum conteúdo a ser enviado na mensagem|551187654321@c.us"},
        {"empty contact", [&](ZErezav& z, auto&) { z.SendContact(n, QStringLiteral(" ")); },
         "Não existe nenhum conteúdo a ser enviado na mensagem|551187654321@c.us"},
        {"link without text",
         [&](ZErezav& z, auto&) { z.SendLinkPreview(n, QStringLiteral("https://x"), {}); },
         "Não existe nenhum conteúdo a ser enviado na mensagem|551187654321@c.us"},
        {"link without link",
         [&](ZErezav& z, auto&) { z.SendLinkPreview(n, QStringLiteral(" "), QStringLiteral("t")); },
         "Não existe nenhum conteúdo a ser enviado na mensagem| "},
        {"location without text",
         [&](ZErezav& z, auto&) {
             z.SendLocation(n, QStringLiteral("1"), QStringLiteral("2"), {});
         },
         "Não existe nenhum conteúdo a ser enviado na mensagem|551187654321@c.us"},
        {"location without lng",
         [&](ZErezav& z, auto&) {
             z.SendLocation(n, QStringLiteral("-23.5"), QStringLiteral(""), QStringLiteral("t"));
         },
         "Não existe nenhum conteúdo a ser enviado na mensagem|-23.5"},
        {"missing file",
         [&](ZErezav& z, auto&) {
             z.SendFile(n, QStringLiteral("/nao/existe.pdf"), QStringLiteral("t"));
         },
         "SendFile: O caminho /nao/existe.pdf é inválido|551187654321@c.us"},
        {"empty file", [&](ZErezav& z, const QString& f) { z.SendFile(n, f, {}); },
         "SendFile: Erro no arquivo repassado (551187654321@c.us)|551187654321@c.us"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        c.op(*engine, empty);
        Pump(30);
        EXPECT_EQ(events, QStringList{QStringLiteral("warn|") + QString::fromUtf8(c.warning)});
    }
    EXPECT_TRUE(form->scripts.isEmpty()) << form->scripts.join(u'\n').toStdString();
    Q_UNUSED(id);
}

TEST_F(EngineTest, RefusedOperationsTellTheirCallback) {
    Connected();
    const QString n = QStringLiteral("1187654321");
    struct Told {
        const char* name;
        std::function<void(ZErezav&, TStepDone)> op;
        const char* why;
    };
    const Told cases[] = {
        {"number without @",
         [](ZErezav& z, TStepDone d) {
             z.Send(QStringLiteral("5511987654321"), QStringLiteral("x"), d);
         },
         "Número inválido"},
        {"empty text", [&](ZErezav& z, TStepDone d) { z.Send(n, QStringLiteral(" "), d); },
         "Não existe nenhum conteúdo a ser enviado na mensagem"},
        {"missing file",
         [&](ZErezav& z, TStepDone d) { z.SendFile(n, QStringLiteral("/nao/existe.pdf"), {}, d); },
         "SendFile: O caminho /nao/existe.pdf é inválido"},
        {"location without lng",
         [&](ZErezav& z, TStepDone d) {
             z.SendLocation(n, QStringLiteral("1"), {}, QStringLiteral("t"), d);
         },
         "Não existe nenhum conteúdo a ser enviado na mensagem"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QList<QPair<bool, QString>> told;
        c.op(*engine, [&](const TStepResult& r) { told << qMakePair(r.Ok(), r.Error); });
        ASSERT_EQ(told.size(), 1);
        EXPECT_FALSE(told[0].first);
        EXPECT_EQ(told[0].second, QString::fromUtf8(c.why));
    }
    EXPECT_TRUE(form->scripts.isEmpty());
}

TEST_F(EngineTest, WithoutAFormASendTellsItsCallbackNotConnected) {
    Make();
    QString why;
    bool told = false;
    engine->Send(QStringLiteral("1187654321"), QStringLiteral("x"), [&](const TStepResult& r) {
        told = !r.Ok();
        why = r.Error;
    });
    EXPECT_TRUE(told);
    EXPECT_EQ(why, QStringLiteral("Você não está conectado ao Servidor de serviço"));
    EXPECT_TRUE(events.isEmpty()) << "nothing reported to the program";
}

TEST_F(EngineTest, AnUnusableNumberRaisesIntoTheCaller) {
    Connected();
    for (const char* number : {"", "  ", "123"}) {
        try {
            engine->Send(QString::fromLatin1(number), QStringLiteral("x"));
            ADD_FAILURE() << "no error for '" << number << "'";
        } catch (const InvalidNumberError& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Número inválido"));
        }
    }
    EXPECT_TRUE(events.isEmpty());
}

TEST_F(EngineTest, WithoutAFormOperationsDoNothingAndReportNothing) {
    Make();
    EXPECT_NO_THROW(engine->Send(QString(), QString()));
    EXPECT_NO_THROW(engine->SendFile(QStringLiteral("1187654321"), QStringLiteral("/nao/existe")));
    EXPECT_NO_THROW(engine->Logtout());
    EXPECT_NO_THROW(engine->GetBatteryStatus());
    EXPECT_EQ(engine->GetChat(0), nullptr);
    Pump(30);
    EXPECT_TRUE(events.isEmpty());
}

TEST_F(EngineTest, RefusalsFromAnotherThreadArriveOnTheUiThread) {
    Connected();
    std::thread([&] { engine->Send(QStringLiteral("1187654321"), QString()); }).join();
    ASSERT_TRUE(PumpUntil([&] { return !events.isEmpty(); }));
    EXPECT_EQ(events.first(),
              QStringLiteral(
                  "warn|Não existe nenhum conteúdo a ser enviado na mensagem|551187654321@c.us"));
}

TEST_F(EngineTest, SendFileWithCaptionCarriesNameAndCaption) {
    Connected();
    engine->Config().SetAutoDelay(0);
    const QString file = dir.path() + QStringLiteral("/recibo.pdf");
    testsupport::WriteFileBytes(file, QByteArray("%PDF-1.4 recibo"));
    bool ran = false;
    engine->SendFile(QStringLiteral("1187654321"), file, QStringLiteral("Seu recibo"),
                     [&](const TStepResult& r) { ran = r.Ok(); });
    ASSERT_TRUE(PumpUntil([&] { return ran; }));
    ASSERT_EQ(form->scripts.size(), 2);
    EXPECT_EQ(
        form->scripts[1],
        QStringLiteral(
            R"(Store.WapQuery.sendChatstateComposing("551187654321@c.us");window.WAPI.sendImage("data:application/pdf;base64,)") +
            QString::fromLatin1(QByteArray("%PDF-1.4 recibo").toBase64()) +
            QStringLiteral(R"(","551187654321@c.us", "recibo.pdf", "Seu recibo"))"));
}

TEST_F(EngineTest, FiveMegabyteFileInSeventySixCharacterLines) {
    QByteArray bytes(5 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 131 + i / 7) & 0xFF);
    const QString text = Base64Lines(bytes);
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        ASSERT_EQ(lines[i].size(), 76) << "line " << i;
    EXPECT_LE(lines.last().size(), 76);
    EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("[^\r]\n"))));
    EXPECT_EQ(QByteArray::fromBase64(lines.join(QString()).toLatin1()), bytes);

    Connected();
    engine->Config().SetAutoDelay(0);
    const QString file = dir.path() + QStringLiteral("/foto.png");
    testsupport::WriteFileBytes(file, bytes);
    bool ran = false;
    engine->SendFile(QStringLiteral("1187654321"), file, {},
                     [&](const TStepResult& r) { ran = r.Ok(); });
    ASSERT_TRUE(PumpUntil([&] { return ran; }));
    const QString script = form->scripts.last();
    const QString prefix = QStringLiteral("window.WAPI.sendImage(\"data:image/png;base64,");
    const qsizetype b = script.indexOf(prefix) + prefix.size();
    const qsizetype e = script.indexOf(u'"', b);
    EXPECT_EQ(QByteArray::fromBase64(script.mid(b, e - b).toLatin1()), bytes);
}

TEST_F(EngineTest, FiftyWorkersRunInHandOverOrder) {
    draws = std::make_shared<SystemRandom>(); // real jitter below AutoDelay
    Connected();
    engine->Config().SetAutoDelay(40);
    int done = 0;
    for (int i = 0; i < 50; ++i)
        engine->CheckIsValidNumber(QStringLiteral("11876543%1").arg(i, 2, 10, QChar(u'0')),
                                   [&](const TStepResult&) { ++done; });
    for (int i = 0; i < 50; ++i)
        engine->SendContact(QStringLiteral("1187654321"), QStringLiteral("c%1").arg(i),
                            [&](const TStepResult&) { ++done; });
    ASSERT_TRUE(PumpUntil([&] { return done == 100; }));
    ASSERT_EQ(form->scripts.size(), 100);
    for (int i = 0; i < 50; ++i) {
        EXPECT_TRUE(form->scripts[i].contains(
            QStringLiteral("\"5511876543%1@c.us\"").arg(i, 2, 10, QChar(u'0'))))
            << i;
        EXPECT_TRUE(form->scripts[50 + i].endsWith(QStringLiteral("\"c%1\")").arg(i)))
            << form->scripts[50 + i].toStdString();
    }
    EXPECT_FALSE(form->ranOffUiThread);
}

TEST_F(EngineTest, EverySendEndsSentRefusedOrUnansweredPairedByOrderAndChat) {
    Connected();
    engine->Config().SetAutoDelay(0);
    engine->Config().SetSendTextBoundSec(1);
    form->answersSends = false;
    QStringList accepted;
    engine->OnSendAccepted = [&](QObject*, const QString& chat, const QString& id) {
        accepted << chat + u'=' + id;
    };
    QList<TStepResult> results(4);
    QList<bool> told(4, false);
    const QString numbers[] = {QStringLiteral("1187654321"), QStringLiteral("1187654322"),
                               QStringLiteral("1187654323"), QStringLiteral("1187654324")};
    for (int i = 0; i < 4; ++i)
        engine->Send(numbers[i], QStringLiteral("oi"), [&, i](const TStepResult& r) {
            results[i] = r;
            told[i] = true;
        });
    ASSERT_TRUE(PumpUntil([&] { return form->scripts.size() == 8; }));
    auto line = [&](const char* name, const char* chat, const char* extra) {
        form->Console().HandleConsoleText(
            QStringLiteral(
                R"({"name":"%1","result":"{\"function\":\"sendMessageToID\",\"chat\":\"%2\"%3}"})")
                .arg(QLatin1String(name), QLatin1String(chat), QLatin1String(extra)));
    };
    // The first goes; the second is refused; the third is taken but never answered.
    line("SendAccepted", "551187654321@c.us", R"(,\"id\":\"A\")");
    line("SendResult", "551187654321@c.us", R"(,\"id\":\"A\")");
    line("SendResult", "551187654322@c.us", R"(,\"error\":\"conta limitada\")");
    line("SendAccepted", "551187654323@c.us", R"(,\"id\":\"C\")");
    EXPECT_EQ(results[0].kind, TStepResult::Kind::Sent);
    EXPECT_EQ(results[0].MessageId, QStringLiteral("A"));
    EXPECT_EQ(results[1].kind, TStepResult::Kind::Refused);
    EXPECT_EQ(results[1].Error, QStringLiteral("conta limitada"));
    EXPECT_TRUE(events.contains(
        QStringLiteral("warn|O WhatsApp Web recusou sendMessageToID|conta limitada")))
        << events.join('\n').toStdString();
    EXPECT_FALSE(told[2]);
    ASSERT_TRUE(PumpUntil([&] { return told[2] && told[3]; }, 3000)) << "the bound was not kept";
    EXPECT_EQ(results[2].kind, TStepResult::Kind::NoAnswer);
    EXPECT_EQ(results[2].MessageId, QStringLiteral("C")) << "taken: its id is known";
    EXPECT_EQ(results[2].Error, QStringLiteral("sem resposta do WhatsApp Web em 1 s"));
    EXPECT_EQ(results[3].kind, TStepResult::Kind::NoAnswer);
    EXPECT_TRUE(results[3].MessageId.isEmpty());
    EXPECT_EQ(accepted, (QStringList{QStringLiteral("551187654321@c.us=A"),
                                     QStringLiteral("551187654323@c.us=C")}));

    // A late answer pairs with its own send and tells nobody twice; a fifth send after it is
    // paired by its chat, past the fourth that the page never answered.
    TStepResult fifth;
    bool fifthTold = false;
    engine->Send(QStringLiteral("1187654325"), QStringLiteral("oi"), [&](const TStepResult& r) {
        fifth = r;
        fifthTold = true;
    });
    ASSERT_TRUE(PumpUntil([&] { return form->scripts.size() == 10; }));
    line("SendResult", "551187654323@c.us", R"(,\"id\":\"C\")");
    line("SendResult", "551187654325@c.us", R"(,\"id\":\"E\")");
    EXPECT_TRUE(fifthTold);
    EXPECT_EQ(fifth.kind, TStepResult::Kind::Sent);
    EXPECT_EQ(fifth.MessageId, QStringLiteral("E"));
    EXPECT_EQ(results[2].kind, TStepResult::Kind::NoAnswer) << "told once";

    // Acks of sent messages, and the answer to a lookup.
    QList<TMessageAck> acks, looked;
    engine->OnMessageAck = [&](QObject*, const TMessageAck& a) { acks << a; };
    engine->OnMessageAcks = [&](QObject*, const QList<TMessageAck>& l) { looked = l; };
    form->Console().HandleConsoleText(QStringLiteral(
        R"({"name":"MessageAck","result":"{\"id\":\"A\",\"chat\":\"551187654321@c.us\",\"ack\":3}"})"));
    form->Console().HandleConsoleText(QStringLiteral(
        R"({"name":"MessageAcks","result":"{\"result\":[{\"id\":\"C\",\"found\":true,\"ack\":2},{\"id\":\"Z\",\"found\":false,\"ack\":0}]}"})"));
    ASSERT_EQ(acks.size(), 1);
    EXPECT_EQ(acks[0].Id, QStringLiteral("A"));
    EXPECT_EQ(acks[0].Ack, 3);
    ASSERT_EQ(looked.size(), 2);
    EXPECT_TRUE(looked[0].Found);
    EXPECT_EQ(looked[0].Ack, 2);
    EXPECT_FALSE(looked[1].Found);
    engine->CheckMessages({QStringLiteral("C"), QStringLiteral("Z")});
    ASSERT_TRUE(PumpUntil([&] { return form->scripts.size() == 11; }));
    EXPECT_EQ(form->scripts.last(), QStringLiteral(R"(window.WAPI.checkMessages("C;Z");)"));
}

TEST_F(EngineTest, EachUnansweredSendIsToldAtItsOwnBound) {
    Connected();
    engine->Config().SetAutoDelay(0);
    engine->Config().SetSendTextBoundSec(1);
    engine->Config().SetSendFileBoundSec(2);
    form->answersSends = false;
    QStringList told;
    QElapsedTimer since;
    since.start();
    qint64 textAt = 0, fileAt = 0;
    // The file first, with the longer bound; the text after it ends sooner.
    engine->SendBase64(QStringLiteral("QUJD"), QStringLiteral("1187654321"),
                       QStringLiteral("a.txt"), QString(), [&](const TStepResult& r) {
                           told << QStringLiteral("file ") + r.Error;
                           fileAt = since.elapsed();
                       });
    engine->Send(QStringLiteral("1187654322"), QStringLiteral("oi"), [&](const TStepResult& r) {
        told << QStringLiteral("text ") + r.Error;
        textAt = since.elapsed();
    });
    ASSERT_TRUE(PumpUntil([&] { return told.size() == 2; }, 5000));
    EXPECT_EQ(told, (QStringList{QStringLiteral("text sem resposta do WhatsApp Web em 1 s"),
                                 QStringLiteral("file sem resposta do WhatsApp Web em 2 s")}));
    // Each at its own bound (a millisecond's rounding either way), the text's first.
    EXPECT_GE(textAt, 990);
    EXPECT_GE(fileAt, 1990);
    EXPECT_GE(fileAt - textAt, 900);
}

TEST_F(EngineTest, AnEndedFormIsFreedByTheEngineOnceNoneOfItsCallsRuns) {
    Connected();
    {
        // A call of the form is still running (say, waiting) when the form says it ended.
        TFrmConsole::TCall running(form->Console());
        form->Console().OnNotificationCenter(TTypeHeader::Th_Destroy, {}, nullptr);
        EXPECT_EQ(FrmConsole, nullptr) << "the reference goes at once";
        Pump(50);
        EXPECT_TRUE(form) << "freed under a running call";
    }
    ASSERT_TRUE(PumpUntil([&] { return !form; }, 1000)) << "never freed";
    EXPECT_EQ(engine->Status(), TStatusType::Inject_Destroy);
    // A new start makes a new form, owned the same way.
    engine->FormQrCodeStart(false);
    EXPECT_TRUE(form);
    engine.reset();
    EXPECT_FALSE(form) << "the engine takes its form with it";
}

TEST_F(EngineTest, AStepAfterTheFormWentTouchesNothing) {
    Connected();
    engine->Config().SetAutoDelay(200);
    random->value = 150;
    QString reason;
    bool told = false;
    engine->Send(QStringLiteral("1187654321"), QStringLiteral("oi"), [&](const TStepResult& r) {
        told = true;
        EXPECT_FALSE(r.Ok());
        reason = r.Error;
    });
    // The form ends before the step's delay is over.
    form->Console().OnNotificationCenter(TTypeHeader::Th_Destroy, {}, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return told && !form; }));
    EXPECT_EQ(reason, QStringLiteral("Você não está conectado ao Servidor de serviço"));
}

TEST_F(EngineTest, QrCodeTypeRefusedOnceReadyAcceptedOtherwise) {
    Connected();
    try {
        engine->SetFormQrCodeType(TFormQrCodeType::Ft_Desktop);
        ADD_FAILURE() << "no error";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.Message(),
                  QStringLiteral(
                      "Não é possível realizar essa operação após a inicialização do componente"));
    }
    EXPECT_EQ(engine->FormQrCodeType(), TFormQrCodeType::Ft_Http);
    EXPECT_EQ(engine->Status(), TStatusType::Inject_Initialized);

    Notify(TTypeHeader::Th_Connecting);
    events.clear();
    formLog.clear();
    engine->SetFormQrCodeType(TFormQrCodeType::Ft_None);
    EXPECT_EQ(engine->FormQrCodeType(), TFormQrCodeType::Ft_None);
    EXPECT_EQ(engine->Status(), TStatusType::Server_Disconnected);
    EXPECT_EQ(events, QStringList{QStringLiteral("qr-empty")}) << "no OnGetStatus";
    EXPECT_EQ(formLog, QStringList{QStringLiteral("StopWebBrowser")});
}

TEST_F(EngineTest, QrCodeStartCreatesTheFormOnceAndReloadsAnOldOne) {
    Make();
    engine->FormQrCodeStart(false);
    EXPECT_EQ(formLog, (QStringList{QStringLiteral("MonitorLowBattry 0"), QStringLiteral("Connect"),
                                    QStringLiteral("StartQrCode 1 0")}));
    formLog.clear();
    engine->FormQrCodeStart(false);
    EXPECT_EQ(formLog,
              (QStringList{QStringLiteral("ReloaderWeb"), QStringLiteral("StartQrCode 1 0")}));
    formLog.clear();
    Notify(TTypeHeader::Th_Connecting);
    engine->FormQrCodeStart(false);
    EXPECT_EQ(formLog, QStringList{QStringLiteral("StartQrCode 1 1")})
        << "view forced while connecting";
}

TEST_F(EngineTest, QrCodeStartBoxes) {
    Make();
    Notify(TTypeHeader::Th_Disconnecting);
    engine->FormQrCodeStart();
    EXPECT_EQ(boxes->shown.value(0).section(u'|', 2),
              QStringLiteral(
                  "A sessão anterior ainda está sendo finalizada, tente novamente mais tarde"));
    Notify(TTypeHeader::Th_Abort);
    failConnect = true;
    engine->FormQrCodeStart();
    EXPECT_EQ(boxes->shown.value(1).section(u'|', 2),
              QStringLiteral("Console ainda não obteve os comandos de INJECT JS"));
    EXPECT_TRUE(boxes->shown.value(1).startsWith(QStringLiteral("error|")));
}

TEST_F(EngineTest, NoFormWithoutAReadyScript) {
    QFile::remove(GlobalCEFApp->PathJs());
    Make();
    EXPECT_FALSE(engine->InjectJS().Ready());
    engine->FormQrCodeStart();
    EXPECT_FALSE(form);
    EXPECT_EQ(boxes->shown.value(0).section(u'|', 2),
              QStringLiteral("Console ainda não obteve os comandos de INJECT JS"));
}

TEST_F(EngineTest, FormRefusesAnOwnerWithoutAReadyScript) {
    QFile::remove(GlobalCEFApp->PathJs());
    Make();
    QuietHost host;
    TFrmConsole console(host);
    try {
        console.SetOwnerForm(engine.get());
        ADD_FAILURE() << "no exception";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.Message(), engine->Translator().Text(TMsg::GlobalCEFAppNotStarted));
        EXPECT_TRUE(e.Message().startsWith(
            QStringLiteral("O componente GlobalCEFApp não foi inicializado")));
    }
    // With the script in place the same owner is taken.
    testsupport::WriteFileBytes(GlobalCEFApp->PathJs(), ZErezavJS::EncodeLines(MakeScript()));
    engine->InjectJS().UpdateNow();
    TFrmConsole other(host);
    EXPECT_NO_THROW(other.SetOwnerForm(engine.get()));
    EXPECT_EQ(other.OwnerForm(), engine.get());
}

TEST_F(EngineTest, AutoStartOpensTheFormWithoutShowingIt) {
    Make();
    engine->Config().SetAutoStart(true);
    engine->Loaded();
    EXPECT_TRUE(form);
    EXPECT_EQ(formLog.last(), QStringLiteral("StartQrCode 1 0"));
}

TEST_F(EngineTest, DisconnectEndsInOrderOnceAndClearsTheReference) {
    Connected();
    engine->Disconnect();
    EXPECT_EQ(engine->Status(), TStatusType::Inject_Destroy);
    EXPECT_EQ(events, (QStringList{QStringLiteral("status"), QStringLiteral("status"),
                                   QStringLiteral("qr-empty"), QStringLiteral("status"),
                                   QStringLiteral("status")}));
    EXPECT_EQ(formLog, QStringList{QStringLiteral("PostShutdownRequest")});
    engine->Disconnect();
    EXPECT_EQ(formLog.size(), 1) << "a second Disconnect does nothing";
    ASSERT_TRUE(PumpUntil([] { return !FrmConsole; }, 3000));
    // A new start makes a new form.
    engine->FormQrCodeStart(false);
    EXPECT_TRUE(form);
}

TEST_F(EngineTest, DisconnectWhileClosingRaises) {
    Connected();
    Notify(TTypeHeader::Th_Destroying);
    try {
        engine->Disconnect();
        ADD_FAILURE() << "no error";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Aguarde... Finalizando aplicação"));
    }
}

TEST_F(EngineTest, AFormThatNeverAnswersIsGivenUp) {
    Connected();
    form->answersShutdown = false;
    engine->DisconnectGiveUpMs = 300;
    QElapsedTimer t;
    t.start();
    engine->Disconnect();
    EXPECT_GE(t.elapsed(), 6300);
    EXPECT_LT(t.elapsed(), 8000);
    EXPECT_EQ(formLog,
              (QStringList{QStringLiteral("PostShutdownRequest"),
                           QStringLiteral("ForceBrowserDown"), QStringLiteral("Abandon")}));
    EXPECT_EQ(engine->Status(), TStatusType::Inject_Destroy);
    EXPECT_EQ(events, QStringList{QStringLiteral("status")});
    EXPECT_FALSE(FrmConsole);
    ASSERT_TRUE(PumpUntil([&] { return !form; }));
}

TEST_F(EngineTest, ShutDownAnsweredNoAbandonsTheClose) {
    Connected();
    boxes->answerYes = false;
    EXPECT_THROW(engine->ShutDown(true), SilentAbort);
    EXPECT_EQ(
        boxes->shown,
        QStringList{
            QStringLiteral("confirm|%1|Deseja Finalizar a aplicação?").arg(ApplicationTitle())});
    EXPECT_TRUE(formLog.isEmpty());
    EXPECT_EQ(engine->Status(), TStatusType::Inject_Initialized);
}

TEST_F(EngineTest, ShutDownShowsItsWaitWindowUntilTheEnd) {
    Connected();
    QStringList seen;
    engine->OnGetStatus = [&](QObject*) {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() != QStringLiteral("ShutDownWaitForm") || !w->isVisible()) continue;
            // What the operator sees, kept beside the test binary.
            if (seen.isEmpty())
                w->grab().save(QCoreApplication::applicationDirPath() +
                               QStringLiteral("/shutdown-wait.png"));
            const bool closed = w->close();
            seen << QStringLiteral("%1 %2x%3 %4 closed=%5")
                        .arg(w->windowTitle())
                        .arg(w->width())
                        .arg(w->height())
                        .arg(w->findChild<QLabel*>(QStringLiteral("Label"))->text())
                        .arg(closed);
            EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
            EXPECT_FALSE(w->windowFlags() & Qt::WindowCloseButtonHint);
            EXPECT_EQ(w->findChild<QWidget*>(QStringLiteral("Panel"))->width(), 81);
        }
    };
    engine->ShutDown(false);
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.first(), QStringLiteral("Aguarde.. Finalizando o ZErezav.. 298x124 Finalizando "
                                           "todas as threads com segurança closed=0"));
    EXPECT_EQ(seen.last(), QStringLiteral("Aguarde.. Finalizando o ZErezav.. 298x124 Finalizando "
                                          "todas as threads com segurança closed=1"));
    EXPECT_TRUE(boxes->shown.isEmpty());
}

TEST_F(EngineTest, DirectOperationsReachTheForm) {
    Connected();
    engine->GetBatteryStatus();
    engine->CheckIsConnected();
    engine->GetAllChats();
    engine->Config().SetAutoDelete(true);
    engine->ReadMessages(QStringLiteral("5511@c.us"));
    engine->Config().SetAutoDelay(0);
    engine->Logtout();
    Pump(50);
    EXPECT_EQ(form->scripts,
              (QStringList{QStringLiteral("window.WAPI.getBatteryLevel();"),
                           QStringLiteral("window.WAPI.isConnected();"),
                           QStringLiteral("window.WAPI.getAllChats();"),
                           QStringLiteral(R"(window.WAPI.sendSeen("5511@c.us"))"),
                           QStringLiteral(R"(window.WAPI.deleteConversation("5511@c.us"))"),
                           QStringLiteral("window.WAPI.logout();")}));
}

TEST_F(EngineTest, AuthAnswersOrRaises) {
    Make();
    EXPECT_FALSE(engine->Auth(false));
    try {
        engine->Auth(true);
        ADD_FAILURE() << "no error";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Não Conectado ao Servidor de serviço e ZErezav"));
    }
    Notify(TTypeHeader::Th_Initialized);
    EXPECT_TRUE(engine->Auth(true));
}

TEST_F(EngineTest, ShowingTheQrCodeWindowPerType) {
    Make();
    EXPECT_THROW(engine->SetFormQrCodeShowing(true), EngineError) << "nothing to show";
    engine->SetFormQrCodeType(TFormQrCodeType::Ft_None);
    EXPECT_NO_THROW(engine->SetFormQrCodeShowing(true));
    engine->FormQrCodeStart(false);
    formLog.clear();
    engine->SetFormQrCodeShowing(true);
    EXPECT_TRUE(formLog.isEmpty()) << "Ft_None shows the form only when ready";
    Notify(TTypeHeader::Th_Initialized);
    engine->SetFormQrCodeShowing(true);
    EXPECT_EQ(formLog, QStringList{QStringLiteral("ShowForm")});
}

TEST(TranslatorTest, EveryMessageInEveryLanguage) {
    const TLanguageInject languages[] = {TLanguageInject::TL_Portugues_BR,
                                         TLanguageInject::TL_English, TLanguageInject::TL_Espanol,
                                         TLanguageInject::TL_Farsi};
    for (int m = 0; m < kMsgCount; ++m) {
        QSet<QString> texts;
        for (TLanguageInject l : languages) {
            const QString t = MessageText(l, TMsg(m));
            EXPECT_FALSE(t.trimmed().isEmpty()) << m;
            texts.insert(t);
        }
        const QString fa = MessageText(TLanguageInject::TL_Farsi, TMsg(m));
        const bool persian = std::any_of(fa.begin(), fa.end(), [](QChar c) {
            return c.unicode() >= 0x600 && c.unicode() <= 0x6FF;
        });
        if (TMsg(m) != TMsg::SendFilePrefix)
            EXPECT_TRUE(persian) << "Farsi in its own script: " << m;
    }
    // Placeholders survive translation.
    for (TLanguageInject l : languages)
        for (TMsg m : {TMsg::InvalidPath, TMsg::FileError, TMsg::TlsLibraryMissing})
            EXPECT_TRUE(MessageText(l, m).contains(QStringLiteral("%s")));
}

TEST_F(EngineTest, SwitchingTheLanguageAppliesAtOnce) {
    Connected();
    engine->SetLanguageInject(TLanguageInject::TL_English);
    EXPECT_EQ(engine->StatusToStr(),
              QStringLiteral("ZErezav successfully connected to the service server"));
    engine->Send(QStringLiteral("1187654321"), QString());
    EXPECT_EQ(events.last(),
              QStringLiteral("warn|There is no content to send in the message|551187654321@c.us"));
    // The engine's settings and browser form speak its language too.
    try {
        engine->Config().SetLowBatteryIs(100);
        ADD_FAILURE() << "no error";
    } catch (const ConfigValueError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("The value must be between 5 and 90"));
    }
    FrmConsole->SetConectado(false);
    try {
        FrmConsole->GetBatteryLevel();
        ADD_FAILURE() << "no error";
    } catch (const NotConnectedError& e) {
        EXPECT_STREQ(e.what(), "You are not connected to the service server");
    }
    engine->SetLanguageInject(TLanguageInject::TL_Espanol);
    EXPECT_EQ(engine->StatusToStr(),
              QStringLiteral("ZErezav conectado con éxito al servidor de servicio"));
    engine->SetLanguageInject(TLanguageInject::TL_Farsi);
    EXPECT_EQ(engine->StatusToStr(), QStringLiteral("ZErezav با موفقیت به سرور سرویس متصل شد"));
}

TEST(EmoticonsTest, RealEmoji) {
    EXPECT_EQ(Emoticons::Sorriso.toUcs4(), QList<uint>{0x1F600});
    EXPECT_EQ(Emoticons::JoinhaPeleMorena.toUcs4(), (QList<uint>{0x1F44D, 0x1F3FD}));
    EXPECT_EQ(Emoticons::BandeiraBrasil.toUtf8(), QByteArray("\xF0\x9F\x87\xA7\xF0\x9F\x87\xB7"));
}
} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// ---- recycling the page

TEST_F(EngineTest, RecyclesOnlyAnIdleQueuePastALimit) {
    struct Case {
        const char* what;
        int limitMb, ageMin;
        quint64 residentMb;
        qint64 pageAgeMin;
        bool busy;
        const char* reason; // nullptr: no recycling
    };
    const Case cases[] = {
        {"below both limits", 1024, 1440, 900, 60, false, nullptr},
        {"memory past its limit", 1024, 1440, 1025, 60, false, "memória acima de 1024 MB"},
        {"exactly at the limit", 1024, 1440, 1024, 60, false, nullptr},
        {"page past its age", 1024, 1440, 900, 1440, false,
         "página aberta há mais de 1440 minutos"},
        {"memory first when both", 1024, 60, 2000, 120, false, "memória acima de 1024 MB"},
        {"memory check off", 0, 1440, 5000, 60, false, nullptr},
        {"age check off", 1024, 0, 900, 100000, false, nullptr},
        {"a send waits for its answer", 1024, 1440, 5000, 100000, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Connected();
        GlobalCEFApp->RecycleMemoryMb = c.limitMb;
        GlobalCEFApp->RecycleAgeMinutes = c.ageMin;
        resident = c.residentMb << 20;
        form->pageAgeMs = c.pageAgeMin * 60 * 1000;
        engine->Config().SetAutoDelay(0);
        if (c.busy) {
            form->answersSends = false;
            engine->Send(QStringLiteral("11987654321"), QStringLiteral("oi"));
            ASSERT_TRUE(PumpUntil([&] { return form->scripts.size() == 2; }));
        }
        QString reason;
        engine->OnPageRecycled = [&](QObject*, const ZErezav::TPageRecycle& r) {
            reason = r.Reason;
        };
        EXPECT_EQ(engine->CheckRecycle(), c.reason != nullptr);
        EXPECT_EQ(formLog.contains(QStringLiteral("RecyclePage")), c.reason != nullptr);
        if (c.reason) {
            engine->RecycleSettleMs = 0;
            form->FinishRecycle(true);
            ASSERT_TRUE(PumpUntil([&] { return !reason.isEmpty(); }));
            EXPECT_EQ(reason, QString::fromUtf8(c.reason));
        }
        TearDown();
        SetUp();
        formLog.clear();
    }
}

// What is handed over while the page is away runs once it is back, in its order; the memory
// before and after is told and logged.
TEST_F(EngineTest, SendsDuringARecyclingWaitForItAndKeepTheirOrder) {
    Connected();
    GlobalCEFApp->SetLogConsoleActive(true);
    engine->Config().SetAutoDelay(0);
    engine->RecycleSettleMs = 0;
    GlobalCEFApp->RecycleMemoryMb = 500;
    resident = 800ull << 20;
    QList<ZErezav::TPageRecycle> told;
    engine->OnPageRecycled = [&](QObject*, const ZErezav::TPageRecycle& r) { told << r; };
    ASSERT_TRUE(engine->CheckRecycle());
    EXPECT_TRUE(engine->Recycling());
    EXPECT_FALSE(engine->CheckRecycle()) << "one recycling at a time";
    QStringList results;
    for (const char* text : {"um", "dois", "três"})
        engine->Send(QStringLiteral("11987654321"), QString::fromUtf8(text),
                     [&, text](const TStepResult& r) {
                         results << QString::fromUtf8(text) + (r.Ok() ? "=ok" : "=" + r.Error);
                     });
    Pump(300);
    EXPECT_TRUE(form->scripts.isEmpty()) << form->scripts.join('\n').toStdString();
    EXPECT_TRUE(results.isEmpty());

    resident = 350ull << 20;
    form->FinishRecycle(true);
    ASSERT_TRUE(PumpUntil([&] { return results.size() == 3 && told.size() == 1; }));
    EXPECT_EQ(results, (QStringList{"um=ok", "dois=ok", QString::fromUtf8("três=ok")}));
    QStringList sends;
    for (const QString& sc : form->scripts)
        if (sc.contains(QStringLiteral("sendMessageToID"))) sends << sc;
    ASSERT_EQ(sends.size(), 3);
    EXPECT_TRUE(sends[0].contains(QStringLiteral("\"um\"")));
    EXPECT_TRUE(sends[2].contains(QString::fromUtf8("\"três\"")));
    EXPECT_TRUE(told[0].LoginKept);
    EXPECT_EQ(told[0].Before, 800ull << 20);
    EXPECT_EQ(told[0].After, 350ull << 20);
    EXPECT_EQ(told[0].Summary,
              QString::fromUtf8("Página recarregada, login mantido (memória acima de 500 MB): "
                                "800 MB antes, 350 MB depois"));
    QByteArray logs;
    for (const QFileInfo& f : QDir(GlobalCEFApp->LogConsole()).entryInfoList(QDir::Files))
        logs += testsupport::ReadFileBytes(f.filePath());
    EXPECT_TRUE(logs.contains("RECICLAGEM")) << logs.toStdString();
    EXPECT_TRUE(logs.contains(textcodec::ToAscii7(told[0].Summary))) << logs.toStdString();
    EXPECT_EQ(engine->Status(), TStatusType::Inject_Initialized);
}

// The recycled page came back without its login: the connection ends as when the phone ends
// it, and what waited is refused, not lost and not sent.
TEST_F(EngineTest, ARecyclingThatLosesTheLoginRefusesWhatWaited) {
    Connected();
    engine->Config().SetAutoDelay(0);
    GlobalCEFApp->RecycleAgeMinutes = 1;
    form->pageAgeMs = 61 * 1000;
    QList<ZErezav::TPageRecycle> told;
    engine->OnPageRecycled = [&](QObject*, const ZErezav::TPageRecycle& r) { told << r; };
    ASSERT_TRUE(engine->CheckRecycle());
    std::optional<TStepResult> result;
    engine->Send(QStringLiteral("11987654321"), QStringLiteral("oi"),
                 [&](const TStepResult& r) { result = r; });
    Pump(100);
    form->FinishRecycle(false);
    ASSERT_TRUE(PumpUntil([&] { return result.has_value() && told.size() == 1; }));
    EXPECT_EQ(result->kind, TStepResult::Kind::Refused);
    EXPECT_EQ(result->Error, QString::fromUtf8("Você não está conectado ao Servidor de serviço"));
    EXPECT_FALSE(told[0].LoginKept);
    EXPECT_TRUE(events.contains(QStringLiteral("brute")));
    EXPECT_NE(engine->Status(), TStatusType::Inject_Initialized);
    for (const QString& sc : form ? form->scripts : QStringList())
        EXPECT_FALSE(sc.contains(QStringLiteral("sendMessageToID")));
}

// A limit that even a freshly loaded page passes would reload the page at every check: it is
// said once and no longer acted on, until the operator changes it; the age check still runs.
TEST_F(EngineTest, AMemoryLimitBelowAFreshPageIsSaidOnceAndNotActedOnAgain) {
    Connected();
    engine->RecycleSettleMs = 0;
    GlobalCEFApp->RecycleMemoryMb = 200;
    resident = 300ull << 20;
    int recycled = 0;
    engine->OnPageRecycled = [&](QObject*, const ZErezav::TPageRecycle&) { ++recycled; };
    ASSERT_TRUE(engine->CheckRecycle());
    form->FinishRecycle(true);
    ASSERT_TRUE(PumpUntil([&] { return recycled == 1; }));
    ASSERT_TRUE(PumpUntil([&] { return !events.filter(QStringLiteral("warn|")).isEmpty(); }));
    EXPECT_EQ(events.filter(QStringLiteral("warn|")),
              QStringList{QString::fromUtf8(
                  "warn|A \"Memória máxima (MB)\" de 200 está abaixo do que a página usa "
                  "recém-carregada: a página não é mais recarregada por memória até o valor "
                  "mudar|300 MB")});
    EXPECT_FALSE(engine->CheckRecycle());
    form->pageAgeMs = 2000ll * 60 * 1000;
    EXPECT_TRUE(engine->CheckRecycle()) << "the age check still runs";
    form->FinishRecycle(true);
    ASSERT_TRUE(PumpUntil([&] { return recycled == 2; }));
    form->pageAgeMs = 0;
    GlobalCEFApp->RecycleMemoryMb = 250;
    EXPECT_TRUE(engine->CheckRecycle()) << "a changed limit is acted on";
    form->FinishRecycle(true);
    ASSERT_TRUE(PumpUntil([&] { return recycled == 3; }));
    EXPECT_EQ(events.filter(QStringLiteral("warn|")).size(), 2);
}
