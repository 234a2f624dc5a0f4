#pragma once

#include <QPointer>

#include <map>
#include <string>

#include "ui/document/QtWindowController.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QWidget;

namespace trovex::ui {

// What adding from and updating from the on-line database take over ("AddUpdateSettings"): three boxes of
// controls, each bound to its user default (a change is stored at once; Cancel undoes nothing). Opened from the
// preferences in the full layout, and before an update in the update-only layout, whose OK lets the update go on.
class CBAddUpdateWindowController : public QtWindowController {
public:
    std::string windowNibName() const override { return "AddUpdateSettings"; }

    // The update-only layout (the add box hidden, the update and links boxes moved left) or the full one.
    void setUpdateOnlyLayout(bool updateOnly);
    // The cast/crew image choices follow whether cast or crew is taken; recomputed whenever the window is
    // activated.
    void enableImagesDropdowns();
    // Every control shows its stored value: the window is kept between openings, and another copy of it (or the
    // preferences) may have changed a setting meanwhile.
    void showStoredValues();
    bool prepareItemForBeginEdit() override;
    bool isAddCastCrewImagesEnabled() const { return addCastCrewImages_; }
    bool isUpdateCastCrewImagesEnabled() const { return updateCastCrewImages_; }
    // OK: the update may proceed; Cancel: it may not. Either ends the modal run.
    void close();
    void cancel();
    void showHelp();
    bool shouldProceedWithUpdate() const { return shouldProceed_; }
    void setShouldProceedWithUpdate(bool proceed) { shouldProceed_ = proceed; }

    QGroupBox* addAutoBox() const { return addAutoBox_; }
    QGroupBox* updateAutoBox() const { return updateAutoBox_; }
    QGroupBox* linksBox() const { return linksBox_; }
    QLabel* checkBoxMsg() const { return checkBoxMsg_; }
    // The control bound to a user-defaults key.
    QComboBox* control(const std::string& key) const;

protected:
    QWidget* buildWindow() override;

private:
    QGroupBox* buildBox(QWidget* window, const char* name, const QString& title, int x, int column);
    void showStoredValue(const std::string& key, QComboBox* control) const;
    void store(const std::string& key, int value);
    void placeButtons(QWidget* window);

    QGroupBox* addAutoBox_ = nullptr;
    QGroupBox* updateAutoBox_ = nullptr;
    QGroupBox* linksBox_ = nullptr;
    QLabel* checkBoxMsg_ = nullptr;
    QPushButton* okButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    std::map<std::string, QComboBox*> controls_;
    bool addCastCrewImages_ = false;
    bool updateCastCrewImages_ = false;
    bool shouldProceed_ = false;
};

}  // namespace trovex::ui
