/*
 * Turns JSON replies into typed objects and writes such objects back as JSON. A class describes
 * its members once in a static ClassInfo; Construct or BindOnly parses the text with simdjson, and
 * BindMembers looks up each non-empty member and runs that field's bind function, which recurses
 * for nested objects and lists. BeforeBind prepares defaults and AfterBind derives values, but
 * they run for the outer object only. The parser, its text buffer and the member-order memory are
 * per thread, and a parsed document is gone at the next parse, so anything needed from it must be
 * copied out before then. LastQrCode is shared by all QR replies of the process.
 */
#include "uZErezav.Classes.h"
#include "uZErezav.ConfigCEF.h"
#include "platform/TextCodec.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <QStringEncoder>
#include <simdjson.h>
#include <unordered_map>

// Text of the QR code that DecodeQrImage last took up. It is shared by all reply objects, which is
// how a new reply object can tell that its code was already seen.
QString LastQrCode;

// After this call a code that was already shown counts as different again, so DecodeQrImage
// decodes it anew instead of stopping at its comparison.
void ForgetLastQrCode() {
    LastQrCode.clear();
}

namespace {
using simdjson::dom::element_type;

// Copies, never references: the results these come from are temporaries.
simdjson::dom::object ObjectOf(const TJsonValue& v) {
    // value_unsafe skips the type check, so the caller must already know that v is an object.
    // BindMembers relies on this: its callers test is_object first.
    return simdjson::dom::object(v.get_object().value_unsafe());
}
// Same precondition as ObjectOf: v must have been tested to be an array.
simdjson::dom::array ArrayOf(const TJsonValue& v) {
    return simdjson::dom::array(v.get_array().value_unsafe());
}

// Changes A to Z only ('A' 65 becomes 'a' 97). Bytes of multi-byte UTF-8 characters are all 128 or
// more or negative as char, so they pass unchanged and no locale plays a part.
std::string LowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return out;
}

QString ToQ(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// A hash of the length and the first and last eight bytes: enough to spread the short values
// below, at a fraction of a full hash's cost. Equal keys are checked anyway.
size_t QuickHash(std::string_view s) {
    // A value under eight bytes fills head partly and leaves the rest zero. From 9 to 15 bytes the
    // two windows overlap: for 12 bytes head holds bytes 0 to 7 and tail bytes 4 to 11. Longer
    // values of one length that differ only in the middle get the same hash.
    quint64 head = 0, tail = 0;
    std::memcpy(&head, s.data(), std::min<size_t>(8, s.size()));
    if (s.size() > 8) std::memcpy(&tail, s.data() + s.size() - 8, 8);
    quint64 h = (head ^ (tail * 0x9E3779B97F4A7C15ull) ^ s.size()) * 0xFF51AFD7ED558CCDull;
    // The slot is taken from the low ten bits (modulo 1024), while a multiplication carries
    // differences upwards; folding the high half down lets the last bytes of head count too.
    return size_t(h ^ (h >> 29));
}

// Short values repeat all over a list (chat ids in every message, kinds, names): one QString
// each, shared, instead of one per member. A small table by hash; a miss just replaces.
QString SharedString(std::string_view s) {
    // Both limits bound the memory per thread: at most 1024 keys of at most 48 bytes. A longer
    // text, such as a message body, gets its own QString and does not push a short one out.
    constexpr size_t kLongest = 48, kSlots = 1024;
    if (s.size() > kLongest) return ToQ(s);
    struct Slot {
        std::string Key;
        QString Value;
    };
    // One table per thread, so no lock is needed. The returned QString shares its characters with
    // the slot by Qt's implicit sharing; replacing the slot later leaves copies already handed out
    // intact.
    thread_local std::vector<Slot> table = std::vector<Slot>(kSlots);
    Slot& slot = table[QuickHash(s) % kSlots];
    // The full key is compared because two values may fall into the same slot. On a mismatch the
    // newcomer takes the slot, so two values that alternate in one slot are converted each time
    // but still come out right.
    if (slot.Key.size() != s.size() || slot.Key != s) {
        slot.Key.assign(s);
        slot.Value = ToQ(s);
    }
    return slot.Value;
}

// simdjson has three number kinds: INT64 for integers that fit, UINT64 for those above the signed
// range, and DOUBLE for the rest. A test for one kind alone would miss the others.
bool IsNumber(const TJsonValue& v) {
    const element_type t = v.type();
    return t == element_type::INT64 || t == element_type::UINT64 || t == element_type::DOUBLE;
}

// The view points into the parser's own string buffer and is valid only until the next parse on
// this thread. Callers copy it into a QString or std::string at once. v must be a string.
std::string_view StringOf(const TJsonValue& v) {
    const std::string_view s = v.get_string().value_unsafe();
    return s;
}

// v must satisfy IsNumber, as the default branch reads a double unchecked. Integers beyond 2^53
// are rounded to the nearest double.
double DoubleOf(const TJsonValue& v) {
    switch (v.type()) {
    case element_type::INT64:
        return double(v.get_int64().value_unsafe());
    case element_type::UINT64:
        return double(v.get_uint64().value_unsafe());
    default:
        return v.get_double().value_unsafe();
    }
}

// The names error messages give JSON's types.
const char* TypeName(const TJsonValue& v) {
    switch (v.type()) {
    case element_type::ARRAY:
        return "array";
    case element_type::OBJECT:
        return "object";
    case element_type::STRING:
        return "string";
    case element_type::BOOL:
        return "boolean";
    case element_type::NULL_VALUE:
        return "null";
    default:
        return "number";
    }
}

// A number or a boolean as JSON writes it (fractions in the shortest form that reads back).
std::string ScalarText(const TJsonValue& v) {
    switch (v.type()) {
    case element_type::INT64:
        return std::to_string(v.get_int64().value_unsafe());
    case element_type::UINT64:
        return std::to_string(v.get_uint64().value_unsafe());
    case element_type::DOUBLE:
        // std::to_string would write 0.1 as 0.100000; dump gives 0.1, and keeps 5.0 as 5.0.
        return ordered_json(v.get_double().value_unsafe()).dump();
    case element_type::BOOL:
        return v.get_bool().value_unsafe() ? "true" : "false";
    default:
        // Strings, arrays and objects would also end here as null, so callers deal with those
        // before asking for scalar text.
        return "null";
    }
}

// Being noreturn, it can end a branch of a bind function without a value. For an array given to
// the number field pin the text is "Cannot convert array to number for field pin". BindBare
// catches the exception for nested objects; otherwise it leaves BindMembers.
[[noreturn]] void Unconvertible(const char* field, const TJsonValue& v, const char* type) {
    throw BindError(std::string("Cannot convert ") + TypeName(v) + " to " + type + " for field " +
                    field);
}

// An unchecked cast: o must be a C or derive from it. That holds because a descriptor made for C
// is reached through the ClassInfo that the object itself returns from Info().
template <class C> C& As(TClassPadrao& o) {
    return static_cast<C&>(o);
}
template <class C> const C& As(const TClassPadrao& o) {
    return static_cast<const C&>(o);
}

// Keeps both spellings: name is what ToJsonString writes, lowerName is the key of the index, which
// makes incoming member names match regardless of case.
FieldDesc Desc(const char* name) {
    FieldDesc d;
    d.name = QString::fromLatin1(name);
    d.lowerName = LowerAscii(name);
    return d;
}

// The pattern of all field makers: bind returns true when the value was used (null resets the
// field), returns false for an object that does not suit the field, and throws for other
// unsuitable types. BindMembers ignores the false, so such a field just keeps its value. For this
// kind, numbers become their text (12 gives "12"), while booleans and filled arrays throw.
template <class C> FieldDesc Str(const char* name, QString C::*m) {
    FieldDesc d = Desc(name);
    // The lambda keeps the bare name pointer for error texts, so name must outlive the descriptor;
    // a string literal does.
    d.bind = [m, name](TClassPadrao& o, const TJsonValue& v) {
        QString& f = As<C>(o).*m;
        const element_type t = v.type();
        if (t == element_type::STRING)
            f = SharedString(StringOf(v));
        else if (IsNumber(v))
            f = ToQ(ScalarText(v));
        else if (t == element_type::NULL_VALUE)
            f.clear();
        else if (t == element_type::OBJECT)
            return false;
        else
            Unconvertible(name, v, "string");
        return true;
    };
    d.write = [m](const TClassPadrao& o) { return ordered_json((As<C>(o).*m).toStdString()); };
    return d;
}

// The strict conversion shared by Int and Enum: a value either is a whole number or the call
// throws; nothing is rounded or cut.
qint64 IntegerOf(const char* name, const TJsonValue& v) {
    switch (v.type()) {
    case element_type::INT64:
        return v.get_int64().value_unsafe();
    case element_type::UINT64: {
        const quint64 u = v.get_uint64().value_unsafe();
        if (u > quint64(std::numeric_limits<qint64>::max())) Unconvertible(name, v, "integer");
        return qint64(u);
    }
    case element_type::DOUBLE: {
        const double d = v.get_double().value_unsafe();
        // 5.0 passes as 5 and 5.5 throws. The bound 9e15 lies just below 2^53 (about 9.007e15), up
        // to which a double holds every whole number exactly, so the cast cannot yield a
        // neighbouring number.
        if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) > 9e15)
            Unconvertible(name, v, "integer");
        return qint64(d);
    }
    case element_type::STRING: {
        bool ok = false;
        // Whole numbers sent as text are taken, with blanks around them: " 42 " gives 42. "4.2" or
        // a word leaves ok false and falls through to the throw at the end.
        const qint64 n = ToQ(StringOf(v)).trimmed().toLongLong(&ok);
        if (ok) return n;
        break;
    }
    default:
        break;
    }
    Unconvertible(name, v, "integer");
}

