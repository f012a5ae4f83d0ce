// The browser form's page protocol, driven without a browser: a recording host stands in
// for the browser, its QR window and its timers.
#include "ConsoleLogFolder.h"
#include "TestSupport.h"
#include "settings/uZErezav.ConfigCEF.h"
#include "protocol/uZErezav.Console.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>
#include <thread>
#include <tuple>

namespace {
// What the form is told by its console: scripts to run and what its QR window and timers do.
struct RecordingHost {
    QStringList scripts;
    QStringList events;
    bool ranOffUiThread = false;
    void Watch(TFrmConsole& console) {
        QObject::connect(&console, &TFrmConsole::ScriptToRun, [this](const QString& script) {
            if (QThread::currentThread() != QCoreApplication::instance()->thread())
                ranOffUiThread = true;
            scripts << script;
        });
        QObject::connect(&console, &TFrmConsole::QrHidden, [this] { events << "hide"; });
        QObject::connect(&console, &TFrmConsole::QrPicture, [this](const QImage& p) {
            events << QStringLiteral("picture %1x%2").arg(p.width()).arg(p.height());
        });
        QObject::connect(&console, &TFrmConsole::QrAnimation, [this] { events << "animation"; });
        QObject::connect(&console, &TFrmConsole::LoginTimersStopped, [this] {
            events << QStringLiteral("injection off") << QStringLiteral("monitor off");
        });
        QObject::connect(&console, &TFrmConsole::EventsDetached, [this] { events << "detach"; });
    }
};

struct Notice {
    TTypeHeader header;
    QString value;
    const char* cls;
};

struct ConsoleTest : ::testing::Test {
    ConsoleLogFolder log;
    RecordingHost host;
    std::unique_ptr<TFrmConsole> form;
    std::vector<Notice> notices;
    QStringList errors;

    void SetUp() override {
        ForgetLastQrCode();
        form = std::make_unique<TFrmConsole>();
        host.Watch(*form);
        form->SetConectado(true);
        form->OnNotificationCenter = [this](TTypeHeader h, const QString& v, TClassPadrao* o) {
            notices.push_back({h, v, o ? o->ClassName() : ""});
        };
        form->OnErrorInternal = [this](QObject* s, const QString& e, const QString& i) {
            EXPECT_EQ(s, form.get());
            errors << e + QStringLiteral(" | ") + i;
        };
    }
    void TearDown() override { form.reset(); }
    QString Log() const { return log.Text(); }
    void Line(const char* text) { form->HandleConsoleText(QString::fromUtf8(text)); }
    // Lets the deferred scripts reach the UI thread.
    void Pump(int ms = 200) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            QCoreApplication::processEvents();
            QThread::msleep(2);
        }
    }
};

QString QrLine(const char* name) {
    QImage img(40, 40, QImage::Format_RGB32);
    quint32 x = 7;
    for (int y = 0; y < 40; ++y)
        for (int c = 0; c < 40; ++c)
            img.setPixel(c, y, (x = x * 1664525u + 1013904223u) >> 8);
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return QStringLiteral("{\"name\":\"%1\",\"result\":{\"AQrCode\":\"data:image/png;base64,%2\"}}")
        .arg(QString::fromLatin1(name), QString::fromLatin1(png.toBase64()));
}
} // namespace

TEST(ReplyNameTest, MapsNamesToKinds) {
    const std::pair<const char*, TTypeHeader> cases[] = {
        {"getQrCodeWEB", TTypeHeader::Th_GetQrCodeWEB},
        {"getQrCode", TTypeHeader::Th_GetQrCodeForm},
        {"GETMYNUMBER", TTypeHeader::Th_GetMyNumber},
        {"  getBatteryLevel ", TTypeHeader::Th_GetBatteryLevel},
        {"OnChangeConnect", TTypeHeader::Th_OnChangeConnect},
        // Only whole names: a part of one is no kind.
        {"battery", TTypeHeader::Th_None},
        {"connect", TTypeHeader::Th_None},
        {"getQrCodeWE", TTypeHeader::Th_None},
        {"getQrCodeForm", TTypeHeader::Th_GetQrCodeForm},
        {"Th_GetMyNumber", TTypeHeader::Th_None},
        {"Connected", TTypeHeader::Th_Connected},
        {"getReserv3", TTypeHeader::Th_GetReserv3},
        {"initialized", TTypeHeader::Th_Initialized},
        {"Abort", TTypeHeader::Th_None},
        {"ForceDisconnect", TTypeHeader::Th_None},
        {"AlterConfig", TTypeHeader::Th_None},
        {"none", TTypeHeader::Th_None},
        {"", TTypeHeader::Th_None},
        {"xyz", TTypeHeader::Th_None},
    };
    for (const auto& [name, header] : cases)
        EXPECT_EQ(ReplyNameToHeader(QString::fromUtf8(name)), header) << name;
}

