// Domains, areas and administrators through the exports, against the scripted server.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "domain_test_support.h"
#include "support/request_table.h"
#include "support/session_fixture.h"
#include "zave/domains.h"
#include "zplat/text.h"

namespace {

using dtest::Call;
using dtest::Coded;
using dtest::Get;
using ztest::HttpReply;
using ztest::LoopbackSession;

// Drives the area, domain and administrator exports against a scripted loopback server and checks
// both directions: the exact request text that goes out, and the return value, output buffer or
// record that a given reply produces. The tests are mostly tables of calls with their expected
// outcome. A reply step is queued on the server before the call it answers, since the export has
// to have its reply before it can return; refused calls queue nothing and are followed by a check
// that no bytes arrived. Records come from two sample builders, and raw-reply calls share one
// global buffer where the test does not study the copied text.
template <std::size_t N>
void Set(char (&field)[N], const char* text) {
    // Clearing the whole field first is what guarantees the final NUL: strncpy writes at most N -
    // 1 bytes and adds no terminator when the text is that long or longer. In a 32-byte field a
    // 40-character text therefore keeps 31 characters and a 0 at index 31.
    std::memset(field, 0, N);
    std::strncpy(field, text, N - 1);
}

// Gives every field a different value, so a request that takes a value from the wrong field cannot
// match its expected text. The "a1" in AreaID doubles as the old value that AreaIdReadBack expects
// to find again whenever a reply must not overwrite it.
AreaInfo SampleArea() {
    AreaInfo a{};
    // Reserved must not reach the wire: no expected request contains 77, and the domain modify is
    // expected to say DomainType=0 although this field is set.
    a.Reserved = 77;
    Set(a.DomainName, "dn");
    Set(a.DomainID, "d1");
    Set(a.UpDomainID, "up");
    Set(a.DomainIP, "10.0.0.1");
    Set(a.CSGIP, "10.0.0.2");
    Set(a.description, "desc");
    Set(a.AreaName, "an");
    Set(a.AreaID, "a1");
    Set(a.UpareaID, "ua");
    return a;
}

// The administrator counterpart of SampleArea. Tests hand it over through const references or
// captures and reuse one record for several calls, which works because the administrator calls
// take no result back into it.
AdminInfo SampleAdmin() {
    AdminInfo a{};
    Set(a.User, "au");
    Set(a.Password, "pw");
    Set(a.DomainID, "d1");
    Set(a.AreaID, "a1");
    // A negative level shows that the number is written as signed decimal: the requests must end
    // in Level=-2.
    a.Level = -2;
    return a;
}

// As large as the biggest reply capacity in the ReplyLimits table, the 819,200 of QuerAreaInfo, so
// one buffer suits every raw-reply call. Earlier tests leave their replies in it, so a test that
// wants to check its bytes has to fill it first.
char g_out[819200];  // raw-reply output for the calls that do not look at it

// What AddAreaInfo reads after a "0"; the other operations ignore it.
const std::string kOkReply = "<response><result code=\"0\">ok</result><AreaID AreaID=\"A9\"/></response>";

// Pins down which command and which key each argument combination selects. For the add, delete and
// modify of areas, flag 0 means the area command and any other tested value, 1, 2, 7 or -1, the
// domain command. The table compares full text, so the order of the parameters counts as well as
// their values.
TEST(AreaAdminRequests, ExactBytesAndSelections) {
    struct Row {
        const char* name;
        Call call;
        std::string request;
    };
    // Several rows capture these two records by reference, so both must stay alive until
    // ExpectRequests has run the table.
    const AreaInfo area = SampleArea();
    const AdminInfo admin = SampleAdmin();
    // Hands each call its own copy because AddAreaInfo writes the AreaID of the reply into the
    // record it is given. With kOkReply the copy ends up holding "A9" while the captured original
    // keeps "a1" for the next use.
    auto addArea = [area](int32_t flag) {
        return [area, flag](ZaveHandle h) {
            AreaInfo copy = area;
            return QN_ZAVE_AddAreaInfo(h, flag, &copy);
        };
    };
    // The area argument steers the choice between area and domain, with different rules per
    // operation. A query goes by domain when the area is a null pointer, empty or "NULL"; a delete
    // of an administrator does so for a null pointer or "NULL", while an empty area still goes by
    // area and sends "AreaID=". The comparison is case-sensitive, so "null" is an ordinary area
    // id. The sign of an area query is reduced to 0 or 1: 5 and -1 both go out as sign=1.
    const Row rows[] = {
        {"domain add", addArea(1), Get("AddDomain", "DomainName=dn&DomainIP=10.0.0.1&UpDomainID=up&description=desc")},
        {"domain add, negative flag", addArea(-1),
         Get("AddDomain", "DomainName=dn&DomainIP=10.0.0.1&UpDomainID=up&description=desc")},
        {"area add", addArea(0), Get("AddArea", "AreaName=an&UpareaID=ua&domainID=d1")},
        {"domain delete", [](ZaveHandle h) { return QN_ZAVE_DeleAreaInfo(h, 2, "d1", "u", g_out); },
         Get("DeleteDomain", "DomainID=d1&User=u")},
        {"area delete", [](ZaveHandle h) { return QN_ZAVE_DeleAreaInfo(h, 0, "a1", "", g_out); },
         Get("DeleteArea", "AreaID=a1&User=")},
        {"domain modify", [&](ZaveHandle h) { return QN_ZAVE_PropAreaInfo(h, 7, &area, g_out); },
         Get("ModifyCurDomain",
             "DomainID=d1&DomainName=dn&DomainIP=10.0.0.1&UpDomainID=up&CSGIP=10.0.0.2&description=desc&DomainType=0")},
        {"area modify", [&](ZaveHandle h) { return QN_ZAVE_PropAreaInfo(h, 0, &area, g_out); },
         Get("EditArea", "AreaID=a1&AreaName=an&UpareaID=ua&DomainID=d1")},
        {"area query by domain, empty area",
         [](ZaveHandle h) { return QN_ZAVE_QuerAreaInfo(h, 0, "d1", "", g_out, 0, 0); },
         Get("QueryAdmin", "DomainID=d1&sign=0")},
        {"area query by domain, NULL area",
         [](ZaveHandle h) { return QN_ZAVE_QuerAreaInfo(h, 1, "d1", "NULL", g_out, 9, 9); },
         Get("QueryAdmin", "DomainID=d1&sign=1")},
        {"area query by domain, null area",
         [](ZaveHandle h) { return QN_ZAVE_QuerAreaInfo(h, 0, "d1", nullptr, g_out, 0, 0); },
         Get("QueryAdmin", "DomainID=d1&sign=0")},
        {"area query by area, sign 5", [](ZaveHandle h) { return QN_ZAVE_QuerAreaInfo(h, 5, "d1", "a1", g_out, 0, 0); },
         Get("QueryAdmin", "AreaID=a1&sign=1")},
        {"area query by area, null domain",
         [](ZaveHandle h) { return QN_ZAVE_QuerAreaInfo(h, -1, nullptr, "null", g_out, 0, 0); },
         Get("QueryAdmin", "AreaID=null&sign=1")},
        {"admin add", [&](ZaveHandle h) { return QN_ZAVE_AddAdminInfo(h, &admin); },
         Get("AddAdmin", "User=au&Password=pw&DomainID=d1&AreaID=a1&Level=-2")},
        {"admin modify", [&](ZaveHandle h) { return QN_ZAVE_PropAdminInfo(h, &admin); },
         Get("EditAdmin", "User=au&Password=pw&DomainID=d1&AreaID=a1&Level=-2")},
        {"admin delete by area", [](ZaveHandle h) { return QN_ZAVE_DeleAdminInfo(h, "u", "lu", "d1", "a1"); },
         Get("DeleteAdmin", "User=u&LoginUser=lu&AreaID=a1")},
        {"admin delete, empty area goes by area",
         [](ZaveHandle h) { return QN_ZAVE_DeleAdminInfo(h, "u", "lu", "d1", ""); },
         Get("DeleteAdmin", "User=u&LoginUser=lu&AreaID=")},
        {"admin delete, NULL area goes by domain",
         [](ZaveHandle h) { return QN_ZAVE_DeleAdminInfo(h, "u", "lu", "d1", "NULL"); },
         Get("DeleteAdmin", "User=u&LoginUser=lu&DomainID=d1")},
        {"admin delete, null area goes by domain",
         [](ZaveHandle h) { return QN_ZAVE_DeleAdminInfo(h, "u", "lu", "d1", nullptr); },
         Get("DeleteAdmin", "User=u&LoginUser=lu&DomainID=d1")},
        {"admin delete, null domain by area",
         [](ZaveHandle h) { return QN_ZAVE_DeleAdminInfo(h, "u", "lu", nullptr, "a1"); },
         Get("DeleteAdmin", "User=u&LoginUser=lu&AreaID=a1")},
        {"admin delete, empty user is sent", [](ZaveHandle h) { return QN_ZAVE_DeleAdminInfo(h, "", "", "d1", nullptr); },
         Get("DeleteAdmin", "User=&LoginUser=&DomainID=d1")},
        {"admin query by domain, empty area",
         [](ZaveHandle h) { return QN_ZAVE_QuerAdminInfo(h, "d1", "", "u", g_out); },
         Get("QueryAllAdmin", "User=u&DomainID=d1")},
        {"admin query by domain, NULL area",
         [](ZaveHandle h) { return QN_ZAVE_QuerAdminInfo(h, "d1", "NULL", "u", g_out); },
         Get("QueryAllAdmin", "User=u&DomainID=d1")},
        {"admin query by domain, null area",
         [](ZaveHandle h) { return QN_ZAVE_QuerAdminInfo(h, "d1", nullptr, "u", g_out); },
         Get("QueryAllAdmin", "User=u&DomainID=d1")},
        {"admin query by area", [](ZaveHandle h) { return QN_ZAVE_QuerAdminInfo(h, nullptr, "a1", "u", g_out); },
         Get("QueryAllAdmin", "User=u&AreaID=a1")},
        {"values go out unescaped", [](ZaveHandle h) { return QN_ZAVE_DeleAreaInfo(h, 1, "a&b=c d", "u", g_out); },
         Get("DeleteDomain", "DomainID=a&b=c d&User=u")},
    };
    ztest::ExpectRequests(rows, kOkReply);
}

// The coded-result operations of domains, areas and administrators: the code of the first
// "result" element, compared exactly.
TEST(AreaAdminCodes, EachCodeMapsByItsTable) {
    const AdminInfo admin = SampleAdmin();
    // Expected results per operation for the two codes that have a meaning. Add and modify pass a
    // 3 through as 3, whereas the administrator delete turns it into 0, the same as an unknown
    // code.
    struct Op {
        const char* name;
        Call call;
        int32_t onZero;
        int32_t onThree;
    };
    const Op ops[] = {
        {"AddAreaInfo domain", [](ZaveHandle h) { AreaInfo a = SampleArea(); return QN_ZAVE_AddAreaInfo(h, 1, &a); },
         1, 3},
        {"AddAreaInfo area", [](ZaveHandle h) { AreaInfo a = SampleArea(); return QN_ZAVE_AddAreaInfo(h, 0, &a); }, 1,
         3},
        {"AddAdminInfo", [&](ZaveHandle h) { return QN_ZAVE_AddAdminInfo(h, &admin); }, 1, 3},
        {"PropAdminInfo", [&](ZaveHandle h) { return QN_ZAVE_PropAdminInfo(h, &admin); }, 1, 3},
        {"DeleAdminInfo", [](ZaveHandle h) { return QN_ZAVE_DeleAdminInfo(h, "u", "lu", "d", "a"); }, 1, 0},
    };
    struct Reply {
        std::string body;
        const char* code;  // null: no code the table knows
    };
    // Present in every well-formed body because AddAreaInfo also returns 0 when a successful reply
    // lacks this element. With it in place, a 0 from that call can only come from the code under
    // test.
    const std::string areaId = "<AreaID AreaID=\"A9\"/>";
    // The near misses rule out looser ways of comparing. Read as a number, "00" and " 0" would
    // count as success, and a prefix match would take "33" for "3"; all of them must give 0.
    const Reply replies[] = {
        {"<response><result code=\"0\">x</result>" + areaId + "</response>", "0"},
        {"<response><result code=\"3\">x</result>" + areaId + "</response>", "3"},
        {"<response><result code=\"7\">x</result>" + areaId + "</response>", nullptr},
        {"<response><result code=\"33\">x</result>" + areaId + "</response>", nullptr},
        {"<response><result code=\"00\">x</result>" + areaId + "</response>", nullptr},
        {"<response><result code=\" 0\">x</result>" + areaId + "</response>", nullptr},
        {"<response><result code=\"\">x</result>" + areaId + "</response>", nullptr},
        {"<response><result>x</result>" + areaId + "</response>", nullptr},   // no code
        {"<response><other code=\"0\"/>" + areaId + "</response>", nullptr},  // no result
        {"this is not XML at all", nullptr},
    };
    // One session carries all 50 exchanges, five operations times ten replies. A reply that is
    // rejected must therefore still be consumed completely, or the next operation would read its
    // remains.
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const Op& op : ops) {
        for (const Reply& reply : replies) {
            s.server.ExpectRequest().Reply(reply.body);
            // A null code stands for "expect 0" whatever the operation. For DeleAdminInfo and the
            // "3" reply, the code is neither null nor "0", so onThree is chosen, which is 0 for
            // that row.
            const int32_t expected = reply.code == nullptr              ? 0
                                     : std::strcmp(reply.code, "0") == 0 ? op.onZero
                                                                         : op.onThree;
            EXPECT_EQ(op.call(s.handle), expected) << op.name << " / " << reply.body;
        }
    }
}

