// GUs through the exports, against the scripted server.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "devices_test_support.h"
#include "support/request_table.h"
#include "support/session_fixture.h"
#include "zave/devices.h"
#include "zplat/com.h"

namespace {

using devtest::Attrs;
using devtest::Call;
using devtest::Coded;
using devtest::Fill;
using devtest::Get;
using devtest::Post;
using devtest::Set;
using devtest::Text;
using devtest::Untouched;
using devtest::kLeave;
using ztest::HttpReply;
using ztest::LoopbackSession;
using ztest::TraceCapture;

// Starts from a zeroed record, so a field left unset here goes out as empty or 0. kGuParams spells
// out the text the add and the edit send for these values, so a value changed here must be changed
// there too.
GuidInfo SampleGu() {
    GuidInfo g{};
    Set(g.GUName, "gn");
    Set(g.GUID, "g1");
    g.GUType = 2;
    Set(g.PUID, "p1");
    Set(g.DomainID, "d1");
    Set(g.WndModeID, "w1");
    Set(g.Description, "desc");
    Set(g.AlarmText, "alarm");
    Set(g.MSUID0, "s0");
    Set(g.MSUID1, "s1");
    Set(g.MSUID2, "s2");
    Set(g.Reserve2, "r2");
    return g;
}

// The parameter text of SampleGu(), shared by the add and the edit, which differ in the command
// alone. The order is the order on the wire, not that of the assignments in SampleGu(), and the
// tests compare it byte for byte.
const std::string kGuParams =
    "GUID=g1&DomainID=d1&GUName=gn&GUType=2&PUID=p1&HasDome=0&Bypass=0&WndModeID=w1&Description=desc"
    "&AlarmText=alarm&Reserve2=r2&MSUID0=s0&MSUID1=s1&MSUID2=s2";

// ---- List replies --------------------------------------------------------------------

const Attrs kGuAttrs = {
    {"DomainID", "D1"}, {"GUID", "G1"},           {"GUName", "N1"},        {"GUType", "2"},
    {"PUID", "P1"},     {"WndModeID", "W1"},      {"Description", "desc"}, {"AlarmText", "alarm"},
    {"MSUID0", "S0"},   {"MSUID1", "S1"},         {"MSUID2", "S2"},        {"Reserve2", "R2"},
};
// Nine of the twelve attributes in kGuAttrs. The other three, DomainID, Description and AlarmText,
// may be left out of a record, as the row "missing optional attributes" shows.
const char* const kRequiredGuAttrs[] = {"GUID",   "GUName", "GUType", "PUID",    "WndModeID",
                                        "MSUID0", "MSUID1", "MSUID2", "Reserve2"};

// A record element: the usual attributes with `changes` applied (the value kLeave leaves the
// attribute out).
std::string GuElement(const Attrs& changes = {}, const std::string& name = "GU") {
    // Element() walks the base attributes and looks each one up in the changes, so a change whose
    // key is not in kGuAttrs has no effect: a misspelt key would quietly give the unchanged
    // record.
    return devtest::Element(name, kGuAttrs, changes);
}

// The nesting matters more than the names: the query takes the code from the first child of the
// response, and the records from the first child of the second one.
std::string GuList(const std::string& code, const std::string& records) {
    return "<response><result code=\"" + code + "\">x</result><parameters><GUList>" + records +
           "</GUList></parameters></response>";
}

// Joins the fields with '|' so that a whole record compares as one string and a mismatch prints
// readably. GUName comes first here, unlike the order in kGuAttrs, and expected strings must
// follow this order.
std::string Show(const GuidInfo& g) {
    return Text(g.GUName) + "|" + Text(g.GUID) + "|" + std::to_string(g.GUType) + "|" + Text(g.PUID) + "|" +
           Text(g.DomainID) + "|" + Text(g.WndModeID) + "|" + Text(g.Description) + "|" + Text(g.AlarmText) + "|" +
           Text(g.MSUID0) + "|" + Text(g.MSUID1) + "|" + Text(g.MSUID2) + "|" + Text(g.Reserve2);
}

// What Show() gives for a record read from GuElement() without changes.
const std::string kDefaultRecord = "N1|G1|2|P1|D1|W1|desc|alarm|S0|S1|S2|R2";

// Every byte is preset to kSentinel, so Untouched() can tell a record the query left alone from
// one it cleared or partly filled.
std::vector<GuidInfo> Sentinels(std::size_t n) { return devtest::Sentinels<GuidInfo>(n); }

// ---- Requests ------------------------------------------------------------------------

TEST(GuRequests, ExactBytes) {
    struct Row {
        const char* name;
        Call call;
        std::string request;
    };
    const GuidInfo gu = SampleGu();
    GuidInfo nullish = SampleGu();
    // An upload sends "NULL" and an empty value just as they stand. That differs from the area
    // argument of the list query, where "NULL" and the empty text both mean that no area is given.
    Set(nullish.WndModeID, "NULL");
    Set(nullish.Description, "");
    Set(nullish.MSUID1, "NULL");
    // The line break and the '&' travel in a POST body, which is sent without escaping or refusal.
    // The delete puts its values into a GET, and there a line break is refused, as
    // GuardsSendNothing shows.
    GuidInfo crlf = SampleGu();
    Set(crlf.Description, "a\r\nb&c=d");
    const GuidInfo empty{};
    int32_t num = 0;
    GuidInfo list[2];
    int32_t count = 0;
    // The list query picks its key by the area: null, empty or exactly "NULL" means the query goes
    // by DomainID, and other text means it goes by AreaID, with the domain left out. The
    // comparison minds case, so "Null" is sent as an area. A sign other than 0 goes out as 1, so 5
    // becomes sign=1.
    const Row rows[] = {
        {"add", [&](ZaveHandle h) { return QN_ZAVE_AddGuidInfo(h, &gu, &num); }, Post("AddTask", kGuParams)},
        {"edit", [&](ZaveHandle h) { return QN_ZAVE_PropGuidInfo(h, &gu, &num); }, Post("EditTask", kGuParams)},
        {"add sends NULL and empty values", [&](ZaveHandle h) { return QN_ZAVE_AddGuidInfo(h, &nullish, &num); },
         Post("AddTask", "GUID=g1&DomainID=d1&GUName=gn&GUType=2&PUID=p1&HasDome=0&Bypass=0&WndModeID=NULL"
                         "&Description=&AlarmText=alarm&Reserve2=r2&MSUID0=s0&MSUID1=NULL&MSUID2=s2")},
        {"edit, empty record, null num", [&](ZaveHandle h) { return QN_ZAVE_PropGuidInfo(h, &empty, nullptr); },
         Post("EditTask", "GUID=&DomainID=&GUName=&GUType=0&PUID=&HasDome=0&Bypass=0&WndModeID=&Description="
                          "&AlarmText=&Reserve2=&MSUID0=&MSUID1=&MSUID2=")},
        {"add, a POST body goes out unchanged", [&](ZaveHandle h) { return QN_ZAVE_AddGuidInfo(h, &crlf, &num); },
         Post("AddTask", "GUID=g1&DomainID=d1&GUName=gn&GUType=2&PUID=p1&HasDome=0&Bypass=0&WndModeID=w1"
                         "&Description=a\r\nb&c=d&AlarmText=alarm&Reserve2=r2&MSUID0=s0&MSUID1=s1&MSUID2=s2")},
        {"delete", [](ZaveHandle h) { return QN_ZAVE_DeleGuidInfo(h, "g1", "d1"); },
         Get("DeleteTask", "GUID=g1&DomainID=d1")},
        {"delete, values unescaped", [](ZaveHandle h) { return QN_ZAVE_DeleGuidInfo(h, "a&b=c d", ""); },
         Get("DeleteTask", "GUID=a&b=c d&DomainID=")},
        {"list by domain, empty area, sign 0",
         [&](ZaveHandle h) { return QN_ZAVE_QuerGuidInfo(h, "d1", "", list, 0, &count); },
         Get("QueryTask", "DomainID=d1&sign=0")},
        {"list by domain, NULL area, sign 1",
         [&](ZaveHandle h) { return QN_ZAVE_QuerGuidInfo(h, "d1", "NULL", list, 1, &count); },
         Get("QueryTask", "DomainID=d1&sign=1")},
        {"list by domain, null area",
         [&](ZaveHandle h) { return QN_ZAVE_QuerGuidInfo(h, "d1", nullptr, list, 0, &count); },
         Get("QueryTask", "DomainID=d1&sign=0")},
        {"list by area, sign 5", [&](ZaveHandle h) { return QN_ZAVE_QuerGuidInfo(h, "d1", "a1", list, 5, &count); },
         Get("QueryTask", "AreaID=a1&sign=1")},
        {"list by area, null domain",
         [&](ZaveHandle h) { return QN_ZAVE_QuerGuidInfo(h, nullptr, "Null", list, 0, &count); },
         Get("QueryTask", "AreaID=Null&sign=0")},
    };
    // A list reply with code 0 and no records suits all these calls: the uploads and the delete
    // find a result with code 0, and the query has no record to write into the uninitialised list.
    ztest::ExpectRequests(rows, GuList("0", ""));
}

// A field filled to its last byte is sent at full width, 32 characters for a GUID of 32 bytes. A
// read that relied on a NUL would run on into whatever follows the field. In the other direction,
// a list reply's text is cut one shorter, to 31 characters, to leave room for the NUL.
TEST(GuRequests, FieldsWithoutNulAreReadToTheirWidthOnly) {
    GuidInfo gu = SampleGu();
    Fill(gu.GUName, 'N');
    Fill(gu.GUID, 'G');
    Fill(gu.Description, 'd');
    Fill(gu.AlarmText, 'a');
    Fill(gu.MSUID2, '2');
    Fill(gu.Reserve2, 'R');
    const std::string params = "GUID=" + std::string(32, 'G') + "&DomainID=d1&GUName=" + std::string(32, 'N') +
                               "&GUType=2&PUID=p1&HasDome=0&Bypass=0&WndModeID=w1&Description=" +
                               std::string(1024, 'd') + "&AlarmText=" + std::string(512, 'a') + "&Reserve2=" +
                               std::string(32, 'R') + "&MSUID0=s0&MSUID1=s1&MSUID2=" + std::string(64, '2');
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    int32_t num = 0;
    // The reply is scripted before the call, because the export does not return until it has the
    // reply or has lost the connection.
    s.server.ExpectRequest().Reply(Coded("0"));
    EXPECT_EQ(QN_ZAVE_AddGuidInfo(s.handle, &gu, &num), 1);
    EXPECT_EQ(s.LastRequest(), Post("AddTask", params));
}

TEST(GuRequests, GuardsSendNothing) {
    const GuidInfo gu = SampleGu();
    GuidInfo list[2];
    int32_t count = 0;
    int32_t num = 0;
    // Each row breaks one precondition: a null record, ID, array or count, a CR or LF in a GET
    // value, neither domain nor area to ask by, or parameters too long for 512 bytes with their
    // NUL. For the area, "AreaID=" is 7 characters, the value 498 and "&sign=0" 7, which makes 512
    // and leaves no room for the NUL.
    const Call refused[] = {
        [&](ZaveHandle h) { return QN_ZAVE_AddGuidInfo(h, nullptr, &num); },
        [&](ZaveHandle h) { return QN_ZAVE_PropGuidInfo(h, nullptr, &num); },
        [](ZaveHandle h) { return QN_ZAVE_DeleGuidInfo(h, nullptr, "d"); },
        [](ZaveHandle h) { return QN_ZAVE_DeleGuidInfo(h, "g", nullptr); },
        [](ZaveHandle h) { return QN_ZAVE_DeleGuidInfo(h, "g\r\n", "d"); },
        [](ZaveHandle h) { return QN_ZAVE_DeleGuidInfo(h, "g", "d\n"); },
        [](ZaveHandle h) { return QN_ZAVE_DeleGuidInfo(h, std::string(496, 'g').c_str(), "d"); },
        [&](ZaveHandle h) { return QN_ZAVE_QuerGuidInfo(h, "d", "a", nullptr, 0, &count); },
        [&](ZaveHandle h) { return QN_ZAVE_QuerGuidInfo(h, "d", "a", list, 0, nullptr); },
        [&](ZaveHandle h) { return QN_ZAVE_QuerGuidInfo(h, nullptr, "", list, 0, &count); },
        [&](ZaveHandle h) { return QN_ZAVE_QuerGuidInfo(h, "d\r", "", list, 0, &count); },
        [&](ZaveHandle h) { return QN_ZAVE_QuerGuidInfo(h, "d", std::string(498, 'a').c_str(), list, 0, &count); },
    };
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    {
        // The capture covers the refused calls alone. An empty trace means the guards come before
        // the first trace note, so not even the "AddGuid:::" line is written for a null record.
        TraceCapture trace;
        for (std::size_t i = 0; i < std::size(refused); ++i) EXPECT_EQ(refused[i](s.handle), 0) << "row " << i;
        EXPECT_EQ(trace.Texts(), std::vector<std::string>{});
    }
    // The trace shows what the library said it sent, and this shows what reached the server. It
    // has to come before the delete below, which does send.
    EXPECT_EQ(s.SettledReceivedAfterLogin(), "");
    // "GUID=" + 495 + "&DomainID=d" is 511 characters, the most that fits 512 bytes with the NUL.
    s.server.ExpectRequest().Reply(Coded("0"));
    // One character less than the refused row of 496 is accepted, on the same session, so the
    // refusals have left the connection usable.
    EXPECT_EQ(QN_ZAVE_DeleGuidInfo(s.handle, std::string(495, 'g').c_str(), "d"), 1);
    EXPECT_EQ(s.LastRequest(), Get("DeleteTask", "GUID=" + std::string(495, 'g') + "&DomainID=d"));

    // Serves as num for the uploads and as count for the query. A null handle gives 0 from each
    // export, and 5 must still be here afterwards, since none of them may write its output.
    int32_t unchanged = 5;
    EXPECT_EQ(QN_ZAVE_AddGuidInfo(nullptr, &gu, &unchanged), 0);
    EXPECT_EQ(QN_ZAVE_PropGuidInfo(nullptr, &gu, &unchanged), 0);
    EXPECT_EQ(QN_ZAVE_DeleGuidInfo(nullptr, "g", "d"), 0);
    EXPECT_EQ(QN_ZAVE_QuerGuidInfo(nullptr, "d", "a", list, 0, &unchanged), 0);
    EXPECT_EQ(QN_ZAVE_QuerNextGuidInfo(nullptr, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(unchanged, 5);
}

// ---- Codes ---------------------------------------------------------------------------

TEST(GuCodes, AddAndEditMapTheirCodes) {
    // Code "0" maps to 1, while "3" and "7" come back as themselves. Code "8" comes back as 8
    // provided the reply has a Num element, and as 0 if not. Other codes, and replies without a
    // result element, give 0.
    struct Row {
        std::string body;
        int32_t result;
        int32_t num;  // afterwards; 77 is the value before the call
    };
    // Codes match exactly, so "00" and " 8" fail. With code "8" the first Num in document order
    // counts, at whatever depth and even before the result. It is read as a decimal prefix: " -4x"
    // gives -4, an empty element 0, and 99999999999 is held at INT32_MAX. With code "7" a Num is
    // ignored and num keeps 77. Unlike in the list reply, names count here: a code on an element
    // called "other" is not found.
    const Row rows[] = {
        {Coded("0"), 1, 77},
        {Coded("3"), 3, 77},
        {Coded("7"), 7, 77},
        {"<response><result code=\"8\">x</result><Num>12</Num></response>", 8, 12},
        {"<response><result code=\"8\"/><a><b><Num> -4x</Num></b></a><Num>9</Num></response>", 8, -4},
        {"<response><Num>5</Num><result code=\"8\"/></response>", 8, 5},
        {"<response><result code=\"8\"/><Num/></response>", 8, 0},
        {"<response><result code=\"8\"/><Num>99999999999</Num></response>", 8, INT32_MAX},
        {"<response><result code=\"8\"/></response>", 0, 77},
        {"<response><result code=\"8\"/><num>3</num></response>", 0, 77},
        {"<response><result code=\"7\"/><Num>3</Num></response>", 7, 77},
        {Coded("5"), 0, 77},
        {Coded(""), 0, 77},
        {Coded("00"), 0, 77},
        {Coded(" 0"), 0, 77},
        {Coded(" 8"), 0, 77},
        {"<response><result>x</result></response>", 0, 77},
        {"<response><other code=\"0\"/></response>", 0, 77},
        {"not XML", 0, 77},
    };
    const GuidInfo gu = SampleGu();
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (auto call : {QN_ZAVE_AddGuidInfo, QN_ZAVE_PropGuidInfo}) {
        for (const Row& row : rows) {
            // Set anew for each row, so a value written by an earlier row cannot pass for one
            // written by this row.
            int32_t num = 77;
            s.server.ExpectRequest().Reply(row.body);
            EXPECT_EQ(call(s.handle, &gu, &num), row.result) << row.body;
            EXPECT_EQ(num, row.num) << row.body;
        }
        // A caller that passes no num still gets the code "8".
        s.server.ExpectRequest().Reply("<response><result code=\"8\"/><Num>4</Num></response>");
        EXPECT_EQ(call(s.handle, &gu, nullptr), 8);
    }
    // Closing the connection ends the session for further calls, so each export gets a session of
    // its own. A lost reply gives 0 and leaves num alone.
    for (auto call : {QN_ZAVE_AddGuidInfo, QN_ZAVE_PropGuidInfo}) {
        LoopbackSession fresh;
        ASSERT_NE(fresh.handle, nullptr);
        int32_t num = 77;
        fresh.server.ExpectRequest().Close();
        EXPECT_EQ(call(fresh.handle, &gu, &num), 0);
        EXPECT_EQ(num, 77);
    }
}

TEST(GuCodes, DeleteSucceedsOnZeroOnly) {
    // The delete has a narrower rule than the uploads: codes 3, 7 and 8, which those pass back to
    // the caller, are plain failures here.
    const std::pair<std::string, int32_t> rows[] = {
        {Coded("0"), 1},  {Coded("3"), 0},  {Coded("7"), 0},  {Coded("8"), 0},
        {Coded(""), 0},   {Coded("00"), 0}, {Coded(" 0"), 0}, {"<response><result/></response>", 0},
        {"not XML", 0},   {"<response/>", 0},
    };
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const auto& [body, result] : rows) {
        s.server.ExpectRequest().Reply(body);
        EXPECT_EQ(QN_ZAVE_DeleGuidInfo(s.handle, "g", "d"), result) << body;
    }
    // A separate session again, since the server hangs up on it instead of replying.
    LoopbackSession fresh;
    ASSERT_NE(fresh.handle, nullptr);
    fresh.server.ExpectRequest().Close();
    EXPECT_EQ(QN_ZAVE_DeleGuidInfo(fresh.handle, "g", "d"), 0);
}

// The add, the edit and the delete read replies of up to 4,096 and 1,024 bytes.
TEST(GuCodes, ReplyLimits) {
    const GuidInfo gu = SampleGu();
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    int32_t num = 0;
    // Each pair sends one byte too many and then exactly the limit. All four replies use one
    // session, so the bytes of a reply that was too large must not be left over for the next call
    // to read as its own.
    s.server.ExpectRequest().Send(devtest::PaddedReply(Coded("0"), 4097));
    EXPECT_EQ(QN_ZAVE_AddGuidInfo(s.handle, &gu, &num), 0);
    s.server.ExpectRequest().Send(devtest::PaddedReply(Coded("0"), 4096));
    EXPECT_EQ(QN_ZAVE_PropGuidInfo(s.handle, &gu, &num), 1);
    s.server.ExpectRequest().Send(devtest::PaddedReply(Coded("0"), 1025));
    EXPECT_EQ(QN_ZAVE_DeleGuidInfo(s.handle, "g", "d"), 0);
    s.server.ExpectRequest().Send(devtest::PaddedReply(Coded("0"), 1024));
    EXPECT_EQ(QN_ZAVE_DeleGuidInfo(s.handle, "g", "d"), 1);
}

TEST(GuCodes, TraceNotes) {
    const GuidInfo gu = SampleGu();
    // The trace of a message is the complete request as sent, followed by a newline.
    const std::string addMessage = Post("AddTask", kGuParams) + "\n";
    const std::string editMessage = Post("EditTask", kGuParams) + "\n";
    int32_t num = 0;
    {
        LoopbackSession s;
        ASSERT_NE(s.handle, nullptr);
        {
            TraceCapture trace;
            s.server.ExpectRequest().Reply(Coded("0"));
            EXPECT_EQ(QN_ZAVE_AddGuidInfo(s.handle, &gu, &num), 1);
            // The order is part of the expectation: the parameters first, then the whole message,
            // and the closing note once the read is over.
            EXPECT_EQ(trace.Texts(), (std::vector<std::string>{"AddGuid:::" + kGuParams + "\n", addMessage,
                                                               "finished Add GU\n"}));
        }
        {
            TraceCapture trace;
            s.server.ExpectRequest().Reply(Coded("0"));
            EXPECT_EQ(QN_ZAVE_PropGuidInfo(s.handle, &gu, &num), 1);
            // The edit writes the note of its parameters but has no closing note, so two texts are
            // expected, not three.
            EXPECT_EQ(trace.Texts(), (std::vector<std::string>{"PropGuid:::" + kGuParams + "\n", editMessage}));
        }
        {
            // A reply too large for the buffer is a read that gave nothing: the note is written.
            TraceCapture trace;
            s.server.ExpectRequest().Send(devtest::PaddedReply(Coded("0"), 5000));
            EXPECT_EQ(QN_ZAVE_AddGuidInfo(s.handle, &gu, &num), 0);
            EXPECT_EQ(trace.Texts().back(), "finished Add GU\n");
        }
        {
            TraceCapture trace;
            s.server.ExpectRequest().Reply(Coded("0"));
            EXPECT_EQ(QN_ZAVE_DeleGuidInfo(s.handle, "g", "d"), 1);
            // The delete traces its message and nothing else.
            EXPECT_EQ(trace.Texts(), std::vector<std::string>{Get("DeleteTask", "GUID=g&DomainID=d") + "\n"});
        }
    }
    {
        // No reply: the add still notes the end of its read; the edit has no such note.
        LoopbackSession s;
        ASSERT_NE(s.handle, nullptr);
        s.server.ExpectRequest().Close();
        // Created after the login, so that the login's own message is not among the texts.
        TraceCapture trace;
        EXPECT_EQ(QN_ZAVE_AddGuidInfo(s.handle, &gu, &num), 0);
        // This runs on the connection the server has already closed. The call fails, yet both of
        // its texts are expected: the trace does not depend on a reply coming back.
        EXPECT_EQ(QN_ZAVE_PropGuidInfo(s.handle, &gu, &num), 0);
        EXPECT_EQ(trace.Texts(), (std::vector<std::string>{"AddGuid:::" + kGuParams + "\n", addMessage,
                                                           "finished Add GU\n", "PropGuid:::" + kGuParams + "\n",
                                                           editMessage}));
    }
}

// ---- The list ------------------------------------------------------------------------

TEST(QuerGuidInfo, RecordsAndRules) {
    // The records are the Show() strings expected from the start of the array. Array entries
    // beyond them must be untouched, also when the call fails.
    struct Row {
        const char* name;
        std::string reply;
        int32_t result;
        // Records are stored as they are read, so a failure at the second leaves the first in the
        // array. The count is written at the end of a successful read, which is why such rows pair
        // one record with a count of -1.
        std::vector<std::string> records;
        int32_t count;  // -1: not written
    };
    // The reply is read by position, so the white space between elements must not count as
    // children. If it did, the second child of the response would no longer be the parameters.
    const std::string indented = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<response>\r\n  <result code=\"0\">x"
                                 "</result>\r\n  <parameters>\r\n    <GUList>\r\n      " +
                                 GuElement() + "\r\n      " + GuElement({{"GUID", "G2"}}) +
                                 "\r\n    </GUList>\r\n  </parameters>\r\n</response>\r\n";
    // An empty or "NULL" text is stored as "NULL", except in Description and AlarmText, where both
    // give an empty text; a missing DomainID gives "NULL" too. GUType is 1 when empty, and
    // otherwise a decimal prefix: "  -3z" gives -3, and "x" or "NULL" gives 0. A response without
    // children succeeds but leaves the count alone, while an empty list node sets it to 0. In
    // "names play no part" the records come from the first child of the second child, so the one
    // in the later sibling is not read.
    const Row rows[] = {
        {"two records", GuList("0", GuElement() + GuElement({{"GUID", "G2"}, {"GUType", "5"}})), 1,
         {kDefaultRecord, "N1|G2|5|P1|D1|W1|desc|alarm|S0|S1|S2|R2"}, 2},
        {"indented reads like compact", indented, 1, {kDefaultRecord, "N1|G2|2|P1|D1|W1|desc|alarm|S0|S1|S2|R2"}, 2},
        {"missing optional attributes",
         GuList("0", GuElement({{"DomainID", kLeave}, {"Description", kLeave}, {"AlarmText", kLeave}})), 1,
         {"N1|G1|2|P1|NULL|W1|||S0|S1|S2|R2"}, 1},
        {"the rules of the values",
         GuList("0", GuElement({{"GUType", ""}, {"Description", "NULL"}, {"AlarmText", ""}, {"WndModeID", ""}})),
         1, {"N1|G1|1|P1|D1|NULL|||S0|S1|S2|R2"}, 1},
        {"every text empty",
         GuList("0", GuElement({{"DomainID", ""}, {"GUID", ""}, {"GUName", ""}, {"GUType", ""}, {"PUID", ""},
                                {"WndModeID", ""}, {"Description", ""}, {"AlarmText", ""}, {"MSUID0", ""},
                                {"MSUID1", ""}, {"MSUID2", ""}, {"Reserve2", ""}})),
         1, {"NULL|NULL|1|NULL|NULL|NULL|||NULL|NULL|NULL|NULL"}, 1},
        {"every text NULL",
         GuList("0", GuElement({{"DomainID", "NULL"}, {"GUID", "NULL"}, {"GUName", "NULL"}, {"GUType", "NULL"},
                                {"PUID", "NULL"}, {"WndModeID", "NULL"}, {"Description", "NULL"},
                                {"AlarmText", "NULL"}, {"MSUID0", "NULL"}, {"MSUID1", "NULL"}, {"MSUID2", "NULL"},
                                {"Reserve2", "NULL"}})),
         1, {"NULL|NULL|0|NULL|NULL|NULL|||NULL|NULL|NULL|NULL"}, 1},
        {"decimal GUType", GuList("0", GuElement({{"GUType", "  -3z"}}) + GuElement({{"GUType", "x"}})), 1,
         {"N1|G1|-3|P1|D1|W1|desc|alarm|S0|S1|S2|R2", "N1|G1|0|P1|D1|W1|desc|alarm|S0|S1|S2|R2"}, 2},
        {"texts are cut to their fields",
         GuList("0", GuElement({{"GUID", std::string(40, 'g')}, {"Description", std::string(1100, 'd')},
                                {"MSUID2", std::string(64, 'm')}})),
         1,
         {"N1|" + std::string(31, 'g') + "|2|P1|D1|W1|" + std::string(1023, 'd') + "|alarm|S0|S1|" +
          std::string(63, 'm') + "|R2"},
         1},
        {"list node without children", GuList("0", ""), 1, {}, 0},
        {"response without children", "<response/>", 1, {}, -1},
        {"response with only white space", "<response>\n  \n</response>", 1, {}, -1},
        {"code 00", GuList("00", GuElement()), 0, {}, -1},
        {"code blank 0", GuList(" 0", GuElement()), 0, {}, -1},
        {"code 3", GuList("3", GuElement()), 0, {}, -1},
        {"empty code", GuList("", GuElement()), 0, {}, -1},
        {"no code", "<response><result/><p><l>" + GuElement() + "</l></p></response>", 0, {}, -1},
        {"missing GUID fails, earlier records stay", GuList("0", GuElement() + GuElement({{"GUID", kLeave}})), 0,
         {kDefaultRecord}, -1},
        {"a comment record node fails", GuList("0", GuElement() + "<!--c-->" + GuElement()), 0, {kDefaultRecord}, -1},
        {"a text record node fails", GuList("0", "text"), 0, {}, -1},
        {"first child is text", "<response>t<p><l>" + GuElement() + "</l></p></response>", 0, {}, -1},
        {"no second child", "<response><result code=\"0\"/></response>", 0, {}, -1},
        {"second child without children", "<response><result code=\"0\"/><parameters/></response>", 0, {}, -1},
        {"names play no part",
         "<response><a code=\"0\"/><b><c>" + GuElement({}, "x") + GuElement({{"GUID", "G3"}}, "y") + "</c><d>" +
             GuElement() + "</d></b></response>",
         1, {kDefaultRecord, "N1|G3|2|P1|D1|W1|desc|alarm|S0|S1|S2|R2"}, 2},
        {"the first response element", "<root>" + GuList("0", GuElement()) + GuList("7", "") + "</root>", 1,
         {kDefaultRecord}, 1},
        {"no response element", "<reply><result code=\"0\"/><p><l>" + GuElement() + "</l></p></reply>", 0, {}, -1},
        {"not XML", "no XML here", 0, {}, -1},
    };
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const Row& row : rows) {
        // Four entries are more than any row fills, so each row also checks that nothing is
        // written behind its last record.
        std::vector<GuidInfo> list = Sentinels(4);
        int32_t count = 99;
        s.server.ExpectRequest().Reply(row.reply);
        EXPECT_EQ(QN_ZAVE_QuerGuidInfo(s.handle, "d1", "", list.data(), 0, &count), row.result) << row.name;
        // A count of -1 in the row stands for the preset 99, meaning the query must not have
        // written it.
        EXPECT_EQ(count, row.count < 0 ? 99 : row.count) << row.name;
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (i < row.records.size())
                EXPECT_EQ(Show(list[i]), row.records[i]) << row.name << " record " << i;
            else
                EXPECT_TRUE(Untouched(list[i])) << row.name << " record " << i;
        }
        EXPECT_EQ(s.LastRequest(), Get("QueryTask", "DomainID=d1&sign=0")) << row.name;
    }
}

