#pragma once

#include <QFrame>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>
#include <vector>

#include "core/online/CBInstantSearchBase.h"

class QLineEdit;

namespace trovex::ui {

class CBLinkLabel;

// Draws one result as a card of the popup.
using CBInstantSearchCardPainter =
    std::function<void(QPainter& painter, const QRect& card, const platform::ObjectPtr& result, bool selected)>;

// The widgets of a search-as-you-type field for its controller: the editor (a line edit), the popup (a borderless
// frame over the editor's window, under the editor) with the result cards and the show-all label. Typing, the
// arrow keys, Return and clicks anywhere in the application go to the controller; the controller's refreshes
// arrive here on the main thread.
class CBInstantSearchPopup : public QObject, public CBInstantSearchView {
public:
    CBInstantSearchPopup(QLineEdit* editor, CBInstantSearchBase& controller, CBInstantSearchCardPainter painter);
    ~CBInstantSearchPopup() override;

    QFrame* popupWidget() const { return popup_; }
    CBLinkLabel* searchStringLabel() const { return label_; }
    QLineEdit* editor() const { return editor_; }
    // The card's rectangle in the popup.
    QRect cardRect(size_t index) const;
    // The cards' look (the quick search switches between one and two lines).
    void setCardPainter(CBInstantSearchCardPainter painter);
    // The holding view's own width (used when the popup is not as wide as the editor).
    void setHoldingViewWidth(int width) { holdingWidth_ = width; }

    // ---- CBInstantSearchView ----
    std::string editorText() const override;
    void setEditorText(const std::string& text) override;
    void selectAllEditorText() override;
    bool editorHasFocus() const override;
    CBRect editorFrame() const override;
    CBRect editorSuperviewFrameInWindow() const override;
    double holdingViewWidth() const override { return holdingWidth_; }
    void reloadGrid(const std::vector<platform::ObjectPtr>& results, int itemHeight) override;
    void setGridSelection(std::optional<size_t> index) override;
    void showPopup(const CBRect& frame) override;
    void closePopup() override;
    bool popupShowing() const override;
    void setSearchStringLabel(const std::string& text) override;
    void setPopupColour(bool highlighted) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Grid;

    QPointer<QLineEdit> editor_;
    CBInstantSearchBase& controller_;
    QPointer<QFrame> popup_;
    Grid* grid_ = nullptr;
    CBLinkLabel* label_ = nullptr;
    int holdingWidth_ = 300;
    const QEvent* lastPress_ = nullptr;
    quint64 lastPressTime_ = 0;
};

// The cards of the two popups.
namespace CBInstantSearchCards {
// An item of the collection: its title and count badge, and with two lines its bottom line and picture.
CBInstantSearchCardPainter quickSearchCard(bool oneLine);
// A title suggestion: its thumbnail, title and year.
CBInstantSearchCardPainter movieSuggestionCard();
}  // namespace CBInstantSearchCards

}  // namespace trovex::ui
