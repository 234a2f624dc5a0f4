#pragma once

#include <QIcon>

namespace trovex::ui {

// The program: starts the application on Qt, opens the last database (or creates the default one),
// runs until the user quits, then saves and closes the database. Answers the exit status.
int runApplication(int argc, char** argv);

// The application's icon from the resources (every size there is).
QIcon applicationIcon();

}  // namespace trovex::ui
