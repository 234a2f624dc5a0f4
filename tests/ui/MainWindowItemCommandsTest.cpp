// The main window's item commands as a person uses them on a small collection added out of order: the sort
// fields chosen in their dialog, renumbering, a scanned barcode of a movie already owned, and removals (from the
// list and with a whole collection) whose save is refused once.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeView>
#include <QtTest/QTest>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/browse/CBMainWindowCore.h"
#include "core/browse/CBSortDescriptor.h"
#include "core/document/CBApplication.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocument.h"
#include "core/document/CBFailureAlerts.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/model/CBCollectible.h"
#include "core/model/CBCollection.h"
#include "core/model/CBItem.h"
#include "core/online/CBQuickInstantSearch.h"
#include "core/picklists/CBManageCollectionsModel.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "core/scanners/CBXMPP.h"
#include "platform/KeyValueCoding.h"
#include "platform/NotificationCenter.h"
#include "platform/SortDescriptor.h"
#include "platform/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "support/ScriptedMessageService.h"
#include "support/StoreWriteLock.h"
#include "support/TestFiles.h"
#include "ui/FixtureCollection.h"
#include "ui/PickListsWindowTest.h"
#include "ui/UiTestSupport.h"
#include "ui/browse/CBItemListModel.h"
#include "ui/browse/CBLayoutWindowController.h"
#include "ui/browse/CBQuickSearchPopupHost.h"
#include "ui/document/QtWindowController.h"
#include "ui/online/CBInstantSearchPopup.h"
#include "ui/picklists/CBFieldsAndCollectionsCommands.h"
#include "ui/picklists/CBManageCollections.h"
#include "ui/scanners/CBScannerWindows.h"

namespace trovex::ui {
namespace {

using platform::Value;

struct Movie {
    const char* title;
    const char* year;  // empty: none
    const char* barcode;
};
// Added in this order: neither by title nor by year; "Harbour Bravo" has no year.
constexpr Movie kMovies[] = {{"Harbour Echo", "1990", "400000010010"},
                             {"Harbour Alpha", "1970", "400000010020"},
                             {"Harbour Delta", "2005", "400000010030"},
                             {"Harbour Bravo", "", "400000010040"},
                             {"Harbour Charlie", "1980", "400000010050"}};

// The movies above in a new collection, shown in the application's main window, whose File > Save saves it.
class MainWindowItemCommandsTest : public PickListsWindowTest {
protected:
    void SetUp() override {
        document_ = uitest::openEmptyCollection(app_, delegate_, folder_, "Commands.tqbx");
        ASSERT_TRUE(document_);
        auto context = document_->managedObjectContext();
        std::vector<platform::ManagedObjectPtr> collections = context->objectsOfEntity("Collection");
        ASSERT_FALSE(collections.empty());
        int64_t index = 0;
        for (const Movie& movie : kMovies) {
            auto made =
                std::dynamic_pointer_cast<CBCollectible>(CBItem::newObjectWithEntityName("Movie", context.get()));
            ASSERT_TRUE(made);
            made->setCollection(dynamic_cast<CBCollection*>(collections.front().get()));
            made->setValueForKey(Value(++index), "Index");
            made->setValueForKey(Value(movie.title), "Title");
            if (*movie.year) made->setValueForKey(Value(movie.year), "MovieReleaseYear");
            made->setValueForKey(Value(movie.barcode), "UPC");
            made->setValueForKey(Value(int64_t{2}), "CollectionStatus");  // in the collection
            made->updateSearchField();
        }
        ASSERT_TRUE(document_->saveDocument());
        CBFieldsAndCollectionsCommands::install();
        CBLayoutWindowController::Commands commands;
        commands.saveDocument = [this] { EXPECT_TRUE(document_->saveDocument()); };
        window_ = std::make_unique<CBLayoutWindowController>(commands, delegate_);
        window_->resize(1100, 760);
        window_->show();
        setApplicationMainWindow(window_.get());
        window_->setDocument(document_);
        window_->mainWindowDidLoadDatabase();
        reloaded();
    }
    QStringList listTitles() const {
        QStringList titles;
        CBItemListModel* model = window_->listModel();
        for (int row = 0; row < model->rowCount(); ++row) titles << model->index(row, 0).data().toString();
        return titles;
    }
    std::string store() const { return *document_->documentStoreURLFromPath(document_->fileURL()); }
    // The saved movies' column, ordered as the query says, one per line.
    std::string stored(const std::string& column, const std::string& order = "\"Title\"") const {
        return uitest::sqlite(store(), uitest::movieRows(column) + " ORDER BY " + order);
    }
    std::string hashOf(const QString& title) const {
        CBItemListModel* model = window_->listModel();
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->index(row, 0).data().toString() == title)
                return std::dynamic_pointer_cast<CBCollectible>(model->objectAt(model->index(row, 0)))->connectHash();
        ADD_FAILURE() << "no row " << title.toStdString();
        return {};
    }
    bool isRecordedAsDeleted(const std::string& hash) const {
        const std::vector<std::string>& deleted = document_->deletedCollectibles();
        return !hash.empty() && std::find(deleted.begin(), deleted.end(), hash) != deleted.end() &&
               testsupport::readFile(*document_->fileURL() + "/preferences.plist").find(hash) != std::string::npos;
    }

