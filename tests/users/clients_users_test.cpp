// Clients, users and the TV-information stubs through the exports, against the scripted server.
#include <gtest/gtest.h>

#include <cstring>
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

// The braces zero the whole record before the fields are set, so bytes after each text are NUL.
// The values are spelled out again in kAddClientBody and kEditClientBody: a change here must be
// made in both. The negative Merry shows that the number is printed with its sign.
ClientInfo SampleClient() {
    ClientInfo c{};
    Set(c.ClientID, "c1");
    Set(c.DomainID, "d1");
    Set(c.AreaID, "a1");
    Set(c.Certificate, "cert");
    Set(c.Birth, "1980-01-02");
    c.Male = 1;
    c.Merry = -3;
    Set(c.Education, "edu");
    Set(c.School, "sch");
    Set(c.workDepartment, "dep");
    return c;
}

// These values are repeated in kUserBody and, apart from the password, in the literal request of
// NoPasswordByteInTheTrace, so the three must change together. Num is negative to show that its
// sign is sent.
UserInfo SampleUser() {
    UserInfo u{};
    Set(u.User, "u1");
    Set(u.Password, "pw");
    Set(u.ClientID, "c1");
    u.Active = 1;
    Set(u.ActiveTime, "2020-01-01");
    u.ActiveTerm = 30;
    u.LoginMode = 2;
    u.Num = -4;
    u.Reserve1 = 5;
    return u;
}

// The size covers the largest reply limit tested below, 409,600 bytes for the queries, with 16
// bytes to spare. The tests share the buffer, so what it holds at any moment may come from an
// earlier call.
char g_out[409600 + 16];  // raw-reply output for the calls that do not look at it

// The two tabs stand between the ampersand and Birth and are part of what the add sends. They must
// stay, because the requests are compared byte for byte.
const std::string kAddClientBody =
    "ClientID=c1&DomainID=d1&AreaID=a1&Certificate=cert&\t\tBirth=1980-01-02&Male=1&Merry=-3&Education=edu&"
    "School=sch&workDepartment=dep";
// The modify sends the same fields in the same order as the add but without the tabs, so the two
// bodies can't share one constant.
const std::string kEditClientBody =
    "ClientID=c1&DomainID=d1&AreaID=a1&Certificate=cert&Birth=1980-01-02&Male=1&Merry=-3&Education=edu&"
    "School=sch&workDepartment=dep";
// One body serves both AddUser and EditUser, since the two requests differ only in the command
// they are posted to.
const std::string kUserBody =
    "User=u1&Password=pw&ClientID=c1&Active=1&ActiveTime=2020-01-01&ActiveTerm=30&LoginMode=2&Num=-4&Reserve1=5";

