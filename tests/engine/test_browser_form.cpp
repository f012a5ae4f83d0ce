// The browser form on the system's Chromium, our page script and the stand-in WhatsApp Web
// together: login by QR code, the handshake, every page operation as the stand-in records it, the
// monitor, logout from the phone and the form's orderly end.
#include <algorithm>
#include "BrowserFixtures.h"
#include "browser/PageHost.h"
#include "browser/PageView.h"
#include "platform/QrWindow.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QTcpServer>
#include <gtest/gtest.h>

#include <optional>

using namespace browser;

namespace {
// Both pointers are handed to BrowserTestMain and must be set before a test is built, because the
// fixture binds a reference to *g_standIn as it is constructed.
QTemporaryDir* g_folder;
StandIn* g_standIn;
// The browser runtime is started once per process and shared by the tests. After a failed start
// this stays false, so the next test tries again.
bool g_runtime = false;

class BrowserTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(ReadyAndLoggedOut(*g_standIn, g_folder->path(), g_runtime));
    }
    StandIn& standIn = *g_standIn;
};

// Takes the base64 part after the comma of a data address. Without a comma, or with data that is
// no PNG, the picture is null, which callers can test. The fixed pixel format lets two pictures be
// compared by their pixels.
QImage Decode(const std::string& dataAddress) {
    const auto comma = dataAddress.find(',');
    QImage img;
    if (comma == std::string::npos) return img;
    img.loadFromData(
        QByteArray::fromBase64(QByteArray::fromStdString(dataAddress.substr(comma + 1))), "PNG");
    return img.convertToFormat(QImage::Format_ARGB32);
}

std::string Chat(const char* number) {
    return std::string(number) + "@c.us";
}
} // namespace

// Follows one login from the first code to a working session. The steps build on each other: the
// code must be showing before the phone pairs, and the contacts are asked for only once the
// session is initialised.
TEST_F(BrowserTest, FirstStartShowsTheStandInCodeThenPairsAndInitialises) {
    Engine e(TFormQrCodeType::Ft_None);
    e.z->FormQrCodeStart(false);
    ASSERT_NE(e.Form(), nullptr);
    EXPECT_TRUE(e.statuses.contains(TStatusType::Server_Connecting));
    ASSERT_TRUE(WaitFor([&] { return e.qrCodes > 0; }, 20000)) << "no QR code reached OnGetQrCode";
    const json state = standIn.Get("/control/state");
    ASSERT_TRUE(state.value("showingCode", false));
    const QImage drawn = Decode(state.value("qrPng", ""));
    ASSERT_FALSE(drawn.isNull());
    EXPECT_EQ(e.qr.convertToFormat(QImage::Format_ARGB32), drawn)
        << "the engine's picture differs from the stand-in's canvas";
    // The title count is what separates the two layouts here: at most 3 while a code is shown, at
    // least 20 once logged in.
    EXPECT_EQ(e.Form()->PageTitleCount() <= 3, true) << "QR page counted as logged in";
    EXPECT_EQ(e.connected, 0);

    standIn.Post("/control/pair");
    ASSERT_TRUE(WaitFor([&] { return e.z->Authenticated(); }, 30000)) << "no Th_Initialized";
    // Exact counts, not minimums: a second announcement of the same login would be an error.
    EXPECT_EQ(e.connected, 1);
    EXPECT_EQ(e.injected, 1);
    EXPECT_EQ(e.initialized, 1);
    // The number comes once the page's modules have (15 s later in the late-module runs).
    EXPECT_TRUE(WaitFor([&] { return e.myNumber >= 1; }, 40000));
    // The number is kept in display form, so the expected text goes through the engine's own
    // formatter.
    EXPECT_EQ(e.z->MyNumber(), e.z->AjustNumber().FormatOut(QStringLiteral("5511999990000")));
    // Set to 20 by the logged-in layout; later title changes only count on from there.
    EXPECT_GE(e.Form()->PageTitleCount(), 20) << "logged-in layout not set";
    // indexOf gives -1 for a status that never came. The check for 0 or more is needed, since a
    // ready status at 0 would otherwise count as later than a missing connection at -1.
    const qsizetype iConnected = e.statuses.indexOf(TStatusType::Server_Connected);
    const qsizetype iReady = e.statuses.indexOf(TStatusType::Inject_Initialized);
    EXPECT_GE(iConnected, 0);
    EXPECT_GT(iReady, iConnected);

    // The contact list the phone holds arrives through the engine.
    standIn.Post("/control/contacts",
                 json::array({{{"id", "5511911112222@c.us"}, {"name", "Ana Sá"}},
                              {{"id", "5521933334444@c.us"}, {"name", "Bruno"}}}));
    // The page hears of the phone's change at once; the list is asked for once it has them.
    ASSERT_TRUE(
        WaitFor([&] { return standIn.Get("/control/state").value("pageSynced", false); }, 10000));
    QStringList names;
    // Set before the request so that the reply cannot arrive without a listener. The names are
    // copied out, so the list is not needed after the call.
    e.z->OnGetAllContactList = [&](QObject*, TRetornoAllContacts* list) {
        for (const auto& c : list->Result())
            names << c->Fname;
    };
    e.z->GetAllContacts();
    ASSERT_TRUE(WaitFor([&] { return names.size() >= 2; }, 40000));
    EXPECT_TRUE(names.contains(QStringLiteral("Ana Sá")));
    EXPECT_TRUE(names.contains(QStringLiteral("Bruno")));

    // Later title changes (the page's unread count) do not announce a login again.
    standIn.Post("/control/unread",
                 json::array({{{"id", "5511911112222@c.us"}, {"messages", {{{"body", "Oi"}}}}}}));
    ASSERT_TRUE(
        WaitFor([&] { return standIn.Get("/control/state").value("pageSynced", false); }, 10000));
    // Nothing can be waited for when the right outcome is that nothing happens, so a wrong second
    // login gets half a second to show itself.
    Idle(500);
    EXPECT_EQ(e.connected, 1);

    e.z->SetFormQrCodeShowing(true);
    Idle(800);
    // The picture is kept for a person to look at; no check depends on it.
    e.Form()->grab().save(Artifacts() + QStringLiteral("form-logged-in.png"));
    EXPECT_TRUE(e.errors.isEmpty()) << e.errors.join('\n').toStdString();
}

