/*
 * Parses a small XML text in one forward pass into two flat vectors, elements and attributes,
 * linked by index. The reader holds a position in the text and a stack of open elements: a start
 * tag appends an entry and links it to its parent, and content is read until the stack runs empty.
 * A false from any step travels straight up to parse, which then drops the partly built tree.
 * Handles are a tree pointer and an index, so they find names, texts and children by walking the
 * same vectors.
 */
#include "platform/xml/XmlPlainTree.h"

#include "platform/xml/XmlText.h"

namespace trovex::platform::xml {

namespace {

// Texts the program writes for itself are small; a larger one is left to the full parser and its limits.
constexpr size_t kLargestPlainText = 1 << 20;
// Bounds the stack of open elements: a start tag met while 64 are open is declined, even one that
// would close itself, because the check comes before the tag's end is seen.
constexpr size_t kDeepestPlainTree = 64;

bool isPlainNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isPlainNameChar(char c) { return isPlainNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }
// Names beginning with "xml" are the language's own (xmlns declares a namespace): the full parser's business.
bool isReservedPlainName(std::string_view name) {
    // Setting bit 0x20 folds ASCII upper case to lower, so "XML", "Xml" and "xmlns" all match.
    return name.size() >= 3 && (name[0] | 0x20) == 'x' && (name[1] | 0x20) == 'm' && (name[2] | 0x20) == 'l';
}

// Encodes a code point as one to four bytes. U+20AC takes the third branch: 0xE0 | 0x2 is E2, 0x80
// | 0x02 is 82 and 0x80 | 0x2C is AC. Nothing is checked here, so the caller must first rule out
// surrogates and values above U+10FFFF, as reference() does with isXmlCharacter.
void appendPlainUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

// Reads one text into a tree; every method answers false when the text is to be declined.
class XmlPlainReader {
public:
    XmlPlainReader(std::string_view text, XmlPlainTree& tree) : s_(text), tree_(tree) {}

    bool read() {
        if (s_.size() > kLargestPlainText) return false;
        skipSpace();
        if (!element()) return false;
        // An empty root such as "<a/>" never enters the stack, so this loop is then skipped.
        while (!open_.empty()) {
            if (!content()) return false;
        }
        skipSpace();
        // A second root or stray text after the first leaves at_ short of the end, and the whole
        // text is declined.
        return at_ == s_.size();
    }

private:
    bool more() const { return at_ < s_.size(); }
    // Past the end this gives '\0', which matches none of the characters callers look for, so they
    // need no bounds test of their own.
    char peek(size_t ahead = 0) const { return at_ + ahead < s_.size() ? s_[at_ + ahead] : '\0'; }

