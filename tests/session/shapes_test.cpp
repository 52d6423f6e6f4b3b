// The operation shapes, through small internal operations on a logged-in session.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "client/session/client_session.h"
#include "support/session_fixture.h"
#include "zplat/com.h"

namespace zave {
namespace {

using ztest::HttpReply;
using ztest::LoopbackSession;

// Turns the exported handle back into its class, which gives the tests the operations that have no
// export of their own. Valid only while the fixture is logged in.
ClientSession& Session(LoopbackSession& s) { return *static_cast<ClientSession*>(s.handle); }

// A delete in the usual style: one GET, the first result code decides.
int32_t DeleteThing(ClientSession& session, const char* id) {
    Request request(Form::Get, "DeleteThing", kSeqDefault, 512, 1024);
    // A null id or one too long for the 512 bytes fails here, so the function returns 0 before
    // anything is sent.
    if (!request.Format("ThingID=%s", id)) return 0;
    // The table pairs the text of a code with the result to return. Code "3" gives 3; a code not
    // listed and a failure on the way both give the last argument, 0.
    return session.CodedResult(request, {{"0", 1}, {"3", 3}}, 0);
}

std::string Result(const char* code) {
    return std::string("<response><result code=\"") + code + "\">x</result></response>";
}

// Codes are compared as text and not as numbers, so "00" and " 0" do not match "0". A reply that
// lacks the element or the attribute, or that isn't well-formed, ends in the same 0 as an unknown
// code. Where there are two results, document order decides and not depth: the nested "0" comes
// first and wins over the later "1".
TEST(CodedResult, CodesAreComparedExactly) {
    struct {
        std::string body;
        int32_t result;
    } cases[] = {
        {Result("0"), 1},
        {Result("3"), 3},
        {Result("00"), 0},
        {Result(" 0"), 0},
        {Result("7"), 0},
        {"<response><result/></response>", 0},              // no code attribute
        {"<response><other code=\"0\"/></response>", 0},     // no result element
        {"this is not xml", 0},
        {"<response><result code=\"0\"></response>", 0},    // not well-formed
        {"<?xml version=\"1.0\"?>\n<response>\n  <result code=\"0\"/>\n</response>\n", 1},
        {"<a><b><result code=\"0\"/></b><result code=\"1\"/></a>", 1},  // the first in document order
    };
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const auto& c : cases) {
        s.server.ExpectRequest().Reply(c.body);
        EXPECT_EQ(DeleteThing(Session(s), "t1"), c.result) << c.body;
    }
    EXPECT_EQ(s.LastRequest(), "GET /DeleteThing?ThingID=t1 HTTP/1.0\r\nSeq:20001\r\n\r\n");
}

TEST(CodedResult, NoReplyAndRefusals) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    EXPECT_EQ(DeleteThing(Session(s), nullptr), 0);
    EXPECT_EQ(DeleteThing(Session(s), std::string(600, 'x').c_str()), 0);
    // A single line feed is enough to have a GET refused; it need not be a CR LF pair.
    EXPECT_EQ(DeleteThing(Session(s), "a\nb"), 0);
    EXPECT_TRUE(s.Requests().empty());
    // Looks at the raw bytes as well as the parsed requests, since a partly sent request would not
    // appear in the list above.
    EXPECT_EQ(s.SettledReceivedAfterLogin(), "");

    s.server.ExpectRequest().Close();
    EXPECT_EQ(DeleteThing(Session(s), "t"), 0);
}

