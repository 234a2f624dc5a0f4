// The main window's list cells and folder panel as a person meets them: rating clicks, column moves, the status
// icon, the folder count badges, the remembered expanded folders and printing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeView>
#include <QtTest/QTest>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "core/browse/CBListColumns.h"
#include "core/browse/CBOutlineReload.h"
#include "core/browse/CBTableColumnSet.h"
#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/exchange/ExportFile.h"
#include "core/model/CBCollectible.h"
#include "core/model/CBCollection.h"
#include "core/model/CBFolder.h"
#include "core/model/CBItem.h"
#include "core/moviemodel/CBMovie.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "platform/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "support/LocaleScope.h"
#include "support/ScriptedMessageService.h"
#include "support/ShownDates.h"
#include "support/SmallDisk.h"
#include "support/TestFiles.h"
#include "ui/FixtureCollection.h"
#include "ui/MainWindowTestSupport.h"
#include "ui/UiTestSupport.h"
#include "ui/browse/CBBadgedTextCell.h"
#include "ui/browse/CBDetailsBrowser.h"
#include "ui/browse/CBFolderPanelModel.h"
#include "ui/browse/CBGraphViews.h"
#include "ui/browse/CBItemListModel.h"
#include "ui/browse/CBLayoutWindowController.h"
#include "ui/browse/CBListPrintJob.h"
#include "ui/browse/CBMainListCells.h"
#include "ui/browse/CBProgressWindow.h"

namespace trovex::ui {
namespace {

namespace fs = std::filesystem;
using platform::Value;

class MainListCellsTest : public ::testing::Test {
protected:
    void SetUp() override {
        document_ = uitest::openFixtureCollection(app_, delegate_, folder_, "Cells.tqbx");
        ASSERT_TRUE(document_);
        CBLayoutWindowController::Commands commands;
        commands.saveDocument = [this] {
            ++saves_;
            (void)document_->saveDocument(nullptr);
        };
        window_ = std::make_unique<CBLayoutWindowController>(std::move(commands), delegate_);
        window_->resize(1200, 800);
        window_->show();
        showDocument();
    }
    void TearDown() override {
        CBListPrintJob::setMostPagesPerTurn(0);
        CBListPrintJob::setKeepsPagesBeforePainting(false);
        CBListPrintJob::setTurnMilliseconds(-1);
        window_.reset();
        document_.reset();
        for (const auto& d : std::vector<std::shared_ptr<CBDocument>>(app_.documents())) d->close();
        uitest::pumpFor(std::chrono::milliseconds(50));
    }
    void showDocument() {
        window_->setDocument(document_);
        window_->mainWindowDidLoadDatabase();
        reloaded();
    }
    void reloaded() {
        ASSERT_TRUE(uitest::pumpUntil(
            [this] { return window_->outlineReload() && window_->outlineReload()->sessionRestored(); }));
    }
    void useColumns(const std::vector<std::string>& keys) {
        CBTableColumnSet preset = CBTableColumnSet::newColumnSet();
        preset.setColumnSetName("Test");
        for (const std::string& key : keys)
            preset.columns().push_back(CBTableColumn::tableColumnWithKey(key, true, true));
        preset.saveSetInDocument(*document_);
        document_->setApplicationPreference(Value(preset.UUID()), CBApplicationDelegate::preferencesCurrentColumnSet());
        window_->mainWindowDidLoadDatabase();
        reloaded();
    }
    std::vector<std::string> storedColumnOrder() {
        Value uuid = document_->applicationPreferenceForKey(CBApplicationDelegate::preferencesCurrentColumnSet());
        std::optional<CBTableColumnSet> preset =
            CBTableColumnSet::columnSetInDocument(*document_, uuid.string(), delegate_.registries());
        std::vector<std::string> keys;
        if (preset)
            for (const CBTableColumn& column : preset->columns()) keys.push_back(column.columnKey());
        return keys;
    }
    void groupByGenre() { uitest::storeGenreFolders(*document_, delegate_); }
    std::string storePath() const { return *document_->fileURL() + "/" + document_->storeFileName(); }
    void clickCell(const QModelIndex& index, int dx) {
        QTreeView* list = window_->listTableView();
        list->scrollTo(index);
        const QRect cell = list->visualRect(index);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(cell.x() + dx, cell.center().y()));
    }

    // A PDF printer as the Print command sets it up, its dialog answered with the file at path (A4).
    static void printToPdf(QPrinter& printer, const std::string& path) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setPageSize(QPageSize(QPageSize::A4));
        printer.setOutputFileName(QString::fromStdString(path));
    }
    // Prints the list to a PDF file as the Print command does once its dialog is accepted; waits for the end.
    void printAndWait(const std::string& path) {
        auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        CBLayoutWindowController::preparePrinter(*printer);
        printToPdf(*printer, path);
        window_->printCollection(std::move(printer));
        ASSERT_TRUE(uitest::pumpUntil([this] { return !window_->printJob(); }, std::chrono::seconds(30)));
    }
    // The File menu's Print…, its dialog answered with the PDF file at path.
    bool choosePrint(const std::string& path) {
        window_->setPrintDialog([path](QPrinter& printer) {
            printToPdf(printer, path);
            return true;
        });
        for (QAction* menu : window_->menuBar()->actions())
            if (menu->menu())
                for (QAction* item : menu->menu()->actions())
                    if (item->text() == QStringLiteral("Print…")) return uitest::chooseMenuItem(item);
        return false;
    }
    // How many rows an A4 landscape page of the list holds.
    static int64_t rowsPerPrintedPage() {
        QPrinter printer;
        printer.setPageSize(QPageSize(QPageSize::A4));
        CBLayoutWindowController::preparePrinter(printer);
        return CBListColumns::printRowsPerPage(printer.pageLayout().paintRect(QPageLayout::Point).height());
    }
    // Movies enough for several printed pages, saved and shown.
    void addMovies(int count) {
        // In the collection the list shows.
        auto* shown =
            dynamic_cast<CBCollectible*>(window_->listModel()->objectAt(window_->listModel()->index(0, 0)).get());
        ASSERT_TRUE(shown);
        for (int i = 0; i < count; ++i) {
            auto movie = std::dynamic_pointer_cast<CBCollectible>(
                CBItem::newObjectWithEntityName("Movie", document_->managedObjectContext().get()));
            ASSERT_TRUE(movie);
            movie->setValueForKey(Value("Printed " + std::to_string(1000 + i)), "Title");
            movie->setCollection(shown->collection());
        }
        ASSERT_TRUE(document_->managedObjectContext()->save(nullptr));
        window_->mainWindowDidLoadDatabase();
        reloaded();
    }
    // The files a printing left beside the ones it writes.
    std::vector<std::string> partialFiles() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder_.path()))
            if (entry.path().filename().string().find(ExportFile::kTemporaryMarker) != std::string::npos)
                found.push_back(entry.path().filename().string());
        return found;
    }
    CBProgressWindow* sheet() const { return window_->findChild<CBProgressWindow*>(); }
    // Passes of the event loop, one at a time, until done (a printing paints one turn's pages at each).
    static bool passUntil(const std::function<bool()>& done) {
        for (int pass = 0; pass < 1000 && !done(); ++pass) QCoreApplication::processEvents();
        return done();
    }
    static std::string fileText(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    testsupport::TemporaryFolder folder_{"trovex-list-cells"};
    testsupport::ScriptedMessageService messages_;
    CBApplication app_{"3.1.0"};
    CBMovieApplicationDelegate delegate_{std::make_shared<CBMovieRegistryRows>(), app_};
    std::shared_ptr<CBDocument> document_;
    std::unique_ptr<CBLayoutWindowController> window_;
    int saves_ = 0;
};

