/*
 * Drives a browser form holding a WhatsApp page: it builds the form at login, turns the page's
 * notifications into status changes and host callbacks, and takes the form down again. Page
 * operations travel as jobs: a public call resolves the recipient, HandOver draws a ticket, and
 * RunReadySteps runs the jobs on the UI thread in ticket order. A message send also stands in
 * FPending from just before its script runs until an answer, the loss of the page or a long
 * silence takes it out. Jobs may be handed over from other threads, so the step queue has a mutex.
 * The page is recycled while nothing is queued or unanswered, and jobs handed over meanwhile wait
 * until it is back.
 */
#include "uZErezav.h"
#include "platform/SystemMemory.h"
#include "uZErezav.ConfigCEF.h"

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
// In these two statuses a shutdown is under way: FormQrCodeStart shows an error instead of
// starting, and Disconnect throws instead of closing a second time.
bool IsClosingStatus(TStatusType s) {
    return s == TStatusType::Inject_Destroying || s == TStatusType::Server_Disconnecting;
}

} // namespace

// Cuts the base64 text into lines of 76 characters with CR LF between them and none after the
// last. 100 bytes encode to 136 characters, which become lines of 76 and 60 plus one break, 138 in
// all; the reserve of 140 covers that without growing. Empty input gives an empty string.
QString Base64Lines(const QByteArray& bytes) {
    const QByteArray b64 = bytes.toBase64();
    QString out;
    out.reserve(b64.size() + b64.size() / 76 * 2 + 2);
    for (qsizetype i = 0; i < b64.size(); i += 76) {
        if (i > 0) out += QStringLiteral("\r\n");
        out += QString::fromLatin1(b64.mid(i, 76));
    }
    return out;
}

namespace {
// A spinning ring of dots: the wait window's activity indicator.
class TActivityIndicator : public QWidget {
  public:
    explicit TActivityIndicator(QWidget* parent) : QWidget(parent) {
        setFixedSize(48, 48);
        FTimer.setInterval(80);
        // Twelve steps of 80 ms make one turn of the ring in about a second. The ring turns only
        // while events are processed, so it stands still if the UI thread blocks.
        QObject::connect(&FTimer, &QTimer::timeout, this, [this] {
            FStep = (FStep + 1) % kDots;
            update();
        });
        FTimer.start();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(width() / 2.0, height() / 2.0);
        for (int i = 0; i < kDots; ++i) {
            // Steps since the bright spot passed dot i; adding kDots keeps the left side of the
            // modulo from going negative. With FStep 2, dot 2 has age 0 and is opaque, dot 1 has
            // age 1 and alpha 11/12, and dot 3 has age 11 and alpha 1/12.
            const int age = (FStep - i + kDots) % kDots;
            QColor c(40, 90, 160);
            c.setAlphaF(1.0 - age / double(kDots));
            p.setBrush(c);
            p.setPen(Qt::NoPen);
            // Each dot is rotated from the same centred axes; without the save and restore the
            // angles would add up from one dot to the next.
            p.save();
            p.rotate(360.0 * i / kDots);
            p.drawEllipse(QPointF(0, -18), 4, 4);
            p.restore();
        }
    }

  private:
    static constexpr int kDots = 12;
    QTimer FTimer;
    int FStep = 0;
};

// "Aguarde.. Finalizando o ZErezav..": closes only once the engine has ended.
class TShutDownWaitForm : public QDialog {
  public:
    // CustomizeWindowHint switches the default title bar buttons off and no close button is asked
    // for again. mayClose is kept and asked at each close event, so what it captures must outlive
    // the window.
    TShutDownWaitForm(const TTranslatorInject& tr, std::function<bool()> mayClose)
        : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                               Qt::WindowMinMaxButtonsHint | Qt::WindowStaysOnTopHint),
          FMayClose(std::move(mayClose)) {
        setObjectName(QStringLiteral("ShutDownWaitForm"));
        setWindowTitle(tr.Text(TMsg::ShutDownCaption));
        setFixedSize(298, 124);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto* panel = new QWidget(this);
        panel->setObjectName(QStringLiteral("Panel"));
        panel->setFixedWidth(81);
        auto* panelLayout = new QHBoxLayout(panel);
        panelLayout->setContentsMargins(0, 0, 0, 0);
        panelLayout->addWidget(new TActivityIndicator(panel), 0, Qt::AlignCenter);
        layout->addWidget(panel);
        auto* label = new QLabel(tr.Text(TMsg::ShutDownLabel), this);
        label->setObjectName(QStringLiteral("Label"));
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        QFont f = label->font();
        f.setPointSize(10);
        label->setFont(f);
        label->setContentsMargins(8, 8, 8, 8);
        layout->addWidget(label, 1);
        // Centres on the primary screen, or leaves the placing to the window system when there is
        // none. On a 1920x1080 screen at the origin the centre is (959, 539), the window's own is
        // (148, 61), and the window lands at (811, 478).
        if (QScreen* screen = QGuiApplication::primaryScreen())
            move(screen->geometry().center() - rect().center());
    }

  protected:
    void closeEvent(QCloseEvent* e) override {
        // An ignored close event keeps the window open. Code that must remove it before the engine
        // has ended has to hide or destroy it, as ShutDown does when Disconnect throws.
        if (FMayClose())
            e->accept();
        else
            e->ignore();
    }

  private:
    std::function<bool()> FMayClose;
};
} // namespace

// ---- worker threads

struct ZErezav::PageJob {
    // Drawn by HandOver under the queue's lock; it fixes the job's place in line before its delay
    // begins.
    quint64 Ticket = 0;
    // The recipient whose chat is marked read before the step; empty for none.
    QString ReadMark;
    // Gets the console as it is when the job runs, not as it was at hand-over, so it must capture
    // its values by copy and no console pointer.
    std::function<void(TFrmConsole&)> Step;
    // Called through Finish, which empties it, so it is told at most once. For a message send
    // RunStep moves it into the PendingSend.
    TStepDone Done;
    // A message send waits for the page's answer; its chat checks the pairing.
    SendKind Kind = SendKind::None;
    QString Chat;
};

// A send handed to the page, waiting for its answer. Done is empty once told.
struct ZErezav::PendingSend {
    QString Chat;
    // Empty until PageAccepted stores the id the page reported. TakeAnswered reads an empty id as
    // a send the page has not taken yet.
    QString Id;
    TStepDone Done;
    // When it goes unanswered (ms of the engine's clock), and its bound in seconds.
    qint64 Deadline = 0;
    int BoundSec = 0;
};

namespace {
// How long a send told unanswered still waits for its late answer (the page script's own
// look for WhatsApp's answer ends after as long).
constexpr qint64 kForgetToldMs = 30 * 60 * 1000;

// Moves the callback out and empties the slot before calling it, so a callback that leads back
// here finds nothing to tell again. The explicit null is needed because a moved-from std::function
// is left in an unspecified state.
void Finish(TStepDone& done, TStepResult result) {
    if (!done) return;
    TStepDone d = std::move(done);
    done = nullptr;
    d(result);
}
TStepResult Refusal(const QString& why) {
    TStepResult r;
    r.kind = TStepResult::Kind::Refused;
    r.Error = why;
    return r;
}
} // namespace

