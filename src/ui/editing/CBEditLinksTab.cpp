/*
 * Shows a movie's online and local links in two tables and carries the user's actions on them
 * through to the link lists. The list key passed to a method picks the table, the panel and the
 * list it works on. The tables are a view: proxiesChanged fills row i from link i of the movie
 * window's proxies, and the other methods turn a row number back into a link the same way. Until
 * build has run there are no tables, so methods that need a row do nothing. Dropped addresses end
 * in addLink, like the Add button; dropped rows go to CBEditLinks::reorderRows.
 */
#include "ui/editing/CBEditLinksTab.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <set>

#include "core/document/CBApplicationDelegate.h"
#include "core/editing/CBEditItemWithOutlets.h"
#include "core/editing/CBEditLinks.h"
#include "core/model/CBString.h"
#include "ui/browse/CBItemListModel.h"
#include "ui/editing/CBEditItemWindow.h"
#include "ui/editing/CBLinkPanels.h"

namespace trovex::ui {

namespace {

using CBEditLinks::kLocalLinks;
using CBEditLinks::kOnlineLinks;

std::vector<std::string> urlTexts(const QMimeData* data) {
    std::vector<std::string> urls;
    if (data && data->hasUrls())
        for (const QUrl& url : data->urls()) urls.push_back(url.toString(QUrl::FullyEncoded).toStdString());
    return urls;
}

// A link table: its rows drag as their indexes; drops are decided by the tab.
class LinkTable : public QTableWidget {
public:
    // The tab is kept by reference and asked during drags and drops, so it has to outlive the
    // table.
    LinkTable(CBEditLinksTab& tab, std::string listKey, QWidget* parent)
        : QTableWidget(parent), tab_(tab), listKey_(std::move(listKey)) {
        setAcceptDrops(true);
        setDragEnabled(true);
        // DragDrop rather than InternalMove, because InternalMove takes only drags that start in
        // the same view, while web addresses and files come from outside.
        setDragDropMode(QAbstractItemView::DragDrop);
        setDropIndicatorShown(true);
    }

protected:
    QStringList mimeTypes() const override { return {CBEditLinksTab::rowsMimeType(listKey_)}; }
    QMimeData* mimeData(const QList<QTableWidgetItem*>& items) const override {
        // With whole rows selected there is an item for each filled column, so the same row turns
        // up repeatedly. The set folds these together and sorts them: rows 2 and 0 of the local
        // table arrive as six items and leave as "0,2".
        std::set<int> rows;
        for (const QTableWidgetItem* item : items) rows.insert(item->row());
        QStringList list;
        for (int row : rows) list << QString::number(row);
        auto* data = new QMimeData;
        data->setData(CBEditLinksTab::rowsMimeType(listKey_), list.join(QLatin1Char(',')).toUtf8());
        return data;
    }
    void dragEnterEvent(QDragEnterEvent* event) override {
        if (tab_.canDrop(listKey_, event->mimeData()))
            event->acceptProposedAction();
        else
            event->ignore();
    }
    // The answer depends on the data alone, not on the row under the pointer, so it matches the
    // one given on entering.
    void dragMoveEvent(QDragMoveEvent* event) override {
        if (tab_.canDrop(listKey_, event->mimeData()))
            event->acceptProposedAction();
        else
            event->ignore();
    }
    void dropEvent(QDropEvent* event) override {
        // A drop onto a row goes above it; below the last row, to the end.
        const int row = rowAt(event->position().toPoint().y());
        // rowAt gives -1 below the last row; in a table of 4 rows that becomes insertion point 4.
        if (tab_.drop(listKey_, event->mimeData(), row < 0 ? rowCount() : row)) {
            // After a drag that ends as a MoveAction, Qt's item view removes the dragged rows
            // itself. Reporting a copy keeps it from doing so, as drop has already dealt with the
            // order.
            event->setDropAction(Qt::CopyAction);
            event->accept();
        } else {
            event->ignore();
        }
    }

private:
    CBEditLinksTab& tab_;
    std::string listKey_;
};

}  // namespace

// The key is part of the type, so a table recognises its own rows and not those of the other:
// "onlineLinkProxy" gives "application/x-trovex-rows-onlineLinkProxy". mimeData, canDrop and drop
// must all use this one spelling.
QString CBEditLinksTab::rowsMimeType(const std::string& listKey) {
    return QStringLiteral("application/x-trovex-rows-") + QString::fromStdString(listKey);
}

// The page is made without a parent, so the caller has to place or delete it. Equal stretch
// factors share the height between the two tables.
QWidget* CBEditLinksTab::build() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(makeTable(kOnlineLinks, QStringLiteral("Online Links"), page), 1);
    layout->addWidget(makeTable(kLocalLinks, QStringLiteral("Local Links"), page), 1);
    return page;
}

