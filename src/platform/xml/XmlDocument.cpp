/*
 * Reads, searches, edits and writes XML through libxml2, as a whole tree or one element at a time
 * from a file. XmlNode is a handle on a node it does not own, while XmlDocument frees its tree.
 * Searches try a plain walk over the children first and otherwise evaluate XPath in a context kept
 * per thread. Parsed documents and streamed subtrees are measured for entity expansion before the
 * caller gets them. The streaming functions share readElements, and counting tries bare parser
 * events before it turns to the reader.
 */
#include "platform/xml/XmlDocument.h"

#include "platform/WholeFile.h"
#include "platform/xml/XmlText.h"

#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlreader.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <map>
#include <mutex>
#include <set>

namespace trovex::platform::xml {

namespace {

// The result points into s, so s must outlive its use. Callers copy a string_view into a named
// string first, because libxml2 needs the closing zero.
const xmlChar* X(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }

std::string fromXml(const xmlChar* s) { return s ? std::string(reinterpret_cast<const char*>(s)) : std::string(); }

// Takes ownership of s and frees it. Use it for strings libxml2 allocates for the caller, not for
// those that belong to a node, such as its name.
std::string takeXml(xmlChar* s) {
    std::string out = fromXml(s);
    if (s) xmlFree(s);
    return out;
}

// XML_PARSE_NOENT is left out, so entity references stay nodes of their own in the tree;
// EntityMeasure depends on finding them there.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// One XPath context per thread, made once: making one registers every XPath function, which costs more
// than most evaluations. Each evaluation sets the document and the context node afresh.
struct ThreadContext {
    xmlXPathContextPtr ctx = nullptr;
    ~ThreadContext() {
        if (ctx) xmlXPathFreeContext(ctx);
    }
};

// The held context may still point at a document freed since the last call, so both pointers are
// replaced here before anything is evaluated. The context is shared by the whole thread: a caller
// must be done with it before the next call.
xmlXPathContextPtr contextFor(xmlDocPtr doc, xmlNodePtr node) {
    thread_local ThreadContext held;
    if (!held.ctx) held.ctx = xmlXPathNewContext(doc);
    if (!held.ctx) return nullptr;
    held.ctx->doc = doc;
    held.ctx->node = node;
    // Size and position return to the unset values of a new context, so an earlier evaluation
    // leaves no trace in position() or last().
    held.ctx->contextSize = -1;
    held.ctx->proximityPosition = -1;
    return held.ctx;
}

// Frees the XPath object at the end of the scope. Elements listed in its node set belong to the
// document and live on.
struct XPathResult {
    xmlXPathObjectPtr obj = nullptr;
    ~XPathResult() {
        if (obj) xmlXPathFreeObject(obj);
    }
};

// A null context means the document itself. False covers a missing document, no memory for a
// context and an expression that does not compile or run.
bool evaluate(xmlDocPtr doc, xmlNodePtr context, std::string_view expression, XPathResult& r) {
    if (!doc) return false;
    xmlXPathContextPtr ctx = contextFor(doc, context ? context : reinterpret_cast<xmlNodePtr>(doc));
    if (!ctx) return false;
    std::string expr(expression);
    r.obj = xmlXPathEvalExpression(X(expr), ctx);
    return r.obj != nullptr;
}

// Child steps only ("title", "releasedate/year"), the form almost every reader uses, are answered by walking
// the children: the same nodes, in document order, without compiling and running the expression.
constexpr size_t kMaxSteps = 8;

// A colon is in neither set, so a prefixed name such as "a:b" is left to full XPath, which knows
// about prefixes.
bool isNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

// The steps of a child path of plain ASCII names; 0 when the expression is anything else.
size_t childSteps(std::string_view expression, std::string_view (&steps)[kMaxSteps]) {
    // For "releasedate/year" the first step ends at the slash at 11, the second runs from 12 to
    // the end, and the answer is 2. "title/", "//a", "@id" and "a[1]" all give 0, as a step there
    // is empty or a character is not part of a plain name.
    size_t count = 0;
    size_t at = 0;
    while (true) {
        size_t end = at;
        if (end >= expression.size() || !isNameStart(expression[end])) return 0;
        while (end < expression.size() && isNameChar(expression[end])) ++end;
        // A ninth step would not fit the array, so such a path is left to XPath.
        if (count == kMaxSteps) return 0;
        // The steps are views into the expression and are valid only as long as its text is.
        steps[count++] = expression.substr(at, end - at);
        if (end == expression.size()) return count;
        if (expression[end] != '/') return 0;
        at = end + 1;
    }
}

bool nameIs(const xmlChar* name, std::string_view wanted) {
    const auto* n = reinterpret_cast<const char*>(name);
    if (!n) return false;
    for (char c : wanted) {
        // A name shorter than wanted fails here on its closing zero, so the loop does not run past
        // its end.
        if (*n != c) return false;
        ++n;
    }
    return *n == '\0';
}

// An unprefixed name test matches elements of no namespace only.
void collectChildren(xmlNodePtr from, const std::string_view* steps, size_t count, std::vector<XmlNode>& out) {
    // Each parent's matches are gathered before the next parent is entered, which keeps document
    // order. Since a node has one parent, it cannot turn up twice.
    for (xmlNodePtr c = from->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE || c->ns || !nameIs(c->name, steps[0])) continue;
        if (count == 1) {
            out.emplace_back(c);
        } else {
            collectChildren(c, steps + 1, count - 1, out);
        }
    }
}

// The last node of the child path from, in document order: the last match of the last step under the last parent
// that has one.
xmlNodePtr lastChild(xmlNodePtr from, const std::string_view* steps, size_t count) {
    xmlNodePtr found = nullptr;
    for (xmlNodePtr c = from->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE || c->ns || !nameIs(c->name, steps[0])) continue;
        if (count == 1) {
            found = c;
        } else if (xmlNodePtr below = lastChild(c, steps + 1, count - 1)) {
            // Set only when something was found below, so a later parent without a match keeps the
            // earlier answer: for "a/b" with a b under the first a and none under the second, the
            // first one's b is returned.
            found = below;
        }
    }
    return found;
}

