// The engine component against a recording browser form: status machine, events, page
// operations and their checks, worker hand-over.
#include "EngineTestFixture.h"
#include <QSet>

namespace {
TEST_F(EngineTest, StatusTextsToTheCharacter) {
    Make();
    // Compared character for character: the blank at the end of the Server_Disconnecting text and
    // the spelling Zerezav in the Inject_Destroying text are part of what is expected, so tidying
    // them here breaks the test.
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
    // A status added without a row in the table fails here, before the texts are compared.
    ASSERT_EQ(std::size(cases), size_t(kStatusTypeCount));
    for (const auto& [status, text] : cases)
        EXPECT_EQ(ZErezav::StatusToStr(status, engine->Translator()), QString::fromUtf8(text));
    // Without arguments the text is that of the engine's current status, which is
    // Server_Disconnected right after Make.
    EXPECT_EQ(engine->StatusToStr(),
              QString::fromUtf8("Não Conectado ao Servidor de serviço e ZErezav"));
}

TEST_F(EngineTest, CreateNeedsTheRuntimeStartUp) {
    // Puts a bare configuration object in place whose settings are not opened here, which is the
    // state the constructor has to refuse.
    SetGlobalCEFApp(std::make_unique<TCEFConfig>(dir.path()));
    try {
        ZErezav z(nullptr, Env());
        // Reached when the constructor does not throw; without this line such a run would pass
        // unnoticed.
        ADD_FAILURE() << "no error";
    } catch (const EngineError& e) {
        // Just the start of the message is fixed, including its leading line break; what follows
        // may change freely.
        EXPECT_TRUE(e.Message().startsWith(
            QStringLiteral("\r\nO componente GlobalCEFApp não foi inicializado")))
            << e.what();
    }
}

TEST_F(EngineTest, CreateSetsItsValuesAndLoadsTheScript) {
    Make();
    EXPECT_EQ(engine->Version(), QStringLiteral("1.0.2.18"));
    EXPECT_EQ(engine->Status(), TStatusType::Server_Disconnected);
    // -1 stands for a level not known yet, the same value an unusable battery answer leaves
    // behind.
    EXPECT_EQ(engine->BatteryLevel(), -1);
    EXPECT_EQ(engine->FormQrCodeType(), TFormQrCodeType::Ft_Http);
    EXPECT_EQ(engine->LanguageInject(), TLanguageInject::TL_Portugues_BR);
    // In milliseconds, and an upper limit for a random wait rather than a fixed one.
    EXPECT_EQ(engine->Config().AutoDelay(), 1000);
    EXPECT_EQ(engine->Config().SecondsMonitor(), 3);
    EXPECT_TRUE(engine->Config().ControlSend());
    EXPECT_EQ(engine->Config().LowBatteryIs(), 30);
    EXPECT_EQ(engine->Config().ControlSendTimeSec(), 8);
    EXPECT_TRUE(engine->InjectJS().Ready());
    EXPECT_EQ(engine->InjectJS().AutoUpdateTimeOut(), 10);
    EXPECT_FALSE(engine->Authenticated());
    // No form exists until FormQrCodeStart makes one, and the operations below depend on that
    // difference.
    EXPECT_FALSE(engine->Console());
}

// One row: the notifications in before bring a fresh engine to its starting status, then header is
// the one under test.
struct Transition {
    TTypeHeader header;
    std::vector<TTypeHeader> before; // notifications that lead to the status before
    TStatusType after;
    // The names of the recorded events joined by commas in the order they fired; empty when none
    // may fire.
    const char* events;
};

TEST_F(EngineTest, StatusTransitionsPerNotification) {
    using H = TTypeHeader;
    using S = TStatusType;
    // What Th_Disconnected does depends on the status before it. After Th_Connected it fires
    // disconnected and changes the status; after Th_Initialized or Th_Connecting the status stays,
    // yet a status event still fires. So a status event does not prove a change. A second
    // Th_Connected fires qr-empty alone.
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
        // A new engine for each row, so no status carries over from the row before.
        Make();
        for (TTypeHeader h : c.before)
            Notify(h);
        // Drops what the preparing notifications fired; just the events of the tested one are
        // compared.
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
    // The whole log is compared, so the form must have been told to disconnect once and nothing
    // besides.
    EXPECT_EQ(formLog, QStringList{QStringLiteral("DisConnect")});
    Notify(TTypeHeader::Th_Connected);
    // Here the last entry alone counts; the form may have been told other things before it.
    EXPECT_EQ(formLog.last(), QStringLiteral("StopQrCaptureTimer"));
}

TEST_F(EngineTest, BatteryLevelAndItsEvents) {
    Make();
    Notify(TTypeHeader::Th_GetBatteryLevel, QStringLiteral("75"));
    // The level is kept even while no handler is set; the handler decides about events, not about
    // the value.
    EXPECT_EQ(engine->BatteryLevel(), 75);
    EXPECT_TRUE(events.isEmpty()) << "no low-battery handler: no event";
    engine->SetOnLowBattery([this](QObject*) { events << QStringLiteral("low"); });
    // The limit is the default of 30 and belongs to the low side: 31 fires battery, 30 fires low,
    // and low comes in place of battery, not in addition. The four unusable answers set the level
    // back to -1, so an old reading does not linger.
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
    // Still true although the last answer, 130, was unusable: having answered and having given a
    // usable level are separate things.
    EXPECT_TRUE(engine->BatteryAnswered());
}

TEST_F(EngineTest, LowBatteryHandlerSwitchesTheFormsBatteryQueries) {
    Connected();
    engine->SetOnLowBattery([](QObject*) {});
    // Setting a null handler switches the form's queries off again, which is the second entry in
    // the log; setting the first one switched them on.
    engine->SetOnLowBattery(nullptr);
    EXPECT_EQ(formLog, (QStringList{QStringLiteral("MonitorLowBattry 1"),
                                    QStringLiteral("MonitorLowBattry 0")}));
}

TEST_F(EngineTest, MyNumberInDisplayForm) {
    Make();
    Notify(TTypeHeader::Th_GetMyNumber, QStringLiteral("5511987654321"));
    // The digits split as 55, 11, 9, 8765 and 4321. A change to the grouping has to keep this
    // exact punctuation.
    EXPECT_EQ(engine->MyNumber(), QStringLiteral("+55 (11) 9.8765-4321"));
    EXPECT_EQ(events, QStringList{QStringLiteral("mynumber")});
}

TEST_F(EngineTest, ChatListsWithoutPayloadRaise) {
    Make();
    // Notify passes no list object here, and both of these notifications require one, so each must
    // raise instead of calling a handler with null.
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
    // The weights tell the handlers apart: 11 means each ran once with this very list, while the
    // first one running twice would give 2. The pointers are compared, so a copy of the list would
    // count as 0.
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
    // check and conn own the payloads for the whole test; the engine is handed bare pointers, so
    // these must outlive the calls.
    auto check = CreateFrom<TResponseCheckIsValidNumber>(
        QStringLiteral(R"({"result":true,"number":"5511987654321@c.us"})"));
    auto conn = CreateFrom<TResponseCheckIsConnected>(QStringLiteral(R"({"result":true})"));
    engine->Int_OnNotificationCenter(TTypeHeader::Th_GetCheckIsValidNumber, {}, check.get());
    EXPECT_TRUE(got.isEmpty()) << "no form: no event";
    // The form is made between two calls with the same payload, so it is the one thing that can
    // explain why the second call fires and the first did not.
    engine->FormQrCodeStart(false);
    engine->Int_OnNotificationCenter(TTypeHeader::Th_GetCheckIsValidNumber, {}, check.get());
    engine->Int_OnNotificationCenter(TTypeHeader::Th_GetCheckIsConnected, {}, conn.get());
    EXPECT_EQ(got,
              (QStringList{QStringLiteral("5511987654321@c.us=1"), QStringLiteral("connected=1")}));
}

TEST_F(EngineTest, InitializingAsksNumberAndContactsThenInitializes) {
    Connected(false);
    Notify(TTypeHeader::Th_Initializing);
    // Gives queued work time to run before the status, the events and the scripts are looked at.
    Pump(50);
    EXPECT_EQ(engine->Status(), TStatusType::Inject_Initialized);
    EXPECT_EQ(events, (QStringList{QStringLiteral("initialized"), QStringLiteral("status"),
                                   QStringLiteral("status")}));
    // The whole list is compared, so by now the form has run this one script and no other.
    EXPECT_EQ(form->scripts, QStringList{QStringLiteral("getMyNumber();")});
}

TEST_F(EngineTest, SendMarksTheChatReadThenSends) {
    Connected();
    engine->Config().SetAutoDelay(0);
    bool ran = false;
    quint64 ticket = 0;
    engine->Send(QStringLiteral("1187654321"), QStringLiteral("Olá \"mundo\""),
                 [&](const TStepResult& r) {
                     ran = r.Ok();
                     ticket = r.Ticket;
                 });
    ASSERT_TRUE(PumpUntil([&] { return ran; }));
    EXPECT_GT(ticket, 1000u) << "a ticket the page could guess";
    EXPECT_EQ(
        form->scripts,
        (QStringList{
            QStringLiteral(R"(window.WAPI.sendSeen("551187654321@c.us"))"),
            QString::fromUtf8(
                R"js(Store.WapQuery.sendChatstateComposing("551187654321@c.us");window.WAPI.sendMessageToID("551187654321@c.us","Olá \"mundo\"",%1,""))js")
                .arg(ticket),
        }));
    EXPECT_FALSE(form->ranOffUiThread);
}

