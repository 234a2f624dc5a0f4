/*
 * Builds the Qt window in which one movie, or several at once, is edited, and carries values
 * between its widgets and the edit object behind it. makeControl creates the widget of an outlet,
 * picks its kind from the outlet's name and records both in outlets_; controlsLoaded writes
 * values_ into those widgets and willReadControls reads them back. Handlers look up editWindow_,
 * or movieWindow() for movie-only actions, at the moment they run, and do nothing when there is
 * none. filling_ is raised while widgets are refilled, so that their change signals are not taken
 * for the user's edits. The main widgets exist once makeWindow has run; the episode panel is built
 * later, when an episode is first shown.
 */
#include "ui/editing/CBEditItemWindow.h"

#include <functional>

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <tuple>

#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocument.h"
#include "core/editing/CBEditItemWithOutlets.h"
#include "core/editing/CBEditLists.h"
#include "core/model/CBModelEnvironment.h"
#include "core/moviemodel/CBEditCopies.h"
#include "core/registry/CBRegistries.h"
#include "ui/CBFieldNames.h"
#include "ui/CBStepper.h"
#include "ui/document/CBPanel.h"
#include "ui/document/QtWindowController.h"
#include "ui/editing/CBClearableComboBox.h"
#include "ui/editing/CBClearableTextField.h"
#include "ui/editing/CBClearableTextIntField.h"
#include "ui/editing/CBClearableTextValueField.h"
#include "ui/editing/CBClearableTextView.h"
#include "ui/editing/CBDialogButtons.h"
#include "ui/editing/CBDiscSegmentBar.h"
#include "ui/editing/CBEditCastCrewTabs.h"
#include "ui/editing/CBEditControls.h"
#include "ui/editing/CBEditImagesTab.h"
#include "ui/editing/CBEditLinksTab.h"
#include "ui/editing/CBEditListAdders.h"
#include "ui/editing/CBEditUserDefinedFields.h"
#include "ui/editing/CBEditWindowControls.h"
#include "ui/editing/CBEpisodesTable.h"

namespace trovex::ui {

namespace {

// The window: closing it is Cancel, which may be refused.
// The panel keeps the field being typed in, so stepping to the next item leaves the focus there.
class EditPanel : public CBPanel {
public:
    using CBPanel::CBPanel;
    // Set by makeWindow to ask the edit object to cancel. While it is empty, a close request has
    // no effect at all, because closeEvent has already refused it.
    std::function<void()> onClose;

protected:
    void closeEvent(QCloseEvent* event) override {
        // Ignoring the event keeps Qt from hiding the panel by itself. Whether it goes away is
        // left to the cancel run by onClose, which can hide it through orderOut or leave it open.
        event->ignore();
        if (onClose) onClose();
    }
};

// One row of a tab: its label (replaced by the user's caption of the column key's field when it has one)
// and the outlets it holds side by side.
struct Row {
    // Built-in English caption. Besides the visible label it also gives the parts of a date their
    // spoken names in nameDatePart.
    const char* label;
    // Handed to CBFieldNames as the label's tag, which is how setFieldNames later finds the labels
    // whose text the user has changed.
    const char* columnKey;
    // Must not be empty: buildTabs reads front() to decide which extra buttons the row gets, such
    // as Open, Clear ID or the pick list's Edit button.
    std::vector<const char*> outlets;
};
// The identifier becomes the page's object name through addTab.
struct Tab {
    const char* identifier;
    const char* title;
    std::vector<Row> rows;
};

// The order here is the order of the first tabs in the window. showBarcode selects its tab by
// number and relies on Edition being the third entry, index 2.
const std::vector<Tab>& fieldTabs() {
    // Built on the first call and kept for the life of the program, so pointers to its strings can
    // be captured by button handlers, as buildTabs does for the Open buttons.
    static const std::vector<Tab> kTabs = {
        {"tabMain",
         "Main",
         {
             {"Title", "Title", {"titleField"}},
             {"Sort Title", "TitleSort", {"titleSortField"}},
             {"Title Extension", "", {"titleExtensionField"}},
             {"Original Title", "", {"originalTitleField"}},
             {"Series", "Series", {"seriesBox"}},
             {"Release Date", "", {"movieReleaseYearBox", "movieReleaseMonthBox", "movieReleaseDayBox"}},
             {"Running Time", "RunningTime", {"runningTimeField"}},
             {"Audience Rating", "", {"audienceRatingBox"}},
             {"Country", "Country", {"countryBox"}},
             {"Language", "Language", {"languageBox"}},
             {"Color", "Color", {"colorMatrix", "isTVSeriesButton"}},
             {"IMDb Number", "", {"imdbNumberTextField"}},
             {"IMDb URL", "imdbUrl", {"imdbUrlTextField"}},
             {"TMDb", "Tmdb", {"tmdbNumberTextField"}},
             {"IMDb Rating", "ImdbRating", {"ratingTextField", "votesTextField"}},
         }},
        {"tabPersonal",
         "Personal",
         {
             {"Index", "Index", {"indexField"}},
             {"Quantity", "Quantity", {"quantityField"}},
             {"My Rating", "Rating", {"ratingIndicator"}},
             {"Collection Status", "", {"collectionStatusMatrix1"}},
             {"Owner", "Owner", {"ownerBox"}},
             {"Location", "Location", {"locationBox"}},
             {"Purchase Date", "PurchaseDate", {"purchaseYearBox", "purchaseMonthBox", "purchaseDayBox"}},
             {"Purchase Price", "", {"purchasePriceTextField"}},
             {"Store", "Store", {"storeBox"}},
             {"Condition", "Condition", {"conditionBox"}},
             {"Current Value", "CurrentValue", {"currentValueTextField"}},
             {"Viewing Date", "ViewingDate", {"viewingYearBox", "viewingMonthBox", "viewingDayBox"}},
             {"Seen It", "SeenIt", {"seenItButton"}},
             {"Seen Where", "SeenWhere", {"seenWhereTextField"}},
             {"Movie ID", "KwoMovieID", {"kwoidField"}},
             {"Last Modified", "LastEditDate", {"lastModifiedField"}},
             {"Notes", "Notes", {"notesView"}},
         }},
        {"tabEdition",
         "Edition",
         {
             {"Edition", "Edition", {"editionBox"}},
             {"Box Set", "Boxset", {"boxsetBox"}},
             {"Distributor", "Distributor", {"distributorBox"}},
             {"Layers", "Layers", {"layersPopupButton"}},
             {"Chapters", "Chapters", {"chaptersField"}},
             {"Barcode", "UPC", {"barcodeTextField"}},
             {"Edition Release Date", "", {"editionReleaseYearBox", "editionReleaseMonthBox", "editionReleaseDayBox"}},
             {"Packaging", "Packaging", {"packagingBox"}},
             {"Tape Label", "TapeLabel", {"tapeLabelBox"}},
             {"Tape Speed", "TapeSpeed", {"tapeSpeedPopupButton"}},
             {"Starting Position", "", {"startingPositionTextField"}},
         }},
        {"tabPlot",
         "Plot",
         {
             {"Plot Language", "PlotLanguage", {"plotLanguageBox"}},
             {"Plot", "Plot", {"plotView"}},
         }},
    };
    // The outlet names in the table do more than label things: makeControl chooses the widget
    // class from them, so renaming one, say from seriesBox to seriesField, would turn a combo box
    // into a plain text field.
    return kTabs;
}

// The pick-list lists of the lists tab: list key, label, column key.
struct ListRow {
    // Key under which makeRelationList files the list widget in lists_ and under which the edit
    // object is asked for its proxies.
    const char* listKey;
    const char* label;
    const char* columnKey;
};
// buildTabs places these nine lists in a grid of three columns, filling it row by row in this
// order.
const ListRow kListRows[] = {
    {"genresProxy", "Genres", "Genres"},
    {"formatsProxy", "Formats", "Format"},
    {"studiosProxy", "Studios", "Studio"},
    {"regionsProxy", "Regions", "Regions"},
    {"extrasProxy", "Extras", "Extras"},
    {"subtitlesProxy", "Subtitles", "Subtitles"},
    {"audioTracksProxy", "Audio Tracks", "AudioTracks"},
    {"screenRatiosProxy", "Screen Ratios", "ScreenRatio"},
    {"tagsProxy", "Tags", "Tags"},
};

// The number is stored as the combo item's data and is what readControl hands back as text, so
// choosing In Collection yields "2". Entries can be reordered without changing stored values, but
// the numbers themselves cannot be changed.
const std::pair<int, const char*> kCollectionStatuses[] = {
    {0, "Not In Collection"}, {1, "Wanted"}, {2, "In Collection"}, {3, "For Sale"}, {4, "On Order"}};
// Used like the collection statuses: the number goes into the item's data, so Black and White
// reads back as "1".
const std::pair<int, const char*> kColors[] = {{0, "Color"}, {1, "Black and White"}};
// Inclusive upper end of the rating list: makeControl adds 0 to 10, eleven items in all.
constexpr int kHighestRating = 10;

// Looks an outlet up in the edit object's own field table by a linear search. Gives null for an
// outlet that table does not contain, so callers have to test the result.
const CBEditItemWithOutlets::Field* fieldOf(const std::string& outlet) {
    for (const CBEditItemWithOutlets::Field& field : CBEditItemWithOutlets::fields())
        if (outlet == field.outlet) return &field;
    return nullptr;
}

// makeControl tells the kinds of widget apart by these name endings.
bool endsWith(const std::string& text, std::string_view end) { return text.ends_with(end); }

// The label starts with the built-in text and carries its column key as a tag, so that
// setFieldNames, run once at the end of makeWindow, can put the user's caption in its place.
QLabel* captionLabel(const char* text, const char* columnKey, QWidget* parent) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    CBFieldNames::setFieldTag(label, columnKey);
    return label;
}

}  // namespace

