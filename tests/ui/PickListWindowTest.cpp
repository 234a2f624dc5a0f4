// The pick-list manager's window on the fixture collection: adding, filtering, the value panel, merging and the
// box-set order.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QColor>
#include <QDialog>
#include <QDropEvent>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBFailureAlerts.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/model/CBItem.h"
#include "core/model/CBLoan.h"
#include "core/model/CBLoaner.h"
#include "core/moviemodel/CBBoxset.h"
#include "core/moviemodel/CBMovie.h"
#include "core/picklists/CBLookupItemListChild.h"
#include "core/picklists/CBPickLists.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "platform/UserDefaults.h"
#include "platform/image/Image.h"
#include "platform/image/ImageCodec.h"
#include "platform/store/ManagedObjectContext.h"
#include "support/FailingReads.h"
#include "support/LocaleScope.h"
#include "support/ScriptedMessageService.h"
#include "support/StoreWriteLock.h"
#include "support/TestFiles.h"
#include "ui/FixtureCollection.h"
#include "ui/UiTestSupport.h"
#include "ui/picklists/CBLookupItemListWindow.h"

namespace trovex::ui {
namespace {

using platform::Value;

// Gives each test its own copy of the fixture collection and, through open(), a manager wired to a
// real window. The window is shown without its modal loop, so the test code keeps control and
// clicks the buttons itself.
class PickListWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        uitest::application();
        document_ = uitest::openFixtureCollection(app_, delegate_, folder_, "Lists.tqbx");
        ASSERT_TRUE(document_);
    }
    void TearDown() override {
        // There may be no manager here: a test can close and drop it itself, and TearDown also
        // runs when SetUp failed.
        if (manager_) manager_->windowWillClose();
        // The manager was given the document as a plain pointer, so it goes first, then its
        // window. Events still waiting are handled before the document is let go.
        manager_.reset();
        view_.reset();
        uitest::pumpFor(std::chrono::milliseconds(10));
        document_.reset();
        // The loop walks a copy of the list, so a close that changes the application's own list
        // cannot upset it.
        for (const auto& d : std::vector<std::shared_ptr<CBDocument>>(app_.documents())) d->close();
    }

