// The XML export and import windows, opened from the main window's File menu on the fixture collection.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTreeView>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/document/CBApplication.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocument.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/exchange/CBXMLImportDriver.h"
#include "core/model/CBCollectible.h"
#include "core/model/CBString.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "core/support/CBMessageService.h"
#include "platform/UserDefaults.h"
#include "platform/Value.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/xml/XmlDocument.h"
#include "support/FailingReads.h"
#include "support/ScriptedMessageService.h"
#include "support/TestFiles.h"
#include "trovex/BuildPaths.h"
#include "ui/FixtureCollection.h"
#include "ui/MainWindowTestSupport.h"
#include "ui/UiTestSupport.h"
#include "ui/browse/CBItemListModel.h"
#include "ui/browse/CBLayoutWindowController.h"
#include "ui/browse/CBListSelection.h"
#include "ui/browse/CBProgressWindow.h"
#include "ui/document/QtWindowController.h"
#include "ui/exchange/CBExchangeCommands.h"

namespace trovex::ui {
namespace {

class ExchangeWindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        document_ = uitest::openFixtureCollection(app_, delegate_, folder_, collectionName_);
        ASSERT_TRUE(document_);
        CBExchangeCommands::install(app_);
        window_ = std::make_unique<CBLayoutWindowController>(CBLayoutWindowController::Commands{}, delegate_);
        window_->resize(1100, 760);
        window_->show();
        window_->setDocument(document_);
        window_->mainWindowDidLoadDatabase();
        setApplicationMainWindow(window_.get());
    }
    void TearDown() override {
        setApplicationMainWindow(nullptr);
        window_.reset();
        document_.reset();
        for (const auto& d : std::vector<std::shared_ptr<CBDocument>>(app_.documents())) d->close();
        CBSubsystemSeams::shared().windowCommands.clear();
        uitest::pumpFor(std::chrono::milliseconds(20));
    }
    size_t movieCount() { return document_->managedObjectContext()->objectsOfEntity("Movie").size(); }
    std::string store() const { return *document_->fileURL() + "/" + document_->storeFileName(); }
    // Sets the file of the text import or export window that opens next and presses its button; after is shown the
    // progress sheet once it has gone.
    void runTextWindow(const QString& command, const std::string& file, const QString& button,
                       const std::function<void(QWidget*)>& before = {},
                       const std::function<void(CBProgressWindow*)>& after = {}) {
        uitest::answerNextModal<QWidget>([=](QWidget* dialog) {
            auto* field = dialog->findChild<QLineEdit*>();
            field->setText(QString::fromStdString(file));
            emit field->editingFinished();
            if (before) before(dialog);
            for (QPushButton* b : dialog->findChildren<QPushButton*>())
                if (b->text() == button) b->click();
            auto* progress = dialog->findChild<CBProgressWindow*>();
            uitest::pumpUntil([&] { return !progress || !progress->isVisible(); }, std::chrono::seconds(60));
            if (after) after(progress);
            for (QPushButton* b : dialog->findChildren<QPushButton*>())
                if (b->text() == QStringLiteral("Cancel") && b->isVisible()) b->click();
        });
        window_->actionNamed(command)->trigger();
    }
    // The titles of the main list's top-level rows, as shown.
    std::vector<std::string> listedTitles() {
        std::vector<std::string> titles;
        CBItemListModel* list = window_->listModel();
        for (int row = 0; row < list->rowCount(); ++row)
            titles.push_back(list->index(row, 0).data().toString().toStdString());
        return titles;
    }

    std::string collectionName_ = "Exchange.tqbx";
    testsupport::TemporaryFolder folder_{"trovex-exchange-windows"};
    CBApplication app_{"3.1.0"};
    CBMovieApplicationDelegate delegate_{std::make_shared<CBMovieRegistryRows>(), app_};
    std::shared_ptr<CBDocument> document_;
    std::unique_ptr<CBLayoutWindowController> window_;
};

TEST_F(ExchangeWindowsTest, TheCollectionGoesOutAndComesBackThroughTheFileMenu) {
    const std::string file = folder_.file("out.xml");
    std::string allTitle;
    bool stayedOpen = false;
    uitest::answerNextModal<QWidget>([&](QWidget* dialog) {
        auto* all = dialog->findChildren<QRadioButton*>().value(0);
        allTitle = all ? all->text().toStdString() : "";
        auto* field = dialog->findChild<QLineEdit*>();
        field->setText(QString::fromStdString(file));
        emit field->editingFinished();
        uitest::saveScreenshot(dialog, "xml-export");
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("Export")) button->click();
        // A finished export leaves the window open for the next one.
        auto* progress = dialog->findChild<CBProgressWindow*>();
        uitest::pumpUntil([&] { return progress && !progress->isVisible(); }, std::chrono::seconds(60));
        stayedOpen = dialog->isVisible();
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("Cancel") && button->isVisible()) button->click();
    });
    QAction* exportItem = window_->actionNamed(QStringLiteral("Export…"));
    ASSERT_TRUE(exportItem);
    window_->refresh();
    EXPECT_TRUE(exportItem->isEnabled());
    exportItem->trigger();
    EXPECT_EQ(allTitle, "All Movies (31)");
    EXPECT_TRUE(stayedOpen);
    std::string written = testsupport::readFile(file);
    size_t items = 0;
    for (size_t at = written.find("<movie>"); at != std::string::npos; at = written.find("<movie>", at + 1)) ++items;
    EXPECT_EQ(items, 31u);

    uitest::answerNextModal<QWidget>([&](QWidget* dialog) {
        auto fields = dialog->findChildren<QLineEdit*>();
        ASSERT_EQ(fields.size(), 2);
        fields[0]->setText(QString::fromStdString(file));
        fields[1]->setText(QString::fromStdString(document_->internalCoverDirectory()));
        uitest::saveScreenshot(dialog, "xml-import");
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("Import")) button->click();
    });
    delegate_.setCurrentQueryType(CBQueryType::Search);  // as an on-line search on the main thread left it
    ASSERT_TRUE(uitest::chooseMenuItem(window_->actionNamed(QStringLiteral("Import…"))));
    ASSERT_TRUE(uitest::pumpUntil([] { return !CBXMLImportDriver::running(); }, std::chrono::seconds(30)));
    EXPECT_FALSE(window_->progressWindow()->isVisible());
    EXPECT_EQ(movieCount(), 62u);
    // The import's query type was its own thread's: later loads on the main thread keep theirs.
    EXPECT_EQ(delegate_.currentQueryType(), CBQueryType::Search);
}

