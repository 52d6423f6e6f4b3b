// The XML DOM over libxml2.
//
// Ownership: a detail::DocState owns the libxml2 document and every node created or
// detached through the DOM; handles share the state, so nothing they point to is freed
// while a handle exists. A load() replaces the state's current document; the previous one
// is freed at once when no other handle shares the state, otherwise kept until the state
// dies. The document handle itself points at the state (a stand-in for "the current
// document"), so it always sees the content of the latest load.
//
// Loading: the bytes go to libxml2 as they are, so the document's own declaration selects
// the encoding. A document with a document type declaration is refused as a whole (the
// declaration is the only place where entities can be declared), which rules out external
// entities, external DTDs and entity expansion bombs before any of them is looked at. The
// parser never touches the network, never substitutes entities, and its error output is
// silenced for the duration of the parse (per context, and per thread while it runs).
#include "zplat/dom.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xpath.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zplat {

namespace detail {

// Nodes enter `detached` when the DOM creates them or when put_text unlinks them, and they stay
// listed after being inserted. Whether such a node is freed by itself is decided at the end, from
// its parent. Nodes built by a parse are not listed at first, since their document frees them.
struct DocState {
    xmlDocPtr doc = nullptr;               // the current document
    std::vector<xmlDocPtr> retired;        // replaced by load() while handles still existed
    std::vector<xmlNodePtr> detached;      // created or unlinked by the DOM; may be without parent
    // Read at two moments: the parse uses it to decide whether blank text nodes are dropped, and
    // TextOf uses it on each call to decide on trimming. Setting it after a load changes what
    // text() gives but brings back no dropped nodes.
    bool preserveWhiteSpace = false;
    // True before the first load, so a new empty document counts as parsed.
    bool parsed = true;
    // Stored for the callers that set them; loading never resolves anything whatever they say.
    bool async = true;
    bool validateOnParse = true;
    bool resolveExternals = true;

    DocState() = default;
    // A copy would free the same documents and nodes again in its destructor.
    DocState(const DocState&) = delete;
    DocState& operator=(const DocState&) = delete;

    ~DocState() {
        // Comes before the documents are freed, because FreeDetached reads the parent of nodes
        // that may sit inside those documents' trees.
        FreeDetached(nullptr);
        for (xmlDocPtr d : retired) xmlFreeDoc(d);
        if (doc != nullptr) xmlFreeDoc(doc);
    }

    // Handles name the current document by the state's address.
    void* ToHandle(void* p) { return p == static_cast<void*>(doc) ? static_cast<void*>(this) : p; }
    // Undoes ToHandle at the moment of use, so a document handle made before a load finds the new
    // document after it. A retired document differs from `doc`, so its plain address passes
    // through unchanged and a handle to it stays on the old content.
    void* Resolve(void* h) { return h == static_cast<void*>(this) ? static_cast<void*>(doc) : h; }

    // Frees the detached nodes of `owner` (of every document when null) that are still
    // roots; the others go with the tree they were inserted into. Allocates nothing, so it
    // is safe in the destructor. Every node is examined before any is freed.
    void FreeDetached(xmlDocPtr owner) {
        // put_text may record a node that Adopt has listed already; without this the same node
        // could be freed twice.
        std::sort(detached.begin(), detached.end());
        detached.erase(std::unique(detached.begin(), detached.end()), detached.end());
        // Nodes of other documents go to the front and stay listed. With three nodes, one of them
        // from another document, `mine` points at index 1 and the two from there on are handled
        // here.
        auto mine = std::partition(detached.begin(), detached.end(),
                                   [owner](xmlNodePtr n) { return owner != nullptr && n->doc != owner; });
        // A node with a parent is left to that parent's tree, since freeing a root frees its whole
        // subtree.
        auto rootsEnd = std::partition(mine, detached.end(), [](xmlNodePtr n) { return n->parent == nullptr; });
        for (auto it = mine; it != rootsEnd; ++it) xmlFreeNode(*it);
        // Drops the inserted nodes from the list as well as the freed ones, because the trees that
        // own them go too.
        detached.erase(mine, detached.end());
    }

    // Makes `fresh` the current document. The caller has reserved room in `retired`.
    void Replace(xmlDocPtr fresh, bool soleOwner) {
        xmlDocPtr old = doc;
        doc = fresh;
        if (old == nullptr) return;
        // With no other handle nothing points into the old tree, so it goes now. Its detached
        // nodes go first, while their links can still be read.
        if (soleOwner) {
            FreeDetached(old);
            xmlFreeDoc(old);
        } else {
            // Does not reallocate, and so cannot throw, because the room was reserved. A throw
            // here would lose `old`, which `doc` no longer names.
            retired.push_back(old);
        }
    }
};

}  // namespace detail

