#include "component/uZErezav.h"
#include "component/WaitDialog.h"
#include "component/uZErezav.Steps.h"
#include "component/uZErezav.Sends.h"
#include "component/uZErezav.Reconnect.h"
#include "component/uZErezav.Recycle.h"
#include "component/uZErezav.Forms.h"
#include "component/uZErezav.Status.h"
#include "platform/SystemMemory.h"
#include "settings/uZErezav.ConfigCEF.h"

#include <QRandomGenerator>
#include <QApplication>
#include <QScopeGuard>
#include <QCloseEvent>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QThread>
#include <QWidget>
#include <atomic>

namespace {
// In either status an end is already under way: FormQrCodeStart answers with an error box and
// Disconnect throws, so no second start or end overlaps it.
bool IsClosingStatus(TStatusType s) {
    return s == TStatusType::Inject_Destroying || s == TStatusType::Server_Disconnecting;
}

} // namespace

using namespace zerezav_detail;

// Breaks Base64 into lines of 76 characters with CRLF between them and none after the last. For
// example, 58 bytes encode to 80 characters, which come out as 76, CRLF, then 4. Empty input gives
// an empty string.
QString Base64Lines(const QByteArray& bytes) {
    const QByteArray b64 = bytes.toBase64();
    QString out;
    // Room for the text, two characters per full line and two spare: 80 + 80 / 76 * 2 + 2 = 84,
    // where 82 are used. The buffer then needs no regrowth in the loop.
    out.reserve(b64.size() + b64.size() / 76 * 2 + 2);
    for (qsizetype i = 0; i < b64.size(); i += 76) {
        if (i > 0) out += QStringLiteral("\r\n");
        out += QString::fromLatin1(b64.mid(i, 76));
    }
    return out;
}

// ---- construction

ZErezav::ZErezav(QObject* AOwner, Environment env) : QObject(AOwner) {
    FBoxes = env.Boxes ? env.Boxes : std::make_shared<QtEngineBoxes>();
    FRandom = env.Random ? env.Random : ProcessRandom();
    FFormFactory = std::move(env.FormFactory);
    FTerminating = env.Terminating ? env.Terminating : [] {
        return !QCoreApplication::instance() || QCoreApplication::closingDown();
    };
    FResidentMemory =
        env.ResidentMemory ? env.ResidentMemory : [] { return ProcessTreeResident(); };
    FSteps = std::make_unique<StepQueue>();
    FSteps->Engine = this;
    FSends = std::make_unique<TSendTracking>(FTranslatorInject, nullptr);
    FSends->Left = [this](const QList<quint64>& tickets) {
        if (OnSendsLeft) OnSendsLeft(this, tickets);
    };
    FSends->Stuck = [this](int inARow) {
        const QString why = FTranslatorInject.Text(TMsg::PageStuck).arg(inARow);
        WriteConsoleLog(why, QStringLiteral("FALHA"));
        if (OnErroAndWarning) OnErroAndWarning(this, why, QString());
        if (IBrowserForm* form = Form()) form->RestartPage(why);
    };
    FRecycle = std::make_unique<TRecycling>(*this);
    FReconnect = std::make_unique<TReconnecting>(*this);
    FForms = std::make_unique<TFormKeeping>();

    FDestroyTmr.setSingleShot(false);
    FDestroyTmr.setInterval(1200);
    connect(&FDestroyTmr, &QTimer::timeout, this, [this] { DestroyTimerTick(); });
    FEndBound.setSingleShot(true);
    FEndBound.setTimerType(Qt::PreciseTimer); // a coarse timer may end a bound 5 % early
    connect(&FEndBound, &QTimer::timeout, this, [this] { EndBoundTick(); });

    FDestruido = false;
    FGetBatteryLevel = -1;
    FFormQrCodeType = TFormQrCodeType::Ft_Http;
    SetLanguageInject(TLanguageInject::TL_Portugues_BR);
    Fversion = zerezav_versions::ZErezav;
    Fstatus = TStatusType::Server_Disconnected;

    if (!GlobalCEFApp || !GlobalCEFApp->IniFIle())
        throw EngineError(QStringLiteral("\r\n") +
                          FTranslatorInject.Text(TMsg::GlobalCEFAppNotStarted));

    FInjectConfig = std::make_unique<ZErezavConfig>(this, &FTranslatorInject);
    FInjectConfig->OnNotificationCenter = [this](TTypeHeader h, const QString& v, TClassPadrao* o) {
        Int_OnNotificationCenter(h, v, o);
    };
    FInjectConfig->SetAutoDelay(1000);
    FInjectConfig->SetSecondsMonitor(3);
    FInjectConfig->SetControlSend(true);
    FInjectConfig->SetLowBatteryIs(30);
    FInjectConfig->SetControlSendTimeSec(8);

    FAdjustNumber = std::make_unique<ZErezavAdjusteNumber>(this);

    FInjectJS = std::make_unique<ZErezavJS>(this, *FBoxes, FTranslatorInject);
    FInjectJS->OnUpdateJS = [this](QObject* s) { Int_OnUpdateJS(s); };
    connect(FInjectJS.get(), &ZErezavJS::UpdateEnded, this, [this] { StartAfterDownload(); });
    FInjectJS->OnErrorInternal = [this](QObject* s, const QString& e, const QString& i) {
        Int_OnErroInterno(s, e, i);
    };
}

