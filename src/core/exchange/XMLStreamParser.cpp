/*
 * libxml2 calls the free functions below with the parser object as context, and they pass each
 * event on to startElement, endElement, appendCharacters or parseError. Two stacks grow and shrink
 * together: keyStack_ names the open elements, and dictStack_ holds for each of them the
 * dictionary its result goes into. isEmpty_ tells whether the innermost open element has had no
 * child so far, which decides between a text leaf and a dictionary. A callback has to be set
 * before the data it waits for is fed.
 */
#include "core/exchange/XMLStreamParser.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <cstdio>

namespace trovex {

// A leaf uses text and a dictionary uses children; isDictionary tells which one counts. A node
// owns its children, so erasing an entry frees everything below it.
struct XMLStreamParser::Node {
    bool isDictionary = false;
    std::string text;
    std::map<std::string, std::unique_ptr<Node>, std::less<>> children;
};

namespace {

XMLStreamParser* parserOf(void* context) { return static_cast<XMLStreamParser*>(context); }

void onStart(void* context, const xmlChar* localName, const xmlChar*, const xmlChar*, int, const xmlChar**, int, int,
             const xmlChar**) {
    parserOf(context)->startElement(reinterpret_cast<const char*>(localName));
}

void onEnd(void* context, const xmlChar*, const xmlChar*, const xmlChar*) { parserOf(context)->endElement(); }

void onCharacters(void* context, const xmlChar* bytes, int length) {
    parserOf(context)->appendCharacters(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
}

void onError(void* context, xmlErrorPtr error) {
    std::string message = error && error->message ? error->message : "unknown error";
    // The cut comes before the newlines are stripped, so a newline left last by the cut goes too.
    if (message.size() > 999) message.resize(999);
    while (!message.empty() && message.back() == '\n') message.pop_back();
    parserOf(context)->parseError(message);
}

}  // namespace

XMLStreamParser::XMLStreamParser() : document_(std::make_unique<Node>()) {
    // The push parser takes its own copy of the handler, so a local one is enough.
    xmlSAXHandler handler{};
    // libxml2 uses the namespace-aware element handlers and serror only when this magic number is
    // set.
    handler.initialized = XML_SAX2_MAGIC;
    handler.startElementNs = onStart;
    handler.endElementNs = onEnd;
    handler.characters = onCharacters;
    handler.serror = onError;
    xmlContext_ = xmlCreatePushParserCtxt(&handler, this, nullptr, 0, nullptr);
    // The network is never read and entities are not substituted.
    if (xmlContext_) xmlCtxtUseOptions(xmlContext_, XML_PARSE_NONET);
    document_->isDictionary = true;
}

XMLStreamParser::~XMLStreamParser() {
    if (xmlContext_) {
        // xmlFreeParserCtxt does not free myDoc, so it is freed first, while the context can still
        // be read for it.
        if (xmlContext_->myDoc) xmlFreeDoc(xmlContext_->myDoc);
        xmlFreeParserCtxt(xmlContext_);
    }
}

void XMLStreamParser::setStartCallback(StartCallback callback, const std::string& element) {
    startCallbacks_[element] = std::move(callback);
}

void XMLStreamParser::setCompleteCallback(CompleteCallback callback, const std::string& element) {
    completeCallbacks_[element] = std::move(callback);
}

void XMLStreamParser::parseData(const void* bytes, size_t length) {
    if (xmlContext_ && length > 0)
        xmlParseChunk(xmlContext_, static_cast<const char*>(bytes), static_cast<int>(length), 0);
}

void XMLStreamParser::parseEnd() {
    if (xmlContext_) xmlParseChunk(xmlContext_, nullptr, 0, 1);
}

void XMLStreamParser::startElement(const std::string& name) {
    // Take an element b with the text 1 inside a root a. Starting a pushes the document node;
    // starting b finds a still empty, makes a dictionary under "a" and pushes that; ending b
    // stores the text "1" in it under "b".
    Node* parentDictionary = dictStack_.empty() ? nullptr : dictStack_.back();
    const std::string* parentKey = keyStack_.empty() ? nullptr : &keyStack_.back();
    if (isEmpty_) {
        // The root, or the first child of its parent: the parent becomes a dictionary.
        Node* made = document_.get();
        if (parentDictionary && parentKey) {
            auto node = std::make_unique<Node>();
            node->isDictionary = true;
            made = node.get();
            parentDictionary->children[*parentKey] = std::move(node);
        }
        dictStack_.push_back(made);
    } else {
        // A later sibling looks its parent's dictionary up by the parent's key and so joins the
        // children that came before it.
        auto found = parentDictionary && parentKey ? parentDictionary->children.find(*parentKey)
                                                   : decltype(parentDictionary->children.end()){};
        Node* parent = parentDictionary && found != parentDictionary->children.end() ? found->second.get() : nullptr;
        if (!parent || !parent->isDictionary) {
            // The parent's dictionary was handed to a callback already: a fresh one takes the later children.
            auto node = std::make_unique<Node>();
            node->isDictionary = true;
            parent = node.get();
            if (parentDictionary && parentKey) parentDictionary->children[*parentKey] = std::move(node);
        }
        dictStack_.push_back(parent ? parent : document_.get());
    }
    keyStack_.push_back(name);
    // The new element starts with no child and no text, so what its parent had collected before it
    // is dropped.
    isEmpty_ = true;
    characterBuffer_.clear();
    storingCharacters_ = true;
    if (auto callback = startCallbacks_.find(name); callback != startCallbacks_.end() && callback->second)
        callback->second(name);
}

void XMLStreamParser::endElement() {
    if (keyStack_.empty() || dictStack_.empty()) return;
    const std::string key = keyStack_.back();
    Node* dictionary = dictStack_.back();
    // No child has come since the start tag, so the buffered text is the result. Without text the
    // leaf holds an empty string; it is still entered.
    if (isEmpty_) {
        auto leaf = std::make_unique<Node>();
        leaf->text = characterBuffer_;
        dictionary->children[key] = std::move(leaf);
    }
    if (auto callback = completeCallbacks_.find(key); callback != completeCallbacks_.end() && callback->second) {
        auto found = dictionary->children.find(key);
        // The value is built before the node is erased, and both happen before the callback runs.
        // The stacks still hold the element then, so mutableKeyStack() gives its full path.
        platform::Value value = found != dictionary->children.end() ? valueOf(*found->second) : platform::Value("");
        if (found != dictionary->children.end()) dictionary->children.erase(found);
        callback->second(value);
    }
    keyStack_.pop_back();
    dictStack_.pop_back();
    // The parent now counts as having a child even if that child went to a callback. A parent
    // whose children were all handed over ends as an empty dictionary, not as text.
    isEmpty_ = false;
    characterBuffer_.clear();
    storingCharacters_ = false;
}

void XMLStreamParser::appendCharacters(const char* bytes, size_t length) {
    // The parser may deliver the text of one element in several pieces, so they are appended.
    if (storingCharacters_) characterBuffer_.append(bytes, length);
}

void XMLStreamParser::parseError(const std::string& message) {
    errors_.push_back(message);
    std::fprintf(stderr, "XMLStreamParser: %s\n", message.c_str());
}

// Builds a separate value by recursion, as deep as the elements are nested; later parsing does not
// change the result.
platform::Value XMLStreamParser::valueOf(const Node& node) {
    if (!node.isDictionary) return platform::Value(node.text);
    platform::Value::Dictionary dictionary;
    for (const auto& [key, child] : node.children) dictionary[key] = valueOf(*child);
    return platform::Value(std::move(dictionary));
}

// In the middle of parsing, an open element shows up once its first child has started, and a leaf
// only at its end tag.
platform::Value XMLStreamParser::document() const { return valueOf(*document_); }

}  // namespace trovex
