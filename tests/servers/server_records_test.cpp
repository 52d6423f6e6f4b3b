// Adding, deleting and modifying MSUs and MDUs through the exports, against the scripted server.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "servers_test_support.h"
#include "support/request_table.h"
#include "support/session_fixture.h"
#include "zave/servers.h"
#include "zave/session.h"

namespace {

using stest::Call;
using stest::Coded;
using stest::Get;
using stest::Post;
using stest::SampleMdu;
using stest::SampleMsu;
using stest::Set;
using ztest::HttpReply;
using ztest::LoopbackSession;

// The parameter text that the adds and modifies must produce for SampleMsu(). The requests are
// compared as text, so the order of the keys counts as much as the values, and a change to the
// sample record has to be made here too.
const std::string kMsuParams =
    "Name=store&MSUID=m1&DomainID=d1&HeartFreq=30&BasePort=9000&MSULimit=256&VodLimit=-128&IsSaveRunState=1&Inter=20";
// The MDU text puts the ID before Name, while the MSU text puts Name first; the two orders are not
// interchangeable.
const std::string kMduParams =
    "MDUID=u1&Name=relay&DomainID=d1&HeartFreq=15&BasePort=8000&ClientNum=64&CameraNum=-32&IsSaveRunState=0&Inter=25";

// Each row pairs one call with the complete request it must put on the wire. An add and a modify
// of the same kind share one parameter text and differ only in the command.
TEST(ServerRequests, ExactBytes) {
    int32_t num = 0;
    // Holds & and = inside a value, where they look like separators, an empty ID and the lowest
    // int32_t, which must print with all its digits as -2147483648.
    MsuInfo oddMsu = SampleMsu();
    Set(oddMsu.Name, "a&b=c d");
    Set(oddMsu.MSUID, "");
    oddMsu.Inter = INT32_MIN;
    // An array rather than a literal, so that a write by the exports would be possible and would
    // show in the check after the run.
    char nullWord[] = "NULL";
    struct Row {
        const char* name;
        Call call;
        std::string request;
    };
    // The lambdas that capture by reference use num, oddMsu and nullWord of this test, so the rows
    // must be run before it returns.
    const Row rows[] = {
        {"MSU add",
         [](ZaveHandle h) {
             MsuInfo m = SampleMsu();
             return QN_ZAVE_AddMsuInfo(h, &m);
         },
         Post("AddMSU", kMsuParams)},
        {"MSU modify",
         [&](ZaveHandle h) {
             MsuInfo m = SampleMsu();
             return QN_ZAVE_PropMsuInfo(h, &m, &num);
         },
         Post("EditMSU", kMsuParams)},
        {"MDU add",
         [](ZaveHandle h) {
             MduInfo m = SampleMdu();
             return QN_ZAVE_AddMduInfo(h, &m);
         },
         Post("AddMDU", kMduParams)},
        {"MDU modify",
         [&](ZaveHandle h) {
             MduInfo m = SampleMdu();
             return QN_ZAVE_PropMduInfo(h, &m, &num);
         },
         Post("EditMDU", kMduParams)},
        {"values unescaped, empty and extreme", [&](ZaveHandle h) { return QN_ZAVE_AddMsuInfo(h, &oddMsu); },
         Post("AddMSU",
              "Name=a&b=c d&MSUID=&DomainID=d1&HeartFreq=30&BasePort=9000&MSULimit=256&VodLimit=-128"
              "&IsSaveRunState=1&Inter=-2147483648")},
        {"MSU delete", [](ZaveHandle h) { return QN_ZAVE_DeleMsuInfo(h, "m1"); }, Get("DeleteMSU", "MSUID=m1")},
        {"MSU delete sends NULL as it is", [&](ZaveHandle h) { return QN_ZAVE_DeleMsuInfo(h, nullWord); },
         Get("DeleteMSU", "MSUID=NULL")},
        {"MSU delete, empty ID", [](ZaveHandle h) { return QN_ZAVE_DeleMsuInfo(h, ""); }, Get("DeleteMSU", "MSUID=")},
        {"MDU delete", [](ZaveHandle h) { return QN_ZAVE_DeleMduInfo(h, "u1"); }, Get("DeleteMDU", "MDUID=u1")},
        {"MDU delete sends NULL as empty", [&](ZaveHandle h) { return QN_ZAVE_DeleMduInfo(h, nullWord); },
         Get("DeleteMDU", "MDUID=")},
        {"MDU delete, null in other case is an ID", [](ZaveHandle h) { return QN_ZAVE_DeleMduInfo(h, "null"); },
         Get("DeleteMDU", "MDUID=null")},
        {"MDU delete, NULL with more is an ID", [](ZaveHandle h) { return QN_ZAVE_DeleMduInfo(h, "NULL "); },
         Get("DeleteMDU", "MDUID=NULL ")},
    };
    ztest::ExpectRequests(rows, Coded("0"));
    EXPECT_STREQ(nullWord, "NULL");  // the caller's text is not changed
}

// Each reply code through the tables of the deletes and the modifies; the adds never look.
TEST(ServerCodes, EachCodeMapsByItsTable) {
    // One export together with the result it must give for each reply code. A code missing from
    // the table means 0, unless readsNothing is set.
    struct Op {
        const char* name;
        // The signature is shared by all six exports; the adds and deletes ignore the pointer, and
        // only the modifies pass it on.
        std::function<int32_t(ZaveHandle, int32_t*)> call;
        std::map<std::string, int32_t> table;  // the codes that do not give 0
        bool readsNothing;                     // the adds: 1 for any whole reply
    };
    // The two modify tables differ in the code that carries a count: 8 for an MSU, 7 for an MDU.
    // The same reply with code 7 therefore gives 0 from PropMsuInfo and 7 from PropMduInfo.
    const Op ops[] = {
        {"AddMsuInfo",
         [](ZaveHandle h, int32_t*) {
             MsuInfo m = SampleMsu();
             return QN_ZAVE_AddMsuInfo(h, &m);
         },
         {},
         true},
        {"AddMduInfo",
         [](ZaveHandle h, int32_t*) {
             MduInfo m = SampleMdu();
             return QN_ZAVE_AddMduInfo(h, &m);
         },
         {},
         true},
        {"DeleMsuInfo", [](ZaveHandle h, int32_t*) { return QN_ZAVE_DeleMsuInfo(h, "m1"); }, {{"0", 1}}, false},
        {"DeleMduInfo", [](ZaveHandle h, int32_t*) { return QN_ZAVE_DeleMduInfo(h, "u1"); }, {{"0", 1}}, false},
        {"PropMsuInfo",
         [](ZaveHandle h, int32_t* num) {
             MsuInfo m = SampleMsu();
             return QN_ZAVE_PropMsuInfo(h, &m, num);
         },
         {{"0", 1}, {"3", 3}, {"8", 8}},
         false},
        {"PropMduInfo",
         [](ZaveHandle h, int32_t* num) {
             MduInfo m = SampleMdu();
             return QN_ZAVE_PropMduInfo(h, &m, num);
         },
         {{"0", 1}, {"3", 3}, {"7", 7}},
         false},
    };
    // Put into each well-formed reply, also where Num must not be read, so that a wrong read shows
    // up as 12 in place of the preset -99.
    const std::string num = "<Num>12</Num>";
    struct Reply {
        std::string body;
        std::string code;  // "" where no table holds it
    };
    // The entries "33", "00", " 0" and "0 " are near misses: codes are matched as whole text, not
    // as numbers, prefixes or trimmed strings. For example "00" would be 0 as a number, yet a
    // delete must return 0 for it and not 1.
    const Reply replies[] = {
        {Coded("0", num), "0"},
        {Coded("3", num), "3"},
        {Coded("7", num), "7"},
        {Coded("8", num), "8"},
        {Coded("33", num), ""},
        {Coded("00", num), ""},
        {Coded(" 0", num), ""},
        {Coded("0 ", num), ""},
        {Coded("", num), ""},
        {"<response><result>x</result>" + num + "</response>", ""},   // no code
        {"<response><other code=\"0\"/>" + num + "</response>", ""},  // no result
        {"not XML at all", ""},
    };
    // One session carries all 6 x 12 = 72 exchanges, so a reply that is not consumed completely
    // would disturb the ones after it.
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const Op& op : ops) {
        for (const Reply& reply : replies) {
            int32_t value = -99;
            // The reply is scripted before the call, because the call sends its request and waits
            // for the answer on this thread.
            s.server.ExpectRequest().Reply(reply.body);
            const auto hit = op.table.find(reply.code);
            // Three cases: an add gives 1 whatever the body, even for "not XML at all"; a code
            // outside the table gives 0; otherwise the table decides, so PropMsuInfo with "3"
            // gives 3.
            const int32_t expected = op.readsNothing ? 1 : hit == op.table.end() ? 0 : hit->second;
            EXPECT_EQ(op.call(s.handle, &value), expected) << op.name << " / " << reply.body;
            // num is written only when the code asks for Num.
            const bool stored = expected == 7 || expected == 8;
            // Only the modify tables contain 7 or 8, so for the adds and deletes the value has to
            // remain -99 throughout.
            EXPECT_EQ(value, stored ? 12 : -99) << op.name << " / " << reply.body;
        }
    }
}

