// A movie's dates are days: shown, written and read back whatever the time zone, on a day whose midnight a
// daylight-saving change skips, after the collection moved to another zone, and with the year as it was typed.
// Cases that depend on the zone run in a child process in that zone (formatters keep the zone they were made in).
#include <gtest/gtest.h>

#include <string>

#include "MovieTestFixture.h"
#include "core/model/CBModelEnvironment.h"
#include "core/model/CBUserDefinedFields.h"
#include "core/model/transformers/CBDateShortStringTransformer.h"
#include "core/moviemodel/CBDisc.h"
#include "core/moviemodel/CBEpisode.h"
#include "platform/store/FetchRequest.h"
#include "platform/xml/XmlDocument.h"
#include "support/DebugLogCapture.h"
#include "support/LocaleScope.h"
#include "support/ShownDates.h"
#include "support/TimeZoneChild.h"

namespace trovex {
namespace {

using platform::Value;
using testsupport::LocaleScope;
using testsupport::runInTimeZone;

class MovieDatesTest : public moviemodeltest::MovieTestFixture {
protected:
    MovieDatesTest() : MovieTestFixture({.folderName = "trovex-movie-dates", .queryTypeProvider = true}) {}
    void SetUp() override {
        MovieTestFixture::SetUp();
        if (HasFatalFailure()) return;
        registries.initFieldNameMetadata();
        CBModelEnvironment::setUserDefinedFields(&fields);
    }
    void TearDown() override {
        CBModelEnvironment::setUserDefinedFields(nullptr);
        MovieTestFixture::TearDown();
    }

    // A movie imported into store from a file of the file form.
    CBMovie* imported(platform::ManagedObjectContext& store, const std::string& xml) {
        auto parsed = platform::xml::XmlDocument::parse(xml);
        if (!parsed) return nullptr;
        auto object = CBItem::newObjectWithEntityName("Movie", &store);
        keep.push_back(object);
        auto* movie = dynamic_cast<CBMovie*>(object.get());
        queryType = CBQueryType::ImportFile;
        movie->setShouldOverrideExistingValues(true);
        movie->loadFromXMLRootItemNode(parsed.document->root(), CBQueryType::ImportFile);
        store.processPendingChanges();
        return movie;
    }
    // The only movie of the store file name, read by a new context.
    CBMovie* storedMovie(const std::string& name) {
        auto store = openStore(name);
        platform::StoreError error;
        auto movies = store->executeFetchRequest(platform::FetchRequest("Movie"), &error);
        if (movies.size() != 1) return nullptr;
        keep.push_back(movies.front());
        contexts.push_back(store);
        return dynamic_cast<CBMovie*>(movies.front().get());
    }
    static std::string fileForm(CBMovie& movie) {
        std::string out;
        movie.exportXMLToString(out, false);
        return out;
    }
    static std::string submissionDay(const std::string& day) {
        return "<movie><title>Day</title><submissiondate><year><displayname>" + day.substr(0, 4) +
               "</displayname></year><month>" + day.substr(5, 2) + "</month><day>" + day.substr(8, 2) +
               "</day></submissiondate></movie>";
    }

