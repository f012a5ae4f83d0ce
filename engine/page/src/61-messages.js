    /* ------------------------------------------------------------------ messages */

    /*
     * Messages go through the client's own paths, as the page's compose box and attachments
     * send them, so they carry the client's own fields and ids: texts (and links with the
     * client's preview) with sendTextMsgToChat, files with prepRawMedia and sendToChat, and a
     * contact card or a location with the client's outgoing fields (genOutgoingMsgData, the
     * chat's ephemeral fields) through addAndSendMsgToChat. Each job answers {msg, result}.
     */
    var Messages = {
        text: function (chat, body, accept, step, options) {
            return Adapter.when(["SendText"]).then(function (f) {
                if (step.cancelled) return new Promise(function () { });
                var watch = watchOutgoing(chat, accept);
                return Promise.resolve(f[0](chat, body, options || {})).then(function (result) {
                    watch.stop();
                    return { msg: watch.msg(), result: result };
                }, function (err) {
                    watch.stop();
                    throw err;
                });
            });
        },
        /* A message of a type with its content, in the client's own outgoing fields. */
        withFields: function (chat, type, content, accept, step) {
            return Adapter.when(["SendMsg", "MsgData"]).then(function (f) {
                return Promise.resolve(f[1](chat, type)).then(function (fields) {
                    if (step.cancelled) return new Promise(function () { });
                    var ephemeral = Adapter.find("Ephemeral");
                    var data = Object.assign({}, fields, content, ephemeral ? ephemeral(chat) : {});
                    if (data.id) accept(Ids.text(data.id));
                    var pair = f[0](chat, data);
                    if (!Array.isArray(pair) || pair.length < 2)
                        return { msg: null, result: pair };
                    return Promise.all([pair[0], pair[1]]).then(function (both) {
                        return { msg: both[0], result: both[1] };
                    });
                });
            });
        },
        /* A file as the attach button sends it: one call form, {chat, options}. */
        file: function (chat, p, accept, step) {
            return Adapter.when(["OpaqueData", "PrepRawMedia"]).then(function (f) {
                return Promise.resolve(f[0].createFromData(p.file, p.mimetype)).then(function (opaque) {
                    return f[1](opaque, { asDocument: !Files.isImage(p.mimetype), filename: p.filename, caption: p.caption });
                });
            }).then(function (prep) {
                if (step.cancelled) return new Promise(function () { });
                var watch = watchOutgoing(chat, accept);
                return Promise.resolve(prep.sendToChat({ chat: chat, options: { caption: p.caption } })).then(function (r) {
                    watch.stop();
                    return { msg: (r && r.msg) || watch.msg(), result: r };
                }, function (err) {
                    watch.stop();
                    throw err;
                });
            });
        },
        /*
         * The preview the client makes of the text's first link (bounded: without it the text
         * goes plain); null when there is none.
         */
        linkPreview: function (chat, text) {
            var linkify = Adapter.find("Linkify"), preview = Adapter.find("LinkPreview");
            if (!linkify || !preview) return Promise.resolve(null);
            var link;
            try {
                var me = Me.lid();
                link = (linkify(text, true, me) || [])[0];
            } catch (e) {
                return Promise.resolve(null);
            }
            if (!link) return Promise.resolve(null);
            var made = Promise.resolve(preview(link, chat)).then(function (r) {
                return r && r.data && (r.data.title || r.data.description) ? r.data : null;
            }, function () {
                return null;
            });
            return Bounded(made, WAPI.PREVIEW_WAIT_MS).then(function (r) {
                return r === Bounded.TIMEOUT ? null : r;
            });
        }
    };

    /*
     * "typing..." and read marks never hold a send back: they run beside the sends, each
     * bounded, to the chat's own id, and only in a chat that exists.
     */
    var Typing = {
        composing: function (chatId) {
            try {
                var chat = Chats.findNow(chatId);
                var bridge = Adapter.find("ChatState");
                if (!chat || !bridge) return Promise.resolve(false);
                return Bounded(Promise.resolve(bridge(chat.id)), WAPI.SIDE_WAIT_MS).then(function (r) {
                    return r !== Bounded.TIMEOUT;
                }, function () { return false; });
            } catch (e) {
                Reply.log("sendChatstateComposing: " + Errors.describe(e));
                return Promise.resolve(false);
            }
        }
    };

    var ReadMarks = {
        /* Marks the chat read; resolves whether the client's call ended within its bound. */
        mark: function (chatId) {
            return Chats.find(chatId).then(function (chat) {
                /* No chat yet (a first message to a number): nothing to mark. */
                if (!chat) return true;
                return Adapter.when(["SendSeen"]).then(function (f) {
                    return Bounded(Promise.resolve(f[0]({ chat: chat })), WAPI.SIDE_WAIT_MS);
                });
            }).then(function (r) {
                if (r === Bounded.TIMEOUT) Reply.log("sendSeen: o WhatsApp não confirmou a leitura em " + WAPI.SIDE_WAIT_MS / 1000 + " s");
                return r !== Bounded.TIMEOUT;
            });
        }
    };

    /* The promise's value, or Bounded.TIMEOUT once ms passed (no timer outlives the promise). */
    function Bounded(promise, ms) {
        var timer = null;
        var bound = new Promise(function (resolve) {
            timer = setTimeout(function () { resolve(Bounded.TIMEOUT); }, ms);
        });
        var done = function () { clearTimeout(timer); };
        return Promise.race([promise, bound]).then(function (v) {
            done();
            return v;
        }, function (e) {
            done();
            throw e;
        });
    }
    Bounded.TIMEOUT = { timeout: true };

    /* The own account: its phone number and its lid, as the client keeps them. */
    var Me = {
        pn: function () {
            var prefs = Adapter.find("MeUser");
            return prefs ? prefs.getMaybeMePnUser() || null : null;
        },
        lid: function () {
            var prefs = Adapter.find("MeUser");
            return prefs ? prefs.getMaybeMeLidUser() || null : null;
        }
    };
