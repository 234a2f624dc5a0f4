#pragma once

#include "core/browse/CBTableColumnSet.h"

namespace trovex {

class CBDocument;
class CBRegistries;

// The column and sort presets a collection starts with, so that a new collection's list shows the fields a
// movie collection is read by instead of a single column of titles. Both are named "Default"; fields the
// registry does not know are left out.
namespace CBDefaultPresets {

// Title, year, format, genre, running time, rating and index, each wide enough for its header and a usual
// value at the default font, the title widest.
CBTableColumnSet defaultColumnSet(const CBRegistries& registries);
// The sort title, then the year, both ascending.
CBTableColumnSet defaultSortFieldSet(const CBRegistries& registries);

// When no column presets are stored (in the settings or the database), the default one is stored and made
// current; the same for the sort presets. The list keeps its own sort (by title, which the store answers
// without reading every movie) until the person picks the sort preset. Presets already stored, even an empty
// set of them, are left as they are.
void storeWhenNoneStored(CBDocument& document, const CBRegistries& registries);

}  // namespace CBDefaultPresets

}  // namespace trovex
