/*
 * Drives the pairing window of the phone scanner: each button calls a controller method, which
 * hands the work to the link, the model or the browser. The link's state comes back as a
 * notification, is folded into the model, and showModel paints the model into the widgets. Connect
 * and Disconnect therefore touch no widget themselves. The widgets must exist before awakeFromNib
 * fills them, so buildWindow has to run first.
 */
#include "ui/scanners/CBPindleWindowController.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/document/CBApplication.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/scanners/CBSettingsManager.h"
#include "core/scanners/CBXMPP.h"
#include "core/support/CBResources.h"
#include "platform/NotificationCenter.h"

namespace trovex::ui {

CBPindleWindowController::CBPindleWindowController()
    : CBPindleWindowController(CBXMPP::sharedCBXMPP(), CBSettingsManager::sharedSettingsManager()) {}

CBPindleWindowController::CBPindleWindowController(CBXMPP& link, CBSettingsManager& settings)
    : link_(link), model_(settings) {}

CBPindleWindowController::~CBPindleWindowController() {
    // The observer's lambda captures this, so it has to go before the object does; a later status
    // change would otherwise call into freed memory.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

void CBPindleWindowController::runModal() {
    CBWindowController::beginModalWindowWithSubClass<CBPindleWindowController>(
        CBApplication::shared().mainWindowDocument(), std::nullopt);
}

QWidget* CBPindleWindowController::buildWindow() {
    auto* w = new QWidget(nullptr, Qt::Dialog);
    w->setWindowTitle(QStringLiteral("KWO Pindle"));
    auto* layout = new QVBoxLayout(w);
    layout->setContentsMargins(20, 16, 20, 16);
    auto* intro = new QLabel(
        QStringLiteral("Enter the scanner ID that the phone application shows, press Apply, then Connect."), w);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Scanner ID:"), w), 0, 0);
    pindleIDTextField_ = new QLineEdit(w);
    pindleIDTextField_->setObjectName(QStringLiteral("pindleIDTextField"));
    grid->addWidget(pindleIDTextField_, 0, 1);
    applyButton_ = new QPushButton(QStringLiteral("Apply"), w);
    applyButton_->setObjectName(QStringLiteral("saveIDClicked:"));
    grid->addWidget(applyButton_, 0, 2);

    grid->addWidget(new QLabel(QStringLiteral("Status:"), w), 1, 0);
    auto* statusRow = new QHBoxLayout;
    statusImage_ = new QLabel(w);
    statusImage_->setObjectName(QStringLiteral("statusImage"));
    // The fixed size keeps the text beside the icon in place when showModel swaps the picture.
    statusImage_->setFixedSize(16, 16);
    statusText_ = new QLabel(w);
    // A QLabel guesses the format of its text by default; plain text shows any markup in the
    // status as it stands.
    statusText_->setTextFormat(Qt::PlainText);
    statusText_->setObjectName(QStringLiteral("connectionStatus"));
    statusRow->addWidget(statusImage_);
    statusRow->addWidget(statusText_, 1);
    grid->addLayout(statusRow, 1, 1, 1, 2);
    problemText_ = new QLabel(w);
    problemText_->setTextFormat(Qt::PlainText);
    problemText_->setObjectName(QStringLiteral("connectionProblem"));
    problemText_->setWordWrap(true);
    problemText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Starts hidden, and showModel compares against this very flag to learn whether the label has
    // to change.
    problemText_->hide();
    grid->addWidget(problemText_, 2, 1, 1, 2);
    layout->addLayout(grid);

    auto* buttons = new QHBoxLayout;
    urlButton_ = new QPushButton(QStringLiteral("Get KWO Pindle for your phone"), w);
    urlButton_->setObjectName(QStringLiteral("urlButton"));
    urlButton_->setStyleSheet(
        QStringLiteral("QPushButton { color: white; background-color: #3a6ea5; border: none; padding: 4px 8px; }"));
    buttons->addWidget(urlButton_);
    buttons->addStretch(1);
    connectButton_ = new QPushButton(QStringLiteral("Connect"), w);
    connectButton_->setObjectName(QStringLiteral("connect:"));
    disconnectButton_ = new QPushButton(QStringLiteral("Disconnect"), w);
    disconnectButton_->setObjectName(QStringLiteral("disconnect:"));
    auto* close = new QPushButton(QStringLiteral("Close"), w);
    close->setObjectName(QStringLiteral("close:"));
    close->setDefault(true);
    buttons->addWidget(connectButton_);
    buttons->addWidget(disconnectButton_);
    buttons->addWidget(close);
    layout->addLayout(buttons);

    // The lambdas capture this. With context() as the receiver, Qt drops these connections when
    // that object is destroyed.
    QObject::connect(applyButton_, &QPushButton::clicked, context(), [this] { saveIDClicked(); });
    QObject::connect(connectButton_, &QPushButton::clicked, context(), [this] { connect(); });
    QObject::connect(disconnectButton_, &QPushButton::clicked, context(), [this] { disconnect(); });
    QObject::connect(urlButton_, &QPushButton::clicked, context(), [this] { visitWebsite(); });
    QObject::connect(close, &QPushButton::clicked, w, &QWidget::close);
    w->setMinimumWidth(460);
    return w;
}

void CBPindleWindowController::awakeFromNib() {
    // Loaded first, since the ID field below and the buttons' state in showModel both read the
    // stored ID.
    model_.load();
    pindleIDTextField_->setText(QString::fromStdString(model_.pindleID()));
    link_.config("CodePage=4");
    // Takes over the state the link is already in; the observer below hears of later changes only.
    // The result is ignored because showModel runs in any case to fill the new widgets.
    model_.updateWithStatus(link_.currentStatus(), link_.lastProblem());
    platform::NotificationCenter::defaultCenter().addObserver(
        this,
        [this](const platform::Notification& note) {
            updateUIWithStatus(static_cast<int>(note.object.integerValue()));
        },
        kPindleScannerChangeStatus);
    showModel();
}

void CBPindleWindowController::saveIDClicked() {
    // Surrounding blanks from typing or pasting are cut off, so that they can't become part of the
    // ID. What the click does with the text is the model's decision.
    model_.saveIDClicked(pindleIDTextField_->text().trimmed().toStdString());
    // Reads the ID back, so that the field shows what the model holds now and not what was typed.
    pindleIDTextField_->setText(QString::fromStdString(model_.pindleID()));
    showModel();
}

void CBPindleWindowController::connect() { link_.connectXMPP(); }

void CBPindleWindowController::disconnect() { link_.disconnect(); }

void CBPindleWindowController::visitWebsite() {
    CBApplicationDelegate::openWebPage(CBPindleWindowModel::kPindleWebPage);
}

void CBPindleWindowController::updateUIWithStatus(int status) {
    // The notification carries just the status number, so the reason is fetched from the link
    // here. The widgets are repainted only if the model reports a change.
    if (model_.updateWithStatus(status, link_.lastProblem())) showModel();
}

void CBPindleWindowController::showModel() {
    applyButton_->setText(QString::fromStdString(model_.applyButtonText()));
    // A stored ID is cleared, not edited in place.
    pindleIDTextField_->setReadOnly(model_.hasPindleID());
    const CBPindleStatusDisplay& status = model_.status();
    statusText_->setText(QString::fromStdString(status.text));
    problemText_->setText(QString::fromStdString(status.problem));
    // True when the label's state doesn't fit the problem. Hidden with a reason to show gives true
    // != false, so it appears and the window is resized; hidden without a reason gives true !=
    // true, and nothing moves. isHidden() is the label's own flag, whereas isVisible() would also
    // be false while the window is not yet on screen.
    if (problemText_->isHidden() != status.problem.empty()) {
        problemText_->setVisible(!status.problem.empty());
        // The window grows to show the reason whole, and shrinks again without it.
        if (QWidget* window = problemText_->window()) window->adjustSize();
    }
    statusImage_->setPixmap(QPixmap(QString::fromStdString(CBResources::resourcePath(status.image + ".png"))));
    // Connecting needs a stored ID. The two buttons are never enabled together, as they need
    // opposite values of scanEnabled; without an ID and with scanning off, both are disabled.
    connectButton_->setEnabled(!status.scanEnabled && model_.hasPindleID());
    disconnectButton_->setEnabled(status.scanEnabled);
}

}  // namespace trovex::ui
