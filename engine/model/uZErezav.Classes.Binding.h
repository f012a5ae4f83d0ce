#pragma once
// The binding's field descriptors and JSON helpers (simdjson in, Qt values out), shared by the
// model's sources only: nothing outside engine/model/ includes this.
#include "model/uZErezav.Classes.h"
#include "settings/uZErezav.ConfigCEF.h"
#include "platform/TextCodec.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <QStringEncoder>
#include <simdjson.h>
#include <unordered_map>

namespace zerezav_binding {
using simdjson::dom::element_type;

// Copies, never references: the results these come from are temporaries.
inline simdjson::dom::object ObjectOf(const TJsonValue& v) {
    return simdjson::dom::object(v.get_object().value_unsafe());
}
inline simdjson::dom::array ArrayOf(const TJsonValue& v) {
    return simdjson::dom::array(v.get_array().value_unsafe());
}

inline std::string LowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return out;
}

inline QString ToQ(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// A hash of the length and the first and last eight bytes: enough to spread the short values
// below, at a fraction of a full hash's cost. Equal keys are checked anyway.
inline size_t QuickHash(std::string_view s) {
    quint64 head = 0, tail = 0;
    std::memcpy(&head, s.data(), std::min<size_t>(8, s.size()));
    if (s.size() > 8) std::memcpy(&tail, s.data() + s.size() - 8, 8);
    quint64 h = (head ^ (tail * 0x9E3779B97F4A7C15ull) ^ s.size()) * 0xFF51AFD7ED558CCDull;
    return size_t(h ^ (h >> 29));
}

// Short values repeat all over a list (chat ids in every message, kinds, names): one QString
// each, shared, instead of one per member. A small table by hash; a miss just replaces.
inline QString SharedString(std::string_view s) {
    constexpr size_t kLongest = 48, kSlots = 1024;
    if (s.size() > kLongest) return ToQ(s);
    struct Slot {
        std::string Key;
        QString Value;
    };
    thread_local std::vector<Slot> table = std::vector<Slot>(kSlots);
    Slot& slot = table[QuickHash(s) % kSlots];
    if (slot.Key.size() != s.size() || slot.Key != s) {
        slot.Key.assign(s);
        slot.Value = ToQ(s);
    }
    return slot.Value;
}

inline bool IsNumber(const TJsonValue& v) {
    const element_type t = v.type();
    return t == element_type::INT64 || t == element_type::UINT64 || t == element_type::DOUBLE;
}

inline std::string_view StringOf(const TJsonValue& v) {
    const std::string_view s = v.get_string().value_unsafe();
    return s;
}

inline double DoubleOf(const TJsonValue& v) {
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
inline const char* TypeName(const TJsonValue& v) {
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
inline std::string ScalarText(const TJsonValue& v) {
    switch (v.type()) {
    case element_type::INT64:
        return std::to_string(v.get_int64().value_unsafe());
    case element_type::UINT64:
        return std::to_string(v.get_uint64().value_unsafe());
    case element_type::DOUBLE:
        return ordered_json(v.get_double().value_unsafe()).dump();
    case element_type::BOOL:
        return v.get_bool().value_unsafe() ? "true" : "false";
    default:
        return "null";
    }
}

[[noreturn]] void Unconvertible(const char* field, const TJsonValue& v, const char* type) {
    throw BindError(std::string("Cannot convert ") + TypeName(v) + " to " + type + " for field " +
                    field);
}

template <class C> C& As(TClassPadrao& o) {
    return static_cast<C&>(o);
}
template <class C> const C& As(const TClassPadrao& o) {
    return static_cast<const C&>(o);
}

inline FieldDesc Desc(const char* name) {
    FieldDesc d;
    d.name = QString::fromLatin1(name);
    d.lowerName = LowerAscii(name);
    return d;
}

template <class C> FieldDesc Str(const char* name, QString C::*m) {
    FieldDesc d = Desc(name);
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

inline qint64 IntegerOf(const char* name, const TJsonValue& v) {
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
        if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) > 9e15)
            Unconvertible(name, v, "integer");
        return qint64(d);
    }
    case element_type::STRING: {
        bool ok = false;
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
            QStringList items;
            for (TJsonValue e : ArrayOf(v)) {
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
    auto x = std::make_unique<X>();
    try {
        BindMembers(*x, v);
    } catch (const BindError&) {
        return nullptr;
    }
    return x;
}

template <class C, class X> FieldDesc Obj(const char* name, std::unique_ptr<X> C::*m) {
    FieldDesc d = Desc(name);
    d.bind = [m, name](TClassPadrao& o, const TJsonValue& v) {
        std::unique_ptr<X>& f = As<C>(o).*m;
        if (v.is_null())
            f.reset();
        else if (v.is_object()) {
            auto x = BindBare<X>(v);
            if (!x) return false;
            f = std::move(x);
        } else
            Unconvertible(name, v, "object");
        return true;
    };
    d.write = [m](const TClassPadrao& o) {
        const auto& f = As<C>(o).*m;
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

inline QString TypeHeaderNameAt(int i) {
    return TypeHeaderName(TTypeHeader(i));
}
inline QString TypeNumberNameAt(int i) {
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

inline bool IsEmptyForBinding(const TJsonValue& v) {
    const element_type t = v.type();
    if (t == element_type::STRING) return v.get_string().value_unsafe().empty();
    if (t == element_type::ARRAY) {
        const simdjson::dom::array a = ArrayOf(v);
        return a.begin() == a.end();
    }
    return false;
}

// Parse buffers larger than this are let go once a smaller reply comes.
inline constexpr size_t kKeepBytes = size_t(16) << 20;

// One parser per thread, reused: its buffers fit the last large reply. A parse never outlives
// the binding that asked for it (no wait runs while a document is in use), so the re-entrant
// binding of a reply handled during a pause may take the same parser afterwards.
inline simdjson::dom::parser& Parser() {
    thread_local simdjson::dom::parser parser;
    // A huge chat list should not keep its buffers for the rest of the run.
    if (parser.capacity() > kKeepBytes) parser = simdjson::dom::parser();
    return parser;
}

// Whether brackets outside strings nest at most limit deep.
inline bool NestingWithin(std::string_view text, int limit) {
    int depth = 0;
    bool inString = false, escaped = false;
    for (const char c : text) {
        if (inString) {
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
    auto doc = parser.parse(text.data(), text.size(), !padded);
    if (doc.error() != simdjson::NUMBER_ERROR) return doc;
    if (!NestingWithin(text, int(parser.max_depth())))
        return simdjson::simdjson_result<TJsonValue>(simdjson::DEPTH_ERROR);
    auto slow = ordered_json::parse(text, nullptr, false);
    if (slow.is_discarded()) return doc;
    rewritten = slow.dump();
    return parser.parse(rewritten.data(), rewritten.size(), true);
}

// The UTF-8 of a text in a buffer with the padding the parser reads past its end, reused
// (the parser copies what it keeps, so the buffer is free again once the parse returns).
inline std::string_view PaddedUtf8(const QString& text) {
    thread_local std::unique_ptr<char[]> buffer;
    thread_local size_t capacity = 0;
    QStringEncoder encoder(QStringEncoder::Utf8);
    const size_t need = size_t(encoder.requiredSpace(text.size())) + simdjson::SIMDJSON_PADDING;
    if (need > capacity || (capacity > kKeepBytes && need < capacity / 4)) {
        buffer.reset(new char[need]);
        capacity = need;
    }
    char* end = encoder.appendToBuffer(buffer.get(), text);
    std::memset(end, 0, simdjson::SIMDJSON_PADDING);
    return std::string_view(buffer.get(), size_t(end - buffer.get()));
}

// A string as JSON writes it (nlohmann's escaping, as the log always showed).
inline void AppendEscaped(std::string& out, std::string_view s) {
    out += ordered_json(std::string(s)).dump();
}

inline void AppendPruned(std::string& out, const TJsonValue& v, int depth) {
    const auto indent = [&out](int d) { out.append(size_t(d) * 2, ' '); };
    // Before each member or item: the opening bracket or the comma, then the indent.
    bool any = false;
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

inline QString Pruned(const TJsonValue& v) {
    std::string out;
    AppendPruned(out, v, 0);
    return ToQ(out);
}
} // namespace zerezav_binding
