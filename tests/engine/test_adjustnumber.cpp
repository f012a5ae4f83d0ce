/*
 * Checks how phone numbers are completed into chat identifiers and how they are laid out for
 * display. Tables of input and expected text run through one ZErezavAdjusteNumber each, first with
 * its creation values and then with changed lengths and switches. A rejected number is an
 * exception, which the helper turns into a marker text so that it fits in the same tables.
 */
#include "model/uZErezav.AdjustNumber.h"

#include <gtest/gtest.h>

namespace {
const char* kInvalid = "<Número inválido>";

// The marker cannot be mistaken for a result, since it holds no digits.
QString In(const ZErezavAdjusteNumber& a, const QString& n) {
    try {
        return a.FormatIn(n);
    } catch (const InvalidNumberError& e) {
        return QString::fromUtf8(kInvalid);
    }
}
} // namespace

TEST(AdjustNumberTest, FormatInWithCreationValues) {
    ZErezavAdjusteNumber a;
    // Ten or eleven digits gain 55 and the suffix; twelve or more come back as given, and so does
    // text that already has a suffix.
    const std::pair<const char*, const char*> cases[] = {
        {"11987654321", "5511987654321@c.us"},
        {"1187654321", "551187654321@c.us"},
        {"(11) 98765-4321", "5511987654321@c.us"},
        {"55987654321", "55987654321@c.us"}, // area code 55 taken as the country code
        {"5511987654321", "5511987654321"},
        {"551187654321", "551187654321"},
        {"55119876543210", "55119876543210"},
        {"5511987654321@c.us", "5511987654321@c.us"},
        {"551199999999-1599999999@g.us", "551199999999-1599999999@g.us"},
        {"123456789012345", "123456789012345"},
        {"118765432", kInvalid},
        {"", kInvalid},
        {"abc", kInvalid},
        {"١١٩٨٧٦٥٤٣٢١", kInvalid}, // Arabic-Indic digits are not digits here
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(In(a, QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

TEST(AdjustNumberTest, FormatInOtherSettings) {
    ZErezavAdjusteNumber a;
    // Without the extra digit, eleven digits no longer count as a local number and pass unchanged,
    // while ten are still completed.
    a.AllowOneDigitMore = false;
    EXPECT_EQ(In(a, QStringLiteral("11987654321")), QStringLiteral("11987654321"));
    EXPECT_EQ(In(a, QStringLiteral("1187654321")), QStringLiteral("551187654321@c.us"));
    EXPECT_EQ(In(a, QStringLiteral("1234567890123")), QStringLiteral("1234567890123"));
    EXPECT_EQ(In(a, QStringLiteral("12345678901234")), QStringLiteral("12345678901234"));

    ZErezavAdjusteNumber off;
    // With adjusting off even "12" passes, but an empty number is still an error.
    off.AutoAdjust = false;
    EXPECT_EQ(In(off, QStringLiteral("12")), QStringLiteral("12"));
    EXPECT_EQ(In(off, QString()), QString::fromUtf8(kInvalid));

    // Area code 2 plus phone 7 makes nine digits, so "211234567" gets 351 in front.
    ZErezavAdjusteNumber pt;
    pt.DDIDefault = 351;
    pt.LengthDDI = 3;
    pt.LengthDDD = 2;
    pt.LengthPhone = 7;
    EXPECT_EQ(In(pt, QStringLiteral("211234567")), QStringLiteral("351211234567@c.us"));
}

TEST(AdjustNumberTest, FormatOut) {
    ZErezavAdjusteNumber a;
    // Short input leaves blanks in the layout instead of failing, and a ninth phone digit is set
    // apart with a dot.
    const std::pair<const char*, const char*> cases[] = {
        {"5511987654321", "+55 (11) 9.8765-4321"},
        {"551187654321", "+55 (11) 8765-4321"},
        {"5511987654321@c.us", "+55 (11) 9.8765-4321@c.us"},
        {"55114321", "+55 (11) 4321-    "},
        {"551", "+55 (1)     -    "},
        {"", "+ ()     -    "},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(a.FormatOut(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}
