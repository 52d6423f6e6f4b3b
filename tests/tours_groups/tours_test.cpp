// Tours through the exports, against the scripted server.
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
#include "zplat/text.h"

namespace {

using namespace tgtest;
using ztest::HttpReply;
using ztest::LoopbackSession;

// Zeroes the whole record first, so Steps is 0, the step slots are empty and each text field ends
// in a NUL. The values must agree with kBaseParams. AutoJump is 5, neither 0 nor 1, so tests can
// tell a value sent or left as it was from one reduced to a switch.
TourInfo SampleTour() {
    TourInfo t;
    std::memset(&t, 0, sizeof t);
    Set(t.DomainID, "d1");
    Set(t.AreaID, "a1");
    Set(t.TourID, "t1");
    Set(t.Name, "n1");
    t.TourNo = 7;
    t.AutoJump = 5;
    return t;
}

// SampleTour() as the base add and base change send it. The requests are compared as exact text,
// so the order of the parameters matters as much as their values, and a change to SampleTour()
// needs the same change here.
const std::string kBaseParams = "AreaID=a1&DomainID=d1&TourID=t1&Name=n1&TourNo=7&AutoJump=5";

// A reply every tour operation takes as success.
const std::string kOkReply =
    "<response><result code=\"0\">ok</result><TourID TourID=\"T9\">T9</TourID><TourNo>3</TourNo>"
    "<Steps>0</Steps><AutoJump>1</AutoJump></response>";

// As large as the biggest reply the list query takes in TourBuffers.ReplyLimits. The contents
// carry over from one test to the next, so a test that inspects it must fill it first, as
// TourFailures.NoReply does.
char g_out[409600];  // raw-reply output for the calls that do not look at it

// The returned call keeps the pointers, not the texts, so the strings must outlive it; literals
// do. A null `buffer` means the local one is used, which is why the row that tests a null output
// buffer calls the export directly.
Call GetId(const char* domainId, const char* areaId, const char* name, int32_t no, int32_t autoJump,
           char* buffer = nullptr) {
    return [=](ZaveHandle h) {
        char local[32] = {};
        return QN_ZAVE_GetTourID(h, domainId, areaId, name, no, autoJump, buffer != nullptr ? buffer : local);
    };
}

// Copies the record into the call, so a temporary such as SampleTour() may be passed and later
// changes to the caller's record have no effect on it.
Call WithTour(int32_t (*op)(ZaveHandle, const TourInfo*), const TourInfo& tour) {
    return [op, tour](ZaveHandle h) { return op(h, &tour); };
}

// Each run queries into a new sample record and discards it, so only the return value can be
// checked. Tests that look at the fields call the export themselves. Only the pointer `id` is
// kept, so its text must outlive the call.
Call QueryOne(const char* id) {
    return [id](ZaveHandle h) {
        TourInfo t = SampleTour();
        return QN_ZAVE_QuerOneTourInfos(h, id, &t);
    };
}

// Pairs each call with the exact request it must produce. kOkReply serves the whole table: it has
// code 0, a TourID both as attribute and as text, and Steps 0, so the one-tour query needs no step
// list.
TEST(TourRequests, ExactBytes) {
    TourInfo noIdTourZero = SampleTour();
    Set(noIdTourZero.TourID, "");
    // The base add accepts tour number 0 and an empty TourID and sends both. The ID request
    // refuses number 0 and the base change refuses an empty TourID, as the rows of
    // RefusedWithNothingSent show.
    noIdTourZero.TourNo = 0;
    struct Row {
        const char* name;
        Call call;
        std::string request;
    };
    // The list query sends one filter only. An empty, "NULL" or null area selects by domain;
    // another area is sent alone and the domain is left out. The word is matched in capitals, so
    // "null" counts as a real area. Command names are compared as they stand, including the
    // spelling ModfiyTourDetailedInfo, so altering one here breaks the match.
    const Row rows[] = {
        {"id request", GetId("d1", "a1", "n1", 7, 5), Get("TWTourConfig", "AreaID=a1&DomainID=d1&Name=n1&TourNo=7&AutoJump=5")},
        {"id request, empty area is sent", GetId("d1", "", "n1", 1, -1),
         Get("TWTourConfig", "AreaID=&DomainID=d1&Name=n1&TourNo=1&AutoJump=-1")},
        {"base add", WithTour(QN_ZAVE_AddTourBase, SampleTour()), Get("TourConfigModify", kBaseParams)},
        {"base add, tour number 0 and no TourID", WithTour(QN_ZAVE_AddTourBase, noIdTourZero),
         Get("TourConfigModify", "AreaID=a1&DomainID=d1&TourID=&Name=n1&TourNo=0&AutoJump=5")},
        {"base change", WithTour(QN_ZAVE_PropTourBase, SampleTour()), Get("ModifyTourBasicInfo", kBaseParams, 20002)},
        {"steps change", [](ZaveHandle h) { return QN_ZAVE_PropTourCont(h, "t1"); },
         Get("ModfiyTourDetailedInfo", "TourID=t1", 20002)},
        {"list by domain, empty area", [](ZaveHandle h) { return QN_ZAVE_QuerOneAreaTourInfos(h, "d1", "", g_out); },
         Get("QueryTourInfo", "DomainID=d1")},
        {"list by domain, NULL area",
         [](ZaveHandle h) { return QN_ZAVE_QuerOneAreaTourInfos(h, "d1", "NULL", g_out); },
         Get("QueryTourInfo", "DomainID=d1")},
        {"list by domain, null area",
         [](ZaveHandle h) { return QN_ZAVE_QuerOneAreaTourInfos(h, "d1", nullptr, g_out); },
         Get("QueryTourInfo", "DomainID=d1")},
        {"list by domain, empty domain", [](ZaveHandle h) { return QN_ZAVE_QuerOneAreaTourInfos(h, "", "", g_out); },
         Get("QueryTourInfo", "DomainID=")},
        {"list by area", [](ZaveHandle h) { return QN_ZAVE_QuerOneAreaTourInfos(h, "d1", "a1", g_out); },
         Get("QueryTourInfo", "AreaID=a1")},
        {"list by area, null word only in full", [](ZaveHandle h) { return QN_ZAVE_QuerOneAreaTourInfos(h, "d1", "null", g_out); },
         Get("QueryTourInfo", "AreaID=null")},
        {"one tour", QueryOne("t1"), Get("QueryTourConfig", "TourID=t1")},
        {"delete", [](ZaveHandle h) { return QN_ZAVE_DeleteTour(h, "t1"); }, Get("TourConfigDelete", "TourID=t1")},
        {"delete, empty id is sent", [](ZaveHandle h) { return QN_ZAVE_DeleteTour(h, ""); },
         Get("TourConfigDelete", "TourID=")},
        {"values go out unescaped", [](ZaveHandle h) { return QN_ZAVE_DeleteTour(h, "a&b=c d%s"); },
         Get("TourConfigDelete", "TourID=a&b=c d%s")},
    };
    ztest::ExpectRequests(rows, kOkReply);
}

// Fields filled to their full width without a NUL are read up to the width and no further.
TEST(TourRequests, FullWidthFieldsAreReadToTheirWidth) {
    auto tour = std::make_unique<TourInfo>();  // on the heap, so a read past a field is caught
    // Leaves no NUL anywhere in the record, so a read that runs past one field's width picks up
    // further letters instead of stopping by luck. The two numbers that are sent get real values
    // below.
    std::memset(tour.get(), 'z', sizeof *tour);
    std::memset(tour->DomainID, 'D', sizeof tour->DomainID);
    std::memset(tour->AreaID, 'A', sizeof tour->AreaID);
    std::memset(tour->TourID, 'T', sizeof tour->TourID);
    std::memset(tour->Name, 'N', sizeof tour->Name);
    tour->TourNo = 1;
    tour->AutoJump = 0;
    // A different letter for each field shows which field a stray character came from. Each text
    // is 32 characters, the full field width, because the library must accept a field without room
    // for its NUL.
    const std::string params = "AreaID=" + std::string(32, 'A') + "&DomainID=" + std::string(32, 'D') +
                               "&TourID=" + std::string(32, 'T') + "&Name=" + std::string(32, 'N') +
                               "&TourNo=1&AutoJump=0";
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    s.server.ExpectRequest().Reply(Coded("0"));
    EXPECT_EQ(QN_ZAVE_AddTourBase(s.handle, tour.get()), 1);
    EXPECT_EQ(s.LastRequest(), Get("TourConfigModify", params));
    s.server.ExpectRequest().Reply(Coded("0"));
    EXPECT_EQ(QN_ZAVE_PropTourBase(s.handle, tour.get()), 1);
    EXPECT_EQ(s.LastRequest(), Get("ModifyTourBasicInfo", params, 20002));
}

// The coded-result operations and the ID request compare the code of the first "result"
// element exactly.
TEST(TourCodes, ExactCodesMapByEachTable) {
    const TourInfo tour = SampleTour();
    // `onZero` and `onThree` are the return values for the codes "0" and "3"; any other reply must
    // give 0. Where `onThree` is 0, the operation treats code 3 like any other failure.
    struct Op {
        const char* name;
        Call call;
        int32_t onZero;
        int32_t onThree;
    };
    // Only the ID request and the base change pass code 3 on to the caller as 3. The base add, the
    // steps change and the delete turn it into 0.
    const Op ops[] = {
        {"GetTourID", GetId("d1", "a1", "n1", 7, 1), 1, 3},
        {"AddTourBase", WithTour(QN_ZAVE_AddTourBase, tour), 1, 0},
        {"PropTourBase", WithTour(QN_ZAVE_PropTourBase, tour), 1, 3},
        {"PropTourCont", [](ZaveHandle h) { return QN_ZAVE_PropTourCont(h, "t1"); }, 1, 0},
        {"DeleteTour", [](ZaveHandle h) { return QN_ZAVE_DeleteTour(h, "t1"); }, 1, 0},
    };
    // Added to each XML body so that the ID request finds an ID every time. Its failures in this
    // table then come from the code and not from a missing TourID.
    const std::string id = "<TourID TourID=\"T9\"/>";
    struct Reply {
        std::string body;
        int which;  // 0: the "0" result, 3: the "3" result, -1: failure
    };
    // The code is compared as text: "00" and " 0" are the number 0 but still fail, and "33" is not
    // taken for "3". The element may sit at any depth, and the first in document order decides, so
    // code 3 followed by code 0 counts as 3.
    const Reply replies[] = {
        {"<response><result code=\"0\">x</result>" + id + "</response>", 0},
        {"<response><result code=\"3\">x</result>" + id + "</response>", 3},
        {"<response><result code=\"7\">x</result>" + id + "</response>", -1},
        {"<response><result code=\"33\">x</result>" + id + "</response>", -1},
        {"<response><result code=\"00\">x</result>" + id + "</response>", -1},
        {"<response><result code=\" 0\">x</result>" + id + "</response>", -1},
        {"<response><result code=\"\">x</result>" + id + "</response>", -1},
        {"<response><result>x</result>" + id + "</response>", -1},        // no code
        {"<response><other code=\"0\"/>" + id + "</response>", -1},       // no result
        {"<response><x><result code=\"0\"/></x>" + id + "</response>", 0},  // the first anywhere
        {"<response><result code=\"3\"/><result code=\"0\"/>" + id + "</response>", 3},
        {"this is not XML at all", -1},
    };
    // One session serves every pairing of operation and reply, so a refused or unreadable reply
    // must also leave the connection usable for the next request.
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const Op& op : ops) {
        for (const Reply& reply : replies) {
            s.server.ExpectRequest().Reply(reply.body);
            // Turns `which` into this operation's return value. For code 3, GetTourID expects 3
            // and DeleteTour expects 0; a `which` of -1 expects 0 from each operation.
            const int32_t expected = reply.which == 0 ? op.onZero : reply.which == 3 ? op.onThree : 0;
            EXPECT_EQ(op.call(s.handle), expected) << op.name << " / " << reply.body;
        }
    }
}