// The helpers receive context_ as they are constructed. Members are initialised in the order of
// their declaration in the class, not of this list, so context_ has to stay declared ahead of the
// three tabs and adders.
CBEditItemWindow::CBEditItemWindow()
    : context_(new QObject),
      listAdders_(std::make_unique<CBEditListAdders>(*this, context_)),
      linksTab_(std::make_unique<CBEditLinksTab>(*this, context_)),
      imagesTab_(std::make_unique<CBEditImagesTab>(*this, context_)) {}

// context_ is the receiver of the signal connections made here whose lambdas capture this.
// Deleting it disconnects them, so hiding the window below cannot call back into an object that is
// being destroyed.
CBEditItemWindow::~CBEditItemWindow() {
    delete context_;  // first: nothing the widgets do from now on reaches this view
    if (window_) {
        window_->hide();
        // The deletion waits for the event loop. This destructor may be reached from a click on
        // one of the window's own buttons, and that button has to outlive its signal.
        window_->deleteLater();
    }
}

// The pointer is kept but not owned. Handlers read it when they run instead of capturing it, so
// passing another object, or null, takes effect on widgets that already exist.
void CBEditItemWindow::setEditWindow(CBEditItemWithOutletsBase* window) { editWindow_ = window; }

// Null both when no edit object is set and when the one set is not a movie's. Handlers for discs,
// episodes, ratings and pick lists therefore test the result and quietly do nothing in either
// case.
CBEditItemWithOutlets* CBEditItemWindow::movieWindow() const {
    return dynamic_cast<CBEditItemWithOutlets*>(editWindow_);
}

// ---- The window ----

void CBEditItemWindow::makeWindow() {
    // The window is built once; later calls keep the existing widgets and their contents.
    if (window_) return;
    auto* panel = new EditPanel(applicationMainWindow(), Qt::Sheet | Qt::Dialog);
    panel->setObjectName(QStringLiteral("EditItemWithOutlets"));
    // The close button of the title bar takes the same path as the Cancel button below.
    panel->onClose = [this] {
        if (editWindow_) editWindow_->cancelWindow();
    };
    window_ = panel;
    auto* layout = new QVBoxLayout(panel);
    for (const char* text : CBEditItemWithOutletsBase::kMultipleEditHelp) {
        auto* line = new QLabel(QString::fromUtf8(text), panel);
        // The number comes from the lines stored so far, so the first gets
        // multipleEditMessageLine1, the second multipleEditMessageLine2 and so on.
        line->setObjectName(QStringLiteral("multipleEditMessageLine%1").arg(helpLines_.size() + 1));
        // Hidden until showMultipleEditHelp(true) shows the lines together.
        line->hide();
        layout->addWidget(line);
        helpLines_.push_back(line);
    }
    tabs_ = new QTabWidget(panel);
    tabs_->setObjectName(QStringLiteral("tabView"));
    tabs_->setAccessibleName(QStringLiteral("Sections"));
    layout->addWidget(tabs_, 1);
    buildTabs();
    // Comes after buildTabs because it works on the same tab widget. The document is taken from
    // the edit object set at this moment, or null without one, so setEditWindow belongs before
    // makeWindow.
    userDefined_ = new CBEditUserDefinedFields(panel, tabs_, editWindow_ ? editWindow_->rootDocument() : nullptr);

    auto* buttons = CBDialogButtons::addOkCancelRow(
        panel, layout, context_,
        [this] {
            // Pressing OK does not close the window here; commitWindow decides, and the window is
            // hidden when orderOut or endSheetWindow is called.
            if (editWindow_) editWindow_->commitWindow();
        },
        [this] {
            if (editWindow_) editWindow_->cancelWindow();
        });
    previousButton_ = new QPushButton(QStringLiteral("Previous"), panel);
    nextButton_ = new QPushButton(QStringLiteral("Next"), panel);
    previousButton_->setObjectName(QStringLiteral("previousButton"));
    nextButton_->setObjectName(QStringLiteral("nextButton"));
    // Positions 0 and 1 put the two ahead of whatever addOkCancelRow has already placed in the
    // row.
    buttons->insertWidget(0, previousButton_);
    buttons->insertWidget(1, nextButton_);
    QObject::connect(previousButton_, &QPushButton::clicked, context_, [this] {
        if (editWindow_) editWindow_->editPreviousItem();
    });
    QObject::connect(nextButton_, &QPushButton::clicked, context_, [this] {
        if (editWindow_) editWindow_->editNextItem();
    });
    // The help page of editing, or of adding by hand for a movie just made that way.
    helpButton_ = new QPushButton(QStringLiteral("?"), panel);
    helpButton_->setObjectName(QStringLiteral("helpButton"));
    helpButton_->setToolTip(QStringLiteral("Help"));
    helpButton_->setAccessibleName(QStringLiteral("Help"));
    helpButton_->setFixedWidth(32);
    // Inserting at 0 moves Previous to 1 and Next to 2; the positions used further down count from
    // this state.
    buttons->insertWidget(0, helpButton_);
    QObject::connect(helpButton_, &QPushButton::clicked, context_, [this] {
        // The page number is read from the button when it is clicked, because updateButtons
        // changes it from item to item. Without an application delegate the click does nothing.
        if (const CBApplicationDelegate* delegate = CBApplicationDelegate::shared())
            delegate->showHelp(helpButton_->property("tag").toLongLong());
    });
    // The linked item's update from the on-line database.
    updateButton_ = new QPushButton(QStringLiteral("Update"), panel);
    updateButton_->setObjectName(QStringLiteral("updateButton"));
    buttons->insertWidget(2, updateButton_);
    QObject::connect(updateButton_, &QPushButton::clicked, context_, [this] {
        // Asked again at the click, since the item may have changed after updateButtons last set
        // the button's enabled state.
        if (editWindow_ && editWindow_->canUpdateItem()) editWindow_->updateItem();
    });
    // Shortcuts to the preferences panes that decide what this window does with titles and on-line data.
    auto* settings = new QToolButton(panel);
    settings->setObjectName(QStringLiteral("preferencesShortcuts"));
    settings->setText(QStringLiteral("Settings"));
    settings->setToolTip(QStringLiteral("Open the preferences that this window follows"));
    settings->setPopupMode(QToolButton::InstantPopup);
    auto* settingsMenu = new QMenu(settings);
    // Ties a menu entry to the call it makes. The selector serves as the action's object name, and
    // show receives the edit object current at the time of the click.
    struct Shortcut {
        const char* selector;
        QString title;
        std::function<void(CBEditItemWithOutletsBase&)> show;
    };
    const Shortcut shortcuts[] = {
        {"showOnlineSearch:", QStringLiteral("Add / Update Movies Automatically…"),
         [](CBEditItemWithOutletsBase& window) { window.showOnlineSearch(); }},
        {"showAutoCapitalization:", QStringLiteral("Auto Capitalization…"),
         [](CBEditItemWithOutletsBase& window) { window.showAutoCapitalization(); }},
        {"showRecognizedArticles:", QStringLiteral("Recognized Articles…"),
         [](CBEditItemWithOutletsBase& window) { window.showRecognizedArticles(); }},
        {"showFolders:", QStringLiteral("Folders…"), [](CBEditItemWithOutletsBase& window) { window.showFolders(); }},
    };
    for (const Shortcut& shortcut : shortcuts) {
        QAction* item = settingsMenu->addAction(shortcut.title);
        item->setObjectName(QString::fromLatin1(shortcut.selector));
        // show is copied into the handler because the array of shortcuts is local and is gone by
        // the time an entry is chosen.
        QObject::connect(item, &QAction::triggered, context_, [this, show = shortcut.show] {
            if (editWindow_) show(*editWindow_);
        });
    }
    settings->setMenu(settingsMenu);
    // With this insert the left end of the row reads Help, Settings, Previous, Update, Next:
    // Update went in at 2 between Previous and Next, and Settings at 1 then moved those three
    // along by one.
    buttons->insertWidget(1, settings);
    // Both buttons come back from one call and share one callback, whose flag tells a missing
    // movie (true) from an error in an existing one (false). updateButtons decides which of them
    // are visible.
    std::tie(reportErrorsButton_, reportMissingButton_) =
        CBEditWindowControls::addReportButtons(panel, buttons, context_, [this](bool isMissing) {
            if (!editWindow_) return;
            if (isMissing)
                editWindow_->reportMissingMovie();
            else
                editWindow_->reportErrorToCore();
        });

    // Undo and Redo outside text fields (which keep their own) act on the document's undo stack while the edit
    // records its changes.
    for (const bool isUndo : {true, false}) {
        auto* action = new QAction(isUndo ? QStringLiteral("Undo") : QStringLiteral("Redo"), panel);
        action->setObjectName(isUndo ? QStringLiteral("undoEdit") : QStringLiteral("redoEdit"));
        // With a standard key, setShortcuts registers all the sequences the platform has for the
        // command, where setShortcut would keep a single one.
        action->setShortcuts(isUndo ? QKeySequence::Undo : QKeySequence::Redo);
        action->setShortcutContext(Qt::WindowShortcut);
        QObject::connect(action, &QAction::triggered, context_, [this, isUndo] {
            if (!editWindow_) return;
            if (isUndo)
                editWindow_->undoEdit();
            else
                editWindow_->redoEdit();
        });
        // No menu holds these actions, so they have to be attached to the panel for their
        // shortcuts to work.
        panel->addAction(action);
    }
    // Needs the labels made by buildTabs, because it replaces the text of labels that already
    // exist. Without registries the built-in captions stay.
    if (const CBRegistries* registries = CBModelEnvironment::registries())
        CBFieldNames::setFieldNames(panel, *registries);
    // Has to follow setFieldNames: it copies the label texts, and run earlier it would give screen
    // readers the built-in caption where the user has set another.
    nameButtonsByTheirCaptions();
    if (auto* title = dynamic_cast<CBClearableTextField*>(widget("titleField"))) title->setIsAutoCapitalisating(true);
    // Takes movieWindow as a function, so that the tabs get the current edit object each time they
    // ask. Until this line castCrew_ is null, which is why other methods test it.
    castCrew_ = std::make_unique<CBEditCastCrewTabs>(
        *this, [this] { return movieWindow(); }, context_);
    castCrew_->buildTab(panel);
    panel->resize(640, 560);
    // The window's first field takes the keys until the person moves elsewhere: typing names the movie.
    if (QWidget* title = widget("titleField")) panel->makeFirstResponder(title);
    if (editWindow_) editWindow_->updateButtons();
}

