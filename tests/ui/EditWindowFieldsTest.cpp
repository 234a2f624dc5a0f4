#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QToolButton>
#include <QtTest/QTest>

#include <string>
#include <vector>

#include "EditWindowFixture.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/editing/CBEditImages.h"
#include "core/editing/CBEditLists.h"
#include "core/exchange/CBXMLImportDriver.h"
#include "core/model/CBItem.h"
#include "core/moviemodel/CBActor.h"
#include "core/moviemodel/CBCast.h"
#include "core/moviemodel/CBDisc.h"
#include "core/moviemodel/CBEditCopies.h"
#include "core/moviemodel/CBEpisode.h"
#include "platform/DateFormat.h"
#include "platform/store/ManagedObjectContext.h"
#include "ui/editing/CBEditControls.h"
#include "ui/editing/CBEditableTableView.h"
#include "ui/editing/CBEpisodesTable.h"
#include "ui/exchange/CBExchangeCommands.h"

namespace trovex::ui {
namespace {

using platform::Value;

// The title, disc titles and episode titles of the edit window, its discs and episodes, its pick-list openers and
// the numbers it shows, through the widgets and read back from the saved store.
class EditWindowFieldsTest : public EditWindowTest {
protected:
    std::string store() const { return *document_->fileURL() + "/" + document_->storeFileName(); }
    std::string query(const std::string& sql) const { return testsupport::sqliteQuery(store(), sql); }
    static std::string entity(const char* name) {
        return "(SELECT number FROM _entities WHERE name = '" + std::string(name) + "')";
    }
    template <class W>
    W* find(CBEditItemWindow* edit, const QString& name) {
        auto* w = edit->window()->findChild<W*>(name);
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }
    void press(CBEditItemWindow* edit, const char* name) {
        auto* button = find<QPushButton>(edit, QString::fromLatin1(name));
        if (button) QTest::mouseClick(button, Qt::LeftButton);
    }
    // The movie's discs as "rank title" lines with their episodes, as stored.
    std::string storedDiscs(CBMovie* movie) const {
        return query(
            "SELECT d.Rank || ' ' || d.Title || ':' || coalesce((SELECT group_concat(Title, ',') FROM (SELECT "
            "e.Title FROM Item e WHERE e._to_Disc = d._pk ORDER BY e.Rank)), '') FROM Item d WHERE "
            "d._entity = " +
            entity("Disc") + " AND d._to_Movie = (SELECT _pk FROM Item WHERE _entity = " + entity("Movie") +
            " AND \"Index\" = " + std::to_string(movie->valueForKey("Index").integerValue()) + ") ORDER BY d.Rank");
    }
    // Opens the edit window on the movie at row with its discs tab shown and at least `discs` discs.
    CBEditItemWindow* editDiscsOf(int row, size_t discs) {
        selectRows({row});
        CBEditItemWindow* edit = openWith("Edit…");
        if (!edit) return nullptr;
        showTab(edit, "tabEpisodes");
        while (edit->discSelector()->count() < static_cast<int>(discs)) press(edit, "addDiscButton");
        return edit;
    }
    // Adds an episode through the panel, titled so.
    void addEpisode(CBEditItemWindow* edit, const QString& title) {
        uitest::answerNextModal<QDialog>([this, edit, title](QDialog*) {
            retype(control<QLineEdit>(edit, "episodeTitleField"), title);
            click(edit, "editEpisodePanel", "okButton");
        });
        press(edit, "addEpisodeButton");
    }
};

// Emptying the movie's title, a disc's title or an episode's title and pressing OK says why it is refused and
// keeps the window open with nothing saved; the titles typed after that are kept.
TEST_F(EditWindowFieldsTest, AnEmptiedTitleIsRefusedAtOKWithItsReason) {
    CBMovie* movie = movieAt(2);
    ASSERT_TRUE(movie);
    const std::string title = movie->title();
    CBEditItemWindow* edit = editDiscsOf(2, 1);
    ASSERT_TRUE(edit);
    const size_t alertsBefore = messages_.alerts().size();

    // The episode panel stays open on an empty title.
    uitest::answerNextModal<QDialog>([this, edit](QDialog* panel) {
        control<QLineEdit>(edit, "episodeTitleField")->clear();
        messages_.answerAlert(0);
        click(edit, "editEpisodePanel", "okButton");
        EXPECT_TRUE(panel->isVisible());
        EXPECT_FALSE(control<QLineEdit>(edit, "episodeTitleField")->hasAcceptableInput());
        retype(control<QLineEdit>(edit, "episodeTitleField"), QStringLiteral("Pilot"));
        click(edit, "editEpisodePanel", "okButton");
    });
    press(edit, "addEpisodeButton");
    ASSERT_EQ(messages_.alerts().size(), alertsBefore + 1);
    EXPECT_EQ(messages_.alerts().back().message, "Title can't be empty.");

    // The disc's title and the movie's title, each emptied in turn (blanks count as empty).
    const std::string discsBefore = storedDiscs(movie);
    for (const char* outlet : {"discTitleField", "titleField"}) {
        auto* field = control<QLineEdit>(edit, outlet);
        const QString kept = field->text();
        retype(field, QStringLiteral("  "));
        messages_.answerAlert(0);
        click(edit, "okButton");
        EXPECT_TRUE(document_->editController()) << outlet;
        EXPECT_TRUE(edit->window()->isVisible()) << outlet;
        EXPECT_EQ(messages_.alerts().back().message, "Title can't be empty.") << outlet;
        EXPECT_EQ(query("SELECT count(*) FROM Item WHERE Title = '" + title + "'"), "1\n") << outlet;
        EXPECT_EQ(storedDiscs(movie), discsBefore) << outlet;
        retype(field, kept + QStringLiteral(" Two"));
    }
    EXPECT_EQ(messages_.alerts().size(), alertsBefore + 3);
    click(edit, "okButton");
    EXPECT_FALSE(document_->editController());
    EXPECT_EQ(query("SELECT count(*) FROM Item WHERE Title = '" + title + " Two'"), "1\n");
    const std::string discs = storedDiscs(movie);
    EXPECT_NE(discs.find(" Two:"), std::string::npos) << discs;
    EXPECT_NE(discs.find("Pilot"), std::string::npos) << discs;
}

// Every combo box of a pick list opens the manager on its list, pointed at the box's value, merging forbidden;
// afterwards the box offers the list as the manager left it, and shows a value renamed there.
TEST_F(EditWindowFieldsTest, EveryComboBoxOpensThePickListManagerOnItsList) {
    struct Opened {
        std::string kind;
        std::string pointedAt;
        bool merging;
    };
    std::vector<Opened> opened;
    std::function<void()> managerDoes;
    CBSubsystemSeams::shared().editLookupLists = [&](const std::string& kind) {
        opened.push_back({kind, document_->displayNameOfItemToEdit(), document_->allowLookupItemMerge()});
        document_->setDisplayNameOfItemToEdit({});
        if (managerDoes) managerDoes();
    };
    struct ClearSeam {
        ~ClearSeam() { CBSubsystemSeams::shared().editLookupLists = nullptr; }
    } clearSeam;
    CBEditItemWindow* edit = editDiscsOf(0, 1);
    ASSERT_TRUE(edit);

    struct Case {
        const char* outlet;
        const char* tab;
        const char* kind;
    };
    const Case cases[] = {
        {"seriesBox", "tabMain", "Series"},
        {"audienceRatingBox", "tabMain", "Audience Rating"},
        {"countryBox", "tabMain", "Country"},
        {"languageBox", "tabMain", "Language"},
        {"editionBox", "tabEdition", "Edition"},
        {"boxsetBox", "tabEdition", "Box Set"},
        {"distributorBox", "tabEdition", "Distributor"},
        {"packagingBox", "tabEdition", "Packaging"},
        {"ownerBox", "tabPersonal", "Owner"},
        {"locationBox", "tabPersonal", "Location"},
        {"storeBox", "tabPersonal", "Store"},
        {"conditionBox", "tabPersonal", "Condition"},
        {"tapeLabelBox", "tabEdition", "Tape Label"},
        {"plotLanguageBox", "tabPlot", "Language"},
        {"storageDeviceBox", "tabEpisodes", "Storage Device"},
    };
    ASSERT_EQ(std::size(cases), CBEditLists::comboLists().size());
    for (const Case& c : cases) {
        showTab(edit, c.tab);
        auto* box = control<QComboBox>(edit, c.outlet);
        auto* opener = find<QToolButton>(edit, QStringLiteral("editLookup_") + QString::fromLatin1(c.outlet));
        ASSERT_TRUE(box && opener) << c.outlet;
        ASSERT_TRUE(opener->isVisible()) << c.outlet;
        const QString value = QStringLiteral("Value of %1").arg(QString::fromLatin1(c.kind));
        retype(box, value);
        QTest::mouseClick(opener, Qt::LeftButton);
        ASSERT_EQ(opened.size(), static_cast<size_t>(&c - cases) + 1) << c.outlet;
        EXPECT_EQ(opened.back().kind, c.kind) << c.outlet;
        EXPECT_EQ(opened.back().pointedAt, value.toStdString()) << c.outlet;
        EXPECT_FALSE(opened.back().merging) << c.outlet;
        EXPECT_EQ(box->currentText(), value) << c.outlet;
    }

    // The manager adds a location and renames the one the box shows: the box lists both, showing the new name.
    showTab(edit, "tabPersonal");
    auto* location = control<QComboBox>(edit, "locationBox");
    platform::ManagedObjectContext* context = document_->managedObjectContext().get();
    platform::ManagedObjectPtr shelf =
        CBItem::objectWithEntityName("Location", "DisplayName", Value("Shelf A"), context);
    ASSERT_TRUE(shelf);
    edit->controlsLoaded();
    location->setCurrentIndex(location->findText(QStringLiteral("Shelf A")));
    const int listed = location->count();
    managerDoes = [&] { shelf->setValueForKey(Value("Shelf B"), "DisplayName"); };
    QTest::mouseClick(find<QToolButton>(edit, QStringLiteral("editLookup_locationBox")), Qt::LeftButton);
    EXPECT_EQ(location->count(), listed);
    EXPECT_EQ(location->currentText(), QStringLiteral("Shelf B"));
    EXPECT_EQ(location->findText(QStringLiteral("Shelf A")), -1);
    managerDoes = [&] { CBItem::objectWithEntityName("Location", "DisplayName", Value("Attic"), context); };
    QTest::mouseClick(find<QToolButton>(edit, QStringLiteral("editLookup_locationBox")), Qt::LeftButton);
    EXPECT_EQ(location->count(), listed + 1);
    EXPECT_NE(location->findText(QStringLiteral("Attic")), -1);
    EXPECT_EQ(location->currentText(), QStringLiteral("Shelf B"));
    uitest::saveScreenshot(edit->window(), "edit-pick-list-openers");
    click(edit, "cancelButton");
}

// The chosen disc's storage device: each disc shows its own, a device typed for the second disc is stored with
// it and the first disc keeps its own.
TEST_F(EditWindowFieldsTest, AStorageDeviceChosenForTheSecondDiscIsStored) {
    CBMovie* movie = movieAt(1);
    ASSERT_TRUE(movie);
    ASSERT_TRUE(CBItem::objectWithEntityName("StorageDevice", "DisplayName", Value("Binder 1"),
                                             document_->managedObjectContext().get()));
    CBEditItemWindow* edit = editDiscsOf(1, 2);
    ASSERT_TRUE(edit);
    auto* device = control<QComboBox>(edit, "storageDeviceBox");
    ASSERT_TRUE(device);
    EXPECT_TRUE(dynamic_cast<CBAutocompleteComboBox*>(device));
    EXPECT_NE(device->findText(QStringLiteral("Binder 1")), -1);  // the devices there are, offered
    const int second = edit->discSelector()->count() - 1;
    edit->discSelector()->setCurrentIndex(0);
    // The first letter opens the list; the keys typed after it go on into the text, not into the list.
    edit->window()->activateWindow();
    device->setFocus();
    ASSERT_TRUE(uitest::pumpUntil([device] { return device->hasFocus(); }));
    device->clearEditText();
    QTest::keyClicks(device, QStringLiteral("b"));
    QWidget* list = device->completer()->popup();
    ASSERT_TRUE(list->isVisible());
    QTest::keyClicks(list, QStringLiteral("inder 1"));
    EXPECT_EQ(device->currentText(), QStringLiteral("Binder 1"));
    // Escape closes the list and leaves the window open.
    QTest::keyClick(list, Qt::Key_Escape);
    EXPECT_FALSE(list->isVisible());
    ASSERT_TRUE(document_->editController());
    EXPECT_EQ(device->currentText(), QStringLiteral("Binder 1"));
    edit->discSelector()->setCurrentIndex(second);
    EXPECT_EQ(device->currentText(), QString());
    retype(device, QStringLiteral("Wallet 7"));
    edit->discSelector()->setCurrentIndex(0);
    EXPECT_EQ(device->currentText(), QStringLiteral("Binder 1"));
    edit->discSelector()->setCurrentIndex(second);
    EXPECT_EQ(device->currentText(), QStringLiteral("Wallet 7"));
    uitest::saveScreenshot(edit->window(), "edit-disc-storage-device");
    click(edit, "okButton");
    ASSERT_FALSE(document_->editController());

    const std::string devices = query(
        "SELECT group_concat(d.Rank || '=' || coalesce(n.DisplayName, '-'), ' ') FROM (SELECT * FROM Item WHERE "
        "_entity = " +
        entity("Disc") + " AND _to_Movie = (SELECT _pk FROM Item WHERE _entity = " + entity("Movie") +
        " AND \"Index\" = " + std::to_string(movie->valueForKey("Index").integerValue()) +
        ") ORDER BY Rank) d LEFT JOIN Item s ON s._pk = d._to_StorageDevice LEFT JOIN Item n ON n._pk = "
        "s._to_Delegate");
    EXPECT_NE(devices.find("1=Binder 1"), std::string::npos) << devices;
    EXPECT_NE(devices.find(std::to_string(second + 1) + "=Wallet 7"), std::string::npos) << devices;
}

// Discs imported from an XML file keep their storage devices through an edit that changes nothing, before the
// program is started again (the discs were never read back from the store).
class ImportThenEditTest : public EditWindowFieldsTest {
protected:
    // The File menu's Import… is there from the start, as in the program.
    void SetUp() override {
        CBExchangeCommands::install(app_);
        EditWindowFieldsTest::SetUp();
    }
    void TearDown() override {
        EditWindowFieldsTest::TearDown();
        CBSubsystemSeams::shared().windowCommands.clear();
    }
};

TEST_F(ImportThenEditTest, AnUnchangedEditOfAnImportedMovieKeepsItsDiscsStorageDevices) {
    const std::string file = folder_.file("discs.xml");
    ASSERT_TRUE(testsupport::writeFile(
        file,
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><movieinfo><movielist><movie><title>Stored On Two "
        "Devices</title><discs><disc><title>Side A</title><storagedevice><displayname>Binder "
        "9</displayname></storagedevice><storageslot>4</storageslot></disc><disc><title>Side "
        "B</title><storagedevice><displayname>Wallet 3</displayname></storagedevice></disc></discs></movie>"
        "</movielist></movieinfo>"));
    QAction* import = window_->actionNamed(QStringLiteral("Import…"));
    ASSERT_TRUE(import && import->isEnabled());
    uitest::answerNextModal<QWidget>([&](QWidget* dialog) {
        auto fields = dialog->findChildren<QLineEdit*>();
        ASSERT_EQ(fields.size(), 2);
        fields[0]->setText(QString::fromStdString(file));
        fields[1]->setText(QString::fromStdString(document_->internalCoverDirectory()));
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("Import")) button->click();
    });
    import->trigger();
    ASSERT_TRUE(uitest::pumpUntil([] { return !CBXMLImportDriver::running(); }, std::chrono::seconds(30)));
    int row = -1;
    ASSERT_TRUE(uitest::pumpUntil([&] {
        for (int r = 0; r < window_->listModel()->rowCount(); ++r)
            if (window_->listModel()->index(r, 0).data().toString() == QStringLiteral("Stored On Two Devices")) row = r;
        return row >= 0;
    }));
    CBEditItemWindow* edit = editDiscsOf(row, 2);
    ASSERT_TRUE(edit);
    ASSERT_EQ(edit->discSelector()->count(), 2);
    auto* device = control<QComboBox>(edit, "storageDeviceBox");
    ASSERT_TRUE(device);
    edit->discSelector()->setCurrentIndex(0);
    EXPECT_EQ(device->currentText(), QStringLiteral("Binder 9"));
    edit->discSelector()->setCurrentIndex(1);
    EXPECT_EQ(device->currentText(), QStringLiteral("Wallet 3"));
    click(edit, "okButton");
    ASSERT_FALSE(document_->editController());

