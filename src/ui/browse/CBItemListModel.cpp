#include "ui/browse/CBItemListModel.h"

#include <QLocale>

#include <QCache>
#include <QDateTime>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <unordered_map>
#include <unordered_set>

#include "core/browse/CBFolderRow.h"
#include "core/model/CBCollectible.h"
#include "core/model/CBItem.h"
#include "core/moviemodel/CBMovie.h"
#include "core/support/CBResources.h"
#include "platform/NotificationCenter.h"
#include "platform/ValueTransformer.h"
#include "platform/store/ManagedObjectContext.h"
#include "ui/SharedIcons.h"

namespace trovex::ui {

using platform::Value;

struct CBItemListModel::Node {
    platform::ObjectPtr object;
    Node* parent = nullptr;
    int row = 0;
    bool fetched = false;
    // A CBFolderRow, known when made: the view asks each row many times over.
    bool folderRow = false;
    // Whether a top-level item has rows below it, as first answered: the view asks every row again at each
    // layout (a row placed or removed lays out the whole list).
    mutable std::optional<bool> hasItemChildren;
    // The rows below, made when the row is first opened: most rows never are, and a list of 100,000 rows is made
    // at once (an empty list in each took a third of a row's memory).
    std::unique_ptr<std::vector<std::unique_ptr<Node>>> childList;
    const std::vector<std::unique_ptr<Node>>& children() const {
        static const std::vector<std::unique_ptr<Node>> kNone;
        return childList ? *childList : kNone;
    }
    // Per column: the text and icon, made when first shown; kept apart, since most rows of a long list are never
    // shown, and a list of 100,000 rows is made at once.
    struct Cells {
        std::vector<std::optional<QVariant>> texts;
        std::vector<std::optional<QVariant>> icons;
        std::optional<QVariant> status;
    };
    mutable std::unique_ptr<Cells> cells;

    Cells& madeCells() const {
        if (!cells) cells = std::make_unique<Cells>();
        return *cells;
    }

    CBFolder* folder() const { return folderRow ? static_cast<CBFolderRow*>(object.get())->folder().get() : nullptr; }
};

namespace {

QString textOf(const Value& value) {
    switch (value.type()) {
        case Value::Type::Null: return {};
        case Value::Type::String: return QString::fromStdString(value.string());
        case Value::Type::Bool:
        case Value::Type::Integer:
        case Value::Type::Double: return QString::fromStdString(value.stringValue());
        default: return QString::fromStdString(value.description());
    }
}

// The to-many relationship whose members are the item's children, where it has children exactly when that list
// is not empty: a movie's discs (CBMovie::children, childrenCount and isLeafNode all answer from them).
std::string_view childrenRelationshipOf(const CBCollectible& item) {
    return dynamic_cast<const CBMovie*>(&item) ? "Discs" : std::string_view();
}

// An image value is the path of its file, or the name of a resource.
// The icons of the list's cells are few (status, loan, link and file icons) and painted on every visible row at
// every paint: each is read once and kept, so that its scaled pixmaps are made once too. A new QIcon for each paint
// made new copies of the same picture every time, filling Qt's pixmap cache with them. A file changed since it was
// read is read again.
constexpr int kKeptIcons = 256;

QIcon iconOf(const Value& value) {
    if (!value.isString() || value.string().empty()) return {};
    QString path = QString::fromStdString(value.string());
    if (!QFileInfo(path).isAbsolute()) path = QString::fromStdString(CBResources::resourcePath(value.string()));
    const QFileInfo file(path);
    if (!file.exists()) return {};
    struct Kept {
        QIcon icon;
        QDateTime modified;
        QDateTime statusChanged;
        qint64 size = 0;
    };
    // Kept for the program's life (the main thread paints), never destroyed after the application object.
    static auto* kept = new QCache<QString, Kept>(kKeptIcons);
    const QDateTime modified = file.lastModified();
    // A file put in place with its modified time kept (a copy that keeps its times, a backup put back) still has a
    // new status-change time.
    const QDateTime statusChanged = file.metadataChangeTime();
    if (const Kept* hit = kept->object(path);
        hit && hit->modified == modified && hit->statusChanged == statusChanged && hit->size == file.size())
        return hit->icon;
    QIcon icon(path);
    kept->insert(path, new Kept{icon, modified, statusChanged, file.size()});
    return icon;
}

}  // namespace

CBItemListModel::CBItemListModel(QObject* parent)
    : QAbstractItemModel(parent), savedLinksChanged_(std::make_shared<std::atomic<bool>>(false)) {
    // A save (of any context, on any thread) may change the saved links: they are read again at their next use.
    savedLinksObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
        this,
        [changed = savedLinksChanged_](const platform::Notification&) {
            changed->store(true, std::memory_order_release);
        },
        platform::kManagedObjectContextDidSaveNotification);
}

