// The DOM: any bytes loaded as a reply document (white space dropped or kept, as the input
// chooses), then every access that the operations make: node names, types and texts,
// attributes by index and by name, typed values, child lists, first child and next sibling,
// parent nodes, selectNodes, getElementsByTagName, the reading helpers, the result-code
// readings and the atoi-like reading of texts.
//
// The input's first byte chooses: bit 0 white space kept, bits 1-2 the ANSI code page
// (UTF-8, GBK, GB2312, ISO-8859-1), bit 3 the reading inside one CodePageScope (as a reply's
// reading runs), bits 4-5 the order in which a record reader takes an element's attributes;
// the rest is the document.
//
// Checked beyond the sanitizers: the child list and the first-child/next-sibling walk agree,
// every child's parent is its node, and getElementsByTagName gives the elements of that name
// in document order as the walk finds them. The UTF-8 readings give what their UTF-16 forms
// give (textUtf8 and text, attributeUtf8 and the attribute's text, GetAttrString and
// AttrReader and the attribute's text in the code page, AttrReader's UTF-8 text, its
// conversion and its comparison with a literal and those of the UTF-16 text, the look-up from
// a cursor and the one without), and the direct conversions between UTF-8 and the code page
// (also through one AnsiPage) give what the detour through UTF-16 gives.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "client/session/client_session.h"
#include "client/session/codec.h"
#include "client/session/xml_helpers.h"
#include "fuzz_support.h"
#include "zplat/com.h"
#include "zplat/dom.h"
#include "zplat/text.h"

using zplat::Bstr;
using zplat::NodeType;
using zplat::XmlDocument;
using zplat::XmlNode;
using zplat::XmlNodeList;