    // Answers the field-selection dialog when it comes up: the field becomes the only sort field, in that
    // direction, and OK.
    static void chooseOnlySortField(const QString& key, const QString& direction) {
        uitest::answerNextModal<QWidget>([key, direction](QWidget* dialog) {
            ASSERT_EQ(dialog->objectName(), QStringLiteral("fieldSelection"));
            auto* available = dialog->findChild<QTableWidget*>(QStringLiteral("availableFields"));
            auto* selected = dialog->findChild<QTableWidget*>(QStringLiteral("selectedFields"));
            while (selected->rowCount() > 0) {
                selected->selectRow(0);
                QTest::keyClick(selected, Qt::Key_Space);
            }
            for (int row = 0; row < available->rowCount(); ++row)
                if (available->item(row, 0)->data(Qt::UserRole).toString() == key) available->selectRow(row);
            QTest::keyClick(available, Qt::Key_Space);
            ASSERT_EQ(selected->rowCount(), 1);
            auto* order = qobject_cast<QComboBox*>(selected->cellWidget(0, 2));
            ASSERT_TRUE(order);
            order->setCurrentText(direction);
            uitest::saveScreenshot(dialog, "sort-fields-" + direction.toStdString());
            dialog->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
        });
    }
    void clickTitleHeader() {
        QHeaderView* header = window_->listTableView()->header();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(0) + 8, header->height() / 2));
    }
    QAction* sortMenuEntry(const QString& title) const {
        for (QAction* action : window_->sortSetButton()->menu()->actions())
            if (action->text() == title) return action;
        return nullptr;
    }

    testsupport::ScriptedMessageService messages_;
};

TEST_F(MainWindowItemCommandsTest, ChosenSortFieldsOrderTheListAndBecomeTheCurrentSortPreset) {
    // From the View menu: the year, descending; a movie without one comes first.
    chooseOnlySortField(QStringLiteral("MovieReleaseYear"), QStringLiteral("descending"));
    QAction* choose = window_->actionNamed(QStringLiteral("Choose Sort Fields..."));
    ASSERT_TRUE(choose);
    choose->trigger();
    EXPECT_EQ(listTitles(),
              (QStringList{"Harbour Bravo", "Harbour Delta", "Harbour Echo", "Harbour Charlie", "Harbour Alpha"}));
    EXPECT_EQ(document_->applicationPreferenceForKey("kPreferencesListTableSort"), Value("custom"));
    // The sort pop-up lists the preset just made, ticked.
    QAction* preset = sortMenuEntry(QStringLiteral("Default"));
    ASSERT_TRUE(preset);
    EXPECT_TRUE(preset->isChecked());
    uitest::saveScreenshot(window_.get(), "main-window-sorted-by-chosen-fields");

    // From the sort pop-up's own entry, after a header click left the preset: ascending, the movie without a year
    // last.
    clickTitleHeader();
    ASSERT_EQ(document_->applicationPreferenceForKey("kPreferencesListTableSort"), Value("self"));
    chooseOnlySortField(QStringLiteral("MovieReleaseYear"), QStringLiteral("ascending"));
    QAction* entry = sortMenuEntry(QStringLiteral("Choose Sort Fields..."));
    ASSERT_TRUE(entry);
    entry->trigger();
    EXPECT_EQ(listTitles(),
              (QStringList{"Harbour Alpha", "Harbour Charlie", "Harbour Echo", "Harbour Delta", "Harbour Bravo"}));
    EXPECT_EQ(document_->applicationPreferenceForKey("kPreferencesListTableSort"), Value("custom"));
    EXPECT_FALSE(window_->listTableView()->header()->isSortIndicatorShown());
}

