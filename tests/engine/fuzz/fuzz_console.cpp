// libFuzzer target: console text -> recognise -> parse -> bind -> dispatch, plus direct
// binding of every response class. The first byte picks the path.
#include "model/uZErezav.Classes.h"
#include "protocol/uZErezav.Console.h"

#include <cstddef>
#include <cstdint>

namespace {
template <class T> void BindOne(const QString& text) {
    // Binding alone would leave the way back untested, so each bound object is also written out as
    // JSON.
    auto obj = CreateFrom<T>(text);
    (void)obj->ToJsonString();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The selector byte must exist before it is read; with size 0 the size - 1 below would wrap
    // around.
    if (size == 0) return 0;
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    // Remainders 0 to 2 share the console path, giving it three of the eight values; 7 falls to
    // the default.
    switch (data[0] % 8) {
    case 0:
    case 1:
    case 2: {
        TFrmConsole form;
        form.SetPageOpen(false);
        form.SetConectado(true);
        form.OnNotificationCenter = [](TTypeHeader, const QString&, TClassPadrao* o) {
            // Some notifications may carry no object.
            if (o) (void)o->ToJsonString();
        };
        form.OnErrorInternal = [](QObject*, const QString&, const QString&) {};
        form.OnGetAllContactList = [](QObject*, TRetornoAllContacts*) {};
        form.OnGetQrCode = [](QObject*, TResultQRCodeClass*) {};
        form.HandleConsoleText(text);
        form.AttachConsole();
        form.HandleConsoleText(text); // a second time: the QR code is no longer new
        break;
    }
    case 3:
        BindOne<TChatList>(text);
        break;
    case 4:
        BindOne<TMessagesClass>(text);
        break;
    case 5:
        BindOne<TChatClass>(text);
        break;
    case 6: {
        try {
            // The top bit picks the tag without disturbing the choice of case: 0x06 and 0x86 both
            // leave remainder 6, and only the second passes TQR_Data.
            auto qr = TQrCodeClass::Create(text, data[0] & 0x80 ? QrTag(TQrCodeRet::TQR_Data) : 0);
        } catch (const SilentAbort&) {
        }
        ForgetLastQrCode();
        break;
    }
    default: {
        BindOne<TPresenceClass>(text);
        BindOne<TGroupMetadataClass>(text);
        BindOne<TResponseMyNumber>(text);
        PrunedIndentedJson(text);
        break;
    }
    }
    return 0;
}
