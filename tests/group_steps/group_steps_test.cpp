// The basic data of groups held as strings, and the run state, through the exports against
// the scripted server.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "group_steps_test_support.h"
#include "support/request_table.h"
#include "support/session_fixture.h"
#include "zave/group_steps.h"

namespace {

using namespace gstest;
using ztest::HttpReply;
using ztest::LoopbackSession;

// Builds the group that the tests below change, then compare with the request text and the struct
// after the call. A GroupID of "" turns the call into an add, while the default "g1" makes it a
// modify or, with the flag set, a delete. The tests queue the server's reply first, call the
// export, then check its result, the request the server received and the GroupID left in the
// struct. The field values here are spelled out again in kAddParams and kModifyParams, so they
// must change together.
GroupEx SampleGroup(const std::string& groupId = "g1") {
    GroupEx g;
    g.DomainID = "d1";
    g.AreaID = "a1";
    g.GroupID = groupId;
    g.GroupName = "n1";
    g.GroupNo = 4;
    g.TVID = "tv1";
    g.MonitorCount = 6;
    return g;
}

// The lambda keeps its own copy of the group, so a table row needs no outside storage. It is
// mutable because the export writes GroupID back through the pointer. That write reaches only the
// copy, so tests that check the ID afterwards call the export directly.
Call Amd(GroupEx group, int32_t deleteFlag) {
    return [group, deleteFlag](ZaveHandle h) mutable { return QN_ZAVE_AMDGroup(h, &group, deleteFlag); };
}

// An add sends AreaID and DomainID but no GroupID. The order of the fields counts, since the
// request is compared as text.
const std::string kAddParams = "AreaID=a1&DomainID=d1&GroupName=n1&GroupNo=4&TVID=tv1&MonitorCount=6";
// A modify starts with GroupID and leaves out the area and the domain, so neither can be changed
// by this command.
const std::string kModifyParams = "GroupID=g1&GroupName=n1&GroupNo=4&TVID=tv1&MonitorCount=6";

// ---- QN_ZAVE_AMDGroup ---------------------------------------------------------------------

TEST(AmdGroupRequests, CommandByGroupIdAndFlag) {
    // Awkward values for an add: an empty field still goes out as "DomainID=", negative numbers
    // keep their sign, and "a&b=c d" is sent without any URL encoding.
    GroupEx odd = SampleGroup("");
    odd.DomainID = "";
    odd.AreaID = "a&b=c d";
    odd.GroupNo = -3;
    odd.MonitorCount = -1;
    struct Row {
        const char* name;
        Call call;
        std::string request;
    };
    // The empty GroupID is decided before the flag: "" with flag 1 is still an add. Only with an
    // ID does the flag choose between modify (0) and delete (any other value, such as -7).
    const Row rows[] = {
        {"add", Amd(SampleGroup(""), 0), Get("AddGroupBasicInfo", kAddParams)},
        {"an empty GroupID adds even with the delete flag", Amd(SampleGroup(""), 1), Get("AddGroupBasicInfo", kAddParams)},
        {"add, values go out as given", Amd(odd, 0),
         Get("AddGroupBasicInfo", "AreaID=a&b=c d&DomainID=&GroupName=n1&GroupNo=-3&TVID=tv1&MonitorCount=-1")},
        {"modify", Amd(SampleGroup(), 0), Get("ModifyGroupBasicInfo", kModifyParams)},
        {"delete", Amd(SampleGroup(), 1), Get("GroupConfigDelete", "GroupID=g1")},
        {"delete, any non-zero flag", Amd(SampleGroup(), -7), Get("GroupConfigDelete", "GroupID=g1")},
        {"NULL is an ID like any other", Amd(SampleGroup("NULL"), 1), Get("GroupConfigDelete", "GroupID=NULL")},
    };
    ztest::ExpectRequests(rows, Coded("0"));
}

// The code is compared as text, not as a number: "00" and " 0" give 0, although both would read as
// zero. Only "0" becomes 1 and only "3" becomes 3; other codes, a missing code and unreadable
// replies give 0.
TEST(AmdGroupCodes, ExactTextMapsTo1Or3Or0) {
    struct Row {
        std::string reply;
        int32_t result;
    };
    const Row rows[] = {
        {Coded("0"), 1},
        {Coded("3"), 3},
        {Coded("7"), 0},
        {Coded("33"), 0},
        {Coded("00"), 0},
        {Coded(" 0"), 0},
        {Coded(""), 0},
        {"<response><result>x</result></response>", 0},          // no code
        {"<response><other code=\"0\"/></response>", 0},         // no result
        {"<a><b><result code=\"3\"/></b><result code=\"0\"/></a>", 3},  // the first anywhere
        {"this is not XML at all", 0},
    };
    // One session carries all 22 exchanges (11 rows, two flags), so a failing code must leave it
    // usable for the next call.
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (int32_t flag : {0, 1}) {
        for (const Row& row : rows) {
            // Flag 0 goes with an empty ID (an add) and flag 1 with "g1" (a delete), to show that
            // both read the code alike.
            GroupEx g = SampleGroup(flag == 0 ? "" : "g1");
            s.server.ExpectRequest().Reply(row.reply);
            EXPECT_EQ(QN_ZAVE_AMDGroup(s.handle, &g, flag), row.result) << row.reply;
            // None of these replies has "parameters", so GroupID must stay as it was even where
            // the code is "0".
            EXPECT_EQ(g.GroupID, flag == 0 ? "" : "g1") << row.reply;
        }
    }
}

// On "0" a reply that carries "parameters" hands back the ID, whatever the command was.
TEST(AmdGroupId, ReadBackFromParameters) {
    struct Row {
        const char* name;
        std::string start;  // the GroupID before the call
        int32_t flag;
        std::string reply;
        int32_t result;
        std::string id;  // the GroupID after it
    };
    // The lookup takes the first "parameters" at any depth, then its first direct GroupID child,
    // then that child's attribute. Where it stops decides the outcome: no "parameters" gives 1 and
    // keeps the ID, no direct child gives 0 and keeps it, and a child without the attribute gives
    // 1 and empties it. So "old" with <GroupID>G42</GroupID> ends as "", because the element's
    // text is not read.
    const Row rows[] = {
        {"add stores the new ID", "", 0, Coded("0", "<parameters><GroupID GroupID=\"G42\"/></parameters>"), 1, "G42"},
        {"no parameters: unchanged", "", 0, Coded("0", "<GroupID GroupID=\"G42\"/>"), 1, ""},
        {"parameters without a direct child GroupID fail", "", 0,
         Coded("0", "<parameters><x><GroupID GroupID=\"G42\"/></x></parameters>"), 0, ""},
        {"a child without the attribute empties the ID", "old", 0,
         Coded("0", "<parameters><GroupID>G42</GroupID></parameters>"), 1, ""},
        {"an empty attribute empties the ID", "old", 1,
         Coded("0", "<parameters><GroupID GroupID=\"\"/></parameters>"), 1, ""},
        {"modify reads it back too", "g1", 0, Coded("0", "<parameters><GroupID GroupID=\"g2\"/></parameters>"), 1,
         "g2"},
        {"delete reads it back too", "g1", 1, Coded("0", "<parameters><GroupID GroupID=\"g3\"/></parameters>"), 1,
         "g3"},
        {"the first parameters anywhere, its first GroupID child", "", 0,
         "<response><result code=\"0\"/><a><parameters><GroupID GroupID=\"first\"/><GroupID GroupID=\"second\"/>"
         "</parameters></a><parameters><GroupID GroupID=\"other\"/></parameters></response>",
         1, "first"},
        {"code 3 leaves it", "", 0, Coded("3", "<parameters><GroupID GroupID=\"G42\"/></parameters>"), 3, ""},
        {"code 7 leaves it", "g1", 1, Coded("7", "<parameters><GroupID GroupID=\"G42\"/></parameters>"), 0, "g1"},
        {"markup in the ID is decoded", "", 0,
         Coded("0", "<parameters><GroupID GroupID=\"a&amp;b&lt;\"/></parameters>"), 1, "a&b<"},
        {"long IDs are kept whole", "", 0,
         Coded("0", "<parameters><GroupID GroupID=\"" + std::string(300, 'i') + "\"/></parameters>"), 1,
         std::string(300, 'i')},
    };
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const Row& row : rows) {
        // A fresh group for each row keeps an ID stored by one row from turning the next add into
        // a modify.
        GroupEx g = SampleGroup(row.start);
        s.server.ExpectRequest().Reply(row.reply);
        EXPECT_EQ(QN_ZAVE_AMDGroup(s.handle, &g, row.flag), row.result) << row.name;
        EXPECT_EQ(g.GroupID, row.id) << row.name;
        // Only GroupID may be written back; the name stands for the fields that must not change.
        EXPECT_EQ(g.GroupName, "n1") << row.name;
    }
}