// The order matters: the forms end while the settings and the page script still exist, then the
// step queue is closed, and the parts they used go last. An exception must not leave a destructor,
// hence the catch around the QR stop.
ZErezav::~ZErezav() {
    try {
        FormQrCodeStop();
    } catch (const std::exception& e) {
        LogFailure(QStringLiteral("fim do ZErezav"), e); // the form is going anyway
    }
    // The forms go with their engine and report to nobody on the way.
    FForms->EndAll();
    {
        // Hand-overs may come from other threads, so the flag is set under the queue's lock. From
        // then on HandOver queues nothing and a delay timer that still fires posts nothing.
        std::lock_guard lock(FSteps->Mutex);
        FSteps->Stopping = true;
    }
    FDestroyTmr.stop();
    FEndBound.stop();
    FShutDownWait.reset();
    FInjectConfig.reset();
    FAdjustNumber.reset();
    FInjectJS.reset();
}

void ZErezav::Loaded() {
    if (FInjectConfig->AutoStart()) FormQrCodeStart(false);
}

// ---- properties

void ZErezav::SetLanguageInject(TLanguageInject value) {
    FLanguageInject = value;
    FTranslatorInject.SetLanguage(value);
}

// The message is found by offset, so the status texts in TMsg must stand in the same order as
// TStatusType, starting at StatusInjectInitialized. A status of value 2 takes the second message
// after that one. Adding or moving a status means doing the same in TMsg.
QString ZErezav::StatusToStr(TStatusType status, const TTranslatorInject& translator) {
    return translator.Text(
        TMsg(static_cast<int>(TMsg::StatusInjectInitialized) + static_cast<int>(status)));
}

QString ZErezav::StatusToStr() const {
    return StatusToStr(Fstatus, FTranslatorInject);
}

// The form is told whether a handler is set, not the handler itself, so clearing the handler turns
// the monitoring off. A form made later is told the same in EnsureConsole.
void ZErezav::SetOnLowBattery(std::function<void(QObject*)> handler) {
    FOnLowBattery = std::move(handler);
    if (IBrowserForm* form = Form()) form->SetMonitorLowBattry(bool(FOnLowBattery));
}

// Null as soon as the console reference is cleared, whatever FForms still keeps. Callers test the
// result each time, because a form can go between two calls.
IBrowserForm* ZErezav::Form() const {
    return FConsole ? FForms->Current() : nullptr;
}

bool ZErezav::PageScriptReady() const {
    return FInjectJS && FInjectJS->Ready();
}

bool ZErezav::Terminating() const {
    return FTerminating();
}

// The status is stored before the signal, so listeners read the new value. Reaching Inject_Destroy
// while an end is awaited completes that end, whether the form reported it or EndBoundTick gave
// the form up.
void ZErezav::SetStatus(TStatusType s) {
    Fstatus = s;
    emit StatusChanged(s);
    if (s == TStatusType::Inject_Destroy && FEnding) FinishEnding(true);
}

bool ZErezav::Recycling() const {
    return FRecycle->Recycling();
}