// The raw-reply operations copy whatever whole reply comes, failure codes included.
TEST(AreaAdminRawReplies, AnyWholeReplyIsCopied) {
    const AreaInfo area = SampleArea();
    struct Op {
        const char* name;
        std::function<int32_t(ZaveHandle, char*)> call;
    };
    const Op ops[] = {
        {"DeleAreaInfo", [](ZaveHandle h, char* out) { return QN_ZAVE_DeleAreaInfo(h, 1, "d", "u", out); }},
        {"PropAreaInfo", [&](ZaveHandle h, char* out) { return QN_ZAVE_PropAreaInfo(h, 0, &area, out); }},
        {"QuerAreaInfo", [](ZaveHandle h, char* out) { return QN_ZAVE_QuerAreaInfo(h, 0, "d", "", out, 0, 0); }},
        {"QuerAdminInfo", [](ZaveHandle h, char* out) { return QN_ZAVE_QuerAdminInfo(h, "d", "", "u", out); }},
    };
    const std::string body = "<response><result code=\"7\">no</result></response>";
    const std::size_t whole = HttpReply(body).size();
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const Op& op : ops) {
        std::vector<char> out(819200, 0x55);
        s.server.ExpectRequest().Reply(body);
        EXPECT_EQ(op.call(s.handle, out.data()), 1) << op.name;
        EXPECT_EQ(std::string(out.data()), body) << op.name;
        for (std::size_t i = body.size(); i < whole; ++i) ASSERT_EQ(out[i], 0) << op.name << " at " << i;
        EXPECT_EQ(static_cast<unsigned char>(out[whole]), 0x55) << op.name;
    }
}