TEST(ServerModify, NumReading) {
    // The field msu selects which modify export is called; result and num are checked separately,
    // since a call can succeed and still leave num alone.
    struct Row {
        const char* name;
        bool msu;
        std::string reply;
        int32_t result;
        int32_t num;  // afterwards; -99 untouched
    };
    // Worked readings: "  -5x7" skips the blanks, takes the sign and the 5 and stops at x, giving
    // -5; 99999999999 is above 2147483647 and is held at that limit. Element names are
    // case-sensitive, so <num> does not count as Num, and code 8 then turns into result 0. The
    // first Num is taken in document order, so the nested 4 wins over the later 5.
    const Row rows[] = {
        {"MSU 8 with Num 12", true, Coded("8", "<Num>12</Num>"), 8, 12},
        {"MSU 8, read in the manner of atoi", true, Coded("8", "<Num>  -5x7</Num>"), 8, -5},
        {"MSU 8, no digits reads 0", true, Coded("8", "<Num>abc</Num>"), 8, 0},
        {"MSU 8, empty Num reads 0", true, Coded("8", "<Num/>"), 8, 0},
        {"MSU 8, saturates", true, Coded("8", "<Num>99999999999</Num>"), 8, INT32_MAX},
        {"MSU 8, the first Num anywhere", true,
         "<response><a><Num>4</Num></a><result code=\"8\"/><Num>5</Num></response>", 8, 4},
        {"MSU 8 without Num fails, num untouched", true, Coded("8", "<num>3</num>"), 0, -99},
        {"MSU 7 is no code of its own", true, Coded("7", "<Num>12</Num>"), 0, -99},
        {"MDU 7 with Num", false, Coded("7", "<Num>9</Num>"), 7, 9},
        {"MDU 7 without Num fails", false, Coded("7"), 0, -99},
        {"MDU 8 is no code of its own", false, Coded("8", "<Num>12</Num>"), 0, -99},
        {"MDU 3 leaves num", false, Coded("3", "<Num>12</Num>"), 3, -99},
    };
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const Row& row : rows) {
        // Set anew for each row, so that a number stored by an earlier row cannot pass for an
        // untouched one.
        int32_t num = -99;
        s.server.ExpectRequest().Reply(row.reply);
        MsuInfo msu = SampleMsu();
        MduInfo mdu = SampleMdu();
        const int32_t result =
            row.msu ? QN_ZAVE_PropMsuInfo(s.handle, &msu, &num) : QN_ZAVE_PropMduInfo(s.handle, &mdu, &num);
        EXPECT_EQ(result, row.result) << row.name;
        EXPECT_EQ(num, row.num) << row.name;
    }
}

