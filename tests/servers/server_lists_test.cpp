// The MSU and MDU lists of a domain through the exports, against the scripted server.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "servers_test_support.h"
#include "support/session_fixture.h"
#include "zave/servers.h"
#include "zplat/com.h"

namespace {

using stest::Get;
using stest::Text;
using ztest::HttpReply;
using ztest::LoopbackSession;

// A negative number cannot be a record count, so finding it afterwards means that the call stored
// nothing. That keeps "no count stored" apart from a stored count of 0.
constexpr int32_t kUntouched = -7;
// More slots than the two records that the longest table row yields. At least one slot therefore
// keeps its fill pattern, and that is where RunList stops reading.
constexpr std::size_t kSlots = 8;

using Children = std::vector<std::pair<std::string, std::string>>;

// An element with the children given, each <name>text</name>.
std::string Element(const std::string& name, const Children& children) {
    // Names and texts go in unescaped, so a text holding markup becomes real child nodes; the rows
    // with "a<b>c</b>d" and a nested Name rely on this.
    std::string xml = "<" + name + ">";
    for (const auto& [child, text] : children) xml += "<" + child + ">" + text + "</" + child + ">";
    return xml + "</" + name + ">";
}

// The usual list reply: the code on "result", the servers inside the second child.
std::string List(const std::string& items, const std::string& code = "0") {
    // The code is put in as given, so rows can pass values such as "00", " 0" or an empty text.
    return "<response><result code=\"" + code + "\">ok</result><List>" + items + "</List></response>";
}

// The expected strings of the MSU rows follow this field order: Name comes before MSUID, and
// MSULimit before VodLimit. kFullMsu reads "store|m1|d1|9000|30|512|64|1|15". Changing the order
// means changing each expected MSU string.
std::string Show(const MsuInfo& m) {
    return Text(m.Name) + "|" + Text(m.MSUID) + "|" + Text(m.DomainID) + "|" + std::to_string(m.BasePort) + "|" +
           std::to_string(m.HeartFreq) + "|" + std::to_string(m.MSULimit) + "|" + std::to_string(m.VodLimit) + "|" +
           std::to_string(m.IsSaveRunState) + "|" + std::to_string(m.Inter);
}
// Here MDUID comes before Name, the reverse of the MSU form, and the two numbers after HeartFreq
// are ClientNum and CameraNum.
std::string Show(const MduInfo& m) {
    return Text(m.MDUID) + "|" + Text(m.Name) + "|" + Text(m.DomainID) + "|" + std::to_string(m.BasePort) + "|" +
           std::to_string(m.HeartFreq) + "|" + std::to_string(m.ClientNum) + "|" + std::to_string(m.CameraNum) + "|" +
           std::to_string(m.IsSaveRunState) + "|" + std::to_string(m.Inter);
}

// The children stand in another order than the fields in Show, so the expected record comes out
// only if they are matched by name. MSUIP is sent too but does not appear in the string that Show
// makes.
const Children kFullMsu = {{"MSUID", "m1"},         {"BasePort", "9000"}, {"DomainID", "d1"}, {"Name", "store"},
                           {"MSUIP", "1.2.3.4"},    {"HeartFreq", "30"},  {"VodLimit", "64"}, {"MSULimit", "512"},
                           {"IsSaveRunState", "1"}, {"Inter", "15"}};

// What one list query gives: its result, the records written and the count afterwards.
struct Outcome {
    int32_t result;
    // The records as Show strings, so that a mismatch prints readable fields instead of raw bytes.
    std::vector<std::string> records;
    int32_t count;
};

// Runs `query` into an array of kSlots records filled with 0x55 bytes; `reply` (when not null)
// is scripted as the answer first.
template <class Record, class Query>
Outcome RunList(LoopbackSession& s, const std::string* reply, Query query) {
    std::vector<Record> out(kSlots);
    // Each query gets a freshly patterned array, so records from an earlier row cannot be mistaken
    // for new ones.
    std::memset(out.data(), 0x55, sizeof(Record) * kSlots);
    std::vector<unsigned char> untouched(sizeof(Record));
    // Keeps the byte image of an unwritten record, against which the slots are compared after the
    // call.
    std::memcpy(untouched.data(), out.data(), sizeof(Record));
    int32_t count = kUntouched;
    // A null reply means that the caller has already scripted the answer, as the tests with broken
    // or oversized replies do.
    if (reply != nullptr) s.server.ExpectRequest().Reply(*reply);
    // The braces matter: a braced list is evaluated from left to right, so the query has run
    // before count is read. With count taken earlier, the outcome would hold kUntouched even after
    // a success.
    Outcome outcome{query(s.handle, out.data(), &count), {}, count};
    for (const Record& record : out) {
        // Stops at the first slot whose bytes are all unchanged. A record counts as written as
        // soon as one byte differs, and records behind a gap would not be seen.
        if (std::memcmp(&record, untouched.data(), sizeof(Record)) == 0) break;
        outcome.records.push_back(Show(record));
    }
    return outcome;
}

// The 5 and the 6 leave no trace in the request: RequestBytes expects nothing but the DomainID,
// and calls that pass 0 for both get their lists in the same way.
int32_t MsuQuery(ZaveHandle h, MsuInfo* out, int32_t* count) { return QN_ZAVE_QuerMsuInfo(h, "d1", 5, out, 6, count); }
int32_t MduQuery(ZaveHandle h, MduInfo* out, int32_t* count) { return QN_ZAVE_QuerMduInfo(h, "d1", 5, out, 6, count); }

// Scripts the reply and runs the query in one step. The session stays in step only while one
// request takes one scripted answer.
Outcome QueryMsus(LoopbackSession& s, const std::string& reply) { return RunList<MsuInfo>(s, &reply, MsuQuery); }
Outcome QueryMdus(LoopbackSession& s, const std::string& reply) { return RunList<MduInfo>(s, &reply, MduQuery); }

// One line of the record tables: the reply to script and the three parts of the Outcome expected
// from it.
struct Row {
    const char* name;
    std::string reply;
    int32_t result;
    std::vector<std::string> records;
    // kUntouched where the call must leave the caller's count alone, otherwise the number that it
    // has to store.
    int32_t count;
};

// Uses EXPECT only, so a wrong row reports its differences and the rows after it still run.
void Check(const Row& row, const Outcome& got) {
    EXPECT_EQ(got.result, row.result) << row.name;
    EXPECT_EQ(got.records, row.records) << row.name;
    EXPECT_EQ(got.count, row.count) << row.name;
}

TEST(ServerLists, RequestBytes) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    // An empty response element is the shortest reply that counts as success, so the request can
    // be checked without any records.
    QueryMsus(s, "<response/>");
    EXPECT_EQ(s.LastRequest(), Get("QueryMSU", "DomainID=d1"));
    QueryMdus(s, "<response/>");
    EXPECT_EQ(s.LastRequest(), Get("QueryMDU", "DomainID=d1"));
    MsuInfo out[1];
    int32_t count = 0;
    // One slot is enough for the array here, since this reply yields no record. The domain's "&"
    // and blank must reach the server unescaped.
    s.server.ExpectRequest().Reply("<response/>");
    EXPECT_EQ(QN_ZAVE_QuerMsuInfo(s.handle, "a&b c", 0, out, 0, &count), 1);
    EXPECT_EQ(s.LastRequest(), Get("QueryMSU", "DomainID=a&b c"));
}

