// The engine component's life cycle against a recording browser form: the QR code and the
// form, the orderly end, the languages, and recycling the page.
#include "EngineTestFixture.h"
#include "component/uZErezav.Sends.h"

#include <QScopeGuard>
#include <QTcpServer>

namespace {
// The setter is tried in two states. Once the engine is ready, the refused call must leave both
// the type and the status as they were. After Th_Connecting the same setter is accepted, stops the
// browser, empties the QR code and leaves the engine at Server_Disconnected.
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
    // Both records are cleared after the notification, so the exact comparisons below hold only
    // what the setter itself causes.
    events.clear();
    formLog.clear();
    engine->SetFormQrCodeType(TFormQrCodeType::Ft_None);
    EXPECT_EQ(engine->FormQrCodeType(), TFormQrCodeType::Ft_None);
    EXPECT_EQ(engine->Status(), TStatusType::Server_Disconnected);
    // The whole list is compared, so an extra "status" entry fails the test: the status changes
    // here without being announced.
    EXPECT_EQ(events, QStringList{QStringLiteral("qr-empty")}) << "no OnGetStatus";
    EXPECT_EQ(formLog, QStringList{QStringLiteral("StopWebBrowser")});
}

// Three equal calls take three paths: the first creates and connects the form, the second finds it
// and reloads its page, and the third, made while connecting, starts without a reload.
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
    // The argument is still false, yet the last number goes from 0 to 1: the connecting status
    // overrides the caller's wish to keep the form hidden.
    EXPECT_EQ(formLog, QStringList{QStringLiteral("StartQrCode 1 1")})
        << "view forced while connecting";
}

TEST_F(EngineTest, QrCodeStartBoxes) {
    Make();
    Notify(TTypeHeader::Th_Disconnecting);
    engine->FormQrCodeStart();
    // A recorded box reads kind|title|text, so section 2 onwards is the text, even if that holds a
    // bar itself. value(0) yields an empty string when no box was shown, which fails the
    // comparison instead of stopping the run.
    EXPECT_EQ(boxes->shown.value(0).section(u'|', 2),
              QStringLiteral(
                  "A sessão anterior ainda está sendo finalizada, tente novamente mais tarde"));
    // The abort takes the engine out of its disconnecting state; otherwise the second start would
    // stop at the same "previous session" message and never reach the connection that is set to
    // fail.
    Notify(TTypeHeader::Th_Abort);
    failConnect = true;
    engine->FormQrCodeStart();
    EXPECT_EQ(boxes->shown.value(1).section(u'|', 2),
              QStringLiteral("Console ainda não obteve os comandos de INJECT JS"));
    EXPECT_TRUE(boxes->shown.value(1).startsWith(QStringLiteral("error|")));
}

TEST_F(EngineTest, NoFormWithoutAReadyScript) {
    // The script goes before Make(), so the engine is built without it; the Ready() check confirms
    // that the test starts from that state.
    QFile::remove(GlobalCEFApp->PathJs());
    Make();
    EXPECT_FALSE(engine->InjectJS().Ready());
    engine->FormQrCodeStart();
    EXPECT_FALSE(form);
    EXPECT_EQ(boxes->shown.value(0).section(u'|', 2),
              QStringLiteral("Console ainda não obteve os comandos de INJECT JS"));
}

