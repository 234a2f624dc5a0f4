// What the add window adds is kept and told: pictures that cannot be written are named with their movies,
// each movie is in the store as soon as it is shown added, and the duplicate question names the movie it
// asks about and does what the answer says. What it adds is what its add button's title counts, however the
// person gets there: the ticked results, or the highlighted one when none is ticked; a row just added can be added
// again after the duplicate question; a searched barcode stays selected for the next one; and the keyboard alone
// reaches every control, ticks with Space and adds with Return.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "core/document/CBDocument.h"
#include "core/document/CBFailureAlerts.h"
#include "core/online/CBAddController.h"
#include "core/online/CBMovieSearchController.h"
#include "core/online/CBSearch.h"
#include "platform/UserDefaults.h"
#include "support/DebugLogCapture.h"
#include "support/ScriptedMessageService.h"
#include "support/SmallDisk.h"
#include "support/StoreWriteLock.h"
#include "support/TestFiles.h"
#include "ui/AddWindowFixture.h"
#include "ui/MainWindowTestSupport.h"
#include "ui/UiTestSupport.h"
#include "ui/browse/CBLayoutWindowController.h"
#include "ui/editing/CBEditingWindows.h"
#include "ui/online/CBOutlineView.h"
#include "ui/online/CBSearchResultModel.h"
#include "ui/online/CBSearchTabPane.h"

namespace trovex::ui {
namespace {

using platform::Value;
using std::chrono::seconds;

class AddWindowKeepsWhatIsAddedTest : public AddWindowFixture {
protected:
    AddWindowKeepsWhatIsAddedTest() : AddWindowFixture("trovex-add-keeps", "Kept.tqbx") {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(AddWindowFixture::SetUp());
        openAddWindow();
    }

