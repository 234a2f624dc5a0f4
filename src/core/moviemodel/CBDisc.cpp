#include "core/moviemodel/CBDisc.h"

#include "core/moviemodel/CBEpisode.h"
#include "core/moviemodel/CBFeature.h"
#include "core/moviemodel/CBLookupItemMovie.h"
#include "core/moviemodel/CBMovie.h"
#include "core/moviemodel/CBStorageDevice.h"
#include "platform/NamedOperations.h"

namespace trovex {

const platform::ClassInfo& CBDisc::staticClassInfo() {
    static const platform::ClassInfo& info = platform::ClassInfo::define(
        "CBDisc", &CBItem::staticClassInfo(), [](platform::ClassInfo& c) {
            c.factory<CBDisc>();
        });
    return info;
}

CB_TO_ONE_DEF(CBDisc, CBLookupItemMovie, format, setFormat, "Format")
CB_TO_ONE_DEF(CBDisc, CBStorageDevice, storageDevice, setStorageDevice, "StorageDevice")
CB_TO_ONE_DEF(CBDisc, CBMovie, movie, setMovie, "Movie")
CB_TO_MANY_DEF(CBDisc, CBFeature, features, "Features")
CB_TO_MANY_DEF(CBDisc, CBEpisode, episodes, "Episodes")

}  // namespace trovex
