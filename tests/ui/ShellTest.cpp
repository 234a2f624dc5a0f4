#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFontDialog>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>

#include "FileDialogAnswer.h"
#include "core/browse/CBAlphabetBar.h"
#include "core/browse/CBFolderGroupSet.h"
#include "core/browse/CBMainWindowCore.h"
#include "core/browse/CBOutlineReload.h"
#include "core/browse/CBTableColumnSet.h"
#include "core/browse/CBToolbarItems.h"
#include "core/document/CBApplication.h"
#include "core/document/CBFailureAlerts.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/document/DocumentTestSupport.h"
#include "core/exchange/CBTxtExport.h"
#include "core/exchange/CBXMLImportDriver.h"
#include "core/model/CBCollection.h"
#include "core/moviemodel/CBMovie.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "core/support/CBMessageService.h"
#include "platform/Paths.h"
#include "platform/SortDescriptor.h"
#include "platform/UserDefaults.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/ManagedObjectContext.h"
#include "support/ScriptedMessageService.h"
#include "support/SmallDisk.h"
#include "support/TestFiles.h"
#include "ui/CBApplicationMain.h"
#include "ui/CBApplicationQt.h"
#include "ui/UiTestSupport.h"
#include "ui/browse/CBDetailsBrowser.h"
#include "ui/browse/CBItemListModel.h"
#include "ui/browse/CBLayoutWindowController.h"
#include "ui/document/CBApplicationShellQt.h"
#include "ui/document/CBLoadingPanel.h"
#include "ui/editing/CBImageTools.h"
#include "ui/exchange/CBExchangeCommands.h"

namespace trovex::ui {
namespace {

namespace fs = std::filesystem;

// The shell with the file choosers answered by the test and its own Documents folder.
class ScriptedShell : public CBApplicationShellQt {
public:
    using CBApplicationShellQt::CBApplicationShellQt;
    std::string documents;
    std::optional<std::string> newPath;
    std::string documentsFolder() const override { return documents; }
    std::optional<std::string> chooseNewDatabasePath(const std::string&, const std::string&,
                                                     const std::string&) override {
        return newPath;
    }
};

QStringList menuTitles(QMenuBar* bar) {
    QStringList titles;
    for (QAction* menu : bar->actions()) {
        titles << menu->text();
        for (QAction* item : menu->menu()->actions())
            if (!item->isSeparator()) titles << "  " + item->text();
    }
    return titles;
}

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        uitest::application();
        documenttest::freshDefaults();
        // Each start begins at the system font, as a new run of the program does.
        QFont system = QApplication::font();
        system.setPointSizeF(13.0);
        uitest::application().setDefaultFont(system);
        root_ =
            fs::path(std::getenv("HOME")) / "shell" / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(root_);
        delegate_.init();
        shell_ = std::make_unique<ScriptedShell>(uitest::application(), delegate_);
        shell_->documents = (root_ / "Documents").string();
    }
    void TearDown() override {
        shell_->terminate();
        shell_.reset();
    }
    void launch() {
        shell_->launch();
        ASSERT_TRUE(uitest::pumpUntil([this] { return delegate_.hasFinishedLaunching(); }));
    }
    // Launches, adds movies of these titles to the first document's collection and saves; gives its path.
    void launchWithSavedMovies(const std::vector<std::string>& titles, std::string* path) {
        launch();
        CBDocument* first = CBApplication::shared().mainWindowDocument();
        ASSERT_NE(first, nullptr);
        ASSERT_TRUE(uitest::pumpUntil([first] { return !first->isListLoadingPending(); }));
        *path = *first->fileURL();
        auto* collection = dynamic_cast<CBCollection*>(first->defaultCollection().get());
        for (const std::string& title : titles) {
            auto movie = std::dynamic_pointer_cast<CBMovie>(
                CBItem::newObjectWithEntityName("Movie", first->managedObjectContext().get()));
            ASSERT_TRUE(movie);
            if (collection) movie->setCollection(collection);
            movie->setTitle(title);
            movie->updateSearchField();
        }
        ASSERT_TRUE(first->saveDocument());
    }

    fs::path root_;
    testsupport::ScriptedMessageService messages_;
    CBMovieApplicationDelegate delegate_{std::make_shared<CBMovieRegistryRows>(), CBApplication::shared()};
    std::unique_ptr<ScriptedShell> shell_;
};

TEST_F(ShellTest, LaunchShowsTheLoadingPanelThenTheDatabaseInItsWindow) {
    CBLayoutWindowController* window = shell_->layoutController();
    shell_->launch();
    EXPECT_TRUE(shell_->loadingPanel()->isVisible());
    EXPECT_FALSE(window->isVisible());
    ASSERT_TRUE(uitest::pumpUntil([this] { return delegate_.hasFinishedLaunching(); }));

    EXPECT_FALSE(shell_->loadingPanel()->isVisible());
    ASSERT_TRUE(window->isVisible());
    CBDocument* document = CBApplication::shared().mainWindowDocument();
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(fs::path(*document->fileURL()), root_ / "Documents" / "Vantoria" / "Movie Trovex" / "MyCollection.tqbx");
    EXPECT_EQ(window->windowTitle(), QStringLiteral("MyCollection"));
    EXPECT_TRUE(window->windowState() & Qt::WindowMaximized);  // the first run fills the screen
    // The main window keeps the shell's File, View and Help commands among its own.
    QStringList titles = menuTitles(window->menuBar());
    for (const char* title : {"&File", "  New Database…", "  Open…", "  Close", "  Save", "  Save As…", "  Quit",
                              "&View", "  Font…", "&Help", "  About Movie Trovex"})
        EXPECT_TRUE(titles.contains(QString::fromUtf8(title))) << title;
    for (QAction* action : {window->saveAction(), window->saveAsAction(), window->closeAction()})
        EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();
    uitest::pumpFor(std::chrono::milliseconds(20));
    uitest::saveScreenshot(window, "database-window");
    EXPECT_TRUE(messages_.requests().empty());
}

