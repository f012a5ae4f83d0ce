// The page-script manager and its HTTPS fetch: validation, header, versions, sources, the
// overdue rule, text encodings, and fetches against local servers with a test CA.
#include "ConsoleLogFolder.h"
#include "EngineFixtures.h"
#include "TestSupport.h"
#include "settings/uZErezav.ConfigCEF.h"
#include "page/uZErezav.JS.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <atomic>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <optional>
#include <thread>
#include <unistd.h>

using namespace fixtures;

namespace {
// Runs a fetch to its end on the event loop; its answer.
bool Fetch(TUrlIndy& fetch, const QString& url) {
    // Stays empty until the callback runs, which tells no answer yet from a failed fetch. The loop
    // has to process events for the answer to arrive; after 60 seconds without one the result is
    // false.
    std::optional<bool> ok;
    fetch.Get(url, [&](bool r) { ok = r; });
    QElapsedTimer t;
    t.start();
    while (!ok && t.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return ok.value_or(false);
}

// Lets a download the manager started end; false when it did not within the bound.
bool Settle(ZErezavJS& js) {
    QElapsedTimer t;
    t.start();
    // Updating goes false only while events are being processed, so a plain sleep here would not
    // see the download end.
    while (js.Updating() && t.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return !js.Updating();
}

// A local HTTP(S) server on a free port, run on its own thread.
struct LocalServer {
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    int port = 0;
    // Raised by a handler on a server thread and read by the test's thread, hence atomic. Only a
    // route that increments it is counted; the signature route in JsTest does not, so one full
    // download counts as 1.
    std::atomic<int> hits{0};
    // Headers of the latest logged request, whatever its path. The logger runs on a server thread,
    // so both it and Header take the mutex.
    httplib::Headers lastHeaders;
    std::mutex mutex;

    explicit LocalServer(std::unique_ptr<httplib::Server> s) : server(std::move(s)) {
        server->set_logger([this](const httplib::Request& req, const httplib::Response&) {
            std::lock_guard lock(mutex);
            lastHeaders = req.headers;
        });
    }
    void Start() {
        // Binding comes first so that port is known before the thread starts. listen_after_bind
        // blocks for as long as the server runs, which is why it has a thread of its own, and the
        // wait on is_running keeps a test from connecting or stopping too early.
        port = server->bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server->listen_after_bind(); });
        while (!server->is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~LocalServer() {
        // stop makes listen_after_bind return so that the join can end. Without the join,
        // destroying a running std::thread would terminate the program, and handlers could outlive
        // the members they use.
        server->stop();
        if (thread.joinable()) thread.join();
    }
    std::string Header(const char* name) {
        std::lock_guard lock(mutex);
        auto it = lastHeaders.find(name);
        return it == lastHeaders.end() ? std::string() : it->second;
    }
};

QString RunShell(const QString& folder, const QString& command) {
    QProcess p;
    p.setWorkingDirectory(folder);
    // With -e bash ends at the first failing command, so the exit code checked below speaks for
    // the whole script and not just for its last line.
    p.start(QStringLiteral("bash"), {QStringLiteral("-ec"), command});
    p.waitForFinished(60000);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// A test CA and server certificates: for localhost, for another host, and one self-signed.
struct Certificates {
    QTemporaryDir dir;
    Certificates() {
        // The loop splits each pair at the colon: other:other.example gives other.key and
        // other.pem for the host other.example, signed by the CA. The last command makes self.pem,
        // which names localhost but is signed with its own key. So other fails on the host name
        // alone and self on trust alone. The keys have no passphrase (-nodes), since nobody is
        // there to type one.
        RunShell(dir.path(), QStringLiteral(R"(
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj "/CN=Kelmo Test CA" 2>/dev/null
for name in good:localhost other:other.example; do
  file=${name%%:*}; host=${name#*:}
  openssl req -newkey rsa:2048 -nodes -keyout $file.key -out $file.csr -subj "/CN=$host" 2>/dev/null
  printf "subjectAltName=DNS:%s\n" "$host" > $file.ext
  openssl x509 -req -in $file.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out $file.pem -days 2 -extfile $file.ext 2>/dev/null
done
openssl req -x509 -newkey rsa:2048 -nodes -keyout self.key -out self.pem -days 2 -subj "/CN=localhost" -addext "subjectAltName=DNS:localhost" 2>/dev/null
)"));
    }
    std::string Path(const char* name) const {
        return (dir.path() + u'/' + QString::fromLatin1(name)).toStdString();
    }
};

// The publisher's key pair, made by our own script; scripts signed by the other one.
struct Signer {
    QTemporaryDir dir;
    QString publicKey;
    Signer() {
        // The script's standard output is taken as the public key, and trimmed drops the line end
        // after it. The same publicador.pem in dir is what Sign passes on later, so dir must live
        // as long as the signer.
        publicKey = RunShell(dir.path(), testsupport::SourceDir() +
                                             QStringLiteral("/scripts/js-chave.sh publicador.pem"))
                        .trimmed();
    }
    // Writes the bytes to js.abr, lets the script sign that file and reads the js.abr.sig left
    // beside it. Each call overwrites both files, so use the result, not the files, to keep a
    // signature.
    QByteArray Sign(const QByteArray& bytes) const {
        testsupport::WriteFileBytes(dir.filePath(QStringLiteral("js.abr")), bytes);
        RunShell(dir.path(), testsupport::SourceDir() +
                                 QStringLiteral("/scripts/js-assinar.sh publicador.pem js.abr"));
        return testsupport::ReadFileBytes(dir.filePath(QStringLiteral("js.abr.sig")));
    }
};

// Gives each test a configuration in its own folder, a clock it can move and, on demand, an HTTPS
// server for the script. A test sets the local copy, its age and the server first and builds the
// manager last, because the manager's constructor already does a first load.
struct JsTest : ::testing::Test {
    // Shared by the whole suite, so the openssl and script runs that make the keys happen once and
    // not for each test.
    static inline Certificates* certs = nullptr;
    static inline Signer* signer = nullptr;
    ConsoleLogFolder log; // GlobalCEFApp in a folder of its own, console log on
    RecordingBoxes boxes;
    TTranslatorInject translator;
    // The configuration holds this same object after SetClock, so changing clock->now here moves
    // the time it sees.
    std::shared_ptr<FixedClock> clock = std::make_shared<FixedClock>();
    std::unique_ptr<LocalServer> http;
    QByteArray served;
    // The signature served beside the script: of served, unless a test sets it.
    std::optional<QByteArray> signature;
    int status = 200;
    std::atomic<int> delayMs{0}; // before the script's answer

    static void SetUpTestSuite() {
        certs = new Certificates;
        signer = new Signer;
    }
    static void TearDownTestSuite() {
        delete certs;
        delete signer;
        certs = nullptr;
        signer = nullptr;
    }
    void SetUp() override {
        GlobalCEFApp->SetClock(clock);
        GlobalCEFApp->OpenSettings();
        GlobalCEFApp->SetLogConsole(log.dir.path() + QStringLiteral("/log/"));
        GlobalCEFApp->SetLogConsoleActive(true);
        GlobalCEFApp->PageScriptPublicKey = signer->publicKey;
        // Makes the test CA the trusted one for this process. The script address is cleared as
        // well, so a test has no download at all until it calls ServeScript.
        qputenv("SSL_CERT_FILE", QByteArray::fromStdString(certs->Path("ca.pem")));
        qunsetenv("ZEREZAV_JS_URL");
    }
    void TearDown() override {
        qunsetenv("ZEREZAV_JS_URL");
        qunsetenv("SSL_CERT_FILE");
    }
    QString Local() const { return GlobalCEFApp->PathJs(); }
    void WriteLocal(const QStringList& lines) {
        testsupport::WriteFileBytes(Local(), ZErezavJS::EncodeLines(lines));
    }
    // The local copy stamped the given number of minutes before "now".
    void StampMinutesAgo(int minutes) {
        // The stamp takes its time from the shared clock, so the clock is set back, the stamp
        // written and the clock restored. With 51 minutes the stamp lies 3060 seconds before now.
        // Leaving out the last step would make the copy look fresh.
        const QDateTime now = clock->now;
        clock->now = now.addSecs(-60 * minutes);
        GlobalCEFApp->UpdateDateIniFile();
        clock->now = now;
    }
    // The script over HTTPS from localhost (the test CA), its signature beside it.
    void ServeScript() {
        http = std::make_unique<LocalServer>(std::make_unique<httplib::SSLServer>(
            certs->Path("good.pem").c_str(), certs->Path("good.key").c_str()));
        http->server->Get("/js.abr", [this](const httplib::Request&, httplib::Response& res) {
            ++http->hits;
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs.load()));
            res.status = status;
            // Announced by its length and sent in pieces, as a server streams a large file.
            const auto body = std::make_shared<std::string>(served.toStdString());
            // The provider runs after this handler has returned, so it shares ownership of body.
            // Each call sends at most 65536 bytes, and httplib asks again from the next offset
            // until the announced size is reached: 150000 bytes go out as 65536, 65536 and 18928.
            res.set_content_provider(body->size(), "application/javascript",
                                     [body](size_t offset, size_t length, httplib::DataSink& sink) {
                                         return sink.write(body->data() + offset,
                                                           std::min<size_t>(length, 65536));
                                     });
        });
        http->server->Get("/js.abr.sig", [this](const httplib::Request&, httplib::Response& res) {
            // Signed when asked for, so a test may change served after ServeScript and still get a
            // matching signature. A signature set to an empty array counts as set and is sent
            // empty; only an unset optional leads to signing.
            const QByteArray sig = signature ? *signature : signer->Sign(served);
            res.set_content(sig.toStdString(), "text/plain");
        });
        http->Start();
        qputenv("ZEREZAV_JS_URL",
                QByteArray("https://localhost:") + QByteArray::number(http->port) + "/js.abr");
    }
    // A manager whose first load, download included, has ended.
    std::unique_ptr<ZErezavJS> Make() {
        auto js = std::make_unique<ZErezavJS>(nullptr, boxes, translator);
        EXPECT_TRUE(Settle(*js));
        return js;
    }
    // UpdateNow with the download it may start run to its end.
    bool Update(ZErezavJS& js) {
        // The answer is taken before the download ends, so true means that a script is held, not
        // that a new one came. Callers look at JSVersion afterwards to see which one it is.
        const bool held = js.UpdateNow();
        EXPECT_TRUE(Settle(js));
        return held;
    }
};

TEST_F(JsTest, FourteenHundredLinesAtLeast) {
    // One line below the limit and then exactly on it, so that both a wrong bound and a wrong
    // comparison show up.
    WriteLocal(MakeScript({.lines = 1399}));
    auto js = Make();
    EXPECT_FALSE(js->Ready());
    EXPECT_TRUE(js->JSScript().isEmpty());
    WriteLocal(MakeScript({.lines = 1400}));
    EXPECT_TRUE(js->UpdateNow());
    EXPECT_TRUE(js->Ready());
    EXPECT_EQ(js->JSScript().size(), 1400);
    EXPECT_EQ(js->JSVersion(), QStringLiteral("2.0.0"));
}

struct Candidate {
    const char* name;
    // Names only the fields that differ from MakeScript's defaults; the plain case shows that the
    // defaults pass.
    ScriptLayout layout;
    bool accepted;
};

TEST_F(JsTest, ValidationCases) {
    const Candidate cases[] = {
        {"plain", {}, true},
        {"markers in another letter case",
         {.body =
              QStringLiteral("IF (!WINDOW.STORE) {}\nWindow.Wapi = 1;\nwindow.store.chat.x = "
                             "1;\nvar k = \"<#zerezav_chave#>\";\nvar c = \"<#Zerezav_Canal#>\";")},
         true},
        {"a marker missing",
         {.body = QStringLiteral("if (!window.Store) {}\nwindow.WAPI = 1;\nvar k = "
                                 "\"<#ZEREZAV_CHAVE#>\";\nvar c = \"<#ZEREZAV_CANAL#>\";")},
         false},
        {"no reply channel taken",
         {.body =
              QStringLiteral("if (!window.Store) {}\nwindow.WAPI = 1;\nwindow.Store.Chat.find = "
                             "1;\nvar k = \"<#ZEREZAV_CHAVE#>\";")},
         false},
        {"no place for the engine's key",
         {.body =
              QStringLiteral("if (!window.Store) {}\nwindow.WAPI = 1;\nwindow.Store.Chat.find = "
                             "1;\nvar c = \"<#ZEREZAV_CANAL#>\";")},
         false},
        {"line 1 without a semicolon",
         {.names = QStringLiteral("Version_JS Version_ZErezavMin Version_CEF4Min")},
         false},
        {"a header name missing",
         {.names = QStringLiteral("Version_JS;Version_ZErezavMin")},
         false},
        {"names in any order and case, blanks before",
         {.names = QStringLiteral(" version_cef4min;  VERSION_JS;Version_ZErezavMin"),
          .values = QStringLiteral("78.3;3.1.4;1.0.2")},
         true},
        {"empty Version_JS", {.values = QStringLiteral(";1.0.2.18;78.3.0")}, false},
        {"engine too old for it", {.values = QStringLiteral("2.0;1.0.2.19;78.3.0")}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetGlobalCEFApp(std::make_unique<TCEFConfig>(log.dir.path()));
        GlobalCEFApp->SetClock(clock);
        GlobalCEFApp->OpenSettings();
        WriteLocal(MakeScript(c.layout));
        auto js = Make();
        EXPECT_EQ(js->Ready(), c.accepted);
        EXPECT_EQ(js->JSScript().isEmpty(), !c.accepted);
    }
}

TEST_F(JsTest, HeaderValuesTrimmedAndEmptyOnesKept) {
    // Four names meet five values. The empty second value keeps its place under Extra; if it were
    // dropped, 1.0.2 would slide to Extra and 78.3 to Version_ZErezavMin. The fifth value has no
    // name and changes nothing.
    WriteLocal(
        MakeScript({.names = QStringLiteral("Version_JS;Extra;Version_ZErezavMin;Version_CEF4Min"),
                    .values = QStringLiteral("  4.5.6 ;;1.0.2;78.3;surplus")}));
    auto js = Make();
    ASSERT_TRUE(js->Ready());
    EXPECT_EQ(js->InjectJSDefine().Version_JS(), QStringLiteral("4.5.6"));
    EXPECT_EQ(js->InjectJSDefine().Version_ZErezavMin(), QStringLiteral("1.0.2"));
    EXPECT_EQ(js->InjectJSDefine().Version_CEF4Min(), QStringLiteral("78.3"));
}

TEST_F(JsTest, EmptyVersionPassesValidationButIsNotKept) {
    // A single blank is not empty, so it gets past the check that refuses an empty first value,
    // but trimming then leaves nothing to keep. The log entry with no version after it shows that
    // loading got beyond validation.
    WriteLocal(MakeScript({.values = QStringLiteral(" ;1.0.2.18;78.3.0")}));
    auto js = Make();
    EXPECT_FALSE(js->Ready());
    EXPECT_TRUE(js->JSVersion().isEmpty());
    EXPECT_TRUE(log.Text().contains(QStringLiteral("Versao  JS.ABR: ")));
}

TEST(VersionAtLeastTest, RightPaddedParts) {
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"1.0.2.18", "1,0,2,18", true},
        {"1.0.2.18", "1.0.2.9", false},
        {"78.3.0", "78.3", true},
        {"1.0.2.18", "1.0.2.18", true},
        {"1.0.2.9", "1.0.2.18", true},
        {"1.0.2.18", "1.0.2.19", false},
        {"78.3.0", "78.4.0", false},
        {"1.0.2.18", "", true},
        {"1.0.2.18", "abc", true},
        {"1.0.2.18", "1..0.2.18", true},
        {"1234", "123", true},
        {"78.3.0", "79.0.0", false},
        // Different numbers of parts compare as numbers of different lengths.
        {"78.3.0", "78.4", true},
        {"78.3", "78.3.0", false},
    };
    for (const auto& [actual, required, answer] : cases)
        EXPECT_EQ(
            ZErezavJS::VersionAtLeast(QString::fromLatin1(actual), QString::fromLatin1(required)),
            answer)
            << actual << " >= " << required;
}

TEST_F(JsTest, AcceptedScriptWritesFourLogEntries) {
    WriteLocal(MakeScript());
    auto js = Make();
    ASSERT_TRUE(js->Ready());
    const QString text = log.Text();
    const qsizetype a = text.indexOf(QStringLiteral("Versao ZErezav: 1.0.2.18"));
    const qsizetype b = text.indexOf(QStringLiteral("Versao  JS.ABR: 2.0.0"));
    const qsizetype c = text.indexOf(QStringLiteral("Versao     CEF: 78.3.0"));
    // indexOf gives -1 for a missing entry. With a at 0 or more, the two comparisons below also
    // prove that b and c were found.
    ASSERT_GE(a, 0) << text.toStdString();
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
}

TEST_F(JsTest, IncompatibilityLatchesAndShowsItsBoxOnlyWithAHandler) {
    qputenv("ZEREZAV_RUNTIME_URL", "https://runtime.example/download");
    WriteLocal(MakeScript({.values = QStringLiteral("2.0;1.0.2.18;79.0.0")}));
    auto js = Make();
    EXPECT_FALSE(js->Ready());
    EXPECT_TRUE(GlobalCEFApp->ErrorInt());
    EXPECT_TRUE(boxes.shown.isEmpty()) << "no handler while the constructor loads";

    // The handler does nothing; its being set is what allows the box. It can only be set once the
    // constructor has returned, which is why the first refusal showed none.
    js->OnErrorInternal = [](QObject*, const QString&, const QString&) {};
    GlobalCEFApp->OpenSettings(); // clears the latch, as a restart would
    EXPECT_FALSE(js->UpdateNow());
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(
        boxes.shown[0],
        QStringLiteral("error|") + ApplicationTitle() +
            QString::fromUtf8(
                "|Sua versão do CEF4 não é compatível, por favor, atualize suas biblioteca em "
                "https://runtime.example/download\r\nVersão requerida: 79.0.0\r\nVersão "
                "identificada: 78.3.0"));

    // Until the program restarts, even a valid copy is refused.
    WriteLocal(MakeScript());
    // The second refusal set the latch again after OpenSettings had cleared it, so the file's own
    // validity no longer counts.
    EXPECT_FALSE(js->UpdateNow());
    EXPECT_FALSE(js->Ready());
    qunsetenv("ZEREZAV_RUNTIME_URL");
}

TEST_F(JsTest, EngineIncompatibilityText) {
    qputenv("ZEREZAV_SITE_URL", "https://engine.example");
    WriteLocal(MakeScript());
    auto js = Make();
    // A valid script is loaded first, so that the manager exists and has its handler before the
    // incompatible copy is written.
    js->OnErrorInternal = [](QObject*, const QString&, const QString&) {};
    WriteLocal(MakeScript({.values = QStringLiteral("2.0;1.0.3.0;78.3.0")}));
    EXPECT_FALSE(js->UpdateNow());
    EXPECT_EQ(
        boxes.shown.value(0).section(u'|', 2),
        QString::fromUtf8(
            "Sua versão do componente ZErezav não é compatível com o novo JavaScript, por favor, "
            "atualize suas biblioteca em https://engine.example"));
    qunsetenv("ZEREZAV_SITE_URL");
}

TEST_F(JsTest, FiftyMinutesOnBothSides) {
    // The served script says 9.9.9 and the local one 2.0.0, so the version alone tells which copy
    // is in use. At 50 minutes the copy is still good; at 51 it is overdue.
    served =
        ZErezavJS::EncodeLines(MakeScript({.values = QStringLiteral("9.9.9;1.0.2.18;78.3.0")}));
    ServeScript();
    WriteLocal(MakeScript());
    StampMinutesAgo(50);
    auto js = Make();
    EXPECT_EQ(http->hits.load(), 0);
    EXPECT_EQ(js->JSVersion(), QStringLiteral("2.0.0"));
    StampMinutesAgo(51);
    EXPECT_TRUE(Update(*js));
    EXPECT_EQ(http->hits.load(), 1);
    EXPECT_EQ(js->JSVersion(), QStringLiteral("9.9.9"));
    // The download became the local copy, UTF-8 with a byte-order mark, and was stamped.
    const QByteArray saved = testsupport::ReadFileBytes(Local());
    EXPECT_TRUE(saved.startsWith("\xEF\xBB\xBF//Version_JS;"));
    EXPECT_EQ(ZErezavJS::DecodeLines(saved).value(1), QStringLiteral("//9.9.9;1.0.2.18;78.3.0"));
    EXPECT_FALSE(GlobalCEFApp->PathJsOverdue());
}

// The download runs beside the program: the local copy is in use at once and until the
// download is verified; then the download replaces it.
TEST_F(JsTest, TheLocalCopyServesWhileADownloadIsUnderWay) {
    served =
        ZErezavJS::EncodeLines(MakeScript({.values = QStringLiteral("9.9.9;1.0.2.18;78.3.0")}));
    // Longer than the 1000 ms allowed to the constructor below, so one that waited for the answer
    // could not pass. It also leaves time to connect to UpdateEnded before the download can
    // finish.
    delayMs = 1500;
    ServeScript();
    WriteLocal(MakeScript());
    StampMinutesAgo(60);
    QElapsedTimer t;
    t.start();
    ZErezavJS js(nullptr, boxes, translator);
    EXPECT_LT(t.elapsed(), 1000) << "the constructor waited for the download";
    EXPECT_TRUE(js.Ready());
    EXPECT_TRUE(js.Updating());
    EXPECT_EQ(js.JSVersion(), QStringLiteral("2.0.0"));
    int ended = 0;
    QObject::connect(&js, &ZErezavJS::UpdateEnded, [&] { ++ended; });
    EXPECT_TRUE(js.UpdateNow()) << "a second call joins the download under way";
    ASSERT_TRUE(Settle(js));
    // One signal and one hit for two requests: the constructor's download and the later UpdateNow
    // shared a single transfer.
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(http->hits.load(), 1);
    EXPECT_EQ(js.JSVersion(), QStringLiteral("9.9.9"));
}

TEST_F(JsTest, AutoUpdateOffNeverContactsTheAddress) {
    served = ZErezavJS::EncodeLines(MakeScript());
    ServeScript();
    auto js = Make(); // the constructor's own load runs with AutoUpdate on
    EXPECT_EQ(http->hits.load(), 1);
    js->SetAutoUpdate(false);
    // No local copy and an old stamp would both call for a download, so the unchanged hit count
    // below is due to AutoUpdate alone.
    QFile::remove(Local());
    StampMinutesAgo(500);
    EXPECT_TRUE(js->UpdateNow()) << "the held script stays";
    // Removed once more because an update can write the held script back as the local copy, as
    // FailedDownloadKeepsTheHeldScript shows. With file and held script both gone there is nothing
    // left to answer true with.
    QFile::remove(Local());
    js->SetJSScript({});
    EXPECT_FALSE(js->UpdateNow());
    EXPECT_EQ(http->hits.load(), 1);
}

TEST_F(JsTest, FailedDownloadKeepsTheHeldScript) {
    WriteLocal(MakeScript());
    status = 500;
    ServeScript();
    auto js = Make();
    ASSERT_TRUE(js->Ready());
    int updates = 0;
    js->OnUpdateJS = [&](QObject* s) { updates += s == js.get(); };
    QFile::remove(Local());
    StampMinutesAgo(60);
    // The constructor's own load may have tried the failing address and shown a box; only those of
    // the next update are to be counted.
    boxes.shown.clear();
    EXPECT_TRUE(Update(*js));
    EXPECT_TRUE(js->Ready());
    EXPECT_EQ(updates, 1);
    EXPECT_TRUE(QFile::exists(Local())) << "saved again as the local copy";
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_TRUE(boxes.shown[0].startsWith(QStringLiteral("warning|") + ApplicationTitle() +
                                          QStringLiteral("|Erro HTTP GET (js.abr) ")));
}

TEST_F(JsTest, NoAddressLoadsTheLocalCopyWithoutABox) {
    WriteLocal(MakeScript());
    auto js = Make();
    EXPECT_TRUE(js->Ready());
    EXPECT_TRUE(boxes.shown.isEmpty());
    EXPECT_TRUE(js->TempFilePath().isEmpty());
}

TEST_F(JsTest, TemporaryFileHasAUniqueNameInTheProgramFolderAndGoesWithTheManager) {
    served = ZErezavJS::EncodeLines(MakeScript());
    ServeScript();
    QString path;
    {
        auto js = Make();
        EXPECT_TRUE(js->Ready()) << js->LastRefusal().toStdString();
        path = js->TempFilePath();
        const QFileInfo info(path);
        EXPECT_EQ(info.absolutePath(), QFileInfo(Local()).absolutePath());
        EXPECT_TRUE(info.fileName().startsWith(QStringLiteral("GetZErezav-")));
        EXPECT_NE(info.fileName(), QStringLiteral("GetZErezav-XXXXXX.tmp"));
        EXPECT_TRUE(info.exists());
        // Neither the group nor others may read the file. The check on the name above shows that
        // the X pattern was really replaced.
        EXPECT_EQ(info.permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
        auto second = Make();
        EXPECT_NE(second->TempFilePath(), path);
    }
    EXPECT_FALSE(QFile::exists(path));
}

// What a download must be before it replaces the local copy: each refused case keeps the
// local copy and says why.
TEST_F(JsTest, OnlyASignedHttpsDownloadOfItsSizeReplacesTheLocalCopy) {
    const QByteArray good =
        ZErezavJS::EncodeLines(MakeScript({.values = QStringLiteral("9.9.9;1.0.2.18;78.3.0")}));
    // 250000 lines, far more than the 1400 needed, to get past the size limit. It is built once
    // here and captured by its case.
    const QByteArray big = ZErezavJS::EncodeLines(MakeScript({.lines = 250000}));
    struct Case {
        const char* name;
        // Runs after ServeScript and before the manager is built, so it can still replace the
        // script, the signature, the key or the address that the first load will use.
        std::function<void(JsTest&)> arrange;
        const char* said; // in the refusal; empty: the download is taken
    };
    const Case cases[] = {
        {"signed", [good](JsTest& t) { t.served = good; }, ""},
        {"truncated after signing",
         [good](JsTest& t) {
             // The signature covers the full bytes while the last 40 are missing from the body.
             // The body still arrives complete by its announced length, so only the signature
             // check can notice.
             t.served = good.left(good.size() - 40);
             t.signature = t.signer->Sign(good);
         },
         "assinatura não confere"},
        {"signed by another key",
         [good](JsTest& t) {
             t.served = good;
             Signer other;
             t.signature = other.Sign(good);
         },
         "assinatura não confere"},
        {"no signature",
         [good](JsTest& t) {
             t.served = good;
             t.signature = QByteArray();
         },
         "assinatura %1.sig não veio"},
        {"no key set",
         [good](JsTest& t) {
             t.served = good;
             GlobalCEFApp->PageScriptPublicKey.clear();
         },
         "nenhuma chave pública configurada"},
        {"plain http",
         [good](JsTest& t) {
             t.served = good;
             qputenv("ZEREZAV_JS_URL", QByteArray("http://127.0.0.1:1/js.abr"));
         },
         "não é https"},
        {"too large", [big](JsTest& t) { t.served = big; }, "acima de"},
        {"signed but older than the one in use",
         [](JsTest& t) {
             // The signature is valid here, since signature stays unset and served is signed on
             // request. Only the comparison with 2.0.0 refuses it, which keeps an old signed
             // script from replacing a newer one.
             t.served = ZErezavJS::EncodeLines(
                 MakeScript({.values = QStringLiteral("1.9.9;1.0.2.18;78.3.0")}));
         },
         "a versão 1.9.9 é anterior à 2.0.0, em uso"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes what the previous case changed: its signature, a cleared key and, where the
        // download was taken, a local copy that now says 9.9.9.
        signature.reset();
        GlobalCEFApp->PageScriptPublicKey = signer->publicKey;
        WriteLocal(MakeScript());
        ServeScript();
        c.arrange(*this);
        StampMinutesAgo(60);
        auto js = Make();
        QString said = QString::fromUtf8(c.said);
        // The missing-signature text names the address, whose port differs for each server, so it
        // is filled in only now, after arrange had its last chance to change it.
        if (said.contains(QLatin1String("%1")))
            said = said.arg(QString::fromUtf8(qgetenv("ZEREZAV_JS_URL")));
        if (said.isEmpty()) {
            EXPECT_EQ(js->JSVersion(), QStringLiteral("9.9.9")) << js->LastRefusal().toStdString();
            EXPECT_TRUE(js->LastRefusal().isEmpty());
        } else {
            EXPECT_EQ(js->JSVersion(), QStringLiteral("2.0.0")) << "the local copy stays";
            EXPECT_TRUE(js->Ready());
            EXPECT_TRUE(js->LastRefusal().contains(said)) << js->LastRefusal().toStdString();
            EXPECT_TRUE(log.Text().contains(QStringLiteral("SCRIPT RECUSADO")))
                << "said in the console log";
            EXPECT_EQ(ZErezavJS::DecodeLines(testsupport::ReadFileBytes(Local())).value(1),
                      QStringLiteral("//2.0.0;1.0.2.18;78.3.0"));
        }
        http.reset();
    }
}

TEST(SignatureTest, RawAndBase64SignaturesOfTheExactBytes) {
    Signer s;
    const QByteArray bytes("//Version_JS\r\nconteúdo");
    const QByteArray sig = s.Sign(bytes);
    EXPECT_TRUE(ZErezavJS::SignatureValid(bytes, sig, s.publicKey));
    // The script's signature is Base64 text; decoding it gives the raw form, and both must be
    // accepted. The refusals that follow cover one added byte, an empty key and a signature too
    // short to be one.
    EXPECT_TRUE(ZErezavJS::SignatureValid(bytes, QByteArray::fromBase64(sig), s.publicKey));
    EXPECT_FALSE(ZErezavJS::SignatureValid(bytes + ' ', sig, s.publicKey));
    EXPECT_FALSE(ZErezavJS::SignatureValid(bytes, sig, QString()));
    EXPECT_FALSE(ZErezavJS::SignatureValid(bytes, QByteArray("x"), s.publicKey));
}

TEST(ScriptTextTest, ByteOrderMarksAndWindows1252) {
    // Mixes CR LF, LF and CR on purpose: each ends a line, and the final CR LF adds no empty fifth
    // line.
    const QString text = QString::fromUtf8("ação;\"x\"\r\nsegunda\nterceira\rquarta\r\n");
    const QStringList expected{QString::fromUtf8("ação;\"x\""), QStringLiteral("segunda"),
                               QStringLiteral("terceira"), QStringLiteral("quarta")};
    // Built byte by byte so that the result does not depend on the machine's byte order: ç is
    // U+00E7, which gives E7 00 here and 00 E7 in the big-endian form below.
    QByteArray utf16le("\xFF\xFE");
    for (QChar c : text)
        utf16le.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    QByteArray utf16be("\xFE\xFF");
    for (QChar c : text)
        utf16be.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
    const std::pair<const char*, QByteArray> cases[] = {
        {"utf-8 with mark", QByteArray("\xEF\xBB\xBF") + text.toUtf8()},
        {"utf-16le", utf16le},
        {"utf-16be", utf16be},
        {"windows-1252", QByteArray("a\xE7\xE3o;\"x\"\r\nsegunda\nterceira\rquarta\r\n")},
    };
    for (const auto& [name, bytes] : cases)
        EXPECT_EQ(ZErezavJS::DecodeLines(bytes), expected) << name;
    // Encoding does not restore the mixed line ends; each line gets CR LF, behind a UTF-8 mark.
    EXPECT_EQ(ZErezavJS::EncodeLines(expected),
              QByteArray("\xEF\xBB\xBF") +
                  QString::fromUtf8("ação;\"x\"\r\nsegunda\r\nterceira\r\nquarta\r\n").toUtf8());
}

// ---- the fetch over HTTPS

struct FetchTest : ::testing::Test {
    static inline Certificates* certs = nullptr;
    RecordingBoxes boxes;
    TTranslatorInject translator;
    static void SetUpTestSuite() { certs = new Certificates; }
    static void TearDownTestSuite() {
        delete certs;
        certs = nullptr;
    }
    void SetUp() override {
        qputenv("SSL_CERT_FILE", QByteArray::fromStdString(certs->Path("ca.pem")));
    }
    void TearDown() override { qunsetenv("SSL_CERT_FILE"); }

    // cert is the base name of a file pair from Certificates: good stands for good.pem and
    // good.key. Extra routes from more are added before Start, so they exist when the first
    // request comes.
    std::unique_ptr<LocalServer> Https(const char* cert,
                                       std::function<void(LocalServer&)> more = {}) {
        auto s = std::make_unique<LocalServer>(std::make_unique<httplib::SSLServer>(
            certs->Path((std::string(cert) + ".pem").c_str()).c_str(),
            certs->Path((std::string(cert) + ".key").c_str()).c_str()));
        s->server->Get("/js.abr", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("//Version_JS;\r\nbody", "text/plain");
        });
        s->server->Get("/empty", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("", "text/plain");
        });
        if (more) more(*s);
        s->Start();
        return s;
    }
    QString Url(const LocalServer& s, const char* path) const {
        return QStringLiteral("https://localhost:%1%2").arg(s.port).arg(QLatin1String(path));
    }
};

TEST_F(FetchTest, VerifiedFetchWithItsHeaders) {
    auto s = Https("good");
    TUrlIndy fetch(boxes, translator);
    fetch.ContentEncoding = QStringLiteral("raw");
    EXPECT_TRUE(Fetch(fetch, Url(*s, "/js.abr"))) << fetch.LastError().toStdString();
    EXPECT_EQ(fetch.ReturnUrl(), QByteArray("//Version_JS;\r\nbody"));
    EXPECT_EQ(s->Header("User-Agent"), "Mozilla/5.0 (compatible; Test)");
    EXPECT_EQ(s->Header("Accept"), "text/html, */*");
    EXPECT_EQ(s->Header("Content-Encoding"), "raw");
    EXPECT_TRUE(boxes.shown.isEmpty());
}

TEST_F(FetchTest, UntrustedOrWrongHostCertificatesAreRefused) {
    // Both certificates fail for one reason each: self names the right host but is not from the
    // CA, and other is from the CA but names another host.
    for (const char* cert : {"self", "other"}) {
        SCOPED_TRACE(cert);
        boxes.shown.clear();
        auto s = Https(cert);
        TUrlIndy fetch(boxes, translator);
        EXPECT_FALSE(Fetch(fetch, Url(*s, "/js.abr")));
        EXPECT_TRUE(fetch.ReturnUrl().isEmpty());
        ASSERT_EQ(boxes.shown.size(), 1);
        EXPECT_TRUE(boxes.shown[0].startsWith(QStringLiteral("warning|") + ApplicationTitle() +
                                              QStringLiteral("|Erro HTTP GET (js.abr) ")));
    }
    // Without the test CA in the environment the good certificate is unknown as well.
    qunsetenv("SSL_CERT_FILE");
    auto s = Https("good");
    TUrlIndy fetch(boxes, translator);
    fetch.ShowException = false;
    boxes.shown.clear();
    EXPECT_FALSE(Fetch(fetch, Url(*s, "/js.abr")));
    EXPECT_TRUE(boxes.shown.isEmpty()) << "ShowException off";
}

TEST_F(FetchTest, RedirectsFollowedButNeverToPlainHttp) {
    LocalServer plain(std::make_unique<httplib::Server>());
    plain.server->Get("/js.abr", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("plain", "text/plain");
    });
    plain.Start();
    const int plainPort = plain.port;
    // The server's own port is known only once bound: the handler reads it from the request.
    auto s = Https("good", [plainPort](LocalServer& server) {
        server.server->Get("/moved", [](const httplib::Request& req, httplib::Response& res) {
            // A port fixed in the handler would still be 0 here, because the routes are added
            // before the server is bound.
            res.set_redirect("https://localhost:" + std::to_string(req.local_port) + "/js.abr");
        });
        server.server->Get(
            "/downgrade", [plainPort](const httplib::Request&, httplib::Response& res) {
                res.set_redirect(
                    QStringLiteral("http://127.0.0.1:%1/js.abr").arg(plainPort).toStdString());
            });
    });
    TUrlIndy fetch(boxes, translator);
    EXPECT_TRUE(Fetch(fetch, Url(*s, "/moved")));
    EXPECT_EQ(fetch.ReturnUrl(), QByteArray("//Version_JS;\r\nbody"));
    fetch.ShowException = false;
    // The plain server is running and would answer with a body, so a followed redirect would make
    // this fetch succeed. The empty ReturnUrl below also shows that the body of the earlier fetch
    // is not left behind.
    EXPECT_FALSE(Fetch(fetch, Url(*s, "/downgrade")));
    EXPECT_EQ(plain.hits.load(), 0);
    EXPECT_TRUE(fetch.ReturnUrl().isEmpty());
}

TEST_F(FetchTest, EmptyBodyFailsWithoutABox) {
    auto s = Https("good");
    TUrlIndy fetch(boxes, translator);
    // The server answers normally, yet a body of no bytes counts as a failure. ShowException is
    // left at its default here, under which a refused certificate does show a box.
    EXPECT_FALSE(Fetch(fetch, Url(*s, "/empty")));
    EXPECT_TRUE(boxes.shown.isEmpty());
}

TEST_F(FetchTest, AServerThatNeverAnswersIsEndedByTheWatchdog) {
    // Accepts connections (the kernel does) but never speaks.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so the port is 0 and the kernel picks a free one; getsockname reads it back for the
    // address below. No accept is needed, since the listen queue completes the connection and the
    // client then waits for a TLS answer that never comes.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(fd, 8), 0);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    TUrlIndy fetch(boxes, translator);
    fetch.TimeOut = 1;
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(
        Fetch(fetch, QStringLiteral("https://localhost:%1/js.abr").arg(ntohs(addr.sin_port))));
    // The lower bound leaves 50 ms for timer inaccuracy. The upper one is far below the 60 seconds
    // after which Fetch itself gives up, so the end must come from TimeOut.
    EXPECT_GE(t.elapsed(), 950);
    EXPECT_LT(t.elapsed(), 5000);
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_TRUE(
        boxes.shown[0].contains(QStringLiteral("Erro HTTP GET (js.abr) Tempo esgotado (1 s)")));
    close(fd);
}
} // namespace

int main(int argc, char** argv) {
    // Qt's event loop needs an application object, and Fetch and Settle depend on that loop, so it
    // has to exist before the tests run.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
