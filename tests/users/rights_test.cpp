// User rights: the right-text builders on the caller's buffer, and the senders against the
// scripted server.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/request_table.h"
#include "support/session_fixture.h"
#include "users_test_support.h"
#include "zave/users.h"

namespace {

using utest::Call;
using utest::Coded;
using utest::Get;
using utest::Post;
using utest::Set;
using ztest::HttpReply;
using ztest::LoopbackSession;

// The record starts zeroed, so a field that is not set here reads as empty or 0. The argument
// exists for the refusal cases: SampleGuid("") gives a record that is complete except for its
// GUID. UserRight 7 and Reserve1 -1 come back in the expected texts as "UserRight=7&Reserve1=-1&",
// which also covers a negative number.
UserGuidRight SampleGuid(const char* guid = "g1") {
    UserGuidRight r{};
    Set(r.User, "u1");
    Set(r.GUID, guid);
    Set(r.DomainID, "d1");
    r.UserRight = 7;
    r.Reserve1 = -1;
    return r;
}

// The four IDs hold different texts, so an entry built from the wrong ID fails the comparison.
// Reserved is filled on purpose: "unread" must not turn up in a built text.
UserSecuInfo SampleSecu() {
    UserSecuInfo r{};
    Set(r.User, "u1");
    Set(r.DefenseID, "def");
    Set(r.TVID, "tv");
    Set(r.Reserved, "unread");
    Set(r.GroupID, "grp");
    Set(r.TourID, "tour");
    return r;
}

// Reply buffer shared by the sender tests that don't need one of their own. It has to hold the
// largest reply a sender may copy, 409,600 bytes for the queries, and each successful call
// overwrites what the previous one left. A test that looks at the content must do so before the
// next call.
char g_out[409600 + 16];

// ---- Builders ------------------------------------------------------------------------

// A sequence of builder calls on one caller buffer: the result and the whole text after each.
TEST(AddGuidToIni, BuildsHeadsAndEntries) {
    const UserGuidRight right = SampleGuid();
    const UserGuidRight noGuid = SampleGuid("");
    UserGuidRight noUser = SampleGuid();
    Set(noUser.User, "");
    const std::string entryFirst = "bFirst=1&User=u1&GUID=g1&DomainID=d1&UserRight=7&Reserve1=-1&";
    const std::string entry = "User=u1&GUID=g1&DomainID=d1&UserRight=7&Reserve1=-1&";
    // The right, append, withFirst and firstValue members are passed to the builder in that order.
    // A null right is a valid row and expects a refusal.
    struct Step {
        const char* name;
        const UserGuidRight* right;
        // With append 0 the builder replaces the text by a head whose number is withFirst, and
        // firstValue is ignored. With append non-zero it adds an entry: a non-zero withFirst puts
        // "bFirst=" and firstValue in front, a zero one leaves that pair out. So (1, 2, -8) gives
        // "bFirst=-8&...", not "bFirst=2&...".
        int32_t append, withFirst, firstValue;
        bool ok;
        std::string text;  // the whole text afterwards
    };
    // The order of the rows matters, because they run on one buffer and each expected text
    // includes what earlier rows left there. A refused row therefore repeats the text of the row
    // before it. The head has no closing "&", so the first entry follows directly, as in
    // "User=u1bFirst=1&User=u1&...". In the last row substr(8) cuts "bFirst=1" off the entry, so
    // that "bFirst=-8" can take its place.
    const Step steps[] = {
        {"head over any text, flag 1", &right, 0, 1, 9, true, "bFirst=1&User=u1"},
        {"head number is the flag's value", &right, 0, 5, 1, true, "bFirst=5&User=u1"},
        {"head with flag 0", &right, 0, 0, 1, true, "bFirst=0&User=u1"},
        {"head needs no GUID", &noGuid, 0, 1, 0, true, "bFirst=1&User=u1"},
        {"bFirst entry appended, number from the first value", &right, 1, 1, 1, true, "bFirst=1&User=u1" + entryFirst},
        {"plain entry: the first value has no effect", &right, 1, 0, 42, true,
         "bFirst=1&User=u1" + entryFirst + entry},
        {"any non-zero append appends", &right, -3, 0, 0, true, "bFirst=1&User=u1" + entryFirst + entry + entry},
        {"empty GUID appends nothing", &noGuid, 1, 0, 0, false, "bFirst=1&User=u1" + entryFirst + entry + entry},
        {"empty user appends nothing", &noUser, 1, 0, 0, false, "bFirst=1&User=u1" + entryFirst + entry + entry},
        {"empty user writes no head", &noUser, 0, 1, 0, false, "bFirst=1&User=u1" + entryFirst + entry + entry},
        {"null right", nullptr, 0, 1, 0, false, "bFirst=1&User=u1" + entryFirst + entry + entry},
        {"negative first value", &right, 1, 2, -8, true,
         "bFirst=1&User=u1" + entryFirst + entry + entry + "bFirst=-8" + entryFirst.substr(8)},
    };
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    // The builder is not told the size of the buffer and works to ZAVE_GUID_TEXT_CAPACITY, so the
    // buffer must really be that large even for short texts.
    std::vector<char> text(ZAVE_GUID_TEXT_CAPACITY, 0);
    // The first step writes a head shorter than this text. If the head were appended, or written
    // without its NUL, the rest of the old text would show in the comparison.
    std::strcpy(text.data(), "whatever was here before, longer than the head");
    for (const Step& step : steps) {
        char* result = QN_ZAVE_AddGuidToIni(s.handle, text.data(), step.right, step.append, step.withFirst,
                                            step.firstValue);
        // Success returns the caller's own pointer, refusal returns null. The text is compared in
        // both cases, since a refusal must also leave the buffer as it was.
        EXPECT_EQ(result, step.ok ? text.data() : nullptr) << step.name;
        EXPECT_EQ(std::string(text.data()), step.text) << step.name;
    }
    // Appending to an empty text gives the entries alone; the text ends with "&" and its NUL.
    text.assign(text.size(), 0x55);
    // The buffer is now full of 0x55 bytes apart from this NUL, which makes it an empty text with
    // recognisable bytes behind it.
    text[0] = '\0';
    EXPECT_EQ(QN_ZAVE_AddGuidToIni(s.handle, text.data(), &right, 1, 1, 1), text.data());
    EXPECT_EQ(QN_ZAVE_AddGuidToIni(s.handle, text.data(), &right, 1, 0, 1), text.data());
    EXPECT_EQ(std::string(text.data()), entryFirst + entry);
    // The entries are 61 and 52 characters long, so the NUL is at index 113 and this looks at
    // index 114. The 0x55 must still be there: the builder writes its text and one NUL, and does
    // not clear the rest of the buffer.
    EXPECT_EQ(static_cast<unsigned char>(text[entryFirst.size() + entry.size() + 1]), 0x55);

    EXPECT_EQ(QN_ZAVE_AddGuidToIni(s.handle, nullptr, &right, 0, 1, 0), nullptr);
    EXPECT_EQ(QN_ZAVE_AddGuidToIni(nullptr, text.data(), &right, 0, 1, 0), nullptr);
    // Building a text is local work. The server must have received nothing since the login,
    // neither from the successful calls nor from the refused ones.
    EXPECT_EQ(s.SettledReceivedAfterLogin(), "");
}

// Checks which ID goes with which selector: 0 takes DefenseID, 1 TVID, 2 TourID, and other values,
// here 3, 7 and -1, take GroupID. Unlike the GUID builder, this one returns 1 or 0 instead of a
// pointer.
TEST(AddSecuInfosToIni, EachSelectorAppendsItsEntry) {
    const UserSecuInfo info = SampleSecu();
    struct Row {
        int32_t selector;
        std::string first;  // the entry with the bFirst pair, first value 3
        std::string plain;
    };
    // The two texts of a row differ only in the leading "bFirst=3&" pair, which comes from the
    // first value passed with the append and not from the flag.
    const Row rows[] = {
        {0, "bFirst=3&User=u1&DefenseID=def&", "User=u1&DefenseID=def&"},
        {1, "bFirst=3&User=u1&TVID=tv&", "User=u1&TVID=tv&"},
        {2, "bFirst=3&User=u1&TourID=tour&", "User=u1&TourID=tour&"},
        {3, "bFirst=3&User=u1&GroupID=grp&", "User=u1&GroupID=grp&"},
        {7, "bFirst=3&User=u1&GroupID=grp&", "User=u1&GroupID=grp&"},
        {-1, "bFirst=3&User=u1&GroupID=grp&", "User=u1&GroupID=grp&"},
    };
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    std::vector<char> text(ZAVE_SECU_TEXT_CAPACITY, 0);
    for (const Row& row : rows) {
        std::strcpy(text.data(), "old text");
        // A head does not depend on the selector. It overwrites "old text" and takes its number
        // from the flag, 2, so the 9 passed as first value must not appear.
        EXPECT_EQ(QN_ZAVE_AddSecuInfosToIni(s.handle, row.selector, text.data(), &info, 0, 2, 9), 1);
        EXPECT_EQ(std::string(text.data()), "bFirst=2&User=u1") << row.selector;
        EXPECT_EQ(QN_ZAVE_AddSecuInfosToIni(s.handle, row.selector, text.data(), &info, 1, 1, 3), 1);
        EXPECT_EQ(QN_ZAVE_AddSecuInfosToIni(s.handle, row.selector, text.data(), &info, 1, 0, 3), 1);
        // The head and both entries stand directly after one another. For selector 0 the whole
        // text is "bFirst=2&User=u1bFirst=3&User=u1&DefenseID=def&User=u1&DefenseID=def&".
        EXPECT_EQ(std::string(text.data()), "bFirst=2&User=u1" + row.first + row.plain) << row.selector;
    }
    EXPECT_EQ(s.SettledReceivedAfterLogin(), "");
}

TEST(AddSecuInfosToIni, RefusalsLeaveTheTextUnchanged) {
    // Only the selected ID counts: an empty one refuses even when the others are set.
    struct Row {
        int32_t selector;
        std::function<void(UserSecuInfo&)> clear;
    };
    // Selector 9 is here beside 3 because both fall back to GroupID, so the check for an empty ID
    // has to follow the same fallback.
    const Row rows[] = {
        {0, [](UserSecuInfo& r) { Set(r.DefenseID, ""); }},
        {1, [](UserSecuInfo& r) { Set(r.TVID, ""); }},
        {2, [](UserSecuInfo& r) { Set(r.TourID, ""); }},
        {3, [](UserSecuInfo& r) { Set(r.GroupID, ""); }},
        {9, [](UserSecuInfo& r) { Set(r.GroupID, ""); }},
    };
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    std::vector<char> text(ZAVE_SECU_TEXT_CAPACITY, 0);
    std::strcpy(text.data(), "bFirst=1&User=x");
    for (const Row& row : rows) {
        // A fresh record for each row keeps an ID cleared by an earlier row from causing a later
        // refusal.
        UserSecuInfo info = SampleSecu();
        row.clear(info);
        EXPECT_EQ(QN_ZAVE_AddSecuInfosToIni(s.handle, row.selector, text.data(), &info, 1, 0, 0), 0) << row.selector;
        // Another selector still appends from the same record.
        const int32_t other = row.selector == 0 ? 1 : 0;
        // The successful append goes to a scratch buffer so that the main text sees refusals
        // alone. Selector 0 is paired with 1 and the others with 0, so the ID used here is never
        // the one that was just cleared.
        std::vector<char> scratch(ZAVE_SECU_TEXT_CAPACITY, 0);
        EXPECT_EQ(QN_ZAVE_AddSecuInfosToIni(s.handle, other, scratch.data(), &info, 1, 0, 0), 1) << row.selector;
    }
    UserSecuInfo noUser = SampleSecu();
    Set(noUser.User, "");
    const UserSecuInfo info = SampleSecu();
    // The user is needed for the head as well as for an entry, so the record with the empty user
    // is tried with append 0 and with append 1.
    EXPECT_EQ(QN_ZAVE_AddSecuInfosToIni(s.handle, 0, text.data(), &noUser, 0, 1, 0), 0);
    EXPECT_EQ(QN_ZAVE_AddSecuInfosToIni(s.handle, 0, text.data(), &noUser, 1, 1, 0), 0);
    EXPECT_EQ(QN_ZAVE_AddSecuInfosToIni(s.handle, 0, text.data(), nullptr, 0, 1, 0), 0);
    EXPECT_EQ(QN_ZAVE_AddSecuInfosToIni(s.handle, 0, nullptr, &info, 0, 1, 0), 0);
    EXPECT_EQ(QN_ZAVE_AddSecuInfosToIni(nullptr, 0, text.data(), &info, 0, 1, 0), 0);
    // One comparison at the end covers the refusals above, because the text was set once before
    // the loop and no successful call has used it since.
    EXPECT_EQ(std::string(text.data()), "bFirst=1&User=x");
}

// Fields filled to their full width without a NUL are read to their width and no further,
// and the unnamed block and the fields after TourID are never read.
TEST(RightBuilders, FullWidthFieldsAreReadToTheirWidth) {
    // With no NUL in a field, the builder can find its end only by the field's size. A read that
    // went on would bring the letters of the next field into the text, and since each field has
    // its own letter the comparison would show it.
    auto guid = std::make_unique<UserGuidRight>();
    std::memset(guid->User, 'U', sizeof guid->User);
    std::memset(guid->GUID, 'G', sizeof guid->GUID);
    std::memset(guid->DomainID, 'D', sizeof guid->DomainID);
    // The two ends of the int32_t range give the longest numbers an entry can hold, 11 and 10
    // characters.
    guid->UserRight = INT32_MIN;
    guid->Reserve1 = INT32_MAX;
    auto secu = std::make_unique<UserSecuInfo>();
    // The whole record is first filled with 'z' and the fields that are read are then overwritten.
    // A 'z' in a built text would mean that some other part of the record was used.
    std::memset(secu.get(), 'z', sizeof *secu);
    std::memset(secu->User, 'U', sizeof secu->User);
    std::memset(secu->DefenseID, 'D', sizeof secu->DefenseID);
    std::memset(secu->TVID, 'T', sizeof secu->TVID);
    std::memset(secu->GroupID, 'G', sizeof secu->GroupID);
    std::memset(secu->TourID, 'O', sizeof secu->TourID);
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    std::vector<char> text(ZAVE_GUID_TEXT_CAPACITY, 0);
    ASSERT_EQ(QN_ZAVE_AddGuidToIni(s.handle, text.data(), guid.get(), 1, 1, INT32_MIN), text.data());
    EXPECT_EQ(std::string(text.data()), "bFirst=-2147483648&User=" + std::string(32, 'U') + "&GUID=" +
                                            std::string(32, 'G') + "&DomainID=" + std::string(320, 'D') +
                                            "&UserRight=-2147483648&Reserve1=2147483647&");
    // The same record now builds a head. It replaces the long entry and again takes exactly 32
    // characters of the user.
    ASSERT_EQ(QN_ZAVE_AddGuidToIni(s.handle, text.data(), guid.get(), 0, 1, 0), text.data());
    EXPECT_EQ(std::string(text.data()), "bFirst=1&User=" + std::string(32, 'U'));
    const std::string user = "User=" + std::string(128, 'U');
    // Listed in selector order, since the loop uses the selector as the index: 0 DefenseID, 1
    // TVID, 2 TourID, 3 GroupID. The widths differ, 64 characters for the first two and 32 for the
    // last two.
    const std::string ids[] = {"&DefenseID=" + std::string(64, 'D'), "&TVID=" + std::string(64, 'T'),
                               "&TourID=" + std::string(32, 'O'), "&GroupID=" + std::string(32, 'G')};
    for (int32_t selector = 0; selector < 4; ++selector) {
        // The calls below append, so the text must be emptied first or the entry of the previous
        // selector would stay in front.
        text[0] = '\0';
        ASSERT_EQ(QN_ZAVE_AddSecuInfosToIni(s.handle, selector, text.data(), secu.get(), 1, 0, 0), 1);
        EXPECT_EQ(std::string(text.data()), user + ids[selector] + "&") << selector;
    }
}

// The caller's buffer size is not passed: the text never grows beyond its capacity, a text
// without a NUL inside the capacity is refused, and nothing is written or read beyond it.
TEST(RightBuilders, TextCapacityIsALimit) {
    const UserGuidRight guid = SampleGuid();
    const UserSecuInfo secu = SampleSecu();
    const std::string guidEntry = "User=u1&GUID=g1&DomainID=d1&UserRight=7&Reserve1=-1&";
    const std::string secuEntry = "User=u1&TourID=tour&";
    struct Row {
        const char* name;
        std::size_t capacity;
        std::string entry;
        // Wraps one builder call and reduces its result, a pointer for one builder and 1 or 0 for
        // the other, to a plain yes or no, so that both go through the same checks.
        std::function<bool(char*)> append;
    };
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    const Row rows[] = {
        {"GU", ZAVE_GUID_TEXT_CAPACITY, guidEntry,
         [&](char* t) { return QN_ZAVE_AddGuidToIni(s.handle, t, &guid, 1, 0, 0) == t; }},
        {"tour", ZAVE_SECU_TEXT_CAPACITY, secuEntry,
         [&](char* t) { return QN_ZAVE_AddSecuInfosToIni(s.handle, 2, t, &secu, 1, 0, 0) == 1; }},
    };
    for (const Row& row : rows) {
        // Exactly the capacity, on the heap: any byte beyond it is caught by the sanitizer.
        std::unique_ptr<char[]> text(new char[row.capacity]);
        // Leaves room for exactly one entry and its NUL. The GUID entry has 52 characters, so the
        // filler stops 53 bytes before the end of the buffer; the tour entry has 20, so it stops
        // 21 bytes before it.
        const std::size_t fill = row.capacity - 1 - row.entry.size();
        std::memset(text.get(), 'x', fill);
        text[fill] = '\0';
        ASSERT_TRUE(row.append(text.get())) << row.name << ": the entry fits exactly";
        // The closing NUL must land on the last byte of the buffer. This is the fullest text a
        // builder may produce.
        EXPECT_EQ(text[row.capacity - 1], '\0') << row.name;
        EXPECT_EQ(std::string(text.get() + fill), row.entry) << row.name;
        // Now full: one more entry is refused and the text stays.
        EXPECT_FALSE(row.append(text.get())) << row.name;
        // The length is taken with strnlen so that the check itself stays inside the allocation
        // even if the NUL were gone.
        EXPECT_EQ(strnlen(text.get(), row.capacity), row.capacity - 1) << row.name;
        // One byte less room than the entry needs.
        std::memset(text.get(), 'x', fill + 1);
        // The filler is one character longer than before. For the GUID entry 52 bytes are left
        // where 53 are needed: the characters would fit but their NUL would not, so the append
        // must be refused as a whole.
        text[fill + 1] = '\0';
        EXPECT_FALSE(row.append(text.get())) << row.name;
        EXPECT_EQ(strnlen(text.get(), row.capacity), fill + 1) << row.name;
        // No NUL anywhere inside the capacity.
        std::memset(text.get(), 'x', row.capacity);
        // Without a NUL the builder cannot tell where the text ends. It must give up after looking
        // at capacity bytes, and the loop below confirms that it changed none of them.
        EXPECT_FALSE(row.append(text.get())) << row.name;
        for (std::size_t i = 0; i < row.capacity; ++i) ASSERT_EQ(text[i], 'x') << row.name << " at " << i;
    }
    EXPECT_EQ(s.SettledReceivedAfterLogin(), "");
}

// The builders send nothing but still drain: a waiting message is discarded before them,
// so the following delete reads its own reply.
TEST(RightBuilders, SendNothingAndDrain) {
    const UserGuidRight guid = SampleGuid();
    const UserSecuInfo secu = SampleSecu();
    std::vector<char> text(ZAVE_GUID_TEXT_CAPACITY, 0);
    // The two results are brought to the same form: 1 for success, whether the builder returns a
    // pointer or a number. Both write to the same text, the first a head and the second an entry
    // after it.
    const Call builders[] = {
        [&](ZaveHandle h) { return QN_ZAVE_AddGuidToIni(h, text.data(), &guid, 0, 1, 0) == text.data() ? 1 : 0; },
        [&](ZaveHandle h) { return QN_ZAVE_AddSecuInfosToIni(h, 1, text.data(), &secu, 1, 0, 0); },
    };
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const Call& build : builders) {
        // The message arrives without a request. If the builder left it waiting, the delete below
        // would take it for its own reply and g_out would hold "stale, not XML" instead of
        // "fresh".
        utest::SendUnasked(s, HttpReply("stale, not XML"));
        EXPECT_EQ(build(s.handle), 1);
        // The reply is scripted before the call because the sender blocks until an answer comes or
        // the wait fails.
        s.server.ExpectRequest().Reply("fresh");
        EXPECT_EQ(QN_ZAVE_DeleUserSecurity(s.handle, "u", "g", g_out), 1);
        EXPECT_EQ(std::string(g_out), "fresh");
    }
    // One delete per builder makes two requests. A third would mean that a builder had sent
    // something.
    EXPECT_EQ(s.Requests().size(), 2u);
}