TEST_F(MainListCellsTest, AClickOnTheSelectedRowsStarsSetsItsRatingAndTheSaveKeepsIt) {
    useColumns({"Title", "Rating"});
    QTreeView* list = window_->listTableView();
    CBItemListModel* model = window_->listModel();
    ASSERT_EQ(model->columnCount(), 2);
    // The rating column keeps its fixed width, so the stars sit where the click expects them.
    EXPECT_EQ(list->header()->sectionResizeMode(1), QHeaderView::Fixed);
    const QModelIndex rating = model->index(3, 1);
    auto movie = std::dynamic_pointer_cast<CBMovie>(model->objectAt(rating));
    ASSERT_TRUE(movie);
    const std::string title = movie->valueForKey("Title").string();
    movie->setValueForKey(Value(int64_t(2)), "MyRating");
    ASSERT_TRUE(document_->saveDocument(nullptr));
    model->refreshRow(rating);
    const QRect stars = CBMainListCells::starsRect(list->visualRect(rating).adjusted(2, 1, -2, -1));
    const int fourthStar = stars.x() - list->visualRect(rating).x() + stars.width() * 7 / 10 + 2;

    // The click that selects the row leaves its rating alone.
    clickCell(rating, fourthStar);
    EXPECT_EQ(list->currentIndex().row(), 3);
    EXPECT_EQ(movie->valueForKey("MyRating").integerValue(), 2);
    // The next click on it sets four stars (8 of 10).
    clickCell(rating, fourthStar);
    EXPECT_EQ(movie->valueForKey("MyRating").integerValue(), 8);
    EXPECT_EQ(model->index(3, 1).data(CBItemListModel::kRatingLevelRole).toInt(), 8);
    uitest::saveScreenshot(window_.get(), "main-list-rating-clicked");

    // Another row's stars: the click selects it and changes nothing there.
    const QModelIndex other = model->index(5, 1);
    const int64_t before = model->objectAt(other)->valueForKey("MyRating").integerValue();
    clickCell(other, fourthStar);
    EXPECT_EQ(model->objectAt(other)->valueForKey("MyRating").integerValue(), before);

    // The window coming back to the front saves what changed; another program reads the store.
    ASSERT_TRUE(document_->managedObjectContext()->hasChanges());
    QWidget elsewhere;
    elsewhere.show();
    elsewhere.activateWindow();
    ASSERT_TRUE(uitest::pumpUntil([&] { return elsewhere.isActiveWindow(); }));
    const int savesBefore = saves_;
    window_->activateWindow();
    ASSERT_TRUE(uitest::pumpUntil([&] { return window_->isActiveWindow(); }));
    EXPECT_EQ(saves_, savesBefore + 1);
    EXPECT_FALSE(document_->managedObjectContext()->hasChanges());
    // Coming back with nothing changed saves nothing.
    elsewhere.activateWindow();
    ASSERT_TRUE(uitest::pumpUntil([&] { return elsewhere.isActiveWindow(); }));
    window_->activateWindow();
    ASSERT_TRUE(uitest::pumpUntil([&] { return window_->isActiveWindow(); }));
    EXPECT_EQ(saves_, savesBefore + 1);
    EXPECT_EQ(uitest::sqlite(storePath(), uitest::movieRows("\"MyRating\"") + " AND \"Title\" = '" + title + "'"),
              "8\n");
}

// A movie's release, edition release and viewing dates read in the list and on the details page as the person's
// locale writes a date.
TEST_F(MainListCellsTest, DatesReadInThePersonsLocaleInTheListAndTheDetails) {
    for (const testsupport::ShownDates& c : testsupport::kShownDates) {
        SCOPED_TRACE(c.locale);
        const testsupport::LocaleScope locale(c.locale);
        useColumns({"Title", "MovieReleaseDate", "EditionReleaseDate", "ViewingDate"});
        CBItemListModel* model = window_->listModel();
        ASSERT_GT(model->rowCount(), 0);
        auto movie = std::dynamic_pointer_cast<CBMovie>(model->objectAt(model->index(0, 0)));
        ASSERT_TRUE(movie);
        movie->setMovieReleaseYear("2024");
        movie->setMovieReleaseMonth("9");
        movie->setMovieReleaseDay("8");
        movie->setReleaseYear("2023");
        movie->setReleaseMonth("3");
        movie->setReleaseDay("");
        movie->setViewingYear("2024");
        movie->setViewingMonth("9");
        movie->setViewingDay("8");
        ASSERT_TRUE(document_->saveDocument(nullptr));
        useColumns({"Title", "MovieReleaseDate", "EditionReleaseDate", "ViewingDate"});
        int row = -1;
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->objectAt(model->index(r, 0)) == movie) row = r;
        ASSERT_GE(row, 0);
        EXPECT_EQ(model->index(row, 1).data().toString().toStdString(), c.whole);
        EXPECT_EQ(model->index(row, 2).data().toString().toStdString(), c.month);
        EXPECT_EQ(model->index(row, 3).data().toString().toStdString(), c.whole);
        window_->listTableView()->setCurrentIndex(model->index(row, 0));
        const QString whole = QString::fromUtf8(c.whole);
        const bool shown = uitest::pumpUntil([&] { return window_->detailView()->toPlainText().contains(whole); });
        uitest::saveScreenshot(window_.get(), std::string("list-and-details-dates-") + c.locale);
        EXPECT_TRUE(shown) << window_->detailView()->toPlainText().toStdString();
        EXPECT_TRUE(window_->detailView()->toPlainText().contains(QString::fromUtf8(c.month)));
    }
}