TEST_F(ConsoleTest, LinesThatAreNotRepliesAreLoggedAndIgnored) {
    Line("Uncaught ReferenceError: WAPI is not defined");
    Line(" {\"name\":\"getBatteryLevel\",\"result\":\"{\\\"result\\\":80}\"}");
    EXPECT_TRUE(notices.empty());
    EXPECT_TRUE(host.events.isEmpty());
    const QString log = Log();
    EXPECT_EQ(log.count(QStringLiteral("- CONSOLE IGNORADO]")), 2);
    EXPECT_TRUE(log.contains(QStringLiteral("WAPI is not defined")));
}

TEST_F(ConsoleTest, DroppedTextsLeaveNoTrace) {
    Line("{\"result\":[]}");
    Line("{\"name\":\"getUnreadMessages\",\"result\":\"{\\\"result\\\":[]}\"}");
    Line("{\"name\":\"getBatteryLevel\",\"result\":"); // not JSON: dropped silently
    EXPECT_TRUE(notices.empty());
    EXPECT_TRUE(host.events.isEmpty());
    EXPECT_TRUE(Log().isEmpty()) << Log().toStdString();
    // The same empty list written with a blank is parsed and logged under CONSOLE.
    Line("{\"name\": \"getUnreadMessages\",\"result\":\"{\\\"result\\\":[]}\"}");
    EXPECT_TRUE(notices.empty());
    EXPECT_TRUE(Log().contains(QStringLiteral("- CONSOLE]")));
}

TEST_F(ConsoleTest, UnknownRepliesGoToTheErrorHandler) {
    Line("{\"name\":\"Abort\",\"result\":\"{\\\"result\\\":1}\"}");
    Line("{\"name\":\"ForceDisconnect\",\"result\":\"\"}"); // nothing to report
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0], QStringLiteral("Retorno JS.ABR não conhecido | {\"result\":1}"));
    EXPECT_TRUE(Log().contains(QStringLiteral("- Classe Desconhecida]")));
    EXPECT_TRUE(notices.empty());
}

TEST_F(ConsoleTest, PageErrorsReachTheErrorHandlerNamingFunctionAndReason) {
    QStringList capabilities;
    form->OnPageCapabilities = [&](const QString& s) { capabilities << s; };
    struct Case {
        const char* line;
        const char* expected;
    };
    const Case cases[] = {
        {R"({"name":"WAPIError","result":"{\"result\":\"sendImage: recurso do WhatsApp Web não encontrado: WAWebMediaOpaqueData (createFromData)\",\"function\":\"sendImage\"}"})",
         "O WhatsApp Web recusou sendImage | recurso do WhatsApp Web não encontrado: "
         "WAWebMediaOpaqueData (createFromData)"},
        // Reply names match whole, in any letter case.
        {R"({"name":"wapierror","result":"{\"result\":\"sendMessageToID: conta suspensa\",\"function\":\"sendMessageToID\"}"})",
         "O WhatsApp Web recusou sendMessageToID | conta suspensa"},
    };
    for (const Case& c : cases) {
        errors.clear();
        Line(c.line);
        ASSERT_EQ(errors.size(), 1) << c.line;
        EXPECT_EQ(errors[0], QString::fromUtf8(c.expected));
    }
    EXPECT_TRUE(capabilities.isEmpty());
    EXPECT_TRUE(notices.empty());

    errors.clear();
    Line(
        R"({"name":"PageCapabilities","result":"{\"result\":{\"version\":\"2.3000.1\",\"script\":\"1.0.0\",\"capabilities\":{\"arquivo\":{\"ok\":false,\"missing\":[\"WAWebMediaOpaqueData (createFromData)\"]},\"texto\":{\"ok\":true}}}}"})");
    ASSERT_EQ(capabilities.size(), 1);
    EXPECT_EQ(capabilities[0], QStringLiteral("WhatsApp Web 2.3000.1, script 1.0.0: arquivo falta "
                                              "WAWebMediaOpaqueData (createFromData); texto ok"));
    EXPECT_TRUE(errors.isEmpty()) << "not an unknown reply";
    EXPECT_TRUE(Log().contains(QStringLiteral("- CAPACIDADES]")));
}