QWidget* CBEditLinksTab::makeTable(const std::string& listKey, const QString& caption, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(caption, box));
    auto* table = new LinkTable(*this, listKey, box);
    table->setObjectName(listKey == kOnlineLinks ? QStringLiteral("onlineLinkTable")
                                                 : QStringLiteral("localLinkTable"));
    // proxiesChanged tests the same key before it fills column 2, so the column count here and the
    // cells there have to change together.
    const bool local = listKey == kLocalLinks;
    table->setColumnCount(local ? 3 : 2);
    table->setHorizontalHeaderLabels(
        local ? QStringList{QStringLiteral("Description"), QStringLiteral("File"), QStringLiteral("Type")}
              : QStringList{QStringLiteral("Description"), QStringLiteral("Address")});
    table->horizontalHeader()->setStretchLastSection(true);
    table->verticalHeader()->hide();
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Text typed into a cell would change the view and not the link, so changes go through
    // editLink and its panel.
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A plain pointer for lookup; box owns the table through Qt's parent chain.
    tables_[listKey] = table;
    layout->addWidget(table, 1);
    auto* buttons = new QHBoxLayout;
    const QString prefix = local ? QStringLiteral("LocalLink") : QStringLiteral("OnlineLink");
    struct Action {
        const char* title;
        const char* name;
        std::function<void()> run;
    };
    // The lambdas hold their own copy of listKey because they run long after this call has
    // returned. Using context_ as the receiver ends the connections when that object is destroyed.
    const std::vector<Action> actions = {
        {"Add…", "add", [this, listKey] { addLink(listKey, {}); }},
        {"Edit…", "edit", [this, listKey] { editLink(listKey); }},
        {"Remove", "remove", [this, listKey] { removeLinks(listKey); }},
        {"Open", "open", [this, listKey] { openLink(listKey); }},
        {"Up", "moveUp", [this, listKey] { moveRow(listKey, true); }},
        {"Down", "moveDown", [this, listKey] { moveRow(listKey, false); }},
    };
    for (const Action& action : actions) {
        auto* button = new QPushButton(QString::fromUtf8(action.title), box);
        // Action first, then table: "moveUp" and "LocalLink" make "moveUpLocalLink".
        button->setObjectName(QString::fromUtf8(action.name) + prefix);
        // In a dialog, a push button is auto-default unless told otherwise, and Return could then
        // press it in place of the window's default button.
        button->setAutoDefault(false);
        QObject::connect(button, &QPushButton::clicked, context_, action.run);
        buttons->addWidget(button);
    }
    buttons->addStretch();
    layout->addLayout(buttons);
    // The cell's row and column are not passed on; editLink goes by the current row, which the
    // click has already set.
    QObject::connect(table, &QTableWidget::cellDoubleClicked, context_, [this, listKey] { editLink(listKey); });
    return box;
}

QTableWidget* CBEditLinksTab::table(const std::string& listKey) const {
    auto found = tables_.find(listKey);
    return found == tables_.end() ? nullptr : found->second;
}