// The one-tour query reads its code as a number: whatever reads as 0 (or as no number) is success.
TEST(TourCodes, OneTourQueryReadsTheCodeAsANumber) {
    struct Row {
        std::string code;  // the attribute as written
        int32_t result;
    };
    // Reading stops at the first character that is not part of a decimal number: "0x3" reads as 0
    // and succeeds, "3abc" reads as 3 and fails. An empty code also reads as 0, but a missing
    // attribute is a failure, so the two must not be merged.
    const Row rows[] = {
        {"code=\"0\"", 1},   {"code=\"\"", 1},    {"code=\"00\"", 1},  {"code=\" 0\"", 1},  {"code=\"abc\"", 1},
        {"code=\"+0\"", 1},  {"code=\"-0\"", 1},  {"code=\"0x3\"", 1}, {"code=\"3\"", 0},   {"code=\" 3\"", 0},
        {"code=\"-1\"", 0},  {"code=\"3abc\"", 0}, {"code=\"99999999999\"", 0}, {"", 0},  // no code at all
    };
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const Row& row : rows) {
        // A new record for each row, so that a TourID written by an earlier success cannot hide a
        // failure that writes nothing.
        TourInfo tour = SampleTour();
        s.server.ExpectRequest().Reply("<response><result " + row.code +
                                       ">x</result><TourID>q</TourID><TourNo>4</TourNo><Steps>0</Steps>"
                                       "<AutoJump>1</AutoJump></response>");
        EXPECT_EQ(QN_ZAVE_QuerOneTourInfos(s.handle, "t1", &tour), row.result) << row.code;
        // On failure the TourID is still the sample's "t1", although the reply carries "q": the
        // code is checked before the tour's values are copied.
        EXPECT_EQ(Text(tour.TourID), row.result == 1 ? "q" : "t1") << row.code;
    }
    // No "result", no "response", or no XML: the failure result.
    for (const std::string& body : {std::string("<response><TourID>q</TourID><TourNo>4</TourNo><Steps>0</Steps>"
                                               "<AutoJump>1</AutoJump></response>"),
                                   std::string("<reply><result code=\"0\"/><TourID>q</TourID><TourNo>4</TourNo>"
                                               "<Steps>0</Steps><AutoJump>1</AutoJump></reply>"),
                                   std::string("not XML")}) {
        TourInfo tour = SampleTour();
        s.server.ExpectRequest().Reply(body);
        // The second body has a result with code 0 and all four values but a root named "reply",
        // and still fails: for this query the "response" element is required.
        EXPECT_EQ(QN_ZAVE_QuerOneTourInfos(s.handle, "t1", &tour), 0) << body;
        EXPECT_EQ(Text(tour.TourID), "t1") << body;
    }
}

