#pragma once
// The engine component a host window places on itself to drive one WhatsApp account.
#include "platform/Boxes.h"
#include "platform/Random.h"
#include "model/uZErezav.AdjustNumber.h"
#include "model/uZErezav.Classes.h"
#include "settings/uZErezav.Config.h"
#include "protocol/uZErezav.Console.h"
#include "base/uZErezav.Constant.h"
#include "page/uZErezav.JS.h"

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <vector>
#include <mutex>
#include <array>
#include <optional>

class ZErezav;
class TSendTracking;
namespace page_event {
struct SendResult;
}
class TRecycling;
class TReconnecting;
class TFormKeeping;

// File bytes as Base64 with padding, in lines of 76 characters joined by CR LF.
QString Base64Lines(const QByteArray& bytes);
// Makes the browser form for an engine, which owns it from then on.
using TFormFactory = std::function<IBrowserForm*(ZErezav& owner)>;
// How a page operation ended, told once on the UI thread.
struct TStepResult {
    enum class Kind {
        Ran,      // an operation that sends no message: its page step ran
        Sent,     // WhatsApp's server has the message (ack 1 or more): MessageId
        Refused,  // nothing went out: refused before the page, or by the page (Error)
        NoAnswer, // handed to the page, no answer within the bound; MessageId when the page
                  // had taken the message (then it may still go out: never send it again)
    };
    Kind kind = Kind::Refused;
    // The ticket of the message send this answers (0: no send was handed over).
    quint64 Ticket = 0;
    QString MessageId;
    QString Error;
    // A refusal's kind and WhatsApp's code, as the page told them (see page_event::SendResult);
    // "argumento" names the send itself.
    QString ErrorKind, ErrorCode;
    // The chat of a message send, as the engine gave it to the page.
    QString Chat;
    bool Ok() const { return kind == Kind::Ran || kind == Kind::Sent; }
};
using TStepDone = std::function<void(const TStepResult& result)>;

class ZErezav : public QObject, public IConsoleOwner {
    Q_OBJECT
  public:
    // What the engine needs from outside; anything left empty gets the product's own.
    struct Environment {
        std::shared_ptr<IEngineBoxes> Boxes;
        std::shared_ptr<IRandom> Random;
        TFormFactory FormFactory;
        // True while the application is ending (defaults to Qt's closing-down state).
        std::function<bool()> Terminating;
        // Resident bytes of the program and its browser processes (defaults to the
        // process tree's figure).
        std::function<quint64()> ResidentMemory;
    };

    // One reload of the page by the recycling policy, as its event tells it.
    struct TPageRecycle {
        QString Reason;     // why, in the engine's language
        quint64 Before = 0; // resident bytes, program and browser processes
        quint64 After = 0;  // 0 when the login did not come back
        bool LoginKept = false;
        QString Summary; // the line the console log gets
    };

    explicit ZErezav(QObject* AOwner, Environment env = {});
    ~ZErezav() override;
    // After the host's stored settings were applied.
    void Loaded();

    // ---- properties
    const QString& Version() const { return Fversion; }
    ZErezavConfig& Config() { return *FInjectConfig; }
    ZErezavJS& InjectJS() { return *FInjectJS; }
    ZErezavAdjusteNumber& AjustNumber() { return *FAdjustNumber; }
    TFormQrCodeType FormQrCodeType() const { return FFormQrCodeType; }
    void SetFormQrCodeType(TFormQrCodeType value);
    TLanguageInject LanguageInject() const { return FLanguageInject; }
    void SetLanguageInject(TLanguageInject value);
    const TTranslatorInject& Translator() const override { return FTranslatorInject; }
    bool PageScriptReady() const override;
    // -1 while unknown: before the first answer, and whenever the page cannot tell.
    int BatteryLevel() const { return FGetBatteryLevel; }
    // The page has answered a battery query (perhaps with "unknown").
    bool BatteryAnswered() const { return FBatteryAnswered; }
    const QString& MyNumber() const { return FMyNumber; }
    bool Authenticated() const { return Fstatus == TStatusType::Inject_Initialized; }
    TStatusType Status() const { return Fstatus; }
    // The form in use and its page protocol, or null.
    IBrowserForm* Form() const;
    TFrmConsole* Console() const { return FConsole; }
    QString StatusToStr() const;
    static QString StatusToStr(TStatusType status, const TTranslatorInject& translator);
    bool FormQrCodeShowing() const;
    void SetFormQrCodeShowing(bool value);