// ---- Senders -------------------------------------------------------------------------

const std::string kRightText = "bFirst=1&User=u1&GUID=g1&DomainID=d1&UserRight=7&Reserve1=-1&";

// Pins the complete request for each sender. Adds and modifies are POSTs with the caller's text as
// the body, deletes and queries are GETs with the values in the parameter text. The selector picks
// the command by the same rule as in the builders: 0, 1 and 2 have their own, other values go to
// the group command.
TEST(RightSenders, ExactBytes) {
    struct Row {
        const char* name;
        Call call;
        std::string request;
    };
    // A writable buffer instead of a literal, so that the test can see afterwards whether a query
    // wrote its "NULL" into the caller's memory. The lambdas hold it by reference, so it must
    // outlive the rows.
    char area[8] = "";
    // The modify is sent under the command "EditUserSecurity", not under a name like its
    // function's. A null text is accepted by the add and modify calls and gives an empty body. An
    // empty area becomes the word NULL, while the area query sends an empty user or domain as it
    // is.
    const Row rows[] = {
        {"GU add, the text unchanged", [](ZaveHandle h) { return QN_ZAVE_AddUserSecurity(h, kRightText.c_str(), g_out); },
         Post("AddUserSecurity", kRightText)},
        {"GU add, null text: no body", [](ZaveHandle h) { return QN_ZAVE_AddUserSecurity(h, nullptr, g_out); },
         Post("AddUserSecurity", "")},
        {"GU modify", [](ZaveHandle h) { return QN_ZAVE_PropUserSecurity(h, kRightText.c_str(), g_out); },
         Post("EditUserSecurity", kRightText)},
        {"GU modify, null text", [](ZaveHandle h) { return QN_ZAVE_PropUserSecurity(h, nullptr, g_out); },
         Post("EditUserSecurity", "")},
        {"POST bodies may hold CR LF", [](ZaveHandle h) { return QN_ZAVE_AddUserSecurity(h, "a\r\nb", g_out); },
         Post("AddUserSecurity", "a\r\nb")},
        {"defence add", [](ZaveHandle h) { return QN_ZAVE_AddSecuInfosToSmu(h, 0, "t0", g_out); },
         Post("AddUserDefense", "t0")},
        {"TV-wall add", [](ZaveHandle h) { return QN_ZAVE_AddSecuInfosToSmu(h, 1, "t1", g_out); },
         Post("AddUsertvWall", "t1")},
        {"tour add", [](ZaveHandle h) { return QN_ZAVE_AddSecuInfosToSmu(h, 2, "t2", g_out); },
         Post("AddUsertvTour", "t2")},
        {"group add", [](ZaveHandle h) { return QN_ZAVE_AddSecuInfosToSmu(h, 3, "t3", g_out); },
         Post("AddUsertvGroup", "t3")},
        {"group add, selector -5", [](ZaveHandle h) { return QN_ZAVE_AddSecuInfosToSmu(h, -5, nullptr, g_out); },
         Post("AddUsertvGroup", "")},
        {"GU delete", [](ZaveHandle h) { return QN_ZAVE_DeleUserSecurity(h, "u1", "g1", g_out); },
         Get("DeleteUserSecurity", "User=u1&GUID=g1")},
        {"GU query", [](ZaveHandle h) { return QN_ZAVE_QuerUserSecurityOneArea(h, "u1", "a1", "d1", g_out); },
         Get("QueryUserSecurityInfo", "User=u1&AreaID=a1&DomainID=d1")},
        {"GU query, empty area goes out as NULL",
         [&](ZaveHandle h) { return QN_ZAVE_QuerUserSecurityOneArea(h, "u1", area, "d1", g_out); },
         Get("QueryUserSecurityInfo", "User=u1&AreaID=NULL&DomainID=d1")},
        {"GU query, empty user and domain are sent",
         [](ZaveHandle h) { return QN_ZAVE_QuerUserSecurityOneArea(h, "", "NULL", "", g_out); },
         Get("QueryUserSecurityInfo", "User=&AreaID=NULL&DomainID=")},
        {"defence query", [](ZaveHandle h) { return QN_ZAVE_QuerUserSecuInfos(h, 0, "u1", "a1", "d1", g_out); },
         Get("QueryUserDefense", "User=u1&AreaID=a1&DomainID=d1")},
        {"TV-wall query", [](ZaveHandle h) { return QN_ZAVE_QuerUserSecuInfos(h, 1, "u1", "a1", "d1", g_out); },
         Get("QueryUsertvWall", "User=u1&AreaID=a1&DomainID=d1")},
        {"tour query", [](ZaveHandle h) { return QN_ZAVE_QuerUserSecuInfos(h, 2, "u1", "a1", "d1", g_out); },
         Get("QueryUsertvTour", "User=u1&AreaID=a1&DomainID=d1")},
        {"group query", [](ZaveHandle h) { return QN_ZAVE_QuerUserSecuInfos(h, 3, "u1", "a1", "d1", g_out); },
         Get("QueryUsertvGroup", "User=u1&AreaID=a1&DomainID=d1")},
        {"group query, selector 7, empty area as NULL",
         [&](ZaveHandle h) { return QN_ZAVE_QuerUserSecuInfos(h, 7, "u1", area, "d1", g_out); },
         Get("QueryUsertvGroup", "User=u1&AreaID=NULL&DomainID=d1")},
        {"values go out unescaped",
         [](ZaveHandle h) { return QN_ZAVE_DeleUserSecurity(h, "u&x=1", "g d", g_out); },
         Get("DeleteUserSecurity", "User=u&x=1&GUID=g d")},
    };
    ztest::ExpectRequests(rows, Coded("0"));
    EXPECT_EQ(area[0], '\0');  // the caller's empty area stays empty
}