// The add, delete and modify of both kinds, each with a sample record or ID.
const std::vector<Call>& RecordCalls() {
    // Built on the first use and kept, so the returned reference stays valid. Failure messages
    // give only the index, which follows this order: 0 and 1 are the adds, 2 and 3 the deletes, 4
    // and 5 the modifies, with the MSU first in each pair.
    static const std::vector<Call> calls = {
        [](ZaveHandle h) {
            MsuInfo m = SampleMsu();
            return QN_ZAVE_AddMsuInfo(h, &m);
        },
        [](ZaveHandle h) {
            MduInfo m = SampleMdu();
            return QN_ZAVE_AddMduInfo(h, &m);
        },
        [](ZaveHandle h) { return QN_ZAVE_DeleMsuInfo(h, "m"); },
        [](ZaveHandle h) { return QN_ZAVE_DeleMduInfo(h, "m"); },
        [](ZaveHandle h) {
            MsuInfo m = SampleMsu();
            // The count is thrown away, but a real variable is needed, since a modify with a null
            // num is refused before anything is sent.
            int32_t n = 0;
            return QN_ZAVE_PropMsuInfo(h, &m, &n);
        },
        [](ZaveHandle h) {
            MduInfo m = SampleMdu();
            int32_t n = 0;
            return QN_ZAVE_PropMduInfo(h, &m, &n);
        },
    };
    return calls;
}