// Every request and reply operation fails with 0 when the server closes instead of answering;
// a raw-reply output buffer stays untouched then.
TEST(AreaAdminFailures, NoReply) {
    const AdminInfo admin = SampleAdmin();
    // The area records are built inside their lambdas, while the administrator record is shared by
    // reference. The arguments would all be accepted, so a 0 from any of these calls is due to the
    // missing reply.
    const Call calls[] = {
        [](ZaveHandle h) { AreaInfo a = SampleArea(); return QN_ZAVE_AddAreaInfo(h, 0, &a); },
        [](ZaveHandle h) { return QN_ZAVE_DeleAreaInfo(h, 0, "a", "u", g_out); },
        [](ZaveHandle h) { AreaInfo a = SampleArea(); return QN_ZAVE_PropAreaInfo(h, 1, &a, g_out); },
        [](ZaveHandle h) { return QN_ZAVE_QuerAreaInfo(h, 0, "d", "a", g_out, 0, 0); },
        [&](ZaveHandle h) { return QN_ZAVE_AddAdminInfo(h, &admin); },
        [](ZaveHandle h) { return QN_ZAVE_DeleAdminInfo(h, "u", "lu", "d", nullptr); },
        [&](ZaveHandle h) { return QN_ZAVE_PropAdminInfo(h, &admin); },
        [](ZaveHandle h) { return QN_ZAVE_QuerAdminInfo(h, "d", "a", "u", g_out); },
    };
    // Other tests write replies into the shared buffer, so a known pattern has to be laid down
    // before the calls. Only the first 64 bytes are watched, which is where a copied reply would
    // begin.
    std::memset(g_out, 0x55, 64);
    for (std::size_t i = 0; i < std::size(calls); ++i) {
        // Each call gets a new session because the scripted close ends the connection; a second
        // call on the same one would fail for that reason instead of its own.
        LoopbackSession s;
        ASSERT_NE(s.handle, nullptr);
        s.server.ExpectRequest().Close();
        EXPECT_EQ(calls[i](s.handle), 0) << "call " << i;
        // Exactly one request proves two things: the call was not refused before sending, and it
        // did not try again after the connection was closed.
        EXPECT_EQ(s.Requests().size(), 1u) << "call " << i;
    }
    // Checking once after the loop is enough, since a write by any of the eight calls would still
    // be visible here.
    for (int i = 0; i < 64; ++i) ASSERT_EQ(static_cast<unsigned char>(g_out[i]), 0x55) << i;
}

