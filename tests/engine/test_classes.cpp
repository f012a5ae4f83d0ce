/*
 * Checks how JSON replies become model objects and how a QR code reply is decoded. Most tests pass
 * a JSON text through Bind and then read the object's fields. JsonString() is the success mark: it
 * holds text after a completed binding and is empty after a failed one, even when some fields were
 * already filled. The QR tests go through TQrCodeClass::Create and depend on LastQrCode, which
 * outlives a single object, so the fixture clears it before each test. The last tests compare the
 * log's pruned, indented form and number texts with what nlohmann writes.
 */
#include "ConsoleLogFolder.h"
#include "TestSupport.h"
#include "model/uZErezav.Classes.h"
#include "settings/uZErezav.ConfigCEF.h"

#include <QBuffer>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The caller owns the bound object. The literal is read as UTF-8, so this source must stay in
// UTF-8 for names such as José to match.
template <class T> std::unique_ptr<T> Bind(const char* json) {
    return CreateFrom<T>(QString::fromUtf8(json));
}

struct ClassesTest : ::testing::Test {
    ConsoleLogFolder log;
    // The remembered QR code lives outside the fixture. Without this reset, a picture decoded in
    // one test could count as a repeat in the next.
    void SetUp() override { ForgetLastQrCode(); }
    QString Log() const { return log.Text(); }
};

// A PNG like a canvas capture: noisy pixels, so the data URL is long.
QByteArray NoisyPng(int side) {
    QImage img(side, side, QImage::Format_ARGB32);
    // A fixed seed gives the same pixels on every run, so two calls with the same side describe
    // the same picture.
    quint32 x = 12345;
    for (int y = 0; y < side; ++y)
        for (int c = 0; c < side; ++c) {
            // The unsigned product wraps at 32 bits by design. The shift below keeps the upper 24
            // bits as colour, and the OR sets alpha to 255, so each pixel is opaque.
            x = x * 1103515245u + 12345u;
            img.setPixel(c, y, 0xFF000000u | (x >> 8));
        }
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return png;
}

QString DataUrl(const QByteArray& bytes) {
    // The prefix is 22 characters long. The tests below use that number to get from URL length to
    // base64 length, so the two must change together.
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

QString QrReply(const char* name, const QString& dataUrl) {
    // The values go in unescaped, so they must hold no quote or backslash; base64 text has
    // neither. Passing both to one arg() call also keeps a percent sign in the first from being
    // taken as a placeholder for the second.
    return QStringLiteral("{\"name\":\"%1\",\"result\":{\"AQrCode\":\"%2\"}}")
        .arg(QString::fromLatin1(name), dataUrl);
}
} // namespace

TEST_F(ClassesTest, EmptyListStaysEmpty) {
    auto list = Bind<TChatList>("{\"result\":[]}");
    EXPECT_TRUE(list->Result().empty());
    EXPECT_TRUE(list->Name().isEmpty());
    EXPECT_EQ(list->TypeHeader(), TTypeHeader::Th_None);
    // The text is kept as it was given, with its empty array, although empty arrays are pruned for
    // the log.
    EXPECT_EQ(list->JsonString(), QStringLiteral("{\"result\":[]}"));
    EXPECT_FALSE(list->InjectWorking());
}

