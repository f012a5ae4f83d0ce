/*
 * Carries JSON messages to and from the browser over a pair of pipes, each message ended by a zero
 * byte. Send queues a request under a new id, and WriteReady drains the queue when the event loop
 * finds the pipe writable. ReadReady cuts the incoming bytes into messages for Take, which hands
 * answers to the waiting reply and emits the rest as events. End of input or a hard error leads to
 * Close, which answers the outstanding requests with "closed" before emitting Closed.
 */
#include "browser/DevToolsPipe.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {
const QString kClosed = QStringLiteral("closed");

// Close-on-exec keeps later child programs from inheriting the descriptor and holding the pipe
// open.
void NonBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
}
} // namespace

TDevToolsPipe::TDevToolsPipe(int writeFd, int readFd, QObject* parent)
    : QObject(parent), FWriteFd(writeFd), FReadFd(readFd) {
    FClock.start();
    NonBlocking(FWriteFd);
    NonBlocking(FReadFd);
    FReadNotifier = new QSocketNotifier(qintptr(FReadFd), QSocketNotifier::Read, this);
    connect(FReadNotifier, &QSocketNotifier::activated, this, [this] { ReadReady(); });
    FWriteNotifier = new QSocketNotifier(qintptr(FWriteFd), QSocketNotifier::Write, this);
    // A pipe with room is reported writable again and again, so this notifier is on only while
    // FOut holds bytes.
    FWriteNotifier->setEnabled(false);
    connect(FWriteNotifier, &QSocketNotifier::activated, this, [this] { WriteReady(); });
}

TDevToolsPipe::~TDevToolsPipe() {
    // Nobody listens any more: the replies are dropped, not told.
    FPending.clear();
    Shut();
}

// Returns the request's id, or 0 when closed; the refusal then still reaches the reply, but from
// the event loop, never inside this call.
int TDevToolsPipe::Send(const QString& method, const QJsonObject& params, const QString& session,
                        Reply reply) {
    if (!FOpen) {
        if (reply)
            QMetaObject::invokeMethod(
                this, [reply] { reply({}, kClosed); }, Qt::QueuedConnection);
        return 0;
    }
    const int id = FNextId++;
    QJsonObject message{{QStringLiteral("id"), id}, {QStringLiteral("method"), method}};
    if (!params.isEmpty()) message.insert(QStringLiteral("params"), params);
    if (!session.isEmpty()) message.insert(QStringLiteral("sessionId"), session);
    FOut += QJsonDocument(message).toJson(QJsonDocument::Compact);
    // JSON text escapes control characters, so a raw zero byte can only be the separator.
    FOut += '\0';
    FPending.emplace(id, Pending{std::move(reply), FClock.elapsed()});
    FWriteNotifier->setEnabled(true);
    return id;
}

// Age of the longest-waiting request, 0 if none: sent at 100 and 400 ms, asked at 1000, gives 900.
qint64 TDevToolsPipe::OldestPendingMs() const {
    qint64 oldest = -1;
    for (const auto& [id, p] : FPending)
        if (oldest < 0 || p.sentMs < oldest) oldest = p.sentMs;
    return oldest < 0 ? 0 : FClock.elapsed() - oldest;
}

void TDevToolsPipe::WriteReady() {
    while (!FOut.isEmpty()) {
        const ssize_t n = ::write(FWriteFd, FOut.constData(), size_t(FOut.size()));
        if (n > 0) {
            // A write may take only part of the queue; the remainder stays in front.
            FOut.remove(0, qsizetype(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return; // the notifier calls again
        return Close();                                                  // EPIPE: the browser ended
    }
    FWriteNotifier->setEnabled(false);
}

void TDevToolsPipe::ReadReady() {
    // Listeners called from Take may delete this object, so self is tested before any member is
    // touched again.
    QPointer<TDevToolsPipe> self(this);
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(FReadFd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n <= 0) return Close();
        qsizetype start = 0;
        for (qsizetype i = 0; i < n; ++i) {
            if (chunk[i] != '\0') continue;
            if (!FDiscarding) {
                // With "ab", zero, "cd" in the chunk, "ab" completes the message begun in FIn,
                // start becomes 3, and "cd" waits in FIn for the next read.
                FIn.append(chunk + start, i - start);
                const QByteArray message = std::exchange(FIn, QByteArray());
                Take(message);
                if (!self || !FOpen) return; // a listener ended the connection
            }
            FDiscarding = false;
            start = i + 1;
        }
        if (FDiscarding) continue;
        FIn.append(chunk + start, n - start);
        if (FIn.size() > kMaxMessageBytes) {
            FIn.clear();
            // The rest of the oversized message is skipped up to its zero byte, where reading
            // resumes normally.
            FDiscarding = true;
            emit ProtocolError(QStringLiteral("mensagem do navegador acima de %1 bytes descartada")
                                   .arg(kMaxMessageBytes));
            if (!self || !FOpen) return;
        }
    }
}

void TDevToolsPipe::Take(const QByteArray& message) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(message, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        emit ProtocolError(QStringLiteral("mensagem do navegador ilegível: ") + error.errorString());
        return;
    }
    const QJsonObject o = doc.object();
    const QString session = o.value(QStringLiteral("sessionId")).toString();
    if (o.contains(QStringLiteral("id"))) {
        const auto it = FPending.find(o.value(QStringLiteral("id")).toInt(-1));
        if (it == FPending.end()) return; // forgotten, or not ours
        Reply reply = std::move(it->second.reply);
        // Erased before the call, so the reply may send or close without disturbing this lookup.
        FPending.erase(it);
        if (!reply) return;
        const QJsonObject err = o.value(QStringLiteral("error")).toObject();
        if (!err.isEmpty() || !o.contains(QStringLiteral("result")))
            reply({}, err.value(QStringLiteral("message")).toString(QStringLiteral("sem resultado")));
        else
            reply(o.value(QStringLiteral("result")).toObject(), {});
        return;
    }
    const QString method = o.value(QStringLiteral("method")).toString();
    if (method.isEmpty()) {
        emit ProtocolError(QStringLiteral("mensagem do navegador sem id nem método"));
        return;
    }
    emit Event(method, o.value(QStringLiteral("params")).toObject(), session);
}

void TDevToolsPipe::Shut() {
    if (!FOpen) return;
    FOpen = false;
    // Stop watching before the descriptors are closed, as their numbers can be reused.
    if (FReadNotifier) FReadNotifier->setEnabled(false);
    if (FWriteNotifier) FWriteNotifier->setEnabled(false);
    ::close(FWriteFd);
    ::close(FReadFd);
    FOut.clear();
    FIn.clear();
}

void TDevToolsPipe::Close() {
    if (!FOpen) return;
    Shut();
    QPointer<TDevToolsPipe> self(this);
    // Moved to a local map, so replies can't alter the one being walked.
    std::map<int, Pending> pending = std::exchange(FPending, {});
    for (auto& [id, p] : pending) {
        if (p.reply) p.reply({}, kClosed);
        if (!self) return;
    }
    emit Closed();
}
