// Groups in fixed records through the exports, against the scripted server.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/request_table.h"
#include "support/session_fixture.h"
#include "tours_groups_test_support.h"
#include "zave/tours_groups.h"

namespace {

using namespace tgtest;
using ztest::HttpReply;
using ztest::LoopbackSession;

using GroupPtr = std::shared_ptr<GroupInfo>;

// A group record (1.6 MB, so on the heap) with its base data set and nothing in use.
GroupPtr SampleGroup() {
    // The memset needs a record of plain bytes. It makes each text field an empty string and both
    // counts 0, so a test sets only the fields it is about, and a zeroed field it passes over
    // still has a known value.
    auto g = std::make_shared<GroupInfo>();
    std::memset(g.get(), 0, sizeof *g);
    Set(g->DomainID, "d1");
    Set(g->AreaID, "a1");
    Set(g->GroupID, "g1");
    Set(g->Name, "n1");
    g->GroupNo = 4;
    // No expected request contains these bytes. If an operation copied any of Reserved into its
    // message, the exact comparisons below would fail.
    std::memset(g->Reserved, 'R', sizeof g->Reserved);
    return g;
}

// Applies `change` to the finished sample, so a change overrides the base data and can use the
// fields already set. `change` takes a GroupInfo& and its result is ignored.
template <class Change>
GroupPtr SampleGroup(Change change) {
    GroupPtr g = SampleGroup();
    change(*g);
    return g;
}

// What SampleGroup's base data looks like in a request. The tests compare whole messages, so the
// order of the parameters matters as much as their values.
const std::string kBaseParams = "AreaID=a1&DomainID=d1&GroupID=g1&Name=n1&GroupNo=4";

// A reply every group operation takes as success.
const std::string kOkReply = "<response><result code=\"0\">ok</result><GroupID GroupID=\"G9\"/></response>";

// As large as the list export's reply limit in GroupBuffers. The tests share it and do not clear
// it, so one that looks at its contents must fill it first, as GroupFailures.NoReply does.
char g_out[409600];  // raw-reply output for the calls that do not look at it

// The lambda copies the pointers and not the texts, so the texts and `buffer` must outlive the
// Call. With no buffer given, the id goes to a local one and is dropped. A null buffer therefore
// cannot be tested through this helper, and the guard table calls the export directly for that.
Call GetId(const char* domainId, const char* areaId, const char* name, int32_t no, char* buffer = nullptr) {
    return [=](ZaveHandle h) {
        char local[32] = {};
        return QN_ZAVE_GetGroupID(h, domainId, areaId, name, no, buffer != nullptr ? buffer : local);
    };
}

// The Call holds a share of the record, so the pointer given to `op` stays valid for as long as
// the Call or a copy of it exists, also when it runs on another thread.
Call WithGroup(int32_t (*op)(ZaveHandle, const GroupInfo*), GroupPtr group) {
    return [op, group](ZaveHandle h) { return op(h, group.get()); };
}

// Pins the exact request of each operation. All rows run on one session in table order, and still
// the expected Seq depends on the operation and not on the row: 20001 for the id request, base
// add, list and delete, 20002 for the base change and contents change.
TEST(GroupRequests, ExactBytes) {
    struct Row {
        const char* name;
        Call call;
        std::string request;
    };
    // One reply serves all rows, so it must satisfy the strictest of them: the id request returns
    // 1 only when the reply has a GroupID element besides code 0.
    const Row rows[] = {
        {"id request", GetId("d1", "a1", "n1", 4), Get("TWGroupConfig", "AreaID=a1&DomainID=d1&Name=n1&GroupNo=4")},
        {"id request, empty area is sent", GetId("d1", "", "n1", 1),
         Get("TWGroupConfig", "AreaID=&DomainID=d1&Name=n1&GroupNo=1")},
        {"base add", WithGroup(QN_ZAVE_AddGroupBase, SampleGroup()), Get("GroupConfigModify", kBaseParams)},
        {"base add, empty area and negative number",
         WithGroup(QN_ZAVE_AddGroupBase, SampleGroup([](GroupInfo& g) {
                       Set(g.AreaID, "");
                       // The base add sends a number below 1 as it is, whereas the id request
                       // refuses 0 and -1 (see GroupGuards).
                       g.GroupNo = -2;
                   })),
         Get("GroupConfigModify", "AreaID=&DomainID=d1&GroupID=g1&Name=n1&GroupNo=-2")},
        {"base change", WithGroup(QN_ZAVE_PropGroupBase, SampleGroup()),
         Get("ModifyGroupBasicInfo", kBaseParams, 20002)},
        {"base change, empty domain is sent", WithGroup(QN_ZAVE_PropGroupBase, SampleGroup([](GroupInfo& g) {
                                                            // The base change accepts an empty domain, while the
                                                            // base add refuses one with nothing sent.
                                                            Set(g.DomainID, "");
                                                        })),
         Get("ModifyGroupBasicInfo", "AreaID=a1&DomainID=&GroupID=g1&Name=n1&GroupNo=4", 20002)},
        {"contents change", [](ZaveHandle h) { return QN_ZAVE_PropGroupCont(h, "g1"); },
         Get("ModfiyGroupDetailedInfo", "GroupID=g1", 20002)},
        {"list by domain, empty area", [](ZaveHandle h) { return QN_ZAVE_QuerOneAreaGroupInfos(h, "d1", "", g_out); },
         Get("QueryGroupInfo", "DomainID=d1")},
        {"list by domain, NULL area",
         [](ZaveHandle h) { return QN_ZAVE_QuerOneAreaGroupInfos(h, "d1", "NULL", g_out); },
         Get("QueryGroupInfo", "DomainID=d1")},
        {"list by domain, null area",
         [](ZaveHandle h) { return QN_ZAVE_QuerOneAreaGroupInfos(h, "d1", nullptr, g_out); },
         Get("QueryGroupInfo", "DomainID=d1")},
        {"list by domain, empty domain is sent",
         [](ZaveHandle h) { return QN_ZAVE_QuerOneAreaGroupInfos(h, "", "", g_out); },
         Get("QueryGroupInfo", "DomainID=")},
        {"list by area", [](ZaveHandle h) { return QN_ZAVE_QuerOneAreaGroupInfos(h, "d1", "a1", g_out); },
         Get("QueryGroupInfo", "AreaID=a1")},
        {"delete", [](ZaveHandle h) { return QN_ZAVE_DeleteGroup(h, "g1"); }, Get("GroupConfigDelete", "GroupID=g1")},
        {"delete, empty id is sent", [](ZaveHandle h) { return QN_ZAVE_DeleteGroup(h, ""); },
         Get("GroupConfigDelete", "GroupID=")},
        {"values go out unescaped", [](ZaveHandle h) { return QN_ZAVE_PropGroupCont(h, "a&b=c d"); },
         Get("ModfiyGroupDetailedInfo", "GroupID=a&b=c d", 20002)},
    };
    // Besides the bytes, this checks that each call returns 1 and that there were as many requests
    // as rows, so a call that sent a second request read by the script would show up.
    ztest::ExpectRequests(rows, kOkReply);
}

// Fields filled to their full width without a NUL are read up to the width and no further.
TEST(GroupRequests, FullWidthFieldsAreReadToTheirWidth) {
    GroupPtr g = SampleGroup();
    // Overwrites everything in front of GroupNo, which removes the NULs that SampleGroup left
    // there and keeps the number 4. Each of the four fields then gets its own letter, so a read
    // that ran past 32 characters would carry a foreign letter or a z into the request.
    std::memset(g.get(), 'z', offsetof(GroupInfo, GroupNo));
    std::memset(g->DomainID, 'D', sizeof g->DomainID);
    std::memset(g->AreaID, 'A', sizeof g->AreaID);
    std::memset(g->GroupID, 'G', sizeof g->GroupID);
    std::memset(g->Name, 'N', sizeof g->Name);
    const std::string params = "AreaID=" + std::string(32, 'A') + "&DomainID=" + std::string(32, 'D') +
                               "&GroupID=" + std::string(32, 'G') + "&Name=" + std::string(32, 'N') + "&GroupNo=4";
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    s.server.ExpectRequest().Reply(Coded("0"));
    EXPECT_EQ(QN_ZAVE_AddGroupBase(s.handle, g.get()), 1);
    EXPECT_EQ(s.LastRequest(), Get("GroupConfigModify", params));
    s.server.ExpectRequest().Reply(Coded("0"));
    EXPECT_EQ(QN_ZAVE_PropGroupBase(s.handle, g.get()), 1);
    EXPECT_EQ(s.LastRequest(), Get("ModifyGroupBasicInfo", params, 20002));
}

// Runs each of the 5 operations against each of the 12 replies on one session, 60 calls in all.
// The code is compared as text: "00", " 0" and "33" are failures, so neither a numeric nor a
// prefix comparison would pass.
TEST(GroupCodes, ExactCodesMapByEachTable) {
    struct Op {
        const char* name;
        Call call;
        int32_t onZero;
        int32_t onThree;
    };
    // The operations differ only on code 3. The id request and the two base operations hand it on
    // as 3, but the contents change and the delete report it as a plain failure, 0.
    const Op ops[] = {
        {"GetGroupID", GetId("d1", "a1", "n1", 4), 1, 3},
        {"AddGroupBase", WithGroup(QN_ZAVE_AddGroupBase, SampleGroup()), 1, 3},
        {"PropGroupBase", WithGroup(QN_ZAVE_PropGroupBase, SampleGroup()), 1, 3},
        {"PropGroupCont", [](ZaveHandle h) { return QN_ZAVE_PropGroupCont(h, "g1"); }, 1, 0},
        {"DeleteGroup", [](ZaveHandle h) { return QN_ZAVE_DeleteGroup(h, "g1"); }, 1, 0},
    };
    // All replies but the unparsable one carry an id, so when the id request fails on them the
    // cause is the result code and not a missing GroupID element.
    const std::string id = "<GroupID GroupID=\"G9\"/>";
    struct Reply {
        std::string body;
        int which;  // 0: the "0" result, 3: the "3" result, -1: failure
    };
    const Reply replies[] = {
        {"<response><result code=\"0\">x</result>" + id + "</response>", 0},
        {"<response><result code=\"3\">x</result>" + id + "</response>", 3},
        {"<response><result code=\"7\">x</result>" + id + "</response>", -1},
        {"<response><result code=\"8\">x</result>" + id + "</response>", -1},
        {"<response><result code=\"33\">x</result>" + id + "</response>", -1},
        {"<response><result code=\"00\">x</result>" + id + "</response>", -1},
        {"<response><result code=\" 0\">x</result>" + id + "</response>", -1},
        {"<response><result code=\"\">x</result>" + id + "</response>", -1},
        {"<response><result>x</result>" + id + "</response>", -1},   // no code
        {"<response><other code=\"0\"/>" + id + "</response>", -1},  // no result
        {"<a><b><result code=\"0\"/></b>" + id + "</a>", 0},         // the first anywhere
        {"this is not XML at all", -1},
    };
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const Op& op : ops) {
        for (const Reply& reply : replies) {
            s.server.ExpectRequest().Reply(reply.body);
            // Example: code 3 has which = 3, so AddGroupBase must give 3 and DeleteGroup 0. A
            // reply with which = -1 gives 0 for all operations.
            const int32_t expected = reply.which == 0 ? op.onZero : reply.which == 3 ? op.onThree : 0;
            EXPECT_EQ(op.call(s.handle), expected) << op.name << " / " << reply.body;
        }
    }
}