TEST_F(ShellTest, TheMenuCommandsChangeTheOpenDatabaseAndTheWindowFollows) {
    launch();
    CBLayoutWindowController* window = shell_->layoutController();

    window->closeAction()->trigger();
    EXPECT_EQ(CBApplication::shared().mainWindowDocument(), nullptr);
    EXPECT_TRUE(window->isVisible());  // the menus stay in reach
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Movie Trovex"));
    EXPECT_FALSE(window->saveAction()->isEnabled());
    EXPECT_TRUE(window->newAction()->isEnabled());
    uitest::saveScreenshot(window, "database-window-empty");

    shell_->newPath = (root_ / "Films").string();
    window->newAction()->trigger();
    ASSERT_NE(CBApplication::shared().mainWindowDocument(), nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Films"));
    EXPECT_TRUE(window->saveAction()->isEnabled());
    EXPECT_EQ(platform::UserDefaults::standard().integerForKey("kPreferencesAutoSync"), 0);

    window->saveAction()->trigger();
    EXPECT_TRUE(messages_.requests().empty());
}

TEST_F(ShellTest, TheWindowTurnsAnOlderFolderListIntoTheCurrentFolderPreset) {
    launch();
    CBDocument* document = CBApplication::shared().mainWindowDocument();
    ASSERT_NE(document, nullptr);
    const std::string path = *document->fileURL();
    std::vector<CBFolderGroupSet> sets(1);
    sets[0].selectedFolders().push_back(CBFolderGroup::folderGroupWithKey("Genre", delegate_.registries()));
    CBFolderGroupSet::storeFolderGroupSets(*document, 0, sets);
    document->setApplicationPreference(platform::Value::array({platform::Value("Genre")}), "kPreferencesFolderArray_0");
    shell_->layoutController()->closeAction()->trigger();

    ASSERT_TRUE(delegate_.openDatabaseAtPath(path));
    CBDocument* reopened = CBApplication::shared().mainWindowDocument();
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(CBFolderGroupSet::currentFolderStructure(*reopened, 0, delegate_.registries()),
              std::vector<std::string>{"Genre"});
    EXPECT_TRUE(reopened->applicationPreferenceForKey("kPreferencesFolderArray_0").isNull());
}

// An opening shows its window at once with a progress line; the list is filled only after that first paint,
// with the same rows in the same order and the opening's selection (its first row).
TEST_F(ShellTest, AnOpeningShowsTheWindowWithAProgressLineBeforeItFillsTheList) {
    std::string path;
    ASSERT_NO_FATAL_FAILURE(
        launchWithSavedMovies({"Zebra Crossing", "alpha", "10 Things", "2 Fast", "Mango Tree"}, &path));
    CBLayoutWindowController* window = shell_->layoutController();
    auto listed = [window] {
        QStringList titles;
        for (int row = 0; row < window->listModel()->rowCount(); ++row)
            titles << window->listModel()->index(row, 0).data().toString();
        return titles;
    };
    auto selected = [window] {
        QStringList titles;
        for (const QModelIndex& index : window->listTableView()->selectionModel()->selectedRows())
            titles << index.data().toString();
        return titles;
    };
    auto filled = [window] { return window->outlineReload() && window->outlineReload()->sessionRestored(); };
    window->reloadOutlineView();
    ASSERT_TRUE(uitest::pumpUntil(filled));
    const QStringList rows = listed();
    ASSERT_EQ(rows.size(), 5);
    window->listTableView()->setCurrentIndex(window->listModel()->index(3, 0));
    const QStringList selection = selected();
    ASSERT_EQ(selection, QStringList{rows[3]});
    window->closeAction()->trigger();

    ASSERT_TRUE(delegate_.openDatabaseAtPath(path));
    CBDocument* reopened = CBApplication::shared().mainWindowDocument();
    ASSERT_NE(reopened, nullptr);
    // Before any turn of the event loop: the window is up, says what it loads, and the list waits.
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->statusText()->text(), QString::fromUtf8("Loading 5 movies\u2026"));
    EXPECT_EQ(window->listModel()->rowCount(), 0);
    EXPECT_TRUE(reopened->isListLoadingPending());
    // The hand-over read no movie: the loading reads them once, after the first paint.
    const platform::EntityDescription* movieEntity =
        reopened->managedObjectContext()->coordinator()->model().entity("Movie");
    ASSERT_NE(movieEntity, nullptr);
    EXPECT_EQ(reopened->managedObjectContext()->heldObjectCount(*movieEntity), 0u);
    // Laid out as its first paint will be (only the layout runs: nothing of the loading).
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    uitest::saveScreenshot(window, "database-window-loading");

    ASSERT_TRUE(uitest::pumpUntil([&] { return !reopened->isListLoadingPending() && filled(); }));
    EXPECT_EQ(listed(), rows);
    EXPECT_EQ(selected(), QStringList{rows[0]});
    // A reload keeps the chosen row, as before.
    window->listTableView()->setCurrentIndex(window->listModel()->index(3, 0));
    window->reloadOutlineView();
    ASSERT_TRUE(uitest::pumpUntil(filled));
    EXPECT_EQ(listed(), rows);
    EXPECT_EQ(selected(), selection);
    EXPECT_TRUE(window->statusText()->text().startsWith("Total: 5 Movies"))
        << window->statusText()->text().toStdString();
    uitest::saveScreenshot(window, "database-window-loaded");
    EXPECT_TRUE(messages_.requests().empty());
}

TEST_F(ShellTest, ANewEmptyCollectionsStatusLineCountsItsMoviesOnceLoaded) {
    launch();
    CBLayoutWindowController* window = shell_->layoutController();
    // The first start's collection, then one made with New Database while thumbnails are the item view.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "the first start" : "New Database");
        if (round == 1) {
            window->setSelectedItemView(1);
            shell_->newPath = (root_ / "Empty").string();
            window->newAction()->trigger();
        }
        ASSERT_NE(CBApplication::shared().mainWindowDocument(), nullptr);
        CBDocument* document = CBApplication::shared().mainWindowDocument();
        ASSERT_TRUE(uitest::pumpUntil([&] {
            return !document->isListLoadingPending() && window->outlineReload() &&
                   window->outlineReload()->sessionRestored();
        }));
        uitest::pumpFor(std::chrono::milliseconds(100));
        EXPECT_EQ(uitest::sqlite(*document->fileURL() + "/" + document->storeFileName(), uitest::movieRows("COUNT(*)")),
                  "0\n");
        EXPECT_TRUE(window->statusText()->text().startsWith(QStringLiteral("Total: 0 Movies")))
            << window->statusText()->text().toStdString();
    }
}

// On a first start (no sort chosen yet) a collection opened from File > Open is listed by its default sort preset
// as every later sort lists it: a title's leading article is passed over, the year orders equal titles. Choosing
// the sort fields again with OK leaves the order as it is.
TEST_F(ShellTest, AnOpeningOnAFirstStartSortsTitlesPastTheirArticlesAsTheChosenSortFieldsDo) {
    std::string path;
    ASSERT_NO_FATAL_FAILURE(launchWithSavedMovies(
        {"Zebra", "the \xC3\x84gypten 1792", "\xC3\x84gypten blue 863", "A Cherry", "Banana", "An Apple"}, &path));
    ASSERT_TRUE(platform::UserDefaults::standard().objectForKey("kPreferencesListTableSort").isNull());
    CBLayoutWindowController* window = shell_->layoutController();
    window->closeAction()->trigger();
    ASSERT_EQ(CBApplication::shared().mainWindowDocument(), nullptr);

    uitest::chooseInNextFileDialog(path);
    window->openAction()->trigger();
    CBDocument* reopened = CBApplication::shared().mainWindowDocument();
    ASSERT_NE(reopened, nullptr);
    auto listed = [window] {
        QStringList titles;
        for (int row = 0; row < window->listModel()->rowCount(); ++row)
            titles << window->listModel()->index(row, 0).data().toString();
        return titles;
    };
    ASSERT_TRUE(uitest::pumpUntil([&] {
        return !reopened->isListLoadingPending() && window->outlineReload() &&
               window->outlineReload()->sessionRestored() && listed().size() == 6;
    }));
    const QStringList expected{QString::fromUtf8("the \xC3\x84gypten 1792"),
                               QString::fromUtf8("\xC3\x84gypten blue 863"),
                               "An Apple",
                               "Banana",
                               "A Cherry",
                               "Zebra"};
    EXPECT_EQ(listed().join(" | ").toStdString(), expected.join(" | ").toStdString());

    uitest::answerNextModal<QWidget>([](QWidget* dialog) {
        ASSERT_EQ(dialog->objectName(), QStringLiteral("fieldSelection"));
        dialog->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
    });
    window->actionNamed(QStringLiteral("Choose Sort Fields..."))->trigger();
    QApplication::processEvents();
    EXPECT_EQ(reopened->applicationPreferenceForKey("kPreferencesListTableSort"), platform::Value("custom"));
    EXPECT_EQ(listed().join(" | ").toStdString(), expected.join(" | ").toStdString());
}

