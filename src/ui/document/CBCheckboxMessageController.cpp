/*
 * Asks a Yes or No question with a checkbox below it. initWithTitle only stores the texts and the
 * checkbox state, so it has to run before awakeFromNib, which copies them into the widgets made by
 * buildWindow. Buttons and keys end in answer(), which records 1 for Yes or 0 for No and closes
 * the window.
 */
#include "ui/document/CBCheckboxMessageController.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace trovex::ui {

QWidget* CBCheckboxMessageController::buildWindow() {
    auto* w = new QWidget(nullptr, Qt::Dialog);
    w->setWindowTitle(QStringLiteral("Question"));
    auto* layout = new QVBoxLayout(w);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);
    messageTextField_ = new QLabel(QStringLiteral("Are you sure?"), w);
    // Without this a message containing markup would be shown formatted instead of literally.
    messageTextField_->setTextFormat(Qt::PlainText);
    messageTextField_->setWordWrap(true);
    messageTextField_->setMinimumWidth(380);
    layout->addWidget(messageTextField_);
    checkboxButton_ = new QCheckBox(QStringLiteral("Do not ask again"), w);
    layout->addWidget(checkboxButton_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    noButton_ = new QPushButton(QStringLiteral("No"), w);
    yesButton_ = new QPushButton(QStringLiteral("Yes"), w);
    for (QPushButton* b : {noButton_.data(), yesButton_.data()}) {
        b->setAutoDefault(false);
        b->setMinimumWidth(96);
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);
    QObject::connect(yesButton_, &QPushButton::clicked, context(), [this] { commitWindow(); });
    QObject::connect(noButton_, &QPushButton::clicked, context(), [this] { cancelWindow(); });
    // Qt reports the main Return key and the keypad's Enter as different keys, so each gets its
    // own shortcut.
    for (QKeySequence key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(key, w);
        QObject::connect(shortcut, &QShortcut::activated, context(), [this] { commitWindow(); });
    }
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), w);
    QObject::connect(escape, &QShortcut::activated, context(), [this] { cancelWindow(); });
    return w;
}

void CBCheckboxMessageController::initWithTitle(const std::string& title, const std::string& message,
                                                const std::string& checkboxTitle, bool checkboxState) {
    cbTitle_ = title;
    cbMessage_ = message;
    cbCheckboxTitle_ = checkboxTitle;
    cbState_ = checkboxState;
}

void CBCheckboxMessageController::awakeFromNib() {
    // An empty text leaves the wording from buildWindow in place, such as "Are you sure?"; the
    // checkbox state is applied in either case.
    if (!cbMessage_.empty()) messageTextField_->setText(QString::fromStdString(cbMessage_));
    if (!cbCheckboxTitle_.empty()) checkboxButton_->setText(QString::fromStdString(cbCheckboxTitle_));
    if (!cbTitle_.empty()) messageTextField_->window()->setWindowTitle(QString::fromStdString(cbTitle_));
    checkboxButton_->setChecked(cbState_);
    // The window was first sized for the placeholder line; a longer message wraps onto more lines.
    if (QWidget* w = messageTextField_->window()) w->adjustSize();
}

void CBCheckboxMessageController::answer(int64_t code) {
    // Code and flag are set before the close, so that windowWillClose finds the question answered
    // and keeps the code.
    returnCode_ = code;
    answered_ = true;
    if (QWidget* w = window()) w->close();
}

void CBCheckboxMessageController::commitWindow() { answer(1); }
void CBCheckboxMessageController::cancelWindow() { answer(0); }

void CBCheckboxMessageController::windowWillClose() {
    // The close button answers No.
    if (!answered_) returnCode_ = 0;
    // Cleared for the next showing: if it stayed set after a Yes, dismissing the window later
    // without an answer would still leave 1 in returnCode_.
    answered_ = false;
    QtWindowController::windowWillClose();
}

}  // namespace trovex::ui