// A sort by chosen fields of a collection whose movies are not read (their keys come from the store, or the movies
// read for them are let go of again) gives the order the comparators give in memory, and keeps the selected movie
// selected and read, as the details pane shows it.
TEST_F(MainWindowItemCommandsTest, ChosenSortFieldsOfUnreadMoviesKeepTheInMemoryOrderAndTheSelection) {
    std::shared_ptr<platform::ManagedObjectContext> context = document_->managedObjectContext();
    auto collection = dynamic_cast<CBCollection*>(context->objectsOfEntity("Collection").front().get());
    constexpr int kMore = 600;
    for (int i = 0; i < kMore; ++i) {
        auto made = std::dynamic_pointer_cast<CBCollectible>(CBItem::newObjectWithEntityName("Movie", context.get()));
        ASSERT_TRUE(made);
        made->setCollection(collection);
        made->setValueForKey(Value("Reel " + std::to_string((i * 37) % kMore)), "Title");
        // Ties, and every seventh without a year.
        if (i % 7 != 0) made->setValueForKey(Value(std::to_string(1950 + i % 13)), "MovieReleaseYear");
        made->setValueForKey(Value(int64_t{2}), "CollectionStatus");
        made->updateSearchField();
    }
    ASSERT_TRUE(document_->saveDocument());
    window_->reloadOutlineView();
    reloaded();
    CBItemListModel* model = window_->listModel();
    ASSERT_EQ(model->rowCount(), kMore + 5);
    // The rows in the order they are listed now (by title): a sort keeps it among rows of the same year.
    std::vector<platform::ObjectPtr> listed;
    for (int row = 0; row < model->rowCount(); ++row) listed.push_back(model->objectAt(model->index(row, 0)));
    // A movie selected, and shown in the details pane.
    QTreeView* list = window_->listTableView();
    list->setFocus();
    list->selectionModel()->setCurrentIndex(model->index(2, 0),
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QTest::keyClick(list, Qt::Key_Down);
    QApplication::processEvents();
    const platform::ObjectPtr selected = model->objectAt(list->selectionModel()->currentIndex());
    ASSERT_TRUE(selected);
    // As on a large collection: every other movie let go of.
    ASSERT_TRUE(uitest::pumpUntil([&] { return !context->writeBehindUnderWay(); }));
    std::vector<platform::ManagedObject*> others;
    for (platform::ManagedObject* object : context->readSavedObjects())
        if (object != selected.get()) others.push_back(object);
    (void)context->turnIntoFaults(others, 64);

    chooseOnlySortField(QStringLiteral("MovieReleaseYear"), QStringLiteral("descending"));
    QAction* choose = window_->actionNamed(QStringLiteral("Choose Sort Fields..."));
    ASSERT_TRUE(choose);
    choose->trigger();
    QApplication::processEvents();
    std::vector<platform::ObjectPtr> rows;
    for (int row = 0; row < model->rowCount(); ++row) rows.push_back(model->objectAt(model->index(row, 0)));
    ASSERT_EQ(rows.size(), static_cast<size_t>(kMore + 5));
    // The selected movie stays selected, read as the details pane shows it.
    EXPECT_EQ(model->objectAt(list->selectionModel()->currentIndex()), selected);
    EXPECT_FALSE(std::static_pointer_cast<platform::ManagedObject>(selected)->isFault());

    // In memory, every movie read: the same order.
    std::vector<platform::ObjectPtr> expected = listed;
    const CBSortDescriptor byYear(platform::SortDescriptor("MovieReleaseYear", false, "compare:"));
    std::stable_sort(expected.begin(), expected.end(),
                     [&](const auto& a, const auto& b) { return byYear.compareObjects(Value(a), Value(b)) < 0; });
    auto titles = [](const std::vector<platform::ObjectPtr>& objects) {
        std::vector<std::string> out;
        for (const platform::ObjectPtr& object : objects)
            out.push_back(platform::valueForKey(Value(object), "Title").stringValue());
        return out;
    };
    EXPECT_EQ(titles(rows), titles(expected));
}

// Movies the chosen fields leave equal (a year-only sort) are listed by title, past a leading article, whatever
// the list showed before (titles up or down) and whether their rows were read or let go of: the order does not hang
// on the way the person came to it.
TEST_F(MainWindowItemCommandsTest, AYearOnlySortListsMoviesOfOneYearByTitleWhateverCameBefore) {
    std::shared_ptr<platform::ManagedObjectContext> context = document_->managedObjectContext();
    auto collection = dynamic_cast<CBCollection*>(context->objectsOfEntity("Collection").front().get());
    // Added neither by title nor by year: many of a year, every seventh without one, some with a leading article.
    constexpr int kMore = 150;
    struct Shown {
        std::string title;
        std::string year;
    };
    std::vector<Shown> movies;
    for (const Movie& movie : kMovies) movies.push_back({movie.title, movie.year});
    for (int i = 0; i < kMore; ++i) {
        const int n = (i * 37) % kMore;
        Shown shown{(n % 3 == 0 ? "The Reel " : "Reel ") + std::to_string(n),
                    i % 7 == 0 ? std::string() : std::to_string(1950 + i % 4)};
        auto made = std::dynamic_pointer_cast<CBCollectible>(CBItem::newObjectWithEntityName("Movie", context.get()));
        ASSERT_TRUE(made);
        made->setCollection(collection);
        made->setValueForKey(Value(shown.title), "Title");
        if (!shown.year.empty()) made->setValueForKey(Value(shown.year), "MovieReleaseYear");
        made->setValueForKey(Value(int64_t{2}), "CollectionStatus");
        made->updateSearchField();
        movies.push_back(std::move(shown));
    }
    ASSERT_TRUE(document_->saveDocument());
    window_->reloadOutlineView();
    reloaded();
    // Newest year first (no year before every year), then the title past "The", digits by their value.
    auto sortTitle = [](const std::string& title) { return title.starts_with("The ") ? title.substr(4) : title; };
    std::sort(movies.begin(), movies.end(), [&](const Shown& a, const Shown& b) {
        if (a.year != b.year) return a.year.empty() || (!b.year.empty() && a.year > b.year);
        return platform::alphaNumericCompare(sortTitle(a.title), sortTitle(b.title)) < 0;
    });
    QStringList expected;
    for (const Shown& movie : movies) expected << QString::fromStdString(movie.title);

    struct Case {
        const char* label;
        const char* titleDirection;  // the sort chosen first
        bool letGo;                  // every movie's row let go of before the year is chosen
    } cases[] = {
        {"after titles up", "ascending", false},
        {"after titles down", "descending", false},
        {"after titles up, rows let go of", "ascending", true},
        {"after titles down, rows let go of", "descending", true},
    };
    QAction* choose = window_->actionNamed(QStringLiteral("Choose Sort Fields..."));
    ASSERT_TRUE(choose);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        chooseOnlySortField(QStringLiteral("Title"), QString::fromUtf8(c.titleDirection));
        choose->trigger();
        QApplication::processEvents();
        ASSERT_EQ(listTitles().size(), expected.size());
        if (c.letGo) {
            ASSERT_TRUE(uitest::pumpUntil([&] { return !context->writeBehindUnderWay(); }));
            std::vector<platform::ManagedObject*> read = context->readSavedObjects();
            (void)context->turnIntoFaults(read, 64);
        } else {
            for (const platform::ManagedObjectPtr& movie : context->objectsOfEntity("Movie"))
                (void)movie->valueForKey("Title");
        }
        chooseOnlySortField(QStringLiteral("MovieReleaseYear"), QStringLiteral("descending"));
        choose->trigger();
        QApplication::processEvents();
        EXPECT_EQ(listTitles().join(" | ").toStdString(), expected.join(" | ").toStdString());
    }
    // Read again from the store (a new folder tree, its items in the order they were saved), the same order.
    window_->reloadOutlineView();
    reloaded();
    EXPECT_EQ(listTitles().join(" | ").toStdString(), expected.join(" | ").toStdString());
}