TEST_F(EngineTest, RandomWaitIsBelowAutoDelay) {
    Connected();
    engine->Config().SetAutoDelay(300);
    // The largest draw below the limit of 300, which makes the wait as long as it can get and
    // takes chance out of the test.
    random->value = 299;
    QElapsedTimer t;
    t.start();
    bool ran = false;
    engine->Send(QStringLiteral("1187654321"), QStringLiteral("oi"),
                 [&](const TStepResult& r) { ran = r.Ok(); });
    ASSERT_TRUE(PumpUntil([&] { return ran; }));
    // Just a lower limit, so a slow machine cannot fail the test.
    EXPECT_GE(t.elapsed(), 299);
    // A send draws once, though it runs two scripts; the wait belongs to the send, not to each
    // script.
    EXPECT_EQ(random->calls.load(), 1);
    engine->CheckIsValidNumber(QStringLiteral("1187654321"));
    EXPECT_EQ(random->calls.load(), 1) << "the number check does not wait";
}

struct Refusal {
    const char* name;
    // The second argument is the path of the empty file; the rows that do not need it leave it
    // unnamed.
    std::function<void(ZErezav&, const QString& file)> op;
    const char* warning; // empty: nothing reported
};

TEST_F(EngineTest, ArgumentChecksInTheirOrderWithTheirTexts) {
    Connected();
    // Exists but holds no bytes, which is refused with another text than a path that does not
    // exist.
    const QString empty = dir.path() + QStringLiteral("/vazio.txt");
    testsupport::WriteFileBytes(empty, {});
    const QString id = QStringLiteral("551187654321@c.us");
    const QString n = QStringLiteral("1187654321");
    // Each warning is the reason, a bar and a detail. The detail is mostly the chat id, but two
    // rows differ: a blank link is given back as it came, and a location without longitude gives
    // its latitude, -23.5. The 13-digit number gets no @c.us and is refused just as it was typed.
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
        // Lets queued warnings arrive, and would also let a wrongly accepted operation reach the
        // form, which the check on the scripts after the loop would then see.
        Pump(30);
        EXPECT_EQ(events, QStringList{QStringLiteral("warn|") + QString::fromUtf8(c.warning)});
    }
    // A refused operation must leave no trace on the page, not even the script that marks the chat
    // read.
    EXPECT_TRUE(form->scripts.isEmpty()) << form->scripts.join(u'\n').toStdString();
    Q_UNUSED(id);
}

