/*
 * Shows the progress of an update run in one of two layouts, chosen once by the run's type. The
 * window is the run's view from constructor to destructor, and progressChanged copies texts, bar
 * values and visibility from the run, both at the end of buildWindow and on later reports. Closing
 * has two routes that meet in windowWillClose, where the closing_ flag tells whether the run asked
 * for it or the user did.
 */
#include "ui/online/CBUpdateProgressWindow.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/online/CBAddAutomatically.h"
#include "core/online/CBUpdateIMDb.h"
#include "ui/online/CBStatusSpinner.h"

namespace trovex::ui {

namespace {

QProgressBar* makeBar(QWidget* parent, const char* name) {
    auto* bar = new QProgressBar(parent);
    bar->setObjectName(QString::fromLatin1(name));
    bar->setRange(0, 1000);
    bar->setTextVisible(false);
    return bar;
}

// Rounds to the nearest step of the 0 to 1000 range set in makeBar: a fraction of 0.4567 gives
// 457.2 and so 457.
int barValue(double fraction) { return static_cast<int>(fraction * 1000 + 0.5); }

}  // namespace

// imdb_ is worked out from controller_, because the parameter is empty after the move. Members are
// initialized in the order of their declaration, so controller_ must stay declared before imdb_.
CBUpdateProgressWindow::CBUpdateProgressWindow(std::shared_ptr<CBUpdateAutomatically> controller)
    : controller_(std::move(controller)), imdb_(dynamic_cast<CBUpdateIMDb*>(controller_.get()) != nullptr) {
    controller_->setView(this);
}

// The run may outlive its window.
CBUpdateProgressWindow::~CBUpdateProgressWindow() { controller_->setView(nullptr); }

QWidget* CBUpdateProgressWindow::buildWindow() {
    // Borderless, as the layout asks: it sits on the main window like a sheet.
    auto* window = new QDialog(nullptr, Qt::Dialog | Qt::FramelessWindowHint);
    window->setObjectName(QString::fromStdString(windowNibName()));
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(20, 16, 20, 16);
    firstLine_ = new QLabel(window);
    firstLine_->setTextFormat(Qt::PlainText);
    firstLine_->setObjectName(QStringLiteral("firstLine"));
    firstLine_->setMinimumWidth(380);
    layout->addWidget(firstLine_);
    // An IMDb run has no bar for the single item; firstBar_ then stays null, and progressChanged
    // has to check for it.
    if (!imdb_) {
        firstBar_ = makeBar(window, "oneItemProgress");
        layout->addWidget(firstBar_);
    }
    secondLine_ = new QLabel(window);
    secondLine_->setTextFormat(Qt::PlainText);
    secondLine_->setObjectName(QStringLiteral("secondLine"));
    allBar_ = makeBar(window, "allItemsProgress");
    // The IMDb layout puts the bar above its text, the other one the text above its bar.
    if (imdb_) {
        layout->addWidget(allBar_);
        layout->addWidget(secondLine_);
    } else {
        layout->addWidget(secondLine_);
        layout->addWidget(allBar_);
    }
    auto* row = new QHBoxLayout;
    spinner_ = makeStatusSpinner(window);
    status_ = new QLabel(window);
    status_->setTextFormat(Qt::PlainText);
    status_->setObjectName(QStringLiteral("statusLine"));
    stop_ = new QPushButton(QStringLiteral("Stop"), window);
    stop_->setObjectName(QStringLiteral("stopButton"));
    testConnection_ = new QPushButton(QStringLiteral("Test Connection"), window);
    testConnection_->setObjectName(QStringLiteral("testConnection"));
    row->addWidget(spinner_);
    row->addWidget(status_, 1);
    row->addWidget(testConnection_);
    row->addWidget(stop_);
    layout->addLayout(row);
    QObject::connect(stop_, &QPushButton::clicked, context(), [this] { controller_->cancel(); });
    QObject::connect(testConnection_, &QPushButton::clicked, context(), [] { testConnection(); });
    // Fills the new widgets at once with the run's present state, since reports that came before
    // the window was built were dropped.
    progressChanged();
    return window;
}

void CBUpdateProgressWindow::testConnection() { CBAddAutomatically::showTestConnectionSheet(); }

void CBUpdateProgressWindow::progressChanged() {
    // status_ is created after the other widgets used here, so once it is set they exist too,
    // except firstBar_.
    if (!status_) return;
    const CBUpdateAutomatically& run = *controller_;
    status_->setText(QString::fromStdString(run.statusValue()));
    status_->setVisible(run.showStatus());
    spinner_->setVisible(run.isSpinning());
    firstLine_->setText(QString::fromStdString(run.oneItemValue()));
    secondLine_->setText(QString::fromStdString(run.allItemsValue()));
    if (firstBar_) {
        firstBar_->setValue(barValue(run.oneItemProgress()));
        // Without the indicator the bar stays hidden at zero and appears with the first progress.
        firstBar_->setVisible(run.showIndicator() || run.oneItemProgress() > 0);
    }
    allBar_->setValue(barValue(run.allItemsProgress()));
}

// The flag must be set before commitWindow, or windowWillClose would take this for a close by the
// user and pass it on to the run.
void CBUpdateProgressWindow::closeWindow() {
    closing_ = true;
    commitWindow();
}

void CBUpdateProgressWindow::windowWillClose() {
    // The run closing its window has saved already; the close button stops the run.
    if (!closing_) controller_->windowWillClose();
    // Set here as well, so that a second call does not tell the run again.
    closing_ = true;
    QtWindowController::windowWillClose();
}

}  // namespace trovex::ui
