// Alarm relations and NVS alarm cases through the exports.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "maps_alarms_support.h"
#include "support/session_fixture.h"
#include "zave/maps_alarms.h"

namespace {

using matest::Call;
using matest::Coded;
using matest::Get;
using matest::kServerCode;
using matest::ResponseForm;
using ztest::LoopbackSession;

// The exports return int32_t, so the error constants are cast once here to compare without a
// change of sign or width.
constexpr int32_t kXmlCreate = static_cast<int32_t>(ErrXmlCreate);
constexpr int32_t kXmlLoad = static_cast<int32_t>(ErrXmlLoad);
constexpr int32_t kException = static_cast<int32_t>(ErrException);

// Shared by the calls here that pass a valid reply buffer, except those on the separate thread in
// NeedsComOnTheThread. Nothing clears it between calls, so a test that checks its text must do so
// right after the call.
char g_out[409600];

// One upload export with what sets it apart. Both have the same signature, which lets each test
// run the same steps over the table; they differ in the command, the sequence number and the
// result for a null document.
struct Upload {
    const char* name;
    int32_t (*call)(ZaveHandle, const char*, char*);
    const char* command;
    int32_t seq;
    int32_t nullXml;  // the result for a missing document
};
const Upload kUploads[] = {
    {"AddLnkAllInfo", QN_ZAVE_AddLnkAllInfo, "AddAlarmRelation", 20002, 0},
    {"AddNVSAlarmCaseInfo", QN_ZAVE_AddNVSAlarmCaseInfo, "AddNVSAlarmCaseInfo", 20010, kServerCode},
};

// Each upload returns 1 although the reply's code is 7, and the reply text reaches the caller's
// buffer as it came.
TEST(AlarmUploads, ResponseFormCarriesTheCallersXml) {
    // The escaped ampersand and the two bytes above 0x7F would show any second escaping or
    // character conversion on the way out.
    const std::string xml = "<AlarmRelation GUID=\"g&amp;1\">\xd6\xd0 text</AlarmRelation>";
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const Upload& u : kUploads) {
        // The empty string is a document like any other and is sent with an empty body; only a
        // null pointer counts as missing.
        for (const std::string& body : {xml, std::string()}) {
            s.server.ExpectRequest().Reply(Coded("7"));
            EXPECT_EQ(u.call(s.handle, body.c_str(), g_out), 1) << u.name;  // the code is not examined
            EXPECT_EQ(s.LastRequest(), ResponseForm(u.command, body, u.seq)) << u.name;
            EXPECT_EQ(std::string(g_out), Coded("7")) << u.name;
        }
    }
}

// The null document is decided first: with the buffer null as well, the result is still nullXml,
// which is kServerCode for AddNVSAlarmCaseInfo. A null buffer or handle alongside a valid document
// gives 0 for both uploads.
TEST(AlarmUploads, MissingDocumentBufferOrHandle) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const Upload& u : kUploads) {
        EXPECT_EQ(u.call(s.handle, nullptr, g_out), u.nullXml) << u.name;
        EXPECT_EQ(u.call(s.handle, nullptr, nullptr), u.nullXml) << u.name;
        EXPECT_EQ(u.call(s.handle, "<a/>", nullptr), 0) << u.name;
        EXPECT_EQ(u.call(nullptr, "<a/>", g_out), 0) << u.name;
    }
    // No reply was scripted, so this also proves that the refusals came before any send and not
    // from a failed exchange.
    EXPECT_EQ(s.SettledReceivedAfterLogin(), "");
}

// The upload message, header and XML, must stay below the 409,600-byte buffer.
TEST(AlarmUploads, MessageLimit) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const Upload& u : kUploads) {
        // The header is measured on a 400,000-byte body because the tested bodies also have
        // six-digit lengths: a length written into the header then takes the same room. With a
        // header of 100 bytes, for example, the refused body would have 409,500 bytes and the
        // message exactly 409,600.
        const std::size_t header = ResponseForm(u.command, std::string(400000, 'x'), u.seq).size() - 400000;
        const std::string over(409600 - header, 'x');
        EXPECT_EQ(u.call(s.handle, over.c_str(), g_out), 0) << u.name;
        EXPECT_EQ(s.SettledReceivedAfterLogin(20), "") << u.name;
    }
    // The accepted sizes run in a second loop because the check above wants nothing received since
    // login. One successful upload before it would make it fail for the next row.
    for (const Upload& u : kUploads) {
        const std::size_t header = ResponseForm(u.command, std::string(400000, 'x'), u.seq).size() - 400000;
        const std::string fits(409599 - header, 'x');
        s.server.ExpectRequest().Reply("ok");
        EXPECT_EQ(u.call(s.handle, fits.c_str(), g_out), 1) << u.name;
        EXPECT_EQ(s.LastRequest(), ResponseForm(u.command, fits, u.seq)) << u.name;
    }
}