// A first run has no script until its download ends: the start waits for it, and says it
// could not start only once the download has failed.
TEST_F(EngineTest, AFirstStartWaitsForTheScriptsDownload) {
    QTcpServer silent; // accepts and never answers
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    qputenv("ZEREZAV_JS_URL",
            QStringLiteral("https://127.0.0.1:%1/js.abr").arg(silent.serverPort()).toUtf8());
    const auto unset = qScopeGuard([] { qunsetenv("ZEREZAV_JS_URL"); });
    GlobalCEFApp->PageScriptPublicKey =
        QStringLiteral("11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=");
    QFile::remove(GlobalCEFApp->PathJs());
    Make();
    ASSERT_TRUE(engine->InjectJS().Updating());
    QStringList warnings; // the download's own refusal names the script manager
    engine->OnErroAndWarning = [&](QObject*, const QString& e, const QString&) { warnings << e; };
    QElapsedTimer t;
    t.start();
    engine->FormQrCodeStart(false);
    EXPECT_LT(t.elapsed(), 1000) << "it returns at once";
    EXPECT_FALSE(form);
    EXPECT_TRUE(boxes->shown.filter(QStringLiteral("INJECT JS")).isEmpty()) << "not yet";
    ASSERT_TRUE(PumpUntil([&] { return !engine->InjectJS().Updating(); }, 15000));
    Pump(50);
    EXPECT_FALSE(form);
    EXPECT_EQ(boxes->shown.filter(QStringLiteral("INJECT JS")).size(), 1)
        << boxes->shown.join(u'\n').toStdString();
    EXPECT_EQ(warnings.filter(QStringLiteral("Download do js.abr falhou")).size(), 1);
}

// Two consoles are offered the same engine, first without a script and then with one, so the
// script's readiness is the only thing that decides whether the owner is accepted.
TEST_F(EngineTest, FormRefusesAnOwnerWithoutAReadyScript) {
    QFile::remove(GlobalCEFApp->PathJs());
    Make();
    TFrmConsole console;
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
    // The order matters: the file is written first, then the script manager is told to update, and
    // only then can SetOwnerForm find a ready script.
    engine->InjectJS().UpdateNow();
    // A new console is used so that acceptance doesn't depend on what the refused call left in the
    // first one.
    TFrmConsole other;
    EXPECT_NO_THROW(other.SetOwnerForm(engine.get()));
    EXPECT_EQ(other.OwnerForm(), engine.get());
}

TEST_F(EngineTest, AutoStartOpensTheFormWithoutShowingIt) {
    Make();
    // The setting must be in place before Loaded(), the call that acts on it.
    engine->Config().SetAutoStart(true);
    engine->Loaded();
    EXPECT_TRUE(form);
    EXPECT_EQ(formLog.last(), QStringLiteral("StartQrCode 1 0"));
}

