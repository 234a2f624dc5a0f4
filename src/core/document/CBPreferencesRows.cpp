/*
 * Describes the preferences window as data: tables of panes and rows, edits of its word lists, and
 * the bindings that read and write the settings. A row names its pane by the pane id's decimal
 * text, and rowsForScreen gathers the rows of one pane from the base and the movie table. The
 * spelling of a key decides where its value lives: bindsToUserDefaults sends the prefixed ones to
 * the user defaults, and CBPreferencesBindings sends the two index keys to the application
 * delegate.
 */
#include "core/document/CBPreferencesRows.h"

#include <algorithm>
#include <set>

#include "core/document/CBApplicationDelegate.h"
#include "platform/Text.h"
#include "platform/UserDefaults.h"

namespace trovex::CBPreferencesRows {

namespace {

using PrefLabels = std::vector<std::string>;

// An empty key leaves keys empty instead of holding one empty string, so headers, notes, buttons
// and embedded views bind to nothing.
CBPrefMetadata prefRow(const char* screen, int32_t type, PrefLabels labels, std::string key = {}, bool inBox = false) {
    CBPrefMetadata out;
    out.screenID = screen;
    out.controlType = type;
    out.labels = std::move(labels);
    if (!key.empty()) out.keys = {std::move(key)};
    out.inBox = inBox;
    return out;
}

CBPrefMetadata prefHeader(const char* screen, std::string title) {
    return prefRow(screen, kPrefHeader, {std::move(title)});
}
CBPrefMetadata prefCheckbox(const char* screen, std::string title, std::string key, bool inBox = false) {
    return prefRow(screen, kPrefCheckbox, {std::move(title)}, std::move(key), inBox);
}
// The view's name travels as the row's only label; such a row has no key.
CBPrefMetadata prefEmbedded(const char* screen, std::string view) {
    return prefRow(screen, kPrefEmbeddedView, {std::move(view)});
}

std::string prefLowered(const std::string& text) { return platform::Text::toLower(text); }

}  // namespace

// Appends a plain "s" to the name: "Movie" gives "Add / Update Movies Automatically".
std::string onlineSearchLabel(const std::string& collectibleName) {
    return "Add / Update " + collectibleName + "s Automatically";
}

// Ids carry the nesting under the rule of CBPrefItem::buildPaneTree: 11 and 12 fall under 10, and
// 41 to 43 under 40. A new sub-pane therefore needs an id above its parent's and below the next
// top-level one.
std::vector<CBPrefPaneEntry> basePanes(const std::string& collectibleName) {
    return {
        {10, "Behaviour", true},
        {11, "User Defined Fields", false},
        {12, "Finding Images Online", false},
        {20, "Customization", true},
        {25, "KWO Cloud Syncing", true},
        {30, onlineSearchLabel(collectibleName), true},
        {40, "Sorting / AutoCap / Index", true},
        {41, kRecognizedArticlesLabel, false},
        {42, kAutoCapitalizationLabel, false},
        {43, "Index Field", false},
        {50, "Check for Software Updates", true},
        {60, "Barcode Scanning", true},
        {70, kFoldersLabel, true},
        {90, "Loan Management", true},
        {100, "Backup", true},
    };
}

// By the same rule 13 falls under 10 and 31 under 30, both top-level panes of basePanes.
std::vector<CBPrefPaneEntry> moviePanes() { return {{13, "Automation", false}, {31, "Data And Images", false}}; }

// The screen texts must match the pane ids of basePanes digit for digit, since rowsForScreen
// compares strings. A radio group has one label for each choice but a single key for the whole
// group. The name only changes label texts, never a key.
std::vector<CBPrefMetadata> baseRows(const std::string& collectibleName) {
    return {
        prefHeader("10", "Ask for confirmation"),
        prefCheckbox("10", "When removing items", "kPreferencesConfirmOnRemove", true),
        prefCheckbox("10", "When canceling in data entry screens", "kPreferencesConfirmOnCancel", true),
        prefHeader("10", "After editing a " + prefLowered(collectibleName)),
        prefRow("10", kPrefRadioGroup,
                {"Let selection \"Follow\" the Edited " + collectibleName, "Keep current folder selected"},
                "kPreferencesAfterEditing", true),
        prefHeader("10", "When typing in Quick Search box"),
        prefRow("10", kPrefRadioGroup, {"Show suggestion list when possible", "Immediately filter list"},
                "kPreferencesQuickSearchUsage", true),
        prefHeader("10", "When dropping a cover image:"),
        prefRow("10", kPrefRadioGroup,
                {"Copy image to image folder, then link", "Just link to dropped image", "Prompt me each time"},
                "kPreferencesDroppingCoverImage", true),
        prefCheckbox("10", "Ask me to view my collection online after sync with KWO Cloud",
                     "kPreferencesShowViewCollection"),

        prefCheckbox("11", "Show warning when changing the type of a field",
                     "kPreferencesShowUDFChangeFieldTypeWarning"),
        prefCheckbox("11", "Show warning when removing a field", "kPreferencesShowUDFDeleteWarning"),

        prefCheckbox("12", "Auto-start search when opening screen", "kPreferencesAutoStartSearchImages"),

        prefCheckbox("25", "Sync changes automatically", "kPreferencesAutoSync"),

        prefCheckbox("30", "Automatically close screen when search queue is empty",
                     "kSearchPreferencesAutomaticallyCloseScreen"),
        prefCheckbox("30", "Automatically open Edit screen after adding (only in Direct Search mode)",
                     "kSearchPreferencesAutomaticallyOpenEditScreen"),
        prefCheckbox("30", "Play sound after scanning barcode", "kSearchPreferencesPlaySoundAfterScanningBarcode"),

        prefEmbedded("41", "sortTitleView"),
        prefEmbedded("42", "capitalizationView"),
        prefCheckbox("43", "Auto increment Index values", "autoIncrementIndexNumber"),
        prefRow("43", kPrefNumber, {"Next Index value:"}, "currentIndexNumber"),

        prefEmbedded("50", "updateView"),
        prefEmbedded("60", "pindleView"),

        prefHeader("70", "Save image files in:"),
        prefRow("70", kPrefRadioGroup, {"Internal Image Folder", "External Image Folder"}, "kPreferencesSaveImageIn",
                true),
        prefRow("70", kPrefFolderChooser, {"External Image Folder:"}, "kPreferencesSaveImageFolder", true),
        prefRow("70", kPrefFolderChooser, {"User Templates Folder:"}, "kPreferencesUserTemplateFolder"),
        prefRow("70", kPrefFolderChooser, {"Backup Folder:"}, "kPreferencesBackupFolder"),

        prefRow("90", kPrefNumber, {"Default Loan Period"}, "kPreferencesLoansNrDays"),
        prefCheckbox("90", "Notify me about overdue loans at startup", "kPreferencesNotifyOverdueLoans"),

        prefCheckbox("100", "Automatically backup database", "kPreferencesAutomaticallyBackup"),
        prefRow("100", kPrefNumber, {"Number of days to keep backups:"}, "kPreferencesBackupDays"),
        prefRow("100", kPrefNote, {"Note: external files like cover images are not included in the backup!"}),
    };
}

// Besides the two movie panes, these rows fill panes 20 and 40, for which baseRows has none.
std::vector<CBPrefMetadata> movieRows() {
    CBPrefMetadata download = prefRow("31", kPrefButton, {"Download settings for data and images"});
    download.actionName = "openAddUpdateSettings:";
    // Completed by hand because prefRow takes one key at most. The "languagesList" in its content
    // binding is a key path that CBPreferencesBindings::value answers.
    CBPrefMetadata language = prefRow("31", kPrefLabelledPopUp, {"Data Language:"});
    language.keys = {"selectedTag", "kSearchPreferencesDataLanguage"};
    language.contentBinding = {"contentValues", "languagesList"};
    return {
        prefCheckbox("13", "Set Seen It to \"yes\" when setting movie Rating", "kPreferencesRatingChangesReadSeenIt"),
        prefCheckbox("13", "Set Viewing Date to today when setting Seen It to \"yes\"",
                     "kPreferencesReadItSeenItChangesDate"),

        prefCheckbox("20", "Show counters in folders (indicating nr. of contained items)",
                     "kPreferencesCounterInTreeFolders"),
        prefHeader("20", "Show movie duration as:"),
        prefRow("20", kPrefRadioGroup, {"Minutes", "Hours:Minutes"}, "kPreferencesTimeFormatHoursMins", true),
        prefCheckbox("20", "Always show Collection Buttons in the bottom bar",
                     "kPreferencesAlwaysShowCollectionButtons"),

        download,
        language,
        prefCheckbox("31", "Enable adult content", "kSearchPreferencesShowAdult"),

        prefHeader("40", "When sorting..."),
        prefCheckbox("40", "Ignore the Sort Names of Person items (e.g. Actors)", "kPreferencesSortOnPersonDisplayName",
                     true),
        prefCheckbox("40", "Ignore the Title Sort field", "kPreferencesDoNotSortOnSortTitle", true),
        prefHeader("40", "When displaying..."),
        prefCheckbox("40", "Show Sort Names for Persons (e.g. Actors): Lastname, Firstname",
                     "kPreferencesShowLastFirstName", true),
        prefCheckbox("40", "Show Sort Titles instead of Titles", "kPreferencesShowSortTitlesForCollectibles", true),
    };
}

// Keeps the order within each table, base rows before movie rows. A screen without rows, or an
// unknown one, gives an empty list.
std::vector<CBPrefMetadata> rowsForScreen(const std::string& screenID, const std::string& collectibleName) {
    std::vector<CBPrefMetadata> out;
    // The table is taken by value because the elements of an initializer list are const; the copy
    // is what allows its rows to be moved out below.
    for (std::vector<CBPrefMetadata> table : {baseRows(collectibleName), movieRows()})
        for (CBPrefMetadata& metadata : table)
            if (metadata.screenID == screenID) out.push_back(std::move(metadata));
    return out;
}

const std::vector<std::string>& languagesList() {
    static const std::vector<std::string> list = {"English", "Netherlands", "Español", "Français", "Deutsch"};
    return list;
}

// Takes the dictionary's values and drops its keys; a value that is no dictionary gives an empty
// list. Digits compare as numbers, so "Region 2" comes before "Region 10", and names that compare
// equal keep the dictionary's order.
std::vector<std::string> sortedRegions(const platform::Value& regions) {
    std::vector<std::string> names;
    if (regions.isDictionary())
        for (const auto& [key, name] : regions.dictionary()) names.push_back(name.stringValue());
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return platform::Text::compareCaseInsensitiveNumeric(a, b) < 0;
    });
    return names;
}

