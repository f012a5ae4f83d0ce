#include "component/uZErezav.Forms.h"

#include <QPointer>

IBrowserForm* TFormKeeping::Make(const TFormFactory& factory, ZErezav& engine) {
    Retire();
    FForm.reset(factory(engine));
    return FForm.get();
}

void TFormKeeping::Retire() {
    if (!FForm) return;
    FRetired.push_back(std::move(FForm));
    // Later: the form may be the one telling us it ended.
    QMetaObject::invokeMethod(
        this, [this] { FreeRetired(); }, Qt::QueuedConnection);
}

// The one place a form ends: never while one of its calls runs (it may be waiting below us).
void TFormKeeping::FreeRetired() {
    for (auto it = FRetired.begin(); it != FRetired.end();) {
        TFrmConsole& console = (*it)->Console();
        if (!console.Busy()) {
            it = FRetired.erase(it);
            continue;
        }
        QPointer<TFormKeeping> self(this);
        console.WhenIdle([self] {
            if (self)
                QMetaObject::invokeMethod(
                    self, [self] { self->FreeRetired(); }, Qt::QueuedConnection);
        });
        ++it;
    }
}

void TFormKeeping::EndAll() {
    if (FForm) FRetired.push_back(std::move(FForm));
    for (auto& form : FRetired) {
        TFrmConsole& console = form->Console();
        console.OnNotificationCenter = nullptr;
        console.OnErrorInternal = nullptr;
        console.OnGetAllContactList = nullptr;
        console.OnGetQrCode = nullptr;
        console.OnSendAccepted = nullptr;
        console.OnSendResult = nullptr;
        console.OnMessageAcks = nullptr;
        console.OnAccountStanding = nullptr;
        console.OnPageMissing = nullptr;
        console.OnPageCapabilities = nullptr;
        console.SetOwnerForm(nullptr);
    }
    FRetired.clear();
}
