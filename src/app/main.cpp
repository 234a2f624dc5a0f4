#include <iostream>
#include <string>

#include "core/support/CBProductNames.h"
#include "platform/UserDefaults.h"

int main(int argc, char** argv) {
    // First of all: every later use of the settings reads them from the product's folder.
    trovex::platform::UserDefaults::setStandardFolderName(
        std::string(trovex::CBProductNames::kApplicationSupportFolderName));
    std::cout << trovex::CBProductNames::kApplicationLongName << " " << TROVEX_VERSION << std::endl;
    return 0;
}
