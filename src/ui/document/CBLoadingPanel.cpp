#include "ui/document/CBLoadingPanel.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace trovex::ui {

CBLoadingPanel::CBLoadingPanel(QWidget* parent) : QWidget(parent, Qt::Dialog | Qt::WindowDoesNotAcceptFocus) {
    setWindowTitle(QStringLiteral("Movie Trovex"));
    // Nothing in it takes input: it never takes the keyboard from the window the user types into, so
    // nothing is left to hand back when it goes.
    setAttribute(Qt::WA_ShowWithoutActivating);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(14);
    loadingTextField_ = new QLabel(this);
    loadingTextField_->setTextFormat(Qt::PlainText);
    loadingTextField_->setWordWrap(true);
    loadingTextField_->setMinimumWidth(380);
    layout->addWidget(loadingTextField_);
    loadingSpinner_ = new QProgressBar(this);
    loadingSpinner_->setRange(0, 0);  // indeterminate
    loadingSpinner_->setTextVisible(false);
    layout->addWidget(loadingSpinner_);
}

void CBLoadingPanel::showWithText(const QString& text) {
    loadingTextField_->setText(text);
    adjustSize();
    show();
    raise();
    repaint();
}

void CBLoadingPanel::setLoadingText(const QString& text) {
    loadingTextField_->setText(text);
    repaint();
}

}  // namespace trovex::ui