// An import whose movies name covers while the image folder cannot be made (a plain file has its name): the movies
// come in without them, and the alert says how many covers were not imported and why.
TEST_F(ExchangeWindowsTest, CoversAnImportCannotStoreForWantOfAnImageFolderAreToldWithTheReason) {
    const std::string picture = std::string(TROVEX_SOURCE_DIR) + "/tests/fixtures/browse/covers/front1.jpg";
    const std::string file = folder_.file("covers.xml");
    ASSERT_TRUE(testsupport::writeFile(file,
                                       "<movieinfo><movielist>"
                                       "<movie><title>First Cover</title><coverfront>file://" +
                                           picture + "</coverfront><coverback>file://" + picture +
                                           "</coverback></movie>"
                                           "<movie><title>Second Cover</title><coverfront>file://" +
                                           picture + "</coverfront></movie></movielist></movieinfo>"));
    const std::string images = document_->internalCoverDirectory();
    std::filesystem::remove_all(images);
    ASSERT_TRUE(testsupport::writeFile(images, "not a folder"));
    testsupport::ScriptedMessageService messages;
    messages.acceptAlertsByDefault();
    const size_t before = movieCount();
    uitest::answerNextModal<QWidget>([&](QWidget* dialog) {
        auto fields = dialog->findChildren<QLineEdit*>();
        ASSERT_EQ(fields.size(), 2);
        fields[0]->setText(QString::fromStdString(file));
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("Import")) button->click();
    });
    ASSERT_TRUE(uitest::chooseMenuItem(window_->actionNamed(QStringLiteral("Import…"))));
    ASSERT_TRUE(uitest::pumpUntil([] { return !CBXMLImportDriver::running(); }, std::chrono::seconds(30)));
    EXPECT_EQ(movieCount(), before + 2);
    ASSERT_EQ(messages.alerts().size(), 1u);
    EXPECT_EQ(messages.alerts()[0].informativeText,
              "3 covers named in the file were not imported: The image folder \"" + images + "\" is not a folder.");
    EXPECT_EQ(uitest::sqlite(store(), uitest::movieRows("\"Title\" || '|' || ifnull(\"FrontCover\", '')") +
                                          " AND \"Title\" LIKE '% Cover' ORDER BY \"Title\""),
              "First Cover|\nSecond Cover|\n");
}

// A movie file's decimal value that is no number is left out; the movie's other values are stored in a form the
// collection reads back, and a decimal value that is a number is stored as one.
TEST_F(ExchangeWindowsTest, AnImportedDecimalThatIsNoNumberLeavesTheMoviesOtherValuesWhole) {
    auto value = [](const std::string& label, const std::string& type, int index, const std::string& text) {
        return "<userdefinedvalue><userdefinedfield><label>" + label + "</label><type>" + type + "</type><index>" +
               std::to_string(index) + "</index><listtypes><listtype>2</listtype></listtypes></userdefinedfield>" +
               "<value>" + text + "</value></userdefinedvalue>";
    };
    auto movie = [&](const std::string& title, const std::string& weight) {
        return "<movie><title>" + title + "</title><userdefinedvalues>" + value("Bin", "string", 0, "B2") +
               value("Weight", "float", 1, weight) + "</userdefinedvalues></movie>";
    };
    const std::string file = folder_.file("values.xml");
    ASSERT_TRUE(testsupport::writeFile(file, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<movieinfo><movielist>" +
                                                 movie("Ledger", "1&lt;2&amp;3") + movie("Scales", " 12.5 ") +
                                                 "</movielist></movieinfo>"));
    uitest::answerNextModal<QWidget>([&](QWidget* dialog) {
        auto fields = dialog->findChildren<QLineEdit*>();
        ASSERT_EQ(fields.size(), 2);
        fields[0]->setText(QString::fromStdString(file));
        fields[1]->setText(QString::fromStdString(document_->internalCoverDirectory()));
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("Import")) button->click();
    });
    ASSERT_TRUE(uitest::chooseMenuItem(window_->actionNamed(QStringLiteral("Import…"))));
    ASSERT_TRUE(uitest::pumpUntil([] { return !CBXMLImportDriver::running(); }, std::chrono::seconds(30)));
    ASSERT_EQ(movieCount(), 33u);
    ASSERT_TRUE(document_->saveDocument());

    struct Case {
        const char* title;
        std::vector<std::string> values;  // label=value, as the stored values read back
    } cases[] = {{"Ledger", {"Bin=B2"}}, {"Scales", {"Bin=B2", "Weight=12.5"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        std::string stored = testsupport::sqliteQuery(
            store(), std::string("SELECT userDefinedValuesXML FROM Item WHERE Title = '") + c.title + "'");
        ASSERT_FALSE(stored.empty());
        stored.pop_back();  // sqlite3's line feed
        std::optional<std::string> xml = CBString::unzippedString(stored);
        ASSERT_TRUE(xml && xml->find("<userdefinedvalues>") != std::string::npos);
        // The values follow the item's flags.
        platform::xml::XmlParseResult parsed =
            platform::xml::XmlDocument::parse(xml->substr(xml->find("<userdefinedvalues>")));
        ASSERT_TRUE(parsed) << parsed.error << "\n" << *xml;
        std::vector<std::string> values;
        for (const platform::xml::XmlNode& node : parsed.document->xpath("//userdefinedvalue[value]"))
            values.push_back(node.xpathString("string(userdefinedfield/label)").value_or("") + "=" +
                             node.xpathString("string(value)").value_or(""));
        EXPECT_EQ(values, c.values) << *xml;
    }
}

// A collection whose folder's name holds "?" and "#": the addresses of its pictures name them encoded.
class ExchangeWindowsOfAQuestionTest : public ExchangeWindowsTest {
protected:
    ExchangeWindowsOfAQuestionTest() { collectionName_ = "What? #1 Movies.tqbx"; }
};

TEST_F(ExchangeWindowsOfAQuestionTest, CoversGoOutAndComeBackAndTheDetailsShowThem) {
    testsupport::ScriptedMessageService messages;
    messages.acceptAlertsByDefault();
    auto covered = [&] {
        size_t n = 0;
        for (const auto& movie : document_->managedObjectContext()->objectsOfEntity("Movie")) {
            std::optional<std::string> front = dynamic_cast<CBCollectible&>(*movie).frontCoverImageLocation();
            n += front && std::filesystem::is_regular_file(*front);
        }
        return n;
    };
    ASSERT_EQ(covered(), 3u);
    const std::string file = folder_.file("out.xml");
    const std::string emptyFolder = folder_.file("empty");
    std::filesystem::create_directories(emptyFolder);
    uitest::answerNextModal<QWidget>([&](QWidget* dialog) {
        auto* field = dialog->findChild<QLineEdit*>();
        field->setText(QString::fromStdString(file));
        emit field->editingFinished();
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("Export")) button->click();
        auto* progress = dialog->findChild<CBProgressWindow*>();
        uitest::pumpUntil([&] { return progress && !progress->isVisible(); }, std::chrono::seconds(60));
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("Cancel") && button->isVisible()) button->click();
    });
    window_->actionNamed(QStringLiteral("Export…"))->trigger();
    uitest::answerNextModal<QWidget>([&](QWidget* dialog) {
        auto fields = dialog->findChildren<QLineEdit*>();
        ASSERT_EQ(fields.size(), 2);
        fields[0]->setText(QString::fromStdString(file));
        fields[1]->setText(QString::fromStdString(emptyFolder));  // the file names the covers by full paths
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("Import")) button->click();
    });
    ASSERT_TRUE(uitest::chooseMenuItem(window_->actionNamed(QStringLiteral("Import…"))));
    ASSERT_TRUE(uitest::pumpUntil([] { return !CBXMLImportDriver::running(); }, std::chrono::seconds(30)));
    ASSERT_EQ(movieCount(), 62u);
    EXPECT_EQ(covered(), 6u);
    for (const CBAlert& alert : messages.alerts())
        EXPECT_EQ(alert.message, "Export finished.") << alert.informativeText;

    // The details of a movie with a cover show the cover.
    CBItemListModel* list = window_->listModel();
    int row = 0;
    while (row < list->rowCount() &&
           !dynamic_cast<CBCollectible&>(*list->objectAt(list->index(row, 0))).frontCoverImageLocation())
        ++row;
    ASSERT_LT(row, list->rowCount());
    window_->listTableView()->setCurrentIndex(list->index(row, 0));
    const QString title = list->index(row, 0).data().toString();
    ASSERT_TRUE(uitest::pumpUntil([&] { return window_->detailView()->toPlainText().contains(title); }));
    QTextDocument* page = window_->detailView()->document();
    QStringList pictures;
    for (QTextBlock block = page->begin(); block.isValid(); block = block.next())
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment)
            if (fragment.fragment().charFormat().isImageFormat())
                pictures << fragment.fragment().charFormat().toImageFormat().name();
    ASSERT_FALSE(pictures.isEmpty());
    EXPECT_FALSE(page->resource(QTextDocument::ImageResource, QUrl(pictures.front())).isNull())
        << pictures.join(' ').toStdString();
    EXPECT_TRUE(window_->detailView()->refusedResources().isEmpty())
        << window_->detailView()->refusedResources().join(' ').toStdString();
}