// No reply at all is success; a reply that came but does not fit is not.
TEST(AmdGroupFailures, NoReplyIsSuccessButAnOversizeReplyIsNot) {
    const std::string idReply = Coded("0", "<parameters><GroupID GroupID=\"G\"/></parameters>");
    {
        LoopbackSession s;
        ASSERT_NE(s.handle, nullptr);
        GroupEx g = SampleGroup("");
        // The server takes the request and closes without a word. The call still returns 1, so a
        // caller adding a group can get success while GroupID is still empty.
        s.server.ExpectRequest().Close();
        EXPECT_EQ(QN_ZAVE_AMDGroup(s.handle, &g, 0), 1);
        EXPECT_EQ(g.GroupID, "");
        EXPECT_EQ(s.Requests().size(), 1u);
    }
    {
        LoopbackSession s;
        ASSERT_NE(s.handle, nullptr);
        GroupEx g = SampleGroup("g1");
        // The head promises 80 bytes but only the 10 of "<response>" arrive before the close. This
        // counts as no reply, not as a bad one, hence the 1 below.
        s.server.ExpectRequest().Send("HTTP/1.1 200 OK\r\nContent-Length:80\r\n\r\n<response>").Close();
        EXPECT_EQ(QN_ZAVE_AMDGroup(s.handle, &g, 1), 1);  // cut short: no whole reply
        EXPECT_EQ(g.GroupID, "g1");
    }
    // Both sessions above ended with a closed connection, so the size limit needs a new one. The
    // reply of 1,025 comes first, which also shows that the session still works after an oversize
    // reply.
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    GroupEx g = SampleGroup("");
    s.server.ExpectRequest().Send(PaddedReply(idReply, 1025));
    EXPECT_EQ(QN_ZAVE_AMDGroup(s.handle, &g, 0), 0);
    EXPECT_EQ(g.GroupID, "");
    s.server.ExpectRequest().Send(PaddedReply(idReply, 1024));
    EXPECT_EQ(QN_ZAVE_AMDGroup(s.handle, &g, 0), 1);
    EXPECT_EQ(g.GroupID, "G");
}

