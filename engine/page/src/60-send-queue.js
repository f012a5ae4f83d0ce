    /* ------------------------------------------------------------------ send queue */

    /*
     * Every message send is answered, in the order the engine handed the sends over:
     *  - SendAccepted {function, chat, id}: the page holds the message (its id is known), so
     *    the engine can look it up later even if the send's answer never comes;
     *  - SendResult {function, chat, id} once WhatsApp's server has the message (ack 1 or
     *    more), or {function, chat, error} when the page refused it.
     * "chat" is the chat ID as the engine gave it, and "ticket" the number the engine gave
     * the send: the engine ties each answer to its send by it, never by chat or by order.
     * Read marks and deletions answer nothing but a WAPIError when they fail.
     */
    var Answers = {
        /* The engine's ticket: a whole number from 1; anything else is no ticket. */
        ticket: function (value) {
            var n = Number(value);
            return Number.isSafeInteger(n) && n > 0 ? n : undefined;
        },
        accepted: function (fnName, chatId, msgId, ticket) {
            Emit("SendAccepted", Json.stringify({ "function": fnName, chat: chatId, id: msgId, ticket: ticket }));
        },
        sent: function (fnName, chatId, msgId, ticket) {
            Emit("SendResult", Json.stringify({ "function": fnName, chat: chatId, id: msgId, ticket: ticket }));
        },
        refused: function (fnName, chatId, err, msgId, ticket) {
            var answer = {
                "function": fnName, chat: chatId, error: Errors.describe(err), ticket: ticket,
                kind: Errors.kind(err), code: Errors.code(err)
            };
            if (msgId) answer.id = msgId;
            Emit("SendResult", Json.stringify(answer));
        }
    };

    /*
     * Acknowledgements of the messages this script sent (and of those the engine asked
     * about): each change is answered as MessageAck {id, chat, ack}. The message collection
     * raises the change events (what public sources say of the page); one listener serves all.
     */
    var Acks = (function () {
        /* Watched message ids, each with the ticket of the send that made it (if any). */
        var watched = new Map();
        var MAX_WATCHED = 1000;
        var collection = null;
        function onChange(msg) {
            var id = msg && Ids.text(msg.id);
            if (!id || !watched.has(id)) return;
            Outbox.noteAck(id, Number(msg.ack));
            Emit("MessageAck", Json.stringify({
                id: id, chat: Ids.text(msg.id.remote), ack: Number(msg.ack), ticket: watched.get(id)
            }));
        }
        function listen() {
            var cols = Adapter.find("Collections");
            var msgs = cols && cols.Msg;
            if (!msgs || msgs === collection || typeof msgs.on !== "function") return;
            Acks.clear();
            msgs.on("change:ack", onChange);
            collection = msgs;
        }
        return {
            watch: function (msg, ticket) {
                if (msg) Acks.watchId(Ids.text(msg.id), ticket);
            },
            watchId: function (id, ticket) {
                if (!id) return;
                listen();
                if (!watched.has(id) || ticket !== undefined) watched.set(id, ticket);
                if (watched.size > MAX_WATCHED) watched.delete(watched.keys().next().value);
            },
            clear: function () {
                if (collection && typeof collection.off === "function") collection.off("change:ack", onChange);
                collection = null;
            }
        };
    })();

    /* A refusal that says what kind it is (Errors.kind) and WhatsApp's code, if any. */
    function Refusal(text, kind, code) {
        var err = new Error(text);
        err.kind = kind;
        if (code !== undefined && code !== null) err.code = code;
        return err;
    }

    /*
     * A message has reached WhatsApp's server once its ack is 1 or more; below 0 it failed.
     * Looked at every ACK_POLL_MS: no event of the message itself is relied on. After
     * ACK_WAIT_MS the look ends unanswered (the engine's bound has long passed); a later ack
     * still reaches the engine through the ack listener.
     */
    function reachedServer(msg) {
        var started = Date.now();
        return new Promise(function (resolve, reject) {
            if (!msg || msg.ack === undefined) return resolve(msg);
            (function check() {
                var ack = Number(msg.ack);
                if (ack >= 1) return resolve(msg);
                if (ack < 0) return reject(Refusal("o WhatsApp não aceitou a mensagem (ack " + ack + ")", "ack"));
                if (Date.now() - started > WAPI.ACK_WAIT_MS) return;
                setTimeout(check, WAPI.ACK_POLL_MS);
            })();
        });
    }

    /*
     * One send at a time, in the order the engine asked, until its message is in the page's
     * message collection: a file send takes longer to prepare than a text, and WhatsApp Web
     * would otherwise show them out of order. From there each send waits for WhatsApp's server
     * on its own, beside the sends after it (a message stuck at the clock holds back no other).
     * A failing send answers its error and does not stop the ones after it.
     */
    var Outbox = (function () {
        var tail = Promise.resolve();
        /* What was sent, by id: its ack kept current by the ack listener, and the message only
         * weakly: holding it would keep the page's models alive after the page let them go. */
        var sent = new Map();
        var MAX_KEPT = 500;

        function remember(chatId, msg) {
            var id = msg ? Ids.text(msg.id) : "";
            sent.set(id || ("sem-id-" + Date.now() + "-" + sent.size), {
                chatId: chatId, id: id, ack: msg ? Number(msg.ack) : 0, at: Date.now(),
                // Read live while the page still has the message; never kept alive by us.
                ref: msg && typeof WeakRef === "function" ? new WeakRef(msg) : null
            });
            while (sent.size > MAX_KEPT) sent.delete(sent.keys().next().value);
        }

        function chain(run) {
            var p = tail.then(run, run);
            tail = p;
            return p;
        }

        /*
         * done() once the page's message collection holds the message: the id is announced
         * just before the page's send call, and nobody says that call adds the message at
         * once. Looked for after the caller's own turn, then every ACK_POLL_MS; after
         * PLACE_WAIT_MS the next send goes anyway (the send's own end releases it too).
         */
        function whenInCollection(id, done) {
            var started = Date.now();
            function look() {
                var cols = Adapter.find("Collections");
                if ((cols && cols.Msg && cols.Msg.get(id)) || Date.now() - started > WAPI.PLACE_WAIT_MS) return done();
                setTimeout(look, WAPI.ACK_POLL_MS);
            }
            Promise.resolve().then(look);
        }

        return {
            /* Queues job(chat, accept) for chatId; a message job calls accept(msgId) as soon
             * as the page holds the message and resolves with it once it reached the server.
             * The next send starts once this one's message is in its chat (or it ended).
             * Every answer of a message send carries its ticket. */
            enqueue: function (fnName, chatId, job, isMessage, ticket) {
                var inChat = null;
                var held = new Promise(function (resolve) { inChat = resolve; });
                return chain(function () {
                    var accepted = "";
                    function accept(msgId) {
                        if (!isMessage || accepted || !msgId) return;
                        accepted = msgId;
                        Answers.accepted(fnName, chatId, msgId, ticket);
                        /* Its acks are told from now, also if the send's own answer never comes. */
                        Acks.watchId(msgId, ticket);
                        whenInCollection(msgId, inChat);
                    }
                    var whole = Chats.open(chatId).then(function (chat) {
                        return job(chat, accept);
                    }).then(function (msg) {
                        if (!isMessage) return msg;
                        if (msg) {
                            accept(Ids.text(msg.id));
                            Acks.watch(msg, ticket);
                        }
                        return reachedServer(msg).then(function () {
                            remember(Ids.normalize(chatId), msg);
                            Answers.sent(fnName, chatId, msg ? Ids.text(msg.id) : accepted, ticket);
                            return msg;
                        });
                    }).catch(function (err) {
                        if (isMessage) Answers.refused(fnName, chatId, err, accepted, ticket);
                        else Reply.error(fnName, err);
                        return undefined;
                    });
                    return isMessage ? Promise.race([whole, held]) : whole;
                });
            },
            /* A send refused before it started still answers in its turn. */
            refuse: function (fnName, chatId, err, ticket) {
                return chain(function () {
                    Answers.refused(fnName, chatId, err, undefined, ticket);
                    return undefined;
                });
            },
            recent: function () {
                return Array.from(sent.values());
            },
            noteAck: function (id, ack) {
                var entry = sent.get(id);
                if (entry) entry.ack = ack;
            }
        };
    })();

    /* Runs a send's checks synchronously; a bad argument is answered in the send's turn. */
    function guardedSend(fnName, chatId, prepare, job, isMessage, ticket) {
        var message = isMessage !== false;
        var own = Answers.ticket(ticket);
        try {
            Ids.normalize(chatId);
            var prepared = prepare ? prepare() : undefined;
            return Outbox.enqueue(fnName, chatId, function (chat, accept) {
                return job(chat, prepared, accept);
            }, message, own);
        } catch (err) {
            if (message) return Outbox.refuse(fnName, chatId, err, own);
            Reply.error(fnName, err);
            return Promise.resolve(undefined);
        }
    }

    /*
     * While a job runs: the first message of our own that the chat gets is the one being
     * sent (the media path makes its message inside the page).
     */
    function watchOutgoing(chat, accept) {
        var msgs = chat && chat.msgs;
        if (!msgs || typeof msgs.on !== "function") return function () { };
        var onAdd = function (m) {
            if (m && m.id && m.id.fromMe) accept(Ids.text(m.id));
        };
        msgs.on("add", onAdd);
        return function () {
            if (typeof msgs.off === "function") msgs.off("add", onAdd);
        };
    }

    /*
     * Sending through the page's own path: a message with a key (fromMe, remote, id) is added
     * to the chat and sent; the answer is a pair, the message and the send's result (some
     * builds hand back the pair as two promises).
     */
    var Messages = {
        newKey: function (chat) {
            var remote = chat.id;
            var Key = Adapter.find("MsgKey");
            var newId = Key ? Promise.resolve(Key.newId()) : Promise.resolve(Messages.randomId());
            return newId.then(function (id) {
                if (Key) return new Key({ fromMe: true, remote: remote, id: id });
                return { fromMe: true, remote: remote, id: id, _serialized: "true_" + Ids.text(remote) + "_" + id };
            });
        },
        randomId: function () {
            var s = "3EB0";
            var bytes = new Uint8Array(8);
            crypto.getRandomValues(bytes);
            for (var i = 0; i < bytes.length; i++) s += ("0" + bytes[i].toString(16).toUpperCase()).slice(-2);
            return s;
        },
        /* The settled send: the message, or an error with the page's reason. */
        settle: function (answer) {
            return Promise.resolve(answer).then(function (pair) {
                return Array.isArray(pair) ? Promise.all(pair) : [pair && pair.msg, pair];
            }).then(function (pair) {
                var result = pair[1];
                var outcome = result && (result.messageSendResult || result.status);
                if (outcome && outcome !== "OK" && outcome !== 200) throw Refusal("envio recusado: " + outcome, "envio", outcome);
                return pair[0] || (result && result.msg) || null;
            });
        },
        /* attrs: type and content of the message; accept(id) once the key is made. */
        send: function (chat, attrs, accept) {
            return Adapter.when(["SendMsg"]).then(function (f) {
                return Messages.newKey(chat).then(function (key) {
                    var me = Me.wid();
                    var msg = Object.assign({
                        id: key,
                        t: Math.floor(Date.now() / 1000),
                        from: me || undefined,
                        to: chat.id,
                        self: "out",
                        isNewMsg: true,
                        local: true,
                        ack: 0
                    }, attrs);
                    if (accept) accept(Ids.text(key));
                    return Messages.settle(f[0].addAndSendMsgToChat(chat, msg));
                });
            }, function (missing) {
                /* Builds that still have the older text call. */
                var text = Adapter.find("SendText");
                if (!text || attrs.type !== "chat") throw missing;
                return Messages.settle(text.sendTextMsgToChat(chat, attrs.body, {}));
            });
        }
    };

    /* The own number: the phone-number user first, the account's user when it is one. */
    var Me = {
        wid: function () {
            var prefs = Adapter.find("MeUser");
            if (!prefs) return null;
            var pn = typeof prefs.getMaybeMePnUser === "function" ? prefs.getMaybeMePnUser() : null;
            if (pn) return pn;
            var user = typeof prefs.getMaybeMeUser === "function" ? prefs.getMaybeMeUser() : null;
            return user && Ids.text(user).slice(-5) === "@c.us" ? user : null;
        }
    };

