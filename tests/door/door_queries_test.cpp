// The door queries against the loopback server: the requests, the records and back-pointers
// they build, the failures and what they leave in the targets, the number attributes, and the
// limits of the buffers.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <thread>
#include <vector>

#include "door_tree.h"
#include "support/session_fixture.h"
#include "support/wire.h"
#include "zave/door.h"
#include "zplat/text.h"

namespace {

using doortest::CountAreas;
using doortest::GrowAreas;
using doortest::GrowSystem;
using ztest::Get;
using ztest::LoopbackSession;

// The queries return int32_t, so the library's error constants are cast once here and EXPECT_EQ
// compares two values of the same type. The names separate the stages of an exchange: sending,
// receiving, creating the document, loading it, reading it, and the server's own code.
constexpr int32_t kOk = 0;
constexpr int32_t kSendIncomplete = static_cast<int32_t>(ErrSendIncomplete);
constexpr int32_t kNoReply = static_cast<int32_t>(ErrNoReply);
constexpr int32_t kXmlCreate = static_cast<int32_t>(ErrXmlCreate);
constexpr int32_t kXmlLoad = static_cast<int32_t>(ErrXmlLoad);
constexpr int32_t kException = static_cast<int32_t>(ErrException);
constexpr int32_t kServerCode = static_cast<int32_t>(ErrServerCode);

// A reply with the given code and elements behind the result element.
std::string Reply(const std::string& elements, const std::string& code = "0") {
    // Both arguments are pasted in as they stand, without escaping. Callers must pass text that is
    // already valid XML, which is also what lets the number tests below hand over character
    // references such as &#9;.
    return "<response><result code=\"" + code + "\">Success!</result>" + elements + "</response>";
}

// A whole reply (header and body) of exactly `total` bytes, holding `elements`.
std::string ReplyOfSize(std::size_t total, const std::string& elements) {
    // The padding lands between the opening and closing marks of an XML comment. The reply can
    // therefore grow to a given size while the parser still sees no element besides the result and
    // `elements`.
    std::string reply =
        ztest::PaddedReplyBetween(total, "<response><result code=\"0\"/>" + elements + "<!--", "--></response>");
    // The limit test depends on single bytes: 61,439 and 61,440 must give different results. A
    // padding helper that is off by one would otherwise test the wrong side of the limit without
    // anyone noticing.
    EXPECT_EQ(reply.size(), total);
    return reply;
}

// Bytes that reached the server after the login, once the client had time to send more.
std::size_t Sent(const LoopbackSession& s) { return s.SettledReceivedAfterLogin(20).size(); }

// The targets of all eight queries, with the state a console might have left in them.
struct Targets {
    std::list<DoorSysInfo> systems;
    DoorSysInfo system;
    DoorAreaInfo area;
    DoorInfo door;
    std::list<CardPerson> persons;
    std::list<CardInfo> cards;
    std::list<DoorRightItem> rights;

    // Must run before each query of the table. The ids set here (S1, A7, D3) are the ones
    // AllQueries() expects in the requests, and every target gets old content, so that an empty
    // target afterwards proves the query cleared it.
    void Fill() {
        systems.clear();
        GrowSystem(systems.emplace_back(), "old", 2, 2);
        // Starting from an empty system keeps the counts exact whatever the previous query left.
        // Two of the cleared checks compare with exactly two areas or two servers.
        system = DoorSysInfo{};
        GrowSystem(system, "S1", 2, 2);
        area = DoorAreaInfo{};
        area.DoorAreaID = "A7";
        // Points into this same object, so a filled Targets must stay where it is. In a copy, the
        // area would still name the system of the original.
        area.DoorSys = &system;
        // Gives the area a sub-area list with content. The cleared check of the area query wants a
        // list that is present but empty.
        GrowAreas(area, 2, 2);
        door = DoorInfo{};
        door.DoorID = "D3";
        door.Relations = {{"g1", "n1"}, {"g2", "n2"}};
        persons = {{"p1", "Ann", "ph1"}};
        cards = {{"c1", "p1"}, {"c2", "p1"}};
        rights = {{"D1", "Door 1", 1}};
    }
};

// One query in a form that the tests can loop over. The call takes the handle and the targets as
// parameters instead of capturing them, so the same table works with any session and on any
// thread.
struct QueryRow {
    const char* name;
    std::function<int32_t(ZaveHandle, Targets&)> call;
    std::string request;
    // True when the query's target is in its cleared state.
    std::function<bool(const Targets&)> cleared;
    // Set for the one query whose empty success differs from its failure: success without areas
    // ends with a null SubAreas pointer, failure with a list that exists and is empty. `cleared`
    // describes only the failure state for it.
    bool areaQuery = false;
};

// The expected requests are fixed texts that match the ids of Targets::Fill(). Changing an id
// there means changing it here too. A new query added as a row is covered by every test that walks
// the table.
std::vector<QueryRow> AllQueries() {
    return {
        {"QueryDoorSysList", [](ZaveHandle h, Targets& t) { return QN_ZAVE_QueryDoorSysList(h, &t.systems); },
         Get("QueryDoorSysList", "param=noparam"), [](const Targets& t) { return t.systems.empty(); }},
        {"QueryDoorServerList", [](ZaveHandle h, Targets& t) { return QN_ZAVE_QueryDoorServerList(h, &t.system); },
         Get("QueryDoorServerList", "DoorSysID=S1"),
         [](const Targets& t) { return t.system.Servers.empty() && t.system.Areas.size() == 2; }},
        {"QuerySysADList", [](ZaveHandle h, Targets& t) { return QN_ZAVE_QuerySysADList(h, &t.system); },
         Get("QueryDoorAreaAndDoorList", "DoorSysID=S1"),
         [](const Targets& t) {
             // Areas and doors belong to this query, servers do not. The two servers from Fill()
             // must survive, just as the server query in the row before must leave the two areas
             // alone.
             return t.system.Areas.empty() && t.system.Doors.empty() && t.system.Servers.size() == 2;
         }},
        {"QueryAreaADList", [](ZaveHandle h, Targets& t) { return QN_ZAVE_QueryAreaADList(h, &t.area); },
         Get("QueryDoorAreaAndDoorList", "DoorAreaID=A7"),
         [](const Targets& t) {
             // The pointer is tested first because the emptiness check dereferences it. A null
             // list counts as not cleared here.
             return t.area.SubAreas != nullptr && t.area.SubAreas->empty() && t.area.Doors.empty();
         },
         true},
        {"QueryCardPersonList", [](ZaveHandle h, Targets& t) { return QN_ZAVE_QueryCardPersonList(h, &t.persons); },
         Get("QueryDoorCardUserList", "param=noparam"), [](const Targets& t) { return t.persons.empty(); }},
        {"QueryCardList", [](ZaveHandle h, Targets& t) { return QN_ZAVE_QueryCardList(h, &t.cards); },
         Get("QueryDoorCardList", "param=noparam"), [](const Targets& t) { return t.cards.empty(); }},
        {"QueryDoorUserSecurity",
         [](ZaveHandle h, Targets& t) { return QN_ZAVE_QueryDoorUserSecurity(h, "op 1&x", &t.rights); },
         Get("QueryDoorUserSecurity", "User=op 1&x"), [](const Targets& t) { return t.rights.empty(); }},
        {"QueryDoorRelation", [](ZaveHandle h, Targets& t) { return QN_ZAVE_QueryDoorRelation(h, &t.door); },
         Get("QueryDoorRelation", "DoorID=D3"), [](const Targets& t) { return t.door.Relations.empty(); }},
    };
}

TEST(DoorQueries, EachSendsItsRequestAndAnEmptyReplyLeavesItsTargetEmpty) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    Targets t;
    for (const QueryRow& row : AllQueries()) {
        SCOPED_TRACE(row.name);
        // Refilled for every row, since the query of the row before has emptied or changed part of
        // the targets.
        t.Fill();
        // The server's script is set before the call, because the query blocks its thread until
        // the reply has come.
        s.server.ExpectRequest().Reply(Reply(""));
        EXPECT_EQ(row.call(s.handle, t), kOk);
        EXPECT_EQ(s.LastRequest(), row.request);
        // The area query cannot use its `cleared` check here, as that one asks for a list that
        // exists. Its success state is spelled out in the other branch.
        if (!row.areaQuery) {
            EXPECT_TRUE(row.cleared(t));
        } else {
            // A successful reply without areas leaves the area without a sub-area list.
            EXPECT_EQ(t.area.SubAreas, nullptr);
            EXPECT_TRUE(t.area.Doors.empty());
        }
    }
}