namespace {

// The year, month and day pop-ups of a date share one caption: each is read with the part it holds.
void nameDatePart(QWidget* control, std::string_view outlet, const char* caption) {
    // Stays empty for outlets that are not part of a date, and the function then returns without
    // naming anything. As an example, movieReleaseYearBox in the row Release Date is named
    // "Release Date, year".
    QString part;
    if (outlet.ends_with("YearBox")) part = QStringLiteral("year");
    if (outlet.ends_with("MonthBox")) part = QStringLiteral("month");
    if (outlet.ends_with("DayBox")) part = QStringLiteral("day");
    if (part.isEmpty() || !control) return;
    const QString name = QStringLiteral("%1, %2").arg(QString::fromUtf8(caption), part);
    control->setAccessibleName(name);
    // In an editable combo box the keyboard focus and the typing belong to the inner line edit, so
    // that has to carry the name as well.
    if (auto* combo = qobject_cast<QComboBox*>(control); combo && combo->lineEdit())
        combo->lineEdit()->setAccessibleName(name);
}

}  // namespace

// Creates the pages in their final order: the four tabs of fieldTabs, then Lists, Discs, Links and
// Images. Within a row the controls come first, because the stepper, the buttons and the caption
// map find them by outlet name once makeControl has recorded them.
void CBEditItemWindow::buildTabs() {
    for (const Tab& tab : fieldTabs()) {
        auto* page = new QWidget;
        auto* form = new QFormLayout(page);
        for (const Row& row : tab.rows) {
            auto* line = new QHBoxLayout;
            // Set when the row holds the votes, which happens in the rating's row. It is kept
            // beyond the inner loop because captions_ is filled after the controls.
            QLabel* votesCaption = nullptr;
            for (const char* outlet : row.outlets) {
                // The votes share the rating's row; their own caption names them apart in the row and in a refusal.
                if (std::string_view(outlet) == "votesTextField") {
                    votesCaption = captionLabel("IMDb Votes", "imdbVotes", page);
                    line->addWidget(votesCaption);
                }
                QWidget* control = makeControl(outlet, page);
                // The buddy can be set only now, as the caption is created before the field it
                // belongs to.
                if (votesCaption && std::string_view(outlet) == "votesTextField") votesCaption->setBuddy(control);
                nameDatePart(control, outlet, row.label);
                line->addWidget(control, 1);
                // Null for outlets without a stepper. It must follow makeControl, since
                // makeStepper looks the field up by name and attaches to it.
                if (QWidget* stepper = makeStepper(outlet, page)) line->addWidget(stepper);
            }
            // Rows whose first outlet has no pick list get null here and no button.
            if (QWidget* editList = editListButton(row.outlets.front(), page)) line->addWidget(editList);
            if (std::string_view(row.outlets.front()) == "titleField")
                if (auto* title = dynamic_cast<CBClearableTextField*>(widget("titleField")))
                    line->addWidget(CBEditWindowControls::capitalizeButton(page, "capitalizeTitle:", title));
            // The window is looked up at the click; the sort title is made by the edit object, not
            // from the text held here.
            if (std::string_view(row.outlets.front()) == "titleSortField")
                line->addWidget(CBEditWindowControls::sortTitleButton(page, context_, [this] {
                    if (CBEditItemWithOutlets* window = movieWindow()) window->makeSortTitle();
                }));
            if (std::string_view(row.outlets.front()) == "imdbUrlTextField" ||
                std::string_view(row.outlets.front()) == "tmdbNumberTextField") {
                // The row's first outlet picks the service once; name, tooltip and click handler
                // all follow this flag.
                const bool imdb = std::string_view(row.outlets.front()) == "imdbUrlTextField";
                auto* open = new QPushButton(QStringLiteral("Open"), page);
                open->setObjectName(imdb ? QStringLiteral("openIMDBWebsite") : QStringLiteral("openTMDBWebsite"));
                open->setToolTip(imdb ? QStringLiteral("Open the IMDb page") : QStringLiteral("Open the TMDb page"));
                open->setAccessibleName(open->toolTip());
                line->addWidget(open);
                // Capturing the bare pointer is enough, because it points to a string in the
                // static table of fieldTabs.
                QObject::connect(open, &QPushButton::clicked, context_, [this, imdb, field = row.outlets.front()] {
                    CBEditItemWithOutlets* window = movieWindow();
                    auto* text = qobject_cast<QLineEdit*>(widget(field));
                    if (!window || !text) return;
                    // The text is read from the field at the click, so an address just typed is
                    // opened even though it has not been stored.
                    if (imdb)
                        window->openIMDBWebsite(text->text().toStdString());
                    else
                        window->openTMDBWebsite(text->text().toStdString());
                });
            }
            if (std::string_view(row.outlets.front()) == "kwoidField") {
                // Kept in a member so that setEditingMultipleValues can disable it.
                clearIdButton_ = new QPushButton(QStringLiteral("Clear ID"), page);
                clearIdButton_->setObjectName(QStringLiteral("clearIdButton"));
                line->addWidget(clearIdButton_);
                QObject::connect(clearIdButton_, &QPushButton::clicked, context_, [this] {
                    if (editWindow_) editWindow_->clearKwoID();
                });
            }
            QLabel* caption = captionLabel(row.label, row.columnKey, page);
            // Outlets that share a row share its caption, so the year, month and day boxes of a
            // date all map to the same label. fieldCaption and nameButtonsByTheirCaptions read
            // this map.
            for (const char* outlet : row.outlets) captions_[outlet] = caption;
            // Must come after the loop above, which has just given the votes the rating's caption.
            // The result is IMDb Rating for ratingTextField and IMDb Votes for votesTextField.
            if (votesCaption) captions_["votesTextField"] = votesCaption;
            form->addRow(caption, line);
        }
        addTab(page, QString::fromUtf8(tab.identifier), QString::fromUtf8(tab.title));
    }
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    int index = 0;
    for (const ListRow& row : kListRows) {
        auto* box = new QVBoxLayout;
        box->addWidget(captionLabel(row.label, row.columnKey, page));
        box->addWidget(makeRelationList(row.listKey, page));
        box->addWidget(listAdders_->makeRow(row.listKey, page));
        // Division gives the row and the remainder the column: Subtitles, at index 5, goes to row
        // 1, column 2, and Tags, at index 8, to row 2, column 2.
        grid->addLayout(box, index / 3, index % 3);
        ++index;
    }
    addTab(page, QStringLiteral("tabLists"), QStringLiteral("Lists"));
    buildDiscsTab();
    addTab(linksTab_->build(), QStringLiteral("tabLinks"), QStringLiteral("Links"));
    // The images tab is wrapped in another page so that the sync check box can sit below it while
    // still being made, loaded and read like the other outlets.
    auto* images = new QWidget;
    auto* imagesLayout = new QVBoxLayout(images);
    // The wrapper adds no margin of its own, so the space around the images is not counted twice.
    imagesLayout->setContentsMargins(0, 0, 0, 0);
    imagesLayout->addWidget(imagesTab_->build(), 1);
    imagesLayout->addWidget(makeControl("syncFrontCoverButton", images));
    addTab(images, QStringLiteral("tabImages"), QStringLiteral("Images"));
}