    // (An imported movie has no index number yet: it is found by its title.)
    EXPECT_EQ(query("SELECT group_concat(d.Rank || '=' || coalesce(n.DisplayName, '-'), ' ') FROM (SELECT * FROM Item "
                    "WHERE _entity = " +
                    entity("Disc") + " AND _to_Movie = (SELECT _pk FROM Item WHERE _entity = " + entity("Movie") +
                    " AND Title = 'Stored On Two Devices') ORDER BY Rank) d LEFT JOIN Item s ON s._pk = "
                    "d._to_StorageDevice LEFT JOIN Item n ON n._pk = s._to_Delegate"),
              "1=Binder 9 2=Wallet 3\n");
}

// A release, edition release or purchase date part out of its range is refused at OK with its field and range
// named; the window stays open and the store keeps the value it had. A part in range is then stored.
TEST_F(EditWindowFieldsTest, ADatePartOutOfItsRangeIsRefusedAtOKAndTheWindowStays) {
    struct Case {
        const char* outlet;
        const char* key;
        const char* typed;
        const char* message;
    };
    const Case cases[] = {
        {"movieReleaseMonthBox", "MovieReleaseMonth", "13", "Release Date: Month must be in range 1 to 12"},
        {"movieReleaseDayBox", "MovieReleaseDay", "32", "Release Date: Day must be in range 1 to 31"},
        {"editionReleaseYearBox", "ReleaseYear", "10000", "Edition Release Date: Year must be in range 1 to 9999"},
        {"purchaseMonthBox", "PurchaseMonth", "13", "Purchase Date: Month must be in range 0 to 12"},
    };
    CBMovie* movie = movieAt(1);
    ASSERT_TRUE(movie);
    const std::string index = std::to_string(movie->valueForKey("Index").integerValue());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outlet);
        movie->setValueForKey(Value("5"), c.key);
        ASSERT_TRUE(document_->saveDocument());
        selectRows({1});
        CBEditItemWindow* edit = openWith("Edit…");
        ASSERT_TRUE(edit);
        auto* box = control<QComboBox>(edit, c.outlet);
        ASSERT_TRUE(box);
        retype(box, QString::fromLatin1(c.typed));
        const size_t alertsBefore = messages_.alerts().size();
        messages_.answerAlert(0);
        click(edit, "okButton");
        ASSERT_EQ(messages_.alerts().size(), alertsBefore + 1);
        EXPECT_EQ(messages_.alerts().back().message, c.message);
        ASSERT_TRUE(document_->editController());  // still open
        EXPECT_TRUE(edit->window()->isVisible());
        if (std::string(c.key) == "MovieReleaseMonth") uitest::saveScreenshot(edit->window(), "edit-month-13-refused");
        EXPECT_EQ(query(uitest::movieRows("\"" + std::string(c.key) + "\"") + " AND \"Index\" = " + index), "5\n");
        retype(box, QStringLiteral("7"));
        click(edit, "okButton");
        ASSERT_FALSE(document_->editController());
        EXPECT_EQ(query(uitest::movieRows("\"" + std::string(c.key) + "\"") + " AND \"Index\" = " + index), "7\n");
    }
}