TEST_F(MainListCellsTest, ColumnsMoveAsTheOutlineColumnAllowsAndTheNewOrderIsStored) {
    useColumns({"Title", "MovieReleaseYear", "Rating"});
    QHeaderView* header = window_->listTableView()->header();
    struct Move {
        const char* what;
        int from, to;
        bool allowed;
        const char* firstColumn;  // the outline column afterwards
    };
    for (const Move& move : {Move{"the rating column to the first place", 2, 0, false, "Title"},
                             Move{"the outline column away, a text column next", 0, 2, true, "MovieReleaseYear"},
                             Move{"a text column to the first place", 2, 0, true, "Title"}}) {
        SCOPED_TRACE(move.what);
        std::vector<std::string> before = storedColumnOrder();
        header->moveSection(move.from, move.to);
        uitest::pumpFor(std::chrono::milliseconds(30));
        std::vector<std::string> expected = before;
        if (move.allowed) {
            std::string moved = expected[static_cast<size_t>(move.from)];
            expected.erase(expected.begin() + move.from);
            expected.insert(expected.begin() + move.to, moved);
        }
        EXPECT_EQ(storedColumnOrder(), expected);
        EXPECT_EQ(window_->listModel()->columns().front().metadata.columnKey, move.firstColumn);
        EXPECT_EQ(header->logicalIndex(0), 0);
    }
    // Moving the outline column away is refused while a rating column would become first.
    useColumns({"Title", "Rating", "MovieReleaseYear"});
    header->moveSection(0, 2);
    uitest::pumpFor(std::chrono::milliseconds(30));
    EXPECT_EQ(storedColumnOrder(), (std::vector<std::string>{"Title", "Rating", "MovieReleaseYear"}));
}

TEST_F(MainListCellsTest, TheOutlineCellDrawsTheStatusIconBesideTheItemIcon) {
    CBItemListModel* model = window_->listModel();
    int row = 0;
    while (row < model->rowCount() && model->index(row, 0).data(CBItemListModel::kStatusIconRole).toString().isEmpty())
        ++row;
    ASSERT_LT(row, model->rowCount());
    const QString status = model->index(row, 0).data(CBItemListModel::kStatusIconRole).toString();
    EXPECT_FALSE(CBItemListModel::imageNamed(status).isNull());
    // The geometry of the cell: both icons, only the second, and a transparent second icon.
    struct Case {
        bool first, transparent;
        int secondX, textX;
    };
    for (const Case& c : {Case{true, false, 26, 48}, Case{false, false, 6, 29}, Case{true, true, 26, 29}}) {
        CBMainListCells::OutlineGeometry geometry = CBMainListCells::outlineGeometry(0, c.first, c.transparent);
        EXPECT_EQ(geometry.firstIconX, 5);
        EXPECT_EQ(geometry.secondIconX, c.secondX);
        EXPECT_EQ(geometry.textX, c.textX);
    }
    // The status icon shows in the drawn row: a pixel of it differs from the bare row's background.
    QTreeView* list = window_->listTableView();
    list->scrollTo(model->index(row, 0));
    const QRect cell = list->visualRect(model->index(row, 0));
    QImage drawn = list->viewport()->grab(cell).toImage();
    QImage blank(drawn.size(), drawn.format());
    blank.fill(drawn.pixelColor(drawn.width() - 2, 1));
    bool marked = false;
    for (int x = 26; x < 42 && !marked; ++x)
        for (int y = 0; y < drawn.height() && !marked; ++y) marked = drawn.pixelColor(x, y) != blank.pixelColor(x, y);
    EXPECT_TRUE(marked);
    uitest::saveScreenshot(window_.get(), "main-list-status-icons");
}

// An icon the list paints on every row is read once and kept, so that each paint does not make new copies of its
// picture; a file changed since is read again.
TEST_F(MainListCellsTest, AnIconFileIsReadOnceAndAgainOnceItChanged) {
    const QString path = QString::fromStdString(folder_.file("mark.png"));
    auto write = [&](const QColor& colour, int side) {
        QImage picture(side, side, QImage::Format_ARGB32);
        picture.fill(colour);
        return picture.save(path);
    };
    ASSERT_TRUE(write(Qt::red, 16));
    const QIcon first = CBItemListModel::imageNamed(path);
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(CBItemListModel::imageNamed(path).cacheKey(), first.cacheKey());
    ASSERT_TRUE(write(Qt::blue, 20));
    const QIcon changed = CBItemListModel::imageNamed(path);
    EXPECT_NE(changed.cacheKey(), first.cacheKey());
    EXPECT_EQ(changed.pixmap(16, 16).toImage().pixelColor(8, 8), QColor(Qt::blue));
}