template <class C> FieldDesc Int(const char* name, qint32 C::*m) {
    FieldDesc d = Desc(name);
    d.bind = [m, name](TClassPadrao& o, const TJsonValue& v) {
        qint32& f = As<C>(o).*m;
        if (v.is_null())
            f = 0;
        else if (v.is_object())
            return false;
        else {
            // Converted in 64 bits first, so that the range test sees the true value: 3000000000
            // throws here instead of wrapping to a negative number.
            qint64 n = IntegerOf(name, v);
            if (n < std::numeric_limits<qint32>::min() || n > std::numeric_limits<qint32>::max())
                Unconvertible(name, v, "integer");
            f = qint32(n);
        }
        return true;
    };
    d.write = [m](const TClassPadrao& o) { return ordered_json(As<C>(o).*m); };
    return d;
}

template <class C> FieldDesc Num(const char* name, double C::*m) {
    FieldDesc d = Desc(name);
    d.bind = [m, name](TClassPadrao& o, const TJsonValue& v) {
        double& f = As<C>(o).*m;
        if (IsNumber(v))
            f = DoubleOf(v);
        else if (v.is_null())
            f = 0;
        else if (v.is_object())
            return false;
        else if (v.is_string()) {
            bool ok = false;
            // QString reads numbers in the C locale whatever the user's language is: "1.5" is
            // accepted and "1,5" is refused.
            double x = ToQ(StringOf(v)).trimmed().toDouble(&ok);
            if (!ok) Unconvertible(name, v, "number");
            f = x;
        } else
            Unconvertible(name, v, "number");
        return true;
    };
    d.write = [m](const TClassPadrao& o) { return ordered_json(As<C>(o).*m); };
    return d;
}

template <class C> FieldDesc Bool(const char* name, bool C::*m) {
    FieldDesc d = Desc(name);
    d.bind = [m, name](TClassPadrao& o, const TJsonValue& v) {
        bool& f = As<C>(o).*m;
        if (v.is_bool())
            f = v.get_bool().value_unsafe();
        else if (v.is_null())
            f = false;
        else if (v.is_object())
            return false;
        else if (IsNumber(v))
            f = DoubleOf(v) != 0;
        else if (v.is_string()) {
            // Text is compared without regard to ASCII case, so "TRUE" counts. Other text must be
            // a number, where zero is false: "0" gives false, "2" gives true, and "yes" throws.
            const std::string s = LowerAscii(StringOf(v));
            if (s == "true")
                f = true;
            else if (s == "false")
                f = false;
            else {
                bool ok = false;
                double x = ToQ(s).toDouble(&ok);
                if (!ok) Unconvertible(name, v, "Boolean");
                f = x != 0;
            }
        } else
            Unconvertible(name, v, "Boolean");
        return true;
    };
    d.write = [m](const TClassPadrao& o) { return ordered_json(As<C>(o).*m); };
    return d;
}

// nameOf is asked only for indexes 0 to count - 1, and a number outside that range throws, so
// count must match the enumerators, which have to run from 0 without gaps.
template <class C, class E>
FieldDesc Enum(const char* name, E C::*m, int count, QString (*nameOf)(int)) {
    FieldDesc d = Desc(name);
    d.bind = [=](TClassPadrao& o, const TJsonValue& v) {
        E& f = As<C>(o).*m;
        if (v.is_null())
            f = E(0);
        else if (v.is_object())
            return false;
        else if (v.is_string()) {
            // A string is looked up as an enumerator's name, ignoring case. Digits in quotes are
            // not names, so "2" throws where the plain number 2 is accepted.
            const QString s = ToQ(StringOf(v));
            int found = -1;
            for (int i = 0; i < count && found < 0; ++i)
                if (QString::compare(nameOf(i), s, Qt::CaseInsensitive) == 0) found = i;
            if (found < 0) Unconvertible(name, v, "enumeration");
            f = E(found);
        } else if (IsNumber(v)) {
            qint64 n = IntegerOf(name, v);
            if (n < 0 || n >= count) Unconvertible(name, v, "enumeration");
            f = E(n);
        } else
            Unconvertible(name, v, "enumeration");
        return true;
    };
    // Written as its number, a form that bind reads back.
    d.write = [m](const TClassPadrao& o) { return ordered_json(int(As<C>(o).*m)); };
    return d;
}