// The Images tab's four cover captions follow the captions the person set, as the other labels do; the two prices
// show while empty how a price is written.
TEST_F(EditWindowFieldsTest, TheCoverCaptionsFollowThePersonsCaptionsAndEmptyPricesShowTheirForm) {
    CBRegistries& registries = delegate_.registries();
    registries.setCaptionsFilePath(folder_.file("movie_fieldnames.kwo"));
    const std::pair<const char*, const char*> captions[] = {
        {"161", "Sleeve Front"}, {"162", "Sleeve Back"}, {"163", "One Sheet"}, {"164", "Wallpaper"}};
    for (const auto& [field, caption] : captions) ASSERT_TRUE(registries.setFieldNameMetadataForKey(field, caption));
    CBMovie* movie = movieAt(0);
    ASSERT_TRUE(movie);
    for (const char* key : {"PurchasePrice", "CurrentValue"}) movie->setValueForKey(Value(), key);
    selectRows({0});
    CBEditItemWindow* edit = openWith("Edit…");
    ASSERT_TRUE(edit);
    showTab(edit, "tabImages");
    const std::pair<const char*, const char*> labels[] = {{"frontImageViewCaption", "Sleeve Front"},
                                                          {"backImageViewCaption", "Sleeve Back"},
                                                          {"moviePosterViewCaption", "One Sheet"},
                                                          {"backdropViewCaption", "Wallpaper"}};
    for (const auto& [name, caption] : labels) {
        auto* label = edit->window()->findChild<QLabel*>(QString::fromLatin1(name));
        ASSERT_TRUE(label) << name;
        EXPECT_EQ(label->text(), QString::fromUtf8(caption));
    }
    uitest::saveScreenshot(edit->window(), "edit-images-own-captions");
    showTab(edit, "tabPersonal");
    for (const char* outlet : {"purchasePriceTextField", "currentValueTextField"}) {
        auto* price = control<QLineEdit>(edit, outlet);
        ASSERT_TRUE(price);
        EXPECT_EQ(price->text(), QString()) << outlet;
        EXPECT_EQ(price->placeholderText(), QLocale().toString(0.0, 'f', 2)) << outlet;
    }
    click(edit, "cancelButton");
}

