// The requests of the TV-wall and window-layout exports, their result codes, their guards,
// the extra trace of the base add and the COM rules of the two reading operations.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/session_fixture.h"
#include "tvwall_test_support.h"
#include "zave/tvwall.h"
#include "zplat/com.h"

namespace {

using namespace tvwall_test;
using ztest::LoopbackSession;
using ztest::TraceCapture;

using Call = std::function<int32_t(ZaveHandle)>;

// Drives the exports over a loopback session whose server follows a script, then checks the bytes
// sent, the result code and the caller's buffer or record. Small builders bind an export to its
// arguments as a Call that needs only the handle, so tables can pair an operation with its
// expected request or reply. The server's reaction is queued before the call, because the call
// waits for its reply. Kind travels as the first byte of the caller's buffer or as IsWndMode in
// the record. Tests that loop over one session depend on each scripted step being used up before
// the next case.
const std::string kLongName(500, 'n');

// GetTvwallID with the selector byte given and the ID written to `out` (when not null).
Call GetId(unsigned char selector, std::string* out = nullptr, const char* domain = "d1", const char* area = "a1",
           const char* name = "n1") {
    // The captures are copies, but of the pointers, not of the text. The strings and `out` must
    // therefore outlive the Call; literals and the constant above do.
    return [=](ZaveHandle h) {
        // One buffer serves both directions: byte 0 carries the selector in, and the ID comes back
        // over it from the same place. The other bytes start at zero, so a short ID such as "w9"
        // reads back as a terminated string.
        char buffer[32] = {static_cast<char>(selector)};
        const int32_t r = QN_ZAVE_GetTvwallID(h, domain, area, name, 7, buffer);
        if (out != nullptr) *out = buffer;
        return r;
    };
}

// Builds the list query. As with the ID request, the selector goes in as byte 0 of the buffer that
// later receives the reply text, so the buffer has to be set up again for each call.
Call AreaList(unsigned char selector, const char* domain, const char* area, std::string* out = nullptr) {
    return [=](ZaveHandle h) {
        // The size equals the `replyBuffer` value used for this operation in the result-code test,
        // where a reply of exactly that many characters already fails. It lives on the heap
        // because 400 KB is a lot for a thread's stack.
        std::vector<char> buffer(409600, 0);
        buffer[0] = static_cast<char>(selector);
        const int32_t r = QN_ZAVE_QuerOneAreaTvwallInfos(h, domain, area, buffer.data());
        if (out != nullptr) *out = buffer.data();
        return r;
    };
}

// An export that takes a record, called with the record of the kind given (changed by `edit`).
Call WithInfo(int32_t (*exportFn)(ZaveHandle, const TvwallInfo*), Kind kind,
              std::function<void(TvwallInfo&)> edit = nullptr) {
    // The record is built inside the lambda, so a Call that is run many times starts from the same
    // values each time, and an edit from one run cannot leak into the next.
    return [=](ZaveHandle h) {
        TvwallInfo info = MakeInfo(kind);
        // The default argument gives an empty std::function, and calling one throws
        // std::bad_function_call, hence the test.
        if (edit) edit(info);
        return exportFn(h, &info);
    };
}

// The ID is passed separately from the record, so the record's own ID "t1" plays no part in the
// expected request: an empty `id` gives "TVID=" on the wire. The record supplies the kind and
// receives the answer.
Call QueryOne(Kind kind, const char* id) {
    return [=](ZaveHandle h) {
        TvwallInfo info = MakeInfo(kind);
        return QN_ZAVE_QuerOneTvwallInfos(h, id, &info);
    };
}

// Smallest reply with a result code, used for the operations that return only success or failure
// and for the list query, which hands the text on.
std::string Coded(const std::string& code) {
    return "<response><result code=\"" + code + "\">message</result></response>";
}
// The code on the first child of response, then the ID holder.
std::string IdReply(const std::string& code) {
    // The item carries both the layout and the wall attribute with the same value, so one reply
    // fits either kind and the test expects "w9" for both.
    return "<response><result code=\"" + code + "\"/><IDs><Item WndModeID=\"w9\" TVID=\"w9\"/></IDs></response>";
}
// A complete but empty item: no windows, no monitors and a 1 by 1 split. The query can then
// succeed on the code alone, without entries to read.
std::string OneReply(const std::string& code) {
    return "<response><result code=\"" + code +
           "\"/><WndCount>0</WndCount><MonitorCount>0</MonitorCount><SplitX>1</SplitX><SplitY>1</SplitY></response>";
}

// Pins parameter names, their order and the request form for each operation. Parameter order is
// part of the comparison because whole requests are compared as strings. Cases with empty values
// that are still sent belong here; those that must be refused are in the guard test.
TEST(TvwallRequests, ExactBytesForBothKinds) {
    struct Case {
        std::string label;
        Call call;
        std::string request;
        std::string reply;  // empty: none is sent (the answer-only upload)
        int32_t result;
    };
    // Values come from MakeInfo: No 7, Name n1, split 2 by 3. The layout add appends Reserve1=0 to
    // this, although MakeInfo fills Reserved with a nonzero pattern, so the expected 0 is not that
    // field's value. The layout change sends the base without the suffix.
    const std::string layoutBase = "WndModeID=t1&WndModeNo=7&WndModeName=n1&SplitX=2&SplitY=3";
    const std::string wallBase = "AreaID=a1&DomainID=d1&TVID=t1&TVNO=7&Name=n1&SplitX=2&SplitY=3";
    // Two selection rules are fixed by these rows. Only the byte value 1 selects a layout; the
    // character '1' is byte 49 and gives a wall, as does byte 2. In the list query the area wins
    // when it has text other than "NULL"; otherwise the domain is sent, so area "a2" with no
    // domain gives AreaID=a2, while area "NULL" with an empty domain still sends "DomainID=".
    const std::vector<Case> cases = {
        {"GetTvwallID layout", GetId(1), Get("GetWndModeID", "WndModeName=n1&WndModeNo=7"), IdReply("0"), 1},
        {"GetTvwallID wall", GetId(0), Get("TWConfig", "AreaID=a1&DomainID=d1&Name=n1&TVNO=7"), IdReply("0"), 1},
        {"GetTvwallID character 1 is a wall", GetId('1'), Get("TWConfig", "AreaID=a1&DomainID=d1&Name=n1&TVNO=7"),
         IdReply("0"), 1},
        {"GetTvwallID byte 2 is a wall", GetId(2), Get("TWConfig", "AreaID=a1&DomainID=d1&Name=n1&TVNO=7"),
         IdReply("0"), 1},
        {"GetTvwallID layout sends no area", GetId(1, nullptr, "d1", nullptr),
         Get("GetWndModeID", "WndModeName=n1&WndModeNo=7"), IdReply("0"), 1},
        {"GetTvwallID wall with an empty area", GetId(0, nullptr, "d1", ""),
         Get("TWConfig", "AreaID=&DomainID=d1&Name=n1&TVNO=7"), IdReply("0"), 1},
        {"AddTvwallBase layout", WithInfo(QN_ZAVE_AddTvwallBase, Kind::Layout),
         Post("AddBasicWndModeInfo", layoutBase + "&Reserve1=0"), Coded("0"), 1},
        {"AddTvwallBase wall", WithInfo(QN_ZAVE_AddTvwallBase, Kind::Wall), Post("TWConfigModify", wallBase),
         Coded("0"), 1},
        {"AddTvwallBase layout with an empty ID", WithInfo(QN_ZAVE_AddTvwallBase, Kind::Layout,
                                                           [](TvwallInfo& i) { Set(i.ID, ""); }),
         Post("AddBasicWndModeInfo", "WndModeID=&WndModeNo=7&WndModeName=n1&SplitX=2&SplitY=3&Reserve1=0"),
         Coded("0"), 1},
        {"PropTvwallBase layout", WithInfo(QN_ZAVE_PropTvwallBase, Kind::Layout),
         Get("ModifyBasicWndModeInfo", layoutBase, 20002), Coded("0"), 1},
        {"PropTvwallBase wall", WithInfo(QN_ZAVE_PropTvwallBase, Kind::Wall),
         Get("ModifyTWBasicInfo", wallBase, 20002), Coded("0"), 1},
        {"PropTvwallBase wall with an empty domain", WithInfo(QN_ZAVE_PropTvwallBase, Kind::Wall,
                                                              [](TvwallInfo& i) { Set(i.DomainID, ""); }),
         Get("ModifyTWBasicInfo", "AreaID=a1&DomainID=&TVID=t1&TVNO=7&Name=n1&SplitX=2&SplitY=3", 20002),
         Coded("0"), 1},
        {"PropTvwallCont layout", WithInfo(QN_ZAVE_PropTvwallCont, Kind::Layout),
         Get("ModifyDetailedWndModeInfo", "WndModeID=t1", 20002), Coded("0"), 1},
        {"PropTvwallCont wall", WithInfo(QN_ZAVE_PropTvwallCont, Kind::Wall),
         Get("ModfiyTWDetailedInfo", "TVID=t1", 20002), Coded("0"), 1},
        {"QuerOneAreaTvwallInfos layout by area", AreaList(1, "d1", "a1"),
         Get("QueryWndModeInfoList", "AreaID=a1"), Coded("0"), 1},
        {"QuerOneAreaTvwallInfos wall by area", AreaList(0, "d1", "a1"), Get("QueryTWList", "AreaID=a1"),
         Coded("0"), 1},
        {"QuerOneAreaTvwallInfos wall, area NULL", AreaList(0, "d1", "NULL"), Get("QueryTWList", "DomainID=d1"),
         Coded("0"), 1},
        {"QuerOneAreaTvwallInfos layout, area empty", AreaList(1, "d1", ""),
         Get("QueryWndModeInfoList", "DomainID=d1"), Coded("0"), 1},
        {"QuerOneAreaTvwallInfos layout, area null", AreaList(1, "d1", nullptr),
         Get("QueryWndModeInfoList", "DomainID=d1"), Coded("0"), 1},
        {"QuerOneAreaTvwallInfos wall, area NULL and no domain", AreaList(0, "", "NULL"),
         Get("QueryTWList", "DomainID="), Coded("0"), 1},
        {"QuerOneAreaTvwallInfos wall, area without domain", AreaList(0, "", "a2"), Get("QueryTWList", "AreaID=a2"),
         Coded("0"), 1},
        {"QuerOneTvwallInfos layout", QueryOne(Kind::Layout, "t1"), Get("QueryWndModeInfo", "WndModeID=t1"),
         OneReply("0"), 1},
        {"QuerOneTvwallInfos wall", QueryOne(Kind::Wall, "t1"), Get("QueryTWConfig", "TVID=t1"), OneReply("0"), 1},
        {"QuerOneTvwallInfos wall, empty ID", QueryOne(Kind::Wall, ""), Get("QueryTWConfig", "TVID="),
         OneReply("0"), 1},
        {"QuerOneTvwallInfos layout, empty ID", QueryOne(Kind::Layout, ""), Get("QueryWndModeInfo", "WndModeID="),
         OneReply("0"), 1},
        {"DeleteTvwall layout", WithInfo(QN_ZAVE_DeleteTvwall, Kind::Layout), Get("DeleteWndModeInfo", "WndModeID=t1"),
         Coded("0"), 1},
        {"DeleteTvwall wall", WithInfo(QN_ZAVE_DeleteTvwall, Kind::Wall), Get("TWConfigDelete", "TVID=t1"),
         Coded("0"), 1},
        {"DeleteTvwall wall, empty ID", WithInfo(QN_ZAVE_DeleteTvwall, Kind::Wall, [](TvwallInfo& i) { Set(i.ID, ""); }),
         Get("TWConfigDelete", "TVID="), Coded("0"), 1},
        {"DeleteTvwall layout, empty ID",
         WithInfo(QN_ZAVE_DeleteTvwall, Kind::Layout, [](TvwallInfo& i) { Set(i.ID, ""); }),
         Get("DeleteWndModeInfo", "WndModeID="), Coded("0"), 1},
        // Characters that the protocol has no escape for go out as given.
        {"DeleteTvwall wall, ID with & and =",
         WithInfo(QN_ZAVE_DeleteTvwall, Kind::Wall, [](TvwallInfo& i) { Set(i.ID, "a&b=c d"); }),
         Get("TWConfigDelete", "TVID=a&b=c d"), Coded("0"), 1},
        // A field filled to its width without a NUL is read to its width, never further.
        {"PropTvwallCont wall, ID without NUL",
         WithInfo(QN_ZAVE_PropTvwallCont, Kind::Wall, [](TvwallInfo& i) { std::memset(i.ID, 'x', sizeof i.ID); }),
         Get("ModfiyTWDetailedInfo", "TVID=" + std::string(32, 'x'), 20002), Coded("0"), 1},
    };
    // One session serves the whole table, so its list of requests grows from case to case and has
    // to be compared relative to its length before the call.
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        s.server.ExpectRequest();
        if (!c.reply.empty()) s.server.Reply(c.reply);
        // Taken before the call, so that the check below can tell exactly one new request from
        // none or from several.
        const std::size_t before = s.Requests().size();
        EXPECT_EQ(c.call(s.handle), c.result);
        // The server side runs its script independently of the caller, so the request list is read
        // only after the script has finished. Stopping here on failure avoids judging later cases
        // against leftover steps.
        ASSERT_TRUE(s.server.WaitScriptDone());
        const auto requests = s.Requests();
        // Must be an assertion that ends the test: with nothing new sent, `back()` would give the
        // previous case's request, or be undefined on an empty list.
        ASSERT_EQ(requests.size(), before + 1);
        EXPECT_EQ(requests.back(), c.request);
    }
}