quint64 ZErezav::NewTicket() {
    constexpr quint64 kMask = (quint64(1) << 53) - 1;
    std::lock_guard lock(FTicketsLock);
    quint64 t = 0;
    while (t == 0) {
        if (FTicketsLeft == 0) {
            QRandomGenerator::system()->fillRange(FTickets.data(), FTickets.size());
            FTicketsLeft = FTickets.size();
        }
        t = FTickets[--FTicketsLeft] & kMask;
    }
    return t;
}

void ZErezav::SetReconnectPauses(int firstMs, int maxMs) {
    FReconnect->FirstPauseMs = firstMs;
    FReconnect->MaxPauseMs = maxMs;
}

bool ZErezav::Reconnecting() const {
    return FReconnect->Armed();
}

bool ZErezav::CheckRecycle() {
    return FRecycle->Check();
}

// Refuses in hand-over order and stops at the first step still in its random delay. With steps 4,
// 5 and 7 ready and 6 delayed, 4 and 5 are refused and 7 stays queued.
void ZErezav::RefuseWaiting(const QString& why) {
    while (std::shared_ptr<PageJob> job = FSteps->TakeNext())
        Finish(job->Done, Refusal(why));
}

void ZErezav::RaiseGetStatus() {
    if (OnGetStatus) OnGetStatus(this);
}

// A refusal goes to OnErroAndWarning, on the UI thread also when the caller is a worker.
void ZErezav::Warn(const QString& text, const QString& info) {
    if (QThread::currentThread() == thread()) {
        Int_OnErroInterno(this, text, info);
        return;
    }
    // The strings are captured by value because the caller's may be gone when the UI thread gets
    // to them. With the engine as context, Qt drops the call if the engine is destroyed first.
    QMetaObject::invokeMethod(
        this, [this, text, info] { Int_OnErroInterno(this, text, info); }, Qt::QueuedConnection);
}

void ZErezav::Warn(TMsg msg, const QString& info) {
    Warn(FTranslatorInject.Text(msg), info);
}

void ZErezav::Int_OnErroInterno(QObject* Sender, const QString& PError, const QString& PInfoAdc) {
    if (OnErroAndWarning) OnErroAndWarning(Sender, PError, PInfoAdc);
}

void ZErezav::Int_OnUpdateJS(QObject*) {
    if (OnUpdateJS) OnUpdateJS(this);
}

void ZErezav::RaiseAfterInjectJS() {
    if (OnAfterInjectJS) OnAfterInjectJS(this);
}

// ---- notifications

void ZErezav::Int_OnNotificationCenter(TTypeHeader PTypeHeader, const QString& PValue,
                                       TClassPadrao* PReturnClass) {
    // An answer to a query leaves the status alone. For the rest the status moves first, so the
    // handlers called from FollowLifeCycle already see the new one.
    if (TakeReply(PTypeHeader, PValue, PReturnClass)) return;
    const std::optional<TStatusType> next = TStatusMachine::After(Fstatus, PTypeHeader);
    if (next) SetStatus(*next);
    FollowLifeCycle(PTypeHeader, next.has_value());
}