// A cover whose file is gone reads the same in every well ("Image does not exist"); a well without a cover says
// "No image".
TEST_F(EditWindowFieldsTest, MissingCoverFilesAreDescribedOneWayInEveryWell) {
    CBMovie* movie = movieAt(0);
    ASSERT_TRUE(movie);
    const std::string gone = folder_.file("gone.jpg");
    for (int64_t tag : {1, 2, 5}) movie->setValueForKey(Value(gone), CBEditImages::keyForTag(tag));
    movie->setValueForKey(Value(), CBEditImages::keyForTag(4));
    selectRows({0});
    CBEditItemWindow* edit = openWith("Edit…");
    ASSERT_TRUE(edit);
    showTab(edit, "tabImages");
    const std::pair<const char*, const char*> wells[] = {{"frontImageView", "Image does not exist"},
                                                         {"backImageView", "Image does not exist"},
                                                         {"moviePosterView", "No image"},
                                                         {"backdropView", "Image does not exist"}};
    for (const auto& [name, message] : wells) {
        auto* well = edit->window()->findChild<QLabel*>(QString::fromLatin1(name));
        ASSERT_TRUE(well) << name;
        EXPECT_EQ(well->text(), QString::fromLatin1(message)) << name;
    }
    uitest::saveScreenshot(edit->window(), "edit-images-missing-files");
    click(edit, "cancelButton");
}

