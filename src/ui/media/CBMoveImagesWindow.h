#pragma once

#include <QDialog>

#include <memory>

#include "core/media/CBMoveFilesController.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QRadioButton;
class QTimer;

namespace trovex::ui {

// The move images window: where images go (the database package or a folder of the user's choice), whether the
// originals go, Start with its progress sheet and Cancel, and the closing count. The work is CBMoveFilesController's.
class CBMoveImagesWindow : public QDialog {
public:
    CBMoveImagesWindow(CBDocument& document, const CBRegistries& registries, QWidget* parent = nullptr);
    ~CBMoveImagesWindow() override;

    CBMoveFilesController& controller() { return controller_; }
    void startMove();

    // Runs the window modally on the document, centred on the main window.
    static void runModal(CBDocument& document, const CBRegistries& registries);

private:
    void browseForFolder();
    void nextStep();
    void showPlace();
    // The folder typed into the field becomes the image folder; false, with the reason told, when it cannot be.
    bool takeTypedFolder();

    CBMoveFilesController controller_;
    QRadioButton* inPackage_ = nullptr;
    QRadioButton* inFolder_ = nullptr;
    QLineEdit* folderField_ = nullptr;
    QCheckBox* deleteOriginal_ = nullptr;
    QDialog* progressWindow_ = nullptr;
    QLabel* progressMessage_ = nullptr;
    QProgressBar* progressIndicator_ = nullptr;
    QTimer* steps_ = nullptr;
};

}  // namespace trovex::ui
