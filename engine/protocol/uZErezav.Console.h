#pragma once
// The browser form's page protocol: console replies in, page commands out.
#include "model/uZErezav.Classes.h"
#include "protocol/uZErezav.Replies.h"
#include "base/uZErezav.Constant.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>

// The browser form as its engine drives it: the window around the browser, its QR window,
// timers and shutdown. Its page protocol reports to it by signals.
class TFrmConsole;
class IBrowserForm {
  public:
    virtual ~IBrowserForm() = default;
    // The form's page protocol; lives exactly as long as the form.
    virtual TFrmConsole& Console() = 0;
    // Starts the browser and returns; OnConnectResult tells once whether its page came up (and
    // why not). Throws when the browser cannot even be started.
    virtual void Connect() = 0;
    std::function<void(bool ok, const QString& why)> OnConnectResult;
    virtual void DisConnect() = 0;
    virtual void StopWebBrowser() = 0;
    virtual void ReloaderWeb() = 0;
    virtual void StartQrCode(TFormQrCodeType type, bool PViewForm) = 0;
    virtual void StopQrCode(TFormQrCodeType type) = 0;
    virtual void SetZoom(int value) = 0;
    virtual void SetMonitorLowBattry(bool on) = 0;
    virtual void StopQrCaptureTimer() = 0;
    virtual bool QrWindowShowing() const = 0;
    virtual bool FormShowing() const = 0;
    virtual void ShowQrWindow(TFormQrCodeType type) = 0;
    virtual void ShowForm() = 0;
    // The orderly end (shutdown request): handled later on the UI thread; the form announces
    // Th_Disconnecting ... Th_Destroy, the last once it has ended. Its owner frees it then.
    virtual void PostShutdownRequest() = 0;
    // The fallback: the close sentinel, drag and drop off, the browser destroy message.
    virtual void ForceBrowserDown() = 0;
    // The form never ended on its own and is given up: it tells nobody any more (its owner
    // frees it).
    virtual void Abandon() = 0;
    // Loads the page afresh in a new page of the same profile (its login is kept in the
    // profile's storage) and injects the page script again: done(true) then. done(false)
    // when the new page shows no logged-in main screen within its bound.
    virtual void RecyclePage(std::function<void(bool ok)> done) = 0;
    // Milliseconds since the page was last loaded afresh.
    virtual qint64 PageAgeMs() const = 0;
    // The page no longer works (why): it ends as a lost page does, and a new one follows.
    virtual void RestartPage(const QString& why) = 0;
};

// What the page protocol asks of the engine that owns it.
class IConsoleOwner : public ITranslatorOwner {
  public:
    virtual bool PageScriptReady() const = 0;

  protected:
    ~IConsoleOwner() = default;
};

class NotConnectedError : public EngineError {
  public:
    explicit NotConnectedError(
        const QString& msg = QStringLiteral("Você não está conectado ao Servidor de serviço"))
        : EngineError(msg) {}
};

using TOnErroInternal =
    std::function<void(QObject* Sender, const QString& PError, const QString& PInfoAdc)>;
using TOnGetAllContactList = std::function<void(QObject* Sender, TRetornoAllContacts* list)>;
using TOnGetQrCode = std::function<void(QObject* Sender, TResultQRCodeClass* qr)>;

class TFrmConsole : public QObject {
    Q_OBJECT
  public:
    explicit TFrmConsole(QObject* parent = nullptr);
    ~TFrmConsole() override;

    // Marks a call of the form or of its protocol in progress, for as long as it lives. The
    // form's owner frees the form only when none is (a call may wait, or call the engine, which
    // may wait: the form must outlive it).
    class TCall {
      public:
        explicit TCall(TFrmConsole& console) : FConsole(console) { ++console.FCalls; }
        ~TCall();
        TCall(const TCall&) = delete;
        TCall& operator=(const TCall&) = delete;

      private:
        TFrmConsole& FConsole;
    };
    bool Busy() const { return FCalls > 0; }
    // Runs then() once no call is in progress: at once when none is, else as the last one ends
    // (still inside it: then() must only schedule what comes next).
    void WhenIdle(std::function<void()> then);