// The steps handed over, in ticket order, which is the order of hand-over. A step waits out its
// random delay on a timer of the UI thread and runs once every step before it has run. Hand-over
// may come from any thread, hence the lock.
struct ZErezav::StepQueue {
    // Guards the flags, counters and map below. Engine is set once in the constructor and then
    // just read. No Done callback or step may run with this lock held, since either may hand over
    // another step and lock it again.
    std::mutex Mutex;
    bool Stopping = false;
    quint64 NextTicket = 0;
    // The ticket whose turn it is. It equals NextTicket when every step handed over has been taken
    // out, which is what QueueIdle tests.
    quint64 NextToRun = 0;
    // Steps whose delay is over, by ticket. If ticket 0 waits 700 ms and ticket 1 waits 100 ms,
    // ticket 1 lies here for some 600 ms until 0 arrives, and then both run in order.
    std::map<quint64, std::shared_ptr<PageJob>> Ready;
    // One drain call at a time waits in the event queue, however many steps are ready.
    bool DrainPosted = false;
    ZErezav* Engine = nullptr;

    // With the mutex held.
    void PostLocked(const std::shared_ptr<PageJob>& job) {
        Ready[job->Ticket] = job;
        if (DrainPosted) return;
        DrainPosted = true;
        ZErezav* engine = Engine;
        // Queued even on the UI thread: a direct call would lock the mutex already held here, and
        // would run the step inside the caller's own call. With the engine as context, Qt drops
        // the call if the engine is destroyed first.
        QMetaObject::invokeMethod(
            engine, [engine] { engine->RunReadySteps(); }, Qt::QueuedConnection);
    }
};

// ---- construction

ZErezav::ZErezav(QObject* AOwner, Environment env) : QObject(AOwner) {
    // Each part the environment leaves empty gets its default here. The default termination test
    // also counts a missing application object as terminating.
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
    connect(&FRecycleTmr, &QTimer::timeout, this, [this] { CheckRecycle(); });
    FClock.start();
    FAnswerTmr.setSingleShot(true);
    FAnswerTmr.setTimerType(Qt::PreciseTimer);
    connect(&FAnswerTmr, &QTimer::timeout, this, [this] { AnswerBoundsPassed(); });

    FDestroyTmr.setSingleShot(false);
    FDestroyTmr.setInterval(1200);
    connect(&FDestroyTmr, &QTimer::timeout, this, [this] { DestroyTimerTick(); });

    FDestruido = false;
    FGetBatteryLevel = -1;
    FFormQrCodeType = TFormQrCodeType::Ft_Http;
    // Comes before the GlobalCEFApp check because that error takes its text from the translator.
    SetLanguageInject(TLanguageInject::TL_Portugues_BR);
    Fversion = zerezav_versions::ZErezav;
    Fstatus = TStatusType::Server_Disconnected;

    // Throwing here leaves the object unbuilt: ~ZErezav does not run, and the members constructed
    // so far are released by their own destructors.
    if (!GlobalCEFApp || !GlobalCEFApp->IniFIle())
        throw EngineError(QStringLiteral("\r\n") +
                          FTranslatorInject.Text(TMsg::GlobalCEFAppNotStarted));

    FInjectConfig = std::make_unique<ZErezavConfig>(this);
    FInjectConfig->OnNotificationCenter = [this](TTypeHeader h, const QString& v, TClassPadrao* o) {
        Int_OnNotificationCenter(h, v, o);
    };
    // Starting values, which the host may change later. HandOver uses the auto delay as the bound
    // of a random wait in milliseconds, and the low-battery limit is compared with a percentage
    // from 0 to 100.
    FInjectConfig->SetAutoDelay(1000);
    FInjectConfig->SetSecondsMonitor(3);
    FInjectConfig->SetControlSend(true);
    FInjectConfig->SetLowBatteryIs(30);
    FInjectConfig->SetControlSendTimeSec(8);

    FAdjustNumber = std::make_unique<ZErezavAdjusteNumber>(this);

    FInjectJS = std::make_unique<ZErezavJS>(this, *FBoxes, FTranslatorInject);
    FInjectJS->OnUpdateJS = [this](QObject* s) { Int_OnUpdateJS(s); };
    FInjectJS->OnErrorInternal = [this](QObject* s, const QString& e, const QString& i) {
        Int_OnErroInterno(s, e, i);
    };
}

