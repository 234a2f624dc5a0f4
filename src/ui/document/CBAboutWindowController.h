#pragma once

#include <QPointer>

#include <string>

#include "ui/document/QtWindowController.h"

#include <QLabel>
#include <QTextBrowser>

namespace trovex::ui {

// The About window: the product's picture, long name and version (the part after the major number).
class CBAboutWindowController : public QtWindowController {
public:
    std::string windowNibName() const override { return "About"; }
    void awakeFromNib() override;

    QLabel* appTitle() const { return appTitle_; }
    QLabel* appVersion() const { return appVersion_; }
    QTextBrowser* aboutWebView() const { return aboutWebView_; }
    QLabel* imageView() const { return imageView_; }

    // ".<minor>.<build>" of a version: the part after the major number.
    static std::string versionFieldText(int64_t minor, int64_t build);

protected:
    QWidget* buildWindow() override;

private:
    QPointer<QLabel> appTitle_, appVersion_, imageView_;
    QPointer<QTextBrowser> aboutWebView_;
};

}  // namespace trovex::ui
