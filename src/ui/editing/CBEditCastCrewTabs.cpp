/*
 * Builds cast and crew lists for the edited item and again for the episode panel, and connects
 * their tables, name boxes and buttons to the persons model of the outlets object. The handlers
 * ask window_() for that object when they run and do nothing to the model when it is null. Name
 * boxes report through notifications: typing refreshes the suggestions, and the end of typing adds
 * the name. Meanwhile okTakesReturn_ says whether Return may press OK, and okReturnGeneration_
 * outdates timers that would set it too late.
 */
#include "ui/editing/CBEditCastCrewTabs.h"

#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QDateTime>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>

#include "core/document/CBDocument.h"
#include "core/editing/CBEditItemWithOutlets.h"
#include "core/model/CBItem.h"
#include "core/model/CBModelEnvironment.h"
#include "core/registry/CBRegistries.h"
#include "platform/Predicate.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"
#include "ui/editing/CBCalendarPopupController.h"
#include "ui/editing/CBEditControls.h"
#include "ui/editing/CBEditItemWindow.h"
#include "ui/editing/CBEditableTableView.h"

namespace trovex::ui {

namespace T = CBPersonTables;
using platform::ObjectPtr;
using platform::Value;

namespace {

// Milliseconds from the end of typing in a name box until Return may press OK again; endEditing()
// starts the wait.
constexpr int kOkReturnDelayMs = 10;

// Return pressed anywhere in the window (and not taken by the focused control) presses OK, while allowed.
class ReturnPressesOk : public QObject {
public:
    // The allowed function is kept and asked at the key press, not here, because its answer
    // changes with the focus and the typing.
    ReturnPressesOk(QObject* parent, std::function<bool()> allowed, QPushButton* ok)
        : QObject(parent), allowed_(std::move(allowed)), ok_(ok) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
        auto* key = static_cast<QKeyEvent*>(event);
        // When a modifier is held, OK is disabled or the tabs forbid it, the key goes on through
        // the normal handling instead of being swallowed.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() == Qt::NoModifier &&
            ok_ && ok_->isEnabled() && allowed_()) {
            ok_->click();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<bool()> allowed_;
    // Goes null if the button is destroyed before the filter, which is why it is tested before the
    // click.
    QPointer<QPushButton> ok_;
};

// Looks the keys up in a registry filled just for this call; the result keeps the order of the
// keys and holds copies, so it outlives the registry.
std::vector<CBEditPersonTableColumnMetadata> columnsOf(const std::vector<std::string>& keys) {
    T::Registry registry;
    registry.initPersonsTableTableColumnMetadata(T::movieColumns());
    std::vector<CBEditPersonTableColumnMetadata> columns;
    for (const std::string& key : keys) columns.push_back(registry.tableColumnMetadataForKey(key));
    return columns;
}

}  // namespace

CBEditCastCrewTabs::CBEditCastCrewTabs(CBEditItemWindow& view, WindowOf window, QObject* context)
    : view_(view), window_(std::move(window)), context_(context) {
    // The positions matter: buildTab() takes 0 and 1 as the item's cast and crew,
    // buildEpisodeTables() takes 2 and 3 as the episode's.
    sides_[0] = Side{Kind::Cast, false, {}, {}, {}};
    sides_[1] = Side{Kind::Crew, false, {}, {}, {}};
    sides_[2] = Side{Kind::Cast, true, {}, {}, {}};
    sides_[3] = Side{Kind::Crew, true, {}, {}, {}};
    platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter();
    typedToken_ = center.addObserver(
        this, [this](const platform::Notification& n) { cellTyped(n.object); }, CBLazyComboBox::kCellTyped);
    endToken_ = center.addObserver(
        this, [this](const platform::Notification& n) { endEditing(n.object); }, CBLazyComboBox::kEndEditing);
}

CBEditCastCrewTabs::~CBEditCastCrewTabs() {
    // Both observers capture this object, so they have to be gone before it is.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    delete returnFilter_;  // it asks this object
}

// ---- Building ----

void CBEditCastCrewTabs::buildTab(QWidget* window) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    buildSide(sides_[0], page, layout);
    buildSide(sides_[1], page, layout);
    view_.addTab(page, QStringLiteral("tabCastCrew"), QStringLiteral("Cast && Crew"));
    // OK must already be a direct child of the window, as addOkCancelRow() makes it. If none is
    // found, the filter below never clicks.
    okButton_ = window->findChild<QPushButton*>(QStringLiteral("okButton"), Qt::FindDirectChildrenOnly);
    // Two conditions guard the press: the flag covers typing in a name box, the function covers
    // where the focus is.
    returnFilter_ = new ReturnPressesOk(
        window, [this, window] { return okTakesReturn_ && returnReachesOk(window); }, okButton_);
    window->installEventFilter(returnFilter_);
}

