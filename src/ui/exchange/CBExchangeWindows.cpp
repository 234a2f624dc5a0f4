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

void reportExportFinished(const std::string& text) {
    CBAlert alert;
    alert.message = "Export finished.";
    alert.informativeText = text;
    (void)CBMessageService::shared().runAlert(alert);
}

void exportDidEnd(CBProgressWindow* sheet, bool completed, const std::string& error, const std::string& success) {
    if (sheet) sheet->endSheet();
    if (completed && !success.empty()) reportExportFinished(success);
    if (completed || error.empty()) return;
    CBAlert alert;
    alert.message = "The export could not be written.";
    alert.informativeText = error;
    alert.style = CBAlertStyle::Warning;
    (void)CBMessageService::shared().runAlert(alert);
}

}  // namespace trovex::ui::CBExchangeWindows