// A new setting meant for the user defaults must start with one of these prefixes.
// "currentIndexNumber" and "autoIncrementIndexNumber" have neither, which is how they reach the
// delegate instead.
bool bindsToUserDefaults(std::string_view keyPath) {
    return keyPath.starts_with("kPref") || keyPath.starts_with("kSearchPref");
}

// The name passed to baseRows does not matter here, as it only enters labels. Each key is listed
// once, at its first place in the tables; an empty key has neither prefix and drops out.
std::vector<std::string> editedUserDefaultKeys() {
    std::vector<std::string> keys;
    std::set<std::string> seen;
    for (const std::vector<CBPrefMetadata>& table : {baseRows("Movie"), movieRows()})
        for (const CBPrefMetadata& metadata : table)
            if (std::string key = metadata.key(); bindsToUserDefaults(key) && seen.insert(key).second)
                keys.push_back(key);
    // No row of either table names these four keys, so walking the tables cannot find them.
    for (const char* list : {"kPreferencesTitleSort", "kPreferencesCapitalizationExceptions",
                             "kPreferencesAutoCapAdding", "kPreferencesAutoCapTyping"})
        if (seen.insert(list).second) keys.emplace_back(list);
    return keys;
}

// Apart from kPreferencesShowSortNamesForSeries, these repeat keys of movieRows checkboxes, so a
// key renamed there must be renamed here too.
const std::vector<std::string>& displayKeys() {
    static const std::vector<std::string> keys = {
        "kPreferencesCounterInTreeFolders",          "kPreferencesShowLastFirstName",
        "kPreferencesSortOnPersonDisplayName",       "kPreferencesDoNotSortOnSortTitle",
        "kPreferencesShowSortTitlesForCollectibles", "kPreferencesShowSortNamesForSeries",
        "kPreferencesAlwaysShowCollectionButtons"};
    return keys;
}

