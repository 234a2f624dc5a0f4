// The details page of the main window as a person meets it: a page that cannot be made says why in its place, its
// links act only on the movie it shows (clicked with the mouse, the store read back), and its dates and amounts read
// as the person's locale writes them.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/browse/CBDetailsPane.h"
#include "core/browse/CBTemplateManager.h"
#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/model/CBLoan.h"
#include "core/model/transformers/CBValueTransformers.h"
#include "core/moviemodel/CBMovie.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "platform/CalendarDay.h"
#include "platform/Date.h"
#include "platform/UserDefaults.h"
#include "platform/image/ImageCodec.h"
#include "platform/store/ManagedObjectContext.h"
#include "support/FailingReads.h"
#include "support/PersonsLocale.h"
#include "support/ScriptedMessageService.h"
#include "support/TestFiles.h"
#include "ui/FixtureCollection.h"
#include "ui/MainWindowTestSupport.h"
#include "ui/UiTestSupport.h"
#include "ui/browse/CBDetailsBrowser.h"
#include "ui/browse/CBItemListModel.h"
#include "ui/browse/CBLayoutWindowController.h"

namespace trovex::ui {
namespace {

namespace fs = std::filesystem;
using platform::Value;

class DetailsPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        document_ = uitest::openFixtureCollection(app_, delegate_, folder_, "Details.tqbx");
        ASSERT_TRUE(document_);
        window_ = uitest::showMainWindow(delegate_, document_);
        ASSERT_TRUE(window_);
    }
    void TearDown() override {
        if (window_) uitest::closeMainWindow(window_, document_, app_);
        // The catalogue is the program's own: what a case chose is undone for the next.
        platform::UserDefaults& defaults = platform::UserDefaults::standard();
        defaults.removeObjectForKey("kPreferencesUserTemplateFolder");
        defaults.setObject(Value("Flex"), "kPreferencesDefaultDetailTemplate");
        defaults.setObject(Value("Dark"), "kPreferencesDefaultDetailTemplateVariant");
        CBTemplateManager::sharedManager().refreshTemplates();
    }

    std::shared_ptr<CBMovie> movieAt(int row) const {
        return std::dynamic_pointer_cast<CBMovie>(window_->listModel()->objectAt(window_->listModel()->index(row, 0)));
    }
    QString pageText() const { return window_->detailView()->toPlainText(); }
    bool pageShows(const std::string& text) const {
        return uitest::pumpUntil([&] { return pageText().contains(QString::fromStdString(text)); });
    }
    // Where the page shows its first link to address, scrolled into view; nullopt when it shows none.
    std::optional<QPoint> linkOnPage(const QString& address) const {
        CBDetailsBrowser* page = window_->detailView();
        for (QTextBlock block = page->document()->begin(); block.isValid(); block = block.next())
            for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
                if (fragment.fragment().charFormat().anchorHref() != address) continue;
                QTextCursor at(page->document());
                at.setPosition(fragment.fragment().position() + 1);
                page->setTextCursor(at);
                page->ensureCursorVisible();
                return page->cursorRect(at).center();
            }
        return std::nullopt;
    }
    std::string stored(CBMovie& movie, const std::string& column) const {
        return testsupport::sqliteQuery(*document_->fileURL() + "/" + document_->storeFileName(),
                                        "SELECT " + column + " FROM Item WHERE _pk = " +
                                            std::to_string(movie.as<platform::ManagedObject>()->savedKey()));
    }

    testsupport::TemporaryFolder folder_{"trovex-details-page"};
    CBApplication app_{"3.1.0"};
    CBMovieApplicationDelegate delegate_{std::make_shared<CBMovieRegistryRows>(), app_};
    testsupport::ScriptedMessageService messages_;
    std::shared_ptr<CBDocument> document_;
    std::unique_ptr<CBLayoutWindowController> window_;
};

