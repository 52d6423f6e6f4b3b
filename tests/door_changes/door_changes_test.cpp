// Door add, modify and delete through the exports: the exact requests, the code maps, the new
// IDs of an add, the failures, the guards and the limits of the buffers.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "door_changes_support.h"

namespace {

using namespace doorchanges;
using ztest::LoopbackSession;

// One record of each kind, with an owner system and areas above, as a console fills them.
struct Records {
    // The areas, the server and the door point to this one system, so changing its ID here changes
    // the requests of every add that names its owner.
    DoorSysInfo system;
    // Its ID is sent as UpDoorAreaID when `area` is added.
    DoorAreaInfo upArea;
    DoorAreaInfo area;
    DoorServerInfo server;
    // Kept apart from `area`, so that the A7 in a door's request cannot be mistaken for A2 or A1.
    DoorAreaInfo doorArea;
    DoorInfo door;
    CardPerson person;
    CardInfo card;

    // The values differ from field to field, so that two swapped parameters show in the request.
    // Blanks, an ampersand and negative numbers are mixed in because the requests carry them
    // unescaped and with their sign.
    Records() {
        system.DoorSysID = "S1";
        system.DoorSysPUID = "pu 1";
        system.DoorSysName = "North&Gate";
        system.SysMode = -3;
        system.HeartFreq = 30;
        upArea.DoorAreaID = "A1";
        upArea.DoorSys = &system;
        area.DoorAreaID = "A2";
        area.DoorAreaName = "Hall";
        area.DoorSys = &system;
        area.UpDoorArea = &upArea;
        server.DoorServerID = "DS4";
        server.DoorServerName = "Gate server";
        server.AccessMode = 1;
        server.DoorServerAddr = "10.0.0.5";
        server.Port = 4001;
        server.DoorServerType = 2;
        server.SubType = 3;
        server.Baud = 9600;
        server.Databit = 8;
        server.Stopbit = 1;
        server.Verify = -1;
        server.DoorSys = &system;
        doorArea.DoorAreaID = "A7";
        door.DoorID = "D5";
        door.DoorName = "Front";
        door.DoorIndex = 12;
        door.DoorServerID = "DS4";
        door.Relations = {{"g1", "cam 1"}};
        door.DoorSys = &system;
        door.DoorArea = &doorArea;
        person.NameID = "P6";
        person.CardName = "Ann Lee";
        person.PhotoID = "NULL";
        card.CardID = "C8";
        card.NameID = "P6";
    }
    // The records point to each other inside this object. A copy would keep pointing into the
    // original, so tests that need a second set build a new one.
    Records(const Records&) = delete;
    Records& operator=(const Records&) = delete;