// The returned fieldText is what the input field should hold afterwards: empty after a successful
// add, the trimmed input after a duplicate. With "the" in the list, " THE " adds nothing and gives
// back "THE", its case kept.
WordAdd addWord(std::vector<std::string>& list, const std::string& input) {
    WordAdd out;
    out.fieldText = platform::Text::trimWhitespaceAndNewlines(input);
    if (out.fieldText.empty()) return out;
    std::string word = prefLowered(out.fieldText);
    // Only the new word is lowered, so duplicates are found only if the words already in the list
    // are lower case, as those added here are.
    if (std::find(list.begin(), list.end(), word) != list.end()) return out;
    list.push_back(std::move(word));
    out.added = true;
    out.fieldText.clear();
    return out;
}

// Both the document's URL and the table's tag are part of the type, so it differs between
// documents and between the tables of one document.
std::string dragType(const std::string& documentFileURL, int64_t tableTag) {
    return documentFileURL + "-drag&move-" + std::to_string(tableTag);
}

// Moves one word and returns its new index. dropRow is a gap counted before the removal, from 0 up
// to the list's size, which means after the last word.
std::optional<size_t> moveWord(std::vector<std::string>& list, const std::vector<size_t>& draggedRows, size_t dropRow) {
    if (draggedRows.empty()) return std::nullopt;
    // Of several dragged rows only the one with the highest index moves.
    size_t from = *std::max_element(draggedRows.begin(), draggedRows.end());
    // Checked before anything changes, so a nullopt leaves the list as it was.
    if (from >= list.size() || dropRow > list.size()) return std::nullopt;
    std::string word = list[from];
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(from));
    // Removing a word above the gap shifts the gap up by one. In a, b, c, d, moving row 0 to gap 3
    // inserts at 2 and gives b, c, a, d; moving row 3 to gap 1 needs no shift and gives a, d, b,
    // c.
    size_t to = from < dropRow ? dropRow - 1 : dropRow;
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(to), std::move(word));
    return to;
}