// Asks CBEditLists whether the outlet has a pick list, and returns null if it has none, so callers
// add the button only on a result. The list's kind goes into the tooltip, which doubles as the
// accessible name.
QWidget* CBEditItemWindow::editListButton(const std::string& outlet, QWidget* parent) {
    const CBEditLists::ComboList* list = CBEditLists::comboList(outlet);
    if (!list) return nullptr;
    auto* button = new QToolButton(parent);
    // Prefixing the outlet gives every button a distinct name, for instance editLookup_seriesBox.
    button->setObjectName(QString::fromStdString("editLookup_" + outlet));
    button->setText(QStringLiteral("Edit…"));
    button->setToolTip(QStringLiteral("Edit the %1 list").arg(QString::fromUtf8(list->kind)));
    button->setAccessibleName(button->toolTip());
    // Without the pick-list manager there is nothing to open.
    button->setVisible(CBEditLists::canOpenEditLookup());
    // The outlet is captured by value, as the parameter is a reference that does not last until
    // the click.
    QObject::connect(button, &QToolButton::clicked, context_, [this, outlet] {
        if (CBEditItemWithOutlets* window = movieWindow())
            (void)CBEditLists::openEditLookupWithComboBox(*window, outlet);
    });
    return button;
}

// Creates an empty list and files it in lists_; fillRelationList adds the rows when the edit
// object reports its proxies. From then on, checking a row is passed straight to the proxy with
// the same number, without waiting for OK to read the controls.
QListWidget* CBEditItemWindow::makeRelationList(const std::string& listKey, QWidget* parent) {
    auto* list = new QListWidget(parent);
    list->setObjectName(QString::fromStdString(listKey));
    lists_[listKey] = list;
    QObject::connect(list, &QListWidget::itemChanged, context_, [this, listKey](QListWidgetItem* item) {
        CBEditItemWithOutlets* window = movieWindow();
        // fillRelationList sets check states itself, and each of those emits itemChanged. Without
        // this test, filling the list would write the states back to the proxies.
        if (filling_ || !window) return;
        const auto& proxies = window->proxies(listKey);
        const int at = lists_[listKey]->row(item);
        // Row and proxy are matched by position alone, so a row beyond the current proxies is
        // ignored rather than used as an index.
        if (at < 0 || static_cast<size_t>(at) >= proxies.size()) return;
        const Qt::CheckState state = item->checkState();
        // Checked, unchecked and partly checked become 1, 0 and -1, the reverse of the mapping in
        // fillRelationList.
        proxies[static_cast<size_t>(at)]->setIsChecked(state == Qt::Checked ? 1 : state == Qt::Unchecked ? 0 : -1);
    });
    return list;
}

// ---- Discs and episodes ----

void CBEditItemWindow::buildDiscsTab() {
    // The order of this page matters in one respect: the handlers use discBar_, episodesTable_ and
    // moveEpisodeToDiscMenu_, and discsChanged takes a non-null discBar_ as the sign that all of
    // them exist.
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* selectorRow = new QHBoxLayout;
    discBar_ = new CBDiscSegmentBar(page);
    discBar_->setObjectName(QStringLiteral("discsSegmentControl"));
    auto* addDisc = new QPushButton(QStringLiteral("Add Disc"), page);
    addDisc->setObjectName(QStringLiteral("addDiscButton"));
    removeDiscButton_ = new QPushButton(QStringLiteral("Remove Disc"), page);
    removeDiscButton_->setObjectName(QStringLiteral("removeDiscButton"));
    selectorRow->addWidget(discBar_, 1);
    selectorRow->addWidget(addDisc);
    selectorRow->addWidget(removeDiscButton_);
    layout->addLayout(selectorRow);
    QObject::connect(discBar_, &QTabBar::currentChanged, context_, [this](int index) {
        CBEditItemWithOutlets* window = movieWindow();
        // Two things have to be kept out here: the changes that discsChanged causes while
        // rebuilding the bar, and index -1, which the bar reports when its last tab is gone.
        if (!filling_ && window && index >= 0) window->chooseDisc(static_cast<size_t>(index));
    });
    QObject::connect(addDisc, &QPushButton::clicked, context_, [this] {
        if (CBEditItemWithOutlets* window = movieWindow()) window->addDisc();
    });
    QObject::connect(removeDiscButton_, &QPushButton::clicked, context_, [this] {
        if (CBEditItemWithOutlets* window = movieWindow()) window->removeDisc();
    });

    auto* form = new QFormLayout;
    QWidget* discTitle = makeControl("discTitleField", page);
    form->addRow(captionLabel("Disc Title", "DiscTitle", page), discTitle);
    // The chosen disc's segment shows its title as it is typed.
    QObject::connect(static_cast<QLineEdit*>(discTitle), &QLineEdit::textEdited, context_, [this](const QString& text) {
        // textEdited reports typing but not setText, so loading a disc does not come through here.
        // A blank title leaves the segment with its last visible text, and with no current segment
        // there is nothing to rename.
        if (!text.trimmed().isEmpty() && discBar_->currentIndex() >= 0)
            discBar_->setTabText(discBar_->currentIndex(), text);
    });
    form->addRow(new QLabel(QStringLiteral("Format"), page), makeControl("discFormatBox", page));
    form->addRow(captionLabel("Storage Slot", "Slot", page), makeControl("discStorageSlotField", page));
    auto* device = new QHBoxLayout;
    // The device box gets a layout of its own to make room for the pick list's Edit button beside
    // it.
    device->addWidget(makeControl("storageDeviceBox", page), 1);
    if (QWidget* editList = editListButton("storageDeviceBox", page)) device->addWidget(editList);
    form->addRow(captionLabel("Storage Device", "StorageDevice", page), device);
    form->addRow(new QLabel(QStringLiteral("Extra Features"), page), makeControl("discExtraFeaturesView", page));
    layout->addLayout(form);

    auto* lists = new QHBoxLayout;
    auto* features = new QVBoxLayout;
    features->addWidget(captionLabel("Features", "Features", page));
    features->addWidget(makeRelationList("featuresProxy", page));
    features->addWidget(listAdders_->makeRow("featuresProxy", page));
    lists->addLayout(features, 1);
    auto* episodes = new QVBoxLayout;
    episodes->addWidget(captionLabel("Episodes", "Episodes", page));
    episodesTable_ = new CBEpisodesTable(page);
    episodesTable_->setObjectName(QStringLiteral("episodesTable"));
    episodes->addWidget(episodesTable_);
    // A drag and Move Up and Move Down place the episodes; their ranks and numbers are stored at once.
    episodesTable_->setReorder([this](const std::vector<size_t>& dropped, size_t row) {
        if (CBEditItemWithOutlets* window = movieWindow())
            episodesPlaced(window->discs().reorderEpisodes(dropped, row));
    });
    auto* buttons = new QHBoxLayout;
    auto* add = new QPushButton(QStringLiteral("Add Episode"), page);
    add->setObjectName(QStringLiteral("addEpisodeButton"));
    auto* editButton = new QPushButton(QStringLiteral("Edit Episode"), page);
    editButton->setObjectName(QStringLiteral("editEpisodeButton"));
    auto* remove = new QPushButton(QStringLiteral("Remove Episode"), page);
    remove->setObjectName(QStringLiteral("removeEpisodeButton"));
    auto* move = new QToolButton(page);
    move->setText(QStringLiteral("Move to Disc"));
    move->setPopupMode(QToolButton::InstantPopup);
    // Left empty here; discsChanged fills it with one entry for each disc.
    moveEpisodeToDiscMenu_ = new QMenu(move);
    moveEpisodeToDiscMenu_->setObjectName(QStringLiteral("moveEpisodeToDiscMenu"));
    move->setMenu(moveEpisodeToDiscMenu_);
    auto* moveUp = new QPushButton(QStringLiteral("Move Up"), page);
    moveUp->setObjectName(QStringLiteral("moveEpisodeUpButton"));
    auto* moveDown = new QPushButton(QStringLiteral("Move Down"), page);
    moveDown->setObjectName(QStringLiteral("moveEpisodeDownButton"));
    for (QWidget* b : std::initializer_list<QWidget*>{add, editButton, remove, move, moveUp, moveDown})
        buttons->addWidget(b);
    // One handler serves both buttons, with the flag captured by value: true moves the selected
    // episodes up, false down.
    for (auto [button, up] : {std::pair{moveUp, true}, std::pair{moveDown, false}})
        QObject::connect(button, &QPushButton::clicked, context_, [this, up] {
            CBEditItemWithOutlets* window = movieWindow();
            if (window) episodesPlaced(window->discs().moveEpisodes(episodesTable_->selectedRows(), up));
        });
    episodes->addLayout(buttons);
    lists->addLayout(episodes, 2);
    layout->addLayout(lists, 1);
    QObject::connect(add, &QPushButton::clicked, context_, [this] { addEpisode(); });
    // Without a current row the table gives -1, which editEpisode rejects.
    QObject::connect(editButton, &QPushButton::clicked, context_,
                     [this] { editEpisode(episodesTable_->currentRow()); });
    QObject::connect(episodesTable_, &QListWidget::itemDoubleClicked, context_,
                     [this](QListWidgetItem* item) { editEpisode(episodesTable_->row(item)); });
    QObject::connect(remove, &QPushButton::clicked, context_, [this] {
        CBEditItemWithOutlets* window = movieWindow();
        // The selection is copied before the removal, because rebuilding the table afterwards
        // discards it.
        const std::vector<size_t> rows = episodesTable_->selectedRows();
        if (!window || rows.empty()) return;
        // The result is the row to choose next; episodesChosenAfter treats a negative one as no
        // row.
        episodesChosenAfter(window->discs().removeEpisodes(rows));
    });
    addTab(page, QStringLiteral("tabEpisodes"), QStringLiteral("Discs"));
}