// Runs each operation for both kinds against the same set of replies and derives the expected
// result from two flags, so a change in how one operation maps codes shows up as a change in its
// row.
TEST(TvwallRequests, ResultCodesForBothKinds) {
    struct Operation {
        std::string label;
        Call call;
        // Builds a reply that is complete for this operation around the given code, so that a
        // failure can only come from the code and not from missing content.
        std::string (*reply)(const std::string&);
        bool mapsThree;  // "3" gives 3
        bool raw;        // the reply is not examined
        // Reply length at which the operation gives up. A reply of exactly this many characters is
        // already too long.
        std::size_t replyBuffer;
    };
    std::vector<Operation> operations;
    for (Kind kind : {Kind::Layout, Kind::Wall}) {
        const std::string k = KindName(kind);
        // The ID request and the two base operations pass a "3" on to the caller. The contents
        // change, the delete and the one-item query turn it into plain failure.
        operations.push_back({"GetTvwallID " + k, GetId(kind == Kind::Layout ? 1 : 0), IdReply, true, false, 1024});
        operations.push_back({"AddTvwallBase " + k, WithInfo(QN_ZAVE_AddTvwallBase, kind), Coded, true, false, 1024});
        operations.push_back({"PropTvwallBase " + k, WithInfo(QN_ZAVE_PropTvwallBase, kind), Coded, true, false, 1024});
        operations.push_back({"PropTvwallCont " + k, WithInfo(QN_ZAVE_PropTvwallCont, kind), Coded, false, false, 1024});
        operations.push_back({"DeleteTvwall " + k, WithInfo(QN_ZAVE_DeleteTvwall, kind), Coded, false, false, 1024});
        operations.push_back({"QuerOneTvwallInfos " + k, QueryOne(kind, "t1"), OneReply, false, false, 409600});
        operations.push_back(
            {"QuerOneAreaTvwallInfos " + k, AreaList(kind == Kind::Layout ? 1 : 0, "d1", "a1"), Coded, false, true, 409600});
    }
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const Operation& op : operations) {
        SCOPED_TRACE(op.label);
        // The codes around "0" and "3" show that the comparison is on the exact text: "00", " 0"
        // and "0 " are not success, and "33" is not 3. Neither trimming nor conversion to a number
        // would pass here.
        for (const std::string code : {"0", "3", "7", "33", "00", " 0", "0 ", ""}) {
            SCOPED_TRACE("code '" + code + "'");
            // Groups as (code is "0" or raw) ? 1 : (code is "3" and mapsThree) ? 3 : 0. For code
            // "3" the base add thus expects 3, the delete 0 and the list query 1; for "7" the
            // first two expect 0 and the list query still 1.
            const int32_t expected = code == "0" || op.raw ? 1 : code == "3" && op.mapsThree ? 3 : 0;
            s.server.ExpectRequest().Reply(op.reply(code));
            EXPECT_EQ(op.call(s.handle), expected);
        }
        // A reply that is not XML, one without the code attribute, and one too long for the
        // buffer it is read into (read to its end and dropped: the session stays in step).
        s.server.ExpectRequest().Reply("this is not xml");
        EXPECT_EQ(op.call(s.handle), op.raw ? 1 : 0);
        s.server.ExpectRequest().Reply("<response><result>no code</result><x/></response>");
        EXPECT_EQ(op.call(s.handle), op.raw ? 1 : 0);
        // Here even the raw operation fails: it does not examine a reply, but it still needs the
        // reply to fit.
        s.server.ExpectRequest().Reply(std::string(op.replyBuffer, 'x'));
        EXPECT_EQ(op.call(s.handle), 0);
    }
    // The last oversized reply has no following operation in the loop to expose leftover bytes, so
    // an ordinary delete checks that the next exchange still gets its own reply.
    s.server.ExpectRequest().Reply(Coded("0"));
    EXPECT_EQ(WithInfo(QN_ZAVE_DeleteTvwall, Kind::Wall)(s.handle), 1);
}