void CBEditCastCrewTabs::buildEpisodeTables(QWidget* panel, QBoxLayout* layout) {
    auto* tabs = new QTabWidget(panel);
    tabs->setObjectName(QStringLiteral("episodePersonsTabView"));
    for (Side* side : {&sides_[2], &sides_[3]}) {
        auto* page = new QWidget;
        auto* pageLayout = new QVBoxLayout(page);
        buildSide(*side, page, pageLayout);
        tabs->addTab(page, side->kind == Kind::Cast ? QStringLiteral("Cast") : QStringLiteral("Crew"));
    }
    tabs->setMinimumSize(560, 260);
    layout->addWidget(tabs, 1);
}

void CBEditCastCrewTabs::buildSide(Side& side, QWidget* parent, QBoxLayout* layout) {
    const bool cast = side.kind == Kind::Cast;
    const QString part = cast ? QStringLiteral("Cast") : QStringLiteral("Crew");
    const QString episode = side.episode ? QStringLiteral("Episode") : QString();
    layout->addWidget(new QLabel(cast ? QStringLiteral("Cast") : QStringLiteral("Crew"), parent));
    side.table = new CBEditableTableView(parent);
    side.table->setObjectName(QStringLiteral("editable") + part + episode + QStringLiteral("Table"));
    layout->addWidget(side.table, 1);
    auto* row = new QHBoxLayout;
    side.box = new CBLazyComboBox(parent);
    // The notifications name their box, and sideOfBox() finds the side by this text, so the four
    // names must differ: editableCastComboBox for the item, editableCastEpisodeComboBox for the
    // episode.
    side.box->setObjectName(QStringLiteral("editable") + part + episode + QStringLiteral("ComboBox"));
    side.box->setMinimumWidth(220);
    // A box left by a click types no more: Return presses OK again.
    side.box->setAbandoned([this] { okTakesReturn_ = true; });
    side.add = new QPushButton(cast ? QStringLiteral("Add Cast") : QStringLiteral("Add Crew"), parent);
    side.add->setObjectName(QStringLiteral("editable") + part + episode + QStringLiteral("Button"));
    // In a dialog, an auto-default button that has the focus would take over Return from OK.
    side.add->setAutoDefault(false);
    // A click must not take the focus from the name box: leaving the box otherwise drops the typed name.
    side.add->setFocusPolicy(Qt::NoFocus);
    row->addWidget(side.box, 1);
    row->addWidget(side.add);
    auto* up = new QPushButton(QStringLiteral("Move Up"), parent);
    auto* down = new QPushButton(QStringLiteral("Move Down"), parent);
    up->setObjectName(side.table->objectName() + QStringLiteral("MoveUp"));
    down->setObjectName(side.table->objectName() + QStringLiteral("MoveDown"));
    for (QPushButton* b : {up, down}) {
        b->setAutoDefault(false);
        row->addWidget(b);
    }
    layout->addLayout(row);

    // The hooks and button handlers keep this address after the call returns, so the elements of
    // sides_ must stay where they are.
    Side* s = &side;
    CBEditableTableView::Hooks hooks;
    // The table pulls its rows from the model through this hook; without an outlets object it
    // shows none.
    hooks.rows = [this, s]() -> std::vector<ObjectPtr> {
        CBEditItemWithOutlets* w = window_();
        std::vector<ObjectPtr> rows;
        if (!w) return rows;
        if (s->episode) {
            for (const auto& r : w->persons().episodeRows(s->kind)) rows.emplace_back(r);
        } else {
            for (const auto& r : w->persons().rows(s->kind)) rows.emplace_back(r);
        }
        return rows;
    };
    // Order belongs to a single item, so a drop is ignored in a multiple edit even if one gets
    // through.
    hooks.reorder = [this, s](const std::set<int64_t>& dropped, int64_t at) {
        CBEditItemWithOutlets* w = window_();
        if (!w || multiple_) return;
        if (s->episode)
            w->persons().reorderEpisodeMembers(s->kind, dropped, at);
        else
            w->persons().reorder(s->kind, dropped, at);
    };
    hooks.remove = [this, s](int at) {
        CBEditItemWithOutlets* w = window_();
        // Tested before the cast below, which would turn -1 into a huge position.
        if (!w || at < 0) return;
        if (s->episode)
            w->persons().removeEpisodeMember(s->kind, static_cast<size_t>(at));
        else
            w->persons().removeMembers(s->kind, {static_cast<size_t>(at)});
    };
    hooks.openEditLookup = [this, s](int at, int64_t) {
        CBEditItemWithOutlets* w = window_();
        if (!w || !s->table) return;
        // The table is reloaded only when the lookup answers true.
        if (w->persons().openEditLookup(s->kind, s->table->rowAt(at))) s->table->reload();
    };
    hooks.completions = [this](const CBEditPersonTableColumnMetadata& column, const QString& typed) {
        std::vector<std::string> candidates;
        CBEditItemWithOutlets* w = window_();
        // A fixed pick list comes from the registries whatever was typed, while the other combo
        // columns query the document. A column of neither kind, or a missing registry or document,
        // leaves the candidates empty.
        if (T::editType(column) == T::notEditableComboBox) {
            if (const CBRegistries* r = CBModelEnvironment::registries(); r && T::editEntity(column) == "AllRoles")
                candidates = r->AllRoles().value_or(std::vector<std::string>{});
            // Lower-cased first so that capitals do not split the list, then compared by the
            // user's locale so that accented letters fall where that language puts them.
            std::sort(candidates.begin(), candidates.end(), [](const std::string& a, const std::string& b) {
                return QString::fromStdString(a).toLower().localeAwareCompare(QString::fromStdString(b).toLower()) < 0;
            });
        } else if (T::isComboType(T::editType(column)) && w && w->rootDocument()) {
            // With nothing typed there is no predicate and every object of the entity is fetched.
            // Otherwise the text may stand anywhere in the name, whatever its case: "ann" finds
            // "Joanna".
            std::optional<platform::Predicate> predicate;
            if (!typed.isEmpty())
                predicate =
                    platform::Predicate::parse("Delegate.DisplayName contains[c] %@", {Value(typed.toStdString())});
            platform::FetchRequest request(T::editEntity(column), predicate, {platform::SortDescriptor("DisplayName")});
            for (const auto& object : w->rootDocument()->managedObjectContext()->executeFetchRequest(request))
                candidates.push_back(object->valueForKey("DisplayName").stringValue());
        }
        QStringList out;
        for (const std::string& c : T::completionOrder(candidates, typed.toStdString()))
            out << QString::fromStdString(c);
        return out;
    };
    hooks.selectComboField = [s] {
        if (s->box) s->box->setFocus(Qt::OtherFocusReason);
    };
    hooks.runDatePanel = [this, s](int at, const CBEditPersonTableColumnMetadata& column) {
        // The row is held as an object, not as a position, so the date still reaches it if the
        // table changes while the popup is open.
        ObjectPtr row = s->table ? s->table->rowAt(at) : nullptr;
        if (!row) return;
        auto popup = CBWindowController::modalWindowWithSubClass<CBCalendarPopupController>();
        if (CBEditItemWithOutlets* w = window_()) popup->setRootDocument(w->rootDocument());
        popup->setClearHidden(false);
        const Value date = row->valueForKey(T::bindingKeyPath(column));
        if (date.isDate())
            popup->setDate(
                QDateTime::fromSecsSinceEpoch(static_cast<qint64>(date.date().timeIntervalSince1970())).date());
        popup->showModal();
        if (popup->returnCode() != 1) return;
        // Stays empty when OK is pressed without a valid date, and that empty value then replaces
        // the stored one. A chosen day is stored as its local midnight, which the conversion above
        // turns back into the same day in the same time zone.
        Value chosen;
        if (popup->date() && popup->date()->isValid())
            chosen = Value(platform::Date(static_cast<double>(popup->date()->startOfDay().toSecsSinceEpoch())));
        row->setValueForKey(chosen, T::bindingKeyPath(column));
    };
    hooks.documentURL = [this] {
        CBEditItemWithOutlets* w = window_();
        // A document without a file gives an empty string, like no document at all.
        CBDocument* d = w ? w->rootDocument() : nullptr;
        return d && d->fileURL() ? QString::fromStdString(*d->fileURL()) : QString();
    };
    side.table->setHooks(std::move(hooks));
    std::vector<CBEditPersonTableColumnMetadata> columns = columnsOf(cast ? T::castColumnKeys() : T::crewColumnKeys());
    side.table->addColumns(columns, side.table->objectName());
    // The pencil opens the pick-list manager; without one it is not shown.
    side.table->setColumnHidden(1, !CBEditPersons::canOpenEditLookup());

    QObject::connect(side.add, &QPushButton::clicked, context_, [this, s] {
        // The typing ends with the click.
        okTakesReturn_ = true;
        // Outdates a timer still waiting from endEditing(), since the flag has just been set here.
        ++okReturnGeneration_;
        add(*s);
    });
    QObject::connect(up, &QPushButton::clicked, context_, [this, s] {
        CBEditItemWithOutlets* w = window_();
        const int at = s->table->currentIndex().row();
        if (!w || at < 0) return;
        const bool moved = s->episode ? w->persons().moveEpisodeRow(s->kind, static_cast<size_t>(at), true)
                                      : w->persons().moveRow(s->kind, static_cast<size_t>(at), true);
        // The selection follows the moved row, say from 3 to 2, so that clicking again moves the
        // same member further. When the model refuses the move, the selection stays.
        if (moved) s->table->selectRow(at - 1);
    });
    QObject::connect(down, &QPushButton::clicked, context_, [this, s] {
        CBEditItemWithOutlets* w = window_();
        const int at = s->table->currentIndex().row();
        // With no current row the position is -1, which must not reach the cast.
        if (!w || at < 0) return;
        const bool moved = s->episode ? w->persons().moveEpisodeRow(s->kind, static_cast<size_t>(at), false)
                                      : w->persons().moveRow(s->kind, static_cast<size_t>(at), false);
        if (moved) s->table->selectRow(at + 1);
    });
}

