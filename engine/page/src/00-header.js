//Version_JS;Version_ZErezavMin;Version_CEF4Min
//1.0.0;1.0.2.18;78.3.0
/*
 * ZErezav page script.
 *
 * Runs once in the logged-in WhatsApp Web page (the engine injects it) and defines the two
 * objects the engine's command templates call: window.WAPI and window.Store. Every answer
 * goes back as one console line, {"name": <reply>, "result": <JSON text>}, behind the key the
 * engine puts into this script when it injects it; the engine reads those lines and nothing
 * else.
 *
 * WhatsApp Web's internals are not an API: their module names and shapes change between
 * releases. All reach into them goes through the Adapter below, which finds each piece by the
 * module name public sources give for it, then by a specific test of what a module can do.
 * The page loads its modules progressively, so a piece that has not arrived yet is waited
 * for, with a bound. A function whose piece is still missing then answers an error reply
 * ("WAPIError") naming the module it lacks; right after injection one reply
 * ("PageCapabilities") says which operations work on this page.
 *
 * Conventions:
 *  - Chat IDs arrive as text ("5511987654321@c.us", a group "...@g.us", or bare digits).
 *  - Sends are queued and run one after another until their message is in its chat, so the
 *    chat sees them in the order the engine sent them, also when a file takes longer to
 *    prepare than the text before it. The waits for WhatsApp's server run side by side: one
 *    message that is never acknowledged holds back no other.
 *  - The templates call some functions with assignments as arguments
 *    (startMonitor(intervalSeconds=3)); those run in the page's global scope, outside this
 *    script's strict mode.
 */

/* The version of this script, also read by the engine from the header above. */
var ZEREZAV_JS_VERSION = "1.0.0";

/* A second injection into the same page replaces the first: its monitor is stopped first. */
if (window.ZErezavPage && typeof window.ZErezavPage.dispose === "function") {
    try {
        window.ZErezavPage.dispose();
    } catch (e) {
        console.log("ZErezav: falha ao descartar a injeção anterior: " + e);
    }
}

if (!window.Store) {
    window.Store = {};
}
window.WAPI = window.WAPI || {};

window.ZErezavPage = (function () {
    "use strict";

    /* The key of this injection, put here by the engine; never on window. */
    var KEY = "<#ZEREZAV_CHAVE#>";
    /*
     * The reply channel the engine opened for this injection (a function of the browser's on
     * window): taken here and removed from window, so nothing else in the page holds it or
     * sees what goes through it. The console is not a reply: the page can replace it.
     */
    var writeLine = (function (name) {
        var f = window[name];
        try {
            delete window[name];
        } catch (e) { /* a channel that cannot be removed still works */ }
        if (typeof f !== "function") throw new Error("ZErezav: canal de respostas ausente (" + name + ")");
        return f;
    })("<#ZEREZAV_CANAL#>");
    function Emit(name, jsonText) {
        var text = typeof jsonText === "string" ? jsonText : (jsonText === undefined ? "" : JSON.stringify(jsonText));
        writeLine(KEY + JSON.stringify({ name: String(name), result: text }));
    }

