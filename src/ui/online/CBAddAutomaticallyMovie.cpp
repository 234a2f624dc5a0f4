/*
 * Runs the window that searches for movies on-line and adds those found, over five toolbar items:
 * 1 to 3 share one search pane and controller, 4 and 5 have a list pane and controller each. The
 * selected index decides currentTab(), through which results are read and added. Searches report
 * back through searchDidStartSearching and searchDidFinish, which set the status strip and refresh
 * the results; adding goes through one pipeline() with a progress sheet. What windowWillClose
 * stores, such as the queues, the last tab and the frames, is read back when the window is built
 * and shown.
 */
#include "ui/online/CBAddAutomaticallyMovie.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <optional>

#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocument.h"
#include "core/document/CBFailureAlerts.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/online/CBAddAutoInstantSearch.h"
#include "core/online/CBAddAutomatically.h"
#include "core/online/CBAddWindowRules.h"
#include "core/online/CBMovieListController.h"
#include "core/online/CBMovieSearchController.h"
#include "core/online/CBSearch.h"
#include "core/online/CBSearchMovie.h"
#include "core/support/CBDebugger.h"
#include "platform/NotificationCenter.h"
#include "platform/Text.h"
#include "platform/UserDefaults.h"
#include "ui/QtText.h"
#include "ui/SharedIcons.h"
#include "ui/document/CMBackGroundButton.h"
#include "ui/online/CBInstantSearchPopup.h"
#include "ui/online/CBMissingBarcodeWindow.h"
#include "ui/online/CBSearchTabPane.h"
#include "ui/online/CBStatusSpinner.h"

namespace trovex::ui {

namespace {

using platform::UserDefaults;
using platform::Value;

bool isBlank(const QString& text) { return text.trimmed().isEmpty(); }

// Closes the add-mode menu, as a menu closes, on Escape or on a press anywhere but in the menu or its bars.
class ExpandViewCloser : public QObject {
public:
    // The menu is asked for at each event instead of being held, so one closer serves whichever
    // menu is open and gets null once there is none.
    std::function<QWidget*()> menu;
    std::function<bool(QWidget*)> isOwnBar;
    std::function<void()> dismiss;

    // The filter sits on the application while a menu is open and so sees the events of other
    // objects too. With no visible menu everything passes.
    bool eventFilter(QObject* watched, QEvent* event) override {
        QWidget* shown = menu();
        if (!shown || !shown->isVisible()) return false;
        // Escape is taken only from widgets in the menu's own window, and it is swallowed, so the
        // same key does not go on to close that window.
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
            watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == shown->window()) {
            dismiss();
            return true;
        }
        if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
            auto* pressed = static_cast<QWidget*>(watched);
            // The press is not swallowed: it closes the menu and still does its work where it
            // landed. The bars are left out, so that a press on one of them is handled by the bar
            // itself.
            if (pressed != shown && !shown->isAncestorOf(pressed) && !isOwnBar(pressed)) dismiss();
        }
        return false;
    }
};

// Return, once no control has taken it, pushes the add button. A text field runs its own action on Return (the
// search fields search) and lets the key go on to the window, so a Return that passed through one is left alone:
// the filter watches the window and its text fields, and the key reaches the field before the window.
class ReturnPressesAdd : public QObject {
public:
    // The window is the filter's parent and deletes it, so the code that creates the filter need
    // not keep it for cleaning up.
    ReturnPressesAdd(QWidget* window, std::function<void()> push) : QObject(window), push_(std::move(push)) {
        window->installEventFilter(this);
    }
    void watchTextField(QLineEdit* field) { field->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
        auto* key = static_cast<QKeyEvent*>(event);
        // Return and the keypad's Enter both count, the latter carrying KeypadModifier. With
        // Shift, Control or another modifier the key passes untouched.
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
            (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        // For a Return in the title field, the call for the field sets the flag, the field
        // searches, and the call for the window finds the flag set, clears it and does not push. A
        // later Return from a list finds the flag clear and pushes.
        if (qobject_cast<QLineEdit*>(watched)) {
            passedTextField_ = true;
            return false;
        }
        const bool taken = passedTextField_;
        passedTextField_ = false;
        if (taken) return false;
        push_();
        return true;
    }

private:
    std::function<void()> push_;
    bool passedTextField_ = false;
};

// What reaches the window itself: Escape that no control took closes it, as a dialog's Escape does; a resize
// places the add-mode menu again; each showing gives the pane's search field the keyboard.
class WindowEvents : public QObject {
public:
    WindowEvents(QWidget* window, std::function<void()> escape, std::function<void()> resized,
                 std::function<void()> shown)
        : QObject(window),
          window_(window),
          escape_(std::move(escape)),
          resized_(std::move(resized)),
          shown_(std::move(shown)) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != window_) return false;
        // Resize and Show are only noticed here; the false at the end lets the window handle them
        // as usual.
        if (event->type() == QEvent::Resize) {
            resized_();
        } else if (event->type() == QEvent::Show) {
            shown_();
        } else if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
                escape_();
                return true;
            }
        }
        return false;
    }

private:
    QWidget* window_;
    std::function<void()> escape_;
    std::function<void()> resized_;
    std::function<void()> shown_;
};

}  // namespace

// No widget is made here; buildWindow does that later. The handlers registered below may run
// before there is a window, which is why updatePindleScannerIcons and refreshScannerStatus test
// their widgets for null.
CBAddAutomaticallyMovie::CBAddAutomaticallyMovie()
    : searchController_(std::make_shared<CBMovieSearchController>(*this)),
      newReleasesController_(std::make_shared<CBMovieNewReleasesController>(*this)),
      topMoviesController_(std::make_shared<CBMovieTopMoviesController>(*this)),
      instantSearch_(std::make_unique<CBMovieAddAutoInstantSearch>()) {
    // Thumbnails of the suggestions shown are drawn as they arrive.
    platform::NotificationCenter::defaultCenter().addObserver(
        this,
        [this](const platform::Notification& note) {
            instantSearch_->instantSearchCoverDownloadFinished(note.object.stringValue());
        },
        "CBInstantSearchCoverDownloaded");
    platform::NotificationCenter::defaultCenter().addObserver(
        this, [this](const platform::Notification& note) { updatePindleScannerIcons(note.object.integerValue()); },
        "kPindleScannerChangeStatus");
}

// The observers go first, so that no notification reaches an object being torn down; then the
// suggestions and an add still running are stopped. The panes are deleted through their
// containers, and there are none if the window was not built.
CBAddAutomaticallyMovie::~CBAddAutomaticallyMovie() {
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    instantSearch_->shutDown();
    if (addController_) addController_->cancel();
    // The panes (shown or not) go now, while the tabs they show are still here.
    for (CBSearchTabPane* pane : {searchPane_, newReleasesPane_, topMoviesPane_})
        if (pane) delete pane->parentWidget();
}

// The pointers are borrowed from the members. The order counts where the first hit wins:
// awakeFromNib and windowWillClose tell only the first tab's trouble, and searchDidFinish stops at
// the first tab that owns the search.
std::vector<CBSearchTab*> CBAddAutomaticallyMovie::tabs() const {
    return {searchController_.get(), newReleasesController_.get(), topMoviesController_.get()};
}

// The pipeline is made at its first use and kept, so results queued by addToQueue and the later
// startAdding meet in the same object. It gets the document as a weak pointer, which does not keep
// the document alive and is empty when there is none.
std::shared_ptr<CBAddController> CBAddAutomaticallyMovie::pipeline() {
    if (!addController_) {
        std::weak_ptr<CBDocument> document;
        if (rootDocument()) document = rootDocument()->weak_from_this();
        addController_ = std::make_shared<CBAddController>(*this, document);
    }
    return addController_;
}