TEST_F(EngineTest, RefusedOperationsTellTheirCallback) {
    Connected();
    const QString n = QStringLiteral("1187654321");
    // Like the rows above, but the operation also takes the callback, and why is the bare reason
    // without the detail.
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
        // No events are pumped since the call, so the callback must have run before the operation
        // returned, and exactly once. The check is fatal because the first entry is read next.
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
        // Becomes true only if the callback runs and also reports a failure, so one flag covers
        // both.
        told = !r.Ok();
        why = r.Error;
    });
    // Checked without pumping: with no form there is nothing to queue, and the caller hears at
    // once.
    EXPECT_TRUE(told);
    EXPECT_EQ(why, QStringLiteral("Você não está conectado ao Servidor de serviço"));
    EXPECT_TRUE(events.isEmpty()) << "nothing reported to the program";
}

TEST_F(EngineTest, AnUnusableNumberRaisesIntoTheCaller) {
    Connected();
    // Empty, blank and too short: none of them can be made into a chat id.
    for (const char* number : {"", "  ", "123"}) {
        try {
            // These raise into the caller and fire no event, unlike the 13-digit number, which is
            // reported as a warning. Code that calls Send has to be ready for both.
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
    // The same empty number raises once a form exists, so the check for the form must stay ahead
    // of the check of the number.
    EXPECT_NO_THROW(engine->Send(QString(), QString()));
    EXPECT_NO_THROW(engine->SendFile(QStringLiteral("1187654321"), QStringLiteral("/nao/existe")));
    EXPECT_NO_THROW(engine->Logtout());
    EXPECT_NO_THROW(engine->GetBatteryStatus());
    EXPECT_EQ(engine->GetChat(0), nullptr);
    // A report queued for later would turn up during this pump and fail the check below.
    Pump(30);
    EXPECT_TRUE(events.isEmpty());
}

TEST_F(EngineTest, RefusalsFromAnotherThreadArriveOnTheUiThread) {
    Connected();
    // The thread has ended before events are pumped, so delivering the warning must not depend on
    // the sending thread still being alive.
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
    quint64 ticket = 0;
    engine->SendFile(QStringLiteral("1187654321"), file, QStringLiteral("Seu recibo"),
                     [&](const TStepResult& r) {
                         ran = r.Ok();
                         ticket = r.Ticket;
                     });
    ASSERT_TRUE(PumpUntil([&] { return ran; }));
    ASSERT_EQ(form->scripts.size(), 2);
    EXPECT_EQ(
        form->scripts[1],
        QStringLiteral(
            R"(Store.WapQuery.sendChatstateComposing("551187654321@c.us");window.WAPI.sendImage("data:application/pdf;base64,)") +
            QString::fromLatin1(QByteArray("%PDF-1.4 recibo").toBase64()) +
            QStringLiteral(R"(","551187654321@c.us", "recibo.pdf", "Seu recibo", %1, ""))")
                .arg(ticket));
}

TEST_F(EngineTest, FiveMegabyteFileInSeventySixCharacterLines) {
    QByteArray bytes(5 * 1024 * 1024, Qt::Uninitialized);
    // A fixed pattern, so failures repeat. The i / 7 part shifts the values from one run of 256
    // bytes to the next, so a lost or swapped block is noticed.
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 131 + i / 7) & 0xFF);
    const QString text = Base64Lines(bytes);
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    // Lines other than the last must be full. The 5242880 bytes become 6990508 characters, which
    // is 91980 lines of 76 and 28 characters left over.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        ASSERT_EQ(lines[i].size(), 76) << "line " << i;
    EXPECT_LE(lines.last().size(), 76);
    // Looks for a line feed without a carriage return before it; splitting at the pair alone would
    // leave such a stray one inside a line.
    EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("[^\r]\n"))));
    EXPECT_EQ(QByteArray::fromBase64(lines.join(QString()).toLatin1()), bytes);

    // From here the same bytes go through SendFile, to show that the size survives the whole way
    // into the script.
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
    // Base64 text contains no quote, so the first one after the prefix closes the data.
    const qsizetype e = script.indexOf(u'"', b);
    // Decoding skips characters outside the Base64 alphabet, so this compares the contents and
    // says nothing about line breaks.
    EXPECT_EQ(QByteArray::fromBase64(script.mid(b, e - b).toLatin1()), bytes);
}

