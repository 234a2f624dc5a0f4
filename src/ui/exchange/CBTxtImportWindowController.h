#pragma once

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTableWidget>

#include <memory>
#include <string>
#include <vector>

#include "core/document/CBApplication.h"
#include "core/exchange/CBTxtImport.h"
#include "ui/browse/CBProgressWindow.h"
#include "ui/document/QtWindowController.h"

namespace trovex::ui {

// The delimited text import window: the file (kPreferencesTxtImportTxtFileDirectory), the delimiter and qualifier
// (kept when Import is pressed), the expected line and a preview table of the first 25 lines. Import adds one
// item per line under a progress sheet whose Cancel stops it between items (what is finished is kept), then closes
// the window; a file that could not be read to its end is reported.
class CBTxtImportWindowController : public QtWindowController {
public:
    std::string windowNibName() const override { return "TxtImport"; }
    static void runTxtImport(CBApplication& application);

    void awakeFromNib() override;
    void setImportFileName(const std::string& path);
    const std::string& importFileName() const { return importFileName_; }
    // Reads the preview lines and refills the format line and the table.
    void buildDataSource();
    void importButtonClicked();

    QTableWidget* previewTable() const { return previewTable_; }
    CBProgressWindow* progressWindow() const { return progressWindow_; }
    QLabel* dataFormat() const { return dataFormat_; }

protected:
    QWidget* buildWindow() override;

private:
    void updatePreview();
    void importDidEnd(const CBTxtImport::Result& result);

    std::unique_ptr<CBTxtImport> import_;
    std::string importFileName_;
    std::vector<std::string> textDataSource_;
    QPointer<QLineEdit> fileField_;
    QPointer<QComboBox> delimiter_, qualifier_;
    QPointer<QLabel> dataFormat_;
    QPointer<QTableWidget> previewTable_;
    QPointer<CBProgressWindow> progressWindow_;
    bool shouldCancel_ = false;
};

}  // namespace trovex::ui