// Covers the way in through the window instead of the event: the window must show the same picture
// as the page, and closing it must go through the question box.
TEST_F(BrowserTest, DesktopQrWindowShowsTheCodeAndCancelStopsTheBrowser) {
    Engine e(TFormQrCodeType::Ft_Desktop);
    e.z->FormQrCodeStart(false);
    ASSERT_NE(e.Form(), nullptr);
    TFrmQRCode* qr = e.Form()->FormQrCode();
    // Shown once the browser's page is up.
    EXPECT_TRUE(WaitFor([&] { return qr->isVisible(); }, 15000));
    // The window appears before it has a code, so its picture is waited for separately.
    ASSERT_TRUE(WaitFor([&] { return qr->ShowingPicture(); }, 20000));
    EXPECT_EQ(qr->StatusText(), QStringLiteral("Aponte seu celular agora!"));
    EXPECT_EQ(qr->CaptureTimer().interval(), 2000);
    const QImage drawn = Decode(standIn.Get("/control/state").value("qrPng", ""));
    EXPECT_EQ(qr->Picture().convertToFormat(QImage::Format_ARGB32), drawn);
    Idle(300);
    qr->grab().save(Artifacts() + QStringLiteral("qr-window.png"));

    // Closing asks first; "no" keeps the window, "yes" stops the browser.
    e.boxes->answerYes = false;
    // Close is called directly and returns after the question has been answered by the stubbed
    // boxes, so the result can be checked at once without waiting.
    qr->close();
    EXPECT_TRUE(qr->isVisible());
    e.boxes->answerYes = true;
    qr->close();
    EXPECT_FALSE(qr->isVisible());
    EXPECT_FALSE(qr->CaptureTimer().isActive());
    // One question for each close. It is an ASSERT because the next check reads shown[1].
    ASSERT_EQ(e.boxes->shown.size(), 2);
    EXPECT_TRUE(
        e.boxes->shown[1].endsWith(QStringLiteral("Cancelar entrada ao Servidor de serviço?")));
    EXPECT_EQ(e.z->Status(), TStatusType::Server_Disconnected) << "no Th_Abort";
}

namespace {
// A 5 MB file of random bytes with an accented name, and a small picture.
struct Attachments {
    // Declared first because the two paths below are built from it. The folder goes when this
    // object does, so it has to live until the sends have finished.
    QTemporaryDir dir;
    QString big = dir.path() + QStringLiteral("/relatório anual.pdf");
    // The ending is in capitals on purpose: the type must still come out as image/png.
    QString small = dir.path() + QStringLiteral("/foto.PNG");
    QByteArray bytes = QByteArray(5 * 1024 * 1024, Qt::Uninitialized);
    Attachments() {
        // A fixed seed gives the same bytes on each run, so a hash that differs can be reproduced.
        QRandomGenerator gen(42);
        // The size is a multiple of four: 5242880 bytes are 1310720 whole numbers, so no
        // uninitialised byte is left at the end.
        gen.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
        testsupport::WriteFileBytes(big, bytes);
        QImage pic(8, 8, QImage::Format_RGB32);
        pic.fill(Qt::red);
        pic.save(small, "PNG");
    }
};

// A record the stand-in should hold: its kind and what else to check of it.
struct Expect {
    const char* kind;
    std::function<void(const json&)> check;
};

// The messages the stand-in recorded (not the read marks or deletions), once there are n, in
// the order the page added them: their records' requests may overtake each other.
json MessagesInOrder(StandIn& standIn, size_t n) {
    json r = json::array();
    WaitFor(
        [&] {
            // Each poll reads the full list again; without this reset earlier records would be
            // counted twice.
            r = json::array();
            for (const json& j : standIn.Records())
                if (j["kind"] != "seen" && j["kind"] != "delete") r.push_back(j);
            return r.size() >= n;
        },
        30000);
    std::stable_sort(r.begin(), r.end(), [](const json& a, const json& b) {
        return a.value("added", 0) < b.value("added", 0);
    });
    return r;
}
} // namespace