// Several exports from one opening of the window: each finished one is reported with its count and file, and the
// collection's own store file is refused with the reason while its movies stay on disk.
TEST_F(ExchangeWindowsTest, TheXMLExportWindowRunsSeveralExportsAndRefusesTheCollectionsOwnFile) {
    testsupport::ScriptedMessageService messages;
    messages.acceptAlertsByDefault();
    const std::string first = folder_.file("first.xml");
    const std::string second = folder_.file("second.xml");
    std::vector<bool> openAfter;
    uitest::answerNextModal<QWidget>([&](QWidget* dialog) {
        auto* field = dialog->findChild<QLineEdit*>();
        auto* progress = static_cast<CBProgressWindow*>(nullptr);
        for (const std::string& file : {first, store(), second}) {
            field->setText(QString::fromStdString(file));
            emit field->editingFinished();
            for (QPushButton* button : dialog->findChildren<QPushButton*>())
                if (button->text() == QStringLiteral("Export")) button->click();
            if (!progress) progress = dialog->findChild<CBProgressWindow*>();
            uitest::pumpUntil([&] { return progress && !progress->isVisible(); }, std::chrono::seconds(60));
            openAfter.push_back(dialog->isVisible());
        }
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("Cancel") && button->isVisible()) button->click();
    });
    ASSERT_TRUE(uitest::chooseMenuItem(window_->actionNamed(QStringLiteral("Export…"))));
    EXPECT_EQ(openAfter, (std::vector<bool>{true, true, true}));
    const std::vector<CBAlert> alerts = messages.alerts();
    ASSERT_EQ(alerts.size(), 3u);
    EXPECT_EQ(alerts[0].message, "Export finished.");
    EXPECT_EQ(alerts[0].informativeText, "31 movies were written to \"" + first + "\".");
    EXPECT_EQ(alerts[1].message, "The export could not be written.");
    EXPECT_EQ(alerts[1].informativeText, "\"" + store() + "\" is inside the collection \"" +
                                             std::filesystem::weakly_canonical(*document_->fileURL()).string() +
                                             "\": an export there could replace the collection's own files. Choose a "
                                             "file outside it.");
    EXPECT_EQ(alerts[2].informativeText, "31 movies were written to \"" + second + "\".");
    for (const std::string& file : {first, second}) {
        const std::string written = testsupport::readFile(file);
        EXPECT_NE(written.find("</movielist></movieinfo>"), std::string::npos) << file;
    }
    EXPECT_EQ(uitest::sqlite(store(), uitest::movieRows("COUNT(*)")), "31\n");
    EXPECT_EQ(movieCount(), 31u);
}

// On a home without a Desktop folder the export's own file name lies in the Documents folder, made when missing,
// and Export writes it there.
TEST_F(ExchangeWindowsTest, TheExportsOwnFileNameWorksOnAHomeWithoutADesktopFolder) {
    const std::string savedDesktop = std::getenv("XDG_DESKTOP_DIR");
    const std::string savedDocuments = std::getenv("XDG_DOCUMENTS_DIR");
    const std::string documents = folder_.file("Documents");
    setenv("XDG_DESKTOP_DIR", folder_.file("Desktop").c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", documents.c_str(), 1);
    (void)platform::UserDefaults::standard().setObject(platform::Value(), "kPreferencesXMLExportXMLFileDirectory");
    std::string shown;
    uitest::answerNextModal<QWidget>([&](QWidget* dialog) {
        shown = dialog->findChild<QLineEdit*>()->text().toStdString();
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("Export")) button->click();
        uitest::pumpUntil(
            [&] {
                return testsupport::readFile(documents + "/export.xml").find("</movielist></movieinfo>") !=
                       std::string::npos;
            },
            std::chrono::seconds(60));
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("Cancel") && button->isVisible()) button->click();
    });
    window_->refresh();
    ASSERT_TRUE(uitest::chooseMenuItem(window_->actionNamed(QStringLiteral("Export…"))));
    setenv("XDG_DESKTOP_DIR", savedDesktop.c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", savedDocuments.c_str(), 1);
    EXPECT_EQ(shown, documents + "/export.xml");
    EXPECT_NE(testsupport::readFile(documents + "/export.xml").find("</movielist></movieinfo>"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(folder_.file("Desktop")));
}

// The progress sheet of an import holds the keyboard while it shows; when it goes, the main window has it again
// rather than no window at all (the list would take no keys until a menu was opened with the mouse).
TEST_F(ExchangeWindowsTest, TheMainWindowHasTheKeyboardAgainWhenAProgressSheetEnds) {
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    seams.beginProgressSheet("Analyzing XML file", [] {});
    CBProgressWindow* sheet = window_->progressWindow();
    sheet->activateWindow();
    ASSERT_TRUE(uitest::pumpUntil([&] { return QApplication::activeWindow() == sheet; }));
    seams.endProgressSheet();
    EXPECT_TRUE(uitest::pumpUntil([&] { return QApplication::activeWindow() == window_.get(); }));
    EXPECT_FALSE(sheet->isVisible());
}

TEST_F(ExchangeWindowsTest, TitlesGoOutAsTextWithAPreviewAndComeBack) {
    const std::string file = folder_.file("out.txt");
    int previewLines = 0;
    uitest::answerNextModal<QWidget>([&](QWidget* dialog) {
        auto* preview = dialog->findChild<QPlainTextEdit*>();
        previewLines = preview ? preview->document()->blockCount() : 0;
        auto* field = dialog->findChild<QLineEdit*>();
        field->setText(QString::fromStdString(file));
        emit field->editingFinished();
        uitest::saveScreenshot(dialog, "txt-export");
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("Export")) button->click();
        // Until the export has ended, not only written its lines: closing the window earlier cancels it.
        uitest::pumpUntil(
            [&] {
                std::string text = testsupport::readFile(file);
                auto* progress = dialog->findChild<CBProgressWindow*>();
                return std::count(text.begin(), text.end(), '\n') == 32 && (!progress || !progress->isVisible());
            },
            std::chrono::seconds(60));
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("Cancel") && button->isVisible()) button->click();
    });
    window_->actionNamed(QStringLiteral("Export Text…"))->trigger();
    // The header and 25 items, then the empty line after the last line feed.
    EXPECT_EQ(previewLines, 27);
    std::string written = testsupport::readFile(file);
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 32);

    int tableRows = 0;
    uitest::answerNextModal<QWidget>([&](QWidget* dialog) {
        auto* field = dialog->findChild<QLineEdit*>();
        field->setText(QString::fromStdString(file));
        emit field->editingFinished();
        tableRows = dialog->findChild<QTableWidget*>()->rowCount();
        uitest::saveScreenshot(dialog, "txt-import");
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("Import")) button->click();
    });
    window_->actionNamed(QStringLiteral("Import Text…"))->trigger();
    EXPECT_EQ(tableRows, 25);
    EXPECT_EQ(movieCount(), 31u + 32u);
}

