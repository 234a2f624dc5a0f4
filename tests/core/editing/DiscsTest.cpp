#include <gtest/gtest.h>

#include <map>

#include "EditingTestSupport.h"
#include "core/editing/CBEditDiscs.h"
#include "core/moviemodel/CBDisc.h"
#include "core/moviemodel/CBEditCopies.h"
#include "core/moviemodel/CBEpisode.h"
#include "core/moviemodel/CBFeature.h"
#include "core/moviemodel/CBFileOpener.h"
#include "core/moviemodel/CBStorageDevice.h"
#include "support/RecordingFileOpener.h"
#include "support/ScriptedMessageService.h"

namespace trovex {
namespace {

using platform::Value;

class DiscsTest : public editingtest::EditingTest {
protected:
    void SetUp() override {
        EditingTest::SetUp();
        setDefault("kPreferencesConfirmOnCancel", Value(int64_t{0}));
        // The edited movie starts without discs.
        CBMovie* m = movie("Action Town");
        while (!m->discs().empty()) m->removeDisc(m->discsByRank().front());
        ASSERT_TRUE(document().saveDocument());
    }
    // The edited movie's discs as "title:rank" and its episodes as "disc rank/episode rank #number".
    std::vector<std::string> discs(CBMovie* m) {
        std::vector<std::string> out;
        for (CBDisc* d : m->discsByRank()) out.push_back(d->title() + ":" + std::to_string(d->rank()));
        return out;
    }
    std::vector<std::string> episodes(CBMovie* m) {
        std::vector<std::string> out;
        for (CBDisc* d : m->discsByRank())
            for (CBEpisode* e : d->episodesByRank())
                out.push_back(std::to_string(d->rank()) + "/" + std::to_string(e->rank()) + " #" + e->sequenceNumber());
        return out;
    }
    // The movie given two discs of three and two episodes in this edit.
    CBMovie* twoDiscs(CBEditItemWithOutlets& w) {
        CBMovie* m = movie("Action Town");
        w.addDisc();
        w.addDisc();
        w.chooseDisc(0);
        for (int i = 0; i < 3; ++i) w.discs().addEpisode();
        w.chooseDisc(1);
        for (int i = 0; i < 2; ++i) w.discs().addEpisode();
        return m;
    }
};

TEST_F(DiscsTest, AddMoveAndRenumberAcrossDiscs) {
    CBEditItemWithOutlets& w = edit({"Action Town"});
    CBMovie* m = twoDiscs(w);
    ASSERT_EQ(w.discs().discs().size(), 2u);
    EXPECT_EQ(discs(m), (std::vector<std::string>{"Disc 1:1", "Disc 2:2"}));
    EXPECT_EQ(episodes(m), (std::vector<std::string>{"1/1 #1", "1/2 #2", "1/3 #3", "2/1 #4", "2/2 #5"}));

    w.chooseDisc(0);
    ASSERT_EQ(w.discs().episodes().size(), 3u);
    w.discs().moveEpisode(w.discs().episodes()[1], 1);  // episode 2 to the second disc
    EXPECT_EQ(episodes(m), (std::vector<std::string>{"1/1 #1", "1/2 #2", "2/1 #3", "2/2 #4", "2/3 #5"}));
    EXPECT_EQ(w.discs().episodes().size(), 2u);
    EXPECT_EQ(w.discs().episodes()[1]->value("SequenceNumber").stringValue(), "2");
    w.discs().moveEpisode(w.discs().episodes()[0], 0);  // its own disc: nothing moves
    EXPECT_EQ(w.discs().episodes().size(), 2u);

    // Removing the middle episode of five selects the one now in its place.
    w.chooseDisc(1);
    w.discs().addEpisode();
    w.discs().addEpisode();
    ASSERT_EQ(w.discs().episodes().size(), 5u);
    auto third = w.discs().episodes()[3];
    EXPECT_EQ(w.discs().removeEpisode(w.discs().episodes()[2]), 2);
    EXPECT_EQ(w.discs().episodes()[2], third);
    EXPECT_EQ(third->episode()->rank(), 3);
    EXPECT_EQ(w.discs().removeEpisode(w.discs().episodes().back()), 2);  // the last: the new last
    w.commitWindow();
    EXPECT_EQ(episodes(m), (std::vector<std::string>{"1/1 #1", "1/2 #2", "2/1 #3", "2/2 #4", "2/3 #5"}));
    EXPECT_FALSE(context().hasChanges());
}

// Move Up and Move Down and a drag of rows: the episodes' order, their stored ranks and their sequence numbers
// through both discs, and the rows the moved episodes hold afterwards.
TEST_F(DiscsTest, EpisodesMovedUpDownAndDraggedAreRankedAndRenumbered) {
    struct Case {
        const char* what;
        std::vector<size_t> rows;
        enum { Up, Down, Drop } how;
        size_t dropAt;
        std::vector<int> order;  // the episodes by their first ranks
        std::vector<size_t> rowsAfter;
    };
    const Case cases[] = {
        {"second and third up", {1, 2}, Case::Up, 0, {2, 3, 1, 4}, {0, 1}},
        {"first and second up: held at the top", {0, 1}, Case::Up, 0, {1, 2, 3, 4}, {0, 1}},
        {"first and second down as a block", {0, 1}, Case::Down, 0, {3, 1, 2, 4}, {1, 2}},
        {"last down: held at the bottom", {3}, Case::Down, 0, {1, 2, 3, 4}, {3}},
        {"last dragged onto the first", {3}, Case::Drop, 0, {4, 1, 2, 3}, {0}},
        {"first and third dragged to the end", {0, 2}, Case::Drop, 4, {2, 4, 1, 3}, {2, 3}},
        {"a row past the end moves nothing", {9}, Case::Up, 0, {1, 2, 3, 4}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CBEditItemWithOutlets& w = edit({"Action Town"});
        CBMovie* m = movie("Action Town");
        w.addDisc();
        w.addDisc();
        w.chooseDisc(1);
        for (int i = 0; i < 4; ++i) w.discs().addEpisode();
        std::map<CBEpisode*, int> firstRank;
        for (const auto& e : w.discs().episodes()) firstRank[e->episode()] = static_cast<int>(e->episode()->rank());
        w.chooseDisc(0);
        w.discs().addEpisode();  // the first disc's episode is number 1
        w.chooseDisc(1);
        std::vector<size_t> now = c.how == Case::Drop ? w.discs().reorderEpisodes(c.rows, c.dropAt)
                                                      : w.discs().moveEpisodes(c.rows, c.how == Case::Up);
        EXPECT_EQ(now, c.rowsAfter);
        std::vector<int> order;
        for (CBEpisode* e : m->discsByRank()[1]->episodesByRank()) order.push_back(firstRank[e]);
        EXPECT_EQ(order, c.order);
        EXPECT_EQ(episodes(m), (std::vector<std::string>{"1/1 #1", "2/1 #2", "2/2 #3", "2/3 #4", "2/4 #5"}));
        // The list shows the same order, with the stored numbers.
        for (size_t i = 0; i < w.discs().episodes().size(); ++i)
            EXPECT_EQ(w.discs().episodes()[i]->value("SequenceNumber").stringValue(), std::to_string(i + 2));
        w.cancelWindow();
    }
}

TEST_F(DiscsTest, RemovingADiscChoosesItsNeighbourAndClosesTheRanks) {
    struct Case {
        size_t removed;
        size_t chosenAfter;
        std::vector<std::string> left;
    };
    for (const Case& c : {Case{0, 0, {"Disc 2:1", "Disc 3:2"}}, Case{2, 1, {"Disc 1:1", "Disc 2:2"}},
                          Case{1, 0, {"Disc 1:1", "Disc 3:2"}}}) {
        CBEditItemWithOutlets& w = edit({"Action Town"});
        CBMovie* m = twoDiscs(w);
        w.addDisc();
        w.chooseDisc(c.removed);
        ASSERT_TRUE(w.discs().canRemoveDisc());
        w.removeDisc();
        EXPECT_EQ(w.discs().chosenIndex(), c.chosenAfter) << c.removed;
        EXPECT_EQ(discs(m), c.left) << c.removed;
        w.cancelWindow();
        EXPECT_TRUE(discs(movie("Action Town")).empty());
    }
    CBEditItemWithOutlets& w = edit({"Action Town"});
    CBMovie* m = movie("Action Town");
    w.addDisc();
    EXPECT_FALSE(w.discs().canRemoveDisc());
    w.removeDisc();  // the only disc stays
    EXPECT_EQ(m->discs().size(), 1u);
    w.cancelWindow();
}

// The disc controls write into the copy, the copy into the disc at OK; a feature ticked for the chosen disc goes
// to it through the copy.
TEST_F(DiscsTest, DiscFieldsAndFeaturesAreSavedThroughTheCopy) {
    CBEditItemWithOutlets& w = edit({"Action Town"});
    CBMovie* m = twoDiscs(w);
    w.chooseDisc(0);
    view_->controls["discTitleField"].text = "Feature Disc";
    view_->controls["discStorageSlotField"].text = "A7";
    w.chooseDisc(1);  // the first disc's controls go into its copy
    EXPECT_EQ(w.discs().discs()[0]->value("Title").stringValue(), "Feature Disc");
    ASSERT_FALSE(w.proxies("featuresProxy").empty());
    CBProxyPtr feature = w.proxies("featuresProxy").front();
    const std::string name = feature->lastManagedItem()->valueForKey("DisplayName").stringValue();
    feature->setIsChecked(1);
    view_->controls["discTitleField"].text = "";  // a blank title left for another disc keeps the disc's
    w.chooseDisc(0);
    EXPECT_EQ(w.discs().discs()[1]->value("Title").stringValue(), "Disc 2");
    w.commitWindow();
    std::vector<CBDisc*> stored = m->discsByRank();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0]->title(), "Feature Disc");
    EXPECT_EQ(stored[0]->storageSlot(), "A7");
    EXPECT_EQ(stored[1]->title(), "Disc 2");
    ASSERT_EQ(stored[1]->features().size(), 1u);
    EXPECT_EQ(stored[1]->features().front()->valueForKey("DisplayName").stringValue(), name);
    EXPECT_TRUE(stored[0]->features().empty());
    EXPECT_FALSE(context().hasChanges());
}

// A disc whose edit string does not name its storage device (a path that set the device left it empty) still shows
// the device in the edit, and OK with the box untouched keeps the device.
TEST_F(DiscsTest, AnUntouchedStorageDeviceBoxKeepsTheStoredDevice) {
    CBMovie* m = movie("Action Town");
    CBDisc* disc = m->addNewDisc();
    ASSERT_TRUE(disc);
    disc->setTitle("Side A");
    auto device = std::dynamic_pointer_cast<CBStorageDevice>(
        CBItem::objectWithEntityName("StorageDevice", "DisplayName", Value("Binder 9"), &context()));
    ASSERT_TRUE(device);
    disc->setStorageDevice(device.get());
    disc->unloadTransients();
    ASSERT_TRUE(document().saveDocument());

    CBEditItemWithOutlets& w = edit({"Action Town"});
    w.chooseDisc(0);
    EXPECT_EQ(view_->controls["storageDeviceBox"].text, "Binder 9");
    w.commitWindow();
    EXPECT_EQ(disc->storageDevice(), device.get());
    EXPECT_FALSE(context().hasChanges());
}

TEST_F(DiscsTest, CancelTakesBackNewDiscsAndEpisodes) {
    const std::string before = dump();
    CBEditItemWithOutlets& w = edit({"Action Town"});
    w.addDisc();
    w.discs().addEpisode();
    view_->controls["discTitleField"].text = "Bonus";
    w.cancelWindow();
    EXPECT_FALSE(context().hasChanges());
    EXPECT_EQ(storeDifference(before, dump()), "");
}

// The panel writes an episode only with web addresses, on every path that writes it.
TEST_F(DiscsTest, TheEpisodePanelChecksItsAddressesAndACancelledAddLeavesNothing) {
    CBEditItemWithOutlets& w = edit({"Action Town"});
    CBMovie* m = twoDiscs(w);
    w.chooseDisc(1);
    CBEditDiscs::Episode added = w.discs().addEpisode();
    w.beginEpisode(added);
    EXPECT_EQ(view_->controls["episodeTitleField"].text, "Untitled Episode");
    view_->controls["episodeTitleField"].text = "Pilot";
    view_->controls["episodeRunningTimeField"].text = "42";
    view_->controls["episodeImageUrlField"].text = "ftp://host/x.jpg";
    for (bool renumber : {true, false}) {  // OK, and Next or Previous
        messages_.answerAlert(0);
        EXPECT_FALSE(w.commitEpisode(added, renumber));
        EXPECT_EQ(added->episode()->title(), "Untitled Episode");
    }
    ASSERT_EQ(messages_.alerts().size(), 2u);
    EXPECT_EQ(messages_.alerts()[0].message, "Invalid URL");
    view_->controls["episodeImageUrlField"].text = "WWW.host.org/x.jpg";
    EXPECT_TRUE(w.commitEpisode(added, true));
    EXPECT_EQ(added->episode()->title(), "Pilot");
    EXPECT_EQ(added->episode()->runningTime(), 42);
    EXPECT_EQ(added->episode()->sequenceNumber(), "6");

    CBEditDiscs::Episode another = w.discs().addEpisode();
    w.beginEpisode(another);
    w.cancelEpisode(another, true);
    EXPECT_EQ(w.discs().episodes().size(), 3u);
    w.commitWindow();
    EXPECT_EQ(episodes(m).size(), 6u);
    EXPECT_FALSE(context().hasChanges());
}

TEST(EditDiscs, EpisodeAddressesOpenOnlyAsWebPagesAndFilesOnlyThroughTheOpener) {
    std::vector<std::string> opened;
    CBApplicationDelegate::setWebPageOpener([&opened](const std::string& url) { opened.push_back(url); });
    for (const char* address : {"https://a.org/x", "WWW.a.org", "file:///etc/passwd", "javascript:alert(1)", ""})
        CBEditItemWithOutlets::openEpisodeAddress(address);
    CBApplicationDelegate::setWebPageOpener(nullptr);
    EXPECT_EQ(opened, (std::vector<std::string>{"https://a.org/x", "http://WWW.a.org"}));

    auto opener = std::make_shared<testsupport::RecordingFileOpener>();
    CBFileOpener::setShared(opener);
    testsupport::ScriptedMessageService messages;
    testsupport::TemporaryFolder folder("trovex-episode-file");
    const std::string movieFile = folder.file("episode.mkv");
    ASSERT_TRUE(testsupport::writeFile(movieFile, "x"));
    CBEditItemWithOutlets::openEpisodeMovieFile(movieFile);
    EXPECT_TRUE(messages.alerts().empty());
    // A file that is gone (its drive unplugged) or no file at all is told, with the reason.
    struct Refused {
        std::string address;
        std::string reason;
    };
    for (const Refused& r : {Refused{folder.file("unplugged/missing.mkv"), "cannot be found"},
                             Refused{"https://a.org/x.mkv", "is not a file on this computer"}}) {
        messages.answerAlert(0);
        CBEditItemWithOutlets::openEpisodeMovieFile(r.address);
        ASSERT_FALSE(messages.alerts().empty()) << r.address;
        EXPECT_EQ(messages.alerts().back().message, "The movie file could not be opened.");
        EXPECT_NE(messages.alerts().back().informativeText.find(r.reason), std::string::npos)
            << messages.alerts().back().informativeText;
    }
    EXPECT_EQ(messages.alerts().size(), 2u);
    CBFileOpener::setShared(nullptr);
    EXPECT_EQ(opener->opened, (std::vector<std::string>{"file " + movieFile}));
}

TEST(EditDiscs, AddressesAndSegmentWidths) {
    struct Url {
        const char* text;
        bool valid;
    };
    for (const Url& u : {Url{"", true}, Url{"http://a", true}, Url{"HTTPS://a", true}, Url{"WWW.a.org", true},
                         Url{"ftp://a", false}, Url{"javascript:x", false}, Url{"file:///etc", false}})
        EXPECT_EQ(CBEditDiscs::isValidURLOrEmpty(u.text), u.valid) << u.text;

    EXPECT_TRUE(CBEditDiscs::segmentWidths(301, 0, 0, 10).empty());
    EXPECT_EQ(CBEditDiscs::segmentWidths(301, 3, 1, 10), (std::vector<double>{99, 99, 99}));  // (300 - 3) / 3
    // A long label widens its segment; the others share the rest.
    EXPECT_EQ(CBEditDiscs::segmentWidths(301, 3, 0, 150), (std::vector<double>{150, 73.5, 73.5}));
    EXPECT_EQ(CBEditDiscs::segmentWidths(101, 1, 0, 500), (std::vector<double>{99}));
}

}  // namespace
}  // namespace trovex
