/*
 * Builds the widgets of the cloud sync dialog and copies the logic's display state into them. The
 * logic object calls back through the view methods, and button clicks, the link and close attempts
 * go the other way, into the logic. The widgets are held by QPointer, so view calls that come
 * before buildWindow, or after the widgets are gone, find null and return. The error list is a
 * separate sheet whose end is reported once through a stored callback.
 */
#include "ui/sync/CBCloudSyncWindowController.h"

#include <QCloseEvent>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/document/CBSubsystemSeams.h"
#include "core/sync/CBCloudSync.h"
#include "core/sync/CBSharedCloudSyncAccess.h"
#include "ui/SharedIcons.h"
#include "ui/document/CBLinkLabel.h"

namespace trovex::ui {

namespace {

// The bars count in whole steps, so one step is a thousandth of the fraction the logic reports.
constexpr int kSyncBarSteps = 1000;

// The window refuses to close while its logic says no; Escape closes it the same way as its close button.
class SyncWindowDialog : public QDialog {
public:
    // The predicate is asked again at each close attempt, so the answer can change while the
    // window is open.
    explicit SyncWindowDialog(std::function<bool()> shouldClose)
        : QDialog(nullptr, Qt::Dialog), shouldClose_(std::move(shouldClose)) {}

    // Sends Escape through closeEvent, where the predicate can still refuse it.
    void reject() override { close(); }

protected:
    void closeEvent(QCloseEvent* event) override {
        // An empty predicate counts as consent. Ignoring the event is what keeps the window open
        // in Qt.
        if (shouldClose_ && !shouldClose_()) {
            event->ignore();
            return;
        }
        // Not QDialog's: it would reject, and reject closes.
        QWidget::closeEvent(event);
    }

private:
    std::function<bool()> shouldClose_;
};

// Turns a fraction into bar steps: 0.3 gives 300 and 0.4567 rounds to 457. Values outside the
// range are clamped first, so 1.2 gives 1000 and -0.1 gives 0.
int syncBarValue(double fraction) {
    return static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * kSyncBarSteps));
}

QLabel* syncCounterField(QWidget* parent, const char* name) {
    auto* field = new QLabel(QStringLiteral("0"), parent);
    field->setObjectName(QString::fromUtf8(name));
    field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    field->setMinimumWidth(60);
    QFont bold = field->font();
    bold.setBold(true);
    field->setFont(bold);
    return field;
}

QProgressBar* syncProgressBar(QWidget* parent, const char* name) {
    auto* bar = new QProgressBar(parent);
    bar->setObjectName(QString::fromUtf8(name));
    bar->setRange(0, kSyncBarSteps);
    bar->setValue(0);
    bar->setTextVisible(false);
    return bar;
}

// Plain text format keeps a title that contains angle brackets from being read as markup.
QLabel* syncMessageField(QWidget* parent, const char* name) {
    auto* field = new QLabel(parent);
    field->setObjectName(QString::fromUtf8(name));
    field->setTextFormat(Qt::PlainText);
    // A long title must not widen the window.
    field->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return field;
}

}  // namespace

// The logic gets the access object and this window as its view, so cloudSync_ must be built before
// controller_ and destroyed after it. The declaration order of the two members provides both.
CBCloudSyncWindowController::CBCloudSyncWindowController(std::unique_ptr<CBCloudSyncAccess> cloudSync,
                                                         CBDocument* document)
    : cloudSync_(std::move(cloudSync)),
      controller_(std::make_unique<CBCloudSyncController>(*cloudSync_, document, *this)) {
    setRootDocument(document);
}

// The logic goes while this object is still whole, so a last call it makes through the view
// interface still lands in the methods below, with the members in place.
CBCloudSyncWindowController::~CBCloudSyncWindowController() { controller_.reset(); }

// Loading comes first because it builds the widgets that the centring and the modal run work on.
// The local pointer holds the controller while showModal runs.
void CBCloudSyncWindowController::runModal(std::unique_ptr<CBCloudSyncAccess> cloudSync, CBDocument* document) {
    auto window =
        CBWindowController::modalWindowWithSubClass<CBCloudSyncWindowController>(std::move(cloudSync), document);
    window->loadWindow();
    window->centerOnMainWindow();
    window->showModal();
}

