#pragma once

#include <QObject>
#include <QString>

#include <map>
#include <string>

class QLineEdit;
class QPushButton;
class QWidget;

namespace trovex::ui {

class CBEditItemWindow;

// Beneath each pick-list check list of the edit window: the field a new value is typed into, its Add button
// (Return in the field adds too) and the button that opens the pick-list manager on the list's kind (hidden
// while no manager is installed).
class CBEditListAdders {
public:
    CBEditListAdders(CBEditItemWindow& window, QObject* context) : window_(window), context_(context) {}

    // The row under the list of listKey; null for a list without an add field.
    QWidget* makeRow(const std::string& listKey, QWidget* parent);
    QLineEdit* field(const std::string& listKey) const;
    // Adds the field's text to its list (checked) and empties the field.
    void add(const std::string& listKey);

private:
    void openEditLookup(const std::string& listKey);

    CBEditItemWindow& window_;
    QObject* context_;
    std::map<std::string, QLineEdit*, std::less<>> fields_;
};

}  // namespace trovex::ui