TEST_F(EngineTest, FiftyWorkersRunInHandOverOrder) {
    draws = std::make_shared<SystemRandom>(); // real jitter below AutoDelay
    Connected();
    engine->Config().SetAutoDelay(40);
    int done = 0;
    std::vector<quint64> tickets(50);
    for (int i = 0; i < 50; ++i)
        engine->CheckIsValidNumber(QStringLiteral("11876543%1").arg(i, 2, 10, QChar(u'0')),
                                   [&](const TStepResult&) { ++done; });
    for (int i = 0; i < 50; ++i)
        engine->SendContact(QStringLiteral("1187654321"), QStringLiteral("c%1").arg(i),
                            [&, i](const TStepResult& r) {
                                tickets[i] = r.Ticket;
                                ++done;
                            });
    ASSERT_TRUE(PumpUntil([&] { return done == 100; }));
    ASSERT_EQ(form->scripts.size(), 100);
    for (int i = 0; i < 50; ++i) {
        EXPECT_TRUE(form->scripts[i].contains(
            QStringLiteral("\"5511876543%1@c.us\"").arg(i, 2, 10, QChar(u'0'))))
            << i;
        // Message sends carry their own tickets, each another, in hand-over order.
        EXPECT_TRUE(form->scripts[50 + i].endsWith(
            QStringLiteral("\"c%1\", %2, \"\")").arg(i).arg(tickets[i])))
            << form->scripts[50 + i].toStdString();
    }
    EXPECT_EQ(std::set<quint64>(tickets.begin(), tickets.end()).size(), 50u);
    EXPECT_FALSE(form->ranOffUiThread);
}

