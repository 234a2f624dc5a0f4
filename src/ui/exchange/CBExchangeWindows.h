#pragma once

#include <string>

#include "core/document/CBApplication.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBWindowController.h"

class QWidget;

namespace trovex::ui {

class CBProgressWindow;

// What the import and export windows share.
namespace CBExchangeWindows {

// Writes "window: <the window>" to the system log.
void logOpenedWindow(const QWidget* window);

// Runs a window of type T modally on the application's open database, centred on the main window; nothing
// without one. Answers the database it ran on (null: none). logWindow: the system log names the window as it
// opens.
template <class T>
CBDocument* runModalOnOpenDatabase(CBApplication& application, bool logWindow = false) {
    CBApplicationDelegate* delegate = application.delegate();
    CBDocument* document = delegate ? delegate->currentDocument() : nullptr;
    if (!document) return nullptr;
    auto controller = CBWindowController::modalWindowWithSubClass<T>();
    controller->setRootDocument(document);
    controller->loadWindow();
    controller->centerOnMainWindow();
    if (logWindow) logOpenedWindow(controller->window());
    (void)controller->showModal();
    return document;
}

// The text windows' field editors edit the main list's column and sort presets: the main window showing the
// database takes them up once such a window has closed.
void mainListPresetsMayHaveChanged(CBDocument* document);

// Progress on an export's or import's sheet; an export's end takes the sheet down and tells the user why a file failed.
void showProgress(CBProgressWindow* sheet, const std::string& message, double value);
// Ends the progress sheet; a failure is reported with its reason, and a finished export with success when given.
void exportDidEnd(CBProgressWindow* sheet, bool completed, const std::string& error,
                  const std::string& success = std::string());
// Tells the user that an export has ended well: "Export finished." with the text below it.
void reportExportFinished(const std::string& text);
// "<count> movies were written to "<path>"." with the document's plural item name; for one, "1 movie was written
// to "<path>"." with its singular one.
std::string itemsWritten(const CBDocument* document, int64_t count, const std::string& path);

}  // namespace CBExchangeWindows

}  // namespace trovex::ui