// Rebuilds the whole table from the movie window's list, and leaves it empty without a movie
// window. What is restored is the row number, not the link: after row 1 of 3 is removed, the link
// that followed it is selected; after row 2 of 3 is removed, no row is.
void CBEditLinksTab::proxiesChanged(const std::string& listKey) {
    QTableWidget* shown = table(listKey);
    if (!shown) return;
    CBEditItemWithOutlets* window = window_.movieWindow();
    // Has to be read before the rows are dropped, since an empty table has no current row.
    const int current = shown->currentRow();
    shown->clearContents();
    shown->setRowCount(0);
    if (!window) return;
    const auto& links = window->proxies(listKey);
    shown->setRowCount(static_cast<int>(links.size()));
    // Turns the name-to-id pairs round for lookup by id. An id without a name yields an empty
    // string below, so its Type cell stays blank.
    std::map<int32_t, std::string> typeNames;
    for (const auto& [name, id] : CBApplicationDelegate::localLinkTypes()) typeNames[id] = name;
    for (size_t i = 0; i < links.size(); ++i) {
        const CBLinkPanelValues values = CBEditLinks::valuesOf(links[i]);
        const int row = static_cast<int>(i);
        auto* description = new QTableWidgetItem(QString::fromStdString(values.linkDescription));
        // The link's file icon (its Icon), from the address as it stands in the window.
        if (!values.linkURL.empty())
            description->setIcon(
                CBItemListModel::imageNamed(QString::fromStdString(CBString::iconRepresentation(values.linkURL))));
        shown->setItem(row, 0, description);
        shown->setItem(row, 1, new QTableWidgetItem(QString::fromStdString(values.linkURL)));
        if (listKey == kLocalLinks)
            shown->setItem(row, 2, new QTableWidgetItem(QString::fromStdString(typeNames[values.linkTypeID])));
    }
    if (current >= 0 && current < shown->rowCount()) shown->selectRow(current);
}

// Made once for a list key and then reused. Without a window nothing is stored, so a later call
// can still make the panel. A key other than kLocalLinks gets the online kind.
CBLinkPanel* CBEditLinksTab::panel(const std::string& listKey) {
    auto found = panels_.find(listKey);
    if (found != panels_.end()) return found->second;
    if (!window_.window()) return nullptr;
    auto* made = new CBLinkPanel(listKey == kLocalLinks ? CBLinkPanel::Kind::Local : CBLinkPanel::Kind::Online,
                                 window_.window());
    panels_[listKey] = made;
    return made;
}

// Callers go on only when the result is 1, so the 0 returned without a panel counts as a cancelled
// one. The values go in as the starting entries and are read again by the caller afterwards.
int CBEditLinksTab::runPanel(const std::string& listKey, CBLinkPanelValues& values, bool browseFirst) {
    CBLinkPanel* shown = panel(listKey);
    return shown ? shown->run(values, browseFirst) : 0;
}

// Add passes empty values, a drop passes an address and a type. Online links get the web address
// type whatever was passed; local links keep a type other than 0.
void CBEditLinksTab::addLink(const std::string& listKey, CBLinkPanelValues values) {
    CBEditItemWithOutlets* window = window_.movieWindow();
    if (!window || !window->isEditingSingleItem()) return;
    if (listKey == kOnlineLinks) {
        values.linkTypeID = CBEditLinks::kWebAddressType;
        // An address on the clipboard is the likely one.
        if (values.linkURL.empty()) values.linkURL = CBLinkPanel::urlFromPasteboard().toStdString();
    } else if (values.linkTypeID == 0) {
        values.linkTypeID = CBEditLinks::kMovieFileType;
    }
    // Add on the local table has no file yet, so the panel is asked to browse first; a dropped
    // file already has its address and skips that.
    const bool browseFirst = listKey == kLocalLinks && values.linkURL.empty();
    if (runPanel(listKey, values, browseFirst) != 1) return;
    (void)CBEditLinks::addLink(*window, listKey, values);
    if (QTableWidget* shown = table(listKey)) shown->selectRow(shown->rowCount() - 1);
}

// The row is checked against the list and not the table, because it is the list that gets indexed.
// No current row (-1) gives null.
CBProxyPtr CBEditLinksTab::currentLink(const std::string& listKey) const {
    CBEditItemWithOutlets* window = window_.movieWindow();
    QTableWidget* shown = table(listKey);
    if (!window || !shown) return nullptr;
    const int row = shown->currentRow();
    const auto& links = window->proxies(listKey);
    return row < 0 || static_cast<size_t>(row) >= links.size() ? nullptr : links[static_cast<size_t>(row)];
}