// Disconnect() only begins the end; the rest happens while events are pumped. Each of the three
// calls is answered by one more count in ended, but only the first sends a request to the form.
TEST_F(EngineTest, DisconnectEndsInOrderOnceAndClearsTheReference) {
    Connected();
    engine->Disconnect();
    EXPECT_EQ(engine->Status(), TStatusType::Inject_Initialized) << "it returns at once";
    ASSERT_TRUE(PumpUntil([&] { return ended == 1; }));
    EXPECT_EQ(engine->Status(), TStatusType::Inject_Destroy);
    EXPECT_EQ(events, (QStringList{QStringLiteral("status"), QStringLiteral("status"),
                                   QStringLiteral("qr-empty"), QStringLiteral("status"),
                                   QStringLiteral("status")}));
    // A form that answers gets the polite request alone; ForceBrowserDown and Abandon belong to
    // the case where it stays silent.
    EXPECT_EQ(formLog, QStringList{QStringLiteral("PostShutdownRequest")});
    engine->Disconnect();
    EXPECT_EQ(formLog.size(), 1) << "a second Disconnect does nothing";
    ASSERT_TRUE(PumpUntil([&] { return ended == 2; })) << "but it is told its end";
    // The engine lets go of its console some time after it reports the end, so this needs a wait
    // of its own.
    ASSERT_TRUE(PumpUntil([&] { return !engine->Console(); }, 3000));
    // With nothing left to end, it is told its end and lets go of nothing: the next form stays.
    engine->Disconnect();
    ASSERT_TRUE(PumpUntil([&] { return ended == 3; }));
    // A new start makes a new form.
    engine->FormQrCodeStart(false);
    EXPECT_TRUE(form);
    // The wait gives a delayed release left over from the earlier Disconnect() calls time to fire.
    // If it did, it would take the new form with it.
    Pump(1500);
    EXPECT_TRUE(engine->Console());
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

// With no answer from the form the engine escalates in a fixed order: it asks, forces the browser
// down, then abandons the form and ends anyway.
TEST_F(EngineTest, AFormThatNeverAnswersIsGivenUp) {
    Connected();
    form->answersShutdown = false;
    // This shortens only the last part of the wait. The lower bound of 6300 ms below is these 300
    // ms plus 6000 ms that the setting doesn't touch.
    engine->DisconnectGiveUpMs = 300;
    QElapsedTimer t;
    t.start();
    engine->Disconnect();
    engine->Disconnect(); // while it ends: the same end
    EXPECT_LT(t.elapsed(), 1000) << "it returns at once";
    ASSERT_TRUE(PumpUntil([&] { return ended == 1; }, 10000));
    EXPECT_GE(t.elapsed(), 6300);
    // The second Disconnect() must not add a wait of its own: two full waits in a row would take
    // about 12600 ms, far beyond this bound.
    EXPECT_LT(t.elapsed(), 8000);
    EXPECT_EQ(formLog,
              (QStringList{QStringLiteral("PostShutdownRequest"),
                           QStringLiteral("ForceBrowserDown"), QStringLiteral("Abandon")}));
    EXPECT_EQ(engine->Status(), TStatusType::Inject_Destroy);
    // Giving up announces a single status, where the orderly end announces four and also empties
    // the QR code.
    EXPECT_EQ(events, QStringList{QStringLiteral("status")});
    EXPECT_FALSE(engine->Console());
    // The engine's reference is already gone at this point, but the form object itself is
    // destroyed later, from the event loop.
    ASSERT_TRUE(PumpUntil([&] { return !form; }));
}

TEST_F(EngineTest, ShutDownAnsweredNoAbandonsTheClose) {
    Connected();
    boxes->answerYes = false;
    // A "no" leaves ShutDown() through an exception, so the code that follows the call in the
    // caller doesn't run either. Nothing has reached the form by then and the status is unchanged.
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
    // The wait window exists only during the shutdown, so it is examined from inside the status
    // events, which arrive while the engine is ending.
    engine->OnGetStatus = [&](QObject*) {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() != QStringLiteral("ShutDownWaitForm") || !w->isVisible()) continue;
            // What the operator sees, kept beside the test binary.
            if (seen.isEmpty())
                w->grab().save(QCoreApplication::applicationDirPath() +
                               QStringLiteral("/shutdown-wait.png"));
            // close() returns false when the window refuses. It is tried at each status event: the
            // first must give closed=0 and the last closed=1, so the window can't be dismissed
            // before the end has come.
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
    // With false no question is asked, which is why the list of boxes must still be empty at the
    // end.
    engine->ShutDown(false);
    ASSERT_TRUE(PumpUntil([&] { return ended == 1; }));
    // first() and last() need a list with entries. This also proves that the checks inside the
    // handler ran at all.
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
    // With automatic deletion on, ReadMessages() yields two scripts, sendSeen and then
    // deleteConversation for the same chat. The order matters, since the chat must still exist
    // when it is marked as read.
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

// The argument chooses how a missing connection is reported: false returns it as a result, true
// raises it. Once the engine is initialized, true simply returns true.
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

// Whether showing is allowed depends on the type. The initial type raises while there is no form;
// Ft_None accepts the request without one, but passes ShowForm on only after Th_Initialized.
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
    // The loop turns each number from 0 to kMsgCount - 1 into a TMsg, so the enumeration has to
    // stay contiguous from zero and the count has to follow when a message is added.
    for (int m = 0; m < kMsgCount; ++m) {
        QSet<QString> texts;
        for (TLanguageInject l : languages) {
            const QString t = MessageText(l, TMsg(m));
            EXPECT_FALSE(t.trimmed().isEmpty()) << m;
            texts.insert(t);
        }
        const QString fa = MessageText(TLanguageInject::TL_Farsi, TMsg(m));
        // U+0600 to U+06FF is the Arabic block, which holds the Persian letters. One such
        // character is enough, so a text may still contain Latin names.
        const bool persian = std::any_of(fa.begin(), fa.end(), [](QChar c) {
            return c.unicode() >= 0x600 && c.unicode() <= 0x6FF;
        });
        // This one message needs no Persian letter, but it must still not be blank in any
        // language.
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
    // The status didn't change, only the language did, so the text must be formed when it is asked
    // for and not kept from the moment of connecting.
    EXPECT_EQ(engine->StatusToStr(),
              QStringLiteral("ZErezav successfully connected to the service server"));
    engine->Send(QStringLiteral("1187654321"), QString());
    EXPECT_EQ(events.last(),
              QStringLiteral("warn|There is no content to send in the message|551187654321@c.us"));
    // The engine's settings and browser form speak its language too.
    try {
        // 100 lies above the upper bound of 90, so the setter must refuse it, and the refusal must
        // come in the language just chosen.
        engine->Config().SetLowBatteryIs(100);
        ADD_FAILURE() << "no error";
    } catch (const ConfigValueError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("The value must be between 5 and 90"));
    }
    // The battery query raises only without a connection, so the form is marked as disconnected
    // first.
    engine->Console()->SetConectado(false);
    try {
        engine->Console()->GetBatteryLevel();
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
    // toUcs4() joins surrogate pairs into code points. This emoji has two: the thumbs up, U+1F44D,
    // and the medium skin tone, U+1F3FD, which must follow it directly to colour it.
    EXPECT_EQ(Emoticons::JoinhaPeleMorena.toUcs4(), (QList<uint>{0x1F44D, 0x1F3FD}));
    // A flag is a pair of regional indicator letters, here B (U+1F1E7) and R (U+1F1F7), each
    // taking four bytes in UTF-8.
    EXPECT_EQ(Emoticons::BandeiraBrasil.toUtf8(), QByteArray("\xF0\x9F\x87\xA7\xF0\x9F\x87\xB7"));
}
} // namespace
// ---- recycling the page

TEST_F(EngineTest, RecyclesOnlyAnIdleQueuePastALimit) {
    // Limits are in megabytes and minutes, and 0 switches a check off. The reason serves twice:
    // null means that no recycling may start, anything else is the exact text to be reported.
    struct Case {
        const char* what;
        int limitMb, ageMin;
        quint64 residentMb;
        qint64 pageAgeMin;
        bool busy;
        const char* reason; // nullptr: no recycling
    };
    // The two limits treat equality differently. Memory must exceed its limit, so 1024 MB against
    // 1024 does nothing and 1025 recycles; age needs only to reach it, so 1440 minutes against
    // 1440 recycles. When both apply, memory gives the reason.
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
        // Shifting by 20 turns megabytes into bytes: 1025 becomes 1,074,790,400, one megabyte
        // above the limit of 1024.
        resident = c.residentMb << 20;
        // The age is a 64-bit value because 100000 minutes make 6,000,000,000 ms, which doesn't
        // fit in 32 bits.
        form->pageAgeMs = c.pageAgeMin * 60 * 1000;
        engine->Config().SetAutoDelay(0);
        if (c.busy) {
            // The form withholds its answer, so the send stays open. Waiting for the second script
            // makes sure that it has reached the page before the check is made.
            form->answersSends = false;
            engine->Send(QStringLiteral("11987654321"), QStringLiteral("oi"));
            ASSERT_TRUE(PumpUntil([&] { return form->scripts.size() == 2; }));
        }
        QString reason;
        engine->OnPageRecycled = [&](QObject*, const ZErezav::TPageRecycle& r) {
            reason = r.Reason;
        };
        // The return value and the request to the form must agree, and both are there at once,
        // before any event is pumped.
        EXPECT_EQ(engine->CheckRecycle(), c.reason != nullptr);
        EXPECT_EQ(formLog.contains(QStringLiteral("RecyclePage")), c.reason != nullptr);
        if (c.reason) {
            engine->RecycleSettleMs = 0;
            form->FinishRecycle(true);
            ASSERT_TRUE(PumpUntil([&] { return !reason.isEmpty(); }));
            EXPECT_EQ(reason, QString::fromUtf8(c.reason));
        }
        // The fixture is rebuilt by hand so that each row gets a new engine and form. The last
        // SetUp() is matched by the TearDown() that the test framework runs itself.
        TearDown();
        SetUp();
        formLog.clear();
    }
}