// The list export does not judge the result code: the reply says 7 and the call still returns 1.
// It hands over the body without the header and zeroes as many bytes behind it as the header had.
TEST(GroupRequests, ListReplyIsCopiedWhole) {
    const std::string body = "<response><result code=\"7\">no</result></response>";
    const std::size_t whole = HttpReply(body).size();
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    // The filler shows which bytes the call wrote, since neither the text nor the zeroes behind it
    // contain 0x55.
    std::vector<char> out(409600, 0x55);
    s.server.ExpectRequest().Reply(body);
    EXPECT_EQ(QN_ZAVE_QuerOneAreaGroupInfos(s.handle, "d1", "a1", out.data()), 1);
    EXPECT_EQ(std::string(out.data()), body);
    // The body has 49 bytes and its header 38, so the whole reply has 87. Bytes 0 to 48 hold the
    // text, 49 to 86 must be zero, and byte 87 must still be the filler.
    for (std::size_t i = body.size(); i < whole; ++i) ASSERT_EQ(out[i], 0) << i;
    EXPECT_EQ(static_cast<unsigned char>(out[whole]), 0x55);
}

// No reply: the base add takes it as success, every other operation fails and leaves the
// caller's buffers alone.
TEST(GroupFailures, NoReply) {
    // Filled beforehand so that the loops at the end can tell an untouched buffer from one that
    // was cleared or partly written.
    char id[32];
    std::memset(id, 0x55, sizeof id);
    std::memset(g_out, 0x55, 64);
    struct Row {
        const char* name;
        Call call;
        int32_t result;
    };
    // The id row passes its own buffer, because the local one inside GetId could not be looked at
    // after the call.
    const Row rows[] = {
        {"GetGroupID", GetId("d1", "a1", "n1", 4, id), 0},
        {"AddGroupBase", WithGroup(QN_ZAVE_AddGroupBase, SampleGroup()), 1},
        {"PropGroupBase", WithGroup(QN_ZAVE_PropGroupBase, SampleGroup()), 0},
        {"PropGroupCont", [](ZaveHandle h) { return QN_ZAVE_PropGroupCont(h, "g1"); }, 0},
        {"QuerOneAreaGroupInfos", [](ZaveHandle h) { return QN_ZAVE_QuerOneAreaGroupInfos(h, "d1", "a1", g_out); }, 0},
        {"DeleteGroup", [](ZaveHandle h) { return QN_ZAVE_DeleteGroup(h, "g1"); }, 0},
    };
    for (const Row& row : rows) {
        // Each row needs a new session: the script closes the connection, and a ScriptedServer
        // accepts only one.
        LoopbackSession s;
        ASSERT_NE(s.handle, nullptr);
        // The server reads the whole request before it closes, so it is the wait for the reply
        // that fails and not the sending.
        s.server.ExpectRequest().Close();
        EXPECT_EQ(row.call(s.handle), row.result) << row.name;
        // Shows that the request did go out and was not sent again on this connection.
        EXPECT_EQ(s.Requests().size(), 1u) << row.name;
    }
    for (int i = 0; i < 32; ++i) ASSERT_EQ(static_cast<unsigned char>(id[i]), 0x55) << i;
    for (int i = 0; i < 64; ++i) ASSERT_EQ(static_cast<unsigned char>(g_out[i]), 0x55) << i;
}

