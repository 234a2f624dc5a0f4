#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/model/CBCollectible.h"
#include "core/model/CBImageKeyword.h"
#include "core/model/CBImageParam.h"
#include "core/model/CBSearchRequest.h"
#include "core/moviemodel/CBFormatRank.h"

namespace trovex {

class CBBoxset;
class CBCast;
class CBCrew;
class CBActor;
class CBCreditPerson;
class CBDisc;
class CBFeature;
class CBLinkMovie;
class CBLookupItemBoxset;
class CBLookupItemMovie;
class CBOnlineLink;
class CBStorageDevice;

// A catalogued movie (entity "Movie"), the one concrete collectible of the product: its own attributes,
// its pick-list values, credits, discs and links.
//
// The movie owns its discs (and through them their episodes) and its cast and crew credits; each list is
// ordered by the objects' 1-based "Rank". An owned object taken from the movie is deleted, not left behind.
// The movie has no storage device, slot or features of its own: those of its lowest-ranked disc stand for
// them.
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

    static constexpr const char* kUntitledTitle = "Untitled Movie";

    // ---- Life cycle ----
    // A new movie: title "Untitled Movie", added now, and one disc "Disc 1" of rank 1.
    void awakeFromInsert() override;
    void clearDateAdded() override { setDateAdded(std::nullopt); }
    // A newly added movie joins the given collection.
    void initializeCollection(CBCollection* collection) override { setCollection(collection); }
    // The collectible's field defaults, then the movie's own: the default storage device (user default
    // kFieldDefaultStorageDevice) on every disc without one, and today's purchase and viewing dates where
    // kFieldDefaultSetPurchaseDate / kFieldDefaultSetViewingDate ask for them (each part only when unset).
    void setFieldDefaults() override;
    // Creates the format ranking when there is none, then fills the edit strings from their relationships.
    void loadTransients() override;
    void unloadTransients() override;
    void refreshTransientMirroring(std::string_view relationshipKey) override;
    const std::vector<std::string>& keyPathsNeedsObserving() const override;
    // The list strings read their relationships too ("genresString" goes through "Genres").
    std::vector<std::string> relationshipKeyPathsForKey(std::string_view keyPath) const override;
    // (CBMovieDisplay.cpp) The dates' sort texts besides the purchase date's.
    const CBStoredDerivation* storedDerivationOfKey(std::string_view key) const override;
    // (CBMovieUserFields.cpp) The legacy UserLookup1/2 and UserText1/2 become user-defined fields named by
    // the captions "156" to "159" (the legacy names without captions), then the values are stored.
    void migrateOldUserFields(const std::optional<platform::Value::Dictionary>& captions) override;

    // ---- Discs ----
    std::vector<CBDisc*> discsByRank() const;
    // The disc of the lowest rank, the true minimum of the discs' ranks; null without discs.
    CBDisc* discWithLowestRank() const;
    CBDisc* discWithHighestRank() const;
    // A new disc after the last one (rank one more than the highest); untitled until its edit begins.
    CBDisc* addNewDisc();
    // Takes a disc from the movie: it is deleted with its episodes.
    void removeDisc(CBDisc* disc);
    int64_t numberOfDiscs() const { return static_cast<int64_t>(discs().size()); }
    int64_t numberOfEpisodes() const;

    // The first disc's storage device, slot and features; setters act on the first disc, none without one.
    CBStorageDevice* storageDevice() const;
    void setStorageDevice(CBStorageDevice* device);
    std::optional<std::string> storageSlot() const;
    void updateStorageSlot(std::string_view slot);
    std::vector<CBFeature*> features() const;
    void setFeatures(const std::vector<CBFeature*>& features);
    void addFeaturesObject(CBFeature* feature);
    void removeFeaturesObject(CBFeature* feature);
    // Every disc's device name, each followed by ";"; and every disc's slot (set, even empty), joined by ";".
    std::string allStorageDevicesString() const;
    std::string allStorageSlotString() const;

    // ---- Cast and crew ----
    std::vector<CBCast*> castsByRank() const;
    std::vector<CBCrew*> crewByRank() const;
    // The crew credits of one role, in rank order.
    std::vector<CBCrew*> crewWithRoleID(int64_t roleID) const;
    // A new credit after the last one of the movie's list.
    CBCast* addCast(CBActor* actor, std::string_view character);
    CBCrew* addCrew(CBCreditPerson* person, int64_t roleID);
    // Takes a credit from the movie: it is deleted.
    void removeCast(CBCast* cast);
    void removeCrew(CBCrew* crew);
    // The actors' names (sort names) in rank order joined with "; "; actors without one are left out.
    std::string actorString() const;
    std::string actorSortString() const;

