// The domain list and the domain add, modify and delete through the exports.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "domain_test_support.h"
#include "support/session_fixture.h"
#include "zave/domains.h"
#include "zplat/com.h"

namespace {

using dtest::Call;
using dtest::Coded;
using dtest::Get;
using ztest::LoopbackSession;

// Checks how the reply to a domain list query becomes DomainInfo records, and what the domain add,
// modify and delete send and return. Replies are assembled from small XML builders, and the
// records read from them are turned into text lines for comparison, so the builder of an element
// and the builder of its expected line must agree on their fixed values. Within a session the
// reply is scripted first, then the export is called, then its result, list and request are
// examined. The list query takes no filter from its caller, hence the one constant request with an
// empty DomainID.
const std::string kListRequest = Get("QueryDomain", "DomainID=");

// Fills the record by position. The first seven values are all strings, so a changed member order
// in DomainInfo would still compile and silently swap fields.
DomainInfo Domain(std::string id, std::string name, std::string ip, std::string port, std::string user,
                  std::string password, std::string type, int32_t save, int32_t inter) {
    return DomainInfo{std::move(id), std::move(name), std::move(ip), std::move(port), std::move(user),
                      std::move(password), std::move(type), save, inter};
}

// Puts a record into one line so that whole records can be compared and a failure prints readable
// text. Empty fields keep their separator: seven empty strings and two zeros give "|||||||0|0".
std::string Show(const DomainInfo& d) {
    return d.DomainID + "|" + d.DomainName + "|" + d.DomainIP + "|" + d.BasePort + "|" + d.User + "|" + d.Password +
           "|" + d.DomainType + "|" + std::to_string(d.IsSaveRunState) + "|" + std::to_string(d.Inter);
}
// Keeps the order of the list, so comparisons also check the order in which records were read.
std::vector<std::string> Show(const std::vector<DomainInfo>& list) {
    std::vector<std::string> shown;
    for (const DomainInfo& d : list) shown.push_back(Show(d));
    return shown;
}

// A DomainInfo element; `leave` names an attribute to leave out.
std::string Element(const std::string& id, const std::string& save = "1", const std::string& inter = "30",
                    const std::string& leave = "") {
    const std::pair<const char*, std::string> attrs[] = {
        {"DomainID", id},       {"DomainName", "Name" + id}, {"DomainIP", "10.0.0." + id},
        {"BasePort", "5060"},   {"User", "u" + id},          {"Password", "p" + id},
        {"DomainType", "T"},    {"IsSaveRunState", save},    {"Inter", inter},
    };
    std::string xml = "<DomainInfo";
    for (const auto& [name, value] : attrs)
        if (leave != name) xml += std::string(" ") + name + "=\"" + value + "\"";
    return xml + "/>";
}

// The line Show should yield for an Element of the same id. The numbers are given as they should
// be read, which may differ from the text in the element, for example 12 for "12abc".
std::string Record(const std::string& id, int32_t save = 1, int32_t inter = 30) {
    return Show(Domain(id, "Name" + id, "10.0.0." + id, "5060", "u" + id, "p" + id, "T", save, inter));
}

// Places the result first and the record holder second, the two positions the list query relies
// on.
std::string List(const std::string& code, const std::string& records) {
    return "<response><result code=\"" + code + "\">x</result><DomainList>" + records + "</DomainList></response>";
}

TEST(QueryDomainList, RecordsAndRules) {
    struct Row {
        const char* name;
        std::string reply;
        int32_t result;
        std::vector<std::string> records;
    };
    // The XML declaration, line breaks and indentation must not count as children; otherwise the
    // second child of the response would no longer be the record holder.
    const std::string indented =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<response>\r\n  <result code=\"0\">Success</result>\r\n"
        "  <DomainList>\r\n    " + Element("1") + "\r\n    <Other/>\r\n    " + Element("2", "0", "-4") +
        "\r\n  </DomainList>\r\n</response>\r\n";
    // The reader goes by position: the first child of the first response element must have exactly
    // the code "0", and the DomainInfo children of the second are the records. A response without
    // children succeeds with an empty list, but a holder without children fails. A missing
    // attribute ends the reading with 0 and keeps the records before it, so of three elements with
    // a faulty second only the first remains. Numbers are read up to the first unsuitable
    // character: "+5" gives 5, "x9" gives 0, and 99999999999 stops at INT32_MAX.
    const Row rows[] = {
        {"compact, another element skipped", List("0", Element("1") + "<Other/>" + Element("2", "0", "-4")), 1,
         {Record("1"), Record("2", 0, -4)}},
        {"indented reads like compact", indented, 1, {Record("1"), Record("2", 0, -4)}},
        {"response without children", "<response/>", 1, {}},
        {"records holder without children", List("0", ""), 0, {}},
        {"no records holder", "<response><result code=\"0\"/></response>", 0, {}},
        {"code 00", List("00", Element("1")), 0, {}},
        {"code blank 0", List(" 0", Element("1")), 0, {}},
        {"code 3", List("3", Element("1")), 0, {}},
        {"empty code", List("", Element("1")), 0, {}},
        {"no code", "<response><result/><DomainList>" + Element("1") + "</DomainList></response>", 0, {}},
        {"first child is text", "<response>text<DomainList>" + Element("1") + "</DomainList></response>", 0, {}},
        {"missing Inter fails, earlier records stay",
         List("0", Element("1") + Element("2", "1", "30", "Inter") + Element("3")), 0, {Record("1")}},
        {"missing DomainID fails", List("0", Element("1", "1", "30", "DomainID")), 0, {}},
        {"missing Password fails", List("0", Element("1", "1", "30", "Password")), 0, {}},
        {"names of the two children play no part",
         "<response><x code=\"0\"/><y>" + Element("7") + "</y><z>" + Element("8") + "</z></response>", 1,
         {Record("7")}},
        {"only direct children are records",
         List("0", "<g>" + Element("1") + "</g><domaininfo DomainID=\"x\"/>"), 1, {}},
        {"the first response element", "<root>" + List("0", Element("4")) + List("7", "") + "</root>", 1,
         {Record("4")}},
        {"decimal readings", List("0", Element("1", "", "12abc") + Element("2", "  -7", "+5") +
                                           Element("3", "99999999999", "x9")),
         1, {Record("1", 0, 12), Record("2", -7, 5), Record("3", INT32_MAX, 0)}},
        {"empty texts", List("0", "<DomainInfo DomainID=\"\" DomainName=\"\" DomainIP=\"\" BasePort=\"\" User=\"\" "
                                  "Password=\"\" DomainType=\"\" IsSaveRunState=\"\" Inter=\"\"/>"),
         1, {"|||||||0|0"}},
        {"not XML", "no XML here", 0, {}},
        {"no response element", "<reply><result code=\"0\"/><DomainList>" + Element("1") + "</DomainList></reply>", 0,
         {}},
    };
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const Row& row : rows) {
        // Starts with two leftover entries, so the comparison shows that old content is dropped
        // even when the query fails.
        std::vector<DomainInfo> list(2, Domain("old", "", "", "", "", "", "", 0, 0));
        s.server.ExpectRequest().Reply(row.reply);
        EXPECT_EQ(QN_ZAVE_QueryDomainList(s.handle, &list), row.result) << row.name;
        EXPECT_EQ(Show(list), row.records) << row.name;
        EXPECT_EQ(s.LastRequest(), kListRequest) << row.name;
    }
}

