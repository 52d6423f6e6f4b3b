// A small XML DOM with the meanings that the client library relies on, over libxml2.
//
// Handles (XmlNode, XmlNodeList, XmlNamedNodeMap, XmlDocument) are cheap reference-counted
// values: every handle keeps its document alive, so a node may outlive the XmlDocument value
// it came from. A default-constructed handle is null; calling any member on a null handle
// raises ComError(E_POINTER), as a call through a null interface pointer would. A failed
// call raises ComError with the failure code.
//
// Meanings kept:
//  - load() parses the bytes as they came; the document's own XML declaration decides the
//    encoding (UTF-8, GBK, GB2312, ...). No DTD is loaded, no external entity or network
//    access happens, and entity expansion is bounded: such documents fail to load cleanly.
//  - With preserveWhiteSpace off (the default) text nodes that hold only white space are
//    dropped at load; with it on they stay.
//  - text() is the concatenated text of the node and its descendants (comments and
//    processing instructions left out), trimmed at both ends unless white space is preserved.
//  - nodeName() is the qualified name; "#text", "#comment", "#cdata-section", "#document"
//    for the other node kinds; a processing instruction is named by its target.
//  - getElementsByTagName() lists the elements in document order ("*" matches all).
//  - xml() of a built document starts with the processing instruction that the builder
//    inserted, once; nothing else is added in front of it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "zplat/api.h"
#include "zplat/com.h"
#include "zplat/text.h"

namespace zplat {

namespace detail {
struct DocState;
}

enum class NodeType : int32_t {
    Invalid = 0,
    Element = 1,
    Attribute = 2,
    Text = 3,
    CData = 4,
    EntityReference = 5,
    Entity = 6,
    ProcessingInstruction = 7,
    Comment = 8,
    Document = 9,
    DocumentType = 10,
    DocumentFragment = 11,
    Notation = 12,
};

class XmlNodeList;
class XmlNamedNodeMap;

// Where a reader's last attribute look-up on one element stopped (see attributeUtf8): the
// element, told apart by its document's number from an element of a freed document that had
// the same address, and the attribute after the one found.
struct AttrCursor {
    const void* element = nullptr;
    std::uintptr_t document = 0;
    const void* next = nullptr;
};

class ZPLAT_API XmlNode {
public:
    XmlNode() = default;

    bool IsNull() const { return node_ == nullptr; }
    explicit operator bool() const { return node_ != nullptr; }
    // Same underlying node.
    bool operator==(const XmlNode& other) const { return node_ == other.node_; }

    NodeType nodeType() const;
    Bstr nodeName() const;
    XmlNodeList childNodes() const;  // a snapshot of the direct children, in order
    XmlNode firstChild() const;      // null when there is none
    XmlNode nextSibling() const;     // null when there is none
    XmlNode parentNode() const;      // null for the document and for nodes not in the tree
    bool hasChildNodes() const;
    // The attribute map of an element; a null map for every other node kind.
    XmlNamedNodeMap attributes() const;

    Bstr text() const;
    // For readers that copy texts out as narrow text, the same texts in UTF-8 (libxml2's own
    // form), without a detour through UTF-16: text() as UTF-8, and the text of the attribute
    // of that exact qualified name (UTF-8), as attributes().getNamedItem(name).text() would
    // give it; false when the element has no such attribute. A node other than an element
    // has no attribute map: that raises ComError(E_POINTER), as the call on its null map does.
    std::string textUtf8() const;
    bool attributeUtf8(std::string_view name, std::string* value) const;
    // The same for a reader that looks up several attributes of this element in turn: the
    // search begins after the attribute that the last look-up through `cursor` found, and
    // wraps around, so that attributes read in the order in which they stand take one step
    // each. No two attributes of an element share a name (a document that repeats one does
    // not load), so the attribute found is the same. A fresh cursor starts at the first.
    bool attributeUtf8(std::string_view name, std::string* value, AttrCursor* cursor) const;
    // Replaces all children by one text node (for an attribute: its value).
    void put_text(const Bstr& text);
    // Untyped nodes: a string variant holding text() (elements, attributes) or the node's
    // value (text, comment, PI). put_nodeTypedValue takes a string or an int32 variant (decimal).
    Variant nodeTypedValue() const;
    void put_nodeTypedValue(const Variant& value);