// A text control with a Return of its own (an add field) keeps it; the form's fields and every other control
// let Return press OK.
bool CBEditCastCrewTabs::returnReachesOk(QWidget* window) const {
    QWidget* focused = window->focusWidget();
    // A button that has the keyboard is pressed by Return itself, as in a dialog: Cancel must not save.
    if (auto* button = qobject_cast<QPushButton*>(focused); button && button != okButton_) return false;
    auto* line = qobject_cast<QLineEdit*>(focused);
    // A window without a focused widget ends here too, so Return then presses OK.
    if (!line) return true;
    // For a line edit inside a combo box the box is looked up, as it is the one that carries the
    // field's name.
    QWidget* owner = qobject_cast<QComboBox*>(line->parentWidget()) ? line->parentWidget() : line;
    // The view giving back this very widget for its name marks it as a form field; a line edit it
    // does not know keeps its Return.
    return view_.widget(owner->objectName().toStdString()) == owner;
}

// ---- Lists ----

CBEditCastCrewTabs::Side* CBEditCastCrewTabs::sideOfList(const std::string& listKey) {
    for (Side& side : sides_) {
        const char* key = side.episode ? CBEditPersons::episodeListKey(side.kind) : CBEditPersons::listKey(side.kind);
        // One side is a std::string, so this compares the characters and not the addresses.
        if (listKey == key) return &side;
    }
    return nullptr;
}

