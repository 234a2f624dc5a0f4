// Three computers of one account in different zones and languages, syncing in turn through the stand-in: what
// travels in the cloud form is the same text on each, so no field is reported changed that nobody changed, and
// an edit on any of them survives a clash with the others.
#include <gtest/gtest.h>

#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/model/CBCollectible.h"
#include "core/model/CBItem.h"
#include "core/moviemodel/CBDisc.h"
#include "core/moviemodel/CBEpisode.h"
#include "core/moviemodel/CBMovie.h"
#include "core/sync/CBCloudSyncController.h"
#include "support/CloudSyncDatabases.h"
#include "support/LocaleScope.h"

namespace trovex {
namespace {

using platform::Value;

// The local time zone of the C library and of ICU while it lives; the one before comes back after.
class ZoneScope {
public:
    explicit ZoneScope(const char* zone) : saved_(icu::TimeZone::createDefault()) {
        if (const char* tz = std::getenv("TZ")) savedTZ_ = tz;
        setenv("TZ", zone, 1);
        tzset();
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone)));
    }
    ~ZoneScope() {
        if (savedTZ_)
            setenv("TZ", savedTZ_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        icu::TimeZone::adoptDefault(saved_);
    }
    ZoneScope(const ZoneScope&) = delete;
    ZoneScope& operator=(const ZoneScope&) = delete;

private:
    icu::TimeZone* saved_;
    std::optional<std::string> savedTZ_;
};

struct SaidLines : CloudSyncDelegate {
    std::mutex mutex;
    std::vector<std::string> lines;
    void logMessage(const std::string& text, bool) override {
        std::lock_guard lock(mutex);
        lines.push_back(text);
    }
    std::string all() {
        std::lock_guard lock(mutex);
        std::string out;
        for (const std::string& line : lines) out += line + "\n";
        lines.clear();
        return out;
    }
};

class CloudSyncLocalesTest : public testsupport::CloudSyncDatabasesTest {
protected:
    CloudSyncLocalesTest() : CloudSyncDatabasesTest("trovex-cloudsync-locales") {}

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(CloudSyncDatabasesTest::SetUp());
        sync_->setSyncDelegate(&said_);
    }
    void TearDown() override {
        CloudSyncDatabasesTest::TearDown();
        locale_.reset();
        zone_.reset();
    }

    // The computer's database open, in its zone and language: New York in English, Auckland in German,
    // Santiago in Spanish.
    void on(const std::string& computer) {
        closeDatabase();
        locale_.reset();
        zone_.reset();
        const char* zone = computer == "NewYork"    ? "America/New_York"
                           : computer == "Auckland" ? "Pacific/Auckland"
                                                    : "America/Santiago";
        const char* locale = computer == "NewYork" ? "en_US" : computer == "Auckland" ? "de_DE" : "es_CL";
        zone_ = std::make_unique<ZoneScope>(zone);
        locale_ = std::make_unique<testsupport::LocaleScope>(locale);
        ASSERT_NO_FATAL_FAILURE(open(computer));
    }

    CBMovie* movie() {
        for (const auto& object : document_->allRootObjects())
            if (auto* m = dynamic_cast<CBMovie*>(object.get()); m && m->title() == "Harbor Nights") return m;
        ADD_FAILURE() << "no movie Harbor Nights";
        return nullptr;
    }
    // The episode at that place in the series (the cloud form carries the episodes in their order).
    CBEpisode* episode(size_t place) {
        CBMovie* series = movie();
        if (!series) return nullptr;
        std::vector<CBEpisode*> all;
        for (const CBDisc* disc : series->discsByRank())
            for (CBEpisode* e : disc->episodesByRank()) all.push_back(e);
        if (place < all.size()) return all[place];
        ADD_FAILURE() << "no episode " << place;
        return nullptr;
    }
    void saveChanged() {
        CBMovie* series = movie();
        ASSERT_TRUE(series);
        series->setDirty(true, false);
        ASSERT_TRUE(document_->saveDocument());
    }
    // "seen year-month-day" of each episode as the store holds it, in their order.
    std::vector<std::string> storedEpisodes() {
        return stored(
            "SELECT COALESCE(SeenIt, 0) || ' ' || COALESCE(ViewingYear, '') || '-' || COALESCE(ViewingMonth, '') || "
            "'-' || COALESCE(ViewingDay, '') FROM Item WHERE _entity = (SELECT number FROM _entities WHERE name = "
            "'Episode') ORDER BY Rank");
    }

    SaidLines said_;
    std::unique_ptr<ZoneScope> zone_;
    std::unique_ptr<testsupport::LocaleScope> locale_;
};