QIcon CBItemListModel::imageNamed(const QString& nameOrPath) { return iconOf(Value(nameOrPath.toStdString())); }

CBItemListModel::~CBItemListModel() {
    platform::NotificationCenter::defaultCenter().removeObserver(savedLinksObserver_);
}

CBItemListModel::CellKind CBItemListModel::cellKindOf(const CBTableColumnMetadata& metadata) {
    const std::string cell = metadata.columnCellClassname.value_or("");
    if (cell == "CBLevelIndicatorCell") return CellKind::Rating;
    if (cell == "NSImageCell" || cell == "CBImageCell") return CellKind::Image;
    if (cell == "CBBadgeCell") return CellKind::Badge;
    return CellKind::Padded;
}

void CBItemListModel::setColumns(std::vector<Column> columns) {
    beginResetModel();
    columns_ = std::move(columns);
    // The cached texts are per column: they go with the columns.
    std::function<void(Node&)> forget = [&](Node& node) {
        node.cells.reset();
        for (const auto& child : node.children()) forget(*child);
    };
    for (auto& node : roots_) forget(*node);
    // Other columns may read other relationships.
    std::fill(prefetchedPages_.begin(), prefetchedPages_.end(), false);
    endResetModel();
}

void CBItemListModel::setComparator(Comparator comparator) {
    comparator_ = std::move(comparator);
    sortDescriptors_.reset();
}

void CBItemListModel::setSortDescriptors(std::vector<CBSortDescriptor> descriptors) {
    comparator_ = [descriptors](const platform::ObjectPtr& a, const platform::ObjectPtr& b) {
        for (const CBSortDescriptor& descriptor : descriptors)
            if (int order = descriptor.compareObjects(Value(a), Value(b)); order != 0) return order;
        return 0;
    };
    sortDescriptors_ = std::move(descriptors);
}

void CBItemListModel::sortObjects(std::vector<platform::ObjectPtr>& objects,
                                  CBSortDescriptor::ReadItems readItems) const {
    if (sortDescriptors_) {
        CBSortDescriptor::sortObjects(objects, *sortDescriptors_, readItems);
        return;
    }
    if (!comparator_) return;
    std::stable_sort(
        objects.begin(), objects.end(),
        [this](const platform::ObjectPtr& a, const platform::ObjectPtr& b) { return comparator_(a, b) < 0; });
}

std::optional<platform::SortDescriptor> CBItemListModel::storeOrder() const {
    if (!sortDescriptors_ || sortDescriptors_->size() != 1) return std::nullopt;
    return sortDescriptors_->front().textOrder();
}

namespace {

bool sameOrder(const platform::SortDescriptor& a, const platform::SortDescriptor& b) {
    return a.key() == b.key() && a.ascending() == b.ascending() && a.kind() == b.kind() &&
           a.kind() != platform::SortDescriptor::Kind::Function;
}

}  // namespace

std::vector<std::unique_ptr<CBItemListModel::Node>> CBItemListModel::makeNodes(Node* parent,
                                                                               std::vector<platform::ObjectPtr> objects,
                                                                               bool folderRows) {
    std::vector<std::unique_ptr<Node>> nodes;
    nodes.reserve(objects.size());
    for (platform::ObjectPtr& object : objects) {
        auto node = std::make_unique<Node>();
        node->object = std::move(object);
        node->parent = parent;
        node->row = static_cast<int>(nodes.size());
        node->folderRow = folderRows;
        nodes.push_back(std::move(node));
    }
    return nodes;
}

