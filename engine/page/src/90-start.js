    /* ------------------------------------------------------------------ start */

    /*
     * Right after injection: one reply, PageCapabilities, naming WhatsApp Web's version and
     * each capability with the modules it lacks, sent once every needed module is there or
     * the wait for late modules has ended. Meanwhile one log line says what is awaited.
     */
    var Startup = {
        timer: null,
        report: function () {
            var all = Object.keys(FEATURES);
            var announced = false;
            function attempt() {
                Startup.timer = null;
                var missing = all.filter(function (f) {
                    return !Adapter.find(f);
                });
                if (missing.length && Date.now() < Adapter.deadline) {
                    if (!announced) {
                        announced = true;
                        Reply.log("aguardando módulos do WhatsApp Web: " + missing.map(Adapter.describe).join(", "));
                    }
                    Startup.timer = setTimeout(attempt, WAPI.WAIT_STEP_MS);
                    return;
                }
                var caps = WAPI.capabilities();
                Emit("PageCapabilities", Json.stringify({ result: caps }));
                Standing.poll();
            }
            attempt();
        },
        stop: function () {
            if (Startup.timer !== null) clearTimeout(Startup.timer);
            Startup.timer = null;
        }
    };

    defineStore(window.Store);
    window.WAPI = Object.assign(window.WAPI || {}, WAPI);
    Adapter.deadline = Date.now() + WAPI.MODULE_WAIT_MS;

    if (!Adapter.hasLoader()) {
        Reply.error("inject", new MissingFeature("carregador de módulos (window.require)"));
    } else {
        var build = Build.version();
        if (build && Number(build.split(".")[1]) < 3000) {
            Reply.log("versão do WhatsApp Web anterior a 2.3000: " + build);
        }
    }
    Startup.report();

    return {
        version: ZEREZAV_JS_VERSION,
        Adapter: Adapter,
        Monitor: Monitor,
        Session: Session,
        Outbox: Outbox,
        Standing: Standing,
        Lookups: Lookups,
        Ids: Ids,
        Files: Files,
        Json: Json,
        dispose: function () {
            Monitor.stop();
            Startup.stop();
            Acks.clear();
            Standing.stop();
            Adapter.reset();
        }
    };
})();

/*
 * Globals the engine's templates call bare. startMonitor is called as
 * startMonitor(intervalSeconds=<n>), which also leaves a global intervalSeconds behind.
 */
function startMonitor(seconds) {
    return window.ZErezavPage.Monitor.start(seconds);
}

function stopMonitor() {
    window.ZErezavPage.Monitor.stop();
}

function getMyNumber() {
    window.WAPI.getMyNumber();
}
