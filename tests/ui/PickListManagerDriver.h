#pragma once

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
        // shows: the manager is then the panel's parent.
        QWidget* window = QApplication::activeModalWidget();
        while (window && window->objectName() != QStringLiteral("LookupItemList")) window = window->parentWidget();
        if (!window || !window->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        script(window);
    });
    timer->start(20);
}

}  // namespace trovex::uitest
