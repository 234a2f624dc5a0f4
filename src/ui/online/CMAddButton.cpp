/*
 * A bar of two buttons: one adds, the other opens a small menu that chooses between the collection
 * and the wish list. The choice is kept in the kSearchPreferencesAddTo preference, not in the
 * widget; zero means the collection and other values the wish list, and colours and spoken names
 * are derived from it on demand. The widget builds and sizes the menu but leaves showing and
 * hiding it to the delegate, so without a delegate the menu cannot open and nothing is added.
 */
#include "ui/online/CMAddButton.h"

#include <QIcon>

#include "platform/UserDefaults.h"
#include "ui/SharedIcons.h"
#include "ui/document/CMBackGroundButton.h"

namespace trovex::ui {

namespace {

QIcon image(const char* name) { return SharedIcons::resource(std::string(name) + ".png"); }

// Gives a menu row its fixed look. Unlike the bar's own buttons, the rows do not change with the
// chosen mode, so updateColors leaves them alone.
void setUpRow(CMBackGroundButton* button, const char* icon, const QString& title) {
    button->setIcon(image(icon));
    button->setIconSize(QSize(24, 24));
    button->setText(title);
    // The alignment travels as a dynamic property holding an int, so a misspelt name here would
    // fail silently.
    button->setProperty("titleAlignment", static_cast<int>(Qt::AlignLeft));
    button->setBGColor(QColor(Qt::darkGray));
    button->setBGColorHover(CMAddButton::disabledColorHighlighted());
    button->setTextColor(Qt::white);
    button->setTextColorHover(Qt::white);
    button->updateAttributedString();
}

}  // namespace

CMAddButton::CMAddButton(QWidget* parent) : QWidget(parent) {
    roundedView_ = new QWidget(this);
    addButton_ = new CMBackGroundButton(roundedView_);
    addButton_->setObjectName(QStringLiteral("addButton"));
    addButton_->setCornerRadius(4);
    addButton_->setIcon(image("ic_add24"));
    addButton_->setIconSize(QSize(24, 24));
    addButton_->setText(QStringLiteral("Add to Collection"));
    addButton_->setProperty("titleAlignment", static_cast<int>(Qt::AlignLeft));
    chooseButton_ = new CMBackGroundButton(roundedView_);
    chooseButton_->setObjectName(QStringLiteral("chooseButton"));
    // Only an arrow: named for a screen reader by the choice it opens.
    chooseButton_->setAccessibleName(QStringLiteral("Choose Where to Add"));
    chooseButton_->setCornerRadius(4);
    chooseButton_->setIcon(image("ic_arrow_drop_up24"));
    chooseButton_->setIconSize(QSize(24, 24));
    connect(addButton_, &QPushButton::clicked, this, [this] { addButtonPushed(); });
    connect(chooseButton_, &QPushButton::clicked, this, [this] { chooseButtonPushed(); });
    // The buttons start from the same flag that updateColors reads next, so their state and
    // colours agree.
    for (CMBackGroundButton* button : {addButton_, chooseButton_}) button->setEnabled(isEnabled_);
    updateColors();
    layoutRoundedView();

    // Created without a parent, because the delegate places it in a view of its own choice; the
    // destructor therefore has to delete it.
    optionView_ = new QWidget;
    optionView_->setObjectName(QStringLiteral("optionView"));
    optionView_->setAutoFillBackground(true);
    QPalette palette = optionView_->palette();
    palette.setColor(QPalette::Window, QColor::fromRgbF(0.2f, 0.2f, 0.2f));
    optionView_->setPalette(palette);
    inCollectionButton_ = new CMBackGroundButton(optionView_);
    inCollectionButton_->setObjectName(QStringLiteral("inCollectionButton"));
    setUpRow(inCollectionButton_, "ic_cs-incollection", QStringLiteral("In Collection"));
    onWishListButton_ = new CMBackGroundButton(optionView_);
    onWishListButton_->setObjectName(QStringLiteral("onWishListButton"));
    setUpRow(onWishListButton_, "ic_cs-wishlist", QStringLiteral("Wish List"));
    connect(inCollectionButton_, &QPushButton::clicked, this, [this] { inCollectionButtonPushed(); });
    connect(onWishListButton_, &QPushButton::clicked, this, [this] { onWishListButtonPushed(); });
    updateColors();
}

CMAddButton::~CMAddButton() {
    // The menu lives in the delegate's view while shown.
    delete optionView_.data();
}

void CMAddButton::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutRoundedView();
}

// The arrow takes 24 pixels at the right edge and one more is left as a gap: a bar 200 wide gives
// the add button 0 to 174 and the arrow 176 to 199. The lower limit of 0 keeps a bar narrower than
// 25 from giving a negative width.
void CMAddButton::layoutRoundedView() {
    QRect b = rect();
    roundedView_->setGeometry(b);
    addButton_->setGeometry(b.x(), b.y(), std::max(0, b.width() - 25), b.height());
    chooseButton_->setGeometry(b.x() + b.width() - 24, b.y(), 24, b.height());
}