TEST_F(BrowserTest, PageOperationsReachTheStandInWithExactArguments) {
    Engine e;
    ASSERT_TRUE(e.PairAndInitialize(standIn));
    standIn.Post("/control/clear-records");

    const Attachments files;
    const QString &big = files.big, &small = files.small;
    const QByteArray& bytes = files.bytes;

    const QString tricky = QStringLiteral("Olá \"sócio\" \\ caminho C:\\dados\r\nlinha 2\tcom tab "
                                          "ação ÇÃÕ 👍🏽 👩🏾‍💻 🇧🇷");
    std::vector<bool> ran;
    auto done = [&](const TStepResult& r) { ran.push_back(r.kind == TStepResult::Kind::Sent); };
    e.z->Send(QStringLiteral("11987654321"), tricky, done);
    e.z->Send(QStringLiteral("11987654321"), QStringLiteral("linhas\nsem CR"), done);
    e.z->SendFile(QStringLiteral("11987654321"), big, QStringLiteral("Relatório \"2026\""), done);
    e.z->SendFile(QStringLiteral("11987654321"), small, QString(), done);
    e.z->SendLocation(QStringLiteral("11987654321"), QStringLiteral("-23.5505"),
                      QStringLiteral("-46.6333"), QStringLiteral("Sede"), done);
    e.z->SendContact(QStringLiteral("11987654321"), QStringLiteral("21933334444"), done);
    e.z->SendLinkPreview(QStringLiteral("11987654321"),
                         QStringLiteral("https://example.org/a?b=1&c=\"2\""),
                         QStringLiteral("Veja"), done);
    ASSERT_TRUE(WaitFor([&] { return ran.size() == 7; }, 30000));
    EXPECT_EQ(ran, std::vector<bool>(7, true));
    // The messages follow in order (a chat without unread messages has nothing to mark read).
    const json r = MessagesInOrder(standIn, 7);
    ASSERT_GE(r.size(), 7u);
    const std::string to = Chat("5511987654321");
    const std::vector<Expect> expected = {
        {"text",
         [&](const json& j) {
             EXPECT_EQ(QString::fromStdString(j["body"]),
                       QStringLiteral("Olá \"sócio\" \\ caminho C:\\dados\nlinha 2\tcom tab ação "
                                      "ÇÃÕ 👍🏽 👩🏾‍💻 🇧🇷"));
         }},
        // A bare line feed is kept as a line break too.
        {"text", [](const json& j) { EXPECT_EQ(j["body"], "linhas\nsem CR"); }},
        {"media",
         [&](const json& j) {
             EXPECT_EQ(QString::fromStdString(j["fileName"]),
                       QStringLiteral("relatório anual.pdf"));
             EXPECT_EQ(j["mimetype"], "application/pdf");
             EXPECT_EQ(QString::fromStdString(j["caption"]), QStringLiteral("Relatório \"2026\""));
             EXPECT_EQ(j["size"], bytes.size());
             EXPECT_EQ(
                 j["sha256"],
                 QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString());
         }},
        {"media",
         [&](const json& j) {
             EXPECT_EQ(j["fileName"], "foto.PNG");
             EXPECT_EQ(j["mimetype"], "image/png");
             EXPECT_EQ(j["data"], testsupport::ReadFileBytes(small).toBase64().toStdString());
         }},
        {"location",
         [](const json& j) {
             EXPECT_DOUBLE_EQ(j["lat"].get<double>(), -23.5505);
             EXPECT_DOUBLE_EQ(j["lng"].get<double>(), -46.6333);
             EXPECT_EQ(j["body"], "Sede");
         }},
        // The contact's number goes as given; the page makes it a user ID.
        {"contact", [](const json& j) { EXPECT_EQ(j["contact"], "21933334444@c.us"); }},
        {"link",
         [](const json& j) {
             // The preview is of the link the client finds in the text (a quote ends it).
             EXPECT_TRUE(j["link"].get<std::string>().starts_with("https://example.org/a?b=1"))
                 << j.dump();
             EXPECT_EQ(j["body"], "Veja\nhttps://example.org/a?b=1&c=\"2\"");
         }},
    };
    ASSERT_EQ(r.size(), expected.size()) << r.dump();
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("record " + std::to_string(i));
        EXPECT_EQ(r[i]["kind"], expected[i].kind);
        EXPECT_EQ(r[i]["phone"], to);
        expected[i].check(r[i]);
    }
    EXPECT_TRUE(e.errors.isEmpty()) << e.errors.join('\n').toStdString();
}

TEST_F(BrowserTest, ValidityBatteryAndNumberReachTheirEvents) {
    Engine e;
    ASSERT_TRUE(e.PairAndInitialize(standIn));
    standIn.Post("/control/not-on-whatsapp?wid=5511900000000@c.us");
    e.z->CheckIsValidNumber(QStringLiteral("11987654321"));
    e.z->CheckIsValidNumber(QStringLiteral("11900000000"));
    ASSERT_TRUE(WaitFor([&] { return e.validity.size() == 2; }, 40000));
    // Keyed by number because the two answers need not come in the order of the questions.
    QMap<QString, bool> answers;
    for (const auto& [n, ok] : e.validity)
        answers[n] = ok;
    // Each default is the opposite of what is expected, so a number missing from the map fails
    // instead of passing by chance.
    EXPECT_EQ(answers.value(QStringLiteral("5511987654321@c.us"), false), true);
    EXPECT_EQ(answers.value(QStringLiteral("5511900000000@c.us"), true), false);

    // The phone does not tell linked devices its battery: unknown, and no low-battery alarm.
    int low = 0;
    e.z->SetOnLowBattery([&](QObject*) { ++low; });
    e.z->GetBatteryStatus();
    // Waits for the answer itself, because a level of -1 alone would not tell "answered, unknown"
    // from "not answered yet".
    ASSERT_TRUE(WaitFor([&] { return e.z->BatteryAnswered(); }, 10000));
    EXPECT_EQ(e.z->BatteryLevel(), -1);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(e.Form()->CountBatteryMax(), 18);
    EXPECT_TRUE(e.errors.isEmpty()) << e.errors.join('\n').toStdString();
}

