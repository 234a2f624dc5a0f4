/*
 * Builds and runs the tab that edits a movie's user-defined fields, one group of widgets per field
 * record of the tab model. The widgets live in a vector parallel to the model's records, so
 * position k and tag k + 1 mean the same field in both. A document must be set first, which
 * creates the model; showUserDefinedFields then builds the widgets, and later calls lay them out
 * again, load values or save them. Values travel through each record's control state: modelToView
 * writes it to the widgets and viewToModel reads it back. Checkbox lists differ, since a click
 * updates the model's rows at once.
 */
#include "ui/picklists/CBUserDefinedTabViewItem.h"

#include <array>

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <limits>

#include "core/document/CBDocument.h"
#include "core/editing/CBEditLists.h"
#include "core/model/CBTypedValues.h"
#include "core/model/CBUserDefinedField.h"
#include "core/model/transformers/CBValueTransformers.h"
#include "ui/CBStepper.h"
#include "ui/picklists/CBRectConversion.h"

namespace trovex::ui {

namespace {

using CBUserDefinedLayout::CBFieldPlacement;

// The box must become editable before its line edit is touched, because a box that is not editable
// has none. Adding entries to an empty box selects the first one, so the index is put back to -1;
// otherwise the box would open on a value nobody chose and the placeholder would stay hidden.
QComboBox* dateBox(const QString& placeholder, const QStringList& entries, QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setEditable(true);
    box->addItems(entries);
    box->setCurrentIndex(-1);
    box->lineEdit()->setPlaceholderText(placeholder);
    return box;
}

// Both ends are included, and the list runs downwards when from is the larger: numbers(1, 3) gives
// 1, 2, 3 and numbers(3, 1) gives 3, 2, 1. Equal ends give a single entry.
QStringList numbers(int from, int to) {
    QStringList out;
    for (int n = from; from <= to ? n <= to : n >= to; from <= to ? ++n : --n) out << QString::number(n);
    return out;
}

// A null widget, or one that is neither a line edit nor a combo box, reads as empty text. Callers
// depend on this when they pass a check box or a table.
QString text(QWidget* widget) {
    if (auto* line = qobject_cast<QLineEdit*>(widget)) return line->text();
    if (auto* box = qobject_cast<QComboBox*>(widget)) return box->currentText();
    return {};
}

// A widget of another kind is left untouched. Setting a line edit this way emits textChanged when
// the text differs, which also redraws the arrows beside a whole-number field.
void setText(QWidget* widget, const std::string& value) {
    QString shown = QString::fromStdString(value);
    if (auto* line = qobject_cast<QLineEdit*>(widget)) line->setText(shown);
    if (auto* box = qobject_cast<QComboBox*>(widget)) box->setCurrentText(shown);
}

// Delete or Backspace on an empty text control marks it cleared (the clear-all flag of a multiple edit).
class ClearFlagWatcher : public QObject {
public:
    using QObject::QObject;
    // The filter sees the key before the widget does, so the Backspace that removes the last
    // character still finds text and sets no flag; it takes one more press on the empty control.
    // The event is passed on, so normal editing continues.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            auto* widget = qobject_cast<QWidget*>(watched);
            if ((key->key() == Qt::Key_Delete || key->key() == Qt::Key_Backspace) && widget && text(widget).isEmpty())
                widget->setProperty("clearMultipleValues", true);
        }
        return QObject::eventFilter(watched, event);
    }
};

