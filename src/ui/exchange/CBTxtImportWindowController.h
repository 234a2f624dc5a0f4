#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/document/CBApplication.h"
#include "core/exchange/CBTxtImport.h"
#include "ui/browse/CBProgressWindow.h"
#include "ui/document/QtWindowController.h"

namespace trovex::ui {

// The delimited text import window: the file (kPreferencesTxtImportTxtFileDirectory), the delimiter and qualifier
// (kept when Import is pressed), the expected line and a preview table of the first 25 records, cut into records
// with the boxes' delimiter and qualifier. A file that is not UTF-8 text is named in the preview, with the choice to
// read it as Latin-1 (code page 1252); Import waits for that choice. Import adds one item per record under a
// progress sheet whose Cancel (or Escape) stops it between items (what is finished is kept), then closes the
// window; a cancel (how many were imported, from which line on the file was not), a file that could not be read to
// its end, lines read with an unclosed qualifier as plain text and items the store did not save are reported.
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
    QLabel* encodingWarning() const { return encodingWarning_; }
    QCheckBox* readAsLatin1Box() const { return readAsLatin1_; }
    QPushButton* importButton() const { return importButton_; }

protected:
    QWidget* buildWindow() override;

private:
    void autosaveColumns();
    // The boxes' settings, as the preview and the import read the file with them.
    void applySettings();
    void updatePreview();
    void importDidEnd(const CBTxtImport::Result& result);
    // The import reports every item; the sheet is told at most every kProgressInterval (each change lays it out
    // and paints it again), and always of the last report before it goes.
    void takeProgress(const std::string& message, double percent);
    void showTakenProgress();

    std::unique_ptr<CBTxtImport> import_;
    std::string importFileName_;
    std::vector<std::string> textDataSource_;
    QPointer<QLineEdit> fileField_;
    QPointer<QComboBox> delimiter_, qualifier_;
    QPointer<QLabel> dataFormat_, encodingWarning_;
    QPointer<QCheckBox> readAsLatin1_;
    QPointer<QPushButton> importButton_;
    QPointer<QTableWidget> previewTable_;
    QPointer<CBProgressWindow> progressWindow_;
    struct TakenProgress {
        std::string message;
        double percent = 0;
        bool waiting = false;    // taken, not shown yet
        bool scheduled = false;  // a timer shows it
        std::chrono::steady_clock::time_point shownAt;
    } progress_;
    bool shouldCancel_ = false;
    bool fileIsNotUtf8_ = false;
};

}  // namespace trovex::ui
