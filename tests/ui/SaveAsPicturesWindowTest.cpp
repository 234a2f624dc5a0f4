// Save As from the main window's File menu, its file dialog answered as a person answers it, with changes not saved
// yet that remove pictures: a removed movie and a cover replaced under a new name. The collection saved from keeps
// every picture its store names; the copy holds the pictures its own store names and no others. Both stores are read
// back with sqlite3.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/document/CBApplication.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/document/DocumentTestSupport.h"
#include "core/model/CBCollection.h"
#include "core/moviemodel/CBMovie.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "platform/image/ImageCodec.h"
#include "platform/store/ManagedObjectContext.h"
#include "support/ScriptedMessageService.h"
#include "support/TestFiles.h"
#include "ui/CBApplicationQt.h"
#include "ui/UiTestSupport.h"
#include "ui/browse/CBLayoutWindowController.h"
#include "ui/document/CBApplicationShellQt.h"

namespace trovex::ui {
namespace {

namespace fs = std::filesystem;

// Runs a Save As through a whole launched shell and then compares two packages on disk. The
// fixture gives the shell a folder of its own to work in, and the test saves two movies with
// covers there before changing them in memory only. The dialog's answer is registered before the
// menu action is triggered, since the modal dialog has to find it waiting. After that the document
// in the main window is the copy, so paths and picture names of the original are taken beforehand.
// picturesNamedBy turns each store's entries into full paths, which are checked against file bytes
// and the copy's folder listing.
class SaveAsShell : public CBApplicationShellQt {
public:
    using CBApplicationShellQt::CBApplicationShellQt;
    std::string documents;
    std::string documentsFolder() const override { return documents; }
};

// The bytes of a small picture, told apart by its shade.
std::string coverOfShade(uint8_t shade) {
    // The shade is only the red channel. JPEG loses detail, so the tests compare the encoded bytes
    // kept from here, not pixels.
    platform::Image image(8, 6);
    for (uint32_t y = 0; y < 6; ++y)
        for (uint32_t x = 0; x < 8; ++x) image.setPixel(x, y, {shade, 90, 180, 255});
    std::vector<uint8_t> jpeg = platform::encodeJPEG(image, 0.9f).value();
    return std::string(jpeg.begin(), jpeg.end());
}

// The picture files a package's store names (bare names inside its "Images" folder), read with sqlite3.
std::set<std::string> picturesNamedBy(const fs::path& package) {
    const std::string store = (package / "Movie_data").string();
    // Full paths: a bare "a.jpg" becomes <package>/Images/a.jpg, while a value with a folder part
    // stays as stored. A copy whose store still pointed into the original would therefore show up
    // as a wrong entry.
    std::set<std::string> named;
    auto rows = [](const std::string& text) {
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) out.push_back(line);
        return out;
    };
    // Tables are taken from the schema, so each one with a cover column counts. NULL covers drop
    // out with the empty ones, because NULL <> '' is not true in SQL.
    for (const std::string& table :
         rows(testsupport::sqliteQuery(store, "SELECT name FROM sqlite_master WHERE type = 'table'")))
        for (const std::string& column :
             rows(testsupport::sqliteQuery(store, "SELECT name FROM pragma_table_info('" + table + "')")))
            if (column == "FrontCover" || column == "BackCover")
                for (const std::string& value : rows(testsupport::sqliteQuery(
                         store, "SELECT \"" + column + "\" FROM \"" + table + "\" WHERE \"" + column + "\" <> ''")))
                    named.insert(fs::path(value).has_parent_path() ? value : (package / "Images" / value).string());
    return named;
}

class SaveAsPicturesWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        uitest::application();
        documenttest::freshDefaults();
        root_ = fs::path(std::getenv("HOME")) / "save-as-pictures" /
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Packages left by an earlier run would add pictures to the comparison.
        fs::remove_all(root_);
        fs::create_directories(root_);
        delegate_.init();
        shell_ = std::make_unique<SaveAsShell>(uitest::application(), delegate_);
        // Set before the test calls launch(), so the override already returns the test's folder by
        // then.
        shell_->documents = (root_ / "Documents").string();
    }
    void TearDown() override {
        // The shell was built on delegate_, so it is ended and released while the delegate still
        // lives; the order of the fields below keeps to the same rule.
        shell_->terminate();
        shell_.reset();
    }
    // Looked up again at each call, because Save As changes which document the main window shows.
    CBDocument& document() { return *CBApplication::shared().mainWindowDocument(); }
    // Searches the context, not the store, so titles not saved yet count: once renamed, Harbor is
    // found only as "Harbor Lights".
    CBMovie* movie(const std::string& title) {
        for (const auto& object : document().managedObjectContext()->objectsOfEntity("Movie"))
            if (object->valueForKey("Title").stringValue() == title) return dynamic_cast<CBMovie*>(object.get());
        ADD_FAILURE() << "no movie " << title;
        return nullptr;
    }
    void giveCover(CBMovie& item, const std::string& bytes) {
        // The counter gives each cover its own source file: source-1.jpg, source-2.jpg and so on.
        const std::string source = (root_ / ("source-" + std::to_string(++sources_) + ".jpg")).string();
        ASSERT_TRUE(testsupport::writeFile(source, bytes));
        std::string error;
        ASSERT_TRUE(item.loadCoverFromFile(source, 1, &error)) << error;
    }
    // The next file dialog is answered with path, typed into its name field.
    static void answerFileDialogWith(const fs::path& path) {
        uitest::answerNextModal<QFileDialog>([path](QFileDialog* dialog) {
            // These object names belong to the dialog Qt draws itself; a native file dialog has no
            // such child widgets.
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            auto* list = dialog->findChild<QAbstractItemView*>(QStringLiteral("listView"));
            ASSERT_NE(name, nullptr);
            ASSERT_NE(list, nullptr);
            // With nothing selected in the list, the typed name alone decides the answer.
            list->clearSelection();
            name->setText(QString::fromStdString(path.string()));
            // QFileDialog's accept() is protected; called through QDialog it is public and still
            // runs the file dialog's own version.
            static_cast<QDialog*>(dialog)->accept();
        });
    }

    fs::path root_;
    testsupport::ScriptedMessageService messages_;
    CBMovieApplicationDelegate delegate_{std::make_shared<CBMovieRegistryRows>(), CBApplication::shared()};
    std::unique_ptr<SaveAsShell> shell_;
    int sources_ = 0;
};