TEST(DoorQueries, FailuresLeaveTheTargetCleared) {
    // The bodies carry elements that the queries look for, except the text that is no XML. An
    // empty target thus shows that nothing is read before the result is accepted. A result that is
    // missing, or has no code attribute, is an exception and not a server code.
    const struct {
        std::string body;
        int32_t result;
    } failures[] = {
        {Reply("<Info CardID=\"x\"/><DoorAreaInfo/><DoorInfo/><DoorRightItem/><DoorRelationItem/>", "1"), kServerCode},
        {"this is not xml", kXmlLoad},
        {"<response><Info/><DoorAreaInfo/><DoorRelationItem/></response>", kException},  // no result element
        {"<response><result/><Info/></response>", kException},                           // no code attribute
    };
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    Targets t;
    for (const auto& failure : failures) {
        // Each body meets each query, four times eight exchanges on one session. A failed reply
        // must therefore leave the connection usable for the next request.
        for (const QueryRow& row : AllQueries()) {
            SCOPED_TRACE(std::string(row.name) + " <- " + failure.body);
            t.Fill();
            s.server.ExpectRequest().Reply(failure.body);
            EXPECT_EQ(row.call(s.handle, t), failure.result);
            EXPECT_EQ(s.LastRequest(), row.request);
            EXPECT_TRUE(row.cleared(t));
        }
    }
}

TEST(DoorQueries, ResultCodeMustBeExactlyZero) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    // The code is compared as text. \"00\" and \"-0\" would be zero as numbers, and the blanks
    // would be skipped by a tolerant conversion, yet all of them count as a server error. An empty
    // code does as well, unlike a missing attribute, which gives the exception result.
    for (const char* code : {"00", " 0", "0 ", "3", "", "-0"}) {
        SCOPED_TRACE(std::string("code '") + code + "'");
        std::list<CardInfo> cards = {{"old", "p"}};
        // The card record is complete, so it would show up in the list if one of these codes were
        // taken for success.
        s.server.ExpectRequest().Reply(Reply("<Info CardID=\"c1\" NameID=\"p1\"/>", code));
        EXPECT_EQ(QN_ZAVE_QueryCardList(s.handle, &cards), kServerCode);
        EXPECT_TRUE(cards.empty());
    }
}

TEST(DoorQueries, NoReplyClearsTheTarget) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    std::list<DoorSysInfo> systems;
    GrowSystem(systems.emplace_back(), "old", 3, 2);
    // The server takes the request and closes without sending a byte. The send has succeeded by
    // then, which is why the result is the missing reply and not the incomplete send.
    s.server.ExpectRequest().Close();
    EXPECT_EQ(QN_ZAVE_QueryDoorSysList(s.handle, &systems), kNoReply);
    EXPECT_TRUE(systems.empty());
}

// A request that cannot go out whole (the server reset the connection) still leaves every
// target cleared: the old systems are destroyed with their trees.
TEST(DoorQueries, AFailedSendStillClearsTheTarget) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    s.server.Reset();
    // The reset must have happened before the first query runs. The pause after it gives the
    // client's socket time to notice, because a send on a connection whose reset has not arrived
    // yet can still succeed locally.
    ASSERT_TRUE(s.server.WaitScriptDone());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Targets t;
    for (const QueryRow& row : AllQueries()) {
        SCOPED_TRACE(row.name);
        t.Fill();
        // All rows share the one dead connection, so the result must be the same on the first and
        // on every later attempt.
        EXPECT_EQ(row.call(s.handle, t), kSendIncomplete);
        EXPECT_TRUE(row.cleared(t));
    }
}