ZErezav::~ZErezav() {
    // A destructor is noexcept by default, so an exception leaving it would end the program; it is
    // logged here instead.
    try {
        FormQrCodeStop();
    } catch (const std::exception& e) {
        LogFailure(QStringLiteral("fim do ZErezav"), e); // the form is going anyway
    }
    // The forms go with their engine and report to nobody on the way.
    if (FForm) FRetired.push_back(std::move(FForm));
    for (auto& form : FRetired) {
        // These callbacks capture the engine, so they are emptied before FRetired.clear() destroys
        // the forms; otherwise a form reporting its own end would call into an engine being torn
        // down.
        TFrmConsole& console = form->Console();
        console.OnNotificationCenter = nullptr;
        console.OnErrorInternal = nullptr;
        console.OnGetAllContactList = nullptr;
        console.OnGetQrCode = nullptr;
        console.SetOwnerForm(nullptr);
    }
    FRetired.clear();
    {
        std::lock_guard lock(FSteps->Mutex);
        // From here HandOver returns without queueing, and a delay that ends posts nothing. Steps
        // dropped this way get no callback.
        FSteps->Stopping = true;
    }
    FDestroyTmr.stop();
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

// Relies on TMsg listing its status texts in the same order as TStatusType and without gaps: the
// status with value 3 takes the third message after StatusInjectInitialized. A status added to one
// enum needs its place in the other.
QString ZErezav::StatusToStr(TStatusType status, const TTranslatorInject& translator) {
    return translator.Text(
        TMsg(static_cast<int>(TMsg::StatusInjectInitialized) + static_cast<int>(status)));
}

QString ZErezav::StatusToStr() const {
    return StatusToStr(Fstatus, FTranslatorInject);
}

void ZErezav::SetOnLowBattery(std::function<void(QObject*)> handler) {
    FOnLowBattery = std::move(handler);
    // The form watches the battery just as long as a handler is set. With no form yet,
    // EnsureConsole passes the same flag when it creates one.
    if (IBrowserForm* form = Form()) form->SetMonitorLowBattry(bool(FOnLowBattery));
}

// Null whenever there is no console. Ask again after anything that pumps messages or calls the
// host, because the form may have gone in between.
IBrowserForm* ZErezav::Form() const {
    return FrmConsole ? FrmConsole->Form() : nullptr;
}

bool ZErezav::PageScriptReady() const {
    return FInjectJS && FInjectJS->Ready();
}

bool ZErezav::Terminating() const {
    return FTerminating();
}

void ZErezav::SetStatus(TStatusType s) {
    // Apart from the constructor's starting value, Fstatus changes only here, which ties the
    // recycle timer to Inject_Initialized: entering that status starts it and any other status
    // stops it.
    Fstatus = s;
    if (s == TStatusType::Inject_Initialized) {
        // A running timer is left alone so a repeated notification does not put the check off.
        // During a recycle it stays stopped, and RecycleFinished starts it again.
        if (!FRecycleTmr.isActive() && !FRecycling) FRecycleTmr.start(RecycleCheckMs);
        return;
    }
    FRecycleTmr.stop();
    // The form ended while its page was recycled: what waited will not be sent.
    if (FRecycling && s == TStatusType::Inject_Destroy) {
        FRecycling = false;
        RefuseWaiting(FTranslatorInject.Text(TMsg::NotConnected));
    }
}

// Takes the steps out one at a time and frees the lock before telling each, as the callback may
// hand over a new one. It stops at the first ticket still in its delay: with 4, 5 and 7 ready and
// 4 next, 4 and 5 are refused and 7 stays until 6 is ready.
void ZErezav::RefuseWaiting(const QString& why) {
    for (;;) {
        std::shared_ptr<PageJob> job;
        {
            std::lock_guard lock(FSteps->Mutex);
            auto it = FSteps->Ready.find(FSteps->NextToRun);
            if (it == FSteps->Ready.end()) return;
            job = it->second;
            FSteps->Ready.erase(it);
            ++FSteps->NextToRun;
        }
        Finish(job->Done, Refusal(why));
    }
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
    // Text and info are captured by value, because the caller's references may be gone when the UI
    // thread gets to them.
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
    // Notifications that only set a status and announce it.
    static const std::pair<TTypeHeader, TStatusType> kPlainStatus[] = {
        {TTypeHeader::Th_Abort, TStatusType::Server_Disconnected},
        {TTypeHeader::Th_Disconnecting, TStatusType::Server_Disconnecting},
        {TTypeHeader::Th_Connecting, TStatusType::Server_Connecting},
        {TTypeHeader::Th_ConnectingNoPhone, TStatusType::Server_ConnectingNoPhone},
        {TTypeHeader::Th_Destroy, TStatusType::Inject_Destroy},
        {TTypeHeader::Th_Destroying, TStatusType::Inject_Destroying},
    };
    // A kind found in the table returns before the switch, so it must not also be given a case
    // there.
    for (const auto& [header, status] : kPlainStatus)
        if (header == PTypeHeader) {
            SetStatus(status);
            // The form has ended: the console reference goes, and the engine frees the form.
            if (PTypeHeader == TTypeHeader::Th_Destroy) {
                // Cleared before the status event, so a host that logs in again from its handler
                // gets a new form from EnsureConsole instead of the one that ended.
                FrmConsole = nullptr;
                RetireForm();
            }
            RaiseGetStatus();
            return;
        }
    switch (PTypeHeader) {
    case TTypeHeader::Th_AlterConfig:
        if (IBrowserForm* form = Form()) form->SetZoom(FInjectConfig->Zoom());
        break;
    case TTypeHeader::Th_GetCheckIsValidNumber:
        if (FrmConsole && OnGetCheckIsValidNumber) {
            // The cast gives null for a missing object or one of another class, and then no event
            // is raised.
            auto* check = dynamic_cast<TResponseCheckIsValidNumber*>(PReturnClass);
            if (check) OnGetCheckIsValidNumber(this, check->FNumber, check->FResult);
        }
        break;
    case TTypeHeader::Th_GetAllChats:
    case TTypeHeader::Th_GetUnreadMessages: {
        auto* chats = dynamic_cast<TChatList*>(PReturnClass);
        // Both kinds carry a chat list, so anything else is an error raised to the notifier,
        // whether or not the host has set a handler.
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
    case TTypeHeader::Th_ConnectedDown:
        // The host hears of the loss first, because Disconnect does not return until the form has
        // ended or been given up.
        SetStatus(TStatusType::Server_ConnectedDown);
        RaiseGetStatus();
        Disconnect();
        break;
    case TTypeHeader::Th_ForceDisconnect:
        if (OnDisconnectedBrute) OnDisconnectedBrute(this);
        Disconnect();
        break;
    case TTypeHeader::Th_Initialized:
        SetStatus(TStatusType::Inject_Initialized);
        if (OnAfterInitialize) OnAfterInitialize(this);
        RaiseGetStatus();
        break;
    case TTypeHeader::Th_Initializing:
        if (FrmConsole) {
            FrmConsole->GetMyNumber();
            // Pumps messages, during which the form may end and clear FrmConsole; hence the second
            // test on the next line.
            WaitProcessing(40);
            if (FrmConsole) FrmConsole->GetAllContacts(true);
        }
        RaiseGetStatus();
        break;
    case TTypeHeader::Th_GetMyNumber:
        FMyNumber = FAdjustNumber->FormatOut(PValue);
        if (OnGetMyNumber) OnGetMyNumber(this);
        break;
    case TTypeHeader::Th_GetBatteryLevel: {
        // Linked devices are no longer told the phone's battery: the page answers "unknown",
        // which is kept as unknown (-1) and raises no low-battery event.
        bool ok = false;
        const int level = PValue.trimmed().toInt(&ok);
        // "87" gives 87 and " 15 " gives 15, while "101", "-5" or a word gives -1.
        FGetBatteryLevel = ok && level >= 0 && level <= 100 ? level : -1;
        FBatteryAnswered = true;
        if (FOnLowBattery && FGetBatteryLevel >= 0) {
            // The limit itself counts as low: with a limit of 30 and a low-battery handler set, 30
            // raises that event and 31 reports the level instead.
            if (FGetBatteryLevel <= FInjectConfig->LowBatteryIs())
                FOnLowBattery(this);
            else if (OnGetBatteryLevel)
                OnGetBatteryLevel(this);
        }
        break;
    }
    case TTypeHeader::Th_GetCheckIsConnected:
        if (FrmConsole && OnIsConnected) {
            if (auto* check = dynamic_cast<TResponseCheckIsConnected*>(PReturnClass))
                OnIsConnected(this, check->FResult);
        }
        break;
    case TTypeHeader::Th_Disconnected:
        SetConnectedState(false);
        ClearQrCode();
        // Sends already with the page are told NoAnswer rather than Refused, as the page may have
        // taken them before the connection went.
        AbandonPending(FTranslatorInject.Text(TMsg::NotConnected));
        break;
    case TTypeHeader::Th_Connected:
        SetConnectedState(true);
        ClearQrCode();
        break;
    default:
        break;
    }
}

void ZErezav::SetConnectedState(bool connected) {
    // A repeated Connected is dropped whole, so OnConnected fires once for each connection.
    // OnDisconnected likewise needs the status to be Server_Connected; from any other status a
    // loss changes nothing and raises OnGetStatus alone.
    if (connected && Fstatus == TStatusType::Server_Connected) return;
    if (connected) {
        SetStatus(TStatusType::Server_Connected);
        if (IBrowserForm* form = Form()) form->StopQrCaptureTimer();
        if (OnConnected) OnConnected(this);
    } else if (Fstatus == TStatusType::Server_Connected) {
        SetStatus(TStatusType::Server_Disconnected);
        if (IBrowserForm* form = Form()) form->DisConnect();
        if (OnDisconnected) OnDisconnected(this);
    }
    RaiseGetStatus();
}

void ZErezav::ClearQrCode() {
    if (!OnGetQrCode) return;
    // An empty result tells the host to take the old code off its display. This method holds the
    // object, so a handler should not keep the pointer after it returns.
    auto empty = CreateFrom<TResultQRCodeClass>(QStringLiteral("{\"result\":[]}"));
    OnGetQrCode(this, empty.get());
}

// ---- login and QR code

bool ZErezav::EnsureConsole() {
    // After an error of the browser library no new form is tried; the answer just says whether a
    // console already exists.
    if (GlobalCEFApp && GlobalCEFApp->ErrorInt()) return FrmConsole != nullptr;
    if (FrmConsole) return true;
    try {
        // The page script comes first: a form is created only when the script is ready, and
        // otherwise the method returns false without one.
        FInjectJS->UpdateNow();
        if (FInjectJS->Ready()) {
            FDestruido = false;
            if (!FFormFactory) return false;
            // A form still owned from the last session is set aside for FreeRetired. Assigning
            // over it would destroy it on the spot, perhaps inside one of its own calls.
            RetireForm();
            FForm.reset(FFormFactory(*this));
            IBrowserForm* form = FForm.get();
            if (!form) return false;
            TFrmConsole& console = form->Console();
            FrmConsole = &console;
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
                                            const QString& id) { PageAccepted(fn, chat, id); };
            console.OnSendResult = [this](const QString& fn, const QString& chat, const QString& id,
                                          const QString& error) {
                PageAnswered(fn, chat, id, error);
            };
            // A lookup answers a question of the host and is passed on as one list; otherwise each
            // acknowledgement becomes an event of its own.
            console.OnMessageAcks = [this](const QList<TMessageAck>& acks, bool lookup) {
                if (lookup) {
                    if (OnMessageAcks) OnMessageAcks(this, acks);
                } else if (OnMessageAck) {
                    for (const TMessageAck& a : acks)
                        OnMessageAck(this, a);
                }
            };
            console.OnPageCapabilities = [this](const QString& summary) {
                if (OnPageCapabilities) OnPageCapabilities(this, summary);
            };
            console.OnGetQrCode = [this](QObject* s, TResultQRCodeClass* qr) {
                if (OnGetQrCode) OnGetQrCode(s, qr);
            };
            // Last, so that whatever the form reports while connecting finds FrmConsole and the
            // callbacks above in place.
            form->Connect();
        }
    } catch (const std::exception& e) {
        LogFailure(QStringLiteral("criação do navegador"), e);
        return false;
    }
    return FrmConsole != nullptr;
}

void ZErezav::FormQrCodeStart(bool PViewForm) {
    if (Terminating()) return;
    // Noted before EnsureConsole may create the console: an existing page has to be reloaded,
    // while a new one has just been connected.
    const bool existed = FrmConsole != nullptr;
    if (IsClosingStatus(Fstatus)) {
        FBoxes->Error(ApplicationTitle(), FTranslatorInject.Text(TMsg::PreviousSessionClosing));
        return;
    }
    // PViewForm counts only when starting from one of the two ended statuses. For a session
    // already under way the form is asked to show itself.
    bool view = true;
    if (Fstatus == TStatusType::Inject_Destroy || Fstatus == TStatusType::Server_Disconnected) {
        if (!EnsureConsole()) {
            FBoxes->Error(ApplicationTitle(), FTranslatorInject.Text(TMsg::ConsoleWithoutInject));
            return;
        }
        view = PViewForm;
        if (existed) FormQrCodeReloader();
    }
    WaitProcessing(30);
    if (IBrowserForm* form = Form()) form->StartQrCode(FFormQrCodeType, view);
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
    // Runs on both paths, so the new type and the disconnected status take effect even when the
    // host's QR handler or the browser throws; the exception then goes on to the caller.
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

void ZErezav::SetFormQrCodeShowing(bool) {
    IBrowserForm* form = Form();
    // Without a form the first two types fall through to the error below. Ft_None returns quietly
    // in every case and shows the form only once the session is initialized.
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
    if (PRaise) throw EngineError(StatusToStr(TStatusType::Server_Disconnected, FTranslatorInject));
    return false;
}

// ---- closing

void ZErezav::Disconnect() {
    if (IsClosingStatus(Fstatus)) throw EngineError(FTranslatorInject.Text(TMsg::WaitFinishing));
    // Once the form has been closed, further calls do nothing until EnsureConsole builds a new one
    // and clears the flag. It is set before the waits below, where a notification may lead back
    // here.
    if (FDestruido) return;
    FDestruido = true;
    if (IBrowserForm* form = Form()) {
        form->PostShutdownRequest();
        auto ended = [this] { return Fstatus == TStatusType::Inject_Destroy; };
        // The closing goes in three stages: a request with 6 seconds to comply, then the browser
        // forced down with DisconnectGiveUpMs more, then the form abandoned. The form is asked for
        // again at each stage because it may end during a wait.
        if (!WaitUntil(6000, ended)) {
            if (IBrowserForm* f = Form()) f->ForceBrowserDown();
            // A form that never reports its end is given up, so the host's closing ends.
            if (!WaitUntil(DisconnectGiveUpMs, ended)) {
                if (IBrowserForm* f = Form()) f->Abandon();
                FrmConsole = nullptr;
                RetireForm();
                // Set by hand since no notification will do it. ShutDown's wait window needs this
                // status to close, and a new login is accepted from it.
                SetStatus(TStatusType::Inject_Destroy);
                RaiseGetStatus();
            }
        }
    }
    FDestroyTmr.start();
}

void ZErezav::DestroyTimerTick() {
    // The timer repeats, so it has to be stopped here to tick just once for each disconnect.
    FDestroyTmr.stop();
    FrmConsole = nullptr;
    RetireForm();
}

void ZErezav::RetireForm() {
    if (!FForm) return;
    // Moving leaves FForm empty, so a second call does nothing and a new form can take its place
    // at once.
    FRetired.push_back(std::move(FForm));
    // Later: the form may be the one telling us it ended.
    QMetaObject::invokeMethod(
        this, [this] { FreeRetired(); }, Qt::QueuedConnection);
}

// The one place a form ends: never while one of its calls runs (it may be waiting below us).
void ZErezav::FreeRetired() {
    for (auto it = FRetired.begin(); it != FRetired.end();) {
        TFrmConsole& console = (*it)->Console();
        if (!console.Busy()) {
            it = FRetired.erase(it);
            continue;
        }
        QPointer<ZErezav> self(this);
        // A busy form stays in the list and asks for another pass when its call ends. That pass is
        // queued again, because the form is still on the stack when it reports being idle, and the
        // guarded pointer covers an engine that has gone by then.
        console.WhenIdle([self] {
            if (self)
                QMetaObject::invokeMethod(
                    self, [self] { self->FreeRetired(); }, Qt::QueuedConnection);
        });
        ++it;
    }
}

void ZErezav::ShutDown(bool PWarning) {
    // Declining throws SilentAbort before anything is closed or hidden, so a caller that goes on
    // to exit must let it pass through.
    if (PWarning &&
        !FBoxes->Confirm(ApplicationTitle(), FTranslatorInject.Text(TMsg::ConfirmShutDown)))
        throw SilentAbort();
    std::unique_ptr<TShutDownWaitForm> wait;
    // Widgets need a QApplication; under a plain core application the shutdown runs without the
    // wait window.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        wait = std::make_unique<TShutDownWaitForm>(
            FTranslatorInject, [this] { return Fstatus == TStatusType::Inject_Destroy; });
        wait->show();
        if (auto* host = qobject_cast<QWidget*>(parent())) host->window()->hide();
    }
    try {
        Disconnect();
    } catch (...) {
        // Hidden, not closed: closeEvent would ignore the close because the engine has not ended.
        if (wait) wait->hide();
        throw;
    }
    if (wait) wait->close();
}

