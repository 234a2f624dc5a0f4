#pragma once

#include <cstddef>
#include <memory>

#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"

namespace trovex {

// The saved titles a fetch of a family's items reads with its rows, kept as that family's saved titles (what the
// letters, the sort titles and the letter filter read) when they turn out to be every saved row of it: the letters
// after the list's first paint then need no second read of every row.
class CBSavedTitlesOfFetch {
public:
    // Asks the request to hand the titles of the rows it reads.
    CBSavedTitlesOfFetch(platform::ManagedObjectContext& context, platform::FetchRequest& request);
    // Keeps them for the entity's family when they are savedRows rows (its saved rows, as the store counts them) and
    // the store was not written since the fetch began.
    void keepWhenComplete(const platform::EntityDescription& entity, size_t savedRows);

private:
    struct Rows;
    platform::ManagedObjectContext& context_;
    std::shared_ptr<Rows> rows_;
};

}  // namespace trovex