// The parameter text must fit 512 bytes with its NUL.
TEST(AmdGroupGuards, RefusedWithNothingSent) {
    // The modify text with an empty GroupName, 55 characters long. A name of 511 - 55 = 456
    // characters fills the 512 bytes with the NUL, and one of 457 is a byte too many.
    const std::string fixedPart = "GroupID=g1&GroupName=&GroupNo=4&TVID=tv1&MonitorCount=6";
    GroupEx fits = SampleGroup();
    fits.GroupName = std::string(511 - fixedPart.size(), 'n');
    GroupEx tooLong = SampleGroup();
    tooLong.GroupName = std::string(512 - fixedPart.size(), 'n');
    // A CR or LF inside a value would end the request line early. One is tried in TVID on an add
    // and one in GroupID on a delete, so different commands are covered.
    GroupEx lf = SampleGroup("");
    lf.TVID = "tv\n";
    GroupEx cr = SampleGroup("g\r");
    {
        LoopbackSession s;
        ASSERT_NE(s.handle, nullptr);
        EXPECT_EQ(QN_ZAVE_AMDGroup(s.handle, nullptr, 0), 0);
        EXPECT_EQ(QN_ZAVE_AMDGroup(s.handle, &tooLong, 0), 0);
        EXPECT_EQ(QN_ZAVE_AMDGroup(s.handle, &lf, 0), 0);
        EXPECT_EQ(QN_ZAVE_AMDGroup(s.handle, &cr, 1), 0);
        // Checked before the call that fits, because that call does send a request.
        EXPECT_EQ(s.SettledReceivedAfterLogin(), "");
        s.server.ExpectRequest().Reply(Coded("0"));
        EXPECT_EQ(QN_ZAVE_AMDGroup(s.handle, &fits, 0), 1);
        // Get with empty parameters measures the rest of the request, so the difference of 511
        // proves that the text went out uncut.
        EXPECT_EQ(s.LastRequest().size(), Get("ModifyGroupBasicInfo", "").size() + 511);
    }
    GroupEx g = SampleGroup();
    EXPECT_EQ(QN_ZAVE_AMDGroup(nullptr, &g, 0), 0);
}

// Without COM on the thread the request goes out and the reply is read, then it fails.
TEST(AmdGroupCom, NeedsComOnTheCallingThread) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    s.server.ExpectRequest().Reply(Coded("0"));
    // Starts as true so that the false expected below can only come from the thread itself. It
    // shows that the export does not leave COM initialised there.
    bool initialised = true;
    EXPECT_EQ(OnFreshThread(Amd(SampleGroup(), 0), s.handle, false, &initialised), 0);
    EXPECT_FALSE(initialised);
    EXPECT_EQ(s.LastRequest(), Get("ModifyGroupBasicInfo", kModifyParams));
}

// ---- QN_ZAVE_QueryRunStatus -------------------------------------------------------------

Call RunStatus(int32_t type, const char* id) {
    // The capture copies the pointer, not the text behind it, so the string passed as id must
    // outlive the returned Call.
    return [=](ZaveHandle h) { return QN_ZAVE_QueryRunStatus(h, type, id); };
}

