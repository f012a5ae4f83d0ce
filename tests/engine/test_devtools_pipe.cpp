// The DevTools pipe against a fake browser: two plain pipes whose other ends the test holds.
#include "browser/DevToolsPipe.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace {
// Runs nested event loops in slices of about 5 ms, so that the pipe's signals and deferred
// callbacks can be delivered while the test waits. A condition that already holds returns without
// running the loop, and the last check counts one that came true in the final slice.
bool WaitFor(const std::function<bool()>& cond, int ms = 3000) {
    QElapsedTimer t;
    t.start();
    while (!cond() && t.elapsed() < ms) {
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return cond();
}

// The browser's side: reads what the pipe wrote, writes what the browser would answer.
struct FakeBrowser {
    // A toPipe of -1 means the writer is already closed.
    int toPipe = -1, fromPipe = -1; // the test's ends
    std::unique_ptr<TDevToolsPipe> pipe;
    FakeBrowser() {
        // Index 0 of each pair is the read end and index 1 the write end, so the pipe object gets
        // commands[1] to write to and answers[0] to read from.
        int commands[2], answers[2];
        EXPECT_EQ(::pipe(commands), 0);
        EXPECT_EQ(::pipe(answers), 0);
        fromPipe = commands[0];
        toPipe = answers[1];
        // Without O_NONBLOCK the read loop in Received would hang once the pipe ran empty; now
        // read returns -1 and the loop ends.
        fcntl(fromPipe, F_SETFL, O_NONBLOCK);
        pipe = std::make_unique<TDevToolsPipe>(commands[1], answers[0]);
    }
    ~FakeBrowser() {
        // The pipe object goes first, while both of the test's ends are still open.
        pipe.reset();
        if (toPipe >= 0) ::close(toPipe);
        ::close(fromPipe);
    }
    // The descriptor is blocking: a write larger than the kernel's buffer waits until the pipe
    // object has read enough of it.
    void Write(const QByteArray& bytes) const {
        ASSERT_EQ(::write(toPipe, bytes.constData(), size_t(bytes.size())), bytes.size());
    }
    void CloseWriter() {
        ::close(toPipe);
        // Keeps the destructor from closing the same descriptor number twice.
        toPipe = -1;
    }
    // The messages the pipe has written so far, one per NUL.
    QList<QJsonObject> Received() {
        char buf[65536];
        ssize_t n;
        // Bytes gather in FIn, which is never cleared, so a later call returns the earlier
        // messages again along with the new ones.
        while ((n = ::read(fromPipe, buf, sizeof buf)) > 0)
            FIn.append(buf, n);
        QList<QJsonObject> out;
        for (const QByteArray& m : FIn.split('\0'))
            if (!m.isEmpty()) out << QJsonDocument::fromJson(m).object();
        return out;
    }

  private:
    QByteArray FIn;
};

// What the pipe's signals told, in order.
struct Told {
    QStringList events, sessions, errors;
    int closed = 0;
    // With p as context, the connections end when p is destroyed. The lambdas hold this object's
    // address, so it must not be copied or moved.
    explicit Told(TDevToolsPipe* p) {
        QObject::connect(p, &TDevToolsPipe::Event, p,
                         [this](const QString& m, const QJsonObject&, const QString& s) {
                             events << m;
                             sessions << s;
                         });
        QObject::connect(p, &TDevToolsPipe::ProtocolError, p,
                         [this](const QString& e) { errors << e; });
        QObject::connect(p, &TDevToolsPipe::Closed, p, [this] { ++closed; });
    }
};

struct Answer {
    QJsonObject result;
    QString error;
    // Tells a reply with an empty result and no error from no reply at all.
    bool told = false;
};
} // namespace