// Covers the refusals that must happen before anything is sent: a required pointer that is null, a
// "NULL" user for the administrator delete and query, a CR or LF in a value, and a parameter text
// that is too long. A domain is required only when the call goes by domain, so the rows with a
// null domain pair it with an area that selects the domain.
TEST(AreaAdminGuards, RefusedWithNothingSent) {
    const AreaInfo area = SampleArea();
    const AdminInfo admin = SampleAdmin();
    AreaInfo crlfArea = SampleArea();
    // In HTTP a line break ends the request line, and "X: 1" would then be taken as a header. The
    // break sits in AreaName, which only the area commands send, so the rows using this record
    // pass flag 0.
    Set(crlfArea.AreaName, "a\r\nX: 1");
    const std::string longText(600, 'x');
    // The [=] lambdas copy this pointer and not the characters, so longText has to outlive the
    // table. Its 600 characters exceed the 512-byte parameter text on their own, whatever key
    // precedes them.
    const char* lng = longText.c_str();
    struct Row {
        const char* name;
        Call call;
    };
    const Row rows[] = {
        {"add, null record", [](ZaveHandle h) { return QN_ZAVE_AddAreaInfo(h, 1, nullptr); }},
        {"add area with CR LF", [&](ZaveHandle h) { return QN_ZAVE_AddAreaInfo(h, 0, &crlfArea); }},
        {"delete, null id", [](ZaveHandle h) { return QN_ZAVE_DeleAreaInfo(h, 1, nullptr, "u", g_out); }},
        {"delete, null user", [](ZaveHandle h) { return QN_ZAVE_DeleAreaInfo(h, 0, "a", nullptr, g_out); }},
        {"delete, null out", [](ZaveHandle h) { return QN_ZAVE_DeleAreaInfo(h, 0, "a", "u", nullptr); }},
        {"delete, id over the parameter text", [=](ZaveHandle h) { return QN_ZAVE_DeleAreaInfo(h, 0, lng, "u", g_out); }},
        {"modify, null record", [](ZaveHandle h) { return QN_ZAVE_PropAreaInfo(h, 1, nullptr, g_out); }},
        {"modify, null out", [&](ZaveHandle h) { return QN_ZAVE_PropAreaInfo(h, 1, &area, nullptr); }},
        {"modify area with CR LF", [&](ZaveHandle h) { return QN_ZAVE_PropAreaInfo(h, 0, &crlfArea, g_out); }},
        {"area query, null domain by domain",
         [](ZaveHandle h) { return QN_ZAVE_QuerAreaInfo(h, 0, nullptr, "", g_out, 0, 0); }},
        {"area query, null domain and area",
         [](ZaveHandle h) { return QN_ZAVE_QuerAreaInfo(h, 0, nullptr, nullptr, g_out, 0, 0); }},
        {"area query, null out", [](ZaveHandle h) { return QN_ZAVE_QuerAreaInfo(h, 0, "d", "a", nullptr, 0, 0); }},
        {"area query, LF in the area", [](ZaveHandle h) { return QN_ZAVE_QuerAreaInfo(h, 0, "d", "a\nb", g_out, 0, 0); }},
        {"area query, long area", [=](ZaveHandle h) { return QN_ZAVE_QuerAreaInfo(h, 0, "d", lng, g_out, 0, 0); }},
        {"admin add, null record", [](ZaveHandle h) { return QN_ZAVE_AddAdminInfo(h, nullptr); }},
        {"admin modify, null record", [](ZaveHandle h) { return QN_ZAVE_PropAdminInfo(h, nullptr); }},
        {"admin delete, null user", [](ZaveHandle h) { return QN_ZAVE_DeleAdminInfo(h, nullptr, "lu", "d", "a"); }},
        {"admin delete, NULL user", [](ZaveHandle h) { return QN_ZAVE_DeleAdminInfo(h, "NULL", "lu", "d", "a"); }},
        {"admin delete, domain and area null",
         [](ZaveHandle h) { return QN_ZAVE_DeleAdminInfo(h, "u", "lu", nullptr, nullptr); }},
        {"admin delete, null login user", [](ZaveHandle h) { return QN_ZAVE_DeleAdminInfo(h, "u", nullptr, "d", "a"); }},
        {"admin delete, NULL area and null domain",
         [](ZaveHandle h) { return QN_ZAVE_DeleAdminInfo(h, "u", "lu", nullptr, "NULL"); }},
        {"admin delete, long login user",
         [=](ZaveHandle h) { return QN_ZAVE_DeleAdminInfo(h, "u", lng, "d", "a"); }},
        {"admin query, null user", [](ZaveHandle h) { return QN_ZAVE_QuerAdminInfo(h, "d", "a", nullptr, g_out); }},
        {"admin query, NULL user", [](ZaveHandle h) { return QN_ZAVE_QuerAdminInfo(h, "d", "a", "NULL", g_out); }},
        {"admin query, null domain by domain",
         [](ZaveHandle h) { return QN_ZAVE_QuerAdminInfo(h, nullptr, "NULL", "u", g_out); }},
        {"admin query, null out", [](ZaveHandle h) { return QN_ZAVE_QuerAdminInfo(h, "d", "a", "u", nullptr); }},
        {"admin query, CR in the user", [](ZaveHandle h) { return QN_ZAVE_QuerAdminInfo(h, "d", "a", "u\r", g_out); }},
        {"admin query, long user", [=](ZaveHandle h) { return QN_ZAVE_QuerAdminInfo(h, "d", "a", lng, g_out); }},
    };
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    // No reply is scripted for these calls. All rows run on one live session, so the handle cannot
    // be the cause of a 0.
    for (const Row& row : rows) EXPECT_EQ(row.call(s.handle), 0) << row.name;
    // One check after all rows suffices, because bytes sent by any of them would have piled up on
    // the server. The login is left out of the comparison, being the only traffic this session may
    // have.
    EXPECT_EQ(s.SettledReceivedAfterLogin(), "");

    // A null handle is refused by every export, the do-nothing ones included.
    AreaInfo a = SampleArea();
    // The remaining arguments are ordinary values, so the handle alone explains each 0. This
    // matters for the two QuerNext calls, which return 1 on a live handle without looking at a
    // reply.
    EXPECT_EQ(QN_ZAVE_AddAreaInfo(nullptr, 0, &a), 0);
    EXPECT_EQ(QN_ZAVE_DeleAreaInfo(nullptr, 0, "a", "u", g_out), 0);
    EXPECT_EQ(QN_ZAVE_PropAreaInfo(nullptr, 0, &a, g_out), 0);
    EXPECT_EQ(QN_ZAVE_QuerAreaInfo(nullptr, 0, "d", "a", g_out, 0, 0), 0);
    EXPECT_EQ(QN_ZAVE_QuerNextAreaInfo(nullptr, 0, 0, 0, 0), 0);
    EXPECT_EQ(QN_ZAVE_AddAdminInfo(nullptr, &admin), 0);
    EXPECT_EQ(QN_ZAVE_DeleAdminInfo(nullptr, "u", "lu", "d", "a"), 0);
    EXPECT_EQ(QN_ZAVE_PropAdminInfo(nullptr, &admin), 0);
    EXPECT_EQ(QN_ZAVE_QuerAdminInfo(nullptr, "d", "a", "u", g_out), 0);
    EXPECT_EQ(QN_ZAVE_QuerNextAdminInfo(nullptr, 0, 0, 0, 0), 0);
}

