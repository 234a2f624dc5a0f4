#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/store/ManagedObject.h"

namespace trovex {

namespace platform {
class ManagedObjectContext;
}

// The list of a person combo box, filled while the user types a name. At two characters the persons whose
// name contains the text are fetched, the first fetchLimit by name; longer texts filter that set in memory,
// unless the fetch was cut at the limit (a name further on could match) or the text no longer contains the
// fetched text (a deletion): then the longer text is fetched again. Main thread only.
class CBLazyPersonList {
public:
    static constexpr size_t kFetchLimit = 500;

    CBLazyPersonList(platform::ManagedObjectContext& context, std::string entityName, size_t fetchLimit = kFetchLimit);

    // The names the list shows for the typed text, in order; none under two characters.
    std::vector<std::string> typed(const std::string& text);

    // The persons behind the names the last typed text showed.
    const std::vector<platform::ManagedObjectPtr>& arrangedObjects() const { return arranged_; }
    // How many fetches the list has made (each a query of the store).
    int fetchCount() const { return fetchCount_; }

private:
    void fetch(const std::string& text);

    platform::ManagedObjectContext& context_;
    std::string entityName_;
    size_t fetchLimit_;
    std::vector<platform::ManagedObjectPtr> fetched_;
    std::string fetchedText_;
    bool hitLimit_ = false;
    std::vector<platform::ManagedObjectPtr> arranged_;
    int fetchCount_ = 0;
};

}  // namespace trovex
