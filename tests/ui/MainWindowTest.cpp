/*
 * Drives the application's main window from the outside: the fixture opens a 31-movie collection
 * in a temporary folder, shows a window on it, and the tests then click, type, trigger actions or
 * call window methods. Results are read back from widgets, models, preferences or the store file.
 * A reload of the folder panel finishes in a later event-loop turn, so tests call reloaded()
 * before they look at the list. Several tests instead close the document and build lists over
 * contexts of their own, counting what is read. Seams, user defaults and static openers are shared
 * beyond one test, which is why many tests put back what they installed.
 */
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QColor>
#include <QDataStream>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDropEvent>
#include <QFrame>
#include <QHeaderView>
#include <QImage>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QtTest/QTest>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/browse/CBAlphabetBar.h"
#include "core/browse/CBCoverDrop.h"
#include "core/browse/CBDetailsPane.h"
#include "core/browse/CBFolderDrop.h"
#include "core/browse/CBFolderFilters.h"
#include "core/browse/CBFolderGroupSet.h"
#include "core/browse/CBFolderTree.h"
#include "core/browse/CBItemViewsSelection.h"
#include "core/browse/CBLayouts.h"
#include "core/browse/CBListEditing.h"
#include "core/browse/CBMainWindowCore.h"
#include "core/browse/CBOutlineReload.h"
#include "core/browse/CBSortDescriptor.h"
#include "core/browse/CBTableColumnSet.h"
#include "core/browse/CBToolbarItems.h"
#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBEditObjects.h"
#include "core/document/CBEditSheet.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/document/CBTransientsReload.h"
#include "core/model/CBCollectible.h"
#include "core/model/CBCollection.h"
#include "core/model/CBFolder.h"
#include "core/model/CBItem.h"
#include "core/model/CBModelEnvironment.h"
#include "core/model/CBNamedItem.h"
#include "core/model/CBString.h"
#include "core/moviemodel/CBDisc.h"
#include "core/moviemodel/CBFileOpener.h"
#include "core/moviemodel/CBMovie.h"
#include "core/moviemodel/CBMovieModel.h"
#include "core/online/CBQuickInstantSearch.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "core/support/CBResources.h"
#include "platform/Date.h"
#include "platform/MainQueue.h"
#include "platform/Text.h"
#include "platform/UndoManager.h"
#include "platform/UserDefaults.h"
#include "platform/image/ImageCache.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "platform/store/SQLiteStore.h"
#include "platform/xml/XmlDocument.h"
#include "support/DebugLogCapture.h"
#include "support/ScriptedMessageService.h"
#include "support/StoreQuery.h"
#include "support/TestFiles.h"
#include "trovex/BuildPaths.h"
#include "ui/CBDesktopFileOpener.h"
#include "ui/CBWorkspace.h"
#include "ui/FixtureCollection.h"
#include "ui/MainWindowTestSupport.h"
#include "ui/UiTestSupport.h"
#include "ui/browse/CBCollectionView.h"
#include "ui/browse/CBCoverFlowView.h"
#include "ui/browse/CBCoverImages.h"
#include "ui/browse/CBDetailsBrowser.h"
#include "ui/browse/CBFieldSelection.h"
#include "ui/browse/CBFolderDropController.h"
#include "ui/browse/CBFolderPanelModel.h"
#include "ui/browse/CBImageBrowserView.h"
#include "ui/browse/CBImageContentModel.h"
#include "ui/browse/CBImageViews.h"
#include "ui/browse/CBItemListModel.h"
#include "ui/browse/CBLayoutWindowController.h"
#include "ui/browse/CBListEditController.h"
#include "ui/browse/CBQuickSearchPopupHost.h"
#include "ui/document/CBPreferences2Controller.h"
#include "ui/document/CMBackGroundButton.h"
#include "ui/editing/CBAutocompleteTextField.h"
#include "ui/online/CBInstantSearchPopup.h"

namespace trovex::ui {
namespace {

namespace fs = std::filesystem;
using platform::Value;

// The window with the ten calls after loading written down as they come.
class RecordingWindow : public CBLayoutWindowController {
public:
    using CBLayoutWindowController::CBLayoutWindowController;
    // Holds the names in the order the overrides were entered. The load in SetUp already fills it,
    // so a test that checks an order has to clear it first.
    std::vector<std::string> calls;
// Each generated override notes its name before it calls the base method, so if one recorded
// method calls another, the outer name comes first. The # operator turns the macro's argument into
// the very string the order test compares, so renaming a method changes the expected text as well.
#define TROVEX_RECORD(name)               \
    void name() override {                \
        calls.push_back(#name);           \
        CBLayoutWindowController::name(); \
    }
    TROVEX_RECORD(removeAllColumnsFromListTable)
    TROVEX_RECORD(addColumnsToListTable)
    TROVEX_RECORD(setupTableColumns)
    TROVEX_RECORD(applyPrefsSorting)
    TROVEX_RECORD(reloadOutlineView)
    TROVEX_RECORD(updateCollectionsMenu)
    TROVEX_RECORD(updateMoveToCollectionMenu)
    TROVEX_RECORD(updateStatisticsMenu)
    TROVEX_RECORD(updateQuickSearchMenu)
#undef TROVEX_RECORD
    void updateSyncStatus(bool syncing) override {
        // Written by hand because the macro only fits methods without arguments. The flag becomes
        // part of the recorded text, so the order test can tell that loading ends with syncing set
        // to false ("updateSyncStatus NO") and not just that the method ran.
        calls.push_back(syncing ? "updateSyncStatus YES" : "updateSyncStatus NO");
        CBLayoutWindowController::updateSyncStatus(syncing);
    }
};

// The 31 movies of tests/fixtures/browse/collection.xml in a new database, shown in the main window.
class MainWindowTest : public ::testing::Test {
protected:
    // Runs in the order the application needs: document open, queued loading work done, window
    // made and shown, document handed over, and only then the "database loaded" call that fills
    // columns, menus and folders. The final reloaded() means a test body starts with the list
    // already showing its rows.
    void SetUp() override {
        document_ = uitest::openFixtureCollection(app_, delegate_, folder_, "Window.tqbx");
        // A fatal failure here leaves SetUp at once; googletest then skips the test body but still
        // runs TearDown. At that point window_ is null, which TearDown has to bear, and does,
        // since resetting an empty pointer has no effect.
        ASSERT_TRUE(document_);
        settle();
        window_ = std::make_unique<RecordingWindow>(CBLayoutWindowController::Commands{}, delegate_);
        // With no delay before the progress window of a search-string rebuild appears, the rebuild
        // test can rely on seeing it during its run instead of racing a timer.
        window_->setRegenerateStringsWindowDelay(std::chrono::milliseconds(0));
        // Layout tests compute fractions and label widths from real sizes, so the window starts
        // from one known size. The folder pane test goes back to exactly these numbers after
        // growing the window.
        window_->resize(1200, 800);
        window_->show();
        window_->setDocument(document_);
        window_->mainWindowDidLoadDatabase();
        reloaded();
    }
    // Takes things down from the outside in: the window first, then the fixture's own reference,
    // then whatever documents the application still lists, such as the one a backup restore
    // opened. The last settle() lets work they had queued run out while app_ and delegate_ still
    // exist.
    void TearDown() override {
        window_.reset();
        document_.reset();
        // Iterates over a copy of the application's list, so the loop stays valid if close() takes
        // the document off that list.
        for (const auto& d : std::vector<std::shared_ptr<CBDocument>>(app_.documents())) d->close();
        settle();
    }
    // Waits for both halves of the folder panel's reload (the second fills the list in the next turn).
    void reloaded() {
        // ASSERT_TRUE inside a helper returns from the helper alone: on a timeout the test is
        // marked failed but its body goes on with the next line. outlineReload() is checked first
        // because the lambda may run while the window has none.
        ASSERT_TRUE(uitest::pumpUntil(
            [this] { return window_->outlineReload() && window_->outlineReload()->sessionRestored(); }));
    }
    // Lets queued work run (the preload's continuation, rebuild chunks).
    static void settle() { uitest::pumpFor(std::chrono::milliseconds(50)); }
    // Reads column 0 of the top-level rows in the order shown. Discs below a movie or items below
    // an opened folder are left out, so the length equals the model's rowCount(). The texts are
    // copies and can be compared after a later reload.
    QStringList listTitles() const {
        QStringList titles;
        CBItemListModel* model = window_->listModel();
        for (int row = 0; row < model->rowCount(); ++row) titles << model->index(row, 0).data().toString();
        return titles;
    }
    // The folders group the collection by genre.
    void groupByGenre() { uitest::storeGenreFolders(*document_, delegate_); }
    // A grouping by genre stored, then picked from the Folders menu as a person does.
    void pickGenresFromTheFoldersMenu() {
        // A stored grouping is not yet the current one. It is saved in the document, the Folders
        // menu is rebuilt so that an item for it exists, and triggering that item makes it
        // current, which is also what opens the folder pane.
        CBFolderGroupSet genres;
        genres.setFolderSetName("Genres");
        genres.changeSelectedFolders({CBFolderGroup::folderGroupWithKey("Genre", delegate_.registries())});
        std::vector<CBFolderGroupSet> sets{genres};
        CBFolderGroupSet::storeFolderGroupSets(*document_, 0, sets);
        window_->updateCustomFoldersMenu();
        QAction* genresItem = nullptr;
        // The item is found by its exact text in the top level of the menu. The pointer is good
        // only up to the trigger, because the menu is rebuilt then; a test that needs the item
        // again has to look it up afresh.
        for (QAction* item : window_->foldersMenu()->actions())
            if (item->text() == QStringLiteral("Genres")) genresItem = item;
        ASSERT_TRUE(genresItem);
        genresItem->trigger();  // rebuilds the menu
        reloaded();
    }
    // Layout 5 grouped by genre, the list showing the genre folders.
    void browseGenresInOnePane() {
        // The layout is switched before the folders are reloaded so the reload already serves the
        // one-pane layout. Selecting row 0, the root, then makes the list show the genre folders
        // themselves as rows instead of the movies.
        groupByGenre();
        window_->switchToLayout(5, true);
        window_->reloadOutlineView();
        reloaded();
        window_->selectFolderRow(0);
    }
    // New collections of these titles, ranked in this order from firstRank, saved; the window's menus rebuilt.
    void addCollections(const std::vector<std::string>& titles, int64_t firstRank) {
        // Ranks run on by one per title: {"Shelf", "Attic"} from rank 1 gives Shelf 1 and Attic 2,
        // from rank 0 it gives 0 and 1. Saving comes before the menu update, so the menus are
        // rebuilt from collections that are in the store.
        int64_t rank = firstRank;
        for (const std::string& title : titles) {
            // The factory hands back a general item pointer, so the cast is needed to reach
            // setTitle() and setRank(). It gives null if the entity is not backed by CBCollection,
            // which the assertion below turns into a failure.
            auto collection = std::dynamic_pointer_cast<CBCollection>(
                CBItem::newObjectWithEntityName("Collection", document_->managedObjectContext().get()));
            ASSERT_TRUE(collection);
            collection->setTitle(title);
            collection->setRank(rank++);
        }
        ASSERT_TRUE(document_->saveDocument());
        window_->updateCollectionsMenu();
    }
    // A column preset of these keys becomes the current one.
    void useColumns(const std::vector<std::string>& keys) {
        // Saves the preset in the document first and then stores only its UUID as the current
        // choice, so the id can be resolved when the window looks for it. The window does not
        // follow by itself: callers run mainWindowDidLoadDatabase() afterwards to have the columns
        // rebuilt.
        CBTableColumnSet preset = CBTableColumnSet::newColumnSet();
        preset.setColumnSetName("Test");
        for (const std::string& key : keys)
            preset.columns().push_back(CBTableColumn::tableColumnWithKey(key, true, true));
        preset.saveSetInDocument(*document_);
        document_->setApplicationPreference(Value(preset.UUID()), CBApplicationDelegate::preferencesCurrentColumnSet());
    }

    // The random source is taken at hand-over: the database is handed over again.
    void useRandomSource(std::function<uint32_t()> random) {
        // Going through null is needed because handing over the document the window already has
        // changes nothing, and the new source would not be taken. After this call the model's rows
        // and the core are new, so pointers and indexes taken earlier must be fetched again.
        window_->setDocument(nullptr);
        window_->setRandomSource(std::move(random));
        window_->setDocument(document_);
        window_->mainWindowDidLoadDatabase();
        reloaded();
    }

    // The saved database read afresh: the document is closed and its store opened in a context of its own, where
    // nothing has been read yet (the open database reads ahead while it loads).
    struct FreshContext {
        // Members are destroyed in reverse order, so the context goes before the coordinator it
        // was built on. The coordinator is shared because tests open further contexts on the same
        // store, each starting with nothing read.
        std::shared_ptr<platform::PersistentStoreCoordinator> coordinator;
        std::unique_ptr<platform::ManagedObjectContext> context;
    };
    // Ends the window's and the document's use of the database and returns a context over the same
    // store file. On failure the returned context is null, and callers check that before they go
    // on. Afterwards document_ is still set but closed, so a test continues through the fresh
    // coordinator. Whatever it needs in the store must have been saved before the call.
    FreshContext closeAndReadAfresh() {
        FreshContext fresh;
        // The path is asked for while the document is still open. EXPECT is used with an explicit
        // return because ASSERT cannot be used in a function that returns a value.
        std::optional<std::string> storePath = document_->documentStoreURLFromPath(document_->fileURL());
        EXPECT_TRUE(storePath);
        if (!storePath) return fresh;
        window_->setDocument(nullptr);
        document_->close();
        fresh.coordinator = std::make_shared<platform::PersistentStoreCoordinator>(CBMovieModel::makeModel());
        platform::StoreError error;
        if (!fresh.coordinator->addStore(*storePath, platform::StoreCreation::IfMissing, &error)) {
            ADD_FAILURE() << error.message;
            return fresh;
        }
        fresh.context = std::make_unique<platform::ManagedObjectContext>(fresh.coordinator);
        return fresh;
    }
    // The list's items over `context`, as a window asks for them; narrowed: only the collection titled "Shelf".
    CBFolderTreeSource listSource(platform::ManagedObjectContext& context, bool narrowed) {
        // The source keeps plain addresses of the context and the delegate. The caller's context
        // therefore has to outlive the source and any folder tree made from it; the list lambdas
        // below keep that by declaring the context first.
        CBFolderTreeSource source;
        source.context = &context;
        source.delegate = &delegate_;
        if (narrowed) {
            // The collection is looked up in the same context the list will use, so the predicate
            // compares against an object of that context. The emptiness check matters because
            // EXPECT_EQ goes on after a failure and the next line would index an empty result.
            auto collections = context.executeFetchRequest(
                platform::FetchRequest("Collection", platform::Predicate::parse("title == 'Shelf'")));
            EXPECT_EQ(collections.size(), 1u);
            if (!collections.empty()) source.collectionPredicate = CBFolderFilters::collectionPredicate(collections[0]);
        }
        return source;
    }

