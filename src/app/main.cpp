#include <string>

#include "core/support/CBProductNames.h"
#include "platform/Allocator.h"
#include "platform/UserDefaults.h"
#include "ui/CBApplicationMain.h"

int main(int argc, char** argv) {
    trovex::platform::restartWithLargeHeapPages(argv);
    trovex::platform::keepFreedLargeBlocks();
    // First of all: every later use of the settings reads them from the product's folder.
    trovex::platform::UserDefaults::setStandardFolderName(
        std::string(trovex::CBProductNames::kApplicationSupportFolderName));
    // "-key value" on the command line lies above the stored settings for this run (scripts/run --standin
    // points the service hosts at the stand-in this way).
    trovex::platform::UserDefaults::standard().setArgumentDomain(
        trovex::platform::UserDefaults::argumentDomainFromArguments(argc, argv));
    return trovex::ui::runApplication(argc, argv);
}