    // Every field the operations could touch, as one text.
    std::string Summary() const {
        std::string out;
        // The bar after each value keeps neighbours apart: "ab" and "c" do not read like "a" and
        // "bc".
        auto add = [&](const std::string& text) { out += text + "|"; };
        auto num = [&](int32_t value) { out += std::to_string(value) + "|"; };
        add(system.DoorSysID), add(system.DoorSysPUID), add(system.DoorSysName), num(system.SysMode),
            num(system.HeartFreq);
        // The three sizes go in as one sum. They start at zero and none can be negative, so an
        // entry added to one of them changes the text.
        num(static_cast<int32_t>(system.Doors.size() + system.Areas.size() + system.Servers.size()));
        add(area.DoorAreaID), add(area.DoorAreaName), add(upArea.DoorAreaID);
        // Only the presence of sub-areas is noted, not their content.
        num(static_cast<int32_t>(area.Doors.size())), num(area.SubAreas != nullptr);
        add(server.DoorServerID), add(server.DoorServerName), num(server.AccessMode), add(server.DoorServerAddr),
            num(server.Port), num(server.DoorServerType), num(server.SubType), num(server.Baud),
            num(server.Databit), num(server.Stopbit), num(server.Verify);
        add(door.DoorID), add(door.DoorName), num(door.DoorIndex), add(door.DoorServerID),
            add(doorArea.DoorAreaID);
        for (const DoorRelationItem& r : door.Relations) add(r.GUID + "/" + r.GUName);
        add(person.NameID), add(person.CardName), add(person.PhotoID);
        add(card.CardID), add(card.NameID);
        return out;
    }
};

using Call = std::function<int32_t(ZaveHandle, Records&, int32_t)>;
using IdField = std::function<std::string&(Records&)>;

// One of the six operations: how to call it, its ID field (null for a card) and the name of
// the element and attribute that a reply to an add carries it in.
struct Operation {
    const char* name;
    // The last argument is the selector: 0 adds, 1 modifies, 2 deletes.
    Call call;
    // Returns a reference, so a test can write the expected new ID through it as well as read the
    // field.
    IdField id;
    const char* idName;
};

// Each export takes another record type. The lambdas pick the right member of Records, which gives
// all six the same signature and lets the tests loop over them.
const Operation kSystem{"system",
                        [](ZaveHandle h, Records& r, int32_t sel) { return QN_ZAVE_AMDDoorSysInfo(h, &r.system, sel); },
                        [](Records& r) -> std::string& { return r.system.DoorSysID; }, "DoorSysID"};
const Operation kArea{"area",
                      [](ZaveHandle h, Records& r, int32_t sel) { return QN_ZAVE_AMDDoorAreaInfo(h, &r.area, sel); },
                      [](Records& r) -> std::string& { return r.area.DoorAreaID; }, "DoorAreaID"};
const Operation kServer{
    "server", [](ZaveHandle h, Records& r, int32_t sel) { return QN_ZAVE_AMDDoorServerInfo(h, &r.server, sel); },
    [](Records& r) -> std::string& { return r.server.DoorServerID; }, "DoorServerID"};
const Operation kDoor{"door",
                      [](ZaveHandle h, Records& r, int32_t sel) { return QN_ZAVE_AMDDoorInfo(h, &r.door, sel); },
                      [](Records& r) -> std::string& { return r.door.DoorID; }, "DoorID"};
const Operation kPerson{"card holder",
                        [](ZaveHandle h, Records& r, int32_t sel) { return QN_ZAVE_AMDCardPerson(h, &r.person, sel); },
                        [](Records& r) -> std::string& { return r.person.NameID; }, "NameID"};
// The card's ID is chosen by the caller and sent with the add, so there is no new ID to read back.
// The null accessor makes an empty std::function, which tests as false.
const Operation kCard{"card", [](ZaveHandle h, Records& r, int32_t sel) { return QN_ZAVE_AMDCardInfo(h, &r.card, sel); },
                      nullptr, nullptr};

// Pointers to the constants above, so the loops use the same objects as the tables that name a
// single operation.
const Operation* const kOperations[] = {&kSystem, &kArea, &kServer, &kDoor, &kPerson, &kCard};

// A reply with code "0" that carries a new ID under every element name an add reads.
const std::string kOkWithIds = Reply("0",
                                     "<DoorSysID DoorSysID=\"NEW\"/><DoorAreaID DoorAreaID=\"NEW\"/>"
                                     "<DoorServerID DoorServerID=\"NEW\"/><DoorID DoorID=\"NEW\"/>"
                                     "<NameID NameID=\"NEW\"/><CardID CardID=\"NEW\"/>");

// Every row makes one call on fresh records and compares three things: the result, the exact
// request and the state of all the records afterwards.
TEST(DoorChanges, ExactRequestsAndTheNewIdOfAnAdd) {
    // Records as a console might change them before the call.
    const std::function<void(Records&)> asFilled = [](Records&) {};
    // A null parent leaves out the whole parameter: UpDoorAreaID is missing from the area's
    // request and DoorAreaID from the door's.
    const std::function<void(Records&)> topLevel = [](Records& r) {
        r.area.UpDoorArea = nullptr;
        r.door.DoorArea = nullptr;
    };
    // An empty text, unlike a null parent, keeps its parameter with nothing behind the equals
    // sign, as in "DoorSysName=&SysMode=-3".
    const std::function<void(Records&)> emptyTexts = [](Records& r) {
        r.system.DoorSysName.clear();
        r.server.DoorServerAddr.clear();
        r.door.DoorServerID.clear();
        r.person.PhotoID.clear();
        r.card.NameID.clear();
    };
    const struct Row {
        const Operation* op;
        int32_t selector;
        // Run on the records for the call and again on the expected ones, so both start out equal.
        std::function<void(Records&)> prepare;
        std::string request;
    } rows[] = {
        {&kSystem, 0, asFilled,
         Get("AddDoorSysInfo", "DoorSysPUID=pu 1&DoorSysName=North&Gate&SysMode=-3&HeartFreq=30")},
        {&kSystem, 1, asFilled,
         Get("ModifyDoorSysInfo", "DoorSysID=S1&DoorSysPUID=pu 1&DoorSysName=North&Gate&SysMode=-3&HeartFreq=30")},
        {&kSystem, 2, asFilled, Get("DeleteDoorSysInfo", "DoorSysID=S1")},
        {&kSystem, 0, emptyTexts, Get("AddDoorSysInfo", "DoorSysPUID=pu 1&DoorSysName=&SysMode=-3&HeartFreq=30")},

        {&kArea, 0, asFilled, Get("AddDoorAreaInfo", "DoorSysID=S1&UpDoorAreaID=A1&DoorAreaName=Hall")},
        {&kArea, 0, topLevel, Get("AddDoorAreaInfo", "DoorSysID=S1&DoorAreaName=Hall")},
        {&kArea, 1, asFilled, Get("ModifyDoorAreaInfo", "DoorAreaID=A2&DoorAreaName=Hall")},
        {&kArea, 2, asFilled, Get("DeleteDoorAreaInfo", "DoorAreaID=A2")},

        {&kServer, 0, asFilled,
         Get("AddDoorServerInfo",
             "DoorSysID=S1&DoorServerName=Gate server&AccessMode=1&DoorServerAddr=10.0.0.5&Port=4001"
             "&DoorServerType=2&SubType=3&Baud=9600&Databit=8&Stopbit=1&Verify=-1")},
        {&kServer, 1, asFilled,
         Get("ModifyDoorServerInfo",
             "DoorServerID=DS4&DoorSysID=S1&DoorServerName=Gate server&AccessMode=1&DoorServerAddr=10.0.0.5"
             "&Port=4001&DoorServerType=2&SubType=3&Baud=9600&Databit=8&Stopbit=1&Verify=-1")},
        {&kServer, 1, emptyTexts,
         Get("ModifyDoorServerInfo",
             "DoorServerID=DS4&DoorSysID=S1&DoorServerName=Gate server&AccessMode=1&DoorServerAddr="
             "&Port=4001&DoorServerType=2&SubType=3&Baud=9600&Databit=8&Stopbit=1&Verify=-1")},
        {&kServer, 2, asFilled, Get("DeleteDoorServerInfo", "DoorServerID=DS4")},

        {&kDoor, 0, asFilled,
         Get("AddDoorInfo", "DoorSysID=S1&DoorAreaID=A7&DoorName=Front&DoorServerID=DS4&DoorIndex=12")},
        {&kDoor, 0, topLevel, Get("AddDoorInfo", "DoorSysID=S1&DoorName=Front&DoorServerID=DS4&DoorIndex=12")},
        {&kDoor, 1, asFilled, Get("ModifyDoorInfo", "DoorID=D5&DoorName=Front&DoorServerID=DS4&DoorIndex=12")},
        {&kDoor, 1, emptyTexts, Get("ModifyDoorInfo", "DoorID=D5&DoorName=Front&DoorServerID=&DoorIndex=12")},
        {&kDoor, 2, asFilled, Get("DeleteDoorInfo", "DoorID=D5")},

        // "NULL" is a text like any other here.
        {&kPerson, 0, asFilled, Get("AddDoorCardUserInfo", "CardName=Ann Lee&PhotoID=NULL")},
        {&kPerson, 1, asFilled, Get("ModifyDoorRecord", "NameID=P6&CardName=Ann Lee&PhotoID=NULL")},
        {&kPerson, 1, emptyTexts, Get("ModifyDoorRecord", "NameID=P6&CardName=Ann Lee&PhotoID=")},
        {&kPerson, 2, asFilled, Get("DeleteDoorCardUserInfo", "NameID=P6")},

        {&kCard, 0, asFilled, Get("AddDoorCardInfo", "CardID=C8&NameID=P6")},
        {&kCard, 1, asFilled, Get("ModifyDoorCardInfo", "CardID=C8&NameID=P6")},
        {&kCard, 0, emptyTexts, Get("AddDoorCardInfo", "CardID=C8&NameID=")},
        {&kCard, 2, asFilled, Get("DeleteDoorCardInfo", "CardID=C8")},
    };
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.op->name) + " selector " + std::to_string(row.selector));
        // New records for each row, because an add overwrites the ID that a later modify or delete
        // would send.
        Records records;
        row.prepare(records);
        Records expected;
        row.prepare(expected);
        // Only an add writes, and only the record's ID field; a card keeps its own ID.
        if (row.selector == 0 && row.op->id) row.op->id(expected) = "NEW";
        // The reply offers a new ID for every kind of record whatever the selector is. A modify or
        // delete that read one, or an add that read the wrong element, would be caught by the
        // comparison of the summaries.
        s.server.ExpectRequest().Reply(kOkWithIds);
        EXPECT_EQ(row.op->call(s.handle, records, row.selector), kOk);
        EXPECT_EQ(s.LastRequest(), row.request);
        EXPECT_EQ(records.Summary(), expected.Summary());
        // The library put nothing into the tree.
        EXPECT_TRUE(records.system.Areas.empty());
        EXPECT_TRUE(records.system.Doors.empty());
        EXPECT_TRUE(records.system.Servers.empty());
    }
}