TEST(QueryDomainList, FailuresLeaveTheListEmpty) {
    {
        LoopbackSession s;
        ASSERT_NE(s.handle, nullptr);
        EXPECT_EQ(QN_ZAVE_QueryDomainList(s.handle, nullptr), 0);
        // Has to come before the first scripted exchange, while an empty record of received bytes
        // still means that the null list was refused without sending.
        EXPECT_EQ(s.SettledReceivedAfterLogin(), "");
        // The reply must fit 409,600 bytes, header included.
        std::vector<DomainInfo> list(1);
        s.server.ExpectRequest().Send(dtest::PaddedReply(List("0", Element("1")), 409601));
        EXPECT_EQ(QN_ZAVE_QueryDomainList(s.handle, &list), 0);
        EXPECT_TRUE(list.empty());
        // Comes after the reply that was one byte too long and on the same session, so its success
        // also shows that the rejected reply was read away completely.
        s.server.ExpectRequest().Send(dtest::PaddedReply(List("0", Element("1")), 409600));
        EXPECT_EQ(QN_ZAVE_QueryDomainList(s.handle, &list), 1);
        EXPECT_EQ(Show(list), std::vector<std::string>{Record("1")});
    }
    {
        LoopbackSession s;
        ASSERT_NE(s.handle, nullptr);
        std::vector<DomainInfo> list(3);
        s.server.ExpectRequest().Close();
        EXPECT_EQ(QN_ZAVE_QueryDomainList(s.handle, &list), 0);
        EXPECT_TRUE(list.empty());
    }
}