    // Spaces, tabs and line feeds; a carriage return, which a full parser rewrites, is declined where it stands.
    bool skipSpace() {
        size_t start = at_;
        while (more() && (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\n')) ++at_;
        return at_ > start;
    }

    // The result is a view into s_. A colon or a non-ASCII letter ends the name, so for "a:b" it
    // yields "a" and the caller then fails on the colon.
    std::optional<std::string_view> name() {
        size_t start = at_;
        if (!more() || !isPlainNameStart(s_[at_])) return std::nullopt;
        while (more() && isPlainNameChar(s_[at_])) ++at_;
        std::string_view found = s_.substr(start, at_ - start);
        if (isReservedPlainName(found)) return std::nullopt;
        return found;
    }

    // One character at at_ (not '<' or '&'), appended to out when it is one XML can carry.
    bool character(std::string& out) {
        auto byte = static_cast<unsigned char>(s_[at_]);
        if (byte < 0x80) {
            if (byte < 0x20 && byte != '\t' && byte != '\n') return false;
            out += static_cast<char>(byte);
            ++at_;
            return true;
        }
        // The lead byte tells the length. 0x80 to 0xBF can only continue a character, so they give
        // 0 and are declined.
        size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 0;
        if (length == 0 || byte > 0xF4 || at_ + length > s_.size()) return false;
        // Keeps the lead byte's payload bits: for 0xE2 the length is 3, the mask 0x7F >> 3 is
        // 0x0F, and cp starts at 2.
        char32_t cp = byte & (0x7F >> length);
        for (size_t i = 1; i < length; ++i) {
            auto next = static_cast<unsigned char>(s_[at_ + i]);
            if ((next & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (next & 0x3F);
        }
        // Overlong forms and surrogates are not UTF-8.
        static constexpr char32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
        // The table is indexed by length: C0 AF decodes to 0x2F, below the 0x80 that two bytes
        // must reach.
        if (cp < kShortest[length] || (cp >= 0xD800 && cp <= 0xDFFF) || !isXmlCharacter(cp)) return false;
        out.append(s_.substr(at_, length));
        at_ += length;
        return true;
    }

    // A reference at at_ ('&'): one of the five predefined entities or a character reference.
    bool reference(std::string& out) {
        size_t end = s_.find(';', at_);
        if (end == std::string_view::npos || end - at_ > 12) return false;
        std::string_view ref = s_.substr(at_ + 1, end - at_ - 1);
        at_ = end + 1;
        // The comma operator appends first and then yields true as the return value.
        if (ref == "amp") return out += '&', true;
        if (ref == "lt") return out += '<', true;
        if (ref == "gt") return out += '>', true;
        if (ref == "quot") return out += '"', true;
        if (ref == "apos") return out += '\'', true;
        if (ref.size() < 2 || ref[0] != '#') return false;
        bool hex = ref[1] == 'x';
        std::string_view digits = ref.substr(hex ? 2 : 1);
        // Eight digits at most keep cp from overflowing, as the largest hexadecimal value is then
        // 0xFFFFFFFF. Leading zeros count towards the eight.
        if (digits.empty() || digits.size() > 8) return false;
        char32_t cp = 0;
        for (char c : digits) {
            int digit = c >= '0' && c <= '9'                            ? c - '0'
                        : hex && (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? (c | 0x20) - 'a' + 10
                                                                        : -1;
            if (digit < 0) return false;
            // For "&#x41;" cp is 4 after the first digit and 4 * 16 + 1 = 65, 'A', after the
            // second.
            cp = cp * (hex ? 16 : 10) + static_cast<char32_t>(digit);
        }
        if (!isXmlCharacter(cp)) return false;
        appendPlainUtf8(out, cp);
        return true;
    }

    bool attributeValue(std::string& out) {
        char quote = peek();
        if (quote != '"' && quote != '\'') return false;
        ++at_;
        while (more() && s_[at_] != quote) {
            char c = s_[at_];
            // A full parser turns tabs and line feeds in a value into spaces.
            if (c == '<' || c == '\t' || c == '\n') return false;
            // A tab or line feed written as "&#9;" or "&#10;" goes through reference() and is
            // kept, since only the raw character is refused above.
            if (!(c == '&' ? reference(out) : character(out))) return false;
        }
        if (!more()) return false;
        ++at_;
        return true;
    }

    // An element's start tag at at_ ('<'); an empty element is closed at once.
    bool element() {
        if (peek() != '<') return false;
        ++at_;
        auto elementName = name();
        if (!elementName || open_.size() >= kDeepestPlainTree) return false;
        // The size limit in read() keeps the number of elements far below kNone, so an index
        // always fits and never looks like "no element".
        auto index = static_cast<uint32_t>(tree_.elements_.size());
        XmlPlainTree::Element& made = tree_.elements_.emplace_back();
        made.name = *elementName;
        // All attributes of a tag are read before any child's tag, so they lie side by side and a
        // first index with a count describes them.
        made.firstAttribute = static_cast<uint32_t>(tree_.attributes_.size());
        // The element is not on the stack yet, so its top is the parent. Keeping lastChild lets a
        // child be appended without walking its siblings.
        if (!open_.empty()) {
            XmlPlainTree::Element& parent = tree_.elements_[open_.back()];
            if (parent.lastChild == XmlPlainTree::kNone)
                parent.firstChild = index;
            else
                tree_.elements_[parent.lastChild].nextSibling = index;
            parent.lastChild = index;
        }
        while (true) {
            bool spaced = skipSpace();
            if (peek() == '>') {
                ++at_;
                open_.push_back(index);
                return true;
            }
            if (peek() == '/' && peek(1) == '>') {
                at_ += 2;
                closed(index);
                return true;
            }
            // An attribute needs white space before it: a="1"b="2" is declined at b.
            if (!spaced) return false;
            auto attributeName = name();
            if (!attributeName) return false;
            for (uint32_t i = 0; i < tree_.elements_[index].attributeCount; ++i)
                if (tree_.attributes_[tree_.elements_[index].firstAttribute + i].first == *attributeName) return false;
            skipSpace();
            if (peek() != '=') return false;
            ++at_;
            skipSpace();
            std::string value;
            if (!attributeValue(value)) return false;
            tree_.attributes_.emplace_back(std::string(*attributeName), std::move(value));
            ++tree_.elements_[index].attributeCount;
        }
    }

    // An element's text becomes part of its parent's, where it stands.
    void closed(uint32_t index) {
        // The root has no parent to pass its text to. An element must be off the stack before this
        // call, or it would append its text to itself.
        if (open_.empty()) return;
        // In "<a>x<b>y</b>z</a>" the text of a is "x" when b closes, then "xy", and "xyz" at the
        // end.
        tree_.elements_[open_.back()].text += tree_.elements_[index].text;
    }

    // The innermost open element's content up to the next tag, and that tag.
    bool content() {
        uint32_t current = open_.back();
        // This reference points into elements_, which may move when element() adds an entry, so it
        // must not be used after that call.
        std::string& text = tree_.elements_[current].text;
        while (more() && s_[at_] != '<') {
            char c = s_[at_];
            if (c == ']' && peek(1) == ']' && peek(2) == '>') return false;
            if (!(c == '&' ? reference(text) : character(text))) return false;
        }
        if (!more()) return false;
        // "<!" and "<?" come this way too and fail in name(), which is how comments, CDATA and
        // processing instructions are declined.
        if (peek(1) != '/') return element();
        at_ += 2;
        auto closing = name();
        if (!closing || *closing != tree_.elements_[current].name) return false;
        skipSpace();
        if (peek() != '>') return false;
        ++at_;
        open_.pop_back();
        closed(current);
        return true;
    }

    std::string_view s_;
    size_t at_ = 0;
    XmlPlainTree& tree_;
    // Elements whose end tag is still to come, outermost first. They are indices because pointers
    // would dangle when elements_ grows.
    std::vector<uint32_t> open_;
};

std::optional<XmlPlainTree> XmlPlainTree::parse(std::string_view text) {
    XmlPlainTree tree;
    // Success means at least the root was read, so index 0, which root() hands out, exists.
    if (!XmlPlainReader(text, tree).read()) return std::nullopt;
    return tree;
}

// The handles point at this very tree object, so they do not follow it when it is moved.
std::vector<XmlPlainTree::Node> XmlPlainTree::elementsNamed(std::string_view name) const {
    std::vector<Node> found;
    for (uint32_t i = 0; i < elements_.size(); ++i)
        if (elements_[i].name == name) found.push_back(Node(this, i));
    return found;
}

namespace {
// Gives name() and text() something to refer to when the handle is null.
const std::string kNoPlainText;
}  // namespace

const std::string& XmlPlainTree::Node::name() const { return tree_ ? tree_->elements_[index_].name : kNoPlainText; }

const std::string& XmlPlainTree::Node::text() const { return tree_ ? tree_->elements_[index_].text : kNoPlainText; }

// A null handle and a missing attribute both give nullopt, while an attribute with an empty value
// gives an empty string.
std::optional<std::string> XmlPlainTree::Node::attribute(std::string_view name) const {
    if (!tree_) return std::nullopt;
    const Element& element = tree_->elements_[index_];
    for (uint32_t i = 0; i < element.attributeCount; ++i) {
        const auto& [key, value] = tree_->attributes_[element.firstAttribute + i];
        if (key == name) return value;
    }
    return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> XmlPlainTree::Node::attributes() const {
    if (!tree_) return {};
    const Element& element = tree_->elements_[index_];
    auto first = tree_->attributes_.begin() + element.firstAttribute;
    return {first, first + element.attributeCount};
}

std::vector<XmlPlainTree::Node> XmlPlainTree::Node::childElements() const {
    std::vector<Node> children;
    if (!tree_) return children;
    for (uint32_t i = tree_->elements_[index_].firstChild; i != kNone; i = tree_->elements_[i].nextSibling)
        children.push_back(Node(tree_, i));
    return children;
}

}  // namespace trovex::platform::xml