void CBItemListModel::showFolder(CBFolderTree* tree, CBFolder* folder, bool showFolders) {
    beginResetModel();
    tree_ = tree;
    roots_.clear();
    rowsByObject_.reset();
    cellsMade_ = 0;
    // Another tree may be of another model.
    childrenRelationship_ = {};
    std::vector<platform::ObjectPtr> objects;
    bool folderRows = false;
    if (tree && folder) {
        CBFolderTree::Children children;
        if (showFolders) children = tree->children(*folder);
        if (!children.folders.empty()) {
            for (const CBFolder::Ptr& child : children.folders) objects.push_back(std::make_shared<CBFolderRow>(child));
            folderRows = true;
        } else {
            const CBFolder::Items& items = showFolders ? children.items : folder->rootItems();
            objects.assign(items.begin(), items.end());
            // The root's items may already come in the list's order, read only as they are shown.
            std::optional<platform::SortDescriptor> order = storeOrder();
            const bool inOrder = folder == &tree->root() && tree->rootItemsInItemOrder() && order &&
                                 tree->itemOrder() && sameOrder(*order, *tree->itemOrder());
            // Only the rows shown are read: what the sort read of the others is let go of.
            if (!inOrder) sortObjects(objects, CBSortDescriptor::ReadItems::GivenBack);
        }
    }
    roots_ = makeNodes(nullptr, std::move(objects), folderRows);
    rowsByObject_.reset();
    prefetchedPages_.assign((roots_.size() + kPrefetchPageRows - 1) / kPrefetchPageRows, false);
    pagesPrefetched_ = 0;
    rootChildrenPrefetched_ = false;
    endResetModel();
}

void CBItemListModel::clear() { showFolder(nullptr, nullptr, false); }

CBItemListModel::Node* CBItemListModel::nodeAt(const QModelIndex& index) const {
    return index.isValid() ? static_cast<Node*>(index.internalPointer()) : nullptr;
}

platform::ObjectPtr CBItemListModel::objectAt(const QModelIndex& index) const {
    Node* node = nodeAt(index);
    return node ? node->object : nullptr;
}

CBFolder* CBItemListModel::folderAt(const QModelIndex& index) const {
    Node* node = nodeAt(index);
    return node ? node->folder() : nullptr;
}

const std::unordered_map<const platform::Object*, int>& CBItemListModel::rowsByObject() const {
    if (!rowsByObject_) {
        rowsByObject_.emplace();
        rowsByObject_->reserve(roots_.size());
        // The first row of an object shown twice, as a walk from the top finds it.
        for (const auto& node : roots_) rowsByObject_->emplace(node->object.get(), node->row);
    }
    return *rowsByObject_;
}

std::vector<QModelIndex> CBItemListModel::indexesOfObjects(const std::vector<const platform::Object*>& objects,
                                                           CBTreeSearch::Match match) {
    CBTreeSearch::Rows rows;
    rows.topLevelRowOf = [this](const platform::Object* object) -> std::optional<size_t> {
        const auto& byObject = rowsByObject();
        auto row = byObject.find(object);
        if (row == byObject.end()) return std::nullopt;
        return static_cast<size_t>(row->second);
    };
    rows.rowsBelow = [this](const CBTreeSearch::IndexPath& path) {
        std::vector<const platform::Object*> objects;
        if (const std::vector<std::unique_ptr<Node>>* below = nodesBelow(path)) {
            objects.reserve(below->size());
            for (const auto& node : *below) objects.push_back(node->object.get());
        }
        return objects;
    };
    std::vector<std::optional<CBTreeSearch::IndexPath>> paths = CBTreeSearch::indexPathsOfObjects(objects, rows, match);
    std::vector<QModelIndex> found(objects.size());
    for (size_t i = 0; i < paths.size(); ++i)
        if (paths[i] && !paths[i]->empty()) {
            // The row's parent's rows were made by the search.
            const std::vector<std::unique_ptr<Node>>* level =
                nodesBelow(CBTreeSearch::IndexPath(paths[i]->begin(), paths[i]->end() - 1));
            const size_t row = paths[i]->back();
            if (level && row < level->size()) found[i] = createIndex(static_cast<int>(row), 0, (*level)[row].get());
        }
    return found;
}

const std::vector<std::unique_ptr<CBItemListModel::Node>>* CBItemListModel::nodesBelow(
    const std::vector<size_t>& path) {
    const std::vector<std::unique_ptr<Node>>* level = &roots_;
    for (size_t row : path) {
        if (row >= level->size()) return nullptr;
        Node* node = (*level)[row].get();
        if (!node->fetched) fetchMore(createIndex(node->row, 0, node));
        level = &node->children();
    }
    return level;
}