TEST_F(BrowserTest, SendsReachLidKeyedChatsAndNumbersWithoutAChat) {
    Engine e;
    ASSERT_TRUE(e.PairAndInitialize(standIn));
    // Carla's chat is keyed by her lid; only her contact knows her phone number.
    // The page takes the lists twice, as it does when they change apart: the contact then
    // comes again with its chat, and its phone number must stay a Wid.
    auto synced = [&] {
        return WaitFor([&] { return standIn.Get("/control/state").value("pageSynced", false); },
                       10000);
    };
    standIn.Post("/control/contacts", json::parse(R"([
        {"id": "208700000000001@lid", "phoneNumber": "5511987650000@c.us", "name": "Carla"}])"));
    ASSERT_TRUE(synced());
    standIn.Post("/control/chats", json::parse(R"([
        {"id": "208700000000001@lid", "name": "Carla", "unreadCount": 2}])"));
    ASSERT_TRUE(synced());
    standIn.Post("/control/clear-records");
    // Each send's outcome as it came; told with its chat and the page's reason.
    std::vector<TStepResult> ran;
    auto done = [&](const TStepResult& r) { ran.push_back(r); };
    auto told = [&] {
        std::string s;
        for (const TStepResult& one : ran)
            s += one.Chat.toStdString() +
                 (one.kind == TStepResult::Kind::Sent ? " sent" : " not sent: ") +
                 one.Error.toStdString() + "; ";
        return s + e.errors.join('\n').toStdString();
    };
    e.z->Send(QStringLiteral("11987650000"), QStringLiteral("Olá, Carla"), done);
    e.z->Send(QStringLiteral("11912345678"), QStringLiteral("Primeira conversa"), done);
    // Bounds for a loaded machine: a chat made for a new number is the slowest step.
    ASSERT_TRUE(WaitFor([&] { return ran.size() == 2; }, 90000)) << told();
    for (const TStepResult& one : ran)
        ASSERT_EQ(one.kind, TStepResult::Kind::Sent) << told();
    json r;
    ASSERT_TRUE(WaitFor(
        [&] {
            r = standIn.Records();
            return r.size() >= 3;
        },
        90000))
        << r.dump() << " sends: " << told();
    struct Expect {
        const char* kind;
        const char* phone;
        const char* body;
    };
    // Carla's chat, with unread messages, is marked read, then gets its text; the new number
    // gets its chat (keyed by the lid WhatsApp answered for it) and its text. A send's wait for
    // WhatsApp runs beside the next one, so the two chats' records may interleave.
    const Expect expected[] = {{"seen", "5511987650000@c.us", nullptr},
                               {"text", "5511987650000@c.us", "Olá, Carla"},
                               {"text", "5511912345678@c.us", "Primeira conversa"}};
    ASSERT_EQ(r.size(), std::size(expected)) << r.dump();
    EXPECT_EQ(r[0]["chat"], "208700000000001@lid") << "Carla's chat is her lid's";
    for (const json& x : r)
        if (x["phone"] == "5511912345678@c.us")
            EXPECT_TRUE(x["chat"].get<std::string>().ends_with("@lid")) << x.dump();
    for (const char* chat : {"5511987650000@c.us", "5511912345678@c.us"}) {
        json mine = json::array();
        for (const json& x : r)
            if (x["phone"] == chat) mine.push_back(x);
        size_t k = 0;
        for (const Expect& e : expected) {
            if (std::string(e.phone) != chat) continue;
            SCOPED_TRACE(std::string(chat) + " record " + std::to_string(k));
            ASSERT_LT(k, mine.size()) << r.dump();
            EXPECT_EQ(mine[k]["kind"], e.kind);
            if (e.body) EXPECT_EQ(mine[k]["body"], e.body);
            ++k;
        }
        EXPECT_EQ(k, mine.size()) << r.dump();
    }
    EXPECT_TRUE(e.errors.isEmpty()) << e.errors.join('\n').toStdString();
}

TEST_F(BrowserTest, ARefusedSendReachesTheProgramWithThePagesReason) {
    Engine e;
    ASSERT_TRUE(e.PairAndInitialize(standIn));
    standIn.Post("/control/clear-records");
    // WhatsApp's server refuses the message with its code (the client sets it at ack -1).
    standIn.Post("/control/fail-next-send?code=463");
    TStepResult result;
    bool ran = false;
    e.z->Send(QStringLiteral("11987654321"), QStringLiteral("não vai"),
              [&](const TStepResult& r) { result = r, ran = true; });
    ASSERT_TRUE(WaitFor([&] { return ran; }, 40000)) << e.errors.join('\n').toStdString();
    EXPECT_EQ(result.kind, TStepResult::Kind::Refused);
    EXPECT_EQ(result.ErrorKind, QStringLiteral("envio"));
    EXPECT_EQ(result.ErrorCode, QStringLiteral("463"));
    ASSERT_FALSE(e.errors.isEmpty()) << "no page error";
    EXPECT_EQ(e.errors[0], QStringLiteral("O WhatsApp Web recusou sendMessageToID | o WhatsApp "
                                          "recusou a mensagem (463)"));
    for (const json& j : standIn.Records())
        EXPECT_NE(j["kind"], "text") << "a refused message was recorded: " << j.dump();
}

