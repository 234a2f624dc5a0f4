/*
 * Copies a movie search's title, barcode and imdb into a plain value and writes edits back. The
 * two snapshots are compared with each other, so an unedited field keeps whatever the search holds
 * by then.
 */
#include "core/online/CBSearchCriteria.h"

#include "core/online/CBSearchMovie.h"

namespace trovex {

CBSearchCriteria CBSearchCriteria::of(const CBSearchMovie& search) {
    return {search.title(), search.barcode(), search.imdb()};
}

bool CBSearchCriteria::update(CBSearchMovie& search, const CBSearchCriteria& initial, const CBSearchCriteria& edited) {
    bool changed = false;
    if (edited.title != initial.title) {
        search.setTitle(edited.title);
        changed = true;
    }
    if (edited.barcode != initial.barcode) {
        search.setBarcode(edited.barcode);
        changed = true;
    }
    if (edited.imdb != initial.imdb) {
        search.setImdb(edited.imdb);
        changed = true;
    }
    return changed;
}

}  // namespace trovex
