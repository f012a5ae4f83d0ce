    /* ------------------------------------------------------------------ chats */

    var Chats = {
        collection: function () {
            return Adapter.need("Collections").Chat;
        },
        /*
         * The chat that exists now for an ID (a number reaches the chat the client keeps for
         * it, the one keyed by its lid on a migrated account), or null: nothing is created or
         * asked of the network.
         */
        find: function (chatId) {
            var id = Ids.normalize(chatId);
            return Adapter.when(["ChatCollection", "WidFactory"]).then(function (f) {
                return Chats.existing(f[0], f[1], id);
            });
        },
        /* The same, now: null also while the modules have not arrived. */
        findNow: function (chatId) {
            var chats = Adapter.find("ChatCollection"), wids = Adapter.find("WidFactory");
            return chats && wids ? Chats.existing(chats, wids, Ids.normalize(chatId)) : null;
        },
        existing: function (chats, wids, id) {
            return chats.getLatestChatForWid(wids(id)) || null;
        },
        /*
         * The chat model for an ID, created as the client's own new-chat flow creates it: a
         * number without a chat is asked of WhatsApp first (which also tells the client its
         * lid), and the chat is made for the answer's id. A number without WhatsApp is the
         * send's own fault, and nothing is opened for it.
         */
        open: function (chatId) {
            var id = Ids.normalize(chatId);
            return Chats.find(id).then(function (chat) {
                if (chat) return chat;
                if (Ids.isGroup(id)) throw Refusal("grupo não encontrado nesta conta: " + id, "argumento");
                return Adapter.when(["WidFactory", "QueryExists", "FindChat"]).then(function (f) {
                    return Promise.resolve(f[1](f[0](id), Chats.origin())).then(function (answer) {
                        if (!answer || !answer.wid) throw Refusal("o número " + Ids.user(id) + " não tem WhatsApp", "argumento");
                        return f[2](answer.wid, "newChatFlow");
                    });
                }).then(function (r) {
                    var chat = r && r.chat;
                    if (!chat) throw Refusal("chat não encontrado: " + id, "recurso");
                    return chat;
                });
            });
        },
        /* Where the number query says it comes from: a search for an unknown contact to chat with. */
        origin: function () {
            var o = Adapter.find("SyncOrigins");
            return o && typeof o.UNKNOWN_CONTACT_SEARCH_NEW_CHAT === "number" ? o.UNKNOWN_CONTACT_SEARCH_NEW_CHAT : undefined;
        },
        /* Whether an ID is a WhatsApp account: {result, number}, number as it was asked. */
        exists: function (chatId) {
            var id;
            try {
                id = Ids.normalize(chatId);
            } catch (e) {
                return Promise.reject({ result: false, number: Strings.of(chatId), error: Errors.describe(e) });
            }
            if (Ids.isGroup(id)) {
                return Chats.find(id).then(function (chat) {
                    return { result: !!chat, number: id };
                }, function (err) {
                    return Promise.reject({ result: false, number: id, error: Errors.describe(err) });
                });
            }
            return Adapter.when(["WidFactory", "QueryExists"]).then(function (f) {
                return Promise.resolve(f[1](f[0](id), Chats.origin())).then(function (answer) {
                    return { result: !!(answer && answer.wid), number: id };
                });
            }).catch(function (err) {
                return Promise.reject({ result: false, number: id, error: Errors.describe(err) });
            });
        },
        /* The contact of an ID: on a migrated account a number's contact is kept by its lid. */
        contactOf: function (id) {
            var cols = Adapter.find("Collections");
            if (!cols) return null;
            var found = cols.Contact.get(id);
            if (found) return found;
            var lidOf = Adapter.find("CurrentLid"), wids = Adapter.find("WidFactory");
            if (!lidOf || !wids) return null;
            try {
                var lid = lidOf(wids(id));
                return lid ? cols.Contact.get(lid) || null : null;
            } catch (e) {
                return null;
            }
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

