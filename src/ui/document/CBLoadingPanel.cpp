#include "ui/document/CBLoadingPanel.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace trovex::ui {

CBLoadingPanel::CBLoadingPanel(QWidget* parent) : QWidget(parent, Qt::Dialog) {
    setWindowTitle(QStringLiteral("Movie Trovex"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(14);
    loadingTextField_ = new QLabel(this);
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
    activateWindow();
    repaint();
}

void CBLoadingPanel::setLoadingText(const QString& text) {
    loadingTextField_->setText(text);
    repaint();
}

}  // namespace trovex::ui
