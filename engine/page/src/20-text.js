    /* ------------------------------------------------------------------ text helpers */

    var Strings = {
        isText: function (v) {
            return typeof v === "string" || v instanceof String;
        },
        /* Text of any value; null and undefined become "". */
        of: function (v) {
            if (v === undefined || v === null) return "";
            return String(v);
        },
        trim: function (v) {
            return Strings.of(v).replace(/^[\s\u0000-\u001f]+|[\s\u0000-\u001f]+$/g, "");
        },
        /* A short, printable excerpt for error messages (file contents can be megabytes). */
        preview: function (v) {
            var s = Strings.of(v);
            return s.length > 60 ? s.slice(0, 57) + "..." : s;
        },
        digits: function (v) {
            return Strings.of(v).replace(/\D+/g, "");
        },
        /* The templates pass "True"/"False" texts where a Boolean is meant. */
        truthy: function (v) {
            if (typeof v === "boolean") return v;
            var s = Strings.trim(v).toLowerCase();
            return s === "true" || s === "1" || s === "yes" || s === "sim";
        },
        lastPathComponent: function (path) {
            var s = Strings.of(path);
            var cut = Math.max(s.lastIndexOf("/"), s.lastIndexOf("\\"));
            return cut < 0 ? s : s.slice(cut + 1);
        },
        extension: function (fileName) {
            var name = Strings.lastPathComponent(fileName);
            var dot = name.lastIndexOf(".");
            return dot < 0 ? "" : name.slice(dot + 1).toLowerCase();
        }
    };

    /* ------------------------------------------------------------------ JSON */

    /*
     * JSON of WhatsApp Web's models: they hold back references (chat -> msgs -> chat) and
     * functions, so plain JSON.stringify fails or explodes. Cycles become null, functions are
     * left out, depth is bounded.
     */
    var Json = {
        stringify: function (value, maxDepth) {
            var seen = typeof WeakSet === "function" ? new WeakSet() : null;
            var limit = maxDepth === undefined ? 12 : maxDepth;
            function clean(v, depth) {
                if (v === null || v === undefined) return v === undefined ? undefined : null;
                var t = typeof v;
                if (t === "string" || t === "boolean") return v;
                if (t === "number") return isFinite(v) ? v : null;
                if (t === "bigint") return String(v);
                if (t === "function" || t === "symbol") return undefined;
                if (depth > limit) return null;
                if (seen) {
                    if (seen.has(v)) return null;
                    seen.add(v);
                }
                var out;
                if (Array.isArray(v)) {
                    out = [];
                    for (var i = 0; i < v.length; i++) {
                        var item = clean(v[i], depth + 1);
                        out.push(item === undefined ? null : item);
                    }
                } else if (v instanceof Date) {
                    out = v.toISOString();
                } else {
                    out = {};
                    for (var k in v) {
                        if (!Object.prototype.hasOwnProperty.call(v, k)) continue;
                        if (k.charAt(0) === "_" && k !== "_serialized") continue;
                        var c = clean(v[k], depth + 1);
                        if (c !== undefined) out[k] = c;
                    }
                }
                if (seen) seen.delete(v);
                return out;
            }
            return JSON.stringify(clean(value, 0));
        }
    };