// True when the expression was a child path from an element or document, its nodes in out.
bool childPathNodes(xmlNodePtr context, std::string_view expression, std::vector<XmlNode>& out) {
    // From a document the first step names the root element, from an element it names a child.
    // Other kinds of node are left to XPath.
    if (context->type != XML_ELEMENT_NODE && context->type != XML_DOCUMENT_NODE) return false;
    std::string_view steps[kMaxSteps];
    size_t count = childSteps(expression, steps);
    if (count == 0) return false;
    // An empty list is an answer too: the path was understood and matches nothing, so the caller
    // need not try XPath.
    collectChildren(context, steps, count, out);
    return true;
}

std::vector<XmlNode> nodesOf(const XPathResult& r) {
    std::vector<XmlNode> out;
    // An expression that yields a number, string or boolean has no nodes and gives an empty list.
    if (!r.obj || r.obj->type != XPATH_NODESET || !r.obj->nodesetval) return out;
    for (int i = 0; i < r.obj->nodesetval->nodeNr; ++i) out.emplace_back(r.obj->nodesetval->nodeTab[i]);
    return out;
}

// A node set turns into the text of its first node, and an empty one into an empty string. So
// nullopt stands for a failed evaluation, not for a missing node.
std::optional<std::string> stringOf(const XPathResult& r) {
    if (!r.obj) return std::nullopt;
    return takeXml(xmlXPathCastToString(r.obj));
}

// Runs the library's global setup once, even when several threads start parsing together.
void initOnce() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

std::string parseError(xmlParserCtxtPtr ctxt, const char* fallback) {
    const xmlError* e = ctxt ? &ctxt->lastError : nullptr;
    if (e && e->message) {
        // libxml2 ends its messages with a line break, which is trimmed so that the text can stand
        // within a sentence.
        std::string msg = e->message;
        while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
        return "line " + std::to_string(e->line) + ": " + msg;
    }
    return fallback;
}

// Entities a document declares stay references in the tree, and reading an element's text expands them; a
// few hundred bytes of nested declarations can stand for gigabytes of text. Reading counts what the
// references below a node stand for, each entity measured once, and refuses the node when the text they add
// passes this bound.
constexpr size_t kMaxEntityText = size_t{1} * 1024 * 1024;

// Adds up sizes instead of expanding anything. If a holds 10 characters, b refers to a ten times
// and c to b ten times, the sizes found are 10, 100 and 1,000, each from one pass over its own
// short declaration. An instance serves one document, as its cache is keyed by that document's
// entity pointers.
class EntityMeasure {
public:
    explicit EntityMeasure(xmlDocPtr doc) : doc_(doc) {}

    // False when the references under node (its descendants and their attributes) add more than the bound.
    bool withinBound(xmlNodePtr node) {
        total_ = 0;
        return add(node, 0) && total_ <= kMaxEntityText;
    }

private:
    static constexpr int kMaxNesting = 40;