// A send's answer as the page writes it: extra holds its fields after the chat.
void PageAnswer(RecordingForm& form, const char* name, const char* chat, const QString& extra) {
    // Goes in through the form's console handler, so decoding and pairing run as they do for a
    // real page. extra lands inside a string within JSON: it has to start with a comma and bring
    // its quotes already escaped.
    form.Console().HandleConsoleText(
        QStringLiteral(
            R"({"name":"%1","result":"{\"function\":\"sendMessageToID\",\"chat\":\"%2\"%3}"})")
            .arg(QLatin1String(name), QLatin1String(chat), extra));
}
// Builds such an extra: the ticket as a bare number, then whatever more adds. A ticket in quotes
// would not be matched to its send.
QString Ticketed(quint64 ticket, const char* more) {
    return QStringLiteral(R"(,\"ticket\":%1%2)").arg(ticket).arg(QLatin1String(more));
}

TEST_F(EngineTest, EverySendEndsSentRefusedOrUnansweredPairedByItsTicket) {
    Connected();
    engine->Config().SetAutoDelay(0);
    engine->Config().SetSendTextBoundSec(1);
    form->answersSends = false;
    QStringList accepted, late;
    engine->OnSendAccepted = [&](QObject*, const QString& chat, const QString& id, quint64 t) {
        accepted << QStringLiteral("%1=%2#%3").arg(chat, id).arg(t);
    };
    engine->OnSendAnswered = [&](QObject*, const TStepResult& a) {
        late << QStringLiteral("%1#%2").arg(a.MessageId).arg(a.Ticket);
    };
    QList<TStepResult> results(5);
    QList<bool> told(5, false);
    QList<quint64> tickets;
    // The third and the fourth go to one chat.
    const QString numbers[] = {QStringLiteral("1187654321"), QStringLiteral("1187654322"),
                               QStringLiteral("1187654323"), QStringLiteral("1187654323"),
                               QStringLiteral("1187654324")};
    for (int i = 0; i < 5; ++i)
        tickets << engine->Send(numbers[i], QStringLiteral("oi"), [&, i](const TStepResult& r) {
            results[i] = r;
            told[i] = true;
        });
    ASSERT_EQ(QSet<quint64>(tickets.begin(), tickets.end()).size(), 5);
    EXPECT_FALSE(tickets.contains(0));
    ASSERT_TRUE(PumpUntil([&] { return form->scripts.size() == 10; }));
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(form->scripts[2 * i + 1].endsWith(QStringLiteral(",%1,\"\")").arg(tickets[i])))
            << form->scripts[2 * i + 1].toStdString();
    auto line = [&](const char* name, const char* chat, const QString& extra) {
        PageAnswer(*form, name, chat, extra);
    };
    auto with = [&](int i, const char* more) { return Ticketed(tickets[i], more); };
    // The first goes; the second is refused; the third and fourth (one chat) are taken, and
    // the fourth's answer comes first; the fifth is never answered.
    line("SendAccepted", "551187654321@c.us", with(0, R"(,\"id\":\"A\")"));
    line("SendResult", "551187654321@c.us", with(0, R"(,\"id\":\"A\")"));
    line("SendResult", "551187654322@c.us", with(1, R"(,\"error\":\"conta limitada\")"));
    line("SendAccepted", "551187654323@c.us", with(2, R"(,\"id\":\"C\")"));
    line("SendAccepted", "551187654323@c.us", with(3, R"(,\"id\":\"D\")"));
    line("SendResult", "551187654323@c.us", with(3, R"(,\"id\":\"D\")"));
    // An answer without a ticket (or with a made-up one) is nobody's, whatever its chat.
    line("SendResult", "551187654323@c.us", QStringLiteral(R"(,\"id\":\"X\")"));
    line("SendResult", "551187654324@c.us",
         QStringLiteral(R"(,\"ticket\":\"%1\",\"id\":\"Y\")").arg(tickets[4]));
    EXPECT_EQ(results[0].kind, TStepResult::Kind::Sent);
    EXPECT_EQ(results[0].MessageId, QStringLiteral("A"));
    EXPECT_EQ(results[0].Ticket, tickets[0]);
    EXPECT_EQ(results[1].kind, TStepResult::Kind::Refused);
    EXPECT_EQ(results[1].Error, QStringLiteral("conta limitada"));
    EXPECT_EQ(results[3].kind, TStepResult::Kind::Sent);
    EXPECT_EQ(results[3].MessageId, QStringLiteral("D"));
    EXPECT_TRUE(events.contains(
        QStringLiteral("warn|O WhatsApp Web recusou sendMessageToID|conta limitada")))
        << events.join('\n').toStdString();
    EXPECT_FALSE(told[2]) << "the fourth's answer is not the third's";
    EXPECT_FALSE(told[4]);
    ASSERT_TRUE(PumpUntil([&] { return told[2] && told[4]; }, 3000)) << "the bound was not kept";
    EXPECT_EQ(results[2].kind, TStepResult::Kind::NoAnswer);
    EXPECT_EQ(results[2].MessageId, QStringLiteral("C")) << "taken: its id is known";
    EXPECT_EQ(results[2].Ticket, tickets[2]);
    EXPECT_EQ(results[2].Error, QStringLiteral("sem resposta do WhatsApp Web em 1 s"));
    EXPECT_EQ(results[4].kind, TStepResult::Kind::NoAnswer);
    EXPECT_TRUE(results[4].MessageId.isEmpty());
    EXPECT_EQ(accepted, (QStringList{QStringLiteral("551187654321@c.us=A#%1").arg(tickets[0]),
                                     QStringLiteral("551187654323@c.us=C#%1").arg(tickets[2]),
                                     QStringLiteral("551187654323@c.us=D#%1").arg(tickets[3])}));

    EXPECT_EQ(late, (QStringList{QStringLiteral("X#0"), QStringLiteral("Y#0")}));
}

