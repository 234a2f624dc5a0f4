/*
 * Checks which fields the quick search offers, in what order, and how each behaves. The build
 * helper creates movie registries, optionally connects a fake resolver with user-defined fields,
 * and then builds the quick search table. Without the resolver there are eleven fixed entries;
 * with it, suitable fields join under their captions. The last test covers the stored choice of
 * field, which comes from a preference reader and falls back to the any-field key.
 */
#include <gtest/gtest.h>

#include "RegistryTestSupport.h"

using namespace trovex;
using trovex::testing::FakeUserDefinedFieldResolver;
using trovex::testing::TempFolder;

namespace {

const std::string kPickMeta = "dfPickUDFxUDFx1";
const std::string kTextMeta = "dfTextUDFxUDFx2";

class QuickSearch : public ::testing::Test {
protected:
    void SetUp() override {
        // Each entry holds key, caption, type and a list flag. Types 1 and 0 qualify for the quick
        // search, type 2 does not, and "Hidden" stays out because its flag is 0.
        resolver.fields = {
            {kPickMeta, "Shelf", 1, {1}},
            {kTextMeta, "Remark", 0, {1}},
            {"dfNumUDFxUDFx3", "Count Of Things", 2, {1}},
            {"dfHiddenUDFxUDFx4", "Hidden", 0, {0}},
        };
    }
    std::unique_ptr<CBRegistries> build(bool withResolver) {
        auto r = trovex::testing::makeMovieRegistries(folder.file("movie_fieldnames.kwo"));
        // Has to happen before the init call below, which is when the user-defined fields are
        // taken into the table.
        if (withResolver) r->setUserDefinedFieldResolver(&resolver);
        r->initQuickSearchFieldsMetadata();
        return r;
    }
    TempFolder folder;
    FakeUserDefinedFieldResolver resolver;
};

}  // namespace

TEST_F(QuickSearch, MenuOrderAndRecordLookUps) {
    auto r = build(false);
    EXPECT_EQ(r->quickSearchFieldsMetadata(),
              (std::vector<std::string>{"Title", "UPC", "imdbUrl", "Index", "Plot", "Notes", "Actor", "AllCrew",
                                        "Edition", "Tags", "Location"}));
    // This lookup goes by the value key "actorString"; the one for "UPC" below goes by the column
    // key.
    EXPECT_EQ(r->quickSearchFieldsMetadataForKey("actorString").columnKey, "Actor");
    EXPECT_EQ(r->quickSearchFieldsMetadataForKey("allCrewString").lookupEntityName, "CreditPerson");
    CBQuickSearchFieldsMetadata upc = r->quickSearchFieldsMetadataForColumnKey("UPC");
    EXPECT_EQ(upc.containsSearch, 0);
    EXPECT_EQ(upc.menuOrder, 1);
    // Works as a three-way comparison by menu order, giving -1 or 1. With no registry to ask, the
    // keys count as equal.
    EXPECT_EQ(CBRegistries::compareQuickSearchFieldKeys("Title", "UPC", r.get()), -1);
    EXPECT_EQ(CBRegistries::compareQuickSearchFieldKeys("Location", "Tags", r.get()), 1);
    EXPECT_EQ(CBRegistries::compareQuickSearchFieldKeys("Title", "UPC", nullptr), 0);
}

