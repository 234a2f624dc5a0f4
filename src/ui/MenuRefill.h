#pragma once

class QMenu;

namespace trovex::ui {

// Empties a menu that is about to be filled again: its actions, and the sub-menus addMenu() made for it, which
// QMenu::clear() leaves behind as hidden children of the menu (one more set at every refill). A sub-menu the menu
// only shows (added with addMenu(QMenu*), owned elsewhere) is taken out, not deleted. The sub-menus go on the event
// loop's next turn, as a choice made in one of them may be what refills the menu.
void clearMenuAndSubmenus(QMenu* menu);

}  // namespace trovex::ui
