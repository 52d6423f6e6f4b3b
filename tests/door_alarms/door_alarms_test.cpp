// The door alarm-relation exports: the requests they send, their guards and limits, and the
// results of the delete by the server's code.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "door_alarms_support.h"
#include "support/session_fixture.h"
#include "zave/door_alarms.h"

namespace {

using datest::Call;
using datest::Coded;
using datest::Get;
using datest::kException;
using datest::kServerCode;
using datest::kXmlCreate;
using datest::kXmlLoad;
using datest::ResponseForm;
using ztest::LoopbackSession;

// Runs the exports against a scripted loopback server and checks both ends: the value returned to
// the caller and the exact bytes the server received. A test scripts the expected request and its
// reply before it makes the call, then looks at the last request or at their number. Guard tests
// script no reply and check that nothing arrived after login. Outside the COM test, replies land
// in this one buffer, so its content counts only right after the call that filled it. It is as
// large as the largest reply the exports take.
char g_out[409600];

// The upload carries the caller's XML unchanged (no escaping, no declaration added), and
// returns 1 whatever the reply says; the reply goes to the caller.
TEST(DoorAlarmUpload, ResponseFormCarriesTheCallersXml) {
    // Each text would change if the export touched it: the entity if it were escaped again, the
    // two high bytes, which are not valid UTF-8, if it were re-encoded, and the bare "&" and "<"
    // if it were parsed.
    const std::string documents[] = {
        "<DoorAlarmRelation DoorID=\"d&amp;1\"><Alarm GUID=\"g1\"/>\xd6\xd0 text</DoorAlarmRelation>",
        "not even XML & <",
        "",
    };
    // Success, failure and no XML at all give the same result, so 1 says that a reply was
    // received, not that the server accepted the document.
    const std::string replies[] = {Coded("0"), Coded("7"), "no XML"};
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const std::string& xml : documents) {
        for (const std::string& reply : replies) {
            s.server.ExpectRequest().Reply(reply);
            EXPECT_EQ(QN_ZAVE_AddDoorAlarmRelation(s.handle, xml.c_str(), g_out), 1) << xml << " / " << reply;
            EXPECT_EQ(s.LastRequest(), ResponseForm("AddDoorAlarmRelation", xml, 20010)) << xml;
            // The comparison stops at the first NUL. "no XML" is shorter than the reply before it,
            // so a missing terminator would show as leftover text.
            EXPECT_EQ(std::string(g_out), reply);
        }
    }
}

// A missing document is ErrServerCode, a missing buffer or handle 0; nothing goes out.
TEST(DoorAlarmUpload, MissingDocumentBufferOrHandle) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    EXPECT_EQ(QN_ZAVE_AddDoorAlarmRelation(s.handle, nullptr, g_out), kServerCode);
    // With both missing the result is that of the document, so the document is tested before the
    // buffer.
    EXPECT_EQ(QN_ZAVE_AddDoorAlarmRelation(s.handle, nullptr, nullptr), kServerCode);
    EXPECT_EQ(QN_ZAVE_AddDoorAlarmRelation(s.handle, "<a/>", nullptr), 0);
    EXPECT_EQ(QN_ZAVE_AddDoorAlarmRelation(nullptr, "<a/>", g_out), 0);
    // Here the result is 0 and not kServerCode: a null handle takes precedence over a missing
    // document.
    EXPECT_EQ(QN_ZAVE_AddDoorAlarmRelation(nullptr, nullptr, g_out), 0);
    // Read once at the end, so it covers all five calls.
    EXPECT_EQ(s.SettledReceivedAfterLogin(), "");
}