    QPushButton* button(const char* name) { return window_->window()->findChild<QPushButton*>(QString(name)); }
    // The barcodes queued, searched with Search All and added with Add All, as a person does it.
    void queueSearchAndAddAll(const std::vector<std::string>& barcodes) {
        window_->receiveBarcodes(barcodes);
        button("searchAll")->click();
        ASSERT_TRUE(uitest::pumpUntil(
            [&] {
                return std::all_of(tab().searchQueue().begin(), tab().searchQueue().end(),
                                   [](const auto& s) { return s->isSearched(); }) &&
                       !tab().performSearchAll();
            },
            seconds(30)));
        button("addAll")->click();
        ASSERT_TRUE(uitest::pumpUntil(
            [&] { return window_->addController() && !window_->addController()->isRunning(); }, seconds(60)));
    }
    std::string store() const { return *document_->fileURL() + "/" + document_->storeFileName(); }
    std::string movieRows(const std::string& columns) const {
        return testsupport::sqliteQuery(store(), "SELECT " + columns +
                                                     " FROM Item WHERE _entity = (SELECT number FROM _entities "
                                                     "WHERE name = 'Movie') ORDER BY Title");
    }
};

// Eight movies added while the picture folder's disk runs full: the movies are added, and the person is told
// which of them lack which pictures: exactly the pictures the store does not name.
TEST_F(AddWindowKeepsWhatIsAddedTest, PicturesThatDoNotFitOnTheDiskAreNamedWithTheirMovies) {
    testsupport::SmallDisk disk(6 << 20);
    if (!disk.available()) GTEST_SKIP() << disk.whyNot();
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    ASSERT_TRUE(defaults.setObject(Value(int64_t{2}), "kPreferencesSaveImageIn"));
    ASSERT_TRUE(defaults.setObject(Value(disk.path()), "kPreferencesSaveImageFolder"));
    disk.fillLeaving(400'000);
    testsupport::ScriptedMessageService messages;
    messages.acceptAlertsByDefault();

    std::vector<std::string> barcodes;
    for (int movie = 1003; movie <= 1010; ++movie) barcodes.push_back("4000000" + std::to_string(movie) + "0");
    ASSERT_NO_FATAL_FAILURE(queueSearchAndAddAll(barcodes));
    ASSERT_TRUE(document_->saveDocument());

    const std::string rows = movieRows("Title, UPC, FrontCover, BackCover, MoviePoster, Backdrop");
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = rows.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(rows.substr(at, end - at));
    ASSERT_EQ(lines.size(), 8u) << rows;

    std::vector<CBAlert> told;
    for (const CBAlert& alert : messages.alerts())
        if (alert.message == "Some pictures could not be saved") told.push_back(alert);
    ASSERT_EQ(told.size(), 1u) << "one report at the end of the run";
    const std::string& text = told[0].informativeText;
    EXPECT_NE(text.find("No space left on device"), std::string::npos) << text;
    uitest::saveScreenshot(window_->window(), "add-window-pictures-not-saved");

    // Each movie's line in the report lists exactly the pictures its row lacks. Movies 1007 to 1010 are the
    // ones whose catalogue entry also names a poster and a backdrop.
    const std::vector<std::pair<std::string, size_t>> kinds = {
        {"front cover", 2}, {"back cover", 3}, {"poster", 4}, {"backdrop", 5}};
    int lacking = 0, kept = 0;
    for (const std::string& line : lines) {
        std::vector<std::string> fields;
        for (size_t at = 0, bar;; at = bar + 1) {
            bar = line.find('|', at);
            fields.push_back(line.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
            if (bar == std::string::npos) break;
        }
        ASSERT_EQ(fields.size(), 6u) << line;
        const std::string& title = fields[0];
        const bool hasPosterAndBackdrop = fields[1] >= "400000010070";
        const size_t named = text.find("\"" + title + "\": ");
        std::vector<std::string> said;
        if (named != std::string::npos) {
            const size_t from = named + title.size() + 4;
            const std::string list = text.substr(from, text.find('\n', from) - from);
            for (size_t at = 0, comma;; at = comma + 2) {
                comma = list.find(", ", at);
                said.push_back(list.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
                if (comma == std::string::npos) break;
            }
        }
        for (const auto& [kind, column] : kinds) {
            if (column >= 4 && !hasPosterAndBackdrop) continue;
            const bool missing = fields[column].empty();
            EXPECT_EQ(std::find(said.begin(), said.end(), kind) != said.end(), missing) << title << ": " << kind << "\n"
                                                                                        << text;
            (missing ? lacking : kept) += 1;
        }
    }
    EXPECT_GT(lacking, 0);
    EXPECT_GT(kept, 0) << "the disk took some pictures";
}

// The picture folder chosen in the preferences cannot be made (a plain file has its name): the movie is added,
// and the person is told it came without its pictures and why.
TEST_F(AddWindowKeepsWhatIsAddedTest, APictureFolderThatCannotBeMadeIsToldWithTheMoviesPictures) {
    const std::string notAFolder = folder_.file("Pictures");
    std::ofstream(notAFolder) << "a file where the folder should be";
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    ASSERT_TRUE(defaults.setObject(Value(int64_t{2}), "kPreferencesSaveImageIn"));
    ASSERT_TRUE(defaults.setObject(Value(notAFolder), "kPreferencesSaveImageFolder"));
    testsupport::ScriptedMessageService messages;
    messages.acceptAlertsByDefault();
    ASSERT_NO_FATAL_FAILURE(queueSearchAndAddAll({"400000010010"}));
    ASSERT_TRUE(document_->saveDocument());

    std::vector<CBAlert> told;
    for (const CBAlert& alert : messages.alerts())
        if (alert.message == "Some pictures could not be saved") told.push_back(alert);
    ASSERT_EQ(told.size(), 1u);
    const std::string& text = told[0].informativeText;
    EXPECT_NE(text.find("\"Night Harbor\": front cover, back cover"), std::string::npos) << text;
    EXPECT_NE(text.find("The image folder \"" + notAFolder + "\" is not a folder."), std::string::npos) << text;
    EXPECT_EQ(movieRows("Title || '|' || ifnull(FrontCover, '') || '|' || ifnull(BackCover, '')"), "Night Harbor||\n");
}

// Each movie is saved as it is added: while the second of two waits for its cover, another process already
// reads the first from the store, with its cover file; the second follows before the window closes.
TEST_F(AddWindowKeepsWhatIsAddedTest, EachMovieIsInTheStoreAsSoonAsItIsShownAdded) {
    window_->receiveBarcodes({"400000010010", "400000010020"});
    button("searchAll")->click();
    ASSERT_TRUE(uitest::pumpUntil(
        [&] {
            return tab().searchQueueCount() == 2 && tab().searchQueue()[1]->isSearched() && !tab().performSearchAll();
        },
        seconds(30)));
    standin().fault({{"pattern", "1002-1f.jpg"}, {"fault", "delay"}, {"count", 1}, {"delayMs", 8000}});
    button("addAll")->click();
    ASSERT_TRUE(uitest::pumpUntil([&] { return tab().searchQueueCount() == 1; }, seconds(20)))
        << "the first movie is shown added";
    ASSERT_TRUE(window_->addController()->isRunning()) << "the second still waits for its cover";
    const std::string first = movieRows("Title || '|' || FrontCover");
    ASSERT_EQ(std::count(first.begin(), first.end(), '\n'), 1) << first;
    const std::string cover = first.substr(first.find('|') + 1, first.find('\n') - first.find('|') - 1);
    ASSERT_FALSE(cover.empty());
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(document_->internalCoverDirectory()) / cover));

    standin().reset();  // the delayed cover comes now
    ASSERT_TRUE(uitest::pumpUntil([&] { return !window_->addController()->isRunning(); }, seconds(20)));
    ASSERT_TRUE(window_->window()->isVisible());
    EXPECT_EQ(testsupport::sqliteQuery(store(),
                                       "SELECT group_concat(UPC, ' ') FROM (SELECT UPC FROM Item WHERE "
                                       "UPC LIKE '4000%' ORDER BY UPC)"),
              "400000010010 400000010020\n");
}

// A movie added while another program holds the store, then the window closed: the movie's own save says so, and
// the window's closing save, refused too, is told with the store's reason and logged; the next save stores the movie.
TEST_F(AddWindowKeepsWhatIsAddedTest, AClosingSaveTheStoreRefusesIsToldWithItsReason) {
    testsupport::DebugLogCapture log;
    testsupport::ScriptedMessageService messages;
    messages.acceptAlertsByDefault();
    auto saveFailures = [&] {
        std::vector<CBAlert> told;
        for (const CBAlert& alert : messages.alerts())
            if (alert.message == CBFailureAlerts::kSaveFailedHeadline) told.push_back(alert);
        return told;
    };
    {
        testsupport::StoreWriteLock lock(store());
        ASSERT_NO_FATAL_FAILURE(queueSearchAndAddAll({"400000010010"}));
        ASSERT_TRUE(window_->window()->isVisible());
        ASSERT_FALSE(messages.alerts().empty());
        EXPECT_EQ(messages.alerts().back().message, "The added movie could not be saved");
        EXPECT_TRUE(saveFailures().empty());
        uitest::saveScreenshot(window_->window(), "add-window-closing-save-refused");
        (void)log.text();  // closes the log, so what was written is read
        const int logged = log.count("Save error");
        window_->window()->close();
        (void)log.text();
        EXPECT_GT(log.count("Save error"), logged);
    }
    const std::vector<CBAlert> told = saveFailures();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].informativeText.find("database is locked"), std::string::npos) << told[0].informativeText;
    EXPECT_EQ(told[0].style, CBAlertStyle::Warning);
    EXPECT_EQ(movieRows("UPC"), "");
    ASSERT_TRUE(document_->saveDocument());
    EXPECT_EQ(movieRows("UPC"), "400000010010\n");
}

// Three movies added from the queue, one of them stored already: the question is asked about that one only, in
// its fixed words, and No leaves it out while the other two are added.
TEST_F(AddWindowKeepsWhatIsAddedTest, AlreadyInCollectionAsksAboutTheStoredMovieOnlyAndNoLeavesItOut) {
    testsupport::ScriptedMessageService messages;
    ASSERT_NO_FATAL_FAILURE(queueSearchAndAddAll({"400000010010"}));
    const std::string stored = movieRows("Title");
    ASSERT_EQ(std::count(stored.begin(), stored.end(), '\n'), 1) << stored;
    ASSERT_TRUE(messages.alerts().empty());

    messages.answerAlert(1);  // No
    ASSERT_NO_FATAL_FAILURE(queueSearchAndAddAll({"400000010020", "400000010010", "400000010030"}));
    std::vector<CBAlert> asked;
    for (const CBAlert& alert : messages.alerts())
        if (alert.message == "Already in Collection") asked.push_back(alert);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].informativeText,
              "This item already exists in your collection. Would you like to add it anyway?");
    EXPECT_EQ(testsupport::sqliteQuery(store(),
                                       "SELECT group_concat(UPC, ' ') FROM (SELECT UPC FROM Item WHERE "
                                       "UPC LIKE '4000%' ORDER BY UPC)"),
              "400000010010 400000010020 400000010030\n");
    EXPECT_EQ(tab().searchQueueCount(), 1) << "the declined movie's request stays in the queue";
}

