// The contents upload: the document built from a wall's monitors or a layout's windows, its
// message, and the limit of its buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "client/session/client_session.h"
#include "client/session/codec.h"
#include "client/videowall/tvwall_contents.h"
#include "support/session_fixture.h"
#include "tvwall_test_support.h"
#include "zave/tvwall.h"
#include "zplat/dom.h"

namespace {

using namespace tvwall_test;
using zplat::Bstr;
using zplat::NodeType;
using zplat::XmlDocument;
using zplat::XmlNode;
using ztest::LoopbackSession;

// A node of a parsed document in a comparable form: name, attributes in order, and either
// the text of a leaf element or the children.
struct Tree {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::string text;
    std::vector<Tree> children;
    bool operator==(const Tree&) const = default;
};

Tree Leaf(std::string name, std::string text) { return Tree{std::move(name), {}, std::move(text), {}}; }

Tree ToTree(const XmlNode& node) {
    Tree tree;
    tree.name = node.nodeName().ToUtf8();
    const zplat::XmlNamedNodeMap attributes = node.attributes();
    if (!attributes.IsNull()) {
        for (long i = 0; i < attributes.length(); ++i) {
            const XmlNode a = attributes.item(i);
            tree.attributes.emplace_back(a.nodeName().ToUtf8(), a.text().ToUtf8());
        }
    }
    bool elements = false;
    for (XmlNode c = node.firstChild(); !c.IsNull(); c = c.nextSibling())
        if (c.nodeType() == NodeType::Element) elements = true;
    if (!elements) {
        tree.text = node.text().ToUtf8();
        return tree;
    }
    for (XmlNode c = node.firstChild(); !c.IsNull(); c = c.nextSibling()) tree.children.push_back(ToTree(c));
    return tree;
}

// The body of a response-form message, split from its header.
struct Upload {
    std::string header;
    std::string body;
};
Upload Split(const std::string& message) {
    const std::size_t end = message.find("\r\n\r\n");
    if (end == std::string::npos) return {message, ""};
    return {message.substr(0, end + 4), message.substr(end + 4)};
}

// The document as the server would read it, with preserved white space, so that no text is lost.
XmlDocument Parse(const std::string& body) {
    XmlDocument doc;
    EXPECT_EQ(XmlDocument::Create("Msxml2.DOMDocument", &doc), zplat::S_OK);
    doc.put_preserveWhiteSpace(true);
    EXPECT_TRUE(doc.load(zplat::Variant::FromBytes(body.data(), body.size())));
    return doc;
}

Tree Entry(Kind kind, int no, const TvwallWnd& e, const std::string& guid) {
    Tree t{kind == Kind::Layout ? "Wnd" : "Monitor", {{"No", std::to_string(no)}}, "", {}};
    t.children = {Leaf("Top", std::to_string(e.Top)), Leaf("Left", std::to_string(e.Left)),
                  Leaf("Bottom", std::to_string(e.Bottom)), Leaf("Right", std::to_string(e.Right)),
                  Leaf("Index", std::to_string(e.Index))};
    if (kind == Kind::Wall) t.children.push_back(Leaf("DisplayGUID", guid));
    return t;
}

// Sends the record's contents and returns the message that arrived.
std::string Uploaded(LoopbackSession& s, const TvwallInfo& info, int32_t* result) {
    s.server.ExpectRequest();
    *result = QN_ZAVE_AddTvwallInfos(s.handle, &info);
    EXPECT_TRUE(s.server.WaitScriptDone());
    return s.LastRequest();
}

TEST(TvwallContents, ExactTextOfOneEntryPerKind) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (Kind kind : {Kind::Layout, Kind::Wall}) {
        SCOPED_TRACE(KindName(kind));
        TvwallInfo info = MakeInfo(kind);
        info.EntryCount = 1;
        info.Entries[0] = TvwallWnd{4, 10, 20, 30, 40, "name", "guid-1"};
        int32_t result = -1;
        const std::string message = Uploaded(s, info, &result);
        EXPECT_EQ(result, 1);
        const std::string body =
            kind == Kind::Layout
                ? "<?xml version='1.0' encoding='UTF-8'?>\r\n<response command=\"AddDetailedWndModeInfo \">"
                  "<result code=\"0\">Success!</result><DivPatnID>t1</DivPatnID><WndCount>1</WndCount><WndList>"
                  "<Wnd No=\"1\"><Top>20</Top><Left>10</Left><Bottom>40</Bottom><Right>30</Right><Index>4</Index>"
                  "</Wnd></WndList></response>\r\n"
                : "<?xml version='1.0' encoding='UTF-8'?>\r\n<response command=\"TWModifyQuery\">"
                  "<result code=\"0\">Success!</result><TVID>t1</TVID><MonitorCount>1</MonitorCount><MonitorList>"
                  "<Monitor No=\"1\"><Top>20</Top><Left>10</Left><Bottom>40</Bottom><Right>30</Right><Index>4</Index>"
                  "<DisplayGUID>guid-1</DisplayGUID></Monitor></MonitorList></response>\r\n";
        // The header command has no trailing blank, the document's command attribute has one.
        EXPECT_EQ(message, ResponseForm(kind == Kind::Layout ? "AddDetailedWndModeInfo" : "TWModifyQuery", body));
    }
}

