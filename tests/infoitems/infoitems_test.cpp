// Information items and the query of extra information through the exports, against the
// scripted server.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "infoitems_test_support.h"
#include "support/request_table.h"
#include "support/session_fixture.h"
#include "zave/infoitems.h"
#include "zplat/com.h"

namespace {

using namespace itest;
using ztest::HttpReply;
using ztest::LoopbackSession;

using Items = std::vector<std::string>;
using Extras = std::vector<ExtraInfoItem>;

// Checks the exports that list, add and delete information items and query extra information: the
// server's reply is scripted, the call is made, and the return value, the bytes sent and the
// caller's data are compared. Request tests pin the exact bytes, code and limit tests map replies
// and lost connections to errors, and guard tests show that a refused call sends nothing. Cases
// shared by the four exports run through RequestReplyOps with a fresh Target that starts with the
// five-entry values below. Calls in one session share a connection, so each scripted step must be
// queued before the call that uses it.
const Items kFive = {"i1", "i2", "i3", "i4", "i5"};
// Five entries are more than the successful replies below carry, so entries left over from before
// the call would show up in the comparison.
const Extras kFiveExtras = {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}, {"e", "5"}};

// Order counts: the same entries in another order are different. The sizes are compared first,
// which keeps b[i] in range inside the loop.
bool SameExtras(const Extras& a, const Extras& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].InfoItem != b[i].InfoItem || a[i].InfoText != b[i].InfoText) return false;
    return true;
}

// One export with the state it may change, so that a row can check that state afterwards.
struct Target {
    Items items = kFive;
    Extras extras = kFiveExtras;
    std::string item = "cam";
    // The item text is left out because the exports take it through a pointer to const, as the
    // calls with const strings below show.
    bool Untouched() const { return items == kFive && SameExtras(extras, kFiveExtras); }
};

// Gives exports with different parameters one signature, so that a loop can run them alike. Kind 0
// selects the PU command and 1 the GU command; each call uses just the Target member its export
// needs.
struct Op {
    const char* name;
    std::function<int32_t(ZaveHandle, Target&, int32_t kind)> call;
};

// The four exports whose road is one request and its reply (the extra-information store has
// tests of its own).
const std::vector<Op>& RequestReplyOps() {
    // The order list, add, delete, query is part of the contract: the code test and the limit test
    // pick operations by index, so a reordering must be made there too. Being static, the vector
    // also outlives the pointers to its elements that the limit test keeps.
    static const std::vector<Op> ops = {
        {"QueryInfoItemList", [](ZaveHandle h, Target& t, int32_t k) { return QN_ZAVE_QueryInfoItemList(h, &t.items, k); }},
        {"AddInfoItem", [](ZaveHandle h, Target& t, int32_t k) { return QN_ZAVE_AddInfoItem(h, &t.item, k); }},
        {"DelInfoItem", [](ZaveHandle h, Target& t, int32_t k) { return QN_ZAVE_DelInfoItem(h, &t.item, k); }},
        {"QueryExtraInfo", [](ZaveHandle h, Target& t, int32_t k) { return QN_ZAVE_QueryExtraInfo(h, "p1", &t.extras, k); }},
    };
    return ops;
}