// ---- Adding what the add button's title counts ----

class AddWindowChoiceTest : public AddWindowFixture {
protected:
    AddWindowChoiceTest() : AddWindowFixture("trovex-add-choice", "Choice.tqbx") {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(AddWindowFixture::SetUp());
        openAddWindow();
    }

    CBSearchTabPane& pane() { return *window_->searchPane(); }
    CBOutlineView* outline() { return pane().outline(); }
    // The title typed and searched; the results are in.
    void search(const char* title, size_t atLeast) {
        window_->titleTextField()->setText(QString::fromLatin1(title));
        window_->searchButton()->click();
        ASSERT_TRUE(uitest::pumpUntil([&] { return tab().searchResults().size() >= atLeast && !tab().isSearching(); },
                                      seconds(15)));
    }
    QRect rowRect(size_t row, int column) {
        return outline()->visualRect(pane().model()->indexOf(tab().searchResults()[row].get()).siblingAtColumn(column));
    }
    // A click on the row's title highlights it.
    void highlight(size_t row) {
        QTest::mouseClick(outline()->viewport(), Qt::LeftButton, {}, rowRect(row, 1).center());
    }
    // A click on the row's check box ticks or unticks it.
    void tick(size_t row) {
        QStyleOptionViewItem option;
        option.rect = rowRect(row, 0);
        option.features = QStyleOptionViewItem::HasCheckIndicator;
        const QRect box = outline()->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, outline());
        QTest::mouseClick(outline()->viewport(), Qt::LeftButton, {}, box.center());
    }
    std::string title(size_t row) { return tab().searchResults()[row]->detail("title").value_or("-"); }
    bool waitForTheRun() {
        return uitest::pumpUntil([&] { return window_->addController() && !window_->addController()->isRunning(); },
                                 seconds(20));
    }
    // The stored movies' titles, one line each, in order.
    std::string storedTitles() {
        return uitest::sqlite(*document_->documentStoreURLFromPath(document_->fileURL()),
                              uitest::movieRows("Title") + " ORDER BY Title");
    }
    static std::string lines(const std::multiset<std::string>& titles) {
        std::string out;
        for (const std::string& t : titles) out += t + "\n";
        return out;
    }
    QString addButtonTitle() { return window_->addButton()->addButton()->text(); }
    void activate() {
        window_->window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_->window()));
    }

    testsupport::ScriptedMessageService messages_;
};

