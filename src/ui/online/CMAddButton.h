#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

namespace trovex::ui {

class CMAddButton;
class CMBackGroundButton;

// The add window, told what its split add buttons do.
class CMAddButtonDelegate {
public:
    virtual ~CMAddButtonDelegate() = default;
    virtual void showExpandView(CMAddButton& button, QWidget* expandView) = 0;
    virtual void dismissExpandView(QWidget* expandView) = 0;
    virtual void didPushAddButton(CMAddButton& button) = 0;
    virtual void didPickAddMode(CMAddButton& button) = 0;
};

// A split add button: a wide add button and a narrow chooser whose menu above the bar picks the add mode,
// "In Collection" or "Wish List" (the user default kSearchPreferencesAddTo). Its colour shows the mode (blue,
// orange, grey when disabled). It adds nothing itself: it tells its delegate, which also places the menu.
class CMAddButton : public QWidget {
public:
    explicit CMAddButton(QWidget* parent = nullptr);
    ~CMAddButton() override;

    static QColor inCollectionColor() { return QColor(42, 164, 204); }
    static QColor inCollectionColorHighlighted() { return QColor(0, 129, 166); }
    static QColor onWishListColor() { return QColor(255, 136, 0); }
    static QColor onWishListColorHighlighted() { return QColor(215, 96, 0); }
    static QColor disabledColor() { return QColor::fromRgbF(0.3f, 0.3f, 0.3f); }
    static QColor disabledColorHighlighted() { return QColor::fromRgbF(0.2f, 0.2f, 0.2f); }

    void setDelegate(CMAddButtonDelegate* delegate) { delegate_ = delegate; }
    bool isEnabled() const { return isEnabled_; }
    void setEnabled(bool enabled);
    void updateAddButtonTitle(const QString& title);
    void updateColors();
    void layoutRoundedView();
    void layoutOptionView();
    void showOptionView();
    void dismissOptionView();

    // The pushes.
    void addButtonPushed();
    void chooseButtonPushed();
    void inCollectionButtonPushed();
    void onWishListButtonPushed();

    QWidget* roundedView() const { return roundedView_; }
    CMBackGroundButton* addButton() const { return addButton_; }
    CMBackGroundButton* chooseButton() const { return chooseButton_; }
    QWidget* optionView() const { return optionView_; }
    CMBackGroundButton* inCollectionButton() const { return inCollectionButton_; }
    CMBackGroundButton* onWishListButton() const { return onWishListButton_; }
    // The menu is shown while it has a parent.
    bool isOptionViewShown() const { return optionView_ && optionView_->parentWidget(); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The add button's spoken name: its title and where it adds.
    void nameAddButton();
    void pickMode(int64_t mode);

    bool isEnabled_ = false;
    CMAddButtonDelegate* delegate_ = nullptr;
    QWidget* roundedView_ = nullptr;
    CMBackGroundButton* addButton_ = nullptr;
    CMBackGroundButton* chooseButton_ = nullptr;
    QPointer<QWidget> optionView_;
    CMBackGroundButton* inCollectionButton_ = nullptr;
    CMBackGroundButton* onWishListButton_ = nullptr;
};

}  // namespace trovex::ui
