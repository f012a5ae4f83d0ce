// The stand-in's core types, written from what the real client's modules show (build
// 2.3000.1044822804): ids (WAWebWid, WAWebWidFactory), message keys (WAWebMsgKey), models and
// collections (WAWebBaseModel, WAWebBaseCollection), the application's event bus (WAWebCmd) and
// the client's own log of anomalies it uploads (WALogger's sendLogs). The application's other
// files build on them; the modules other scripts can require are in wa-modules.js.
window.__standinCore = (function () {
  "use strict";
  var S = {};

  // ---------------------------------------------------------------- server
  // Everything that reaches "WhatsApp's servers" goes to the stand-in's server, which records it.
  function call(method, path, body) {
    var init = { method: method, headers: {} };
    if (body !== undefined) {
      init.headers["Content-Type"] = "application/json";
      init.body = JSON.stringify(body);
    }
    return fetch(path, init).then(function (r) {
      return r.json().then(function (j) {
        if (!r.ok) {
          var e = new Error(j.error || ("HTTP " + r.status));
          e.status = r.status;
          throw e;
        }
        return j;
      });
    });
  }
  S.Server = {
    token: "",
    get: function (path) { return call("GET", path); },
    post: function (path, body) { return call("POST", path, body); },
    // A request of the logged-in account.
    account: function (path, body) {
      var b = Object.assign({}, body || {}, { token: S.Server.token });
      return call("POST", path, b);
    },
    // What the real client writes locally or sends on its one socket (its message store, its
    // typing stanzas) reaches the stand-in's server in batches, a few each round trip.
    later: function (path, item) {
      var q = batches[path] || (batches[path] = { items: [], timer: null });
      q.items.push(item);
      if (q.timer !== null) return;
      q.timer = setTimeout(function () {
        var items = q.items;
        q.items = [];
        q.timer = null;
        S.Server.account(path, { items: items }).catch(function () { });
      }, 20);
    }
  };
  var batches = Object.create(null);

  // ---------------------------------------------------------------- anomalies
  // WALogger ERROR(...).sendLogs(tag): what the client reports about itself to WhatsApp. Tests
  // read them back from the server; nothing an ordinary user does should produce one.
  S.SendLogs = function (tag, detail) {
    S.Server.post("/api/logs", { tag: tag, detail: String(detail || "").slice(0, 200) })
      .catch(function () { });
  };

  // ---------------------------------------------------------------- events
  function Emitter() { this._listeners = Object.create(null); }
  Emitter.prototype.on = function (names, fn, ctx) {
    var self = this;
    String(names).split(/\s+/).forEach(function (name) {
      (self._listeners[name] = self._listeners[name] || []).push({ fn: fn, ctx: ctx });
    });
    return this;
  };
  Emitter.prototype.once = function (name, fn, ctx) {
    var self = this;
    var wrapper = function () {
      self.off(name, wrapper);
      fn.apply(ctx || null, arguments);
    };
    return this.on(name, wrapper);
  };
  Emitter.prototype.off = function (name, fn) {
    if (!name) {
      this._listeners = Object.create(null);
      return this;
    }
    var list = this._listeners[name] || [];
    this._listeners[name] = fn ? list.filter(function (l) { return l.fn !== fn; }) : [];
    return this;
  };
  Emitter.prototype.trigger = function (name) {
    var args = Array.prototype.slice.call(arguments, 1);
    (this._listeners[name] || []).slice().forEach(function (l) {
      try { l.fn.apply(l.ctx || null, args); } catch (e) { console.error(e); }
    });
  };
  S.Emitter = Emitter;

  // ---------------------------------------------------------------- ids (WAWebWid, WAWebWidFactory)
  function InvalidWidError(message) {
    var e = new Error(message);
    e.name = "InvalidWidError";
    return e;
  }
  var widCache = Object.create(null);
  // The parts a wid's text may have: a user (digits, or "digits-digits" for a group), an
  // optional device, a server.
  var WID = /^([0-9]{1,20}|[0-9]+-[0-9]+|status|server)(?::([0-9]+))?@(c\.us|s\.whatsapp\.net|g\.us|lid|broadcast|newsletter|bot)$/i;
  function Wid(text) {
    var m = WID.exec(text);
    if (!m) throw InvalidWidError("wid error: invalid wid");
    this.server = m[3].toLowerCase() === "s.whatsapp.net" ? "c.us" : m[3].toLowerCase();
    this.user = m[1];
    if (m[2] && Number(m[2])) this.device = Number(m[2]);
    this._serialized = this.user + (this.device ? ":" + this.device : "") + "@" + this.server;
  }
  Wid.prototype.toString = function () { return this._serialized; };
  Wid.prototype.toJid = function () {
    return this.server === "c.us" ? this.user + "@s.whatsapp.net" : this._serialized;
  };
  Wid.prototype.toLogString = function () { return this.user.slice(-4) + "@" + this.server; };
  Wid.prototype.equals = function (o) { return o instanceof Wid && o._serialized === this._serialized; };
  Wid.prototype.isUser = function () { return this.server === "c.us" || this.server === "lid" || this.server === "bot"; };
  Wid.prototype.isLid = function () { return this.server === "lid"; };
  Wid.prototype.isGroup = function () { return this.server === "g.us"; };
  Wid.prototype.isBroadcast = function () { return this.server === "broadcast"; };
  Wid.prototype.isStatus = function () { return this.user === "status" && this.server === "broadcast"; };
  Wid.prototype.isNewsletter = function () { return this.server === "newsletter"; };
  Wid.prototype.isBot = function () { return this.server === "bot"; };
  Wid.prototype.isPSA = function () { return this.user === "0" && this.server === "c.us"; };
  Wid.prototype.isRegularUser = function () { return this.isUser() && !this.isPSA() && !this.isBot(); };
  Wid.isWid = function (v) {
    if (v instanceof Wid) return true;
    return typeof v === "string" && WID.test(v);
  };
  // createWid: text only; a Wid given instead still works, and the client reports it.
  function createWid(text) {
    if (typeof text !== "string") {
      if (!(text instanceof Wid))
        throw InvalidWidError("createWid: expected string, got " + typeof text);
      S.SendLogs("createWid-not-a-string-wid", text.toLogString());
      text = text._serialized;
    }
    var key = text.replace("@s.whatsapp.net", "@c.us");
    return widCache[key] || (widCache[key] = new Wid(key));
  }
  S.Wid = Wid;
  S.createWid = createWid;
  S.InvalidWidError = InvalidWidError;

  // ---------------------------------------------------------------- keys (WAWebMsgKey)
  function keyError(text) { return new Error("MsgKey error: " + text); }
  function hex(bytes) {
    var s = "";
    for (var i = 0; i < bytes.length; i++) s += ("0" + bytes[i].toString(16).toUpperCase()).slice(-2);
    return s;
  }
  // Either {fromMe, remote, id} or {from, to, id}; the wids must be Wids, and the account must
  // be known (the client throws without it).
  function MsgKey(arg) {
    if (!arg) throw keyError("obj is null/undefined");
    var a = arg.id instanceof MsgKey ? arg.id : arg;
    var hasId = typeof a.id === "string" && a.id !== "";
    var byParties = a.from != null && a.to != null && hasId;
    var byRemote = a.fromMe !== undefined && a.remote != null && hasId;
    if (!S.Me.pn) throw keyError("me is undefined. Running tests? Call setupGlobalsForTests first.");
    if (byParties && byRemote) throw keyError("unclear which constructor to use");
    if (!byParties && !byRemote) throw keyError("don't have a matching constructor");
    var participant = a.participant;
    if (participant && !(participant instanceof Wid)) throw keyError("something is not a wid");
    if (byParties) {
      if (!(a.from instanceof Wid) || !(a.to instanceof Wid)) throw keyError("something is not a wid");
      var mine = S.Me.isMe(a.from);
      this.fromMe = mine ? true : !S.Me.isMe(a.to);
      this.remote = mine ? a.to : a.from;
    } else {
      if (!(a.remote instanceof Wid)) throw keyError("something is not a wid");
      this.fromMe = a.fromMe;
      this.remote = a.remote;
    }
    this.id = a.id;
    var parts = [this.fromMe, this.remote, this.id];
    if (participant) {
      this.participant = participant;
      parts.push(participant);
    }
    this._text = parts.join("_");
  }
  MsgKey.prototype.toString = function () { return this._text; };
  MsgKey.prototype.equals = function (o) { return o instanceof MsgKey && o._text === this._text; };
  // "3EB0" and 18 hex digits: the first 9 bytes of a digest of the time, the own lid and 16
  // random bytes.
  MsgKey.newId = function () {
    var seed = new Uint8Array(16);
    crypto.getRandomValues(seed);
    var input = new TextEncoder().encode(Math.floor(Date.now() / 1000) + "|" + String(S.Me.lid) + "|" + hex(seed));
    return crypto.subtle.digest("SHA-256", input).then(function (d) {
      return "3EB0" + hex(new Uint8Array(d, 0, 9));
    });
  };
  MsgKey.newId_DEPRECATED = function () {
    var b = new Uint8Array(8);
    crypto.getRandomValues(b);
    return "3EB0" + hex(b);
  };
  MsgKey.fromString = function (text) {
    var m = /^(true|false)_(.+?)_([^_]+)(?:_(.+))?$/.exec(String(text));
    if (!m) throw keyError("fromString: invalid key");
    return new MsgKey({ fromMe: m[1] === "true", remote: createWid(m[2]), id: m[3],
                        participant: m[4] ? createWid(m[4]) : undefined });
  };
  S.MsgKey = MsgKey;

  // ---------------------------------------------------------------- models
  function keyOf(id) {
    if (id === undefined || id === null) return "";
    return typeof id === "string" ? id : String(id);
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
  S.Model = Model;

  // get(idText or Wid or MsgKey), getModelsArray, add (answers the models added, as the
  // client's does), remove, events add / remove / change:<prop>.
  function Collection(Make) {
    Emitter.call(this);
    this._Make = Make;
    this._index = new Map();
    this._models = [];
  }
  Collection.prototype = Object.create(Emitter.prototype);
  Collection.prototype.get = function (id) { return this._index.get(keyOf(id)); };
  Collection.prototype.getModelsArray = function () { return this._models.slice(); };
  Object.defineProperty(Collection.prototype, "length", { get: function () { return this._models.length; } });
  Collection.prototype.add = function (items) {
    var self = this;
    var list = Array.isArray(items) ? items : [items];
    return list.map(function (attrs) {
      var key = keyOf(attrs.id);
      var m = self._index.get(key);
      if (m) {
        // Merged into the model that is there, as its constructor would take the fields.
        if (!(attrs instanceof Model)) m.set(self._Make.coerce ? self._Make.coerce(Object.assign({}, attrs)) : attrs);
        return m;
      }
      m = attrs instanceof Model ? attrs : new self._Make(attrs);
      m.collection = self;
      self._index.set(keyOf(m.id), m);
      self._models.push(m);
      self.trigger("add", m, self, {});
      return m;
    });
  };
  Collection.prototype.remove = function (id) {
    var m = this.get(id);
    if (!m) return undefined;
    this._index.delete(keyOf(m.id));
    this._models.splice(this._models.indexOf(m), 1);
    this.trigger("remove", m);
    return m;
  };
  Collection.prototype.filter = function (fn) { return this._models.filter(fn); };
  Collection.prototype.find = function (fn) { return this._models.find(fn); };
  S.Collection = Collection;

  // ---------------------------------------------------------------- the account (WAWebUserPrefsMeUser)
  S.Me = {
    pn: null, lid: null,
    isMe: function (w) { return !!w && ((S.Me.pn && S.Me.pn.equals(w)) || (S.Me.lid && S.Me.lid.equals(w))); }
  };

  // ---------------------------------------------------------------- WAWebCmd
  S.Cmd = new Emitter();

  return S;
})();
