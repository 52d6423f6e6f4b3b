// Storing extra information: the request, the server's request in the middle, and the
// library's answer document.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "infoitems_test_support.h"
#include "support/session_fixture.h"
#include "zave/infoitems.h"
#include "zplat/com.h"

namespace {

using namespace itest;
using ztest::HttpReply;
using ztest::LoopbackSession;

using Extras = std::vector<ExtraInfoItem>;

// What the server sends in the middle of the exchange.
const std::string kServerRequest = "GET /AddGUExtraInfoDetail?GUID=g1 HTTP/1.0\r\nSeq:20001\r\n\r\n";

// Kind 0 selects the PU command and any other value the GU one; the tests here pass only 0 and 1.
const char* AnswerCommand(int32_t kind) { return kind == 0 ? "AddPUExtraInfoDetail" : "AddGUExtraInfoDetail"; }

// The answer as the library must send it. Texts are given already escaped.
std::string Answer(int32_t kind, const std::string& id, const std::vector<std::pair<std::string, std::string>>& entries) {
    // The tests compare whole messages byte for byte, so the single quotes in the declaration and
    // the line breaks matter.
    std::string body = std::string("<?xml version='1.0' encoding='UTF-8'?>\r\n<response command=\"") +
                       AnswerCommand(kind) + "\"><result code=\"0\">Success!</result>";
    // An empty list is one self-closing element, not an opening and closing pair; the two mean the
    // same in XML but differ in bytes.
    if (entries.empty()) {
        body += "<InfoList/>";
    } else {
        body += "<InfoList>";
        // The ID is repeated on each entry, under the attribute PUID for kind 0 and GUID
        // otherwise. For kind 1, ID g1 and the entry Place, the element carries GUID g1 and
        // InfoItem Place.
        for (const auto& [item, text] : entries)
            body += std::string("<Info ") + (kind == 0 ? "PUID" : "GUID") + "=\"" + id + "\" InfoItem=\"" + item +
                    "\" InfoText=\"" + text + "\"/>";
        body += "</InfoList>";
    }
    body += "</response>\r\n";
    return ResponseForm(AnswerCommand(kind), body);
}

TEST(ExtraInfoStore, RequestThenServerRequestThenAnswer) {
    struct Row {
        const char* name;
        int32_t kind;
        const char* id;
        Extras entries;
        std::string request;
        std::string answer;
    };
    // The last row shows both treatments of one ID: a&b goes into the request as it stands and
    // into the answer escaped. Double quotes are escaped in the answer, apostrophes are not.
    const Row rows[] = {
        {"GU, two entries", 1, "g1", {{"Place", "Gate 1"}, {"Owner", "Ann"}}, Post("AddGUExtraInfo", "GUID=g1"),
         Answer(1, "g1", {{"Place", "Gate 1"}, {"Owner", "Ann"}})},
        {"PU, one entry", 0, "p7", {{"Model", "X-1"}}, Post("AddPUExtraInfo", "PUID=p7"),
         Answer(0, "p7", {{"Model", "X-1"}})},
        {"no entries", 1, "g1", {}, Post("AddGUExtraInfo", "GUID=g1"), Answer(1, "g1", {})},
        {"empty texts and ID", 0, "", {{"", ""}}, Post("AddPUExtraInfo", "PUID="), Answer(0, "", {{"", ""}})},
        {"markup is escaped in the answer, not in the request", 1, "a&b",
         {{"x<y", "say \"hi\" & 'bye'"}}, Post("AddGUExtraInfo", "GUID=a&b"),
         Answer(1, "a&amp;b", {{"x&lt;y", "say &quot;hi&quot; &amp; 'bye'"}})},
    };
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const Row& row : rows) {
        // The session is shared by the rows, so the count so far marks where this row's two
        // messages begin: the request, then the answer.
        const std::size_t before = s.Requests().size();
        // The script follows the whole exchange: read the request, reply with code 0, send the
        // server's own request, then read the answer, which is recorded as one more request.
        s.server.ExpectRequest().Reply(Coded("0")).Send(kServerRequest).ExpectRequest();
        EXPECT_EQ(QN_ZAVE_AddExtraInfo(s.handle, row.id, &row.entries, row.kind), 0) << row.name;
        // The call can return as soon as the answer is sent, so the test waits until the server
        // has read it before looking at the messages.
        ASSERT_TRUE(s.server.WaitScriptDone()) << row.name;
        const auto requests = s.Requests();
        ASSERT_EQ(requests.size(), before + 2) << row.name;
        EXPECT_EQ(requests[before], row.request) << row.name;
        EXPECT_EQ(requests[before + 1], row.answer) << row.name;
    }
    // The bytes received must equal the sum of the recorded messages, so nothing stray was sent
    // between or after them.
    EXPECT_EQ(s.SettledReceivedAfterLogin().size(), [&] {
        std::size_t n = 0;
        for (const auto& r : s.Requests()) n += r.size();
        return n;
    }());
}