// ---- page operations

QString ZErezav::Recipient(const QString& PNumberPhone, TStepDone& done) {
    // An empty result means the refusal has been told and the caller just returns. A number
    // FormatIn rejects leaves as an exception instead, without calling done.
    if (Terminating() || !FrmConsole) {
        Tell(done, FTranslatorInject.Text(TMsg::NotConnected));
        return {};
    }
    QString id;
    try {
        id = FAdjustNumber->FormatIn(PNumberPhone);
    } catch (const InvalidNumberError&) {
        throw InvalidNumberError(FTranslatorInject.Text(TMsg::InvalidNumber));
    }
    if (!id.contains(u'@')) {
        Refuse(done, FTranslatorInject.Text(TMsg::InvalidNumber), id);
        return {};
    }
    return id;
}

// A page operation that hands nothing over says so to its callback too, on the UI thread.
void ZErezav::Tell(TStepDone& done, const QString& why) {
    if (!done) return;
    // On the UI thread the callback runs before the page operation returns to its caller, so
    // callers must be ready for that. From a worker it is moved into a queued call and leaves the
    // caller's slot empty.
    if (QThread::currentThread() == thread()) {
        Finish(done, Refusal(why));
        return;
    }
    QMetaObject::invokeMethod(
        this, [done = std::move(done), why] { done(Refusal(why)); }, Qt::QueuedConnection);
}

