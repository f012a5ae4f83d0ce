// What other scripts can require of the stand-in, by the real client's module names and with
// its export shapes: the client's "98" modules put named exports (and "default") on their ES
// exports, the "66" ones on module.exports. The page's own screens use the objects directly;
// the modules arrive later, in bundles (StandinModules.declare).
window.__standinModules = function (S) {
  "use strict";
  var ES = 98, CJS = 66;
  function es(make) {
    return function (global, require, importDefault, importNamespace, module, exports, esExports) {
      Object.assign(esExports, make());
    };
  }
  function cjs(make) {
    return function (global, require, importDefault, importNamespace, module) {
      module.exports = make();
    };
  }
  var C = S.Collections;
  var me = {
    // The own number and lid; there is no getMaybeMeUser.
    getMaybeMePnUser: function () { return S.Me.pn || undefined; },
    getMaybeMeLidUser: function () { return S.Me.lid; },
    getMeLidUserOrThrow: function () {
      if (!S.Me.lid) throw new Error("meLidUser");
      return S.Me.lid;
    },
    getMeUserOrThrow: function () {
      if (!S.Me.lid) throw new Error("meLidUser");
      return S.Me.lid;
    },
    getMeUserMatchingAddressingModeOrThrow: function (w) { return w.isLid() ? me.getMeLidUserOrThrow() : S.Me.pn; },
    isMeAccount: function (w) { return S.Me.isMe(w); }
  };
  var capping = {
    NEW_CHAT_MESSAGE_CAPPING_IDB_KEY: S.Capping.key,
    getCappingStatus: function () { return S.Capping.status(); },
    getCappingData: function () { return S.UserPrefsIdb.get(S.Capping.key); },
    isUserCapped: function () { return S.Capping.live(["CAPPED"]); },
    isUserWarned: function () { return S.Capping.live(["FIRST_WARNING", "SECOND_WARNING"]); },
    getUsagePercentage: function () {
      var d = S.UserPrefsIdb.get(S.Capping.key);
      return !d || !d.total_quota ? 0 : Math.min(100, Math.max(0, d.used_quota / d.total_quota * 100));
    },
    // People who have talked with the account (a chat holding a trust token) may be written to.
    canSendMsgWhileCapped: function (o) { return !!(o && o.chat && o.chat.getTcToken() != null); }
  };
  var timelock = {
    REACHOUT_TIMELOCK_IDB_KEY: S.Timelock.key,
    isUserReachoutTimelocked: function () { return S.Timelock.locked(); },
    canSendMsgWhileTimelocked: function (o) { return !S.Timelock.locked() || !!(o && o.chat && o.chat.getTcToken() != null); },
    getReachoutTimelockEnforcementType: function (t) { return t || "DEFAULT"; }
  };
  var first = [
    ["WAWebCollections", [], es(function () { return { default: { Chat: C.Chat, Msg: C.Msg, Contact: C.Contact } }; }), ES],
    // Screens export a "Chat" too: a component, not the collection.
    ["WAWebChatListItem.react", [], es(function () { return { default: function ChatListItem(p) { return p; }, Chat: function () { } }; }), ES],
    ["WAWebChatCollection", [], es(function () { return { ChatCollection: C.Chat }; }), ES],
    ["WAWebMsgCollection", [], es(function () { return { MsgCollection: C.Msg }; }), ES],
    ["WAWebContactCollection", [], es(function () { return { ContactCollection: C.Contact }; }), ES],
    ["WAWebWid", [], es(function () { return { default: S.Wid }; }), ES],
    ["WAWebWidFactory", ["WAWebWid"], es(function () {
      return {
        createWid: S.createWid,
        createWidFromWidLike: function (w) { return w instanceof S.Wid ? w : S.createWid(typeof w === "string" ? w : w._serialized); },
        createUserWidOrThrow: function (u, server) { return S.createWid(String(u).indexOf("@") > 0 ? String(u) : u + "@" + (server || "c.us")); },
        asUserWidOrThrow: function (w) { if (!w.isUser()) throw new Error("asUserWidOrThrow: wid is not a user wid"); return w; },
        isWidlike: function (w) { return S.Wid.isWid(w) || !!(w && S.Wid.isWid(w._serialized)); }
      };
    }), ES],
    ["WAWebMsgKey", ["WAWebWidFactory", "WAWebUserPrefsMeUser"], es(function () { return { default: S.MsgKey }; }), ES],
    ["WAWebApiContact", [], es(function () { return { getCurrentLid: S.Mapping.getCurrentLid, getPhoneNumber: S.Mapping.getPhoneNumber }; }), ES],
    ["WAWebLid1X1MigrationGating", [], es(function () { return { Lid1X1MigrationUtils: { isLidMigrated: S.Migration.isLidMigrated } }; }), ES],
    ["WAWebLidMigrationUtils", ["WAWebApiContact"], es(function () { return S.LidMigration; }), ES],
    ["WAWebFindChatAction", ["WAWebCollections", "WAWebWidFactory"], es(function () {
      return { findOrCreateLatestChat: S.FindChat.findOrCreateLatestChat, findExistingChat: S.FindChat.findExistingChat };
    }), ES],
    ["WAWebContactSyncLogger", [], es(function () {
      return { SYNC_REQUEST_ORIGIN: { UNKNOWN: 0, DEEPLINK: 101, CHAT_OPEN: 102, UNKNOWN_CONTACT_SEARCH_NEW_CHAT: 110 } };
    }), ES],
    ["WAWebQueryExistsJob", ["WAWebWidFactory"], es(function () { return { queryWidExists: S.QueryExists.queryWidExists }; }), ES],
    ["WAWebAck", [], cjs(function () { return { ACK: S.ACK }; }), CJS],
    ["WAWebSendMsgResultAction", [], cjs(function () { return { SendMsgResult: S.SendMsgResult }; }), CJS],
    ["WAWebMsgDataUtils", ["WAWebMsgKey"], es(function () { return { genOutgoingMsgData: S.MsgData.genOutgoingMsgData }; }), ES],
    ["WAWebGetEphemeralFieldsMsgActionsUtils", [], es(function () { return { getEphemeralFields: S.Ephemeral.getEphemeralFields }; }), ES],
    ["WAWebSendMsgRecordAction", [], es(function () { return { sendMsgRecord: S.SendMsgRecord.sendMsgRecord }; }), ES],
    ["WAWebSendMsgChatAction", ["WAWebCollections", "WAWebMsgKey"], es(function () { return { addAndSendMsgToChat: S.SendMsgChat.addAndSendMsgToChat }; }), ES],
    ["WAWebSendTextMsgChatAction", ["WAWebMsgDataUtils"], es(function () { return S.SendText; }), ES],
    ["WAWebLinkify", [], es(function () { return { findLinks: S.Linkify.findLinks }; }), ES],
    ["WAWebLinkPreviewChatAction", [], es(function () { return { getLinkPreview: S.LinkPreview.getLinkPreview }; }), ES],
    ["WAWebUpdateUnreadChatAction", ["WAWebCollections"], es(function () { return { sendSeen: S.SendSeen.sendSeen }; }), 226],
    ["WAWebChatStateBridge", [], es(function () { return { sendChatStateComposing: S.ChatState.sendChatStateComposing }; }), ES],
    ["WAWebDBMsgUtils", [], es(function () { return S.DBMsgUtils; }), ES],
    ["WAWebUserPrefsMeUser", ["WAWebWidFactory"], es(function () { return me; }), ES],
    ["WAWebUserPrefsIsLoggedIn", [], es(function () { return { isLoggedIn: S.Login.isLoggedIn }; }), ES],
    ["WAWebSocketConstants", [], cjs(function () {
      return {
        SOCKET_STATE: { OPENING: "OPENING", PAIRING: "PAIRING", UNPAIRED: "UNPAIRED", UNPAIRED_IDLE: "UNPAIRED_IDLE",
                        CONNECTED: "CONNECTED", CONFLICT: "CONFLICT", UNLAUNCHED: "UNLAUNCHED", PROXYBLOCK: "PROXYBLOCK",
                        TOS_BLOCK: "TOS_BLOCK", SMB_TOS_BLOCK: "SMB_TOS_BLOCK", SCREEN_LOCKED: "SCREEN_LOCKED" },
        SOCKET_STREAM: { DISCONNECTED: "DISCONNECTED", SYNCING: "SYNCING", RESUMING: "RESUMING", CONNECTED: "CONNECTED" }
      };
    }), CJS],
    ["WAWebSocketModel", ["WAWebSocketConstants"], es(function () { return { Socket: S.Socket }; }), ES],
    ["WAWebStreamModel", ["WAWebSocketModel"], es(function () { return { Stream: S.Stream }; }), ES],
    ["WAWebConnModel", [], es(function () { return { Conn: S.Conn }; }), ES],
    ["WAWebCmd", [], es(function () { return { Cmd: S.Cmd }; }), ES],
    ["WAWebUserPrefsIndexedDBStorage", [], es(function () { return { userPrefsIdb: S.UserPrefsIdb }; }), ES],
    ["WAWebIndividualNewChatMessageCappingLimitGatingUtils", [], es(function () {
      return { isIndividualNewChatMessageCappingEnabled: S.Capping.enabled };
    }), ES],
    ["WAWebIndividualNewChatMessageCappingLimitUtils", ["WAWebUserPrefsIndexedDBStorage"], es(function () { return capping; }), ES],
    ["WAWebReachoutTimelockUtils", ["WAWebUserPrefsIndexedDBStorage"], es(function () { return timelock; }), ES],
    ["WAWebLogoutReason", [], es(function () { return { getPrevLogoutReasonCode: S.LogoutReason.getPrevLogoutReasonCode }; }), ES],
    ["WAWebFailureErrorCodes", [], cjs(function () {
      return { FAILURE_REASON: { REASON_GENERIC_FAILURE: 400, REASON_NOT_AUTHORIZED: 401, REASON_TEMP_BANNED: 402,
                                 REASON_LOCKED: 403, REASON_CLIENT_TOO_OLD: 405, REASON_BANNED: 406,
                                 REASON_BAD_USER_AGENT: 409, REASON_INTERNAL_SERVER_ERROR: 500,
                                 REASON_EXPERIMENTAL: 501, REASON_SERVICE_UNAVAILABLE: 503 } };
    }), CJS],
    ["WAWebIsOfficialClient", [], es(function () {
      return { isOfficialClient: S.Official.isOfficialClient,
               getIsOfficialClient: function () { return S.Official.report().official; },
               isUnofficialStanzaId: function (id) { return String(id).indexOf("BA") === 0; } };
    }), ES],
    ["WAWebDeleteChatAction", ["WAWebCollections"], es(function () { return { sendDelete: S.DeleteChat }; }), ES],
    // Declared now, usable once the media bundle brings its dependency.
    ["WAWebPrepRawMedia", ["WAWebMediaUploadMediaWithPrep"], es(function () { return { prepRawMedia: S.PrepRawMedia.prepRawMedia }; }), ES],
    ["WAWebMediaPrep", [], es(function () { return {}; }), ES]
  ];
  var later = [
    ["WAWebMediaUploadMediaWithPrep", [], es(function () { return {}; }), ES],
    ["WAWebMediaOpaqueData", [], es(function () { return { default: S.OpaqueData }; }), ES]
  ];
  return [first, later];
};