// The code is read as a number from its characters in every code page, also where the narrow
// text of "3" does not begin with the byte '3' (a stateful code page's escape bytes in front).
TEST(TourCodes, TheNumericCodeMeansTheSameInEveryCodePage) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const char* locale : {"xx.UTF-8", "xx.GBK", "xx.ISO-2022-KR"}) {
        const ztest::ScopedLocale codeSet(locale);
        for (const auto& [code, result] : {std::pair<const char*, int32_t>{"3", 0}, {"0", 1}, {" -7", 0}}) {
            TourInfo tour = SampleTour();
            s.server.ExpectRequest().Reply(std::string("<response><result code=\"") + code +
                                           "\">x</result><TourID>q</TourID><TourNo>4</TourNo><Steps>0</Steps>"
                                           "<AutoJump>1</AutoJump></response>");
            EXPECT_EQ(QN_ZAVE_QuerOneTourInfos(s.handle, "t1", &tour), result) << locale << " " << code;
        }
    }
}

TEST(TourRequests, ListReplyIsCopiedWhole) {
    const std::string body = "<response><result code=\"7\">no</result></response>";
    const std::size_t whole = HttpReply(body).size();
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    std::vector<char> out(409600, 0x55);
    s.server.ExpectRequest().Reply(body);
    EXPECT_EQ(QN_ZAVE_QuerOneAreaTourInfos(s.handle, "d1", "a1", out.data()), 1);
    EXPECT_EQ(std::string(out.data()), body);
    for (std::size_t i = body.size(); i < whole; ++i) ASSERT_EQ(out[i], 0) << i;
    EXPECT_EQ(static_cast<unsigned char>(out[whole]), 0x55);
}

// No reply: every operation that waits for one gives 0 and leaves the caller's buffers alone.
TEST(TourFailures, NoReply) {
    const TourInfo tour = SampleTour();
    // Filled with a pattern in full, so that even a single terminating NUL written on failure is
    // noticed by the check at the end.
    char id[32];
    std::memset(id, 0x55, sizeof id);
    // The buffer is shared with other tests and may hold an earlier reply, so the part checked
    // below gets its pattern here.
    std::memset(g_out, 0x55, 64);
    const Call calls[] = {
        GetId("d1", "a1", "n1", 7, 1, id),
        WithTour(QN_ZAVE_AddTourBase, tour),
        WithTour(QN_ZAVE_PropTourBase, tour),
        [](ZaveHandle h) { return QN_ZAVE_PropTourCont(h, "t1"); },
        [](ZaveHandle h) { return QN_ZAVE_QuerOneAreaTourInfos(h, "d1", "a1", g_out); },
        QueryOne("t1"),
        [](ZaveHandle h) { return QN_ZAVE_DeleteTour(h, "t1"); },
    };
    for (std::size_t i = 0; i < std::size(calls); ++i) {
        // A new session for each call, because the server closes the connection and it cannot
        // serve the next one.
        LoopbackSession s;
        ASSERT_NE(s.handle, nullptr);
        s.server.ExpectRequest().Close();
        EXPECT_EQ(calls[i](s.handle), 0) << "call " << i;
        // Exactly one request per call: a failed wait must not lead to the request being sent
        // again, which could repeat an add or a delete.
        EXPECT_EQ(s.Requests().size(), 1u) << "call " << i;
    }
    for (int i = 0; i < 32; ++i) ASSERT_EQ(static_cast<unsigned char>(id[i]), 0x55) << i;
    for (int i = 0; i < 64; ++i) ASSERT_EQ(static_cast<unsigned char>(g_out[i]), 0x55) << i;
}