TEST(DevToolsPipeTest, CommandsAreFramedWithNulAndCarryIdMethodParamsAndSession) {
    FakeBrowser b;
    const int first = b.pipe->Send(QStringLiteral("Target.getTargets"));
    const int second = b.pipe->Send(QStringLiteral("Runtime.evaluate"),
                                    QJsonObject{{QStringLiteral("expression"), QStringLiteral("1")}},
                                    QStringLiteral("S1"));
    EXPECT_NE(first, second);
    QList<QJsonObject> got;
    ASSERT_TRUE(WaitFor([&] { return (got = b.Received()).size() == 2; }));
    // QJsonObject keeps its keys sorted, so the compact text is predictable. With id 1 it is
    // {"id":1,"method":"Target.getTargets"}, which also shows that empty params and session are
    // left out.
    EXPECT_EQ(QJsonDocument(got[0]).toJson(QJsonDocument::Compact),
              QByteArray(R"({"id":)") + QByteArray::number(first) +
                  R"(,"method":"Target.getTargets"})");
    EXPECT_EQ(got[1].value(QStringLiteral("sessionId")).toString(), QStringLiteral("S1"));
    EXPECT_EQ(got[1].value(QStringLiteral("params")).toObject().value(QStringLiteral("expression")),
              QStringLiteral("1"));
}

// Replies come in any order, split anywhere, several in one read; each reaches its own command
// once, and events in between go to the event signal.
TEST(DevToolsPipeTest, RepliesMatchTheirCommandsByIdWhateverTheOrderAndSplit) {
    FakeBrowser b;
    Answer a, c;
    const int ida = b.pipe->Send(QStringLiteral("A"), {}, {}, [&](const QJsonObject& r, const QString& e) {
        a = {r, e, true};
    });
    const int idc = b.pipe->Send(QStringLiteral("C"), {}, {}, [&](const QJsonObject& r, const QString& e) {
        c = {r, e, true};
    });
    Told told(b.pipe.get());
    // Each NUL is added as a separate char, since one inside a literal would end the string there.
    // The reply to C comes first although A was sent first.
    const QByteArray stream =
        QByteArray(R"({"id":)") + QByteArray::number(idc) +
        R"(,"error":{"code":-32000,"message":"No target"}})" + '\0' +
        R"({"method":"Runtime.consoleAPICalled","params":{"type":"log"},"sessionId":"S9"})" + '\0' +
        R"({"id":)" + QByteArray::number(ida) + R"(,"result":{"v":"çá"}})" + '\0';
    // In three pieces, cut inside a message and inside a UTF-8 character.
    const qsizetype cut1 = 10, cut2 = stream.indexOf("\xc3") + 1;
    // The second cut falls between the two bytes of "ç", C3 and A7. The first two pieces thus hold
    // C's reply and the event whole, but only the start of A's reply.
    b.Write(stream.left(cut1));
    b.Write(stream.mid(cut1, cut2 - cut1));
    ASSERT_TRUE(WaitFor([&] { return c.told && told.events.size() == 1; }));
    EXPECT_FALSE(a.told);
    b.Write(stream.mid(cut2));
    ASSERT_TRUE(WaitFor([&] { return a.told; }));
    EXPECT_EQ(c.error, QStringLiteral("No target"));
    EXPECT_TRUE(a.error.isEmpty());
    EXPECT_EQ(a.result.value(QStringLiteral("v")).toString(), QString::fromUtf8("çá"));
    EXPECT_EQ(told.events[0], QStringLiteral("Runtime.consoleAPICalled"));
    EXPECT_EQ(told.sessions[0], QStringLiteral("S9"));
    EXPECT_EQ(b.pipe->PendingCount(), 0);
}

