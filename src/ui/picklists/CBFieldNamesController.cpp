/*
 * Runs a modal table of field captions whose contents live in a model. Loading fills the model
 * from the delegate's registries and the table from the model; a cell edit goes back to the model
 * by column key and row, and a header click sorts the model and fills the table again. The
 * registries are written in commitWindow, so edits stay in the model until then. After the modal
 * run ends, by OK or otherwise, the command refreshes the main window and the detail view.
 */
#include "ui/picklists/CBFieldNamesController.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/document/CBApplication.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocument.h"
#include "core/document/CBFailureAlerts.h"
#include "core/document/CBSubsystemSeams.h"
#include "ui/browse/CBLayoutWindowController.h"

namespace trovex::ui {

namespace {
// Indexed by table column, so the order must match the two header labels set in buildWindow.
const char* const kCaptionColumns[] = {"fieldName", "originalFieldName"};
}

void CBFieldNamesController::fieldNames(CBDocument& document) {
    auto window = CBWindowController::modalWindowWithSubClass<CBFieldNamesController>();
    window->setRootDocument(&document);
    window->loadWindow();
    window->centerOnMainWindow();
    (void)window->showModal();
    // The main window is touched only when it shows this same document; a window of another type
    // or database is left alone.
    if (auto* mainWindow = dynamic_cast<CBLayoutWindowController*>(applicationMainWindow());
        mainWindow && mainWindow->document().get() == &document) {
        // The list's column headers take the new captions at once.
        mainWindow->rebuildListColumns();
        mainWindow->updateStatisticsMenu();
    }
    // The seam is an optional function: when nothing has been installed there, the detail view is
    // simply not refreshed.
    if (const auto& refresh = CBSubsystemSeams::shared().refreshDetailView) refresh();
}

QWidget* CBFieldNamesController::buildWindow() {
    auto* w = new QWidget(nullptr, Qt::Dialog);
    w->setObjectName(QStringLiteral("fieldNamesWindow"));
    w->setWindowTitle(QStringLiteral("Field Names"));
    auto* layout = new QVBoxLayout(w);
    table_ = new QTableWidget(0, 2, w);
    table_->setObjectName(QStringLiteral("fieldNamesTable"));
    table_->setHorizontalHeaderLabels({QStringLiteral("Field Name"), QStringLiteral("Original Name")});
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table_->horizontalHeader()->setSortIndicatorShown(false);
    table_->setMinimumSize(420, 420);
    layout->addWidget(table_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), w);
    auto* ok = new QPushButton(QStringLiteral("OK"), w);
    ok->setObjectName(QStringLiteral("commitWindow"));
    ok->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    QObject::connect(ok, &QPushButton::clicked, context(), [this] { commitWindow(); });
    QObject::connect(cancel, &QPushButton::clicked, context(), [this] { cancelWindow(); });
    QObject::connect(table_->horizontalHeader(), &QHeaderView::sectionClicked, context(),
                     [this](int column) { didClickTableColumn(column); });
    // setItem also emits cellChanged. Without the reloading_ test, filling the table would write
    // its own texts back into the model as if they had been typed.
    QObject::connect(table_, &QTableWidget::cellChanged, context(), [this](int row, int column) {
        if (reloading_) return;
        model_.setObjectValue(table_->item(row, column)->text().toStdString(), kCaptionColumns[column], row);
    });
    return w;
}

void CBFieldNamesController::awakeFromNib() {
    // Without a delegate there are no registries to read, so the table is filled from the model as
    // it stands.
    if (CBApplicationDelegate* delegate = rootDocument()->application().delegate())
        model_.awakeFromNib(delegate->registries());
    reloadTable();
}

void CBFieldNamesController::reloadTable() {
    reloading_ = true;
    table_->setRowCount(static_cast<int>(model_.numberOfRows()));
    for (int row = 0; row < table_->rowCount(); ++row) {
        // setItem takes ownership of the new item and deletes the one it replaces, so repeated
        // reloads do not pile up items.
        table_->setItem(row, 0,
                        new QTableWidgetItem(QString::fromStdString(model_.objectValue(kCaptionColumns[0], row))));
        auto* original = new QTableWidgetItem(QString::fromStdString(model_.objectValue(kCaptionColumns[1], row)));
        // The flags leave out Qt::ItemIsEditable, which makes the original name read-only beside
        // its editable caption.
        original->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        table_->setItem(row, 1, original);
    }
    reloading_ = false;
}

void CBFieldNamesController::didClickTableColumn(int column) {
    // The column indexes a two-entry array, so anything but 0 or 1 is turned away.
    if (column < 0 || column > 1) return;
    // The model sorts first and decides the direction, which the indicator then reads. The reload
    // must follow, because edits are passed on by row number and the table's rows have to match
    // the model's new order.
    model_.didClickTableColumn(kCaptionColumns[column]);
    QHeaderView* header = table_->horizontalHeader();
    header->setSortIndicatorShown(true);
    header->setSortIndicator(column, model_.sortDescending() ? Qt::DescendingOrder : Qt::AscendingOrder);
    reloadTable();
}

void CBFieldNamesController::commitWindow() {
    // The result of the write is handed to the failure alerts, and this happens before the base
    // class ends the window.
    if (CBApplicationDelegate* delegate = rootDocument()->application().delegate())
        CBFailureAlerts::noteFieldNamesWrite(model_.storeFieldNames(delegate->registries()));
    QtWindowController::commitWindow();
}

}  // namespace trovex::ui