template <class C> FieldDesc StrList(const char* name, QStringList C::*m) {
    FieldDesc d = Desc(name);
    d.bind = [m, name](TClassPadrao& o, const TJsonValue& v) {
        QStringList& f = As<C>(o).*m;
        if (v.is_null())
            f.clear();
        else if (v.is_object())
            return false;
        else if (!v.is_array())
            Unconvertible(name, v, "array");
        else {
            // Items are gathered apart and moved in at the end, so an item that throws leaves the
            // field's old list whole.
            QStringList items;
            for (TJsonValue e : ArrayOf(v)) {
                // A null item becomes an empty entry instead of being left out, so the positions
                // still match the JSON. An object or array as an item throws, unlike an object in
                // place of the whole list, which is passed over.
                if (e.is_string())
                    items << SharedString(StringOf(e));
                else if (IsNumber(e) || e.is_bool())
                    items << ToQ(ScalarText(e));
                else if (e.is_null())
                    items << QString();
                else
                    Unconvertible(name, e, "string");
            }
            f = std::move(items);
        }
        return true;
    };
    d.write = [m](const TClassPadrao& o) {
        ordered_json a = ordered_json::array();
        for (const QString& s : As<C>(o).*m)
            a.push_back(s.toStdString());
        return a;
    };
    return d;
}

// A nested object is made bare: no constructor steps run for it.
template <class X> std::unique_ptr<X> BindBare(const TJsonValue& v) {
    // Neither BeforeBind nor AfterBind is called here, so a class that derives values in AfterBind
    // does not get them when it is nested. The owner has to see to it, as TQrCodeClass does for
    // its result.
    auto x = std::make_unique<X>();
    try {
        BindMembers(*x, v);
    } catch (const BindError&) {
        // One unsuitable member costs the whole nested object, never a half-filled one. Only
        // BindError is handled this way; other exceptions travel on.
        return nullptr;
    }
    return x;
}

template <class C, class X> FieldDesc Obj(const char* name, std::unique_ptr<X> C::*m) {
    FieldDesc d = Desc(name);
    d.bind = [m, name](TClassPadrao& o, const TJsonValue& v) {
        // A JSON null empties the pointer even when BeforeBind had put a default there, so readers
        // of such a field must allow for null.
        std::unique_ptr<X>& f = As<C>(o).*m;
        if (v.is_null())
            f.reset();
        else if (v.is_object()) {
            // An object that fails to bind leaves the present one in place, be it BeforeBind's
            // default or an earlier value. One that succeeds replaces it whole; the members of the
            // two are not merged.
            auto x = BindBare<X>(v);
            if (!x) return false;
            f = std::move(x);
        } else
            Unconvertible(name, v, "object");
        return true;
    };
    d.write = [m](const TClassPadrao& o) {
        const auto& f = As<C>(o).*m;
        // The nested object is written by its own ToJsonString and parsed again, so that it is
        // embedded as JSON instead of as a quoted string.
        return f ? ordered_json::parse(f->ToJsonString().toStdString()) : ordered_json();
    };
    return d;
}

template <class C, class X>
FieldDesc ObjList(const char* name, std::vector<std::unique_ptr<X>> C::*m) {
    FieldDesc d = Desc(name);
    d.bind = [m, name](TClassPadrao& o, const TJsonValue& v) {
        auto& f = As<C>(o).*m;
        if (v.is_null())
            ClearArray(f);
        else if (v.is_object())
            return false;
        else if (!v.is_array())
            Unconvertible(name, v, "array");
        else {
            const simdjson::dom::array a = ArrayOf(v);
            // Two kinds of bad item differ: one that is no object throws and leaves the field's
            // list as it was, while an object that fails to bind is left out. Three items of which
            // one has an array in a number field thus give a list of two, so positions need not
            // match the JSON.
            std::vector<std::unique_ptr<X>> items;
            items.reserve(a.size());
            for (TJsonValue e : a) {
                if (!e.is_object()) Unconvertible(name, e, "object");
                if (auto x = BindBare<X>(e)) items.push_back(std::move(x));
            }
            ClearArray(f);
            f = std::move(items);
        }
        return true;
    };
    d.write = [m](const TClassPadrao& o) {
        ordered_json a = ordered_json::array();
        for (const auto& x : As<C>(o).*m)
            a.push_back(ordered_json::parse(x->ToJsonString().toStdString()));
        return a;
    };
    return d;
}

// Adapts the enum-typed function to the plain int signature that Enum expects.
QString TypeHeaderNameAt(int i) {
    return TypeHeaderName(TTypeHeader(i));
}
// The order of the names must follow TTypeNumber's values, and i is not checked: the caller keeps
// it within 0 to 3, as Enum does with the count of 4 given for KindTypeNumber.
QString TypeNumberNameAt(int i) {
    static const char* names[] = {"TypUndefined", "TypContact", "TypGroup", "TypList"};
    return QString::fromLatin1(names[i]);
}

// Unsupported field kinds (option sets): any value but null is an error.
template <class C> FieldDesc Opaque(const char* name, TJsonOptions C::*m) {
    FieldDesc d = Desc(name);
    d.bind = [m, name](TClassPadrao& o, const TJsonValue& v) {
        if (v.is_null())
            As<C>(o).*m = 0;
        else if (v.is_object())
            return false;
        else
            Unconvertible(name, v, "set");
        return true;
    };
    d.write = [m](const TClassPadrao& o) { return ordered_json(As<C>(o).*m); };
    return d;
}

// Says which members are treated as if they had not been sent. Null, 0, false and {} are not among
// them: from {"name":"","labels":[],"pin":0} the fields name and labels keep their values, while
// pin becomes 0.
bool IsEmptyForBinding(const TJsonValue& v) {
    const element_type t = v.type();
    if (t == element_type::STRING) return v.get_string().value_unsafe().empty();
    if (t == element_type::ARRAY) {
        const simdjson::dom::array a = ArrayOf(v);
        return a.begin() == a.end();
    }
    return false;
}

// Parse buffers larger than this are let go once a smaller reply comes.
constexpr size_t kKeepBytes = size_t(16) << 20;

// One parser per thread, reused: its buffers fit the last large reply. A parse never outlives
// the binding that asked for it (no wait runs while a document is in use), so the re-entrant
// binding of a reply handled during a pause may take the same parser afterwards.
simdjson::dom::parser& Parser() {
    // Whoever takes the parser makes the values of the previous parse on this thread invalid,
    // either by parsing again or by the replacement below.
    thread_local simdjson::dom::parser parser;
    // A huge chat list should not keep its buffers for the rest of the run.
    if (parser.capacity() > kKeepBytes) parser = simdjson::dom::parser();
    return parser;
}

