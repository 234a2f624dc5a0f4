#include <string>

#include "core/support/CBProductNames.h"
#include "platform/UserDefaults.h"
#include "ui/CBApplicationMain.h"

int main(int argc, char** argv) {
    // First of all: every later use of the settings reads them from the product's folder.
    trovex::platform::UserDefaults::setStandardFolderName(
        std::string(trovex::CBProductNames::kApplicationSupportFolderName));
    return trovex::ui::runApplication(argc, argv);
}
