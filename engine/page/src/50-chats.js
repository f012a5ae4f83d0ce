    /* ------------------------------------------------------------------ chats */

    var Chats = {
        collection: function () {
            return Adapter.need("Collections").Chat;
        },
        /*
         * The chat model for an ID, created when the account has none yet. A phone number
         * may belong to a chat keyed by its lid: the contact's phone number finds it, and so
         * does find-or-create. The old Chat.find is the last resort (it fails for numbers
         * without a chat).
         */
        open: function (chatId) {
            var id = Ids.normalize(chatId);
            return Adapter.when(["Collections", "WidFactory"]).then(function (found) {
                var cols = found[0];
                var wid = found[1].createWid(id);
                var existing = cols.Chat.get(id) || Chats.byPhoneNumber(cols, id);
                if (existing) return existing;
                var finder = Adapter.find("FindChat");
                var opened = finder
                    ? Promise.resolve(finder.findOrCreateLatestChat(wid)).then(function (r) {
                        return r && r.chat ? r.chat : r;
                    })
                    : Adapter.when(["FindChat"]).then(function (f) {
                        return Promise.resolve(f[0].findOrCreateLatestChat(wid)).then(function (r) {
                            return r && r.chat ? r.chat : r;
                        });
                    }, function (missing) {
                        if (typeof cols.Chat.find !== "function") throw missing;
                        return cols.Chat.find(wid);
                    });
                return opened.then(function (chat) {
                    if (!chat) throw new Error("chat não encontrado: " + id);
                    return chat;
                });
            });
        },
        /* The lid-keyed chat of a contact whose phone number is id. */
        byPhoneNumber: function (cols, id) {
            if (Strings.of(id).slice(-5) !== "@c.us") return null;
            var contacts = cols.Contact.getModelsArray();
            for (var i = 0; i < contacts.length; i++) {
                var c = contacts[i];
                if (c.phoneNumber && Ids.text(c.phoneNumber) === id) {
                    var chat = cols.Chat.get(c.id);
                    if (chat) return chat;
                }
            }
            return null;
        },
        /* Whether an ID is a WhatsApp account: {result, number}. The check takes a Wid. */
        exists: function (chatId) {
            var id;
            try {
                id = Ids.normalize(chatId);
            } catch (e) {
                return Promise.reject({ result: false, number: Strings.of(chatId), error: Errors.describe(e) });
            }
            if (Ids.isGroup(id)) {
                return Adapter.when(["Collections"]).then(function (f) {
                    return { result: !!f[0].Chat.get(id), number: id };
                }, function (err) {
                    return Promise.reject({ result: false, number: id, error: Errors.describe(err) });
                });
            }
            return Adapter.when(["WidFactory", "QueryExists"]).then(function (f) {
                return Promise.resolve(f[1].queryWidExists(f[0].createWid(id))).then(function (answer) {
                    var found = !!(answer && (answer.wid || answer.jid));
                    var wid = found ? Ids.text(answer.wid || id) : id;
                    return { result: found, number: wid.replace(/@s\.whatsapp\.net$/, "@c.us") };
                });
            }).catch(function (err) {
                return Promise.reject({ result: false, number: id, error: Errors.describe(err) });
            });
        },
        all: function () {
            return Chats.collection().getModelsArray();
        },
        messagesOf: function (chat) {
            if (!chat || !chat.msgs) return [];
            if (typeof chat.msgs.getModelsArray === "function") return chat.msgs.getModelsArray();
            return Array.isArray(chat.msgs) ? chat.msgs.slice() : [];
        },
        unreadMessagesOf: function (chat) {
            var msgs = Chats.messagesOf(chat);
            var count = Number(chat.unreadCount) || 0;
            var incoming = msgs.filter(function (m) {
                return !(m.id && m.id.fromMe);
            });
            if (count <= 0) {
                return incoming.filter(function (m) {
                    return m.isNewMsg;
                });
            }
            return incoming.slice(-count);
        }
    };