// Every operation fails with 0 when the server closes instead of answering; the adds too.
TEST(ServerFailures, NoReply) {
    const std::vector<Call>& calls = RecordCalls();
    for (std::size_t i = 0; i < calls.size(); ++i) {
        // A new session for each call, because the server's close ends the connection that the
        // call was using.
        LoopbackSession s;
        ASSERT_NE(s.handle, nullptr);
        s.server.ExpectRequest().Close();
        EXPECT_EQ(calls[i](s.handle), 0) << "call " << i;
        // Exactly one request: a lost reply is reported to the caller and the request is not sent
        // again.
        EXPECT_EQ(s.Requests().size(), 1u) << "call " << i;
    }
}

// The result 0 alone proves little, as a bad reply gives it too. What tells a refusal apart is
// that the server has received nothing after the login.
TEST(ServerGuards, RefusedWithNothingSent) {
    const MsuInfo msu = SampleMsu();
    const MduInfo mdu = SampleMdu();
    int32_t num = 0;
    // Record fields hold at most 32 characters each, so only the IDs of the deletes can make a
    // parameter text too long.
    const std::string longId(506, 'x');  // "MSUID=" + 506 = 512 bytes, no room for the NUL
    // Points into longId, which must outlive the rows; the lambdas copy only the pointer.
    const char* lng = longId.c_str();
    struct Row {
        const char* name;
        Call call;
    };
    // Each row breaks one rule and is otherwise a valid call. Values go out unescaped, so a CR or
    // LF in an ID would carry a line break into the request; such an ID is refused instead.
    const Row rows[] = {
        {"MSU add, null record", [](ZaveHandle h) { return QN_ZAVE_AddMsuInfo(h, nullptr); }},
        {"MDU add, null record", [](ZaveHandle h) { return QN_ZAVE_AddMduInfo(h, nullptr); }},
        {"MSU modify, null record", [&](ZaveHandle h) { return QN_ZAVE_PropMsuInfo(h, nullptr, &num); }},
        {"MSU modify, null num", [&](ZaveHandle h) { return QN_ZAVE_PropMsuInfo(h, &msu, nullptr); }},
        {"MDU modify, null record", [&](ZaveHandle h) { return QN_ZAVE_PropMduInfo(h, nullptr, &num); }},
        {"MDU modify, null num", [&](ZaveHandle h) { return QN_ZAVE_PropMduInfo(h, &mdu, nullptr); }},
        {"MSU delete, null ID", [](ZaveHandle h) { return QN_ZAVE_DeleMsuInfo(h, nullptr); }},
        {"MDU delete, null ID", [](ZaveHandle h) { return QN_ZAVE_DeleMduInfo(h, nullptr); }},
        {"MSU delete, CR LF in the ID", [](ZaveHandle h) { return QN_ZAVE_DeleMsuInfo(h, "m\r\nSeq:1"); }},
        {"MDU delete, LF in the ID", [](ZaveHandle h) { return QN_ZAVE_DeleMduInfo(h, "m\n"); }},
        {"MSU delete, ID over the parameter text", [=](ZaveHandle h) { return QN_ZAVE_DeleMsuInfo(h, lng); }},
        {"MDU delete, ID over the parameter text", [=](ZaveHandle h) { return QN_ZAVE_DeleMduInfo(h, lng); }},
    };
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    // No reply is scripted here, so each call has to return without waiting for the server.
    for (const Row& row : rows) EXPECT_EQ(row.call(s.handle), 0) << row.name;
    // Checked once for all the rows: a single byte from any of them fails it, though it does not
    // say which row sent it.
    EXPECT_EQ(s.SettledReceivedAfterLogin(), "");

    // A null handle is refused by every export, the do-nothing ones included.
    MsuInfo m = SampleMsu();
    MduInfo d = SampleMdu();
    EXPECT_EQ(QN_ZAVE_AddMsuInfo(nullptr, &m), 0);
    EXPECT_EQ(QN_ZAVE_DeleMsuInfo(nullptr, "m"), 0);
    EXPECT_EQ(QN_ZAVE_PropMsuInfo(nullptr, &m, &num), 0);
    // With a live session this export returns 1 without sending, so the 0 comes from the handle
    // check alone.
    EXPECT_EQ(QN_ZAVE_QuerNextMsuInfo(nullptr, 0, 0, 0, 0), 0);
    EXPECT_EQ(QN_ZAVE_AddMduInfo(nullptr, &d), 0);
    EXPECT_EQ(QN_ZAVE_DeleMduInfo(nullptr, "m"), 0);
    EXPECT_EQ(QN_ZAVE_PropMduInfo(nullptr, &d, &num), 0);
    EXPECT_EQ(QN_ZAVE_QuerNextMduInfo(nullptr, 0, 0, 0, 0), 0);
}