// Rebuilds the disc bar, the episode table and the Move to Disc menu from the edit object's discs.
// It is the common way to show a changed disc or episode, so the methods that add, move or remove
// first change the data and then call this.
void CBEditItemWindow::discsChanged() {
    CBEditItemWithOutlets* window = movieWindow();
    if (!discBar_ || !window) return;
    CBEditDiscs& discs = window->discs();
    // Removing and adding tabs makes the bar emit currentChanged. Without the flag its handler
    // would choose discs in the middle of the rebuild.
    filling_ = true;
    while (discBar_->count() > 0) discBar_->removeTab(0);
    for (const CBEditDiscs::Disc& disc : discs.discs())
        discBar_->addTab(QString::fromStdString(disc->value("Title").stringValue()));
    // Adding tabs has made the first one current; this restores the disc the edit object has
    // chosen.
    if (!discs.discs().empty()) discBar_->setCurrentIndex(static_cast<int>(discs.chosenIndex()));
    removeDiscButton_->setEnabled(discs.canRemoveDisc());
    // The current row is remembered by number, not by episode. With five episodes and row 4
    // current, a list shortened to four fails the test below, and no row is made current.
    const int row = episodesTable_->currentRow();
    episodesTable_->clear();
    // Both texts go into one arg call, which replaces the two markers together. Chained calls
    // would treat a "%2" inside the first text as the marker.
    for (const CBEditDiscs::Episode& episode : discs.episodes())
        episodesTable_->addItem(
            QStringLiteral("%1  %2").arg(QString::fromStdString(episode->value("SequenceNumber").stringValue()),
                                         QString::fromStdString(episode->value("Title").stringValue())));
    if (row >= 0 && row < episodesTable_->count()) episodesTable_->setCurrentRow(row);
    // Clearing drops the old entries, whose captured numbers may no longer match the discs.
    moveEpisodeToDiscMenu_->clear();
    // The entry remembers the disc's index, not the disc. That holds as long as discsChanged runs
    // after each change to the discs.
    for (size_t i = 0; i < discs.discs().size(); ++i) {
        QAction* item =
            moveEpisodeToDiscMenu_->addAction(QString::fromStdString(discs.discs()[i]->value("Title").stringValue()));
        QObject::connect(item, &QAction::triggered, context_, [this, i] {
            CBEditItemWithOutlets* w = movieWindow();
            const std::vector<size_t> rows = episodesTable_->selectedRows();
            if (!w || rows.empty()) return;
            // Moving to the disc shown moves nothing, and the selection stays.
            if (i == w->discs().chosenIndex()) {
                w->discs().moveEpisodesToDisc(rows, i);
                // Rebuilds the table and selects the same rows again, which a plain rebuild would
                // not do for several selected episodes.
                episodesPlaced(rows);
                return;
            }
            episodesChosenAfter(w->discs().moveEpisodesToDisc(rows, i));
        });
    }
    filling_ = false;
}

// For changes that keep the episodes on this disc. An empty list means that nothing was moved, and
// the table is left alone. The rebuild comes first, since the rows count in the new order.
void CBEditItemWindow::episodesPlaced(const std::vector<size_t>& rows) {
    if (rows.empty()) return;
    discsChanged();
    episodesTable_->selectRows(rows);
}

// For changes that take episodes off the shown disc, by removal or a move to another one.
void CBEditItemWindow::episodesChosenAfter(std::ptrdiff_t row) {
    discsChanged();
    // discsChanged puts the old row number back, which may now be a different episode; that choice
    // is dropped before the proper row is set.
    episodesTable_->clearSelection();
    if (row >= 0) episodesTable_->setCurrentRow(static_cast<int>(row));
}

// The new episode is created in the data first and the panel then edits it. Cancel therefore has
// to learn that it is new, which isAddingEpisode_ records until the panel closes.
void CBEditItemWindow::addEpisode() {
    CBEditItemWithOutlets* window = movieWindow();
    if (!window) return;
    CBEditDiscs::Episode episode = window->discs().addEpisode();
    if (!episode) return;
    // Lists the new episode before its row can be chosen on the next line, where it is taken to be
    // the last one.
    discsChanged();
    episodesTable_->setCurrentRow(episodesTable_->count() - 1);
    isAddingEpisode_ = true;
    showEpisode(episode);
    // Blocks until the panel is closed, and then resets the flag and the edited episode.
    runEpisodePanel();
}

void CBEditItemWindow::editEpisode(int row) {
    CBEditItemWithOutlets* window = movieWindow();
    // Covers the -1 of an empty selection as well as a row past the end. The sign is tested first,
    // because the cast would turn -1 into a huge number.
    if (!window || row < 0 || static_cast<size_t>(row) >= window->discs().episodes().size()) return;
    episodesTable_->setCurrentRow(row);
    // Marks the episode as an existing one, so that Cancel does not treat it as newly added.
    isAddingEpisode_ = false;
    showEpisode(window->discs().episodes()[static_cast<size_t>(row)]);
    runEpisodePanel();
}

// Points the panel at an episode, whether it is still hidden or already open after Previous or
// Next. The panel has to be built first, so that its outlets exist when beginEpisode starts the
// edit.
void CBEditItemWindow::showEpisode(const CBEditDiscs::Episode& episode) {
    buildEpisodePanel();
    editedEpisode_ = episode;
    if (CBEditItemWithOutlets* window = movieWindow()) window->beginEpisode(episode);
    // The title comes all selected, so that typing replaces "Untitled Episode"; a hidden panel gives the field
    // the focus as it opens.
    if (auto* title = qobject_cast<QLineEdit*>(widget("episodeTitleField"))) {
        title->setFocus(Qt::OtherFocusReason);
        title->selectAll();
    }
}

void CBEditItemWindow::runEpisodePanel() {
    // exec is already running for a visible panel, and a second, nested call must not be started.
    if (episodePanel_->isVisible()) return;
    episodePanel_->exec();
    // Reached after OK as well as after Cancel. Dropping the episode here makes episodeNext do
    // nothing until another one is shown.
    editedEpisode_ = nullptr;
    isAddingEpisode_ = false;
    // Titles and numbers may have changed in the panel, and the table shows copies of them as
    // text.
    discsChanged();
}

void CBEditItemWindow::nameButtonsByTheirCaptions() {
    // A check box without a title of its own ("Seen It") is named by the caption beside it, so a screen reader
    // says what it is.
    for (const auto& [outlet, caption] : captions_) {
        // Outlets that are not buttons, or have no widget, give null and are passed over.
        auto* button = qobject_cast<QAbstractButton*>(widget(outlet));
        // A button with a text keeps it: the TV Series check box shares the Color row and would
        // otherwise be announced as Color.
        if (button && caption && button->text().isEmpty()) button->setAccessibleName(caption->text());
    }
}

void CBEditItemWindow::buildEpisodePanel() {
    // Built on first use and then reused for every episode, so contents and focus are set anew in
    // showEpisode.
    if (episodePanel_) return;
    episodePanel_ = new QDialog(window_);
    episodePanel_->setObjectName(QStringLiteral("editEpisodePanel"));
    episodePanel_->setWindowTitle(QStringLiteral("Episode"));
    auto* layout = new QVBoxLayout(episodePanel_);
    auto* form = new QFormLayout;
    // The same idea as fieldTabs, but these captions carry no column key and so stay as written
    // here.
    const std::pair<const char*, std::vector<const char*>> rows[] = {
        {"Title", {"episodeTitleField"}},
        {"Running Time", {"episodeRunningTimeField"}},
        {"IMDb Number", {"episodeImdbNumberTextField"}},
        {"IMDb URL", {"episodeImdbUrlTextField"}},
        {"Movie File", {"episodeMovieUrlField"}},
        {"URL", {"episodeUrlField"}},
        {"Image URL", {"episodeImageUrlField"}},
        {"First Aired", {"episodeFirstAirYearBox", "episodeFirstAirMonthBox", "episodeFirstAirDayBox"}},
        {"Seen It", {"episodeSeenItButton"}},
        {"Viewing Date", {"episodeViewingYearBox", "episodeViewingMonthBox", "episodeViewingDayBox"}},
        {"Seen Where", {"episodeSeenWhereField"}},
        {"Plot", {"episodePlotView"}},
    };
    for (const auto& [label, outlets] : rows) {
        auto* line = new QHBoxLayout;
        for (const char* outlet : outlets) {
            // Episode controls go into the same outlets_ map as the window's own, so loading and
            // reading handle them alike once the panel exists.
            line->addWidget(makeControl(outlet, episodePanel_), 1);
            if (QWidget* stepper = makeStepper(outlet, episodePanel_)) line->addWidget(stepper);
        }
        if (std::string_view(outlets.front()) == "episodeTitleField")
            if (auto* title = dynamic_cast<CBClearableTextField*>(widget("episodeTitleField")))
                line->addWidget(
                    CBEditWindowControls::capitalizeButton(episodePanel_, "capitalizeEpisodeTitle:", title));
        // The addresses open beside their fields: pages over http(s), the movie file through the file opener.
        const std::string first = outlets.front();
        if (first == "episodeImdbUrlTextField" || first == "episodeUrlField" || first == "episodeImageUrlField" ||
            first == "episodeMovieUrlField") {
            auto* open = new QToolButton(episodePanel_);
            open->setText(QStringLiteral("Open"));
            open->setObjectName(QString::fromStdString(first + "Open"));
            line->addWidget(open);
            if (first == "episodeMovieUrlField")
                CBEditWindowControls::addMovieFileButtons(episodePanel_, line, static_cast<QLineEdit*>(widget(first)),
                                                          context_);
            QObject::connect(open, &QToolButton::clicked, context_, [this, first] {
                // Takes what the field holds at the click, stored or not, without surrounding
                // spaces. A field with nothing but spaces opens nothing.
                const std::string text = static_cast<QLineEdit*>(widget(first))->text().trimmed().toStdString();
                if (text.empty()) return;
                if (first == "episodeMovieUrlField")
                    CBEditItemWithOutlets::openEpisodeMovieFile(text);
                else
                    CBEditItemWithOutlets::openEpisodeAddress(text);
            });
        }
        auto* caption = new QLabel(QString::fromUtf8(label), episodePanel_);
        for (const char* outlet : outlets) captions_[outlet] = caption;
        form->addRow(caption, line);
    }
    // The second call, after the one in makeWindow, is needed for the episode's Seen It box, which
    // did not exist then. Repeating it for the other buttons just sets the same names again.
    nameButtonsByTheirCaptions();
    layout->addLayout(form);
    if (castCrew_) castCrew_->buildEpisodeTables(episodePanel_, layout);
    if (auto* title = dynamic_cast<CBClearableTextField*>(widget("episodeTitleField")))
        title->setIsAutoCapitalisating(true);
    auto* buttons = CBDialogButtons::addOkCancelRow(
        episodePanel_, layout, context_,
        [this] {
            CBEditItemWithOutlets* window = movieWindow();
            // A refused commit leaves the panel open with what was typed.
            if (!window || !window->commitEpisode(editedEpisode_, true)) return;
            episodePanel_->accept();
        },
        [this] {
            // The flag lets the edit object tell a cancelled new episode from a cancelled change
            // to an existing one.
            if (CBEditItemWithOutlets* window = movieWindow()) window->cancelEpisode(editedEpisode_, isAddingEpisode_);
            episodePanel_->reject();
        });
    auto* previous = new QPushButton(QStringLiteral("Previous"), episodePanel_);
    previous->setObjectName(QStringLiteral("previousEpisodeButton"));
    auto* next = new QPushButton(QStringLiteral("Next"), episodePanel_);
    next->setObjectName(QStringLiteral("nextEpisodeButton"));
    buttons->insertWidget(0, previous);
    buttons->insertWidget(1, next);
    QObject::connect(previous, &QPushButton::clicked, context_, [this] { episodeNext(false); });
    QObject::connect(next, &QPushButton::clicked, context_, [this] { episodeNext(true); });
}

