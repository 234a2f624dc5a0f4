#pragma once

#include <QComboBox>
#include <QPointer>

#include <string>

#include "core/picklists/CBFieldDefaultsModel.h"
#include "ui/document/QtWindowController.h"

namespace trovex::ui {

// The field defaults window: the values new movies start with in fields left empty. Every control writes its
// user default as it changes; the collection status is stored on OK and whenever the window closes.
class CBFieldDefaults : public QtWindowController {
public:
    std::string windowNibName() const override { return "FieldDefaults"; }

    // The application's command: runs the window on the open database modally.
    static void fieldDefaults(CBDocument& document);

    CBFieldDefaultsModel& model() { return model_; }
    void awakeFromNib() override;
    void commitWindow() override;
    void windowWillClose() override;

    QComboBox* collectionStatusPopup() const { return collectionStatusPopup_; }
    QWidget* contentView() const { return contentView_; }

protected:
    QWidget* buildWindow() override;

private:
    CBFieldDefaultsModel model_;
    QPointer<QWidget> contentView_;
    QPointer<QComboBox> collectionStatusPopup_;
};

}  // namespace trovex::ui