// The base add: a reply cut short is no whole reply, which it takes as success too; a whole
// reply that does not fit its buffer, or one that is not XML, is a failure.
TEST(GroupFailures, BaseAddWithoutAWholeReply) {
    const Call add = WithGroup(QN_ZAVE_AddGroupBase, SampleGroup());
    {
        LoopbackSession s;
        ASSERT_NE(s.handle, nullptr);
        // The header announces 80 bytes, but only the 10 of the opening tag arrive before the
        // close.
        s.server.ExpectRequest().Send("HTTP/1.1 200 OK\r\nContent-Length:80\r\n\r\n<response>").Close();
        EXPECT_EQ(add(s.handle), 1);
    }
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    // The limit counts the header too: a reply of 1025 bytes is too long and 1024 just fit. The
    // fitting reply carries code 3 because the result 3 can only come from reading it; a 1 could
    // also mean that no reply was seen. The calls after the oversized reply show that the session
    // still works.
    s.server.ExpectRequest().Send(PaddedReply(Coded("0"), 1025));
    EXPECT_EQ(add(s.handle), 0);
    s.server.ExpectRequest().Reply("not XML");
    EXPECT_EQ(add(s.handle), 0);
    s.server.ExpectRequest().Send(PaddedReply(Coded("3"), 1024));
    EXPECT_EQ(add(s.handle), 3);
}