// Opening a collection reads the movies of the rows shown, not every movie: the list still counts, orders and
// shows them all.
TEST_F(ShellTest, AnOpeningReadsOnlyTheMoviesOfTheRowsItShows) {
    constexpr int kMovies = 400;
    std::vector<std::string> titles;
    for (int i = kMovies; i > 0; --i) titles.push_back((i % 2 ? "Movie " : "The Film ") + std::to_string(i));
    std::string path;
    ASSERT_NO_FATAL_FAILURE(launchWithSavedMovies(titles, &path));
    CBLayoutWindowController* window = shell_->layoutController();
    window->closeAction()->trigger();

    ASSERT_TRUE(delegate_.openDatabaseAtPath(path));
    CBDocument* reopened = CBApplication::shared().mainWindowDocument();
    ASSERT_NE(reopened, nullptr);
    ASSERT_TRUE(uitest::pumpUntil([&] {
        return !reopened->isListLoadingPending() && window->outlineReload() &&
               window->outlineReload()->sessionRestored();
    }));
    QApplication::processEvents();
    CBItemListModel* model = window->listModel();
    ASSERT_EQ(model->rowCount(), kMovies);
    int read = 0;
    for (int row = 0; row < kMovies; ++row) {
        auto* movie = dynamic_cast<platform::ManagedObject*>(model->objectAt(model->index(row, 0)).get());
        ASSERT_NE(movie, nullptr);
        read += !movie->isFault();
    }
    EXPECT_LE(read, kMovies / 2);
    EXPECT_TRUE(window->statusText()->text().startsWith(QStringLiteral("Total: %1 Movies").arg(kMovies)))
        << window->statusText()->text().toStdString();
    // In title order past the leading article, digits by their value.
    QStringList expected;
    for (int i = 1; i <= kMovies; ++i) expected << QStringLiteral("%1 %2").arg(i % 2 ? "Movie" : "The Film").arg(i);
    auto sortTitle = [](const QString& title) {
        return (title.startsWith(QStringLiteral("The ")) ? title.mid(4) : title).toStdString();
    };
    std::stable_sort(expected.begin(), expected.end(), [&](const QString& a, const QString& b) {
        return platform::alphaNumericCompare(sortTitle(a), sortTitle(b)) < 0;
    });
    QStringList listed;
    for (int row = 0; row < kMovies; ++row) listed << model->index(row, 0).data().toString();
    EXPECT_EQ(listed, expected);
}

// An opening's alphabet bar takes its letters from the saved titles after the list is shown, a few rows a turn:
// until they are in, every letter can be clicked, and a click then narrows the list as always; once in, they are
// the letters of the movies themselves, also when a title was changed (not saved) while they were read.
TEST_F(ShellTest, AnOpeningsAlphabetBarLettersArriveAfterTheListAndClicksWorkMeanwhile) {
    // Enough movies that those the first screen of rows reads (in batches of the list's order) leave others unread.
    constexpr int kMovies = 360;
    const std::vector<std::string> stems = {"Apple", "banana", "Zebra", "1984", "\xC3\x89lan", "The Mango"};
    std::vector<std::string> titles;
    for (int i = 0; i < kMovies; ++i)
        titles.push_back(stems[static_cast<size_t>(i) % stems.size()] + " " + std::to_string(i));
    std::string path;
    ASSERT_NO_FATAL_FAILURE(launchWithSavedMovies(titles, &path));
    CBLayoutWindowController* window = shell_->layoutController();
    // The letters of the movies as read into memory, in a context of their own.
    std::set<std::string> expected;
    {
        CBDocument* document = CBApplication::shared().mainWindowDocument();
        ASSERT_NE(document, nullptr);
        platform::ManagedObjectContext read(document->managedObjectContext()->coordinator());
        expected = CBAlphabetBar::presentLetters(read.objectsOfEntity("Movie"));
    }
    ASSERT_TRUE(expected.contains("A") && expected.contains("B") && expected.contains("Z") && expected.contains("#"));
    ASSERT_FALSE(expected.contains("Q"));
    // One row a run: the reading outlasts the list's filling by far.
    CBAlphabetBar::setLetterRunRowsForTesting(1);
    struct ResetRuns {
        ~ResetRuns() { CBAlphabetBar::setLetterRunRowsForTesting(0); }
    } resetRuns;

    auto buttons = [window] { return window->alphabetBar()->findChildren<QToolButton*>(); };
    auto enabledLetters = [&] {
        std::set<std::string> letters;
        for (QToolButton* button : buttons())
            if (button->isEnabled() && button->text() != QStringLiteral("All"))
                letters.insert(button->text().toStdString());
        return letters;
    };
    auto reading = [window] { return window->core() && window->core()->alphabetBar.readingLetters(); };
    auto reopen = [&]() -> CBDocument* {
        window->closeAction()->trigger();
        if (!delegate_.openDatabaseAtPath(path)) return nullptr;
        CBDocument* reopened = CBApplication::shared().mainWindowDocument();
        const bool shown = uitest::pumpUntil([&] {
            return reopened && !reopened->isListLoadingPending() && window->outlineReload() &&
                   window->outlineReload()->sessionRestored();
        });
        return shown ? reopened : nullptr;
    };
    std::set<std::string> everyLetter = {"#"};
    for (char c = 'A'; c <= 'Z'; ++c) everyLetter.insert(std::string(1, c));

    {
        SCOPED_TRACE("the letters arrive after the list");
        CBDocument* reopened = reopen();
        ASSERT_NE(reopened, nullptr);
        ASSERT_EQ(window->listModel()->rowCount(), kMovies);
        EXPECT_TRUE(reading());
        EXPECT_EQ(enabledLetters(), everyLetter);
        // The rows on screen are read as the list paints them, which may come after the letters began: counted
        // once painted.
        (void)window->listTableView()->viewport()->grab();
        const size_t unread = reopened->managedObjectContext()->faultCount();
        ASSERT_GT(unread, 0u);
        ASSERT_TRUE(uitest::pumpUntil([&] { return !reading(); }));
        EXPECT_EQ(enabledLetters(), expected);
        // Read from the saved titles: the movies the list has not shown stay unread.
        EXPECT_EQ(reopened->managedObjectContext()->faultCount(), unread);
        uitest::saveScreenshot(window, "database-window-alphabet-letters-arrived");
    }
    {
        SCOPED_TRACE("a letter clicked before they arrive");
        ASSERT_NE(reopen(), nullptr);
        ASSERT_TRUE(reading());
        QToolButton* letterZ = nullptr;
        for (QToolButton* button : buttons())
            if (button->text() == QStringLiteral("Z")) letterZ = button;
        ASSERT_NE(letterZ, nullptr);
        ASSERT_TRUE(letterZ->isEnabled());
        letterZ->click();
        ASSERT_TRUE(uitest::pumpUntil(
            [&] { return window->outlineReload()->sessionRestored() && window->listModel()->rowCount() < kMovies; }));
        ASSERT_EQ(window->listModel()->rowCount(), kMovies / static_cast<int>(stems.size()));
        for (int row = 0; row < window->listModel()->rowCount(); ++row)
            EXPECT_TRUE(window->listModel()->index(row, 0).data().toString().startsWith(QStringLiteral("Zebra")));
        ASSERT_TRUE(uitest::pumpUntil([&] { return !reading(); }));
        EXPECT_TRUE(letterZ->isChecked());
        EXPECT_EQ(enabledLetters(), expected);
        buttons().front()->click();  // "All"
        ASSERT_TRUE(uitest::pumpUntil(
            [&] { return window->outlineReload()->sessionRestored() && window->listModel()->rowCount() == kMovies; }));
    }
    {
        SCOPED_TRACE("a title changed while they are read");
        CBDocument* reopened = reopen();
        ASSERT_NE(reopened, nullptr);
        ASSERT_TRUE(reading());
        auto* first = dynamic_cast<platform::ManagedObject*>(
            window->listModel()->objectAt(window->listModel()->index(0, 0)).get());
        ASSERT_NE(first, nullptr);
        first->setValueForKey(platform::Value("Quince"), "Title");
        ASSERT_TRUE(uitest::pumpUntil([&] { return !reading(); }));
        EXPECT_TRUE(enabledLetters().contains("Q"));
        reopened->managedObjectContext()->rollback();
    }
}