// The kind changes the command name and, for the extra information query, the parameter name as
// well: kind 0 sends PUID=, kind 1 sends GUID=. Values are appended as they are, so "a&b=c d" goes
// out with its ampersand, equals sign and space, and an empty value leaves the bare "InfoItem=" or
// "GUID=".
TEST(InfoItemRequests, ExactBytesForEachKind) {
    struct Row {
        const char* name;
        std::function<int32_t(ZaveHandle)> call;
        std::string request;
    };
    Items items;
    Extras extras;
    const std::string cam = "cam";
    const std::string empty;
    const std::string odd = "a&b=c d";
    // The lambdas capture the locals above by reference, so those must stay declared before the
    // table and outlive it.
    const Row rows[] = {
        {"PU item list", [&](ZaveHandle h) { return QN_ZAVE_QueryInfoItemList(h, &items, 0); },
         Get("QueryPUInfoItemList", "param=param")},
        {"GU item list", [&](ZaveHandle h) { return QN_ZAVE_QueryInfoItemList(h, &items, 1); },
         Get("QueryGUInfoItemList", "param=param")},
        {"PU item add", [&](ZaveHandle h) { return QN_ZAVE_AddInfoItem(h, &cam, 0); }, Post("AddPUInfoItem", "InfoItem=cam")},
        {"GU item add", [&](ZaveHandle h) { return QN_ZAVE_AddInfoItem(h, &cam, 1); }, Post("AddGUInfoItem", "InfoItem=cam")},
        {"item add, empty name", [&](ZaveHandle h) { return QN_ZAVE_AddInfoItem(h, &empty, 1); },
         Post("AddGUInfoItem", "InfoItem=")},
        {"PU item delete", [&](ZaveHandle h) { return QN_ZAVE_DelInfoItem(h, &cam, 0); },
         Get("DeletePUInfoItem", "InfoItem=cam")},
        {"GU item delete, unescaped", [&](ZaveHandle h) { return QN_ZAVE_DelInfoItem(h, &odd, 1); },
         Get("DeleteGUInfoItem", "InfoItem=a&b=c d")},
        {"PU extra info query", [&](ZaveHandle h) { return QN_ZAVE_QueryExtraInfo(h, "p1", &extras, 0); },
         Get("QueryPUExtraInfo", "PUID=p1")},
        {"GU extra info query", [&](ZaveHandle h) { return QN_ZAVE_QueryExtraInfo(h, "g1", &extras, 1); },
         Get("QueryGUExtraInfo", "GUID=g1")},
        {"extra info query, empty ID", [&](ZaveHandle h) { return QN_ZAVE_QueryExtraInfo(h, "", &extras, 1); },
         Get("QueryGUExtraInfo", "GUID=")},
    };
    // Code "0" is a success for each of the four operations, whether it is read as a number or as
    // text, so one reply serves the whole table.
    ztest::ExpectRequests(rows, Coded("0"), 0);
}

// The list query reads its code as a number; the others compare it as exact text.
TEST(InfoItemCodes, EachReplyMapsByItsOperation) {
    struct Row {
        std::string body;
        // Expected results, one column for each operation, in the order of RequestReplyOps.
        int32_t list, add, del, query;
    };
    // Take code "00": the list query reads the number 0 and succeeds, while the other three
    // compare with the text "0" and return kServerCode. Code "3" has an error of its own in the
    // add alone; for the list query a nonzero code ends as kXmlLoad. A missing result element or
    // code attribute is kException for all four, and text that does not parse is kXmlLoad for all
    // four.
    const Row rows[] = {
        {Coded("0"), 0, 0, 0, 0},
        {Coded("3"), kXmlLoad, kServerCode3, kServerCode, kServerCode},
        {Coded("7"), kXmlLoad, kServerCode, kServerCode, kServerCode},
        {Coded("33"), kXmlLoad, kServerCode, kServerCode, kServerCode},
        {Coded("1"), kXmlLoad, kServerCode, kServerCode, kServerCode},
        {Coded("-2"), kXmlLoad, kServerCode, kServerCode, kServerCode},
        {Coded("00"), 0, kServerCode, kServerCode, kServerCode},
        {Coded(" 0"), 0, kServerCode, kServerCode, kServerCode},
        {Coded(""), 0, kServerCode, kServerCode, kServerCode},
        {Coded("OK"), 0, kServerCode, kServerCode, kServerCode},
        {"<response><result>x</result></response>", kException, kException, kException, kException},
        {"<response><other code=\"0\"/></response>", kException, kException, kException, kException},
        // Only the list query needs the "response" envelope.
        {"<reply><result code=\"0\"/></reply>", kXmlLoad, 0, 0, 0},
        {"<reply><result code=\"3\"/></reply>", kXmlLoad, kServerCode3, kServerCode, kServerCode},
        {"this is not XML at all", kXmlLoad, kXmlLoad, kXmlLoad, kXmlLoad},
        {"", kXmlLoad, kXmlLoad, kXmlLoad, kXmlLoad},
    };
    // One session carries 16 rows, 4 operations and 2 kinds, 128 exchanges in all. A call that
    // left part of its reply unread would therefore upset the ones after it.
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    const auto& ops = RequestReplyOps();
    for (const Row& row : rows) {
        // Must list the columns in the order of RequestReplyOps, since the loop uses one index for
        // both.
        const int32_t expected[] = {row.list, row.add, row.del, row.query};
        for (std::size_t i = 0; i < ops.size(); ++i) {
            for (int32_t kind : {0, 1}) {
                Target t;
                // The step is queued first because the export waits for its reply on this same
                // thread.
                s.server.ExpectRequest().Reply(row.body);
                EXPECT_EQ(ops[i].call(s.handle, t, kind), expected[i]) << ops[i].name << " / " << row.body;
                // No Item or Info element in these replies: the vectors stay as they were.
                EXPECT_TRUE(t.Untouched()) << ops[i].name << " / " << row.body;
            }
        }
    }
}

