// The stored form of a collectible's dirty flag, scaled cover size and user-defined values
// (userDefinedValuesXML): written through on every change, read on first use.
#include <atomic>
#include <string>

#include "core/model/CBCollectible.h"
#include "core/model/CBString.h"
#include "core/model/CBUserDefinedValue.h"
#include "core/support/CBDebugger.h"
#include "platform/xml/XmlDocument.h"
#include "platform/xml/XmlPlainTree.h"

namespace trovex {

namespace {

constexpr std::string_view kDirtyPart = "<dirty>1</dirty>";
constexpr std::string_view kDirtyClose = "</dirty>";
constexpr std::string_view kSizeClose = "</scaledimagesize>";

// Cuts the head of text up to and including closing; nullopt (text unchanged) when closing is not in it.
std::optional<std::string> cutHead(std::string& text, std::string_view closing) {
    size_t at = text.find(closing);
    if (at == std::string::npos) return std::nullopt;
    std::string head = text.substr(0, at + closing.size());
    text.erase(0, at + closing.size());
    return head;
}

bool isBlankText(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

std::atomic<bool> gFullParserOnly{false};

// The stored text as the quick reader reads it; nullopt when it is the full parser's to read.
std::optional<platform::xml::XmlPlainTree> quickTree(std::string_view text) {
    if (gFullParserOnly.load(std::memory_order_relaxed)) return std::nullopt;
    return platform::xml::XmlPlainTree::parse(text);
}

// Resets a flag when the scope ends, however it ends.
class FlagScope {
public:
    explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~FlagScope() { flag_ = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& flag_;
};

// An unzipped stored form taken apart: the dirty part and the size part, each up to its closing tag, then the rest.
struct StoredParts {
    std::optional<std::string> dirtyHead, sizeHead;
    std::string values;
};

StoredParts storedPartsOf(std::string text) {
    StoredParts parts;
    parts.dirtyHead = cutHead(text, kDirtyClose);
    parts.sizeHead = cutHead(text, kSizeClose);
    parts.values = std::move(text);
    return parts;
}

// The "userdefinedvalue" elements of a stored form as the quick reader reads them; nullopt when it does not unzip or
// is the full parser's to read.
std::optional<std::vector<CBUserDefinedValue::XMLElement>> readStoredValueElements(const std::string& stored) {
    std::vector<CBUserDefinedValue::XMLElement> elements;
    if (stored.empty()) return elements;
    std::optional<std::string> text = CBString::unzippedString(stored);
    if (!text) return std::nullopt;
    StoredParts parts = storedPartsOf(std::move(*text));
    if (isBlankText(parts.values)) return elements;
    std::optional<platform::xml::XmlPlainTree> plain = quickTree(parts.values);
    if (!plain) return std::nullopt;
    std::vector<platform::xml::XmlPlainTree::Node> found = plain->elementsNamed("userdefinedvalues");
    if (!found.empty()) elements = CBUserDefinedValue::readXMLElements(found.back());
    return elements;
}

}  // namespace

void CBCollectible::setStoredStateReadByFullParserForTesting(bool on) { gFullParserOnly = on; }

bool CBCollectible::storedFormIsDirty(const std::string& stored) {
    if (stored.empty()) return false;
    std::optional<std::string> text = CBString::unzippedString(stored);
    if (!text) return false;
    std::optional<std::string> dirtyHead = cutHead(*text, kDirtyClose);
    return dirtyHead && *dirtyHead == kDirtyPart;
}

const std::vector<CBUserDefinedValue::XMLElement>* CBCollectible::storedValueElements() const {
    if (!storedElements_)
        storedElements_ = std::make_unique<std::optional<std::vector<CBUserDefinedValue::XMLElement>>>(
            readStoredValueElements(userDefinedValuesXML()));
    return *storedElements_ ? &**storedElements_ : nullptr;
}

std::optional<std::vector<CBUserDefinedValue::XMLElement>> CBCollectible::storedValueElementsOfForm(
    const std::string& stored) {
    return readStoredValueElements(stored);
}

void CBCollectible::ensureStoredStateLoaded() {
    if (!storedStateLoaded_ && !loadingStoredState_) loadFromUDFXML();
}

void CBCollectible::setUDFXML(bool) {
    // Loading rewrites nothing: what it reads is what is stored.
    if (loadingStoredState_) return;
    // A rewrite must carry what is stored but not yet read (an item just fetched).
    ensureStoredStateLoaded();
    auto& values = getUserDefinedValues();
    if (storedValuesUnreadable_) {
        if (values.empty()) {
            CB_DEBUG("The stored values of \"" + title() + "\" could not be read; they are kept, not rewritten");
            return;
        }
        // Values given since replace what could not be read.
        storedValuesUnreadable_ = false;
    }
    if (deferringStoredState_) {
        storedStateWritePending_ = true;
        return;
    }
    writeStoredState();
}

void CBCollectible::writeStoredState() {
    storedStateWritePending_ = false;
    auto& values = getUserDefinedValues();
    std::string text;
    if (itemIsDirty_ == 1) text += kDirtyPart;
    if (scaledImageSize_ > 0) text += "<scaledimagesize>" + std::to_string(scaledImageSize_) + "</scaledimagesize>";
    if (!values.empty()) text += saveUserDefinedValuesToXML();
    std::string stored;
    if (!text.empty()) {
        std::optional<std::string> zipped = CBString::zippedString(text);
        if (!zipped) {
            CB_DEBUG("The values of \"" + title() + "\" could not be compressed; the stored ones are kept");
            return;
        }
        stored = std::move(*zipped);
    }
    // An unchanged form is not written again (reading a state must not mark the item changed).
    if (userDefinedValuesXML() == stored) return;
    FlagScope writing(writingStoredState_);
    setUserDefinedValuesXML(stored);
}

void CBCollectible::didChangeValueForKey(std::string_view key) {
    CBItem::didChangeValueForKey(key);
    if (key != "userDefinedValuesXML" || writingStoredState_ || loadingStoredState_) return;
    // A form set from outside wins over one noted before it, as it would over one written before it.
    storedStateWritePending_ = false;
    // Read again lazily, not here: an undo may still be restoring the pick-list links the values name.
    itemIsDirty_ = -1;
    scaledImageSize_ = -1;
    storedStateLoaded_ = false;
    storedValuesUnreadable_ = false;
    forgetUserDefinedValues();
    storedElements_.reset();
}

void CBCollectible::loadFromUDFXML() {
    if (loadingStoredState_) return;
    FlagScope loading(loadingStoredState_);
    storedElements_.reset();  // the values answer from here on
    // The values list exists from here on (its first use lands in the guard above).
    auto& values = getUserDefinedValues();
    storedStateLoaded_ = true;
    std::string stored = userDefinedValuesXML();
    if (stored.empty()) {
        values.clear();
        storedValuesUnreadable_ = false;
        if (itemIsDirty_ == -1) itemIsDirty_ = 0;
        if (scaledImageSize_ == -1) scaledImageSize_ = 0;
        return;
    }
    std::optional<std::string> text = CBString::unzippedString(stored);
    if (!text) {
        // The flag and size stay as they were; the stored form is kept until values replace it.
        values.clear();
        storedValuesUnreadable_ = true;
        CB_DEBUG("The stored values of \"" + title() + "\" do not unzip");
        return;
    }
    storedValuesUnreadable_ = false;
    if (itemIsDirty_ == -1) itemIsDirty_ = 0;
    if (scaledImageSize_ == -1) scaledImageSize_ = 0;
    StoredParts parts = storedPartsOf(std::move(*text));
    std::string& rest = parts.values;
    if (parts.dirtyHead && *parts.dirtyHead == kDirtyPart) itemIsDirty_ = 1;
    if (const std::optional<std::string>& head = parts.sizeHead) {
        std::string size;
        if (auto plain = quickTree(*head)) {
            std::vector<platform::xml::XmlPlainTree::Node> sizes = plain->elementsNamed("scaledimagesize");
            if (!sizes.empty()) size = sizes.back().text();
        } else if (platform::xml::XmlParseResult parsed = platform::xml::XmlDocument::parse(*head)) {
            std::vector<platform::xml::XmlNode> sizes = parsed.document->xpath("//scaledimagesize");
            if (!sizes.empty()) size = sizes.back().text();
        }
        if (!size.empty()) scaledImageSize_ = platform::integerFromText(size);
    }
    values.clear();
    if (isBlankText(rest)) return;
    // Read by the quick reader where it can: a large collection reads every item's stored values at once.
    if (auto plain = quickTree(rest)) {
        std::vector<platform::xml::XmlPlainTree::Node> found = plain->elementsNamed("userdefinedvalues");
        if (!found.empty()) parseUserDefinedValues(CBUserDefinedValue::readXMLElements(found.back()));
        return;
    }
    platform::xml::XmlParseResult parsed = platform::xml::XmlDocument::parse(rest);
    if (!parsed) {
        storedValuesUnreadable_ = true;
        CB_DEBUG("The stored values of \"" + title() + "\" do not parse: " + parsed.error);
        return;
    }
    std::vector<platform::xml::XmlNode> found = parsed.document->xpath("//userdefinedvalues");
    if (!found.empty()) parseUserDefinedValues(found.back());
}

}  // namespace trovex
