// The link window and the missing-barcode window against the stand-in, offscreen: a movie is linked from the
// main window's Link command; a barcode nobody knows is submitted and the movie it names is added.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>

#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/moviemodel/CBMovie.h"
#include "core/online/CBOnlineCommands.h"
#include "core/online/CBOnlineServices.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "support/ScriptedMessageService.h"
#include "support/StandinServer.h"
#include "support/TestFiles.h"
#include "ui/FixtureCollection.h"
#include "ui/UiTestSupport.h"
#include "ui/browse/CBDetailsBrowser.h"
#include "ui/document/QtWindowController.h"
#include "ui/online/CBLinkWindows.h"
#include "ui/online/CBOnlineWindowsQt.h"

namespace trovex::ui {
namespace {

using platform::Value;

using uitest::shownWindowNamed;

class LinkWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        uitest::application();
        main_ = std::make_unique<QWidget>();
        document_ = uitest::openFixtureCollection(app_, delegate_, folder_, "Updates.tqbx");
        ASSERT_TRUE(document_);
        ASSERT_TRUE(standin_.isRunning());
        standin_.pointHostsHere();
        CBOnlineServices::install();
        CBOnlineWindowsQt::install();
        CBLinkWindows::install();
        main_->resize(900, 600);
        main_->show();
        setApplicationMainWindow(main_.get());
        std::vector<platform::ManagedObjectPtr> all = document_->allRootObjects();
        ASSERT_FALSE(all.empty());
        item_ = all.front();
        // Both online IDs are cleared, so an ID found on the item after a test was put there by
        // the command. Saving leaves no pending change from this step.
        item_->setValueForKey(Value(), "KWOID");
        item_->setValueForKey(Value(), "KwoMediaID");
        ASSERT_TRUE(document_->managedObjectContext()->save());
        // Takes the place of the main list's selection: the commands see this one item. The lambda
        // holds this, so it must not outlive the fixture.
        CBSubsystemSeams::shared().selectedRootItems = [this] {
            CBRootItemSelection selection;
            selection.selected = {item_};
            return selection;
        };
        messages_.acceptAlertsByDefault();
    }
    void TearDown() override {
        // The seam and the main window pointer refer to this fixture, so they are cleared before
        // its members are destroyed; the three installs are then undone in reverse order.
        CBSubsystemSeams::shared().selectedRootItems = nullptr;
        setApplicationMainWindow(nullptr);
        CBLinkWindows::uninstall();
        CBOnlineWindowsQt::uninstall();
        CBOnlineServices::uninstall();
        document_.reset();
        // Goes through a copy of the list, which keeps the loop valid and each document alive even
        // if closing one removes it from the application's own list.
        for (const auto& d : std::vector<std::shared_ptr<CBDocument>>(app_.documents())) d->close();
        // Lets events queued by the closing be delivered while the fixture's members still exist.
        uitest::pumpFor(std::chrono::milliseconds(20));
    }

    size_t movieCount() { return document_->allRootObjects().size(); }

    testsupport::TemporaryFolder folder_{"trovex-link-window"};
    // Must stay above delegate_, which is constructed from it, as members are initialised in the
    // order they are declared.
    CBApplication& app_ = CBApplication::shared();
    CBMovieApplicationDelegate delegate_{std::make_shared<CBMovieRegistryRows>(), app_};
    testsupport::StandinServer standin_;
    testsupport::ScriptedMessageService messages_;
    std::shared_ptr<CBDocument> document_;
    std::unique_ptr<QWidget> main_;
    platform::ManagedObjectPtr item_;
};

TEST_F(LinkWindowTest, TheLinkCommandLinksTheSelectedMovieToItsOnlineEntry) {
    // A title and no barcode leads to the Link window; the other test sets up the reverse and gets
    // the missing-barcode window.
    item_->setValueForKey(Value("Night Harbor"), "Title");
    item_->setValueForKey(Value(), "UPC");
    ASSERT_TRUE(CBSubsystemSeams::shared().hasWindowCommand("linkItems:"));
    ASSERT_TRUE(CBSubsystemSeams::shared().hasWindowCommand("tableMenuLinkItems:"));
    bool linked = false;
    QTimer drive;
    // The command below blocks while its window is open, so this timer does the user's part from
    // inside it. Each tick looks again and returns until the window is there and its Link button
    // is enabled.
    QObject::connect(&drive, &QTimer::timeout, [&] {
        QWidget* shown = shownWindowNamed(QStringLiteral("Link"));
        if (!shown || linked) return;
        auto* table = shown->findChild<QTableWidget*>(QStringLiteral("searchTableView"));
        auto* link = shown->findChild<QPushButton*>(QStringLiteral("linkButton"));
        if (!link->isEnabled()) return;
        EXPECT_EQ(table->item(0, 2)->text(), QStringLiteral("1 match found and auto-selected"));
        EXPECT_GT(shown->findChild<QTreeWidget*>(QStringLiteral("resultTableView"))->topLevelItemCount(), 0);
        uitest::saveScreenshot(shown, "link-window");
        // Set before the click, so that a tick arriving while the click is still being handled
        // does not press the button twice.
        linked = true;
        link->click();
    });
    drive.start(50);
    EXPECT_TRUE(CBSubsystemSeams::shared().performWindowCommand("linkItems:"));  // returns when the window has closed
    drive.stop();
    EXPECT_TRUE(linked);
    EXPECT_EQ(item_->valueForKey("KWOID").stringValue(), "1001");
    // The title and barcode were changed above without a save, so a context with no changes shows
    // that the command saved.
    EXPECT_FALSE(document_->managedObjectContext()->hasChanges());
    EXPECT_EQ(shownWindowNamed(QStringLiteral("Link")), nullptr);
}