TEST_F(MainWindowItemCommandsTest, RenumberGivesTheIndexNumbersInTheOrderJustChosen) {
    // Added out of order, the movies hold 1 to 5 in the order they came.
    ASSERT_EQ(stored("\"Title\"", "\"Index\""),
              "Harbour Echo\nHarbour Alpha\nHarbour Delta\nHarbour Bravo\nHarbour Charlie\n");
    chooseOnlySortField(QStringLiteral("MovieReleaseYear"), QStringLiteral("descending"));
    QAction* renumber = window_->actionNamed(QStringLiteral("Renumber…"));
    ASSERT_TRUE(renumber);
    renumber->trigger();
    reloaded();
    const QStringList shown = listTitles();
    EXPECT_EQ(shown,
              (QStringList{"Harbour Bravo", "Harbour Delta", "Harbour Echo", "Harbour Charlie", "Harbour Alpha"}));
    // Saved at once: 1 to 5 down the list as it is now shown, and 6 is the next number.
    EXPECT_EQ(stored("\"Title\" || '=' || \"Index\"", "\"Index\""),
              "Harbour Bravo=1\nHarbour Delta=2\nHarbour Echo=3\nHarbour Charlie=4\nHarbour Alpha=5\n");
    EXPECT_EQ(delegate_.currentIndexNumber(), 6);
    EXPECT_EQ(document_->applicationPreferenceForKey("kPreferencesListTableSort"), Value("custom"));
    ASSERT_TRUE(sortMenuEntry(QStringLiteral("Default")));
    EXPECT_TRUE(sortMenuEntry(QStringLiteral("Default"))->isChecked());
}

