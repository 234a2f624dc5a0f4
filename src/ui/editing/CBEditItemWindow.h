#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/editing/CBEditDiscs.h"
#include "core/editing/CBEditView.h"

class QDialog;
class QLabel;
class QListWidget;
class QMenu;
class QPushButton;
class QTabBar;
class QTabWidget;
class QWidget;

namespace trovex {
class CBEditItemWithOutlets;
}

namespace trovex::ui {

class CBEditUserDefinedFields;
class CBUserDefinedTabViewItem;
class CBEditCastCrewTabs;
class CBEditImagesTab;
class CBEditLinksTab;
class CBEditListAdders;
class CBEpisodesTable;

// The movie edit window's widgets: the fields of a movie in tabs, the pick-list lists, the multiple-edit help,
// Previous and Next, Cancel and OK. It runs as a sheet on the main window. What the window decides is the edit
// window's (src/core/editing); this class shows its values and gives back what the user typed.
//
// Tabs carry identifiers as object names ("tabMain", "tabPersonal", "tabEdition", "tabPlot", "tabLists"); a
// multiple edit removes those of the episodes and the links ("tabEpisodes", "tabLinks") when they are there.
// addTab puts further tabs (cast and crew, links, pictures) into the window.
class CBEditItemWindow : public CBEditView {
public:
    CBEditItemWindow();
    ~CBEditItemWindow() override;

    void setEditWindow(CBEditItemWithOutletsBase* window) override;
    void makeWindow() override;
    void setWindowTitle(const std::string& title) override;
    void orderOut() override;
    void beginSheetWindow() override;
    void endSheetWindow() override;
    CBControlValue& control(const std::string& outlet) override;
    void willReadControls() override;
    void controlsLoaded() override;
    void restoreResponder() override;
    void setEditingMultipleValues(bool multiple) override;
    void showMultipleEditHelp(bool shown) override;
    void proxiesChanged(const std::string& listKey) override;
    void setNavigationEnabled(bool next, bool previous) override;
    void updateButtons(bool showReportErrors, bool showReportMissing) override;
    void showBarcode(const std::string& barcode) override;
    std::string fieldCaption(const std::string& outlet) const override;
    void revealControl(const std::string& outlet) override;
    std::optional<std::string> userDefinedFieldsRefusal() override;
    void discsChanged() override;
    void imagesChanged(int64_t kind) override;
    void beginUserDefinedFields(const std::vector<platform::ObjectPtr>& items, bool multiple) override;
    void loadUserDefinedFields() override;
    void saveUserDefinedFields() override;
    void endUserDefinedFields() override;

    // The window (null before it is made) and its parts, by outlet or list key.
    QWidget* window() const { return window_; }
    QTabWidget* tabView() const { return tabs_; }
    QWidget* widget(const std::string& outlet) const;
    QListWidget* relationList(const std::string& listKey) const;
    void addTab(QWidget* tab, const QString& identifier, const QString& title);
    // The movie edit window it shows; null outside an edit of movies.
    CBEditItemWithOutlets* movieWindow() const;
    // The pick lists' add fields, the links tab and the images tab.
    CBEditListAdders* listAdders() const { return listAdders_.get(); }
    CBEditLinksTab* linksTab() const { return linksTab_.get(); }
    CBEditImagesTab* imagesTab() const { return imagesTab_.get(); }
    // The user-defined fields tab ("udfTab"; null before the window is made).
    CBUserDefinedTabViewItem* udfTab() const;

    // The discs tab: the disc selector, the chosen disc's episodes, and the modal episode panel (null until an
    // episode is edited). editEpisode opens the panel on the episode at row and answers when it has closed.
    QTabBar* discSelector() const { return discBar_; }
    CBEpisodesTable* episodesTable() const { return episodesTable_; }
    QDialog* episodePanel() const { return episodePanel_; }
    void addEpisode();
    void editEpisode(int row);

private:
    enum class Kind { Text, ReadOnly, Combo, Whole, Money, TextView, Check, Choice, PopUp };
    struct Outlet {
        Kind kind;
        QWidget* widget;
    };

    QWidget* makeControl(const std::string& outlet, QWidget* parent);
    // The stepper beside a whole-number field that has one (named after it: "indexStepper" beside "indexField");
    // null for any other outlet.
    QWidget* makeStepper(const std::string& fieldOutlet, QWidget* parent);
    // The button that opens the pick-list manager on a combo box's list; null for a box without one.
    QWidget* editListButton(const std::string& outlet, QWidget* parent);
    void buildTabs();
    void removeTabsOfMultipleEdit();
    void readControl(const std::string& outlet, const Outlet& o, CBControlValue& value) const;
    void showControl(const std::string& outlet, const Outlet& o, const CBControlValue& value);
    void fillRelationList(const std::string& listKey);
    QListWidget* makeRelationList(const std::string& listKey, QWidget* parent);
    void buildDiscsTab();
    void buildEpisodePanel();
    // Gives every control without a title of its own the caption beside it as its accessible name.
    void nameButtonsByTheirCaptions();
    void runEpisodePanel();
    void showEpisode(const CBEditDiscs::Episode& episode);
    void episodeCommitted();
    void episodeNext(bool next);
    // The episode list shown again after a move or drag, the moved episodes selected at their rows.
    void episodesPlaced(const std::vector<size_t>& rows);
    // The episode list shown again after episodes left it, the one at row (none: -1) chosen.
    void episodesChosenAfter(std::ptrdiff_t row);

    CBEditItemWithOutletsBase* editWindow_ = nullptr;
    QPointer<QWidget> window_;
    QObject* context_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    std::vector<QLabel*> helpLines_;
    QPushButton* nextButton_ = nullptr;
    QPushButton* previousButton_ = nullptr;
    QPushButton* clearIdButton_ = nullptr;
    QPushButton* reportErrorsButton_ = nullptr;
    QPushButton* reportMissingButton_ = nullptr;
    QPushButton* updateButton_ = nullptr;
    QPushButton* helpButton_ = nullptr;
    bool multiple_ = false;
    bool filling_ = false;
    std::map<std::string, CBControlValue, std::less<>> values_;
    std::map<std::string, Outlet, std::less<>> outlets_;
    std::map<std::string, QListWidget*, std::less<>> lists_;
    // The caption beside each outlet's control (the row's label).
    std::map<std::string, QPointer<QLabel>, std::less<>> captions_;
    QTabBar* discBar_ = nullptr;
    QPushButton* removeDiscButton_ = nullptr;
    CBEpisodesTable* episodesTable_ = nullptr;
    QMenu* moveEpisodeToDiscMenu_ = nullptr;
    QDialog* episodePanel_ = nullptr;
    CBEditDiscs::Episode editedEpisode_;
    bool isAddingEpisode_ = false;
    std::unique_ptr<CBEditListAdders> listAdders_;
    std::unique_ptr<CBEditLinksTab> linksTab_;
    std::unique_ptr<CBEditImagesTab> imagesTab_;
    QPointer<CBEditUserDefinedFields> userDefined_;
    std::unique_ptr<CBEditCastCrewTabs> castCrew_;
};

}  // namespace trovex::ui