// Stores the episode being edited and moves to its neighbour without closing the panel. If the
// commit is refused, the panel stays on the same episode.
void CBEditItemWindow::episodeNext(bool next) {
    CBEditItemWithOutlets* window = movieWindow();
    if (!window || !editedEpisode_) return;
    // Remembered because the flag is cleared below: once committed, the episode is no longer a new
    // one that Cancel may treat as such.
    const bool wasAdding = isAddingEpisode_;
    if (!window->commitEpisode(editedEpisode_, false)) return;
    const auto& episodes = window->discs().episodes();
    // The position is looked up in the disc's episodes and kept as a signed number, so that one
    // step before the first gives -1 instead of wrapping round.
    auto at = std::find(episodes.begin(), episodes.end(), editedEpisode_) - episodes.begin();
    isAddingEpisode_ = false;
    // With three episodes and the last one being added, at is 2 and 2 + 1 >= 3, so Next makes a
    // fourth. When an existing last episode is edited, wasAdding is false and no episode is made.
    if (next && wasAdding && static_cast<size_t>(at) + 1 >= episodes.size()) {
        // Past the last row while adding: another new episode.
        CBEditDiscs::Episode added = window->discs().addEpisode();
        // The table must contain the new episode before its last row can be made current.
        discsChanged();
        episodesTable_->setCurrentRow(episodesTable_->count() - 1);
        isAddingEpisode_ = true;
        showEpisode(added);
        return;
    }
    // From row 1, Next aims at 2 and Previous at 0.
    const auto target = next ? at + 1 : at - 1;
    if (target < 0 || static_cast<size_t>(target) >= episodes.size()) {
        // There is no neighbour on that side. The episode has just been committed, so its edit is
        // begun again to let the person go on with it.
        showEpisode(editedEpisode_);
        return;
    }
    episodesTable_->setCurrentRow(static_cast<int>(target));
    showEpisode(episodes[static_cast<size_t>(target)]);
}

void CBEditItemWindow::addTab(QWidget* tab, const QString& identifier, const QString& title) {
    // removeTabsOfMultipleEdit recognises pages by this name, not by title or position.
    tab->setObjectName(identifier);
    tabs_->addTab(tab, title);
}

// Chooses the widget class from the outlet's name and records widget and kind together in
// outlets_. The order of the tests counts: exact names precede the endings they would also match,
// and PopupButton is tested before Button, since layersPopupButton ends in both. Names that match
// nothing become a clearable text field. The recorded kind must fit the class made, because
// readControl and showControl cast by it without checking.
QWidget* CBEditItemWindow::makeControl(const std::string& outlet, QWidget* parent) {
    Kind kind = Kind::Text;
    QWidget* made = nullptr;
    if (outlet == "kwoidField" || outlet == "lastModifiedField") {
        auto* field = new QLineEdit(parent);
        field->setReadOnly(true);
        kind = Kind::ReadOnly;
        made = field;
    } else if (outlet == "storageDeviceBox") {
        // Not of the clearable family: a disc is never edited with others.
        kind = Kind::Combo;
        made = new CBAutocompleteComboBox(parent);
    } else if (endsWith(outlet, "Box")) {
        kind = Kind::Combo;
        auto* box = new CBClearableComboBox(parent);
        // The three parts of a date say which is which, as the user-defined dates do.
        if (endsWith(outlet, "YearBox")) box->lineEdit()->setPlaceholderText(QStringLiteral("yyyy"));
        if (endsWith(outlet, "MonthBox")) box->lineEdit()->setPlaceholderText(QStringLiteral("m"));
        if (endsWith(outlet, "DayBox")) box->lineEdit()->setPlaceholderText(QStringLiteral("d"));
        made = box;
    } else if (outlet == "indexField" || outlet == "quantityField" || outlet == "runningTimeField" ||
               outlet == "votesTextField" || outlet == "chaptersField" || outlet == "episodeRunningTimeField") {
        kind = Kind::Whole;
        made = new CBClearableTextIntField(parent);
    } else if (outlet == "purchasePriceTextField" || outlet == "currentValueTextField") {
        kind = Kind::Money;
        auto* price = new CBClearableTextValueField(parent);
        // An empty price shows how one is written here: 0 with two decimals in the person's locale.
        price->setPlaceholderText(QLocale().toString(0.0, 'f', 2));
        made = price;
    } else if (endsWith(outlet, "View")) {
        kind = Kind::TextView;
        made = new CBClearableTextView(parent);
    } else if (endsWith(outlet, "PopupButton")) {
        kind = Kind::PopUp;
        made = new QComboBox(parent);
    } else if (endsWith(outlet, "Button")) {
        kind = Kind::Check;
        // Other check boxes start without a text and take their spoken name from the row's caption
        // later.
        const QString caption = outlet == "isTVSeriesButton"       ? QStringLiteral("TV Series")
                                : outlet == "syncFrontCoverButton" ? QStringLiteral("Sync Front Cover")
                                                                   : QString();
        auto* box = new QCheckBox(caption, parent);
        made = box;
    } else if (outlet == "collectionStatusMatrix1" || outlet == "colorMatrix" || outlet == "ratingIndicator") {
        kind = Kind::Choice;
        auto* choice = new QComboBox(parent);
        if (outlet == "ratingIndicator") {
            // The rating is both the visible text and the item's data; it is the data that is read
            // and searched for.
            for (int rating = 0; rating <= kHighestRating; ++rating) choice->addItem(QString::number(rating), rating);
        } else {
            // Copying either table into a vector gives both branches of the choice the same type,
            // which two arrays of different length do not have.
            for (const auto& [tag, title] :
                 outlet == "colorMatrix" ? std::vector(std::begin(kColors), std::end(kColors))
                                         : std::vector(std::begin(kCollectionStatuses), std::end(kCollectionStatuses)))
                choice->addItem(QString::fromUtf8(title), tag);
        }
        made = choice;
    } else {
        made = new CBClearableTextField(parent);
    }
    made->setObjectName(QString::fromStdString(outlet));
    // From here on widget() finds the control. Using the same outlet name twice would replace the
    // earlier entry and leave that widget unread.
    outlets_[outlet] = Outlet{kind, made};
    // The titles refuse to end empty; OK then says why.
    if (outlet == "titleField" || outlet == "discTitleField" || outlet == "episodeTitleField")
        static_cast<QLineEdit*>(made)->setValidator(CBFormatterValidator::noEmptyText(made));

    // The automations of seen-it and the viewing date.
    if (auto* movie = outlet == "ratingIndicator" ? static_cast<QComboBox*>(made) : nullptr)
        QObject::connect(movie, &QComboBox::activated, context_, [this] {
            if (CBEditItemWithOutlets* window = movieWindow()) window->ratingChanged();
        });
    if (outlet == "seenItButton" || outlet == "episodeSeenItButton")
        QObject::connect(static_cast<QCheckBox*>(made), &QCheckBox::clicked, context_, [this, outlet] {
            CBEditItemWithOutlets* window = movieWindow();
            if (!window) return;
            if (outlet == "seenItButton")
                window->readItSeenItChanged();
            else
                window->episodeReadItSeenItChanged();
        });
    if (outlet.starts_with("viewing") || outlet.starts_with("episodeViewing"))
        QObject::connect(static_cast<QComboBox*>(made), &QComboBox::editTextChanged, context_, [this, outlet] {
            CBEditItemWithOutlets* window = movieWindow();
            // editTextChanged is emitted for changes made by code too, so the dates put in by
            // controlsLoaded have to be told apart from typing.
            if (window && !filling_) window->readSeenDateChanged(outlet);
        });
    return made;
}

