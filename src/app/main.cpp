#include "ui/CBApplicationMain.h"

int main(int argc, char** argv) { return trovex::ui::runApplication(argc, argv); }
