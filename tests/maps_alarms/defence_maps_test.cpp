// Defence maps, GU icons, action links and maps through the exports.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "maps_alarms_support.h"
#include "support/request_table.h"
#include "support/session_fixture.h"
#include "zave/maps_alarms.h"

namespace {

using matest::Call;
using matest::Get;
using matest::ResponseForm;
using ztest::HttpReply;
using ztest::LoopbackSession;

// Reply buffer shared by most calls here, twice the 409,600 bytes that limit a message. The calls
// run one after another, so sharing it does no harm, but its text is only that of the last call
// that wrote to it.
char g_out[819200];

// Each row pairs one call with the whole request it must produce. The arguments that do not show
// up in the expected text, such as the two trailing numbers of the queries, are thereby shown to
// be ignored.
TEST(DefenceRequests, ExactBytes) {
    struct Row {
        const char* name;
        Call call;
        std::string request;
    };
    // The parameter text common to the icon and action-link calls. The position request extends it
    // with xPos and yPos, written as signed decimals down to INT32_MIN.
    const std::string icon = "DefenseID=d1&GUID=g1&DomainID=dm";
    // The area decides the area query when it is usable; a null, empty or "NULL" area falls back
    // to the domain. In mode 0, QN_ZAVE_RequstDefe adds when the new name is null or empty and
    // modifies otherwise; in modes 1 and -1 it sends the add command without parameters. For
    // QN_ZAVE_RequDefeGuid type 1 modifies, while 0 and 2 add. Its modify and add rows alternate,
    // so a command kept from the call before would show.
    const Row rows[] = {
        {"delete defence", [](ZaveHandle h) { return QN_ZAVE_DeleDefeInfo(h, "d1", g_out); },
         Get("DeleteDefenseInfo", "DefenseID=d1")},
        {"delete defence, empty id is sent", [](ZaveHandle h) { return QN_ZAVE_DeleDefeInfo(h, "", g_out); },
         Get("DeleteDefenseInfo", "DefenseID=")},
        {"delete defence, null id sends no parameters",
         [](ZaveHandle h) { return QN_ZAVE_DeleDefeInfo(h, nullptr, g_out); }, Get("DeleteDefenseInfo", "")},
        {"area defences by area", [](ZaveHandle h) { return QN_ZAVE_QuerAreaDefeInfos(h, "dm", "a1", g_out, 3, 4); },
         Get("QueryDefenseInfoReq", "AreaID=a1")},
        {"area defences by area, null domain",
         [](ZaveHandle h) { return QN_ZAVE_QuerAreaDefeInfos(h, nullptr, "a1", g_out, 0, 0); },
         Get("QueryDefenseInfoReq", "AreaID=a1")},
        {"area defences, NULL area goes by domain",
         [](ZaveHandle h) { return QN_ZAVE_QuerAreaDefeInfos(h, "dm", "NULL", g_out, 0, 0); },
         Get("QueryDefenseInfoReq", "DomainID=dm")},
        {"area defences, empty area goes by domain",
         [](ZaveHandle h) { return QN_ZAVE_QuerAreaDefeInfos(h, "dm", "", g_out, 0, 0); },
         Get("QueryDefenseInfoReq", "DomainID=dm")},
        {"area defences, null area goes by domain",
         [](ZaveHandle h) { return QN_ZAVE_QuerAreaDefeInfos(h, "dm", nullptr, g_out, 0, 0); },
         Get("QueryDefenseInfoReq", "DomainID=dm")},
        {"area defences, NULL area and empty domain",
         [](ZaveHandle h) { return QN_ZAVE_QuerAreaDefeInfos(h, "", "NULL", g_out, 0, 0); },
         Get("QueryDefenseInfoReq", "DomainID=")},
        {"one defence", [](ZaveHandle h) { return QN_ZAVE_QuerOneDefeInfo(h, "d1", g_out, 7, 8); },
         Get("QueryOneDefense", "DefenseID=d1")},
        {"delete icon", [](ZaveHandle h) { return QN_ZAVE_DeleDefeGuid(h, "d1", "g1", "dm", g_out); },
         Get("DeleteGUIconInfo", icon)},
        {"delete icon, empty domain", [](ZaveHandle h) { return QN_ZAVE_DeleDefeGuid(h, "d1", "g1", "", g_out); },
         Get("DeleteGUIconInfo", "DefenseID=d1&GUID=g1&DomainID=")},
        {"icon position", [](ZaveHandle h) { return QN_ZAVE_PropDefeGuid(h, "d1", "g1", "dm", 120, 45, g_out); },
         Get("SetGUPos", icon + "&xPos=120&yPos=45", 20002)},
        {"icon position, negative", [](ZaveHandle h) { return QN_ZAVE_PropDefeGuid(h, "d1", "g1", "dm", -5, INT32_MIN, g_out); },
         Get("SetGUPos", icon + "&xPos=-5&yPos=-2147483648", 20002)},
        {"icons of a defence", [](ZaveHandle h) { return QN_ZAVE_QuerDefeGuid(h, "d1", g_out, 1, 1); },
         Get("QueryDefenseInfo", "DefenseID=d1")},
        {"defence add", [](ZaveHandle h) { return QN_ZAVE_RequstDefe(h, 0, "df", "dm", "a1", "", g_out); },
         Get("AddDefenseInfoReq", "Defense=df&DomainID=dm&AreaID=a1")},
        {"defence add, null new name", [](ZaveHandle h) { return QN_ZAVE_RequstDefe(h, 0, "df", "dm", "a1", nullptr, g_out); },
         Get("AddDefenseInfoReq", "Defense=df&DomainID=dm&AreaID=a1")},
        {"defence add, empty name", [](ZaveHandle h) { return QN_ZAVE_RequstDefe(h, 0, "", "dm", "a1", "", g_out); },
         Get("AddDefenseInfoReq", "Defense=&DomainID=dm&AreaID=a1")},
        {"defence modify", [](ZaveHandle h) { return QN_ZAVE_RequstDefe(h, 0, "df", "dm", "a1", "nw", g_out); },
         Get("ModifyDefenseInfoReq", "Defense=df&DomainID=dm&AreaID=a1&DefenseNew=nw")},
        {"defence request, mode 1", [](ZaveHandle h) { return QN_ZAVE_RequstDefe(h, 1, "df", "dm", "a1", "nw", g_out); },
         Get("AddDefenseInfoReq", "")},
        {"defence request, mode -1, null names",
         [](ZaveHandle h) { return QN_ZAVE_RequstDefe(h, -1, nullptr, "dm", "a1", nullptr, g_out); },
         Get("AddDefenseInfoReq", "")},
        {"icon modify", [](ZaveHandle h) { return QN_ZAVE_RequDefeGuid(h, 1, "d1", "g1", "dm", g_out); },
         Get("ModifyGUIconInfo", icon)},
        {"icon add after a modify", [](ZaveHandle h) { return QN_ZAVE_RequDefeGuid(h, 0, "d1", "g1", "dm", g_out); },
         Get("AddGUIconInfo", icon)},
        {"icon add, type 2", [](ZaveHandle h) { return QN_ZAVE_RequDefeGuid(h, 2, "d1", "g1", "dm", g_out); },
         Get("AddGUIconInfo", icon)},
        {"icon modify again", [](ZaveHandle h) { return QN_ZAVE_RequDefeGuid(h, 1, "d1", "g1", "dm", g_out); },
         Get("ModifyGUIconInfo", icon)},
        {"action link save", [](ZaveHandle h) { return QN_ZAVE_RequLnk(h, 99, "d1", "g1", "dm", g_out); },
         Get("SaveActionLinkCfg", icon)},
        {"action link query", [](ZaveHandle h) { return QN_ZAVE_QuerLnkInfo(h, "d1", "g1", "dm", g_out, -1, -1); },
         Get("QueryActionLinkCfg", icon)},
        {"all maps", [](ZaveHandle h) { return QN_ZAVE_QuerAllMaps(h, g_out); }, Get("QueryAllMaps", "MAPID=mapid")},
        {"values go out unescaped", [](ZaveHandle h) { return QN_ZAVE_DeleDefeGuid(h, "a&b=c", "g 1", "%s", g_out); },
         Get("DeleteGUIconInfo", "DefenseID=a&b=c&GUID=g 1&DomainID=%s")},
    };
    // The rows carry no result of their own: one helper takes them all, with the same reply for
    // each. Its code is 7, not 0.
    ztest::ExpectRequests(rows, "<response><result code=\"7\"/></response>");
}

// No Row field for the result is needed, since each refused call here returns 0. Together with the
// table above this fixes which empty values count as missing, and that differs from call to call.
TEST(DefenceRequests, GuardsSendNothing) {
    const std::string longText(600, 'x');
    // Captured by value in the lambdas, so longText must live as long as the rows. At 600
    // characters it does not fit a 512-byte parameter text.
    const char* lng = longText.c_str();
    struct Row {
        const char* name;
        Call call;
    };
    // An empty defence ID is refused by the query for one defence, though the delete sends it. The
    // icon and link calls refuse an empty defence or GUID, but an empty domain is let through by
    // the icon delete. QN_ZAVE_RequstDefe checks domain and area in mode 1 too, where neither is
    // sent. An area query needs a domain to fall back on: with the area "NULL" an empty domain
    // still goes out, with an empty area it does not.
    const Row rows[] = {
        {"delete defence, CR LF", [](ZaveHandle h) { return QN_ZAVE_DeleDefeInfo(h, "d\r\nX: 1", g_out); }},
        {"delete defence, long id", [=](ZaveHandle h) { return QN_ZAVE_DeleDefeInfo(h, lng, g_out); }},
        {"area defences, both empty", [](ZaveHandle h) { return QN_ZAVE_QuerAreaDefeInfos(h, "", "", g_out, 0, 0); }},
        {"area defences, both null",
         [](ZaveHandle h) { return QN_ZAVE_QuerAreaDefeInfos(h, nullptr, nullptr, g_out, 0, 0); }},
        {"area defences, null domain and empty area",
         [](ZaveHandle h) { return QN_ZAVE_QuerAreaDefeInfos(h, nullptr, "", g_out, 0, 0); }},
        {"area defences, NULL area and null domain",
         [](ZaveHandle h) { return QN_ZAVE_QuerAreaDefeInfos(h, nullptr, "NULL", g_out, 0, 0); }},
        {"area defences, LF in the area",
         [](ZaveHandle h) { return QN_ZAVE_QuerAreaDefeInfos(h, "dm", "a\n", g_out, 0, 0); }},
        {"one defence, empty", [](ZaveHandle h) { return QN_ZAVE_QuerOneDefeInfo(h, "", g_out, 0, 0); }},
        {"one defence, null", [](ZaveHandle h) { return QN_ZAVE_QuerOneDefeInfo(h, nullptr, g_out, 0, 0); }},
        {"one defence, long", [=](ZaveHandle h) { return QN_ZAVE_QuerOneDefeInfo(h, lng, g_out, 0, 0); }},
        {"delete icon, empty defence", [](ZaveHandle h) { return QN_ZAVE_DeleDefeGuid(h, "", "g1", "dm", g_out); }},
        {"delete icon, null GUID", [](ZaveHandle h) { return QN_ZAVE_DeleDefeGuid(h, "d1", nullptr, "dm", g_out); }},
        {"delete icon, null domain", [](ZaveHandle h) { return QN_ZAVE_DeleDefeGuid(h, "d1", "g1", nullptr, g_out); }},
        {"position, null defence",
         [](ZaveHandle h) { return QN_ZAVE_PropDefeGuid(h, nullptr, "g1", "dm", 1, 1, g_out); }},
        {"position, empty GUID", [](ZaveHandle h) { return QN_ZAVE_PropDefeGuid(h, "d1", "", "dm", 1, 1, g_out); }},
        {"position, null domain", [](ZaveHandle h) { return QN_ZAVE_PropDefeGuid(h, "d1", "g1", nullptr, 1, 1, g_out); }},
        {"position, CR in the domain", [](ZaveHandle h) { return QN_ZAVE_PropDefeGuid(h, "d1", "g1", "\r", 1, 1, g_out); }},
        {"icons, empty", [](ZaveHandle h) { return QN_ZAVE_QuerDefeGuid(h, "", g_out, 0, 0); }},
        {"icons, null", [](ZaveHandle h) { return QN_ZAVE_QuerDefeGuid(h, nullptr, g_out, 0, 0); }},
        {"defence request, empty domain", [](ZaveHandle h) { return QN_ZAVE_RequstDefe(h, 0, "df", "", "a1", "", g_out); }},
        {"defence request, null area", [](ZaveHandle h) { return QN_ZAVE_RequstDefe(h, 1, "df", "dm", nullptr, "", g_out); }},
        {"defence request, empty area in mode 1",
         [](ZaveHandle h) { return QN_ZAVE_RequstDefe(h, 1, "df", "dm", "", "", g_out); }},
        {"defence add, null name", [](ZaveHandle h) { return QN_ZAVE_RequstDefe(h, 0, nullptr, "dm", "a1", "", g_out); }},
        {"defence modify, LF in the new name",
         [](ZaveHandle h) { return QN_ZAVE_RequstDefe(h, 0, "df", "dm", "a1", "n\n", g_out); }},
        {"icon request, empty GUID", [](ZaveHandle h) { return QN_ZAVE_RequDefeGuid(h, 1, "d1", "", "dm", g_out); }},
        {"icon request, null defence", [](ZaveHandle h) { return QN_ZAVE_RequDefeGuid(h, 0, nullptr, "g1", "dm", g_out); }},
        {"icon request, null domain", [](ZaveHandle h) { return QN_ZAVE_RequDefeGuid(h, 0, "d1", "g1", nullptr, g_out); }},
        {"action link save, empty defence", [](ZaveHandle h) { return QN_ZAVE_RequLnk(h, 0, "", "g1", "dm", g_out); }},
        {"action link save, null GUID", [](ZaveHandle h) { return QN_ZAVE_RequLnk(h, 0, "d1", nullptr, "dm", g_out); }},
        {"action link save, long domain", [=](ZaveHandle h) { return QN_ZAVE_RequLnk(h, 0, "d1", "g1", lng, g_out); }},
        {"action link query, null defence",
         [](ZaveHandle h) { return QN_ZAVE_QuerLnkInfo(h, nullptr, "g1", "dm", g_out, 0, 0); }},
        {"action link query, empty GUID", [](ZaveHandle h) { return QN_ZAVE_QuerLnkInfo(h, "d1", "", "dm", g_out, 0, 0); }},
        {"action link query, null domain",
         [](ZaveHandle h) { return QN_ZAVE_QuerLnkInfo(h, "d1", "g1", nullptr, g_out, 0, 0); }},
    };
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const Row& row : rows) EXPECT_EQ(row.call(s.handle), 0) << row.name;
    // Checked once after all the rows, which is enough because not one of them may send a byte.
    EXPECT_EQ(s.SettledReceivedAfterLogin(), "");
}