// shared_from_this needs a shared pointer that already owns this object, so this must not be
// called from the constructor.
std::shared_ptr<CBSearchDelegate> CBAddAutomaticallyMovie::searchDelegate() {
    return std::dynamic_pointer_cast<CBAddAutomaticallyMovie>(shared_from_this());
}

// Items 1 to 3 differ only in the field they show and share the search controller. An index
// outside the toolbar, such as 0 before a choice, falls to it as well.
CBSearchTab* CBAddAutomaticallyMovie::currentTab() const {
    switch (selectedToolbarItemIndex()) {
        case 4: return newReleasesController_.get();
        case 5: return topMoviesController_.get();
        default: return searchController_.get();
    }
}

// ---- Building ----

QWidget* CBAddAutomaticallyMovie::buildWindow() {
    QWidget* w = QtSwitchableWindowController::buildWindow();
    w->setObjectName(QStringLiteral("AddAutomatically"));
    // These numbers are the toolbar indexes used throughout: currentTab, switchView,
    // updateSearchButton and the stored last tab depend on them, so a new or moved item has to be
    // followed there.
    addPaneItem(1, QStringLiteral("titleTab"), QStringLiteral("Title"));
    addPaneItem(2, QStringLiteral("barcodeTab"), QStringLiteral("Barcode"));
    addPaneItem(3, QStringLiteral("imdbTab"), QStringLiteral("IMDb"));
    addPaneItem(4, QStringLiteral("newReleasesTab"), QStringLiteral("New Releases"));
    addPaneItem(5, QStringLiteral("topMoviesTab"), QStringLiteral("Most Popular"));
    // The pictures stand in the order of the items added above, and the loop pairs the two by
    // position.
    const char* images[] = {"addauto-title.png", "addauto-barcode.png", "addauto-imdb.png", "addauto-newreleases.png",
                            "addauto-popular.png"};
    QList<QAction*> items = mainToolbar()->actions();
    for (int i = 0; i < items.size() && i < 5; ++i) items[i]->setIcon(SharedIcons::resource(images[i]));
    // The panes and the strip come before the filters below, because watchTextField is given the
    // three fields that buildSearchPane makes.
    buildSearchPane();
    newReleasesPane_ = buildListPane(*newReleasesController_, QStringLiteral("newReleasesView"));
    topMoviesPane_ = buildListPane(*topMoviesController_, QStringLiteral("topMoviesView"));
    w->layout()->addWidget(buildStatusStrip());
    // The button is read when the key arrives, not when the filter is made, and a missing one is
    // passed over.
    auto* returnPressesAdd = new ReturnPressesAdd(w, [this] {
        if (addButton_) addButton_->addButtonPushed();
    });
    for (QLineEdit* field : {titleTextField_, barcodeTextField_, imdbTextField_})
        returnPressesAdd->watchTextField(field);
    new WindowEvents(
        w,
        [this] {
            // An open list of suggestions goes first.
            if (instantSearchPopup_ && instantSearchPopup_->popupShowing())
                instantSearch_->hidePopup(true);
            else
                close();
        },
        // Once the layout has placed the bars at the new size.
        [this] { QTimer::singleShot(0, context(), [this] { positionExpandView(); }); },
        // After the window system has placed the window, which gives the keyboard to its first control.
        [this] { QTimer::singleShot(0, context(), [this] { focusSearchField(); }); });
    std::optional<CBRect> saved =
        CBAddWindowRules::savedFrame(UserDefaults::standard().stringForKey("NSWindow Frame contentBox").value_or(""));
    // Only the size of the stored frame is used, or 1290 by 600 when none can be read. The
    // position is settled by prepareItemForBeginEdit, which centres the window.
    w->resize(saved ? static_cast<int>(saved->width) : 1290, saved ? static_cast<int>(saved->height) : 600);
    return w;
}

QWidget* CBAddAutomaticallyMovie::buildSearchPane() {
    // This pane serves the toolbar items 1 to 3. All three criterion rows are made here side by
    // side, and switchView shows one of them at a time.
    auto* pane = new QWidget;
    pane->setObjectName(QStringLiteral("searchView"));
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 6, 0, 0);
    auto* criteria = new QHBoxLayout;
    criteria->setContentsMargins(6, 0, 6, 0);
    // Makes one captioned field and stores the row and the field in the two members passed by
    // reference. Return in the field searches at once, whichever of the three it is.
    auto row = [&](QWidget*& view, QLineEdit*& field, const QString& label, const QString& name) {
        view = new QWidget(pane);
        auto* box = new QHBoxLayout(view);
        box->setContentsMargins(0, 0, 0, 0);
        auto* caption = new QLabel(label, view);
        box->addWidget(caption);
        field = new QLineEdit(view);
        field->setObjectName(name);
        caption->setBuddy(field);
        field->setMinimumWidth(320);
        box->addWidget(field, 1);
        criteria->addWidget(view, 1);
        QObject::connect(field, &QLineEdit::returnPressed, context(), [this] { performSearch(); });
    };
    row(byTitleView_, titleTextField_, QStringLiteral("Title:"), QStringLiteral("titleTextField"));
    row(byBarcodeView_, barcodeTextField_, QStringLiteral("Barcode:"), QStringLiteral("barcodeTextField"));
    row(byIMDbView_, imdbTextField_, QStringLiteral("IMDb number:"), QStringLiteral("imdbTextField"));
    auto* searchButton = new CMBackGroundButton(pane);
    searchButton->awakeFromNib();
    searchButton->setBGColor(QColor(42, 164, 204));
    searchButton->setBGColorHover(QColor(0, 129, 166));
    searchButton->setTextColor(Qt::white);
    searchButton->setTextColorHover(Qt::white);
    searchButton->setMinimumSize(140, 26);
    searchButton_ = searchButton;
    searchButton_->setObjectName(QStringLiteral("searchButton"));
    // Off until updateSearchButton finds text in the field that counts, or a search running.
    searchButton_->setEnabled(false);
    criteria->addWidget(searchButton_);
    queueToggle_ = new QPushButton(QStringLiteral("Queue"), pane);
    queueToggle_->setObjectName(QStringLiteral("queueToggle"));
    queueToggle_->setCheckable(true);
    criteria->addWidget(queueToggle_);
    editCriteriaButton_ = new QPushButton(QStringLiteral("Edit Criteria…"), pane);
    editCriteriaButton_->setObjectName(QStringLiteral("editSearchCriteriaClicked:"));
    criteria->addWidget(editCriteriaButton_);
    buildFilterEditionsMenu(pane);
    criteria->addWidget(filterEditionsButton_);
    layout->addLayout(criteria);
    QObject::connect(editCriteriaButton_, &QPushButton::clicked, context(), [this] { editSearchCriteriaClicked(); });

    // The controller gets the text trimmed at each change. textChanged also reports text set or
    // cleared by code, so the clearing in switchView empties the controller's criterion too.
    QObject::connect(titleTextField_, &QLineEdit::textChanged, context(), [this](const QString& text) {
        searchController_->setMovieTitle(text.trimmed().toStdString());
        updateSearchButton();
    });
    QObject::connect(barcodeTextField_, &QLineEdit::textChanged, context(), [this](const QString& text) {
        searchController_->setBarcode(text.trimmed().toStdString());
        updateSearchButton();
    });
    QObject::connect(imdbTextField_, &QLineEdit::textChanged, context(), [this](const QString& text) {
        searchController_->setImdb(text.trimmed().toStdString());
        updateSearchButton();
    });
    QObject::connect(searchButton_, &QPushButton::clicked, context(), [this] { performSearch(); });
    // The click has already flipped the checkable button by itself. updateQueueToggle then sets it
    // from the controller, whose state is the one that counts.
    QObject::connect(queueToggle_, &QPushButton::clicked, context(), [this] {
        searchController_->toggleQueue();
        updateQueueToggle();
    });

    // The popup is tied to the title field alone; switchView turns the suggestions on for item 1
    // and off for the others.
    instantSearchPopup_ =
        new CBInstantSearchPopup(titleTextField_, *instantSearch_, CBInstantSearchCards::movieSuggestionCard());
    CBInstantSearchDelegate suggestions;
    suggestions.updateInstantEditorString = [this](const std::string& text) { searchController_->setMovieTitle(text); };
    // A picked suggestion is searched by its on-line id at once.
    suggestions.resultSelected = [this](const std::string&) { performSearch(); };
    instantSearch_->setDelegate(std::move(suggestions));

    searchPane_ = new CBSearchTabPane(*searchController_, searchController_.get(), pane);
    // The handler does two steps of updateQueueToggle instead of calling it: that method tells the
    // pane about the mode, and the pane answers by calling this handler, so the two would call
    // each other without end.
    searchPane_->setQueueModeHandler([this] {
        queueToggle_->setChecked(!searchController_->searchAllHidden());
        updateSearchButton();
    });
    wireReportLinks(searchPane_);
    layout->addWidget(searchPane_, 1);
    // The pane has no place in the window yet; it stays hidden until switchView brings it in.
    pane->hide();
    // searchPane_ is set by now, so this call also sizes the queue to the mode the controller
    // starts with.
    updateQueueToggle();
    return pane;
}