TEST_F(BrowserTest, CapabilityReplyNamesAWithheldModuleAndASendThatNeedsIt) {
    standIn.Post("/control/withhold?module=WAWebMediaOpaqueData");
    Engine e;
    ASSERT_TRUE(e.PairAndInitialize(standIn));
    // Sent once the wait for late modules has ended (40 s after injection at most).
    ASSERT_TRUE(WaitFor([&] { return !e.capabilities.isEmpty(); }, 60000));
    const QString caps = e.capabilities[0];
    EXPECT_TRUE(caps.startsWith(QStringLiteral("WhatsApp Web 2.3000."))) << caps.toStdString();
    EXPECT_TRUE(caps.contains(
        QStringLiteral("arquivo falta WAWebMediaOpaqueData (default.createFromData)")))
        << caps.toStdString();
    EXPECT_TRUE(caps.contains(QStringLiteral("texto ok"))) << caps.toStdString();

    QTemporaryDir files;
    const QString pdf = files.path() + QStringLiteral("/ata.pdf");
    testsupport::WriteFileBytes(pdf, QByteArray("%PDF-1.4 ata"));
    e.z->SendFile(QStringLiteral("11987654321"), pdf, QStringLiteral("Ata"),
                  [](const TStepResult&) {});
    ASSERT_TRUE(WaitFor(
        [&] { return e.errors.filter(QStringLiteral("recusou sendImage")).size() > 0; }, 20000))
        << e.errors.join('\n').toStdString();
    EXPECT_TRUE(e.errors.filter(QStringLiteral("recusou sendImage"))[0].contains(
        QStringLiteral("WAWebMediaOpaqueData (default.createFromData)")));
    EXPECT_EQ(e.capabilities.size(), 1) << "one capability reply per injection";
}

TEST_F(BrowserTest, AllModulesPresentMakeEveryCapabilityWork) {
    Engine e;
    ASSERT_TRUE(e.PairAndInitialize(standIn));
    ASSERT_TRUE(WaitFor([&] { return !e.capabilities.isEmpty(); }, 60000));
    const QString caps = e.capabilities[0];
    for (const char* c : {"texto ok", "arquivo ok", "leitura ok", "digitando ok",
                          "verificarNumero ok", "numeroProprio ok", "sessao ok", "listas ok"})
        EXPECT_TRUE(caps.contains(QLatin1String(c))) << c << " in " << caps.toStdString();
    // Only the battery is missing, and it says why.
    EXPECT_EQ(caps.count(QStringLiteral(" falta ")), 1) << caps.toStdString();
    EXPECT_TRUE(caps.contains(QStringLiteral("bateria falta"))) << caps.toStdString();
}

// What the client watches for automation, after the engine injected its script and sent to a
// lid-keyed chat and to a number without a chat: the client counts itself official (the trap
// unread, no automation flag, a plain Chrome, no script or link element of another origin, no
// message id of its own kind), and it logged nothing it would not log for a person (typing to
// the number of a lid chat, a chat opened without asking the server for the number first).
TEST_F(BrowserTest, TheClientStillCountsItselfOfficialAndLogsNoAnomaly) {
    standIn.Post("/control/contacts", json::parse(R"([
        {"id": "208700000000002@lid", "phoneNumber": "5511987650002@c.us", "name": "Dora"}])"));
    standIn.Post("/control/chats",
                 json::parse(R"([{"id": "208700000000002@lid", "name": "Dora"}])"));
    const size_t logged = standIn.Get("/control/anomalies").size(); // the stand-in's, so far
    Engine e;
    ASSERT_TRUE(e.PairAndInitialize(standIn));
    std::vector<TStepResult> ran;
    auto done = [&](const TStepResult& r) { ran.push_back(r); };
    e.z->Send(QStringLiteral("11987650002"), QStringLiteral("Olá, Dora"), done);
    e.z->Send(QStringLiteral("11912340000"), QStringLiteral("Primeira conversa"), done);
    ASSERT_TRUE(WaitFor([&] { return ran.size() == 2; }, 60000));
    for (const TStepResult& r : ran)
        EXPECT_EQ(r.kind, TStepResult::Kind::Sent) << r.Error.toStdString();
    // The page tells the stand-in what the client thinks of itself every second.
    json official;
    ASSERT_TRUE(WaitFor(
        [&] {
            official = standIn.Get("/control/official");
            return official.contains("official") && official.value("scripts", 0) > 0;
        },
        10000));
    Idle(1500);
    official = standIn.Get("/control/official");
    EXPECT_EQ(official.value("official", false), true) << official.dump();
    EXPECT_EQ(official.value("trapRead", true), false) << official.dump();
    EXPECT_EQ(official.value("webdriver", true), false);
    EXPECT_EQ(official.value("headlessUserAgent", true), false);
    EXPECT_TRUE(official.value("externalSources", json::array()).empty()) << official.dump();
    EXPECT_TRUE(official.value("unofficialStanzaIds", json::array()).empty()) << official.dump();
    const json anomalies = standIn.Get("/control/anomalies");
    EXPECT_EQ(anomalies.size(), logged) << anomalies.dump();
}