    // The manager on a kind, its window shown without the modal loop.
    CBLookupItemListChild& open(const std::string& kind) {
        // The document and the kind are set before loadWindow() fills the window. A test that
        // calls open() a second time first closes and drops the manager it had.
        view_ = std::make_shared<CBLookupItemListWindow>();
        manager_ = CBWindowController::modalWindowWithSubClass<CBLookupItemListChild>(view_);
        manager_->setRootDocument(document_.get());
        manager_->setLoadCategory(kind);
        view_->attach(*manager_);
        manager_->loadWindow();
        view_->window()->show();
        uitest::pumpFor(std::chrono::milliseconds(20));
        return *manager_;
    }
    QTableView* table() const { return view_->mainTableView(); }
    // Compares the text shown in column 2 exactly, case included, and gives the first match or -1.
    // Only rows in the table at that moment count, so a name hidden by the quick filter is not
    // found, and a row number goes stale once the list is sorted or filtered again.
    int rowOf(const std::string& name) const {
        for (int row = 0; row < table()->model()->rowCount(); ++row)
            if (table()->model()->index(row, 2).data().toString().toStdString() == name) return row;
        return -1;
    }
    // Replaces the selection with the named rows. A name that is not in the list fails the test
    // but leaves only this method, so the caller carries on with the rows selected up to then.
    void selectRows(const std::vector<std::string>& names) {
        table()->clearSelection();
        for (const std::string& name : names) {
            int row = rowOf(name);
            ASSERT_GE(row, 0) << name;
            // The index names one cell; the Rows flag widens it to the whole row, and Select
            // without Clear keeps the rows added before it.
            table()->selectionModel()->select(table()->model()->index(row, 0),
                                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }
    // Gives null when the widget has no button of that name, and most callers click the result
    // without looking, so a renamed button ends in a crash rather than a failed check.
    QPushButton* button(QWidget* in, const char* name) const { return in->findChild<QPushButton*>(QString(name)); }

    // The order of the members matters: the delegate is built from app_, and as members are
    // destroyed in reverse, the folder is removed last, after everything that may hold files in
    // it.
    testsupport::TemporaryFolder folder_{"trovex-picklist-window"};
    CBApplication app_{"3.1.0"};
    CBMovieApplicationDelegate delegate_{std::make_shared<CBMovieRegistryRows>(), app_};
    std::shared_ptr<CBDocument> document_;
    testsupport::ScriptedMessageService messages_;
    std::shared_ptr<CBLookupItemListWindow> view_;
    std::shared_ptr<CBLookupItemListChild> manager_;
};

TEST_F(PickListWindowTest, AddFilterEditAndMergeGenres) {
    CBLookupItemListChild& manager = open("Genre");
    ASSERT_GT(table()->model()->rowCount(), 3);
    EXPECT_EQ(view_->window()->findChild<QLabel*>("titleTextField")->text(), QStringLiteral("List: Genre"));
    uitest::saveScreenshot(view_->window(), "pick-lists-genres");

    // Add: a new value in the panel.
    button(view_->window(), "addButton")->click();
    ASSERT_TRUE(view_->panel());
    EXPECT_EQ(view_->panel()->windowTitle(), QStringLiteral("Edit Genre"));
    QLineEdit* name = view_->panelField("DisplayName");
    ASSERT_TRUE(name);
    name->setText(QStringLiteral("Zombie Musical"));
    // setText() does not send editingFinished by itself, so the signal a person causes by leaving
    // the field is sent by hand.
    emit name->editingFinished();
    uitest::saveScreenshot(view_->panel(), "pick-lists-add-panel");
    button(view_->panel(), "panelOKButton")->click();
    EXPECT_FALSE(manager.isPanelOpen());
    EXPECT_GE(rowOf("Zombie Musical"), 0);

    // The quick filter, applied a moment after typing.
    const int all = table()->model()->rowCount();
    // The mixed case and the partial word are deliberate: "zOmB" must find "Zombie Musical". The
    // filter works after a delay, so the row count is waited for, not read at once.
    view_->searchField()->setText(QStringLiteral("zOmB"));
    ASSERT_TRUE(uitest::pumpUntil([&] { return table()->model()->rowCount() == 1; }));
    uitest::saveScreenshot(view_->window(), "pick-lists-filtered");
    view_->searchField()->clear();
    // The full list has to be back before the next steps, which look up rows by name and take the
    // first row as the genre to merge into.
    ASSERT_TRUE(uitest::pumpUntil([&] { return table()->model()->rowCount() == all; }));

    // Edit in the panel, then cancel: nothing changes.
    selectRows({"Zombie Musical"});
    button(view_->window(), "editButton")->click();
    ASSERT_TRUE(view_->panel());
    view_->panelField("DisplayName")->setText(QStringLiteral("Changed"));
    emit view_->panelField("DisplayName")->editingFinished();
    button(view_->panel(), "panelCancelButton")->click();
    // Both names are checked: the old one must still be listed and the typed one must not,
    // although editingFinished had already passed the new text on.
    EXPECT_GE(rowOf("Zombie Musical"), 0);
    EXPECT_LT(rowOf("Changed"), 0);

    // Merge the new genre into a used one through the merge menu.
    std::string kept = table()->model()->index(0, 2).data().toString().toStdString();
    selectRows({"Zombie Musical", kept});
    auto* merge = view_->window()->findChild<QToolButton*>("mergeButton");
    ASSERT_TRUE(merge->isEnabled());
    QMenu* to = merge->menu()->findChild<QMenu*>("mergeToMenu");
    ASSERT_TRUE(to);
    QAction* into = nullptr;
    // The entries of the menu are matched by their text, so the merge goes into the genre read
    // from the first row wherever the menu lists it.
    for (QAction* action : to->actions())
        if (action->text().toStdString() == kept) into = action;
    ASSERT_TRUE(into);
    // The merge asks for confirmation while trigger() runs, so the answer has to be waiting
    // beforehand.
    messages_.answerAlert(0);
    into->trigger();
    EXPECT_LT(rowOf("Zombie Musical"), 0);
    EXPECT_GE(rowOf(kept), 0);
    uitest::saveScreenshot(view_->window(), "pick-lists-merged");
}

// A long genre name is shown whole in the list, and a renamed genre moves to the place its new name sorts to, in
// the list and in the store.
TEST_F(PickListWindowTest, ALongNameShowsWholeAndARenamedGenreTakesItsNewPlace) {
    open("Genre");
    ASSERT_GT(table()->model()->rowCount(), 2);
    button(view_->window(), "addButton")->click();
    ASSERT_TRUE(view_->panel());
    view_->panelField("DisplayName")->setText(QStringLiteral("Romantic Comedy of Manners"));
    emit view_->panelField("DisplayName")->editingFinished();
    button(view_->panel(), "panelOKButton")->click();
    const int romantic = rowOf("Romantic Comedy of Manners");
    ASSERT_GE(romantic, 0);
    const QModelIndex shown = table()->model()->index(romantic, 2);
    const int needed = table()->fontMetrics().horizontalAdvance(shown.data().toString());
    // The width of the text in the table's own font is the least the column may have; anything
    // less would cut the name short.
    EXPECT_GE(table()->columnWidth(2), needed);
    uitest::saveScreenshot(view_->window(), "pick-lists-long-name");

    const std::string first = table()->model()->index(0, 2).data().toString().toStdString();
    // The first row is renamed to a name that sorts last, so it has to travel the whole list. A
    // rename that left the row in place would fail the check on the last row below.
    selectRows({first});
    button(view_->window(), "editButton")->click();
    ASSERT_TRUE(view_->panel());
    view_->panelField("DisplayName")->setText(QStringLiteral("Zz Renamed"));
    emit view_->panelField("DisplayName")->editingFinished();
    button(view_->panel(), "panelOKButton")->click();
    EXPECT_LT(rowOf(first), 0);
    EXPECT_EQ(rowOf("Zz Renamed"), table()->model()->rowCount() - 1);
    uitest::saveScreenshot(view_->window(), "pick-lists-renamed");
}

TEST_F(PickListWindowTest, TheBoxSetPanelOpensOnItsMoviesAndReordersThem) {
    // The tab is asked for before the Edit button is clicked, since the panel chooses its tab as
    // it opens.
    document_->setJumpToTabWithIndex(2);
    CBLookupItemListChild& manager = open("Box Set");
    manager.setJumpToTabWithIndex(2);
    selectRows({"Harbour Trilogy"});
    button(view_->window(), "editButton")->click();
    ASSERT_TRUE(view_->panel());
    ASSERT_TRUE(view_->boxsetTabs());
    EXPECT_EQ(view_->boxsetTabs()->currentIndex(), 2);
    QListWidget* movies = view_->boxsetMovieTable();
    ASSERT_EQ(movies->count(), 3);
    // A line reads like "3.  Title  (year)". Taking what follows the first ".  " drops the rank,
    // which changes with the move, and leaves the part that must stay the same.
    const QString last = movies->item(2)->text().section(QStringLiteral(".  "), 1);
    // Moves the third movie to the first place; its line must then be numbered 1, with the rest of
    // the text unchanged.
    manager.moveBoxsetMovie(2, 0);
    EXPECT_EQ(movies->item(0)->text(), QStringLiteral("1.  ") + last);
    uitest::saveScreenshot(view_->panel(), "pick-lists-boxset-order");
    button(view_->panel(), "panelOKButton")->click();
    // The selected row is looked up again after OK, and the cast gives null if the object behind
    // it is not a box set.
    auto* set = dynamic_cast<CBBoxset*>(manager.arrangedObjects()[manager.selectionIndexes().front()]->item().get());
    ASSERT_TRUE(set);
    ASSERT_EQ(set->moviesByBoxsetRank().size(), 3u);
    // The part before "  (" is the bare title, which can be compared with the movie's own. This
    // shows that the new order reached the box set and not just the list on screen.
    EXPECT_EQ(QString::fromStdString(set->moviesByBoxsetRank().front()->title()),
              last.section(QStringLiteral("  ("), 0, 0));
}

// A box set's prices read as the person writes numbers, in the list and in the panel's price boxes (with
// their cents there); the store keeps its own form.
TEST_F(PickListWindowTest, BoxSetPricesAreShownInThePersonsLocale) {
    // The same price, 2500.5, is expected in two forms: the list shows no more decimals than
    // needed, while the box always has two, so en_US gives "2,500.5" and "2,500.50".
    struct Case {
        const char* locale;
        const char* column;
        const char* box;
    } cases[] = {{"en_US", "2,500.5", "2,500.50"}, {"de_DE", "2.500,5", "2.500,50"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        // Made before the window and kept until the end of the round, so that the list, the panel
        // and the reading back on OK all use the same locale.
        const testsupport::LocaleScope locale(c.locale);
        CBLookupItemListChild& manager = open("Box Set");
        selectRows({"Harbour Trilogy"});
        auto* set =
            dynamic_cast<CBBoxset*>(manager.arrangedObjects()[manager.selectionIndexes().front()]->item().get());
        ASSERT_TRUE(set);
        // The price is set on the object itself while the list is already open, and the list must
        // show it without being loaded again.
        set->setPurchasePrice(2500.5);
        QAbstractItemModel* model = table()->model();
        // The column is found by its title, as its place is not fixed. With no match it stays -1,
        // which the check after the loop catches.
        int column = -1;
        for (int at = 1; at < model->columnCount(); ++at)
            if (model->headerData(at, Qt::Horizontal).toString() == QStringLiteral("Purchase Price")) column = at;
        ASSERT_GT(column, 0);
        EXPECT_EQ(model->index(rowOf("Harbour Trilogy"), column).data().toString().toStdString(), c.column);
        button(view_->window(), "editButton")->click();
        ASSERT_TRUE(view_->panel());
        auto* box = view_->panel()->findChild<QLineEdit*>(QStringLiteral("boxsetPurchasePrice"));
        ASSERT_TRUE(box);
        EXPECT_EQ(box->text().toStdString(), c.box);
        uitest::saveScreenshot(view_->panel(), std::string("pick-lists-boxset-prices-") + c.locale);
        button(view_->panel(), "panelOKButton")->click();
        // OK reads the box's text back into a number. In the German round "2.500,50" must become
        // 2500.5 again; taking the point for a decimal sign would make it about 2.5.
        EXPECT_DOUBLE_EQ(set->purchasePrice(), 2500.5);
        // The manager is closed within the round, so that the next locale gets a window of its
        // own, and TearDown then finds nothing left to close.
        manager.windowWillClose();
        manager_.reset();
        view_.reset();
    }
}

// A box set's back cover dropped or browsed as a person does it, under each setting: with the linking setting a
// dropped file is used where it lies, a browsed one always is, and the panel's OK copies a linked file into the
// image folder only when the images are kept in the database. The front cover already stored keeps its file name
// through every OK.
TEST_F(PickListWindowTest, ABoxSetCoverIsLinkedOrCopiedAsTheSettingsSay) {
    // One small picture serves for all the files of this test; only names and places matter here,
    // not what the picture shows.
    auto png = platform::encodePNG(platform::Image(4, 4));
    ASSERT_TRUE(png);
    const std::string images = document_->internalCoverDirectory();
    std::filesystem::create_directories(images);
    ASSERT_TRUE(testsupport::writeFile(images + "/kept-front.png", std::string(png->begin(), png->end())));
    const std::string pictures = folder_.file("My Pictures");
    std::filesystem::create_directories(pictures);
    // The test's folders lie in the system's temporary folder, whose files a commit copies: the person's pictures
    // here lie outside the temporary folder the program is given.
    struct TemporaryFolderSetting {
        // Stays empty when the variable was not set, so that the destructor removes it again
        // instead of leaving an empty one behind.
        std::optional<std::string> before;
        explicit TemporaryFolderSetting(const std::string& folder) {
            if (const char* now = std::getenv("TMPDIR")) before = now;
            setenv("TMPDIR", folder.c_str(), 1);
        }
        ~TemporaryFolderSetting() { before ? (void)setenv("TMPDIR", before->c_str(), 1) : (void)unsetenv("TMPDIR"); }
    };
    std::filesystem::create_directories(folder_.file("tmp"));
    const TemporaryFolderSetting temporary(folder_.file("tmp"));
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    // Reads the store's file directly, past the objects in memory, so it sees only what OK really
    // saved. The query picks the box set by its front cover: if that name were ever changed, the
    // answer would be empty and the comparison would fail.
    auto storedCovers = [&] {
        return testsupport::sqliteQuery(*document_->fileURL() + "/" + document_->storeFileName(),
                                        "SELECT FrontCover, BackCover FROM Item WHERE _entity = (SELECT number FROM "
                                        "_entities WHERE name = 'Boxset') AND FrontCover = 'kept-front.png'");
    };

    enum class How { Drop, Browse };
    struct Case {
        const char* name;
        How how;
        int64_t dropping;        // kPreferencesDroppingCoverImage
        int64_t saveIn;          // kPreferencesSaveImageIn
        bool linked;             // the stored back cover is the person's file where it lies
        bool temporary = false;  // the file lies in the temporary folder
    };
    // In the second case, for example, the drop setting of 2 leaves the person's path in place
    // until OK, and the save setting of 1 then makes OK copy the file, so the stored cover is not
    // the linked one. The last case has the settings of a link, but its file lies in the temporary
    // folder, so it is copied all the same.
    const Case cases[] = {
        {"dropped, linked", How::Drop, 2, 0, true},
        {"dropped, linked, images in the database", How::Drop, 2, 1, false},
        {"dropped, copied", How::Drop, 0, 0, false},
        {"browsed", How::Browse, 0, 0, true},
        {"browsed, images in the database", How::Browse, 2, 1, false},
        {"browsed from the temporary folder", How::Browse, 2, 0, false, true},
    };
    CBLookupItemListChild& manager = open("Box Set");
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round has a file name of its own, back-1.png to back-6.png, so a cover left from
        // the round before cannot pass for the new one.
        const std::string file =
            (c.temporary ? folder_.file("tmp") : pictures) + "/back-" + std::to_string(++index) + ".png";
        ASSERT_TRUE(testsupport::writeFile(file, std::string(png->begin(), png->end())));
        ASSERT_TRUE(defaults.setObject(Value(c.dropping), "kPreferencesDroppingCoverImage"));
        ASSERT_TRUE(defaults.setObject(Value(c.saveIn), "kPreferencesSaveImageIn"));
        selectRows({"Harbour Trilogy"});
        button(view_->window(), "editButton")->click();
        ASSERT_TRUE(view_->panel());
        // The box set is asked for once the panel is open, because it is the panel's object that
        // the drop or the browsing changes.
        CBBoxset* set = manager.boxset();
        ASSERT_TRUE(set);
        // Set in the first round only; each later round then shows that OK left the stored front
        // cover alone.
        if (index == 1) set->setFrontCover("kept-front.png");
        if (c.how == How::Drop) {
            QWidget* view = view_->panel()->findChild<QWidget*>(QStringLiteral("boxsetBackImageView"));
            ASSERT_TRUE(view);
            QMimeData data;
            data.setUrls({QUrl::fromLocalFile(QString::fromStdString(file))});
            // The enter event comes before the drop, as in a real drag, and the view must accept
            // it for a drop to be possible. Both events only point to the data, which lives on the
            // stack until they have been handled.
            QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(view, &enter);
            EXPECT_TRUE(enter.isAccepted());
            QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(view, &drop);
        } else {
            // Prepared before the click, because the file dialog runs its own loop inside click()
            // and would otherwise wait there for a person.
            uitest::answerNextModal<QFileDialog>([&file](QFileDialog* panel) {
                // Typed as a person types it: a file just made may not be listed yet.
                panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QString::fromStdString(file));
                // QFileDialog keeps its accept() protected, while QDialog's is public. The call is
                // virtual, so through the cast the file dialog's own version still runs and takes
                // the typed name.
                static_cast<QDialog*>(panel)->accept();
            });
            button(view_->panel(), "browseBackCover")->click();
        }
        // Until OK the cover names the file where it lies, unless a drop copied it at once.
        EXPECT_FALSE(set->backCover().empty());
        // A browsed file is named by its full path under either setting, and a dropped one only
        // when the drop setting is 2. With 0 the drop has made its copy already, so the two names
        // must differ.
        EXPECT_EQ(set->backCover() == file, c.how == How::Browse || c.dropping == 2) << set->backCover();
        button(view_->panel(), "panelOKButton")->click();
        ASSERT_FALSE(manager.isPanelOpen());
        const std::string back = set->backCover();
        if (c.linked) {
            EXPECT_EQ(back, file);
        } else {
            // A copied cover is stored as a bare generated file name, not a path, and the file
            // itself has to be found under that name in the image folder.
            EXPECT_EQ(back, set->boxsetGenerateImageFileName(2, platform::ImageFormat::png));
            EXPECT_TRUE(std::filesystem::is_regular_file(images + "/" + back)) << back;
        }
        // The query's output has the two covers separated by "|" and ends with a line break.
        EXPECT_EQ(storedCovers(), "kept-front.png|" + back + "\n");
        EXPECT_TRUE(std::filesystem::exists(file));  // the person's own file stays where it was
    }
    (void)defaults.setObject(Value(), "kPreferencesDroppingCoverImage");
    (void)defaults.setObject(Value(), "kPreferencesSaveImageIn");
}

// A box set's cover whose disk fails part-way through the reading that shows it (after the panel found the file
// whole) is shown as a missing cover, never cut short.
TEST_F(PickListWindowTest, ABoxSetCoverWhoseDiskFailsPartWayIsShownAsMissingNeverCutShort) {
    QImage picture(160, 120, QImage::Format_RGB32);
    // The colours change from pixel to pixel, so the JPEG stays far larger than 300 bytes and the
    // failing point below falls inside the picture's data.
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(x * 7 % 256, y * 13 % 256, (x * y) % 256));
    CBLookupItemListChild& manager = open("Box Set");
    selectRows({"Harbour Trilogy"});
    CBBoxset* set =
        dynamic_cast<CBBoxset*>(manager.arrangedObjects()[manager.selectionIndexes().front()]->item().get());
    ASSERT_TRUE(set);
    // The sound file comes first: it shows that the picture does appear when nothing fails, so an
    // empty view in the second round can be put down to the disk.
    for (const bool failing : {false, true}) {
        SCOPED_TRACE(failing ? "the disk fails part-way" : "read whole");
        // A file of its own each time: Qt keeps the pictures it read from files.
        const std::string file = folder_.file(failing ? "front-failing.jpg" : "front-whole.jpg");
        ASSERT_TRUE(picture.save(QString::fromStdString(file), "JPG", 90));
        set->setFrontCover(file);
        ASSERT_TRUE(document_->managedObjectContext()->save());
        const size_t size = std::filesystem::file_size(file);
        std::optional<testsupport::FailingReads> reads;
        // The limit counts the bytes of both readings. The first one, which finds the file whole,
        // uses up size, and the second breaks off 300 bytes before its end: a file of 20,000 bytes
        // fails after 39,700. Held in the optional, the failure lasts until the end of the round.
        if (failing) reads.emplace(std::vector<std::string>{file}, EIO, size + size - 300);
        button(view_->window(), "editButton")->click();
        ASSERT_TRUE(view_->panel());
        auto* shown = view_->panel()->findChild<QLabel*>(QStringLiteral("boxsetFrontImageView"));
        auto* message = view_->panel()->findChild<QLabel*>(QStringLiteral("boxsetFrontImageMessage"));
        ASSERT_TRUE(shown && message);
        EXPECT_EQ(shown->pixmap().isNull(), failing);
        // A cover that was read shows its path under the picture, and a failed one shows the same
        // text as a cover whose file is missing.
        EXPECT_EQ(message->text().toStdString(), failing ? CBLookupItemListChild::messageForMissingCover() : file);
        if (failing) {
            // Makes sure that the failure was really met; without this the round could end with an
            // empty view for some other reason.
            EXPECT_GT(reads->failures(), 0);
        }
        button(view_->panel(), "panelCancelButton")->click();
        ASSERT_FALSE(manager.isPanelOpen());
        // Showing a cover as missing must not cost the box set its stored path, which may be
        // readable again later.
        EXPECT_EQ(set->frontCover(), file);
    }
}

