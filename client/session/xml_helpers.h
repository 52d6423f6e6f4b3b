// Reading replies: direct children by name, texts and attributes, and text equality with a
// literal. The helpers raise zplat::ComError on a null node or a failed DOM call; the
// operation shapes turn that into the operation's failure result.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "zplat/dom.h"

namespace zave {

// The first direct child whose nodeName equals `name` exactly (any node type), or null.
zplat::XmlNode FindChildNode(const zplat::XmlNode& node, const char* name);
// That child's text, or an empty text.
zplat::Bstr GetChildText(const zplat::XmlNode& node, const char* name);
// The same in UTF-8 (for a number or a keyword read from it).
std::string GetChildUtf8(const zplat::XmlNode& node, const char* name);
// The attribute's text, or an empty text when the node has no such attribute.
zplat::Bstr GetAttrText(const zplat::XmlNode& node, const char* name);
// The attribute's text; a missing node or attribute raises ComError (a required attribute
// that is missing fails the reading; it does not read as empty).
zplat::Bstr RequiredAttrText(const zplat::XmlNode& node, const char* name);
// The attribute's typed value (a string variant for these untyped replies), or an empty variant.
zplat::Variant GetAttrValue(const zplat::XmlNode& node, const char* name);
// The attribute's value as narrow text in the ANSI code page (GetAttrText(...).ToAnsi());
// empty when missing.
std::string GetAttrString(const zplat::XmlNode& node, const char* name);

// Numbers and keywords of a reply are read from the reply's own characters (UTF-8), never from
// its narrow text: a stateful code page (ISO-2022-KR) writes escape bytes in front of every
// converted text, so that " 12" would read as 0 and "NULL" would not be "NULL". Only the texts
// that go into a caller's fields are converted to the code page. In a code page that holds
// ASCII as itself the two readings agree, as digits, signs, white space and "NULL" are the
// same bytes there.

// A text of the reply (UTF-8) read as AtoiInt32 reads it, with `whenEmpty` for an empty text
// (the word "NULL" reads as 0, as atoi reads it).
int32_t ReplyNumberOr(std::string_view utf8, int32_t whenEmpty);
// A node's text (trimmed as text() trims it) read as AtoiInt32 reads it; a null node raises.
int32_t NodeNumber(const zplat::XmlNode& node);
// A node's text (trimmed as text() trims it) as narrow text in the ANSI code page; a null node raises.
std::string NodeText(const zplat::XmlNode& node);

// Reads attributes of one element in turn, for the record readers: the texts of
// GetAttrText(...).ToAnsi() and RequiredAttrText(...).ToAnsi(), each found from where the last
// one was (attributes read in the order in which they stand take one step each), read in
// UTF-8 and converted once. The reader holds its own handle to `node` (and so its document);
// a null node raises, and so does any look-up on a node other than an element.
class AttrReader {
public:
    explicit AttrReader(zplat::XmlNode node);
    // The attribute's text; empty when the element has no such attribute.
    std::string Get(const char* name);
    // The attribute's text; a missing attribute raises ComError.
    std::string Required(const char* name);
    // The attribute read as AtoiInt32 reads it: 0 when missing, or raising ComError.
    int32_t Number(const char* name);
    int32_t RequiredNumber(const char* name);

    // For a reading that tests or parses a text rather than only copying it out: the text as
    // the document holds it (UTF-8), so that the test means what it means on the UTF-16 text
    // whatever the code page (a stateful code page puts escape bytes into narrow text).
    // Found as Get finds it; false, with `*utf8` as it was, when
    // the element has no such attribute.
    bool GetUtf8(const char* name, std::string* utf8);
    // The same as a value: empty when the element has no such attribute; or raising ComError.
    std::string Utf8(const char* name);
    std::string RequiredUtf8(const char* name);
    // A text of GetUtf8 as narrow text: Ansi of the text that GetUtf8 gives is what Get gives.
    std::string Ansi(std::string utf8) const;
    // A text of GetUtf8 holds the same characters as `literal` (narrow text in the ANSI code
    // page): what BstrEquals tells of the attribute's UTF-16 text.
    bool Equals(std::string_view utf8, const char* literal) const;

private:
    zplat::XmlNode node_;
    zplat::AttrCursor cursor_;
    zplat::AnsiPage page_;
};

// Same UTF-16 code units as the literal (converted from the ANSI code page); a null text
// equals no literal.
bool BstrEquals(const zplat::Bstr& text, const char* literal);
inline bool BstrNotEquals(const zplat::Bstr& text, const char* literal) { return !BstrEquals(text, literal); }

// Saves the document, appending ".xml" when the path holds none.
void SaveXmlFile(const zplat::XmlDocument& document, std::string path);

// The ProgID of reply documents and the class of the documents the library builds.
inline constexpr const char* kReplyDocumentProgId = "Msxml2.DOMDocument";
inline constexpr const char* kBuiltDocumentClsid = "{F5078F32-C551-11D3-89B9-0000F81FE221}";

// A document built by the library: the declaration, then "response" with its "command"
// attribute and the "result" element (code "0", text "Success!"). The builder appends its
// own elements to `response`.
struct BuiltDocument {
    zplat::XmlDocument document;
    zplat::XmlNode response;

    // Creates the envelope; raises ComError when the document cannot be created.
    static BuiltDocument Create(const char* command);
    // Creates an element and appends it to `parent`.
    zplat::XmlNode Append(const zplat::XmlNode& parent, const char* name);
    // The document's xml converted to narrow text in the ANSI code page.
    std::string Text() const;
};

}  // namespace zave
