/*
 * Checks the movie tables of the registries from two sides. The fixture builds the registries
 * completely, and a separate row object supplies the raw rows, so one test can ask for each row by
 * its own key and compare the answer. The other tests pin single records whose contents cannot be
 * guessed from their keys, the order of key lists, and keys that must find nothing. A failed
 * lookup answers a null record, which has its own test function for each record type. The edit
 * type texts at the end are static and need no built registry.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "RegistryTestSupport.h"

using namespace trovex;
using trovex::testing::TempFolder;

namespace {

class MovieRegistries : public ::testing::Test {
protected:
    void SetUp() override {
        // The registries are created first and filled by buildAll; a test that looked up records
        // between the two steps would not see the finished tables.
        registries = trovex::testing::makeMovieRegistries(folder.file("movie_fieldnames.kwo"));
        trovex::testing::buildAll(*registries);
    }
    // Declared before the registries, so the folder outlives them and the path they were given
    // stays usable until they are destroyed.
    TempFolder folder;
    std::unique_ptr<CBRegistries> registries;
    CBMovieRegistryRows rows;
};

}  // namespace

// A row with an empty key, or a key another row repeats, is not answered by its own key. (That the names the
// rows use exist in the movie model is tested with the model, in tests/core/moviemodel.)
TEST_F(MovieRegistries, EveryRowIsAnsweredByItsOwnKey) {
    // Transient rows are the only ones here looked up by two values, class name and key, because
    // several classes may use the same key.
    for (const auto& row : rows.transientRows())
        EXPECT_EQ(registries->transientMetadataForObject(row.className, row.transientKey), row) << row.transientKey;
    for (const auto& row : rows.proxyRows()) EXPECT_EQ(registries->proxyMetadataForKey(row.proxyKey), row);
    // The capacity must follow the number of proxy rows, so adding a row needs no change here.
    EXPECT_EQ(registries->proxyDictionaryCapacity(), rows.proxyRows().size());
    for (const auto& row : rows.lookupExportRows())
        EXPECT_EQ(registries->lookupExportMetadataForIdentifier(row.identifier), row);
    for (const auto& row : rows.collectibleExportRows())
        EXPECT_EQ(registries->collectibleExportMetadataForKey(row.propertyKey), row);
    for (const auto& row : rows.syncItemRows()) EXPECT_EQ(registries->syncItemMetadataForKey(row.columnTitle), row);
    for (const auto& row : rows.xmlImportImageRows())
        EXPECT_EQ(registries->xmlImportImageMetadataForKey(row.imageName), row);
    for (const auto& row : rows.fieldDefaultRows())
        EXPECT_EQ(registries->fieldDefaultMetadataForKey(row.defaultsKey), row);
    for (const auto& row : rows.updateFilesRows()) EXPECT_EQ(registries->updateFilesMetadataForKey(row.fileKind), row);
    for (const auto& row : rows.updateFilesColumnRows())
        EXPECT_EQ(registries->updateFilesColumnMetadataForKey(row.columnKey), row);
    for (const auto& row : rows.quickSearchFieldsRows())
        EXPECT_EQ(registries->quickSearchFieldsMetadataForColumnKey(row.columnKey), row);
    for (const auto& row : rows.fieldNameRows()) {
        EXPECT_EQ(registries->fieldNameMetadataForKey(row.fieldID), row);
        // None of the supplied rows sets an alternative column key; a row that did would need this
        // check changed.
        EXPECT_FALSE(row.altColumnKey.has_value());
    }
    // Every row of a registry that must not be null is recognised as a record.
    for (const auto& row : rows.transientRows()) {
        // A row that the null test mistook for empty would look like a failed lookup to callers,
        // even though it is in the table.
        EXPECT_FALSE(CBTransientMetadataIsNull(row));
        EXPECT_FALSE(row.viaLinkObject);
    }
    for (const auto& row : rows.proxyRows()) EXPECT_EQ(row.displayKeyPath, "DisplayName");
    for (const auto& row : rows.fieldDefaultRows()) EXPECT_TRUE(row.createIfMissing);
    for (const auto& row : rows.lookupExportRows()) EXPECT_EQ(row.exportSelector, "toXML:");
}

TEST_F(MovieRegistries, TransientRowsAreFiledPerClass) {
    CBTransientMetadata boxset = registries->transientMetadataForObject("CBBoxset", "storeString");
    EXPECT_EQ(boxset.className, "CBBoxset");
    EXPECT_EQ(boxset.relationshipKey, "Store");
    // The lookup entity is not always spelled like the key: "plotLanguageString" draws on the
    // general "Language" entity.
    EXPECT_EQ(registries->transientMetadataForObject("CBMovie", "plotLanguageString").lookupEntityName, "Language");
    // Crew and cast rows name a separate key for saving, while "seriesString" leaves valueKey
    // unset. Code that reads valueKey must handle both.
    EXPECT_EQ(registries->transientMetadataForObject("CBCrew", "creditPersonString").valueKey, "saveCrewString");
    EXPECT_EQ(registries->transientMetadataForObject("CBCast", "actorString").valueKey, "saveActorString");
    EXPECT_FALSE(registries->transientMetadataForObject("CBMovie", "seriesString").valueKey.has_value());
    // The key exists for CBBoxset but not for CBDisc. The lookup must not fall back to the row of
    // another class.
    EXPECT_TRUE(CBTransientMetadataIsNull(registries->transientMetadataForObject("CBDisc", "storeString")));
    EXPECT_TRUE(CBTransientMetadataIsNull(registries->transientMetadataForObject("CBEpisode", "formatString")));
}

TEST_F(MovieRegistries, ProxyRowsSpotChecks) {
    CBProxyMetadata genreMulti = registries->proxyMetadataForKey("GenreMultipleEdit");
    EXPECT_EQ(genreMulti.entityName, "Genre");
    EXPECT_EQ(genreMulti.proxyClassName, "CBMovieProxyGenreMultipleEdit");
    EXPECT_EQ(genreMulti.proxyPropertyKey, "genresMultipleEditProxy");
    // This class name is shortened to "CBMovProx", unlike "CBMovieProxyGenreMultipleEdit" above,
    // so a proxy class name cannot be put together from its key.
    EXPECT_EQ(registries->proxyMetadataForKey("AudioTrackMultipleEdit").proxyClassName,
              "CBMovProxAudioTrackMultipleEdit");
    EXPECT_EQ(registries->proxyMetadataForKey("Feature").proxyPropertyKey, "featuresProxy");
    // Having a "Feature" row does not imply a multiple edit row, as there is for "Genre"; callers
    // have to test for null.
    EXPECT_TRUE(CBProxyMetadataIsNull(registries->proxyMetadataForKey("FeatureMultipleEdit")));
}

TEST_F(MovieRegistries, ExportAndSyncRowsSpotChecks) {
    struct Case {
        const char* key;
        // All four have the same type and are filled by position, so two swapped values in the
        // table still compile and show up only as failed comparisons.
        std::optional<std::string> sortKey, listElement, element, selector;
    };
    // Lists carry two element names, an outer and an inner one: "Genres" is written as genres
    // around genre, "Casts" as cast around star. Single values have no list element. Crew, cast
    // and discs are sorted by "Rank", while genres and ratios have no sort key. The two rows
    // without a selector expect std::nullopt, which differs from an empty text.
    std::vector<Case> cases = {
        {"checkedKwoID", std::nullopt, std::nullopt, "kwomovieid", "toXML:"},
        {"Genres", std::nullopt, "genres", "genre", "toXML:"},
        {"Crew", "Rank", "crew", "crewmember", "toXML:"},
        {"Casts", "Rank", "cast", "star", "toXML:"},
        {"Discs", "Rank", "discs", "disc", "toXML:"},
        {"CurrentValue", std::nullopt, std::nullopt, "currentvalue", "toXMLDecimal:"},
        {"SeenIt", std::nullopt, std::nullopt, "seenit", "toXMLYesNo:"},
        {"AudienceRating", std::nullopt, std::nullopt, "mpaarating", "toXML:"},
        {"ScreenRatios", std::nullopt, "ratios", "ratio", "toXML:"},
        {"viewingDateXML", std::nullopt, std::nullopt, "viewingdate", std::nullopt},
        {"xmlMovieID", std::nullopt, std::nullopt, "bpmovieid", std::nullopt},
        {"boxsetRank", std::nullopt, std::nullopt, "boxsetrank", "toXML:"},
    };
    for (const Case& c : cases) {
        CBCollectibleExportMetadata r = registries->collectibleExportMetadataForKey(c.key);
        EXPECT_EQ(r.propertyKey, c.key);
        EXPECT_EQ(r.sortKey, c.sortKey) << c.key;
        EXPECT_EQ(r.listElement, c.listElement) << c.key;
        EXPECT_EQ(r.element, c.element) << c.key;
        EXPECT_EQ(r.exportSelector, c.selector) << c.key;
    }
    // Collectible exports are keyed by property, so "Genres" is found and "Genre" is not. The
    // lookup exports below use the singular as their identifier.
    EXPECT_TRUE(CBCollectibleExportMetadataIsNull(registries->collectibleExportMetadataForKey("Genre")));

    CBLookupExportMetadata director = registries->lookupExportMetadataForIdentifier("Director");
    // Several identifiers can share one entity: "Director" is the credit persons cut down by a
    // role predicate, whereas "Genre" takes its entity without a predicate.
    EXPECT_EQ(director.entityName, "CreditPerson");
    EXPECT_EQ(director.predicateFormat, "ANY Crew.RoleID == 1");
    EXPECT_EQ(registries->lookupExportMetadataForIdentifier("Series").itemElement, "serie");
    EXPECT_EQ(registries->lookupExportMetadataForIdentifier("Cast").entityName, "Cast");
    EXPECT_FALSE(registries->lookupExportMetadataForIdentifier("Genre").predicateFormat.has_value());
    // Lookup exports know the actors as "Cast"; "Actor", a folder name elsewhere, finds nothing
    // here.
    EXPECT_TRUE(CBLookupExportMetadataIsNull(registries->lookupExportMetadataForIdentifier("Actor")));

    std::vector<std::string> order = registries->lookupExportIdentifiers();
    // The order is fixed and not alphabetical: "Producer" stands before "Director". Taking begin()
    // + 4 requires at least four identifiers.
    EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 4),
              (std::vector<std::string>{"Cast", "Producer", "Director", "Writer"}));
    EXPECT_EQ(order.back(), "Condition");
    for (const std::string& id : order)  // every identifier of the order has a row
        EXPECT_FALSE(CBLookupExportMetadataIsNull(registries->lookupExportMetadataForIdentifier(id))) << id;
    // Of all identifiers only "Genre" is answered for export inside collectibles.
    EXPECT_EQ(registries->lookupExportInCollectiblesMetadataIdentifiers(), std::vector<std::string>{"Genre"});

    // Title, property, setter and element are independent texts: column "Year" reads ReleaseYear
    // but is set through "setYear:". None of them can be derived from another.
    CBSyncItemMetadata year = registries->syncItemMetadataForKey("Year");
    EXPECT_EQ(year.propertyKey, "ReleaseYear");
    EXPECT_EQ(year.setter, "setYear:");
    EXPECT_EQ(year.element, "year");
    EXPECT_EQ(registries->syncItemMetadataForKey("ID").element, "UniqueID");
    EXPECT_EQ(registries->syncItemColumnTitles(), (std::vector<std::string>{"ID", "Title", "Year", "Barcode"}));
    // The display list is the full list without "ID", with the order of the rest unchanged.
    EXPECT_EQ(registries->syncItemDisplayColumnTitles(), (std::vector<std::string>{"Title", "Year", "Barcode"}));
    for (const std::string& title : registries->syncItemColumnTitles())
        EXPECT_FALSE(CBSyncItemMetadataIsNull(registries->syncItemMetadataForKey(title))) << title;
}

TEST_F(MovieRegistries, FieldDefaultFileLinkAndImageRowsSpotChecks) {
    // The defaults key follows neither the property nor its setter: "kFieldDefaultRating" finds
    // MyRating, and the key built from the property name finds nothing.
    CBFieldDefaultMetadata rating = registries->fieldDefaultMetadataForKey("kFieldDefaultRating");
    EXPECT_EQ(rating.propertyKey, "MyRating");
    EXPECT_EQ(rating.setter, "setMyRating:");
    EXPECT_FALSE(rating.entityName.has_value());
    EXPECT_TRUE(CBFieldDefaultMetadataIsNull(registries->fieldDefaultMetadataForKey("kFieldDefaultMyRating")));
    CBFieldDefaultMetadata genre = registries->fieldDefaultMetadataForKey("kFieldDefaultGenre");
    // A genre default is added to a collection rather than assigned, hence the adding setter and
    // the entity name, which the plain rating value lacks.
    EXPECT_EQ(genre.setter, "addGenresObject:");
    EXPECT_EQ(genre.entityName, "Genre");
    // Two similar keys lead to two different year properties; mixing them up would fill the wrong
    // one.
    EXPECT_EQ(registries->fieldDefaultMetadataForKey("kFieldDefaultMovieReleaseYear").propertyKey, "MovieReleaseYear");
    EXPECT_EQ(registries->fieldDefaultMetadataForKey("kFieldDefaultReleaseYear").propertyKey, "ReleaseYear");

    // "FrontCover" is a property shared by the movie and the boxset record, so it cannot serve as
    // a key. The file kind can: "movieFront" and "boxsetFront" differ in entity only where it
    // matters.
    EXPECT_TRUE(CBUpdateFilesMetadataIsNull(registries->updateFilesMetadataForKey("FrontCover")));
    CBUpdateFilesMetadata movieFront = registries->updateFilesMetadataForKey("movieFront");
    CBUpdateFilesMetadata boxsetFront = registries->updateFilesMetadataForKey("boxsetFront");
    EXPECT_EQ(movieFront.propertyKey, "FrontCover");
    EXPECT_EQ(movieFront.entityName, "Collectible");
    EXPECT_EQ(boxsetFront.propertyKey, "FrontCover");
    EXPECT_EQ(boxsetFront.entityName, "Boxset");
    EXPECT_EQ(boxsetFront.titleKeyPath, "DisplayName");
    CBUpdateFilesMetadata localLink = registries->updateFilesMetadataForKey("localLink");
    EXPECT_FALSE(localLink.isImage);
    EXPECT_EQ(localLink.setter, "setURL:");
    EXPECT_TRUE(movieFront.isImage);

    // The repair window orders its columns by columnIndex whatever order the keys come in.
    std::vector<std::string> keys = registries->updateFilesColumnMetadata();
    // Reversing the keys first makes sure that the sort does the work and a table already in order
    // cannot pass by chance.
    std::reverse(keys.begin(), keys.end());
    std::stable_sort(keys.begin(), keys.end(), [&](const std::string& a, const std::string& b) {
        return registries->updateFilesColumnMetadataForKey(a).columnIndex <
               registries->updateFilesColumnMetadataForKey(b).columnIndex;
    });
    std::vector<std::string> headers;
    // Each column must have a header, since the optional is dereferenced without a test.
    for (const auto& k : keys) headers.push_back(*registries->updateFilesColumnMetadataForKey(k).columnHeader);
    EXPECT_EQ(headers, (std::vector<std::string>{"Movie", "Type", "Filename", "Old Folder", "New Folder"}));
    EXPECT_EQ(registries->updateFilesColumnMetadataForKey("currentFolder").width, 350);

    EXPECT_TRUE(CBXMLImportImageMetadataIsNull(registries->xmlImportImageMetadataForKey("PreviewArt")));
    // The image type numbers are part of the contract: "Backdrop" is 5 and "MoviePoster" is 4, so
    // swapping them would file an image under the wrong type.
    EXPECT_EQ(registries->xmlImportImageMetadataForKey("Backdrop").imageType, 5);
    EXPECT_EQ(registries->xmlImportImageMetadataForKey("Backdrop").getter, "coverBackdrop");
    EXPECT_EQ(registries->xmlImportImageMetadataForKey("MoviePoster").imageType, 4);
}

// The spelling is uneven and has to stay so: "combo", "notEmpty" and "comboPerson" start in lower
// case, "MultipleCombo" does not, and numericString answers "Increment". Comparing with a text
// typed from the method name would fail.
TEST_F(MovieRegistries, EditTypeTextsAreCaseSensitiveConstants) {
    EXPECT_EQ(CBRegistries::simpleString(), "Simple");
    EXPECT_EQ(CBRegistries::notEmptyString(), "notEmpty");
    EXPECT_EQ(CBRegistries::numericString(), "Increment");
    EXPECT_EQ(CBRegistries::decimalString(), "Decimal");
    EXPECT_EQ(CBRegistries::yearDateString(), "YearDate");
    EXPECT_EQ(CBRegistries::dateString(), "Date");
    EXPECT_EQ(CBRegistries::switchString(), "Switch");
    EXPECT_EQ(CBRegistries::comboString(), "combo");
    EXPECT_EQ(CBRegistries::multipleComboString(), "MultipleCombo");
    EXPECT_EQ(CBRegistries::comboPersonString(), "comboPerson");
}