TEST_F(SaveAsPicturesWindowTest, SaveAsFromTheFileMenuLeavesTheOriginalItsPicturesAndTheCopyOnlyItsOwn) {
    const std::string lanternBytes = coverOfShade(10), harborBytes = coverOfShade(20), lightsBytes = coverOfShade(30);
    shell_->launch();
    ASSERT_TRUE(uitest::pumpUntil([this] { return delegate_.hasFinishedLaunching(); }));
    ASSERT_NE(CBApplication::shared().mainWindowDocument(), nullptr);
    ASSERT_TRUE(uitest::pumpUntil([this] { return !document().isListLoadingPending(); }));
    const fs::path original(*document().fileURL());
    auto* collection = dynamic_cast<CBCollection*>(document().defaultCollection().get());
    for (const auto& [title, bytes] : {std::pair{"Lantern", lanternBytes}, std::pair{"Harbor", harborBytes}}) {
        auto item = std::dynamic_pointer_cast<CBMovie>(
            CBItem::newObjectWithEntityName("Movie", document().managedObjectContext().get()));
        ASSERT_TRUE(item);
        if (collection) item->setCollection(collection);
        item->setTitle(title);
        ASSERT_NO_FATAL_FAILURE(giveCover(*item, bytes));
    }
    ASSERT_TRUE(document().saveDocument());
    // Copies of the names, taken while both movies are there and still have their first covers.
    const std::string lantern = movie("Lantern")->frontCover(), harbor = movie("Harbor")->frontCover();

    // Not saved: Lantern removed, Harbor's cover replaced under a new name.
    document().managedObjectContext()->deleteObject(*movie("Lantern"));
    movie("Harbor")->setTitle("Harbor Lights");
    ASSERT_NO_FATAL_FAILURE(giveCover(*movie("Harbor Lights"), lightsBytes));
    const std::string lights = movie("Harbor Lights")->frontCover();
    // Under an unchanged name the new cover would take the old file's place, and the checks below
    // could not tell a kept picture from a replaced one.
    ASSERT_NE(lights, harbor);

    const fs::path copy = root_ / "Copy.tqbx";
    answerFileDialogWith(copy);
    shell_->layoutController()->saveAsAction()->trigger();
    ASSERT_NE(CBApplication::shared().mainWindowDocument(), nullptr);
    ASSERT_EQ(fs::path(*document().fileURL()), copy);
    EXPECT_TRUE(messages_.alerts().empty());

    const std::set<std::string> originalNames = picturesNamedBy(original), copyNames = picturesNamedBy(copy);
    EXPECT_EQ(originalNames, (std::set<std::string>{(original / "Images" / lantern).string(),
                                                    (original / "Images" / harbor).string()}));
    // The right names are not enough: the new cover written over an old file would show only in
    // the bytes.
    EXPECT_EQ(testsupport::readFile((original / "Images" / lantern).string()), lanternBytes);
    EXPECT_EQ(testsupport::readFile((original / "Images" / harbor).string()), harborBytes);
    EXPECT_EQ(copyNames, std::set<std::string>{(copy / "Images" / lights).string()});
    EXPECT_EQ(testsupport::readFile((copy / "Images" / lights).string()), lightsBytes);
    // Lists what really lies in the folder, so a picture copied along without being named in the
    // store is caught.
    std::set<std::string> held;
    for (const auto& entry : fs::directory_iterator(copy / "Images")) held.insert(entry.path().string());
    EXPECT_EQ(held, copyNames) << "the copy holds the pictures its store names and no others";
}

}  // namespace
}  // namespace trovex::ui