void ZErezav::Refuse(TStepDone& done, const QString& text, const QString& info) {
    Warn(text, info);
    Tell(done, text);
}

void ZErezav::Refuse(TStepDone& done, TMsg msg, const QString& info) {
    Refuse(done, FTranslatorInject.Text(msg), info);
}

void ZErezav::HandOver(const QString& readMark, std::function<void(TFrmConsole&)> step,
                       bool randomWait, TStepDone done, SendKind kind, const QString& chat) {
    auto job = std::make_shared<PageJob>();
    job->ReadMark = readMark;
    job->Step = std::move(step);
    job->Done = std::move(done);
    job->Kind = kind;
    job->Chat = chat;
    // Zero when the operation asks for no random wait or the configured delay is not positive;
    // such a step is posted at once but still waits for earlier tickets.
    const int delay = randomWait && FInjectConfig->AutoDelay() > 0
                          ? FRandom->Below(FInjectConfig->AutoDelay())
                          : 0;
    {
        std::lock_guard lock(FSteps->Mutex);
        if (FSteps->Stopping) return;
        // Drawn before the delay starts, so a short delay cannot overtake an earlier step with a
        // long one.
        job->Ticket = FSteps->NextTicket++;
        // Nothing to wait for: straight back to the UI thread, in the same order.
        if (delay <= 0) return FSteps->PostLocked(job);
    }
    // The delay is a timer on the UI thread (started there when the hand-over came from another
    // thread); the timer goes with the engine.
    auto wait = [this, job, delay] {
        QTimer::singleShot(delay, Qt::PreciseTimer, this, [this, job] {
            std::lock_guard lock(FSteps->Mutex);
            if (!FSteps->Stopping) FSteps->PostLocked(job);
        });
    };
    // QTimer needs a thread with an event loop, which a worker may not have, so the worker asks
    // the UI thread to start the timer.
    if (QThread::currentThread() == thread())
        wait();
    else
        QMetaObject::invokeMethod(this, wait, Qt::QueuedConnection);
}

void ZErezav::RunReadySteps() {
    {
        std::lock_guard lock(FSteps->Mutex);
        // Cleared before the queue is read: a step posted from now on queues a fresh drain.
        // Cleared after the loop, a step added just past the last look would be left with no drain
        // to run it.
        FSteps->DrainPosted = false;
    }
    // Steps handed over while the page is recycled wait for its page script, in their order.
    if (FRecycling) return;
    for (;;) {
        std::shared_ptr<PageJob> job;
        {
            std::lock_guard lock(FSteps->Mutex);
            auto it = FSteps->Ready.find(FSteps->NextToRun);
            // A gap means the next ticket is still in its delay. Nothing needs to be remembered,
            // as that step posts a drain itself when it becomes ready.
            if (it == FSteps->Ready.end()) return;
            job = it->second;
            FSteps->Ready.erase(it);
            ++FSteps->NextToRun;
        }
        RunStep(job);
    }
}

void ZErezav::RunStep(const std::shared_ptr<PageJob>& job) {
    auto refuse = [&](const QString& why) { Finish(job->Done, Refusal(why)); };
    // The form may have gone since the hand-over (or while its scripts ran): then the step does
    // nothing more.
    QPointer<TFrmConsole> form(FrmConsole);
    // True when the console was destroyed, and also when the engine has let go of it or taken
    // another while this step was running.
    auto gone = [&] { return !form || FrmConsole != form; };
    if (gone()) return refuse(FTranslatorInject.Text(TMsg::NotConnected));
    // A message send waits in line before its script runs: its answer may come at once.
    std::shared_ptr<PendingSend> pending;
    if (job->Kind != SendKind::None) {
        pending = std::make_shared<PendingSend>();
        pending->Chat = job->Chat;
        pending->Done = std::move(job->Done);
        FPending.push_back(pending);
    }
    // For a message send the callback has moved to pending, so job->Done is empty and refusing the
    // job would tell nobody. If an answer has already taken the send out of line, both lines below
    // do nothing.
    auto fail = [&](const QString& why) {
        if (!pending) return refuse(why);
        FPending.erase(std::remove(FPending.begin(), FPending.end(), pending), FPending.end());
        Finish(pending->Done, Refusal(why));
    };
    // The step runs its deferred scripts itself, in their order, as it goes.
    form->HoldDeferred(true);
    // Releases the hold on every way out, including the early returns, and checks the guarded
    // pointer because the form may have ended during the step.
    auto release = qScopeGuard([&form] {
        if (form) form->HoldDeferred(false);
    });
    try {
        if (!job->ReadMark.isEmpty()) {
            form->ReadMessages(job->ReadMark);
            // The read mark is a deferred script: the form's deferred scripts run now, in their
            // order, so the page sees the read mark first.
            form->FlushDeferred();
            if (gone()) return fail(FTranslatorInject.Text(TMsg::NotConnected));
        }
        job->Step(*form);
        // The step's own deferred scripts reach the page now too, so pages see steps in order.
        if (form) form->FlushDeferred();
    } catch (const std::exception& e) {
        return fail(QString::fromUtf8(e.what()));
    }
    if (!pending) {
        TStepResult ran;
        // Ran says that the step's scripts were given to the page, not what the page made of them.
        ran.kind = TStepResult::Kind::Ran;
        return Finish(job->Done, ran);
    }
    // The bound counts from here, so the random delay and the time spent behind other steps do not
    // use it up.
    AwaitAnswer(pending, job->Kind);
}