// The envelope rules, the same for both kinds.
TEST(ServerLists, EnvelopeRules) {
    const std::string msu = Element("MSU", kFullMsu);
    // Six children are the least that an MDU element needs, and their names are free, so this
    // element is valid and any failure below comes from the envelope.
    const std::string mdu = Element("MDU", {{"a", "u1"}, {"b", "1"}, {"c", "n"}, {"d", "x"}, {"e", "d"}, {"f", "2"}});
    struct Case {
        const char* name;
        // Builds the reply around the server element handed in, which lets one case serve both
        // kinds. The lambdas must stay without captures to convert to this plain function pointer.
        std::string (*reply)(const std::string& server);
        int32_t result;
        int32_t count;
        // Whether one record is expected. Only the number of records is checked here; their fields
        // belong to the record tests.
        bool filled;
    };
    // A response with no children at all succeeds with nothing stored, whereas one that has a
    // result but an absent or childless second child fails. The first child must carry the code
    // "0" exactly, and the servers are looked for in the second child, whatever its name.
    const Case cases[] = {
        {"response without children", [](const std::string&) { return std::string("<response/>"); }, 1, kUntouched,
         false},
        {"second child without children",
         [](const std::string&) { return std::string("<response><result code=\"0\"/><List/></response>"); }, 0,
         kUntouched, false},
        {"no second child", [](const std::string&) { return std::string("<response><result code=\"0\"/></response>"); },
         0, kUntouched, false},
        {"code 00", [](const std::string& x) { return List(x, "00"); }, 0, kUntouched, false},
        {"code blank 0", [](const std::string& x) { return List(x, " 0"); }, 0, kUntouched, false},
        {"code 3", [](const std::string& x) { return List(x, "3"); }, 0, kUntouched, false},
        {"empty code", [](const std::string& x) { return List(x, ""); }, 0, kUntouched, false},
        {"first child without code",
         [](const std::string& x) { return "<response><result>ok</result><List>" + x + "</List></response>"; }, 0,
         kUntouched, false},
        {"first child a text node",
         [](const std::string& x) { return "<response>text<List>" + x + "</List></response>"; }, 0, kUntouched, false},
        {"no response element", [](const std::string& x) { return "<reply><r code=\"0\"/><L>" + x + "</L></reply>"; },
         0, kUntouched, false},
        {"not XML", [](const std::string&) { return std::string("<response><result code=\"0\">"); }, 0, kUntouched,
         false},
        {"names of the first two children do not matter",
         [](const std::string& x) { return "<response><r code=\"0\"/><q>" + x + "</q><List/></response>"; }, 1, 1,
         true},
        {"response found anywhere",
         [](const std::string& x) { return "<outer><response><r code=\"0\"/><q>" + x + "</q></response></outer>"; }, 1,
         1, true},
        {"indented",
         [](const std::string& x) {
             // The line breaks and blanks between the elements must not count as children. If they
             // did, the first child of response would be text, and the query would fail as in the
             // text node case above.
             return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<response>\r\n  <result code=\"0\"/>\r\n  "
                    "<List>\r\n  " +
                    x + "\r\n  </List>\r\n</response>\r\n";
         },
         1, 1, true},
    };
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const Case& c : cases) {
        // The 14 cases run for both kinds, 28 exchanges on one session, so a failed envelope must
        // not disturb the query after it.
        for (bool isMsu : {true, false}) {
            const Outcome got = isMsu ? QueryMsus(s, c.reply(msu)) : QueryMdus(s, c.reply(mdu));
            const std::string name = std::string(c.name) + (isMsu ? " (MSU)" : " (MDU)");
            EXPECT_EQ(got.result, c.result) << name;
            EXPECT_EQ(got.count, c.count) << name;
            EXPECT_EQ(got.records.size(), c.filled ? 1u : 0u) << name;
        }
    }
}