// Any code but exactly "0" ends the store at once: nothing is awaited and no answer goes out.
TEST(ExtraInfoStore, FailedRequestNeitherWaitsNorAnswers) {
    struct Row {
        std::string body;
        int32_t result;
    };
    // The code is compared as text, so "00", " 0" and an empty code fail although they read as the
    // number 0. A reply without a code and one that is not XML have results of their own.
    const Row rows[] = {
        {Coded("3"), kServerCode},
        {Coded("7"), kServerCode},
        {Coded("00"), kServerCode},
        {Coded(" 0"), kServerCode},
        {Coded(""), kServerCode},
        {"<response><result>x</result></response>", kException},
        {"<response/>", kException},
        {"not XML", kXmlLoad},
    };
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    const Extras entries = {{"a", "b"}};
    const auto start = std::chrono::steady_clock::now();
    for (const Row& row : rows) {
        s.server.ExpectRequest().Reply(row.body);
        EXPECT_EQ(QN_ZAVE_AddExtraInfo(s.handle, "g1", &entries, 1), row.result) << row.body;
    }
    // One wait for the server's request lasts about ten seconds, so eight calls within five
    // seconds show that none of them waited.
    EXPECT_LT(SecondsSince(start), 5.0);
    const auto requests = s.Requests();
    ASSERT_EQ(requests.size(), std::size(rows));
    for (const auto& request : requests) EXPECT_EQ(request, Post("AddGUExtraInfo", "GUID=g1"));
    // Eight identical requests account for all the bytes, so not even part of an answer went out.
    EXPECT_EQ(s.SettledReceivedAfterLogin().size(), std::size(rows) * requests[0].size());
}

TEST(ExtraInfoStore, NoWholeReplyOrShortSend) {
    // Each case breaks its connection in a different way, so each has its own session.
    const Extras entries = {{"a", "b"}};
    {
        LoopbackSession s;
        ASSERT_NE(s.handle, nullptr);
        s.server.ExpectRequest().Close();
        EXPECT_EQ(QN_ZAVE_AddExtraInfo(s.handle, "p1", &entries, 0), kNoReply);
    }
    {
        LoopbackSession s;
        ASSERT_NE(s.handle, nullptr);
        // The header promises 50 bytes, but only five arrive before the close. A reply cut short
        // counts as no reply.
        s.server.ExpectRequest().Send("HTTP/1.1 200 OK\r\nContent-Length:50\r\n\r\n<resp").Close();
        EXPECT_EQ(QN_ZAVE_AddExtraInfo(s.handle, "p1", &entries, 0), kNoReply);
    }
    {
        LoopbackSession s;
        ASSERT_NE(s.handle, nullptr);
        s.server.Reset();
        ASSERT_TRUE(s.server.WaitScriptDone());
        // Gives the reset time to reach the client. Without the pause the send could still
        // succeed, and the call would then fail while waiting for the reply, with a different
        // result.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(QN_ZAVE_AddExtraInfo(s.handle, "p1", &entries, 0), kSendIncomplete);
    }
}

