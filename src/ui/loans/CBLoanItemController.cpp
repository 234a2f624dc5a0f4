/*
 * Runs the modal editor for one loan. The loan is handed over before the window loads; buildWindow
 * then makes the fields and connects them, and awakeFromNib fills them from edit_, the CBLoanEdit
 * that holds the values while they are edited. What the user changes goes to edit_ at once, so OK
 * and Cancel have only to call its commit or cancel before the base class takes over. showing_ is
 * true while code fills the fields, so that the signals this sets off are not taken for input.
 * Dates pass through shownDay on the way to a picker and through withDay on the way back.
 */
#include "ui/loans/CBLoanItemController.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <functional>

#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocument.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/model/CBCollectible.h"
#include "core/model/CBDateText.h"
#include "core/model/CBLoan.h"
#include "platform/CalendarDay.h"
#include "ui/CBFieldNames.h"
#include "ui/editing/CBDialogButtons.h"

namespace trovex::ui {

namespace {

// The pickers show the days the dates stand for; a changed day keeps the time of day the date had, and a whole
// day (one read from a file or the cloud) stays one.
QDate shownDay(const platform::Date& date) {
    const platform::CalendarDay day = platform::dayOf(date);
    return QDate(day.year, day.month, day.day);
}

// With a date of 3 March 14:30 and the day 10 March the result is 10 March 14:30; with no date the
// present time of day is used. A whole-day date is rebuilt from the day alone, and when
// CalendarDay::of gives nothing for that day the code goes on to the time-of-day path below.
platform::Date withDay(const std::optional<platform::Date>& date, QDate day) {
    if (date && platform::isWholeDayDate(*date))
        if (auto whole = platform::CalendarDay::of(day.year(), day.month(), day.day()))
            return platform::wholeDayDate(*whole);
    // The date is read in local time, as the day from the picker is a local day too. The cast
    // drops fractions of a second.
    QDateTime moved = date ? QDateTime::fromSecsSinceEpoch(static_cast<qint64>(date->timeIntervalSince1970()))
                           : QDateTime::currentDateTime();
    moved.setDate(day);
    return platform::Date(static_cast<double>(moved.toSecsSinceEpoch()));
}

// The pickers' display format: the long date style of the person's locale, as the loan tables show a date
// ("d. MMMM y" in German becomes "d. MMMM yyyy"). Quoted text stays quoted, an era is left out, a weekday keeps
// its length.
QString pickerFormat(const std::string& icuPattern) {
    QString out;
    // Each pass takes one piece off the pattern: a quoted text, a stretch of other signs, or a run
    // of one letter. "d. MMMM y" falls into "d", ". ", "MMMM", " " and "y" and gives "d. MMMM
    // yyyy".
    for (size_t at = 0; at < icuPattern.size();) {
        const char c = icuPattern[at];
        if (c == '\'') {
            // The quotes are copied along with their text, since Qt's date formats quote in the
            // same way. In "d 'de' MMMM" the quote at 2 finds its partner at 5, so four characters
            // are copied and the loop goes on at 6. Without a closing quote the rest of the
            // pattern is taken as quoted.
            const size_t end = icuPattern.find('\'', at + 1);
            const size_t stop = end == std::string::npos ? icuPattern.size() : end + 1;
            out += QString::fromUtf8(icuPattern.data() + at, static_cast<qsizetype>(stop - at));
            at = stop;
            continue;
        }
        // The cast matters: std::isalpha is undefined for a negative char, which a byte of a
        // non-ASCII letter can be. The bytes up to the next letter or quote are converted
        // together, so that a character of several bytes is not cut apart.
        if (!std::isalpha(static_cast<unsigned char>(c))) {
            size_t stop = at + 1;
            while (stop < icuPattern.size() && !std::isalpha(static_cast<unsigned char>(icuPattern[stop])) &&
                   icuPattern[stop] != '\'')
                ++stop;
            out += QString::fromUtf8(icuPattern.data() + at, static_cast<qsizetype>(stop - at));
            at = stop;
            continue;
        }
        size_t run = 1;
        while (at + run < icuPattern.size() && icuPattern[at + run] == c) ++run;
        at += run;
        switch (c) {
            case 'y':
            // Two letters mean the short year; "y", "yyy" and "yyyy" all become the four-digit
            // one, because Qt knows no single "y".
            case 'u': out += run == 2 ? QStringLiteral("yy") : QStringLiteral("yyyy"); break;
            case 'M':
            // Four is the longest month form Qt has, so a run of five is cut to "MMMM".
            case 'L': out += QString(static_cast<qsizetype>(std::min<size_t>(run, 4)), QLatin1Char('M')); break;
            case 'd': out += run == 1 ? QStringLiteral("d") : QStringLiteral("dd"); break;
            case 'E':
            case 'c':
            case 'e': out += run >= 4 ? QStringLiteral("dddd") : QStringLiteral("ddd"); break;
            default: break;  // an era or another field a day does not need
        }
    }
    // A field that was left out can leave its space behind: "d MMMM y G" becomes "d MMMM yyyy "
    // before trimming. A pattern that yields nothing gets a fixed format, so the picker still
    // shows a day.
    return out.trimmed().isEmpty() ? QStringLiteral("d MMMM yyyy") : out.trimmed();
}

QDateEdit* datePicker(QWidget* parent, const char* name) {
    auto* picker = new QDateEdit(parent);
    picker->setObjectName(QString::fromUtf8(name));
    picker->setCalendarPopup(true);
    picker->setDisplayFormat(pickerFormat(CBDateText::longDatePattern()));
    return picker;
}

// The field ID is stored on the label as a property. awakeFromNib later hands the view with these
// labels to CBFieldNames::setFieldNames; without an application delegate that call is left out and
// the text given here stays.
QLabel* captioned(QWidget* parent, const char* text, int fieldID) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setProperty(CBFieldNames::kTagProperty, fieldID);
    return label;
}

const char* const kLoanerListKey = "Loaned To";

// A field that only shows: no frame, the window's background, out of the Tab order (a click still selects its text
// to copy).
void showAsReadOnly(QLineEdit* field) {
    field->setReadOnly(true);
    field->setFrame(false);
    field->setFocusPolicy(Qt::ClickFocus);
    QPalette palette = field->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Window));
    field->setPalette(palette);
}