// The senders hand the reply on without interpreting it. The lambdas take the output buffer as a
// parameter because the helper supplies its own.
TEST(RightSenders, AnyWholeReplyIsCopied) {
    utest::ExpectAnyWholeReplyCopied({
        [](ZaveHandle h, char* out) { return QN_ZAVE_AddUserSecurity(h, "t", out); },
        [](ZaveHandle h, char* out) { return QN_ZAVE_AddSecuInfosToSmu(h, 1, "t", out); },
        [](ZaveHandle h, char* out) { return QN_ZAVE_PropUserSecurity(h, "t", out); },
        [](ZaveHandle h, char* out) { return QN_ZAVE_DeleUserSecurity(h, "u", "g", out); },
        [](ZaveHandle h, char* out) { return QN_ZAVE_QuerUserSecurityOneArea(h, "u", "a", "d", out); },
        [](ZaveHandle h, char* out) { return QN_ZAVE_QuerUserSecuInfos(h, 2, "u", "a", "d", out); },
    });
}

// One call per sender, each with valid arguments, so that the missing reply is the sole reason to
// fail. The buffer is also passed to the helper, because a Call takes just the handle and does not
// show where the output goes.
TEST(RightSenders, NoReply) {
    utest::ExpectNoReplyFails(
        {
            [](ZaveHandle h) { return QN_ZAVE_AddUserSecurity(h, "t", g_out); },
            [](ZaveHandle h) { return QN_ZAVE_AddSecuInfosToSmu(h, 0, "t", g_out); },
            [](ZaveHandle h) { return QN_ZAVE_PropUserSecurity(h, "t", g_out); },
            [](ZaveHandle h) { return QN_ZAVE_DeleUserSecurity(h, "u", "g", g_out); },
            [](ZaveHandle h) { return QN_ZAVE_QuerUserSecurityOneArea(h, "u", "a", "d", g_out); },
            [](ZaveHandle h) { return QN_ZAVE_QuerUserSecuInfos(h, 0, "u", "a", "d", g_out); },
        },
        g_out);
}