// The upload message, header and XML, must stay below its 409,600-byte buffer.
TEST(DoorAlarmUpload, MessageLimit) {
    // Measures the header by taking the body away from a whole message. The probe's length has six
    // digits, like those of the bodies below, so a length written into the header takes the same
    // room in each.
    const std::size_t header = ResponseForm("AddDoorAlarmRelation", std::string(400000, 'x'), 20010).size() - 400000;
    // Header and body together make 409,600 bytes, the first size refused; `fits` makes 409,599,
    // the largest that goes out. With a header of 100 bytes the bodies would be 409,500 and
    // 409,499 long.
    const std::string over(409600 - header, 'x');
    const std::string fits(409599 - header, 'x');
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    // The buffer still holds what earlier tests wrote. The fill gives a known value, so a refused
    // call that writes to its start is noticed.
    std::fill(std::begin(g_out), std::end(g_out), 0x55);
    EXPECT_EQ(QN_ZAVE_AddDoorAlarmRelation(s.handle, over.c_str(), g_out), 0);
    EXPECT_EQ(s.SettledReceivedAfterLogin(20), "");
    EXPECT_EQ(static_cast<unsigned char>(g_out[0]), 0x55);
    // Uses the same session, which shows that a refused message leaves it fit for the next call.
    s.server.ExpectRequest().Reply("ok");
    EXPECT_EQ(QN_ZAVE_AddDoorAlarmRelation(s.handle, fits.c_str(), g_out), 1);
    EXPECT_EQ(s.LastRequest(), ResponseForm("AddDoorAlarmRelation", fits, 20010));
    EXPECT_STREQ(g_out, "ok");
}

// The query and the delete: one GET each with the door's ID as given; their second argument
// changes nothing on the wire. The query succeeds with 0 even when the server reports a
// failure, the delete by the code "0".
TEST(DoorAlarmQueryDelete, ExactBytesAndResults) {
    struct Row {
        const char* name;
        Call call;
        std::string reply;
        std::string request;
        int32_t result;
    };
    const std::string query = "QueryDoorAlarmRelation";
    const std::string del = "DeleteAlarmDoorRelation";
    // Rows that differ only in the second argument expect identical requests. "NULL" is ordinary
    // text here, unlike a null pointer. The ID "d&x=1 %s" would arrive changed if it were escaped
    // or used as a format string.
    const Row rows[] = {
        {"query", [](ZaveHandle h) { return QN_ZAVE_QueryDoorAlarmRelation(h, "door1", 0, g_out); }, Coded("0"),
         Get(query, "DoorID=door1", 20009), 0},
        {"query, failure code", [](ZaveHandle h) { return QN_ZAVE_QueryDoorAlarmRelation(h, "door1", 0, g_out); },
         Coded("7"), Get(query, "DoorID=door1", 20009), 0},
        {"query, ignored argument",
         [](ZaveHandle h) { return QN_ZAVE_QueryDoorAlarmRelation(h, "door1", INT32_MIN, g_out); }, Coded("0"),
         Get(query, "DoorID=door1", 20009), 0},
        {"query, ignored argument 2", [](ZaveHandle h) { return QN_ZAVE_QueryDoorAlarmRelation(h, "door1", 77, g_out); },
         Coded("0"), Get(query, "DoorID=door1", 20009), 0},
        {"query, NULL goes out", [](ZaveHandle h) { return QN_ZAVE_QueryDoorAlarmRelation(h, "NULL", 0, g_out); },
         Coded("0"), Get(query, "DoorID=NULL", 20009), 0},
        {"query, empty", [](ZaveHandle h) { return QN_ZAVE_QueryDoorAlarmRelation(h, "", 0, g_out); }, Coded("0"),
         Get(query, "DoorID=", 20009), 0},
        {"query, unescaped", [](ZaveHandle h) { return QN_ZAVE_QueryDoorAlarmRelation(h, "d&x=1 %s", 0, g_out); },
         Coded("0"), Get(query, "DoorID=d&x=1 %s", 20009), 0},
        {"delete", [](ZaveHandle h) { return QN_ZAVE_DeleteAlarmDoorRelation(h, "door1", 0); }, Coded("0"),
         Get(del, "DoorID=door1", 20008), 0},
        {"delete, failure code", [](ZaveHandle h) { return QN_ZAVE_DeleteAlarmDoorRelation(h, "door1", 0); },
         Coded("7"), Get(del, "DoorID=door1", 20008), kServerCode},
        {"delete, ignored argument", [](ZaveHandle h) { return QN_ZAVE_DeleteAlarmDoorRelation(h, "door1", -1); },
         Coded("0"), Get(del, "DoorID=door1", 20008), 0},
        {"delete, ignored argument 2",
         [](ZaveHandle h) { return QN_ZAVE_DeleteAlarmDoorRelation(h, "door1", INT32_MAX); }, Coded("0"),
         Get(del, "DoorID=door1", 20008), 0},
        {"delete, NULL goes out", [](ZaveHandle h) { return QN_ZAVE_DeleteAlarmDoorRelation(h, "NULL", 0); },
         Coded("0"), Get(del, "DoorID=NULL", 20008), 0},
        {"delete, empty", [](ZaveHandle h) { return QN_ZAVE_DeleteAlarmDoorRelation(h, "", 0); }, Coded("0"),
         Get(del, "DoorID=", 20008), 0},
        {"delete, unescaped", [](ZaveHandle h) { return QN_ZAVE_DeleteAlarmDoorRelation(h, "d&x=1 \xd6", 0); },
         Coded("0"), Get(del, "DoorID=d&x=1 \xd6", 20008), 0},
    };
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const Row& row : rows) {
        s.server.ExpectRequest().Reply(row.reply);
        EXPECT_EQ(row.call(s.handle), row.result) << row.name;
        EXPECT_EQ(s.LastRequest(), row.request) << row.name;
    }
    // LastRequest would not reveal an extra request sent before it; the total does.
    EXPECT_EQ(s.Requests().size(), std::size(rows));
}