int CBItemListModel::topLevelCount() const { return static_cast<int>(roots_.size()); }

std::optional<std::vector<platform::ObjectPtr>> CBItemListModel::topLevelItems() const {
    std::vector<platform::ObjectPtr> items;
    items.reserve(roots_.size());
    for (const auto& node : roots_) {
        if (node->folderRow) return std::nullopt;
        items.push_back(node->object);
    }
    return items;
}

QModelIndex CBItemListModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column < 0 || column >= columnCount()) return {};
    if (parent.isValid() && parent.column() != 0) return {};
    const std::vector<std::unique_ptr<Node>>& list = parent.isValid() ? nodeAt(parent)->children() : roots_;
    if (row >= static_cast<int>(list.size())) return {};
    return createIndex(row, column, list[static_cast<size_t>(row)].get());
}

QModelIndex CBItemListModel::parent(const QModelIndex& child) const {
    Node* node = nodeAt(child);
    if (!node || !node->parent) return {};
    return createIndex(node->parent->row, 0, node->parent);
}

int CBItemListModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return static_cast<int>(roots_.size());
    if (parent.column() != 0) return 0;
    return static_cast<int>(nodeAt(parent)->children().size());
}

int CBItemListModel::columnCount(const QModelIndex&) const { return std::max(1, static_cast<int>(columns_.size())); }

bool CBItemListModel::hasChildren(const QModelIndex& parent) const {
    if (!parent.isValid()) return !roots_.empty();
    if (parent.column() != 0) return false;
    Node* node = nodeAt(parent);
    if (node->fetched) return !node->children().empty();
    // Only a top-level item's row keeps this: the answer without testing the row's kind again at each layout.
    if (!node->parent && node->hasItemChildren) return *node->hasItemChildren;
    if (CBFolder* folder = node->folder()) return tree_ && tree_->childrenCount(*folder) > 0;
    auto* collectible = dynamic_cast<const CBCollectible*>(node->object.get());
    if (!collectible) return false;
    if (!node->parent) {
        // The view asks every row when it lays the list out: the saved links answer for rows whose lists were
        // never read, else the rows below the items are read for all at once.
        std::optional<bool> saved = hasSavedChildren(*collectible);
        if (!saved) {
            prefetchChildrenOfRoots();
            saved = !collectible->isLeafNode() && collectible->childrenCount() > 0;
        }
        node->hasItemChildren = saved;
        return *saved;
    }
    return !collectible->isLeafNode() && collectible->childrenCount() > 0;
}

std::optional<bool> CBItemListModel::hasSavedChildren(const CBCollectible& item) const {
    platform::ManagedObjectContext* context = item.managedObjectContext();
    if (!context || item.isInserted()) return std::nullopt;
    // The rows are mostly of one entity, whose objects are all of one class.
    if (childrenRelationship_.entity != &item.entity()) {
        const std::string_view name = childrenRelationshipOf(item);
        childrenRelationship_ = {&item.entity(), name.empty() ? nullptr : item.entity().relationship(name)};
    }
    const platform::RelationshipDescription* relationship = childrenRelationship_.relationship;
    if (!relationship || !relationship->toMany) return std::nullopt;
    // A list in memory is what the item holds now, and answers without a read.
    if (context->hasListInMemory(item, *relationship)) return !item.isLeafNode() && item.childrenCount() > 0;
    // The saved links stand for the lists only while nothing waits to be saved.
    if (context->hasChanges()) return std::nullopt;
    if (savedLinksChanged_->exchange(false, std::memory_order_acq_rel)) savedParents_.reset();
    const std::shared_ptr<platform::SQLiteStore>& store = context->store();
    if (!store) return std::nullopt;
    if (!savedParents_ || savedParents_->relationship != relationship || savedParents_->store.lock() != store ||
        savedParents_->commits != store->commitCount()) {
        SavedParents read{.relationship = relationship, .store = store, .commits = store->commitCount()};
        std::vector<int64_t> sources;
        read.valid =
            context->readSavedLinks(*relationship, [&](int64_t source, int64_t) { sources.push_back(source); });
        read.keys = platform::SavedKeySet(std::move(sources));
        savedParents_ = std::move(read);
    }
    if (!savedParents_->valid) return std::nullopt;
    return savedParents_->keys.contains(item.savedKey());
}