// The request is compared as a whole, so parameter order, missing escaping and the sequence number
// are all fixed. Get is given a number only where the call does not use the default one.
TEST(AlarmQueries, ExactBytesAndResults) {
    struct Row {
        const char* name;
        Call call;
        std::string request;
        int32_t result;
    };
    // The relation query reports success as 1, the alarm-case calls as 0. The three numeric
    // arguments of the relation query leave no trace in the request, and the text "NULL" is an
    // ordinary server ID here.
    const Row rows[] = {
        {"alarm relation", [](ZaveHandle h) { return QN_ZAVE_QuerLnkAllInfo(h, "g1", 0, "dm", g_out, 0, 0); },
         Get("QueryAlarmRelation", "GUID=g1&DomainID=dm"), 1},
        {"alarm relation, ignored arguments",
         [](ZaveHandle h) { return QN_ZAVE_QuerLnkAllInfo(h, "g1", -7, "dm", g_out, 123, INT32_MIN); },
         Get("QueryAlarmRelation", "GUID=g1&DomainID=dm"), 1},
        {"alarm relation, empty values", [](ZaveHandle h) { return QN_ZAVE_QuerLnkAllInfo(h, "", 0, "", g_out, 0, 0); },
         Get("QueryAlarmRelation", "GUID=&DomainID="), 1},
        {"alarm cases", [](ZaveHandle h) { return QN_ZAVE_QueryNVSAlarmCaseInfo(h, "s1", "dm", g_out); },
         Get("QueryNVSAlarmCaseInfo", "ServerID=s1&DomainID=dm", 20009), 0},
        {"alarm cases, NULL and empty go out",
         [](ZaveHandle h) { return QN_ZAVE_QueryNVSAlarmCaseInfo(h, "NULL", "", g_out); },
         Get("QueryNVSAlarmCaseInfo", "ServerID=NULL&DomainID=", 20009), 0},
        {"alarm-case delete", [](ZaveHandle h) { return QN_ZAVE_DeleteNVSAlarmCaseInfo(h, "s1", "dm"); },
         Get("DeleteNVSAlarmCaseInfo", "ServerID=s1&DomainID=dm", 20008), 0},
        {"alarm-case delete, unescaped",
         [](ZaveHandle h) { return QN_ZAVE_DeleteNVSAlarmCaseInfo(h, "s&x=1", "d m"); },
         Get("DeleteNVSAlarmCaseInfo", "ServerID=s&x=1&DomainID=d m", 20008), 0},
    };
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const Row& row : rows) {
        s.server.ExpectRequest().Reply(Coded("0"));
        EXPECT_EQ(row.call(s.handle), row.result) << row.name;
        EXPECT_EQ(s.LastRequest(), row.request) << row.name;
    }
}

