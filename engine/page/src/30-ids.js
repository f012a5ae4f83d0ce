    /* ------------------------------------------------------------------ chat IDs */

    var Ids = {
        USER_SERVER: "c.us",
        GROUP_SERVER: "g.us",
        /*
         * A chat ID as text: keeps a full ID as it is, turns bare digits (with or without
         * "+", blanks, dashes or brackets) into a user ID.
         */
        normalize: function (value) {
            var s = Strings.trim(value);
            if (!s) throw new BadArgument("ID do chat", value);
            if (s.indexOf("@") > 0) {
                var parts = s.split("@");
                var user = parts[0];
                var server = parts[1].toLowerCase();
                if (server === "s.whatsapp.net") server = Ids.USER_SERVER;
                if (server === Ids.USER_SERVER) user = Strings.digits(user);
                if (!user || !server) throw new BadArgument("ID do chat", value);
                return user + "@" + server;
            }
            var digits = Strings.digits(s);
            if (digits.length < 8) throw new BadArgument("ID do chat", value);
            return digits + "@" + Ids.USER_SERVER;
        },
        isGroup: function (id) {
            return Strings.of(id).slice(-5) === "@" + Ids.GROUP_SERVER;
        },
        user: function (id) {
            var s = Strings.of(id);
            var at = s.indexOf("@");
            return at < 0 ? s : s.slice(0, at);
        },
        /* The serialised text of a wid or key object, or the text itself. */
        text: function (wid) {
            if (wid === undefined || wid === null) return "";
            if (Strings.isText(wid)) return String(wid);
            if (wid._serialized) return String(wid._serialized);
            if (wid.user && wid.server) return wid.user + "@" + wid.server;
            return String(wid);
        }
    };