namespace {

using detail::DocState;

#if LIBXML_VERSION >= 21200
// libxml2 2.12 made the error parameter const, so the signature has to follow the headers in use.
void IgnoreError(void*, const xmlError*) {}
#else
void IgnoreError(void*, xmlErrorPtr) {}
#endif

// Every document the DOM makes gets a number of its own in its _private field, never reused
// in the process, so that what remembers a node (an attribute cursor) can tell a node of a
// freed document from a new node at the same address.
void NumberDocument(xmlDocPtr doc) {
    static std::atomic<std::uintptr_t> last{0};
    doc->_private = reinterpret_cast<void*>(last.fetch_add(1, std::memory_order_relaxed) + 1);
}

std::uintptr_t DocumentNumber(const xmlNode* n) {
    return n->doc == nullptr ? 0 : reinterpret_cast<std::uintptr_t>(n->doc->_private);
}

// call_once makes threads that create or load at the same time wait until the one initialisation
// is done.
void EnsureLibxmlInitialized() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

// Silences libxml2's reports on the calling thread while it lives (libxml2 keeps the
// handler per thread), and restores what the thread had before.
class QuietErrors {
public:
    // Setting the handler overwrites both the function and its context, so both are saved first.
    // The object must die on the thread that made it, and nested objects must end in reverse
    // order.
    QuietErrors() : fn_(xmlStructuredError), ctx_(xmlStructuredErrorContext) {
        xmlSetStructuredErrorFunc(nullptr, IgnoreError);
    }
    ~QuietErrors() { xmlSetStructuredErrorFunc(ctx_, fn_); }
    QuietErrors(const QuietErrors&) = delete;
    QuietErrors& operator=(const QuietErrors&) = delete;

private:
    xmlStructuredErrorFunc fn_;
    void* ctx_;
};

// Frees a parsed tree on early returns and exceptions, until release() hands it to the DocState.
struct DocDeleter {
    void operator()(xmlDocPtr d) const { xmlFreeDoc(d); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocDeleter>;

// Runs a DOM call, turning allocation failures into the COM out-of-memory error.
template <class F>
decltype(auto) Guarded(F&& f) {
    try {
        return f();
    } catch (const std::bad_alloc&) {
        throw ComError(E_OUTOFMEMORY);
    } catch (const std::length_error&) {
        // A string or vector asked to grow beyond its maximum size raises length_error; callers
        // see it as lack of memory.
        throw ComError(E_OUTOFMEMORY);
    }
}

// Works for documents too, because xmlDoc and xmlNode begin with the same fields, up to and
// including `doc`. Fields behind those, such as content, ns and properties, may be read only after
// the type has been checked.
xmlNodePtr AsNode(void* p) { return static_cast<xmlNodePtr>(p); }
// The pointer belongs to `s` and is good until `s` changes or dies.
const xmlChar* X(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }
// libxml2 leaves a text field null when there is nothing in it; here that reads as empty.
std::string_view View(const xmlChar* s) {
    return s == nullptr ? std::string_view() : std::string_view(reinterpret_cast<const char*>(s));
}

bool IsDocument(xmlNodePtr n) { return n->type == XML_DOCUMENT_NODE || n->type == XML_HTML_DOCUMENT_NODE; }
// These four are the white space of XML. std::isspace would depend on the locale and also take
// characters such as the form feed.
bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// True for an empty text as well, so DropWhiteSpaceText removes empty text nodes too.
bool AllXmlSpace(std::string_view s) { return std::all_of(s.begin(), s.end(), IsXmlSpace); }

// The result is a part of the caller's text, not a copy, and must not outlive it.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsXmlSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsXmlSpace(s.back())) s.remove_suffix(1);
    return s;
}

// The namespace of an element or attribute (the two structures keep it at the same place,
// but read it through the right type).
xmlNsPtr NsOf(xmlNodePtr n) {
    if (n->type == XML_ATTRIBUTE_NODE) return reinterpret_cast<xmlAttrPtr>(n)->ns;
    return n->type == XML_ELEMENT_NODE ? n->ns : nullptr;
}

// Gives "p:name" with a prefix and "name" without one, a default namespace included. An element
// made by createElement keeps its whole name, colon included, in `name` and has no namespace, so
// it comes out the same way.
std::string QName(xmlNodePtr n) {
    std::string q;
    xmlNsPtr ns = NsOf(n);
    if (ns != nullptr && ns->prefix != nullptr) {
        q.append(View(ns->prefix));
        q.push_back(':');
    }
    q.append(View(n->name));
    return q;
}

// `q` equals the NUL-terminated `s` (compared without measuring `s` first: most names differ
// in their first bytes).
bool EqualsText(std::string_view q, const xmlChar* s) {
    if (s == nullptr) return q.empty();
    for (std::size_t i = 0; i < q.size(); ++i) {
        // The NUL test stops the reading at the end of `s`, even when `q` is longer or holds a NUL
        // itself.
        if (s[i] == '\0' || s[i] != static_cast<unsigned char>(q[i])) return false;
    }
    // Rejects a longer `s`: "ab" against "abc" passes the loop but fails here, as s[2] is 'c'.
    return s[q.size()] == '\0';
}

// Compares in place, without building the string QName would give. For "p:id" and the prefix "p",
// the first character matches, a colon follows, two characters are removed and "id" is compared
// with the local name. The prefix as written counts, not the namespace it is bound to.
bool QNameEquals(xmlNodePtr n, std::string_view q) {
    xmlNsPtr ns = NsOf(n);
    if (ns != nullptr && ns->prefix != nullptr) {
        std::string_view prefix = View(ns->prefix);
        // The length test comes first, so that q[prefix.size()] exists.
        if (q.size() <= prefix.size() || q.substr(0, prefix.size()) != prefix || q[prefix.size()] != ':')
            return false;
        q.remove_prefix(prefix.size() + 1);
    }
    return EqualsText(q, n->name);
}

// Children as the DOM shows them: elements and documents have children (a document's
// type declaration is not one of them); every other kind is a leaf here.
bool Hidden(xmlNodePtr n) { return n->type == XML_DTD_NODE; }

xmlNodePtr SkipHidden(xmlNodePtr n) {
    while (n != nullptr && Hidden(n)) n = n->next;
    return n;
}

xmlNodePtr FirstChildOf(xmlNodePtr n) {
    // In libxml2 attributes and entity references have children as well. Giving null for them
    // keeps the walks out of attribute values and entity declarations.
    if (n->type != XML_ELEMENT_NODE && !IsDocument(n) && n->type != XML_DOCUMENT_FRAG_NODE) return nullptr;
    return SkipHidden(n->children);
}

xmlNodePtr NextSiblingOf(xmlNodePtr n) {
    // In libxml2 the `next` of an attribute is the element's next attribute, which the DOM does
    // not count as a sibling.
    if (n->type == XML_ATTRIBUTE_NODE) return nullptr;
    return SkipHidden(n->next);
}

// The node after `n` in document order within the subtree of `root` (root itself is never
// returned). No recursion: built trees may be deep.
xmlNodePtr NextInTree(xmlNodePtr n, xmlNodePtr root) {
    // Goes down first, then to the next sibling, else up until an ancestor has one. For a root
    // with children b and c, where b holds d, successive calls give b, d, c and null.
    if (xmlNodePtr c = FirstChildOf(n)) return c;
    // The root is tested before its sibling is looked for, so the walk cannot leave the subtree,
    // and a childless root ends it at once.
    while (n != root && n != nullptr) {
        if (xmlNodePtr s = NextSiblingOf(n)) return s;
        n = n->parent;
    }
    return nullptr;
}

// libxml2 keeps a value as a list of nodes. The text pieces are joined in order; other kinds add
// nothing.
std::string AttrValue(xmlAttrPtr a) {
    std::string v;
    for (xmlNodePtr c = a->children; c != nullptr; c = c->next) {
        if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) v.append(View(c->content));
    }
    return v;
}

// For elements and documents, joins the text and CDATA found at any depth, leaving out comments
// and processing instructions, then trims both ends unless preserveWhiteSpace is set. The pieces "
// x " and "y " give "x y". Text nodes, comments, processing instructions and attributes return
// earlier, untrimmed.
std::string TextOf(const DocState& st, xmlNodePtr n) {
    std::string t;
    switch (n->type) {
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
        case XML_COMMENT_NODE:
        case XML_PI_NODE:
            return std::string(View(n->content));
        case XML_ATTRIBUTE_NODE:
            // An attribute's text is its value as it stands: codes such as " 0" are compared
            // exactly by the readers.
            return AttrValue(reinterpret_cast<xmlAttrPtr>(n));
        case XML_ELEMENT_NODE:
        case XML_DOCUMENT_NODE:
        case XML_HTML_DOCUMENT_NODE:
        case XML_DOCUMENT_FRAG_NODE:
            for (xmlNodePtr d = NextInTree(n, n); d != nullptr; d = NextInTree(d, n)) {
                if (d->type == XML_TEXT_NODE || d->type == XML_CDATA_SECTION_NODE) t.append(View(d->content));
            }
            break;
        default:
            return t;
    }
    if (!st.preserveWhiteSpace) {
        std::string_view trimmed = Trim(t);
        if (trimmed.size() != t.size()) return std::string(trimmed);
    }
    return t;
}

// ---- serialisation ---------------------------------------------------------------------

void EscapeText(std::string& out, std::string_view s) {
    // A bare carriage return would be read back as a line feed, since XML parsers normalise line
    // ends; the character reference survives. Escaping '>' keeps "]]>" out of plain text, where
    // XML forbids it.
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '\r': out += "&#13;"; break;
            default: out.push_back(c);
        }
    }
}