// MSU children are matched by exact name, and their texts are held from one element to the next.
// An element that gives only MSUID and Name after a full one therefore repeats the full one's
// ports and limits, and an empty child is the way to drop a held text.
TEST(ServerLists, MsuRecords) {
    const std::string full = "store|m1|d1|9000|30|512|64|1|15";
    // Longer than the text fields: of the 40 characters, 31 remain in the record.
    const std::string longText(40, 'L');
    // Missing and empty texts give "NULL", 0, or the defaults 256 for MSULimit, 128 for VodLimit
    // and 20 for Inter. A text that is no number gives 0 instead: MSULimit "x" becomes 0, not 256.
    // Values beyond the 32-bit range stop at its ends. As for the count, a list of nothing but
    // empty MSU elements leaves it alone, while a node of another name stores the count reached so
    // far, even if that is 0.
    const Row rows[] = {
        {"one full element", List(Element("MSU", kFullMsu)), 1, {full}, 1},
        {"defaults of an element with one child",
         List(Element("MSU", {{"Other", "x"}})),
         1,
         {"NULL|NULL|NULL|0|0|256|128|0|20"},
         1},
        {"empty texts take the defaults",
         List(Element("MSU", {{"Name", ""},
                              {"MSUID", ""},
                              {"DomainID", ""},
                              {"BasePort", ""},
                              {"HeartFreq", ""},
                              {"MSULimit", ""},
                              {"VodLimit", ""},
                              {"IsSaveRunState", ""},
                              {"Inter", ""}})),
         1,
         {"NULL|NULL|NULL|0|0|256|128|0|20"},
         1},
        {"MSULimit empty, VodLimit 40",
         List(Element("MSU", {{"MSULimit", ""}, {"VodLimit", "40"}})),
         1,
         {"NULL|NULL|NULL|0|0|256|40|0|20"},
         1},
        {"MSULimit 300, VodLimit empty",
         List(Element("MSU", {{"MSULimit", "300"}, {"VodLimit", ""}})),
         1,
         {"NULL|NULL|NULL|0|0|300|128|0|20"},
         1},
        {"numbers in the manner of atoi",
         List(Element("MSU", {{"BasePort", " 42abc"},
                              {"HeartFreq", "-7"},
                              {"MSULimit", "x"},
                              {"VodLimit", "+3"},
                              {"IsSaveRunState", "99999999999"},
                              {"Inter", "-99999999999"}})),
         1,
         {"NULL|NULL|NULL|42|-7|0|3|" + std::to_string(INT32_MAX) + "|" + std::to_string(INT32_MIN)},
         1},
        {"texts cut to the field",
         List(Element("MSU", {{"Name", longText}, {"MSUID", longText}})),
         1,
         {longText.substr(0, 31) + "|" + longText.substr(0, 31) + "|NULL|0|0|256|128|0|20"},
         1},
        {"a later child of the same name wins",
         List(Element("MSU", {{"Name", "a"}, {"Name", "b"}})),
         1,
         {"b|NULL|NULL|0|0|256|128|0|20"},
         1},
        {"names compared exactly",
         List(Element("MSU", {{"name", "a"}, {"MSUId", "b"}, {"Name", "c"}})),
         1,
         {"c|NULL|NULL|0|0|256|128|0|20"},
         1},
        {"texts held from the earlier element",
         List(Element("MSU", kFullMsu) + Element("MSU", {{"MSUID", "m2"}, {"Name", "second"}})),
         1,
         {full, "second|m2|d1|9000|30|512|64|1|15"},
         2},
        {"an empty child clears the held text",
         List(Element("MSU", kFullMsu) + Element("MSU", {{"HeartFreq", ""}, {"Name", ""}})),
         1,
         {full, "NULL|m1|d1|9000|0|512|64|1|15"},
         2},
        {"the first element without Name",
         List(Element("MSU", {{"MSUID", "m1"}}) + Element("MSU", kFullMsu)),
         1,
         {"NULL|m1|NULL|0|0|256|128|0|20", full},
         2},
        {"another node between two elements is skipped",
         List(Element("MSU", kFullMsu) + "<Other><Name>x</Name></Other>" + Element("MSU", {{"MSUID", "m2"}})),
         1,
         {full, "store|m2|d1|9000|30|512|64|1|15"},
         2},
        {"a text node is skipped too", List("text" + Element("MSU", kFullMsu)), 1, {full}, 1},
        {"only other nodes store the count 0", List("<Other/><mdu><x/></mdu>"), 1, {}, 0},
        {"only empty elements leave the count", List("<MSU/><MSU></MSU>"), 1, {}, kUntouched},
        {"an empty element is skipped", List("<MSU/>" + Element("MSU", kFullMsu) + "<MSU/>"), 1, {full}, 1},
        {"a node of another name after a record stores the count",
         List(Element("MSU", kFullMsu) + "<MSU/><Other/>"),
         1,
         {full},
         1},
        {"grandchildren are not read",
         List(Element("MSU", {{"Wrap", "<Name>deep</Name>"}})),
         1,
         {"NULL|NULL|NULL|0|0|256|128|0|20"},
         1},
        {"a child's text is its whole text content",
         List(Element("MSU", {{"Name", "a<b>c</b>d"}})),
         1,
         {"acd|NULL|NULL|0|0|256|128|0|20"},
         1},
        {"an element with only a text child is read",
         List("<MSU>text</MSU>"),
         1,
         {"NULL|NULL|NULL|0|0|256|128|0|20"},
         1},
    };
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    // The rows share the session but not their held texts: a row such as "defaults of an element
    // with one child" comes after a full element and must still show the defaults.
    for (const Row& row : rows) Check(row, QueryMsus(s, row.reply));
}

