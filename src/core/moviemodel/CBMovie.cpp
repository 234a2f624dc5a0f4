#include "core/moviemodel/CBMovie.h"

#include "core/moviemodel/CBBoxset.h"
#include "core/moviemodel/CBCast.h"
#include "core/moviemodel/CBCrew.h"
#include "core/moviemodel/CBDisc.h"
#include "core/model/CBLinkMovie.h"
#include "core/moviemodel/CBLookupItemBoxset.h"
#include "core/moviemodel/CBLookupItemMovie.h"
#include "core/model/CBOnlineLink.h"
#include "platform/NamedOperations.h"

namespace trovex {

const platform::ClassInfo& CBMovie::staticClassInfo() {
    static const platform::ClassInfo& info = platform::ClassInfo::define(
        "CBMovie", &CBCollectible::staticClassInfo(), [](platform::ClassInfo& c) {
            c.factory<CBMovie>();
        });
    return info;
}

CB_TO_ONE_DEF(CBMovie, CBLookupItemMovie, series, setSeries, "Series")
CB_TO_ONE_DEF(CBMovie, CBLookupItemMovie, country, setCountry, "Country")
CB_TO_ONE_DEF(CBMovie, CBLookupItemMovie, language, setLanguage, "Language")
CB_TO_ONE_DEF(CBMovie, CBLookupItemMovie, plotLanguage, setPlotLanguage, "PlotLanguage")
CB_TO_ONE_DEF(CBMovie, CBLookupItemMovie, audienceRating, setAudienceRating, "AudienceRating")
CB_TO_ONE_DEF(CBMovie, CBLookupItemMovie, distributor, setDistributor, "Distributor")
CB_TO_ONE_DEF(CBMovie, CBLookupItemMovie, edition, setEdition, "Edition")
CB_TO_ONE_DEF(CBMovie, CBLookupItemMovie, packaging, setPackaging, "Packaging")
CB_TO_ONE_DEF(CBMovie, CBLookupItemMovie, location, setLocation, "Location")
CB_TO_ONE_DEF(CBMovie, CBLookupItemMovie, layers, setLayers, "Layers")
CB_TO_ONE_DEF(CBMovie, CBLookupItemMovie, tapeSpeed, setTapeSpeed, "TapeSpeed")
CB_TO_ONE_DEF(CBMovie, CBLookupItemMovie, tapeLabel, setTapeLabel, "TapeLabel")
CB_TO_ONE_DEF(CBMovie, CBLookupItemMovie, userLookup1, setUserLookup1, "UserLookup1")
CB_TO_ONE_DEF(CBMovie, CBLookupItemMovie, userLookup2, setUserLookup2, "UserLookup2")
CB_TO_ONE_DEF(CBMovie, CBLookupItemBoxset, store, setStore, "Store")
CB_TO_ONE_DEF(CBMovie, CBLookupItemBoxset, condition, setCondition, "Condition")
CB_TO_ONE_DEF(CBMovie, CBBoxset, boxset, setBoxset, "Boxset")
CB_TO_MANY_DEF(CBMovie, CBLookupItemMovie, genres, "Genres")
CB_TO_MANY_DEF(CBMovie, CBLookupItemMovie, formats, "Formats")
CB_TO_MANY_DEF(CBMovie, CBLookupItemMovie, studios, "Studios")
CB_TO_MANY_DEF(CBMovie, CBLookupItemMovie, regions, "Regions")
CB_TO_MANY_DEF(CBMovie, CBLookupItemMovie, subtitles, "Subtitles")
CB_TO_MANY_DEF(CBMovie, CBLookupItemMovie, audioTracks, "AudioTracks")
CB_TO_MANY_DEF(CBMovie, CBLookupItemMovie, screenRatios, "ScreenRatios")
CB_TO_MANY_DEF(CBMovie, CBLookupItemMovie, extras, "Extras")
CB_TO_MANY_DEF(CBMovie, CBCast, casts, "Casts")
CB_TO_MANY_DEF(CBMovie, CBCrew, crew, "Crew")
CB_TO_MANY_DEF(CBMovie, CBDisc, discs, "Discs")
CB_TO_MANY_DEF(CBMovie, CBLinkMovie, localLinks, "LocalLinks")
CB_TO_MANY_DEF(CBMovie, CBOnlineLink, onlineLinks, "OnlineLinks")

}  // namespace trovex