void ZErezav::AwaitAnswer(const std::shared_ptr<PendingSend>& pending, SendKind kind) {
    pending->BoundSec = kind == SendKind::File ? FInjectConfig->SendFileBoundSec()
                                               : FInjectConfig->SendTextBoundSec();
    // A bound of 60 s taken at clock 5000 gives a deadline of 65000. The multiplication is done in
    // 64 bits because a large bound times 1000 could overflow an int.
    pending->Deadline = FClock.elapsed() + qint64(pending->BoundSec) * 1000;
    ArmAnswerTimer(pending->Deadline);
}

// One timer for every send in line, set for the earliest bound.
void ZErezav::ArmAnswerTimer(qint64 deadline) {
    const qint64 due = qMax<qint64>(0, deadline - FClock.elapsed());
    // The timer is only ever brought forward. With 40 s left and a new send due in 60 s it stays
    // as it is, and AnswerBoundsPassed arms it for the later one. A deadline already past gives 0,
    // which fires at the next turn of the event loop.
    if (!FAnswerTmr.isActive() || due < FAnswerTmr.remainingTime()) FAnswerTmr.start(int(due));
}

// The sends whose bound has passed are told so; they are kept in line: an answer may still
// come, and pairs with them then.
void ZErezav::AnswerBoundsPassed() {
    const qint64 now = FClock.elapsed();
    // Told long ago and still unanswered: the page no longer looks for their answer either.
    FPending.erase(std::remove_if(FPending.begin(), FPending.end(),
                                  [now](const auto& p) {
                                      return !p->Done && now - p->Deadline > kForgetToldMs;
                                  }),
                   FPending.end());
    // Copied first: a callback may hand over or answer sends meanwhile.
    const auto pending = FPending;
    for (const auto& p : pending) {
        if (!p->Done) {
            // The extra millisecond matters because the test above is strict: at exactly
            // kForgetToldMs past the bound the send would still be kept.
            ArmAnswerTimer(p->Deadline + kForgetToldMs + 1);
            continue;
        }
        if (p->Deadline > now) {
            ArmAnswerTimer(p->Deadline);
            continue;
        }
        TStepResult r;
        r.kind = TStepResult::Kind::NoAnswer;
        r.MessageId = p->Id;
        r.Chat = p->Chat;
        r.Error = FTranslatorInject.Format(TMsg::NoAnswer, QString::number(p->BoundSec));
        // Empties Done in the object FPending shares, so the send stays in line but is not told
        // again.
        Finish(p->Done, r);
    }
}

// The page takes its sends in hand-over order; from there each waits for WhatsApp on its own,
// so answers may come in any order. An answer names its message when the page held one.
std::shared_ptr<ZErezav::PendingSend> ZErezav::FirstPending(const QString& chat, bool wantId) {
    for (const auto& p : FPending)
        if (p->Chat == chat && (!wantId || p->Id.isEmpty())) return p;
    return nullptr;
}

void ZErezav::PageAccepted(const QString&, const QString& chat, const QString& id) {
    // Ids go to the oldest send of the chat that has none: of two sends to one chat, the first
    // acceptance names the first and the next names the second. An id that fits no send is still
    // reported to the host.
    if (auto p = FirstPending(chat, true)) p->Id = id;
    if (OnSendAccepted) OnSendAccepted(this, chat, id);
}

// The send an answer belongs to: by its message id, else the first of its chat the page had
// not taken yet. Sends handed over before it that the page never took will not be answered
// (the page went on without them); those it took still wait for WhatsApp.
std::shared_ptr<ZErezav::PendingSend> ZErezav::TakeAnswered(const QString& chat,
                                                            const QString& id) {
    // Three tries, from the surest match to the weakest: the same id, then the chat's first send
    // without an id, then the chat's first send of any kind. The last covers an answer whose id
    // differs from the accepted one.
    auto mine = FPending.end();
    if (!id.isEmpty())
        mine = std::find_if(FPending.begin(), FPending.end(),
                            [&](const auto& p) { return p->Chat == chat && p->Id == id; });
    if (mine == FPending.end())
        mine = std::find_if(FPending.begin(), FPending.end(),
                            [&](const auto& p) { return p->Chat == chat && p->Id.isEmpty(); });
    if (mine == FPending.end())
        mine = std::find_if(FPending.begin(), FPending.end(),
                            [&](const auto& p) { return p->Chat == chat; });
    if (mine == FPending.end()) return nullptr;
    std::vector<std::shared_ptr<PendingSend>> lost;
    // Looks at everything ahead of the match, in any chat. With X (no id), Y (m1) and Z (no id) in
    // line, an answer for m1 takes Y, reports X as lost and leaves Z. FPending must keep mine
    // valid while earlier elements are erased, as std::list does.
    for (auto it = FPending.begin(); it != mine;) {
        if ((*it)->Id.isEmpty()) {
            lost.push_back(*it);
            it = FPending.erase(it);
        } else {
            ++it;
        }
    }
    auto found = *mine;
    FPending.erase(mine);
    // Told after the line has been put in order, since a callback may hand over or answer further
    // sends.
    for (const auto& p : lost) {
        TStepResult r;
        r.kind = TStepResult::Kind::NoAnswer;
        r.Error = FTranslatorInject.Text(TMsg::UnknownError);
        Finish(p->Done, r);
    }
    return found;
}

void ZErezav::PageAnswered(const QString& function, const QString& chat, const QString& id,
                           const QString& error) {
    // Taken out of line before any event is raised, so handlers see a line without this send.
    std::shared_ptr<PendingSend> mine = TakeAnswered(chat, id);
    if (!error.isEmpty()) Warn(FTranslatorInject.Format(TMsg::PageError, function), error);
    if (OnSendAnswered) OnSendAnswered(this, chat, id, error);
    // An answer that fits no send has still been reported above. One that comes after the bound
    // finds its send with Done already empty, so OnSendAnswered is the host's only word of it.
    if (!mine) return;
    TStepResult r;
    r.Chat = chat;
    if (error.isEmpty()) {
        r.kind = TStepResult::Kind::Sent;
        r.MessageId = id.isEmpty() ? mine->Id : id;
    } else {
        r.kind = TStepResult::Kind::Refused;
        r.MessageId = mine->Id;
        r.Error = error;
    }
    Finish(mine->Done, r);
}

