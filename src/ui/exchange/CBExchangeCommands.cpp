#include "ui/exchange/CBExchangeCommands.h"

#include "core/document/CBSubsystemSeams.h"
#include "ui/exchange/CBXMLExportWindowController.h"
#include "ui/exchange/CBXMLImportWindowController.h"

namespace trovex::ui {

void CBExchangeCommands::install(CBApplication& application) {
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    CBApplication* app = &application;
    seams.registerWindowCommand("runXMLImport:", [app] { CBXMLImportWindowController::runXMLImport(*app); });
    seams.registerWindowCommand("runXMLExport:", [app] { CBXMLExportWindowController::runXMLExport(*app); });
}

}  // namespace trovex::ui
