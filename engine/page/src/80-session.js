    /* ------------------------------------------------------------------ vCard */

    var Vcard = {
        escape: function (s) {
            return Strings.of(s).replace(/\\/g, "\\\\").replace(/;/g, "\\;").replace(/,/g, "\\,").replace(/\r?\n/g, "\\n");
        },
        of: function (id, name) {
            var user = Ids.user(id);
            return [
                "BEGIN:VCARD",
                "VERSION:3.0",
                "FN:" + Vcard.escape(name),
                "TEL;type=CELL;waid=" + user + ":+" + user,
                "END:VCARD"
            ].join("\n");
        }
    };

    /* ------------------------------------------------------------------ session and monitor */

    /*
     * The login as the client itself tells it: isLoggedIn() (registered, and connected as
     * registered since this page started). A socket state that ends the login (unpaired,
     * another window took the session, blocked) is a loss; the states on the way to a login
     * (UNLAUNCHED, OPENING, PAIRING, SCREEN_LOCKED) are not known yet, which is not a loss.
     */
    var Session = (function () {
        var LOST_STATES = ["UNPAIRED", "UNPAIRED_IDLE", "CONFLICT", "TOS_BLOCK", "SMB_TOS_BLOCK", "PROXYBLOCK"];
        var reportedLoss = false;
        var lastState = null;

        function socket() {
            return Adapter.find("Socket");
        }

        return {
            state: function () {
                var s = socket();
                return s ? Strings.of(s.state) : "";
            },
            /* true, false, or null while unknown. */
            loggedIn: function () {
                var state = Session.state();
                if (LOST_STATES.indexOf(state) >= 0) return false;
                var isLoggedIn = Adapter.find("LoggedIn");
                if (isLoggedIn) {
                    try {
                        if (isLoggedIn() === true) return true;
                    } catch (e) {
                        return null;
                    }
                    return null;
                }
                return state === "CONNECTED" ? true : null;
            },
            /* Logged in with the socket up: sends can reach WhatsApp now. */
            connected: function () {
                return Session.loggedIn() === true && Session.state() === "CONNECTED";
            },
            /* Reports a loss once; a later regained login arms the report again. */
            observe: function (loggedIn) {
                if (loggedIn === null) return;
                if (loggedIn) {
                    reportedLoss = false;
                    return;
                }
                if (reportedLoss) return;
                reportedLoss = true;
                Reply.log("sessão perdida (estado " + Session.state() + ")");
                Reply.result("OnChangeConnect", false);
            },
            changed: function (state) {
                if (state === lastState) return false;
                lastState = state;
                return true;
            },
            reset: function () {
                reportedLoss = false;
                lastState = null;
            }
        };
    })();

    /*
     * The script's own watch, started by the engine after injection: it follows the socket's
     * state as it changes (events) and also polls it every intervalSeconds, because the socket
     * may arrive late and a page that reloads its code may drop listeners.
     */
    var Monitor = (function () {
        var timer = null;
        var intervalMs = 3000;
        var subscribed = null;

        function onState() {
            var s = Session.state();
            if (s && Session.changed(s)) Reply.log("estado da conexão: " + s);
            Session.observe(Session.loggedIn());
        }

        function subscribe() {
            var s = Adapter.find("Socket");
            if (!s || s === subscribed) return;
            unsubscribe();
            s.on("change:state", onState);
            subscribed = s;
        }

        function unsubscribe() {
            if (subscribed && typeof subscribed.off === "function") subscribed.off("change:state", onState);
            subscribed = null;
        }

        function tick() {
            try {
                subscribe();
                onState();
                Standing.poll();
            } catch (e) {
                Reply.log("monitor: " + Errors.describe(e));
            }
        }

        return {
            start: function (seconds) {
                var n = Number(seconds);
                intervalMs = (isFinite(n) && n > 0 ? n : 3) * 1000;
                this.stop();
                Session.reset();
                tick();
                timer = setInterval(tick, intervalMs);
                return intervalMs;
            },
            stop: function () {
                if (timer !== null) clearInterval(timer);
                timer = null;
                unsubscribe();
                Standing.stop();
            },
            running: function () {
                return timer !== null;
            }
        };
    })();

