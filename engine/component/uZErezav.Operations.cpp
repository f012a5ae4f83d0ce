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

void ZErezav::CheckMessages(const QStringList& ids) {
    if (Terminating() || !FConsole || ids.isEmpty()) return;
    HandOver({}, [ids](TFrmConsole& f) { f.CheckMessages(ids); }, false, {});
}

void ZErezav::FindSentMessages(const QString& PNumberPhone, const QString& PMessage,
                               const QString& PFileName, qint64 sinceMs) {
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
        const QByteArray bytes = file.read(limit + 1);
        if (bytes.size() > limit)
            return Refuse(done, prefix + QStringLiteral("arquivo maior que %1 MB").arg(limit >> 20),
                          id);
        if (file.error() != QFileDevice::NoError)
            return Refuse(done, prefix + FTranslatorInject.Text(TMsg::UnknownError), id);
        if (bytes.isEmpty())
            return Refuse(done, prefix + FTranslatorInject.Format(TMsg::FileError, id), id);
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

TChatClass* ZErezav::GetChat(int Pindex) const {
    if (!FConsole || !FConsole->ChatList()) return nullptr;
    const auto& items = FConsole->ChatList()->Result();
    if (Pindex < 0 || Pindex >= int(items.size())) return nullptr;
    return items[Pindex].get();
}
