// The picture files of a collection as a person changes them from the main window: the copy Duplicate makes, and
// a collection that opened read-only (its store file cannot be written). Every file is read back byte by byte and
// the store through sqlite3.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QImage>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QPushButton>
#include <QTabWidget>
#include <QUrl>
#include <QtTest/QTest>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "core/document/CBSubsystemSeams.h"
#include "core/editing/CBEditItemWithOutlets.h"
#include "platform/UserDefaults.h"
#include "platform/image/ImageCodec.h"
#include "support/ImmutableFile.h"
#include "ui/MediaWindowsFixture.h"
#include "ui/browse/CBItemListModel.h"
#include "ui/document/CBImageView.h"
#include "ui/editing/CBEditImagesTab.h"
#include "ui/editing/CBEditItemWindow.h"
#include "ui/editing/CBEditingWindows.h"

namespace trovex::ui {
namespace {

namespace fs = std::filesystem;
using platform::Value;

// A picture's bytes, told apart from every other's by its shade.
std::string picture(uint8_t shade) {
    platform::Image image(8, 6);
    for (uint32_t y = 0; y < 6; ++y)
        for (uint32_t x = 0; x < 8; ++x) image.setPixel(x, y, {shade, 100, 200, 255});
    std::vector<uint8_t> jpeg = platform::encodeJPEG(image, 0.9f).value();
    return std::string(jpeg.begin(), jpeg.end());
}

// Every file below folder, with its contents.
std::map<std::string, std::string> filesBelow(const fs::path& folder) {
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(folder, ec))
        if (entry.is_regular_file()) files[entry.path().string()] = testsupport::readFile(entry.path().string());
    return files;
}

class PictureFilesTest : public MediaWindowsTest {
protected:
    void SetUp() override {
        CBEditingWindows::install([this] { return document_.get(); });
    }
    void TearDown() override {
        if (document_) document_->close();
        immutable_.reset();
        CBEditingWindows::uninstall();
        MediaWindowsTest::TearDown();
    }
    // Closes the collection, makes its store file immutable and opens it again, read-only, in a new main window.
    void reopenWithAStoreThatCannotBeWritten() {
        const std::string package = *document_->fileURL();
        const std::string store = package + "/" + document_->storeFileName();
        setApplicationMainWindow(nullptr);
        window_.reset();
        document_->close();
        document_.reset();
        immutable_ = std::make_unique<testsupport::ImmutableFile>(store);
        if (!immutable_->made()) GTEST_SKIP() << "the store file cannot be made immutable: " << immutable_->whyNot();
        messages_.answerAlert(0);  // the collection is open read-only
        bool loaded = false;
        CBSubsystemSeams::shared().mainWindowDidLoadDatabase = [&loaded] { loaded = true; };
        CBDocumentError error;
        const bool opened = delegate_.openDatabaseAtPath(package, &error);
        const bool loadedInTime = opened && uitest::pumpUntil([&loaded] { return loaded; }, std::chrono::seconds(30));
        CBSubsystemSeams::shared().mainWindowDidLoadDatabase = nullptr;
        ASSERT_TRUE(opened) << error.message;
        ASSERT_TRUE(loadedInTime);
        document_ = app_.documents().front();
        ASSERT_TRUE(document_->isReadOnly());
        window_ = std::make_unique<CBLayoutWindowController>(CBLayoutWindowController::Commands{}, delegate_);
        window_->resize(1200, 800);
        window_->show();
        setApplicationMainWindow(window_.get());
        window_->setDocument(document_);
        window_->mainWindowDidLoadDatabase();
        ASSERT_TRUE(
            uitest::pumpUntil([&] { return window_->outlineReload() && window_->outlineReload()->sessionRestored(); }));
    }
    CBEditItemWindow* editWindow() const {
        auto* edit = dynamic_cast<CBEditItemWithOutlets*>(document_->editController().get());
        return edit ? dynamic_cast<CBEditItemWindow*>(&edit->view()) : nullptr;
    }