// Sides not built yet have no box and are passed over. An unknown name gives null, by which the
// notification handlers drop boxes that are not among these four.
CBEditCastCrewTabs::Side* CBEditCastCrewTabs::sideOfBox(const std::string& boxName) {
    for (Side& side : sides_)
        if (side.box && side.box->objectName().toStdString() == boxName) return &side;
    return nullptr;
}

// Finds the other kind at the same level: the episode's cast leads to the episode's crew, never to
// the item's. The four sides cover both kinds at both levels, so the last line is not reached.
CBEditCastCrewTabs::Side& CBEditCastCrewTabs::partner(const Side& side) {
    for (Side& other : sides_)
        if (other.episode == side.episode && other.kind != side.kind) return other;
    return sides_[0];
}

void CBEditCastCrewTabs::listChanged(const std::string& listKey) {
    // Keys of other lists and tables not built yet are ignored.
    if (Side* side = sideOfList(listKey); side && side->table) side->table->reload();
}

void CBEditCastCrewTabs::setEditingMultipleValues(bool multiple) {
    // Kept for the reorder hook as well. buildSide() does not apply the mode to a new table, so
    // this has to be called once the tables exist.
    multiple_ = multiple;
    for (Side& side : sides_) {
        if (!side.table) continue;
        side.table->setIsEditingMultipleValues(multiple);
        // Rows are dragged in a single edit only.
        side.table->setDragEnabled(!multiple);
        side.table->setAcceptDrops(!multiple);
    }
}