// No door query initialises COM: on a thread where nobody did, each one still sends its
// request and reads the reply, then cannot create the document, its target cleared.
TEST(DoorQueries, WithoutComTheExchangeRunsAndTheDocumentCannotBeCreated) {
    // COM is initialised per thread, so a thread of its own gives a state that other tests cannot
    // have changed. ASSERT_NE inside the lambda leaves only the lambda, and join() still runs
    // before the test ends.
    std::thread([] {
        LoopbackSession s(/*initializeCom=*/false);
        ASSERT_NE(s.handle, nullptr);
        Targets t;
        for (const QueryRow& row : AllQueries()) {
            SCOPED_TRACE(row.name);
            t.Fill();
            s.server.ExpectRequest().Reply(Reply(
                "<Info DoorSysID=\"x\"/><DoorAreaInfo DoorAreaID=\"B\"/><DoorInfo/><DoorRightItem/><DoorRelationItem/>"));
            // The reply is a good one with code 0, so the missing document is the only reason to
            // fail. The request check that follows shows that the failure comes after the exchange
            // and not before it.
            EXPECT_EQ(row.call(s.handle, t), kXmlCreate);
            EXPECT_EQ(s.LastRequest(), row.request);
            EXPECT_TRUE(row.cleared(t));
        }
        // One request for each query: a failed document creation does not make the query ask
        // again.
        EXPECT_EQ(s.Requests().size(), AllQueries().size());
    }).join();
}

TEST(DoorSysList, SystemsAtAnyDepthInDocumentOrderReplaceTheOldTrees) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    std::list<DoorSysInfo> systems;
    // Two old systems with trees of different shape, so that the query has nested lists to destroy
    // before it fills the list again.
    GrowSystem(systems.emplace_back(), "old1", 3, 2);
    GrowSystem(systems.emplace_back(), "old2", 2, 3);
    // Info elements are placed on three levels: directly in the response, inside a list element,
    // and inside another Info. All become entries of the one flat list, a parent before its child,
    // which gives the order 1, 2, 3, 4.
    s.server.ExpectRequest().Reply(Reply(
        "<Info DoorSysID=\"1\" DoorSysPUID=\"pu1\" DoorSysName=\"North\" SysMode=\"2\" HeartFreq=\"30\"/>"
        "<list><Info DoorSysID=\"2\" DoorSysName=\"South\"><Info DoorSysID=\"3\"/></Info></list>"
        "<Info DoorSysID=\"4\" SysMode=\"-1\"/>"));
    // ASSERT and not EXPECT, since front(), back() and the iterator below need the entries to
    // exist.
    ASSERT_EQ(QN_ZAVE_QueryDoorSysList(s.handle, &systems), kOk);
    ASSERT_EQ(systems.size(), 4u);
    std::string ids;
    for (const DoorSysInfo& system : systems) {
        // Joining the ids checks order and completeness in a single comparison.
        ids += system.DoorSysID + ",";
        EXPECT_TRUE(system.Doors.empty());
        EXPECT_TRUE(system.Areas.empty());
        EXPECT_TRUE(system.Servers.empty());
    }
    EXPECT_EQ(ids, "1,2,3,4,");
    const DoorSysInfo& first = systems.front();
    EXPECT_EQ(first.DoorSysPUID, "pu1");
    EXPECT_EQ(first.DoorSysName, "North");
    EXPECT_EQ(first.SysMode, 2);
    EXPECT_EQ(first.HeartFreq, 30);
    // System 2 has only an id and a name, so its other fields show the defaults for absent
    // attributes: empty text and zero.
    const DoorSysInfo& second = *std::next(systems.begin());
    EXPECT_EQ(second.DoorSysName, "South");
    EXPECT_EQ(second.DoorSysPUID, "");
    EXPECT_EQ(second.SysMode, 0);
    EXPECT_EQ(second.HeartFreq, 0);
    EXPECT_EQ(systems.back().SysMode, -1);
}

TEST(DoorServerList, EveryFieldAndTheOwner) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    DoorSysInfo system;
    // Depth 1 and breadth 2 give two areas with two sub-areas each, 2 + 4 = 6 in all. The count
    // near the end of the test relies on these numbers.
    GrowSystem(system, "S9", 1, 2);
    s.server.ExpectRequest().Reply(Reply(
        "<Info DoorServerID=\"ds1\" DoorServerName=\"Gate\" AccessMode=\"1\" DoorServerAddr=\"10.0.0.5\" Port=\"4001\""
        " DoorServerType=\"3\" SubType=\"4\" Baud=\"9600\" Databit=\"8\" Stopbit=\"1\" Verify=\"2\"/>"
        "<Info DoorServerID=\"ds2\"/>"));
    ASSERT_EQ(QN_ZAVE_QueryDoorServerList(s.handle, &system), kOk);
    EXPECT_EQ(s.LastRequest(), Get("QueryDoorServerList", "DoorSysID=S9"));
    ASSERT_EQ(system.Servers.size(), 2u);
    const DoorServerInfo& a = system.Servers.front();
    EXPECT_EQ(a.DoorServerID, "ds1");
    EXPECT_EQ(a.DoorServerName, "Gate");
    EXPECT_EQ(a.AccessMode, 1);
    EXPECT_EQ(a.DoorServerAddr, "10.0.0.5");
    EXPECT_EQ(a.Port, 4001);
    EXPECT_EQ(a.DoorServerType, 3);
    EXPECT_EQ(a.SubType, 4);
    EXPECT_EQ(a.Baud, 9600);
    EXPECT_EQ(a.Databit, 8);
    EXPECT_EQ(a.Stopbit, 1);
    EXPECT_EQ(a.Verify, 2);
    // The back-pointer holds the address of the object the caller passed in. The system has to
    // stay at that address for as long as its records are used.
    EXPECT_EQ(a.DoorSys, &system);
    // Missing attributes: empty texts and zero numbers, and the record is still appended.
    const DoorServerInfo& b = system.Servers.back();
    EXPECT_EQ(b.DoorServerName, "");
    EXPECT_EQ(b.DoorServerAddr, "");
    EXPECT_EQ(b.Port, 0);
    EXPECT_EQ(b.Verify, 0);
    EXPECT_EQ(b.DoorSys, &system);
    // The rest of the system is not touched.
    EXPECT_EQ(CountAreas(system.Areas), 2 + 4);
    EXPECT_EQ(system.Doors.size(), 2u);
}