std::optional<std::string> keyForFolderTag(int64_t tag) {
    if (tag == 2) return std::string("kPreferencesSaveImageFolder");
    if (tag == 1) return std::string("kPreferencesUserTemplateFolder");
    return std::nullopt;
}

}  // namespace trovex::CBPreferencesRows

namespace trovex {

// The user defaults and the language list are answered first because they need no delegate.
// Without a delegate the index keys give an empty Value, as an unknown key path does.
platform::Value CBPreferencesBindings::value(const std::string& keyPath) const {
    if (CBPreferencesRows::bindsToUserDefaults(keyPath))
        return platform::UserDefaults::standard().objectForKey(keyPath);
    if (keyPath == "languagesList") {
        platform::Value::Array items;
        for (const std::string& language : CBPreferencesRows::languagesList()) items.emplace_back(language);
        return platform::Value(std::move(items));
    }
    if (!delegate_) return platform::Value();
    if (keyPath == "currentIndexNumber") return platform::Value(delegate_->currentIndexNumber());
    if (keyPath == "autoIncrementIndexNumber") return platform::Value(delegate_->autoIncrementIndexNumber());
    return platform::Value();
}

// For a user-defaults key the result is whatever setObject reports; for the two index keys true
// means the delegate's setter was called. Other key paths, the read-only "languagesList" among
// them, change nothing and give false.
bool CBPreferencesBindings::setValue(const platform::Value& value, const std::string& keyPath) {
    if (CBPreferencesRows::bindsToUserDefaults(keyPath))
        return platform::UserDefaults::standard().setObject(value, keyPath);
    if (!delegate_) return false;
    if (keyPath == "currentIndexNumber") {
        delegate_->setCurrentIndexNumber(value.integerValue());
        return true;
    }
    if (keyPath == "autoIncrementIndexNumber") {
        delegate_->setAutoIncrementIndexNumber(value.boolValue());
        return true;
    }
    return false;
}

}  // namespace trovex