// Runs 6 operations with 3 selectors and 11 codes, 198 calls in one session. The expected result
// starts from the general rule and is then replaced by the table's exceptions.
TEST(DoorChanges, EachCodeMapsByOperationAndSelector) {
    // The codes besides "0" with a result of their own, by operation and selector (add,
    // modify, delete); every other code is ErrServerCode.
    struct Extra {
        const char* code;
        int32_t result;
    };
    const std::vector<Extra> none;
    const std::vector<Extra> with33 = {{"33", kServerCode33}};
    const std::vector<Extra> with33And333 = {{"33", kServerCode33}, {"333", kServerCode333}};
    const std::vector<Extra> with3 = {{"3", kServerCode3}};
    const struct Row {
        const Operation* op;
        // Indexed by the selector, so the order has to stay add, modify, delete.
        std::vector<Extra> bySelector[3];
    } rows[] = {
        {&kSystem, {with33And333, with33And333, none}},
        {&kArea, {with33, with33, none}},
        {&kServer, {with33, with33, none}},
        {&kDoor, {with33, with33, none}},
        {&kPerson, {none, none, none}},
        {&kCard, {with3, none, none}},
    };
    // Codes are compared as whole texts, not as numbers. For an area add, "33" gives
    // kServerCode33, while "033", "33 " and "333" give plain kServerCode; likewise "00" and " 0"
    // are no success.
    const char* const codes[] = {"0", "3", "33", "333", "7", "00", " 0", "0 ", "", "033", "33 "};
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const Row& row : rows) {
        for (int32_t selector = 0; selector < 3; ++selector) {
            for (const char* code : codes) {
                SCOPED_TRACE(std::string(row.op->name) + " selector " + std::to_string(selector) + " code '" + code +
                             "'");
                int32_t expected = std::string(code) == "0" ? kOk : kServerCode;
                for (const Extra& extra : row.bySelector[selector])
                    if (std::string(code) == extra.code) expected = extra.result;
                Records records;
                const std::string before = records.Summary();
                // The IDs are sent along with the refusing codes too, so a record that took an ID
                // before looking at the code would show up below.
                s.server.ExpectRequest().Reply(
                    Reply(code, "<DoorSysID DoorSysID=\"NEW\"/><DoorAreaID DoorAreaID=\"NEW\"/>"
                                "<DoorServerID DoorServerID=\"NEW\"/><DoorID DoorID=\"NEW\"/><NameID NameID=\"NEW\"/>"));
                EXPECT_EQ(row.op->call(s.handle, records, selector), expected);
                // A successful add does change the ID, so the records are compared only when the
                // call is expected to fail.
                if (expected != kOk) {
                    EXPECT_EQ(records.Summary(), before);
                }
            }
        }
    }
}

