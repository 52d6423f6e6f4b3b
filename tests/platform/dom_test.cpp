// The DOM's meanings that the client library relies on.
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "zplat/com.h"
#include "zplat/dom.h"
#include "zplat/text.h"

namespace {

using namespace zplat;

// The ProgID is what NewDoc uses unless told otherwise; the braced CLSID exercises the other form
// of id that Create accepts.
constexpr const char* kProgId = "Msxml2.DOMDocument";
constexpr const char* kClsid30 = "{F5078F32-C551-11D3-89B9-0000F81FE221}";

// The error code a call raises, S_OK when it raises nothing.
HRESULT ErrorOf(const std::function<void()>& call) {
    // Turns only a ComError into its code. Any other exception passes through and fails the test,
    // so S_OK means that the call returned normally.
    try {
        call();
    } catch (const ComError& e) {
        return e.Error();
    }
    return S_OK;
}

// Narrow strings compare with plain literals and print readably when a check fails.
std::string Utf8(const Bstr& b) { return b.ToUtf8(); }

// Collects the names in list order, so that one comparison checks the members, their number and
// their order.
std::vector<std::string> Names(const XmlNodeList& list) {
    std::vector<std::string> names;
    for (long i = 0; i < list.length(); ++i) names.push_back(Utf8(list.item(i).nodeName()));
    return names;
}

// Each test body runs between one CoInitialize and one CoUninitialize on the same thread, because
// Create answers CO_E_NOTINITIALIZED on a thread without COM. Documents local to a body are gone
// before TearDown runs.
class DomTest : public ::testing::Test {
protected:
    // Succeeded also lets S_FALSE through, so a thread that already has COM is accepted; TearDown
    // takes back exactly the one count added here.
    void SetUp() override { ASSERT_TRUE(Succeeded(CoInitialize(nullptr))); }
    void TearDown() override { CoUninitialize(); }