bool CBItemListModel::canFetchMore(const QModelIndex& parent) const {
    Node* node = nodeAt(parent);
    return node && parent.column() == 0 && !node->fetched && hasChildren(parent);
}

void CBItemListModel::fetchMore(const QModelIndex& parent) {
    Node* node = nodeAt(parent);
    if (!node || node->fetched) return;
    node->fetched = true;
    std::vector<platform::ObjectPtr> objects;
    bool folderRows = false;
    if (CBFolder* folder = node->folder()) {
        if (!tree_) return;
        tree_->buildSubFoldersIfNeeded(*folder);
        CBFolderTree::Children children = tree_->children(*folder);
        // A folder's rows know the row they are shown below: a folder row is found again by its titles.
        auto parentRow = std::static_pointer_cast<const CBFolderRow>(node->object);
        for (const CBFolder::Ptr& child : children.folders)
            objects.push_back(std::make_shared<CBFolderRow>(child, parentRow));
        folderRows = !children.folders.empty();
        if (children.folders.empty()) {
            objects.assign(children.items.begin(), children.items.end());
            sortObjects(objects, CBSortDescriptor::ReadItems::GivenBack);
        }
    } else if (auto* collectible = dynamic_cast<const CBCollectible*>(node->object.get())) {
        // Discs come in their rank order, episodes in theirs: the item answers them ordered.
        Value children = collectible->children();
        if (children.isArray())
            for (const Value& child : children.array())
                if (child.isObject()) objects.push_back(child.object());
    }
    if (objects.empty()) return;
    beginInsertRows(parent, 0, static_cast<int>(objects.size()) - 1);
    node->childList =
        std::make_unique<std::vector<std::unique_ptr<Node>>>(makeNodes(node, std::move(objects), folderRows));
    endInsertRows();
}

QVariant CBItemListModel::cellText(const Node& node, int column) const {
    std::vector<std::optional<QVariant>>& texts = node.madeCells().texts;
    if (texts.size() < static_cast<size_t>(columnCount())) texts.resize(static_cast<size_t>(columnCount()));
    std::optional<QVariant>& cached = texts[static_cast<size_t>(column)];
    if (cached) return *cached;
    ++cellsMade_;
    QVariant text;
    if (column == 0) {
        // Items: icon, text, status icon, item; folders: icon, title, spacer.
        Value content = node.object->valueForKey("mainContent");
        if (content.isArray() && content.array().size() >= 2) text = textOf(content.array()[1]);
    } else if (!node.folder()) {
        const Column& c = columns_[static_cast<size_t>(column)];
        Value value =
            c.metadata.columnBindingKeyPath ? node.object->valueForKeyPath(*c.metadata.columnBindingKeyPath) : Value();
        if (c.metadata.valueTransformer && cellKindOf(c.metadata) != CellKind::Image)
            if (auto transformer = platform::ValueTransformer::named(*c.metadata.valueTransformer))
                value = transformer->transformedValue(value);
        switch (cellKindOf(c.metadata)) {
            case CellKind::Rating: {
                // A level of 0 to 10 shown as five stars.
                int level = std::clamp(static_cast<int>(value.integerValue()), 0, 10);
                text = QString(level / 2, QChar(0x2605)) + (level % 2 ? QString(QChar(0x2BE8)) : QString()) +
                       QString((10 - level) / 2, QChar(0x2606));
                break;
            }
            case CellKind::Image: text = QString(); break;
            default: text = textOf(value);
        }
    }
    cached = text;
    return text;
}

QVariant CBItemListModel::cellIcon(const Node& node, int column) const {
    std::vector<std::optional<QVariant>>& icons = node.madeCells().icons;
    if (icons.size() < static_cast<size_t>(columnCount())) icons.resize(static_cast<size_t>(columnCount()));
    std::optional<QVariant>& cached = icons[static_cast<size_t>(column)];
    if (cached) return *cached;
    QVariant icon;
    if (column == 0) {
        Value content = node.object->valueForKey("mainContent");
        if (content.isArray() && !content.array().empty()) {
            QIcon image = iconOf(content.array()[0]);
            if (image.isNull() && node.folder()) image = SharedIcons::resource("GenericFolderIcon-16x16.png");
            if (!image.isNull()) icon = image;
        }
    } else if (!node.folder()) {
        const Column& c = columns_[static_cast<size_t>(column)];
        if (cellKindOf(c.metadata) == CellKind::Image && c.metadata.columnBindingKeyPath) {
            Value value = node.object->valueForKeyPath(*c.metadata.columnBindingKeyPath);
            if (c.metadata.valueTransformer)
                if (auto transformer = platform::ValueTransformer::named(*c.metadata.valueTransformer))
                    value = transformer->transformedValue(value);
            QIcon image = iconOf(value);
            if (!image.isNull()) icon = image;
        }
    }
    cached = icon;
    return icon;
}