// The episode panel's seen-it automations: ticking Seen It dates the viewing today (as the preferences say), and
// a viewing date typed ticks Seen It; both are stored with the episodes.
TEST_F(EditWindowFieldsTest, AnEpisodesSeenItAndViewingDateFollowEachOther) {
    ASSERT_TRUE(platform::UserDefaults::standard().setObject(Value(true), "kPreferencesReadItSeenItChangesDate"));
    CBEditItemWindow* edit = editDiscsOf(0, 1);
    ASSERT_TRUE(edit);
    const platform::Date today = platform::Date::now();
    uitest::answerNextModal<QDialog>([this, edit](QDialog* panel) {
        retype(control<QLineEdit>(edit, "episodeTitleField"), QStringLiteral("Seen By Tick"));
        EXPECT_EQ(control<QLineEdit>(edit, "episodeRunningTimeField")->text(), QString());  // none yet, not 0
        auto* seenIt = control<QCheckBox>(edit, "episodeSeenItButton");
        QTest::mouseClick(seenIt, Qt::LeftButton, {}, QPoint(8, seenIt->height() / 2));  // on the box itself
        ASSERT_EQ(seenIt->checkState(), Qt::Checked);
        uitest::saveScreenshot(panel, "edit-episode-seen-it");
        click(edit, "editEpisodePanel", "okButton");
    });
    press(edit, "addEpisodeButton");
    uitest::answerNextModal<QDialog>([this, edit](QDialog*) {
        retype(control<QLineEdit>(edit, "episodeTitleField"), QStringLiteral("Seen By Date"));
        EXPECT_EQ(control<QCheckBox>(edit, "episodeSeenItButton")->checkState(), Qt::Unchecked);
        retype(control<QComboBox>(edit, "episodeViewingYearBox"), QStringLiteral("2001"));
        EXPECT_EQ(control<QCheckBox>(edit, "episodeSeenItButton")->checkState(), Qt::Checked);
        click(edit, "editEpisodePanel", "okButton");
    });
    press(edit, "addEpisodeButton");
    // The movie's own check box and date are left alone.
    EXPECT_EQ(control<QComboBox>(edit, "viewingYearBox")->currentText(),
              QString::fromStdString(movieAt(0)->valueForKey("ViewingYear").stringValue()));
    click(edit, "okButton");
    ASSERT_FALSE(document_->editController());
    EXPECT_EQ(
        query(
            "SELECT Title || ' ' || SeenIt || ' ' || quote(RunningTime) || ' ' || coalesce(ViewingYear, '') || '-' || "
            "coalesce(ViewingMonth, '') || '-' || coalesce(ViewingDay, '') FROM Item WHERE Title LIKE 'Seen "
            "By %' ORDER BY Title"),
        "Seen By Date 1 NULL 2001--\nSeen By Tick 1 NULL " + platform::formatDate(today, "y") + "-" +
            platform::formatDate(today, "M") + "-" + platform::formatDate(today, "d") + "\n");
}