// Returns the list and not the container made around it. switchView and the destructor reach the
// container through parentWidget(), so the list must stay its direct child.
CBSearchTabPane* CBAddAutomaticallyMovie::buildListPane(CBMovieListController& tab, const QString& name) {
    auto* pane = new QWidget;
    pane->setObjectName(name);
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* list = new CBSearchTabPane(tab, nullptr, pane);
    wireReportLinks(list);
    layout->addWidget(list, 1);
    pane->hide();
    return list;
}

void CBAddAutomaticallyMovie::wireReportLinks(CBSearchTabPane* pane) {
    pane->setReportActions([this] { reportErrorToCore(); }, [this] { reportMissingResults(); });
}

// Reports the row selected in the current tab. Without a selected row or an application delegate
// the click does nothing, and an id the result lacks goes along as empty text.
void CBAddAutomaticallyMovie::reportErrorToCore() {
    CBApplicationDelegate* delegate = CBApplicationDelegate::shared();
    CBSearchResult::Ptr result = currentTab()->selectedSearchResult();
    if (!delegate || !result) return;
    delegate->reportToCoreWithQueryString(
        CBAddWindowRules::reportErrorQuery(result->kwoID().value_or(""), result->detail("kwoMediaID").value_or("")),
        false);
}

void CBAddAutomaticallyMovie::reportMissingResults() {
    CBApplicationDelegate* delegate = CBApplicationDelegate::shared();
    if (!delegate) return;
    // The submitted barcode's request, else the tab's request, when it names a title or a barcode. By the time
    // the link is clicked the tab's request is often gone, or is a row's detail fetch that names neither, which
    // would report nothing: the search tab then reports what its fields searched for.
    CBReportQuery query;
    // The first request that names a title or a barcode wins. Either entry may be null;
    // dynamic_cast turns a null pointer into null, so a missing request and one of another kind
    // fail the same test.
    for (const std::shared_ptr<CBSearch>& candidate :
         {std::shared_ptr<CBSearch>(searchController_->submissionSearchMovie()), currentTab()->selectedSearch()}) {
        auto* search = dynamic_cast<CBSearchMovie*>(candidate.get());
        if (search && (!search->title().empty() || !search->barcode().empty())) {
            query = CBAddWindowRules::reportMissingQuery(search->title(), search->barcode());
            break;
        }
    }
    if (query.path.empty() && currentTab() == searchController_.get())
        query = CBAddWindowRules::reportMissingQuery(searchController_->movieTitle(), searchController_->barcode());
    delegate->reportToCoreWithQueryString(query, true);
}

QWidget* CBAddAutomaticallyMovie::buildStatusStrip() {
    auto* strip = new QWidget;
    strip->setObjectName(QStringLiteral("buttonView"));
    auto* layout = new QHBoxLayout(strip);
    layout->setContentsMargins(8, 4, 8, 8);
    spinner_ = makeStatusSpinner(strip);
    spinner_->hide();
    statusLabel_ = new QLabel(strip);
    statusLabel_->setTextFormat(Qt::PlainText);
    statusLabel_->setObjectName(QStringLiteral("statusValue"));
    // The status takes the row's free room whether it shows or not, and however long its text: the buttons keep
    // their size and place between searches.
    QSizePolicy statusRoom(QSizePolicy::Ignored, QSizePolicy::Preferred);
    statusRoom.setRetainSizeWhenHidden(true);
    statusLabel_->setSizePolicy(statusRoom);
    scannerStatus_ = new QLabel(strip);
    scannerStatus_->setTextFormat(Qt::PlainText);
    scannerStatus_->setObjectName(QStringLiteral("scannerStatus"));
    testConnectionButton_ = new QPushButton(QStringLiteral("Test Connection"), strip);
    testConnectionButton_->setObjectName(QStringLiteral("testConnection"));
    findScannerButton_ = new QPushButton(QStringLiteral("Find Scanner"), strip);
    findScannerButton_->setObjectName(QStringLiteral("findScanner:"));
    phoneScannerButton_ = new QPushButton(strip);
    phoneScannerButton_->setObjectName(QStringLiteral("KWOPindleButton"));
    // Its picture shows the phone link; its name says what it opens.
    phoneScannerButton_->setAccessibleName(QStringLiteral("Phone Scanner"));
    phoneScannerButton_->setIcon(SharedIcons::resource("connection-empty-16x16.png"));
    webcamButton_ = new QPushButton(QStringLiteral("Webcam"), strip);
    webcamButton_->setObjectName(QStringLiteral("activateWebcam:"));
    // The command is looked up by its name at the click. refreshScannerStatus keeps the button off
    // while no command of that name is registered.
    QObject::connect(phoneScannerButton_, &QPushButton::clicked, context(),
                     [] { CBSubsystemSeams::shared().performWindowCommand("openKWOPindle:"); });
    QObject::connect(findScannerButton_, &QPushButton::clicked, context(), [this] { findScanner(); });
    // The handler is read at the click, so one installed after the window was built is found; an
    // empty one is passed over.
    QObject::connect(webcamButton_, &QPushButton::clicked, context(), [] {
        if (const auto& webcam = CBSubsystemSeams::shared().activateWebcam) webcam();
    });
    addSelectedButton_ = new QPushButton(QStringLiteral("Add this movie"), strip);
    addSelectedButton_->setObjectName(QStringLiteral("addSelectedButton"));
    addSelectedButton_->setEnabled(false);
    addBoxsetAsMovieButton_ = new CMAddButton(strip);
    addBoxsetAsMovieButton_->setObjectName(QStringLiteral("addBoxsetAsMovieButton"));
    addBoxsetAsMovieButton_->setFixedSize(230, 32);
    // Hidden until setTitleAddSelected finds that the results call for a title on this bar.
    addBoxsetAsMovieButton_->hide();
    addButton_ = new CMAddButton(strip);
    addButton_->setObjectName(QStringLiteral("addButtonBar"));
    addButton_->setFixedSize(230, 32);
    // Both bars report to this object. The delegate methods tell them apart by the button they are
    // passed, comparing its address with addButton_.
    for (CMAddButton* bar : {addButton_, addBoxsetAsMovieButton_}) bar->setDelegate(this);
    layout->addWidget(spinner_);
    layout->addWidget(statusLabel_, 1);
    layout->addWidget(scannerStatus_);
    layout->addWidget(testConnectionButton_);
    layout->addWidget(findScannerButton_);
    layout->addWidget(phoneScannerButton_);
    layout->addWidget(webcamButton_);
    layout->addWidget(addSelectedButton_);
    layout->addWidget(addBoxsetAsMovieButton_);
    layout->addWidget(addButton_);
    buttonView_ = strip;
    QObject::connect(addSelectedButton_, &QPushButton::clicked, context(), [this] { addSelected(); });
    QObject::connect(testConnectionButton_, &QPushButton::clicked, context(), [this] { testConnection(); });
    return strip;
}

