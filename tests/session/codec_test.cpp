/*
 * Checks the text layer under a session without opening a socket: filling in parameters, building
 * the three message forms, parsing a message back into fields, and dropping passwords from trace
 * text. FormatParams and BuildMessage write to a caller's buffer, while Request wraps both steps
 * with size limits and refusals and must be formatted before it is built. The expected strings are
 * exact wire bytes, so a change in header order, spacing or line ends fails here first. The parse
 * tests reuse one WireMessage, which also shows that an earlier parse leaves nothing behind.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "client/session/codec.h"
#include "client/session/request.h"

namespace zave {
namespace {

// The second call adds after the text already in the buffer, so a buffer has to start with a NUL.
// Values go in without escaping: the "&" and "=" inside "x&y=z" can't be told from real separators
// afterwards.
TEST(FormatParams, AppendsAndInsertsValuesUnchanged) {
    char buf[128] = {};
    FormatParams(buf, "Heart=%s", "Heart");
    EXPECT_STREQ(buf, "Heart=Heart");
    FormatParams(buf, "&A=%s", "x&y=z");
    EXPECT_STREQ(buf, "Heart=Heart&A=x&y=z");

    // An empty value keeps its key and "=", and the return value is the text of the buffer itself.
    char empty[32] = {};
    EXPECT_STREQ(FormatParams(empty, "Name=%s", ""), "Name=");
}

TEST(FormatParams, UnknownPlaceholdersTakeNoArgument) {
    char buf[64] = {};
    // "%x" and "%%" give nothing and take no argument, so %d takes the first argument.
    FormatParams(buf, "a=%x%%b=%d", -5);
    EXPECT_STREQ(buf, "a=b=-5");
}

// One row for BuildMessage. In these rows GET and POST use params, and RESPONSE uses body; a null
// stands for an argument not given.
struct BuildCase {
    const char* kind;
    const char* params;
    const char* body;
    const char* expected;
};

// GET puts the parameters on the request line and keeps the "?" even when there are none. POST
// moves them behind the blank line and counts them, so "a=b" gives Content-Length:3. RESPONSE
// names the command in a header, drops params and sends body, so "ignored" appears nowhere and the
// length is 0.
TEST(BuildMessage, TheThreeForms) {
    const BuildCase cases[] = {
        {"GET", "Heart=Heart", nullptr, "GET /Heart?Heart=Heart HTTP/1.0\r\nSeq:20001\r\n\r\n"},
        {"GET", nullptr, nullptr, "GET /Heart? HTTP/1.0\r\nSeq:20001\r\n\r\n"},
        {"GET", "", nullptr, "GET /Heart? HTTP/1.0\r\nSeq:20001\r\n\r\n"},
        {"POST", nullptr, nullptr,
         "POST /Heart HTTP/1.0\r\nContent-Type:Charset=UTF-8\r\nContent-Length:0\r\nSeq:20001\r\n\r\n"},
        {"POST", "a=b", nullptr,
         "POST /Heart HTTP/1.0\r\nContent-Type:Charset=UTF-8\r\nContent-Length:3\r\nSeq:20001\r\n\r\na=b"},
        {"RESPONSE", "ignored", nullptr,
         "HTTP/1.1 200 OK\r\nCommand:Heart\r\nContent-Type:text/xml;Charset=UTF-8\r\nContent-Length:0\r\n"
         "Seq:20001\r\n\r\n"},
        {"RESPONSE", nullptr, "<a/>",
         "HTTP/1.1 200 OK\r\nCommand:Heart\r\nContent-Type:text/xml;Charset=UTF-8\r\nContent-Length:4\r\n"
         "Seq:20001\r\n\r\n<a/>"},
    };
    for (const auto& c : cases) {
        char buf[512] = {};
        // Starts at -1, a value no build can give, so a length that was not written fails the
        // check below.
        int32_t length = -1;
        BuildMessage(c.kind, 20001, buf, &length, "Heart", c.params, c.body);
        EXPECT_STREQ(buf, c.expected) << c.kind;
        EXPECT_EQ(length, static_cast<int32_t>(std::strlen(c.expected)));
    }
    char keepalive[128] = {};
    int32_t length = 0;
    BuildMessage("GET", 20001, keepalive, &length, "Heart", "Heart=Heart", nullptr);
    // The request line takes 33 bytes with its CR LF, "Seq:20001" takes 9 and the closing CR LF
    // pairs 4, which makes 46.
    EXPECT_EQ(length, 46);
}

// No text is written for "PUT", yet length is still set: it is the 7 characters of "already", the
// text the buffer held before.
TEST(BuildMessage, UnknownKindLeavesTheBufferAsItIs) {
    char buf[64] = "already";
    int32_t length = 0;
    BuildMessage("PUT", 1, buf, &length, "X", "a=b", nullptr);
    EXPECT_STREQ(buf, "already");
    EXPECT_EQ(length, 7);
}

// GoogleTest makes a new fixture for each test, but the parses inside one test share msg, so a
// field that a parse failed to reset would carry over into the next check.
class ParseTest : public ::testing::Test {
protected:
    std::unique_ptr<WireMessage> msg = std::make_unique<WireMessage>();
};

TEST_F(ParseTest, Reply) {
    EXPECT_TRUE(ParseMessage("HTTP/1.1 200 OK\r\nCommand:QueryMSU\r\nSeq:20001\r\nContent-Length:5\r\n\r\nhello", msg.get()));
    EXPECT_EQ(msg->Kind, KindResponse);
    EXPECT_EQ(msg->Seq, 20001);
    EXPECT_STREQ(msg->Command, "QueryMSU");
    EXPECT_STREQ(msg->Body, "hello");
    // An empty key marks the end of the parameter list, so a reply has its mark in the first slot.
    EXPECT_EQ(msg->Params[0].Key[0], '\0');
}

// Seq is read as a number and skips the blank, giving 42, while Command is copied as text and
// keeps it, giving " X". A Seq that is missing or no number reads as 0. The last command has 36
// characters and is cut to 31.
TEST_F(ParseTest, HeaderValueDetails) {
    struct {
        const char* text;
        int32_t seq;
        const char* command;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nSeq: 42\r\nCommand: X\r\n\r\n", 42, " X"},
        {"HTTP/1.1 200 OK\r\nSeq:abc\r\n\r\n", 0, ""},
        {"HTTP/1.1 200 OK\r\n\r\n", 0, ""},
        {"HTTP/1.1 200 OK\r\nCommand:ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789\r\n\r\n", 0,
         "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234"},
    };
    for (const auto& c : cases) {
        ParseMessage(c.text, msg.get());
        EXPECT_EQ(msg->Seq, c.seq) << c.text;
        EXPECT_STREQ(msg->Command, c.command) << c.text;
    }
}

TEST_F(ParseTest, Requests) {
    EXPECT_TRUE(ParseMessage("GET /Heart?Heart=Heart HTTP/1.0\r\nSeq:20001\r\n\r\n", msg.get()));
    EXPECT_EQ(msg->Kind, KindGet);
    EXPECT_STREQ(msg->Command, "Heart");
    EXPECT_STREQ(msg->Params[0].Key, "Heart");
    EXPECT_STREQ(msg->Params[0].Value, "Heart");
    EXPECT_EQ(msg->Params[1].Key[0], '\0');
    EXPECT_EQ(msg->Body[0], '\0');

    // Without a "?" a GET returns false but still yields its command. The "Heart" key of the parse
    // before is gone from the first slot.
    EXPECT_FALSE(ParseMessage("GET /Heart HTTP/1.0\r\n\r\n", msg.get()));
    EXPECT_STREQ(msg->Command, "Heart");
    EXPECT_EQ(msg->Params[0].Key[0], '\0');

    // The command is the last part of the path, and a POST takes its parameters from the body. The
    // empty piece between the two "&" uses no slot, so y lands at index 1 directly after x.
    EXPECT_TRUE(ParseMessage("POST /a/b/Cmd HTTP/1.0\r\nContent-Length:9\r\n\r\nx=1&&y=22", msg.get()));
    EXPECT_EQ(msg->Kind, KindPost);
    EXPECT_STREQ(msg->Command, "Cmd");
    EXPECT_STREQ(msg->Params[0].Key, "x");
    EXPECT_STREQ(msg->Params[1].Key, "y");
    EXPECT_STREQ(msg->Params[1].Value, "22");

    // A method that isn't known still returns true and reads as KindGet with no command, even
    // though the parse before left KindPost and "Cmd" in msg.
    EXPECT_TRUE(ParseMessage("FOO /x HTTP/1.0\r\n\r\nbody", msg.get()));
    EXPECT_EQ(msg->Kind, KindGet);
    EXPECT_STREQ(msg->Command, "");
}

// Messages without a body or a path: the parse copies nothing from an empty view (the
// memcpy of a null pointer that clang's UndefinedBehaviorSanitizer stops on).
TEST_F(ParseTest, MessagesWithoutBodyOrPath) {
    struct {
        const char* text;
        int32_t kind;
        bool result;
        const char* command;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nCommand:X", KindResponse, true, "X"},
        {"HTTP/1.1", KindResponse, true, ""},
        {"GET x\r\n\r\n", KindGet, false, ""},
        {"GET", KindGet, false, ""},
        {"POST", KindPost, true, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseMessage(c.text, msg.get()), c.result) << c.text;
        EXPECT_EQ(msg->Kind, c.kind) << c.text;
        EXPECT_STREQ(msg->Command, c.command) << c.text;
        EXPECT_EQ(msg->Body[0], '\0') << c.text;
    }
}

// Twenty parameters arrive and the sixteenth still lands in its own slot. Each 40-character value
// is cut to 31, which leaves room for the NUL in 32 bytes.
TEST_F(ParseTest, OverlongFieldsAndManyParamsAreCut) {
    std::string get = "GET /C?";
    for (int i = 0; i < 20; ++i) get += "k" + std::to_string(i) + "=" + std::string(40, 'v') + "&";
    get += " HTTP/1.0\r\n\r\n";
    ParseMessage(get.c_str(), msg.get());
    EXPECT_STREQ(msg->Params[15].Key, "k15");
    EXPECT_EQ(std::strlen(msg->Params[0].Value), 31u);
}

TEST_F(ParseTest, BodyIsLimitedToTheWindow) {
    std::string reply = "HTTP/1.1 200 OK\r\nContent-Length:500000\r\n\r\n";
    // Must be taken before the body is added, because the window covers header and body together
    // and the expected body length is the window less this size.
    const std::size_t header = reply.size();
    reply += std::string(500000, 'b');
    ParseMessage(reply.c_str(), msg.get());
    EXPECT_EQ(std::strlen(msg->Body), kParseWindow - header);
}

// Leading white space is skipped, and reading stops at the first character that isn't a digit, so
// "  42x" gives 42. A sign must touch its digits: "- 1" is 0. Values out of range stop at the
// nearest int32_t limit and do not wrap.
TEST(AtoiInt32, ReadsInTheMannerOfAtoi) {
    struct {
        const char* text;
        int32_t value;
    } cases[] = {{"0", 0},          {"  42x", 42},        {"-7", -7},        {"+3", 3},
                 {"", 0},           {"abc", 0},           {"\t\n 12", 12},   {"2147483647", 2147483647},
                 {"99999999999", 2147483647}, {"-99999999999", INT32_MIN}, {"- 1", 0}};
    for (const auto& c : cases) EXPECT_EQ(AtoiInt32(c.text), c.value) << c.text;
}

// The fourth argument limits the parameter text including its NUL, and the fifth limits the whole
// message.
TEST(Request, LimitsAndRefusals) {
    Request fits(Form::Get, "C", kSeqDefault, 8, 1024);
    EXPECT_TRUE(fits.Format("a=%s", "12345"));  // 7 bytes and the NUL
    Request tooLong(Form::Get, "C", kSeqDefault, 8, 1024);
    EXPECT_FALSE(tooLong.Format("a=%s", "123456"));

    Request nullText(Form::Get, "C", kSeqDefault, 64, 1024);
    EXPECT_FALSE(nullText.Format("a=%s", static_cast<const char*>(nullptr)));
    std::string message;
    // A failed Format is remembered: Build refuses as well, so a caller that overlooks the first
    // result still sends nothing.
    EXPECT_FALSE(nullText.Build(&message, nullptr));

    // On a GET the value sits on the request line, where CR LF would start a header line of its
    // own, so Build refuses what Format accepted. In a POST the same bytes lie behind the blank
    // line, within the counted body, and are allowed.
    Request crlf(Form::Get, "C", kSeqDefault, 64, 1024);
    EXPECT_TRUE(crlf.Format("a=%s", "x\r\nInjected: 1"));
    EXPECT_FALSE(crlf.Build(&message, nullptr));
    Request postCrlf(Form::Post, "C", kSeqDefault, 64, 1024);
    EXPECT_TRUE(postCrlf.Format("a=%s", "x\r\ny"));
    EXPECT_TRUE(postCrlf.Build(&message, nullptr));

    // The parameters fit their 64 bytes, but the finished message has 43 and the limit is 40, so
    // the refusal comes from Build.
    Request bigMessage(Form::Get, "C", kSeqDefault, 64, 40);
    EXPECT_TRUE(bigMessage.Format("a=%s", "0123456789"));
    EXPECT_FALSE(bigMessage.Build(&message, nullptr));
}

// A value wrapped in Secret is left out of the trace as a whole. This one holds a blank and "&",
// where a search for separators as in MaskPasswords would stop early and leave " &w=d" behind.
TEST(Request, SecretsReachTheWireButNotTheTrace) {
    Request r(Form::Get, "AdminLogin", kSeqDefault, 128, 1024);
    ASSERT_TRUE(r.Format("User=%s&Password=%s", "u", Secret{"p &w=d"}));
    std::string message, trace;
    ASSERT_TRUE(r.Build(&message, &trace));
    EXPECT_EQ(message, "GET /AdminLogin?User=u&Password=p &w=d HTTP/1.0\r\nSeq:20001\r\n\r\n");
    EXPECT_EQ(trace, "GET /AdminLogin?User=u&Password= HTTP/1.0\r\nSeq:20001\r\n\r\n");
}

// The trace lacks only the two characters of the password at its end. Its header still says
// Content-Length:18, the length sent, although the traced body has 16 bytes.
TEST(Request, PostTraceKeepsTheSentLength) {
    Request r(Form::Post, "AddUser", kSeqDefault, 128, 1024);
    ASSERT_TRUE(r.Format("User=%s&Password=%s", "u", Secret{"pw"}));
    std::string message, trace;
    ASSERT_TRUE(r.Build(&message, &trace));
    EXPECT_EQ(message.substr(message.size() - 18), "User=u&Password=pw");
    EXPECT_EQ(trace, message.substr(0, message.size() - 2));
}

// A value ends at "&", at a blank or at a line end, and that separator stays. The last case shows
// that masking goes on after the first hit.
TEST(MaskPasswords, DropsValuesUpToTheNextSeparator) {
    EXPECT_EQ(MaskPasswords("A=1&Password=abc&B=2"), "A=1&Password=&B=2");
    EXPECT_EQ(MaskPasswords("Password=abc HTTP"), "Password= HTTP");
    EXPECT_EQ(MaskPasswords("x Password=a\r\nPassword=b"), "x Password=\r\nPassword=");
}

}  // namespace
}  // namespace zave