TEST(TvwallRequests, ReplyCopiesOfTheListAndTheId) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    // Code 7 would be a failure for the operations that examine the reply. Here the call returns 1
    // and the caller gets the text unchanged, so reading the code is left to the caller.
    const std::string list = "<response><result code=\"7\"/><TW TVID=\"x\"/></response>";
    std::string out;
    s.server.ExpectRequest().Reply(list);
    EXPECT_EQ(AreaList(1, "d1", "a1", &out)(s.handle), 1);  // a failure code is the console's to read
    EXPECT_EQ(out, list);

    // Both selectors find the ID in the same reply, and the returned text replaces the selector
    // byte instead of following it.
    for (unsigned char selector : {1, 0}) {
        s.server.ExpectRequest().Reply(IdReply("0"));
        EXPECT_EQ(GetId(selector, &out)(s.handle), 1);
        EXPECT_EQ(out, "w9");
    }
}

// Arguments that must be refused before anything is sent, with result 0. Some look like rows of
// the request test but differ by operation or kind: a null area is refused for a wall but accepted
// for a layout, which does not send it.
TEST(TvwallRequests, GuardsSendNothing) {
    struct Case {
        std::string label;
        Call call;
    };
    // Not const, because the loop below appends the rows that apply to both kinds. The CR and LF
    // rows matter because a request is made of lines ending in CRLF, so a line break inside a
    // value would change its structure. The 500-character name checks that an overlong value is
    // refused rather than cut.
    std::vector<Case> cases = {
        {"GetTvwallID empty domain", GetId(1, nullptr, "")},
        {"GetTvwallID null domain", GetId(0, nullptr, nullptr)},
        {"GetTvwallID empty name", GetId(0, nullptr, "d1", "a1", "")},
        {"GetTvwallID null name", GetId(1, nullptr, "d1", "a1", nullptr)},
        {"GetTvwallID wall, null area", GetId(0, nullptr, "d1", nullptr)},
        {"GetTvwallID null buffer", [](ZaveHandle h) { return QN_ZAVE_GetTvwallID(h, "d1", "a1", "n1", 1, nullptr); }},
        {"GetTvwallID LF in the name", GetId(1, nullptr, "d1", "a1", "n\n1")},
        {"GetTvwallID CR in the area", GetId(0, nullptr, "d1", "a\r1")},
        {"GetTvwallID name over the parameter buffer", GetId(1, nullptr, "d1", "a1", kLongName.c_str())},
        {"AddTvwallBase null", [](ZaveHandle h) { return QN_ZAVE_AddTvwallBase(h, nullptr); }},
        {"AddTvwallInfos null", [](ZaveHandle h) { return QN_ZAVE_AddTvwallInfos(h, nullptr); }},
        {"PropTvwallBase null", [](ZaveHandle h) { return QN_ZAVE_PropTvwallBase(h, nullptr); }},
        {"PropTvwallCont null", [](ZaveHandle h) { return QN_ZAVE_PropTvwallCont(h, nullptr); }},
        {"DeleteTvwall null", [](ZaveHandle h) { return QN_ZAVE_DeleteTvwall(h, nullptr); }},
        {"QuerOneAreaTvwallInfos both empty", AreaList(1, "", "")},
        {"QuerOneAreaTvwallInfos both null", AreaList(0, nullptr, nullptr)},
        {"QuerOneAreaTvwallInfos area NULL, null domain", AreaList(0, nullptr, "NULL")},
        {"QuerOneAreaTvwallInfos null buffer",
         [](ZaveHandle h) { return QN_ZAVE_QuerOneAreaTvwallInfos(h, "d1", "a1", nullptr); }},
        {"QuerOneAreaTvwallInfos LF in the area", AreaList(1, "d1", "a\n")},
        {"QuerOneTvwallInfos null ID", QueryOne(Kind::Wall, nullptr)},
        {"QuerOneTvwallInfos NULL ID", QueryOne(Kind::Layout, "NULL")},
        {"QuerOneTvwallInfos null record", [](ZaveHandle h) { return QN_ZAVE_QuerOneTvwallInfos(h, "t1", nullptr); }},
        {"QuerOneTvwallInfos CR in the ID", QueryOne(Kind::Wall, "t\r1")},
    };
    for (Kind kind : {Kind::Layout, Kind::Wall}) {
        const std::string k = std::string(" ") + KindName(kind);
        // Captures `k` and `cases` by reference, which is fine because it is used only within this
        // pass of the loop. WithInfo keeps its own copy of the function, kind and edit, so the
        // stored rows stay valid afterwards.
        auto edited = [&](const std::string& label, int32_t (*fn)(ZaveHandle, const TvwallInfo*),
                          std::function<void(TvwallInfo&)> edit) { cases.push_back({label + k, WithInfo(fn, kind, edit)}); };
        edited("AddTvwallBase empty domain", QN_ZAVE_AddTvwallBase, [](TvwallInfo& i) { Set(i.DomainID, ""); });
        edited("AddTvwallBase empty name", QN_ZAVE_AddTvwallBase, [](TvwallInfo& i) { Set(i.Name, ""); });
        edited("PropTvwallBase empty name", QN_ZAVE_PropTvwallBase, [](TvwallInfo& i) { Set(i.Name, ""); });
        // The base change needs an ID, whereas the layout add sends an empty one as "WndModeID=".
        // The delete also sends an empty ID, so its only row here is the line break.
        edited("PropTvwallBase empty ID", QN_ZAVE_PropTvwallBase, [](TvwallInfo& i) { Set(i.ID, ""); });
        edited("PropTvwallBase LF in the name", QN_ZAVE_PropTvwallBase, [](TvwallInfo& i) { Set(i.Name, "a\nb"); });
        edited("PropTvwallCont empty ID", QN_ZAVE_PropTvwallCont, [](TvwallInfo& i) { Set(i.ID, ""); });
        edited("PropTvwallCont NULL ID", QN_ZAVE_PropTvwallCont, [](TvwallInfo& i) { Set(i.ID, "NULL"); });
        edited("DeleteTvwall CRLF in the ID", QN_ZAVE_DeleteTvwall, [](TvwallInfo& i) { Set(i.ID, "a\r\nb"); });
        // One past the limit tests the boundary itself. The count must be refused before it is
        // used to walk the fixed array of entries in the record.
        edited("AddTvwallInfos more entries than the record holds", QN_ZAVE_AddTvwallInfos,
               [](TvwallInfo& i) { i.EntryCount = ZAVE_TVWALL_MAX_ENTRIES + 1; });
        // INT32_MAX overflows a 32-bit int as soon as one is added or it is multiplied by an entry
        // size, so a limit check built on such arithmetic could let it through.
        edited("AddTvwallInfos far more entries", QN_ZAVE_AddTvwallInfos,
               [](TvwallInfo& i) { i.EntryCount = INT32_MAX; });
    }
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Starts at a value that is not expected, so the 0 checked below must have come from the
        // call.
        int32_t result = -1;
        // The call runs inside SentBy, so this line has to come before the check of `result`.
        // SentBy sends a keepalive afterwards and strips it, which makes the empty string mean
        // that nothing arrived ahead of it.
        EXPECT_EQ(SentBy(s, [&] { result = c.call(s.handle); }), "");
        EXPECT_EQ(result, 0);
    }
}

