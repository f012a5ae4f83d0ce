    /* ------------------------------------------------------------------ WAPI */

    var WAPI = {};
    /* How long missing modules are waited for after injection, and how often looked for. */
    WAPI.MODULE_WAIT_MS = 40000;
    WAPI.WAIT_STEP_MS = 500;
    WAPI.ACK_POLL_MS = 50;
    WAPI.ACK_WAIT_MS = 30 * 60 * 1000;
    WAPI.PLACE_WAIT_MS = 10000;

    /* Text to a chat. */
    WAPI.sendMessageToID = function (chatId, text, ticket) {
        return guardedSend("sendMessageToID", chatId, function () {
            var body = Strings.of(text);
            if (!body) throw new BadArgument("texto vazio", text);
            return body;
        }, function (chat, body, accept) {
            return Messages.send(chat, { type: "chat", body: body }, accept);
        }, true, ticket);
    };

    /*
     * A file to a chat: the engine sends the whole file as a data address. It goes through
     * the page's media preparation: opaque data from the bytes, a prepared media, sent to the
     * chat with its caption. Images go as images, every other type as a document.
     */
    WAPI.sendImage = function (dataAddress, chatId, fileName, caption, ticket) {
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
        }, function (chat, p, accept) {
            return Adapter.when(["OpaqueData", "PrepRawMedia"]).then(function (f) {
                return Promise.resolve(f[0].createFromData(p.file, p.mimetype)).then(function (opaque) {
                    return f[1].prepRawMedia(opaque, {
                        asDocument: !Files.isImage(p.mimetype),
                        filename: p.filename,
                        caption: p.caption
                    });
                });
            }).then(function (prep) {
                var unwatch = watchOutgoing(chat, accept);
                var sent;
                try {
                    sent = Promise.resolve(prep.sendToChat({ chat: chat, options: { caption: p.caption } }));
                } catch (e) {
                    sent = Promise.reject(e);
                }
                /* Older builds take (chat, options); their rejection of the newer shape is a TypeError. */
                return Messages.settle(sent.catch(function (err) {
                    if (!(err instanceof TypeError)) throw err;
                    return prep.sendToChat(chat, { caption: p.caption });
                })).then(function (msg) {
                    unwatch();
                    return msg;
                }, function (err) {
                    unwatch();
                    throw err;
                });
            });
        }, true, ticket);
    };

    /* A contact card: chatId receives the card of contactId. */
    WAPI.sendContact = function (chatId, contactId, ticket) {
        return guardedSend("sendContact", chatId, function () {
            return Ids.normalize(contactId);
        }, function (chat, id, accept) {
            var cols = Adapter.find("Collections");
            var known = cols ? cols.Contact.get(id) : null;
            var name = known ? (known.name || known.pushname || known.formattedName) : "";
            if (!name) name = "+" + Ids.user(id);
            return Messages.send(chat, { type: "vcard", body: Vcard.of(id, name), vcardFormattedName: name, vcardWid: id }, accept);
        }, true, ticket);
    };

    /* A link and a text; the page makes its preview from the link. */
    WAPI.sendLinkWithAutoPreview = function (chatId, link, text, ticket) {
        return guardedSend("sendLinkWithAutoPreview", chatId, function () {
            var url = Strings.trim(link);
            if (!/^https?:\/\//i.test(url)) throw new BadArgument("link", link);
            return { url: url, body: Strings.of(text) };
        }, function (chat, p, accept) {
            var body = p.body.indexOf(p.url) >= 0 ? p.body : (p.body ? p.body + "\n" + p.url : p.url);
            return Messages.send(chat, { type: "chat", body: body, matchedText: p.url, canonicalUrl: p.url }, accept);
        }, true, ticket);
    };

    /* A location pin with an optional comment. */
    WAPI.sendLocation = function (chatId, lat, lng, text, ticket) {
        return guardedSend("sendLocation", chatId, function () {
            var la = Number(Strings.trim(lat).replace(",", "."));
            var lo = Number(Strings.trim(lng).replace(",", "."));
            if (!isFinite(la) || la < -90 || la > 90) throw new BadArgument("latitude", lat);
            if (!isFinite(lo) || lo < -180 || lo > 180) throw new BadArgument("longitude", lng);
            return { lat: la, lng: lo, comment: Strings.of(text) };
        }, function (chat, p, accept) {
            return Messages.send(chat, { type: "location", lat: p.lat, lng: p.lng, loc: p.comment, comment: p.comment, body: p.comment }, accept);
        }, true, ticket);
    };

    /* Whether a number has WhatsApp; the template answers the promise's value. */
    WAPI.isValidNumber = function (chatId) {
        return Chats.exists(chatId);
    };

    /*
     * Marks a chat read. Today's call takes {chat, threadId}; the older sendSeen(chat) is the
     * fallback for builds that reject the newer shape.
     */
    WAPI.sendSeen = function (chatId) {
        return guardedSend("sendSeen", chatId, null, function (chat) {
            return Adapter.when(["SendSeen"]).then(function (f) {
                var seen = f[0];
                return Promise.resolve().then(function () {
                    return seen.sendSeen({ chat: chat, threadId: undefined });
                }).catch(function (first) {
                    return Promise.resolve().then(function () {
                        return seen.sendSeen(chat, false);
                    }).catch(function () {
                        throw first;
                    });
                });
            }).then(function () {
                return null;
            });
        }, false);
    };

    /* Deletes a conversation from this account's list. */
    WAPI.deleteConversation = function (chatId) {
        return guardedSend("deleteConversation", chatId, null, function (chat) {
            return Adapter.when(["DeleteChat"]).then(function (f) {
                return f[0].sendDelete(chat);
            }).then(function () {
                return null;
            });
        }, false);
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

    /* Whether the page holds a working session. */
    WAPI.isConnected = function () {
        Reply.result("getCheckIsConnected", Session.loggedIn() === true);
    };

    /*
     * Called every 10 s by the engine. A lost login is reported once per loss, as reply
     * OnChangeConnect with a false result; answers the state for direct callers (null while
     * the page has not loaded its socket yet: unknown is not lost).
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
                var wid = Me.wid();
                if (wid) {
                    Reply.result("getMyNumber", Ids.text(wid));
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

    /*
     * Delivery of what this script sent: counts by state (sent, delivered, read) over the
     * recent sends, written as a log line.
     */
    WAPI.checkDelivered = function () {
        try {
            var counts = { pendente: 0, enviada: 0, entregue: 0, lida: 0, erro: 0 };
            var recent = Outbox.recent();
            recent.forEach(function (s) {
                var live = s.ref && s.ref.deref();
                var ack = Number(live ? live.ack : s.ack) || 0;
                if (ack < 0) counts.erro++;
                else if (ack >= 3) counts.lida++;
                else if (ack === 2) counts.entregue++;
                else if (ack === 1) counts.enviada++;
                else counts.pendente++;
            });
            Reply.log("entregas das últimas " + recent.length + " mensagens: " + Json.stringify(counts));
            return counts;
        } catch (err) {
            Reply.error("checkDelivered", err);
            return null;
        }
    };

    /*
     * The acks of messages by id (ids joined by ";"), for messages sent before a restart or
     * whose answer never came: MessageAcks [{id, found, ack, chat}]. Found ones are watched.
     */
    WAPI.checkMessages = function (idsText) {
        var ids = Strings.of(idsText).split(";").map(Strings.trim).filter(function (id) {
            return !!id;
        });
        Adapter.when(["Collections"]).then(function (f) {
            var out = ids.map(function (id) {
                var msg = f[0].Msg.get(id);
                if (!msg) return { id: id, found: false, ack: 0, chat: "" };
                Acks.watch(msg);
                return { id: id, found: true, ack: Number(msg.ack), chat: Ids.text(msg.id && msg.id.remote) };
            });
            Emit("MessageAcks", Json.stringify({ result: out }));
        }).catch(function (err) {
            Reply.error("checkMessages", err);
        });
    };

    /*
     * This account's messages to a chat since sinceMs that carry the text (or, with a file's
     * name, that file), newest first: MessageAcks [{id, found, ack, chat}]. It answers
     * whether a send handed over before the program died reached WhatsApp. The chat is
     * looked up, never created; message times are whole seconds of the server's clock, so
     * the search starts a minute early.
     */
    WAPI.findSentMessages = function (chatId, text, fileName, sinceMs) {
        var clean = function (v) {
            return Strings.trim(Strings.of(v).replace(/\r/g, ""));
        };
        Adapter.when(["Collections"]).then(function (f) {
            var cols = f[0];
            var id = Ids.normalize(chatId);
            var chat = cols.Chat.get(id) || Chats.byPhoneNumber(cols, id);
            var since = Math.floor(Number(sinceMs) / 1000) - 60;
            var body = clean(text);
            var name = Strings.lastPathComponent(Strings.trim(fileName));
            var out = Chats.messagesOf(chat).filter(function (m) {
                if (!m.id || !m.id.fromMe || !(Number(m.t) >= since)) return false;
                if (name) return m.filename === name;
                return m.type === "chat" && clean(m.body) === body;
            }).reverse().map(function (m) {
                Acks.watch(m);
                return { id: Ids.text(m.id), found: true, ack: Number(m.ack), chat: Ids.text(m.id.remote) };
            });
            Emit("MessageAcks", Json.stringify({ result: out }));
        }).catch(function (err) {
            Reply.error("findSentMessages", err);
        });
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
            var id = Ids.normalize(chatId);
            var chat = window.Store.Chat.get(id);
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
        var version = window.Debug && window.Debug.VERSION ? String(window.Debug.VERSION) : "";
        return { version: version, script: ZEREZAV_JS_VERSION, capabilities: out, missing: missing };
    };

    WAPI.version = ZEREZAV_JS_VERSION;