    // ---- Formats ----
    // The stored ranking; nullopt when there is none or it does not decode.
    std::optional<CBFormatRank::Ranking> formatRanking() const;
    void setFormatRanking(const CBFormatRank::Ranking& ranking);
    // Gives every listed format without a rank the next one.
    void addFormatsToRanking(const std::vector<CBLookupItemMovie*>& formats);
    // The edit window's end: the ticked formats in list order become the ranking (see CBFormatRank::edited).
    void updateFormatRankForEdit(const std::vector<CBLookupItemMovie*>& ticked);
    // The main format and the formats in rank order, by the one rule of CBFormatRank.
    CBLookupItemMovie* primaryFormat() const;
    std::vector<CBLookupItemMovie*> formatsInRankOrder() const;

    // ---- Titles and values ----
    // The title a new movie gets counts as none.
    bool isUntitled() const override { return title().empty() || title() == kUntitledTitle; }
    std::string getBarcode() const override { return upc(); }
    void setBarcode(const std::optional<std::string>& barcode) override {
        if (barcode) setUpc(*barcode);
    }
    // "Title (year)" with the theatrical release year, else the title.
    std::string outlineTitle() const override;
    std::vector<std::string> outlineTitleAttributes() const override { return {"Title", "MovieReleaseYear"}; }
    std::string outlineTitleOf(const std::vector<std::string>& values) const override;
    std::optional<std::string> firstLetter() const;
    std::optional<std::string> alphabetBarFirstLetter() const;
    // The movie's own searchable texts, each once, joined with "\n".
    std::string generateSearchField() const override;
    // (CBMovieSearchRequests.cpp) The request that updates a linked movie (query type Update) or links an
    // unlinked one (LinkSearch), with the title, barcode, language name and on-line ids the movie has; and,
    // for a linked movie whose box set has an on-line id, the request that updates the box set (nullopt
    // otherwise). generateSearch and generateExtraSearch hand them to the on-line layer.
    CBSearchRequest searchRequest();
    std::optional<CBSearchRequest> extraSearchRequest();
    std::shared_ptr<platform::Object> generateSearch() override;
    std::shared_ptr<platform::Object> generateExtraSearch() override;

    // ---- Images ----
    // Full paths: a bare file name lies in the open database's image folder; "~" is expanded.
    std::optional<std::string> frontCoverImageLocation() const override;
    std::optional<std::string> backdropImageLocation() const override;
    std::optional<std::string> moviePosterImageLocation() const override;
    std::optional<std::string> boxsetFrontImageLocation() const;
    std::string previewArtImageLocation() const override { return previewArt(); }
    // The front cover, else the poster, else the movie placeholder (the path of the image to show).
    platform::Value imageRepresentation() const override;
    // Marks a front cover wider than 420 pixels for upload to the cloud (and the movie dirty the first time).
    void autoMarkCustomImage() override;
    // The collectible's images, then the box set's two covers, which the import names by file too.
    void resolveImageFilePaths(const std::string& folder) override;

    // ---- Identifiers and link state ----
    std::string kwoID() const override;
    std::string xmlMovieID() const;
    std::string xmlMediaID() const;
    bool isLinked() const override;
    // KwoMediaID becomes "0", then the collectible's clearKwoID.
    void clearKwoID() override;

    // ---- Dates ----
    // Each release part that is not a number in its range (year 1-9999, month 1-12, day 1-31) is cleared
    // and logged, so data from an import or the on-line database never makes a save fail. Runs before
    // every save.
    void clearInvalidReleaseDates();
    void willSave() override;
    // The release and edition release parts (year 1-9999, month 1-12, day 1-31), then the purchase parts.
    bool validateDatePart(const platform::Value& value, std::string_view key, std::string* message) const override;
    std::optional<platform::Date> movieReleaseDate() const;
    std::optional<platform::Date> releaseDate() const;
    std::optional<platform::Date> viewingDate() const;
    std::optional<std::string> movieReleaseDateString() const;
    std::optional<std::string> releaseDateString() const;
    std::optional<std::string> viewingDateString() const;
    std::string movieReleaseDateSortString() const;
    std::string releaseDateSortString() const;
    std::string viewingDateSortString() const;
    // The date element body with the date written "d-M-y".
    std::string movieReleaseDateXML() const;
    std::string viewingDateXML() const;

    // ---- Credit and pick-list texts ----
    // The names of the crew of that role (every role for 0 or less) in rank order, joined with "; ".
    std::string crewStringWithRoleID(int64_t roleID) const;
    std::string crewStringSortWithRoleID(int64_t roleID) const;
    // The display (sort) names of the items in sort-name order joined with "; "; items without one are
    // left out.
    static std::string lookupItemListString(const std::vector<CBLookupItemMovie*>& items, bool sortNames);
    std::string formatsString() const;
    std::string formatsStringSort() const;
    std::string featuresString() const;
    std::string featuresStringSort() const;
    std::string extraFeaturesString() const;
    // Every feature name of the first disc followed by "; ".
    std::string getDiscFeatures() const;