TEST(InfoItemCodes, NoWholeReplyIsErrNoReply) {
    // The header announces 100 body bytes but only the 10 of "<response>" follow, so the reply is
    // still 90 bytes short when the server closes.
    const std::string cut = "HTTP/1.1 200 OK\r\nContent-Length:100\r\n\r\n<response>";
    for (const auto& op : RequestReplyOps()) {
        for (bool partial : {false, true}) {
            // Closing ends the connection, so each run needs a session of its own.
            LoopbackSession s;
            ASSERT_NE(s.handle, nullptr);
            // The server takes the request before it closes. The send thus succeeds and the
            // failure falls in the reading of the reply, which is what separates kNoReply from
            // kSendIncomplete.
            s.server.ExpectRequest();
            if (partial) s.server.Send(cut);
            s.server.Close();
            Target t;
            EXPECT_EQ(op.call(s.handle, t, 1), kNoReply) << op.name << (partial ? " / cut body" : " / closed");
            EXPECT_TRUE(t.Untouched()) << op.name;
        }
    }
}

// The connection is reset before any request is made, so the failure is met while sending. A
// single session serves the whole loop, which also shows that later calls on the dead connection
// give the same error.
TEST(InfoItemCodes, ResetConnectionIsErrSendIncomplete) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    s.server.Reset();
    ASSERT_TRUE(s.server.WaitScriptDone());
    // The script being done tells only that the server has acted. The pause lets the reset reach
    // the client's socket; without it a send could still succeed and the call would fail later,
    // with another code.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (const auto& op : RequestReplyOps()) {
        Target t;
        EXPECT_EQ(op.call(s.handle, t, 0), kSendIncomplete) << op.name;
        EXPECT_TRUE(t.Untouched()) << op.name;
    }
}

// The whole reply must fit the operation's buffer: 4,096 bytes for the queries, 512 for the
// item changes. A larger one is read to its end and dropped, and the next call is in step.
TEST(InfoItemLimits, ReplyMustFitTheMessageBuffer) {
    struct Row {
        const Op* op;
        std::size_t limit;
    };
    const auto& ops = RequestReplyOps();
    // Pairs each operation with its limit by index, so it relies on the order of RequestReplyOps.
    const Row rows[] = {{&ops[0], 4096}, {&ops[1], 512}, {&ops[2], 512}, {&ops[3], 4096}};
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const Row& row : rows) {
        // Tries both sides of the limit: a reply of 4,096 bytes gives 0 and one of 4,097 gives
        // kNoReply, and likewise 512 and 513 for the item changes. The size covers the whole
        // reply, header and body together.
        for (std::size_t size : {row.limit, row.limit + 1}) {
            const std::string reply = PaddedReply(Coded("0"), size);
            // Guards the test itself: if the padding missed the size by one byte, the boundary
            // would not be tested.
            ASSERT_EQ(reply.size(), size);
            Target t;
            s.server.ExpectRequest().Send(reply);
            EXPECT_EQ(row.op->call(s.handle, t, 0), size == row.limit ? 0 : kNoReply) << row.op->name << " " << size;
        }
        Target t;
        // Had bytes of the oversize reply stayed on the connection, this call would take them for
        // the start of its own reply and not return 0.
        s.server.ExpectRequest().Reply(Coded("0"));
        EXPECT_EQ(row.op->call(s.handle, t, 0), 0) << row.op->name << " after an oversize reply";
    }
}

// The values are the two neighbours of the valid range and the two ends of int32_t. The calls with
// null pointers at the end still give kBadSelector and not kException, which is how the test shows
// that the kind is checked first.
TEST(InfoItemGuards, KindOutsideZeroAndOneSendsNothing) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const auto& op : RequestReplyOps()) {
        for (int32_t kind : {2, -1, INT32_MIN, INT32_MAX}) {
            Target t;
            EXPECT_EQ(op.call(s.handle, t, kind), kBadSelector) << op.name << " kind " << kind;
            EXPECT_TRUE(t.Untouched()) << op.name;
        }
    }
    // The kind is looked at before anything else.
    EXPECT_EQ(QN_ZAVE_QueryInfoItemList(s.handle, nullptr, 2), kBadSelector);
    EXPECT_EQ(QN_ZAVE_AddInfoItem(s.handle, nullptr, -1), kBadSelector);
    EXPECT_EQ(QN_ZAVE_QueryExtraInfo(s.handle, nullptr, nullptr, 5), kBadSelector);
    // One check covers the 16 calls of the loop and the three after it: nothing followed the login
    // on the connection.
    EXPECT_EQ(s.SettledReceivedAfterLogin(), "");
}

