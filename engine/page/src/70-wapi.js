    /* ------------------------------------------------------------------ WAPI */

    var WAPI = {};
    /* How long missing modules are waited for after injection, and how often looked for. */
    WAPI.MODULE_WAIT_MS = 40000;
    WAPI.WAIT_STEP_MS = 500;
    WAPI.ACK_POLL_MS = 50;
    WAPI.ACK_WAIT_MS = 30 * 60 * 1000;
    WAPI.PLACE_WAIT_MS = 10000;
    /* A step of the client that never settles (a number query, an upload) ends the send here. */
    WAPI.STEP_WAIT_MS = 60000;
    /* Typing and read marks: beside the sends, each bounded. */
    WAPI.SIDE_WAIT_MS = 10000;
    WAPI.PREVIEW_WAIT_MS = 4000;

    /*
     * The engine's last arguments of a send: its ticket and, while the account may write to
     * nobody new, "conhecidos" (known chats only).
     */
    function sendOptions(ticket, only) {
        return { ticket: ticket, knownOnly: Strings.of(only).toLowerCase() === "conhecidos" };
    }

    /* How a send finds its chat: only a known one while new contacts are held. */
    function opener(options) {
        return options.knownOnly ? Standing.knownChatOf : undefined;
    }

    /*
     * Text to a chat, as the compose box sends it: with the preview the client makes of its
     * first link, when it makes one.
     */
    WAPI.sendMessageToID = function (chatId, text, ticket, only) {
        var o = sendOptions(ticket, only);
        return guardedSend("sendMessageToID", chatId, function () {
            var body = Strings.of(text);
            if (!Strings.trim(body)) throw new BadArgument("texto vazio", text);
            return body;
        }, function (chat, body, accept, step) {
            return Messages.linkPreview(chat, body).then(function (preview) {
                return Messages.text(chat, body, accept, step, preview ? { linkPreview: preview } : {});
            });
        }, o.ticket, opener(o));
    };

    /*
     * A file to a chat: the engine sends the whole file as a data address. It goes as the
     * attach button sends it: images as images, every other type as a document.
     */
    WAPI.sendImage = function (dataAddress, chatId, fileName, caption, ticket, only) {
        var o = sendOptions(ticket, only);
        return guardedSend("sendImage", chatId, function () {
            var parsed = Files.parseDataAddress(dataAddress);
            var name = Strings.lastPathComponent(Strings.trim(fileName)) || "arquivo";
            var mimetype = Files.mimeFor(name, parsed.mimetype);
            return {
                file: Files.make(Files.bytesOf(parsed.base64), name, mimetype),
                filename: name,
                mimetype: mimetype,
                caption: Strings.of(caption)
            };
        }, function (chat, p, accept, step) {
            return Messages.file(chat, p, accept, step);
        }, o.ticket, opener(o));
    };

    /* A contact card: chatId receives the card of contactId. */
    WAPI.sendContact = function (chatId, contactId, ticket, only) {
        var o = sendOptions(ticket, only);
        return guardedSend("sendContact", chatId, function () {
            return Ids.normalize(contactId);
        }, function (chat, id, accept, step) {
            var known = Chats.contactOf(id);
            var name = known ? (known.name || known.pushname || known.formattedName) : "";
            if (!name) name = "+" + Ids.user(id);
            return Messages.withFields(chat, "vcard", { body: Vcard.of(id, name), vcardFormattedName: name }, accept, step);
        }, o.ticket, opener(o));
    };

    /* A link and a text; the client makes the link's preview as it does for a typed one. */
    WAPI.sendLinkWithAutoPreview = function (chatId, link, text, ticket, only) {
        var o = sendOptions(ticket, only);
        return guardedSend("sendLinkWithAutoPreview", chatId, function () {
            var url = Strings.trim(link);
            if (!/^https?:\/\/\S+$/i.test(url)) throw new BadArgument("link", link);
            var body = Strings.of(text);
            return body.indexOf(url) >= 0 ? body : (Strings.trim(body) ? body + "\n" + url : url);
        }, function (chat, body, accept, step) {
            return Messages.linkPreview(chat, body).then(function (preview) {
                return Messages.text(chat, body, accept, step, preview ? { linkPreview: preview } : {});
            });
        }, o.ticket, opener(o));
    };

    /* A location pin with an optional comment. */
    WAPI.sendLocation = function (chatId, lat, lng, text, ticket, only) {
        var o = sendOptions(ticket, only);
        return guardedSend("sendLocation", chatId, function () {
            var la = Number(Strings.trim(lat).replace(",", "."));
            var lo = Number(Strings.trim(lng).replace(",", "."));
            if (!isFinite(la) || la < -90 || la > 90) throw new BadArgument("latitude", lat);
            if (!isFinite(lo) || lo < -180 || lo > 180) throw new BadArgument("longitude", lng);
            return { lat: la, lng: lo, loc: Strings.of(text) };
        }, function (chat, p, accept, step) {
            return Messages.withFields(chat, "location", p, accept, step);
        }, o.ticket, opener(o));
    };

    /* Whether a number has WhatsApp, answered as GetCheckIsValidNumber (also a failure). */
    WAPI.isValidNumber = function (chatId) {
        return Chats.exists(chatId).then(function (result) {
            Emit("GetCheckIsValidNumber", JSON.stringify(result));
            return result;
        }, function (error) {
            Emit("GetCheckIsValidNumber", JSON.stringify(error));
            throw error;
        });
    };

    /*
     * Marks a chat read, beside the sends (the client's own call waits for the server's
     * acknowledgement, which may never come): resolves whether it ended within its bound.
     */
    WAPI.sendSeen = function (chatId) {
        return ReadMarks.mark(chatId).catch(function (err) {
            Reply.error("sendSeen", err);
            return false;
        });
    };

    /* Deletes a conversation from this account's list. */
    WAPI.deleteConversation = function (chatId) {
        return Chats.find(chatId).then(function (chat) {
            if (!chat) throw Refusal("chat não encontrado: " + Ids.normalize(chatId), "argumento");
            return Adapter.when(["DeleteChat"]).then(function (f) {
                return Bounded(Promise.resolve(f[0](chat)), WAPI.SIDE_WAIT_MS);
            });
        }).then(function (r) {
            return r !== Bounded.TIMEOUT;
        }).catch(function (err) {
            Reply.error("deleteConversation", err);
            return false;
        });
    };

    /* The address book: every user contact (groups and broadcast lists left out). */
    WAPI.getAllContacts = function () {
        Adapter.when(["Collections"]).then(function (f) {
            var contacts = f[0].Contact.getModelsArray().filter(function (c) {
                var id = Ids.text(c.id);
                return (id.slice(-5) === "@c.us" || id.slice(-4) === "@lid") && !c.isMe;
            });
            Reply.result("getAllContacts", contacts.map(Shapes.contact));
        }).catch(function (err) {
            Reply.error("getAllContacts", err);
        });
    };

    /* Every chat with its last messages. */
    WAPI.getAllChats = function () {
        Adapter.when(["Collections"]).then(function () {
            var chats = Chats.all().map(function (chat) {
                return Shapes.chat(chat, Chats.messagesOf(chat).slice(-WAPI.CHAT_MESSAGES));
            });
            Reply.result("getAllChats", chats);
        }).catch(function (err) {
            Reply.error("getAllChats", err);
            /* The engine waits for a chat list before asking again: answer an empty one. */
            Reply.result("getAllChats", []);
        });
    };
    WAPI.CHAT_MESSAGES = 20;

    /*
     * Chats with unread messages, each with those messages. The templates pass the three
     * options as "True" texts: includeMe keeps own messages, includeNotifications keeps system
     * notices, use_unread_count takes the chat's unread count rather than the new-message mark.
     */
    WAPI.getUnreadMessages = function (includeMe, includeNotifications, useUnreadCount) {
        var withMe = Strings.truthy(includeMe);
        var withNotices = Strings.truthy(includeNotifications);
        var byCount = useUnreadCount === undefined ? true : Strings.truthy(useUnreadCount);
        Adapter.when(["Collections"]).then(function () {
            var out = [];
            Chats.all().forEach(function (chat) {
                var msgs = byCount ? Chats.unreadMessagesOf(chat) : Chats.messagesOf(chat).filter(function (m) {
                    return m.isNewMsg;
                });
                msgs = msgs.filter(function (m) {
                    if (!withMe && m.id && m.id.fromMe) return false;
                    if (!withNotices && (m.isNotification || m.type === "notification_template" || m.type === "e2e_notification")) return false;
                    return true;
                });
                if (!msgs.length) return;
                msgs.forEach(function (m) {
                    if (m.set) m.set({ isNewMsg: false });
                    else m.isNewMsg = false;
                });
                out.push(Shapes.chat(chat, msgs));
            });
            Reply.result("getUnreadMessages", out);
        }).catch(function (err) {
            Reply.error("getUnreadMessages", err);
            Reply.result("getUnreadMessages", []);
        });
    };

    /*
     * The phone's battery: linked devices have not been told it since multi-device, so the
     * answer is always "unknown", never a made-up level.
     */
    WAPI.getBatteryLevel = function () {
        Reply.result("getBatteryLevel", WAPI.BATTERY_UNKNOWN);
    };
    WAPI.BATTERY_UNKNOWN = "unknown";

    /* Whether the page holds a working session: logged in and its socket connected. */
    WAPI.isConnected = function () {
        Reply.result("getCheckIsConnected", Session.connected());
    };

    /*
     * Called every 10 s by the engine. A lost login is reported once per loss, as reply
     * OnChangeConnect with a false result; answers the state for direct callers (null while
     * the page has not loaded its login state yet: unknown is not lost).
     */
    WAPI.isLoggedIn = function () {
        var state = Session.loggedIn();
        Session.observe(state);
        return state;
    };

    /* This account's number, as "<digits>@c.us", once the page knows it (bounded wait). */
    WAPI.getMyNumber = function () {
        var deadline = Math.max(Adapter.deadline, Date.now() + 15000);
        function attempt() {
            try {
                var pn = Me.pn();
                if (pn && pn.user) {
                    Reply.result("getMyNumber", pn.user + "@" + Ids.USER_SERVER);
                    return;
                }
                if (Date.now() >= deadline) {
                    if (!Adapter.find("MeUser")) throw new MissingFeature(Adapter.describe("MeUser"));
                    throw new Error("a conta ainda não informou o número");
                }
                setTimeout(attempt, WAPI.WAIT_STEP_MS);
            } catch (err) {
                Reply.error("getMyNumber", err);
            }
        }
        attempt();
    };

    /* Unlinks this browser through the page's own logout (clearing storage does not). */
    WAPI.logout = function () {
        return Adapter.when(["Socket"]).then(function (f) {
            if (typeof f[0].logout !== "function") throw new MissingFeature("WAWebSocketModel (Socket.logout)");
            return f[0].logout();
        }).catch(function (err) {
            Reply.error("logout", err);
        });
    };

    /* The QR code on the page, as the engine's capture does (for callers of the script). */
    WAPI.getQrCode = function () {
        var canvas = document.getElementsByTagName("canvas")[0];
        if (!canvas) {
            Reply.error("getQrCode", "a página não mostra um código QR");
            return false;
        }
        writeLine(KEY + JSON.stringify({ name: "getQrCode", result: { AQrCode: canvas.toDataURL("image/png") } }));
        return true;
    };

    /* A chat and its last messages, for callers that know the ID. */
    WAPI.getChatById = function (chatId) {
        try {
            /* A chat by its own id first (a group, a lid), then as the client finds a number's. */
            var chat = (window.Store.Chat && window.Store.Chat.get(Ids.normalize(chatId))) || Chats.findNow(chatId);
            return chat ? Shapes.chat(chat, Chats.messagesOf(chat).slice(-WAPI.CHAT_MESSAGES)) : null;
        } catch (err) {
            Reply.error("getChatById", err);
            return null;
        }
    };

    /* Which capabilities work on this page, each with the modules it lacks. */
    WAPI.capabilities = function () {
        var out = {};
        var missing = [];
        Object.keys(CAPABILITIES).forEach(function (cap) {
            var lacks = CAPABILITIES[cap].filter(function (f) {
                return !Adapter.find(f);
            }).map(Adapter.describe);
            out[cap] = lacks.length ? { ok: false, missing: lacks } : { ok: true };
            lacks.forEach(function (m) {
                if (missing.indexOf(m) < 0) missing.push(m);
            });
        });
        out.bateria = { ok: false, missing: ["o celular não informa a bateria a aparelhos conectados"] };
        return { version: Build.version(), script: ZEREZAV_JS_VERSION, capabilities: out, missing: missing };
    };

    WAPI.version = ZEREZAV_JS_VERSION;

    /* The client's build, as the page names it ("2.3000.1044822804"). */
    var Build = {
        version: function () {
            try {
                var d = window.Debug;
                return d && d.VERSION ? String(d.VERSION) : "";
            } catch (e) {
                return "";
            }
        }
    };
