// The stand-in application: the QR code until the "phone" pairs, then the main screen, kept in
// step with the phone and WhatsApp's servers by a sync loop. The title is only ever "WhatsApp"
// or "(N) WhatsApp". A login the server refuses ends as the client ends it (see
// WAWebHandleFailure): a temporary ban announced on WAWebCmd; a locked account, a banned one or
// a logged-out one reloaded to the post-logout address, with reason code 3 for the locked one;
// a client too old or refused for its user agent told to update (WAWebStreamModel.needsUpdate,
// a hard refresh) with its socket stopped.
(function () {
  "use strict";
  var S = window.__standinCore;
  var batches = window.__standinModules(S);
  delete window.__standinCore;
  delete window.__standinModules;
  var Server = S.Server, Collections = S.Collections, Socket = S.Socket, Me = S.Me;
  var app = document.getElementById("app");
  var QR_REFRESH_MS = 60000;
  var SYNC_MS = 500;
  var OFFICIAL_MS = 1000;
  var boot = { moduleDelayMs: 0, withheld: [], lidMigrated: true };
  var modulesDeclared = false;

  window.Debug = { VERSION: "2.3000.1044822804" };
  S.Conn = new S.Model({ ref: "", pushname: "Associação (stand-in)", platform: "android" });
  // The page's own logout unlinks this device (WAWebSocketModel.Socket.logout).
  Socket.logout = function () {
    var token = Server.token;
    return Token.store("").then(function () {
      return Server.post("/api/logout", { token: token }).catch(function () { });
    }).then(function () { S.ReloadAfterLogout(""); });
  };
  S.DeleteChat = function (chat) {
    Collections.Chat.remove(chat.id);
    return Server.account("/api/delete", { chat: String(chat.id) });
  };

  // The login lives in IndexedDB, as the real page keeps it; localStorage is not used.
  var Token = (function () {
    function db() {
      return new Promise(function (resolve, reject) {
        var open = indexedDB.open("wawc", 1);
        open.onupgradeneeded = function () { open.result.createObjectStore("user"); };
        open.onsuccess = function () { resolve(open.result); };
        open.onerror = function () { reject(open.error); };
      });
    }
    function tx(mode, fn) {
      return db().then(function (d) {
        return new Promise(function (resolve, reject) {
          var t = d.transaction("user", mode);
          var r = fn(t.objectStore("user"));
          t.oncomplete = function () { d.close(); resolve(r && r.result); };
          t.onerror = function () { d.close(); reject(t.error); };
        });
      });
    }
    return {
      load: function () {
        return tx("readonly", function (s) { return s.get("token"); }).then(function (v) {
          Server.token = v || "";
          return Server.token;
        });
      },
      store: function (v) {
        Server.token = v || "";
        return tx("readwrite", function (s) { return v ? s.put(v, "token") : s.delete("token"); });
      }
    };
  })();

  function el(tag, cls, text) {
    var e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text;
    return e;
  }
  function setTitle(t) { if (document.title !== t) document.title = t; }

  // A QR-like picture of the code: three finder squares and one module per bit of the code's
  // digest. Nobody scans it; the control endpoint pairs instead.
  function drawCode(canvas, ref) {
    var n = 33, px = 8, ctx = canvas.getContext("2d");
    canvas.width = canvas.height = n * px + 2 * px;
    ctx.fillStyle = "#fff";
    ctx.fillRect(0, 0, canvas.width, canvas.height);
    ctx.fillStyle = "#122e31";
    var seed = 0;
    for (var i = 0; i < ref.length; i++) seed = (seed * 31 + ref.charCodeAt(i)) >>> 0;
    function next() { seed ^= seed << 13; seed >>>= 0; seed ^= seed >>> 17; seed ^= seed << 5; seed >>>= 0; return seed; }
    function finder(x, y) {
      for (var dy = 0; dy < 7; dy++) for (var dx = 0; dx < 7; dx++) {
        var ring = Math.max(Math.abs(dx - 3), Math.abs(dy - 3));
        if (ring !== 2) ctx.fillRect((x + dx + 1) * px, (y + dy + 1) * px, px, px);
      }
    }
    for (var y = 0; y < n; y++) for (var x = 0; x < n; x++) {
      var inFinder = (x < 8 && y < 8) || (x > n - 9 && y < 8) || (x < 8 && y > n - 9);
      if (!inFinder && (next() & 1)) ctx.fillRect((x + 1) * px, (y + 1) * px, px, px);
    }
    finder(0, 0); finder(n - 7, 0); finder(0, n - 7);
  }

  function showLanding() {
    Socket.set({ state: "UNPAIRED", stream: "DISCONNECTED" });
    S.Login.setConnected(false);
    S.Login.setRegistered(false);
    setTitle("WhatsApp");
    app.innerHTML = "";
    var box = el("div", "landing");
    var text = el("div");
    text.appendChild(el("h1", null, "Use o WhatsApp no seu computador"));
    var ol = el("ol");
    ["Abra o WhatsApp no seu celular", "Toque em Mais opções ou Configurações e selecione Aparelhos conectados",
     "Aponte seu celular para esta tela para capturar o código"].forEach(function (s) { ol.appendChild(el("li", null, s)); });
    text.appendChild(ol);
    text.appendChild(el("p", "hint", "Stand-in: o código é lido pelo endpoint de controle /control/pair, como faria o celular."));
    var qr = el("div", "qr");
    // Like the real page, the canvas appears once a code has been drawn on it.
    var canvas = el("canvas");
    canvas.setAttribute("aria-label", "Scan me!");
    box.appendChild(qr);
    box.appendChild(text);
    app.appendChild(box);

    var ref = null, shownAt = 0, stopped = false;
    function newCode() {
      return Server.get("/api/ref").then(function (j) {
        ref = j.ref;
        shownAt = Date.now();
        S.Conn.set({ ref: ref });
        drawCode(canvas, ref);
        if (!canvas.parentNode) qr.appendChild(canvas);
        return Server.post("/api/qr-shown", { ref: ref, png: canvas.toDataURL("image/png") });
      });
    }
    function poll() {
      if (stopped) return;
      var step = ref && Date.now() - shownAt < QR_REFRESH_MS
        ? Server.get("/api/pairing?ref=" + encodeURIComponent(ref)).then(function (j) {
          if (!j.token) return;
          stopped = true;
          Socket.set({ state: "PAIRING" });
          return Token.store(j.token).then(bootLoggedIn);
        })
        : newCode();
      step.catch(function (e) { console.log("stand-in: " + e.message); })
        .then(function () { if (!stopped) setTimeout(poll, 300); });
    }
    poll();
  }

  function applyLists(j) {
    if (j.contacts) j.contacts.forEach(function (c) {
      Collections.Contact.add({ id: c.id, name: c.name, pushname: c.pushname, phoneNumber: c.phoneNumber,
        isMyContact: c.isMyContact !== false });
      if (c.phoneNumber) S.Mapping.learn(c.phoneNumber, c.id);
    });
    [j.chats || [], j.unread || []].forEach(function (list, k) {
      list.forEach(function (c) {
        if (c.phoneNumber) {
          if (!Collections.Contact.get(c.id)) Collections.Contact.add({ id: c.id, name: c.name, phoneNumber: c.phoneNumber });
          S.Mapping.learn(c.phoneNumber, c.id);
        }
        var chat = Collections.Chat.add({ id: c.id, name: c.name, t: c.t || Math.floor(Date.now() / 1000),
          unreadCount: k === 1 ? (c.messages || []).length : (c.unreadCount || 0),
          // Someone the account has talked with: a trust token.
          tcToken: c.tcToken === false ? undefined : "tc-" + c.id })[0];
        (c.messages || []).forEach(function (m, i) {
          var id = m.id || ("M" + i + "_" + k);
          var msg = new S.Msg({ id: new S.MsgKey({ fromMe: !!m.fromMe, remote: chat.id, id: id }),
            from: m.fromMe ? (chat.id.isLid() ? Me.lid : Me.pn) : chat.id, to: m.fromMe ? chat.id : (chat.id.isLid() ? Me.lid : Me.pn),
            body: m.body || "", type: m.type || "chat", t: m.t || chat.t, isNewMsg: k === 1, ack: 2 });
          S.AddToChat(chat, msg);
        });
      });
    });
  }

  // The messages this account sent before the page loaded, as the chats' history shows them
  // (the latest ones; the rest stay in the message store).
  function restoreSent(list) {
    list.forEach(function (r) {
      if (Collections.Msg.get(r.id)) return;
      var key;
      try { key = S.MsgKey.fromString(r.id); } catch (e) { return; }
      if (r.phone && r.phone !== r.chat) S.Mapping.learn(r.phone, r.chat);
      var chat = Collections.Chat.get(r.chat) || Collections.Chat.add({ id: r.chat, t: Math.floor(Date.now() / 1000) })[0];
      var msg = new S.Msg({ id: key, from: S.createWid(r.from || String(Me.pn)), to: chat.id, body: r.body || "",
        type: r.kind === "media" ? "document" : (r.type || "chat"), filename: r.fileName || undefined,
        caption: r.caption || undefined, t: r.t || Math.floor(Date.now() / 1000), ack: r.ack, isNewMsg: false });
      S.AddToChat(chat, msg);
    });
  }

  function applyAcks(acks) {
    (acks || []).forEach(function (a) {
      var m = Collections.Msg.get(a.id);
      if (m && Number(a.ack) > Number(m.ack)) m.set({ ack: Number(a.ack) });
    });
  }

  // What the server says of the account: its cap, its time-lock, and a login it refuses.
  function applyStanding(j) {
    S.Capping.setEnabled(j.cappingEnabled !== false);
    S.Capping.apply(j.capping || null);
    S.Timelock.apply(j.timelock || null);
  }

  var revision = "", ackRevision = "";
  // wait: the server answers once something changed (or after 20 s), as a socket would.
  function sync(wait) {
    return Server.get("/api/sync?token=" + encodeURIComponent(Server.token) + "&revision=" + revision +
      "&ackRevision=" + ackRevision + (wait ? "&wait=1" : ""))
      .then(function (j) {
        if (!j.valid) return { valid: false, failure: j.failure };
        if (!Me.pn || String(Me.pn) !== j.me) Me.pn = S.createWid(j.me);
        Me.lid = j.meLid ? S.createWid(j.meLid) : null;
        S.Migration.migrated = j.lidMigrated !== false;
        applyStanding(j);
        if (j.contacts) { applyLists(j); revision = String(j.revision); }
        if (j.sent) restoreSent(j.sent);
        if (j.acks) { applyAcks(j.acks); ackRevision = String(j.ackRevision); }
        if (j.failure) return { valid: true, failure: j.failure };
        if (j.conflict && Socket.state !== "CONFLICT") showConflict();
        return { valid: true };
      });
  }

  // Another window took the session: this one waits until it is used here again (a reload).
  function showConflict() {
    Socket.set({ state: "CONFLICT" });
    S.Login.setConnected(false);
    app.innerHTML = "";
    app.appendChild(el("div", "status", "O WhatsApp está aberto em outra janela. Clique em “Usar aqui” para usá-lo nesta janela."));
    var use = el("button", null, "Usar aqui");
    use.onclick = function () { location.reload(); };
    app.appendChild(use);
  }

  // The server refused this session (WAWebFailureErrorCodes), handled the client's way.
  var failureHandled = false;
  function failed(f) {
    if (failureHandled) return true;
    failureHandled = true;
    var reason = Number(f.reason);
    if (reason === 402) {
      S.Cmd.trigger("account_temporarily_banned_from_bridge",
        { banned: true, code: f.code || 101, message: f.message || "", url: "", expire: f.expire || 3600 });
      Socket.set({ stream: "DISCONNECTED" });
      S.Login.setConnected(false);
      app.innerHTML = "";
      app.appendChild(el("div", "status", "Sua conta foi banida temporariamente."));
      return true;
    }
    if (reason === 405 || reason === 409) {
      S.Stream.set({ needsUpdate: true, isHardRefresh: true });
      Socket.set({ stream: "DISCONNECTED" });
      S.Login.setConnected(false);
      app.innerHTML = "";
      app.appendChild(el("div", "status", "Atualize o WhatsApp para continuar."));
      return true;
    }
    // 401, 403, 406: credentials cleared and the page reloaded (403 with its reason code).
    Token.store("").then(function () { S.ReloadAfterLogout(reason === 403 ? "3" : ""); });
    return true;
  }

  function render() {
    if (Socket.state !== "CONNECTED") return;
    app.innerHTML = "";
    var main = el("div", "main");
    var side = el("div", "side");
    side.id = "side";
    side.appendChild(el("header", null, "Conversas"));
    var pane = el("div");
    pane.id = "pane-side";
    pane.setAttribute("aria-label", "Lista de conversas");
    Collections.Chat.getModelsArray().sort(function (a, b) { return b.t - a.t; }).forEach(function (chat) {
      var row = el("div", "chat");
      if (chat.unreadCount) row.appendChild(el("span", "badge", String(chat.unreadCount)));
      row.appendChild(el("div", null, chat.formattedTitle));
      var last = chat.msgs.getModelsArray().slice(-1)[0];
      row.appendChild(el("div", "last", last ? (last.body || last.caption || last.filename || last.type) : ""));
      pane.appendChild(row);
    });
    side.appendChild(pane);
    var conv = el("div", "conv");
    conv.appendChild(el("header", null, "WhatsApp (stand-in)"));
    conv.appendChild(el("div", "status", "Conectado como +" + (Me.pn ? Me.pn.user : "") +
      ". O celular não informa a bateria a aparelhos conectados."));
    main.appendChild(side);
    main.appendChild(conv);
    app.appendChild(main);
    var unread = Collections.Chat.filter(function (c) { return c.unreadCount > 0; }).length;
    setTitle(unread ? "(" + unread + ") WhatsApp" : "WhatsApp");
  }

  // Declares the bundles: the first delayMs after the page starts, the media bundle a moment
  // later; withheld names never arrive.
  function declareModules() {
    if (modulesDeclared) return;
    modulesDeclared = true;
    function run(batch) {
      batch.forEach(function (m) {
        if (boot.withheld.indexOf(m[0]) < 0) window.__d(m[0], m[1], m[2], m[3]);
      });
    }
    function first() {
      if (window.__standinDebugModule) { window.__standinDebugModule(); delete window.__standinDebugModule; }
      run(batches[0]);
      setTimeout(function () { run(batches[1]); }, 1500);
    }
    if (boot.moduleDelayMs > 0) setTimeout(first, boot.moduleDelayMs); else first();
  }

  function bootLoggedIn() {
    Socket.set({ state: "OPENING", stream: "SYNCING" });
    app.innerHTML = "";
    app.appendChild(el("div", "status", "Carregando suas conversas..."));
    sync().then(function (r) {
      if (!r.valid) return r.failure ? failed(r.failure) : loggedOut();
      if (r.failure && failed(r.failure)) return;
      S.Login.setRegistered(true);
      S.Login.setConnected(true);
      Socket.set({ state: "CONNECTED", stream: "CONNECTED", hasSynced: true });
      render();
      setTimeout(loop, SYNC_MS);
    }).catch(function (e) { console.log("stand-in: " + e.message); setTimeout(bootLoggedIn, 500); });
  }

  // Like the real page, the screen is drawn again only when what it shows changed.
  var shown = "";
  function shownState() {
    return JSON.stringify(Collections.Chat.getModelsArray().map(function (chat) {
      var last = chat.msgs.getModelsArray().slice(-1)[0];
      return [String(chat.id), chat.t, chat.unreadCount, chat.formattedTitle, last ? String(last.id) : ""];
    })) + (Me.pn ? Me.pn.user : "");
  }

  function loop() {
    sync(true).then(function (r) {
      if (!r.valid) return r.failure ? failed(r.failure) : loggedOut();
      if (r.failure && failed(r.failure)) return;
      var now = shownState();
      if (now !== shown) {
        shown = now;
        render();
      }
      // A conflict answers at once: asked again at the usual pace until the page is reloaded.
      setTimeout(loop, Socket.state === "CONFLICT" ? SYNC_MS : 0);
    }).catch(function () { setTimeout(loop, SYNC_MS); });
  }

  // The phone ended this session: forget the login and start over with a new code.
  function loggedOut() {
    Socket.set({ state: "UNPAIRED", stream: "DISCONNECTED" });
    S.Login.setConnected(false);
    Token.store("").then(function () { S.ReloadAfterLogout(""); });
  }

  // What the client would say of itself, for tests to read back.
  function reportOfficial() {
    Server.post("/api/official", S.Official.report()).catch(function () { });
  }
  setInterval(reportOfficial, OFFICIAL_MS);

  setTitle("WhatsApp");
  // The code other scripts can require arrives in bundles, after the page starts.
  Promise.all([Server.get("/api/boot").catch(function () { return boot; }), Token.load().catch(function () { return ""; })])
    .then(function (r) {
      boot = r[0];
      S.Migration.migrated = boot.lidMigrated !== false;
      declareModules();
      if (!Server.token) return showLanding();
      return sync().then(function (s) {
        if (s.valid) bootLoggedIn(); else Token.store("").then(showLanding);
      }, function () { showLanding(); });
    });
})();
