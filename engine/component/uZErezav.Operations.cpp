#include "component/uZErezav.h"
#include "component/uZErezav.Steps.h"
#include "platform/SystemMemory.h"
#include "settings/uZErezav.ConfigCEF.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QThread>

using namespace zerezav_detail;

// ---- page operations: arguments checked here, the page step later on the UI thread

// A lookup's key comes from the tickets' counter: never one of a send, never reused.
quint64 ZErezav::CheckMessages(const QStringList& ids) {
    if (Terminating() || !FConsole || ids.isEmpty()) return 0;
    const quint64 key = NewTicket();
    HandOver({}, [ids, key](TFrmConsole& f) { f.CheckMessages(ids, key); }, false, {});
    return key;
}

quint64 ZErezav::FindSentMessages(const QString& PNumberPhone, const QString& PMessage,
                                  const QString& PFileName, qint64 sinceMs) {
    TStepDone none;
    const QString id = Recipient(PNumberPhone, none);
    if (id.isEmpty()) return 0;
    const quint64 key = NewTicket();
    HandOver({},
             [id, PMessage, PFileName, sinceMs, key](TFrmConsole& f) {
                 f.FindSentMessages(id, PMessage, PFileName, sinceMs, key);
             },
             false, {});
    return key;
}

// Returns the ticket of the send, or 0 when it was refused before hand-over. A caller can rely on
// 0 as the mark of refusal, since send tracking also treats ticket 0 as matching nothing.
quint64 ZErezav::Send(const QString& PNumberPhone, const QString& PMessage, TStepDone done) {
    const QString id = Recipient(PNumberPhone, done);
    if (id.isEmpty()) return 0;
    // The trimmed text only decides whether there is content: a message of three spaces is
    // refused, while " hi " goes to the page with its spaces.
    if (TrimValue(PMessage).isEmpty()) return Refuse(done, TMsg::NoContent, id), 0;
    // The ticket is drawn after the checks, so a refused message uses up no number.
    const quint64 t = NewTicket();
    // The lambda captures by value because it runs after this call has returned, when references
    // to the arguments would dangle.
    HandOver(
        id, [id, PMessage, t](TFrmConsole& f) { f.Send(id, PMessage, t); }, true, std::move(done),
        SendKind::Text, id, t);
    return t;
}

// Reads the file here, in the caller's call, and leaves the size and emptiness checks to
// SendFileData, which also draws the ticket. The page step therefore never depends on the file
// still being there.
quint64 ZErezav::SendFile(const QString& PNumberPhone, const QString& PFileName,
                          const QString& PMessage, TStepDone done) {
    const QString id = Recipient(PNumberPhone, done);
    if (id.isEmpty()) return 0;
    const QString prefix = FTranslatorInject.Text(TMsg::SendFilePrefix);
    const QString name = TrimValue(PFileName);
    // Joins the refusal and the 0 ticket in one expression, so each failed check can return it
    // directly. The prefix marks the error text as belonging to a file send.
    auto refuse = [&](const QString& why) { return Refuse(done, prefix + why, id), quint64(0); };
    // The trimmed name is what gets tested and opened, but the error quotes the name as the caller
    // gave it. isFile also turns away directories.
    if (name.isEmpty() || !QFileInfo(name).isFile())
        return refuse(FTranslatorInject.Format(TMsg::InvalidPath, PFileName));
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly)) return refuse(FTranslatorInject.Text(TMsg::UnknownError));
    // Bounded also when the file grew since the caller looked at it.
    const QByteArray bytes = file.read(FInjectConfig->MaxFileBytes() + 1);
    // A failed read still returns the bytes it got before the error, so without this check a
    // truncated file would go out as if it were whole.
    if (file.error() != QFileDevice::NoError)
        return refuse(FTranslatorInject.Text(TMsg::UnknownError));
    // At most one byte more than the limit was read, which is enough for SendFileData to see the
    // excess. With a limit of 1048576 bytes a larger file arrives as 1048577 bytes and is refused
    // there, without loading the rest.
    return SendFileData(PNumberPhone, PFileName, bytes, PMessage, std::move(done));
}

quint64 ZErezav::SendFileData(const QString& PNumberPhone, const QString& PFileName,
                              const QByteArray& bytes, const QString& PMessage, TStepDone done) {
    const QString id = Recipient(PNumberPhone, done);
    if (id.isEmpty()) return 0;
    const QString prefix = FTranslatorInject.Text(TMsg::SendFilePrefix);
    auto refuse = [&](const QString& why) { return Refuse(done, prefix + why, id), quint64(0); };
    const qint64 limit = FInjectConfig->MaxFileBytes();
    // A file of exactly the limit passes. The shift shows whole units of 1048576 bytes, rounded
    // down, so a limit of 1572864 bytes is reported as 1 MB.
    if (bytes.size() > limit)
        return refuse(QStringLiteral("arquivo maior que %1 MB").arg(limit >> 20));
    if (bytes.isEmpty()) return refuse(FTranslatorInject.Format(TMsg::FileError, id));
    // The whole content is encoded before hand-over, and the lambda keeps this string until the
    // step has run, so a waiting file takes more memory than its own size.
    const QString data = DataUriPrefix(PFileName) + Base64Lines(bytes);
    const quint64 t = NewTicket();
    HandOver(
        id,
        [id, data, PFileName, PMessage, t](TFrmConsole& f) {
            f.SendBase64(data, id, PFileName, PMessage, t);
        },
        true, std::move(done), SendKind::File, id, t);
    return t;
}