// Creates the dialog with its widgets and ends by painting the logic's current state into them.
// The account name is read once, here: showDisplay does not touch the account line or the link, so
// a later change of login shows only in a newly built window.
QWidget* CBCloudSyncWindowController::buildWindow() {
    auto* window = new SyncWindowDialog([this] { return controller_->windowShouldClose(); });
    window->setObjectName(QStringLiteral("CloudSync"));
    window->setWindowTitle(QString::fromUtf8(CBCloudSyncController::kSyncTitle));
    window->resize(560, 520);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(20, 16, 20, 16);

    auto* account = new QLabel(window);
    account->setTextFormat(Qt::PlainText);
    account->setObjectName(QStringLiteral("loggedInUser"));
    const std::string user = CBCloudSyncController::loggedInUser();
    account->setText(user.empty() ? QStringLiteral("Not logged in to KWO Cloud")
                                  : QStringLiteral("KWO Cloud account: %1").arg(QString::fromStdString(user)));
    layout->addWidget(account);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    // The order of these names and of the captions must match the order of display.counters,
    // because showDisplay pairs them by index.
    const char* names[4] = {"localChanges", "localDeletes", "cloudChanges", "cloudDeletes"};
    const char* captions[4] = {
        "Changes in this database:", "Removals in this database:", "Changes in KWO Cloud:", "Removals in KWO Cloud:"};
    for (int i = 0; i < 4; ++i) {
        counters_[static_cast<size_t>(i)] = syncCounterField(window, names[i]);
        // Fills a two by two grid column by column, each caption taking one column and its number
        // the next. Index 1 lands in row 1, columns 0 and 1; index 2 lands in row 0, columns 2 and
        // 3.
        const int row = i % 2;
        const int column = (i / 2) * 2;
        grid->addWidget(new QLabel(QString::fromUtf8(captions[i]), window), row, column);
        grid->addWidget(counters_[static_cast<size_t>(i)], row, column + 1);
    }
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    layout->addLayout(grid);
    layout->addSpacing(8);

    progressMessage_ = syncMessageField(window, "progressMessage");
    progressBar_ = syncProgressBar(window, "progressBar");
    progressMessageSub_ = syncMessageField(window, "progressMessageSub");
    progressBarSub_ = syncProgressBar(window, "progressBarSub");
    layout->addWidget(progressMessage_);
    layout->addWidget(progressBar_);
    layout->addWidget(progressMessageSub_);
    layout->addWidget(progressBarSub_);

    messagesView_ = new QPlainTextEdit(window);
    messagesView_->setObjectName(QStringLiteral("messagesView"));
    messagesView_->setReadOnly(true);
    // Read only: the lines coming and going are not kept for an undo.
    messagesView_->document()->setUndoRedoEnabled(false);
    layout->addWidget(messagesView_, 1);

    collectionLink_ = new CBLinkLabel(window);
    collectionLink_->setObjectName(QStringLiteral("goToCloudCollection"));
    collectionLink_->setText(QStringLiteral("View my collection in KWO Cloud"));
    collectionLink_->setAction([this] { controller_->goToCloudCollection(); });
    // The link leads to an account's own collection, so it is hidden when nobody is logged in.
    collectionLink_->setVisible(!user.empty());
    layout->addWidget(collectionLink_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    closeButton_ = new QPushButton(QStringLiteral("Close"), window);
    closeButton_->setObjectName(QStringLiteral("closeButton"));
    syncButton_ = new QPushButton(window);
    syncButton_->setObjectName(QStringLiteral("syncButton"));
    syncButton_->setDefault(true);
    buttons->addWidget(closeButton_);
    buttons->addWidget(syncButton_);
    layout->addLayout(buttons);

    // With context() as the receiver, Qt drops these connections when that object is destroyed,
    // and the captured this is not used after that.
    QObject::connect(syncButton_, &QPushButton::clicked, context(), [this] { controller_->syncChanges(); });
    QObject::connect(closeButton_, &QPushButton::clicked, context(), [this] { closeWindow(); });

    errorListPanel_ = buildErrorListPanel(window);
    // Must come after the widgets are made: showDisplay tests only syncButton_ and then uses the
    // counters, bars and labels as well.
    showDisplay(controller_->display(), false);
    return window;
}

// Builds the sheet once, hidden and empty; showErrorList fills and shows it as often as needed. As
// a child of the dialog it is deleted with it, and being window modal it blocks the sync window
// while it is open.
QDialog* CBCloudSyncWindowController::buildErrorListPanel(QWidget* window) {
    auto* panel = new QDialog(window, Qt::Sheet | Qt::Dialog);
    panel->setObjectName(QStringLiteral("errorListPanel"));
    panel->setWindowTitle(QStringLiteral("Sync Errors"));
    panel->setWindowModality(Qt::WindowModal);
    panel->resize(460, 300);
    auto* layout = new QVBoxLayout(panel);
    layout->addWidget(new QLabel(QStringLiteral("These items could not be synchronized completely:"), panel));
    errorListTable_ = new QTableWidget(0, 1, panel);
    errorListTable_->setObjectName(QStringLiteral("errorListTable"));
    errorListTable_->horizontalHeader()->setVisible(false);
    errorListTable_->horizontalHeader()->setStretchLastSection(true);
    errorListTable_->verticalHeader()->setVisible(false);
    errorListTable_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(errorListTable_, 1);
    auto* close = new QPushButton(QStringLiteral("Close"), panel);
    close->setObjectName(QStringLiteral("closeErrorListPanel"));
    close->setDefault(true);
    layout->addWidget(close, 0, Qt::AlignRight);
    QObject::connect(close, &QPushButton::clicked, context(), [this] { closeErrorListPanel(); });
    // Escape on the sheet raises rejected, so it takes the same route as the button and the
    // waiting callback still runs.
    QObject::connect(panel, &QDialog::rejected, context(), [this] { closeErrorListPanel(); });
    return panel;
}

void CBCloudSyncWindowController::awakeFromNib() { controller_->awakeFromNib(); }

// ---- What the logic shows ----

void CBCloudSyncWindowController::showDisplay(const CBCloudSyncDisplay& display, bool redrawNow) {
    // The sync button is the last of the widgets used here to be created, so its presence stands
    // for the whole set. Calls made before the window is built end here.
    if (!syncButton_) return;
    for (size_t i = 0; i < counters_.size(); ++i) counters_[i]->setText(QString::fromStdString(display.counters[i]));
    progressBar_->setValue(syncBarValue(display.progressValue));
    progressBarSub_->setValue(syncBarValue(display.progressValueSub));
    progressMessage_->setText(QString::fromStdString(display.progressMessage));
    progressMessageSub_->setText(QString::fromStdString(display.progressMessageSub));
    syncButton_->setText(QString::fromStdString(display.syncButtonTitle()));
    const std::string image = display.syncButtonImage();
    syncButton_->setIcon(image.empty() ? QIcon() : SharedIcons::resource(image));
    syncButton_->setEnabled(display.syncButtonEnabled);
    closeButton_->setEnabled(display.closeEnabled);
    // repaint draws at once instead of waiting for the event loop, so the secondary line and bar
    // move even while the caller keeps the main thread busy.
    if (redrawNow) {
        progressMessageSub_->repaint();
        progressBarSub_->repaint();
    }
}

void CBCloudSyncWindowController::resetLog(const std::string& message) {
    if (messagesView_) messagesView_->setPlainText(QString::fromStdString(message));
}

// Puts the newest line on top and trims the oldest from the bottom once the limit is passed. With
// a limit of two and "b" above "a", adding "c" leaves "c" and "b".
void CBCloudSyncWindowController::prependLog(const std::string& message) {
    if (!messagesView_) return;
    QTextCursor top(messagesView_->document());
    top.movePosition(QTextCursor::Start);
    top.insertText(QString::fromStdString(message) + QLatin1Char('\n'));
    // Each line shown holds its laid-out text: a long run keeps its newest lines only.
    QTextDocument* log = messagesView_->document();
    if (log->blockCount() > static_cast<int>(CBCloudSyncController::kLogLines)) {
        QTextCursor oldest(log);
        // Selects from the end back to the start of the last line, then one character more. That
        // extra step takes in the line break before it; without it an empty line would stay
        // behind.
        oldest.movePosition(QTextCursor::End);
        oldest.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
        oldest.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor);
        oldest.removeSelectedText();
    }
    // Scrolls back to the top, where the new line stands.
    messagesView_->moveCursor(QTextCursor::Start);
}