TEST_F(LinkWindowTest, ASubmissionOfAnUnknownBarcodeAddsTheMovieItNames) {
    item_->setValueForKey(Value(), "Title");
    item_->setValueForKey(Value("123456789012"), "UPC");
    const size_t before = movieCount();
    std::vector<std::string> steps;
    QTimer drive;
    QObject::connect(&drive, &QTimer::timeout, [&] {
        QWidget* shown = shownWindowNamed(QStringLiteral("MovieMissingBarcode"));
        if (!shown) return;
        auto* title = shown->findChild<QLineEdit*>(QStringLiteral("missingTitle"));
        auto* outline = shown->findChild<QTreeWidget*>(QStringLiteral("resultOutlineView"));
        auto* submit = shown->findChild<QPushButton*>(QStringLiteral("submitButton"));
        auto* preview = shown->findChild<CBDetailsBrowser*>(QStringLiteral("previewWebView"));
        QList<QRadioButton*> formats = shown->findChildren<QRadioButton*>();
        // The number of steps is the state: 0 waits for the format buttons and searches, 1 waits
        // for a result and submits, 2 does nothing more. A search started before the buttons are
        // there would leave no format to choose later.
        if (steps.empty() && formats.size() >= 10) {
            EXPECT_FALSE(submit->isEnabled()) << "no candidate yet";
            title->setText(QStringLiteral("Night Harbor"));
            shown->findChild<QPushButton*>(QStringLiteral("searchButton"))->click();
            steps.push_back("searched");
        } else if (steps.size() == 1 && submit->isEnabled() && outline->topLevelItemCount() > 0 &&
                   preview->toPlainText().contains(QStringLiteral("Night Harbor"))) {
            // Picked by its label; the request it leads to is checked at the end of the test for
            // format ID 2.
            for (QRadioButton* format : formats)
                if (format->text() == QStringLiteral("Blu-ray")) format->click();
            uitest::saveScreenshot(shown, "missing-barcode");
            // Recorded before the click, so a tick during the submission finds two steps and does
            // not submit again.
            steps.push_back("submitted");
            submit->click();
        }
    });
    drive.start(50);
    // Returns once the window is done with, so both steps must have been taken by then; fewer mean
    // that the window never reached the state a step waits for.
    CBOnlineCommands::linkSelectedRootItems(*document_);
    drive.stop();
    ASSERT_EQ(steps.size(), 2u);
    ASSERT_EQ(movieCount(), before + 1);
    std::shared_ptr<CBMovie> added;
    // The selected item carries the same barcode, so it is left out by identity. An object that is
    // no CBMovie makes the cast null, and the assertion after the loop fails.
    for (const auto& object : document_->allRootObjects())
        if (object != item_ && object->valueForKey("UPC").stringValue() == "123456789012")
            added = std::dynamic_pointer_cast<CBMovie>(object);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->valueForKey("Title").stringValue(), "Night Harbor");
    EXPECT_EQ(added->valueForKey("KwoMediaID").stringValue(), "9123456");
    // The submission adds a second movie and leaves the selected one unlinked.
    EXPECT_TRUE(item_->valueForKey("KWOID").isNull());
    EXPECT_FALSE(document_->managedObjectContext()->hasChanges());
    bool submittedFormat = false;
    // The type is checked before the text is taken out, since an entry's decoded body need not be
    // a string. With several submissions in the journal, the last one decides.
    for (const auto& entry : standin_.journal())
        if (entry["path"] == "/xml/movies/missing.php" && entry["decoded"].is_string())
            submittedFormat = entry["decoded"].get<std::string>().find("<formatid>2</formatid>") != std::string::npos;
    EXPECT_TRUE(submittedFormat);
}

}  // namespace
}  // namespace trovex::ui