// Parameter texts and messages are limits: the text with its NUL fits its buffer, the
// message with its NUL the message buffer; one byte more and nothing goes out.
TEST(DefenceRequests, ParameterAndMessageLimits) {
    // A call that takes one value of variable length, with the longest length accepted and the
    // request expected for it. Both functions get the same value, so the request always matches
    // what was passed in.
    struct Row {
        const char* name;
        std::function<int32_t(ZaveHandle, const std::string&)> call;
        std::size_t fits;  // the longest value that still goes out
        std::function<std::string(const std::string&)> request;
    };
    // The sums in numbers: "DefenseID=" has 10 bytes, and 10 + 501 = 511. For the add, 1023 - 8 -
    // 22 leaves 993. For the position, 14 bytes come before the parameters and 24 after them,
    // "DefenseID=" takes 10 and the other parameters 32, which leaves 4,015 of 4,095. The delete's
    // longest message is 23 + 511 + 24 = 558 bytes, far below 1,024. Changing a fixed value such
    // as "dm" in a call means changing its sum as well.
    const Row rows[] = {
        // "DefenseID=" + value fills 511 of the 512 bytes.
        {"one defence", [](ZaveHandle h, const std::string& v) { return QN_ZAVE_QuerOneDefeInfo(h, v.c_str(), g_out, 0, 0); },
         501, [](const std::string& v) { return Get("QueryOneDefense", "DefenseID=" + v); }},
        // "Defense=" + value + "&DomainID=dm&AreaID=a1" in 1,024 bytes.
        {"defence add", [](ZaveHandle h, const std::string& v) { return QN_ZAVE_RequstDefe(h, 0, v.c_str(), "dm", "a1", "", g_out); },
         1023 - 8 - 22, [](const std::string& v) { return Get("AddDefenseInfoReq", "Defense=" + v + "&DomainID=dm&AreaID=a1"); }},
        // The position's message: "GET /SetGUPos?" + parameters + " HTTP/1.0\r\nSeq:20002\r\n\r\n"
        // in 4,096 bytes; its 4,096-byte parameter text never binds before it.
        {"icon position", [](ZaveHandle h, const std::string& v) { return QN_ZAVE_PropDefeGuid(h, v.c_str(), "g", "d", 1, 2, g_out); },
         4095 - 14 - 24 - 10 - 32, [](const std::string& v) { return Get("SetGUPos", "DefenseID=" + v + "&GUID=g&DomainID=d&xPos=1&yPos=2", 20002); }},
        // The delete's message: "GET /DeleteDefenseInfo?" + parameters + " HTTP/1.0\r\nSeq:20001\r\n\r\n"
        // fits its 1,024 bytes for every parameter text that fits 512.
        {"delete defence", [](ZaveHandle h, const std::string& v) { return QN_ZAVE_DeleDefeInfo(h, v.c_str(), g_out); },
         501, [](const std::string& v) { return Get("DeleteDefenseInfo", "DefenseID=" + v); }},
    };
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    // The lengths one over the limit all run before the accepted ones, because the check looks at
    // everything received since login.
    for (const Row& row : rows) {
        const std::string over(row.fits + 1, 'v');
        EXPECT_EQ(row.call(s.handle, over), 0) << row.name;
        EXPECT_EQ(s.SettledReceivedAfterLogin(20), "") << row.name;
    }
    for (const Row& row : rows) {
        const std::string fits(row.fits, 'v');
        s.server.ExpectRequest().Reply("ok");
        EXPECT_EQ(row.call(s.handle, fits), 1) << row.name;
        EXPECT_EQ(s.LastRequest(), row.request(fits)) << row.name;
    }
}