// With a valid kind, each refused input gives kException: a null handle, a null pointer, a text
// that is too long, or one with a line break, where a lone carriage return as in "g\r1" is enough.
TEST(InfoItemGuards, NullInputsAndTextsThatDoNotFitSendNothing) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    Items items = kFive;
    Extras extras = kFiveExtras;
    // 9 characters of "InfoItem=" and 119 of the name make 128, one more than fits. The name of
    // 118 further down makes exactly 127.
    const std::string longName(119, 'n');  // "InfoItem=" and 119 characters do not fit 127
    const std::string crlf = "a\r\nb";
    const std::string longId(123, 'g');    // "GUID=" and 123 characters do not fit 127
    EXPECT_EQ(QN_ZAVE_QueryInfoItemList(nullptr, &items, 0), kException);
    EXPECT_EQ(QN_ZAVE_AddInfoItem(nullptr, &crlf, 0), kException);
    EXPECT_EQ(QN_ZAVE_QueryInfoItemList(s.handle, nullptr, 0), kException);
    EXPECT_EQ(QN_ZAVE_AddInfoItem(s.handle, nullptr, 0), kException);
    EXPECT_EQ(QN_ZAVE_DelInfoItem(s.handle, nullptr, 1), kException);
    EXPECT_EQ(QN_ZAVE_QueryExtraInfo(s.handle, nullptr, &extras, 0), kException);
    EXPECT_EQ(QN_ZAVE_QueryExtraInfo(s.handle, "p1", nullptr, 0), kException);
    EXPECT_EQ(QN_ZAVE_AddInfoItem(s.handle, &longName, 0), kException);
    EXPECT_EQ(QN_ZAVE_DelInfoItem(s.handle, &longName, 1), kException);
    EXPECT_EQ(QN_ZAVE_DelInfoItem(s.handle, &crlf, 1), kException);
    EXPECT_EQ(QN_ZAVE_QueryExtraInfo(s.handle, longId.c_str(), &extras, 1), kException);
    EXPECT_EQ(QN_ZAVE_QueryExtraInfo(s.handle, "g\r1", &extras, 1), kException);
    EXPECT_EQ(items, kFive);
    EXPECT_TRUE(SameExtras(extras, kFiveExtras));
    // Has to come before the calls below, which do send.
    EXPECT_EQ(s.SettledReceivedAfterLogin(), "");

    // The longest texts that fit still go out.
    const std::string name(118, 'n');
    s.server.ExpectRequest().Reply(Coded("0"));
    EXPECT_EQ(QN_ZAVE_DelInfoItem(s.handle, &name, 0), 0);
    EXPECT_EQ(s.LastRequest(), Get("DeletePUInfoItem", "InfoItem=" + name));
    // 5 characters of "GUID=" and 122 of the ID make 127, the longest text that fits.
    const std::string id(122, 'g');
    s.server.ExpectRequest().Reply(Coded("0"));
    EXPECT_EQ(QN_ZAVE_QueryExtraInfo(s.handle, id.c_str(), &extras, 1), 0);
    EXPECT_EQ(s.LastRequest(), Get("QueryGUExtraInfo", "GUID=" + id));
}

// ---- Records ---------------------------------------------------------------------------

