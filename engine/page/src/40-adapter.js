    /* ------------------------------------------------------------------ module adapter */

    /*
     * Finds WhatsApp Web's pieces at run time. Since build 2.3000 the page declares its code
     * with __d(name, deps, factory) and hands it out by name through window.require(name);
     * require("__debug").modulesMap lists every declared module. Modules arrive progressively
     * (often 10-30 s after the page starts), so a piece not found now is looked for again.
     *
     * Each feature names the module public sources give for it (tried first) and a specific
     * test of what the piece can do; when the named module is missing or fails the test, the
     * modules the page has already loaded are searched, then every other module. Several
     * modules export a "Chat" (the collections, but also screens), so the tests look at more
     * than a name.
     */
    var Adapter = (function () {
        var cache = Object.create(null);
        var lastScan = Object.create(null);
        var SCAN_EVERY_MS = 2000;

        function loader() {
            return typeof window.require === "function" ? window.require : null;
        }

        function tryRequire(name) {
            var r = loader();
            if (!r) return undefined;
            try {
                return r(name);
            } catch (e) {
                /* Not declared yet, or its dependencies have not arrived. */
                return undefined;
            }
        }

        /* The exports and, for modules that export only "default", the default export. */
        function candidatesOf(exp) {
            if (!exp) return [];
            var out = [exp];
            try {
                if (exp.default && exp.default !== exp) out.push(exp.default);
            } catch (e) {
                /* a throwing getter */
            }
            return out;
        }

        function pickFrom(def, exp) {
            var c = candidatesOf(exp);
            for (var i = 0; i < c.length; i++) {
                try {
                    var hit = def.pick(c[i]);
                    if (hit) return hit;
                } catch (e) {
                    /* exports with throwing getters are not the piece */
                }
            }
            return null;
        }

        function isEmpty(obj) {
            if (!obj) return true;
            for (var k in obj) {
                if (Object.prototype.hasOwnProperty.call(obj, k)) return false;
            }
            return true;
        }

        /* Every declared module: loaded ones first (their exports are there), then the rest. */
        function scan(def) {
            var dbg = tryRequire("__debug");
            var map = dbg && dbg.modulesMap;
            if (!map) return null;
            var names = Object.keys(map);
            var rest = [];
            for (var i = 0; i < names.length; i++) {
                var entry = null;
                try {
                    entry = map[names[i]];
                } catch (e) {
                    entry = null;
                }
                var exp = entry && entry.exports;
                if (isEmpty(exp)) {
                    if (/^WAWeb/.test(names[i])) rest.push(names[i]);
                    continue;
                }
                var hit = pickFrom(def, exp);
                if (hit) return { value: hit, module: names[i] };
            }
            for (var j = 0; j < rest.length; j++) {
                var found = pickFrom(def, tryRequire(rest[j]));
                if (found) return { value: found, module: rest[j] };
            }
            return null;
        }

        function lookup(feature) {
            var def = FEATURES[feature];
            if (!def) throw new Error("recurso sem descrição: " + feature);
            for (var i = 0; i < def.modules.length; i++) {
                var hit = pickFrom(def, tryRequire(def.modules[i]));
                if (hit) return { value: hit, module: def.modules[i] };
            }
            /* A full search is costly on the real page: at most every SCAN_EVERY_MS. */
            var now = Date.now();
            if (lastScan[feature] && now - lastScan[feature] < SCAN_EVERY_MS) return null;
            lastScan[feature] = now;
            return scan(def);
        }

        return {
            /* The feature, or null. */
            find: function (feature) {
                if (cache[feature]) return cache[feature].value;
                var found = lookup(feature);
                if (found) cache[feature] = found;
                return found ? found.value : null;
            },
            /* The feature, or MissingFeature naming the module it lives in. */
            need: function (feature) {
                var value = this.find(feature);
                if (!value) throw new MissingFeature(Adapter.describe(feature));
                return value;
            },
            /*
             * A promise of the features, waiting (bounded) for the ones that have not arrived.
             * Before the deadline a missing feature is looked for again every WAIT_STEP_MS;
             * after it, MissingFeature names the first one still missing.
             */
            when: function (features) {
                return new Promise(function (resolve, reject) {
                    function attempt() {
                        var missing = features.filter(function (f) {
                            return !Adapter.find(f);
                        });
                        if (!missing.length) {
                            resolve(features.map(function (f) {
                                return Adapter.find(f);
                            }));
                            return;
                        }
                        if (Date.now() >= Adapter.deadline) {
                            reject(new MissingFeature(missing.map(Adapter.describe).join(", ")));
                            return;
                        }
                        setTimeout(attempt, WAPI.WAIT_STEP_MS);
                    }
                    attempt();
                });
            },
            /* "WAWebMediaOpaqueData (createFromData)": the module and what it must offer. */
            describe: function (feature) {
                var def = FEATURES[feature];
                return def ? def.modules[0] + " (" + def.offers + ")" : feature;
            },
            /* Where a feature was found, for the capability reply. */
            moduleOf: function (feature) {
                return cache[feature] ? cache[feature].module : "";
            },
            /* Until when a missing module is waited for: set at injection. */
            deadline: 0,
            /* Forget what was found (after the page reloaded its code). */
            reset: function () {
                cache = Object.create(null);
                lastScan = Object.create(null);
            },
            hasLoader: function () {
                return !!loader();
            }
        };
    })();

    function isCollection(v) {
        return !!v && typeof v.get === "function" && typeof v.getModelsArray === "function" &&
            typeof v.on === "function";
    }
    function fn(name) {
        return function (exp) {
            return exp && typeof exp[name] === "function" ? exp : null;
        };
    }
    /* The collections module: Chat, Msg and Contact, all three collections. */
    function collections(exp) {
        return exp && isCollection(exp.Chat) && isCollection(exp.Contact) && exp.Msg &&
            typeof exp.Msg.get === "function" ? exp : null;
    }

    /*
     * What the script needs of WhatsApp Web: the module public sources name for it, what it
     * must offer ("offers", for messages) and the test that recognises it anywhere.
     */
    var FEATURES = {
        Collections: {
            modules: ["WAWebCollections"],
            offers: "Chat, Msg, Contact",
            pick: collections
        },
        WidFactory: {
            modules: ["WAWebWidFactory"],
            offers: "createWid",
            pick: fn("createWid")
        },
        FindChat: {
            modules: ["WAWebFindChatAction"],
            offers: "findOrCreateLatestChat",
            pick: fn("findOrCreateLatestChat")
        },
        QueryExists: {
            modules: ["WAWebQueryExistsJob"],
            offers: "queryWidExists",
            pick: fn("queryWidExists")
        },
        SendMsg: {
            modules: ["WAWebSendMsgChatAction"],
            offers: "addAndSendMsgToChat",
            pick: fn("addAndSendMsgToChat")
        },
        /* Only some builds have it: used when addAndSendMsgToChat is missing. */
        SendText: {
            modules: ["WAWebSendTextMsgChatAction", "WAWebSendMsgChatAction"],
            offers: "sendTextMsgToChat",
            pick: fn("sendTextMsgToChat")
        },
        /* The message key class; without it the script builds the key's fields itself. */
        MsgKey: {
            modules: ["WAWebMsgKey"],
            offers: "MsgKey.newId",
            pick: function (e) {
                return typeof e === "function" && typeof e.newId === "function" ? e : null;
            }
        },
        OpaqueData: {
            modules: ["WAWebMediaOpaqueData"],
            offers: "createFromData",
            pick: fn("createFromData")
        },
        PrepRawMedia: {
            modules: ["WAWebPrepRawMedia", "WAWebMediaPrep"],
            offers: "prepRawMedia",
            pick: fn("prepRawMedia")
        },
        SendSeen: {
            modules: ["WAWebUpdateUnreadChatAction"],
            offers: "sendSeen",
            pick: fn("sendSeen")
        },
        ChatState: {
            modules: ["WAWebChatStateBridge"],
            offers: "sendChatStateComposing",
            pick: fn("sendChatStateComposing")
        },
        MeUser: {
            modules: ["WAWebUserPrefsMeUser"],
            offers: "getMaybeMePnUser, getMaybeMeUser",
            pick: function (e) {
                return e && (typeof e.getMaybeMePnUser === "function" || typeof e.getMaybeMeUser === "function") ? e : null;
            }
        },
        Socket: {
            modules: ["WAWebSocketModel"],
            offers: "Socket.state",
            pick: function (e) {
                return e && e.Socket && "state" in e.Socket && typeof e.Socket.on === "function" ? e.Socket : null;
            }
        },
        DeleteChat: {
            modules: ["WAWebDeleteChatAction"],
            offers: "sendDelete",
            pick: fn("sendDelete")
        }
    };

    /* What each operation needs; the capability reply says which of these work. */
    var CAPABILITIES = {
        texto: ["Collections", "WidFactory", "FindChat", "SendMsg"],
        arquivo: ["Collections", "WidFactory", "FindChat", "OpaqueData", "PrepRawMedia"],
        leitura: ["Collections", "WidFactory", "FindChat", "SendSeen"],
        digitando: ["WidFactory", "ChatState"],
        verificarNumero: ["WidFactory", "QueryExists"],
        numeroProprio: ["MeUser"],
        sessao: ["Socket"],
        listas: ["Collections"],
        apagarConversa: ["Collections", "WidFactory", "FindChat", "DeleteChat"]
    };