// The buttons that show only a picture or a check box, in the main window, the edit window and its episode panel,
// carry a name a screen reader can say: the one their tip or their caption gives.
TEST_F(EditWindowFieldsTest, ButtonsWithoutATitleAreNamedForScreenReaders) {
    // Every button of ours (those with an object name) that has no title of its own.
    auto unnamed = [](QWidget* window) {
        std::vector<std::string> found;
        for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
            const QString name = button->objectName();
            if (name.isEmpty() || name.startsWith(QStringLiteral("qt_")) || !button->text().isEmpty()) continue;
            if (button->accessibleName().isEmpty()) found.push_back(name.toStdString());
        }
        return found;
    };
    const std::pair<const char*, const char*> mainButtons[] = {{"foldersAscButton", "Folder sort order"},
                                                               {"collectionsMenuButton", "Collections"}};
    for (const auto& [name, spoken] : mainButtons) {
        auto* button = window_->findChild<QToolButton*>(QString::fromLatin1(name));
        ASSERT_TRUE(button) << name;
        EXPECT_EQ(button->accessibleName().toStdString(), spoken);
    }
    EXPECT_EQ(unnamed(window_.get()), std::vector<std::string>());

    CBEditItemWindow* edit = editDiscsOf(0, 1);
    ASSERT_TRUE(edit);
    EXPECT_EQ(control<QCheckBox>(edit, "seenItButton")->accessibleName(), QStringLiteral("Seen It"));
    EXPECT_EQ(unnamed(edit->window()), std::vector<std::string>());
    uitest::answerNextModal<QDialog>([this, edit, &unnamed](QDialog* panel) {
        EXPECT_EQ(control<QCheckBox>(edit, "episodeSeenItButton")->accessibleName(), QStringLiteral("Seen It"));
        EXPECT_EQ(unnamed(panel), std::vector<std::string>());
        click(edit, "editEpisodePanel", "cancelButton");
    });
    press(edit, "addEpisodeButton");
    click(edit, "cancelButton");
}

