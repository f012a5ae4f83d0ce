    /* ------------------------------------------------------------------ the account's standing */

    /*
     * What WhatsApp says of this account, as the client itself keeps it: the monthly quota of
     * messages to new contacts (its status, used and total, the cycle's end), the reach-out
     * time-lock (and how it is enforced, until when), and a login the server refused. One
     * report, AccountStanding {cap, timelock, refused}, after injection and whenever it
     * changes: the client announces the changes on its command bus, and the monitor looks
     * again at every tick (a change the bus did not announce is seen there).
     *  - cap: {status, used, total, cycleEnd, capped, warned, enabled}, null without its
     *    module; capped and warned as the client counts them (the status, in the cycle);
     *  - timelock: {active, enforcement, ends} or null;
     *  - refused: {reason, expire} or null, reason being WhatsApp's failure code: 402
     *    temporarily banned (expire: seconds), 403 locked (read after the page reloaded from
     *    the logout), 405 for a client too old or a bad user agent (409: the client tells its
     *    screens the same for both). A ban (406) logs the page out as 401 does: it cannot be
     *    told from an ordinary logout.
     * Times are Unix seconds.
     */
    var Standing = (function () {
        var EVENTS = ["new_chat_message_capping_state_change", "reachout_timelock_state_change"];
        var BAN_EVENT = "account_temporarily_banned_from_bridge";
        var LOCKED = "3";
        var last = "";
        var bus = null;
        var tempBan = null;

        function safely(read, fallback) {
            try {
                return read();
            } catch (e) {
                return fallback;
            }
        }
        function number(v) {
            var n = Number(v);
            return isFinite(n) ? n : 0;
        }
        function cap() {
            var c = Adapter.find("Capping");
            if (!c) return null;
            var gate = Adapter.find("CappingGate");
            var data = safely(c.getCappingData, null) || null;
            var status = Strings.of(safely(c.getCappingStatus, "")) || "NONE";
            var enabled = gate ? safely(gate, true) !== false : true;
            var cycleEnd = data ? number(data.cycle_end_timestamp) : 0;
            var inCycle = enabled && !!data && Date.now() / 1000 <= cycleEnd;
            return {
                status: status,
                used: data ? number(data.used_quota) : 0,
                total: data ? number(data.total_quota) : 0,
                cycleEnd: cycleEnd,
                capped: inCycle && status === "CAPPED",
                warned: inCycle && (status === "FIRST_WARNING" || status === "SECOND_WARNING"),
                enabled: enabled
            };
        }
        function timelock() {
            var t = Adapter.find("Timelock");
            if (!t) return null;
            var prefs = Adapter.find("UserPrefs");
            var data = prefs ? safely(function () { return prefs.get(t.key); }, null) : null;
            return {
                active: safely(t.locked, false) === true,
                enforcement: data ? Strings.of(data.enforcement_type) : "",
                ends: data ? Math.floor(number(data.time_enforcement_ends) / 1000) : 0
            };
        }
        function refused() {
            if (tempBan) return tempBan;
            var stream = Adapter.find("Stream");
            if (stream && stream.needsUpdate && stream.isHardRefresh) return { reason: 405, expire: 0 };
            var reason = Adapter.find("LogoutReason");
            if (reason && Strings.of(safely(reason, "")) === LOCKED) return { reason: 403, expire: 0 };
            return null;
        }
        function onBan(t) {
            if (!t || t.banned === false) {
                tempBan = null;
            } else {
                tempBan = { reason: 402, expire: number(t.expire) };
            }
            Standing.report();
        }
        function onChange() {
            Standing.report();
        }
        var STREAM_EVENTS = ["change:needsUpdate", "change:isHardRefresh"];
        var stream = null;
        function listen() {
            var s = Adapter.find("Stream");
            if (s && s !== stream) {
                if (stream && typeof stream.off === "function") STREAM_EVENTS.forEach(function (e) { stream.off(e, onChange); });
                STREAM_EVENTS.forEach(function (e) { s.on(e, onChange); });
                stream = s;
            }
            var cmd = Adapter.find("Cmd");
            if (!cmd || cmd === bus) return;
            if (bus && typeof bus.off === "function") {
                EVENTS.forEach(function (e) { bus.off(e, onChange); });
                bus.off(BAN_EVENT, onBan);
            }
            EVENTS.forEach(function (e) { cmd.on(e, onChange); });
            cmd.on(BAN_EVENT, onBan);
            bus = cmd;
        }

        return {
            current: function () {
                return { cap: cap(), timelock: timelock(), refused: refused() };
            },
            /* Says the standing when it is not what was said last. */
            report: function () {
                var text = Json.stringify({ result: Standing.current() });
                if (text === last) return false;
                last = text;
                Emit("AccountStanding", text);
                return true;
            },
            poll: function () {
                listen();
                Standing.report();
            },
            stop: function () {
                if (bus && typeof bus.off === "function") {
                    EVENTS.forEach(function (e) { bus.off(e, onChange); });
                    bus.off(BAN_EVENT, onBan);
                }
                if (stream && typeof stream.off === "function") STREAM_EVENTS.forEach(function (e) { stream.off(e, onChange); });
                bus = null;
                stream = null;
            },
            /*
             * Whether WhatsApp lets this account write to the chat while new contacts are
             * held: the client's own tests (people the account has talked with hold a trust
             * token); a chat they cannot be asked about counts as new.
             */
            knownChat: function (chat) {
                var contact = chat.contact || safely(function () {
                    return Adapter.need("Collections").Contact.get(chat.id);
                }, null);
                var capped = Adapter.find("CappingChat"), locked = Adapter.find("TimelockChat");
                if (!contact || (!capped && !locked)) return false;
                var arg = { chat: chat, contact: contact };
                return safely(function () {
                    return (!capped || capped(arg) === true) && (!locked || locked(arg) === true);
                }, false);
            },
            /* The chat of an ID when it is a known one; else a refusal of kind "novo-contato". */
            knownChatOf: function (chatId) {
                return Chats.find(chatId).then(function (chat) {
                    if (!chat || !Standing.knownChat(chat)) {
                        throw Refusal("novo contato retido: a conta só escreve a quem já conversou com ela", "novo-contato");
                    }
                    return chat;
                });
            },
            reset: function () {
                last = "";
                tempBan = null;
            }
        };
    })();
