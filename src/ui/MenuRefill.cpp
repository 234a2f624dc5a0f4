#include "ui/MenuRefill.h"

#include <QAction>
#include <QList>
#include <QMenu>
#include <QPointer>

namespace trovex::ui {

void clearMenuAndSubmenus(QMenu* menu) {
    QList<QPointer<QMenu>> owned;
    for (QAction* action : menu->actions())
        if (QMenu* submenu = action->menu(); submenu && submenu->parent() == menu) owned.append(submenu);
    menu->clear();
    for (const QPointer<QMenu>& submenu : owned) {
        if (!submenu) continue;
        submenu->hide();
        // No longer among the menu's children, so that a look for a sub-menu by name finds the new one.
        submenu->setParent(nullptr);
        submenu->deleteLater();
    }
}

}  // namespace trovex::ui
