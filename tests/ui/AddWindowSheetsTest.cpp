// The add window's typing popups, criteria sheet, edition filter menu and scanner buttons against the on-line
// database stand-in; the main window's quick-search popup; the add and update settings window.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/document/CBApplication.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/document/CBMovieDocument.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/model/CBItem.h"
#include "core/online/CBAddAutoInstantSearch.h"
#include "core/online/CBMovieSearchController.h"
#include "core/online/CBOnlineCommands.h"
#include "core/online/CBOnlineServices.h"
#include "core/online/CBQuickInstantSearch.h"
#include "core/online/CBSearchMovie.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "core/support/CBResources.h"
#include "platform/MainQueue.h"
#include "platform/UserDefaults.h"
#include "support/OnlineStart.h"
#include "support/StandinServer.h"
#include "support/TestFiles.h"
#include "ui/AddWindowFixture.h"
#include "ui/UiTestSupport.h"
#include "ui/browse/CBQuickSearchPopupHost.h"
#include "ui/document/CBLinkLabel.h"
#include "ui/online/CBAddAutomaticallyMovie.h"
#include "ui/online/CBAddUpdateWindowController.h"
#include "ui/online/CBAddWindows.h"
#include "ui/online/CBInstantSearchPopup.h"
#include "ui/online/CBOnlineWindowsQt.h"
#include "ui/online/CBSearchTabPane.h"