// The page went away: what it had not answered never will be.
void ZErezav::AbandonPending(const QString& why) {
    // The line is emptied before the callbacks run, because they may add to it. The clear makes
    // sure of that, as a moved-from container may hold anything.
    auto pending = std::move(FPending);
    FPending.clear();
    for (const auto& p : pending) {
        TStepResult r;
        r.kind = TStepResult::Kind::NoAnswer;
        r.MessageId = p->Id;
        r.Error = why;
        Finish(p->Done, r);
    }
}

// ---- recycling

bool ZErezav::QueueIdle() const {
    // A send told unanswered stays in FPending until it is answered or forgotten, so it holds off
    // a recycle all that time.
    if (!FPending.empty()) return false;
    std::lock_guard lock(FSteps->Mutex);
    return FSteps->NextToRun == FSteps->NextTicket;
}

bool ZErezav::CheckRecycle() {
    if (FRecycling || Fstatus != TStatusType::Inject_Initialized || Terminating() || !GlobalCEFApp)
        return false;
    IBrowserForm* form = Form();
    if (!form || !QueueIdle()) return false;
    // What the sends freed goes back to the system before the program is measured.
    ReleaseFreeMemory();
    const int limitMb = GlobalCEFApp->RecycleMemoryMb;
    const int ageMin = GlobalCEFApp->RecycleAgeMinutes;
    const quint64 before = FResidentMemory();
    QString reason;
    // Memory is tried before age, and a limit of 0 turns either off. A limit that a fresh page
    // already exceeded is skipped, or every check would recycle again. The product is 64-bit
    // because 2048 MB is 2147483648 bytes, one more than an int holds.
    if (limitMb > 0 && limitMb != FLimitBelowFreshPageMb && before > quint64(limitMb) * 1024 * 1024)
        reason = FTranslatorInject.Format(TMsg::RecycleByMemory, QString::number(limitMb));
    else if (ageMin > 0 && form->PageAgeMs() >= qint64(ageMin) * 60 * 1000)
        reason = FTranslatorInject.Format(TMsg::RecycleByAge, QString::number(ageMin));
    if (reason.isEmpty()) return false;
    // Set before the form is asked, so steps handed over from now on stay queued and no second
    // recycle begins.
    FRecycling = true;
    FRecycleTmr.stop();
    QPointer<ZErezav> self(this);
    form->RecyclePage([self, reason, before](bool ok) {
        if (self) self->RecycleFinished(ok, reason, before);
    });
    return true;
}

void ZErezav::RecycleFinished(bool loginKept, const QString& reason, quint64 before) {
    TPageRecycle r;
    r.Reason = reason;
    r.Before = before;
    r.LoginKept = loginKept;
    // Whole units of 1048576 bytes, rounded down: 1600000000 bytes are shown as 1525.
    auto mb = [](quint64 bytes) { return QString::number(bytes >> 20); };
    if (!loginKept) {
        r.Summary = FTranslatorInject.Text(TMsg::RecycleLostLogin).arg(reason, mb(before));
        WriteConsoleLog(r.Summary, QStringLiteral("RECICLAGEM"));
        // The page came back at the QR code: the login is lost as if the phone had ended it,
        // and what waited is refused once the form is gone. Later: the form is still in the
        // call that told us, and the disconnect ends it.
        QMetaObject::invokeMethod(
            this,
            [this, r] {
                if (OnPageRecycled) OnPageRecycled(this, r);
                if (FrmConsole && Fstatus == TStatusType::Inject_Initialized)
                    FrmConsole->LoginLost();
                // If ending the form has already brought Inject_Destroy, SetStatus has cleared the
                // flag and refused the waiting steps, and nothing is left to do.
                if (!FRecycling) return;
                FRecycling = false;
                RefuseWaiting(FTranslatorInject.Text(TMsg::NotConnected));
            },
            Qt::QueuedConnection);
        return;
    }
    FRecycling = false;
    if (Fstatus == TStatusType::Inject_Initialized) FRecycleTmr.start(RecycleCheckMs);
    // Drains that came during the recycle returned without running anything, so a new one is
    // needed for the steps that waited.
    QMetaObject::invokeMethod(
        this, [this] { RunReadySteps(); }, Qt::QueuedConnection);
    // Measured after a pause, so the figure shows the new page once it has settled rather than
    // while it loads.
    QTimer::singleShot(RecycleSettleMs, this, [this, r]() mutable {
        r.After = FResidentMemory();
        r.Summary =
            FTranslatorInject.Text(TMsg::PageRecycled)
                .arg(r.Reason, QString::number(r.Before >> 20), QString::number(r.After >> 20));
        WriteConsoleLog(r.Summary, QStringLiteral("RECICLAGEM"));
        if (OnPageRecycled) OnPageRecycled(this, r);
        const int limitMb = GlobalCEFApp ? GlobalCEFApp->RecycleMemoryMb : 0;
        // Still above the limit with a fresh page, so recycling cannot bring it down. The limit is
        // remembered, which stops CheckRecycle from using it and gives one warning for that value;
        // another value is tried anew.
        if (limitMb > 0 && r.After > quint64(limitMb) * 1024 * 1024 &&
            FLimitBelowFreshPageMb != limitMb) {
            FLimitBelowFreshPageMb = limitMb;
            Warn(FTranslatorInject.Format(TMsg::RecycleLimitTooLow, QString::number(limitMb)),
                 QString::number(r.After >> 20) + QStringLiteral(" MB"));
        }
    });
}

void ZErezav::CheckMessages(const QStringList& ids) {
    if (Terminating() || !FrmConsole || ids.isEmpty()) return;
    // Goes through the queue without a random wait, so it runs after the sends handed over before
    // it.
    HandOver({}, [ids](TFrmConsole& f) { f.CheckMessages(ids); }, false, {});
}

void ZErezav::FindSentMessages(const QString& PNumberPhone, const QString& PMessage,
                               const QString& PFileName, qint64 sinceMs) {
    // There is no callback to tell, so a refusal shows at most as a warning to the host.
    TStepDone none;
    const QString id = Recipient(PNumberPhone, none);
    if (id.isEmpty()) return;
    HandOver({},
             [id, PMessage, PFileName, sinceMs](TFrmConsole& f) {
                 f.FindSentMessages(id, PMessage, PFileName, sinceMs);
             },
             false, {});
}

void ZErezav::Send(const QString& PNumberPhone, const QString& PMessage, TStepDone done) {
    const QString id = Recipient(PNumberPhone, done);
    if (id.isEmpty()) return;
    // Blank text is refused, but what is sent is the message as given, with its outer blanks. The
    // id serves three times: as read mark, as recipient and as the chat the answer is paired by.
    if (TrimValue(PMessage).isEmpty()) return Refuse(done, TMsg::NoContent, id);
    HandOver(
        id, [id, PMessage](TFrmConsole& f) { f.Send(id, PMessage); }, true, std::move(done),
        SendKind::Text, id);
}