// An export that sends the caller's XML and does not wait for an answer. The four share a
// signature and the sequence number 20002, so only the command tells their requests apart.
struct Answer {
    const char* name;
    int32_t (*call)(ZaveHandle, const char*, int32_t);
    const char* command;
};
const Answer kAnswers[] = {
    {"AddDefeInfo", QN_ZAVE_AddDefeInfo, "GetDefenseInfo"},
    {"PropOneDefeInfo", QN_ZAVE_PropOneDefeInfo, "SetDefenseInfo"},
    {"AddDefeGuid", QN_ZAVE_AddDefeGuid, "RequestAddGUIconInfo"},
    {"AddLnkInfo", QN_ZAVE_AddLnkInfo, "RequestActionLinkCfg"},
};

// The caller's XML goes up unchanged in the response form; no reply is waited for, so the
// call returns at once while the server stays silent.
TEST(DefenceAnswers, ResponseFormWithoutReply) {
    const std::string xml = "<response command=\"x\"><Defense Name=\"a&amp;b\">\xd6\xd0</Defense></response>";
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const Answer& a : kAnswers) {
        // The empty document goes out as well, with an empty body; only a null pointer is refused,
        // as NullXmlAndSizeLimit shows.
        for (const std::string& body : {xml, std::string()}) {
            // The step has no reply, so a call that waited for one would get nothing from this
            // server.
            s.server.ExpectRequest();
            const auto start = std::chrono::steady_clock::now();
            EXPECT_EQ(a.call(s.handle, body.c_str(), 12345), 1) << a.name;
            // The bound of two seconds separates returning at once from waiting for a silent
            // server, with room for a slow machine.
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << a.name;
            // The call returns without proof that its request has arrived. Reading LastRequest
            // before the server has finished this step could miss the request or find an earlier
            // one.
            ASSERT_TRUE(s.server.WaitScriptDone()) << a.name;
            EXPECT_EQ(s.LastRequest(), ResponseForm(a.command, body, 20002)) << a.name;
        }
    }
    // Two bodies for each of the four exports make eight requests, so none was sent twice.
    EXPECT_EQ(s.Requests().size(), 2 * std::size(kAnswers));
}