// A picture put in place of the icon file with the same size and the same modified time (a copy that keeps its
// times, a backup put back) is read again too: the kept icon does not go on showing the old picture.
TEST_F(MainListCellsTest, AnIconFileReplacedKeepingItsSizeAndTimeIsReadAgain) {
    const QString path = QString::fromStdString(folder_.file("kept.png"));
    const QString other = QString::fromStdString(folder_.file("other.png"));
    auto write = [](const QString& file, const QColor& colour) {
        QImage picture(16, 16, QImage::Format_ARGB32);
        picture.fill(colour);
        return picture.save(file);
    };
    struct Case {
        const char* name;
        bool byRenaming;
    };
    for (const Case& c : {Case{"written over", false}, Case{"renamed into place", true}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(write(path, Qt::red));
        const QDateTime modified = QFileInfo(path).lastModified();
        const qint64 size = QFileInfo(path).size();
        const QIcon first = CBItemListModel::imageNamed(path);
        ASSERT_EQ(first.pixmap(16, 16).toImage().pixelColor(8, 8), QColor(Qt::red));
        QTest::qWait(20);
        ASSERT_TRUE(write(c.byRenaming ? other : path, Qt::blue));
        if (c.byRenaming) {
            ASSERT_TRUE(QFile::remove(path));
            ASSERT_TRUE(QFile::rename(other, path));
        }
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
        }
        ASSERT_EQ(QFileInfo(path).lastModified(), modified);
        ASSERT_EQ(QFileInfo(path).size(), size);
        EXPECT_EQ(CBItemListModel::imageNamed(path).pixmap(16, 16).toImage().pixelColor(8, 8), QColor(Qt::blue));
    }
}

// The folder panel paints its folders' icons from kept icons too: asked again, a folder gives the same icon.
TEST_F(MainListCellsTest, TheFolderPanelGivesTheSameIconAtEveryPaint) {
    groupByGenre();
    window_->reloadOutlineView();
    reloaded();
    CBFolderPanelModel* panel = window_->folderModel();
    const QModelIndex root = panel->index(0, 0);
    window_->outlineView()->expand(root);
    ASSERT_GT(panel->rowCount(root), 0);
    for (const QModelIndex& folder : {root, panel->index(0, 0, root)}) {
        const QIcon first = folder.data(Qt::DecorationRole).value<QIcon>();
        ASSERT_FALSE(first.isNull());
        EXPECT_EQ(folder.data(Qt::DecorationRole).value<QIcon>().cacheKey(), first.cacheKey());
    }
}

TEST_F(MainListCellsTest, FolderBadgesFollowTheCounterPreference) {
    groupByGenre();
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    for (int counter : {0, 1}) {
        SCOPED_TRACE(counter);
        defaults.setObject(Value(int64_t(counter)), "kPreferencesCounterInTreeFolders");
        window_->reloadOutlineView();
        reloaded();
        CBFolderPanelModel* panel = window_->folderModel();
        const QModelIndex root = panel->index(0, 0);
        CBFolder* rootFolder = panel->folderAt(root);
        ASSERT_TRUE(rootFolder);
        window_->outlineView()->expand(root);
        ASSERT_GT(panel->rowCount(root), 0);
        const QModelIndex genre = panel->index(0, 0, root);
        // The root always carries the collection's count; the genres only with the preference on.
        EXPECT_EQ(root.data(CBBadgedTextCell::kBadgeRole).toLongLong(), rootFolder->numberOfCollectibles());
        EXPECT_EQ(genre.data(CBBadgedTextCell::kBadgeRole).isValid(), counter != 0);
        if (counter) {
            EXPECT_EQ(genre.data(CBBadgedTextCell::kBadgeRole).toLongLong(),
                      panel->folderAt(genre)->numberOfCollectibles());
        }
        uitest::saveScreenshot(window_.get(), counter ? "folder-panel-badges-on" : "folder-panel-badges-off");
    }
    defaults.removeObjectForKey("kPreferencesCounterInTreeFolders");
    // The badge sits at the right end, its text a little in from the badge's left.
    const QRectF badge = CBBadgedTextCell::badgeRect(QRectF(0, 0, 200, 20), QSizeF(7, 13));
    EXPECT_DOUBLE_EQ(badge.x(), 178);
    EXPECT_DOUBLE_EQ(badge.width(), 17);
    EXPECT_DOUBLE_EQ(badge.y(), 3.5);
}

TEST_F(MainListCellsTest, ExpandedFolderRowsOfTheListAreExpandedAgainWhenAFolderFillsIt) {
    groupByGenre();
    window_->switchToLayout(5, true);
    window_->reloadOutlineView();
    reloaded();
    window_->selectFolderRow(0);
    QTreeView* list = window_->listTableView();
    CBItemListModel* model = window_->listModel();
    ASSERT_GT(model->rowCount(), 2);
    ASSERT_TRUE(model->folderAt(model->index(0, 0)));
    // The person opens the first and third folders, then closes the first again.
    EXPECT_FALSE(list->isExpanded(model->index(0, 0)));
    const QModelIndex third = model->index(2, 0);
    const std::string title = model->folderAt(third)->Title();
    list->expand(model->index(0, 0));
    list->expand(third);
    list->collapse(model->index(0, 0));
    // The list is filled again: the folder the person opened opens again.
    window_->reloadOutlineView();
    reloaded();
    window_->selectFolderRow(0);
    int found = -1;
    for (int row = 0; row < model->rowCount(); ++row)
        if (CBFolder* folder = model->folderAt(model->index(row, 0)); folder && folder->Title() == title) found = row;
    ASSERT_GE(found, 0);
    for (int row = 0; row < model->rowCount(); ++row) EXPECT_EQ(list->isExpanded(model->index(row, 0)), row == found);
    uitest::saveScreenshot(window_.get(), "main-list-expanded-folders");
}

// The pages of a PDF: one MediaBox per page, as "width height".
std::vector<std::pair<double, double>> pdfPages(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string pdf = text.str();
    std::vector<std::pair<double, double>> pages;
    static const std::regex box(R"(/MediaBox \[\s*0 0 ([0-9.]+) ([0-9.]+)\s*\])");
    for (auto it = std::sregex_iterator(pdf.begin(), pdf.end(), box); it != std::sregex_iterator(); ++it)
        pages.emplace_back(std::stod((*it)[1]), std::stod((*it)[2]));
    return pages;
}