TEST(QuerGuidInfo, EveryRequiredAttributeIsRequired) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    // The faulty record sits between two good ones. The first is stored, the faulty one is not
    // even partly written, so its required attributes are checked before its entry is touched, and
    // the third is not reached.
    for (const char* name : kRequiredGuAttrs) {
        std::vector<GuidInfo> list = Sentinels(3);
        int32_t count = 99;
        s.server.ExpectRequest().Reply(GuList("0", GuElement() + GuElement({{name, kLeave}}) + GuElement()));
        EXPECT_EQ(QN_ZAVE_QuerGuidInfo(s.handle, "d", "a", list.data(), 1, &count), 0) << name;
        EXPECT_EQ(count, 99) << name;
        EXPECT_EQ(Show(list[0]), kDefaultRecord) << name;
        EXPECT_TRUE(Untouched(list[1])) << name;
        EXPECT_TRUE(Untouched(list[2])) << name;
    }
}

TEST(QuerGuidInfo, ArrayCapacity) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    std::string filler;
    // These elements have no attributes, so they count as list nodes but fail as records. That
    // lets the test tell a refusal for size from a failure while reading.
    for (int i = 0; i < ZAVE_GU_LIST_MAX; ++i) filler += "<a/>";
    // One entry more than the query may fill, so a write past the limit would land inside this
    // array and show there.
    std::vector<GuidInfo> list = Sentinels(ZAVE_GU_LIST_MAX + 1);
    int32_t count = 99;
    s.server.ExpectRequest().Reply(GuList("0", GuElement() + filler));
    EXPECT_EQ(QN_ZAVE_QuerGuidInfo(s.handle, "d", "", list.data(), 0, &count), 0);
    EXPECT_EQ(count, 99);
    // One record and ZAVE_GU_LIST_MAX fillers are one node too many. The number of nodes is
    // checked before the first record is stored, so even the good one is missing.
    EXPECT_TRUE(Untouched(list[0]));
    // Takes off one "<a/>", which is 4 characters, and leaves exactly ZAVE_GU_LIST_MAX nodes. The
    // call still gives 0, but now because the second node lacks its attributes; the stored first
    // record shows that the size was accepted.
    filler.resize(filler.size() - 4);
    s.server.ExpectRequest().Reply(GuList("0", GuElement() + filler));
    EXPECT_EQ(QN_ZAVE_QuerGuidInfo(s.handle, "d", "", list.data(), 0, &count), 0);
    EXPECT_EQ(Show(list[0]), kDefaultRecord);
    EXPECT_TRUE(Untouched(list[1]));
}

