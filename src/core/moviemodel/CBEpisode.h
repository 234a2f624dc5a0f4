#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/model/CBItem.h"
#include "platform/Date.h"

namespace trovex {

class CBCast;
class CBCrew;
class CBDisc;
class CBMovie;

// One episode on a disc (entity "Episode"), with its own credits. An episode belongs to one disc; one that
// has lost its disc is deleted when the context saves.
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

    // ---- Life cycle ----
    // Titles a new episode "Untitled Episode".
    void awakeFromInsert() override;
    void willSave() override;
    // Ends the edit of the episode's credits with its own.
    bool prepareItemForEndEdit() override;

    // ---- Dates ----
    // Midnight (local time) of the date the three parts name; nullopt unless each part is a non-zero number.
    std::optional<platform::Date> firstAirDate() const;
    std::optional<platform::Date> viewingDate() const;
    // The shown text of the parts (the item's date text: long date, month and year, or the year alone);
    // nullopt without a year.
    std::optional<std::string> firstAirDateString() const;
    std::optional<std::string> viewingDateString() const;
    // "year-month-day" of the parts as integers without leading zeros; a missing part gives 0.
    std::string firstAirDateSortString() const;
    std::string viewingDateSortString() const;

    // ---- Credits ----
    // The names of the crew with that role (every role for 0 or less) in rank order, joined with "; ";
    // persons without a name are left out.
    std::string crewStringWithRoleID(int64_t roleID) const;
    std::string crewStringSortWithRoleID(int64_t roleID) const;
    std::string actorsString() const;
    std::string actorsStringSort() const;
    // The credits in rank order.
    std::vector<CBCast*> castsByRank() const;
    std::vector<CBCrew*> crewByRank() const;

    // Takes a credit from the episode: it is deleted (a credit has no life of its own).
    void removeCast(CBCast* cast);
    void removeCrew(CBCrew* crew);

    // ---- Values of lists and nodes ----
    // The disc's rank (0 without a disc).
    int64_t discNumber() const;
    CBMovie* mainParent() const;
    // -1, 0 or 1 by the numeric ranks.
    int compare(const CBEpisode& other) const;
    platform::Value defaultItemSmallIcon() const override;
    platform::Value imageRepresentation() const;
    std::string description() const override;

    // ---- XML (CBDiscEpisodeXML.cpp) ----
    // The file form: the episode's fields and its crew and cast.
    void exportXMLToString(std::string& out) const;
    // The cloud form: only the viewing date and whether the episode was seen.
    void exportConnectXMLToString(std::string& out) const;
    // The phone form: title, plot, running time, first-air date and sequence number.
    std::string toXML(std::string_view elementName) const override;

    // A copy with the source's attributes, copies of its credits, its disc and SeenWhere; the caller moves it
    // to its new disc.
    static CBEpisode* duplicate(const CBEpisode& source, platform::ManagedObjectContext* context);
};

}  // namespace trovex
