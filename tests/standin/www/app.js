// The stand-in application: the QR code until the "phone" pairs, then the main screen, kept in
// step with the phone by a sync loop. The title is only ever "WhatsApp" or "(N) WhatsApp".
(function () {
  "use strict";
  var core = window.__standinBuild();
  delete window.__standinBuild;
  var Server = core.Server, Token = core.Token, Collections = core.Collections;
  var Socket = core.Socket, Conn = core.Conn, Me = core.Me;
  var app = document.getElementById("app");
  var QR_REFRESH_MS = 60000;
  var SYNC_MS = 500;
  var boot = { moduleDelayMs: 0, withheld: [] };
  var modulesDeclared = false;

  window.Debug = { VERSION: "2.3000.1031980585" };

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
    Socket.set({ state: "UNPAIRED" });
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
        Conn.set({ ref: ref });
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
          return Token.store(j.token).then(function () {
            Socket.set({ state: "OPENING" });
            bootLoggedIn();
          });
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
    });
    [j.chats || [], j.unread || []].forEach(function (list, k) {
      list.forEach(function (c) {
        if (c.phoneNumber && !Collections.Contact.get(c.id))
          Collections.Contact.add({ id: c.id, name: c.name, phoneNumber: c.phoneNumber });
        var chat = Collections.Chat.add({ id: c.id, name: c.name, t: c.t || Math.floor(Date.now() / 1000),
          unreadCount: k === 1 ? (c.messages || []).length : (c.unreadCount || 0) });
        (c.messages || []).forEach(function (m, i) {
          var msg = new core.Msg({ id: { _serialized: "false_" + c.id + "_" + (m.id || (i + "_" + k)),
            fromMe: !!m.fromMe, remote: chat.id, id: m.id || (i + "_" + k) },
            from: m.fromMe ? Me.pn : chat.id, to: m.fromMe ? chat.id : Me.pn,
            body: m.body || "", type: m.type || "chat", t: m.t || chat.t, isNewMsg: k === 1, ack: 2 });
          chat.msgs.add(msg);
          Collections.Msg.add(msg);
        });
      });
    });
  }

  // The messages this account sent before the page loaded, as the chats' history shows them.
  function restoreSent(list) {
    list.forEach(function (r) {
      if (Collections.Msg.get(r.id)) return;
      var parts = /^(true|false)_(.+?)_([^_]+)$/.exec(r.id);
      if (!parts) return;
      var chat = Collections.Chat.get(r.chat) || Collections.Chat.add({ id: r.chat, t: Math.floor(Date.now() / 1000) });
      var msg = new core.Msg({ id: { _serialized: r.id, fromMe: true, remote: chat.id, id: parts[3] },
        from: Me.pn, to: chat.id, body: r.body || "", type: r.kind === "media" ? "document" : "chat",
        filename: r.fileName || undefined, caption: r.caption || undefined,
        t: r.t || Math.floor(Date.now() / 1000), ack: r.ack, isNewMsg: false });
      chat.msgs.add(msg);
      Collections.Msg.add(msg);
    });
  }

  var revision = "", ackRevision = "";
  // wait: the server answers once something changed (or after 20 s), as a socket would.
  function sync(wait) {
    return Server.get("/api/sync?token=" + encodeURIComponent(Token.value) + "&revision=" + revision +
      "&ackRevision=" + ackRevision + (wait ? "&wait=1" : ""))
      .then(function (j) {
        if (!j.valid) return false;
        if (!Me.pn || String(Me.pn) !== j.me) Me.pn = core.createWid(j.me);
        Me.lid = j.meLid ? core.createWid(j.meLid) : null;
        if (j.contacts) { applyLists(j); revision = String(j.revision); }
        if (j.sent) restoreSent(j.sent);
        if (j.acks) { core.applyAcks(j.acks); ackRevision = String(j.ackRevision); }
        if (j.conflict && Socket.state !== "CONFLICT") showConflict();
        return true;
      });
  }

  // Another window took the session: this one waits until it is used here again (a reload).
  function showConflict() {
    Socket.set({ state: "CONFLICT" });
    app.innerHTML = "";
    app.appendChild(el("div", "status", "O WhatsApp está aberto em outra janela. Clique em “Usar aqui” para usá-lo nesta janela."));
    var use = el("button", null, "Usar aqui");
    use.onclick = function () { location.reload(); };
    app.appendChild(use);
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

  function bootLoggedIn() {
    app.innerHTML = "";
    app.appendChild(el("div", "status", "Carregando suas conversas..."));
    sync().then(function (ok) {
      if (!ok) return loggedOut();
      Socket.set({ state: "CONNECTED", hasSynced: true });
      render();
      // The main screen is up; the code other scripts can require arrives in bundles.
      if (!modulesDeclared) {
        modulesDeclared = true;
        core.Modules.declare(boot.moduleDelayMs, boot.withheld);
      }
      setTimeout(loop, SYNC_MS);
    }).catch(function (e) { console.log("stand-in: " + e.message); setTimeout(bootLoggedIn, 500); });
  }

  // Like the real page, the screen is drawn again only when what it shows changed.
  var shown = "";
  function shownState() {
    return JSON.stringify(Collections.Chat.getModelsArray().map(function (chat) {
      var last = chat.msgs.getModelsArray().slice(-1)[0];
      return [chat.id && chat.id._serialized, chat.t, chat.unreadCount, chat.formattedTitle,
        last ? last.id && last.id._serialized : ""];
    })) + (Me.pn ? Me.pn.user : "");
  }

  function loop() {
    sync(true).then(function (ok) {
      if (!ok) return loggedOut();
      var now = shownState();
      if (now !== shown) {
        shown = now;
        render();
      }
      // A conflict answers at once: asked again at the usual pace until the page is reloaded.
      setTimeout(loop, Socket.state === "CONFLICT" ? SYNC_MS : 0);
    }).catch(function () { setTimeout(loop, SYNC_MS); });
  }

  // The phone ended this session: say so, forget the login and start over with a new code.
  function loggedOut() {
    Socket.set({ state: "UNPAIRED" });
    Token.store("").then(function () {
      app.innerHTML = "";
      app.appendChild(el("div", "status", "Você foi desconectado pelo celular."));
      setTitle("WhatsApp");
      setTimeout(function () { location.reload(); }, 1500);
    });
  }

  setTitle("WhatsApp");
  Promise.all([Server.get("/api/boot").catch(function () { return boot; }), Token.load().catch(function () { return ""; })])
    .then(function (r) {
      boot = r[0];
      if (!Token.value) return showLanding();
      Socket.set({ state: "OPENING" });
      return sync().then(function (ok) {
        if (ok) bootLoggedIn(); else Token.store("").then(showLanding);
      }, function () { showLanding(); });
    });
})();
