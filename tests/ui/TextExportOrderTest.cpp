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
    ASSERT_GT(window_->listModel()->rowCount(), 1);
    if (c.selectedOnly) {
        window_->listTableView()->setFocus();
        QTest::keyClick(window_->listTableView(), Qt::Key_A, Qt::ControlModifier);
    }
    const std::vector<std::string> expected = inMemoryOrder(c);
    // The cases show what they claim: the two orders differ where the case picks one of them.
    if (c.customSort) {
        ExportOrderCase listOrder = c;
        listOrder.customSort = false;
        ASSERT_NE(inMemoryOrder(listOrder), expected);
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
        expected.begin(), expected.begin() + std::min<size_t>(expected.size(), CBTxtExport::kPreviewItems));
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
        ExportOrderCase{"SelectionByCustomSort", false, "", true, true}),
    [](const ::testing::TestParamInfo<ExportOrderCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace trovex::ui