// Takes content that is already encoded and passes it on as given: only blankness is checked here,
// neither the encoding nor the size limit that SendFileData applies.
quint64 ZErezav::SendBase64(const QString& vBase64, const QString& vNum, const QString& vFileName,
                            const QString& vMess, TStepDone done) {
    const QString id = Recipient(vNum, done);
    if (id.isEmpty()) return 0;
    if (TrimValue(vBase64).isEmpty()) return Refuse(done, TMsg::NoContent, id), 0;
    const quint64 t = NewTicket();
    HandOver(
        id,
        [id, vBase64, vFileName, vMess, t](TFrmConsole& f) {
            f.SendBase64(vBase64, id, vFileName, vMess, t);
        },
        true, std::move(done), SendKind::File, id, t);
    return t;
}

quint64 ZErezav::SendContact(const QString& PNumberPhone, const QString& PNumber, TStepDone done) {
    const QString id = Recipient(PNumberPhone, done);
    if (id.isEmpty()) return 0;
    if (TrimValue(PNumber).isEmpty()) return Refuse(done, TMsg::NoContent, id), 0;
    const quint64 t = NewTicket();
    HandOver(
        {}, [id, PNumber, t](TFrmConsole& f) { f.SendContact(id, PNumber, t); }, true,
        std::move(done), SendKind::Text, id, t);
    return t;
}

quint64 ZErezav::SendLinkPreview(const QString& PNumberPhone, const QString& PVideoLink,
                                 const QString& PMessage, TStepDone done) {
    const QString id = Recipient(PNumberPhone, done);
    if (id.isEmpty()) return 0;
    if (TrimValue(PMessage).isEmpty()) return Refuse(done, TMsg::NoContent, id), 0;
    // The message is tested first, so when both are blank the refusal carries the recipient, and
    // only a blank link alone is reported with the link text.
    if (TrimValue(PVideoLink).isEmpty()) return Refuse(done, TMsg::NoContent, PVideoLink), 0;
    const quint64 t = NewTicket();
    HandOver(
        id,
        [id, PVideoLink, PMessage, t](TFrmConsole& f) {
            f.SendLinkPreview(id, PVideoLink, PMessage, t);
        },
        true, std::move(done), SendKind::Text, id, t);
    return t;
}

quint64 ZErezav::SendLocation(const QString& PNumberPhone, const QString& PLat, const QString& PLng,
                              const QString& PMessage, TStepDone done) {
    const QString id = Recipient(PNumberPhone, done);
    if (id.isEmpty()) return 0;
    if (TrimValue(PMessage).isEmpty()) return Refuse(done, TMsg::NoContent, id), 0;
    // Both coordinates are required, but only for being non-blank; their range is not checked. If
    // one is missing, the refusal shows the other: a blank latitude with longitude -46.6 gives
    // "-46.6".
    if (TrimValue(PLat).isEmpty() || TrimValue(PLng).isEmpty())
        return Refuse(done, TMsg::NoContent, PLat + PLng), 0;
    const quint64 t = NewTicket();
    HandOver(
        id,
        [id, PLat, PLng, PMessage, t](TFrmConsole& f) {
            f.SendLocation(id, PLat, PLng, PMessage, t);
        },
        true, std::move(done), SendKind::Text, id, t);
    return t;
}

// Draws no ticket because nothing is sent; the caller follows the step through done alone.
void ZErezav::CheckIsValidNumber(const QString& PNumberPhone, TStepDone done) {
    const QString id = Recipient(PNumberPhone, done);
    if (id.isEmpty()) return;
    HandOver(
        {}, [id](TFrmConsole& f) { f.CheckIsValidNumber(id); }, false, std::move(done));
}

void ZErezav::Logtout() {
    if (Terminating() || !FConsole) return;
    HandOver({}, [](TFrmConsole& f) { f.Logout(); }, false, {});
}

void ZErezav::CheckDelivered() {
    if (Terminating() || !FConsole) return;
    HandOver({}, [](TFrmConsole& f) { f.CheckDelivered(); }, true, {});
}

void ZErezav::GetUnReadMessages() {
    if (Terminating() || !FConsole) return;
    HandOver({}, [](TFrmConsole& f) { f.GetUnreadMessages(); }, true, {});
}

void ZErezav::ReadMessages(const QString& vID) {
    if (Terminating() || !FConsole) return;
    // The setting is read at each call, so changing it affects the next read and needs no restart.
    if (FInjectConfig->AutoDelete())
        FConsole->ReadMessagesAndDelete(vID);
    else
        FConsole->ReadMessages(vID);
}

void ZErezav::GetBatteryStatus() {
    if (FConsole) FConsole->GetBatteryLevel();
}

void ZErezav::CheckIsConnected() {
    if (FConsole) FConsole->CheckIsConnected();
}

void ZErezav::GetAllContacts() {
    if (FConsole) FConsole->GetAllContacts(false);
}

void ZErezav::GetAllChats() {
    if (FConsole) FConsole->GetAllChats();
}

// Answers null for a missing console, a list not yet loaded or an index outside it: with three
// chats, 0 to 2 are valid and 3 gives null. The chat stays owned by the list, so callers must not
// delete it or keep it beyond the list's life.
TChatClass* ZErezav::GetChat(int Pindex) const {
    if (!FConsole || !FConsole->ChatList()) return nullptr;
    const auto& items = FConsole->ChatList()->Result();
    if (Pindex < 0 || Pindex >= int(items.size())) return nullptr;
    return items[Pindex].get();
}