TEST_F(AddWindowChoiceTest, TheAddButtonAddsWhatItsTitleCounts) {
    ASSERT_NO_FATAL_FAILURE(search("Orchard", 7));
    struct Case {
        std::vector<size_t> ticked;
        size_t highlighted;
        const char* buttonTitle;
        std::vector<size_t> added;
    };
    const std::vector<Case> cases = {
        {{}, 0, "Add this movie", {0}},
        {{2}, 1, "Add movie", {2}},
        {{3, 4}, 5, "Add 2 movies", {3, 4}},
        {{6}, 6, "Add movie", {6}},
    };
    std::multiset<std::string> stored;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.buttonTitle + std::string(" highlighted ") + std::to_string(c.highlighted));
        for (size_t row : c.ticked) tick(row);
        highlight(c.highlighted);
        ASSERT_EQ(pane().selectedItems(), std::vector<CBSearchResult::Ptr>{tab().searchResults()[c.highlighted]});
        EXPECT_EQ(addButtonTitle(), QString::fromLatin1(c.buttonTitle));
        QTest::mouseClick(window_->addButton()->addButton(), Qt::LeftButton);
        ASSERT_TRUE(waitForTheRun());
        for (size_t row : c.added) stored.insert(title(row));
        EXPECT_EQ(storedTitles(), lines(stored));
        EXPECT_TRUE(messages_.alerts().empty()) << messages_.alerts().front().message;
    }
    uitest::saveScreenshot(window_->window(), "add-window-added-as-counted");

    // The row added first, highlighted again and added again: the person is asked whether to add the movie the
    // collection holds again (No keeps one copy), never told that there was nothing to add.
    highlight(0);
    EXPECT_EQ(addButtonTitle(), QStringLiteral("Add this movie"));
    messages_.answerAlert(1);  // No
    QTest::mouseClick(window_->addButton()->addButton(), Qt::LeftButton);
    ASSERT_TRUE(waitForTheRun());
    ASSERT_EQ(messages_.alerts().size(), 1u);
    EXPECT_EQ(messages_.alerts()[0].message, "Already in Collection");
    EXPECT_EQ(messages_.alerts()[0].informativeText,
              "This item already exists in your collection. Would you like to add it anyway?");
    EXPECT_EQ(storedTitles(), lines(stored));
}

