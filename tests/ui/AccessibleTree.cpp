/*
 * Reads a window through Qt's accessibility interfaces and reports what it finds as lines of text.
 * Both public functions ask for the window's interface and pass it to walk(), which visits the
 * shown controls depth first and hands each to a lambda that collects the lines. walk() does not
 * visit the root, so the window's own role and title are checked separately.
 */
#include "ui/AccessibleTree.h"

#include <QAccessible>
#include <QAccessibleInterface>

#include <functional>
#include <map>

namespace trovex::uitest {

namespace {

// Only these roles are checked for missing and shared button names; others, such as RadioButton,
// are not.
bool isButton(QAccessible::Role role) {
    switch (role) {
        case QAccessible::PushButton:
        case QAccessible::CheckBox:
        case QAccessible::ButtonMenu:
        case QAccessible::ButtonDropDown:
        case QAccessible::ButtonDropGrid: return true;
        default: return false;
    }
}

// walk() visits a control with one of these roles but does not go down into it.
bool holdsCells(QAccessible::Role role) {
    return role == QAccessible::Table || role == QAccessible::Tree || role == QAccessible::List ||
           role == QAccessible::TreeItem || role == QAccessible::Row || role == QAccessible::ListItem ||
           role == QAccessible::Cell;
}

// Either a label relation, such as a QLabel's buddy, or an accessible name set on the widget
// counts. An interface may have no QObject; qobject_cast then gives null and only the relation
// decides.
bool hasCaption(QAccessibleInterface* control) {
    auto* widget = qobject_cast<QWidget*>(control->object());
    return !control->relations(QAccessible::Label).isEmpty() || (widget && !widget->accessibleName().isEmpty());
}

std::string described(QAccessibleInterface* control) {
    std::string kind = QAccessible::staticMetaObject.enumerator(QAccessible::staticMetaObject.indexOfEnumerator("Role"))
                           .valueToKey(control->role());
    QObject* object = control->object();
    std::string name = object ? object->objectName().toStdString() : std::string();
    // Without an object name the class name stands in: a push button named "login" reads
    // "PushButton login", an unnamed one "PushButton QPushButton".
    if (object && name.empty()) name = object->metaObject()->className();
    return kind + " " + name;
}

// Each control of the tree below root that is shown, with its depth-first order kept.
void walk(QAccessibleInterface* root, const std::function<void(QAccessibleInterface*)>& visit) {
    for (int i = 0, count = root->childCount(); i < count; ++i) {
        QAccessibleInterface* child = root->child(i);
        // Skipping a hidden child skips everything below it too.
        if (!child || !child->isValid() || child->state().invisible) continue;
        visit(child);
        if (!holdsCells(child->role())) walk(child, visit);
    }
}

}  // namespace

std::vector<std::string> accessibilityFaults(QWidget* window) {
    std::vector<std::string> faults;
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(window);
    if (!root) return {"the window has no accessible interface"};
    if (root->role() != QAccessible::Window && root->role() != QAccessible::Dialog)
        faults.push_back("the window is announced as " + described(root) + ", not as a window or dialog");
    if (root->text(QAccessible::Name).trimmed().isEmpty()) faults.push_back("the window has no title");
    std::map<QString, int> buttons;
    walk(root, [&](QAccessibleInterface* control) {
        const QString name = control->text(QAccessible::Name).trimmed();
        // A pop-up's name is the value it shows: what tells it apart is the caption it is labelled by.
        const bool labelled = control->role() == QAccessible::ComboBox ? hasCaption(control) : !name.isEmpty();
        if (control->state().focusable && !labelled)
            faults.push_back(described(control) + " takes the keyboard and has no name");
        // A focusable button without a name is reported twice, here and by the check above.
        if (isButton(control->role()) && name.isEmpty())
            faults.push_back(described(control) + " is a button without a name");
        // A count starts at 0 and is reported only on reaching 2, so three buttons with one name
        // give one fault. Names are compared trimmed.
        if (isButton(control->role()) && !name.isEmpty() && ++buttons[name] == 2)
            faults.push_back("two buttons are named \"" + name.toStdString() + "\"");
    });
    return faults;
}

std::vector<std::string> focusableControlNames(QWidget* window) {
    std::vector<std::string> names;
    // A window without an interface gives an empty list here, where accessibilityFaults reports a
    // fault.
    if (QAccessibleInterface* root = QAccessible::queryAccessibleInterface(window))
        walk(root, [&](QAccessibleInterface* control) {
            // Unnamed controls are listed too, with nothing after the colon.
            if (control->state().focusable)
                names.push_back(described(control) + ": " + control->text(QAccessible::Name).toStdString());
        });
    return names;
}

}  // namespace trovex::uitest