void ZErezav::SendFile(const QString& PNumberPhone, const QString& PFileName,
                       const QString& PMessage, TStepDone done) {
    const QString id = Recipient(PNumberPhone, done);
    if (id.isEmpty()) return;
    const QString prefix = FTranslatorInject.Text(TMsg::SendFilePrefix);
    // The trimmed name opens the file, while the name as given decides the data prefix and goes to
    // the page.
    const QString name = TrimValue(PFileName);
    if (name.isEmpty() || !QFileInfo(name).isFile())
        return Refuse(done, prefix + FTranslatorInject.Format(TMsg::InvalidPath, PFileName), id);
    QString data;
    {
        QFile file(name);
        if (!file.open(QIODevice::ReadOnly))
            return Refuse(done, prefix + FTranslatorInject.Text(TMsg::UnknownError), id);
        // Bounded also when the file grew since the caller looked at it.
        const qint64 limit = FInjectConfig->MaxFileBytes();
        // One byte past the limit is enough to tell: with a limit of 16777216 a file of that size
        // passes, and a larger one yields 16777217 bytes and is refused without being read to its
        // end.
        const QByteArray bytes = file.read(limit + 1);
        if (bytes.size() > limit)
            return Refuse(done, prefix + QStringLiteral("arquivo maior que %1 MB").arg(limit >> 20),
                          id);
        // Tested before the empty check, so a failed read is not reported as an empty file.
        if (file.error() != QFileDevice::NoError)
            return Refuse(done, prefix + FTranslatorInject.Text(TMsg::UnknownError), id);
        if (bytes.isEmpty())
            return Refuse(done, prefix + FTranslatorInject.Format(TMsg::FileError, id), id);
        // Read and encoded at hand-over, on the caller's thread; the file may change or vanish
        // afterwards without affecting the send.
        data = DataUriPrefix(PFileName) + Base64Lines(bytes);
    }
    HandOver(
        id,
        [id, data, PFileName, PMessage](TFrmConsole& f) {
            f.SendBase64(data, id, PFileName, PMessage);
        },
        true, std::move(done), SendKind::File, id);
}

void ZErezav::SendBase64(const QString& vBase64, const QString& vNum, const QString& vFileName,
                         const QString& vMess, TStepDone done) {
    const QString id = Recipient(vNum, done);
    if (id.isEmpty()) return;
    if (TrimValue(vBase64).isEmpty()) return Refuse(done, TMsg::NoContent, id);
    // The data goes to the page as given, with no prefix added and no size limit applied here,
    // unlike SendFile.
    HandOver(
        id,
        [id, vBase64, vFileName, vMess](TFrmConsole& f) {
            f.SendBase64(vBase64, id, vFileName, vMess);
        },
        true, std::move(done), SendKind::File, id);
}

void ZErezav::SendContact(const QString& PNumberPhone, const QString& PNumber, TStepDone done) {
    const QString id = Recipient(PNumberPhone, done);
    if (id.isEmpty()) return;
    if (TrimValue(PNumber).isEmpty()) return Refuse(done, TMsg::NoContent, id);
    // No read mark is passed, so the chat is not marked read first. Only the recipient goes
    // through the number formatting; the contact's number is passed on as given.
    HandOver(
        {}, [id, PNumber](TFrmConsole& f) { f.SendContact(id, PNumber); }, true, std::move(done),
        SendKind::Text, id);
}

void ZErezav::SendLinkPreview(const QString& PNumberPhone, const QString& PVideoLink,
                              const QString& PMessage, TStepDone done) {
    const QString id = Recipient(PNumberPhone, done);
    if (id.isEmpty()) return;
    if (TrimValue(PMessage).isEmpty()) return Refuse(done, TMsg::NoContent, id);
    if (TrimValue(PVideoLink).isEmpty()) return Refuse(done, TMsg::NoContent, PVideoLink);
    HandOver(
        id,
        [id, PVideoLink, PMessage](TFrmConsole& f) { f.SendLinkPreview(id, PVideoLink, PMessage); },
        true, std::move(done), SendKind::Text, id);
}

void ZErezav::SendLocation(const QString& PNumberPhone, const QString& PLat, const QString& PLng,
                           const QString& PMessage, TStepDone done) {
    const QString id = Recipient(PNumberPhone, done);
    if (id.isEmpty()) return;
    if (TrimValue(PMessage).isEmpty()) return Refuse(done, TMsg::NoContent, id);
    // Either coordinate being blank refuses the send; the warning carries both joined, which shows
    // the one that was filled in.
    if (TrimValue(PLat).isEmpty() || TrimValue(PLng).isEmpty())
        return Refuse(done, TMsg::NoContent, PLat + PLng);
    HandOver(
        id,
        [id, PLat, PLng, PMessage](TFrmConsole& f) { f.SendLocation(id, PLat, PLng, PMessage); },
        true, std::move(done), SendKind::Text, id);
}

void ZErezav::CheckIsValidNumber(const QString& PNumberPhone, TStepDone done) {
    const QString id = Recipient(PNumberPhone, done);
    if (id.isEmpty()) return;
    // With no send kind, done reports Ran as soon as the script is with the page. The verdict on
    // the number comes separately through OnGetCheckIsValidNumber.
    HandOver(
        {}, [id](TFrmConsole& f) { f.CheckIsValidNumber(id); }, false, std::move(done));
}

void ZErezav::Logtout() {
    if (Terminating() || !FrmConsole) return;
    // Queued, so sends handed over earlier reach the page before the logout does.
    HandOver({}, [](TFrmConsole& f) { f.Logout(); }, false, {});
}

void ZErezav::CheckDelivered() {
    if (Terminating() || !FrmConsole) return;
    HandOver({}, [](TFrmConsole& f) { f.CheckDelivered(); }, true, {});
}

void ZErezav::GetUnReadMessages() {
    if (Terminating() || !FrmConsole) return;
    HandOver({}, [](TFrmConsole& f) { f.GetUnreadMessages(); }, true, {});
}

void ZErezav::ReadMessages(const QString& vID) {
    if (Terminating() || !FrmConsole) return;
    // Calls the console directly, not through HandOver, so it does not wait for steps still in the
    // queue.
    if (FInjectConfig->AutoDelete())
        FrmConsole->ReadMessagesAndDelete(vID);
    else
        FrmConsole->ReadMessages(vID);
}

void ZErezav::GetBatteryStatus() {
    if (FrmConsole) FrmConsole->GetBatteryLevel();
}

void ZErezav::CheckIsConnected() {
    if (FrmConsole) FrmConsole->CheckIsConnected();
}

void ZErezav::GetAllContacts() {
    if (FrmConsole) FrmConsole->GetAllContacts(false);
}

void ZErezav::GetAllChats() {
    if (FrmConsole) FrmConsole->GetAllChats();
}

TChatClass* ZErezav::GetChat(int Pindex) const {
    // Null without a console, before a chat list has arrived, or for an index out of range; with
    // three chats 0 to 2 are valid. The list keeps ownership, so the pointer must not be deleted
    // or kept beyond the list.
    if (!FrmConsole || !FrmConsole->ChatList()) return nullptr;
    const auto& items = FrmConsole->ChatList()->Result();
    if (Pindex < 0 || Pindex >= int(items.size())) return nullptr;
    return items[Pindex].get();
}