TEST(ClientUserRequests, ExactBytes) {
    const ClientInfo client = SampleClient();
    const UserInfo user = SampleUser();
    struct Row {
        const char* name;
        Call call;
        std::string request;
    };
    // The lambdas that take a record capture it by reference, so client and user must be declared
    // before the table and outlive it. The query rows settle the choice of key: an empty, null or
    // upper-case NULL area sends DomainID, and any other area sends AreaID alone. The numbers
    // passed after the buffer, such as 7 and 8, leave no mark on the request.
    const Row rows[] = {
        {"client add: the birth key is two TABs and Birth",
         [&](ZaveHandle h) { return QN_ZAVE_AddClientInfo(h, &client, g_out); }, Post("AddClient", kAddClientBody)},
        {"client modify: no TAB", [&](ZaveHandle h) { return QN_ZAVE_PropClientInfo(h, &client, g_out); },
         Post("EditClient", kEditClientBody)},
        {"client delete", [](ZaveHandle h) { return QN_ZAVE_DeleClientInfo(h, "c9", g_out); },
         Get("DeleteClient", "ClientID=c9")},
        {"client delete, empty id is sent", [](ZaveHandle h) { return QN_ZAVE_DeleClientInfo(h, "", g_out); },
         Get("DeleteClient", "ClientID=")},
        {"client query, empty area goes by domain",
         [](ZaveHandle h) { return QN_ZAVE_QuerClientInfo(h, "d1", "", g_out, 0, 0); },
         Get("QueryClient", "DomainID=d1")},
        {"client query, NULL area goes by domain",
         [](ZaveHandle h) { return QN_ZAVE_QuerClientInfo(h, "d1", "NULL", g_out, 7, 8); },
         Get("QueryClient", "DomainID=d1")},
        {"client query, null area goes by domain",
         [](ZaveHandle h) { return QN_ZAVE_QuerClientInfo(h, "d1", nullptr, g_out, 0, 0); },
         Get("QueryClient", "DomainID=d1")},
        {"client query by area, domain not sent",
         [](ZaveHandle h) { return QN_ZAVE_QuerClientInfo(h, "d1", "a1", g_out, 0, 0); },
         Get("QueryClient", "AreaID=a1")},
        {"client query by area, lower-case null is an area",
         [](ZaveHandle h) { return QN_ZAVE_QuerClientInfo(h, nullptr, "null", g_out, 0, 0); },
         Get("QueryClient", "AreaID=null")},
        {"user add", [&](ZaveHandle h) { return QN_ZAVE_AddUserInfo(h, &user); }, Post("AddUser", kUserBody)},
        {"user modify", [&](ZaveHandle h) { return QN_ZAVE_PropUserInfo(h, &user); }, Post("EditUser", kUserBody)},
        {"user delete", [](ZaveHandle h) { return QN_ZAVE_DeleUserInfo(h, "u7"); }, Get("DeleteUser", "User=u7")},
        {"user query", [](ZaveHandle h) { return QN_ZAVE_QuerUserInfo(h, "c3", g_out, 1, 2); },
         Get("QueryUser", "ClientID=c3")},
        {"values go out unescaped", [](ZaveHandle h) { return QN_ZAVE_DeleClientInfo(h, "a&b=c d", g_out); },
         Get("DeleteClient", "ClientID=a&b=c d")},
    };
    // Code 0 suits every row: the user add, modify and delete need it to succeed, and the
    // raw-reply calls take any whole reply.
    ztest::ExpectRequests(rows, Coded("0"));
}

// The user add, modify and delete read the code of the first "result" element, exactly.
TEST(UserCodes, EachCodeMapsByItsTable) {
    const UserInfo user = SampleUser();
    struct Op {
        const char* name;
        Call call;
        // The expected result when the reply carries code 3. The add and the modify pass the 3
        // through to the caller, while the delete treats it like any other failure and gives 0.
        int32_t onThree;
    };
    const Op ops[] = {
        {"AddUserInfo", [&](ZaveHandle h) { return QN_ZAVE_AddUserInfo(h, &user); }, 3},
        {"PropUserInfo", [&](ZaveHandle h) { return QN_ZAVE_PropUserInfo(h, &user); }, 3},
        {"DeleUserInfo", [](ZaveHandle h) { return QN_ZAVE_DeleUserInfo(h, "u"); }, 0},
    };
    struct Reply {
        std::string body;
        int32_t zeroOrThree;  // 0: the code "0", 3: the code "3", -1: anything else
    };
    // The near misses, 33, 00 and a 0 with a space on either side, show that the code is compared
    // as whole text. Parsing it as a number or looking at its first character would accept some of
    // them.
    const Reply replies[] = {
        {Coded("0"), 0},
        {Coded("3"), 3},
        {"<response><x/><result code=\"0\"/><result code=\"7\"/></response>", 0},  // the first result counts
        {"<response><result code=\"3\"/><result code=\"0\"/></response>", 3},
        {Coded("7"), -1},
        {Coded("33"), -1},
        {Coded("00"), -1},
        {Coded(" 0"), -1},
        {Coded("0 "), -1},
        {Coded(""), -1},
        {"<response><result>x</result></response>", -1},     // no code
        {"<response><other code=\"0\"/></response>", -1},   // no result
        {"this is not XML at all", -1},
        {"", -1},
    };
    // One session carries every operation and reply in turn, so a reply that can't be parsed must
    // also leave the connection fit for the next call.
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const Op& op : ops) {
        for (const Reply& reply : replies) {
            s.server.ExpectRequest().Reply(reply.body);
            // Code 0 becomes 1 and code 3 becomes the operation's own onThree; everything else
            // becomes 0. So a reply with code 3 gives 3 for AddUserInfo but 0 for DeleUserInfo,
            // and a reply with code 33 gives 0 for all of them.
            const int32_t expected = reply.zeroOrThree == 0 ? 1 : reply.zeroOrThree == 3 ? op.onThree : 0;
            EXPECT_EQ(op.call(s.handle), expected) << op.name << " / " << reply.body;
        }
    }
}