// Both replies carry code "0" in a well-formed document, so a parser that accepted the entities
// would return 1. The 0 shows that the load itself was refused.
TEST(CodedResult, EntityBombAndExternalEntitiesFailCleanly) {
    // Each entity repeats the one before it ten times: a has 10 characters, b 100, and so on up to
    // h with 100 million, all from a reply of a few hundred bytes.
    const std::string bomb =
        "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
        "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"><!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">"
        "<!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\"><!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\">]>"
        "<response><result code=\"0\">&h;</result></response>";
    // The entity names a local file, so expanding it would bring that file's content into the
    // document.
    const std::string xxe =
        "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/hostname\">]>"
        "<response><result code=\"0\">&x;</result></response>";
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const auto& body : {bomb, xxe}) {
        s.server.ExpectRequest().Reply(body);
        EXPECT_EQ(DeleteThing(Session(s), "t"), 0);
    }
    // The session must remain usable after the two refused documents.
    s.server.ExpectRequest().Reply(Result("0"));
    EXPECT_EQ(DeleteThing(Session(s), "t"), 1);
}

// In this style 0 is success and each stage has its own error: no usable reply gives ErrNoReply,
// text that does not load gives ErrXmlLoad, a missing node gives ErrException, and a code not in
// the table gives ErrServerCode.
TEST(CodedResult, OperationErrorsByStage) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    auto run = [&](const char* id) {
        Request request(Form::Post, "DoorThing", kSeqDefault, 512, 1024);
        if (!request.Format("ID=%s", id)) return static_cast<int32_t>(ErrException);
        // The error constants are cast to int32_t for the return value, and the checks cast back
        // to uint32_t before comparing. With loadMustSucceed a failed load is reported as such and
        // not left to surface later as a missing node.
        return Session(s).CodedResult(request, {{"0", 0}, {"3", static_cast<int32_t>(ErrServerCode3)}},
                                      static_cast<int32_t>(ErrServerCode), kOperationErrors, CodeRule::FirstResult,
                                      ReplyOptions{.loadMustSucceed = true});
    };
    s.server.ExpectRequest().Reply(Result("0"));
    EXPECT_EQ(run("a"), 0);
    EXPECT_EQ(s.LastRequest(),
              "POST /DoorThing HTTP/1.0\r\nContent-Type:Charset=UTF-8\r\nContent-Length:4\r\nSeq:20001\r\n\r\nID=a");
    s.server.ExpectRequest().Reply(Result("3"));
    EXPECT_EQ(static_cast<uint32_t>(run("a")), ErrServerCode3);
    s.server.ExpectRequest().Reply(Result("9"));
    EXPECT_EQ(static_cast<uint32_t>(run("a")), ErrServerCode);
    s.server.ExpectRequest().Reply("not xml");
    EXPECT_EQ(static_cast<uint32_t>(run("a")), ErrXmlLoad);
    // This document loads, so the failure moves on to the next stage, the search for the result
    // element.
    s.server.ExpectRequest().Reply("<response/>");
    EXPECT_EQ(static_cast<uint32_t>(run("a")), ErrException);
    // A result without a code attribute: the missing node raises, it is never read.
    s.server.ExpectRequest().Reply("<response><result>t</result></response>");
    EXPECT_EQ(static_cast<uint32_t>(run("a")), ErrException);
    s.server.ExpectRequest().Reply(std::string(2000, 'x'));  // over the 1,024-byte buffer
    EXPECT_EQ(static_cast<uint32_t>(run("a")), ErrNoReply);
    s.server.ExpectRequest().Close();
    EXPECT_EQ(static_cast<uint32_t>(run("a")), ErrNoReply);
}