TEST_F(MainListCellsTest, PrintingTheListGivesLandscapePagesOfWholeRowsWithTheExpandedRows) {
    const std::string pdf = folder_.file("list.pdf");
    printAndWait(pdf);
    std::vector<std::pair<double, double>> pages = pdfPages(pdf);
    ASSERT_FALSE(pages.empty());
    for (const auto& [width, height] : pages) EXPECT_GT(width, height);  // landscape

    // How many rows a page takes: the 31 movies, and the rows below one when it is expanded.
    const int64_t perPage = rowsPerPrintedPage();
    CBItemListModel* model = window_->listModel();
    const int rows = model->rowCount();
    EXPECT_EQ(static_cast<int64_t>(pages.size()), (rows + perPage - 1) / perPage);

    // Expanded rows are printed: with a page's worth of them the list needs one page more.
    int expandedRows = 0;
    QTreeView* list = window_->listTableView();
    for (int row = 0; row < rows && expandedRows < perPage; ++row) {
        const QModelIndex index = model->index(row, 0);
        if (model->canFetchMore(index)) model->fetchMore(index);
        if (model->rowCount(index) == 0) continue;
        list->expand(index);
        expandedRows += model->rowCount(index);
    }
    ASSERT_GT(expandedRows, 0);
    const std::string expanded = folder_.file("expanded.pdf");
    printAndWait(expanded);
    EXPECT_EQ(static_cast<int64_t>(pdfPages(expanded).size()), (rows + expandedRows + perPage - 1) / perPage);
}