namespace {

void Check(bool ok, const char* what) {
    if (!ok) zfuzz::Fail("dom", what);
}

constexpr int kMaxNodes = 2000;

// Names the operations look up, whatever the document holds.
const char* const kFixedNames[] = {"response", "result", "code", "Num", "ID", "Name", "AreaID", "Step", "Monitor"};

struct Walk {
    int visited = 0;
    // Elements in document order, by name (the UTF-16 name as the key).
    std::map<std::u16string, std::vector<XmlNode>> elements;
    std::set<std::string> names;  // element and attribute names, narrow
    std::vector<XmlNode> nodes;
};

// The direct conversions between UTF-8 and the code page against the detour through UTF-16.
void CheckConversions(std::string_view bytes) {
    const std::string toAnsi = zplat::WideToAnsi(zplat::Utf8ToWide(bytes));
    const std::string toUtf8 = zplat::WideToUtf8(zplat::AnsiToWide(bytes));
    Check(zplat::Utf8ToAnsi(std::string(bytes)) == toAnsi, "Utf8ToAnsi differs from WideToAnsi(Utf8ToWide)");
    Check(zplat::AnsiToUtf8(bytes) == toUtf8, "AnsiToUtf8 differs from WideToUtf8(AnsiToWide)");
    const zplat::AnsiPage page;
    std::string storage;
    Check(page.FromUtf8(std::string(bytes)) == toAnsi, "AnsiPage::FromUtf8 differs from Utf8ToAnsi");
    Check(page.ToUtf8(bytes, &storage) == toUtf8, "AnsiPage::ToUtf8 differs from AnsiToUtf8");
}

void Swallow(const Bstr& text) { zave::AtoiInt32(text.ToAnsi()); }

void VisitAttributes(const XmlNode& node, Walk* walk) {
    const zplat::XmlNamedNodeMap attributes = node.attributes();
    if (attributes.IsNull()) return;
    const long n = attributes.length();
    for (long i = 0; i < n; ++i) {
        const XmlNode attr = attributes.item(i);
        Check(!attr.IsNull(), "attribute inside the range is null");
        const Bstr name = attr.nodeName();
        walk->names.insert(name.ToAnsi());
        Swallow(attr.text());
        attr.nodeTypedValue().ToBstr().ToAnsi();
        const XmlNode again = attributes.getNamedItem(name);
        Check(!again.IsNull(), "attribute not found by its own name");
        std::string utf8;
        Check(node.attributeUtf8(zplat::WideToUtf8(name.Wide()), &utf8) &&
                  utf8 == zplat::WideToUtf8(again.text().Wide()),
              "attributeUtf8 differs from the attribute's text");
    }
    Check(attributes.item(n).IsNull() && attributes.item(-1).IsNull(), "attribute outside the range is not null");
}

void Visit(const XmlNode& node, Walk* walk, int depth) {
    if (++walk->visited > kMaxNodes || depth > 200) return;
    walk->nodes.push_back(node);
    const NodeType type = node.nodeType();
    const Bstr name = node.nodeName();
    if (type == NodeType::Element) {
        walk->elements[name.Wide()].push_back(node);
        walk->names.insert(name.ToAnsi());
    }
    const Bstr text = node.text();
    Swallow(text);
    Check(node.textUtf8() == zplat::WideToUtf8(text.Wide()), "textUtf8 differs from text");
    // Only an element has an attribute map; on any other node the UTF-8 reading raises.
    std::string value;
    bool raised = false;
    try {
        Check(!node.attributeUtf8("\x01missing", &value), "attributeUtf8 found a missing attribute");
    } catch (const zplat::ComError&) {
        raised = true;
    }
    Check(raised == node.attributes().IsNull(), "attributeUtf8 raises where the attribute map is not null");
    VisitAttributes(node, walk);

    const XmlNodeList children = node.childNodes();
    const long n = children.IsNull() ? 0 : children.length();
    Check(node.hasChildNodes() == (n > 0), "hasChildNodes differs from the child list");
    long i = 0;
    for (XmlNode child = node.firstChild(); !child.IsNull(); child = child.nextSibling(), ++i) {
        Check(i < n && children.item(i) == child, "sibling walk differs from the child list");
        Check(child.parentNode() == node, "a child's parent is not its node");
        Visit(child, walk, depth + 1);
        if (walk->visited > kMaxNodes) return;
    }
    Check(i == n, "sibling walk is shorter than the child list");
    Check(children.IsNull() || children.item(n).IsNull(), "child outside the range is not null");
}

// The helpers and readings the operations run on an element: its children and attributes
// by the names it holds, and one name it does not hold.
void ReadLikeOperations(const XmlNode& node, int order) {
    std::vector<std::string> children;
    for (XmlNode child = node.firstChild(); !child.IsNull() && children.size() < 8; child = child.nextSibling())
        children.push_back(child.nodeName().ToAnsi());
    std::vector<std::string> attributes;
    const zplat::XmlNamedNodeMap map = node.attributes();
    for (long i = 0; !map.IsNull() && i < map.length() && i < 8; ++i) attributes.push_back(map.item(i).nodeName().ToAnsi());
    children.push_back("Num");
    attributes.push_back("code");
    for (const std::string& name : children) {
        try {
            zave::FindChildNode(node, name.c_str());
            Swallow(zave::GetChildText(node, name.c_str()));
            const XmlNodeList selected = node.selectNodes(Bstr::FromAnsi(name));
            if (!selected.IsNull()) Swallow(selected.item(0).text());
        } catch (const zplat::ComError&) {
        }
    }
    for (const std::string& name : attributes) {
        const Bstr text = zave::GetAttrText(node, name.c_str());
        zave::BstrEquals(text, "0");
        CheckConversions(text.ToAnsi());
        CheckConversions(zplat::WideToUtf8(text.Wide()));
        Check(zave::GetAttrString(node, name.c_str()) == text.ToAnsi(), "GetAttrString differs from GetAttrText");
        std::string required;
        std::string requiredText;
        bool stringRaised = false;
        bool textRaised = false;
        try {
            required = zave::AttrReader(node).Required(name.c_str());
        } catch (const zplat::ComError&) {
            stringRaised = true;
        }
        try {
            requiredText = zave::RequiredAttrText(node, name.c_str()).ToAnsi();
        } catch (const zplat::ComError&) {
            textRaised = true;
        }
        Check(stringRaised == textRaised && required == requiredText, "AttrReader::Required differs from RequiredAttrText");
        zave::AtoiInt32(required);
    }

    // A record reader takes the attributes in turn, in an order that the input chooses: as
    // they stand, reversed, with missing names between them, or each one twice.
    std::vector<std::string> sequence;
    for (std::size_t i = 0; i < attributes.size(); ++i) {
        const std::string& name = order == 1 ? attributes[attributes.size() - 1 - i] : attributes[i];
        sequence.push_back(name);
        if (order == 2) sequence.push_back(name + "x");
        if (order == 3) sequence.push_back(name);
    }
    zave::AttrReader reader(node);
    zplat::AttrCursor cursor;
    for (const std::string& name : sequence) {
        const Bstr text = zave::GetAttrText(node, name.c_str());
        const bool present = !node.attributes().getNamedItem(Bstr::FromAnsi(name)).IsNull();
        Check(reader.Get(name.c_str()) == text.ToAnsi(), "AttrReader::Get differs from GetAttrText");
        bool raised = false;
        std::string required;
        try {
            required = reader.Required(name.c_str());
        } catch (const zplat::ComError&) {
            raised = true;
        }
        Check(raised != present && (raised || required == text.ToAnsi()), "AttrReader::Required differs from RequiredAttrText");
        std::string held = "\x01kept";
        const bool heldFound = reader.GetUtf8(name.c_str(), &held);
        Check(heldFound == present && (present ? held == zplat::WideToUtf8(text.Wide()) : held == "\x01kept"),
              "AttrReader::GetUtf8 differs from the attribute's text");
        if (heldFound) {
            Check(reader.Ansi(held) == text.ToAnsi(), "AttrReader::Ansi differs from the attribute's text");
            const std::string narrow = text.ToAnsi();
            for (const char* literal : {"NULL", "", "0", narrow.c_str()})
                Check(reader.Equals(held, literal) == zave::BstrEquals(text, literal),
                      "AttrReader::Equals differs from BstrEquals");
        }
        std::string utf8;
        std::string plain;
        const std::string utf8Name = zplat::AnsiToUtf8(name);
        const bool found = node.attributeUtf8(utf8Name, &utf8, &cursor);
        Check(found == node.attributeUtf8(utf8Name, &plain) && utf8 == plain, "attributeUtf8 with a cursor differs");
    }
}

const char* const kLocales[] = {"C.UTF-8", "zh_CN.GBK", "zh_CN.GB2312", "en_US.ISO-8859-1"};

void Run(const uint8_t* data, std::size_t size) {
    if (size == 0) return;
    const bool preserve = (data[0] & 1) != 0;
    const int order = (data[0] >> 4) & 3;
    setenv("LANG", kLocales[(data[0] >> 1) & 3], 1);
    std::optional<zplat::CodePageScope> scope;
    if ((data[0] & 8) != 0) scope.emplace();
    ++data;
    --size;
    CheckConversions(std::string_view(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 512)));
    XmlDocument document;
    if (zplat::Failed(XmlDocument::Create(zave::kReplyDocumentProgId, &document))) Check(false, "document not created");
    if (preserve) document.put_preserveWhiteSpace(true);
    zave::ClientSession session;
    session.LoadXmlBytes(document, std::string_view(reinterpret_cast<const char*>(data), size));

