/*
 * Scripts the console emits arrive in Run, which passes them to the test and, for message sends,
 * feeds page-like answers back into the same console. Most calls from the engine leave just a line
 * in the log, so a test can check which came and in what order. Connecting, recycling and shutting
 * down also report back: connecting inside the call, recycling when the test finishes it, shutdown
 * on a later turn of the event loop.
 */
#pragma once
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>
// The browser form without a browser: records what the engine asks of it and plays its part
// of the orderly end the way the real form does.
#include "protocol/uZErezav.Console.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <functional>
#include <utility>

class RecordingForm : public QObject, public IBrowserForm {
  public:
    explicit RecordingForm(QStringList& log) : FLog(log), FConsole(new TFrmConsole(this)) {
        // With this form as context, a script signalled from another thread is queued to the
        // form's own thread instead of running on the emitting one.
        QObject::connect(FConsole, &TFrmConsole::ScriptToRun, this,
                         [this](const QString& script) { Run(script); });
    }
    ~RecordingForm() override = default;
    // When false, a shutdown request is logged and none of its notices follow, as with a browser
    // that hangs.
    bool answersShutdown = true;
    bool connectFails = false;
    QStringList scripts;
    // Stays true once a single script has run off the application's thread; nothing here resets
    // it.
    bool ranOffUiThread = false;