// What cannot be taken is reported and skipped; the messages after it still arrive.
TEST(DevToolsPipeTest, MalformedAndOversizedMessagesAreReportedAndSkipped) {
    FakeBrowser b;
    Told told(b.pipe.get());
    const struct {
        const char* what;
        QByteArray bytes;
    } bad[] = {
        {"not JSON", QByteArray("{nope") + '\0'},
        {"an array", QByteArray("[1,2]") + '\0'},
        {"neither id nor method", QByteArray(R"({"params":{}})") + '\0'},
    };
    for (const auto& c : bad)
        b.Write(c.bytes);
    // Messages are handled in order, so once this good one arrives, the errors for those before it
    // have been counted.
    b.Write(QByteArray(R"({"method":"After.bad"})") + '\0');
    ASSERT_TRUE(WaitFor([&] { return told.events.size() == 1; }));
    EXPECT_EQ(told.errors.size(), int(std::size(bad)));
    EXPECT_EQ(told.events[0], QStringLiteral("After.bad"));

    // Over the bound: dropped whole, in however many reads it comes, and reported once.
    b.pipe->Send(QStringLiteral("X"));
    const QByteArray chunk(1 << 20, 'x');
    // The chunks far exceed what a kernel pipe holds, and the reading happens in this thread's
    // event loop. Writing from here would block for good.
    std::thread writer([&] {
        // Comparing with <= makes the total exceed the bound: a bound of 4 MiB would give five
        // chunks, 5 MiB.
        for (qsizetype sent = 0; sent <= TDevToolsPipe::kMaxMessageBytes; sent += chunk.size())
            b.Write(chunk);
        b.Write(QByteArray(1, '\0') + R"({"method":"After.big"})" + '\0');
    });
    const bool arrived = WaitFor([&] { return told.events.size() == 2; }, 20000);
    // Join before asserting: a failed ASSERT returns from the test, and destroying a joinable
    // thread ends the process.
    writer.join();
    ASSERT_TRUE(arrived);
    EXPECT_EQ(told.errors.size(), int(std::size(bad)) + 1);
    EXPECT_EQ(told.events[1], QStringLiteral("After.big"));
    EXPECT_TRUE(b.pipe->IsOpen());
}

// The browser goes away: every command still waiting is told "closed" once, Closed comes once,
// and a command sent afterwards is told "closed" too, later, never inside Send.
TEST(DevToolsPipeTest, AClosedPipeFailsEveryPendingCommandOnce) {
    FakeBrowser b;
    QStringList answers;
    for (const char* m : {"A", "B"})
        b.pipe->Send(QString::fromLatin1(m), {}, {},
                     [&](const QJsonObject&, const QString& e) { answers << e; });
    Told told(b.pipe.get());
    b.CloseWriter();
    ASSERT_TRUE(WaitFor([&] { return told.closed == 1; }));
    EXPECT_EQ(answers, (QStringList{QStringLiteral("closed"), QStringLiteral("closed")}));
    EXPECT_FALSE(b.pipe->IsOpen());
    bool late = false;
    // On a closed pipe Send returns 0 in place of an id, yet still owes the callback its answer.
    EXPECT_EQ(b.pipe->Send(QStringLiteral("C"), {}, {},
                           [&](const QJsonObject&, const QString& e) { late = e == "closed"; }),
              0);
    EXPECT_FALSE(late);
    ASSERT_TRUE(WaitFor([&] { return late; }));
    // One more pass over the event loop gives a second Closed the chance to show up.
    QCoreApplication::processEvents();
    EXPECT_EQ(told.closed, 1);
}

TEST(DevToolsPipeTest, TheOldestUnansweredCommandIsTimed) {
    FakeBrowser b;
    EXPECT_EQ(b.pipe->OldestPendingMs(), 0);
    const int id = b.pipe->Send(QStringLiteral("Slow"), {}, {}, [](const QJsonObject&, const QString&) {});
    // The condition never holds, so this is simply a 120 ms pause with events running. The check
    // below asks for 100 to leave room for timer inaccuracy.
    WaitFor([] { return false; }, 120);
    EXPECT_GE(b.pipe->OldestPendingMs(), 100);
    b.Write(QByteArray(R"({"id":)") + QByteArray::number(id) + R"(,"result":{}})" + '\0');
    ASSERT_TRUE(WaitFor([&] { return b.pipe->PendingCount() == 0; }));
    EXPECT_EQ(b.pipe->OldestPendingMs(), 0);
}

int main(int argc, char** argv) {
    // The event loops and timers in WaitFor need an application object, so it is created before
    // the tests run.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
