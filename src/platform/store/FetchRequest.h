#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Predicate.h"
#include "platform/SortDescriptor.h"

namespace trovex::platform {

// What to fetch: the objects of one entity (and, by default, its sub-entities), those that satisfy a predicate
// (evaluated in memory through key-value coding, so computed keys work), ordered by sort descriptors, at most
// fetchLimit of them (0: no limit). Unsaved insertions are included and unsaved deletions left out.
// Objects that compare equal under every sort descriptor keep their stable order (loaded order, then insertion
// order), so a fetch always answers the same order.
class FetchRequest {
public:
    explicit FetchRequest(std::string entityName = {}, std::optional<Predicate> predicate = std::nullopt,
                          std::vector<SortDescriptor> sortDescriptors = {}, size_t fetchLimit = 0)
        : entityName_(std::move(entityName)),
          predicate_(std::move(predicate)),
          sortDescriptors_(std::move(sortDescriptors)),
          fetchLimit_(fetchLimit) {}

    const std::string& entityName() const { return entityName_; }
    void setEntityName(std::string name) { entityName_ = std::move(name); }

    const std::optional<Predicate>& predicate() const { return predicate_; }
    void setPredicate(std::optional<Predicate> predicate) { predicate_ = std::move(predicate); }

    const std::vector<SortDescriptor>& sortDescriptors() const { return sortDescriptors_; }
    void setSortDescriptors(std::vector<SortDescriptor> sortDescriptors) {
        sortDescriptors_ = std::move(sortDescriptors);
    }

    size_t fetchLimit() const { return fetchLimit_; }
    void setFetchLimit(size_t limit) { fetchLimit_ = limit; }

    bool includesSubentities() const { return includesSubentities_; }
    void setIncludesSubentities(bool on) { includesSubentities_ = on; }

    // With a batch size (0: off), a fetch whose predicate and order the store can decide answers every result,
    // but reads the values of the first batch only: the others are faults that read their rows a batch of the
    // results at a time, when one of them is first used. While objects of the fetched entities have unsaved
    // changes, or when the store cannot decide the fetch, every result is read as without a batch size.
    size_t fetchBatchSize() const { return fetchBatchSize_; }
    void setFetchBatchSize(size_t size) { fetchBatchSize_ = size; }

    // Relationships (key paths of relationships, followed step by step) whose destinations are read for all the
    // results at once after the fetch: one store read per relationship instead of one per result (with a batch
    // size, per batch as it is read).
    const std::vector<std::string>& relationshipKeyPathsForPrefetching() const { return prefetchKeyPaths_; }
    void setRelationshipKeyPathsForPrefetching(std::vector<std::string> keyPaths) {
        prefetchKeyPaths_ = std::move(keyPaths);
    }

    // Text attributes of the saved rows a batched fetch reads anyway, handed to sink as each row is read (its key
    // and one text per attribute: "" for none, nullopt for a value that is not a text), so a caller that needs them
    // need not read every row again. Rows answered otherwise (kept answers, objects held here) are not handed: a
    // caller compares what it was handed with the results.
    using SavedTextsSink = std::function<void(int64_t key, const std::vector<std::optional<std::string_view>>& texts)>;
    const std::vector<std::string>& savedTextAttributes() const { return savedTextAttributes_; }
    const SavedTextsSink& savedTextsSink() const { return savedTextsSink_; }
    void setSavedTextsSink(std::vector<std::string> attributes, SavedTextsSink sink) {
        savedTextAttributes_ = std::move(attributes);
        savedTextsSink_ = std::move(sink);
    }

private:
    std::string entityName_;
    std::optional<Predicate> predicate_;
    std::vector<SortDescriptor> sortDescriptors_;
    size_t fetchLimit_ = 0;
    bool includesSubentities_ = true;
    size_t fetchBatchSize_ = 0;
    std::vector<std::string> prefetchKeyPaths_;
    std::vector<std::string> savedTextAttributes_;
    SavedTextsSink savedTextsSink_;
};

}  // namespace trovex::platform