void EscapeAttr(std::string& out, std::string_view s) {
    // Tab and line feed need references here, because a parser turns the bare characters into
    // spaces inside an attribute value. The quote is escaped because WriteAttribute encloses the
    // value in double quotes.
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\t': out += "&#9;"; break;
            case '\n': out += "&#10;"; break;
            case '\r': out += "&#13;"; break;
            default: out.push_back(c);
        }
    }
}

void WriteAttribute(std::string& out, xmlAttrPtr a) {
    out += QName(reinterpret_cast<xmlNodePtr>(a));
    out += "=\"";
    EscapeAttr(out, AttrValue(a));
    out += '"';
}

// Writes the node, or for an element with children its start tag; true when the
// children follow.
bool WriteOpen(std::string& out, xmlNodePtr n) {
    switch (n->type) {
        case XML_ELEMENT_NODE: {
            out += '<';
            out += QName(n);
            // libxml2 keeps namespace declarations apart from the attributes. If they were not
            // written, the prefixes would be unbound when the text is read back.
            for (xmlNsPtr ns = n->nsDef; ns != nullptr; ns = ns->next) {
                out += " xmlns";
                if (ns->prefix != nullptr) {
                    out += ':';
                    out.append(View(ns->prefix));
                }
                out += "=\"";
                EscapeAttr(out, View(ns->href));
                out += '"';
            }
            for (xmlAttrPtr a = n->properties; a != nullptr; a = a->next) {
                out += ' ';
                WriteAttribute(out, a);
            }
            // Asks FirstChildOf, as Serialize does when it goes down, so that both agree on
            // whether there are children.
            if (FirstChildOf(n) == nullptr) {
                out += "/>";
                return false;
            }
            out += '>';
            return true;
        }
        case XML_TEXT_NODE:
            EscapeText(out, View(n->content));
            return false;
        case XML_CDATA_SECTION_NODE: {
            std::string_view s = View(n->content);
            out += "<![CDATA[";
            // A "]]>" in the content would end the section early, so it is split over two
            // sections: "a]]>b" becomes one holding "a]]" and a second holding ">b".
            for (std::size_t pos; (pos = s.find("]]>")) != std::string_view::npos; s.remove_prefix(pos + 3)) {
                out.append(s.substr(0, pos));
                out += "]]]]><![CDATA[>";
            }
            out.append(s);
            out += "]]>";
            return false;
        }
        case XML_COMMENT_NODE:
            out += "<!--";
            out.append(View(n->content));
            out += "-->";
            return false;
        case XML_PI_NODE:
            out += "<?";
            out.append(View(n->name));
            // The space only separates the target from its data, so it is left out when there is
            // no data.
            if (n->content != nullptr && *n->content != '\0') {
                out += ' ';
                out.append(View(n->content));
            }
            out += "?>";
            return false;
        case XML_ENTITY_REF_NODE:
            out += '&';
            out.append(View(n->name));
            out += ';';
            return false;
        default:
            return false;
    }
}

void Serialize(std::string& out, xmlNodePtr root) {
    // An attribute gives its name and quoted value, as it would stand inside its element.
    if (root->type == XML_ATTRIBUTE_NODE) {
        WriteAttribute(out, reinterpret_cast<xmlAttrPtr>(root));
        return;
    }
    if (IsDocument(root)) {
        // The children of a document each end with CR LF, the last one included. Recursion goes
        // one level deep here; below that the loop does the work, so deep trees do not use up the
        // stack. An XML declaration appears only when it was added as a processing instruction.
        for (xmlNodePtr c = FirstChildOf(root); c != nullptr; c = NextSiblingOf(c)) {
            Serialize(out, c);
            out += "\r\n";
        }
        return;
    }
    xmlNodePtr n = root;
    for (;;) {
        // True means that a start was written and a child exists, so the next node is not null.
        if (WriteOpen(out, n)) {
            n = FirstChildOf(n);
            continue;
        }
        for (;;) {
            // Reached with the root either when it is a leaf or after the climb below has written
            // its end. Its siblings are not part of the result, so this comes before the sibling
            // lookup.
            if (n == root) return;
            if (xmlNodePtr s = NextSiblingOf(n)) {
                n = s;
                break;
            }
            // No sibling is left, so the parent is finished and its end is due. The loop then
            // looks for the parent's own sibling.
            n = n->parent;
            out += "</";
            out += QName(n);
            out += '>';
        }
    }
}

