#pragma once

#include <cstddef>
#include <optional>
#include <string>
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

private:
    std::string entityName_;
    std::optional<Predicate> predicate_;
    std::vector<SortDescriptor> sortDescriptors_;
    size_t fetchLimit_ = 0;
    bool includesSubentities_ = true;
};

}  // namespace trovex::platform