// OK saves and closes; a save the store refuses is told with its reason, and the change waits for the next save.
TEST_F(PickListWindowTest, OKTellsAFailedSaveAndKeepsTheChangePending) {
    CBLookupItemListChild& manager = open("Genre");
    // A change not saved yet (the value panel and Edit in List save their own).
    ASSERT_FALSE(manager.arrangedObjects().empty());
    // The value is set on the row's object directly, past the panel, so it stays in memory as an
    // unsaved change for OK to deal with.
    manager.arrangedObjects().front()->setValueForKey(Value("Zz Held Back"), "DisplayName");
    const std::string store = *document_->documentStoreURLFromPath(document_->fileURL());
    const std::string query = "SELECT count(*) FROM Item WHERE DisplayName = 'Zz Held Back'";
    {
        // The lock lasts only for this block: OK's save runs into it, and the save further down
        // finds the store free again.
        testsupport::StoreWriteLock lock(store);
        messages_.answerAlert(0);
        button(view_->window(), "okButton")->click();
    }
    ASSERT_EQ(messages_.alerts().size(), 1u);
    EXPECT_EQ(messages_.alerts().back().message, CBFailureAlerts::kSaveFailedHeadline);
    EXPECT_NE(messages_.alerts().back().informativeText.find("database is locked"), std::string::npos);
    // The window closes although the save failed. The change is still in the context and not in
    // the store, so the count is 0 now and becomes 1 after the next save.
    EXPECT_FALSE(view_->window()->isVisible());
    EXPECT_TRUE(document_->managedObjectContext()->hasChanges());
    EXPECT_EQ(uitest::sqlite(store, query), "0\n");
    ASSERT_TRUE(document_->saveDocument());
    EXPECT_EQ(uitest::sqlite(store, query), "1\n");
}

