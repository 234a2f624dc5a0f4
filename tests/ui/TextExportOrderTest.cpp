// The text export's order, opened from the main window's File menu on the fixture collection: the written file and
// the preview's lines are the movies a sort of the whole collection in memory gives, whether the main list shows
// every movie or a search's few, by the list's own sort, by a sort preset, or for the selected movies.
#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/browse/CBTableColumn.h"
#include "core/browse/CBTableColumnSet.h"
#include "core/document/CBApplication.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocument.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/exchange/CBTxtExport.h"
#include "core/model/CBCollectible.h"
#include "core/model/CBItem.h"
#include "core/model/CBModelEnvironment.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "platform/SortDescriptor.h"
#include "platform/Value.h"
#include "platform/store/ManagedObjectContext.h"
#include "support/TestFiles.h"
#include "ui/FixtureCollection.h"
#include "ui/MainWindowTestSupport.h"
#include "ui/UiTestSupport.h"
#include "ui/browse/CBItemListModel.h"
#include "ui/browse/CBLayoutWindowController.h"
#include "ui/browse/CBProgressWindow.h"
#include "ui/exchange/CBExchangeCommands.h"

namespace trovex::ui {
namespace {

// What the main list shows and which order the export is asked for.
struct ExportOrderCase {
    const char* name;
    // The main list sorted by the "Newest First" preset (year descending, then title), else by its own title order.
    bool listByPreset;
    // The main list narrowed by a quick search ("" for every movie).
    const char* search;
    // The selected movies (every row the list shows, selected with the keyboard), else all movies.
    bool selectedOnly;
    // "Sort by the sort fields" (the text export's own preset, by year ascending), else the main list's order.
    bool customSort;
    // Movies saved into the list's collection before the export, by title (nullopt: a movie without one).
    std::vector<std::optional<std::string>> added = {};
    // "Echoes" renamed to this title and not saved: the list and the order take the new title, the file (read from
    // the store) the saved one.
    const char* renamedUnsaved = nullptr;
    // The list grouped in genre folders, whose rows it shows.
    bool genreFolders = false;
};

class TextExportOrderTest : public ::testing::TestWithParam<ExportOrderCase> {
protected:
    void SetUp() override {
        document_ = uitest::openFixtureCollection(app_, delegate_, folder_, "ExportOrder.tqbx");
        ASSERT_TRUE(document_);
        CBExchangeCommands::install(app_);
        storeSortPreset("Newest First", {{"MovieReleaseYear", false}, {"Title", true}});
        // The text export's own sort: years with several movies keep them in the order of their keys.
        document_->setApplicationPreference(
            platform::Value(storeSortPreset("Oldest First", {{"MovieReleaseYear", true}})),
            "kPreferencesTxtExportSortFieldSet");
        window_ = uitest::showMainWindow(delegate_, document_);
    }
    void TearDown() override { uitest::closeMainWindow(window_, document_, app_); }

    // A stored sort preset of these fields (key, ascending); answers its identifier.
    std::string storeSortPreset(const std::string& name, const std::vector<std::pair<std::string, bool>>& fields) {
        CBTableColumnSet preset = CBTableColumnSet::newColumnSet();
        preset.setColumnSetName(name);
        for (const auto& [key, ascending] : fields)
            preset.columns().push_back(CBTableColumn::tableColumnWithKey(key, true, ascending));
        preset.saveSetInDocument(*document_, CBApplicationDelegate::preferencesSortFieldSet());
        return preset.UUID();
    }

    QAction* sortMenuEntry(const QString& text) {
        for (QAction* action : window_->sortSetButton()->menu()->actions())
            if (action->text() == text) return action;
        return nullptr;
    }

    std::vector<std::string> titlesOf(const std::vector<platform::ObjectPtr>& items) {
        std::vector<std::string> titles;
        for (const platform::ObjectPtr& item : items) titles.push_back(item->valueForKey("Title").stringValue());
        return titles;
    }

    // The movies the list shows, in its order.
    std::vector<platform::ObjectPtr> listedMovies() {
        std::vector<platform::ObjectPtr> movies;
        CBItemListModel* list = window_->listModel();
        for (int row = 0; row < list->rowCount(); ++row) movies.push_back(list->objectAt(list->index(row, 0)));
        return movies;
    }