// A barcode searched with Return stays in its field selected, so the next one typed replaces it.
TEST_F(AddWindowChoiceTest, ASearchedBarcodeIsSelectedForTheNextOne) {
    for (QAction* item : window_->mainToolbar()->actions())
        if (item->objectName() == QStringLiteral("barcodeTab")) item->trigger();
    activate();
    QLineEdit* field = window_->barcodeTextField();
    field->setFocus();
    for (const char* barcode : {"400000010010", "400000010020"}) {
        SCOPED_TRACE(barcode);
        QTest::keyClicks(field, QString::fromLatin1(barcode));
        EXPECT_EQ(field->text(), QString::fromLatin1(barcode)) << "the one before is replaced";
        QTest::keyClick(field, Qt::Key_Return);
        ASSERT_TRUE(
            uitest::pumpUntil([&] { return !tab().isSearching() && !tab().searchResults().empty(); }, seconds(15)));
        EXPECT_EQ(tab().searchResults().front()->detail("upc").value_or(barcode), barcode);
        EXPECT_EQ(field->selectedText(), QString::fromLatin1(barcode));
    }
}

// With the keyboard alone: every Tab stop shows that it has the keyboard, Space ticks the result the outline's
// focus is on, and Return adds only what the add button's title counts.
TEST_F(AddWindowChoiceTest, TheKeyboardReachesEveryControlTicksAndAddsAsCounted) {
    ASSERT_NO_FATAL_FAILURE(search("Orchard", 3));
    activate();
    window_->titleTextField()->setFocus(Qt::TabFocusReason);
    QWidget* w = window_->window();
    std::vector<QWidget*> stops;
    for (int step = 0; step < 40; ++step) {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_TRUE(focused);
        if (!stops.empty() && focused == stops.front()) break;
        stops.push_back(focused);
        const QImage withFocus = focused->grab().toImage();
        QTest::keyClick(focused, Qt::Key_Tab);
        const std::string name =
            focused->objectName().isEmpty() ? focused->metaObject()->className() : focused->objectName().toStdString();
        EXPECT_TRUE(focused->isVisible() && focused->width() > 0 && focused->height() > 0) << name;
        if (QApplication::focusWidget() != focused) {
            EXPECT_NE(withFocus, focused->grab().toImage()) << name << " shows no sign of the keyboard";
        }
    }
    EXPECT_EQ(QApplication::focusWidget(), stops.front()) << "the Tab key goes round";
    EXPECT_NE(std::find(stops.begin(), stops.end(), outline()), stops.end());

    // On the outline: the first row is the highlighted one. Space ticks it; Down highlights the next; Return adds
    // the ticked row only, as "Add movie" says.
    outline()->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(pane().selectedItems(), std::vector<CBSearchResult::Ptr>{tab().searchResults()[0]});
    QTest::keyClick(outline(), Qt::Key_Space);
    EXPECT_TRUE(tab().searchResults()[0]->isChecked());
    QTest::keyClick(outline(), Qt::Key_Down);
    ASSERT_EQ(pane().selectedItems(), std::vector<CBSearchResult::Ptr>{tab().searchResults()[1]});
    EXPECT_EQ(addButtonTitle(), QStringLiteral("Add movie"));
    uitest::saveScreenshot(w, "add-window-keyboard");
    QTest::keyClick(outline(), Qt::Key_Return);
    ASSERT_TRUE(waitForTheRun());
    EXPECT_EQ(storedTitles(), title(0) + "\n");
}

