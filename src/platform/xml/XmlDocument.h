#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

struct _xmlNode;
struct _xmlDoc;

namespace trovex::platform::xml {

class XmlDocument;

// A light handle on one node of an XmlDocument; valid while the document lives and
// the node has not been removed. A default-constructed handle is null.
class XmlNode {
public:
    XmlNode() = default;
    explicit XmlNode(_xmlNode* node) : node_(node) {}

    explicit operator bool() const { return node_ != nullptr; }
    bool operator==(const XmlNode& other) const = default;

    bool isElement() const;
    bool isText() const;       // text or CDATA
    std::string name() const;  // element or attribute name; "" for a null handle
    std::string text() const;  // the text content of the node and its descendants
    // Replaces the content by one text node. Texts given to setText and setAttribute keep only what XML
    // can carry (xmlCharacters, XmlText.h), so a serialised document always parses again.
    void setText(std::string_view text);

    std::optional<std::string> attribute(std::string_view name) const;
    std::vector<std::pair<std::string, std::string>> attributes() const;  // in document order
    void setAttribute(std::string_view name, std::string_view value);

    std::vector<XmlNode> children() const;                    // every child node
    std::vector<XmlNode> childElements() const;               // element children only
    XmlNode firstChildElement(std::string_view name) const;   // null when none
    XmlNode nextSiblingElement(std::string_view name) const;  // the next element sibling so named; null when none
    XmlNode parent() const;                                   // null for the root element's parent document

    // XPath evaluated with this node as context. An expression that does not
    // evaluate to a node set, or does not compile, answers an empty list.
    std::vector<XmlNode> xpath(std::string_view expression) const;
    XmlNode firstXPath(std::string_view expression) const;
    // The last node of xpath(expression), null when none; a child path is walked without making the list.
    XmlNode lastXPath(std::string_view expression) const;
    // The string value of any XPath expression (string(), count(), a node set's first node...);
    // nullopt when the expression does not compile.
    std::optional<std::string> xpathString(std::string_view expression) const;

    // Appends a new element child (with optional text) and answers it.
    XmlNode appendChild(std::string_view name, std::string_view text = {});
    // Inserts a new element (with optional text) as the first child and answers it.
    XmlNode prependChild(std::string_view name, std::string_view text = {});

    // Unlinks the node from its document and frees it; this handle and every handle on
    // the node or its descendants become invalid. The handle is reset to null.
    void remove();

    // Takes the namespace off the node, its descendants and their attributes, so that they are found by their
    // local names alone.
    void removeNamespaces();

    // The node as XML text.
    std::string serialise(bool format = false) const;

    _xmlNode* raw() const { return node_; }

private:
    _xmlNode* node_ = nullptr;
};

// The element children of one element grouped by name, for a reader that asks the same element for many child
// paths (a loader reads about a hundred fields of each item): a path then starts at its first step's children
// instead of walking every child. Answers what element.xpath(expression) answers, as long as the element's
// children are not changed after the index is made.
class XmlChildIndex {
public:
    explicit XmlChildIndex(const XmlNode& element);
    std::vector<XmlNode> xpath(std::string_view expression) const;

private:
    XmlNode element_;
    // By name, in document order; names are the document's own, which live as long as their nodes.
    std::unordered_map<std::string_view, std::vector<_xmlNode*>> byName_;
};

struct XmlParseResult;

// An XML document tree (libxml2). Not copyable; moving is by std::unique_ptr.
// Parsing never fetches anything from the network and does not substitute entities
// into the tree.
class XmlDocument {
public:
    ~XmlDocument();
    XmlDocument(const XmlDocument&) = delete;
    XmlDocument& operator=(const XmlDocument&) = delete;

    static XmlParseResult parse(std::string_view text);
    static XmlParseResult parseFile(const std::string& path);
    // A new document holding one empty root element.
    static std::unique_ptr<XmlDocument> create(std::string_view rootName);

    XmlNode root() const;
    std::vector<XmlNode> xpath(std::string_view expression) const;  // relative to the document
    XmlNode firstXPath(std::string_view expression) const;
    std::optional<std::string> xpathString(std::string_view expression) const;

    std::string serialise(bool format = false) const;  // with the XML declaration, UTF-8

    _xmlDoc* raw() const { return doc_; }

private:
    explicit XmlDocument(_xmlDoc* doc) : doc_(doc) {}
    _xmlDoc* doc_;
};

// The outcome of a parse: a document, or an error text.
struct XmlParseResult {
    std::unique_ptr<XmlDocument> document;
    std::string error;

    explicit operator bool() const { return document != nullptr; }
};

// Reads a file one element at a time: each element at elementPath (child names from the root,
// "movieinfo/movielist/movie") is handed to visit as a complete subtree, valid only during the call, and freed
// once the reader moves past it, so memory stays at about one element's size however large the file is. Reading
// stops when visit answers false. Answers false, with a text naming the line in *error, when the file cannot
// be read or is not well-formed; some of the elements before the fault may have been visited by then (the reader
// reads ahead), none after it.
bool forEachElementInFile(const std::string& path, std::string_view elementPath,
                          const std::function<bool(XmlNode)>& visit, std::string* error);

// The same for every element whose local name (its name without a namespace prefix) is localName, at any depth:
// each is visited once as a complete subtree; an element of that name inside a visited one is part of its subtree
// and not visited on its own.
bool forEachElementNamedInFile(const std::string& path, std::string_view localName,
                               const std::function<bool(XmlNode)>& visit, std::string* error);

// How many elements forEachElementNamedInFile would visit, counted without building their subtrees. shouldStop
// is asked before each element is counted; when it answers true the count stops and nullopt is answered with an
// empty *error. nullopt, with the reason in *error, when the file cannot be read or is not well-formed.
std::optional<uint64_t> countElementsNamedInFile(const std::string& path, std::string_view localName,
                                                 const std::function<bool()>& shouldStop, std::string* error);

}  // namespace trovex::platform::xml