// Null pointers, line breaks and overlong values are refused before anything is sent. The relation
// query then returns 0, which is its failure value, while the alarm-case calls return kServerCode
// because 0 means success there.
TEST(AlarmQueries, GuardsSendNothing) {
    const std::string longText(600, 'x');
    // The lambdas copy only this pointer, so longText has to outlive the rows. Its 600 characters
    // alone exceed the 512-byte parameter text.
    const char* lng = longText.c_str();
    struct Row {
        const char* name;
        Call call;
        int32_t result;
    };
    const Row rows[] = {
        {"relation, null GUID", [](ZaveHandle h) { return QN_ZAVE_QuerLnkAllInfo(h, nullptr, 0, "dm", g_out, 0, 0); }, 0},
        {"relation, null domain", [](ZaveHandle h) { return QN_ZAVE_QuerLnkAllInfo(h, "g", 0, nullptr, g_out, 0, 0); }, 0},
        {"relation, CR LF", [](ZaveHandle h) { return QN_ZAVE_QuerLnkAllInfo(h, "g\r\n", 0, "dm", g_out, 0, 0); }, 0},
        {"relation, long", [=](ZaveHandle h) { return QN_ZAVE_QuerLnkAllInfo(h, lng, 0, "dm", g_out, 0, 0); }, 0},
        {"cases, null server", [](ZaveHandle h) { return QN_ZAVE_QueryNVSAlarmCaseInfo(h, nullptr, "dm", g_out); },
         kServerCode},
        {"cases, null domain", [](ZaveHandle h) { return QN_ZAVE_QueryNVSAlarmCaseInfo(h, "s", nullptr, g_out); },
         kServerCode},
        {"cases, LF", [](ZaveHandle h) { return QN_ZAVE_QueryNVSAlarmCaseInfo(h, "s", "d\n", g_out); }, kServerCode},
        {"cases, long", [=](ZaveHandle h) { return QN_ZAVE_QueryNVSAlarmCaseInfo(h, "s", lng, g_out); }, kServerCode},
        {"cases, null handle", [](ZaveHandle) { return QN_ZAVE_QueryNVSAlarmCaseInfo(nullptr, "s", "d", g_out); },
         kServerCode},
        {"delete, null server", [](ZaveHandle h) { return QN_ZAVE_DeleteNVSAlarmCaseInfo(h, nullptr, "dm"); },
         kServerCode},
        {"delete, null domain", [](ZaveHandle h) { return QN_ZAVE_DeleteNVSAlarmCaseInfo(h, "s", nullptr); },
         kServerCode},
        {"delete, CR", [](ZaveHandle h) { return QN_ZAVE_DeleteNVSAlarmCaseInfo(h, "s\r", "dm"); }, kServerCode},
        {"delete, long", [=](ZaveHandle h) { return QN_ZAVE_DeleteNVSAlarmCaseInfo(h, lng, "dm"); }, kServerCode},
        {"delete, null handle", [](ZaveHandle) { return QN_ZAVE_DeleteNVSAlarmCaseInfo(nullptr, "s", "d"); },
         kServerCode},
    };
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const Row& row : rows) EXPECT_EQ(row.call(s.handle), row.result) << row.name;
    EXPECT_EQ(s.SettledReceivedAfterLogin(), "");
}

// "ServerID=" + value + "&DomainID=d" fills 511 of the 512 bytes.
TEST(AlarmQueries, ParameterLimit) {
    // "ServerID=" takes 9 bytes and "&DomainID=d" 11, which leaves 491 for the value; the 512th
    // byte is for the NUL. A value of 492 is refused.
    const std::string fits(511 - 9 - 11, 'v');
    const std::string over(fits.size() + 1, 'v');
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    // The refused calls come first, while nothing received since login is still a valid check.
    EXPECT_EQ(QN_ZAVE_QueryNVSAlarmCaseInfo(s.handle, over.c_str(), "d", g_out), kServerCode);
    EXPECT_EQ(QN_ZAVE_DeleteNVSAlarmCaseInfo(s.handle, over.c_str(), "d"), kServerCode);
    EXPECT_EQ(s.SettledReceivedAfterLogin(), "");
    s.server.ExpectRequest().Reply(Coded("0"));
    EXPECT_EQ(QN_ZAVE_QueryNVSAlarmCaseInfo(s.handle, fits.c_str(), "d", g_out), 0);
    EXPECT_EQ(s.LastRequest(), Get("QueryNVSAlarmCaseInfo", "ServerID=" + fits + "&DomainID=d", 20009));
    s.server.ExpectRequest().Reply(Coded("0"));
    EXPECT_EQ(QN_ZAVE_DeleteNVSAlarmCaseInfo(s.handle, fits.c_str(), "d"), 0);
    EXPECT_EQ(s.LastRequest(), Get("DeleteNVSAlarmCaseInfo", "ServerID=" + fits + "&DomainID=d", 20008));
}

// The delete reads the code of the first "result" element anywhere in the reply, exactly.
TEST(AlarmCaseDelete, ServerCodes) {
    struct Row {
        std::string body;
        int32_t result;
    };
    // The nested row shows that document order decides, not depth: its 0 comes before the 7. The
    // code is compared as text, so "00" and a 0 with a space beside it fail. A document that does
    // not parse, the empty one included, gives kXmlLoad; one that parses but lacks the element or
    // its code gives kException.
    const Row rows[] = {
        {Coded("0"), 0},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<response>\n  <result code=\"0\">Success!</result>\n</response>", 0},
        {"<response><x><result code=\"0\"/></x><result code=\"7\"/></response>", 0},
        {"<response><result code=\"7\"/><result code=\"0\"/></response>", kServerCode},
        {Coded("7"), kServerCode},
        {Coded("3"), kServerCode},
        {Coded(""), kServerCode},
        {Coded("00"), kServerCode},
        {Coded(" 0"), kServerCode},
        {Coded("0 "), kServerCode},
        {"<response><result>0</result></response>", kException},   // no code
        {"<response><other code=\"0\"/></response>", kException},  // no result
        {"this is not XML at all", kXmlLoad},
        {"<response><result code=\"0\">", kXmlLoad},
        {"", kXmlLoad},
    };
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const Row& row : rows) {
        s.server.ExpectRequest().Reply(row.body);
        EXPECT_EQ(QN_ZAVE_DeleteNVSAlarmCaseInfo(s.handle, "s1", "dm"), row.result) << row.body;
    }
    // One request per row: a bad reply is not answered with a retry.
    EXPECT_EQ(s.Requests().size(), std::size(rows));
}