// Movies of one year are numbered by their titles under a year-only sort, as the list shows them: the numbers do
// not follow the order the movies were added in.
TEST_F(MainWindowItemCommandsTest, RenumberUnderAYearOnlySortNumbersTheMoviesOfOneYearByTitle) {
    std::shared_ptr<platform::ManagedObjectContext> context = document_->managedObjectContext();
    for (const platform::ManagedObjectPtr& movie : context->objectsOfEntity("Movie"))
        if (movie->valueForKey("Title").stringValue() == "Harbour Alpha")
            movie->setValueForKey(Value("1990"), "MovieReleaseYear");
    ASSERT_TRUE(document_->saveDocument());
    window_->reloadOutlineView();
    reloaded();
    chooseOnlySortField(QStringLiteral("MovieReleaseYear"), QStringLiteral("descending"));
    window_->actionNamed(QStringLiteral("Renumber…"))->trigger();
    reloaded();
    const QStringList order{"Harbour Bravo", "Harbour Delta", "Harbour Alpha", "Harbour Echo", "Harbour Charlie"};
    EXPECT_EQ(listTitles(), order);
    EXPECT_EQ(stored("\"Title\" || '=' || \"Index\"", "\"Index\""),
              "Harbour Bravo=1\nHarbour Delta=2\nHarbour Alpha=3\nHarbour Echo=4\nHarbour Charlie=5\n");
}