// The parameter text with its NUL must fit 512 bytes: "AreaID=" + 497 + "&User=u" is 511.
TEST(AreaAdminGuards, ParameterTextLimitIsExact) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    const std::string fits(497, 'a');
    const std::string over(498, 'a');
    // The refused length goes first because the emptiness check after it only works while nothing
    // has been sent. With 498 characters the text is 7 + 498 + 7 = 512 long, which leaves no byte
    // for the NUL.
    EXPECT_EQ(QN_ZAVE_DeleAreaInfo(s.handle, 0, over.c_str(), "u", g_out), 0);
    EXPECT_EQ(s.SettledReceivedAfterLogin(), "");
    // A body that is not XML is enough here, since the area delete copies its reply without
    // parsing it.
    s.server.ExpectRequest().Reply("ok");
    EXPECT_EQ(QN_ZAVE_DeleAreaInfo(s.handle, 0, fits.c_str(), "u", g_out), 1);
    EXPECT_EQ(s.LastRequest(), Get("DeleteArea", "AreaID=" + fits + "&User=u"));
}

TEST(AreaAdminQuerNext, ReturnOneSendNothingAndDrain) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    // An unsolicited message waits on the connection; the do-nothing export itself discards
    // it (nothing is left to read afterwards), so the following delete reads its own reply.
    for (auto next : {QN_ZAVE_QuerNextAreaInfo, QN_ZAVE_QuerNextAdminInfo}) {
        // The waiting message is deliberately not XML. If the delete further down took it for its
        // own reply, it would return 0 instead of the expected 1.
        s.server.Send(HttpReply("stale, not XML"));
        // Waiting for the arrival closes a race: a message still under way when the export runs
        // could not be discarded by it, and would then be read as the reply to the delete.
        ASSERT_TRUE(ztest::WaitArrived(s.handle));
        EXPECT_EQ(next(s.handle, 1, 2, 3, 4), 1);
        // Asked between the export and the delete, so the credit for emptying the connection goes
        // to the export and not to some clean-up at the start of the next request.
        EXPECT_FALSE(ztest::WaitArrived(s.handle, 0));
        s.server.ExpectRequest().Reply(Coded("0"));
        EXPECT_EQ(QN_ZAVE_DeleAdminInfo(s.handle, "u", "lu", "d", nullptr), 1);
    }
    // Two rounds with one delete each make two requests, so neither QuerNext call has sent
    // anything.
    EXPECT_EQ(s.Requests().size(), 2u);
}