// Fills the sheet and returns without waiting for it, since show does not block. The callback is
// kept in errorListEnded_ until closeErrorListPanel runs it.
void CBCloudSyncWindowController::showErrorList(const std::vector<std::string>& rows, std::function<void()> ended) {
    if (!errorListPanel_) return;
    errorListEnded_ = std::move(ended);
    errorListTable_->setRowCount(static_cast<int>(rows.size()));
    // The table takes ownership of each item, and an item set over an earlier one replaces it, so
    // the sheet can be filled again.
    for (size_t i = 0; i < rows.size(); ++i)
        errorListTable_->setItem(static_cast<int>(i), 0, new QTableWidgetItem(QString::fromStdString(rows[i])));
    errorListPanel_->show();
    errorListPanel_->raise();
}

void CBCloudSyncWindowController::closeErrorListPanel() {
    if (errorListPanel_) errorListPanel_->hide();
    // The callback is taken out of the member before it is called. It therefore runs once per
    // showing, even if both the button and a rejection arrive, and it may open a new list from
    // inside itself.
    if (auto ended = std::exchange(errorListEnded_, nullptr)) ended();
}

// Uses the ordinary close, so a request from the logic or the Close button also passes the
// windowShouldClose check.
void CBCloudSyncWindowController::closeWindow() {
    if (QWidget* w = window()) w->close();
}

void CBCloudSyncWindowController::installWindowSeam() {
    // Each run gets an access object of its own, all of them working on the one shared sync.
    CBSubsystemSeams::shared().runCloudSyncWindow = [](CBDocument& document) {
        runModal(std::make_unique<CBSharedCloudSyncAccess>(CBCloudSync::sharedCloudSync()), &document);
    };
}

void CBCloudSyncWindowController::uninstallWindowSeam() { CBSubsystemSeams::shared().runCloudSyncWindow = nullptr; }

}  // namespace trovex::ui
