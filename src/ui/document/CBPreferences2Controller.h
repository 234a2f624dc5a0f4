#pragma once

#include <string>
#include <vector>

#include "ui/document/CBPreferences2ControllerBase.h"

namespace trovex::ui {

// The movie layer of the preferences window: the "Automation" and "Data And Images" panes, the movie rows and
// the data languages of the on-line database.
class CBPreferences2Controller : public CBPreferences2ControllerBase {
public:
    using CBPreferences2ControllerBase::CBPreferences2ControllerBase;

    void awakeFromNib() override;
    void buildScreen() override;
    const std::vector<std::string>& languagesList() const;

    // Runs the window modally on a pane, over the main window, for the open database. Main thread only.
    static void runPreferencesWindow(CBApplicationDelegate& delegate, CBPreferencesPane pane);
    // Registers the Preferences command and fills the window's seam, both for the delegate (which must outlive
    // the installation); uninstall empties both.
    static void install(CBApplicationDelegate& delegate);
    static void uninstall();

protected:
    void addAdditionalMetadata(std::vector<CBPrefItem::Ptr>& allItems) override;
};

}  // namespace trovex::ui