// Covers arguments that are refused before anything reaches the connection. Each row has one bad
// feature, apart from the row with both area and domain null.
TEST(RightSenders, RefusedWithNothingSent) {
    // 1,100 characters exceed both parameter limits, 512 for the delete and 1,024 for the queries,
    // so one value serves the three "long" rows. The lambdas copy just the pointer, so this string
    // has to live as long as the rows.
    const std::string longText(1100, 'x');
    const char* lng = longText.c_str();
    struct Row {
        const char* name;
        Call call;
    };
    // Null and empty are different cases. The delete refuses both for user and GUID. The queries
    // refuse a null area but accept an empty one, and an empty user is refused by the rights query
    // though the area query sends it. CR and LF are refused here because the values go into a GET
    // request, where a line break would end the line; the POST bodies may contain them.
    const Row rows[] = {
        {"add, null out", [](ZaveHandle h) { return QN_ZAVE_AddUserSecurity(h, "t", nullptr); }},
        {"smu, null out", [](ZaveHandle h) { return QN_ZAVE_AddSecuInfosToSmu(h, 0, "t", nullptr); }},
        {"modify, null out", [](ZaveHandle h) { return QN_ZAVE_PropUserSecurity(h, "t", nullptr); }},
        {"delete, null user", [](ZaveHandle h) { return QN_ZAVE_DeleUserSecurity(h, nullptr, "g", g_out); }},
        {"delete, empty user", [](ZaveHandle h) { return QN_ZAVE_DeleUserSecurity(h, "", "g", g_out); }},
        {"delete, null guid", [](ZaveHandle h) { return QN_ZAVE_DeleUserSecurity(h, "u", nullptr, g_out); }},
        {"delete, empty guid", [](ZaveHandle h) { return QN_ZAVE_DeleUserSecurity(h, "u", "", g_out); }},
        {"delete, null out", [](ZaveHandle h) { return QN_ZAVE_DeleUserSecurity(h, "u", "g", nullptr); }},
        {"delete, CR LF", [](ZaveHandle h) { return QN_ZAVE_DeleUserSecurity(h, "u", "g\r\nX: 1", g_out); }},
        {"delete, long", [=](ZaveHandle h) { return QN_ZAVE_DeleUserSecurity(h, "u", lng, g_out); }},
        {"area query, null user",
         [](ZaveHandle h) { return QN_ZAVE_QuerUserSecurityOneArea(h, nullptr, "a", "d", g_out); }},
        {"area query, null area",
         [](ZaveHandle h) { return QN_ZAVE_QuerUserSecurityOneArea(h, "u", nullptr, "d", g_out); }},
        {"area query, null domain",
         [](ZaveHandle h) { return QN_ZAVE_QuerUserSecurityOneArea(h, "u", "a", nullptr, g_out); }},
        {"area query, null out", [](ZaveHandle h) { return QN_ZAVE_QuerUserSecurityOneArea(h, "u", "a", "d", nullptr); }},
        {"area query, LF", [](ZaveHandle h) { return QN_ZAVE_QuerUserSecurityOneArea(h, "u", "a\n", "d", g_out); }},
        {"area query, long", [=](ZaveHandle h) { return QN_ZAVE_QuerUserSecurityOneArea(h, "u", "a", lng, g_out); }},
        {"rights query, null user",
         [](ZaveHandle h) { return QN_ZAVE_QuerUserSecuInfos(h, 0, nullptr, "a", "d", g_out); }},
        {"rights query, empty user", [](ZaveHandle h) { return QN_ZAVE_QuerUserSecuInfos(h, 1, "", "a", "d", g_out); }},
        {"rights query, area and domain null",
         [](ZaveHandle h) { return QN_ZAVE_QuerUserSecuInfos(h, 2, "u", nullptr, nullptr, g_out); }},
        {"rights query, null area", [](ZaveHandle h) { return QN_ZAVE_QuerUserSecuInfos(h, 3, "u", nullptr, "d", g_out); }},
        {"rights query, null domain",
         [](ZaveHandle h) { return QN_ZAVE_QuerUserSecuInfos(h, 0, "u", "", nullptr, g_out); }},
        {"rights query, null out", [](ZaveHandle h) { return QN_ZAVE_QuerUserSecuInfos(h, 0, "u", "a", "d", nullptr); }},
        {"rights query, CR", [](ZaveHandle h) { return QN_ZAVE_QuerUserSecuInfos(h, 0, "u\r", "a", "d", g_out); }},
        {"rights query, long", [=](ZaveHandle h) { return QN_ZAVE_QuerUserSecuInfos(h, 0, lng, "a", "d", g_out); }},
    };
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const Row& row : rows) EXPECT_EQ(row.call(s.handle), 0) << row.name;
    // Checked once after the loop: a single row that sent something would make this text
    // non-empty.
    EXPECT_EQ(s.SettledReceivedAfterLogin(), "");

    // The other arguments are valid here, so the null handle alone must cause the refusal.
    EXPECT_EQ(QN_ZAVE_AddUserSecurity(nullptr, "t", g_out), 0);
    EXPECT_EQ(QN_ZAVE_AddSecuInfosToSmu(nullptr, 0, "t", g_out), 0);
    EXPECT_EQ(QN_ZAVE_PropUserSecurity(nullptr, "t", g_out), 0);
    EXPECT_EQ(QN_ZAVE_DeleUserSecurity(nullptr, "u", "g", g_out), 0);
    EXPECT_EQ(QN_ZAVE_QuerUserSecurityOneArea(nullptr, "u", "a", "d", g_out), 0);
    EXPECT_EQ(QN_ZAVE_QuerUserSecuInfos(nullptr, 0, "u", "a", "d", g_out), 0);
}

