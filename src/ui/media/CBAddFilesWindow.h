#pragma once

#include <QDialog>
#include <QPointer>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/media/CBAddFilesController.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace trovex::ui {

class CBEpisodeFilesTable;

// The add-or-link files window: the folder and its scan (on a worker thread behind a progress window with
// Cancel), the found files by title or by folder with their checks, Add, Link and Add Checked, the linking window
// with its search, and the window that pairs files with a series' episodes. What it decides lives in
// CBAddFilesController.
class CBAddFilesWindow : public QDialog, public CBAddFilesView {
public:
    explicit CBAddFilesWindow(CBDocument& document, QWidget* parent = nullptr);
    ~CBAddFilesWindow() override;

    CBAddFilesController& controller() { return *controller_; }

    // The open panel for the folder, then the scan when a folder was chosen.
    void browseForFile();
    void scan();
    bool isScanning() const { return scan_ != nullptr; }

    QLineEdit* filePathField() const { return filePathField_; }
    QTreeWidget* filesOutlineView() const { return filesOutlineView_; }
    QPushButton* addButton() const { return addButton_; }
    QPushButton* linkButton() const { return linkButton_; }
    QPushButton* batchAddCheckedButton() const { return batchAddCheckedButton_; }
    QDialog* linkingWindow() const { return linkingWindow_; }
    QDialog* linkingEpisodesWindow() const { return linkingEpisodesWindow_; }
    QDialog* scanningWindow() const { return scanningWindow_; }

    // ---- CBAddFilesView ----
    void reloadList() override;
    void setExpanded(bool expanded) override;
    std::vector<CBAddFilesItem*> selectedRows() const override;
    void deselectAll() override;
    void updateButtons() override;
    void showLinkingWindow(bool shown) override;
    void reloadLinkingTable() override;
    std::optional<size_t> selectedLinkingRow() const override;
    void setSearchText(const std::string& text) override;
    void showEpisodeLinkingWindow(bool shown) override;
    void reloadEpisodeTables() override;
    void selectEpisodeFileRows(const std::vector<size_t>& rows) override;
    void closeWindow() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void buildWindow();
    QDialog* buildScanningWindow();
    QDialog* buildLinkingWindow();
    QDialog* buildEpisodeLinkingWindow();
    QTreeWidgetItem* makeRow(CBAddFilesItem& row);
    void pollScan();
    // The folder typed in the Folder field becomes the folder to scan (the list is cleared when it changed).
    void takeTypedFolder();
    void cellChanged(QTreeWidgetItem* item, int column);
    static CBAddFilesItem* rowOf(const QTreeWidgetItem* item);

    std::unique_ptr<CBAddFilesController> controller_;
    std::shared_ptr<CBAddFilesScan> scan_;
    QTimer* scanTimer_ = nullptr;
    bool filling_ = false;
    bool closingItself_ = false;

    QLineEdit* filePathField_ = nullptr;
    QLabel* filesFound_ = nullptr;
    QLabel* unreadableNote_ = nullptr;
    QTreeWidget* filesOutlineView_ = nullptr;
    QCheckBox* hideLinkedFilesButton_ = nullptr;
    QCheckBox* selectAllButton_ = nullptr;
    QCheckBox* asEpisodeButton_ = nullptr;
    QComboBox* titleSource_ = nullptr;
    QPushButton* addButton_ = nullptr;
    QPushButton* linkButton_ = nullptr;
    QPushButton* batchAddCheckedButton_ = nullptr;

    QDialog* scanningWindow_ = nullptr;
    QLabel* loadingDescriptionLabel_ = nullptr;
    QLabel* loadingLabel_ = nullptr;
    QProgressBar* scanningProgress_ = nullptr;

    QDialog* linkingWindow_ = nullptr;
    QLineEdit* searchTitleField_ = nullptr;
    QTableWidget* linkItemsTable_ = nullptr;
    QPushButton* selectButton_ = nullptr;

    QDialog* linkingEpisodesWindow_ = nullptr;
    QLabel* movieTitleField_ = nullptr;
    CBEpisodeFilesTable* episodesFilesTable_ = nullptr;
    QTableWidget* existingSeriesTable_ = nullptr;
};

// Opens the window (closing the one open before) centred on the main window; the install function's opener.
void openAddFilesWindow(CBDocument& document);
// The open window; null when none.
CBAddFilesWindow* openAddFilesWindowInstance();

}  // namespace trovex::ui