// Returns null for outlets outside the table and for fields that are not whole number fields, so
// the votes, though a whole number, get no stepper. The field has to exist already, as it is found
// by name.
QWidget* CBEditItemWindow::makeStepper(const std::string& fieldOutlet, QWidget* parent) {
    static const std::map<std::string, std::string, std::less<>> kSteppers = {
        {"indexField", "indexStepper"},
        {"quantityField", "quantityStepper"},
        {"runningTimeField", "runningTimeStepper"},
        {"chaptersField", "chaptersStepper"},
        {"episodeRunningTimeField", "episodeRunningTimeStepper"},
    };
    auto found = kSteppers.find(fieldOutlet);
    auto* field = dynamic_cast<CBClearableTextIntField*>(widget(fieldOutlet));
    if (found == kSteppers.end() || !field) return nullptr;
    auto* stepper = new CBStepper(parent);
    stepper->setObjectName(QString::fromStdString(found->second));
    field->attachStepper(stepper);
    return stepper;
}

void CBEditItemWindow::setWindowTitle(const std::string& title) {
    if (window_) window_->setWindowTitle(QString::fromStdString(title));
}

void CBEditItemWindow::orderOut() {
    if (window_) window_->hide();
}

void CBEditItemWindow::beginSheetWindow() {
    if (!window_) return;
    centerWindowOnMainWindow(window_);
    // Set before show, because Qt does not apply a change of modality to a window that is already
    // visible.
    window_->setWindowModality(Qt::WindowModal);
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void CBEditItemWindow::endSheetWindow() { orderOut(); }

// Null for an unknown outlet, and for the episode outlets until their panel has been built. The
// lookup uses find, so asking does not add an empty entry.
QWidget* CBEditItemWindow::widget(const std::string& outlet) const {
    auto found = outlets_.find(outlet);
    return found == outlets_.end() ? nullptr : found->second.widget;
}

// Null for keys whose list was not made by makeRelationList.
QListWidget* CBEditItemWindow::relationList(const std::string& listKey) const {
    auto found = lists_.find(listKey);
    return found == lists_.end() ? nullptr : found->second;
}

// ---- Controls ----

CBControlValue& CBEditItemWindow::control(const std::string& outlet) { return values_[outlet]; }

// Turns the state of one widget into text, plus the clear flag where the widget has one. The casts
// rely on the kind recorded by makeControl. Kinds without a clear choice leave the flag as it was.
void CBEditItemWindow::readControl(const std::string& outlet, const Outlet& o, CBControlValue& value) const {
    (void)outlet;
    switch (o.kind) {
        case Kind::Text: {
            auto* field = static_cast<CBClearableTextField*>(o.widget);
            value.text = field->text().toStdString();
            value.clearFlag = field->isClearMultipleValuesSet();
            break;
        }
        case Kind::ReadOnly: value.text = static_cast<QLineEdit*>(o.widget)->text().toStdString(); break;
        case Kind::Combo: {
            value.text = static_cast<QComboBox*>(o.widget)->currentText().toStdString();
            auto* clearable = dynamic_cast<CBClearableComboBox*>(o.widget);
            // The storage device box is a combo box of another class; the cast then gives null and
            // the flag becomes false.
            value.clearFlag = clearable && clearable->isClearMultipleValuesSet();
            break;
        }
        case Kind::Whole: {
            auto* field = static_cast<CBClearableTextIntField*>(o.widget);
            value.text = field->text().toStdString();
            value.clearFlag = field->isClearMultipleValuesSet();
            break;
        }
        case Kind::Money: {
            auto* field = static_cast<CBClearableTextValueField*>(o.widget);
            value.text = field->text().toStdString();
            value.clearFlag = field->isClearMultipleValuesSet();
            break;
        }
        case Kind::TextView: {
            auto* view = static_cast<CBClearableTextView*>(o.widget);
            value.text = view->toPlainText().toStdString();
            value.clearFlag = view->isClearMultipleValuesSet();
            break;
        }
        case Kind::Check: {
            Qt::CheckState state = static_cast<QCheckBox*>(o.widget)->checkState();
            // -1 is the partly checked state, shown in a multiple edit.
            value.text = state == Qt::Checked ? "1" : state == Qt::Unchecked ? "0" : "-1";
            break;
        }
        case Kind::Choice: {
            auto* choice = static_cast<QComboBox*>(o.widget);
            // No selection: -1 leaves a multiple edit's items; a single edit writes nothing for an empty text.
            if (choice->currentIndex() < 0)
                value.text = multiple_ ? "-1" : "";
            else
                value.text = std::to_string(choice->currentData().toInt());
            break;
        }
        case Kind::PopUp: value.text = static_cast<QComboBox*>(o.widget)->currentText().toStdString(); break;
    }
}

// The reverse of readControl. It is called with filling_ raised, as several of these setters emit
// the same signals as typing does.
void CBEditItemWindow::showControl(const std::string& outlet, const Outlet& o, const CBControlValue& value) {
    const QString text = QString::fromStdString(value.text);
    CBEditItemWithOutlets* window = movieWindow();
    const CBEditItemWithOutlets::Field* field = fieldOf(outlet);
    switch (o.kind) {
        case Kind::Text: {
            auto* edit = static_cast<CBClearableTextField*>(o.widget);
            edit->setText(text);
            edit->setClearAll(value.clearFlag);
            break;
        }
        case Kind::ReadOnly: static_cast<QLineEdit*>(o.widget)->setText(text); break;
        case Kind::Combo: {
            auto* box = static_cast<QComboBox*>(o.widget);
            // Names are fetched afresh each time, so changes to the pick list appear at the next
            // load.
            box->clear();
            if (window)
                for (const std::string& name : window->comboNames(outlet)) box->addItem(QString::fromStdString(name));
            // Must follow the names: the first item added to an empty combo box becomes current
            // and puts its own text in the edit field.
            box->setEditText(text);
            if (auto* clearable = dynamic_cast<CBClearableComboBox*>(box)) clearable->setClearAll(value.clearFlag);
            break;
        }
        case Kind::Whole: {
            auto* edit = static_cast<CBClearableTextIntField*>(o.widget);
            edit->setCurrentValue(platform::integerFromText(value.text));
            // A movie without the number shows an empty field, not 0.
            if (value.text.empty()) edit->clear();
            edit->setClearAll(value.clearFlag);
            break;
        }
        case Kind::Money: {
            auto* edit = static_cast<CBClearableTextValueField*>(o.widget);
            edit->setText(text);
            edit->setClearAll(value.clearFlag);
            // The value carries its own mark for a price that could not be accepted, and the field
            // shows it.
            edit->setInvalid(value.invalid);
            break;
        }
        case Kind::TextView: {
            auto* view = static_cast<CBClearableTextView*>(o.widget);
            view->setPlainText(text);
            view->setClearAll(value.clearFlag);
            break;
        }
        case Kind::Check: {
            auto* box = static_cast<QCheckBox*>(o.widget);
            // Only a multiple edit offers the third state to the user. In a single edit, clicking
            // switches between checked and unchecked.
            box->setTristate(multiple_);
            // Anything other than "1" and "-1" counts as unchecked, an empty text included.
            box->setCheckState(value.text == "1"    ? Qt::Checked
                               : value.text == "-1" ? Qt::PartiallyChecked
                                                    : Qt::Unchecked);
            // A multiple edit cannot sync its front covers.
            if (outlet == "syncFrontCoverButton") box->setVisible(!multiple_);
            break;
        }
        case Kind::Choice: {
            auto* choice = static_cast<QComboBox*>(o.widget);
            // An empty text selects nothing, and so does a number without an item, because
            // findData then returns -1. readControl has its own answer for that state.
            choice->setCurrentIndex(
                value.text.empty() ? -1 : choice->findData(static_cast<int>(platform::integerFromText(value.text))));
            break;
        }
        case Kind::PopUp: {
            auto* popUp = static_cast<QComboBox*>(o.widget);
            popUp->clear();
            // The names are looked up by the field's key, so an outlet missing from the field
            // table gets an empty pop-up.
            if (window && field)
                for (const std::string& name : window->pickListNames(field->key))
                    popUp->addItem(QString::fromStdString(name));
            // Chosen once the items are in.
            CBEditWindowControls::selectLater(popUp, text);
            break;
        }
    }
}

void CBEditItemWindow::willReadControls() {
    // Goes through all recorded widgets, the episode panel's included once built, and creates the
    // entry in values_ where there was none.
    for (const auto& [outlet, o] : outlets_) readControl(outlet, o, values_[outlet]);
    if (castCrew_) castCrew_->willReadControls();
}

// Shows what the edit object has put into values_ through control().
void CBEditItemWindow::controlsLoaded() {
    filling_ = true;
    for (const auto& [outlet, o] : outlets_) {
        auto value = values_.find(outlet);
        // An outlet without a value keeps what its widget shows now.
        if (value != values_.end()) showControl(outlet, o, value->second);
    }
    filling_ = false;
    if (editWindow_) setNavigationEnabled(editWindow_->canDoNextItem(), editWindow_->canDoPrevItem());
}

void CBEditItemWindow::restoreResponder() {
    if (auto* panel = dynamic_cast<CBPanel*>(window_.data())) panel->restoreResponder();
}

void CBEditItemWindow::setEditingMultipleValues(bool multiple) {
    // Set before anything else: showControl, readControl and fillRelationList consult it, so this
    // method has to run before the values and lists are loaded.
    multiple_ = multiple;
    // The on-line id is cleared one item at a time.
    if (clearIdButton_) clearIdButton_->setEnabled(!multiple);
    for (const auto& [outlet, o] : outlets_) {
        switch (o.kind) {
            case Kind::Text: static_cast<CBClearableTextField*>(o.widget)->setIsEditingMultipleValues(multiple); break;
            case Kind::Combo:
                if (auto* clearable = dynamic_cast<CBClearableComboBox*>(o.widget))
                    clearable->setIsEditingMultipleValues(multiple);
                break;
            case Kind::Whole:
                static_cast<CBClearableTextIntField*>(o.widget)->setIsEditingMultipleValues(multiple);
                break;
            case Kind::Money:
                static_cast<CBClearableTextValueField*>(o.widget)->setIsEditingMultipleValues(multiple);
                break;
            case Kind::TextView:
                static_cast<CBClearableTextView*>(o.widget)->setIsEditingMultipleValues(multiple);
                break;
            // The other kinds have no clear choice to switch on; check boxes get their third state
            // in showControl.
            default: break;
        }
    }
    imagesTab_->setEditingMultipleValues(multiple);
    if (castCrew_) castCrew_->setEditingMultipleValues(multiple);
    // The tabs are taken out and not put back by a later call with false.
    if (multiple) removeTabsOfMultipleEdit();
}

void CBEditItemWindow::removeTabsOfMultipleEdit() {
    // Goes from the end so that a removal does not shift the tabs still to be looked at: with
    // Discs at 5 and Links at 6, taking out 6 leaves 5 where it was.
    for (int i = tabs_->count() - 1; i >= 0; --i) {
        const QString identifier = tabs_->widget(i)->objectName();
        // removeTab takes the page out of the tab bar without deleting it, so the pointers kept in
        // outlets_ and lists_ stay valid.
        if (identifier == QLatin1String("tabEpisodes") || identifier == QLatin1String("tabLinks")) tabs_->removeTab(i);
    }
}

void CBEditItemWindow::showMultipleEditHelp(bool shown) {
    for (QLabel* line : helpLines_) line->setVisible(shown);
}

void CBEditItemWindow::proxiesChanged(const std::string& listKey) {
    // The key may belong to the links or to cast and crew, which have no list here. The test also
    // keeps the lookup in fillRelationList from adding a null entry.
    if (lists_.count(listKey)) fillRelationList(listKey);
    linksTab_->proxiesChanged(listKey);
    if (castCrew_) castCrew_->listChanged(listKey);
}

void CBEditItemWindow::imagesChanged(int64_t kind) { imagesTab_->imagesChanged(kind); }

// Expects a key that is present in lists_; proxiesChanged makes sure of that.
void CBEditItemWindow::fillRelationList(const std::string& listKey) {
    QListWidget* list = lists_[listKey];
    CBEditItemWithOutlets* window = movieWindow();
    filling_ = true;
    list->clear();
    if (window) {
        for (const CBProxyPtr& proxy : window->proxies(listKey)) {
            platform::ObjectPtr value = proxy->lastManagedItem();
            // A row is added even for a proxy without an item, with an empty text. Skipping it
            // would shift the later rows against the proxies, which the list's handler matches by
            // row number.
            auto* item = new QListWidgetItem(
                QString::fromStdString(value ? value->valueForKey("DisplayName").stringValue() : std::string()), list);
            Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsUserCheckable;
            // Lets the user return a row to the partly checked state, which in a multiple edit
            // stands apart from checked and unchecked.
            if (multiple_) flags |= Qt::ItemIsUserTristate;
            item->setFlags(flags);
            const int8_t checked = proxy->isChecked();
            // 1 and 0 map to checked and unchecked, and other values, such as the -1 stored by the
            // list's handler, to partly checked.
            item->setCheckState(checked == 1 ? Qt::Checked : checked == 0 ? Qt::Unchecked : Qt::PartiallyChecked);
        }
    }
    filling_ = false;
}

void CBEditItemWindow::setNavigationEnabled(bool next, bool previous) {
    // The button pointers are tested because this may be called before the window is built.
    if (nextButton_) nextButton_->setEnabled(next);
    if (previousButton_) previousButton_->setEnabled(previous);
}

namespace {
// The help pages of the help button ("editing.html", "addmanual.html").
constexpr int64_t kHelpEditing = 10;
constexpr int64_t kHelpAddManually = 7;
}  // namespace

void CBEditItemWindow::updateButtons(bool showReportErrors, bool showReportMissing) {
    if (reportErrorsButton_) reportErrorsButton_->setVisible(showReportErrors);
    if (reportMissingButton_) reportMissingButton_->setVisible(showReportMissing);
    if (updateButton_) updateButton_->setEnabled(editWindow_ && editWindow_->canUpdateItem());
    if (helpButton_) {
        platform::ObjectPtr item = editWindow_ ? editWindow_->lastSelected() : nullptr;
        // A movie just made by hand is recognised by its stored title. Once the title stored is a
        // different one, the help button leads to the editing page.
        const bool added = item && item->valueForKey("Title").stringValue() == "Untitled Movie";
        // Stored as qlonglong, which the click handler reads back with toLongLong.
        helpButton_->setProperty("tag", QVariant::fromValue<qlonglong>(added ? kHelpAddManually : kHelpEditing));
    }
}

// Gives the label's text as it reads in a sentence, for messages about a field. "&Title:" becomes
// "Title".
std::string CBEditItemWindow::fieldCaption(const std::string& outlet) const {
    auto found = captions_.find(outlet);
    // An outlet without a caption is reported under its own name, so the result is not empty
    // merely because the label is missing.
    if (found == captions_.end() || !found->second) return outlet;
    QString caption = found->second->text();
    // The ampersand marks a keyboard shortcut in a Qt label and is not part of the words.
    caption.remove(QLatin1Char('&'));
    if (caption.endsWith(QLatin1Char(':'))) caption.chop(1);
    return caption.trimmed().toStdString();
}

void CBEditItemWindow::revealControl(const std::string& outlet) {
    QWidget* control = widget(outlet);
    if (!control) return;
    // Turns to the page that contains the control, however deeply nested. A control of the episode
    // panel lies on none of the pages, so the current tab stays.
    for (int i = 0; tabs_ && i < tabs_->count(); ++i)
        if (tabs_->widget(i)->isAncestorOf(control)) tabs_->setCurrentIndex(i);
    // After the tab is switched, since a control on a hidden page cannot take the keys. The
    // contents are then selected so that typing replaces them.
    control->setFocus(Qt::OtherFocusReason);
    if (auto* line = qobject_cast<QLineEdit*>(control)) line->selectAll();
    // The earlier cast fails for a combo box, whose text sits in an inner line edit that has to be
    // selected instead.
    if (auto* box = qobject_cast<QComboBox*>(control); box && box->lineEdit()) box->lineEdit()->selectAll();
}

std::optional<std::string> CBEditItemWindow::userDefinedFieldsRefusal() {
    // No value means that there is nothing to refuse, which is also the answer before the fields
    // are built.
    return userDefined_ ? userDefined_->refusal() : std::nullopt;
}

CBUserDefinedTabViewItem* CBEditItemWindow::udfTab() const { return userDefined_ ? userDefined_->tab() : nullptr; }

void CBEditItemWindow::beginUserDefinedFields(const std::vector<platform::ObjectPtr>& items, bool multiple) {
    // Like the load, save and end calls below, this is passed on if the fields exist and is
    // otherwise ignored.
    if (userDefined_) userDefined_->begin(items, multiple);
}

void CBEditItemWindow::loadUserDefinedFields() {
    if (userDefined_) userDefined_->load();
}

void CBEditItemWindow::saveUserDefinedFields() {
    if (userDefined_) userDefined_->save();
}

void CBEditItemWindow::endUserDefinedFields() {
    if (userDefined_) userDefined_->end();
}

void CBEditItemWindow::showBarcode(const std::string& barcode) {
    // Stored before the widget is looked up, so the barcode is kept even without a window and is
    // shown by the next controlsLoaded.
    values_["barcodeTextField"].text = barcode;
    auto* field = static_cast<CBClearableTextField*>(widget("barcodeTextField"));
    if (!field) return;
    field->setText(QString::fromStdString(barcode));
    // Edition is the third page after Main (0) and Personal (1). Tabs removed for a multiple edit
    // come later and do not shift it, but a page inserted before it would require another number.
    tabs_->setCurrentIndex(2);
    field->setFocus();
}

}  // namespace trovex::ui