    // ---- life cycle and login
    // Both return at once; Ended() says when the form and its browser have gone (or were
    // given up). ShutDown shows its wait window until then.
    void ShutDown(bool PWarning);
    // The operator's end of the connection: none is started again by itself.
    void Disconnect();
    bool Auth(bool PRaise = true);
    void FormQrCodeStart(bool PViewForm = true);
    void FormQrCodeStop();
    void FormQrCodeReloader();

    // ---- page operations: arguments checked here, the page step later on the UI thread
    // A message send answers its ticket: every answer about it (done, OnSendAccepted,
    // OnSendAnswered, acks) carries the same. 0: refused before it was handed over (told
    // through done).
    quint64 Send(const QString& PNumberPhone, const QString& PMessage, TStepDone done = {});
    quint64 SendFile(const QString& PNumberPhone, const QString& PFileName,
                     const QString& PMessage = {}, TStepDone done = {});
    // A file the caller read: PFileName only names it.
    quint64 SendFileData(const QString& PNumberPhone, const QString& PFileName,
                         const QByteArray& bytes, const QString& PMessage = {},
                         TStepDone done = {});
    quint64 SendBase64(const QString& vBase64, const QString& vNum, const QString& vFileName,
                       const QString& vMess, TStepDone done = {});
    quint64 SendContact(const QString& PNumberPhone, const QString& PNumber, TStepDone done = {});
    quint64 SendLinkPreview(const QString& PNumberPhone, const QString& PVideoLink,
                            const QString& PMessage, TStepDone done = {});
    quint64 SendLocation(const QString& PNumberPhone, const QString& PLat, const QString& PLng,
                         const QString& PMessage, TStepDone done = {});
    void CheckIsValidNumber(const QString& PNumberPhone, TStepDone done = {});
    void Logtout();
    void CheckDelivered();
    // Asks the page for the acks of messages by id; answered through OnMessageAcks with the
    // key returned (0: nothing was asked).
    quint64 CheckMessages(const QStringList& ids);
    // Asks the page for this account's messages to a number since a time (ms since the
    // epoch) with that text, or that file's name when a file is given; answered through
    // OnMessageAcks with the key returned, newest first (one entry without an id when none
    // is found: absent, or unknown when the page cannot tell).
    quint64 FindSentMessages(const QString& PNumberPhone, const QString& PMessage,
                             const QString& PFileName, qint64 sinceMs);
    // While on, message sends go only to chats WhatsApp lets the account write to while new
    // contacts are held; the page refuses the others (ErrorKind "novo-contato").
    void SetKnownContactsOnly(bool on) { FKnownOnly = on; }
    bool KnownContactsOnly() const { return FKnownOnly; }
    void GetUnReadMessages();
    // ---- direct operations
    void ReadMessages(const QString& vID);
    void GetBatteryStatus();
    void CheckIsConnected();
    void GetAllContacts();
    void GetAllChats();
    TChatClass* GetChat(int Pindex) const;

    // Raised by the browser form once it has injected the page script.
    void RaiseAfterInjectJS();
    // True while the application is ending.
    bool Terminating() const;
    // The modal boxes the engine and its form show.
    IEngineBoxes& Boxes() const { return *FBoxes; }