// An MDU is read in two ways at once: five fields by position among the first six children, then
// ClientNum, CameraNum, IsSaveRunState and Inter by name. Unlike with an MSU, the first child of a
// repeated name wins and nothing carries over to the next element.
TEST(ServerLists, MduRecords) {
    // The first six children by position, whatever their names; the fourth is not read.
    const Children six = {{"MDUID", "u1"},      {"BasePort", "8000"}, {"Name", "relay"},
                          {"MDUIP", "9.9.9.9"}, {"DomainID", "d1"},   {"HeartFreq", "15"}};
    Children full = six;
    // The four named children are appended after the six, so the positions of the first six stay
    // as they were.
    full.insert(full.end(), {{"ClientNum", "64"}, {"CameraNum", "32"}, {"IsSaveRunState", "1"}, {"Inter", "25"}});
    // Positions 1, 3, 5, 2 and 6 supply the first five fields in this order, and the named
    // children supply the rest. The address in position 4 does not appear.
    const std::string fullRecord = "u1|relay|d1|8000|15|64|32|1|25";
    const std::string longText(40, 'L');
    // ClientNum and CameraNum default to 256, IsSaveRunState to 0 and Inter to 20. A child named
    // Inter in sixth place fills two fields: its 33 becomes both HeartFreq and Inter. An element
    // with one to five children fails the query, but what came before it stays: a full element
    // followed by one with three children returns 0 with one record written and the count at 1. An
    // element without children is skipped, not failed.
    const Row rows[] = {
        {"one full element", List(Element("MDU", full)), 1, {fullRecord}, 1},
        {"six children, named ones missing", List(Element("MDU", six)), 1, {"u1|relay|d1|8000|15|256|256|0|20"}, 1},
        {"ClientNum empty, no CameraNum or Inter",
         List(Element("MDU",
                      {{"a", "u1"}, {"b", "1"}, {"c", "n"}, {"d", ""}, {"e", "d"}, {"f", "2"}, {"ClientNum", ""}})),
         1,
         {"u1|n|d|1|2|256|256|0|20"},
         1},
        {"positions, not names",
         List(Element("MDU", {{"Name", "id"},
                              {"HeartFreq", "7"},
                              {"MDUID", "nm"},
                              {"x", "y"},
                              {"BasePort", "dom"},
                              {"DomainID", "9"}})),
         1,
         {"id|nm|dom|7|9|256|256|0|20"},
         1},
        {"empty positional texts",
         List(Element("MDU", {{"a", ""}, {"b", ""}, {"c", ""}, {"d", ""}, {"e", ""}, {"f", ""}})),
         1,
         {"NULL|NULL|NULL|0|0|256|256|0|20"},
         1},
        {"a named child among the first six counts for both",
         List(Element("MDU", {{"a", "u1"}, {"b", "1"}, {"c", "n"}, {"d", ""}, {"e", "d"}, {"Inter", "33"}})),
         1,
         {"u1|n|d|1|33|256|256|0|33"},
         1},
        {"the first named child wins",
         List(Element("MDU", {{"a", "u1"},
                              {"b", "1"},
                              {"c", "n"},
                              {"d", ""},
                              {"e", "d"},
                              {"f", "2"},
                              {"ClientNum", "5"},
                              {"ClientNum", "6"}})),
         1,
         {"u1|n|d|1|2|5|256|0|20"},
         1},
        {"nothing held between elements",
         List(Element("MDU", full) + Element("MDU", six)),
         1,
         {fullRecord, "u1|relay|d1|8000|15|256|256|0|20"},
         2},
        {"texts cut to the field",
         List(Element("MDU", {{"a", longText}, {"b", "1"}, {"c", longText}, {"d", ""}, {"e", longText}, {"f", "2"}})),
         1,
         {longText.substr(0, 31) + "|" + longText.substr(0, 31) + "|" + longText.substr(0, 31) + "|1|2|256|256|0|20"},
         1},
        {"numbers in the manner of atoi",
         List(Element("MDU", {{"a", "u"},
                              {"b", " -12x"},
                              {"c", "n"},
                              {"d", ""},
                              {"e", "d"},
                              {"f", "abc"},
                              {"CameraNum", "99999999999"}})),
         1,
         {"u|n|d|-12|0|256|" + std::to_string(INT32_MAX) + "|0|20"},
         1},
        {"three children after a full element fail",
         List(Element("MDU", full) + Element("MDU", {{"a", "u2"}, {"b", "1"}, {"c", "n"}})),
         0,
         {fullRecord},
         1},
        {"five children fail",
         List(Element("MDU", {{"a", "u2"}, {"b", "1"}, {"c", "n"}, {"d", ""}, {"e", "d"}})),
         0,
         {},
         kUntouched},
        {"other nodes and empty elements are skipped",
         List("<Other/>" + Element("MDU", full) + "<MDU/>" + Element("MSU", six) + Element("MDU", six)),
         1,
         {fullRecord, "u1|relay|d1|8000|15|256|256|0|20"},
         2},
        {"only empty elements leave the count", List("<MDU/>"), 1, {}, kUntouched},
    };
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    // A caller must not take a result of 0 to mean an empty array; the failing row with one record
    // is checked for its record and count as well.
    for (const Row& row : rows) Check(row, QueryMdus(s, row.reply));
}