// What is handed over while the page is away runs once it is back, in its order; the memory
// before and after is told and logged.
TEST_F(EngineTest, SendsDuringARecyclingWaitForItAndKeepTheirOrder) {
    Connected();
    // Logging has to be on before the recycling starts, since the log files are read back at the
    // end.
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
    // The callbacks run long after the loop has ended, so text is captured by value; the pointer
    // stays valid because it refers to a string literal. The results are captured by reference and
    // outlive the wait below.
    for (const char* text : {"um", "dois", "três"})
        engine->Send(QStringLiteral("11987654321"), QString::fromUtf8(text),
                     [&, text](const TStepResult& r) {
                         results << QString::fromUtf8(text) + (r.Ok() ? "=ok" : "=" + r.Error);
                     });
    // With the delay at zero, 300 ms would be ample for a send to reach the form, so an empty list
    // means that the sends are really being held back.
    Pump(300);
    EXPECT_TRUE(form->scripts.isEmpty()) << form->scripts.join('\n').toStdString();
    EXPECT_TRUE(results.isEmpty());

    // The measured value changes before the page returns, so the report must keep the 800 MB taken
    // at the start and read the 350 MB afterwards.
    resident = 350ull << 20;
    form->FinishRecycle(true);
    // The send results and the recycling report arrive through separate callbacks, so both are
    // awaited.
    ASSERT_TRUE(PumpUntil([&] { return results.size() == 3 && told.size() == 1; }));
    EXPECT_EQ(results, (QStringList{"um=ok", "dois=ok", QString::fromUtf8("três=ok")}));
    QStringList sends;
    for (const QString& sc : form->scripts)
        if (sc.contains(QStringLiteral("sendMessageToID"))) sends << sc;
    // The list is indexed below, so a wrong count has to stop the test here.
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
    // The log holds 7-bit text, so the accented summary goes through the same conversion before it
    // is searched for.
    EXPECT_TRUE(logs.contains(textcodec::ToAscii7(told[0].Summary))) << logs.toStdString();
    // Recycling is not a disconnection: the engine counts as ready throughout.
    EXPECT_EQ(engine->Status(), TStatusType::Inject_Initialized);
}