// The reply, header included, must fit 409,600 bytes.
TEST(QuerGuidInfo, ReplyLimit) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    std::vector<GuidInfo> list = Sentinels(1);
    int32_t count = 99;
    // One byte over the limit gives 0 without storing a record. The same list in a reply one byte
    // shorter is read in full, on the same session.
    s.server.ExpectRequest().Send(devtest::PaddedReply(GuList("0", GuElement()), 409601));
    EXPECT_EQ(QN_ZAVE_QuerGuidInfo(s.handle, "d", "", list.data(), 0, &count), 0);
    EXPECT_TRUE(Untouched(list[0]));
    s.server.ExpectRequest().Send(devtest::PaddedReply(GuList("0", GuElement()), 409600));
    EXPECT_EQ(QN_ZAVE_QuerGuidInfo(s.handle, "d", "", list.data(), 0, &count), 1);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(Show(list[0]), kDefaultRecord);

    LoopbackSession fresh;
    ASSERT_NE(fresh.handle, nullptr);
    fresh.server.ExpectRequest().Close();
    EXPECT_EQ(QN_ZAVE_QuerGuidInfo(fresh.handle, "d", "", list.data(), 0, &count), 0);
    // Still the 1 from the successful query above: a lost connection does not reset the count.
    EXPECT_EQ(count, 1);
}