// The text "NULL" is refused as a domain here, although the route calls send it like any other ID.
// Carriage return and line feed are refused because the domain travels in a GET.
TEST(ServerLists, GuardsSendNothing) {
    MsuInfo msus[1];
    MduInfo mdus[1];
    // Shared by the guards and checked once after the loop, so a single guard that stored a count
    // would show.
    int32_t count = kUntouched;
    const std::string longDomain(503, 'd');  // "DomainID=" + 503 = 512 bytes, no room for the NUL
    struct Guard {
        const char* name;
        std::function<int32_t(ZaveHandle)> call;
    };
    // The lambdas capture by reference, which is sound because the arrays, the count and
    // longDomain live until the end of the test.
    const Guard guards[] = {
        {"MSU, null domain", [&](ZaveHandle h) { return QN_ZAVE_QuerMsuInfo(h, nullptr, 0, msus, 0, &count); }},
        {"MSU, empty domain", [&](ZaveHandle h) { return QN_ZAVE_QuerMsuInfo(h, "", 0, msus, 0, &count); }},
        {"MSU, NULL domain", [&](ZaveHandle h) { return QN_ZAVE_QuerMsuInfo(h, "NULL", 0, msus, 0, &count); }},
        {"MSU, null out", [&](ZaveHandle h) { return QN_ZAVE_QuerMsuInfo(h, "d", 0, nullptr, 0, &count); }},
        {"MSU, null count", [&](ZaveHandle h) { return QN_ZAVE_QuerMsuInfo(h, "d", 0, msus, 0, nullptr); }},
        {"MSU, CR in the domain", [&](ZaveHandle h) { return QN_ZAVE_QuerMsuInfo(h, "d\r", 0, msus, 0, &count); }},
        {"MSU, long domain",
         [&](ZaveHandle h) { return QN_ZAVE_QuerMsuInfo(h, longDomain.c_str(), 0, msus, 0, &count); }},
        {"MDU, null domain", [&](ZaveHandle h) { return QN_ZAVE_QuerMduInfo(h, nullptr, 0, mdus, 0, &count); }},
        {"MDU, empty domain", [&](ZaveHandle h) { return QN_ZAVE_QuerMduInfo(h, "", 0, mdus, 0, &count); }},
        {"MDU, NULL domain", [&](ZaveHandle h) { return QN_ZAVE_QuerMduInfo(h, "NULL", 0, mdus, 0, &count); }},
        {"MDU, null out", [&](ZaveHandle h) { return QN_ZAVE_QuerMduInfo(h, "d", 0, nullptr, 0, &count); }},
        {"MDU, null count", [&](ZaveHandle h) { return QN_ZAVE_QuerMduInfo(h, "d", 0, mdus, 0, nullptr); }},
        {"MDU, LF in the domain", [&](ZaveHandle h) { return QN_ZAVE_QuerMduInfo(h, "\nd", 0, mdus, 0, &count); }},
        {"MDU, long domain",
         [&](ZaveHandle h) { return QN_ZAVE_QuerMduInfo(h, longDomain.c_str(), 0, mdus, 0, &count); }},
    };
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    // These calls use the live session; a refusal has to come from the arguments, not from a
    // missing connection.
    for (const Guard& g : guards) EXPECT_EQ(g.call(s.handle), 0) << g.name;
    EXPECT_EQ(count, kUntouched);
    EXPECT_EQ(s.SettledReceivedAfterLogin(), "");
    // The null handle is tried after the check of the sent bytes, since it involves no session.
    EXPECT_EQ(QN_ZAVE_QuerMsuInfo(nullptr, "d", 0, msus, 0, &count), 0);
    EXPECT_EQ(QN_ZAVE_QuerMduInfo(nullptr, "d", 0, mdus, 0, &count), 0);
}

