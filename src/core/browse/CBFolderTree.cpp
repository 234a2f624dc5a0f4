#include "core/browse/CBFolderTree.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <unordered_map>
#include <unordered_set>

#include "core/browse/CBFolderFilters.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocument.h"
#include "core/model/CBCollectible.h"
#include "core/model/CBFirstLetter.h"
#include "core/model/CBItem.h"
#include "core/model/CBLookupItem.h"
#include "core/model/CBSavedTitlesOfFetch.h"
#include "core/model/CBStoredChoiceReader.h"
#include "core/model/CBString.h"
#include "core/model/CBUserDefinedField.h"
#include "core/model/CBUserDefinedLookupItem.h"
#include "core/model/CBUserDefinedValue.h"
#include "core/support/CBDebugger.h"
#include "platform/KeyValueCoding.h"
#include "platform/NamedOperations.h"
#include "platform/NumberText.h"
#include "platform/Text.h"
#include "platform/UserDefaults.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"

namespace trovex {

using platform::ManagedObject;
using platform::ManagedObjectPtr;
using platform::Value;

namespace {

using FolderTreeClock = std::chrono::steady_clock;

void debugFolderTreeTiming(const char* what, FolderTreeClock::time_point since) {
    CB_DEBUG(std::string(what) + ";" +
             platform::fixedText(std::chrono::duration<double>(FolderTreeClock::now() - since).count(), 5));
}

bool folderKeyNamesUserDefinedItems(const CBFolderMetadata& record) {
    return record.lookupItemsKeyPath &&
           record.lookupItemsKeyPath->find(CBUserDefinedField::kItemsMarker) != std::string::npos;
}

// The user-defined field a level files by, when it is a pick list or checkbox list; nullptr otherwise.
std::shared_ptr<CBUserDefinedField> pickListFieldOfLevel(const CBFolderMetadata& record,
                                                         CBApplicationDelegate* delegate) {
    if (!delegate || !folderKeyNamesUserDefinedItems(record)) return nullptr;
    std::string metaKey = *record.lookupItemsKeyPath;
    metaKey.erase(metaKey.find(CBUserDefinedField::kItemsMarker), CBUserDefinedField::kItemsMarker.size());
    std::shared_ptr<CBUserDefinedField> field = delegate->findUserDefinedFieldByMetaKey(metaKey);
    if (!field || (field->fieldType() != 1 && field->fieldType() != 6)) return nullptr;
    return field;
}

// The relationships the level reads of every item, with the name rows of the values they lead to; "" for a
// level that reads none (a path through attributes is skipped by the prefetch).
std::string prefetchKeyPathOfLevel(const CBFolderMetadata& record) {
    if (!record.lookupItemsKeyPath || folderKeyNamesUserDefinedItems(record)) return "";
    return record.entityName ? *record.lookupItemsKeyPath + ".Delegate" : *record.lookupItemsKeyPath;
}

}  // namespace

// ---- The source ----

CBFolderTreeSource CBFolderTreeSource::forDocument(CBDocument& document, CBApplicationDelegate& delegate) {
    CBFolderTreeSource source;
    source.context = document.managedObjectContext().get();
    source.delegate = &delegate;
    source.applicationPreference = [&document](std::string_view key) {
        return document.applicationPreferenceForKey(key);
    };
    source.fileURL = document.fileURL();
    return source;
}

// ---- Filing one level ----

// One folder to be: the grouping value it was made for (the first met), its items in the order met.
struct CBFolderTree::Entry {
    Value value;
    Items items;
    bool isFirstLetter = false;
};

// Files a folder's items into entries keyed by folder title, for one level's record.
class CBFolderTree::Filing {
public:
    Filing(CBFolderTree& tree, const std::string& levelKey, const CBFolderMetadata& record)
        : tree_(tree), record_(record) {
        if (levelKey.find("First Letter") != std::string::npos) {
            kind_ = Kind::FirstLetter;
        } else if (folderKeyNamesUserDefinedItems(record)) {
            kind_ = Kind::UserDefined;
            field_ = pickListFieldOfLevel(record, tree.source_.delegate);
            if (field_) loadPickListValues();
        }
        std::string path = record.lookupItemsKeyPath.value_or("");
        for (size_t start = 0; !path.empty() && start <= path.size();) {
            size_t dot = path.find('.', start);
            steps_.push_back(path.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
            if (dot == std::string::npos) break;
            start = dot + 1;
        }
        if (record.preFilter && !record.preFilter->empty() && record.entityName == "CreditPerson") {
            crewRelation_ = record.editLookupKey.value_or("");
            if (tree.source_.delegate && record.metadataKey)
                role_ = tree.source_.delegate->roleIDForRole(*record.metadataKey);
            byRole_ = true;
        }
    }

    void file(const ManagedObjectPtr& item) {
        switch (kind_) {
            case Kind::FirstLetter: return fileByFirstLetter(item);
            case Kind::UserDefined: return fileByUserDefinedField(item);
            case Kind::Value: return fileByValue(item);
        }
    }

    // A pick-list level files by every item's value for its field. Where the values are not in memory, the
    // field's value is read from the stored form alone; the items it cannot answer for load their values, all at
    // once.
    void prepare(const Items& items) {
        if (kind_ != Kind::UserDefined || !field_) return;
        Items loading;
        if (reader_) storedChoices_.reserve(items.size());
        for (const ManagedObjectPtr& item : items) {
            const auto* collectible = dynamic_cast<const CBCollectible*>(item.get());
            if (reader_ && collectible && !collectible->userDefinedValuesRead()) {
                CBStoredChoiceReader::Choice choice = reader_->read(*collectible);
                if (choice.kind == CBStoredChoiceReader::Choice::Kind::Value) {
                    storedChoices_.emplace(item.get(), std::move(choice.storedText));
                    continue;
                }
                if (choice.kind == CBStoredChoiceReader::Choice::Kind::NoValue) {
                    storedChoices_.emplace(item.get(), std::nullopt);
                    continue;
                }
            }
            loading.push_back(item);
        }
        if (loading.empty()) return;
        CBItem::loadUserDefinedValuesOf(loading);
        // Loading finds a value the stored form names by a name it no longer has, or makes it: the items are
        // filed under the values they now hold, as a walk of their values finds them.
        pickListValues_.clear();
        loadPickListValues();
    }

    bool filesByPickList() const { return field_ != nullptr; }

    // Whether a stored item has no value for the level's pick-list field (it then belongs in "[None]").
    bool lacksUserDefinedValue(const ManagedObject& item) {
        if (auto read = storedChoices_.find(&item); read != storedChoices_.end()) return !read->second;
        auto* stored = dynamic_cast<CBItem*>(const_cast<ManagedObject*>(&item));
        return field_ && stored && !stored->getUserDefinedValueForField(*field_);
    }

    std::map<std::string, Entry>& entries() { return entries_; }

    // Reads the level's links of every saved item as keys, in one read, and makes only the objects they lead to
    // (with the name rows of their titles). False, with nothing kept, when the context holds unsaved changes
    // of the entities read, a read fails, or the items are not all of one entity.
    bool readSavedKeys(const Items& items) {
        platform::ManagedObjectContext* context = tree_.source_.context;
        if (!context || items.empty()) return false;
        const platform::RelationshipDescription* relationship = savedKeysRelationship(*items.front());
        if (!relationship) return false;
        size_t inMemory = 0;
        for (const ManagedObjectPtr& item : items) {
            if (item->savedKey() <= 0 || plainRelationship(*item, relationship->name) != relationship) return false;
            if (context->hasListInMemory(*item, *relationship)) ++inMemory;
        }
        // Lists an earlier filing or use has read cost nothing more to follow.
        if (inMemory * 2 > items.size()) return false;
        SavedLevel level;
        // (item key, destination key, role) in the order a read of each item's list gives.
        struct Link {
            int64_t item;
            int64_t destination;
            Value role;
        };
        std::vector<Link> links;
        const platform::EntityDescription* destinationEntity = relationship->destination;
        bool read = false;
        if (byRole_) {
            const platform::EntityDescription& crew = *relationship->destination;
            savedCrewEntity_ = &crew;
            const platform::RelationshipDescription* person = crew.relationship("CreditPerson");
            destinationEntity = person->destination;
            read =
                context->readSavedColumns(crew, {crew.attribute("RoleID")}, {relationship->inverse, person},
                                          [&](const platform::SQLiteStore::Columns& row) {
                                              if (row.toOneKeys[0])
                                                  links.push_back({row.toOneKeys[0], row.toOneKeys[1], row.values[0]});
                                          });
        } else {
            read = context->readSavedLinks(*relationship, [&](int64_t item, int64_t destination) {
                links.push_back({item, destination, Value()});
            });
        }
        if (!read) return false;
        std::stable_sort(links.begin(), links.end(), [](const Link& a, const Link& b) { return a.item < b.item; });

        std::vector<int64_t> destinationKeys;
        for (const Link& link : links)
            if (link.destination > 0 && (!byRole_ || link.role.integerValue() == role_.value_or(-1)))
                destinationKeys.push_back(link.destination);
        std::sort(destinationKeys.begin(), destinationKeys.end());
        destinationKeys.erase(std::unique(destinationKeys.begin(), destinationKeys.end()), destinationKeys.end());
        std::unordered_map<int64_t, ManagedObject*> objectOfKey;
        std::vector<ManagedObject*> destinations = context->objectsWithSavedKeys(*destinationEntity, destinationKeys);
        for (ManagedObject* object : destinations) objectOfKey.emplace(object->savedKey(), object);
        if (record_.entityName) context->prefetchRelationshipKeyPath(destinations, "Delegate");

        for (size_t first = 0; first < links.size();) {
            size_t end = first;
            while (end < links.size() && links[end].item == links[first].item) ++end;
            level.itemKeys.push_back(links[first].item);
            const uint32_t objectsBegin = static_cast<uint32_t>(level.objects.size());
            const uint32_t rolesBegin = static_cast<uint32_t>(level.roles.size());
            for (size_t i = first; i < end; ++i) {
                const Link& link = links[i];
                if (byRole_) {
                    if (!link.role.isNull()) level.roles.push_back(link.role);
                    if (link.role.integerValue() != role_.value_or(-1)) continue;
                }
                auto found = objectOfKey.find(link.destination);
                if (found == objectOfKey.end()) continue;
                // A person credited twice in the role files the item once.
                if (byRole_ && std::find(level.objects.begin() + objectsBegin, level.objects.end(), found->second) !=
                                   level.objects.end())
                    continue;
                level.objects.push_back(found->second);
            }
            level.ranges.push_back({objectsBegin, static_cast<uint32_t>(level.objects.size())});
            level.roleRanges.push_back({rolesBegin, static_cast<uint32_t>(level.roles.size())});
            first = end;
        }
        saved_ = std::move(level);
        return true;
    }

    // Whether the item belongs in "[None]" by the level's predicate. A comparison of a constant with the count
    // of a path of relationships ("Genres.@count == 0"), or with an attribute of the objects at its end under
    // ANY, ALL or NONE ("ALL Crew.RoleID != 1"), is decided on the stored relationships, as key-value coding
    // would decide it but without making a list of values per item; anything else is evaluated as it stands.
    void setUnfolderedPredicate(const platform::Predicate& predicate) {
        using Term = platform::Predicate::Term;
        unfoldered_ = predicate;
        Term term = predicate.root();
        noneSteps_.clear();
        noneTest_.reset();
        if (term.kind() != Term::Kind::Comparison || !term.rightConstant() || term.hasOptions()) return;
        noneSteps_ = term.leftKeyPath();
        noneModifier_ = term.modifier();
        const bool counting =
            noneModifier_ == Term::Modifier::Direct && noneSteps_.size() >= 2 && noneSteps_.back() == "@count";
        const bool eachElement = noneModifier_ != Term::Modifier::Direct && noneSteps_.size() >= 2;
        if (!counting && !eachElement) return;
        noneAttribute_ = counting ? std::string() : noneSteps_.back();
        noneSteps_.pop_back();
        noneTest_ = term;
    }

    bool isUnfoldered(const ManagedObject& item) {
        if (!unfoldered_) return false;
        if (noneTest_ && saved_) {
            // The level's own links, read as keys: "<relationship>.@count" counts them; "ALL Crew.RoleID" tests the
            // roles of every credit.
            if (noneAttribute_.empty() && !byRole_ && noneSteps_ == steps_) {
                const SavedRange* range = savedRangeOf(item);
                return noneTest_->testLeft(Value(static_cast<int64_t>(range->second - range->first)));
            }
            if (byRole_ && savedRolesAnswer(noneAttribute_) && noneSteps_ == std::vector<std::string>{crewRelation_}) {
                const SavedRange* range = savedRangeAt(item, &saved_->roleRanges);
                return eachPasses(
                    std::vector<Value>(saved_->roles.begin() + range->first, saved_->roles.begin() + range->second));
            }
        }
        if (!noneTest_ || !followRelationships(item, noneSteps_, related_))
            return unfoldered_->evaluate(Value(std::const_pointer_cast<platform::Object>(item.self())));
        if (noneAttribute_.empty()) return noneTest_->testLeft(Value(static_cast<int64_t>(related_.size())));
        std::vector<Value> values;
        values.reserve(related_.size());
        for (ManagedObject* object : related_) values.push_back(object->valueForKey(noneAttribute_));
        return eachPasses(values);
    }

private:
    enum class Kind { Value, FirstLetter, UserDefined };

    // The none test under its ANY, ALL or NONE over the values of the related objects' attribute.
    bool eachPasses(const std::vector<Value>& values) const {
        using Modifier = platform::Predicate::Term::Modifier;
        size_t passed = 0, tested = 0;
        for (const Value& value : values) {
            if (value.isNull()) continue;  // a list of values leaves out the nulls
            ++tested;
            if (noneTest_->testLeft(value)) ++passed;
        }
        switch (noneModifier_) {
            case Modifier::All: return passed == tested;
            case Modifier::Any: return passed > 0;
            case Modifier::None: return passed == 0;
            case Modifier::Direct: break;
        }
        return false;
    }

    // Whether the saved roles stand for the credits' values of the key: a credit answers "RoleID" with its stored
    // value (CBItem::roleID), as the filing by role reads it.
    bool savedRolesAnswer(const std::string& key) const { return key == "RoleID" && savedCrewEntity_; }

    // The item's value(s) for the level: the persons of the item's credits in the record's role, or the value
    // at the record's key path (a to-many path answers a list). Null for no value.
    Value levelValue(const ManagedObject& item) {
        std::vector<ManagedObject*> objects;
        if (!levelObjects(item, objects)) return item.valueForKeyPath(record_.lookupItemsKeyPath.value_or(""));
        if (objects.empty()) return Value();
        Value::Array members;
        for (ManagedObject* object : objects) members.emplace_back(object->self());
        return Value(std::move(members));
    }

    // The objects the item is filed under when the level follows relationships (or takes crew by role): from the
    // saved keys when they were read for the level, else from the item's related objects. False when a step is a
    // computed key or an attribute, which the caller then asks for by key path.
    bool levelObjects(const ManagedObject& item, std::vector<ManagedObject*>& out) {
        if (const SavedRange* range = savedRangeOf(item)) {
            out.assign(saved_->objects.begin() + range->first, saved_->objects.begin() + range->second);
            return true;
        }
        if (!byRole_) return followRelationships(item, out);
        out.clear();
        personsInRole(item, out);
        return true;
    }

    // Whether the level can be filed from saved keys: crew by role, or one to-many relationship of the items
    // that no accessor of their class answers instead.
    const platform::RelationshipDescription* savedKeysRelationship(const ManagedObject& item) {
        if (kind_ == Kind::UserDefined) return nullptr;
        const std::string& step = byRole_ ? crewRelation_ : (steps_.size() == 1 ? steps_.front() : std::string());
        if (step.empty()) return nullptr;
        const platform::RelationshipDescription* relationship = plainRelationship(item, step);
        if (!relationship || !relationship->toMany) return nullptr;
        if (byRole_ && !(role_ && relationship->inverse && relationship->destination->relationship("CreditPerson") &&
                         relationship->destination->attribute("RoleID")))
            return nullptr;
        return relationship;
    }

    // The persons of the item's credits in the level's role, each once.
    void personsInRole(const ManagedObject& item, std::vector<ManagedObject*>& persons) const {
        if (!role_) return;
        for (ManagedObject* credit : item.relatedObjects(crewRelation_)) {
            auto* row = dynamic_cast<CBItem*>(credit);
            if (!row || row->roleID().integerValue() != *role_) continue;
            ManagedObject* person = credit->relatedObject("CreditPerson");
            if (person && std::find(persons.begin(), persons.end(), person) == persons.end()) persons.push_back(person);
        }
    }

    // The objects at the level's key path when every step is a relationship of the objects met, followed
    // without key-value coding (no list of values is made per item); false when a step is a computed key or an
    // attribute, which the caller then asks for by key path.
    bool followRelationships(const ManagedObject& item, std::vector<ManagedObject*>& out) {
        return followRelationships(item, steps_, out);
    }
    bool followRelationships(const ManagedObject& item, const std::vector<std::string>& steps,
                             std::vector<ManagedObject*>& out) {
        out.assign(1, const_cast<ManagedObject*>(&item));
        for (const std::string& step : steps) {
            next_.clear();
            for (ManagedObject* object : out) {
                const platform::RelationshipDescription* relationship = plainRelationship(*object, step);
                if (!relationship) return false;
                if (relationship->toMany) {
                    const auto& many = object->relatedObjects(*relationship);
                    next_.insert(next_.end(), many.begin(), many.end());
                } else if (ManagedObject* one = object->relatedObject(*relationship)) {
                    next_.push_back(one);
                }
            }
            out.swap(next_);
        }
        return !steps.empty();
    }

    // The stored relationship a key names on the object, when no accessor of its class answers the key instead;
    // remembered per entity and key, since the items of a level are nearly all of one entity.
    const platform::RelationshipDescription* plainRelationship(const ManagedObject& object, const std::string& key) {
        const platform::EntityDescription* entity = &object.entity();
        for (const PlainStep& known : plainSteps_)
            if (known.entity == entity && known.key == key) return known.relationship;
        const platform::RelationshipDescription* relationship = entity->relationship(key);
        if (relationship && object.classInfo().find(key)) relationship = nullptr;
        plainSteps_.push_back({entity, key, relationship});
        return relationship;
    }

    // The folder title of one value; empty for a value that gives no folder.
    const std::string& titleOf(const Value& value) {
        static const std::string none;
        if (value.isString()) return value.string();
        if (value.isNumber()) {
            scratch_ = value.stringValue();
            return scratch_;
        }
        const auto* stored = value.isObject() ? dynamic_cast<const CBItem*>(value.object().get()) : nullptr;
        if (!stored) return none;
        auto [it, added] = storedTitles_.try_emplace(stored);
        if (added) it->second = stored->valueForKeyPath(record_.folderTitleKeyPath.value_or("")).stringValue();
        return it->second;
    }

    // The entry of a title, made for value when it is new; nullptr for an empty title.
    Entry* entryFor(const std::string& title, const Value& value, bool firstLetter) {
        if (title.empty()) return nullptr;
        auto [it, added] = entries_.try_emplace(title);
        if (added) {
            it->second.value = value;
            it->second.isFirstLetter = firstLetter;
        }
        return &it->second;
    }

    static void add(Entry* entry, const ManagedObjectPtr& item) {
        // An item's values are filed together, so a repeat can only be the item just added.
        if (entry && (entry->items.empty() || entry->items.back() != item)) entry->items.push_back(item);
    }

    // Stored values repeat from item to item: each finds its entry once.
    Entry* entryOfObject(ManagedObject* object) {
        auto [it, added] = entryOfObject_.try_emplace(object, nullptr);
        if (added) {
            Value value(object->self());
            it->second = entryFor(titleOf(value), value, false);
        }
        return it->second;
    }

    void join(const std::string& title, const Value& value, const ManagedObjectPtr& item, bool firstLetter) {
        add(entryFor(title, value, firstLetter), item);
    }

    void fileByValue(const ManagedObjectPtr& item) {
        if (levelObjects(*item, related_)) {
            for (ManagedObject* object : related_) add(entryOfObject(object), item);
            return;
        }
        Value value = item->valueForKeyPath(record_.lookupItemsKeyPath.value_or(""));
        if (value.isArray()) {
            for (const Value& member : value.array()) join(titleOf(member), member, item, false);
        } else if (!value.isNull()) {
            join(titleOf(value), value, item, false);
        }
    }

    void fileLookupItemByFirstLetter(const Value& member, const ManagedObjectPtr& item) {
        const auto* lookup = member.isObject() ? dynamic_cast<const CBLookupItem*>(member.object().get()) : nullptr;
        if (!lookup) return;
        std::string text = lookup->valueForKeyPath(record_.folderTitleKeyPath.value_or("")).stringValue();
        size_t start = 0;
        while (start <= text.size()) {
            size_t end = text.find("; ", start);
            std::string_view part = std::string_view(text).substr(start, end == std::string::npos ? end : end - start);
            if (!part.empty()) {
                size_t next = 0;
                platform::Text::nextCodePoint(part, next);
                std::string letter = platform::Text::toUpper(part.substr(0, next));
                join(CBFirstLetter::firstLetter(letter).folderForletter(), Value(), item, true);
            }
            if (end == std::string::npos) break;
            start = end + 2;
        }
    }

    void fileByFirstLetter(const ManagedObjectPtr& item) {
        Value value = levelValue(*item);
        if (value.isString()) {
            join(CBFirstLetter::firstLetterGroup(value.string()), Value(), item, true);
        } else if (value.isArray()) {
            for (const Value& member : value.array()) fileLookupItemByFirstLetter(member, item);
        } else {
            fileLookupItemByFirstLetter(value, item);
        }
    }

    // The field's pick-list values by UniqueID, read once for the level, and the reader of the items' stored
    // choices that finds them by the same ids and names.
    void loadPickListValues() {
        if (!tree_.source_.context) return;
        auto predicate = platform::Predicate::parse("FieldMetaKey == %@", {Value(field_->metaKey())});
        platform::StoreError error;
        std::unordered_map<int64_t, std::optional<std::string>> namesByID;
        for (const ManagedObjectPtr& value : tree_.source_.context->executeFetchRequest(
                 platform::FetchRequest("UserDefinedLookupItem", predicate), &error)) {
            auto* item = dynamic_cast<CBItem*>(value.get());
            if (!item) continue;
            const int64_t id = item->uniqueIDValue();
            pickListValues_.try_emplace(id, value);
            auto* lookup = dynamic_cast<CBUserDefinedLookupItem*>(item);
            auto [named, added] =
                namesByID.try_emplace(id, lookup ? std::optional<std::string>(lookup->displayName()) : std::nullopt);
            if (!added) named->second.reset();  // an id two values share is for loading to settle
        }
        if (error.code == platform::StoreError::None && !reader_)
            reader_.emplace(field_, *tree_.source_.context, std::move(namesByID));
    }

    void fileByUserDefinedField(const ManagedObjectPtr& item) {
        if (!field_) return;
        std::string_view text;
        if (auto read = storedChoices_.find(item.get()); read != storedChoices_.end()) {
            if (!read->second) return;
            text = *read->second;
        } else {
            auto* stored = dynamic_cast<CBItem*>(item.get());
            CBUserDefinedValue* value = stored ? stored->getUserDefinedValueForField(*field_) : nullptr;
            if (!value) return;
            text = value->strValue();
        }
        // A checkbox list stores its ids joined with ";": the first one files the item.
        int64_t id = platform::integerFromText(text);
        if (id <= 0) return;
        auto found = pickListValues_.find(id);
        if (found != pickListValues_.end()) add(entryOfObject(found->second.get()), item);
    }

    CBFolderTree& tree_;
    const CBFolderMetadata& record_;
    Kind kind_ = Kind::Value;
    bool byRole_ = false;
    std::string crewRelation_;
    std::optional<int64_t> role_;
    std::shared_ptr<CBUserDefinedField> field_;
    std::unordered_map<int64_t, ManagedObjectPtr> pickListValues_;
    std::optional<CBStoredChoiceReader> reader_;
    // The stored text of each item's value for the field as read from its stored form (nullopt: no value), for the
    // items whose values were not loaded.
    std::unordered_map<const ManagedObject*, std::optional<std::string>> storedChoices_;
    std::unordered_map<const CBItem*, std::string> storedTitles_;
    std::unordered_map<const ManagedObject*, Entry*> entryOfObject_;
    std::vector<std::string> steps_;
    std::vector<ManagedObject*> related_, next_;
    struct PlainStep {
        const platform::EntityDescription* entity;
        std::string key;
        const platform::RelationshipDescription* relationship;
    };
    std::vector<PlainStep> plainSteps_;
    // The level's links read as keys: per saved item (by key, ascending) a range of the objects it is filed under
    // and, for crew by role, of the roles of all its credits.
    using SavedRange = std::pair<uint32_t, uint32_t>;
    struct SavedLevel {
        std::vector<int64_t> itemKeys;
        std::vector<SavedRange> ranges, roleRanges;
        std::vector<ManagedObject*> objects;
        std::vector<Value> roles;
    };
    std::optional<SavedLevel> saved_;
    const platform::EntityDescription* savedCrewEntity_ = nullptr;
    static constexpr SavedRange kNoSavedLinks{0, 0};
    // The item's range in the saved keys (an empty one for an item without links); nullptr when the level was not
    // read as keys.
    const SavedRange* savedRangeOf(const ManagedObject& item) const {
        return savedRangeAt(item, saved_ ? &saved_->ranges : nullptr);
    }
    const SavedRange* savedRangeAt(const ManagedObject& item, const std::vector<SavedRange>* ranges) const {
        if (!saved_ || !ranges) return nullptr;
        auto it = std::lower_bound(saved_->itemKeys.begin(), saved_->itemKeys.end(), item.savedKey());
        if (it == saved_->itemKeys.end() || *it != item.savedKey()) return &kNoSavedLinks;
        return &(*ranges)[static_cast<size_t>(it - saved_->itemKeys.begin())];
    }
    std::optional<platform::Predicate> unfoldered_;
    std::optional<platform::Predicate::Term> noneTest_;
    std::vector<std::string> noneSteps_;
    std::string noneAttribute_;
    platform::Predicate::Term::Modifier noneModifier_ = platform::Predicate::Term::Modifier::Direct;
    std::string scratch_;
    // Ordered by title: folders are numbered in this order.
    std::map<std::string, Entry> entries_;
};

// ---- The tree ----

CBFolderTree::CBFolderTree(CBFolderTreeSource source, std::optional<std::vector<std::string>> structure, bool showEmpty,
                           bool alwaysBuild)
    : source_(std::move(source)) {
    auto started = FolderTreeClock::now();
    root_ = createFolder(source_.context);
    root_->setAlwaysBuild(alwaysBuild);
    root_->setFolderID(0);
    root_->setFolderStructure(structure.value_or(std::vector<std::string>{}));
    std::string name = std::filesystem::path(source_.fileURL.value_or("")).lexically_normal().filename().string();
    if (name.empty() && source_.fileURL)
        name = std::filesystem::path(*source_.fileURL).lexically_normal().parent_path().filename().string();
    root_->setFolderTitle("Collection - " + name);
    buildStructure(*root_, showEmpty);
    buildSubFoldersIfNeeded(*root_);
    debugFolderTreeTiming("building folders took", started);
}

CBFolder::Ptr CBFolderTree::createFolder(platform::ManagedObjectContext* context) {
    return std::make_shared<CBFolder>(nullptr, Value(), CBFolderMetadataNull, 0, context);
}

CBFolderMetadata CBFolderTree::levelMetadata(const std::string& key) const {
    return source_.delegate ? source_.delegate->registries().folderMetadataForKey(key) : CBFolderMetadataNull;
}

const std::optional<platform::Predicate>& CBFolderTree::parsedPredicate(const std::string& format) {
    auto it = predicates_.find(format);
    if (it == predicates_.end()) it = predicates_.emplace(format, platform::Predicate::parse(format)).first;
    return it->second;
}

bool CBFolderTree::fetchItemsInItemOrder(const std::vector<platform::Predicate>& filters) {
    if (!source_.itemOrder || !root_->folderStructure().empty() || source_.context->hasChanges()) return false;
    const std::string entityName = source_.delegate->collectibleEntityName();
    const platform::EntityDescription* entity = source_.context->model().entity(entityName);
    const platform::AttributeDescription* attribute = entity ? entity->attribute(source_.itemOrder->key()) : nullptr;
    if (!attribute || attribute->transient || attribute->type != platform::AttributeType::String) return false;
    platform::StoreError error;
    // A search (or another filter) within a collection tab: the store tests the filters once, over every
    // collection, and the tab keeps the items among its collection's saved rows (read from the collection's index
    // alone), rather than testing every search text a second time for the tab.
    std::vector<int64_t> collectionKeys;
    bool byCollectionKeys = false;
    if (source_.collectionPredicate && !filters.empty()) {
        if (const ManagedObject* collection = CBFolderFilters::collectionOf(*source_.collectionPredicate))
            byCollectionKeys =
                source_.context->savedKeysPointingTo(entityName, "collection", *collection, collectionKeys);
    }
    platform::FetchRequest request(entityName);
    std::vector<platform::Predicate> narrowing = filters;
    if (source_.collectionPredicate && !byCollectionKeys) narrowing.push_back(*source_.collectionPredicate);
    if (!narrowing.empty()) request.setPredicate(platform::Predicate::andPredicate(narrowing));
    request.setSortDescriptors({*source_.itemOrder});
    request.setFetchBatchSize(kOrderedItemBatchSize);
    // Every item's titles are read for the alphabet bar's letters right after the list is shown: the whole list's
    // read hands them on its way, and they are kept when it read every saved item.
    std::optional<CBSavedTitlesOfFetch> titles;
    if (filters.empty()) titles.emplace(*source_.context, request);
    Items items = source_.context->executeFetchRequest(request, &error);
    // The store's count of every saved item, when taken.
    std::optional<size_t> savedItems;
    if (titles) {
        platform::StoreError countError;
        // Read whole, without a predicate and with nothing waiting to be saved, the items are every saved item.
        const size_t count =
            !request.predicate() && error.code == platform::StoreError::None
                ? items.size()
                : source_.context->countForFetchRequest(platform::FetchRequest(entityName), &countError);
        if (countError.code == platform::StoreError::None) {
            savedItems = count;
            titles->keepWhenComplete(*entity, count);
        }
    }
    Items everyCollection;
    if (byCollectionKeys) {
        everyCollection = std::move(items);
        items.clear();
        std::vector<ManagedObject*> shown;
        for (const ManagedObjectPtr& item : everyCollection)
            if (std::binary_search(collectionKeys.begin(), collectionKeys.end(), item->savedKey())) {
                items.push_back(item);
                shown.push_back(item.get());
            }
        // The tab's rows are read a batch of shown rows at a time, not with the other collections' rows.
        source_.context->batchFaults(shown, kOrderedItemBatchSize);
    }
    // The list puts an item without a value elsewhere than the store does (first in its order, where the first
    // batch already read it): such a list sorts in memory.
    if (!items.empty()) {
        const ManagedObjectPtr& first = source_.itemOrder->ascending() ? items.front() : items.back();
        if (first->valueForKey(source_.itemOrder->key()).isNull()) return false;
    }
    if (byCollectionKeys) {
        root_->setAllRootItems(everyCollection);
    } else if (source_.collectionPredicate) {
        // Every item the filters keep, whatever its collection, in the store's order; the collection's own items
        // when it holds every item (counted by the store).
        platform::FetchRequest all(entityName);
        const bool collectionHoldsAll = filters.empty() && savedItems && *savedItems == items.size();
        if (collectionHoldsAll) {
            root_->setAllRootItems(items);
        } else {
            if (!filters.empty()) all.setPredicate(platform::Predicate::andPredicate(filters));
            all.setFetchBatchSize(kOrderedItemBatchSize);
            root_->setAllRootItems(source_.context->executeFetchRequest(all, &error));
        }
    } else {
        root_->setAllRootItems(items);
    }
    if (source_.alphabetPredicate) {
        // The letter's items keep the order; their rows are read a batch of shown rows at a time rather than with
        // the rows of the whole order around them.
        items =
            CBFolderFilters::applyAlphabetFilter(items, source_.alphabetPredicate, source_.setAlphabetBarCollectibles);
        std::vector<ManagedObject*> shown;
        shown.reserve(items.size());
        for (const ManagedObjectPtr& item : items) shown.push_back(item.get());
        source_.context->batchFaults(shown, kOrderedItemBatchSize);
    } else if (source_.setAlphabetBarCollectibles) {
        source_.setAlphabetBarCollectibles(items);
    }
    root_->setRootItems(items);
    rootItemsInItemOrder_ = true;
    return true;
}

CBFolderTree::Items CBFolderTree::itemsInCollection(const Items& items,
                                                    const std::vector<platform::Predicate>& filters) {
    if (!source_.collectionPredicate) return items;
    // With changes not saved the saved keys do not answer, but the store's answer to the filters still does for
    // the rows not changed (the changed ones are tested in memory).
    if (source_.context && source_.delegate) {
        // The items met the filters already: the collection's saved keys, read from its index alone, say which stay.
        std::vector<int64_t> collectionKeys;
        if (const ManagedObject* collection = CBFolderFilters::collectionOf(*source_.collectionPredicate);
            collection && source_.context->savedKeysPointingTo(source_.delegate->collectibleEntityName(), "collection",
                                                               *collection, collectionKeys)) {
            Items kept;
            std::vector<ManagedObject*> shown;
            for (const ManagedObjectPtr& item : items)
                if (std::binary_search(collectionKeys.begin(), collectionKeys.end(), item->savedKey())) {
                    kept.push_back(item);
                    shown.push_back(item.get());
                }
            // The tab's rows are read a batch of its own rows at a time, not with the other collections' rows (a tab
            // of every item keeps the batches its items have).
            if (kept.size() < items.size()) source_.context->batchFaults(shown, kOrderedItemBatchSize);
            return kept;
        }
        std::vector<platform::Predicate> narrowing = filters;
        narrowing.push_back(*source_.collectionPredicate);
        platform::FetchRequest request(source_.delegate->collectibleEntityName());
        request.setPredicate(platform::Predicate::andPredicate(narrowing));
        request.setFetchBatchSize(kOrderedItemBatchSize);
        platform::StoreError error;
        Items members = source_.context->executeFetchRequest(request, &error);
        if (error.code == platform::StoreError::None) {
            std::unordered_set<const platform::ManagedObject*> inCollection;
            inCollection.reserve(members.size());
            for (const ManagedObjectPtr& item : members) inCollection.insert(item.get());
            Items kept;
            for (const ManagedObjectPtr& item : items)
                if (inCollection.contains(item.get())) kept.push_back(item);
            return kept;
        }
    }
    return CBFolderFilters::applyCollectionFilter(items, source_.collectionPredicate);
}

void CBFolderTree::getAllObjects() {
    auto started = FolderTreeClock::now();
    markFetched();
    rootItemsInItemOrder_ = false;
    Items items;
    std::string search =
        source_.applicationPreference ? source_.applicationPreference("kPreferencesSearchString").stringValue() : "";
    firstLevelPrefetch_.clear();
    const std::vector<platform::Predicate> filters =
        CBFolderFilters::getFilterPredicates(source_.applicationPreference);
    // A search of one field is answered in memory; one of the search texts is a filter the store answers.
    const bool searchesAField = !search.empty() && source_.applicationPreference &&
                                !source_.applicationPreference("kPreferencesQuickSearchField").stringValue().empty();
    if (source_.context && source_.delegate) {
        if (!searchesAField && fetchItemsInItemOrder(filters)) {
            debugFolderTreeTiming("Fetching took", started);
            return;
        }
        platform::FetchRequest request(source_.delegate->collectibleEntityName());
        if (!filters.empty()) request.setPredicate(platform::Predicate::andPredicate(filters));
        // The first level's values are read for every item: one read per relationship, not one per item. Without
        // a search or unsaved changes, the filing first tries to read them as keys (see buildStructure).
        const std::vector<std::string>& structure = root_->folderStructure();
        if (!structure.empty()) {
            CBFolderMetadata first = levelMetadata(structure.front());
            std::string keyPath = prefetchKeyPathOfLevel(first);
            const bool keysMayServe = search.empty() && !source_.context->hasChanges();
            // A batch of items is read, with its prefetch, only when one of them is used.
            if (!keyPath.empty() && (!keysMayServe || source_.itemBatchSize))
                request.setRelationshipKeyPathsForPrefetching({keyPath});
            if (keysMayServe) firstLevelPrefetch_ = keyPath;
        }
        // Without folders or a search of one field (both read every item), the list reads the rows a batch at a
        // time as it shows them: a letter or a search of the search texts then wakes only the items shown.
        request.setFetchBatchSize(structure.empty() && !searchesAField
                                      ? (source_.itemBatchSize ? source_.itemBatchSize : kOrderedItemBatchSize)
                                      : source_.itemBatchSize);
        platform::StoreError error;
        items = source_.context->executeFetchRequest(request, &error);
    }
    if (!search.empty() && source_.delegate) {
        std::string field = source_.applicationPreference("kPreferencesQuickSearchField").stringValue();
        if (auto inMemory =
                CBFolderFilters::collectiblePredicateForString(search, field, source_.delegate->registries()))
            items = CBFolderFilters::applyCollectionFilter(items, inMemory);
    }
    root_->setAllRootItems(items);
    items = itemsInCollection(items, filters);
    items = CBFolderFilters::applyAlphabetFilter(items, source_.alphabetPredicate, source_.setAlphabetBarCollectibles);
    root_->setRootItems(items);
    debugFolderTreeTiming("Fetching took", started);
}

void CBFolderTree::buildStructure(CBFolder& folder, bool showEmpty) {
    auto started = FolderTreeClock::now();
    folder.setShouldShowEmpty(showEmpty);
    if (&folder == root_.get() && !rootFetched_) {
        getAllObjects();
        debugFolderTreeTiming("Get all objects took", started);
    }
    folder.setHasSubFolders(false);
    const std::vector<std::string>& structure = folder.folderStructure();
    if (structure.empty()) {
        folder.setIsLeaf(true);
        folder.setParsedSubFolders(true);
        return;
    }
    if (folder.folderLevel() >= static_cast<int64_t>(structure.size())) {
        folder.setParsedSubFolders(true);
        return;
    }
    folder.setHasSubFolders(true);
    const std::string& key = structure[static_cast<size_t>(folder.folderLevel())];
    CBFolderMetadata record = levelMetadata(key);
    if (CBFolderMetadataIsNull(record)) return;

    auto filingStarted = FolderTreeClock::now();
    Filing filing(*this, key, record);
    if (&folder == root_.get() && !firstLevelPrefetch_.empty()) {
        if (!filing.readSavedKeys(folder.rootItems()) && source_.context) {
            std::vector<ManagedObject*> items;
            items.reserve(folder.rootItems().size());
            for (const ManagedObjectPtr& item : folder.rootItems()) items.push_back(item.get());
            source_.context->prefetchRelationshipKeyPath(items, firstLevelPrefetch_);
        }
        firstLevelPrefetch_.clear();
    }
    filing.prepare(folder.rootItems());
    for (const ManagedObjectPtr& item : folder.rootItems()) filing.file(item);
    debugFolderTreeTiming("Generate folders took total time", filingStarted);

    std::vector<CBFolder::Ptr> children;
    const int64_t level = folder.folderLevel() + 1;
    if (showEmpty && record.unfolderedPredicate) {
        Items unfoldered;
        if (!folderKeyNamesUserDefinedItems(record)) {
            if (const auto& predicate = parsedPredicate(*record.unfolderedPredicate)) {
                filing.setUnfolderedPredicate(*predicate);
                for (const ManagedObjectPtr& item : folder.rootItems())
                    if (filing.isUnfoldered(*item)) unfoldered.push_back(item);
            }
        } else if (filing.filesByPickList()) {
            for (const ManagedObjectPtr& item : folder.rootItems())
                if (filing.lacksUserDefinedValue(*item)) unfoldered.push_back(item);
        }
        if (!unfoldered.empty()) {
            auto none = std::make_shared<CBFolder>(&folder, Value(), CBFolderMetadataNull, level, source_.context);
            none->setFolderStructure(structure);
            none->setShouldShowEmpty(showEmpty);
            none->setFolderID(0);
            none->setFolderTitle("[None]");
            none->setFolderTitleSort("[None]");
            none->setCollectibles(unfoldered);
            children.push_back(std::move(none));
        }
    }
    int64_t number = 0;
    for (auto& [title, entry] : filing.entries()) {
        auto child = std::make_shared<CBFolder>(&folder, entry.isFirstLetter ? Value() : entry.value, record, level,
                                                source_.context);
        child->setFolderStructure(structure);
        child->setShouldShowEmpty(showEmpty);
        if (entry.isFirstLetter) {
            child->setFolderTitle(title);
            child->setFolderTitleSort(title);
            child->setIsFirstLetter(true);
        }
        child->setFolderID(++number);
        child->setRootItems(entry.items);
        children.push_back(std::move(child));
    }
    sortFolders(children);
    folder.setChildFolders(children);
    debugFolderTreeTiming("Generate folders took", started);
}

void CBFolderTree::buildSubFoldersIfNeeded(CBFolder& folder) {
    if (folder.parsedSubFolders()) return;
    folder.setParsedSubFolders(true);
    // A folder's items never change, so a folder already built keeps its children.
    if (!folder.childFolders()) buildStructure(folder, folder.shouldShowEmpty());
    const int64_t levels = static_cast<int64_t>(folder.folderStructure().size());
    if (!folder.alwaysBuild() && folder.folderLevel() + 1 >= levels &&
        platform::UserDefaults::standard().integerForKey("kPreferencesCounterInTreeFolders") == 0)
        return;
    // One level ahead, so the panel knows which children can expand (and their counts).
    if (const auto& children = folder.childFolders())
        for (const CBFolder::Ptr& child : *children)
            if (!child->childFolders()) buildStructure(*child, folder.shouldShowEmpty());
}

bool CBFolderTree::resort(CBFolder& folder) {
    const auto& current = folder.childFolders();
    if (!current || current->empty()) return false;
    std::vector<CBFolder::Ptr> children = *current;
    for (const CBFolder::Ptr& child : children) resort(*child);
    sortFolders(children);
    folder.setChildFolders(children);
    return false;
}

void CBFolderTree::sortFolders(std::vector<CBFolder::Ptr>& folders) {
    if (folders.empty()) return;
    const platform::UserDefaults& defaults = platform::UserDefaults::standard();
    // The kind of the folders is judged by the last one that stands for a value ("[None]" stands for none).
    bool persons = false;
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
        const Value& value = (*it)->folderItem();
        if (value.isNull()) continue;
        persons = value.isObject() && value.object()->isKindOf("CBPerson");
        break;
    }
    const bool byDisplayName = persons && defaults.boolForKey("kPreferencesSortOnPersonDisplayName");
    const bool ascending = defaults.integerForKey("kPreferencesFoldersAsc") != 0;
    std::vector<std::pair<std::string, CBFolder::Ptr>> keyed;
    keyed.reserve(folders.size());
    for (CBFolder::Ptr& folder : folders)
        keyed.emplace_back(byDisplayName ? folder->folderDisplayName() : folder->theSortTitle(), std::move(folder));
    std::stable_sort(keyed.begin(), keyed.end(), [ascending](const auto& a, const auto& b) {
        int order = CBString::alphaNumericCompare(a.first, b.first);
        return ascending ? order < 0 : order > 0;
    });
    for (size_t i = 0; i < keyed.size(); ++i) folders[i] = std::move(keyed[i].second);
}

CBFolderTree::Children CBFolderTree::children(CBFolder& folder) {
    Children children;
    if (const auto& folders = folder.childFolders(); folders && !folders->empty()) {
        children.folders = *folders;
        return children;
    }
    if (&folder == root_.get() && !rootFetched_) buildStructure(folder, false);
    children.items = folder.rootItems();
    return children;
}

int64_t CBFolderTree::childrenCount(CBFolder& folder) {
    if (const auto& folders = folder.childFolders()) return static_cast<int64_t>(folders->size());
    if (&folder == root_.get() && !rootFetched_) buildStructure(folder, false);
    return folder.folderCount();
}

CBFolder* CBFolderTree::folderWithCollectible(const ManagedObject* item) {
    const int64_t deepest = static_cast<int64_t>(root_->folderStructure().size());
    std::function<CBFolder*(CBFolder&)> search = [&](CBFolder& folder) -> CBFolder* {
        if (folder.folderLevel() == deepest) {
            for (const ManagedObjectPtr& held : folder.rootItems())
                if (held.get() == item) return &folder;
            return nullptr;
        }
        if (const auto& children = folder.childFolders())
            for (const CBFolder::Ptr& child : *children)
                if (CBFolder* found = search(*child)) return found;
        return nullptr;
    };
    return search(*root_);
}

}  // namespace trovex
