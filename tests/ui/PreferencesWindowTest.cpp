/*
 * Drives the Preferences window through its real widgets and checks where each choice ends up: in
 * the standard user defaults, in the delegate, or in the settings file on disk. The fixture gives
 * every test fresh defaults in a temporary folder and a shown window, and the tests then move
 * between panes by their number and find controls by object name, which for most rows is the
 * defaults key itself. Panes are built while the event loop runs, so a control is looked up only
 * after the window reports its screen as current. The last tests open the window through the
 * application delegate instead, where a timer must do the clicking because the call blocks until
 * the window closes.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/document/CBApplication.h"
#include "core/document/CBFailureAlerts.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "core/support/CBResources.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "support/ScriptedMessageService.h"
#include "support/TestFiles.h"
#include "ui/CBStepper.h"
#include "ui/UiTestSupport.h"
#include "ui/document/CBPreferences2Controller.h"

namespace trovex::ui {
namespace {

using platform::UserDefaults;
using platform::Value;

// Holds one Preferences window per test, built directly from the controller and not through the
// menu command. The window edits whatever UserDefaults::standard() is at the time, which is
// process-wide, so the fixture replaces it before each test.
class PreferencesWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        uitest::application();
        // The order matters: the defaults are first pointed at this test's own folder, then given
        // the registered values from Defaults.plist, and only then is the window made, so its
        // controls show those values. Without the reset, a choice stored by one test would be the
        // starting state of the next.
        ASSERT_TRUE(UserDefaults::resetStandardForTesting(folder_.path()).ok);
        ASSERT_TRUE(CBApplicationDelegate::registerDefaultsList(UserDefaults::standard(),
                                                                CBResources::resourcePath("Defaults.plist"))
                        .ok);
        controller_ = CBWindowController::modalWindowWithSubClass<CBPreferences2Controller>(delegate_);
        controller_->loadWindow();
        controller_->window()->show();
        ASSERT_TRUE(current());
    }
    void TearDown() override {
        if (controller_->window()) controller_->window()->close();
        controller_.reset();
    }
    // Runs the event loop until the controller says the selected pane is the one on screen, and
    // returns false if the wait ends without that.
    bool current() {
        return uitest::pumpUntil([this] { return controller_->screenIsCurrent(); });
    }
    // Selecting a pane does not put its controls up at once, so this waits before comparing the
    // number. Call it before find(), which sees only the pane on screen at that moment.
    void open(const std::string& pane) {
        controller_->selectPane(pane);
        ASSERT_TRUE(current());
        ASSERT_EQ(controller_->currentScreen(), pane);
    }
    template <class W>
    W* find(const QString& name) const {
        // Searches below the current screen at any depth, so controls inside group boxes are found
        // too. The result is null when no child has both that name and that type, which is why one
        // name can serve for a row's container in one place and its field in another.
        return controller_->screen()->findChild<W*>(name);
    }
    // Clicks the radio button of that label in the group bound to key.
    void chooseRadio(const char* key, const char* label) {
        auto* group = find<QWidget>(QString::fromUtf8(key));
        ASSERT_NE(group, nullptr) << key;
        // The label must match the button's text exactly. The return on a match leaves the
        // function before FAIL, which therefore runs only when no button carries the label.
        for (QRadioButton* button : group->findChildren<QRadioButton*>())
            if (button->text() == QString::fromUtf8(label)) return button->click();
        FAIL() << label;
    }

    // Members are destroyed in reverse order, so the folder outlives everything that may still
    // write into it, and app_ comes before delegate_ because the delegate is constructed with it.
    testsupport::TemporaryFolder folder_{"trovex-preferences"};
    CBApplication app_{"3.1.0"};
    CBMovieApplicationDelegate delegate_{std::make_shared<CBMovieRegistryRows>(), app_};
    std::shared_ptr<CBPreferences2Controller> controller_;
};

TEST_F(PreferencesWindowTest, OpensOnBehaviourAndEveryPaneShowsItsRows) {
    EXPECT_EQ(controller_->currentScreen(), "10");
    EXPECT_EQ(controller_->screenLabel()->text(), QStringLiteral("Behaviour"));
    // Behaviour: four boxes holding their controls, the cloud checkbox below them outside any box.
    QList<QGroupBox*> boxes = controller_->screen()->findChildren<QGroupBox*>(Qt::FindDirectChildrenOnly);
    // Only direct children are counted, so a box nested in another would not add to the four. They
    // come in child order, which lets boxes[0] and boxes.back() below stand for the first and the
    // last box.
    ASSERT_EQ(boxes.size(), 4u);
    auto* cloud = find<QCheckBox>(QStringLiteral("kPreferencesShowViewCollection"));
    ASSERT_NE(cloud, nullptr);
    EXPECT_EQ(cloud->parentWidget(), controller_->screen());
    // Both are children of the screen, so their coordinates can be compared directly.
    // QRect::bottom() is the last row of pixels inside the box, so a greater y means that the two
    // do not overlap.
    EXPECT_GT(cloud->y(), boxes.back()->geometry().bottom());
    EXPECT_EQ(find<QCheckBox>(QStringLiteral("kPreferencesConfirmOnRemove"))->parentWidget(), boxes[0]);

    // Each pane shows something of its own; a picture of each is kept.
    const std::map<std::string, QString> marks = {{"10", "kPreferencesConfirmOnRemove"},
                                                  {"11", "kPreferencesShowUDFDeleteWarning"},
                                                  {"12", "kPreferencesAutoStartSearchImages"},
                                                  {"13", "kPreferencesRatingChangesReadSeenIt"},
                                                  {"20", "kPreferencesTimeFormatHoursMins"},
                                                  {"25", "kPreferencesAutoSync"},
                                                  {"30", "kSearchPreferencesAutomaticallyCloseScreen"},
                                                  {"31", "kSearchPreferencesDataLanguage"},
                                                  {"40", "kPreferencesShowSortTitlesForCollectibles"},
                                                  {"41", "sortTitleView"},
                                                  {"42", "capitalizationView"},
                                                  {"43", "currentIndexNumber"},
                                                  {"50", "updateView"},
                                                  {"60", "pindleView"},
                                                  {"70", "kPreferencesBackupFolder"},
                                                  {"90", "kPreferencesLoansNrDays"},
                                                  {"100", "kPreferencesBackupDays"}};
    // The map is ordered by text, not by number, so the panes are visited as 10, 100, 11, 12 and
    // so on. This also means the walk jumps between distant panes and does not simply go down the
    // list.
    for (const auto& [pane, mark] : marks) {
        open(pane);
        EXPECT_NE(find<QWidget>(mark), nullptr) << pane;
        // EXPECT_NE above does not stop the test, so the pointer is tested again before
        // isVisible() is called on it. Visibility matters because a control could exist in the
        // pane and still not be shown.
        EXPECT_TRUE(find<QWidget>(mark) && find<QWidget>(mark)->isVisible()) << pane;
        uitest::saveScreenshot(controller_->window(), "preferences-pane-" + pane);
    }
    // Only the movie rows on the Customization pane: four of them.
    open("20");
    // The terms add up to 136. A row added to the pane, dropped from it or given another height
    // changes the total and fails here.
    EXPECT_EQ(controller_->controlHeight(), 3 + 23 + 39 + 48 + 23);
    // The two buttons whose windows do not exist yet say what they wait for.
    open("31");
    auto* download = find<QPushButton>(QStringLiteral("openAddUpdateSettings:"));
    ASSERT_NE(download, nullptr);
    EXPECT_FALSE(download->isEnabled());
    EXPECT_EQ(download->toolTip(), QStringLiteral("Waits for the on-line database"));
    open("60");
    auto* scanner = find<QPushButton>(QStringLiteral("openKWOPindleSettings:"));
    ASSERT_NE(scanner, nullptr);
    EXPECT_FALSE(scanner->isEnabled());
    EXPECT_EQ(scanner->toolTip(), QStringLiteral("Waits for the scanners"));
}

// The box's own coordinates of a control in it, measured from the box's bottom.
int boxY(QWidget* control) { return control->parentWidget()->height() - control->y() - control->height(); }

// Feeds rows to the controller by hand, on top of the pane already shown, so the layout rules are
// tested apart from the real list of rows. The keys are made up, so find() cannot hit one of the
// pane's own controls.
TEST_F(PreferencesWindowTest, BoxedRowsStackDownwardsAndEndWithTheFirstRowOutsideTheBox) {
    auto row = [](int32_t type, std::string label, std::string key, bool inBox) {
        CBPrefMetadata r;
        r.screenID = "10";
        r.controlType = type;
        r.labels = {std::move(label)};
        if (!key.empty()) r.keys = {std::move(key)};
        r.inBox = inBox;
        return r;
    };
    // Each call returns the height it used, and the caller adds it to get the next row's position:
    // 400, then 439, 462 and finally 485 after the header and two checkboxes.
    int32_t y = 400;
    std::vector<int32_t> heights;
    for (const CBPrefMetadata& r : {row(kPrefHeader, "Box", "", false), row(kPrefCheckbox, "One", "kPrefOne", true),
                                    row(kPrefCheckbox, "Two", "kPrefTwo", true)}) {
        heights.push_back(controller_->createControlWithMetadata(r, y));
        y += heights.back();
    }
    EXPECT_EQ(heights, (std::vector<int32_t>{39, 23, 23}));
    QGroupBox* box = controller_->currentBoxToAddStuff();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->height(), 72);
    // The second row sits nearest the bottom of the box, 2 above it, and the first row 20 higher.
    // Together with the box height of 72 this shows that rows added later go below the earlier
    // ones.
    EXPECT_EQ(boxY(box->findChild<QCheckBox*>(QStringLiteral("kPrefOne"))), 22);
    EXPECT_EQ(boxY(box->findChild<QCheckBox*>(QStringLiteral("kPrefTwo"))), 2);

    // A row outside the box ends it; an in-box row with no box open then goes into the pane area.
    controller_->createControlWithMetadata(row(kPrefCheckbox, "Out", "kPrefOut", false), y);
    // With the box closed, a row that asks to be in one has nowhere to go. It must still appear,
    // directly on the screen at the y it was given, here 485 + 23 = 508.
    EXPECT_EQ(controller_->currentBoxToAddStuff(), nullptr);
    EXPECT_EQ(controller_->createControlWithMetadata(row(kPrefCheckbox, "Lost", "kPrefLost", true), y + 23), 23);
    auto* lost = find<QCheckBox>(QStringLiteral("kPrefLost"));
    ASSERT_NE(lost, nullptr);
    EXPECT_EQ(lost->parentWidget(), controller_->screen());
    EXPECT_EQ(lost->geometry(), QRect(10, y + 23, 500, 20));
}

TEST_F(PreferencesWindowTest, ChoicesStoreTheirNumbers) {
    auto* dropping = find<QWidget>(QStringLiteral("kPreferencesDroppingCoverImage"));
    ASSERT_NE(dropping, nullptr);
    EXPECT_EQ(dropping->height(), 65);
    auto* group = dropping->findChild<QButtonGroup*>();
    std::vector<int> tags;
    // The number stored for a radio button is its id in the button group, so the ids are checked
    // first and the stored values after. They run from 1, not from 0.
    for (QAbstractButton* button : dropping->findChildren<QRadioButton*>()) tags.push_back(group->id(button));
    EXPECT_EQ(tags, (std::vector<int>{1, 2, 3}));
    for (const auto& [label, stored] :
         {std::pair{"Just link to dropped image", 2}, std::pair{"Prompt me each time", 3}}) {
        chooseRadio("kPreferencesDroppingCoverImage", label);
        EXPECT_EQ(UserDefaults::standard().objectForKey("kPreferencesDroppingCoverImage"), Value(int64_t(stored)));
    }

    open("20");
    chooseRadio("kPreferencesTimeFormatHoursMins", "Hours:Minutes");
    EXPECT_EQ(UserDefaults::standard().integerForKey("kPreferencesTimeFormatHoursMins"), 2);
    // A click toggles the box, so expecting 1 afterwards relies on the registered defaults leaving
    // this setting off.
    auto* counter = find<QCheckBox>(QStringLiteral("kPreferencesCounterInTreeFolders"));
    counter->click();
    EXPECT_EQ(UserDefaults::standard().objectForKey("kPreferencesCounterInTreeFolders"), Value(int64_t(1)));

    open("31");
    auto* language = find<QComboBox>(QStringLiteral("kSearchPreferencesDataLanguage"));
    ASSERT_NE(language, nullptr);
    ASSERT_EQ(language->count(), 5);
    for (const auto& [name, stored] : {std::pair{"Deutsch", 4}, std::pair{"English", 0}}) {
        int index = language->findText(QString::fromUtf8(name));
        language->setCurrentIndex(index);
        // Changing the index from code does not make QComboBox emit activated, which it sends only
        // when a person picks an entry. The test sends it by hand to stand for that pick.
        emit language->activated(index);
        EXPECT_EQ(UserDefaults::standard().integerForKey("kSearchPreferencesDataLanguage"), stored) << name;
    }

    // Numbers go beyond what a spin box holds; the stepper follows the field.
    open("90");
    auto* days = find<QLineEdit>(QStringLiteral("kPreferencesLoansNrDays"));
    ASSERT_NE(days, nullptr);
    // setText does not emit textEdited, which Qt keeps for typing, so it is emitted separately
    // here. The value is well past 2147483647, the largest a 32-bit int holds, so any narrowing on
    // the way to the defaults would show.
    days->setText(QStringLiteral("9999999999"));
    emit days->textEdited(days->text());
    EXPECT_EQ(UserDefaults::standard().integerForKey("kPreferencesLoansNrDays"), 9999999999);
    auto* stepper = find<CBStepper>(QStringLiteral("kPreferencesLoansNrDays:stepper"));
    ASSERT_NE(stepper, nullptr);
    // The stepper has already taken the typed number and stands at its upper end, so a step up
    // leaves it there. Stepping down 2 must then give 9999999997; had the step up been counted
    // beyond the limit, the result would be 9999999998. The new number goes to both the defaults
    // and the text field.
    stepper->stepBy(1);
    EXPECT_EQ(stepper->value(), 9999999999);
    stepper->stepBy(-2);
    EXPECT_EQ(UserDefaults::standard().integerForKey("kPreferencesLoansNrDays"), 9999999997);
    EXPECT_EQ(days->text(), QStringLiteral("9999999997"));
}

// These two controls are read back through the delegate, not through the defaults, since it is the
// delegate that gives out index numbers.
TEST_F(PreferencesWindowTest, TheIndexFieldPaneEditsTheDelegatesNumbers) {
    open("43");
    auto* next = find<QLineEdit>(QStringLiteral("currentIndexNumber"));
    auto* automatic = find<QCheckBox>(QStringLiteral("autoIncrementIndexNumber"));
    ASSERT_TRUE(next && automatic);
    next->setText(QStringLiteral("500"));
    emit next->textEdited(next->text());
    // Flips the box from whatever state it starts in, so the test does not depend on the default.
    // setChecked emits toggled but not clicked, so the pane has to react to the change of state
    // and not only to a mouse click.
    automatic->setChecked(!automatic->isChecked());
    EXPECT_EQ(delegate_.currentIndexNumber(), 500);
    EXPECT_EQ(delegate_.autoIncrementIndexNumber(), automatic->isChecked());
}

// Starts from a known list, so that the word added is certain to be the last entry and the dragged
// rows have known places.
TEST_F(PreferencesWindowTest, WordListsTakeNewWordsOnceAndReorderByDragging) {
    open("41");
    UserDefaults::standard().setObject(Value(Value::Array{Value("a")}), "kPreferencesTitleSort");
    QLineEdit* input = controller_->sortTitleInput();
    input->setText(QStringLiteral(" The "));
    controller_->addSortTitle();
    EXPECT_EQ(input->text(), QString());
    Value::Array words = UserDefaults::standard().arrayForKey("kPreferencesTitleSort").array();
    // The word is stored trimmed and in lower case, and the input is emptied to show it was taken.
    // "THE" then becomes the same word, so the list keeps its length and the text stays in the
    // field.
    EXPECT_EQ(words.back(), Value("the"));
    input->setText(QStringLiteral("THE"));
    controller_->addSortTitle();
    EXPECT_EQ(input->text(), QStringLiteral("THE"));
    EXPECT_EQ(UserDefaults::standard().arrayForKey("kPreferencesTitleSort").array().size(), words.size());

    UserDefaults::standard().setObject(Value(Value::Array{Value("a"), Value("b"), Value("c"), Value("d")}),
                                       "kPreferencesTitleSort");
    CBWordListTable* table = controller_->sortTitleTable();
    // The caller owns the mime data that writeRows returns, hence the unique_ptr. It describes row
    // 0, the "a".
    std::unique_ptr<QMimeData> data(controller_->writeRows(table, {0}));
    ASSERT_TRUE(data);
    // The other list's drag type differs: it refuses the drop.
    EXPECT_FALSE(controller_->acceptDrop(controller_->capitalizationTable(), data.get(), 0));
    // The drop row counts places in the list before the dragged row is taken out. Dropping "a"
    // before row 3 of a, b, c, d removes it from row 0, which shifts the target to 2 and gives b,
    // c, a, d. Both the stored list and the table must show this order.
    EXPECT_TRUE(controller_->acceptDrop(table, data.get(), 3));
    EXPECT_EQ(UserDefaults::standard().arrayForKey("kPreferencesTitleSort"),
              Value(Value::Array{Value("b"), Value("c"), Value("a"), Value("d")}));
    EXPECT_EQ(table->item(2)->text(), QStringLiteral("a"));
    uitest::saveScreenshot(controller_->window(), "preferences-articles");
}

TEST_F(PreferencesWindowTest, AFolderRowsBrowseWritesItsKey) {
    open("70");
    const std::string chosen = folder_.file("Templates");
    std::filesystem::create_directories(chosen);
    // The answer has to be set up before the click, because click() does not return until the file
    // panel has closed.
    uitest::answerNextModal<QFileDialog>([chosen](QFileDialog* panel) {
        // The folder shown is the folder chosen: picking an entry would wait for the panel to list the parent.
        panel->setDirectory(QString::fromStdString(chosen));
        // accept() is protected in QFileDialog but public in QDialog, so the cast makes the call
        // possible. It is virtual, so the file dialog's own version still runs.
        static_cast<QDialog*>(panel)->accept();
    });
    auto* browse = find<QPushButton>(QStringLiteral("browse:kPreferencesUserTemplateFolder"));
    ASSERT_NE(browse, nullptr);
    browse->click();
    EXPECT_EQ(UserDefaults::standard().stringForKey("kPreferencesUserTemplateFolder"), chosen);
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("kPreferencesUserTemplateFolder"))->text(),
              QString::fromStdString(chosen));
    // Cancelling changes nothing.
    uitest::answerNextModal<QFileDialog>([](QFileDialog* panel) { panel->reject(); });
    find<QPushButton>(QStringLiteral("browse:kPreferencesBackupFolder"))->click();
    EXPECT_EQ(UserDefaults::standard().stringForKey("kPreferencesBackupFolder"), std::string());
}

// Uses a second controller whose window is never shown, to check that showFolders picks pane 70 by
// itself and not the pane a new window opens on.
TEST_F(PreferencesWindowTest, ShowFoldersOpensTheFoldersPane) {
    auto other = CBWindowController::modalWindowWithSubClass<CBPreferences2Controller>(delegate_);
    other->loadWindow();
    other->showFolders();
    ASSERT_TRUE(uitest::pumpUntil([&] { return other->screenIsCurrent(); }));
    EXPECT_EQ(other->currentScreen(), "70");
    EXPECT_EQ(other->screenLabel()->text(), QStringLiteral("Folders"));
}

TEST_F(PreferencesWindowTest, ASettingIsOnDiskOnceTheWindowHasClosed) {
    find<QCheckBox>(QStringLiteral("kPreferencesConfirmOnRemove"))->click();
    int64_t chosen = UserDefaults::standard().integerForKey("kPreferencesConfirmOnRemove");
    controller_->window()->close();
    // Reads the file itself, since the defaults object would answer from memory even if nothing
    // had been written. No event loop runs between the close and this read, so closing must write
    // the settings before it returns.
    auto file = platform::PropertyList::readFromFile(UserDefaults::standard().filePath());
    ASSERT_TRUE(file.ok());
    EXPECT_EQ(file.value.dictionary().at("kPreferencesConfirmOnRemove"), Value(chosen));
}

// The settings file cannot be written when the window closes (a plain file stands where its folder must be): the
// person is told once, with the reason, until a write succeeds again; the choice is kept meanwhile.
TEST_F(PreferencesWindowTest, SettingsThatCannotBeWrittenAreToldOnceUntilTheyAreWrittenAgain) {
    testsupport::ScriptedMessageService messages;
    messages.acceptAlertsByDefault();
    const std::string blocked = folder_.file("config");
    ASSERT_TRUE(testsupport::writeFile(blocked, "not a folder"));
    // The reset succeeds although the path is a plain file; the trouble appears only when the
    // settings are written. It comes after the window was built, so the click below stores into
    // this new, blocked location.
    ASSERT_TRUE(UserDefaults::resetStandardForTesting(blocked).ok);
    find<QCheckBox>(QStringLiteral("kPreferencesConfirmOnRemove"))->click();
    const int64_t chosen = UserDefaults::standard().integerForKey("kPreferencesConfirmOnRemove");
    controller_->window()->close();
    // Must stop the test when it fails, because the lines below index the first alert.
    ASSERT_EQ(messages.alerts().size(), 1u);
    EXPECT_EQ(messages.alerts()[0].message, CBFailureAlerts::kProgramSettingsSaveFailedHeadline);
    EXPECT_NE(messages.alerts()[0].informativeText.find(blocked), std::string::npos)
        << messages.alerts()[0].informativeText;
    EXPECT_EQ(UserDefaults::standard().integerForKey("kPreferencesConfirmOnRemove"), chosen);
    // Failing again is not told again; once written, a new failure is.
    EXPECT_FALSE(CBFailureAlerts::synchronizeProgramSettings());
    EXPECT_EQ(messages.alerts().size(), 1u);
    // With the plain file gone, the folder can be created and the next write succeeds. That write
    // carries the choice made earlier, which was kept in memory, and it also makes a later failure
    // worth telling again.
    std::filesystem::remove(blocked);
    EXPECT_TRUE(CBFailureAlerts::synchronizeProgramSettings());
    auto file = platform::PropertyList::readFromFile(UserDefaults::standard().filePath());
    ASSERT_TRUE(file.ok());
    EXPECT_EQ(file.value.dictionary().at("kPreferencesConfirmOnRemove"), Value(chosen));
    // The successful write left a folder at this path, so it is removed with its contents before a
    // plain file can block the path once more.
    std::filesystem::remove_all(blocked);
    ASSERT_TRUE(testsupport::writeFile(blocked, "not a folder"));
    ASSERT_TRUE(UserDefaults::standard().setObject(Value(int64_t{1}), "kPreferencesConfirmOnCancel"));
    EXPECT_FALSE(CBFailureAlerts::synchronizeProgramSettings());
    EXPECT_EQ(messages.alerts().size(), 2u);
    // Ends on a write that succeeds, so the test does not finish in the state where a failure has
    // already been told and further ones stay silent.
    std::filesystem::remove(blocked);
    EXPECT_TRUE(CBFailureAlerts::synchronizeProgramSettings());
}

// The Preferences command runs the window modally; a changed display setting reaches the main window.
TEST_F(PreferencesWindowTest, ThePreferencesCommandRunsTheWindowAndTellsTheMainWindow) {
    CBPreferences2Controller::install(delegate_);
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    EXPECT_TRUE(seams.hasWindowCommand("showPreferences:"));
    int columns = 0;
    // Counts the calls that tell the main window to set up its columns again. The callback refers
    // to a local variable, so it is cleared before the test ends.
    seams.setupTableColumns = [&columns] { ++columns; };
    // Once the window is up: Sorting is chosen, then a display setting there is changed and the window closed.
    auto* timer = new QTimer(QCoreApplication::instance());
    // showPreferences() blocks in the modal window's own event loop, so the steps run from a timer
    // started beforehand. Each tick does what is possible at that moment: nothing while the window
    // is not up, choosing Sorting while its checkbox is missing, and the click and close once the
    // checkbox is there.
    QObject::connect(timer, &QTimer::timeout, timer, [timer] {
        QWidget* window = QApplication::activeModalWidget();
        if (!window || window->objectName() != QStringLiteral("Preferences2")) return;
        if (auto* sortTitles =
                window->findChild<QCheckBox*>(QStringLiteral("kPreferencesShowSortTitlesForCollectibles"))) {
            timer->stop();
            // The timer is deleted later because this code runs inside its own timeout signal.
            // Stopping it first prevents another tick before the deletion.
            timer->deleteLater();
            sortTitles->click();
            window->close();
            return;
        }
        auto* tree = window->findChild<CBPrefOutlineView*>(QStringLiteral("prefMenu"));
        QModelIndex sorting = tree->model()->index(4, 0);
        // Selects the row only once. Later ticks find it already current and simply wait for the
        // pane to be built.
        if (tree->currentIndex() != sorting) tree->setCurrentIndex(sorting);
    });
    timer->start(20);
    delegate_.showPreferences();
    EXPECT_EQ(UserDefaults::standard().integerForKey("kPreferencesShowSortTitlesForCollectibles"), 1);
    EXPECT_EQ(columns, 1);
    seams.setupTableColumns = nullptr;
    CBPreferences2Controller::uninstall();
    EXPECT_FALSE(seams.hasWindowCommand("showPreferences:"));
}

// Preferences opened from its command closes with Escape and with its Close button, and what was changed is kept.
TEST_F(PreferencesWindowTest, EscapeAndTheCloseButtonCloseThePreferences) {
    // The fixture's own window is closed first, so the only Preferences window open is the one the
    // command brings up.
    controller_->window()->close();
    CBPreferences2Controller::install(delegate_);
    for (const bool byEscape : {true, false}) {
        SCOPED_TRACE(byEscape ? "Escape" : "Close");
        // Read anew on each pass, because the click toggles the setting and the second pass starts
        // from what the first one stored. The check at the end is therefore for a change, not for
        // a fixed value.
        const int64_t before = UserDefaults::standard().integerForKey("kPreferencesConfirmOnRemove");
        bool closedBy = false;
        auto* timer = new QTimer(QCoreApplication::instance());
        QObject::connect(timer, &QTimer::timeout, timer, [timer, byEscape, &closedBy] {
            QWidget* window = QApplication::activeModalWidget();
            if (!window || window->objectName() != QStringLiteral("Preferences2")) return;
            auto* confirm = window->findChild<QCheckBox*>(QStringLiteral("kPreferencesConfirmOnRemove"));
            // The window can be up before its pane has been built; the timer keeps running and
            // tries again on the next tick.
            if (!confirm) return;
            timer->stop();
            timer->deleteLater();
            confirm->click();
            auto* close = window->findChild<QPushButton*>(QStringLiteral("closeButton"));
            EXPECT_TRUE(close && close->isVisible());
            if (!byEscape) uitest::saveScreenshot(window, "preferences-close-button");
            if (byEscape)
                QTest::keyClick(window, Qt::Key_Escape);
            else if (close)
                QTest::mouseClick(close, Qt::LeftButton);
            // QTest delivers the key or mouse event before it returns, so the window must already
            // be hidden here. Reading it now shows that this very input closed it.
            closedBy = !window->isVisible();
        });
        timer->start(20);
        delegate_.showPreferences();
        EXPECT_TRUE(closedBy);
        EXPECT_NE(UserDefaults::standard().integerForKey("kPreferencesConfirmOnRemove"), before);
    }
    CBPreferences2Controller::uninstall();
}

}  // namespace
}  // namespace trovex::ui