// No whole reply: 0, nothing written.
TEST(ServerLists, NoReply) {
    for (bool isMsu : {true, false}) {
        // A new session for each kind, because the server closes the connection after its broken
        // reply.
        LoopbackSession s;
        ASSERT_NE(s.handle, nullptr);
        // The header promises 100 bytes, but only the 10 of "<response>" arrive before the
        // connection closes. The partial body must not reach the XML step as if it were complete.
        s.server.ExpectRequest().Send("HTTP/1.1 200 OK\r\nContent-Length:100\r\n\r\n<response>").Close();
        // The null reply keeps RunList from scripting a second answer behind the one set up above.
        const Outcome got = isMsu ? RunList<MsuInfo>(s, nullptr, MsuQuery) : RunList<MduInfo>(s, nullptr, MduQuery);
        EXPECT_EQ(got.result, 0);
        EXPECT_EQ(got.count, kUntouched);
        EXPECT_TRUE(got.records.empty());
    }
}

// The caller's array is written for at most ZAVE_SERVER_LIST_MAX records; a longer list
// writes nothing and fails.
TEST(ServerLists, ListCapacity) {
    std::string items;
    // Numbers the servers from 0, so that the last record can be recognised by its ID. With one
    // child each they are read and counted.
    for (int i = 0; i < ZAVE_SERVER_LIST_MAX; ++i) items += "<MSU><MSUID>" + std::to_string(i) + "</MSUID></MSU>";
    // One slot more than the limit, which has to keep its pattern when the list is exactly full.
    std::vector<MsuInfo> out(ZAVE_SERVER_LIST_MAX + 1);
    std::memset(out.data(), 0x55, sizeof(MsuInfo) * out.size());
    int32_t count = kUntouched;
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    // The full list is followed by an empty MSU and a foreign node; neither takes a slot, so the
    // list still fits.
    s.server.ExpectRequest().Reply(List(items + "<MSU/><Other/>"));
    EXPECT_EQ(QN_ZAVE_QuerMsuInfo(s.handle, "d", 0, out.data(), 0, &count), 1);
    EXPECT_EQ(count, ZAVE_SERVER_LIST_MAX);
    EXPECT_EQ(Text(out[ZAVE_SERVER_LIST_MAX - 1].MSUID), std::to_string(ZAVE_SERVER_LIST_MAX - 1));
    EXPECT_EQ(static_cast<unsigned char>(out[ZAVE_SERVER_LIST_MAX].Name[0]), 0x55);

    // The pattern is restored because the first call filled the array; otherwise the check of
    // out[0] after the failing call would see old records.
    std::memset(out.data(), 0x55, sizeof(MsuInfo) * out.size());
    count = kUntouched;
    // This extra element has a child, so it counts, unlike the empty one before, and takes the
    // list one past the limit.
    s.server.ExpectRequest().Reply(List(items + "<MSU><Name>one more</Name></MSU>"));
    EXPECT_EQ(QN_ZAVE_QuerMsuInfo(s.handle, "d", 0, out.data(), 0, &count), 0);
    EXPECT_EQ(count, kUntouched);
    // Even the first record is untouched, so the records that would have fitted are not handed
    // over either. This differs from an MDU element with too few children, which leaves the
    // earlier records in place.
    EXPECT_EQ(static_cast<unsigned char>(out[0].Name[0]), 0x55);

    std::string mdus;
    // The "<=" makes one element more than the limit. Each has its six children, so the failure
    // comes from the length of the list and not from the rule on positions.
    for (int i = 0; i <= ZAVE_SERVER_LIST_MAX; ++i) mdus += "<MDU><a/><b/><c/><d/><e/><f/></MDU>";
    std::vector<MduInfo> mduOut(ZAVE_SERVER_LIST_MAX + 1);
    s.server.ExpectRequest().Reply(List(mdus));
    EXPECT_EQ(QN_ZAVE_QuerMduInfo(s.handle, "d", 0, mduOut.data(), 0, &count), 0);
    // The count still holds the kUntouched set before the MSU call, as that call was not to store
    // anything.
    EXPECT_EQ(count, kUntouched);
}

