#pragma once

#include <vector>

#include "platform/SortDescriptor.h"
#include "platform/store/ManagedObject.h"

namespace trovex {

class CBApplicationDelegate;
class CBDocument;

namespace CBRenumbering {

// Renumber: every stored top-level item (only those of the collection the main window shows, when it shows one),
// in the order of the descriptors as the item list applies them (items without a value last ascending, first
// descending), gets the index numbers 1, 2, 3, ... and is marked edited; the next index number
// becomes one more than the last given, whether or not new items take numbers automatically. The main context is
// then saved (a failure logged). Answers the items in the order they were numbered. Main thread only.
std::vector<platform::ManagedObjectPtr> renumberRootItems(CBDocument& document, CBApplicationDelegate& delegate,
                                                          const std::vector<platform::SortDescriptor>& order);

}  // namespace CBRenumbering

}  // namespace trovex
