#include "client/session/xml_helpers.h"

#include <utility>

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

AttrReader::AttrReader(const XmlNode& node) : node_(node) {
    if (node.IsNull()) throw ComError(zplat::E_POINTER);
}

// The attribute's text as narrow text, read in UTF-8 and converted once; false when missing.
bool AttrReader::Read(const char* name, std::string* value) {
    if (name == nullptr) throw ComError(zplat::E_POINTER);
    std::string converted;
    std::string utf8;
    if (!node_.attributeUtf8(page_.ToUtf8(name, &converted), &utf8, &cursor_)) return false;
    *value = page_.FromUtf8(std::move(utf8));
    return true;
}

std::string AttrReader::Get(const char* name) {
    std::string value;
    Read(name, &value);
    return value;
}

std::string AttrReader::Required(const char* name) {
    std::string value;
    if (!Read(name, &value)) throw ComError(zplat::E_POINTER);
    return value;
}

bool AttrReader::GetUtf8(const char* name, std::string* utf8) {
    if (name == nullptr) throw ComError(zplat::E_POINTER);
    std::string converted;
    return node_.attributeUtf8(page_.ToUtf8(name, &converted), utf8, &cursor_);
}

std::string AttrReader::Ansi(std::string utf8) const { return page_.FromUtf8(std::move(utf8)); }

// The literal in UTF-8 as the code page reads it: equal UTF-8 texts are equal UTF-16 texts.
bool AttrReader::Equals(std::string_view utf8, const char* literal) const {
    if (literal == nullptr) return false;
    std::string converted;
    return utf8 == page_.ToUtf8(literal, &converted);
}

std::string GetAttrString(const XmlNode& node, const char* name) { return AttrReader(node).Get(name); }

bool BstrEquals(const Bstr& text, const char* literal) {
    if (text.IsNull() || literal == nullptr) return false;
    return text.Wide() == zplat::AnsiToWide(literal);
}

void SaveXmlFile(const zplat::XmlDocument& document, std::string path) {
    if (path.rfind(".xml") == std::string::npos) path += ".xml";
    document.save(Variant(Bstr::FromAnsi(path)));
}

BuiltDocument BuiltDocument::Create(const char* command) {
    BuiltDocument built;
    const zplat::HRESULT hr = zplat::XmlDocument::Create(kBuiltDocumentClsid, &built.document);
    if (zplat::Failed(hr)) throw ComError(hr);
    XmlNode pi = built.document.createProcessingInstruction(Bstr::FromAnsi("xml"),
                                                            Bstr::FromAnsi("version='1.0' encoding='UTF-8'"));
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
    XmlNode target = parent;
    target.appendChild(element);
    return element;
}

std::string BuiltDocument::Text() const { return document.xml().ToAnsi(); }

}  // namespace zave