// COM is initialised per thread, so the operations run on new threads, where the test decides what
// state they find.
TEST(CodedResult, ComOnTheCallingThread) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    int32_t uninitialised = -1;
    int32_t initialising = -1;
    int32_t afterwards = -1;
    // One reply for each of the three calls in the thread below, queued beforehand because the
    // thread runs them without a pause.
    s.server.ExpectRequest().Reply(Result("0")).ExpectRequest().Reply(Result("0")).ExpectRequest().Reply(Result("0"));
    // The join comes before any of the three results is read, so they need no lock.
    std::thread([&] {
        Request r1(Form::Get, "A", kSeqDefault, 64, 1024);
        uninitialised = Session(s).CodedResult(r1, {{"0", 0}}, 1, kOperationErrors);
        Request r2(Form::Get, "B", kSeqDefault, 64, 1024);
        // Only this call asks for COM to be initialised. The one before it fails with ErrXmlCreate
        // for lack of it, and the one after it succeeds without asking.
        initialising = Session(s).CodedResult(r2, {{"0", 1}}, 0, kFailZero, CodeRule::FirstResult,
                                              ReplyOptions{.initializeCom = true});
        Request r3(Form::Get, "C", kSeqDefault, 64, 1024);
        afterwards = Session(s).CodedResult(r3, {{"0", 0}}, 1, kOperationErrors);
    }).join();
    EXPECT_EQ(static_cast<uint32_t>(uninitialised), ErrXmlCreate);
    EXPECT_EQ(initialising, 1);
    EXPECT_EQ(afterwards, 0);  // COM stays initialised on that thread

    // A thread in the other apartment kind cannot be initialised by the operation.
    s.server.ExpectRequest().Reply(Result("0"));
    std::thread([&] {
        // Joining the multithreaded apartment first makes a later request for the other kind fail,
        // since a thread cannot change its kind while it is initialised.
        zplat::CoInitializeEx(nullptr, zplat::COINIT_MULTITHREADED);
        Request r(Form::Get, "D", kSeqDefault, 64, 1024);
        initialising = Session(s).CodedResult(r, {{"0", 1}}, 0, kFailZero, CodeRule::FirstResult,
                                              ReplyOptions{.initializeCom = true});
        // Balances the thread's own CoInitializeEx; the operation that failed to initialise adds
        // nothing to undo.
        zplat::CoUninitialize();
    }).join();
    // The variable still held 1 from the first thread, so 0 proves that this call ran and failed.
    EXPECT_EQ(initialising, 0);
}

// The handler goes by position: the first child of the response holds the code whatever its name,
// here "r", and the siblings after it are the records. Its return value becomes the result of the
// operation.
TEST(RecordQuery, FirstChildOfResponseAndRecords) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    auto query = [&](std::vector<std::string>* names) {
        Request request(Form::Get, "QueryThings", kSeqDefault, 64, 1024, 409600);
        return Session(s).RecordQuery(request, kFailZero, {}, [&](zplat::XmlDocument& doc) {
            zplat::XmlNode first = ResponseFirstChild(doc);
            if (BstrNotEquals(first.attributes().getNamedItem(zplat::Bstr::FromAnsi("code")).text(), "0")) return 0;
            // The walk ends when nextSibling gives a null node, so a response without records
            // leaves the list empty and still returns 1.
            for (zplat::XmlNode n = first.nextSibling(); !n.IsNull(); n = n.nextSibling())
                names->push_back(GetAttrString(n, "Name"));
            return 1;
        });
    };
    const char* compact = "<response><r code=\"0\"/><T Name=\"a\"/><T Name=\"b\"/></response>";
    // The line breaks and blanks must not count as nodes. Otherwise the first child would be white
    // space without attributes, and the query would fail as in the last case below.
    const char* indented = "<response>\n  <r code=\"0\"/>\n  <T Name=\"a\"/>\n  <T Name=\"b\"/>\n</response>\n";
    for (const char* body : {compact, indented}) {
        std::vector<std::string> names;
        s.server.ExpectRequest().Reply(body);
        EXPECT_EQ(query(&names), 1);
        EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
    }
    std::vector<std::string> names;
    s.server.ExpectRequest().Reply("<response>text first<r code=\"0\"/></response>");
    EXPECT_EQ(query(&names), 0);  // a text node has no attributes: a COM error, the failure result
}