TEST(QuerGuidInfo, InitialisesComItself) {
    // Each thread stores its results here and they are checked after the join. If a login fails,
    // its thread returns early and the -1 left behind fails the checks below.
    int32_t deleteWithoutCom = -1;
    int32_t addWithoutCom = -1;
    int32_t fresh = -1;
    int32_t deleteAfterwards = -1;
    int32_t multithreaded = -1;
    // COM start-up belongs to a thread, so a new thread gives a known state whatever the test's
    // own thread has done. The order of the calls is the point: the delete and the add fail before
    // the query, and the delete succeeds after it, so the query's start-up outlasts the query.
    std::thread([&] {
        LoopbackSession s(false);
        if (s.handle == nullptr) return;
        const GuidInfo gu = SampleGu();
        int32_t num = 77;
        s.server.ExpectRequest().Reply(Coded("0"));
        deleteWithoutCom = QN_ZAVE_DeleGuidInfo(s.handle, "g", "d");
        s.server.ExpectRequest().Reply("<response><result code=\"8\"/><Num>1</Num></response>");
        addWithoutCom = QN_ZAVE_AddGuidInfo(s.handle, &gu, &num);
        // Tells a num that was written despite the failure (-2) from a plain 0.
        if (num != 77) addWithoutCom = -2;
        std::vector<GuidInfo> list(1);
        int32_t count = 0;
        s.server.ExpectRequest().Reply(GuList("0", GuElement()));
        fresh = QN_ZAVE_QuerGuidInfo(s.handle, "d", "", list.data(), 0, &count);
        s.server.ExpectRequest().Reply(Coded("0"));
        deleteAfterwards = QN_ZAVE_DeleGuidInfo(s.handle, "g", "d");
    }).join();
    std::thread([&] {
        // COM does not let a thread change its apartment model once it is set. On a thread that is
        // already multithreaded the query gives 0, and neither the array nor the count is written,
        // though the reply is a good one.
        zplat::CoInitializeEx(nullptr, zplat::COINIT_MULTITHREADED);
        {
            LoopbackSession s(false);
            if (s.handle == nullptr) return;
            std::vector<GuidInfo> list = Sentinels(1);
            int32_t count = 99;
            s.server.ExpectRequest().Reply(GuList("0", GuElement()));
            multithreaded = QN_ZAVE_QuerGuidInfo(s.handle, "d", "", list.data(), 0, &count);
            if (count != 99 || !Untouched(list[0])) multithreaded = -2;
        }
        zplat::CoUninitialize();
    }).join();
    EXPECT_EQ(deleteWithoutCom, 0);
    EXPECT_EQ(addWithoutCom, 0);
    EXPECT_EQ(fresh, 1);
    EXPECT_EQ(deleteAfterwards, 1);
    EXPECT_EQ(multithreaded, 0);
}

TEST(QuerNextGuidInfo, ReturnsOneSendsNothingAndDrains) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    // A reply nobody asked for, such as an earlier call could leave behind. It is not XML, so a
    // later call that read it as its own would fail.
    s.server.Send(HttpReply("stale, not XML"));
    // Waits until the bytes are at the client's end. Without this the export could run before they
    // arrive and find nothing to discard.
    ASSERT_TRUE(ztest::WaitArrived(s.handle));
    EXPECT_EQ(QN_ZAVE_QuerNextGuidInfo(s.handle, 1, 2, 3, 4, 5), 1);
    EXPECT_FALSE(ztest::WaitArrived(s.handle, 0));  // the export itself discarded it
    EXPECT_EQ(s.SettledReceivedAfterLogin(), "");
    // The delete must get its own reply. Had the stale one still been waiting, the delete would
    // have read that and given 0.
    s.server.ExpectRequest().Reply(Coded("0"));
    EXPECT_EQ(QN_ZAVE_DeleGuidInfo(s.handle, "g", "d"), 1);
    // The one request is the delete, which confirms that the call before it sent nothing.
    EXPECT_EQ(s.Requests().size(), 1u);
}

}  // namespace