// The raw-reply operations copy whatever whole reply comes, failure codes included.
TEST(ClientUserRawReplies, AnyWholeReplyIsCopied) {
    const ClientInfo client = SampleClient();
    // These lambdas write to the buffer they are handed and not to g_out. The user add, modify and
    // delete are left out because they have no output parameter and return only a result.
    utest::ExpectAnyWholeReplyCopied({
        [&](ZaveHandle h, char* out) { return QN_ZAVE_AddClientInfo(h, &client, out); },
        [&](ZaveHandle h, char* out) { return QN_ZAVE_PropClientInfo(h, &client, out); },
        [](ZaveHandle h, char* out) { return QN_ZAVE_DeleClientInfo(h, "c", out); },
        [](ZaveHandle h, char* out) { return QN_ZAVE_QuerClientInfo(h, "d", "", out, 0, 0); },
        [](ZaveHandle h, char* out) { return QN_ZAVE_QuerUserInfo(h, "c", out, 0, 0); },
    });
}

// No reply (the server closes) fails every operation; a raw-reply output stays untouched.
TEST(ClientUserFailures, NoReply) {
    const ClientInfo client = SampleClient();
    const UserInfo user = SampleUser();
    // The buffer given as the last argument must be the one the raw-reply lambdas write to. With
    // another buffer, the check that the output stays untouched would look at memory none of these
    // calls could reach.
    utest::ExpectNoReplyFails(
        {
            [&](ZaveHandle h) { return QN_ZAVE_AddClientInfo(h, &client, g_out); },
            [&](ZaveHandle h) { return QN_ZAVE_PropClientInfo(h, &client, g_out); },
            [](ZaveHandle h) { return QN_ZAVE_DeleClientInfo(h, "c", g_out); },
            [](ZaveHandle h) { return QN_ZAVE_QuerClientInfo(h, "d", "a", g_out, 0, 0); },
            [&](ZaveHandle h) { return QN_ZAVE_AddUserInfo(h, &user); },
            [&](ZaveHandle h) { return QN_ZAVE_PropUserInfo(h, &user); },
            [](ZaveHandle h) { return QN_ZAVE_DeleUserInfo(h, "u"); },
            [](ZaveHandle h) { return QN_ZAVE_QuerUserInfo(h, "c", g_out, 0, 0); },
        },
        g_out);
}

