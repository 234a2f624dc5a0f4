#include "core/browse/CBMenuValidation.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/document/CBAccountManager.h"
#include "core/model/CBCollectible.h"
#include "core/model/CBItem.h"
#include "core/model/CBLoan.h"
#include "core/moviemodel/CBMovie.h"
#include "platform/KeyValueCoding.h"
#include "platform/NamedOperations.h"
#include "platform/Predicate.h"
#include "platform/store/EntityDescription.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/ManagedObjectContext.h"

namespace trovex {

using platform::Predicate;
using platform::Value;

namespace {

bool isCollectible(const Value& v) { return v.isObject() && v.objectAs<CBCollectible>() != nullptr; }
bool isItem(const Value& v) { return v.isObject() && v.objectAs<CBItem>() != nullptr; }

const Predicate& parsed(const char* format) {
    static std::unordered_map<const char*, Predicate> cache;
    auto it = cache.find(format);
    if (it == cache.end()) it = cache.emplace(format, *Predicate::parse(format)).first;
    return it->second;
}

// The values of the keys a predicate tests, read from an item as key-value coding answers them. A stored attribute
// that the item's class gives no accessor of its own is read from its slot, neither looked up by name nor copied
// for each item: for a selection of 100,000 movies that look-up and copy were most of the checks' time.
class TestedValues {
public:
    explicit TestedValues(std::initializer_list<const char*> keys)
        : keys_(keys), slots_(keys.size()), asked_(keys.size()), values_(keys.size()) {}

    // Whether the object's values of the keys are its stored attributes (no accessor of its class answers them).
    bool readsStoredAttributes(const platform::ManagedObject& object) {
        if (&object.entity() != entity_ || &object.classInfo() != classInfo_) learnSlots(object);
        return std::all_of(slots_.begin(), slots_.end(), [](const std::optional<size_t>& slot) { return slot; });
    }

    // The item's values, in the keys' order; valid until the next read.
    const std::vector<const Value*>& read(const Value& item) {
        const auto* object = dynamic_cast<const platform::ManagedObject*>(item.object().get());
        // An object out of its context may have no entity: key-value coding answers for it.
        if (object && object->managedObjectContext()) {
            if (&object->entity() != entity_ || &object->classInfo() != classInfo_) learnSlots(*object);
        } else {
            object = nullptr;
        }
        for (size_t i = 0; i < keys_.size(); ++i) {
            if (object && slots_[i]) {
                values_[i] = &object->attributeValue(*slots_[i]);
            } else {
                asked_[i] = platform::valueForKeyPath(item, keys_[i]);
                values_[i] = &asked_[i];
            }
        }
        return values_;
    }

private:
    // Key-value coding answers a key with the class's own accessor first, then with the entity's attribute.
    void learnSlots(const platform::ManagedObject& object) {
        entity_ = &object.entity();
        classInfo_ = &object.classInfo();
        for (size_t i = 0; i < keys_.size(); ++i) {
            const platform::AttributeDescription* attribute = entity_->attribute(keys_[i]);
            slots_[i] =
                attribute && !classInfo_->find(keys_[i]) ? std::optional<size_t>(attribute->index) : std::nullopt;
        }
    }