TEST(AddAreaInfo, AreaIdReadBack) {
    // Longer than the 32-byte AreaID field, so 31 characters and the NUL must remain of the 40.
    const std::string longId(40, 'L');
    struct Row {
        const char* name;
        int32_t flag;
        std::string reply;
        int32_t result;
        std::string areaId;  // the field afterwards
    };
    // The code is judged first, and only "0" leads on to the AreaID element. From there the first
    // such element at any depth counts, even one placed before the result. A missing element or
    // attribute turns the success into 0, but an attribute that is present and empty still yields
    // 1 and keeps the old id. A domain add follows the same path as an area add.
    const Row rows[] = {
        {"copied", 0, "<response><result code=\"0\"/><AreaID AreaID=\"A77\"/></response>", 1, "A77"},
        {"copied for a domain add too", 1, "<response><result code=\"0\"/><AreaID AreaID=\"D5\"/></response>", 1, "D5"},
        {"anywhere in the document", 0, "<response><result code=\"0\"/><x><AreaID AreaID=\"deep\"/></x></response>", 1,
         "deep"},
        {"the first element", 0,
         "<response><AreaID AreaID=\"first\"/><result code=\"0\"/><AreaID AreaID=\"second\"/></response>", 1, "first"},
        {"empty keeps the old", 0, "<response><result code=\"0\"/><AreaID AreaID=\"\"/></response>", 1, "a1"},
        {"no element fails", 0, "<response><result code=\"0\"/></response>", 0, "a1"},
        {"no attribute fails", 0, "<response><result code=\"0\"/><AreaID>A8</AreaID></response>", 0, "a1"},
        {"code 3 reads nothing", 0, "<response><result code=\"3\"/><AreaID AreaID=\"A8\"/></response>", 3, "a1"},
        {"code 7 reads nothing", 0, "<response><result code=\"7\"/><AreaID AreaID=\"A8\"/></response>", 0, "a1"},
        {"cut to the field", 0, "<response><result code=\"0\"/><AreaID AreaID=\"" + longId + "\"/></response>", 1,
         longId.substr(0, 31)},
    };
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const Row& row : rows) {
        // A new record per row keeps an id stored by one row from passing as the unchanged "a1" of
        // the next.
        AreaInfo area = SampleArea();
        const AreaInfo before = area;
        s.server.ExpectRequest().Reply(row.reply);
        EXPECT_EQ(QN_ZAVE_AddAreaInfo(s.handle, row.flag, &area), row.result) << row.name;
        // strnlen bounds the read to the field, so a missing terminator shows up as a failed
        // comparison and not as a read into the neighbouring field. The line after it demands the
        // terminator explicitly.
        EXPECT_EQ(std::string(area.AreaID, strnlen(area.AreaID, sizeof area.AreaID)), row.areaId) << row.name;
        EXPECT_EQ(area.AreaID[sizeof area.AreaID - 1], '\0') << row.name;
        // Nothing but AreaID changes.
        std::memcpy(area.AreaID, before.AreaID, sizeof area.AreaID);
        // With AreaID put back, the two records must match byte for byte. Comparing the whole
        // object covers Reserved and every other field without naming them, including ones added
        // later.
        EXPECT_EQ(std::memcmp(&area, &before, sizeof area), 0) << row.name;
    }
}