TEST(TourGuards, RefusedWithNothingSent) {
    // Changes a copy of the valid sample, so that each record below has one defect and a refusal
    // can be put down to that field alone.
    auto with = [](auto change) {
        TourInfo t = SampleTour();
        change(t);
        return t;
    };
    const TourInfo noDomain = with([](TourInfo& t) { Set(t.DomainID, ""); });
    const TourInfo noName = with([](TourInfo& t) { Set(t.Name, ""); });
    const TourInfo nullName = with([](TourInfo& t) { Set(t.Name, "NULL"); });
    const TourInfo negativeNo = with([](TourInfo& t) { t.TourNo = -1; });
    const TourInfo noId = with([](TourInfo& t) { Set(t.TourID, ""); });
    const TourInfo crlfName = with([](TourInfo& t) { Set(t.Name, "n\r\nX: 1"); });
    // One step more than the record has slots for. The count must be refused before the slots are
    // walked, or the upload would read past the end of the array.
    const TourInfo tooManySteps = with([](TourInfo& t) { t.Steps = ZAVE_TOUR_MAX_STEPS + 1; });
    // Longer than the 512 bytes allowed for the parameter text. The calls below keep only the
    // pointer `lng`, so this string must stay alive until the rows have run.
    const std::string longText(600, 'x');
    const char* lng = longText.c_str();
    struct Row {
        const char* name;
        Call call;
    };
    // Rules differ between operations. The ID request refuses a null area, while an empty one is
    // sent. It also refuses tour number 0, where the base add refuses only negative numbers. Since
    // values go out unescaped, a CR or LF in one would put a line break into the request, so such
    // texts are refused too.
    const Row rows[] = {
        {"id, empty domain", GetId("", "a1", "n1", 7, 1)},
        {"id, empty name", GetId("d1", "a1", "", 7, 1)},
        {"id, tour number 0", GetId("d1", "a1", "n1", 0, 1)},
        {"id, negative tour number", GetId("d1", "a1", "n1", -3, 1)},
        {"id, null domain", GetId(nullptr, "a1", "n1", 7, 1)},
        {"id, null area", GetId("d1", nullptr, "n1", 7, 1)},
        {"id, null name", GetId("d1", "a1", nullptr, 7, 1)},
        {"id, null buffer", [](ZaveHandle h) { return QN_ZAVE_GetTourID(h, "d1", "a1", "n1", 7, 1, nullptr); }},
        {"id, LF in the name", GetId("d1", "a1", "n\n", 7, 1)},
        {"id, long name", GetId("d1", "a1", lng, 7, 1)},
        {"base add, null record", [](ZaveHandle h) { return QN_ZAVE_AddTourBase(h, nullptr); }},
        {"base add, empty domain", WithTour(QN_ZAVE_AddTourBase, noDomain)},
        {"base add, empty name", WithTour(QN_ZAVE_AddTourBase, noName)},
        {"base add, NULL name", WithTour(QN_ZAVE_AddTourBase, nullName)},
        {"base add, negative tour number", WithTour(QN_ZAVE_AddTourBase, negativeNo)},
        {"base add, CR LF in the name", WithTour(QN_ZAVE_AddTourBase, crlfName)},
        {"base change, null record", [](ZaveHandle h) { return QN_ZAVE_PropTourBase(h, nullptr); }},
        {"base change, empty name", WithTour(QN_ZAVE_PropTourBase, noName)},
        {"base change, empty TourID", WithTour(QN_ZAVE_PropTourBase, noId)},
        {"base change, CR LF in the name", WithTour(QN_ZAVE_PropTourBase, crlfName)},
        {"steps change, null", [](ZaveHandle h) { return QN_ZAVE_PropTourCont(h, nullptr); }},
        {"steps change, empty", [](ZaveHandle h) { return QN_ZAVE_PropTourCont(h, ""); }},
        {"steps change, NULL", [](ZaveHandle h) { return QN_ZAVE_PropTourCont(h, "NULL"); }},
        {"steps change, long", [=](ZaveHandle h) { return QN_ZAVE_PropTourCont(h, lng); }},
        {"list, NULL domain", [](ZaveHandle h) { return QN_ZAVE_QuerOneAreaTourInfos(h, "NULL", "a1", g_out); }},
        {"list, null domain", [](ZaveHandle h) { return QN_ZAVE_QuerOneAreaTourInfos(h, nullptr, "a1", g_out); }},
        {"list, null out", [](ZaveHandle h) { return QN_ZAVE_QuerOneAreaTourInfos(h, "d1", "a1", nullptr); }},
        {"list, CR in the area", [](ZaveHandle h) { return QN_ZAVE_QuerOneAreaTourInfos(h, "d1", "a\r", g_out); }},
        {"one tour, null id", QueryOne(nullptr)},
        {"one tour, null record", [](ZaveHandle h) { return QN_ZAVE_QuerOneTourInfos(h, "t1", nullptr); }},
        {"one tour, NULL id", QueryOne("NULL")},
        {"one tour, empty id", QueryOne("")},
        {"one tour, long id", QueryOne(lng)},
        {"delete, null id", [](ZaveHandle h) { return QN_ZAVE_DeleteTour(h, nullptr); }},
        {"delete, LF in the id", [](ZaveHandle h) { return QN_ZAVE_DeleteTour(h, "t\n1"); }},
        {"steps upload, null record", [](ZaveHandle h) { return QN_ZAVE_AddTourInfos(h, nullptr); }},
        {"steps upload, more steps than the record holds", WithTour(QN_ZAVE_AddTourInfos, tooManySteps)},
    };
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const Row& row : rows) EXPECT_EQ(row.call(s.handle), 0) << row.name;
    // Checked once after all the rows, which works because no row may send anything. If it fails,
    // the text received has to show which row was at fault.
    EXPECT_EQ(s.SettledReceivedAfterLogin(), "");

    // A null handle is refused by every export.
    char id[32] = {};
    // The arguments are valid apart from the handle, so the 0 results below can only come from the
    // null handle.
    const TourInfo tour = SampleTour();
    TourInfo out = SampleTour();
    EXPECT_EQ(QN_ZAVE_GetTourID(nullptr, "d1", "a1", "n1", 7, 1, id), 0);
    EXPECT_EQ(QN_ZAVE_AddTourBase(nullptr, &tour), 0);
    EXPECT_EQ(QN_ZAVE_AddTourInfos(nullptr, &tour), 0);
    EXPECT_EQ(QN_ZAVE_PropTourBase(nullptr, &tour), 0);
    EXPECT_EQ(QN_ZAVE_PropTourCont(nullptr, "t1"), 0);
    EXPECT_EQ(QN_ZAVE_QuerOneAreaTourInfos(nullptr, "d1", "a1", g_out), 0);
    EXPECT_EQ(QN_ZAVE_QuerOneTourInfos(nullptr, "t1", &out), 0);
    EXPECT_EQ(QN_ZAVE_DeleteTour(nullptr, "t1"), 0);
}

// The guard of the one-tour query empties the steps before it refuses an empty or "NULL" ID;
// the other fields stay as they were.
TEST(TourGuards, OneTourQueryEmptiesTheStepsFirst) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const char* id : {"NULL", ""}) {
        TourInfo tour = SampleTour();
        tour.Steps = 3;
        // A visible pattern in each slot: slots that were zero already would not show whether the
        // query cleared them.
        std::memset(tour.Step, 0x41, sizeof tour.Step);
        // Taken before the call, with only the steps emptied. Comparing whole records then also
        // shows that the IDs, the name, TourNo and AutoJump were not touched.
        TourInfo expected = tour;
        expected.Steps = 0;
        std::memset(expected.Step, 0, sizeof expected.Step);
        EXPECT_EQ(QN_ZAVE_QuerOneTourInfos(s.handle, id, &tour), 0) << id;
        EXPECT_EQ(std::memcmp(&tour, &expected, sizeof tour), 0) << id;
    }
    EXPECT_EQ(s.SettledReceivedAfterLogin(), "");
}