    std::vector<const char*> keys_;
    const platform::EntityDescription* entity_ = nullptr;
    const platform::ClassInfo* classInfo_ = nullptr;
    std::vector<std::optional<size_t>> slots_;
    std::vector<Value> asked_;
    std::vector<const Value*> values_;
};

// Whether some item satisfies the predicate, which reads only the given keys of an item. A large selection holds
// few distinct values of them: the predicate is tested once for each of the first distinct sets of values, on a
// dictionary of them, as it would read them from the item.
// Movies not read yet (the faults of a large list or of an import) are answered from their stored values, read in
// one go, so that a selection of all of them is not read into memory for the menus.
bool anyMatches(const std::vector<Value>& items, const char* format, std::initializer_list<const char*> keys) {
    constexpr size_t kMostRemembered = 8;
    const Predicate& p = parsed(format);
    std::vector<std::vector<Value>> notMatching;
    auto matches = [&](const std::vector<const Value*>& values) {
        auto same = [&values](const std::vector<Value>& known) {
            for (size_t i = 0; i < known.size(); ++i)
                if (known[i].type() != values[i]->type() || !known[i].isEqual(*values[i])) return false;
            return true;
        };
        if (std::any_of(notMatching.begin(), notMatching.end(), same)) return false;
        Value::Dictionary read;
        size_t i = 0;
        for (const char* key : keys) read.emplace(key, *values[i++]);
        if (p.evaluate(Value(std::move(read)))) return true;
        if (notMatching.size() < kMostRemembered) {
            std::vector<Value>& kept = notMatching.emplace_back();
            for (const Value* value : values) kept.push_back(*value);
        }
        return false;
    };
    TestedValues tested(keys);
    platform::ManagedObjectContext* faultsContext = nullptr;
    std::vector<platform::ManagedObject*> faults;
    for (const Value& v : items) {
        if (!v.isObject()) {
            if (p.evaluate(v)) return true;
            continue;
        }
        auto* object = dynamic_cast<platform::ManagedObject*>(v.object().get());
        // The first item often answers alone (few distinct values): it is read as it stands.
        if (&v != &items.front() && object && object->isFault() && object->managedObjectContext() &&
            (!faultsContext || faultsContext == object->managedObjectContext()) &&
            tested.readsStoredAttributes(*object)) {
            faultsContext = object->managedObjectContext();
            faults.push_back(object);
            continue;
        }
        if (matches(tested.read(v))) return true;
    }
    if (faults.empty()) return false;
    bool found = false;
    const std::vector<std::string_view> names(keys.begin(), keys.end());
    std::vector<const Value*> stored(keys.size());
    if (faultsContext->readStoredValuesOfFaults(faults, names,
                                                [&](platform::ManagedObject&, const std::vector<Value>& values) {
                                                    if (found) return;
                                                    for (size_t i = 0; i < values.size(); ++i) stored[i] = &values[i];
                                                    found = matches(stored);
                                                }))
        return found;
    // The store could not answer: the faults are read.
    return std::any_of(faults.begin(), faults.end(),
                       [&](platform::ManagedObject* fault) { return matches(tested.read(Value(fault->self()))); });
}

// The answer of a question about every item, kept in the selection when it keeps answers.
bool remembered(const CBValidationSelection& selection, std::string_view question, const std::function<bool()>& ask) {
    if (!selection.answers) return ask();
    auto [known, fresh] = selection.answers->try_emplace(question, false);
    if (fresh) known->second = ask();
    return known->second;
}

// A movie with neither an edition id nor an on-line id; the never-ask marker counts as none.
constexpr const char* kNotLinked =
    " (KwoMediaID == nil OR KwoMediaID == '' OR KwoMediaID == '0') AND (KWOID == nil OR KWOID == '' OR KWOID == '0' "
    "OR KWOID == '-999')";
constexpr const char* kLinked =
    " (KWOID != nil AND KWOID != '' AND KWOID != '0' AND KWOID != '-999') OR (KwoMediaID != nil AND KwoMediaID != "
    "'' AND KwoMediaID != '0') ";

struct Facts {
    const CBValidationSelection& s;
    size_t n() const { return s.items.size(); }
    bool lastCollectible() const { return n() > 0 && isCollectible(s.items.back()); }
    bool lastItem() const { return n() > 0 && isItem(s.items.back()); }
    // The only selected collectible's last loan is open (lent and not returned).
    std::optional<bool> singleLoanOpen() const {
        if (n() != 1 || !lastCollectible()) return std::nullopt;
        CBLoan* loan = s.items.front().objectAs<CBCollectible>()->lastLoan();
        return loan != nullptr && !loan->isReturned();
    }
    bool lastLinked() const { return lastCollectible() && s.items.back().objectAs<CBCollectible>()->isLinked(); }
};

using Rule = std::function<CBValidation(const Facts&)>;

CBValidation enabledIf(bool on) { return CBValidation{.enabled = on}; }

Rule oneCollectible() {
    return [](const Facts& f) { return enabledIf(f.n() == 1 && f.lastCollectible()); };
}
Rule someCollectible() {
    return [](const Facts& f) { return enabledIf(f.n() > 0 && f.lastCollectible()); };
}
Rule manyCollectibles() {
    return [](const Facts& f) { return enabledIf(f.n() > 1 && f.lastCollectible()); };
}
Rule editOne() {
    return [](const Facts& f) { return enabledIf(f.n() == 1 && f.lastItem()); };
}
Rule editMany() {
    return [](const Facts& f) { return enabledIf(f.n() > 1 && f.lastItem()); };
}
Rule never() {
    return [](const Facts&) { return enabledIf(false); };
}
// Never enabled, saying where the command is found instead.
Rule neverBecause(const char* reason) {
    return [reason](const Facts&) { return CBValidation{.enabled = false, .reason = reason}; };
}
constexpr const char* kUploadCoverElsewhere = "Covers are uploaded from the edit window's Upload button.";
// The whole-collection exchange needs the signed-in account.
Rule signedIn() {
    return [](const Facts&) {
        if (CBAccountManager::sharedManager().signedIn()) return enabledIf(true);
        return CBValidation{.enabled = false, .reason = "Sign in to your KWO account first (Help > KWO Account…)."};
    };
}
Rule link() {
    return [](const Facts& f) {
        return enabledIf(remembered(f.s, "link", [&f] { return CBMenuValidation::isLinkItemEnabled(f.s.items); }));
    };
}
Rule unlink() {
    return [](const Facts& f) {
        return enabledIf(remembered(f.s, "unlink", [&f] { return CBMenuValidation::isUnlinkItemEnabled(f.s.items); }));
    };
}
Rule loan() {
    return [](const Facts& f) { return enabledIf(f.singleLoanOpen() == false); };
}
Rule giveBack() {
    return [](const Facts& f) { return enabledIf(f.singleLoanOpen() == true); };
}
// Some selected movie has a movie file or disc folder linked; other rows cannot play.
Rule play() {
    return [](const Facts& f) {
        return enabledIf(remembered(f.s, "play", [&f] {
            std::vector<const CBMovie*> movies;
            for (const Value& v : f.s.items)
                if (auto movie = v.isObject() ? v.objectAs<CBMovie>() : nullptr) movies.push_back(movie.get());
            return CBMovie::anyCanPlay(movies);
        }));
    };
}
Rule selectAll() {
    return [](const Facts& f) { return enabledIf(!f.s.coverFlowActive); };
}
Rule reportError() {
    return [](const Facts& f) {
        CBValidation v = enabledIf(f.n() == 1);
        v.hidden = !f.lastLinked();
        return v;
    };
}
Rule reportMissing() {
    return [](const Facts& f) {
        CBValidation v = enabledIf(f.n() == 1);
        v.hidden = !(f.lastCollectible() && !f.lastLinked());
        return v;
    };
}
Rule moveToStatus(const char* format) {
    return [format](const Facts& f) {
        return enabledIf(f.lastCollectible() &&
                         remembered(f.s, format, [&] { return anyMatches(f.s.items, format, {"CollectionStatus"}); }));
    };
}

const std::unordered_map<std::string_view, Rule>& rules() {
    static const std::unordered_map<std::string_view, Rule> table = {
        // The main menu.
        {"editItem:", oneCollectible()},
        {"editItems:", manyCollectibles()},
        {"updateItemAutomatically:", someCollectible()},
        {"updateItemIMDbInfoAutomatically:", someCollectible()},
        {"reportErrorToCore:", reportError()},
        {"reportMissingMovie:", reportMissing()},
        {"submitToCore:", oneCollectible()},
        {"duplicateItem:", oneCollectible()},
        {"searchImages:", oneCollectible()},
        {"removeItem:", someCollectible()},
        {"linkItems:", link()},
        {"unlinkItems:", unlink()},
        {"loanItem:", loan()},
        {"returnItem:", giveBack()},
        {"selectAll:", selectAll()},
        {"uploadCoverSelectedItem:", neverBecause(kUploadCoverElsewhere)},
        {"showConnectWindow:", signedIn()},
        {"playSelectedMovie:", play()},
        // The list's context menu.
        {"editSelectedTreeItem:", never()},
        {"removeSelectedTreeItem:", never()},
        {"tableMenuEditItem:", oneCollectible()},
        {"tableMenuEditMultipleItems:", manyCollectibles()},
        {"tableMenuUpdateItems:", someCollectible()},
        {"tableMenuUpdateItemsIMDbInfo:", someCollectible()},
        {"tableMenuDuplicateItem:", oneCollectible()},
        {"tableMenuRemoveItems:", someCollectible()},
        {"tableMenuLinkItems:", link()},
        {"tableMenuUnlinkItems:", unlink()},
        {"tableMenuFindCover:", oneCollectible()},
        {"tableMenuMoveToNotInCollection:", moveToStatus("CollectionStatus != 0")},
        {"tableMenuMoveToWish:", moveToStatus("CollectionStatus != 1")},
        {"tableMenuMoveToCollection:", moveToStatus("CollectionStatus != 2")},
        {"tableMenuMoveToForSale:", moveToStatus("CollectionStatus != 3")},
        {"tableMenuMoveToOnOrder:", moveToStatus("CollectionStatus != 4")},
        {"tableMenuSelectAll:", selectAll()},
        {"tableMenuUploadCover:", neverBecause(kUploadCoverElsewhere)},
        // The toolbar.
        {"editItem", editOne()},
        {"editMultiple", editMany()},
        {"removeItem", someCollectible()},
        {"loanItem", loan()},
        {"returnItem", giveBack()},
        {"playButton", play()},
    };
    return table;
}

}  // namespace

CBValidation CBMenuValidation::validate(std::string_view action, const CBValidationSelection& selection,
                                        std::string_view itemTitle) const {
    if (auto waiting = waiting_.find(action); waiting != waiting_.end())
        return CBValidation{.enabled = false, .reason = waiting->second};
    if (action == "statisticsFolderButtonDidClick:")
        return CBValidation{.checked = !itemTitle.empty() && itemTitle == selection.statisticsKey};
    auto rule = rules().find(action);
    if (rule == rules().end()) return CBValidation{};
    return rule->second(Facts{selection});
}

bool CBMenuValidation::isLinkItemEnabled(const std::vector<Value>& items) {
    return !items.empty() && isCollectible(items.back()) && anyMatches(items, kNotLinked, {"KWOID", "KwoMediaID"});
}

bool CBMenuValidation::isUnlinkItemEnabled(const std::vector<Value>& items) {
    return !items.empty() && isCollectible(items.back()) && anyMatches(items, kLinked, {"KWOID", "KwoMediaID"});
}

}  // namespace trovex
