#pragma once

#include <QWidget>

#include <string>
#include <vector>

namespace trovex::uitest {

// What a screen reader would stumble on in a window, read through its accessibility tree as an assistive
// technology reads it: the window itself not announced as a window or dialog with its title, a control that takes
// the keyboard but has no name, two buttons of the window with the same name. Controls hidden from view are left
// out; the cells of lists and tables are not walked (their rows are read as the model gives them).
std::vector<std::string> accessibilityFaults(QWidget* window);

// The names the tree gives the window's controls that take the keyboard, in tree order ("push button: OK").
std::vector<std::string> focusableControlNames(QWidget* window);

}  // namespace trovex::uitest
