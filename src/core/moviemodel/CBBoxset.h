#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/moviemodel/CBLookupItemMovie.h"

namespace trovex {

class CBLookupItemBoxset;

// A box set (entity "Boxset"): a pick-list value with a record of its own (covers, barcode, purchase and
// release data, store, condition, on-line ids) whose member movies are in Movies.
class CBBoxset : public CBLookupItemMovie {
    TROVEX_CLASS_INFO
public:
    CB_TEXT_PROPERTY(upc, setUpc, "UPC")
    CB_TEXT_PROPERTY(notes, setNotes, "Notes")
    CB_TEXT_PROPERTY(frontCover, setFrontCover, "FrontCover")
    CB_TEXT_PROPERTY(backCover, setBackCover, "BackCover")
    CB_TEXT_PROPERTY(purchaseDay, setPurchaseDay, "PurchaseDay")
    CB_TEXT_PROPERTY(purchaseMonth, setPurchaseMonth, "PurchaseMonth")
    CB_TEXT_PROPERTY(purchaseYear, setPurchaseYear, "PurchaseYear")
    CB_DOUBLE_PROPERTY(purchasePrice, setPurchasePrice, "PurchasePrice")
    CB_DOUBLE_PROPERTY(currentValue, setCurrentValue, "CurrentValue")
    CB_TEXT_PROPERTY(releaseDay, setReleaseDay, "ReleaseDay")
    CB_TEXT_PROPERTY(releaseMonth, setReleaseMonth, "ReleaseMonth")
    CB_TEXT_PROPERTY(releaseYear, setReleaseYear, "ReleaseYear")
    CB_TEXT_PROPERTY(bpMovieID, setBpMovieID, "bpMovieID")
    CB_TEXT_PROPERTY(bpMediaID, setBpMediaID, "bpMediaID")
    CB_TO_ONE_DECL(CBLookupItemBoxset, store, setStore)
    CB_TO_ONE_DECL(CBLookupItemBoxset, condition, setCondition)
    std::string description() const override;
};

}  // namespace trovex
