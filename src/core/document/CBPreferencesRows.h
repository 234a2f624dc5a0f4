#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Value.h"

namespace trovex {

class CBApplicationDelegate;

// The control types of a preferences row.
enum CBPrefControlType : int32_t {
    kPrefCheckbox = 0,
    kPrefRadioGroup = 1,
    kPrefHeader = 2,
    kPrefLabelledPopUp = 3,
    kPrefFolderChooser = 4,
    kPrefEmbeddedView = 5,
    kPrefButton = 6,
    kPrefNumber = 7,
    kPrefNote = 8,
    kPrefSpacer = 9,
};

// One row of a preferences pane, turned into controls by the window's row builder.
struct CBPrefMetadata {
    std::string screenID;  // the id of the pane it belongs to
    int32_t controlType = kPrefCheckbox;
    std::vector<std::string> labels;          // which are used depends on the type
    std::vector<std::string> keys;            // the bound key is the last; a pop-up's first names its selection binding
    std::vector<std::string> contentBinding;  // pop-ups: the binding name and the key path of the items
    bool inBox = false;                       // goes into the box opened by the last header row
    std::optional<std::string> actionName;
    bool negate = false;  // bound through the boolean-negating transformer

    // The bound key; empty for a row without keys.
    std::string key() const { return keys.empty() ? std::string() : keys.back(); }
    bool operator==(const CBPrefMetadata&) const = default;
};

// One entry of the pane table.
struct CBPrefPaneEntry {
    int32_t id = 0;
    std::string label;
    bool topLevel = true;
    bool operator==(const CBPrefPaneEntry&) const = default;
};

// The settings vocabulary of the preferences window: its panes and rows, the product family's (base) and the
// movie layer's, and the small rules of the window that need no window.
namespace CBPreferencesRows {

// The base pane table in its order; collectibleName fills the pane-30 label ("Add / Update Movies Automatically").
std::vector<CBPrefPaneEntry> basePanes(const std::string& collectibleName);
// The movie layer's two sub-panes, "Automation" (13) and "Data And Images" (31).
std::vector<CBPrefPaneEntry> moviePanes();
// The rows of every pane, base and movie layer, in their build order.
std::vector<CBPrefMetadata> baseRows(const std::string& collectibleName);
std::vector<CBPrefMetadata> movieRows();
// The rows of one pane: the base rows first, then the movie rows.
std::vector<CBPrefMetadata> rowsForScreen(const std::string& screenID, const std::string& collectibleName);

// Labels the show entry points find their panes by.
std::string onlineSearchLabel(const std::string& collectibleName);
inline constexpr const char* kAutoCapitalizationLabel = "Auto Capitalization";
inline constexpr const char* kRecognizedArticlesLabel = "Recognized Articles";
inline constexpr const char* kFoldersLabel = "Folders";

// The data languages of the on-line database, in the order of their stored values (0 English ... 4 Deutsch).
const std::vector<std::string>& languagesList();

// The region names of the user default kSearchPreferencesRegions (a dictionary): its values, in the program's
// case-insensitive text order.
std::vector<std::string> sortedRegions(const platform::Value& regions);

// A key path beginning "kPref" or "kSearchPref" is a user default; any other a key of the window controller.
bool bindsToUserDefaults(std::string_view keyPath);

// The user-default keys the window edits (every row key that is a user default, and the two word lists).
std::vector<std::string> editedUserDefaultKeys();

// The display settings whose change makes the main window rebuild its folders and columns (the first six)
// or its collection buttons (the last).
const std::vector<std::string>& displayKeys();

// Adding a word to one of the two word lists: trimmed of white space and line breaks, lower-cased, and added
// when not empty and not in the list yet. fieldText is what the input field shows afterwards: empty after an
// add, else the trimmed text.
struct WordAdd {
    bool added = false;
    std::string fieldText;
};
WordAdd addWord(std::vector<std::string>& list, const std::string& input);

// The drag type of a word list: "<document file URL>-drag&move-<table tag>".
std::string dragType(const std::string& documentFileURL, int64_t tableTag);
// A drop of the dragged rows (only the last index moves) above dropRow; answers the word's new row, nullopt
// when nothing moved.
std::optional<size_t> moveWord(std::vector<std::string>& list, const std::vector<size_t>& draggedRows, size_t dropRow);

// The user default a folder button of the interface file writes: tag 2 the image folder, tag 1 the user
// templates folder; nullopt for any other tag.
std::optional<std::string> keyForFolderTag(int64_t tag);

}  // namespace CBPreferencesRows

// Reads and writes what a preferences control is bound to: a user default (see bindsToUserDefaults), or one of
// the window controller's keys: "languagesList" (read only), "currentIndexNumber" and "autoIncrementIndexNumber"
// (forwarded to the application delegate's index-number operations). Main thread only.
class CBPreferencesBindings {
public:
    explicit CBPreferencesBindings(CBApplicationDelegate* delegate) : delegate_(delegate) {}

    platform::Value value(const std::string& keyPath) const;
    // False for a key that cannot be written (the language list, an unknown controller key, no delegate).
    bool setValue(const platform::Value& value, const std::string& keyPath);

private:
    CBApplicationDelegate* delegate_;
};

}  // namespace trovex