    // Uses EXPECT because a fatal assertion needs a function returning void. If creation fails,
    // the caller gets a null document and its next call raises E_POINTER.
    static XmlDocument NewDoc(const char* id = kProgId) {
        XmlDocument doc;
        EXPECT_EQ(XmlDocument::Create(id, &doc), S_OK);
        return doc;
    }
    // Passes the bytes with their length, so an embedded NUL reaches the parser, and undecoded, so
    // that the declaration inside them decides the encoding.
    static bool Load(XmlDocument& doc, const std::string& bytes) {
        return doc.load(Variant::FromBytes(bytes.data(), bytes.size()));
    }
    // The flag is set before the load so that it is in force while the bytes are parsed. A failed
    // load is reported with the bytes, but the document is still returned.
    static XmlDocument Loaded(const std::string& bytes, bool preserve = false) {
        XmlDocument doc = NewDoc();
        doc.put_preserveWhiteSpace(preserve);
        EXPECT_TRUE(Load(doc, bytes)) << bytes;
        return doc;
    }
    // Gives the first match in document order among the descendants of n. Without a match item(0)
    // is a null node, so the next call on the result raises E_POINTER instead of reading something
    // else.
    static XmlNode First(const XmlNode& n, const char* name) {
        return n.getElementsByTagName(Bstr::FromUtf8(name)).item(0);
    }
};

// ---- creation ----------------------------------------------------------------------------

TEST_F(DomTest, CreateAcceptsTheDomDocumentClassesOnly) {
    // Names match without regard to case, and so do the hex digits of the CLSID, but the braces
    // are required. A known prefix with an unlisted version, or another class of the same family,
    // counts as not registered.
    const struct {
        const char* id;
        HRESULT expected;
    } cases[] = {
        {"Msxml2.DOMDocument", S_OK},
        {"msxml2.domdocument", S_OK},
        {"Msxml2.DOMDocument.3.0", S_OK},
        {kClsid30, S_OK},
        {"{f5078f32-c551-11d3-89b9-0000f81fe221}", S_OK},
        {"F5078F32-C551-11D3-89B9-0000F81FE221", REGDB_E_CLASSNOTREG},  // no braces
        {"{F5078F32-C551-11D3-89B9-0000F81FE222}", REGDB_E_CLASSNOTREG},
        {"Msxml2.DOMDocument.9.0", REGDB_E_CLASSNOTREG},
        {"Msxml2.XMLHTTP", REGDB_E_CLASSNOTREG},
        {"", REGDB_E_CLASSNOTREG},
    };
    for (const auto& c : cases) {
        XmlDocument doc;
        EXPECT_EQ(XmlDocument::Create(c.id, &doc), c.expected) << c.id;
        // The handle and the code must agree: a document with S_OK, a null handle with each
        // failure.
        EXPECT_EQ(doc.IsNull(), c.expected != S_OK) << c.id;
    }
    // A null out pointer is answered with a code; nothing is raised.
    EXPECT_EQ(XmlDocument::Create(kProgId, nullptr), E_POINTER);
}

// A plain TEST with its own thread, since the fixture would initialise COM on the thread that runs
// the body.
TEST(DomCreate, FailsOnAThreadWithoutCom) {
    std::thread([] {
        XmlDocument doc;
        EXPECT_EQ(XmlDocument::Create(kProgId, &doc), CO_E_NOTINITIALIZED);
        EXPECT_TRUE(doc.IsNull());

        // A refused change of apartment kind initialises nothing: one uninit undoes the MTA.
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        EXPECT_EQ(CoInitialize(nullptr), RPC_E_CHANGED_MODE);
        EXPECT_EQ(XmlDocument::Create(kClsid30, &doc), S_OK);
        // The MTA call counted one and the refused call nothing, so this single call brings the
        // count from 1 to 0. Had the refusal counted, the Create below would still succeed.
        CoUninitialize();
        XmlDocument again;
        EXPECT_EQ(XmlDocument::Create(kClsid30, &again), CO_E_NOTINITIALIZED);
        EXPECT_FALSE(doc.IsNull());  // a document made before stays usable
        // A document with no content serialises to an empty string, without the CR LF that follows
        // the root element of a filled one.
        EXPECT_EQ(doc.xml().Wide(), u"");
    }).join();
}

// ---- loading -----------------------------------------------------------------------------

const char kIndentedReply[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<response command=\"QueryX\">\r\n"
    "  <result code=\"0\">  Success!\t</result>\r\n"
    "  <list>\n"
    "    <item>a</item>\n"
    "    <cdata><![CDATA[  ]]></cdata>\n"
    "  </list>\n"
    "</response>\n";

// Loaded plainly, response has two children, result and list. With white space preserved it has
// five, since the runs before, between and after those two elements each become a text node.
TEST_F(DomTest, WhiteSpaceOnlyTextNodesAreDroppedUnlessPreserved) {
    XmlDocument doc = Loaded(kIndentedReply);
    EXPECT_TRUE(doc.parsed());
    XmlNode response = First(doc, "response");
    EXPECT_EQ(Utf8(response.firstChild().nodeName()), "result");
    EXPECT_EQ(Names(response.childNodes()), (std::vector<std::string>{"result", "list"}));
    // The element holds two leading spaces and a trailing tab; they are trimmed here and come back
    // in the preserving load below.
    EXPECT_EQ(Utf8(First(doc, "result").text()), "Success!");
    // A CDATA section of white space stays.
    XmlNode cdata = First(doc, "cdata");
    // Fatal, because firstChild of a childless element is a null node and the checks below would
    // raise on it.
    ASSERT_TRUE(cdata.hasChildNodes());
    EXPECT_EQ(cdata.firstChild().nodeType(), NodeType::CData);
    EXPECT_EQ(Utf8(cdata.firstChild().nodeName()), "#cdata-section");

    XmlDocument kept = Loaded(kIndentedReply, true);
    XmlNode response2 = First(kept, "response");
    EXPECT_EQ(Utf8(response2.firstChild().nodeName()), "#text");
    // A text node has a null map, which is not the same as the empty map of an element without
    // attributes.
    EXPECT_EQ(response2.firstChild().attributes().IsNull(), true);
    EXPECT_EQ(Names(response2.childNodes()), (std::vector<std::string>{"#text", "result", "#text", "list", "#text"}));
    EXPECT_EQ(Utf8(First(kept, "result").text()), "  Success!\t");
    // The source has CR LF and two spaces here; XML parsing turns the CR LF into a single LF.
    EXPECT_EQ(Utf8(response2.firstChild().text()), "\n  ");  // line ends read as LF
}

// The text of a joins " x ", "y", " <z> " and "\n w " in document order; the comment and the
// processing instruction add nothing. Without preserving, only the two outer ends are trimmed, so
// the blank and line feed before the w stay.
TEST_F(DomTest, TextConcatenatesDescendantsAndTrims) {
    const std::string xml =
        "<a k=\"  v w  \"> x <b>y<!--comment--><?pi data?></b><![CDATA[ <z> ]]><c/>\n w </a>";
    struct Case {
        bool preserve;
        const char* elementText;
        const char* attrText;
    } cases[] = {
        {false, "x y <z> \n w", "  v w  "},  // attribute values are never trimmed
        {true, " x y <z> \n w ", "  v w  "},
    };
    for (const Case& c : cases) {
        XmlDocument doc = Loaded(xml, c.preserve);
        XmlNode a = First(doc, "a");
        EXPECT_EQ(Utf8(a.text()), c.elementText);
        // The document has no text of its own to add: its text is that of its root element,
        // trimmed by the same rule.
        EXPECT_EQ(Utf8(doc.text()), c.elementText);
        XmlNode k = a.attributes().getNamedItem(Bstr(u"k"));
        EXPECT_EQ(k.nodeType(), NodeType::Attribute);
        EXPECT_EQ(Utf8(k.text()), c.attrText);
        // The typed value of an attribute is a string variant holding the same untrimmed text, not
        // a value converted to some other type.
        Variant typed = k.nodeTypedValue();
        EXPECT_EQ(typed.type(), Variant::Type::String);
        EXPECT_EQ(Utf8(typed.AsBstr()), c.attrText);
        EXPECT_EQ(Utf8(a.nodeTypedValue().AsBstr()), c.elementText);
    }
    // Leaf nodes give their value as it stands.
    XmlDocument doc = Loaded(xml);
    XmlNode b = First(doc, "b");
    EXPECT_EQ(Utf8(b.firstChild().text()), "y");
    // The comment was left out of the element's text above, yet gives its content when it is read
    // as a node itself. The same holds for the processing instruction below.
    EXPECT_EQ(Utf8(b.firstChild().nextSibling().text()), "comment");
    EXPECT_EQ(Utf8(b.firstChild().nextSibling().nextSibling().text()), "data");
    // Untrimmed although white space is not preserved: trimming belongs to the text of elements
    // and documents, not to that of a text node.
    EXPECT_EQ(Utf8(First(doc, "a").firstChild().text()), " x ");
    // An empty element and an empty attribute give an empty, non-null text.
    XmlDocument empty = Loaded("<a e=\"\"/>");
    // Null and empty are different states of a Bstr, and comparing the characters alone would not
    // tell them apart.
    EXPECT_FALSE(First(empty, "a").text().IsNull());
    EXPECT_EQ(First(empty, "a").text().Wide(), u"");
    EXPECT_EQ(First(empty, "a").attributes().getNamedItem(Bstr(u"e")).text().Wide(), u"");
}

TEST_F(DomTest, AllNodeKindsAreChildren) {
    XmlDocument doc = Loaded(
        "<?xml version=\"1.0\"?><!--top--><?style x?><r><!--c--><a/>t<![CDATA[d]]><?p?></r><!--end-->");
    // The XML declaration itself is not a node; the other top-level nodes are.
    EXPECT_EQ(Names(doc.childNodes()), (std::vector<std::string>{"#comment", "style", "r", "#comment"}));
    EXPECT_EQ(doc.nodeType(), NodeType::Document);
    EXPECT_EQ(Utf8(doc.nodeName()), "#document");
    XmlNode r = First(doc, "r");
    // The two handles were obtained by different routes, one from Create and one by walking up
    // from r; they compare equal because they refer to the same node.
    EXPECT_EQ(r.parentNode(), doc);
    EXPECT_TRUE(doc.parentNode().IsNull());
    EXPECT_EQ(Utf8(r.firstChild().nodeName()), "#comment");
    EXPECT_EQ(r.firstChild().nodeType(), NodeType::Comment);
    XmlNode n = r.firstChild().nextSibling();
    std::vector<NodeType> kinds;
    // The walk starts at the second child and stops at the null node after the last. It therefore
    // sees four of the five children counted below; the comment before them is checked above.
    for (; !n.IsNull(); n = n.nextSibling()) kinds.push_back(n.nodeType());
    EXPECT_EQ(kinds, (std::vector<NodeType>{NodeType::Element, NodeType::Text, NodeType::CData,
                                            NodeType::ProcessingInstruction}));
    EXPECT_FALSE(First(doc, "a").hasChildNodes());
    EXPECT_TRUE(First(doc, "a").firstChild().IsNull());
    EXPECT_EQ(r.childNodes().length(), 5);
    // With five children the valid indexes are 0 to 4. One past the end and a negative index both
    // give a null node and raise nothing.
    EXPECT_TRUE(r.childNodes().item(5).IsNull());
    EXPECT_TRUE(r.childNodes().item(-1).IsNull());
}

TEST_F(DomTest, GetElementsByTagNameIsDocumentOrder) {
    XmlDocument doc = Loaded(
        "<r><a i=\"1\"><a i=\"2\"/></a><b><a i=\"3\"/><A i=\"x\"/></b><a i=\"4\"/>"
        "<p:a xmlns:p=\"urn:p\" i=\"5\"/></r>");
    // Joins the i attributes of the matches, so "1234" proves the set and the order at once. Each
    // element in the list must carry an i, since a missing one gives a null node and raises.
    auto ids = [](const XmlNodeList& list) {
        std::string s;
        for (long i = 0; i < list.length(); ++i) s += Utf8(list.item(i).attributes().getNamedItem(Bstr(u"i")).text());
        return s;
    };
    // Element 2 is nested in 1 and comes before 3, as in the source. The capital A does not match,
    // and neither does p:a, whose name includes its prefix.
    EXPECT_EQ(ids(doc.getElementsByTagName(Bstr(u"a"))), "1234");
    EXPECT_EQ(ids(doc.getElementsByTagName(Bstr(u"p:a"))), "5");
    EXPECT_EQ(Utf8(doc.getElementsByTagName(Bstr(u"p:a")).item(0).nodeName()), "p:a");
    // From an element: its descendants only, not the element itself.
    XmlNode a1 = First(doc, "a");
    EXPECT_EQ(ids(a1.getElementsByTagName(Bstr(u"a"))), "2");
    // Compares names because r and b carry no i attribute. The star matches elements of any name,
    // and the root counts among the document's descendants.
    EXPECT_EQ(Names(doc.getElementsByTagName(Bstr(u"*"))),
              (std::vector<std::string>{"r", "a", "a", "b", "a", "A", "a", "p:a"}));
    EXPECT_EQ(doc.getElementsByTagName(Bstr(u"missing")).length(), 0);
}

// The attributes are written as z, a, m, so a map sorted by name would fail. Names must match
// exactly: another case or a trailing space finds nothing.
TEST_F(DomTest, AttributeMapsAreInDocumentOrder) {
    XmlDocument doc = Loaded("<r z=\"1\" a=\"2\" m=\"3\"><c/>text</r>");
    XmlNamedNodeMap attrs = First(doc, "r").attributes();
    ASSERT_FALSE(attrs.IsNull());
    EXPECT_EQ(attrs.length(), 3);
    EXPECT_EQ(Utf8(attrs.item(0).nodeName()), "z");
    EXPECT_EQ(Utf8(attrs.item(2).nodeName()), "m");
    EXPECT_TRUE(attrs.item(3).IsNull());
    EXPECT_EQ(Utf8(attrs.getNamedItem(Bstr(u"a")).text()), "2");
    EXPECT_TRUE(attrs.getNamedItem(Bstr(u"A")).IsNull());
    EXPECT_TRUE(attrs.getNamedItem(Bstr(u"a ")).IsNull());
    EXPECT_TRUE(First(doc, "c").attributes().length() == 0);
    // Non-elements have no map; reading from the null map raises.
    XmlNode text = First(doc, "r").childNodes().item(1);
    EXPECT_TRUE(text.attributes().IsNull());
    EXPECT_TRUE(doc.attributes().IsNull());
    // attributes() itself returns normally with a null map; it is the look-up on that map that
    // raises.
    EXPECT_EQ(ErrorOf([&] { text.attributes().getNamedItem(Bstr(u"a")); }), E_POINTER);
}

TEST_F(DomTest, DeclaredEncodingDecidesHowBytesAreRead) {
    struct Case {
        const char* what;
        std::string bytes;
        std::u16string text;
        std::u16string attr;
    };
    // The escapes are raw bytes in the encoding that each case declares, in an attribute and in
    // element text. The same two characters are tried under two Chinese encoding names, with
    // either quote style in the declaration. One UTF-8 text holds a character of four bytes, which
    // takes two units in UTF-16. Without a declaration the bytes are read as UTF-8.
    const Case cases[] = {
        {"GBK", "<?xml version=\"1.0\" encoding=\"GBK\"?><r n=\"\xD6\xD0\"><name>\xD6\xD0\xCE\xC4</name></r>",
         u"中文", u"中"},
        {"gb2312", "<?xml version='1.0' encoding='gb2312'?><r n='\xCE\xC4'><name>\xD6\xD0\xCE\xC4</name></r>",
         u"中文", u"文"},
        {"UTF-8", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r n=\"\xC3\xA9\"><name>\xE4\xB8\xAD\xF0\x9F\x98\x80</name></r>",
         u"中\U0001F600", u"é"},
        {"none", "<r n=\"\xC3\xA9\"><name>\xE4\xB8\xAD</name></r>", u"中", u"é"},
        {"ISO-8859-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r n=\"\xE9\"><name>caf\xE9</name></r>",
         u"café", u"é"},
    };
    // The code page of the process plays no part.
    for (const char* lang : {"C", "zh_CN.GBK"}) {
        const char* saved = std::getenv("LC_ALL");
        // A copy is needed because the setenv below may invalidate the pointer that getenv
        // returned. The optional tells an unset variable from one set to an empty value.
        const std::optional<std::string> keep = saved ? std::optional<std::string>(saved) : std::nullopt;
        ::setenv("LC_ALL", lang, 1);
        for (const Case& c : cases) {
            XmlDocument doc = Loaded(c.bytes);
            EXPECT_EQ(First(doc, "name").text().Wide(), c.text) << c.what << " " << lang;
            EXPECT_EQ(First(doc, "r").attributes().getNamedItem(Bstr(u"n")).text().Wide(), c.attr) << c.what;
        }
        // Puts the environment back before the next round and the next test; a variable that was
        // not set is removed, not set to empty.
        if (keep) ::setenv("LC_ALL", keep->c_str(), 1);
        else ::unsetenv("LC_ALL");
    }
}

// The UTF-8 readings give the texts that the UTF-16 readings give, and raise where they raise.
TEST_F(DomTest, Utf8ReadingsMatchTheTextReadings) {
    for (bool preserve : {false, true}) {
        XmlDocument doc = Loaded("<?xml version=\"1.0\" encoding=\"GBK\"?><r xmlns:p=\"urn:x\" a=\" 0 \" "
                                 "p:b=\"\xD6\xD0&amp;\" e=\"\"><p:c> x <d>\xCE\xC4</d><!--n--><![CDATA[ <y> ]]></p:c>"
                                 "<f>\n  </f></r>",
                                 preserve);
        const XmlNode r = First(doc, "r");
        struct Case {
            const char* name;
            const char* value;  // null: no such attribute
        };
        // The misses are near ones: b and p:a have the wrong prefix, A the wrong case, "a " a
        // trailing space. The declaration xmlns:p does not count as an attribute either.
        const Case cases[] = {{"a", " 0 "}, {"p:b", "\xE4\xB8\xAD&"}, {"e", ""},     {"b", nullptr},
                              {"p:a", nullptr}, {"A", nullptr},          {"", nullptr}, {"a ", nullptr},
                              {"xmlns:p", nullptr}};
        for (const Case& c : cases) {
            // The marker shows that a look-up which finds nothing leaves the output string alone.
            std::string value = "unchanged";
            const XmlNode attr = r.attributes().getNamedItem(Bstr::FromUtf8(c.name));
            // Fatal, because a null attr for a name that should exist would raise in the text()
            // call below.
            ASSERT_EQ(attr.IsNull(), c.value == nullptr) << c.name;
            EXPECT_EQ(r.attributeUtf8(c.name, &value), c.value != nullptr) << c.name;
            EXPECT_EQ(value, c.value == nullptr ? "unchanged" : Utf8(attr.text())) << c.name;
            if (c.value != nullptr) {
                // Checks against the literal too; otherwise both readings could be wrong in the
                // same way and still agree.
                EXPECT_EQ(value, c.value) << c.name;
            }
        }
        for (const char* element : {"r", "p:c", "d", "f"})
            EXPECT_EQ(First(doc, element).textUtf8(), Utf8(First(doc, element).text())) << element << preserve;
        EXPECT_EQ(doc.textUtf8(), Utf8(doc.text()));
        const XmlNode text = First(doc, "d").firstChild();
        EXPECT_EQ(text.textUtf8(), Utf8(text.text()));

        std::string value;
        // A node that can have no attributes raises; this is kept apart from an element that
        // merely lacks the name, where the answer is false.
        EXPECT_EQ(ErrorOf([&] { text.attributeUtf8("a", &value); }), E_POINTER);  // no attribute map
        EXPECT_EQ(ErrorOf([&] { doc.attributeUtf8("a", &value); }), E_POINTER);
        EXPECT_EQ(ErrorOf([&] { XmlNode().attributeUtf8("a", &value); }), E_POINTER);
        EXPECT_EQ(ErrorOf([&] { (void)XmlNode().textUtf8(); }), E_POINTER);
    }
}

// Look-ups through one cursor find each attribute in whatever order they come, on whatever
// element, and none that is not there.
TEST_F(DomTest, AttributeLookUpsThroughACursorFindTheSameAttributes) {
    XmlDocument doc = Loaded("<r><e a='1' b='2' c='3' d='4'/><f b='x'/><g/></r>");
    const XmlNode e = First(doc, "e");
    const XmlNode f = First(doc, "f");
    const XmlNode g = First(doc, "g");
    struct Step {
        const XmlNode* node;
        const char* name;
        const char* value;  // null: not there
    };
    // The steps go forward in order, skip one (b to d), go back (d to c), miss and then hit again,
    // ask twice for the same name, switch to f and return to e, and try g, which has no
    // attributes. For example, after stopping on d the search for c must wrap round to the
    // attributes before it.
    const Step steps[] = {
        {&e, "a", "1"},     {&e, "b", "2"}, {&e, "d", "4"}, {&e, "c", "3"},     {&e, "x", nullptr},
        {&e, "c", "3"},     {&e, "a", "1"}, {&e, "d", "4"}, {&e, "d", "4"},     {&f, "b", "x"},
        {&f, "a", nullptr}, {&e, "b", "2"}, {&g, "a", nullptr}, {&e, "a", "1"},
    };
    // One cursor serves all the steps, so each look-up starts from the position that the one
    // before left behind.
    AttrCursor cursor;
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        const Step& step = steps[i];
        // A miss must leave this marker in place, so a value found by an earlier step cannot pass
        // for the result.
        std::string value = "-";
        EXPECT_EQ(step.node->attributeUtf8(step.name, &value, &cursor), step.value != nullptr) << i;
        EXPECT_EQ(value, step.value != nullptr ? step.value : "-") << i;
    }
}

// A cursor starts from where it stopped only on the very element it stopped on: an element of
// another document at the same address (a freed document's element whose memory the next
// document reuses) starts afresh, and never from the other document's attribute.
TEST_F(DomTest, ACursorOfAnotherDocumentsElementAtTheSameAddressStartsAfresh) {
    // A freed document, then one whose element may land where the freed one was.
    AttrCursor kept;
    std::string value;
    {
        // The inner block ends the document's life while kept still remembers its element, stopped
        // on x with y as the next attribute.
        XmlDocument freed = Loaded("<a x='1' y='2'/>");
        ASSERT_TRUE(freed.firstChild().attributeUtf8("x", &value, &kept));
    }
    XmlDocument next = Loaded("<a><c y='WRONG'/></a>");
    value = "-";
    // The root of the new document has no attributes; the y belongs to its child c. The answer
    // must be false wherever the allocator put the new element.
    EXPECT_FALSE(next.firstChild().attributeUtf8("y", &value, &kept));
    EXPECT_EQ(value, "-");

    // The same without depending on the allocator: a cursor that stopped on a live document's
    // element, carried to an element of another document that is made to look like it.
    XmlDocument other = Loaded("<c x='1' y='WRONG'/>");
    AttrCursor carried;
    ASSERT_TRUE(other.firstChild().attributeUtf8("x", &value, &carried));
    XmlDocument doc = Loaded("<a z='0'/>");
    const XmlNode a = doc.firstChild();
    AttrCursor onA;
    ASSERT_TRUE(a.attributeUtf8("z", &value, &onA));
    // The cursor now names the element a but still stands on x in the other document, with
    // y='WRONG' next. A check of the address alone would resume there and return that value, so
    // the look-up needs a further mark to tell the two documents apart.
    carried.element = onA.element;  // the same address, in another document
    value = "-";
    EXPECT_FALSE(a.attributeUtf8("y", &value, &carried));
    EXPECT_EQ(value, "-");
    // After the miss the same cursor must still find what a really has.
    EXPECT_TRUE(a.attributeUtf8("z", &value, &carried));
    EXPECT_EQ(value, "0");
}

// Loading bytes where they are is loading a byte-array variant of them.
TEST_F(DomTest, LoadingBytesInPlaceIsLoadingTheirCopy) {
    // Good and refused inputs are mixed, since both ways of loading must also fail alike. The last
    // case gives its length of 8 (three characters, the NUL, four more) because a plain literal
    // would end at the NUL.
    const std::string cases[] = {
        "<a> <b/> x </a>",
        "",
        "not xml",
        "<!DOCTYPE a [<!ENTITY e 'x'>]><a>&e;</a>",
        "<?xml version='1.0' encoding='GBK'?><a n='\xD6\xD0'/>",
        std::string("<a>\0</a>", 8),
    };
    for (bool preserve : {false, true}) {
        for (const std::string& bytes : cases) {
            // Both documents start with content, so the comparison also covers what a failed load
            // does to the old tree.
            XmlDocument copied = Loaded("<old/>", preserve);
            XmlDocument inPlace = Loaded("<old/>", preserve);
            EXPECT_EQ(inPlace.loadBytes(bytes.data(), bytes.size()), Load(copied, bytes)) << bytes;
            EXPECT_EQ(inPlace.parsed(), copied.parsed()) << bytes;
            EXPECT_EQ(Utf8(inPlace.xml()), Utf8(copied.xml())) << bytes;
        }
    }
    XmlDocument doc = Loaded("<old/>");
    // A null pointer with a non-zero length is a failed load: it returns false and empties the
    // document. Only the null document handle further down raises.
    EXPECT_FALSE(doc.loadBytes(nullptr, 4));
    EXPECT_FALSE(doc.parsed());
    EXPECT_EQ(Utf8(doc.xml()), "");
    EXPECT_EQ(ErrorOf([] { XmlDocument().loadBytes("<a/>", 4); }), E_POINTER);
}

TEST_F(DomTest, MalformedInputFailsWithoutRaisingAndLeavesTheDocumentEmpty) {
    const std::string cases[] = {
        "",
        "not xml",
        "<a>",
        "<a></b>",
        "<a/><b/>",
        "<a>&undefined;</a>",
        "<a>\xFF\xFE</a>",                                       // not UTF-8
        "<?xml version='1.0' encoding='no-such-encoding'?><a/>",
        "<p:a/>",                                                // undeclared prefix
        "<a x='1' x='2'/>",
        std::string("<a>\0</a>", 8),
        "<?xml version=\"1.0\"?>",
    };
    // libxml2 prints parse errors to stderr unless told otherwise; capturing it over all the cases
    // shows that the failures stay silent.
    testing::internal::CaptureStderr();
    for (const std::string& bytes : cases) {
        // Starts with real content, so that the emptiness checked below is the work of the failed
        // load.
        XmlDocument doc = Loaded("<old>content</old>");
        // Starts as true, so that a load that raises before assigning fails the next check too.
        bool result = true;
        EXPECT_NO_THROW(result = Load(doc, bytes)) << bytes;
        EXPECT_FALSE(result) << bytes;
        EXPECT_FALSE(doc.parsed()) << bytes;
        EXPECT_FALSE(doc.hasChildNodes()) << bytes;
        EXPECT_EQ(doc.xml().Wide(), u"") << bytes;
        // The document works again after a failure.
        EXPECT_TRUE(Load(doc, "<ok/>"));
        EXPECT_TRUE(doc.parsed());
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "libxml2 wrote to stderr";

    XmlDocument doc = NewDoc();
    // A variant with nothing usable in it, a number, a path that cannot be opened and a default
    // string all give false; load does not raise for the kind of its argument, while save further
    // down does.
    EXPECT_FALSE(doc.load(Variant()));
    EXPECT_FALSE(doc.load(Variant(int32_t{1})));
    EXPECT_FALSE(doc.load(Variant(Bstr(u"/nonexistent/dir/file.xml"))));
    EXPECT_FALSE(doc.load(Variant(Bstr())));
}

// Watches a file for being opened or read.
class OpenWatch {
public:
    // Non-blocking, so that the read in Touched returns at once when no event is waiting, where a
    // blocking one would hang the test.
    explicit OpenWatch(const std::string& path) : fd_(inotify_init1(IN_NONBLOCK)) {
        if (fd_ >= 0) inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_ACCESS);
    }
    ~OpenWatch() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool Available() const { return fd_ >= 0; }
    // Reading takes the events off the queue, so a later call reports what happened since this
    // one. With no event, or without a descriptor, read returns -1 and the answer is false.
    bool Touched() const {
        char buf[4096];
        return ::read(fd_, buf, sizeof buf) > 0;
    }

private:
    int fd_;
};

TEST_F(DomTest, ExternalEntitiesAndDtdsAreNeverRead) {
    // A writable array, since mkstemp replaces the X characters in place with the name it chose.
    char path[] = "/tmp/zplat-xxe-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    // Text that occurs nowhere else in the inputs, so finding it in a document would mean that the
    // file had been read.
    const std::string secret = "SECRET-MARKER-7f3a";
    ASSERT_EQ(::write(fd, secret.data(), secret.size()), static_cast<ssize_t>(secret.size()));
    ::close(fd);
    const std::string url = std::string("file://") + path;

    // The file is offered as a general entity by URL and by plain path, inside an attribute, as an
    // external DTD with SYSTEM and with PUBLIC, and through a parameter entity; one case points to
    // the network instead. The last one has an internal entity alone and must be refused as well.
    const std::string cases[] = {
        "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"" + url + "\">]><r>&x;</r>",
        "<!DOCTYPE r [<!ENTITY x SYSTEM \"" + std::string(path) + "\">]><r a=\"&x;\">&x;</r>",
        "<!DOCTYPE r SYSTEM \"" + url + "\"><r/>",
        "<!DOCTYPE r PUBLIC \"-//x//y\" \"" + url + "\"><r>&x;</r>",
        "<!DOCTYPE r [<!ENTITY % p SYSTEM \"" + url + "\"> %p;]><r/>",
        "<!DOCTYPE r [<!ENTITY x SYSTEM \"http://127.0.0.1:9/x\">]><r>&x;</r>",
        "<!DOCTYPE r [<!ENTITY i \"inner\">]><r>&i;</r>",
    };
    // Set up after the marker has been written and the file closed, so the test's own writing
    // leaves no event behind.
    OpenWatch watch(path);
    testing::internal::CaptureStderr();
    for (const std::string& bytes : cases) {
        for (bool preserve : {false, true}) {
            XmlDocument doc = NewDoc();
            doc.put_resolveExternals(true);  // even when asked to, nothing is resolved
            doc.put_validateOnParse(true);
            doc.put_preserveWhiteSpace(preserve);
            EXPECT_FALSE(Load(doc, bytes)) << bytes;
            EXPECT_EQ(Utf8(doc.xml()).find(secret), std::string::npos);
        }
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Must be read before the test opens the file itself, because an event from that open could
    // not be told from one caused by the parser.
    const bool touchedByParser = watch.Available() && watch.Touched();
    {
        std::ifstream self(path);  // proves that the watch sees an open here
        std::string content;
        self >> content;
    }
    // The parser's silence counts only if the watch reports the open made just above. Where
    // inotify is unavailable or reports nothing, this check is skipped and the failed loads and
    // the marker search carry the test.
    if (watch.Available() && watch.Touched()) {
        EXPECT_FALSE(touchedByParser) << "the parser opened " << path;
    }
    std::remove(path);
}

TEST_F(DomTest, EntityBombsFailQuickly) {
    std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">";
    // Each entity holds ten references to the one before it: lol1 is 10 times lol, lol2 is 100
    // times, and lol9 would be 10 to the power 9, about three billion characters.
    for (int i = 1; i <= 9; ++i) {
        laughs += "<!ENTITY lol" + std::to_string(i) + " \"";
        // The innermost entity has no number, so the first round writes a reference to plain lol
        // and the second one to lol1.
        for (int k = 0; k < 10; ++k) laughs += "&lol" + (i == 1 ? std::string() : std::to_string(i - 1)) + ";";
        laughs += "\">";
    }
    laughs += "]><lolz>&lol9;</lolz>";
    // No nesting here: one entity of 100,000 characters is used 100,000 times, so about 400 KB of
    // input would grow to 10 to the power 10 characters. A limit on depth alone would not stop it.
    std::string quadratic = "<!DOCTYPE r [<!ENTITY a \"" + std::string(100000, 'a') + "\">]><r>";
    for (int i = 0; i < 100000; ++i) quadratic += "&a;";
    quadratic += "</r>";

    for (const std::string* bytes : {&laughs, &quadratic}) {
        XmlDocument doc = NewDoc();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(Load(doc, *bytes));
        // The bound shows that the input is refused without expanding it in full. The steady clock
        // keeps a change of the system time out of the measurement.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        EXPECT_FALSE(doc.parsed());
    }
}

TEST_F(DomTest, LoadAndSaveThroughFiles) {
    char path[] = "/tmp/zplat-save-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    XmlDocument built = Loaded("<?xml version=\"1.0\" encoding=\"GBK\"?><r a=\"\xD6\xD0\">\xCE\xC4</r>");
    // The file already exists, made empty by mkstemp; saving replaces its content.
    built.save(Variant(Bstr::FromAnsi(path)));
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as the
    // declaration of a function.
    const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The input was GBK with a declaration. The declaration is not a node, so it is not written
    // back, and the characters come out as UTF-8, which is what a reader assumes without one. A CR
    // LF ends the file.
    EXPECT_EQ(saved, "<r a=\"\xE4\xB8\xAD\">\xE6\x96\x87</r>\r\n");  // UTF-8, no declaration added

    XmlDocument doc = NewDoc();
    // A string variant is taken as a file name, where a byte variant is taken as the content
    // itself.
    EXPECT_TRUE(doc.load(Variant(Bstr::FromAnsi(path))));
    EXPECT_EQ(First(doc, "r").text().Wide(), u"文");
    EXPECT_EQ(ErrorOf([&] { built.save(Variant(int32_t{3})); }), E_INVALIDARG);
    // The exact code for a path that cannot be written is left open; it is enough that the call
    // raises.
    EXPECT_NE(ErrorOf([&] { built.save(Variant(Bstr(u"/nonexistent/dir/x.xml"))); }), S_OK);
    std::remove(path);
}

TEST_F(DomTest, SelectNodesEvaluatesXPathFromTheNode) {
    XmlDocument doc = Loaded(
        "<response><result code=\"0\"/><list><Wnd><Index>1</Index><Index>9</Index></Wnd>"
        "<Wnd><Index>2</Index></Wnd></list></response>");
    XmlNode list = First(doc, "list");
    XmlNode wnd2 = list.childNodes().item(1);
    // A relative path starts from the node it is called on, so the second Wnd finds its own Index
    // and not the two of its sibling.
    EXPECT_EQ(Utf8(wnd2.selectNodes(Bstr(u"Index")).item(0).text()), "2");
    EXPECT_EQ(list.childNodes().item(0).selectNodes(Bstr(u"Index")).length(), 2);
    // The children of list are the Wnd elements; Index lies one level deeper, out of reach of a
    // plain name. From the document, the double slash below finds all three.
    EXPECT_EQ(list.selectNodes(Bstr(u"Index")).length(), 0);  // children only
    EXPECT_EQ(doc.selectNodes(Bstr(u"//Index")).length(), 3);
    XmlNodeList code = doc.selectNodes(Bstr(u"/response/result/@code"));
    ASSERT_EQ(code.length(), 1);
    EXPECT_EQ(code.item(0).nodeType(), NodeType::Attribute);
    EXPECT_EQ(Utf8(code.item(0).text()), "0");
    // The path for the root selects the document node itself, equal to the handle it was asked on.
    EXPECT_EQ(doc.selectNodes(Bstr(u"/")).item(0), doc);
    testing::internal::CaptureStderr();
    // Two different failures share one code: an expression that does not parse, and the next one,
    // which is valid but yields a number.
    EXPECT_EQ(ErrorOf([&] { doc.selectNodes(Bstr(u"///[")); }), E_FAIL);
    EXPECT_EQ(ErrorOf([&] { doc.selectNodes(Bstr(u"count(//Index)")); }), E_FAIL);  // not a node set
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// ---- building ----------------------------------------------------------------------------

TEST_F(DomTest, BuiltEnvelopeSerialisesExactly) {
    XmlDocument doc = NewDoc(kClsid30);
    // A declaration built by hand is a processing instruction named xml, and its data is kept as
    // given, single quotes included. A loaded declaration, by contrast, leaves no node.
    XmlNode pi = doc.createProcessingInstruction(Bstr(u"xml"), Bstr(u"version='1.0' encoding='UTF-8'"));
    // A null reference node means the end of the children, which in an empty document is also the
    // beginning.
    doc.insertBefore(pi, XmlNode());
    XmlNode response = doc.createElement(Bstr(u"response"));
    response.setAttribute(Bstr(u"command"), Variant(Bstr(u"SetTvwall")));
    // The element is attached before it is filled; the children appended to its handle afterwards
    // still become part of the document.
    doc.appendChild(response);
    XmlNode result = doc.createElement(Bstr(u"result"));
    result.setAttribute(Bstr(u"code"), Variant(Bstr(u"0")));
    result.put_text(Bstr(u"Success!"));
    response.appendChild(result);
    XmlNode count = doc.createElement(Bstr(u"Count"));
    // A number goes in as a variant and is stored as its decimal text, 42.
    count.put_nodeTypedValue(Variant(int32_t{42}));
    response.appendChild(count);
    XmlNode name = doc.createElement(Bstr(u"Name"));
    name.put_nodeTypedValue(Variant(Bstr(u"中文")));
    response.appendChild(name);
    response.appendChild(doc.createElement(Bstr(u"Empty")));

    // A CR LF follows each top-level node, and nothing is put between the elements inside.
    // Attributes are written in double quotes, and an element without content takes the short
    // form.
    const std::u16string expected =
        u"<?xml version='1.0' encoding='UTF-8'?>\r\n"
        u"<response command=\"SetTvwall\"><result code=\"0\">Success!</result><Count>42</Count>"
        u"<Name>中文</Name><Empty/></response>\r\n";
    EXPECT_EQ(doc.xml().Wide(), expected);
    EXPECT_EQ(doc.firstChild(), pi);
    EXPECT_EQ(Utf8(doc.firstChild().nodeName()), "xml");
    EXPECT_EQ(doc.firstChild().nodeType(), NodeType::ProcessingInstruction);
    EXPECT_EQ(Utf8(doc.firstChild().nextSibling().nodeName()), "response");
    EXPECT_EQ(response.firstChild(), result);
    // The text of a single node has no line end; the CR LF belongs to the document's
    // serialisation.
    EXPECT_EQ(Utf8(result.xml()), "<result code=\"0\">Success!</result>");
    EXPECT_EQ(Utf8(count.text()), "42");
    EXPECT_EQ(Utf8(pi.xml()), "<?xml version='1.0' encoding='UTF-8'?>");

    // The narrow text in the code page still names UTF-8 in its declaration.
    const std::string narrow = doc.xml().ToAnsi();
    EXPECT_EQ(narrow.find("<?xml"), 0u);
    // Searching again from position 1 shows that no second declaration was added in front of the
    // one built by hand.
    EXPECT_EQ(narrow.find("<?xml", 1), std::string::npos);

    // What was built reads back the same.
    XmlDocument back = NewDoc();
    const std::string utf8 = doc.xml().ToUtf8();
    // The declaration names UTF-8, so the bytes handed back must be in UTF-8 for the names to
    // survive the reload.
    ASSERT_TRUE(Load(back, utf8));
    EXPECT_EQ(Utf8(First(back, "Name").text()), "中文");
    EXPECT_EQ(Utf8(First(back, "result").attributes().getNamedItem(Bstr(u"code")).text()), "0");
}

// The first setting fixes the position: b, a, c. Setting b again changes its value from 1 to x and
// leaves it in front. A number becomes its decimal text and an empty variant an empty value.
TEST_F(DomTest, SetAttributeKeepsTheOrderOfFirstSetting) {
    XmlDocument doc = NewDoc();
    XmlNode e = doc.createElement(Bstr(u"e"));
    doc.appendChild(e);
    e.setAttribute(Bstr(u"b"), Variant(Bstr(u"1")));
    e.setAttribute(Bstr(u"a"), Variant(int32_t{-7}));
    e.setAttribute(Bstr(u"c"), Variant());
    e.setAttribute(Bstr(u"b"), Variant(Bstr(u"x")));  // replaced in place
    EXPECT_EQ(Utf8(e.xml()), "<e b=\"x\" a=\"-7\" c=\"\"/>");
    EXPECT_EQ(e.attributes().length(), 3);
    XmlNode b = e.attributes().getNamedItem(Bstr(u"b"));
    // The attribute node is live: writing its text changes the element it belongs to.
    b.put_text(Bstr(u"y"));
    EXPECT_EQ(Utf8(e.xml()), "<e b=\"y\" a=\"-7\" c=\"\"/>");
    EXPECT_EQ(ErrorOf([&] { e.setAttribute(Bstr(u"bad name"), Variant(Bstr(u"v"))); }), E_FAIL);
    // A byte array has no text form and gives a type mismatch, while a malformed name or a node
    // that is not an element gives E_FAIL.
    EXPECT_EQ(ErrorOf([&] { e.setAttribute(Bstr(u"k"), Variant::FromBytes("ab", 2)); }), DISP_E_TYPEMISMATCH);
    XmlNode text = doc.createTextNode(Bstr(u"t"));
    EXPECT_EQ(ErrorOf([&] { text.setAttribute(Bstr(u"a"), Variant(Bstr(u"v"))); }), E_FAIL);
    EXPECT_EQ(ErrorOf([&] { doc.setAttribute(Bstr(u"a"), Variant(Bstr(u"v"))); }), E_FAIL);
}

TEST_F(DomTest, MarkupIsEscaped) {
    XmlDocument doc = NewDoc();
    XmlNode e = doc.createElement(Bstr(u"e"));
    doc.appendChild(e);
    // In an attribute the tab and line feed must be written as character references, since a
    // parser turns literal ones into spaces. The apostrophe can stay, as the value stands in
    // double quotes.
    e.setAttribute(Bstr(u"a"), Variant(Bstr(u"\"<&>'\t\n")));
    // Quotes may stay as they are in element text. The greater-than sign is escaped, because the
    // sequence that closes a CDATA section may not stand in plain text, and a raw CR would be read
    // back as LF, hence its character reference.
    e.put_text(Bstr(u"a<b&c>\"' ]]> \r"));
    EXPECT_EQ(Utf8(e.xml()), "<e a=\"&quot;&lt;&amp;&gt;'&#9;&#10;\">a&lt;b&amp;c&gt;\"' ]]&gt; &#13;</e>");
    XmlDocument back = NewDoc();
    // Without this, reading the text would trim the blank and the CR at its end, and the round
    // trip would seem to lose them.
    back.put_preserveWhiteSpace(true);
    ASSERT_TRUE(Load(back, doc.xml().ToUtf8()));
    EXPECT_EQ(First(back, "e").text().Wide(), u"a<b&c>\"' ]]> \r");
    EXPECT_EQ(First(back, "e").attributes().getNamedItem(Bstr(u"a")).text().Wide(), u"\"<&>'\t\n");

    // Loaded CDATA, comments and PIs are written as they came.
    XmlDocument loaded = Loaded("<r><![CDATA[a<b]]><!-- c&d --><?p x<y?></r>");
    EXPECT_EQ(Utf8(loaded.xml()), "<r><![CDATA[a<b]]><!-- c&d --><?p x<y?></r>\r\n");
    EXPECT_EQ(ErrorOf([&] { doc.createElement(Bstr(u"a<b")); }), E_FAIL);
    EXPECT_EQ(ErrorOf([&] { doc.createElement(Bstr(u"")); }), E_FAIL);
    // The data contains the mark that closes a processing instruction and would end it early. Such
    // data is E_INVALIDARG, whereas the malformed names above are E_FAIL.
    EXPECT_EQ(ErrorOf([&] { doc.createProcessingInstruction(Bstr(u"p"), Bstr(u"a?>b")); }), E_INVALIDARG);
}

TEST_F(DomTest, InsertingMovesNodesWithinTheirDocumentOnly) {
    XmlDocument doc = NewDoc();
    // appendChild returns the inserted node, so a node can be created, placed and kept in one
    // line.
    XmlNode root = doc.appendChild(doc.createElement(Bstr(u"root")));
    XmlNode a = root.appendChild(doc.createElement(Bstr(u"a")));
    XmlNode b = root.appendChild(doc.createElement(Bstr(u"b")));
    XmlNode c = doc.createElement(Bstr(u"c"));
    root.insertBefore(c, b);
    EXPECT_EQ(Utf8(root.xml()), "<root><a/><c/><b/></root>");
    // b already has a parent, so appending it takes it out of root first; it is never in two
    // places.
    a.appendChild(b);  // moves
    EXPECT_EQ(Utf8(root.xml()), "<root><a><b/></a><c/></root>");
    EXPECT_EQ(b.parentNode(), a);
    root.insertBefore(b, a);
    EXPECT_EQ(Utf8(root.xml()), "<root><b/><a/><c/></root>");
    // The node is its own reference here. Unlinking it first would lose the position to insert at,
    // so this case has to leave the tree as it is.
    root.insertBefore(b, b);  // before itself: unchanged
    EXPECT_EQ(Utf8(root.xml()), "<root><b/><a/><c/></root>");
    // Adjacent text nodes stay separate nodes.
    XmlNode t1 = a.appendChild(doc.createTextNode(Bstr(u"x")));
    // The xmlAddChild of libxml2 merges a text node into a text neighbour and frees it. Here both
    // must stay nodes of their own, so that t2 still reads as "y" below.
    XmlNode t2 = a.appendChild(doc.createTextNode(Bstr(u"y")));
    EXPECT_EQ(a.childNodes().length(), 2);
    EXPECT_EQ(Utf8(a.text()), "xy");
    EXPECT_EQ(Utf8(t2.text()), "y");

    XmlDocument other = NewDoc();
    XmlNode foreign = other.createElement(Bstr(u"f"));
    // Each call is kept as a function, to run later inside ErrorOf. A null child, a node of
    // another document or a reference that is not a child is E_INVALIDARG; a place where the
    // tree's rules allow no such node is E_FAIL.
    const struct {
        const char* what;
        std::function<void()> call;
        HRESULT expected;
    } refusals[] = {
        {"node of another document", [&] { root.appendChild(foreign); }, E_INVALIDARG},
        {"reference of another document", [&] { other.insertBefore(foreign, root); }, E_INVALIDARG},
        {"reference not a child", [&] { root.insertBefore(doc.createElement(Bstr(u"n")), t1); }, E_INVALIDARG},
        {"null child", [&] { root.appendChild(XmlNode()); }, E_INVALIDARG},
        {"ancestor below itself", [&] { a.appendChild(root); }, E_FAIL},
        {"node below itself", [&] { a.appendChild(a); }, E_FAIL},
        {"second root element", [&] { doc.appendChild(doc.createElement(Bstr(u"second"))); }, E_FAIL},
        {"text at the top", [&] { doc.appendChild(doc.createTextNode(Bstr(u"t"))); }, E_FAIL},
        {"the document as a child", [&] { root.appendChild(doc); }, E_FAIL},
        {"an attribute as a child",
         [&] {
             // This step succeeds and leaves k on b, which is why the attribute shows up in the
             // text compared below; the refusal is that of the append after it.
             b.setAttribute(Bstr(u"k"), Variant(Bstr(u"v")));
             root.appendChild(b.attributes().item(0));
         },
         E_FAIL},
        {"below a text node", [&] { t1.appendChild(doc.createElement(Bstr(u"n"))); }, E_FAIL},
    };
    for (const auto& r : refusals) EXPECT_EQ(ErrorOf(r.call), r.expected) << r.what;
    // Apart from k, the tree is what it was before the refusals: a refused insertion changes
    // nothing, not even the position of the child it was given.
    EXPECT_EQ(Utf8(doc.xml()), "<root><b k=\"v\"/><a>xy</a><c/></root>\r\n");
    // The root element may be replaced in its own position once removed by a move.
    XmlNode wrapper = doc.createElement(Bstr(u"w"));
    // Moving root below the wrapper leaves the document without a root element, so the append that
    // follows is not refused as a second one.
    wrapper.appendChild(root);
    doc.appendChild(wrapper);
    EXPECT_EQ(Utf8(doc.xml()), "<w><root><b k=\"v\"/><a>xy</a><c/></root></w>\r\n");
}

TEST_F(DomTest, PutTextReplacesChildrenAndOldHandlesStayValid) {
    XmlDocument doc = Loaded("<r>a<b>b</b><!--c--></r>");
    XmlNode r = First(doc, "r");
    XmlNode b = First(doc, "b");
    // The text, the element b and the comment all go, and one text node takes their place.
    r.put_text(Bstr(u"new"));
    EXPECT_EQ(Utf8(r.xml()), "<r>new</r>");
    EXPECT_EQ(Utf8(b.text()), "b");        // the old child lives on, detached
    EXPECT_TRUE(b.parentNode().IsNull());
    r.appendChild(b);                       // and can be put back
    EXPECT_EQ(Utf8(r.xml()), "<r>new<b>b</b></r>");
    // An empty text leaves no child at all, so the element is written in its short form.
    r.put_text(Bstr(u""));
    EXPECT_EQ(Utf8(r.xml()), "<r/>");
    EXPECT_EQ(ErrorOf([&] { doc.put_text(Bstr(u"x")); }), E_FAIL);
}

TEST_F(DomTest, HandlesKeepTheirDocumentAlive) {
    // Both handles are declared outside the block and outlive every handle to the document itself.
    XmlNode kept;
    XmlNode floating;
    {
        XmlDocument doc = Loaded("<r><a>one</a></r>");
        kept = First(doc, "a");
        floating = doc.createElement(Bstr(u"never-inserted"));
        // This node has neither a parent nor a handle once the statement ends, so the document's
        // clean-up has to cope with a node that was given up before it.
        doc.createTextNode(Bstr(u"dropped at once"));
    }
    EXPECT_EQ(Utf8(kept.text()), "one");
    EXPECT_EQ(Utf8(floating.nodeName()), "never-inserted");

    // A reload replaces the content; nodes of the old content still read.
    XmlDocument doc = Loaded("<r><a>one</a></r>");
    XmlNode oldA = First(doc, "a");
    // Copying a handle does not copy the tree: the load through doc below is seen through copy as
    // well.
    XmlDocument copy = doc;
    ASSERT_TRUE(Load(doc, "<s><a>two</a></s>"));
    EXPECT_EQ(Utf8(oldA.text()), "one");
    EXPECT_EQ(Utf8(First(copy, "a").text()), "two");
    EXPECT_EQ(Utf8(copy.firstChild().nodeName()), "s");
    // The node still reads, but it belongs to the replaced content and is refused like one from
    // another document. Nodes created after the reload, as below, fit the new content.
    EXPECT_EQ(ErrorOf([&] { doc.appendChild(oldA); }), E_INVALIDARG);
    XmlNode elem = doc.createElement(Bstr(u"late"));
    First(doc, "s").appendChild(elem);
    EXPECT_EQ(Utf8(doc.xml()), "<s><a>two</a><late/></s>\r\n");
}

TEST_F(DomTest, CallsOnNullHandlesRaiseEPointer) {
    XmlNode node;
    XmlNodeList list;
    XmlNamedNodeMap map;
    XmlDocument doc;
    // Supplies valid arguments, so that a raise comes from the null handle and not from the
    // argument. It has no content, so the last two rows get null nodes from it.
    XmlDocument real = NewDoc();
    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"nodeType", [&] { node.nodeType(); }},
        {"nodeName", [&] { node.nodeName(); }},
        {"childNodes", [&] { node.childNodes(); }},
        {"firstChild", [&] { node.firstChild(); }},
        {"nextSibling", [&] { node.nextSibling(); }},
        {"parentNode", [&] { node.parentNode(); }},
        {"hasChildNodes", [&] { node.hasChildNodes(); }},
        {"attributes", [&] { node.attributes(); }},
        {"text", [&] { node.text(); }},
        {"put_text", [&] { node.put_text(Bstr(u"x")); }},
        {"nodeTypedValue", [&] { node.nodeTypedValue(); }},
        {"put_nodeTypedValue", [&] { node.put_nodeTypedValue(Variant(int32_t{1})); }},
        {"xml", [&] { node.xml(); }},
        {"appendChild", [&] { node.appendChild(real.createElement(Bstr(u"a"))); }},
        {"selectNodes", [&] { node.selectNodes(Bstr(u"a")); }},
        {"getElementsByTagName", [&] { node.getElementsByTagName(Bstr(u"a")); }},
        {"setAttribute", [&] { node.setAttribute(Bstr(u"a"), Variant(Bstr(u"b"))); }},
        {"list.length", [&] { list.length(); }},
        {"list.item", [&] { list.item(0); }},
        {"map.length", [&] { map.length(); }},
        {"map.item", [&] { map.item(0); }},
        {"map.getNamedItem", [&] { map.getNamedItem(Bstr(u"a")); }},
        {"doc.load", [&] { doc.load(Variant::FromBytes("<a/>", 4)); }},
        {"doc.parsed", [&] { doc.parsed(); }},
        {"doc.put_async", [&] { doc.put_async(false); }},
        {"doc.put_preserveWhiteSpace", [&] { doc.put_preserveWhiteSpace(true); }},
        {"doc.createElement", [&] { doc.createElement(Bstr(u"a")); }},
        {"doc.createProcessingInstruction", [&] { doc.createProcessingInstruction(Bstr(u"a"), Bstr(u"b")); }},
        {"doc.createTextNode", [&] { doc.createTextNode(Bstr(u"a")); }},
        {"doc.save", [&] { doc.save(Variant(Bstr(u"/tmp/x.xml"))); }},
        {"missing item", [&] { real.childNodes().item(0).nodeName(); }},
        {"missing first child", [&] { real.firstChild().text(); }},
    };
    // Each row must raise the same code, whatever the method returns; the name in the pair tells
    // which row failed.
    for (const auto& [what, call] : calls) EXPECT_EQ(ErrorOf(call), E_POINTER) << what;
}