// What the server answers anyway stays on the connection; the next call's drain discards it.
TEST(DefenceAnswers, ServersAnswerIsDrainedByTheNextCall) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const Answer& a : kAnswers) {
        s.server.ExpectRequest().Reply("the server's answer");
        EXPECT_EQ(a.call(s.handle, "<a/>", 0), 1) << a.name;
        ASSERT_TRUE(ztest::WaitArrived(s.handle)) << a.name;
        s.server.ExpectRequest().Reply("maps");
        std::vector<char> out(409600);
        EXPECT_EQ(QN_ZAVE_QuerAllMaps(s.handle, out.data()), 1) << a.name;
        EXPECT_STREQ(out.data(), "maps") << a.name;
    }
}

// A null XML, and a message that would not stay below 409,600 bytes, send nothing.
TEST(DefenceAnswers, NullXmlAndSizeLimit) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const Answer& a : kAnswers) {
        EXPECT_EQ(a.call(s.handle, nullptr, 0), 0) << a.name;
        EXPECT_EQ(a.call(nullptr, "<a/>", 0), 0) << a.name;
        // Measured with a 400,000-byte body so that a length in the header has six digits, as it
        // has for the two bodies tested. The message is then 409,599 bytes with one of them and
        // 409,600 with the other.
        const std::size_t header = ResponseForm(a.command, std::string(400000, 'x'), 20002).size() - 400000;
        const std::string fits(409599 - header, 'x');
        const std::string over(409600 - header, 'x');
        // Checks the arithmetic itself: if the header had another size for this body, the limit
        // would be tested at the wrong byte.
        ASSERT_EQ(ResponseForm(a.command, fits, 20002).size(), 409599u);
        EXPECT_EQ(a.call(s.handle, over.c_str(), 0), 0) << a.name;
        EXPECT_EQ(s.SettledReceivedAfterLogin(20), "") << a.name;
    }
    // Sending starts only after each export has been refused, because the check above requires
    // that nothing has arrived since login. The sizes are worked out again per command, as its
    // name is part of the header.
    for (const Answer& a : kAnswers) {
        const std::size_t header = ResponseForm(a.command, std::string(400000, 'x'), 20002).size() - 400000;
        const std::string fits(409599 - header, 'x');
        s.server.ExpectRequest();
        EXPECT_EQ(a.call(s.handle, fits.c_str(), 0), 1) << a.name;
        // No reply marks the end of the exchange, so the test waits until the server has read the
        // whole large message.
        ASSERT_TRUE(s.server.WaitScriptDone());
        EXPECT_EQ(s.LastRequest(), ResponseForm(a.command, fits, 20002)) << a.name;
    }
}

TEST(DefenceAnswers, ClosedConnectionFails) {
    for (const Answer& a : kAnswers) {
        // The reset ends the connection for good, so each export gets a new session.
        LoopbackSession s;
        ASSERT_NE(s.handle, nullptr);
        s.server.Reset();
        ASSERT_TRUE(s.server.WaitScriptDone());
        // The script's end only shows that the server has acted; the pause gives the reset time to
        // reach the client's socket.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The drain sees the reset; a large message then cannot go out whole.
        const std::string xml(300000, 'x');
        // The 300,000 bytes are well below the message limit, so the result 0 comes from the dead
        // connection and not from the size check.
        EXPECT_EQ(a.call(s.handle, xml.c_str(), 0), 0) << a.name;
    }
}

}  // namespace
