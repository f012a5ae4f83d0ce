/*
 * Turns JSON texts into typed reply objects and writes such objects back as JSON. Each class
 * describes its bindable fields in a static ClassInfo table chained to its parent's table, and
 * BindMembers sends every non-empty JSON member through the descriptor found there. Construct
 * wraps that for a top-level object: BeforeBind, text check, parse, bind, log, then AfterBind,
 * where values derived from the bound fields are worked out. BindMembers alone runs none of these
 * class steps. The QR classes also share LastQrCode, which lets a new reply object recognise a
 * code that was already tried.
 */
#include "model/uZErezav.Classes.h"
#include "model/uZErezav.Classes.Binding.h"
#include "platform/TextCodec.h"
#include "settings/uZErezav.ConfigCEF.h"

#include <algorithm>
#include <simdjson.h>
#include <unordered_map>

using namespace zerezav_binding;

// Kept outside the objects because each QR reply is a new object and could not otherwise compare
// itself with the one before.
QString LastQrCode;

// After this call a code seen before is decoded again. An empty code still equals the cleared
// value and counts as unchanged.
void ForgetLastQrCode() {
    LastQrCode.clear();
}

// FIndex stores pointers into this table's fields and those of its ancestors. A ClassInfo must
// therefore stay where it was built, and its parents must outlive it; the StaticInfo functions
// ensure both by keeping their tables as local statics.
ClassInfo::ClassInfo(const char* name, const ClassInfo* parentInfo,
                     std::vector<FieldDesc> ownFields)
    : className(name), parent(parentInfo), fields(std::move(ownFields)) {
    // Going from the class up to the root makes the first name found win. For
    // TResponseConsoleMessage its own Result is indexed first, so the Result of TClassPadraoString
    // is skipped as known.
    for (const ClassInfo* c = this; c; c = c->parent)
        for (const FieldDesc& f : c->fields) {
            // A linear scan, because the index is not sorted until the loops have ended.
            bool known = std::any_of(FIndex.begin(), FIndex.end(),
                                     [&](const auto& e) { return e.first == f.lowerName; });
            if (!known) FIndex.emplace_back(f.lowerName, &f);
        }
    // Must use the same byte order as the search in Find; another order here would make existing
    // names unfindable.
    std::sort(FIndex.begin(), FIndex.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
}

// Compares bytes exactly, so the caller lowers the key first, as FieldFor does. Returns null for a
// name that neither the class nor an ancestor declares.
const FieldDesc* ClassInfo::Find(const std::string& lowerKey) const {
    auto it = std::lower_bound(FIndex.begin(), FIndex.end(), lowerKey,
                               [](const auto& e, const std::string& k) { return e.first < k; });
    // lower_bound stops at the first name not less than the key, which may be a different name or
    // the end, so equality is checked before the entry is used.
    return (it != FIndex.end() && it->first == lowerKey) ? it->second : nullptr;
}

namespace {
// The field each member of the last object of a class went to, by the member's place: objects in
// a list share their members' order, so a member is found by one compare of its name.
struct MemberAt {
    // Spelled as in the JSON, not lowered, so a hit needs no case folding.
    std::string Key;
    // Null is a remembered answer too: an unknown member at the same place is dismissed without
    // another search.
    const FieldDesc* Field = nullptr;
};

// The place is just a hint. The name is compared before the remembered field is used, so objects
// with another member order cost a search but still reach the right field.
const FieldDesc* FieldFor(const ClassInfo& info, std::vector<MemberAt>& seen, size_t at,
                          std::string_view key) {
    if (at < seen.size() && seen[at].Key == key) return seen[at].Field;
    std::string lower(key);
    // Folds ASCII capitals alone, for example 'Q' (81) to 'q' (113). Bytes of multi-byte UTF-8
    // characters are outside the range and stay as they are.
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    const FieldDesc* f = info.Find(lower);
    // Places can be skipped, since BindMembers does not ask for pruned members. The slots in
    // between get an empty Key and a null Field until a member at that place is looked up.
    if (at >= seen.size()) seen.resize(at + 1);
    seen[at] = {std::string(key), f};
    return f;
}
} // namespace

// Unknown members are ignored, and a false result from bind does not stop the loop. An exception
// does, and the members before it stay bound.
void BindMembers(TClassPadrao& obj, const TJsonValue& value) {
    const ClassInfo& info = obj.Info();
    // One cache per thread, so no lock is needed. The table's address can serve as key because the
    // tables are statics. An object nested in another of its own class shares the same vector and
    // may grow it mid-loop; that is harmless, as FieldFor returns a pointer into the tables and
    // not into the vector.
    thread_local std::unordered_map<const ClassInfo*, std::vector<MemberAt>> orders;
    // A reference into the map stays valid while nested objects add classes to it.
    std::vector<MemberAt>& seen = orders[&info];
    size_t at = 0;
    for (auto field : ObjectOf(value)) {
        // Counted before the pruning test so that an empty member does not shift the rest: in
        // {"id":"","body":"x"} body has place 1 whether or not id is filled.
        const size_t place = at++;
        if (IsEmptyForBinding(field.value)) continue; // pruned: the field keeps its value
        if (const FieldDesc* f = FieldFor(info, seen, place, field.key)) f->bind(obj, field.value);
    }
}

QString PrunedIndentedJson(const QString& json) {
    std::string rewritten;
    auto doc = Parse(Parser(), PaddedUtf8(json), rewritten, true);
    // value_unsafe does no check of its own, so the error has to be tested first.
    return doc.error() ? QString() : Pruned(doc.value_unsafe());
}

// ---- TClassPadrao

const ClassInfo& TClassPadrao::StaticInfo() {
    // The root of every chain: its null parent ends the loops over ancestors. These fields can be
    // set by a reply as well, unless a subclass declares the same name without regard to case.
    static const ClassInfo info(
        "TClassPadrao", nullptr,
        {Str("JsonString", &TClassPadrao::FJsonString),
         Opaque("JsonOption", &TClassPadrao::FJsonOption), Str("Name", &TClassPadrao::FName),
         Enum("TypeHeader", &TClassPadrao::FTypeHeader, kTypeHeaderCount, &TypeHeaderNameAt),
         Bool("InjectWorking", &TClassPadrao::FInjectWorking)});
    return info;
}
const ClassInfo& TClassPadrao::Info() const {
    return StaticInfo();
}

// Includes the base fields, so JsonString, the text the object was built from, is part of the
// output.
QString TClassPadrao::ToJsonString() const {
    std::vector<const ClassInfo*> chain;
    // Inserting at the front puts the root first, so inherited fields are written before a class's
    // own.
    for (const ClassInfo* c = &Info(); c; c = c->parent)
        chain.insert(chain.begin(), c);
    ordered_json out = ordered_json::object();
    // A name declared twice with the same spelling keeps its first position but takes the value of
    // the most derived class. The match is case-sensitive here, unlike in binding: a contact is
    // written with both "Name" and "name".
    for (const ClassInfo* c : chain)
        for (const FieldDesc& f : c->fields)
            out[f.name.toStdString()] = f.write(*this);
    return QString::fromStdString(out.dump());
}

// Differs from Construct on failure: a text that is not a JSON object returns false without
// AfterBind, and a BindError goes to the caller.
bool TClassPadrao::BindOnly(const std::string& utf8) {
    BeforeBind();
    std::string rewritten;
    // simdjson may read up to SIMDJSON_PADDING bytes past the end of its input; the last argument
    // reports whether the string's spare capacity covers that.
    auto doc = Parse(Parser(), utf8, rewritten,
                     utf8.capacity() - utf8.size() >= simdjson::SIMDJSON_PADDING);
    if (doc.error() || !doc.value_unsafe().is_object()) return false;
    BindMembers(*this, doc.value_unsafe());
    AfterBind();
    return true;
}

// Separate from the C++ constructor because it relies on virtual steps, which would not reach the
// derived class while the base is being constructed. The object must be complete first, as
// CreateFrom arranges.
void TClassPadrao::Construct(const QString& json) {
    FInjectWorking = false;
    BeforeBind();
    if (AcceptText(json)) {
        std::string rewritten;
        auto doc = Parse(Parser(), PaddedUtf8(json), rewritten, true);
        // Excessive nesting is the one parse error reported here; after other parse errors the
        // object just stays unbound. The log takes the first 200 characters of the text.
        if (doc.error() == simdjson::DEPTH_ERROR)
            WriteConsoleLog(QStringLiteral("JSON aninhado além de %1 níveis: %2")
                                .arg(qulonglong(simdjson::DEFAULT_MAX_DEPTH))
                                .arg(json.left(200)),
                            QStringLiteral("ERROR ") + QString::fromLatin1(ClassName()));
        // A valid JSON array or plain value at the top level is not bound either.
        if (!doc.error() && doc.value_unsafe().is_object()) {
            try {
                BindMembers(*this, doc.value_unsafe());
                // Set after binding, so a member called JsonString in the reply cannot displace
                // the real text. It is not reached when binding throws.
                FJsonString = json;
                // The indented text is built only if it will be written, which spares that work
                // for each reply while console logging is off.
                const bool logs = LogsItsJson() && GlobalCEFApp && GlobalCEFApp->LogConsoleActive();
                const QString logText = logs ? Pruned(doc.value_unsafe()) : QString();
                if (logs) WriteConsoleLog(logText, QString::fromLatin1(ClassName()));
                // Needs the bound FName and replaces any TypeHeader the reply carried.
                FTypeHeader = ReplyNameToHeader(FName);
            } catch (const std::exception& e) {
                // A binding error ends here and is not passed on: the caller gets an object
                // holding the members bound before the error.
                WriteConsoleLog(QString::fromUtf8(e.what()),
                                QStringLiteral("ERROR ") + QString::fromLatin1(ClassName()));
            }
        }
    }
    // Runs even if the text was refused, failed to parse or failed to bind, so each override must
    // cope with fields that were never filled.
    AfterBind();
}

// ---- simple replies

const ClassInfo& TClassPadraoString::StaticInfo() {
    static const ClassInfo info("TClassPadraoString", &TClassPadrao::StaticInfo(),
                                {Str("Result", &TClassPadraoString::FResult)});
    return info;
}

// The reply's Result goes to this class's own field. The inherited one stays empty, and that is
// what code reading through a TClassPadraoString reference sees, as Result() is not virtual.
const ClassInfo& TResponseConsoleMessage::StaticInfo() {
    static const ClassInfo info("TResponseConsoleMessage", &TClassPadraoString::StaticInfo(),
                                {Str("Result", &TResponseConsoleMessage::FResult)});
    return info;
}

// Refusing the text makes Construct skip binding and logging without a message.
bool TResponseConsoleMessage::AcceptText(const QString& text) {
    // Checked in its 7-bit form; bound as given.
    const QByteArray ascii = textcodec::ToAscii7(text);
    std::string rewritten;
    return !Parse(Parser(), std::string_view(ascii.constData(), size_t(ascii.size())), rewritten)
                .error();
}

const ClassInfo& TResponseMyNumber::StaticInfo() {
    // No fields of its own: Result is found through the parent's table and lands in the inherited
    // FResult.
    static const ClassInfo info("TResponseMyNumber", &TClassPadraoString::StaticInfo(), {});
    return info;
}

void TResponseMyNumber::AfterBind() {
    const qsizetype at = FResult.indexOf('@');
    FResult = at < 0 ? QString() : FResult.left(at);
}

const ClassInfo& TResponseBattery::StaticInfo() {
    static const ClassInfo info("TResponseBattery", &TClassPadrao::StaticInfo(),
                                {Str("Result", &TResponseBattery::FResult)});
    return info;
}

const ClassInfo& TResponseCheckIsValidNumber::StaticInfo() {
    static const ClassInfo info("TResponseCheckIsValidNumber", &TClassPadrao::StaticInfo(),
                                {Bool("Result", &TResponseCheckIsValidNumber::FResult),
                                 Str("Number", &TResponseCheckIsValidNumber::FNumber)});
    return info;
}

const ClassInfo& TResponseCheckDelivered::StaticInfo() {
    static const ClassInfo info("TResponseCheckDelivered", &TClassPadrao::StaticInfo(),
                                {Int("Result", &TResponseCheckDelivered::FResult),
                                 Str("Number", &TResponseCheckDelivered::FNumber)});
    return info;
}

const ClassInfo& TResponseCheckIsConnected::StaticInfo() {
    static const ClassInfo info("TResponseCheckIsConnected", &TClassPadrao::StaticInfo(),
                                {Bool("Result", &TResponseCheckIsConnected::FResult)});
    return info;
}

const ClassInfo& TOnChangeConnect::StaticInfo() {
    static const ClassInfo info("TOnChangeConnect", &TClassPadrao::StaticInfo(),
                                {Bool("Result", &TOnChangeConnect::FResult)});
    return info;
}

// ---- lists and their elements

const ClassInfo& TChatStatesClass::StaticInfo() {
    static const ClassInfo info("TChatStatesClass", &TClassPadrao::StaticInfo(),
                                {Str("teste", &TChatStatesClass::Fteste)});
    return info;
}

const ClassInfo& TPresenceClass::StaticInfo() {
    // Stands for the TClassPadraoList level, which has no table of its own, and binds "result" to
    // the inherited FResult. Once AfterBind has run, Result() returns Fchatstates instead.
    static const ClassInfo list("TClassPadraoList<TChatStatesClass>", &TClassPadrao::StaticInfo(),
                                {ObjList("result", &TPresenceClass::FResult)});
    static const ClassInfo info(
        "TPresenceClass", &list,
        {ObjList("chatstates", &TPresenceClass::Fchatstates), Str("id", &TPresenceClass::Fid)});
    return info;
}

const ClassInfo& TParticipantsClass::StaticInfo() {
    static const ClassInfo info("TParticipantsClass", &TClassPadrao::StaticInfo(),
                                {Str("id", &TParticipantsClass::Fid),
                                 Bool("isAdmin", &TParticipantsClass::FisAdmin),
                                 Bool("isSuperAdmin", &TParticipantsClass::FisSuperAdmin)});
    return info;
}

const ClassInfo& TProfilePicThumbObjClass::StaticInfo() {
    using C = TProfilePicThumbObjClass;
    static const ClassInfo info("TProfilePicThumbObjClass", &TClassPadrao::StaticInfo(),
                                {Str("eurl", &C::Feurl), Str("id", &C::Fid), Str("img", &C::Fimg),
                                 Str("imgFull", &C::FimgFull), Str("tag", &C::Ftag)});
    return info;
}

const ClassInfo& TLastReceivedKeyClass::StaticInfo() {
    using C = TLastReceivedKeyClass;
    static const ClassInfo info("TLastReceivedKeyClass", &TClassPadrao::StaticInfo(),
                                {Str("_serialized", &C::F_serialized), Bool("fromMe", &C::FfromMe),
                                 Str("id", &C::Fid), Str("remote", &C::Fremote)});
    return info;
}

const ClassInfo& TButtonsClass::StaticInfo() {
    using C = TButtonsClass;
    static const ClassInfo info("TButtonsClass", &TClassPadrao::StaticInfo(),
                                {Str("ID", &C::FID), Str("DisplayText", &C::FDisplayText),
                                 Str("Subtype", &C::FSubtype),
                                 Str("SelectionId", &C::FSelectionId)});
    return info;
}

const ClassInfo& TMediaDataPreviewClass::StaticInfo() {
    using C = TMediaDataPreviewClass;
    static const ClassInfo info("TMediaDataPreviewClass", &TClassPadrao::StaticInfo(),
                                {Int("_retainCount", &C::F_retainCount),
                                 Bool("_inAutoreleasePool", &C::F_inAutoreleasePool),
                                 Bool("released", &C::Freleased), Str("body", &C::Fbody),
                                 Str("_b64", &C::F_b64)});
    return info;
}

const ClassInfo& TGroupMetadataClass::StaticInfo() {
    using C = TGroupMetadataClass;
    // "result" and "participants" are separate lists here. No alias is set, so Result() does not
    // show the participants.
    static const ClassInfo list("TClassPadraoList<TParticipantsClass>", &TClassPadrao::StaticInfo(),
                                {ObjList("result", &C::FResult)});
    static const ClassInfo info(
        "TGroupMetadataClass", &list,
        {Num("creation", &C::Fcreation), Str("desc", &C::Fdesc), Str("descId", &C::FdescId),
         Str("descOwner", &C::FdescOwner), Num("descTime", &C::FdescTime), Str("id", &C::Fid),
         Str("owner", &C::Fowner), ObjList("participants", &C::Fparticipants),
         ObjList("pendingParticipants", &C::FpendingParticipants),
         Bool("restrict", &C::Frestrict)});
    return info;
}

const ClassInfo& TContactClass::StaticInfo() {
    using C = TContactClass;
    // "name" shares its lowered key with the base field Name and wins. A contact's name therefore
    // goes to Fname, and FName, from which Construct derives the header, is not set by it.
    static const ClassInfo info(
        "TContactClass", &TClassPadrao::StaticInfo(),
        {Str("id", &C::Fid), Str("name", &C::Fname), Str("pushname", &C::Fpushname),
         Str("type", &C::Ftype), Str("verifiedName", &C::FverifiedName), Str("Msgs", &C::FMsgs),
         Bool("statusMute", &C::FstatusMute), Str("sectionHeader", &C::FsectionHeader),
         StrList("labels", &C::Flabels), Str("formattedName", &C::FformattedName),
         Bool("isMe", &C::FisMe), Bool("isMyContact", &C::FisMyContact), Bool("isPSA", &C::FisPSA),
         Bool("isUser", &C::FisUser), Bool("isWAContact", &C::FisWAContact),
         Obj("profilePicThumbObj", &C::FprofilePicThumbObj)});
    return info;
}

// Gives a top-level contact an empty picture object even when the reply has none, and drops one
// left from an earlier binding. BindMembers does not call this step.
void TContactClass::BeforeBind() {
    FprofilePicThumbObj = std::make_unique<TProfilePicThumbObjClass>();
}

const ClassInfo& TSenderClass::StaticInfo() {
    using C = TSenderClass;
    static const ClassInfo info(
        "TSenderClass", &TClassPadrao::StaticInfo(),
        {Str("formattedName", &C::FformattedName), Str("id", &C::Fid),
         Bool("isBusiness", &C::FisBusiness), Bool("isEnterprise", &C::FisEnterprise),
         Bool("isMe", &C::FisMe), Bool("isMyContact", &C::FisMyContact), Bool("isPSA", &C::FisPSA),
         Bool("isUser", &C::FisUser), Bool("isWAContact", &C::FisWAContact),
         StrList("labels", &C::Flabels), Obj("profilePicThumbObj", &C::FprofilePicThumbObj),
         Str("pushname", &C::Fpushname), Bool("statusMute", &C::FstatusMute),
         Str("type", &C::Ftype), Str("name", &C::Fname), Str("verifiedName", &C::FverifiedName)});
    return info;
}

void TSenderClass::BeforeBind() {
    FprofilePicThumbObj = std::make_unique<TProfilePicThumbObjClass>();
}

const ClassInfo& TMediaDataClass::StaticInfo() {
    using C = TMediaDataClass;
    static const ClassInfo info(
        "TMediaDataClass", &TClassPadrao::StaticInfo(),
        {Str("type", &C::Ftype), Str("mediaStage", &C::FmediaStage), Num("size", &C::Fsize),
         Str("filehash", &C::Ffilehash), Str("mimetype", &C::Fmimetype),
         Str("mediaBlob", &C::FmediaBlob), Int("fullHeight", &C::FfullHeight),
         Int("fullWidth", &C::FfullWidth), Num("aspectRatio", &C::FaspectRatio),
         Num("animationDuration", &C::FanimationDuration),
         Bool("animatedAsNewMsg", &C::FanimatedAsNewMsg),
         Bool("_swStreamingSupported", &C::F_swStreamingSupported),
         Bool("_listeningToSwSupport", &C::F_listeningToSwSupport), Obj("preview", &C::Fpreview)});
    return info;
}

void TMediaDataClass::BeforeBind() {
    Fpreview = std::make_unique<TMediaDataPreviewClass>();
}

// Defined here and not in the header, where TChatClass is still incomplete: destroying the
// unique_ptr to it needs the full type.
TMessagesClass::TMessagesClass() = default;
TMessagesClass::~TMessagesClass() = default;

const ClassInfo& TMessagesClass::StaticInfo() {
    using C = TMessagesClass;
    // Keys match without regard to ASCII case, so "size" fills FSize, while ToJsonString writes
    // the spelling given here.
    static const ClassInfo info("TMessagesClass", &TClassPadrao::StaticInfo(),
                                {Str("id", &C::Fid),
                                 Str("body", &C::Fbody),
                                 Str("type", &C::Ftype),
                                 Num("t", &C::Ft),
                                 Str("notifyName", &C::FnotifyName),
                                 Str("from", &C::Ffrom),
                                 Str("to", &C::Fto),
                                 Str("self", &C::Fself),
                                 Num("ack", &C::Fack),
                                 Bool("invis", &C::Finvis),
                                 Bool("isNewMsg", &C::FisNewMsg),
                                 Bool("star", &C::Fstar),
                                 Bool("recvFresh", &C::FrecvFresh),
                                 Num("lat", &C::Flat),
                                 Num("lng", &C::Flng),
                                 Str("subType", &C::FsubType),
                                 Str("Caption", &C::FCaption),
                                 Str("clientUrl", &C::FclientUrl),
                                 Str("directPath", &C::FdirectPath),
                                 Str("mimetype", &C::Fmimetype),
                                 Str("filehash", &C::Ffilehash),
                                 Str("uploadhash", &C::Fuploadhash),
                                 Num("Size", &C::FSize),
                                 Str("filename", &C::Ffilename),
                                 Str("mediaKey", &C::FmediaKey),
                                 Num("mediaKeyTimestamp", &C::FmediaKeyTimestamp),
                                 Num("pageCount", &C::FpageCount),
                                 Bool("broadcast", &C::Fbroadcast),
                                 StrList("mentionedJidList", &C::FmentionedJidList),
                                 ObjList("buttons", &C::Fbuttons),
                                 Bool("isForwarded", &C::FisForwarded),
                                 StrList("labels", &C::Flabels),
                                 Obj("sender", &C::Fsender),
                                 Num("timestamp", &C::Ftimestamp),
                                 Str("content", &C::Fcontent),
                                 Bool("isGroupMsg", &C::FisGroupMsg),
                                 Bool("isMMS", &C::FisMMS),
                                 Bool("isMedia", &C::FisMedia),
                                 Bool("isNotification", &C::FisNotification),
                                 Bool("isPSA", &C::FisPSA),
                                 Obj("chat", &C::Fchat),
                                 Str("chatId", &C::FchatId),
                                 Str("quotedMsgObj", &C::FquotedMsgObj),
                                 Obj("mediaData", &C::FmediaData)});
    return info;
}

// Prepares the nested objects by hand, since make_unique does not run their BeforeBind. Fsender's
// picture object stays null at this point.
void TMessagesClass::BeforeBind() {
    Fsender = std::make_unique<TSenderClass>();
    Fchat = std::make_unique<TChatClass>();
    // Fills the chat's key, contact and group data but leaves its FKindTypeNumber at TypUndefined.
    Fchat->MakeSubObjects();
    FmediaData = std::make_unique<TMediaDataClass>();
    FmediaData->Fpreview = std::make_unique<TMediaDataPreviewClass>();
}

const ClassInfo& TChatClass::StaticInfo() {
    using C = TChatClass;
    static const ClassInfo list("TClassPadraoList<TMessagesClass>", &TClassPadrao::StaticInfo(),
                                {ObjList("result", &C::FResult)});
    // The 4 is the number of TTypeNumber values and has to follow that enum. A KindTypeNumber in
    // the reply of a top-level chat is overwritten in AfterBind, which derives it from kind.
    static const ClassInfo info("TChatClass", &list,
                                {Str("id", &C::Fid),
                                 Bool("pendingMsgs", &C::FpendingMsgs),
                                 Obj("lastReceivedKey", &C::FlastReceivedKey),
                                 Num("t", &C::Ft),
                                 Num("unreadCount", &C::FunreadCount),
                                 Bool("archive", &C::Farchive),
                                 Bool("isReadOnly", &C::FisReadOnly),
                                 Num("modifyTag", &C::FmodifyTag),
                                 Num("muteExpiration", &C::FmuteExpiration),
                                 Bool("notSpam", &C::FnotSpam),
                                 Num("pin", &C::Fpin),
                                 Str("msgs", &C::Fmsgs),
                                 Str("kind", &C::Fkind),
                                 Enum("KindTypeNumber", &C::FKindTypeNumber, 4, &TypeNumberNameAt),
                                 Bool("isGroup", &C::FisGroup),
                                 Obj("contact", &C::Fcontact),
                                 Obj("groupMetadata", &C::FgroupMetadata),
                                 Obj("presence", &C::Fpresence),
                                 ObjList("messages", &C::Fmessages),
                                 Bool("isAnnounceGrpRestrict", &C::FisAnnounceGrpRestrict)});
    return info;
}

// Fpresence is left out and stays null until a reply supplies it, so readers must test it.
void TChatClass::MakeSubObjects() {
    FlastReceivedKey = std::make_unique<TLastReceivedKeyClass>();
    Fcontact = std::make_unique<TContactClass>();
    FgroupMetadata = std::make_unique<TGroupMetadataClass>();
}

void TChatClass::BeforeBind() {
    MakeSubObjects();
    FKindTypeNumber = TTypeNumber::TypUndefined;
}

// Case is ignored: "Chat" gives TypContact. Any other kind, including the empty one of a reply
// that failed to bind, gives TypList, so TypUndefined does not survive Construct.
void TChatClass::AfterBind() {
    const QString k = Fkind.toLower();
    FKindTypeNumber = k == QLatin1String("chat")    ? TTypeNumber::TypContact
                      : k == QLatin1String("group") ? TTypeNumber::TypGroup
                                                    : TTypeNumber::TypList;
}

const ClassInfo& TRetornoAllContacts::StaticInfo() {
    static const ClassInfo info("TRetornoAllContacts", &TClassPadrao::StaticInfo(),
                                {ObjList("result", &TRetornoAllContacts::FResult)});
    return info;
}

const ClassInfo& TChatList::StaticInfo() {
    static const ClassInfo info("TChatList", &TClassPadrao::StaticInfo(),
                                {ObjList("result", &TChatList::FResult)});
    return info;
}

// ---- QR codes

const ClassInfo& TResultQRCodeClass::StaticInfo() {
    // Just the code text is bindable; the picture, its bytes and both flags are derived from it by
    // DecodeQrImage.
    static const ClassInfo info("TResultQRCodeClass", &TClassPadrao::StaticInfo(),
                                {Str("AQrCode", &TResultQRCodeClass::FAQrCode)});
    return info;
}

// Clears the derived values but not FAQrCode, which keeps its old text if the new reply has none.
void TResultQRCodeClass::BeforeBind() {
    FAQrCodeImage = QImage();
    FAQrCodeImageStream.clear();
    FAQrCodeSucess = false;
    FAImageDif = false;
}

void TResultQRCodeClass::DecodeQrImage() {
    // A repeated code is not decoded again. A fresh object then holds no picture, and
    // AQrCodeQuestion() is false.
    if (FAQrCode == LastQrCode) {
        FAImageDif = false;
        return;
    }
    // Remembered before the attempt, so a code that fails to decode is not tried again when it
    // repeats.
    LastQrCode = FAQrCode;
    FAQrCodeImageStream.clear();
    FAQrCodeSucess = false;
    // The data-URL prefix is 22 characters; the rest goes through a scratch line ending in CR LF.
    const QByteArray scratch = textcodec::ToWin1252(FAQrCode.mid(22)) + "\r\n";
    // The size includes the two bytes of CR LF. A payload of 2998 bytes gives 3000 and is skipped
    // with FAQrCodeSucess false; 2999 gives 3001 and is decoded.
    if (scratch.size() >= 3001) {
        QByteArray b64 = scratch;
        // Strict decoding rejects line breaks, so the added CR LF and any inside the text must go
        // first.
        b64.replace("\r", "").replace("\n", "");
        auto decoded = QByteArray::fromBase64Encoding(b64, QByteArray::AbortOnBase64DecodingErrors);
        if (decoded) {
            FAQrCodeImageStream = *decoded;
            FAQrCodeSucess = true;
            // Success requires a readable picture as well as valid Base64. If the picture fails,
            // the decoded bytes remain in FAQrCodeImageStream.
            FAQrCodeSucess = LoadQrPicture();
        }
    }
    // Says that the code text is new, not that decoding worked; AQrCodeQuestion() combines the
    // two.
    FAImageDif = true;
}

bool TResultQRCodeClass::LoadQrPicture() {
    if (FAQrCodeImageStream.isEmpty()) return false;
    // Loaded into a local first, so a failed load leaves FAQrCodeImage as it was.
    QImage picture;
    if (!picture.loadFromData(FAQrCodeImageStream, "PNG")) return false;
    FAQrCodeImage = std::move(picture);
    return true;
}

const ClassInfo& TQrCodeClass::StaticInfo() {
    static const ClassInfo info("TQrCodeClass", &TClassPadrao::StaticInfo(),
                                {Obj("result", &TQrCodeClass::FResult)});
    return info;
}

// With tagRequired 0 any text is accepted and Tags() reports what was found, possibly 0. With a
// required tag the text must match, and Tags() stays 0 even then.
std::unique_ptr<TQrCodeClass> TQrCodeClass::Create(const QString& json, TQrCodeRets tagRequired) {
    // The test is purely positional, on characters 41 to 44 counted from 0. One extra space
    // earlier in the text shifts them and no tag is found.
    const QString tag = json.mid(41, 4).toLower();
    TQrCodeRets found = 0;
    if (tag == QLatin1String("http"))
        found = QrTag(TQrCodeRet::TQR_Http);
    else if (tag == QLatin1String("/img"))
        found = QrTag(TQrCodeRet::TQR_Img);
    else if (tag == QLatin1String("data"))
        found = QrTag(TQrCodeRet::TQR_Data);
    auto obj = std::make_unique<TQrCodeClass>();
    // For example, an "http" text gives 1 while TQR_Data is 4; 1 & 4 is 0, so SilentAbort is
    // thrown. This happens before Construct, so a rejected text does not touch LastQrCode.
    if (tagRequired == 0)
        obj->FTags = found;
    else if ((found & tagRequired) == 0)
        throw SilentAbort();
    obj->Construct(json);
    return obj;
}

// Decoding has to wait until the code text is bound. FResult is null if the reply brought no
// result object or could not be parsed.
void TQrCodeClass::AfterBind() {
    if (FResult) FResult->DecodeQrImage();
}