// The panel works on a copy, so the link stays untouched unless the result is 1. setValues is
// given the link without the window, hence the rebuild of the table here.
void CBEditLinksTab::editLink(const std::string& listKey) {
    const CBProxyPtr link = currentLink(listKey);
    if (!link) return;
    CBLinkPanelValues values = CBEditLinks::valuesOf(link);
    if (runPanel(listKey, values, false) != 1) return;
    CBEditLinks::setValues(link, values);
    proxiesChanged(listKey);
}

// Takes the selected rows, or the current row if none is fully selected. The rows go over in one
// set because removing them one by one would shift the numbers of those still waiting.
void CBEditLinksTab::removeLinks(const std::string& listKey) {
    CBEditItemWithOutlets* window = window_.movieWindow();
    QTableWidget* shown = table(listKey);
    if (!window || !shown) return;
    std::set<int64_t> rows;
    for (const QModelIndex& index : shown->selectionModel()->selectedRows()) rows.insert(index.row());
    if (rows.empty() && shown->currentRow() >= 0) rows.insert(shown->currentRow());
    CBEditLinks::removeLinks(*window, listKey, rows);
}

void CBEditLinksTab::openLink(const std::string& listKey) {
    const CBProxyPtr link = currentLink(listKey);
    if (!link) return;
    const std::string url = CBEditLinks::valuesOf(link).linkURL;
    (void)(listKey == kOnlineLinks ? CBEditLinks::openOnlineLink(url) : CBEditLinks::openLocalLink(url));
}

void CBEditLinksTab::moveRow(const std::string& listKey, bool up) {
    CBEditItemWithOutlets* window = window_.movieWindow();
    QTableWidget* shown = table(listKey);
    if (!window || !shown || shown->currentRow() < 0) return;
    const int row = shown->currentRow();
    // The selection follows the moved link, so pressing Up on row 2 selects row 1 and a second
    // press moves the same link again. When the move is refused, the selection stays.
    if (CBEditLinks::moveRow(*window, listKey, row, up)) shown->selectRow(up ? row - 1 : row + 1);
}

bool CBEditLinksTab::canDrop(const std::string& listKey, const QMimeData* data) const {
    if (!data) return false;
    // Rows of this table take precedence: if the data holds them, its URLs are left out of the
    // decision. drop decides in the same way, so both must stay in step.
    const bool rows = data->hasFormat(rowsMimeType(listKey));
    return CBEditLinks::dropOnLinkTable(listKey, rows ? std::vector<std::string>{} : urlTexts(data), rows) !=
           CBEditLinks::Drop::Refused;
}

bool CBEditLinksTab::drop(const std::string& listKey, const QMimeData* data, int row) {
    CBEditItemWithOutlets* window = window_.movieWindow();
    if (!window || !data) return false;
    const bool rows = data->hasFormat(rowsMimeType(listKey));
    const std::vector<std::string> urls = rows ? std::vector<std::string>{} : urlTexts(data);
    switch (CBEditLinks::dropOnLinkTable(listKey, urls, rows)) {
        case CBEditLinks::Drop::Refused: return false;
        case CBEditLinks::Drop::Rows: {
            std::set<int64_t> dropped;
            // "0,2" becomes {0, 2}. Empty parts are skipped because toLongLong would turn them
            // into 0, which is a real row number.
            for (const QByteArray& part : data->data(rowsMimeType(listKey)).split(','))
                if (!part.isEmpty()) dropped.insert(part.toLongLong());
            CBEditLinks::reorderRows(*window, listKey, dropped, row);
            return true;
        }
        case CBEditLinks::Drop::WebAddress:
        case CBEditLinks::Drop::File: {
            CBLinkPanelValues values;
            // Relies on dropOnLinkTable choosing WebAddress or File only when there is at least
            // one URL; just the first is used.
            const QUrl url(QString::fromStdString(urls.front()));
            values.linkURL = url.isLocalFile() ? url.toLocalFile().toStdString() : urls.front();
            values.linkTypeID = listKey == kOnlineLinks ? CBEditLinks::kWebAddressType : CBEditLinks::kMovieFileType;
            // The panel runs once the drag has ended.
            QTimer::singleShot(10, context_, [this, listKey, values] { addLink(listKey, values); });
            // Reports the drop as taken before a link exists; cancelling the panel later adds
            // none.
            return true;
        }
    }
    return false;
}

}  // namespace trovex::ui