// The parameter text with its NUL must fit 512 bytes: "TourID=" and 504 characters are 511.
TEST(TourGuards, ParameterTextLimitIsExact) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    const std::string fits(504, 't');
    const std::string over(505, 't');
    // The refused length goes first, because the check that nothing was sent holds only until the
    // first accepted request. With 505 characters the text is 512 long and its NUL would be byte
    // 513.
    EXPECT_EQ(QN_ZAVE_DeleteTour(s.handle, over.c_str()), 0);
    EXPECT_EQ(s.SettledReceivedAfterLogin(), "");
    s.server.ExpectRequest().Reply(Coded("0"));
    EXPECT_EQ(QN_ZAVE_DeleteTour(s.handle, fits.c_str()), 1);
    EXPECT_EQ(s.LastRequest(), Get("TourConfigDelete", "TourID=" + fits));
}

TEST(TourId, ReadingTheId) {
    // With its NUL this ID takes 32 bytes, the size callers in these tests give the buffer. One
    // character more is refused whole, not cut, since a shortened ID could name another tour.
    const std::string id31(31, 'i');
    const std::string id32(32, 'i');
    struct Row {
        const char* name;
        std::string reply;
        int32_t result;
        std::string id;  // the buffer afterwards ("<old>" when untouched)
    };
    // The ID comes from the TourID attribute; text inside the element does not count. The words
    // "NULL" and the empty text get no special treatment here and are a success. With code 3 the
    // call returns 3 and leaves the buffer alone even though the reply holds an ID.
    const Row rows[] = {
        {"copied", "<response><result code=\"0\"/><TourID TourID=\"T42\"/></response>", 1, "T42"},
        {"NULL is copied", "<response><result code=\"0\"/><TourID TourID=\"NULL\"/></response>", 1, "NULL"},
        {"empty is copied", "<response><result code=\"0\"/><TourID TourID=\"\"/></response>", 1, ""},
        {"anywhere, the first", "<response><result code=\"0\"/><a><TourID TourID=\"deep\"/></a><TourID TourID=\"2\"/></response>",
         1, "deep"},
        {"a text with %", "<response><result code=\"0\"/><TourID TourID=\"a%s%d\"/></response>", 1, "a%s%d"},
        {"31 characters fit", "<response><result code=\"0\"/><TourID TourID=\"" + id31 + "\"/></response>", 1, id31},
        {"32 characters are refused", "<response><result code=\"0\"/><TourID TourID=\"" + id32 + "\"/></response>", 0,
         "<old>"},
        {"no element", "<response><result code=\"0\"/></response>", 0, "<old>"},
        {"no attribute", "<response><result code=\"0\"/><TourID>T1</TourID></response>", 0, "<old>"},
        {"code 3", "<response><result code=\"3\"/><TourID TourID=\"T42\"/></response>", 3, "<old>"},
        {"code 7", "<response><result code=\"7\"/><TourID TourID=\"T42\"/></response>", 0, "<old>"},
    };
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const Row& row : rows) {
        // Eight bytes more than the 32 an ID may take, so a write past the limit lands in the
        // filler and is seen.
        char buffer[40];
        std::memset(buffer, 'o', sizeof buffer);
        std::memcpy(buffer, "<old>", 6);
        s.server.ExpectRequest().Reply(row.reply);
        EXPECT_EQ(QN_ZAVE_GetTourID(s.handle, "d1", "a1", "n1", 7, 1, buffer), row.result) << row.name;
        EXPECT_EQ(std::string(buffer), row.id) << row.name;
        // Exactly the text and its NUL are written.
        if (row.id != "<old>") {
            // The marker "<old>" and its NUL cover bytes 0 to 5, which are not all filler, so the
            // check starts at 6 at the earliest. For "T42" the text ends at byte 3, yet bytes 4
            // and 5 still hold the rest of the marker; for 31 characters the check starts at 32.
            for (std::size_t i = std::max<std::size_t>(row.id.size() + 1, 6); i < sizeof buffer; ++i) {
                ASSERT_EQ(buffer[i], 'o') << row.name << " at " << i;
            }
        }
    }
}

// A reply of the one-tour query: the code, the four values and the list.
std::string TourReply(const std::string& steps, const std::string& list, const std::string& autoJump = "1",
                      const std::string& extra = "") {
    // The TourID "T5" and number 12 differ from the sample's "t1" and 7, so a test can tell that
    // they were read. `steps` is separate from the list, which allows replies whose count and
    // children disagree.
    return "<response><result code=\"0\">ok</result><TourID>T5</TourID><TourNo>12</TourNo><Steps>" + steps +
           "</Steps><AutoJump>" + autoJump + "</AutoJump>" + extra + list + "</response>";
}

// Builds one element of a query reply. The values are inserted without escaping, so they must not
// contain quotes or markup characters.
std::string StepXml(const std::string& inter, const std::string& guid, const std::string& domain,
                    const std::string& name) {
    return "<step Inter=\"" + inter + "\" EncoderGUID=\"" + guid + "\" DomainID=\"" + domain + "\" EncoderName=\"" +
           name + "\"/>";
}

struct StepValue {
    int32_t inter;
    std::string guid, domain, name;
};

