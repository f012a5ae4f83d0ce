// The stand-in's application code: models, collections and actions with the names and call
// shapes public sources give for today's WhatsApp Web. The page's own screens use them
// directly; the modules that expose them to other scripts arrive later, in bundles (see
// StandinModules.declare). Everything that reaches "WhatsApp's servers" goes to the stand-in
// server, which records it.
window.__standinBuild = function (boot) {
  "use strict";

  // ---------------------------------------------------------------- server
  var Token = (function () {
    // The login lives in IndexedDB, as the real page keeps it; localStorage is not used.
    var value = "";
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
      get value() { return value; },
      load: function () {
        return tx("readonly", function (s) { return s.get("token"); }).then(function (v) {
          value = v || "";
          return value;
        });
      },
      store: function (v) {
        value = v || "";
        return tx("readwrite", function (s) { return v ? s.put(v, "token") : s.delete("token"); });
      }
    };
  })();

  function call(method, path, body) {
    var init = { method: method, headers: {} };
    if (body !== undefined) {
      init.headers["Content-Type"] = "application/json";
      init.body = JSON.stringify(body);
    }
    return fetch(path, init).then(function (r) {
      return r.json().then(function (j) {
        if (!r.ok) throw new Error(j.error || ("HTTP " + r.status));
        return j;
      });
    });
  }
  var Server = {
    get: function (path) { return call("GET", path); },
    post: function (path, body) { return call("POST", path, body); },
    send: function (record) {
      record.token = Token.value;
      return call("POST", "/api/send", record);
    }
  };

  // ---------------------------------------------------------------- models
  function Emitter() { this._listeners = Object.create(null); }
  Emitter.prototype.on = function (name, fn, ctx) {
    (this._listeners[name] = this._listeners[name] || []).push({ fn: fn, ctx: ctx });
    return this;
  };
  Emitter.prototype.off = function (name, fn) {
    var list = this._listeners[name] || [];
    this._listeners[name] = list.filter(function (l) { return fn && l.fn !== fn; });
    return this;
  };
  Emitter.prototype.trigger = function (name) {
    var args = Array.prototype.slice.call(arguments, 1);
    (this._listeners[name] || []).slice().forEach(function (l) {
      try { l.fn.apply(l.ctx || null, args); } catch (e) { console.error(e); }
    });
  };

  function Wid(user, server) {
    this.user = user;
    this.server = server;
    this._serialized = user + "@" + server;
  }
  Wid.prototype.toString = function () { return this._serialized; };
  Wid.prototype.isUser = function () { return this.server === "c.us"; };
  Wid.prototype.isLid = function () { return this.server === "lid"; };
  Wid.prototype.isGroup = function () { return this.server === "g.us"; };
  Wid.prototype.equals = function (o) { return !!o && String(o) === this._serialized; };
  Wid.prototype.toJid = function () {
    return this.user + "@" + (this.server === "c.us" ? "s.whatsapp.net" : this.server);
  };
  function createWid(s) {
    if (s instanceof Wid) return s;
    var m = typeof s === "string" && /^([0-9]{5,20}|[0-9]+-[0-9]+)@(c\.us|lid|g\.us|s\.whatsapp\.net)$/.exec(s);
    if (!m) throw new Error("wid error: invalid wid");
    return new Wid(m[1], m[2] === "s.whatsapp.net" ? "c.us" : m[2]);
  }

  function Model(attrs) {
    Emitter.call(this);
    this.set(attrs || {});
  }
  Model.prototype = Object.create(Emitter.prototype);
  Model.prototype.set = function (attrs) {
    for (var k in attrs) {
      if (!Object.prototype.hasOwnProperty.call(attrs, k)) continue;
      var before = this[k];
      this[k] = attrs[k];
      if (before !== attrs[k]) {
        this.trigger("change:" + k, this, attrs[k]);
        if (this.collection) this.collection.trigger("change:" + k, this, attrs[k]);
      }
    }
    return this;
  };

  function Collection(Make) {
    Emitter.call(this);
    this._Make = Make;
    this._index = new Map();
    this._models = [];
  }
  Collection.prototype = Object.create(Emitter.prototype);
  Collection.prototype.get = function (id) {
    if (id === undefined || id === null) return undefined;
    return this._index.get(String(id && id._serialized ? id._serialized : id));
  };
  Collection.prototype.getModelsArray = function () { return this._models.slice(); };
  Object.defineProperty(Collection.prototype, "length", { get: function () { return this._models.length; } });
  Collection.prototype.add = function (attrs) {
    var key = String(attrs.id && attrs.id._serialized ? attrs.id._serialized : attrs.id);
    var m = this._index.get(key);
    // Merged into the model that is there, as the constructor would take the same fields: a
    // second sync of the lists must not turn its ids into text.
    if (m) { if (!(attrs instanceof Model)) m.set(mergeable(this._Make, attrs)); return m; }
    m = attrs instanceof Model ? attrs : new this._Make(attrs);
    m.collection = this;
    this._index.set(key, m);
    this._models.push(m);
    this.trigger("add", m);
    return m;
  };
  function mergeable(Make, attrs) {
    var out = Object.assign({}, attrs);
    delete out.id;
    return Make.coerce ? Make.coerce(out) : out;
  }
  Collection.prototype.remove = function (id) {
    var m = this.get(id);
    if (!m) return undefined;
    this._index.delete(String(m.id._serialized || m.id));
    this._models.splice(this._models.indexOf(m), 1);
    this.trigger("remove", m);
    return m;
  };
  Collection.prototype.filter = function (fn) { return this._models.filter(fn); };

  var Me = { pn: null, lid: null };

  function Contact(attrs) {
    Model.call(this, Contact.coerce(Object.assign({ name: undefined, pushname: undefined,
      isMyContact: false, isWAContact: true, type: "in", labels: [], phoneNumber: undefined },
      attrs, { id: createWid(String(attrs.id)) })));
  }
  // The phone number is a Wid, whether the contact is made or comes again.
  Contact.coerce = function (attrs) {
    if (attrs.phoneNumber) attrs.phoneNumber = createWid(String(attrs.phoneNumber));
    return attrs;
  };
  Contact.prototype = Object.create(Model.prototype);
  Object.defineProperty(Contact.prototype, "isUser", { get: function () { return !this.id.isGroup(); } });
  Object.defineProperty(Contact.prototype, "isGroup", { get: function () { return this.id.isGroup(); } });
  Object.defineProperty(Contact.prototype, "isMe", {
    get: function () { return this.id.equals(Me.pn) || this.id.equals(Me.lid); }
  });
  Object.defineProperty(Contact.prototype, "formattedName", {
    get: function () {
      return this.name || this.pushname || ("+" + (this.phoneNumber || this.id).user);
    }
  });

  // A message key: who sent it, the chat, and the client's own id for the message.
  function MsgKey(opts) {
    if (!opts || typeof opts.fromMe !== "boolean" || !opts.remote || !opts.id)
      throw new TypeError("MsgKey error: fromMe, remote and id are required");
    this.fromMe = opts.fromMe;
    this.remote = createWid(String(opts.remote));
    this.id = String(opts.id);
    this._serialized = String(this.fromMe) + "_" + this.remote._serialized + "_" + this.id;
  }
  MsgKey.prototype.toString = function () { return this._serialized; };
  MsgKey.newId = function () {
    var s = "3EB0";
    for (var i = 0; i < 16; i++) s += "0123456789ABCDEF"[Math.floor(Math.random() * 16)];
    return Promise.resolve(s);
  };

  function Msg(attrs) {
    Model.call(this, Object.assign({ body: "", type: "chat", t: Math.floor(Date.now() / 1000),
      ack: 0, isNewMsg: true, star: false, labels: [] }, attrs));
  }
  Msg.prototype = Object.create(Model.prototype);
  Object.defineProperty(Msg.prototype, "isMedia", {
    get: function () { return ["image", "video", "document", "audio", "sticker"].indexOf(this.type) >= 0; }
  });

  function Chat(attrs) {
    Model.call(this, Object.assign({ name: undefined, t: 0, unreadCount: 0, archive: false,
      pin: 0, muteExpiration: 0, isReadOnly: false, notSpam: true }, attrs,
      { id: createWid(String(attrs.id)) }));
    this.msgs = new Collection(Msg);
  }
  Chat.prototype = Object.create(Model.prototype);
  Object.defineProperty(Chat.prototype, "isGroup", { get: function () { return this.id.isGroup(); } });
  Object.defineProperty(Chat.prototype, "contact", {
    get: function () { return Collections.Contact.get(this.id) || Collections.Contact.add({ id: this.id._serialized }); }
  });
  Object.defineProperty(Chat.prototype, "formattedTitle", {
    get: function () { return this.name || this.contact.formattedName; }
  });

  var Collections = { Chat: new Collection(Chat), Contact: new Collection(Contact), Msg: new Collection(Msg) };
  // Builds before the current ones opened chats by wid this way; now it needs a loaded chat.
  Collections.Chat.find = function (wid) {
    var chat = this.get(wid);
    if (chat) return Promise.resolve(chat);
    return Promise.reject(new TypeError("findImpl is not a function"));
  };

  // ---------------------------------------------------------------- state
  var Socket = new Model({ state: "OPENING", hasSynced: false });
  var Conn = new Model({ ref: "", pushname: "Associação (stand-in)", platform: "android" });
  var ackTimers = [];
  var messagesAdded = 0;

  function isLoggedIn() { return Socket.state === "CONNECTED"; }

  // The chat a phone-number wid means: the lid-keyed chat of its contact when there is one.
  function chatFor(wid) {
    var direct = Collections.Chat.get(wid);
    if (direct) return direct;
    if (!wid.isUser()) return undefined;
    var contact = Collections.Contact.filter(function (c) { return c.phoneNumber && c.phoneNumber.equals(wid); })[0];
    return contact ? Collections.Chat.get(contact.id) : undefined;
  }

  function needWid(wid) {
    if (!(wid instanceof Wid)) throw new TypeError("wid.isLid is not a function");
    return wid;
  }

  var Actions = {
    findExistingChat: function (wid) {
      return Promise.resolve().then(function () { return chatFor(needWid(wid)); });
    },
    findOrCreateLatestChat: function (wid) {
      return Promise.resolve().then(function () {
        var chat = chatFor(needWid(wid));
        if (chat) return { chat: chat, created: false };
        var contact = wid.isUser() && Collections.Contact.filter(function (c) {
          return c.phoneNumber && c.phoneNumber.equals(wid);
        })[0];
        chat = Collections.Chat.add({ id: (contact ? contact.id : wid)._serialized, t: Math.floor(Date.now() / 1000) });
        return { chat: chat, created: true };
      });
    },
    queryWidExists: function (wid) {
      if (!(wid instanceof Wid)) return Promise.reject(new TypeError("e.toJid is not a function"));
      return Server.get("/api/exists?wid=" + encodeURIComponent(wid._serialized)).then(function (j) {
        if (!j.exists) return null;
        return { wid: createWid(j.wid), lid: j.lid ? createWid(j.lid) : undefined, biz: false };
      });
    },
    // The message model goes into the chat at once (clock), then to the server.
    addAndSendMsgToChat: function (chat, message) {
      if (!(chat instanceof Chat)) return Promise.reject(new TypeError("Cannot read properties of undefined (reading 'id')"));
      var key = message && message.id;
      if (!key || typeof key.fromMe !== "boolean" || !key.remote || !key.id)
        return Promise.reject(new TypeError("Cannot read properties of undefined (reading 'fromMe')"));
      if (!(key instanceof MsgKey)) key = new MsgKey(key);
      var msg = new Msg(Object.assign({}, message, { id: key, from: Me.pn, to: chat.id, ack: 0 }));
      chat.msgs.add(msg);
      Collections.Msg.add(msg);
      // Like the real page, only the latest messages of a chat stay loaded.
      var loaded = chat.msgs.getModelsArray();
      for (var i = 0; i < loaded.length - 100; i++) {
        chat.msgs.remove(loaded[i].id);
        Collections.Msg.remove(loaded[i].id);
      }
      chat.set({ t: msg.t });
      var record = Actions._record(msg);
      // Its place in the page's messages: the records' requests may reach the server in
      // another order than the messages were added.
      record.added = ++messagesAdded;
      record.chat = chat.id._serialized;
      record.id = key._serialized;
      record.t = msg.t;
      return Server.send(record).then(function (answer) {
        // The server refused the message with a code (a new contact, say): it never gets
        // past the clock.
        if (answer && answer.refused) return [msg, { messageSendResult: answer.refused }];
        msg.set({ ack: 1 });
        // The phone gets it a moment later; reading it is the recipient's (the control's) part.
        var timer = setTimeout(function () {
          ackTimers.splice(ackTimers.indexOf(timer), 1);
          if (msg.ack < 2) msg.set({ ack: 2 });
        }, 300);
        ackTimers.push(timer);
        return [msg, { messageSendResult: "OK" }];
      }, function (err) {
        msg.set({ ack: -1 });
        throw err;
      });
    },
    _record: function (msg) {
      if (msg.type === "location")
        return { kind: "location", lat: msg.lat, lng: msg.lng, body: msg.comment || msg.body || "" };
      if (msg.type === "vcard") return { kind: "contact", contact: String(msg.vcardWid || ""), displayName: msg.vcardFormattedName || "", body: msg.body };
      if (msg.type === "document" || msg.type === "image")
        return { kind: "media", fileName: msg.filename, mimetype: msg.mimetype, caption: msg.caption || "", uploadId: msg.uploadId };
      if (msg.matchedText || msg.canonicalUrl)
        return { kind: "link", body: msg.body, link: msg.canonicalUrl || msg.matchedText, previewTitle: msg.title || "" };
      return { kind: "text", body: msg.body };
    },
    sendSeen: function (arg) {
      if (!arg || !(arg.chat instanceof Chat))
        return Promise.reject(new TypeError("Cannot read properties of undefined (reading 'markedUnread')"));
      arg.chat.set({ unreadCount: 0 });
      return Server.send({ kind: "seen", chat: arg.chat.id._serialized });
    },
    sendChatStateComposing: function (chatId) {
      var chat = Collections.Chat.get(chatId);
      if (chat) chat.set({ composingAt: Date.now() });
      return Promise.resolve();
    },
    sendDelete: function (chat) {
      Collections.Chat.remove(chat.id);
      return Server.send({ kind: "delete", chat: chat.id._serialized });
    },
    logout: function () {
      var token = Token.value;
      return Token.store("").then(function () {
        return Server.post("/api/logout", { token: token }).catch(function () { });
      }).then(function () { location.reload(); });
    }
  };
  Socket.logout = Actions.logout;

  // ---------------------------------------------------------------- media
  function OpaqueData(blob, mimetype) { this._blob = blob; this.mimetype = mimetype; this.size = blob.size; }
  var Media = {
    createFromData: function (blob, mimetype) {
      if (!(blob instanceof Blob)) return Promise.reject(new TypeError("createFromData expects a Blob"));
      return Promise.resolve(new OpaqueData(blob, mimetype || blob.type));
    },
    prepRawMedia: function (opaque, opts) {
      if (!(opaque instanceof OpaqueData)) throw new TypeError("Cannot read properties of undefined (reading 'mimetype')");
      return new MediaPrep(opaque, opts || {});
    },
    upload: function (opaque) {
      return new Promise(function (resolve, reject) {
        var r = new FileReader();
        r.onload = function () { var s = String(r.result); resolve(s.slice(s.indexOf(",") + 1)); };
        r.onerror = function () { reject(r.error); };
        r.readAsDataURL(opaque._blob);
      }).then(function (b64) {
        return Server.post("/api/upload", { token: Token.value, data: b64, mimetype: opaque.mimetype });
      });
    }
  };
  function MediaPrep(opaque, opts) { this._opaque = opaque; this._opts = opts; }
  MediaPrep.prototype.sendToChat = function (arg) {
    var self = this;
    if (!arg || !(arg.chat instanceof Chat))
      return Promise.reject(new TypeError("Cannot read properties of undefined (reading 'id')"));
    var caption = (arg.options && arg.options.caption) || "";
    var asDocument = !!self._opts.asDocument || !/^image\//.test(self._opaque.mimetype);
    return Media.upload(self._opaque).then(function (up) {
      return MsgKey.newId().then(function (id) {
        return Actions.addAndSendMsgToChat(arg.chat, {
          id: new MsgKey({ fromMe: true, remote: arg.chat.id, id: id }),
          type: asDocument ? "document" : "image", caption: caption,
          filename: self._opts.filename || "", mimetype: self._opaque.mimetype,
          size: self._opaque.size, uploadId: up.uploadId
        });
      });
    });
  };

  // ---------------------------------------------------------------- modules
  // What other scripts can require, by module name; the page's screens use the objects above.
  var Modules = {
    batches: function () {
      var exportsOf = function (obj) {
        return function (g, r, d, n, module) { module.exports = obj; };
      };
      var first = [
        ["WAWebCollections", [], exportsOf({ Chat: Collections.Chat, Msg: Collections.Msg, Contact: Collections.Contact })],
        // UI modules also export a "Chat": a screen component, not the collection.
        ["WAWebChatListItem.react", [], exportsOf({ Chat: function ChatListItem(props) { return props; }, ChatList: function () { } })],
        ["WAWebWidFactory", [], exportsOf({ createWid: createWid, createUserWid: function (u) { return createWid(String(u) + "@c.us"); }, isWid: function (w) { return w instanceof Wid; } })],
        ["WAWebMsgKey", [], function (g, r, d, n, module) { module.exports = { __esModule: true, default: MsgKey }; }],
        ["WAWebFindChatAction", ["WAWebCollections", "WAWebWidFactory"], exportsOf({
          findOrCreateLatestChat: Actions.findOrCreateLatestChat, findExistingChat: Actions.findExistingChat })],
        ["WAWebQueryExistsJob", ["WAWebWidFactory"], exportsOf({ queryWidExists: Actions.queryWidExists })],
        ["WAWebSendMsgChatAction", ["WAWebCollections", "WAWebMsgKey"], exportsOf({ addAndSendMsgToChat: Actions.addAndSendMsgToChat })],
        ["WAWebUpdateUnreadChatAction", ["WAWebCollections"], exportsOf({ sendSeen: Actions.sendSeen })],
        ["WAWebChatStateBridge", [], exportsOf({ sendChatStateComposing: Actions.sendChatStateComposing })],
        ["WAWebUserPrefsMeUser", ["WAWebWidFactory"], exportsOf({
          getMaybeMeUser: function () { return Me.pn; },
          getMaybeMePnUser: function () { return Me.pn; },
          getMaybeMeLidUser: function () { return Me.lid; } })],
        ["WAWebSocketModel", [], exportsOf({ Socket: Socket })],
        ["WAWebConnModel", [], exportsOf({ Conn: Conn })],
        // A dedicated login test, also under its minified alias.
        ["WAWebLoginState", ["WAWebSocketModel"], exportsOf({ isLoggedIn: isLoggedIn, Z: isLoggedIn })],
        ["WAWebDeleteChatAction", ["WAWebCollections"], exportsOf({ sendDelete: Actions.sendDelete })],
        // Declared now, usable once the media bundle brings its dependency.
        ["WAWebPrepRawMedia", ["WAWebMediaUpload"], exportsOf({ prepRawMedia: Media.prepRawMedia })],
        ["WAWebMediaPrep", [], exportsOf({ MediaPrep: MediaPrep })]
      ];
      var later = [
        ["WAWebMediaUpload", [], exportsOf({ uploadMedia: Media.upload })],
        ["WAWebMediaOpaqueData", [], function (g, r, d, n, module) {
          module.exports = { __esModule: true, default: { createFromData: Media.createFromData } };
        }]
      ];
      return [first, later];
    },
    // Declares the bundles: the first delayMs after the main screen shows, the media bundle
    // a moment later; withheld names never arrive.
    declare: function (delayMs, withheld) {
      var batches = Modules.batches();
      function run(batch) {
        batch.forEach(function (m) {
          if (withheld.indexOf(m[0]) < 0) window.__d(m[0], m[1], m[2], 0);
        });
      }
      function first() {
        if (window.__standinDebugModule) { window.__standinDebugModule(); delete window.__standinDebugModule; }
        run(batches[0]);
        setTimeout(function () { run(batches[1]); }, 1500);
      }
      if (delayMs > 0) setTimeout(first, delayMs); else first();
    }
  };

  return {
    Token: Token, Server: Server, Collections: Collections, Socket: Socket, Conn: Conn, Me: Me,
    Msg: Msg, createWid: createWid, Modules: Modules, isLoggedIn: isLoggedIn,
    applyAcks: function (acks) {
      (acks || []).forEach(function (a) {
        var m = Collections.Msg.get(a.id);
        if (m && Number(a.ack) > Number(m.ack)) m.set({ ack: Number(a.ack) });
      });
    }
  };
};