// The page's answers to queries: kept, and told to whoever follows them. False for a header
// that is no answer.
bool ZErezav::TakeReply(TTypeHeader PTypeHeader, const QString& PValue,
                        TClassPadrao* PReturnClass) {
    switch (PTypeHeader) {
    case TTypeHeader::Th_GetCheckIsValidNumber:
        if (FConsole && OnGetCheckIsValidNumber) {
            // An answer of another class, or none, is ignored here, while a chat list of the wrong
            // class below is an error.
            auto* check = dynamic_cast<TResponseCheckIsValidNumber*>(PReturnClass);
            if (check) OnGetCheckIsValidNumber(this, check->FNumber, check->FResult);
        }
        break;
    case TTypeHeader::Th_GetAllChats:
    case TTypeHeader::Th_GetUnreadMessages: {
        auto* chats = dynamic_cast<TChatList*>(PReturnClass);
        if (!chats)
            throw EngineError(FTranslatorInject.Text(TMsg::UnknownError) +
                              QStringLiteral(" in Int_OnNotificationCenter"));
        if (PTypeHeader == TTypeHeader::Th_GetAllChats) {
            if (OnGetChatList) OnGetChatList(chats);
        } else if (OnGetUnReadMessages) {
            OnGetUnReadMessages(chats);
        }
        break;
    }
    case TTypeHeader::Th_GetMyNumber:
        // Stored before the event, so that the handler can read the number from the engine.
        FMyNumber = FAdjustNumber->FormatOut(PValue);
        if (OnGetMyNumber) OnGetMyNumber(this);
        break;
    case TTypeHeader::Th_GetBatteryLevel: {
        // Linked devices are no longer told the phone's battery: the page answers "unknown",
        // which is kept as unknown (-1) and raises no low-battery event.
        bool ok = false;
        const int level = PValue.trimmed().toInt(&ok);
        // Text that is no number, or one outside 0 to 100, becomes -1: "100" is kept, "150" and an
        // empty answer are not.
        FGetBatteryLevel = ok && level >= 0 && level <= 100 ? level : -1;
        FBatteryAnswered = true;
        // Both battery events depend on a low-battery handler being set; without one,
        // OnGetBatteryLevel is not raised either.
        if (FOnLowBattery && FGetBatteryLevel >= 0) {
            if (FGetBatteryLevel <= FInjectConfig->LowBatteryIs())
                FOnLowBattery(this);
            else if (OnGetBatteryLevel)
                OnGetBatteryLevel(this);
        }
        break;
    }
    case TTypeHeader::Th_GetCheckIsConnected:
        if (FConsole && OnIsConnected) {
            if (auto* check = dynamic_cast<TResponseCheckIsConnected*>(PReturnClass))
                OnIsConnected(this, check->FResult);
        }
        break;
    default:
        // Hands the header on to the status table and FollowLifeCycle. A new kind of answer needs
        // its own case above, or it is treated as a life-cycle notification.
        return false;
    }
    return true;
}

// What the page's and the form's life asks for once the status has followed (moved: it
// changed): connected, initialized, gone.
void ZErezav::FollowLifeCycle(TTypeHeader PTypeHeader, bool moved) {
    switch (PTypeHeader) {
    case TTypeHeader::Th_Destroy:
        // The form has ended: the console reference goes, and the engine frees the form.
        SetConsole(nullptr);
        FForms->Retire();
        [[fallthrough]];
    case TTypeHeader::Th_Abort:
    case TTypeHeader::Th_Disconnecting:
    case TTypeHeader::Th_Connecting:
    case TTypeHeader::Th_ConnectingNoPhone:
    case TTypeHeader::Th_Destroying:
        RaiseGetStatus();
        break;
    case TTypeHeader::Th_AlterConfig:
        if (IBrowserForm* form = Form()) form->SetZoom(FInjectConfig->Zoom());
        break;
    case TTypeHeader::Th_ConnectedDown:
        RaiseGetStatus();
        Disconnect();
        break;
    case TTypeHeader::Th_ForceDisconnect:
        if (OnDisconnectedBrute) OnDisconnectedBrute(this);
        if (IsClosingStatus(Fstatus)) break;
        FReconnect->Arm();
        EndConnection();
        break;
    case TTypeHeader::Th_Initialized:
        if (OnAfterInitialize) OnAfterInitialize(this);
        RaiseGetStatus();
        break;
    case TTypeHeader::Th_Initializing:
        // The page runs its commands in the order given.
        if (FConsole) FConsole->GetMyNumber();
        if (FConsole) FConsole->GetAllContacts(true);
        RaiseGetStatus();
        break;
    case TTypeHeader::Th_Disconnected:
        if (moved) {
            if (IBrowserForm* form = Form()) form->DisConnect();
            if (OnDisconnected) OnDisconnected(this);
        }
        RaiseGetStatus();
        ClearQrCode();
        FSends->Abandon(FTranslatorInject.Text(TMsg::NotConnected));
        break;
    case TTypeHeader::Th_Connected:
        if (moved) {
            if (IBrowserForm* form = Form()) form->StopQrCaptureTimer();
            if (OnConnected) OnConnected(this);
            RaiseGetStatus();
        }
        ClearQrCode();
        break;
    default:
        break;
    }
}