    // Adds the text under first and its siblings (every node of that list and below) that entity references
    // stand for, to total_ when depth is 0, else to *into; false once past the bound or on a reference loop.
    bool add(xmlNodePtr top, int depth, size_t* into = nullptr) {
        // Counts top and what lies below it; entitySize itself goes through the siblings of a
        // replacement. At depth 0 plain text is not counted, since it is already in the document
        // and adds nothing by expansion.
        size_t sum = 0;
        // A list instead of recursion, so deeply nested elements do not use up the call stack.
        // Recursion happens only from entity to entity, where kMaxNesting limits it.
        std::vector<xmlNodePtr> pending{top};
        while (!pending.empty()) {
            xmlNodePtr node = pending.back();
            pending.pop_back();
            if (node->type == XML_ENTITY_REF_NODE) {
                // The reference's own children are not followed: in libxml2 they lead to the
                // entity's declaration, outside this part of the tree.
                std::optional<size_t> size = entitySize(node, depth);
                if (!size) return false;
                sum += *size;
            } else if (depth > 0 && (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE)) {
                sum += node->content ? xmlStrlen(node->content) : 0;  // text inside an entity's replacement
            } else if (node->type == XML_ELEMENT_NODE || node->type == XML_DOCUMENT_NODE) {
                for (xmlNodePtr c = node->children; c; c = c->next) pending.push_back(c);
                if (node->type == XML_ELEMENT_NODE)
                    for (xmlAttrPtr a = node->properties; a; a = a->next)
                        for (xmlNodePtr c = a->children; c; c = c->next) pending.push_back(c);
            }
            // Checked after each node, so the work ends soon after the bound is passed and the sum
            // stays far from overflowing.
            if (sum > kMaxEntityText) return false;
        }
        if (into) {
            *into += sum;
        } else {
            total_ += sum;
        }
        return total_ <= kMaxEntityText;
    }

    // Answers the length of an entity's full replacement, or nullopt when the node must be
    // refused. An undeclared entity and the predefined ones such as &amp; count as nothing.
    std::optional<size_t> entitySize(xmlNodePtr reference, int depth) {
        xmlEntityPtr entity = xmlGetDocEntity(doc_, reference->name);
        if (!entity || entity->etype == XML_INTERNAL_PREDEFINED_ENTITY) return size_t{0};
        if (auto known = sizes_.find(entity); known != sizes_.end()) return known->second;
        // measuring_ holds the entities whose measurement is under way. Meeting one of them again
        // means that it contains itself, directly or through others.
        if (depth >= kMaxNesting || !measuring_.insert(entity).second) return std::nullopt;  // a loop, or too deep
        size_t size = 0;
        bool ok = true;
        // When libxml2 has built the replacement as nodes, they are measured with nested
        // references included; otherwise the length of the raw replacement text is taken.
        if (entity->children) {
            for (xmlNodePtr c = entity->children; c && ok; c = c->next) ok = add(c, depth + 1, &size);
        } else if (entity->content) {
            size = static_cast<size_t>(xmlStrlen(entity->content));
        }
        // Taken out again once measured, so that a second reference beside the first is not
        // mistaken for a loop.
        measuring_.erase(entity);
        if (!ok || size > kMaxEntityText) return std::nullopt;
        sizes_.emplace(entity, size);
        return size;
    }

    xmlDocPtr doc_;
    size_t total_ = 0;
    std::map<xmlEntityPtr, size_t> sizes_;
    std::set<xmlEntityPtr> measuring_;
};

constexpr const char* kEntityRefusal = "the document's entities expand beyond the text it may hold";

bool entitiesWithinBound(xmlDocPtr doc, xmlNodePtr node) {
    if (!doc || !doc->intSubset) return true;  // nothing declared: nothing to expand
    return EntityMeasure(doc).withinBound(node);
}

}  // namespace

// --- XmlNode ---

bool XmlNode::isElement() const { return node_ && node_->type == XML_ELEMENT_NODE; }

bool XmlNode::isText() const {
    return node_ && (node_->type == XML_TEXT_NODE || node_->type == XML_CDATA_SECTION_NODE);
}

std::string XmlNode::name() const { return node_ ? fromXml(node_->name) : std::string(); }

// Afterwards unprefixed paths match these elements, as the child walk accepts only elements of no
// namespace. Just the links from elements and attributes are cleared; the declarations stay on the
// elements that carry them.
void XmlNode::removeNamespaces() {
    if (!node_) return;
    std::vector<xmlNodePtr> pending{node_};
    while (!pending.empty()) {
        xmlNodePtr node = pending.back();
        pending.pop_back();
        // Skips text and also entity references, whose children would lead out of this subtree
        // into the declaration.
        if (node->type != XML_ELEMENT_NODE) continue;
        node->ns = nullptr;
        for (xmlAttrPtr a = node->properties; a; a = a->next) a->ns = nullptr;
        for (xmlNodePtr child = node->children; child; child = child->next) pending.push_back(child);
    }
}

std::string XmlNode::text() const {
    if (!node_) return {};
    // An element holding one plain text (most elements a reply or a file reads) is copied straight from it.
    const xmlNode* only = node_->type == XML_ELEMENT_NODE ? node_->children : nullptr;
    // Anything else, such as several nodes, nested elements or an entity reference, goes to
    // xmlNodeGetContent, which joins the text of all descendants and expands references.
    if (only && !only->next && (only->type == XML_TEXT_NODE || only->type == XML_CDATA_SECTION_NODE))
        return only->content ? std::string(reinterpret_cast<const char*>(only->content)) : std::string();
    return takeXml(xmlNodeGetContent(node_));
}

