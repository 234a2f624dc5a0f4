#pragma once

#include <string>
#include <vector>

#include "platform/store/ManagedObjectContext.h"
#include "platform/store/StoreError.h"

namespace trovex::CBImageReferences {

// The image attributes an image walk reads: the covers and pictures of items and box sets, and the pictures
// of pick-list values and of persons, which keep theirs in their name rows (entities "LookupItemDelegate" and
// "PersonDelegate").
const std::vector<std::string>& imageAttributeNames();

// Every image value stored in the context's database, as stored (bare names or paths, no "~" expansion),
// each once, in the order first met: every attribute of imageAttributeNames that is set, of every object of
// every entity that has it. Walks that look for files no object refers to, copy a database's images or list
// them read this, so that no kind of object is forgotten. Empty with error when a fetch fails.
[[nodiscard]] std::vector<std::string> referencedImageValues(platform::ManagedObjectContext& context,
                                                             platform::StoreError* error = nullptr);

}  // namespace trovex::CBImageReferences