// Tells the host to drop the code it shows by sending an empty result through the usual QR event.
// The object lives only for the call, so a handler must not keep the pointer.
void ZErezav::ClearQrCode() {
    if (!OnGetQrCode) return;
    auto empty = CreateFrom<TResultQRCodeClass>(QStringLiteral("{\"result\":[]}"));
    OnGetQrCode(this, empty.get());
}

// ---- login and QR code

bool ZErezav::EnsureConsole() {
    if (GlobalCEFApp && GlobalCEFApp->ErrorInt()) return FConsole != nullptr;
    if (FConsole) return true;
    try {
        FInjectJS->UpdateNow();
        if (FInjectJS->Ready()) {
            FDestruido = false;
            FDestroyTmr.stop(); // it was letting go of the form before; the new one stays
            if (!FFormFactory) return false;
            IBrowserForm* form = FForms->Make(FFormFactory, *this);
            if (!form) return false;
            TFrmConsole& console = form->Console();
            SetConsole(&console);
            console.SetOwnerForm(this);
            console.OnNotificationCenter = [this](TTypeHeader h, const QString& v,
                                                  TClassPadrao* o) {
                Int_OnNotificationCenter(h, v, o);
            };
            form->SetMonitorLowBattry(bool(FOnLowBattery));
            console.OnErrorInternal = [this](QObject* s, const QString& e, const QString& i) {
                Int_OnErroInterno(s, e, i);
            };
            console.OnGetAllContactList = [this](QObject* s, TRetornoAllContacts* list) {
                if (OnGetAllContactList) OnGetAllContactList(s, list);
            };
            console.OnSendAccepted = [this](const QString& fn, const QString& chat,
                                            const QString& id,
                                            quint64 ticket) { PageAccepted(fn, chat, id, ticket); };
            console.OnSendResult = [this](const page_event::SendResult& e) { PageAnswered(e); };
            console.OnMessageAcks = [this](const QList<TMessageAck>& acks, bool lookup,
                                           quint64 key) {
                if (lookup) {
                    if (OnMessageAcks) OnMessageAcks(this, acks, key);
                } else if (OnMessageAck) {
                    for (const TMessageAck& a : acks)
                        OnMessageAck(this, a);
                }
            };
            console.OnPageMissing = [this](const QString& version, const QStringList& missing) {
                if (OnPageMissing) OnPageMissing(this, version, missing);
            };
            console.OnAccountStanding = [this](const TAccountStanding& standing) {
                FReconnect->Standing(standing);
                if (OnAccountStanding) OnAccountStanding(this, standing);
            };
            console.OnPageCapabilities = [this](const QString& summary) {
                if (OnPageCapabilities) OnPageCapabilities(this, summary);
            };
            console.OnGetQrCode = [this](QObject* s, TResultQRCodeClass* qr) {
                if (OnGetQrCode) OnGetQrCode(s, qr);
            };
            form->OnConnectResult = [this](bool ok, const QString& why) { ConnectResult(ok, why); };
            form->Connect();
        }
    } catch (const std::exception& e) {
        LogFailure(QStringLiteral("criação do navegador"), e);
        // The program says it where the operator looks (a browser missing, say).
        const auto* own = dynamic_cast<const EngineError*>(&e);
        if (OnErroAndWarning)
            OnErroAndWarning(this, own ? own->Message() : QString::fromUtf8(e.what()), QString());
        return false;
    }
    return FConsole != nullptr;
}

