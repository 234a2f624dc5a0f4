#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/model/CBItem.h"

namespace trovex {

class CBCast;
class CBCrew;
class CBDisc;

// One episode on a disc (entity "Episode"), with its own credits.
class CBEpisode : public CBItem {
    TROVEX_CLASS_INFO
public:
    CB_TEXT_PROPERTY(title, setTitle, "Title")
    CB_TEXT_PROPERTY(sequenceNumber, setSequenceNumber, "SequenceNumber")
    CB_INTEGER_PROPERTY(rank, setRank, "Rank")
    CB_INTEGER_PROPERTY(runningTime, setRunningTime, "RunningTime")
    CB_BOOL_PROPERTY(seenIt, setSeenIt, "SeenIt")
    CB_TEXT_PROPERTY(seenWhere, setSeenWhere, "SeenWhere")
    CB_TEXT_PROPERTY(plot, setPlot, "Plot")
    CB_TEXT_PROPERTY(imdbNumber, setImdbNumber, "ImdbNumber")
    CB_TEXT_PROPERTY(imdbUrl, setImdbUrl, "imdbUrl")
    CB_TEXT_PROPERTY(imageUrl, setImageUrl, "ImageUrl")
    CB_TEXT_PROPERTY(movieUrl, setMovieUrl, "MovieUrl")
    CB_TEXT_PROPERTY(url, setUrl, "Url")
    CB_TEXT_PROPERTY(firstAirDay, setFirstAirDay, "FirstAirDay")
    CB_TEXT_PROPERTY(firstAirMonth, setFirstAirMonth, "FirstAirMonth")
    CB_TEXT_PROPERTY(firstAirYear, setFirstAirYear, "FirstAirYear")
    CB_TEXT_PROPERTY(viewingDay, setViewingDay, "ViewingDay")
    CB_TEXT_PROPERTY(viewingMonth, setViewingMonth, "ViewingMonth")
    CB_TEXT_PROPERTY(viewingYear, setViewingYear, "ViewingYear")
    CB_TO_ONE_DECL(CBDisc, disc, setDisc)
    CB_TO_MANY_DECL(CBCast, casts)
    CB_TO_MANY_DECL(CBCrew, crew)
};

}  // namespace trovex
