// The account and its standing, as the real client keeps them: the own user
// (WAWebUserPrefsMeUser), the login (WAWebUserPrefsIsLoggedIn, WAWebSocketModel,
// WAWebStreamModel), the monthly cap of messages to new contacts
// (WAWebIndividualNewChatMessageCappingLimitUtils and its gating), the reach-out time-lock
// (WAWebReachoutTimelockUtils), both kept in the user preferences (WAWebUserPrefsIndexedDBStorage)
// and announced on WAWebCmd, the reason of the last logout (WAWebLogoutReason,
// WAWebHandlePreviousLogout), and the client's watch for automation (WAWebIsOfficialClient,
// WAWebBrowserFeatures, WAWebExternalInjectedSources), whose findings tests read back.
(function (S) {
  "use strict";
  var Model = S.Model;

  // ---------------------------------------------------------------- login
  S.Socket = new Model({ state: "UNLAUNCHED", stream: "DISCONNECTED", hasSynced: false });
  S.Stream = new Model({ available: true, needsUpdate: undefined, isHardRefresh: false, couldForce: false });
  var registered = false, connectedAsRegistered = false;
  S.Login = {
    setRegistered: function (on) { registered = on; },
    setConnected: function (on) { connectedAsRegistered = on; },
    // Registered and connected.
    isLoggedIn: function () { return registered && connectedAsRegistered; }
  };

  // ---------------------------------------------------------------- user preferences
  var prefs = new Map();
  S.UserPrefsIdb = {
    get: function (key) { return prefs.get(key); },
    set: function (key, value) { prefs.set(key, value); return Promise.resolve(); },
    remove: function (key) { prefs.delete(key); return Promise.resolve(); }
  };

  // ---------------------------------------------------------------- the monthly cap
  var CAPPING_KEY = "WANewChatMessageCappingData";
  var cappingEnabled = true;
  S.Capping = {
    key: CAPPING_KEY,
    enabled: function () { return cappingEnabled; },
    setEnabled: function (on) { cappingEnabled = on; },
    // What the server says of it (on sync); announced when it changed.
    apply: function (data) {
      var before = JSON.stringify(prefs.get(CAPPING_KEY) || null);
      if (data) prefs.set(CAPPING_KEY, data); else prefs.delete(CAPPING_KEY);
      if (JSON.stringify(data || null) !== before) S.Cmd.trigger("new_chat_message_capping_state_change");
    },
    // A 475 nack: the client marks itself capped at once.
    capped: function () {
      var d = prefs.get(CAPPING_KEY);
      if (!d || !cappingEnabled) return;
      prefs.set(CAPPING_KEY, Object.assign({}, d, { capping_status: "CAPPED" }));
      S.Cmd.trigger("new_chat_message_capping_state_change");
    },
    status: function () {
      var d = prefs.get(CAPPING_KEY);
      return d && typeof d.capping_status === "string" ? d.capping_status : "NONE";
    },
    // Past its cycle's end a status goes back to NONE.
    live: function (wanted) {
      if (!cappingEnabled) return false;
      var d = prefs.get(CAPPING_KEY);
      if (!d) return false;
      if (Math.floor(Date.now() / 1000) > d.cycle_end_timestamp) {
        prefs.set(CAPPING_KEY, Object.assign({}, d, { capping_status: "NONE" }));
        return false;
      }
      return wanted.indexOf(d.capping_status) >= 0;
    }
  };

  // ---------------------------------------------------------------- the reach-out time-lock
  var TIMELOCK_KEY = "WAReachoutTimelockState";
  S.Timelock = {
    key: TIMELOCK_KEY,
    apply: function (data) {
      var before = JSON.stringify(prefs.get(TIMELOCK_KEY) || null);
      if (data) prefs.set(TIMELOCK_KEY, data); else prefs.delete(TIMELOCK_KEY);
      if (JSON.stringify(data || null) !== before) S.Cmd.trigger("reachout_timelock_state_change");
    },
    locked: function () { return prefs.get(TIMELOCK_KEY) != null; }
  };

  // ---------------------------------------------------------------- the last logout
  // Read from the address the page was reloaded to after a forced logout.
  var prevLogoutReason = null;
  (function () {
    var q = new URLSearchParams(window.location.search || "");
    if (q.get("logout_reason") !== null) prevLogoutReason = q.get("logout_reason");
  })();
  S.LogoutReason = { getPrevLogoutReasonCode: function () { return prevLogoutReason; } };
  // A failure the server sent for this session ends it the client's way: reloaded, with the
  // reason in the address when it has one ("3": the account is locked).
  S.ReloadAfterLogout = function (reasonCode) {
    var q = new URLSearchParams();
    q.set("post_logout", "1");
    if (reasonCode) q.set("logout_reason", reasonCode);
    window.location.href = window.location.pathname + "?" + q.toString();
  };

  // ---------------------------------------------------------------- WAWebIsOfficialClient
  // The trap: reading webpackChunkwhatsapp_web_client from a script that is not the page's own
  // marks the client unofficial. A stack's last frame names the script that called; the page's
  // own scripts are served from this origin.
  var TRAP = "webpackChunkwhatsapp_web_client";
  var official = { trapRead: false, caller: "" };
  function ownCaller() {
    var frames = String(new Error().stack || "").split("\n").filter(function (l) { return l.trim(); });
    var last = frames[frames.length - 1] || "";
    return { own: last.indexOf(window.location.origin + "/") >= 0, frame: last.trim() };
  }
  if (!(TRAP in window)) window[TRAP] = [];
  var trapValue = window[TRAP];
  Object.defineProperty(window, TRAP, {
    configurable: false,
    get: function () {
      var c = ownCaller();
      if (!c.own) {
        official.trapRead = true;
        official.caller = c.frame.slice(0, 200);
      }
      return trapValue;
    }
  });
  var headlessAtStart = !!navigator.webdriver || /HeadlessChrome/.test(navigator.userAgent);
  var unofficialIds = [];
  S.Official = {
    isOfficialClient: !headlessAtStart,
    noteStanzaId: function (id) { if (/^BA/.test(String(id))) unofficialIds.push(String(id)); },
    // What the client would report of itself now.
    report: function () {
      var signals = [];
      if (Object.keys(document).some(function (k) { return /\$cdc_/.test(k); })) signals.push("cdc");
      if ("__selenium_unwrapped" in document) signals.push("selenium_unwrapped");
      if ("__webdriver_evaluate" in document) signals.push("webdriver_evaluate");
      if ("callPhantom" in window || "_phantom" in window) signals.push("phantom");
      if ("domAutomation" in window || "domAutomationController" in window) signals.push("dom_automation");
      var own = window.location.origin + "/";
      var foreign = [];
      document.querySelectorAll("script[src], link[href]").forEach(function (el) {
        var src = el.src || el.href;
        if (src && src.indexOf(own) !== 0 && src.indexOf("data:") !== 0) foreign.push(src);
      });
      var webdriver = navigator.webdriver === true;
      var headless = /HeadlessChrome/.test(navigator.userAgent);
      var isOfficial = !(official.trapRead || webdriver || headless || signals.length || foreign.length || unofficialIds.length);
      return {
        official: isOfficial, trapRead: official.trapRead, trapCaller: official.caller,
        webdriver: webdriver, headlessUserAgent: headless, userAgent: navigator.userAgent,
        automationSignals: signals, externalSources: foreign, unofficialStanzaIds: unofficialIds.slice(0, 10),
        scripts: document.querySelectorAll("script").length
      };
    }
  };
})(window.__standinCore);