// Return or Enter that no field took: the focused push button when there is one, else OK.
class ReturnPressesButton : public QObject {
public:
    // The window is also the parent, so Qt deletes the filter together with it and window_ needs
    // no check.
    ReturnPressesButton(QWidget* window, std::function<void()> ok) : QObject(window), window_(window), ok_(ok) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        // Qt passes a key press that the focused widget ignores on to its parents, so only an
        // unused one gets as far as the window. Return in the notes makes a new line there and
        // does not arrive here.
        if (watched != window_ || event->type() != QEvent::KeyPress) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
        // Enter on the number pad carries the keypad modifier and must still count. With Shift,
        // Control or Alt held the key is left alone.
        if (key->modifiers() & ~Qt::KeypadModifier) return false;
        // A QToolButton is no QPushButton: with the borrowers' or the Clear button focused, Return
        // means OK.
        if (auto* button = qobject_cast<QPushButton*>(window_->focusWidget()))
            button->click();
        else
            ok_();
        return true;
    }

private:
    QWidget* window_;
    std::function<void()> ok_;
};

}  // namespace

CBLoanItemController::CBLoanItemController(CBDocument& document) : edit_(document) { setRootDocument(&document); }

void CBLoanItemController::setCurrentLoan(const platform::ManagedObjectPtr& loan) { edit_.setCurrentLoan(loan); }