// The search goes by element name through the whole document and stops at the first match. If that
// element lacks the attribute, the call fails even though a later one has it.
TEST(DoorChanges, TheNewIdComesFromTheFirstElementOfItsName) {
    const struct {
        const char* name;
        std::string elements;
        // A failing add returns kException although the server accepted it with code "0": the
        // entry may exist there while the caller has no ID for it.
        int32_t result;
        const char* id;  // the ID field afterwards
    } cases[] = {
        {"no ID element", "<Other DoorSysID=\"x\"/>", kException, "S1"},
        {"ID element without its attribute", "<DoorSysID>NEW</DoorSysID>", kException, "S1"},
        {"attribute on another element", "<Info DoorSysID=\"x\"/>", kException, "S1"},
        {"empty ID", "<DoorSysID DoorSysID=\"\"/>", kOk, ""},
        {"first in document order, at any depth",
         "<a><b><DoorSysID DoorSysID=\"deep\"/></b></a><DoorSysID DoorSysID=\"later\"/>", kOk, "deep"},
        {"first element lacks the attribute", "<DoorSysID/><DoorSysID DoorSysID=\"later\"/>", kException, "S1"},
        {"text kept as it is", "<DoorSysID DoorSysID=\" 42 &amp; x \"/>", kOk, " 42 & x "},
    };
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Records records;
        s.server.ExpectRequest().Reply(Reply("0", c.elements));
        EXPECT_EQ(QN_ZAVE_AMDDoorSysInfo(s.handle, &records.system, 0), c.result);
        // On a failure the field keeps its old "S1". An attribute that is present but empty counts
        // as an ID and clears the field.
        EXPECT_EQ(records.system.DoorSysID, c.id);
    }
    // Modify and delete read no ID: a reply without one is a success.
    for (int32_t selector : {1, 2}) {
        // The default records hold "S1", so the check below also shows that the ID was not
        // cleared.
        Records records;
        s.server.ExpectRequest().Reply(Reply("0"));
        EXPECT_EQ(QN_ZAVE_AMDDoorSysInfo(s.handle, &records.system, selector), kOk);
        EXPECT_EQ(records.system.DoorSysID, "S1");
    }
    // Each add reads its own element: the door system's ID does not serve a door.
    Records records;
    // The reply has code "0" and an ID, but under the name for a system. The door looks for
    // DoorID, finds none and keeps "D5".
    s.server.ExpectRequest().Reply(Reply("0", "<DoorSysID DoorSysID=\"NEW\"/>"));
    EXPECT_EQ(QN_ZAVE_AMDDoorInfo(s.handle, &records.door, 0), kException);
    EXPECT_EQ(records.door.DoorID, "D5");
    // A card add reads nothing back, so a bare "0" is a success.
    s.server.ExpectRequest().Reply(Reply("0"));
    EXPECT_EQ(QN_ZAVE_AMDCardInfo(s.handle, &records.card, 0), kOk);
    EXPECT_EQ(records.card.CardID, "C8");
}