QVariant CBItemListModel::statusIcon(const Node& node) const {
    std::optional<QVariant>& status = node.madeCells().status;
    if (status) return *status;
    Value content = node.object->valueForKey("mainContent");
    QString name;
    if (content.isArray() && content.array().size() >= 3 && content.array()[2].isString())
        name = QString::fromStdString(content.array()[2].string());
    status = name;
    return name;
}

QVariant CBItemListModel::ratingLevel(const Node& node, int column) const {
    if (column <= 0 || column >= static_cast<int>(columns_.size()) || node.folder()) return {};
    const Column& c = columns_[static_cast<size_t>(column)];
    if (cellKindOf(c.metadata) != CellKind::Rating || !c.metadata.columnBindingKeyPath) return {};
    Value value = node.object->valueForKeyPath(*c.metadata.columnBindingKeyPath);
    return std::clamp(static_cast<int>(value.integerValue()), 0, 10);
}

void CBItemListModel::prefetchPageOf(const Node& node) const {
    if (node.parent) return;
    const size_t page = static_cast<size_t>(node.row / kPrefetchPageRows);
    if (page >= prefetchedPages_.size() || prefetchedPages_[page]) return;
    prefetchedPages_[page] = true;
    ++pagesPrefetched_;
    // One read per relationship for the page instead of one per item and relationship.
    std::vector<platform::ManagedObject*> items;
    const CBItem* sample = nullptr;
    const size_t end = std::min(roots_.size(), (page + 1) * static_cast<size_t>(kPrefetchPageRows));
    for (size_t row = page * kPrefetchPageRows; row < end; ++row)
        if (auto* item = dynamic_cast<CBItem*>(roots_[row]->object.get())) {
            items.push_back(item);
            if (!sample) sample = item;
        }
    if (!sample || !sample->managedObjectContext()) return;
    std::vector<std::string> keyPaths;
    for (const Column& column : columns_) {
        if (!column.metadata.columnBindingKeyPath) continue;
        for (std::string& keyPath : sample->relationshipKeyPathsForKey(*column.metadata.columnBindingKeyPath))
            if (std::find(keyPaths.begin(), keyPaths.end(), keyPath) == keyPaths.end())
                keyPaths.push_back(std::move(keyPath));
    }
    for (const std::string& keyPath : keyPaths)
        sample->managedObjectContext()->prefetchRelationshipKeyPath(items, keyPath);
}

void CBItemListModel::prefetchChildrenOfRoots() const {
    if (rootChildrenPrefetched_) return;
    rootChildrenPrefetched_ = true;
    std::vector<platform::ManagedObject*> items;
    items.reserve(roots_.size());
    const CBItem* sample = nullptr;
    for (const auto& root : roots_)
        if (auto* item = dynamic_cast<CBItem*>(root->object.get())) {
            items.push_back(item);
            if (!sample) sample = item;
        }
    if (!sample || !sample->managedObjectContext()) return;
    for (const std::string& keyPath : sample->relationshipKeyPathsForKey("children"))
        sample->managedObjectContext()->prefetchRelationshipKeyPath(items, keyPath);
}

QVariant CBItemListModel::data(const QModelIndex& index, int role) const {
    Node* node = nodeAt(index);
    if (!node) return {};
    if (role == Qt::DisplayRole || role == Qt::DecorationRole) prefetchPageOf(*node);
    switch (role) {
        case Qt::DisplayRole: return cellText(*node, index.column());
        case Qt::DecorationRole: return cellIcon(*node, index.column());
        case kStatusIconRole: return index.column() == 0 ? statusIcon(*node) : QVariant();
        case kRatingLevelRole: return ratingLevel(*node, index.column());
        case Qt::AccessibleTextRole: {
            // A rating is read as the number of stars it shows, not as the star characters.
            QVariant level = ratingLevel(*node, index.column());
            if (!level.isValid()) return {};
            return QStringLiteral("%1 of 5").arg(QLocale().toString(level.toInt() / 2.0));
        }
        case Qt::TextAlignmentRole:
            if (index.column() > 0 &&
                cellKindOf(columns_[static_cast<size_t>(index.column())].metadata) == CellKind::Badge)
                return int(Qt::AlignRight | Qt::AlignVCenter);
            return {};
        default: return {};
    }
}