    // Declaration order carries the lifetimes: the delegate is built from app_, and destruction
    // runs from the bottom up, so window, document, delegate and application are gone before
    // folder_, whose folder holds the database.
    testsupport::TemporaryFolder folder_{"trovex-main-window"};
    // Tests queue the answer with answerAlert() before the action that asks, then read the
    // question back through alerts(). In the removal tests an answer of 0 keeps the movies and 1
    // removes them.
    testsupport::ScriptedMessageService messages_;
    CBApplication app_{"3.1.0"};
    CBMovieApplicationDelegate delegate_{std::make_shared<CBMovieRegistryRows>(), app_};
    std::shared_ptr<CBDocument> document_;
    std::unique_ptr<RecordingWindow> window_;
};

// Checks both directions of a hand-over. The seams are how the document side reaches the window,
// so they must be filled while a document is shown and empty once there is none; otherwise a call
// could reach a window that no longer shows that database.
TEST_F(MainWindowTest, HandOverFillsTheSeamsTearDownEmptiesThemAndTheSameDocumentChangesNothing) {
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    // Each seam is a callable, and converting it to bool tells whether something is installed. The
    // fifteen answers are gathered in one vector so that one comparison covers them and a failure
    // prints which position differs.
    auto filled = [&] {
        return std::vector<bool>{bool(seams.terminateMainWindow),
                                 bool(seams.invalidateDetailsViewTimer),
                                 bool(seams.loadUserDefinedFields),
                                 bool(seams.mainWindowDidLoadDatabase),
                                 bool(seams.showAlphabetBar),
                                 bool(seams.showRegenerateStringsWindow),
                                 bool(seams.setRegenerateStringsProgress),
                                 bool(seams.updateBackupsMenu),
                                 bool(seams.refreshDetailView),
                                 bool(seams.reloadOutlineView),
                                 bool(seams.currentCollection),
                                 bool(seams.blockAutoSync),
                                 bool(seams.selectedRootItems),
                                 bool(seams.selectIndexPath),
                                 bool(seams.foldersInListPane)};
    };
    EXPECT_EQ(filled(), std::vector<bool>(15, true));
    EXPECT_EQ(CBModelEnvironment::listTableFirstColumnIdentifier(), std::optional<std::string>("Title"));
    // The core is compared by address: if the second hand-over of the same document rebuilt the
    // window's state, the pointer kept here would no longer match.
    CBMainWindowCore* core = window_->core();
    ASSERT_NE(core, nullptr);
    window_->setDocument(document_);
    EXPECT_EQ(window_->core(), core);  // handed again: nothing happens

    // Null stands for "no database". The core goes, the list empties, the first-column identifier
    // published to the model layer is withdrawn and the title falls back to the application's
    // name.
    window_->setDocument(nullptr);
    EXPECT_EQ(filled(), std::vector<bool>(15, false));
    EXPECT_EQ(window_->core(), nullptr);
    EXPECT_EQ(window_->listModel()->rowCount(), 0);
    EXPECT_FALSE(CBModelEnvironment::listTableFirstColumnIdentifier());
    EXPECT_EQ(window_->windowTitle(), QStringLiteral("Movie Trovex"));
}

// The call goes through the seam and not straight to window_, so the test also proves that the
// installed seam leads to this window. The second half of the reload is not waited for, as only
// the order of the calls counts.
TEST_F(MainWindowTest, AfterLoadingTheWindowMakesTheTenCallsInOrder) {
    window_->calls.clear();
    CBSubsystemSeams::shared().mainWindowDidLoadDatabase();
    EXPECT_EQ(window_->calls,
              (std::vector<std::string>{"removeAllColumnsFromListTable", "addColumnsToListTable", "setupTableColumns",
                                        "applyPrefsSorting", "reloadOutlineView", "updateCollectionsMenu",
                                        "updateMoveToCollectionMenu", "updateStatisticsMenu", "updateQuickSearchMenu",
                                        "updateSyncStatus NO"}));
}

// Walks through the layouts and compares the live splitters with the layout table: orientation,
// which pane stands first and which second, and whether the folder pane is collapsed. It then
// checks that stepping on from the last layout starts over.
TEST_F(MainWindowTest, EveryLayoutPutsThePanesInTheirSplitViews) {
    pickGenresFromTheFoldersMenu();  // the folder pane shows
    for (int layout = 0; layout < CBLayoutWindowController::kLayoutCount; ++layout) {
        SCOPED_TRACE(layout);
        window_->switchToLayout(layout, true);
        // Splitter sizes become final only once the event loop has laid the widgets out, and
        // sizes() is read further down.
        uitest::pumpFor(std::chrono::milliseconds(20));
        std::optional<CBLayouts::Layout> expected = CBLayouts::layoutFor(layout);
        ASSERT_TRUE(expected);
        // Translates the table's pane names into the window's widgets. The default case is the
        // inner split view, which is itself one of the two panes of the outer one; this is how the
        // two-level nesting gets checked with the same loop.
        auto pane = [&](CBLayouts::Pane which) -> QWidget* {
            switch (which) {
                case CBLayouts::Pane::FolderPanel: return window_->contentTreeView();
                case CBLayouts::Pane::ItemViews: return window_->contentItemView();
                case CBLayouts::Pane::Details: return window_->contentDetailView();
                default: return window_->detailSplitView();
            }
        };
        // Pairs each live splitter with the shape expected of it, so outer and inner go through
        // the same four checks. ASSERT_EQ on the count comes first because widget(0) and widget(1)
        // mean nothing without two children.
        for (auto [split, shape] : {std::pair{window_->folderSplitView(), expected->outer},
                                    std::pair{window_->detailSplitView(), expected->inner}}) {
            ASSERT_EQ(split->count(), 2);
            EXPECT_EQ(split->orientation(), shape.sideBySide ? Qt::Horizontal : Qt::Vertical);
            EXPECT_EQ(split->widget(0), pane(shape.first));
            EXPECT_EQ(split->widget(1), pane(shape.second));
        }
        // Layouts 5 and 6 browse folders in the list: the folder panel is collapsed and stays so.
        EXPECT_EQ(window_->detailSplitView()->sizes().front() == 0, expected->folderPanelCollapsed);
        EXPECT_EQ(platform::UserDefaults::standard().integerForKey("kPreferencesWindowLayout"), layout);
        // The one-pane layouts list the genre folders.
        if (!expected->folderPanelCollapsed) {
            // The full count of 31 is expected just where the list shows movies. In layouts with
            // the folder panel collapsed the rows are genre folders, and their number depends on
            // the fixture's genres.
            EXPECT_EQ(window_->listModel()->rowCount(), 31);
        }
        window_->listTableView()->setCurrentIndex(window_->listModel()->index(0, 0));
        uitest::saveScreenshot(window_.get(), "main-window-layout-" + std::to_string(layout));
    }
    window_->switchToNextLayout();
    EXPECT_EQ(window_->layout(), 0);  // 6 wraps to 0
}

// Sets both dividers by hand, saves, leaves the layout and comes back. Only fractions are
// compared, since pixel sizes depend on the window; the tolerance of 0.02 absorbs integer division
// and the layout's own rounding.
TEST_F(MainWindowTest, EachLayoutKeepsItsDividerFractions) {
    pickGenresFromTheFoldersMenu();  // the folder pane shows
    window_->switchToLayout(2, true);
    uitest::pumpFor(std::chrono::milliseconds(20));
    QSplitter* outer = window_->folderSplitView();
    QSplitter* inner = window_->detailSplitView();
    int outerTotal = outer->sizes()[0] + outer->sizes()[1];
    // With an outer total of 1000 pixels this gives 700 and 300, a fraction of 0.7. The inner
    // total is read only after this line because moving the outer divider can change the room the
    // inner one has.
    outer->setSizes({outerTotal * 7 / 10, outerTotal * 3 / 10});
    // The outer divider has sized the inner split view.
    int innerTotal = inner->sizes()[0] + inner->sizes()[1];
    inner->setSizes({innerTotal / 4, innerTotal * 3 / 4});
    window_->saveLayout();
    // The stored value is a dictionary keyed by the layout's number as text. For layout 2 the
    // outer fraction is found under "f" and the inner one under "d", and the collapsed state has a
    // dictionary of its own under "2_toggles".
    Value stored = document_->applicationPreferenceForKey("kPreferencesLayoutSizes");
    EXPECT_NEAR(stored.objectForKey("2").objectForKey("f").doubleValue(), 0.7, 0.02);
    EXPECT_NEAR(stored.objectForKey("2").objectForKey("d").doubleValue(), 0.25, 0.02);
    EXPECT_EQ(stored.objectForKey("2_toggles").objectForKey("d"), Value(false));

    window_->saveLayout();
    // Layout 4 in between forces the splitters to be arranged anew. Finding 0.7 and 0.25 again
    // afterwards shows the values came from what layout 2 stored and not from sizes that were
    // merely left alone.
    window_->switchToLayout(4, true);
    uitest::pumpFor(std::chrono::milliseconds(20));
    window_->switchToLayout(2, true);
    uitest::pumpFor(std::chrono::milliseconds(20));
    EXPECT_NEAR(double(outer->sizes()[0]) / (outer->sizes()[0] + outer->sizes()[1]), 0.7, 0.02);
    EXPECT_NEAR(double(inner->sizes()[0]) / (inner->sizes()[0] + inner->sizes()[1]), 0.25, 0.02);
}

// A database that still holds the earlier main window's folder list opens with both dividers at half for the
// first two layout passes; after them each layout's own fractions hold again.
TEST_F(MainWindowTest, AnUpgradedDatabaseOpensWithTheDividersAtHalfForTwoPasses) {
    pickGenresFromTheFoldersMenu();
    window_->switchToLayout(2, true);
    uitest::pumpFor(std::chrono::milliseconds(20));
    QSplitter* outer = window_->folderSplitView();
    QSplitter* inner = window_->detailSplitView();
    // Share of the first pane in both panes together, so the same check works whatever the
    // window's size: sizes of 300 and 900 give 0.25.
    auto fraction = [](QSplitter* split) {
        return double(split->sizes()[0]) / (split->sizes()[0] + split->sizes()[1]);
    };
    const int outerTotal = outer->sizes()[0] + outer->sizes()[1];
    outer->setSizes({outerTotal * 7 / 10, outerTotal * 3 / 10});
    const int innerTotal = inner->sizes()[0] + inner->sizes()[1];
    inner->setSizes({innerTotal / 4, innerTotal * 3 / 4});
    window_->saveLayout();
    uitest::pumpFor(std::chrono::milliseconds(100));  // the switch's own passes are over

    // Writing this preference makes the database look like one from the earlier window. It is read
    // when a document is opened, so the document is taken away and handed over again; handing over
    // the same document without the null step would do nothing.
    document_->setApplicationPreference(Value::array({Value("Genre")}), "kPreferencesFolderArray_0");
    window_->setDocument(nullptr);
    window_->setDocument(document_);
    window_->mainWindowDidLoadDatabase();
    reloaded();
    uitest::pumpFor(std::chrono::milliseconds(100));
    // The opening's two passes: its layout, then the folders shown.
    EXPECT_EQ(window_->layout(), 2);
    EXPECT_NEAR(fraction(outer), 0.5, 0.02);
    EXPECT_NEAR(fraction(inner), 0.5, 0.02);
    // Going to layout 4 and back to 2 uses up no special opening pass any more, so the saved 0.7
    // and 0.25 return. That also proves the halves shown at opening were not written over the
    // stored fractions.
    window_->switchToLayout(4, false);
    uitest::pumpFor(std::chrono::milliseconds(100));
    window_->switchToLayout(2, false);
    uitest::pumpFor(std::chrono::milliseconds(100));
    EXPECT_NEAR(fraction(outer), 0.7, 0.02);
    EXPECT_NEAR(fraction(inner), 0.25, 0.02);
}

// Both model testers stay attached for the whole test and, in Fatal mode, abort at the first
// broken model rule, including those broken while rows are fetched further down. They ask the
// models for data themselves, which is why later checks allow for work already done.
TEST_F(MainWindowTest, TheListShowsTheCollectionSortedWithRowsBelowAMovieAndBothModelsPassTheTester) {
    QAbstractItemModelTester folders(window_->folderModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester list(window_->listModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QStringList titles = listTitles();
    ASSERT_EQ(titles.size(), 31);
    EXPECT_FALSE(titles.contains(QString()));
    // By the default sort preset: the title past a leading article of the person's list, digits by their value.
    QStringList sorted = titles;
    // The article list is the same one the program sorts by, so the expected order follows it. An
    // empty list would make the comparison trivial, hence the assertion.
    const std::vector<std::string> articles = CBNamedItem::articleWords();
    ASSERT_FALSE(articles.empty());
    auto sortTitle = [&articles](const QString& title) {
        return CBString::stringByRemovingFirstWordInArray(title.toStdString(), articles);
    };
    // The expected order is worked out from the titles that are shown, so this proves the sorting
    // and not the membership; the count of 31 covers that. The comparison is joined into one
    // string each so that a failure prints both orders in full.
    std::sort(sorted.begin(), sorted.end(), [&](const QString& a, const QString& b) {
        return CBString::alphaNumericCompare(sortTitle(a), sortTitle(b)) < 0;
    });
    EXPECT_EQ(titles.join(" | ").toStdString(), sorted.join(" | ").toStdString());
    EXPECT_TRUE(window_->listTableView()->uniformRowHeights());
    EXPECT_EQ(window_->statusText()->text(), QStringLiteral("Total: 31 Movies      Selected: 1 of 31"));
    EXPECT_FALSE(window_->pathBar()->text().isEmpty());

    // Cell texts are made once per cell until the next reload.
    CBItemListModel* model = window_->listModel();
    // The first pass makes whatever texts are still missing. One text per cell is the ceiling:
    // with three columns that is 31 * 3 = 93. The second pass asks for the same cells again and
    // must leave the counter where it was, or texts are being rebuilt on every read.
    for (int row = 0; row < model->rowCount(); ++row) (void)model->index(row, 0).data();
    const auto made = model->cellsMade();
    EXPECT_LE(made, 31 * model->columnCount());
    for (int row = 0; row < model->rowCount(); ++row) (void)model->index(row, 0).data();
    EXPECT_EQ(model->cellsMade(), made);

    // A movie with discs shows them below it, fetched when it opens (the tester may have opened it).
    for (int row = 0; row < model->rowCount(); ++row) {
        QModelIndex movie = model->index(row, 0);
        // Looks for the first movie that has rows below it, checks fetching, counting and the way
        // back from child to parent, and returns. Falling out of the loop means the fixture has no
        // such movie, and the test fails instead of passing without having checked anything.
        if (!model->hasChildren(movie)) continue;
        if (model->canFetchMore(movie)) model->fetchMore(movie);
        EXPECT_GT(model->rowCount(movie), 0);
        EXPECT_FALSE(model->canFetchMore(movie));
        EXPECT_EQ(model->parent(model->index(0, 0, movie)), movie);
        return;
    }
    ADD_FAILURE() << "the fixture has no movie with discs";
}

TEST_F(MainWindowTest, TheAlphabetBarNarrowsTheListToALetter) {
    // The alphabet bar offers the letters the titles begin with; a letter narrows the list to them.
    auto letters = window_->alphabetBar()->findChildren<QToolButton*>();
    // The 28 buttons are two leading ones and the 26 letters. Index 0 is "All" and index 2 is "A",
    // so a letter's index is its place in the alphabet counted from zero plus two.
    ASSERT_EQ(letters.size(), 28);
    QToolButton* letterA = letters[2];
    ASSERT_EQ(letterA->text(), QStringLiteral("A"));
    ASSERT_TRUE(letterA->isEnabled());
    // A letter narrows the list through a reload, so the rows are looked at only after reloaded().
    // The buttons fetched before the click are used again afterwards, which also shows the bar is
    // not rebuilt by it.
    letterA->click();
    reloaded();
    EXPECT_LT(window_->listModel()->rowCount(), 31);
    for (const QString& title : listTitles()) EXPECT_TRUE(title.startsWith('A')) << title.toStdString();
    EXPECT_TRUE(letters[2]->isChecked());
    letters[0]->click();  // "All"
    reloaded();
    EXPECT_EQ(window_->listModel()->rowCount(), 31);
    uitest::saveScreenshot(window_.get(), "main-window-alphabet-bar");
}

// The bar spans the window: its labels take the widths and left edges its width gives, 4 points above its bottom
// and 18 high, in small square cells: grey for letters with no movie, darker for those that can be clicked, blue
// for the chosen one. A narrower window lays them out again.
TEST_F(MainWindowTest, TheAlphabetBarLaysItsLettersOutForItsWidthInTheirColours) {
    CBAlphabetBarView* bar = window_->alphabetBar();
    // Repeats the layout arithmetic for the bar's present width. For 1200: (1200 - 45) / 25 is
    // 46.2, floored to 46, less 2 gives 44 for "All"; (1200 - 45 - 44) / 27 is about 41.1, less 2
    // and floored gives 39 per letter. "All" starts at x 5, "A" two labels later, each label 2
    // pixels after the one before. The lower limits are 30 for "All" and 18 for a letter.
    auto expectLayout = [bar] {
        const int w = bar->width();
        const int all = static_cast<int>(std::max(std::floor((w - 45) / 25.0) - 2, 30.0));
        const int letter = static_cast<int>(std::floor(std::max((w - 45 - all) / 27.0, 20.0) - 2));
        int x = 5;
        for (CBLetterLabel* label : bar->labels()) {
            const int width = label == bar->labels().front() ? all : letter;
            EXPECT_EQ(label->geometry(), QRect(x, bar->height() - 22, width, 18)) << label->text().toStdString();
            x += width + 2;
        }
        EXPECT_LE(bar->labels().back()->geometry().right(), w);
    };
    ASSERT_EQ(bar->labels().size(), 28u);
    EXPECT_GT(bar->width(), window_->width() - 20) << "across the window";
    expectLayout();
    EXPECT_EQ(bar->palette().color(QPalette::Window), QColor(Qt::white));

    // One expected appearance. The border and text colours separate the three states: a letter
    // without movies uses one faint colour for both, a usable letter has a grey border with darker
    // text, the chosen one is white on blue with a black border.
    struct Look {
        const char* label;
        QColor border, text, background;
    };
    auto expectLooks = [bar](const std::vector<Look>& looks) {
        for (const Look& look : looks) {
            // Labels are found by their text, so the expectations do not depend on positions.
            // ASSERT_TRUE returns from this lambda alone, before a null label would be used.
            CBLetterLabel* label = nullptr;
            for (CBLetterLabel* l : bar->labels())
                if (l->text() == QLatin1String(look.label)) label = l;
            ASSERT_TRUE(label) << look.label;
            EXPECT_EQ(label->borderColor(), look.border) << look.label;
            EXPECT_EQ(label->textColor(), look.text) << look.label;
            EXPECT_EQ(label->backgroundColor(), look.background) << look.label;
            EXPECT_EQ(label->font().pointSizeF(), 10) << look.label;
            // The palette's button text is checked beside the label's own colour because both have
            // to agree: the one is what the label reports, the other what the widget's palette
            // holds.
            EXPECT_EQ(label->palette().color(QPalette::ButtonText), look.text) << look.label;
        }
    };
    const QColor white(255, 255, 255), faint(191, 205, 219), grey(128, 128, 128), text(99, 99, 99),
        chosen(10, 112, 150), black(0, 0, 0);
    // No title begins with X.
    expectLooks({{"All", black, white, chosen}, {"A", grey, text, white}, {"X", faint, faint, white}});
    bar->labels()[2]->click();  // "A"
    reloaded();
    expectLooks({{"All", grey, text, white}, {"A", black, white, chosen}, {"X", faint, faint, white}});
    uitest::saveScreenshot(window_.get(), "main-window-alphabet-bar-chosen");
    uitest::saveScreenshot(bar, "alphabet-bar");

    // The old width is kept to see when the narrower layout has arrived, since resizing takes
    // effect through the event loop. If it never arrives, the message prints the window's minimum
    // width, which shows whether the window simply could not shrink by 300 pixels.
    const int wide = bar->width();
    window_->resize(window_->width() - 300, window_->height());
    ASSERT_TRUE(uitest::pumpUntil([&] { return bar->width() < wide; }))
        << wide << " " << window_->width() << " " << window_->minimumSizeHint().width();
    expectLayout();
    uitest::saveScreenshot(bar, "alphabet-bar-narrow");
}

// The collection tabs are grey, the current collection's blue, each lighter or darker under the mouse.
TEST_F(MainWindowTest, TheCollectionTabsShowTheCurrentCollectionInBlue) {
    // Two more collections beside the fixture's own give three tabs. They are ranked from 1 and
    // saved, and the tabs are then found by object name, "collection1Button" to
    // "collection3Button".
    addCollections({"Shelf", "Attic"}, 1);
    auto tab = [this](int i) {
        return window_->findChild<CMBackGroundButton*>(QStringLiteral("collection%1Button").arg(i));
    };
    for (int chosen : {1, 2, 3}) {
        SCOPED_TRACE("tab " + std::to_string(chosen));
        QTest::mouseClick(tab(chosen), Qt::LeftButton);
        reloaded();
        for (int i = 1; i <= 3; ++i) {
            ASSERT_TRUE(tab(i) && tab(i)->isVisible());
            // Whether a tab should be blue is decided by comparing its text with the current
            // collection's title, so the three titles have to differ. The inner loop looks at all
            // three tabs after each click, which also catches a tab that stays blue when another
            // is chosen.
            const bool current =
                tab(i)->text().toStdString() == window_->core()->collectionTabs.currentCollection()->title();
            EXPECT_EQ(tab(i)->BGColor(), current ? QColor(42, 164, 204) : QColor(80, 80, 80)) << i;
            EXPECT_EQ(tab(i)->BGColorHover(), current ? QColor(0, 129, 166) : QColor(120, 120, 120)) << i;
            EXPECT_EQ(tab(i)->TextColor(), QColor(Qt::white)) << i;
        }
    }
    uitest::saveScreenshot(window_.get(), "main-window-collection-tabs");
}

// Covers the search without suggestions: a typed word and Return narrow the list, and emptying the
// field brings all rows back without Return. The word is typed in lower case although the title
// has a capital, so the match must ignore case.
TEST_F(MainWindowTest, TheQuickSearchFieldFiltersTheListAndAnEmptiedFieldShowsAllAgain) {
    QLineEdit* field = window_->searchField();
    EXPECT_TRUE(field->placeholderText().startsWith("Search in:")) << field->placeholderText().toStdString();
    field->setText(QStringLiteral("harbour"));
    // setText() changes the field without sending textEdited, which Qt reserves for changes made
    // by the user. The signals are therefore emitted by hand, first the edit and then Return, in
    // the order a person would cause them.
    emit field->textEdited(field->text());  // as typed
    emit field->returnPressed();
    reloaded();
    QStringList titles = listTitles();
    EXPECT_TRUE(titles.contains(QStringLiteral("The Long Harbour"))) << titles.join(", ").toStdString();
    EXPECT_LT(titles.size(), 31);
    uitest::saveScreenshot(window_.get(), "main-window-quick-search");
    QMenu* searchIn = field->findChild<QMenu*>();
    ASSERT_NE(searchIn, nullptr);
    EXPECT_FALSE(searchIn->actions().isEmpty());
    // popup() returns at once, unlike exec(), so the menu can be photographed while the test keeps
    // control.
    searchIn->popup(field->mapToGlobal(QPoint(0, field->height())));
    uitest::pumpFor(std::chrono::milliseconds(20));
    uitest::saveScreenshot(searchIn, "main-window-search-in-menu");
    searchIn->hide();
    field->clear();
    // clear() does not send textEdited either. No Return follows here on purpose: the list has to
    // come back through the field's own delayed search, so the test waits for the row count and
    // not for a single reload.
    emit field->textEdited(QString());
    // An emptied field searches again after the typing pause.
    EXPECT_TRUE(uitest::pumpUntil([this] { return window_->listModel()->rowCount() == 31; }));
}

// Follows one pick from the suggestions: typing opens the popup, its matches are limited to five,
// it sits under the field, and choosing a card with the keyboard leads the details pane to that
// item while the typed text stays.
TEST_F(MainWindowTest, WithSuggestionsOnTheQuickSearchPopupOffersMatchesAndAPickShowsTheItem) {
    window_->document()->setApplicationPreference(Value(int64_t{1}), "kPreferencesQuickSearchUsage");
    QLineEdit* field = window_->searchField();
    // keyClicks() sends one key event per character, so the field emits its real edit signals and
    // the popup opens the way it does for a person; setText() would not have done that.
    QTest::keyClicks(field, QStringLiteral("harbour"));
    CBQuickSearchPopupHost* popup = window_->quickSearchPopup();
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(popup->popup()->popupShowing());
    const auto& matches = popup->controller().instantResults();
    ASSERT_FALSE(matches.empty());
    EXPECT_LE(matches.size(), 5u);
    // Right edges together, just under the field.
    QRect frame = popup->popup()->popupWidget()->geometry();
    // The popup's geometry is compared in the window's coordinates, so the field's lower right
    // corner is mapped there. x plus width is used and not right(), which Qt defines as one less:
    // x 900 and width 200 end at 1100, while right() says 1099.
    QPoint fieldCorner = field->mapTo(window_.get(), QPoint(field->width(), field->height()));
    EXPECT_EQ(frame.x() + frame.width(), fieldCorner.x());
    EXPECT_EQ(frame.y(), fieldCorner.y());
    uitest::saveScreenshot(window_.get(), "main-window-quick-search-popup");

    // Down and Return pick the first card: the window shows that item, the field keeps the text.
    auto* first = dynamic_cast<CBCollectible*>(matches.front().get());
    // The item is noted before the keys are pressed because the matches are a reference into the
    // popup's controller and may change when it closes. Afterwards the pointer is only compared
    // with what the pane shows.
    ASSERT_NE(first, nullptr);
    QTest::keyClick(field, Qt::Key_Down);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_FALSE(popup->popup()->popupShowing());
    EXPECT_TRUE(uitest::pumpUntil([&] { return window_->detailsPane()->currentSelectedCollectible() == first; }));
    EXPECT_EQ(field->text(), QStringLiteral("harbour"));
}

// Return in the field searches the typed text and Escape leaves it: either way the suggestions go, and nothing of
// them stays painted over the list.
TEST_F(MainWindowTest, ReturnOrEscapeInTheQuickSearchClosesTheSuggestions) {
    window_->document()->setApplicationPreference(Value(int64_t{1}), "kPreferencesQuickSearchUsage");
    QLineEdit* field = window_->searchField();
    CBQuickSearchPopupHost* popup = window_->quickSearchPopup();
    ASSERT_NE(popup, nullptr);
    QTest::keyClicks(field, QStringLiteral("harbour"));
    ASSERT_TRUE(popup->popup()->popupShowing());
    // Return without Down first: no card is chosen, so the typed word itself is searched. This is
    // the difference to the test above, where Down makes Return pick a suggestion.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_FALSE(popup->popup()->popupShowing());
    reloaded();
    EXPECT_TRUE(listTitles().contains(QStringLiteral("The Long Harbour")));
    EXPECT_LT(window_->listModel()->rowCount(), 31);
    window_->repaint();
    uitest::saveScreenshot(window_.get(), "main-window-quick-search-after-return");

    field->clear();
    // Starts from an emptied field so that the popup has to open anew for the shorter word. Escape
    // may close the popup but must leave the word in the field.
    QTest::keyClicks(field, QStringLiteral("harb"));
    ASSERT_TRUE(popup->popup()->popupShowing());
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(popup->popup()->popupShowing());
    EXPECT_EQ(field->text(), QStringLiteral("harb")) << "Escape keeps the typed text";
    uitest::saveScreenshot(window_.get(), "main-window-quick-search-after-escape");
}

// Folder rows hang below a single root. Selecting the root lists the whole collection, selecting a
// folder lists its movies, and the path bar names the folder and offers the way back. The tester
// stays attached while folders are opened, so building them late must follow the model rules too.
TEST_F(MainWindowTest, GroupedByGenreTheFolderPanelBuildsFoldersAsTheyOpen) {
    groupByGenre();
    window_->reloadOutlineView();
    window_->updateCustomFoldersMenu();
    reloaded();
    QAbstractItemModelTester tester(window_->folderModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    CBFolderPanelModel* folders = window_->folderModel();
    QModelIndex root = folders->index(0, 0);
    // More than one folder is needed, otherwise selecting the first could show the whole
    // collection and the check for fewer than 31 rows would say nothing.
    ASSERT_GT(folders->rowCount(root), 1);
    window_->selectFolderRow(0);
    EXPECT_EQ(window_->listModel()->rowCount(), 31);
    QModelIndex first = folders->index(0, 0, root);
    window_->outlineView()->setCurrentIndex(first);
    EXPECT_LT(window_->listModel()->rowCount(), 31);
    EXPECT_TRUE(window_->pathBar()->text().contains(first.data().toString()));
    EXPECT_TRUE(window_->pathBar()->text().contains("icon_home.png"));
    // The root's cell of the path bar goes back to the whole collection.
    QString rootLink = window_->pathBar()->text().section(QStringLiteral("href=\""), 1, 1).section('"', 0, 0);
    // The link was cut from the path bar's HTML as the text between the first href=" and the next
    // quote, which belongs to the first cell, the root. Emitting linkActivated stands for a click
    // on it.
    emit window_->pathBar()->linkActivated(rootLink);
    EXPECT_EQ(window_->listModel()->rowCount(), 31);
    EXPECT_EQ(window_->currentFolder(), &*window_->folderModel()->folderAt(root));
    uitest::saveScreenshot(window_.get(), "main-window-grouped-by-genre");
}

// A reload has two halves. The first rebuilds the panel at once and leaves the list empty, the
// second, in a later turn, brings back the folder, its expansion, the rows and the selection. The
// test stops between the two to check the intermediate state and then waits for the end.
TEST_F(MainWindowTest, AReloadBringsBackTheFolderAndTheSelectedRowInItsSecondHalf) {
    groupByGenre();
    window_->reloadOutlineView();
    reloaded();
    CBFolderPanelModel* folders = window_->folderModel();
    CBItemListModel* list = window_->listModel();
    QModelIndex genre = folders->index(1, 0, folders->index(0, 0));
    const QString genreTitle = genre.data().toString();
    window_->outlineView()->setCurrentIndex(genre);
    const int rows = list->rowCount();
    // Row 2 is selected next, so at least three rows have to exist in the chosen folder.
    ASSERT_GT(rows, 2);
    window_->listTableView()->setCurrentIndex(list->index(2, 0));
    const QString itemTitle = list->index(2, 0).data().toString();
    // The list and the reload keep one remembered row.
    EXPECT_EQ(window_->outlineReload()->lastSelectedRowIndex, 2);
    EXPECT_EQ(window_->itemViewsSelection()->lastSelectedRowIndex(), 2);

    window_->reloadOutlineView();
    // First half: the panel shows the new tree at once; the list waits for the second.
    EXPECT_FALSE(window_->outlineReload()->sessionRestored());
    // The panel's top level holds one row, the root, right after the reload begins. The empty list
    // at the same moment is what tells that the second half has not run yet.
    EXPECT_EQ(folders->rowCount(), 1);
    EXPECT_EQ(list->rowCount(), 0);
    reloaded();
    // Folder and item are compared by their texts, which were copied before the reload. Indexes
    // and folder pointers taken earlier belong to the tree that was replaced and must not be used
    // here.
    EXPECT_EQ(window_->outlineView()->currentIndex().data().toString(), genreTitle);
    EXPECT_TRUE(window_->outlineView()->isExpanded(folders->index(0, 0)));
    EXPECT_EQ(list->rowCount(), rows);
    QModelIndexList selected = window_->listTableView()->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.front().data().toString(), itemTitle);
    uitest::saveScreenshot(window_.get(), "main-window-after-reload");
}

// Tries the click handler on a folder row and on a movie row of the one-pane list, then checks
// that a folder reached in the list becomes the panel's selection when a layout with a panel
// returns.
TEST_F(MainWindowTest, DoubleClicksOpenFoldersAndTheFolderBrowsedInTheListGoesToThePanel) {
    groupByGenre();
    window_->reloadOutlineView();
    window_->switchToLayout(5, true);
    reloaded();
    CBItemListModel* list = window_->listModel();
    QModelIndex folderRow = list->index(1, 0);
    CBFolder* folder = list->folderAt(folderRow);
    ASSERT_NE(folder, nullptr);
    // The title is copied because the list is about to show other rows; the folder is recognised
    // by name afterwards and not through the row it stood in.
    const std::string folderTitle = folder->folderDisplayName();
    // A folder row of the one-pane list: the panel selects that folder and the list shows what it holds.
    window_->listTableView()->setCurrentIndex(folderRow);
    window_->tableViewDidClick(folderRow);
    EXPECT_EQ(window_->currentFolder()->folderDisplayName(), folderTitle);
    EXPECT_EQ(window_->outlineView()->currentIndex().data().toString().toStdString(), folderTitle);
    ASSERT_GT(list->rowCount(), 0);
    // folderAt() gives null for a row that is an item, so a null answer in row 0 tells the list
    // has moved from folders to the movies of the opened one.
    EXPECT_EQ(list->folderAt(list->index(0, 0)), nullptr);

    // A movie: the edit goes to the edit window, which is not there yet; the list stays as it is.
    const int rows = list->rowCount();
    window_->listTableView()->setCurrentIndex(list->index(0, 0));
    window_->tableViewDidClick(list->index(0, 0));
    EXPECT_EQ(list->rowCount(), rows);
    EXPECT_EQ(window_->currentFolder()->folderDisplayName(), folderTitle);

    // Back in the panel's layouts the panel keeps the folder that was browsed in the list.
    window_->switchToLayout(5, true);
    reloaded();
    // Row 2 is only selected here, not clicked open. That is enough for the panel to take this
    // folder over when layout 2 comes back.
    window_->listTableView()->setCurrentIndex(list->index(2, 0));
    const std::string browsed = list->folderAt(list->index(2, 0))->folderDisplayName();
    window_->switchToLayout(2, true);
    reloaded();
    EXPECT_EQ(window_->outlineView()->currentIndex().data().toString().toStdString(), browsed);
    EXPECT_EQ(window_->statusText()->text().left(6), QStringLiteral("Total:"));
    uitest::saveScreenshot(window_.get(), "main-window-folder-from-one-pane");
}

// One preset drives three things: which columns the list has, the fixed width of the rating column
// and the first column's identifier given to the model layer. Changes made at the header must then
// flow back into the stored preset without a separate save.
TEST_F(MainWindowTest, ColumnsComeFromThePresetAndMovesAndWidthsAreStored) {
    useColumns({"Title", "MovieReleaseYear", "Rating", "NoSuchColumn"});
    window_->mainWindowDidLoadDatabase();
    reloaded();
    CBItemListModel* model = window_->listModel();
    ASSERT_EQ(model->columnCount(), 3);  // the unknown key is skipped
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString().isEmpty(), false);
    QHeaderView* header = window_->listTableView()->header();
    // The rating column has a fixed width.
    EXPECT_EQ(header->sectionResizeMode(2), QHeaderView::Fixed);
    EXPECT_EQ(header->sectionSize(2), 130);
    EXPECT_EQ(CBModelEnvironment::listTableFirstColumnIdentifier(), std::optional<std::string>("Title"));

    // The two calls count differently: resizeSection() takes the logical column, so 1 is the year,
    // while moveSection() takes visual places, so the year moves from place 1 to place 0. The
    // stored preset must afterwards begin with the year at 177 pixels.
    header->resizeSection(1, 177);
    header->moveSection(1, 0);
    std::string uuid =
        document_->applicationPreferenceForKey(CBApplicationDelegate::preferencesCurrentColumnSet()).string();
    std::optional<CBTableColumnSet> stored =
        CBTableColumnSet::columnSetInDocument(*document_, uuid, delegate_.registries());
    ASSERT_TRUE(stored);
    // At least three and not exactly three, because the preset was also given a key that makes no
    // column, and it may still be listed in the stored set.
    ASSERT_GE(stored->columns().size(), 3u);
    EXPECT_EQ(stored->columns()[0].columnKey(), "MovieReleaseYear");
    EXPECT_EQ(stored->columns()[0].width(), 177);
    // The first column is judged by what is shown first, so moving the year in front changes the
    // identifier from "Title" without any column being added.
    EXPECT_EQ(CBModelEnvironment::listTableFirstColumnIdentifier(), std::optional<std::string>("MovieReleaseYear"));
    uitest::saveScreenshot(window_.get(), "main-window-columns");
}

// Compares each action's state with what the validation rules answer for the same selection, and
// then checks a few answers outright, so the test does not merely compare the rules with
// themselves.
TEST_F(MainWindowTest, MenuAndToolbarCommandsAreAsValidateSaysWithTheirReasons) {
    window_->listTableView()->setCurrentIndex(window_->listModel()->index(0, 0));
    window_->validateCommands();
    // The same movie that is selected in the list is put into the question by hand. If the two
    // selections differed, the actions and the direct answer could rightly disagree.
    CBValidationSelection selection;
    selection.items = {Value(window_->listModel()->objectAt(window_->listModel()->index(0, 0)))};
    struct Case {
        const char* title;
        const char* action;
    };
    // Titles belong to the actions, the second strings to the validation. "Edit…" and "Edit" are
    // two different actions with two different identifiers, one with the trailing colon and one
    // without.
    for (const Case& c : {Case{"Select All", "selectAll:"}, Case{"Edit…", "editItem:"}, Case{"Lend…", "loanItem:"},
                          Case{"Report Error…", "reportErrorToCore:"}, Case{"Duplicate", "duplicateItem:"},
                          Case{"Edit", "editItem"}, Case{"Sync", "syncStatusItem"}}) {
        SCOPED_TRACE(c.title);
        QAction* action = window_->actionNamed(QString::fromUtf8(c.title));
        ASSERT_NE(action, nullptr);
        CBValidation answer = window_->core()->validation.validate(c.action, selection);
        EXPECT_EQ(action->isVisible(), !answer.hidden);
        // A hidden action's enabled state is of no interest, so it is compared only for those
        // shown. Likewise the tool tip is compared only where validation gives a reason; without
        // one the action keeps a tip of its own.
        if (!answer.hidden) {
            EXPECT_EQ(action->isEnabled(), answer.enabled);
        }
        if (!answer.reason.empty()) {
            EXPECT_EQ(action->toolTip().toStdString(), answer.reason);
        }
    }
    EXPECT_TRUE(window_->actionNamed("Select All")->isEnabled());
    EXPECT_FALSE(window_->actionNamed("Edit…")->isEnabled());
    EXPECT_EQ(window_->actionNamed("Edit…")->toolTip(), QStringLiteral("Waits for item editing"));
    EXPECT_EQ(window_->actionNamed("Scanners…")->toolTip(), QStringLiteral("Waits for the scanners"));

    window_->actionNamed("Select All")->trigger();
    EXPECT_EQ(window_->listTableView()->selectionModel()->selectedRows().size(), 31);
    EXPECT_EQ(window_->statusText()->text(), QStringLiteral("Total: 31 Movies      Selected: 31 of 31"));
    // Opens the menus one after another for a screenshot. The ampersand that marks the shortcut
    // letter is taken out of the menu's text, since the text becomes part of the file name.
    for (QAction* menu : window_->menuBar()->actions()) {
        menu->menu()->popup(window_->mapToGlobal(QPoint(10, 10)));
        uitest::pumpFor(std::chrono::milliseconds(20));
        uitest::saveScreenshot(menu->menu(), "main-window-menu-" + menu->text().remove('&').toStdString());
        menu->menu()->hide();
    }
}

// Finds an entry of the list's context menu by its exact text, with the ellipsis where it has one,
// and looks at the top level only. Null tells that the menu has no such entry, which one test uses
// to check that a command is gone.
QAction* tableMenuItem(const CBLayoutWindowController& window, const QString& title) {
    for (QAction* action : window.tableMenu()->actions())
        if (action->text() == title) return action;
    return nullptr;
}

// A subsystem's registered command replaces the placeholder, in the menu and on the toolbar; its enabling
// still follows the selection.
TEST_F(MainWindowTest, ARegisteredCommandIsPerformedAndNoLongerWaits) {
    // The commands are registered before the document is handed over again, because the window
    // takes them up at that moment. The counters tell whether the registered function itself ran,
    // not just whether the action became enabled.
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    int scanners = 0;
    int adds = 0;
    seams.registerWindowCommand("showScanners:", [&scanners] { ++scanners; });
    seams.registerWindowCommand("addItem", [&adds] { ++adds; });
    window_->setDocument(nullptr);
    window_->setDocument(document_);
    window_->mainWindowDidLoadDatabase();
    reloaded();
    window_->listTableView()->setCurrentIndex(window_->listModel()->index(0, 0));
    window_->validateCommands();

    QAction* scannerItem = window_->actionNamed("Scanners…");
    ASSERT_NE(scannerItem, nullptr);
    EXPECT_TRUE(scannerItem->isEnabled());
    EXPECT_EQ(scannerItem->toolTip(), QStringLiteral("Scanners…"));
    scannerItem->trigger();
    EXPECT_EQ(scanners, 1);
    QAction* addButton = nullptr;
    // The button is looked up on the toolbar by its text after the hand-over, so the test sees the
    // action as the new hand-over left it.
    for (QAction* action : window_->mainToolBar()->actions())
        if (action->text() == QStringLiteral("Add")) addButton = action;
    ASSERT_NE(addButton, nullptr);
    EXPECT_TRUE(addButton->toolTip() != QStringLiteral("Waits for the on-line database"));
    addButton->trigger();
    EXPECT_EQ(adds, 1);
    // The menu's Add Automatically is another action, still waiting.
    EXPECT_EQ(window_->actionNamed("Add Automatically…")->toolTip(), QStringLiteral("Waits for the on-line database"));
    // The registered functions refer to counters that live on this test's stack, and the registry
    // is shared with later windows. It has to be emptied before the test returns.
    seams.windowCommands.clear();
}

// The toolbar's item buttons follow the selection: Edit for one movie, Edit Multiple for two or more.
TEST_F(MainWindowTest, TheToolbarFollowsNoneOneAndTwoSelectedMovies) {
    // Empty commands are registered so that the buttons no longer wait for their subsystems. What
    // is left to decide whether they are enabled is the selection, which is what the table below
    // varies.
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    for (const char* identifier : {"editItem", "editMultiple", "loanItem"})
        seams.registerWindowCommand(identifier, [] {});
    window_->setDocument(nullptr);
    window_->setDocument(document_);
    window_->mainWindowDidLoadDatabase();
    reloaded();
    auto button = [&](const QString& title) -> QAction* {
        for (QAction* action : window_->mainToolBar()->actions())
            if (action->text() == title) return action;
        return nullptr;
    };
    struct Case {
        std::vector<int> rows;
        bool edit, editMultiple, remove;
    };
    // Reads as rows, Edit, Edit Multiple, Remove: no row turns all three off, one row allows Edit
    // and Remove, two or three allow Edit Multiple and Remove. Edit and Edit Multiple are thus not
    // on together in any of the cases.
    for (const Case& c : {Case{{}, false, false, false}, Case{{0}, true, false, true}, Case{{0, 1}, false, true, true},
                          Case{{0, 1, 2}, false, true, true}}) {
        SCOPED_TRACE(c.rows.size());
        // The rows are gathered first and applied in one step. For the case without rows the
        // selection is empty, and ClearAndSelect with an empty selection simply clears what the
        // case before had selected.
        QItemSelection rows;
        for (int row : c.rows) rows.select(window_->listModel()->index(row, 0), window_->listModel()->index(row, 0));
        window_->listTableView()->selectionModel()->select(
            rows, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        window_->validateCommands();
        EXPECT_EQ(button(QStringLiteral("Edit"))->isEnabled(), c.edit);
        EXPECT_EQ(button(QStringLiteral("Edit Multiple"))->isEnabled(), c.editMultiple);
        EXPECT_EQ(button(QStringLiteral("Remove"))->isEnabled(), c.remove);
    }
    seams.windowCommands.clear();
}

// The display texts of every item are reloaded a chunk per turn of the main queue, with the progress sheet up.
TEST_F(MainWindowTest, ReloadingTransientsGoesInChunksWithProgress) {
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    // The three hooks are kept and put back at the end, since this test replaces them with
    // counters that end with its stack frame.
    auto begin = seams.beginProgressSheet;
    auto progress = seams.setProgress;
    auto end = seams.endProgressSheet;
    int begun = 0;
    int ended = 0;
    std::vector<double> reports;
    seams.beginProgressSheet = [&](const std::string&, std::function<void()>) { ++begun; };
    seams.setProgress = [&](const Value::Dictionary& report) {
        reports.push_back(report.at("progress").doubleValue());
    };
    seams.endProgressSheet = [&] { ++ended; };
    bool done = false;
    // The last argument is the chunk size. The call itself does only the start of the work and
    // reports how many items there are; done is set in a later turn of the event loop, so it has
    // to be false on the next lines.
    size_t count = CBTransientsReload::reloadAllTransients(
        *document_, [&done] { done = true; }, 10);
    EXPECT_GE(count, 31u);
    EXPECT_FALSE(done);  // the rest comes in later turns
    EXPECT_TRUE(uitest::pumpUntil([&done] { return done; }));
    EXPECT_EQ(begun, 1);
    EXPECT_EQ(ended, 1);
    // One report fewer than there are chunks. For 31 items: (31 + 9) / 10 is 4 chunks of 10, 10,
    // 10 and 1, and three reports. The integer division with + 9 rounds up.
    EXPECT_EQ(reports.size(), (count + 9) / 10 - 1);
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    seams.beginProgressSheet = begin;
    seams.setProgress = progress;
    seams.endProgressSheet = end;
}

// The menu is brought up to date by the request signal, photographed and closed, and its entries
// are examined afterwards; the actions keep the state they got for the selected movie. Choosing a
// status must then change the movie, save it and leave the list complete.
TEST_F(MainWindowTest, TheListsContextMenuIsAsValidateSaysAndSetsTheCollectionStatus) {
    CBItemListModel* model = window_->listModel();
    QModelIndex first = model->index(0, 0);
    window_->listTableView()->setCurrentIndex(first);
    emit window_->listTableView()->customContextMenuRequested(QPoint(20, 10));
    uitest::pumpFor(std::chrono::milliseconds(20));
    uitest::saveScreenshot(window_->tableMenu(), "main-window-list-context-menu");
    window_->tableMenu()->hide();

    auto movie = std::dynamic_pointer_cast<CBCollectible>(model->objectAt(first));
    ASSERT_TRUE(movie);
    for (QAction* action : window_->tableMenu()->actions()) {
        if (action->isSeparator()) continue;
        SCOPED_TRACE(action->text().toStdString());
        EXPECT_TRUE(action->isVisible());
    }
    EXPECT_FALSE(tableMenuItem(*window_, "Edit…")->isEnabled());
    EXPECT_EQ(tableMenuItem(*window_, "Edit…")->toolTip(), QStringLiteral("Waits for item editing"));
    EXPECT_FALSE(tableMenuItem(*window_, "Link")->isEnabled());
    EXPECT_TRUE(tableMenuItem(*window_, "Select All")->isEnabled());
    EXPECT_TRUE(tableMenuItem(*window_, "Select Random")->isEnabled());
    // The status the movie has is the one item of the five that is off.
    const char* statuses[] = {"Move to Not In Collection", "Move to Wanted", "Move to In Collection",
                              "Move to For Sale", "Move to On Order"};
    // The array is in the order of the status numbers, so the index is the status itself: for a
    // movie with status 2, "Move to In Collection" is disabled and the other four are enabled.
    for (int64_t status = 0; status < 5; ++status)
        EXPECT_EQ(tableMenuItem(*window_, statuses[status])->isEnabled(), status != movie->collectionStatus())
            << statuses[status];

    // Picks a status that surely differs from the present one: 3 when the movie has 1, otherwise
    // 1. The entry for its own status would be disabled and triggering it would prove nothing.
    int64_t other = movie->collectionStatus() == 1 ? 3 : 1;
    tableMenuItem(*window_, statuses[other])->trigger();
    reloaded();
    EXPECT_EQ(movie->collectionStatus(), other);
    // No pending changes means the new status was saved by the command itself and not left for a
    // later save.
    EXPECT_FALSE(document_->managedObjectContext()->hasChanges());
    EXPECT_EQ(model->rowCount(), 31);
}

// View > Collection Status narrows the list to the statuses of its item; the list follows the saved store.
TEST_F(MainWindowTest, TheCollectionStatusMenuShowsTheMoviesOfEachGroup) {
    // A few movies of the rarer statuses: For Sale, On Order, Not In Collection.
    const std::vector<platform::ManagedObjectPtr> movies = document_->managedObjectContext()->objectsOfEntity("Movie");
    // Six movies are given statuses by position: 0 and 1 become 3 (For Sale), 2 to 4 become 4 (On
    // Order) and 5 becomes 0 (Not In Collection). Each of the rarer groups then has something to
    // show. They are saved because the menu's result is compared with the store.
    ASSERT_GE(movies.size(), 6u);
    for (size_t i = 0; i < 6; ++i)
        movies[i]->setValueForKey(Value(int64_t(i < 2 ? 3 : i < 5 ? 4 : 0)), "CollectionStatus");
    ASSERT_TRUE(document_->saveDocument());
    QMenu* statusMenu = nullptr;
    // The submenu hangs one level below the menu bar, and the loops go through all menus to find
    // it by its title. Top-level entries without a menu are passed over.
    for (QAction* top : window_->menuBar()->actions())
        if (top->menu())
            for (QAction* item : top->menu()->actions())
                if (item->menu() && item->text() == QStringLiteral("Collection Status")) statusMenu = item->menu();
    ASSERT_TRUE(statusMenu);
    const std::string store = *document_->fileURL() + "/" + document_->storeFileName();
    struct Group {
        const char* title;
        const char* statuses;
    };
    // The second string is the SQL list of statuses each entry should show. The groups overlap:
    // For Sale (3) also counts as In Collection (2, 3), and On Order (4) also belongs to Wish List
    // (1, 4).
    for (const Group& group :
         {Group{"For Sale", "3"}, Group{"On Order", "4"}, Group{"Not In Collection", "0"},
          Group{"In Collection", "2, 3"}, Group{"Wish List", "1, 4"}, Group{"All", "0, 1, 2, 3, 4"}}) {
        SCOPED_TRACE(group.title);
        QAction* item = nullptr;
        for (QAction* action : statusMenu->actions())
            if (action->text() == QString::fromUtf8(group.title)) item = action;
        ASSERT_TRUE(item);
        item->trigger();
        reloaded();
        EXPECT_TRUE(item->isChecked());
        // movieRows() supplies a query that can be narrowed further with AND. The sqlite3 answer
        // ends with a line break, so one is added to the list's row count before the two texts are
        // compared.
        const std::string counted = uitest::sqlite(
            store, uitest::movieRows("COUNT(*)") + " AND \"CollectionStatus\" IN (" + group.statuses + ")");
        EXPECT_EQ(std::to_string(window_->listModel()->rowCount()) + "\n", counted);
    }
}

// A first start has no divider positions: the list gets most of the height beside the details, also once the
// window has grown to its full size.
TEST_F(MainWindowTest, TheFirstLayoutGivesTheListMostOfTheHeightAlsoWhenTheWindowGrows) {
    // Known divider positions live in two places, the shared CBLayoutSizes and the document's
    // preference. Both are emptied and then loaded again, so the layout finds no positions, as at
    // a first start.
    CBLayoutSizes::shared().resetForTesting();
    document_->setApplicationPreference(Value(), "kPreferencesLayoutSizes");
    CBLayoutSizes::shared().loadIfNeeded(*document_);
    pickGenresFromTheFoldersMenu();  // the folder pane shows
    window_->switchToLayout(1, true);
    uitest::pumpFor(std::chrono::milliseconds(50));
    QSplitter* inner = window_->detailSplitView();
    QSplitter* outer = window_->folderSplitView();
    ASSERT_EQ(inner->widget(0), window_->contentTreeView());
    // The folder pane's height is compared as "twice it is still less than the rest", which means
    // under a third. The growth below then expects about a quarter: of 800 pixels that would be
    // 200.
    const int folderHeight = inner->sizes()[0];
    EXPECT_LT(folderHeight * 2, inner->sizes()[1]) << folderHeight << " " << inner->sizes()[1];
    EXPECT_GT(outer->sizes()[0], outer->sizes()[1]);  // the list is wider than the details
    // The window grows (maximized at the start): the panes keep the layout's fractions.
    window_->resize(1400, 1000);
    uitest::pumpFor(std::chrono::milliseconds(50));
    EXPECT_NEAR(double(inner->sizes()[0]) / (inner->sizes()[0] + inner->sizes()[1]), 0.25, 0.03);
    uitest::saveScreenshot(window_.get(), "main-window-first-layout-1");
    // Once the user has moved a divider, the folder panel keeps its height and the list takes the room.
    emit inner->splitterMoved(inner->sizes()[0], 1);
    // The signal just emitted stands for the user dragging the divider; from then on the height is
    // kept in pixels and no longer as a fraction. The extra 100 pixels of the next resize must
    // therefore all go to the list.
    const int kept = inner->sizes()[0];
    window_->resize(1400, 1100);
    uitest::pumpFor(std::chrono::milliseconds(50));
    EXPECT_EQ(inner->sizes()[0], kept);
}

// Goes through the three ways to remove (toolbar, Delete key, context menu) and both answers to
// the question, with several rows and with one. After each confirmed removal the remaining titles
// are compared in full, so a wrongly chosen row would show.
TEST_F(MainWindowTest, RemoveAsksThenDeletesTheRowsAndKeepsTheirHashes) {
    CBItemListModel* model = window_->listModel();
    QItemSelectionModel* selection = window_->listTableView()->selectionModel();
    // Clears the selection and then adds the rows one by one; the Select flag keeps the earlier
    // ones, and the last row given ends up as the current one. validateCommands() follows because
    // the Remove actions are enabled according to the selection.
    auto selectRows = [&](std::vector<int> rows) {
        selection->clearSelection();
        for (int row : rows)
            selection->setCurrentIndex(model->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        window_->validateCommands();
    };
    QAction* menuRemove = window_->actionNamed(QStringLiteral("Remove…"));
    QAction* toolbarRemove = window_->actionNamed(QStringLiteral("Remove"));
    ASSERT_TRUE(menuRemove && toolbarRemove);
    QStringList before = listTitles();
    ASSERT_EQ(before.size(), 31);

    // Rows 4 and 5 (indices 3 and 4); "No" keeps them.
    selectRows({3, 4});
    EXPECT_TRUE(menuRemove->isEnabled());
    EXPECT_TRUE(toolbarRemove->isEnabled());
    // The hashes are read while the movies still exist. After the removal they must appear among
    // the document's deleted collectibles, and they are the only trace left to look for.
    std::vector<std::string> hashes;
    for (int row : {3, 4})
        hashes.push_back(
            std::dynamic_pointer_cast<CBCollectible>(model->objectAt(model->index(row, 0)))->connectHash());
    messages_.answerAlert(0);
    toolbarRemove->trigger();
    ASSERT_EQ(messages_.alerts().size(), 1u);
    EXPECT_EQ(messages_.alerts().back().message, "Confirm delete");
    EXPECT_EQ(messages_.alerts().back().informativeText, "Are you sure you want to remove the selected 2 movies?");
    EXPECT_EQ(listTitles(), before);

    // The Delete key in the list is Remove; the row after the removed ones is selected once the list is back.
    messages_.answerAlert(1);
    QTest::keyClick(window_->listTableView(), Qt::Key_Delete);
    reloaded();
    // Removing index 3 twice takes out the former rows 3 and 4, because after the first removal
    // the old row 4 has moved up to 3. The two rows were still selected, since the refused
    // question left everything as it was.
    QStringList after = before;
    after.removeAt(3);
    after.removeAt(3);
    EXPECT_EQ(listTitles(), after);
    EXPECT_TRUE(uitest::pumpUntil(
        [selection] { return selection->selectedRows().size() == 1 && selection->selectedRows().front().row() == 5; }));
    EXPECT_FALSE(document_->managedObjectContext()->hasChanges());
    for (const std::string& hash : hashes) {
        EXPECT_FALSE(hash.empty());
        // Each removed movie's hash has to be on the document's list of deleted items. The empty
        // check before it matters, as an empty text would say nothing about which movie it came
        // from.
        EXPECT_NE(std::find(document_->deletedCollectibles().begin(), document_->deletedCollectibles().end(), hash),
                  document_->deletedCollectibles().end());
    }
    uitest::saveScreenshot(window_.get(), "main-window-after-remove");

    // The list's context menu.
    selectRows({27, 28});
    messages_.answerAlert(1);
    emit window_->listTableView()->customContextMenuRequested(QPoint(20, 10));
    // The menu has been filled for the selection by the signal, so it can be closed again; its
    // actions can still be triggered. Of the 29 rows left, 27 and 28 are the last two, so the
    // first 27 titles must remain.
    window_->tableMenu()->hide();
    tableMenuItem(*window_, "Remove…")->trigger();
    reloaded();
    EXPECT_EQ(listTitles(), after.mid(0, 27));

    // One row: the question names it.
    selectRows({0});
    messages_.answerAlert(0);
    menuRemove->trigger();
    // The movie is still in row 0 because the question was answered with 0. Its outline title is
    // what a question about a single movie names, in place of the number used for several.
    auto first = std::dynamic_pointer_cast<CBCollectible>(model->objectAt(model->index(0, 0)));
    EXPECT_EQ(messages_.alerts().back().informativeText,
              "Are you sure you want to remove \"" + first->outlineTitle() + "\"?");
    EXPECT_EQ(listTitles().size(), 27);
}

// Removing every movie leaves no row to select: the details pane lets the last shown movie go.
TEST_F(MainWindowTest, RemovingEveryMovieEmptiesTheDetailsPane) {
    // Two titles are tracked: the movie shown first and the one shown after Select All, which is
    // the last row's. Both have to vanish from the pane, whose showings are delayed, so a showing
    // asked for earlier could otherwise come in after the removal.
    CBItemListModel* model = window_->listModel();
    window_->listTableView()->setCurrentIndex(model->index(0, 0));
    const QString title = model->index(0, 0).data().toString();
    ASSERT_TRUE(uitest::pumpUntil([&] { return window_->detailView()->toPlainText().contains(title); }));

    QAction* selectAll = window_->actionNamed(QStringLiteral("Select All"));
    QAction* remove = window_->actionNamed(QStringLiteral("Remove…"));
    ASSERT_TRUE(selectAll && remove);
    selectAll->trigger();
    const QString last = model->index(model->rowCount() - 1, 0).data().toString();
    // Waiting for the last title makes sure that the pane has really taken up the new selection
    // before everything is removed.
    ASSERT_TRUE(uitest::pumpUntil([&] { return window_->detailView()->toPlainText().contains(last); }));
    window_->validateCommands();
    ASSERT_TRUE(remove->isEnabled());
    messages_.answerAlert(1);
    remove->trigger();
    reloaded();
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_TRUE(uitest::pumpUntil([&] { return window_->detailsPane()->currentSelectedCollectible() == nullptr; }));
    // Also once every showing asked for has had its turn.
    uitest::pumpFor(std::chrono::milliseconds(600));
    // Checked a second time after the pause above, since the first check only proves that the pane
    // was empty at one moment.
    EXPECT_EQ(window_->detailsPane()->currentSelectedCollectible(), nullptr);
    for (const QString& gone : {title, last})
        EXPECT_FALSE(window_->detailView()->toPlainText().contains(gone))
            << window_->detailView()->toPlainText().toStdString();
    uitest::saveScreenshot(window_.get(), "main-window-after-removing-everything");
    // Asks the saved file directly, so the rows are shown to be gone from the store and not just
    // from the list. The line break belongs to the program's output.
    EXPECT_EQ(uitest::sqlite(*document_->fileURL() + "/" + document_->storeFileName(), uitest::movieRows("COUNT(*)")),
              "0\n");
}

// The random number is replaced by a variable the test sets, so the picked row can be worked out.
// The rule under test is the number modulo the rows of the level that holds the current row: top
// level, or the discs of one movie.
TEST_F(MainWindowTest, SelectAllAndTheRandomRowStayWithinTheirLevel) {
    uint32_t next = 40;
    useRandomSource([&next] { return next; });
    CBItemListModel* model = window_->listModel();
    QItemSelectionModel* selection = window_->listTableView()->selectionModel();

    // Without a selection: 40 modulo the 31 top-level rows.
    window_->tableMenuSelectRandom();
    ASSERT_EQ(selection->selectedRows().size(), 1);
    EXPECT_EQ(selection->selectedRows().front(), model->index(40 % 31, 0));

    // Below a movie with discs the pick stays among that movie's discs.
    QModelIndex movie;
    // Stops at the first movie that has rows below it, because the loop's condition also ends as
    // soon as movie is valid.
    for (int row = 0; row < model->rowCount() && !movie.isValid(); ++row)
        if (model->hasChildren(model->index(row, 0))) movie = model->index(row, 0);
    ASSERT_TRUE(movie.isValid());
    window_->listTableView()->expand(movie);
    // Rows below a movie are loaded on demand. Expanding may already have done it, so fetchMore()
    // is called only if something is left; without it rowCount(movie) could be 0.
    if (model->canFetchMore(movie)) model->fetchMore(movie);
    int discs = model->rowCount(movie);
    ASSERT_GT(discs, 0);
    window_->listTableView()->setCurrentIndex(model->index(0, 0, movie));
    // The lambda holds a reference to this variable, so the next pick uses 7. With two discs that
    // is row 7 % 2 = 1, with one disc row 0, in either case below the same movie.
    next = 7;
    window_->tableMenuSelectRandom();
    ASSERT_EQ(selection->selectedRows().size(), 1);
    EXPECT_EQ(selection->selectedRows().front(), model->index(7 % discs, 0, movie));

    // The context menu's Select All takes every top-level row, not the discs.
    window_->tableMenuSelectAll();
    EXPECT_EQ(selection->selectedRows().size(), 31);
    for (const QModelIndex& row : selection->selectedRows()) EXPECT_FALSE(row.parent().isValid());
    uitest::saveScreenshot(window_.get(), "main-window-select-all");
}

// Select All works on the level of the current row. With the current row inside a folder it must
// take that folder's items and neither the other folders nor the folder row itself.
TEST_F(MainWindowTest, SelectAllInsideAFolderOfTheListSelectsThatFoldersRows) {
    browseGenresInOnePane();
    CBItemListModel* model = window_->listModel();
    QModelIndex folder;
    for (int row = 0; row < model->rowCount() && !folder.isValid(); ++row)
        if (model->folderAt(model->index(row, 0))) folder = model->index(row, 0);
    ASSERT_TRUE(folder.isValid()) << "the list shows no folders in layout 5";
    window_->listTableView()->expand(folder);
    if (model->canFetchMore(folder)) model->fetchMore(folder);
    int children = model->rowCount(folder);
    ASSERT_GT(children, 0);
    // Makes the folder's first item current, which is what tells Select All the level to work on.
    window_->listTableView()->setCurrentIndex(model->index(0, 0, folder));

    window_->actionNamed("Select All")->trigger();
    QModelIndexList selected = window_->listTableView()->selectionModel()->selectedRows();
    EXPECT_EQ(selected.size(), children);
    // Comparing each row's parent with the folder excludes rows of other levels; together with the
    // count it shows that exactly this folder's rows are selected.
    for (const QModelIndex& row : selected) EXPECT_EQ(row.parent(), folder);
    uitest::saveScreenshot(window_.get(), "main-window-select-all-in-folder");
}

// Checks that the same menu serves two kinds of rows. On a folder row two entries remain visible,
// the second being the "Manage" command of that level; on a movie row the usual commands are back
// and that entry has been taken out again.
TEST_F(MainWindowTest, AFolderRowOfTheListOffersItsLevelsPickListCommandsInsteadOfTheItemCommands) {
    groupByGenre();
    std::vector<std::string> opened;
    CBSubsystemSeams::shared().editLookupLists = [&](const std::string& key) { opened.push_back(key); };
    // A guard object takes the hook out when the test ends, also when an ASSERT leaves it early.
    // It is declared after opened, so it is destroyed first and the hook is gone before the vector
    // it writes to.
    struct Uninstall {
        ~Uninstall() { CBSubsystemSeams::shared().editLookupLists = nullptr; }
    } uninstall;
    window_->switchToLayout(5, true);
    window_->reloadOutlineView();
    reloaded();
    window_->selectFolderRow(0);
    CBItemListModel* model = window_->listModel();
    ASSERT_GT(model->rowCount(), 1);
    QModelIndex folder = model->index(1, 0);
    ASSERT_NE(model->folderAt(folder), nullptr);
    window_->listTableView()->setCurrentIndex(folder);
    emit window_->listTableView()->customContextMenuRequested(QPoint(20, 30));
    uitest::pumpFor(std::chrono::milliseconds(20));
    uitest::saveScreenshot(window_->tableMenu(), "main-window-list-context-menu-folder");
    window_->tableMenu()->hide();
    QStringList visible;
    for (QAction* action : window_->tableMenu()->actions())
        if (action->isVisible()) visible << action->text();
    EXPECT_EQ(visible.size(), 2) << visible.join(", ").toStdString();
    // value(1) gives an empty text when there are fewer than two entries, so this line reports a
    // failure where indexing would run past the list.
    ASSERT_NE(tableMenuItem(*window_, visible.value(1)), nullptr);
    EXPECT_TRUE(visible.value(1).startsWith("Manage ")) << visible.value(1).toStdString();
    tableMenuItem(*window_, visible.value(1))->trigger();
    EXPECT_EQ(opened.size(), 1u);

    // An item row again: the item commands are back, the folder's are gone.
    window_->switchToLayout(0, true);
    window_->reloadOutlineView();
    reloaded();
    window_->listTableView()->setCurrentIndex(model->index(0, 0));
    emit window_->listTableView()->customContextMenuRequested(QPoint(20, 10));
    window_->tableMenu()->hide();
    EXPECT_TRUE(tableMenuItem(*window_, "Select All")->isVisible());
    // The folder's command must be missing from the menu altogether; a hidden one would still be
    // found here, as tableMenuItem() does not look at visibility.
    EXPECT_EQ(tableMenuItem(*window_, visible.value(1)), nullptr);
}

// Selecting a movie fills the pane after a pause, a picture from the web is refused and noted, and
// the rating popup stores a value through to the file. The pane's HTML may ask for addresses on
// its own, so refusing has to happen in loadResource().
TEST_F(MainWindowTest, TheDetailsPaneShowsTheSelectedMovieAndLoadsNothingFromTheWeb) {
    CBItemListModel* model = window_->listModel();
    window_->listTableView()->setCurrentIndex(model->index(0, 0));
    QString title = model->index(0, 0).data().toString();
    ASSERT_FALSE(title.isEmpty());
    // The pane follows the selection after a short pause.
    EXPECT_TRUE(uitest::pumpUntil([&] { return window_->detailView()->toPlainText().contains(title); }))
        << window_->detailView()->toPlainText().toStdString();
    // A null resource means nothing was fetched; the address also has to be in the list of refused
    // ones, so it was turned down on purpose and did not just fail to load.
    EXPECT_TRUE(
        window_->detailView()->loadResource(QTextDocument::ImageResource, QUrl("http://example.com/a.png")).isNull());
    EXPECT_TRUE(window_->detailView()->refusedResources().contains(QStringLiteral("http://example.com/a.png")));
    CBCollectible* shown = window_->detailsPane()->currentSelectedCollectible();
    ASSERT_NE(shown, nullptr);
    uitest::saveScreenshot(window_.get(), "main-window-details");

    // The rating link opens the pop-up; a click on a star stores its rating and closes the pop-up.
    emit window_->detailView()->anchorClicked(QUrl("http://editrating.html/"));
    QFrame* rating = window_->ratingWindow();
    ASSERT_NE(rating, nullptr);
    ASSERT_TRUE(rating->isVisible());
    QList<QToolButton*> stars = rating->findChildren<QToolButton*>();
    // One button per star. The fourth one, index 3, is clicked below and stores 8, so a star
    // counts two points.
    ASSERT_EQ(stars.size(), 5);
    uitest::saveScreenshot(rating, "main-window-rating-popup");
    QTest::mouseClick(stars[3], Qt::LeftButton);
    EXPECT_FALSE(rating->isVisible());
    EXPECT_EQ(shown->myRating(), 8);
    EXPECT_FALSE(window_->detailsPane()->isRatingPopupOpen());
    // Reads the rating from the file by the movie's saved key, which is the row's _pk. This shows
    // that the click saved the value and did not only change the object in memory.
    EXPECT_EQ(testsupport::sqliteQuery(*document_->fileURL() + "/" + document_->storeFileName(),
                                       "SELECT MyRating FROM Item WHERE _pk = " +
                                           std::to_string(shown->as<platform::ManagedObject>()->savedKey())),
              "8\n");
}

TEST_F(MainWindowTest, TheDetailsContextMenuHasItsThreeItemsWithTheTemplatesTicked) {
    window_->listTableView()->setCurrentIndex(window_->listModel()->index(0, 0));
    // The menu's entries refer to the movie shown in the pane, and the pane follows the list with
    // a delay, so the request waits until something is shown.
    ASSERT_TRUE(uitest::pumpUntil([&] { return window_->detailsPane()->currentSelectedCollectible() != nullptr; }));
    emit window_->detailView()->customContextMenuRequested(QPoint(30, 30));
    uitest::pumpFor(std::chrono::milliseconds(20));
    QMenu* menu = window_->detailsMenu();
    ASSERT_TRUE(menu->isVisible());
    uitest::saveScreenshot(menu, "main-window-details-context-menu");
    QList<QAction*> items = menu->actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->text(), QStringLiteral("Templates for Details View"));
    EXPECT_EQ(items[1]->text(), QStringLiteral("Refresh Template"));
    EXPECT_EQ(items[2]->text(), QStringLiteral("Find Cover Image"));
    ASSERT_NE(items[0]->menu(), nullptr);
    // The variant in use is ticked.
    std::function<int(QMenu*)> ticked = [&](QMenu* m) {
        // Goes down into submenus and adds up the ticked entries at the ends; an entry that opens
        // a submenu is not counted itself. It is a std::function because it has to call itself by
        // name. The expected sum is 1, as exactly one template variant is in use.
        int count = 0;
        for (QAction* a : m->actions()) count += a->menu() ? ticked(a->menu()) : (a->isChecked() ? 1 : 0);
        return count;
    };
    EXPECT_EQ(ticked(items[0]->menu()), 1);
    EXPECT_TRUE(items[1]->isEnabled());
    EXPECT_FALSE(items[2]->isEnabled());
    EXPECT_EQ(items[2]->toolTip(), QStringLiteral("Waits for the on-line database"));
    menu->hide();
}

// First the parsing alone, then the behaviour in the pane. linksWithTarget() picks the links that
// ask for another window; of those, the pane passes a web address to the browser and ignores a
// file address.
TEST_F(MainWindowTest, ALinkAskingForANewWindowOpensOnlyAWebAddressInTheBrowser) {
    struct Case {
        const char* html;
        QStringList links;
    };
    // The three cases cover what the HTML may look like: an escaped ampersand in the address is
    // decoded, tag and attribute names may be upper case with single quotes, a link without a
    // target is left out, and a target without an address gives nothing.
    for (const Case& c : {Case{R"(<a href="https://example.org/a?x=1&amp;y=2" target="_blank">a</a>)",
                               {"https://example.org/a?x=1&y=2"}},
                          Case{R"(<A TARGET='w' HREF='http://example.org/b'>b</A><a href="http://example.org/c">c</a>)",
                               {"http://example.org/b"}},
                          Case{R"(<a name="top">t</a><a target="_blank">none</a>)", {}}}) {
        SCOPED_TRACE(c.html);
        QSet<QString> found = CBDetailsBrowser::linksWithTarget(QString::fromUtf8(c.html));
        EXPECT_EQ(found, QSet<QString>(c.links.begin(), c.links.end()));
    }

    std::vector<std::string> opened;
    // The opener is replaced by one that notes addresses, so no browser starts. It refers to the
    // local vector and is therefore taken out again before the test returns.
    CBApplicationDelegate::setWebPageOpener([&](const std::string& url) { opened.push_back(url); });
    CBDetailsPage page;
    page.html = R"(<a href="https://example.org/new" target="_blank">web</a>)"
                R"(<a href="file:///etc/passwd" target="_blank">file</a>)";
    window_->detailView()->showDetailsPage(page);
    uitest::saveScreenshot(window_->detailView(), "main-window-details-new-window-links");
    emit window_->detailView()->anchorClicked(QUrl("file:///etc/passwd"));
    // The file link is clicked first and nothing may have been opened; only then the web link. In
    // this order the single entry found at the end can only come from the second click.
    EXPECT_TRUE(opened.empty());
    emit window_->detailView()->anchorClicked(QUrl("https://example.org/new"));
    EXPECT_EQ(opened, std::vector<std::string>{"https://example.org/new"});
    CBApplicationDelegate::setWebPageOpener(nullptr);
}

// Drags the addresses over the details pane and drops them there; answers whether the drag was accepted.
bool dropOnDetails(CBLayoutWindowController& window, const QList<QUrl>& urls) {
    // Events are sent to the viewport because a scrolling text widget receives drags there and not
    // on its outer frame. The mime data lives on this function's stack and must outlast both
    // events. As in a real drag, no drop is sent when the entering drag was refused.
    QWidget* viewport = window.detailView()->viewport();
    QMimeData data;
    data.setUrls(urls);
    QPoint at = viewport->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    return drop.isAccepted();
}

// Goes through the whole choice: other files are refused, an image brings up the question, the
// chosen button links it as the front cover and, with the box ticked, the choice is kept so the
// second drop asks nothing.
TEST_F(MainWindowTest, AnImageDroppedOnTheDetailsAsksAndLinksItAndTheChoiceIsKept) {
    window_->listTableView()->setCurrentIndex(window_->listModel()->index(0, 0));
    ASSERT_TRUE(uitest::pumpUntil([&] { return window_->detailsPane()->currentSelectedCollectible() != nullptr; }));
    CBCollectible* movie = window_->detailsPane()->currentSelectedCollectible();
    // The value 0 stands for "no choice kept yet", so the popup has to appear. At the end of the
    // first drop the same key holds 2, the tag of the button that was clicked.
    platform::UserDefaults::standard().setObject(Value(int64_t(0)), "kPreferencesDroppingCoverImage");
    std::string image = folder_.file("Dropped Cover.png");
    QImage pixels(8, 8, QImage::Format_RGB32);
    pixels.fill(Qt::darkBlue);
    // The picture is written to a real file because the drop carries a file address and the cover
    // is later compared with that path.
    ASSERT_TRUE(pixels.save(QString::fromStdString(image)));

    // Only images may drop.
    EXPECT_FALSE(dropOnDetails(*window_, {QUrl::fromLocalFile(QString::fromStdString(folder_.file("notes.txt")))}));
    EXPECT_EQ(window_->imageDroppedActionPopup(), nullptr);

    ASSERT_TRUE(dropOnDetails(*window_, {QUrl::fromLocalFile(QString::fromStdString(image))}));
    QFrame* popup = window_->imageDroppedActionPopup();
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(popup->isVisible());
    EXPECT_EQ(window_->coverDrop()->droppedImageFile(), std::optional<std::string>(image));
    uitest::saveScreenshot(popup, "main-window-image-dropped-action");
    popup->findChild<QCheckBox*>()->setChecked(true);
    QPushButton* link = nullptr;
    // The buttons are told apart by their "tag" property and not by their text, so the test does
    // not depend on the wording. Tag 2 is the one that links the file where it lies.
    for (QPushButton* button : popup->findChildren<QPushButton*>())
        if (button->property("tag").toLongLong() == 2) link = button;
    ASSERT_NE(link, nullptr);
    link->click();

    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(movie->frontCover(), image);
    // Once the choice is made the pending file is forgotten, and the movie is already saved;
    // nothing may be left over for a later drop to pick up.
    EXPECT_FALSE(window_->coverDrop()->droppedImageFile());
    EXPECT_FALSE(document_->managedObjectContext()->hasChanges());
    EXPECT_EQ(platform::UserDefaults::standard().integerForKey("kPreferencesDroppingCoverImage"), 2);

    // The next drop follows the kept choice without asking.
    std::string second = folder_.file("Second.jpg");
    ASSERT_TRUE(pixels.save(QString::fromStdString(second)));
    ASSERT_TRUE(dropOnDetails(*window_, {QUrl::fromLocalFile(QString::fromStdString(second))}));
    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(movie->frontCover(), second);
}

TEST_F(MainWindowTest, PrintingWritesTheListAsATable) {
    // The printer writes a PDF file, so no real printer is needed. It is handed over to the
    // window, which owns it for the length of the job; printing goes on over several event-loop
    // turns, and the job is gone when it has finished.
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    std::string pdf = folder_.file("list.pdf");
    printer->setOutputFileName(QString::fromStdString(pdf));
    window_->printCollection(std::move(printer));
    ASSERT_TRUE(uitest::pumpUntil([this] { return !window_->printJob(); }));
    ASSERT_TRUE(fs::exists(pdf));
    // A size check only: more than 1000 bytes means the file holds more than an empty shell. What
    // the table looks like is not examined.
    EXPECT_GT(fs::file_size(pdf), 1000u);
}

// Follows a backup through its life: made, announced in the menu, listed again after a new
// hand-over, chosen, restored and renamed. The order matters, since the backup's name changes when
// it is restored and the document is replaced by a new one.
TEST_F(MainWindowTest, ABackupsItemRestoresThatCopy) {
    // Each copy a minute after the last, so the copy of the current state made before restoring gets its own name.
    double minutes = 0;
    // The clock moves ahead by a minute at each call, 60 seconds more the first time, 120 the
    // second, so two copies made within the same real second still get different names. It refers
    // to a local variable and is reset on the test's last line.
    CBDocument::setBackupClock([&] { return platform::Date::now().addingTimeInterval(60 * ++minutes); });
    // Without copies the submenu is shown disabled, not as an arrow that opens nothing.
    EXPECT_EQ(window_->backupsMenu()->isEnabled(), !document_->backups().empty());
    EXPECT_EQ(window_->backupsMenu()->actions().size(), static_cast<qsizetype>(document_->backups().size()));
    CBBackups::Outcome outcome = document_->updateBackupsNow();
    ASSERT_TRUE(outcome.copied) << outcome.failure;
    std::vector<CBBackupEntry> backups = document_->backups();
    ASSERT_FALSE(backups.empty());
    // The copy announces itself to the menu.
    ASSERT_TRUE(uitest::pumpUntil(
        [&] { return window_->backupsMenu()->actions().size() == static_cast<qsizetype>(backups.size()); }));
    EXPECT_TRUE(window_->backupsMenu()->isEnabled());
    // Handed over again, the window lists the copies made before.
    window_->setDocument(nullptr);
    EXPECT_FALSE(window_->backupsMenu()->isEnabled());
    window_->setDocument(document_);
    window_->mainWindowDidLoadDatabase();
    reloaded();
    EXPECT_EQ(window_->backupsMenu()->actions().size(), static_cast<qsizetype>(backups.size()));
    window_->backupsMenu()->popup(window_->mapToGlobal(QPoint(10, 10)));
    uitest::pumpFor(std::chrono::milliseconds(20));
    uitest::saveScreenshot(window_->backupsMenu(), "main-window-backups-menu");
    window_->backupsMenu()->hide();
    // The database may have refreshed the menu meanwhile: its items are read now.
    window_->updateBackupsMenu(backups);
    // The actions are fetched after this last rebuild, because an earlier rebuild would have
    // replaced them and left old pointers behind.
    QList<QAction*> items = window_->backupsMenu()->actions();
    ASSERT_EQ(items.size(), static_cast<qsizetype>(backups.size()));
    EXPECT_EQ(items.front()->text().toStdString(), backups.front().filename + " 31 Movies");
    // The chosen copy was looked at read-only (as the sqlite3 tool does), which leaves the store's side files.
    const fs::path chosen = fs::path(document_->backupFolder()) / backups.front().filename;
    ASSERT_EQ(
        std::system(
            ("sqlite3 -readonly '" + chosen.string() + "' 'SELECT COUNT(*) FROM sqlite_master' > /dev/null").c_str()),
        0);
    const std::vector<std::string> sides = {"-wal", "-shm"};
    for (const std::string& side : sides) ASSERT_TRUE(fs::exists(chosen.string() + side)) << side;
    // The package's path is noted while document_ is still the open one; after the trigger another
    // document object stands for the same path.
    std::string package = *document_->fileURL();
    items.front()->trigger();
    settle();
    // The package is open again (a new document) and the copy is marked restored in the register.
    ASSERT_FALSE(app_.documents().empty());
    std::shared_ptr<CBDocument> reopened = app_.documents().front();
    // A restore closes the document and opens the package again as a new object, so the old
    // pointer must differ while the path stays. The window still has to be given the new document,
    // which happens further down.
    EXPECT_NE(reopened, document_);
    EXPECT_EQ(*reopened->fileURL(), package);
    bool restored = false;
    for (const CBBackupEntry& entry : reopened->backups())
        restored = restored || entry.filename.find("-RESTORED") != std::string::npos;
    EXPECT_TRUE(restored);
    // The copy is named after its menu title; the side files went with it: none is left under its old name.
    const std::string restoredCopy = chosen.string() + " 31 Movies-RESTORED";
    EXPECT_TRUE(fs::is_regular_file(restoredCopy));
    // For both side files the old name must be free and the new name taken. If one stayed behind
    // under the old name, it could later be taken for part of another database with that name.
    for (const std::string& side : sides) {
        EXPECT_FALSE(fs::exists(chosen.string() + side)) << side;
        EXPECT_TRUE(fs::exists(restoredCopy + side)) << side;
    }
    EXPECT_EQ(window_->listModel()->rowCount(), 0);  // the closed database's rows are gone
    // The window does not follow a restore by itself in this test: it is given the reopened
    // document and told that it has loaded, the same two steps SetUp uses.
    window_->setDocument(reopened);
    window_->mainWindowDidLoadDatabase();
    reloaded();
    EXPECT_EQ(window_->listModel()->rowCount(), 31);
    // Its menu item is its new name with the count after it.
    std::vector<std::string> titles;
    for (QAction* item : window_->backupsMenu()->actions()) titles.push_back(item->text().toStdString());
    // The renamed copy already has the count in its name, and the menu adds the count once more: a
    // copy named X becomes "X 31 Movies-RESTORED" and is listed as "X 31 Movies-RESTORED 31
    // Movies".
    EXPECT_NE(std::find(titles.begin(), titles.end(), chosen.filename().string() + " 31 Movies-RESTORED 31 Movies"),
              titles.end())
        << ::testing::PrintToString(titles);
    CBDocument::setBackupClock(nullptr);
}

TEST_F(MainWindowTest, ARebuildOfThousandsOfItemsRepaintsItsWindowAndSetsTheFlagAtTheEnd) {
    // Adding 2500 movies to the 31 makes the rebuild long enough to need many chunks. The checks
    // below ask for more than ten progress reports and more than one repaint, which a small
    // collection would not give.
    for (int i = 0; i < 2500; ++i) {
        auto movie = CBItem::newObjectWithEntityName("Movie", document_->managedObjectContext().get());
        movie->setValueForKey(Value("Generated " + std::to_string(i)), "Title");
    }
    ASSERT_TRUE(document_->saveDocument());
    // Counts paint events on their way to the progress bar. Returning false lets each event go on
    // to the widget, so counting does not keep the bar from being drawn. As a QObject on the stack
    // it is taken out as a filter when it is destroyed.
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) ++paints;
            return false;
        }
    } counter;
    std::vector<double> progress;
    document_->regenerateSearchStrings();
    ASSERT_NE(window_->regenerateStringsWindow(), nullptr);
    window_->regenerateStringsWindow()->findChild<QProgressBar*>()->installEventFilter(&counter);
    // Replaces the hook but still passes each value on to the window, otherwise the bar would
    // stand still and the paint count would prove nothing.
    CBSubsystemSeams::shared().setRegenerateStringsProgress = [&](double value) {
        progress.push_back(value);
        window_->setRegenerateStringsProgress(value);
    };
    // The flag is false while the rebuild runs and is set at the very end. A rebuild that was cut
    // short would leave it false.
    EXPECT_FALSE(document_->preferenceForKey("kCheckForOldSearchStrings").boolValue());
    bool shown = false;
    ASSERT_TRUE(uitest::pumpUntil(
        [&] {
            // The progress window may come and go between two looks, so its first sighting is
            // remembered in shown. The predicate ends when the document says that the rebuild is
            // over, with a longer limit than usual because of the amount of work.
            if (!shown && window_->regenerateStringsWindow()->isVisible()) {
                shown = true;
                uitest::saveScreenshot(window_->regenerateStringsWindow(), "main-window-rebuild-progress");
            }
            return !document_->isRegeneratingSearchStrings();
        },
        std::chrono::seconds(60)));
    EXPECT_TRUE(shown);
    EXPECT_GT(progress.size(), 10u);
    EXPECT_GT(counter.paints, 1);
    EXPECT_FALSE(window_->regenerateStringsWindow()->isVisible());
    EXPECT_TRUE(document_->preferenceForKey("kCheckForOldSearchStrings").boolValue());
}

// The entries of a menu by title, submenus included.
QAction* menuItem(QMenu* menu, const QString& title) {
    // Searches depth first and compares an entry's own title before going into its submenu; the
    // first match wins. Null means that no entry at any level has the title.
    for (QAction* action : menu->actions()) {
        if (action->text() == title) return action;
        if (action->menu())
            if (QAction* found = menuItem(action->menu(), title)) return found;
    }
    return nullptr;
}

// Top-level titles in menu order, separators left out, so the result can be compared with a plain
// list. Entries of submenus are not included.
QStringList menuTitles(QMenu* menu) {
    QStringList titles;
    for (QAction* action : menu->actions())
        if (!action->isSeparator()) titles << action->text();
    return titles;
}

// The grouping can be changed in two menus that must stay alike: the button over the panel and the
// Folders menu. The test changes it in one and checks the state in the other, in both directions.
TEST_F(MainWindowTest, TheGroupingMenusSwitchTheFolders) {
    groupByGenre();
    window_->mainWindowDidLoadDatabase();
    QToolButton* popup = window_->folderGroupingButton();
    EXPECT_EQ(popup->text(), QStringLiteral("Genres"));
    for (QMenu* menu : {popup->menu(), window_->foldersMenu()}) {
        EXPECT_EQ(menuTitles(menu), (QStringList{"No Folders", "Genres", "Select Folder Fields"}));
        EXPECT_TRUE(menuItem(menu, "Genres")->isChecked());
        EXPECT_TRUE(menuItem(menu, "Select Folder Fields")->isEnabled());
    }
    // This menu is filled when it is about to open, so the signal is sent by hand before its
    // entries are looked at. Its last entry holds the grouping menu as a submenu.
    emit window_->treeFoldersMenu()->aboutToShow();
    ASSERT_NE(menuItem(window_->treeFoldersMenu(), "Folders"), nullptr);
    EXPECT_NE(menuItem(window_->treeFoldersMenu()->actions().back()->menu(), "No Folders"), nullptr);
    popup->menu()->popup(window_->mapToGlobal(QPoint(10, 60)));
    uitest::pumpFor(std::chrono::milliseconds(20));
    uitest::saveScreenshot(popup->menu(), "main-window-grouping-menu");
    popup->menu()->hide();

    menuItem(window_->foldersMenu(), "No Folders")->trigger();
    reloaded();
    // "No Folders" is stored as the text "0" where a grouping would be named. The root then has no
    // folders below it, as the row count of 0 shows.
    EXPECT_EQ(document_->applicationPreferenceForKey("kPreferencesCurrentFolderSet_0"), Value("0"));
    EXPECT_EQ(popup->text(), QStringLiteral("No Folders"));
    EXPECT_TRUE(menuItem(popup->menu(), "No Folders")->isChecked());
    EXPECT_EQ(window_->folderModel()->rowCount(window_->folderModel()->index(0, 0)), 0);

    menuItem(popup->menu(), "Genres")->trigger();
    reloaded();
    EXPECT_EQ(popup->text(), QStringLiteral("Genres"));
    EXPECT_GT(window_->folderModel()->rowCount(window_->folderModel()->index(0, 0)), 1);
}

// Grouped by director from the Folders menu, the panel lists each director of the saved store with the number of
// movies they directed, and "[None]" the movies without one.
TEST_F(MainWindowTest, GroupedByDirectorThePanelCountsWhatTheStoreHolds) {
    // The grouping is made and stored by hand and then chosen through the menu.
    // mainWindowDidLoadDatabase() is what brings the new entry into the menu here.
    CBFolderGroupSet directors;
    directors.setFolderSetName("Directors");
    directors.changeSelectedFolders({CBFolderGroup::folderGroupWithKey("Director", delegate_.registries())});
    std::vector<CBFolderGroupSet> sets{directors};
    CBFolderGroupSet::storeFolderGroupSets(*document_, 0, sets);
    window_->mainWindowDidLoadDatabase();
    reloaded();
    menuItem(window_->foldersMenu(), "Directors")->trigger();
    reloaded();

    // Folder names and counts are written as "name|count", the same form in which the store query
    // returns its rows, so both lists can be compared directly.
    std::vector<std::string> shown;
    CBFolderPanelModel* folders = window_->folderModel();
    const QModelIndex root = folders->index(0, 0);
    for (int row = 0; row < folders->rowCount(root); ++row) {
        CBFolder* folder = folders->folderAt(folders->index(row, 0, root));
        shown.push_back(folder->folderDisplayName() + "|" + std::to_string(folder->folderCount()));
    }
    std::sort(shown.begin(), shown.end());
    const std::string store = *document_->fileURL() + "/" + document_->storeFileName();
    const std::string crew = "(SELECT number FROM _entities WHERE name = 'Crew')";
    // The first half counts, per credited person, the different movies with a credit of role 1;
    // DISTINCT counts a person credited twice for one movie once, and grouping by key keeps two
    // people of the same name apart. The second half counts the movies without such a credit as
    // "[None]".
    std::vector<std::string> stored = testsupport::sqliteRows(
        store,
        "SELECT n.DisplayName, COUNT(DISTINCT c._to_Movie) FROM Item c JOIN Item p ON p._pk = c._to_CreditPerson "
        "JOIN Item n ON n._pk = p._to_Delegate WHERE c._entity = " +
            crew +
            " AND c.RoleID = 1 AND c._to_Movie IS NOT NULL GROUP BY p._pk "
            "UNION ALL SELECT '[None]', COUNT(*) FROM Item m WHERE m._entity = (SELECT number FROM _entities "
            "WHERE name = 'Movie') AND NOT EXISTS (SELECT 1 FROM Item c WHERE c._entity = " +
            crew + " AND c._to_Movie = m._pk AND c.RoleID = 1)");
    // Both lists are sorted as plain text, because the panel's order and SQL's order differ and
    // only the content is compared here. More than two rows are asked for so the comparison has
    // substance.
    std::sort(stored.begin(), stored.end());
    EXPECT_GT(stored.size(), 2u);
    EXPECT_EQ(shown, stored);
    uitest::saveScreenshot(window_.get(), "main-window-grouped-by-director");
}

// Without a grouping the folder pane would show only the collection's row: it starts collapsed, opens when a
// grouping is picked from the Folders menu and collapses again with No Folders.
TEST_F(MainWindowTest, TheFolderPaneShowsOnlyWithAGrouping) {
    // Width of the first pane of the outer splitter; 0 means collapsed. It is read anew at each
    // call, as the splitter changes while events are processed.
    auto folderPaneWidth = [this] { return window_->folderSplitView()->sizes().front(); };
    ASSERT_EQ(window_->layout(), 0);
    EXPECT_TRUE(uitest::pumpUntil([&] { return folderPaneWidth() == 0; })) << folderPaneWidth();
    pickGenresFromTheFoldersMenu();
    EXPECT_TRUE(uitest::pumpUntil([&] { return folderPaneWidth() > 100; })) << folderPaneWidth();
    // The window taking another size keeps the pane as chosen.
    window_->resize(1300, 820);
    settle();
    EXPECT_GT(folderPaneWidth(), 100);
    uitest::saveScreenshot(window_.get(), "main-window-folder-pane-with-grouping");

    // Choosing "No Folders" must collapse the pane again, and the resize after it must not bring
    // it back. The counterpart above checks that a resize does not close an open pane.
    menuItem(window_->foldersMenu(), "No Folders")->trigger();
    reloaded();
    EXPECT_TRUE(uitest::pumpUntil([&] { return folderPaneWidth() == 0; })) << folderPaneWidth();
    window_->resize(1200, 800);
    settle();
    EXPECT_EQ(folderPaneWidth(), 0);
    uitest::saveScreenshot(window_.get(), "main-window-folder-pane-without-grouping");
}

// The folders run A to Z with "[None]" first; the sort button over the panel turns them round, "[None]" last.
TEST_F(MainWindowTest, TheFolderSortButtonListsTheFoldersBothWays) {
    pickGenresFromTheFoldersMenu();
    uitest::pumpFor(std::chrono::milliseconds(50));
    // The names in the order shown, read from the model at each call because a change of direction
    // reloads the folders.
    auto shownFolders = [this] {
        std::vector<std::string> shown;
        CBFolderPanelModel* folders = window_->folderModel();
        const QModelIndex root = folders->index(0, 0);
        for (int row = 0; row < folders->rowCount(root); ++row)
            shown.push_back(folders->folderAt(folders->index(row, 0, root))->folderDisplayName());
        return shown;
    };
    const std::vector<std::string> ascending = shownFolders();
    ASSERT_GT(ascending.size(), 2u);
    EXPECT_EQ(ascending.front(), "[None]");
    // The check begins at the second entry, since "[None]" stands in front regardless of the
    // alphabet. Case is ignored by comparing lower-case forms.
    EXPECT_TRUE(std::is_sorted(ascending.begin() + 1, ascending.end(), [](const std::string& a, const std::string& b) {
        return platform::Text::toLower(a) < platform::Text::toLower(b);
    }));
    QToolButton* button = window_->foldersAscButton();
    EXPECT_EQ(button->property("image").toString(), QStringLiteral("icon_sort_asc"));

    QTest::mouseClick(button, Qt::LeftButton);
    reloaded();
    // The whole list is turned round, "[None]" included, so it moves from first to last place. A
    // second click must give back exactly the first order, and the preference goes from 0 to 1
    // again.
    EXPECT_EQ(shownFolders(), std::vector<std::string>(ascending.rbegin(), ascending.rend()));
    EXPECT_EQ(button->property("image").toString(), QStringLiteral("icon_sort_desc"));
    EXPECT_EQ(platform::UserDefaults::standard().integerForKey("kPreferencesFoldersAsc"), 0);

    QTest::mouseClick(button, Qt::LeftButton);
    reloaded();
    EXPECT_EQ(shownFolders(), ascending);
    EXPECT_EQ(platform::UserDefaults::standard().integerForKey("kPreferencesFoldersAsc"), 1);
}

// Prepares two column presets and two sort presets and then chooses them from the menus under the
// header buttons. Each choice must be stored, take effect in the list and be the ticked one
// afterwards.
TEST_F(MainWindowTest, TheColumnAndSortPresetMenusMakeTheirChoiceCurrent) {
    useColumns({"Title", "MovieReleaseYear"});
    const std::string first =
        document_->applicationPreferenceForKey(CBApplicationDelegate::preferencesCurrentColumnSet()).string();
    CBTableColumnSet wide = CBTableColumnSet::newColumnSet();
    wide.setColumnSetName("Wide");
    for (const char* key : {"Title", "MovieReleaseYear", "Rating", "Country"})
        wide.columns().push_back(CBTableColumn::tableColumnWithKey(key, true, true));
    wide.saveSetInDocument(*document_);
    for (bool ascending : {true, false}) {
        CBTableColumnSet sort = CBTableColumnSet::newColumnSet();
        sort.setColumnSetName(ascending ? "A to Z" : "Z to A");
        // The last argument is the column's direction, so the two presets differ in it alone.
        sort.columns().push_back(CBTableColumn::tableColumnWithKey("Title", true, ascending));
        sort.saveSetInDocument(*document_, CBApplicationDelegate::preferencesSortFieldSet());
    }
    window_->mainWindowDidLoadDatabase();

    QMenu* columns = window_->columnSetButton()->menu();
    EXPECT_EQ(menuTitles(columns).size(), 4);  // the new collection's Default, Test, Wide, Choose Columns...
    EXPECT_FALSE(menuItem(columns, "Default")->isChecked());
    EXPECT_TRUE(menuItem(columns, "Test")->isChecked());
    EXPECT_TRUE(menuItem(columns, "Choose Columns...")->isEnabled());
    menuItem(columns, "Wide")->trigger();
    // Choosing stores the preset's UUID as the current one. Four columns in the list on the
    // following lines show that the change took effect without a new load.
    EXPECT_EQ(document_->applicationPreferenceForKey(CBApplicationDelegate::preferencesCurrentColumnSet()),
              Value(wide.UUID()));
    EXPECT_NE(wide.UUID(), first);
    EXPECT_EQ(window_->listModel()->columnCount(), 4);
    // The menu is fetched again after the choice instead of using columns, so the tick is read
    // from the menu as it is now.
    EXPECT_TRUE(menuItem(window_->columnSetButton()->menu(), "Wide")->isChecked());

    QMenu* sorts = window_->sortSetButton()->menu();
    EXPECT_TRUE(menuItem(sorts, "Choose Sort Fields...")->isEnabled());
    menuItem(sorts, "A to Z")->trigger();
    QStringList ascending = listTitles();
    menuItem(window_->sortSetButton()->menu(), "Z to A")->trigger();
    EXPECT_EQ(document_->applicationPreferenceForKey("kPreferencesListTableSort"), Value("custom"));
    // Turning the second list round must give the first one. This works only if no two titles
    // count as equal in sorting, because equal ones could keep their order in both directions.
    QStringList reversed = listTitles();
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_EQ(reversed, ascending);
    EXPECT_TRUE(menuItem(window_->sortSetButton()->menu(), "Z to A")->isChecked());
    window_->sortSetButton()->menu()->popup(window_->mapToGlobal(QPoint(400, 60)));
    uitest::pumpFor(std::chrono::milliseconds(20));
    uitest::saveScreenshot(window_->sortSetButton()->menu(), "main-window-sort-preset-menu");
    window_->sortSetButton()->menu()->hide();
}

TEST_F(MainWindowTest, TheSyncItemShowsTheStateTheAutomaticSyncGivesAndWaitsForTheSyncSubsystem) {
    QAction* item = window_->syncStatusItem();
    window_->validateCommands();
    EXPECT_FALSE(item->isEnabled());
    EXPECT_EQ(item->toolTip(), QStringLiteral("Waits for sync and the account"));

    auto& engine = CBSubsystemSeams::shared().cloudSync;
    bool changes = true;
    // Notes the two flags of each request for the state on the other side. One update must make
    // one request, with true and false.
    std::vector<std::pair<bool, bool>> asked;
    engine.isRunning = [] { return false; };
    engine.hasChanges = [&changes] { return changes; };
    engine.determineLocalSyncStatus = [] {};
    engine.determineCloudSyncStatus = [&asked](bool full, bool fast) { asked.emplace_back(full, fast); };
    window_->updateSyncStatus(false);
    EXPECT_EQ(asked, (std::vector<std::pair<bool, bool>>{{true, false}}));
    // Once the sync subsystem takes the item, its tool tip tells the state.
    window_->core()->validation.setInstalled("syncStatusItem");
    window_->core()->autoSync.returnSyncStatus(1);
    EXPECT_TRUE(item->isEnabled());
    EXPECT_EQ(item->toolTip(), QStringLiteral("Changes are waiting to sync with KWO Cloud"));
    // The icon is compared as an image, since two icon objects can differ even when they look
    // alike. The later image must differ from this one.
    QImage waiting = item->icon().pixmap(32).toImage();
    changes = false;
    window_->core()->autoSync.returnSyncStatus(1);
    EXPECT_EQ(item->toolTip(), QStringLiteral("There are no changes to sync with KWO Cloud"));
    EXPECT_FALSE(item->icon().isNull());
    EXPECT_NE(item->icon().pixmap(32).toImage(), waiting);
    // engine is a reference to the shared seam, so assigning an empty value removes the functions,
    // two of which refer to locals of this test.
    engine = {};
}

// Works through real key events on the list. Ctrl+R picks a row with the replaced random source,
// and Return hands that same movie on for editing, so the second part depends on the selection
// made by the first.
TEST_F(MainWindowTest, ReturnEditsTheSelectionAndCtrlRPicksARandomRow) {
    uint32_t next = 40;
    useRandomSource([&next] { return next; });
    CBItemListModel* model = window_->listModel();
    QTreeView* list = window_->listTableView();
    QItemSelectionModel* selection = list->selectionModel();

    QTest::keyClick(list, Qt::Key_R, Qt::ControlModifier);
    ASSERT_EQ(selection->selectedRows().size(), 1);
    EXPECT_EQ(selection->selectedRows().front(), model->index(40 % 31, 0));

    // Return hands the selected movie to the edit window.
    std::vector<platform::ObjectPtr> edited;
    // Takes the place of opening an edit window: it notes which objects would be edited and
    // returns null, so no window appears. It is taken out right after the key press, before the
    // checks could leave the test.
    CBSubsystemSeams::shared().openEditSheet = [&edited](CBDocument& document) -> std::shared_ptr<CBEditSheet> {
        edited = document.editObjectsArrayController().selectedObjects();
        return nullptr;
    };
    QTest::keyClick(list, Qt::Key_Return);
    CBSubsystemSeams::shared().openEditSheet = nullptr;
    ASSERT_EQ(edited.size(), 1u);
    // Same row as above: 40 % 31 = 9. The object is compared by identity, which shows the movie
    // itself was handed over and not a copy.
    EXPECT_EQ(edited.front(), model->objectAt(model->index(40 % 31, 0)));
}

// Switching works from this menu while its last entry is still waiting for its window. The chosen
// collection is remembered by its rank, which is what the test compares before and after the
// waiting entry is triggered.
TEST_F(MainWindowTest, TheCollectionsMenuSwitchesCollectionsAndItsManageItemWaitsForItsWindow) {
    addCollections({"Shelf", "Attic"}, 0);
    QMenu* menu = window_->findChild<QToolButton*>(QStringLiteral("collectionsMenuButton"))->menu();
    QStringList titles = menuTitles(menu);
    EXPECT_TRUE(titles.contains("Shelf") && titles.contains("Attic")) << titles.join(", ").toStdString();
    EXPECT_EQ(titles.back(), QStringLiteral("Manage Collections"));
    // A chosen collection rebuilds the menu: its items are looked up again afterwards.
    menuItem(menu, "Attic")->trigger();
    // Noted after "Attic" was chosen, so it is the rank of that collection. If the waiting entry
    // were handled like a collection, this value would change.
    const Value chosen = document_->applicationPreferenceForKey("kPreferencesRankOfCurrentCollection");
    QAction* manage = menuItem(menu, "Manage Collections");
    EXPECT_FALSE(manage->isEnabled());
    EXPECT_EQ(manage->toolTip(), QStringLiteral("Waits for pick lists and collections"));
    // Triggered all the same (a shortcut, a script), it switches no collection.
    manage->trigger();
    EXPECT_EQ(document_->applicationPreferenceForKey("kPreferencesRankOfCurrentCollection"), chosen);
    EXPECT_TRUE(menuItem(menu, "Attic")->isChecked());
    menu->popup(window_->mapToGlobal(QPoint(10, 400)));
    uitest::pumpFor(std::chrono::milliseconds(20));
    uitest::saveScreenshot(menu, "main-window-collections-menu");
    menu->hide();
}

// Counts the statements the store runs while one page of cells is shown. Related values such as
// genres should be read for the whole page together, and the count would give away a read per
// movie.
TEST_F(MainWindowTest, AFirstShownPageReadsTheColumnsRelationshipsOnceForAllItsItems) {
    FreshContext fresh = closeAndReadAfresh();
    ASSERT_TRUE(fresh.context);
    auto& coordinator = fresh.coordinator;
    CBFolderTreeSource source;
    source.context = fresh.context.get();
    source.delegate = &delegate_;
    // An empty list of grouping fields makes a tree whose root holds all movies directly, which is
    // the simplest list to measure.
    CBFolderTree tree(source, std::vector<std::string>{}, true, false);

    CBItemListModel model;
    const CBRegistries& registries = delegate_.registries();
    std::vector<CBItemListModel::Column> columns;
    for (const char* key : {"Title", "Genres", "Country"})
        columns.push_back({registries.tableColumnMetadataForKey(key), QString::fromUtf8(key), 100});
    // Columns are set before the folder is shown, so the model knows which relationships the page
    // will need when it reads ahead.
    model.setColumns(columns);
    model.showFolder(&tree, &tree.root(), false);
    ASSERT_EQ(model.rowCount(), 31);
    // The store's counter only grows, so the cost of a step is the difference from a value taken
    // right before it.
    const uint64_t before = coordinator->store()->statementCount();
    // Only the genre cells are asked for: the column is compared first and the text is read only
    // then. The count must be above zero, or the cheap result could come from there being no
    // genres at all.
    int genres = 0;
    for (int row = 0; row < model.rowCount(); ++row)
        for (int column = 0; column < model.columnCount(); ++column)
            if (column == 1 && !model.index(row, column).data().toString().isEmpty()) ++genres;
    EXPECT_GT(genres, 0);
    // Read one movie at a time, the two relationships would take a read each per movie.
    EXPECT_LT(coordinator->store()->statementCount() - before, 10u);
    // All 31 rows fit in one page, so a single read-ahead is expected; two would mean the page was
    // fetched twice.
    EXPECT_EQ(model.pagesPrefetched(), 1);
}

// Whether a movie row can be opened depends on its discs, but finding out must not read each
// movie's discs. The test compares the quick answers with the true ones in four states: saved,
// changed but not saved, saved by the list's own context, and saved by another one.
TEST_F(MainWindowTest, WhichRowsOpenIsDecidedFromTheSavedDiscsWithoutReadingEachMovie) {
    // Some movies lose their discs, some get a second one; all saved.
    std::vector<CBMovie*> movies;
    for (const platform::ManagedObjectPtr& object : document_->managedObjectContext()->objectsOfEntity("Movie"))
        movies.push_back(dynamic_cast<CBMovie*>(object.get()));
    ASSERT_GE(movies.size(), 6u);
    // Movies 0 to 2 end up without discs and 3 and 4 get one more, so the list is sure to hold
    // rows of both kinds.
    for (size_t i = 0; i < 3; ++i)
        for (CBDisc* disc : movies[i]->discs()) movies[i]->removeDisc(disc);
    for (size_t i = 3; i < 5; ++i) movies[i]->addNewDisc();
    ASSERT_TRUE(document_->saveDocument());

    // The list over a context of its own, where no movie's discs have been read.
    FreshContext fresh = closeAndReadAfresh();
    ASSERT_TRUE(fresh.context);
    auto& coordinator = fresh.coordinator;
    platform::ManagedObjectContext& context = *fresh.context;
    CBFolderTreeSource source;
    source.context = &context;
    source.delegate = &delegate_;
    CBFolderTree tree(source, std::vector<std::string>{}, true, false);
    CBItemListModel model;
    model.showFolder(&tree, &tree.root(), false);
    ASSERT_EQ(model.rowCount(), 31);
    // Asks the model for each top-level row whether something is below it, which is what the view
    // does to draw the opening arrows.
    auto expandability = [&model] {
        std::vector<bool> open;
        for (int row = 0; row < model.rowCount(); ++row) open.push_back(model.hasChildren(model.index(row, 0)));
        return open;
    };
    const uint64_t before = coordinator->store()->statementCount();
    const std::vector<bool> answered = expandability();
    // At most two statements for 31 rows, and no disc object made in the context: the answers come
    // from one look at the saved data. This has to be measured before ownDiscs() runs, which reads
    // every movie's discs.
    EXPECT_LE(coordinator->store()->statementCount() - before, 2u);
    EXPECT_EQ(context.heldObjectCount(*context.model().entity("Disc")), 0u);

    // The same as each movie's own discs tell.
    auto ownDiscs = [&model] {
        std::vector<bool> open;
        for (int row = 0; row < model.rowCount(); ++row)
            open.push_back(!dynamic_cast<CBMovie*>(model.objectAt(model.index(row, 0)).get())->discs().empty());
        return open;
    };
    EXPECT_EQ(answered, ownDiscs());
    // Both answers must occur, otherwise a model that says the same for each row would pass the
    // comparison.
    EXPECT_NE(std::count(answered.begin(), answered.end(), false), 0);
    EXPECT_NE(std::count(answered.begin(), answered.end(), true), 0);

    // With a change waiting to be saved, the rows still answer what the movies hold.
    CBMovie* withoutDiscs = nullptr;
    for (int row = 0; row < model.rowCount() && !withoutDiscs; ++row)
        if (!answered[static_cast<size_t>(row)])
            withoutDiscs = dynamic_cast<CBMovie*>(model.objectAt(model.index(row, 0)).get());
    ASSERT_TRUE(withoutDiscs);
    withoutDiscs->addNewDisc();
    // Shown again so that the model decides anew. The added disc exists only in the context at
    // this point, so an answer taken from the store alone would be wrong for this row.
    model.showFolder(&tree, &tree.root(), false);
    EXPECT_EQ(expandability(), ownDiscs());

    // A disc saved elsewhere for a movie whose discs a list never read: the list's rows shown again tell.
    ASSERT_TRUE(context.save());
    // A second context on the same store, which has read nothing yet. It stands for a list whose
    // movies were never opened, while the save comes from elsewhere.
    platform::ManagedObjectContext unread(coordinator);
    CBFolderTreeSource unreadSource = source;
    unreadSource.context = &unread;
    CBFolderTree unreadTree(unreadSource, std::vector<std::string>{}, true, false);
    CBItemListModel unreadModel;
    auto unreadExpandability = [&unreadModel] {
        std::vector<bool> open;
        for (int row = 0; row < unreadModel.rowCount(); ++row)
            open.push_back(unreadModel.hasChildren(unreadModel.index(row, 0)));
        return open;
    };
    unreadModel.showFolder(&unreadTree, &unreadTree.root(), false);
    const std::vector<bool> beforeSave = unreadExpandability();
    // Picks the first row that cannot be opened, because a disc added to it changes the answer
    // from false to true. The distance from the beginning is the row number.
    const auto closed = std::find(beforeSave.begin(), beforeSave.end(), false);
    ASSERT_NE(closed, beforeSave.end());
    const int row = static_cast<int>(closed - beforeSave.begin());
    {
        platform::ManagedObjectContext elsewhere(coordinator);
        auto* movie = dynamic_cast<platform::ManagedObject*>(unreadModel.objectAt(unreadModel.index(row, 0)).get());
        ASSERT_TRUE(movie);
        // Objects belong to one context, so the movie is found in the other context through its
        // address. Changing the list's own object would be the unsaved case that was tested
        // before.
        auto same = std::dynamic_pointer_cast<CBMovie>(elsewhere.objectWithURI(movie->URIRepresentation()));
        ASSERT_TRUE(same);
        same->addNewDisc();
        ASSERT_TRUE(elsewhere.save());
    }
    unreadModel.showFolder(&unreadTree, &unreadTree.root(), false);
    // The expected result is the earlier one with this single row turned to true, so a change in
    // any other row would also be noticed.
    std::vector<bool> afterSave = beforeSave;
    afterSave[static_cast<size_t>(row)] = true;
    EXPECT_EQ(unreadExpandability(), afterSave);
}

// Without folders the list takes its rows from the store in the title order, read a page at a time: the same
// rows in the same order as the list sorted in memory, for titles that order treats specially, for the whole
// collection and one collection of it. With an untitled movie (which the list places otherwise than the store),
// it is sorted in memory as before.
TEST_F(MainWindowTest, TheListInTheStoresTitleOrderIsTheOrderTheListSortsInMemory) {
    // Chosen to be hard to order: accents and case that may count as equal, leading articles,
    // numbers that sort by value, an empty title, full-width letters, leading spaces and "Zorro"
    // twice. With 21 titles for 31 movies, the first ten are also used a second time, so equal
    // titles must fall in the same order both ways.
    const std::vector<std::string> titles = {
        "Été",     "ete",      "ÉTÉ",     "The Game",       "game",     "A Bout",   "Ägypten",
        "Zorro",   "ångström", "Disc 10", "disc 9",         "[None]",   "",         "10 Things",
        "9 Songs", "007",      "2001",    "Les Misérables", "Ｆｕｌｌ", "  spaced", "Zorro"};
    auto shelf = std::dynamic_pointer_cast<CBCollection>(
        CBItem::newObjectWithEntityName("Collection", document_->managedObjectContext().get()));
    ASSERT_TRUE(shelf);
    shelf->setTitle("Shelf");
    std::vector<CBMovie*> movies;
    for (const platform::ManagedObjectPtr& object : document_->managedObjectContext()->objectsOfEntity("Movie"))
        movies.push_back(dynamic_cast<CBMovie*>(object.get()));
    ASSERT_GT(movies.size(), titles.size());
    for (size_t i = 0; i < movies.size(); ++i) {
        movies[i]->setTitle(titles[i % titles.size()]);
        // Every third movie goes to the shelf: of 31 these are the indices 0, 3, up to 30, which
        // makes 11, the same as (31 + 2) / 3 in the check below.
        if (i % 3 == 0) movies[i]->setCollection(shelf.get());
    }
    ASSERT_TRUE(document_->saveDocument());
    FreshContext fresh = closeAndReadAfresh();
    ASSERT_TRUE(fresh.context);

    struct Listed {
        std::vector<std::string> uris;
        bool fromStore = false;
        size_t moviesRead = 0;
    };
    // The list over a context of its own, as a window builds it.
    auto list = [&](bool storeOrder, bool narrowed) {
        platform::ManagedObjectContext context(fresh.coordinator);
        CBFolderTreeSource source = listSource(context, narrowed);
        CBItemListModel model;
        model.setSortDescriptors({CBListComparators::fallbackSortDescriptor()});
        if (storeOrder) source.itemOrder = model.storeOrder();
        CBFolderTree tree(source, std::vector<std::string>{}, true, false);
        model.showFolder(&tree, &tree.root(), false);
        Listed listed;
        // Tells which way was taken. Without this check both lists might have been sorted in
        // memory and would agree without the store's order being tested.
        listed.fromStore = tree.rootItemsInItemOrder();
        for (int row = 0; row < model.rowCount(); ++row) {
            const platform::ObjectPtr object = model.objectAt(model.index(row, 0));
            auto* movie = dynamic_cast<platform::ManagedObject*>(object.get());
            // A movie that is still a fault has not been read, so this counts those that were. The
            // test adds 0 or 1 per row and later compares the sum with one fetch batch.
            listed.moviesRead += movie && !movie->isFault();
            listed.uris.push_back(movie ? movie->URIRepresentation() : std::string());
        }
        return listed;
    };
    for (bool narrowed : {false, true}) {
        SCOPED_TRACE(narrowed ? "one collection" : "every collection");
        const Listed fromStore = list(true, narrowed);
        const Listed sorted = list(false, narrowed);
        EXPECT_TRUE(fromStore.fromStore);
        EXPECT_FALSE(sorted.fromStore);
        EXPECT_EQ(fromStore.uris, sorted.uris);
        EXPECT_EQ(fromStore.uris.size(), narrowed ? (movies.size() + 2) / 3 : movies.size());
        // Only the first page was read to answer the fetch.
        EXPECT_LE(fromStore.moviesRead, CBFolderTree::kOrderedItemBatchSize);
    }

    // An untitled movie: sorted in memory, the same rows as before.
    {
        platform::ManagedObjectContext context(fresh.coordinator);
        // The first movie of the sorted list loses its title altogether, which is a null value and
        // not the empty text used above. Its address is taken from a list over another context, as
        // addresses are valid across contexts.
        auto first = context.objectWithURI(list(false, false).uris.front());
        ASSERT_TRUE(first);
        first->setValueForKey(platform::Value(), "Title");
        ASSERT_TRUE(context.save());
    }
    const Listed untitled = list(true, false);
    // With one untitled movie the order from the store is given up for the whole list, not just
    // for that row, and the result must still equal the list sorted in memory.
    EXPECT_FALSE(untitled.fromStore);
    EXPECT_EQ(untitled.uris, list(false, false).uris);
}

// A movie whose title (or other value) is changed and not saved: the list reads the rows it shows and the changed
// movie, not every movie, and lists the same rows in the same order as when every movie has been read first. For
// the whole collection and for one collection of it, with the change moving the movie to the other end of the list.
TEST_F(MainWindowTest, AListWithAnUnsavedChangeReadsWhatItShowsAndListsAsWhenEveryMovieIsRead) {
    auto shelf = std::dynamic_pointer_cast<CBCollection>(
        CBItem::newObjectWithEntityName("Collection", document_->managedObjectContext().get()));
    ASSERT_TRUE(shelf);
    shelf->setTitle("Shelf");
    // A shared pointer is held here because movies are created in and owned through this context
    // while the loop runs.
    std::shared_ptr<platform::ManagedObjectContext> made = document_->managedObjectContext();
    std::vector<platform::ManagedObjectPtr> movies = made->objectsOfEntity("Movie");
    const size_t kMovies = 300;
    ASSERT_LT(movies.size(), kMovies);
    // New movies are put in the same collection as an existing one, so that together they form one
    // collection until the shelf takes its third.
    auto collection = dynamic_cast<CBCollectible*>(movies.front().get())->collection();
    while (movies.size() < kMovies) {
        auto movie = std::dynamic_pointer_cast<CBCollectible>(CBItem::newObjectWithEntityName("Movie", made.get()));
        ASSERT_TRUE(movie);
        movie->setCollection(collection);
        movies.push_back(movie);
    }
    for (size_t i = 0; i < movies.size(); ++i) {
        auto* movie = dynamic_cast<CBMovie*>(movies[i].get());
        // 37 and 300 have no common factor, so (i * 37) % 300 takes each value from 0 to 299 once:
        // i = 1 gives "Reel 137", i = 10 gives "Reel 170". The titles are all different, have
        // three digits each and are not in the order the movies were made.
        movie->setTitle("Reel " + std::to_string(100 + (i * 37) % kMovies));
        if (i % 3 == 0) movie->setCollection(shelf.get());
    }
    ASSERT_TRUE(document_->saveDocument());
    FreshContext fresh = closeAndReadAfresh();
    ASSERT_TRUE(fresh.context);

    struct Listed {
        std::vector<std::string> uris;
        size_t moviesRead = 0;
    };
    // What is changed unsaved in the movie of that address: its title to come last, or its collection.
    enum class Change { Retitled, IntoShelf, OutOfShelf };
    // The list over a context of its own, as a window builds it, with the movie of that address changed;
    // readFirst: every movie read before.
    auto list = [&](bool readFirst, bool narrowed, const std::string& changedURI, Change change) {
        platform::ManagedObjectContext context(fresh.coordinator);
        std::vector<platform::ManagedObjectPtr> all;
        // Asking for the title makes each movie load its row. The vector keeps the movies alive,
        // so they are still read when the list is built.
        if (readFirst) {
            all = context.objectsOfEntity("Movie");
            for (const platform::ManagedObjectPtr& movie : all) (void)movie->valueForKey("Title");
        }
        if (!changedURI.empty()) {
            platform::ManagedObjectPtr changed = context.objectWithURI(changedURI);
            EXPECT_TRUE(changed);
            // The target is the shelf when the movie moves in, otherwise any other collection. It
            // has to come from the same context as the movie, so it is looked up here and not
            // outside.
            auto collections = context.executeFetchRequest(platform::FetchRequest(
                "Collection",
                platform::Predicate::parse(change == Change::IntoShelf ? "title == 'Shelf'" : "title != 'Shelf'")));
            EXPECT_FALSE(collections.empty());
            if (changed && change == Change::Retitled) changed->setValueForKey(Value("Zz Last"), "Title");
            if (changed && change != Change::Retitled && !collections.empty())
                changed->setValueForKey(Value(collections.front()), "collection");
        }
        EXPECT_TRUE(context.hasChanges() || changedURI.empty());
        CBFolderTreeSource source = listSource(context, narrowed);
        CBItemListModel model;
        model.setSortDescriptors({CBListComparators::fallbackSortDescriptor()});
        source.itemOrder = model.storeOrder();
        CBFolderTree tree(source, std::vector<std::string>{}, true, false);
        Listed listed;
        // Counted after the tree is built and before the rows are walked, so it shows what
        // building the list cost. The rows asked for below would read further movies.
        for (platform::ManagedObject* read : context.readSavedObjects())
            listed.moviesRead += read->entity().name() == "Movie";
        model.showFolder(&tree, &tree.root(), false);
        for (int row = 0; row < model.rowCount(); ++row) {
            auto* movie = dynamic_cast<platform::ManagedObject*>(model.objectAt(model.index(row, 0)).get());
            listed.uris.push_back(movie ? movie->URIRepresentation() : std::string());
        }
        return listed;
    };
    const std::vector<std::string> savedAll = list(false, false, {}, Change::Retitled).uris;
    const std::vector<std::string> savedShelf = list(false, true, {}, Change::Retitled).uris;
    ASSERT_EQ(savedAll.size(), kMovies);
    ASSERT_EQ(savedShelf.size(), kMovies / 3);
    std::string outsideShelf;
    // Keeps the last movie of the whole list that is not on the shelf; it is the one moved in.
    for (const std::string& uri : savedAll)
        if (std::find(savedShelf.begin(), savedShelf.end(), uri) == savedShelf.end()) outsideShelf = uri;
    struct Case {
        const char* what;
        Change change;
        std::string uri;
    };
    // An empty address means "the first movie of the list at hand", chosen later, because that one
    // differs between the whole list and the shelf. Retitled to "Zz Last", it has to travel from
    // the first place to the last.
    const std::vector<Case> cases = {{"retitled", Change::Retitled, {}},
                                     {"moved into the shelf", Change::IntoShelf, outsideShelf},
                                     {"moved out of the shelf", Change::OutOfShelf, savedShelf.back()}};
    for (const Case& c : cases) {
        for (bool narrowed : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (narrowed ? ", one collection" : ", every collection"));
            const std::vector<std::string>& saved = narrowed ? savedShelf : savedAll;
            const std::string uri = c.uri.empty() ? saved.front() : c.uri;
            const Listed changed = list(false, narrowed, uri, c.change);
            const Listed changedAllRead = list(true, narrowed, uri, c.change);
            EXPECT_EQ(changed.uris, changedAllRead.uris);
            const bool listed = std::find(changed.uris.begin(), changed.uris.end(), uri) != changed.uris.end();
            // The changed movie is missing from a single combination: the shelf's list after the
            // movie was moved out. The whole list contains it in each case.
            EXPECT_EQ(listed, !narrowed || c.change != Change::OutOfShelf);
            if (c.change == Change::Retitled) {
                EXPECT_EQ(changed.uris.back(), saved.front());
            }
            // For the shelf of 300 / 3 = 100 movies this gives 100 after a new title, 101 after a
            // movie came in and 99 after one went out. The whole list stays at 300 whatever is
            // changed.
            const size_t rows = !narrowed || c.change == Change::Retitled ? saved.size()
                                : c.change == Change::IntoShelf           ? saved.size() + 1
                                                                          : saved.size() - 1;
            EXPECT_EQ(changed.uris.size(), rows);
            EXPECT_EQ(changedAllRead.moviesRead, kMovies);
            // A page of the whole list's answer, one of the collection's (when narrowed), and the changed movie.
            // (A movie moved to another collection still has the list read more: that is for the benchmarks.)
            if (c.change == Change::Retitled) {
                EXPECT_LE(changed.moviesRead, (narrowed ? 2 : 1) * CBFolderTree::kOrderedItemBatchSize + 1);
            }
        }
    }
}

// The list read whole in the store's title order keeps the movies' saved titles it read for the alphabet bar's
// letters: the letters then are each movie's own (titles and sort titles with articles, accents, none), and a list of
// one collection, which read only its own movies, keeps nothing that would leave the others' letters out.
TEST_F(MainWindowTest, TheListReadInTheStoresTitleOrderKeepsEveryMoviesTitlesForTheLetters) {
    platform::ManagedObjectContext* made = document_->managedObjectContext().get();
    auto shelf = std::dynamic_pointer_cast<CBCollection>(CBItem::newObjectWithEntityName("Collection", made));
    ASSERT_TRUE(shelf);
    shelf->setTitle("Shelf");
    // Pairs of title and sort title; an empty sort title leaves the letter to the title. They
    // bring together articles, accents, numbers, leading spaces, a movie without any letter and
    // one whose sort title differs from its title.
    const std::vector<std::pair<std::string, std::string>> titles = {
        {"The Owl", ""},  {"Été", "ete"},     {"", ""},       {"  Zorro", " The Zorro"}, {"10 Things", "Ten"},
        {"ångström", ""}, {"A Bout", "bout"}, {"[None]", ""}, {"river; Delta", ""}};
    std::vector<platform::ManagedObjectPtr> movies = made->objectsOfEntity("Movie");
    while (movies.size() < 40) movies.push_back(CBItem::newObjectWithEntityName("Movie", made));
    for (size_t i = 0; i < movies.size(); ++i) {
        auto* movie = dynamic_cast<CBMovie*>(movies[i].get());
        ASSERT_TRUE(movie);
        // The first nine movies get the titles as they stand, later ones get their number added:
        // movie 9 starts over and becomes "The Owl 9". The sort titles repeat without a number.
        movie->setTitle(titles[i % titles.size()].first + (i < titles.size() ? "" : " " + std::to_string(i)));
        movie->setTitleSort(titles[i % titles.size()].second);
        if (i % 3 == 0) movie->setCollection(shelf.get());
        // As a movie added in the program has: one read without it would be given one, a change to save.
        movie->updateSearchField();
    }
    ASSERT_TRUE(document_->saveDocument());
    FreshContext fresh = closeAndReadAfresh();
    ASSERT_TRUE(fresh.context);
    using Letters = std::map<int64_t, std::optional<std::string>>;
    // The expected letters, worked out by each movie object itself and kept by saved key. The
    // value may be missing for a movie without a letter, and such a movie must still have an
    // entry.
    Letters own;
    for (const platform::ManagedObjectPtr& item : fresh.context->executeFetchRequest(platform::FetchRequest("Movie")))
        own[item->savedKey()] = std::dynamic_pointer_cast<CBCollectible>(item)->dynamicFirstLetter();
    ASSERT_EQ(own.size(), movies.size());
    // At least one real letter must be among them; two maps full of missing letters would
    // otherwise agree and prove nothing.
    ASSERT_TRUE(std::any_of(own.begin(), own.end(), [](const auto& row) { return row.second.has_value(); }));

    const platform::EntityDescription& entity = *fresh.context->model().entity("Movie");
    for (bool narrowed : {false, true}) {
        SCOPED_TRACE(narrowed ? "one collection" : "every collection");
        platform::ManagedObjectContext context(fresh.coordinator);
        // Another family's titles asked first: the movies' titles kept after the list are the list's.
        ASSERT_TRUE(CBCollectible::savedDynamicFirstLetters(context, *context.model().entity("Collectible"),
                                                            [](int64_t, const std::optional<std::string>&) {}));
        CBFolderTreeSource source = listSource(context, narrowed);
        if (narrowed) {
            ASSERT_TRUE(source.collectionPredicate);
        }
        CBItemListModel model;
        model.setSortDescriptors({CBListComparators::fallbackSortDescriptor()});
        source.itemOrder = model.storeOrder();
        CBFolderTree tree(source, std::vector<std::string>{}, true, false);
        ASSERT_TRUE(tree.rootItemsInItemOrder());
        // Reading must not have changed any movie. The letters are taken from the saved titles,
        // and this check makes sure that saved and current values are the same here.
        ASSERT_FALSE(context.hasChanges());
        Letters saved;
        ASSERT_TRUE(CBCollectible::savedDynamicFirstLetters(
            context, entity, [&](int64_t key, const std::optional<std::string>& letters) {
                // emplace() reports whether the key was new, so a movie handed over twice is
                // noticed. The comparison with own afterwards covers missing and surplus ones,
                // also for the narrowed list, which read only its own movies.
                EXPECT_TRUE(saved.emplace(key, letters).second) << key;
            }));
        EXPECT_EQ(saved, own);
    }
}

// A letter, a search of the search texts and a collection tab, alone and together, narrow the list taken in the
// store's title order: the same rows in the same order as the list sorted in memory, and showing the first rows
// reads a batch of the rows shown, not the rows between them in the whole order. With an unsaved change or an
// untitled movie, the same rows.
TEST_F(MainWindowTest, ALetterASearchAndATabNarrowTheStoresTitleOrderAsTheListSortsInMemory) {
    platform::ManagedObjectContext* made = document_->managedObjectContext().get();
    auto shelf = std::dynamic_pointer_cast<CBCollection>(CBItem::newObjectWithEntityName("Collection", made));
    ASSERT_TRUE(shelf);
    shelf->setTitle("Shelf");
    auto box = std::dynamic_pointer_cast<CBCollection>(CBItem::newObjectWithEntityName("Collection", made));
    ASSERT_TRUE(box);
    box->setTitle("Box");
    // The letter comes from the sort titles, the list's order from the titles, which start with a number: the
    // movies of the letter W are spread over the order, as are those whose search text holds "river".
    const std::vector<std::string> stems = {"The Owl", "Alpha river", "Été",   "river delta",
                                            "Zorro",   "ÉTÉ",         "Tango", "vast River"};
    // Filled up to 900 movies, so the list is many times longer than the 20 rows shown and reading
    // too much can be told from reading what is needed.
    std::vector<platform::ManagedObjectPtr> movies = made->objectsOfEntity("Movie");
    while (movies.size() < 900) movies.push_back(CBItem::newObjectWithEntityName("Movie", made));
    for (size_t i = 0; i < movies.size(); ++i) {
        auto* movie = dynamic_cast<CBMovie*>(movies[i].get());
        ASSERT_TRUE(movie);
        // Every fifteenth movie starts with W, 60 in all: the even ones are "Wild river" and the
        // odd ones "Wolf", 30 each. The narrowest case, letter, search and tab together, thus
        // still has the 30 "Wild river" movies, more than the 20 rows shown.
        const std::string stem = i % 15 == 0 ? (i % 2 == 0 ? "Wild river" : "Wolf") : stems[i % stems.size()];
        // 7919 and 1000 have no common factor, so 900 movies get 900 different numbers: movie 1
        // gets 919, movie 2 gets 838. The list's order therefore has nothing to do with the
        // letters, and the matching movies lie scattered over it.
        movie->setTitle(std::to_string(i * 7919 % 1000) + " " + stem);
        movie->setTitleSort(stem);
        // Even movies go to the shelf, 450 of them; odd multiples of three go to the box, 150; the
        // rest has no collection. 450 is also the upper limit of movies.size() / 2 that is checked
        // below.
        movie->setCollection(i % 2 == 0 ? shelf.get() : (i % 3 == 0 ? box.get() : nullptr));
        movie->updateSearchField();
    }
    ASSERT_TRUE(document_->saveDocument());
    platform::UserDefaults::standard().setObject(Value(false), "kPreferencesDoNotSortOnSortTitle");
    FreshContext fresh = closeAndReadAfresh();
    ASSERT_TRUE(fresh.context);

    struct Narrowing {
        bool letter, search, tab;
    };
    struct Listed {
        std::vector<std::string> uris;
        std::set<std::string> beforeTheTab;  // the root's items before the tab and the letter narrow them
        bool fromStore = false;
        size_t moviesRead = 0;
    };
    const size_t shown = 20;
    std::string tabTitle = "Shelf";
    auto list = [&](bool storeOrder, Narrowing n, const std::function<void(platform::ManagedObjectContext&)>& change) {
        platform::UndoManager undoManager;  // outlives the context, which forgets its actions when it goes
        platform::ManagedObjectContext context(fresh.coordinator);
        context.setUndoManager(&undoManager);
        // The change is made before the source is set up, so the predicates and the tree already
        // meet the changed context, as in a window with unsaved edits.
        if (change) change(context);
        CBFolderTreeSource source;
        source.context = &context;
        source.delegate = &delegate_;
        // Stands in for the document's preferences and answers the search text alone; other keys
        // get an empty value. n is captured by value, because the function is stored in the
        // source.
        source.applicationPreference = [n](std::string_view key) {
            return key == "kPreferencesSearchString" && n.search ? Value("river") : Value();
        };
        if (n.letter) source.alphabetPredicate = CBFolderFilters::alphabetBarPredicate('W');
        if (n.tab) {
            // The title is passed as an argument and not written into the predicate, since it
            // changes between "Shelf" and "Box" during the test.
            auto collections = context.executeFetchRequest(
                platform::FetchRequest("Collection", platform::Predicate::parse("title == %@", {Value(tabTitle)})));
            EXPECT_EQ(collections.size(), 1u);
            if (!collections.empty()) source.collectionPredicate = CBFolderFilters::collectionPredicate(collections[0]);
        }
        CBItemListModel model;
        model.setSortDescriptors({CBListComparators::fallbackSortDescriptor()});
        if (storeOrder) source.itemOrder = model.storeOrder();
        CBFolderTree tree(source, std::vector<std::string>{}, true, false);
        model.showFolder(&tree, &tree.root(), false);
        Listed listed;
        listed.fromStore = tree.rootItemsInItemOrder();
        for (int row = 0; row < model.rowCount(); ++row) {
            const platform::ObjectPtr object = model.objectAt(model.index(row, 0));
            auto* movie = dynamic_cast<platform::ManagedObject*>(object.get());
            listed.uris.push_back(movie ? movie->URIRepresentation() : std::string());
        }
        // Collected in a set, so only which items are there counts and not their order. It tells
        // whether the store's way hands the tree the same items as the other way before tab and
        // letter are applied.
        for (const platform::ManagedObjectPtr& item : tree.root().allRootItems())
            listed.beforeTheTab.insert(item->URIRepresentation());
        // The first screen's texts.
        for (int row = 0; row < std::min<int>(model.rowCount(), shown); ++row) model.data(model.index(row, 0));
        // Only movies are made as faults here.
        listed.moviesRead = context.heldObjectCount(*context.model().entity("Movie")) - context.faultCount();
        return listed;
    };
    const std::vector<Narrowing> narrowings = {{true, false, false}, {false, true, false}, {false, false, true},
                                               {true, true, false},  {true, false, true},  {false, true, true},
                                               {true, true, true}};
    for (const Narrowing& n : narrowings) {
        SCOPED_TRACE(std::string(n.letter ? "letter " : "") + (n.search ? "search " : "") + (n.tab ? "tab" : ""));
        const Listed fromStore = list(true, n, nullptr);
        const Listed sorted = list(false, n, nullptr);
        EXPECT_TRUE(fromStore.fromStore);
        EXPECT_FALSE(sorted.fromStore);
        EXPECT_EQ(fromStore.uris, sorted.uris);
        EXPECT_EQ(fromStore.beforeTheTab, sorted.beforeTheTab);
        // More matches than rows shown are needed; otherwise the limit on movies read below would
        // be kept by any way of reading.
        EXPECT_GT(fromStore.uris.size(), shown);
        EXPECT_LE(fromStore.uris.size(), movies.size() / 2);
        // The fetch's first batch of the whole order (and of every collection's, for a tab), and the batch of the
        // rows shown.
        EXPECT_LE(fromStore.moviesRead, (n.tab ? 3 : 2) * CBFolderTree::kOrderedItemBatchSize);
    }

    // A search within a tab takes the tab's members from the saved keys of the collection's rows: a save moving
    // movies between the tabs, an unsaved change, its undo and the other tab give what the store and the context
    // hold now, the same rows in the same order as the list sorted in memory.
    const Narrowing searchInTab{false, true, true};
    // Three movies of this list are used below, each for one thing: [1] is moved to the box and
    // saved, [2] is moved without saving, [0] is moved and the move undone. That is why more than
    // two are needed.
    const std::vector<std::string> shelfRiver = list(true, searchInTab, nullptr).uris;
    ASSERT_GT(shelfRiver.size(), 2u);
    auto moveToBox = [&](platform::ManagedObjectContext& context, const std::string& uri) {
        auto boxes = context.executeFetchRequest(
            platform::FetchRequest("Collection", platform::Predicate::parse("title == 'Box'")));
        auto movie = context.objectWithURI(uri);
        ASSERT_TRUE(movie && boxes.size() == 1u);
        movie->setValueForKey(Value(boxes[0]), "collection");
    };
    {
        platform::ManagedObjectContext context(fresh.coordinator);
        moveToBox(context, shelfRiver[1]);
        ASSERT_TRUE(context.save());
    }
    // Moves the movie in the list's own context and leaves it unsaved, so the store still says
    // "Shelf" while the context says "Box". The list has to follow the context.
    auto unsavedMove = [&](platform::ManagedObjectContext& context) { moveToBox(context, shelfRiver[2]); };
    auto undoneMove = [&](platform::ManagedObjectContext& context) {
        moveToBox(context, shelfRiver[0]);
        // The move is processed before it is undone, and undo() has to answer true, so the test
        // would notice if there had been nothing to undo.
        context.processPendingChanges();
        ASSERT_TRUE(context.undoManager()->undo());
    };
    for (const char* tab : {"Shelf", "Box"}) {
        tabTitle = tab;
        SCOPED_TRACE(tabTitle);
        const Listed saved = list(true, searchInTab, nullptr);
        EXPECT_TRUE(saved.fromStore);
        EXPECT_EQ(saved.uris, list(false, searchInTab, nullptr).uris);
        // The saved move shows on both tabs: the movie is gone from the shelf's list and appears
        // once in the box's. Counting instead of searching would also catch it being listed twice.
        const bool holdsMoved = std::count(saved.uris.begin(), saved.uris.end(), shelfRiver[1]) == 1;
        EXPECT_EQ(holdsMoved, tabTitle == "Box");
        for (const auto& change : {std::function<void(platform::ManagedObjectContext&)>(unsavedMove),
                                   std::function<void(platform::ManagedObjectContext&)>(undoneMove)}) {
            const Listed changed = list(true, searchInTab, change);
            EXPECT_EQ(changed.uris, list(false, searchInTab, change).uris);
            EXPECT_EQ(changed.beforeTheTab, list(false, searchInTab, change).beforeTheTab);
        }
        const Listed moved = list(true, searchInTab, unsavedMove);
        // Same pattern for the unsaved move, which must already count for the box, and for the
        // undone one below, which must still count for the shelf.
        EXPECT_EQ(std::count(moved.uris.begin(), moved.uris.end(), shelfRiver[2]), tabTitle == "Box" ? 1 : 0);
        const Listed undone = list(true, searchInTab, undoneMove);
        EXPECT_EQ(std::count(undone.uris.begin(), undone.uris.end(), shelfRiver[0]), tabTitle == "Shelf" ? 1 : 0);
    }
    // The list lambda reads this variable through a reference, so it is set back for the checks
    // that follow.
    tabTitle = "Shelf";

    // A tab whose collection holds every movie.
    {
        platform::ManagedObjectContext context(fresh.coordinator);
        auto shelves = context.executeFetchRequest(
            platform::FetchRequest("Collection", platform::Predicate::parse("title == 'Shelf'")));
        ASSERT_EQ(shelves.size(), 1u);
        // Afterwards the tab no longer narrows anything: each of the 900 movies belongs to the
        // shelf. The store's way must cope with a tab whose members are the whole collection.
        for (const platform::ManagedObjectPtr& movie : context.objectsOfEntity("Movie"))
            movie->setValueForKey(Value(shelves[0]), "collection");
        ASSERT_TRUE(context.save());
    }
    for (const Narrowing& n : {Narrowing{false, false, true}, Narrowing{true, false, true}, searchInTab}) {
        const Listed fromStore = list(true, n, nullptr);
        const Listed sorted = list(false, n, nullptr);
        EXPECT_TRUE(fromStore.fromStore);
        EXPECT_EQ(fromStore.uris, sorted.uris);
        EXPECT_EQ(fromStore.beforeTheTab, sorted.beforeTheTab);
        // With a search the items are already narrowed before the tab is applied, so the full
        // number can be expected only without one.
        if (!n.search) {
            EXPECT_EQ(fromStore.beforeTheTab.size(), movies.size());
        }
    }

    // An unsaved change, then an untitled movie: sorted in memory, the same rows as before.
    const std::string someURI = list(false, {false, false, false}, nullptr).uris[5];
    auto retitle = [&](platform::ManagedObjectContext& context) {
        auto movie = context.objectWithURI(someURI);
        ASSERT_TRUE(movie);
        movie->setValueForKey(Value("Wednesday river"), "Title");
    };
    for (const Narrowing& n : narrowings) {
        // A changed title can alter the order, so the store's order is given up and the list is
        // sorted in memory. The rows are then compared with a list that had no store order to
        // begin with, under the same change.
        const Listed changed = list(true, n, retitle);
        EXPECT_FALSE(changed.fromStore);
        EXPECT_EQ(changed.uris, list(false, n, retitle).uris);
    }
    {
        platform::ManagedObjectContext context(fresh.coordinator);
        auto movie = context.objectWithURI(someURI);
        ASSERT_TRUE(movie);
        movie->setValueForKey(Value(), "Title");
        ASSERT_TRUE(context.save());
    }
    for (const Narrowing& n : narrowings) EXPECT_EQ(list(true, n, nullptr).uris, list(false, n, nullptr).uris);
}

// The alphabet bar takes the letters of movies not read yet from their saved titles, without reading them: the
// same letters as the movies read, whether the list sorts on sort titles or on titles.
TEST_F(MainWindowTest, TheAlphabetBarTakesTheLettersOfUnreadMoviesFromTheirSavedTitles) {
    const std::vector<std::string> titles = {"The Game", "A Bout", "Zorro", "007", "  spaced", "", "Ägypten", "été"};
    std::vector<CBMovie*> movies;
    for (const platform::ManagedObjectPtr& object : document_->managedObjectContext()->objectsOfEntity("Movie"))
        movies.push_back(dynamic_cast<CBMovie*>(object.get()));
    ASSERT_GT(movies.size(), titles.size());
    for (size_t i = 0; i < movies.size(); ++i) {
        movies[i]->setTitle(i < titles.size() ? titles[i] : "Quiet " + std::to_string(i));
        // Only the third movie, "Zorro", has a sort title, "Mask". Its letter therefore depends on
        // the preference, as does that of "The Game", which counts under T just when the list
        // sorts on plain titles.
        movies[i]->setTitleSort(i == 2 ? "Mask" : "");
    }
    ASSERT_TRUE(document_->saveDocument());
    FreshContext fresh = closeAndReadAfresh();
    ASSERT_TRUE(fresh.context);
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    for (bool onTitles : {false, true}) {
        SCOPED_TRACE(onTitles ? "titles" : "sort titles");
        defaults.setObject(Value(onTitles), "kPreferencesDoNotSortOnSortTitle");
        platform::ManagedObjectContext unread(fresh.coordinator);
        platform::FetchRequest request("Movie");
        // With a batch of one the fetch reads the first movie and leaves the others as faults.
        // That gives the number checked below, one less than the movies found, and any further
        // movie read would lower it.
        request.setFetchBatchSize(1);
        const CBFolder::Items faults = unread.executeFetchRequest(request);
        ASSERT_EQ(faults.size(), movies.size());
        const std::set<std::string> fromSaved = CBAlphabetBar::presentLetters(faults);
        EXPECT_EQ(unread.faultCount(), faults.size() - 1);
        platform::ManagedObjectContext read(fresh.coordinator);
        const std::set<std::string> fromMovies = CBAlphabetBar::presentLetters(read.objectsOfEntity("Movie"));
        EXPECT_EQ(fromSaved, fromMovies);
        EXPECT_TRUE(fromSaved.contains("#"));
        EXPECT_EQ(fromSaved.contains("T"), onTitles);
        // A letter keeps the movies it keeps when they are read, reading none of them.
        const CBFolder::Items readMovies = read.objectsOfEntity("Movie");
        // Sets of saved keys are compared because the two lists come from different contexts,
        // whose objects are never the same ones.
        auto keysOf = [](const CBFolder::Items& items) {
            std::set<int64_t> keys;
            for (const platform::ManagedObjectPtr& item : items) keys.insert(item->savedKey());
            return keys;
        };
        // The letters cover the special cases of the titles: "#" for those not starting with a
        // letter, T and M for the two that depend on the preference, A and E for accented
        // beginnings, Z for the title hidden behind a sort title.
        for (char32_t letter : {U'#', U'T', U'M', U'A', U'E', U'Z'}) {
            std::optional<platform::Predicate> predicate = CBFolderFilters::alphabetBarPredicate(letter);
            const size_t faultsBefore = unread.faultCount();
            std::set<int64_t> kept = keysOf(CBFolderFilters::applyAlphabetFilter(faults, predicate, {}));
            EXPECT_EQ(unread.faultCount(), faultsBefore) << static_cast<char>(letter);
            EXPECT_EQ(kept, keysOf(CBFolderFilters::applyAlphabetFilter(readMovies, predicate, {})))
                << static_cast<char>(letter);
        }
        // A click on the title header sorts them as it sorts the read movies, reading none of them either.
        CBTableColumnMetadata title = delegate_.registries().tableColumnMetadataForKey("Title");
        ASSERT_EQ(title.columnSortKeyPath, "titleForSorting");
        CBSortDescriptor byTitle("self", false, CBListComparators::outlineComparator(title));
        // The sort keys describe the column so that the sorting can work from saved values. The
        // comparator beside them is what two read objects would be compared with, and both must
        // lead to the same order.
        byTitle.setColumnSortKeys({CBColumnSortKeys::Form::Outline, title});
        std::vector<platform::ObjectPtr> sortedFaults(faults.begin(), faults.end());
        std::vector<platform::ObjectPtr> sortedMovies(readMovies.begin(), readMovies.end());
        const size_t faultsBefore = unread.faultCount();
        CBSortDescriptor::sortObjects(sortedFaults, {byTitle});
        EXPECT_EQ(unread.faultCount(), faultsBefore);
        CBSortDescriptor::sortObjects(sortedMovies, {byTitle});
        // Here the order counts, so the keys go into vectors and not into sets. The number of
        // faults was checked right after sorting, before anything else touched the movies.
        std::vector<int64_t> faultOrder, movieOrder;
        for (const platform::ObjectPtr& o : sortedFaults)
            faultOrder.push_back(std::static_pointer_cast<platform::ManagedObject>(o)->savedKey());
        for (const platform::ObjectPtr& o : sortedMovies)
            movieOrder.push_back(std::static_pointer_cast<platform::ManagedObject>(o)->savedKey());
        EXPECT_EQ(faultOrder, movieOrder);
    }
    defaults.removeObjectForKey("kPreferencesDoNotSortOnSortTitle");
}

// ---- Editing in the list, drops onto folders, the field dialogs ----

// Answers the next visible top-level window of that object name once it is shown.
void answerWindowNamed(const QString& name, std::function<void(QWidget*)> answer) {
    // Has to be called before the action that opens the window, because that action may not return
    // until the window is closed; the timer then fires inside the window's own event loop. It
    // looks every 20 milliseconds and belongs to the application object, not to the caller.
    auto* timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, timer, [timer, name, answer] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->objectName() != name || !window->isVisible()) continue;
            // The timer is stopped before the answer runs, since the answer may process events and
            // would otherwise be called a second time. deleteLater() and not delete, because the
            // function being run belongs to the timer's connection.
            timer->stop();
            timer->deleteLater();
            answer(window);
            return;
        }
    });
    timer->start(20);
}