TEST_F(DomTest, DocumentsOnSeveralThreadsAtOnce) {
    const std::string gbk = "<?xml version=\"1.0\" encoding=\"GBK\"?><r><n>\xD6\xD0\xCE\xC4</n>\n  <m/></r>";
    std::vector<std::thread> threads;
    // One slot for each thread, so the counting needs no lock; the slots are read after the joins.
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        // t is captured by value, because the loop goes on changing it while the thread runs.
        threads.emplace_back([&, t] {
            // COM is initialised per thread. Even threads take the apartment kind and odd ones the
            // multithreaded kind, so documents are used under both at once.
            CoInitializeEx(nullptr, t % 2 ? COINIT_MULTITHREADED : COINIT_APARTMENTTHREADED);
            for (int i = 0; i < 200; ++i) {
                XmlDocument doc;
                if (XmlDocument::Create(kProgId, &doc) != S_OK) { ++failures[t]; continue; }
                // Checks the GBK conversion and that m directly follows n, which holds because the
                // white space between them is dropped.
                if (!Load(doc, gbk) || First(doc, "n").text().Wide() != u"中文" ||
                    Utf8(First(doc, "n").nextSibling().nodeName()) != "m")
                    ++failures[t];
                // Both loads must fail, and a failed load empties the document. The same document
                // can therefore take a new root element below without its being refused as a
                // second one.
                if (Load(doc, "<broken>") || Load(doc, "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>")) ++failures[t];
                XmlNode e = doc.createElement(Bstr(u"e"));
                e.setAttribute(Bstr(u"i"), Variant(int32_t{i}));
                doc.appendChild(e);
                // The number of the round is part of the text, so content mixed up between rounds
                // would show: round 7 must give an element e whose i is 7, followed by CR LF.
                if (doc.xml().Wide() != u"<e i=\"" + Utf8ToWide(std::to_string(i)) + u"\"/>\r\n") ++failures[t];
            }
            // The document of each round has ended with its loop body, so none is left on this
            // thread when COM goes down.
            CoUninitialize();
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}

}  // namespace