TEST_F(ConsoleTest, SimpleRepliesReachTheHandler) {
    Line("{\"name\":\"getBatteryLevel\",\"result\":\"{\\\"result\\\":\\\"80\\\"}\"}");
    Line("{\"name\":\"getMyNumber\",\"result\":\"{\\\"result\\\":\\\"5511987654321@c.us\\\"}\"}");
    Line("{\"name\":\"GetCheckIsValidNumber\",\"result\":\"{\\\"result\\\":true,\\\"number\\\":"
         "\\\"5511\\\"}\"}");
    Line("{\"name\":\"getCheckIsConnected\",\"result\":\"{\\\"result\\\":false}\"}");
    ASSERT_EQ(notices.size(), 4u);
    EXPECT_EQ(notices[0].header, TTypeHeader::Th_GetBatteryLevel);
    EXPECT_EQ(notices[0].value, QStringLiteral("80"));
    EXPECT_EQ(notices[1].header, TTypeHeader::Th_GetMyNumber);
    EXPECT_EQ(notices[1].value, QStringLiteral("5511987654321"));
    EXPECT_EQ(notices[2].header, TTypeHeader::Th_GetCheckIsValidNumber);
    EXPECT_STREQ(notices[2].cls, "TResponseCheckIsValidNumber");
    EXPECT_EQ(notices[3].header, TTypeHeader::Th_GetCheckIsConnected);
    EXPECT_STREQ(notices[3].cls, "TResponseCheckIsConnected");
    EXPECT_EQ(host.events.count(QStringLiteral("hide")), 4);
    // Handler-only replies do not pass through NotifyCenter.
    EXPECT_EQ(form->HeaderAtual(), TTypeHeader::Th_None);
}

TEST_F(ConsoleTest, ValidNumberObjectCarriesTheReply) {
    bool result = false;
    QString number;
    form->OnNotificationCenter = [&](TTypeHeader, const QString&, TClassPadrao* o) {
        auto* r = dynamic_cast<TResponseCheckIsValidNumber*>(o);
        ASSERT_NE(r, nullptr);
        result = r->FResult;
        number = r->FNumber;
    };
    Line("{\"name\":\"GetCheckIsValidNumber\",\"result\":\"{\\\"result\\\":true,\\\"number\\\":"
         "\\\"5511\\\"}\"}");
    EXPECT_TRUE(result);
    EXPECT_EQ(number, QStringLiteral("5511"));
}

TEST_F(ConsoleTest, ChatListsAreKeptUnreadListsAreNot) {
    form->GetAllChats();
    EXPECT_TRUE(form->GettingChats());
    Line("{\"name\":\"getAllChats\",\"result\":\"{\\\"result\\\":[{\\\"id\\\":\\\"1@c.us\\\","
         "\\\"kind\\\":\\\"chat\\\"}]}\"}");
    EXPECT_FALSE(form->GettingChats());
    ASSERT_NE(form->ChatList(), nullptr);
    ASSERT_EQ(form->ChatList()->Result().size(), 1u);
    EXPECT_EQ(form->ChatList()->Result()[0]->Fid, QStringLiteral("1@c.us"));
    EXPECT_EQ(form->HeaderAtual(), TTypeHeader::Th_GetAllChats);
    Line("{\"name\":\"getUnreadMessages\",\"result\":\"{\\\"result\\\":[{\\\"id\\\":\\\"2@c.us\\\"}"
         "]}\"}");
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].header, TTypeHeader::Th_GetAllChats);
    EXPECT_STREQ(notices[0].cls, "TChatList");
    EXPECT_EQ(notices[1].header, TTypeHeader::Th_GetUnreadMessages);
    EXPECT_EQ(form->ChatList()->Result()[0]->Fid, QStringLiteral("1@c.us")); // still the chat list
}

TEST_F(ConsoleTest, AnEmptyChatListLeavesTheRequestMarked) {
    form->GetAllChats();
    Pump(100);
    ASSERT_EQ(host.scripts, QStringList{FrmConsole_JS::GetAllChats});
    Line("{\"name\":\"getAllChats\",\"result\":\"{\\\"result\\\":[]}\"}");
    EXPECT_TRUE(form->GettingChats());
    form->GetAllChats();
    Pump(100);
    EXPECT_EQ(host.scripts.size(), 1); // nothing sent while marked
    Line("{\"name\":\"getUnreadMessages\",\"result\":\"{\\\"result\\\":[{\\\"id\\\":\\\"x\\\"}]}"
         "\"}");
    EXPECT_FALSE(form->GettingChats());
}