// Failures before the reply is read are ErrServerCode in the delete, not the send and reply
// codes of the other operations.
TEST(AlarmCaseDelete, NoReplyOrReplyCutShort) {
    {
        // Each case has a session of its own because its script ends by closing the connection.
        LoopbackSession s;
        ASSERT_NE(s.handle, nullptr);
        s.server.ExpectRequest().Close();
        EXPECT_EQ(QN_ZAVE_DeleteNVSAlarmCaseInfo(s.handle, "s1", "dm"), kServerCode);
    }
    {
        LoopbackSession s;
        ASSERT_NE(s.handle, nullptr);
        const std::string whole = ztest::HttpReply(Coded("0"));
        // The last three bytes are held back and the connection closed, so waiting longer cannot
        // complete the reply.
        s.server.ExpectRequest().Send(whole.substr(0, whole.size() - 3)).Close();
        EXPECT_EQ(QN_ZAVE_DeleteNVSAlarmCaseInfo(s.handle, "s1", "dm"), kServerCode);
    }
}

// The reply must fit the 409,600-byte buffer; a larger one is dropped and the session stays
// in step.
TEST(AlarmCaseDelete, ReplyLimit) {
    // A reply whose code is "0", exactly `total` bytes long with its header.
    auto okReply = [](std::size_t total) {
        const std::size_t bare = ztest::HttpReply("").size();
        for (std::size_t n = total - bare - 8; n <= total - bare; ++n) {
            std::string reply = ztest::HttpReply(matest::PaddedOkXml(n));
            if (reply.size() == total) return reply;
        }
        return std::string();
    };
    const std::string exact = okReply(409600);
    const std::string over = okReply(409601);
    ASSERT_EQ(exact.size(), 409600u);
    ASSERT_EQ(over.size(), 409601u);
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    s.server.ExpectRequest().Send(exact);
    EXPECT_EQ(QN_ZAVE_DeleteNVSAlarmCaseInfo(s.handle, "s1", "dm"), 0);
    s.server.ExpectRequest().Send(over);
    EXPECT_EQ(QN_ZAVE_DeleteNVSAlarmCaseInfo(s.handle, "s1", "dm"), kServerCode);
    // An ordinary exchange after the oversized one shows that no rest of it is taken for the next
    // reply.
    s.server.ExpectRequest().Reply(Coded("0"));
    EXPECT_EQ(QN_ZAVE_DeleteNVSAlarmCaseInfo(s.handle, "s1", "dm"), 0);
}

// The delete does not initialise COM: on a thread where nobody did, its reply document
// cannot be created. The query and uploads do not need COM at all.
TEST(AlarmCaseDelete, NeedsComOnTheThread) {
    int32_t deleted = -1;
    int32_t queried = -1;
    int32_t uploaded = -1;
    std::thread([&] {
        LoopbackSession s(false);
        if (s.handle == nullptr) return;
        std::vector<char> out(409600);
        s.server.ExpectRequest().Reply(Coded("0"));
        deleted = QN_ZAVE_DeleteNVSAlarmCaseInfo(s.handle, "s1", "dm");
        s.server.ExpectRequest().Reply(Coded("0"));
        queried = QN_ZAVE_QueryNVSAlarmCaseInfo(s.handle, "s1", "dm", out.data());
        s.server.ExpectRequest().Reply(Coded("0"));
        uploaded = QN_ZAVE_AddNVSAlarmCaseInfo(s.handle, "<a/>", out.data());
    }).join();
    EXPECT_EQ(deleted, kXmlCreate);
    EXPECT_EQ(queried, 0);
    EXPECT_EQ(uploaded, 1);
}

}  // namespace