TEST(ClientUserGuards, RefusedWithNothingSent) {
    const ClientInfo client = SampleClient();
    // With 600 characters the value alone is past the 512-byte limit on the parameter text,
    // whatever key goes in front of it.
    const std::string longText(600, 'x');
    // The lambdas marked [=] copy this pointer and not the text, so longText must stay alive and
    // unchanged until the rows have run.
    const char* lng = longText.c_str();
    // The rows cover null records, ids and outputs, a CR or LF inside a value, and text that is
    // too long. A null domain is refused only where the domain would be sent, that is with an
    // empty, NULL or null area; ExactBytes shows a null domain accepted when an area is given.
    const Call rows[] = {
        [](ZaveHandle h) { return QN_ZAVE_AddClientInfo(h, nullptr, g_out); },
        [&](ZaveHandle h) { return QN_ZAVE_AddClientInfo(h, &client, nullptr); },
        [](ZaveHandle h) { return QN_ZAVE_PropClientInfo(h, nullptr, g_out); },
        [&](ZaveHandle h) { return QN_ZAVE_PropClientInfo(h, &client, nullptr); },
        [](ZaveHandle h) { return QN_ZAVE_DeleClientInfo(h, nullptr, g_out); },
        [](ZaveHandle h) { return QN_ZAVE_DeleClientInfo(h, "c", nullptr); },
        [](ZaveHandle h) { return QN_ZAVE_DeleClientInfo(h, "c\r\nX: 1", g_out); },
        [=](ZaveHandle h) { return QN_ZAVE_DeleClientInfo(h, lng, g_out); },
        [](ZaveHandle h) { return QN_ZAVE_QuerClientInfo(h, nullptr, "", g_out, 0, 0); },
        [](ZaveHandle h) { return QN_ZAVE_QuerClientInfo(h, nullptr, "NULL", g_out, 0, 0); },
        [](ZaveHandle h) { return QN_ZAVE_QuerClientInfo(h, nullptr, nullptr, g_out, 0, 0); },
        [](ZaveHandle h) { return QN_ZAVE_QuerClientInfo(h, "d", "a", nullptr, 0, 0); },
        [](ZaveHandle h) { return QN_ZAVE_QuerClientInfo(h, "d", "a\nb", g_out, 0, 0); },
        [](ZaveHandle h) { return QN_ZAVE_QuerClientInfo(h, "d\r", "", g_out, 0, 0); },
        [=](ZaveHandle h) { return QN_ZAVE_QuerClientInfo(h, "d", lng, g_out, 0, 0); },
        [](ZaveHandle h) { return QN_ZAVE_AddUserInfo(h, nullptr); },
        [](ZaveHandle h) { return QN_ZAVE_PropUserInfo(h, nullptr); },
        [](ZaveHandle h) { return QN_ZAVE_DeleUserInfo(h, nullptr); },
        [](ZaveHandle h) { return QN_ZAVE_DeleUserInfo(h, "u\n"); },
        [=](ZaveHandle h) { return QN_ZAVE_DeleUserInfo(h, lng); },
        [](ZaveHandle h) { return QN_ZAVE_QuerUserInfo(h, nullptr, g_out, 0, 0); },
        [](ZaveHandle h) { return QN_ZAVE_QuerUserInfo(h, "c", nullptr, 0, 0); },
        [](ZaveHandle h) { return QN_ZAVE_QuerUserInfo(h, "c\r\n", g_out, 0, 0); },
        [=](ZaveHandle h) { return QN_ZAVE_QuerUserInfo(h, lng, g_out, 0, 0); },
    };
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (std::size_t i = 0; i < std::size(rows); ++i) EXPECT_EQ(rows[i](s.handle), 0) << "row " << i;
    // A result of 0 alone would not prove the refusal, since an exchange that gets no reply also
    // gives 0. This check shows that no row sent a byte. It runs once for the whole table, so a
    // failure here does not tell which row was at fault.
    EXPECT_EQ(s.SettledReceivedAfterLogin(), "");
}