    // The order an export got from a sort in memory: the selection sorted by the custom sort, or the whole
    // collection sorted by the custom sort or as the main list sorts.
    std::vector<std::string> inMemoryOrder(const ExportOrderCase& c) {
        std::vector<platform::ObjectPtr> movies;
        if (c.selectedOnly) {
            movies = listedMovies();
        } else {
            for (const platform::ManagedObjectPtr& movie : document_->managedObjectContext()->executeFetchRequest(
                     platform::FetchRequest("Movie", CBModelEnvironment::collectionPredicate())))
                movies.push_back(movie);
        }
        if (c.customSort) {
            CBTxtExport text(document_, delegate_.registries());
            std::optional<std::vector<platform::SortDescriptor>> descriptors = text.customSortDescriptors();
            EXPECT_TRUE(descriptors);
            if (descriptors) platform::sortObjects(movies, *descriptors);
        } else if (!c.selectedOnly) {
            window_->listModel()->sortObjects(movies);
        }
        return titlesOf(movies);
    }

    // The first field of each line (the title, which holds no qualifier), the header line dropped.
    static std::vector<std::string> titleLines(const std::string& text) {
        std::vector<std::string> titles;
        size_t at = text.find('\n');
        for (size_t end; at != std::string::npos && (end = text.find('\n', at + 1)) != std::string::npos; at = end) {
            const std::string line = text.substr(at + 1, end - at - 1);
            const size_t close = line.find('"', 1);
            titles.push_back(line.front() == '"' && close != std::string::npos ? line.substr(1, close - 1) : line);
        }
        return titles;
    }

    testsupport::TemporaryFolder folder_{"trovex-text-export-order"};
    CBApplication app_{"3.1.0"};
    CBMovieApplicationDelegate delegate_{std::make_shared<CBMovieRegistryRows>(), app_};
    std::shared_ptr<CBDocument> document_;
    std::unique_ptr<CBLayoutWindowController> window_;
};

TEST_P(TextExportOrderTest, TheFileAndThePreviewFollowTheOrderASortOfEveryMovieInMemoryGives) {
    const ExportOrderCase& c = GetParam();
    if (!c.added.empty()) {
        auto* shown =
            dynamic_cast<CBCollectible*>(window_->listModel()->objectAt(window_->listModel()->index(0, 0)).get());
        ASSERT_TRUE(shown);
        for (const std::optional<std::string>& title : c.added) {
            auto movie = std::dynamic_pointer_cast<CBCollectible>(
                CBItem::newObjectWithEntityName("Movie", document_->managedObjectContext().get()));
            ASSERT_TRUE(movie);
            movie->setValueForKey(title ? platform::Value(*title) : platform::Value(), "Title");
            movie->setCollection(shown->collection());
        }
        ASSERT_TRUE(document_->managedObjectContext()->save(nullptr));
        window_->mainWindowDidLoadDatabase();
        ASSERT_TRUE(uitest::listSettled(*window_));
    }
    if (c.genreFolders) {
        uitest::storeGenreFolders(*document_, delegate_);
        window_->switchToLayout(5, true);
        window_->reloadOutlineView();
        ASSERT_TRUE(uitest::listSettled(*window_));
        window_->selectFolderRow(0);
        ASSERT_TRUE(uitest::listSettled(*window_));
        ASSERT_TRUE(window_->listModel()->folderAt(window_->listModel()->index(0, 0)));
    }
    if (c.listByPreset) {
        QAction* preset = sortMenuEntry(QStringLiteral("Newest First"));
        ASSERT_TRUE(preset);
        preset->trigger();
        ASSERT_TRUE(uitest::listSettled(*window_));
    }
    if (*c.search) {
        QLineEdit* search = window_->searchField();
        search->setText(QString::fromUtf8(c.search));
        emit search->textEdited(search->text());
        emit search->returnPressed();
        ASSERT_TRUE(uitest::pumpUntil([&] { return window_->listModel()->rowCount() < 31; }));
        ASSERT_TRUE(uitest::listSettled(*window_));
    }
    if (c.renamedUnsaved) {
        std::vector<platform::ManagedObjectPtr> movies =
            document_->managedObjectContext()->executeFetchRequest(platform::FetchRequest("Movie"));
        auto echoes = std::find_if(movies.begin(), movies.end(), [](const platform::ManagedObjectPtr& movie) {
            return movie->valueForKey("Title").stringValue() == "Echoes";
        });
        ASSERT_NE(echoes, movies.end());
        (*echoes)->setValueForKey(platform::Value(std::string(c.renamedUnsaved)), "Title");
        ASSERT_TRUE(document_->managedObjectContext()->hasChanges());
    }
    ASSERT_GT(window_->listModel()->rowCount(), 1);
    if (c.selectedOnly) {
        window_->listTableView()->setFocus();
        QTest::keyClick(window_->listTableView(), Qt::Key_A, Qt::ControlModifier);
    }
    const std::vector<std::string> inContext = inMemoryOrder(c);
    std::vector<std::string> expected = inContext;
    if (c.renamedUnsaved)
        std::replace(expected.begin(), expected.end(), std::string(c.renamedUnsaved), std::string("Echoes"));
    // The cases show what they claim: the two orders differ where the case picks one of them.
    if (c.customSort) {
        ExportOrderCase listOrder = c;
        listOrder.customSort = false;
        ASSERT_NE(inMemoryOrder(listOrder), inContext);
    }

    const std::string file = folder_.file(std::string(c.name) + ".txt");
    std::string preview;
    bool checked = false, finished = false;
    uitest::answerNextModal<QWidget>([&](QWidget* dialog) {
        auto radios = dialog->findChildren<QRadioButton*>();
        ASSERT_EQ(radios.size(), 4);
        radios[c.selectedOnly ? 1 : 0]->click();
        radios[c.customSort ? 3 : 2]->click();
        checked = radios[c.selectedOnly ? 1 : 0]->isChecked() && radios[c.customSort ? 3 : 2]->isChecked();
        preview = dialog->findChild<QPlainTextEdit*>()->toPlainText().toStdString();
        if (!preview.empty() && preview.back() != '\n') preview += '\n';
        auto* field = dialog->findChild<QLineEdit*>();
        field->setText(QString::fromStdString(file));
        emit field->editingFinished();
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("Export")) button->click();
        auto* progress = dialog->findChild<CBProgressWindow*>();
        finished = uitest::pumpUntil([&] { return !progress || !progress->isVisible(); }, std::chrono::seconds(60));
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("Cancel") && button->isVisible()) button->click();
    });
    window_->actionNamed(QStringLiteral("Export Text…"))->trigger();
    ASSERT_TRUE(checked);
    ASSERT_TRUE(finished);