void XmlNode::setText(std::string_view text) {
    if (!node_) return;
    // Only what XML can carry goes in, so the serialised document always reads back.
    std::string t = xmlCharacters(text);
    // xmlNodeSetContent reads its argument as markup text and resolves references in it, so a bare
    // & has to be escaped first: "a & b" goes in as "a &amp; b" and is stored as "a & b". The call
    // replaces the element's former children, so handles to them must not be used again.
    xmlChar* encoded = xmlEncodeSpecialChars(node_->doc, X(t));
    xmlNodeSetContent(node_, encoded);
    xmlFree(encoded);
}

std::optional<std::string> XmlNode::attribute(std::string_view name) const {
    if (!isElement()) return std::nullopt;
    std::string n(name);
    // xmlGetProp looks at the name without regard to the attribute's namespace. A missing
    // attribute gives nullopt, an empty one an empty string.
    xmlChar* v = xmlGetProp(node_, X(n));
    if (!v) return std::nullopt;
    return takeXml(v);
}

std::vector<std::pair<std::string, std::string>> XmlNode::attributes() const {
    std::vector<std::pair<std::string, std::string>> out;
    if (!isElement()) return out;
    for (xmlAttrPtr a = node_->properties; a; a = a->next) {
        // A value is kept as a list of text and reference nodes; the last argument asks for the
        // references to be replaced by their text. The name comes without its prefix.
        out.emplace_back(fromXml(a->name), takeXml(xmlNodeListGetString(node_->doc, a->children, 1)));
    }
    return out;
}

void XmlNode::setAttribute(std::string_view name, std::string_view value) {
    if (!isElement()) return;
    std::string n(name), v = xmlCharacters(value);
    // xmlSetProp replaces an attribute of that name or adds one. It takes plain text, so the value
    // is not escaped here as it is in setText.
    xmlSetProp(node_, X(n), X(v));
}

std::vector<XmlNode> XmlNode::children() const {
    std::vector<XmlNode> out;
    if (!node_) return out;
    for (xmlNodePtr c = node_->children; c; c = c->next) out.emplace_back(c);
    return out;
}

std::vector<XmlNode> XmlNode::childElements() const {
    std::vector<XmlNode> out;
    if (!node_) return out;
    for (xmlNodePtr c = node_->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE) out.emplace_back(c);
    return out;
}

// Compares the local name alone, so an element in a namespace is found here though an unprefixed
// path would pass it by. nextSiblingElement does the same.
XmlNode XmlNode::firstChildElement(std::string_view name) const {
    if (!node_) return {};
    for (xmlNodePtr c = node_->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && fromXml(c->name) == name) return XmlNode(c);
    return {};
}

XmlNode XmlNode::nextSiblingElement(std::string_view name) const {
    if (!node_) return {};
    for (xmlNodePtr c = node_->next; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && fromXml(c->name) == name) return XmlNode(c);
    return {};
}

XmlNode XmlNode::parent() const {
    // The root element answers an empty node instead of the document, so a loop climbing through
    // parents ends there.
    if (!node_ || !node_->parent || node_->parent->type == XML_DOCUMENT_NODE) return {};
    return XmlNode(node_->parent);
}

std::vector<XmlNode> XmlNode::xpath(std::string_view expression) const {
    if (!node_ || !node_->doc) return {};
    // The quick walk either answers in full or declines. A faulty expression reaches evaluate and
    // gives an empty list, the same as no match.
    if (std::vector<XmlNode> nodes; childPathNodes(node_, expression, nodes)) return nodes;
    XPathResult r;
    if (!evaluate(node_->doc, node_, expression, r)) return {};
    return nodesOf(r);
}

XmlNode XmlNode::firstXPath(std::string_view expression) const {
    auto nodes = xpath(expression);
    return nodes.empty() ? XmlNode() : nodes.front();
}

XmlNode XmlNode::lastXPath(std::string_view expression) const {
    if (!node_ || !node_->doc) return {};
    std::string_view steps[kMaxSteps];
    // Keeps a single pointer on the way instead of building a list of all matches to take its
    // last.
    if (size_t count = childSteps(expression, steps); count > 0 && node_->type == XML_ELEMENT_NODE)
        return XmlNode(lastChild(node_, steps, count));
    auto nodes = xpath(expression);
    return nodes.empty() ? XmlNode() : nodes.back();
}

// Groups the children by name in one pass, so looking up 20 names among 1,000 children visits
// 1,000 nodes rather than 20,000. The keys are views of names stored in the tree, so the index
// holds only while the element's children are neither changed nor removed.
XmlChildIndex::XmlChildIndex(const XmlNode& element) : element_(element) {
    xmlNodePtr node = element.raw();
    if (!node || !node->doc || node->type != XML_ELEMENT_NODE) return;
    // Only the children an unprefixed name test can match: elements of no namespace.
    for (xmlNodePtr c = node->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE || c->ns || !c->name) continue;
        byName_[std::string_view(reinterpret_cast<const char*>(c->name))].push_back(c);
    }
}