// The parameter texts of the delete (512) and the queries (1,024) are exact limits.
TEST(RightSenders, ParameterTextLimitsAreExact) {
    struct Row {
        const char* name;
        std::function<int32_t(ZaveHandle, const std::string&)> call;
        std::size_t overhead;  // the parameter text's length without the variable value
        std::size_t capacity;
        std::function<std::string(const std::string&)> request;
    };
    // The third row passes an empty area, so its overhead includes the four letters of the NULL
    // that is sent in its place. The limit applies to the text after that replacement.
    const Row rows[] = {
        {"delete", [](ZaveHandle h, const std::string& v) { return QN_ZAVE_DeleUserSecurity(h, "u", v.c_str(), g_out); },
         std::string("User=u&GUID=").size(), 512,
         [](const std::string& v) { return Get("DeleteUserSecurity", "User=u&GUID=" + v); }},
        {"area query",
         [](ZaveHandle h, const std::string& v) { return QN_ZAVE_QuerUserSecurityOneArea(h, "u", "a", v.c_str(), g_out); },
         std::string("User=u&AreaID=a&DomainID=").size(), 1024,
         [](const std::string& v) { return Get("QueryUserSecurityInfo", "User=u&AreaID=a&DomainID=" + v); }},
        {"rights query, area as NULL",
         [](ZaveHandle h, const std::string& v) { return QN_ZAVE_QuerUserSecuInfos(h, 1, "u", "", v.c_str(), g_out); },
         std::string("User=u&AreaID=NULL&DomainID=").size(), 1024,
         [](const std::string& v) { return Get("QueryUsertvWall", "User=u&AreaID=NULL&DomainID=" + v); }},
    };
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const Row& row : rows) {
        // The limit counts the closing NUL. For the delete the overhead is 12, so 512 - 1 - 12 =
        // 499 characters fit and 500 do not. The overheads of 25 and 28 leave 998 and 995
        // characters for the two queries.
        const std::string fits(row.capacity - 1 - row.overhead, 'v');
        const std::string over = fits + "v";
        // The session is shared by the rows, so requests of earlier rows are already in the
        // received text. Comparing with this snapshot shows whether the refused call added
        // anything.
        const std::string before = s.SettledReceivedAfterLogin(20);
        EXPECT_EQ(row.call(s.handle, over), 0) << row.name;
        EXPECT_EQ(s.SettledReceivedAfterLogin(20), before) << row.name << ": nothing sent";
        s.server.ExpectRequest().Reply("ok");
        EXPECT_EQ(row.call(s.handle, fits), 1) << row.name;
        // The longest value must also arrive complete. A result of 1 alone would not reveal a
        // value that was cut short.
        EXPECT_EQ(s.LastRequest(), row.request(fits)) << row.name;
    }
}

