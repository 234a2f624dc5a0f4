#pragma once

class QKeyEvent;
class QWidget;

namespace trovex::ui::CBAccessibleWindows {

// What every window of the program gives a person who works with the keyboard alone or with a screen reader.

// A window built as a plain widget is announced as a dialog with its title, as a dialog of Qt's is.
void announceAsDialog(QWidget* window);

// A widget about to show for the first time: a table or list leaves Tab and Shift+Tab to the window (arrows move
// between its cells), so the keyboard never stays caught in it.
void widgetPolished(QWidget* widget);

// A widget shown: each caption of its form rows names the field beside it (as its buddy: a screen reader announces
// the field with the caption, and the caption's own renaming follows). A field made of several controls is named
// by the caption on the first one that takes the keyboard.
void widgetShown(QWidget* widget);

// Return or Enter that no control took, delivered to focused: in a dialog window built as a plain widget it presses
// the focused push button, or from a check box, a radio button or no control at all the window's default button, as
// a dialog of Qt's does. A text field, list or other control that passes Return on is left alone: it may have acted
// on the key already. Answers whether a button was pressed.
bool returnNotTaken(QWidget* focused, const QKeyEvent& key);

}  // namespace trovex::ui::CBAccessibleWindows