// Gives what XmlNode::xpath gives for the same element: the first step comes from the index,
// further steps from the usual walk, and all other expressions go to the element itself.
std::vector<XmlNode> XmlChildIndex::xpath(std::string_view expression) const {
    xmlNodePtr node = element_.raw();
    if (!node || !node->doc || node->type != XML_ELEMENT_NODE) return element_.xpath(expression);
    std::string_view steps[kMaxSteps];
    size_t count = childSteps(expression, steps);
    if (count == 0) return element_.xpath(expression);
    std::vector<XmlNode> out;
    auto bucket = byName_.find(steps[0]);
    // The index covers every child the first step could match, so a missing name settles the
    // answer without XPath.
    if (bucket == byName_.end()) return out;
    for (xmlNodePtr c : bucket->second) {
        if (count == 1) {
            out.emplace_back(c);
        } else {
            collectChildren(c, steps + 1, count - 1, out);
        }
    }
    return out;
}

// Also serves expressions that yield no nodes, such as count(item), whose number comes back as
// text.
std::optional<std::string> XmlNode::xpathString(std::string_view expression) const {
    if (!node_) return std::nullopt;
    XPathResult r;
    if (!evaluate(node_->doc, node_, expression, r)) return std::nullopt;
    return stringOf(r);
}

XmlNode XmlNode::appendChild(std::string_view name, std::string_view text) {
    if (!node_) return {};
    std::string n(name);
    // Made without content, as the text goes in through setText, which filters and escapes it. The
    // new element has no namespace, so unprefixed paths find it.
    xmlNodePtr child = xmlNewDocNode(node_->doc, nullptr, X(n), nullptr);
    if (!child) return {};
    // From here the tree owns the child, and the returned handle lasts as long as the tree keeps
    // it.
    xmlAddChild(node_, child);
    XmlNode c(child);
    if (!text.empty()) c.setText(text);
    return c;
}

XmlNode XmlNode::prependChild(std::string_view name, std::string_view text) {
    if (!node_) return {};
    // With no first child there is nothing to insert before. Otherwise the new element goes ahead
    // of the first node of whatever kind, text included.
    if (!node_->children) return appendChild(name, text);
    std::string n(name);
    xmlNodePtr child = xmlNewDocNode(node_->doc, nullptr, X(n), nullptr);
    if (!child) return {};
    xmlAddPrevSibling(node_->children, child);
    XmlNode c(child);
    if (!text.empty()) c.setText(text);
    return c;
}

void XmlNode::remove() {
    if (!node_) return;
    // Unlinked first, so that parent and siblings no longer point at memory about to be freed. The
    // whole subtree goes with the node: this handle becomes empty, but other handles into the
    // subtree are left dangling and must not be used.
    xmlUnlinkNode(node_);
    xmlFreeNode(node_);
    node_ = nullptr;
}

std::string XmlNode::serialise(bool format) const {
    if (!node_) return {};
    xmlBufferPtr buf = xmlBufferCreate();
    if (!buf) return {};
    // Writes this node and its subtree only, without the XML declaration that
    // XmlDocument::serialise puts in front.
    xmlNodeDump(buf, node_->doc, node_, 0, format ? 1 : 0);
    std::string out = fromXml(xmlBufferContent(buf));
    xmlBufferFree(buf);
    return out;
}

// --- XmlDocument ---

XmlDocument::~XmlDocument() {
    if (doc_) xmlFreeDoc(doc_);
}

XmlParseResult XmlDocument::parse(std::string_view text) {
    XmlParseResult result;
    // libxml2 takes the length as an int, so a longer text is refused before the cast below could
    // cut it short.
    if (text.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
        result.error = "the text is too large";
        return result;
    }
    initOnce();
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (!ctxt) {
        result.error = "out of memory";
        return result;
    }
    xmlDocPtr doc =
        xmlCtxtReadMemory(ctxt, text.data(), static_cast<int>(text.size()), nullptr, nullptr, kParseOptions);
    if (!doc || !ctxt->wellFormed || !xmlDocGetRootElement(doc)) {
        // Tells a well-formed result without a root from a parse failure, for which the parser's
        // own line and message are used.
        result.error = doc && ctxt->wellFormed ? std::string("the document has no root element")
                                               : parseError(ctxt, "the text is not well-formed XML");
        if (doc) xmlFreeDoc(doc);
    } else if (!entitiesWithinBound(doc, reinterpret_cast<xmlNodePtr>(doc))) {
        result.error = kEntityRefusal;
        xmlFreeDoc(doc);
    } else {
        // The tree passes to the XmlDocument here; the failing branches free it themselves.
        result.document.reset(new XmlDocument(doc));
    }
    // Freed last, since parseError reads the message out of the context. The tree is separate from
    // it and stays.
    xmlFreeParserCtxt(ctxt);
    return result;
}