TEST_F(ShellTest, AboutAndFontOpenTheirWindowsOverTheDatabaseWindow) {
    launch();
    CBLayoutWindowController* window = shell_->layoutController();
    QString aboutTitle;
    QRect aboutFrame, mainFrame;
    uitest::answerNextModal<QWidget>([&](QWidget* about) {
        aboutTitle = about->windowTitle();
        aboutFrame = about->frameGeometry();
        // The main window may still be settling into place after the launch: compare with where it is now.
        mainFrame = window->frameGeometry();
        about->close();
    });
    window->aboutAction()->trigger();
    EXPECT_EQ(aboutTitle, QStringLiteral("About"));
    EXPECT_EQ(aboutFrame.top(), mainFrame.top());  // placed on the main window

    QFont chosen(QStringLiteral("DejaVu Serif"));
    chosen.setPointSizeF(17.0);
    uitest::answerNextModal<QFontDialog>([&](QFontDialog* dialog) {
        dialog->setCurrentFont(chosen);
        dialog->accept();
    });
    window->fontAction()->trigger();
    EXPECT_EQ(uitest::application().defaultFont().family(), chosen.family());
    EXPECT_DOUBLE_EQ(platform::UserDefaults::standard().doubleForKey("kCBPreferencesFontPointSize"), 17.0);
}

TEST_F(ShellTest, SaveAsStartsBesideTheCollectionProposingItsName) {
    launch();
    const fs::path package(*CBApplication::shared().mainWindowDocument()->fileURL());
    QString folder, name;
    uitest::answerNextModal<QFileDialog>([&](QFileDialog* dialog) {
        folder = dialog->directory().absolutePath();
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(field, nullptr);
        name = field->text();
        uitest::saveScreenshot(dialog, "save-as-chooser");
        dialog->reject();
    });
    shell_->layoutController()->saveAsAction()->trigger();
    EXPECT_EQ(folder.toStdString(), package.parent_path().string());
    EXPECT_EQ(name.toStdString(), package.filename().string());
    EXPECT_EQ(fs::path(*CBApplication::shared().mainWindowDocument()->fileURL()), package);
    EXPECT_TRUE(messages_.requests().empty());
}

TEST_F(ShellTest, ClosingTheWindowQuitsAndTheQuitClosesTheDatabase) {
    launch();
    std::shared_ptr<CBDocument> document = CBApplication::shared().mainWindowDocument()->shared_from_this();
    shell_->layoutController()->close();
    EXPECT_TRUE(shell_->isQuitting());
    shell_->terminate();
    EXPECT_TRUE(document->isClosed());
    EXPECT_EQ(CBApplication::shared().mainWindowDocument(), nullptr);
}

// A data folder that is a file is told at launch with its reason and what goes missing without it; the program
// still opens its collection.
TEST_F(ShellTest, ADataFolderThatIsAFileIsToldAtLaunch) {
    const fs::path folder = fs::path(platform::Paths::dataHome()) / "Movie Trovex";
    const fs::path aside = folder.string() + ".aside";
    fs::remove_all(aside);
    if (fs::exists(folder)) fs::rename(folder, aside);
    ASSERT_TRUE(testsupport::writeFile(folder.string(), "not a folder"));
    messages_.acceptAlertsByDefault();
    launch();
    fs::remove(folder);
    if (fs::exists(aside)) fs::rename(aside, folder);
    bool told = false;
    for (const CBAlert& alert : messages_.alerts()) {
        if (alert.message != "The program's data folder cannot be used.") continue;
        told = true;
        EXPECT_NE(
            alert.informativeText.find("\"" + folder.string() + "\" should be a folder, but a file is in its place."),
            std::string::npos)
            << alert.informativeText;
        EXPECT_NE(alert.informativeText.find("Backups"), std::string::npos) << alert.informativeText;
    }
    EXPECT_TRUE(told);
    EXPECT_NE(CBApplication::shared().mainWindowDocument(), nullptr);
}

// A collection on a small disk with one saved movie ("Kept"), then unsaved movies larger than the room left.
class FullDiskQuitTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        if (!disk_.available()) GTEST_SKIP() << disk_.whyNot();
        shell_->documents = disk_.file("Documents");
        std::string path;
        launchWithSavedMovies({"Kept"}, &path);
        ASSERT_TRUE(CBApplication::shared().mainWindowDocument());
        document_ = CBApplication::shared().mainWindowDocument()->shared_from_this();
        store_ = *document_->fileURL() + "/" + document_->storeFileName();
        auto* collection = dynamic_cast<CBCollection*>(document_->defaultCollection().get());
        for (const char* title : {"Unsaved One", "Unsaved Two"}) {
            auto movie = std::dynamic_pointer_cast<CBMovie>(
                CBItem::newObjectWithEntityName("Movie", document_->managedObjectContext().get()));
            ASSERT_TRUE(movie);
            if (collection) movie->setCollection(collection);
            movie->setTitle(title);
            movie->setValueForKey(platform::Value(std::string(1 << 20, 'n')), "Notes");
        }
        disk_.fillLeaving(16 << 10);
    }
    void quitFromTheMenu() {
        QAction* quit = shell_->layoutController()->actionNamed(QStringLiteral("Quit"));
        ASSERT_TRUE(quit && quit->isEnabled());
        quit->trigger();
    }
    std::string storedTitles() const {
        return uitest::sqlite(store_, uitest::movieRows("\"Title\"") + " ORDER BY \"Title\"");
    }

    testsupport::SmallDisk disk_{24 << 20};
    std::shared_ptr<CBDocument> document_;
    std::string store_;
};

// The failed save asks once per attempt with the three ways out and says what would be lost; Try Again on a still
// full disk asks again, Cancel keeps the program and the changes; with room back the same Quit saves and quits.
TEST_F(FullDiskQuitTest, TryAgainAndCancelKeepTheChangesAndTheQuitEndsOnceTheSaveWorks) {
    messages_.answerAlert(0);  // Try Again: the disk is still full
    messages_.answerAlert(3);  // Cancel
    quitFromTheMenu();
    const std::vector<CBAlert> alerts = messages_.alerts();
    ASSERT_EQ(alerts.size(), 2u);
    for (const CBAlert& alert : alerts) {
        EXPECT_EQ(alert.message, "The collection could not be saved.");
        EXPECT_EQ(alert.buttons,
                  (std::vector<std::string>{"Try Again", "Save As\u2026", "Quit Without Saving", "Cancel"}));
        EXPECT_NE(alert.informativeText.find("2 items added"), std::string::npos) << alert.informativeText;
    }
    uitest::saveScreenshot(shell_->layoutController(), "main-window-after-cancelled-quit-on-full-disk");
    EXPECT_FALSE(shell_->isQuitting());
    EXPECT_TRUE(shell_->layoutController()->isVisible());
    EXPECT_TRUE(document_->managedObjectContext()->hasChanges());
    EXPECT_EQ(storedTitles(), "Kept\n");

    disk_.freeFiller();
    quitFromTheMenu();
    EXPECT_EQ(messages_.alerts().size(), 2u);  // nothing more to ask
    EXPECT_TRUE(shell_->isQuitting());
    shell_->terminate();
    EXPECT_EQ(storedTitles(), "Kept\nUnsaved One\nUnsaved Two\n");
}

