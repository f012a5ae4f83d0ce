// The stand-in application: the QR code until the "phone" pairs, then the logged-in screen,
// kept in step with the phone by a sync loop. The login lives in localStorage, as the real
// application keeps it, so it survives a restart of the browser.
(function () {
  "use strict";
  var Server = require("WAWebStandinServer");
  var Collections = require("WAWebCollections");
  var Conn = require("WAWebConnModel").Conn;
  var Socket = require("WAWebSocketModel").Socket;
  var app = document.getElementById("app");
  var QR_REFRESH_MS = 60000;
  var SYNC_MS = 500;

  function el(tag, cls, text) {
    var e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text;
    return e;
  }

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
    var canvas = el("canvas");
    canvas.setAttribute("aria-label", "Scan me!");
    qr.appendChild(canvas);
    box.appendChild(qr);
    box.appendChild(text);
    app.appendChild(box);

    var ref = null, shownAt = 0, stopped = false;
    function newCode() {
      return Server.get("/api/ref").then(function (j) {
        ref = j.ref;
        shownAt = Date.now();
        drawCode(canvas, ref);
        return Server.post("/api/qr-shown", { ref: ref, png: canvas.toDataURL("image/png") });
      });
    }
    function poll() {
      if (stopped) return;
      var step = ref && Date.now() - shownAt < QR_REFRESH_MS
        ? Server.get("/api/pairing?ref=" + encodeURIComponent(ref)).then(function (j) {
          if (!j.token) return;
          stopped = true;
          Server.token = j.token;
          if (j.me) Conn.setMe(j.me);
          Socket.set({ state: "PAIRING" });
          bootLoggedIn();
        })
        : newCode();
      step.catch(function (e) { console.log("stand-in: " + e.message); })
        .then(function () { if (!stopped) setTimeout(poll, 300); });
    }
    poll();
  }

  function applyLists(j) {
    if (j.contacts) Collections.Contact.add(j.contacts.map(function (c) {
      return { id: c.id, name: c.name, pushname: c.pushname, isMyContact: c.isMyContact !== false };
    }));
    var lists = [j.chats || [], j.unread || []];
    lists.forEach(function (list, k) {
      list.forEach(function (c) {
        var chat = Collections.Chat.add({ id: c.id, name: c.name, t: c.t || Math.floor(Date.now() / 1000),
          unreadCount: k === 1 ? (c.messages || []).length : (c.unreadCount || 0) });
        (c.messages || []).forEach(function (m, i) {
          var msg = new (require("WAWebModels").Msg)({ id: m.id || (c.id + "_" + i + "_" + k), remote: c.id,
            fromMe: !!m.fromMe, body: m.body || "", type: m.type || "chat", t: m.t || chat.t, isNewMsg: k === 1, ack: 2 });
          chat.msgs.add(msg);
          Collections.Msg.add(msg);
        });
      });
    });
  }

  var revision = "";
  function sync() {
    return Server.get("/api/sync?token=" + encodeURIComponent(Server.token) + "&revision=" + revision)
      .then(function (j) {
        if (!j.valid) return false;
        if (!Conn.wid || String(Conn.wid) !== j.me) Conn.setMe(j.me);
        Conn.set({ battery: j.battery, plugged: j.plugged });
        if (j.contacts) { applyLists(j); revision = String(j.revision); render(); }
        return true;
      });
  }

  function render() {
    if (Socket.state !== "CONNECTED") return;
    app.innerHTML = "";
    var main = el("div", "main");
    var side = el("div", "side");
    side.appendChild(el("header", null, "Conversas — " + (Conn.wid ? "+" + Conn.wid.user : "")));
    Collections.Chat.getModelsArray().sort(function (a, b) { return b.t - a.t; }).forEach(function (chat) {
      var row = el("div", "chat");
      if (chat.unreadCount) row.appendChild(el("span", "badge", String(chat.unreadCount)));
      row.appendChild(el("div", null, chat.formattedTitle));
      var last = chat.msgs.getModelsArray().slice(-1)[0];
      row.appendChild(el("div", "last", last ? (last.body || last.caption || last.filename || last.type) : ""));
      side.appendChild(row);
    });
    var conv = el("div", "conv");
    conv.appendChild(el("header", null, "WhatsApp (stand-in)"));
    conv.appendChild(el("div", "status", "Conectado. Bateria do celular: " + Conn.battery + "%" + (Conn.plugged ? " (carregando)" : "")));
    main.appendChild(side);
    main.appendChild(conv);
    app.appendChild(main);
    var unread = Collections.Chat.filter(function (c) { return c.unreadCount > 0; }).length;
    document.title = unread ? "(" + unread + ") WhatsApp" : "WhatsApp";
  }

  // The loading steps change the title as the real application does while it syncs.
  function bootLoggedIn() {
    app.innerHTML = "";
    app.appendChild(el("div", "status", "Carregando suas conversas..."));
    var titles = ["Carregando... | WhatsApp", "Sincronizando conversas | WhatsApp", "WhatsApp Web"];
    var i = 0;
    function step() {
      if (i < titles.length) { document.title = titles[i++]; setTimeout(step, 60); return; }
      sync().then(function (ok) {
        if (!ok) return loggedOut();
        Socket.set({ state: "CONNECTED", hasSynced: true });
        render();
        setTimeout(loop, SYNC_MS);
      }).catch(function (e) { console.log("stand-in: " + e.message); setTimeout(step, 500); });
    }
    step();
  }

  function loop() {
    sync().then(function (ok) {
      if (!ok) return loggedOut();
      render();
      setTimeout(loop, SYNC_MS);
    }).catch(function () { setTimeout(loop, SYNC_MS); });
  }

  // The phone ended this session: say so, forget the login and start over with a new code.
  function loggedOut() {
    Socket.set({ state: "UNPAIRED" });
    Server.token = "";
    localStorage.clear();
    app.innerHTML = "";
    app.appendChild(el("div", "status", "Você foi desconectado pelo celular."));
    document.title = "WhatsApp";
    setTimeout(function () { location.reload(); }, 1500);
  }

  if (Server.token) {
    Socket.set({ state: "OPENING" });
    sync().then(function (ok) { if (ok) bootLoggedIn(); else { Server.token = ""; showLanding(); } },
      function () { showLanding(); });
  } else {
    showLanding();
  }
})();