    Walk walk;
    Visit(document, &walk, 0);
    const bool complete = walk.visited <= kMaxNodes;

    // getElementsByTagName gives what the walk found, in the same order.
    std::vector<std::string> names(walk.names.begin(), walk.names.end());
    if (names.size() > 16) names.resize(16);
    for (const char* fixed : kFixedNames) names.push_back(fixed);
    int looked = 0;
    for (const auto& [wide, found] : walk.elements) {
        if (++looked > 8) break;
        const XmlNodeList list = document.getElementsByTagName(Bstr(wide));
        if (!complete) continue;
        Check(!list.IsNull() && list.length() == static_cast<long>(found.size()),
              "getElementsByTagName count differs from the walk");
        for (std::size_t i = 0; i < found.size(); ++i)
            Check(list.item(static_cast<long>(i)) == found[i], "getElementsByTagName order differs from the walk");
    }
    for (const std::string& name : names) {
        const XmlNodeList list = document.getElementsByTagName(Bstr::FromAnsi(name));
        if (!list.IsNull() && list.length() > 0) Swallow(list.item(0).text());
    }

    // The readings of the result code, both rules, and the first child of "response".
    for (const zave::CodeRule rule : {zave::CodeRule::FirstResult, zave::CodeRule::FirstChildOfResponse}) {
        try {
            zave::MapCode(zave::ReadResultCode(document, rule), {{"0", 1}, {"1", 2}}, 0);
        } catch (const zplat::ComError&) {
        }
        try {
            zave::ReadNumericCode(document, rule);
        } catch (const zplat::ComError&) {
        }
    }
    try {
        zave::ResponseFirstChild(document);
    } catch (const zplat::ComError&) {
    }

    // The element-level helpers on the first few elements, and the document's own text.
    int read = 0;
    for (const XmlNode& node : walk.nodes) {
        if (node.nodeType() != NodeType::Element) continue;
        ReadLikeOperations(node, order);
        if (++read == 8) break;
    }
    document.xml().ToAnsi();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zfuzz::QuietDebugOutput();
    zplat::CoInitialize(nullptr);
    unsetenv("LC_ALL");
    unsetenv("LC_CTYPE");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    try {
        Run(data, size);
    } catch (const zplat::ComError&) {
        // A failed DOM call raises, as the operations expect; they turn it into their failure.
    }
    return 0;
}