    // ---- Links and files ----
    std::string allLinks() const;
    // The local links of that type (every type for a negative one) with an address, in rank order.
    std::vector<CBLinkMovie*> filesArrayWithTypeID(int64_t typeID) const;
    std::string filesWithTypeID(int64_t typeID) const;
    bool canPlay() const;
    // Whether some of the movies can play. Those not read yet (faults) are answered from their stored links, in
    // one read, without reading the movies.
    static bool anyCanPlay(const std::vector<const CBMovie*>& movies);
    // Opens the first movie file (type 2) through the windows' file opener, when it is an existing folder or
    // a regular non-executable file. Answers whether something was handed to the opener.
    bool playMovieFiles() const;

    // ---- Yes/No, outline, quick search ----
    std::string seenItYesNo() const { return seenIt() ? "Yes" : "No"; }
    void setSeenItYesNo(std::string_view text) { setSeenIt(text == "Yes"); }
    std::string isTVSeriesYesNo() const { return isTVSeries() ? "Yes" : "No"; }
    // The collectible's node, then one child node per disc in rank order (table-view type 4, the disc list),
    // each filled by its disc. Only the disc and episode lists (table-view types 4 and 5) use these nodes; the
    // folder tree never calls it: it shows the rows below a movie through children.
    void folderize(CBFolder& node, const std::vector<std::string>& structure) override;
    // In the outline a movie is the parent of its discs, in rank order.
    platform::Value children() const override;
    int64_t childrenCount() const override { return numberOfDiscs(); }
    bool isLeafNode() const override { return discs().empty(); }
    std::string quickSearchTitle() const override { return title(); }
    std::string quickSearchBottomLine() const override { return movieReleaseYear(); }
    // The tag names in alphanumeric order joined with "; "; tags have no sort names, so no sort text.
    std::string tagsString() const override;
    std::string tagsStringSort() const override { return {}; }

    // ---- Icons and image search ----
    // The small list icon: the primary format's own image, else the format icon of its name; the path of
    // the icon file.
    platform::Value defaultItemSmallIcon() const override;
    // The path of the application's movie image.
    platform::Value defaultItemLargeIcon() const override;
    // Whether the front cover is to be sent to the cloud.
    void autoSetSyncFrontCover(bool on) override { setSyncFrontCover(on); }
    CBImageKeywords getImageKeywords() const override;
    CBImageKeywords getAdditionalKeywords() const override { return {}; }
    CBImageParams getImageParams() const override;
    CBImageParams getNotificationParams() const override;

    // ---- Credit updates from folders ----
    // With an actor, a new last cast credit; with none, the movie's cast credits are taken away.
    void updateActor(CBActor* actor);
    // With a person, a new last crew credit of that role; with none, the credits of that role leave the
    // movie (they are deleted: a credit has no life of its own).
    void updateCreditWithPerson(CBCreditPerson* person, int64_t roleID);

    // ---- XML ----
    // The short member element of a box set: id, rank, title, release year, running time.
    void exportAsBoxsetMovieXMLToString(std::string& out, int32_t rank) const;
    // The <movie> element of the file form (CBMovieXMLWriter.cpp) and of the cloud form (CBMovieCloudXML.cpp).
    using CBCollectible::exportXMLToString;
    void exportXMLToString(std::string& out, bool includeImageTimeStamps) override;
    void exportConnectXMLToString(std::string& out) override;
    // Takes the on-line movie and media ids from the last movie of an item document the cloud service sent
    // back; a missing, empty or negative id leaves the movie's own. Nothing for no text or text that does
    // not parse.
    void updateConflictWithSyncItemWithXML(const std::optional<std::string>& xml) override;

    // ---- Loading from XML (CBMovieLoadSteps.cpp; the parse hooks are in CBMovieParsing*.cpp) ----
    // Before every load: a copy of the key list; drops the cover nodes the user's choices refuse and the
    // links of sources the user does not want from element.
    std::vector<std::string> modifyResultXML(std::vector<std::string> keys, const platform::xml::XmlNode& element,
                                             CBQueryType queryType) override;
    // The purchase, release, edition release and viewing dates.
    std::vector<DatePartKeys> datePartKeys() const override;
    // The box-set details reply of an update: the box set reads it. When that changed anything, the edit date
    // and search text are brought up to date and didUpdate is set. Always true.
    bool processOriginalXML(const std::string& xml, CBQueryType queryType) override;
    // Whether the movie, its box set or an episode of its first disc has unsaved changes.
    bool hasBeenChanged() const override;
    // The formats of a box-set details reply reach each movie made from it, as "formats" of an import.
    void addPropertiesFromBoxsetSearchXML(const platform::xml::XmlNode& node);

    // The path of the movie elements in the program's movie XML documents.
    std::string itemXPath() const override { return "movieinfo/movielist/movie"; }

    // A copy in context (the collectible's duplicate): the attributes, the same pick-list values, box set,
    // owner, tags and collection, copies of the cast, crew, discs (with their episodes) and links, and the
    // user-defined values; no loans. The copy is dirty.
    static CBMovie* duplicate(const CBMovie& source, platform::ManagedObjectContext* context);
    void copyRelationsFrom(const CBCollectible& source) override;

private:
    static void registerDisplayKeys(platform::ClassInfo& c);
};

}  // namespace trovex
