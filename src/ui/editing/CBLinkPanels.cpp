/*
 * Builds and runs one dialog for two kinds of link, differing in the button beside the address
 * field and in whether a type list exists. run copies the caller's values into the fields, blocks
 * in a modal loop and writes them back after OK. Text put in by typing, pasting or browsing passes
 * through the address field, whose change signal re-evaluates the OK button. The type list is null
 * in the online panel, which the other methods test for.
 */
#include "ui/editing/CBLinkPanels.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBSubsystemSeams.h"

namespace trovex::ui {

CBLinkPanel::CBLinkPanel(Kind kind, QWidget* editWindow) : QDialog(editWindow), kind_(kind), editWindow_(editWindow) {
    setObjectName(kind == Kind::Local ? QStringLiteral("localLinkPanel") : QStringLiteral("onlineLinkPanel"));
    setWindowTitle(kind == Kind::Local ? QStringLiteral("Local Link") : QStringLiteral("Online Link"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    urlField_ = new QLineEdit;
    urlField_->setObjectName(QStringLiteral("linkURLField"));
    urlField_->setMinimumWidth(360);
    descriptionField_ = new QLineEdit;
    descriptionField_->setObjectName(QStringLiteral("linkDescriptionField"));
    if (kind == Kind::Local) {
        auto* fileRow = new QHBoxLayout;
        fileRow->addWidget(urlField_, 1);
        auto* browse = new QPushButton(QStringLiteral("Browse…"));
        browse->setObjectName(QStringLiteral("browseForLocalLink"));
        connect(browse, &QPushButton::clicked, this, [this] { browseForLocalLink(); });
        fileRow->addWidget(browse);
        form->addRow(QStringLiteral("File:"), fileRow);
        typePopup_ = new QComboBox;
        typePopup_->setObjectName(QStringLiteral("linkTypePopup"));
        // The id travels as the row's data, so values and run work with ids and do not depend on
        // the order of the rows.
        for (const auto& [name, id] : CBApplicationDelegate::localLinkTypes())
            typePopup_->addItem(QString::fromStdString(name), id);
    } else {
        auto* urlRow = new QHBoxLayout;
        urlRow->addWidget(urlField_, 1);
        auto* paste = new QPushButton(QStringLiteral("Paste"));
        paste->setObjectName(QStringLiteral("pasteLinkURL"));
        paste->setToolTip(QStringLiteral("Use the address on the clipboard"));
        connect(paste, &QPushButton::clicked, this, [this] { setLinkURLFromPasteboard(); });
        urlRow->addWidget(paste);
        form->addRow(QStringLiteral("Address:"), urlRow);
    }
    form->addRow(QStringLiteral("Description:"), descriptionField_);
    if (typePopup_) form->addRow(QStringLiteral("Type:"), typePopup_);
    layout->addLayout(form);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    okButton_ = new QPushButton(QStringLiteral("OK"));
    okButton_->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(okButton_);
    layout->addLayout(buttons);
    // The codes given to done become the result of exec in run: 0 for Cancel, 1 for OK.
    connect(cancel, &QPushButton::clicked, this, [this] { done(0); });
    connect(okButton_, &QPushButton::clicked, this, [this] { done(1); });
    connect(urlField_, &QLineEdit::textChanged, this, [this] { updateOK(); });
    connect(descriptionField_, &QLineEdit::textChanged, this, [this] { updateOK(); });
    // Setting the initial state by hand is needed because no textChanged has fired yet for the
    // empty fields.
    updateOK();
}

CBLinkPanelValues CBLinkPanel::values() const {
    CBLinkPanelValues out;
    out.linkURL = urlField_->text().toStdString();
    out.linkDescription = descriptionField_->text().toStdString();
    if (typePopup_) out.linkTypeID = typePopup_->currentData().toInt();
    return out;
}

// The rule for enabling OK lives in the values type; this reads the fields afresh at each text
// change.
void CBLinkPanel::updateOK() { okButton_->setEnabled(values().linkPanelOKEnabled()); }

int CBLinkPanel::run(CBLinkPanelValues& values, bool browseFirst) {
    urlField_->setText(QString::fromStdString(values.linkURL));
    descriptionField_->setText(QString::fromStdString(values.linkDescription));
    if (typePopup_) {
        // findData answers -1 for an id that is not listed, and the first row is then chosen.
        const int row = typePopup_->findData(values.linkTypeID);
        typePopup_->setCurrentIndex(row < 0 ? 0 : row);
    }
    urlField_->setFocus();
    // Must come before the placement, which uses the panel's width to work out its position.
    adjustSize();
    // The frame is that of the top-level window holding editWindow_, title bar included; without
    // an edit window the position is left to Qt.
    if (QWidget* window = editWindow_ ? editWindow_->window() : nullptr) {
        const QRect frame = window->frameGeometry();
        const CBPanelPlacement place = placePanel(frame.x(), frame.y(), frame.width(), width());
        move(place.x, place.y);
    }
    // The zero timer fires once exec's event loop runs, so the chooser opens over the visible
    // panel instead of holding up its display. With this as context, the call is dropped if the
    // panel is destroyed first.
    if (kind_ == Kind::Local && browseFirst) QTimer::singleShot(0, this, [this] { browseForLocalLink(); });
    // Results other than 1, such as the 0 from Escape or the close button, count as Cancel and
    // leave the caller's values untouched.
    const int answer = exec() == 1 ? 1 : 0;
    // OK or Cancel: the main window's list is drawn again.
    if (const auto& refreshList = CBSubsystemSeams::shared().refreshList) refreshList();
    if (answer == 1) {
        // The online panel offers no type: the link keeps the one it came with.
        const int32_t type = values.linkTypeID;
        // The parameter hides the method of the same name, hence this->. The assignment replaces
        // the whole struct, so a link that came with type 5 would lose it in the online panel if
        // it were not saved above and put back below.
        values = this->values();
        if (!typePopup_) values.linkTypeID = type;
    }
    return answer;
}

QString CBLinkPanel::urlFromPasteboard() {
    const QMimeData* data = QApplication::clipboard()->mimeData();
    if (!data) return {};
    if (data->hasUrls() && !data->urls().isEmpty()) return data->urls().front().toString();
    return data->hasText() ? data->text() : QString();
}

void CBLinkPanel::setLinkURLFromPasteboard() {
    const QString url = urlFromPasteboard();
    // An empty result leaves what the user has typed so far.
    if (!url.isEmpty()) urlField_->setText(url);
}

void CBLinkPanel::browseForLocalLink() {
    const QString file = chooser_ ? chooser_() : QFileDialog::getOpenFileName(this, QStringLiteral("Choose a File"));
    // Cancelling gives an empty string, which keeps the present text; a chosen file triggers
    // textChanged and so updates OK.
    if (!file.isEmpty()) urlField_->setText(file);
}

}  // namespace trovex::ui