// ---- After adding, with the main window ----

class AddWindowThenEditTest : public AddWindowFixture {
protected:
    AddWindowThenEditTest() : AddWindowFixture("trovex-add-edit", "Edited.tqbx") {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(AddWindowFixture::SetUp());
        CBEditingWindows::install([this] { return document_.get(); });
        main_ = uitest::showMainWindow(delegate_, document_);
    }
    void TearDown() override {
        if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
        uitest::pumpFor(std::chrono::milliseconds(20));
        CBEditingWindows::uninstall();
        // The main window goes before the document it shows: its list still answers events while the fixture
        // closes the document.
        setApplicationMainWindow(nullptr);
        main_.reset();
        AddWindowFixture::TearDown();
    }
    std::unique_ptr<CBLayoutWindowController> main_;
};

// "Automatically open Edit screen after adding" on: a barcode searched and added from the barcode tab opens the
// edit window on the new movie, although the main window's list does not show it yet.
TEST_F(AddWindowThenEditTest, ABarcodeAddedOpensTheEditWindowOnTheNewMovie) {
    ASSERT_TRUE(platform::UserDefaults::standard().setObject(Value(int64_t{1}),
                                                             "kSearchPreferencesAutomaticallyOpenEditScreen"));
    std::vector<std::string> steps;
    bool editsTheNewMovie = false;
    QTimer drive;
    QObject::connect(&drive, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        std::shared_ptr<CBAddAutomaticallyMovie> add = CBAddWindows::existingAddWindowFor(*document_);
        if (!modal || !modal->isVisible() || !add) return;
        if (steps.empty()) {
            for (QAction* item : add->mainToolbar()->actions())
                if (item->objectName() == QStringLiteral("barcodeTab")) item->trigger();
            add->barcodeTextField()->setText(QStringLiteral("400000010010"));
            QTest::keyClick(add->barcodeTextField(), Qt::Key_Return);
            steps.push_back("searched");
        } else if (steps.size() == 1 && !add->searchController().isSearching() &&
                   !add->searchController().searchResults().empty()) {
            QTest::mouseClick(add->addButton()->addButton(), Qt::LeftButton);
            steps.push_back("added");
        } else if (steps.size() == 2 && modal->objectName() == QStringLiteral("EditItemWithOutlets")) {
            steps.push_back("edit window");
            for (QLineEdit* field : modal->findChildren<QLineEdit*>())
                editsTheNewMovie = editsTheNewMovie || field->text() == QStringLiteral("Night Harbor");
            uitest::saveScreenshot(modal, "add-window-then-edit");
            modal->close();
        } else if (steps.size() == 3 && modal == add->window()) {
            steps.push_back("back in the add window");
            modal->close();
        }
    });
    drive.start(50);
    // Closed after a while whatever happened; the timer ends with the test, so it closes no later test's window.
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [] {
        while (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    });
    giveUp.start(20000);
    document_->addItemsAutomatically();
    drive.stop();
    EXPECT_EQ(steps, (std::vector<std::string>{"searched", "added", "edit window", "back in the add window"}));
    EXPECT_TRUE(editsTheNewMovie);
    EXPECT_EQ(uitest::sqlite(*document_->documentStoreURLFromPath(document_->fileURL()), uitest::movieRows("Title")),
              "Night Harbor\n");
}

}  // namespace
}  // namespace trovex::ui
