/*
 * Shows the results of a search-as-you-type field as cards in a frame laid over the editor's
 * window. Typing, command keys and mouse presses are passed to the controller, which answers
 * through the view methods here: reloadGrid and setGridSelection change what the cards show,
 * showPopup and closePopup place and hide the frame. Grid paints each row through a replaceable
 * card painter, and the painters at the end draw collection items and title suggestions. The
 * editor and the popup are held by QPointer, since either may be destroyed by its own window.
 */
#include "ui/online/CBInstantSearchPopup.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>

#include "core/model/CBItem.h"
#include "core/online/CBInstantSearch.h"
#include "core/support/CBDebugger.h"
#include "platform/image/Image.h"
#include "ui/QtText.h"
#include "ui/document/CBLinkLabel.h"
#include "ui/online/CBResultTextCell.h"

namespace trovex::ui {

namespace {

constexpr int kLabelHeight = 20;

// The inner QImage only borrows the pixels of image; the copy owns its own, so it stays valid
// after image has gone.
QImage imageOf(const platform::Image& image) {
    return QImage(reinterpret_cast<const uchar*>(image.pixels().data()), static_cast<int>(image.width()),
                  static_cast<int>(image.height()), static_cast<int>(image.width() * 4), QImage::Format_RGBA8888)
        .copy();
}

void paintBackground(QPainter& p, const QRect& card, bool selected) {
    // White, or light grey for the selected card.
    p.fillRect(card, selected ? QColor::fromRgbF(0.7, 0.7, 0.7) : Qt::white);
    p.setPen(QColor(225, 225, 225));
    p.drawLine(card.bottomLeft(), card.bottomRight());
}

void paintThumbnail(QPainter& p, const QRect& box, const QImage& image) {
    if (image.isNull()) return;
    QImage scaled = image.scaled(box.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Centres the scaled picture in the box: one 28 wide in a box 42 wide starts 7 pixels in.
    p.drawImage(box.x() + (box.width() - scaled.width()) / 2, box.y() + (box.height() - scaled.height()) / 2, scaled);
}

void paintLines(QPainter& p, const QRect& area, const QString& first, const QString& second) {
    QFont bold = p.font();
    bold.setBold(true);
    p.setPen(Qt::black);
    // Tests for a null string, not an empty one: a second line that is empty but not null still
    // gets the two-line layout, with its lower half blank.
    if (second.isNull()) {
        p.drawText(area, Qt::AlignVCenter | Qt::AlignLeft,
                   p.fontMetrics().elidedText(first, Qt::ElideRight, area.width()));
        return;
    }
    // Both lines keep 4 pixels from the card's edge and meet in the middle. For an area 50 high at
    // y 0, the top one covers 4 to 25 and the bottom one 25 to 46.
    QRect top(area.x(), area.y() + 4, area.width(), area.height() / 2 - 4);
    QRect bottom(area.x(), area.y() + area.height() / 2, area.width(), area.height() / 2 - 4);
    p.save();
    // Set before the text is shortened, so that elidedText measures with the bold font it is drawn
    // in. The restore below brings back the normal font for the second line.
    p.setFont(bold);
    p.drawText(top, Qt::AlignBottom | Qt::AlignLeft, p.fontMetrics().elidedText(first, Qt::ElideRight, top.width()));
    p.restore();
    p.setPen(QColor(90, 90, 90));
    p.drawText(bottom, Qt::AlignTop | Qt::AlignLeft,
               p.fontMetrics().elidedText(second, Qt::ElideRight, bottom.width()));
}

}  // namespace

// The cards, one under the other, each itemHeight high.
class CBInstantSearchPopup::Grid : public QWidget {
public:
    Grid(CBInstantSearchPopup& owner, QWidget* parent) : QWidget(parent), owner_(owner) {
        setObjectName(QStringLiteral("instantSearchViewPopup"));
    }
    std::vector<platform::ObjectPtr> results;
    std::optional<size_t> selection;
    int itemHeight = CBInstantSearchBase::kDefaultItemHeight;
    CBInstantSearchCardPainter painter;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        // An empty selection compares unequal to every index, so no card is then painted as
        // selected.
        for (size_t i = 0; i < results.size(); ++i) painter(p, owner_.cardRect(i), results[i], selection == i);
    }
    void mousePressEvent(QMouseEvent* event) override {
        // The division picks the card: with cards 50 high, a press at y 130 gives row 2. The max
        // keeps an itemHeight of 0 from dividing by zero, and a press below the last card is
        // dropped by the check that follows.
        int row = static_cast<int>(event->position().y()) / std::max(1, itemHeight);
        if (row >= 0 && static_cast<size_t>(row) < results.size())
            owner_.controller_.cardClicked(static_cast<size_t>(row));
    }

private:
    CBInstantSearchPopup& owner_;
};

CBInstantSearchPopup::CBInstantSearchPopup(QLineEdit* editor, CBInstantSearchBase& controller,
                                           CBInstantSearchCardPainter painter)
    : QObject(editor), editor_(editor), controller_(controller) {
    // The popup is a child of the editor's window rather than of the editor, so it can reach
    // beyond the editor's own rectangle and is destroyed with that window.
    popup_ = new QFrame(editor->window());
    popup_->setObjectName(QStringLiteral("instantPopupView"));
    popup_->setFrameShape(QFrame::Box);
    popup_->setStyleSheet(QStringLiteral("QFrame#instantPopupView { background: white; border: 1px solid #b0b0b0; }"));
    popup_->hide();
    grid_ = new Grid(*this, popup_);
    grid_->painter = std::move(painter);
    label_ = new CBLinkLabel(popup_);
    label_->setObjectName(QStringLiteral("searchStringLabel"));
    // Without this the label would not paint the Window colour that setPopupColour puts in its
    // palette.
    label_->setAutoFillBackground(true);
    label_->setAction([this] { controller_.searchLabelClicked(); });
    setPopupColour(false);
    editor->installEventFilter(this);
    // The filter on the application is what sees presses on other widgets; the one on the editor
    // alone would miss them.
    qApp->installEventFilter(this);
    // textEdited is emitted for the user's typing but not for setText, so setEditorText does not
    // start a new search from here.
    QObject::connect(editor, &QLineEdit::textEdited, this, [this] { controller_.controlTextDidChange(); });
    // Comes last, when the grid and the label exist, because from here on the controller has this
    // object as its view.
    controller_.changeCollectionView(this, controller_.itemHeight());
}

CBInstantSearchPopup::~CBInstantSearchPopup() {
    // The controller lets go of the view before its widgets are deleted, so it is not left with a
    // view that has none.
    controller_.forgetView(this);
    qApp->removeEventFilter(this);
    delete popup_;  // null when its window went first
}

QRect CBInstantSearchPopup::cardRect(size_t index) const {
    return QRect(0, static_cast<int>(index) * grid_->itemHeight, grid_->width(), grid_->itemHeight);
}

void CBInstantSearchPopup::setCardPainter(CBInstantSearchCardPainter painter) {
    grid_->painter = std::move(painter);
    grid_->update();
}

std::string CBInstantSearchPopup::editorText() const { return editor_ ? editor_->text().toStdString() : ""; }

void CBInstantSearchPopup::setEditorText(const std::string& text) {
    if (!editor_) return;
    editor_->setText(qs(text));
    editor_->setFocus(Qt::OtherFocusReason);
    // Moves the cursor to the end without selecting, so that further typing adds to the text
    // instead of replacing it.
    editor_->end(false);
}

void CBInstantSearchPopup::selectAllEditorText() {
    if (editor_) editor_->selectAll();
}

// The window's own focus, kept while another program's window is in front.
bool CBInstantSearchPopup::editorHasFocus() const { return editor_ && editor_->window()->focusWidget() == editor_; }

// The position is relative to the editor's parent. Added to the origin from
// editorSuperviewFrameInWindow it gives window coordinates: an editor at (5, 6) in a parent at
// (10, 40) lies at (15, 46). Without an editor both return an empty rectangle.
CBRect CBInstantSearchPopup::editorFrame() const {
    if (!editor_) return {};
    QRect g = editor_->geometry();
    return {double(g.x()), double(g.y()), double(g.width()), double(g.height())};
}

CBRect CBInstantSearchPopup::editorSuperviewFrameInWindow() const {
    QWidget* superview = editor_ ? editor_->parentWidget() : nullptr;
    if (!superview) return {};
    QPoint origin = superview->mapTo(editor_->window(), QPoint(0, 0));
    return {double(origin.x()), double(origin.y()), double(superview->width()), double(superview->height())};
}

void CBInstantSearchPopup::reloadGrid(const std::vector<platform::ObjectPtr>& results, int itemHeight) {
    grid_->results = results;
    grid_->itemHeight = itemHeight;
    // The old index counted cards of the previous results, so it is not carried over to the new
    // ones.
    grid_->selection.reset();
    grid_->update();
}

void CBInstantSearchPopup::setGridSelection(std::optional<size_t> index) {
    grid_->selection = index;
    grid_->update();
}

void CBInstantSearchPopup::showPopup(const CBRect& frame) {
    int width = static_cast<int>(frame.width);
    int height = static_cast<int>(frame.height);
    // The frame's height includes the label: 270 leaves 250 for the cards and 20 for the label
    // beneath them.
    int cards = height - kLabelHeight;
    // The editor may have moved into another window since the popup was made.
    if (editor_ && popup_->parentWidget() != editor_->window()) popup_->setParent(editor_->window());
    grid_->setGeometry(0, 0, width, cards);
    // One pixel is left free at the left, right and bottom so that the label does not cover the
    // frame's border.
    label_->setGeometry(1, cards, width - 2, kLabelHeight - 1);
    popup_->setGeometry(static_cast<int>(frame.x), static_cast<int>(frame.y), width, height);
    // Needed after a change of parent too, because setParent hides the widget. Raising it puts it
    // above its siblings in the window.
    popup_->show();
    popup_->raise();
}

void CBInstantSearchPopup::closePopup() { popup_->hide(); }

// isHidden tells whether the popup itself was hidden, so this stays true while only the window
// around it is out of sight.
bool CBInstantSearchPopup::popupShowing() const { return popup_ && !popup_->isHidden(); }

void CBInstantSearchPopup::setSearchStringLabel(const std::string& text) { label_->setText(qs(text)); }

void CBInstantSearchPopup::setPopupColour(bool highlighted) {
    QPalette palette = label_->palette();
    palette.setColor(QPalette::Window, highlighted ? QColor(220, 220, 220) : QColor(Qt::white));
    label_->setPalette(palette);
}

bool CBInstantSearchPopup::eventFilter(QObject* watched, QEvent* event) {
    if (watched == editor_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        using C = CBInstantSearchBase::Command;
        C command = key->key() == Qt::Key_Up                                      ? C::MoveUp
                    : key->key() == Qt::Key_Down                                  ? C::MoveDown
                    : key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ? C::InsertNewline
                    : key->key() == Qt::Key_Escape                                ? C::Cancel
                                                                                  : C::Other;
        // Returning true keeps the key from the editor, which happens only when the controller has
        // used the command. Other keys reach the editor as usual and come back as textEdited.
        return command != C::Other && controller_.doCommandBySelector(command);
    }
    if (event->type() == QEvent::MouseButtonPress && editor_ && popup_ && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        auto* press = static_cast<QMouseEvent*>(event);
        // Each click once: a press passed on to the parents of the widget it landed on comes by again.
        bool seen = press == lastPress_ && press->timestamp() == lastPressTime_;
        // Kept only for comparison and never dereferenced. A later event may be built at the same
        // address, so the timestamp is compared as well.
        lastPress_ = press;
        lastPressTime_ = press->timestamp();
        if (!seen && widget->window() == editor_->window()) {
            QPoint global = press->globalPosition().toPoint();
            // Tests the whole popup, so a press on the label counts as inside the grid too.
            bool inGrid = !popup_->isHidden() && popup_->rect().contains(popup_->mapFromGlobal(global));
            bool inEditor = editor_->rect().contains(editor_->mapFromGlobal(global));
            controller_.mouseDown(inGrid, inEditor);
        }
    }
    // Presses are only observed: the widget under the mouse still gets them, including the cards.
    return false;
}

// ---- Cards ----

namespace CBInstantSearchCards {

CBInstantSearchCardPainter quickSearchCard(bool oneLine) {
    return [oneLine](QPainter& p, const QRect& card, const platform::ObjectPtr& result, bool selected) {
        paintBackground(p, card, selected);
        auto* item = dynamic_cast<CBItem*>(result.get());
        if (!item) return;  // anything else stays blank
        // The badge is painted first because its result narrows the room left for the text.
        int badge = paintCountBadge(p, card, qs(item->quickSearchNrValue()));
        QRect text = card.adjusted(6, 0, -6 - badge, 0);
        if (oneLine) {
            paintLines(p, text, qs(item->quickSearchTitle()), QString());
            return;
        }
        // A square with a margin of 4: a card 50 high gives a picture of 42 by 42.
        QRect picture(card.x() + 4, card.y() + 4, card.height() - 8, card.height() - 8);
        if (std::optional<platform::Image> image = item->quickSearchImage())
            paintThumbnail(p, picture, imageOf(*image));
        // Moves only the left edge, so the room kept for the badge stays. QRect::right is the last
        // pixel inside, so that picture at x 4 ends at 45 and the text starts at 53.
        text.setLeft(picture.right() + 8);
        paintLines(p, text, qs(item->quickSearchTitle()), qs(item->quickSearchBottomLine()));
    };
}

CBInstantSearchCardPainter movieSuggestionCard() {
    return [](QPainter& p, const QRect& card, const platform::ObjectPtr& result, bool selected) {
        paintBackground(p, card, selected);
        auto* movie = dynamic_cast<CBMovieInstantSearchResult*>(result.get());
        if (!movie) return;
        // Two thirds as wide as high: a card 50 high gives 28 by 42.
        QRect picture(card.x() + 4, card.y() + 4, (card.height() - 8) * 2 / 3, card.height() - 8);
        // Read on the main thread only once the download is over; the thumbnail is already at the card's size.
        std::optional<platform::Image> cover = movie->isCoverDownloaded() ? movie->coverImage() : std::nullopt;
        if (cover) {
            paintThumbnail(p, picture, imageOf(*cover));
        } else {
            CB_DEBUG("NO COVER DATA *** " + movie->connectName() + " [" + movie->BPID() + "]");
        }
        // Cards from cardRect start at x 0, so the picture's right edge serves as the offset for
        // the text: 31 + 8 puts it at 39. The text keeps this place when there is no cover.
        paintLines(p, card.adjusted(picture.right() + 8, 0, -6, 0), qs(movie->title()), qs(movie->releaseYear()));
    };
}

}  // namespace CBInstantSearchCards

}  // namespace trovex::ui
