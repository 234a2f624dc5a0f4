// The field defaults and field captions windows, opened from the main window's Edit menu.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeView>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBFailureAlerts.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "platform/UserDefaults.h"
#include "support/ScriptedMessageService.h"
#include "support/TestFiles.h"
#include "ui/FixtureCollection.h"
#include "ui/PickListsWindowTest.h"
#include "ui/UiTestSupport.h"
#include "ui/browse/CBLayoutWindowController.h"
#include "ui/document/QtWindowController.h"
#include "ui/picklists/CBFieldsAndCollectionsCommands.h"

namespace trovex::ui {
namespace {

using FieldDefaultsAndNamesWindowTest = PickListsWindowTest;

// The status is stored as a number that is not the popup's row: 1 has to come up as "On Wish
// List", and choosing row 0 has to leave 2 behind. The genre, in contrast, is stored as its text.
TEST_F(FieldDefaultsAndNamesWindowTest, TheCollectionStatusIsStoredWhenTheWindowCloses) {
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    defaults.setObject(platform::Value(1), "kFieldDefaultCollectionStatus");
    QString shown;
    // The answer is set up before the command is triggered, because the window is modal and the
    // test gets no chance to act once it is open. The lambda writes to the local shown, which is
    // compared after trigger() has returned.
    uitest::answerNextModal<QWidget>([&](QWidget* window) {
        auto* popup = window->findChild<QComboBox*>(QStringLiteral("collectionStatusPopup"));
        shown = popup->currentText();
        // The text has to be read before this line, since choosing another row changes
        // currentText().
        popup->setCurrentIndex(0);
        // A pick-list default is stored as it changes.
        window->findChild<QComboBox*>(QStringLiteral("kFieldDefaultGenre"))->setCurrentText(QStringLiteral("Drama"));
        uitest::saveScreenshot(window, "field-defaults");
        // Closing the window takes the place of an OK button here; the status is looked up in the
        // defaults after that.
        window->close();
    });
    QAction* command = window_->actionNamed(QStringLiteral("Field Defaults…"));
    ASSERT_TRUE(command);
    EXPECT_TRUE(command->isEnabled());
    command->trigger();
    EXPECT_EQ(shown, QStringLiteral("On Wish List"));
    EXPECT_EQ(defaults.integerForKey("kFieldDefaultCollectionStatus"), 2);
    EXPECT_EQ(defaults.objectForKey("kFieldDefaultGenre").stringValue(), "Drama");
}

// Renames the "Title" field through the captions window, after sorting its table, then checks
// three places: the registry's lookup by name, the headers of the main list and the row selected
// in that list.
TEST_F(FieldDefaultsAndNamesWindowTest, EditedCaptionsAreStoredOnOKAndSortedByAHeaderClick) {
    // A row of the list is selected; the captions of its columns are the built-in ones.
    auto headers = [this] {
        QStringList shown;
        // The model is asked for afresh at each call, so the same lambda serves before and after
        // the renaming, even if the list has been given another model meanwhile.
        QAbstractItemModel* list = window_->listTableView()->model();
        for (int column = 0; column < list->columnCount(); ++column)
            shown << list->headerData(column, Qt::Horizontal).toString();
        return shown;
    };
    ASSERT_TRUE(headers().contains(QStringLiteral("Title")));
    // Row 1 is selected below, so the list must have two rows or more; they may still be arriving
    // when the test begins.
    ASSERT_TRUE(uitest::pumpUntil([this] { return window_->listTableView()->model()->rowCount() > 1; }));
    const QModelIndex second = window_->listTableView()->model()->index(1, 0);
    // The Rows flag selects the full row. selectedRows(), used at the end, counts a row just when
    // its columns are all selected.
    window_->listTableView()->selectionModel()->setCurrentIndex(
        second, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // The row is remembered by its text and not by its QModelIndex, which may no longer be valid
    // once the list has changed.
    const QString selected = second.data().toString();
    std::string fieldID;
    QString firstDescending;
    uitest::answerNextModal<QWidget>([&](QWidget* window) {
        auto* table = window->findChild<QTableWidget*>(QStringLiteral("fieldNamesTable"));
        // sectionClicked is a signal, so calling it runs the connected sorting without a mouse
        // event. Two clicks on the same column are needed to reach the descending order, in which
        // "Actors" is no longer the first row.
        table->horizontalHeader()->sectionClicked(0);
        table->horizontalHeader()->sectionClicked(0);
        firstDescending = table->item(0, 0)->text();
        // The sorting has moved the rows, so the field is looked up by its caption and not by a
        // fixed row number.
        for (int row = 0; row < table->rowCount(); ++row)
            if (table->item(row, 0)->text() == QStringLiteral("Title")) {
                table->item(row, 0)->setText(QStringLiteral("Film"));
                break;
            }
        uitest::saveScreenshot(window, "field-names");
        window->findChild<QPushButton*>(QStringLiteral("commitWindow"))->click();
    });
    window_->actionNamed(QStringLiteral("Field Names…"))->trigger();
    EXPECT_FALSE(firstDescending.isEmpty());
    EXPECT_NE(firstDescending, QStringLiteral("Actors"));
    // The lookup goes by caption: "Film" must now lead to a record with a column key, while
    // "Title" must give an empty field ID. The new name replaces the old one and does not stand
    // beside it.
    auto record = delegate_.registries().fieldNameMetadataForFieldName("Film");
    EXPECT_TRUE(record.columnKey) << "the caption was not stored";
    EXPECT_EQ(delegate_.registries().fieldNameMetadataForFieldName("Title").fieldID, "");
    // The list's header shows the new caption at once, and the row stays selected.
    EXPECT_TRUE(headers().contains(QStringLiteral("Film"))) << headers().join(", ").toStdString();
    EXPECT_FALSE(headers().contains(QStringLiteral("Title"))) << headers().join(", ").toStdString();
    const QModelIndexList rows = window_->listTableView()->selectionModel()->selectedRows();
    // An assertion and not an expectation, because front() on an empty list is undefined.
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.front().data().toString(), selected);
}

// The field names file cannot be written (a plain file stands where its folder must be): OK in the captions window
// says so once, the new name is used meanwhile, and once a write has succeeded a later failure is told again.
TEST_F(FieldDefaultsAndNamesWindowTest, FieldNamesThatCannotBeWrittenAreToldOnceUntilTheyAreWrittenAgain) {
    testsupport::ScriptedMessageService messages;
    messages.acceptAlertsByDefault();
    // The same path is a plain file in some steps and a folder in others. While it is a file, the
    // names file below it cannot be created, as its parent is no folder.
    const std::string blocked = folder_.file("names");
    const std::string file = blocked + "/movie_fieldnames.kwo";
    delegate_.registries().setCaptionsFilePath(file);
    // Goes through the real window each time. The lambda inside refers to from and to, which stay
    // valid because the command is triggered before rename returns.
    auto rename = [this](const char* from, const char* to) {
        uitest::answerNextModal<QWidget>([&](QWidget* window) {
            auto* table = window->findChild<QTableWidget*>(QStringLiteral("fieldNamesTable"));
            for (int row = 0; row < table->rowCount(); ++row)
                if (table->item(row, 0)->text() == QString::fromUtf8(from)) table->item(row, 0)->setText(to);
            window->findChild<QPushButton*>(QStringLiteral("commitWindow"))->click();
        });
        window_->actionNamed(QStringLiteral("Field Names…"))->trigger();
    };
    // Counts from the start of the test, as the alerts are not cleared between steps. Filtering by
    // headline keeps other alerts out of the count.
    auto told = [&] {
        std::vector<CBAlert> found;
        for (const CBAlert& alert : messages.alerts())
            if (alert.message == CBFailureAlerts::kFieldNamesSaveFailedHeadline) found.push_back(alert);
        return found;
    };
    struct Step {
        const char* from;
        const char* to;
        bool writable;
        size_t told;  // alerts so far
    };
    // The steps form a chain and cannot be reordered: each one renames what the step before it
    // left, and the expected count is a running total. It stays at 1 through the second failure
    // and the successful write, then goes to 2.
    const Step steps[] = {
        {"Title", "Film", false, 1},       // told
        {"Film", "Movie", false, 1},       // not again
        {"Movie", "Picture", true, 1},     // written
        {"Picture", "Feature", false, 2},  // told again
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.to);
        // Clears whatever the previous step left, file or folder. After the third step it is a
        // folder with the names file in it, and a plain file could not be written in its place.
        std::filesystem::remove_all(blocked);
        if (step.writable)
            std::filesystem::create_directories(blocked);
        else
            ASSERT_TRUE(testsupport::writeFile(blocked, "not a folder"));
        rename(step.from, step.to);
        EXPECT_EQ(told().size(), step.told);
        EXPECT_TRUE(delegate_.registries().fieldNameMetadataForFieldName(step.to).columnKey) << "used meanwhile";
        if (step.writable) {
            // The file is read back in the writable step alone; in the others there is no folder
            // it could be in.
            EXPECT_NE(testsupport::readFile(file).find(step.to), std::string::npos);
        }
    }
    ASSERT_FALSE(told().empty());
    EXPECT_NE(told()[0].informativeText.find("The new names are used until the program quits"), std::string::npos)
        << told()[0].informativeText;
    std::filesystem::remove_all(blocked);
    // The last step ended in a failed write. Handing over an empty optional, which carries no
    // failure, keeps that one from standing over into later tests.
    CBFailureAlerts::noteFieldNamesWrite(std::nullopt);
}

// The program's settings file cannot be written when the field defaults window closes: the person is told, with
// the reason and what it means, and the setting is still the one chosen.
TEST_F(FieldDefaultsAndNamesWindowTest, AFieldDefaultThatCannotBeWrittenIsTold) {
    testsupport::ScriptedMessageService messages;
    messages.acceptAlertsByDefault();
    const std::string blocked = folder_.file("settings");
    ASSERT_TRUE(testsupport::writeFile(blocked, "not a folder"));
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    // Kept so that the shared defaults can be put back at the end; this is the path of the file,
    // not of its folder.
    const std::string before = defaults.filePath();
    // The reset has to succeed although its folder is a plain file, so that the failure comes up
    // when the window's setting is written. The reference taken above is used on after it, which
    // relies on the reset keeping the same object.
    ASSERT_TRUE(platform::UserDefaults::resetStandardForTesting(blocked).ok);
    defaults.setObject(platform::Value(1), "kFieldDefaultCollectionStatus");
    uitest::answerNextModal<QWidget>([&](QWidget* window) {
        window->findChild<QComboBox*>(QStringLiteral("collectionStatusPopup"))->setCurrentIndex(0);
        window->close();
    });
    window_->actionNamed(QStringLiteral("Field Defaults…"))->trigger();
    EXPECT_EQ(defaults.integerForKey("kFieldDefaultCollectionStatus"), 2);
    // Exactly one alert, for the choice and the closing together. The assertion also guards the
    // [0] accesses below.
    ASSERT_EQ(messages.alerts().size(), 1u);
    EXPECT_EQ(messages.alerts()[0].message, CBFailureAlerts::kProgramSettingsSaveFailedHeadline);
    EXPECT_NE(messages.alerts()[0].informativeText.find(blocked), std::string::npos)
        << messages.alerts()[0].informativeText;
    EXPECT_NE(messages.alerts()[0].informativeText.find("used until the program quits"), std::string::npos);
    // Written again once the folder can be made; the next failure would be told again.
    std::filesystem::remove(blocked);
    EXPECT_TRUE(CBFailureAlerts::synchronizeProgramSettings());
    // The reset takes a folder, hence parent_path(), which drops the file name. Without this the
    // process-wide defaults would stay on the path used by this test.
    ASSERT_TRUE(platform::UserDefaults::resetStandardForTesting(std::filesystem::path(before).parent_path()).ok);
}

}  // namespace
}  // namespace trovex::ui