TEST(InfoItemList, ItemsReplaceTheVectorInDocumentOrder) {
    struct Row {
        const char* name;
        Items before;
        std::string body;
        Items after;
    };
    // In the first row five old entries and two Items give exactly {x, y}: the old entries are
    // neither kept in front nor left behind the new ones. The vector is replaced only when the
    // reply has at least one Item. An Item without the InfoItem attribute still takes its place as
    // an empty text, so positions match the reply.
    const Row rows[] = {
        {"five become two", kFive, Coded("0", "<Item InfoItem=\"x\"/><Item InfoItem=\"y\"/>"), {"x", "y"}},
        {"empty grows", {}, Coded("0", "<Item InfoItem=\"x\"/><Item InfoItem=\"y\"/><Item InfoItem=\"z\"/>"),
         {"x", "y", "z"}},
        {"no Item leaves the vector", kFive, Coded("0", "<Other InfoItem=\"x\"/>"), kFive},
        {"missing attribute is empty in place", kFive,
         Coded("0", "<Item InfoItem=\"x\"/><Item Name=\"y\"/><Item InfoItem=\"\"/><Item InfoItem=\"z\"/>"),
         {"x", "", "", "z"}},
        {"any depth, document order", {},
         "<response><result code=\"0\"/><List><Item InfoItem=\"a\"><Item InfoItem=\"b\"/></Item></List>"
         "<Group><Deep><Item InfoItem=\"c\"/></Deep></Group><Item InfoItem=\"d\"/></response>",
         {"a", "b", "c", "d"}},
        {"indented reply", {"old"},
         "<?xml version=\"1.0\"?>\n<response>\n  <result code=\"0\">ok</result>\n  <Item InfoItem=\"x y\"/>\n</response>\n",
         {"x y"}},
        {"code read as a number", kFive, Coded("0000", "<Item InfoItem=\"x\"/>"), {"x"}},
        {"code without digits reads 0", kFive, Coded("OK", "<Item InfoItem=\"x\"/>"), {"x"}},
        {"empty code reads 0", kFive, Coded("", "<Item InfoItem=\"x\"/>"), {"x"}},
        {"markup in a text", {}, Coded("0", "<Item InfoItem=\"a&amp;b &lt;c&gt; &quot;d&quot;\"/>"), {"a&b <c> \"d\""}},
        {"UTF-8 reply", {},
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><response><result code=\"0\"/>"
         "<Item InfoItem=\"\xE6\x91\x84\xE5\x83\x8F\xE6\x9C\xBA\"/></response>",
         {"\xE6\x91\x84\xE5\x83\x8F\xE6\x9C\xBA"}},
    };
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const Row& row : rows) {
        // The call works on a copy because the table is const and row.before is only the starting
        // value.
        Items items = row.before;
        s.server.ExpectRequest().Reply(row.body);
        EXPECT_EQ(QN_ZAVE_QueryInfoItemList(s.handle, &items, 1), 0) << row.name;
        EXPECT_EQ(items, row.after) << row.name;
    }
}

// Each body carries a valid-looking Item, so a query that filled the vector before it had accepted
// the whole reply would be caught here.
TEST(InfoItemList, FailuresLeaveTheVector) {
    const std::string items = "<Item InfoItem=\"x\"/>";
    const std::string bodies[] = {
        Coded("1", items),
        "<reply><result code=\"0\"/>" + items + "</reply>",
        "<response>" + items + "</response>",  // no result element
        "<response><result code=\"0\"/>" + items,  // not well-formed
    };
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const std::string& body : bodies) {
        Items list = kFive;
        s.server.ExpectRequest().Reply(body);
        // Only failure matters here; EachReplyMapsByItsOperation pins the codes for replies of
        // these kinds.
        EXPECT_NE(QN_ZAVE_QueryInfoItemList(s.handle, &list, 0), 0) << body;
        EXPECT_EQ(list, kFive) << body;
    }
}

// Follows the rules of the item list: no Info element leaves the vector, otherwise it is replaced
// in document order, a parent before the elements nested in it. Only InfoItem and InfoText are
// taken over, so the PUID attribute in the first row has no effect, and an absent attribute
// becomes an empty text.
TEST(ExtraInfoQuery, InfoElementsReplaceTheVector) {
    struct Row {
        const char* name;
        Extras before;
        std::string body;
        Extras after;
    };
    const Row rows[] = {
        {"five become two", kFiveExtras,
         Coded("0", "<InfoList><Info PUID=\"p1\" InfoItem=\"x\" InfoText=\"1\"/><Info InfoItem=\"y\" InfoText=\"2\"/></InfoList>"),
         {{"x", "1"}, {"y", "2"}}},
        {"empty grows", {}, Coded("0", "<Info InfoItem=\"x\" InfoText=\"t\"/>"), {{"x", "t"}}},
        {"no Info leaves the vector", kFiveExtras, Coded("0", "<InfoList/>"), kFiveExtras},
        {"missing attributes are empty", kFiveExtras,
         Coded("0", "<Info InfoText=\"only text\"/><Info InfoItem=\"only item\"/><Info/>"),
         {{"", "only text"}, {"only item", ""}, {"", ""}}},
        {"any depth, document order", {},
         "<response><result code=\"0\"/><A><Info InfoItem=\"1\"/></A><Info InfoItem=\"2\"><B><Info InfoItem=\"3\"/></B>"
         "</Info></response>",
         {{"1", ""}, {"2", ""}, {"3", ""}}},
    };
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const Row& row : rows) {
        Extras extras = row.before;
        s.server.ExpectRequest().Reply(row.body);
        EXPECT_EQ(QN_ZAVE_QueryExtraInfo(s.handle, "p1", &extras, 0), 0) << row.name;
        EXPECT_TRUE(SameExtras(extras, row.after)) << row.name;
    }
    // A failing code leaves the entries, even when the reply carries some.
    Extras extras = kFiveExtras;
    // Code 3 gives the general kServerCode here; kServerCode3 belongs to the item add.
    s.server.ExpectRequest().Reply(Coded("3", "<Info InfoItem=\"x\" InfoText=\"1\"/>"));
    EXPECT_EQ(QN_ZAVE_QueryExtraInfo(s.handle, "p1", &extras, 0), kServerCode);
    EXPECT_TRUE(SameExtras(extras, kFiveExtras));
}