// The reply must fit 409,600 bytes: exactly that is read, one byte more is dropped and the
// session stays in step.
TEST(ServerLists, ReplyLimit) {
    const std::string xml = List(Element("MSU", kFullMsu));
    // The limit covers the whole reply, headers included, hence a padded reply of exact size
    // instead of a padded body.
    const std::string fits = stest::PaddedReply(xml, 409600);
    const std::string over = stest::PaddedReply(xml, 409601);
    // Both sizes are asserted first, because a padding error of one byte would turn the test into
    // one of some other limit.
    ASSERT_EQ(fits.size(), 409600u);
    ASSERT_EQ(over.size(), 409601u);
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    Row row{"fits", fits, 1, {"store|m1|d1|9000|30|512|64|1|15"}, 1};
    s.server.ExpectRequest().Send(fits);
    // The answer is already scripted by Send, so RunList gets a null reply; the reply text kept in
    // the row is not used by Check.
    Check(row, RunList<MsuInfo>(s, nullptr, MsuQuery));
    s.server.ExpectRequest().Send(over);
    // A single slot will do, since a dropped reply yields no record.
    MsuInfo out[1];
    int32_t count = kUntouched;
    EXPECT_EQ(QN_ZAVE_QuerMsuInfo(s.handle, "d", 0, out, 0, &count), 0);
    EXPECT_EQ(count, kUntouched);
    // An ordinary query follows to show that the oversized reply is off the connection: its
    // remains would otherwise be read as this answer.
    Check(Row{"after the dropped reply", xml, 1, {"store|m1|d1|9000|30|512|64|1|15"}, 1}, QueryMsus(s, xml));
}

