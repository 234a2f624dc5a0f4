// Movies dropped onto folders take the folder's value and are saved; a drop whose save fails is undone as a
// whole without touching other pending changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "BrowseTestSupport.h"
#include "core/browse/CBFolderDrop.h"
#include "core/browse/CBFolderRow.h"
#include "core/moviemodel/CBDisc.h"
#include "platform/MainQueue.h"
#include "platform/store/ManagedObjectContext.h"

namespace trovex::browsetest {
namespace {

using platform::ObjectPtr;
using platform::Value;
using Structure = std::vector<std::string>;

// Drives CBFolderDrop over movies of the fixture and checks what a drop leaves on the movie, in a
// folder tree built afterwards and among the context's pending changes. The helper drop() finds a
// movie by title and passes it on with the target folder, the source folder and a callback that
// really saves the document; text() then reads a value back from the same movie. Target folders
// are picked by title from a one-level tree, or put together by hand for the country case. The
// callback's result decides whether a drop stays, so the failure test passes one that returns
// false.
class FolderDropTest : public BrowseTest {
protected:
    FolderDropTest() : BrowseTest(true) {}

    ObjectPtr item(const std::string& title) { return movie(title)->as<platform::ManagedObject>(); }
    bool drop(const std::string& title, const CBFolder& target, const CBFolder* source) {
        return CBFolderDrop::acceptDropToFolder(document(), {item(title)}, &target, source, "Movies",
                                                [this] { return CBFolderDrop::saveMainContext(document()); });
    }
    std::string text(const std::string& title, const std::string& key) {
        return movie(title)->valueForKey(key).stringValue();
    }
};

TEST_F(FolderDropTest, PickListGroupingsAddReplaceAndEmpty) {
    auto genres = tree(Structure{"Genre"});
    // A to-many grouping keeps the item's other values.
    EXPECT_TRUE(drop("Harbour Lights", child(genres->root(), "Comedy"), &child(genres->root(), "Drama")));
    // The drag came from "Drama", yet that genre stays: naming a source folder does not take its
    // value away in a to-many grouping.
    EXPECT_EQ(text("Harbour Lights", "genresString"), "Comedy; Drama");
    // "[None]" empties the whole set.
    EXPECT_TRUE(drop("The Long Harbour", child(genres->root(), "[None]"), &child(genres->root(), "Drama")));
    EXPECT_EQ(text("The Long Harbour", "genresString"), "");
    // The callback has saved both drops by now. The check has to come before the new country is
    // inserted, which is a pending change itself.
    EXPECT_FALSE(context().hasChanges());

    // A movie without a country takes the folder's country, and "[None]" clears it again.
    auto norway = context().insertNewObject("Country");
    norway->setValueForKey(Value("Norway"), "DisplayName");
    CBFolder root(nullptr, Value(), registries().folderMetadataForKey("Country"), 0, &context());
    CBFolder country(&root, Value(norway), registries().folderMetadataForKey("Country"), 1, &context());
    // The null value makes this child the "[None]" target, beside a sibling that carries the
    // country object itself.
    CBFolder none(&root, Value(), registries().folderMetadataForKey("Country"), 1, &context());
    EXPECT_TRUE(drop("Echoes", country, &root));
    EXPECT_EQ(movie("Echoes")->valueForKeyPath("Country.DisplayName").stringValue(), "Norway");
    EXPECT_TRUE(drop("Echoes", none, &country));
    EXPECT_TRUE(movie("Echoes")->valueForKey("Country").isNull());
    // The other side of the relationship must be cleared too, or the country would still count the
    // movie.
    EXPECT_TRUE(norway->valueForKey("Movies").array().empty());
}

TEST_F(FolderDropTest, PersonsGoThroughTheDropOperationAndUserFieldsThroughTheirValues) {
    auto directors = tree(Structure{"Director"});
    EXPECT_TRUE(drop("Echoes", child(directors->root(), "Ann Vale"), &directors->root()));
    EXPECT_NE(text("Echoes", "directorString").find("Ann Vale"), std::string::npos);

    // A checkbox list keeps its values and appends the dropped one; a pick list is replaced.
    auto moods = tree(Structure{"Moods"});
    EXPECT_TRUE(drop("The Long Harbour", child(moods->root(), "Tense"), &child(moods->root(), "Calm")));
    auto field = delegate_.findUserDefinedFieldByFieldName("Moods");
    ASSERT_TRUE(field);
    // "Calm" was the source folder and is still listed, so the drop only appended "Tense".
    EXPECT_EQ(text("The Long Harbour", field->metaKey() + "xUDFxstring"), "Calm;Dark;Tense");
    auto shelves = tree(Structure{"Shelf"});
    EXPECT_TRUE(drop("The Long Harbour", child(shelves->root(), "Bottom"), &child(shelves->root(), "Top")));
    auto shelf = delegate_.findUserDefinedFieldByFieldName("Shelf");
    ASSERT_TRUE(shelf);
    EXPECT_EQ(text("The Long Harbour", shelf->metaKey() + "xUDFxstring"), "Bottom");
    // The tree in shelves was filed before the drop, so a new one is built to see where the movie
    // is filed now.
    auto after = tree(Structure{"Shelf"});
    auto inFolder = [&](const std::string& folder) {
        auto titles = itemTitles(child(after->root(), folder).rootItems());
        return std::find(titles.begin(), titles.end(), "The Long Harbour") != titles.end();
    };
    EXPECT_TRUE(inFolder("Bottom"));
    EXPECT_FALSE(inFolder("Top"));
}

TEST_F(FolderDropTest, AFailedSaveUndoesTheDropAndKeepsOtherPendingChanges) {
    // An edit made in the list before, not saved yet.
    movie("Echoes")->setValueForKey(Value("Echoes Renamed"), "Title");
    // Ends the event of the rename before the drop begins, so that the two edits do not share one.
    platform::MainQueue::runEndOfEventHooks();
    auto genres = tree(Structure{"Genre"});
    std::string before = text("Harbour Lights", "genresString");
    bool saved =
        CBFolderDrop::acceptDropToFolder(document(), {item("Harbour Lights")}, &child(genres->root(), "Comedy"),
                                         nullptr, "Movies", [] { return false; });
    EXPECT_FALSE(saved);
    EXPECT_EQ(text("Harbour Lights", "genresString"), before);
    // movie() looks up by title, so finding the movie under its new name already needs the rename
    // to have survived the undo.
    EXPECT_EQ(movie("Echoes Renamed")->title(), "Echoes Renamed");
    EXPECT_TRUE(context().hasChanges());
}

TEST_F(FolderDropTest, OnlyMoviesAreApproved) {
    auto genres = tree(Structure{"Genre"});
    ObjectPtr folder = std::make_shared<CBFolderRow>(genres->root().childFolders()->front());
    CBMovie* long_harbour = movie("The Long Harbour");
    ObjectPtr disc = long_harbour->discs().front()->as<platform::ManagedObject>();
    // A folder row, a movie and a disc go in together; the disc belongs to a movie but is not one,
    // so only "Echoes" may come out.
    std::vector<ObjectPtr> approved = CBFolderDrop::approvedItems({folder, item("Echoes"), disc});
    ASSERT_EQ(approved.size(), 1u);
    EXPECT_EQ(approved.front(), item("Echoes"));
}

}  // namespace
}  // namespace trovex::browsetest