// ---- loading -----------------------------------------------------------------------------

struct ParseState {
    // Set by Refuse through the context's _private pointer and read by ParseBytes after the parse.
    bool refused = false;
};

void Refuse(void* ctx) {
    // libxml2 passes the parser context itself as the callback argument. Stopping may leave a
    // partly built tree behind; the flag is what makes ParseBytes discard it.
    auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    if (auto* st = static_cast<ParseState*>(ctxt->_private)) st->refused = true;
    xmlStopParser(ctxt);
}

// Serves both subset callbacks, which share this signature. The arguments are not looked at, so a
// declaration without any content is refused too.
void OnDoctype(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) { Refuse(ctx); }
void OnEntityDecl(void* ctx, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*) { Refuse(ctx); }
// Character references and the five predefined entities in text do not come here; libxml2 delivers
// them as characters.
void OnEntityReference(void* ctx, const xmlChar*) { Refuse(ctx); }
xmlParserInputPtr OnResolveEntity(void* ctx, const xmlChar*, const xmlChar*) {
    Refuse(ctx);
    return nullptr;
}

// Removes the text nodes that hold only white space (CDATA sections stay).
void DropWhiteSpaceText(xmlDocPtr doc) {
    // The nodes are collected first and freed afterwards, because NextInTree needs the links of
    // the node it stands on. They are freed outright, not recorded, as no handle exists before the
    // load has finished.
    xmlNodePtr root = reinterpret_cast<xmlNodePtr>(doc);
    std::vector<xmlNodePtr> blanks;
    for (xmlNodePtr n = NextInTree(root, root); n != nullptr; n = NextInTree(n, root)) {
        if (n->type == XML_TEXT_NODE && AllXmlSpace(View(n->content))) blanks.push_back(n);
    }
    for (xmlNodePtr n : blanks) {
        xmlUnlinkNode(n);
        xmlFreeNode(n);
    }
}

DocPtr ParseBytes(const uint8_t* data, std::size_t size, bool preserveWhiteSpace) {
    // libxml2 takes the size as an int, so a larger one would be changed by the cast. Empty input
    // counts as a failed parse.
    if (size == 0 || size > static_cast<std::size_t>(INT_MAX)) return nullptr;
    QuietErrors quiet;
    xmlParserCtxtPtr ctxt = xmlCreateMemoryParserCtxt(reinterpret_cast<const char*>(data), static_cast<int>(size));
    if (ctxt == nullptr) return nullptr;
    ParseState state;
    xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    // Set explicitly, whatever process-wide defaults a host may have changed.
    ctxt->_private = &state;
    ctxt->replaceEntities = 0;
    ctxt->loadsubset = 0;
    ctxt->validate = 0;
    ctxt->pedantic = 0;
    ctxt->keepBlanks = 1;
    xmlSAXHandlerPtr sax = ctxt->sax;
    // Blanks that the parser holds to be ignorable arrive as ordinary text, so preserveWhiteSpace
    // alone decides what becomes of them.
    sax->ignorableWhitespace = sax->characters;
    // The handler table belongs to this context, so other users of libxml2 in the process keep
    // their own handlers.
    sax->internalSubset = OnDoctype;
    sax->externalSubset = OnDoctype;
    sax->entityDecl = OnEntityDecl;
    sax->reference = OnEntityReference;
    sax->resolveEntity = OnResolveEntity;
    sax->serror = IgnoreError;
    sax->warning = nullptr;
    sax->error = nullptr;
    sax->fatalError = nullptr;

    xmlParseDocument(ctxt);
    // The tree is taken over at once, so that DocPtr frees it when it is rejected below.
    DocPtr doc(ctxt->myDoc);
    ctxt->myDoc = nullptr;
    // libxml2 can leave a tree for broken input, so its presence proves nothing and the flags must
    // agree as well. They live in the context and have to be read before it is freed.
    const bool ok = doc != nullptr && ctxt->wellFormed && ctxt->nsWellFormed && !state.refused;
    xmlFreeParserCtxt(ctxt);
    if (!ok) return nullptr;
    if (!preserveWhiteSpace) DropWhiteSpaceText(doc.get());
    return doc;
}

bool ReadFile(const Bstr& path, std::string& bytes) {
    if (path.IsNull() || path.length() == 0) return false;
    std::ifstream in(path.ToAnsi(), std::ios::binary);
    if (!in) return false;
    // An empty file gives true with no bytes; ParseBytes then turns it down.
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// The whole text must match, ignoring letter case: "msxml2.domdocument" is accepted,
// "Msxml2.DOMDocument.6.0" is not.
bool IsDomDocumentClass(std::string_view id) {
    static constexpr std::string_view kKnown[] = {
        "Msxml2.DOMDocument",
        "Msxml2.DOMDocument.3.0",
        "{F5078F32-C551-11D3-89B9-0000F81FE221}",  // the 3.0 class
    };
    auto sameIgnoringCase = [](std::string_view a, std::string_view b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   // Without the casts a character above 127 could reach std::tolower as a
                   // negative number, for which it is undefined.
                   return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
               });
    };
    return std::any_of(std::begin(kKnown), std::end(kKnown),
                       [&](std::string_view k) { return sameIgnoringCase(k, id); });
}

// ---- building ----------------------------------------------------------------------------

// Records a node created by the DOM so that it is freed with the state if never inserted.
void Adopt(DocState& st, xmlNodePtr n) {
    if (n == nullptr) throw ComError(E_OUTOFMEMORY);
    try {
        st.detached.push_back(n);
    } catch (...) {
        // The node is not in the list, so nothing else would free it.
        xmlFreeNode(n);
        throw ComError(E_OUTOFMEMORY);
    }
}