// Remove Episode and Move to Disc act on every selected episode.
TEST_F(EditWindowFieldsTest, RemoveAndMoveActOnEverySelectedEpisode) {
    CBMovie* movie = movieAt(1);
    ASSERT_TRUE(movie);
    CBEditItemWindow* edit = editDiscsOf(1, 2);
    ASSERT_TRUE(edit);
    edit->discSelector()->setCurrentIndex(0);
    for (const char* title : {"Ep 1", "Ep 2", "Ep 3", "Ep 4", "Ep 5"}) addEpisode(edit, QString::fromLatin1(title));
    CBEpisodesTable* table = edit->episodesTable();
    const int first = table->count() - 5;
    ASSERT_GE(first, 0);
    auto shown = [&] {
        QStringList titles;
        for (int row = first; row < table->count(); ++row)
            titles << table->item(row)->text().section(QStringLiteral("  "), 1);
        return titles.join(QLatin1Char(','));
    };

    // Ep 2 and Ep 4 removed at once; the episode that took the last one's place is chosen.
    table->selectRows({size_t(first + 1), size_t(first + 3)});
    press(edit, "removeEpisodeButton");
    EXPECT_EQ(shown(), QStringLiteral("Ep 1,Ep 3,Ep 5"));
    EXPECT_EQ(table->selectedRows(), std::vector<size_t>{size_t(first + 2)});

    // Ep 1 and Ep 5 to the last disc together.
    table->selectRows({size_t(first), size_t(first + 2)});
    auto* menu = find<QMenu>(edit, QStringLiteral("moveEpisodeToDiscMenu"));
    ASSERT_TRUE(menu);
    const QList<QAction*> items = menu->actions();
    ASSERT_GE(items.size(), 2);
    items.back()->trigger();
    EXPECT_EQ(shown(), QStringLiteral("Ep 3"));
    uitest::saveScreenshot(edit->window(), "edit-episodes-removed-and-moved");
    click(edit, "okButton");
    ASSERT_FALSE(document_->editController());
    const std::string discs = storedDiscs(movie);
    EXPECT_NE(discs.find("Ep 3\n"), std::string::npos) << discs;
    EXPECT_NE(discs.find("Ep 1,Ep 5\n"), std::string::npos) << discs;
    EXPECT_EQ(discs.find("Ep 2"), std::string::npos) << discs;
    EXPECT_EQ(discs.find("Ep 4"), std::string::npos) << discs;
    EXPECT_EQ(query("SELECT count(*) FROM Item WHERE Title IN ('Ep 2', 'Ep 4')"), "0\n");
}

