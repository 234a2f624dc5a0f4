#pragma once

#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/exchange/CBExportItems.h"
#include "core/exchange/CBMobileExport.h"
#include "core/exchange/CBSavedMobileDevice.h"
#include "core/exchange/CBServiceBrowser.h"
#include "ui/document/QtWindowController.h"

class QCheckBox;
class QDialog;
class QLineEdit;
class QTableWidget;

namespace trovex {
class CBApplication;
}

namespace trovex::ui {

class CBProgressWindow;

// The window that sends the collection to a phone on the local network or saves it as a zip file: the phones
// the browser finds, the target, all or the selected items, Replace or Update (only while the phone holds a
// record of this database; otherwise a replace is sent), the change list with its checkmarks before an update,
// and the builder's progress in a sheet whose Cancel stops it. Every failure of a delivery is shown.
class CBMobileExportWindowController : public QtWindowController, public CBMobileExport::Parent {
public:
    ~CBMobileExportWindowController() override;
    std::string windowNibName() const override { return "MobileExport"; }

    // Opens the window modally on the open database.
    static void runMobileExport(CBApplication& application);
    // Registers the main window's "runMobileExport:" command; called once at start-up.
    static void install(CBApplication& application);
    // Makes the browser a new window lists phones from; unset: the system's browser, or the one phone at the
    // address the user default kServiceHostPhone names ("host:port", a receiver on a known machine).
    static std::function<std::unique_ptr<platform::net::ServiceBrowser>()>& browserFactory();
    // Where the package is built; unset: the application-support folder.
    static std::function<std::string()>& supportFolder();

    void awakeFromNib() override;

    // ---- Choices ----
    int64_t selectedDeviceFileRadio() const;  // 0 a phone, 1 a zip file
    void setSelectedDeviceFileRadio(int64_t value);
    int64_t selectedAllSelectedRadio() const;  // 0 all, 1 the main window's selection
    void setSelectedAllSelectedRadio(int64_t value);
    int64_t selectedReplaceUpdateRadio() const;  // 0 Replace, 1 Update
    void setSelectedReplaceUpdateRadio(int64_t value);
    void selectDevice(int index);
    const std::string& exportZipFileDirectory() const { return exportZipFileDirectory_; }
    void setExportZipFileDirectory(const std::string& folder);

    // ---- What the window shows ----
    std::shared_ptr<CBMobileDevice> currentSelectedDevice() const;
    std::string message() const;
    // "Movies to export", the caption over the all / selected choice.
    std::string itemsToExportMessage() const;
    bool exportButtonEnabled() const;
    bool replaceUpdateEnabled() const;
    bool isDatabaseSameAsLast() const;
    bool isDeviceSameAsLast() const;

    // ---- Actions ----
    void startExportClicked();
    void exportSheetCancelButtonClicked();
    void changesExportButtonClicked();
    void changesCancelButtonClicked();
    void spaceBarPressed();
    void browseButtonClicked();

    // ---- The change list ----
    const CBSyncRows& changes() const { return changes_; }
    // status 1 additions, 2 updates, 3 removals: 1 on, 0 off, -1 mixed; setting ticks or clears every row of
    // the kind (removals stay off without removal rows).
    int kindCheckbox(uint64_t status) const;
    void setKindCheckbox(uint64_t status, int state);
    // "%ld out of %ld": the kind's ticked rows and all its rows.
    std::string kindMessage(uint64_t status) const;
    bool changesExportButtonEnabled() const;

    // CBMobileExport::Parent
    void updateProgress(const std::optional<std::string>& message, bool indeterminate, double value) override;
    void exportDidEnd(CBMobileExport::Outcome outcome, const std::string& error) override;

    QListWidget* deviceList() const { return deviceList_; }
    QRadioButton* deviceRadio() const { return deviceRadio_; }
    QRadioButton* zipRadio() const { return zipRadio_; }
    QGroupBox* itemsBox() const { return itemsBox_; }
    QRadioButton* allRadio() const { return allRadio_; }
    QRadioButton* selectedRadio() const { return selectedRadio_; }
    QRadioButton* replaceRadio() const { return replaceRadio_; }
    QRadioButton* updateRadio() const { return updateRadio_; }
    QLabel* messageLabel() const { return messageLabel_; }
    QLabel* cannotFindDeviceLabel() const { return cannotFindDeviceLabel_; }
    QPushButton* exportButton() const { return exportButton_; }
    CBProgressWindow* progressWindow() const { return progressWindow_; }
    QDialog* changesPanel() const { return changesPanel_; }
    QTableWidget* changesTable() const { return changesTable_; }
    QCheckBox* kindCheckboxButton(uint64_t status) const;
    CBMobileExport* mobileExport() const { return mobileExport_.get(); }

protected:
    QWidget* buildWindow() override;

private:
    QDialog* buildChangesPanel();
    void refresh();
    void reloadDevices();
    void fillChangesTable();
    void refreshChangeCounts();
    std::vector<platform::ManagedObjectID> objectIDs(const std::vector<int64_t>& uniqueIDs) const;
    void startBuilder(CBMobileExportRequest request);
    void showError(const std::string& text);

    std::unique_ptr<CBExportItems> items_;
    std::unique_ptr<CBServiceBrowser> serviceBrowser_;
    std::unique_ptr<CBMobileExport> mobileExport_;
    std::string exportZipFileDirectory_;
    CBSyncRows changes_;
    // The chosen items of an update by UniqueID.
    std::map<int64_t, platform::ManagedObjectID> chosenItems_;
    bool fillingTable_ = false;

    QPointer<QListWidget> deviceList_;
    QPointer<QRadioButton> deviceRadio_;
    QPointer<QRadioButton> zipRadio_;
    QPointer<QGroupBox> itemsBox_;
    QPointer<QRadioButton> allRadio_;
    QPointer<QRadioButton> selectedRadio_;
    QPointer<QRadioButton> replaceRadio_;
    QPointer<QRadioButton> updateRadio_;
    QPointer<QLineEdit> zipFolderField_;
    QPointer<QPushButton> browseButton_;
    QPointer<QLabel> messageLabel_;
    QPointer<QLabel> cannotFindDeviceLabel_;
    QPointer<QPushButton> cannotFindDeviceButton_;
    QPointer<QPushButton> exportButton_;
    QPointer<CBProgressWindow> progressWindow_;
    QPointer<QDialog> changesPanel_;
    QPointer<QTableWidget> changesTable_;
    QPointer<QCheckBox> kindCheckboxes_[3];
    QPointer<QLabel> kindLabels_[3];
    QPointer<QPushButton> changesExportButton_;
};

}  // namespace trovex::ui
