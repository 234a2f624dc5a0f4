/*
 * Answers the fixed rows and key lists that describe movies to the registries: record tables,
 * column and folder layouts, XML parsing keys and a few single names. The methods build their
 * answers from literals and return them by value, so there is no shared state and no order of
 * calls. The tables refer to one another by plain text: a parsing key list to parsing rows, a
 * folder to an edit look-up row, a predicate to a role number. Nothing here checks those texts, so
 * a renamed key has to be changed in every table that uses it.
 */
#include "core/registry/CBMovieRegistryRows.h"

#include <utility>

namespace trovex {

// Pairs a text property of a model class with the relationship behind it. For CBMovie,
// "seriesString" stands for the "Series" relationship to a CBLookupItemMovie. The class is part of
// a row's identity, because "storeString" and "conditionString" are listed under both CBMovie and
// CBBoxset; the property name alone would find two rows.
std::vector<CBTransientMetadata> CBMovieRegistryRows::transientRows() const {
    // Relationship and entity are separate texts because they can differ: "plotLanguageString"
    // goes through "PlotLanguage", but its objects belong to the "Language" entity, the same one
    // the movie's language uses. Store and Condition use CBLookupItemBoxset even for a movie, in
    // agreement with folderRows and editLookupRows. The last text is filled only for crew and
    // cast, with "saveCrewString" and "saveActorString"; the other rows carry nil.
    return {
        {"CBMovie", "seriesString", "Series", "CBLookupItemMovie", "Series", false, std::nullopt},
        {"CBMovie", "countryString", "Country", "CBLookupItemMovie", "Country", false, std::nullopt},
        {"CBMovie", "languageString", "Language", "CBLookupItemMovie", "Language", false, std::nullopt},
        {"CBMovie", "plotLanguageString", "PlotLanguage", "CBLookupItemMovie", "Language", false, std::nullopt},
        {"CBMovie", "audienceRatingString", "AudienceRating", "CBLookupItemMovie", "AudienceRating", false, std::nullopt},
        {"CBMovie", "boxsetString", "Boxset", "CBBoxset", "Boxset", false, std::nullopt},
        {"CBMovie", "distributorString", "Distributor", "CBLookupItemMovie", "Distributor", false, std::nullopt},
        {"CBMovie", "editionString", "Edition", "CBLookupItemMovie", "Edition", false, std::nullopt},
        {"CBMovie", "packagingString", "Packaging", "CBLookupItemMovie", "Packaging", false, std::nullopt},
        {"CBMovie", "ownerString", "Owner", "CBOwner", "Owner", false, std::nullopt},
        {"CBMovie", "locationString", "Location", "CBLookupItemMovie", "Location", false, std::nullopt},
        {"CBMovie", "storeString", "Store", "CBLookupItemBoxset", "Store", false, std::nullopt},
        {"CBMovie", "conditionString", "Condition", "CBLookupItemBoxset", "Condition", false, std::nullopt},
        {"CBMovie", "layersString", "Layers", "CBLookupItemMovie", "Layers", false, std::nullopt},
        {"CBMovie", "tapeSpeedString", "TapeSpeed", "CBLookupItemMovie", "TapeSpeed", false, std::nullopt},
        {"CBMovie", "tapeLabelString", "TapeLabel", "CBLookupItemMovie", "TapeLabel", false, std::nullopt},
        {"CBDisc", "storageDeviceString", "StorageDevice", "CBStorageDevice", "StorageDevice", false, std::nullopt},
        {"CBDisc", "formatString", "Format", "CBLookupItemMovie", "Format", false, std::nullopt},
        {"CBBoxset", "storeString", "Store", "CBLookupItemBoxset", "Store", false, std::nullopt},
        {"CBBoxset", "conditionString", "Condition", "CBLookupItemBoxset", "Condition", false, std::nullopt},
        {"CBLoan", "loanerString", "Loaner", "CBLoaner", "Loaner", false, std::nullopt},
        {"CBCrew", "creditPersonString", "CreditPerson", "CBCreditPerson", "CreditPerson", false, "saveCrewString"},
        {"CBCast", "actorString", "Actor", "CBActor", "Actor", false, "saveActorString"},
    };
}

// Lists ten kinds in plain rows and nine of them again in rows marked MultipleEdit; Feature has no
// second row. The first text stays the same in both groups, so "Genre" occurs there twice, and it
// is the second text, "Genre" against "GenreMultipleEdit", that tells the two rows apart.
std::vector<CBProxyMetadata> CBMovieRegistryRows::proxyRows() const {
    // Class and property names are written out because they cannot be derived from the kind. In
    // the second group the audio track class is CBMovProxAudioTrackMultipleEdit, without the
    // prefix its neighbours share, and the format property is "foprmatsMultipleEditProxy". These
    // are plain texts, so the compiler does not notice when one differs from the name used
    // elsewhere.
    return {
        {"Genre", "Genre", "DisplayName", "CBMovieProxyGenre", "genresProxy"},
        {"Format", "Format", "DisplayName", "CBMovieProxyFormat", "formatsProxy"},
        {"Studio", "Studio", "DisplayName", "CBMovieProxyStudio", "studiosProxy"},
        {"Region", "Region", "DisplayName", "CBMovieProxyRegion", "regionsProxy"},
        {"Extra", "Extra", "DisplayName", "CBMovieProxyExtra", "extrasProxy"},
        {"Subtitle", "Subtitle", "DisplayName", "CBMovieProxySubtitle", "subtitlesProxy"},
        {"AudioTrack", "AudioTrack", "DisplayName", "CBMovieProxyAudioTrack", "audioTracksProxy"},
        {"ScreenRatio", "ScreenRatio", "DisplayName", "CBMovieProxyScreenRatio", "screenRatiosProxy"},
        {"Tag", "Tag", "DisplayName", "CBMovieProxyTag", "tagsProxy"},
        {"Feature", "Feature", "DisplayName", "CBMovieProxyFeature", "featuresProxy"},
        {"Genre", "GenreMultipleEdit", "DisplayName", "CBMovieProxyGenreMultipleEdit", "genresMultipleEditProxy"},
        {"Format", "FormatMultipleEdit", "DisplayName", "CBMovieProxyFormatMultipleEdit", "foprmatsMultipleEditProxy"},
        {"Studio", "StudioMultipleEdit", "DisplayName", "CBMovieProxyStudioMultipleEdit", "studiosMultipleEditProxy"},
        {"Region", "RegionMultipleEdit", "DisplayName", "CBMovieProxyRegionMultipleEdit", "regionsMultipleEditProxy"},
        {"Extra", "ExtraMultipleEdit", "DisplayName", "CBMovieProxyExtraMultipleEdit", "extrasMultipleEditProxy"},
        {"Subtitle", "SubtitleMultipleEdit", "DisplayName", "CBMovieProxySubtitleMultipleEdit", "subtitlesMultipleEditProxy"},
        {"AudioTrack", "AudioTrackMultipleEdit", "DisplayName", "CBMovProxAudioTrackMultipleEdit", "audioTracksMultipleEditProxy"},
        {"ScreenRatio", "ScreenRatioMultipleEdit", "DisplayName", "CBMovieProxyScreenRatioMultipleEdit", "screenRatiosMultipleEditProxy"},
        {"Tag", "TagMultipleEdit", "DisplayName", "CBMovieProxyTagMultipleEdit", "tagsMultipleEditProxy"},
    };
}

// The identifier, not the entity, sets a row apart: Director, Producer and Writer all read the
// CreditPerson entity and differ in their predicate. The numbers 1, 2 and 3 in those predicates
// are the role numbers that crewRoles gives the same three roles, so a role renumbered there has
// to be changed in these texts too.
std::vector<CBLookupExportMetadata> CBMovieRegistryRows::lookupExportRows() const {
    // ANY asks for at least one crew entry with the role, so a person who has both directed and
    // written fits two rows and belongs in both lists. Element names do not follow the entity:
    // AudienceRating becomes "mpaaratings" around "mpaarating", ScreenRatio "ratios" and
    // AudioTrack "audios". For Series the inner element is "serie", which sets it apart from its
    // list element "series".
    return {
        {"Cast", "Cast", "actors", "actor", "toXML:", std::nullopt},
        {"Director", "CreditPerson", "directors", "director", "toXML:", "ANY Crew.RoleID == 1"},
        {"Producer", "CreditPerson", "producers", "producer", "toXML:", "ANY Crew.RoleID == 2"},
        {"Writer", "CreditPerson", "writers", "writer", "toXML:", "ANY Crew.RoleID == 3"},
        {"Format", "Format", "formats", "format", "toXML:", std::nullopt},
        {"Edition", "Edition", "editions", "edition", "toXML:", std::nullopt},
        {"Location", "Location", "locations", "location", "toXML:", std::nullopt},
        {"Genre", "Genre", "genres", "genre", "toXML:", std::nullopt},
        {"AudienceRating", "AudienceRating", "mpaaratings", "mpaarating", "toXML:", std::nullopt},
        {"Region", "Region", "regions", "region", "toXML:", std::nullopt},
        {"ScreenRatio", "ScreenRatio", "ratios", "ratio", "toXML:", std::nullopt},
        {"AudioTrack", "AudioTrack", "audios", "audio", "toXML:", std::nullopt},
        {"Series", "Series", "series", "serie", "toXML:", std::nullopt},
        {"StorageDevice", "StorageDevice", "storagedevices", "storagedevice", "toXML:", std::nullopt},
        {"Studio", "Studio", "studios", "studio", "toXML:", std::nullopt},
        {"Tag", "Tag", "tags", "tag", "toXML:", std::nullopt},
        {"Owner", "Owner", "owners", "owner", "toXML:", std::nullopt},
        {"Store", "Store", "stores", "store", "toXML:", std::nullopt},
        {"Condition", "Condition", "conditions", "condition", "toXML:", std::nullopt},
    };
}

// Describes the elements of a single collectible, as lookupExportRows does for the pick lists. A
// row with a list element, such as "genres" around "genre", stands for a value that can occur
// several times; nil in that place stands for a single element. Only Crew, Casts and Discs also
// name "Rank"; the other lists, such as Tags or Regions, give no order.
std::vector<CBCollectibleExportMetadata> CBMovieRegistryRows::collectibleExportRows() const {
    // The last text depends on the kind of value: the two amounts, CurrentValue and PurchasePrice,
    // use "toXMLDecimal:", the two flags, SeenIt and isTVSeries, use "toXMLYesNo:", and
    // viewingDateXML, xmlPurchaseDate, xmlMediaID and xmlMovieID name no operation. Element names
    // have to agree with the parsing rows if a written file is to be read back: importImdbNumber
    // reads "imdbnum" and addKwoID reads "bpmovieid".
    return {
        {"checkedKwoID", std::nullopt, std::nullopt, "kwomovieid", "toXML:"},
        {"UPC", std::nullopt, std::nullopt, "upc", "toXML:"},
        {"Format", std::nullopt, std::nullopt, "format", "toXML:"},
        {"Language", std::nullopt, std::nullopt, "language", "toXML:"},
        {"Studios", std::nullopt, "studios", "studio", "toXML:"},
        {"Location", std::nullopt, std::nullopt, "location", "toXML:"},
        {"MovieReleaseYear", std::nullopt, std::nullopt, "releaseyear", "toXML:"},
        {"Genres", std::nullopt, "genres", "genre", "toXML:"},
        {"Plot", std::nullopt, std::nullopt, "plot", "toXML:"},
        {"CurrentValue", std::nullopt, std::nullopt, "currentvalue", "toXMLDecimal:"},
        {"Condition", std::nullopt, std::nullopt, "condition", "toXML:"},
        {"Edition", std::nullopt, std::nullopt, "edition", "toXML:"},
        {"Crew", "Rank", "crew", "crewmember", "toXML:"},
        {"Casts", "Rank", "cast", "star", "toXML:"},
        {"Discs", "Rank", "discs", "disc", "toXML:"},
        {"Tags", std::nullopt, "tags", "tag", "toXML:"},
        {"MyRating", std::nullopt, std::nullopt, "myrating", "toXML:"},
        {"RunningTime", std::nullopt, std::nullopt, "runtime", "toXML:"},
        {"SeenIt", std::nullopt, std::nullopt, "seenit", "toXMLYesNo:"},
        {"TitleExtension", std::nullopt, std::nullopt, "titleextension", "toXML:"},
        {"AudienceRating", std::nullopt, std::nullopt, "mpaarating", "toXML:"},
        {"Layers", std::nullopt, std::nullopt, "layer", "toXML:"},
        {"Regions", std::nullopt, "regions", "region", "toXML:"},
        {"Series", std::nullopt, std::nullopt, "series", "toXML:"},
        {"ScreenRatios", std::nullopt, "ratios", "ratio", "toXML:"},
        {"StorageDevice", std::nullopt, std::nullopt, "storagedevice", "toXML:"},
        {"StorageSlot", std::nullopt, std::nullopt, "storageslot", "toXML:"},
        {"AudioTracks", std::nullopt, "audios", "audio", "toXML:"},
        {"PlotLanguage", std::nullopt, std::nullopt, "plotlanguage", "toXML:"},
        {"viewingDateXML", std::nullopt, std::nullopt, "viewingdate", std::nullopt},
        {"Store", std::nullopt, std::nullopt, "store", "toXML:"},
        {"Owner", std::nullopt, std::nullopt, "owner", "toXML:"},
        {"SeenWhere", std::nullopt, std::nullopt, "seenwhere", "toXML:"},
        {"ImdbNumber", std::nullopt, std::nullopt, "imdbnum", "toXML:"},
        {"ImdbRating", std::nullopt, std::nullopt, "imdbrating", "toXML:"},
        {"imdbUrl", std::nullopt, std::nullopt, "imdburl", "toXML:"},
        {"imdbVotes", std::nullopt, std::nullopt, "imdbvotes", "toXML:"},
        {"xmlPurchaseDate", std::nullopt, std::nullopt, "purchasedate", std::nullopt},
        {"PurchasePrice", std::nullopt, std::nullopt, "purchaseprice", "toXMLDecimal:"},
        {"xmlMediaID", std::nullopt, std::nullopt, "bpmediaid", std::nullopt},
        {"xmlMovieID", std::nullopt, std::nullopt, "bpmovieid", std::nullopt},
        {"isTVSeries", std::nullopt, std::nullopt, "istvseries", "toXMLYesNo:"},
        {"boxsetRank", std::nullopt, std::nullopt, "boxsetrank", "toXML:"},
    };
}

// The first text is a column title and ties the row to syncItemColumnTitles, which holds the same
// four in the same order. A title changed in one place has to be changed in the other.
std::vector<CBSyncItemMetadata> CBMovieRegistryRows::syncItemRows() const {
    // The texts of a row are not uniform and cannot be built from the title. "Year" reads
    // "ReleaseYear" but is paired with "setYear:" and "year", and "Barcode" stands for "UPC". Note
    // that ID keeps the spelling "UniqueID" in last place, where the other three rows have a name
    // in lower case.
    return {
        {"ID", "UniqueID", "setUniqueID:", "UniqueID"},
        {"Title", "Title", "setTitle:", "title"},
        {"Year", "ReleaseYear", "setYear:", "year"},
        {"Barcode", "UPC", "setUpc:", "upc"},
    };
}

std::vector<CBXMLImportImageMetadata> CBMovieRegistryRows::xmlImportImageRows() const {
    // The numbers are 1, 2, 4 and 5. They are values of their own and not positions, so a row can
    // be moved, but the gap at 3 is not to be closed by renumbering.
    return {
        {"Front", "coverFront", 1},
        {"Back", "coverBack", 2},
        {"MoviePoster", "coverMoviePoster", 4},
        {"Backdrop", "coverBackdrop", 5},
    };
}

// Connects the settings key of a default with the attribute it fills and the operation that fills
// it. Genres, Formats and Regions are to-many relationships and use the add form, such as
// "addGenresObject:", which adds one object to the set. Single values and to-one relationships use
// the set form; for a to-many relationship that form would be handed one object where a set is
// expected.
std::vector<CBFieldDefaultMetadata> CBMovieRegistryRows::fieldDefaultRows() const {
    // The fourth text names the entity when the default is an object, such as "Country"; nil marks
    // a plain value, as for the two years, SeenIt, Color, MyRating and CollectionStatus. The years
    // must not be mixed up: MovieReleaseYear belongs to the movie and ReleaseYear to the edition,
    // as the folders "Movie Release Year" and "Edition Release Year" show. The rating's settings
    // key says only "Rating", yet its attribute is "MyRating".
    return {
        {"kFieldDefaultGenre", "Genres", "addGenresObject:", "Genre", true},
        {"kFieldDefaultMovieReleaseYear", "MovieReleaseYear", "setMovieReleaseYear:", std::nullopt, true},
        {"kFieldDefaultCountry", "Country", "setCountry:", "Country", true},
        {"kFieldDefaultFormat", "Formats", "addFormatsObject:", "Format", true},
        {"kFieldDefaultLocation", "Location", "setLocation:", "Location", true},
        {"kFieldDefaultRegion", "Regions", "addRegionsObject:", "Region", true},
        {"kFieldDefaultReleaseYear", "ReleaseYear", "setReleaseYear:", std::nullopt, true},
        {"kFieldDefaultOwner", "Owner", "setOwner:", "Owner", true},
        {"kFieldDefaultLanguage", "Language", "setLanguage:", "Language", true},
        {"kFieldDefaultStore", "Store", "setStore:", "Store", true},
        {"kFieldDefaultSeenIt", "SeenIt", "setSeenIt:", std::nullopt, true},
        {"kFieldDefaultColor", "Color", "setColor:", std::nullopt, true},
        {"kFieldDefaultRating", "MyRating", "setMyRating:", std::nullopt, true},
        {"kFieldDefaultCollectionStatus", "CollectionStatus", "setCollectionStatus:", std::nullopt, true},
    };
}

// Covers the attributes that refer to files: images of a collectible, covers of a box set, an
// episode's movie link and a local link. The first text has to be unique because the attribute is
// not: "FrontCover" and "BackCover" occur for both Collectible and Boxset, so "movieFront" and
// "boxsetFront" keep them apart.
std::vector<CBUpdateFilesMetadata> CBMovieRegistryRows::updateFilesRows() const {
    // The third text names the attribute that titles the item, and it changes with the entity:
    // Title for collectibles and episodes, DisplayName for box sets, Description for local links.
    // The flag is true for the six image rows and false for the two links. Setters follow the
    // exact spelling of the attribute, so MovieUrl goes with "setMovieUrl:" but URL with
    // "setURL:".
    return {
        {"movieFront", "FrontCover", "Title", "Front Cover", "Collectible", true, "setFrontCover:"},
        {"movieBack", "BackCover", "Title", "Back Cover", "Collectible", true, "setBackCover:"},
        {"movieDrop", "Backdrop", "Title", "Backdrop", "Collectible", true, "setBackdrop:"},
        {"moviePoster", "MoviePoster", "Title", "Movie Poster", "Collectible", true, "setMoviePoster:"},
        {"boxsetFront", "FrontCover", "DisplayName", "Front Cover", "Boxset", true, "setFrontCover:"},
        {"boxsetBack", "BackCover", "DisplayName", "Back Cover", "Boxset", true, "setBackCover:"},
        {"episodeLink", "MovieUrl", "Title", "Episode Movie Link", "Episode", false, "setMovieUrl:"},
        {"localLink", "URL", "Description", "Local Link", "LocalLink", false, "setURL:"},
    };
}

std::vector<CBUpdateFilesColumnMetadata> CBMovieRegistryRows::updateFilesColumnRows() const {
    // The last number runs from 0 to 4 in row order, so a column inserted in the middle means
    // renumbering those after it. Key and heading are independent texts: "itemTitle" is headed
    // "Movie", and "theNewFolder" is headed "New Folder".
    return {
        {"itemTitle", "Movie", 200, 0},
        {"typeString", "Type", 75, 1},
        {"currentFileName", "Filename", 150, 2},
        {"currentFolder", "Old Folder", 350, 3},
        {"theNewFolder", "New Folder", 350, 4},
    };
}

// The fourth value counts the rows from 0 to 10 as they are listed, so a new field either goes at
// the end or shifts the numbers after it. The first row's key, "Title", is also what
// quickSearchAnyFieldColumnKey answers.
std::vector<CBQuickSearchFieldsMetadata> CBMovieRegistryRows::quickSearchFieldsRows() const {
    // The second text is a key path and often differs from the key: Tags uses "tagsString" and
    // Edition "editionString", texts in place of the related objects. Actor, AllCrew, Edition,
    // Tags and Location also name the entity behind the field in last place, which for AllCrew is
    // "CreditPerson". Plain attributes such as Plot or Notes have nil there.
    return {
        {"Title", "Title", 1, 0, true, false, std::nullopt},
        {"UPC", "UPC", 0, 1, false, true, std::nullopt},
        {"imdbUrl", "imdbUrl", 1, 2, false, true, std::nullopt},
        {"Index", "Index", 0, 3, false, true, std::nullopt},
        {"Plot", "Plot", 1, 4, false, true, std::nullopt},
        {"Notes", "Notes", 1, 5, false, true, std::nullopt},
        {"Actor", "actorString", 1, 6, true, false, "Actor"},
        {"AllCrew", "allCrewString", 1, 7, true, false, "CreditPerson"},
        {"Edition", "editionString", 1, 8, true, true, "Edition"},
        {"Tags", "tagsString", 1, 9, true, true, "Tag"},
        {"Location", "locationString", 1, 10, true, true, "Location"},
    };
}

// The list of fields that other tables lean on: number, key, caption and meta key. The numbers are
// texts with gaps, for example between 111 and 113, so they are identities and not positions;
// crewRoles refers to 401 to 408 by them. Every key in tableColumnRows has a row here except
// "ImdbNumber", which is also the one column that availableColumns leaves out.
std::vector<CBFieldNameMetadata> CBMovieRegistryRows::fieldNameRows() const {
    // Keys differ by case alone in one instance: "ImageUrl" (174) and "ImageURL" (502) are two
    // fields with two meta keys, so a comparison that ignores case would confuse them. The meta
    // key cannot be worked out from the key either: UPC has "dfUPC", but KwoMovieID has
    // "dfBPMovieID" and Cinematography "dfCamera". FolderCount, AllCrew and ID have nil there and
    // cannot be found by meta key.
    return {
        {"101", "Title", "Title", "dfTitle", std::nullopt},
        {"102", "TitleExtension", "Title Extension", "dfTitleExtension", std::nullopt},
        {"103", "TitleSort", "Sort Title", "dfTitleSort", std::nullopt},
        {"104", "TitleOriginal", "Original Title", "dfOriginalTitle", std::nullopt},
        {"105", "Series", "Series", "dfSeries", std::nullopt},
        {"106", "AudienceRating", "Audience Rating", "dfAudienceRating", std::nullopt},
        {"107", "RunningTime", "Running Time", "dfRunningTime", std::nullopt},
        {"108", "MovieReleaseDate", "Movie Release Date", "dfReleaseDate", std::nullopt},
        {"109", "Country", "Country", "dfCountry", std::nullopt},
        {"110", "Language", "Language", "dfLanguage", std::nullopt},
        {"111", "Color", "Color", "dfColor", std::nullopt},
        {"113", "ImdbRating", "IMDb Rating", "dfIMDBRating", std::nullopt},
        {"114", "Tmdb", "TheMovieDb ID", "dfMovieDbID", std::nullopt},
        {"115", "Genres", "Genre", "dfGenre", std::nullopt},
        {"116", "Studio", "Studio", "dfStudio", std::nullopt},
        {"117", "CollectionStatus", "Collection Status", "dfCollectionStatus", std::nullopt},
        {"118", "Index", "Index", "dfIndex", std::nullopt},
        {"119", "Quantity", "Quantity", "dfQuantity", std::nullopt},
        {"120", "Rating", "My Rating", "dfMyRating", std::nullopt},
        {"121", "KwoMovieID", "Kwo Movie ID", "dfBPMovieID", std::nullopt},
        {"122", "LastEditDate", "Last Modified", "dfLastModified", std::nullopt},
        {"123", "Format", "Format", "dfFormat", std::nullopt},
        {"124", "UPC", "Barcode", "dfUPC", std::nullopt},
        {"125", "EditionReleaseDate", "Release Date", "dfDVDReleaseDate", std::nullopt},
        {"126", "Packaging", "Packaging", "dfPackage", std::nullopt},
        {"127", "Edition", "Edition", "dfEdition", std::nullopt},
        {"128", "Regions", "Region", "dfRegion", std::nullopt},
        {"129", "Extras", "Extras", "dfExtras", std::nullopt},
        {"130", "Boxset", "Box Set", "dfBoxSet", std::nullopt},
        {"131", "Distributor", "Distributor", "dfDistributor", std::nullopt},
        {"132", "Chapters", "Chapters", "dfChapters", std::nullopt},
        {"133", "Layers", "Layers", "dfLayers", std::nullopt},
        {"134", "Subtitles", "Subtitles", "dfSubtitles", std::nullopt},
        {"135", "AudioTracks", "Audio Tracks", "dfAudio", std::nullopt},
        {"136", "ScreenRatio", "Screen Ratio", "dfRatio", std::nullopt},
        {"137", "imdbUrl", "IMDb URL", "dfIMDBUrl", std::nullopt},
        {"138", "StorageDevice", "Storage Device", "dfStorageDevice", std::nullopt},
        {"139", "Slot", "Slot", "dfStorageSlot", std::nullopt},
        {"140", "Features", "Features", "dfFeatures", std::nullopt},
        {"141", "ExtraFeatures", "Extra Features", "dfExtraFeatures", std::nullopt},
        {"142", "Episodes", "Episodes", "dfEpisodes", std::nullopt},
        {"143", "Owner", "Owner", "dfOwner", std::nullopt},
        {"144", "Location", "Location", "dfLocation", std::nullopt},
        {"145", "PurchaseDate", "Purchase Date", "dfPurchaseDate", std::nullopt},
        {"146", "PurchasePrice", "Purchase Price", "dfPurchasePrice", std::nullopt},
        {"147", "Store", "Store", "dfStore", std::nullopt},
        {"148", "Condition", "Condition", "dfCondition", std::nullopt},
        {"149", "CurrentValue", "Current Value", "dfCurrentValue", std::nullopt},
        {"150", "TapeLabel", "Tape Label", "dfTapeLabel", std::nullopt},
        {"151", "TapeStartingPosition", "Starting Position", "dfStartPos", std::nullopt},
        {"152", "TapeSpeed", "Tape Speed", "dfTapeSpeed", std::nullopt},
        {"153", "ViewingDate", "Viewing Date", "dfSeenWhen", std::nullopt},
        {"154", "SeenIt", "Seen It", "dfSeenIt", std::nullopt},
        {"155", "SeenWhere", "Seen Where", "dfSeenWhere", std::nullopt},
        {"160", "Tags", "Tags", "dfTags", std::nullopt},
        {"161", "FrontCover", "Front Cover", "dfCoverFront", std::nullopt},
        {"162", "BackCover", "Back Cover", "dfCoverBack", std::nullopt},
        {"163", "MoviePoster", "Movie Poster", "dfMoviePoster", std::nullopt},
        {"164", "Backdrop", "Backdrop", "dfBackdrop", std::nullopt},
        {"165", "Plot", "Plot", "dfPlot", std::nullopt},
        {"166", "Notes", "Notes", "dfNotes", std::nullopt},
        {"167", "PlotLanguage", "Plot Language", "dfPlotLanguage", std::nullopt},
        {"168", "Links", "Local Links", "dfLinks", std::nullopt},
        {"169", "OnlineLinks", "Online Links", "dfOnlineLinks", std::nullopt},
        {"170", "DiscNo", "Disc No.", "dfDiscNr", std::nullopt},
        {"171", "DiscNumOfEpisodes", "No. of Episodes", "dfNrEpisodes", std::nullopt},
        {"172", "DiscTitle", "Disc Name", "dfDiscTitle", std::nullopt},
        {"173", "FirstAirDate", "Episode First Air Date", "dfEpisodeFirstAirDate", std::nullopt},
        {"174", "ImageUrl", "Episode Image URL", "dfEpisodeImageLink", std::nullopt},
        {"175", "InternetURL", "Episode URL", "dfEpisodeLink", std::nullopt},
        {"176", "MovieURL", "Episode Movie URL", "dfEpisodeMovieLink", std::nullopt},
        {"177", "EpiTitle", "Episode Title", "dfEpisodeTitle", std::nullopt},
        {"178", "EpiSeqNo", "Episode Sequence No", "dfEpisodeSequenceNr", std::nullopt},
        {"179", "EpiDiscNo", "Episode Disc No", "dfEpisodeDiscNr", std::nullopt},
        {"180", "EpiRunningTime", "Episode Running Time", "dfEpisodeRunTime", std::nullopt},
        {"181", "EpiImbdNumber", "Episode IMDb Number", "dfEpisodeIMDBNumber", std::nullopt},
        {"182", "EpiViewingDate", "Episode Viewing Date", "dfEpisodeSeenWhen", std::nullopt},
        {"183", "EpiSeenIt", "Episode Seen It", "dfEpisodeSeenIt", std::nullopt},
        {"184", "EpiSeenWhere", "Episode Seen Where", "dfEpisodeSeenWhere", std::nullopt},
        {"185", "EpiPlot", "Episode Plot", "dfEpisodePlot", std::nullopt},
        {"186", "isTVSeries", "Is TV Series", "dfIsTVSeries", std::nullopt},
        {"187", "boxsetRank", "Rank in Boxset", "dfBoxsetRank", std::nullopt},
        {"188", "AddedDate", "Added Date", "dfAddedDate", std::nullopt},
        {"189", "syncFrontCover", "Custom Image", "dfSyncFrontCover", std::nullopt},
        {"190", "collection", "Collection", "dfCollection", std::nullopt},
        {"191", "EpiImbdUrl", "Episode IMDb URL", "dfEpisodeIMDBUrl", std::nullopt},
        {"192", "imdbVotes", "IMDb Votes", "dfIMDBVotes", std::nullopt},
        {"301", "LoanLoanedTo", "Loaned To", "dfLoaner", std::nullopt},
        {"302", "LoanLoanDate", "Loan Date", "dfLoanDate", std::nullopt},
        {"303", "LoanDueDate", "Due Date", "dfDueDate", std::nullopt},
        {"304", "LoanOverdue", "isOverdue", "dfIsOverdue", std::nullopt},
        {"305", "LoanReturnDate", "Return Date", "dfReturnDate", std::nullopt},
        {"306", "LoanLoanNotes", "Loan Notes", "dfLoanNotes", std::nullopt},
        {"307", "LoanEmail", "Loaned To Email", "dfLoanEmail", std::nullopt},
        {"308", "LoanAddress", "Loaned To Address", "dfLoanAddress", std::nullopt},
        {"309", "LoanTitle", "Loan Title", "dfLoanTitle", std::nullopt},
        {"401", "Actor", "Actor", "dfActor", std::nullopt},
        {"402", "Director", "Director", "dfDirector", std::nullopt},
        {"403", "Producer", "Producer", "dfProducer", std::nullopt},
        {"404", "Writer", "Writer", "dfWriter", std::nullopt},
        {"405", "Cinematography", "Cinematography", "dfCamera", std::nullopt},
        {"406", "Musician", "Musician", "dfMusic", std::nullopt},
        {"407", "UserCredit1", "User Credit 1", "dfUserCredit1", std::nullopt},
        {"408", "UserCredit2", "User Credit 2", "dfUserCredit2", std::nullopt},
        {"501", "DiscFormat", "Disc Format", "dfDiscFormat", std::nullopt},
        {"502", "ImageURL", "Image URL", "dfEpisodeImageURL", std::nullopt},
        {"901", "KwoMediaID", "Kwo Media ID", "dfBPMediaID", std::nullopt},
        {"903", "FolderCount", "Count", std::nullopt, std::nullopt},
        {"904", "AllCrew", "All Crew", std::nullopt, std::nullopt},
        {"905", "ID", "ID", std::nullopt, std::nullopt},
        {"906", "ImageFiles", "Image Files", "dfImageLinks", std::nullopt},
        {"907", "MovieFiles", "Movie Files", "dfMovieLinks", std::nullopt},
        {"908", "NumOfDiscs", "No. of Discs", "dfNrItems", std::nullopt},
        {"909", "OtherFiles", "Other Files", "dfOtherLinks", std::nullopt},
        {"910", "TrailerFiles", "Trailer Files", "dfTrailerFiles", std::nullopt},
        {"911", "TrailerLinks", "Trailer URLs", "dfTrailerLinks", std::nullopt},
        {"912", "MovieReleaseYear", "Movie Release Year", "dfReleaseYear", std::nullopt},
        {"913", "EditionReleaseYear", "Edition Release Year", "dfDVDReleaseYear", std::nullopt},
        {"914", "LastSubmissionDate", "Last Submission Date", "dfSubmissionDate", std::nullopt},
        {"915", "PurchaseYear", "Purchase Year", "dfPurchaseYear", std::nullopt},
        {"916", "ViewingYear", "Viewing Year", "dfSeenWhenYear", std::nullopt},
        {"917", "TitleFirstLetter", "Title First Letter", "dfDynTitleLetter", std::nullopt},
        {"918", "Credits", "Credits", "dfCredits", std::nullopt},
    };
}

// Answers false for four fields of fieldNameRows: IMDb Rating (113), IMDb URL (137), Episode IMDb
// Number (181) and Custom Image (189). Any other number gives true, even one without a row, since
// nothing is looked up here.
bool CBMovieRegistryRows::takesCaptionFromFile(std::string_view fieldID) const {
    // Compares texts, not numbers, so the number has to arrive exactly as the rows write it:
    // "0113" would not be taken for "113". Related fields are not covered by the exceptions; IMDb
    // Votes (192) and Episode IMDb URL (191) give true.
    return fieldID != "113" && fieldID != "137" && fieldID != "181" && fieldID != "189";
}

// Producer comes before Director here although the rows list Director first: this list decides.
std::vector<std::string> CBMovieRegistryRows::lookupExportIdentifiers() const {
    // Holds each identifier of lookupExportRows once, and the two are kept in step by hand. A kind
    // added only to the rows has no place in this order, and one added only here has no row behind
    // it; a look-up for it ends at the null entry that CBLookupExportMetadataIsNull recognises.
    return {"Cast",        "Producer",    "Director", "Writer",        "Format", "Edition", "Location",
            "Genre",       "AudienceRating", "Region", "ScreenRatio", "AudioTrack", "Series", "StorageDevice",
            "Studio",      "Tag",         "Owner",    "Store",         "Condition"};
}

std::vector<std::string> CBMovieRegistryRows::lookupExportInCollectiblesMetadataIdentifiers() const {
    // An identifier from lookupExportRows, in the singular; it is not the key "Genres", under
    // which collectibleExportRows lists a movie's own genres.
    return {"Genre"};
}

std::vector<std::string> CBMovieRegistryRows::syncItemColumnTitles() const {
    // The same texts in the same order as the first texts of syncItemRows. A title without a row
    // there would have no attribute behind it.
    return {"ID", "Title", "Year", "Barcode"};
}

std::vector<std::string> CBMovieRegistryRows::syncItemDisplayColumnTitles() const {
    // The titles of syncItemColumnTitles without "ID". A column added to that list does not appear
    // here by itself, since neither list is built from the other.
    return {"Title", "Year", "Barcode"};
}

// A column key from tableColumnRows. That column shows "Title" but sorts by "titleForSorting", so
// the shown text and the order of the rows can disagree.
std::string CBMovieRegistryRows::quickSearchAnyFieldColumnKey() const { return "Title"; }

std::string CBMovieRegistryRows::applicationName() const { return "Movie"; }

// Written out and not composed from applicationName, so a change to one of the two texts leaves
// the other as it is.
std::string CBMovieRegistryRows::applicationSupportFolderName() const { return "Movie Trovex"; }

// Roles 4 and 5 are identified by their fields' meta keys ("dfCamera", "dfMusic") but their settings are
// named after the captions ("dfCinematography", "dfMusician").
std::optional<std::vector<CBCrewRole>> CBMovieRegistryRows::crewRoles() const {
    // The role number is what the predicates test: lookupExportRows writes RoleID 1 to 3 and
    // folderRows 1 to 7 as literal text, so a number cannot be changed here alone. The fourth text
    // is the field's number in fieldNameRows and runs differently: role 1 is field 402, while role
    // 8, the actor, is field 401. Role 8 appears in no folder predicate, because the Actor folder
    // goes through Casts. The answer is optional by type but holds the list in every call.
    return std::vector<CBCrewRole>{
        {1, "dfDirector", "dfDirector", "402", "Director"},
        {2, "dfProducer", "dfProducer", "403", "Producer"},
        {3, "dfWriter", "dfWriter", "404", "Writer"},
        {4, "dfCamera", "dfCinematography", "405", "Cinematography"},
        {5, "dfMusic", "dfMusician", "406", "Musician"},
        {6, "dfUserCredit1", "dfUserCredit1", "407", "User Credit 1"},
        {7, "dfUserCredit2", "dfUserCredit2", "408", "User Credit 2"},
        {8, "dfActor", "dfActor", "401", "Actor"},
    };
}

// ---- Folders ----

namespace {

// Short for the empty optional in the long rows below. It converts to an optional but not to const
// char*, so nil in the place of a required text of folder or col does not compile.
constexpr auto nil = std::nullopt;

// Builds one folder record from positional arguments. Texts taken as const char* are required and
// need a real literal, since a null pointer cannot be made into a string; those taken as optional
// may be nil and stay unset. Many neighbouring parameters have the same type, so the compiler
// cannot tell swapped arguments apart. Compare a new row with this parameter list, above all the
// run of optionals around the category.
CBFolderMetadata folder(const char* displayName, const char* className, std::optional<std::string> entityName,
                        std::optional<std::string> titleKeyPath, const char* itemsKeyPath,
                        std::optional<std::string> collectiblesKeyPath, std::optional<std::string> unfoldered,
                        const char* category, std::optional<std::string> preFilter,
                        std::optional<std::string> transformer, const char* metadataKey,
                        std::optional<std::string> editLookupKey, std::optional<std::string> dropSelector) {
    // The sort path has no parameter of its own and follows from the entity. The Genre row passes
    // an entity and gets "theSortName"; the Purchase Year row passes nil and keeps the record's
    // default.
    CBFolderMetadata m;
    m.displayName = displayName;
    m.className = className;
    // Folders of pick-list and person objects sort by the objects' sort names; value folders by value.
    if (entityName) m.sortKeyPath = "theSortName";
    // The optionals are taken by value so that their text can be moved into the record. Each is
    // moved once and not read again afterwards.
    m.entityName = std::move(entityName);
    // Actor and the five named crew roles title their folders by "DisplayNameOrFirstLastName",
    // while the two user credits and the pick lists use "DisplayName". Value folders pass nil, as
    // they have no object to ask for a title.
    m.folderTitleKeyPath = std::move(titleKeyPath);
    // This path leads from a movie to the folder's objects or values, and collectiblesKeyPath
    // leads back from such an object to its movies. For Actor they are "Casts.Actor" and
    // "Casts.Movie", both through the cast entry that joins the two; for Genre simply "Genres" and
    // "Movies".
    m.lookupItemsKeyPath = itemsKeyPath;
    m.collectiblesKeyPath = std::move(collectiblesKeyPath);
    // Describes the movies that fall into no folder of this kind. Rating is the one row that
    // passes nil, so it has no such predicate.
    m.unfolderedPredicate = std::move(unfoldered);
    m.categoryName = category;
    // Limits the objects that become folders. It is needed where folders share an entity: the
    // seven crew folders all use CreditPerson, and without "ANY Crew.RoleID == 1" the Director
    // folder would also list people who have only written.
    m.preFilter = std::move(preFilter);
    // Only Rating passes a transformer. It is also the only folder of class NSNumber; the other
    // value folders hold NSString.
    m.valueTransformerClass = std::move(transformer);
    m.metadataKey = metadataKey;
    // Names a row of editLookupRows where the folder's metadataKey does not lead to one. No
    // look-up row carries "dfDirector", so the crew folders name the shared "Crew" row, whose own
    // meta key is "dfCredits".
    m.editLookupKey = std::move(editLookupKey);
    // Passed by Actor and the seven crew folders only, each with an operation of its own, from
    // "updateActor:" to "updateUserCredit2:". The role is thus part of the operation's name.
    m.dropSelector = std::move(dropSelector);
    return m;
}

}  // namespace

// The rows come in three shapes. A folder of objects gives an entity, a title path and a way back
// to its movies. A value folder, of class NSString or NSNumber, has nil for all three, because it
// groups by a plain value such as a year. A crew folder is a folder of objects with a role added,
// and the role number then occurs twice in the row, in the pre-filter and in the unfoldered
// predicate; both have to change together.
std::vector<CBFolderMetadata> CBMovieRegistryRows::folderRows() const {
    // The unfoldered predicate has to suit the path. To-many relationships test the count,
    // "Genres.@count == 0"; to-one relationships and plain values test for nil, "Country == nil".
    // Crew folders ask "ALL Crew.RoleID != 1", the negated form of their pre-filter, so a movie
    // with a writer but no director is unfoldered under Director. Where the folder's value is
    // derived, the attribute behind it is tested: Seen It groups by "seenItYesNo" but tests
    // "SeenIt", and Title First Letter tests "Title".
    return {
        folder("Genre", "CBLookupItemMovie", "Genre", "DisplayName", "Genres", "Movies", "Genres.@count == 0", "Main", nil, nil, "dfGenre", nil, nil),
        folder("Actor", "CBActor", "Actor", "DisplayNameOrFirstLastName", "Casts.Actor", "Casts.Movie", "Casts.@count == 0", "Credits", nil, nil, "dfActor", nil, "updateActor:"),
        folder("Audio Tracks", "CBLookupItemMovie", "AudioTrack", "DisplayName", "AudioTracks", "Movies", "AudioTracks.@count == 0", "Technical", nil, nil, "dfAudio", nil, nil),
        folder("Audience Rating", "CBLookupItemMovie", "AudienceRating", "DisplayName", "AudienceRating", "Movies", "AudienceRating == nil", "Details", nil, nil, "dfAudienceRating", nil, nil),
        folder("Boxset", "CBBoxset", "Boxset", "DisplayName", "Boxset", "Movies", "Boxset == nil", "Main", nil, nil, "dfBoxSet", nil, nil),
        folder("Condition", "CBLookupItemBoxset", "Condition", "DisplayName", "Condition", "Movies", "Condition == nil", "Personal", nil, nil, "dfCondition", nil, nil),
        folder("Country", "CBLookupItemMovie", "Country", "DisplayName", "Country", "Movies", "Country == nil", "Details", nil, nil, "dfCountry", nil, nil),
        folder("Distributor", "CBLookupItemMovie", "Distributor", "DisplayName", "Distributor", "Movies", "Distributor == nil", "Details", nil, nil, "dfDistributor", nil, nil),
        folder("Edition", "CBLookupItemMovie", "Edition", "DisplayName", "Edition", "Movies", "Edition == nil", "Main", nil, nil, "dfEdition", nil, nil),
        folder("Edition Release Year", "NSString", nil, nil, "ReleaseYear", nil, "ReleaseYear == nil", "Main", nil, nil, "dfDVDReleaseYear", nil, nil),
        folder("Extras", "CBLookupItemMovie", "Extra", "DisplayName", "Extras", "Movies", "Extras.@count == 0", "Details", nil, nil, "dfExtras", nil, nil),
        folder("Features", "CBFeature", "Feature", "DisplayName", "Features", "Movies", "Features.@count == 0", "Details", nil, nil, "dfFeatures", nil, nil),
        folder("Format", "CBLookupItemMovie", "Format", "DisplayName", "Formats", "Movies", "Formats.@count == 0", "Main", nil, nil, "dfFormat", nil, nil),
        folder("Language", "CBLookupItemMovie", "Language", "DisplayName", "Language", "Movies", "Language == nil", "Details", nil, nil, "dfLanguage", nil, nil),
        folder("Loaned To", "CBLoaner", "Loaner", "DisplayName", "LastLoan.Loaner", "Loan.CollectibleLast", "LastLoan == nil", "Loan", nil, nil, "dfLoaner", nil, nil),
        folder("Location", "CBLookupItemMovie", "Location", "DisplayName", "Location", "Movies", "Location == nil", "Personal", nil, nil, "dfLocation", nil, nil),
        folder("Rating", "NSNumber", nil, nil, "MyRating", nil, nil, "Personal", nil, "CBRatingStringTranformer", "dfMyRating", nil, nil),
        folder("Owner", "CBOwner", "Owner", "DisplayName", "Owner", "Collectibles", "Owner == nil", "Personal", nil, nil, "dfOwner", nil, nil),
        folder("Packaging", "CBLookupItemMovie", "Packaging", "DisplayName", "Packaging", "Movies", "Packaging == nil", "Technical", nil, nil, "dfPackage", nil, nil),
        folder("Purchase Year", "NSString", nil, nil, "PurchaseYear", nil, "PurchaseYear == nil", "Personal", nil, nil, "dfPurchaseYear", nil, nil),
        folder("Region", "CBLookupItemMovie", "Region", "DisplayName", "Regions", "Movies", "Regions.@count == 0", "Technical", nil, nil, "dfRegion", nil, nil),
        folder("Movie Release Year", "NSString", nil, nil, "MovieReleaseYear", nil, "MovieReleaseYear == nil", "Main", nil, nil, "dfReleaseYear", nil, nil),
        folder("Screen Ratio", "CBLookupItemMovie", "ScreenRatio", "DisplayName", "ScreenRatios", "Movies", "ScreenRatios.@count == 0", "Technical", nil, nil, "dfRatio", nil, nil),
        folder("Series", "CBLookupItemMovie", "Series", "DisplayName", "Series", "Movies", "Series == nil", "Main", nil, nil, "dfSeries", nil, nil),
        folder("Storage Device", "CBStorageDevice", "StorageDevice", "DisplayName", "Discs.StorageDevice", "Discs.Movie", "Discs.StorageDevice.@count == 0", "Personal", nil, nil, "dfStorageDevice", nil, nil),
        folder("Store", "CBLookupItemBoxset", "Store", "DisplayName", "Store", "Movies", "Store == nil", "Personal", nil, nil, "dfStore", nil, nil),
        folder("Studio", "CBLookupItemMovie", "Studio", "DisplayName", "Studios", "Movies", "Studios.@count == 0", "Details", nil, nil, "dfStudio", nil, nil),
        folder("Subtitles", "CBLookupItemMovie", "Subtitle", "DisplayName", "Subtitles", "Movies", "Subtitles.@count == 0", "Technical", nil, nil, "dfSubtitles", nil, nil),
        folder("Tags", "CBTag", "Tag", "DisplayName", "Tags", "Collectibles", "Tags.@count == 0", "Personal", nil, nil, "dfTags", nil, nil),
        folder("Tape Label", "CBLookupItemMovie", "TapeLabel", "DisplayName", "TapeLabel", "Movies", "TapeLabel == nil", "Personal", nil, nil, "dfTapeLabel", nil, nil),
        folder("Title First Letter", "NSString", nil, nil, "TitleFirstLetter", nil, "Title == nil", "Main", nil, nil, "dfDynTitleLetter", nil, nil),
        folder("Viewing Year", "NSString", nil, nil, "ViewingYear", nil, "ViewingYear == nil", "Personal", nil, nil, "dfSeenWhenYear", nil, nil),
        folder("Seen It", "NSString", nil, nil, "seenItYesNo", nil, "SeenIt == nil", "Main", nil, nil, "dfSeenIt", nil, nil),
        folder("Director", "CBCreditPerson", "CreditPerson", "DisplayNameOrFirstLastName", "Crew.CreditPerson", "Crew.Movie", "ALL Crew.RoleID != 1", "Credits", "ANY Crew.RoleID == 1", nil, "dfDirector", "Crew", "updateDirector:"),
        folder("Producer", "CBCreditPerson", "CreditPerson", "DisplayNameOrFirstLastName", "Crew.CreditPerson", "Crew.Movie", "ALL Crew.RoleID != 2", "Credits", "ANY Crew.RoleID == 2", nil, "dfProducer", "Crew", "updateProducer:"),
        folder("Writer", "CBCreditPerson", "CreditPerson", "DisplayNameOrFirstLastName", "Crew.CreditPerson", "Crew.Movie", "ALL Crew.RoleID != 3", "Credits", "ANY Crew.RoleID == 3", nil, "dfWriter", "Crew", "updateWriter:"),
        folder("Cinematography", "CBCreditPerson", "CreditPerson", "DisplayNameOrFirstLastName", "Crew.CreditPerson", "Crew.Movie", "ALL Crew.RoleID != 4", "Credits", "ANY Crew.RoleID == 4", nil, "dfCamera", "Crew", "updateCinematography:"),
        folder("Musician", "CBCreditPerson", "CreditPerson", "DisplayNameOrFirstLastName", "Crew.CreditPerson", "Crew.Movie", "ALL Crew.RoleID != 5", "Credits", "ANY Crew.RoleID == 5", nil, "dfMusic", "Crew", "updateMusician:"),
        folder("User Credit 1", "CBCreditPerson", "CreditPerson", "DisplayName", "Crew.CreditPerson", "Crew.Movie", "ALL Crew.RoleID != 6", "Credits", "ANY Crew.RoleID == 6", nil, "dfUserCredit1", "Crew", "updateUserCredit1:"),
        folder("User Credit 2", "CBCreditPerson", "CreditPerson", "DisplayName", "Crew.CreditPerson", "Crew.Movie", "ALL Crew.RoleID != 7", "Credits", "ANY Crew.RoleID == 7", nil, "dfUserCredit2", "Crew", "updateUserCredit2:"),
        folder("Is TV Series", "NSString", nil, nil, "isTVSeriesYesNo", nil, "isTVSeries == nil", "Main", nil, nil, "dfIsTVSeries", nil, nil),
    };
}

std::vector<std::string> CBMovieRegistryRows::folderCategories() const {
    // The first five are spelled as folderRows and editLookupRows write their category names, and
    // a difference in one letter would separate them. "User Defined" occurs in neither table. A
    // kind may be filed differently in the two tables: Edition is under Main as a folder and under
    // Details as a look-up.
    return {"Main", "Personal", "Details", "Credits", "Technical", "User Defined"};
}

// Shares the folders' list, so a category added, renamed or moved there changes for the look-ups
// as well.
std::vector<std::string> CBMovieRegistryRows::lookupCategories() const { return folderCategories(); }

// A folder's displayName from folderRows, not its metadataKey "dfGenre".
std::string CBMovieRegistryRows::defaultStatisticsFolderKey() const { return "Genre"; }

// The displayName of the folder that groups by first letter, not its metadataKey, which is
// "dfDynTitleLetter". It belongs together with fieldMetaKeyForFirstLetter, and the two should be
// changed as a pair.
std::string CBMovieRegistryRows::firstLetterFieldMetaKey() const { return "Title First Letter"; }

// The field the first letter belongs to, given by its key in fieldNameRows; the meta key in that
// row would be "dfTitle".
std::string CBMovieRegistryRows::fieldMetaKeyForFirstLetter() const { return "Title"; }

// ---- Table columns ----

namespace {

// Builds one column with the settings that all columns start from: a plain text cell, minimum
// width 10 and maximum width 0. tableColumnRows changes the few exceptions afterwards, which keeps
// cell class and widths out of the long rows. As in folder, the const char* texts are required and
// the optional ones, here the last four, may be nil.
CBTableColumnMetadata col(const char* key, const char* header, const char* bindingKeyPath, const char* sortKeyPath,
                          const char* sortSelector, std::optional<std::string> transformer,
                          std::optional<std::string> textTransformer, std::optional<std::string> editType,
                          std::optional<std::string> editInfo) {
    CBTableColumnMetadata m;
    m.columnKey = key;
    m.columnHeader = header;
    m.columnCellClassname = "NSTextFieldCell";
    m.columnBindingKeyPath = bindingKeyPath;
    // Separate from the binding path because the shown text is often not what the column sorts by.
    // Actor shows "actorsString" and sorts by "actorsStringSort"; Country shows
    // "Country.DisplayName" and sorts by "Country.theSortName"; PurchaseDate shows
    // "purchaseDateString" and sorts by "purchaseDateSortString".
    m.columnSortKeyPath = sortKeyPath;
    // Names the comparison for the values at the sort path, so it has to suit their type.
    // "compare:" works for numbers and dates, as in Quantity and LastEditDate, while
    // "caseInsensitiveCompare:" exists for texts only and is used by loan columns such as
    // LoanEmail and LoanTitle.
    m.columnSortSelector = sortSelector;
    m.minWidth = 10;
    // The starting value for all columns. Rating is the only one that gets another maximum, in the
    // loop of tableColumnRows.
    m.maxWidth = 0;
    // Stands between the stored value and the cell, as CBNumberCurrencyTransformer does for
    // CurrentValue and PurchasePrice. Columns whose path already gives a text for display, such as
    // "genresString", pass nil.
    m.valueTransformer = std::move(transformer);
    // Only SeenIt passes a second transformer. Its first one is for an icon, so a text form needs
    // another, CBNumberBoolTransformer.
    m.textTransformer = std::move(textTransformer);
    // Nil leaves the column without an edit type, and the rows that do so give no additional
    // information either. Computed texts such as "allCrewString" or "numberOfDiscs" are among
    // them.
    m.editableInList = std::move(editType);
    // How this text reads depends on the edit type. For a pick-list "combo" it is the entity, as
    // "Country"; PlotLanguage gives "Language,PlotLanguage", entity first and relationship second.
    // A "MultipleCombo" gives "Genre,Genres", or for crew "Crew,Crew,CreditPerson,dfDirector",
    // where the last part is the role's meta key from crewRoles. A "Date" lists its day, month and
    // year attributes in that order. Title's "notEmpty" names neither an entity nor an attribute.
    m.editableAdditionalInfo = std::move(editInfo);
    return m;
}

}  // namespace

// Works in two steps: the list gives the columns with the defaults of col, and the loop then
// changes cell class and widths for those that need others. Column keys are shared with
// fieldNameRows and availableColumns, so a new column usually needs an entry in all three.
std::vector<CBTableColumnMetadata> CBMovieRegistryRows::tableColumnRows() const {
    // Some columns reach the same data in different ways. EditionReleaseDate shows a composed date
    // and edits three attributes, while EditionReleaseYear works on ReleaseYear, one of those
    // three, alone. Episodes and DiscNumOfEpisodes both bind to "numberOfEpisodes" and are told
    // apart by key. The rows from DiscNo on use paths such as "Rank" and "SequenceNumber", which
    // belong to discs and episodes and not to movies, so they suit lists of those objects.
    std::vector<CBTableColumnMetadata> rows{
        col("Actor", "Actor", "actorsString", "actorsStringSort", "alphaNumericCompare:", nil, nil, nil, nil),
        col("AddedDate", "Added Date", "dateAdded", "dateAdded", "compare:", "CBDateShortStringTransformer", nil, nil, nil),
        col("AllCrew", "All Crew", "allCrewString", "allCrewStringSort", "alphaNumericCompare:", nil, nil, nil, nil),
        col("AudienceRating", "Audience Rating", "AudienceRating.DisplayName", "AudienceRating.theSortName", "compare:", nil, nil, "combo", "AudienceRating"),
        col("AudioTracks", "Audio Tracks", "audioTracksString", "audioTracksStringSort", "alphaNumericCompare:", nil, nil, "MultipleCombo", "AudioTrack,AudioTracks"),
        col("BackCover", "Back Cover", "BackCover", "BackCover", "alphaNumericCompare:", nil, nil, nil, nil),
        col("Backdrop", "Backdrop", "Backdrop", "Backdrop", "alphaNumericCompare:", nil, nil, nil, nil),
        col("UPC", "Barcode", "UPC", "UPC", "alphaNumericCompare:", nil, nil, "Simple", nil),
        col("Boxset", "Box set", "Boxset.DisplayName", "Boxset.theSortName", "alphaNumericCompare:", nil, nil, "combo", "Boxset"),
        col("boxsetRank", "Rank in Boxset", "boxsetRank", "boxsetRank", "compare:", nil, nil, nil, nil),
        col("Chapters", "Chapters", "Chapters", "Chapters", "compare:", nil, nil, "Increment", nil),
        col("Cinematography", "Cinematography", "cinematographyString", "cinematographyStringSort", "alphaNumericCompare:", nil, nil, "MultipleCombo", "Crew,Crew,CreditPerson,dfCamera"),
        col("KwoMovieID", "Kwo Movie ID", "kwoID", "kwoID", "alphaNumericCompare:", nil, nil, nil, nil),
        col("KwoMediaID", "Kwo Media ID", "KwoMediaID", "KwoMediaID", "compare:", nil, nil, nil, nil),
        col("CollectionStatus", "Collection Status", "CollectionStatus", "CollectionStatus", "compare:", "CBNumberCollectionStatusTransformer", nil, "combo", "CollectionStatus"),
        col("Index", "Index", "Index", "Index", "compare:", nil, nil, nil, nil),
        col("Condition", "Condition", "Condition.DisplayName", "Condition.theSortName", "alphaNumericCompare:", nil, nil, "combo", "Condition"),
        col("Country", "Country", "Country.DisplayName", "Country.theSortName", "alphaNumericCompare:", nil, nil, "combo", "Country"),
        col("CurrentValue", "Current Value", "CurrentValue", "CurrentValue", "compare:", "CBNumberCurrencyTransformer", nil, "Increment", nil),
        col("syncFrontCover", "Custom Image", "syncFrontCover", "syncFrontCover", "compare:", "CBNumberBoolTransformer", nil, nil, nil),
        col("Director", "Director", "directorString", "directorStringSort", "alphaNumericCompare:", nil, nil, "MultipleCombo", "Crew,Crew,CreditPerson,dfDirector"),
        col("Distributor", "Distributor", "Distributor.DisplayName", "Distributor.theSortName", "alphaNumericCompare:", nil, nil, "combo", "Distributor"),
        col("Edition", "Edition", "Edition.DisplayName", "Edition.theSortName", "alphaNumericCompare:", nil, nil, "combo", "Edition"),
        col("EditionReleaseDate", "Edition Release Date", "releaseDateString", "releaseDateSortString", "alphaNumericCompare:", nil, nil, "Date", "ReleaseDay,ReleaseMonth,ReleaseYear"),
        col("EditionReleaseYear", "Edition Release Year", "ReleaseYear", "ReleaseYear", "compare:", nil, nil, "YearDate", nil),
        col("Episodes", "Episodes", "numberOfEpisodes", "numberOfEpisodes", "compare:", nil, nil, nil, nil),
        col("ExtraFeatures", "Extra Features", "extraFeaturesString", "extraFeaturesString", "alphaNumericCompare:", nil, nil, nil, nil),
        col("Extras", "Extras", "extrasString", "extrasStringSort", "alphaNumericCompare:", nil, nil, "MultipleCombo", "Extra,Extras"),
        col("Features", "Features", "featuresString", "featuresString", "alphaNumericCompare:", nil, nil, nil, nil),
        col("Format", "Format", "formatsString", "formatsStringSort", "alphaNumericCompare:", nil, nil, "MultipleCombo", "Format,Formats"),
        col("FrontCover", "Front Cover", "FrontCover", "FrontCover", "alphaNumericCompare:", nil, nil, nil, nil),
        col("Genres", "Genre", "genresString", "genresStringSort", "alphaNumericCompare:", nil, nil, "MultipleCombo", "Genre,Genres"),
        col("ID", "ID", "UniqueID", "UniqueID", "compare:", nil, nil, nil, nil),
        col("ImageFiles", "Image Files", "imageFiles", "imageFiles", "alphaNumericCompare:", nil, nil, nil, nil),
        col("Links", "Links", "allLinks", "allLinks", "alphaNumericCompare:", nil, nil, nil, nil),
        col("ImdbNumber", "IMDb Number", "ImdbNumber", "ImdbNumber", "alphaNumericCompare:", nil, nil, "Simple", nil),
        col("ImdbRating", "IMDb Rating", "ImdbRating", "ImdbRating", "alphaNumericCompare:", nil, nil, "Simple", nil),
        col("imdbUrl", "IMDb URL", "imdbUrl", "imdbUrl", "alphaNumericCompare:", nil, nil, "Simple", nil),
        col("imdbVotes", "IMDb Votes", "imdbVotes", "imdbVotes", "compare:", nil, nil, "Increment", nil),
        col("isTVSeries", "Is TV Series", "isTVSeries", "isTVSeries", "compare:", "CBNumberBoolTransformer", nil, nil, nil),
        col("Color", "Color", "Color", "Color", "alphaNumericCompare:", "CBNumberColorTransformer", nil, "combo", "Color"),
        col("Language", "Language", "Language.DisplayName", "Language.theSortName", "alphaNumericCompare:", nil, nil, "combo", "Language"),
        col("LastEditDate", "Last Modified", "LastEditDate", "LastEditDate", "compare:", "CBDateShortStringTransformer", nil, nil, nil),
        col("LastSubmissionDate", "Last Submission Date", "LastSubmissionDate", "LastSubmissionDate", "compare:", "CBDateShortStringTransformer", nil, nil, nil),
        col("Layers", "Layers", "Layers.DisplayName", "Layers.theSortName", "alphaNumericCompare:", nil, nil, "combo", "Layers"),
        col("OnlineLinks", "Links", "allOnlineLinks", "allOnlineLinks", "alphaNumericCompare:", nil, nil, nil, nil),
        col("LoanAddress", "Loan.Address", "LastLoan.Loaner.Address", "LastLoan.Loaner.Address", "caseInsensitiveCompare:", nil, nil, nil, nil),
        col("LoanDueDate", "Loan.Due Date", "LastLoan.dueDateString", "LastLoan.dueDateSortString", "alphaNumericCompare:", nil, nil, nil, nil),
        col("LoanEmail", "Loan.Email", "LastLoan.Loaner.Email", "LastLoan.Loaner.Email", "caseInsensitiveCompare:", nil, nil, nil, nil),
        col("LoanLoanDate", "Loan.Loan Date", "LastLoan.loanDateString", "LastLoan.loanDateString", "alphaNumericCompare:", nil, nil, nil, nil),
        col("LoanLoanNotes", "Loan.Loan Notes", "LastLoan.notesString", "LastLoan.notesString", "caseInsensitiveCompare:", nil, nil, nil, nil),
        col("LoanLoanedTo", "Loan.Loaned To", "LastLoan.Loaner.DisplayName", "LastLoan.Loaner.theSortName", "caseInsensitiveCompare:", nil, nil, nil, nil),
        col("LoanOverdue", "Loan.isOverdue", "LastLoan.isOverdue", "LastLoan.isOverdue", "compare:", "CBNumberBoolTransformer", nil, nil, nil),
        col("LoanReturnDate", "Loan.Return Date", "LastLoan.returnDateString", "LastLoan.returnDateString", "alphaNumericCompare:", nil, nil, nil, nil),
        col("LoanTitle", "Loan.Title", "LastLoan.Title", "LastLoan.Title", "caseInsensitiveCompare:", nil, nil, nil, nil),
        col("Location", "Location", "Location.DisplayName", "Location.theSortName", "alphaNumericCompare:", nil, nil, "combo", "Location"),
        col("MovieFiles", "Movie Files", "movieFiles", "movieFiles", "alphaNumericCompare:", nil, nil, nil, nil),
        col("MoviePoster", "Movie Poster", "MoviePoster", "MoviePoster", "alphaNumericCompare:", nil, nil, nil, nil),
        col("MovieReleaseDate", "Movie Release Date", "movieReleaseDateString", "movieReleaseDateSortString", "alphaNumericCompare:", nil, nil, "Date", "MovieReleaseDay,MovieReleaseMonth,MovieReleaseYear"),
        col("MovieReleaseYear", "Movie Release Year", "MovieReleaseYear", "MovieReleaseYear", "compare:", nil, nil, "YearDate", nil),
        col("Musician", "Musician", "musicianString", "musicianStringSort", "alphaNumericCompare:", nil, nil, "MultipleCombo", "Crew,Crew,CreditPerson,dfMusic"),
        col("Rating", "My Rating", "MyRating", "MyRating", "compare:", nil, nil, nil, nil),
        col("NumOfDiscs", "No. of Discs", "numberOfDiscs", "numberOfDiscs", "compare:", nil, nil, nil, nil),
        col("Notes", "Notes", "Notes", "Notes", "alphaNumericCompare:", nil, nil, "Simple", nil),
        col("TitleOriginal", "Original Title", "TitleOriginal", "TitleOriginal", "alphaNumericCompare:", nil, nil, "Simple", nil),
        col("OtherFiles", "Other Files", "otherFiles", "otherFiles", "alphaNumericCompare:", nil, nil, nil, nil),
        col("Owner", "Owner", "Owner.DisplayName", "Owner.theSortName", "alphaNumericCompare:", nil, nil, "combo", "Owner"),
        col("Packaging", "Packaging", "Packaging.DisplayName", "Packaging.theSortName", "alphaNumericCompare:", nil, nil, "combo", "Packaging"),
        col("Plot", "Plot", "Plot", "Plot", "alphaNumericCompare:", nil, nil, "Simple", nil),
        col("PlotLanguage", "Plot Language", "PlotLanguage.DisplayName", "PlotLanguage.theSortName", "alphaNumericCompare:", nil, nil, "combo", "Language,PlotLanguage"),
        col("Producer", "Producer", "producerString", "producerStringSort", "alphaNumericCompare:", nil, nil, "MultipleCombo", "Crew,Crew,CreditPerson,dfProducer"),
        col("PurchaseDate", "Purchase Date", "purchaseDateString", "purchaseDateSortString", "alphaNumericCompare:", nil, nil, "Date", "PurchaseDay,PurchaseMonth,PurchaseYear"),
        col("PurchasePrice", "Purchase Price", "PurchasePrice", "PurchasePrice", "compare:", "CBNumberCurrencyTransformer", nil, "Increment", nil),
        col("PurchaseYear", "Purchase Year", "PurchaseYear", "PurchaseYear", "compare:", nil, nil, "YearDate", nil),
        col("Quantity", "Quantity", "Quantity", "Quantity", "compare:", nil, nil, "Increment", nil),
        col("Regions", "Region", "regionsString", "regionsStringSort", "alphaNumericCompare:", nil, nil, "MultipleCombo", "Region,Regions"),
        col("RunningTime", "Running Time", "RunningTime", "RunningTime", "compare:", "CBMinutesHoursTransformer", nil, "Increment", nil),
        col("ScreenRatio", "Screen Ratio", "screenRatiosString", "screenRatiosStringSort", "alphaNumericCompare:", nil, nil, "MultipleCombo", "ScreenRatio,ScreenRatios"),
        col("SeenIt", "Seen It", "SeenIt", "SeenIt", "compare:", "CBNumberSeenItIconTransformer", "CBNumberBoolTransformer", "Switch", nil),
        col("SeenWhere", "Seen Where", "SeenWhere", "SeenWhere", "alphaNumericCompare:", nil, nil, "Simple", nil),
        col("Series", "Series", "Series.DisplayName", "Series.theSortName", "alphaNumericCompare:", nil, nil, "combo", "Series"),
        col("Slot", "Slot", "allStorageSlotString", "allStorageSlotString", "alphaNumericCompare:", nil, nil, nil, nil),
        col("StorageDevice", "Storage Device", "allStorageDevicesString", "allStorageDevicesString", "alphaNumericCompare:", nil, nil, nil, nil),
        col("Store", "Store", "Store.DisplayName", "Store.theSortName", "alphaNumericCompare:", nil, nil, "combo", "Store"),
        col("Studio", "Studio", "studiosString", "studiosStringSort", "alphaNumericCompare:", nil, nil, "MultipleCombo", "Studio,Studios"),
        col("Subtitles", "Subtitles", "subtitlesString", "subtitlesStringSort", "alphaNumericCompare:", nil, nil, "MultipleCombo", "Subtitle,Subtitles"),
        col("Tags", "Tags", "tagsString", "tagsStringSort", "alphaNumericCompare:", nil, nil, "MultipleCombo", "Tag,Tags"),
        col("TapeLabel", "Tape Label", "TapeLabel.DisplayName", "TapeLabel.theSortName", "alphaNumericCompare:", nil, nil, "combo", "TapeLabel"),
        col("TapeSpeed", "Tape Speed", "TapeSpeed.DisplayName", "TapeSpeed.DisplayName", "compare:", nil, nil, "combo", "TapeSpeed"),
        col("TapeStartingPosition", "Tape Starting Position", "TapeStartingPosition", "TapeStartingPosition", "compare:", nil, nil, "Simple", nil),
        col("Title", "Title", "Title", "titleForSorting", "alphaNumericCompare:", nil, nil, "Simple", "notEmpty"),
        col("TitleExtension", "Title Extension", "TitleExtension", "TitleExtension", "alphaNumericCompare:", nil, nil, "Simple", nil),
        col("TitleFirstLetter", "Title First Letter", "firstLetter", "firstLetter", "alphaNumericCompare:", nil, nil, nil, nil),
        col("TitleSort", "Title Sort", "TitleSort", "theSortTitle", "alphaNumericCompare:", nil, nil, "Simple", nil),
        col("Tmdb", "TmdbId", "Tmdb", "Tmdb", "alphaNumericCompare:", nil, nil, "Simple", nil),
        col("UserCredit1", "User Credit 1", "userCredit1String", "userCredit1StringSort", "alphaNumericCompare:", nil, nil, "MultipleCombo", "Crew,Crew,CreditPerson,dfUserCredit1"),
        col("UserCredit2", "User Credit 2", "userCredit2String", "userCredit2StringSort", "alphaNumericCompare:", nil, nil, "MultipleCombo", "Crew,Crew,CreditPerson,dfUserCredit2"),
        col("ViewingDate", "Viewing Date", "viewingDateString", "viewingDateSortString", "alphaNumericCompare:", nil, nil, "Date", "ViewingDay,ViewingMonth,ViewingYear"),
        col("ViewingYear", "Viewing Year", "ViewingYear", "ViewingYear", "compare:", nil, nil, "YearDate", nil),
        col("Writer", "Writer", "writerString", "writerStringSort", "alphaNumericCompare:", nil, nil, "MultipleCombo", "Crew,Crew,CreditPerson,dfWriter"),
        col("DiscNo", "Disc No.", "Rank", "Rank", "compare:", nil, nil, nil, nil),
        col("DiscNumOfEpisodes", "No. of Episodes", "numberOfEpisodes", "numberOfEpisodes", "compare:", nil, nil, nil, nil),
        col("DiscFormat", "Disc Format", "DiscFormat.DisplayName", "DiscFormat.theSortName", "alphaNumericCompare:", nil, nil, "combo", "Format"),
        col("FirstAirDate", "First Air Date", "firstAirDateString", "firstAirDateSortString", "alphaNumericCompare:", nil, nil, "Date", "FirstAirDay,FirstAirMonth,FirstAirYear"),
        col("ImageURL", "Image URL", "ImageUrl", "ImageUrl", "alphaNumericCompare:", nil, nil, nil, nil),
        col("InternetURL", "URL", "Url", "Url", "alphaNumericCompare:", nil, nil, nil, nil),
        col("MovieURL", "Movie URL", "MovieUrl", "MovieUrl", "alphaNumericCompare:", nil, nil, nil, nil),
        col("EpiSeqNo", "Sequence No", "SequenceNumber", "SequenceNumber", "alphaNumericCompare:", nil, nil, nil, nil),
        col("EpiDiscNo", "Disc No", "discNumber", "discNumber", "compare:", nil, nil, nil, nil),
    };
    // Taken by reference so that the changes land in the returned rows; a copy would lose them.
    // The branches exclude one another, so a row gets at most one set of changes.
    for (CBTableColumnMetadata& row : rows) {
        // col sets the key for every row, so there is a value to read. The branches change other
        // fields only, and the reference stays valid through the pass.
        const std::string& key = *row.columnKey;
        if (key == "Distributor") {
            // Only the cell class changes here; the widths stay at 10 and 0.
            row.columnCellClassname = "NSTextFieldCellWithFilter";
        } else if (key == "Rating") {
            row.columnCellClassname = "CBLevelIndicatorCell";
            // Equal minimum and maximum pin the column at 130, so the level indicator cannot be
            // squeezed or stretched.
            row.minWidth = 130;
            row.maxWidth = 130;
        } else if (key == "SeenIt") {
            // Goes with the CBNumberSeenItIconTransformer in the same row: an image needs an image
            // cell, and the text cell set by col would not draw it.
            row.columnCellClassname = "NSImageCell";
        } else if (key.starts_with("Loan")) {
            // A prefix test in place of a list: it covers the nine keys from LoanAddress to
            // LoanTitle, and a later key that begins with "Loan" gets the width as well.
            // "Location" does not begin with it and keeps 10. The maximum stays at 0.
            row.minWidth = 60;
        }
    }
    return rows;
}

// Kept by hand beside tableColumnRows and in an order of its own: Color follows CollectionStatus
// here, but isTVSeries in the rows. A column added to the rows alone does not turn up in this
// list.
std::vector<std::string> CBMovieRegistryRows::availableColumns() const {
    // Every column but "ImdbNumber", which answers look-ups but is offered for no list.
    return {
        "Actor", "AddedDate", "AllCrew", "AudienceRating", "AudioTracks", "BackCover", "Backdrop", "UPC", "Boxset",
        "boxsetRank", "Chapters", "Cinematography", "KwoMediaID", "KwoMovieID", "CollectionStatus", "Color",
        "Condition", "Country", "CurrentValue", "syncFrontCover", "Director", "Distributor", "Edition",
        "EditionReleaseDate", "EditionReleaseYear", "Episodes", "ExtraFeatures", "Extras", "Features", "Format",
        "FrontCover", "Genres", "ID", "ImageFiles", "imdbUrl", "ImdbRating", "imdbVotes", "Index", "isTVSeries",
        "Language", "LastEditDate", "LastSubmissionDate", "Layers", "LoanAddress", "LoanDueDate", "LoanEmail",
        "LoanLoanDate", "LoanLoanNotes", "LoanLoanedTo", "LoanOverdue", "LoanReturnDate", "LoanTitle", "Links",
        "Location", "MovieFiles", "MoviePoster", "MovieReleaseDate", "MovieReleaseYear", "Musician", "Rating",
        "Notes", "NumOfDiscs", "OnlineLinks", "TitleOriginal", "OtherFiles", "Owner", "Packaging", "Plot",
        "PlotLanguage", "Producer", "PurchaseDate", "PurchasePrice", "PurchaseYear", "Quantity", "Regions",
        "RunningTime", "ScreenRatio", "SeenIt", "SeenWhere", "Series", "Slot", "StorageDevice", "Store", "Studio",
        "Subtitles", "Tags", "TapeLabel", "TapeSpeed", "TapeStartingPosition", "Title", "TitleExtension",
        "TitleFirstLetter", "TitleSort", "Tmdb", "UserCredit1", "UserCredit2", "ViewingDate", "ViewingYear",
        "Writer", "DiscNo", "DiscNumOfEpisodes", "DiscFormat", "FirstAirDate", "ImageURL", "InternetURL", "MovieURL",
        "EpiSeqNo", "EpiDiscNo"
    };
}

// ---- XML parsing ----

std::vector<CBXMLParsingMetadata> CBMovieRegistryRows::xmlParsingRows() const {
    // key, xpath, isArray, resultKey, setter, getter, parseSelector, entityName, transformerName, overrideExisting
    return {
        // Search results: the node's text goes to the result's details under resultKey.
        {"searchMovieID", "id", false, "identifier", nil, nil, "parseIdentifier:", nil, nil, false},
        {"searchMediaID", "id", false, "identifier", nil, nil, "parseIdentifier:", nil, nil, false},
        {"searchDescription", "mediadescription", false, "description", nil, nil, "parseDescription:", nil, nil, false},
        {"searchRanking", "ranking", false, "ranking", nil, nil, nil, nil, nil, false},
        {"searchTitle", "title", false, "title", nil, nil, nil, nil, nil, false},
        {"searchBarcode", "upc", false, "barcode", nil, nil, nil, nil, nil, false},
        {"searchEdition", "edition", false, "edition", nil, nil, nil, nil, nil, false},
        {"searchFormat", "format", false, "format", nil, nil, nil, nil, nil, false},
        {"searchReleaseDate", "matchreleasedate", false, "releasedate", nil, nil, nil, nil, nil, false},
        {"searchHasCover", "hascover", false, "hascover", nil, nil, nil, nil, nil, false},
        {"searchCovers", "covers", false, "covers", nil, nil, nil, nil, nil, false},
        {"searchCoverStatus", "cover", false, "coverstatus", nil, nil, "parseCover:", nil, nil, false},
        {"searchRegion", "regions", true, "regions/region", nil, nil, "parseRegions:", nil, nil, false},
        {"searchCategory", "category", false, "category", nil, nil, nil, nil, nil, false},
        {"searchNumMovies", "nummovies", false, "nummovies", nil, nil, nil, nil, nil, false},
        // Items.
        {"connectTitle", "title", false, nil, nil, "Title", "connectTitle:", nil, nil, true},
        {"connectSortTitle", "sorttitle", false, nil, nil, "TitleSort", "connectTitleSort:", nil, nil, false},
        {"connectReleaseYear", "releasedate/year", false, nil, "setMovieReleaseYear:", "MovieReleaseYear", nil, nil, nil, false},
        {"connectCurrentValue", "currentvalue", false, nil, nil, nil, "parseCurrentPrice:", nil, nil, true},
        {"connectNrDiscs", "nrdiscs", false, nil, nil, "ConnectNrDiscs", "parseConnectNrDiscs:", nil, "CBStringNumberTransformer", true},
        {"connectStorageDevice", "storagedevice/displayname", false, nil, "setStorageDevice:", "StorageDevice", nil, "StorageDevice", nil, false},
        {"connectStorageSlot", "storageslot", false, nil, "updateStorageSlot:", "StorageSlot", nil, nil, nil, true},
        {"connectRunningTime", "runtime", false, nil, "setRunningTime:", "RunningTime", "parseConnectRunningTime:", nil, "CBStringNumberTransformer", false},
        {"connectImdbNumber", "imdbnr", false, nil, "setImdbNumber:", "ImdbNumber", "parseConnectImdbNumber:", nil, nil, false},
        {"connectImdbRating", "imdbrating", false, nil, "setImdbRating:", "ImdbRating", "parseImdbRating:", nil, nil, false},
        {"connectImdbUrl", "imdburl", false, nil, "setImdbUrl:", "imdbUrl", "parseConnectImdbUrl:", nil, nil, false},
        {"connectAudienceRating", "audiencerating/displayname", false, nil, "setAudienceRating:", "AudienceRating", nil, "AudienceRating", nil, false},
        {"connectDateAdded", "addeddate/timestamp", false, nil, nil, nil, "parseConnectDateAdded:", nil, nil, false},
        {"importImdbNumber", "imdbnum", false, nil, "setImdbNumber:", "ImdbNumber", nil, nil, nil, false},
        {"importImdbRating", "imdbrating", false, nil, "setImdbRating:", "ImdbRating", nil, nil, nil, false},
        {"importImdbUrl", "imdburl", false, nil, "setImdbUrl:", "imdbUrl", nil, nil, nil, false},
        {"importImdbVotes", "imdbvotes", false, nil, "setImdbVotes:", "imdbVotes", "parseImdbVotes:", nil, nil, false},
        {"importDiscs", "discs", false, nil, nil, nil, "parseDiscs:", nil, nil, false},
        {"addAudienceRating", "mpaarating/displayname", false, nil, "setAudienceRating:", "AudienceRating", nil, "AudienceRating", nil, false},
        {"addAudioTracks", "audios", false, nil, nil, nil, "parseAudioTracks:", nil, nil, false},
        {"addBoxset", "boxset", false, nil, nil, nil, "parseBoxset:", "Boxset", nil, false},
        {"updateBoxset", "boxset", false, nil, nil, nil, "parseBoxset:", "Boxset", nil, false},
        {"addCollection", "collection", false, nil, nil, nil, "parseCollection:", "Collection", nil, false},
        {"updateCollection", "collection", false, nil, nil, nil, "parseCollection:", "Collection", nil, false},
        {"addCast", "cast", false, nil, nil, nil, "parseCast:", nil, nil, false},
        {"addChapters", "chapters", false, nil, "setChapters:", "Chapters", nil, nil, "CBStringNumberTransformer", false},
        {"addKwoID", "bpmovieid", false, nil, nil, "KWOID", "parseKWOID:", nil, nil, false},
        {"addKwoMediaID", "bpmediaid", false, nil, nil, nil, "parseKwoMediaID:", nil, nil, false},
        {"addCrew", "crew", false, nil, nil, nil, "parseCrew:", nil, nil, false},
        {"addCollectionStatus", "collectionstatus", false, nil, nil, nil, "parseCollectionStatus:", nil, nil, false},
        {"addColor", "color/@listid", false, nil, "setColor:", "Color", nil, nil, "CBStringNumberTransformer", false},
        {"addCurrentPrice", "currentprice", false, nil, nil, nil, "parseCurrentPrice:", nil, nil, true},
        {"importCurrentPrice", "currentvalue", false, nil, nil, nil, "parseCurrentPrice:", nil, nil, true},
        {"addCurrentPriceFloat", "currentpricefloat", false, nil, "setCurrentValue:", "CurrentValue", nil, nil, "CBStringNumberTransformer", true},
        {"addDiscs", "discs", false, nil, nil, nil, "parseAndAddDiscs:", nil, nil, false},
        {"addDistributor", "distributor/displayname", false, nil, "setDistributor:", "Distributor", nil, "Distributor", nil, false},
        {"addExtras", "extras", false, nil, nil, nil, "parseExtras:", nil, nil, false},
        {"addMovieExtraFeatures", "extrafeatures", false, nil, "setMovieExtraFeatures:", "getMovieExtraFeatures", nil, nil, nil, false},
        {"addImdbNumber", "imdb/number", false, nil, "setImdbNumber:", "ImdbNumber", nil, nil, nil, false},
        {"addImdbRating", "imdb/rating", false, nil, "setImdbRating:", "ImdbRating", "parseImdbRating:", nil, nil, false},
        {"addImdbUrl", "imdb/url", false, nil, "setImdbUrl:", "imdbUrl", nil, nil, nil, false},
        {"addImdbVotes", "imdb/votes", false, nil, "setImdbVotes:", "imdbVotes", "parseImdbVotes:", nil, nil, false},
        {"addIndex", "index", false, nil, "setIndex:", "Index", nil, nil, "CBStringNumberTransformer", true},
        {"addCondition", "condition/displayname", false, nil, "setCondition:", "Condition", nil, "Condition", nil, true},
        {"addCountry", "country/displayname", false, nil, "setCountry:", "Country", nil, "Country", nil, false},
        {"addCoverBack", "coverback", false, nil, nil, nil, "parseBackCover:", nil, nil, false},
        {"addCoverFront", "coverfront", false, nil, nil, nil, "parseFrontCover:", nil, nil, false},
        {"addMoviePoster", "poster", false, nil, nil, nil, "parseMoviePoster:", nil, nil, false},
        {"addCoverBackdrop", "backdropurl", false, nil, nil, nil, "parseBackdrop:", nil, nil, false},
        {"addMovieReleaseDay", "releasedate/day", false, nil, "setMovieReleaseDay:", "MovieReleaseDay", nil, nil, "CBDayTransformer", false},
        {"addMovieReleaseMonth", "releasedate/month", false, nil, "setMovieReleaseMonth:", "MovieReleaseMonth", nil, nil, "CBMonthTransformer", false},
        {"addMovieReleaseYear", "releasedate/year", false, nil, "setMovieReleaseYear:", "MovieReleaseYear", nil, nil, "CBYearTransformer", false},
        {"addEdition", "edition/displayname", false, nil, "setEdition:", "Edition", nil, "Edition", nil, false},
        {"addFormat", "format/displayname", false, nil, nil, "Format", "parseFormat:", "Format", nil, false},
        {"addFormats", "formats", false, nil, nil, "Format", "parseFormats:", "Format", nil, false},
        {"addCloudFormats", "formats", false, nil, nil, "Format", "parseCloudFormats:", "Format", nil, false},
        {"addGenres", "genres", false, nil, nil, nil, "parseGenres:", nil, nil, false},
        {"addLanguage", "language/displayname", false, nil, "setLanguage:", "Language", nil, "Language", nil, false},
        {"addLastModified", "lastmodified", false, nil, nil, nil, "parseLastEditDate:", nil, nil, false},
        {"addLayers", "layers", false, nil, "setLayers:", "Layers", nil, "Layers", nil, false},
        {"addLinks", "links", false, nil, nil, nil, "parseLinks:", nil, nil, false},
        {"addLoan", "loan", false, nil, nil, nil, "parseLoan:", nil, nil, false},
        {"addCloudLoan", "loans", false, nil, nil, nil, "parseCloudLoans:", nil, nil, false},
        {"addLocation", "location/displayname", false, nil, "setLocation:", "Location", nil, "Location", nil, true},
        {"addMyRating", "myrating", false, nil, nil, nil, "parseMyRating:", nil, nil, true},
        {"addNotes", "notes", false, nil, "setNotes:", "Notes", nil, nil, nil, true},
        {"addOwner", "owner/displayname", false, nil, "setOwner:", "Owner", nil, "Owner", nil, true},
        {"addOriginalTitle", "originaltitle", false, nil, "setTitleOriginal:", "TitleOriginal", nil, nil, nil, true},
        {"addPackaging", "package/displayname", false, nil, "setPackaging:", "Packaging", nil, "Packaging", nil, false},
        {"addPlot", "plot", false, nil, nil, nil, "parsePlot:", nil, nil, false},
        {"addCloudPlot", "plot", false, nil, nil, nil, "parseCloudPlot:", nil, nil, false},
        {"addPlotLanguage", "plotlanguage/displayname", false, nil, "setPlotLanguage:", "PlotLanguage", nil, "Language", nil, false},
        {"addPurchaseDay", "purchasedate/day", false, nil, "setPurchaseDay:", "PurchaseDay", nil, nil, "CBDayTransformer", true},
        {"addPurchaseMonth", "purchasedate/month", false, nil, "setPurchaseMonth:", "PurchaseMonth", nil, nil, "CBMonthTransformer", true},
        {"addPurchaseYear", "purchasedate/year", false, nil, "setPurchaseYear:", "PurchaseYear", nil, nil, "CBYearTransformer", true},
        {"addPurchasePrice", "purchaseprice", false, nil, nil, nil, "parsePurchasePrice:", nil, nil, true},
        {"addPurchasePriceFloat", "purchasepricefloat", false, nil, "setPurchasePrice:", "PurchasePrice", nil, nil, "CBStringNumberTransformer", true},
        {"addQuantity", "quantity", false, nil, "setQuantity:", "Quantity", nil, nil, "CBStringNumberTransformer", false},
        {"addRegions", "regions", false, nil, nil, nil, "parseRegions:", nil, nil, false},
        {"addRunningTime", "runtime", false, nil, "setRunningTime:", "RunningTime", nil, nil, "CBStringNumberTransformer", false},
        {"addScreenRatios", "ratios", true, nil, nil, nil, "parseScreenRatios:", nil, nil, false},
        {"addSeenIt", "seenit", false, nil, nil, nil, "parseSeenIt:", nil, "CBStringNumberTransformer", true},
        {"addSeenWhenDay", "viewingdate/day", false, nil, "setViewingDay:", "ViewingDay", nil, nil, "CBDayTransformer", true},
        {"addSeenWhenMonth", "viewingdate/month", false, nil, "setViewingMonth:", "ViewingMonth", nil, nil, "CBMonthTransformer", true},
        {"addSeenWhenYear", "viewingdate/year/displayname", false, nil, "setViewingYear:", "ViewingYear", nil, nil, "CBYearTransformer", true},
        {"addReleaseDay", "dvdreleasedate/day", false, nil, "setReleaseDay:", "ReleaseDay", nil, nil, "CBDayTransformer", false},
        {"addReleaseMonth", "dvdreleasedate/month", false, nil, "setReleaseMonth:", "ReleaseMonth", nil, nil, "CBMonthTransformer", false},
        {"addReleaseYear", "dvdreleasedate/year", false, nil, "setReleaseYear:", "ReleaseYear", nil, nil, "CBYearTransformer", false},
        {"addSeenWhere", "seenwhere", false, nil, "setSeenWhere:", "SeenWhere", nil, nil, nil, true},
        {"addSeries", "series/displayname", false, nil, "setSeries:", "Series", nil, "Series", nil, false},
        {"addStore", "store/displayname", false, nil, "setStore:", "Store", nil, "Store", nil, true},
        {"addStudios", "studios", false, nil, nil, nil, "parseStudios:", "Studio", nil, false},
        {"addSubtitles", "subtitles", false, nil, nil, nil, "parseSubtitles:", nil, nil, false},
        {"addTags", "tags", false, nil, nil, nil, "parseTags:", nil, nil, false},
        {"addTapeLabel", "tapelabel/displayname", false, nil, "setTapeLabel:", "TapeLabel", nil, "TapeLabel", nil, false},
        {"addTapeSpeed", "tapespeed", false, nil, "setTapeSpeed:", "TapeSpeed", nil, "TapeSpeed", nil, false},
        {"addTapeStartingPosition", "startpos", false, nil, "setTapeStartingPosition:", "TapeStartingPosition", nil, nil, nil, false},
        {"addTmdbId", "tmdbid", false, nil, "setTmdb:", "Tmdb", nil, nil, nil, false},
        {"addUPC", "upc", false, nil, "setUPC:", "UPC", nil, nil, nil, false},
        {"addTitle", "title", false, nil, nil, "Title", "parseTitle:", nil, nil, true},
        {"addTitleExtension", "titleextension", false, nil, "setTitleExtension:", "TitleExtension", nil, nil, nil, false},
        {"addTitleOriginal", "originaltitle", false, nil, "setTitleOriginal:", "TitleOriginal", nil, nil, nil, false},
        {"addLocalTitle", "localtitle", false, nil, nil, "Title", "parseLocalTitle:", nil, nil, true},
        {"addSortTitle", "titlesort", false, nil, nil, "TitleSort", "parseTitleSort:", nil, nil, false},
        {"addLocalSortTitle", "localtitlesort", false, nil, nil, "TitleSort", "parseLocalTitleSort:", nil, nil, false},
        {"addUserLookup1", "userlookup1/displayname", false, nil, nil, nil, "parseUserLookup1:", nil, nil, false},
        {"addUserLookup2", "userlookup2/displayname", false, nil, nil, nil, "parseUserLookup2:", nil, nil, false},
        {"addUserText1", "usertext1", false, nil, nil, nil, "parseUserText1:", nil, nil, false},
        {"addUserText2", "usertext2", false, nil, nil, nil, "parseUserText2:", nil, nil, false},
        {"addCloudEpisodes", "episodes", false, nil, nil, nil, "parseCloudEpisodes:", nil, nil, false},
        {"addIsTVSeries", "istvseries", false, nil, nil, nil, "parseIsTVSeries:", nil, "CBStringNumberTransformer", true},
        {"addBoxsetRank", "boxsetrank", false, nil, "setBoxsetRank:", "boxsetRank", nil, nil, "CBStringNumberTransformer", false},
        {"addSyncFrontCover", "syncfrontcover", false, nil, nil, nil, "parseSyncFrontCover:", nil, "CBStringNumberTransformer", true},
        {"addExtraFeatures", "extrafeatures", false, nil, "setExtraFeatures:", "ExtraFeatures", nil, nil, nil, false},
        {"addFeatures", "features", false, nil, nil, nil, "parseFeatures:", nil, nil, false},
        {"addStorageDevice", "storagedevice/displayname", false, nil, "setStorageDevice:", "StorageDevice", nil, "StorageDevice", nil, false},
        {"addStorageSlot", "storageslot", false, nil, "setStorageSlot:", "StorageSlot", nil, nil, nil, false},
        {"addEpisodes", "episodes", false, nil, nil, nil, "parseAllEpisodes:", nil, nil, false},
        {"updateEpisodes", "episodes", false, nil, nil, nil, "updateAllEpisodes:", nil, nil, false},
        {"importEpisodes", "episodes/episode", true, nil, nil, nil, "parseImportEpisodes:", nil, nil, false},
        {"addFirstAirDay", "firstairdate/day", false, nil, "setFirstAirDay:", "FirstAirDay", nil, nil, "CBDayTransformer", false},
        {"addFirstAirMonth", "firstairdate/month", false, nil, "setFirstAirMonth:", "FirstAirMonth", nil, nil, "CBMonthTransformer", false},
        {"addFirstAirYear", "firstairdate/year", false, nil, "setFirstAirYear:", "FirstAirYear", nil, nil, "CBYearTransformer", false},
        {"addSequenceNumber", "sequencenumber", false, nil, "setSequenceNumber:", "SequenceNumber", nil, nil, nil, false},
        {"addImageUrl", "image", false, nil, "setImageUrl:", "ImageUrl", nil, nil, nil, false},
        {"episodeRunningTime", "runtimeminutes", false, nil, "setRunningTime:", "RunningTime", nil, nil, "CBStringNumberTransformer", false},
        {"episodeAddRunningTime", "runtime", false, nil, "setRunningTime:", "RunningTime", nil, nil, "CBStringNumberTransformer", false},
        {"episodeImdbNumber", "imdbnumber", false, nil, "setImdbNumber:", "ImdbNumber", nil, nil, nil, false},
        {"episodeImdbUrl", "imdburl", false, nil, "setImdbUrl:", "imdbUrl", nil, nil, nil, false},
        {"addMovieLink", "movielink", false, nil, "setMovieUrl:", "MovieUrl", nil, nil, nil, false},
        {"addUrl", "link", false, nil, "setUrl:", "Url", nil, nil, nil, false},
        {"addDisplayName", "person/displayname", false, nil, "setDisplayName:", "DisplayName", nil, nil, nil, false},
        {"addFirstName", "person/firstname", false, nil, "setFirstName:", "FirstName", nil, nil, nil, false},
        {"addPersonImageUrl", "person/image", false, nil, "setImageUrl:", "ImageUrl", nil, nil, nil, false},
        {"addLastName", "person/lastname", false, nil, "setLastName:", "LastName", nil, nil, nil, false},
        {"addSortName", "person/sortname", false, nil, "setSortName:", "SortName", nil, nil, nil, false},
        {"addThe", "person/the", false, nil, "setThe:", "The", nil, nil, nil, false},
        {"addLoanerDisplayName", "displayname", false, nil, "setDisplayName:", "DisplayName", nil, nil, nil, false},
        {"addLoanerFirstName", "firstname", false, nil, "setFirstName:", "FirstName", nil, nil, nil, false},
        {"addLoanerLastName", "lastname", false, nil, "setLastName:", "LastName", nil, nil, nil, false},
        {"addLoanerThe", "the", false, nil, "setThe:", "The", nil, nil, nil, false},
        {"addLoanerEmail", "email", false, nil, "setEmail:", "Email", nil, nil, nil, false},
        {"addLoanerAddress", "address", false, nil, "setAddress:", "Address", nil, nil, nil, false},
        {"addUserDefinedValues", "userdefinedvalues", false, nil, nil, nil, "parseUserDefinedValues:", nil, nil, false},
    };
}

// Chooses by query type which rows of xmlParsingRows belong to a document; every text returned
// here is the key of such a row. Several rows can aim at one attribute and read different
// elements, so the prefix of a key matters: for the IMDb number, "addImdbNumber" reads
// "imdb/number", "connectImdbNumber" reads "imdbnr" and "importImdbNumber" reads "imdbnum". With
// the wrong variant the list still looks right, but the element is not found.
std::optional<std::vector<std::string>> CBMovieRegistryRows::xmlParsingForType(int32_t queryType) const {
    using Keys = std::vector<std::string>;
    switch (queryType) {
    case 5:  // adding from the on-line database
        // "addTitle" and "addLocalTitle" are both listed, the local one later. Both rows concern
        // Title and have overrideExisting set, so their order should be kept. Two release dates
        // are read: the movie's from "releasedate" by the addMovieRelease keys, and the edition's
        // from "dvdreleasedate" by the addRelease keys.
        return Keys{
            "addKwoID", "addUPC", "addKwoMediaID", "addDiscs", "addFormat", "addCoverFront", "addMovieReleaseDay",
            "addMovieReleaseMonth", "addMovieReleaseYear", "addMovieExtraFeatures", "addTitle", "addSortTitle",
            "addPlot", "addReleaseDay", "addReleaseMonth", "addReleaseYear", "addImdbNumber", "addImdbRating",
            "addImdbUrl", "addImdbVotes", "addCast", "addCrew", "addRunningTime", "addCountry", "addLanguage",
            "addPlotLanguage", "addColor", "addStudios", "addDistributor", "addGenres", "addTmdbId",
            "addAudienceRating", "addLayers", "addPackaging", "addEpisodes", "addEdition", "addRegions", "addSeries",
            "addSubtitles", "addAudioTracks", "addScreenRatios", "addLinks", "addLocalTitle", "addLocalSortTitle",
            "addOriginalTitle", "addIsTVSeries", "addBoxsetRank"
        };
    case 6:  // updating a linked movie
        // The keys of type 5 with "updateEpisodes" in place of "addEpisodes" and seven more: title
        // extension, quantity, number of discs, storage device, storage slot, box set and
        // collection. The two episode rows read the same "episodes" element but name different
        // operations, "updateAllEpisodes:" and "parseAllEpisodes:", so the choice of key decides
        // how episodes are handled. A key added to type 5 has to be added here separately.
        return Keys{
            "addKwoID", "addUPC", "addKwoMediaID", "addDiscs", "addFormat", "addCoverFront", "addMovieReleaseDay",
            "addMovieReleaseMonth", "addMovieReleaseYear", "addMovieExtraFeatures", "addTitle", "addSortTitle",
            "addPlot", "addReleaseDay", "addReleaseMonth", "addReleaseYear", "addImdbNumber", "addImdbRating",
            "addImdbUrl", "addImdbVotes", "addCast", "addCrew", "addRunningTime", "addCountry", "addLanguage",
            "addPlotLanguage", "addColor", "addStudios", "addDistributor", "addGenres", "addTmdbId",
            "addAudienceRating", "addLayers", "addPackaging", "updateEpisodes", "addEdition", "addRegions",
            "addSeries", "addSubtitles", "addAudioTracks", "addScreenRatios", "addLinks", "addLocalTitle",
            "addLocalSortTitle", "addOriginalTitle", "addTitleExtension", "addQuantity", "connectNrDiscs",
            "connectStorageDevice", "connectStorageSlot", "addIsTVSeries", "addBoxsetRank", "updateBoxset",
            "updateCollection"
        };
    case 7:  // search result lists
    case 15:
        // Holds all the search rows and no others. They name a resultKey and no setter, so they
        // cannot be mixed with the rows that write to an object. "searchMovieID" and
        // "searchMediaID" read the same "id" element into the same "identifier" entry.
        return Keys{
            "searchMovieID", "searchMediaID", "searchRanking", "searchDescription", "searchTitle", "searchBarcode",
            "searchEdition", "searchFormat", "searchReleaseDate", "searchCovers", "searchHasCover",
            "searchCoverStatus", "searchRegion", "searchCategory", "searchNumMovies"
        };
    // The original title is read by "addTitleOriginal" here and by "addOriginalTitle" in types 5,
    // 6 and 29. Both rows read "originaltitle" and use the same setter; they differ in
    // overrideExisting, which is false for the first and true for the second.
    case 12:  // an imported movie file
        // Also takes what a user records about a copy, which type 5 does not: purchase, condition,
        // owner, location, viewing, notes, tags and user-defined values. The import rows are used
        // where the file's elements have other names, "imdbnum" for "imdb/number" or
        // "currentvalue" for "currentprice". These are the names that collectibleExportRows uses,
        // so the two tables have to stay in agreement. A format may come as a single "format" or
        // as a "formats" list, and both keys are present.
        return Keys{
            "addAudienceRating", "addAudioTracks", "addBoxset", "addCast", "addChapters", "addKwoID", "addUPC",
            "addKwoMediaID", "addCrew", "addCollectionStatus", "addColor", "importCurrentPrice", "importDiscs",
            "addDistributor", "addEdition", "addExtras", "addFormat", "addFormats", "importImdbNumber",
            "importImdbRating", "importImdbUrl", "importImdbVotes", "addIndex", "addTitle", "addSortTitle",
            "addCondition", "addCountry", "addCoverBack", "addCoverFront", "addCoverBackdrop", "addMoviePoster",
            "addGenres", "addLayers", "addLanguage", "addLastModified", "addLoan", "addLinks", "addLocation",
            "addMovieReleaseDay", "addMovieReleaseMonth", "addMovieReleaseYear", "addMyRating", "addNotes",
            "addOwner", "addPackaging", "addPlot", "addPlotLanguage", "addPurchaseDay", "addPurchaseMonth",
            "addPurchaseYear", "addPurchasePrice", "addQuantity", "addRegions", "addRunningTime", "addScreenRatios",
            "addSeenIt", "addReleaseDay", "addReleaseMonth", "addReleaseYear", "addSeenWhere", "addSeenWhenDay",
            "addSeenWhenMonth", "addSeenWhenYear", "addSeries", "addStore", "addStudios", "addSubtitles", "addTags",
            "addTapeLabel", "addTapeSpeed", "addTapeStartingPosition", "addTitleExtension", "addTitleOriginal",
            "addTmdbId", "addUserLookup1", "addUserLookup2", "addUserText1", "addUserText2", "addUserDefinedValues",
            "addIsTVSeries", "addBoxsetRank", "addSyncFrontCover", "addCollection"
        };
    case 13:  // loaner
        // The loaner rows read plain elements such as "displayname", while the rows of types 45
        // and 46 look below a "person" element. The attributes they set are the same where both
        // have one, for instance DisplayName.
        return Keys{
            "addLoanerDisplayName", "addLoanerFirstName", "addLoanerLastName", "addLoanerThe", "addLoanerEmail",
            "addLoanerAddress"
        };
    case 22:  // disc
        // Storage is read by the add rows here, not by the connect rows of types 6 and 29. The
        // difference lies in the slot: "addStorageSlot" uses "setStorageSlot:" without overriding,
        // and "connectStorageSlot" uses "updateStorageSlot:" with overrideExisting set.
        return Keys{
            "addTitle", "addExtraFeatures", "addFeatures", "addStorageDevice", "addStorageSlot", "addEpisodes"
        };
    case 23:  // imported disc
        // Differs from type 22 in the last key only. "importEpisodes" reads "episodes/episode" as
        // an array and so works on the episode elements themselves, while "addEpisodes" reads the
        // surrounding "episodes" element.
        return Keys{
            "addTitle", "addExtraFeatures", "addFeatures", "addStorageDevice", "addStorageSlot", "importEpisodes"
        };
    case 24:  // episode
        // The running time has two keys because two elements can carry it, "runtime" and
        // "runtimeminutes"; both rows set RunningTime, and neither has overrideExisting set.
        // Title, plot, cast, crew and the viewing keys are the same rows a movie uses.
        // "addMovieLink" fills MovieUrl, the attribute that updateFilesRows lists for an episode.
        return Keys{
            "addTitle", "addPlot", "episodeAddRunningTime", "addFirstAirYear", "addFirstAirMonth", "addFirstAirDay",
            "addSequenceNumber", "addImageUrl", "addUrl", "episodeImdbNumber", "episodeImdbUrl", "addMovieLink",
            "addSeenIt", "addSeenWhenYear", "addSeenWhenMonth", "addSeenWhenDay", "addSeenWhere", "addCast",
            "episodeRunningTime", "addCrew"
        };
    case 25:  // seen it
        // The seen-it mark and its date, taken from the keys of the episode list, without the
        // place that "addSeenWhere" reads. The year's row reads "viewingdate/year/displayname",
        // one step deeper than day and month, so the three paths do not follow one pattern.
        return Keys{
            "addSeenIt", "addSeenWhenYear", "addSeenWhenMonth", "addSeenWhenDay"
        };
    // The rows in this list differ in overrideExisting. It is set for what a user records, such as
    // notes, owner, location, condition, store and purchase data, and not set for descriptive data
    // such as country, genres or edition. Moving a key between the two sorts changes whose value
    // wins, so check the row before adding a key.
    case 29:  // cloud item
        // Brings together all the connect rows and those add rows whose elements are the same
        // here. A connect row appears where the element has another name, as
        // "audiencerating/displayname" against "mpaarating/displayname". Format is read both from
        // a single "format" and, through "addCloudFormats", from a "formats" list. The release
        // year has two keys on the same element: "connectReleaseYear" passes the text on without a
        // transformer, and "addMovieReleaseYear" names CBYearTransformer.
        return Keys{
            "addKwoID", "addUPC", "addKwoMediaID", "connectTitle", "connectSortTitle", "addMyRating", "addNotes",
            "connectReleaseYear", "addPurchaseDay", "addPurchaseMonth", "addPurchaseYear", "addSeenWhenDay",
            "addSeenWhenMonth", "addSeenWhenYear", "addFormat", "addGenres", "addLocation", "addOwner",
            "addCondition", "addStore", "addIndex", "connectCurrentValue", "addPurchasePrice", "addCollectionStatus",
            "addSeenIt", "addSeenWhere", "addCoverFront", "addTags", "addOriginalTitle", "addTitleExtension",
            "addQuantity", "connectNrDiscs", "connectStorageDevice", "connectStorageSlot", "addCountry",
            "addLanguage", "addSeries", "addPackaging", "addEdition", "addCloudPlot", "addCloudFormats",
            "addCloudEpisodes", "connectRunningTime", "connectAudienceRating", "addRegions", "addStudios",
            "addMovieReleaseDay", "addMovieReleaseMonth", "addMovieReleaseYear", "addDistributor",
            "connectImdbNumber", "connectImdbRating", "connectImdbUrl", "addIsTVSeries", "connectDateAdded",
            "addCloudLoan", "addBoxset", "addCollection"
        };
    case 45:  // person with image
        // The keys of type 46 with "addPersonImageUrl" added, which reads "person/image" and sets
        // ImageUrl. A key meant for both types has to be entered in both lists.
        return Keys{
            "addDisplayName", "addFirstName", "addPersonImageUrl", "addLastName", "addThe"
        };
    case 46:  // person
        return Keys{
            "addDisplayName", "addFirstName", "addLastName", "addThe"
        };
    default:
        // Nil says that the type has no key list at all, which a caller can tell from a list that
        // is empty. An unknown number therefore causes no error here and has to be handled by the
        // caller.
        return std::nullopt;
    }
}

// Answers for the loaner and the two person types only. All three get the same single key, whose
// row in xmlParsingRows reads "displayname" and sets DisplayName. For any other type the answer is
// nil, so a type added to xmlParsingForType has no such key until it is named here too.
std::optional<std::vector<std::string>> CBMovieRegistryRows::existKeysForType(int32_t queryType) const {
    if (queryType == 13 || queryType == 45 || queryType == 46) return std::vector<std::string>{"addLoanerDisplayName"};
    return std::nullopt;
}

// ---- Edit lookup ----

std::vector<CBEditLookupMetadata> CBMovieRegistryRows::editLookupRows() const {
    using S = std::vector<std::string>;
    // displayName, editorType, getMergeKeyPaths, setMergeSelectors, duplicateKeyPath, itemKeyPaths,
    // mergeSortDescriptor, entityName, className, categoryName, metadataKey, getCollectibleKeyPath
    return {
        {"Actor", 8, S{"Casts"}, S{"addCasts:"}, "Casts", S{"Movie", "Episode"}, nil, "Actor", "CBActor", "Credits", "dfActor", S{"Casts.Movie"}},
        {"Audience Rating", 1, S{"Movies"}, S{"addMovies:"}, nil, nil, nil, "AudienceRating", "CBLookupItemMovie", "Details", "dfAudienceRating", S{"Movies"}},
        {"Audio Track", 1, S{"Movies"}, S{"addMovies:"}, nil, nil, nil, "AudioTrack", "CBLookupItemMovie", "Technical", "dfAudio", S{"Movies"}},
        {"Box Set", 9, S{"Movies"}, S{"addMovies:"}, nil, nil, nil, "Boxset", "CBBoxset", "Main", "dfBoxSet", S{"Movies"}},
        {"Condition", 1, S{"Movies"}, S{"addMovies:"}, nil, nil, nil, "Condition", "CBLookupItemBoxset", "Personal", "dfCondition", S{"Movies"}},
        {"Country", 1, S{"Movies"}, S{"addMovies:"}, nil, nil, nil, "Country", "CBLookupItemMovie", "Details", "dfCountry", S{"Movies"}},
        {"Crew", 8, S{"Crew"}, S{"addCrew:"}, "Crew", S{"Movie", "Episode"}, "RoleID", "CreditPerson", "CBCreditPerson", "Credits", "dfCredits", S{"Crew.Movie"}},
        {"Distributor", 1, S{"Movies"}, S{"addMovies:"}, nil, nil, nil, "Distributor", "CBLookupItemMovie", "Details", "dfDistributor", S{"Movies"}},
        {"Edition", 1, S{"Movies"}, S{"addMovies:"}, nil, nil, nil, "Edition", "CBLookupItemMovie", "Details", "dfEdition", S{"Movies"}},
        {"Extra", 1, S{"Movies"}, S{"addMovies:"}, nil, nil, nil, "Extra", "CBLookupItemMovie", "Details", "dfExtras", S{"Movies"}},
        {"Format", 1, S{"Movies"}, S{"addMovies:"}, nil, nil, nil, "Format", "CBLookupItemMovie", "Main", "dfFormat", S{"Movies"}},
        {"Genre", 1, S{"Movies"}, S{"addMovies:"}, nil, nil, nil, "Genre", "CBLookupItemMovie", "Main", "dfGenre", S{"Movies"}},
        {"Language", 1, S{"Movies"}, S{"addMovies:"}, nil, nil, nil, "Language", "CBLookupItemMovie", "Details", "dfLanguage", S{"Movies"}},
        {"Feature", 1, S{"Discs"}, S{"addDiscs:"}, nil, nil, nil, "Feature", "CBFeature", "Details", "dfFeatures", S{"Discs.Movie"}},
        {"Loaned To", 4, S{"Loan"}, S{"addLoan:"}, nil, nil, nil, "Loaner", "CBLoaner", "Personal", "dfLoaner", nil},
        {"Location", 1, S{"Movies"}, S{"addMovies:"}, nil, nil, nil, "Location", "CBLookupItemMovie", "Personal", "dfLocation", S{"Movies"}},
        {"Owner", 5, S{"Collectibles"}, S{"addCollectibles:"}, nil, nil, nil, "Owner", "CBOwner", "Personal", "dfOwner", S{"Collectibles"}},
        {"Packaging", 1, S{"Movies"}, S{"addMovies:"}, nil, nil, nil, "Packaging", "CBLookupItemMovie", "Technical", "dfPackage", S{"Movies"}},
        {"Region", 1, S{"Movies"}, S{"addMovies:"}, nil, nil, nil, "Region", "CBLookupItemMovie", "Technical", "dfRegion", S{"Movies"}},
        {"Screen Ratio", 1, S{"Movies"}, S{"addMovies:"}, nil, nil, nil, "ScreenRatio", "CBLookupItemMovie", "Technical", "dfRatio", S{"Movies"}},
        {"Series", 2, S{"Movies"}, S{"addMovies:"}, nil, nil, nil, "Series", "CBLookupItemMovie", "Main", "dfSeries", S{"Movies"}},
        {"Storage Device", 1, S{"Discs"}, S{"addDiscs:"}, nil, nil, nil, "StorageDevice", "CBStorageDevice", "Personal", "dfStorageDevice", S{"Discs.Movie"}},
        {"Store", 1, S{"Movies"}, S{"addMovies:"}, nil, nil, nil, "Store", "CBLookupItemBoxset", "Personal", "dfStore", S{"Movies"}},
        {"Studio", 1, S{"Movies"}, S{"addMovies:"}, nil, nil, nil, "Studio", "CBLookupItemMovie", "Details", "dfStudio", S{"Movies"}},
        {"Subtitles", 1, S{"Movies"}, S{"addMovies:"}, nil, nil, nil, "Subtitle", "CBLookupItemMovie", "Technical", "dfSubtitles", S{"Movies"}},
        {"Tags", 1, S{"Collectibles"}, S{"addCollectibles:"}, nil, nil, nil, "Tag", "CBTag", "Personal", "dfTags", S{"Collectibles"}},
        {"Tape Label", 1, S{"Movies"}, S{"addMovies:"}, nil, nil, nil, "TapeLabel", "CBLookupItemMovie", "Personal", "dfTapeLabel", S{"Movies"}},
    };
}

// Turns the editorType number of an editLookupRows row into the name of a panel. Several numbers
// can share a panel: Genre (1) and Series (2) both get "lookupPanel". The answer is a key path as
// text; no panel is created or touched here.
std::optional<std::string> CBMovieRegistryRows::editLookupItemPanelKeyPathForEditorType(int32_t editorType) const {
    // The rows of editLookupRows use the numbers 1, 2, 4, 5, 8 and 9. The panels for 3 and 7 are
    // named here although no row of that table asks for them.
    switch (editorType) {
    case 1:
    // Series is the only row with this number. It gets the same panel as type 1, so the difference
    // between the two numbers is not visible in this method.
    case 2:
        return "lookupPanel";
    case 3:
        return "lookupURLPanel";
    // Loaned To is the only row of this type, and also the only one without a path to its
    // collectibles.
    case 4:
        return "loanerPanel";
    case 5:
    // Owner is the one row of type 5 and reaches its collectibles directly. The two rows of type
    // 8, Actor and Crew, go through cast or crew entries that lead to a movie or an episode, which
    // is why only they name a duplicate path and item paths. The panel is the same for both types.
    case 8:
        return "personsPanel";
    case 7:
        return "characterPanel";
    // Used by the Box Set row alone, which is listed under the display name "Box Set" while its
    // entity is "Boxset".
    case 9:
        return "boxsetPanel";
    default:
        // The number 6 and any unknown number end here, so a new editor type needs a case before
        // it gets a panel.
        return std::nullopt;
    }
}

// ---- Images ----

std::vector<std::string> CBMovieRegistryRows::imageFields() const {
    // The last text breaks the pattern of the other five: it is "imageFiles", the path that the
    // ImageFiles column also binds to, and has no "ImageLocation" ending. Code that works on these
    // names cannot rely on that ending.
    return {"frontCoverImageLocation", "backCoverImageLocation", "backdropImageLocation",
            "moviePosterImageLocation", "boxsetFrontImageLocation", "imageFiles"};
}

}  // namespace trovex