// The caller's text goes out whole or not at all: the message with its NUL must fit the
// request buffer (409,600 or 8,192 bytes); a text without a NUL inside it is never read past.
TEST(RightSenders, RequestLimitsAreExact) {
    struct Row {
        const char* name;
        std::function<int32_t(ZaveHandle, const char*)> call;
        std::string command;
        std::size_t capacity;
    };
    const Row rows[] = {
        {"AddUserSecurity", [](ZaveHandle h, const char* t) { return QN_ZAVE_AddUserSecurity(h, t, g_out); },
         "AddUserSecurity", 409600},
        {"PropUserSecurity", [](ZaveHandle h, const char* t) { return QN_ZAVE_PropUserSecurity(h, t, g_out); },
         "EditUserSecurity", 409600},
        {"AddSecuInfosToSmu", [](ZaveHandle h, const char* t) { return QN_ZAVE_AddSecuInfosToSmu(h, 0, t, g_out); },
         "AddUserDefense", 8192},
    };
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const Row& row : rows) {
        // The loop below shortens the body until the complete message and its NUL fit the request
        // buffer. Measuring a real message avoids a fixed number for the size of the request's
        // head, which depends on the command.
        std::size_t length = row.capacity;
        while (Post(row.command, std::string(length, 'x')).size() + 1 > row.capacity) --length;
        const std::string fits(length, 'x');
        // One character more than the longest body that fits, so it must be refused and not sent
        // shortened.
        const std::string over(length + 1, 'x');
        const std::string before = s.SettledReceivedAfterLogin(20);
        EXPECT_EQ(row.call(s.handle, over.c_str()), 0) << row.name;
        // Exactly capacity bytes on the heap with no NUL, so a search for the end that went
        // further would leave the allocation. The sender must refuse once it has found no NUL
        // within its limit.
        std::unique_ptr<char[]> unterminated(new char[row.capacity]);
        std::memset(unterminated.get(), 'x', row.capacity);
        EXPECT_EQ(row.call(s.handle, unterminated.get()), 0) << row.name;
        EXPECT_EQ(s.SettledReceivedAfterLogin(20), before) << row.name << ": nothing sent";
        s.server.ExpectRequest().Reply("ok");
        EXPECT_EQ(row.call(s.handle, fits.c_str()), 1) << row.name;
        EXPECT_EQ(s.LastRequest(), Post(row.command, fits)) << row.name;
    }
}