// Takes one of four ways: a closing session gets an error box; without a script the start is kept
// until the download ends; without a browser one is made and the QR step waits for ConnectResult;
// with a browser the page is reloaded and the QR step starts at once.
void ZErezav::FormQrCodeStart(bool PViewForm) {
    if (Terminating()) return;
    // Read before EnsureConsole, which may create the console; afterwards a new browser could not
    // be told from an old one.
    const bool existed = FConsole != nullptr;
    if (IsClosingStatus(Fstatus)) {
        FBoxes->Error(ApplicationTitle(), FTranslatorInject.Text(TMsg::PreviousSessionClosing));
        return;
    }
    if (Fstatus == TStatusType::Inject_Destroy || Fstatus == TStatusType::Server_Disconnected) {
        if (!existed && !FInjectJS->Ready()) {
            FInjectJS->UpdateNow();
            if (!FInjectJS->Ready() && FInjectJS->Updating()) {
                // No script yet (a first run): the start follows its download.
                FStartAfterDownload = PViewForm;
                return;
            }
        }
        // A new browser: the QR step follows once its page is up (ConnectResult).
        FQrStartPending = !existed;
        FQrStartView = PViewForm;
        if (!EnsureConsole()) {
            FQrStartPending = false;
            FBoxes->Error(ApplicationTitle(), FTranslatorInject.Text(TMsg::ConsoleWithoutInject));
            return;
        }
        if (!existed) return;
        FormQrCodeReloader();
        if (IBrowserForm* form = Form()) form->StartQrCode(FFormQrCodeType, PViewForm);
        return;
    }
    // In the remaining statuses a session is already running, so the form is always asked to show,
    // whatever PViewForm says.
    if (IBrowserForm* form = Form()) form->StartQrCode(FFormQrCodeType, true);
}

void ZErezav::StartAfterDownload() {
    // The exchange makes a kept start run once; a later script update finds nothing. The test
    // below is for a kept start, not its value: a kept false still starts, just without showing
    // the form.
    const std::optional<bool> view = std::exchange(FStartAfterDownload, std::nullopt);
    if (!view || Terminating()) return;
    if (!FInjectJS->Ready()) {
        FBoxes->Error(ApplicationTitle(), FTranslatorInject.Text(TMsg::ConsoleWithoutInject));
        return;
    }
    FormQrCodeStart(*view);
}

void ZErezav::ConnectResult(bool ok, const QString& why) {
    // Cleared on success and failure alike, so a later connection result does not start the QR
    // step again.
    const bool pending = std::exchange(FQrStartPending, false);
    if (!ok) {
        qWarning("criação do navegador: %s", qPrintable(why));
        WriteConsoleLog(why, QStringLiteral("FALHA"));
        // The program says it where the operator looks (a browser missing, say).
        if (OnErroAndWarning) OnErroAndWarning(this, why, QString());
        // The error box is only for a QR start that was waiting; other failures are logged and
        // reported through the event alone.
        if (pending)
            FBoxes->Error(ApplicationTitle(), FTranslatorInject.Text(TMsg::ConsoleWithoutInject));
        return;
    }
    if (pending && !Terminating())
        if (IBrowserForm* form = Form()) form->StartQrCode(FFormQrCodeType, FQrStartView);
}

void ZErezav::FormQrCodeStop() {
    if (IBrowserForm* form = Form()) form->StopQrCode(FFormQrCodeType);
}

void ZErezav::FormQrCodeReloader() {
    if (IBrowserForm* form = Form()) form->ReloaderWeb();
}