// Whether brackets outside strings nest at most limit deep.
bool NestingWithin(std::string_view text, int limit) {
    // Stops at the first bracket past the limit: with a limit of 1, "[[1]]" fails at the second
    // bracket. Closing brackets are not matched by kind and depth may drop below zero on malformed
    // text; the parser that follows judges that.
    int depth = 0;
    bool inString = false, escaped = false;
    for (const char c : text) {
        if (inString) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string and brackets after it are still taken as text.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

// Parses UTF-8 text as JSON. A number too large for 64 bits is read as a fraction, as the page's
// own JSON reads it; simdjson refuses those, so such a text is read once more through nlohmann.
// simdjson refuses nesting past its limit itself; nlohmann recurses once per level, so the text
// is looked at for the same limit before it gets there.
// padded: the text may be read SIMDJSON_PADDING bytes past its end.
simdjson::simdjson_result<TJsonValue> Parse(simdjson::dom::parser& parser, std::string_view text,
                                            std::string& rewritten, bool padded = false) {
    // The last argument tells simdjson whether to copy the text into a padded buffer of its own;
    // that copy is saved when the caller vouches for the padding.
    auto doc = parser.parse(text.data(), text.size(), !padded);
    if (doc.error() != simdjson::NUMBER_ERROR) return doc;
    if (!NestingWithin(text, int(parser.max_depth())))
        return simdjson::simdjson_result<TJsonValue>(simdjson::DEPTH_ERROR);
    // The false turns exceptions off, so malformed text comes back as a discarded value and the
    // first parse's error is returned unchanged.
    auto slow = ordered_json::parse(text, nullptr, false);
    if (slow.is_discarded()) return doc;
    // An integer such as 18446744073709551616 is held by nlohmann as a double and written as
    // 1.8446744073709552e+19, which simdjson then accepts. The new string carries no promise of
    // padding, hence the copying parse.
    rewritten = slow.dump();
    return parser.parse(rewritten.data(), rewritten.size(), true);
}

// The UTF-8 of a text in a buffer with the padding the parser reads past its end, reused
// (the parser copies what it keeps, so the buffer is free again once the parse returns).
std::string_view PaddedUtf8(const QString& text) {
    // The returned view points into this buffer, so it holds only until the next call on the same
    // thread.
    thread_local std::unique_ptr<char[]> buffer;
    thread_local size_t capacity = 0;
    QStringEncoder encoder(QStringEncoder::Utf8);
    // requiredSpace is an upper bound for the encoded length, so neither the encoder nor the
    // zeroed padding after it can run past the buffer.
    const size_t need = size_t(encoder.requiredSpace(text.size())) + simdjson::SIMDJSON_PADDING;
    // Grows on demand and shrinks only when the buffer is above kKeepBytes and less than a quarter
    // is needed: 40 MB held with 9 MB needed is replaced, with 12 MB needed it stays. This avoids
    // a new allocation for each change in size.
    if (need > capacity || (capacity > kKeepBytes && need < capacity / 4)) {
        buffer.reset(new char[need]);
        capacity = need;
    }
    char* end = encoder.appendToBuffer(buffer.get(), text);
    std::memset(end, 0, simdjson::SIMDJSON_PADDING);
    return std::string_view(buffer.get(), size_t(end - buffer.get()));
}

// A string as JSON writes it (nlohmann's escaping, as the log always showed).
void AppendEscaped(std::string& out, std::string_view s) {
    out += ordered_json(std::string(s)).dump();
}

// Leaves out members that binding would skip, so the log shows what was really bound. Array items
// are all kept, even empty ones, as their position counts. Pruning does not work upwards:
// {"a":{"b":""}} still shows a, with {} as its value. The recursion is bounded by the parser's
// depth limit.
void AppendPruned(std::string& out, const TJsonValue& v, int depth) {
    const auto indent = [&out](int d) { out.append(size_t(d) * 2, ' '); };
    // Before each member or item: the opening bracket or the comma, then the indent.
    bool any = false;
    // Writing the bracket together with the first member means that nothing has to be taken back
    // when all members turn out empty: close then writes {} or [] on the same line.
    const auto next = [&](char open) {
        out += any ? ",\n" : std::string(1, open) + '\n';
        any = true;
        indent(depth + 1);
    };
    const auto close = [&](const char* empty, char bracket) {
        if (!any) {
            out += empty;
            return;
        }
        out += '\n';
        indent(depth);
        out += bracket;
    };
    switch (v.type()) {
    case element_type::OBJECT:
        for (auto field : ObjectOf(v)) {
            if (IsEmptyForBinding(field.value)) continue;
            next('{');
            AppendEscaped(out, field.key);
            out += ": ";
            AppendPruned(out, field.value, depth + 1);
        }
        return close("{}", '}');
    case element_type::ARRAY:
        for (TJsonValue e : ArrayOf(v)) {
            next('[');
            AppendPruned(out, e, depth + 1);
        }
        return close("[]", ']');
    case element_type::STRING:
        AppendEscaped(out, StringOf(v));
        return;
    default:
        out += ScalarText(v);
    }
}

QString Pruned(const TJsonValue& v) {
    std::string out;
    AppendPruned(out, v, 0);
    return ToQ(out);
}
} // namespace

// Builds the sorted index over the class's own and inherited fields that Find searches.
ClassInfo::ClassInfo(const char* name, const ClassInfo* parentInfo,
                     std::vector<FieldDesc> ownFields)
    : className(name), parent(parentInfo), fields(std::move(ownFields)) {
    // The walk goes from the class up to its ancestors and the first field of a name wins, so a
    // derived field hides an inherited one whose name differs at most in case.
    for (const ClassInfo* c = this; c; c = c->parent)
        for (const FieldDesc& f : c->fields) {
            bool known = std::any_of(FIndex.begin(), FIndex.end(),
                                     [&](const auto& e) { return e.first == f.lowerName; });
            // The index points into the fields vectors of this class and its parents. Those must
            // not change afterwards, and the parents must live as long; the function-local statics
            // in the StaticInfo methods ensure both.
            if (!known) FIndex.emplace_back(f.lowerName, &f);
        }
    std::sort(FIndex.begin(), FIndex.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
}

// lowerKey must already be in lower case, as the index holds lowerName. Null means that the class
// has no such field.
const FieldDesc* ClassInfo::Find(const std::string& lowerKey) const {
    auto it = std::lower_bound(FIndex.begin(), FIndex.end(), lowerKey,
                               [](const auto& e, const std::string& k) { return e.first < k; });
    return (it != FIndex.end() && it->first == lowerKey) ? it->second : nullptr;
}

namespace {
// The field each member of the last object of a class went to, by the member's place: objects in
// a list share their members' order, so a member is found by one compare of its name.
struct MemberAt {
    // Kept in the spelling received, so the quick comparison needs no lowering.
    std::string Key;
    // Null is remembered too: a member the class does not know is passed over at the same low cost
    // next time.
    const FieldDesc* Field = nullptr;
};

const FieldDesc* FieldFor(const ClassInfo& info, std::vector<MemberAt>& seen, size_t at,
                          std::string_view key) {
    // The remembered place is only a guess that the name confirms. Objects with another order or
    // other members still find the right field through Find, which then replaces the entry.
    if (at < seen.size() && seen[at].Key == key) return seen[at].Field;
    std::string lower(key);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    const FieldDesc* f = info.Find(lower);
    // Places skipped as empty have no entry yet, so the vector may have to grow by several at
    // once.
    if (at >= seen.size()) seen.resize(at + 1);
    seen[at] = {std::string(key), f};
    return f;
}
} // namespace

// Fills obj from a JSON object, which value must be. Unknown members are ignored, and of two
// members for the same field the later one prevails. When a bind function throws, fields bound
// before it keep their new values.
void BindMembers(TClassPadrao& obj, const TJsonValue& value) {
    const ClassInfo& info = obj.Info();
    thread_local std::unordered_map<const ClassInfo*, std::vector<MemberAt>> orders;
    // A reference into the map stays valid while nested objects add classes to it.
    std::vector<MemberAt>& seen = orders[&info];
    size_t at = 0;
    for (auto field : ObjectOf(value)) {
        // Counted before the empty test, so a skipped member still takes its place: in
        // {"a":"","b":1} b has place 1, just as when a is filled, and the remembered order stays
        // valid.
        const size_t place = at++;
        if (IsEmptyForBinding(field.value)) continue; // pruned: the field keeps its value
        // The field is fetched before bind runs, because bind may come back here for the same
        // class (a chat's messages hold chats) and change seen meanwhile.
        if (const FieldDesc* f = FieldFor(info, seen, place, field.key)) f->bind(obj, field.value);
    }
}

QString PrunedIndentedJson(const QString& json) {
    // The text is parsed whatever its root is, so a bare array or number is printed as well. Text
    // that cannot be parsed gives an empty result.
    std::string rewritten;
    auto doc = Parse(Parser(), PaddedUtf8(json), rewritten, true);
    return doc.error() ? QString() : Pruned(doc.value_unsafe());
}

// ---- TClassPadrao

const ClassInfo& TClassPadrao::StaticInfo() {
    // The null parent ends every chain. These fields are inherited by all classes, so a reply can
    // set them too; the bound Name is what Construct later turns into the type header.
    static const ClassInfo info(
        "TClassPadrao", nullptr,
        {Str("JsonString", &TClassPadrao::FJsonString),
         Opaque("JsonOption", &TClassPadrao::FJsonOption), Str("Name", &TClassPadrao::FName),
         Enum("TypeHeader", &TClassPadrao::FTypeHeader, kTypeHeaderCount, &TypeHeaderNameAt),
         Bool("InjectWorking", &TClassPadrao::FInjectWorking)});
    return info;
}
const ClassInfo& TClassPadrao::Info() const {
    return StaticInfo();
}

// Writes all fields, empty ones included, with the base class's first.
QString TClassPadrao::ToJsonString() const {
    std::vector<const ClassInfo*> chain;
    for (const ClassInfo* c = &Info(); c; c = c->parent)
        chain.insert(chain.begin(), c);
    ordered_json out = ordered_json::object();
    for (const ClassInfo* c : chain)
        for (const FieldDesc& f : c->fields)
            out[f.name.toStdString()] = f.write(*this);
    return QString::fromStdString(out.dump());
}

// The bare counterpart of Construct: no AcceptText, no pause, no log, and FJsonString and
// FTypeHeader are not set from the text. A BindError reaches the caller. On false or an exception
// AfterBind has not run, though BeforeBind has.
bool TClassPadrao::BindOnly(const std::string& utf8) {
    BeforeBind();
    std::string rewritten;
    // When the string's spare capacity covers the padding, the parser may read it in place;
    // otherwise it copies the text first.
    auto doc = Parse(Parser(), utf8, rewritten,
                     utf8.capacity() - utf8.size() >= simdjson::SIMDJSON_PADDING);
    if (doc.error() || !doc.value_unsafe().is_object()) return false;
    BindMembers(*this, doc.value_unsafe());
    AfterBind();
    return true;
}

// Keeps parse and binding errors to itself: they end in the console log or leave the object with
// its defaults, so a caller cannot take a return from here as success.
void TClassPadrao::Construct(const QString& json, TWaitFunc wait) {
    FInjectWorking = false;
    BeforeBind();
    if (AcceptText(json)) {
        std::string rewritten;
        auto doc = Parse(Parser(), PaddedUtf8(json), rewritten, true);
        // Such a text is not bound; the entry quotes its first 200 characters so that the reply
        // can be recognised.
        if (doc.error() == simdjson::DEPTH_ERROR)
            WriteConsoleLog(QStringLiteral("JSON aninhado além de %1 níveis: %2")
                                .arg(qulonglong(simdjson::DEFAULT_MAX_DEPTH))
                                .arg(json.left(200)),
                            QStringLiteral("ERROR ") + QString::fromLatin1(ClassName()));
        if (!doc.error() && doc.value_unsafe().is_object()) {
            try {
                // FJsonString is set only after this succeeds, so it does not hold a text that
                // failed to bind.
                BindMembers(*this, doc.value_unsafe());
                FJsonString = json;
                // The log's text is made now: the pause may bind other replies with the parser.
                const bool logs = LogsItsJson() && GlobalCEFApp && GlobalCEFApp->LogConsoleActive();
                const QString logText = logs ? Pruned(doc.value_unsafe()) : QString();
                // doc must not be touched from here on: code run during the wait may use this
                // thread's parser and overwrite the document. The wait is optional.
                if (wait) wait(10);
                if (logs) WriteConsoleLog(logText, QString::fromLatin1(ClassName()));
                // Comes last and replaces any TypeHeader bound from the reply: the header follows
                // from FName.
                FTypeHeader = ReplyNameToHeader(FName);
            } catch (const std::exception& e) {
                // Members bound before the failure keep their values. An exception from the wait
                // or the logging lands here as well when it derives from std::exception.
                WriteConsoleLog(QString::fromUtf8(e.what()),
                                QStringLiteral("ERROR ") + QString::fromLatin1(ClassName()));
            }
        }
    }
    // Runs even when the text was refused or failed to bind, so an AfterBind must cope with fields
    // that were never filled.
    AfterBind();
}

// ---- simple replies

const ClassInfo& TClassPadraoString::StaticInfo() {
    static const ClassInfo info("TClassPadraoString", &TClassPadrao::StaticInfo(),
                                {Str("Result", &TClassPadraoString::FResult)});
    return info;
}

const ClassInfo& TResponseConsoleMessage::StaticInfo() {
    // Has a Result descriptor of its own, which the index finds before the one inherited from
    // TClassPadraoString.
    static const ClassInfo info("TResponseConsoleMessage", &TClassPadraoString::StaticInfo(),
                                {Str("Result", &TResponseConsoleMessage::FResult)});
    return info;
}

// Refuses text that is no JSON before anything is bound; Construct then goes straight to
// AfterBind.
bool TResponseConsoleMessage::AcceptText(const QString& text) {
    // Checked in its 7-bit form; bound as given.
    const QByteArray ascii = textcodec::ToAscii7(text);
    // Only the error is of interest; the document is given up at once, so Construct can use the
    // same parser for the real text. The array's padding is not vouched for, so the parser copies
    // it.
    std::string rewritten;
    return !Parse(Parser(), std::string_view(ascii.constData(), size_t(ascii.size())), rewritten)
                .error();
}

// Adds no fields; Result is bound through the parent's descriptor.
const ClassInfo& TResponseMyNumber::StaticInfo() {
    static const ClassInfo info("TResponseMyNumber", &TClassPadraoString::StaticInfo(), {});
    return info;
}

// Keeps what stands before the first '@': "123@abc" becomes "123", and text without one becomes
// empty. It is meant to run once per binding, since a second run would find no '@' and empty the
// result.
void TResponseMyNumber::AfterBind() {
    const qsizetype at = FResult.indexOf('@');
    FResult = at < 0 ? QString() : FResult.left(at);
}

const ClassInfo& TResponseBattery::StaticInfo() {
    static const ClassInfo info("TResponseBattery", &TClassPadrao::StaticInfo(),
                                {Str("Result", &TResponseBattery::FResult)});
    return info;
}

const ClassInfo& TResponseCheckIsValidNumber::StaticInfo() {
    static const ClassInfo info("TResponseCheckIsValidNumber", &TClassPadrao::StaticInfo(),
                                {Bool("Result", &TResponseCheckIsValidNumber::FResult),
                                 Str("Number", &TResponseCheckIsValidNumber::FNumber)});
    return info;
}

const ClassInfo& TResponseCheckDelivered::StaticInfo() {
    static const ClassInfo info("TResponseCheckDelivered", &TClassPadrao::StaticInfo(),
                                {Int("Result", &TResponseCheckDelivered::FResult),
                                 Str("Number", &TResponseCheckDelivered::FNumber)});
    return info;
}

const ClassInfo& TResponseCheckIsConnected::StaticInfo() {
    static const ClassInfo info("TResponseCheckIsConnected", &TClassPadrao::StaticInfo(),
                                {Bool("Result", &TResponseCheckIsConnected::FResult)});
    return info;
}

const ClassInfo& TOnChangeConnect::StaticInfo() {
    static const ClassInfo info("TOnChangeConnect", &TClassPadrao::StaticInfo(),
                                {Bool("Result", &TOnChangeConnect::FResult)});
    return info;
}

// ---- lists and their elements

const ClassInfo& TChatStatesClass::StaticInfo() {
    static const ClassInfo info("TChatStatesClass", &TClassPadrao::StaticInfo(),
                                {Str("teste", &TChatStatesClass::Fteste)});
    return info;
}

const ClassInfo& TPresenceClass::StaticInfo() {
    // A level of its own between the base and the class, which contributes the list member
    // "result". It has to be declared before info, whose constructor walks the parent chain.
    static const ClassInfo list("TClassPadraoList<TChatStatesClass>", &TClassPadrao::StaticInfo(),
                                {ObjList("result", &TPresenceClass::FResult)});
    static const ClassInfo info(
        "TPresenceClass", &list,
        {ObjList("chatstates", &TPresenceClass::Fchatstates), Str("id", &TPresenceClass::Fid)});
    return info;
}

const ClassInfo& TParticipantsClass::StaticInfo() {
    static const ClassInfo info("TParticipantsClass", &TClassPadrao::StaticInfo(),
                                {Str("id", &TParticipantsClass::Fid),
                                 Bool("isAdmin", &TParticipantsClass::FisAdmin),
                                 Bool("isSuperAdmin", &TParticipantsClass::FisSuperAdmin)});
    return info;
}

const ClassInfo& TProfilePicThumbObjClass::StaticInfo() {
    using C = TProfilePicThumbObjClass;
    static const ClassInfo info("TProfilePicThumbObjClass", &TClassPadrao::StaticInfo(),
                                {Str("eurl", &C::Feurl), Str("id", &C::Fid), Str("img", &C::Fimg),
                                 Str("imgFull", &C::FimgFull), Str("tag", &C::Ftag)});
    return info;
}

const ClassInfo& TLastReceivedKeyClass::StaticInfo() {
    using C = TLastReceivedKeyClass;
    static const ClassInfo info("TLastReceivedKeyClass", &TClassPadrao::StaticInfo(),
                                {Str("_serialized", &C::F_serialized), Bool("fromMe", &C::FfromMe),
                                 Str("id", &C::Fid), Str("remote", &C::Fremote)});
    return info;
}

const ClassInfo& TButtonsClass::StaticInfo() {
    using C = TButtonsClass;
    static const ClassInfo info("TButtonsClass", &TClassPadrao::StaticInfo(),
                                {Str("ID", &C::FID), Str("DisplayText", &C::FDisplayText),
                                 Str("Subtype", &C::FSubtype),
                                 Str("SelectionId", &C::FSelectionId)});
    return info;
}

const ClassInfo& TMediaDataPreviewClass::StaticInfo() {
    using C = TMediaDataPreviewClass;
    static const ClassInfo info("TMediaDataPreviewClass", &TClassPadrao::StaticInfo(),
                                {Int("_retainCount", &C::F_retainCount),
                                 Bool("_inAutoreleasePool", &C::F_inAutoreleasePool),
                                 Bool("released", &C::Freleased), Str("body", &C::Fbody),
                                 Str("_b64", &C::F_b64)});
    return info;
}

// Times are doubles rather than qint32, so values beyond 32 bits fit. The inherited "result" and
// the two participant lists all leave out entries that fail to bind.
const ClassInfo& TGroupMetadataClass::StaticInfo() {
    using C = TGroupMetadataClass;
    static const ClassInfo list("TClassPadraoList<TParticipantsClass>", &TClassPadrao::StaticInfo(),
                                {ObjList("result", &C::FResult)});
    static const ClassInfo info(
        "TGroupMetadataClass", &list,
        {Num("creation", &C::Fcreation), Str("desc", &C::Fdesc), Str("descId", &C::FdescId),
         Str("descOwner", &C::FdescOwner), Num("descTime", &C::FdescTime), Str("id", &C::Fid),
         Str("owner", &C::Fowner), ObjList("participants", &C::Fparticipants),
         ObjList("pendingParticipants", &C::FpendingParticipants),
         Bool("restrict", &C::Frestrict)});
    return info;
}

// "name" equals the base's "Name" in lower case, so either spelling in a reply fills Fname and the
// base's FName is not bound. ToJsonString still writes both, as its keys keep their case.
const ClassInfo& TContactClass::StaticInfo() {
    using C = TContactClass;
    static const ClassInfo info(
        "TContactClass", &TClassPadrao::StaticInfo(),
        {Str("id", &C::Fid), Str("name", &C::Fname), Str("pushname", &C::Fpushname),
         Str("type", &C::Ftype), Str("verifiedName", &C::FverifiedName), Str("Msgs", &C::FMsgs),
         Bool("statusMute", &C::FstatusMute), Str("sectionHeader", &C::FsectionHeader),
         StrList("labels", &C::Flabels), Str("formattedName", &C::FformattedName),
         Bool("isMe", &C::FisMe), Bool("isMyContact", &C::FisMyContact), Bool("isPSA", &C::FisPSA),
         Bool("isUser", &C::FisUser), Bool("isWAContact", &C::FisWAContact),
         Obj("profilePicThumbObj", &C::FprofilePicThumbObj)});
    return info;
}

// Gives readers an object even when the reply has no profilePicThumbObj. An explicit null still
// removes it, and a contact made by BindBare does not pass through here.
void TContactClass::BeforeBind() {
    FprofilePicThumbObj = std::make_unique<TProfilePicThumbObjClass>();
}

// As in TContactClass, "name" hides the base's "Name" for binding.
const ClassInfo& TSenderClass::StaticInfo() {
    using C = TSenderClass;
    static const ClassInfo info(
        "TSenderClass", &TClassPadrao::StaticInfo(),
        {Str("formattedName", &C::FformattedName), Str("id", &C::Fid),
         Bool("isBusiness", &C::FisBusiness), Bool("isEnterprise", &C::FisEnterprise),
         Bool("isMe", &C::FisMe), Bool("isMyContact", &C::FisMyContact), Bool("isPSA", &C::FisPSA),
         Bool("isUser", &C::FisUser), Bool("isWAContact", &C::FisWAContact),
         StrList("labels", &C::Flabels), Obj("profilePicThumbObj", &C::FprofilePicThumbObj),
         Str("pushname", &C::Fpushname), Bool("statusMute", &C::FstatusMute),
         Str("type", &C::Ftype), Str("name", &C::Fname), Str("verifiedName", &C::FverifiedName)});
    return info;
}

void TSenderClass::BeforeBind() {
    FprofilePicThumbObj = std::make_unique<TProfilePicThumbObjClass>();
}

const ClassInfo& TMediaDataClass::StaticInfo() {
    using C = TMediaDataClass;
    static const ClassInfo info(
        "TMediaDataClass", &TClassPadrao::StaticInfo(),
        {Str("type", &C::Ftype), Str("mediaStage", &C::FmediaStage), Num("size", &C::Fsize),
         Str("filehash", &C::Ffilehash), Str("mimetype", &C::Fmimetype),
         Str("mediaBlob", &C::FmediaBlob), Int("fullHeight", &C::FfullHeight),
         Int("fullWidth", &C::FfullWidth), Num("aspectRatio", &C::FaspectRatio),
         Num("animationDuration", &C::FanimationDuration),
         Bool("animatedAsNewMsg", &C::FanimatedAsNewMsg),
         Bool("_swStreamingSupported", &C::F_swStreamingSupported),
         Bool("_listeningToSwSupport", &C::F_listeningToSwSupport), Obj("preview", &C::Fpreview)});
    return info;
}

// A default preview for replies without one; a preview in the reply replaces it.
void TMediaDataClass::BeforeBind() {
    Fpreview = std::make_unique<TMediaDataPreviewClass>();
}

// Messages own a chat and chats own messages. The unique_ptr members can only be destroyed where
// the other type is complete, so these are defined here rather than in the class.
TMessagesClass::TMessagesClass() = default;
TMessagesClass::~TMessagesClass() = default;

const ClassInfo& TMessagesClass::StaticInfo() {
    using C = TMessagesClass;
    // quotedMsgObj is bound as text, so an object sent there is passed over and the rest of the
    // message still binds.
    static const ClassInfo info("TMessagesClass", &TClassPadrao::StaticInfo(),
                                {Str("id", &C::Fid),
                                 Str("body", &C::Fbody),
                                 Str("type", &C::Ftype),
                                 Num("t", &C::Ft),
                                 Str("notifyName", &C::FnotifyName),
                                 Str("from", &C::Ffrom),
                                 Str("to", &C::Fto),
                                 Str("self", &C::Fself),
                                 Num("ack", &C::Fack),
                                 Bool("invis", &C::Finvis),
                                 Bool("isNewMsg", &C::FisNewMsg),
                                 Bool("star", &C::Fstar),
                                 Bool("recvFresh", &C::FrecvFresh),
                                 Num("lat", &C::Flat),
                                 Num("lng", &C::Flng),
                                 Str("subType", &C::FsubType),
                                 Str("Caption", &C::FCaption),
                                 Str("clientUrl", &C::FclientUrl),
                                 Str("directPath", &C::FdirectPath),
                                 Str("mimetype", &C::Fmimetype),
                                 Str("filehash", &C::Ffilehash),
                                 Str("uploadhash", &C::Fuploadhash),
                                 Num("Size", &C::FSize),
                                 Str("filename", &C::Ffilename),
                                 Str("mediaKey", &C::FmediaKey),
                                 Num("mediaKeyTimestamp", &C::FmediaKeyTimestamp),
                                 Num("pageCount", &C::FpageCount),
                                 Bool("broadcast", &C::Fbroadcast),
                                 StrList("mentionedJidList", &C::FmentionedJidList),
                                 ObjList("buttons", &C::Fbuttons),
                                 Bool("isForwarded", &C::FisForwarded),
                                 StrList("labels", &C::Flabels),
                                 Obj("sender", &C::Fsender),
                                 Num("timestamp", &C::Ftimestamp),
                                 Str("content", &C::Fcontent),
                                 Bool("isGroupMsg", &C::FisGroupMsg),
                                 Bool("isMMS", &C::FisMMS),
                                 Bool("isMedia", &C::FisMedia),
                                 Bool("isNotification", &C::FisNotification),
                                 Bool("isPSA", &C::FisPSA),
                                 Obj("chat", &C::Fchat),
                                 Str("chatId", &C::FchatId),
                                 Str("quotedMsgObj", &C::FquotedMsgObj),
                                 Obj("mediaData", &C::FmediaData)});
    return info;
}

// Builds the default tree for a message that comes without sender, chat or mediaData. An object in
// the reply takes the place of its default as a whole, so inside it only the parts that were sent
// can be counted on.
void TMessagesClass::BeforeBind() {
    Fsender = std::make_unique<TSenderClass>();
    Fchat = std::make_unique<TChatClass>();
    // Making a chat does not run its BeforeBind, so its sub-objects are requested explicitly; the
    // same reason applies to the preview below.
    Fchat->MakeSubObjects();
    FmediaData = std::make_unique<TMediaDataClass>();
    FmediaData->Fpreview = std::make_unique<TMediaDataPreviewClass>();
}

const ClassInfo& TChatClass::StaticInfo() {
    using C = TChatClass;
    static const ClassInfo list("TClassPadraoList<TMessagesClass>", &TClassPadrao::StaticInfo(),
                                {ObjList("result", &C::FResult)});
    // msgs is a text field: null or an empty array is fine, but a filled array throws. The lists
    // of messages are messages and the inherited result.
    static const ClassInfo info("TChatClass", &list,
                                {Str("id", &C::Fid),
                                 Bool("pendingMsgs", &C::FpendingMsgs),
                                 Obj("lastReceivedKey", &C::FlastReceivedKey),
                                 Num("t", &C::Ft),
                                 Num("unreadCount", &C::FunreadCount),
                                 Bool("archive", &C::Farchive),
                                 Bool("isReadOnly", &C::FisReadOnly),
                                 Num("modifyTag", &C::FmodifyTag),
                                 Num("muteExpiration", &C::FmuteExpiration),
                                 Bool("notSpam", &C::FnotSpam),
                                 Num("pin", &C::Fpin),
                                 Str("msgs", &C::Fmsgs),
                                 Str("kind", &C::Fkind),
                                 Enum("KindTypeNumber", &C::FKindTypeNumber, 4, &TypeNumberNameAt),
                                 Bool("isGroup", &C::FisGroup),
                                 Obj("contact", &C::Fcontact),
                                 Obj("groupMetadata", &C::FgroupMetadata),
                                 Obj("presence", &C::Fpresence),
                                 ObjList("messages", &C::Fmessages),
                                 Bool("isAnnounceGrpRestrict", &C::FisAnnounceGrpRestrict)});
    return info;
}

// Kept apart from BeforeBind so that TMessagesClass can use it for its default chat. Fpresence is
// not made here and stays as it is unless the reply brings one.
void TChatClass::MakeSubObjects() {
    FlastReceivedKey = std::make_unique<TLastReceivedKeyClass>();
    Fcontact = std::make_unique<TContactClass>();
    FgroupMetadata = std::make_unique<TGroupMetadataClass>();
}

void TChatClass::BeforeBind() {
    MakeSubObjects();
    FKindTypeNumber = TTypeNumber::TypUndefined;
}

// The kind text decides, and any KindTypeNumber bound from the reply is overwritten: "Group" gives
// TypGroup, while an unknown or empty kind gives TypList. Chats nested in a list do not pass
// through here and keep what the reply stated.
void TChatClass::AfterBind() {
    const QString k = Fkind.toLower();
    FKindTypeNumber = k == QLatin1String("chat")    ? TTypeNumber::TypContact
                      : k == QLatin1String("group") ? TTypeNumber::TypGroup
                                                    : TTypeNumber::TypList;
}

// A contact that fails to bind is left out, so one bad entry does not cost the whole list.
const ClassInfo& TRetornoAllContacts::StaticInfo() {
    static const ClassInfo info("TRetornoAllContacts", &TClassPadrao::StaticInfo(),
                                {ObjList("result", &TRetornoAllContacts::FResult)});
    return info;
}

const ClassInfo& TChatList::StaticInfo() {
    static const ClassInfo info("TChatList", &TClassPadrao::StaticInfo(),
                                {ObjList("result", &TChatList::FResult)});
    return info;
}

// ---- QR codes

const ClassInfo& TResultQRCodeClass::StaticInfo() {
    static const ClassInfo info("TResultQRCodeClass", &TClassPadrao::StaticInfo(),
                                {Str("AQrCode", &TResultQRCodeClass::FAQrCode)});
    return info;
}

// Drops the picture and flags of an earlier binding, so that they cannot be taken for results of
// the new one.
void TResultQRCodeClass::BeforeBind() {
    FAQrCodeImage = QImage();
    FAQrCodeImageStream.clear();
    FAQrCodeSucess = false;
    FAImageDif = false;
}

// Decodes FAQrCode when it differs from the last code seen. FAImageDif tells whether the code is
// new and FAQrCodeSucess whether a picture came of it; a new code that cannot be decoded sets the
// first and not the second.
void TResultQRCodeClass::DecodeQrImage() {
    // For a repeated code the picture and the success flag of this object are left as they are, so
    // they say nothing about the code.
    if (FAQrCode == LastQrCode) {
        FAImageDif = false;
        return;
    }
    // Stored before decoding, so a code that fails is not tried again until another one comes or
    // ForgetLastQrCode is called.
    LastQrCode = FAQrCode;
    FAQrCodeImageStream.clear();
    FAQrCodeSucess = false;
    // The data-URL prefix is 22 characters; the rest goes through a scratch line ending in CR LF.
    const QByteArray scratch = textcodec::ToWin1252(FAQrCode.mid(22)) + "\r\n";
    // The size includes the two line-end bytes, so at least 2999 bytes of base64 are needed. A
    // shorter text is not decoded and counts as new but unsuccessful.
    if (scratch.size() >= 3001) {
        QByteArray b64 = scratch;
        // The strict decoding below stops at any character outside the base64 alphabet, so the
        // line ends have to go first.
        b64.replace("\r", "").replace("\n", "");
        auto decoded = QByteArray::fromBase64Encoding(b64, QByteArray::AbortOnBase64DecodingErrors);
        if (decoded) {
            FAQrCodeImageStream = *decoded;
            FAQrCodeSucess = true;
            // Valid base64 is not enough: the bytes must also load as a picture. They stay in
            // FAQrCodeImageStream even when they do not.
            FAQrCodeSucess = LoadQrPicture();
        }
    }
    FAImageDif = true;
}

// Loads into a local image and moves it over only on success, so a failure leaves FAQrCodeImage
// untouched. The format is fixed to PNG; other image types are refused.
bool TResultQRCodeClass::LoadQrPicture() {
    if (FAQrCodeImageStream.isEmpty()) return false;
    QImage picture;
    if (!picture.loadFromData(FAQrCodeImageStream, "PNG")) return false;
    FAQrCodeImage = std::move(picture);
    return true;
}

const ClassInfo& TQrCodeClass::StaticInfo() {
    static const ClassInfo info("TQrCodeClass", &TClassPadrao::StaticInfo(),
                                {Obj("result", &TQrCodeClass::FResult)});
    return info;
}

// Sorts the reply by its raw text before anything is parsed, so an unwanted kind is given up at
// little cost. tagRequired is a set of bits of which one must match; 0 accepts everything, and
// only then is the kind found stored in FTags.
std::unique_ptr<TQrCodeClass> TQrCodeClass::Create(const QString& json, TQrCodeRets tagRequired,
                                                   TWaitFunc wait) {
    // Relies on the fixed layout of the reply: the code's first characters must stand at positions
    // 41 to 44, so a longer or shorter lead-in changes the result. A text that ends before that
    // gives an empty tag and no match.
    const QString tag = json.mid(41, 4).toLower();
    TQrCodeRets found = 0;
    if (tag == QLatin1String("http"))
        found = QrTag(TQrCodeRet::TQR_Http);
    else if (tag == QLatin1String("/img"))
        found = QrTag(TQrCodeRet::TQR_Img);
    else if (tag == QLatin1String("data"))
        found = QrTag(TQrCodeRet::TQR_Data);
    auto obj = std::make_unique<TQrCodeClass>();
    // With a required set, found being 0 fails the test as well, so an unrecognised text ends in
    // SilentAbort and no object is returned.
    if (tagRequired == 0)
        obj->FTags = found;
    else if ((found & tagRequired) == 0)
        throw SilentAbort();
    // Construct handles its own binding errors, so the object returned may have no result; callers
    // must check.
    obj->Construct(json, wait);
    return obj;
}

// The result was bound as a nested object, without steps of its own, so its picture is decoded
// from here. It is null when the reply had none or it failed to bind.
void TQrCodeClass::AfterBind() {
    if (FResult) FResult->DecodeQrImage();
}