// What a number attribute may hold. Missing is 0; a text converts when it is a decimal
// integer in the 32-bit range with blanks around it and an optional sign, also written with
// a decimal point followed by zeros only. Everything else ends the query with ErrException.
TEST(DoorNumbers, ConversionOfNumberAttributes) {
    // The range applies to the value and not to the length, so leading zeros do no harm. A digit
    // is needed before the point: \"7.\" gives 7, while \".0\" is refused. Tab and line feed are
    // written as character references, because an XML parser turns the literal characters in an
    // attribute into blanks.
    const struct {
        const char* attribute;  // nullptr: no Port attribute
        bool converts;
        int32_t value;
    } cases[] = {
        {nullptr, true, 0},
        {"8000", true, 8000},
        {" 8000 ", true, 8000},
        {"&#9;42&#10;", true, 42},
        {"+7", true, 7},
        {"-7", true, -7},
        {"0007", true, 7},
        {"-0", true, 0},
        {"2147483647", true, INT32_MAX},
        {"-2147483648", true, INT32_MIN},
        {"000000000000002147483647", true, INT32_MAX},
        {"7.0", true, 7},
        {"7.", true, 7},
        {" -12.000 ", true, -12},
        {"", false, 0},
        {"   ", false, 0},
        {"abc", false, 0},
        {"12abc", false, 0},
        {"1 2", false, 0},
        {"- 5", false, 0},
        {"+-5", false, 0},
        {"++5", false, 0},
        {"-", false, 0},
        {"0x10", false, 0},
        {"1e3", false, 0},
        {"1,000", false, 0},
        {"7.5", false, 0},
        {"7.01", false, 0},
        {".0", false, 0},
        {".", false, 0},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"99999999999999999999", false, 0},
        {"\xEF\xBC\x91", false, 0},  // a full-width digit one
    };
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    // One system serves all cases. A success must find the list replaced and not extended, so
    // exactly one server is expected even after an earlier success.
    DoorSysInfo system;
    system.DoorSysID = "S1";
    for (const auto& c : cases) {
        // The null test comes first because a std::string cannot be joined with a null pointer. A
        // null attribute stands for a reply without Port, which is different from Port=\"\": the
        // first gives 0, the second fails.
        SCOPED_TRACE(c.attribute != nullptr ? std::string("Port=\"") + c.attribute + "\"" : "no Port");
        const std::string port = c.attribute != nullptr ? std::string(" Port=\"") + c.attribute + "\"" : "";
        s.server.ExpectRequest().Reply(Reply("<Info DoorServerID=\"d\"" + port + "/>"));
        const int32_t result = QN_ZAVE_QueryDoorServerList(s.handle, &system);
        if (c.converts) {
            EXPECT_EQ(result, kOk);
            ASSERT_EQ(system.Servers.size(), 1u);
            EXPECT_EQ(system.Servers.front().Port, c.value);
        } else {
            EXPECT_EQ(result, kException);
            // The failing record is not left behind half filled, and the server of an earlier
            // successful case is gone too.
            EXPECT_TRUE(system.Servers.empty());
        }
    }
}

// A number is read from the attribute's own text, so that it reads the same in every code
// page, also in one whose narrow texts carry escape bytes (ISO-2022-KR); the texts beside it
// are copied as narrow text of the code page.
TEST(DoorNumbers, NumbersReadTheSameInEveryCodePage) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const char* locale : {"C.UTF-8", "zh_CN.GBK", "ko_KR.ISO-2022-KR"}) {
        SCOPED_TRACE(locale);
        // Must be in force before the query runs, as the texts are converted to narrow characters
        // during the call. It is scoped to the loop body, so each round ends before the next
        // locale is set.
        ztest::ScopedLocale codeSet(locale);
        DoorSysInfo system;
        s.server.ExpectRequest().Reply(Reply(
            "<Info DoorServerID=\"ds\xE4\xB8\xAD\" Port=\" 8000 \" Baud=\"+9600.00\" Verify=\"-2\"/>"));
        ASSERT_EQ(QN_ZAVE_QueryDoorServerList(s.handle, &system), kOk);
        ASSERT_EQ(system.Servers.size(), 1u);
        const DoorServerInfo& server = system.Servers.front();
        // The three bytes in the reply are the UTF-8 form of U+4E2D. The expected text is made by
        // WideToAnsi under the same locale, because the narrow bytes differ from one code page to
        // the next.
        EXPECT_EQ(server.DoorServerID, zplat::WideToAnsi(u"ds\u4E2D"));
        EXPECT_EQ(server.Port, 8000);
        // Sign and zero decimals together: \"+9600.00\" is read as 9600.
        EXPECT_EQ(server.Baud, 9600);
        EXPECT_EQ(server.Verify, -2);
        EXPECT_EQ(server.AccessMode, 0);
        // A character beyond ASCII next to the digits is no number in any code page.
        s.server.ExpectRequest().Reply(Reply("<Info DoorServerID=\"d\" Port=\"80\xE4\xB8\xAD\"/>"));
        EXPECT_EQ(QN_ZAVE_QueryDoorServerList(s.handle, &system), kException);
        // The server read in the first half of the round is gone as well, since the second query
        // cleared the list before it failed.
        EXPECT_TRUE(system.Servers.empty());
    }
}