QVariant CBItemListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    if (section == 0 && columns_.empty()) return QStringLiteral("Title");
    if (section >= 0 && section < static_cast<int>(columns_.size()))
        return columns_[static_cast<size_t>(section)].header;
    return {};
}

QString CBItemListModel::transientText(const QModelIndex& index) const {
    Node* node = nodeAt(index);
    if (!node) return {};
    const bool kept = node->cells != nullptr;
    QString text = data(index, Qt::DisplayRole).toString();
    if (!kept) node->cells.reset();
    return text;
}

void CBItemListModel::refreshRow(const QModelIndex& index) {
    Node* node = nodeAt(index);
    if (!node) return;
    node->cells.reset();
    node->hasItemChildren.reset();
    emit dataChanged(this->index(index.row(), 0, index.parent()),
                     this->index(index.row(), columnCount(index.parent()) - 1, index.parent()));
}

bool CBItemListModel::canPlaceRows() const {
    return comparator_ && tree_ && (roots_.empty() || !roots_.front()->folder());
}

void CBItemListModel::placeRows(const std::vector<platform::ObjectPtr>& leaving,
                                const std::vector<platform::ObjectPtr>& placed) {
    std::unordered_set<const platform::Object*> going;
    for (const platform::ObjectPtr& object : leaving) going.insert(object.get());
    for (const platform::ObjectPtr& object : placed) going.insert(object.get());
    size_t firstChanged = roots_.size();
    auto renumberFrom = [this](size_t row) {
        for (size_t i = row; i < roots_.size(); ++i) roots_[i]->row = static_cast<int>(i);
    };
    std::vector<int> rows;
    for (const auto& node : roots_)
        if (going.contains(node->object.get())) rows.push_back(node->row);
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
        beginRemoveRows({}, *row, *row);
        roots_.erase(roots_.begin() + *row);
        rowsByObject_.reset();
        renumberFrom(static_cast<size_t>(*row));
        endRemoveRows();
        firstChanged = static_cast<size_t>(*row);
    }
    // The sort is stable over the tree's items, which come in the order of their saved keys, new ones last.
    auto keyBefore = [](const platform::Object* a, const platform::Object* b) {
        auto* x = dynamic_cast<const platform::ManagedObject*>(a);
        auto* y = dynamic_cast<const platform::ManagedObject*>(b);
        const int64_t kx = x ? x->savedKey() : 0, ky = y ? y->savedKey() : 0;
        if ((kx > 0) != (ky > 0)) return kx > 0;
        return kx < ky;
    };
    auto before = [&](const platform::ObjectPtr& a, const platform::ObjectPtr& b) {
        if (int order = comparator_(a, b); order != 0) return order < 0;
        return keyBefore(a.get(), b.get());
    };
    for (const platform::ObjectPtr& object : placed) {
        size_t low = 0, high = roots_.size();
        while (low < high) {
            const size_t middle = low + (high - low) / 2;
            if (before(object, roots_[middle]->object)) {
                high = middle;
            } else {
                low = middle + 1;
            }
        }
        const int row = static_cast<int>(low);
        beginInsertRows({}, row, row);
        auto node = std::make_unique<Node>();
        node->object = object;
        roots_.insert(roots_.begin() + row, std::move(node));
        rowsByObject_.reset();
        renumberFrom(low);
        endInsertRows();
        firstChanged = std::min(firstChanged, low);
    }
    // The pages from the first changed row on hold other rows now: their relationships are read again when shown.
    prefetchedPages_.resize((roots_.size() + kPrefetchPageRows - 1) / kPrefetchPageRows, false);
    for (size_t page = firstChanged / kPrefetchPageRows; page < prefetchedPages_.size(); ++page)
        prefetchedPages_[page] = false;
}

Qt::ItemFlags CBItemListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    // Folder rows show no values in the item columns.
    if (index.column() > 0 && folderAt(index)) return Qt::ItemIsSelectable;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

}  // namespace trovex::ui