TEST(QueryDomainList, InitialisesComItself) {
    // The -1 values survive if a thread gives up before its calls, and so cannot be mistaken for a
    // result.
    int32_t fresh = -1;
    int32_t afterwards = -1;
    int32_t multithreaded = -1;
    std::thread([&] {
        // No COM on this thread: the list query initialises it, and a coded-result
        // operation after it can create its document.
        LoopbackSession s(false);
        if (s.handle == nullptr) return;
        std::vector<DomainInfo> list;
        s.server.ExpectRequest().Reply(List("0", Element("1")));
        fresh = QN_ZAVE_QueryDomainList(s.handle, &list);
        s.server.ExpectRequest().Reply(Coded("0"));
        // Coded-result operations do not set up COM themselves, so this 1 proves that the
        // initialisation made by the list query is still in force after that query has returned.
        afterwards = QN_ZAVE_DeleteDomain(s.handle, "d");
    }).join();
    std::thread([&] {
        // A thread in the multithreaded apartment makes the initialisation fail.
        zplat::CoInitializeEx(nullptr, zplat::COINIT_MULTITHREADED);
        {
            // The inner block ends the session before COM is shut down on this thread, so nothing
            // the session holds outlives COM.
            LoopbackSession s(false);
            if (s.handle == nullptr) return;
            std::vector<DomainInfo> list(1);
            s.server.ExpectRequest().Reply(List("0", Element("1")));
            multithreaded = QN_ZAVE_QueryDomainList(s.handle, &list);
            // Folds a second check into the one value: -2 means that the list kept its old entry
            // although the query should have emptied it.
            if (!list.empty()) multithreaded = -2;
        }
        zplat::CoUninitialize();
    }).join();
    EXPECT_EQ(fresh, 1);
    EXPECT_EQ(afterwards, 1);
    EXPECT_EQ(multithreaded, 0);
}

TEST(GListDomain, EmptyAtLoadAndLeftAlone) {
    EXPECT_TRUE(g_listDomain.empty());
    // The entry carries the id "g" that is deleted further down, so an export that kept this
    // global in step with the server would be noticed.
    g_listDomain.push_back(Domain("g", "", "", "", "", "", "", 1, 2));
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    std::vector<DomainInfo> list;
    s.server.ExpectRequest().Reply(List("0", Element("1")));
    EXPECT_EQ(QN_ZAVE_QueryDomainList(s.handle, &list), 1);
    s.server.ExpectRequest().Reply(Coded("0"));
    EXPECT_EQ(QN_ZAVE_DeleteDomain(s.handle, "g"), 1);
    EXPECT_EQ(Show(g_listDomain), std::vector<std::string>{"g|||||||1|2"});
    // The global outlives the test. Without the clearing, a repeated run in the same process would
    // fail at its first line.
    g_listDomain.clear();
}

const DomainInfo kDomain = Domain("D1", "Name", "10.1.1.1", "5060", "User", "Pass", "Type", 1, -30);
// The order is that of the request and not of the record: DomainType comes before User and
// Password here, but after them in DomainInfo.
const std::string kDomainParams =
    "DomainID=D1&DomainName=Name&DomainIP=10.1.1.1&BasePort=5060&DomainType=Type&User=User&Password=Pass&"
    "IsSaveRunState=1&Inter=-30";

TEST(DomainChanges, RequestsAndCodes) {
    const DomainInfo empty{};
    struct Op {
        const char* name;
        Call call;
        std::string request;
        int32_t onZero;
        int32_t onThree;
    };
    // Add and modify send the same parameters and differ in the command alone. A code of 3 comes
    // back as 3 from those two but as 0 from the delete. Empty strings are valid values everywhere
    // and go out as a bare key.
    const Op ops[] = {
        {"add", [](ZaveHandle h) { return QN_ZAVE_AddDomain(h, &kDomain); }, Get("AddDomain", kDomainParams), 1, 3},
        {"modify", [](ZaveHandle h) { return QN_ZAVE_ModifyDomain(h, &kDomain); }, Get("EditDomain", kDomainParams), 1,
         3},
        {"add empty", [&](ZaveHandle h) { return QN_ZAVE_AddDomain(h, &empty); },
         Get("AddDomain",
             "DomainID=&DomainName=&DomainIP=&BasePort=&DomainType=&User=&Password=&IsSaveRunState=0&Inter=0"),
         1, 3},
        {"delete", [](ZaveHandle h) { return QN_ZAVE_DeleteDomain(h, "D1"); }, Get("DeleteDomain", "DomainID=D1"), 1,
         0},
        {"delete, empty id", [](ZaveHandle h) { return QN_ZAVE_DeleteDomain(h, ""); }, Get("DeleteDomain", "DomainID="),
         1, 0},
    };
    const char* codes[] = {"0", "3", "7", "00", " 0", ""};
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const Op& op : ops) {
        for (const char* code : codes) {
            s.server.ExpectRequest().Reply(Coded(code));
            const int32_t expected = std::string(code) == "0" ? op.onZero : std::string(code) == "3" ? op.onThree : 0;
            EXPECT_EQ(op.call(s.handle), expected) << op.name << " code '" << code << "'";
            EXPECT_EQ(s.LastRequest(), op.request) << op.name;
        }
        // Replies that carry no code at all: a result without the attribute, text that cannot be
        // parsed, and a response with no children. The last one counts as success for the list
        // query but as failure here.
        for (const char* body : {"<response><result/></response>", "not XML", "<response/>"}) {
            s.server.ExpectRequest().Reply(body);
            EXPECT_EQ(op.call(s.handle), 0) << op.name << " / " << body;
        }
    }
    // Runs apart from the loop above because the server closes the connection, which uses up a
    // session per operation.
    for (const Op& op : ops) {
        LoopbackSession fresh;
        ASSERT_NE(fresh.handle, nullptr);
        fresh.server.ExpectRequest().Close();
        EXPECT_EQ(op.call(fresh.handle), 0) << op.name << " without a reply";
    }
}

