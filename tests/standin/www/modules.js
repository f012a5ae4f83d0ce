// The stand-in's application modules: models, collections and chat actions under the names
// and shapes the page script looks for. Every action that reaches "WhatsApp's servers" goes to
// the stand-in server, which records it.
(function (__d) {
  "use strict";

  __d("WAWebStandinServer", [], function () {
    var state = { token: localStorage.getItem("WAStandinToken") || "" };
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
    return {
      get token() { return state.token; },
      set token(v) {
        state.token = v || "";
        if (v) localStorage.setItem("WAStandinToken", v); else localStorage.removeItem("WAStandinToken");
      },
      get: function (path) { return call("GET", path); },
      post: function (path, body) { return call("POST", path, body); },
      send: function (record) {
        record.token = state.token;
        return call("POST", "/api/send", record);
      }
    };
  });

  __d("WAWebEventEmitter", [], function () {
    function EventEmitter() { this._listeners = Object.create(null); }
    EventEmitter.prototype.on = function (name, fn, ctx) {
      (this._listeners[name] = this._listeners[name] || []).push({ fn: fn, ctx: ctx });
      return this;
    };
    EventEmitter.prototype.off = function (name, fn) {
      var list = this._listeners[name] || [];
      this._listeners[name] = list.filter(function (l) { return fn && l.fn !== fn; });
      return this;
    };
    EventEmitter.prototype.trigger = function (name) {
      var args = Array.prototype.slice.call(arguments, 1);
      (this._listeners[name] || []).slice().forEach(function (l) {
        try { l.fn.apply(l.ctx || null, args); } catch (e) { console.error(e); }
      });
      if (name !== "all") (this._listeners.all || []).slice().forEach(function (l) {
        try { l.fn.apply(l.ctx || null, [name].concat(args)); } catch (e) { console.error(e); }
      });
    };
    return { EventEmitter: EventEmitter };
  });

  __d("WAWebWidFactory", [], function () {
    function Wid(serialized) {
      var at = serialized.indexOf("@");
      this.user = at < 0 ? serialized : serialized.slice(0, at);
      this.server = at < 0 ? "c.us" : serialized.slice(at + 1);
      this._serialized = this.user + "@" + this.server;
    }
    Wid.prototype.toString = function () { return this._serialized; };
    Wid.prototype.isUser = function () { return this.server === "c.us"; };
    Wid.prototype.isGroup = function () { return this.server === "g.us"; };
    Wid.prototype.equals = function (o) { return !!o && String(o) === this._serialized; };
    return {
      Wid: Wid,
      createWid: function (s) {
        if (s instanceof Wid) return s;
        if (typeof s !== "string" || !s) throw new Error("createWid: invalid wid " + s);
        return new Wid(s);
      },
      createUserWid: function (user) { return new Wid(String(user) + "@c.us"); }
    };
  });

  __d("WAWebBaseCollection", ["WAWebEventEmitter"], function (exp, mod, Events) {
    function Collection(Model) {
      Events.EventEmitter.call(this);
      this._Model = Model;
      this._index = new Map();
      this._models = [];
    }
    Collection.prototype = Object.create(Events.EventEmitter.prototype);
    Collection.prototype.get = function (id) { return this._index.get(String(id)) || undefined; };
    Collection.prototype.getModelsArray = function () { return this._models.slice(); };
    Object.defineProperty(Collection.prototype, "length", { get: function () { return this._models.length; } });
    Collection.prototype.add = function (attrs, options) {
      var list = Array.isArray(attrs) ? attrs : [attrs];
      var added = [];
      for (var i = 0; i < list.length; i++) {
        var a = list[i];
        var key = String(a.id);
        var m = this._index.get(key);
        if (m) { m.set(a); added.push(m); continue; }
        m = a instanceof this._Model ? a : new this._Model(a, this);
        this._index.set(key, m);
        this._models.push(m);
        added.push(m);
        if (!options || !options.silent) this.trigger("add", m);
      }
      return Array.isArray(attrs) ? added : added[0];
    };
    Collection.prototype.remove = function (id) {
      var key = String(id && id.id ? id.id : id);
      var m = this._index.get(key);
      if (!m) return undefined;
      this._index.delete(key);
      this._models.splice(this._models.indexOf(m), 1);
      this.trigger("remove", m);
      return m;
    };
    Collection.prototype.forEach = function (fn) { this._models.slice().forEach(fn); };
    Collection.prototype.filter = function (fn) { return this._models.filter(fn); };
    return { Collection: Collection };
  });

  __d("WAWebModels", ["WAWebEventEmitter", "WAWebWidFactory", "WAWebBaseCollection"],
    function (exp, mod, Events, WidFactory, Base) {
      function Model(attrs) {
        Events.EventEmitter.call(this);
        this.set(attrs || {});
      }
      Model.prototype = Object.create(Events.EventEmitter.prototype);
      Model.prototype.set = function (attrs) {
        for (var k in attrs) {
          if (!Object.prototype.hasOwnProperty.call(attrs, k)) continue;
          var before = this[k];
          this[k] = attrs[k];
          if (before !== attrs[k]) this.trigger("change:" + k, this, attrs[k]);
        }
        return this;
      };

      function Contact(attrs) {
        Model.call(this, Object.assign({
          name: undefined, pushname: undefined, verifiedName: undefined, isMyContact: false,
          isWAContact: true, labels: [], statusMute: false, type: "in", sectionHeader: undefined
        }, attrs, { id: WidFactory.createWid(String(attrs.id)) }));
      }
      Contact.prototype = Object.create(Model.prototype);
      Object.defineProperty(Contact.prototype, "isUser", { get: function () { return this.id.isUser(); } });
      Object.defineProperty(Contact.prototype, "isGroup", { get: function () { return this.id.isGroup(); } });
      Object.defineProperty(Contact.prototype, "isMe", { get: function () { return !!exp.Conn && this.id.equals(exp.Conn.wid); } });
      Object.defineProperty(Contact.prototype, "formattedName", {
        get: function () { return this.name || this.pushname || ("+" + this.id.user); }
      });

      function MsgKey(fromMe, remote, id) {
        this.fromMe = fromMe;
        this.remote = remote;
        this.id = id;
        this._serialized = String(fromMe) + "_" + String(remote) + "_" + id;
      }
      MsgKey.prototype.toString = function () { return this._serialized; };

      var msgCounter = 0;
      function Msg(attrs) {
        var remote = WidFactory.createWid(String(attrs.remote || attrs.to || attrs.from));
        var key = attrs.id instanceof MsgKey ? attrs.id
          : new MsgKey(!!attrs.fromMe, remote, attrs.id || ("STANDIN" + Date.now() + "_" + (++msgCounter)));
        Model.call(this, Object.assign({
          body: "", type: "chat", t: Math.floor(Date.now() / 1000), ack: 0, isNewMsg: true,
          star: false, broadcast: false, isForwarded: false, labels: [], mentionedJidList: []
        }, attrs, { id: key }));
        this.from = key.fromMe && exp.Conn ? exp.Conn.wid : remote;
        this.to = key.fromMe ? remote : (exp.Conn ? exp.Conn.wid : remote);
      }
      Msg.prototype = Object.create(Model.prototype);
      Object.defineProperty(Msg.prototype, "isMedia", {
        get: function () { return ["image", "video", "document", "audio", "sticker"].indexOf(this.type) >= 0; }
      });

      function MsgCollection() { Base.Collection.call(this, Msg); }
      MsgCollection.prototype = Object.create(Base.Collection.prototype);

      function Chat(attrs) {
        var id = WidFactory.createWid(String(attrs.id));
        Model.call(this, Object.assign({
          name: undefined, t: 0, unreadCount: 0, archive: false, pin: 0, muteExpiration: 0,
          isReadOnly: false, notSpam: true, pendingMsgs: false, modifyTag: 0
        }, attrs, { id: id }));
        this.msgs = new MsgCollection();
        this.presence = { id: id, chatstates: [] };
      }
      Chat.prototype = Object.create(Model.prototype);
      Object.defineProperty(Chat.prototype, "isGroup", { get: function () { return this.id.isGroup(); } });
      Object.defineProperty(Chat.prototype, "kind", { get: function () { return this.isGroup ? "group" : "chat"; } });
      Object.defineProperty(Chat.prototype, "contact", {
        get: function () {
          return exp.Contact.get(this.id) || exp.Contact.add({ id: this.id._serialized, name: this.name });
        }
      });
      Object.defineProperty(Chat.prototype, "formattedTitle", {
        get: function () { return this.name || this.contact.formattedName; }
      });

      function ChatCollection() { Base.Collection.call(this, Chat); }
      ChatCollection.prototype = Object.create(Base.Collection.prototype);
      // Opens the chat with a wid, creating it the way starting a new chat does.
      ChatCollection.prototype.find = function (wid) {
        var id = WidFactory.createWid(String(wid));
        var chat = this.get(id);
        if (chat) return Promise.resolve(chat);
        return Promise.resolve(this.add({ id: id._serialized, t: Math.floor(Date.now() / 1000) }));
      };

      exp.Model = Model;
      exp.MsgKey = MsgKey;
      exp.Msg = Msg;
      exp.Contact = new Base.Collection(Contact);
      exp.ContactModel = Contact;
      exp.Chat = new ChatCollection();
      exp.ChatModel = Chat;
      exp.Conn = null;
    });

  __d("WAWebCollections", ["WAWebModels"], function (exp, mod, Models) {
    var all = new Map();
    return {
      Chat: Models.Chat,
      Contact: Models.Contact,
      Msg: {
        get: function (id) { return all.get(String(id)); },
        add: function (m) { all.set(String(m.id), m); return m; },
        remove: function (id) { all.delete(String(id)); },
        getModelsArray: function () { return Array.from(all.values()); }
      }
    };
  });

  __d("WAWebConnModel", ["WAWebModels", "WAWebWidFactory"], function (exp, mod, Models, WidFactory) {
    var Conn = new Models.Model({ wid: null, pushname: "Associação (stand-in)", platform: "android", battery: 0, plugged: false });
    Conn.setMe = function (serialized) { this.set({ wid: WidFactory.createWid(serialized) }); };
    Models.Conn = Conn;
    return { Conn: Conn };
  });

  __d("WAWebSocketModel", ["WAWebModels", "WAWebStandinServer"], function (exp, mod, Models, Server) {
    var Socket = new Models.Model({ state: "OPENING", hasSynced: false });
    Socket.logout = function () {
      var token = Server.token;
      Server.token = "";
      localStorage.clear();
      return Server.post("/api/logout", { token: token }).catch(function () { }).then(function () {
        location.reload();
      });
    };
    return { Socket: Socket, SOCKET_STATE: { CONNECTED: "CONNECTED", UNPAIRED: "UNPAIRED", OPENING: "OPENING", PAIRING: "PAIRING" } };
  });

  __d("WAWebChatStateBridge", ["WAWebCollections"], function (exp, mod, Collections) {
    return {
      sendChatStateComposing: function (wid) {
        var chat = Collections.Chat.get(wid);
        if (chat) chat.presence.chatstates = [{ type: "composing", t: Date.now() }];
        return Promise.resolve();
      },
      sendChatStatePaused: function () { return Promise.resolve(); }
    };
  });

  // One place where an outgoing message becomes a Msg model and a record on the server.
  __d("WAWebOutgoing", ["WAWebModels", "WAWebCollections", "WAWebStandinServer"], function (exp, mod, Models, Collections, Server) {
    return {
      post: function (chat, record, attrs) {
        record.chat = chat.id._serialized;
        return Server.send(record).then(function (answer) {
          var msg = new Models.Msg(Object.assign({ remote: chat.id._serialized, fromMe: true, ack: 1 }, attrs));
          chat.msgs.add(msg);
          Collections.Msg.add(msg);
          // Like the real page, only the latest messages of a chat stay loaded.
          var loaded = chat.msgs.getModelsArray();
          for (var i = 0; i < loaded.length - 100; i++) {
            chat.msgs.remove(loaded[i].id);
            Collections.Msg.remove(loaded[i].id);
          }
          chat.set({ t: msg.t });
          setTimeout(function () { msg.set({ ack: 2 }); }, 300);
          return { messageSendResult: "OK", serverId: answer.id, msg: msg };
        });
      }
    };
  });

  __d("WAWebSendTextMsgChatAction", ["WAWebOutgoing"], function (exp, mod, Out) {
    return {
      sendTextMsgToChat: function (chat, text, options) {
        var preview = options && options.linkPreview;
        var record = preview
          ? { kind: "link", body: text, link: preview.canonicalUrl, previewTitle: preview.title }
          : { kind: "text", body: text };
        return Out.post(chat, record, { body: text, type: "chat" });
      }
    };
  });

  __d("WAWebSendMediaMsgChatAction", ["WAWebOutgoing"], function (exp, mod, Out) {
    function readBase64(blob) {
      return new Promise(function (resolve, reject) {
        var r = new FileReader();
        r.onload = function () { var s = String(r.result); resolve(s.slice(s.indexOf(",") + 1)); };
        r.onerror = function () { reject(r.error); };
        r.readAsDataURL(blob);
      });
    }
    return {
      sendMediaMsgToChat: function (chat, media) {
        if (!media || !(media.file instanceof Blob)) return Promise.reject(new Error("media.file must be a Blob"));
        return readBase64(media.file).then(function (b64) {
          var mimetype = media.mimetype || media.file.type || "application/octet-stream";
          var type = mimetype.indexOf("image/") === 0 ? "image" : "document";
          return Out.post(chat,
            { kind: "media", fileName: media.filename || "", mimetype: mimetype, caption: media.caption || "", data: b64 },
            { type: type, caption: media.caption || "", filename: media.filename || "", mimetype: mimetype, size: media.file.size });
        });
      }
    };
  });

  __d("WAWebSendLocationMsgChatAction", ["WAWebOutgoing"], function (exp, mod, Out) {
    return {
      sendLocationMsgToChat: function (chat, loc) {
        return Out.post(chat, { kind: "location", lat: loc.lat, lng: loc.lng, body: loc.comment || "" },
          { type: "location", lat: Number(loc.lat), lng: Number(loc.lng), body: loc.comment || "" });
      }
    };
  });

  __d("WAWebSendVcardMsgChatAction", ["WAWebOutgoing"], function (exp, mod, Out) {
    return {
      sendVcardMsgToChat: function (chat, vcard) {
        return Out.post(chat, { kind: "contact", contact: String(vcard.wid), displayName: vcard.displayName || "" },
          { type: "vcard", body: vcard.vcard || "" });
      }
    };
  });

  __d("WAWebLinkPreviewChatAction", [], function () {
    return {
      getLinkPreview: function (url) {
        var host = "";
        try { host = new URL(url).host; } catch (e) { return Promise.reject(new Error("invalid url " + url)); }
        return Promise.resolve({ canonicalUrl: url, title: "Prévia de " + host, description: "", matchedText: url });
      }
    };
  });

  __d("WAWebQueryExistsJob", ["WAWebStandinServer", "WAWebWidFactory"], function (exp, mod, Server, WidFactory) {
    return {
      queryWidExists: function (wid) {
        return Server.get("/api/exists?wid=" + encodeURIComponent(String(wid))).then(function (j) {
          return j.exists ? { wid: WidFactory.createWid(j.wid) } : null;
        });
      }
    };
  });

  __d("WAWebUpdateUnreadChatAction", ["WAWebStandinServer"], function (exp, mod, Server) {
    return {
      sendSeen: function (chat) {
        chat.set({ unreadCount: 0 });
        return Server.send({ kind: "seen", chat: chat.id._serialized });
      }
    };
  });

  __d("WAWebDeleteChatAction", ["WAWebStandinServer", "WAWebCollections"], function (exp, mod, Server, Collections) {
    return {
      sendDelete: function (chat) {
        Collections.Chat.remove(chat.id);
        return Server.send({ kind: "delete", chat: chat.id._serialized });
      }
    };
  });
})(window.__d);