void CBEditCastCrewTabs::willReadControls() {
    // Hands the clear state of the item's own two tables to the view's control records, so it has
    // to run before those are read. Episode tables are left out.
    for (Side& side : sides_)
        if (!side.episode && side.table)
            view_.control(CBEditPersons::tableOutlet(side.kind)).clearFlag = side.table->isClearMultipleValuesSet();
}

// ---- Adding ----

void CBEditCastCrewTabs::add(Side& side) {
    CBEditItemWithOutlets* w = window_();
    if (!w || !side.box || !side.table) return;
    // Trimmed before the test, so a name of blanks adds nothing and leaves the box as it is.
    const std::string name = side.box->currentText().trimmed().toStdString();
    if (name.empty()) return;
    ObjectPtr added;
    if (side.episode)
        added = w->persons().addEpisodeMember(side.kind, name);
    else
        added = w->persons().addMember(side.kind, name, true);
    // If the model adds nobody, the typed name stays in the box for the user to correct.
    if (!added) return;
    // The table has to load the new member before its row can be looked for below.
    side.table->reload();
    side.table->setFocus();
    side.box->setListItems({});
    side.box->setEditText(QString());
    // Searched by object and not by name, since two members may share a name; -1 means the table
    // does not show the new one.
    int row = -1;
    for (int r = 0; r < side.table->rowCount(); ++r)
        if (side.table->rowAt(r) == added) row = r;
    if (row < 0) return;
    side.table->selectRow(row);
    // Opens the first editable cell so the user can go on typing about the member just added.
    side.table->editCell(row, T::kFirstEditedColumn);
}

// ---- Name boxes ----

void CBEditCastCrewTabs::cellTyped(const Value& info) {
    if (!info.isDictionary()) return;
    Side* side = sideOfBox(info.objectForKey("comboBox").stringValue());
    if (!side) return;
    // Return ends the typing, not the edit (and a give-back still waiting is dropped).
    okTakesReturn_ = false;
    ++okReturnGeneration_;
    CBEditItemWithOutlets* w = window_();
    // The list is chosen by kind alone, so an episode's box suggests from the same list as the
    // item's box of that kind.
    CBLazyPersonList* persons = w ? w->persons().personList(side->kind) : nullptr;
    if (!persons) return;
    QStringList items;
    for (const std::string& name : persons->typed(info.objectForKey("typedText").stringValue()))
        items << QString::fromStdString(name);
    side->box->setListItems(items);
}

void CBEditCastCrewTabs::endEditing(const Value& info) {
    if (!info.isDictionary()) return;
    Side* side = sideOfBox(info.objectForKey("comboBox").stringValue());
    if (!side) return;
    // Return presses OK again once this key has been handled.
    const uint64_t generation = ++okReturnGeneration_;
    // Only the latest generation may set the flag. If this timer holds 5 and a key typed within
    // the delay raises the counter to 6, it finds them unequal and leaves Return with the box. The
    // timer also lapses if context_ is destroyed first.
    QTimer::singleShot(kOkReturnDelayMs, context_, [this, generation] {
        if (generation == okReturnGeneration_) okTakesReturn_ = true;
    });
    // The notification's text only decides whether to add; add() reads the name from the box
    // itself.
    if (!info.objectForKey("typedText").stringValue().empty()) {
        add(*side);
        return;
    }
    // Ending an empty box moves on to its partner instead, from cast to crew or back, within the
    // same level.
    Side& other = partner(*side);
    if (other.box) other.box->setFocus(Qt::OtherFocusReason);
}

}  // namespace trovex::ui