// The arrows beside a whole-number field step the number the field shows (blank is 0), within the range a whole
// number is kept in. A text that is no whole number ("abc"), or a field in its clear state, is left as it is: OK
// names what to correct.
CBStepper* wholeNumberStepper(QLineEdit* field) {
    // The arrows reach the field through a guarded pointer, which turns null if the field is
    // deleted first; stepping then does nothing.
    auto* stepper = new CBStepper(field->parentWidget());
    QPointer<QLineEdit> stepped(field);
    // Gives the number one step away, or nothing when no step is possible. A blank field counts as
    // 0, so up gives 1 and down gives -1. Both the enabled state of an arrow and the step itself
    // come from here, so they cannot disagree.
    auto next = [stepped](bool up) -> std::optional<int64_t> {
        if (!stepped || stepped->property("clearMultipleValues").toBool()) return std::nullopt;
        const CBTypedValues::Reading reading =
            CBTypedValues::read(CBTypedValues::Kind::Whole, stepped->text().toStdString());
        if (!reading.accepted() && reading.state != CBTypedValues::Reading::State::Blank) return std::nullopt;
        const int64_t number = reading.accepted() ? reading.value.integerValue() : 0;
        // The limits are those of 32 bits while the sum is done in 64, so the step itself cannot
        // overflow. At 2147483647 up gives nothing, while down gives 2147483646.
        if (up ? number >= std::numeric_limits<int32_t>::max() : number <= std::numeric_limits<int32_t>::min())
            return std::nullopt;
        return up ? number + 1 : number - 1;
    };
    // The first function answers whether a direction can be stepped; the second does it, working
    // out the number again from the text shown at that moment.
    stepper->setSteps({[next](bool up) { return next(up).has_value(); },
                       [stepped, next](bool up) {
                           if (const std::optional<int64_t> number = next(up))
                               stepped->setText(QString::number(*number));
                       }});
    // The arrows are drawn live or dead as the text changes.
    QObject::connect(field, &QLineEdit::textChanged, stepper, [stepper] { stepper->update(); });
    return stepper;
}

// Reads the flag and resets it in one go, so one press of Delete counts for one save. A null
// widget gives false. Code that merely wants to look at the flag must read the property instead.
bool takeClearFlag(QWidget* widget) {
    bool cleared = widget && widget->property("clearMultipleValues").toBool();
    if (widget) widget->setProperty("clearMultipleValues", false);
    return cleared;
}

}  // namespace