// The page says it cannot tell whether a send went: the send is unanswered (it may still go,
// so it is never sent again), with the id the page holds, never sent.
TEST_F(EngineTest, ASendThePageCannotReadIsUnansweredNeverSent) {
    Connected();
    engine->Config().SetAutoDelay(0);
    form->answersSends = false;
    TStepResult r;
    bool told = false;
    const quint64 t = engine->Send(QStringLiteral("1187654321"), QStringLiteral("oi"),
                                   [&](const TStepResult& x) { r = x, told = true; });
    ASSERT_TRUE(PumpUntil([&] { return form->scripts.size() == 2; }));
    PageAnswer(*form, "SendResult", "551187654321@c.us",
               Ticketed(t, R"(,\"id\":\"M\",\"unanswered\":\"sem ack\")"));
    ASSERT_TRUE(told);
    EXPECT_EQ(r.kind, TStepResult::Kind::NoAnswer);
    EXPECT_EQ(r.MessageId, QStringLiteral("M"));
    EXPECT_EQ(r.Error, QStringLiteral("sem ack"));
}

// While new contacts are held, each send tells the page to write to known chats only, as the
// standing was when it was handed over.
TEST_F(EngineTest, WhileNewContactsAreHeldSendsAskForKnownChatsOnly) {
    Connected();
    engine->Config().SetAutoDelay(0);
    engine->SetKnownContactsOnly(true);
    engine->Send(QStringLiteral("1187654321"), QStringLiteral("oi"));
    engine->SetKnownContactsOnly(false);
    engine->Send(QStringLiteral("1187654322"), QStringLiteral("oi"));
    ASSERT_TRUE(PumpUntil([&] { return form->scripts.size() == 4; }));
    EXPECT_TRUE(form->scripts[1].endsWith(QStringLiteral(",\"conhecidos\")")))
        << form->scripts[1].toStdString();
    EXPECT_TRUE(form->scripts[3].endsWith(QStringLiteral(",\"\")")))
        << form->scripts[3].toStdString();
}