XmlParseResult XmlDocument::parseFile(const std::string& path) {
    XmlParseResult result;
    initOnce();
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (!ctxt) {
        result.error = "out of memory";
        return result;
    }
    xmlDocPtr doc = xmlCtxtReadFile(ctxt, path.c_str(), nullptr, kParseOptions);
    if (!doc || !ctxt->wellFormed || !xmlDocGetRootElement(doc)) {
        result.error = doc && ctxt->wellFormed ? std::string("the document has no root element")
                                               : parseError(ctxt, "the file could not be read as XML");
        // The parser takes a file that fails to read (a disk error) for one that ends there ("Document is
        // empty"): the disk's reason is the one to tell.
        std::string unread;
        // Reads the file once more on this failing path only, to learn whether the disk or the XML
        // was at fault; a file that reads well keeps the parser's message.
        if (!readWholeFile(path, &unread)) result.error = "the file could not be read: " + unread;
        if (doc) xmlFreeDoc(doc);
    } else if (!entitiesWithinBound(doc, reinterpret_cast<xmlNodePtr>(doc))) {
        result.error = kEntityRefusal;
        xmlFreeDoc(doc);
    } else {
        result.document.reset(new XmlDocument(doc));
    }
    xmlFreeParserCtxt(ctxt);
    return result;
}

std::unique_ptr<XmlDocument> XmlDocument::create(std::string_view rootName) {
    initOnce();
    xmlDocPtr doc = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
    std::string n(rootName);
    xmlNodePtr root = xmlNewDocNode(doc, nullptr, X(n), nullptr);
    xmlDocSetRootElement(doc, root);
    return std::unique_ptr<XmlDocument>(new XmlDocument(doc));
}

XmlNode XmlDocument::root() const { return XmlNode(xmlDocGetRootElement(doc_)); }

std::vector<XmlNode> XmlDocument::xpath(std::string_view expression) const {
    if (!doc_) return {};
    // The walk starts at the document, so a path begins with the root's name: in a library holding
    // items, "library/item" finds them and "item" finds nothing.
    if (std::vector<XmlNode> nodes; childPathNodes(reinterpret_cast<xmlNodePtr>(doc_), expression, nodes)) return nodes;
    XPathResult r;
    if (!evaluate(doc_, nullptr, expression, r)) return {};
    return nodesOf(r);
}

XmlNode XmlDocument::firstXPath(std::string_view expression) const {
    auto nodes = xpath(expression);
    return nodes.empty() ? XmlNode() : nodes.front();
}

std::optional<std::string> XmlDocument::xpathString(std::string_view expression) const {
    XPathResult r;
    if (!evaluate(doc_, nullptr, expression, r)) return std::nullopt;
    return stringOf(r);
}

std::string XmlDocument::serialise(bool format) const {
    xmlChar* mem = nullptr;
    int size = 0;
    // libxml2 allocates the text and reports its size in bytes; the copy uses that size, and the
    // memory goes back through xmlFree.
    xmlDocDumpFormatMemoryEnc(doc_, &mem, &size, "UTF-8", format ? 1 : 0);
    std::string out = mem ? std::string(reinterpret_cast<const char*>(mem), static_cast<size_t>(size)) : std::string();
    if (mem) xmlFree(mem);
    return out;
}

// --- Reading one element at a time ---