// Invalid arguments must give 0 before anything reaches the connection. What counts as invalid
// differs by operation, so a check moved into common code must keep those differences.
TEST(GroupGuards, RefusedWithNothingSent) {
    const std::string longText(600, 'x');
    // The rows keep this bare pointer, so longText has to live until the last of them has been
    // called.
    const char* lng = longText.c_str();
    struct Row {
        const char* name;
        Call call;
    };
    // Values go out unescaped, so a CR or LF inside one would end the request line early and let
    // the rest pass as a header; the rows with line breaks cover that. The text "NULL" counts as
    // no value for the contents change and for the list's domain, but as a list's area it is
    // allowed and means that no area is given.
    const Row rows[] = {
        {"id, empty domain", GetId("", "a1", "n1", 4)},
        {"id, empty name", GetId("d1", "a1", "", 4)},
        {"id, group number 0", GetId("d1", "a1", "n1", 0)},
        {"id, negative group number", GetId("d1", "a1", "n1", -1)},
        {"id, null domain", GetId(nullptr, "a1", "n1", 4)},
        {"id, null area", GetId("d1", nullptr, "n1", 4)},
        {"id, null name", GetId("d1", "a1", nullptr, 4)},
        {"id, null buffer", [](ZaveHandle h) { return QN_ZAVE_GetGroupID(h, "d1", "a1", "n1", 4, nullptr); }},
        {"id, CR LF in the area", GetId("d1", "a\r\nX: y", "n1", 4)},
        {"id, long name", GetId("d1", "a1", lng, 4)},
        {"base add, null record", [](ZaveHandle h) { return QN_ZAVE_AddGroupBase(h, nullptr); }},
        {"base add, empty domain",
         WithGroup(QN_ZAVE_AddGroupBase, SampleGroup([](GroupInfo& g) { Set(g.DomainID, ""); }))},
        {"base add, empty GroupID",
         WithGroup(QN_ZAVE_AddGroupBase, SampleGroup([](GroupInfo& g) { Set(g.GroupID, ""); }))},
        {"base add, empty name", WithGroup(QN_ZAVE_AddGroupBase, SampleGroup([](GroupInfo& g) { Set(g.Name, ""); }))},
        {"base add, LF in the name",
         WithGroup(QN_ZAVE_AddGroupBase, SampleGroup([](GroupInfo& g) { Set(g.Name, "n\n"); }))},
        {"base change, null record", [](ZaveHandle h) { return QN_ZAVE_PropGroupBase(h, nullptr); }},
        {"base change, empty name",
         WithGroup(QN_ZAVE_PropGroupBase, SampleGroup([](GroupInfo& g) { Set(g.Name, ""); }))},
        {"base change, empty GroupID",
         WithGroup(QN_ZAVE_PropGroupBase, SampleGroup([](GroupInfo& g) { Set(g.GroupID, ""); }))},
        {"base change, CR in the area",
         WithGroup(QN_ZAVE_PropGroupBase, SampleGroup([](GroupInfo& g) { Set(g.AreaID, "a\r"); }))},
        {"contents change, null", [](ZaveHandle h) { return QN_ZAVE_PropGroupCont(h, nullptr); }},
        {"contents change, empty", [](ZaveHandle h) { return QN_ZAVE_PropGroupCont(h, ""); }},
        {"contents change, NULL", [](ZaveHandle h) { return QN_ZAVE_PropGroupCont(h, "NULL"); }},
        {"list, NULL domain", [](ZaveHandle h) { return QN_ZAVE_QuerOneAreaGroupInfos(h, "NULL", "a1", g_out); }},
        {"list, null domain", [](ZaveHandle h) { return QN_ZAVE_QuerOneAreaGroupInfos(h, nullptr, "a1", g_out); }},
        {"list, null out", [](ZaveHandle h) { return QN_ZAVE_QuerOneAreaGroupInfos(h, "d1", "a1", nullptr); }},
        {"list, long area", [=](ZaveHandle h) { return QN_ZAVE_QuerOneAreaGroupInfos(h, "d1", lng, g_out); }},
        {"delete, null id", [](ZaveHandle h) { return QN_ZAVE_DeleteGroup(h, nullptr); }},
        {"delete, LF in the id", [](ZaveHandle h) { return QN_ZAVE_DeleteGroup(h, "g\n"); }},
        {"contents upload, null record", [](ZaveHandle h) { return QN_ZAVE_AddGroupInfos(h, nullptr); }},
        {"contents upload, too many steps",
         WithGroup(QN_ZAVE_AddGroupInfos, SampleGroup([](GroupInfo& g) { g.StepCount = ZAVE_GROUP_MAX_STEPS + 1; }))},
        {"contents upload, too many decoders", WithGroup(QN_ZAVE_AddGroupInfos, SampleGroup([](GroupInfo& g) {
                                                             // A count is also the number of slots the upload
                                                             // walks through, so one above the maximum would lead
                                                             // it past the end of the array.
                                                             g.DecoderCount = ZAVE_GROUP_MAX_DECODERS + 1;
                                                         }))},
    };
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    // No server step is set up for these calls. The server records bytes even after its script has
    // ended, so the single check below covers all rows: one stray byte from any of them makes it
    // fail.
    for (const Row& row : rows) EXPECT_EQ(row.call(s.handle), 0) << row.name;
    EXPECT_EQ(s.SettledReceivedAfterLogin(), "");

    // A null handle is refused by every export.
    char id[32] = {};
    GroupPtr g = SampleGroup();
    EXPECT_EQ(QN_ZAVE_QuerOneAreaGroupInfos(nullptr, "d1", "a1", g_out), 0);
    EXPECT_EQ(QN_ZAVE_GetGroupID(nullptr, "d1", "a1", "n1", 4, id), 0);
    EXPECT_EQ(QN_ZAVE_AddGroupBase(nullptr, g.get()), 0);
    EXPECT_EQ(QN_ZAVE_PropGroupBase(nullptr, g.get()), 0);
    EXPECT_EQ(QN_ZAVE_PropGroupCont(nullptr, "g1"), 0);
    EXPECT_EQ(QN_ZAVE_AddGroupInfos(nullptr, g.get()), 0);
    EXPECT_EQ(QN_ZAVE_DeleteGroup(nullptr, "g1"), 0);
}

