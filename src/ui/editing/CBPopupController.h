#pragma once

#include <QVBoxLayout>
#include <QWidget>

#include <cstdint>

#include "ui/document/QtWindowController.h"

namespace trovex::ui {

// A small window run modally for one answer: OK-like actions answer 1, Cancel and the close button 0.
class CBPopupController : public QtWindowController {
public:
    int64_t returnCode() const { return returnCode_; }

    void cancelWindow() override { answer(0); }
    void windowWillClose() override {
        if (!answered_) returnCode_ = 0;
        answered_ = false;
        QtWindowController::windowWillClose();
    }

protected:
    // A frameless dialog window of that object name and its column layout.
    static QVBoxLayout* makePopupWindow(const QString& objectName, QWidget*& window) {
        window = new QWidget(nullptr, Qt::Dialog | Qt::FramelessWindowHint);
        window->setObjectName(objectName);
        auto* layout = new QVBoxLayout(window);
        layout->setContentsMargins(6, 6, 6, 6);
        layout->setSpacing(4);
        return layout;
    }
    // Keeps the answer and closes the window, which ends the modal run.
    void answer(int64_t code) {
        returnCode_ = code;
        answered_ = true;
        if (QWidget* w = window()) w->close();
    }

private:
    int64_t returnCode_ = 0;
    bool answered_ = false;
};

}  // namespace trovex::ui