    // ---- events (raised only when assigned, always on the UI thread)
    TOnGetAllContactList OnGetAllContactList;
    std::function<void(QObject*)> OnAfterInjectJS;
    std::function<void(QObject*)> OnAfterInitialize;
    TOnGetQrCode OnGetQrCode;
    std::function<void(TChatList*)> OnGetChatList;
    std::function<void(TChatList*)> OnGetUnReadMessages;
    std::function<void(QObject*)> OnGetStatus;
    std::function<void(QObject*)> OnGetBatteryLevel;
    std::function<void(QObject*, bool Connected)> OnIsConnected;
    std::function<void(QObject*, const QString& Number, bool IsValid)> OnGetCheckIsValidNumber;
    std::function<void(QObject*)> OnGetMyNumber;
    std::function<void(QObject*)> OnUpdateJS;
    std::function<void(QObject*)> OnConnected;
    std::function<void(QObject*)> OnDisconnected;
    std::function<void(QObject*)> OnDisconnectedBrute;
    TOnErroInternal OnErroAndWarning;
    // Once per injection: WhatsApp Web's version and which operations work on the page.
    std::function<void(QObject*, const QString& Summary)> OnPageCapabilities;
    // Also once per injection: WhatsApp Web's build and each piece of it the page script
    // lacks (module and what it must offer); empty when it has them all.
    std::function<void(QObject*, const QString& Version, const QStringList& Missing)> OnPageMissing;
    // The page holds a message it was handed (its id known before its send is answered).
    std::function<void(QObject*, const QString& Chat, const QString& MessageId, quint64 Ticket)>
        OnSendAccepted;
    // An answer of the page to a send whose step had already ended (unanswered within its
    // bound) or that the engine did not hand over: Sent when WhatsApp's server has message
    // MessageId, else Refused with the page's error. An answer in time is told only through
    // the send's TStepDone.
    std::function<void(QObject*, const TStepResult& Answer)> OnSendAnswered;
    // Sends no answer will come for any more, by ticket: the page that had them went away
    // (lost, reloaded, disconnected) or stopped looking for their answer. What became of each
    // only a lookup in the page that follows can tell (FindSentMessages).
    std::function<void(QObject*, const QList<quint64>& Tickets)> OnSendsLeft;
    // A message sent from this page changed its acknowledgement.
    std::function<void(QObject*, const TMessageAck& Ack)> OnMessageAck;
    // The answer to the lookup of that key (CheckMessages, FindSentMessages).
    std::function<void(QObject*, const QList<TMessageAck>& Acks, quint64 Key)> OnMessageAcks;
    // What WhatsApp says of the account (its quota of new contacts, a time-lock, a refused
    // login), when it changed.
    std::function<void(QObject*, const TAccountStanding& Standing)> OnAccountStanding;
    // Assigning it also switches the browser form's battery queries on or off.
    const std::function<void(QObject*)>& OnLowBattery() const { return FOnLowBattery; }
    void SetOnLowBattery(std::function<void(QObject*)> handler);

    // How long Disconnect waits for the form's orderly end before it forces the browser
    // down, and after that before it gives the form up.
    int DisconnectBoundMs = 6000;
    int DisconnectGiveUpMs = 4000;

    // ---- recycling: while logged in, every RecycleCheckMs the engine looks whether the page
    // should be loaded afresh (the limits are GlobalCEFApp's RecycleMemoryMb and
    // RecycleAgeMinutes). Only an idle queue is recycled; what is handed over meanwhile waits.
    int RecycleCheckMs = 60000;
    // How long after the page script is back the memory is measured again.
    int RecycleSettleMs = 5000;
    // Once per recycling, after the "after" figure (or the lost login) is known.
    std::function<void(QObject*, const TPageRecycle&)> OnPageRecycled;
    bool Recycling() const;
    // After an end the engine forced itself (not the operator's): the pause before the first
    // new connection, doubling up to the second while they keep failing.
    void SetReconnectPauses(int firstMs, int maxMs);
    bool Reconnecting() const;
    // The policy's check, as the timer runs it: answers whether a recycling started.
    bool CheckRecycle();

    // The notification handler of the browser form and the settings.
    void Int_OnNotificationCenter(TTypeHeader PTypeHeader, const QString& PValue,
                                  TClassPadrao* PReturnClass);

  signals:
    // Every change of Status(), as it happens (the host's OnGetStatus is told at the end of
    // each step; the recycling follows this).
    void StatusChanged(TStatusType status);
    // The end Disconnect or ShutDown asked for has come: the engine is at Inject_Destroy.
    void Ended();

  private:
    friend class TRecycling;
    struct PageJob;
    struct StepQueue;