// Coming back to the main window saves what is pending; when that save fails the person is told once, not again at
// every return to the window (each closed alert brings the window back), until a save has worked.
TEST_F(FullDiskQuitTest, AFailedSaveOnComingBackToTheWindowIsToldOnce) {
    CBLayoutWindowController* window = shell_->layoutController();
    window->activateWindow();
    ASSERT_TRUE(uitest::pumpUntil([window] { return window->isActiveWindow(); }));
    messages_.answerAlert(0);
    for (int comeBack = 0; comeBack < 3; ++comeBack) {
        QEvent activation(QEvent::ActivationChange);
        QApplication::sendEvent(window, &activation);
    }
    ASSERT_EQ(messages_.alerts().size(), 1u);
    EXPECT_EQ(messages_.alerts().front().message, "The collection could not be saved.");
    EXPECT_TRUE(document_->managedObjectContext()->hasChanges());
    // With room again, File > Save keeps the changes; coming back saves again from then on.
    disk_.freeFiller();
    QAction* save = window->actionNamed(QStringLiteral("Save"));
    ASSERT_TRUE(save && save->isEnabled());
    save->trigger();
    EXPECT_EQ(messages_.alerts().size(), 1u);
    EXPECT_EQ(storedTitles(), "Kept\nUnsaved One\nUnsaved Two\n");
    document_->managedObjectContext()->objectsOfEntity("Movie").front()->setValueForKey(platform::Value("x"), "Notes");
    QEvent activation(QEvent::ActivationChange);
    QApplication::sendEvent(window, &activation);
    EXPECT_FALSE(document_->managedObjectContext()->hasChanges());
}

// Quit Without Saving ends the program at once without another question, and the store keeps what was saved. The
// full disk takes the collection's settings file too: the person is told so, once, as the program ends.
TEST_F(FullDiskQuitTest, QuitWithoutSavingQuitsWithoutAskingAgainAndKeepsTheSavedCollection) {
    messages_.answerAlert(2);
    // Closing the main window is the same quit.
    shell_->layoutController()->close();
    EXPECT_EQ(messages_.alerts().size(), 1u);
    EXPECT_TRUE(shell_->isQuitting());
    messages_.answerAlert(0);
    shell_->terminate();
    ASSERT_EQ(messages_.alerts().size(), 2u);
    EXPECT_EQ(messages_.alerts().back().message, CBFailureAlerts::kSettingsSaveFailedHeadline);
    EXPECT_NE(messages_.alerts().back().informativeText.find("No space left on device"), std::string::npos)
        << messages_.alerts().back().informativeText;
    EXPECT_EQ(messages_.alerts().back().buttons, std::vector<std::string>{"OK"}) << "told, not asked";
    EXPECT_TRUE(document_->isClosed());
    disk_.freeFiller();
    EXPECT_EQ(storedTitles(), "Kept\n");
}

// The file dialog the command opens next is answered with path, typed into its name field as a person does.
using uitest::chooseInNextFileDialog;

// With the collection's disk full, Save As in Quit's alert writes the collection with the changes that could not be
// saved onto another disk; the quit then ends with the copy saved, and the full disk keeps what it had.
TEST_F(FullDiskQuitTest, SaveAsInQuitsAlertRescuesTheWorkOntoAnotherDisk) {
    const fs::path rescued = root_ / "Rescued.tqbx";
    fs::create_directories(root_);
    messages_.answerAlert(1);  // Save As
    chooseInNextFileDialog(rescued);
    quitFromTheMenu();
    ASSERT_EQ(messages_.alerts().size(), 1u);
    EXPECT_NE(messages_.alerts()[0].informativeText.find("Save As writes the collection"), std::string::npos);
    EXPECT_TRUE(shell_->isQuitting());
    ASSERT_NE(CBApplication::shared().mainWindowDocument(), nullptr);
    EXPECT_EQ(fs::path(*CBApplication::shared().mainWindowDocument()->fileURL()), rescued);
    shell_->terminate();
    const std::string copy = (rescued / "Movie_data").string();
    EXPECT_EQ(uitest::sqlite(copy, uitest::movieRows("\"Title\"") + " ORDER BY \"Title\""),
              "Kept\nUnsaved One\nUnsaved Two\n");
    EXPECT_EQ(uitest::sqlite(copy, "PRAGMA integrity_check"), "ok\n");
    EXPECT_EQ(storedTitles(), "Kept\n");
}

// The collection's package is renamed or removed under the running program (a disk pulled out, a folder moved
// away): Save As from the File menu still writes every saved and unsaved movie from the open store to the new
// place, the window works on the copy, and the person is told which files could not come along.
TEST_F(ShellTest, SaveAsWritesTheWorkWhenTheCollectionsFolderHasGone) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& package)> takeAway;
    };
    const std::vector<Case> cases = {
        {"renamed", [](const fs::path& package) { fs::rename(package, package.parent_path() / "Elsewhere.tqbx"); }},
        {"removed", [](const fs::path& package) { fs::remove_all(package); }},
    };
    launch();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CBDocument* document = CBApplication::shared().mainWindowDocument();
        ASSERT_NE(document, nullptr);
        ASSERT_TRUE(uitest::pumpUntil([document] { return !document->isListLoadingPending(); }));
        const fs::path package(*document->fileURL());
        documenttest::addMovie(*document, std::string("Saved ") + c.what);
        ASSERT_TRUE(document->saveDocument());
        ASSERT_TRUE(testsupport::writeFile((package / "Images" / "cover.jpg").string(), "a cover"));
        documenttest::addMovie(*document, std::string("Unsaved ") + c.what);
        c.takeAway(package);

        const fs::path copy = root_ / (std::string("Copy ") + c.what + ".tqbx");
        const size_t alertsBefore = messages_.alerts().size();
        messages_.answerAlert(0);
        chooseInNextFileDialog(copy);
        shell_->layoutController()->saveAsAction()->trigger();
        ASSERT_NE(CBApplication::shared().mainWindowDocument(), nullptr);
        EXPECT_EQ(fs::path(*CBApplication::shared().mainWindowDocument()->fileURL()), copy);
        const std::string titles =
            uitest::sqlite((copy / "Movie_data").string(), uitest::movieRows("\"Title\"") + " ORDER BY \"Title\"");
        EXPECT_NE(titles.find(std::string("Saved ") + c.what + "\n"), std::string::npos) << titles;
        EXPECT_NE(titles.find(std::string("Unsaved ") + c.what + "\n"), std::string::npos) << titles;
        EXPECT_EQ(uitest::sqlite((copy / "Movie_data").string(), "PRAGMA integrity_check"), "ok\n");
        EXPECT_TRUE(fs::is_regular_file(copy / "preferences.plist"));
        EXPECT_TRUE(fs::is_directory(copy / "Images"));
        // What stayed behind is named: the old folder's other contents (the cover among them).
        ASSERT_EQ(messages_.alerts().size(), alertsBefore + 1);
        const CBAlert told = messages_.alerts().back();
        EXPECT_EQ(told.message, "Some of the collection's files were not copied.");
        EXPECT_NE(told.informativeText.find("\"" + package.string() + "\", its folder \"Images\""), std::string::npos)
            << told.informativeText;
        // The copy is the collection now: later saves go there.
        documenttest::addMovie(*CBApplication::shared().mainWindowDocument(), std::string("Later ") + c.what);
        shell_->layoutController()->saveAction()->trigger();
        EXPECT_NE(uitest::sqlite((copy / "Movie_data").string(), uitest::movieRows("\"Title\"")).find("Later"),
                  std::string::npos);
    }
}

