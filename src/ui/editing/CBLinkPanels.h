#pragma once

#include <QDialog>

#include "core/editing/CBLinkPanelValues.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace trovex::ui {

// The edit window's link panels: a local link (a file, a description and its kind) and an online link (an
// address and a description). OK is enabled while both texts hold something. Run modally above the window
// they belong to; 1 for OK, 0 for Cancel, the values written back only after OK.
class CBLinkPanel : public QDialog {
public:
    enum class Kind { Local, Online };
    CBLinkPanel(Kind kind, QWidget* editWindow);

    // Shows the values, places the panel across the top of the edit window and runs it; with browseFirst the
    // local panel's file chooser opens at once.
    int run(CBLinkPanelValues& values, bool browseFirst = false);

    // The clipboard's address (a URL as its full text, else plain text) becomes the file or address; nothing
    // happens when the clipboard holds neither.
    void setLinkURLFromPasteboard();
    // The clipboard's address as that text; empty when it holds none.
    static QString urlFromPasteboard();
    // The file chooser: a chosen file becomes the file; cancelling leaves it.
    void browseForLocalLink();
    // The chooser's answer in tests (an empty string: cancelled); unset, the real chooser runs.
    void setFileChooser(std::function<QString()> chooser) { chooser_ = std::move(chooser); }

    QLineEdit* urlField() const { return urlField_; }
    QLineEdit* descriptionField() const { return descriptionField_; }
    QComboBox* typePopup() const { return typePopup_; }
    QPushButton* okButton() const { return okButton_; }
    CBLinkPanelValues values() const;

private:
    void updateOK();

    Kind kind_;
    QWidget* editWindow_;
    QLineEdit* urlField_;
    QLineEdit* descriptionField_;
    QComboBox* typePopup_ = nullptr;
    QPushButton* okButton_;
    std::function<QString()> chooser_;
};

}  // namespace trovex::ui
