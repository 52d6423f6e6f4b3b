/*
 * Checks the helpers that find nodes, read texts and attributes, compare strings, and build and
 * save XML documents. Most tests parse a small literal through the fixture's Load, which uses the
 * session's own LoadXmlText, and then query the tree from its Root element. The envelope and save
 * tests start from a BuiltDocument instead. The last test concerns only the length of trace text
 * and needs no document.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "client/session/client_session.h"
#include "client/session/transport.h"
#include "client/session/xml_helpers.h"
#include "support/session_fixture.h"
#include "zplat/com.h"

namespace zave {
namespace {

using zplat::Bstr;
using zplat::XmlDocument;
using zplat::XmlNode;

class XmlHelpers : public ::testing::Test {
protected:
    void SetUp() override { zplat::CoInitialize(nullptr); }

    // Uses EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value;
    // after a failure the document is still returned and the test goes on. The session ends here,
    // so the document has to outlive it.
    XmlDocument Load(const std::string& text) {
        XmlDocument doc;
        EXPECT_TRUE(zplat::Succeeded(XmlDocument::Create(kReplyDocumentProgId, &doc)));
        ClientSession session;
        EXPECT_EQ(session.LoadXmlText(doc, 0, text.c_str(), 0, "fff.xml"), 1);
        return doc;
    }
    XmlNode Root(const XmlDocument& doc) { return doc.getElementsByTagName(Bstr::FromAnsi("Root")).item(0); }
};

TEST_F(XmlHelpers, FindChildNodeMatchesDirectChildrenByExactName) {
    // The decoys come first: a search through all descendants would return "grandchild", and one
    // that ignores case would return "lower".
    XmlDocument doc = Load("<Root><List><Wnd id=\"grandchild\"/></List><wnd id=\"lower\"/><Wnd id=\"child\"/></Root>");
    XmlNode root = Root(doc);
    XmlNode found = FindChildNode(root, "Wnd");
    ASSERT_FALSE(found.IsNull());
    EXPECT_EQ(GetAttrString(found, "id"), "child");
    EXPECT_TRUE(FindChildNode(root, "Missing").IsNull());
    EXPECT_TRUE(FindChildNode(found, "Wnd").IsNull());  // no children at all
    // A null parent throws, while a missing child gives a null node, so a caller can tell the two
    // apart.
    EXPECT_THROW(FindChildNode(XmlNode(), "Wnd"), zplat::ComError);
}

TEST_F(XmlHelpers, TextsAndAttributes) {
    XmlDocument doc = Load("<Root a=\"x y\" empty=\"\" code=\" 0\"><Name> n </Name></Root>");
    XmlNode root = Root(doc);
    // The blanks around element text are dropped, but those in an attribute value are kept, as "
    // 0" below shows.
    EXPECT_EQ(GetChildText(root, "Name").ToAnsi(), "n");
    EXPECT_EQ(GetChildText(root, "None").ToAnsi(), "");
    EXPECT_EQ(GetAttrText(root, "a").ToAnsi(), "x y");
    EXPECT_EQ(GetAttrText(root, "empty").ToAnsi(), "");
    EXPECT_EQ(GetAttrText(root, "missing").ToAnsi(), "");
    // Only the variant form tells a missing attribute from an empty one; the text forms give ""
    // for both.
    EXPECT_TRUE(GetAttrValue(root, "missing").IsEmpty());
    EXPECT_EQ(GetAttrValue(root, "a").type(), zplat::Variant::Type::String);
    EXPECT_EQ(GetAttrString(root, "missing"), "");
    EXPECT_EQ(GetAttrString(root, "code"), " 0");
    // A text node has no attribute map.
    XmlNode text = FindChildNode(root, "Name").firstChild();
    EXPECT_THROW(GetAttrText(text, "a"), zplat::ComError);
}

TEST_F(XmlHelpers, BstrEqualsIsExact) {
    EXPECT_TRUE(BstrEquals(Bstr::FromAnsi("0"), "0"));
    EXPECT_FALSE(BstrEquals(Bstr::FromAnsi("00"), "0"));
    EXPECT_FALSE(BstrEquals(Bstr::FromAnsi(" 0"), "0"));
    EXPECT_FALSE(BstrEquals(Bstr::FromAnsi("Ok"), "ok"));
    // A default-constructed Bstr equals nothing here, not even "", whereas a Bstr made from ""
    // does.
    EXPECT_FALSE(BstrEquals(Bstr(), ""));
    EXPECT_TRUE(BstrNotEquals(Bstr(), "0"));
    EXPECT_TRUE(BstrEquals(Bstr::FromAnsi(""), ""));
}

TEST_F(XmlHelpers, LoadDecodesByTheRepliesOwnDeclaration) {
    // "中" in UTF-8, whatever the narrow code page is.
    XmlDocument doc = Load("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Root n=\"\xE4\xB8\xAD\"/>");
    // Three UTF-8 bytes here and two GBK bytes below must both decode to the one unit U+4E2D.
    EXPECT_EQ(GetAttrText(Root(doc), "n").Wide(), std::u16string(u"\u4E2D"));
    // The same character in a reply that declares GBK.
    XmlDocument gbk = Load("<?xml version=\"1.0\" encoding=\"GBK\"?><Root n=\"\xD6\xD0\"/>");
    EXPECT_EQ(GetAttrText(Root(gbk), "n").Wide(), std::u16string(u"\u4E2D"));

    XmlDocument bad;
    ASSERT_TRUE(zplat::Succeeded(XmlDocument::Create(kReplyDocumentProgId, &bad)));
    ClientSession session;
    // Malformed text, null text and a document that was never created each give 0 and do not
    // throw.
    EXPECT_EQ(session.LoadXmlText(bad, 0, "<Root><unclosed></Root>"), 0);
    EXPECT_EQ(session.LoadXmlText(bad, 0, nullptr), 0);
    XmlDocument none;
    EXPECT_EQ(session.LoadXmlText(none, 0, "<Root/>"), 0);
}

// Create supplies the declaration, the response element and a success result; Append then adds
// after that result. The blank at the end of the command must survive into the output.
TEST_F(XmlHelpers, BuiltDocumentEnvelope) {
    BuiltDocument built = BuiltDocument::Create("AddThing ");
    XmlNode item = built.Append(built.response, "Item");
    item.setAttribute(Bstr::FromAnsi("Name"), zplat::Variant::FromAnsi("a<b&\"c\""));
    XmlNode first = built.document.firstChild();
    // The declaration counts as a node, so the document's first child is not the root element.
    EXPECT_EQ(first.nodeType(), zplat::NodeType::ProcessingInstruction);
    EXPECT_EQ(first.nextSibling().nodeName().ToAnsi(), "response");
    XmlNode result = built.response.firstChild();
    EXPECT_EQ(result.nodeName().ToAnsi(), "result");
    EXPECT_EQ(GetAttrString(result, "code"), "0");
    EXPECT_EQ(result.text().ToAnsi(), "Success!");
    // Checks the exact bytes: CRLF after the declaration and at the end, and the attribute's
    // markup characters escaped.
    EXPECT_EQ(built.Text(),
              "<?xml version='1.0' encoding='UTF-8'?>\r\n<response command=\"AddThing \"><result code=\"0\">"
              "Success!</result><Item Name=\"a&lt;b&amp;&quot;c&quot;\"/></response>\r\n");
}

TEST_F(XmlHelpers, SaveXmlFileAppendsTheExtension) {
    BuiltDocument built = BuiltDocument::Create("Save");
    // A writable array, because mkdtemp replaces the X characters in place; the unique directory
    // keeps parallel runs apart.
    char dir[] = "/tmp/zave-save-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string base = std::string(dir) + "/out";
    SaveXmlFile(built.document, base);
    std::ifstream in(base + ".xml");
    std::stringstream content;
    content << in.rdbuf();
    EXPECT_NE(content.str().find("<response command=\"Save\">"), std::string::npos);
    SaveXmlFile(built.document, base + ".xml");  // already named .xml: written as it is
    // Peeking gives EOF both for a file that cannot be opened and for an empty one.
    EXPECT_NE(std::ifstream(base + ".xml").peek(), EOF);
    std::remove((base + ".xml").c_str());
    // rmdir only removes an empty directory, so the file has to go first.
    rmdir(dir);
}

TEST(DebugTraceText, LongTextIsCut) {
    // Has to exist before the trace call whose text it collects.
    ztest::TraceCapture trace;
    const std::string text(20000, 't');
    DebugTrace("%s", text.c_str());
    ASSERT_EQ(trace.Texts().size(), 1u);
    EXPECT_EQ(trace.Texts()[0].size(), 10239u);
}

}  // namespace
}  // namespace zave