TEST(ExtraInfoStore, GuardsSendNothing) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    const Extras entries = {{"a", "b"}};
    // The kind is checked before the other arguments: with a null ID and null entries the result
    // is still kBadSelector.
    for (int32_t kind : {2, -1, INT32_MIN}) {
        EXPECT_EQ(QN_ZAVE_AddExtraInfo(s.handle, "g1", &entries, kind), kBadSelector);
        EXPECT_EQ(QN_ZAVE_AddExtraInfo(s.handle, nullptr, nullptr, kind), kBadSelector);
    }
    // With a valid kind, a null handle, ID or list and an ID of 123 characters all end in
    // kException before anything is sent.
    const std::string longId(123, 'g');
    EXPECT_EQ(QN_ZAVE_AddExtraInfo(nullptr, "g1", &entries, 1), kException);
    EXPECT_EQ(QN_ZAVE_AddExtraInfo(s.handle, nullptr, &entries, 1), kException);
    EXPECT_EQ(QN_ZAVE_AddExtraInfo(s.handle, "g1", nullptr, 1), kException);
    EXPECT_EQ(QN_ZAVE_AddExtraInfo(s.handle, longId.c_str(), &entries, 1), kException);
    EXPECT_EQ(s.SettledReceivedAfterLogin(), "");
}

// The answer waits for the server's request: it does not go out before that request came.
TEST(ExtraInfoStore, AnswerFollowsTheServerRequest) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    const Extras entries = {{"a", "b"}};
    // The flags are atomic because the server's script sets them while this thread is still inside
    // the export.
    std::atomic<bool> serverRequestSent{false};
    std::atomic<bool> answerBeforeRequest{false};
    // The 300 ms between the reply and the server's request give an answer sent too early time to
    // arrive and be noticed.
    s.server.ExpectRequest().Reply(Coded("0")).Delay(300);
    // Runs just before the server's request goes out. More bytes than the first request holds at
    // that point can only belong to an early answer.
    s.server.Do([&] { answerBeforeRequest = s.ReceivedAfterLogin().size() > Post("AddGUExtraInfo", "GUID=g1").size(); })
        .Send(kServerRequest)
        .Do([&] { serverRequestSent = true; })
        .ExpectRequest();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(QN_ZAVE_AddExtraInfo(s.handle, "g1", &entries, 1), 0);
    // The call has to last at least as long as the scripted delay.
    EXPECT_GE(SecondsSince(start), 0.3);
    ASSERT_TRUE(s.server.WaitScriptDone());
    EXPECT_TRUE(serverRequestSent);
    EXPECT_FALSE(answerBeforeRequest);
    EXPECT_EQ(s.LastRequest(), Answer(1, "g1", {{"a", "b"}}));
}

// The answer goes out whether or not the server's request came.
TEST(ExtraInfoStore, AnswersWhenTheServerRequestFailsToCome) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    const Extras entries = {{"a", "b"}};
    // A message whose read fails at once (a negative length) counts as none.
    s.server.ExpectRequest().Reply(Coded("0")).Send("HTTP/1.1 200 OK\r\nContent-Length:-1\r\n\r\n").ExpectRequest();
    EXPECT_EQ(QN_ZAVE_AddExtraInfo(s.handle, "g1", &entries, 1), 0);
    ASSERT_TRUE(s.server.WaitScriptDone());
    EXPECT_EQ(s.LastRequest(), Answer(1, "g1", {{"a", "b"}}));
}

TEST(ExtraInfoStore, AnswersAfterTheWaitRunsOut) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    const Extras entries = {{"a", "b"}};
    // After its reply the server sends nothing and just expects the answer, so the library has to
    // run through its whole wait.
    s.server.ExpectRequest().Reply(Coded("0")).ExpectRequest();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(QN_ZAVE_AddExtraInfo(s.handle, "p1", &entries, 0), 0);
    const double seconds = SecondsSince(start);
    // The bounds enclose a wait of about ten seconds, with room for timer rounding below and a
    // busy machine above.
    EXPECT_GE(seconds, 9.5);
    EXPECT_LT(seconds, 13.0);
    ASSERT_TRUE(s.server.WaitScriptDone());
    EXPECT_EQ(s.LastRequest(), Answer(0, "p1", {{"a", "b"}}));
}