// The other arguments are usable, so the null handle is the one reason left for each 0. No session
// is opened, since no call should get as far as needing one.
TEST(TvwallRequests, NullHandleGivesTheFailureResult) {
    TvwallInfo info = MakeInfo(Kind::Wall);
    char buffer[32] = {};
    EXPECT_EQ(QN_ZAVE_GetTvwallID(nullptr, "d1", "a1", "n1", 1, buffer), 0);
    EXPECT_EQ(QN_ZAVE_AddTvwallBase(nullptr, &info), 0);
    EXPECT_EQ(QN_ZAVE_AddTvwallInfos(nullptr, &info), 0);
    EXPECT_EQ(QN_ZAVE_PropTvwallBase(nullptr, &info), 0);
    EXPECT_EQ(QN_ZAVE_PropTvwallCont(nullptr, &info), 0);
    EXPECT_EQ(QN_ZAVE_QuerOneAreaTvwallInfos(nullptr, "d1", "a1", buffer), 0);
    EXPECT_EQ(QN_ZAVE_QuerOneTvwallInfos(nullptr, "t1", &info), 0);
    EXPECT_EQ(QN_ZAVE_DeleteTvwall(nullptr, &info), 0);
}

// The base add traces the message itself in addition to the trace made by sending, so its text
// appears twice. The base change is the comparison: one sending, one trace.
TEST(TvwallRequests, BaseAddTracesItsMessageTwice) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (Kind kind : {Kind::Layout, Kind::Wall}) {
        SCOPED_TRACE(KindName(kind));
        const std::string message =
            kind == Kind::Layout
                ? Post("AddBasicWndModeInfo", "WndModeID=t1&WndModeNo=7&WndModeName=n1&SplitX=2&SplitY=3&Reserve1=0")
                : Post("TWConfigModify", "AreaID=a1&DomainID=d1&TVID=t1&TVNO=7&Name=n1&SplitX=2&SplitY=3");
        // Declared outside the blocks so the texts outlive the capture. Each capture covers a
        // single call, which keeps the add's two lines out of the count for the change.
        std::vector<std::string> texts;
        {
            TraceCapture trace;
            s.server.ExpectRequest().Reply(Coded("0"));
            EXPECT_EQ(WithInfo(QN_ZAVE_AddTvwallBase, kind)(s.handle), 1);
            texts = trace.Texts();
        }
        EXPECT_EQ(texts, (std::vector<std::string>{message + "\n", message + "\n"}));

        // The base change has only the trace of the sending.
        {
            TraceCapture trace;
            s.server.ExpectRequest().Reply(Coded("0"));
            EXPECT_EQ(WithInfo(QN_ZAVE_PropTvwallBase, kind)(s.handle), 1);
            texts = trace.Texts();
        }
        EXPECT_EQ(texts.size(), 1u);
    }
}

