#include "client/session/xml_helpers.h"

#include <utility>

#include "client/session/codec.h"

namespace zave {

using zplat::Bstr;
using zplat::ComError;
using zplat::Variant;
using zplat::XmlNode;

XmlNode FindChildNode(const XmlNode& node, const char* name) {
    if (node.IsNull() || name == nullptr) throw ComError(zplat::E_POINTER);
    if (!node.hasChildNodes()) return XmlNode();
    const Bstr wanted = Bstr::FromAnsi(name);
    for (XmlNode child = node.firstChild(); !child.IsNull(); child = child.nextSibling()) {
        if (child.nodeName() == wanted) return child;
    }
    return XmlNode();
}

Bstr GetChildText(const XmlNode& node, const char* name) {
    XmlNode child = FindChildNode(node, name);
    return child.IsNull() ? Bstr(std::u16string()) : child.text();
}

std::string GetChildUtf8(const XmlNode& node, const char* name) {
    XmlNode child = FindChildNode(node, name);
    return child.IsNull() ? std::string() : child.textUtf8();
}

namespace {
XmlNode FindAttribute(const XmlNode& node, const char* name) {
    if (node.IsNull() || name == nullptr) throw ComError(zplat::E_POINTER);
    return node.attributes().getNamedItem(Bstr::FromAnsi(name));
}
}  // namespace

Bstr GetAttrText(const XmlNode& node, const char* name) {
    XmlNode attr = FindAttribute(node, name);
    return attr.IsNull() ? Bstr(std::u16string()) : attr.text();
}

Bstr RequiredAttrText(const XmlNode& node, const char* name) {
    XmlNode attr = FindAttribute(node, name);
    if (attr.IsNull()) throw ComError(zplat::E_POINTER);
    return attr.text();
}

Variant GetAttrValue(const XmlNode& node, const char* name) {
    XmlNode attr = FindAttribute(node, name);
    return attr.IsNull() ? Variant() : attr.nodeTypedValue();
}

int32_t ReplyNumberOr(std::string_view utf8, int32_t whenEmpty) { return utf8.empty() ? whenEmpty : AtoiInt32(utf8); }

int32_t NodeNumber(const XmlNode& node) { return AtoiInt32(node.textUtf8()); }

std::string NodeText(const XmlNode& node) { return zplat::Utf8ToAnsi(node.textUtf8()); }

AttrReader::AttrReader(XmlNode node) : node_(std::move(node)) {
    if (node_.IsNull()) throw ComError(zplat::E_POINTER);
}

bool AttrReader::GetUtf8(const char* name, std::string* utf8) {
    if (name == nullptr) throw ComError(zplat::E_POINTER);
    std::string converted;
    return node_.attributeUtf8(page_.ToUtf8(name, &converted), utf8, &cursor_);
}

std::string AttrReader::Utf8(const char* name) {
    std::string utf8;
    GetUtf8(name, &utf8);
    return utf8;
}

std::string AttrReader::RequiredUtf8(const char* name) {
    std::string utf8;
    if (!GetUtf8(name, &utf8)) throw ComError(zplat::E_POINTER);
    return utf8;
}

// The attribute's text read in UTF-8 and converted once.
std::string AttrReader::Get(const char* name) {
    std::string utf8;
    return GetUtf8(name, &utf8) ? Ansi(std::move(utf8)) : std::string();
}

std::string AttrReader::Required(const char* name) { return Ansi(RequiredUtf8(name)); }

int32_t AttrReader::Number(const char* name) {
    std::string utf8;
    return GetUtf8(name, &utf8) ? AtoiInt32(utf8) : 0;
}

int32_t AttrReader::RequiredNumber(const char* name) { return AtoiInt32(RequiredUtf8(name)); }

std::string AttrReader::Ansi(std::string utf8) const { return page_.FromUtf8(std::move(utf8)); }

// The literal in UTF-8 as the code page reads it: equal UTF-8 texts are equal UTF-16 texts.
bool AttrReader::Equals(std::string_view utf8, const char* literal) const {
    if (literal == nullptr) return false;
    std::string converted;
    return utf8 == page_.ToUtf8(literal, &converted);
}

// The reader lives for this one call and its cursor goes with it, so several attributes of one
// element are found in fewer steps through one shared AttrReader.
std::string GetAttrString(const XmlNode& node, const char* name) { return AttrReader(node).Get(name); }

bool BstrEquals(const Bstr& text, const char* literal) {
    if (text.IsNull() || literal == nullptr) return false;
    return text.Wide() == zplat::AnsiToWide(literal);
}

void SaveXmlFile(const zplat::XmlDocument& document, std::string path) {
    // ".xml" counts anywhere in the path and in lower case only: "a" is saved as "a.xml", while
    // "a.xml.bak" keeps its name.
    if (path.rfind(".xml") == std::string::npos) path += ".xml";
    document.save(Variant(Bstr::FromAnsi(path)));
}

BuiltDocument BuiltDocument::Create(const char* command) {
    BuiltDocument built;
    const zplat::HRESULT hr = zplat::XmlDocument::Create(kBuiltDocumentClsid, &built.document);
    if (zplat::Failed(hr)) throw ComError(hr);
    XmlNode pi = built.document.createProcessingInstruction(Bstr::FromAnsi("xml"),
                                                            Bstr::FromAnsi("version='1.0' encoding='UTF-8'"));
    // A null reference node means insertion at the end. The document is still empty, so the
    // declaration lands first; it has to go in before "response" does.
    built.document.insertBefore(pi, XmlNode());
    built.response = built.document.createElement(Bstr::FromAnsi("response"));
    built.response.setAttribute(Bstr::FromAnsi("command"), Variant::FromAnsi(command));
    built.document.appendChild(built.response);
    XmlNode result = built.document.createElement(Bstr::FromAnsi("result"));
    result.setAttribute(Bstr::FromAnsi("code"), Variant::FromAnsi("0"));
    result.put_text(Bstr::FromAnsi("Success!"));
    built.response.appendChild(result);
    return built;
}

XmlNode BuiltDocument::Append(const XmlNode& parent, const char* name) {
    XmlNode element = document.createElement(Bstr::FromAnsi(name));
    // `parent` is const, so the child is appended through a copy, which is another handle to the
    // same element.
    XmlNode target = parent;
    target.appendChild(element);
    return element;
}

std::string BuiltDocument::Text() const { return document.xml().ToAnsi(); }

}  // namespace zave
