// Windows opened over the edit window keep their own work apart from the edit's: the pick-list manager's value
// panel and its removal, then the edit's Cancel or OK, read back from the saved store.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QtTest/QTest>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "EditWindowFixture.h"
#include "PickListManagerDriver.h"
#include "UiTestSupport.h"
#include "core/browse/CBTableColumnSet.h"
#include "core/document/CBWindowReads.h"
#include "core/moviemodel/CBMovie.h"
#include "platform/store/ManagedObjectContext.h"
#include "support/ChildCase.h"
#include "ui/browse/CBMainListCells.h"
#include "ui/editing/CBEditListAdders.h"
#include "ui/picklists/CBLookupItemListWindow.h"

namespace trovex::ui {
namespace {

class EditWindowNestedWindowsTest : public EditWindowTest {
protected:
    void SetUp() override {
        installPickListWindows();
        ASSERT_NO_FATAL_FAILURE(EditWindowTest::SetUp());
        // The manager opens on the application's main database.
        CBApplication::shared().addDocument(document_);
    }
    void TearDown() override {
        if (document_) CBApplication::shared().removeDocument(document_.get());
        EditWindowTest::TearDown();
        removePickListWindows();
    }
    std::string stored(const std::string& query) const {
        return uitest::sqlite(*document_->documentStoreURLFromPath(document_->fileURL()), query);
    }
    // The saved movie's title and its number of discs, "title|discs"; movieID: its row.
    std::string storedTitleAndDiscs(const std::string& movieID) const {
        std::string row =
            stored(uitest::movieRows("\"Title\" || '|' || (SELECT COUNT(*) FROM \"Item\" d WHERE d._entity = "
                                     "(SELECT number FROM _entities WHERE name = 'Disc') AND "
                                     "d._to_Movie = \"Item\"._pk)") +
                   " AND _pk = " + movieID);
        if (!row.empty() && row.back() == '\n') row.pop_back();
        return row;
    }
    // The saved location's name of the movie of that row number, "-" for none.
    std::string storedLocationOf(const std::string& movieID) const {
        return stored(
            "SELECT coalesce(d.DisplayName, '-') FROM Item m LEFT JOIN Item l ON l._pk = m._to_Location "
            "LEFT JOIN Item d ON d._pk = l._to_Delegate WHERE m._pk = " +
            movieID);
    }
    // Every genre's name in the saved store.
    std::set<std::string> storedGenres() const {
        std::set<std::string> names;
        std::string lines = stored(
            "SELECT d.DisplayName FROM Item g JOIN Item d ON d._pk = g._to_Delegate WHERE "
            "g._entity = (SELECT number FROM _entities WHERE name = 'Genre')");
        for (size_t at = 0, end; at < lines.size(); at = end + 1) {
            end = lines.find('\n', at);
            if (end == std::string::npos) end = lines.size();
            names.insert(lines.substr(at, end - at));
        }
        return names;
    }
};

QTableView* managerValueTable(QWidget* manager) {
    return manager->findChild<QTableView*>(QStringLiteral("mainTableView"));
}

void selectManagerValues(QWidget* manager, const QStringList& names) {
    QTableView* table = managerValueTable(manager);
    table->clearSelection();
    for (const QString& name : names) {
        bool found = false;
        for (int row = 0; row < table->model()->rowCount(); ++row) {
            if (table->model()->index(row, 2).data().toString() != name) continue;
            table->selectionModel()->select(table->model()->index(row, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
            found = true;
        }
        EXPECT_TRUE(found) << name.toStdString();
    }
}

QDialog* openValuePanel(QWidget* manager) {
    for (QDialog* panel : manager->findChildren<QDialog*>())
        if (panel->isVisible()) return panel;
    return nullptr;
}

void clickNamedButton(QWidget* in, const char* name) {
    auto* button = in->findChild<QAbstractButton*>(QString::fromUtf8(name));
    ASSERT_NE(button, nullptr) << name;
    button->click();
}

void typeValueName(QDialog* panel, const QString& name) {
    auto* field = panel->findChild<QLineEdit*>(QStringLiteral("DisplayName"));
    ASSERT_NE(field, nullptr);
    field->setText(name);
    emit field->editingFinished();
}

// Renames Comedy to Farce in the manager's value panel, closed with its button named closeWith.
void renameComedyToFarce(QWidget* manager, const char* closeWith) {
    selectManagerValues(manager, {QStringLiteral("Comedy")});
    clickNamedButton(manager, "editButton");
    QDialog* panel = openValuePanel(manager);
    ASSERT_TRUE(panel);
    typeValueName(panel, QStringLiteral("Farce"));
    clickNamedButton(panel, closeWith);
}

// Every way the manager changes values while the edit is open, then the edit's Cancel and its OK: the edit's Cancel
// leaves the store as it was before the edit plus what the manager saved, its OK stores the edit the window shows
// besides that, and the manager's own Cancel takes back only its own change.
TEST_F(EditWindowNestedWindowsTest, ThePickListManagerKeepsItsWorkApartFromTheEdit) {
    struct Case {
        const char* name;
        std::function<void(QWidget* manager)> act;
        std::function<void(std::set<std::string>& genres)> change;  // what the manager does to the stored genres
    };
    const std::vector<Case> cases = {
        {"a value added with the panel's OK",
         [](QWidget* manager) {
             clickNamedButton(manager, "addButton");
             QDialog* panel = openValuePanel(manager);
             ASSERT_TRUE(panel);
             typeValueName(panel, QStringLiteral("Zombie Musical"));
             clickNamedButton(panel, "panelOKButton");
         },
         [](std::set<std::string>& genres) { genres.insert("Zombie Musical"); }},
        {"a value renamed with the panel's OK", [](QWidget* manager) { renameComedyToFarce(manager, "panelOKButton"); },
         [](std::set<std::string>& genres) {
             genres.erase("Comedy");
             genres.insert("Farce");
         }},
        {"a rename cancelled in the panel", [](QWidget* manager) { renameComedyToFarce(manager, "panelCancelButton"); },
         [](std::set<std::string>&) {}},
        {"a value in use removed",
         [this](QWidget* manager) {
             selectManagerValues(manager, {QStringLiteral("Mystery")});
             messages_.answerAlert(1);
             clickNamedButton(manager, "removeButton");
         },
         [](std::set<std::string>& genres) { genres.erase("Mystery"); }},
    };
    for (const Case& c : cases) {
        for (const bool ok : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (ok ? ", then the edit's OK" : ", then the edit's Cancel"));
            // A fresh collection for every case: each one changes the lists for good.
            ASSERT_NO_FATAL_FAILURE(TearDown());
            std::filesystem::remove_all(folder_.file("Edit.tqbx"));
            ASSERT_NO_FATAL_FAILURE(SetUp());
            selectRows({3});
            CBMovie* movie = movieAt(3);
            ASSERT_TRUE(movie);
            const std::string id = std::to_string(movie->savedKey());
            const std::string title = movie->title();
            const size_t discs = movie->discs().size();
            ASSERT_EQ(storedTitleAndDiscs(id), title + "|" + std::to_string(discs));
            std::set<std::string> genres = storedGenres();
            ASSERT_TRUE(genres.count("Comedy") && genres.count("Mystery") && genres.count("Drama"));
            c.change(genres);

            CBEditItemWindow* edit = openWith("Edit…");
            ASSERT_TRUE(edit);
            retype(control<QLineEdit>(edit, "titleField"), QStringLiteral("Changed In The Edit"));
            showTab(edit, "tabEpisodes");
            click(edit, "tabEpisodes", "addDiscButton");
            showTab(edit, "tabLists");

            bool ran = false;
            uitest::onNextPickListManager([&](QWidget* manager) {
                ran = true;
                c.act(manager);
                if (QDialog* panel = openValuePanel(manager)) clickNamedButton(panel, "panelCancelButton");
                clickNamedButton(manager, "okButton");
            });
            auto* editList = edit->window()->findChild<QPushButton*>(QStringLiteral("editLookup_genresProxy"));
            ASSERT_TRUE(editList && editList->isVisible());
            QTest::mouseClick(editList, Qt::LeftButton);
            ASSERT_TRUE(ran);
            ASSERT_EQ(document_->editController().get() != nullptr, true);
            // The edit window still shows the edit.
            EXPECT_EQ(control<QLineEdit>(edit, "titleField")->text(), QStringLiteral("Changed In The Edit"));

            click(edit, ok ? "okButton" : "cancelButton");
            EXPECT_FALSE(document_->editController());
            EXPECT_FALSE(document_->managedObjectContext()->hasChanges());
            EXPECT_EQ(storedTitleAndDiscs(id),
                      (ok ? std::string("Changed In The Edit") : title) + "|" + std::to_string(discs + (ok ? 1 : 0)));
            EXPECT_EQ(storedGenres(), genres);
            reloaded();
        }
    }
}

// The manager saves the document, and with it the edit's unfinished work: the edit's Cancel still asks before it
// discards that work, and takes it back from the store; an edit that changed nothing closes without a question.
TEST_F(EditWindowNestedWindowsTest, AnEditsCancelAsksAboutItsWorkAfterTheManagerSaved) {
    ASSERT_TRUE(
        platform::UserDefaults::standard().setObject(platform::Value(int64_t{1}), "kPreferencesConfirmOnCancel"));
    selectRows({3});
    CBMovie* movie = movieAt(3);
    ASSERT_TRUE(movie);
    const std::string id = std::to_string(movie->savedKey());
    const std::string before = storedTitleAndDiscs(id);

    CBEditItemWindow* edit = openWith("Edit…");
    ASSERT_TRUE(edit);
    click(edit, "cancelButton");
    ASSERT_FALSE(document_->editController());
    EXPECT_TRUE(messages_.alerts().empty()) << "nothing was changed";

    edit = openWith("Edit…");
    ASSERT_TRUE(edit);
    showTab(edit, "tabEpisodes");
    click(edit, "tabEpisodes", "addDiscButton");
    showTab(edit, "tabLists");
    uitest::onNextPickListManager([](QWidget* manager) { clickNamedButton(manager, "okButton"); });
    QTest::mouseClick(edit->window()->findChild<QPushButton*>(QStringLiteral("editLookup_genresProxy")),
                      Qt::LeftButton);

    messages_.answerAlert(0);  // "No": the edit stays open with its disc
    click(edit, "cancelButton");
    ASSERT_EQ(messages_.alerts().size(), 1u);
    EXPECT_EQ(messages_.alerts().back().message, "Cancel edit and discard your changes?");
    ASSERT_TRUE(document_->editController());
    messages_.answerAlert(1);  // "Yes"
    click(edit, "cancelButton");
    EXPECT_EQ(messages_.alerts().size(), 2u);
    EXPECT_FALSE(document_->editController());
    EXPECT_EQ(storedTitleAndDiscs(id), before);
}

// The location the edit shows, renamed in the manager, is no change of the edit's: Cancel closes without a question,
// and the movie keeps the location under its new name.
TEST_F(EditWindowNestedWindowsTest, AValueRenamedInTheManagerIsNoChangeOfTheEdits) {
    ASSERT_TRUE(
        platform::UserDefaults::standard().setObject(platform::Value(int64_t{1}), "kPreferencesConfirmOnCancel"));
    selectRows({3});
    CBMovie* movie = movieAt(3);
    ASSERT_TRUE(movie);
    const std::string id = std::to_string(movie->savedKey());
    const auto storedLocation = [&] {
        return stored(
            "SELECT d.DisplayName FROM Item m JOIN Item l ON l._pk = m._to_Location JOIN Item d ON d._pk = "
            "l._to_Delegate WHERE m._pk = " +
            id);
    };
    CBEditItemWindow* edit = openWith("Edit…");
    ASSERT_TRUE(edit);
    showTab(edit, "tabPersonal");
    retype(control<QComboBox>(edit, "locationBox"), QStringLiteral("Shelf B"));
    click(edit, "okButton");
    ASSERT_FALSE(document_->editController());
    ASSERT_EQ(storedLocation(), "Shelf B\n");

    edit = openWith("Edit…");
    ASSERT_TRUE(edit);
    showTab(edit, "tabPersonal");
    uitest::onNextPickListManager([](QWidget* manager) {
        selectManagerValues(manager, {QStringLiteral("Shelf B")});
        clickNamedButton(manager, "editButton");
        QDialog* panel = openValuePanel(manager);
        ASSERT_TRUE(panel);
        typeValueName(panel, QStringLiteral("Shelf C"));
        clickNamedButton(panel, "panelOKButton");
        clickNamedButton(manager, "okButton");
    });
    QTest::mouseClick(edit->window()->findChild<QToolButton*>(QStringLiteral("editLookup_locationBox")),
                      Qt::LeftButton);
    EXPECT_EQ(control<QComboBox>(edit, "locationBox")->currentText(), QStringLiteral("Shelf C"));
    click(edit, "cancelButton");
    EXPECT_TRUE(messages_.alerts().empty()) << "the edit changed nothing";
    EXPECT_FALSE(document_->editController());
    EXPECT_EQ(storedLocation(), "Shelf C\n");
}

// The location box follows the movie's value itself through the manager: renamed to a name that sorts elsewhere,
// and renamed while another value is removed or added, the box shows the value's new name, never the value now at
// its old place, and the store keeps it.
TEST_F(EditWindowNestedWindowsTest, ARenamedValueIsShownByItselfWhateverMovesInTheList) {
    struct Case {
        const char* name;
        std::function<void(QWidget* manager)> alsoDo;
    };
    const std::vector<Case> cases = {
        {"renamed alone", [](QWidget*) {}},
        {"with another removed",
         [this](QWidget* manager) {
             selectManagerValues(manager, {QStringLiteral("Shelf 1 Low")});
             messages_.answerAlert(1);  // "Delete anyway?": Yes
             clickNamedButton(manager, "removeButton");
         }},
        {"with another added",
         [](QWidget* manager) {
             clickNamedButton(manager, "addButton");
             QDialog* panel = openValuePanel(manager);
             EXPECT_TRUE(panel);
             if (!panel) return;
             typeValueName(panel, QStringLiteral("Shelf 0 Floor"));
             clickNamedButton(panel, "panelOKButton");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Three locations in use, the middle one the edited movie's.
        const std::vector<std::pair<int, QString>> held = {{4, QStringLiteral("Shelf 1 Low")},
                                                           {5, QStringLiteral("Shelf 9 High")},
                                                           {3, QStringLiteral("Shelf 5 Mid")}};
        for (const auto& [row, location] : held) {
            selectRows({row});
            CBEditItemWindow* edit = openWith("Edit…");
            ASSERT_TRUE(edit);
            showTab(edit, "tabPersonal");
            retype(control<QComboBox>(edit, "locationBox"), location);
            click(edit, "okButton");
            ASSERT_FALSE(document_->editController());
            reloaded();
        }
        CBMovie* movie = movieAt(3);
        ASSERT_TRUE(movie);
        const std::string id = std::to_string(movie->savedKey());
        const auto storedLocation = [&] { return storedLocationOf(id); };
        ASSERT_EQ(storedLocation(), "Shelf 5 Mid\n");
        selectRows({3});
        CBEditItemWindow* edit = openWith("Edit…");
        ASSERT_TRUE(edit);
        showTab(edit, "tabPersonal");
        // Each case's new name of its own: the names of the cases before stay in the list.
        const QString renamed = QStringLiteral("AAA Attic %1").arg(&c - cases.data());
        uitest::onNextPickListManager([&c, renamed](QWidget* manager) {
            // The manager is closed whatever fails here: left open, its modal loop would never end.
            selectManagerValues(manager, {QStringLiteral("Shelf 5 Mid")});
            clickNamedButton(manager, "editButton");
            if (QDialog* panel = openValuePanel(manager)) {
                typeValueName(panel, renamed);
                clickNamedButton(panel, "panelOKButton");
            } else {
                ADD_FAILURE() << "the value panel did not open";
            }
            c.alsoDo(manager);
            clickNamedButton(manager, "okButton");
        });
        QTest::mouseClick(edit->window()->findChild<QToolButton*>(QStringLiteral("editLookup_locationBox")),
                          Qt::LeftButton);
        EXPECT_EQ(control<QComboBox>(edit, "locationBox")->currentText(), renamed);
        click(edit, "okButton");
        EXPECT_FALSE(document_->editController());
        EXPECT_EQ(storedLocation(), renamed.toStdString() + "\n");
        reloaded();
    }
}

// The movie's language and its plot's language are values of one list: a value both boxes show, renamed in the
// manager opened from either box, is shown by its new name in both.
TEST_F(EditWindowNestedWindowsTest, AValueRenamedFromOneBoxIsFollowedByEveryBoxOfItsList) {
    struct Case {
        const char* from;
        const char* tab;
    };
    const Case cases[] = {{"languageBox", "tabMain"}, {"plotLanguageBox", "tabPlot"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        const int n = static_cast<int>(&c - cases);
        const QString name = QStringLiteral("Klingon %1").arg(n), renamed = QStringLiteral("Vulcan %1").arg(n);
        selectRows({3});
        CBEditItemWindow* edit = openWith("Edit…");
        ASSERT_TRUE(edit);
        showTab(edit, "tabMain");
        retype(control<QComboBox>(edit, "languageBox"), name);
        showTab(edit, "tabPlot");
        retype(control<QComboBox>(edit, "plotLanguageBox"), name);
        click(edit, "okButton");
        ASSERT_FALSE(document_->editController());
        reloaded();
        CBMovie* movie = movieAt(3);
        ASSERT_TRUE(movie);
        const std::string id = std::to_string(movie->savedKey());
        const auto storedLanguages = [&] {
            return stored(
                "SELECT coalesce(ld.DisplayName, '-') || '|' || coalesce(pd.DisplayName, '-') FROM Item m "
                "LEFT JOIN Item l ON l._pk = m._to_Language LEFT JOIN Item ld ON ld._pk = l._to_Delegate "
                "LEFT JOIN Item p ON p._pk = m._to_PlotLanguage LEFT JOIN Item pd ON pd._pk = p._to_Delegate "
                "WHERE m._pk = " +
                id);
        };
        ASSERT_EQ(storedLanguages(), name.toStdString() + "|" + name.toStdString() + "\n");

        selectRows({3});
        edit = openWith("Edit…");
        ASSERT_TRUE(edit);
        showTab(edit, c.tab);
        uitest::onNextPickListManager([name, renamed](QWidget* manager) {
            selectManagerValues(manager, {name});
            clickNamedButton(manager, "editButton");
            QDialog* panel = openValuePanel(manager);
            ASSERT_TRUE(panel);
            typeValueName(panel, renamed);
            clickNamedButton(panel, "panelOKButton");
            clickNamedButton(manager, "okButton");
        });
        QTest::mouseClick(
            edit->window()->findChild<QToolButton*>(QStringLiteral("editLookup_") + QString::fromUtf8(c.from)),
            Qt::LeftButton);
        EXPECT_EQ(control<QComboBox>(edit, "languageBox")->currentText(), renamed);
        EXPECT_EQ(control<QComboBox>(edit, "plotLanguageBox")->currentText(), renamed);
        click(edit, "okButton");
        EXPECT_FALSE(document_->editController());
        EXPECT_EQ(storedLanguages(), renamed.toStdString() + "|" + renamed.toStdString() + "\n");
        reloaded();
    }
}

// A barcode scanned while the manager is open over the edit is the edit's: the manager's save leaves it out of the
// store, the window shows it once the manager has closed, the edit's Cancel takes it back and its OK stores it.
TEST_F(EditWindowNestedWindowsTest, ABarcodeScannedWhileTheManagerIsOpenBelongsToTheEdit) {
    const std::string scanned = "400000099999";
    for (const bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "then the edit's OK" : "then the edit's Cancel");
        selectRows({3});
        CBMovie* movie = movieAt(3);
        ASSERT_TRUE(movie);
        const std::string id = std::to_string(movie->savedKey());
        const auto storedBarcode = [&] {
            return stored(uitest::movieRows("coalesce(\"UPC\", '-')") + " AND _pk = " + id);
        };
        const std::string before = storedBarcode();
        ASSERT_NE(before, scanned + "\n");

        CBEditItemWindow* edit = openWith("Edit…");
        ASSERT_TRUE(edit);
        showTab(edit, "tabLists");
        bool ran = false;
        uitest::onNextPickListManager([&](QWidget* manager) {
            ran = true;
            document_->receiveBarcodes({scanned});
            ASSERT_TRUE(uitest::pumpUntil([this] { return !document_->hasPendingBarcodeBatch(); }));
            // A value added and saved by the manager, with the scanned barcode waiting.
            clickNamedButton(manager, "addButton");
            QDialog* panel = openValuePanel(manager);
            ASSERT_TRUE(panel);
            typeValueName(panel, ok ? QStringLiteral("Scanned Noir") : QStringLiteral("Scanned Western"));
            clickNamedButton(panel, "panelOKButton");
            clickNamedButton(manager, "okButton");
        });
        QTest::mouseClick(edit->window()->findChild<QPushButton*>(QStringLiteral("editLookup_genresProxy")),
                          Qt::LeftButton);
        ASSERT_TRUE(ran);
        EXPECT_TRUE(storedGenres().count(ok ? "Scanned Noir" : "Scanned Western"));
        EXPECT_EQ(storedBarcode(), before) << "the manager saved the edit's barcode";
        EXPECT_EQ(control<QLineEdit>(edit, "barcodeTextField")->text(), QString::fromStdString(scanned));
        click(edit, ok ? "okButton" : "cancelButton");
        EXPECT_FALSE(document_->editController());
        EXPECT_EQ(storedBarcode(), ok ? scanned + "\n" : before);
        reloaded();
    }
}

// A barcode scanned while the manager's value panel is open over the edit is the edit's as well, however the panel
// closes: neither the panel's end nor the manager's save stores it, and the edit's OK does.
TEST_F(EditWindowNestedWindowsTest, ABarcodeScannedWhileAValuePanelIsOpenInTheManagerBelongsToTheEdit) {
    const std::string scanned = "400000099998";
    struct Close {
        const char* name;
        std::function<void(QDialog* panel)> close;
    };
    const std::vector<Close> closes = {
        {"Escape", [](QDialog* panel) { QTest::keyClick(panel, Qt::Key_Escape); }},
        {"close box", [](QDialog* panel) { panel->close(); }},
        {"OK", [](QDialog* panel) { clickNamedButton(panel, "panelOKButton"); }},
    };
    for (const Close& how : closes) {
        SCOPED_TRACE(how.name);
        const int row = 3 + static_cast<int>(&how - closes.data());
        selectRows({row});
        CBMovie* movie = movieAt(row);
        ASSERT_TRUE(movie);
        const std::string id = std::to_string(movie->savedKey());
        const auto storedBarcode = [&] {
            return stored(uitest::movieRows("coalesce(\"UPC\", '-')") + " AND _pk = " + id);
        };
        const std::string before = storedBarcode();
        ASSERT_NE(before, scanned + "\n");
        CBEditItemWindow* edit = openWith("Edit…");
        ASSERT_TRUE(edit);
        showTab(edit, "tabPersonal");
        bool ran = false;
        std::string whileTheManagerWasOpen;
        uitest::onNextPickListManager([&](QWidget* manager) {
            ran = true;
            if (!managerValueTable(manager)->model()->rowCount()) {
                clickNamedButton(manager, "addButton");
                QDialog* adding = openValuePanel(manager);
                ASSERT_TRUE(adding);
                typeValueName(adding, QStringLiteral("Shelf Q"));
                clickNamedButton(adding, "panelOKButton");
            }
            selectManagerValues(manager, {QStringLiteral("Shelf Q")});
            clickNamedButton(manager, "editButton");
            QDialog* panel = openValuePanel(manager);
            ASSERT_TRUE(panel);
            document_->receiveBarcodes({scanned});
            ASSERT_TRUE(uitest::pumpUntil([this] { return !document_->hasPendingBarcodeBatch(); }));
            how.close(panel);
            uitest::pumpFor(std::chrono::milliseconds(50));
            whileTheManagerWasOpen = storedBarcode();
            clickNamedButton(manager, "okButton");
        });
        QTest::mouseClick(edit->window()->findChild<QToolButton*>(QStringLiteral("editLookup_locationBox")),
                          Qt::LeftButton);
        ASSERT_TRUE(ran);
        EXPECT_EQ(whileTheManagerWasOpen, before) << "the panel's end stored the edit's barcode";
        EXPECT_EQ(storedBarcode(), before) << "the manager's save stored the edit's barcode";
        EXPECT_EQ(control<QLineEdit>(edit, "barcodeTextField")->text(), QString::fromStdString(scanned));
        click(edit, "okButton");
        EXPECT_FALSE(document_->editController());
        EXPECT_EQ(storedBarcode(), scanned + "\n");
        reloaded();
    }
}

// The location the edit shows, removed in the manager: the box shows none, as the movie now holds, and the edit's OK
// stores none.
TEST_F(EditWindowNestedWindowsTest, ALocationRemovedInTheManagerLeavesTheEditsBoxEmpty) {
    selectRows({3});
    CBMovie* movie = movieAt(3);
    ASSERT_TRUE(movie);
    const std::string id = std::to_string(movie->savedKey());
    const auto storedLocation = [&] { return storedLocationOf(id); };
    CBEditItemWindow* edit = openWith("Edit…");
    ASSERT_TRUE(edit);
    showTab(edit, "tabPersonal");
    retype(control<QComboBox>(edit, "locationBox"), QStringLiteral("Shelf B"));
    click(edit, "okButton");
    ASSERT_EQ(storedLocation(), "Shelf B\n");

    edit = openWith("Edit…");
    ASSERT_TRUE(edit);
    showTab(edit, "tabPersonal");
    ASSERT_EQ(control<QComboBox>(edit, "locationBox")->currentText(), QStringLiteral("Shelf B"));
    uitest::onNextPickListManager([this](QWidget* manager) {
        selectManagerValues(manager, {QStringLiteral("Shelf B")});
        messages_.answerAlert(1);  // "Delete anyway?": Yes
        clickNamedButton(manager, "removeButton");
        clickNamedButton(manager, "okButton");
    });
    QTest::mouseClick(edit->window()->findChild<QToolButton*>(QStringLiteral("editLookup_locationBox")),
                      Qt::LeftButton);
    ASSERT_EQ(storedLocation(), "-\n");
    EXPECT_EQ(control<QComboBox>(edit, "locationBox")->currentText(), QString());
    EXPECT_FALSE(listItems(control<QComboBox>(edit, "locationBox")).contains(QStringLiteral("Shelf B")));
    click(edit, "okButton");
    EXPECT_FALSE(document_->editController());
    EXPECT_EQ(storedLocation(), "-\n");
}

// What the manager saves is its own work alone: the program killed while the edit is still open, after the manager
// added a genre, leaves that genre in the store and nothing of the edit (its title and its added disc).
TEST_F(EditWindowNestedWindowsTest, AKillWhileTheEditIsOpenLeavesOnlyWhatTheManagerSaved) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The killed run is a process of its own with a collection of its own: it says where its store is.
    const char* reportVariable = "TROVEX_KILLED_EDIT_STORE";
    if (!std::getenv(reportVariable)) setenv(reportVariable, folder_.file("killed-store.txt").c_str(), 1);
    const std::string report = std::getenv(reportVariable);
    selectRows({3});
    CBMovie* movie = movieAt(3);
    ASSERT_TRUE(movie);
    const std::string id = std::to_string(movie->savedKey());
    const std::string before = storedTitleAndDiscs(id);
    ASSERT_FALSE(storedGenres().count("Kept Genre"));
    EXPECT_EXIT(
        {
            CBEditItemWindow* edit = openWith("Edit…");
            if (!edit) std::_Exit(2);
            retype(control<QLineEdit>(edit, "titleField"), QStringLiteral("Never Confirmed"));
            showTab(edit, "tabEpisodes");
            click(edit, "tabEpisodes", "addDiscButton");
            showTab(edit, "tabLists");
            uitest::onNextPickListManager([](QWidget* manager) {
                clickNamedButton(manager, "addButton");
                QDialog* panel = openValuePanel(manager);
                if (!panel) std::_Exit(3);
                typeValueName(panel, QStringLiteral("Kept Genre"));
                clickNamedButton(panel, "panelOKButton");
                clickNamedButton(manager, "okButton");
            });
            QTest::mouseClick(edit->window()->findChild<QPushButton*>(QStringLiteral("editLookup_genresProxy")),
                              Qt::LeftButton);
            if (!document_->editController()) std::_Exit(4);
            std::ofstream(report) << *document_->documentStoreURLFromPath(document_->fileURL());
            // Killed with the edit open: nothing closes, nothing is saved on the way out.
            raise(SIGKILL);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    unsetenv(reportVariable);
    std::ifstream in(report);
    std::string store;
    std::getline(in, store);
    ASSERT_FALSE(store.empty()) << "the killed run named no store";
    const std::string genres = uitest::sqlite(
        store,
        "SELECT COUNT(*) FROM Item g JOIN Item d ON d._pk = g._to_Delegate WHERE g._entity = (SELECT number FROM "
        "_entities WHERE name = 'Genre') AND d.DisplayName = 'Kept Genre'");
    EXPECT_EQ(genres, "1\n") << "the manager's own work is saved";
    EXPECT_EQ(uitest::sqlite(store, uitest::movieRows("\"Title\" || '|' || (SELECT COUNT(*) FROM \"Item\" d WHERE "
                                                      "d._entity = (SELECT number FROM _entities WHERE name = "
                                                      "'Disc') AND d._to_Movie = \"Item\"._pk)") +
                                        " AND _pk = " + id),
              before + "\n")
        << "nothing of the open edit is stored";
    // The killed run's own folder is left for this one to remove.
    const std::filesystem::path killedFolder = std::filesystem::path(store).parent_path().parent_path();
    std::error_code ignored;
    if (killedFolder != std::filesystem::path(folder_.path())) std::filesystem::remove_all(killedFolder, ignored);
}

// What the edit shows and holds typed stays while the manager opened over it gives back what it read, and while the
// movies themselves are given back (as a window closing over the edit gives back what it read): OK stores the typed
// title and location, for one movie and for several.
TEST_F(EditWindowNestedWindowsTest, TypedTextOutlivesTheMoviesBeingGivenBackUnderTheEdit) {
    struct Case {
        const char* command;
        std::vector<int> rows;
        bool retitles;
    };
    const std::vector<Case> cases = {{"Edit…", {3}, true}, {"Edit Multiple…", {1, 2}, false}};
    platform::ManagedObjectContext& context = *document_->managedObjectContext();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const QString place = QStringLiteral("Typed Place %1").arg(&c - cases.data());
        selectRows(c.rows);
        std::vector<std::string> ids;
        std::vector<std::shared_ptr<CBMovie>> edited;
        for (int row : c.rows) {
            ids.push_back(std::to_string(movieAt(row)->savedKey()));
            edited.push_back(movieAt(row)->as<CBMovie>());
        }
        CBEditItemWindow* edit = openWith(c.command);
        ASSERT_TRUE(edit);
        if (c.retitles) retype(control<QLineEdit>(edit, "titleField"), QStringLiteral("Typed Title"));
        showTab(edit, "tabPersonal");
        retype(control<QComboBox>(edit, "locationBox"), place);
        showTab(edit, "tabLists");
        const QString genre = QStringLiteral("Manager Genre %1").arg(&c - cases.data());
        uitest::onNextPickListManager([genre](QWidget* manager) {
            clickNamedButton(manager, "addButton");
            QDialog* panel = openValuePanel(manager);
            ASSERT_TRUE(panel);
            typeValueName(panel, genre);
            clickNamedButton(panel, "panelOKButton");
            clickNamedButton(manager, "okButton");
        });
        QTest::mouseClick(edit->window()->findChild<QPushButton*>(QStringLiteral("editLookup_genresProxy")),
                          Qt::LeftButton);
        uitest::pumpFor(std::chrono::milliseconds(200));
        (void)context.turnIntoFaults(context.readSavedObjects(), CBWindowReads::kFaultBatchSize);
        uitest::pumpFor(std::chrono::milliseconds(200));
        showTab(edit, "tabPersonal");
        EXPECT_EQ(control<QComboBox>(edit, "locationBox")->currentText(), place);
        click(edit, "okButton");
        ASSERT_TRUE(uitest::pumpUntil([this] { return !document_->editController(); }));
        uitest::pumpFor(std::chrono::milliseconds(200));  // the closed window gives back what it read
        // Given back once more after the edit: each reads its row, and its location's name, again when asked.
        (void)context.turnIntoFaults(context.readSavedObjects(), CBWindowReads::kFaultBatchSize);
        EXPECT_TRUE(edited.front()->isFault());
        for (size_t i = 0; i < ids.size(); ++i) {
            EXPECT_EQ(storedLocationOf(ids[i]), place.toStdString() + "\n") << ids[i];
            EXPECT_EQ(edited[i]->valueForKey("locationString").stringValue(), place.toStdString());
        }
        if (c.retitles) {
            EXPECT_EQ(stored("SELECT Title FROM Item WHERE _pk = " + ids[0]), "Typed Title\n");
        }
        EXPECT_FALSE(context.hasChanges());
    }
}

// Set in the child run of a value removed while the edit shows it.
constexpr const char* kRemovedValueRun = "TROVEX_REMOVED_VALUE_RUN";

// In the child: a genre in use removed in the manager opened from the edit's Genre list. The list drops its row (a
// row left behind, ticked, would end the program), and the edit's OK stores the title typed before.
TEST_F(EditWindowNestedWindowsTest, DISABLED_AGenreRemovedInTheManagerLeavesTheEditsList) {
    if (!std::getenv(kRemovedValueRun)) GTEST_SKIP() << "runs in the child its test starts";
    ASSERT_TRUE(storedGenres().count("Mystery"));
    selectRows({3});
    CBMovie* movie = movieAt(3);
    ASSERT_TRUE(movie);
    const std::string id = std::to_string(movie->savedKey());
    CBEditItemWindow* edit = openWith("Edit…");
    ASSERT_TRUE(edit);
    retype(control<QLineEdit>(edit, "titleField"), QStringLiteral("Typed Before The Manager"));
    showTab(edit, "tabLists");
    QListWidget* genres = edit->relationList("genresProxy");
    ASSERT_TRUE(genres);
    const int rowsBefore = genres->count();
    uitest::onNextPickListManager([this](QWidget* manager) {
        selectManagerValues(manager, {QStringLiteral("Mystery")});
        messages_.answerAlert(1);  // "Delete anyway?": Yes
        clickNamedButton(manager, "removeButton");
        clickNamedButton(manager, "okButton");
    });
    QTest::mouseClick(edit->window()->findChild<QPushButton*>(QStringLiteral("editLookup_genresProxy")),
                      Qt::LeftButton);
    ASSERT_FALSE(storedGenres().count("Mystery"));
    genres = edit->relationList("genresProxy");
    EXPECT_EQ(genres->count(), rowsBefore - 1);
    for (int row = 0; row < genres->count(); ++row) {
        QListWidgetItem* item = genres->item(row);
        const bool stale = item->text().isEmpty() || item->text() == QStringLiteral("Mystery");
        EXPECT_FALSE(stale) << "row " << row << " still stands for the removed value";
        // Ticked as a person would: a row of a removed value must not end the program.
        if (stale && item->checkState() != Qt::Checked) item->setCheckState(Qt::Checked);
    }
    EXPECT_EQ(control<QLineEdit>(edit, "titleField")->text(), QStringLiteral("Typed Before The Manager"));
    click(edit, "okButton");
    EXPECT_FALSE(document_->editController());
    EXPECT_EQ(storedTitleAndDiscs(id).substr(0, storedTitleAndDiscs(id).find('|')), "Typed Before The Manager");
    EXPECT_FALSE(storedGenres().count("Mystery"));
}

// A value removed in the manager opened from the edit window leaves the main list as well, whether the edit then
// ends with OK or with Cancel.
TEST_F(EditWindowNestedWindowsTest, AGenreRemovedInTheManagerOverTheEditLeavesTheMainList) {
    auto listShows = [this](const QString& text) {
        reloaded();
        QAbstractItemModel* model = window_->listModel();
        EXPECT_GT(model->rowCount(), 0);
        int genres = -1;
        for (int column = 0; column < model->columnCount(); ++column)
            if (model->headerData(column, Qt::Horizontal).toString() == QStringLiteral("Genre")) genres = column;
        EXPECT_GE(genres, 0) << "the list shows no Genre column";
        for (int row = 0; genres >= 0 && row < model->rowCount(); ++row)
            if (model->index(row, genres).data(Qt::DisplayRole).toString().split(QStringLiteral("; ")).contains(text))
                return true;
        return false;
    };
    for (const char* closeWith : {"cancelButton", "okButton"}) {
        SCOPED_TRACE(closeWith);
        QString genre;
        for (const char* name : {"Mystery", "Action", "Sci-Fi", "Horror", "Documentary", "Thriller"})
            if (genre.isEmpty() && listShows(QString::fromUtf8(name))) genre = QString::fromUtf8(name);
        ASSERT_FALSE(genre.isEmpty()) << "no genre left in the list";
        selectRows({0});
        CBEditItemWindow* edit = openWith("Edit…");
        ASSERT_TRUE(edit);
        showTab(edit, "tabLists");
        uitest::onNextPickListManager([this, genre](QWidget* manager) {
            selectManagerValues(manager, {genre});
            messages_.answerAlert(1);  // "Delete anyway?": Yes
            clickNamedButton(manager, "removeButton");
            clickNamedButton(manager, "okButton");
        });
        QTest::mouseClick(edit->window()->findChild<QPushButton*>(QStringLiteral("editLookup_genresProxy")),
                          Qt::LeftButton);
        ASSERT_FALSE(storedGenres().count(genre.toStdString()));
        click(edit, closeWith);
        EXPECT_FALSE(document_->editController());
        uitest::pumpFor(std::chrono::milliseconds(300));
        EXPECT_FALSE(listShows(genre)) << genre.toStdString() << " is still in the main list";
    }
}

// The rows of the genres linked to the saved movie of that row number.
std::string genreLinksOfMovieQuery(const std::string& movieID) {
    return "SELECT \"source\" FROM \"_link_Genre_Movies\" WHERE \"destination\" = " + movieID;
}

// Ticks the genre of that name in the edit's Genre list, as a person clicks its box.
void tickGenre(CBEditItemWindow* edit, const QString& name) {
    QListWidget* genres = edit->relationList("genresProxy");
    ASSERT_TRUE(genres);
    for (int row = 0; row < genres->count(); ++row) {
        if (genres->item(row)->text() != name) continue;
        genres->item(row)->setCheckState(Qt::Checked);
        return;
    }
    QStringList shown;
    for (int row = 0; row < genres->count(); ++row)
        shown << genres->item(row)->text() + "=" + QString::number(genres->item(row)->checkState());
    FAIL() << name.toStdString() << " is not in the edit's Genre list: " << shown.join(", ").toStdString();
}

// Opens the manager from the edit's Genre list and runs the script in it.
void roundInTheGenreManager(CBEditItemWindow* edit, std::function<void(QWidget* manager)> script) {
    bool ran = false;
    uitest::onNextPickListManager([&ran, script](QWidget* manager) {
        ran = true;
        script(manager);
    });
    QTest::mouseClick(edit->window()->findChild<QPushButton*>(QStringLiteral("editLookup_genresProxy")),
                      Qt::LeftButton);
    EXPECT_TRUE(ran);
}

// Rounds in the manager after one that removed a value the edit had ticked: each later save of the manager still
// leaves the edit's own work (its title, a genre it ticked) out of the store, so a program killed while the edit is
// open keeps only what the manager confirmed; the edit's OK then stores it all.
TEST_F(EditWindowNestedWindowsTest, LaterManagerRoundsAfterARemovalStillLeaveTheEditsWorkOutOfTheStore) {
    selectRows({3});
    CBMovie* movie = movieAt(3);
    ASSERT_TRUE(movie);
    const std::string id = std::to_string(movie->savedKey());
    const std::string before = storedTitleAndDiscs(id);
    CBEditItemWindow* edit = openWith("Edit…");
    ASSERT_TRUE(edit);
    showTab(edit, "tabLists");
    QListWidget* genres = edit->relationList("genresProxy");
    ASSERT_TRUE(genres);
    QString doomed;
    for (int row = 0; row < genres->count() && doomed.isEmpty(); ++row)
        if (genres->item(row)->checkState() == Qt::Unchecked) doomed = genres->item(row)->text();
    ASSERT_FALSE(doomed.isEmpty());
    ASSERT_NO_FATAL_FAILURE(tickGenre(edit, doomed));
    roundInTheGenreManager(edit, [this, doomed](QWidget* manager) {
        selectManagerValues(manager, {doomed});
        messages_.answerAlert(1);  // "Delete anyway?": Yes
        clickNamedButton(manager, "removeButton");
        clickNamedButton(manager, "okButton");
    });
    ASSERT_FALSE(storedGenres().count(doomed.toStdString()));

    retype(control<QLineEdit>(edit, "titleField"), QStringLiteral("Never Confirmed"));
    QLineEdit* newGenre = edit->listAdders()->field("genresProxy");
    ASSERT_TRUE(newGenre);
    QTest::keyClicks(newGenre, QStringLiteral("KILL2G"));
    QTest::keyClick(newGenre, Qt::Key_Return);
    for (int round = 0; round < 2; ++round)
        roundInTheGenreManager(edit, [](QWidget* manager) { clickNamedButton(manager, "okButton"); });

    // What a kill now would leave: the store as it is, with the edit still open, once what the rounds started is done.
    uitest::pumpFor(std::chrono::milliseconds(3000));
    EXPECT_EQ(storedTitleAndDiscs(id), before) << "the edit's title reached the store";
    const std::string kill2gLinks = stored(
        "SELECT COUNT(*) FROM Item g JOIN Item d ON d._pk = g._to_Delegate WHERE g._entity = (SELECT number FROM "
        "_entities WHERE name = 'Genre') AND d.DisplayName = 'KILL2G' AND g._pk IN (" +
        genreLinksOfMovieQuery(id) + ")");
    EXPECT_EQ(kill2gLinks, "0\n") << "the genre the edit ticked is linked in the store before the edit's OK";

    click(edit, "okButton");
    EXPECT_FALSE(document_->editController());
    EXPECT_EQ(storedTitleAndDiscs(id).substr(0, storedTitleAndDiscs(id).find('|')), "Never Confirmed");
    EXPECT_EQ(stored("SELECT COUNT(*) FROM Item g JOIN Item d ON d._pk = g._to_Delegate WHERE g._entity = (SELECT "
                     "number FROM _entities WHERE name = 'Genre') AND d.DisplayName = 'KILL2G' AND g._pk IN (" +
                     genreLinksOfMovieQuery(id) + ")"),
              "1\n");
}

// The same with a removed genre other movies hold (the removal takes it from them, after "still in use"), and later
// rounds that change something of their own: each round saves only its own work.
TEST_F(EditWindowNestedWindowsTest, LaterRoundsAfterRemovingAGenreOtherMoviesHeldStillLeaveTheEditsWorkOut) {
    selectRows({3});
    CBMovie* movie = movieAt(3);
    ASSERT_TRUE(movie);
    const std::string id = std::to_string(movie->savedKey());
    const std::string before = storedTitleAndDiscs(id);
    std::string doomedName = stored(
        "SELECT d.DisplayName FROM Item g JOIN Item d ON d._pk = g._to_Delegate WHERE g._entity = (SELECT number "
        "FROM _entities WHERE name = 'Genre') AND g._pk IN (SELECT \"source\" FROM \"_link_Genre_Movies\" WHERE "
        "\"destination\" != " +
        id + ") AND g._pk NOT IN (" + genreLinksOfMovieQuery(id) + ") LIMIT 1");
    ASSERT_FALSE(doomedName.empty()) << "no genre of another movie";
    doomedName.pop_back();
    const QString doomed = QString::fromStdString(doomedName);
    CBEditItemWindow* edit = openWith("Edit…");
    ASSERT_TRUE(edit);
    showTab(edit, "tabLists");
    ASSERT_NO_FATAL_FAILURE(tickGenre(edit, doomed));
    retype(control<QLineEdit>(edit, "titleField"), QStringLiteral("Typed Before"));
    roundInTheGenreManager(edit, [this, doomed](QWidget* manager) {
        selectManagerValues(manager, {doomed});
        messages_.answerAlert(1);  // "Delete anyway?": Yes
        clickNamedButton(manager, "removeButton");
        clickNamedButton(manager, "okButton");
    });
    ASSERT_FALSE(storedGenres().count(doomedName));
    EXPECT_EQ(storedTitleAndDiscs(id), before) << "the removal round stored the edit's title";

    retype(control<QLineEdit>(edit, "titleField"), QStringLiteral("Never Confirmed"));
    QLineEdit* newGenre = edit->listAdders()->field("genresProxy");
    ASSERT_TRUE(newGenre);
    QTest::keyClicks(newGenre, QStringLiteral("KILL2G"));
    QTest::keyClick(newGenre, Qt::Key_Return);
    const QStringList added = {QStringLiteral("Round One"), QStringLiteral("Round Two")};
    for (const QString& value : added) {
        roundInTheGenreManager(edit, [value](QWidget* manager) {
            clickNamedButton(manager, "addButton");
            QDialog* adding = openValuePanel(manager);
            ASSERT_TRUE(adding);
            typeValueName(adding, value);
            clickNamedButton(adding, "panelOKButton");
            clickNamedButton(manager, "okButton");
        });
        EXPECT_TRUE(storedGenres().count(value.toStdString())) << value.toStdString();
    }
    uitest::pumpFor(std::chrono::milliseconds(1500));
    EXPECT_EQ(storedTitleAndDiscs(id), before) << "the edit's title reached the store";
    const std::string kill2gLinks =
        "SELECT COUNT(*) FROM Item g JOIN Item d ON d._pk = g._to_Delegate WHERE g._entity = (SELECT number FROM "
        "_entities WHERE name = 'Genre') AND d.DisplayName = 'KILL2G' AND g._pk IN (" +
        genreLinksOfMovieQuery(id) + ")";
    EXPECT_EQ(stored(kill2gLinks), "0\n") << "the genre the edit added is linked in the store before the edit's OK";
    messages_.answerAlert(1);  // "Yes": the edit's work goes
    click(edit, "cancelButton");
    EXPECT_FALSE(document_->editController());
    EXPECT_EQ(storedTitleAndDiscs(id), before);
    EXPECT_EQ(stored(kill2gLinks), "0\n");
}

TEST_F(EditWindowNestedWindowsTest, AGenreRemovedInTheManagerCanNoLongerBeTickedInTheEdit) {
    const std::string log = folder_.file("removed-value.log");
    const int status =
        testsupport::runCaseInChild("EditWindowNestedWindowsTest.DISABLED_AGenreRemovedInTheManagerLeavesTheEditsList",
                                    {{kRemovedValueRun, "1"}}, folder_.path(), log);
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(status, 0) << text.str();
}

// The manager opened from a box's "Edit…" opens the box's value in its panel by itself a moment after it shows; closed
// before that moment (OK or Escape, once or twice in a row), no panel opens afterwards over the edit window, and the
// edit goes on.
TEST_F(EditWindowNestedWindowsTest, TheManagersOwnValuePanelOpensOnlyWhileTheManagerIsOpen) {
    selectRows({3});
    CBEditItemWindow* edit = openWith("Edit…");
    ASSERT_TRUE(edit);
    showTab(edit, "tabPersonal");
    retype(control<QComboBox>(edit, "locationBox"), QStringLiteral("Shelf B"));
    click(edit, "okButton");
    ASSERT_FALSE(document_->editController());
    edit = openWith("Edit…");
    ASSERT_TRUE(edit);
    showTab(edit, "tabPersonal");
    QWidget* editWindow = QApplication::activeModalWidget();
    ASSERT_TRUE(editWindow);
    const auto anyValuePanelShown = [] {
        for (QWidget* top : QApplication::topLevelWidgets())
            for (QDialog* dialog : top->findChildren<QDialog*>())
                if (dialog->isVisible() && dialog->findChild<QLineEdit*>(QStringLiteral("DisplayName"))) return true;
        return false;
    };
    // Runs script on the manager once it is up. The manager opens the box's value in a panel of its own a moment
    // after it shows; on a busy machine that can come before this timer does, and the script is then handed the
    // panel that came first (never left waiting on a manager that is no longer the window in front).
    const auto onManagerShown = [](std::function<void(QWidget * manager, QDialog * panelFirst)> script) {
        auto* timer = new QTimer(QCoreApplication::instance());
        QObject::connect(timer, &QTimer::timeout, timer, [timer, script] {
            QWidget* front = QApplication::activeModalWidget();
            QWidget* manager = front;
            while (manager && manager->objectName() != QStringLiteral("LookupItemList"))
                manager = manager->parentWidget();
            if (!manager || !manager->isVisible()) return;
            timer->stop();
            timer->deleteLater();
            script(manager, front == manager ? nullptr : qobject_cast<QDialog*>(front));
        });
        timer->start(0);
    };
    const auto openManager = [&] {
        QTest::mouseClick(edit->window()->findChild<QToolButton*>(QStringLiteral("editLookup_locationBox")),
                          Qt::LeftButton);
    };
    const auto closeWithOK = [](QWidget* manager) { clickNamedButton(manager, "okButton"); };
    const auto closeWithEscape = [](QWidget* manager) {
        QTest::keyClick(manager, Qt::Key_Escape);
        // Escape that did not end the manager's loop would leave the test waiting: OK ends it, and the check fails.
        if (manager->isVisible()) return;
        QTimer::singleShot(2000, manager, [manager] {
            ADD_FAILURE() << "Escape hid the manager without ending it";
            manager->show();
            clickNamedButton(manager, "okButton");
        });
    };
    struct Case {
        const char* name;
        std::function<void(QWidget*)> close;
        int times;
    };
    const Case cases[] = {{"OK", closeWithOK, 1}, {"Escape", closeWithEscape, 1}, {"OK twice", closeWithOK, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case needs the manager closed before its panel opens; where the machine is too slow for that, the
        // case is tried again, and only said to be unreached after a few tries, since nothing then was wrong.
        bool reached = false;
        for (int attempt = 0; attempt < 5 && !reached; ++attempt) {
            reached = true;
            for (int i = 0; i < c.times; ++i) {
                bool ran = false;
                onManagerShown([&](QWidget* manager, QDialog* panelFirst) {
                    ran = true;
                    if (panelFirst) {
                        reached = false;
                        clickNamedButton(panelFirst, "panelCancelButton");
                    }
                    c.close(manager);
                });
                openManager();
                ASSERT_TRUE(ran);
            }
            QTest::qWait(300);
            EXPECT_FALSE(anyValuePanelShown());
            EXPECT_EQ(QApplication::activeModalWidget(), editWindow);
            ASSERT_TRUE(document_->editController());
        }
        if (!reached)
            std::cout << "[ NOTE ] " << c.name << ": the panel always opened before the manager could close\n";
    }

    // Left open, the manager opens the box's value in its panel by itself.
    QString shownInPanel;
    onManagerShown([&](QWidget* manager, QDialog* panelFirst) {
        QDialog* panel = panelFirst;
        for (int waited = 0; waited < 2000 && !panel; waited += 10) {
            QTest::qWait(10);
            panel = openValuePanel(manager);
        }
        EXPECT_TRUE(panel) << "no panel opened by itself";
        if (panel) {
            if (auto* name = panel->findChild<QLineEdit*>(QStringLiteral("DisplayName"))) shownInPanel = name->text();
            clickNamedButton(panel, "panelCancelButton");
        }
        clickNamedButton(manager, "okButton");
    });
    openManager();
    EXPECT_EQ(shownInPanel, QStringLiteral("Shelf B"));
    EXPECT_FALSE(anyValuePanelShown());
    click(edit, "cancelButton");
    EXPECT_FALSE(document_->editController());
}

// The main window as the program makes it: coming to the front, it saves what changed.
class EditWindowOverASavingMainWindowTest : public EditWindowNestedWindowsTest {
protected:
    CBLayoutWindowController::Commands mainWindowCommands() override {
        CBLayoutWindowController::Commands commands;
        commands.saveDocument = [this] { (void)document_->saveDocument(nullptr); };
        return commands;
    }
};

// The main window comes to the front while the edit is still open (a click on it, or the window manager handing it
// the focus as the manager over the edit closes), after manager rounds over the edit: one removing a genre the edit
// had ticked, one with no change after the edit added a genre, one with a barcode scanned while a value panel was
// open in it. The program killed then keeps what the manager saved and nothing of the edit.
TEST_F(EditWindowOverASavingMainWindowTest, TheMainWindowComingToTheFrontStoresNothingOfAnOpenEdit) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string scanned = "400000099997";
    const char* reportVariable = "TROVEX_FRONT_MAIN_WINDOW_STORE";
    if (!std::getenv(reportVariable)) setenv(reportVariable, folder_.file("front-store.txt").c_str(), 1);
    const std::string report = std::getenv(reportVariable);
    selectRows({3});
    CBMovie* movie = movieAt(3);
    ASSERT_TRUE(movie);
    const std::string id = std::to_string(movie->savedKey());
    const auto barcodeQuery = [&] { return uitest::movieRows("coalesce(\"UPC\", '-')") + " AND _pk = " + id; };
    const std::string barcodeBefore = stored(barcodeQuery());
    ASSERT_NE(barcodeBefore, scanned + "\n");
    const std::string titleBefore = storedTitleAndDiscs(id);
    EXPECT_EXIT(
        {
            CBEditItemWindow* edit = openWith("Edit…");
            if (!edit) std::_Exit(2);
            showTab(edit, "tabLists");
            QListWidget* genres = edit->relationList("genresProxy");
            QString doomed;
            for (int row = 0; genres && row < genres->count() && doomed.isEmpty(); ++row)
                if (genres->item(row)->checkState() == Qt::Unchecked) doomed = genres->item(row)->text();
            if (doomed.isEmpty()) std::_Exit(3);
            tickGenre(edit, doomed);
            roundInTheGenreManager(edit, [this, doomed](QWidget* manager) {
                selectManagerValues(manager, {doomed});
                messages_.answerAlert(1);  // "Delete anyway?": Yes
                clickNamedButton(manager, "removeButton");
                clickNamedButton(manager, "okButton");
            });
            retype(control<QLineEdit>(edit, "titleField"), QStringLiteral("Never Confirmed"));
            QLineEdit* newGenre = edit->listAdders()->field("genresProxy");
            if (!newGenre) std::_Exit(4);
            QTest::keyClicks(newGenre, QStringLiteral("KILL2G"));
            QTest::keyClick(newGenre, Qt::Key_Return);
            roundInTheGenreManager(edit, [](QWidget* manager) { clickNamedButton(manager, "okButton"); });

            showTab(edit, "tabPersonal");
            uitest::onNextPickListManager([this, &scanned](QWidget* manager) {
                clickNamedButton(manager, "addButton");
                QDialog* adding = openValuePanel(manager);
                if (!adding) std::_Exit(5);
                typeValueName(adding, QStringLiteral("Shelf Front"));
                clickNamedButton(adding, "panelOKButton");
                selectManagerValues(manager, {QStringLiteral("Shelf Front")});
                clickNamedButton(manager, "editButton");
                QDialog* panel = openValuePanel(manager);
                if (!panel) std::_Exit(6);
                document_->receiveBarcodes({scanned});
                if (!uitest::pumpUntil([this] { return !document_->hasPendingBarcodeBatch(); })) std::_Exit(7);
                QTest::keyClick(panel, Qt::Key_Escape);
                clickNamedButton(manager, "okButton");
            });
            QTest::mouseClick(edit->window()->findChild<QToolButton*>(QStringLiteral("editLookup_locationBox")),
                              Qt::LeftButton);
            if (control<QLineEdit>(edit, "barcodeTextField")->text() != QString::fromStdString(scanned)) std::_Exit(8);

            window_->activateWindow();
            if (!uitest::pumpUntil([this] { return window_->isActiveWindow(); })) std::_Exit(9);
            uitest::pumpFor(std::chrono::milliseconds(100));
            if (!document_->editController()) std::_Exit(10);
            std::ofstream(report) << *document_->documentStoreURLFromPath(document_->fileURL());
            // Killed with the edit open: nothing closes, nothing is saved on the way out.
            raise(SIGKILL);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    unsetenv(reportVariable);
    std::ifstream in(report);
    std::string store;
    std::getline(in, store);
    ASSERT_FALSE(store.empty()) << "the killed run named no store";
    EXPECT_EQ(uitest::sqlite(store,
                             "SELECT COUNT(*) FROM Item g JOIN Item d ON d._pk = g._to_Delegate WHERE "
                             "g._entity = (SELECT number FROM _entities WHERE name = 'Genre') AND "
                             "d.DisplayName = 'KILL2G'"),
              "0\n")
        << "the genre the edit added is stored";
    EXPECT_EQ(uitest::sqlite(store, barcodeQuery()), barcodeBefore) << "the barcode scanned into the edit is stored";
    EXPECT_EQ(uitest::sqlite(store, uitest::movieRows("\"Title\" || '|' || (SELECT COUNT(*) FROM \"Item\" d WHERE "
                                                      "d._entity = (SELECT number FROM _entities WHERE name = "
                                                      "'Disc') AND d._to_Movie = \"Item\"._pk)") +
                                        " AND _pk = " + id),
              titleBefore + "\n");
    // What the manager confirmed is stored.
    EXPECT_EQ(uitest::sqlite(store,
                             "SELECT COUNT(*) FROM Item l JOIN Item d ON d._pk = l._to_Delegate WHERE "
                             "l._entity = (SELECT number FROM _entities WHERE name = 'Location') AND "
                             "d.DisplayName = 'Shelf Front'"),
              "1\n");
    const std::filesystem::path killedFolder = std::filesystem::path(store).parent_path().parent_path();
    std::error_code ignored;
    if (killedFolder != std::filesystem::path(folder_.path())) std::filesystem::remove_all(killedFolder, ignored);
}

// What a person does to the main window while the edit window is open over it, given as the window system gives it:
// to the main window's own windows, the main window brought to the front first as a click on it does under a window
// manager. Each acts when no edit is open (a rating's stars, Save, Duplicate, the choice a dropped cover asks for;
// all but the stars store the collection at once); under the edit, which is modal to the main window, none acts. A
// kill then leaves the edit's ticked genre out of the store, and the edit's OK stores it while its Cancel does not.
TEST_F(EditWindowOverASavingMainWindowTest, WhatIsDoneToTheMainWindowUnderTheEditActsNotAndStoresNothingOfTheEdit) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* reportVariable = "TROVEX_UNDER_EDIT_STORE";
    if (!std::getenv(reportVariable)) setenv(reportVariable, folder_.file("under-edit-store").c_str(), 1);
    const std::string report = std::getenv(reportVariable);
    // Where a person clicks the fourth star of the edited movie's rating, in the main window's own coordinates.
    const auto fourthStar = [&] {
        QTreeView* list = window_->listTableView();
        const QModelIndex rating = window_->listModel()->index(3, 1);
        list->scrollTo(rating);
        const QRect cell = list->visualRect(rating);
        const QRect stars = CBMainListCells::starsRect(cell.adjusted(2, 1, -2, -1));
        return list->viewport()->mapTo(window_.get(),
                                       QPoint(stars.x() + stars.width() * 7 / 10 + 2, cell.center().y()));
    };
    const auto rating = [&] { return std::to_string(movieAt(3)->valueForKey("MyRating").integerValue()); };
    const auto setRating = [&](int64_t level) { movieAt(3)->setValueForKey(platform::Value(level), "MyRating"); };
    // The choice a cover dropped on the details page asks for, in its own small window over the main window.
    const auto droppedCoverChoice = [] {
        for (QWidget* shown : QApplication::topLevelWidgets())
            if (shown->objectName() == QLatin1String("ImageDroppedAction") && shown->isVisible()) return shown;
        return static_cast<QWidget*>(nullptr);
    };
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::function<void()> beforeTheEdit;
        std::function<void()> act;
        std::function<std::string()> state;  // what the action changes
    };
    const std::vector<Case> cases = {
        {"a click on the rating's stars", [&] { setRating(2); }, [] {},
         [&] {
             // The first click takes the row, the next its stars.
             for (int click = 0; click < 2; ++click)
                 QTest::mouseClick(window_->windowHandle(), Qt::LeftButton, {}, fourthStar());
         },
         rating},
        {"Save", [&] { setRating(4); }, [] {},
         [&] { QTest::keyClick(window_->windowHandle(), Qt::Key_S, Qt::ControlModifier); },
         [&] { return std::to_string(document_->managedObjectContext()->hasChanges()); }},
        {"Duplicate", [] {}, [] {}, [&] { QTest::keyClick(window_->windowHandle(), Qt::Key_D, Qt::ControlModifier); },
         [&] { return std::to_string(document_->allRootObjects().size()); }},
        {"Link to File, for a cover dropped before the edit opened",
         [&] {
             movieAt(3)->setValueForKey(platform::Value(std::string()), "FrontCover");
             ASSERT_TRUE(platform::UserDefaults::standard().setObject(platform::Value(int64_t{0}),
                                                                      "kPreferencesDroppingCoverImage"));
         },
         [&] {
             // The page shows the movie the cover is for.
             window_->listTableView()->setCurrentIndex(window_->listModel()->index(3, 0));
             const QString title = QString::fromStdString(movieAt(3)->title());
             ASSERT_TRUE(uitest::pumpUntil([&] { return window_->detailView()->toPlainText().contains(title); }));
             QImage cover(40, 60, QImage::Format_RGB32);
             cover.fill(Qt::red);
             ASSERT_TRUE(cover.save(QString::fromStdString(folder_.file("dropped.png")), "PNG"));
             uitest::dropFileOn(window_->detailView()->viewport(), folder_.file("dropped.png"));
             ASSERT_TRUE(droppedCoverChoice());
             ASSERT_TRUE(QTest::qWaitForWindowExposed(droppedCoverChoice()));
         },
         [&] {
             QWidget* choice = droppedCoverChoice();
             if (!choice) return;
             for (QPushButton* button : choice->findChildren<QPushButton*>())
                 if (button->text() == QLatin1String("Link to File"))
                     QTest::mouseClick(choice->windowHandle(), Qt::LeftButton, {},
                                       button->mapTo(choice, button->rect().center()));
         },
         [&] { return movieAt(3)->valueForKey("FrontCover").string(); }},
    };
    const auto frontMainWindow = [&] {
        window_->activateWindow();
        return uitest::pumpUntil([&] { return window_->isActiveWindow(); });
    };
    // Opens the edit on the movie of row 3 and ticks a genre it does not have: that genre's name.
    const auto editWithATickedGenre = [&](CBEditItemWindow*& edit) {
        edit = openWith("Edit…");
        if (!edit) return QString();
        showTab(edit, "tabLists");
        QListWidget* genres = edit->relationList("genresProxy");
        for (int row = 0; genres && row < genres->count(); ++row) {
            if (genres->item(row)->checkState() != Qt::Unchecked) continue;
            genres->item(row)->setCheckState(Qt::Checked);
            return genres->item(row)->text();
        }
        return QString();
    };
    for (size_t at = 0; at < cases.size(); ++at) {
        const Case& c = cases[at];
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(TearDown());
        std::filesystem::remove_all(folder_.file("Edit.tqbx"));
        ASSERT_NO_FATAL_FAILURE(SetUp());
        CBTableColumnSet columns = CBTableColumnSet::newColumnSet();
        columns.setColumnSetName("Stars");
        for (const char* key : {"Title", "Rating"})
            columns.columns().push_back(CBTableColumn::tableColumnWithKey(key, true, true));
        columns.saveSetInDocument(*document_);
        document_->setApplicationPreference(platform::Value(columns.UUID()),
                                            CBApplicationDelegate::preferencesCurrentColumnSet());
        window_->mainWindowDidLoadDatabase();
        reloaded();
        selectRows({3});
        ASSERT_TRUE(movieAt(3));
        const std::string id = std::to_string(movieAt(3)->savedKey());
        // Without an edit open, the action acts.
        c.prepare();
        c.beforeTheEdit();
        std::string before = c.state();
        ASSERT_TRUE(frontMainWindow());
        c.act();
        uitest::pumpFor(std::chrono::milliseconds(100));
        ASSERT_NE(c.state(), before) << "the action did nothing on its own";
        c.prepare();
        ASSERT_TRUE(document_->saveDocument(nullptr));
        before = c.state();
        const std::string movieQuery =
            uitest::movieRows("\"MyRating\" || '|' || coalesce(\"FrontCover\", '')") + " AND _pk = " + id;
        const std::string storedMovie = stored(movieQuery);
        const std::string storedMovies = stored(uitest::movieRows("COUNT(*)"));
        const auto storedLinks = [&](const std::string& store, const QString& genre) {
            return uitest::sqlite(store,
                                  "SELECT COUNT(*) FROM Item g JOIN Item d ON d._pk = g._to_Delegate WHERE "
                                  "d.DisplayName = '" +
                                      genre.toStdString() + "' AND g._pk IN (" + genreLinksOfMovieQuery(id) + ")");
        };

        const std::string caseReport = report + "-" + std::to_string(at);
        EXPECT_EXIT(
            {
                c.beforeTheEdit();
                CBEditItemWindow* edit = nullptr;
                const QString genre = editWithATickedGenre(edit);
                if (genre.isEmpty()) std::_Exit(2);
                const std::string underEdit = c.state();
                if (!frontMainWindow()) std::_Exit(3);
                c.act();
                uitest::pumpFor(std::chrono::milliseconds(100));
                if (c.state() != underEdit) std::_Exit(4);
                if (!document_->editController()) std::_Exit(5);
                std::ofstream(caseReport) << *document_->documentStoreURLFromPath(document_->fileURL()) << "\n"
                                          << genre.toStdString() << "\n";
                raise(SIGKILL);
            },
            ::testing::KilledBySignal(SIGKILL), "");
        std::ifstream in(caseReport);
        std::string store, genre;
        std::getline(in, store);
        std::getline(in, genre);
        ASSERT_FALSE(store.empty()) << "the killed run named no store";
        EXPECT_EQ(storedLinks(store, QString::fromStdString(genre)), "0\n") << "the edit's ticked genre is stored";
        EXPECT_EQ(uitest::sqlite(store, movieQuery), storedMovie);
        EXPECT_EQ(uitest::sqlite(store, uitest::movieRows("COUNT(*)")), storedMovies);
        const std::filesystem::path killedFolder = std::filesystem::path(store).parent_path().parent_path();
        std::error_code ignored;
        if (killedFolder != std::filesystem::path(folder_.path())) std::filesystem::remove_all(killedFolder, ignored);

        for (const bool ok : {false, true}) {
            SCOPED_TRACE(ok ? "then the edit's OK" : "then the edit's Cancel");
            ASSERT_NO_FATAL_FAILURE(c.beforeTheEdit());
            CBEditItemWindow* edit = nullptr;
            const QString ticked = editWithATickedGenre(edit);
            ASSERT_FALSE(ticked.isEmpty());
            const std::string underEdit = c.state();
            ASSERT_TRUE(frontMainWindow());
            c.act();
            uitest::pumpFor(std::chrono::milliseconds(100));
            EXPECT_EQ(c.state(), underEdit);
            EXPECT_EQ(storedLinks(*document_->documentStoreURLFromPath(document_->fileURL()), ticked), "0\n");
            click(edit, ok ? "okButton" : "cancelButton");
            ASSERT_FALSE(document_->editController());
            EXPECT_EQ(storedLinks(*document_->documentStoreURLFromPath(document_->fileURL()), ticked),
                      ok ? "1\n" : "0\n");
            EXPECT_EQ(stored(movieQuery), storedMovie);
            EXPECT_EQ(stored(uitest::movieRows("COUNT(*)")), storedMovies);
            reloaded();
            selectRows({3});
        }
    }
    unsetenv(reportVariable);
}

// However an edit window ends (OK, Cancel, close box; an edit, Edit Multiple, Add Manually; with a manager round over
// it or not), it leaves no undo group open: an open one would keep the main window from ever saving as it comes to
// the front again.
TEST_F(EditWindowOverASavingMainWindowTest, EveryEndOfAnEditLeavesNoUndoGroupOpen) {
    struct Case {
        const char* name;
        std::vector<int> rows;
        const char* command;
        const char* button;
        bool managerRound;
    };
    const std::vector<Case> cases = {
        {"edit OK", {3}, "Edit…", "okButton", false},
        {"edit Cancel", {3}, "Edit…", "cancelButton", false},
        {"edit OK after manager", {3}, "Edit…", "okButton", true},
        {"edit Cancel after manager", {3}, "Edit…", "cancelButton", true},
        {"multiple OK", {2, 3}, "Edit Multiple…", "okButton", false},
        {"multiple Cancel", {2, 3}, "Edit Multiple…", "cancelButton", false},
        {"multiple OK after manager", {2, 3}, "Edit Multiple…", "okButton", true},
        {"add Cancel", {3}, "Add Manually…", "cancelButton", false},
        {"add OK", {3}, "Add Manually…", "okButton", false},
        {"add Cancel after manager", {3}, "Add Manually…", "cancelButton", true},
        {"add OK after manager", {3}, "Add Manually…", "okButton", true},
        {"edit close box", {3}, "Edit…", nullptr, false},
        {"add close box after manager", {3}, "Add Manually…", nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reloaded();
        selectRows(c.rows);
        (void)openWith(c.command);
        ASSERT_TRUE(uitest::pumpUntil([this] { return editWindow() != nullptr; }));
        CBEditItemWindow* edit = editWindow();
        if (c.managerRound) {
            showTab(edit, "tabLists");
            roundInTheGenreManager(edit, [](QWidget* manager) { clickNamedButton(manager, "okButton"); });
        }
        if (c.button)
            click(edit, c.button);
        else
            edit->window()->close();
        ASSERT_TRUE(uitest::pumpUntil([this] { return !document_->editController(); }));
        uitest::pumpFor(std::chrono::milliseconds(50));
        EXPECT_EQ(document_->undoManager().groupingLevel(), 0);
    }
}

}  // namespace
}  // namespace trovex::ui