// Every text the builders make within their capacity can be sent by its sender.
TEST(RightSenders, AFullBuiltTextCanBeSent) {
    struct Row {
        std::size_t capacity;
        std::function<int32_t(ZaveHandle, const char*)> send;
        std::string command;
    };
    // Ties the builders' capacities to the senders' request buffers: a capacity must leave room
    // for the head of the request. If one is raised too far, this test fails. Selectors 0 and 3
    // are enough for the second sender, because the commands of 1 and 2 are one letter shorter.
    const Row rows[] = {
        {ZAVE_GUID_TEXT_CAPACITY, [](ZaveHandle h, const char* t) { return QN_ZAVE_AddUserSecurity(h, t, g_out); },
         "AddUserSecurity"},
        {ZAVE_GUID_TEXT_CAPACITY, [](ZaveHandle h, const char* t) { return QN_ZAVE_PropUserSecurity(h, t, g_out); },
         "EditUserSecurity"},
        {ZAVE_SECU_TEXT_CAPACITY, [](ZaveHandle h, const char* t) { return QN_ZAVE_AddSecuInfosToSmu(h, 0, t, g_out); },
         "AddUserDefense"},
        {ZAVE_SECU_TEXT_CAPACITY, [](ZaveHandle h, const char* t) { return QN_ZAVE_AddSecuInfosToSmu(h, 3, t, g_out); },
         "AddUsertvGroup"},
    };
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const Row& row : rows) {
        // The longest text a buffer of this capacity can hold, since one byte is needed for the
        // NUL. Plain filler will do, because the senders pass the text on without parsing it.
        const std::string text(row.capacity - 1, 'x');
        s.server.ExpectRequest().Reply("ok");
        EXPECT_EQ(row.send(s.handle, text.c_str()), 1) << row.command;
        EXPECT_EQ(s.LastRequest(), Post(row.command, text)) << row.command;
    }
}