// Runs the add of each operation, the selector that reads the most from a reply. These single
// requests hand on the failure's own result, where a paged upload would turn it into kServerCode.
TEST(DoorChanges, ReplyFailuresOfEveryOperation) {
    for (const ReplyFailure& failure : kReplyFailures) {
        // A closed connection ends the session, so every failure gets a session of its own.
        LoopbackSession s;
        ASSERT_NE(s.handle, nullptr);
        for (const Operation* op : kOperations) {
            SCOPED_TRACE(std::string(op->name) + " <- " + failure.name);
            Records records;
            const std::string before = records.Summary();
            Answer(s, failure);
            EXPECT_EQ(op->call(s.handle, records, 0), failure.result);
            // Several of these replies are well-formed XML, yet none of them may leave a trace in
            // the records.
            EXPECT_EQ(records.Summary(), before);
            if (failure.body.empty()) break;  // no session left for the others
        }
    }
}

TEST(DoorChanges, ARequestThatCannotGoOutWholeIsSendIncomplete) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    // The reset has to be known to the client's socket before the first call, hence the wait for
    // the script and the short pause after it. Otherwise a send might still succeed and the call
    // would end with another result.
    s.server.Reset();
    ASSERT_TRUE(s.server.WaitScriptDone());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // All 18 calls meet the same dead connection. A failed send must not alter the answer of the
    // next one, so kSendIncomplete is expected each time.
    for (const Operation* op : kOperations) {
        for (int32_t selector = 0; selector < 3; ++selector) {
            SCOPED_TRACE(std::string(op->name) + " selector " + std::to_string(selector));
            Records records;
            const std::string before = records.Summary();
            EXPECT_EQ(op->call(s.handle, records, selector), kSendIncomplete);
            EXPECT_EQ(records.Summary(), before);
        }
    }
}