// Restores what earlier openings stored, then picks the tab, and last hands over the barcodes that
// arrived before there was a window. The queues are restored before those barcodes are processed,
// so the new ones meet a queue that is already filled.
void CBAddAutomaticallyMovie::awakeFromNib() {
    CB_DEBUG("AddAutomatically movie: awakeFromNib start");
    const CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    updatePindleScannerIcons(seams.scannerStatus ? seams.scannerStatus() : 0);
    checkEditionFilterItems();
    // One panel for all the tabs, as at closing.
    std::optional<std::string> unread;
    for (CBSearchTab* tab : tabs()) {
        tab->restoreSearchQueue();
        // Only the first tab's trouble is kept for the panel, but the loop goes on, so the other
        // tabs still get their queues back.
        if (tab->archivesLeftUnread() && !unread) unread = tab->archivesLeftUnread();
    }
    if (unread) CBFailureAlerts::tellSearchesUnreadable(*unread);
    searchController_->applyRememberedQueueVisibility();
    updateQueueToggle();
    // Barcodes that opened the window have already chosen item 2 in receiveBarcodes, and the
    // remembered tab must not replace it. The flag is used up here. A stored value of 0, or none,
    // leaves the selection as it is.
    if (openAfterBarcodeScanning_) {
        openAfterBarcodeScanning_ = false;
    } else if (UserDefaults::standard().objectForKey("kPreferencesLastAddAutoTab").integerValue() > 0) {
        setSelectedToolbarItemIndex(UserDefaults::standard().integerForKey("kPreferencesLastAddAutoTab"));
    }
    // The list is moved out and the member cleared before the processing starts, so the same
    // barcodes are not handled a second time.
    if (!barcodeList_.empty()) {
        std::vector<std::string> list = std::move(barcodeList_);
        barcodeList_.clear();
        searchController_->showQueue();
        searchController_->processBarcodes(list);
        updateQueueToggle();
    }
    CB_DEBUG("AddAutomatically movie: awakeFromNib done");
}

bool CBAddAutomaticallyMovie::prepareItemForBeginEdit() {
    // Auto sync is held back from here on; windowWillClose lets it go again as its last step, so
    // the two calls belong together.
    CBSubsystemSeams::shared().callBlockAutoSync();
    // Called for its effect and not for its result: the lines below use addButton_ without a test,
    // and it exists only once buildWindow has run.
    window();
    // Every pane starts empty, whichever of them the window reopens on: none shows the last opening's preview.
    for (CBSearchTab* tab : tabs()) tab->configure();
    // Each opening starts adding to the collection.
    addButton_->updateColors();
    addBoxsetAsMovieButton_->updateColors();
    bool prepared = QtSwitchableWindowController::prepareItemForBeginEdit();
    // Its pane, and so its size, is settled: it opens over the main window.
    centerWindowOnMainWindow(window());
    return prepared;
}

// The base class handles the click first. switchView comes before resultsSelectionChanged, because
// the latter sets the add buttons from the tab and pane that are then current. An open add-mode
// menu does not outlast the change.
void CBAddAutomaticallyMovie::changeView(const ToolbarItem* sender) {
    QtSwitchableWindowController::changeView(sender);
    switchView();
    forceDismissExpandView();
    resultsSelectionChanged();
}

void CBAddAutomaticallyMovie::activateInstantSearch(bool active) { instantSearch_->activate(active); }

// Brings the window in line with the selected toolbar index: title, criterion field, suggestions,
// edition filter and pane. Index 1 and anything outside 2 to 5, such as 0 or 7, take the same
// branch and end as the title tab.
void CBAddAutomaticallyMovie::switchView() {
    int64_t index = selectedToolbarItemIndex();
    activateInstantSearch(false);
    // 1 is the tag of All Editions, with which items 2 to 5 start. The member is set directly and
    // not through setEditionFilter, which would store this 1 over the user's preference; the title
    // tab reads that preference back just below.
    editionFilter_ = 1;
    if (index < 2 || index > 5) {
        index = 1;
        setSelectedToolbarItemIndex(1);
        editionFilter_ = UserDefaults::standard().integerForKey("kSearchPreferencesEditionFilter");
    }
    setTitle(CBAddWindowRules::windowTitleForTab(index));
    static const char* const identifiers[] = {"",        "titleTab",       "barcodeTab",
                                              "imdbTab", "newReleasesTab", "topMoviesTab"};
    // The array is indexed by the toolbar number, hence the empty entry at 0. The check above has
    // brought the index into 1 to 5.
    selectToolbarItem(identifiers[index]);
    QWidget* pane = index == 4   ? newReleasesPane_->parentWidget()
                    : index == 5 ? topMoviesPane_->parentWidget()
                                 : searchPane_->parentWidget();
    if (index <= 3) {
        byTitleView_->setVisible(index == 1);
        byBarcodeView_->setVisible(index == 2);
        byIMDbView_->setVisible(index == 3);
        // Only the shown criterion is searched.
        if (index != 1) titleTextField_->clear();
        // Clearing a field also clears the controller's criterion, by way of textChanged, so a
        // barcode typed earlier does not go along with an IMDb search.
        if (index != 2) barcodeTextField_->clear();
        if (index != 3) imdbTextField_->clear();
        focusSearchField();
        if (index == 1) activateInstantSearch(true);
        updateSearchButton();
    }
    checkEditionFilterItems();
    // Items 1 to 3 share a container, so going from Title to Barcode ends here: the criterion row
    // has changed, but the pane and the results in it stay.
    if (currentPane() == pane) return;
    restoreViewSize(pane, "searchTab");
    animateViewSwitchWithNewView(pane);
    currentTab()->didSelectTab();
    // The list tabs have no field to type into, so showing one asks for its list at once.
    if (index >= 4) currentTab()->performSearch();
    filterResults();
}

// Does nothing on items 4 and 5, which have no field, or before the fields are built. It is called
// from switchView and, delayed, after each showing of the window, so the index is read afresh.
void CBAddAutomaticallyMovie::focusSearchField() {
    const int64_t index = selectedToolbarItemIndex();
    if (index < 1 || index > 3 || !titleTextField_) return;
    QLineEdit* field = index == 2 ? barcodeTextField_ : index == 3 ? imdbTextField_ : titleTextField_;
    // A keyboard reason, so that the field shows that it has the keyboard.
    field->setFocus(Qt::TabFocusReason);
}

// The key is the one windowWillClose writes for the pane shown at closing. Without a frame that
// can be read the view keeps its geometry.
void CBAddAutomaticallyMovie::restoreViewSize(QWidget* view, const std::string& name) {
    std::optional<CBRect> frame =
        CBAddWindowRules::savedFrame(UserDefaults::standard().stringForKey("NSWindow Frame " + name).value_or(""));
    if (!view || !frame) return;
    view->setGeometry(static_cast<int>(frame->x), static_cast<int>(frame->y), static_cast<int>(frame->width),
                      static_cast<int>(frame->height));
}

