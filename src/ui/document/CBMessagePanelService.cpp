#include "ui/document/CBMessagePanelService.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPointer>
#include <QPushButton>

#include "core/document/CBApplication.h"
#include "ui/document/CBCheckboxMessageController.h"
#include "ui/document/CBURLMessageController.h"
#include "ui/document/QtWindowController.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QSpacerItem>

#include <algorithm>

namespace trovex::ui {

namespace {
constexpr int kMinimumAlertWidth = 420;
}  // namespace

QWidget* CBMessagePanelService::alertOwnerWindow() {
    // The window the person works in owns its alert: the alert stays over it, and the window manager keeps
    // that window with its alert instead of lifting the main window between them.
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->isVisible()) return modal;
    if (QWidget* active = QApplication::activeWindow();
        active && active->isVisible() && active->windowType() != Qt::Popup && active->windowType() != Qt::ToolTip)
        return active;
    return applicationMainWindow();
}

CBMessagePanelService::AlertBox CBMessagePanelService::makeAlertBox(const CBAlert& alert) {
    AlertBox made;
    made.box = std::make_unique<QMessageBox>(alertOwnerWindow());
    QMessageBox& box = *made.box;
    box.setWindowTitle(alert.title.empty() ? QStringLiteral("Movie Trovex") : QString::fromStdString(alert.title));
    if (!alert.message.empty()) {
        box.setText(QString::fromStdString(alert.message));
        box.setInformativeText(QString::fromStdString(alert.informativeText));
    } else {
        box.setText(QString::fromStdString(alert.informativeText));
    }
    // The texts can be selected and copied: an address to open elsewhere, a path, a reason to pass on. They show
    // as they are: a title such as "<s>Alien</s>" is no markup.
    box.setTextFormat(Qt::PlainText);
    for (QLabel* label : box.findChildren<QLabel*>())
        if (label->objectName() == QLatin1String("qt_msgbox_label") ||
            label->objectName() == QLatin1String("qt_msgbox_informativelabel")) {
            label->setTextFormat(Qt::PlainText);
            label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        }
    if (alert.style == CBAlertStyle::Warning) {
        box.setIcon(QMessageBox::Warning);
    } else if (QIcon icon = QApplication::windowIcon(); !icon.isNull()) {
        box.setIconPixmap(icon.pixmap(64, 64));
    }
    std::vector<std::string> titles = alert.buttons.empty() ? std::vector<std::string>{"OK"} : alert.buttons;
    int cancel = alert.closeAnswerIndex();
    for (size_t i = 0; i < titles.size(); ++i) {
        QMessageBox::ButtonRole role = i == 0                          ? QMessageBox::AcceptRole
                                       : static_cast<int>(i) == cancel ? QMessageBox::RejectRole
                                                                       : QMessageBox::ActionRole;
        QPushButton* button = box.addButton(QString::fromStdString(titles[i]), role);
        made.buttons.push_back(button);
    }
    box.setDefaultButton(static_cast<QPushButton*>(made.buttons.front()));
    // Without an escape button the close button would do nothing; it answers as the cancelling button.
    box.setEscapeButton(made.buttons[static_cast<size_t>(cancel)]);
    box.setWindowModality(alert.sheet ? Qt::WindowModal : Qt::ApplicationModal);
    // A short message would make a box so narrow that a window manager cuts its title; the box keeps a width
    // that shows the title whole.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        const int titleWidth = box.fontMetrics().horizontalAdvance(box.windowTitle()) + 160;
        grid->addItem(
            new QSpacerItem(std::max(kMinimumAlertWidth, titleWidth), 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
            grid->rowCount(), 0, 1, grid->columnCount());
    }
    return made;
}

int CBMessagePanelService::answerOf(const AlertBox& made, const CBAlert& alert) {
    QAbstractButton* clicked = made.box->clickedButton();
    for (size_t i = 0; i < made.buttons.size(); ++i)
        if (made.buttons[i] == clicked) return static_cast<int>(i);
    return alert.closeAnswerIndex();
}

int CBMessagePanelService::runAlert(const CBAlert& alert) {
    AlertBox made = makeAlertBox(alert);
    // Its owner window can be closed and deleted while the alert waits, and the alert with it.
    QPointer<QMessageBox> box(made.box.get());
    made.box->exec();
    if (!box) {
        (void)made.box.release();
        return alert.closeAnswerIndex();
    }
    return answerOf(made, alert);
}

int32_t CBMessagePanelService::runURLMessage(const CBURLMessage& message) {
    auto panel = CBWindowController::modalWindowWithSubClass<CBURLMessageController>();
    panel->setRootDocument(CBApplication::shared().mainWindowDocument());
    panel->loadWindow();
    if (!message.title.empty()) panel->setTitle(message.title);
    panel->initWithMessage(
        message.message, message.linkTitle, message.link, message.buttons == CBURLMessageButtons::OnlyOK,
        message.buttons == CBURLMessageButtons::OKCancel, message.buttons == CBURLMessageButtons::YesNo);
    panel->centerOnMainWindow();
    panel->showModal();
    return panel->returnCode();
}

CBCheckboxAnswer CBMessagePanelService::runCheckboxMessage(const CBCheckboxMessage& message) {
    auto panel = CBWindowController::modalWindowWithSubClass<CBCheckboxMessageController>();
    panel->setRootDocument(CBApplication::shared().mainWindowDocument());
    panel->initWithTitle(message.title, message.message, message.checkboxTitle, message.checkboxState);
    panel->loadWindow();
    if (!message.yesTitle.empty()) panel->yesButton()->setText(QString::fromStdString(message.yesTitle));
    if (!message.noTitle.empty()) panel->noButton()->setText(QString::fromStdString(message.noTitle));
    panel->centerOnMainWindow();
    panel->showModal();
    return CBCheckboxAnswer{panel->returnCode(), panel->checkboxButton()->isChecked()};
}

}  // namespace trovex::ui