// Every menu item of the menu bar (submenus included) and every toolbar item, shown or not.
std::vector<QAction*> everyCommand(CBLayoutWindowController& window) {
    std::vector<QAction*> out;
    std::function<void(QMenu*)> walk = [&](QMenu* menu) {
        for (QAction* action : menu->actions()) {
            if (action->menu()) {
                walk(action->menu());
            } else if (!action->isSeparator() && !action->text().isEmpty()) {
                out.push_back(action);
            }
        }
    };
    for (QAction* menu : window.menuBar()->actions()) walk(menu->menu());
    for (const std::string& identifier : CBToolbarItems::allowedItemIdentifiers())
        if (QAction* item = window.toolbarItem(identifier); item && !item->isSeparator()) out.push_back(item);
    return out;
}

// With every subsystem installed, a disabled command either waits for a subsystem still to come and says so, or
// is off by its rule for the selection; no reason names a subsystem that is here.
TEST_F(ShellTest, WithEverySubsystemInstalledOnlyTheSubsystemsStillToComeAreWaitedFor) {
    installSubsystems(delegate_, CBApplication::shared());
    CBImageTools::install([this]() -> QWidget* { return shell_->layoutController(); },
                          [] { return CBApplication::shared().mainWindowDocument(); }, delegate_.registries());
    launch();
    CBLayoutWindowController* window = shell_->layoutController();
    window->validateCommands();
    // Every subsystem is built: no command waits for one.
    const std::set<std::string> waiting = {};
    std::set<std::string> reasons;
    QStringList offByRule;
    for (QAction* action : everyCommand(*window)) {
        if (action->isEnabled()) continue;
        const std::string title = action->text().toStdString();
        const std::string reason = action->statusTip().toStdString();
        // Rules that say why they are off name no subsystem.
        const std::set<std::string> explained = {
            "Covers are uploaded from the edit window's Upload button.",
            "Sign in to your KWO account first (Help > KWO Account…).",
            "Undo and Redo take back the changes of the edit window while it is open."};
        if (explained.count(reason)) continue;
        if (!reason.empty()) {
            EXPECT_TRUE(waiting.count(reason)) << title << ": " << reason;
            EXPECT_EQ(action->toolTip().toStdString(), reason) << title;
            reasons.insert(reason);
            continue;
        }
        // No reason: its rule turns it off for this (empty) selection.
        const std::string command = action->property("command").toString().toStdString();
        ASSERT_NE(window->core(), nullptr);
        CBValidation answer = window->core()->validation.validate(command, CBValidationSelection{});
        EXPECT_FALSE(command.empty()) << title << " is off without a reason";
        EXPECT_FALSE(answer.enabled) << title << " (" << command << ")";
        offByRule << action->text();
    }
    EXPECT_TRUE(reasons.empty());
    EXPECT_FALSE(offByRule.isEmpty());
    window->menuBar()->actions()[4]->menu()->popup(window->mapToGlobal(QPoint(200, 10)));
    uitest::pumpFor(std::chrono::milliseconds(20));
    uitest::saveScreenshot(window->menuBar()->actions()[4]->menu(), "main-window-items-menu-installed");
    window->menuBar()->actions()[4]->menu()->hide();
    uitest::saveScreenshot(window, "main-window-installed");
    shell_->terminate();
    CBImageTools::uninstall();
    uninstallSubsystems();
}

// A window the user left maximized comes back maximized at the next start.
TEST_F(ShellTest, TheWindowComesBackMaximizedAfterARestart) {
    launch();
    CBLayoutWindowController* window = shell_->layoutController();
    ASSERT_TRUE(window->windowState() & Qt::WindowMaximized);  // the first run fills the screen
    shell_->terminate();
    shell_ = std::make_unique<ScriptedShell>(uitest::application(), delegate_);
    shell_->documents = (root_ / "Documents").string();
    shell_->launch();
    ASSERT_TRUE(uitest::pumpUntil([this] { return shell_->layoutController()->isVisible(); }));
    EXPECT_TRUE(shell_->layoutController()->windowState() & Qt::WindowMaximized);
    EXPECT_TRUE(platform::UserDefaults::standard().stringForKey("NSWindow Frame CBMainWindow"));
}

// File > Import… into a new database: told first that the cover folder is missing, the import makes a package with
// the collection's extension and gives each movie one copy.
TEST_F(ShellTest, AnImportIntoANewDatabaseSaysTheCoverFolderIsMissingAndMakesAPackage) {
    CBExchangeCommands::install(CBApplication::shared());
    launch();
    CBLayoutWindowController* window = shell_->layoutController();
    const fs::path file = root_ / "two.xml";
    fs::create_directories(root_);
    {
        std::ofstream out(file);
        out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><movieinfo><movielist>"
               "<movie><title>Night Harbor</title><coverfront>front1.jpg</coverfront></movie>"
               "<movie><title>Dawn Tide</title></movie></movielist></movieinfo>";
    }
    shell_->newPath = (root_ / "Documents" / "Imported").string();
    messages_.answerAlert(0);  // Cancel: the window stays for another folder
    messages_.answerAlert(1);  // then import without covers
    int importClicks = 0;
    uitest::answerNextModal<QWidget>([&](QWidget* dialog) {
        auto fields = dialog->findChildren<QLineEdit*>();
        ASSERT_EQ(fields.size(), 2);
        fields[0]->setText(QString::fromStdString(file.string()));
        fields[1]->setText(QString::fromStdString((root_ / "no-such-folder").string()));
        for (QRadioButton* radio : dialog->findChildren<QRadioButton*>())
            if (radio->text() == QStringLiteral("Create a new database and import into it")) radio->click();
        QPushButton* import = nullptr;
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("Import")) import = button;
        ASSERT_TRUE(import);
        import->click();
        ++importClicks;
        EXPECT_TRUE(dialog->isVisible());  // cancelled at the question
        import->click();
        ++importClicks;
    });
    ASSERT_TRUE(uitest::chooseMenuItem(window->actionNamed(QStringLiteral("Import…"))));
    ASSERT_EQ(importClicks, 2);
    ASSERT_TRUE(uitest::pumpUntil([] { return !CBXMLImportDriver::running(); }, std::chrono::seconds(30)));
    uitest::pumpFor(std::chrono::milliseconds(50));

    std::vector<CBAlert> alerts = messages_.alerts();
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[0].message, "The cover folder does not exist.");
    const fs::path package = root_ / "Documents" / "Imported.tqbx";
    ASSERT_TRUE(fs::exists(package / "Movie_data"));
    CBDocument* document = CBApplication::shared().mainWindowDocument();
    ASSERT_TRUE(document);
    EXPECT_EQ(fs::path(*document->fileURL()), package);
    EXPECT_EQ(uitest::sqlite((package / "Movie_data").string(),
                             uitest::movieRows("\"Title\", \"Quantity\"") + " ORDER BY \"Title\""),
              "Dawn Tide|1\nNight Harbor|1\n");

    uitest::saveScreenshot(window, "main-window-after-import-into-new-database");
    CBSubsystemSeams::shared().windowCommands.clear();
}