TEST(DomainChanges, GuardsAndLimits) {
    DomainInfo crlf = kDomain;
    crlf.User = "a\nb";
    DomainInfo longPassword = kDomain;
    longPassword.Password = std::string(600, 'p');
    // Null pointers, a line break in a value and texts that are too long. A single LF is enough
    // for refusal, as the User of the crlf record shows. With 503 characters the delete reaches 9
    // + 503 = 512, leaving no room for the NUL. The temporary string in that row lives until the
    // call has returned, so its pointer stays valid.
    const Call refused[] = {
        [](ZaveHandle h) { return QN_ZAVE_AddDomain(h, nullptr); },
        [](ZaveHandle h) { return QN_ZAVE_ModifyDomain(h, nullptr); },
        [](ZaveHandle h) { return QN_ZAVE_DeleteDomain(h, nullptr); },
        [&](ZaveHandle h) { return QN_ZAVE_AddDomain(h, &crlf); },
        [&](ZaveHandle h) { return QN_ZAVE_ModifyDomain(h, &longPassword); },
        [](ZaveHandle h) { return QN_ZAVE_DeleteDomain(h, "d\r\n"); },
        [](ZaveHandle h) { return QN_ZAVE_DeleteDomain(h, std::string(503, 'd').c_str()); },
    };
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (std::size_t i = 0; i < std::size(refused); ++i) EXPECT_EQ(refused[i](s.handle), 0) << "row " << i;
    EXPECT_EQ(s.SettledReceivedAfterLogin(), "");
    // "DomainID=" and 502 characters make 511, the most that fits the 512-byte parameter text.
    s.server.ExpectRequest().Reply(Coded("0"));
    EXPECT_EQ(QN_ZAVE_DeleteDomain(s.handle, std::string(502, 'd').c_str()), 1);
    // The reply must fit the 1,024-byte buffer.
    s.server.ExpectRequest().Send(dtest::PaddedReply(Coded("0"), 1025));
    // The oversized reply precedes the fitting one, so the 1 that follows also confirms that no
    // surplus byte was left on the connection.
    EXPECT_EQ(QN_ZAVE_AddDomain(s.handle, &kDomain), 0);
    s.server.ExpectRequest().Send(dtest::PaddedReply(Coded("0"), 1024));
    EXPECT_EQ(QN_ZAVE_AddDomain(s.handle, &kDomain), 1);

    std::vector<DomainInfo> list;
    EXPECT_EQ(QN_ZAVE_QueryDomainList(nullptr, &list), 0);
    EXPECT_EQ(QN_ZAVE_AddDomain(nullptr, &kDomain), 0);
    EXPECT_EQ(QN_ZAVE_ModifyDomain(nullptr, &kDomain), 0);
    EXPECT_EQ(QN_ZAVE_DeleteDomain(nullptr, "d"), 0);
}

TEST(DomainChanges, NoPasswordByteInTheTrace) {
    DomainInfo domain = kDomain;
    // Contains the separator '&' and a blank, so masking that ended at either of them would leave
    // "q r" or "r" in the trace.
    domain.Password = "p&q r";
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (auto op : {QN_ZAVE_AddDomain, QN_ZAVE_ModifyDomain}) {
        ztest::TraceCapture trace;
        s.server.ExpectRequest().Reply(Coded("0"));
        EXPECT_EQ(op(s.handle, &domain), 1);
        const std::string command = op == QN_ZAVE_AddDomain ? "AddDomain" : "EditDomain";
        // Ends right before the password, so the expected request and the expected trace share it
        // and differ just in the value after "&Password=" and the closing newline.
        const std::string head = "DomainID=D1&DomainName=Name&DomainIP=10.1.1.1&BasePort=5060&DomainType=Type&User=User";
        EXPECT_EQ(s.LastRequest(), Get(command, head + "&Password=p&q r&IsSaveRunState=1&Inter=-30"));
        EXPECT_EQ(trace.All(), Get(command, head + "&Password=&IsSaveRunState=1&Inter=-30") + "\n");
    }
}

}  // namespace