TEST_F(BrowserTest, TheBrowserGateRefusesAnOldUserAgentButNotTheBrowsersOwn) {
    // The browser's own user agent passes the page's check.
    {
        Engine e;
        e.z->FormQrCodeStart(false);
        ASSERT_TRUE(WaitFor(
            [&] { return e.Form() && e.Form()->Page() && e.Form()->Page()->Running(); }, 15000));
        TPageHost* page = e.Form()->Page();
        QString text;
        WaitFor(
            [&] {
                text =
                    Evaluate(page, QStringLiteral("document.body ? document.body.textContent : ''"))
                        .toString();
                return text.contains(QStringLiteral("Chrome 85")) ||
                       text.contains(QStringLiteral("Use o WhatsApp"));
            },
            15000);
        EXPECT_TRUE(text.contains(QStringLiteral("Use o WhatsApp no seu computador")))
            << text.toStdString();
        EXPECT_FALSE(page->UserAgent().contains(QStringLiteral("Headless")));
        EXPECT_EQ(GlobalCEFApp->EffectiveUserAgent(), page->UserAgent());
        EXPECT_TRUE(e.ShutDownAndWait());
    }
    // A form whose page is refused (an old engine's user agent set by hand) says so, naming
    // the user agent it sent.
    const QString old =
        QStringLiteral("Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
                       "QtWebEngine/6.4.2 Chrome/102.0.5005.177 Safari/537.36");
    GlobalCEFApp->UserAgent = old;
    {
        Engine e;
        e.z->FormQrCodeStart(false);
        EXPECT_TRUE(WaitFor([&] { return !e.errors.isEmpty(); }, 15000));
        GlobalCEFApp->UserAgent.clear();
        ASSERT_FALSE(e.errors.isEmpty());
        EXPECT_TRUE(e.errors[0].startsWith(QStringLiteral("O WhatsApp Web recusou este navegador")))
            << e.errors[0].toStdString();
        EXPECT_TRUE(e.errors[0].contains(QStringLiteral("QtWebEngine/")));
    }
    GlobalCEFApp->UserAgent.clear();
}

TEST_F(BrowserTest, LogoutUnlinksTheDeviceThroughThePage) {
    Engine e;
    ASSERT_TRUE(e.PairAndInitialize(standIn));
    ASSERT_TRUE(standIn.Get("/control/state").value("loggedIn", false));
    e.z->Logtout();
    ASSERT_TRUE(
        WaitFor([&] { return !standIn.Get("/control/state").value("loggedIn", true); }, 40000))
        << "the phone still lists this browser";
    // The page reloads without its script: the connection ends.
    ASSERT_TRUE(WaitFor([&] { return e.disconnectedBrute > 0; }, 40000));
    EXPECT_TRUE(WaitFor([&] { return e.z->Status() == TStatusType::Inject_Destroy; }, 40000));
}

// The session is taken over elsewhere while the login itself remains, so the page has to report
// the loss as a lost connection.
TEST_F(BrowserTest, AnotherWindowTakingTheSessionEndsTheConnection) {
    Engine e;
    ASSERT_TRUE(e.PairAndInitialize(standIn));
    standIn.Post("/control/conflict");
    ASSERT_TRUE(WaitFor([&] { return e.disconnectedBrute > 0; }, 30000))
        << "no OnChangeConnect false for CONFLICT";
}

// The same end as a logout by the program, but started by the phone: the page notices it, the
// engine disconnects, and the form is freed.
TEST_F(BrowserTest, LogoutFromThePhoneForcesADisconnect) {
    Engine e;
    ASSERT_TRUE(e.PairAndInitialize(standIn));
    standIn.Post("/control/logout");
    ASSERT_TRUE(WaitFor([&] { return e.disconnectedBrute > 0; }, 40000))
        << "no OnChangeConnect false from the page";
    ASSERT_TRUE(WaitFor([&] { return e.z->Status() == TStatusType::Inject_Destroy; }, 15000));
    EXPECT_EQ(e.z->Console(), nullptr) << "the form did not end";
    EXPECT_FALSE(standIn.Get("/control/state").value("loggedIn", true));
}

TEST_F(BrowserTest, ShutdownEndsTheFormWithItsBrowserWithinTheBound) {
    Engine e;
    ASSERT_TRUE(e.PairAndInitialize(standIn));
    QElapsedTimer t;
    t.start();
    ASSERT_TRUE(e.ShutDownAndWait());
    EXPECT_EQ(e.z->Status(), TStatusType::Inject_Destroy);
    // The next test shows that a form with no browser to hear from needs at least 6 seconds.
    // Ending sooner means that the browser's close was really noticed.
    EXPECT_LT(t.elapsed(), 6000) << "the browser's close was not announced";
    // Gives the event loop a turn to free the form after the final status.
    Idle(100);
    EXPECT_EQ(e.z->Console(), nullptr);
}

// The form is never connected, so no browser can announce its close and only the time limit can
// end the wait.
TEST_F(BrowserTest, ShutdownOfAFormWithoutBrowserEndsAtItsBound) {
    Engine e;
    auto* form = new TFrmConsoleForm(*e.z);
    // Becomes null if the form is deleted, which shows whether it freed itself.
    QPointer<TFrmConsoleForm> alive(form);
    QList<TTypeHeader> headers;
    // Replaces the engine's listener, if one is set, so the test alone hears the end and is the
    // one that must delete the form.
    form->Console().OnNotificationCenter = [&](TTypeHeader h, const QString&, TClassPadrao*) {
        headers << h;
    };
    QElapsedTimer t;
    t.start();
    form->PostShutdownRequest();
    // Waits longer than the 6 seconds being checked, so a late end is told apart from none at all.
    ASSERT_TRUE(WaitFor([&] { return headers.contains(TTypeHeader::Th_Destroy); }, 9000));
    EXPECT_GE(t.elapsed(), 6000);
    // Ended, it says so and waits for its owner (here the test) to free it.
    Idle(50);
    EXPECT_TRUE(alive) << "the form freed itself";
    delete form;
    // The whole list is compared, so a step that is missing, repeated or out of order fails.
    EXPECT_EQ(headers,
              (QList<TTypeHeader>{TTypeHeader::Th_Disconnecting, TTypeHeader::Th_Disconnected,
                                  TTypeHeader::Th_Destroying, TTypeHeader::Th_Destroy}));
}

