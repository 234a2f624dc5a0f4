/*
 * Fills a search hit from its reply XML and keeps the tree of hits, their check marks and the list
 * of pictures they lack. loadXML takes the registry's rows for the query type, writes the text
 * each one finds into the details through setDetail, then hands the node to a parse hook looked up
 * by name in the class info. Children are linked through setChildren, which gives them a weak
 * pointer back to their node. Whether a hit is already in the database is answered by one callback
 * shared by all hits and guarded by a mutex.
 */
#include "core/model/CBSearchResult.h"

#include <algorithm>
#include <mutex>

#include "core/model/CBModelEnvironment.h"
#include "core/registry/CBRegistries.h"
#include "platform/NamedOperations.h"

namespace trovex {

using platform::Value;
using platform::xml::XmlNode;

namespace {

struct Resolver {
    std::mutex mutex;
    CBSearchResult::ExistsInDatabase answer;
};

// Built on the first call, which the language makes safe even when several threads arrive
// together.
Resolver& resolver() {
    static Resolver r;
    return r;
}

// Only what load acts on is compared, so rows that differ in any other field still count as alike.
bool readsAlike(const CBXMLParsingMetadata& a, const CBXMLParsingMetadata& b) {
    return a.xpath == b.xpath && a.isArray == b.isArray && a.resultKey == b.resultKey &&
           a.parseSelector == b.parseSelector;
}

}  // namespace

const platform::ClassInfo& CBSearchResult::staticClassInfo() {
    static const platform::ClassInfo& info =
        platform::ClassInfo::define("CBSearchResult", &platform::Object::staticClassInfo(), [](platform::ClassInfo& c) {
            c.factory<CBSearchResult>();
            c.getter("resultDetails", [](const CBSearchResult& self) { return Value(self.resultDetails()); });
            c.getter("identifier", &CBSearchResult::identifier);
            c.getter("titleKey", [](const CBSearchResult&) { return titleKey(); });
            c.property("isChecked", &CBSearchResult::isChecked, &CBSearchResult::setIsChecked);
        });
    return info;
}

CBSearchResult::CBSearchResult() = default;
CBSearchResult::~CBSearchResult() = default;

std::optional<std::string> CBSearchResult::detail(std::string_view key) const {
    auto it = resultDetails_.find(key);
    // A key stored with a null value reads like a missing one here, while isClickRow counts it as
    // present.
    if (it == resultDetails_.end() || it->second.isNull()) return std::nullopt;
    return it->second.stringValue();
}

void CBSearchResult::setDetail(std::string_view key, std::optional<std::string> text) {
    // One search serves all three cases: it finds the entry to erase or overwrite, or else the
    // position where the new key belongs.
    auto it = resultDetails_.lower_bound(key);
    const bool present = it != resultDetails_.end() && it->first == key;
    if (!text) {
        if (present) resultDetails_.erase(it);
    } else if (present) {
        it->second = Value(std::move(*text));
    } else {
        resultDetails_.emplace_hint(it, std::string(key), Value(std::move(*text)));
    }
}

void CBSearchResult::noteImageNotStored(std::string item, int64_t kind, std::string reason) {
    imagesNotStored_.push_back(MissingImage{std::move(item), imageKindName(kind), std::move(reason)});
}

std::string CBSearchResult::imageKindName(int64_t kind) {
    switch (kind) {
        case 1: return "front cover";
        case 2: return "back cover";
        case 3: return "preview art";
        case 4: return "poster";
        // These three share a name, so a hit lacking 5 and 6 shows "backdrop" once in
        // describeImagesNotStored.
        case 5:
        case 6:
        case 7: return "backdrop";
        case 8: return "series backdrop";
        default: return "picture";
    }
}

std::string CBSearchResult::describeImagesNotStored(const std::vector<MissingImage>& missing, std::string_view done) {
    auto addOnce = [](std::vector<std::string>& list, const std::string& text) {
        if (std::find(list.begin(), list.end(), text) == list.end()) list.push_back(text);
    };
    // A list instead of a map, so items appear in the order first noted. Front cover of A, poster
    // of B and poster of A, all for one reason, give A with "front cover, poster", B with
    // "poster", and the reason once. Entries with equal titles share a line.
    std::vector<std::pair<std::string, std::vector<std::string>>> items;
    std::vector<std::string> reasons;
    for (const MissingImage& image : missing) {
        auto line =
            std::find_if(items.begin(), items.end(), [&](const auto& entry) { return entry.first == image.item; });
        if (line == items.end()) line = items.insert(items.end(), {image.item, {}});
        addOnce(line->second, image.kind);
        addOnce(reasons, image.reason);
    }
    std::string text =
        (items.size() == 1 ? "This item was " : "These items were ") + std::string(done) + " without these pictures:\n";
    for (const auto& [item, kinds] : items) {
        text += "\n\"" + item + "\": ";
        for (size_t i = 0; i < kinds.size(); ++i) text += (i ? ", " : "") + kinds[i];
    }
    text += "\n";
    for (const std::string& reason : reasons) text += "\n" + reason;
    return text;
}

void CBSearchResult::clearSelection() {
    setIsChecked(false);
    for (const Ptr& child : children_) {
        if (child) child->clearSelection();
    }
}

void CBSearchResult::setChildren(List children, bool filtered) {
    // Copied before the move at the end empties the list. With filtered false, preFilterchildren
    // keeps what it held.
    if (filtered) setPreFilterchildren(children);
    // Locks to null when no shared_ptr owns this node, as during construction; the children then
    // get no parent.
    auto self = std::dynamic_pointer_cast<CBSearchResult>(weak_from_this().lock());
    for (const Ptr& child : children) {
        if (child) child->parent_ = self;
    }
    children_ = std::move(children);
}

void CBSearchResult::addChildren(List children) {
    if (!children_.empty()) return;
    for (const Ptr& child : children) {
        // Reaches the new children only: setIsChecked does not recurse, so whatever hangs below
        // them keeps its own mark.
        if (child) child->setIsChecked(isChecked_);
    }
    setChildren(std::move(children));
}

CBSearchResult::Ptr CBSearchResult::resultAtIndex(size_t index) const {
    return index < children_.size() ? children_[index] : nullptr;
}

void CBSearchResult::loadXML(const XmlNode& node, CBQueryType queryType) {
    // Set before the early return, so the type is recorded even without registries or a node.
    setQueryType(queryType);
    const CBRegistries* registries = CBModelEnvironment::registries();
    if (!registries || !node) return;
    auto load = [&](const CBXMLParsingMetadata& row) {
        if (CBXMLParsingMetadataIsNull(row)) return;
        // A row without an XPath finds nothing but still goes on to its parse hook, which then
        // receives a null value.
        XmlNode found = row.xpath ? node.lastXPath(*row.xpath) : XmlNode();
        if (found && row.resultKey) setDetail(*row.resultKey, found.text());
        if (!row.parseSelector) return;
        // The hook runs after the detail is stored, so it can read or replace it. A name this
        // class does not register is passed over.
        if (const platform::Operation* parse = classInfo().find(*row.parseSelector))
            (*parse)(*this, {found ? platform::box(found) : Value()});
    };
    // The registry's own rows, not copies: a reply of 200 hits reads some fifteen rows a hit.
    if (const auto& rows = registries->xmlParsingRowsForType(queryType)) {
        // Compares direct neighbours only: rows A, A, B, A load as A, B, A.
        const CBXMLParsingMetadata* previous = nullptr;
        for (const CBXMLParsingMetadata* row : *rows) {
            // A row that reads what the one before it read, into the same detail and hook, would only do the
            // same work again (the movie and the edition identifiers are both the hit's one "id").
            if (!previous || !readsAlike(*previous, *row)) load(*row);
            previous = row;
        }
        return;
    }
    // A list naming a key without a row: the keys that have one.
    const std::optional<std::vector<std::string>>& keys = registries->xmlParsingForType(queryType);
    if (!keys) return;
    for (const std::string& key : *keys)
        if (const CBXMLParsingMetadata* row = registries->xmlParsingRowForKey(key)) load(*row);
}

void CBSearchResult::setExistsInDatabaseResolver(ExistsInDatabase answer) {
    std::lock_guard<std::mutex> lock(resolver().mutex);
    resolver().answer = std::move(answer);
}

std::optional<bool> CBSearchResult::resultExistsInDatabase(const CBSearchResult& result) {
    ExistsInDatabase answer;
    {
        std::lock_guard<std::mutex> lock(resolver().mutex);
        // Copied under the lock and called after its release, so a slow answer blocks nobody and
        // one that installs another resolver does not deadlock. A call already under way finishes
        // with the old answer.
        answer = resolver().answer;
    }
    if (!answer) return std::nullopt;
    return answer(result);
}

}  // namespace trovex