TEST(TvwallContents, StructureAndAttributeOrderForBothKinds) {
    struct Case {
        std::string label;
        int32_t count;
        std::vector<TvwallWnd> entries;
    };
    const std::vector<Case> cases = {
        {"three entries, one without a display GUID", 3,
         {{1, 0, 0, 960, 540, "n-a", "g-a"}, {2, 960, 0, 1920, 540, "n-b", ""}, {-3, -5, 540, 0, 1080, "", "g-c"}}},
        {"no entries", 0, {}},
        {"a negative count sends no entries", -4, {{9, 9, 9, 9, 9, "n", "g"}}},
        {"extremes", 1, {{INT32_MIN, INT32_MAX, INT32_MIN, 0, -1, "", ""}}},
    };
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (Kind kind : {Kind::Layout, Kind::Wall}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(KindName(kind)) + ": " + c.label);
            TvwallInfo info = MakeInfo(kind);
            info.EntryCount = c.count;
            for (std::size_t i = 0; i < c.entries.size(); ++i) info.Entries[i] = c.entries[i];
            int32_t result = -1;
            const Upload upload = Split(Uploaded(s, info, &result));
            EXPECT_EQ(result, 1);
            EXPECT_EQ(upload.header,
                      Split(ResponseForm(kind == Kind::Layout ? "AddDetailedWndModeInfo" : "TWModifyQuery",
                                         upload.body))
                          .header);

            Tree list{kind == Kind::Layout ? "WndList" : "MonitorList", {}, "", {}};
            for (int32_t i = 0; i < c.count; ++i)
                list.children.push_back(
                    Entry(kind, i + 1, info.Entries[i], info.Entries[i].DisplayGUID[0] ? info.Entries[i].DisplayGUID : "NULL"));
            const Tree expected{"response",
                                {{"command", kind == Kind::Layout ? "AddDetailedWndModeInfo " : "TWModifyQuery"}},
                                "",
                                {Tree{"result", {{"code", "0"}}, "Success!", {}},
                                 Leaf(kind == Kind::Layout ? "DivPatnID" : "TVID", "t1"),
                                 Leaf(kind == Kind::Layout ? "WndCount" : "MonitorCount", std::to_string(c.count)),
                                 list}};
            // The declaration first, once, then the response element and nothing else.
            EXPECT_EQ(upload.body.rfind("<?xml version='1.0' encoding='UTF-8'?>\r\n<response ", 0), 0u);
            EXPECT_EQ(upload.body.find("<?", 1), std::string::npos);
            XmlDocument doc = Parse(upload.body);
            const XmlNode root = doc.firstChild();
            ASSERT_FALSE(root.IsNull());
            EXPECT_TRUE(root.nextSibling().IsNull());
            EXPECT_EQ(ToTree(root), expected);
        }
    }
}

TEST(TvwallContents, TextsAreEscapedAndFieldsReadToTheirWidthOnly) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    TvwallInfo info = MakeInfo(Kind::Wall);
    Set(info.ID, "a<b>&c\"d'</TVID>");
    info.EntryCount = 2;
    Set(info.Entries[0].DisplayGUID, "]]><x/>&amp;");
    // A GUID filled to its width with no NUL: the entry behind it in memory never joins it.
    std::memset(info.Entries[1].DisplayGUID, 'g', sizeof info.Entries[1].DisplayGUID);
    Set(info.Entries[1].DisplayName, "not sent");
    info.Entries[2].Index = 0x41414141;  // "AAAA", then the zero bytes of Left
    int32_t result = -1;
    const Upload upload = Split(Uploaded(s, info, &result));
    EXPECT_EQ(result, 1);
    EXPECT_NE(upload.body.find("<TVID>a&lt;b&gt;&amp;c\"d'&lt;/TVID&gt;</TVID>"), std::string::npos) << upload.body;
    EXPECT_EQ(upload.body.find("not sent"), std::string::npos);
    EXPECT_EQ(upload.body.find("AAAA"), std::string::npos);
    XmlDocument doc = Parse(upload.body);
    EXPECT_EQ(doc.getElementsByTagName(Bstr::FromAnsi("TVID")).item(0).text().ToUtf8(), "a<b>&c\"d'</TVID>");
    const zplat::XmlNodeList guids = doc.getElementsByTagName(Bstr::FromAnsi("DisplayGUID"));
    ASSERT_EQ(guids.length(), 2);
    EXPECT_EQ(guids.item(0).text().ToUtf8(), "]]><x/>&amp;");
    EXPECT_EQ(guids.item(1).text().ToUtf8(), std::string(32, 'g'));
    EXPECT_EQ(doc.getElementsByTagName(Bstr::FromAnsi("Monitor")).length(), 2);
}