// "Seen It" clicked on a page that still shows the movie selected before changes neither that movie nor the one
// selected now; once the page shows the selected movie, the click marks it and the store holds it.
TEST_F(DetailsPageTest, ALinkActsOnlyOnTheMovieItsPageShows) {
    std::shared_ptr<CBMovie> first = movieAt(0), second = movieAt(1);
    ASSERT_TRUE(first && second);
    const std::string firstSeen = stored(*first, "SeenIt"), secondSeen = stored(*second, "SeenIt");
    window_->listTableView()->setCurrentIndex(window_->listModel()->index(0, 0));
    ASSERT_TRUE(pageShows(first->title()));

    // The selection moves; the page is replaced only after a short pause, in which the person clicks.
    window_->listTableView()->setCurrentIndex(window_->listModel()->index(1, 0));
    std::optional<QPoint> seenIt = linkOnPage(QStringLiteral("http://changeseen.html/"));
    ASSERT_TRUE(seenIt);
    ASSERT_TRUE(pageText().contains(QString::fromStdString(first->title())));
    messages_.answerAlert(0);
    QTest::mouseClick(window_->detailView()->viewport(), Qt::LeftButton, {}, *seenIt);
    // The refused click says why.
    ASSERT_EQ(messages_.alerts().size(), 1u);
    EXPECT_EQ(messages_.alerts().front().message, "The link was not followed");
    ASSERT_TRUE(pageShows(second->title()));
    EXPECT_EQ(stored(*first, "SeenIt"), firstSeen);
    EXPECT_EQ(stored(*second, "SeenIt"), secondSeen);
    EXPECT_FALSE(document_->managedObjectContext()->hasChanges());

    seenIt = linkOnPage(QStringLiteral("http://changeseen.html/"));
    ASSERT_TRUE(seenIt);
    QTest::mouseClick(window_->detailView()->viewport(), Qt::LeftButton, {}, *seenIt);
    EXPECT_TRUE(uitest::pumpUntil([&] { return stored(*second, "SeenIt") != secondSeen; }));
    EXPECT_EQ(stored(*first, "SeenIt"), firstSeen);
}