// Looks the title up in column 0 and gives the index of the wanted column in that row, or an
// invalid index if the title is not listed. An index is good only until the next reload, so tests
// call this again instead of keeping one.
QModelIndex rowOf(CBLayoutWindowController& window, const QString& title, int column = 0) {
    CBItemListModel* model = window.listModel();
    for (int row = 0; row < model->rowCount(); ++row)
        if (model->index(row, 0).data().toString() == title) return model->index(row, column);
    return {};
}

// Sends the key press straight to the widget, which therefore needs no keyboard focus. No release
// follows, so this suits handlers that act on the press.
void press(QWidget* widget, Qt::Key key) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &down);
}

// Switches the mode on, edits a text, abandons another, flips a check box and switches the mode
// off. Edits stay in memory while the mode is on, and leaving it is what saves them, which the
// checks for pending changes show.
TEST_F(MainWindowTest, EditInListStoresTypedTextTogglesAndSavesWhenLeft) {
    useColumns({"Title", "Notes", "SeenIt", "MovieReleaseYear"});
    window_->mainWindowDidLoadDatabase();
    reloaded();
    CBListEditController* editing = window_->listEditController();
    QAction* toggle = window_->actionNamed(QStringLiteral("Edit in List"));
    ASSERT_NE(toggle, nullptr);
    EXPECT_TRUE(toggle->isEnabled());
    toggle->trigger();
    EXPECT_EQ(editing->editingListMode(), 1);
    EXPECT_EQ(toggle->text(), QStringLiteral("Editing..."));

    QModelIndex year = rowOf(*window_, QStringLiteral("Echoes"), 3);
    ASSERT_TRUE(year.isValid());
    window_->listTableView()->selectionModel()->setCurrentIndex(
        year, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    ASSERT_TRUE(uitest::pumpUntil([&] { return window_->detailView()->toPlainText().contains("Echoes"); }));
    // The year must not be in the details beforehand, or finding it after the edit would prove
    // nothing.
    EXPECT_FALSE(window_->detailView()->toPlainText().contains("1977"));
    year = rowOf(*window_, QStringLiteral("Echoes"), 3);
    ASSERT_TRUE(editing->editCell(year, QPoint(100, 100)));
    CBAutocompleteTextField* editor = editing->currentEditor();
    ASSERT_NE(editor, nullptr);
    // A beginning is typed first so that the list of suggestions has something to offer for the
    // picture; the full year then replaces it before Return.
    editor->setText(QStringLiteral("19"));
    editor->showCompletions();
    uitest::saveScreenshot(window_.get(), "main-window-edit-in-list-year");
    editor->setText(QStringLiteral("1977"));
    press(editor, Qt::Key_Return);
    // The editor closes in a later turn of the event loop, so the test waits for it to go before
    // it reads the value.
    ASSERT_TRUE(uitest::pumpUntil([&] { return editing->currentEditor() == nullptr; }));
    auto* echoes = dynamic_cast<CBMovie*>(window_->listModel()->objectAt(year).get());
    ASSERT_NE(echoes, nullptr);
    EXPECT_EQ(echoes->valueForKey("MovieReleaseYear").stringValue(), "1977");
    EXPECT_EQ(rowOf(*window_, QStringLiteral("Echoes"), 3).data().toString(), QStringLiteral("1977"));
    // The details of the selected row follow at once.
    EXPECT_TRUE(uitest::pumpUntil([&] { return window_->detailView()->toPlainText().contains("1977"); }))
        << window_->detailView()->toPlainText().toStdString();

    // Escape puts the old text back and stores nothing.
    QModelIndex notes = rowOf(*window_, QStringLiteral("Echoes"), 1);
    ASSERT_TRUE(editing->editCell(notes, QPoint(100, 100)));
    editing->currentEditor()->setText(QStringLiteral("thrown away"));
    press(editing->currentEditor(), Qt::Key_Escape);
    ASSERT_TRUE(uitest::pumpUntil([&] { return editing->currentEditor() == nullptr; }));
    EXPECT_EQ(echoes->valueForKey("Notes").stringValue(), "");

    // A check box changes with one click.
    bool seen = echoes->valueForKey("SeenIt").boolValue();
    ASSERT_TRUE(editing->editCell(rowOf(*window_, QStringLiteral("Echoes"), 2), QPoint(100, 100)));
    EXPECT_EQ(echoes->valueForKey("SeenIt").boolValue(), !seen);
    EXPECT_TRUE(document_->managedObjectContext()->hasChanges());

    // The same action ends the mode. Its text goes back and the changes that were pending a line
    // earlier have been saved.
    toggle->trigger();
    EXPECT_EQ(editing->editingListMode(), 0);
    EXPECT_EQ(toggle->text(), QStringLiteral("Edit in List"));
    EXPECT_FALSE(document_->managedObjectContext()->hasChanges());
    // Outside the mode nothing is edited.
    EXPECT_FALSE(editing->editCell(rowOf(*window_, QStringLiteral("Echoes"), 1), QPoint(100, 100)));
}

// Popup editors hold up editCell() until they are closed, as the value is checked right after it
// returns. The answer to each popup is therefore set up before the call that opens it.
TEST_F(MainWindowTest, EditInListPopUpsSetDatesAndCheckboxLists) {
    useColumns({"Title", "PurchaseDate", "Genres"});
    window_->mainWindowDidLoadDatabase();
    reloaded();
    CBListEditController* editing = window_->listEditController();
    editing->setEditingListMode(1);
    auto* echoes =
        dynamic_cast<CBMovie*>(window_->listModel()->objectAt(rowOf(*window_, QStringLiteral("Echoes"))).get());
    ASSERT_NE(echoes, nullptr);

    answerWindowNamed(QStringLiteral("checkboxTablePopup"), [](QWidget* popup) {
        uitest::saveScreenshot(popup, "edit-popup-checkbox-table");
        auto* table = popup->findChild<QListWidget*>();
        // Entries are found by their text and only "Comedy" is ticked; the OK button then turns
        // the ticks into the movie's genres.
        for (int i = 0; i < table->count(); ++i)
            if (table->item(i)->text() == QStringLiteral("Comedy")) table->item(i)->setCheckState(Qt::Checked);
        popup->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
    });
    QPoint nearRightEdge = window_->frameGeometry().topRight() + QPoint(-50, 200);
    ASSERT_TRUE(editing->editCell(rowOf(*window_, QStringLiteral("Echoes"), 2), nearRightEdge));
    EXPECT_EQ(echoes->valueForKey("genresString").stringValue(), "Comedy");

    testsupport::DebugLogCapture log;
    // The popup's clear button shows the same icon at every opening (one entry of the pixmap cache, not one each).
    std::vector<qint64> clearIcons;
    answerWindowNamed(QStringLiteral("calendarPopup"), [&clearIcons](QWidget* popup) {
        // The icon's cache key is noted at both openings. Equal keys mean that both use one and
        // the same image, different keys that each opening made its own.
        clearIcons.push_back(popup->findChild<QToolButton*>(QStringLiteral("clearButton"))->icon().cacheKey());
        auto* calendar = popup->findChild<QCalendarWidget*>();
        // A press in the calendar window is noted in the debug log.
        QTest::mouseClick(popup, Qt::LeftButton, {}, QPoint(2, 2));
        calendar->setSelectedDate(QDate(2012, 7, 4));
        uitest::saveScreenshot(popup, "edit-popup-calendar");
        popup->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
    });
    ASSERT_TRUE(editing->editCell(rowOf(*window_, QStringLiteral("Echoes"), 1), QPoint(300, 300)));
    // The date is kept as three separate values, so 4 July 2012 is read back as 2012, 7 and 4.
    // Clearing the date below must leave the year null and not 0.
    EXPECT_EQ(echoes->valueForKey("PurchaseYear").stringValue(), "2012");
    EXPECT_EQ(echoes->valueForKey("PurchaseMonth").stringValue(), "7");
    EXPECT_EQ(echoes->valueForKey("PurchaseDay").stringValue(), "4");
    EXPECT_EQ(log.count("mouseDown"), 1);

    // Clear empties the date.
    answerWindowNamed(QStringLiteral("calendarPopup"), [&clearIcons](QWidget* popup) {
        auto* clear = popup->findChild<QToolButton*>(QStringLiteral("clearButton"));
        clearIcons.push_back(clear->icon().cacheKey());
        EXPECT_TRUE(clear->isVisible());
        clear->click();
    });
    ASSERT_TRUE(editing->editCell(rowOf(*window_, QStringLiteral("Echoes"), 1), QPoint(300, 300)));
    EXPECT_TRUE(echoes->valueForKey("PurchaseYear").isNull());
    ASSERT_EQ(clearIcons.size(), 2u);
    EXPECT_EQ(clearIcons[0], clearIcons[1]);
}

// Follows a drag step by step: picking up the movies, entering a folder, leaving it again and
// dropping. Hovering may highlight the folder but must not switch the list, and only the drop
// changes the movie.
TEST_F(MainWindowTest, MoviesDroppedOnAFolderOfThePanelTakeItsValueAndAreSaved) {
    groupByGenre();
    window_->reloadOutlineView();
    reloaded();
    QModelIndex echoes = rowOf(*window_, QStringLiteral("Echoes"));
    ASSERT_TRUE(echoes.isValid());
    window_->listTableView()->selectionModel()->select(echoes,
                                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    auto movie = window_->listModel()->objectAt(echoes);
    CBFolderDropController* drops = window_->folderDropController();
    // Called directly in place of a mouse gesture. It notes the list's selected movies as the
    // dragged items, and the drop further down uses these and not the contents of the mime data.
    drops->beginDrag();
    ASSERT_EQ(drops->draggedItems().size(), 1u);

    QTreeView* panel = window_->outlineView();
    QModelIndex root = window_->folderModel()->index(0, 0);
    panel->expand(root);
    QModelIndex comedy;
    // The folder is found by how its text begins, so an addition after the name does not matter.
    for (int row = 0; row < window_->folderModel()->rowCount(root); ++row)
        if (window_->folderModel()->index(row, 0, root).data().toString().startsWith(QStringLiteral("Comedy")))
            comedy = window_->folderModel()->index(row, 0, root);
    ASSERT_TRUE(comedy.isValid());
    // The root takes no drop.
    EXPECT_EQ(drops->panelTarget(panel->visualRect(root).center()), nullptr);
    // While the drag is over a folder of the panel that folder is highlighted; the list keeps the folder it shows.
    CBFolder* shownBefore = window_->currentFolder();
    // The data is empty on purpose: its type alone marks the drag as coming from the main view.
    QMimeData dragged;
    dragged.setData(QString::fromLatin1(CBFolderDrop::kMainViewPboardType), QByteArray());
    QDragEnterEvent over(panel->visualRect(comedy).center(), Qt::MoveAction, &dragged, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(panel->viewport(), &over);
    EXPECT_TRUE(over.isAccepted());
    EXPECT_TRUE(panel->selectionModel()->isSelected(comedy));
    EXPECT_EQ(window_->currentFolder(), shownBefore);
    // Leaving must take the highlight away again, or the folder would look selected although the
    // list shows another one.
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(panel->viewport(), &leave);
    EXPECT_FALSE(panel->selectionModel()->isSelected(comedy));
    // After the drop the panel goes to the target folder.
    platform::UserDefaults::standard().setObject(Value(int64_t(1)), "kPreferencesAfterEditing");
    // The preference above asks the panel to follow the movie after editing, so the drop is
    // expected to end with "Comedy" as the current folder, while the drop itself saves the movie.
    ASSERT_TRUE(drops->dropOnPanel(panel->visualRect(comedy).center()));
    EXPECT_EQ(movie->valueForKey("genresString").stringValue(), "Comedy");
    EXPECT_FALSE(document_->managedObjectContext()->hasChanges());
    EXPECT_TRUE(uitest::pumpUntil(
        [&] { return window_->currentFolder() && window_->currentFolder()->folderDisplayName() == "Comedy"; }));
}

// Works on the dialog directly without running it as a modal window, so each step can be checked
// in between. The changes stay in the dialog's model until OK; Cancel has to leave the stored
// presets exactly as they were.
TEST_F(MainWindowTest, TheFieldDialogMovesFieldsAndEditsPresetsAndOnlyOkStoresThem) {
    // An empty preset is stored first, so the dialog opens with nothing selected and the row
    // counts below start from zero. Presets are stored as a dictionary from UUID to the encoded
    // set.
    CBTableColumnSet empty = CBTableColumnSet::newColumnSet();
    empty.setColumnSetName("Default");
    document_->setApplicationPreference(Value(Value::Dictionary{{empty.UUID(), empty.encode()}}),
                                        CBApplicationDelegate::preferencesSortFieldSet());
    auto dialog = CBWindowController::modalWindowWithSubClass<CBFieldSelection>(*document_, delegate_.registries(), 1);
    dialog->setRootDocument(document_.get());
    QWidget* window = dialog->window();
    window->show();
    // The dialog has the keyboard, as it has when it runs (its Delete is its own, not the main window's Remove).
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    CBFieldSelectionModel& model = dialog->model();
    ASSERT_EQ(model.fieldSets().size(), 1u);
    EXPECT_EQ(dialog->setCombo()->currentText(), QStringLiteral("Default"));
    CBFieldTableView* available = dialog->availableFields();
    CBFieldTableView* selected = dialog->selectedFields();
    EXPECT_EQ(selected->rowCount(), 0);
    int availableCount = available->rowCount();
    ASSERT_GT(availableCount, 3);

    // Delete and the space bar move the selected field to the other table.
    std::string first = available->item(0, 0)->data(Qt::UserRole).toString().toStdString();
    available->selectRow(0);
    // After a field has moved, the next one takes over row 0, so the same row is selected twice
    // and two different fields are moved.
    press(available, Qt::Key_Delete);
    available->selectRow(0);
    press(available, Qt::Key_Space);
    ASSERT_EQ(selected->rowCount(), 2);
    EXPECT_EQ(model.selectedFieldsArray().front(), first);
    selected->selectRow(1);
    press(selected, Qt::Key_Space);
    EXPECT_EQ(selected->rowCount(), 1);
    // Two fields went over and one came back, so the available table is one short of its first
    // count.
    EXPECT_EQ(available->rowCount(), availableCount - 1);

    // A field dragged from the available table drops above the row it lands on.
    auto dropOn = [](CBFieldTableView* table, const QString& type, int sourceRow, QPoint at) {
        // Builds a drag as the tables make it: the row number as a 32-bit value written through a
        // data stream, under a type that names the table it comes from. A refused entry ends the
        // attempt with false, as no drop would follow.
        QMimeData data;
        QByteArray row;
        QDataStream stream(&row, QIODevice::WriteOnly);
        stream << qint32(sourceRow);
        data.setData(type, row);
        QDragEnterEvent enter(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(table->viewport(), &enter);
        if (!enter.isAccepted()) return false;
        QDropEvent drop(QPointF(at), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(table->viewport(), &drop);
        return drop.isAccepted();
    };
    std::string dragged = available->item(3, 0)->data(Qt::UserRole).toString().toStdString();
    // The drop point lies two pixels below the top edge of the first row, in its upper half, so
    // the field has to be put above that row and become the first one.
    QRect firstRow = selected->visualRect(selected->model()->index(0, 1));
    ASSERT_TRUE(dropOn(selected, QStringLiteral("availableFieldsDragDrop"), 3, firstRow.topLeft() + QPoint(4, 2)));
    ASSERT_EQ(model.selectedFieldsArray().size(), 2u);
    EXPECT_EQ(model.selectedFieldsArray().front(), dragged);
    // The available table takes only fields from the selected one.
    EXPECT_FALSE(dropOn(available, QStringLiteral("availableFieldsDragDrop"), 0, QPoint(5, 5)));
    // Sort presets show each field's direction.
    EXPECT_FALSE(selected->isColumnHidden(2));
    // The order is given as a word per row; a field that was just dropped starts as ascending.
    EXPECT_EQ(model.sortOrderForRow(0), std::optional<std::string>("ascending"));

    // Add (named in the sheet), copy, remove.
    dialog->addFieldSet();
    // A new preset is named in a panel that lies over the dialog. The preset becomes the chosen
    // one only after the name is confirmed, and it starts without fields.
    ASSERT_TRUE(dialog->renamePanel()->isVisible());
    EXPECT_EQ(dialog->setName()->text(), QStringLiteral("New field set"));
    dialog->setName()->setText(QStringLiteral("By Year"));
    dialog->renamePanelOK();
    EXPECT_FALSE(dialog->renamePanel()->isVisible());
    EXPECT_EQ(dialog->setCombo()->currentText(), QStringLiteral("By Year"));
    EXPECT_EQ(selected->rowCount(), 0);
    available->selectRow(0);
    press(available, Qt::Key_Space);
    dialog->copyFieldSet();
    EXPECT_EQ(dialog->setCombo()->currentText(), QStringLiteral("By Year copy"));
    // The copy is made from the preset as last stored; the field just added stays with the original.
    EXPECT_EQ(selected->rowCount(), 0);
    EXPECT_EQ(model.fieldSets()[static_cast<size_t>(dialog->setCombo()->findText(QStringLiteral("By Year")))]
                  .columns()
                  .size(),
              1u);
    uitest::saveScreenshot(window, "field-selection-dialog");
    // Removes the copy, which is the chosen preset at this moment. "Default" and "By Year" remain.
    dialog->removeFieldSet();
    EXPECT_EQ(dialog->setCombo()->count(), 2);

    // Cancel stores nothing; OK stores the presets and the chosen one.
    Value before = document_->applicationPreferenceForKey(model.fieldSetPrefKey());
    // The stored value was noted just before, and after Cancel it must be the same, in spite of
    // the presets added and removed meanwhile. The model keeps its state, so the dialog can be
    // shown again and confirmed.
    dialog->cancelWindow();
    EXPECT_EQ(document_->applicationPreferenceForKey(model.fieldSetPrefKey()), before);
    dialog->window()->show();
    dialog->commitWindow();
    auto stored = CBTableColumnSet::setsInDictionary(document_->applicationPreferenceForKey(model.fieldSetPrefKey()),
                                                     &delegate_.registries());
    EXPECT_EQ(stored.size(), 2u);
    EXPECT_EQ(document_->applicationPreferenceForKey(model.selectedSetPrefKey()).stringValue(),
              model.selectedFieldSet()->UUID());
}

// Without any grouping, a field moved to the right and OK make the first grouping, which the folders show.
TEST_F(MainWindowTest, SelectFolderFieldsWithoutAGroupingMakesTheFirstOne) {
    // Makes sure that the starting point is right: the fixture has no grouping stored, so what the
    // menu shows afterwards was made by this dialog.
    ASSERT_FALSE(CBFolderGroupSet::folderGroupSetsInDocument(*document_, 0, delegate_.registries()));
    QString moved;
    uitest::answerNextModal<QWidget>([&](QWidget* dialog) {
        auto* available = dialog->findChild<QTableWidget*>(QStringLiteral("availableFields"));
        // An ASSERT in this function ends only the answer and not the test; the dialog would then
        // stay unanswered. moved is checked outside to see that the field was really found.
        ASSERT_TRUE(available && available->rowCount() > 0);
        for (int row = 0; row < available->rowCount(); ++row)
            if (available->item(row, 0)->text() == QStringLiteral("Genre")) available->selectRow(row);
        moved = available->item(available->currentRow(), 0)->text();
        // The space bar moves the selected field over, then the button with the text OK is
        // pressed. The grouping made this way gets the name "Default", which the menus show below.
        press(available, Qt::Key_Space);
        uitest::saveScreenshot(dialog, "select-folder-fields-first-grouping");
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("OK")) button->click();
    });
    menuItem(window_->foldersMenu(), "Select Folder Fields")->trigger();
    reloaded();
    EXPECT_EQ(moved, QStringLiteral("Genre"));
    QToolButton* popup = window_->folderGroupingButton();
    EXPECT_EQ(popup->text(), QStringLiteral("Default"));
    EXPECT_EQ(menuTitles(window_->foldersMenu()), (QStringList{"No Folders", "Default", "Select Folder Fields"}));
    EXPECT_GT(window_->folderModel()->rowCount(window_->folderModel()->index(0, 0)), 1);
}

TEST_F(MainWindowTest, TheColumnDialogsOkRebuildsTheListsColumns) {
    useColumns({"Title"});
    window_->mainWindowDidLoadDatabase();
    reloaded();
    // Set up before the editor is opened, because showTableColumnEditor() comes back only when its
    // window has been answered; the column headers are read on the lines right after it.
    answerWindowNamed(QStringLiteral("fieldSelection"), [](QWidget* window) {
        auto* available = window->findChild<CBFieldTableView*>(QStringLiteral("availableFields"));
        for (int row = 0; row < available->rowCount(); ++row)
            if (available->item(row, 0)->data(Qt::UserRole).toString() == QStringLiteral("Notes"))
                available->selectRow(row);
        press(available, Qt::Key_Space);
        window->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
    });
    window_->showTableColumnEditor();
    QStringList headers;
    for (int column = 0; column < window_->listModel()->columnCount(); ++column)
        headers << window_->listModel()->headerData(column, Qt::Horizontal).toString();
    EXPECT_EQ(headers, (QStringList{QStringLiteral("Title"), QStringLiteral("Notes")}));
}

// Setting the columns up again from a preset that makes the columns shown keeps the list as it is, with its
// selection; a preset changed since (here a width) makes them again, and the selected rows stay selected.
TEST_F(MainWindowTest, ColumnsSetUpAgainFromAnUnchangedPresetKeepTheListAndItsSelection) {
    useColumns({"Title", "Notes"});
    window_->mainWindowDidLoadDatabase();
    reloaded();
    CBItemListModel* model = window_->listModel();
    QItemSelectionModel* selection = window_->listTableView()->selectionModel();
    // Three separate rows are selected, so the check notices both a lost selection and one that
    // was reduced to a single row.
    selection->clearSelection();
    for (int row : {2, 5, 7})
        selection->select(model->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Counts the model's resets. A reset would drop the view's selection and position, so none may
    // happen when the preset gives the same columns again.
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    window_->rebuildListColumns();
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(selection->selectedRows().size(), 3);

    Value uuid = document_->applicationPreferenceForKey(CBApplicationDelegate::preferencesCurrentColumnSet());
    std::optional<CBTableColumnSet> preset =
        CBTableColumnSet::columnSetInDocument(*document_, uuid.string(), delegate_.registries());
    ASSERT_TRUE(preset);
    // A new width for one column is enough to make the preset differ from what is shown. The list
    // is then rebuilt, and keeping the three rows selected takes extra work because the model was
    // reset.
    preset->updateColumnsSize({{"Notes", 211.0}});
    preset->saveSetInDocument(*document_);
    window_->rebuildListColumns();
    EXPECT_GT(resets.count(), 0);
    EXPECT_EQ(window_->listTableView()->header()->sectionSize(1), 211);
    EXPECT_EQ(selection->selectedRows().size(), 3);
}

// Renumbers through the window (the sort window answered OK) and checks the 31 movies got 1 to 31, 32 next.
void renumberExpectingOneTo31(CBLayoutWindowController& window, CBDocument& document, CBApplicationDelegate& delegate) {
    answerWindowNamed(QStringLiteral("fieldSelection"),
                      [](QWidget* dialog) { dialog->findChild<QPushButton*>(QStringLiteral("okButton"))->click(); });
    window.showReAssingIndexEditor();
    // Going into a set removes equal numbers. 31 different values, the smallest 1 and the largest
    // 31, can only be the numbers from 1 to 31 without a gap. The next free number is then 32.
    std::set<int64_t> numbers;
    for (const auto& movie : document.managedObjectContext()->objectsOfEntity("Movie"))
        numbers.insert(movie->valueForKey("Index").integerValue());
    EXPECT_EQ(numbers.size(), 31u);
    EXPECT_EQ(*numbers.begin(), 1);
    EXPECT_EQ(*numbers.rbegin(), 31);
    EXPECT_EQ(delegate.currentIndexNumber(), 32);
}

TEST_F(MainWindowTest, RenumberingNumbersTheItemsInTheChosenOrder) {
    // Automatic numbering is off, which must not keep a renumbering asked for by hand from
    // working.
    platform::UserDefaults::standard().setObject(Value(false), "kPreferencesAutoIncrementIndexNumber");
    renumberExpectingOneTo31(*window_, *document_, delegate_);
    EXPECT_FALSE(document_->managedObjectContext()->hasChanges());
}

// The Index Field pane changes the next number and the switch; renumbering still gives 1 to n and leaves n + 1.
TEST_F(MainWindowTest, RenumberingAfterTheIndexFieldPaneChangedStillNumbersOneToN) {
    {
        // The block closes and destroys the preferences window before the renumbering, which opens
        // a window of its own.
        auto preferences = CBWindowController::modalWindowWithSubClass<CBPreferences2Controller>(delegate_);
        preferences->loadWindow();
        preferences->window()->show();
        preferences->selectPane("43");
        ASSERT_TRUE(uitest::pumpUntil([&] { return preferences->screenIsCurrent(); }));
        auto* next = preferences->screen()->findChild<QLineEdit*>(QStringLiteral("currentIndexNumber"));
        auto* automatic = preferences->screen()->findChild<QCheckBox*>(QStringLiteral("autoIncrementIndexNumber"));
        ASSERT_TRUE(next && automatic);
        next->setText(QStringLiteral("500"));
        // The signal is sent by hand because setText() does not send it, and the pane takes the
        // new number from the edit.
        emit next->textEdited(next->text());
        automatic->setChecked(false);
        preferences->window()->close();
    }
    // Checks that the pane's changes have arrived in the delegate. A renumbering that started from
    // this number would give 500 and up instead of 1 to 31.
    ASSERT_EQ(delegate_.currentIndexNumber(), 500);
    ASSERT_FALSE(delegate_.autoIncrementIndexNumber());
    renumberExpectingOneTo31(*window_, *document_, delegate_);
}

}  // namespace
}  // namespace trovex::ui

namespace trovex::ui {
namespace {

// The list's selected top-level rows, ascending.
std::vector<int64_t> selectedListRows(QTreeView* list) {
    // Rows below a movie are left out, because the image views have no counterpart for them. The
    // order in which rows were selected is not fixed, so they are sorted before comparing.
    std::vector<int64_t> rows;
    for (const QModelIndex& row : list->selectionModel()->selectedRows())
        if (!row.parent().isValid()) rows.push_back(row.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

// List, thumbnails, cover flow and cards share one selection. The test selects in each of them in
// turn and looks at the others. Cover flow can show a single index, so out of several it takes the
// last one.
TEST_F(MainWindowTest, TheFourItemViewsShowTheCollectionAndFollowOneSelection) {
    CBImageViews* views = window_->imageViews();
    CBItemListModel* model = window_->listModel();
    QTreeView* list = window_->listTableView();
    ASSERT_GT(model->rowCount(), 6);
    // Each image view shows the list's rows; its covers are read off the main thread, then drawn.
    const std::pair<int, const char*> shown[] = {{1, "thumbnails"}, {2, "cover-flow"}, {3, "cards"}};
    for (const auto& [itemView, name] : shown) {
        window_->setSelectedItemView(itemView);
        EXPECT_EQ(views->itemViews()->currentIndex(), itemView);
        EXPECT_TRUE(window_->itemViewAction(itemView)->isChecked());
        EXPECT_EQ(views->content().rowCount(), model->rowCount());
        QCoreApplication::processEvents();
        // Covers are read in the background; the picture is taken once none is pending.
        EXPECT_TRUE(uitest::pumpUntil([&] { return views->covers().pending() == 0; }));
        uitest::saveScreenshot(window_.get(), std::string("main-window-") + name);
    }
    EXPECT_EQ(platform::UserDefaults::standard().objectForKey("kPreferencesSelectedItemView").integerValue(), 3);

    // Three cards: the same rows in the list and the thumbnails, the last in the cover strip; its details show.
    views->collectionView()->setSelectionIndexes({1, 3, 4});
    // The rows 1, 3 and 4 were selected in the cards. The list and the thumbnails take all three,
    // the cover strip shows 4, and the details belong to 4 as well.
    EXPECT_EQ(selectedListRows(list), (std::vector<int64_t>{1, 3, 4}));
    EXPECT_EQ(views->imageBrowser()->selectionIndexes(), (CBImageItemView::IndexSet{1, 3, 4}));
    EXPECT_EQ(views->coverFlow()->selectedIndex(), 4);
    QString fourth = model->index(4, 0).data().toString();
    EXPECT_TRUE(uitest::pumpUntil([&] { return window_->detailView()->toPlainText().contains(fourth); }));

    // Deselecting every thumbnail deselects every list row.
    window_->setSelectedItemView(1);
    // Clearing goes the same way as selecting: the view that is shown leads, and an empty
    // selection must reach the others too instead of being taken for "no change".
    views->imageBrowser()->clearSelection();
    EXPECT_TRUE(selectedListRows(list).empty());
    EXPECT_TRUE(views->collectionView()->selectionIndexes().empty());

    // The cover strip leads with its one index.
    window_->setSelectedItemView(2);
    // From cover flow a single index is passed on, so the other views lose their earlier rows.
    views->coverFlow()->selectionModel()->select(views->content().index(2), QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(selectedListRows(list), (std::vector<int64_t>{2}));
    EXPECT_EQ(views->collectionView()->selectionIndexes(), (CBImageItemView::IndexSet{2}));
    QString second = model->index(2, 0).data().toString();
    EXPECT_TRUE(uitest::pumpUntil([&] { return window_->detailView()->toPlainText().contains(second); }));

    // Back in the list, the image views follow its rows.
    window_->setSelectedItemView(0);
    list->selectionModel()->select(model->index(5, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_EQ(views->imageBrowser()->selectionIndexes(), (CBImageItemView::IndexSet{5}));
    EXPECT_EQ(views->coverFlow()->selectedIndex(), 5);
    EXPECT_EQ(views->collectionView()->selectionIndexes(), (CBImageItemView::IndexSet{5}));

    // A shown image view takes the rows of a search with the list's selection.
    window_->setSelectedItemView(1);
    QLineEdit* field = window_->searchField();
    // The search replaces the list's rows. The image view has to take over the new rows and the
    // new selection together, since an index kept from before could point to another movie.
    field->setText(QStringLiteral("harbour"));
    emit field->textEdited(field->text());
    emit field->returnPressed();
    reloaded();
    ASSERT_LT(model->rowCount(), 31);
    EXPECT_EQ(views->content().rowCount(), model->rowCount());
    EXPECT_EQ(views->imageBrowser()->selectionIndexes(), selectedListRows(list));
}

// First a double click in two image views has to send the right movie for editing, then closing
// the database has to stop work on covers that is still going on.
TEST_F(MainWindowTest, ADoubleClickedCardOrThumbnailEditsTheSelectionAndClosingStopsTheCovers) {
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    std::vector<CBEditObjects::Objects> edited;
    // The hook is kept so that it can be put back. A replacement is put in just if none is
    // installed, and it answers with the list's selected rows.
    auto keptSelection = seams.selectedRootItems;
    if (!seams.selectedRootItems)
        seams.selectedRootItems = [this] {
            CBRootItemSelection selection;
            for (const QModelIndex& row : window_->listTableView()->selectionModel()->selectedRows())
                selection.selected.push_back(window_->listModel()->objectAt(row));
            return selection;
        };
    seams.openEditSheet = [&](CBDocument& document) -> std::shared_ptr<CBEditSheet> {
        edited.push_back(document.editObjectsArrayController().selectedObjects());
        return nullptr;
    };
    CBImageViews* views = window_->imageViews();
    CBItemListModel* model = window_->listModel();
    // Both views select row 2 and then report a double click on it. The first call already leaves
    // that row selected, so each of the two must hand over exactly one movie.
    for (int itemView : {3, 1}) {
        window_->setSelectedItemView(itemView);
        CBImageItemView* view = views->imageView(itemView);
        view->selectionModel()->select(views->content().index(2), QItemSelectionModel::ClearAndSelect);
        view->doubleClicked(2);
    }
    seams.openEditSheet = nullptr;
    seams.selectedRootItems = keptSelection;
    ASSERT_EQ(edited.size(), 2u);
    for (const auto& objects : edited) {
        ASSERT_EQ(objects.size(), 1u);
        EXPECT_EQ(objects[0], model->objectAt(model->index(2, 0)));
    }

    // Closing the database drops the covers being read and every item the views held.
    window_->setSelectedItemView(1);
    // The cache is emptied and the view drawn at once, so covers are being read again when the
    // document is taken away. The counts for pending and cached covers must then both be zero.
    views->covers().clear();
    views->imageBrowser()->viewport()->repaint();
    window_->setDocument(nullptr);
    EXPECT_EQ(views->covers().pending(), 0u);
    EXPECT_EQ(views->content().rowCount(), 0);
    // A cover that was finished in the background may still be waiting for delivery. Processing
    // events gives it the chance to arrive, and even then it must not get into the cache.
    QCoreApplication::processEvents();
    EXPECT_EQ(views->covers().cache().count(), 0u);
}

}  // namespace
}  // namespace trovex::ui

namespace trovex::ui {
namespace {

// In this layout the list's rows are folders, which have no cover to show. The image view
// therefore takes the movies of the selected folder, and their number is compared with the
// folder's own items.
TEST_F(MainWindowTest, InTheOnePaneLayoutTheImageViewsShowTheItemsOfTheSelectedRowsFolder) {
    browseGenresInOnePane();
    CBItemListModel* model = window_->listModel();
    QModelIndex folderRow = model->index(0, 0);
    CBFolder* folder = model->folderAt(folderRow);
    ASSERT_NE(folder, nullptr) << "the list shows no folders in layout 5";
    window_->listTableView()->setCurrentIndex(folderRow);
    window_->setSelectedItemView(1);
    CBImageViews* views = window_->imageViews();
    ASSERT_EQ(views->content().rowCount(), static_cast<int>(folder->rootItems().size()));
    EXPECT_GT(views->content().rowCount(), 0);
    // Each entry has to be a real item; a folder row slipped in would have no object.
    for (int row = 0; row < views->content().rowCount(); ++row) EXPECT_NE(views->content().objectAt(row), nullptr);
    QCoreApplication::processEvents();
    EXPECT_TRUE(uitest::pumpUntil([&] { return views->covers().pending() == 0; }));
    uitest::saveScreenshot(window_.get(), "main-window-thumbnails-layout-5");
}

namespace {

// The store file's answer to a query, through the sqlite3 program; one line per row, "|" between values.
std::string storeQuery(const CBDocument& document, const std::string& sql) {
    // The path stands in single quotes and the SQL in double quotes, so a query may contain
    // single-quoted texts but no double quotes. The output is returned as it comes, with a line
    // break after each row, which callers trim or split off.
    std::string command = "sqlite3 '" + *document.fileURL() + "/" + document.storeFileName() + "' \"" + sql + "\"";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        std::array<char, 4096> buffer{};
        while (size_t n = fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), n);
        // pclose() gives the program's exit status; anything but 0 means that the query failed,
        // and the command is printed for repeating it.
        EXPECT_EQ(pclose(pipe), 0) << command;
    }
    return out;
}

// Takes the top-level rows in the order shown, with an empty text where a movie has no value, so
// positions still match the rows.
QStringList columnTexts(CBItemListModel* model, int column) {
    QStringList texts;
    for (int row = 0; row < model->rowCount(); ++row) texts << model->index(row, column).data().toString();
    return texts;
}

// The section is given by its logical number and turned into a place on screen, so it is found
// even after columns were moved. The click lands 8 pixels inside the section, away from the
// border, where a press would start a resize.
void clickHeader(QTreeView* list, int logical) {
    QHeaderView* header = list->header();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(logical) + 8, header->height() / 2));
}

// Notes what would be opened and claims success, so no player starts during the tests. Folders get
// the prefix "player:" so that they can be told from files in the same list.
struct RecordingFileOpener : CBFileOpener {
    std::vector<std::string> opened;
    bool openFolderInPlayer(const std::string& folderPath) override {
        opened.push_back("player:" + folderPath);
        return true;
    }
    bool openFile(const std::string& filePath) override {
        opened.push_back(filePath);
        return true;
    }
};

}  // namespace

// A header click sorts by that column (values missing last), a second click reverses it (missing first), and the
// sort is kept in the database's preferences.
TEST_F(MainWindowTest, AHeaderClickSortsByItsColumnAndASecondClickReversesIt) {
    useColumns({"Title", "MovieReleaseYear"});
    window_->mainWindowDidLoadDatabase();
    reloaded();
    CBItemListModel* model = window_->listModel();
    // Gives the column twice: as shown, with gaps, and with only the years that are there. The
    // first shows where the missing values stand, the second whether the rest is in order.
    auto years = [&] {
        QStringList shown = columnTexts(model, 1);
        QStringList given;
        for (const QString& year : shown)
            if (!year.isEmpty()) given << year;
        return std::pair{shown, given};
    };

    clickHeader(window_->listTableView(), 1);
    auto [ascending, ascendingGiven] = years();
    ASSERT_GT(ascendingGiven.size(), 2);
    ASSERT_LT(ascendingGiven.size(), ascending.size());  // some movies have no year
    QStringList sorted = ascendingGiven;
    // Years are compared as text here, which agrees with their order as numbers as long as they
    // have the same number of digits.
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(ascendingGiven, sorted);
    EXPECT_EQ(ascending.mid(0, ascendingGiven.size()), ascendingGiven);  // the missing ones come last
    EXPECT_EQ(document_->applicationPreferenceForKey("kPreferencesListTableSortHeader"), Value("MovieReleaseYear"));
    EXPECT_EQ(document_->applicationPreferenceForKey("kPreferencesListTableSortAsc"), Value(true));
    EXPECT_TRUE(document_->applicationPreferenceForKey("kPreferencesOutlineViewVisibleRect").isString());
    // Sorting by a header takes the place of a chosen sort preset, so the name of the current
    // preset is emptied.
    EXPECT_EQ(document_->applicationPreferenceForKey(CBApplicationDelegate::preferencesCurrentSortFieldSet()),
              Value(std::string()));
    uitest::saveScreenshot(window_.get(), "main-window-sorted-by-year");

    clickHeader(window_->listTableView(), 1);
    auto [descending, descendingGiven] = years();
    // The same values turned round are expected after the second click. Equal years are equal
    // texts, so their order among themselves makes no difference.
    std::reverse(sorted.begin(), sorted.end());
    EXPECT_EQ(descendingGiven, sorted);
    EXPECT_TRUE(descending.front().isEmpty());  // the missing ones come first
    EXPECT_EQ(document_->applicationPreferenceForKey("kPreferencesListTableSortAsc"), Value(false));
    EXPECT_EQ(window_->listTableView()->header()->sortIndicatorOrder(), Qt::DescendingOrder);

    // Another column starts ascending; the next database opened sorts the same way.
    clickHeader(window_->listTableView(), 0);
    QStringList titles = listTitles();
    EXPECT_EQ(document_->applicationPreferenceForKey("kPreferencesListTableSort"), Value("self"));
    // Applies the sorting from the stored preferences and reloads, as opening the database does.
    // The titles must come out in the same order as right after the click.
    window_->applyPrefsSorting();
    window_->reloadOutlineView();
    reloaded();
    EXPECT_EQ(listTitles(), titles);
    EXPECT_NE(titles, QStringList(ascending));
}

// Duplicate from the Edit menu and the list's menu makes a saved copy with its own hash; Play opens the movie's
// file, and a file that has gone is told.
TEST_F(MainWindowTest, DuplicateMakesASavedCopyAndPlayOpensTheMovieFile) {
    window_->listTableView()->setCurrentIndex(window_->listModel()->index(0, 0));
    auto movie = std::dynamic_pointer_cast<CBMovie>(window_->listModel()->objectAt(window_->listModel()->index(0, 0)));
    ASSERT_TRUE(movie);
    const std::string title = movie->title();
    window_->validateCommands();
    QAction* duplicate = window_->actionNamed("Duplicate");
    ASSERT_TRUE(duplicate && duplicate->isEnabled());
    duplicate->trigger();
    reloaded();
    // Asks the file for the hashes of all items with this title. Two rows show that the copy was
    // saved, and two different hashes show that it is an item of its own.
    const std::string rows = storeQuery(*document_, "SELECT ConnectHash FROM Item WHERE Title = '" + title + "'");
    QStringList hashes = QString::fromStdString(rows).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(hashes.size(), 2) << rows;
    EXPECT_NE(hashes[0], hashes[1]);
    EXPECT_FALSE(hashes[0].isEmpty());
    EXPECT_EQ(listTitles().count(QString::fromStdString(title)), 2);
    // The copy is selected, so the list's menu copies it again.
    window_->validateCommands();
    QAction* again = tableMenuItem(*window_, "Duplicate");
    ASSERT_TRUE(again && again->isEnabled());
    again->trigger();
    reloaded();
    EXPECT_EQ(QString::fromStdString(storeQuery(*document_, "SELECT COUNT(*) FROM Item WHERE Title = '" + title + "'"))
                  .trimmed(),
              QStringLiteral("3"));

    // Play: disabled without a movie file, then it opens the linked one.
    auto opener = std::make_shared<RecordingFileOpener>();
    // The opener is shared, so it is replaced here and set back to null further down. It notes
    // each path, by which the test can tell that Play opened this one file.
    CBFileOpener::setShared(opener);
    window_->listTableView()->setCurrentIndex(window_->listModel()->index(0, 0));
    auto shown = std::dynamic_pointer_cast<CBMovie>(window_->listModel()->objectAt(window_->listModel()->index(0, 0)));
    ASSERT_TRUE(shown);
    window_->validateCommands();
    QAction* play = window_->actionNamed("Play");
    ASSERT_NE(play, nullptr);
    QAction* playButton = window_->toolbarItem("playButton");
    EXPECT_FALSE(play->isEnabled());
    EXPECT_FALSE(playButton->isEnabled());
    EXPECT_TRUE(play->toolTip() == play->text());  // no reason: it waits for nothing
    const std::string film = (fs::path(folder_.path()) / "Film.mkv").string();
    { std::ofstream(film) << "film"; }
    // A movie file is a link object of its own that hangs on the movie. It is given a type, the
    // path and a rank and is added to the movie; Play becomes enabled at the next validation.
    auto link = CBItem::newObjectWithEntityName("LocalLink", document_->managedObjectContext().get());
    link->setValueForKey(Value(int64_t{2}), "TypeID");
    link->setValueForKey(Value(film), "URL");
    link->setValueForKey(Value(int64_t{1}), "Rank");
    shown->addRelatedObject(link.get(), "LocalLinks");
    window_->validateCommands();
    EXPECT_TRUE(play->isEnabled());
    EXPECT_TRUE(playButton->isEnabled());
    play->trigger();
    EXPECT_EQ(opener->opened, std::vector<std::string>{film});
    // The file is deleted while the link stays, so the command is still enabled and has to notice
    // the loss itself. The opener must not be called a second time, and the person gets a message.
    fs::remove(film);
    messages_.answerAlert(0);
    playButton->trigger();
    EXPECT_EQ(opener->opened.size(), 1u);
    ASSERT_EQ(messages_.alerts().size(), 1u);
    EXPECT_EQ(messages_.alerts().back().message, "The movie file could not be opened.");

    // A file no program is set up to open: the person is told that, and which file.
    { std::ofstream(film) << "film"; }
    // The real opener is used for this part, but with the last step replaced by one that refuses.
    // The message then comes from the program's own handling of a file that nothing can open.
    CBFileOpener::setShared(std::make_shared<CBDesktopFileOpener>());
    CBWorkspace::setURLOpener([](const QUrl&) { return false; });
    messages_.answerAlert(0);
    play->trigger();
    CBWorkspace::setURLOpener({});
    CBFileOpener::setShared(nullptr);
    ASSERT_EQ(messages_.alerts().size(), 2u);
    EXPECT_EQ(messages_.alerts().back().message, "The file could not be opened.");
    EXPECT_NE(messages_.alerts().back().informativeText.find("No program on this computer is set up to open \"" + film +
                                                             "\""),
              std::string::npos)
        << messages_.alerts().back().informativeText;
}

// Select All is off while cover flow shows.
TEST_F(MainWindowTest, SelectAllIsOffInCoverFlow) {
    // The same action is checked in cover flow and back in the list, so it is shown to be disabled
    // for this view and not for good. validateCommands() is called after each switch because the
    // state is read right afterwards.
    window_->setSelectedItemView(2);
    window_->validateCommands();
    EXPECT_FALSE(window_->actionNamed("Select All")->isEnabled());
    window_->setSelectedItemView(0);
    window_->validateCommands();
    EXPECT_TRUE(window_->actionNamed("Select All")->isEnabled());
}

// The Help menu's pages open in the browser on the maker's site.
TEST_F(MainWindowTest, TheHelpMenuOpensItsPagesInTheBrowser) {
    // Opened addresses are noted in the order of the menu items triggered below, and the expected
    // list is written in the same order. The host is set to a local one, so nothing could leave
    // the computer.
    std::vector<std::string> opened;
    CBApplicationDelegate::setWebPageOpener([&opened](const std::string& url) { opened.push_back(url); });
    ASSERT_TRUE(platform::UserDefaults::standard().setObject(Value("http://127.0.0.1:9"), "kServiceHostMakerSite"));
    for (const char* title :
         {"Movie Trovex Help", "Sorting Your Collection", "Your Account", "Visit Website", "Customer Support"})
        window_->actionNamed(QString::fromUtf8(title))->trigger();
    // Opener and host are set back before the comparison, so that a failure there cannot leave
    // them behind for the next test.
    CBApplicationDelegate::setWebPageOpener(nullptr);
    (void)platform::UserDefaults::standard().setObject(Value(), "kServiceHostMakerSite");
    // The address of the home page carries the program's version with underscores for dots: the
    // "3.1.0" given to the fixture's application becomes "3_1_0". The account page does not use
    // the replaced host.
    EXPECT_EQ(opened, (std::vector<std::string>{
                          "http://127.0.0.1:9/movie/movie-trovex/manual/macos/topic/index.html",
                          "http://127.0.0.1:9/movie/movie-trovex/manual/macos/topic/sorting-your-collection",
                          "https://help.vantoria.example/account",
                          "http://127.0.0.1:9/?from=3_1_0",
                          "http://127.0.0.1:9/movie/support.php",
                      }));

    // Without a web browser the page says so and gives its address to copy.
    CBApplicationDelegate::setWebPageOpener(
        [](const std::string& url) { (void)CBWorkspace::openURL(QUrl(QString::fromStdString(url))); });
    // The page goes the normal way this time, up to the point where the desktop would be asked,
    // and that refuses. The program then has to show the address as text in its message.
    CBWorkspace::setURLOpener([](const QUrl&) { return false; });
    ASSERT_TRUE(platform::UserDefaults::standard().setObject(Value("http://127.0.0.1:9"), "kServiceHostMakerSite"));
    messages_.answerAlert(0);
    window_->actionNamed(QStringLiteral("Movie Trovex Help"))->trigger();
    CBWorkspace::setURLOpener({});
    CBApplicationDelegate::setWebPageOpener(nullptr);
    (void)platform::UserDefaults::standard().setObject(Value(), "kServiceHostMakerSite");
    ASSERT_EQ(messages_.alerts().size(), 1u);
    EXPECT_EQ(messages_.alerts()[0].message, "No web browser is set up on this computer.");
    EXPECT_NE(messages_.alerts()[0].informativeText.find(
                  "http://127.0.0.1:9/movie/movie-trovex/manual/macos/topic/index.html"),
              std::string::npos)
        << messages_.alerts()[0].informativeText;
    QMenu* help = window_->menuBar()->actions().back()->menu();
    help->popup(window_->mapToGlobal(QPoint(400, 10)));
    uitest::pumpFor(std::chrono::milliseconds(20));
    uitest::saveScreenshot(help, "main-window-help-menu");
    help->hide();
}

// The customize dialog shows, orders and hides the toolbar's items; OK keeps the choice for the next window.
TEST_F(MainWindowTest, TheCustomizeDialogOrdersAndHidesTheToolbarsItemsAndKeepsTheChoice) {
    // The arrangement before the change is noted to work out the expected one: without its first
    // item and with "loanManager" in front. This assumes that "loanManager" was not on the toolbar
    // before.
    std::vector<std::string> before = window_->toolbarItems();
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(window_->mainToolBar()->actions().size(), static_cast<int>(before.size()));
    // The function runs while the dialog is open, since the action below returns only after it has
    // been closed. It checks how the rows look, then changes them and accepts the dialog.
    uitest::answerNextModal<QDialog>([](QDialog* dialog) {
        auto* rows = dialog->findChild<QListWidget*>(QStringLiteral("toolbarItems"));
        ASSERT_NE(rows, nullptr);
        uitest::saveScreenshot(dialog, "main-window-customize-toolbar");
        // Rows of one height, each icon visible on the light list, and the last row whole once scrolled to.
        const int height = rows->visualItemRect(rows->item(0)).height();
        for (int i = 0; i < rows->count(); ++i) {
            QListWidgetItem* row = rows->item(i);
            EXPECT_EQ(rows->visualItemRect(row).height(), height) << row->text().toStdString();
            EXPECT_EQ(row->icon().actualSize(rows->iconSize()), rows->iconSize()) << row->text().toStdString();
            const QImage icon = row->icon().pixmap(rows->iconSize()).toImage();
            int64_t opaque = 0, brightness = 0;
            // Adds up the grey value of the pixels that are more than half opaque. An average
            // below 200 of 255 means the icon is dark enough to stand out from a light list;
            // pixels that are mostly transparent would falsify the average.
            for (int y = 0; y < icon.height(); ++y)
                for (int x = 0; x < icon.width(); ++x)
                    if (QColor pixel = icon.pixelColor(x, y); pixel.alpha() > 128) {
                        ++opaque;
                        brightness += qGray(pixel.rgb());
                    }
            // An icon without any opaque pixel is left out, which also keeps the division from
            // being one by zero.
            if (opaque > 0) {
                EXPECT_LT(brightness / opaque, 200) << row->text().toStdString();
            }
        }
        rows->scrollToBottom();
        uitest::pumpFor(std::chrono::milliseconds(20));
        EXPECT_TRUE(rows->viewport()->rect().contains(rows->visualItemRect(rows->item(rows->count() - 1))));
        // Hide the first item, show Loan Manager and move it to the top.
        rows->item(0)->setCheckState(Qt::Unchecked);
        // Rows are recognised by the identifier they carry and not by their text. The row is
        // ticked and made the current one, because the button for moving up works on the current
        // row; it is then pressed until the row is at the top.
        for (int i = 0; i < rows->count(); ++i)
            if (rows->item(i)->data(Qt::UserRole).toString() == QStringLiteral("loanManager")) {
                rows->item(i)->setCheckState(Qt::Checked);
                rows->setCurrentRow(i);
            }
        auto* up = dialog->findChild<QPushButton*>(QStringLiteral("moveUp"));
        while (rows->currentRow() > 0) QTest::mouseClick(up, Qt::LeftButton);
        dialog->accept();
    });
    window_->actionNamed("Customize Toolbar…")->trigger();
    std::vector<std::string> after = window_->toolbarItems();
    std::vector<std::string> expected = {"loanManager"};
    // Leaves out the first item, which was unticked, and keeps the others in their order behind
    // the new one.
    expected.insert(expected.end(), before.begin() + 1, before.end());
    EXPECT_EQ(after, expected);
    EXPECT_EQ(window_->mainToolBar()->actions().front(), window_->toolbarItem("loanManager"));
    EXPECT_EQ(platform::UserDefaults::standard().objectForKey("kPreferencesToolbarItems"),
              CBToolbarItems::storedValue(expected));
    // A second window without a document reads the arrangement from the defaults when it is made,
    // so it shows that the choice outlasts the window in which it was made.
    CBLayoutWindowController next(CBLayoutWindowController::Commands{}, delegate_);
    EXPECT_EQ(next.toolbarItems(), expected);
    uitest::saveScreenshot(window_.get(), "main-window-customized-toolbar");
    (void)platform::UserDefaults::standard().setObject(Value(), "kPreferencesToolbarItems");
}

}  // namespace
}  // namespace trovex::ui
