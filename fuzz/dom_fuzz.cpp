// The DOM: any bytes loaded as a reply document (white space dropped or kept, as the input
// chooses), then every access that the operations make: node names, types and texts,
// attributes by index and by name, typed values, child lists, first child and next sibling,
// parent nodes, selectNodes, getElementsByTagName, the reading helpers, the result-code
// readings and the atoi-like reading of texts.
//
// Checked beyond the sanitizers: the child list and the first-child/next-sibling walk agree,
// every child's parent is its node, and getElementsByTagName gives the elements of that name
// in document order as the walk finds them.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "client/session/client_session.h"
#include "client/session/codec.h"
#include "client/session/xml_helpers.h"
#include "fuzz_support.h"
#include "zplat/com.h"
#include "zplat/dom.h"

using zplat::Bstr;
using zplat::NodeType;
using zplat::XmlDocument;
using zplat::XmlNode;
using zplat::XmlNodeList;

namespace {

void Check(bool ok, const char* what) {
    if (!ok) zfuzz::Fail("dom", what);
}

constexpr int kMaxNodes = 4000;

// Names the operations look up, whatever the document holds.
const char* const kFixedNames[] = {"response", "result", "code", "Num", "ID", "Name", "AreaID", "Step", "Monitor"};

struct Walk {
    int visited = 0;
    // Elements in document order, by name (the UTF-16 name as the key).
    std::map<std::u16string, std::vector<XmlNode>> elements;
    std::set<std::string> names;  // element and attribute names, narrow
    std::vector<XmlNode> nodes;
};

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
    Swallow(node.text());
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
void ReadLikeOperations(const XmlNode& node) {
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
        try {
            zave::BstrEquals(zave::GetAttrText(node, name.c_str()), "0");
            zave::AtoiInt32(zave::GetAttrString(node, name.c_str()));
            Swallow(zave::RequiredAttrText(node, name.c_str()));
        } catch (const zplat::ComError&) {
        }
    }
}

void Run(const uint8_t* data, std::size_t size) {
    const bool preserve = size > 0 && (data[0] & 1) != 0;
    if (size > 0) {
        ++data;
        --size;
    }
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
        if (++looked > 16) break;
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
        ReadLikeOperations(node);
        if (++read == 16) break;
    }
    document.xml().ToAnsi();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zfuzz::QuietDebugOutput();
    zplat::CoInitialize(nullptr);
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