// The reply must fit its buffer: 4,096 bytes for the GU-right add, modify and delete, 1,024
// for the other rights' add, 409,600 for the queries.
TEST(RightSenders, ReplyLimits) {
    // The number in each row is the size of the reply buffer that the helper tests against, and
    // the output buffer comes from the helper too. The limits belong to the sender and not to the
    // size of the request: "t" is enough to trigger a reply.
    utest::ExpectReplyLimits({
        {"AddUserSecurity", [](ZaveHandle h, char* out) { return QN_ZAVE_AddUserSecurity(h, "t", out); }, 4096, true},
        {"AddSecuInfosToSmu", [](ZaveHandle h, char* out) { return QN_ZAVE_AddSecuInfosToSmu(h, 2, "t", out); }, 1024,
         true},
        {"PropUserSecurity", [](ZaveHandle h, char* out) { return QN_ZAVE_PropUserSecurity(h, "t", out); }, 4096,
         true},
        {"DeleUserSecurity", [](ZaveHandle h, char* out) { return QN_ZAVE_DeleUserSecurity(h, "u", "g", out); }, 4096,
         true},
        {"QuerUserSecurityOneArea",
         [](ZaveHandle h, char* out) { return QN_ZAVE_QuerUserSecurityOneArea(h, "u", "a", "d", out); }, 409600,
         true},
        {"QuerUserSecuInfos",
         [](ZaveHandle h, char* out) { return QN_ZAVE_QuerUserSecuInfos(h, 0, "u", "a", "d", out); }, 409600, true},
    });
}

// The modify notes the bytes that the send reported, right after the send, whatever came of it.
TEST(PropUserSecurity, NotesTheBytesSent) {
    // There is no space after "is", so the number follows directly, as in "PropUserSecurity Send
    // is0".
    const std::string prefix = "PropUserSecurity Send is";
    {
        LoopbackSession s;
        ASSERT_NE(s.handle, nullptr);
        // The capture starts after the session is open, which keeps the login's own notes out of
        // the count below.
        ztest::TraceCapture trace;
        s.server.ExpectRequest().Reply("ok");
        EXPECT_EQ(QN_ZAVE_PropUserSecurity(s.handle, kRightText.c_str(), g_out), 1);
        const std::string message = Post("EditUserSecurity", kRightText);
        const std::vector<std::string> texts = trace.Texts();
        // Exactly two notes in a fixed order: first the message itself, then the number of bytes.
        // That number covers the whole request, head and body, and not just the caller's text.
        ASSERT_EQ(texts.size(), 2u);
        EXPECT_EQ(texts[0], message + "\n");
        EXPECT_EQ(texts[1], "PropUserSecurity Send is" + std::to_string(message.size()) + "\n");
    }
    {
        LoopbackSession s;
        ASSERT_NE(s.handle, nullptr);
        // The server drops the connection, and the wait makes sure that it has done so. The short
        // sleep then gives the reset time to reach the client, so that the modify meets a broken
        // connection when it sends.
        s.server.Reset();
        ASSERT_TRUE(s.server.WaitScriptDone());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ztest::TraceCapture trace;
        EXPECT_EQ(QN_ZAVE_PropUserSecurity(s.handle, kRightText.c_str(), g_out), 0);
        const std::vector<std::string> texts = trace.Texts();
        // The number of notes is left open in the failure case. Only the last one matters, because
        // the byte count must be noted even though the call returns 0.
        ASSERT_FALSE(texts.empty());
        const std::string& last = texts.back();
        // A match at position 0 means that the note begins with the prefix.
        ASSERT_EQ(last.rfind(prefix, 0), 0u) << last;
        ASSERT_EQ(last.back(), '\n') << last;
        // Cuts out what lies between the prefix and the closing newline. It must consist of digits
        // alone, so a failed send may not be noted as a negative number.
        const std::string number = last.substr(prefix.size(), last.size() - prefix.size() - 1);
        ASSERT_FALSE(number.empty());
        ASSERT_EQ(number.find_first_not_of("0123456789"), std::string::npos) << last;
        // The count must be below the size of the full message, since a send on the broken
        // connection cannot have reported all of it.
        EXPECT_LT(std::stol(number), static_cast<long>(Post("EditUserSecurity", kRightText).size()));
    }
    {
        // A refused request sends nothing and so notes nothing.
        LoopbackSession s;
        ASSERT_NE(s.handle, nullptr);
        ztest::TraceCapture trace;
        // The body alone is as large as the request buffer, so there is no room for the head and
        // the NUL, and the call is refused before the send. Neither the message nor a byte count
        // may then be noted.
        const std::string huge(409600, 'x');
        EXPECT_EQ(QN_ZAVE_PropUserSecurity(s.handle, huge.c_str(), g_out), 0);
        EXPECT_TRUE(trace.Texts().empty());
    }
}

// The note sits between the send and the read: when it is written the reply is still waiting
// on the connection, unread, and it is written whether or not a reply then comes.
struct NoteProbe {
    ZaveHandle handle = nullptr;
    std::vector<std::string> texts;
    bool replyWaitingAtNote = false;
    static void Sink(const char* text, void* context) {
        auto* self = static_cast<NoteProbe*>(context);
        self->texts.emplace_back(text);
        if (self->texts.back().rfind("PropUserSecurity Send is", 0) == 0)
            self->replyWaitingAtNote = ztest::WaitArrived(self->handle);
    }
};

TEST(PropUserSecurity, NoteComesBeforeTheReplyIsRead) {
    const std::string message = Post("EditUserSecurity", kRightText);
    const std::vector<std::string> expected = {message + "\n",
                                               "PropUserSecurity Send is" + std::to_string(message.size()) + "\n"};
    for (const bool replies : {true, false}) {
        LoopbackSession s;
        ASSERT_NE(s.handle, nullptr);
        if (replies) {
            s.server.ExpectRequest().Reply("ok");
        } else {
            s.server.ExpectRequest().Close();
        }
        NoteProbe probe;
        probe.handle = s.handle;
        zplat::SetDebugSink(&NoteProbe::Sink, &probe);
        const int32_t result = QN_ZAVE_PropUserSecurity(s.handle, kRightText.c_str(), g_out);
        zplat::SetDebugSink(nullptr, nullptr);
        EXPECT_EQ(result, replies ? 1 : 0) << replies;
        EXPECT_EQ(probe.texts, expected) << replies;
        EXPECT_TRUE(probe.replyWaitingAtNote) << replies;
        if (replies) {
            EXPECT_EQ(std::string(g_out), "ok");
        }
    }
}

}  // namespace