// Type 1 asks with TourID and type 2 with GroupID. An empty id is sent as it is; only a null one
// is refused, as FailuresAre2 shows.
TEST(RunStatus, RequestByType) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    s.server.ExpectRequest().Reply(Coded("1"));
    EXPECT_EQ(QN_ZAVE_QueryRunStatus(s.handle, 1, "t1"), 1);
    EXPECT_EQ(s.LastRequest(), Get("TWQueryTourState", "TourID=t1"));
    s.server.ExpectRequest().Reply(Coded("0"));
    EXPECT_EQ(QN_ZAVE_QueryRunStatus(s.handle, 2, "g1"), 0);
    EXPECT_EQ(s.LastRequest(), Get("TWQueryGroupState", "GroupID=g1"));
    s.server.ExpectRequest().Reply(Coded("1"));
    EXPECT_EQ(QN_ZAVE_QueryRunStatus(s.handle, 2, ""), 1);
    EXPECT_EQ(s.LastRequest(), Get("TWQueryGroupState", "GroupID="));
}

// The code is read as a number: 1 and 0 pass through, anything else is 2.
TEST(RunStatus, CodeReadAsANumber) {
    struct Row {
        std::string reply;
        int32_t state;
    };
    // Leading blanks, a plus sign and trailing text are accepted, so "1 running" gives 1. Text
    // without digits reads as 0: an empty code gives state 0, while a missing code gives 2.
    // 4294967297 is 2^32 + 1, whose low 32 bits are 1, so cutting it to 32 bits would wrongly give
    // 1.
    const Row rows[] = {
        {Coded("1"), 1},
        {Coded("0"), 0},
        {Coded(""), 0},
        {Coded("x"), 0},
        {Coded(" 1"), 1},
        {Coded("+1"), 1},
        {Coded("1 running"), 1},
        {Coded("01"), 1},
        {Coded("00"), 0},
        {Coded("3"), 2},
        {Coded("-1"), 2},
        {Coded("2"), 2},
        {Coded("4294967297"), 2},  // saturates, never wraps to 1
        {"<response><result>1</result></response>", 2},   // no code
        {"<response><state code=\"1\"/></response>", 2},  // no result
        {"<a><result code=\"1\"/><result code=\"0\"/></a>", 1},
        {"not XML", 2},
    };
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const Row& row : rows) {
        // Both types must read the reply in the same way, so each row is run for each.
        for (int32_t type : {1, 2}) {
            s.server.ExpectRequest().Reply(row.reply);
            EXPECT_EQ(QN_ZAVE_QueryRunStatus(s.handle, type, "id"), row.state) << row.reply << " / type " << type;
        }
    }
    // A reply of 1,025 gives 2 although its code is "1"; the same reply at 1,024 is read normally.
    s.server.ExpectRequest().Send(PaddedReply(Coded("1"), 1025));
    EXPECT_EQ(QN_ZAVE_QueryRunStatus(s.handle, 1, "id"), 2);
    s.server.ExpectRequest().Send(PaddedReply(Coded("1"), 1024));
    EXPECT_EQ(QN_ZAVE_QueryRunStatus(s.handle, 1, "id"), 1);
}

TEST(RunStatus, FailuresAre2) {
    // Declared before the calls that hold its c_str(), since they keep only the pointer.
    const std::string longId(600, 'i');
    {
        LoopbackSession s;
        ASSERT_NE(s.handle, nullptr);
        // Unknown types, null ids, an overlong id and an id with a line break all return 2 before
        // anything is sent. The caller cannot tell them from a state of 2 read from a reply.
        for (const Call& call : {RunStatus(0, "id"), RunStatus(3, "id"), RunStatus(-1, "id"), RunStatus(1, nullptr),
                                 RunStatus(2, nullptr), RunStatus(1, longId.c_str()), RunStatus(2, "g\r\n1")})
            EXPECT_EQ(call(s.handle), 2);
        // This must come before the COM case below, which does send a request.
        EXPECT_EQ(s.SettledReceivedAfterLogin(), "");
        EXPECT_EQ(QN_ZAVE_QueryRunStatus(nullptr, 1, "id"), 2);

        // Without COM on the thread: sent, then 2.
        s.server.ExpectRequest().Reply(Coded("1"));
        EXPECT_EQ(OnFreshThread(RunStatus(1, "t1"), s.handle, false), 2);
        EXPECT_EQ(s.LastRequest(), Get("TWQueryTourState", "TourID=t1"));
    }
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    // No reply is a failure here, whereas QN_ZAVE_AMDGroup returns 1 in the same situation.
    s.server.ExpectRequest().Close();
    EXPECT_EQ(QN_ZAVE_QueryRunStatus(s.handle, 2, "g1"), 2);
}

}  // namespace
