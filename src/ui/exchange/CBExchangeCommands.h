#pragma once

namespace trovex {
class CBApplication;
}

namespace trovex::ui {

// Registers the main window's import and export commands ("runXMLImport:", "runXMLExport:", "runTxtImport:",
// "runTxtExport:", "runMobileExport:") on the open database of the application; called once at start-up.
struct CBExchangeCommands {
    static void install(CBApplication& application);
};

}  // namespace trovex::ui
