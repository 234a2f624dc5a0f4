/*
 * Holds the helpers that the exchange windows share for progress, logging and the closing
 * messages. exportDidEnd is the common end of an export: it takes the sheet down and then shows at
 * most one alert, for success or for failure.
 */
#include "ui/exchange/CBExchangeWindows.h"

#include <QWidget>

#include <iostream>

#include "core/document/CBDocument.h"
#include "core/support/CBMessageService.h"
#include "platform/Text.h"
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

void logOpenedWindow(const QWidget* window) {
    if (!window) return;
    std::cerr << "window: <" << window->metaObject()->className() << " " << window->objectName().toStdString() << " \""
              << window->windowTitle().toStdString() << "\">" << std::endl;
}

void mainListPresetsMayHaveChanged(CBDocument* document) {
    if (!document) return;
    // The cast gives null when there is no main window or it is of another class. A main window on
    // a different database is left alone too.
    if (auto* mainWindow = dynamic_cast<CBLayoutWindowController*>(applicationMainWindow());
        mainWindow && mainWindow->document().get() == document)
        mainWindow->rebuildListColumns();
}

// Only a count of exactly 1 takes the singular. Without a delegate, 1 and "/a/b.xml" give: 1 item
// was written to "/a/b.xml". A count of 0 gives "0 items were".
std::string itemsWritten(const CBDocument* document, int64_t count, const std::string& path) {
    CBApplicationDelegate* delegate = document ? document->application().delegate() : nullptr;
    const bool one = count == 1;
    const std::string name =
        delegate ? platform::Text::toLower(one ? delegate->collectibleName() : delegate->collectiblesName())
                 : std::string(one ? "item" : "items");
    return std::to_string(count) + " " + name + (one ? " was" : " were") + " written to \"" + path + "\".";
}

void reportExportFinished(const std::string& text) {
    CBAlert alert;
    alert.message = "Export finished.";
    alert.informativeText = text;
    (void)CBMessageService::shared().runAlert(alert);
}

void exportDidEnd(CBProgressWindow* sheet, bool completed, const std::string& error, const std::string& success) {
    // The sheet goes first, so the alert does not have to share the window with it.
    if (sheet) sheet->endSheet();
    if (completed && !success.empty()) reportExportFinished(success);
    // An export that did not complete but has no error text ends here without an alert.
    if (completed || error.empty()) return;
    CBAlert alert;
    alert.message = "The export could not be written.";
    alert.informativeText = error;
    alert.style = CBAlertStyle::Warning;
    (void)CBMessageService::shared().runAlert(alert);
}

}  // namespace trovex::ui::CBExchangeWindows