// Covers where the id is looked for, how long it may be and when the caller's buffer is written.
// Only result 1 changes the buffer; with code 3 it stays as it was, although the reply contains an
// id.
TEST(GroupId, ReadingTheId) {
    // The longest id that fits is 31 characters, which with its NUL take 32 bytes. One of 32
    // characters is refused and not cut short.
    const std::string id31(31, 'i');
    const std::string id32(32, 'i');
    struct Row {
        const char* name;
        std::string reply;
        int32_t result;
        std::string id;  // the buffer afterwards ("<old>" when untouched)
    };
    const Row rows[] = {
        {"copied", "<response><result code=\"0\"/><GroupID GroupID=\"G42\"/></response>", 1, "G42"},
        {"NULL is copied", "<response><result code=\"0\"/><GroupID GroupID=\"NULL\"/></response>", 1, "NULL"},
        {"empty is copied", "<response><result code=\"0\"/><GroupID GroupID=\"\"/></response>", 1, ""},
        {"anywhere, the first",
         "<response><result code=\"0\"/><a><GroupID GroupID=\"deep\"/></a><GroupID GroupID=\"2\"/></response>", 1,
         "deep"},
        {"31 characters fit", "<response><result code=\"0\"/><GroupID GroupID=\"" + id31 + "\"/></response>", 1, id31},
        {"32 characters are refused", "<response><result code=\"0\"/><GroupID GroupID=\"" + id32 + "\"/></response>",
         0, "<old>"},
        {"no element", "<response><result code=\"0\"/></response>", 0, "<old>"},
        {"no attribute", "<response><result code=\"0\"/><GroupID>G1</GroupID></response>", 0, "<old>"},
        {"code 3", "<response><result code=\"3\"/><GroupID GroupID=\"G42\"/></response>", 3, "<old>"},
        {"code 7", "<response><result code=\"7\"/><GroupID GroupID=\"G42\"/></response>", 0, "<old>"},
    };
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const Row& row : rows) {
        // Larger than the 32 bytes an id may take, so a write past them lands in bytes that the
        // test can check.
        char buffer[40];
        std::memset(buffer, 'o', sizeof buffer);
        // Six bytes, with the NUL, so the buffer reads as "<old>" for as long as the call leaves
        // it alone.
        std::memcpy(buffer, "<old>", 6);
        s.server.ExpectRequest().Reply(row.reply);
        EXPECT_EQ(QN_ZAVE_GetGroupID(s.handle, "d1", "a1", "n1", 4, buffer), row.result) << row.name;
        EXPECT_EQ(std::string(buffer), row.id) << row.name;
        if (row.id != "<old>") {
            // The copy may write the id and its NUL but no padding behind them. The check starts
            // at byte 6 or later because the bytes before it held "<old>" and its NUL: for "G42"
            // it covers 6 to 39, for the 31-character id 32 to 39.
            for (std::size_t i = std::max<std::size_t>(row.id.size() + 1, 6); i < sizeof buffer; ++i) {
                ASSERT_EQ(buffer[i], 'o') << row.name << " at " << i;
            }
        }
    }
}

// ---- The contents document ---------------------------------------------------------------

std::string Uploaded(LoopbackSession& s, const GroupInfo& group, int32_t* result) {
    // Uploads a group and returns the message that arrived, with the export's result in *result.
    // Use it only for uploads that are expected to go out: a refused one would leave the
    // ExpectRequest step waiting until the time-out and would upset the steps added later.
    // Refusals are therefore tested by calling the export directly.
    s.server.ExpectRequest();
    *result = QN_ZAVE_AddGroupInfos(s.handle, &group);
    // The upload does not wait for an answer, so it can return before the server has read the
    // message. Without this wait LastRequest could still give the previous one.
    EXPECT_TRUE(s.server.WaitScriptDone());
    return s.LastRequest();
}

// The upload has the form of a response, with a success result in front of the contents. The line
// break at the end belongs to the body and so counts in its Content-Length.
std::string Envelope(const std::string& inner) {
    return kDeclaration + "<response command=\"GroupModifyQuery\"><result code=\"0\">Success!</result>" + inner +
           "</response>\r\n";
}

