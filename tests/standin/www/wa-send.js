// Sending, as the real client does it: the outgoing fields (WAWebMsgDataUtils.
// genOutgoingMsgData, WAWebGetEphemeralFieldsMsgActionsUtils), the message added to its chat and
// sent (WAWebSendMsgChatAction.addAndSendMsgToChat, WAWebSendMsgRecordAction.sendMsgRecord),
// texts (WAWebSendTextMsgChatAction), files (WAWebMediaOpaqueData, WAWebPrepRawMedia,
// WAWebMediaPrep), link previews (WAWebLinkify, WAWebLinkPreviewChatAction), read receipts
// (WAWebUpdateUnreadChatAction.sendSeen), typing (WAWebChatStateBridge) and the message store
// (WAWebDBMsgUtils). What the page script can observe of each is modelled; what reaches
// "WhatsApp's servers" goes to the stand-in's server.
(function (S) {
  "use strict";
  var createWid = S.createWid, Wid = S.Wid, MsgKey = S.MsgKey, Collections = S.Collections;

  S.ACK = { INACTIVE: -6, CONTENT_UNUPLOADABLE: -5, CONTENT_TOO_BIG: -4, CONTENT_GONE: -3,
            EXPIRED: -2, FAILED: -1, CLOCK: 0, SENT: 1, RECEIVED: 2, READ: 3, PLAYED: 4, PEER: 5 };
  var RESULT = { OK: "OK", ERROR_NETWORK: "ERROR_NETWORK", ERROR_EXPIRED: "ERROR_EXPIRED",
                 ERROR_CANCELLED: "ERROR_CANCELLED", ERROR_UPLOAD: "ERROR_UPLOAD",
                 ERROR_UNKNOWN: "ERROR_UNKNOWN", ERROR_RATE_LIMIT: "ERROR_RATE_LIMIT" };
  S.SendMsgResult = RESULT;
  var CAPPED_NACK = 475;

  // ---------------------------------------------------------------- outgoing fields
  // From the own lid in a lid chat, the own number otherwise; groups carry the participant.
  S.MsgData = {
    genOutgoingMsgData: function (chat, type) {
      var me = chat.id.isLid() ? S.Me.lid : S.Me.pn;
      if (!S.Me.lid) return Promise.reject(new Error("meLid"));
      var participant = chat.id.isGroup() ? (chat.lidAddressing ? S.Me.lid : S.Me.pn) : undefined;
      return MsgKey.newId().then(function (id) {
        return {
          id: new MsgKey({ from: me, to: chat.id, id: id, participant: participant, selfDir: "out" }),
          from: me, to: chat.id, type: type, t: Math.floor(Date.now() / 1000), viewMode: "VISIBLE",
          isNewMsg: true, local: true, ack: S.ACK.CLOCK, bizBotType: undefined
        };
      });
    }
  };
  S.Ephemeral = {
    getEphemeralFields: function (chat) {
      return chat.ephemeralDuration
        ? { ephemeralDuration: chat.ephemeralDuration, ephemeralSettingTimestamp: chat.ephemeralSettingTimestamp || 0 }
        : {};
    }
  };

  // ---------------------------------------------------------------- the record sent
  function record(msg) {
    var r = { id: String(msg.id), chat: String(msg.id.remote), from: String(msg.from),
              participant: msg.id.participant ? String(msg.id.participant) : undefined,
              type: msg.type, t: msg.t, ephemeralDuration: msg.ephemeralDuration, added: msg.addedSeq };
    if (msg.type === "location") return Object.assign(r, { kind: "location", lat: msg.lat, lng: msg.lng, body: msg.loc || "" });
    if (msg.type === "vcard") {
      var waid = /waid=(\d+)/.exec(String(msg.body || ""));
      return Object.assign(r, { kind: "contact", displayName: msg.vcardFormattedName || "", body: msg.body,
                                contact: waid ? waid[1] + "@c.us" : "" });
    }
    if (msg.type === "document" || msg.type === "image")
      return Object.assign(r, { kind: "media", fileName: msg.filename, mimetype: msg.mimetype, caption: msg.caption || "", uploadId: msg.uploadId });
    if (msg.subtype === "url")
      return Object.assign(r, { kind: "link", body: msg.body, link: msg.canonicalUrl || msg.matchedText || "", previewTitle: msg.title || "" });
    return Object.assign(r, { kind: "text", body: msg.body });
  }

  // ---------------------------------------------------------------- WAWebSendMsgRecordAction
  // The message to WhatsApp's server: ack 1 when it takes it; a nack (a refusal with a code)
  // sets ack -1 and answers ERROR_UNKNOWN with the code; a server error answers ERROR_NETWORK;
  // while the connection is down the send waits. The chat is marked seen on every send.
  function sendMsgRecord(msg) {
    var chat = Collections.Chat.get(msg.id.remote);
    if (chat && chat.blocked) return Promise.reject(new Error("Contact is blocked"));
    if (chat) S.SendSeen.sendSeen({ chat: chat }).catch(function () { });
    return S.Server.account("/api/send", record(msg)).then(function (answer) {
      if (answer.nack) {
        var failed = { isSendFailure: true, ack: S.ACK.FAILED };
        if (answer.nack === CAPPED_NACK) {
          failed.errorCode = "UserReachedMaxMonthlyLimitForNewMessages";
          S.Capping.capped();
        }
        msg.set(failed);
        return { messageSendResult: RESULT.ERROR_UNKNOWN, ackErrorCode: answer.nack };
      }
      msg.updateAck(S.ACK.SENT);
      if (chat) chat.set({ t: msg.t, lastReceivedKey: msg.id });
      // The recipient's phone gets it a moment later (its delivery receipt); reading it is the
      // recipient's part (the control's).
      setTimeout(function () { if (msg.ack >= S.ACK.SENT && msg.ack < S.ACK.RECEIVED) msg.updateAck(S.ACK.RECEIVED); }, 300);
      return { messageSendResult: RESULT.OK, t: Math.floor(answer.t / 1000), count: 1 };
    }, function () {
      msg.set({ isSendFailure: true });
      return { messageSendResult: RESULT.ERROR_NETWORK };
    });
  }
  S.SendMsgRecord = { sendMsgRecord: sendMsgRecord };

  // The message store: written as the send starts, as the client stores its messages (its
  // IndexedDB is local: the send does not wait for the stand-in's server to have the row).
  function store(msg) {
    S.Server.later("/api/store", { msg: record(msg), ack: msg.ack });
    return Promise.resolve();
  }

  // ---------------------------------------------------------------- WAWebSendMsgChatAction
  // An array of two promises: the message once it is in its chat, then the send's result.
  // beforeSend (the media path's upload) runs between them; when it fails the send fails.
  function addAndSendMsgToChat(chat, msgData, beforeSend) {
    var added = Promise.resolve(msgData).then(function (data) {
      if (!(chat instanceof S.Chat)) throw new TypeError("Cannot read properties of undefined (reading 'id')");
      if (!data || !(data.id instanceof MsgKey)) throw new TypeError("Cannot read properties of undefined (reading 'remote')");
      var msg = new S.Msg(Object.assign({}, data));
      return store(msg).then(function () { return S.AddToChat(chat, msg); });
    });
    var ready = beforeSend ? added.then(beforeSend).then(function () { return added; }) : added;
    var sent = ready.then(sendMsgRecord);
    return [added, sent];
  }
  S.SendMsgChat = { addAndSendMsgToChat: addAndSendMsgToChat };

  // ---------------------------------------------------------------- WAWebSendTextMsgChatAction
  // The text trimmed (nothing is sent for a blank one); a link preview's fields go with it.
  function createTextMsgData(chat, text, opts) {
    var body = String(text || "").trim();
    if (!body) return Promise.resolve(null);
    var preview = (opts && opts.linkPreview) || null;
    return S.MsgData.genOutgoingMsgData(chat, "chat").then(function (fields) {
      return Object.assign({}, preview || {}, { body: body, subtype: preview ? "url" : null },
                           fields, S.Ephemeral.getEphemeralFields(chat));
    });
  }
  function addAndSendTextMsg(chat, data) {
    var msg = new S.Msg(data);
    S.AddToChat(chat, msg);
    return store(msg).then(function () { return sendMsgRecord(msg); });
  }
  S.SendText = {
    sendTextMsgToChat: function (chat, text, opts) {
      return createTextMsgData(chat, text, opts).then(function (data) {
        return data ? addAndSendTextMsg(chat, data) : undefined;
      });
    },
    createTextMsgData: createTextMsgData,
    addAndSendTextMsg: addAndSendTextMsg
  };

  // ---------------------------------------------------------------- media
  function OpaqueData(blob, type) { this.blob = blob; this._type = type; }
  OpaqueData.prototype.type = function () { return this._type; };
  OpaqueData.prototype.size = function () { return this.blob.size; };
  OpaqueData.prototype.getBlob = function () { return this.blob; };
  OpaqueData.prototype.autoreleaseWhenPromiseCompletes = function () { };
  OpaqueData.createFromData = function (data, type) {
    return Promise.resolve(new OpaqueData(data instanceof Blob && data.type === type ? data : new Blob([data], { type: type }), type));
  };
  S.OpaqueData = OpaqueData;

  function upload(opaque) {
    return new Promise(function (resolve, reject) {
      var r = new FileReader();
      r.onload = function () { var s = String(r.result); resolve(s.slice(s.indexOf(",") + 1)); };
      r.onerror = function () { reject(r.error); };
      r.readAsDataURL(opaque.blob);
    }).then(function (b64) {
      return S.Server.account("/api/upload", { data: b64, mimetype: opaque.type() });
    });
  }

  // The prepared file: sendToChat takes {chat, options} only. The message is in its chat
  // before the upload; an upload that fails answers ERROR_UPLOAD and leaves it at ack -1.
  function MediaPrep(type, opaque, opts) { this.baseType = type; this._opaque = opaque; this._opts = opts; }
  MediaPrep.prototype.waitForPrep = function () { return Promise.resolve(this); };
  MediaPrep.prototype.sendToChat = function (arg) {
    var self = this;
    return Promise.resolve().then(function () {
      var chat = arg.chat, options = arg.options || {};
      if (!(chat instanceof S.Chat)) throw new TypeError("Cannot read properties of undefined (reading 'id')");
      var type = self.baseType === "document" || !/^image\//.test(self._opaque.type()) ? "document" : "image";
      var msg = null, uploadFailed = false;
      var data = S.MsgData.genOutgoingMsgData(chat, type).then(function (fields) {
        return Object.assign(fields, { caption: options.caption, filename: self._opts.filename || "",
                                       mimetype: self._opaque.type(), size: self._opaque.size() },
                             S.Ephemeral.getEphemeralFields(chat));
      });
      var pair = addAndSendMsgToChat(chat, data, function (m) {
        msg = m;
        return upload(self._opaque).then(function (up) { m.set({ uploadId: up.uploadId }); },
          function (e) { uploadFailed = true; throw e; });
      });
      return pair[1].then(function (result) { return { result: result, error: null }; },
                          function (e) { return { result: null, error: e }; })
        .then(function (o) {
          if (o.result && o.result.messageSendResult === RESULT.OK) return { messageSendResult: RESULT.OK, msg: msg };
          if (msg) msg.set({ ack: S.ACK.FAILED });
          if (uploadFailed) return { messageSendResult: RESULT.ERROR_UPLOAD };
          if (o.result) return Object.assign({}, o.result, { msg: msg });
          return { messageSendResult: RESULT.ERROR_UNKNOWN };
        });
    });
  };
  S.PrepRawMedia = {
    prepRawMedia: function (opaque, opts) {
      if (!(opaque instanceof OpaqueData)) throw new TypeError("e.autoreleaseWhenPromiseCompletes is not a function");
      var o = opts || {};
      return new MediaPrep(o.asDocument === true ? "document" : "unknown", opaque, o);
    }
  };

  // ---------------------------------------------------------------- WAWebLinkify, link preview
  S.Linkify = {
    findLinks: function (text) {
      var out = [];
      var re = /\bhttps?:\/\/[^\s<>"']+/gi, m;
      while ((m = re.exec(String(text || ""))) !== null) {
        var url = m[0].replace(/[.,;:!?)]+$/, "");
        out.push({ url: url, domain: url.replace(/^https?:\/\//i, "").split(/[/?#]/)[0], index: m.index });
      }
      return out;
    }
  };
  S.LinkPreview = {
    // The preview's data as the compose box sends it; null for a domain without one.
    getLinkPreview: function (link) {
      return S.Server.account("/api/preview", { url: link.url }).then(function (j) {
        if (!j.title) return null;
        return { url: link.url, data: { title: j.title, description: j.description || "",
                 canonicalUrl: link.url, matchedText: link.url, richPreviewType: 0, doNotPlayInline: true } };
      });
    }
  };

  // ---------------------------------------------------------------- WAWebUpdateUnreadChatAction
  // Nothing to mark (no unread message, or the window has no focus): at once. Otherwise the
  // receipt goes to the server, which acknowledges it (the control can hold that forever).
  S.SendSeen = {
    sendSeen: function (arg) {
      var chat = arg && arg.chat;
      if (!(chat instanceof S.Chat))
        return Promise.reject(new TypeError("Cannot read properties of undefined (reading 'markedUnread')"));
      if (chat.markedUnread || chat.unreadCount === 0 || !S.Stream.available) return Promise.resolve();
      var delta = chat.unreadCount - chat.pendingSeenCount;
      if (delta <= 0) return Promise.resolve();
      chat.pendingSeenCount = chat.unreadCount;
      return S.Server.account("/api/seen", { chat: String(chat.id), count: delta }).then(function () {
        chat.set({ unreadCount: 0 });
        chat.pendingSeenCount = 0;
      }, function (e) {
        chat.pendingSeenCount -= delta;
        throw e;
      });
    }
  };

  // ---------------------------------------------------------------- WAWebChatStateBridge
  // The stanza goes to the wid it is given; to a phone number the client knows a lid for, the
  // client's own stanza check reports a leak.
  S.ChatState = {
    sendChatStateComposing: function (wid) {
      if (!(wid instanceof Wid)) return Promise.reject(new TypeError("e.isUser is not a function"));
      if (S.LidMigration.shouldHaveAccountLid(wid) && !wid.isLid())
        S.SendLogs("stanza-validation-pnless-to-pn-leak-chatstate", wid.toLogString());
      S.Server.later("/api/chatstate", { to: String(wid), state: "typing" });
      return Promise.resolve();
    }
  };

  // ---------------------------------------------------------------- WAWebDBMsgUtils
  // The message store: every message this account stored, whatever the page has loaded.
  S.DBMsgUtils = {
    getMsgsByMsgKey: function (keys) {
      return S.Server.account("/api/store/get", { ids: keys.map(String) }).then(function (j) { return j.rows; });
    },
    getMsgsByChatId: function (chatId) {
      return S.Server.account("/api/store/chat", { chat: String(chatId) }).then(function (j) { return j.rows; });
    },
    getMsgsExistByMsgKey: function (keys) {
      return S.DBMsgUtils.getMsgsByMsgKey(keys).then(function (rows) {
        var have = new Set(rows.map(function (r) { return r.id; }));
        return keys.map(function (k) { return have.has(String(k)); });
      });
    }
  };
})(window.__standinCore);
