#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/model/CBItem.h"

namespace trovex {

class CBEpisode;
class CBFeature;
class CBLookupItemMovie;
class CBMovie;
class CBStorageDevice;

// One disc of a movie (entity "Disc"): title, 1-based rank, format, storage device and slot, features and
// its episodes.
class CBDisc : public CBItem {
    TROVEX_CLASS_INFO
public:
    CB_TEXT_PROPERTY(title, setTitle, "Title")
    CB_INTEGER_PROPERTY(rank, setRank, "Rank")
    CB_TEXT_PROPERTY(storageSlot, setStorageSlot, "StorageSlot")
    CB_TEXT_PROPERTY(extraFeatures, setExtraFeatures, "ExtraFeatures")
    CB_TO_ONE_DECL(CBLookupItemMovie, format, setFormat)
    CB_TO_ONE_DECL(CBStorageDevice, storageDevice, setStorageDevice)
    CB_TO_ONE_DECL(CBMovie, movie, setMovie)
    CB_TO_MANY_DECL(CBFeature, features)
    CB_TO_MANY_DECL(CBEpisode, episodes)
};

}  // namespace trovex