TEST(DoorNumbers, AFailedConversionKeepsTheRecordsBeforeIt) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    // An empty text and a word fail alike. Records are appended one by one: \"a\" is complete and
    // stays, \"b\" stops the query, and \"c\" is not reached although its port is valid. Callers
    // can thus find a part of the records after an exception result.
    for (const char* bad : {"", "abc"}) {
        SCOPED_TRACE(bad);
        DoorSysInfo system;
        s.server.ExpectRequest().Reply(Reply("<Info DoorServerID=\"a\" Port=\"1\"/><Info DoorServerID=\"b\" Port=\"" +
                                             std::string(bad) + "\"/><Info DoorServerID=\"c\" Port=\"3\"/>"));
        EXPECT_EQ(QN_ZAVE_QueryDoorServerList(s.handle, &system), kException);
        ASSERT_EQ(system.Servers.size(), 1u);
        EXPECT_EQ(system.Servers.front().DoorServerID, "a");
    }
    // The other number fields read the same way.
    std::list<DoorRightItem> rights;
    // The first right has blanks around its 5 and converts. The second, 5.5, has a fraction that
    // is not zero and ends the query, leaving one entry.
    s.server.ExpectRequest().Reply(
        Reply("<DoorRightItem DoorID=\"d1\" DoorName=\"One\" DoorRight=\" 5 \"/><DoorRightItem DoorRight=\"5.5\"/>"));
    EXPECT_EQ(QN_ZAVE_QueryDoorUserSecurity(s.handle, "u", &rights), kException);
    ASSERT_EQ(rights.size(), 1u);
    EXPECT_EQ(rights.front().DoorRight, 5);
}

TEST(SysADList, AreasAndDoorsOfTheSystemReplaceTheOldLevels) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    DoorSysInfo system;
    GrowSystem(system, "S1", 3, 2);  // areas with sub-area lists three levels deep
    // Door D2 stands inside area A2 in the document, but nesting in the reply does not build a
    // tree. Both areas and both doors go into the system's own lists.
    s.server.ExpectRequest().Reply(Reply(
        "<DoorAreaInfo DoorAreaID=\"A1\" DoorAreaName=\"Hall\"/>"
        "<DoorInfo DoorID=\"D1\" DoorName=\"Front\" DoorServerID=\"ds1\" DoorIndex=\"3\"/>"
        "<group><DoorAreaInfo DoorAreaID=\"A2\"><DoorInfo DoorID=\"D2\"/></DoorAreaInfo></group>"));
    ASSERT_EQ(QN_ZAVE_QuerySysADList(s.handle, &system), kOk);
    ASSERT_EQ(system.Areas.size(), 2u);
    EXPECT_EQ(system.Areas.front().DoorAreaID, "A1");
    EXPECT_EQ(system.Areas.front().DoorAreaName, "Hall");
    EXPECT_EQ(system.Areas.back().DoorAreaID, "A2");
    for (const DoorAreaInfo& area : system.Areas) {
        EXPECT_EQ(area.DoorSys, &system);
        // Areas read for a system are its top level: no parent, and no sub-area list until
        // QueryAreaADList is called for them. Null means not loaded or without areas, as opposed
        // to an empty list.
        EXPECT_EQ(area.UpDoorArea, nullptr);
        EXPECT_EQ(area.SubAreas, nullptr);
        EXPECT_TRUE(area.Doors.empty());
    }
    ASSERT_EQ(system.Doors.size(), 2u);
    const DoorInfo& front = system.Doors.front();
    EXPECT_EQ(front.DoorID, "D1");
    EXPECT_EQ(front.DoorName, "Front");
    EXPECT_EQ(front.DoorServerID, "ds1");
    EXPECT_EQ(front.DoorIndex, 3);
    EXPECT_TRUE(front.Relations.empty());
    EXPECT_EQ(system.Doors.back().DoorID, "D2");
    for (const DoorInfo& door : system.Doors) {
        EXPECT_EQ(door.DoorSys, &system);
        // Null marks a door that was read at system level, even D2, which the reply shows within
        // an area.
        EXPECT_EQ(door.DoorArea, nullptr);
    }
    // The servers come from another query and keep the two entries that GrowSystem made.
    EXPECT_EQ(system.Servers.size(), 2u);
}

