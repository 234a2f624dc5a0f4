/*
 * Connects four named window commands to the windows they open. Each command looks up the database
 * when it runs, not when it is registered, so it acts on whatever is open at that moment and does
 * nothing when there is none.
 */
#include "ui/picklists/CBFieldsAndCollectionsCommands.h"

#include "core/document/CBDocument.h"
#include "core/document/CBSubsystemSeams.h"
#include "ui/browse/CBLayoutWindowController.h"
#include "ui/picklists/CBFieldDefaults.h"
#include "ui/picklists/CBFieldNamesController.h"
#include "ui/picklists/CBManageCollections.h"
#include "ui/picklists/CBUserDefinedFieldsWindowController.h"

namespace trovex::ui::CBFieldsAndCollectionsCommands {

namespace {
// The open database of the main window, or null.
CBDocument* openDocument() {
    // The cast also gives null when there is no main window or it is of another type. The returned
    // pointer is borrowed: the local shared_ptr ends with this call, so another owner has to keep
    // the document alive.
    auto* mainWindow = dynamic_cast<CBLayoutWindowController*>(applicationMainWindow());
    std::shared_ptr<CBDocument> document = mainWindow ? mainWindow->document() : nullptr;
    return document && !document->isClosed() ? document.get() : nullptr;
}
}  // namespace

void install() {
    // The strings are the names under which the commands are found, trailing colon included.
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    seams.registerWindowCommand("manageCollections:", [] {
        if (CBDocument* document = openDocument()) CBManageCollections::manageCollections(*document);
    });
    seams.registerWindowCommand("manageUserDefinedFields:", [] {
        if (CBDocument* document = openDocument())
            CBUserDefinedFieldsWindowController::manageUserDefinedFields(*document);
    });
    seams.registerWindowCommand("fieldDefaults:", [] {
        if (CBDocument* document = openDocument()) CBFieldDefaults::fieldDefaults(*document);
    });
    seams.registerWindowCommand("fieldNames:", [] {
        if (CBDocument* document = openDocument()) CBFieldNamesController::fieldNames(*document);
    });
}

}  // namespace trovex::ui::CBFieldsAndCollectionsCommands
