    /* ------------------------------------------------------------------ lookups */

    /*
     * What the page knows of messages the engine asks about (sent before a restart, or whose
     * answer never came): MessageAcks {key, result: [{id, state, ack, chat}]}, "key" being the
     * engine's own key for the lookup, so a late answer is never taken for another one.
     * state: "found" (with its ack), "absent" only when the client's own message store says it
     * has no such message, "unknown" when the page cannot tell (the store did not answer).
     * The page keeps only recent messages loaded: what is not loaded is asked of the store.
     */
    var Lookups = {
        /* The engine's key: a whole number from 1, as a send's ticket; anything else is none. */
        key: function (value) {
            return Answers.ticket(value);
        },
        answer: function (key, list) {
            Emit("MessageAcks", Json.stringify({ key: key, result: list }));
        },
        /* The loaded message of that id, or null. */
        loaded: function (id) {
            var cols = Adapter.find("Collections");
            return cols && cols.Msg ? cols.Msg.get(id) || null : null;
        },
        found: function (id, ack, chat) {
            return { id: id, state: "found", ack: Number(ack) || 0, chat: Strings.of(chat) };
        },
        other: function (id, state) {
            return { id: id, state: state, ack: 0, chat: "" };
        },
        /* The store's rows for ids not loaded: {id: row}, or null when it did not answer. */
        stored: function (ids) {
            if (!ids.length) return Promise.resolve({});
            var store = Adapter.find("MsgStore");
            if (!store) return Promise.resolve(null);
            return Bounded(Promise.resolve(store.getMsgsByMsgKey(ids)), WAPI.SIDE_WAIT_MS).then(function (rows) {
                if (rows === Bounded.TIMEOUT || !Array.isArray(rows)) return null;
                var byId = {};
                rows.forEach(function (r) {
                    var id = r && Ids.text(r.id);
                    if (id) byId[id] = r;
                });
                return byId;
            }, function () {
                return null;
            });
        },
        /* Each id's answer, loaded messages first, then the store. */
        states: function (ids) {
            var missing = ids.filter(function (id) { return !Lookups.loaded(id); });
            return Lookups.stored(missing).then(function (rows) {
                return ids.map(function (id) {
                    var msg = Lookups.loaded(id);
                    if (msg) {
                        Acks.watch(msg);
                        return Lookups.found(id, msg.ack, Ids.text(msg.id && msg.id.remote));
                    }
                    if (!rows) return Lookups.other(id, "unknown");
                    var row = rows[id];
                    if (!row) return Lookups.other(id, "absent");
                    Acks.watchId(id);
                    return Lookups.found(id, row.ack, Ids.text(row.chat || row.remote || (row.id && row.id.remote)));
                });
            });
        }
    };

    /* The acks of messages by id (ids joined by ";"), for the lookup of that key. */
    WAPI.checkMessages = function (idsText, key) {
        var k = Lookups.key(key);
        if (!k) return Reply.error("checkMessages", new BadArgument("chave da consulta", key));
        var ids = Strings.of(idsText).split(";").map(Strings.trim).filter(function (id) {
            return !!id;
        }).slice(0, WAPI.LOOKUP_IDS);
        Lookups.states(ids).then(function (list) {
            Lookups.answer(k, list);
        }).catch(function (err) {
            Reply.error("checkMessages", err);
            Lookups.answer(k, ids.map(function (id) { return Lookups.other(id, "unknown"); }));
        });
    };
    WAPI.LOOKUP_IDS = 50;

    /*
     * This account's messages to a chat since sinceMs that carry the text (or, with a file's
     * name, that file), newest first, for the lookup of that key: whether a send handed over
     * before the program died reached WhatsApp. The chat is looked up, never created; message
     * times are whole seconds of the server's clock, so the search starts a minute early. The
     * store is read too (the chat may hold more than the page loaded). Nothing found is one
     * entry without an id: "absent" when the store said so, "unknown" when it did not answer.
     */
    WAPI.findSentMessages = function (chatId, text, fileName, sinceMs, key) {
        var k = Lookups.key(key);
        if (!k) return Reply.error("findSentMessages", new BadArgument("chave da consulta", key));
        var clean = function (v) {
            return Strings.trim(Strings.of(v).replace(/\r/g, ""));
        };
        var since = Math.floor(Number(sinceMs) / 1000) - 60;
        var body = clean(text);
        var name = Strings.lastPathComponent(Strings.trim(fileName));
        function matches(m) {
            var fromMe = m.id && typeof m.id === "object" ? m.id.fromMe : m.fromMe;
            if (fromMe === false || !(Number(m.t) >= since)) return false;
            if (name) return m.filename === name || m.fileName === name;
            return (m.type === "chat" || m.kind === "text" || m.kind === "link") && clean(m.body) === body;
        }
        Chats.find(chatId).then(function (chat) {
            if (!chat) return [Lookups.other("", "absent")];
            var loaded = Chats.messagesOf(chat).filter(function (m) { return m.id && m.id.fromMe && matches(m); });
            var store = Adapter.find("MsgStore");
            var fromStore = store
                ? Bounded(Promise.resolve(store.getMsgsByChatId(Ids.text(chat.id))), WAPI.SIDE_WAIT_MS).then(function (rows) {
                    return rows === Bounded.TIMEOUT || !Array.isArray(rows) ? null : rows;
                }, function () { return null; })
                : Promise.resolve(null);
            return fromStore.then(function (rows) {
                var seen = {};
                var out = [];
                loaded.slice().reverse().forEach(function (m) {
                    var id = Ids.text(m.id);
                    seen[id] = true;
                    Acks.watch(m);
                    out.push(Lookups.found(id, m.ack, Ids.text(m.id.remote)));
                });
                if (!rows) {
                    if (!out.length) out.push(Lookups.other("", "unknown"));
                    return out;
                }
                rows.filter(matches).sort(function (a, b) { return Number(b.t) - Number(a.t); }).forEach(function (r) {
                    var id = Ids.text(r.id);
                    if (!id || seen[id]) return;
                    seen[id] = true;
                    Acks.watchId(id);
                    out.push(Lookups.found(id, r.ack, Ids.text(chat.id)));
                });
                return out.length ? out : [Lookups.other("", "absent")];
            });
        }).then(function (list) {
            Lookups.answer(k, list.slice(0, WAPI.LOOKUP_IDS));
        }).catch(function (err) {
            Reply.error("findSentMessages", err);
            Lookups.answer(k, [Lookups.other("", "unknown")]);
        });
    };

    /*
     * Delivery of what this script sent: counts by state (sent, delivered, read) over the
     * messages it watches, written as a log line.
     */
    WAPI.checkDelivered = function () {
        try {
            var counts = { pendente: 0, enviada: 0, entregue: 0, lida: 0, erro: 0 };
            var ids = Acks.ids();
            ids.forEach(function (id) {
                var live = Lookups.loaded(id);
                var ack = live ? Number(live.ack) || 0 : 0;
                if (ack < 0) counts.erro++;
                else if (ack >= 3) counts.lida++;
                else if (ack === 2) counts.entregue++;
                else if (ack === 1) counts.enviada++;
                else counts.pendente++;
            });
            Reply.log("entregas das últimas " + ids.length + " mensagens: " + Json.stringify(counts));
            return counts;
        } catch (err) {
            Reply.error("checkDelivered", err);
            return null;
        }
    };