// The steps build on each other, each starting from the list and the doors that the one before
// left. They cannot be reordered or run alone.
TEST(AreaADList, TheSubAreaListThroughItsStates) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    DoorSysInfo system;
    DoorAreaInfo area;
    area.DoorAreaID = "A";
    // The queried area is the source of the system pointer: its sub-areas and doors must receive
    // the same one, so it has to be set before the query.
    area.DoorSys = &system;

    // Absent -> created and filled.
    s.server.ExpectRequest().Reply(Reply(
        "<DoorAreaInfo DoorAreaID=\"B1\" DoorAreaName=\"Wing\"/><DoorAreaInfo DoorAreaID=\"B2\"/>"
        "<DoorInfo DoorID=\"D1\" DoorIndex=\"7\"/>"));
    ASSERT_EQ(QN_ZAVE_QueryAreaADList(s.handle, &area), kOk);
    EXPECT_EQ(s.LastRequest(), Get("QueryDoorAreaAndDoorList", "DoorAreaID=A"));
    ASSERT_NE(area.SubAreas, nullptr);
    // Kept to compare addresses later. It may be used only up to the reply that holds doors alone,
    // because that one deletes the list.
    std::list<DoorAreaInfo>* const list = area.SubAreas;
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ(list->front().DoorAreaName, "Wing");
    for (const DoorAreaInfo& sub : *list) {
        EXPECT_EQ(sub.DoorSys, &system);
        EXPECT_EQ(sub.UpDoorArea, &area);
        EXPECT_EQ(sub.SubAreas, nullptr);
    }
    ASSERT_EQ(area.Doors.size(), 1u);
    EXPECT_EQ(area.Doors.front().DoorIndex, 7);
    EXPECT_EQ(area.Doors.front().DoorSys, &system);
    EXPECT_EQ(area.Doors.front().DoorArea, &area);

    // Present -> cleared and reused; its old areas' own trees go with them.
    GrowAreas(list->front(), 2, 2);
    s.server.ExpectRequest().Reply(Reply("<DoorAreaInfo DoorAreaID=\"C1\"/>"));
    ASSERT_EQ(QN_ZAVE_QueryAreaADList(s.handle, &area), kOk);
    // The same list object is reused, so a pointer to the list stays good across this query.
    // References to its old entries do not, since those were cleared.
    EXPECT_EQ(area.SubAreas, list);
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ(list->front().DoorAreaID, "C1");
    // The door of the first reply is gone although this reply names none: both lists are cleared
    // on every query, not just the one that gets new entries.
    EXPECT_TRUE(area.Doors.empty());

    // A failure after the request keeps the list, present and empty.
    s.server.ExpectRequest().Reply(Reply("<DoorAreaInfo DoorAreaID=\"X\"/>", "5"));
    EXPECT_EQ(QN_ZAVE_QueryAreaADList(s.handle, &area), kServerCode);
    // The area X of the reply was not read, since its code is 5. The list is not deleted either;
    // that happens only when a reply is read to its end and holds no area.
    EXPECT_EQ(area.SubAreas, list);
    EXPECT_TRUE(list->empty());

    // An error while the doors are read keeps what came before it.
    s.server.ExpectRequest().Reply(Reply(
        "<DoorAreaInfo DoorAreaID=\"E1\"/><DoorInfo DoorID=\"ok\"/><DoorInfo DoorID=\"bad\" DoorIndex=\"x\"/>"));
    EXPECT_EQ(QN_ZAVE_QueryAreaADList(s.handle, &area), kException);
    // One area and one door remain. The door \"bad\" has an index that is no number and is not
    // appended, and the exception also skips the step that would remove an empty list.
    ASSERT_NE(area.SubAreas, nullptr);
    ASSERT_EQ(area.SubAreas->size(), 1u);
    ASSERT_EQ(area.Doors.size(), 1u);
    EXPECT_EQ(area.Doors.front().DoorID, "ok");

    // Only doors -> the list is deleted, the doors filled.
    s.server.ExpectRequest().Reply(Reply("<DoorInfo DoorID=\"D5\"/><DoorInfo DoorID=\"D6\"/>"));
    ASSERT_EQ(QN_ZAVE_QueryAreaADList(s.handle, &area), kOk);
    // From here on `list` points to a deleted object, which is why the remaining checks go through
    // area.SubAreas.
    EXPECT_EQ(area.SubAreas, nullptr);
    ASSERT_EQ(area.Doors.size(), 2u);
    EXPECT_EQ(area.Doors.back().DoorArea, &area);

    // Neither areas nor doors -> no list and no doors.
    s.server.ExpectRequest().Reply(Reply(""));
    ASSERT_EQ(QN_ZAVE_QueryAreaADList(s.handle, &area), kOk);
    EXPECT_EQ(area.SubAreas, nullptr);
    EXPECT_TRUE(area.Doors.empty());
}

TEST(DoorTree, ThreeLevelsDownEveryRecordPointsAtTheTopSystem) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    std::list<DoorSysInfo> systems;
    s.server.ExpectRequest().Reply(Reply("<Info DoorSysID=\"S\"/><Info DoorSysID=\"T\"/>"));
    ASSERT_EQ(QN_ZAVE_QueryDoorSysList(s.handle, &systems), kOk);
    // The references taken from here on rely on std::list, whose entries keep their address while
    // others are added. The back-pointers in the records depend on the same property.
    DoorSysInfo& system = systems.front();

    s.server.ExpectRequest().Reply(Reply("<Info DoorServerID=\"ds\"/>"));
    ASSERT_EQ(QN_ZAVE_QueryDoorServerList(s.handle, &system), kOk);
    s.server.ExpectRequest().Reply(Reply("<DoorAreaInfo DoorAreaID=\"A1\"/><DoorInfo DoorID=\"D0\"/>"));
    ASSERT_EQ(QN_ZAVE_QuerySysADList(s.handle, &system), kOk);
    // Each level must be loaded before the next, as its entry is the target of the following
    // query. Querying a level again would destroy the entries below it and with them the
    // references a1, a2, a3 and d3.
    DoorAreaInfo& a1 = system.Areas.front();
    s.server.ExpectRequest().Reply(Reply("<DoorAreaInfo DoorAreaID=\"A2\"/><DoorInfo DoorID=\"D1\"/>"));
    ASSERT_EQ(QN_ZAVE_QueryAreaADList(s.handle, &a1), kOk);
    DoorAreaInfo& a2 = a1.SubAreas->front();
    s.server.ExpectRequest().Reply(Reply("<DoorAreaInfo DoorAreaID=\"A3\"/><DoorInfo DoorID=\"D2\"/>"));
    ASSERT_EQ(QN_ZAVE_QueryAreaADList(s.handle, &a2), kOk);
    DoorAreaInfo& a3 = a2.SubAreas->front();
    s.server.ExpectRequest().Reply(Reply("<DoorInfo DoorID=\"D3\"/>"));
    ASSERT_EQ(QN_ZAVE_QueryAreaADList(s.handle, &a3), kOk);
    DoorInfo& d3 = a3.Doors.front();
    s.server.ExpectRequest().Reply(
        Reply("<DoorRelationItem GUID=\"gu1\" GUName=\"Cam 1\"/><DoorRelationItem GUID=\"gu2\"/>"));
    ASSERT_EQ(QN_ZAVE_QueryDoorRelation(s.handle, &d3), kOk);

    const std::vector<std::string> expected = {
        Get("QueryDoorSysList", "param=noparam"),           Get("QueryDoorServerList", "DoorSysID=S"),
        Get("QueryDoorAreaAndDoorList", "DoorSysID=S"),     Get("QueryDoorAreaAndDoorList", "DoorAreaID=A1"),
        Get("QueryDoorAreaAndDoorList", "DoorAreaID=A2"),   Get("QueryDoorAreaAndDoorList", "DoorAreaID=A3"),
        Get("QueryDoorRelation", "DoorID=D3"),
    };
    // Compares all requests in order. The system and the areas use the same command and differ
    // only in the parameter, DoorSysID or DoorAreaID.
    EXPECT_EQ(s.Requests(), expected);

    EXPECT_EQ(system.Servers.front().DoorSys, &system);
    EXPECT_EQ(system.Doors.front().DoorArea, nullptr);
    EXPECT_EQ(a1.UpDoorArea, nullptr);
    EXPECT_EQ(a2.UpDoorArea, &a1);
    EXPECT_EQ(a3.UpDoorArea, &a2);
    EXPECT_EQ(a3.SubAreas, nullptr);
    // The system pointer is handed down from area to area, so the third level still names the top
    // system and not its direct parent.
    for (const DoorAreaInfo* area : {&a1, &a2, &a3}) EXPECT_EQ(area->DoorSys, &system);
    EXPECT_EQ(a1.Doors.front().DoorArea, &a1);
    EXPECT_EQ(a2.Doors.front().DoorArea, &a2);
    EXPECT_EQ(a2.Doors.front().DoorSys, &system);
    EXPECT_EQ(d3.DoorArea, &a3);
    EXPECT_EQ(d3.DoorSys, &system);
    ASSERT_EQ(d3.Relations.size(), 2u);
    EXPECT_EQ(d3.Relations.front().GUID, "gu1");
    EXPECT_EQ(d3.Relations.front().GUName, "Cam 1");
    EXPECT_EQ(d3.Relations.back().GUName, "");

    // A new system list destroys the whole tree built above.
    s.server.ExpectRequest().Reply(Reply("<Info DoorSysID=\"U\"/>"));
    // After this call system, a1, a2, a3 and d3 refer to destroyed entries. The checks below use
    // only the list itself.
    ASSERT_EQ(QN_ZAVE_QueryDoorSysList(s.handle, &systems), kOk);
    ASSERT_EQ(systems.size(), 1u);
    EXPECT_EQ(systems.front().DoorSysID, "U");
    EXPECT_TRUE(systems.front().Areas.empty());
}

