// libFuzzer target: phone number normalisation and display, under varied settings.
#include "model/uZErezav.AdjustNumber.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    ZErezavAdjusteNumber a;
    a.AutoAdjust = data[0] & 1;
    a.AllowOneDigitMore = data[0] & 2;
    a.LengthDDI = data[1] % 5;
    a.LengthDDD = data[2] % 5;
    a.LengthPhone = data[3] % 12;
    const QString n =
        QString::fromUtf8(reinterpret_cast<const char*>(data + 4), qsizetype(size - 4));
    try {
        QString id = a.FormatIn(n);
        if (id.isEmpty()) __builtin_trap(); // an empty identifier must have been an error
    } catch (const InvalidNumberError&) {
    }
    (void)a.FormatOut(n);
    return 0;
}
