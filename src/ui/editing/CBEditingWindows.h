#pragma once

#include <functional>

namespace trovex {
class CBDocument;
}

namespace trovex::ui::CBEditingWindows {

// Installs item editing at start-up: the edit window on the main window (its sheet, the barcodes scanned while
// it is up) and the main window's edit commands ("editItem:", "editItems:", "addItemManually:", the list menu's
// and the toolbar's). The commands act on the database mainDocument answers (the application's main window's by
// default). uninstall takes it all out again.
void install(std::function<CBDocument*()> mainDocument = nullptr);
void uninstall();

}  // namespace trovex::ui::CBEditingWindows