// A send told unanswered that the page answers later: the answer is told with its ticket,
// never to the send handed over after it, which pairs with its own answer.
TEST_F(EngineTest, ALateAnswerIsToldWithItsTicketAndPairsWithNoLaterSend) {
    Connected();
    engine->Config().SetAutoDelay(0);
    engine->Config().SetSendTextBoundSec(1);
    form->answersSends = false;
    QStringList late;
    engine->OnSendAnswered = [&](QObject*, const TStepResult& a) {
        late << QStringLiteral("%1#%2").arg(a.MessageId).arg(a.Ticket);
    };
    TStepResult first, second;
    bool firstTold = false, secondTold = false;
    const quint64 t1 = engine->Send(QStringLiteral("1187654323"), QStringLiteral("oi"),
                                    [&](const TStepResult& r) { first = r, firstTold = true; });
    ASSERT_TRUE(PumpUntil([&] { return form->scripts.size() == 2; }));
    PageAnswer(*form, "SendAccepted", "551187654323@c.us", Ticketed(t1, R"(,\"id\":\"C\")"));
    ASSERT_TRUE(PumpUntil([&] { return firstTold; }, 3000)) << "the bound was not kept";
    EXPECT_EQ(first.kind, TStepResult::Kind::NoAnswer);
    const quint64 t2 = engine->Send(QStringLiteral("1187654325"), QStringLiteral("oi"),
                                    [&](const TStepResult& r) { second = r, secondTold = true; });
    ASSERT_TRUE(PumpUntil([&] { return form->scripts.size() == 4; }));
    PageAnswer(*form, "SendResult", "551187654323@c.us", Ticketed(t1, R"(,\"id\":\"C\")"));
    EXPECT_FALSE(secondTold) << "the late answer went to the send under way";
    PageAnswer(*form, "SendResult", "551187654325@c.us", Ticketed(t2, R"(,\"id\":\"E\")"));
    EXPECT_TRUE(secondTold);
    EXPECT_EQ(second.kind, TStepResult::Kind::Sent);
    EXPECT_EQ(second.MessageId, QStringLiteral("E"));
    EXPECT_EQ(first.kind, TStepResult::Kind::NoAnswer) << "told once";
    EXPECT_EQ(late, QStringList{QStringLiteral("C#%1").arg(t1)});
}