    EXPECT_EQ(titleLines(testsupport::readFile(file)), expected);
    std::vector<std::string> firstLines(
        inContext.begin(), inContext.begin() + std::min<size_t>(inContext.size(), CBTxtExport::kPreviewItems));
    EXPECT_EQ(titleLines(preview), firstLines);
}

INSTANTIATE_TEST_SUITE_P(
    Orders, TextExportOrderTest,
    ::testing::Values(
        // The list shows every movie: its rows are the order.
        ExportOrderCase{"ListsTitleOrder", false, "", false, false},
        ExportOrderCase{"ListsPresetOrder", true, "", false, false},
        // The list shows a search's movies: the store's title order, or a sort of them all as the list sorts.
        ExportOrderCase{"TitleOrderBesideASearch", false, "the", false, false},
        ExportOrderCase{"PresetOrderBesideASearch", true, "the", false, false},
        ExportOrderCase{"CustomSortOfAll", false, "", false, true},
        ExportOrderCase{"CustomSortBesideAPresetAndASearch", true, "the", false, true},
        // More movies selected than the preview shows: it shows the first ones the file holds.
        ExportOrderCase{"SelectionInListOrder", true, "", true, false},
        ExportOrderCase{"SelectionByCustomSort", false, "", true, true},
        // Titles the store's order and a sort in memory must agree on: equal ones (kept in the order of their keys),
        // ones equal but for case or for the form of an accent, numbers, an empty one.
        ExportOrderCase{"TitleOrderOfTiesBesideASearch",
                        false,
                        "the",
                        false,
                        false,
                        {"the Twin", "The twin", "the Twin", "Am\u00e9lie the", "Ame\u0301lie the", "Amelie the",
                         "the 10", "the 9", "the 09", "", "\u00c9cole the", "Ecole the", "the twin"}},
        ExportOrderCase{"TitleOrderOfTiesOfEveryMovie",
                        false,
                        "",
                        false,
                        false,
                        {"the Twin", "The twin", "the Twin", "Am\u00e9lie the", "Ame\u0301lie the", "Amelie the",
                         "the 10", "the 9", "the 09", "", "\u00c9cole the", "Ecole the", "the twin"}},
        // A movie without a title: the store puts it first, the list last.
        ExportOrderCase{"TitleOrderWithAnUntitledMovieBesideASearch",
                        false,
                        "the",
                        false,
                        false,
                        {std::nullopt, "the Twin", "The twin", ""}},
        // A title changed and not saved yet: the order is the changed title's, as the list shows it.
        ExportOrderCase{"TitleOrderOfAnUnsavedTitleBesideASearch", false, "the", false, false, {}, "Zz Echoes"},
        ExportOrderCase{"TitleOrderOfAnUnsavedTitle", false, "", false, false, {}, "Zz Echoes"},
        ExportOrderCase{"PresetOrderOfAnUnsavedTitleBesideASearch", true, "the", false, false, {}, "Zz Echoes"},
        // The list shows genre folders: its rows are not the movies.
        ExportOrderCase{"TitleOrderBesideGenreFolders", false, "", false, false, {}, nullptr, true},
        ExportOrderCase{"PresetOrderBesideGenreFolders", true, "", false, false, {}, nullptr, true}),
    [](const ::testing::TestParamInfo<ExportOrderCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace trovex::ui