// A click on the title header of a new collection's list sorts the list by title, a second click the other way
// round.
TEST_F(ShellTest, TheTitleHeaderOfANewCollectionsListSorts) {
    launch();
    CBLayoutWindowController* window = shell_->layoutController();
    CBDocument* document = CBApplication::shared().mainWindowDocument();
    ASSERT_TRUE(document);
    // As a movie the person adds, each goes into the collection shown, once the collection has loaded (its tab
    // chosen).
    ASSERT_TRUE(uitest::pumpUntil([&] { return !document->isListLoadingPending(); }));
    auto* shown = dynamic_cast<CBCollection*>(CBSubsystemSeams::shared().currentCollection().get());
    for (const char* title : {"Beta", "Alpha", "Gamma"}) {
        auto movie = CBItem::newObjectWithEntityName("Movie", document->managedObjectContext().get());
        movie->setValueForKey(platform::Value(title), "Title");
        if (shown) dynamic_cast<CBCollectible&>(*movie).setCollection(shown);
    }
    ASSERT_TRUE(document->saveDocument());
    CBSubsystemSeams::shared().reloadOutlineView();
    auto titles = [&] {
        std::vector<std::string> shown;
        CBItemListModel* list = window->listModel();
        for (int row = 0; row < list->rowCount(); ++row)
            shown.push_back(list->index(row, 0).data().toString().toStdString());
        return shown;
    };
    ASSERT_TRUE(uitest::pumpUntil([&] { return titles().size() == 3; }));
    QHeaderView* header = window->listTableView()->header();
    const QPoint onTitle(header->sectionPosition(0) + 20, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, onTitle);
    uitest::pumpFor(std::chrono::milliseconds(50));
    const std::vector<std::string> first = titles();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, onTitle);
    ASSERT_TRUE(uitest::pumpUntil([&] { return titles() != first; }));
    std::vector<std::string> second = titles();
    std::vector<std::string> ascending{"Alpha", "Beta", "Gamma"};
    std::vector<std::string> descending{"Gamma", "Beta", "Alpha"};
    EXPECT_TRUE((first == ascending && second == descending) || (first == descending && second == ascending));
    EXPECT_TRUE(header->isSortIndicatorShown());
    uitest::saveScreenshot(window, "main-window-new-collection-sorted");
}

// A new collection opens on the columns a movie collection is read by, each wide enough for its header and the
// title widest, and lists the movies added out of order by title. The column dialog and the text export start
// from the same preset, and the sort pop-up offers its default preset (title, then year) as the current one.
TEST_F(ShellTest, ANewCollectionShowsTheDefaultColumnsAndSortsByTitle) {
    launch();
    CBLayoutWindowController* window = shell_->layoutController();
    ASSERT_FALSE(CBApplication::shared().documents().empty());
    std::shared_ptr<CBDocument> document = CBApplication::shared().documents().front();
    struct Added {
        const char* title;
        int64_t year;
    };
    for (const Added& added : {Added{"Gamma", 1990}, Added{"Alpha", 2005}, Added{"Delta", 1999}, Added{"Beta", 1980}}) {
        auto movie = CBItem::newObjectWithEntityName("Movie", document->managedObjectContext().get());
        movie->setValueForKey(platform::Value(added.title), "Title");
        movie->setValueForKey(platform::Value(added.year), "MovieReleaseYear");
    }
    ASSERT_TRUE(document->saveDocument());
    CBSubsystemSeams::shared().reloadOutlineView();
    CBItemListModel* list = window->listModel();
    ASSERT_TRUE(uitest::pumpUntil([list] { return list->rowCount() == 4; }));

    const QStringList expected{"Title", "Movie Release Year", "Format", "Genre", "Running Time", "My Rating", "Index"};
    QStringList headers;
    for (int column = 0; column < list->columnCount(); ++column)
        headers << list->headerData(column, Qt::Horizontal).toString();
    EXPECT_EQ(headers, expected);
    QHeaderView* header = window->listTableView()->header();
    for (int column = 0; column < header->count(); ++column) {
        EXPECT_EQ(header->visualIndex(column), column);
        EXPECT_GE(header->sectionSize(column), header->sectionSizeHint(column)) << headers.value(column).toStdString();
        if (column > 0) {
            EXPECT_GT(header->sectionSize(0), header->sectionSize(column));
        }
    }
    QStringList rows;
    for (int row = 0; row < list->rowCount(); ++row)
        rows << list->index(row, 0).data().toString() + "|" + list->index(row, 1).data().toString();
    const std::string stored =
        uitest::sqlite(*document->fileURL() + "/" + document->storeFileName(),
                       uitest::movieRows("\"Title\", \"MovieReleaseYear\"") + " ORDER BY \"Title\"");
    EXPECT_EQ(stored, "Alpha|2005\nBeta|1980\nDelta|1999\nGamma|1990\n");
    EXPECT_EQ(rows.join('\n').toStdString() + "\n", stored);
    QAction* sortPreset = nullptr;
    for (QAction* item : window->sortSetButton()->menu()->actions())
        if (item->text() == QStringLiteral("Default")) sortPreset = item;
    ASSERT_TRUE(sortPreset);
    EXPECT_TRUE(sortPreset->isChecked());

    // View > Choose Columns... shows the same fields; its Help opens the manual's page on choosing columns.
    QStringList chosen;
    std::vector<std::string> opened;
    CBApplicationDelegate::setWebPageOpener([&opened](const std::string& url) { opened.push_back(url); });
    uitest::answerNextModal<QWidget>([&](QWidget* dialog) {
        auto* selected = dialog->findChild<QTableWidget*>(QStringLiteral("selectedFields"));
        ASSERT_TRUE(selected);
        for (int row = 0; row < selected->rowCount(); ++row) chosen << selected->item(row, 1)->text();
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("helpButton")), Qt::LeftButton);
        uitest::saveScreenshot(dialog, "field-selection-default-columns");
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("cancelButton")), Qt::LeftButton);
    });
    window->actionNamed(QStringLiteral("Choose Columns..."))->trigger();
    CBApplicationDelegate::setWebPageOpener(nullptr);
    EXPECT_EQ(chosen, expected);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(opened[0].ends_with("/topic/choosing-columns")) << opened[0];

    CBTxtExport text(document, delegate_.registries());
    QStringList exported;
    for (const CBTableColumnMetadata& column : text.columns()) exported << QString::fromStdString(column.columnKey);
    EXPECT_EQ(exported,
              (QStringList{"Title", "MovieReleaseYear", "Format", "Genres", "RunningTime", "Rating", "Index"}));
    uitest::saveScreenshot(window, "main-window-new-collection-default-columns");
}