// Sets up an empty scroll area; the field widgets come with showUserDefinedFields. The scroll area
// takes ownership of documentView_ and does not resize it by itself, so the layout methods here
// set its size by hand.
CBUserDefinedTabViewItem::CBUserDefinedTabViewItem(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("udfTab"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    udfScrollView_ = new QScrollArea(this);
    udfScrollView_->setObjectName(QStringLiteral("udfScrollView"));
    documentView_ = new QWidget;
    udfScrollView_->setWidget(documentView_);
    layout->addWidget(udfScrollView_);
}

CBUserDefinedTabViewItem::~CBUserDefinedTabViewItem() = default;

// Replaces the model but not the widgets, which still belong to the previous fields until
// showUserDefinedFields runs again. A null document drops the model, and the public edit steps
// then return without doing anything.
void CBUserDefinedTabViewItem::setRootDocument(CBDocument* document) {
    document_ = document;
    model_ = document ? std::make_unique<CBUserDefinedTabModel>(*document) : nullptr;
}

QString CBUserDefinedTabViewItem::userDefinedTitle() const {
    return QString::fromStdString(CBUserDefinedTabModel::userDefinedTitle());
}

// The types come in record order, so the placements computed from them match controls_ by index.
// The model must exist; the callers here check that first.
std::vector<int32_t> CBUserDefinedTabViewItem::types() const {
    std::vector<int32_t> out;
    for (const auto& record : model_->userDefinedFields()) out.push_back(record.field->fieldType());
    return out;
}

// Tags start at 1: tag 1 is controls_[0], while tag 0 or a tag past the end gives null. The
// pointer goes into the vector, so it must not be kept across a rebuild of the tab.
const CBUserDefinedTabViewItem::Controls* CBUserDefinedTabViewItem::controlsForTag(int64_t tag) const {
    return tag >= 1 && tag <= static_cast<int64_t>(controls_.size()) ? &controls_[static_cast<size_t>(tag - 1)]
                                                                     : nullptr;
}

// Rebuilds the tab from nothing: the old widgets are deleted, the model renews its records, each
// record gets its widgets by field type, and the whole is laid out. Values are not filled in here;
// loadUserDefinedFieldsFromItem does that.
void CBUserDefinedTabViewItem::showUserDefinedFields() {
    if (!model_) return;
    setWindowTitle(userDefinedTitle());
    // findChildren returns a list of its own, so deleting children while walking it is sound. The
    // entries in controls_ refer to these widgets and have to be cleared along with them.
    for (QWidget* child : documentView_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete child;
    controls_.clear();
    model_->showUserDefinedFields();
    const int width = std::max(udfScrollView_->viewport()->width(), udfScrollView_->width() - 20);
    documentView_->resize(width, std::max(documentView_->height(), udfScrollView_->height() - 20));
    auto* watcher = new ClearFlagWatcher(documentView_);
    const int year = QDate::currentDate().year();
    // Exactly one entry is added to controls_ per record, whatever its type. Skipping one would
    // shift every later field against its record and its tag.
    for (CBUserDefinedControlRecord& record : model_->userDefinedFields()) {
        Controls c;
        const int32_t type = record.field->fieldType();
        QString name = QString::fromStdString(record.field->fieldName());
        // A check box of type 4 carries the field name as its own label, so it gets no caption.
        if (type != 4) {
            auto* caption = new QLabel(name, documentView_);
            // A label otherwise guesses whether its text is markup, and a field named
            // "<b>Size</b>" would lose its tags on screen.
            caption->setTextFormat(Qt::PlainText);
            caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            c.caption = caption;
        }
        // The click handler keeps a copy of the tag, not a reference to the record, because it
        // runs long after this loop has ended. The record is then looked up by that tag.
        auto editListButton = [&, tag = record.tag] {
            auto* button = new QToolButton(documentView_);
            button->setText(QStringLiteral("…"));
            button->setToolTip(QStringLiteral("Edit the list"));
            button->setAccessibleName(button->toolTip());  // its title is only "…"
            button->setProperty("tag", static_cast<qlonglong>(tag));
            QObject::connect(button, &QToolButton::clicked, documentView_, [this, tag] { openUDFLookupList(tag); });
            return button;
        };
        switch (type) {
            case 1: {
                auto* box = new QComboBox(documentView_);
                box->setEditable(true);
                fillPickList(record, box);
                box->setCurrentIndex(-1);
                c.control = box;
                c.others.push_back(editListButton());
                break;
            }
            // The stepper is the first entry in others, where the layout expects a placement for
            // it.
            case 2: {
                auto* field = new QLineEdit(documentView_);
                field->setPlaceholderText(QStringLiteral("0"));
                c.control = field;
                c.others.push_back(wholeNumberStepper(field));
                break;
            }
            case 3: {
                auto* field = new QLineEdit(documentView_);
                // 0 with two decimals as the person's locale writes it ("0,00" in Germany).
                field->setPlaceholderText(QString::fromStdString(CBValueTransformers::amountText(0)));
                c.control = field;
                break;
            }
            case 4: c.control = new QCheckBox(name, documentView_); break;
            // The year is the control, the month others[0] and the day others[1]; loading, saving
            // and checking rely on that order. With 2024 as the current year the list runs from
            // 2029 down to 1925. The day list goes to 31 for any month, and the model judges the
            // combined date in refusal.
            case 5:
                c.control = dateBox(QStringLiteral("yyyy"), numbers(year + 5, year - 99), documentView_);
                c.others.push_back(dateBox(QStringLiteral("m"), numbers(1, 12), documentView_));
                c.others.push_back(dateBox(QStringLiteral("d"), numbers(1, 31), documentView_));
                // Tab moves from year to month to day.
                setTabOrder(c.control, c.others[0]);
                setTabOrder(c.others[0], c.others[1]);
                break;
            // The table stands both as the control and as the scroll view, and place uses the
            // scroll view's rectangle when the layout supplies one.
            case 6: {
                auto* table = new QTableWidget(0, 1, documentView_);
                table->horizontalHeader()->hide();
                table->verticalHeader()->hide();
                table->horizontalHeader()->setStretchLastSection(true);
                c.control = table;
                c.scrollView = table;
                auto* entry = new QLineEdit(documentView_);
                auto* add = new QToolButton(documentView_);
                add->setText(QStringLiteral("+"));
                add->setToolTip(QStringLiteral("Add"));
                int64_t tag = record.tag;
                QObject::connect(add, &QToolButton::clicked, documentView_, [this, tag] { addCheckboxListItem(tag); });
                // Return in the entry clicks the button, so both ways of adding go through the
                // same handler.
                QObject::connect(entry, &QLineEdit::returnPressed, add, &QToolButton::click);
                // The entry has to stay first: saving, loading and adding all find it as
                // others[0].
                c.others = {entry, add, editListButton()};
                break;
            }
            default: c.control = new QLineEdit(documentView_); break;
        }
        // The date's month and day boxes sit in others and each has its own clear flag, so they
        // are watched as well as the control. The entry of a checkbox list is a line edit and is
        // left out.
        c.control->installEventFilter(watcher);
        for (QWidget* other : c.others)
            if (qobject_cast<QComboBox*>(other)) other->installEventFilter(watcher);
        controls_.push_back(std::move(c));
    }
    // The layout waits until all the widgets exist, because captionWidth measures the captions
    // stored in controls_.
    CBUserDefinedLayout::CBFieldsLayout layout =
        CBUserDefinedLayout::tabLayout(types(), documentView_->width(), documentView_->height(), captionWidth());
    place(layout.fields, layout.height);
    if (controls_.empty()) {
        // Without a field the tab would be a blank pane: it says where its fields come from.
        auto* hint = new QLabel(QStringLiteral("No user-defined fields yet.\nEdit > Manage User Defined Fields… adds "
                                               "the fields this tab shows for every movie."),
                                documentView_);
        hint->setObjectName(QStringLiteral("udfEmptyHint"));
        hint->setAlignment(Qt::AlignCenter);
        hint->setWordWrap(true);
        hint->setEnabled(false);
        hint->setGeometry(10, 20, std::max(documentView_->width() - 20, 200), 60);
        documentView_->resize(documentView_->width(), std::max(documentView_->height(), 100));
    }
    // From here on updatePosition may lay the tab out; before this it returns at once.
    awoken_ = true;
    // Widgets added to a parent that is already visible stay hidden until they are shown
    // explicitly, which matters when the tab is rebuilt while open.
    for (QWidget* child : documentView_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) child->show();
}

// Refills the list with the lookup items whose FieldMetaKey matches this field and keeps whatever
// text the box shows, even if it is not in the list. Signals of the box are blocked meanwhile, so
// listeners do not take the refill for an edit.
void CBUserDefinedTabViewItem::fillPickList(const CBUserDefinedControlRecord& record, QComboBox* box) const {
    const QString text = box->currentText();
    const QSignalBlocker quiet(box);
    box->clear();
    if (document_)
        for (const auto& value : document_->managedObjectContext()->objectsOfEntity("UserDefinedLookupItem"))
            if (value->valueForKey("FieldMetaKey").stringValue() == record.field->metaKey())
                box->addItem(QString::fromStdString(value->valueForKeyPath("Delegate.DisplayName").stringValue()));
    // Filling and sorting can leave an entry selected, and dropping the selection empties the edit
    // text. The saved text therefore has to be put back last.
    box->model()->sort(0);
    box->setCurrentIndex(-1);
    box->setEditText(text);
}

// Measures the widest caption in its own font and adds 4 pixels, with kCaptionWidth as the
// minimum. If the widest name takes 200 pixels, the result is 204, or kCaptionWidth if that is
// larger. Check boxes have no caption and do not count.
double CBUserDefinedTabViewItem::captionWidth() const {
    int widest = 0;
    for (const Controls& c : controls_)
        if (auto* caption = qobject_cast<QLabel*>(c.caption))
            widest = std::max(widest, caption->fontMetrics().horizontalAdvance(caption->text()) + 4);
    return std::max<double>(CBUserDefinedLayout::kCaptionWidth, widest);
}

// Returns the first field, in record order, whose shown value the model refuses, with the message
// and the widget it concerns; nothing means no field was refused. It reads the widgets into a
// temporary state, so neither the records nor the clear flags change and it can be asked
// repeatedly before a save.
std::optional<CBUserDefinedTabViewItem::Refusal> CBUserDefinedTabViewItem::refusal() const {
    if (!model_) return std::nullopt;
    const auto& records = model_->userDefinedFields();
    for (size_t k = 0; k < records.size() && k < controls_.size(); ++k) {
        const Controls& c = controls_[k];
        if (records[k].field->fieldType() == 5 && c.others.size() >= 2) {
            // The order year, month, day matches the part number of a refused date, which picks
            // the widget to report: part 1 is the month box.
            const std::array<QWidget*, 3> boxes = {c.control, c.others[0], c.others[1]};
            CBUserDefinedControlState typed;
            typed.year = text(boxes[0]).toStdString();
            typed.month = text(boxes[1]).toStdString();
            typed.day = text(boxes[2]).toStdString();
            // The flags stay for the save, which takes them.
            typed.clearYear = boxes[0]->property("clearMultipleValues").toBool();
            typed.clearMonth = boxes[1]->property("clearMultipleValues").toBool();
            typed.clearDay = boxes[2]->property("clearMultipleValues").toBool();
            if (std::optional<CBUserDefinedTabModel::DateRefusal> refused =
                    model_->refusalOfDate(*records[k].field, typed))
                return Refusal{refused->message, boxes[refused->part]};
            continue;
        }
        // For a check box or a checkbox list the control has no text of its own, so the model is
        // asked about an empty string.
        if (std::optional<std::string> reason =
                CBUserDefinedTabModel::refusalOf(*records[k].field, text(c.control).toStdString()))
            return Refusal{*reason, c.control};
    }
    return std::nullopt;
}

// Opens the lookup list manager for a pick list (type 1) or a checkbox list (type 6), then brings
// the widget up to date with the changed list. An unknown tag, or no document, does nothing.
void CBUserDefinedTabViewItem::openUDFLookupList(int64_t tag) {
    CBUserDefinedControlRecord* record = model_ ? model_->findUserDefinedControlByTag(tag) : nullptr;
    if (!record || !document_) return;
    Controls& c = controls_[static_cast<size_t>(tag - 1)];
    auto* box = record->field->fieldType() == 1 ? qobject_cast<QComboBox*>(c.control) : nullptr;
    auto* table = record->field->fieldType() == 6 ? qobject_cast<QTableWidget*>(c.control) : nullptr;
    // The manager is pointed at the box's value, or at the checkbox list's chosen row.
    QString value;
    std::optional<int> place;
    const int countBefore = box ? box->count() : 0;
    if (box) {
        value = box->currentText();
        // The match is exact and respects case, so "dvd" does not find "DVD". Text that is blank
        // or not in the list leaves place unset, and the box then keeps its text after the refill.
        if (const int at = box->findText(value, Qt::MatchFixedString | Qt::MatchCaseSensitive);
            at >= 0 && !value.isEmpty())
            place = at;
    } else if (table && table->currentItem()) {
        value = table->currentItem()->text();
    }
    // A false result ends here, with the widget left as it was.
    if (!CBEditLists::openEditLookupOnKind(*document_, record->field->fieldKey(), value.toStdString())) return;
    // The tab may have gone with its window while the manager ran.
    if (!model_ || !model_->findUserDefinedControlByTag(tag)) return;
    if (box) {
        fillPickList(*record, box);
        // A value renamed there shows under its new name when the list kept its length.
        if (place && box->count() == countBefore && *place < box->count()) box->setEditText(box->itemText(*place));
    } else if (table) {
        // The model's rows have to be refreshed first, because refreshCheckRows draws the table
        // from them.
        model_->refreshCheckboxListRows(tag);
        refreshCheckRows(*record);
    }
}

void CBUserDefinedTabViewItem::place(const std::vector<CBFieldPlacement>& placements, double height) {
    for (size_t k = 0; k < placements.size() && k < controls_.size(); ++k) {
        const CBFieldPlacement& p = placements[k];
        Controls& c = controls_[k];
        if (c.caption && p.caption) c.caption->setGeometry(toQRect(*p.caption));
        c.control->setGeometry(toQRect(p.scrollView.value_or(p.control)));
        for (size_t i = 0; i < c.others.size() && i < p.others.size(); ++i)
            c.others[i]->setGeometry(toQRect(p.others[i]));
    }
    documentView_->resize(documentView_->width(), static_cast<int>(height));
}

// Lays the existing widgets out again for a new width without rebuilding them, so typed text
// survives. The content is 20 narrower than the given width but not below 0: 300 gives 280, and 15
// gives 0.
void CBUserDefinedTabViewItem::updatePosition(int width) {
    if (!awoken_ || !model_) return;
    documentView_->resize(std::max(width - 20, 0), documentView_->height());
    if (auto* hint = documentView_->findChild<QLabel*>(QStringLiteral("udfEmptyHint"), Qt::FindDirectChildrenOnly))
        hint->setGeometry(10, 20, std::max(documentView_->width() - 40, 200), 60);
    CBUserDefinedLayout::CBFieldsLayout layout =
        CBUserDefinedLayout::tabRelayout(types(), width, documentView_->height(), captionWidth());
    place(layout.fields, layout.height);
}

// Hands the items to the model and leaves the widgets alone; their values appear with
// loadUserDefinedFieldsFromItem.
void CBUserDefinedTabViewItem::setEditedItems(std::vector<CBCollectible*> items, bool multiple) {
    if (model_) model_->setEditedItems(std::move(items), multiple);
}

// Copies what the widgets show into the records' control states; nothing reaches the items yet.
// Taking the clear flags resets them, so a second call without another key press reads them as
// false. The model must exist.
void CBUserDefinedTabViewItem::viewToModel() {
    auto& records = model_->userDefinedFields();
    for (size_t k = 0; k < records.size() && k < controls_.size(); ++k) {
        CBUserDefinedControlState& s = records[k].control;
        Controls& c = controls_[k];
        switch (records[k].field->fieldType()) {
            case 4: {
                auto* box = static_cast<QCheckBox*>(c.control);
                // The state is kept as a number: -1 for mixed, 1 for checked, 0 for unchecked.
                s.checkState = box->checkState() == Qt::PartiallyChecked ? -1 : box->checkState() == Qt::Checked;
                break;
            }
            case 5:
                s.year = text(c.control).toStdString();
                s.month = text(c.others[0]).toStdString();
                s.day = text(c.others[1]).toStdString();
                s.clearYear = takeClearFlag(c.control);
                s.clearMonth = takeClearFlag(c.others[0]);
                s.clearDay = takeClearFlag(c.others[1]);
                break;
            // Just the entry's text is read here, since the itemChanged handler has already stored
            // the check marks in the record's rows.
            case 6: s.text = text(c.others[0]).toStdString(); break;
            default:
                s.text = text(c.control).toStdString();
                s.clearMultipleValues = takeClearFlag(c.control);
                break;
        }
    }
}

// Redraws a checkbox list from the record's itemProxy, table row n standing for itemProxy[n]. It
// indexes controls_ by the record's tag, so the widgets must have been built for the current
// records. The table owns the items and deletes those it replaces.
void CBUserDefinedTabViewItem::refreshCheckRows(CBUserDefinedControlRecord& record) {
    auto* table = static_cast<QTableWidget*>(controls_[static_cast<size_t>(record.tag - 1)].control);
    table->setRowCount(static_cast<int>(record.itemProxy.size()));
    for (int row = 0; row < table->rowCount(); ++row) {
        const CBCheckRow& check = record.itemProxy[static_cast<size_t>(row)];
        auto* item = new QTableWidgetItem(QString::fromStdString(check.displayName()));
        // Only a multiple edit has undecided rows.
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsUserCheckable;
        if (model_->isEditingMultiple()) flags |= Qt::ItemIsUserTristate;
        item->setFlags(flags);
        const int state = check.isChecked();
        item->setCheckState(state < 0 ? Qt::PartiallyChecked : state ? Qt::Checked : Qt::Unchecked);
        table->setItem(row, 0, item);
    }
    // A click takes the state back into the row.
    QObject::disconnect(table, &QTableWidget::itemChanged, nullptr, nullptr);
    // Earlier handlers are disconnected first, because each refresh connects a new one and they
    // would pile up. The handler finds the record by tag at the time of the click and ignores a
    // row beyond the model's list.
    QObject::connect(table, &QTableWidget::itemChanged, table, [this, tag = record.tag, table](QTableWidgetItem* item) {
        CBUserDefinedControlRecord* r = model_->findUserDefinedControlByTag(tag);
        if (!r || item->row() >= static_cast<int>(r->itemProxy.size())) return;
        Qt::CheckState state = item->checkState();
        r->itemProxy[static_cast<size_t>(item->row())].setIsChecked(state == Qt::PartiallyChecked ? -1
                                                                    : state == Qt::Checked        ? 1
                                                                                                  : 0);
    });
}

// The counterpart of viewToModel: fills the widgets from the control states and does not touch the
// clear flags. Checkbox lists are redrawn from their rows as well.
void CBUserDefinedTabViewItem::modelToView() {
    auto& records = model_->userDefinedFields();
    for (size_t k = 0; k < records.size() && k < controls_.size(); ++k) {
        const CBUserDefinedControlState& s = records[k].control;
        Controls& c = controls_[k];
        switch (records[k].field->fieldType()) {
            case 4: {
                auto* box = static_cast<QCheckBox*>(c.control);
                // Tristate decides whether clicking can reach the mixed state; where it is off,
                // clicks switch between checked and unchecked.
                box->setTristate(s.allowsMixedState);
                box->setCheckState(s.checkState < 0 ? Qt::PartiallyChecked
                                   : s.checkState   ? Qt::Checked
                                                    : Qt::Unchecked);
                break;
            }
            case 5:
                setText(c.control, s.year);
                setText(c.others[0], s.month);
                setText(c.others[1], s.day);
                break;
            case 6:
                setText(c.others[0], s.text);
                refreshCheckRows(records[k]);
                break;
            default: setText(c.control, s.text); break;
        }
    }
}

// The checkbox lists are redrawn after the model has prepared itself, so the tables match its
// current rows. The other fields get their values on load.
void CBUserDefinedTabViewItem::prepareItemForBeginEdit() {
    if (!model_) return;
    model_->prepareItemForBeginEdit();
    for (CBUserDefinedControlRecord& record : model_->userDefinedFields())
        if (record.field->fieldType() == 6) refreshCheckRows(record);
}

// The model reads the edited items into its control states first, and the widgets are then filled
// from those.
void CBUserDefinedTabViewItem::loadUserDefinedFieldsFromItem() {
    if (!model_) return;
    model_->loadUserDefinedFieldsFromItem();
    modelToView();
}

// The order matters: the widgets are read first, or the model would save old states. The last step
// shows the states as the model leaves them after the save.
void CBUserDefinedTabViewItem::saveUserDefinedFieldsToItem() {
    if (!model_) return;
    viewToModel();
    model_->saveUserDefinedFieldsToItem();
    modelToView();
}

void CBUserDefinedTabViewItem::prepareItemForEndEdit() {
    if (!model_) return;
    model_->prepareItemForEndEdit();
}

// Passes this one field's entry text to the model through its control state, leaving what is typed
// in other fields unread. The entry is then emptied for the next name and the table redrawn with
// the model's rows.
void CBUserDefinedTabViewItem::addCheckboxListItem(int64_t tag) {
    CBUserDefinedControlRecord* record = model_ ? model_->findUserDefinedControlByTag(tag) : nullptr;
    if (!record) return;
    Controls& c = controls_[static_cast<size_t>(tag - 1)];
    record->control.text = text(c.others[0]).toStdString();
    model_->addCheckboxListItem(tag);
    setText(c.others[0], "");
    refreshCheckRows(*record);
}

}  // namespace trovex::ui
