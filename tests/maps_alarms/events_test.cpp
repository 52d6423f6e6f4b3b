// Sub-defence icons, event codes and event filters through the exports.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "maps_alarms_support.h"
#include "support/request_table.h"
#include "support/session_fixture.h"
#include "zave/maps_alarms.h"

namespace {

using matest::Call;
using matest::Get;
using ztest::LoopbackSession;

// Drives the sub-defence icon, event-code and event-filter exports over a loopback session and
// checks the request text each call puts on the wire. Calls are held as lambdas in tables:
// accepted values are compared with a request built by Get, and refused values must return 0 and
// leave the server with nothing after the login. The last test finds the longest accepted value
// for each command by counting the fixed bytes around it. The calls share this one reply buffer,
// whose size matches the largest reply limit listed for these exports in the raw-reply tests; its
// contents are not examined here.
char g_out[819200];

TEST(EventRequests, ExactBytes) {
    struct Row {
        const char* name;
        Call call;
        std::string request;
    };
    const Row rows[] = {
        {"sub-defence icons", [](ZaveHandle h) { return QN_ZAVE_QuerySubDefeIcon(h, "d1", g_out, 0, 0); },
         Get("QuerySubDefenseInfo", "DefenseID=d1")},
        {"sub-defence icons, ignored arguments",
         [](ZaveHandle h) { return QN_ZAVE_QuerySubDefeIcon(h, "d1", g_out, -1, INT32_MAX); },
         Get("QuerySubDefenseInfo", "DefenseID=d1")},
        {"sub-defence icons, NULL goes out", [](ZaveHandle h) { return QN_ZAVE_QuerySubDefeIcon(h, "NULL", g_out, 0, 0); },
         Get("QuerySubDefenseInfo", "DefenseID=NULL")},
        {"event code", [](ZaveHandle h) { return QN_ZAVE_QueryEventCodeDef(h, "E7", g_out); },
         Get("QueryEventCodeDef", "EventCode=E7")},
        {"event code, empty", [](ZaveHandle h) { return QN_ZAVE_QueryEventCodeDef(h, "", g_out); },
         Get("QueryEventCodeDef", "EventCode=")},
        {"filter add", [](ZaveHandle h) { return QN_ZAVE_AddEventFilter(h, "E7", "G9", g_out); },
         Get("AddEventFilter", "EventCode=E7&EventGUID=G9")},
        {"filter delete", [](ZaveHandle h) { return QN_ZAVE_DeleteEventFilter(h, "E7", "G9", g_out); },
         Get("DeleteEventFilter", "EventCode=E7&EventGUID=G9")},
        {"filter add, empty values", [](ZaveHandle h) { return QN_ZAVE_AddEventFilter(h, "", "", g_out); },
         Get("AddEventFilter", "EventCode=&EventGUID=")},
        {"filter query", [](ZaveHandle h) { return QN_ZAVE_QueryEventFilter(h, "G9", g_out); },
         Get("QueryEventFilter", "EventGUID=G9")},
        {"values go out unescaped", [](ZaveHandle h) { return QN_ZAVE_DeleteEventFilter(h, "a=b", "c&d e", g_out); },
         Get("DeleteEventFilter", "EventCode=a=b&EventGUID=c&d e")},
    };
    // These exports copy a whole reply without judging its result code, so a code of 7 does not
    // get in the way of checking the request.
    ztest::ExpectRequests(rows, "<response><result code=\"7\"/></response>");
}

TEST(EventRequests, GuardsSendNothing) {
    // 600 characters overrun both limits: the 256-byte event message and the 512-byte parameter
    // text of the sub-defence query.
    const std::string longText(600, 'x');
    const char* lng = longText.c_str();
    // An empty value is refused for the sub-defence query alone; the event exports send it, as the
    // exact-bytes table shows. CR and LF are refused because they would end the request line
    // early. The lambdas with [=] copy just the pointer, so longText must outlive the calls.
    const Call calls[] = {
        [](ZaveHandle h) { return QN_ZAVE_QuerySubDefeIcon(h, "", g_out, 0, 0); },
        [](ZaveHandle h) { return QN_ZAVE_QuerySubDefeIcon(h, nullptr, g_out, 0, 0); },
        [](ZaveHandle h) { return QN_ZAVE_QuerySubDefeIcon(h, "d\r\n", g_out, 0, 0); },
        [=](ZaveHandle h) { return QN_ZAVE_QuerySubDefeIcon(h, lng, g_out, 0, 0); },
        [](ZaveHandle h) { return QN_ZAVE_QueryEventCodeDef(h, nullptr, g_out); },
        [](ZaveHandle h) { return QN_ZAVE_QueryEventCodeDef(h, "E\n", g_out); },
        [](ZaveHandle h) { return QN_ZAVE_AddEventFilter(h, nullptr, "G", g_out); },
        [](ZaveHandle h) { return QN_ZAVE_AddEventFilter(h, "E", nullptr, g_out); },
        [](ZaveHandle h) { return QN_ZAVE_AddEventFilter(h, "E", "G\r", g_out); },
        [](ZaveHandle h) { return QN_ZAVE_DeleteEventFilter(h, nullptr, "G", g_out); },
        [](ZaveHandle h) { return QN_ZAVE_DeleteEventFilter(h, "E", nullptr, g_out); },
        [](ZaveHandle h) { return QN_ZAVE_QueryEventFilter(h, nullptr, g_out); },
        [=](ZaveHandle h) { return QN_ZAVE_QueryEventFilter(h, lng, g_out); },
    };
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (std::size_t i = 0; i < std::size(calls); ++i) EXPECT_EQ(calls[i](s.handle), 0) << "call " << i;
    // A return of 0 also means that no reply came, so the return values cannot prove silence; the
    // bytes the server received do.
    EXPECT_EQ(s.SettledReceivedAfterLogin(), "");
}

// The event requests go out in a 256-byte message: request line, Seq header and the empty
// line with a NUL behind them. The sub-defence query's parameter text is the 512-byte limit.
TEST(EventRequests, MessageAndParameterLimits) {
    // The value under test is a parameter of both functions, so one row can build the call and its
    // expected request for any length up to fits.
    struct Row {
        const char* name;
        std::function<int32_t(ZaveHandle, const std::string&)> call;
        std::function<std::string(const std::string&)> request;
        std::size_t fits;
    };
    auto eventFits = [](const std::string& command, std::size_t fixedParams) {
        // "GET /" + command + "?" + parameters + " HTTP/1.0\r\nSeq:20001\r\n\r\n" + NUL in 256.
        return 255 - 5 - command.size() - 1 - 24 - fixedParams;
    };
    // The fixed parts count the parameter text without the tested value: "EventCode=" is 10,
    // "&EventGUID=G" is 12. The last row has the parameter limit instead, 511 - 10 = 501.
    const Row rows[] = {
        {"event code", [](ZaveHandle h, const std::string& v) { return QN_ZAVE_QueryEventCodeDef(h, v.c_str(), g_out); },
         [](const std::string& v) { return Get("QueryEventCodeDef", "EventCode=" + v); },
         eventFits("QueryEventCodeDef", 10)},
        {"filter add",
         [](ZaveHandle h, const std::string& v) { return QN_ZAVE_AddEventFilter(h, v.c_str(), "G", g_out); },
         [](const std::string& v) { return Get("AddEventFilter", "EventCode=" + v + "&EventGUID=G"); },
         eventFits("AddEventFilter", 10 + 12)},
        {"filter delete",
         [](ZaveHandle h, const std::string& v) { return QN_ZAVE_DeleteEventFilter(h, "E", v.c_str(), g_out); },
         [](const std::string& v) { return Get("DeleteEventFilter", "EventCode=E&EventGUID=" + v); },
         eventFits("DeleteEventFilter", 11 + 11)},
        {"filter query", [](ZaveHandle h, const std::string& v) { return QN_ZAVE_QueryEventFilter(h, v.c_str(), g_out); },
         [](const std::string& v) { return Get("QueryEventFilter", "EventGUID=" + v); },
         eventFits("QueryEventFilter", 10)},
        {"sub-defence icons",
         [](ZaveHandle h, const std::string& v) { return QN_ZAVE_QuerySubDefeIcon(h, v.c_str(), g_out, 0, 0); },
         [](const std::string& v) { return Get("QuerySubDefenseInfo", "DefenseID=" + v); }, 511 - 10},
    };
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    // The values one byte too long go first, while nothing has been sent since the login; after an
    // accepted request the empty-text check could not hold.
    for (const Row& row : rows) {
        EXPECT_EQ(row.call(s.handle, std::string(row.fits + 1, 'v')), 0) << row.name;
        EXPECT_EQ(s.SettledReceivedAfterLogin(20), "") << row.name;
    }
    for (const Row& row : rows) {
        const std::string fits(row.fits, 'v');
        s.server.ExpectRequest().Reply("ok");
        EXPECT_EQ(row.call(s.handle, fits), 1) << row.name;
        EXPECT_EQ(s.LastRequest(), row.request(fits)) << row.name;
        // This picks the four event rows, whose limits run from 186 to 199, and leaves out the 501
        // of the sub-defence row. Their longest request fills 255 bytes, with the last byte of the
        // message left for the NUL.
        if (row.fits < 300) {
            EXPECT_EQ(s.LastRequest().size(), 255u) << row.name;
        }
    }
}

}  // namespace
