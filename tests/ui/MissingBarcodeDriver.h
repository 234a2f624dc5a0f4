#pragma once

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTreeWidget>

#include <string>
#include <utility>
#include <vector>

#include "ui/UiTestSupport.h"
#include "ui/browse/CBDetailsBrowser.h"

namespace trovex::uitest {

// Answers the missing-barcode window, whoever opens it, as a user would while this object lives: once the
// formats have arrived it searches the title; once the first candidate is previewed it picks the format and
// submits, keeping a picture of the window. steps() says how far it came ("searched", "submitted").
class MissingBarcodeDriver {
public:
    MissingBarcodeDriver(QString title, QString format, std::string screenshot)
        : title_(std::move(title)), format_(std::move(format)), screenshot_(std::move(screenshot)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] { step(); });
        timer_.start(50);
    }
    const std::vector<std::string>& steps() const { return steps_; }

private:
    void step() {
        QWidget* shown = shownWindowNamed(QStringLiteral("MovieMissingBarcode"));
        if (!shown) return;
        auto* submit = shown->findChild<QPushButton*>(QStringLiteral("submitButton"));
        auto* outline = shown->findChild<QTreeWidget*>(QStringLiteral("resultOutlineView"));
        auto* preview = shown->findChild<ui::CBDetailsBrowser*>(QStringLiteral("previewWebView"));
        QList<QRadioButton*> formats = shown->findChildren<QRadioButton*>();
        if (steps_.empty() && formats.size() >= 10) {
            EXPECT_FALSE(submit->isEnabled()) << "no candidate yet";
            shown->findChild<QLineEdit*>(QStringLiteral("missingTitle"))->setText(title_);
            shown->findChild<QPushButton*>(QStringLiteral("searchButton"))->click();
            steps_.push_back("searched");
        } else if (steps_.size() == 1 && submit->isEnabled() && outline->topLevelItemCount() > 0 &&
                   preview->toPlainText().contains(title_)) {
            for (QRadioButton* format : formats)
                if (format->text() == format_) format->click();
            saveScreenshot(shown, screenshot_);
            steps_.push_back("submitted");
            submit->click();
        }
    }

    QString title_;
    QString format_;
    std::string screenshot_;
    QTimer timer_;
    std::vector<std::string> steps_;
};

}  // namespace trovex::uitest