// Links `child` (without parent) under `parent`, before `ref` or at the end. Done by hand:
// libxml2's own insertion merges adjacent text nodes and frees one of them, which would
// leave a handle dangling.
void Link(xmlNodePtr parent, xmlNodePtr child, xmlNodePtr ref) {
    child->parent = parent;
    if (ref != nullptr) {
        child->next = ref;
        // For x put before c in the row a, c: x gets a as its previous node, a's next becomes x,
        // and c's previous becomes x. The old ref->prev must be read before it is overwritten.
        // When there is none, x becomes the parent's first child.
        child->prev = ref->prev;
        if (ref->prev != nullptr) ref->prev->next = child;
        else parent->children = child;
        ref->prev = child;
    } else {
        child->next = nullptr;
        // In an empty parent `last` is null, and the child becomes both first and last.
        child->prev = parent->last;
        if (parent->last != nullptr) parent->last->next = child;
        else parent->children = child;
        parent->last = child;
    }
}

bool IsChildKind(xmlElementType t) {
    // The kinds insertBefore accepts; attributes, documents and declarations are not among them.
    return t == XML_ELEMENT_NODE || t == XML_TEXT_NODE || t == XML_CDATA_SECTION_NODE || t == XML_COMMENT_NODE ||
           t == XML_PI_NODE || t == XML_ENTITY_REF_NODE;
}

void CheckName(const std::string& name, bool qualified) {
    if (name.empty()) throw ComError(E_FAIL);
    // Both functions give 0 for a valid name, and the argument 0 forbids blanks around it. A
    // qualified name may hold one colon between two parts: "a:b" passes, "a:b:c" does not.
    const int bad = qualified ? xmlValidateQName(X(name), 0) : xmlValidateName(X(name), 0);
    if (bad != 0) throw ComError(E_FAIL);
}

void CheckPiData(const std::string& data) {
    // The instruction would end at the first "?>", and the rest would be read as content of the
    // document.
    if (data.find("?>") != std::string::npos) throw ComError(E_INVALIDARG);
}

}  // namespace

// ---- XmlNode ---------------------------------------------------------------------------------

void* XmlNode::Raw() const {
    // Tested before `doc_` is used, so a null handle raises E_POINTER here.
    if (node_ == nullptr) throw ComError(E_POINTER);
    return doc_->Resolve(node_);
}

NodeType XmlNode::nodeType() const {
    switch (AsNode(Raw())->type) {
        case XML_ELEMENT_NODE: return NodeType::Element;
        case XML_ATTRIBUTE_NODE: return NodeType::Attribute;
        case XML_TEXT_NODE: return NodeType::Text;
        case XML_CDATA_SECTION_NODE: return NodeType::CData;
        case XML_ENTITY_REF_NODE: return NodeType::EntityReference;
        case XML_ENTITY_NODE: return NodeType::Entity;
        case XML_PI_NODE: return NodeType::ProcessingInstruction;
        case XML_COMMENT_NODE: return NodeType::Comment;
        case XML_DOCUMENT_NODE:
        case XML_HTML_DOCUMENT_NODE: return NodeType::Document;
        case XML_DOCUMENT_TYPE_NODE:
        case XML_DTD_NODE: return NodeType::DocumentType;
        case XML_DOCUMENT_FRAG_NODE: return NodeType::DocumentFragment;
        case XML_NOTATION_NODE: return NodeType::Notation;
        default: return NodeType::Invalid;
    }
}

Bstr XmlNode::nodeName() const {
    return Guarded([&] {
        xmlNodePtr n = AsNode(Raw());
        switch (n->type) {
            case XML_ELEMENT_NODE:
            case XML_ATTRIBUTE_NODE: return Bstr::FromUtf8(QName(n));
            case XML_TEXT_NODE: return Bstr(u"#text");
            case XML_CDATA_SECTION_NODE: return Bstr(u"#cdata-section");
            case XML_COMMENT_NODE: return Bstr(u"#comment");
            case XML_DOCUMENT_NODE:
            case XML_HTML_DOCUMENT_NODE: return Bstr(u"#document");
            case XML_DOCUMENT_FRAG_NODE: return Bstr(u"#document-fragment");
            default: return Bstr::FromUtf8(View(n->name));
        }
    });
}

XmlNodeList XmlNode::childNodes() const {
    return Guarded([&] {
        xmlNodePtr n = AsNode(Raw());
        std::vector<void*> nodes;
        // The list is a snapshot: nodes inserted or removed later do not change it.
        for (xmlNodePtr c = FirstChildOf(n); c != nullptr; c = NextSiblingOf(c)) nodes.push_back(c);
        return XmlNodeList(doc_, std::move(nodes));
    });
}

XmlNode XmlNode::firstChild() const {
    xmlNodePtr c = FirstChildOf(AsNode(Raw()));
    // A child is not a document, so its plain address serves as the handle.
    return c == nullptr ? XmlNode() : XmlNode(doc_, c);
}

XmlNode XmlNode::nextSibling() const {
    xmlNodePtr n = AsNode(Raw());
    // NextSiblingOf would read the document's own link field; a document has no siblings in the
    // DOM.
    if (IsDocument(n)) return XmlNode();
    xmlNodePtr s = NextSiblingOf(n);
    return s == nullptr ? XmlNode() : XmlNode(doc_, s);
}

XmlNode XmlNode::parentNode() const {
    xmlNodePtr n = AsNode(Raw());
    // libxml2 links an attribute to its element through `parent`, but in the DOM an attribute has
    // no parent.
    if (n->type == XML_ATTRIBUTE_NODE || IsDocument(n) || n->parent == nullptr) return XmlNode();
    // The parent of the root element is the document, which has to go out as the state's address
    // while it is the current one.
    return XmlNode(doc_, doc_->ToHandle(n->parent));
}

bool XmlNode::hasChildNodes() const { return FirstChildOf(AsNode(Raw())) != nullptr; }

XmlNamedNodeMap XmlNode::attributes() const {
    xmlNodePtr n = AsNode(Raw());
    if (n->type != XML_ELEMENT_NODE) return XmlNamedNodeMap();
    return XmlNamedNodeMap(doc_, n);
}