// The lists initialise COM themselves once their reply came; in a thread of the other
// apartment kind that fails, after the request has gone out and its reply has been read.
TEST(ServerLists, InitialiseCom) {
    std::vector<int32_t> results;
    std::vector<int32_t> counts;
    std::size_t requests = 0;
    // Runs in a thread of its own, as the COM state belongs to the thread and that of the test's
    // main thread would decide the result.
    std::thread([&] {
        LoopbackSession s(false);
        if (s.handle == nullptr) return;
        MsuInfo msus[2];
        MduInfo mdus[2];
        int32_t count = kUntouched;
        s.server.ExpectRequest().Reply(List(Element("MSU", kFullMsu)));
        results.push_back(QN_ZAVE_QuerMsuInfo(s.handle, "d", 0, msus, 0, &count));
        counts.push_back(count);
        // Reset before the second call, so that the second 1 in counts can only come from the MDU
        // query.
        count = kUntouched;
        s.server.ExpectRequest().Reply(
            List(Element("MDU", {{"a", "u"}, {"b", "1"}, {"c", "n"}, {"d", ""}, {"e", "d"}, {"f", "2"}})));
        results.push_back(QN_ZAVE_QuerMduInfo(s.handle, "d", 0, mdus, 0, &count));
        counts.push_back(count);
    }).join();
    // The coded route calls return 0 in a session made the same way, so the success here shows
    // that the lists do not depend on COM being set up by the caller.
    EXPECT_EQ(results, (std::vector<int32_t>{1, 1}));
    EXPECT_EQ(counts, (std::vector<int32_t>{1, 1}));

    // Only results is cleared. The two counts of the first thread stay in the vector, which is why
    // the later check looks at its last entry.
    results.clear();
    std::thread([&] {
        // Has to come before the queries: a thread that has joined the multithreaded apartment
        // cannot be initialised again as a single-threaded one, and that is the failure wanted
        // here.
        zplat::CoInitializeEx(nullptr, zplat::COINIT_MULTITHREADED);
        LoopbackSession s(false);
        if (s.handle == nullptr) return;
        MsuInfo msus[2];
        MduInfo mdus[2];
        // Set once for both queries, since neither may write it; the value pushed after the second
        // call covers the two.
        int32_t count = kUntouched;
        s.server.ExpectRequest().Reply(List(Element("MSU", kFullMsu)));
        results.push_back(QN_ZAVE_QuerMsuInfo(s.handle, "d", 0, msus, 0, &count));
        s.server.ExpectRequest().Reply(
            List(Element("MDU", {{"a", "u"}, {"b", "1"}, {"c", "n"}, {"d", ""}, {"e", "d"}, {"f", "2"}})));
        results.push_back(QN_ZAVE_QuerMduInfo(s.handle, "d", 0, mdus, 0, &count));
        counts.push_back(count);
        // The replies were consumed: a keepalive now reads its own.
        s.server.ExpectRequest().Reply("ok");
        results.push_back(QN_ZAVE_KeepAlive(s.handle));
        // Taken inside the thread, because the session ends with the lambda.
        requests = s.Requests().size();
    }).join();
    // The final 1 is the keepalive's. Had either list reply been left unread, the keepalive would
    // have met that instead of its own "ok".
    EXPECT_EQ(results, (std::vector<int32_t>{0, 0, 1}));
    // Had the thread left early, the last entry would still be the 1 of the first run, so this
    // check also fails when the session is missing.
    EXPECT_EQ(counts.back(), kUntouched);
    // Two lists and one keepalive: the failing queries did send their requests, so a result of 0
    // from a list does not mean that the server was not asked.
    EXPECT_EQ(requests, 3u);
}

}  // namespace