// The code itself is returned, so text that is no number reads as 0 and looks like success. The
// value -100 occurs in none of the replies, which separates the exception rule from a code that
// was read.
TEST(RecordQuery, NumericCodeReadsInTheMannerOfAtoi) {
    struct {
        std::string body;
        int32_t result;
    } cases[] = {
        {Result("0"), 0},
        {Result("abc"), 0},  // no number: success
        {Result(" 12x"), 12},
        {Result("-3"), -3},
        {"<response><result/></response>", -100},  // no code: the exception rule
        {"not xml", -100},
    };
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const auto& c : cases) {
        s.server.ExpectRequest().Reply(c.body);
        Request request(Form::Get, "QueryState", kSeqDefault, 64, 1024);
        const int32_t got = Session(s).RecordQuery(request, FailWith(-100), {}, [](zplat::XmlDocument& doc) {
            return ReadNumericCode(doc);
        });
        EXPECT_EQ(got, c.result) << c.body;
    }
}

TEST(RawReply, CopyRuleAndUnexaminedCode) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    const std::string body(20, 'b');
    // A header of 100 bytes and a 20-byte body fill 120 bytes: the body, then zeros.
    std::string reply = "HTTP/1.1 200 OK\r\nContent-Length:20\r\nX-Pad:";
    reply += std::string(100 - reply.size() - 4, 'p') + "\r\n\r\n";
    ASSERT_EQ(reply.size(), 100u);
    s.server.ExpectRequest().Send(reply + body);
    std::vector<char> out(1024, 0x55);
    Request request(Form::Get, "Raw", kSeqDefault, 64, 1024);
    EXPECT_EQ(Session(s).RawReply(request, out.data()), 1);
    EXPECT_EQ(std::string(out.data()), body);
    for (int i = 20; i < 120; ++i) ASSERT_EQ(out[i], 0);
    EXPECT_EQ(static_cast<unsigned char>(out[120]), 0x55);

    s.server.ExpectRequest().Reply(Result("7"));  // a failure code is still a success here
    EXPECT_EQ(Session(s).RawReply(request, out.data()), 1);
    EXPECT_EQ(Session(s).RawReply(request, nullptr), 0);
}

TEST(Upload, ResponseFormAndLimit) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    std::vector<char> out(409600, 0);
    s.server.ExpectRequest().Reply("done");
    EXPECT_EQ(Session(s).Upload("UploadThing", kSeqResponse, "<a/>", out.data()), 1);
    EXPECT_EQ(s.LastRequest(),
              "HTTP/1.1 200 OK\r\nCommand:UploadThing\r\nContent-Type:text/xml;Charset=UTF-8\r\nContent-Length:4\r\n"
              "Seq:20002\r\n\r\n<a/>");
    EXPECT_STREQ(out.data(), "done");
    EXPECT_EQ(Session(s).Upload("UploadThing", kSeqResponse, nullptr, out.data()), 0);
    const std::string huge(409600, 'x');
    EXPECT_EQ(Session(s).Upload("UploadThing", kSeqResponse, huge.c_str(), out.data()), 0);
    EXPECT_EQ(s.Requests().size(), 1u);
}

// The answer form sends and returns without reading, so whatever the server says next stays on the
// connection until another operation drains it.
TEST(AnswerOnly, LeavesTheServersAnswerForTheNextDrain) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    s.server.ExpectRequest().Reply("unexpected answer");
    EXPECT_TRUE(Session(s).SendResponseForm("Notice", kSeqResponse, "<n/>"));
    // The answer must have been sent, and then arrived, before the keep-alive starts, or the drain
    // would find nothing to discard.
    ASSERT_TRUE(s.server.WaitScriptDone());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    s.server.ExpectRequest().Reply(Result("0"));
    EXPECT_EQ(QN_ZAVE_KeepAlive(s.handle), 1);  // the drain discarded the answer first
    EXPECT_EQ(s.Requests().size(), 2u);
    EXPECT_FALSE(Session(s).SendResponseForm("Notice", kSeqResponse, nullptr));
}

