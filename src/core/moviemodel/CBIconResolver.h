#pragma once

#include "platform/store/ManagedObjectContext.h"
#include "platform/store/StoreError.h"

namespace trovex {

class CBIconChoosers;

// Fills the missing icons of the pick lists of a context after a database is loaded or created: audience
// ratings, regions, languages and countries get both images from their choosers, formats their list icon
// and, when the chooser answers one, a new template image. An icon whose file has gone counts as missing.
// Then saves the context; a failed save is answered (error filled) and the icons stay set in memory.
[[nodiscard]] bool resolveIconImages(platform::ManagedObjectContext& context, const CBIconChoosers& choosers,
                                     platform::StoreError* error);

}  // namespace trovex