TEST(TourQuery, ReadingOneTour) {
    const std::string A = StepXml("10", "gA", "dA", "nA");
    // The word "NULL" as the encoder marks a step that the query must leave out.
    const std::string B = StepXml("20", "NULL", "dB", "nB");
    const std::string C = StepXml("30", "gC", "dC", "nC");
    const std::string long40(40, 'L');
    const StepValue zero{0, "", "", ""};
    struct Row {
        const char* name;
        std::string reply;
        int32_t result;
        int32_t steps;
        int32_t autoJump;
        std::vector<StepValue> slots;  // the first slots afterwards; the rest must be zero
    };
    // Steps is lowered for each dropped step and the next one takes its slot: A, B, C with count 3
    // give A, C and count 2. The interval is stored before the encoder is looked at, so a dropped
    // last step leaves its 20 behind. Inter, EncoderGUID and EncoderName are required, DomainID is
    // not. A count of 129 is refused before AutoJump is read, with Steps back at 0.
    const Row rows[] = {
        {"three steps", TourReply("3", "<StepList>" + A + C + A + "</StepList>"), 1, 3, 1,
         {{10, "gA", "dA", "nA"}, {30, "gC", "dC", "nC"}, {10, "gA", "dA", "nA"}}},
        {"a NULL encoder drops its step", TourReply("3", "<StepList>" + A + B + C + "</StepList>"), 1, 2, 1,
         {{10, "gA", "dA", "nA"}, {30, "gC", "dC", "nC"}}},
        {"the dropped step's interval stays in the slot it left", TourReply("2", "<StepList>" + A + B + "</StepList>"),
         1, 1, 1, {{10, "gA", "dA", "nA"}, {20, "", "", ""}}},
        {"a child of another name keeps its slot zero and counts",
         TourReply("3", "<StepList>" + A + "<Step Inter=\"5\" EncoderGUID=\"x\"/>" + C + "</StepList>"), 1, 3, 1,
         {{10, "gA", "dA", "nA"}, zero, {30, "gC", "dC", "nC"}}},
        {"more children than steps", TourReply("1", "<StepList>" + A + C + "</StepList>"), 1, 1, 1,
         {{10, "gA", "dA", "nA"}}},
        {"no steps, no list needed", TourReply("0", ""), 1, 0, 1, {}},
        {"negative steps read as they come", TourReply("-2", ""), 1, -2, 1, {}},
        {"missing DomainID reads empty",
         TourReply("1", "<StepList><step Inter=\"4\" EncoderGUID=\"g\" EncoderName=\"n\"/></StepList>"), 1, 1, 1,
         {{4, "g", "", "n"}}},
        {"texts with % unchanged", TourReply("1", "<StepList>" + StepXml("1", "%s%d", "%%", "%n") + "</StepList>"), 1,
         1, 1, {{1, "%s%d", "%%", "%n"}}},
        {"long texts cut to the field", TourReply("1", "<StepList>" + StepXml("1", long40, long40, long40) + "</StepList>"),
         1, 1, 1, {{1, long40.substr(0, 31), long40.substr(0, 31), long40.substr(0, 31)}}},
        {"intervals read in the manner of atoi", TourReply("2", "<StepList>" + StepXml(" 12x", "g", "d", "n") +
                                                                    StepXml("zz", "g", "d", "n") + "</StepList>"),
         1, 2, 1, {{12, "g", "d", "n"}, {0, "g", "d", "n"}}},
        {"AutoJump other than 1 is off", TourReply("0", "", "2"), 1, 0, 0, {}},
        {"AutoJump 01 is off", TourReply("0", "", "01"), 1, 0, 0, {}},
        {"the values are the first anywhere", TourReply("1", "<x><StepList>" + A + "</StepList></x><StepList>" + C + "</StepList>"),
         1, 1, 1, {{10, "gA", "dA", "nA"}}},
        // Failures leave what was written before them.
        {"fewer children than steps", TourReply("3", "<StepList>" + A + C + "</StepList>"), 0, 3, 1,
         {{10, "gA", "dA", "nA"}, {30, "gC", "dC", "nC"}}},
        {"no list", TourReply("1", ""), 0, 1, 1, {}},
        {"a step without Inter",
         TourReply("2", "<StepList>" + A + "<step EncoderGUID=\"g\" DomainID=\"d\" EncoderName=\"n\"/></StepList>"), 0,
         2, 1, {{10, "gA", "dA", "nA"}}},
        {"a step without EncoderGUID keeps its interval",
         TourReply("1", "<StepList><step Inter=\"9\" DomainID=\"d\" EncoderName=\"n\"/></StepList>"), 0, 1, 1,
         {{9, "", "", ""}}},
        {"a step without EncoderName keeps what it read",
         TourReply("1", "<StepList><step Inter=\"9\" EncoderGUID=\"g\" DomainID=\"d\"/></StepList>"), 0, 1, 1,
         {{9, "g", "d", ""}}},
        {"more steps than the record holds", TourReply("129", "<StepList>" + A + "</StepList>"), 0, 0, 5, {}},
    };
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const Row& row : rows) {
        TourInfo tour = SampleTour();
        // Non-zero filler, so the zero slots expected below prove that the query emptied the array
        // even when the reply has fewer steps or none.
        std::memset(tour.Step, 0x41, sizeof tour.Step);  // cleared by the query
        s.server.ExpectRequest().Reply(row.reply);
        EXPECT_EQ(QN_ZAVE_QuerOneTourInfos(s.handle, "t1", &tour), row.result) << row.name;
        EXPECT_EQ(tour.Steps, row.steps) << row.name;
        EXPECT_EQ(tour.AutoJump, row.autoJump) << row.name;
        EXPECT_EQ(Text(tour.TourID), "T5") << row.name;
        EXPECT_EQ(tour.TourNo, 12) << row.name;
        // Never touched by the query.
        EXPECT_EQ(Text(tour.DomainID), "d1") << row.name;
        EXPECT_EQ(Text(tour.AreaID), "a1") << row.name;
        EXPECT_EQ(Text(tour.Name), "n1") << row.name;
        // Walks the whole array and not just `Steps` entries, because leftovers may stand beyond
        // the count, such as the interval of a dropped step.
        for (std::size_t k = 0; k < ZAVE_TOUR_MAX_STEPS; ++k) {
            const TourStep& step = tour.Step[k];
            const StepValue want = k < row.slots.size() ? row.slots[k] : zero;
            EXPECT_EQ(step.Inter, want.inter) << row.name << " slot " << k;
            EXPECT_EQ(Text(step.EncoderGUID), want.guid) << row.name << " slot " << k;
            EXPECT_EQ(Text(step.DomainID), want.domain) << row.name << " slot " << k;
            EXPECT_EQ(Text(step.EncoderName), want.name) << row.name << " slot " << k;
            // Text() compares only readable text, so slots past the listed ones are also compared
            // byte by byte, which would show old filler behind a NUL.
            if (k >= row.slots.size()) {
                static const TourStep kZero{};
                ASSERT_EQ(std::memcmp(&step, &kZero, sizeof step), 0) << row.name << " slot " << k;
            }
        }
    }
}

// An encoder of "NULL" (exactly) drops its step in every code page; the encoders kept are
// copied as narrow text of the code page.
TEST(TourQuery, ANullEncoderIsToldTheSameInEveryCodePage) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const char* locale : {"C.UTF-8", "zh_CN.GBK"}) {
        SCOPED_TRACE(locale);
        ztest::ScopedLocale codeSet(locale);
        TourInfo tour = SampleTour();
        s.server.ExpectRequest().Reply(TourReply(
            "3", "<StepList>" + StepXml("1", "NULL", "d", "n") + StepXml("2", "null", "d", "n") +
                     StepXml("3", "\xE4\xB8\xAD", "d", "n") + StepXml("4", "g", "d", "n") + "</StepList>"));
        ASSERT_EQ(QN_ZAVE_QuerOneTourInfos(s.handle, "t1", &tour), 1);
        EXPECT_EQ(tour.Steps, 2);
        EXPECT_EQ(Text(tour.Step[0].EncoderGUID), zplat::WideToAnsi(u"null"));
        EXPECT_EQ(Text(tour.Step[1].EncoderGUID), zplat::WideToAnsi(u"\u4E2D"));
        EXPECT_EQ(Text(tour.Step[1].EncoderName), zplat::WideToAnsi(u"n"));
        EXPECT_EQ(Text(tour.Step[2].EncoderGUID), "");
    }
}

