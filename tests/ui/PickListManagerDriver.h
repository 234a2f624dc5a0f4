#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace trovex::uitest {

// Acts on the pick-list manager once a command run after this call has brought it up over another window (the edit
// or loan window, itself modal): the script is run once, in the manager's modal loop, and must close the manager.
inline void onNextPickListManager(std::function<void(QWidget* manager)> script) {
    auto* timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, timer, [timer, script] {
        // Asked for a value (a box's "Edit…"), the manager opens that value's panel over itself a moment after it
        // shows, which on a busy machine can come before this timer sees the manager. The panel is then cancelled
        // first, so that the script starts from the manager with no panel open, as it does when it runs first.
        QWidget* window = QApplication::activeModalWidget();
        while (window && window->objectName() != QStringLiteral("LookupItemList")) window = window->parentWidget();
        if (!window || !window->isVisible()) return;
        if (QWidget* panel = QApplication::activeModalWidget(); panel != window) {
            auto* cancel = panel->findChild<QAbstractButton*>(QStringLiteral("panelCancelButton"));
            if (!cancel) return;
            cancel->click();
        }
        timer->stop();
        timer->deleteLater();
        script(window);
    });
    timer->start(20);
}

}  // namespace trovex::uitest