TEST_F(CloudSyncLocalesTest, EpisodesTravelUnchangedAndAnEditSurvivesAClashAcrossLanguages) {
    // New York makes the series, both episodes seen, and sends it up; the others take it down.
    ASSERT_NO_FATAL_FAILURE(on("NewYork"));
    {
        auto object = CBItem::newObjectWithEntityName("Movie", document_->managedObjectContext().get());
        auto* series = dynamic_cast<CBMovie*>(object.get());
        ASSERT_TRUE(series);
        series->setTitle("Harbor Nights");
        auto disc = CBItem::newObjectWithEntityName("Disc", document_->managedObjectContext().get());
        dynamic_cast<CBDisc&>(*disc).setMovie(series);
        int64_t rank = 0;
        for (const char* title : {"Pilot", "Storm"}) {
            auto made = CBItem::newObjectWithEntityName("Episode", document_->managedObjectContext().get());
            auto* e = dynamic_cast<CBEpisode*>(made.get());
            ASSERT_TRUE(e);
            e->setTitle(title);
            e->setRank(++rank);
            e->setSeenIt(true);
            e->setViewingYear("2023");
            e->setViewingMonth("9");
            e->setViewingDay(rank == 1 ? "3" : "10");
            e->setDisc(dynamic_cast<CBDisc*>(disc.get()));
        }
        series->setDirty(true, false);
        ASSERT_TRUE(document_->saveDocument());
        document_->setPreference(Value(int64_t{0}), "kSyncPersistLastUpdateCount");
    }
    ASSERT_TRUE(syncOnce());
    const std::vector<std::string> bothSeen = {"1 2023-9-3", "1 2023-9-10"};
    for (const char* computer : {"Auckland", "Santiago"}) {
        ASSERT_NO_FATAL_FAILURE(on(computer));
        ASSERT_TRUE(syncOnce());
        EXPECT_EQ(storedEpisodes(), bothSeen) << computer;
    }

    // Plain updates in turn: each names only the field that was changed.
    const std::vector<std::pair<const char*, const char*>> notes = {
        {"Auckland", "Gesehen"}, {"Santiago", "Visto"}, {"NewYork", "Seen"}};
    for (size_t i = 0; i < notes.size(); ++i) {
        const auto& [computer, note] = notes[i];
        ASSERT_NO_FATAL_FAILURE(on(computer));
        ASSERT_TRUE(syncOnce());
        said_.all();
        movie()->setNotes(note);
        ASSERT_NO_FATAL_FAILURE(saveChanged());
        ASSERT_TRUE(syncOnce());
        const std::string next = notes[(i + 1) % notes.size()].first;
        ASSERT_NO_FATAL_FAILURE(on(next));
        ASSERT_TRUE(syncOnce());
        const std::string lines = said_.all();
        EXPECT_NE(lines.find("Harbor Nights updated from the other computer: Notes"), std::string::npos)
            << computer << " to " << next << ":\n"
            << lines;
        EXPECT_EQ(lines.find("Episodes"), std::string::npos) << computer << " to " << next << ":\n" << lines;
    }

    // A clash: Auckland marks the pilot not seen; Santiago, not synced since, rates the series. Both edits hold
    // on all three computers, and nothing is said to have changed on both.
    ASSERT_NO_FATAL_FAILURE(on("Santiago"));
    ASSERT_TRUE(syncOnce());
    ASSERT_NO_FATAL_FAILURE(on("Auckland"));
    ASSERT_TRUE(syncOnce());
    CBEpisode* pilot = episode(0);
    ASSERT_TRUE(pilot);
    pilot->setSeenIt(false);
    for (const char* key : {"ViewingYear", "ViewingMonth", "ViewingDay"}) pilot->setValueForKey(Value(), key);
    ASSERT_NO_FATAL_FAILURE(saveChanged());
    ASSERT_TRUE(syncOnce());
    ASSERT_NO_FATAL_FAILURE(on("Santiago"));
    movie()->setMyRating(4);
    ASSERT_NO_FATAL_FAILURE(saveChanged());
    said_.all();
    ASSERT_TRUE(syncOnce());
    const std::string clash = said_.all();
    EXPECT_EQ(clash.find("changed on both"), std::string::npos) << clash;
    const std::vector<std::string> pilotNotSeen = {"0 --", "1 2023-9-10"};
    for (const char* computer : {"Santiago", "NewYork", "Auckland", "Santiago"}) {
        ASSERT_NO_FATAL_FAILURE(on(computer));
        ASSERT_TRUE(syncOnce());
        EXPECT_EQ(storedEpisodes(), pilotNotSeen) << computer;
        EXPECT_EQ(stored("SELECT MyRating FROM Item WHERE Title = 'Harbor Nights'"), std::vector<std::string>{"4"})
            << computer;
    }
}

}  // namespace
}  // namespace trovex