// An empty AreaID is told on the attribute's own text: in a code page whose narrow texts carry
// escape bytes (ISO-2022-KR) it keeps the old ID too, and a present one is copied as narrow
// text of the code page.
TEST(AddAreaInfo, AnEmptyAreaIdKeepsTheOldInEveryCodePage) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const char* locale : {"C.UTF-8", "zh_CN.GBK", "ko_KR.ISO-2022-KR"}) {
        SCOPED_TRACE(locale);
        ztest::ScopedLocale codeSet(locale);
        AreaInfo area = SampleArea();
        s.server.ExpectRequest().Reply("<response><result code=\"0\"/><AreaID AreaID=\"\"/></response>");
        EXPECT_EQ(QN_ZAVE_AddAreaInfo(s.handle, 0, &area), 1);
        EXPECT_EQ(std::string(area.AreaID), "a1");
        s.server.ExpectRequest().Reply("<response><result code=\"0\"/><AreaID AreaID=\"A\xE4\xB8\xAD\"/></response>");
        EXPECT_EQ(QN_ZAVE_AddAreaInfo(s.handle, 0, &area), 1);
        EXPECT_EQ(std::string(area.AreaID), zplat::WideToAnsi(u"A\u4E2D"));
        s.server.ExpectRequest().Reply("<response><result code=\"0\"/><AreaID/></response>");
        EXPECT_EQ(QN_ZAVE_AddAreaInfo(s.handle, 0, &area), 0);  // a missing attribute fails
    }
}

// Fields filled to their full width without a NUL are read up to the width and no further.
TEST(AreaAdminRequests, FullWidthFieldsAreReadToTheirWidth) {
    auto area = std::make_unique<AreaInfo>();  // on the heap, so a read past the end is caught
    // Fills everything, Reserved included, so there is no NUL anywhere in the object to stop an
    // overrun early. A 'z' in a request would reveal bytes taken from outside the named fields.
    std::memset(area.get(), 'z', sizeof *area);
    // One letter per field: a read that runs on into a neighbour adds a different letter to the
    // value and breaks the comparison.
    std::memset(area->DomainName, 'N', sizeof area->DomainName);
    std::memset(area->DomainID, 'D', sizeof area->DomainID);
    std::memset(area->UpDomainID, 'U', sizeof area->UpDomainID);
    std::memset(area->DomainIP, 'I', sizeof area->DomainIP);
    std::memset(area->CSGIP, 'C', sizeof area->CSGIP);
    std::memset(area->description, 'd', sizeof area->description);
    std::memset(area->AreaName, 'n', sizeof area->AreaName);
    std::memset(area->AreaID, 'a', sizeof area->AreaID);
    std::memset(area->UpareaID, 'u', sizeof area->UpareaID);
    auto admin = std::make_unique<AdminInfo>();
    std::memset(admin->User, 'U', sizeof admin->User);
    std::memset(admin->Password, 'P', sizeof admin->Password);
    std::memset(admin->DomainID, 'D', sizeof admin->DomainID);
    std::memset(admin->AreaID, 'A', sizeof admin->AreaID);
    // Four non-zero bytes, so the number offers no NUL to stop at either. In the request it
    // appears as the decimal 1094795585.
    admin->Level = 0x41414141;
    // The expected values spell out the field widths: 128 for description, 16 for DomainIP and 32
    // for the others of AreaInfo. AdminInfo has 32 for User and Password but 64 for its two ids.
    // The longest text here, the domain modify, comes to 348 characters.
    const std::string N(32, 'N'), D(32, 'D'), U(32, 'U'), I(16, 'I'), C(32, 'C'), d(128, 'd'), n(32, 'n'),
        a(32, 'a'), u(32, 'u');
    struct Row {
        Call call;
        std::string request;
    };
    const Row rows[] = {
        {[&](ZaveHandle h) { return QN_ZAVE_PropAreaInfo(h, 1, area.get(), g_out); },
         Get("ModifyCurDomain", "DomainID=" + D + "&DomainName=" + N + "&DomainIP=" + I + "&UpDomainID=" + U +
                                    "&CSGIP=" + C + "&description=" + d + "&DomainType=0")},
        {[&](ZaveHandle h) { return QN_ZAVE_PropAreaInfo(h, 0, area.get(), g_out); },
         Get("EditArea", "AreaID=" + a + "&AreaName=" + n + "&UpareaID=" + u + "&DomainID=" + D)},
        {[&](ZaveHandle h) { return QN_ZAVE_AddAdminInfo(h, admin.get()); },
         Get("AddAdmin", "User=" + std::string(32, 'U') + "&Password=" + std::string(32, 'P') + "&DomainID=" +
                             std::string(64, 'D') + "&AreaID=" + std::string(64, 'A') + "&Level=1094795585")},
    };
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const Row& row : rows) {
        s.server.ExpectRequest().Reply(Coded("0"));
        EXPECT_EQ(row.call(s.handle), 1);
        EXPECT_EQ(s.LastRequest(), row.request);
    }
    s.server.ExpectRequest().Reply(Coded("0"));
    EXPECT_EQ(QN_ZAVE_AddAreaInfo(s.handle, 0, area.get()), 0);  // no AreaID element in the reply
    // The add spells its key domainID with a small d, while the EditArea request above uses
    // DomainID. The two must not be unified, since the exact bytes are compared.
    EXPECT_EQ(s.LastRequest(), Get("AddArea", "AreaName=" + n + "&UpareaID=" + u + "&domainID=" + D));
}

