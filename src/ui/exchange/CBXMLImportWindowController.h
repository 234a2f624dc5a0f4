#pragma once

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>

#include <string>

#include "core/document/CBApplication.h"
#include "ui/document/QtWindowController.h"

namespace trovex::ui {

// The XML import window: the file (kPreferencesXMLImportXMLFilePath), the folder of its covers
// (kPreferencesXMLImportCoverDirectoryPath) and whether to import into the open database or a new one. Import
// hands the file to the open (or new) database's import and closes the window.
class CBXMLImportWindowController : public QtWindowController {
public:
    std::string windowNibName() const override { return "XMLImport"; }

    // Opens the window modally.
    static void runXMLImport(CBApplication& application);

    void awakeFromNib() override;
    const std::string& importFileName() const { return importFileName_; }
    void setImportFileName(const std::string& path);
    const std::string& coverDirectory() const { return coverDirectory_; }
    void setCoverDirectory(const std::string& path);
    int64_t databaseSelection() const;
    void setDatabaseSelection(int64_t selection);
    // Something exists at the file path.
    bool importButtonEnabled() const;

    void browseButtonClicked();
    void coverDirectoryBrowseButtonClicked();
    void importButtonClicked();
    // True when the cover folder exists, or the user chose to import without covers after being told it does not.
    bool coverFolderUsable() const;
    void openImportFAQLink();

    QLineEdit* fileField() const { return fileField_; }
    QLineEdit* coverField() const { return coverField_; }
    QRadioButton* newDatabaseRadio() const { return newRadio_; }
    QPushButton* importButton() const { return importButton_; }

protected:
    QWidget* buildWindow() override;

private:
    CBApplication* application_ = &CBApplication::shared();
    std::string importFileName_;
    std::string coverDirectory_;
    QPointer<QLineEdit> fileField_;
    QPointer<QLineEdit> coverField_;
    QPointer<QRadioButton> openRadio_;
    QPointer<QRadioButton> newRadio_;
    QPointer<QPushButton> importButton_;
};

}  // namespace trovex::ui
