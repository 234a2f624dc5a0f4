/*
 * Runs the movie loader and single parse hooks on fixture files and small inline elements, then
 * checks the fields, tags, loans and borrowers left in the store. Loans are identified by their
 * hash: the cloud merge updates matching loans, creates new ones when overriding and drops those
 * the cloud lacks. Tests about days and merge order write a store under one time zone and read it
 * back in a separate run, so they see what was saved and not objects still in memory.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "MovieTestFixture.h"
#include "core/model/CBItem.h"
#include "core/model/CBLoan.h"
#include "core/model/CBLoaner.h"
#include "core/model/CBModelEnvironment.h"
#include "core/model/CBTag.h"
#include "core/model/transformers/CBValueTransformers.h"
#include "core/moviemodel/CBMovie.h"
#include "core/moviemodel/CBMovieModel.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "core/registry/CBRegistries.h"
#include "platform/CalendarDay.h"
#include "platform/DateFormat.h"
#include "platform/UserDefaults.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "platform/xml/XmlDocument.h"
#include "support/LocaleScope.h"
#include "support/TestFiles.h"
#include "support/TimeZoneChild.h"
#include "trovex/BuildPaths.h"

// The collectible's parse hooks, run by the generic loader over the movie's rows and key lists with the
// fixture files under tests/fixtures/model: an imported movie file and the loans of a cloud item.

namespace trovex {
namespace {

using platform::ManagedObjectContext;
using platform::xml::XmlDocument;
using platform::xml::XmlNode;
using testsupport::runInTimeZone;

// An empty text counts as a missing fixture, so a wrong path is reported by file name before the
// XML parse fails on it.
std::string modelFixtureText(const std::string& name) {
    std::string text = testsupport::readFile(std::string(TROVEX_SOURCE_DIR) + "/tests/fixtures/model/" + name);
    EXPECT_FALSE(text.empty()) << "missing fixture " << name;
    return text;
}

// The day a file names, kept as a whole day.
platform::Date wholeDay(int year, int month, int day) {
    // The calendar day is dereferenced without a check, so callers must name a day that exists.
    return platform::wholeDayDate(*platform::CalendarDay::of(year, month, day));
}

class CollectibleParseHooksTest : public moviemodeltest::MovieTestFixture {
protected:
    CollectibleParseHooksTest() : MovieTestFixture({.folderName = "trovex-collectible-hooks"}) {}

    // Makes a loan that is already in the movie's history, as if stored before the load. The title
    // "old " plus the hash lets a test tell whether an update replaced it.
    CBLoan* newLoan(CBMovie* movie, const std::string& hash) {
        auto object = CBItem::newObjectWithEntityName("Loan", context.get());
        // The raw pointer returned below stays usable because keep holds a reference to the
        // object.
        keep.push_back(object);
        auto* loan = dynamic_cast<CBLoan*>(object.get());
        loan->setConnectHash(hash);
        loan->setTitle("old " + hash);
        movie->addRelatedObject(loan, "LoanHistory");
        return loan;
    }
    // Sorted, so that the expectations do not depend on the order in which the history lists its
    // loans.
    static std::vector<std::string> hashes(const CBMovie& movie) {
        std::vector<std::string> out;
        for (CBLoan* loan : movie.loanHistory()) out.push_back(loan->connectHashStringFromNotes());
        std::sort(out.begin(), out.end());
        return out;
    }
    // A failed ASSERT leaves only this helper and the calling test runs on, so its later checks
    // may then fail as well.
    void load(CBMovie* movie, const std::string& name, const char* path, CBQueryType type, bool override = true) {
        auto parsed = XmlDocument::parse(modelFixtureText(name));
        ASSERT_TRUE(parsed) << parsed.error;
        XmlNode element = parsed.document->firstXPath(path);
        ASSERT_TRUE(element) << path;
        movie->loadFromXMLRootItemNodeandOverrideFlag(element, type, override);
    }
    void loadImport(CBMovie* movie) {
        load(movie, "import-movie.xml", "/movieinfo/movielist/movie", CBQueryType::ImportFile);
    }
    void loadCloud(CBMovie* movie, bool override = true) {
        load(movie, "cloud-loans.xml", "/item", CBQueryType::CloudItem, override);
    }
};

// Covers one import from end to end. Values that must not be taken over matter as much as the
// filled ones: the id 0, the empty poster location and the due date without a day.
TEST_F(CollectibleParseHooksTest, AnImportedFileFillsTheCollectibleFields) {
    CBMovie* movie = newMovie();
    movie->setKwoid("-999");
    movie->setLastEditDate(std::nullopt);
    // Processes the changes made by the setup first, so they are not still pending when the load
    // begins.
    context->processPendingChanges();
    loadImport(movie);

    EXPECT_EQ(movie->kwoid(), "-999") << "an id of 0 keeps the never-link marker";
    EXPECT_EQ(movie->collectionStatus(), 1);
    EXPECT_EQ(movie->myRating(), 4);
    EXPECT_TRUE(movie->lastEditDate());
    // The path contains a space, "#" and "%", which must arrive as plain characters and not be cut
    // or escaped as in a URL.
    EXPECT_EQ(movie->coverFront(), "/covers/Night Harbor#%.jpg");
    EXPECT_EQ(movie->coverBack(), "/covers/back.jpg");
    EXPECT_EQ(movie->coverMoviePoster(), "") << "an empty location is not remembered";
    EXPECT_DOUBLE_EQ(movie->purchasePrice(), 1234.56);
    EXPECT_DOUBLE_EQ(movie->currentValue(), 12.5);
    std::vector<std::string> tags;
    for (CBTag* tag : movie->tags()) tags.push_back(tag->displayName());
    std::sort(tags.begin(), tags.end());
    // A file's text is taken as the parser gives it: the "&amp;" the user typed stays.
    EXPECT_EQ(tags, (std::vector<std::string>{"Favourite", "Tom &amp; Jerry"}));
    EXPECT_TRUE(movie->didUpdate());

    // This and the next assertion stop the test before the loan pointer is used, should no loan
    // have been read.
    ASSERT_EQ(movie->loanHistory().size(), 1u);
    CBLoan* loan = movie->lastLoan();
    ASSERT_TRUE(loan);
    EXPECT_EQ(loan->connectHashStringFromNotes(), "loan-hash-1");
    EXPECT_EQ(loan->notesString(), "Back soon");
    EXPECT_EQ(loan->title(), "Night Harbor");
    ASSERT_TRUE(loan->loaner());
    EXPECT_EQ(loan->loaner()->displayName(), "Ann Example");
    EXPECT_EQ(loan->loanDate(), wholeDay(2012, 5, 3));
    EXPECT_FALSE(loan->dueDate()) << "a date without its day is not read";
    EXPECT_EQ(loan->collectibleLast(), movie);
}

// The second import must find what the first one made: the loan by its hash, the borrower and both
// tags. Counting all Loan and Loaner objects also catches a duplicate that is no longer attached
// to the movie.
TEST_F(CollectibleParseHooksTest, ImportingTheSameLoanTwiceKeepsOneLoan) {
    CBMovie* movie = newMovie();
    loadImport(movie);
    loadImport(movie);
    EXPECT_EQ(hashes(*movie), std::vector<std::string>{"loan-hash-1"});
    EXPECT_EQ(all("Loan").size(), 1u);
    EXPECT_EQ(all("Loaner").size(), 1u);
    EXPECT_EQ(movie->tags().size(), 2u);
}

TEST_F(CollectibleParseHooksTest, LoansAndLastEditAreLeftWithoutOverride) {
    CBMovie* movie = newMovie();
    movie->setLastEditDate(std::nullopt);
    load(movie, "import-movie.xml", "/movieinfo/movielist/movie", CBQueryType::ImportFile, false);
    EXPECT_TRUE(movie->loanHistory().empty());
    // The load changed other values, so the edit date is stamped all the same, by the load itself.
    EXPECT_TRUE(movie->didUpdate());
}

// The movie starts with a, b and c and the cloud item holds b and d. So b is updated in place, d
// is created, and a and c go.
TEST_F(CollectibleParseHooksTest, CloudLoansAreMergedByHash) {
    CBMovie* movie = newMovie();
    newLoan(movie, "a");
    CBLoan* b = newLoan(movie, "b");
    // Makes b the current loan, so the merge has to move that role away once b turns out to be
    // returned.
    movie->setLastLoan(b);
    newLoan(movie, "c");
    loadCloud(movie);

    EXPECT_EQ(hashes(*movie), (std::vector<std::string>{"b", "d"})) << "a and c are absent from the cloud";
    // Counts the objects in the store and not just the history, so a and c must be deleted and not
    // merely detached.
    EXPECT_EQ(all("Loan").size(), 2u);
    EXPECT_EQ(b->notesString(), "updated in the cloud");
    EXPECT_EQ(b->title(), "old b") << "an update without a title keeps the loan's title";
    EXPECT_EQ(b->returnDate(), wholeDay(2020, 4, 5));
    EXPECT_EQ(b->loaner()->displayName(), "Bea Example");
    EXPECT_NE(movie->lastLoan(), b) << "a loan returned in the cloud is no longer the current one";

    CBLoan* d = nullptr;
    // The new loan is looked up by hash because the history's order is not relied on.
    for (CBLoan* loan : movie->loanHistory())
        if (loan->connectHashStringFromNotes() == "d") d = loan;
    ASSERT_TRUE(d);
    EXPECT_EQ(d->title(), "New loan");
    EXPECT_EQ(d->loanDate(), wholeDay(2021, 1, 2));
    EXPECT_EQ(movie->lastLoan(), d);

    // The same cloud item again changes nothing.
    loadCloud(movie);
    // A repeated merge has to match d, created by the first pass, by its hash instead of adding it
    // again.
    EXPECT_EQ(hashes(*movie), (std::vector<std::string>{"b", "d"}));
    EXPECT_EQ(all("Loan").size(), 2u);
}

// A hash that merely contains another one is a different loan.
TEST_F(CollectibleParseHooksTest, CloudLoansMatchWholeHashes) {
    CBMovie* movie = newMovie();
    // "xb1" contains "b" and "dd" contains "d". A substring match would take them for the cloud's
    // loans, while a whole match removes both and creates b and d.
    newLoan(movie, "xb1");
    newLoan(movie, "dd");
    loadCloud(movie);
    EXPECT_EQ(hashes(*movie), (std::vector<std::string>{"b", "d"}));
    EXPECT_EQ(all("Loan").size(), 2u);
}

// Hashes match without regard to case, so "b" and "B" are one loan, and the merge leaves a single
// b beside the new d.
TEST_F(CollectibleParseHooksTest, DuplicateLoansOfOneHashBecomeOne) {
    CBMovie* movie = newMovie();
    newLoan(movie, "b");
    newLoan(movie, "B");
    loadCloud(movie);
    EXPECT_EQ(hashes(*movie), (std::vector<std::string>{"b", "d"}));
}

// Without override the existing b survives the merge, but the cloud's d is not added.
TEST_F(CollectibleParseHooksTest, NewCloudLoansNeedOverride) {
    CBMovie* movie = newMovie();
    newLoan(movie, "b");
    loadCloud(movie, false);
    EXPECT_EQ(hashes(*movie), std::vector<std::string>{"b"}) << "d is created only while values are overridden";
}

// A loan day read from a file in Tokyo is the loan day the collection shows and writes in every zone it is opened
// in afterwards, 19 hours west included.
TEST_F(CollectibleParseHooksTest, ALoanDayFromAFileStaysWhenTheCollectionMovesWest) {
    // Both the writing run and the reading runs open this name, which is how the loan passes from
    // one to the other.
    const std::string storeName = "loans-travel.sqlite";
    // The outcome comes back as text, so each way of failing returns its own words and the
    // assertion below can show them.
    std::string written = runInTimeZone("Asia/Tokyo", [&]() -> std::string {
        auto store = openStore(storeName);
        auto object = CBItem::newObjectWithEntityName("Movie", store.get());
        auto* movie = dynamic_cast<CBMovie*>(object.get());
        load(movie, "import-movie.xml", "/movieinfo/movielist/movie", CBQueryType::ImportFile);
        platform::StoreError error;
        if (movie->loanHistory().size() != 1) return "no loan read";
        return store->save(&error) ? "saved" : "not saved: " + error.message;
    });
    ASSERT_EQ(written, "saved");
    // Midnight of 3 May in Tokyo is 05:00 on 2 May in Honolulu, so a day kept as a plain instant
    // would slip back by one there. Kiritimati, five hours ahead of Tokyo, checks the other
    // direction.
    for (const char* zone : {"Pacific/Honolulu", "Asia/Tokyo", "Pacific/Kiritimati"}) {
        std::string seen = runInTimeZone(zone, [&]() -> std::string {
            // The month name and the order of the shown date depend on the locale, so it is fixed
            // for the expected "May 3, 2012".
            const testsupport::LocaleScope english("en_US");
            auto store = openStore(storeName);
            platform::StoreError error;
            auto loans = store->executeFetchRequest(platform::FetchRequest("Loan"), &error);
            auto* loan = loans.size() == 1 ? dynamic_cast<CBLoan*>(loans.front().get()) : nullptr;
            if (!loan) return "no loan stored";
            std::string file;
            loan->exportXMLToString(file);
            auto parsed = XmlDocument::parse(file);
            if (!parsed) return "unreadable loan element";
            // Joins the shown day, the sort text and the exported date and day, so one comparison
            // covers all four. A missing value becomes "-" and does not vanish from the text.
            return loan->loanDateString() + "|" + loan->loanDateSortString() + "|" +
                   parsed.document->root().xpathString("string(loandate/date)").value_or("-") + "|" +
                   parsed.document->root().xpathString("string(loandate/day)").value_or("-");
        });
        EXPECT_EQ(seen, "May 3, 2012|2012-05-03|2012-05-03|03") << zone;
    }
}

// Two computers lent one movie: the two clocks' days decide nothing, whatever the hour the loan here was made and
// the zone it was made in. The loan here the cloud has not had yet goes up after the other computer's and stays
// open; one this computer already agreed on with the cloud came before the other computer's new one and is returned.
TEST_F(CollectibleParseHooksTest, MergedLoansAreOrderedByTheirWayThroughTheCloud) {
    // Only hereAgreed decides the outcome. With it false the loan here stays open even when the
    // other day is 4 December, a day later; with it true the loan here is returned even when the
    // other day is 2 December, a day earlier.
    struct Case {
        const char* zone;
        const char* theirDay;
        bool hereAgreed;
        const char* kept;
    } cases[] = {
        {"Europe/Berlin", "2026-12-03", false, "Here open|There returned"},
        {"America/Los_Angeles", "2026-12-03", false, "Here open|There returned"},
        {"Pacific/Auckland", "2026-12-03", false, "Here open|There returned"},
        {"Europe/Berlin", "2026-12-04", false, "Here open|There returned"},
        {"Pacific/Auckland", "2026-12-02", false, "Here open|There returned"},
        {"Europe/Berlin", "2026-12-02", true, "Here returned|There open"},
        {"Pacific/Auckland", "2026-12-04", true, "Here returned|There open"},
    };
    int run = 0;
    for (const Case& c : cases) {
        // Each case gets its own store, since the read-back fetches every Loan and would otherwise
        // pick up those of earlier cases.
        const std::string storeName = "merge-" + std::to_string(run++) + ".sqlite";
        std::string written = runInTimeZone(c.zone, [&]() -> std::string {
            auto store = openStore(storeName);
            auto object = CBItem::newObjectWithEntityName("Movie", store.get());
            auto* movie = dynamic_cast<CBMovie*>(object.get());
            auto made = CBItem::newObjectWithEntityName("Loan", store.get());
            auto* here = dynamic_cast<CBLoan*>(made.get());
            here->setConnectHash("here");
            auto borrower = CBItem::newObjectWithEntityName("Loaner", std::string("Here"), store.get());
            here->setLoaner(dynamic_cast<CBLoaner*>(borrower.get()));
            // Lent here at 09:00 on 3 December.
            here->setLoanDate(platform::parseDate("2026-12-03 09:00", "yyyy-MM-dd HH:mm"));
            movie->addRelatedObject(here, "LoanHistory");
            // The loan here is the movie's current one before the merge, so the merge must decide
            // which of two open loans keeps that place.
            movie->setLastLoan(here);
            const std::string day(c.theirDay);
            // The day is cut by position, which needs the form yyyy-MM-dd: "2026-12-03" gives
            // 2026, 12 and 03.
            auto parsed = XmlDocument::parse(
                "<loans><loan><hash>there</hash><loanedto><displayname>There</displayname></loanedto><loandate><year>" +
                day.substr(0, 4) + "</year><month>" + day.substr(5, 2) + "</month><day>" + day.substr(8, 2) +
                "</day></loandate></loan></loans>");
            if (!parsed) return "unreadable";
            // The second argument holds the hashes this computer had already agreed on with the
            // cloud. An empty set marks "here" as new to the cloud, so it counts as the later
            // loan.
            movie->mergeCloudLoans(parsed.document->root(),
                                   c.hereAgreed ? std::set<std::string>{"here"} : std::set<std::string>{});
            platform::StoreError error;
            return store->save(&error) ? "saved" : "not saved: " + error.message;
        });
        // Stops at the first case that could not be written, as there would be nothing meaningful
        // to read back.
        ASSERT_EQ(written, "saved") << c.zone;
        // Read back by another process, as the collection is opened again.
        std::string seen = runInTimeZone(c.zone, [&]() -> std::string {
            auto reopened = openStore(storeName);
            platform::StoreError error;
            std::vector<std::string> states;
            for (const auto& loaded : reopened->executeFetchRequest(platform::FetchRequest("Loan"), &error)) {
                auto* loan = dynamic_cast<CBLoan*>(loaded.get());
                states.push_back((loan->loaner() ? loan->loaner()->displayName() : "?") +
                                 (loan->isReturned() ? " returned" : " open"));
            }
            // The fetch is given no order, so the states are sorted, which puts "Here" before
            // "There" as in the expected text.
            std::sort(states.begin(), states.end());
            std::string out;
            for (const std::string& state : states) out += (out.empty() ? "" : "|") + state;
            return out;
        });
        EXPECT_EQ(seen, c.kept) << c.zone << " " << c.theirDay << (c.hereAgreed ? " agreed" : "");
    }
}

// The hooks are called directly on single elements. A listid counts from 1 and the status from 0,
// so 5 becomes 4, while 0 stays 0 and does not go negative. An element without a listid leaves the
// status as it was.
TEST_F(CollectibleParseHooksTest, CollectionStatusAndOnLineIdCases) {
    struct Case {
        const char* element;
        int64_t before;
        int64_t after;
    } statuses[] = {
        {"<collectionstatus listid='0'/>", 3, 0},
        {"<collectionstatus listid='5'/>", 0, 4},
        {"<collectionstatus>On Order</collectionstatus>", 2, 2},
    };
    CBMovie* movie = newMovie();
    for (const Case& c : statuses) {
        auto parsed = XmlDocument::parse(c.element);
        ASSERT_TRUE(parsed);
        // One movie serves all the cases, so the starting value is set anew each time and no
        // result leaks into the next case.
        movie->setCollectionStatus(c.before);
        movie->parseCollectionStatus(parsed.document->root());
        EXPECT_EQ(movie->collectionStatus(), c.after) << c.element;
    }
    struct IdCase {
        const char* before;
        const char* text;
        const char* after;
    } ids[] = {{"-999", "0", "-999"}, {"1234", "0", "0"}, {"-999", "77", "77"}};
    for (const IdCase& c : ids) {
        auto parsed = XmlDocument::parse(std::string("<bpmovieid>") + c.text + "</bpmovieid>");
        ASSERT_TRUE(parsed);
        movie->setKwoid(c.before);
        movie->parseKWOID(parsed.document->root());
        EXPECT_EQ(movie->kwoid(), c.after) << c.before << " with " << c.text;
    }
    movie->setMyRating(3);
    // An empty node resets the rating from 3 to 0, unlike the status, which is kept when its
    // listid is absent.
    movie->parseMyRating(XmlNode());
    EXPECT_EQ(movie->myRating(), 0);
}

}  // namespace
}  // namespace trovex
