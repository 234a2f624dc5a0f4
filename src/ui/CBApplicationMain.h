#pragma once

#include <QIcon>

namespace trovex {
class CBApplication;
class CBApplicationDelegate;
}  // namespace trovex

namespace trovex::ui {

// Every subsystem's windows, commands and seams, installed before the shell launches and removed after it ends.
void installSubsystems(CBApplicationDelegate& delegate, CBApplication& core);
void uninstallSubsystems();

// The program: starts the application on Qt, opens the last database (or creates the default one),
// runs until the user quits, then saves and closes the database. Answers the exit status.
int runApplication(int argc, char** argv);

// The application's icon from the resources (every size there is).
QIcon applicationIcon();

}  // namespace trovex::ui