// No reply is read: what the server answers stays for the next export's drain.
TEST(TvwallContents, NoReplyIsRead) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    TvwallInfo info = MakeInfo(Kind::Layout);
    s.server.ExpectRequest().Reply("<response><result code=\"9\"/></response>");
    EXPECT_EQ(QN_ZAVE_AddTvwallInfos(s.handle, &info), 1);
    ASSERT_TRUE(s.server.WaitScriptDone());
    s.server.ExpectRequest().Reply("<response><result code=\"0\"/></response>");
    EXPECT_EQ(QN_ZAVE_DeleteTvwall(s.handle, &info), 1);  // its own reply, not the upload's answer
    EXPECT_EQ(s.Requests().size(), 2u);
}

// A full record with every text at its width and made of characters that escaping makes
// longest goes out whole: nothing of the document is cut.
TEST(TvwallContents, AFullRecordGoesOutWhole) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (Kind kind : {Kind::Layout, Kind::Wall}) {
        SCOPED_TRACE(KindName(kind));
        TvwallInfo info = MakeInfo(kind);
        std::memset(info.ID, '&', sizeof info.ID - 1);
        info.EntryCount = ZAVE_TVWALL_MAX_ENTRIES;
        for (int i = 0; i < ZAVE_TVWALL_MAX_ENTRIES; ++i) {
            info.Entries[i] = TvwallWnd{INT32_MIN, INT32_MIN + i, INT32_MIN, INT32_MIN, INT32_MIN, "", ""};
            std::memset(info.Entries[i].DisplayGUID, '&', sizeof info.Entries[i].DisplayGUID - 1);
        }
        int32_t result = -1;
        const Upload upload = Split(Uploaded(s, info, &result));
        EXPECT_EQ(result, 1);
        EXPECT_NE(upload.header.find("Content-Length:" + std::to_string(upload.body.size()) + "\r\n"),
                  std::string::npos);
        XmlDocument doc = Parse(upload.body);
        const zplat::XmlNodeList items = doc.getElementsByTagName(Bstr::FromAnsi(kind == Kind::Layout ? "Wnd" : "Monitor"));
        ASSERT_EQ(items.length(), ZAVE_TVWALL_MAX_ENTRIES);
        const XmlNode last = items.item(ZAVE_TVWALL_MAX_ENTRIES - 1);
        EXPECT_EQ(last.attributes().getNamedItem(Bstr::FromAnsi("No")).text().ToUtf8(), "256");
        EXPECT_EQ(last.selectNodes(Bstr::FromAnsi("Left")).item(0).text().ToUtf8(), std::to_string(INT32_MIN + 255));
        if (kind == Kind::Wall) {
            EXPECT_EQ(last.selectNodes(Bstr::FromAnsi("DisplayGUID")).item(0).text().ToUtf8(), std::string(31, '&'));
        }
        // No record the library accepts comes near the limit of the message buffer.
        EXPECT_LT(upload.header.size() + upload.body.size(), zave::kTvwallContentsMessageSize / 2);
    }
}

// A document whose message does not fit the 409,600-byte buffer is refused before anything
// is sent; one that just fits goes out whole.
TEST(TvwallContents, MessageBufferLimit) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    zave::ClientSession& session = *static_cast<zave::ClientSession*>(s.handle);
    for (Kind kind : {Kind::Layout, Kind::Wall}) {
        SCOPED_TRACE(KindName(kind));
        const bool layout = kind == Kind::Layout;
        const std::string command = layout ? "AddDetailedWndModeInfo" : "TWModifyQuery";
        // The header of a message with a six-digit Content-Length.
        const std::size_t header = ResponseForm(command, std::string(100000, 'x')).size() - 100000;
        const std::size_t fits = zave::kTvwallContentsMessageSize - 1 - header;  // the NUL fits too
        auto document = [](std::size_t size) { return "<a>" + std::string(size - 7, 'x') + "</a>"; };

        int32_t result = -1;
        EXPECT_EQ(SentBy(s, [&] { result = zave::SendTvwallContents(session, layout, document(fits + 1)); }), "");
        EXPECT_EQ(result, 0);

        const std::string whole = ResponseForm(command, document(fits));
        ASSERT_EQ(whole.size(), zave::kTvwallContentsMessageSize - 1);
        s.server.ExpectRequest();
        EXPECT_EQ(zave::SendTvwallContents(session, layout, document(fits)), 1);
        ASSERT_TRUE(s.server.WaitScriptDone());
        EXPECT_EQ(s.LastRequest(), whole);
    }
}

}  // namespace