// The other pointer arguments are valid throughout, so the null handle is the only ground for the
// 0.
TEST(ClientUserGuards, NullHandleGivesTheFailureResult) {
    const ClientInfo client = SampleClient();
    const UserInfo user = SampleUser();
    EXPECT_EQ(QN_ZAVE_AddClientInfo(nullptr, &client, g_out), 0);
    EXPECT_EQ(QN_ZAVE_DeleClientInfo(nullptr, "c", g_out), 0);
    EXPECT_EQ(QN_ZAVE_PropClientInfo(nullptr, &client, g_out), 0);
    EXPECT_EQ(QN_ZAVE_QuerClientInfo(nullptr, "d", "a", g_out, 0, 0), 0);
    // With a live handle this call returns 1 whatever its numbers are, as do the other next-query
    // and TV calls below. Here the handle has to be checked before that fixed result is given.
    EXPECT_EQ(QN_ZAVE_QuerNextClientInfo(nullptr, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(QN_ZAVE_AddUserInfo(nullptr, &user), 0);
    EXPECT_EQ(QN_ZAVE_DeleUserInfo(nullptr, "u"), 0);
    EXPECT_EQ(QN_ZAVE_PropUserInfo(nullptr, &user), 0);
    EXPECT_EQ(QN_ZAVE_QuerUserInfo(nullptr, "c", g_out, 0, 0), 0);
    EXPECT_EQ(QN_ZAVE_QuerNextUserInfo(nullptr, 0, 0, 0), 0);
    EXPECT_EQ(QN_ZAVE_AddTvInfo(nullptr, 0, 0), 0);
    EXPECT_EQ(QN_ZAVE_DeleTvInfo(nullptr, 0, 0), 0);
    EXPECT_EQ(QN_ZAVE_PropTvInfo(nullptr, 0, 0), 0);
    EXPECT_EQ(QN_ZAVE_QuerTvInfo(nullptr, 0, 0, 0, 0), 0);
    EXPECT_EQ(QN_ZAVE_QuerNextTvInfo(nullptr, 0, 0, 0, 0), 0);
}

// The parameter text with its NUL must fit 512 bytes: "ClientID=" + 502 is 511.
TEST(ClientUserGuards, ParameterTextLimitIsExact) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    const std::string fits(502, 'c');
    // One character more makes 9 + 503 = 512, which leaves no room for the NUL, so this is the
    // shortest id that is refused.
    const std::string over(503, 'c');
    // The refused calls come first because the check that nothing was received covers everything
    // since the login. After an accepted request it could no longer be empty.
    EXPECT_EQ(QN_ZAVE_DeleClientInfo(s.handle, over.c_str(), g_out), 0);
    EXPECT_EQ(QN_ZAVE_QuerUserInfo(s.handle, over.c_str(), g_out, 0, 0), 0);
    EXPECT_EQ(s.SettledReceivedAfterLogin(), "");
    // The body is not XML, which is enough here: both calls copy the reply without reading a code
    // from it.
    s.server.ExpectRequest().Reply("ok");
    EXPECT_EQ(QN_ZAVE_DeleClientInfo(s.handle, fits.c_str(), g_out), 1);
    EXPECT_EQ(s.LastRequest(), Get("DeleteClient", "ClientID=" + fits));
    s.server.ExpectRequest().Reply("ok");
    EXPECT_EQ(QN_ZAVE_QuerUserInfo(s.handle, fits.c_str(), g_out, 0, 0), 1);
    EXPECT_EQ(s.LastRequest(), Get("QueryUser", "ClientID=" + fits));
}

// Fields filled to their full width without a NUL are read up to the width and no further;
// the records are on the heap so that a read past their end is caught.
TEST(ClientUserRequests, FullWidthFieldsAreReadToTheirWidth) {
    auto client = std::make_unique<ClientInfo>();
    // Each text field gets its own letter, with a small c for Certificate to tell it from
    // ClientID. With no NUL in between, a read that runs past one field picks up the letters of
    // the next, and the request no longer matches.
    std::memset(client->ClientID, 'C', sizeof client->ClientID);
    std::memset(client->DomainID, 'D', sizeof client->DomainID);
    std::memset(client->AreaID, 'A', sizeof client->AreaID);
    std::memset(client->Certificate, 'c', sizeof client->Certificate);
    std::memset(client->Birth, 'B', sizeof client->Birth);
    // The two ends of the 32-bit range check that both numbers are printed in full and with the
    // right sign; the minimum takes 11 characters.
    client->Male = INT32_MIN;
    client->Merry = INT32_MAX;
    std::memset(client->Education, 'E', sizeof client->Education);
    std::memset(client->School, 'S', sizeof client->School);
    std::memset(client->workDepartment, 'W', sizeof client->workDepartment);
    auto user = std::make_unique<UserInfo>();
    // This fill must come before the single fields are set, because it overwrites the whole
    // record. It leaves non-zero bytes wherever nothing is assigned later, so no stray NUL can end
    // a read early.
    std::memset(user.get(), 'z', sizeof *user);
    std::memset(user->User, 'U', sizeof user->User);
    std::memset(user->Password, 'P', sizeof user->Password);
    std::memset(user->ClientID, 'C', sizeof user->ClientID);
    std::memset(user->ActiveTime, 'T', sizeof user->ActiveTime);
    user->Active = 0;
    user->ActiveTerm = -1;
    user->LoginMode = 0;
    // All four bytes are the letter A, and as a number it is 1094795585, the value expected in
    // userBody. The result doesn't depend on byte order.
    user->Num = 0x41414141;
    user->Reserve1 = 0;
    // The repeat counts are the field widths in bytes, so a change to a field's size in the record
    // must be followed here and in the strings below.
    const std::string tail = "Male=-2147483648&Merry=2147483647&Education=" + std::string(32, 'E') +
                             "&School=" + std::string(32, 'S') + "&workDepartment=" + std::string(64, 'W');
    // The text stops just before the birth key, the only place where the add and the modify
    // differ. Each row puts its own form of the key, with or without the tabs, between head and
    // tail.
    const std::string head = "ClientID=" + std::string(32, 'C') + "&DomainID=" + std::string(64, 'D') +
                             "&AreaID=" + std::string(96, 'A') + "&Certificate=" + std::string(32, 'c') + "&";
    const std::string birth = std::string(32, 'B');
    const std::string userBody = "User=" + std::string(32, 'U') + "&Password=" + std::string(32, 'P') +
                                 "&ClientID=" + std::string(32, 'C') + "&Active=0&ActiveTime=" +
                                 std::string(32, 'T') + "&ActiveTerm=-1&LoginMode=0&Num=1094795585&Reserve1=0";
    struct Row {
        Call call;
        std::string request;
    };
    const Row rows[] = {
        {[&](ZaveHandle h) { return QN_ZAVE_AddClientInfo(h, client.get(), g_out); },
         Post("AddClient", head + "\t\tBirth=" + birth + "&" + tail)},
        {[&](ZaveHandle h) { return QN_ZAVE_PropClientInfo(h, client.get(), g_out); },
         Post("EditClient", head + "Birth=" + birth + "&" + tail)},
        {[&](ZaveHandle h) { return QN_ZAVE_AddUserInfo(h, user.get()); }, Post("AddUser", userBody)},
        {[&](ZaveHandle h) { return QN_ZAVE_PropUserInfo(h, user.get()); }, Post("EditUser", userBody)},
    };
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const Row& row : rows) {
        // Each reply is scripted before its call, since the call waits for the answer. LastRequest
        // is then read before the next round replaces it.
        s.server.ExpectRequest().Reply(Coded("0"));
        EXPECT_EQ(row.call(s.handle), 1);
        EXPECT_EQ(s.LastRequest(), row.request);
    }
}