// Single changes use a smaller reply buffer than the uploads: 4,096 bytes in place of 61,440,
// counted with the header.
TEST(DoorChanges, RepliesOfMoreThanTheMessageBufferAreReadToTheirEndAndFail) {
    const struct {
        std::size_t total;
        int32_t result;
    } cases[] = {{4096, kOk}, {4097, kNoReply}, {100000, kNoReply}};
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.total);
        Records records;
        // The ID element stands before the padding, so it arrives complete within the first 4,096
        // bytes. The record still keeps "D5" when the reply is too long, which shows that a
        // cut-off reply is not evaluated in part.
        s.server.ExpectRequest().Send(ReplyOfSize(c.total, "<DoorID DoorID=\"big\"/>"));
        EXPECT_EQ(QN_ZAVE_AMDDoorInfo(s.handle, &records.door, 0), c.result);
        EXPECT_EQ(records.door.DoorID, c.result == kOk ? "big" : "D5");
        // The connection is still in step: the next call reads its own reply.
        s.server.ExpectRequest().Reply(Reply("0", "<DoorID DoorID=\"next\"/>"));
        // Bytes left over from the 100,000 would be taken for the start of this reply, and "next"
        // would not be found.
        EXPECT_EQ(QN_ZAVE_AMDDoorInfo(s.handle, &records.door, 0), kOk);
        EXPECT_EQ(records.door.DoorID, "next");
    }
}

TEST(DoorChanges, SelectorsOutOfRangeSendNothing) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const Operation* op : kOperations) {
        // The neighbours of the valid range 0 to 2 and the extremes of the type, so that neither a
        // one-sided check nor arithmetic on the selector goes unnoticed.
        for (int32_t selector : {3, -1, 100, INT32_MIN, INT32_MAX}) {
            SCOPED_TRACE(std::string(op->name) + " selector " + std::to_string(selector));
            Records records;
            const std::string before = records.Summary();
            EXPECT_EQ(op->call(s.handle, records, selector), kBadSelector);
            EXPECT_EQ(records.Summary(), before);
        }
    }
    // Even a null record: the selector is looked at first.
    EXPECT_EQ(QN_ZAVE_AMDDoorSysInfo(s.handle, nullptr, 5), kBadSelector);
    EXPECT_EQ(QN_ZAVE_AMDCardInfo(s.handle, nullptr, -1), kBadSelector);
    // Counted once for all calls of the test. Nothing is scripted on the server, so a request that
    // slipped out would also be left without a reply.
    EXPECT_EQ(Sent(s), 0u);
}

