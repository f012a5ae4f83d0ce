// The page's console replies, decoded once into typed events: a table of lines as the page
// script and the templates write them, and the event each one is.
#include "protocol/uZErezav.Replies.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace {
using namespace page_event;

// An event as one comparable line: its kind and what it carries.
QString Describe(const TPageEvent& event) {
    // std::visit needs one callable that accepts every alternative of the variant, and a struct
    // local to a function cannot hold a member template as a catch-all. An event type added to
    // TPageEvent without its own overload here therefore stops the test from compiling instead of
    // passing unnoticed.
    struct Describer {
        QString operator()(const Nothing&) const { return QStringLiteral("nothing"); }
        QString operator()(const EmptyList&) const { return QStringLiteral("empty list"); }
        // Carries the reply's payload, not its name: the name "inventado" with a result gives
        // unknown {"result":1}, while the same name without a result decodes to Nothing.
        QString operator()(const Unknown& e) const { return "unknown " + e.Text; }
        // Only the report's name is left to compare, so a payload that is no JSON at all and one
        // that is JSON of the wrong shape, such as [1,2], read alike.
        QString operator()(const BadReport& e) const { return "bad report " + e.Name; }
        // The bar keeps function and reason apart, which shows that the decoder took the prefix
        // off: "sendImage: sem arquivo" must come out as sendImage | sem arquivo.
        QString operator()(const PageError& e) const {
            return "page error " + e.Function + " | " + e.Reason;
        }
        QString operator()(const Capabilities& e) const { return "capabilities " + e.Summary; }
        QString operator()(const SendAccepted& e) const {
            return "accepted " + e.Function + " " + e.Chat + " " + e.Id;
        }
        // The brackets are written even around an empty error, so a success ends in []. An empty
        // id still leaves its two blanks, hence the double space in "c  [recusado]".
        QString operator()(const SendResult& e) const {
            QString s = "result " + e.Function + " " + e.Chat + " " + e.Id + " [" + e.Error + "]";
            // Either field alone is enough to write the pair. A code given as an object is dropped
            // by the decoder but its kind stays, and the slash with nothing after it, as in ack/,
            // makes that visible.
            if (!e.ErrorKind.isEmpty() || !e.ErrorCode.isEmpty())
                s += " " + e.ErrorKind + "/" + e.ErrorCode;
            if (!e.Unanswered.isEmpty()) s += " unanswered: " + e.Unanswered;
            return s;
        }
        // One event type serves both reports: MessageAck, a single state without a key, and
        // MessageAcks, the answer to a keyed lookup. A key that is not a plain number, such as
        // "12; x", is expected as 0, and an empty list adds nothing after it.
        QString operator()(const Acks& e) const {
            QString s = e.Lookup ? QStringLiteral("lookup %1").arg(e.Key) : QStringLiteral("ack");
            // Found adds no suffix, so a plain acknowledgement, i/c/2, must also carry Found.
            // Missing fields stay visible as gaps: an entry with only an odd state becomes //0
            // unknown.
            for (const TMessageAck& a : e.List)
                s += QStringLiteral(" %1/%2/%3%4")
                         .arg(a.Id, a.Chat)
                         .arg(a.Ack)
                         .arg(a.Lookup == TMessageAck::State::Found    ? ""
                              : a.Lookup == TMessageAck::State::Absent ? " absent"
                                                                       : " unknown");
            return s;
        }
        QString operator()(const Standing& e) const {
            const TAccountStanding& a = e.Account;
            // Each arg() fills the lowest placeholders left, so the order of the calls is the
            // order of the text; the call with two strings fills %6 and %7 together. Unknown caps
            // print "-", which keeps a null cap apart from a known one whose numbers fell to 0.
            // Invalid dates print 0: a cycleEnd of 99 is expected as "until 0".
            return QStringLiteral(
                       "standing cap %1 %2/%3 until %4%5; lock %6 %7 until %8; refused %9")
                .arg(a.cap.Known ? a.cap.Status : QStringLiteral("-"))
                .arg(a.cap.Used)
                .arg(a.cap.Total)
                .arg(a.cap.CycleEnd.isValid() ? a.cap.CycleEnd.toSecsSinceEpoch() : 0)
                .arg(a.cap.Capped ? " capped" : "")
                .arg(a.timelock.Active ? "on" : "off", a.timelock.Enforcement)
                .arg(a.timelock.Ends.isValid() ? a.timelock.Ends.toSecsSinceEpoch() : 0)
                .arg(a.refused.Reason);
        }
        // A name the decoder knows but gives no typed event, such as getReserv2; a name it does
        // not know becomes Unknown instead.
        QString operator()(const OtherData&) const { return QStringLiteral("other data"); }
        QString operator()(const Contacts& e) const {
            // A missing list prints -1, so it cannot pass for a list of size 0.
            return QStringLiteral("contacts %1").arg(e.List ? e.List->Result().size() : -1);
        }
        // getAllChats and getUnreadMessages share this event and differ only in the flag. An empty
        // array does not arrive here as "chats 0": it decodes to EmptyList.
        QString operator()(const Chats& e) const {
            return QStringLiteral("%1 %2")
                .arg(e.Unread ? "unread" : "chats")
                .arg(e.List ? e.List->Result().size() : -1);
        }
        QString operator()(const Battery& e) const { return "battery " + e.Level; }
        QString operator()(const QrCode& e) const {
            // Tells only whether a decoded result is there; the image itself is not compared.
            return QStringLiteral("qr %1").arg(e.Code && e.Code->Result() ? "with result"
                                                                          : "empty");
        }
        // The number comes without its "@c.us" ending, unlike ValidNumber below, which keeps it.
        QString operator()(const MyNumber& e) const { return "my number " + e.Number; }
        QString operator()(const LoginChanged& e) const {
            return e.LoggedIn ? QStringLiteral("logged in") : QStringLiteral("logged out");
        }
        QString operator()(const ValidNumber& e) const {
            return e.Check ? QStringLiteral("valid number %1 %2")
                                 .arg(e.Check->FNumber, e.Check->FResult ? "true" : "false")
                           : QStringLiteral("valid number none");
        }
        // A missing check and a negative one both read "connected false".
        QString operator()(const Connected& e) const {
            return QStringLiteral("connected %1")
                .arg(e.Check && e.Check->FResult ? "true" : "false");
        }
    };
    return std::visit(Describer{}, event);
}