TEST_F(QuickSearch, SuggestionsAndLineCountPerField) {
    auto r = build(true);
    struct Case {
        std::string key;
        bool suggestions;
        bool singleLine;
    };
    // Suggestions and line count are independent: "Title" has only the first, "UPC" only the
    // second, "Edition" both. A user-defined key answers the same with or without the ending
    // "xUDFxsortString". Type 1 has suggestions, type 0 has none, and a key without a field
    // behaves like the null entry.
    std::vector<Case> cases = {
        {"Actor", true, false},
        {"Title", true, false},
        {"UPC", false, true},
        {"Edition", true, true},
        {"Year", false, true},  // no record: the null entry is single-line
        {kPickMeta + "xUDFxsortString", true, true},
        {kPickMeta, true, true},
        {kTextMeta + "xUDFxsortString", false, true},
        {"dfGoneUDFxUDFx9", false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(r->showSuggestionsForQuickSearchField(c.key), c.suggestions) << c.key;
        EXPECT_EQ(r->isSingleLineItemForQuickSearchField(c.key), c.singleLine) << c.key;
    }
    EXPECT_TRUE(CBQuickSearchFieldsMetadataIsNull(r->quickSearchFieldsMetadataForColumnKey("Year")));
    // Asking leaves the field's type alone.
    EXPECT_EQ(resolver.findUserDefinedFieldByMetaKey(kPickMeta)->fieldType, 1);
}

TEST_F(QuickSearch, WithoutAResolverUserDefinedKeysHaveNoSuggestions) {
    auto r = build(false);
    EXPECT_FALSE(r->showSuggestionsForQuickSearchField(kPickMeta + "xUDFxsortString"));
    EXPECT_TRUE(r->isSingleLineItemForQuickSearchField(kPickMeta));
    EXPECT_EQ(r->quickSearchFieldsMetadata().size(), 11u);
}

TEST_F(QuickSearch, TextAndPickListFieldsOfTheListJoinTheRegistryByCaption) {
    resolver.fields.push_back({"dfOtherUDFxUDFx5", "Shelf", 0, {1}});  // same caption: the later one wins
    auto r = build(true);
    std::vector<std::string> keys = r->quickSearchFieldsMetadata();
    // Eleven fixed entries plus "Shelf" and "Remark" make 13; the two fields captioned "Shelf"
    // share one entry.
    EXPECT_EQ(keys.size(), 13u);
    CBQuickSearchFieldsMetadata shelf = r->quickSearchFieldsMetadataForColumnKey("Shelf");
    EXPECT_EQ(shelf, (CBQuickSearchFieldsMetadata{
                         .columnKey = "Shelf", .valueKeyPath = "Shelf", .containsSearch = 1, .menuOrder = 0}));
    EXPECT_FALSE(CBQuickSearchFieldsMetadataIsNull(r->quickSearchFieldsMetadataForColumnKey("Remark")));
    EXPECT_TRUE(CBQuickSearchFieldsMetadataIsNull(r->quickSearchFieldsMetadataForColumnKey("Count Of Things")));
    EXPECT_TRUE(CBQuickSearchFieldsMetadataIsNull(r->quickSearchFieldsMetadataForColumnKey("Hidden")));
    // Menu order 0 puts them among the first entries; "Location" stays last.
    EXPECT_EQ(keys.back(), "Location");
}

TEST_F(QuickSearch, ChosenColumnKeyIsReadFromTheOpenDatabaseElseTheAnyFieldKey) {
    auto r = build(false);
    EXPECT_EQ(r->quickSearchAnyFieldColumnKey(), "Title");
    EXPECT_EQ(r->quickSearchColumnKey(), "Title");  // no reader: no open database to ask

    platform::Value stored;
    std::vector<std::string> asked;
    // The reader captures both variables by reference, so the loop below changes the answer just
    // by assigning to stored.
    r->setApplicationPreferenceReader([&](std::string_view key) {
        asked.emplace_back(key);
        return stored;
    });
    struct Case {
        platform::Value stored;
        std::string chosen;
    };
    // An empty value, an empty text and a number all fall back to "Title". Other text is taken as
    // it is, even kPickMeta, which has no record in this registry built without a resolver.
    const std::vector<Case> cases = {
        {platform::Value(), "Title"},      {platform::Value(""), "Title"},          {platform::Value(3), "Title"},
        {platform::Value("Plot"), "Plot"}, {platform::Value(kPickMeta), kPickMeta},
    };
    for (const Case& c : cases) {
        stored = c.stored;
        EXPECT_EQ(r->quickSearchColumnKey(), c.chosen) << c.stored.description();
    }
    // Five cases must leave five identical requests: the preference is read once per call and not
    // cached.
    EXPECT_EQ(asked, std::vector<std::string>(cases.size(), "kPreferencesQuickSearchField"));
}