// Inputs that cannot go out: ErrServerCode for both, and nothing is sent.
TEST(DoorAlarmQueryDelete, GuardsSendNothing) {
    // With the 7 characters of "DoorID=" this makes 607, well past the 511 that fit.
    const std::string longText(600, 'x');
    // The lambdas copy only this pointer, so longText must outlive the rows.
    const char* lng = longText.c_str();
    struct Row {
        const char* name;
        Call call;
    };
    // The ID goes out unescaped, so a line break in it would put what follows, such as "Seq:1", on
    // a line of its own in the request; CR and LF are each refused alone as well. A null handle
    // gives kServerCode here, whereas the upload returns 0 for it.
    const Row rows[] = {
        {"query, null door", [](ZaveHandle h) { return QN_ZAVE_QueryDoorAlarmRelation(h, nullptr, 0, g_out); }},
        {"query, null buffer", [](ZaveHandle h) { return QN_ZAVE_QueryDoorAlarmRelation(h, "door1", 0, nullptr); }},
        {"query, CR LF", [](ZaveHandle h) { return QN_ZAVE_QueryDoorAlarmRelation(h, "d\r\nSeq:1", 0, g_out); }},
        {"query, LF", [](ZaveHandle h) { return QN_ZAVE_QueryDoorAlarmRelation(h, "d\n", 0, g_out); }},
        {"query, long", [=](ZaveHandle h) { return QN_ZAVE_QueryDoorAlarmRelation(h, lng, 0, g_out); }},
        {"query, null handle", [](ZaveHandle) { return QN_ZAVE_QueryDoorAlarmRelation(nullptr, "d", 0, g_out); }},
        {"delete, null door", [](ZaveHandle h) { return QN_ZAVE_DeleteAlarmDoorRelation(h, nullptr, 0); }},
        {"delete, CR", [](ZaveHandle h) { return QN_ZAVE_DeleteAlarmDoorRelation(h, "d\r", 0); }},
        {"delete, long", [=](ZaveHandle h) { return QN_ZAVE_DeleteAlarmDoorRelation(h, lng, 0); }},
        {"delete, null handle", [](ZaveHandle) { return QN_ZAVE_DeleteAlarmDoorRelation(nullptr, "d", 0); }},
    };
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const Row& row : rows) EXPECT_EQ(row.call(s.handle), kServerCode) << row.name;
    EXPECT_EQ(s.SettledReceivedAfterLogin(), "");
}

