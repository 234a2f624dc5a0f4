// Repairing broken file links: the scan for missing files, the type filter, the manual replacement of a leading
// folder (whole components only), the search of a folder for files of the same name, and the update read back
// from the saved store.
#include <algorithm>
#include <filesystem>

#include "MediaTestSupport.h"
#include "core/media/CBUpdateFileLinksController.h"
#include "core/model/CBItem.h"

namespace trovex::mediatest {
namespace {

namespace fs = std::filesystem;
using platform::Value;

class UpdateFileLinksTest : public MediaTest {
protected:
    void SetUp() override {
        MediaTest::SetUp();
        root_ = folder_.file("disk");
        oldBase_ = root_ + "/old/base";
        newBase_ = root_ + "/new/base";
        lookAlike_ = root_ + "/old/baseX";
        // The movies moved from old/base to new/base; old/baseX is another folder that is gone too.
        fs::create_directories(newBase_ + "/Dramas");
        ASSERT_TRUE(testsupport::writeFile(newBase_ + "/Dramas/a.jpg", "a"));
        ASSERT_TRUE(testsupport::writeFile(newBase_ + "/b.jpg", "b"));
        ASSERT_TRUE(testsupport::writeFile(root_ + "/present.jpg", "here"));
        addCovers("Alpha", oldBase_ + "/Dramas/a.jpg", oldBase_ + "/b.jpg");
        addCovers("Look Alike", lookAlike_ + "/c.jpg");
        addCovers("Fine", root_ + "/present.jpg");
        addCovers("Bare Name", "gone.jpg");
    }
    void addCovers(const std::string& title, const std::string& front, const std::string& back = {}) {
        CBMovie* movie = addMovie(title);
        movie->setValueForKey(Value(front), "FrontCover");
        if (!back.empty()) movie->setValueForKey(Value(back), "BackCover");
        ASSERT_TRUE(document_->saveDocument());
    }
    CBUpdateFileLinksController scanned() {
        CBUpdateFileLinksController controller(*document_, delegate_.registries());
        controller.findMissingFileLinks();
        controller.runToEnd();
        return controller;
    }
    std::vector<std::string> rows(const CBUpdateFileLinksController& controller, const std::string& column) {
        std::vector<std::string> texts;
        for (size_t row = 0; row < controller.rowCount(); ++row) texts.push_back(controller.cellText(row, column));
        return texts;
    }
    void updateAll(CBUpdateFileLinksController& controller) {
        controller.startUpdate(false, {});
        controller.runToEnd();
        EXPECT_TRUE(controller.updateJustEnded());
    }
    std::string covers() {
        return query("SELECT Title, FrontCover, BackCover FROM Item WHERE FrontCover IS NOT NULL ORDER BY Title");
    }
    std::string root_, oldBase_, newBase_, lookAlike_;
};

TEST_F(UpdateFileLinksTest, TheScanListsEveryMissingFileAndFiltersByType) {
    CBUpdateFileLinksController controller = scanned();
    const std::string images = CBFileLink::withoutTrailingSlash(document_->internalCoverDirectory());
    EXPECT_EQ(rows(controller, "itemTitle"), (std::vector<std::string>{"Alpha", "Alpha", "Look Alike", "Bare Name"}));
    EXPECT_EQ(rows(controller, "currentFolder"),
              (std::vector<std::string>{oldBase_, oldBase_ + "/Dramas", lookAlike_, images}));
    EXPECT_EQ(rows(controller, "currentFileName"), (std::vector<std::string>{"b.jpg", "a.jpg", "c.jpg", "gone.jpg"}));
    EXPECT_EQ(controller.typeTitles(), (std::vector<std::string>{"All Types", "Back Cover", "Front Cover"}));
    EXPECT_EQ(controller.cellText(0, "noSuchColumn"), "");

    controller.filterOnType("back cover");
    EXPECT_EQ(rows(controller, "currentFileName"), (std::vector<std::string>{"b.jpg"}));
    // The manual fix and Update All touch only the shown rows.
    controller.applyManualReplacement(oldBase_, newBase_);
    updateAll(controller);
    EXPECT_EQ(controller.nrUpdated(), 1);
    EXPECT_NE(covers().find("Alpha|" + oldBase_ + "/Dramas/a.jpg|" + newBase_ + "/b.jpg\n"), std::string::npos);
    // The rescan keeps the chosen type while it still has rows, and falls back to all when it has none.
    controller.findMissingFileLinks();
    controller.runToEnd();
    EXPECT_EQ(controller.selectedType(), "All Types");
    EXPECT_EQ(controller.rowCount(), 3u);
}

TEST_F(UpdateFileLinksTest, TheManualFixReplacesWholeLeadingFolders) {
    const std::string images = CBFileLink::withoutTrailingSlash(document_->internalCoverDirectory());
    ASSERT_TRUE(testsupport::writeFile(images + "/gone.jpg", "back again"));
    CBUpdateFileLinksController controller = scanned();
    // The shared folder of old/base, old/base/Dramas and old/baseX is old, not the text "old/base".
    EXPECT_EQ(controller.computeManualCurrentBaseFolder(), root_ + "/old");
    fs::remove(images + "/gone.jpg");
    controller.findMissingFileLinks();
    controller.runToEnd();
    controller.filterOnType("Front Cover");
    EXPECT_EQ(controller.computeManualCurrentBaseFolder(), folder_.path());

    // A folder replaced by itself proposes the path already stored: nothing is written or counted.
    EXPECT_EQ(controller.applyManualReplacement(oldBase_, oldBase_), 1u);
    updateAll(controller);
    EXPECT_EQ(controller.updateResultText(),
              "0 files have been updated.\n\n2 not updated: no new folder was proposed for them (c.jpg, gone.jpg)."
              "\n\n1 not updated: the new path is the one stored (a.jpg).");
    // Rows outside the replaced folder get no proposal: writing their old path back would repair nothing.
    EXPECT_EQ(controller.applyManualReplacement(oldBase_, newBase_), 1u);
    EXPECT_EQ(rows(controller, "theNewFolder"), (std::vector<std::string>{newBase_ + "/Dramas", "", ""}));
    EXPECT_EQ(controller.applyManualReplacement(root_ + "/elsewhere", newBase_), 0u);
    EXPECT_EQ(rows(controller, "theNewFolder"), (std::vector<std::string>{newBase_ + "/Dramas", "", ""}));
    controller.filterOnType("All Types");
    EXPECT_EQ(controller.applyManualReplacement(oldBase_ + "/", newBase_), 2u);
    updateAll(controller);
    EXPECT_EQ(controller.nrUpdated(), 2);
    EXPECT_EQ(covers(), "Alpha|" + newBase_ + "/Dramas/a.jpg|" + newBase_ + "/b.jpg\n" + "Bare Name|gone.jpg|\nFine|" +
                            root_ + "/present.jpg|\n" + "Look Alike|" + lookAlike_ + "/c.jpg|\n");
    // Repaired links leave the list at the rescan.
    controller.findMissingFileLinks();
    controller.runToEnd();
    EXPECT_EQ(rows(controller, "itemTitle"), (std::vector<std::string>{"Look Alike", "Bare Name"}));
}

TEST_F(UpdateFileLinksTest, ReplaceLeadingFolderCases) {
    struct Case {
        const char* folder;
        const char* base;
        const char* newBase;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"/Volumes/Movies/Alien", "/Volumes/Movies", "/Media/Films", "/Media/Films/Alien"},
        {"/Volumes/MoviesOld/Alien", "/Volumes/Movies", "/Media/Films", std::nullopt},
        {"/Volumes/Movies", "/Volumes/Movies/", "/Media/Films/", "/Media/Films"},
        {"/Volumes/movies/Alien", "/Volumes/Movies", "/Media", std::nullopt},
        {"/Volumes/Movies/Alien", "/", "/Media", "/Media/Volumes/Movies/Alien"},
        {"/Volumes/Movies/Alien", "", "/Media", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CBUpdateFileLinksController::replaceLeadingFolder(c.folder, c.base, c.newBase), c.expected)
            << c.folder << " in " << c.base;
}

TEST_F(UpdateFileLinksTest, TheSearchProposesTheFolderOfTheBestMatchAndNeverFollowsFolderLinks) {
    // A second b.jpg one level off, and a c.jpg reachable only through a link to a folder.
    fs::create_directories(root_ + "/new/elsewhere");
    ASSERT_TRUE(testsupport::writeFile(root_ + "/new/elsewhere/b.jpg", "other b"));
    fs::create_directories(root_ + "/outside/baseX");
    ASSERT_TRUE(testsupport::writeFile(root_ + "/outside/baseX/c.jpg", "c"));
    fs::create_directory_symlink(root_ + "/outside", root_ + "/new/linked");

    CBUpdateFileLinksController controller = scanned();
    ASSERT_TRUE(controller.startAutomaticSearch(root_ + "/new"));
    EXPECT_FALSE(controller.showsProgressIndicator());
    controller.runToEnd();
    EXPECT_EQ(rows(controller, "theNewFolder"), (std::vector<std::string>{newBase_, newBase_ + "/Dramas", "", ""}));
    updateAll(controller);
    EXPECT_EQ(controller.nrUpdated(), 2);
    // The confirmation counted four: the two without a proposal are named with the reason.
    EXPECT_EQ(controller.confirmationText(false, {}), "This will update 4 file paths. Are you sure?");
    EXPECT_EQ(controller.updateResultText(),
              "2 files have been updated.\n\n2 not updated: no new folder was proposed for them (c.jpg, gone.jpg).");
    EXPECT_EQ(query("SELECT FrontCover, BackCover FROM Item WHERE Title IN ('Alpha', 'Look Alike') ORDER BY Title"),
              newBase_ + "/Dramas/a.jpg|" + newBase_ + "/b.jpg\n" + lookAlike_ + "/c.jpg|\n");

    std::string error;
    EXPECT_FALSE(controller.startAutomaticSearch(root_ + "/no such folder", &error));
    EXPECT_NE(error.find("could not be read"), std::string::npos) << error;
    EXPECT_FALSE(controller.isRunning());
}

TEST_F(UpdateFileLinksTest, SelectedRowsAndCancel) {
    CBUpdateFileLinksController controller = scanned();
    controller.applyManualReplacement(oldBase_, newBase_);
    EXPECT_EQ(controller.confirmationText(true, {0}), "This will update 1 file paths. Are you sure?");
    EXPECT_EQ(controller.confirmationText(false, {1}), "This will update 4 file paths. Are you sure?");
    controller.startUpdate(true, {0});
    controller.runToEnd();
    EXPECT_EQ(controller.nrUpdated(), 1);
    EXPECT_NE(covers().find("Alpha|" + oldBase_ + "/Dramas/a.jpg|" + newBase_ + "/b.jpg\n"), std::string::npos);

    // A cancelled scan keeps what it found so far (a step reads a few hundred items: here all of them).
    controller.findMissingFileLinks();
    EXPECT_TRUE(controller.step());
    controller.stop();
    EXPECT_FALSE(controller.step());
    EXPECT_EQ(rows(controller, "currentFileName"), (std::vector<std::string>{"a.jpg", "c.jpg", "gone.jpg"}));
}

TEST_F(UpdateFileLinksTest, AScanOfManyItemsFindsTheMissingFilesWithoutReadingTheItems) {
    // More items than a step takes: some with their files, some without, some with no path or an empty one.
    constexpr int kMovies = static_cast<int>(CBUpdateFileLinksController::kObjectsPerStep) + 150;
    const std::string shelf = root_ + "/shelf";
    fs::create_directories(shelf);
    std::vector<std::string> missing{"b.jpg", "a.jpg", "c.jpg", "gone.jpg"};  // the fixture's, listed first
    std::vector<std::string> missingInFirstStep = missing;
    std::vector<platform::ManagedObjectPtr> movies;
    for (int i = 0; i < kMovies; ++i) {
        const std::string name = std::to_string(i) + ".jpg";
        auto movie = CBItem::newObjectWithEntityName("Movie", &context());
        ASSERT_TRUE(movie);
        movie->setValueForKey(Value("Movie " + std::to_string(i)), "Title");
        switch (i % 4) {
            case 0:
                ASSERT_TRUE(testsupport::writeFile(shelf + "/" + name, "cover"));
                movie->setValueForKey(Value(shelf + "/" + name), "FrontCover");
                break;
            case 1: movie->setValueForKey(Value(shelf + "/" + name), "FrontCover"); break;
            case 2: break;
            case 3:
                movie->setValueForKey(Value(""), "FrontCover");
                movie->setValueForKey(Value(shelf + "/back-" + name), "BackCover");
                break;
        }
        if (i % 4 == 1 || i % 4 == 3) {
            missing.push_back(i % 4 == 1 ? name : "back-" + name);
            // The fixture's four items come first.
            if (static_cast<size_t>(i + 4) < CBUpdateFileLinksController::kObjectsPerStep)
                missingInFirstStep.push_back(missing.back());
        }
        movies.push_back(movie);
    }
    ASSERT_TRUE(document_->saveDocument());
    // As a large collection holds them: faults, their rows not read.
    std::vector<platform::ManagedObject*> held;
    for (const platform::ManagedObjectPtr& movie : context().objectsOfEntity("Movie")) held.push_back(movie.get());
    ASSERT_EQ(context().turnIntoFaults(held, 64), held.size());
    const size_t faults = context().faultCount();
    const size_t registered = context().registeredObjectCount();

    CBUpdateFileLinksController controller(*document_, delegate_.registries());
    controller.findMissingFileLinks();
    EXPECT_TRUE(controller.step());
    EXPECT_EQ(controller.itemName(),
              "Scanning item files: " + std::to_string(CBUpdateFileLinksController::kObjectsPerStep) + "/" +
                  std::to_string(kMovies + 4));
    controller.runToEnd();
    EXPECT_EQ(rows(controller, "currentFileName"), missing);
    EXPECT_EQ(controller.cellText(4, "currentFolder"), shelf);
    // Only the fetch's first batch of items is read (with, at most, a row beside each), however many there are.
    constexpr size_t kReadAtOnce = CBFileLinkTargets::kFetchBatchSize;
    EXPECT_GE(context().faultCount(), faults - kReadAtOnce);
    EXPECT_LE(context().registeredObjectCount(), registered + kReadAtOnce);
    EXPECT_TRUE(
        std::all_of(movies.begin() + kReadAtOnce, movies.end(), [](const auto& movie) { return movie->isFault(); }));

    // Stopped after its first step, the scan keeps what that step found.
    controller.findMissingFileLinks();
    EXPECT_TRUE(controller.step());
    controller.stop();
    EXPECT_FALSE(controller.step());
    EXPECT_EQ(rows(controller, "currentFileName"), missingInFirstStep);
}

}  // namespace
}  // namespace trovex::mediatest
