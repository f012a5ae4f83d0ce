    /* ------------------------------------------------------------------ module adapter */

    /*
     * Finds WhatsApp Web's pieces at run time, by the names of the client's own modules
     * (../shared/notes/whatsapp-web.md lists them for build 2.3000.1044822804). The page
     * declares its code with __d(name, deps, factory) and hands it out through
     * window.require(name); a module whose code has not arrived yet cannot be required, so a
     * piece not found now is looked for again, with a bound. A module is only ever reached by
     * its name: several modules export a "Chat", and nothing else of the page is searched.
     * What a release lacks is named (module and export) in the capability reply and in every
     * refusal that needs it.
     */
    var Adapter = (function () {
        var cache = Object.create(null);

        function loader() {
            return typeof window.require === "function" ? window.require : null;
        }

        /* The module's exports, or undefined while it is not declared (or its code is missing). */
        function exportsOf(name) {
            var r = loader();
            if (!r) return undefined;
            try {
                return r(name);
            } catch (e) {
                return undefined;
            }
        }

        function lookup(feature) {
            var def = FEATURES[feature];
            if (!def) throw new Error("recurso sem descrição: " + feature);
            var exp = exportsOf(def.module);
            if (!exp) return null;
            try {
                var value = def.pick(exp);
                return value || null;
            } catch (e) {
                /* exports with throwing getters are not the piece */
                return null;
            }
        }

        return {
            /* The feature, or null. */
            find: function (feature) {
                if (cache[feature]) return cache[feature];
                var found = lookup(feature);
                if (found) cache[feature] = found;
                return found;
            },
            /* The feature, or MissingFeature naming the module and what it must offer. */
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
            /* "WAWebMediaOpaqueData (default.createFromData)": the module and what it must offer. */
            describe: function (feature) {
                var def = FEATURES[feature];
                return def ? def.module + " (" + def.offers + ")" : feature;
            },
            /* Until when a missing module is waited for: set at injection. */
            deadline: 0,
            /* Forget what was found (after the page reloaded its code). */
            reset: function () {
                cache = Object.create(null);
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
    /* The module's function of that name, bound to its module. */
    function fn(name) {
        return function (exp) {
            return exp && typeof exp[name] === "function" ? exp[name].bind(exp) : null;
        };
    }
    /* The module's export of that name, when it is an object (a model, a table). */
    function obj(name, test) {
        return function (exp) {
            var v = exp && exp[name];
            return v && typeof v === "object" && (!test || test(v)) ? v : null;
        };
    }
    /* Several functions of one module, each bound: the piece exists when they all do. */
    function fns(names) {
        return function (exp) {
            if (!exp) return null;
            var out = {};
            for (var i = 0; i < names.length; i++) {
                if (typeof exp[names[i]] !== "function") return null;
                out[names[i]] = exp[names[i]].bind(exp);
            }
            return out;
        };
    }

    /*
     * What the script needs of WhatsApp Web: the client's module and what it must offer.
     * "default" is where the client puts what a module exports as a whole.
     */
    var FEATURES = {
        Collections: {
            module: "WAWebCollections",
            offers: "default.Chat, default.Msg, default.Contact",
            pick: function (exp) {
                var d = exp["default"];
                return d && isCollection(d.Chat) && isCollection(d.Contact) && isCollection(d.Msg) ? d : null;
            }
        },
        ChatCollection: {
            module: "WAWebChatCollection",
            offers: "ChatCollection.getLatestChatForWid",
            pick: obj("ChatCollection", function (c) { return typeof c.getLatestChatForWid === "function"; })
        },
        WidFactory: { module: "WAWebWidFactory", offers: "createWid", pick: fn("createWid") },
        FindChat: { module: "WAWebFindChatAction", offers: "findOrCreateLatestChat", pick: fn("findOrCreateLatestChat") },
        CurrentLid: { module: "WAWebApiContact", offers: "getCurrentLid", pick: fn("getCurrentLid") },
        QueryExists: { module: "WAWebQueryExistsJob", offers: "queryWidExists", pick: fn("queryWidExists") },
        SyncOrigins: {
            module: "WAWebContactSyncLogger",
            offers: "SYNC_REQUEST_ORIGIN",
            pick: obj("SYNC_REQUEST_ORIGIN")
        },
        SendMsg: { module: "WAWebSendMsgChatAction", offers: "addAndSendMsgToChat", pick: fn("addAndSendMsgToChat") },
        SendText: { module: "WAWebSendTextMsgChatAction", offers: "sendTextMsgToChat", pick: fn("sendTextMsgToChat") },
        MsgData: { module: "WAWebMsgDataUtils", offers: "genOutgoingMsgData", pick: fn("genOutgoingMsgData") },
        Ephemeral: {
            module: "WAWebGetEphemeralFieldsMsgActionsUtils",
            offers: "getEphemeralFields",
            pick: fn("getEphemeralFields")
        },
        OpaqueData: {
            module: "WAWebMediaOpaqueData",
            offers: "default.createFromData",
            pick: function (exp) {
                var d = exp["default"];
                return d && typeof d.createFromData === "function" ? d : null;
            }
        },
        PrepRawMedia: { module: "WAWebPrepRawMedia", offers: "prepRawMedia", pick: fn("prepRawMedia") },
        Linkify: { module: "WAWebLinkify", offers: "findLinks", pick: fn("findLinks") },
        LinkPreview: { module: "WAWebLinkPreviewChatAction", offers: "getLinkPreview", pick: fn("getLinkPreview") },
        SendSeen: { module: "WAWebUpdateUnreadChatAction", offers: "sendSeen", pick: fn("sendSeen") },
        ChatState: { module: "WAWebChatStateBridge", offers: "sendChatStateComposing", pick: fn("sendChatStateComposing") },
        MsgStore: {
            module: "WAWebDBMsgUtils",
            offers: "getMsgsByMsgKey, getMsgsByChatId",
            pick: fns(["getMsgsByMsgKey", "getMsgsByChatId"])
        },
        MeUser: {
            module: "WAWebUserPrefsMeUser",
            offers: "getMaybeMePnUser, getMaybeMeLidUser",
            pick: fns(["getMaybeMePnUser", "getMaybeMeLidUser"])
        },
        LoggedIn: { module: "WAWebUserPrefsIsLoggedIn", offers: "isLoggedIn", pick: fn("isLoggedIn") },
        Socket: {
            module: "WAWebSocketModel",
            offers: "Socket.state",
            pick: obj("Socket", function (s) { return "state" in s && typeof s.on === "function"; })
        },
        Stream: {
            module: "WAWebStreamModel",
            offers: "Stream.needsUpdate",
            pick: obj("Stream", function (s) { return typeof s.on === "function"; })
        },
        Cmd: { module: "WAWebCmd", offers: "Cmd.on", pick: obj("Cmd", function (c) { return typeof c.on === "function"; }) },
        Capping: {
            module: "WAWebIndividualNewChatMessageCappingLimitUtils",
            offers: "getCappingStatus, getCappingData",
            pick: fns(["getCappingStatus", "getCappingData"])
        },
        CappingChat: {
            module: "WAWebIndividualNewChatMessageCappingLimitUtils",
            offers: "canSendMsgWhileCapped",
            pick: fn("canSendMsgWhileCapped")
        },
        TimelockChat: {
            module: "WAWebReachoutTimelockUtils",
            offers: "canSendMsgWhileTimelocked",
            pick: fn("canSendMsgWhileTimelocked")
        },
        LogoutReason: {
            module: "WAWebLogoutReason",
            offers: "getPrevLogoutReasonCode",
            pick: fn("getPrevLogoutReasonCode")
        },
        CappingGate: {
            module: "WAWebIndividualNewChatMessageCappingLimitGatingUtils",
            offers: "isIndividualNewChatMessageCappingEnabled",
            pick: fn("isIndividualNewChatMessageCappingEnabled")
        },
        Timelock: {
            module: "WAWebReachoutTimelockUtils",
            offers: "isUserReachoutTimelocked, REACHOUT_TIMELOCK_IDB_KEY",
            pick: function (exp) {
                return typeof exp.isUserReachoutTimelocked === "function" && typeof exp.REACHOUT_TIMELOCK_IDB_KEY === "string"
                    ? { locked: exp.isUserReachoutTimelocked.bind(exp), key: exp.REACHOUT_TIMELOCK_IDB_KEY } : null;
            }
        },
        UserPrefs: {
            module: "WAWebUserPrefsIndexedDBStorage",
            offers: "userPrefsIdb.get",
            pick: obj("userPrefsIdb", function (p) { return typeof p.get === "function"; })
        },
        DeleteChat: { module: "WAWebDeleteChatAction", offers: "sendDelete", pick: fn("sendDelete") }
    };

    /* What each operation needs; the capability reply says which of these work. */
    var CAPABILITIES = {
        texto: ["Collections", "ChatCollection", "WidFactory", "QueryExists", "FindChat", "SendText"],
        arquivo: ["Collections", "ChatCollection", "WidFactory", "QueryExists", "FindChat", "OpaqueData", "PrepRawMedia"],
        contatoELocal: ["Collections", "ChatCollection", "WidFactory", "QueryExists", "FindChat", "SendMsg", "MsgData"],
        link: ["Linkify", "LinkPreview", "SendText"],
        leitura: ["ChatCollection", "WidFactory", "SendSeen"],
        digitando: ["ChatCollection", "WidFactory", "ChatState"],
        verificarNumero: ["WidFactory", "QueryExists"],
        consultas: ["Collections", "MsgStore"],
        numeroProprio: ["MeUser"],
        sessao: ["LoggedIn", "Socket"],
        situacaoDaConta: ["Cmd", "Capping", "Timelock", "UserPrefs", "Stream", "LogoutReason"],
        novosContatos: ["ChatCollection", "WidFactory", "CappingChat", "TimelockChat"],
        listas: ["Collections"],
        apagarConversa: ["ChatCollection", "WidFactory", "DeleteChat"]
    };