// The password reaches the server whole and the trace not at all, whatever bytes it holds.
TEST(ClientUserRequests, NoPasswordByteInTheTrace) {
    UserInfo user = SampleUser();
    // The value holds the characters a mask might take for the end of the password: an ampersand,
    // a space, an equals sign and a line break. A CR or LF makes the calls that send an id in the
    // query refuse it, but in a posted field it goes out as it is.
    Set(user.Password, "p&w x=1\r\nSecretTail");
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    // The list can hold both functions because they have the same signature, which gives the loop
    // variable a single pointer type.
    for (auto op : {QN_ZAVE_AddUserInfo, QN_ZAVE_PropUserInfo}) {
        // The capture is made inside the loop and before the call, so each operation is judged by
        // its own trace.
        ztest::TraceCapture trace;
        s.server.ExpectRequest().Reply(Coded("0"));
        EXPECT_EQ(op(s.handle, &user), 1);
        const std::string command = op == QN_ZAVE_AddUserInfo ? "AddUser" : "EditUser";
        // The server must get the password unmasked and unescaped. Hiding it is a matter for the
        // trace alone and must not alter the bytes that are sent.
        const std::string sent = "User=u1&Password=p&w x=1\r\nSecretTail&ClientID=c1&Active=1&ActiveTime=2020-01-01"
                                 "&ActiveTerm=30&LoginMode=2&Num=-4&Reserve1=5";
        EXPECT_EQ(s.LastRequest(), Post(command, sent));
        const std::string traced = trace.All();
        // This proves that the request was traced at all. Without it, the searches for password
        // pieces below would also succeed on an empty trace.
        EXPECT_NE(traced.find("POST /" + command + " HTTP/1.0\r\n"), std::string::npos) << traced;
        // The key stays and its value is gone, with the next field following at once. The mask
        // therefore ends at the true end of the password and not at the ampersand inside it.
        EXPECT_NE(traced.find("\r\n\r\nUser=u1&Password=&ClientID=c1&Active=1"), std::string::npos) << traced;
        // The pieces lie on either side of the space and the line break in the password, so a mask
        // that covers only part of the value is caught.
        for (const char* piece : {"p&w", "x=1", "SecretTail"})
            EXPECT_EQ(traced.find(piece), std::string::npos) << piece << " in " << traced;
    }
}

