#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace trovex::platform::xml {

// A quick reader for the small, plain XML texts the program writes itself (many thousands of them read in one
// go), as a tree of elements with their attributes and texts. It reads elements, attributes, text, the five
// predefined entities and character references, and nothing else: it declines (nullopt) a text with CDATA, a
// comment, a processing instruction or declaration, a DOCTYPE, any other entity, a namespace prefix, a carriage
// return or a tab or line feed inside an attribute (which a full parser rewrites), bytes that are not UTF-8 or
// not XML characters, and anything ill-formed. What it reads, XmlDocument::parse reads alike; whatever it
// declines is for XmlDocument::parse to read (or to refuse).
class XmlPlainTree {
public:
    // One element of the tree; valid while its tree lives. A default-constructed handle is null.
    class Node {
    public:
        Node() = default;
        explicit operator bool() const { return tree_ != nullptr; }

        const std::string& name() const;
        // The text of the element and all its descendants, in document order (as XmlNode::text()).
        const std::string& text() const;
        std::optional<std::string> attribute(std::string_view name) const;
        std::vector<std::pair<std::string, std::string>> attributes() const;  // in document order
        std::vector<Node> childElements() const;

    private:
        friend class XmlPlainTree;
        Node(const XmlPlainTree* tree, uint32_t index) : tree_(tree), index_(index) {}
        const XmlPlainTree* tree_ = nullptr;
        uint32_t index_ = 0;
    };

    // The tree of text, or nullopt when the text holds anything this reader declines.
    static std::optional<XmlPlainTree> parse(std::string_view text);

    Node root() const { return Node(this, 0); }
    // Every element so named, the root included, in document order (as the XPath "//name").
    std::vector<Node> elementsNamed(std::string_view name) const;

private:
    static constexpr uint32_t kNone = UINT32_MAX;
    struct Element {
        std::string name;
        std::string text;
        uint32_t firstAttribute = 0, attributeCount = 0;
        uint32_t firstChild = kNone, lastChild = kNone, nextSibling = kNone;
    };
    friend class XmlPlainReader;
    std::vector<Element> elements_;  // in document order
    std::vector<std::pair<std::string, std::string>> attributes_;
};

}  // namespace trovex::platform::xml