// The sort-fields editor left with Cancel (which writes nothing) after a header click: the list keeps the order the
// click gave it, and the stored sort stays the click's.
TEST_F(MainWindowItemCommandsTest, ChooseSortFieldsCancelledAfterAHeaderClickKeepsTheListsOrder) {
    clickTitleHeader();
    clickTitleHeader();
    QApplication::processEvents();
    const QStringList descending = listTitles();
    ASSERT_EQ(descending.front(), QStringLiteral("Harbour Echo"));
    uitest::answerNextModal<QWidget>([](QWidget* dialog) {
        for (QPushButton* b : dialog->findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("Cancel")) b->click();
    });
    window_->actionNamed(QStringLiteral("Choose Sort Fields..."))->trigger();
    QApplication::processEvents();
    EXPECT_EQ(listTitles(), descending);
    EXPECT_NE(document_->applicationPreferenceForKey("kPreferencesListTableSort"), Value("custom"));
}

// The suggestions while typing come in the list's order also when a header click sorts the list.
TEST_F(MainWindowItemCommandsTest, SuggestionsFollowTheListsHeaderSort) {
    document_->setApplicationPreference(Value(int64_t{1}), "kPreferencesQuickSearchUsage");
    clickTitleHeader();
    clickTitleHeader();
    ASSERT_EQ(document_->applicationPreferenceForKey("kPreferencesListTableSortAsc"), Value(false));
    const QStringList shown = listTitles();
    ASSERT_EQ(shown,
              (QStringList{"Harbour Echo", "Harbour Delta", "Harbour Charlie", "Harbour Bravo", "Harbour Alpha"}));
    QTest::keyClicks(window_->searchField(), QStringLiteral("harbour"));
    CBQuickSearchPopupHost* popup = window_->quickSearchPopup();
    ASSERT_TRUE(popup && popup->popup()->popupShowing());
    QStringList suggested;
    for (const auto& match : popup->controller().instantResults())
        suggested << QString::fromStdString(match->valueForKey("Title").stringValue());
    EXPECT_EQ(suggested, shown);
    QTest::keyClick(window_->searchField(), Qt::Key_Escape);
}

// A barcode from the paired phone of a movie already owned, with no dialog open, at the default search settings:
// the search field shows it and the list shows that movie.
TEST_F(MainWindowItemCommandsTest, AScannedBarcodeOfAnOwnedMovieIsSearchedInTheList) {
    document_->setApplicationPreference(Value(int64_t{1}), "kPreferencesQuickSearchUsage");
    // The phone's barcodes go to the program's main window's database.
    CBApplication::shared().addDocument(document_);
    CBScannerWindows::install();
    platform::NotificationCenter::defaultCenter().postNotificationName(kPindleScannerMessage, Value("400000010030"));
    EXPECT_TRUE(uitest::pumpUntil([this] { return window_->searchField()->text() == QStringLiteral("400000010030"); }));
    EXPECT_TRUE(uitest::pumpUntil([this] { return listTitles() == QStringList{"Harbour Delta"}; }))
        << listTitles().join(", ").toStdString();
    EXPECT_EQ(document_->applicationPreferenceForKey("kPreferencesSearchString"), Value("400000010030"));
    uitest::saveScreenshot(window_.get(), "main-window-scanned-barcode");
    CBScannerWindows::uninstall();
    CBApplication::shared().removeDocument(document_.get());
}