// Three groups in one session: null records and handles, adds and modifies that lack the owner
// they need, and calls that have no use for an owner. The first two must send nothing, and this is
// checked before the third begins.
TEST(DoorChanges, NullRecordsHandlesAndMissingOwnersSendNothing) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (int32_t selector = 0; selector < 3; ++selector) {
        SCOPED_TRACE(selector);
        EXPECT_EQ(QN_ZAVE_AMDDoorSysInfo(s.handle, nullptr, selector), kException);
        EXPECT_EQ(QN_ZAVE_AMDDoorAreaInfo(s.handle, nullptr, selector), kException);
        EXPECT_EQ(QN_ZAVE_AMDDoorServerInfo(s.handle, nullptr, selector), kException);
        EXPECT_EQ(QN_ZAVE_AMDDoorInfo(s.handle, nullptr, selector), kException);
        EXPECT_EQ(QN_ZAVE_AMDCardPerson(s.handle, nullptr, selector), kException);
        EXPECT_EQ(QN_ZAVE_AMDCardInfo(s.handle, nullptr, selector), kException);
        Records records;
        // The record is valid here and only the handle is null. Single changes answer with
        // kException, where the uploads answer a null handle with kServerCode.
        for (const Operation* op : kOperations) EXPECT_EQ(op->call(nullptr, records, selector), kException);
    }
    // The operations that read the owner system refuse a record without one.
    const struct {
        // These four are the calls whose request contains DoorSysID. A server is the only kind
        // that names its owner in a modify as well.
        const Operation* op;
        int32_t selector;
    } ownerless[] = {{&kArea, 0}, {&kServer, 0}, {&kServer, 1}, {&kDoor, 0}};
    for (const auto& row : ownerless) {
        SCOPED_TRACE(std::string(row.op->name) + " selector " + std::to_string(row.selector));
        Records records;
        // All three owner links are cleared whichever operation the row uses, so the loop needs no
        // case for each kind.
        records.area.DoorSys = nullptr;
        records.server.DoorSys = nullptr;
        records.door.DoorSys = nullptr;
        const std::string before = records.Summary();
        EXPECT_EQ(row.op->call(s.handle, records, row.selector), kException);
        EXPECT_EQ(records.Summary(), before);
    }
    // This has to stand before the next loop, which sends requests on the same session.
    EXPECT_EQ(Sent(s), 0u);

    // The others do not read it and go out without one.
    const struct {
        const Operation* op;
        int32_t selector;
        std::string request;
    } withoutOwner[] = {
        {&kArea, 1, Get("ModifyDoorAreaInfo", "DoorAreaID=A2&DoorAreaName=Hall")},
        {&kArea, 2, Get("DeleteDoorAreaInfo", "DoorAreaID=A2")},
        {&kServer, 2, Get("DeleteDoorServerInfo", "DoorServerID=DS4")},
        {&kDoor, 1, Get("ModifyDoorInfo", "DoorID=D5&DoorName=Front&DoorServerID=DS4&DoorIndex=12")},
        {&kDoor, 2, Get("DeleteDoorInfo", "DoorID=D5")},
    };
    for (const auto& row : withoutOwner) {
        SCOPED_TRACE(std::string(row.op->name) + " selector " + std::to_string(row.selector));
        Records records;
        records.area.DoorSys = nullptr;
        // The parent areas are removed too, so the expected requests prove that modify and delete
        // need nothing above the record.
        records.area.UpDoorArea = nullptr;
        records.server.DoorSys = nullptr;
        records.door.DoorSys = nullptr;
        records.door.DoorArea = nullptr;
        // A bare "0" is enough, since none of these rows is an add and no ID is read back.
        s.server.ExpectRequest().Reply(Reply("0"));
        EXPECT_EQ(row.op->call(s.handle, records, row.selector), kOk);
        EXPECT_EQ(s.LastRequest(), row.request);
    }
}

