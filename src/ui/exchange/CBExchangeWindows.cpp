#include "ui/exchange/CBExchangeWindows.h"

#include "core/document/CBDocument.h"
#include "core/support/CBMessageService.h"
#include "ui/browse/CBLayoutWindowController.h"
#include "ui/browse/CBProgressWindow.h"
#include "ui/document/QtWindowController.h"

namespace trovex::ui::CBExchangeWindows {

void showProgress(CBProgressWindow* sheet, const std::string& message, double value) {
    if (sheet)
        sheet->setProgress({{"message", platform::Value(message)},
                            {"progress", platform::Value(value)},
                            {"indeterminate", platform::Value(false)}});
}

void mainListPresetsMayHaveChanged(CBDocument* document) {
    if (!document) return;
    if (auto* mainWindow = dynamic_cast<CBLayoutWindowController*>(applicationMainWindow());
        mainWindow && mainWindow->document().get() == document)
        mainWindow->rebuildListColumns();
}

void exportDidEnd(CBProgressWindow* sheet, bool completed, const std::string& error) {
    if (sheet) sheet->endSheet();
    if (completed || error.empty()) return;
    CBAlert alert;
    alert.message = "The export could not be written.";
    alert.informativeText = error;
    alert.style = CBAlertStyle::Warning;
    (void)CBMessageService::shared().runAlert(alert);
}

}  // namespace trovex::ui::CBExchangeWindows