// The recycled page came back without its login: the connection ends as when the phone ends
// it, and what waited is refused, not lost and not sent.
TEST_F(EngineTest, ARecyclingThatLosesTheLoginRefusesWhatWaited) {
    Connected();
    engine->Config().SetAutoDelay(0);
    GlobalCEFApp->RecycleAgeMinutes = 1;
    // 61,000 ms is just past the limit of one minute, or 60,000 ms.
    form->pageAgeMs = 61 * 1000;
    QList<ZErezav::TPageRecycle> told;
    engine->OnPageRecycled = [&](QObject*, const ZErezav::TPageRecycle& r) { told << r; };
    ASSERT_TRUE(engine->CheckRecycle());
    // The optional tells "not answered yet" from an answer, which a default-constructed result
    // could not.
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
    ASSERT_TRUE(PumpUntil([&] { return ended == 1; })) << "the lost login ends the form";
    EXPECT_EQ(engine->Status(), TStatusType::Inject_Destroy);
    // The form may already have been destroyed by the end, so its scripts are read only while it
    // still exists.
    for (const QString& sc : form ? form->scripts : QStringList())
        EXPECT_FALSE(sc.contains(QStringLiteral("sendMessageToID")));
}

// A limit that even a freshly loaded page passes would reload the page at every check: it is
// said once and no longer acted on, until the operator changes it; the age check still runs.
TEST_F(EngineTest, AMemoryLimitBelowAFreshPageIsSaidOnceAndNotActedOnAgain) {
    Connected();
    engine->RecycleSettleMs = 0;
    GlobalCEFApp->RecycleMemoryMb = 200;
    // The value stays at 300 MB through the reload, so the fresh page is still above the limit of
    // 200; that is what sets off the warning.
    resident = 300ull << 20;
    int recycled = 0;
    engine->OnPageRecycled = [&](QObject*, const ZErezav::TPageRecycle&) { ++recycled; };
    ASSERT_TRUE(engine->CheckRecycle());
    form->FinishRecycle(true);
    ASSERT_TRUE(PumpUntil([&] { return recycled == 1; }));
    // The warning is awaited separately from the recycling report, as the two need not arrive
    // together.
    ASSERT_TRUE(PumpUntil([&] { return !events.filter(QStringLiteral("warn|")).isEmpty(); }));
    EXPECT_EQ(events.filter(QStringLiteral("warn|")),
              QStringList{QString::fromUtf8(
                  "warn|A \"Memória máxima (MB)\" de 200 está abaixo do que a página usa "
                  "recém-carregada: a página não é mais recarregada por memória até o valor "
                  "mudar|300 MB")});
    // Usage is still 300 MB against 200, so only the memory of the earlier warning can hold the
    // recycling back.
    EXPECT_FALSE(engine->CheckRecycle());
    form->pageAgeMs = 2000ll * 60 * 1000;
    EXPECT_TRUE(engine->CheckRecycle()) << "the age check still runs";
    form->FinishRecycle(true);
    ASSERT_TRUE(PumpUntil([&] { return recycled == 2; }));
    // The age returns to zero so that the next recycling can only come from the memory check.
    form->pageAgeMs = 0;
    // 250 is still below the 300 MB in use. Any change of the value makes the check active again,
    // and the reload then leads to a second warning.
    GlobalCEFApp->RecycleMemoryMb = 250;
    EXPECT_TRUE(engine->CheckRecycle()) << "a changed limit is acted on";
    form->FinishRecycle(true);
    ASSERT_TRUE(PumpUntil([&] { return recycled == 3; }));
    // Two warnings for three recyclings: one for the limit of 200, one for 250, and none for the
    // recycling caused by age.
    EXPECT_EQ(events.filter(QStringLiteral("warn|")).size(), 2);
}