TEST(FlatLists, CardHoldersCardsRightsAndRelations) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);

    // An old entry with the id \"old\" would make the count three, or appear in front, if the
    // query appended instead of replacing.
    std::list<CardPerson> persons = {{"old", "", ""}};
    s.server.ExpectRequest().Reply(Reply(
        "<Info NameID=\"n1\" CardName=\"Ann\" PhotoID=\"ph1\"/><x><Info NameID=\"n2\"/></x>"));
    ASSERT_EQ(QN_ZAVE_QueryCardPersonList(s.handle, &persons), kOk);
    ASSERT_EQ(persons.size(), 2u);
    EXPECT_EQ(persons.front().NameID, "n1");
    EXPECT_EQ(persons.front().CardName, "Ann");
    EXPECT_EQ(persons.front().PhotoID, "ph1");
    EXPECT_EQ(persons.back().NameID, "n2");
    EXPECT_EQ(persons.back().PhotoID, "");

    std::list<CardInfo> cards;
    s.server.ExpectRequest().Reply(Reply("<Info CardID=\"c1\" NameID=\"n1\"/><Info CardID=\"c2\" NameID=\"n2\"/>"));
    ASSERT_EQ(QN_ZAVE_QueryCardList(s.handle, &cards), kOk);
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(cards.front().CardID, "c1");
    EXPECT_EQ(cards.back().NameID, "n2");

    std::list<DoorRightItem> rights;
    // Each query picks its records by element name. The Info element has a DoorID too, but it is
    // no DoorRightItem and must not be counted.
    s.server.ExpectRequest().Reply(Reply(
        "<DoorRightItem DoorID=\"d1\" DoorName=\"One\" DoorRight=\"3\"/><Info DoorID=\"not a right\"/>"
        "<DoorRightItem DoorID=\"d2\"/>"));
    // An empty user is a valid argument and goes out as \"User=\". Only a null pointer is refused,
    // as the argument test at the end shows.
    ASSERT_EQ(QN_ZAVE_QueryDoorUserSecurity(s.handle, "", &rights), kOk);
    EXPECT_EQ(s.LastRequest(), Get("QueryDoorUserSecurity", "User="));
    ASSERT_EQ(rights.size(), 2u);
    EXPECT_EQ(rights.front().DoorName, "One");
    EXPECT_EQ(rights.front().DoorRight, 3);
    EXPECT_EQ(rights.back().DoorID, "d2");
    EXPECT_EQ(rights.back().DoorRight, 0);

    DoorInfo door;  // empty DoorID
    s.server.ExpectRequest().Reply(Reply("<DoorRelationItem GUID=\"g\" GUName=\"G\"/>"));
    // An empty id is not checked on the client side: the request goes out with nothing behind the
    // equals sign and the reply is read as usual.
    ASSERT_EQ(QN_ZAVE_QueryDoorRelation(s.handle, &door), kOk);
    EXPECT_EQ(s.LastRequest(), Get("QueryDoorRelation", "DoorID="));
    ASSERT_EQ(door.Relations.size(), 1u);
    EXPECT_EQ(door.Relations.front().GUName, "G");
}

TEST(DoorLimits, RepliesOfTheWholeBufferAreReadToTheirEndAndFail) {
    const std::string card = "<Info CardID=\"c1\" NameID=\"n1\"/>";
    // The sizes count header and body together. 61,440 is 60 times 1,024, and a reply that reaches
    // it fails, so the largest one that can be read is a byte shorter. The last case is more than
    // three times that size.
    const struct {
        std::size_t total;
        int32_t result;
    } cases[] = {{61439, kOk}, {61440, kNoReply}, {61441, kNoReply}, {200000, kNoReply}};
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.total);
        std::list<CardInfo> cards = {{"old", "p"}};
        // Send() is used with a reply that already contains its header, so the total is exactly
        // the size of the case.
        s.server.ExpectRequest().Send(ReplyOfSize(c.total, card));
        EXPECT_EQ(QN_ZAVE_QueryCardList(s.handle, &cards), c.result);
        // A reply that is too large also drops the old card and delivers nothing, not even the
        // record at its start that was received whole.
        EXPECT_EQ(cards.size(), c.result == kOk ? 1u : 0u);
        if (c.result == kOk) {
            EXPECT_EQ(cards.front().CardID, "c1");
        }
        // The connection is still in step: the next query reads its own reply.
        s.server.ExpectRequest().Reply(Reply("<Info CardID=\"next\"/>"));
        // Had the rest of a reply of 200,000 bytes been left in the connection, this query would
        // read that rest instead of its own answer.
        ASSERT_EQ(QN_ZAVE_QueryCardList(s.handle, &cards), kOk);
        ASSERT_EQ(cards.size(), 1u);
        EXPECT_EQ(cards.front().CardID, "next");
    }
}