// An exchange has four steps: send the request, check the code in the reply, wait for a message
// the server sends of its own accord, then send an answer built here. The 1 passed before the two
// functions is the result when all of it succeeds.
TEST(Exchange, RequestCodeWaitThenAnswer) {
    auto exchange = [](LoopbackSession& s, bool answerWithoutRequest) {
        Request request(Form::Get, "StoreThing", kSeqDefault, 64, 1024);
        request.Format("ID=%s", "7");
        return Session(s).Exchange(
            request, kFailZero, {}, ExchangeAnswer{"StoreAnswer", answerWithoutRequest}, 1,
            [](zplat::XmlDocument& doc) { return BstrEquals(ReadResultCode(doc), "0") ? kExchangeGoOn : 0; },
            [](BuiltDocument& doc) {
                // The response element and its success result are already in the document, as the
                // expected body shows, so the callback adds only its own items.
                zplat::XmlNode item = doc.Append(doc.response, "Item");
                item.setAttribute(zplat::Bstr::FromAnsi("ID"), zplat::Variant(int32_t{7}));
            });
    };
    // The line end after the closing tag belongs to the body and is counted in Content-Length.
    const std::string body =
        "<?xml version='1.0' encoding='UTF-8'?>\r\n<response command=\"StoreAnswer\"><result code=\"0\">Success!"
        "</result><Item ID=\"7\"/></response>\r\n";
    const std::string answer = "HTTP/1.1 200 OK\r\nCommand:StoreAnswer\r\nContent-Type:text/xml;Charset=UTF-8\r\n"
                               "Content-Length:" + std::to_string(body.size()) + "\r\nSeq:20002\r\n\r\n" + body;
    {
        LoopbackSession s;
        ASSERT_NE(s.handle, nullptr);
        // The last step makes the server wait for the client's answer, so that it is recorded as a
        // request of its own.
        s.server.ExpectRequest().Reply(Result("0")).Send("GET /Ask?x=1 HTTP/1.0\r\n\r\n").ExpectRequest();
        EXPECT_EQ(exchange(s, false), 1);
        ASSERT_TRUE(s.server.WaitScriptDone());
        EXPECT_EQ(s.LastRequest(), answer);
    }
    {
        LoopbackSession s;  // a failed code check neither waits nor answers
        ASSERT_NE(s.handle, nullptr);
        s.server.ExpectRequest().Reply(Result("1"));
        EXPECT_EQ(exchange(s, true), 0);
        // The bytes received after login equal the first request in length, so no answer followed,
        // even though an answer without a request was allowed.
        EXPECT_EQ(s.SettledReceivedAfterLogin().size(), s.Requests().at(0).size());
    }
    {
        LoopbackSession s;  // the server's message never comes: answered only when so asked
        ASSERT_NE(s.handle, nullptr);
        s.server.ExpectRequest().Reply(Result("0")).Close();
        EXPECT_EQ(exchange(s, true), 1);
        // This wait counts from the start of the connection, so the login request has to be added
        // to the expected sum. ReceivedAfterLogin leaves the login out, and the substring then
        // skips the first request.
        ASSERT_TRUE(s.server.WaitReceived(s.Requests().at(0).size() + answer.size() +
                                          s.server.Requests().at(0).size()));
        EXPECT_EQ(s.ReceivedAfterLogin().substr(s.Requests().at(0).size()), answer);
    }
}

// The noReplyResult value applies only when no reply arrives. A reply that is too large and one
// with an unlisted code both count as having come, and give the ordinary failure result 0.
TEST(RecordQuery, NoReplyResultIsNotAnOversizeReply) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    auto run = [&] {
        Request request(Form::Get, "AddThing", kSeqDefault, 64, 1024);
        return Session(s).CodedResult(request, {{"0", 1}}, 0, kFailZero, CodeRule::FirstResult,
                                      ReplyOptions{.noReplyResult = 1});
    };
    s.server.ExpectRequest().Reply(std::string(2000, 'x'));
    EXPECT_EQ(run(), 0);  // came, but too large: read to its end and failed
    s.server.ExpectRequest().Reply(Result("5"));
    EXPECT_EQ(run(), 0);
    s.server.ExpectRequest().Close();
    EXPECT_EQ(run(), 1);  // nothing came at all
}

}  // namespace
}  // namespace zave