TEST_F(ConsoleTest, ContactListGoesToTheEngineEvent) {
    int seen = 0;
    form->OnGetAllContactList = [&](QObject* sender, TRetornoAllContacts* list) {
        EXPECT_EQ(sender, form.get());
        seen = int(list->Result().size());
    };
    form->GetAllContacts();
    form->GetAllContacts(); // a second request while one is outstanding does nothing
    Pump(100);
    EXPECT_EQ(host.scripts, QStringList{FrmConsole_JS::GetAllContacts});
    Line("{\"name\":\"getAllContacts\",\"result\":\"{\\\"result\\\":[{\\\"id\\\":\\\"a\\\"},{"
         "\\\"id\\\":\\\"b\\\"}]}\"}");
    EXPECT_EQ(seen, 2);
    EXPECT_TRUE(form->GettingContact()); // only the handshake clears it
    form->GetAllContacts(true);
    EXPECT_FALSE(form->GettingContact());
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices.back().header, TTypeHeader::Th_Initialized);
    EXPECT_EQ(form->HeaderAtual(), TTypeHeader::Th_Initialized);
}

TEST_F(ConsoleTest, RepliesWithNothingToDoOnlyHideTheQrWindow) {
    Line("{\"name\":\"getReserv2\",\"result\":\"{\\\"result\\\":1}\"}");
    Line("{\"name\":\"Connected\",\"result\":\"{\\\"result\\\":1}\"}");
    Line("{\"name\":\"OnChangeConnect\",\"result\":\"{\\\"result\\\":true}\"}");
    EXPECT_EQ(host.events, QStringList({QStringLiteral("hide"), QStringLiteral("hide"),
                                        QStringLiteral("hide")}));
    EXPECT_TRUE(notices.empty());
}

TEST_F(ConsoleTest, LostLoginStopsTheFormAndDetachesTheConsole) {
    Line("{\"name\":\"OnChangeConnect\",\"result\":\"{\\\"result\\\":false}\"}");
    EXPECT_EQ(host.events, QStringList({QStringLiteral("hide"), QStringLiteral("injection off"),
                                        QStringLiteral("monitor off"), QStringLiteral("detach")}));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].header, TTypeHeader::Th_ForceDisconnect);
    form->Chromium1ConsoleMessage(
        QStringLiteral("{\"name\":\"getBatteryLevel\",\"result\":\"{\\\"result\\\":\\\"5\\\"}\"}"));
    Pump(50);
    EXPECT_EQ(notices.size(), 1u);
}

TEST_F(ConsoleTest, QrRepliesShowTheCodeOnce) {
    int events = 0;
    form->OnGetQrCode = [&](QObject* sender, TResultQRCodeClass* q) {
        EXPECT_EQ(sender, form.get());
        EXPECT_TRUE(q->InjectWorking());
        ++events;
    };
    const QString line = QrLine("getQrCode");
    form->HandleConsoleText(line);
    form->HandleConsoleText(line);
    EXPECT_EQ(host.events, QStringList{QStringLiteral("picture 40x40")});
    EXPECT_EQ(events, 1);
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].header, TTypeHeader::Th_GetQrCodeWEB);
    EXPECT_EQ(notices[1].header, TTypeHeader::Th_GetQrCodeWEB);
    ForgetLastQrCode(); // as after a disconnect
    form->HandleConsoleText(line);
    EXPECT_EQ(events, 2);
}

TEST_F(ConsoleTest, QrCodeThatDoesNotDecodeShowsTheAnimation) {
    const QString line =
        QStringLiteral(
            "{\"name\":\"getQrCode\",\"result\":{\"AQrCode\":\"data:image/png;base64,%1\"}}")
            .arg(QString(3200, QChar(u'Q')));
    bool raised = false;
    form->OnGetQrCode = [&](QObject*, TResultQRCodeClass*) { raised = true; };
    form->HandleConsoleText(line);
    EXPECT_EQ(host.events, QStringList{QStringLiteral("animation")});
    EXPECT_FALSE(raised);
}