TEST_F(MainListCellsTest, PrintingManyPagesShowsItsProgressPageByPageAndCancelLeavesTheEarlierFile) {
    addMovies(300);
    const int64_t pages = (window_->listModel()->rowCount() + rowsPerPrintedPage() - 1) / rowsPerPrintedPage();
    ASSERT_GE(pages, 6);
    const std::string pdf = folder_.file("list.pdf");
    std::ofstream(pdf) << "the earlier list";
    CBListPrintJob::setMostPagesPerTurn(1);
    ASSERT_TRUE(choosePrint(pdf));
    CBListPrintJob* job = window_->printJob();
    ASSERT_TRUE(job);
    EXPECT_EQ(job->pageCount(), pages);
    CBProgressWindow* progress = sheet();
    ASSERT_TRUE(progress && progress->isVisible());
    EXPECT_EQ(progress->windowTitle(), QStringLiteral("Printing"));
    EXPECT_EQ(progress->progressMessage()->text(), QStringLiteral("Printing: 0/%1").arg(pages));
    EXPECT_TRUE(progress->cancelButton()->isEnabled());
    // The pages are painted over turns of the event loop, the sheet following them.
    std::vector<double> fractions{progress->fraction()};
    ASSERT_TRUE(passUntil([&] {
        if (progress->fraction() != fractions.back()) fractions.push_back(progress->fraction());
        return job->pagesPainted() >= 3;
    }));
    ASSERT_LT(job->pagesPainted(), pages);
    EXPECT_GE(fractions.size(), 2u);
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_GT(progress->fraction(), 0);
    EXPECT_LT(progress->fraction(), 1);
    EXPECT_EQ(progress->progressMessage()->text(), QStringLiteral("Printing: %1/%2").arg(job->pagesRead()).arg(pages));
    // Until the last page the pages go to a file beside the chosen one, which stays as it was.
    EXPECT_EQ(fileText(pdf), "the earlier list");
    EXPECT_EQ(partialFiles().size(), 1u);

    QTest::mouseClick(progress->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(window_->printJob());
    EXPECT_FALSE(progress->isVisible());
    uitest::pumpFor(std::chrono::milliseconds(100));
    EXPECT_EQ(fileText(pdf), "the earlier list");
    EXPECT_TRUE(partialFiles().empty()) << testing::PrintToString(partialFiles());
    EXPECT_TRUE(messages_.alerts().empty());
}

TEST_F(MainListCellsTest, AWholePrintingReplacesTheFileWithEveryPageAndKeepsNothingOfTheRowsItRead) {
    addMovies(300);
    const int64_t pages = (window_->listModel()->rowCount() + rowsPerPrintedPage() - 1) / rowsPerPrintedPage();
    const std::string pdf = folder_.file("list.pdf");
    std::ofstream(pdf) << "the earlier list";
    CBItemListModel* model = window_->listModel();
    // The movies as a collection opened afresh holds them: not read yet, but for the rows the list shows.
    auto faultedRows = [model] {
        std::vector<platform::ManagedObject*> faults;
        for (int row = 0; row < model->rowCount(); ++row)
            if (auto* item = dynamic_cast<platform::ManagedObject*>(model->objectAt(model->index(row, 0)).get());
                item && item->isFault())
                faults.push_back(item);
        return faults;
    };
    std::vector<platform::ManagedObject*> items;
    for (int row = 0; row < model->rowCount(); ++row)
        items.push_back(dynamic_cast<platform::ManagedObject*>(model->objectAt(model->index(row, 0)).get()));
    // Every third movie on a shelf: the text the movie makes of it when read comes back when it is read again.
    platform::ManagedObjectPtr shelf = CBItem::objectWithEntityName("Location", "DisplayName", Value("Shelf 4"),
                                                                    document_->managedObjectContext().get());
    for (size_t i = 0; i < items.size(); i += 3)
        if (auto* movie = dynamic_cast<CBMovie*>(items[i])) movie->setValueForKey(Value(shelf), "Location");
    int made = model->cellsMade();
    std::vector<int> madeByPrinting;
    for (int printing = 0; printing < 2; ++printing) {
        // The movies made here get their first read's values saved, as a collection opened afresh has them.
        ASSERT_TRUE(document_->managedObjectContext()->save(nullptr));
        (void)document_->managedObjectContext()->turnIntoFaults(items, 64);
        const size_t faults = faultedRows().size();
        ASSERT_GT(faults, 200u);
        ASSERT_TRUE(choosePrint(pdf));
        ASSERT_TRUE(window_->printJob());
        ASSERT_TRUE(uitest::pumpUntil([this] { return !window_->printJob(); }, std::chrono::seconds(30)));
        EXPECT_EQ(static_cast<int64_t>(pdfPages(pdf).size()), pages);
        EXPECT_TRUE(partialFiles().empty()) << testing::PrintToString(partialFiles());
        EXPECT_FALSE(sheet()->isVisible());
        // The items the printing read went back to the store, but for those read with the rows the list shows,
        // and kept nothing they made when read (texts of their links, watches on their covers).
        if (printing == 1) {
            const std::vector<platform::ManagedObject*> faulted = faultedRows();
            EXPECT_GE(faulted.size(), faults - CBItemListModel::kPrefetchPageRows);
            for (platform::ManagedObject* item : faulted) {
                EXPECT_FALSE(static_cast<CBItem*>(item)->holdsEditState());
                EXPECT_EQ(item->observerCount(), 0u);
            }
        }
        madeByPrinting.push_back(model->cellsMade() - made);
        made = model->cellsMade();
    }
    EXPECT_TRUE(messages_.alerts().empty());
    // The texts of the rows the list has not shown went with the first printing: the second made them again.
    EXPECT_GT(madeByPrinting[1], 0);
    // A movie given back reads its shelf again when asked, and so does its text of it.
    for (size_t i = 0; i < items.size(); ++i) {
        const std::string expected = i % 3 == 0 ? "Shelf 4" : "";
        EXPECT_EQ(items[i]->valueForKey("locationString").stringValue(), expected) << i;
    }
}

// The drawing of every page of a PDF the list printing wrote: its content streams, inflated, in file order.
std::vector<QByteArray> pdfPageDrawings(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string pdf = text.str();
    std::vector<QByteArray> drawings;
    for (size_t at = pdf.find("stream\n"); at != std::string::npos; at = pdf.find("stream\n", at)) {
        const size_t dict = pdf.rfind("<<", at);
        const size_t begin = at + 7;
        const size_t end = pdf.find("endstream", begin);
        if (end == std::string::npos) break;
        at = end + 9;
        if (dict == std::string::npos) continue;
        const std::string head = pdf.substr(dict, begin - dict);
        QByteArray bytes = QByteArray::fromStdString(pdf.substr(begin, end - begin));
        if (head.find("/FlateDecode") != std::string::npos) {
            // qUncompress wants the inflated size first; a hint does, the buffer grows as it needs.
            QByteArray sized(4, '\0');
            const auto bound = static_cast<quint32>(bytes.size()) * 8u;
            sized[0] = char(bound >> 24);
            sized[1] = char(bound >> 16);
            sized[2] = char(bound >> 8);
            sized[3] = char(bound);
            bytes = qUncompress(sized + bytes);
        }
        // A page's drawing paints text: "BT" … "ET".
        if (bytes.contains("BT\n") || bytes.contains(" BT")) drawings.push_back(bytes);
    }
    return drawings;
}

// A printing whose turns run long paints fewer rows at each: down to one row a turn, its pages spread over many
// turns. It still ends, and paints every row of every page as a printing of whole pages a turn does.
TEST_F(MainListCellsTest, APrintingOfOneRowATurnPaintsEveryPageAsAPrintingOfWholePages) {
    addMovies(300);
    const int64_t perPage = rowsPerPrintedPage();
    const int64_t rows = window_->listModel()->rowCount();
    const int64_t pages = (rows + perPage - 1) / perPage;
    const std::string whole = folder_.file("whole.pdf");
    CBListPrintJob::setMostPagesPerTurn(1);
    ASSERT_TRUE(choosePrint(whole));
    ASSERT_TRUE(uitest::pumpUntil([this] { return !window_->printJob(); }, std::chrono::seconds(30)));
    const std::vector<QByteArray> expected = pdfPageDrawings(whole);
    ASSERT_EQ(static_cast<int64_t>(expected.size()), pages);
    ASSERT_EQ(static_cast<int64_t>(pdfPages(whole).size()), pages);

    for (const bool keptFirst : {false, true}) {
        SCOPED_TRACE(keptFirst ? "pages kept until read whole, as for a printer" : "straight to the file");
        CBListPrintJob::setMostPagesPerTurn(0);
        CBListPrintJob::setKeepsPagesBeforePainting(keptFirst);
        // Every turn runs long: it ends after its first row.
        CBListPrintJob::setTurnMilliseconds(0);
        const std::string pdf = folder_.file(keptFirst ? "kept.pdf" : "rows.pdf");
        ASSERT_TRUE(choosePrint(pdf));
        CBListPrintJob* job = window_->printJob();
        ASSERT_TRUE(job);
        // A page is painted over several passes of the event loop: the first one, with its header, has not ended
        // after three.
        int64_t passes = 0;
        for (; passes < 3; ++passes) QCoreApplication::processEvents();
        EXPECT_EQ(job->pagesRead(), 0);
        for (; window_->printJob() && passes < 100000; ++passes) QCoreApplication::processEvents();
        ASSERT_FALSE(window_->printJob());
        EXPECT_GE(passes, rows);
        EXPECT_EQ(pdfPageDrawings(pdf), expected);
        EXPECT_TRUE(partialFiles().empty()) << testing::PrintToString(partialFiles());
    }
    EXPECT_TRUE(messages_.alerts().empty());
}

TEST_F(MainListCellsTest, APrinterIsSentNothingUntilTheListHasBeenReadWhole) {
    addMovies(300);
    const int64_t pages = (window_->listModel()->rowCount() + rowsPerPrintedPage() - 1) / rowsPerPrintedPage();
    // A PDF file stands for the printer here: its pages are kept until every page is read, as a printer's are.
    CBListPrintJob::setKeepsPagesBeforePainting(true);
    CBListPrintJob::setMostPagesPerTurn(1);
    const std::string pdf = folder_.file("list.pdf");
    ASSERT_TRUE(choosePrint(pdf));
    CBListPrintJob* job = window_->printJob();
    ASSERT_TRUE(job);
    ASSERT_TRUE(passUntil([&] { return job->pagesRead() >= 3; }));
    ASSERT_LT(job->pagesRead(), pages);
    EXPECT_EQ(job->pagesPainted(), 0);
    std::vector<std::string> partial = partialFiles();
    ASSERT_EQ(partial.size(), 1u);
    EXPECT_EQ(fs::file_size(fs::path(folder_.path()) / partial.front()), 0u);
    // Cancelled while the list is read: nothing was sent.
    QTest::mouseClick(sheet()->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(window_->printJob());
    EXPECT_FALSE(fs::exists(pdf));
    EXPECT_TRUE(partialFiles().empty());

    // Read whole, the pages are sent, the sheet saying so, and Cancel no longer offered.
    ASSERT_TRUE(choosePrint(pdf));
    job = window_->printJob();
    ASSERT_TRUE(job);
    EXPECT_TRUE(sheet()->cancelButton()->isEnabled());
    ASSERT_TRUE(passUntil([&] { return job->pagesRead() == pages; }));
    ASSERT_LT(job->pagesPainted(), pages);
    EXPECT_TRUE(sheet()->progressMessage()->text().startsWith(QStringLiteral("Sending to the printer: ")))
        << sheet()->progressMessage()->text().toStdString();
    EXPECT_FALSE(sheet()->cancelButton()->isEnabled());
    QTest::keyClick(sheet(), Qt::Key_Escape);
    EXPECT_TRUE(window_->printJob());
    ASSERT_TRUE(uitest::pumpUntil([this] { return !window_->printJob(); }, std::chrono::seconds(30)));
    EXPECT_EQ(static_cast<int64_t>(pdfPages(pdf).size()), pages);
    EXPECT_TRUE(partialFiles().empty());
    EXPECT_TRUE(messages_.alerts().empty());
}

TEST_F(MainListCellsTest, AFileThePrintingCannotWriteIsToldAndNothingStarts) {
    const std::string pdf = folder_.file("no such folder/list.pdf");
    messages_.answerAlert(0);
    ASSERT_TRUE(choosePrint(pdf));
    EXPECT_FALSE(window_->printJob());
    EXPECT_FALSE(sheet()->isVisible());
    ASSERT_EQ(messages_.alerts().size(), 1u);
    EXPECT_EQ(messages_.alerts().front().message, "The list could not be printed.");
    EXPECT_NE(messages_.alerts().front().informativeText.find("no such folder"), std::string::npos)
        << messages_.alerts().front().informativeText;
    EXPECT_FALSE(fs::exists(fs::path(folder_.path()) / "no such folder"));
}

// A disk that fills while the pages are written: Qt's PDF writer does not say so, yet the file it left is not
// whole. The person is told, the earlier file stays as it was, and nothing is left beside it.
TEST_F(MainListCellsTest, APrintingToADiskThatFillsIsToldAndLeavesTheEarlierFile) {
    testsupport::SmallDisk disk(2 << 20);
    if (!disk.available()) GTEST_SKIP() << disk.whyNot();
    addMovies(300);
    const std::string pdf = disk.file("list.pdf");
    std::ofstream(pdf) << "the earlier list";
    disk.fillLeaving(4 << 10);
    messages_.answerAlert(0);
    ASSERT_TRUE(choosePrint(pdf));
    ASSERT_TRUE(uitest::pumpUntil([this] { return !window_->printJob(); }, std::chrono::seconds(30)));
    ASSERT_EQ(messages_.alerts().size(), 1u);
    EXPECT_EQ(messages_.alerts().front().message, "The list could not be printed.");
    EXPECT_NE(messages_.alerts().front().informativeText.find("its disk may be full"), std::string::npos)
        << messages_.alerts().front().informativeText;
    EXPECT_EQ(fileText(pdf), "the earlier list");
    for (const auto& entry : fs::directory_iterator(disk.path()))
        EXPECT_EQ(entry.path().filename().string().find(ExportFile::kTemporaryMarker), std::string::npos)
            << entry.path();
}

TEST_F(MainListCellsTest, APrintingStopsWhenTheListIsReadAgainOrTheCollectionCloses) {
    addMovies(300);
    const std::string pdf = folder_.file("list.pdf");
    std::ofstream(pdf) << "the earlier list";
    CBListPrintJob::setMostPagesPerTurn(1);
    ASSERT_TRUE(choosePrint(pdf));
    ASSERT_TRUE(passUntil([this] { return window_->printJob() && window_->printJob()->pagesRead() >= 2; }));
    // The rows printed so far are gone from the list (as a reload from elsewhere takes them): the printing stops
    // and says why.
    messages_.answerAlert(0);
    window_->listModel()->clear();
    EXPECT_FALSE(window_->printJob());
    ASSERT_EQ(messages_.alerts().size(), 1u);
    EXPECT_EQ(messages_.alerts().front().message, "The list could not be printed.");
    EXPECT_EQ(messages_.alerts().front().informativeText,
              "The list changed while it was being printed. Print it again.");
    EXPECT_EQ(fileText(pdf), "the earlier list");
    EXPECT_TRUE(partialFiles().empty());
    window_->mainWindowDidLoadDatabase();
    ASSERT_TRUE(uitest::pumpUntil([this] { return window_->listModel()->rowCount() > 0; }));
    reloaded();

    // The collection closed while it prints: the printing stops without a word.
    ASSERT_TRUE(choosePrint(pdf));
    ASSERT_TRUE(window_->printJob());
    window_->setDocument(nullptr);
    EXPECT_FALSE(window_->printJob());
    EXPECT_FALSE(sheet()->isVisible());
    uitest::pumpFor(std::chrono::milliseconds(50));
    EXPECT_EQ(messages_.alerts().size(), 1u);
    EXPECT_EQ(fileText(pdf), "the earlier list");
    EXPECT_TRUE(partialFiles().empty());
}

// A printing of one row a turn stopped in the middle of a page (Cancel, the list read again, the collection closed),
// whether its pages go straight to the file or are kept first as for a printer: the earlier file stays, nothing is
// left beside it, and only a list read again is told.
TEST_F(MainListCellsTest, APrintingOfOneRowATurnStoppedHalfWayThroughAPageLeavesTheEarlierFile) {
    addMovies(300);
    const std::string pdf = folder_.file("list.pdf");
    std::ofstream(pdf) << "the earlier list";
    enum class Stop { Cancel, ListReadAgain, CollectionClosed };
    size_t alerts = 0;
    for (const bool keptFirst : {false, true})
        for (const Stop stop : {Stop::Cancel, Stop::ListReadAgain, Stop::CollectionClosed}) {
            SCOPED_TRACE(testing::Message()
                         << (keptFirst ? "kept first" : "straight to the file") << ", stop " << static_cast<int>(stop));
            CBListPrintJob::setKeepsPagesBeforePainting(keptFirst);
            CBListPrintJob::setTurnMilliseconds(0);
            ASSERT_TRUE(choosePrint(pdf));
            CBListPrintJob* job = window_->printJob();
            ASSERT_TRUE(job);
            ASSERT_TRUE(passUntil([&] { return window_->printJob() && job->pagesRead() >= 1; }));
            // A few rows into the second page.
            for (int pass = 0; pass < 5; ++pass) QCoreApplication::processEvents();
            ASSERT_TRUE(window_->printJob());
            ASSERT_EQ(job->pagesRead(), 1);
            switch (stop) {
                case Stop::Cancel:
                    ASSERT_TRUE(sheet()->cancelButton()->isEnabled());
                    QTest::mouseClick(sheet()->cancelButton(), Qt::LeftButton);
                    break;
                case Stop::ListReadAgain:
                    messages_.answerAlert(0);
                    ++alerts;
                    window_->listModel()->clear();
                    break;
                case Stop::CollectionClosed: window_->setDocument(nullptr); break;
            }
            EXPECT_FALSE(window_->printJob());
            EXPECT_FALSE(sheet()->isVisible());
            uitest::pumpFor(std::chrono::milliseconds(50));
            EXPECT_EQ(fileText(pdf), "the earlier list");
            EXPECT_TRUE(partialFiles().empty()) << testing::PrintToString(partialFiles());
            EXPECT_EQ(messages_.alerts().size(), alerts);
            if (stop == Stop::CollectionClosed) {
                showDocument();
            } else if (stop == Stop::ListReadAgain) {
                window_->mainWindowDidLoadDatabase();
                ASSERT_TRUE(uitest::pumpUntil([this] { return window_->listModel()->rowCount() > 0; }));
                reloaded();
            }
        }
    // The printing then runs whole.
    CBListPrintJob::setKeepsPagesBeforePainting(false);
    CBListPrintJob::setTurnMilliseconds(-1);
    ASSERT_TRUE(choosePrint(pdf));
    ASSERT_TRUE(uitest::pumpUntil([this] { return !window_->printJob(); }, std::chrono::seconds(30)));
    EXPECT_NE(fileText(pdf), "the earlier list");
    EXPECT_TRUE(partialFiles().empty());
}

// A disk that fills while the pages are painted one row a turn: told, and the earlier file stays.
TEST_F(MainListCellsTest, APrintingOfOneRowATurnToADiskThatFillsIsToldAndLeavesTheEarlierFile) {
    testsupport::SmallDisk disk(2 << 20);
    if (!disk.available()) GTEST_SKIP() << disk.whyNot();
    addMovies(300);
    const std::string pdf = disk.file("list.pdf");
    std::ofstream(pdf) << "the earlier list";
    disk.fillLeaving(4 << 10);
    messages_.answerAlert(0);
    CBListPrintJob::setTurnMilliseconds(0);
    ASSERT_TRUE(choosePrint(pdf));
    ASSERT_TRUE(uitest::pumpUntil([this] { return !window_->printJob(); }, std::chrono::seconds(60)));
    ASSERT_EQ(messages_.alerts().size(), 1u);
    EXPECT_EQ(messages_.alerts().front().message, "The list could not be printed.");
    EXPECT_EQ(fileText(pdf), "the earlier list");
    for (const auto& entry : fs::directory_iterator(disk.path()))
        EXPECT_EQ(entry.path().filename().string().find(ExportFile::kTemporaryMarker), std::string::npos)
            << entry.path();
}

// The pages kept for a printer go to a temporary file: a disk that fills under it, while the pages are read one row
// a turn, is told and the earlier file stays.
TEST_F(MainListCellsTest, APrintingWhosePagesCannotBeKeptIsToldAndLeavesTheEarlierFile) {
    testsupport::SmallDisk disk(2 << 20);
    if (!disk.available()) GTEST_SKIP() << disk.whyNot();
    addMovies(300);
    const std::string pdf = folder_.file("list.pdf");
    std::ofstream(pdf) << "the earlier list";
    const QByteArray tmpdir = qgetenv("TMPDIR");
    ASSERT_TRUE(qputenv("TMPDIR", QByteArray::fromStdString(disk.path())));
    disk.fillLeaving(1 << 10);
    messages_.answerAlert(0);
    CBListPrintJob::setKeepsPagesBeforePainting(true);
    CBListPrintJob::setTurnMilliseconds(0);
    const bool chosen = choosePrint(pdf);
    const bool ended = uitest::pumpUntil([this] { return !window_->printJob(); }, std::chrono::seconds(60));
    if (tmpdir.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", tmpdir);
    ASSERT_TRUE(chosen);
    ASSERT_TRUE(ended);
    ASSERT_EQ(messages_.alerts().size(), 1u);
    EXPECT_EQ(messages_.alerts().front().message, "The list could not be printed.");
    EXPECT_NE(messages_.alerts().front().informativeText.find("could not be kept for the printer"), std::string::npos)
        << messages_.alerts().front().informativeText;
    EXPECT_EQ(fileText(pdf), "the earlier list");
    EXPECT_TRUE(partialFiles().empty()) << testing::PrintToString(partialFiles());
}

TEST_F(MainListCellsTest, TheRatingValueBarsAnswerTheMouseAndReportTheClickedBar) {
    CBRatingValueGraphBarView view;
    view.resize(400, 260);
    view.setSegmentNamesArray({"1", "2", "3", "4", "5"});
    view.setSegmentValuesArray({3, 5, 2, 8, 1});
    view.show();
    const CBGraphGeometry::BarGeometry geometry = view.geometryInfo();
    ASSERT_EQ(geometry.bars.size(), 5u);
    const QPoint overFourth(int(geometry.bars[3].x + 4), int(geometry.bars[3].bottom() - 2));
    // Without a delegate a click does nothing.
    QTest::mouseClick(&view, Qt::LeftButton, {}, overFourth);
    std::vector<std::string> clicked;
    view.ratingValueGraphBarViewDelegate = [&](const std::string& name) { clicked.push_back(name); };
    auto hover = [&view](QPoint at) {
        QMouseEvent move(QEvent::MouseMove, at, view.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&view, &move);
    };
    hover(overFourth);
    EXPECT_EQ(view.cursor().shape(), Qt::PointingHandCursor);
    hover(QPoint(2, 2));
    EXPECT_EQ(view.cursor().shape(), Qt::ArrowCursor);
    QTest::mouseClick(&view, Qt::LeftButton, {}, overFourth);
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(2, 2));  // away from the bars
    EXPECT_EQ(clicked, (std::vector<std::string>{"4"}));
    view.setHilitedBarIndex(3);
    uitest::saveScreenshot(&view, "rating-value-bars");
}

}  // namespace
}  // namespace trovex::ui