// Remove from the Items menu while another program holds the store: the save fails and the person is told why,
// the movie is deleted by the next File > Save, and its sync hash is recorded from the removal on, so a sync deletes
// it on the cloud.
TEST_F(MainWindowItemCommandsTest, ARemovalWhoseSaveFailedKeepsItsSyncHash) {
    window_->listTableView()->setCurrentIndex(window_->listModel()->index(0, 0));
    window_->validateCommands();
    const QString title = window_->listModel()->index(0, 0).data().toString();
    const std::string hash = hashOf(title);
    messages_.answerAlert(1);  // Yes, remove it
    messages_.answerAlert(0);  // OK to the failed save
    {
        testsupport::StoreWriteLock lock(store());
        window_->actionNamed(QStringLiteral("Remove…"))->trigger();
    }
    ASSERT_EQ(messages_.alerts().size(), 2u);
    EXPECT_EQ(messages_.alerts().back().message, CBFailureAlerts::kSaveFailedHeadline);
    EXPECT_NE(messages_.alerts().back().informativeText.find("database is locked"), std::string::npos);
    reloaded();
    EXPECT_FALSE(listTitles().contains(title));
    EXPECT_NE(stored("\"Title\"").find(title.toStdString()), std::string::npos) << "the refused save kept it";
    EXPECT_TRUE(isRecordedAsDeleted(hash));

    window_->saveAction()->trigger();
    EXPECT_EQ(stored("\"Title\"").find(title.toStdString()), std::string::npos);
    EXPECT_TRUE(isRecordedAsDeleted(hash));
}

// The same through Manage Collections: a collection removed with all its movies while the store is held.
TEST_F(MainWindowItemCommandsTest, RemovingACollectionsMoviesWhoseSaveFailedKeepsTheirSyncHashes) {
    {
        CBManageCollectionsModel collections(*document_);
        CBManageCollectionsModel::CollectionPtr lent = collections.addCollection();
        ASSERT_TRUE(lent && collections.renameCollection(*lent, "Lent out"));
        for (const auto& object : document_->managedObjectContext()->objectsOfEntity("Movie"))
            if (object->valueForKey("Title").stringValue() == "Harbour Charlie")
                dynamic_cast<CBCollectible&>(*object).setCollection(lent.get());
    }
    ASSERT_TRUE(document_->saveDocument());
    window_->updateCollectionsMenu();
    const std::string hash = hashOf(QStringLiteral("Harbour Charlie"));

    messages_.acceptAlertsByDefault();
    bool removed = false;
    uitest::answerNextModal<QWidget>([&](QWidget* manager) {
        auto* table = manager->findChild<CBCollectionsTableView*>(QStringLiteral("collectionsTable"));
        ASSERT_TRUE(table);
        for (int row = 0; row < table->rowCount(); ++row)
            if (table->item(row, 3)->text().startsWith(QStringLiteral("Lent out"))) table->selectRow(row);
        uitest::answerNextModal<QDialog>([&](QDialog* remove) {
            EXPECT_TRUE(remove->findChild<QRadioButton*>(QStringLiteral("removeDoWhatRemoveAll"))->isChecked());
            remove->findChild<QPushButton*>(QStringLiteral("removePanelOK"))->click();
            removed = true;
        });
        testsupport::StoreWriteLock lock(store());
        QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
        QApplication::sendEvent(table, &del);
        lock.release();
        manager->findChild<QPushButton*>(QStringLiteral("OKWindow"))->click();
    });
    QAction* manage = nullptr;
    for (QAction* action : window_->findChild<QToolButton*>(QStringLiteral("collectionsMenuButton"))->menu()->actions())
        if (action->text() == QStringLiteral("Manage Collections")) manage = action;
    ASSERT_TRUE(manage);
    manage->trigger();
    ASSERT_TRUE(removed);
    ASSERT_FALSE(messages_.alerts().empty());
    EXPECT_NE(messages_.alerts().front().informativeText.find("database is locked"), std::string::npos);
    EXPECT_NE(stored("\"Title\"").find("Harbour Charlie"), std::string::npos) << "the refused save kept it";
    EXPECT_TRUE(isRecordedAsDeleted(hash));

    window_->saveAction()->trigger();
    EXPECT_EQ(stored("\"Title\"").find("Harbour Charlie"), std::string::npos);
    EXPECT_TRUE(isRecordedAsDeleted(hash));
}

}  // namespace
}  // namespace trovex::ui
