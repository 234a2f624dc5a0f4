/*
 * Checks result rows by feeding short "match" elements through the XML loader and by building
 * edition rows by hand, then comparing details, derived texts and filter answers. Loading depends
 * on process-wide state: the fixture publishes its registries to the model environment and one
 * test installs a resolver, so both are taken back after each test. Region filters run from a
 * numbered choice to a set of region numbers, then to one edition's pass or fail, and last to the
 * filtered children of a movie row.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/model/CBModelEnvironment.h"
#include "core/moviemodel/CBSearchResultMovie.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "core/registry/CBRegistries.h"
#include "platform/xml/XmlDocument.h"

// Movie rows of the result tree: the details a "match" element gives through the movie's search rows and
// the row's parse hooks, and the region filter of the editions.

namespace trovex {
namespace {

using platform::xml::XmlDocument;
using Row = CBSearchResultMovie::MoviePtr;
using Regions = std::optional<std::vector<int64_t>>;

class CBSearchResultMovieTest : public ::testing::Test {
protected:
    // The registries are filled before the environment gets their address, so a load in a test
    // never meets half-built parse metadata.
    void SetUp() override {
        CBSearchResultMovie::staticClassInfo();
        registries.initXMLParsingMetadata();
        CBModelEnvironment::setRegistries(&registries);
    }
    // Both settings outlive the fixture unless cleared. The environment would keep a pointer into
    // a destroyed member, and a resolver may hold a reference to a local of the test that set it.
    void TearDown() override {
        CBModelEnvironment::setRegistries(nullptr);
        CBSearchResult::setExistsInDatabaseResolver(nullptr);
    }

    // A parse error is only recorded here and does not stop the helper, so the match text handed
    // in must be well-formed XML.
    Row load(const std::string& match) {
        auto parsed = XmlDocument::parse(match);
        EXPECT_TRUE(parsed) << parsed.error;
        auto row = std::make_shared<CBSearchResultMovie>();
        row->loadXML(parsed.document->root(), CBQueryType::Search);
        return row;
    }
    // Builds an edition without any XML. A nullopt region list means the regions are unknown,
    // which the filter treats differently from a list that is present but empty.
    static Row edition(const char* media, std::optional<std::vector<std::string>> regions) {
        auto row = std::make_shared<CBSearchResultMovie>();
        row->setDetail("kwoMediaID", std::string(media));
        row->setRegionIDs(std::move(regions));
        return row;
    }

    CBRegistries registries{std::make_shared<CBMovieRegistryRows>()};
};

TEST_F(CBSearchResultMovieTest, AMatchFillsTheDetails) {
    int asked = 0;
    // Answers true for "100" alone, the part of "100|200" before the bar, so the mark proves that
    // the resolver sees the movie id and not the whole identifier.
    CBSearchResult::setExistsInDatabaseResolver([&asked](const CBSearchResult& r) {
        ++asked;
        return r.kwoID() == std::optional<std::string>("100");
    });
    Row row = load(
        "<match><id>100|200</id><mediadescription>DVD&amp;nbsp;Special&amp;nbsp;Edition</mediadescription>"
        "<ranking>3</ranking><title>Heat</title><upc>0123</upc><edition>Special</edition><format>DVD</format>"
        "<matchreleasedate>1995</matchreleasedate><hascover>1</hascover><covers>4</covers><cover>x</cover>"
        "<regions><regionid>1</regionid><regionid>7</regionid><regionid>12</regionid></regions>"
        "<category>movie</category><nummovies>1</nummovies></match>");
    EXPECT_EQ(row->queryType(), CBQueryType::Search);
    EXPECT_EQ(row->detail("identifier"), "100|200");
    EXPECT_EQ(row->detail("kwoMovieID"), "100");
    EXPECT_EQ(row->detail("kwoMediaID"), "200");
    EXPECT_EQ(row->kwoID(), "100");
    EXPECT_TRUE(row->existsInDatabase());
    // The movie's and the edition's identifier rows read the one "id": the collection is asked once a hit.
    EXPECT_EQ(asked, 1);
    // The XML parser turns "&amp;nbsp;" into the text "&nbsp;", and the row must then turn that
    // into an ordinary space.
    EXPECT_EQ(row->detail("description"), "DVD Special Edition");
    EXPECT_EQ(row->detail("title"), "Heat");
    EXPECT_EQ(row->detail("barcode"), "0123");
    EXPECT_EQ(row->detail("edition"), "Special");
    EXPECT_EQ(row->detail("format"), "DVD");
    EXPECT_EQ(row->detail("releasedate"), "1995");
    EXPECT_EQ(row->detail("ranking"), "3");
    EXPECT_EQ(row->detail("coverstatus"), "4");
    EXPECT_EQ(row->detail("category"), "movie");
    EXPECT_EQ(row->detail("nummovies"), "1");
    EXPECT_EQ(row->regionIDs(), (std::vector<std::string>{"1", "7", "12"}));
    EXPECT_EQ(row->detail("regions"), "R1/ Region Free");  // 12 adds no text
    EXPECT_EQ(row->resultDescription(), "DVD Special Edition");
}

// An identifier splits only at a single bar: "8|" gives movie "8" and an empty media id, while
// "55" and "1|2|3" stay whole and set neither part. The cover count is used only when hascover is
// 1 and a covers element exists; an empty element then gives an empty text, and the other cases
// give "None".
TEST_F(CBSearchResultMovieTest, IdentifiersAndCoverStatus) {
    struct Case {
        const char* match;
        std::optional<std::string> kwoID, movie, media, coverStatus;
    } cases[] = {
        {"<match><id>55</id><hascover>1</hascover></match>", "55", std::nullopt, std::nullopt, "None"},
        {"<match><id>1|2|3</id><hascover>0</hascover><covers>3</covers></match>", "1|2|3", std::nullopt, std::nullopt,
         "None"},
        {"<match><id>8|</id><covers>3</covers></match>", "8", "8", "", "None"},
        {"<match><hascover>1</hascover><covers/></match>", std::nullopt, std::nullopt, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        Row row = load(c.match);
        row->setExistsInDatabase(true);
        EXPECT_EQ(row->kwoID(), c.kwoID) << c.match;
        EXPECT_EQ(row->detail("kwoMovieID"), c.movie) << c.match;
        EXPECT_EQ(row->detail("kwoMediaID"), c.media) << c.match;
        EXPECT_EQ(row->detail("coverstatus"), c.coverStatus) << c.match;
    }
    // Without an answer from the collection the mark stays as it was.
    Row row = load("<match><id>1|2</id></match>");
    EXPECT_FALSE(row->existsInDatabase());
}

// Region numbers start at 1, so text n sits at index n - 1, and 0 and 11 on either side have no
// text. The sets are compared as ordered vectors, so 7, Region Free, must come first in choices 1
// to 5.
TEST_F(CBSearchResultMovieTest, RegionTextsAndFilterSets) {
    const char* texts[] = {"R1", "R2", "R3", "R4", "R5", "R6", "Region Free", "RA", "RB", "RC"};
    for (int n = 1; n <= 10; ++n) EXPECT_EQ(CBSearchResultMovie::regionText(n), texts[n - 1]);
    EXPECT_EQ(CBSearchResultMovie::regionText(0), std::nullopt);
    EXPECT_EQ(CBSearchResultMovie::regionText(11), std::nullopt);
    EXPECT_EQ(CBSearchResultMovie::regionFilterForEditionFilter(0), (Regions{{0}}));
    EXPECT_EQ(CBSearchResultMovie::regionFilterForEditionFilter(1), (Regions{{7, 1, 2, 3, 4, 5, 6, 8, 9, 10}}));
    EXPECT_EQ(CBSearchResultMovie::regionFilterForEditionFilter(2), (Regions{{7, 1, 8}}));
    EXPECT_EQ(CBSearchResultMovie::regionFilterForEditionFilter(3), (Regions{{7, 2, 9}}));
    EXPECT_EQ(CBSearchResultMovie::regionFilterForEditionFilter(4), (Regions{{7, 2, 3, 5, 6, 8, 10}}));
    EXPECT_EQ(CBSearchResultMovie::regionFilterForEditionFilter(5), (Regions{{7, 4, 9}}));
    EXPECT_EQ(CBSearchResultMovie::regionFilterForEditionFilter(6), std::nullopt);
}

TEST_F(CBSearchResultMovieTest, TheRegionFilter) {
    using IDs = std::optional<std::vector<std::string>>;
    // Choice 0 yields the set {0}, a number that no region text has, so it turns away editions
    // with real regions.
    const Regions none = CBSearchResultMovie::regionFilterForEditionFilter(0);
    const Regions all = CBSearchResultMovie::regionFilterForEditionFilter(1);
    const Regions us = CBSearchResultMovie::regionFilterForEditionFilter(2);
    const Regions eu = CBSearchResultMovie::regionFilterForEditionFilter(3);
    // Media ids "0" and "" pass whatever the filter. Otherwise one region in the set is enough:
    // for {"x", "07"} against {7, 1, 8}, "x" matches nothing and "07" reads as 7. Unknown regions
    // pass the full set but not the US one, while an empty region list fails even the full set.
    struct Case {
        const char* media;
        IDs regions;
        Regions filter;
        bool passes;
    } cases[] = {
        {"5", IDs{{"1"}}, std::nullopt, true},
        {"5", IDs{{"1"}}, none, false},
        {"0", IDs{{"1"}}, none, true},  // movie-level rows always show
        {"", std::nullopt, none, true},
        {"5", std::nullopt, all, true},
        {"5", std::nullopt, us, false},
        {"5", IDs{{"2"}}, us, false},
        {"5", IDs{{"2"}}, eu, true},
        {"5", IDs{{"x", "07"}}, us, true},
        {"5", IDs{std::vector<std::string>{}}, all, false},
        {"5", IDs{{"1"}}, Regions{std::vector<int64_t>{}}, false},
    };
    for (const Case& c : cases) {
        Row row = edition(c.media, c.regions);
        row->setRegionFilter(c.filter);
        // In a failure message 99 stands for a missing region list, to tell it from an empty one,
        // which prints 0.
        EXPECT_EQ(row->passFilter(), c.passes) << c.media << " " << (c.regions ? c.regions->size() : 99);
    }
}

TEST_F(CBSearchResultMovieTest, AMovieRowShowsTheEditionsItsFilterPasses) {
    auto movie = std::make_shared<CBSearchResultMovie>();
    movie->setDetail("kwoMediaID", std::string("0"));
    movie->setDetail("title", std::string("Heat"));
    movie->setDetail("description", std::string("Heat (1995)"));
    // A row with media id "0" describes itself by its title, where an edition row uses its
    // description.
    EXPECT_EQ(movie->resultDescription(), "Heat");
    Row r1 = edition("11", std::vector<std::string>{"1"});
    Row r2 = edition("12", std::vector<std::string>{"2"});
    Row free = edition("13", std::vector<std::string>{"7"});
    movie->addChildren({r1, r2, free});
    EXPECT_TRUE(movie->hasChildren());
    EXPECT_EQ(r2->parent(), movie.get());
    // A row that already has its children keeps them: the second call leaves the count at three.
    movie->addChildren({edition("14", std::nullopt)});
    EXPECT_EQ(movie->children().size(), 3u);

    // Setting the filter on the movie also hands it to the children. The set {7, 2, 9} keeps r2
    // and the region-free edition and drops r1.
    movie->setRegionFilter(CBSearchResultMovie::regionFilterForEditionFilter(3));  // Europe
    EXPECT_EQ(r1->regionFilter(), movie->regionFilter());
    EXPECT_EQ(movie->filteredCount(), 2u);
    // Indexes count the passing editions only, in the order they were added, and an index past the
    // last one gives null.
    EXPECT_EQ(movie->resultAtIndex(0), r2);
    EXPECT_EQ(movie->resultAtIndex(1), free);
    EXPECT_EQ(movie->resultAtIndex(2), nullptr);
    // Clearing the filter brings r1 back, so filtering hides children without removing them.
    movie->setRegionFilter(std::nullopt);
    EXPECT_EQ(movie->filteredCount(), 3u);

    // Adding an empty list must not make the row look expandable, and asking it for index 0 gives
    // null.
    auto empty = std::make_shared<CBSearchResultMovie>();
    empty->addChildren({});
    EXPECT_FALSE(empty->hasChildren());
    EXPECT_EQ(empty->resultAtIndex(0), nullptr);
}

}  // namespace
}  // namespace trovex