namespace {

void keepFirstReaderError(void* arg, xmlErrorPtr e) {
    auto* first = static_cast<std::string*>(arg);
    // Later errors are often consequences of the first, so the first is kept. Warnings are passed
    // over, since a message here makes the whole read count as failed.
    if (!first->empty() || !e || e->level < XML_ERR_ERROR) return;
    std::string msg = e->message ? e->message : "the file could not be read as XML";
    while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
    *first = "line " + std::to_string(e->line) + ": " + msg;
}

// Empty pieces are dropped, so "/library//item/" gives the same two names as "library/item".
std::vector<std::string> pathNames(std::string_view path) {
    std::vector<std::string> names;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) names.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

// Walks the file's elements with a reader; wanted decides for each element (the reader on it, with the names of
// the elements around it by depth) whether to take it: take answers 1 to go on past the element, 0 to stop.
enum class ReadEnd { Finished, Stopped, Failed };

ReadEnd readElements(const std::string& path,
                     const std::function<bool(xmlTextReaderPtr, std::vector<std::string>&)>& wanted,
                     const std::function<bool(xmlTextReaderPtr)>& take, std::string* error) {
    initOnce();
    std::string failure;
    // Prefers the parser's recorded message, which has a line number, to the general words of the
    // caller.
    auto fail = [&](const std::string& fallback) {
        if (error) *error = failure.empty() ? fallback : failure;
        return ReadEnd::Failed;
    };
    xmlTextReaderPtr reader = xmlReaderForFile(path.c_str(), nullptr, kParseOptions);
    if (!reader) return fail("the file could not be opened");
    // The handler writes into the local failure, so the reader must be freed before this function
    // returns.
    xmlTextReaderSetStructuredErrorHandler(reader, keepFirstReaderError, &failure);
    std::vector<std::string> open;  // the names of the elements around the reader's position, by depth
    bool sawRoot = false;
    bool stopped = false;
    int rc = xmlTextReaderRead(reader);
    while (rc == 1) {
        if (xmlTextReaderNodeType(reader) != XML_READER_TYPE_ELEMENT) {
            rc = xmlTextReaderRead(reader);
            continue;
        }
        sawRoot = true;
        int depth = xmlTextReaderDepth(reader);
        // Drops the names left from elements already closed: at depth 2 the first two names
        // remain, and wanted may append the current one. If wanted appends none, the list is
        // padded with empty names.
        open.resize(static_cast<size_t>(std::max(depth, 0)));
        if (!wanted(reader, open)) {
            // Steps into an element that was not wanted, so matches deeper down are still found.
            rc = xmlTextReaderRead(reader);
            continue;
        }
        if (!take(reader)) {
            stopped = true;
            break;
        }
        rc = xmlTextReaderNext(reader);  // past the element and everything in it
    }
    xmlFreeTextReader(reader);
    // An error reported before the caller stopped still makes the read a failure.
    if (stopped) return failure.empty() ? ReadEnd::Stopped : fail(failure);
    // 0 is a normal end of the file and a negative value a fault. Errors reported without stopping
    // the reader are caught by the next test.
    if (rc != 0) return fail("the file could not be read as XML");
    if (!failure.empty()) return fail(failure);
    if (!sawRoot) return fail("the document has no root element");
    return ReadEnd::Finished;
}

// Hands the element under the reader to visit as a subtree; false to stop (visit said so, or it cannot be built or
// read, with the reason in *broken).
bool visitExpanded(xmlTextReaderPtr reader, const std::function<bool(XmlNode)>& visit, std::string* broken) {
    // Builds the element's whole subtree in memory. It belongs to the reader and lasts until the
    // reader moves on, so visit must copy what it needs and keep no XmlNode.
    xmlNodePtr element = xmlTextReaderExpand(reader);
    if (!element) {
        *broken = "the file could not be read as XML";
        return false;
    }
    if (!entitiesWithinBound(element->doc, element)) {
        *broken = kEntityRefusal;
        return false;
    }
    return visit(XmlNode(element));
}

}  // namespace

bool forEachElementInFile(const std::string& path, std::string_view elementPath,
                          const std::function<bool(XmlNode)>& visit, std::string* error) {
    const std::vector<std::string> wanted = pathNames(elementPath);
    if (wanted.empty()) {
        if (error) *error = "no element path to read";
        return false;
    }
    std::string broken;
    ReadEnd end = readElements(
        path,
        [&](xmlTextReaderPtr reader, std::vector<std::string>& open) {
            // With its own name added, the list is the element's full path from the root, so
            // "library/item" takes items directly under the root and no deeper ones. Names keep
            // their prefix here, unlike in forEachElementNamedInFile.
            open.emplace_back(fromXml(xmlTextReaderConstName(reader)));
            return open == wanted;
        },
        [&](xmlTextReaderPtr reader) { return visitExpanded(reader, visit, &broken); }, error);
    // visitExpanded reports trouble by stopping the walk, which looks like a stop by visit; broken
    // tells them apart. After Failed, the error is already filled in.
    if (!broken.empty() && end != ReadEnd::Failed) {
        if (error) *error = broken;
        return false;
    }
    // A stop asked for by visit counts as success, so false means that the file could not be read
    // as asked.
    return end != ReadEnd::Failed;
}

// Takes elements of this local name at any depth, but not one inside another already taken, as the
// reader goes on past the whole subtree.
bool forEachElementNamedInFile(const std::string& path, std::string_view localName,
                               const std::function<bool(XmlNode)>& visit, std::string* error) {
    std::string broken;
    ReadEnd end = readElements(
        path,
        [&](xmlTextReaderPtr reader, std::vector<std::string>&) {
            return fromXml(xmlTextReaderConstLocalName(reader)) == localName;
        },
        [&](xmlTextReaderPtr reader) { return visitExpanded(reader, visit, &broken); }, error);
    if (!broken.empty() && end != ReadEnd::Failed) {
        if (error) *error = broken;
        return false;
    }
    return end != ReadEnd::Failed;
}