// A finished text export says so, with the count and the file, as the XML export does: of every movie, or of the one
// selected in the main list.
TEST_F(ExchangeWindowsTest, AFinishedTextExportSaysHowManyMoviesWentWhere) {
    const struct {
        bool selectedOnly;
        const char* said;
        long lines;
    } kCases[] = {{false, "31 movies were written to", 32}, {true, "1 movie was written to", 2}};
    QTreeView* list = window_->listTableView();
    ASSERT_TRUE(uitest::pumpUntil([&] { return window_->listModel()->rowCount() == 31; }));
    list->scrollTo(window_->listModel()->index(0, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(window_->listModel()->index(0, 0)).center());
    ASSERT_TRUE(uitest::pumpUntil([&] { return CBListSelection::selectedRowCount(*list->selectionModel()) == 1; }));
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.said);
        testsupport::ScriptedMessageService messages;
        messages.acceptAlertsByDefault();
        const std::string file = folder_.file(c.selectedOnly ? "said-one.txt" : "said.txt");
        runTextWindow(QStringLiteral("Export Text…"), file, QStringLiteral("Export"), [&](QWidget* dialog) {
            for (QRadioButton* radio : dialog->findChildren<QRadioButton*>())
                if (radio->text().startsWith(c.selectedOnly ? QStringLiteral("Selected") : QStringLiteral("All")))
                    radio->click();
        });
        const std::vector<CBAlert> alerts = messages.alerts();
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0].message, "Export finished.");
        EXPECT_EQ(alerts[0].informativeText, std::string(c.said) + " \"" + file + "\".");
        const std::string written = testsupport::readFile(file);
        EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), c.lines);
    }
}

TEST_F(ExchangeWindowsTest, TheTextExportsEditorsChangeTheMainListsPresetsAndThePreviewFollows) {
    auto header = [](QPlainTextEdit* preview) {
        return preview->toPlainText().section(QLatin1Char('\n'), 0, 0).toStdString();
    };
    auto pressSpace = [](QWidget* table) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QCoreApplication::sendEvent(table, &press);
    };
    auto clickNamed = [](QWidget* dialog, const QString& text) {
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->text() == text && button->isVisible()) return button->click();
        ADD_FAILURE() << text.toStdString();
    };
    auto listHeaders = [this] {
        std::vector<std::string> texts;
        CBItemListModel* list = window_->listModel();
        for (int column = 0; column < list->columnCount(); ++column)
            texts.push_back(list->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString().toStdString());
        return texts;
    };
    const std::vector<std::string> listBefore = listHeaders();
    std::string before, after, addedColumn, sortTitle;
    std::vector<bool> sortButtonEnabled;
    std::vector<std::string> listWhileOpen;
    uitest::answerNextModal<QWidget>([&](QWidget* dialog) {
        auto* preview = dialog->findChild<QPlainTextEdit*>();
        auto* sortButton = dialog->findChild<QPushButton*>(QStringLiteral("editCustomSortFieldsButton"));
        ASSERT_TRUE(preview && sortButton);
        before = header(preview);
        // The sort-field editor is offered only for the custom sort.
        auto radios = dialog->findChildren<QRadioButton*>();
        ASSERT_EQ(radios.size(), 4);
        sortButtonEnabled.push_back(sortButton->isEnabled());
        radios[3]->click();
        sortButtonEnabled.push_back(sortButton->isEnabled());
        uitest::answerNextModal<QWidget>([&](QWidget* editor) {
            sortTitle = editor->windowTitle().toStdString();
            clickNamed(editor, QStringLiteral("Cancel"));
        });
        sortButton->click();
        radios[2]->click();
        sortButtonEnabled.push_back(sortButton->isEnabled());
        // The column editor: the first available field becomes a column.
        uitest::answerNextModal<QWidget>([&](QWidget* editor) {
            auto* available = editor->findChild<QTableWidget*>(QStringLiteral("availableFields"));
            EXPECT_TRUE(available && available->rowCount() > 0);
            if (available && available->rowCount() > 0) {
                addedColumn = available->item(0, 0)->text().toStdString();
                available->selectRow(0);
                pressSpace(available);
            }
            uitest::saveScreenshot(editor, "txt-export-columns");
            clickNamed(editor, QStringLiteral("OK"));
        });
        clickNamed(dialog, QStringLiteral("Choose Columns…"));
        after = header(preview);
        listWhileOpen = listHeaders();
        uitest::saveScreenshot(dialog, "txt-export-after-columns");
        clickNamed(dialog, QStringLiteral("Cancel"));
    });
    window_->actionNamed(QStringLiteral("Export Text…"))->trigger();
    EXPECT_EQ(sortButtonEnabled, (std::vector<bool>{false, true, false}));
    EXPECT_EQ(sortTitle.rfind("Select Sort Fields", 0), 0u) << sortTitle;
    ASSERT_FALSE(addedColumn.empty());
    EXPECT_EQ(before.find(addedColumn), std::string::npos) << before;
    // The new collection's preset with the field added after its columns.
    EXPECT_EQ(after, before + ";\"" + addedColumn + "\"");
    // The main list takes the edited preset up once the window has closed.
    EXPECT_EQ(listWhileOpen, listBefore);
    std::vector<std::string> listAfter = listBefore;
    listAfter.push_back(addedColumn);
    EXPECT_EQ(listHeaders(), listAfter);
    uitest::saveScreenshot(window_.get(), "main-window-after-txt-export-columns");
}

// A text file whose quoted title holds a line break: one movie per record, each a copy of its own with a
// number no other movie has, all counted by the totals.
TEST_F(ExchangeWindowsTest, TextImportedMoviesAreOneCopyEachWithFreshNumbersAndTheTotalsCountThem) {
    const std::string file = folder_.file("in.txt");
    ASSERT_TRUE(testsupport::writeFile(file,
                                       "\"Night\nHarbor\";\"400000010010\"\n"
                                       "\"The \"\"Long\"\" Way\";\"\"\n"
                                       "\"Dawn\r\nand\r\nDusk\";\"123\"\r\n"));
    // The sheet, told of fewer items than were made, ends on the last one and the whole file.
    std::string lastShown;
    double lastFraction = 0;
    runTextWindow(QStringLiteral("Import Text…"), file, QStringLiteral("Import"), {}, [&](CBProgressWindow* sheet) {
        ASSERT_TRUE(sheet);
        lastShown = sheet->progressMessage()->text().toStdString();
        lastFraction = sheet->fraction();
    });
    EXPECT_EQ(movieCount(), 31u + 3u);
    EXPECT_EQ(lastShown, "Importing: Dawn and Dusk");
    EXPECT_EQ(lastFraction, 1.0);

    const std::string newRows = uitest::sqlite(
        store(), uitest::movieRows("\"Title\", \"UPC\", \"Quantity\"") +
                     " AND \"Title\" IN ('Night Harbor', 'The \"Long\" Way', 'Dawn and Dusk') ORDER BY \"Title\"");
    EXPECT_EQ(newRows, "Dawn and Dusk|123|1\nNight Harbor|400000010010|1\nThe \"Long\" Way||1\n");
    EXPECT_EQ(uitest::sqlite(store(), uitest::movieRows("\"Index\"") + " GROUP BY \"Index\" HAVING COUNT(*) > 1"), "")
        << "an index number is given twice";

    std::vector<std::string> totals;
    uitest::answerNextModal<QWidget>([&](QWidget* dialog) {
        auto* table = dialog->findChild<QTableWidget*>(QStringLiteral("mainTableView"));
        // The figures come in once they are counted; until then the one row says so.
        EXPECT_TRUE(uitest::pumpUntil([&] { return table && table->rowCount() >= 2; }));
        for (int row = 0; table && row < table->rowCount(); ++row)
            totals.push_back(table->item(row, 0)->text().toStdString() + "=" +
                             table->item(row, 1)->text().toStdString());
        uitest::saveScreenshot(dialog, "database-totals-after-text-import");
        for (QPushButton* b : dialog->findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("OK")) b->click();
    });
    window_->actionNamed(QStringLiteral("Database Totals…"))->trigger();
    auto line = [](const std::string& text) { return text.substr(0, text.find('\n')); };
    const std::string copies = line(uitest::sqlite(store(), uitest::movieRows("SUM(\"Quantity\")")));
    const std::string movies = line(uitest::sqlite(store(), uitest::movieRows("COUNT(*)")));
    ASSERT_GE(totals.size(), 2u);
    EXPECT_EQ(totals[0], "Number of Movies=" + copies);
    EXPECT_EQ(totals[1], "Number of Unique Movies=" + movies);
    EXPECT_GE(std::stoi(copies), 34);
}