// Stores what the next opening reads. The document is saved before the outline is reloaded, and
// the queues, frames and tab follow while the panes and fields still hold their state.
void CBAddAutomaticallyMovie::windowWillClose() {
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    QtSwitchableWindowController::windowWillClose();
    if (CBDocument* document = rootDocument()) (void)CBFailureAlerts::saveDocument(*document);
    if (seams.reloadOutlineView) seams.reloadOutlineView();
    // One panel for all the tabs: they share a folder, so one reason usually stops them all.
    std::optional<std::string> unsaved;
    for (CBSearchTab* tab : tabs()) {
        // After a failure the loop goes on, so one tab that cannot save does not cost the others
        // their queues.
        std::string reason;
        // Files left unread were told when the window opened.
        if (!tab->saveSearchQueue(&reason) && !unsaved && !tab->archivesLeftUnread()) unsaved = reason;
    }
    if (unsaved) CBFailureAlerts::tellSearchesSaveFailure(*unsaved);
    UserDefaults& defaults = UserDefaults::standard();
    (void)defaults.setObject(Value(int64_t{0}), "kSearchPreferencesAddTo");
    if (std::optional<CBRect> frame = windowFrame()) {
        // The size comes back through resize(), which takes the size inside the window system's frame: saving
        // the outer size made the window a title bar taller at each opening.
        frame->width = window()->width();
        frame->height = window()->height();
        (void)defaults.setObject(Value(CBAddWindowRules::frameText(*frame)), "NSWindow Frame contentBox");
    }
    // The panes share one frame: the one shown, so the next pane shown opens at the size left.
    if (QWidget* pane = currentPane())
        (void)defaults.setObject(Value(CBAddWindowRules::frameText({double(pane->x()), double(pane->y()),
                                                                    double(pane->width()), double(pane->height())})),
                                 "NSWindow Frame searchTab");
    // The setting is written only when closing on one of the items 1 to 3; closing on a list tab
    // leaves the value stored before.
    if (currentTab() == searchController_.get())
        (void)defaults.setObject(Value(int64_t{searchController_->searchAllHidden() ? 0 : 1}),
                                 "kSearchPreferencesShowQueue");
    activateInstantSearch(false);
    instantSearch_->hidePopup(true);
    currentTab()->addWindowWillClose();
    // This follows addWindowWillClose, so criteria the tab changes while closing still reach the
    // fields.
    syncCriteriaFields();
    (void)defaults.setObject(Value(selectedToolbarItemIndex()), "kPreferencesLastAddAutoTab");
    // Last, so that syncing does not start again while the saving above is still going on.
    seams.callUnblockAutoSync(false);
}

// ---- Barcodes ----

void CBAddAutomaticallyMovie::receiveBarcodes(const std::vector<std::string>& barcodes) {
    // Takes scanned barcodes whether or not the window exists yet. In both cases item 2 is
    // selected and the queue is shown; only the moment of processing differs.
    std::vector<std::string> list;
    for (std::string barcode : barcodes) {
        // Spaces go wherever they stand: "1 234567 890128" becomes "1234567890128". Other
        // characters are kept.
        barcode.erase(std::remove(barcode.begin(), barcode.end(), ' '), barcode.end());
        list.push_back(std::move(barcode));
    }
    openAfterBarcodeScanning_ = true;
    setSelectedToolbarItemIndex(2);
    // Without a loaded window the list waits in barcodeList_, and awakeFromNib processes it once
    // the window is built.
    if (!isWindowLoaded()) {
        barcodeList_ = std::move(list);
        return;
    }
    // The tab changes a moment later, along the same path as a click in the toolbar, while the
    // barcodes below are processed without waiting for it. The timer is tied to context() and does
    // not fire once that object is gone.
    QTimer::singleShot(100, context(), [this] {
        ToolbarItem item{2, "barcodeTab", "Barcode"};
        changeView(&item);
    });
    searchController_->showQueue();
    searchController_->processBarcodes(list);
    updateQueueToggle();
}

// ---- Commands ----

void CBAddAutomaticallyMovie::performSearch() {
    // A suggestion chosen or walked to makes the request one by its on-line id.
    if (selectedToolbarItemIndex() == 1) searchController_->setSelectedSuggestionID(instantSearch_->selectedID());
    instantSearch_->hidePopup(true);
    // The fields are read once more although their edits already reached the controller, because a
    // suggestion may have put another title there through updateInstantEditorString.
    searchController_->setMovieTitle(titleTextField_->text().trimmed().toStdString());
    searchController_->setBarcode(barcodeTextField_->text().trimmed().toStdString());
    searchController_->setImdb(imdbTextField_->text().trimmed().toStdString());
    searchController_->performSearch();
    // The controller may have changed its criteria while starting the search, so the fields are
    // matched to it before the barcode is selected below.
    syncCriteriaFields();
    // A barcode searched stays in its field, selected: the next one typed or scanned replaces it.
    if (selectedToolbarItemIndex() == 2) barcodeTextField_->selectAll();
    updateSearchButton();
}

// A field is written only if its trimmed text differs from the controller's. setText moves the
// cursor to the end and drops the selection, and a user who has typed "Alien " should not lose the
// space because the controller holds "Alien".
void CBAddAutomaticallyMovie::syncCriteriaFields() {
    if (barcodeTextField_->text().trimmed().toStdString() != searchController_->barcode())
        barcodeTextField_->setText(qs(searchController_->barcode()));
    if (imdbTextField_->text().trimmed().toStdString() != searchController_->imdb())
        imdbTextField_->setText(qs(searchController_->imdb()));
    if (titleTextField_->text().trimmed().toStdString() != searchController_->movieTitle())
        titleTextField_->setText(qs(searchController_->movieTitle()));
}

// The caption comes from the controller, the enabling from the field of the selected item; on
// items 4 and 5 the title field counts. Edits, searches, queue mode changes and selections in the
// search tab all call this, since each can change one of the two.
void CBAddAutomaticallyMovie::updateSearchButton() {
    searchButton_->setText(qs(searchController_->searchButtonTitle()));
    int64_t index = selectedToolbarItemIndex();
    QLineEdit* field = index == 2 ? barcodeTextField_ : index == 3 ? imdbTextField_ : titleTextField_;
    // A running request can always be cancelled.
    searchButton_->setEnabled(!isBlank(field->text()) || searchController_->isSearching());
    editCriteriaButton_->setEnabled(searchController_->canEditSearchCriteria());
}

void CBAddAutomaticallyMovie::updateQueueToggle() {
    queueToggle_->setChecked(!searchController_->searchAllHidden());
    // The pane sizes its queue to the mode and tells the toggle and the search button.
    if (searchPane_) searchPane_->queueModeChanged();
    updateSearchButton();
}

// This button adds the selected result as it is. An earlier push of the box set bar may have left
// its mark on the result, so the mark is taken back before adding.
void CBAddAutomaticallyMovie::addSelected() {
    if (CBSearchResult::Ptr selected = currentTab()->selectedSearchResult()) selected->setAddBoxsetAsMovie(false);
    currentTab()->addSelected();
}

void CBAddAutomaticallyMovie::testConnection() { CBAddAutomatically::testConnection(); }

void CBAddAutomaticallyMovie::setEditionFilter(int64_t value) {
    if (value == editionFilter_) return;
    (void)UserDefaults::standard().setObject(Value(value), "kSearchPreferencesEditionFilter");
    // The member changes before the two calls below, as both read it. The value stored above is
    // what the title tab starts with in switchView.
    editionFilter_ = value;
    filterResults();
    checkEditionFilterItems();
}