TEST(DoorChanges, ParameterTextsAndRequestsMustFitTheirBuffers) {
    // Each row grows one text until its parameter text (1,024, 2,048 bytes with the NUL) or,
    // for the door server, its 4,096-byte request is full.
    const struct Row {
        const Operation* op;
        int32_t selector;
        // Picks the field that is grown; for the area this is the name, for the others the ID.
        IdField text;
        std::string command;
        // Its length is taken off the limit. "DoorSysID=" has 10 characters and leaves 1,013 of
        // 1,023; "DoorAreaID=A2&DoorAreaName=" has 27 and leaves 996. The door's parameter text
        // may reach 2,047, so its ID may have 2,040.
        std::string prefix;   // the parameter text before the grown value
        std::size_t longest;  // the longest value that still goes out
    } rows[] = {
        {&kSystem, 2, [](Records& r) -> std::string& { return r.system.DoorSysID; }, "DeleteDoorSysInfo",
         "DoorSysID=", 1023 - 10},
        {&kArea, 1, [](Records& r) -> std::string& { return r.area.DoorAreaName; }, "ModifyDoorAreaInfo",
         "DoorAreaID=A2&DoorAreaName=", 1023 - 27},
        {&kDoor, 2, [](Records& r) -> std::string& { return r.door.DoorID; }, "DeleteDoorInfo", "DoorID=", 2047 - 7},
        {&kPerson, 2, [](Records& r) -> std::string& { return r.person.NameID; }, "DeleteDoorCardUserInfo",
         "NameID=", 1023 - 7},
        {&kCard, 2, [](Records& r) -> std::string& { return r.card.CardID; }, "DeleteDoorCardInfo", "CardID=",
         1023 - 7},
        // GET /DeleteDoorServerInfo?DoorServerID=... HTTP/1.0\r\nSeq:20001\r\n\r\n in 4,095 bytes.
        {&kServer, 2, [](Records& r) -> std::string& { return r.server.DoorServerID; }, "DeleteDoorServerInfo",
         "DoorServerID=", 4095 - Get("DeleteDoorServerInfo", "DoorServerID=").size()},
    };
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.op->name);
        {
            Records records;
            row.text(records) = std::string(row.longest, 'i');
            // No row uses selector 0, so the reply needs no ID element.
            s.server.ExpectRequest().Reply(Reply("0"));
            EXPECT_EQ(row.op->call(s.handle, records, row.selector), kOk);
            EXPECT_EQ(s.LastRequest(), Get(row.command, row.prefix + std::string(row.longest, 'i')));
        }
        // One character over the limit, far over it, and short texts with CR, LF or both. A line
        // break would end the request line early and turn the rest of the value into header text,
        // so such a value is refused instead of being sent.
        for (const std::string& bad :
             {std::string(row.longest + 1, 'i'), std::string(20000, 'i'), std::string("a\r\nb"), std::string("a\nb"),
              std::string("a\rb")}) {
            Records records;
            row.text(records) = bad;
            const std::string before = records.Summary();
            // Measured anew for each text, because the successful call of every row adds bytes to
            // the total.
            const std::size_t sent = Sent(s);
            EXPECT_EQ(row.op->call(s.handle, records, row.selector), kException);
            EXPECT_EQ(Sent(s), sent);  // nothing sent
            EXPECT_EQ(records.Summary(), before);
        }
    }
    // A parent's ID counts like the record's own texts.
    const std::size_t sent = Sent(s);
    Records records;
    // With 2,048 characters the area's ID alone already exceeds the door's 2,047, before any
    // parameter name is added.
    records.doorArea.DoorAreaID = std::string(2048, 'a');
    EXPECT_EQ(QN_ZAVE_AMDDoorInfo(s.handle, &records.door, 0), kException);
    // Changed only after the door call, so that each of the two failures has a single cause: there
    // the length, here the line break in the owner's ID.
    records.system.DoorSysID = "S\n1";
    EXPECT_EQ(QN_ZAVE_AMDDoorAreaInfo(s.handle, &records.area, 0), kException);
    EXPECT_EQ(Sent(s), sent);
}

TEST(DoorChanges, WithoutComTheRequestGoesOutAndTheDocumentCannotBeCreated) {
    // A new thread has no COM initialisation of its own, and the session is told not to make one
    // either.
    std::thread([] {
        LoopbackSession s(/*initializeCom=*/false);
        ASSERT_NE(s.handle, nullptr);
        for (const Operation* op : kOperations) {
            SCOPED_TRACE(op->name);
            Records records;
            const std::string before = records.Summary();
            s.server.ExpectRequest().Reply(kOkWithIds);
            // The result differs from kXmlLoad: the reply has arrived and is valid, but there is
            // no document object to load it into. The server may thus have carried out the add
            // although the caller sees a failure.
            EXPECT_EQ(op->call(s.handle, records, 0), kXmlCreate);
            EXPECT_NE(s.LastRequest(), "");
            EXPECT_EQ(records.Summary(), before);
        }
        // One request for each of the six operations. A failure to create the document leaves the
        // session usable for the next call.
        EXPECT_EQ(s.Requests().size(), 6u);
    }).join();
}

TEST(DoorChanges, AReplyAlreadyWaitingIsDrainedBeforeTheRequest) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    // A stray reply that claims a new ID arrives before the call; the call must read its own.
    s.server.Send(ztest::HttpReply(Reply("0", "<DoorSysID DoorSysID=\"stray\"/>")));
    // The stray reply has to be in the client's socket before the call starts. If it came later,
    // the call would find nothing to drain and could take it for its own answer.
    ASSERT_TRUE(s.server.WaitScriptDone());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Records records;
    // Both replies have code "0", so the result alone would not tell them apart; only the ID shows
    // which one was read.
    s.server.ExpectRequest().Reply(Reply("0", "<DoorSysID DoorSysID=\"own\"/>"));
    EXPECT_EQ(QN_ZAVE_AMDDoorSysInfo(s.handle, &records.system, 0), kOk);
    EXPECT_EQ(records.system.DoorSysID, "own");
}

}  // namespace