    // Browser console event: may be called from any thread. Only a line that begins with this
    // form's key (our page script's and templates' lines) and is no longer than
    // kMaxConsoleLine is handed to the UI thread, without its key, and processed there in
    // order of arrival; any other line is logged and dropped.
    void Chromium1ConsoleMessage(const QString& message);
    // The key our page script puts before each line it writes: random, made when the form is
    // made, never on the page's window object nor passed to anything the page could replace.
    const QString& Chave() const { return FChave; }
    // The page script with this form's key and the reply channel it takes for itself.
    QString WithKey(const QString& script, const QString& channel = {}) const;
    // The scripts run before the page script is there (the QR code, a refused login) write
    // behind a key of their own, through the page's first reply channel (SetProbeChannel):
    // behind it only what they tell is taken (the code, the account's standing).
    QString ForProbe(const QString& script) const;
    void SetProbeChannel(const QString& channel) { FCanalSonda = channel; }
    // The longest console line taken: three times the 10 MB chat list bench_chatlist binds,
    // the largest reply the engine is measured with.
    static constexpr qsizetype kMaxConsoleLine = qsizetype(32) << 20;
    // Decoding one console text into its event and acting on it, on the UI thread (probe:
    // it came behind the probes' key).
    void HandleConsoleText(const QString& text, bool probe = false);
    void Act(TPageEvent event);
    void NotifyCenter(TTypeHeader header, TClassPadrao* obj);
    void DetachBrowserEvents();
    void CompleteInitialization();
    // The login is gone (a false OnChangeConnect, or the page gone from under the script): the
    // form's timers stop, its events are detached and the engine hears Th_ForceDisconnect.
    void LoginLost();

    // Page commands. A message send carries the engine's ticket; the page's answers to it
    // carry the same.
    void Logout();
    void Send(const QString& vNum, const QString& vText, quint64 ticket);
    void SendBase64(const QString& vBase64, const QString& vNum, const QString& vFileName,
                    const QString& vText, quint64 ticket);
    void SendContact(const QString& vNumDest, const QString& vNum, quint64 ticket);
    void SendLinkPreview(const QString& vNum, const QString& vLinkPreview, const QString& vText,
                         quint64 ticket);
    void SendLocation(const QString& vNum, const QString& vLat, const QString& vLng,
                      const QString& vText, quint64 ticket);
    void CheckIsValidNumber(const QString& vNumber);
    void ReadMessages(const QString& vID);
    void DeleteMessages(const QString& vID);
    void ReadMessagesAndDelete(const QString& vID);
    void GetAllContacts(bool PIgnorarLeitura1 = false);
    void GetAllChats();
    void GetUnreadMessages();
    void GetBatteryLevel();
    void GetMyNumber();
    void CheckDelivered();
    void CheckIsConnected();
    void StartMonitor(int Seconds);
    void StopMonitor();
    void CaptureQrCodeWeb();
    void CaptureQrCodeForm();
    void CheckLoggedIn();
    // The acks of messages by id (MessageAcks answers, with the key).
    void CheckMessages(const QStringList& ids, quint64 key);
    // This account's messages to a chat since a time that carry a text or a file's name
    // (MessageAcks answers with the key, newest first).
    void FindSentMessages(const QString& vNum, const QString& vText, const QString& vFileName,
                          qint64 sinceMs, quint64 key);
    // While set, message sends go only to chats WhatsApp lets the account write to while new
    // contacts are held (the page refuses the others, kind "novo-contato").
    void SetKnownOnly(bool on) { FKnownOnly = on; }
    // The form saw WhatsApp refuse the login (WhatsApp's failure code): told as the account's
    // standing, as the page tells it.
    void TellLoginRefused(int reason);

    void ExecuteJS(const QString& PScript, bool deferred);
    // Runs the deferred scripts now, in their order (a page step's read mark goes before it).
    void FlushDeferred();
    // While held, deferred scripts wait for FlushDeferred: a page step runs them itself.
    void HoldDeferred(bool hold);
    void ExecuteJSRaw(const QString& script);