// The parameter text with its NUL must fit 512 bytes: "MSUID=" + 505 is 511.
TEST(ServerGuards, ParameterTextLimitIsExact) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    // Both keys, "MSUID=" and "MDUID=", are six characters long, so the same two lengths test the
    // limit for both exports.
    const std::string fits(505, 'a');
    const std::string over(506, 'a');
    for (auto dele : {QN_ZAVE_DeleMsuInfo, QN_ZAVE_DeleMduInfo}) {
        // The export is recognised by comparing function pointers, which picks the command and key
        // that belong to it.
        const std::string command = dele == QN_ZAVE_DeleMsuInfo ? "DeleteMSU" : "DeleteMDU";
        const std::string key = dele == QN_ZAVE_DeleMsuInfo ? "MSUID=" : "MDUID=";
        // On the second pass the first export's request is already recorded, so the refusal is
        // checked against this size and not against an empty text.
        const std::size_t before = s.ReceivedAfterLogin().size();
        EXPECT_EQ(dele(s.handle, over.c_str()), 0);
        EXPECT_EQ(s.SettledReceivedAfterLogin().size(), before);
        s.server.ExpectRequest().Reply(Coded("0"));
        EXPECT_EQ(dele(s.handle, fits.c_str()), 1);
        EXPECT_EQ(s.LastRequest(), Get(command, key + fits));
    }
}

// Text fields filled to their full width without a NUL are read up to the width and no further.
TEST(ServerRequests, FullWidthFieldsAreReadToTheirWidth) {
    auto msu = std::make_unique<MsuInfo>();  // on the heap, so a read past the end is caught
    // Clearing the record first makes all the numbers 0, which the expected texts below rely on;
    // only the text fields are then filled.
    std::memset(msu.get(), 0, sizeof *msu);
    std::memset(msu->Name, 'N', sizeof msu->Name);
    std::memset(msu->MSUID, 'I', sizeof msu->MSUID);
    std::memset(msu->DomainID, 'D', sizeof msu->DomainID);
    auto mdu = std::make_unique<MduInfo>();
    std::memset(mdu.get(), 0, sizeof *mdu);
    std::memset(mdu->Name, 'N', sizeof mdu->Name);
    std::memset(mdu->MDUID, 'I', sizeof mdu->MDUID);
    std::memset(mdu->DomainID, 'D', sizeof mdu->DomainID);
    // The width of 32 is written out here, while the fields are filled by sizeof, so a change of a
    // field's width makes the comparison fail.
    const std::string N(32, 'N'), I(32, 'I'), D(32, 'D');
    const std::string zeros = "&HeartFreq=0&BasePort=0";
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    s.server.ExpectRequest().Reply(Coded("0"));
    // The add covers the MSU record and the modify below covers the MDU record.
    EXPECT_EQ(QN_ZAVE_AddMsuInfo(s.handle, msu.get()), 1);
    EXPECT_EQ(s.LastRequest(), Post("AddMSU", "Name=" + N + "&MSUID=" + I + "&DomainID=" + D + zeros +
                                                  "&MSULimit=0&VodLimit=0&IsSaveRunState=0&Inter=0"));
    s.server.ExpectRequest().Reply(Coded("0"));
    int32_t num = 0;
    EXPECT_EQ(QN_ZAVE_PropMduInfo(s.handle, mdu.get(), &num), 1);
    EXPECT_EQ(s.LastRequest(), Post("EditMDU", "MDUID=" + I + "&Name=" + N + "&DomainID=" + D + zeros +
                                                   "&ClientNum=0&CameraNum=0&IsSaveRunState=0&Inter=0"));
}

