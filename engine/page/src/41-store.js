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
            /*
             * "typing..." in the chat, to the chat's own id (its lid when it is keyed by one),
             * and only in a chat that exists: a new one is made by the send itself. Never
             * blocks or fails the send after it.
             */
            sendChatstateComposing: function (chatId) {
                return Typing.composing(chatId);
            },
            queryExist: function (chatId) {
                return Chats.exists(chatId);
            }
        };
        store.Adapter = Adapter;
        return store;
    }