void CBAddAutomaticallyMovie::updateEditionFilter(int64_t tag) { setEditionFilter(tag); }

void CBAddAutomaticallyMovie::buildFilterEditionsMenu(QWidget* parent) {
    filterEditionsButton_ = new QToolButton(parent);
    filterEditionsButton_->setObjectName(QStringLiteral("filterEditionsMenuItem"));
    filterEditionsButton_->setText(QStringLiteral("Editions"));
    filterEditionsButton_->setPopupMode(QToolButton::InstantPopup);
    filterEditionsMenu_ = new QMenu(filterEditionsButton_);
    const char* titles[] = {"No Editions",       "All Editions",   "US Editions",
                            "European Editions", "Asian Editions", "Australian Editions"};
    // The tag is the position in titles, 0 to 5, and also the value that is stored and given to
    // the filter rules: Asian Editions is 4. Reordering the titles would change the meaning of
    // stored values.
    for (int tag = 0; tag < 6; ++tag) {
        QAction* item = filterEditionsMenu_->addAction(QString::fromLatin1(titles[tag]));
        item->setData(tag);
        item->setCheckable(true);
        QObject::connect(item, &QAction::triggered, context(), [this, tag] { updateEditionFilter(tag); });
    }
    filterEditionsButton_->setMenu(filterEditionsMenu_);
}

void CBAddAutomaticallyMovie::checkEditionFilterItems() {
    if (!filterEditionsMenu_) return;
    for (QAction* item : filterEditionsMenu_->actions()) item->setChecked(item->data().toLongLong() == editionFilter_);
}

// ---- The criteria sheet ----

void CBAddAutomaticallyMovie::buildCriteriaPanel() {
    // The sheet is built at its first use and afterwards only hidden and shown, so its fields have
    // to be filled at each showing.
    auto* sheet = new QDialog(window(), Qt::Sheet | Qt::Dialog);
    sheet->setObjectName(QStringLiteral("criteriaPanel"));
    sheet->setWindowTitle(QStringLiteral("Search Criteria"));
    sheet->setWindowModality(Qt::WindowModal);
    auto* form = new QFormLayout(sheet);
    const char* labels[] = {"Title:", "Barcode:", "IMDb number:"};
    const char* names[] = {"criteriaTitle", "criteriaBarcode", "criteriaImdb"};
    // Index 0 is the title, 1 the barcode and 2 the IMDb number; editSearchCriteriaClicked and
    // searchCriteriaUpdated count on this order.
    for (int i = 0; i < 3; ++i) {
        criteriaFields_[i] = new QLineEdit(sheet);
        criteriaFields_[i]->setObjectName(QString::fromLatin1(names[i]));
        criteriaFields_[i]->setMinimumWidth(320);
        form->addRow(QString::fromLatin1(labels[i]), criteriaFields_[i]);
    }
    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), sheet);
    cancel->setObjectName(QStringLiteral("searchCriteriaUpdateCancelled:"));
    auto* update = new QPushButton(QStringLiteral("Update"), sheet);
    update->setObjectName(QStringLiteral("searchCriteriaUpdated:"));
    update->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(update);
    form->addRow(buttons);
    QObject::connect(cancel, &QPushButton::clicked, context(), [this] { searchCriteriaUpdateCancelled(); });
    QObject::connect(update, &QPushButton::clicked, context(), [this] { searchCriteriaUpdated(); });
    criteriaPanel_ = sheet;
}

void CBAddAutomaticallyMovie::editSearchCriteriaClicked() {
    if (!searchController_->canEditSearchCriteria()) return;
    // Only a CBSearchMovie has the three criteria. For no search, or one of another kind, the cast
    // gives null and the sheet does not open.
    auto search = std::dynamic_pointer_cast<CBSearchMovie>(currentTab()->selectedSearch());
    if (!search) return;
    if (!criteriaPanel_) buildCriteriaPanel();
    // The criteria are kept as they were at opening, because the update is given both these and
    // the edited ones.
    initialCriteria_ = CBSearchCriteria::of(*search);
    criteriaFields_[0]->setText(qs(initialCriteria_.title));
    criteriaFields_[1]->setText(qs(initialCriteria_.barcode));
    criteriaFields_[2]->setText(qs(initialCriteria_.imdb));
    criteriaPanel_->show();
}

// The search is looked up again and not held from the opening; if none is selected any more, the
// sheet just closes. An update that reports success resets the search for the queue, and the
// outline and the queue are then drawn anew.
void CBAddAutomaticallyMovie::searchCriteriaUpdated() {
    auto search = std::dynamic_pointer_cast<CBSearchMovie>(currentTab()->selectedSearch());
    CBSearchCriteria edited{criteriaFields_[0]->text().toStdString(), criteriaFields_[1]->text().toStdString(),
                            criteriaFields_[2]->text().toStdString()};
    if (search && CBSearchCriteria::update(*search, initialCriteria_, edited)) {
        search->resetQueueSearch();
        if (const auto& reload = CBSubsystemSeams::shared().reloadOutlineView) reload();
        if (searchPane_) searchPane_->reloadQueue();
    }
    searchCriteriaUpdateCancelled();
}

void CBAddAutomaticallyMovie::searchCriteriaUpdateCancelled() {
    if (criteriaPanel_) criteriaPanel_->hide();
}

// ---- Scanners ----

void CBAddAutomaticallyMovie::refreshScannerStatus() {
    const CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    if (scannerStatus_) {
        // The name also tells whether a scanner is there: without one the rules get a count of 0
        // and an empty name, with one a count of 1.
        std::optional<std::string> usbScanner = seams.usbScannerName ? seams.usbScannerName() : std::nullopt;
        scannerStatus_->setText(qs(CBAddWindowRules::scannerStatusText(seams.scannerStatus ? seams.scannerStatus() : 0,
                                                                       usbScanner ? 1 : 0, usbScanner.value_or(""))));
    }
    if (webcamButton_) {
        // The button works only while a handler is installed, and the tooltip gives the reason
        // when it is off. The phone scanner button below follows the same pattern with its window
        // command.
        webcamButton_->setEnabled(static_cast<bool>(seams.activateWebcam));
        webcamButton_->setToolTip(seams.activateWebcam ? QString() : QStringLiteral("Waits for the scanners"));
    }
    if (phoneScannerButton_) {
        bool pairing = seams.hasWindowCommand("openKWOPindle:");
        phoneScannerButton_->setEnabled(pairing);
        phoneScannerButton_->setToolTip(pairing ? QString() : QStringLiteral("Waits for the scanners"));
    }
}

// A status for which the rules have no icon leaves the picture as it is; the status text and the
// buttons are refreshed in either case.
void CBAddAutomaticallyMovie::updatePindleScannerIcons(int64_t status) {
    if (std::optional<std::string> icon = CBAddWindowRules::phoneLinkIcon(status); icon && phoneScannerButton_)
        phoneScannerButton_->setIcon(SharedIcons::resource(*icon + ".png"));
    refreshScannerStatus();
}

void CBAddAutomaticallyMovie::findScanner() {
    if (CBApplicationDelegate* delegate = CBApplicationDelegate::shared()) delegate->findScanner();
    refreshScannerStatus();
}

// Filters from the full list and not from the results shown, so going from US Editions back to All
// Editions brings the dropped rows back. An empty full list returns early and leaves the shown
// results alone. Whether the search was an exact match is taken from the first result only and
// stays false when that result is of another type or its search is gone.
void CBAddAutomaticallyMovie::filterResults() {
    CBSearchTab* tab = currentTab();
    if (!tab || tab->unfilteredResults().empty()) return;
    bool exact = false;
    if (auto* first = dynamic_cast<CBSearchResultMovieOnline*>(tab->unfilteredResults().front().get()))
        if (std::shared_ptr<CBSearch> search = first->theSearch()) exact = search->isExactMatch();
    tab->setSearchResults(
        CBAddWindowRules::filterResults(tab->unfilteredResults(), editionFilter_, selectedToolbarItemIndex(), exact));
    tab->reloadOutlineView();
}