    TFrmConsole& Console() override { return *FConsole; }
    void Run(const QString& script) {
        if (QThread::currentThread() != qApp->thread()) ranOffUiThread = true;
        if (OnScript)
            OnScript(script);
        else
            scripts << script;
        if (answersSends) AnswerSend(script);
    }
    // Like the page: a message send is answered (accepted, then sent) on a later turn of the
    // event loop, naming its chat and ticket; answered sends get ids "TEST1", "TEST2", ...
    bool answersSends = true;
    int answered = 0;
    // When set, the next send is refused with this reason (after being accepted).
    QString refuseNext;
    void AnswerSend(const QString& script) {
        static const char* const pattern =
            R"re(window\.WAPI\.(sendMessageToID|sendContact|sendLinkWithAutoPreview|sendLocation)\("([^"]*)"|window\.WAPI\.(sendImage)\("[^"]*","([^"]*)")re";
        static const QRegularExpression send(QString::fromLatin1(pattern));
        // The first alternative fills captures 1 and 2, the sendImage one fills 3 and 4, because
        // there the chat is the second argument: sendImage("a","b" gives chat b. A script that
        // matches neither returns early and leaves refuseNext and the id counter untouched.
        const QRegularExpressionMatch m = send.match(script);
        if (!m.hasMatch()) return;
        const QString fn = m.captured(1).isEmpty() ? m.captured(3) : m.captured(1);
        const QString chat = m.captured(1).isEmpty() ? m.captured(4) : m.captured(2);
        const QString id = QStringLiteral("TEST%1").arg(++answered);
        // The ticket is the call's last argument.
        static const QRegularExpression ticketArg(QStringLiteral(R"(,\s*(\d+)\s*,\s*"[^"]*"\)$)"));
        // The digits must stand just before a final quoted argument that closes the script: an
        // ending of , 7, "k") gives 7. With any other ending the capture is empty and the ticket
        // is 0.
        const qint64 ticket = ticketArg.match(script).captured(1).toLongLong();
        QPointer<TFrmConsole> console(FConsole);
        // Taken now, not at delivery, so a second send made before the first is answered does not
        // inherit the refusal.
        const QString refusal = std::exchange(refuseNext, QString());
        // Builds one console line whose result is itself JSON text inside a string, so the reader
        // has to parse twice. The captures are copies because the lambda runs after AnswerSend has
        // returned. A refusal shows up only in SendResult; SendAccepted looks the same either way.
        auto line = [fn, chat, id, refusal, ticket](const char* name, bool withId) {
            QJsonObject o{{QStringLiteral("function"), fn},
                          {QStringLiteral("chat"), chat},
                          {QStringLiteral("ticket"), ticket}};
            if (withId) o.insert(QStringLiteral("id"), id);
            if (!refusal.isEmpty() && qstrcmp(name, "SendResult") == 0)
                o.insert(QStringLiteral("error"), refusal);
            return QString::fromUtf8(
                QJsonDocument(QJsonObject{{QStringLiteral("name"), QString::fromLatin1(name)},
                                          {QStringLiteral("result"),
                                           QString::fromUtf8(
                                               QJsonDocument(o).toJson(QJsonDocument::Compact))}})
                    .toJson(QJsonDocument::Compact));
        };
        QMetaObject::invokeMethod(
            FConsole,
            [console, line] {
                if (!console) return;
                console->HandleConsoleText(line("SendAccepted", true));
                console->HandleConsoleText(line("SendResult", true));
            },
            Qt::QueuedConnection);
    }
    // When set, scripts go here instead of being kept.
    std::function<void(const QString&)> OnScript;
    void Connect() override {
        FLog << QStringLiteral("Connect");
        // Thrown before the console is marked connected and before any result is told, so the
        // exception is the sole sign of failure.
        if (connectFails) throw EngineError(QStringLiteral("Erro ao criar browser no CEF"));
        FConsole->SetConectado(true);
        // This browser is up at once.
        if (OnConnectResult) OnConnectResult(true, {});
    }
    void DisConnect() override { FLog << QStringLiteral("DisConnect"); }
    void StopWebBrowser() override { FLog << QStringLiteral("StopWebBrowser"); }
    void ReloaderWeb() override { FLog << QStringLiteral("ReloaderWeb"); }
    void StartQrCode(TFormQrCodeType t, bool view) override {
        // The flag is logged as a number: type 2 with view true gives "StartQrCode 2 1".
        FLog << QStringLiteral("StartQrCode %1 %2").arg(int(t)).arg(view);
    }
    void StopQrCode(TFormQrCodeType t) override {
        FLog << QStringLiteral("StopQrCode %1").arg(int(t));
    }
    void SetZoom(int v) override { FLog << QStringLiteral("SetZoom %1").arg(v); }
    void SetMonitorLowBattry(bool on) override {
        FLog << QStringLiteral("MonitorLowBattry %1").arg(on);
    }
    void StopQrCaptureTimer() override { FLog << QStringLiteral("StopQrCaptureTimer"); }
    // Fixed at false, even after ShowQrWindow has been logged.
    bool QrWindowShowing() const override { return false; }
    bool FormShowing() const override { return false; }
    void ShowQrWindow(TFormQrCodeType) override { FLog << QStringLiteral("ShowQrWindow"); }
    void ShowForm() override { FLog << QStringLiteral("ShowForm"); }
    // Recycling is told later by the test, with FinishRecycle.
    void RecyclePage(std::function<void(bool)> done) override {
        FLog << QStringLiteral("RecyclePage");
        // Holds one callback at a time: a second request before FinishRecycle replaces the first.
        recycleDone = std::move(done);
    }
    void FinishRecycle(bool ok) {
        // The callback is cleared before it is called, so it may ask for another recycle without
        // losing that one, and a repeated FinishRecycle does nothing.
        if (auto done = std::exchange(recycleDone, nullptr)) done(ok);
    }
    qint64 PageAgeMs() const override { return pageAgeMs; }
    void RestartPage(const QString& why) override { FLog << QStringLiteral("RestartPage|") + why; }
    std::function<void(bool)> recycleDone;
    qint64 pageAgeMs = 0;
    void PostShutdownRequest() override {
        FLog << QStringLiteral("PostShutdownRequest");
        if (!answersShutdown) return;
        // Like the real form: handled later on the UI thread.
        QPointer<RecordingForm> self(this);
        // Posted to the application, so the call still arrives if the form is gone by then; the
        // QPointer turns it into nothing.
        QMetaObject::invokeMethod(
            qApp,
            [self] {
                if (!self) return;
                self->Notify(TTypeHeader::Th_Disconnecting);
                self->Notify(TTypeHeader::Th_Disconnected);
                // Destroy has to be the last notice, as its handler may free the form.
                self->Notify(TTypeHeader::Th_Destroying);
                // Ended: its owner, the engine, frees it.
                self->Notify(TTypeHeader::Th_Destroy);
            },
            Qt::QueuedConnection);
    }
    void ForceBrowserDown() override { FLog << QStringLiteral("ForceBrowserDown"); }
    void Abandon() override {
        FLog << QStringLiteral("Abandon");
        // Notify skips an empty handler, so a shutdown already queued when this is called runs
        // through its notices without telling anyone.
        FConsole->OnNotificationCenter = nullptr;
    }

  private:
    void Notify(TTypeHeader h) {
        if (FConsole->OnNotificationCenter) FConsole->OnNotificationCenter(h, {}, nullptr);
    }
    // A reference to the test's own list, which must outlive the form.
    QStringList& FLog;
    TFrmConsole* FConsole;
};