// The Options button opens the preferences over the manager.
TEST_F(PickListWindowTest, OptionsOpensThePreferences) {
    int shown = 0;
    // The seam is shared by the whole program and the handler refers to a local counter, so it is
    // taken out again right after the click, before the counter goes out of scope.
    CBSubsystemSeams::shared().runPreferencesWindow = [&shown](CBPreferencesPane) { ++shown; };
    open("Genre");
    button(view_->window(), "optionsButton")->click();
    CBSubsystemSeams::shared().runPreferencesWindow = nullptr;
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(view_->window()->isVisible());
}

// In Edit in List the columns that can be typed into read black and the others ("Used", "ID") grey; outside the
// mode every column reads in the table's usual colour.
TEST_F(PickListWindowTest, EditInListGreysTheColumnsThatCannotBeEdited) {
    open("Genre");
    QAbstractItemModel* model = table()->model();
    ASSERT_GT(model->rowCount(), 0);
    // Searches from column 1 and gives -1 for an unknown title, so the checks for more than 0
    // catch a column that is missing.
    auto columnTitled = [&](const QString& title) {
        for (int column = 1; column < model->columnCount(); ++column)
            if (model->headerData(column, Qt::Horizontal).toString() == title) return column;
        return -1;
    };
    const int name = columnTitled(QStringLiteral("Name"));
    const int used = columnTitled(QStringLiteral("Used"));
    const int id = columnTitled(QStringLiteral("ID"));
    ASSERT_GT(name, 0);
    ASSERT_GT(used, 0);
    ASSERT_GT(id, 0);
    // An invalid value means that the model names no colour and leaves the choice to the table;
    // this is how "the usual colour" is told from an explicit black.
    auto colour = [&](int column) { return model->index(0, column).data(Qt::ForegroundRole); };
    for (int column : {name, used, id}) EXPECT_FALSE(colour(column).isValid()) << "outside the mode, column " << column;

    auto* toggle = view_->window()->findChild<QPushButton*>(QStringLiteral("editInListButton"));
    ASSERT_TRUE(toggle);
    toggle->click();
    EXPECT_EQ(toggle->text(), QStringLiteral("Editing..."));
    EXPECT_EQ(colour(name).value<QColor>(), QColor(Qt::black));
    EXPECT_EQ(colour(used).value<QColor>(), QColor(Qt::gray));
    EXPECT_EQ(colour(id).value<QColor>(), QColor(Qt::gray));
    // The colour is only a hint to the person; the flags decide whether a cell can be typed into,
    // so the two have to agree.
    EXPECT_TRUE(model->flags(model->index(0, name)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model->flags(model->index(0, used)) & Qt::ItemIsEditable);
    uitest::saveScreenshot(view_->window(), "pick-lists-edit-in-list");

    toggle->click();
    EXPECT_EQ(toggle->text(), QStringLiteral("Edit in List"));
    EXPECT_FALSE(colour(used).isValid());
}

// The count in "Used" is the number of loans, returned or not: Ann has one open and one returned
// and must show 2, Bob's single returned loan gives 1, and Cy, who never borrowed, still gets a
// row with 0.
TEST_F(PickListWindowTest, LoanedToShowsEveryLoanOfEachBorrowerInTheUsedColumn) {
    platform::ManagedObjectContext& context = *document_->managedObjectContext();
    auto borrower = [&](const char* name) {
        // The last argument asks for the borrower to be made if there is none of that name, which
        // is how Cy comes to exist without a loan.
        return dynamic_cast<CBLoaner*>(
            CBItem::objectWithEntityName("Loaner", "DisplayName", Value(name), &context, true).get());
    };
    // Makes a new movie for each loan, so Ann's two loans belong to two movies. The loan is tied
    // to its borrower and to the movie, both in its history and as its last loan, before it is
    // returned.
    auto lend = [&](CBLoaner* to, bool returned) {
        auto movie = std::dynamic_pointer_cast<CBMovie>(CBItem::newObjectWithEntityName("Movie", &context));
        auto loan = std::dynamic_pointer_cast<CBLoan>(CBItem::newObjectWithEntityName("Loan", &context));
        movie->setTitle("Lent");
        loan->setLoaner(to);
        loan->setLoanDate(platform::Date::now());
        movie->addRelatedObject(loan.get(), "LoanHistory");
        movie->setLastLoan(loan.get());
        if (returned) loan->returnLoan();
    };
    CBLoaner* ann = borrower("Ann Used");
    lend(ann, false);
    lend(ann, true);
    lend(borrower("Bob Used"), true);
    borrower("Cy Used");
    platform::StoreError error;
    // Saved before the manager is opened, so the list starts from stored loans; the store's
    // message is printed if the save fails.
    ASSERT_TRUE(context.save(&error)) << error.message;

    open("Loaned To");
    QAbstractItemModel* model = table()->model();
    int used = -1;
    for (int column = 0; column < model->columnCount(); ++column)
        if (model->headerData(column, Qt::Horizontal).toString() == QStringLiteral("Used")) used = column;
    ASSERT_GT(used, 0);
    // Naming the type of the first pair is enough for the others to be written as bare braces. The
    // counts are texts because the table's cells are compared as shown.
    for (auto [name, count] : {std::pair{"Ann Used", "2"}, {"Bob Used", "1"}, {"Cy Used", "0"}}) {
        const int row = rowOf(name);
        ASSERT_GE(row, 0) << name;
        EXPECT_EQ(model->index(row, used).data().toString(), QString(count)) << name;
    }
}

}  // namespace
}  // namespace trovex::ui
