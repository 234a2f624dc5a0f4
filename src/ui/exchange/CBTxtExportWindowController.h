#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>

#include <memory>
#include <string>

#include "core/document/CBApplication.h"
#include "core/exchange/CBExportItems.h"
#include "core/exchange/CBTxtExport.h"
#include "ui/browse/CBProgressWindow.h"
#include "ui/document/QtWindowController.h"

namespace trovex::ui {

// The delimited text export window: which items (all or selected), their order (the main list's or the sort
// preset's), the delimiter, qualifier, line-break replacement and header settings (kept in the user defaults when
// Export is pressed), a preview of the first 25 lines, the file and Export with a progress sheet.
class CBTxtExportWindowController : public QtWindowController, public CBExportRun::Parent {
public:
    ~CBTxtExportWindowController() override;
    std::string windowNibName() const override { return "TxtExport"; }
    static void runTxtExport(CBApplication& application);

    void awakeFromNib() override;
    CBTxtSettings settings() const;
    int64_t allSelectedRadioStatus() const { return selectedRadio_ && selectedRadio_->isChecked() ? 1 : 0; }
    int64_t useCustomSortingRadioIndex() const { return customSortRadio_ && customSortRadio_->isChecked() ? 0 : 1; }
    void setExportFileName(const std::string& path);
    const std::string& exportFileName() const { return exportFileName_; }
    void updatePreviewString();
    // The sort choices' titles, from the main list's sort and the text export's sort preset.
    void updateSortDescriptions();
    // The column and sort-field editors on the main list's presets; the preview follows what they chose.
    void showTableColumnEditor();
    void showSortFieldEditor();
    void exportButtonClicked();

    void setProgress(const std::string& message, double value) override;
    void exportDidEnd(bool completed, const std::string& error) override;

    QPlainTextEdit* preview() const { return preview_; }
    // Enabled only for the custom sort.
    QPushButton* editCustomSortFieldsButton() const { return editCustomSortFieldsButton_; }

protected:
    QWidget* buildWindow() override;

private:
    std::optional<std::vector<platform::SortDescriptor>> sortDescriptors() const;
    void runFieldSelection(int32_t type);

    std::unique_ptr<CBExportItems> items_;
    std::unique_ptr<CBTxtExport> txtExport_;
    std::string exportFileName_;
    QPointer<QRadioButton> allRadio_, selectedRadio_, mainSortRadio_, customSortRadio_;
    QPointer<QLabel> whatToExport_;
    QPointer<QComboBox> delimiter_, qualifier_, lineBreak_;
    QPointer<QCheckBox> includeFieldNames_;
    QPointer<QPlainTextEdit> preview_;
    QPointer<QLineEdit> fileField_;
    QPointer<QPushButton> editCustomSortFieldsButton_;
    QPointer<CBProgressWindow> progressWindow_;
};

}  // namespace trovex::ui
