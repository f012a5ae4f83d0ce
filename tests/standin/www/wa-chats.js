// Chats, contacts and the lid migration, as the real client keeps them (WAWebChatCollection,
// WAWebContactCollection, WAWebMsgCollection, WAWebApiContact, WAWebLidMigrationUtils,
// WAWebLid1X1MigrationGating, WAWebFindChat(Action), WAWebQueryExistsJob). A migrated account
// keys every 1:1 chat by the other person's lid; a phone number reaches its chat only through
// a lid mapping the client has learned (from the contact list or a number query).
(function (S) {
  "use strict";
  var createWid = S.createWid, Wid = S.Wid, Model = S.Model, Collection = S.Collection;

  // ---------------------------------------------------------------- WAWebApiContact's mapping
  var lidOfPn = new Map(), pnOfLid = new Map();
  S.Mapping = {
    learn: function (pn, lid) {
      if (!pn || !lid) return;
      lidOfPn.set(String(pn), createWid(String(lid)));
      pnOfLid.set(String(lid), createWid(String(pn)));
    },
    getCurrentLid: function (pn) { return lidOfPn.get(String(pn)) || null; },
    getPhoneNumber: function (lid) { return pnOfLid.get(String(lid)) || null; }
  };
  // WAWebLid1X1MigrationGating.Lid1X1MigrationUtils.isLidMigrated(); the boot says.
  S.Migration = { migrated: true, isLidMigrated: function () { return S.Migration.migrated; } };
  // WAWebLidMigrationUtils
  S.LidMigration = {
    toLid: function (w) { return w.isLid() ? w : S.Mapping.getCurrentLid(w); },
    toPn: function (w) { return w.isLid() ? S.Mapping.getPhoneNumber(w) : w; },
    toUserLid: function (w) { return w.isLid() ? w : S.Mapping.getCurrentLid(w); },
    toUserLidOrThrow: function (w) {
      var lid = S.LidMigration.toUserLid(w);
      if (!lid) throw new Error("No LID for user");
      return lid;
    },
    shouldHaveAccountLid: function (w) { return S.Migration.isLidMigrated() && w.isRegularUser(); }
  };

  // ---------------------------------------------------------------- models
  function Contact(attrs) {
    Model.call(this, Object.assign({ name: undefined, pushname: undefined,
      isMyContact: false, isWAContact: true, type: "in", labels: [] }, Contact.coerce(Object.assign({}, attrs)),
      { id: createWid(String(attrs.id)) }));
  }
  Contact.coerce = function (attrs) {
    if (attrs.phoneNumber) attrs.phoneNumber = createWid(String(attrs.phoneNumber));
    delete attrs.id;
    return attrs;
  };
  Contact.prototype = Object.create(Model.prototype);
  Object.defineProperty(Contact.prototype, "isUser", { get: function () { return this.id.isUser(); } });
  Object.defineProperty(Contact.prototype, "isGroup", { get: function () { return this.id.isGroup(); } });
  Object.defineProperty(Contact.prototype, "isMe", { get: function () { return S.Me.isMe(this.id); } });
  Object.defineProperty(Contact.prototype, "formattedName", {
    get: function () { return this.name || this.pushname || ("+" + (this.phoneNumber || this.id).user); }
  });

  function Msg(attrs) {
    Model.call(this, Object.assign({ body: "", type: "chat", t: Math.floor(Date.now() / 1000),
      ack: 0, isNewMsg: true, star: false, labels: [] }, attrs));
  }
  Msg.prototype = Object.create(Model.prototype);
  Object.defineProperty(Msg.prototype, "isMedia", {
    get: function () { return ["image", "video", "document", "audio", "ptt", "sticker"].indexOf(this.type) >= 0; }
  });
  Msg.prototype.updateAck = function (ack) { this.set({ ack: ack }); };
  // Media messages wait for their preparation before they go.
  Msg.prototype.waitForPrep = function () { return Promise.resolve(this); };

  function Chat(attrs) {
    Model.call(this, Object.assign({ name: undefined, t: 0, unreadCount: 0, archive: false,
      pin: 0, muteExpiration: 0, isReadOnly: false, notSpam: true, pendingSeenCount: 0,
      ephemeralDuration: 0, tcToken: undefined }, attrs, { id: createWid(String(attrs.id)) }));
    this.msgs = new Collection(Msg);
    if (this.id.isLid()) this.accountLid = this.id;
  }
  Chat.coerce = function (attrs) {
    delete attrs.id;
    return attrs;
  };
  Chat.prototype = Object.create(Model.prototype);
  Object.defineProperty(Chat.prototype, "isGroup", { get: function () { return this.id.isGroup(); } });
  Object.defineProperty(Chat.prototype, "contact", {
    get: function () { return Collections.Contact.get(this.id) || Collections.Contact.add({ id: this.id._serialized })[0]; }
  });
  Object.defineProperty(Chat.prototype, "formattedTitle", {
    get: function () { return this.name || this.contact.formattedName; }
  });
  // A trusted-contact token: only chats with someone the account has talked with hold one.
  Chat.prototype.getTcToken = function () { return this.tcToken; };
  Chat.prototype.isTrusted = function () { return this.tcToken != null; };
  Chat.prototype.isCAGAdmin = function () { return false; };

  var Collections = { Chat: new Collection(Chat), Contact: new Collection(Contact), Msg: new Collection(Msg) };
  // WAWebChatCollection: a phone number's chat is its lid's on a migrated account.
  Collections.Chat.getLatestChatForWid = function (w) {
    var lid = S.LidMigration.shouldHaveAccountLid(w) ? S.LidMigration.toLid(w) : null;
    return lid ? this.get(lid) : this.get(w);
  };
  S.Collections = Collections;
  S.Contact = Contact;
  S.Chat = Chat;
  S.Msg = Msg;

  // Only the latest messages of a chat stay loaded, as on the real page; the rest are in the
  // message store (WAWebDBMsgUtils).
  S.LOADED_PER_CHAT = 100;
  // The order messages were added to their chats, for tests: their sends' requests may reach
  // the server in another order (a file's upload takes longer than a text).
  var messagesAdded = 0;
  S.AddToChat = function (chat, msg) {
    var m = chat.msgs.add(msg)[0];
    if (m.addedSeq === undefined) m.addedSeq = ++messagesAdded;
    Collections.Msg.add(m);
    var loaded = chat.msgs.getModelsArray();
    for (var i = 0; i < loaded.length - S.LOADED_PER_CHAT; i++) {
      chat.msgs.remove(loaded[i].id);
      Collections.Msg.remove(loaded[i].id);
    }
    return m;
  };

  // ---------------------------------------------------------------- WAWebQueryExistsJob
  // Asks the server whether a number (or lid) has WhatsApp; on a migrated account the answer's
  // wid is the lid, and the mapping is learned. A server error throws.
  S.QueryExists = {
    queryWidExists: function (wid) {
      return Promise.resolve().then(function () {
        if (!(wid instanceof Wid)) throw new TypeError("e.isLid is not a function");
        return S.Server.account("/api/usync", { wid: wid._serialized });
      }).then(function (j) {
        if (!j.exists) return null;
        var pn = createWid(j.pn), lid = createWid(j.lid);
        S.Mapping.learn(pn, lid);
        // The query asks in lid addressing: the answer is the lid, migrated or not.
        return { wid: lid, biz: false, bizInfo: undefined,
                 isUsernameSearch: wid.isLid() ? undefined : false };
      }, function (e) {
        var err = new Error("ServerStatusCodeError: " + (e.status || 500));
        err.status = e.status || 500;
        throw err;
      });
    }
  };

  // ---------------------------------------------------------------- WAWebFindChat
  function createdChat(w) {
    return Collections.Chat.get(w) || Collections.Chat.add({ id: w._serialized, t: Math.floor(Date.now() / 1000) })[0];
  }
  S.FindChat = {
    // A phone number on a migrated account goes to its lid; with no mapping known the client
    // reports it, syncs the contact over the network and throws when there is no lid.
    findOrCreateLatestChat: function (wid, origin) {
      return Promise.resolve().then(function () {
        if (!(wid instanceof Wid)) throw new TypeError("t.equals is not a function");
        var target = wid;
        if (wid.isLid() && !S.Migration.isLidMigrated()) {
          // Before the migration a lid's chat is its phone number's.
          if (Collections.Chat.get(wid)) return { target: wid };
          var pn = S.Mapping.getPhoneNumber(wid);
          if (!pn) throw new Error("findOrCreateLatestChat: could not find phone number for lid while enforcing pre-migration rules");
          return { target: pn };
        }
        if (wid.isRegularUser() && S.Migration.isLidMigrated()) {
          var lid = S.LidMigration.toUserLid(wid);
          if (lid) return { target: lid };
          S.SendLogs("findOrCreateLatestChat_lid_not_found", String(origin));
          return S.Server.account("/api/usync", { wid: wid._serialized }).then(function (j) {
            if (j.exists) S.Mapping.learn(createWid(j.pn), createWid(j.lid));
            return { target: S.LidMigration.toUserLidOrThrow(wid) };
          });
        }
        return { target: target };
      }).then(function (r) {
        var existing = Collections.Chat.get(r.target);
        if (existing) return { chat: existing, created: false };
        return { chat: createdChat(r.target), created: true };
      });
    },
    findExistingChat: function (wid, origin) {
      if (!wid.isUser()) return S.FindChat.findOrCreateLatestChat(wid, origin).then(function (r) { return r.chat; });
      var local = Collections.Chat.getLatestChatForWid(wid);
      return local ? Promise.resolve(local) : S.FindChat.findOrCreateLatestChat(wid, origin).then(function (r) { return r.chat; });
    }
  };
})(window.__standinCore);