    CBUserDefinedFields fields;
    std::vector<std::shared_ptr<platform::ManagedObjectContext>> contexts;
};

// The list, the details and the file of a movie whose release, viewing, episode and submission dates fall on a day
// without a midnight: each keeps its text, and the submission date is not dropped on import.
TEST_F(MovieDatesTest, ADayWithoutMidnightKeepsItsTextEverywhere) {
    struct Case {
        const char* zone;
        int year, month, day;
        const char* shown;
    } cases[] = {
        {"America/Santiago", 2023, 9, 3, "September 3, 2023"},
        {"America/Havana", 2024, 3, 10, "March 10, 2024"},
        {"Asia/Beirut", 2024, 3, 31, "March 31, 2024"},
        {"Europe/Paris", 2024, 3, 31, "March 31, 2024"},
    };
    for (const Case& c : cases) {
        const std::string y = std::to_string(c.year), m = std::to_string(c.month), d = std::to_string(c.day);
        const std::string storeName = std::string("day-") + std::to_string(&c - cases) + ".sqlite";
        std::string written = runInTimeZone(c.zone, [&]() -> std::string {
            auto store = openStore(storeName);
            char isoDay[16];
            std::snprintf(isoDay, sizeof isoDay, "%04d-%02d-%02d", c.year, c.month, c.day);
            CBMovie* movie = imported(*store, submissionDay(isoDay));
            if (!movie) return "not imported";
            movie->setMovieReleaseYear(y);
            movie->setMovieReleaseMonth(m);
            movie->setMovieReleaseDay(d);
            movie->setViewingYear(y);
            movie->setViewingMonth(m);
            movie->setViewingDay(d);
            CBEpisode* episode = movie->discWithLowestRank()->addNewEpisode();
            episode->setFirstAirYear(y);
            episode->setFirstAirMonth(m);
            episode->setFirstAirDay(d);
            platform::StoreError error;
            return store->save(&error) ? "saved" : "not saved: " + error.message;
        });
        ASSERT_EQ(written, "saved") << c.zone;
        // Read back by another process, as the collection is opened again.
        std::string seen = runInTimeZone(c.zone, [&]() -> std::string {
            const LocaleScope english("en_US");
            CBMovie* stored = storedMovie(storeName);
            if (!stored) return "not stored";
            CBEpisode* storedEpisode = stored->discWithLowestRank()->episodesByRank().front();
            auto parsed = platform::xml::XmlDocument::parse(fileForm(*stored));
            if (!parsed) return "unreadable file form";
            const auto root = parsed.document->root();
            return stored->movieReleaseDateString().value_or("-") + "|" + stored->viewingDateString().value_or("-") +
                   "|" + storedEpisode->firstAirDateString().value_or("-") + "|" +
                   root.xpathString("string(releasedate/date)").value_or("-") + "|" +
                   root.xpathString("string(viewingdate/date)").value_or("-") + "|" +
                   root.xpathString("string(discs/disc/episodes/episode/firstairdate/date)").value_or("-") + "|" +
                   root.xpathString("string(submissiondate/date)").value_or("-");
        });
        std::string expected = c.shown;
        for (int field = 1; field < 7; ++field) expected += std::string("|") + c.shown;
        EXPECT_EQ(seen, expected) << c.zone;
    }
}

// A file read in Tokyo gives the submission day; the collection opened in Honolulu, 19 hours west, shows and
// writes that day, not the one before.
TEST_F(MovieDatesTest, TheSubmissionDayStaysWhenTheCollectionMovesWest) {
    const std::string storeName = "travel.sqlite";
    std::string written = runInTimeZone("Asia/Tokyo", [&]() -> std::string {
        auto store = openStore(storeName);
        if (!imported(*store, submissionDay("2024-03-05"))) return "not imported";
        platform::StoreError error;
        return store->save(&error) ? "saved" : "not saved: " + error.message;
    });
    ASSERT_EQ(written, "saved");
    for (const char* zone : {"Pacific/Honolulu", "Asia/Tokyo", "Pacific/Kiritimati"}) {
        std::string seen = runInTimeZone(zone, [&]() -> std::string {
            const LocaleScope english("en_US");
            CBMovie* movie = storedMovie(storeName);
            if (!movie || !movie->lastSubmissionDate()) return "no submission date";
            auto parsed = platform::xml::XmlDocument::parse(fileForm(*movie));
            if (!parsed) return "unreadable file form";
            const auto root = parsed.document->root();
            return CBDateShortStringTransformer().transformedValue(Value(*movie->lastSubmissionDate())).stringValue() +
                   "|" +
                   root.xpathString(
                           "concat(submissiondate/year, '-', submissiondate/month, '-', "
                           "submissiondate/day)")
                       .value_or("-");
        });
        EXPECT_EQ(seen, "March 5, 2024|2024-03-05") << zone;
    }
}

// A year typed with two digits is the year shown: "24" is not 2024.
TEST_F(MovieDatesTest, TheYearShownIsTheYearStored) {
    struct Case {
        const char* year;
        const char* shown;
        const char* numeric;
        const char* sort;
    } cases[] = {{"24", "March 9, 24", "9-3-24", "24-3-9"}, {"2024", "March 9, 2024", "9-3-2024", "2024-3-9"}};
    for (const Case& c : cases) {
        CBMovie* movie = newMovie();
        movie->setMovieReleaseYear(c.year);
        movie->setMovieReleaseMonth("3");
        movie->setMovieReleaseDay("9");
        movie->setViewingYear(c.year);
        movie->setViewingMonth("3");
        movie->setViewingDay("9");
        EXPECT_EQ(movie->movieReleaseDateString(), c.shown);
        auto parsed = platform::xml::XmlDocument::parse(fileForm(*movie));
        ASSERT_TRUE(parsed) << parsed.error;
        EXPECT_EQ(parsed.document->root().xpathString("string(releasedate/date)"), c.shown);
        EXPECT_NE(movie->viewingDateXML().find(std::string("<date>") + c.numeric + "</date>"), std::string::npos)
            << movie->viewingDateXML();
        EXPECT_EQ(movie->movieReleaseDateSortString(), c.sort);
    }
}

// Every year the edit window takes is written in the file and cloud forms so that it reads back as itself.
TEST_F(MovieDatesTest, EveryYearTheEditWindowTakesTravelsThroughTheFileAndTheCloud) {
    struct Form {
        const char* name;
        CBQueryType readAs;
    } forms[] = {{"file", CBQueryType::ImportFile}, {"cloud", CBQueryType::CloudItem}};
    for (const char* year : {"1", "24", "850", "999", "1000", "2024", "9999"}) {
        CBMovie* movie = newMovie();
        movie->setPurchaseYear(year);
        movie->setPurchaseMonth("3");
        movie->setMovieReleaseYear(year);
        movie->setReleaseYear(year);
        movie->setViewingYear(year);
        for (const Form& form : forms) {
            std::string xml;
            if (form.readAs == CBQueryType::ImportFile)
                xml = fileForm(*movie);
            else
                movie->exportConnectXMLToString(xml);
            CBMovie* read = newMovie();
            load(*read, xml, form.readAs, true);
            EXPECT_EQ(read->purchaseYear(), year) << form.name;
            EXPECT_EQ(read->movieReleaseYear(), year) << form.name;
            if (form.readAs == CBQueryType::ImportFile) {
                // The cloud form carries neither of these.
                EXPECT_EQ(read->releaseYear(), year) << form.name;
                EXPECT_EQ(read->viewingYear(), year) << form.name;
            }
        }
    }
}

// A file's date whose day its month does not have keeps its month and year, as the edit window takes no such
// day, and the debug log says which day was left out; a day that exists stays.
TEST_F(MovieDatesTest, AFilesDayThatDoesNotExistIsLeftOutAndTold) {
    struct Case {
        const char* element;
        const char* year;
        const char* month;
        const char* day;
        const char* keptDay;
        const char* shown;  // the purchase or release date as the list shows it
    } cases[] = {
        {"purchasedate", "2100", "2", "29", "", "February 2100"},
        {"purchasedate", "2024", "2", "29", "29", "February 29, 2024"},
        {"releasedate", "2023", "4", "31", "", "April 2023"},
        {"releasedate", "2023", "4", "30", "30", "April 30, 2023"},
    };
    const LocaleScope english("en_US");
    for (const Case& c : cases) {
        testsupport::DebugLogCapture log;
        CBMovie* movie =
            imported(*context, std::string("<movie><title>Leap</title><") + c.element + "><year><displayname>" +
                                   c.year + "</displayname></year><month>" + c.month + "</month><day>" + c.day +
                                   "</day></" + c.element + "></movie>");
        ASSERT_NE(movie, nullptr);
        const bool purchase = std::string(c.element) == "purchasedate";
        EXPECT_EQ(purchase ? movie->purchaseDay() : movie->movieReleaseDay(), c.keptDay) << c.element << c.day;
        EXPECT_EQ(purchase ? movie->purchaseMonth() : movie->movieReleaseMonth(), c.month) << c.element;
        EXPECT_EQ(purchase ? movie->purchaseYear() : movie->movieReleaseYear(), c.year) << c.element;
        EXPECT_EQ(purchase ? movie->purchaseDateString() : movie->movieReleaseDateString(), c.shown) << c.element;
        const bool leftOut = std::string(c.keptDay).empty();
        EXPECT_EQ(log.count("without its day " + std::string(c.day)), leftOut ? 1 : 0) << log.text();
    }
}

// The cloud gives the added date in whole seconds: added at midnight in Auckland in July, that is 12:00:00 UTC of
// the day before, and it is the day it was added there, shown and sent back as it came.
TEST_F(MovieDatesTest, TheCloudsAddedDateAtMidnightAtUTCPlusTwelveIsThatDay) {
    std::string seen = runInTimeZone("Pacific/Auckland", [&]() -> std::string {
        const LocaleScope english("en_US");
        // 2024-07-15 00:00 NZST.
        auto parsed = platform::xml::XmlDocument::parse(
            "<movie><title>Added</title><addeddate><timestamp>1720958400</timestamp></addeddate></movie>");
        if (!parsed) return "unparsed";
        CBMovie* movie = newMovie();
        // As the sync makes a movie that arrives: without an added date of its own.
        movie->clearDateAdded();
        queryType = CBQueryType::CloudItem;
        movie->setShouldOverrideExistingValues(true);
        movie->loadFromXMLRootItemNode(parsed.document->root(), CBQueryType::CloudItem);
        if (!movie->dateAdded()) return "no added date";
        std::string cloud;
        movie->exportConnectXMLToString(cloud);
        const size_t at = cloud.find("<addeddate>");
        return CBDateShortStringTransformer().transformedValue(Value(*movie->dateAdded())).stringValue() + "|" +
               (at == std::string::npos ? "-" : cloud.substr(at, cloud.find("</addeddate>") - at));
    });
    EXPECT_EQ(seen, "July 15, 2024|<addeddate><timestamp>1720958400</timestamp>");
}

// The cloud form travels between computers of any language: an episode's viewing date is the same text in each,
// and a form an older version wrote in another language still reads as its day.
TEST_F(MovieDatesTest, AnEpisodesCloudFormIsTheSameInEveryLanguage) {
    CBMovie* movie = newMovie();
    ASSERT_TRUE(movie->discWithLowestRank());
    CBEpisode* episode = movie->discWithLowestRank()->addNewEpisode();
    episode->setViewingYear("2023");
    episode->setViewingMonth("9");
    episode->setViewingDay("3");
    episode->setSeenIt(true);
    for (const char* locale : {"en_US", "de_DE", "es_CL", "ja_JP"}) {
        const LocaleScope scope(locale);
        std::string out;
        episode->exportConnectXMLToString(out);
        EXPECT_EQ(out,
                  "<episode><viewingdate><year><displayname>2023</displayname></year><month>9</month><day>3</day>"
                  "<date>September 3, 2023</date></viewingdate><seenit boolvalue=\"1\">Yes</seenit></episode>")
            << locale;
    }
    const LocaleScope english("en_US");
    auto older = platform::xml::XmlDocument::parse(
        "<episode><viewingdate><year><displayname>2022</displayname></year><month>12</month><day>24</day>"
        "<date>24. Dezember 2022</date></viewingdate><seenit>Yes</seenit></episode>");
    ASSERT_TRUE(older);
    episode->loadFromXMLRootItemNode(older.document->root(), CBQueryType::SeenIt);
    EXPECT_EQ(episode->viewingYear() + "-" + episode->viewingMonth() + "-" + episode->viewingDay(), "2022-12-24");
}

// The release, edition release, viewing and purchase dates read as the person's locale writes a date, in the list's
// columns and on the details page, while a file written for export keeps the fixed form it always had.
TEST_F(MovieDatesTest, DatesAreShownInThePersonsLocaleAndFilesKeepTheirForm) {
    CBModelEnvironment::setTemplateContextProvider([] {
        return std::optional(CBModelEnvironment::TemplateContext{"movie", "", ""});
    });
    for (const testsupport::ShownDates& c : testsupport::kShownDates) {
        SCOPED_TRACE(c.locale);
        const LocaleScope locale(c.locale);
        CBMovie* movie = newMovie();
        movie->setMovieReleaseYear("2024");
        movie->setMovieReleaseMonth("9");
        movie->setMovieReleaseDay("8");
        movie->setReleaseYear("2023");
        movie->setReleaseMonth("3");
        movie->setViewingYear("2024");
        movie->setViewingMonth("9");
        movie->setViewingDay("8");
        movie->setValueForKey(Value("2024"), "PurchaseYear");
        movie->setValueForKey(Value("9"), "PurchaseMonth");
        movie->setValueForKey(Value("8"), "PurchaseDay");
        EXPECT_EQ(movie->movieReleaseDateString(), c.whole);
        EXPECT_EQ(movie->releaseDateString(), c.month);
        EXPECT_EQ(movie->viewingDateString(), c.whole);

        std::optional<std::string> details = movie->templateInputDocument({"/t", "a.xsl", "a.css"});
        ASSERT_TRUE(details);
        auto shown = platform::xml::XmlDocument::parse(*details);
        ASSERT_TRUE(shown) << shown.error;
        auto parsed = platform::xml::XmlDocument::parse(fileForm(*movie));
        ASSERT_TRUE(parsed) << parsed.error;
        const std::pair<const char*, const char*> dates[] = {
            {"releasedate", c.whole}, {"dvdreleasedate", c.month}, {"viewingdate", c.whole}, {"purchasedate", c.whole}};
        for (const auto& [element, text] : dates) {
            const std::string path = std::string("string(//movie/") + element + "/date)";
            EXPECT_EQ(shown.document->xpathString(path), text) << element;
            EXPECT_EQ(parsed.document->root().xpathString(std::string("string(") + element + "/date)"),
                      text == c.whole ? "September 8, 2024" : "March 2023")
                << element;
            EXPECT_EQ(shown.document->xpathString(std::string("string(//movie/") + element + "/year/displayname)"),
                      text == c.whole ? "2024" : "2023")
                << element;
        }
    }
    CBModelEnvironment::setTemplateContextProvider(nullptr);
}

}  // namespace
}  // namespace trovex