TEST(TourQuery, AFullTourAndLongTexts) {
    std::string list = "<StepList>";
    // Interval and encoder carry the index, so a step stored in the wrong slot or read twice is
    // noticed.
    for (int i = 0; i < ZAVE_TOUR_MAX_STEPS; ++i)
        list += StepXml(std::to_string(i), "g" + std::to_string(i), "d", "n");
    list += "</StepList>";
    const std::string longId(50, 'T');
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    TourInfo tour = SampleTour();
    // The count is written out as 128 and must be kept equal to ZAVE_TOUR_MAX_STEPS, which sets
    // the number of children in the list.
    s.server.ExpectRequest().Reply("<response><result code=\"0\"/><TourID>" + longId +
                                   "</TourID><TourNo>1</TourNo><Steps>128</Steps><AutoJump>0</AutoJump>" + list +
                                   "</response>");
    EXPECT_EQ(QN_ZAVE_QuerOneTourInfos(s.handle, "t1", &tour), 1);
    EXPECT_EQ(tour.Steps, 128);
    // The query cuts a long TourID to 31 characters and a NUL, where the ID request refuses a text
    // that does not fit.
    EXPECT_EQ(Text(tour.TourID), longId.substr(0, 31));
    EXPECT_EQ(tour.TourID[31], '\0');
    for (int i = 0; i < ZAVE_TOUR_MAX_STEPS; ++i) {
        EXPECT_EQ(tour.Step[i].Inter, i);
        EXPECT_EQ(Text(tour.Step[i].EncoderGUID), "g" + std::to_string(i));
    }
}

// The one-tour query fails part-way with what it had written: a missing value ends it there.
TEST(TourQuery, MissingValuesEndTheReadingWhereTheyAre) {
    struct Row {
        const char* name;
        std::string body;
        std::string tourId;
        int32_t tourNo;
    };
    // The order of reading is TourID, TourNo, Steps, AutoJump, and the rows follow it. Without
    // TourNo the ID is already "q" but the number is still the sample's 7; without Steps both "q"
    // and 4 are in place.
    const Row rows[] = {
        {"no TourID", "<response><result code=\"0\"/><TourNo>4</TourNo><Steps>0</Steps><AutoJump>1</AutoJump></response>",
         "t1", 7},
        {"no TourNo", "<response><result code=\"0\"/><TourID>q</TourID><Steps>0</Steps><AutoJump>1</AutoJump></response>",
         "q", 7},
        {"no Steps", "<response><result code=\"0\"/><TourID>q</TourID><TourNo>4</TourNo><AutoJump>1</AutoJump></response>",
         "q", 4},
        {"no AutoJump", "<response><result code=\"0\"/><TourID>q</TourID><TourNo>4</TourNo><Steps>0</Steps></response>",
         "q", 4},
    };
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const Row& row : rows) {
        TourInfo tour = SampleTour();
        s.server.ExpectRequest().Reply(row.body);
        EXPECT_EQ(QN_ZAVE_QuerOneTourInfos(s.handle, "t1", &tour), 0) << row.name;
        EXPECT_EQ(Text(tour.TourID), row.tourId) << row.name;
        EXPECT_EQ(tour.TourNo, row.tourNo) << row.name;
        // Holds in every row because AutoJump is read last: each missing value, AutoJump included,
        // ends the reading before the sample's 5 is replaced.
        EXPECT_EQ(tour.AutoJump, 5) << row.name;
    }
}

// ---- The step document ---------------------------------------------------------------

std::string Uploaded(LoopbackSession& s, const TourInfo& tour, int32_t* result) {
    // No reply is scripted, because the upload returns once it has sent the document and does not
    // wait for an answer.
    s.server.ExpectRequest();
    *result = QN_ZAVE_AddTourInfos(s.handle, &tour);
    // The call may return before the server has taken in the whole message, so LastRequest() is
    // read only after the script is done.
    EXPECT_TRUE(s.server.WaitScriptDone());
    return s.LastRequest();
}

// The document differs from the record: steps are numbered from 1, EncoderGUID goes out as
// "Encoder", EncoderName is left out, and the sample's AutoJump of 5 becomes 1. The base requests
// send that 5 unchanged.
TEST(TourSteps, ExactDocument) {
    TourInfo tour = SampleTour();
    tour.Steps = 2;
    tour.Step[0] = TourStep{10, "e1", "d1", "never sent"};
    tour.Step[1] = TourStep{-3, "", "", ""};
    // Lies beyond the count of 2, so it must not appear: the count decides how many steps go out,
    // not whether a slot is filled.
    tour.Step[2] = TourStep{99, "not in use", "x", "y"};
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    int32_t result = -1;
    const std::string message = Uploaded(s, tour, &result);
    EXPECT_EQ(result, 1);
    const std::string body = kDeclaration +
                             "<response command=\"TourModifyQuery\"><result code=\"0\">Success!</result>"
                             "<TourID>t1</TourID><TourNo>7</TourNo><Steps>2</Steps><AutoJump>1</AutoJump><StepList>"
                             "<step No=\"1\" Inter=\"10\" Encoder=\"e1\" DomainID=\"d1\"/>"
                             "<step No=\"2\" Inter=\"-3\" Encoder=\"\" DomainID=\"\"/>"
                             "</StepList></response>\r\n";
    EXPECT_EQ(message, ResponseForm("TourModifyQuery", body));
}