// `no` counts from 1. The texts go in as given, so a caller must pass them as they should look on
// the wire, with markup escaped and "NULL" for an empty field.
std::string DecoderXml(int no, const std::string& description, const std::string& guid, const std::string& name,
                       const std::string& displayGuid, const std::string& displayName, const std::string& winNo) {
    return "<Decoder No=\"" + std::to_string(no) + "\"><Description>" + description + "</Description><DecoderGUID>" +
           guid + "</DecoderGUID><DecoderName>" + name + "</DecoderName><DisplayGUID>" + displayGuid +
           "</DisplayGUID><DisplayName>" + displayName + "</DisplayName><WinNo>" + winNo + "</WinNo></Decoder>";
}

// As with DecoderXml, `no` counts from 1 and the texts must already be in their wire form.
std::string EncoderXml(int no, const std::string& guid, const std::string& domain, const std::string& name) {
    return "<Encoder No=\"" + std::to_string(no) + "\"><EncoderGUID>" + guid + "</EncoderGUID><DomainID>" + domain +
           "</DomainID><EncoderName>" + name + "</EncoderName></Encoder>";
}

TEST(GroupContents, ExactDocument) {
    GroupPtr g = SampleGroup();
    g->DecoderCount = 1;
    g->Decoders[0] = GroupDecoder{"desc", "dg", "dn", "sg", "sn", 2};
    // Slots behind the counts are filled on purpose, here and below. None of their texts may
    // appear in the document, which shows that the counts decide what is sent and not whether a
    // slot is empty.
    g->Decoders[1] = GroupDecoder{"unused", "x", "x", "x", "x", 9};
    g->StepCount = 1;
    g->Steps[0].Inter = 7;
    g->Steps[0].Encoders[0] = GroupEncoder{"eg", "ed", "en"};
    // A step has no encoder count of its own: it sends as many encoders as the group has decoders,
    // here one.
    g->Steps[0].Encoders[1] = GroupEncoder{"unused", "x", "x"};
    g->Steps[1].Inter = 99;
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    int32_t result = -1;
    const std::string message = Uploaded(s, *g, &result);
    EXPECT_EQ(result, 1);
    const std::string body = Envelope(
        "<GroupID>g1</GroupID><StepCount>1</StepCount><DecoderCount>1</DecoderCount><GroupNo>4</GroupNo>"
        "<DecoderList>" + DecoderXml(1, "desc", "dg", "dn", "sg", "sn", "2") +
        "</DecoderList><StepList><step No=\"1\" Inter=\"7\"><EncoderList>" + EncoderXml(1, "eg", "ed", "en") +
        "</EncoderList></step></StepList>");
    EXPECT_EQ(message, ResponseForm("GroupModifyQuery", body));
}

// Two decoders and three steps: decoders 1 and 2, steps 1 to 3, each with encoders 1 and 2
// from slots 0 and 1 of that step; an interval of 0 goes out as 5, empty texts as "NULL".
TEST(GroupContents, DecodersStepsAndSlots) {
    GroupPtr g = SampleGroup();
    // The upload accepts an empty GroupID and sends "NULL" for it, where the base operations
    // refuse one.
    Set(g->GroupID, "");
    g->GroupNo = -1;
    g->DecoderCount = 2;
    g->Decoders[0] = GroupDecoder{"", "", "", "", "", 0};
    std::memset(g->Decoders[1].Description, 'w', 40);
    Set(g->Decoders[1].DecoderGUID, "dg2");
    Set(g->Decoders[1].DecoderName, "dn2");
    Set(g->Decoders[1].DisplayGUID, "sg2");
    Set(g->Decoders[1].DisplayName, "sn2");
    g->Decoders[1].WinNo = -3;
    g->StepCount = 3;
    // Only 0 is replaced by the default of 5. The negative interval goes out unchanged.
    const int32_t inters[] = {0, 7, -2};
    for (int k = 0; k < 3; ++k) {
        g->Steps[k].Inter = inters[k];
        // Fills three slots although two decoders are in use, so the texts of slot 2 must stay out
        // of the document.
        for (int j = 0; j < 3; ++j) {
            // Step index, then slot index, both from 0, while the numbers in the document count
            // from 1: "e10" belongs to step No 2, Encoder No 1. A mix-up of steps and slots would
            // thus show in the text.
            const std::string tag = std::to_string(k) + std::to_string(j);
            Set(g->Steps[k].Encoders[j].EncoderGUID, ("e" + tag).c_str());
            Set(g->Steps[k].Encoders[j].DomainID, ("d" + tag).c_str());
            Set(g->Steps[k].Encoders[j].EncoderName, ("n" + tag).c_str());
        }
    }
    Set(g->Steps[1].Encoders[1].EncoderGUID, "");
    Set(g->Steps[1].Encoders[1].DomainID, "");
    Set(g->Steps[2].Encoders[0].EncoderName, "");
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    int32_t result = -1;
    const std::string message = Uploaded(s, *g, &result);
    EXPECT_EQ(result, 1);
    const std::string body = Envelope(
        "<GroupID>NULL</GroupID><StepCount>3</StepCount><DecoderCount>2</DecoderCount><GroupNo>-1</GroupNo>"
        "<DecoderList>" + DecoderXml(1, "NULL", "NULL", "NULL", "NULL", "NULL", "0") +
        DecoderXml(2, std::string(40, 'w'), "dg2", "dn2", "sg2", "sn2", "-3") + "</DecoderList><StepList>" +
        "<step No=\"1\" Inter=\"5\"><EncoderList>" + EncoderXml(1, "e00", "d00", "n00") +
        EncoderXml(2, "e01", "d01", "n01") + "</EncoderList></step>" +
        "<step No=\"2\" Inter=\"7\"><EncoderList>" + EncoderXml(1, "e10", "d10", "n10") +
        EncoderXml(2, "NULL", "NULL", "n11") + "</EncoderList></step>" +
        "<step No=\"3\" Inter=\"-2\"><EncoderList>" + EncoderXml(1, "e20", "d20", "NULL") +
        EncoderXml(2, "e21", "d21", "n21") + "</EncoderList></step></StepList>");
    EXPECT_EQ(message, ResponseForm("GroupModifyQuery", body));
}