namespace trovex::ui {
namespace {

using platform::UserDefaults;
using platform::Value;
using std::chrono::seconds;

// Where a widget's bottom-left corner lies in its window.
QPoint underneath(QWidget* widget) { return widget->mapTo(widget->window(), QPoint(0, widget->height())); }

class AddWindowSheetsTest : public AddWindowFixture {
protected:
    AddWindowSheetsTest() : AddWindowFixture("trovex-add-sheets", "Sheets.tqbx") {}
};

TEST_F(AddWindowSheetsTest, TypingATitleShowsSuggestionsUnderTheFieldAndAPickSearchesIt) {
    openAddWindow();
    tab().hideQueue();  // a pick is searched at once, not queued
    QLineEdit* field = window_->titleTextField();
    CBInstantSearchPopup* popup = window_->instantSearchPopup();
    ASSERT_TRUE(window_->instantSearch().isActive());
    QTest::keyClicks(field, QStringLiteral("silver"));
    ASSERT_TRUE(uitest::pumpUntil([&] { return popup->popupShowing(); }, seconds(15)));
    size_t count = window_->instantSearch().instantResults().size();
    ASSERT_GT(count, 0u);
    // Under the field, as wide as it, one 55-point row per suggestion and the show-all label.
    QRect frame = popup->popupWidget()->geometry();
    EXPECT_EQ(frame.topLeft(), underneath(field));
    EXPECT_EQ(frame.width(), field->width());
    EXPECT_EQ(frame.height(), static_cast<int>(count) * 55 + 20);
    EXPECT_EQ(popup->searchStringLabel()->text(), QStringLiteral("Show all results for \"silver\""));
    uitest::pumpUntil([] { return false; }, std::chrono::milliseconds(300));  // thumbnails, when they come
    uitest::saveScreenshot(window_->window(), "add-window-suggestions");

    // Arrow down walks onto the first suggestion: its title fills the field, nothing is searched yet.
    auto* first = dynamic_cast<CBMovieInstantSearchResult*>(window_->instantSearch().instantResults()[0].get());
    ASSERT_TRUE(first);
    QTest::keyClick(field, Qt::Key_Down);
    EXPECT_EQ(field->text().toStdString(), first->title());
    EXPECT_EQ(field->selectedText(), field->text());
    EXPECT_FALSE(tab().isSearching());

    // A click on the card searches that entry by its on-line id.
    QWidget* grid = popup->popupWidget()->findChild<QWidget*>(QStringLiteral("instantSearchViewPopup"));
    ASSERT_TRUE(grid);
    QTest::mouseClick(grid, Qt::LeftButton, {}, popup->cardRect(0).center());
    EXPECT_FALSE(popup->popupShowing());
    ASSERT_TRUE(uitest::pumpUntil([&] { return !tab().searchResults().empty() && !tab().isSearching(); }, seconds(15)));
    // The one entry of that id, not a title search's list.
    ASSERT_EQ(tab().searchResults().size(), 1u);
    EXPECT_EQ(tab().searchResults().front()->kwoID(), std::optional<std::string>(first->BPID()));
    EXPECT_EQ(tab().searchResults().front()->detail("title"), std::optional<std::string>(first->title()));
}

// A keyboard user types a title and Tabs on before the suggestions come: they do not open over the control the
// person moved to, and Escape closes the window.
TEST_F(AddWindowSheetsTest, SuggestionsComingAfterTabLeftTheFieldStayClosedAndEscapeClosesTheWindow) {
    openAddWindow();
    QWidget* w = window_->window();
    QLineEdit* field = window_->titleTextField();
    ASSERT_TRUE(uitest::pumpUntil([&] { return w->focusWidget() == field; }));
    QTest::keyClicks(field, QStringLiteral("silver"));
    QTest::keyClick(field, Qt::Key_Tab);
    ASSERT_NE(w->focusWidget(), field);
    ASSERT_TRUE(uitest::pumpUntil([&] { return !window_->instantSearch().instantResults().empty(); }, seconds(15)));
    uitest::pumpFor(std::chrono::milliseconds(50));
    EXPECT_FALSE(window_->instantSearchPopup()->popupShowing());

    QTest::keyClick(w->focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(w->isVisible());
}

TEST_F(AddWindowSheetsTest, TheCriteriaSheetEditsTheSelectedQueuedRequest) {
    openAddWindow();
    tab().showQueue();
    ASSERT_TRUE(tab().addSearch("Silver Orchad", "", ""));
    std::shared_ptr<CBSearch> queued = tab().searchQueue().back();
    window_->searchPane()->selectQueueRows({tab().searchQueue().size() - 1});
    window_->resultsSelectionChanged();
    ASSERT_TRUE(window_->editCriteriaButton()->isEnabled());
    window_->editCriteriaButton()->click();
    QDialog* sheet = window_->criteriaPanel();
    ASSERT_TRUE(sheet && sheet->isVisible());
    EXPECT_EQ(window_->criteriaField(0)->text(), QStringLiteral("Silver Orchad"));
    uitest::saveScreenshot(sheet, "add-window-criteria-sheet");

    // Unchanged criteria do not reset the request; a corrected title does.
    queued->setSearchStatus("No Results");
    sheet->findChild<QPushButton*>(QStringLiteral("searchCriteriaUpdated:"))->click();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(queued->searchStatus(), "No Results");
    window_->editSearchCriteriaClicked();
    window_->criteriaField(0)->setText(QStringLiteral("Silver Orchard"));
    sheet->findChild<QPushButton*>(QStringLiteral("searchCriteriaUpdateCancelled:"))->click();
    EXPECT_EQ(dynamic_cast<CBSearchMovie*>(queued.get())->title(), "Silver Orchad") << "cancel changes nothing";
    window_->editSearchCriteriaClicked();
    window_->criteriaField(0)->setText(QStringLiteral("Silver Orchard"));
    window_->searchCriteriaUpdated();
    EXPECT_EQ(dynamic_cast<CBSearchMovie*>(queued.get())->title(), "Silver Orchard");
    EXPECT_NE(queued->searchStatus(), "No Results");
}

TEST_F(AddWindowSheetsTest, TheEditionFilterMenuStoresTheChoiceAndChecksIt) {
    openAddWindow();
    QMenu* menu = window_->filterEditionsMenu();
    ASSERT_EQ(menu->actions().size(), 6);
    menu->actions()[3]->trigger();
    EXPECT_EQ(UserDefaults::standard().integerForKey("kSearchPreferencesEditionFilter"), 3);
    EXPECT_EQ(window_->editionFilter(), 3);
    for (QAction* item : menu->actions())
        EXPECT_EQ(item->isChecked(), item->data().toInt() == 3) << item->data().toInt();
    // The barcode tab shows every edition whatever is stored; the title tab the stored choice again.
    CBSwitchableWindowController::ToolbarItem barcode{2, "barcodeTab", "Barcode"};
    window_->changeView(&barcode);
    EXPECT_EQ(window_->editionFilter(), 1);
    CBSwitchableWindowController::ToolbarItem title{1, "titleTab", "Title"};
    window_->changeView(&title);
    EXPECT_EQ(window_->editionFilter(), 3);
}

TEST_F(AddWindowSheetsTest, ScannerButtonsSayWhatTheyWaitForOrActOnTheirScanner) {
    int finds = 0;
    int webcams = 0;
    CBApplicationDelegate::setScannerFinder([&] { ++finds; });
    openAddWindow();
    EXPECT_FALSE(window_->webcamButton()->isEnabled());
    EXPECT_EQ(window_->webcamButton()->toolTip(), QStringLiteral("Waits for the scanners"));
    EXPECT_FALSE(window_->phoneScannerButton()->isEnabled());
    window_->findScannerButton()->click();
    EXPECT_EQ(finds, 1);
    uitest::saveScreenshot(window_->window(), "add-window-scanner-buttons");

    CBSubsystemSeams::shared().activateWebcam = [&] { ++webcams; };
    window_->refreshScannerStatus();
    ASSERT_TRUE(window_->webcamButton()->isEnabled());
    window_->webcamButton()->click();
    EXPECT_EQ(webcams, 1);
    CBSubsystemSeams::shared().activateWebcam = nullptr;
    CBApplicationDelegate::setScannerFinder(nullptr);
}

// ---- The main window's quick-search popup ----

TEST_F(AddWindowSheetsTest, TheQuickSearchPopupListsMatchingItemsRightAlignedUnderTheField) {
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    seams.quickSearchPredicate = [](const std::string& text) {
        return *platform::Predicate::parse("%K CONTAINS[cd] %@", {Value("Title"), Value(text)});
    };
    auto context = document_->managedObjectContext();
    for (const char* t : {"Harbor Lights", "Night Harbor", "Orchard", "Harbor Days"}) {
        auto movie = CBItem::newObjectWithEntityName("Movie", context.get());
        movie->setValueForKey(Value(std::string(t)), "Title");
        movie->setValueForKey(Value(std::string("2001")), "MovieReleaseYear");
    }
    QWidget host;
    host.resize(700, 400);
    auto* bar = new QWidget(&host);
    bar->setGeometry(0, 0, 700, 40);
    auto* field = new QLineEdit(bar);
    field->setGeometry(420, 8, 260, 24);
    std::vector<std::string> chosen;
    int enters = 0;
    {
        CBQuickSearchPopupHost popupHost(
            field, *document_, delegate_, [&] { ++enters; }, [&](const std::string& id) { chosen.push_back(id); });
        popupHost.setInstantSearch(true, false);
        host.show();
        QTest::keyClicks(field, QStringLiteral("harbor"));
        QFrame* popup = popupHost.popup()->popupWidget();
        ASSERT_TRUE(popup->isVisible());
        EXPECT_EQ(popupHost.controller().instantResults().size(), 3u);
        // Its own width, right edges together, under the field.
        EXPECT_EQ(popup->geometry().right(), field->mapTo(&host, QPoint(field->width() - 1, 0)).x());
        EXPECT_EQ(popup->geometry().top(), underneath(field).y());
        EXPECT_EQ(popup->height(), 3 * 55 + 20);
        uitest::saveScreenshot(&host, "quick-search-popup");

        // Return in the field goes to the window and closes the popup; typed again, down and Return chooses the
        // first card.
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_EQ(enters, 1);
        EXPECT_FALSE(popup->isVisible());
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, QStringLiteral("r"));
        ASSERT_TRUE(popup->isVisible());
        QTest::keyClick(field, Qt::Key_Down);
        QTest::keyClick(field, Qt::Key_Return);
        ASSERT_EQ(chosen.size(), 1u);
        auto* item = dynamic_cast<CBItem*>(popupHost.controller().instantResults()[0].get());
        EXPECT_EQ(chosen[0], std::to_string(item->uniqueIDValue()));
        EXPECT_EQ(field->text(), QStringLiteral("harbor")) << "the field keeps the typed text";

        popupHost.setInstantSearch(true, true);
        QTest::keyClicks(field, QStringLiteral(" d"));
        ASSERT_TRUE(popup->isVisible());
        EXPECT_EQ(popup->height(), 1 * 20 + 20);
        uitest::saveScreenshot(&host, "quick-search-popup-one-line");
    }
    seams.quickSearchPredicate = nullptr;
}

// ---- The add and update settings window ----

TEST_F(AddWindowSheetsTest, TheSettingsWindowStoresAtOnceAndItsUpdateLayoutDecidesTheUpdate) {
    UserDefaults& defaults = UserDefaults::standard();
    auto window = CBWindowController::modalWindowWithSubClass<CBAddUpdateWindowController>();
    window->loadWindow();
    window->setUpdateOnlyLayout(false);
    window->window()->show();
    QRect addBox = window->addAutoBox()->geometry();
    QRect updateBox = window->updateAutoBox()->geometry();
    EXPECT_TRUE(window->addAutoBox()->isVisible());
    uitest::saveScreenshot(window->window(), "add-update-settings");

    // Cast and crew both off: the image choice of that box goes off at once, and comes back with one of them.
    for (const char* prefix : {"kSearchPreferencesDownload", "kSearchPreferencesUpdate"}) {
        std::string p = prefix;
        QComboBox* images = window->control(p + "CastCrewImages");
        for (const char* key : {"Cast", "Crew"}) {
            QComboBox* box = window->control(p + key);
            box->setCurrentIndex(0);
            emit box->activated(0);
            EXPECT_EQ(defaults.integerForKey(p + key), 0) << p + key;
        }
        EXPECT_FALSE(images->isEnabled()) << p;
        window->control(p + "Crew")->setCurrentIndex(1);
        emit window->control(p + "Crew")->activated(1);
        EXPECT_TRUE(images->isEnabled()) << p;
    }
    EXPECT_EQ(window->addAutoBox()->geometry(), addBox) << "the full layout moves nothing";
    EXPECT_EQ(window->updateAutoBox()->geometry(), updateBox);

    // The update-only layout: the add box hidden, the others moved left into its place (no empty band), the
    // window just wide enough.
    window->setUpdateOnlyLayout(true);
    EXPECT_FALSE(window->addAutoBox()->isVisible());
    EXPECT_EQ(window->updateAutoBox()->geometry(), updateBox.translated(addBox.x() - updateBox.x(), 0));
    EXPECT_EQ(window->linksBox()->x(), addBox.x() + window->updateAutoBox()->width() + 5);
    EXPECT_EQ(window->window()->width(), window->linksBox()->x() + window->linksBox()->width() + 5);
    EXPECT_EQ(window->checkBoxMsg()->width(), window->window()->width() - 10);
    EXPECT_EQ(window->window()->windowTitle(), QStringLiteral("Update Automatically Settings"));
    uitest::saveScreenshot(window->window(), "add-update-settings-update-only");
    window->window()->close();

    // Before an update: Cancel stops it (settings changed meanwhile stay), OK lets it go on.
    CBOnlineWindowsQt::install();
    for (bool ok : {false, true}) {
        uitest::answerNextModal<QDialog>([&](QDialog* dialog) {
            auto* plot = dialog->findChild<QComboBox*>(QStringLiteral("kSearchPreferencesUpdatePlot"));
            plot->setCurrentIndex(ok ? 2 : 1);
            emit plot->activated(plot->currentIndex());
            // Before an update the window opens in its update-only layout, its first box at the left margin.
            EXPECT_EQ(dialog->findChild<QGroupBox*>(QStringLiteral("updateAutoBox"))->x(), addBox.x());
            if (ok) uitest::saveScreenshot(dialog, "update-automatically-settings");
            dialog->findChild<QPushButton*>(ok ? QStringLiteral("close") : QStringLiteral("cancel"))->click();
        });
        EXPECT_EQ(CBOnlineWindows::shared().runUpdateSettings(*document_), ok);
        EXPECT_EQ(defaults.integerForKey("kSearchPreferencesUpdatePlot"), ok ? 2 : 1);
    }
    // The preferences' button opens the full layout.
    ASSERT_TRUE(CBSubsystemSeams::shared().openAddUpdateSettings);
    bool sawAddBox = false;
    uitest::answerNextModal<QDialog>([&](QDialog* dialog) {
        sawAddBox = dialog->findChild<QGroupBox*>(QStringLiteral("addAutoBox"))->isVisible();
        dialog->findChild<QPushButton*>(QStringLiteral("close"))->click();
    });
    CBSubsystemSeams::shared().openAddUpdateSettings();
    EXPECT_TRUE(sawAddBox);
    CBOnlineWindowsQt::uninstall();
}

// The preferences' settings window is made once and kept: each opening shows what is stored, also after the
// update's own copy of the window changed a setting, and OK leaves the stored value as it is shown.
TEST_F(AddWindowSheetsTest, EachOpeningOfTheSettingsWindowShowsTheStoredSettings) {
    UserDefaults& defaults = UserDefaults::standard();
    CBOnlineWindowsQt::install();
    struct Opening {
        const char* window;  // "preferences" or "update"
        int64_t cast, crew;  // chosen in the window (-1: left alone)
        int64_t shownCast;   // what the Update Cast box shows when it opens
        bool imagesEnabled;  // the update box's cast/crew image choice, as it opens
    };
    ASSERT_TRUE(defaults.setObject(Value(int64_t{1}), "kSearchPreferencesUpdateCast"));
    ASSERT_TRUE(defaults.setObject(Value(int64_t{1}), "kSearchPreferencesUpdateCrew"));
    const std::vector<Opening> openings = {
        {"preferences", 2, 2, 1, true}, {"update", 0, 0, 2, true},        {"preferences", -1, -1, 0, false},
        {"update", 2, -1, 0, false},    {"preferences", -1, -1, 2, true},
    };
    for (const Opening& opening : openings) {
        SCOPED_TRACE(std::string(opening.window) + " " + std::to_string(opening.shownCast));
        uitest::answerNextModal<QDialog>([&](QDialog* dialog) {
            auto* cast = dialog->findChild<QComboBox*>(QStringLiteral("kSearchPreferencesUpdateCast"));
            auto* crew = dialog->findChild<QComboBox*>(QStringLiteral("kSearchPreferencesUpdateCrew"));
            auto* images = dialog->findChild<QComboBox*>(QStringLiteral("kSearchPreferencesUpdateCastCrewImages"));
            EXPECT_EQ(cast->currentIndex(), opening.shownCast);
            EXPECT_EQ(images->isEnabled(), opening.imagesEnabled);
            for (auto [box, value] : {std::pair{cast, opening.cast}, std::pair{crew, opening.crew}}) {
                if (value < 0) continue;
                box->setCurrentIndex(static_cast<int>(value));
                emit box->activated(box->currentIndex());
            }
            dialog->findChild<QPushButton*>(QStringLiteral("close"))->click();
        });
        if (std::string(opening.window) == "preferences")
            CBSubsystemSeams::shared().openAddUpdateSettings();
        else
            EXPECT_TRUE(CBOnlineWindows::shared().runUpdateSettings(*document_));
    }
    EXPECT_EQ(defaults.integerForKey("kSearchPreferencesUpdateCast"), 2) << "OK keeps what is stored";
    EXPECT_EQ(defaults.integerForKey("kSearchPreferencesUpdateCrew"), 0);

    // A window left open follows a change made elsewhere when it becomes the active window again.
    auto window = CBWindowController::modalWindowWithSubClass<CBAddUpdateWindowController>();
    window->loadWindow();
    window->window()->show();
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    ASSERT_TRUE(defaults.setObject(Value(int64_t{0}), "kSearchPreferencesUpdateCast"));
    window->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window->window()));
    EXPECT_FALSE(window->control("kSearchPreferencesUpdateCastCrewImages")->isEnabled());
    window->window()->close();
    CBOnlineWindowsQt::uninstall();
}

}  // namespace
}  // namespace trovex::ui
