/*
 * Checks the table of XML parsing rows and the key lists that choose rows for each query type. A
 * query type leads to an ordered list of keys, each key leads to a row, and the resolved rows are
 * handed out in the same order. The tests compare the built registry with the table it came from,
 * then look at types without a list, at lists with a missing row and at a few individual rows. The
 * rows must be built before anything can be resolved, and building them again replaces the earlier
 * result.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "RegistryTestSupport.h"

using namespace trovex;

namespace {

// Builds the registry before each test, so a test may rebuild it from changed rows without
// affecting the next one. The separate row source supplies the expected values.
class XMLParsingRegistry : public ::testing::Test {
protected:
    void SetUp() override { registries.initXMLParsingMetadata(); }
    CBRegistries registries{std::make_shared<CBMovieRegistryRows>()};
    CBMovieRegistryRows rows;
};

}  // namespace

// Goes through the table once and checks each row by itself, while gathering keys, result keys and
// array rows to compare as a whole afterwards.
TEST_F(XMLParsingRegistry, RowsAreKeyedUniquelyAndOnlySearchRowsHaveResultKeys) {
    std::vector<CBXMLParsingMetadata> table = rows.xmlParsingRows();
    ASSERT_EQ(table.size(), 168u);
    std::set<std::string> keys;
    size_t withResultKey = 0;
    std::vector<std::string> arrays;
    for (const auto& row : table) {
        EXPECT_TRUE(keys.insert(row.key).second) << "duplicate " << row.key;
        EXPECT_EQ(registries.xmlParsingMetadataForKey(row.key), row);
        EXPECT_FALSE(CBXMLParsingMetadataIsNull(row));
        // Result keys belong to the search rows. The total of 15 checked below equals the length
        // of the Search list.
        if (row.resultKey) {
            ++withResultKey;
            EXPECT_TRUE(row.key.starts_with("search")) << row.key;
        }
        // A row that sets a value also reads it, for the keep-existing test.
        if (row.setter) {
            EXPECT_TRUE(row.getter.has_value()) << row.key;
        }
        if (row.isArray) arrays.push_back(row.key);
    }
    EXPECT_EQ(withResultKey, 15u);
    // Sorted because the array rows are compared as a set of names; their place in the table isn't
    // under test.
    std::sort(arrays.begin(), arrays.end());
    EXPECT_EQ(arrays, (std::vector<std::string>{"addScreenRatios", "importEpisodes", "searchRegion"}));
    EXPECT_EQ(registries.xmlParsingMetadataForKey("importEpisodes").xpath, "episodes/episode");
}

// Fixes the length of each key list and checks that each key leads to a row. Adding a key to a
// list, or taking one away, means changing the matching number here.
TEST_F(XMLParsingRegistry, EveryKeyListHasItsSizeAndResolvesToRows) {
    using enum CBQueryType;
    const std::map<CBQueryType, size_t> sizes{{Add, 47},     {Update, 54}, {LinkSearch, 15}, {ImportFile, 85},
                                              {Loaner, 6},   {Search, 15}, {Disc, 6},        {ImportDisc, 7},
                                              {Episode, 20}, {SeenIt, 4},  {CloudItem, 61},  {PersonWithImage, 5},
                                              {Person, 4}};
    std::set<std::string> listed;
    for (const auto& [type, size] : sizes) {
        const int number = static_cast<int>(type);
        auto keys = registries.xmlParsingForType(type);
        // This has to be a fatal check, because the lines below dereference the optional.
        ASSERT_TRUE(keys.has_value()) << number;
        EXPECT_EQ(keys->size(), size) << number;
        // Copying the keys into a set drops repeats, so equal sizes mean that the list names no
        // key twice.
        EXPECT_EQ(std::set<std::string>(keys->begin(), keys->end()).size(), keys->size()) << "repeats in " << number;
        for (const std::string& key : *keys) {
            EXPECT_FALSE(CBXMLParsingMetadataIsNull(registries.xmlParsingMetadataForKey(key))) << number << " " << key;
            listed.insert(key);
        }
        // The resolved rows follow the list.
        const auto& resolved = registries.xmlParsingRowsForType(type);
        ASSERT_TRUE(resolved.has_value()) << number;
        ASSERT_EQ(resolved->size(), keys->size()) << number;
        // Compares position by position, since parsing depends on the resolved rows having the
        // order of the list and not that of the table.
        for (size_t i = 0; i < keys->size(); ++i) EXPECT_EQ((*resolved)[i]->key, (*keys)[i]) << number;
    }
    EXPECT_EQ(registries.xmlParsingForType(Search), registries.xmlParsingForType(LinkSearch));
    // Two kinds of "nothing" are kept apart. A type without a list has no keys, but its resolved
    // rows are present and empty. A type whose list names a missing row has no resolved rows at
    // all, as the Add case below shows.
    for (int32_t number : {0, 8, 16, 18, 51, -1}) {
        EXPECT_FALSE(registries.xmlParsingForType(CBQueryType{number}).has_value()) << number;
        EXPECT_TRUE(registries.xmlParsingRowsForType(CBQueryType{number})->empty()) << number;
    }
    // A list naming a key without a row resolves to nothing; building the rows again resolves afresh.
    std::vector<CBXMLParsingMetadata> withoutFirst = rows.xmlParsingRows();
    // Takes the key from the list itself, so the test still removes a listed row if the Add list
    // is reordered.
    const std::string firstOfAdd = registries.xmlParsingForType(Add)->front();
    std::erase_if(withoutFirst, [&](const CBXMLParsingMetadata& row) { return row.key == firstOfAdd; });
    registries.initXMLParsingMetadata(withoutFirst);
    // One missing row out of 47 withdraws the whole Add result. A partly resolved list is never
    // returned here, so callers must check the optional before using it.
    EXPECT_FALSE(registries.xmlParsingRowsForType(Add).has_value());
    // Restores the full table, which the look-ups further down rely on.
    registries.initXMLParsingMetadata();
    EXPECT_TRUE(registries.xmlParsingRowsForType(Add).has_value());

    // The rows no list names.
    std::set<std::string> unlisted;
    // The set of listed keys was gathered over all the types in the loop above. A new row that no
    // list uses turns up here and fails the test until it is listed or added to the expected
    // names.
    for (const auto& row : rows.xmlParsingRows())
        if (!listed.count(row.key)) unlisted.insert(row.key);
    EXPECT_EQ(unlisted, (std::set<std::string>{"addCurrentPrice", "addCurrentPriceFloat", "addPurchasePriceFloat",
                                               "addSortName"}));

    // The find-or-create key of loaners and persons is a row of that type's own parsing list, so a stored one
    // is found again.
    for (auto [type, key] : {std::pair{Loaner, "addLoanerDisplayName"}, std::pair{PersonWithImage, "addDisplayName"},
                             std::pair{Person, "addDisplayName"}}) {
        auto exist = registries.existKeysForType(type);
        ASSERT_TRUE(exist.has_value()) << static_cast<int>(type);
        EXPECT_EQ(*exist, std::vector<std::string>{key});
        EXPECT_FALSE(CBXMLParsingMetadataIsNull(registries.xmlParsingMetadataForKey(exist->front())));
        // Being a row isn't enough. The key must also be in the list of the same type, or a record
        // of that type would be parsed without the value it is matched by.
        const auto& parsing = registries.xmlParsingForType(type);
        ASSERT_TRUE(parsing.has_value()) << static_cast<int>(type);
        EXPECT_NE(std::find(parsing->begin(), parsing->end(), key), parsing->end()) << static_cast<int>(type);
    }
    // These types do have parsing lists, but they name no keys for finding existing objects, and
    // that is reported as an absent value rather than an empty list.
    for (CBQueryType type : {Add, Update, ImportFile, CloudItem})
        EXPECT_FALSE(registries.existKeysForType(type).has_value()) << static_cast<int>(type);
}

// Checks single rows by value, chosen where a row differs from its neighbours or can't be guessed
// from its key.
TEST_F(XMLParsingRegistry, SpotRows) {
    CBXMLParsingMetadata url = registries.xmlParsingMetadataForKey("addUrl");
    EXPECT_EQ(url.xpath, "link");
    EXPECT_EQ(url.setter, "setUrl:");
    // Keys are case sensitive, so "addurl" misses although "addUrl" exists, and the empty key is
    // an ordinary miss as well.
    EXPECT_TRUE(CBXMLParsingMetadataIsNull(registries.xmlParsingMetadataForKey("addurl")));
    EXPECT_TRUE(CBXMLParsingMetadataIsNull(registries.xmlParsingMetadataForKey("")));

    EXPECT_EQ(registries.xmlParsingMetadataForKey("addEdition").entityName, "Edition");
    EXPECT_EQ(registries.xmlParsingMetadataForKey("addSeries").entityName, "Series");

    CBXMLParsingMetadata rating = registries.xmlParsingMetadataForKey("addImdbRating");
    EXPECT_EQ(rating.setter, "setImdbRating:");
    // The row names both a setter and a parse selector, so the presence of one doesn't rule out
    // the other.
    EXPECT_EQ(rating.parseSelector, "parseImdbRating:");

    // The cloud reads the release year without the year transformer the other lists use.
    CBXMLParsingMetadata cloudYear = registries.xmlParsingMetadataForKey("connectReleaseYear");
    CBXMLParsingMetadata year = registries.xmlParsingMetadataForKey("addMovieReleaseYear");
    EXPECT_EQ(cloudYear.xpath, year.xpath);
    EXPECT_EQ(cloudYear.setter, year.setter);
    EXPECT_FALSE(cloudYear.transformerName.has_value());
    EXPECT_EQ(year.transformerName, "CBYearTransformer");
    auto cloud = *registries.xmlParsingForType(CBQueryType::CloudItem);
    // Makes sure the cloud list really uses this row; otherwise the difference from the other year
    // row would have no effect.
    EXPECT_NE(std::find(cloud.begin(), cloud.end(), "connectReleaseYear"), cloud.end());

    CBXMLParsingMetadata coverStatus = registries.xmlParsingMetadataForKey("searchCoverStatus");
    EXPECT_EQ(coverStatus.xpath, "cover");
    // The result key is written in lower case and matches neither the row key nor the path
    // "cover", so it has to be looked up and can't be derived.
    EXPECT_EQ(coverStatus.resultKey, "coverstatus");
    EXPECT_EQ(coverStatus.parseSelector, "parseCover:");

    CBXMLParsingMetadata location = registries.xmlParsingMetadataForKey("addLocation");
    EXPECT_TRUE(location.overrideExisting);
    EXPECT_EQ(location.xpath, "location/displayname");
    EXPECT_EQ(location.getter, "Location");

    // Key lists keep their order: the first and last keys of the add and import lists.
    auto add = *registries.xmlParsingForType(CBQueryType::Add);
    EXPECT_EQ(add.front(), "addKwoID");
    EXPECT_EQ(add.back(), "addBoxsetRank");
    auto import = *registries.xmlParsingForType(CBQueryType::ImportFile);
    EXPECT_EQ(import.front(), "addAudienceRating");
    EXPECT_EQ(import.back(), "addCollection");
}

// A parse selector and the array flag don't make a row count, so a row with just those reads as
// null. A result key alone is enough to make it non-null, even with no key or path.
TEST(XMLParsingRecord, NullTestConsultsKeyPathAndResultKeyOnly) {
    EXPECT_TRUE(CBXMLParsingMetadataIsNull(CBXMLParsingMetadataNull));
    CBXMLParsingMetadata hookOnly;
    hookOnly.parseSelector = "parseGenres:";
    hookOnly.isArray = true;
    EXPECT_TRUE(CBXMLParsingMetadataIsNull(hookOnly));
    CBXMLParsingMetadata resultOnly;
    resultOnly.resultKey = "title";
    EXPECT_FALSE(CBXMLParsingMetadataIsNull(resultOnly));
}