QWidget* CBLoanItemController::buildWindow() {
    auto* w = new QWidget(nullptr, Qt::Dialog);
    w->setObjectName(QStringLiteral("loanWindow"));
    w->setWindowTitle(QStringLiteral("Loan"));
    auto* layout = new QVBoxLayout(w);
    layout->setContentsMargins(18, 18, 18, 14);
    // The form has a widget of its own, apart from the OK and Cancel row, and this widget is what
    // awakeFromNib gives to CBFieldNames.
    contentView_ = new QWidget(w);
    auto* form = new QFormLayout(contentView_);
    form->setContentsMargins(0, 0, 0, 0);
    itemTitle_ = new QLineEdit(contentView_);
    itemTitle_->setObjectName(QStringLiteral("itemTitle"));
    itemTitle_->setMinimumWidth(320);
    showAsReadOnly(itemTitle_);
    form->addRow(captioned(contentView_, "Loan Title", 309), itemTitle_);

    auto* borrower = new QHBoxLayout;
    loanerCombo_ = new QComboBox(contentView_);
    loanerCombo_->setObjectName(QStringLiteral("loanerCombo"));
    loanerCombo_->setEditable(true);
    // Return in an editable combo box would otherwise add the typed text to the list, which should
    // hold just the names from edit_.
    loanerCombo_->setInsertPolicy(QComboBox::NoInsert);
    loanerCombo_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    borrower->addWidget(loanerCombo_);
    editLoanerButton_ = new QToolButton(contentView_);
    editLoanerButton_->setObjectName(QStringLiteral("editLoanerButton"));
    editLoanerButton_->setText(QStringLiteral("…"));
    editLoanerButton_->setToolTip(QStringLiteral("Edit the borrowers"));
    editLoanerButton_->setAccessibleName(editLoanerButton_->toolTip());
    borrower->addWidget(editLoanerButton_);
    form->addRow(captioned(contentView_, "Loaned To", 301), borrower);
    loanerEmail_ = new QLineEdit(contentView_);
    loanerEmail_->setObjectName(QStringLiteral("loanerEmail"));
    // Shown beside the borrower; the address is kept with the borrower in the pick lists, not here.
    showAsReadOnly(loanerEmail_);
    form->addRow(captioned(contentView_, "Loaned To Email", 307), loanerEmail_);

    loanDatePicker_ = datePicker(contentView_, "loanDatePicker");
    form->addRow(captioned(contentView_, "Loan Date", 302), loanDatePicker_);
    dueDatePicker_ = datePicker(contentView_, "dueDatePicker");
    form->addRow(captioned(contentView_, "Due Date", 303), dueDatePicker_);
    auto* giveBack = new QHBoxLayout;
    returnDatePicker_ = datePicker(contentView_, "returnDatePicker");
    giveBack->addWidget(returnDatePicker_, 1);
    auto* clear = new QToolButton(contentView_);
    clear->setObjectName(QStringLiteral("clearReturnDateButton"));
    clear->setText(QStringLiteral("Clear"));
    giveBack->addWidget(clear);
    form->addRow(captioned(contentView_, "Return Date", 305), giveBack);
    notesField_ = new QPlainTextEdit(contentView_);
    notesField_->setObjectName(QStringLiteral("notesField"));
    notesField_->setMinimumHeight(90);
    // Tab leaves the notes for the buttons, as in every other field.
    notesField_->setTabChangesFocus(true);
    form->addRow(captioned(contentView_, "Loan Notes", 306), notesField_);
    layout->addWidget(contentView_);
    CBDialogButtons::addOkCancelRow(
        w, layout, context(), [this] { commitWindow(); }, [this] { cancelWindow(); });
    // The window is no dialog of Qt's: Return reaches OK (or the focused button) through this filter.
    w->installEventFilter(new ReturnPressesButton(w, [this] { commitWindow(); }));

    QObject::connect(clear, &QToolButton::clicked, context(), [this] { clearReturnDate(); });
    QObject::connect(editLoanerButton_, &QToolButton::clicked, context(), [this] { openEditLoaner(); });
    // This signal also comes when fillBorrowers clears the box or sets its text, hence the test of
    // showing_.
    QObject::connect(loanerCombo_, &QComboBox::editTextChanged, context(), [this](const QString& text) {
        if (!showing_) edit_.setLoanerString(text.toStdString());
    });
    // Picking an entry, unlike typing, goes through chooseBorrower; the e-mail field is then read
    // again, as it belongs to the borrower.
    QObject::connect(loanerCombo_, &QComboBox::textActivated, context(), [this](const QString& text) {
        if (showing_ || text.isEmpty()) return;
        edit_.chooseBorrower(text.toStdString());
        showLoaner();
    });
    // One wiring for the three pickers. The getter is read before the setter runs, so withDay sees
    // the old date and can keep its time of day. The inner lambda copies both member pointers,
    // because the parameters of follow are gone by the time the signal comes.
    auto follow = [this](QDateEdit* picker, void (CBLoanEdit::*set)(std::optional<platform::Date>),
                         const std::optional<platform::Date>& (CBLoanEdit::*get)() const) {
        QObject::connect(picker, &QDateEdit::dateChanged, context(), [this, set, get](QDate day) {
            if (!showing_) (edit_.*set)(withDay((edit_.*get)(), day));
        });
    };
    follow(loanDatePicker_, &CBLoanEdit::setLoanDate, &CBLoanEdit::loanDate);
    follow(dueDatePicker_, &CBLoanEdit::setDueDate, &CBLoanEdit::dueDate);
    follow(returnDatePicker_, &CBLoanEdit::setReturnDate, &CBLoanEdit::returnDate);
    QObject::connect(notesField_, &QPlainTextEdit::textChanged, context(), [this] {
        if (!showing_) edit_.setNotes(notesField_->toPlainText().toStdString());
    });
    return w;
}