// A request that goes out but gets no reply is the failure result, and the reading operations
// leave the caller's buffer or record exactly as it was.
TEST(TvwallRequests, NoReplyLeavesBufferAndRecordAlone) {
    for (Kind kind : {Kind::Layout, Kind::Wall}) {
        SCOPED_TRACE(KindName(kind));
        const unsigned char selector = kind == Kind::Layout ? 1 : 0;
        {
            LoopbackSession s;
            ASSERT_NE(s.handle, nullptr);
            char buffer[40];
            std::memset(buffer, 0x55, sizeof buffer);
            buffer[0] = static_cast<char>(selector);
            const std::vector<char> before(buffer, buffer + sizeof buffer);
            s.server.ExpectRequest().Close();
            EXPECT_EQ(QN_ZAVE_GetTvwallID(s.handle, "d1", "a1", "n1", 7, buffer), 0);
            EXPECT_EQ(std::vector<char>(buffer, buffer + sizeof buffer), before);
            EXPECT_EQ(s.Requests().size(), 1u);
        }
        {
            LoopbackSession s;
            ASSERT_NE(s.handle, nullptr);
            std::vector<char> buffer(409600, 0x55);
            buffer[0] = static_cast<char>(selector);
            const std::vector<char> before = buffer;
            s.server.ExpectRequest().Close();
            EXPECT_EQ(QN_ZAVE_QuerOneAreaTvwallInfos(s.handle, "d1", "a1", buffer.data()), 0);
            EXPECT_EQ(buffer, before);
            EXPECT_EQ(s.Requests().size(), 1u);
        }
        {
            LoopbackSession s;
            ASSERT_NE(s.handle, nullptr);
            TvwallInfo info = MakeInfo(kind);
            info.EntryCount = 2;
            info.MinLeft = info.MinTop = info.MaxRight = info.MaxBottom = 0x11111111;
            info.Entries[0] = TvwallWnd{1, 2, 3, 4, 5, "n", "g"};
            const TvwallInfo before = info;
            s.server.ExpectRequest().Close();
            EXPECT_EQ(QN_ZAVE_QuerOneTvwallInfos(s.handle, "t1", &info), 0);
            EXPECT_EQ(std::memcmp(&info, &before, sizeof info), 0);
            EXPECT_EQ(s.Requests().size(), 1u);
        }
        // The coded-result operations fail the same way.
        for (auto fn : {QN_ZAVE_AddTvwallBase, QN_ZAVE_PropTvwallBase, QN_ZAVE_PropTvwallCont, QN_ZAVE_DeleteTvwall}) {
            LoopbackSession s;
            ASSERT_NE(s.handle, nullptr);
            s.server.ExpectRequest().Close();
            EXPECT_EQ(WithInfo(fn, kind)(s.handle), 0);
            EXPECT_EQ(s.Requests().size(), 1u);
        }
    }
}