// Sets the three add buttons, and their titles, after a change of selection or tab. The list tabs
// and the search tab follow separate rules, as only the latter has a queue and checked results to
// weigh. Before the status strip is built there is nothing to set.
void CBAddAutomaticallyMovie::resultsSelectionChanged() {
    if (!addSelectedButton_) return;
    CBSearchTab* tab = currentTab();
    if (tab != searchController_.get()) {
        // The static_cast is unchecked, so the view of a list tab must be a CBSearchTabPane or
        // null. With null the rules are told that there is no pane and 0 rows.
        auto* pane = static_cast<CBSearchTabPane*>(tab->view());
        bool enabled = CBAddWindowRules::isAddSelectedButtonEnabledOnListTab(
            pane != nullptr, pane ? pane->selectedRowCount() : 0, tab->selectedSearchResult().get());
        // QWidget::setEnabled is not virtual, so the two bars are called through CMAddButton: if
        // that class declares its own, a call through QWidget would pass it by.
        for (QWidget* button : {static_cast<QWidget*>(addSelectedButton_), static_cast<QWidget*>(addButton_),
                                static_cast<QWidget*>(addBoxsetAsMovieButton_)})
            button == addSelectedButton_ ? button->setEnabled(enabled)
                                         : static_cast<CMAddButton*>(button)->setEnabled(enabled);
        setTitleAddSelected(nullptr);
        return;
    }
    CBAddWindowRules::SearchTabState state;
    state.selectedResult = searchController_->selectedSearchResult().get();
    if (std::shared_ptr<CBSearch> search = searchController_->selectedSearch()) {
        state.anyResultOfSelectedSearchChecked = search->numberOfCheckedResults() > 0;
        state.selectedSearchHasResults = !search->searchResults().empty();
    }
    // A check among the results shown counts as well, even if the selected search has none or no
    // search is selected.
    if (CBSearchResult::Ptr checked = CBSearchTab::firstCheckedResult(searchController_->searchResults()))
        state.anyResultOfSelectedSearchChecked = true;
    state.selectedRows = searchPane_ ? searchPane_->selectedRowCount() : 0;
    state.queuePaneHidden = searchController_->searchAllHidden();
    bool enabled = CBAddWindowRules::isAddSelectedButtonEnabled(state);
    addSelectedButton_->setEnabled(enabled);
    addButton_->setEnabled(enabled);
    addBoxsetAsMovieButton_->setEnabled(enabled);
    setTitleAddSelected(nullptr);
    // Selecting another search can also change whether its criteria may be edited, which
    // updateSearchButton passes on to the Edit Criteria button.
    updateSearchButton();
}

// Another entry of the queue brings other results, and these have to pass the edition filter too.
void CBAddAutomaticallyMovie::queueResultsSelectionChanged() { filterResults(); }

int64_t CBAddAutomaticallyMovie::runSubmissionWindow(const std::shared_ptr<CBSearchMovie>& search) {
    return CBMissingBarcodeWindow::run(rootDocument(), search);
}

// ---- CBAddWindow ----

void CBAddAutomaticallyMovie::beginProgressSheet(const std::string& title) {
    // The sheet and its bars are made once and used again for later adds; only the title and the
    // values change.
    if (!progressSheet_) {
        auto* sheet = new QDialog(window(), Qt::Sheet | Qt::Dialog);
        sheet->setObjectName(QStringLiteral("progressView"));
        sheet->setWindowModality(Qt::WindowModal);
        auto* layout = new QVBoxLayout(sheet);
        oneItemLabel_ = new QLabel(sheet);
        oneItemLabel_->setTextFormat(Qt::PlainText);
        oneItemBar_ = new QProgressBar(sheet);
        allItemsLabel_ = new QLabel(sheet);
        allItemsLabel_->setTextFormat(Qt::PlainText);
        allItemsBar_ = new QProgressBar(sheet);
        // The pipeline gives its progress as fractions and progressChanged multiplies them by
        // 1000, so this range and that factor must stay equal.
        for (QProgressBar* bar : {oneItemBar_, allItemsBar_}) bar->setRange(0, 1000);
        auto* cancel = new QPushButton(QStringLiteral("Cancel"), sheet);
        cancel->setObjectName(QStringLiteral("cancel"));
        layout->addWidget(oneItemLabel_);
        layout->addWidget(oneItemBar_);
        layout->addWidget(allItemsLabel_);
        layout->addWidget(allItemsBar_);
        layout->addWidget(cancel, 0, Qt::AlignRight);
        sheet->setMinimumWidth(420);
        // Cancel only tells the pipeline; the sheet is hidden by endProgressSheet and not by the
        // click.
        QObject::connect(cancel, &QPushButton::clicked, context(), [this] {
            if (addController_) addController_->cancel();
        });
        progressSheet_ = sheet;
    }
    progressSheet_->setWindowTitle(qs(title));
    // Called after progressSheet_ is set, since progressChanged returns without it, and before
    // show(), so the sheet does not open with the values of the add before.
    progressChanged();
    progressSheet_->show();
}

void CBAddAutomaticallyMovie::endProgressSheet() {
    if (progressSheet_) progressSheet_->hide();
}

void CBAddAutomaticallyMovie::progressChanged() {
    // Without a sheet there are no labels to write, and without a pipeline no values to read. A
    // progress of 0.25 sets a bar to 250 of 1000.
    if (!progressSheet_ || !addController_) return;
    oneItemLabel_->setText(qs(addController_->oneItemValue()));
    allItemsLabel_->setText(qs(addController_->allItemsValue()));
    oneItemBar_->setValue(static_cast<int>(addController_->oneItemProgress() * 1000));
    allItemsBar_->setValue(static_cast<int>(addController_->allItemsProgress() * 1000));
}

void CBAddAutomaticallyMovie::setStatusMessage(const std::string& text) {
    setShowStatus(true);
    setStatusValue(text);
}

void CBAddAutomaticallyMovie::removeLastSearch(const std::shared_ptr<CBSearch>& search) {
    searchController_->removeLastSearch(search);
}

bool CBAddAutomaticallyMovie::addNextSearch() {
    // On a list tab the first half is false, so the queue is not touched and the caller gets
    // false.
    return currentTab() == searchController_.get() && searchController_->addNextSearch();
}

// The argument is not used: the titles come from the current tab's results and selection, and the
// callers here pass null.
void CBAddAutomaticallyMovie::setTitleAddSelected(const CBSearchResult*) {
    if (!addSelectedButton_) return;
    CBAddWindowRules::AddButtonTitles titles =
        CBAddWindowRules::addButtonTitles(currentTab()->searchResults(), currentTab()->selectedSearchResult().get());
    addSelectedButton_->setText(qs(titles.addSelected));
    addButton_->updateAddButtonTitle(qs(titles.addButton));
    if (titles.boxsetAsMovie) addBoxsetAsMovieButton_->updateAddButtonTitle(qs(*titles.boxsetAsMovie));
    // The bar for adding a box set as one movie shows exactly when the rules give it a title.
    addBoxsetAsMovieButton_->setVisible(titles.boxsetAsMovie.has_value());
}

// ---- The split add buttons ----