// Both pointers refer to string literals, so the table owns nothing.
struct Case {
    const char* line;
    const char* event;
};

TEST(Replies, EachLineDecodesToTheEventItIs) {
    // In most lines the result is itself JSON held in a string, so it is parsed twice; the raw
    // literals keep the backslashes which that inner text needs. getQrCodeWEB is the exception,
    // with a plain object as its result.
    const Case cases[] = {
        // The page script's own reports: names matched whole, case and blanks ignored.
        {R"({"name":"SendAccepted","result":"{\"function\":\"sendMessage\",\"chat\":\"5511@c.us\",\"id\":\"true_5511@c.us_A1\"}"})",
         "accepted sendMessage 5511@c.us true_5511@c.us_A1"},
        {R"({"name":" sendaccepted ","result":"{\"function\":\"sendImage\",\"chat\":\"c\",\"id\":\"i\"}"})",
         "accepted sendImage c i"},
        {R"({"name":"SendResult","result":"{\"function\":\"sendMessage\",\"chat\":\"c\",\"id\":\"i\"}"})",
         "result sendMessage c i []"},
        {R"({"name":"SendResult","result":"{\"function\":\"sendMessage\",\"chat\":\"c\",\"error\":\"recusado\"}"})",
         "result sendMessage c  [recusado]"},
        // A refusal's kind and WhatsApp's code, a number or a short text; other codes dropped.
        {R"({"name":"SendResult","result":"{\"function\":\"sendMessage\",\"chat\":\"c\",\"error\":\"x\",\"kind\":\"envio\",\"code\":463}"})",
         "result sendMessage c  [x] envio/463"},
        {R"({"name":"SendResult","result":"{\"function\":\"sendMessage\",\"chat\":\"c\",\"error\":\"x\",\"kind\":\"argumento\",\"code\":\"ERROR_X\"}"})",
         "result sendMessage c  [x] argumento/ERROR_X"},
        {R"({"name":"SendResult","result":"{\"function\":\"sendMessage\",\"chat\":\"c\",\"error\":\"x\",\"kind\":\"ack\",\"code\":{\"a\":1}}"})",
         "result sendMessage c  [x] ack/"},
        {R"({"name":"MessageAck","result":"{\"id\":\"i\",\"chat\":\"c\",\"ack\":2}"})",
         "ack i/c/2"},
        // A lookup names its key; each message found, absent (the client's store says so) or
        // unknown (the page cannot tell); no state at all is unknown, never "not sent".
        {R"({"name":"MessageAcks","result":"{\"key\":12,\"result\":[{\"id\":\"a\",\"chat\":\"c\",\"ack\":3,\"state\":\"found\"},{\"id\":\"b\",\"state\":\"absent\"},{\"id\":\"d\",\"state\":\"unknown\"},{\"state\":\"weird\"}]}"})",
         "lookup 12 a/c/3 b//0 absent d//0 unknown //0 unknown"},
        {R"({"name":"MessageAcks","result":"{\"key\":\"12; x\",\"result\":[]}"})", "lookup 0"},
        // The page cannot tell whether a send went: unanswered, never sent.
        {R"({"name":"SendResult","result":"{\"function\":\"sendMessageToID\",\"chat\":\"c\",\"id\":\"m\",\"unanswered\":\"sem ack\"}"})",
         "result sendMessageToID c m [] unanswered: sem ack"},
        // What WhatsApp says of the account; values out of range are none.
        {R"({"name":"AccountStanding","result":"{\"result\":{\"cap\":{\"status\":\"FIRST_WARNING\",\"used\":180,\"total\":200,\"cycleEnd\":1788000000,\"capped\":false},\"timelock\":{\"active\":true,\"enforcement\":\"RESTRICT_ALL_COMPANIONS\",\"ends\":1787000000},\"refused\":null}}"})",
         "standing cap FIRST_WARNING 180/200 until 1788000000; lock on RESTRICT_ALL_COMPANIONS "
         "until 1787000000; refused 0"},
        {R"({"name":"AccountStanding","result":"{\"result\":{\"cap\":{\"status\":\"CAPPED<b>\",\"used\":-5,\"total\":1e12,\"cycleEnd\":99,\"capped\":true},\"timelock\":null,\"refused\":{\"reason\":999}}}"})",
         "standing cap CAPPEDb 0/0 until 0 capped; lock off  until 0; refused 0"},
        {R"({"name":"AccountStanding","result":"{\"result\":{\"cap\":null,\"timelock\":null,\"refused\":{\"reason\":402,\"expire\":3600}}}"})",
         "standing cap - 0/0 until 0; lock off  until 0; refused 402"},
        // The function's name in front of the reason is said once.
        {R"({"name":"WAPIError","result":"{\"result\":\"sendImage: sem arquivo\",\"function\":\"sendImage\"}"})",
         "page error sendImage | sem arquivo"},
        {R"({"name":"PageCapabilities","result":"{\"result\":{\"version\":\"2.3\",\"script\":\"1.0\",\"capabilities\":{\"arquivo\":{\"ok\":false,\"missing\":[\"A\",\"B\"]},\"texto\":{\"ok\":true}}}}"})",
         "capabilities WhatsApp Web 2.3, script 1.0: arquivo falta A, B; texto ok"},
        // A report that is not the object the page script writes carries nothing.
        {R"({"name":"SendResult","result":"[1,2]"})", "bad report SendResult"},
        {R"({"name":"MessageAck","result":"não é json"})", "bad report MessageAck"},
        // The data replies, bound.
        {R"({"name":"getBatteryLevel","result":"{\"result\":\"57\"}"})", "battery 57"},
        {R"({"name":"getMyNumber","result":"{\"result\":\"5511987654321@c.us\"}"})",
         "my number 5511987654321"},
        {R"({"name":"OnChangeConnect","result":"{\"result\":false}"})", "logged out"},
        {R"({"name":"OnChangeConnect","result":"{\"result\":true}"})", "logged in"},
        {R"({"name":"getAllChats","result":"{\"result\":[{\"id\":\"1@c.us\"},{\"id\":\"2@c.us\"}]}"})",
         "chats 2"},
        {R"({"name":"getUnreadMessages","result":"{\"result\":[{\"id\":\"1@c.us\"}]}"})",
         "unread 1"},
        {R"({"name":"getAllChats","result":"{\"result\":[]}"})", "empty list"},
        {R"({"name":"GetCheckIsValidNumber","result":"{\"result\":true,\"number\":\"5511987654321@c.us\"}"})",
         "valid number 5511987654321@c.us true"},
        {R"({"name":"getCheckIsConnected","result":"{\"result\":true}"})", "connected true"},
        {R"({"name":"getAllContacts","result":"{\"result\":[{\"id\":\"1@c.us\"},{\"id\":\"2@c.us\"}]}"})",
         "contacts 2"},
        {R"({"name":"getQrCodeWEB","result":{"AQrCode":"data:image/png;base64,AAAA"}})",
         "qr with result"},
        {R"({"name":"getReserv2","result":"{\"result\":1}"})", "other data"},
        // Nothing the engine knows.
        {R"({"name":"inventado","result":"{\"result\":1}"})", "unknown {\"result\":1}"},
        {R"({"name":"inventado"})", "nothing"},
        {R"({"result":[]})", "nothing"},
    };
    // EXPECT lets the remaining lines run after a mismatch, and the printed line tells which one
    // failed. The lines are read as UTF-8 because some hold accented text. Comparing a std::string
    // with c.event compares the characters, not the pointers.
    for (const Case& c : cases)
        EXPECT_EQ(Describe(DecodeReply(QString::fromUtf8(c.line))).toStdString(), c.event)
            << c.line;
}
} // namespace
