#pragma once

#include <QPointer>

#include <string>

#include "ui/document/QtWindowController.h"

#include <QLabel>
#include <QTextBrowser>

namespace trovex {
class CBApplication;
}

namespace trovex::ui {

// The About window: the product's picture, long name and whole version.
class CBAboutWindowController : public QtWindowController {
public:
    std::string windowNibName() const override { return "About"; }
    void awakeFromNib() override;

    QLabel* appTitle() const { return appTitle_; }
    QLabel* appVersion() const { return appVersion_; }
    QTextBrowser* aboutWebView() const { return aboutWebView_; }
    QLabel* imageView() const { return imageView_; }

    // "Version <major>.<minor>.<build>": the whole version, as there is no fixed text around the field.
    static std::string versionFieldText(const CBApplication& application);

protected:
    QWidget* buildWindow() override;

private:
    QPointer<QLabel> appTitle_, appVersion_, imageView_;
    QPointer<QTextBrowser> aboutWebView_;
};

}  // namespace trovex::ui
