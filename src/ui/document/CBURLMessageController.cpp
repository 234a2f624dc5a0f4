/*
 * Builds the message panel with every button already in it but hidden, then shows the ones a
 * message needs and places them. A button click, the Return key or the special link goes through
 * answer, which stores the code, marks the panel answered and closes it. Closing without an answer
 * leaves windowWillClose to pick the code from the buttons showing. prepareItemForBeginEdit clears
 * the mark, so it has to run before a panel is used again.
 */
#include "ui/document/CBURLMessageController.h"

#include <QLabel>
#include <QPushButton>
#include <QShortcut>

#include <algorithm>
#include <cmath>

#include "core/document/CBWindowGeometry.h"
#include "ui/CBWorkspace.h"
#include "ui/document/CBLinkLabel.h"

namespace trovex::ui {

namespace {

constexpr int kPanelWidth = 460;
constexpr int kMargin = 20;
constexpr int kMinimumButtonWidth = 96;

// Auto-default is off so that Return is left to the panel's shortcuts and does not click whichever
// button has the focus. The explicit hide keeps the button from appearing along with its window.
QPushButton* makeButton(const char* title, QWidget* parent) {
    auto* button = new QPushButton(QString::fromUtf8(title), parent);
    button->setAutoDefault(false);
    button->hide();
    return button;
}

// A size hint of 80 still gives 96, while a hint of 120 is kept so that a longer title is not cut.
int buttonWidth(const QPushButton* button) { return std::max(kMinimumButtonWidth, button->sizeHint().width()); }

}  // namespace

QWidget* CBURLMessageController::buildWindow() {
    auto* w = new QWidget(nullptr, Qt::Dialog);
    w->setWindowTitle(QStringLiteral("Message"));
    messageTextField_ = new QLabel(w);
    messageTextField_->setTextFormat(Qt::PlainText);
    messageTextField_->setWordWrap(true);
    messageTextField_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    messageTextField_->hide();
    linkLabel_ = new CBLinkLabel(w);
    linkLabel_->hide();
    linkLabel_->setAction([this] { linkClicked(); });
    okButton_ = makeButton("OK", w);
    cancelButton_ = makeButton("Cancel", w);
    yesButton_ = makeButton("Yes", w);
    noButton_ = makeButton("No", w);
    QObject::connect(okButton_, &QPushButton::clicked, context(), [this] { OKClicked(); });
    QObject::connect(cancelButton_, &QPushButton::clicked, context(), [this] { cancelClicked(); });
    QObject::connect(yesButton_, &QPushButton::clicked, context(), [this] { YesClicked(); });
    QObject::connect(noButton_, &QPushButton::clicked, context(), [this] { NoClicked(); });
    // Return presses the default button (OK, else Yes); Escape closes, which counts as Cancel or No.
    for (QKeySequence key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
        // Qt tells the main Return key from the keypad's Enter, so each needs its own shortcut.
        auto* shortcut = new QShortcut(key, w);
        QObject::connect(shortcut, &QShortcut::activated, context(), [this] {
            if (okButton_->isVisibleTo(okButton_->window()))
                OKClicked();
            else if (yesButton_->isVisibleTo(yesButton_->window()))
                YesClicked();
        });
    }
    // Escape closes without going through answer, so answered_ stays false and windowWillClose
    // chooses the code.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), w);
    QObject::connect(escape, &QShortcut::activated, w, &QWidget::close);
    // The buttons get their size here; layOut only reads their widths and moves them, so this has
    // to come first.
    for (QPushButton* b : {okButton_.data(), cancelButton_.data(), yesButton_.data(), noButton_.data()})
        b->resize(buttonWidth(b), b->sizeHint().height());
    layOut();
    return w;
}

void CBURLMessageController::initWithMessage(const std::string& message, const std::string& urlTitle,
                                             const std::string& url, bool onlyOK, bool okCancel, bool yesNo) {
    // Called for its effect: the widgets used below must exist before they are filled.
    window();
    messageTextField_->setText(QString::fromStdString(message));
    messageTextField_->show();
    linkLabel_->setText(QString::fromStdString(urlTitle));
    linkLabel_->show();
    webLink_ = url;
    // Visibility has to be settled before layOut, which reads it back from the widgets.
    CBWindowGeometry::URLMessageButtons visible = CBWindowGeometry::urlMessageButtons(onlyOK, okCancel, yesNo);
    okButton_->setVisible(visible.ok);
    cancelButton_->setVisible(visible.cancel);
    yesButton_->setVisible(visible.yes);
    noButton_->setVisible(visible.no);
    layOut();
}

// Stacks message, link and buttons from the top. A message 34 high puts the link at 20 + 34 + 12 =
// 66, and a link 16 high puts the buttons at 66 + 16 + 16 = 98. It tests isHidden, not isVisible,
// because it also runs while the window itself is not on screen.
void CBURLMessageController::layOut() {
    QWidget* w = messageTextField_->window();
    const int textWidth = kPanelWidth - 2 * kMargin;
    int y = kMargin;
    if (!messageTextField_->isHidden()) {
        int height = messageTextField_->heightForWidth(textWidth);
        messageTextField_->setGeometry(kMargin, y, textWidth, height);
        y += height + 12;
    }
    QSize link = linkLabel_->sizeHint();
    // A long link title is held to the message's 420 so that it stays inside the margins.
    link.setWidth(std::min(link.width(), textWidth));
    linkLabel_->resize(link);
    const int linkY = y;
    if (!linkLabel_->isHidden()) y += link.height() + 16;
    const int buttonsY = y;

    auto isShown = [](const QWidget* widget) { return !widget->isHidden(); };
    CBWindowGeometry::URLMessageButtons visible{isShown(okButton_), isShown(cancelButton_), isShown(yesButton_),
                                                isShown(noButton_)};
    CBWindowGeometry::URLMessageWidths widths{double(kPanelWidth),         double(link.width()),
                                              double(okButton_->width()),  double(cancelButton_->width()),
                                              double(yesButton_->width()), double(noButton_->width())};
    CBWindowGeometry::URLMessageLayout layout = CBWindowGeometry::layoutURLMessage(visible, widths);
    linkLabel_->move(static_cast<int>(layout.link), linkY);
    // A button without a computed x keeps its old one but still moves to the button row.
    auto place = [&](QPushButton* button, const std::optional<double>& x) {
        button->move(x ? static_cast<int>(*x) : button->x(), buttonsY);
    };
    place(okButton_, layout.ok);
    place(cancelButton_, layout.cancel);
    place(yesButton_, layout.yes);
    place(noButton_, layout.no);
    w->setFixedSize(kPanelWidth, buttonsY + okButton_->height() + kMargin);
}

bool CBURLMessageController::prepareItemForBeginEdit() {
    answered_ = false;
    return QtWindowController::prepareItemForBeginEdit();
}

void CBURLMessageController::answer(int32_t code) {
    returnCode_ = code;
    // Must be set before close, or windowWillClose would replace the code with Cancel or No.
    answered_ = true;
    if (QWidget* w = window()) w->close();
}

void CBURLMessageController::linkClicked() {
    if (webLink_.empty()) return;
    // The special link is an answer for the caller, so it is never handed to the browser.
    if (webLink_ == CBURLMessage::kSpecialLink) {
        answer(kURLMessageSpecialLink);
        return;
    }
    // Strict parsing makes a malformed address an invalid URL instead of repairing it.
    CBWorkspace::openURL(QUrl(QString::fromStdString(webLink_), QUrl::StrictMode));
}

void CBURLMessageController::windowWillClose() {
    if (!answered_) {
        // The close button is never a yes: it answers as Cancel, or No when the panel asks Yes or No.
        bool yesNo = yesButton_ && !yesButton_->isHidden();
        returnCode_ = yesNo ? kURLMessageNo : kURLMessageCancel;
        answered_ = true;
    }
    QtWindowController::windowWillClose();
}

}  // namespace trovex::ui