// A template of the person's own that is not well-formed, chosen in the page's context menu: the page says so, with
// the reason, for every movie selected, never showing the page of the movie shown before; the shipped template shows
// the movies again.
TEST_F(DetailsPageTest, ABrokenTemplateSaysWhyOnThePage) {
    const std::string own = folder_.file("My Templates");
    fs::create_directories(own + "/Mine");
    ASSERT_TRUE(testsupport::writeFile(own + "/Mine/Mine.cti",
                                       "<template_info><template_type>view</template_type><description language=\"en\">"
                                       "Mine</description><filename>Mine/mine.xsl</filename></template_info>"));
    ASSERT_TRUE(testsupport::writeFile(own + "/Mine/Plain.csi",
                                       "<stylesheet_info><description language=\"en\">Plain</description><filename>"
                                       "Mine/plain.css</filename><templatefilename>Mine/Mine.cti</templatefilename>"
                                       "</stylesheet_info>"));
    ASSERT_TRUE(testsupport::writeFile(
        own + "/Mine/mine.xsl",
        R"(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"><xsl:template match="/">)"));
    platform::UserDefaults::standard().setObject(Value(own), "kPreferencesUserTemplateFolder");
    CBTemplateManager::sharedManager().refreshTemplates();  // as at the next start

    std::shared_ptr<CBMovie> first = movieAt(0), second = movieAt(1);
    window_->listTableView()->setCurrentIndex(window_->listModel()->index(0, 0));
    ASSERT_TRUE(pageShows(first->title()));
    emit window_->detailView()->customContextMenuRequested(QPoint(30, 30));
    uitest::pumpFor(std::chrono::milliseconds(20));
    QMenu* menu = window_->detailsMenu();
    ASSERT_TRUE(menu->isVisible());
    QAction* mine = nullptr;
    for (QAction* item : menu->actions().value(0)->menu()->actions())
        if (item->text() == QStringLiteral("Mine") && item->menu()) mine = item->menu()->actions().value(0);
    ASSERT_NE(mine, nullptr);
    menu->hide();
    mine->trigger();

    for (const std::shared_ptr<CBMovie>& movie : {first, second}) {
        SCOPED_TRACE(movie->title());
        window_->listTableView()->setCurrentIndex(window_->listModel()->index(movie == first ? 0 : 1, 0));
        EXPECT_TRUE(pageShows("\u201c" + movie->title() + "\u201d cannot be shown with the template \u201cMine"))
            << pageText().toStdString();
        EXPECT_TRUE(pageText().contains(QStringLiteral("is not well-formed"))) << pageText().toStdString();
        EXPECT_EQ(window_->detailsPane()->currentSelectedCollectible(), movie.get());
        EXPECT_FALSE(linkOnPage(QStringLiteral("http://changeseen.html/")));
    }
    uitest::saveScreenshot(window_.get(), "details-page-broken-template");
    EXPECT_TRUE(messages_.alerts().empty());
}

// Under a person's locale, the page's loan dates, last change and amounts read as the lists and the edit window show
// them, beside the movie's own dates, never in English or in the C form; a screenshot of each is kept.
TEST_F(DetailsPageTest, DatesAndAmountsFollowThePersonsLocale) {
    if (!testsupport::personsLocale().empty()) GTEST_SKIP() << "runs the case below under each locale";
    for (const char* locale : {"de_DE.UTF-8", "ja_JP.UTF-8", "tr_TR.UTF-8"}) {
        SCOPED_TRACE(locale);
        testsupport::runUnderPersonsLocale(locale, "DetailsPageTest.DatesAndAmountsUnderThisLocale");
    }
}

TEST_F(DetailsPageTest, DatesAndAmountsUnderThisLocale) {
    const std::string locale = testsupport::personsLocale();
    if (locale.empty())
        GTEST_SKIP() << "runs under a person's locale, started by DatesAndAmountsFollowThePersonsLocale";
    int row = -1;
    for (int r = 0; r < window_->listModel()->rowCount() && row < 0; ++r)
        if (std::shared_ptr<CBMovie> movie = movieAt(r); movie && movie->lastLoan()) row = r;
    ASSERT_GE(row, 0);
    std::shared_ptr<CBMovie> movie = movieAt(row);
    CBLoan* loan = movie->lastLoan();
    loan->setLoanDate(platform::startOfLocalDay(*platform::CalendarDay::of(2026, 12, 17)));
    loan->setDueDate(platform::startOfLocalDay(*platform::CalendarDay::of(2027, 1, 31)));
    movie->setPurchasePrice(12.50);
    movie->setCurrentValue(2500.50);
    movie->updateLastEditDate();
    ASSERT_TRUE(document_->managedObjectContext()->save());

    window_->listTableView()->setCurrentIndex(window_->listModel()->index(row, 0));
    ASSERT_TRUE(pageShows(movie->title()));
    const QString text = pageText();
    // The screenshot shows the personal details: the amounts, the loan and the last change.
    QTextCursor amounts = window_->detailView()->document()->find(QStringLiteral("Purchase Price"));
    ASSERT_FALSE(amounts.isNull()) << text.toStdString();
    amounts.clearSelection();
    window_->detailView()->setTextCursor(amounts);
    window_->detailView()->ensureCursorVisible();
    window_->detailView()->verticalScrollBar()->setValue(window_->detailView()->cursorRect().top() +
                                                         window_->detailView()->verticalScrollBar()->value() - 8);
    uitest::saveScreenshot(window_.get(), "details-page-" + locale.substr(0, locale.find('.')));
    for (const std::string& shown :
         {loan->loanDateString(), loan->dueDateString(), movie->lastEditDateString(),
          CBValueTransformers::currencyText(12.50), CBValueTransformers::currencyText(2500.50)}) {
        // The view's text has plain spaces for no-break ones.
        EXPECT_TRUE(text.contains(QString::fromStdString(shown).replace(QChar(0xA0), QLatin1Char(' '))))
            << shown << "\n"
            << text.toStdString();
    }
    for (const char* foreign : {"December", "January", "12.50", "2500.50"})
        EXPECT_FALSE(text.contains(QString::fromUtf8(foreign))) << foreign << "\n" << text.toStdString();
}

// A picture or a style sheet of the page whose disk fails part-way through it is not shown cut short: the page gets
// nothing for it, as for a file that cannot be read at all.
TEST(DetailsBrowserReads, AResourceThatFailsToReadPartWayIsNotShownCutShort) {
    uitest::application();
    testsupport::TemporaryFolder folder("trovex-details-reads");
    platform::Image picture(64, 48);
    for (uint32_t y = 0; y < 48; ++y)
        for (uint32_t x = 0; x < 64; ++x)
            picture.setPixel(x, y, {uint8_t(x * 4), uint8_t(y * 5), uint8_t((x ^ y) * 3), 255});
    const std::vector<uint8_t> jpeg = platform::encodeJPEG(picture, 0.9f).value();
    std::string style;
    for (int i = 0; i < 200; ++i) style += ".rule" + std::to_string(i) + " { color: #123456; }\n";
    struct Case {
        const char* what;
        int type;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"a cover", QTextDocument::ImageResource, std::string(jpeg.begin(), jpeg.end())},
        {"a style sheet", QTextDocument::StyleSheetResource, style},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = folder.file("resource");
        ASSERT_TRUE(testsupport::writeFile(file, c.bytes));
        CBDetailsBrowser page;
        page.setResourceRule([&](std::string_view) { return std::optional<std::string>(file); });
        const QUrl address(QStringLiteral("file:///resource"));
        EXPECT_TRUE(page.loadResource(c.type, address).isValid()) << "read whole, it is shown";
        testsupport::FailingReads failing({file}, EIO, c.bytes.size() - 100);
        EXPECT_FALSE(page.loadResource(c.type, address).isValid());
        EXPECT_GT(failing.failures(), 0);
    }
}

}  // namespace
}  // namespace trovex::ui
