#pragma once

#include <QString>

#include <functional>
#include <utility>

class QBoxLayout;
class QComboBox;
class QLineEdit;
class QObject;
class QPushButton;
class QWidget;

namespace trovex::ui {

class CBClearableTextField;

// Small pieces of the edit window's form: the report buttons, the sort-title button, the movie file's Browse
// and Clear buttons of the episode panel, and the pop-ups whose choice follows their contents.
class CBEditWindowControls {
public:
    // "reportErrorsButton" and "reportMissingButton" at the start of the row, both hidden until the window
    // says which one the edited item offers; report(isMissing) runs on a click.
    static std::pair<QPushButton*, QPushButton*> addReportButtons(QWidget* parent, QBoxLayout* row, QObject* context,
                                                                  const std::function<void(bool isMissing)>& report);
    // The button beside the sort title that makes it from the title.
    static QPushButton* sortTitleButton(QWidget* parent, QObject* context, const std::function<void()>& make);
    // Browse (an open panel above the episode panel; the chosen file's path goes into the field) and Clear.
    // "Capitalize" beside a title field: capitalizes its text now.
    static QPushButton* capitalizeButton(QWidget* parent, const char* name, CBClearableTextField* field);
    static void addMovieFileButtons(QWidget* parent, QBoxLayout* row, QLineEdit* field, QObject* context);
    // Selects the item titled title 0.01 s later, once the pop-up's items are in (none for an empty title).
    static void selectLater(QComboBox* popUp, const QString& title);
};

}  // namespace trovex::ui
