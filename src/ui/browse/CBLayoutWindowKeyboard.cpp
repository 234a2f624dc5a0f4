// Where the main window's keyboard goes: Tab and Shift+Tab round the window's controls in reading order, from the
// search field to the items with one Tab, back to the items when a window over the main window closes, and Escape
// in the search field clearing the search.
#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QFocusEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QSlider>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeView>

#include "core/document/CBDocument.h"
#include "ui/browse/CBAlphabetBarView.h"
#include "ui/browse/CBDetailsBrowser.h"

#include <functional>
#include <vector>
#include "ui/browse/CBImageViews.h"
#include "ui/browse/CBLayoutWindowController.h"
#include "ui/browse/CBListEditController.h"

namespace trovex::ui {

namespace {

// The search field's own keys: Tab leads to the items shown, Escape empties the field as its clear button does.
class SearchFieldKeys : public QObject {
public:
    SearchFieldKeys(QLineEdit* field, std::function<void()> toItems)
        : QObject(field), field_(field), toItems_(std::move(toItems)) {
        field->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != field_ || event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() & ~Qt::KeypadModifier) return false;
        if (key->key() == Qt::Key_Tab) {
            toItems_();
            return true;
        }
        if (key->key() == Qt::Key_Escape && !field_->text().isEmpty()) {
            // What the clear button does: the text goes, and the change counts as typed (the search follows).
            field_->clear();
            emit field_->textEdited(QString());
            return true;
        }
        return false;
    }

private:
    QLineEdit* field_;
    std::function<void()> toItems_;
};

// A modal window over the main window (a dialog, a sheet, an alert) has closed: once no other modal window is
// left, the items take the keyboard, so the list's keys work without a click (unless a list cell is still open).
class KeysBackAfterModalWindows : public QObject {
public:
    KeysBackAfterModalWindows(CBLayoutWindowController& window, std::function<void()> toItems)
        : QObject(&window), window_(window), toItems_(std::move(toItems)) {
        qApp->installEventFilter(this);
    }
    ~KeysBackAfterModalWindows() override {
        if (qApp) qApp->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Hide && watched->isWidgetType()) {
            auto* closed = static_cast<QWidget*>(watched);
            const Qt::WindowType type = closed->windowType();
            if (closed->isWindow() && closed != &window_ && closed->windowModality() != Qt::NonModal &&
                type != Qt::Popup && type != Qt::ToolTip && type != Qt::SplashScreen)
                QTimer::singleShot(0, this, [this] { takeKeysBack(); });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void takeKeysBack() {
        if (QApplication::activeModalWidget() || !window_.isVisible() || !window_.document()) return;
        // Another window of the program that the person went to keeps the keyboard.
        QWidget* active = QApplication::activeWindow();
        if (active && active != &window_ && active->isVisible()) return;
        // The window system may hand the activation on only after the closed window has gone: the main window
        // asks for it in any case.
        window_.activateWindow();
        toItems_();
    }

    CBLayoutWindowController& window_;
    std::function<void()> toItems_;
};

// The list takes the keyboard on its selected row: the first arrow key moves the selection from there.
class ListFocusOnSelection : public QObject {
public:
    explicit ListFocusOnSelection(QTreeView* list) : QObject(list), list_(list) { list->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == list_ && event->type() == QEvent::FocusIn &&
            static_cast<QFocusEvent*>(event)->reason() != Qt::MouseFocusReason) {
            QItemSelectionModel* selection = list_->selectionModel();
            const QModelIndexList rows = selection->selectedRows();
            if (!rows.isEmpty() &&
                !selection->isRowSelected(selection->currentIndex().row(), selection->currentIndex().parent()))
                selection->setCurrentIndex(rows.back(), QItemSelectionModel::NoUpdate);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QTreeView* list_;
};

}  // namespace

void CBLayoutWindowController::buildKeyboardFocus() {
    new SearchFieldKeys(searchField_, [this] { giveItemsTheKeys(Qt::TabFocusReason); });
    new KeysBackAfterModalWindows(*this, [this] {
        // A list cell still being edited (the alert that closed refused its text) keeps the keyboard, to be corrected.
        if (!listEdit_ || !listEdit_->focusOpenCell()) giveItemsTheKeys(Qt::OtherFocusReason);
    });
    new ListFocusOnSelection(listTableView_);
}

void CBLayoutWindowController::orderKeyboardStops() {
    // Reading order: the search field in the toolbar, the panes as the layout places them (the items and the bar
    // under them; the details), the alphabet bar, the collection tabs in the status bar. The folders come last, as
    // one Tab leads from the search field straight to the items; Shift+Tab reaches them from the search field.
    std::vector<QWidget*> stops{searchField_};
    std::function<void(QSplitter*)> panesOf = [&](QSplitter* split) {
        for (int i = 0; i < split->count(); ++i) {
            QWidget* pane = split->widget(i);
            if (auto* inner = qobject_cast<QSplitter*>(pane)) {
                panesOf(inner);
            } else if (pane == contentItemView_) {
                stops.push_back(listTableView_);
                if (!imageViews_) continue;
                for (int view = 1; view < imageViews_->itemViews()->count(); ++view)
                    stops.push_back(imageViews_->itemViews()->widget(view));
                for (QAbstractButton* segment : imageViews_->itemViewControl()->buttons()) stops.push_back(segment);
                stops.push_back(imageViews_->shelfButton());
                stops.push_back(imageViews_->slider());
            } else if (pane == contentDetailView_) {
                stops.push_back(detailView_);
            }
        }
    };
    panesOf(folderSplitView_);
    stops.push_back(alphabetBar_);
    for (QWidget* tab : collectionBar_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        stops.push_back(tab);
    stops.push_back(outlineView_);
    for (size_t i = 1; i < stops.size(); ++i) QWidget::setTabOrder(stops[i - 1], stops[i]);
}

void CBLayoutWindowController::giveItemsTheKeys(Qt::FocusReason reason) {
    // The item view shown: the list, or the image view chosen in its place.
    QWidget* items = imageViews_ ? imageViews_->itemViews()->currentWidget() : listTableView_;
    if (!items || !items->isVisible()) items = listTableView_;
    items->setFocus(reason);
}

}  // namespace trovex::ui