void CBLoanItemController::awakeFromNib() {
    // Setting the fields fires their change signals. Without this flag a loan with no return date
    // would be given one here, when its picker is moved to today.
    showing_ = true;
    if (CBApplicationDelegate* delegate = CBApplicationDelegate::shared())
        CBFieldNames::setFieldNames(contentView_, delegate->registries());
    CBLoan* loan = edit_.currentLoan();
    itemTitle_->setText(QString::fromStdString(loan ? loan->title() : std::string()));
    fillBorrowers(QString::fromStdString(edit_.loanerString()));
    showLoaner();
    QDate today = QDate::currentDate();
    loanDatePicker_->setDate(edit_.loanDate() ? shownDay(*edit_.loanDate()) : today);
    dueDatePicker_->setDate(edit_.dueDate() ? shownDay(*edit_.dueDate()) : today);
    // Without a return date the picker shows today and the loan stays open.
    returnDatePicker_->setDate(edit_.returnDate() ? shownDay(*edit_.returnDate()) : today);
    notesField_->setPlainText(QString::fromStdString(edit_.notes()));
    // With no list editor installed the button would have nothing to open.
    editLoanerButton_->setVisible(static_cast<bool>(CBSubsystemSeams::shared().editLookupLists));
    showing_ = false;
    // Typing starts with the borrower, the first field that takes it.
    loanerCombo_->setFocus(Qt::OtherFocusReason);
}

void CBLoanItemController::showLoaner() { loanerEmail_->setText(QString::fromStdString(edit_.loanerEmail())); }

void CBLoanItemController::clearReturnDate() {
    // A QDateEdit cannot be empty, so it goes to today. The flag keeps this move from being stored
    // as a new return date.
    showing_ = true;
    returnDatePicker_->setDate(QDate::currentDate());
    showing_ = false;
    edit_.clearReturnDate();
}

void CBLoanItemController::openEditLoaner() {
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    if (!seams.editLookupLists) return;
    seams.editLookupLists(kLoanerListKey);
    // The list may have changed: show it again, keeping what is typed.
    showing_ = true;
    fillBorrowers(loanerCombo_->currentText());
    showing_ = false;
}

// Callers raise showing_ first, since each step here changes the edit text. The text is set last
// because the first item added to an empty combo box becomes the current one and puts its own name
// in the field.
void CBLoanItemController::fillBorrowers(const QString& text) {
    loanerCombo_->clear();
    for (const std::string& name : edit_.borrowerNames()) loanerCombo_->addItem(QString::fromStdString(name));
    loanerCombo_->setEditText(text);
}

// The edit is committed before the base class acts, and runModal reads the return code from edit_
// after the window is done.
void CBLoanItemController::commitWindow() {
    edit_.commit();
    QtWindowController::commitWindow();
}

// When edit_ answers false the base class is not called and the editor stays open.
void CBLoanItemController::cancelWindow() {
    if (!edit_.cancel()) return;
    QtWindowController::cancelWindow();
}

// The loan has to be set before loadWindow, as awakeFromNib fills the fields from edit_.
int64_t CBLoanItemController::runModal(CBDocument& document, const platform::ManagedObjectPtr& loan) {
    auto editor = CBWindowController::modalWindowWithSubClass<CBLoanItemController>(document);
    editor->setCurrentLoan(loan);
    editor->loadWindow();
    editor->centerOnMainWindow();
    editor->showModal();
    return editor->returnCode();
}

}  // namespace trovex::ui