// The server's request is read exactly, whatever its size, so the next export is in step.
TEST(ExtraInfoStore, ServerRequestIsConsumedExactly) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    const Extras entries = {{"a", "b"}};
    // A request with a 2,000-byte body. Any part of it left unread would be taken for the start of
    // the next call's reply.
    const std::string bigRequest = "POST /AddGUExtraInfoDetail HTTP/1.0\r\nContent-Length:2000\r\nSeq:20001\r\n\r\n" +
                                   std::string(2000, 'r');
    s.server.ExpectRequest().Reply(Coded("0")).Send(bigRequest).ExpectRequest();
    EXPECT_EQ(QN_ZAVE_AddExtraInfo(s.handle, "g1", &entries, 1), 0);
    ASSERT_TRUE(s.server.WaitScriptDone());
    EXPECT_EQ(s.LastRequest(), Answer(1, "g1", {{"a", "b"}}));
    const std::string cam = "cam";
    // Code 3 gives the next call a result that it can only get by reading its own reply.
    s.server.ExpectRequest().Reply(Coded("3"));
    EXPECT_EQ(QN_ZAVE_AddInfoItem(s.handle, &cam, 1), kServerCode3);
    EXPECT_EQ(s.LastRequest(), Post("AddGUInfoItem", "InfoItem=cam"));
}

// The answer (header and document) must fit 819,200 bytes with its NUL; a larger one is not
// sent, and the server's request has been consumed all the same.
TEST(ExtraInfoStore, AnswerMustFitItsBuffer) {
    // Both helpers use a single entry with n plain letters, which need no escaping, so each letter
    // adds one byte to the document.
    auto entriesOfText = [](std::size_t n) { return Extras{{"big", std::string(n, 't')}}; };
    auto answerSize = [](std::size_t n) { return Answer(1, "g1", {{"big", std::string(n, 't')}}).size(); };
    // The first guess subtracts the size of an answer with empty text. The rest of the message may
    // itself grow with the document, so the two loops then correct n until the answer is exactly
    // 819,199 bytes, which with the NUL fills the buffer.
    std::size_t n = 819199 - answerSize(0);
    while (answerSize(n) > 819199) --n;
    while (answerSize(n) < 819199) ++n;
    ASSERT_EQ(answerSize(n), 819199u);

    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    const Extras fits = entriesOfText(n);
    s.server.ExpectRequest().Reply(Coded("0")).Send(kServerRequest).ExpectRequest();
    EXPECT_EQ(QN_ZAVE_AddExtraInfo(s.handle, "g1", &fits, 1), 0);
    ASSERT_TRUE(s.server.WaitScriptDone());
    EXPECT_EQ(s.LastRequest().size(), 819199u);

    const Extras tooBig = entriesOfText(n + 1);
    // One more letter no longer fits. The script does not expect an answer this time, because none
    // is sent.
    s.server.ExpectRequest().Reply(Coded("0")).Send(kServerRequest);
    EXPECT_EQ(QN_ZAVE_AddExtraInfo(s.handle, "g1", &tooBig, 1), kException);
    const std::string cam = "cam";
    s.server.ExpectRequest().Reply(Coded("0"));
    // This call would meet the server's request instead of its own reply if the failed store had
    // left that request unread.
    EXPECT_EQ(QN_ZAVE_DelInfoItem(s.handle, &cam, 1), 0);
    EXPECT_EQ(s.LastRequest(), Get("DeleteGUInfoItem", "InfoItem=cam"));
}

// Without COM on the thread the reply document cannot be created: the request went out and
// its reply was read, but nothing is awaited and no answer is sent.
TEST(ExtraInfoStore, WithoutComFailsBeforeTheWait) {
    LoopbackSession s(/*initializeCom=*/false);
    ASSERT_NE(s.handle, nullptr);
    // A new thread starts without COM, and the assertion inside confirms it. A failed ASSERT
    // leaves only the lambda, and the join keeps the session alive until the thread is done.
    std::thread([&] {
        ASSERT_FALSE(zplat::ComIsInitialized());
        const Extras entries = {{"a", "b"}};
        // The server sends its request here too, although the library gives up before reading it.
        s.server.ExpectRequest().Reply(Coded("0")).Send(kServerRequest);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(QN_ZAVE_AddExtraInfo(s.handle, "g1", &entries, 1), kXmlCreate);
        // Staying under five seconds rules out the wait of about ten seconds for the server's
        // request.
        EXPECT_LT(SecondsSince(start), 5.0);
        ASSERT_TRUE(s.server.WaitScriptDone());
        EXPECT_EQ(s.Requests().size(), 1u);
        EXPECT_EQ(s.SettledReceivedAfterLogin(), Post("AddGUExtraInfo", "GUID=g1"));
    }).join();
}

}  // namespace
