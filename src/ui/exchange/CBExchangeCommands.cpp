/*
 * Ties command names to the functions that run the import and export windows. Four are registered
 * here on the shared seams object, and the mobile export window registers its own.
 */
#include "ui/exchange/CBExchangeCommands.h"

#include "core/document/CBSubsystemSeams.h"
#include "ui/exchange/CBMobileExportWindowController.h"
#include "ui/exchange/CBTxtExportWindowController.h"
#include "ui/exchange/CBTxtImportWindowController.h"
#include "ui/exchange/CBXMLExportWindowController.h"
#include "ui/exchange/CBXMLImportWindowController.h"

namespace trovex::ui {

void CBExchangeCommands::install(CBApplication& application) {
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    // The lambdas keep this bare pointer, not a copy, so the application must outlive every later
    // run of these commands.
    CBApplication* app = &application;
    seams.registerWindowCommand("runXMLImport:", [app] { CBXMLImportWindowController::runXMLImport(*app); });
    seams.registerWindowCommand("runXMLExport:", [app] { CBXMLExportWindowController::runXMLExport(*app); });
    seams.registerWindowCommand("runTxtImport:", [app] { CBTxtImportWindowController::runTxtImport(*app); });
    seams.registerWindowCommand("runTxtExport:", [app] { CBTxtExportWindowController::runTxtExport(*app); });
    CBMobileExportWindowController::install(application);
}

}  // namespace trovex::ui