TEST(GroupContents, CountsTextsAndWidths) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    int32_t result = -1;

    // Nothing in use: empty lists; negative counts likewise, sent as they are.
    for (int32_t count : {0, -4}) {
        // With -4 the document states -4 in both count elements, yet both lists are empty. A loop
        // that took the count as unsigned would run far past the arrays.
        GroupPtr g = SampleGroup([&](GroupInfo& x) {
            x.StepCount = count;
            x.DecoderCount = count;
        });
        const std::string c = std::to_string(count);
        EXPECT_EQ(Uploaded(s, *g, &result),
                  ResponseForm("GroupModifyQuery", Envelope("<GroupID>g1</GroupID><StepCount>" + c +
                                                            "</StepCount><DecoderCount>" + c +
                                                            "</DecoderCount><GroupNo>4</GroupNo><DecoderList/>"
                                                            "<StepList/>")));
        EXPECT_EQ(result, 1);
    }

    // Steps without decoders have empty encoder lists.
    GroupPtr g = SampleGroup([](GroupInfo& x) { x.StepCount = 1; });
    // The zeroed interval shows up as 5 here too. With no decoders the step itself is still
    // written.
    EXPECT_NE(Uploaded(s, *g, &result).find("<StepList><step No=\"1\" Inter=\"5\"><EncoderList/></step></StepList>"),
              std::string::npos);

    // Markup is escaped; fields filled to their width without a NUL are read to the width only.
    g = SampleGroup([](GroupInfo& x) {
        x.DecoderCount = 1;
        x.StepCount = 1;
        std::memset(x.GroupID, 'G', sizeof x.GroupID);
        // This also overwrites WinNo, which is why the number is set afterwards. DecoderName is
        // set later as well, as a short text with markup, while the other fields keep no NUL.
        std::memset(&x.Decoders[0], 'z', sizeof x.Decoders[0]);
        std::memset(x.Decoders[0].Description, 'w', sizeof x.Decoders[0].Description);
        x.Decoders[0].WinNo = 1;
        Set(x.Decoders[0].DecoderName, "a<b&c>");
        std::memset(&x.Steps[0].Encoders[0], 'e', sizeof x.Steps[0].Encoders[0]);
        x.Steps[0].Inter = 1;
    });
    const std::string message = Uploaded(s, *g, &result);
    EXPECT_EQ(result, 1);
    const std::string z(32, 'z');
    EXPECT_NE(message.find("<GroupID>" + std::string(32, 'G') + "</GroupID>"), std::string::npos);
    // Description is 64 wide and the other texts 32. A read past a field's width would add
    // characters before its closing tag, so the expected element would not be found.
    EXPECT_NE(message.find(DecoderXml(1, std::string(64, 'w'), z, "a&lt;b&amp;c&gt;", z, z, "1")), std::string::npos)
        << message;
    const std::string e(32, 'e');
    EXPECT_NE(message.find(EncoderXml(1, e, e, e)), std::string::npos);
}

// The message with the document must fit 409,600 bytes with its NUL: a full record is far
// over and goes out not at all; a message of 409,599 bytes goes out, one of 409,600 does not.
TEST(GroupContents, MessageBufferLimit) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    int32_t result = -1;

    // Only the counts are set. The elements alone, with "NULL" for the empty texts, already exceed
    // the buffer.
    GroupPtr full = SampleGroup([](GroupInfo& x) {
        x.DecoderCount = ZAVE_GROUP_MAX_DECODERS;
        x.StepCount = ZAVE_GROUP_MAX_STEPS;
    });
    EXPECT_EQ(QN_ZAVE_AddGroupInfos(s.handle, full.get()), 0);
    EXPECT_EQ(s.SettledReceivedAfterLogin(), "");

    // 128 decoders and 28 steps with one-character encoder texts stay below the limit; the
    // encoder GUIDs are then lengthened to reach it exactly.
    GroupPtr g = SampleGroup([](GroupInfo& x) {
        x.DecoderCount = ZAVE_GROUP_MAX_DECODERS;
        x.StepCount = 28;
        for (int k = 0; k < x.StepCount; ++k)
            for (int j = 0; j < x.DecoderCount; ++j) x.Steps[k].Encoders[j] = GroupEncoder{"e", "d", "n"};
    });
    const std::size_t base = Uploaded(s, *g, &result).size();
    EXPECT_EQ(result, 1);
    // Guards the subtraction below: both values are unsigned, so a base above the limit would wrap
    // to a huge number of missing bytes.
    ASSERT_LT(base, 409599u);
    std::size_t missing = 409599 - base;
    for (int k = 0; k < g->StepCount && missing > 0; ++k) {
        for (int j = 0; j < g->DecoderCount && missing > 0; ++j) {
            // Each GUID can grow by 30 at most: 31 characters and the NUL fill its 32 bytes. The
            // 28 times 128 encoders have room for 107,520 more bytes. Each added character
            // lengthens the message by exactly one byte, because the Content-Length keeps its six
            // digits.
            const std::size_t add = std::min<std::size_t>(missing, 30);
            Set(g->Steps[k].Encoders[j].EncoderGUID, std::string(1 + add, 'e').c_str());
            missing -= add;
        }
    }
    ASSERT_EQ(missing, 0u);
    EXPECT_EQ(Uploaded(s, *g, &result).size(), 409599u);
    EXPECT_EQ(result, 1);

    // One byte more: refused, nothing sent.
    const std::size_t before = s.ReceivedAfterLogin().size();
    // Adds the one byte in the last encoder's name, which the loop above leaves alone since it
    // changes GUIDs only. The message would then have 409,600 bytes and no room for its NUL.
    Set(g->Steps[27].Encoders[127].EncoderName, "nn");
    EXPECT_EQ(QN_ZAVE_AddGroupInfos(s.handle, g.get()), 0);
    EXPECT_EQ(s.SettledReceivedAfterLogin().size(), before);
}