// A member added to a cast whose stored ranks start at 1 takes a rank no other row has; every rank follows the
// table's order.
TEST_F(EditWindowFieldsTest, ACastMemberAddedTakesAnUnusedRankInTheTablesOrder) {
    CBMovie* movie = movieAt(0);
    ASSERT_TRUE(movie);
    std::vector<CBCast*> casts = movie->castsByRank();
    if (casts.size() < 2) {
        for (const char* name : {"Ann Imported", "Bo Imported"})
            movie->addCast(dynamic_cast<CBActor*>(CBItem::objectWithEntityName("Actor", "DisplayName", Value(name),
                                                                               document_->managedObjectContext().get())
                                                      .get()),
                           "");
        casts = movie->castsByRank();
    }
    ASSERT_GE(casts.size(), 2u);
    for (size_t i = 0; i < casts.size(); ++i) casts[i]->setValueForKey(Value(int64_t(i + 1)), "Rank");
    ASSERT_TRUE(document_->saveDocument());
    const std::string movieKey = "(SELECT _pk FROM Item WHERE _entity = " + entity("Movie") +
                                 " AND \"Index\" = " + std::to_string(movie->valueForKey("Index").integerValue()) + ")";
    const std::string ranks =
        "SELECT group_concat(Rank, ',') FROM (SELECT c.Rank FROM Item c WHERE c._entity = " + entity("Cast") +
        " AND c._to_Movie = " + movieKey + " ORDER BY c.Rank)";

    selectRows({0});
    CBEditItemWindow* edit = openWith("Edit…");
    ASSERT_TRUE(edit);
    showTab(edit, "tabCastCrew");
    auto* box = edit->window()->findChild<CBLazyComboBox*>(QStringLiteral("editableCastComboBox"));
    auto* add = edit->window()->findChild<QPushButton*>(QStringLiteral("editableCastButton"));
    ASSERT_TRUE(box && add);
    QTest::keyClicks(box, QStringLiteral("New Member"));
    QTest::mouseClick(add, Qt::LeftButton);
    auto* table = edit->window()->findChild<CBEditableTableView*>(QStringLiteral("editableCastTable"));
    ASSERT_TRUE(table);
    const int rows = table->model()->rowCount();
    EXPECT_EQ(table->model()->index(rows - 1, 2).data().toString(), QStringLiteral("New Member"));
    table->setFocus();
    click(edit, "okButton");
    ASSERT_FALSE(document_->editController());
    std::string expected;
    for (int i = 0; i < rows; ++i) expected += (i ? "," : "") + std::to_string(i);
    EXPECT_EQ(query(ranks), expected + "\n");
    ASSERT_FALSE(movie->castsByRank().empty());
    CBActor* last = movie->castsByRank().back()->actor();
    EXPECT_EQ(last ? last->displayName() : std::string(), "New Member");
}

// A movie without a running time or IMDb votes shows both fields empty, and OK keeps them empty.
TEST_F(EditWindowFieldsTest, NumbersAMovieDoesNotHaveShowEmpty) {
    CBMovie* movie = movieAt(1);
    ASSERT_TRUE(movie);
    for (const char* key : {"RunningTime", "imdbVotes"}) movie->setValueForKey(Value(), key);
    ASSERT_TRUE(document_->saveDocument());
    selectRows({1});
    CBEditItemWindow* edit = openWith("Edit…");
    ASSERT_TRUE(edit);
    for (const char* outlet : {"runningTimeField", "votesTextField"})
        EXPECT_EQ(control<QLineEdit>(edit, outlet)->text(), QString()) << outlet;
    QTest::keyClick(control<QLineEdit>(edit, "runningTimeField"), Qt::Key_Up);  // a step starts from none
    EXPECT_EQ(control<QLineEdit>(edit, "runningTimeField")->text(), QStringLiteral("1"));
    control<QLineEdit>(edit, "runningTimeField")->clear();
    click(edit, "okButton");
    ASSERT_FALSE(document_->editController());
    EXPECT_EQ(query("SELECT quote(RunningTime) || ' ' || quote(imdbVotes) FROM Item WHERE _entity = " +
                    entity("Movie") + " AND \"Index\" = " + std::to_string(movie->valueForKey("Index").integerValue())),
              "NULL NULL\n");
}

// The front cover's sync check box shows the stored flag, follows a front cover chosen or cleared, and is stored.
TEST_F(EditWindowFieldsTest, TheFrontCoversSyncFollowsTheCoverChosen) {
    CBMovie* movie = movieAt(0);
    ASSERT_TRUE(movie);
    movie->setValueForKey(Value(int64_t{0}), "syncFrontCover");
    ASSERT_TRUE(document_->saveDocument());
    selectRows({0});
    CBEditItemWindow* edit = openWith("Edit…");
    ASSERT_TRUE(edit && edit->movieWindow());
    showTab(edit, "tabImages");
    auto* sync = control<QCheckBox>(edit, "syncFrontCoverButton");
    ASSERT_TRUE(sync);
    EXPECT_TRUE(sync->isVisible());
    EXPECT_EQ(sync->checkState(), Qt::Unchecked);
    const std::string cover = folder_.file("front.jpg");
    edit->movieWindow()->images().setCover(1, cover);  // as a picture chosen or dropped sets it
    EXPECT_EQ(sync->checkState(), Qt::Checked);
    press(edit, "clearCover1");
    EXPECT_EQ(sync->checkState(), Qt::Unchecked);
    QTest::mouseClick(sync, Qt::LeftButton, {}, QPoint(8, sync->height() / 2));
    click(edit, "okButton");
    ASSERT_FALSE(document_->editController());
    EXPECT_EQ(query("SELECT syncFrontCover FROM Item WHERE _entity = " + entity("Movie") +
                    " AND \"Index\" = " + std::to_string(movie->valueForKey("Index").integerValue())),
              "1\n");
}

}  // namespace
}  // namespace trovex::ui