    // The node serialised as UTF-16 text (markup escaped). For a document: its top-level
    // nodes in order, each followed by "\r\n".
    Bstr xml() const;

    // Tree building; the new child must belong to the same document. A null reference
    // appends. Return the inserted child.
    XmlNode insertBefore(const XmlNode& newChild, const XmlNode& refChild);
    XmlNode appendChild(const XmlNode& newChild);

    // XPath 1.0 from this node; an invalid expression raises ComError(E_FAIL).
    XmlNodeList selectNodes(const Bstr& xpath) const;

    // Elements (and documents): descendants named so, in document order.
    XmlNodeList getElementsByTagName(const Bstr& name) const;

    // Elements only (ComError(E_FAIL) otherwise): set or replace an attribute, keeping the
    // order in which attributes were first set. The value goes through Variant::ToBstr().
    void setAttribute(const Bstr& name, const Variant& value);

protected:
    XmlNode(std::shared_ptr<detail::DocState> doc, void* node) : doc_(std::move(doc)), node_(node) {}
    void* Raw() const;  // raises E_POINTER when null

    std::shared_ptr<detail::DocState> doc_;
    void* node_ = nullptr;  // xmlNodePtr / xmlAttrPtr / xmlDocPtr

    friend class XmlNodeList;
    friend class XmlNamedNodeMap;
    friend class XmlDocument;
    friend struct detail::DocState;
};

class ZPLAT_API XmlNodeList {
public:
    XmlNodeList() = default;  // null
    bool IsNull() const { return !valid_; }
    long length() const;
    XmlNode item(long index) const;  // null outside 0 .. length-1

private:
    XmlNodeList(std::shared_ptr<detail::DocState> doc, std::vector<void*> nodes)
        : doc_(std::move(doc)), nodes_(std::move(nodes)), valid_(true) {}
    std::shared_ptr<detail::DocState> doc_;
    std::vector<void*> nodes_;
    bool valid_ = false;
    friend class XmlNode;
    friend class XmlDocument;
};

class ZPLAT_API XmlNamedNodeMap {
public:
    XmlNamedNodeMap() = default;  // null
    bool IsNull() const { return element_ == nullptr; }
    long length() const;
    XmlNode item(long index) const;                // null outside the range
    XmlNode getNamedItem(const Bstr& name) const;  // exact qualified name; null when absent

private:
    XmlNamedNodeMap(std::shared_ptr<detail::DocState> doc, void* element) : doc_(std::move(doc)), element_(element) {}
    std::shared_ptr<detail::DocState> doc_;
    void* element_ = nullptr;
    friend class XmlNode;
};

class ZPLAT_API XmlDocument : public XmlNode {
public:
    XmlDocument() = default;  // null

    // Creates an empty document for the ProgID "Msxml2.DOMDocument" (and its versioned
    // forms) or a class identifier in braces of a DOM document class, such as the 3.0 class
    // "{F5078F32-C551-11D3-89B9-0000F81FE221}". Fails with CO_E_NOTINITIALIZED on a thread
    // where COM is not initialised and with REGDB_E_CLASSNOTREG for an unknown name.
    static HRESULT Create(const char* progIdOrClsid, XmlDocument* out);

    void put_async(bool value);
    void put_validateOnParse(bool value);
    void put_resolveExternals(bool value);
    void put_preserveWhiteSpace(bool value);
    bool get_preserveWhiteSpace() const;

    // Loads from a byte-array variant (the bytes as received) or from a string variant
    // naming a file. Replaces the document's content. Returns false, never raising, when
    // the source cannot be read or is not well-formed; parsed() then reports false.
    bool load(const Variant& source);
    // The same as load() of a byte-array variant holding these bytes, parsed where they are
    // (no copy); a null `data` with a size is a failed load.
    bool loadBytes(const void* data, std::size_t size);
    bool parsed() const;
    // Writes xml() as UTF-8 to the file that the string variant names; raises on failure.
    void save(const Variant& path) const;

    XmlNode createElement(const Bstr& name);
    XmlNode createProcessingInstruction(const Bstr& target, const Bstr& data);
    XmlNode createTextNode(const Bstr& data);

private:
    friend struct detail::DocState;
};

}  // namespace zplat