TEST_F(ClassesTest, KeysMatchWithoutCaseAndUnknownMembersAreIgnored) {
    auto list =
        Bind<TRetornoAllContacts>("{\"name\":\"getAllContacts\",\"RESULT\":[{\"ID\":\"1@c.us\","
                                  "\"PushName\":\"Ana\",\"nada\":1},"
                                  "{\"Id\":\"2@c.us\",\"isMe\":true,\"labels\":[\"a\",\"b\"]}]}");
    ASSERT_EQ(list->Result().size(), 2u);
    EXPECT_EQ(list->Result()[0]->Fid, QStringLiteral("1@c.us"));
    EXPECT_EQ(list->Result()[0]->Fpushname, QStringLiteral("Ana"));
    EXPECT_EQ(list->Result()[1]->Fid, QStringLiteral("2@c.us"));
    EXPECT_TRUE(list->Result()[1]->FisMe);
    EXPECT_EQ(list->Result()[1]->Flabels, QStringList({QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(list->Name(), QStringLiteral("getAllContacts"));
    EXPECT_EQ(list->TypeHeader(), TTypeHeader::Th_GetAllContacts);
    // Contacts inside a list are bare: no pre-made picture object.
    EXPECT_EQ(list->Result()[0]->FprofilePicThumbObj, nullptr);
}

TEST_F(ClassesTest, EmptyStringsAndArraysArePrunedAtEveryDepth) {
    // Pruning matters for the picture field: a non-empty string for a field of class type ends
    // binding with an error, while an empty one is dropped and leaves the field as constructed.
    auto contact = Bind<TContactClass>(
        "{\"id\":\"x\",\"profilePicThumbObj\":\"\",\"labels\":[],\"pushname\":\"\"}");
    EXPECT_EQ(contact->Fid, QStringLiteral("x"));
    ASSERT_NE(contact->FprofilePicThumbObj, nullptr); // the pre-made object stays
    EXPECT_TRUE(contact->Flabels.isEmpty());
    auto chats = Bind<TChatList>(
        "{\"result\":[{\"id\":\"c\",\"kind\":\"\",\"messages\":[{\"body\":\"\",\"id\":\"m\"}],"
        "\"contact\":{\"name\":\"\",\"id\":\"k\"}}]}");
    ASSERT_EQ(chats->Result().size(), 1u);
    const TChatClass& chat = *chats->Result()[0];
    ASSERT_EQ(chat.Fmessages.size(), 1u);
    EXPECT_EQ(chat.Fmessages[0]->Fid, QStringLiteral("m"));
    ASSERT_NE(chat.Fcontact, nullptr);
    EXPECT_EQ(chat.Fcontact->Fid, QStringLiteral("k"));
    // The log holds the pruned form.
    const QString log = Log();
    EXPECT_TRUE(log.contains(QStringLiteral("- TChatList]"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("\"kind\"")));
}

TEST_F(ClassesTest, AFieldDeclaredAgainTakesTheMember) {
    // The base class has a name of its own. Where the derived class declares the field again, the
    // value goes only to the derived one and Name() stays empty.
    auto contact = Bind<TContactClass>("{\"name\":\"Maria\",\"id\":\"1\"}");
    EXPECT_EQ(contact->Fname, QStringLiteral("Maria"));
    EXPECT_TRUE(contact->Name().isEmpty());
    auto sender = Bind<TSenderClass>("{\"NAME\":\"José\"}");
    EXPECT_EQ(sender->Fname, QStringLiteral("José"));
    EXPECT_TRUE(sender->Name().isEmpty());
    // Here "result" is a JSON string that itself contains JSON text. One level of escaping is
    // removed, giving {"result":80}, and the inner text is not parsed.
    auto reply = Bind<TResponseConsoleMessage>(
        "{\"name\":\"getBatteryLevel\",\"result\":\"{\\\"result\\\":80}\"}");
    EXPECT_EQ(reply->Result(), QStringLiteral("{\"result\":80}"));
    // The cast reaches the base class's own Result(), which stays empty because the derived class
    // took the member.
    EXPECT_TRUE(static_cast<const TClassPadraoString&>(*reply).Result().isEmpty());
    EXPECT_EQ(reply->TypeHeader(), TTypeHeader::Th_GetBatteryLevel);
}

TEST_F(ClassesTest, AnArrayForAScalarEndsBindingAndKeepsWhatCameBefore) {
    // The member order is the point of this input: "id" comes before the array and is kept, while
    // "pushname" comes after it and is never reached.
    auto contact = Bind<TContactClass>("{\"id\":\"a\",\"name\":[\"x\"],\"pushname\":\"p\"}");
    EXPECT_EQ(contact->Fid, QStringLiteral("a"));
    EXPECT_TRUE(contact->Fname.isEmpty());
    EXPECT_TRUE(contact->Fpushname.isEmpty());
    EXPECT_TRUE(contact->JsonString().isEmpty());
    EXPECT_TRUE(Log().contains(QStringLiteral("- ERROR TContactClass]")));
}

TEST_F(ClassesTest, ScalarConversions) {
    // "chat" must stay last. It stops the binding, so a member placed after it would not be filled
    // and its check would fail.
    auto msg = Bind<TMessagesClass>(
        "{\"id\":123,\"t\":\"1700000000\",\"ack\":2,\"star\":1,\"isNewMsg\":\"true\",\"lat\":-23.5,"
        "\"body\":null,\"chat\":\"nope\"}");
    EXPECT_EQ(msg->Fid, QStringLiteral("123"));
    EXPECT_DOUBLE_EQ(msg->Ft, 1700000000.0);
    EXPECT_DOUBLE_EQ(msg->Fack, 2.0);
    EXPECT_TRUE(msg->Fstar);
    EXPECT_TRUE(msg->FisNewMsg);
    EXPECT_DOUBLE_EQ(msg->Flat, -23.5);
    // "chat" is a string for a field of class type: binding ends there with an error.
    EXPECT_TRUE(msg->JsonString().isEmpty());
    auto media = Bind<TMediaDataClass>("{\"fullWidth\":\"abc\"}");
    EXPECT_EQ(media->FfullWidth, 0);
    EXPECT_TRUE(media->JsonString().isEmpty());
    auto big = Bind<TMediaDataClass>("{\"fullHeight\":4294967296}");
    EXPECT_EQ(big->FfullHeight, 0);
    // 4294967296 is 2 to the 32nd, which would also give 0 if merely cut to 32 bits. The empty
    // JsonString() is what shows that the value was refused, not wrapped.
    EXPECT_TRUE(big->JsonString().isEmpty());
}

TEST_F(ClassesTest, ObjectsForScalarsAreSkipped) {
    // Unlike an array, an object given for a scalar does not stop the binding: "name" comes after
    // it and is still filled.
    auto battery = Bind<TResponseBattery>("{\"Result\":{\"a\":1},\"name\":\"x\"}");
    EXPECT_TRUE(battery->Result().isEmpty());
    EXPECT_EQ(battery->Name(), QStringLiteral("x"));
    EXPECT_FALSE(battery->JsonString().isEmpty());
}

TEST_F(ClassesTest, TopLevelObjectsGetTheirSubObjectsNestedOnesAreBare) {
    // Only "id" is given, so each sub-object found below was made when the message was
    // constructed, including those one level further down inside the chat.
    auto msg = Bind<TMessagesClass>("{\"id\":\"m\"}");
    ASSERT_NE(msg->Fsender, nullptr);
    ASSERT_NE(msg->Fchat, nullptr);
    EXPECT_NE(msg->Fchat->FlastReceivedKey, nullptr);
    EXPECT_NE(msg->Fchat->Fcontact, nullptr);
    EXPECT_NE(msg->Fchat->FgroupMetadata, nullptr);
    ASSERT_NE(msg->FmediaData, nullptr);
    EXPECT_NE(msg->FmediaData->Fpreview, nullptr);
    // A member present replaces the pre-made object with a bare one.
    auto withSender = Bind<TMessagesClass>("{\"sender\":{\"id\":\"s\"}}");
    EXPECT_EQ(withSender->Fsender->Fid, QStringLiteral("s"));
    EXPECT_EQ(withSender->Fsender->FprofilePicThumbObj, nullptr);
}

TEST_F(ClassesTest, KindTypeNumber) {
    struct Case {
        const char* json;
        TTypeNumber kind;
    };
    // TypList is also the answer for a missing kind and for text that isn't JSON, so it does not
    // prove that the reply said "broadcast".
    for (Case c :
         {Case{"{\"kind\":\"Group\"}", TTypeNumber::TypGroup},
          Case{"{\"kind\":\"chat\"}", TTypeNumber::TypContact},
          Case{"{\"kind\":\"broadcast\"}", TTypeNumber::TypList},
          Case{"{\"id\":\"x\"}", TTypeNumber::TypList}, Case{"not json", TTypeNumber::TypList}})
        EXPECT_EQ(Bind<TChatClass>(c.json)->KindTypeNumber(), c.kind) << c.json;
    // The same kind gives TypGroup on a chat bound by itself, but an item inside a list stays
    // TypUndefined. Code that walks a list can't rely on this number.
    auto list = Bind<TChatList>("{\"result\":[{\"kind\":\"group\"}]}");
    ASSERT_EQ(list->Result().size(), 1u);
    EXPECT_EQ(list->Result()[0]->KindTypeNumber(), TTypeNumber::TypUndefined);
    EXPECT_EQ(list->Result()[0]->Fcontact, nullptr);
}

TEST_F(ClassesTest, MyNumberIsCutAtTheAtSign) {
    EXPECT_EQ(Bind<TResponseMyNumber>("{\"result\":\"5511987654321@c.us\"}")->Result(),
              QStringLiteral("5511987654321"));
    // Without an at sign the result is empty, not the whole number.
    EXPECT_EQ(Bind<TResponseMyNumber>("{\"result\":\"5511987654321\"}")->Result(), QString());
}

TEST_F(ClassesTest, PresenceSharesItsArrayOnce) {
    auto p =
        Bind<TPresenceClass>("{\"id\":\"g\",\"chatstates\":[{\"teste\":\"a\"},{\"teste\":\"b\"}]}");
    ASSERT_EQ(p->Result().size(), 2u);
    // Both members lead to the same object, so a change made through one is seen through the
    // other. The size check above shows that the items are not added twice.
    EXPECT_EQ(p->Result()[1].get(), p->Fchatstates[1].get());
    EXPECT_EQ(p->Result()[0]->Fteste, QStringLiteral("a"));
}

TEST_F(ClassesTest, ConsoleMessageEnvelope) {
    // Non-ASCII text is valid JSON in its 7-bit form and is bound as given.
    auto r = Bind<TResponseConsoleMessage>(
        "{\"name\":\"getMyNumber\",\"result\":\"{\\\"result\\\":\\\"ação\\\"}\"}");
    EXPECT_EQ(r->Result(), QStringLiteral("{\"result\":\"ação\"}"));
    EXPECT_EQ(r->TypeHeader(), TTypeHeader::Th_GetMyNumber);
    EXPECT_TRUE(Bind<TResponseConsoleMessage>("{\"name\":\"x\",")->JsonString().isEmpty());
    auto obj =
        Bind<TResponseConsoleMessage>("{\"name\":\"getQrCode\",\"result\":{\"AQrCode\":\"x\"}}");
    EXPECT_FALSE(obj->JsonString().isEmpty());
    EXPECT_TRUE(obj->Result().isEmpty());
    auto arr = Bind<TResponseConsoleMessage>("{\"name\":\"getAllChats\",\"result\":[1]}");
    EXPECT_TRUE(arr->JsonString().isEmpty());
    // The envelope itself is not logged; its binding errors are.
    EXPECT_FALSE(Log().contains(QStringLiteral(" - TResponseConsoleMessage]")));
    EXPECT_TRUE(Log().contains(QStringLiteral(" - ERROR TResponseConsoleMessage]")));
}

TEST_F(ClassesTest, QrCodeDecodesOnceAndAgainAfterItIsForgotten) {
    const QByteArray png = NoisyPng(60);
    const QString url = DataUrl(png);
    // Guards the rest of the test: below 2999 base64 characters the picture would not be accepted.
    // 3600 noisy pixels with three colour bytes each are about 10,800 bytes that hardly compress,
    // well above that.
    ASSERT_GE(url.size() - 22, 2999);
    // A second argument of 0 asks for no particular tag, so Tags() reports what was found.
    auto first = TQrCodeClass::Create(QrReply("getQrCode", url), 0);
    EXPECT_EQ(first->Tags(), QrTag(TQrCodeRet::TQR_Data));
    ASSERT_NE(first->Result(), nullptr);
    EXPECT_TRUE(first->Result()->AImageDif());
    EXPECT_TRUE(first->Result()->AQrCodeSucess());
    EXPECT_TRUE(first->Result()->AQrCodeQuestion());
    EXPECT_EQ(first->Result()->AQrCodeImage().size(), QSize(60, 60));
    EXPECT_EQ(first->Result()->AQrCodeImageStream(), png);
    EXPECT_EQ(LastQrCode, url);

    // The same URL again is recognised as a repeat: the flags are false and no image is decoded,
    // so callers must not expect a picture here.
    auto again = TQrCodeClass::Create(QrReply("getQrCode", url), 0);
    EXPECT_FALSE(again->Result()->AImageDif());
    EXPECT_FALSE(again->Result()->AQrCodeQuestion());
    EXPECT_TRUE(again->Result()->AQrCodeImage().isNull());

    ForgetLastQrCode();
    auto afterForget = TQrCodeClass::Create(QrReply("getQrCode", url), 0);
    EXPECT_TRUE(afterForget->Result()->AQrCodeQuestion());
}

TEST_F(ClassesTest, QrCodeNeedsAtLeast2999Base64Characters) {
    // A small PNG padded after its end chunk to a chosen size.
    QByteArray png = NoisyPng(4);
    // Base64 turns 3 bytes into 4 characters, so for 3000 characters the PNG is padded with zeros
    // to 3000 / 4 * 3 = 2250 bytes. The small PNG has to be shorter than that.
    auto withBase64Length = [&](int chars) {
        QByteArray padded = png;
        padded.append(QByteArray(chars / 4 * 3 - png.size(), '\0'));
        QString url = DataUrl(padded);
        return url.left(22 + chars);
    };
    struct Case {
        int chars;
        bool ok;
    };
    for (Case c : {Case{2996, false}, Case{2998, false}, Case{3000, true}}) {
        // With nothing remembered, AImageDif() is true for a refused picture too: it tells that
        // the code is new, not that it is usable.
        ForgetLastQrCode();
        auto qr = TQrCodeClass::Create(QrReply("getQrCode", withBase64Length(c.chars)), 0);
        EXPECT_TRUE(qr->Result()->AImageDif()) << c.chars;
        EXPECT_EQ(qr->Result()->AQrCodeSucess(), c.ok) << c.chars;
    }
    ForgetLastQrCode();
    // 4000 characters pass the length limit and are valid base64, but they decode to 3000 zero
    // bytes, which is no image. The failure therefore comes from the decoding step.
    QString notPng = QStringLiteral("data:image/png;base64,") + QString(4000, QChar(u'A'));
    auto bad = TQrCodeClass::Create(QrReply("getQrCode", notPng), 0);
    EXPECT_FALSE(bad->Result()->AQrCodeSucess());
    EXPECT_TRUE(bad->Result()->AImageDif());
}

TEST_F(ClassesTest, QrTags) {
    const QString longName = QrReply("getQrCodeWEB", QStringLiteral("data:image/png;base64,AAAA"));
    EXPECT_EQ(TQrCodeClass::Create(longName, 0)->Tags(), 0u);
    const QString http =
        QStringLiteral("{\"name\":\"getQrCode\",\"result\":{\"AQrCode\":\"https://x\"}}");
    EXPECT_EQ(TQrCodeClass::Create(http, 0)->Tags(), QrTag(TQrCodeRet::TQR_Http));
    // A required tag that differs from the one found ends in an exception, so no object is
    // returned.
    EXPECT_THROW(TQrCodeClass::Create(http, QrTag(TQrCodeRet::TQR_Data)), SilentAbort);
    auto required = TQrCodeClass::Create(http, QrTag(TQrCodeRet::TQR_Http));
    // When the required tag matches, Tags() is 0 and not the tag. A zero here therefore doesn't
    // mean that the reply was unrecognised.
    EXPECT_EQ(required->Tags(), 0u);
    // No "result" object: no decode.
    auto none = TQrCodeClass::Create(QStringLiteral("{\"name\":\"getQrCode\"}"), 0);
    EXPECT_EQ(none->Result(), nullptr);
}

TEST_F(ClassesTest, NotJsonLeavesTheObjectUnbound) {
    // Two of these texts are valid JSON, an array and a string, but only an object at the top can
    // be bound. In each case the caller still gets an object, with nothing filled in.
    for (const char* text : {"", "nada", "[1,2]", "\"x\"", "{\"name\":"}) {
        auto c = Bind<TResponseBattery>(text);
        EXPECT_TRUE(c->JsonString().isEmpty()) << text;
        EXPECT_TRUE(c->Name().isEmpty()) << text;
    }
}

TEST_F(ClassesTest, ToJsonStringWritesTheFields) {
    auto p = Bind<TParticipantsClass>("{\"id\":\"1\",\"isAdmin\":true}");
    // Parsing the output again keeps the checks independent of spacing and member order.
    auto back = ordered_json::parse(p->ToJsonString().toStdString());
    EXPECT_EQ(back["id"], "1");
    EXPECT_EQ(back["isAdmin"], true);
    // The input had no such member. The output is built from the object's fields, so it includes
    // defaults as well.
    EXPECT_EQ(back["isSuperAdmin"], false);
}

namespace {
// The console log's form, the way nlohmann writes it: members holding "" or [] dropped at every
// depth, indented by 2.
void DropEmpty(ordered_json& v) {
    if (v.is_object()) {
        for (auto it = v.begin(); it != v.end();) {
            // Emptiness is judged before going deeper, and {} does not count as empty. In the
            // first sample "f":{} stays, and "g":[{"h":""}] becomes "g":[{}].
            const bool empty = (it.value().is_string() && it.value().get<std::string>().empty()) ||
                               (it.value().is_array() && it.value().empty());
            if (empty) {
                // erase returns the next member, so the iterator must not be advanced again here
                // or one member would be skipped.
                it = v.erase(it);
            } else {
                DropEmpty(it.value());
                ++it;
            }
        }
    } else if (v.is_array()) {
        // Array elements are cleaned inside but never removed, so [1,"",[]] keeps its three
        // entries and their positions.
        for (auto& e : v)
            DropEmpty(e);
    }
}
} // namespace

TEST_F(ClassesTest, TheLogShowsRepliesPrunedAndIndentedAsJsonWritesThem) {
    // The samples cover nesting, number forms up to the largest unsigned 64-bit value, escapes and
    // control characters, and empty containers. The comparison is on the exact text, so member
    // order and spacing count too.
    for (
        const char* text : {
            R"({"a":"","b":[],"c":{"d":"","e":[1,"",[]],"f":{}},"g":[{"h":""}]})",
            R"({"t":1.5,"u":-0.25,"v":1e20,"w":123456789012,"x":18446744073709551615,"y":true,"z":null})",
            R"({"s":"aspas \" barra \\ linha\n tab\t cr\r ctrl\u0001 \u00e7\u00e3o \ud83d\ude00 fim"})",
            R"({"empty":{},"list":[[],[1],{}],"Nome":"Ação"})",
        }) {
        ordered_json expected = ordered_json::parse(text);
        DropEmpty(expected);
        EXPECT_EQ(PrunedIndentedJson(QString::fromUtf8(text)).toStdString(), expected.dump(2))
            << text;
    }
    EXPECT_TRUE(PrunedIndentedJson(QStringLiteral("{\"a\":")).isEmpty());
}

TEST_F(ClassesTest, NumbersBindAsTheyReadInJson) {
    // A number for a text field is written as JSON writes it; one beyond 64 bits is a fraction.
    auto msg = Bind<TMessagesClass>(
        R"({"id":1.5,"body":123456789012345678901234,"type":-7,"t":123456789012345678901234})");
    EXPECT_EQ(msg->Fid, QStringLiteral("1.5"));
    // The 24 digits exceed 64 bits, so the value becomes a double and its text is the shortest one
    // that reads back to the same double, not the digits given.
    EXPECT_EQ(msg->Fbody, QStringLiteral("1.2345678901234569e+23"));
    EXPECT_EQ(msg->Ftype, QStringLiteral("-7"));
    EXPECT_DOUBLE_EQ(msg->Ft, 1.2345678901234569e+23);
    EXPECT_FALSE(msg->JsonString().isEmpty());
    auto labels = Bind<TContactClass>(R"({"labels":[1,2.5,true,null,"x"]})");
    // The null becomes an empty string and keeps its place, so the list still has five entries.
    EXPECT_EQ(labels->Flabels,
              (QStringList{QStringLiteral("1"), QStringLiteral("2.5"), QStringLiteral("true"),
                           QString(), QStringLiteral("x")}));
}

TEST_F(ClassesTest, ListItemsWithMembersInAnyOrderAndCaseBindTheSame) {
    // Items of one list share their members' order as a rule; these do not.
    auto list = Bind<TRetornoAllContacts>(
        R"({"result":[{"id":"1","name":"Ana","isMe":true},{"name":"Bia","ID":"2"},)"
        R"({"NAME":"Caio","nada":0,"id":"3"},{"id":"4","nome":"x","name":"Duda"}]})");
    ASSERT_EQ(list->Result().size(), 4u);
    const char* names[] = {"Ana", "Bia", "Caio", "Duda"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(list->Result()[i]->Fid, QString::number(i + 1)) << i;
        EXPECT_EQ(list->Result()[i]->Fname, QString::fromLatin1(names[i])) << i;
    }
    EXPECT_TRUE(list->Result()[0]->FisMe);
    // The second item has no isMe, so the true value of the first must not carry over to it.
    EXPECT_FALSE(list->Result()[1]->FisMe);
}
