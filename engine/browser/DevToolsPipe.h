#pragma once
// One connection to a browser's DevTools protocol over a pipe: each message is a JSON object
// ended by a NUL byte, both ways. Commands carry an id and are answered once, by id; events
// carry a method and no id. Nothing here knows what a page is.
#include <QByteArray>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <functional>
#include <map>

class QSocketNotifier;

class TDevToolsPipe : public QObject {
    Q_OBJECT
  public:
    // A message longer than this (screencast frames and QR pictures are far smaller) is
    // dropped whole and reported; the connection goes on with the next one.
    static constexpr qsizetype kMaxMessageBytes = 32 << 20;

    // The answer to one command: its result, or the browser's error text (error not empty).
    using Reply = std::function<void(const QJsonObject& result, const QString& error)>;

    // Takes both descriptors (commands are written to writeFd, answers read from readFd) and
    // closes them when it ends.
    TDevToolsPipe(int writeFd, int readFd, QObject* parent = nullptr);
    ~TDevToolsPipe() override;

    // Sends a command; its reply comes once, later, from the event loop, never inside Send.
    // A command to a page target names the target's session. Answers the command's id, or 0
    // when the pipe is closed (the reply is then told "closed", later).
    int Send(const QString& method, const QJsonObject& params = {}, const QString& session = {},
             Reply reply = {});
    // Forgets a command's reply (its answer, when it comes, is dropped).
    void Forget(int id) { FPending.erase(id); }
    // Closes both ends: every pending reply is told "closed" and Closed is emitted, once.
    void Close();

    bool IsOpen() const { return FOpen; }
    int PendingCount() const { return int(FPending.size()); }
    // Milliseconds since the oldest command still waiting for its answer was sent; 0 if none.
    qint64 OldestPendingMs() const;

  signals:
    void Event(const QString& method, const QJsonObject& params, const QString& session);
    // A message that could not be taken (malformed, oversized); the connection goes on.
    void ProtocolError(const QString& what);
    // The other side closed the pipe, or Close was called.
    void Closed();

  private:
    struct Pending {
        Reply reply;
        qint64 sentMs;
    };
    void ReadReady();
    void WriteReady();
    void Take(const QByteArray& message);
    void Shut();

    int FWriteFd, FReadFd;
    bool FOpen = true;
    bool FDiscarding = false;
    int FNextId = 1;
    QElapsedTimer FClock;
    QByteArray FIn, FOut;
    std::map<int, Pending> FPending;
    QSocketNotifier* FReadNotifier = nullptr;
    QSocketNotifier* FWriteNotifier = nullptr;
};