void CMAddButton::layoutOptionView() {
    QRect b = rect();
    // "In Collection" above "Wish List", each the bar's size, with a one-point margin.
    inCollectionButton_->setGeometry(b.x(), 1, b.width(), b.height());
    onWishListButton_->setGeometry(b.x(), b.height() + 1, b.width(), b.height());
    // Two rows and a margin above and below: with a bar 24 high the rows start at 1 and 25, and
    // the menu is 50 high.
    optionView_->resize(b.width(), 2 * b.height() + 2);
}

// QWidget::setEnabled is not virtual, so a call through a QWidget pointer does not come here and
// leaves isEnabled_ and the colours as they were. The menu rows are not touched.
void CMAddButton::setEnabled(bool enabled) {
    isEnabled_ = enabled;
    // A disabled bar is no stop of the Tab key.
    addButton_->setEnabled(enabled);
    chooseButton_->setEnabled(enabled);
    updateColors();
}

void CMAddButton::updateAddButtonTitle(const QString& title) {
    addButton_->setText(title);
    addButton_->updateAttributedString();
    // The accessible name contains the title, so it has to be built again after the text has
    // changed.
    nameAddButton();
}

void CMAddButton::nameAddButton() {
    // Where the movie goes shows only as the bar's colour: a screen reader says it with the title.
    int64_t mode = platform::UserDefaults::standard().integerForKey("kSearchPreferencesAddTo");
    // With the title "Add to Collection" and mode 1 the name becomes "Add to Collection, Wish
    // List".
    addButton_->setAccessibleName(addButton_->text() +
                                  (mode != 0 ? QStringLiteral(", Wish List") : QStringLiteral(", In Collection")));
}

// Reads the preference afresh on each call, so it must run again after the mode or isEnabled_
// changes. When disabled, the normal and hover colours are the same, so the bar does not react to
// the pointer.
void CMAddButton::updateColors() {
    int64_t mode = platform::UserDefaults::standard().integerForKey("kSearchPreferencesAddTo");
    for (CMBackGroundButton* button : {addButton_, chooseButton_}) {
        if (isEnabled_) {
            button->setTextColor(Qt::white);
            button->setTextColorHover(Qt::white);
            button->setBGColor(mode != 0 ? onWishListColor() : inCollectionColor());
            button->setBGColorHover(mode != 0 ? onWishListColorHighlighted() : inCollectionColorHighlighted());
        } else {
            button->setTextColor(Qt::gray);
            button->setTextColorHover(Qt::gray);
            button->setBGColor(disabledColor());
            button->setBGColorHover(disabledColor());
        }
        button->setColorsToStandard();
    }
    addButton_->setIcon(image(isEnabled_ ? "ic_add24" : "ic_add24_gray"));
    // The name depends on the mode as well as the title, so it follows each change of colour.
    nameAddButton();
    chooseButton_->setIcon(image(isEnabled_ ? "ic_arrow_drop_up24" : "ic_arrow_drop_up24_gray"));
    update();
}

void CMAddButton::showOptionView() {
    // Sized just before showing, because resizeEvent lays out only the bar and the width may have
    // changed since the last time.
    layoutOptionView();
    if (delegate_) delegate_->showExpandView(*this, optionView_);
}

void CMAddButton::dismissOptionView() {
    if (delegate_) delegate_->dismissExpandView(optionView_);
}

void CMAddButton::addButtonPushed() {
    if (!delegate_) return;
    // While the menu is open, a press on the add button only closes it; adding takes another
    // press.
    if (isOptionViewShown()) {
        delegate_->dismissExpandView(optionView_);
        return;
    }
    // Checked here too, as the method can be called without a click on the button.
    if (isEnabled_) delegate_->didPushAddButton(*this);
}

// Works as a toggle. An open menu can be closed even when the bar is disabled, but only an enabled
// bar opens it.
void CMAddButton::chooseButtonPushed() {
    if (isOptionViewShown())
        dismissOptionView();
    else if (isEnabled_)
        showOptionView();
}

// The mode is stored first, since updateColors and nameAddButton read it from the preference, and
// a delegate told by didPickAddMode finds the new value there. The menu is dismissed before the
// delegate hears of the choice, and picking the mode already set goes through the same steps.
void CMAddButton::pickMode(int64_t mode) {
    (void)platform::UserDefaults::standard().setObject(platform::Value(mode), "kSearchPreferencesAddTo");
    dismissOptionView();
    if (delegate_) delegate_->didPickAddMode(*this);
    updateColors();
}

void CMAddButton::inCollectionButtonPushed() { pickMode(0); }
void CMAddButton::onWishListButtonPushed() { pickMode(1); }

}  // namespace trovex::ui