TEST(AreaAdminRequests, NoPasswordByteInTheTrace) {
    AdminInfo admin = SampleAdmin();
    // The '&', the blank and the '=' lie inside the password on purpose. Masking that looked for
    // the next '&' in the finished text would blank only the "p" and leave "w x=1" in the trace.
    Set(admin.Password, "p&w x=1");
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (auto op : {QN_ZAVE_AddAdminInfo, QN_ZAVE_PropAdminInfo}) {
        // A capture per operation, so that All() holds the trace of a single request.
        ztest::TraceCapture trace;
        s.server.ExpectRequest().Reply(Coded("0"));
        EXPECT_EQ(op(s.handle, &admin), 1);
        const std::string command = op == QN_ZAVE_AddAdminInfo ? "AddAdmin" : "EditAdmin";
        EXPECT_EQ(s.LastRequest(), Get(command, "User=au&Password=p&w x=1&DomainID=d1&AreaID=a1&Level=-2"));
        // The key stays and just its value disappears from the trace, while the request checked
        // before still carries the full password. Since the entire trace is compared, a further
        // line with the password would fail as well.
        EXPECT_EQ(trace.All(), Get(command, "User=au&Password=&DomainID=d1&AreaID=a1&Level=-2") + "\n");
    }
}

// The reply must fit its buffer (header and body): exactly the size is read, one byte more
// is read to its end and dropped, and the session stays in step.
TEST(AreaAdminBuffers, ReplyLimits) {
    const AdminInfo admin = SampleAdmin();
    // Acceptable to every operation in the table: the code satisfies the coded-result ones, the
    // AreaID element is needed by AddAreaInfo, and the raw-reply ones take any text.
    const std::string ok = "<response><result code=\"0\"/><AreaID AreaID=\"A9\"/></response>";
    struct Row {
        const char* name;
        std::function<int32_t(ZaveHandle, char*)> call;
        std::size_t capacity;
    };
    // The capacities belong to the operations and are not uniform: 1,024 for five of them, 10,214
    // for PropAdminInfo, 819,200 for QuerAreaInfo and 409,600 for QuerAdminInfo. The lambdas of
    // the coded-result operations ignore the output pointer.
    const Row rows[] = {
        {"AddAreaInfo", [](ZaveHandle h, char*) { AreaInfo a = SampleArea(); return QN_ZAVE_AddAreaInfo(h, 0, &a); },
         1024},
        {"DeleAreaInfo", [](ZaveHandle h, char* out) { return QN_ZAVE_DeleAreaInfo(h, 0, "a", "u", out); }, 1024},
        {"PropAreaInfo",
         [](ZaveHandle h, char* out) { AreaInfo a = SampleArea(); return QN_ZAVE_PropAreaInfo(h, 0, &a, out); }, 1024},
        {"AddAdminInfo", [&](ZaveHandle h, char*) { return QN_ZAVE_AddAdminInfo(h, &admin); }, 1024},
        {"DeleAdminInfo", [](ZaveHandle h, char*) { return QN_ZAVE_DeleAdminInfo(h, "u", "l", "d", "a"); }, 1024},
        {"PropAdminInfo", [&](ZaveHandle h, char*) { return QN_ZAVE_PropAdminInfo(h, &admin); }, 10214},
        {"QuerAreaInfo", [](ZaveHandle h, char* out) { return QN_ZAVE_QuerAreaInfo(h, 0, "d", "", out, 0, 0); },
         819200},
        {"QuerAdminInfo", [](ZaveHandle h, char* out) { return QN_ZAVE_QuerAdminInfo(h, "d", "", "u", out); }, 409600},
    };
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    std::vector<char> out(819200 + 16);
    for (const Row& row : rows) {
        const std::string fits = dtest::PaddedReply(ok, row.capacity);
        const std::string over = dtest::PaddedReply(ok, row.capacity + 1);
        // These two checks guard the test itself: if the padding were off by a byte, the limit
        // would be probed in the wrong place.
        ASSERT_EQ(fits.size(), row.capacity);
        ASSERT_EQ(over.size(), row.capacity + 1);
        // Send is used where the text already includes its header; Reply is given only a body.
        s.server.ExpectRequest().Send(fits);
        EXPECT_EQ(row.call(s.handle, out.data()), 1) << row.name;
        s.server.ExpectRequest().Send(over);
        EXPECT_EQ(row.call(s.handle, out.data()), 0) << row.name;
        // Shows that the oversized reply was read to its last byte. Had the surplus byte stayed on
        // the connection, it would stand in front of this reply and spoil it.
        s.server.ExpectRequest().Reply(ok);
        EXPECT_EQ(row.call(s.handle, out.data()), 1) << row.name << " after the dropped reply";
    }
}

TEST(AreaAdminCom, CodedResultsNeedComOnTheThread) {
    // The coded-result operations do not initialise COM themselves: on a thread where
    // nobody did, the reply document cannot be created.
    int32_t result = -1;
    // COM is initialised per thread, so a new thread is the way to get one without it, whatever
    // the test runner's own thread has done. The false argument keeps the session from setting COM
    // up.
    std::thread([&] {
        LoopbackSession s(false);
        // Leaving early keeps result at -1, so a session that could not be opened fails the test
        // instead of passing as the expected 0.
        if (s.handle == nullptr) return;
        s.server.ExpectRequest().Reply(Coded("0"));
        // The same call with the same reply returns 1 in ReturnOneSendNothingAndDrain, so the
        // missing COM is the only difference that can produce the 0.
        result = QN_ZAVE_DeleAdminInfo(s.handle, "u", "lu", "d", nullptr);
    }).join();
    EXPECT_EQ(result, 0);
}

}  // namespace