// The reply must fit 1,024 bytes (header and body): exactly that is read, one byte more is read
// to its end and dropped, and the session stays in step.
TEST(ServerBuffers, ReplyLimit) {
    const std::vector<Call>& calls = RecordCalls();
    // The length counts the whole message, so it goes out through Send, whereas Reply is given
    // just a body.
    const std::string fits = stest::PaddedReply(Coded("0"), 1024);
    const std::string over = stest::PaddedReply(Coded("0"), 1025);
    ASSERT_EQ(fits.size(), 1024u);
    ASSERT_EQ(over.size(), 1025u);
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (std::size_t i = 0; i < calls.size(); ++i) {
        s.server.ExpectRequest().Send(fits);
        EXPECT_EQ(calls[i](s.handle), 1) << "call " << i;
        s.server.ExpectRequest().Send(over);
        // The adds return 1 for any whole reply without looking at its code, so their 0 here shows
        // that the size alone made the reply fail.
        EXPECT_EQ(calls[i](s.handle), 0) << "call " << i;
        // Any byte left over from the long reply would be taken as the start of this one, and the
        // call would not return 1.
        s.server.ExpectRequest().Reply(Coded("0"));
        EXPECT_EQ(calls[i](s.handle), 1) << "call " << i << " after the dropped reply";
    }
}

// The deletes and modifies do not initialise COM: on a fresh thread their reply document
// cannot be created, until a list query on that thread has initialised it. The adds read no
// XML and work either way.
TEST(ServerCom, CodedResultsRelyOnComOfTheThread) {
    std::vector<int32_t> results;
    // COM is initialised per thread, so a new thread gives a starting state that the thread
    // running the tests may no longer have.
    std::thread([&] {
        LoopbackSession s(false);
        // Leaving early keeps results empty, so the comparison after the join fails instead of
        // passing unnoticed.
        if (s.handle == nullptr) return;
        MsuInfo m = SampleMsu();
        int32_t num = 0;
        int32_t count = 0;
        MsuInfo out[1];
        // The order of the calls is the test: this delete and the one after the query get the same
        // reply, and only the query between them changes the result from 0 to 1.
        s.server.ExpectRequest().Reply(Coded("0"));
        results.push_back(QN_ZAVE_DeleMsuInfo(s.handle, "m"));
        s.server.ExpectRequest().Reply(Coded("0"));
        results.push_back(QN_ZAVE_PropMsuInfo(s.handle, &m, &num));
        s.server.ExpectRequest().Reply(Coded("0"));
        results.push_back(QN_ZAVE_AddMsuInfo(s.handle, &m));
        s.server.ExpectRequest().Reply("<response/>");
        results.push_back(QN_ZAVE_QuerMsuInfo(s.handle, "d", 0, out, 0, &count));
        s.server.ExpectRequest().Reply(Coded("0"));
        results.push_back(QN_ZAVE_DeleMsuInfo(s.handle, "m"));
        s.server.ExpectRequest().Reply(Coded("0"));
        results.push_back(QN_ZAVE_DeleMduInfo(s.handle, "m"));
    }).join();
    // Read after the join, so no lock is needed. In order: delete 0, modify 0, add 1, query 1,
    // then both deletes 1.
    EXPECT_EQ(results, (std::vector<int32_t>{0, 0, 1, 1, 1, 1}));
}

TEST(ServerQuerNext, ReturnOneSendNothingAndDrain) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    // An unsolicited message waits on the connection; the drain of each export discards it,
    // so the following delete reads its own reply.
    for (auto next : {QN_ZAVE_QuerNextMsuInfo, QN_ZAVE_QuerNextMduInfo}) {
        // Code 7 is in no delete table, so a delete that took this message for its own reply would
        // return 0.
        s.server.Send(HttpReply(Coded("7")));
        // Gives the message time to arrive before the drain; if it came later, the drain would
        // miss it and the delete would read it.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(next(s.handle, 1, 2, 3, 4), 1);
        s.server.ExpectRequest().Reply(Coded("0"));
        EXPECT_EQ(QN_ZAVE_DeleMsuInfo(s.handle, "m"), 1);
    }
    // One delete in each of the two passes makes two requests, so the two exports under test sent
    // none.
    EXPECT_EQ(s.Requests().size(), 2u);
}

}  // namespace
