#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Value.h"

struct _xmlParserCtxt;

namespace trovex {

// Builds nested dictionaries from XML that arrives in pieces (a libxml2 push parser, namespace-aware, never
// reading the network nor expanding external entities). An element with child elements becomes a dictionary of
// its children by local name (of several of one name the last remains), one without child elements its text;
// attributes, prefixes and text beside child elements are not kept. Callbacks run per local name when an element
// starts and when it is complete; a completed element with a callback is handed over and taken out of the tree,
// so a long list of repeated elements is processed one at a time.
class XMLStreamParser {
public:
    using StartCallback = std::function<void(const std::string& name)>;
    using CompleteCallback = std::function<void(const platform::Value& value)>;

    XMLStreamParser();
    ~XMLStreamParser();
    XMLStreamParser(const XMLStreamParser&) = delete;
    XMLStreamParser& operator=(const XMLStreamParser&) = delete;

    void setStartCallback(StartCallback callback, const std::string& element);
    void setCompleteCallback(CompleteCallback callback, const std::string& element);
    // Feeds bytes as a non-final chunk; the final, empty chunk.
    void parseData(const void* bytes, size_t length);
    void parseData(std::string_view text) { parseData(text.data(), text.size()); }
    void parseEnd();

    // The tree built so far: one entry for the root element.
    platform::Value document() const;
    const std::vector<std::string>& mutableKeyStack() const { return keyStack_; }
    // The parser's messages ("XMLStreamParser: ..." on the console as well).
    const std::vector<std::string>& errors() const { return errors_; }

    // ---- The parser's events ----
    void startElement(const std::string& name);
    void endElement();
    void appendCharacters(const char* bytes, size_t length);
    void parseError(const std::string& message);

private:
    struct Node;
    static platform::Value valueOf(const Node& node);

    _xmlParserCtxt* xmlContext_ = nullptr;
    std::map<std::string, StartCallback, std::less<>> startCallbacks_;
    std::map<std::string, CompleteCallback, std::less<>> completeCallbacks_;
    std::unique_ptr<Node> document_;
    std::vector<std::string> keyStack_;
    std::vector<Node*> dictStack_;
    bool isEmpty_ = true;
    std::string characterBuffer_;
    bool storingCharacters_ = false;
    std::vector<std::string> errors_;
};

}  // namespace trovex