Bstr XmlNode::text() const {
    return Guarded([&] {
        // The node is checked (Raw raises on a null node) before its document state is used.
        xmlNodePtr n = AsNode(Raw());
        return Bstr::FromUtf8(TextOf(*doc_, n));
    });
}

// As text(), without the conversion to a Bstr.
std::string XmlNode::textUtf8() const {
    return Guarded([&] {
        xmlNodePtr n = AsNode(Raw());
        return TextOf(*doc_, n);
    });
}

bool XmlNode::attributeUtf8(std::string_view name, std::string* value) const {
    AttrCursor fresh;
    return attributeUtf8(name, value, &fresh);
}

bool XmlNode::attributeUtf8(std::string_view name, std::string* value, AttrCursor* cursor) const {
    xmlNodePtr n = AsNode(Raw());
    if (n->type != XML_ELEMENT_NODE || value == nullptr || cursor == nullptr) throw ComError(E_POINTER);
    // A cursor of another element, or of a node that was at this address in a document that
    // is gone, starts at the first attribute.
    const std::uintptr_t document = DocumentNumber(n);
    const bool mine = document != 0 && cursor->element == n && cursor->document == document;
    auto* start = mine ? static_cast<xmlAttrPtr>(const_cast<void*>(cursor->next)) : nullptr;
    if (start == nullptr) start = n->properties;
    xmlAttrPtr a = start;
    for (bool wrapped = false; a != nullptr;) {
        if (QNameEquals(reinterpret_cast<xmlNodePtr>(a), name)) break;
        a = a->next;
        if (a == nullptr && !wrapped) {
            a = n->properties;
            wrapped = true;
        }
        if (a == start) a = nullptr;  // round once: no such attribute
    }
    if (a == nullptr) return false;
    Guarded([&] { *value = AttrValue(a); });
    cursor->element = n;
    cursor->document = document;
    cursor->next = a->next;
    return true;
}

void XmlNode::put_text(const Bstr& text) {
    Guarded([&] {
        xmlNodePtr n = AsNode(Raw());
        const std::string value = text.ToUtf8();
        switch (n->type) {
            case XML_ELEMENT_NODE: {
                DocState& st = *doc_;
                std::size_t count = 0;
                for (xmlNodePtr c = n->children; c != nullptr; c = c->next) ++count;
                // Done before anything changes, so that push_back cannot throw below. A throw
                // there would leave an unlinked child without an owner.
                st.detached.reserve(st.detached.size() + count);
                xmlNodePtr t = nullptr;
                // An empty text leaves the element without children instead of with an empty text
                // node. The new node is made before the old ones are unlinked, so a failed
                // allocation leaves the element as it was.
                if (!value.empty()) {
                    t = xmlNewDocText(n->doc, X(value));
                    if (t == nullptr) throw ComError(E_OUTOFMEMORY);
                }
                // The old children stay alive (a handle may still point at them) until the
                // state dies.
                while (xmlNodePtr c = n->children) {
                    xmlUnlinkNode(c);
                    st.detached.push_back(c);
                }
                if (t != nullptr) Link(n, t, nullptr);
                return;
            }
            case XML_ATTRIBUTE_NODE: {
                auto* a = reinterpret_cast<xmlAttrPtr>(n);
                xmlNodePtr t = xmlNewDocText(a->doc, X(value));
                if (t == nullptr) throw ComError(E_OUTOFMEMORY);
                // Freed at once, unlike the children of an element: FirstChildOf treats an
                // attribute as a leaf, so childNodes and firstChild give out no handles to these
                // nodes. The replacement exists by now, so a failure above changes nothing.
                if (a->children != nullptr) xmlFreeNodeList(a->children);
                a->children = a->last = t;
                t->parent = n;
                return;
            }
            case XML_PI_NODE:
                CheckPiData(value);
                [[fallthrough]];
            case XML_TEXT_NODE:
            case XML_CDATA_SECTION_NODE:
            case XML_COMMENT_NODE:
                // Replaces the content inside the same node, so handles to it remain valid and
                // show the new text.
                xmlNodeSetContent(n, X(value));
                // Even an empty value is stored as an empty string, so null means that the
                // allocation failed.
                if (n->content == nullptr) throw ComError(E_OUTOFMEMORY);
                return;
            default:
                throw ComError(E_FAIL);
        }
    });
}

Variant XmlNode::nodeTypedValue() const { return Variant(text()); }

void XmlNode::put_nodeTypedValue(const Variant& value) {
    // A null node raises here, before the conversion of the value can raise an error of its own.
    Raw();
    put_text(value.ToBstr());
}

Bstr XmlNode::xml() const {
    return Guarded([&] {
        std::string out;
        Serialize(out, AsNode(Raw()));
        return Bstr::FromUtf8(out);
    });
}

// The checks come before the first change, so a refused call leaves both places as they were. A
// child made by the DOM stays listed as detached after its insertion; FreeDetached sees its parent
// and leaves it to the tree.
XmlNode XmlNode::insertBefore(const XmlNode& newChild, const XmlNode& refChild) {
    return Guarded([&] {
        xmlNodePtr parent = AsNode(Raw());
        if (newChild.IsNull()) throw ComError(E_INVALIDARG);
        xmlNodePtr child = AsNode(newChild.Raw());
        // Sharing the state is not enough: nodes of a retired document share it too, and moving
        // one into the current document would mix trees that are freed separately.
        if (newChild.doc_ != doc_ || child->doc != parent->doc) throw ComError(E_INVALIDARG);
        xmlNodePtr ref = nullptr;
        // With a null reference the child goes to the end, which is how appendChild uses this.
        if (!refChild.IsNull()) {
            ref = AsNode(refChild.Raw());
            if (refChild.doc_ != doc_ || ref->type == XML_ATTRIBUTE_NODE || ref->parent != parent)
                throw ComError(E_INVALIDARG);
        }
        if (parent->type != XML_ELEMENT_NODE && !IsDocument(parent)) throw ComError(E_FAIL);
        if (!IsChildKind(child->type)) throw ComError(E_FAIL);
        // Walks from the new parent up to the top. Putting a node below its own grandchild would
        // otherwise form a ring cut off from the tree; the first round also catches a node put
        // into itself.
        for (xmlNodePtr a = parent; a != nullptr; a = a->parent) {
            if (a == child) throw ComError(E_FAIL);  // a node cannot go below itself
        }
        if (IsDocument(parent)) {
            // XML allows no character data beside the root element.
            if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE ||
                child->type == XML_ENTITY_REF_NODE)
                throw ComError(E_FAIL);
            if (child->type == XML_ELEMENT_NODE) {
                for (xmlNodePtr c = parent->children; c != nullptr; c = c->next) {
                    // Leaving out `child` itself allows the present root to be moved, for instance
                    // behind a comment.
                    if (c->type == XML_ELEMENT_NODE && c != child) throw ComError(E_FAIL);  // one root only
                }
            }
        }
        // Putting a node before itself changes nothing. Once unlinked it could no longer mark the
        // place for Link.
        if (child != ref) {
            xmlUnlinkNode(child);  // a node already in a tree moves
            Link(parent, child, ref);
        }
        return XmlNode(doc_, doc_->ToHandle(child));
    });
}

