    /* ------------------------------------------------------------------ send queue */

    /*
     * Every message send is answered, in the order the engine handed the sends over, and only
     * with what the page saw:
     *  - SendAccepted {function, chat, id}: the page holds the message (its id is known), so
     *    the engine can look it up later even if the send's answer never comes;
     *  - SendResult {function, chat, id}: WhatsApp's server has the message (its ack is 1 or
     *    more);
     *  - SendResult {function, chat, error, kind, code, id?}: nothing went out, or WhatsApp
     *    refused it (code: WhatsApp's nack code when it gave one, else the client's result);
     *  - SendResult {function, chat, unanswered, id?}: the page cannot tell (a result it does
     *    not know, a message without an ack, a step of the client that never settled). The
     *    message may still go: the engine never sends it again unless a lookup finds it absent.
     * "chat" is the chat ID as the engine gave it, and "ticket" the number the engine gave the
     * send: the engine ties each answer to its send by it, never by chat or by order.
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
        },
        unanswered: function (fnName, chatId, why, msgId, ticket) {
            var answer = { "function": fnName, chat: chatId, unanswered: why, ticket: ticket };
            if (msgId) answer.id = msgId;
            Emit("SendResult", Json.stringify(answer));
        }
    };

    /*
     * Acknowledgements of the messages this script sent (and of those the engine asked
     * about): each change is answered as MessageAck {id, chat, ack, ticket}. The message
     * collection raises the change events; one listener serves all.
     */
    var Acks = (function () {
        /* Watched message ids, each with the ticket of the send that made it (if any). */
        var watched = new Map();
        var MAX_WATCHED = 1000;
        var collection = null;
        function onChange(msg) {
            var id = msg && Ids.text(msg.id);
            if (!id || !watched.has(id)) return;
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
            /* The ids watched, oldest first. */
            ids: function () {
                return Array.from(watched.keys());
            },
            clear: function () {
                if (collection && typeof collection.off === "function") collection.off("change:ack", onChange);
                collection = null;
            }
        };
    })();

    /*
     * What a send came to, from the client's own answer: the message model it added, and the
     * send's result ({messageSendResult, ackErrorCode?}).
     *  - ERROR_NETWORK (a server's error status, which the client does not count final):
     *    unanswered;
     *  - another result the page knows that is not OK: refused, with WhatsApp's code;
     *  - the message at ack 1 or more: sent (the client sets it when the server takes it);
     *  - a result that says OK: sent once the ack follows (looked at every ACK_POLL_MS);
     *  - anything else (no message, no ack, a result of a shape the page does not know):
     *    unanswered.
     * Resolves {sent: true}, or rejects with the refusal; {unanswered: why} otherwise.
     */
    var Outcome = {
        KNOWN: ["OK", "ERROR_NETWORK", "ERROR_EXPIRED", "ERROR_CANCELLED", "ERROR_UPLOAD", "ERROR_UNKNOWN", "ERROR_RATE_LIMIT"],
        of: function (msg, result) {
            var outcome = result && typeof result === "object" ? result.messageSendResult : undefined;
            var known = typeof outcome === "string" && Outcome.KNOWN.indexOf(outcome) >= 0;
            /* The client counts a server's error status as not final: the message may yet go. */
            if (outcome === "ERROR_NETWORK") {
                return Promise.resolve({ unanswered: "o WhatsApp não confirmou a mensagem (ERROR_NETWORK)" });
            }
            if (known && outcome !== "OK") {
                var code = result.ackErrorCode !== undefined && result.ackErrorCode !== null ? result.ackErrorCode : outcome;
                return Promise.reject(Refusal("o WhatsApp recusou a mensagem (" + code + ")", "envio", code));
            }
            if (!msg) return Promise.resolve({ unanswered: "a mensagem não apareceu na conversa" });
            if (typeof msg.ack !== "number") return Promise.resolve({ unanswered: "a mensagem não tem confirmação (ack)" });
            if (msg.ack >= 1) return Promise.resolve({ sent: true });
            if (!known) {
                return Promise.resolve({ unanswered: "resposta do WhatsApp Web não reconhecida: " + Strings.preview(Json.stringify(result)) });
            }
            return Outcome.ackFollows(msg);
        },
        ackFollows: function (msg) {
            var started = Date.now();
            return new Promise(function (resolve, reject) {
                (function check() {
                    var ack = Number(msg.ack);
                    if (ack >= 1) return resolve({ sent: true });
                    if (ack < 0) return reject(Refusal("o WhatsApp não aceitou a mensagem (ack " + ack + ")", "ack", msg.errorCode));
                    if (Date.now() - started > WAPI.ACK_WAIT_MS) return resolve({ unanswered: "o WhatsApp não confirmou a mensagem" });
                    setTimeout(check, WAPI.ACK_POLL_MS);
                })();
            });
        }
    };

    /*
     * One send at a time, in the order the engine asked, until its message is in its chat: a
     * file takes longer to prepare than a text, and WhatsApp Web would otherwise show them out
     * of order. From there each send waits for WhatsApp's server on its own, beside the sends
     * after it. A step of the client that never settles is bounded (STEP_WAIT_MS): the send is
     * answered (refused before the page held the message, unanswered after) and its job is
     * told to go no further, so the sends after it go.
     */
    var Outbox = (function () {
        var tail = Promise.resolve();

        function chain(run) {
            var p = tail.then(run, run);
            tail = p;
            return p;
        }

        /*
         * done() once the page's message collection holds the message; after PLACE_WAIT_MS the
         * next send goes anyway (the send's own end releases it too).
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
            /*
             * Queues job(chat, accept, step) for chatId's chat (found by open). The job resolves {msg, result} (the
             * client's message model and send result); it calls accept(msgId) as soon as the
             * page holds the message, and does nothing more once step.cancelled.
             */
            enqueue: function (fnName, chatId, job, ticket, open) {
                var inChat = null;
                var held = new Promise(function (resolve) { inChat = resolve; });
                return chain(function () {
                    var accepted = "";
                    var step = { cancelled: false };
                    function accept(msgId) {
                        if (accepted || !msgId || step.cancelled) return;
                        accepted = msgId;
                        Answers.accepted(fnName, chatId, msgId, ticket);
                        /* Its acks are told from now, also if the send's own answer never comes. */
                        Acks.watchId(msgId, ticket);
                        whenInCollection(msgId, inChat);
                    }
                    var work = (open || Chats.open)(chatId).then(function (chat) {
                        if (step.cancelled) return new Promise(function () { });
                        return job(chat, accept, step);
                    }).then(function (r) {
                        var msg = r && r.msg;
                        if (msg) accept(Ids.text(msg.id));
                        return Outcome.of(msg, r && r.result);
                    });
                    var stepTimer = null;
                    var bound = new Promise(function (resolve) {
                        stepTimer = setTimeout(function () { resolve({ timedOut: true }); }, WAPI.STEP_WAIT_MS);
                    });
                    var settled = function (v) {
                        clearTimeout(stepTimer);
                        return v;
                    };
                    var whole = Promise.race([work.then(settled, function (e) {
                        settled();
                        throw e;
                    }), bound]).then(function (o) {
                        if (o.timedOut) {
                            step.cancelled = true;
                            var why = "o WhatsApp Web não concluiu o envio em " + Math.round(WAPI.STEP_WAIT_MS / 1000) + " s";
                            if (accepted) Answers.unanswered(fnName, chatId, why, accepted, ticket);
                            else Answers.refused(fnName, chatId, Refusal(why, "pagina"), "", ticket);
                        } else if (o.sent) {
                            Answers.sent(fnName, chatId, accepted, ticket);
                        } else {
                            Answers.unanswered(fnName, chatId, o.unanswered, accepted, ticket);
                        }
                    }, function (err) {
                        Answers.refused(fnName, chatId, err, accepted, ticket);
                    });
                    return Promise.race([whole, held]);
                });
            },
            /* A send refused before it started still answers in its turn. */
            refuse: function (fnName, chatId, err, ticket) {
                return chain(function () {
                    Answers.refused(fnName, chatId, err, undefined, ticket);
                    return undefined;
                });
            }
        };
    })();

    /*
     * Runs a send's checks synchronously; a bad argument is answered in the send's turn. open
     * finds the chat (by default Chats.open, which makes one for a new number).
     */
    function guardedSend(fnName, chatId, prepare, job, ticket, open) {
        var own = Answers.ticket(ticket);
        try {
            Ids.normalize(chatId);
            var prepared = prepare ? prepare() : undefined;
            return Outbox.enqueue(fnName, chatId, function (chat, accept, step) {
                return job(chat, prepared, accept, step);
            }, own, open);
        } catch (err) {
            return Outbox.refuse(fnName, chatId, err, own);
        }
    }

    /*
     * While a job runs: the first message of our own that the chat gets is the one being
     * sent (the client makes its message inside its own calls).
     */
    function watchOutgoing(chat, accept) {
        var msgs = chat && chat.msgs;
        var seen = null;
        if (!msgs || typeof msgs.on !== "function") return { stop: function () { }, msg: function () { return null; } };
        var onAdd = function (m) {
            if (!seen && m && m.id && m.id.fromMe) {
                seen = m;
                accept(Ids.text(m.id));
            }
        };
        msgs.on("add", onAdd);
        return {
            stop: function () {
                if (typeof msgs.off === "function") msgs.off("add", onAdd);
            },
            msg: function () { return seen; }
        };
    }