TEST_F(ConsoleTest, ConsoleLinesFromTheBrowserThreadKeepTheirOrder) {
    std::thread browserThread([this] {
        for (int i = 1; i <= 5; ++i)
            form->Chromium1ConsoleMessage(
                form->Chave() +
                QStringLiteral(
                    "{\"name\":\"getBatteryLevel\",\"result\":\"{\\\"result\\\":\\\"%1\\\"}\"}")
                    .arg(i));
    });
    browserThread.join();
    EXPECT_TRUE(notices.empty()); // nothing runs on the browser's thread
    Pump(50);
    ASSERT_EQ(notices.size(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(notices[i].value, QString::number(i + 1));
}

// What WhatsApp Web's own code writes to the console is never a reply: only lines behind this
// form's key are, and none longer than the limit.
TEST_F(ConsoleTest, OnlyLinesBehindTheFormsKeyAreReplies) {
    const QString reply =
        QStringLiteral(R"({"name":"SendResult","result":"{\"function\":\"sendMessageToID\",)"
                       R"(\"chat\":\"5511@c.us\",\"id\":\"true_5511@c.us_X\"}"})");
    QStringList results;
    form->OnSendResult = [&](const page_event::SendResult& e) { results << e.Chat + u'|' + e.Id; };
    TFrmConsole other;
    const std::pair<QString, bool> lines[] = {
        {reply, false},                          // the page's code, no key
        {other.Chave() + reply, false},          // another form's key
        {form->Chave().left(10) + reply, false}, // part of the key
        {QStringLiteral(" ") + form->Chave() + reply, false},
        {form->Chave() + reply, true},
    };
    for (const auto& [line, taken] : lines) {
        results.clear();
        form->Chromium1ConsoleMessage(line);
        Pump(30);
        EXPECT_EQ(results.size(), taken ? 1 : 0) << line.toStdString();
    }
    EXPECT_NE(form->Chave(), other.Chave());
    EXPECT_GE(form->Chave().size(), 32);
    EXPECT_TRUE(Log().contains(QStringLiteral("CONSOLE IGNORADO")));
}

// Behind the key of the scripts that run before the page script (the QR code, a refused
// login) only what they tell is taken: a send's answer there is not.
TEST_F(ConsoleTest, BehindTheProbesKeyOnlyTheCodeAndTheStandingAreTaken) {
    const QString probeKey = form->ForProbe(QStringLiteral("<#ZEREZAV_CHAVE#>"));
    ASSERT_GE(probeKey.size(), 32);
    int sends = 0, standings = 0;
    form->OnSendResult = [&](const page_event::SendResult&) { ++sends; };
    form->OnAccountStanding = [&](const TAccountStanding&) { ++standings; };
    form->Chromium1ConsoleMessage(
        probeKey +
        QStringLiteral(R"({"name":"SendResult","result":"{\"function\":\"sendMessageToID\",)"
                       R"(\"chat\":\"5511@c.us\",\"id\":\"true_5511@c.us_X\",\"ticket\":1}"})"));
    form->Chromium1ConsoleMessage(
        probeKey +
        QStringLiteral(R"({"name":"AccountStanding","result":"{\"result\":{\"cap\":null,)"
                       R"(\"timelock\":null,\"refused\":{\"reason\":403,\"expire\":0}}}"})"));
    Pump(50);
    EXPECT_EQ(sends, 0);
    EXPECT_EQ(standings, 1);
}

TEST_F(ConsoleTest, OverlongAndDeeplyNestedLinesAreDroppedUnparsed) {
    QStringList results;
    form->OnSendResult = [&](const page_event::SendResult& e) { results << e.Chat; };
    // Deep nesting with a number beyond 64 bits: the fallback parser would recurse per level.
    const QString deep = QStringLiteral("{\"name\":\"x\",\"result\":") + QString(200000, u'[') +
                         QStringLiteral("123456789012345678901234567890") + QString(200000, u']') +
                         u'}';
    form->Chromium1ConsoleMessage(form->Chave() + deep);
    Pump(50);
    // Nested inside the result string too.
    const QString inner = QStringLiteral("{\"name\":\"SendResult\",\"result\":\"") +
                          QString(100000, u'[') + QStringLiteral("99999999999999999999") +
                          QString(100000, u']') + QStringLiteral("\"}");
    form->Chromium1ConsoleMessage(form->Chave() + inner);
    Pump(50);
    const QString longLine = QStringLiteral("{\"name\":\"SendResult\",\"result\":\"") +
                             QString(TFrmConsole::kMaxConsoleLine, u'a') + QStringLiteral("\"}");
    form->Chromium1ConsoleMessage(form->Chave() + longLine);
    Pump(50);
    EXPECT_TRUE(results.isEmpty());
    EXPECT_TRUE(Log().contains(QStringLiteral("acima do limite"))) << "the long line is said";
    // Still answering afterwards.
    form->Chromium1ConsoleMessage(
        form->Chave() +
        QStringLiteral(
            R"({"name":"SendResult","result":"{\"chat\":\"5511@c.us\",\"id\":\"a\"}"})"));
    Pump(50);
    EXPECT_EQ(results, QStringList{QStringLiteral("5511@c.us")});
}

TEST_F(ConsoleTest, TemplatesAreFilledCharacterForCharacter) {
    form->Send(QStringLiteral(" 5511987654321@c.us "),
               QStringLiteral("Olá \"Zé\"\r\nlinha 2\nlinha 3\\fim\r"), 1);
    form->SendBase64(QStringLiteral("QUJD\r\nREVG\n"), QStringLiteral("5511@c.us"),
                     QStringLiteral("C:\\docs\\nota \"1\".pdf"), QStringLiteral("segue"), 22);
    form->SendBase64(QStringLiteral("AAAA"), QStringLiteral("5511@c.us"),
                     QStringLiteral("/home/x/foto.png"), QString(), 333);
    form->SendContact(QStringLiteral("5511@c.us"), QStringLiteral("5522@c.us"), 4444);
    form->SendLinkPreview(QStringLiteral("5511@c.us"), QStringLiteral("https://a.b/?q=\"x\""),
                          QStringLiteral("veja"), 9007199254740991ULL);
    form->SendLocation(QStringLiteral("5511@c.us"), QStringLiteral("-23.5"),
                       QStringLiteral("-46.6"), QStringLiteral("aqui"), 6);
    form->StopMonitor();
    form->Logout();
    const QStringList expected = {
        QStringLiteral("Store.WapQuery.sendChatstateComposing(\"5511987654321@c.us\");window.WAPI."
                       "sendMessageToID(\"5511987654321@c.us\",\"Olá \\\"Zé\\\"\\nlinha 2\\nlinha "
                       "3\\\\fim\",1,\"\")"),
        QStringLiteral("Store.WapQuery.sendChatstateComposing(\"5511@c.us\");window.WAPI.sendImage("
                       "\"QUJDREVG\",\"5511@c.us\", \"nota \\\"1\\\".pdf\", \"segue\", 22, \"\")"),
        QStringLiteral("Store.WapQuery.sendChatstateComposing(\"5511@c.us\");window.WAPI.sendImage("
                       "\"AAAA\",\"5511@c.us\", \"foto.png\", \"\", 333, \"\")"),
        QStringLiteral("Store.WapQuery.sendChatstateComposing(\"5522@c.us\");window.WAPI."
                       "sendContact(\"5511@c.us\", \"5522@c.us\", 4444, \"\")"),
        QStringLiteral(
            "Store.WapQuery.sendChatstateComposing(\"5511@c.us\");window.WAPI."
            "sendLinkWithAutoPreview(\"5511@c.us\", \"https://a.b/?q=\\\"x\\\"\", \"veja\", "
            "9007199254740991, \"\")"),
        QStringLiteral("Store.WapQuery.sendChatstateComposing(\"5511@c.us\");window.WAPI."
                       "sendLocation(\"5511@c.us\", \"-23.5\", \"-46.6\", \"aqui\", 6, \"\")"),
        QStringLiteral("stopMonitor();"),
        QStringLiteral("window.WAPI.logout();"),
    };
    ASSERT_EQ(host.scripts.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ(host.scripts[i], expected[i]) << i;
    for (const QString& s : host.scripts)
        EXPECT_FALSE(s.contains('\n') || s.contains('\r'));
}

// A value is never read as a tag: texts and file names that hold every tag, in both letter
// cases, reach the page as written, and the file's base64 appears once.
TEST_F(ConsoleTest, ValuesHoldingTagsReachThePageAsWritten) {
    const char* const tags[] = {"MSG_PHONE", "MSG_CORPO",         "MSG_BASE64", "MSG_NOMEARQUIVO",
                                "MSG_DESDE", "MSG_IDS",           "MSG_LINK",   "MSG_LAT",
                                "MSG_LNG",   "MSG_PHONE_DEST",    "TEMPO",      "SCRIPT",
                                "MSG_SO",    "MSG_CHAVE_CONSULTA"};
    QString every;
    for (const char* t : tags)
        every +=
            QStringLiteral("<#%1#><#%2#>").arg(QLatin1String(t), QString::fromLatin1(t).toLower());
    const QString base64 = QStringLiteral("QUJD");
    form->Send(QStringLiteral("5511@c.us"), every, 7);
    form->SendBase64(base64, QStringLiteral("5511@c.us"), QStringLiteral("/tmp/") + every, every,
                     8);
    form->FindSentMessages(QStringLiteral("5511@c.us"), every, QStringLiteral("/tmp/") + every,
                           1234, 9);
    Pump(50);
    ASSERT_EQ(host.scripts.size(), 3);
    EXPECT_EQ(host.scripts[0],
              QStringLiteral("Store.WapQuery.sendChatstateComposing(\"5511@c.us\");window.WAPI."
                             "sendMessageToID(\"5511@c.us\",\"") +
                  every + QStringLiteral("\",7,\"\")"));
    EXPECT_EQ(host.scripts[1],
              QStringLiteral("Store.WapQuery.sendChatstateComposing(\"5511@c.us\");window.WAPI."
                             "sendImage(\"QUJD\",\"5511@c.us\", \"") +
                  every + QStringLiteral("\", \"") + every + QStringLiteral("\", 8, \"\")"));
    EXPECT_EQ(host.scripts[1].count(base64), 1);
    EXPECT_EQ(host.scripts[2], QStringLiteral("window.WAPI.findSentMessages(\"5511@c.us\",\"") +
                                   every + QStringLiteral("\",\"") + every +
                                   QStringLiteral("\",1234,9);"));
}

TEST(TemplateHelpersTest, FillTemplateLeavesUnknownTagsAndTakesAnyCase) {
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"a<#X#>b", "X", "a1b"}, {"a<#x#>b<#X#>", "#X#", "a1b1"}, {"<#Y#><#X#>", "<#X#>", "<#Y#>1"},
        {"<#X", "X", "<#X"},     {"#><#X#>#>", "X", "#>1#>"},
    };
    for (const auto& [tmpl, tag, want] : cases)
        EXPECT_EQ(FillTemplate(QString::fromLatin1(tmpl), {{tag, QStringLiteral("1")}}),
                  QString::fromLatin1(want))
            << tmpl;
}

TEST_F(ConsoleTest, MessageBodiesTrimmedBeforeEscaping) {
    const std::pair<const char*, const char*> cases[] = {
        {"\toi\t", "oi"},      {" \x01oi\x7f ", "oi\\u007f"}, // DEL is no blank: kept, escaped
        {"oi\r\n", "oi\\n"},                                  // a trailing line break survives
        {"oi\n\t ", "oi\\n"},  {"\r\n\toi", "\\n\\u0009oi"},  // inside the text a tab stays a tab
        {"a\tb", "a\\u0009b"},
    };
    for (const auto& [body, sent] : cases) {
        host.scripts.clear();
        form->Send(QStringLiteral("5511@c.us"), QString::fromUtf8(body), 1);
        ASSERT_EQ(host.scripts.size(), 1);
        EXPECT_TRUE(host.scripts[0].endsWith(QStringLiteral(",\"") + QString::fromUtf8(sent) +
                                             QStringLiteral("\",1,\"\")")))
            << body << " -> " << host.scripts[0].toStdString();
    }
}

TEST_F(ConsoleTest, DeferredTemplatesRunOnTheUiThread) {
    form->CheckIsValidNumber(QStringLiteral("5511987654321@c.us"));
    form->ReadMessagesAndDelete(QStringLiteral("  5511@c.us "));
    form->GetUnreadMessages();
    form->GetBatteryLevel();
    form->GetMyNumber();
    form->CheckDelivered();
    form->CheckIsConnected();
    form->CheckLoggedIn();
    form->SetProbeChannel(QStringLiteral("__canal"));
    const QString probeKey = form->ForProbe(QStringLiteral("<#ZEREZAV_CHAVE#>"));
    form->CaptureQrCodeWeb();
    form->CaptureQrCodeForm();
    EXPECT_TRUE(host.scripts.isEmpty()); // the calls return before anything runs
    Pump(300);
    EXPECT_FALSE(host.ranOffUiThread);
    QStringList expected = {
        // The page script answers it itself: no key goes through the page's globals.
        QStringLiteral("window.WAPI.isValidNumber(\"5511987654321@c.us\");"),
        QStringLiteral("window.WAPI.sendSeen(\"5511@c.us\")"),
        QStringLiteral("window.WAPI.deleteConversation(\"5511@c.us\")"),
        FrmConsole_JS::GetUnreadMessages, FrmConsole_JS::GetBatteryLevel,
        QStringLiteral("getMyNumber();"), FrmConsole_JS::CheckDelivered,
        FrmConsole_JS::CheckIsConnected, QStringLiteral("WAPI.isLoggedIn();"),
        // The captures run only while the page shows a canvas.
        // The QR captures write behind the probes' key, through the page's first channel.
        QStringLiteral("if (document.getElementsByTagName(\"canvas\")[0]) { ") +
            QString(FrmConsole_JS::CaptureQrCodeWeb)
                .replace(QStringLiteral("<#ZEREZAV_CHAVE#>"), probeKey)
                .replace(QStringLiteral("<#ZEREZAV_CANAL#>"), QStringLiteral("__canal")) +
            QStringLiteral(" }"),
        QStringLiteral("if (document.getElementsByTagName(\"canvas\")[0]) { ") +
            QString(FrmConsole_JS::CaptureQrCodeForm)
                .replace(QStringLiteral("<#ZEREZAV_CHAVE#>"), probeKey)
                .replace(QStringLiteral("<#ZEREZAV_CANAL#>"), QStringLiteral("__canal")) +
            QStringLiteral(" }")};
    EXPECT_NE(probeKey, form->Chave());
    QStringList got = host.scripts;
    got.sort();
    expected.sort();
    EXPECT_EQ(got, expected);
}

TEST_F(ConsoleTest, DeferredScriptsOfAGonePageAreDropped) {
    form->GetBatteryLevel();
    form->SetPageOpen(false); // the page went before the script's turn came
    Pump(100);
    EXPECT_TRUE(host.scripts.isEmpty());
    form->GetBatteryLevel();
    form->ExecuteJSRaw(QStringLiteral("1"));
    Pump(100);
    EXPECT_TRUE(host.scripts.isEmpty());
    form->SetPageOpen(true);
    form->GetBatteryLevel();
    Pump(100);
    EXPECT_EQ(host.scripts, QStringList{FrmConsole_JS::GetBatteryLevel});
}

TEST_F(ConsoleTest, NotConnectedRaisesAndRunsNothing) {
    form->SetConectado(false);
    auto expectRaise = [&](const std::function<void()>& op) {
        try {
            op();
            ADD_FAILURE() << "no exception";
        } catch (const NotConnectedError& e) {
            EXPECT_STREQ(e.what(), "Você não está conectado ao Servidor de serviço");
        }
    };
    expectRaise([&] { form->Send(QStringLiteral("1"), QStringLiteral("x"), 1); });
    expectRaise([&] {
        form->SendBase64(QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("a.png"), {}, 2);
    });
    expectRaise([&] { form->CheckIsValidNumber(QStringLiteral("1")); });
    expectRaise([&] { form->GetBatteryLevel(); });
    expectRaise([&] { form->Logout(); });
    form->StartMonitor(3); // raw: runs all the same
    Pump(50);
    EXPECT_EQ(host.scripts, QStringList{QStringLiteral("startMonitor(intervalSeconds=3)")});
}

TEST_F(ConsoleTest, AStartUpErrorSilencesEveryCommand) {
    form->SetConectado(false);
    GlobalCEFApp->SetError();
    EXPECT_NO_THROW(form->GetBatteryLevel());
    EXPECT_NO_THROW(form->StopMonitor());
    Pump(50);
    EXPECT_TRUE(host.scripts.isEmpty());
}

TEST(TemplateHelpersTest, ReplaceTagEverywhereInAnyCase) {
    EXPECT_EQ(ReplaceTag(QStringLiteral("a<#MSG_PHONE#>b<#msg_phone#>c"),
                         QStringLiteral("#MSG_PHONE#"), QStringLiteral("9")),
              QStringLiteral("a9b9c"));
    EXPECT_EQ(
        ReplaceTag(QStringLiteral("x<#TEMPO#>"), QStringLiteral("<#TEMPO#>"), QStringLiteral("3")),
        QStringLiteral("x3"));
}

TEST(TemplateHelpersTest, EscapeForScript) {
    const std::pair<const char*, const char*> cases[] = {
        {"a\\b", "a\\\\b"},
        {"l1\r\nl2", "l1\\nl2"},
        {"l1\nl2", "l1\\nl2"},
        {"l1\rl2", "l1l2"},
        {"diz \"oi\"", "diz \\\"oi\\\""},
        {"tab\there", "tab\\u0009here"},
        {"sep\u2028par\u2029", "sep\\u2028par\\u2029"},
        {"\\\"", "\\\\\\\""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(EscapeForScript(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

TEST(TemplateHelpersTest, DataUriPrefix) {
    const std::pair<const char*, const char*> cases[] = {
        {"foto.PNG", "data:image/png;base64,"},
        {"C:\\x\\a.jpeg", "data:image/jpeg;base64,"},
        {"nota.pdf", "data:application/pdf;base64,"},
        {"semextensao", "data:application/;base64,"},
        {"a.pe", "data:image/pe;base64,"}, // "pe" occurs inside "jpeg"
        {"planilha.xlsx", "data:application/xlsx;base64,"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(DataUriPrefix(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