XmlNode XmlNode::appendChild(const XmlNode& newChild) { return insertBefore(newChild, XmlNode()); }

XmlNodeList XmlNode::selectNodes(const Bstr& xpath) const {
    return Guarded([&] {
        xmlNodePtr n = AsNode(Raw());
        const std::string expr = xpath.ToUtf8();
        QuietErrors quiet;
        // No namespace prefixes are registered, so an expression that uses one, other than "xml",
        // fails with E_FAIL.
        std::unique_ptr<xmlXPathContext, void (*)(xmlXPathContextPtr)> ctx(xmlXPathNewContext(n->doc),
                                                                           xmlXPathFreeContext);
        if (!ctx) throw ComError(E_OUTOFMEMORY);
        // Relative expressions start at this node; absolute ones start at its document.
        ctx->node = n;
        ctx->error = IgnoreError;
        std::unique_ptr<xmlXPathObject, void (*)(xmlXPathObjectPtr)> result(xmlXPathEvalExpression(X(expr), ctx.get()),
                                                                            xmlXPathFreeObject);
        // Not just a malformed expression ends here, but also one that gives a number, text or
        // boolean, such as "count(//a)".
        if (!result || result->type != XPATH_NODESET) throw ComError(E_FAIL);
        std::vector<void*> nodes;
        // A result without matches may have no set at all; the list is then empty and no error is
        // raised.
        if (xmlNodeSetPtr set = result->nodesetval) {
            nodes.reserve(static_cast<std::size_t>(set->nodeNr));
            for (int i = 0; i < set->nodeNr; ++i) {
                xmlNodePtr m = set->nodeTab[i];
                if (m == nullptr || m->type == XML_NAMESPACE_DECL) continue;  // copies owned by the result
                // The expression "/" selects the document, which has to go out as the state's
                // address.
                nodes.push_back(doc_->ToHandle(m));
            }
        }
        return XmlNodeList(doc_, std::move(nodes));
    });
}

XmlNodeList XmlNode::getElementsByTagName(const Bstr& name) const {
    return Guarded([&] {
        xmlNodePtr root = AsNode(Raw());
        const std::string wanted = name.ToUtf8();
        const bool all = wanted == "*";
        std::vector<void*> nodes;
        if (root->type == XML_ELEMENT_NODE || IsDocument(root)) {
            // NextInTree does not return its root, so the element the search starts from is not in
            // the list. Matches come in document order from any depth.
            for (xmlNodePtr n = NextInTree(root, root); n != nullptr; n = NextInTree(n, root)) {
                if (n->type == XML_ELEMENT_NODE && (all || QNameEquals(n, wanted))) nodes.push_back(n);
            }
        }
        return XmlNodeList(doc_, std::move(nodes));
    });
}

void XmlNode::setAttribute(const Bstr& name, const Variant& value) {
    Guarded([&] {
        xmlNodePtr n = AsNode(Raw());
        if (n->type != XML_ELEMENT_NODE) throw ComError(E_FAIL);
        const std::string attr = name.ToUtf8();
        // Checked here because the name is later written out as it stands, without escaping.
        CheckName(attr, true);
        const std::string v = value.ToBstr().ToUtf8();
        // An existing attribute of that name gets the new value; otherwise one is added.
        if (xmlSetProp(n, X(attr), X(v)) == nullptr) throw ComError(E_OUTOFMEMORY);
    });
}

// ---- XmlNodeList / XmlNamedNodeMap -----------------------------------------------------------

long XmlNodeList::length() const {
    // A list that is not valid raises, whereas a valid one without nodes gives 0.
    if (!valid_) throw ComError(E_POINTER);
    return static_cast<long>(nodes_.size());
}

XmlNode XmlNodeList::item(long index) const {
    if (!valid_) throw ComError(E_POINTER);
    // An index out of range gives a null node, not an error.
    if (index < 0 || static_cast<std::size_t>(index) >= nodes_.size()) return XmlNode();
    return XmlNode(doc_, nodes_[static_cast<std::size_t>(index)]);
}

long XmlNamedNodeMap::length() const {
    if (element_ == nullptr) throw ComError(E_POINTER);
    long count = 0;
    // Counted on the element at each call, so attributes added after the map was made are
    // included, unlike in a node list.
    for (xmlAttrPtr a = AsNode(element_)->properties; a != nullptr; a = a->next) ++count;
    return count;
}

XmlNode XmlNamedNodeMap::item(long index) const {
    if (element_ == nullptr) throw ComError(E_POINTER);
    if (index < 0) return XmlNode();
    xmlAttrPtr a = AsNode(element_)->properties;
    // Index 2 in a, b, c steps past a and b and stops at c; an index past the end leaves null.
    for (; a != nullptr && index > 0; a = a->next) --index;
    return a == nullptr ? XmlNode() : XmlNode(doc_, a);
}

XmlNode XmlNamedNodeMap::getNamedItem(const Bstr& name) const {
    if (element_ == nullptr) throw ComError(E_POINTER);
    return Guarded([&] {
        const std::string wanted = name.ToUtf8();
        for (xmlAttrPtr a = AsNode(element_)->properties; a != nullptr; a = a->next) {
            // The prefix is part of the name that is compared, as in QNameEquals.
            if (QNameEquals(reinterpret_cast<xmlNodePtr>(a), wanted)) return XmlNode(doc_, a);
        }
        return XmlNode();
    });
}