// A page that takes no send any more (each one unanswered before the page took it) is restarted
// after a few in a row; a page that takes them is not.
TEST_F(EngineTest, APageThatStopsTakingSendsIsRestarted) {
    Connected();
    engine->Config().SetAutoDelay(0);
    engine->Config().SetSendTextBoundSec(1);
    form->answersSends = false;
    int told = 0;
    for (int i = 0; i < TSendTracking::kUntakenInARow - 1; ++i)
        engine->Send(QStringLiteral("118765432%1").arg(i), QStringLiteral("oi"),
                     [&](const TStepResult&) { ++told; });
    ASSERT_TRUE(PumpUntil([&] { return told == TSendTracking::kUntakenInARow - 1; }, 5000));
    EXPECT_TRUE(formLog.filter(QStringLiteral("RestartPage")).isEmpty());
    engine->Send(QStringLiteral("1187654329"), QStringLiteral("oi"),
                 [&](const TStepResult&) { ++told; });
    ASSERT_TRUE(
        PumpUntil([&] { return !formLog.filter(QStringLiteral("RestartPage")).isEmpty(); }, 5000));
    EXPECT_TRUE(formLog.filter(QStringLiteral("RestartPage"))[0].contains(
        QStringLiteral("deixou de aceitar envios (3 seguidos sem resposta)")));
    EXPECT_FALSE(events.filter(QStringLiteral("deixou de aceitar envios")).isEmpty());
}

// The page goes away with sends it never answered: their tickets are told, so whoever waits
// for them looks them up in the page that follows.
TEST_F(EngineTest, SendsOfAPageThatWentAwayAreToldLeft) {
    Connected();
    engine->Config().SetAutoDelay(0);
    engine->Config().SetSendTextBoundSec(1);
    form->answersSends = false;
    QList<quint64> tickets, left;
    engine->OnSendsLeft = [&](QObject*, const QList<quint64>& t) { left += t; };
    for (int i = 0; i < 2; ++i)
        engine->Send(QStringLiteral("118765432%1").arg(i), QStringLiteral("oi"),
                     [&](const TStepResult& r) { tickets << r.Ticket; });
    ASSERT_TRUE(PumpUntil([&] { return tickets.size() == 2; }, 5000));
    EXPECT_TRUE(left.isEmpty()) << "told unanswered, still waited for";
    Notify(TTypeHeader::Th_Disconnected);
    std::sort(tickets.begin(), tickets.end());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, tickets);
}
