#pragma once

#include <QApplication>
#include <QHash>
#include <QIcon>
#include <QLineEdit>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStyle>
#include <QToolButton>

#include <string_view>

#include "core/support/CBResources.h"

namespace trovex::ui {

// One icon for each picture, made once and handed out as copies of it. What an icon paints goes into Qt's pixmap
// cache under a key of that icon's own pixmaps, so an icon made anew for every paint, or at every opening of a
// window, leaves one more entry there each time, held until the whole cache is full. Copies of one icon paint from
// one entry. Main thread only; the icons go with the application object.
class SharedIcons : public QObject {
public:
    // The icon of the picture of that name among the program's resources (a null icon when there is none).
    static QIcon resource(std::string_view name) {
        SharedIcons& shared = instance();
        // By the whole path, which follows the resources folder wherever it is moved.
        const QString path = QString::fromStdString(CBResources::resourcePath(name));
        auto found = shared.resources_.constFind(path);
        if (found != shared.resources_.constEnd()) return *found;
        QIcon icon(path);
        shared.resources_.insert(path, icon);
        return icon;
    }

    // The current style's standard icon.
    static QIcon standard(QStyle::StandardPixmap which) {
        SharedIcons& shared = instance();
        QStyle* style = QApplication::style();
        if (shared.style_ != style) {
            shared.standards_.clear();
            shared.style_ = style;
        }
        auto found = shared.standards_.constFind(which);
        if (found != shared.standards_.constEnd()) return *found;
        QIcon icon = style ? style->standardIcon(which) : QIcon();
        shared.standards_.insert(which, icon);
        return icon;
    }

    // Turns on the text field's clear button, showing the shared clear icon rather than the one the style makes
    // anew for each field (a window made at every opening would otherwise paint a new one each time).
    static void enableClearButton(QLineEdit* field) {
        const QList<QToolButton*> before = field->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly);
        field->setClearButtonEnabled(true);
        // The button the field makes for it, given the icon itself: a change of the action it shows would also show
        // the button while the field is empty.
        for (QToolButton* made : field->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly))
            if (!before.contains(made)) made->setIcon(standard(QStyle::SP_LineEditClearButton));
    }

    // How many icons are kept.
    static qsizetype count() { return instance().resources_.size() + instance().standards_.size(); }

private:
    explicit SharedIcons(QObject* parent) : QObject(parent) {}

    static SharedIcons& instance() {
        static QPointer<SharedIcons> shared;
        if (!shared) shared = new SharedIcons(QCoreApplication::instance());
        return *shared;
    }

    QHash<QString, QIcon> resources_;
    QHash<int, QIcon> standards_;
    // Watched rather than only compared: a style made after this one is deleted may be given its address.
    QPointer<const QStyle> style_;
};

}  // namespace trovex::ui