// The export writes the list's one title column when no column preset is chosen, in the order the list shows.
TEST_F(ExchangeWindowsTest, TheTextExportWritesTheTitlesInTheMainListsOrder) {
    document_->setApplicationPreference(platform::Value(), CBApplicationDelegate::preferencesCurrentColumnSet());
    window_->reloadOutlineView();
    ASSERT_TRUE(uitest::pumpUntil([this] { return window_->listModel()->rowCount() == 31; }));
    const std::vector<std::string> shown = listedTitles();
    ASSERT_EQ(shown.size(), 31u);
    const std::string file = folder_.file("titles.txt");
    runTextWindow(QStringLiteral("Export Text…"), file, QStringLiteral("Export"), [](QWidget* dialog) {
        auto radios = dialog->findChildren<QRadioButton*>();
        ASSERT_EQ(radios.size(), 4);
        radios[2]->click();  // keep the main list's order
    });
    std::vector<std::string> written;
    std::string text = testsupport::readFile(file);
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        written.push_back(text.substr(at, end - at));
    ASSERT_EQ(written.size(), 32u) << text;
    EXPECT_EQ(written[0], "\"Title\"");
    for (size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(written[i + 1], "\"" + shown[i] + "\"") << i;
}

// A long import stopped in its progress window, by its Cancel button or by Escape: what it finished is in the list
// and in the store, the rest of the file is not, and the message says how many came in and from which line on the
// file was left.
TEST_F(ExchangeWindowsTest, ALongTextImportShowsItsProgressAndStopsAtCancel) {
    testsupport::ScriptedMessageService messages;
    messages.acceptAlertsByDefault();
    const std::string file = folder_.file("long.txt");
    std::string text;
    for (int i = 1; i <= 5000; ++i) text += "\"Line " + std::to_string(i) + "\";\"" + std::to_string(i) + "\"\n";
    ASSERT_TRUE(testsupport::writeFile(file, text));
    for (bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape" : "the Cancel button");
        const size_t before = movieCount();
        const size_t alertsBefore = messages.alerts().size();
        std::string shown;
        bool windowClosed = false, sheetHadTheKeyboard = false;
        uitest::answerNextModal<QWidget>([&](QWidget* dialog) {
            auto* field = dialog->findChild<QLineEdit*>();
            field->setText(QString::fromStdString(file));
            emit field->editingFinished();
            for (QPushButton* button : dialog->findChildren<QPushButton*>())
                if (button->text() == QStringLiteral("Import")) button->click();
            auto* sheet = dialog->findChild<CBProgressWindow*>();
            ASSERT_TRUE(sheet);
            ASSERT_TRUE(uitest::pumpUntil([&] { return sheet->isVisible() && sheet->progressIndicator()->value() > 0; },
                                          std::chrono::seconds(30)));
            shown = sheet->progressMessage()->text().toStdString();
            uitest::saveScreenshot(sheet, "txt-import-progress");
            if (escape) {
                // The key goes where a person's would: to the window that holds the keyboard.
                QWidget* keyboard =
                    QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
                sheetHadTheKeyboard = keyboard && keyboard->window() == sheet;
                QTest::keyClick(keyboard ? keyboard : sheet, Qt::Key_Escape);
            } else {
                sheetHadTheKeyboard = true;
                sheet->cancelButton()->click();
            }
            EXPECT_FALSE(sheet->isVisible());
            windowClosed =
                uitest::pumpUntil([watched = QPointer<QWidget>(dialog)] { return !watched || !watched->isVisible(); },
                                  std::chrono::seconds(30));
        });
        window_->actionNamed(QStringLiteral("Import Text…"))->trigger();
        EXPECT_TRUE(sheetHadTheKeyboard);
        EXPECT_TRUE(windowClosed);
        EXPECT_EQ(shown.rfind("Importing: Line ", 0), 0u) << shown;
        // Stopped between two items: what it finished is in the list and in the store, the rest of the file is not.
        const size_t imported = movieCount() - before;
        EXPECT_GT(imported, 0u);
        EXPECT_LT(imported, 5000u);
        EXPECT_EQ(document_->managedObjectContextFromMainStore()->objectsOfEntity("Movie").size(), before + imported);
        const std::string line = std::to_string(imported + 1);
        ASSERT_EQ(messages.alerts().size(), alertsBefore + 1);
        EXPECT_EQ(messages.alerts().back().message, "The text import did not finish.");
        EXPECT_EQ(messages.alerts().back().informativeText,
                  "The import was cancelled: the " + std::to_string(imported) + " movies of the lines before line " +
                      line + " were imported; line " + line + " and the rest of the file were not.");
    }
}

// A text file that fails to read (a disk error) ends the import as a Cancel would: the movies of the lines read
// before the failure are in the list and in the store, and the message says the file could not be read to its end
// and how many came in. Failing from its first byte, it imports nothing and says why.
TEST_F(ExchangeWindowsTest, ATextFileThatFailsToReadEndsTheImportKeepingWhatCameInAndSaysSo) {
    testsupport::ScriptedMessageService messages;
    messages.acceptAlertsByDefault();
    const std::string file = folder_.file("failing.txt");
    std::string text;
    for (int i = 1; i <= 20000; ++i) text += "\"Line " + std::to_string(i) + "\";\"" + std::to_string(i) + "\"\n";
    ASSERT_TRUE(testsupport::writeFile(file, text));
    auto storedLines = [&] {
        const std::string found = uitest::sqlite(
            store(), uitest::movieRows("COUNT(*), COALESCE(MAX(CAST(SUBSTR(\"Title\", 6) AS INTEGER)), 0)") +
                         " AND \"Title\" LIKE 'Line %'");
        return found.substr(0, found.find('\n'));
    };
    for (bool partWay : {true, false}) {
        SCOPED_TRACE(partWay ? "part-way" : "from its first byte");
        const size_t before = movieCount();
        const std::string storedBefore = storedLines();
        const size_t alertsBefore = messages.alerts().size();
        std::optional<testsupport::FailingReads> failing;
        bool windowClosed = false;
        uitest::answerNextModal<QWidget>([&](QWidget* dialog) {
            auto* field = dialog->findChild<QLineEdit*>();
            field->setText(QString::fromStdString(file));
            emit field->editingFinished();
            // The preview has read the file; the disk goes bad before Import is pressed, or while it runs.
            if (!partWay) failing.emplace(std::vector<std::string>{file});
            for (QPushButton* button : dialog->findChildren<QPushButton*>())
                if (button->text() == QStringLiteral("Import")) button->click();
            if (partWay) {
                auto* sheet = dialog->findChild<CBProgressWindow*>();
                ASSERT_TRUE(sheet);
                ASSERT_TRUE(uitest::pumpUntil(
                    [&] { return sheet->progressMessage()->text().startsWith(QStringLiteral("Importing: ")); },
                    std::chrono::seconds(30)));
                failing.emplace(std::vector<std::string>{file});
            }
            windowClosed =
                uitest::pumpUntil([watched = QPointer<QWidget>(dialog)] { return !watched || !watched->isVisible(); },
                                  std::chrono::seconds(60));
        });
        ASSERT_TRUE(uitest::chooseMenuItem(window_->actionNamed(QStringLiteral("Import Text…"))));
        ASSERT_TRUE(failing);
        EXPECT_GT(failing->failures(), 0);
        failing.reset();
        EXPECT_TRUE(windowClosed);
        const size_t imported = movieCount() - before;
        ASSERT_EQ(messages.alerts().size(), alertsBefore + 1);
        EXPECT_EQ(messages.alerts().back().message, "The text import did not finish.");
        if (partWay) {
            // The lines before the failure, in order, each once: the store holds Line 1 to Line <imported>.
            EXPECT_GT(imported, 0u);
            EXPECT_LT(imported, 20000u);
            EXPECT_EQ(storedLines(), std::to_string(imported) + "|" + std::to_string(imported));
            const std::string line = std::to_string(imported + 1);
            EXPECT_EQ(messages.alerts().back().informativeText,
                      "The file could not be read to its end (Input/output error).\n\nThe import stopped there: the " +
                          std::to_string(imported) + " movies of the lines before line " + line +
                          " were imported; line " + line + " and the rest of the file were not.");
        } else {
            EXPECT_EQ(imported, 0u);
            EXPECT_EQ(storedLines(), storedBefore);
            EXPECT_EQ(messages.alerts().back().informativeText,
                      "The file \"" + file + "\" could not be read (Input/output error).\n\n0 items were imported.");
        }
    }
}

// Files as spreadsheets and older programs save them: lines ended by carriage returns alone, every kind of line
// end in one file, UTF-16 of either byte order (told by its byte-order mark: no Latin-1 offer), a NUL inside a
// UTF-8 line. Every line makes one movie with its whole title, in the store and in the list.
TEST_F(ExchangeWindowsTest, TextFilesOfEveryLineEndAndUnicodeTextComeInWhole) {
    auto utf16 = [](const std::string& utf8, bool bigEndian) {
        std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        for (char16_t unit : QString::fromStdString(utf8).toStdU16String()) {
            const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
            bytes += bigEndian ? std::string{high, low} : std::string{low, high};
        }
        return bytes;
    };
    auto unicodeLines = [](const std::string& first, const std::string& second) {
        return "\"Caf\u00e9 Noir\";\"" + first + "\"\r\n\"\u00dcber \U0001F600 Nacht\";\"" + second + "\"\r\n";
    };
    struct Case {
        const char* name;
        std::string bytes;
        int delimiter;  // 0 semicolon, 1 comma
        std::string barcodes;
        std::string rows;  // Title|UPC by UPC
    };
    const Case cases[] = {
        {"carriage returns only", "\"Alpha\",\"601\"\r\"Beta\",\"602\"\r", 1, "'601', '602'", "Alpha|601\nBeta|602\n"},
        {"every line end in one file", "Gamma;611\r\nDelta;612\nEpsilon;613\rZeta;614", 0, "'611', '612', '613', '614'",
         "Gamma|611\nDelta|612\nEpsilon|613\nZeta|614\n"},
        {"UTF-16, little-endian", utf16(unicodeLines("701", "702"), false), 0, "'701', '702'",
         "Caf\u00e9 Noir|701\n\u00dcber \U0001F600 Nacht|702\n"},
        {"UTF-16, big-endian", utf16(unicodeLines("801", "802"), true), 0, "'801', '802'",
         "Caf\u00e9 Noir|801\n\u00dcber \U0001F600 Nacht|802\n"},
        {"a NUL inside a UTF-8 line", std::string("Nul\0Inside;901\n", 15), 0, "'901'", "NulInside|901\n"},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = folder_.file("lines" + std::to_string(++round) + ".txt");
        ASSERT_TRUE(testsupport::writeFile(file, c.bytes));
        bool latin1Offered = true;
        runTextWindow(QStringLiteral("Import Text…"), file, QStringLiteral("Import"), [&](QWidget* dialog) {
            dialog->findChildren<QComboBox*>()[0]->setCurrentIndex(c.delimiter);
            latin1Offered = !dialog->findChild<QCheckBox*>(QStringLiteral("readAsLatin1"))->isHidden();
        });
        EXPECT_FALSE(latin1Offered);
        const std::string stored = uitest::sqlite(
            store(), uitest::movieRows("\"Title\", \"UPC\"") + " AND \"UPC\" IN (" + c.barcodes + ") ORDER BY \"UPC\"");
        EXPECT_EQ(stored, c.rows);
        const std::vector<std::string> listed = listedTitles();
        for (size_t at = 0, end; (end = c.rows.find('|', at)) != std::string::npos; at = c.rows.find('\n', end) + 1)
            EXPECT_NE(std::find(listed.begin(), listed.end(), c.rows.substr(at, end - at)), listed.end())
                << c.rows.substr(at, end - at);
    }
}

// After a 20,000-line import every new movie is selected, as a few runs of rows rather than a range a row, the
// status line counts them, and the window goes on answering: painted, and a click selects one row alone.
TEST_F(ExchangeWindowsTest, AnImportOf20000LinesLeavesEveryNewMovieSelectedAndTheWindowAnswering) {
    const std::string file = folder_.file("many.txt");
    std::string text;
    for (int i = 1; i <= 20000; ++i) text += "\"Imported " + std::to_string(i) + "\";\"5" + std::to_string(i) + "\"\n";
    ASSERT_TRUE(testsupport::writeFile(file, text));
    runTextWindow(QStringLiteral("Import Text…"), file, QStringLiteral("Import"));
    QTreeView* list = window_->listTableView();
    QItemSelectionModel* selection = list->selectionModel();
    ASSERT_TRUE(uitest::pumpUntil(
        [&] {
            return window_->listModel()->rowCount() == 31 + 20000 &&
                   CBListSelection::selectedRowCount(*selection) == 20000;
        },
        std::chrono::seconds(300)))
        << window_->listModel()->rowCount() << " rows, " << CBListSelection::selectedRowCount(*selection)
        << " selected";
    // The 31 movies there before can part the new ones into at most 32 runs.
    EXPECT_LE(selection->selection().size(), 32);
    size_t newOnes = 0;
    for (const QModelIndex& row : CBListSelection::selectedRows(*selection))
        if (platform::ObjectPtr object = window_->listModel()->objectAt(row))
            newOnes += object->valueForKey("Title").stringValue().rfind("Imported ", 0) == 0;
    EXPECT_EQ(newOnes, 20000u);
    auto* status = window_->findChild<QLabel*>(QStringLiteral("bottomTextField"));
    ASSERT_TRUE(status);
    EXPECT_EQ(status->text().toStdString(), "Total: 20031 Movies      Selected: 20000 of 20031");

    list->viewport()->repaint();
    list->header()->viewport()->repaint();
    list->scrollTo(window_->listModel()->index(0, 0));
    const QRect first = list->visualRect(window_->listModel()->index(0, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, first.center());
    EXPECT_TRUE(uitest::pumpUntil([&] { return CBListSelection::selectedRowCount(*selection) == 1; }));
    EXPECT_EQ(status->text().toStdString(), "Total: 20031 Movies      Selected: 1 of 20031");
    uitest::saveScreenshot(window_.get(), "main-window-after-20000-line-import");
}

// The movies of a long import are let go as their chunks are stored (read again when shown), and come back as they
// were imported: every one listed with its title and barcode, and all of them selected.
TEST_F(ExchangeWindowsTest, MoviesLetGoDuringATextImportAreReadBackAsTheyCameIn) {
    constexpr int kLines = 5000;
    const std::string file = folder_.file("let-go.txt");
    std::string text;
    for (int i = 1; i <= kLines; ++i) text += "\"Let go " + std::to_string(i) + "\";\"7" + std::to_string(i) + "\"\n";
    ASSERT_TRUE(testsupport::writeFile(file, text));
    runTextWindow(QStringLiteral("Import Text…"), file, QStringLiteral("Import"));
    QItemSelectionModel* selection = window_->listTableView()->selectionModel();
    ASSERT_TRUE(uitest::pumpUntil(
        [&] {
            return window_->listModel()->rowCount() == 31 + kLines &&
                   CBListSelection::selectedRowCount(*selection) == kLines;
        },
        std::chrono::seconds(120)));
    // Let go: most of them are not read again by the list, the selection or the menus.
    EXPECT_GT(document_->managedObjectContext()->faultCount(), static_cast<size_t>(kLines) * 9 / 10);

    std::map<std::string, std::string> barcodeOf;
    for (const QModelIndex& row : CBListSelection::selectedRows(*selection)) {
        platform::ObjectPtr object = window_->listModel()->objectAt(row);
        ASSERT_TRUE(object);
        const std::string title = window_->listModel()->index(row.row(), 0).data().toString().toStdString();
        EXPECT_EQ(object->valueForKey("Title").stringValue(), title);
        barcodeOf[title] = object->valueForKey("UPC").stringValue();
    }
    ASSERT_EQ(barcodeOf.size(), static_cast<size_t>(kLines));
    for (int i = 1; i <= kLines; ++i) EXPECT_EQ(barcodeOf["Let go " + std::to_string(i)], "7" + std::to_string(i)) << i;
    auto* status = window_->findChild<QLabel*>(QStringLiteral("bottomTextField"));
    ASSERT_TRUE(status);
    EXPECT_EQ(status->text().toStdString(), "Total: 5031 Movies      Selected: 5000 of 5031");
}

// The text export window names what it exports and what each sort choice sorts on; before any sort was chosen the
// list sorts by the current sort preset, whose first field it names.
TEST_F(ExchangeWindowsTest, TheTextExportSaysWhatItExportsAndWhatItSortsOn) {
    struct Case {
        platform::Value mainSort;
        std::string mainText;
    } cases[] = {{platform::Value("Title"), "Sort on Title"},
                 {platform::Value("UPC"), "Sort on Barcode"},
                 {platform::Value(), "Sort on Title"},
                 {platform::Value("custom"), "Sort on Title"},
                 {platform::Value("NoSuchColumn"), "Keep the main list's order"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mainText);
        document_->setApplicationPreference(c.mainSort, "kPreferencesListTableSort");
        std::vector<std::string> texts;
        uitest::answerNextModal<QWidget>([&](QWidget* dialog) {
            texts.push_back(dialog->findChild<QLabel*>(QStringLiteral("whatToExport"))->text().toStdString());
            for (QRadioButton* radio : dialog->findChildren<QRadioButton*>())
                if (radio->text().startsWith(QStringLiteral("Sort on")) ||
                    radio->text().startsWith(QStringLiteral("Keep")))
                    texts.push_back(radio->text().toStdString());
            uitest::saveScreenshot(dialog, "txt-export-sort-texts");
            for (QPushButton* b : dialog->findChildren<QPushButton*>())
                if (b->text() == QStringLiteral("Cancel")) b->click();
        });
        window_->actionNamed(QStringLiteral("Export Text…"))->trigger();
        EXPECT_EQ(texts, (std::vector<std::string>{"Movies to export", c.mainText, "Sort on Movies"}));
    }
}

// After a click on a list header, Export Text… names that column as the main list's sort: the click stores its sort
// key ("self", "…_columnKey"), which is no column's key, beside the column it was.
TEST_F(ExchangeWindowsTest, TheTextExportNamesTheColumnWhoseHeaderWasClicked) {
    QHeaderView* header = window_->listTableView()->header();
    ASSERT_GE(header->count(), 2);
    for (int logical : {0, 1}) {
        const QString shown = window_->listModel()->headerData(logical, Qt::Horizontal).toString();
        SCOPED_TRACE(shown.toStdString());
        ASSERT_FALSE(shown.isEmpty());
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(logical) + 8, header->height() / 2));
        ASSERT_NE(document_->applicationPreferenceForKey("kPreferencesListTableSort").stringValue(),
                  document_->applicationPreferenceForKey("kPreferencesListTableSortHeader").stringValue());
        QString mainSort;
        uitest::answerNextModal<QWidget>([&](QWidget* dialog) {
            // The main list's sort is the first of the two sort choices.
            for (QRadioButton* radio : dialog->findChildren<QRadioButton*>())
                if (mainSort.isEmpty() && (radio->text().startsWith(QStringLiteral("Sort on")) ||
                                           radio->text().startsWith(QStringLiteral("Keep"))))
                    mainSort = radio->text();
            for (QPushButton* b : dialog->findChildren<QPushButton*>())
                if (b->text() == QStringLiteral("Cancel")) b->click();
        });
        window_->actionNamed(QStringLiteral("Export Text…"))->trigger();
        EXPECT_EQ(mainSort.toStdString(), ("Sort on " + shown).toStdString());
    }
}