namespace {

// The count of a file without a document type, from the parser's events alone: no node is built. Without a
// document type there are no entities of the file's own, so the events are exactly the elements the reader walks.
// Anything else (a document type, any fault) answers nullopt and the reader counts instead, for its answer and
// its words.
struct EventCount {
    std::string_view localName;
    const std::function<bool()>* shouldStop = nullptr;
    xmlParserCtxtPtr parser = nullptr;
    uint64_t count = 0;
    int insideDepth = 0;  // > 0 within a counted element: one of the same name inside it is part of it
    bool stopped = false;
    bool unsure = false;
};

// Ends the parse without an answer: countByEvents then returns nullopt and the reader counts from
// the beginning.
void giveUp(EventCount& state) {
    state.unsure = true;
    xmlStopParser(state.parser);
}

void countStart(void* context, const xmlChar* localName, const xmlChar*, const xmlChar*, int, const xmlChar**, int, int,
                const xmlChar**) {
    auto& state = *static_cast<EventCount*>(context);
    if (state.stopped || state.unsure) return;
    // Any element within a counted one raises the depth, whatever its name, so that the matching
    // end tags bring it back to 0. An item inside an item takes it through 1, 2, 1, 0 and counts
    // once.
    if (state.insideDepth > 0) {
        ++state.insideDepth;
        return;
    }
    if (!nameIs(localName, state.localName)) return;
    // The function may be empty, hence the first test. It is asked before the element is counted,
    // as in the reader's version below.
    if (*state.shouldStop && (*state.shouldStop)()) {
        state.stopped = true;
        xmlStopParser(state.parser);
        return;
    }
    ++state.count;
    state.insideDepth = 1;
}

void countEnd(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
    auto& state = *static_cast<EventCount*>(context);
    if (state.insideDepth > 0) --state.insideDepth;
}

void countDocumentType(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
    giveUp(*static_cast<EventCount*>(context));
}

void countFault(void* context, xmlErrorPtr e) {
    if (e && e->level >= XML_ERR_ERROR) giveUp(*static_cast<EventCount*>(context));
}

// The count, or nullopt when stopped (*stopped set) or when the reader must decide.
std::optional<uint64_t> countByEvents(const std::string& path, std::string_view localName,
                                      const std::function<bool()>& shouldStop, bool* stopped) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return std::nullopt;
    // Callbacks left null do nothing, so no tree is built. The magic number makes libxml2 use the
    // namespace-aware callbacks and the structured error handler.
    xmlSAXHandler handler{};
    handler.initialized = XML_SAX2_MAGIC;
    handler.startElementNs = countStart;
    handler.endElementNs = countEnd;
    handler.internalSubset = countDocumentType;
    handler.serror = countFault;
    EventCount state;
    state.localName = localName;
    state.shouldStop = &shouldStop;
    std::vector<char> buffer(1 << 16);
    // The first four bytes go in when the parser is made, which lets libxml2 detect the encoding
    // from them.
    size_t got = std::fread(buffer.data(), 1, 4, file);
    state.parser = xmlCreatePushParserCtxt(&handler, &state, buffer.data(), static_cast<int>(got), path.c_str());
    if (!state.parser) {
        std::fclose(file);
        return std::nullopt;
    }
    xmlCtxtUseOptions(state.parser, kParseOptions);
    bool readFault = false;
    while (!state.stopped && !state.unsure) {
        got = std::fread(buffer.data(), 1, buffer.size(), file);
        if (got == 0) {
            readFault = std::ferror(file) != 0;
            break;
        }
        (void)xmlParseChunk(state.parser, buffer.data(), static_cast<int>(got), 0);
    }
    // The closing call tells the parser that the input has ended; without it a file cut off in the
    // middle would not be noticed as malformed.
    if (!state.stopped && !state.unsure && !readFault) (void)xmlParseChunk(state.parser, nullptr, 0, 1);
    const bool wellFormed = state.parser->wellFormed != 0;
    // The parser can create a document even though no nodes are built, and freeing the context
    // does not free that document.
    if (state.parser->myDoc) xmlFreeDoc(state.parser->myDoc);
    xmlFreeParserCtxt(state.parser);
    std::fclose(file);
    *stopped = state.stopped && !state.unsure;
    // A partial count is not handed out: after a stop, a doubt, a read fault or malformed text the
    // answer is nullopt.
    if (*stopped || state.unsure || readFault || !wellFormed) return std::nullopt;
    return state.count;
}

}  // namespace

std::optional<uint64_t> countElementsNamedInFile(const std::string& path, std::string_view localName,
                                                 const std::function<bool()>& shouldStop, std::string* error) {
    initOnce();
    bool stopped = false;
    if (std::optional<uint64_t> counted = countByEvents(path, localName, shouldStop, &stopped)) return counted;
    if (stopped) {
        // An empty error beside nullopt tells the caller that the count was stopped; a failure
        // leaves a message there.
        if (error) error->clear();
        return std::nullopt;
    }
    // Starts again from zero, as the events' count was dropped. No subtree is built here, so no
    // entities need measuring.
    uint64_t count = 0;
    ReadEnd end = readElements(
        path,
        [&](xmlTextReaderPtr reader, std::vector<std::string>&) {
            return fromXml(xmlTextReaderConstLocalName(reader)) == localName;
        },
        [&](xmlTextReaderPtr) {
            if (shouldStop && shouldStop()) return false;
            ++count;
            return true;
        },
        error);
    if (end == ReadEnd::Finished) return count;
    if (end == ReadEnd::Stopped && error) error->clear();
    return std::nullopt;
}

}  // namespace trovex::platform::xml
