#include "protocol/uZErezav.Console.h"
#include "settings/uZErezav.ConfigCEF.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QThread>
#include <utility>

namespace {
const QString kEmptyUnread =
    QStringLiteral("{\"name\":\"getUnreadMessages\",\"result\":\"{\\\"result\\\":[]}\"}");

// A value placed in a quoted script string.
QString Quoted(const QString& v) {
    // Trimmed first and escaped after, the reverse of Body, so line breaks at the ends get no
    // protection here.
    return EscapeForScript(TrimValue(v));
}
// A message body: blanks and control characters at either end go first, except line breaks,
// which are escaped and then trimmed, so a trailing line break still reaches the page.
QString Body(const QString& v) {
    // For example " oi\n " is cut to "oi\n": the scan from the end stops at the line break and
    // keeps it for the escaping.
    auto strip = [](QChar c) { return c.unicode() <= 0x20 && c != u'\r' && c != u'\n'; };
    qsizetype b = 0, e = v.size();
    while (b < e && strip(v[b]))
        ++b;
    while (e > b && strip(v[e - 1]))
        --e;
    return TrimValue(EscapeForScript(v.mid(b, e - b)));
}

QString LastPathComponent(const QString& path) {
    // With no separator both searches give -1, and -1 + 1 = 0 keeps the whole name. Either kind of
    // slash counts, and the later one wins.
    return path.mid(qMax(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
}
} // namespace

namespace {
QString NewKey() {
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    QString key = QStringLiteral("zrz");
    // Each word is filled with zeros to eight hex digits, so the key has a fixed length: 3 + 4 * 8
    // + 1 = 36 characters.
    for (quint32 w : words)
        key += QStringLiteral("%1").arg(w, 8, 16, QLatin1Char('0'));
    return key + u':';
}
} // namespace

TFrmConsole::TFrmConsole(QObject* parent)
    : QObject(parent), FChave(NewKey()), FChaveSonda(NewKey()) {}

QString TFrmConsole::Text(TMsg msg) const {
    // FOwner is a QPointer and turns null when the owner is destroyed. Testing it keeps the plain
    // FTranslator pointer, which belongs to the owner, from being used after that.
    return FTranslator && FOwner ? FTranslator->Text(msg)
                                 : MessageText(TLanguageInject::TL_Portugues_BR, msg);
}

QString TFrmConsole::WithKey(const QString& script, const QString& channel) const {
    return FillTemplate(script, {{"#ZEREZAV_CHAVE#", FChave}, {"#ZEREZAV_CANAL#", channel}});
}

QString TFrmConsole::ForProbe(const QString& script) const {
    return FillTemplate(script,
                        {{"#ZEREZAV_CHAVE#", FChaveSonda}, {"#ZEREZAV_CANAL#", FCanalSonda}});
}

TFrmConsole::~TFrmConsole() = default;

TFrmConsole::TCall::~TCall() {
    // The count goes down before the test, so only the end of the outermost call gets past it. The
    // callback is moved out before it runs: it runs once, and may register another.
    if (--FConsole.FCalls > 0 || !FConsole.FWhenIdle) return;
    auto then = std::exchange(FConsole.FWhenIdle, nullptr);
    then();
}

void TFrmConsole::WhenIdle(std::function<void()> then) {
    if (FCalls == 0) return then();
    // There is one slot: a later call replaces a callback that is still waiting.
    FWhenIdle = std::move(then);
}

void TFrmConsole::SetOwnerForm(QObject* owner) {
    if (owner == FOwner) return;
    FOwner = owner;
    // An owner that is no IConsoleOwner is accepted: it has no translator, and its page script is
    // not asked about.
    auto* engine = dynamic_cast<const IConsoleOwner*>(owner);
    FTranslator = engine ? &engine->Translator() : nullptr;
    if (!owner) return;
    // Thrown after the owner and its translator are stored, so the message comes in the owner's
    // language and the new owner stays set.
    if (!GlobalCEFApp || (engine && !engine->PageScriptReady()))
        throw EngineError(Text(TMsg::GlobalCEFAppNotStarted));
}

void TFrmConsole::Chromium1ConsoleMessage(const QString& message) {
    if (!FConsoleAttached) return;
    // The page's own code writes to the same console: its lines are never replies.
    const bool probe = message.startsWith(FChaveSonda);
    if (!probe && !message.startsWith(FChave)) {
        WriteConsoleLog(message.left(2000), QStringLiteral("CONSOLE IGNORADO"));
        return;
    }
    if (message.size() > kMaxConsoleLine) {
        WriteConsoleLog(QStringLiteral("linha de %1 caracteres acima do limite de %2: %3")
                            .arg(message.size())
                            .arg(kMaxConsoleLine)
                            .arg(message.mid(FChave.size(), 200)),
                        QStringLiteral("CONSOLE IGNORADO"));
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, probe, text = message.mid(FChave.size())] { HandleConsoleText(text, probe); },
        Qt::QueuedConnection);
}

void TFrmConsole::HandleConsoleText(const QString& text, bool probe) {
    if (!FConsoleAttached) return;
    TCall call(*this);
    if (!text.startsWith(QLatin1String("{\""))) {
        WriteConsoleLog(text, QStringLiteral("CONSOLE IGNORADO"));
        return;
    }
    if (text == kEmptyUnread) return;
    TPageEvent event = DecodeReply(text);
    // What runs before the page script tells the code and the standing, nothing else.
    if (probe && !std::holds_alternative<page_event::QrCode>(event) &&
        !std::holds_alternative<page_event::Standing>(event)) {
        WriteConsoleLog(text.left(2000), QStringLiteral("CONSOLE IGNORADO"));
        return;
    }
    Act(std::move(event));
}

// Each event of the page is acted on by its own overload.
void TFrmConsole::Act(TPageEvent event) {
    // The event is this function's own copy, handed on as a changeable reference, so an overload
    // may move data out of it, as the one for Chats does.
    std::visit([this](auto& e) { On(e); }, event);
}

using namespace page_event;

void TFrmConsole::On(Nothing&) {}

void TFrmConsole::On(EmptyList& e) {
    WriteConsoleLog(e.Json, QStringLiteral("CONSOLE"));
}

void TFrmConsole::On(Unknown& e) {
    WriteConsoleLog(e.Text, QStringLiteral("Classe Desconhecida"));
    if (OnErrorInternal) OnErrorInternal(this, Text(TMsg::UnknownReply), e.Text);
}

void TFrmConsole::On(BadReport& e) {
    // A report that is not what the page script writes: nothing is taken from it.
    WriteConsoleLog(QStringLiteral("%1 sem objeto JSON: %2").arg(e.Name, e.Why),
                    QStringLiteral("ERROR"));
}

void TFrmConsole::On(PageError& e) {
    WriteConsoleLog(e.Raw, QStringLiteral("WAPIError"));
    if (OnErrorInternal)
        OnErrorInternal(this, Text(TMsg::PageError).replace(QStringLiteral("%s"), e.Function),
                        e.Reason);
}

void TFrmConsole::On(Capabilities& e) {
    WriteConsoleLog(e.Summary, QStringLiteral("CAPACIDADES"));
    if (OnPageCapabilities) OnPageCapabilities(e.Summary);
    if (OnPageMissing) OnPageMissing(e.Version, e.Missing);
}

void TFrmConsole::On(SendAccepted& e) {
    WriteConsoleLog(e.Raw, QStringLiteral("ENVIO"));
    if (OnSendAccepted) OnSendAccepted(e.Function, e.Chat, e.Id, e.Ticket);
}

void TFrmConsole::On(SendResult& e) {
    WriteConsoleLog(e.Raw, QStringLiteral("ENVIO"));
    if (OnSendResult) OnSendResult(e);
}

void TFrmConsole::On(Acks& e) {
    if (OnMessageAcks) OnMessageAcks(e.List, e.Lookup, e.Key);
}

void TFrmConsole::TellLoginRefused(int reason) {
    Standing e;
    e.Account.refused.Reason = reason;
    e.Raw = QStringLiteral(R"({"result":{"cap":null,"timelock":null,"refused":{"reason":%1}}})")
                .arg(reason);
    On(e);
}

void TFrmConsole::On(Standing& e) {
    if (e.Raw == FStandingSaid) return;
    FStandingSaid = e.Raw;
    WriteConsoleLog(e.Raw, QStringLiteral("CONTA"));
    if (OnAccountStanding) OnAccountStanding(e.Account);
}

// ---- the data replies: any but a QR code hides the QR window

void TFrmConsole::On(OtherData&) {
    emit QrHidden();
}

void TFrmConsole::On(Contacts& e) {
    emit QrHidden();
    if (OnGetAllContactList) OnGetAllContactList(this, e.List.get());
}

void TFrmConsole::On(Chats& e) {
    emit QrHidden();
    // An unread list lives only as long as its notification, so the receiver must not keep the
    // pointer. The full list moves into FChatList and stays valid until the next one replaces it.
    if (e.Unread) {
        NotifyCenter(TTypeHeader::Th_GetUnreadMessages, e.List.get());
    } else {
        FChatList = std::move(e.List);
        NotifyCenter(TTypeHeader::Th_GetAllChats, FChatList.get());
    }
    // Cleared after the notification, so a GetAllChats made by the receiver during it is ignored.
    FgettingChats = false;
}

void TFrmConsole::On(Battery& e) {
    emit QrHidden();
    // Called directly because NotifyCenter passes an empty text; HeaderAtual therefore keeps its
    // earlier value.
    if (OnNotificationCenter)
        OnNotificationCenter(TTypeHeader::Th_GetBatteryLevel, e.Level, nullptr);
}

void TFrmConsole::On(QrCode& e) {
    ProcessQrCode(e.Code.get());
    NotifyCenter(TTypeHeader::Th_GetQrCodeWEB, nullptr);
}

void TFrmConsole::On(MyNumber& e) {
    emit QrHidden();
    if (OnNotificationCenter) OnNotificationCenter(TTypeHeader::Th_GetMyNumber, e.Number, nullptr);
}

void TFrmConsole::On(LoginChanged& e) {
    emit QrHidden();
    if (!e.LoggedIn) LoginLost();
}

void TFrmConsole::On(ValidNumber& e) {
    emit QrHidden();
    if (OnNotificationCenter)
        OnNotificationCenter(TTypeHeader::Th_GetCheckIsValidNumber, QString(), e.Check.get());
}

void TFrmConsole::On(Connected& e) {
    emit QrHidden();
    if (OnNotificationCenter)
        OnNotificationCenter(TTypeHeader::Th_GetCheckIsConnected, QString(), e.Check.get());
}

void TFrmConsole::ProcessQrCode(TQrCodeClass* qrCode) {
    if (!qrCode) return;
    // Either of the two bits is enough to hide the window.
    if (qrCode->Tags() & (QrTag(TQrCodeRet::TQR_Http) | QrTag(TQrCodeRet::TQR_Img))) {
        emit QrHidden();
        return;
    }
    TResultQRCodeClass* q = qrCode->Result();
    // With AImageDif() false nothing is emitted, and the window keeps what it shows.
    if (!q || !q->AImageDif()) return;
    // A code that did not decode has no picture to show: back to the animation.
    if (!q->AQrCodeSucess()) {
        emit QrAnimation();
        return;
    }
    // An exception must not travel on into Qt's event loop. Whether the picture or the engine's
    // callback fails, it is logged and the animation returns.
    try {
        q->SetInjectWorking(true);
        emit QrPicture(q->AQrCodeImage());
        if (OnGetQrCode) OnGetQrCode(this, q);
    } catch (const std::exception& e) {
        LogFailure(QStringLiteral("QR Code"), e);
        emit QrAnimation();
    }
}

void TFrmConsole::LoginLost() {
    TCall call(*this);
    // Timers and events are stopped before the engine is told, so no further reply is handled
    // while it reacts. Lines already queued are dropped by HandleConsoleText until AttachConsole
    // is called.
    emit LoginTimersStopped();
    DetachBrowserEvents();
    if (OnNotificationCenter)
        OnNotificationCenter(TTypeHeader::Th_ForceDisconnect, QString(), nullptr);
}

void TFrmConsole::NotifyCenter(TTypeHeader header, TClassPadrao* obj) {
    TCall call(*this);
    FHeaderAtual = header;
    // No event pumping here: the page's next reply is handled after this one, never inside it.
    if (OnNotificationCenter) OnNotificationCenter(header, QString(), obj);
}

void TFrmConsole::DetachBrowserEvents() {
    FConsoleAttached = false;
    emit EventsDetached();
}

void TFrmConsole::CompleteInitialization() {
    // GetAllContacts ignores repeated requests until this flag is cleared here; the contact reply
    // itself does not clear it.
    FgettingContact = false;
    NotifyCenter(TTypeHeader::Th_Initialized, nullptr);
}

// ---- execution

void TFrmConsole::Guard() const {
    if (!FConectado) throw NotConnectedError(Text(TMsg::NotConnected));
}

void TFrmConsole::ExecuteJS(const QString& PScript, bool deferred) {
    // The order decides what the caller sees: a runtime error returns silently, a missing
    // connection throws, and a missing page drops the script.
    if (GlobalCEFApp && GlobalCEFApp->ErrorInt()) return;
    Guard();
    if (!FPageOpen) return;
    if (!deferred) {
        RunInPage(PScript);
        return;
    }
    // Handed back to the event loop in order, with the form as context: when the form goes
    // first, Qt drops the call, and nothing outlives the form or the application.
    FDeferred.push_back(PScript);
    // Only the first script of a batch posts a flush: three calls in a row make sizes 1, 2 and 3,
    // and the one queued call runs all three. While held, none is posted.
    if (FDeferred.size() > 1 || FHoldDeferred) return;
    QMetaObject::invokeMethod(
        this, [this] { FlushDeferred(); }, Qt::QueuedConnection);
}

void TFrmConsole::HoldDeferred(bool hold) {
    FHoldDeferred = hold;
    // Scripts gathered during the hold posted no flush of their own, so one is made up for here. A
    // surplus flush finds the queue empty and does nothing.
    if (!hold && !FDeferred.empty())
        QMetaObject::invokeMethod(
            this, [this] { FlushDeferred(); }, Qt::QueuedConnection);
}

void TFrmConsole::FlushDeferred() {
    std::deque<QString> scripts;
    // The queue is emptied before anything runs. A script deferred meanwhile starts a new batch
    // with its own flush, and the loop below never walks a changing queue.
    scripts.swap(FDeferred);
    for (const QString& script : scripts)
        if (FPageOpen) RunInPage(script);
}

void TFrmConsole::ExecuteJSRaw(const QString& script) {
    // Skips the connection and runtime error checks of ExecuteJS, so it also works before the form
    // is connected.
    if (FPageOpen) RunInPage(script);
}

void TFrmConsole::RunInPage(const QString& script) {
    emit ScriptToRun(script);
}

void TFrmConsole::Logout() {
    ExecuteJS(FrmConsole_JS::Logout, false);
}

void TFrmConsole::Send(const QString& vNum, const QString& vText, quint64 ticket) {
    Guard();
    ExecuteJS(FillTemplate(FrmConsole_JS::Send, {{"#MSG_PHONE#", Quoted(vNum)},
                                                 {"#MSG_CORPO#", Body(vText)},
                                                 {"#MSG_TICKET#", QString::number(ticket)},
                                                 {"#MSG_SO#", Only()}}),
              false);
}

void TFrmConsole::SendBase64(const QString& vBase64, const QString& vNum, const QString& vFileName,
                             const QString& vText, quint64 ticket) {
    Guard();
    QString base64 = vBase64;
    base64.remove('\r').remove('\n');
    ExecuteJS(FillTemplate(FrmConsole_JS::SendBase64,
                           {{"#MSG_PHONE#", Quoted(vNum)},
                            {"#MSG_NOMEARQUIVO#", Quoted(LastPathComponent(vFileName))},
                            {"#MSG_CORPO#", Body(vText)},
                            {"#MSG_BASE64#", Quoted(base64)},
                            {"#MSG_TICKET#", QString::number(ticket)},
                            {"#MSG_SO#", Only()}}),
              false);
}

void TFrmConsole::SendContact(const QString& vNumDest, const QString& vNum, quint64 ticket) {
    Guard();
    ExecuteJS(FillTemplate(FrmConsole_JS::SendContact, {{"#MSG_PHONE_DEST#", Quoted(vNumDest)},
                                                        {"#MSG_PHONE#", Quoted(vNum)},
                                                        {"#MSG_TICKET#", QString::number(ticket)},
                                                        {"#MSG_SO#", Only()}}),
              false);
}

void TFrmConsole::SendLinkPreview(const QString& vNum, const QString& vLinkPreview,
                                  const QString& vText, quint64 ticket) {
    Guard();
    ExecuteJS(
        FillTemplate(FrmConsole_JS::SendLinkPreview, {{"#MSG_PHONE#", Quoted(vNum)},
                                                      {"#MSG_LINK#", Quoted(vLinkPreview)},
                                                      {"#MSG_CORPO#", Body(vText)},
                                                      {"#MSG_TICKET#", QString::number(ticket)},
                                                      {"#MSG_SO#", Only()}}),
        false);
}

void TFrmConsole::SendLocation(const QString& vNum, const QString& vLat, const QString& vLng,
                               const QString& vText, quint64 ticket) {
    Guard();
    ExecuteJS(FillTemplate(FrmConsole_JS::SendLocation, {{"#MSG_PHONE#", Quoted(vNum)},
                                                         {"#MSG_LAT#", Quoted(vLat)},
                                                         {"#MSG_LNG#", Quoted(vLng)},
                                                         {"#MSG_CORPO#", Body(vText)},
                                                         {"#MSG_TICKET#", QString::number(ticket)},
                                                         {"#MSG_SO#", Only()}}),
              false);
}

void TFrmConsole::CheckIsValidNumber(const QString& vNumber) {
    Guard();
    ExecuteJS(FillTemplate(FrmConsole_JS::CheckIsValidNumber, {{"#MSG_PHONE#", Quoted(vNumber)}}),
              true);
}

void TFrmConsole::ReadMessages(const QString& vID) {
    ExecuteJS(FillTemplate(FrmConsole_JS::ReadMessages, {{"#MSG_PHONE#", Quoted(vID)}}), true);
}

void TFrmConsole::DeleteMessages(const QString& vID) {
    ExecuteJS(FillTemplate(FrmConsole_JS::DeleteMessages, {{"#MSG_PHONE#", Quoted(vID)}}), true);
}

void TFrmConsole::ReadMessagesAndDelete(const QString& vID) {
    // Both scripts are deferred and run in the order queued, so the messages are marked read
    // before they are deleted.
    ReadMessages(vID.trimmed());
    DeleteMessages(vID.trimmed());
}

void TFrmConsole::GetAllContacts(bool PIgnorarLeitura1) {
    if (PIgnorarLeitura1) {
        // The page is not asked at all here; initialization is reported as complete at once.
        CompleteInitialization();
        return;
    }
    if (FgettingContact) return;
    FgettingContact = true;
    ExecuteJS(FrmConsole_JS::GetAllContacts, true);
}

void TFrmConsole::GetAllChats() {
    if (FgettingChats) return;
    FgettingChats = true;
    ExecuteJS(FrmConsole_JS::GetAllChats, true);
}

void TFrmConsole::GetUnreadMessages() {
    ExecuteJS(FrmConsole_JS::GetUnreadMessages, true);
}
void TFrmConsole::GetBatteryLevel() {
    ExecuteJS(FrmConsole_JS::GetBatteryLevel, true);
}
void TFrmConsole::GetMyNumber() {
    ExecuteJS(FrmConsole_JS::GetMyNumber, true);
}
void TFrmConsole::CheckDelivered() {
    ExecuteJS(FrmConsole_JS::CheckDelivered, true);
}
void TFrmConsole::CheckIsConnected() {
    ExecuteJS(FrmConsole_JS::CheckIsConnected, true);
}
void TFrmConsole::CheckLoggedIn() {
    ExecuteJS(FrmConsole_JS::CheckLoggedIn, true);
}
void TFrmConsole::CaptureQrCodeWeb() {
    ExecuteJS(FillTemplate(FrmConsole_JS::IfCanvas,
                           {{"#SCRIPT#", ForProbe(FrmConsole_JS::CaptureQrCodeWeb)}}),
              true);
}
void TFrmConsole::CaptureQrCodeForm() {
    ExecuteJS(FillTemplate(FrmConsole_JS::IfCanvas,
                           {{"#SCRIPT#", ForProbe(FrmConsole_JS::CaptureQrCodeForm)}}),
              true);
}

void TFrmConsole::CheckMessages(const QStringList& ids, quint64 key) {
    ExecuteJS(FillTemplate(FrmConsole_JS::CheckMessages,
                           {{"#MSG_IDS#", Quoted(ids.join(QStringLiteral(";")))},
                            {"#MSG_CHAVE_CONSULTA#", QString::number(key)}}),
              true);
}

void TFrmConsole::FindSentMessages(const QString& vNum, const QString& vText,
                                   const QString& vFileName, qint64 sinceMs, quint64 key) {
    ExecuteJS(FillTemplate(FrmConsole_JS::FindSentMessages,
                           {{"#MSG_PHONE#", Quoted(vNum)},
                            {"#MSG_CORPO#", Body(vText)},
                            {"#MSG_NOMEARQUIVO#", Quoted(LastPathComponent(vFileName))},
                            {"#MSG_DESDE#", QString::number(sinceMs)},
                            {"#MSG_CHAVE_CONSULTA#", QString::number(key)}}),
              true);
}

QString TFrmConsole::Only() const {
    return FKnownOnly ? QStringLiteral("conhecidos") : QString();
}

void TFrmConsole::StartMonitor(int Seconds) {
    // Runs without a connection check, unlike StopMonitor, which goes through ExecuteJS and throws
    // when not connected.
    ExecuteJSRaw(
        FillTemplate(FrmConsole_JS::StartMonitor, {{"#TEMPO#", QString::number(Seconds)}}));
}

void TFrmConsole::StopMonitor() {
    ExecuteJS(FrmConsole_JS::StopMonitor, false);
}