// The reply must fit its buffer: 4,096 bytes for the client add and modify, 1,024 for the
// client delete and the user add, delete and modify, 409,600 for the queries.
TEST(ClientUserBuffers, ReplyLimits) {
    const ClientInfo client = SampleClient();
    const UserInfo user = SampleUser();
    // The number in each row is the reply limit in bytes. The flag is true for calls that hand the
    // reply to the caller and false for those that ignore the output pointer and return only a
    // result.
    utest::ExpectReplyLimits({
        {"AddClientInfo", [&](ZaveHandle h, char* out) { return QN_ZAVE_AddClientInfo(h, &client, out); }, 4096, true},
        {"PropClientInfo", [&](ZaveHandle h, char* out) { return QN_ZAVE_PropClientInfo(h, &client, out); }, 4096,
         true},
        {"DeleClientInfo", [](ZaveHandle h, char* out) { return QN_ZAVE_DeleClientInfo(h, "c", out); }, 1024, true},
        {"QuerClientInfo", [](ZaveHandle h, char* out) { return QN_ZAVE_QuerClientInfo(h, "d", "", out, 0, 0); },
         409600, true},
        {"AddUserInfo", [&](ZaveHandle h, char*) { return QN_ZAVE_AddUserInfo(h, &user); }, 1024, false},
        {"PropUserInfo", [&](ZaveHandle h, char*) { return QN_ZAVE_PropUserInfo(h, &user); }, 1024, false},
        {"DeleUserInfo", [](ZaveHandle h, char*) { return QN_ZAVE_DeleUserInfo(h, "u"); }, 1024, false},
        {"QuerUserInfo", [](ZaveHandle h, char* out) { return QN_ZAVE_QuerUserInfo(h, "c", out, 0, 0); }, 409600,
         true},
    });
}

// The stubs return 1 whatever their arguments, send nothing, and still drain: a message
// waiting before each of them is discarded, so the following delete reads its own reply.
TEST(ClientUserStubs, ReturnOneSendNothingAndDrain) {
    // The arguments mix zero, negative and extreme numbers, so a stub that began to check its
    // input would stop returning 1 here.
    const Call stubs[] = {
        [](ZaveHandle h) { return QN_ZAVE_QuerNextClientInfo(h, 1, -2, 3, INT32_MIN, 5); },
        [](ZaveHandle h) { return QN_ZAVE_QuerNextUserInfo(h, -1, 0, 9); },
        [](ZaveHandle h) { return QN_ZAVE_AddTvInfo(h, 0, 0); },
        [](ZaveHandle h) { return QN_ZAVE_DeleTvInfo(h, -7, 7); },
        [](ZaveHandle h) { return QN_ZAVE_PropTvInfo(h, INT32_MAX, 1); },
        [](ZaveHandle h) { return QN_ZAVE_QuerTvInfo(h, 1, 2, 3, 4); },
        [](ZaveHandle h) { return QN_ZAVE_QuerNextTvInfo(h, 0, 0, 0, -1); },
    };
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (std::size_t i = 0; i < std::size(stubs); ++i) {
        // The stale message has to be sent before the stub runs, since the stub is what must
        // remove it. If it stayed, the delete below would take it as its own reply, find no XML in
        // it and return 0 instead of 1.
        utest::SendUnasked(s, HttpReply("stale, not XML"));
        EXPECT_EQ(stubs[i](s.handle), 1) << "stub " << i;
        s.server.ExpectRequest().Reply(Coded("0"));
        EXPECT_EQ(QN_ZAVE_DeleUserInfo(s.handle, "u"), 1) << "stub " << i;
    }
    // One request per round is expected, and the loop below shows that each is the delete. A stub
    // that sent anything would raise the count.
    EXPECT_EQ(s.Requests().size(), std::size(stubs));
    for (const std::string& request : s.Requests()) EXPECT_EQ(request, Get("DeleteUser", "User=u"));
}

TEST(UserCom, CodedResultsNeedComOnTheThread) {
    // The user add, modify and delete do not initialise COM themselves: on a thread where
    // nobody did, the reply document cannot be created.
    int32_t result = -1;
    // A new thread is used because COM is initialised per thread, and the test's own thread may
    // already have it.
    std::thread([&] {
        // The session must be made without initialising COM here. If it did so, the delete would
        // read code 0 and return 1, and the test would show nothing.
        LoopbackSession s(false);
        if (s.handle == nullptr) return;
        // This reply would bring success on a thread with COM, so the 0 expected below comes from
        // the missing reply document and not from the code.
        s.server.ExpectRequest().Reply(Coded("0"));
        result = QN_ZAVE_DeleUserInfo(s.handle, "u");
    }).join();
    // The thread was joined before this line, so result is final and can be read without a lock.
    EXPECT_EQ(result, 0);
}

}  // namespace