// The contents upload builds its document on the caller's COM initialisation: on a thread
// without it nothing is sent.
TEST(TvwallRequests, ContentsUploadNeedsComOnTheThread) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (Kind kind : {Kind::Layout, Kind::Wall}) {
        SCOPED_TRACE(KindName(kind));
        int32_t result = -1;
        // Starts as the opposite of what is expected, so the check after the join proves that the
        // thread really stored its answer.
        bool initialised = true;
        // A new thread starts without COM, whatever the test's own thread has set up. The join
        // comes before the locals are read, since the thread writes them by reference.
        std::thread([&] {
            result = WithInfo(QN_ZAVE_AddTvwallInfos, kind)(s.handle);
            // Asked after the call, on the same thread: the upload must not have initialised COM
            // on its own.
            initialised = zplat::ComIsInitialized();
        }).join();
        EXPECT_EQ(result, 0);
        EXPECT_FALSE(initialised);
    }
    // Checked once after both kinds; a request from either would leave text here.
    EXPECT_EQ(s.SettledReceivedAfterLogin(), "");
}

// The ID request and the one-item query initialise COM on the calling thread themselves;
// the other operations rely on the caller's initialisation.
TEST(TvwallRequests, ComInitialisationOfTheReadingOperations) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    struct Reader {
        std::string label;
        Call call;
        std::string reply;
    };
    const std::vector<Reader> readers = {
        {"GetTvwallID layout", GetId(1), IdReply("0")},
        {"GetTvwallID wall", GetId(0), IdReply("0")},
        {"QuerOneTvwallInfos layout", QueryOne(Kind::Layout, "t1"), OneReply("0")},
        {"QuerOneTvwallInfos wall", QueryOne(Kind::Wall, "t1"), OneReply("0")},
    };
    // Each reader gets a new thread, because COM initialisation belongs to the thread and one left
    // over from the previous reader would hide a missing one.
    for (const Reader& reader : readers) {
        SCOPED_TRACE(reader.label);
        int32_t before = -1;
        int32_t read = -1;
        int32_t after = -1;
        bool initialised = false;
        // Three exchanges in the order of the calls below. The first delete is also given a
        // success reply, so its 0 is due to the thread having no COM and not to the server's
        // answer.
        s.server.ExpectRequest().Reply(Coded("0")).ExpectRequest().Reply(reader.reply).ExpectRequest().Reply(
            Coded("0"));
        std::thread([&] {
            // The order of these calls is the test: the same delete fails before the reader and
            // succeeds after it, so the reader's initialisation is what changed the result.
            before = WithInfo(QN_ZAVE_DeleteTvwall, Kind::Wall)(s.handle);  // no COM on this thread yet
            read = reader.call(s.handle);
            initialised = zplat::ComIsInitialized();
            after = WithInfo(QN_ZAVE_DeleteTvwall, Kind::Wall)(s.handle);
        }).join();
        EXPECT_EQ(before, 0);
        EXPECT_EQ(read, 1);
        EXPECT_TRUE(initialised);  // and it stays so
        EXPECT_EQ(after, 1);

        // A thread of the multithreaded apartment cannot be initialised: the failure result.
        s.server.ExpectRequest().Reply(reader.reply);
        std::thread([&] {
            // COM does not let a thread change its concurrency model once it is initialised, so
            // the reader's own initialisation is refused here. The matching CoUninitialize
            // balances this call before the thread ends.
            zplat::CoInitializeEx(nullptr, zplat::COINIT_MULTITHREADED);
            read = reader.call(s.handle);
            zplat::CoUninitialize();
        }).join();
        // `read` still held 1 from the earlier call and the scripted reply reports success, so
        // this 0 can only come from the refused initialisation.
        EXPECT_EQ(read, 0);
    }
}

}  // namespace
