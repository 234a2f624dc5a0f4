#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/document/CBApplication.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/document/CBPrefItem.h"
#include "core/document/CBPreferencesRows.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/document/DocumentTestSupport.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "core/support/CBResources.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"

namespace trovex {
namespace {

using platform::UserDefaults;
using platform::Value;
namespace rows = CBPreferencesRows;

// The base and movie tables are joined into one flat list in which every item starts without
// children. The nesting comes from buildPaneTree alone, which has the id and the topLevel flag of
// each item to work with.
std::vector<CBPrefItem::Ptr> movieTree() {
    std::vector<CBPrefItem::Ptr> all;
    for (const auto& table : {rows::basePanes("Movie"), rows::moviePanes()})
        for (const CBPrefPaneEntry& pane : table)
            all.push_back(
                std::make_shared<CBPrefItem>(pane.label, pane.id, std::vector<CBPrefItem::Ptr>{}, pane.topLevel));
    return CBPrefItem::buildPaneTree(all);
}

// Ids must be ordered as numbers: as text, "100" would come right after "10", but here it has to
// be last, after "90". Only two levels are printed, so a pane nested deeper would not appear in
// these lines.
TEST(PreferencesTest, PaneTreeHasTenTopLevelPanesInIdOrderWithTheirSubPanes) {
    std::vector<std::string> shown;
    for (const CBPrefItem::Ptr& root : movieTree()) {
        std::string line = root->idNumber() + " " + root->label();
        for (const CBPrefItem::Ptr& child : root->children()) line += " | " + child->idNumber() + " " + child->label();
        shown.push_back(line);
    }
    EXPECT_EQ(shown,
              (std::vector<std::string>{
                  "10 Behaviour | 11 User Defined Fields | 12 Finding Images Online | 13 Automation",
                  "20 Customization",
                  "25 KWO Cloud Syncing",
                  "30 Add / Update Movies Automatically | 31 Data And Images",
                  "40 Sorting / AutoCap / Index | 41 Recognized Articles | 42 Auto Capitalization | 43 Index Field",
                  "50 Check for Software Updates",
                  "60 Barcode Scanning",
                  "70 Folders",
                  "90 Loan Management",
                  "100 Backup",
              }));
}

// Each row as "type:key" (a header or view by its label instead), with "+" for an in-box row.
std::vector<std::string> summary(const std::string& screen) {
    // A row without a key is named by its last label, so such a row must have at least one label:
    // back() on an empty vector is undefined. For example, an in-box row of control type 0 with
    // the key kPreferencesConfirmOnRemove becomes "0:kPreferencesConfirmOnRemove+".
    std::vector<std::string> out;
    for (const CBPrefMetadata& row : rows::rowsForScreen(screen, "Movie")) {
        std::string what = row.key().empty() ? row.labels.back() : row.key();
        out.push_back(std::to_string(row.controlType) + ":" + what + (row.inBox ? "+" : ""));
    }
    return out;
}

// Position matters as well as content, because the vectors are compared element by element. A
// header such as "2:After editing a movie" has to stay directly above the control it introduces.
TEST(PreferencesTest, EveryPaneHasItsRowsInOrder) {
    const std::map<std::string, std::vector<std::string>> expected = {
        {"10",
         {"2:Ask for confirmation", "0:kPreferencesConfirmOnRemove+", "0:kPreferencesConfirmOnCancel+",
          "2:After editing a movie", "1:kPreferencesAfterEditing+", "2:When typing in Quick Search box",
          "1:kPreferencesQuickSearchUsage+", "2:When dropping a cover image:", "1:kPreferencesDroppingCoverImage+",
          "0:kPreferencesShowViewCollection"}},
        {"11", {"0:kPreferencesShowUDFChangeFieldTypeWarning", "0:kPreferencesShowUDFDeleteWarning"}},
        {"12", {"0:kPreferencesAutoStartSearchImages"}},
        {"13", {"0:kPreferencesRatingChangesReadSeenIt", "0:kPreferencesReadItSeenItChangesDate"}},
        {"20",
         {"0:kPreferencesCounterInTreeFolders", "2:Show movie duration as:", "1:kPreferencesTimeFormatHoursMins+",
          "0:kPreferencesAlwaysShowCollectionButtons"}},
        {"25", {"0:kPreferencesAutoSync"}},
        {"30",
         {"0:kSearchPreferencesAutomaticallyCloseScreen", "0:kSearchPreferencesAutomaticallyOpenEditScreen",
          "0:kSearchPreferencesPlaySoundAfterScanningBarcode"}},
        {"31",
         {"6:Download settings for data and images", "3:kSearchPreferencesDataLanguage",
          "0:kSearchPreferencesShowAdult"}},
        {"40",
         {"2:When sorting...", "0:kPreferencesSortOnPersonDisplayName+", "0:kPreferencesDoNotSortOnSortTitle+",
          "2:When displaying...", "0:kPreferencesShowLastFirstName+", "0:kPreferencesShowSortTitlesForCollectibles+"}},
        {"41", {"5:sortTitleView"}},
        {"42", {"5:capitalizationView"}},
        {"43", {"0:autoIncrementIndexNumber", "7:currentIndexNumber"}},
        {"50", {"5:updateView"}},
        {"60", {"5:pindleView"}},
        {"70",
         {"2:Save image files in:", "1:kPreferencesSaveImageIn+", "4:kPreferencesSaveImageFolder+",
          "4:kPreferencesUserTemplateFolder", "4:kPreferencesBackupFolder"}},
        {"90", {"7:kPreferencesLoansNrDays", "0:kPreferencesNotifyOverdueLoans"}},
        {"100",
         {"0:kPreferencesAutomaticallyBackup", "7:kPreferencesBackupDays",
          "8:Note: external files like cover images are not included in the backup!"}},
    };
    // The loop goes through the expected panes, not the program's own table, so a new pane needs
    // an entry above before its rows are checked here.
    for (const auto& [screen, rowsOfPane] : expected) EXPECT_EQ(summary(screen), rowsOfPane) << "pane " << screen;

    // The summaries show only type, key and box, so the action, bindings and labels of a few rows
    // are checked separately. Rows are picked by index, which relies on the order proved above: 0
    // is the download settings row and 1 the language choice.
    std::vector<CBPrefMetadata> data = rows::rowsForScreen("31", "Movie");
    EXPECT_EQ(data[0].actionName, std::optional<std::string>("openAddUpdateSettings:"));
    EXPECT_EQ(data[1].keys.front(), "selectedTag");
    EXPECT_EQ(data[1].contentBinding, (std::vector<std::string>{"contentValues", "languagesList"}));
    // Row 4 of pane 10 is kPreferencesAfterEditing, after a header, two confirmation rows and a
    // second header. Inserting a row before it shifts this index.
    EXPECT_EQ(rows::rowsForScreen("10", "Movie")[4].labels,
              (std::vector<std::string>{"Let selection \"Follow\" the Edited Movie", "Keep current folder selected"}));
    for (const auto& table : {rows::baseRows("Movie"), rows::movieRows()})
        for (const CBPrefMetadata& row : table) EXPECT_FALSE(row.negate);
}

// The made-up "kPrefX" shows that the beginning of the key decides, not a list of known settings.
// "preferences" has no leading "k" and so stays with the controller.
TEST(PreferencesTest, KeysBeginningWithThePreferencePrefixesBindToTheUserDefaults) {
    for (const char* key : {"kPreferencesLoansNrDays", "kSearchPreferencesShowAdult", "kPrefX"})
        EXPECT_TRUE(rows::bindsToUserDefaults(key)) << key;
    for (const char* key : {"languagesList", "currentIndexNumber", "autoIncrementIndexNumber", "preferences"})
        EXPECT_FALSE(rows::bindsToUserDefaults(key)) << key;
}

// These tests write to the standard user defaults, which the whole process shares, so each one
// starts from fresh ones.
class PreferencesBindingsTest : public ::testing::Test {
protected:
    void SetUp() override { documenttest::freshDefaults(); }
    CBApplication application_{"3.1.0"};
};

// Each write through the bindings is read back from the object that should hold it, so a value
// kept only inside the bindings would not pass. The index number is also read through the
// bindings, to cover the way back.
TEST_F(PreferencesBindingsTest, ControllerKeysForwardToTheDelegateAndTheRestToTheUserDefaults) {
    CBMovieApplicationDelegate delegate(std::make_shared<CBMovieRegistryRows>(), application_);
    CBPreferencesBindings bindings(&delegate);
    EXPECT_TRUE(bindings.setValue(Value(42), "currentIndexNumber"));
    EXPECT_TRUE(bindings.setValue(Value(false), "autoIncrementIndexNumber"));
    EXPECT_EQ(delegate.currentIndexNumber(), 42);
    EXPECT_FALSE(delegate.autoIncrementIndexNumber());
    EXPECT_EQ(bindings.value("currentIndexNumber"), Value(42));

    EXPECT_TRUE(bindings.setValue(Value(14), "kPreferencesLoansNrDays"));
    EXPECT_EQ(UserDefaults::standard().integerForKey("kPreferencesLoansNrDays"), 14);
    // The language list can be read through the same bindings but not written: setValue answers
    // false instead of storing the 1.
    EXPECT_EQ(bindings.value("languagesList").array().back(), Value("Deutsch"));
    EXPECT_FALSE(bindings.setValue(Value(1), "languagesList"));
}

// A key missing from Defaults.plist would leave its control without a registered starting value.
// Taking the keys from editedUserDefaultKeys means that a newly added key is checked without
// touching this test.
TEST(PreferencesTest, EveryEditedKeyHasARegisteredDefaultAndNoneIsInTheUserList) {
    auto defaults = platform::PropertyList::readFromFile(CBResources::resourcePath("Defaults.plist"));
    auto user = platform::PropertyList::readFromFile(CBResources::resourcePath("User.plist"));
    ASSERT_TRUE(defaults.ok() && user.ok());
    // Both references point into the results read above, so those results have to stay alive until
    // the loop ends.
    const Value::Dictionary& registered = defaults.value.dictionary();
    const Value::Dictionary& userList = user.value.dictionary();
    for (const std::string& key : rows::editedUserDefaultKeys()) {
        EXPECT_TRUE(registered.contains(key)) << key;
        EXPECT_FALSE(userList.contains(key)) << key;
    }
}

// The returned fieldText is what the entry field shows next. "  The \n" is stored as "the" and the
// field is emptied, while "THE" folds to the same word, is turned down and stays in the field as
// typed. Text made only of white space trims to nothing and is not added either.
TEST(PreferencesTest, WordsAreAddedTrimmedLowerCasedAndOnce) {
    std::vector<std::string> list = {"a"};
    rows::WordAdd first = rows::addWord(list, "  The \n");
    EXPECT_TRUE(first.added);
    EXPECT_EQ(first.fieldText, "");
    rows::WordAdd again = rows::addWord(list, "THE");
    EXPECT_FALSE(again.added);
    EXPECT_EQ(again.fieldText, "THE");
    EXPECT_FALSE(rows::addWord(list, " \t").added);
    EXPECT_EQ(list, (std::vector<std::string>{"a", "the"}));
}

// The drop row counts positions in the list as it was before the move. Dragging row 0 to 3 puts
// "a" above "d", giving b, c, a, d, although "a" ends up at index 2. A drop equal to the length
// means the end of the list.
TEST(PreferencesTest, ADraggedWordLandsAboveTheDropRow) {
    struct Case {
        std::vector<size_t> dragged;
        size_t drop;
        std::vector<std::string> after;
    };
    // With rows 0 and 2 dropped at 4, the expected list has "c" at the end while "a" keeps its
    // place. Dropping row 1 on itself changes nothing but still counts as a successful move.
    for (const Case& c : {Case{{0}, 3, {"b", "c", "a", "d"}}, Case{{3}, 0, {"d", "a", "b", "c"}},
                          Case{{0, 2}, 4, {"a", "b", "d", "c"}}, Case{{1}, 1, {"a", "b", "c", "d"}}}) {
        std::vector<std::string> list = {"a", "b", "c", "d"};
        EXPECT_TRUE(rows::moveWord(list, c.dragged, c.drop));
        EXPECT_EQ(list, c.after) << c.drop;
    }
    std::vector<std::string> list = {"a"};
    // Row 5 does not exist in a list of one word, so the move is refused.
    EXPECT_FALSE(rows::moveWord(list, {5}, 0));
    // The type is built from the collection's path and a number, so drags from another collection
    // or with another number have a different type.
    EXPECT_EQ(rows::dragType("/x/My.tqbx", 2), "/x/My.tqbx-drag&move-2");
    EXPECT_EQ(rows::keyForFolderTag(2), std::optional<std::string>("kPreferencesSaveImageFolder"));
    EXPECT_EQ(rows::keyForFolderTag(1), std::optional<std::string>("kPreferencesUserTemplateFolder"));
    EXPECT_EQ(rows::keyForFolderTag(3), std::nullopt);
}

// Case is ignored and runs of digits compare as numbers. A plain byte comparison would give
// "Asia", "Region 10", "Region 9", "europe", wrong on both counts. A null value gives an empty
// list, not an error.
TEST(PreferencesTest, RegionNamesAreSortedWithoutRegardToCase) {
    Value regions(Value::Dictionary{
        {"1", Value("europe")}, {"2", Value("Asia")}, {"3", Value("Region 10")}, {"4", Value("Region 9")}});
    EXPECT_EQ(rows::sortedRegions(regions), (std::vector<std::string>{"Asia", "europe", "Region 9", "Region 10"}));
    EXPECT_TRUE(rows::sortedRegions(Value()).empty());
}

// Counts the main window's calls after the preferences window ran and changed a setting.
class ShowPreferencesTest : public ::testing::Test {
protected:
    // The functions capture this fixture and are stored in an object that outlives it. TearDown
    // has to clear them, or a later call through the seams would use a destroyed fixture.
    void SetUp() override {
        documenttest::freshDefaults();
        CBSubsystemSeams& seams = CBSubsystemSeams::shared();
        seams.reloadOutlineView = [this] { ++calls["reloadOutlineView"]; };
        seams.setupTableColumns = [this] { ++calls["setupTableColumns"]; };
        seams.updateCollectionButtons = [this] { ++calls["updateCollectionButtons"]; };
        seams.refreshDetailView = [this] { ++calls["refreshDetailView"]; };
        seams.startAutoSync = [this] { ++calls["startAutoSync"]; };
    }
    void TearDown() override {
        CBSubsystemSeams& seams = CBSubsystemSeams::shared();
        seams.reloadOutlineView = seams.setupTableColumns = seams.updateCollectionButtons = nullptr;
        seams.refreshDetailView = seams.startAutoSync = nullptr;
        seams.runPreferencesWindow = nullptr;
    }
    // Calls by name. Reading a name that was never counted inserts a zero, so the map is cleared
    // before it is checked for being empty.
    std::map<std::string, int> calls;
    CBApplication application_{"3.1.0"};
};

TEST_F(ShowPreferencesTest, ComparesTheDisplaySettingsBeforeAndAfterTheWindow) {
    CBMovieApplicationDelegate delegate(std::make_shared<CBMovieRegistryRows>(), application_);
    struct Case {
        std::string changedKey;  // empty: nothing changed
        int folders;
        int buttons;
    };
    // The two folder settings refresh the outline and the columns together, the button setting
    // refreshes only the buttons, and the loan setting neither.
    for (const Case& c : {Case{"", 0, 0}, Case{"kPreferencesShowSortNamesForSeries", 1, 0},
                          Case{"kPreferencesCounterInTreeFolders", 1, 0}, Case{"kPreferencesLoansNrDays", 0, 0},
                          Case{"kPreferencesAlwaysShowCollectionButtons", 0, 1}}) {
        calls.clear();
        std::vector<CBPreferencesPane> panes;
        // This runs inside showPreferences, between the delegate's two looks at the settings. It
        // holds references to the panes and case of this round, so it is replaced in each round
        // and again after the loop.
        CBSubsystemSeams::shared().runPreferencesWindow = [&](CBPreferencesPane pane) {
            panes.push_back(pane);
            // Adding one to the current number makes the new value differ from the old one
            // whatever the default is. Changes stay in place for later cases, which does no harm
            // because each call compares only its own before and after.
            if (!c.changedKey.empty())
                UserDefaults::standard().setObject(Value(UserDefaults::standard().integerForKey(c.changedKey) + 1),
                                                   c.changedKey);
        };
        delegate.showPreferences();
        EXPECT_EQ(panes, std::vector<CBPreferencesPane>{CBPreferencesPane::Default});
        EXPECT_EQ(calls["reloadOutlineView"], c.folders) << c.changedKey;
        EXPECT_EQ(calls["setupTableColumns"], c.folders) << c.changedKey;
        EXPECT_EQ(calls["updateCollectionButtons"], c.buttons) << c.changedKey;
        // The detail view and the sync are asked for once per run, even in the case where no
        // setting changed.
        EXPECT_EQ(calls["refreshDetailView"], 1);
        EXPECT_EQ(calls["startAutoSync"], 1);
    }
    // The pane entry points open their panes and compare nothing.
    calls.clear();
    // The panes are collected in a single list over all four calls, so both the pane opened by
    // each entry point and their order are checked.
    std::vector<CBPreferencesPane> panes;
    CBSubsystemSeams::shared().runPreferencesWindow = [&](CBPreferencesPane pane) { panes.push_back(pane); };
    delegate.showOnlineSearch();
    delegate.showAutoCapitalization();
    delegate.showRecognizedArticles();
    delegate.showFolders();
    EXPECT_EQ(panes,
              (std::vector<CBPreferencesPane>{CBPreferencesPane::OnlineSearch, CBPreferencesPane::AutoCapitalization,
                                              CBPreferencesPane::RecognizedArticles, CBPreferencesPane::Folders}));
    EXPECT_TRUE(calls.empty());
    // Without a window layer nothing runs and the main window is not touched.
    CBSubsystemSeams::shared().runPreferencesWindow = nullptr;
    // With the seam empty, even the two calls that otherwise follow every run are left out.
    delegate.showPreferences();
    EXPECT_TRUE(calls.empty());
}

}  // namespace
}  // namespace trovex