    bool TakeReply(TTypeHeader PTypeHeader, const QString& PValue, TClassPadrao* PReturnClass);
    void FollowLifeCycle(TTypeHeader PTypeHeader, bool moved);
    void Int_OnErroInterno(QObject* Sender, const QString& PError, const QString& PInfoAdc);
    void Int_OnUpdateJS(QObject* Sender);
    bool EnsureConsole();
    // The form's answer to Connect: its page came up, or not (why).
    void ConnectResult(bool ok, const QString& why);
    void StartAfterDownload();
    void EndBoundTick();
    // formEnded: a form ended (or was given up), and the engine lets it go.
    void FinishEnding(bool formEnded);
    // Ends the connection (the form's orderly end, bounded).
    void EndConnection();
    void ClearQrCode();
    void DestroyTimerTick();
    void SetStatus(TStatusType s);
    void RaiseGetStatus();
    void Warn(TMsg msg, const QString& info);
    void Warn(const QString& text, const QString& info);
    void SetConsole(TFrmConsole* console) { FConsole = console; }
    // Checks the recipient (steps 2 to 4); empty when the operation stops quietly.
    QString Recipient(const QString& PNumberPhone, TStepDone& done);
    // Refusals: warned through OnErroAndWarning and told to the step's callback.
    void Refuse(TStepDone& done, const QString& text, const QString& info);
    void Refuse(TStepDone& done, TMsg msg, const QString& info);
    void Tell(TStepDone& done, const QString& why);
    // Hands a page step over: after a random delay (randomWait) it runs on the UI thread, in the
    // order of hand-over.
    // readMark: the recipient whose chat is marked read first, or empty.
    enum class SendKind { None, Text, File };
    void HandOver(const QString& readMark, std::function<void(TFrmConsole&)> step, bool randomWait,
                  TStepDone done, SendKind kind = SendKind::None, const QString& chat = {},
                  quint64 ticket = 0);
    // Tickets of message sends and lookup keys, drawn, not counted: a script in the page cannot
    // guess the ticket of a send it did not make and answer for it. Whole numbers from 1 that
    // JavaScript keeps exactly. (Drawn 512 at a time: a system call per ticket cost the hand-over a
    // third of its pace. Hand-over may come from any thread, hence the lock.)
    quint64 NewTicket();
    std::mutex FTicketsLock;
    std::array<quint64, 512> FTickets{};
    std::size_t FTicketsLeft = 0;
    void RunReadySteps();
    void RunStep(const std::shared_ptr<PageJob>& job);
    void PageAccepted(const QString& function, const QString& chat, const QString& id,
                      quint64 ticket);
    void PageAnswered(const page_event::SendResult& answer);
    // Nothing handed over is waiting to run, to be answered or to be delayed.
    bool QueueIdle() const;
    // Refuses the steps that wait to run, in their order (those still delayed run later).
    void RefuseWaiting(const QString& why);

    std::unique_ptr<ZErezavConfig> FInjectConfig;
    std::unique_ptr<ZErezavJS> FInjectJS;
    std::unique_ptr<ZErezavAdjusteNumber> FAdjustNumber;
    TTranslatorInject FTranslatorInject;
    QTimer FDestroyTmr;
    // Disconnect's bounds: the orderly end, then the forced one.
    QTimer FEndBound;
    bool FEnding = false;
    bool FEndForced = false;
    std::unique_ptr<QDialog> FShutDownWait;
    // FormQrCodeStart on a new browser: the QR step once its page is up.
    bool FQrStartPending = false;
    bool FQrStartView = false;
    std::optional<bool> FStartAfterDownload;
    TFormQrCodeType FFormQrCodeType = TFormQrCodeType::Ft_Http;
    QString FMyNumber;
    int FGetBatteryLevel = -1;
    bool FBatteryAnswered = false;
    QString Fversion;
    TStatusType Fstatus = TStatusType::Server_Disconnected;
    bool FDestruido = false;
    TLanguageInject FLanguageInject = TLanguageInject::TL_Portugues_BR;
    std::function<void(QObject*)> FOnLowBattery;

    std::shared_ptr<IEngineBoxes> FBoxes;
    std::shared_ptr<IRandom> FRandom;
    TFormFactory FFormFactory;
    std::function<bool()> FTerminating;
    std::function<quint64()> FResidentMemory;
    std::unique_ptr<StepQueue> FSteps;
    // The form in use and those that ended, until they are freed.
    std::unique_ptr<TFormKeeping> FForms;
    QPointer<TFrmConsole> FConsole;
    std::unique_ptr<TRecycling> FRecycle;
    std::unique_ptr<TReconnecting> FReconnect;
    // Sends handed to the page wait there for their answers, in hand-over order.
    std::unique_ptr<TSendTracking> FSends;
    // Sends may be handed over from any thread.
    std::atomic<bool> FKnownOnly{false};
};