// ---- XmlDocument -----------------------------------------------------------------------------

HRESULT XmlDocument::Create(const char* progIdOrClsid, XmlDocument* out) {
    if (out == nullptr) return E_POINTER;
    *out = XmlDocument();
    if (!ComIsInitialized()) return CO_E_NOTINITIALIZED;
    if (progIdOrClsid == nullptr) return E_INVALIDARG;
    if (!IsDomDocumentClass(progIdOrClsid)) return REGDB_E_CLASSNOTREG;
    try {
        EnsureLibxmlInitialized();
        auto state = std::make_shared<detail::DocState>();
        state->doc = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
        if (state->doc == nullptr) return E_OUTOFMEMORY;
        NumberDocument(state->doc);
        out->doc_ = state;
        out->node_ = state.get();
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

void XmlDocument::put_async(bool value) {
    // Raises for a null document before `doc_` is dereferenced; the other setters rely on the same
    // call.
    Raw();
    doc_->async = value;
}

void XmlDocument::put_validateOnParse(bool value) {
    Raw();
    doc_->validateOnParse = value;
}

void XmlDocument::put_resolveExternals(bool value) {
    Raw();
    doc_->resolveExternals = value;
}

void XmlDocument::put_preserveWhiteSpace(bool value) {
    Raw();
    doc_->preserveWhiteSpace = value;
}

bool XmlDocument::get_preserveWhiteSpace() const {
    Raw();
    return doc_->preserveWhiteSpace;
}

namespace {

// Runs `parse` (which gives the parsed document or null) and makes its result, or on failure an
// empty document, the current document of `state`; true when it parsed.
template <class Parse>
bool LoadInto(const std::shared_ptr<DocState>& state, Parse&& parse) {
    DocState& st = *state;
    try {
        EnsureLibxmlInitialized();
        st.retired.reserve(st.retired.size() + 1);
        DocPtr fresh = parse(st.preserveWhiteSpace);
        const bool ok = fresh != nullptr;
        if (!ok) {
            // A failed load leaves the document empty.
            fresh.reset(xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0")));
            if (!fresh) {
                st.parsed = false;
                return false;
            }
        }
        NumberDocument(fresh.get());
        st.Replace(fresh.release(), state.use_count() == 1);
        st.parsed = ok;
        return ok;
    } catch (const std::exception&) {
        st.parsed = false;
        return false;
    }
}

}  // namespace

bool XmlDocument::load(const Variant& source) {
    Raw();
    return LoadInto(doc_, [&](bool preserveWhiteSpace) {
        DocPtr fresh;
        // Bytes are parsed as they are, while a string is the path of a file, not XML text. Any
        // other type leaves `fresh` null, and the load fails.
        if (source.type() == Variant::Type::Bytes) {
            const std::vector<uint8_t>& bytes = source.AsBytes();
            fresh = ParseBytes(bytes.data(), bytes.size(), preserveWhiteSpace);
        } else if (source.type() == Variant::Type::String) {
            std::string bytes;
            if (ReadFile(source.AsBstr(), bytes)) {
                fresh = ParseBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), preserveWhiteSpace);
            }
        }
        return fresh;
    });
}

bool XmlDocument::loadBytes(const void* data, std::size_t size) {
    Raw();
    return LoadInto(doc_, [&](bool preserveWhiteSpace) {
        // The data has to live only until this call returns, as the parse is finished by then.
        return data == nullptr ? DocPtr() : ParseBytes(static_cast<const uint8_t*>(data), size, preserveWhiteSpace);
    });
}

bool XmlDocument::parsed() const {
    Raw();
    return doc_->parsed;
}

void XmlDocument::save(const Variant& path) const {
    Raw();
    if (path.type() != Variant::Type::String || path.AsBstr().length() == 0) throw ComError(E_INVALIDARG);
    // Built before the file is opened, because opening truncates it: if this step fails, an
    // existing file keeps its content.
    const std::string bytes = xml().ToUtf8();
    Guarded([&] {
        std::ofstream file(path.AsBstr().ToAnsi(), std::ios::binary | std::ios::trunc);
        if (!file) throw ComError(E_FAIL);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Closing flushes the buffer, so a late write error, such as a full disk, shows in the
        // test below.
        file.close();
        if (!file) throw ComError(E_FAIL);
    });
}

XmlNode XmlDocument::createElement(const Bstr& name) {
    return Guarded([&] {
        // The new node belongs to the document current now; after a later load insertBefore
        // refuses to put it into the new one.
        auto* d = static_cast<xmlDocPtr>(Raw());
        const std::string n = name.ToUtf8();
        CheckName(n, true);
        // No namespace is looked up: "p:x" is kept whole as the element's name.
        xmlNodePtr e = xmlNewDocNode(d, nullptr, X(n), nullptr);
        Adopt(*doc_, e);
        return XmlNode(doc_, e);
    });
}

XmlNode XmlDocument::createProcessingInstruction(const Bstr& target, const Bstr& data) {
    return Guarded([&] {
        auto* d = static_cast<xmlDocPtr>(Raw());
        const std::string t = target.ToUtf8();
        const std::string v = data.ToUtf8();
        CheckName(t, false);
        CheckPiData(v);
        // Null for empty data, so the instruction has no content and is written without a space
        // after its target.
        xmlNodePtr pi = xmlNewDocPI(d, X(t), v.empty() ? nullptr : X(v));
        Adopt(*doc_, pi);
        return XmlNode(doc_, pi);
    });
}

XmlNode XmlDocument::createTextNode(const Bstr& data) {
    return Guarded([&] {
        auto* d = static_cast<xmlDocPtr>(Raw());
        const std::string v = data.ToUtf8();
        // The text is taken literally: an ampersand stays one character here and is escaped when
        // the tree is written.
        xmlNodePtr t = xmlNewDocText(d, X(v));
        Adopt(*doc_, t);
        return XmlNode(doc_, t);
    });
}

}  // namespace zplat
