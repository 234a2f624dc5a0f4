#pragma once

#include <cstdint>

namespace trovex {

// The kind of XML a load reads: it selects the parsing-key list (xmlParsingForType) and the rules that
// decide which values are kept. The numbers are those stored in search results and search queues, so a
// value without a name here (a type of the on-line layer) still passes through unchanged.
enum class CBQueryType : int32_t {
    Add = 5,               // the on-line details of a result, to add it
    Update = 6,            // the on-line details of a linked item, to update it
    LinkSearch = 7,        // the search that links an item without an on-line id
    ImportFile = 12,       // an item of an imported movie file
    Loaner = 13,           // a loaner
    Search = 15,           // the add window's search by title, barcode or IMDb number
    Disc = 22,             // a disc of an on-line reply
    ImportDisc = 23,       // a disc of an imported file
    Episode = 24,          // an episode
    SeenIt = 25,           // the seen-it fields
    CloudItem = 29,        // an item of the cloud sync
    PersonWithImage = 45,  // a person with an image address
    Person = 46,           // a person (actor or credit person)
};

}  // namespace trovex