TEST_F(BrowserTest, PageThatNeverLoadsEndsConnectAtItsBound) {
    // Connections are accepted by the system but get no reply, so the load neither succeeds nor
    // fails by itself.
    QTcpServer silent; // accepts and never answers
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    qputenv("ZEREZAV_WHATSAPP_URL",
            QStringLiteral("http://127.0.0.1:%1/").arg(silent.serverPort()).toUtf8());
    Engine e;
    auto* form = new TFrmConsoleForm(*e.z);
    // Put back right after the form is built and before Connect, for the sake of later tests; the
    // form has to have taken the silent address by then.
    qputenv("ZEREZAV_WHATSAPP_URL", standIn.Address().toUtf8());
    QList<TTypeHeader> headers;
    form->Console().OnNotificationCenter = [&](TTypeHeader h, const QString&, TClassPadrao*) {
        headers << h;
    };
    QStringList results;
    // The flag is written as 1 or 0 in front of the reason, so one list checks the outcome, the
    // text and that it was told only once.
    form->OnConnectResult = [&](bool ok, const QString& why) {
        results << QStringLiteral("%1 %2").arg(ok).arg(why);
    };
    QElapsedTimer t;
    t.start();
    form->Connect();
    EXPECT_LT(t.elapsed(), 1000) << "it returns at once";
    ASSERT_TRUE(WaitFor([&] { return !results.isEmpty(); }, 20000));
    // The result must come from the 15 second limit: not earlier, and at most 2 seconds late.
    EXPECT_GE(t.elapsed(), 15000);
    EXPECT_LT(t.elapsed(), 17000);
    EXPECT_EQ(results, QStringList{QStringLiteral("0 Erro ao criar browser no CEF")});
    // No connected header may appear between the two.
    EXPECT_EQ(headers,
              (QList<TTypeHeader>{TTypeHeader::Th_Connecting, TTypeHeader::Th_Disconnected}));
    EXPECT_FALSE(form->MonitorTimer().isActive());
    delete form;
}

// Each kind of refusal raises the same counter, so every step compares with the value saved after
// the one before it.
TEST_F(BrowserTest, PopupsDownloadsNavigationAwayAndTheContextMenuAreRefused) {
    Engine e;
    ASSERT_TRUE(e.PairAndInitialize(standIn));
    TFrmConsoleForm* form = e.Form();
    form->ShowForm();
    Idle(500);
    TPageHost* page = form->Page();
    // A popup the operator opens with a click in the seen page (a gesture, so the browser's own
    // blocker lets it through): closed by the form.
    page->Run(QStringLiteral(
        "var l=document.createElement('a');l.href='about:blank';l.target='_blank';"
        "l.textContent='x';l.style='position:fixed;left:0;top:0;width:60px;height:60px;"
        "z-index:99999;display:block;background:red';document.body.appendChild(l);"));
    Idle(300);
    // A press and a release at the same place make up one click.
    page->Mouse(QStringLiteral("mousePressed"), QPointF(20, 20), QStringLiteral("left"), 1);
    page->Mouse(QStringLiteral("mouseReleased"), QPointF(20, 20), QStringLiteral("left"), 1);
    ASSERT_TRUE(WaitFor([&] { return form->Refused() >= 1; }, 5000)) << "popup not seen";
    const int afterPopup = form->Refused();
    // The download attribute makes this a download; without it the click would be a navigation.
    page->Run(
        QStringLiteral("var a=document.createElement('a');a.href='data:text/plain;base64,b2k=';"
                       "a.download='x.txt';document.body.appendChild(a);a.click();"));
    ASSERT_TRUE(WaitFor([&] { return form->Refused() > afterPopup; }, 5000)) << "download not seen";
    const int afterDownload = form->Refused();
    // Away from WhatsApp Web's origin the page does not go.
    page->Run(QStringLiteral("location.href='http://example.com/';"));
    ASSERT_TRUE(WaitFor([&] { return form->Refused() > afterDownload; }, 5000))
        << "navigation not seen";
    // Time for a navigation that was wrongly let through to take effect before the address is
    // read.
    Idle(300);
    EXPECT_EQ(Evaluate(page, QStringLiteral("location.origin")).toString() + u'/',
              standIn.Address());
    EXPECT_TRUE(e.z->Authenticated());
    EXPECT_EQ(form->View()->contextMenuPolicy(), Qt::NoContextMenu);
    QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(20, 20),
                           form->View()->mapToGlobal(QPoint(20, 20)));
    // Sent straight to the view, so the result does not depend on a real pointer or a window
    // manager.
    QApplication::sendEvent(form->View(), &menu);
    Idle(300);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

TEST_F(BrowserTest, ZoomStepsAndMemoryHint) {
    Engine e;
    ASSERT_TRUE(e.PairAndInitialize(standIn));
    TFrmConsoleForm* form = e.Form();
    // Each step is a tenth: -2 gives 1.0 - 0.2 = 0.8, and -5 gives 0.5. Steps count from full
    // size, not from the current zoom, as the 0 in between shows.
    form->SetZoom(-2);
    EXPECT_DOUBLE_EQ(form->ZoomFactor(), 0.8);
    form->SetZoom(0);
    EXPECT_DOUBLE_EQ(form->ZoomFactor(), 1.0);
    form->SetZoom(-5);
    EXPECT_DOUBLE_EQ(form->ZoomFactor(), 0.5);
    // The hint separates its lines with a bare carriage return, not a line feed.
    const QStringList lines = form->MemoryHint().split(u'\r');
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Memória usada pela Aplicação: ")));
    // The renderer is counted: a logged-in page makes the tree far bigger than 50 MB.
    EXPECT_GT(lines[0].section(u' ', -2, -2).toInt(), 50);
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("Mémoria Carregada: ")));
    EXPECT_TRUE(lines[3].endsWith(QStringLiteral(" %")));
}