// A column preset the person stored is the one shown, however few its columns.
TEST_F(ShellTest, AStoredPresetOfOneColumnStillShowsOneColumn) {
    CBTableColumnSet titles = CBTableColumnSet::newColumnSet();
    titles.setColumnSetName("Titles only");
    titles.columns().push_back(CBTableColumn::tableColumnWithKey("Title", true, true));
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    ASSERT_TRUE(defaults.setObject(platform::Value(platform::Value::Dictionary{{titles.UUID(), titles.encode()}}),
                                   "kPreferencesColumnsSet_1"));
    ASSERT_TRUE(defaults.setObject(platform::Value(titles.UUID()), "kPreferencesCurrentColumnSet_1"));
    launch();
    CBLayoutWindowController* window = shell_->layoutController();
    EXPECT_EQ(window->listModel()->columnCount(), 1);
    EXPECT_EQ(window->listModel()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Title"));
    EXPECT_EQ(defaults.objectForKey("kPreferencesColumnsSet_1").count(), 1u);
    EXPECT_EQ(defaults.objectForKey("kPreferencesCurrentColumnSet_1"), platform::Value(titles.UUID()));
}

// View > Font… and Make Text Larger reach the list, the folder panel and the details pane at once, and the next
// start shows them so again.
TEST_F(ShellTest, TheChosenFontAndSizeReachTheThreeViewsNowAndAfterARestart) {
    launch();
    CBApplicationQt& application = uitest::application();
    const QFont before = application.defaultFont();
    auto expectShown = [](CBLayoutWindowController* window, const QString& family, double points) {
        for (QWidget* view :
             {static_cast<QWidget*>(window->listTableView()), static_cast<QWidget*>(window->outlineView()),
              static_cast<QWidget*>(window->detailView())}) {
            EXPECT_EQ(view->font().family(), family) << view->objectName().toStdString();
            EXPECT_DOUBLE_EQ(view->font().pointSizeF(), points) << view->objectName().toStdString();
        }
        EXPECT_EQ(window->detailView()->document()->defaultFont().family(), family);
        EXPECT_DOUBLE_EQ(window->detailView()->document()->defaultFont().pointSizeF(), points);
    };
    QFont chosen(QStringLiteral("DejaVu Serif"));
    chosen.setPointSizeF(15.0);
    uitest::answerNextModal<QFontDialog>([&](QFontDialog* dialog) {
        dialog->setCurrentFont(chosen);
        dialog->accept();
    });
    shell_->layoutController()->fontAction()->trigger();
    expectShown(shell_->layoutController(), chosen.family(), 15.0);
    shell_->layoutController()->actionNamed(QStringLiteral("Make Text Larger"))->trigger();
    expectShown(shell_->layoutController(), chosen.family(), 18.0);
    uitest::saveScreenshot(shell_->layoutController(), "main-window-larger-serif-text");

    shell_->terminate();
    for (const auto& open : std::vector<std::shared_ptr<CBDocument>>(CBApplication::shared().documents()))
        open->close();
    ASSERT_EQ(CBApplication::shared().mainWindowDocument(), nullptr);
    // A new run starts at the system font, with a shell of its own.
    application.setDefaultFont(before);
    shell_.reset();
    shell_ = std::make_unique<ScriptedShell>(uitest::application(), delegate_);
    shell_->documents = (root_ / "Documents").string();
    shell_->launch();
    ASSERT_TRUE(uitest::pumpUntil([this] {
        CBDocument* reopened = CBApplication::shared().mainWindowDocument();
        return reopened && !reopened->isListLoadingPending() && shell_->layoutController()->isVisible();
    }));
    expectShown(shell_->layoutController(), chosen.family(), 18.0);
    shell_->terminate();
    application.setDefaultFont(before);
}

// A collection exported to XML and imported into a new database keeps its covers: the export names them by full
// path, and those are read though the cover folder holds none of them. A file that only claims to be a picture is
// not copied, and the end of the import says so.
TEST_F(ShellTest, AnExportImportedIntoANewDatabaseKeepsTheCoversItNamesByFullPath) {
    CBExchangeCommands::install(CBApplication::shared());
    launch();
    CBLayoutWindowController* window = shell_->layoutController();
    CBDocument* original = CBApplication::shared().mainWindowDocument();
    ASSERT_TRUE(original);
    fs::create_directories(root_ / "covers-not-here");
    const fs::path picture = root_ / "picture.jpg";
    QImage pixels(40, 60, QImage::Format_RGB32);
    pixels.fill(QColor(30, 120, 200));
    ASSERT_TRUE(pixels.save(QString::fromStdString(picture.string()), "JPG"));
    const fs::path fake = root_ / "notes.jpg";
    std::ofstream(fake) << "a text file named like a picture";
    // Added to the collection the window shows, as the add window does: "All Movies" exports that collection's.
    const CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    ASSERT_TRUE(uitest::pumpUntil([&] { return seams.currentCollection && seams.currentCollection(); }));
    auto* collection = dynamic_cast<CBCollection*>(seams.currentCollection().get());
    ASSERT_TRUE(collection);
    auto addMovie = [&](const char* title) {
        auto object = CBItem::newObjectWithEntityName("Movie", original->managedObjectContext().get());
        auto* movie = dynamic_cast<CBMovie*>(object.get());
        movie->setValueForKey(platform::Value(title), "Title");
        movie->setCollection(collection);
        return movie;
    };
    ASSERT_TRUE(addMovie("Night Harbor")->loadCoverFromFile(picture.string(), 1));
    addMovie("Dawn Tide")->setFrontCover(fake.string());  // linked, as a dropped file can be
    ASSERT_TRUE(original->saveDocument());
    messages_.acceptAlertsByDefault();  // the export's and the import's closing words

    // File > Export…
    const fs::path file = root_ / "collection.xml";
    uitest::answerNextModal<QWidget>([&](QWidget* dialog) {
        auto* field = dialog->findChild<QLineEdit*>();
        field->setText(QString::fromStdString(file.string()));
        emit field->editingFinished();
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("Export")) button->click();
        uitest::pumpUntil(
            [&] { return testsupport::readFile(file.string()).find("</movieinfo>") != std::string::npos; },
            std::chrono::seconds(60));
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("Cancel") && button->isVisible()) button->click();
    });
    ASSERT_TRUE(uitest::chooseMenuItem(window->actionNamed(QStringLiteral("Export…"))));
    const std::string exported = testsupport::readFile(file.string());
    ASSERT_NE(exported.find("file://"), std::string::npos)
        << "the export ended: " << exported.substr(exported.size() > 4000 ? exported.size() - 4000 : 0);

    // File > Import… into a new database, the cover folder at one that holds no cover.
    shell_->newPath = (root_ / "Documents" / "Imported").string();
    uitest::answerNextModal<QWidget>([&](QWidget* dialog) {
        auto fields = dialog->findChildren<QLineEdit*>();
        ASSERT_EQ(fields.size(), 2);
        fields[0]->setText(QString::fromStdString(file.string()));
        fields[1]->setText(QString::fromStdString((root_ / "covers-not-here").string()));
        for (QRadioButton* radio : dialog->findChildren<QRadioButton*>())
            if (radio->text() == QStringLiteral("Create a new database and import into it")) radio->click();
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("Import")) button->click();
    });
    ASSERT_TRUE(uitest::chooseMenuItem(window->actionNamed(QStringLiteral("Import…"))));
    ASSERT_TRUE(uitest::pumpUntil([] { return !CBXMLImportDriver::running(); }, std::chrono::seconds(30)));
    uitest::pumpFor(std::chrono::milliseconds(50));

    const fs::path package = root_ / "Documents" / "Imported.tqbx";
    ASSERT_EQ(fs::path(*CBApplication::shared().mainWindowDocument()->fileURL()), package);
    const std::string rows = uitest::sqlite((package / "Movie_data").string(),
                                            uitest::movieRows("\"Title\", \"FrontCover\"") + " ORDER BY \"Title\"");
    EXPECT_EQ(rows.substr(0, rows.find('\n')), "Dawn Tide|");
    const std::string cover =
        rows.substr(rows.find("Night Harbor|") + 13, rows.size() - rows.find("Night Harbor|") - 14);
    ASSERT_FALSE(cover.empty()) << rows;
    EXPECT_EQ(testsupport::readFile((package / "Images" / cover).string()), testsupport::readFile(picture.string()));
    for (const auto& entry : fs::directory_iterator(package / "Images"))
        EXPECT_NE(testsupport::readFile(entry.path().string()), testsupport::readFile(fake.string()));
    bool told = false;
    for (const CBAlert& alert : messages_.alerts())
        told = told || alert.informativeText.find("1 cover named in the file could not be read") != std::string::npos;
    EXPECT_TRUE(told);
    uitest::saveScreenshot(window, "main-window-after-import-with-covers");
    CBSubsystemSeams::shared().windowCommands.clear();
}

}  // namespace
}  // namespace trovex::ui