// A header click, then a year-only sort preset chosen from the View menu by the keyboard, then another header click:
// each time Export Text… names what the list sorts by and, keeping the main list's order, writes the titles in the
// order the list shows them.
TEST_F(ExchangeWindowsTest, TheTextExportFollowsTheListsSortFromAHeaderToAPresetAndBack) {
    document_->setApplicationPreference(platform::Value(), CBApplicationDelegate::preferencesCurrentColumnSet());
    window_->reloadOutlineView();
    ASSERT_TRUE(uitest::pumpUntil([this] { return window_->listModel()->rowCount() == 31; }));
    QHeaderView* header = window_->listTableView()->header();
    auto clickHeader = [&](int logical) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(logical) + 8, header->height() / 2));
    };
    auto chooseYearAlone = [&] { uitest::chooseTheYearAloneToSortBy(*window_, false); };
    const std::string year =
        delegate_.registries().tableColumnMetadataForKey("MovieReleaseYear").columnHeader.value_or("");
    ASSERT_FALSE(year.empty());
    struct Step {
        const char* label;
        std::function<void()> act;
        std::string named;
    };
    const std::vector<Step> steps{
        {"the first start", [] {}, "Sort on Title"},
        {"a click on the title's header", [&] { clickHeader(0); }, "Sort on Title"},
        {"a click on it again, descending", [&] { clickHeader(0); }, "Sort on Title"},
        {"the year alone chosen", chooseYearAlone, "Sort on " + year},
        {"the title's header clicked again", [&] { clickHeader(0); }, "Sort on Title"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.label);
        step.act();
        QApplication::processEvents();
        const std::vector<std::string> shown = listedTitles();
        ASSERT_EQ(shown.size(), 31u);
        std::string named;
        const std::string file = folder_.file("sorted.txt");
        runTextWindow(QStringLiteral("Export Text…"), file, QStringLiteral("Export"), [&](QWidget* dialog) {
            auto radios = dialog->findChildren<QRadioButton*>();
            ASSERT_EQ(radios.size(), 4);
            named = radios[2]->text().toStdString();
            radios[2]->click();  // keep the main list's order
        });
        EXPECT_EQ(named, step.named);
        std::vector<std::string> written;
        const std::string text = testsupport::readFile(file);
        for (size_t at = text.find('\n') + 1, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
            written.push_back(text.substr(at, end - at));
        ASSERT_EQ(written.size(), shown.size()) << text;
        for (size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(written[i], "\"" + shown[i] + "\"") << i;
    }
}

// The import's preview table keeps the column widths and order the user gave it.
TEST_F(ExchangeWindowsTest, TheImportPreviewKeepsItsColumnsAsTheyWereLeft) {
    std::vector<int> widths;
    int firstShown = -1;
    auto closeWindow = [](QWidget* dialog) {
        for (QPushButton* b : dialog->findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("Cancel")) b->click();
    };
    uitest::answerNextModal<QWidget>([&](QWidget* dialog) {
        QHeaderView* header = dialog->findChild<QTableWidget*>(QStringLiteral("importTable"))->horizontalHeader();
        header->resizeSection(0, 222);
        header->moveSection(1, 0);  // Barcode first
        closeWindow(dialog);
    });
    window_->actionNamed(QStringLiteral("Import Text…"))->trigger();
    uitest::answerNextModal<QWidget>([&](QWidget* dialog) {
        QHeaderView* header = dialog->findChild<QTableWidget*>(QStringLiteral("importTable"))->horizontalHeader();
        widths = {header->sectionSize(0), header->sectionSize(1)};
        firstShown = header->logicalIndex(0);
        closeWindow(dialog);
    });
    window_->actionNamed(QStringLiteral("Import Text…"))->trigger();
    EXPECT_EQ(widths, (std::vector<int>{222, 140}));
    EXPECT_EQ(firstShown, 1);
}

// A spreadsheet saved as text: commas, an empty spacing row, a quoted value over two lines, one Latin-1 line.
// The window remembers the comma; the preview is cut with the boxes' delimiter and qualifier, again when the
// qualifier changes; the file is named as not UTF-8 and Import waits for the choice to read it as Latin-1; then
// every row comes in once, the empty one making nothing.
TEST_F(ExchangeWindowsTest, ASpreadsheetComesInWholeWithItsCommaRemembered) {
    const std::string file = folder_.file("sheet.txt");
    std::string text = "\"Alpha Field\",\"1001\"\n\n\"Beta\nRiver\",\"1002\"\n";
    for (int i = 3; i <= 14; ++i) text += "Row " + std::to_string(i) + ",10" + std::to_string(i) + "\n";
    text += "Caf\xe9 cr\xe8me,1015\nLast Row,1016\n";
    ASSERT_TRUE(testsupport::writeFile(file, text));
    auto boxes = [](QWidget* dialog) { return dialog->findChildren<QComboBox*>(); };
    auto cell = [](QWidget* dialog, int row, int column) {
        QTableWidgetItem* item = dialog->findChild<QTableWidget*>()->item(row, column);
        return item ? item->text().toStdString() : std::string();
    };

    // Opened once to choose the comma: the box is stored when Import is pressed, which waits for the encoding.
    std::vector<std::string> firstRows, cutAgain;
    bool importWaited = false, warned = false;
    uitest::answerNextModal<QWidget>([&](QWidget* dialog) {
        auto* field = dialog->findChild<QLineEdit*>();
        field->setText(QString::fromStdString(file));
        emit field->editingFinished();
        boxes(dialog)[0]->setCurrentIndex(1);  // Comma
        auto* table = dialog->findChild<QTableWidget*>();
        for (int row = 0; row < 3; ++row) firstRows.push_back(cell(dialog, row, 0) + "|" + cell(dialog, row, 1));
        boxes(dialog)[1]->setCurrentIndex(2);  // no qualifier: the quoted value no longer holds the break
        cutAgain.push_back(std::to_string(table->rowCount()) + ":" + cell(dialog, 1, 0));
        boxes(dialog)[1]->setCurrentIndex(0);
        auto* warning = dialog->findChild<QLabel*>(QStringLiteral("encodingWarning"));
        warned = warning && !warning->isHidden() && warning->text().contains(QStringLiteral("Line 17"));
        auto* importButton = [&] {
            for (QPushButton* b : dialog->findChildren<QPushButton*>())
                if (b->text() == QStringLiteral("Import")) return b;
            return static_cast<QPushButton*>(nullptr);
        }();
        importWaited = importButton && !importButton->isEnabled();
        dialog->findChild<QCheckBox*>(QStringLiteral("readAsLatin1"))->setChecked(true);
        uitest::saveScreenshot(dialog, "txt-import-latin1");
        importButton->click();
        auto* progress = dialog->findChild<CBProgressWindow*>();
        uitest::pumpUntil([&] { return !dialog->isVisible() && (!progress || !progress->isVisible()); },
                          std::chrono::seconds(60));
    });
    window_->actionNamed(QStringLiteral("Import Text…"))->trigger();
    EXPECT_EQ(firstRows, (std::vector<std::string>{"Alpha Field|1001", "Beta River|1002", "Row 3|103"}));
    ASSERT_EQ(cutAgain.size(), 1u);
    EXPECT_EQ(cutAgain[0], "17:\"Beta") << "the records are cut again without the qualifier";
    EXPECT_TRUE(warned);
    EXPECT_TRUE(importWaited);
    EXPECT_EQ(movieCount(), 31u + 16u);
    EXPECT_EQ(uitest::sqlite(store(), uitest::movieRows("\"Title\"") + " AND \"UPC\" IN ('1015', '1002')"
                                                                       " ORDER BY \"UPC\""),
              "Beta River\nCaf\u00e9 cr\u00e8me\n");
    EXPECT_EQ(uitest::sqlite(store(), uitest::movieRows("COUNT(*)") + " AND \"Title\" = 'Untitled Movie'"), "0\n");

    // Opened again: the comma is still chosen.
    int delimiter = -1;
    uitest::answerNextModal<QWidget>([&](QWidget* dialog) {
        delimiter = boxes(dialog)[0]->currentIndex();
        for (QPushButton* b : dialog->findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("Cancel")) b->click();
    });
    window_->actionNamed(QStringLiteral("Import Text…"))->trigger();
    EXPECT_EQ(delimiter, 1);
}

}  // namespace
}  // namespace trovex::ui
