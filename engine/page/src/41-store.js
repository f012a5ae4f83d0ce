    /* ------------------------------------------------------------------ Store */

    /*
     * window.Store: the pieces under stable names. Getters resolve through the Adapter on
     * every use, so a piece that appears later is found then.
     */
    function defineStore(store) {
        function piece(name, get) {
            Object.defineProperty(store, name, {
                configurable: true,
                enumerable: true,
                get: function () {
                    return get() || undefined;
                }
            });
        }
        function part(feature, member) {
            return function () {
                var v = Adapter.find(feature);
                return v && member ? v[member] : v;
            };
        }
        piece("Chat", part("Collections", "Chat"));
        piece("Contact", part("Collections", "Contact"));
        piece("Msg", part("Collections", "Msg"));
        Object.keys(FEATURES).forEach(function (f) {
            if (f !== "Collections") piece(f, part(f));
        });

        /* The queries the templates call as Store.WapQuery.<name>. */
        store.WapQuery = {
            /* Shows "typing..." in the chat; never blocks or fails the send after it. */
            sendChatstateComposing: function (chatId) {
                try {
                    var id = Ids.normalize(chatId);
                    var bridge = Adapter.find("ChatState");
                    var wids = Adapter.find("WidFactory");
                    if (!bridge || !wids) {
                        Reply.log("sendChatstateComposing: ainda sem " + Adapter.describe(bridge ? "WidFactory" : "ChatState"));
                        return Promise.resolve(false);
                    }
                    return Promise.resolve(bridge.sendChatStateComposing(wids.createWid(id)))
                        .then(function () { return true; }, function () { return false; });
                } catch (e) {
                    Reply.log("sendChatstateComposing: " + Errors.describe(e));
                    return Promise.resolve(false);
                }
            },
            queryExist: function (chatId) {
                return Chats.exists(chatId);
            }
        };
        store.Adapter = Adapter;
        return store;
    }