// Acks of sent messages carry their send's ticket; a lookup's answer names the key the engine
// gave it, and lists what it found.
TEST_F(EngineTest, AcksCarryTheirTicketAndALookupAnswersWhatItFound) {
    Connected();
    engine->Config().SetAutoDelay(0);
    QList<TMessageAck> acks, looked;
    quint64 answered = 0;
    engine->OnMessageAck = [&](QObject*, const TMessageAck& a) { acks << a; };
    engine->OnMessageAcks = [&](QObject*, const QList<TMessageAck>& l, quint64 key) {
        looked = l;
        answered = key;
    };
    const qsizetype before = form->scripts.size();
    const quint64 key = engine->CheckMessages({QStringLiteral("C"), QStringLiteral("Z")});
    ASSERT_NE(key, 0u);
    ASSERT_TRUE(PumpUntil([&] { return form->scripts.size() == before + 1; }));
    EXPECT_EQ(form->scripts.last(),
              QStringLiteral(R"(window.WAPI.checkMessages("C;Z",%1);)").arg(key));
    // Keys are drawn, like tickets: another each time.
    const quint64 next = engine->CheckMessages({QStringLiteral("C")});
    EXPECT_NE(next, key);
    form->Console().HandleConsoleText(QStringLiteral(
        R"({"name":"MessageAck","result":"{\"id\":\"A\",\"chat\":\"551187654321@c.us\",\"ack\":3,\"ticket\":5}"})"));
    form->Console().HandleConsoleText(
        QStringLiteral(
            R"({"name":"MessageAcks","result":"{\"key\":%1,\"result\":[{\"id\":\"C\",\"state\":\"found\",\"ack\":2},{\"id\":\"Z\",\"state\":\"absent\",\"ack\":0}]}"})")
            .arg(key));
    ASSERT_EQ(acks.size(), 1);
    EXPECT_EQ(acks[0].Id, QStringLiteral("A"));
    EXPECT_EQ(acks[0].Ack, 3);
    EXPECT_EQ(acks[0].Ticket, 5u);
    EXPECT_EQ(answered, key);
    ASSERT_EQ(looked.size(), 2);
    EXPECT_TRUE(looked[0].Found());
    EXPECT_EQ(looked[0].Ack, 2);
    EXPECT_EQ(looked[0].Ticket, 0u);
    EXPECT_EQ(looked[1].Lookup, TMessageAck::State::Absent);
}

TEST_F(EngineTest, EachUnansweredSendIsToldAtItsOwnBound) {
    Connected();
    engine->Config().SetAutoDelay(0);
    engine->Config().SetSendTextBoundSec(1);
    engine->Config().SetSendFileBoundSec(2);
    form->answersSends = false;
    QStringList told;
    QElapsedTimer since;
    // Started before both sends, so each measured time includes the hand-over and the lower limits
    // below stay valid.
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
    // The text was handed over second and ends first, so one bound must not hold up another, and
    // each reason names its own number of seconds.
    EXPECT_EQ(told, (QStringList{QStringLiteral("text sem resposta do WhatsApp Web em 1 s"),
                                 QStringLiteral("file sem resposta do WhatsApp Web em 2 s")}));
    // Each at its own bound (a millisecond's rounding either way), the text's first.
    EXPECT_GE(textAt, 990);
    EXPECT_GE(fileAt, 1990);
    // The bounds lie 1000 ms apart, but the text's starts a little after the file's, so the real
    // gap may be shorter; 900 allows for that.
    EXPECT_GE(fileAt - textAt, 900);
}

TEST_F(EngineTest, AnEndedFormIsFreedByTheEngineOnceNoneOfItsCallsRuns) {
    Connected();
    {
        // A call of the form is still running (say, waiting) when the form says it ended.
        TFrmConsole::TCall running(form->Console());
        form->Console().OnNotificationCenter(TTypeHeader::Th_Destroy, {}, nullptr);
        EXPECT_EQ(engine->Console(), nullptr) << "the reference goes at once";
        Pump(50);
        EXPECT_TRUE(form) << "freed under a running call";
    }
    // Leaving the block ended the last running call. The form is freed in a later round of the
    // event loop, so it has to be waited for, and form then turns false.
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
    // The step waits 150 ms, long enough for the form to end first, as the test ends it right
    // after the hand-over.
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
    // Waits for both, since neither the callback nor the freeing of the form is promised to come
    // first.
    ASSERT_TRUE(PumpUntil([&] { return told && !form; }));
    // The same reason as for a send made with no form at all, so callers need not tell the two
    // cases apart.
    EXPECT_EQ(reason, QStringLiteral("Você não está conectado ao Servidor de serviço"));
}

} // namespace

int main(int argc, char** argv) {
    // Has to be set before the application object is made, because that is when Qt picks its
    // platform plugin. With offscreen the tests run on a machine without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
