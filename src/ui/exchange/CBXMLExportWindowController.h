#pragma once

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>

#include <memory>
#include <string>

#include "core/exchange/CBExportItems.h"
#include "core/exchange/CBXMLExport.h"
#include "ui/browse/CBProgressWindow.h"
#include "ui/document/QtWindowController.h"

namespace trovex {
class CBApplication;
}

namespace trovex::ui {

// The XML export window: all items of the current collection or the selection, the file to write (remembered
// under kPreferencesXMLExportXMLFileDirectory), Export with a progress sheet that Cancel stops. A finished export
// is reported, a failed one with its reason; the window stays open for further exports until its Cancel button
// closes it.
class CBXMLExportWindowController : public QtWindowController, public CBExportRun::Parent {
public:
    ~CBXMLExportWindowController() override;
    std::string windowNibName() const override { return "XMLExport"; }

    // Opens the window modally on the open database.
    static void runXMLExport(CBApplication& application);

    void awakeFromNib() override;
    const std::string& exportFileName() const { return exportFileName_; }
    void setExportFileName(const std::string& path);
    int64_t allSelectedRadioStatus() const;
    void setAllSelectedRadioStatus(int64_t status);
    void browseButtonClicked();
    void exportButtonClicked();
    void progressCancelButtonClicked();

    // CBExportRun::Parent
    void setProgress(const std::string& message, double value) override;
    void exportDidEnd(bool completed, const std::string& error) override;

    QRadioButton* allRadio() const { return allRadio_; }
    QRadioButton* selectedRadio() const { return selectedRadio_; }
    QLineEdit* fileField() const { return fileField_; }
    QPushButton* exportButton() const { return exportButton_; }
    CBProgressWindow* progressWindow() const { return progressWindow_; }
    CBXMLExport* xmlExport() const { return xmlExport_.get(); }

protected:
    QWidget* buildWindow() override;

private:
    std::unique_ptr<CBExportItems> items_;
    std::unique_ptr<CBXMLExport> xmlExport_;
    std::string exportFileName_;
    QPointer<QRadioButton> allRadio_;
    QPointer<QRadioButton> selectedRadio_;
    QPointer<QLineEdit> fileField_;
    QPointer<QPushButton> exportButton_;
    QPointer<CBProgressWindow> progressWindow_;
};

}  // namespace trovex::ui