// The delivery summary counts the page's acks of what this script sent, without holding the
// page's message models: acks are followed by id.
TEST_F(BrowserTest, DeliverySummaryFollowsAcksById) {
    Engine e;
    e.z->Config().SetAutoDelay(0);
    ASSERT_TRUE(e.PairAndInitialize(standIn));
    QStringList ids;
    int acks3 = 0;
    // The comparison adds 1 for level 3 and 0 for the other levels.
    e.z->OnMessageAck = [&](QObject*, const TMessageAck& a) { acks3 += a.Ack == 3; };
    // The ids are kept in the order the sends finish, which may differ from the order of the
    // calls. Either may be acknowledged first, since only totals are checked.
    for (const char* text : {"primeira", "segunda"})
        e.z->Send(QStringLiteral("11987654321"), QString::fromUtf8(text),
                  [&](const TStepResult& r) { ids << r.MessageId; });
    ASSERT_TRUE(WaitFor([&] { return ids.size() == 2; }, 30000));
    standIn.Post("/control/ack?level=3&id=" + ids[0].toStdString());
    // The summary is read only after the engine has heard of the acknowledgement, so the page has
    // already seen it.
    ASSERT_TRUE(WaitFor([&] { return acks3 == 1; }, 15000));
    const QVariantMap counts =
        Evaluate(e.Form()->Page(), QStringLiteral("window.WAPI.checkDelivered()")).toMap();
    ASSERT_FALSE(counts.isEmpty());
    // The other one has reached the server, and perhaps the phone.
    EXPECT_EQ(counts.value(QStringLiteral("lida")).toInt(), 1) << counts.size();
    // The second message may be in either state, but in just one of them. With the one that was
    // read this accounts for both sends.
    EXPECT_EQ(counts.value(QStringLiteral("enviada")).toInt() +
                  counts.value(QStringLiteral("entregue")).toInt(),
              1);
    EXPECT_EQ(counts.value(QStringLiteral("pendente")).toInt(), 0);
    EXPECT_EQ(counts.value(QStringLiteral("erro")).toInt(), 0);
}

// ---- a restart of the program keeps the login

namespace {
// Runs this program as a "restarted Mensor" on a folder: prints QR when it sees a code and
// READY <number> once initialised.
int RunProbe(const QString& folder) {
    if (!StartRuntime(folder)) return 2;
    Engine e;
    e.z->FormQrCodeStart(false);
    const bool ready = WaitFor(
        [&] {
            if (e.qrCodes) {
                printf("QR\n");
                // Output to a pipe is buffered, and the parent pairs only once it has read this
                // word, so it must leave at once.
                fflush(stdout);
                // Reset so that each poll reports only codes that came since the last one.
                e.qrCodes = 0;
            }
            return e.z->Authenticated();
        },
        40000);
    if (ready) printf("READY %s\n", qPrintable(e.z->MyNumber()));
    fflush(stdout);
    // The order matters: the form ends first, then the engine is freed, and the global browser
    // object it relies on goes last.
    e.ShutDownAndWait();
    e.z.reset();
    FreeGlobalCEFApp();
    return ready ? 0 : 3;
}
} // namespace

// Uses a child process for each start, because a restart cannot be shown within one process. Both
// runs share the folder, which is where the login has to survive.
TEST(BrowserRestartTest, ARestartedProgramKeepsTheLogin) {
    StandIn& standIn = *g_standIn;
    ASSERT_TRUE(standIn.Ok());
    standIn.Post("/control/logout");
    PrepareProgramFolder(g_folder->path());
    auto run = [&](bool pairWhenAsked) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ZEREZAV_WHATSAPP_URL"), standIn.Address());
        p.setProcessEnvironment(env);
        p.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--probe"), g_folder->path()});
        QString out;
        bool paired = false;
        QElapsedTimer t;
        t.start();
        // Reads in short steps so that the code is noticed while the child still waits for
        // pairing. The 60 seconds leave room beyond the child's own 40.
        while (p.state() != QProcess::NotRunning && t.elapsed() < 60000) {
            p.waitForReadyRead(100);
            out += QString::fromUtf8(p.readAll());
            // Pairs once, although the word stays in the collected output and is found again on
            // each pass.
            if (pairWhenAsked && !paired && out.contains(QStringLiteral("QR"))) {
                standIn.Post("/control/pair");
                paired = true;
            }
        }
        p.waitForFinished(10000);
        // Picks up what the child wrote between the last read and its end.
        return out + QString::fromUtf8(p.readAll());
    };
    const QString first = run(true);
    EXPECT_TRUE(first.contains(QStringLiteral("QR"))) << first.toStdString();
    EXPECT_TRUE(first.contains(QStringLiteral("READY"))) << first.toStdString();
    // Nothing pairs this time, so READY can come only from the login kept by the first run.
    const QString second = run(false);
    EXPECT_FALSE(second.contains(QStringLiteral("QR"))) << second.toStdString();
    EXPECT_TRUE(second.contains(QStringLiteral("READY"))) << second.toStdString();
}

int main(int argc, char** argv) {
    // The option must be the same text that the restart test passes to its child; with it the
    // program runs RunProbe in place of the tests.
    return BrowserTestMain(argc, argv, g_folder, g_standIn, "--probe", &RunProbe);
}