TEST(GroupContents, NoReplyIsReadAndComIsTheCallersMatter) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    GroupPtr g = SampleGroup();
    // The server answers; the answer stays on the connection until the next drain.
    s.server.ExpectRequest().Reply("<response><result code=\"9\"/></response>");
    // The result is 1 although the server answers with code 9, because the upload does not look at
    // the answer.
    EXPECT_EQ(QN_ZAVE_AddGroupInfos(s.handle, g.get()), 1);
    // Makes sure the server has sent the old answer before the next call starts.
    ASSERT_TRUE(s.server.WaitScriptDone());
    s.server.ExpectRequest().Reply(Coded("0"));
    // This gives 1 only if the old answer is dropped before the new one is read. Taking the code 9
    // for its own reply would make the delete return 0.
    EXPECT_EQ(QN_ZAVE_DeleteGroup(s.handle, "g1"), 1);

    // On a thread without COM the document cannot be built: nothing is sent.
    const std::size_t before = s.ReceivedAfterLogin().size();
    // The Call shares the record with `g`, so the record stays alive while the other thread uses
    // it.
    EXPECT_EQ(OnFreshThread(WithGroup(QN_ZAVE_AddGroupInfos, g), s.handle, false), 0);
    EXPECT_EQ(s.SettledReceivedAfterLogin().size(), before);
}

// ---- Buffers and COM -------------------------------------------------------------------

TEST(GroupBuffers, ReplyLimits) {
    const GroupPtr g = SampleGroup();
    // The last value of a row is the largest whole reply, header included, that the operation
    // takes. The char* is an output buffer that only the list uses. Some lambdas refer to the
    // local `g`, so the rows must not outlive this test.
    const std::vector<ReplyLimit> rows = {
        {"GetGroupID", [](ZaveHandle h, char*) { return GetId("d1", "a1", "n1", 4)(h); }, 1024},
        {"AddGroupBase", [&](ZaveHandle h, char*) { return QN_ZAVE_AddGroupBase(h, g.get()); }, 1024},
        {"PropGroupBase", [&](ZaveHandle h, char*) { return QN_ZAVE_PropGroupBase(h, g.get()); }, 1024},
        {"PropGroupCont", [](ZaveHandle h, char*) { return QN_ZAVE_PropGroupCont(h, "g1"); }, 1024},
        {"DeleteGroup", [](ZaveHandle h, char*) { return QN_ZAVE_DeleteGroup(h, "g1"); }, 1024},
        {"QuerOneAreaGroupInfos",
         [](ZaveHandle h, char* out) { return QN_ZAVE_QuerOneAreaGroupInfos(h, "d", "", out); }, 409600},
    };
    ExpectReplyLimits(rows, kOkReply);
}

// The ID request initialises COM on the calling thread itself; the base operations rely on
// the caller's initialisation.
TEST(GroupCom, IdRequestInitialisesComItself) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    const Call add = WithGroup(QN_ZAVE_AddGroupBase, SampleGroup());
    int32_t before = -1;
    int32_t read = -1;
    int32_t after = -1;
    // The replies are matched to the calls by order alone. The first add does send its request,
    // though it cannot read the answer; otherwise the id request would get the first reply, which
    // has no GroupID, and `read` would be 0.
    s.server.ExpectRequest().Reply(Coded("0")).ExpectRequest().Reply(kOkReply).ExpectRequest().Reply(Coded("0"));
    // The session has initialised COM on the test's own thread, so a new thread is needed to start
    // without it. The join comes before the results are read, as the thread writes them without a
    // lock.
    std::thread([&] {
        before = add(s.handle);  // no COM on this thread yet
        read = GetId("d1", "a1", "n1", 4)(s.handle);
        after = add(s.handle);  // and it stays initialised
    }).join();
    EXPECT_EQ(before, 0);
    EXPECT_EQ(read, 1);
    EXPECT_EQ(after, 1);

    // A thread of the multithreaded apartment cannot be initialised: the failure result.
    s.server.ExpectRequest().Reply(kOkReply);
    // A thread keeps the apartment model it first entered, so the initialisation inside the id
    // request is refused here. The reply prepared above is a good one, so the 0 comes from COM and
    // not from the answer.
    EXPECT_EQ(OnFreshThread(GetId("d1", "a1", "n1", 4), s.handle, true), 0);
}

}  // namespace
