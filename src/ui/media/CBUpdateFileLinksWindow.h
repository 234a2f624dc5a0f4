#pragma once

#include <QDialog>

#include "core/media/CBUpdateFileLinksController.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QTimer;

namespace trovex::ui {

// The update file links window: the missing files in a table with their proposed new folders, the type filter,
// the manual fix (a leading folder replaced by another), the automatic search of a folder, Update and Update All
// behind a confirmation, each long work behind a progress sheet with Cancel. The work is
// CBUpdateFileLinksController's.
class CBUpdateFileLinksWindow : public QDialog {
public:
    CBUpdateFileLinksWindow(CBDocument& document, const CBRegistries& registries, QWidget* parent = nullptr);

    CBUpdateFileLinksController& controller() { return controller_; }

    // Runs the window modally on the document, centred on the main window.
    static void runModal(CBDocument& document, const CBRegistries& registries);

private:
    void startWork(const QString& title);
    void nextStep();
    void workEnded();
    void reloadTable();
    void fillTypeFilter();
    void updateButtons();
    void manualFix();
    void automaticFix();
    void update(bool selectedOnly);

    const CBRegistries& registries_;
    CBUpdateFileLinksController controller_;
    std::vector<std::string> columnKeys_;
    QTableWidget* table_ = nullptr;
    QComboBox* typesFilter_ = nullptr;
    QPushButton* updateButton_ = nullptr;
    QPushButton* updateAllButton_ = nullptr;
    QLabel* waitingSpinner_ = nullptr;
    QDialog* progressWindow_ = nullptr;
    QLabel* progressMessage_ = nullptr;
    QLabel* itemName_ = nullptr;
    QProgressBar* progressIndicator_ = nullptr;
    QTimer* steps_ = nullptr;
};

}  // namespace trovex::ui