    std::unique_ptr<testsupport::ImmutableFile> immutable_;
};

// Duplicate gives the copy files of its own, preview art included: the source movie's pictures replaced under other
// names and saved, the copy still shows its own.
TEST_F(PictureFilesTest, ADuplicateKeepsItsPicturesWhenTheOriginalsAreReplaced) {
    ASSERT_NO_FATAL_FAILURE(open("Duplicate.tqbx"));
    const std::string images = document_->internalCoverDirectory();
    window_->listTableView()->setCurrentIndex(window_->listModel()->index(0, 0));
    auto original =
        std::dynamic_pointer_cast<CBMovie>(window_->listModel()->objectAt(window_->listModel()->index(0, 0)));
    ASSERT_TRUE(original);
    const std::string title = original->title();
    ASSERT_EQ(title.find('\''), std::string::npos);
    const int kinds[] = {1, 3, 4, 5};  // front cover, preview art, poster, backdrop
    for (int kind : kinds) {
        const std::string bytes = picture(static_cast<uint8_t>(kind));
        ASSERT_TRUE(original->saveCoverData(std::vector<uint8_t>(bytes.begin(), bytes.end()), images, kind, true));
    }
    ASSERT_TRUE(document_->saveDocument());

    command(QStringLiteral("Duplicate"))->trigger();
    uitest::pumpFor(std::chrono::milliseconds(50));
    const std::string sql =
        "SELECT FrontCover, PreviewArt, MoviePoster, Backdrop FROM Item WHERE Title = '" + title + "' ORDER BY _pk";
    const QStringList rows = QString::fromStdString(stored(sql)).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 2) << stored(sql);
    const QStringList copy = rows[1].split('|');
    ASSERT_EQ(copy.size(), 4);

    // The original's pictures replaced under other names (its title changed), and saved.
    original->setTitle(title + " Revisited");
    for (int kind : kinds) {
        const std::string bytes = picture(static_cast<uint8_t>(100 + kind));
        ASSERT_TRUE(original->saveCoverData(std::vector<uint8_t>(bytes.begin(), bytes.end()), images, kind, true));
    }
    ASSERT_TRUE(document_->saveDocument());
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(kinds[i]);
        ASSERT_FALSE(copy[i].isEmpty());
        EXPECT_EQ(testsupport::readFile(images + "/" + copy[i].toStdString()), picture(static_cast<uint8_t>(kinds[i])));
    }
    EXPECT_TRUE(messages_.alerts().empty());
}

// A collection open read-only cannot save what would name a new picture: the picture dropped in the edit window is
// not written at OK, and the person is told why. The package and the store stay as they were.
TEST_F(PictureFilesTest, AReadOnlyCollectionWritesNoPictureAndSaysWhy) {
    ASSERT_NO_FATAL_FAILURE(open("ReadOnly.tqbx"));
    const fs::path package = *document_->fileURL();
    const std::string sql =
        "SELECT _pk, FrontCover FROM Item WHERE _entity = (SELECT number FROM _entities WHERE "
        "name = 'Movie') ORDER BY _pk";
    const std::string storedBefore = stored(sql);
    ASSERT_NO_FATAL_FAILURE(reopenWithAStoreThatCannotBeWritten());
    if (IsSkipped()) return;
    const std::map<std::string, std::string> packageBefore = filesBelow(package);
    ASSERT_TRUE(platform::UserDefaults::standard().setObject(Value(int64_t{1}), "kPreferencesDroppingCoverImage"));
    // The person's picture, outside the system's temporary folder.
    const std::string dropped = folder_.file("pictures/dropped.jpg");
    fs::create_directories(fs::path(dropped).parent_path());
    ASSERT_TRUE(testsupport::writeFile(dropped, picture(7)));

    const QModelIndex first = window_->listModel()->index(0, 0);
    window_->listTableView()->selectionModel()->select(first, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    window_->listTableView()->selectionModel()->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
    command(QStringLiteral("Edit…"))->trigger();
    CBEditItemWindow* edit = editWindow();
    ASSERT_TRUE(edit && edit->imagesTab());
    edit->tabView()->setCurrentWidget(edit->window()->findChild<QWidget*>(QStringLiteral("tabImages")));
    uitest::dropFileOn(edit->imagesTab()->well(1), dropped);
    messages_.acceptAlertsByDefault();  // the save that OK tries is refused too, and says so
    const size_t before = messages_.alerts().size();
    QTest::mouseClick(edit->window()->findChild<QPushButton*>(QStringLiteral("okButton"), Qt::FindDirectChildrenOnly),
                      Qt::LeftButton);
    uitest::pumpFor(std::chrono::milliseconds(50));

    bool told = false;
    const std::vector<CBAlert> alerts = messages_.alerts();
    for (size_t i = before; i < alerts.size(); ++i) {
        const CBAlert& alert = alerts[i];
        if (alert.message != "Some pictures could not be saved") continue;
        told = true;
        EXPECT_NE(alert.informativeText.find("\": front cover"), std::string::npos) << alert.informativeText;
        EXPECT_NE(alert.informativeText.find("is open read-only"), std::string::npos) << alert.informativeText;
        EXPECT_NE(alert.informativeText.find(package.string()), std::string::npos) << alert.informativeText;
    }
    EXPECT_TRUE(told);
    EXPECT_EQ(filesBelow(package), packageBefore);
    EXPECT_EQ(stored(sql), storedBefore);
}

}  // namespace
}  // namespace trovex::ui