void ZErezav::SetFormQrCodeType(TFormQrCodeType value) {
    if (value == FFormQrCodeType) return;
    // Refused once ready: the type and the status stay as they are.
    if (Fstatus == TStatusType::Inject_Initialized)
        throw EngineError(FTranslatorInject.Text(TMsg::NotAfterInitialization));
    // Runs on both ways out: if clearing the code or stopping the browser throws, the new type and
    // the disconnected status still take effect before the exception goes on.
    auto finish = [&] {
        FFormQrCodeType = value;
        SetStatus(TStatusType::Server_Disconnected);
    };
    try {
        ClearQrCode();
        if (IBrowserForm* form = Form()) form->StopWebBrowser();
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

bool ZErezav::FormQrCodeShowing() const {
    IBrowserForm* form = Form();
    if (!form) return false;
    switch (FFormQrCodeType) {
    case TFormQrCodeType::Ft_Desktop:
        return form->QrWindowShowing();
    case TFormQrCodeType::Ft_Http:
        return form->FormShowing();
    case TFormQrCodeType::Ft_None:
        break;
    }
    return false;
}

// Ft_None shows the form only once initialized and otherwise does nothing. The other two types
// need a form: without one they leave the switch and end in the error below.
void ZErezav::SetFormQrCodeShowing(bool) {
    IBrowserForm* form = Form();
    switch (FFormQrCodeType) {
    case TFormQrCodeType::Ft_Desktop:
        if (form) return form->ShowQrWindow(FFormQrCodeType);
        break;
    case TFormQrCodeType::Ft_Http:
        if (form) return form->ShowForm();
        break;
    case TFormQrCodeType::Ft_None:
        if (form && Fstatus == TStatusType::Inject_Initialized) form->ShowForm();
        return;
    }
    throw EngineError(FTranslatorInject.Text(TMsg::UnknownError));
}

bool ZErezav::Auth(bool PRaise) {
    if (Authenticated()) return true;
    // The text is that of Server_Disconnected whatever the current status, since the caller only
    // needs to know that there is no login.
    if (PRaise) throw EngineError(StatusToStr(TStatusType::Server_Disconnected, FTranslatorInject));
    return false;
}

// ---- closing

void ZErezav::Disconnect() {
    if (IsClosingStatus(Fstatus)) throw EngineError(FTranslatorInject.Text(TMsg::WaitFinishing));
    FReconnect->Disarm();
    EndConnection();
}

void ZErezav::EndConnection() {
    if (FEnding) return; // its Ended() is on the way
    FEnding = true;
    FEndForced = false;
    IBrowserForm* form = FDestruido ? nullptr : Form();
    FDestruido = true;
    if (!form) {
        // Nothing to end: told on the next turn, like an end that took its time. No form is
        // let go (one started meanwhile is a new one's).
        QMetaObject::invokeMethod(
            this, [this] { FinishEnding(false); }, Qt::QueuedConnection);
        return;
    }
    form->PostShutdownRequest();
    FEndBound.start(DisconnectBoundMs);
}

// Runs up to twice per end. After DisconnectBoundMs the browser is forced down and the timer
// starts again; after a further DisconnectGiveUpMs without a report the form is abandoned and the
// engine completes the end itself.
void ZErezav::EndBoundTick() {
    if (!FEnding) return;
    if (!FEndForced) {
        FEndForced = true;
        if (IBrowserForm* f = Form()) f->ForceBrowserDown();
        FEndBound.start(DisconnectGiveUpMs);
        return;
    }
    // A form that never reports its end is given up, so the host's closing ends.
    if (IBrowserForm* f = Form()) f->Abandon();
    // The form is let go before the status changes, so listeners to Inject_Destroy no longer reach
    // it through the engine.
    SetConsole(nullptr);
    FForms->Retire();
    SetStatus(TStatusType::Inject_Destroy); // ends the wait (FinishEnding)
    RaiseGetStatus();
}

// Completes an end once, whichever comes first: the form's report, the second time bound, or the
// queued call for an engine without a form. FEnding is cleared first, so latecomers return at the
// top.
void ZErezav::FinishEnding(bool formEnded) {
    if (!FEnding) return;
    FEnding = false;
    FEndBound.stop();
    // Only when a form ended: the timer lets go of whatever form is current when it fires, which
    // after an end without a form could be a new one.
    if (formEnded) FDestroyTmr.start();
    // Later: whoever hears it may end the application, and the form is still reporting.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // FEnding is false by now, so the condition given to the wait window in ShutDown holds
            // when it is asked to close.
            if (FShutDownWait) FShutDownWait->close();
            FShutDownWait.reset();
            emit Ended();
        },
        Qt::QueuedConnection);
}

void ZErezav::DestroyTimerTick() {
    FDestroyTmr.stop();
    SetConsole(nullptr);
    FForms->Retire();
}

void ZErezav::ShutDown(bool PWarning) {
    // Declining the question throws, so the caller's closing sequence stops there instead of going
    // on as if the shutdown had begun.
    if (PWarning &&
        !FBoxes->Confirm(ApplicationTitle(), FTranslatorInject.Text(TMsg::ConfirmShutDown)))
        throw SilentAbort();
    // A window needs a QApplication; a program with just a core application shuts down without
    // one. A repeated call keeps the window already shown.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) && !FShutDownWait) {
        FShutDownWait =
            std::make_unique<TShutDownWaitForm>(FTranslatorInject, [this] { return !FEnding; });
        FShutDownWait->show();
        if (auto* host = qobject_cast<QWidget*>(parent())) host->window()->hide();
    }
    try {
        Disconnect();
    } catch (...) {
        // If Disconnect refuses, this call has begun no end, so the wait window is removed before
        // the error goes on.
        FShutDownWait.reset();
        throw;
    }
}