// "DoorID=" and the door's ID may fill 511 of the 512 bytes of the parameter text.
TEST(DoorAlarmQueryDelete, ParameterLimit) {
    // 7 is the length of "DoorID=", so 504 characters fill 511 bytes and leave one for the
    // terminator. At 505 the text takes all 512 and is refused.
    const std::string fits(511 - 7, 'v');
    const std::string over(fits.size() + 1, 'v');
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    // The refused calls come first, so that the check for silence is made before the accepted ones
    // send anything.
    EXPECT_EQ(QN_ZAVE_QueryDoorAlarmRelation(s.handle, over.c_str(), 0, g_out), kServerCode);
    EXPECT_EQ(QN_ZAVE_DeleteAlarmDoorRelation(s.handle, over.c_str(), 0), kServerCode);
    EXPECT_EQ(s.SettledReceivedAfterLogin(), "");
    s.server.ExpectRequest().Reply(Coded("0"));
    EXPECT_EQ(QN_ZAVE_QueryDoorAlarmRelation(s.handle, fits.c_str(), 0, g_out), 0);
    EXPECT_EQ(s.LastRequest(), Get("QueryDoorAlarmRelation", "DoorID=" + fits, 20009));
    s.server.ExpectRequest().Reply(Coded("0"));
    EXPECT_EQ(QN_ZAVE_DeleteAlarmDoorRelation(s.handle, fits.c_str(), 0), 0);
    EXPECT_EQ(s.LastRequest(), Get("DeleteAlarmDoorRelation", "DoorID=" + fits, 20008));
}

// The delete reads the code of the first "result" element anywhere in the reply, exactly.
TEST(DoorAlarmDelete, ServerCodes) {
    struct Row {
        std::string body;
        int32_t result;
    };
    // The rows fall into three kinds of failure. A code other than exactly "0" gives kServerCode,
    // and "00" or " 0" count as such although a numeric reading would accept them. A document that
    // parses but lacks the element or its code gives kException, and text that does not parse
    // gives kXmlLoad. First means document order: the nested 0 wins over the later 7.
    const Row rows[] = {
        {Coded("0"), 0},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<response>\n  <result code=\"0\">Success!</result>\n</response>",
         0},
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
        EXPECT_EQ(QN_ZAVE_DeleteAlarmDoorRelation(s.handle, "door1", 0), row.result) << row.body;
    }
    EXPECT_EQ(s.Requests().size(), std::size(rows));
}

// The delete and the query do not initialise COM: on a thread where nobody did, the delete's
// reply document cannot be created. The query and the upload do not need COM at all.
TEST(DoorAlarmDelete, NeedsComOnTheThread) {
    int32_t deleted = -1;
    int32_t queried = -1;
    int32_t uploaded = -1;
    std::thread([&] {
        LoopbackSession s(false);
        if (s.handle == nullptr) return;
        std::vector<char> out(409600);
        s.server.ExpectRequest().Reply(Coded("0"));
        deleted = QN_ZAVE_DeleteAlarmDoorRelation(s.handle, "door1", 0);
        s.server.ExpectRequest().Reply(Coded("0"));
        queried = QN_ZAVE_QueryDoorAlarmRelation(s.handle, "door1", 0, out.data());
        s.server.ExpectRequest().Reply(Coded("0"));
        uploaded = QN_ZAVE_AddDoorAlarmRelation(s.handle, "<a/>", out.data());
    }).join();
    EXPECT_EQ(deleted, kXmlCreate);
    EXPECT_EQ(queried, 0);
    EXPECT_EQ(uploaded, 1);
}

}  // namespace