void CBAddAutomaticallyMovie::showExpandView(CMAddButton& button, QWidget* view) {
    // At most one menu is open, so the one before goes first. This also takes the closer off the
    // application before it is installed again below.
    forceDismissExpandView();
    expandView_ = view;
    // Set before positionExpandView, which moves the menu further left when it belongs to the
    // other bar.
    expandViewOwnedByAddButton_ = &button == addButton_;
    positionExpandView();
    // One closer is made at the first menu and used for later ones. It asks for expandView_ at
    // each event, so it need not be told of a new menu.
    if (!expandViewCloser_) {
        auto* closer = new ExpandViewCloser;
        closer->setParent(context());
        closer->menu = [this] { return expandView_.data(); };
        closer->isOwnBar = [this](QWidget* pressed) {
            for (QWidget* bar : {static_cast<QWidget*>(addButton_), static_cast<QWidget*>(addBoxsetAsMovieButton_)})
                if (bar == pressed || bar->isAncestorOf(pressed)) return true;
            return false;
        };
        closer->dismiss = [this] { forceDismissExpandView(); };
        expandViewCloser_ = closer;
    }
    // The filter goes on the application and not on the window, because a press that should close
    // the menu can land on other widgets, which a filter on the window would not see.
    qApp->installEventFilter(expandViewCloser_);
}

// Places the open menu, both when it is shown and after the window was resized; without an open
// menu it does nothing.
void CBAddAutomaticallyMovie::positionExpandView() {
    if (!expandView_) return;
    QWidget* content = window();
    // setParent hides a widget, so the show() at the end is needed even if the menu was visible
    // before.
    if (expandView_->parentWidget() != content) expandView_->setParent(content);
    // All three rectangles are mapped into the window's coordinates, the same that move() uses
    // once the window is the menu's parent.
    QRect a(addButton_->mapTo(content, QPoint(0, 0)), addButton_->size());
    QRect b(addBoxsetAsMovieButton_->mapTo(content, QPoint(0, 0)), addBoxsetAsMovieButton_->size());
    QRect c(buttonView_->mapTo(content, QPoint(0, 0)), buttonView_->size());
    int right = expandView_->width() + 15 + 1;
    // For a strip 1290 wide at x 0 and a menu 200 wide, the add button's menu is 216 from the
    // right edge and starts at x 1074. The box set bar's menu goes another 230 + 10 to the left,
    // to x 834.
    if (!expandViewOwnedByAddButton_) right += b.width() + 10;
    // Above the bars, 5 points clear of them.
    expandView_->move(c.left() + c.width() - right, a.top() - 5 - expandView_->height());
    expandView_->show();
    expandView_->raise();
}

// Without a parent the view is no longer among the window's children and is not deleted with them.
// The filter comes off the application as well, so events are not checked while no menu is open.
void CBAddAutomaticallyMovie::dismissExpandView(QWidget* view) {
    if (view) {
        view->hide();
        view->setParent(nullptr);
    }
    expandView_ = nullptr;
    if (expandViewCloser_) qApp->removeEventFilter(expandViewCloser_);
}

void CBAddAutomaticallyMovie::forceDismissExpandView() {
    if (expandView_) dismissExpandView(expandView_);
}

void CBAddAutomaticallyMovie::didPushAddButton(CMAddButton& button) {
    // The box set the buttons speak of: the selected row, or the one box set checked on its own.
    for (const CBSearchResult::Ptr& subject :
         {currentTab()->selectedSearchResult(), CBAddWindowRules::onlyCheckedBoxSet(currentTab()->searchResults())}) {
        // Either entry may be null, and both may be the same result, which is then simply marked
        // twice with the same value.
        if (!subject) continue;
        // The add button takes the box set mark back. The other bar sets it, but only on a result
        // that is a box set; an ordinary movie selected there is marked false.
        if (&button == addButton_)
            subject->setAddBoxsetAsMovie(false);
        else
            subject->setAddBoxsetAsMovie(CBAddWindowRules::isBoxSet(*subject));
    }
    // The marks must be set before the results are added, since they tell how a box set is to be
    // added.
    currentTab()->addSelected();
    addButton_->updateColors();
    addBoxsetAsMovieButton_->updateColors();
}

// Both bars are recoloured, whichever of them the mode was picked on, so that the two agree.
void CBAddAutomaticallyMovie::didPickAddMode(CMAddButton&) {
    addButton_->updateColors();
    addBoxsetAsMovieButton_->updateColors();
}

std::optional<bool> CBAddAutomaticallyMovie::searchAllHidden() const {
    // The list tabs have no queue to show or hide, so they answer with no value instead of false.
    if (currentTab() != searchController_.get()) return std::nullopt;
    return searchController_->searchAllHidden();
}

int64_t CBAddAutomaticallyMovie::searchQueueCount() const { return searchController_->searchQueueCount(); }

void CBAddAutomaticallyMovie::close() {
    // A window that is not showing is left alone, so a second call does not close it again.
    if (QWidget* w = window(); w && w->isVisible()) w->close();
}

// ---- CBSearchDelegate ----

void CBAddAutomaticallyMovie::searchDidStartSearching(const std::string& description,
                                                      const std::shared_ptr<CBSearch>& search) {
    // The status and the spinner come on for whichever tab's search has started; the search
    // controller is told only if the search is its own current one.
    setShowStatus(true);
    setShowIndicator(true);
    setIsSpinning(true);
    setStatusValue(CBAddWindowRules::statusForSearchStart(description));
    if (search && search == searchController_->theSearch()) searchController_->searchDidStartSearching();
    // The running search is known to the controller by now, so the button can take the caption and
    // state that go with it.
    updateSearchButton();
}

// The spinner stops and the status is set even if no tab owns the search. Only the tab whose
// current search has ended gets the results, so one that a newer search has replaced changes no
// list.
void CBAddAutomaticallyMovie::searchDidFinish(const std::shared_ptr<CBSearch>& search, int32_t returnCode) {
    setIsSpinning(false);
    setShowIndicator(false);
    setStatusValue(CBAddWindowRules::statusForSearchFinish(returnCode));
    for (CBSearchTab* tab : tabs()) {
        if (!search || search != tab->theSearch()) continue;
        tab->searchDidFinish(search, returnCode);
        int64_t index = selectedToolbarItemIndex();
        // The selected item decides here, not the tab that has finished, and filterResults works
        // on the current tab. Items 2 and 5 skip it and keep the results as searchDidFinish left
        // them.
        if (index != 2 && index != 5) filterResults();
        tab->doubleClicked();
        if (searchPane_) searchPane_->reloadQueue();
        break;
    }
    updateSearchButton();
}

// ---- CBSearchTabHost ----

void CBAddAutomaticallyMovie::setShowStatus(bool show) {
    if (statusLabel_) statusLabel_->setVisible(show);
}

void CBAddAutomaticallyMovie::setStatusValue(const std::string& text) {
    // The text is kept even without a label, so it can be set before the strip is built.
    statusValue_ = text;
    if (statusLabel_) statusLabel_->setText(qs(text));
}

void CBAddAutomaticallyMovie::setIsSpinning(bool spinning) {
    if (spinner_) spinner_->setVisible(spinning);
}

void CBAddAutomaticallyMovie::setShowIndicator(bool show) {
    // This call only hides; showing the spinner is left to setIsSpinning. setShowIndicator(true)
    // by itself therefore changes nothing.
    if (spinner_ && !show) spinner_->hide();
}

// Queueing a result does not start the adding: startAdding does that, on the same pipeline, which
// either of the two calls creates if it is not there yet.
void CBAddAutomaticallyMovie::addToQueue(const CBSearchResult::Ptr& result) { pipeline()->addToQueue(result); }

void CBAddAutomaticallyMovie::startAdding() { pipeline()->startAdding(); }

}  // namespace trovex::ui