// ---- COM ------------------------------------------------------------------------------

// On a thread where COM was never initialised the operations that rely on the caller send
// their request, read the reply and fail with ErrXmlCreate; the item list initialises COM
// itself, after which the others work on that thread too.
TEST(InfoItemCom, OnlyTheItemListInitialisesCom) {
    LoopbackSession s(/*initializeCom=*/false);
    ASSERT_NE(s.handle, nullptr);
    // COM is initialised per thread, so a new thread gives a known starting state whatever the
    // main thread has done. The lambda uses the session by reference, and the join keeps the
    // session alive until the thread is done.
    std::thread([&] {
        // A failed ASSERT returns from the lambda only, which ends the thread's work and not the
        // test function.
        ASSERT_FALSE(zplat::ComIsInitialized());
        const std::string cam = "cam";
        Extras extras = kFiveExtras;
        // A reply has to be scripted even for a call that will fail, because the request goes out
        // and the reply is read before the XML step fails.
        s.server.ExpectRequest().Reply(Coded("0"));
        EXPECT_EQ(QN_ZAVE_AddInfoItem(s.handle, &cam, 0), kXmlCreate);
        s.server.ExpectRequest().Reply(Coded("0"));
        EXPECT_EQ(QN_ZAVE_DelInfoItem(s.handle, &cam, 0), kXmlCreate);
        s.server.ExpectRequest().Reply(Coded("0", "<Info InfoItem=\"x\"/>"));
        EXPECT_EQ(QN_ZAVE_QueryExtraInfo(s.handle, "p1", &extras, 0), kXmlCreate);
        EXPECT_TRUE(SameExtras(extras, kFiveExtras));
        // All three requests reached the server although all three calls failed.
        EXPECT_EQ(s.Requests().size(), 3u);

        // This call must come after the three failures: it leaves COM initialised on the thread,
        // and that is why the final add succeeds.
        Items items;
        s.server.ExpectRequest().Reply(Coded("0", "<Item InfoItem=\"x\"/>"));
        EXPECT_EQ(QN_ZAVE_QueryInfoItemList(s.handle, &items, 0), 0);
        EXPECT_EQ(items, Items{"x"});
        EXPECT_TRUE(zplat::ComIsInitialized());
        s.server.ExpectRequest().Reply(Coded("0"));
        EXPECT_EQ(QN_ZAVE_AddInfoItem(s.handle, &cam, 0), 0);
    }).join();
}

// The item list goes on when its own initialisation fails: on a thread of the other
// apartment kind, COM is there all the same.
TEST(InfoItemCom, ItemListGoesOnWhenItsInitialisationFails) {
    LoopbackSession s(/*initializeCom=*/false);
    ASSERT_NE(s.handle, nullptr);
    std::thread([&] {
        // Puts the thread in the multithreaded apartment. CoInitialize asks for a single-threaded
        // one, so the next line confirms that the initialisation fails here, as the export's own
        // is meant to.
        ASSERT_TRUE(zplat::Succeeded(zplat::CoInitializeEx(nullptr, zplat::COINIT_MULTITHREADED)));
        ASSERT_TRUE(zplat::Failed(zplat::CoInitialize(nullptr)));
        Items items = kFive;
        s.server.ExpectRequest().Reply(Coded("0", "<Item InfoItem=\"x\"/>"));
        EXPECT_EQ(QN_ZAVE_QueryInfoItemList(s.handle, &items, 1), 0);
        EXPECT_EQ(items, Items{"x"});
        // Balances the one successful CoInitializeEx; a failed initialisation needs no matching
        // call.
        zplat::CoUninitialize();
    }).join();
}

}  // namespace
