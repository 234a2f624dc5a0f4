#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/Predicate.h"
#include "platform/Value.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/ManagedObjectContext.h"

namespace trovex {

// A look-aside index of the named objects a context holds (persons, genres, every pick-list kind), by their
// name folded for case, so that a load of many items finds each name once instead of scanning every held
// object of the entity per name. It is open for one context while the object lives (one per loading run or
// chunk): the finding operations of CBItem ask it instead of fetching.
//
// It answers exactly what the fetch it replaces answers: a bucket holds the objects whose name folds alike,
// and each candidate is checked against the fetch's own predicate, in the context's stable order. Objects
// made or loaded by the finding operations are filed as they are made; when the context's count of held
// objects of an entity changes otherwise (objects made or deleted by other code), that entity's index is read
// again on its next use.
class CBNameIndex {
public:
    explicit CBNameIndex(platform::ManagedObjectContext& context);
    ~CBNameIndex();
    CBNameIndex(const CBNameIndex&) = delete;
    CBNameIndex& operator=(const CBNameIndex&) = delete;

    // The index open for context, or null.
    static CBNameIndex* activeFor(const platform::ManagedObjectContext* context);

    // The objects of the entity (sub-entities included) whose value at keyPath folds as name does and that
    // match predicate, in the context's stable order; nullopt when the entity's objects could not be read.
    std::optional<std::vector<platform::ManagedObjectPtr>> find(std::string_view entityName, const std::string& keyPath,
                                                                std::string_view name,
                                                                const platform::Predicate& predicate);
    // Files an object just made or loaded under its current names in every index of its entity's families.
    void file(const platform::ManagedObjectPtr& object);
    // The entities whose objects it has read, and those their names lie behind (a key path through a
    // relationship): what a context that follows this one in a run needs in order to find the same names.
    std::vector<const platform::EntityDescription*> entitiesRead() const;

private:
    struct EntityIndex {
        const platform::EntityDescription* entity = nullptr;
        std::string keyPath;
        size_t held = 0;  // the context's count of held objects of the family when last brought up to date
        bool stale = true;
        std::unordered_map<std::string, std::vector<platform::ManagedObjectPtr>> byName;
    };
    bool rebuild(EntityIndex& index);
    static std::string folded(std::string_view name);
    void fileIn(EntityIndex& index, const platform::ManagedObjectPtr& object);

    platform::ManagedObjectContext& context_;
    CBNameIndex* previous_ = nullptr;
    std::map<std::pair<std::string, std::string>, EntityIndex> indexes_;  // by entity name and key path
};

}  // namespace trovex
