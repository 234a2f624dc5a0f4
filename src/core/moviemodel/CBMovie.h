#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/model/CBCollectible.h"

namespace trovex {

class CBBoxset;
class CBCast;
class CBCrew;
class CBDisc;
class CBLinkMovie;
class CBLookupItemBoxset;
class CBLookupItemMovie;
class CBOnlineLink;

// A catalogued movie (entity "Movie"), the one concrete collectible of the product: its own attributes,
// its pick-list values, credits, discs and links. Its behaviour comes with the movie's own operations; this
// class gives the typed access to what is stored.
class CBMovie : public CBCollectible {
    TROVEX_CLASS_INFO
public:
    CB_TEXT_PROPERTY(titleOriginal, setTitleOriginal, "TitleOriginal")
    CB_TEXT_PROPERTY(titleExtension, setTitleExtension, "TitleExtension")
    CB_TEXT_PROPERTY(plot, setPlot, "Plot")
    CB_TEXT_PROPERTY(upc, setUpc, "UPC")
    CB_TEXT_PROPERTY(imdbNumber, setImdbNumber, "ImdbNumber")
    CB_TEXT_PROPERTY(imdbUrl, setImdbUrl, "imdbUrl")
    CB_TEXT_PROPERTY(imdbRating, setImdbRating, "ImdbRating")
    CB_INTEGER_PROPERTY(imdbVotes, setImdbVotes, "imdbVotes")
    CB_TEXT_PROPERTY(tmdb, setTmdb, "Tmdb")
    CB_TEXT_PROPERTY(kwoMediaID, setKwoMediaID, "KwoMediaID")
    CB_INTEGER_PROPERTY(runningTime, setRunningTime, "RunningTime")
    CB_INTEGER_PROPERTY(chapters, setChapters, "Chapters")
    CB_INTEGER_PROPERTY(color, setColor, "Color")
    CB_BOOL_PROPERTY(seenIt, setSeenIt, "SeenIt")
    CB_TEXT_PROPERTY(seenWhere, setSeenWhere, "SeenWhere")
    CB_BOOL_PROPERTY(isTVSeries, setIsTVSeries, "isTVSeries")
    CB_BOOL_PROPERTY(syncFrontCover, setSyncFrontCover, "syncFrontCover")
    CB_INTEGER_PROPERTY(boxsetRank, setBoxsetRank, "boxsetRank")
    CB_DATA_PROPERTY(formatRank, setFormatRank, "FormatRank")
    CB_DATE_PROPERTY(dateAdded, setDateAdded, "dateAdded")
    CB_TEXT_PROPERTY(tapeStartingPosition, setTapeStartingPosition, "TapeStartingPosition")
    CB_INTEGER_PROPERTY(rated, setRated, "Rated")
    CB_TEXT_PROPERTY(movieReleaseDay, setMovieReleaseDay, "MovieReleaseDay")
    CB_TEXT_PROPERTY(movieReleaseMonth, setMovieReleaseMonth, "MovieReleaseMonth")
    CB_TEXT_PROPERTY(movieReleaseYear, setMovieReleaseYear, "MovieReleaseYear")
    CB_TEXT_PROPERTY(releaseDay, setReleaseDay, "ReleaseDay")
    CB_TEXT_PROPERTY(releaseMonth, setReleaseMonth, "ReleaseMonth")
    CB_TEXT_PROPERTY(releaseYear, setReleaseYear, "ReleaseYear")
    CB_TEXT_PROPERTY(viewingDay, setViewingDay, "ViewingDay")
    CB_TEXT_PROPERTY(viewingMonth, setViewingMonth, "ViewingMonth")
    CB_TEXT_PROPERTY(viewingYear, setViewingYear, "ViewingYear")
    CB_TEXT_PROPERTY(backdrop, setBackdrop, "Backdrop")
    CB_TEXT_PROPERTY(moviePoster, setMoviePoster, "MoviePoster")
    CB_TEXT_PROPERTY(previewArt, setPreviewArt, "PreviewArt")
    CB_TO_ONE_DECL(CBLookupItemMovie, series, setSeries)
    CB_TO_ONE_DECL(CBLookupItemMovie, country, setCountry)
    CB_TO_ONE_DECL(CBLookupItemMovie, language, setLanguage)
    CB_TO_ONE_DECL(CBLookupItemMovie, plotLanguage, setPlotLanguage)
    CB_TO_ONE_DECL(CBLookupItemMovie, audienceRating, setAudienceRating)
    CB_TO_ONE_DECL(CBLookupItemMovie, distributor, setDistributor)
    CB_TO_ONE_DECL(CBLookupItemMovie, edition, setEdition)
    CB_TO_ONE_DECL(CBLookupItemMovie, packaging, setPackaging)
    CB_TO_ONE_DECL(CBLookupItemMovie, location, setLocation)
    CB_TO_ONE_DECL(CBLookupItemMovie, layers, setLayers)
    CB_TO_ONE_DECL(CBLookupItemMovie, tapeSpeed, setTapeSpeed)
    CB_TO_ONE_DECL(CBLookupItemMovie, tapeLabel, setTapeLabel)
    CB_TO_ONE_DECL(CBLookupItemMovie, userLookup1, setUserLookup1)
    CB_TO_ONE_DECL(CBLookupItemMovie, userLookup2, setUserLookup2)
    CB_TO_ONE_DECL(CBLookupItemBoxset, store, setStore)
    CB_TO_ONE_DECL(CBLookupItemBoxset, condition, setCondition)
    CB_TO_ONE_DECL(CBBoxset, boxset, setBoxset)
    CB_TO_MANY_DECL(CBLookupItemMovie, genres)
    CB_TO_MANY_DECL(CBLookupItemMovie, formats)
    CB_TO_MANY_DECL(CBLookupItemMovie, studios)
    CB_TO_MANY_DECL(CBLookupItemMovie, regions)
    CB_TO_MANY_DECL(CBLookupItemMovie, subtitles)
    CB_TO_MANY_DECL(CBLookupItemMovie, audioTracks)
    CB_TO_MANY_DECL(CBLookupItemMovie, screenRatios)
    CB_TO_MANY_DECL(CBLookupItemMovie, extras)
    CB_TO_MANY_DECL(CBCast, casts)
    CB_TO_MANY_DECL(CBCrew, crew)
    CB_TO_MANY_DECL(CBDisc, discs)
    CB_TO_MANY_DECL(CBLinkMovie, localLinks)
    CB_TO_MANY_DECL(CBOnlineLink, onlineLinks)
};

}  // namespace trovex