    bool Conectado() const { return FConectado; }
    void SetConectado(bool v) { FConectado = v; }
    bool GettingContact() const { return FgettingContact; }
    bool GettingChats() const { return FgettingChats; }
    TChatList* ChatList() const { return FChatList.get(); }
    TTypeHeader HeaderAtual() const { return FHeaderAtual; }
    bool ConsoleAttached() const { return FConsoleAttached; }
    // Whether the form has a page to run scripts in (it says so as its page comes and goes);
    // scripts for no page, deferred ones included, are dropped.
    bool PageOpen() const { return FPageOpen; }
    void SetPageOpen(bool open) { FPageOpen = open; }
    // The owning engine; set by the engine before Connect.
    QObject* OwnerForm() const { return FOwner; }
    // Stores a new owner; an engine whose page script is not ready (or no browser runtime)
    // raises the runtime-not-set-up message.
    void SetOwnerForm(QObject* owner);
    void AttachConsole() { FConsoleAttached = true; }

    TNotificationCenter OnNotificationCenter;
    TOnErroInternal OnErrorInternal;
    // The engine's events.
    TOnGetAllContactList OnGetAllContactList;
    TOnGetQrCode OnGetQrCode;
    // The page's capability reply, as one line.
    std::function<void(const QString& summary)> OnPageCapabilities;
    // The page's build and what it lacks (empty: nothing), once per injection.
    std::function<void(const QString& version, const QStringList& missing)> OnPageMissing;
    // The answers to message sends and their acks (lookup: the answer to CheckMessages).
    std::function<void(const QString& function, const QString& chat, const QString& id,
                       quint64 ticket)>
        OnSendAccepted;
    std::function<void(const page_event::SendResult& result)> OnSendResult;
    std::function<void(const QList<TMessageAck>& acks, bool lookup, quint64 key)> OnMessageAcks;
    // What WhatsApp says of the account, when it changed.
    std::function<void(const TAccountStanding& standing)> OnAccountStanding;

  signals:
    // For the form: a script to run in the page's main frame, now (direct connection).
    void ScriptToRun(const QString& script);
    void QrHidden();
    // The code's picture ("Aponte seu celular agora!"), or the animation ("Carregando QR Code...").
    void QrPicture(const QImage& picture);
    void QrAnimation();
    // The login is lost: the injection and monitor timers stop.
    void LoginTimersStopped();
    // The browser's console, title, download and navigation events are no longer handled.
    void EventsDetached();

  private:
    void Guard() const;
    void On(page_event::Nothing&);
    void On(page_event::EmptyList& e);
    void On(page_event::Unknown& e);
    void On(page_event::BadReport& e);
    void On(page_event::PageError& e);
    void On(page_event::Standing& e);
    QString Only() const;
    void On(page_event::Capabilities& e);
    void On(page_event::SendAccepted& e);
    void On(page_event::SendResult& e);
    void On(page_event::Acks& e);
    void On(page_event::OtherData&);
    void On(page_event::Contacts& e);
    void On(page_event::Chats& e);
    void On(page_event::Battery& e);
    void On(page_event::QrCode& e);
    void On(page_event::MyNumber& e);
    void On(page_event::LoginChanged& e);
    void On(page_event::ValidNumber& e);
    void On(page_event::Connected& e);
    void ProcessQrCode(TQrCodeClass* qrCode);

    QString Text(TMsg msg) const;
    void RunInPage(const QString& script);

    const QString FChave, FChaveSonda;
    QString FCanalSonda;
    bool FKnownOnly = false;
    // The standing last told: the page repeats it after each reload.
    QString FStandingSaid;
    QPointer<QObject> FOwner;
    // The owner's language, told by SetOwnerForm; Portuguese without one.
    const TTranslatorInject* FTranslator = nullptr;
    bool FPageOpen = true;
    bool FConectado = false;
    bool FgettingContact = false;
    bool FgettingChats = false;
    bool FConsoleAttached = true;
    TTypeHeader FHeaderAtual = TTypeHeader::Th_None;
    std::unique_ptr<TChatList> FChatList;
    // Deferred scripts not run yet; one queued call runs them all.
    std::deque<QString> FDeferred;
    bool FHoldDeferred = false;
    int FCalls = 0;
    std::function<void()> FWhenIdle;
};