TEST(TourSteps, CountsSwitchesAndTexts) {
    struct Row {
        const char* name;
        int32_t steps;
        int32_t autoJump;
        std::string middle;  // from <Steps> to the end of the list
    };
    // Any AutoJump other than 0 goes out as 1, even -7, whereas the query accepts only the text
    // "1" as on. A negative count is written as it is and gives an empty list, so it must not be
    // used as an unsigned size.
    const Row rows[] = {
        {"no steps", 0, 0, "<Steps>0</Steps><AutoJump>0</AutoJump><StepList/>"},
        {"negative steps", -1, -7, "<Steps>-1</Steps><AutoJump>1</AutoJump><StepList/>"},
        {"AutoJump 1", 0, 1, "<Steps>0</Steps><AutoJump>1</AutoJump><StepList/>"},
    };
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const Row& row : rows) {
        TourInfo tour = SampleTour();
        tour.Steps = row.steps;
        tour.AutoJump = row.autoJump;
        int32_t result = -1;
        const std::string message = Uploaded(s, tour, &result);
        EXPECT_EQ(result, 1) << row.name;
        // The searched text runs without a gap from the TourID to the closing tag, so an extra
        // element or step between them would make the search fail.
        EXPECT_NE(message.find("<TourID>t1</TourID><TourNo>7</TourNo>" + row.middle + "</response>"), std::string::npos)
            << row.name << "\n" << message;
    }

    // Markup characters are escaped; full-width fields are read to their width only.
    TourInfo tour = SampleTour();
    Set(tour.TourID, "a<b&c");
    tour.Steps = 1;
    // All 32 bytes are letters with no NUL. EncoderName is filled as well, although it is not
    // sent, so that reading past a neighbouring field would bring in other letters.
    std::memset(tour.Step[0].EncoderGUID, 'G', sizeof tour.Step[0].EncoderGUID);
    std::memset(tour.Step[0].DomainID, 'D', sizeof tour.Step[0].DomainID);
    std::memset(tour.Step[0].EncoderName, 'N', sizeof tour.Step[0].EncoderName);
    int32_t result = -1;
    const std::string message = Uploaded(s, tour, &result);
    EXPECT_EQ(result, 1);
    EXPECT_NE(message.find("<TourID>a&lt;b&amp;c</TourID>"), std::string::npos) << message;
    EXPECT_NE(message.find("<step No=\"1\" Inter=\"0\" Encoder=\"" + std::string(32, 'G') + "\" DomainID=\"" +
                           std::string(32, 'D') + "\"/>"),
              std::string::npos)
        << message;
}

TEST(TourSteps, AFullTourGoesOutAndNoReplyIsRead) {
    auto tour = std::make_unique<TourInfo>(SampleTour());
    tour->Steps = ZAVE_TOUR_MAX_STEPS;
    for (int i = 0; i < ZAVE_TOUR_MAX_STEPS; ++i) tour->Step[i] = TourStep{i, "g", "d", "n"};
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    // The server answers; the answer stays on the connection until the next drain.
    s.server.ExpectRequest().Reply("<response><result code=\"9\"/></response>");
    // Returns 1 although the server answers with code 9: the result tells only that the document
    // was sent, not that the server accepted it.
    EXPECT_EQ(QN_ZAVE_AddTourInfos(s.handle, tour.get()), 1);
    ASSERT_TRUE(s.server.WaitScriptDone());
    const std::string message = s.LastRequest();
    // The numbering starts at 1 and the intervals at 0, so the last of the 128 steps has No 128
    // and Inter 127. The closing tag right after it shows that nothing follows.
    EXPECT_NE(message.find("<step No=\"128\" Inter=\"127\" Encoder=\"g\" DomainID=\"d\"/></StepList>"),
              std::string::npos);
    s.server.ExpectRequest().Reply(Coded("0"));
    // The unread answer with code 9 must be discarded before this request's own reply is read. If
    // it were taken for the reply to the delete, the result would be 0.
    EXPECT_EQ(QN_ZAVE_DeleteTour(s.handle, "t1"), 1);
}

TEST(TourSteps, NeedsComOnTheThread) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    const TourInfo tour = SampleTour();
    // COM is initialised per thread, so the session's own thread having it does not help here. The
    // helper starts from -1, so a 0 shows that the call ran and failed, and the next check shows
    // that it sent nothing.
    EXPECT_EQ(OnFreshThread(WithTour(QN_ZAVE_AddTourInfos, tour), s.handle, false), 0);
    EXPECT_EQ(s.SettledReceivedAfterLogin(), "");
}

// ---- Buffers and COM -------------------------------------------------------------------

// The reply must fit its buffer (header and body): exactly the size is read, one byte more
// is read to its end and dropped, and the session stays in step.
TEST(TourBuffers, ReplyLimits) {
    const TourInfo tour = SampleTour();
    const std::string ok = kOkReply;
    // Operations that read a coded result share a limit of 1024 bytes; the list and one-tour
    // queries take 409600. Only the list query writes into the buffer it is handed, so the other
    // rows ignore that argument.
    const std::vector<ReplyLimit> rows = {
        {"GetTourID", [](ZaveHandle h, char*) { return GetId("d1", "a1", "n1", 1, 1)(h); }, 1024},
        {"AddTourBase", [&](ZaveHandle h, char*) { return QN_ZAVE_AddTourBase(h, &tour); }, 1024},
        {"PropTourBase", [&](ZaveHandle h, char*) { return QN_ZAVE_PropTourBase(h, &tour); }, 1024},
        {"PropTourCont", [](ZaveHandle h, char*) { return QN_ZAVE_PropTourCont(h, "t1"); }, 1024},
        {"DeleteTour", [](ZaveHandle h, char*) { return QN_ZAVE_DeleteTour(h, "t1"); }, 1024},
        {"QuerOneAreaTourInfos", [](ZaveHandle h, char* out) { return QN_ZAVE_QuerOneAreaTourInfos(h, "d", "", out); },
         409600},
        {"QuerOneTourInfos", [](ZaveHandle h, char*) { return QueryOne("t1")(h); }, 409600},
    };
    ExpectReplyLimits(rows, ok);
}

// The ID request and the one-tour query initialise COM on the calling thread themselves;
// the other operations rely on the caller's initialisation.
TEST(TourCom, ReadingOperationsInitialiseComThemselves) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    const Call readers[] = {GetId("d1", "a1", "n1", 7, 1), QueryOne("t1")};
    for (const Call& reader : readers) {
        int32_t before = -1;
        int32_t read = -1;
        int32_t after = -1;
        // Three replies for three calls: the first delete still sends its request and uses up a
        // reply, although it cannot read it without COM. Leaving that reply out would shift the
        // others, and the reader would get one without a tour.
        s.server.ExpectRequest().Reply(Coded("0")).ExpectRequest().Reply(kOkReply).ExpectRequest().Reply(Coded("0"));
        // The three calls must share one thread, since COM belongs to the thread. The same delete
        // goes from 0 to 1, and the reader between them is the only thing that can have made the
        // difference.
        std::thread([&] {
            before = QN_ZAVE_DeleteTour(s.handle, "t1");  // no COM on this thread yet
            read = reader(s.handle);
            after = QN_ZAVE_DeleteTour(s.handle, "t1");  // and it stays initialised
        }).join();
        EXPECT_EQ(before, 0);
        EXPECT_EQ(read, 1);
        EXPECT_EQ(after, 1);

        // A thread of the multithreaded apartment cannot be initialised: the failure result.
        s.server.ExpectRequest().Reply(kOkReply);
        // The helper has already put its thread into the multithreaded apartment, and COM does not
        // let a thread change its kind while initialised. The reader must report this as 0 instead
        // of carrying on in the wrong apartment.
        EXPECT_EQ(OnFreshThread(reader, s.handle, true), 0);
    }
}

}  // namespace