TEST(DoorLimits, ParameterTextsMustFitTheirBufferAndStayOnTheRequestLine) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    DoorSysInfo system;
    DoorAreaInfo area;
    DoorInfo door;
    std::list<DoorRightItem> rights;
    std::string user;
    // The rows hold references and pointers to the locals above, so a change through `text` is
    // seen by the next `call`. The targets must be declared before the table and outlive it.
    const struct {
        std::string key;
        std::function<int32_t()> call;
        std::string command;
        std::string* text;     // what the parameter is formatted from
        // The name and the equals sign count as well. \"DoorSysID=\" takes 10 characters, which
        // leaves 1,023 - 10 = 1,013; \"DoorAreaID=\" takes 11 and leaves 1,012, \"DoorID=\" 7 and
        // 1,016, \"User=\" 5 and 1,018.
        std::size_t longest;   // the longest text whose parameter fits 1,023 characters
        std::function<bool()> cleared;
    } rows[] = {
        {"DoorSysID", [&] { return QN_ZAVE_QueryDoorServerList(s.handle, &system); }, "QueryDoorServerList",
         &system.DoorSysID, 1013, [&] { return system.Servers.empty(); }},
        {"DoorAreaID", [&] { return QN_ZAVE_QueryAreaADList(s.handle, &area); }, "QueryDoorAreaAndDoorList",
         &area.DoorAreaID, 1012, [&] { return area.SubAreas != nullptr && area.SubAreas->empty(); }},
        {"DoorID", [&] { return QN_ZAVE_QueryDoorRelation(s.handle, &door); }, "QueryDoorRelation", &door.DoorID,
         1016, [&] { return door.Relations.empty(); }},
        {"User", [&] { return QN_ZAVE_QueryDoorUserSecurity(s.handle, user.c_str(), &rights); },
         "QueryDoorUserSecurity", &user, 1018, [&] { return rights.empty(); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key);
        *row.text = std::string(row.longest, 'i');
        s.server.ExpectRequest().Reply(Reply(""));
        EXPECT_EQ(row.call(), kOk);
        // The longest text arrives complete, so the limit is a true fit and not a cut.
        EXPECT_EQ(s.LastRequest(), Get(row.command, row.key + "=" + *row.text));
        // One character too many, then a CR LF and a lone LF. The last two are short enough for
        // the buffer and are refused for the line break alone.
        for (const std::string& bad : {std::string(row.longest + 1, 'i'), std::string("a\r\nb"), std::string("a\nb")}) {
            // Puts entries back into the targets, so that the cleared check has something to prove
            // for each bad text.
            system.Servers.resize(2);
            door.Relations.resize(2);
            rights.resize(2);
            // The list is null after the successful empty reply above. In that case the refused
            // query itself has to create the empty list, because `cleared` asks for one that
            // exists.
            if (area.SubAreas != nullptr) area.SubAreas->resize(2);
            // Taken anew for each text, since the session has already sent the requests of the
            // good cases.
            const std::size_t before = Sent(s);
            *row.text = bad;
            EXPECT_EQ(row.call(), kException);
            EXPECT_EQ(Sent(s), before);  // nothing sent
            EXPECT_TRUE(row.cleared());
        }
    }
}

TEST(DoorArguments, NullArgumentsSendNothing) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    DoorSysInfo system;
    DoorAreaInfo area;
    DoorInfo door;
    std::list<DoorSysInfo> systems;
    std::list<CardPerson> persons;
    std::list<CardInfo> cards;
    std::list<DoorRightItem> rights = {{"d", "n", 1}};
    // The flag chooses whether the target is passed as null. Each query can then be tried with a
    // null target on a good handle, and with a good target on a null handle.
    const std::vector<std::function<int32_t(ZaveHandle, bool)>> calls = {
        [&](ZaveHandle h, bool null) { return QN_ZAVE_QueryDoorSysList(h, null ? nullptr : &systems); },
        [&](ZaveHandle h, bool null) { return QN_ZAVE_QueryDoorServerList(h, null ? nullptr : &system); },
        [&](ZaveHandle h, bool null) { return QN_ZAVE_QuerySysADList(h, null ? nullptr : &system); },
        [&](ZaveHandle h, bool null) { return QN_ZAVE_QueryAreaADList(h, null ? nullptr : &area); },
        [&](ZaveHandle h, bool null) { return QN_ZAVE_QueryCardPersonList(h, null ? nullptr : &persons); },
        [&](ZaveHandle h, bool null) { return QN_ZAVE_QueryCardList(h, null ? nullptr : &cards); },
        [&](ZaveHandle h, bool null) { return QN_ZAVE_QueryDoorUserSecurity(h, "u", null ? nullptr : &rights); },
        [&](ZaveHandle h, bool null) { return QN_ZAVE_QueryDoorRelation(h, null ? nullptr : &door); },
    };
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i](s.handle, true), kException);
        EXPECT_EQ(calls[i](nullptr, false), kException);
    }
    // A null user: the list is cleared, nothing goes out.
    EXPECT_EQ(QN_ZAVE_QueryDoorUserSecurity(s.handle, nullptr, &rights), kException);
    EXPECT_TRUE(rights.empty());
    // Covers the whole test so far: sixteen calls in the loop and the one with the null user, with
    // not a byte sent after the login.
    EXPECT_EQ(Sent(s), 0u);
    // A query that reached the clearing step would have created an empty sub-area list, as the
    // refused parameters in the limits test do. The pointer being still null shows that the handle
    // is checked first.
    EXPECT_EQ(area.SubAreas, nullptr);  // the null handle touched nothing

    // The session is still usable afterwards.
    s.server.ExpectRequest().Reply(Reply("<Info CardID=\"c\"/>"));
    EXPECT_EQ(QN_ZAVE_QueryCardList(s.handle, &cards), kOk);
    EXPECT_EQ(cards.size(), 1u);
}

}  // namespace
