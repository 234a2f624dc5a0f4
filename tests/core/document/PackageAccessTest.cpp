// Who may use a collection's files once the program has written them. A package the person made private, and one a
// group shares (its folders without the set-group-ID bit, so new files would take the writer's own group), opened by
// the program's own commands, are read back with stat after the backup taken at opening, a picture saved over
// another, a settings rewrite, a restore and a Save As, under the umasks 022 and 077.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/document/CBApplication.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/document/ChoosingShell.h"
#include "core/document/DocumentTestSupport.h"
#include "core/model/CBCollectible.h"
#include "core/model/CBItem.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "platform/MainQueue.h"
#include "platform/Paths.h"
#include "platform/Thread.h"
#include "platform/UserDefaults.h"
#include "platform/image/ImageCodec.h"
#include "platform/store/ManagedObjectContext.h"
#include "support/ScriptedMessageService.h"
#include "support/TestFiles.h"

namespace trovex::packageaccesstest {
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

// Bits and group as stat gives them.
struct Access {
    mode_t mode = 0;
    gid_t group = 0;
    bool operator==(const Access&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Access& a) {
    return out << std::oct << "0" << a.mode << std::dec << " of group " << a.group;
}

Access accessOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return {st.st_mode & 07777, st.st_gid};
}

// What a person does with chmod -R and chgrp -R: every folder and file of the package given those bits and group.
void setAccess(const fs::path& package, mode_t folders, mode_t files, gid_t group) {
    auto set = [&](const fs::path& path) {
        const bool folder = fs::is_directory(fs::symlink_status(path));
        ASSERT_EQ(::chown(path.c_str(), static_cast<uid_t>(-1), group), 0) << path;
        ASSERT_EQ(::chmod(path.c_str(), folder ? folders : files), 0) << path;
    };
    set(package);
    for (const auto& entry : fs::recursive_directory_iterator(package)) set(entry.path());
}

// The one picture in the folder.
fs::path onlyPicture(const fs::path& images) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(images)) found.push_back(entry.path());
    EXPECT_EQ(found.size(), 1u) << images;
    return found.empty() ? images : found.front();
}

class PackageAccessTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::markMainThread();
        platform::MainQueue::resetForTesting();
        documenttest::freshDefaults();
        messages_.acceptAlertsByDefault();
        root_ = fs::path(folder_.path());
        shell_.documents = (root_ / "Documents").string();
        delegate_.setShell(&shell_);
        delegate_.init();
        ASSERT_TRUE(defaults().setObject(Value(true), "kPreferencesAutomaticallyBackup"));
    }
    void TearDown() override {
        for (const auto& d : std::vector<std::shared_ptr<CBDocument>>(app_.documents())) d->close();
        platform::MainQueue::resetForTesting();
    }

    static platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }
    CBDocument& document() { return *delegate_.currentDocument(); }
    CBCollectible* movie(const std::string& title) {
        for (const auto& object : document().managedObjectContext()->objectsOfEntity("Movie"))
            if (object->valueForKey("Title").stringValue() == title) return dynamic_cast<CBCollectible*>(object.get());
        ADD_FAILURE() << "no movie " << title;
        return nullptr;
    }
    // The movie's front cover becomes the picture of those bytes, saved.
    void saveCover(CBCollectible& item, const std::string& bytes) {
        const std::string source = (root_ / "source.jpg").string();
        ASSERT_TRUE(testsupport::writeFile(source, bytes));
        std::string error;
        ASSERT_TRUE(item.loadCoverFromFile(source, 1, &error)) << error;
        ASSERT_TRUE(document().saveDocument());
    }
    // A closed collection at package with one movie and its cover.
    void makeCollection(const fs::path& package) {
        CBDocumentError error;
        ASSERT_TRUE(delegate_.newDBWithFilePath(package.string(), &error)) << error.message;
        auto item = std::dynamic_pointer_cast<CBCollectible>(
            CBItem::newObjectWithEntityName("Movie", document().managedObjectContext().get()));
        ASSERT_TRUE(item);
        item->setTitle("Alien");
        saveCover(*item, picture(1));
        document().close();
    }

    testsupport::TemporaryFolder folder_{"trovex-package-access"};
    testsupport::ScriptedMessageService messages_;
    testsupport::ChoosingShell shell_;
    CBApplication app_{"3.1.0"};
    CBMovieApplicationDelegate delegate_{std::make_shared<CBMovieRegistryRows>(), app_};
    fs::path root_;
};

TEST_F(PackageAccessTest, APrivateOrSharedCollectionStaysSoThroughEveryWriteWhateverTheUmask) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving files another group needs the superuser";
    constexpr gid_t kShared = 4242;  // a group that is not this process's own
    struct Case {
        const char* what;
        mode_t folders;
        mode_t files;
        gid_t group;
    };
    const Case cases[] = {{"Private", 0700, 0600, ::getegid()}, {"Shared", 0770, 0660, kShared}};
    const fs::path backupFolder = fs::path(platform::Paths::documentsFolder()) / "Vantoria" / "Movie Trovex" / "Backup";
    struct Umask {
        mode_t mask;
        const char* text;
    };
    for (const Umask& u : {Umask{022, "022"}, Umask{077, "077"}}) {
        for (const Case& c : cases) {
            const std::string name = std::string(c.what) + " under umask " + u.text;
            SCOPED_TRACE(name);
            const fs::path package = root_ / (name + ".tqbx");
            ASSERT_NO_FATAL_FAILURE(makeCollection(package));
            ASSERT_NO_FATAL_FAILURE(setAccess(package, c.folders, c.files, c.group));
            const Access folder{c.folders, c.group}, file{c.files, c.group};
            fs::remove_all(backupFolder);
            testsupport::UmaskScope umask(u.mask);

            // The backup taken at opening, in the folder the program makes for backups, which is the person's alone.
            CBDocumentError error;
            ASSERT_TRUE(delegate_.openDatabaseAtPath(package.string(), &error)) << error.message;
            document().waitForBackup();
            ASSERT_EQ(document().backups().size(), 1u);
            const std::string backup = document().backups().back().filename;
            EXPECT_EQ(accessOf(backupFolder), (Access{0700, ::getegid()}));
            EXPECT_EQ(accessOf(backupFolder / backup), file) << "the backup copy";

            // A picture saved over the one of its name, and the settings written again.
            CBCollectible* alien = movie("Alien");
            ASSERT_TRUE(alien);
            ASSERT_NO_FATAL_FAILURE(saveCover(*alien, picture(2)));
            const fs::path cover = onlyPicture(package / "Images");
            EXPECT_EQ(testsupport::readFile(cover), picture(2));
            EXPECT_EQ(accessOf(cover), file) << "the picture";
            document().setPreference(Value("rewritten"), "kPackageAccessTest");
            ASSERT_TRUE(document().savePreferencesToFile());
            EXPECT_EQ(accessOf(package / "preferences.plist"), file) << "the settings";

            // The backup restored into the package.
            ASSERT_TRUE(document().restoreBackup(backup, &error)) << error.message;
            EXPECT_EQ(accessOf(package / "Movie_data"), file) << "the restored store";

            // Save As: the copy is open to the same people as the collection.
            const fs::path copy = root_ / ("Copy of " + name + ".tqbx");
            shell_.saveAsPath = copy.string();
            delegate_.saveDocumentAs();
            ASSERT_EQ(document().fileURL(), copy.string());
            EXPECT_EQ(accessOf(copy), folder) << "the copy's package";
            EXPECT_EQ(accessOf(copy / "Images"), folder) << "the copy's pictures folder";
            EXPECT_EQ(accessOf(copy / "Movie_data"), file) << "the copy's store";
            EXPECT_EQ(accessOf(copy / "preferences.plist"), file) << "the copy's settings";
            EXPECT_EQ(accessOf(onlyPicture(copy / "Images")), file) << "the copy's picture";
            document().close();
        }
    }
}

// A collection the person may only read (its folders 0555, its files 0444) saved as a copy: the copy is theirs to
// work in, so a movie and a picture added to it are saved there.
TEST_F(PackageAccessTest, ACopyOfAReadOnlyCollectionCanBeWorkedIn) {
    const fs::path package = root_ / "Read only.tqbx";
    ASSERT_NO_FATAL_FAILURE(makeCollection(package));
    ASSERT_NO_FATAL_FAILURE(setAccess(package, 0555, 0444, ::getegid()));
    testsupport::PermissionsApply permissions;
    CBDocumentError error;
    ASSERT_TRUE(delegate_.openDatabaseAtPath(package.string(), &error)) << error.message;
    document().waitForBackup();
    const fs::path copy = root_ / "Mine.tqbx";
    shell_.saveAsPath = copy.string();
    delegate_.saveDocumentAs();
    ASSERT_EQ(document().fileURL(), copy.string());
    EXPECT_EQ(accessOf(copy), (Access{0755, ::getegid()}));
    EXPECT_EQ(accessOf(copy / "Movie_data"), (Access{0644, ::getegid()}));
    auto item = std::dynamic_pointer_cast<CBCollectible>(
        CBItem::newObjectWithEntityName("Movie", document().managedObjectContext().get()));
    ASSERT_TRUE(item);
    item->setTitle("Aliens");
    ASSERT_NO_FATAL_FAILURE(saveCover(*item, picture(3)));
    document().close();
    EXPECT_EQ(testsupport::sqliteQuery(
                  (copy / "Movie_data").string(),
                  "SELECT count(*) FROM Item WHERE _entity = (SELECT number FROM _entities WHERE name = 'Movie')"),
              "2\n");
    EXPECT_EQ(testsupport::sqliteQuery(
                  (package / "Movie_data").string(),
                  "SELECT count(*) FROM Item WHERE _entity = (SELECT number FROM _entities WHERE name = 'Movie')"),
              "1\n");
}

// The longest name a folder holds is a place a collection can be saved as; the copy is built beside it under a
// hidden name that must fit the same limit.
TEST_F(PackageAccessTest, SaveAsTakesTheLongestNameAFolderHolds) {
    struct Case {
        const char* what;
        std::string stem;  // with ".tqbx", 255 bytes
    };
    std::string euros;
    for (int i = 0; i < 83; ++i) euros += "\u20ac";
    const Case cases[] = {{"one byte a character", std::string(250, 'x')}, {"three bytes a character", euros + "x"}};
    ASSERT_NO_FATAL_FAILURE(makeCollection(root_ / "Films.tqbx"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path copy = root_ / (c.stem + ".tqbx");
        ASSERT_EQ(copy.filename().string().size(), 255u);
        CBDocumentError error;
        ASSERT_TRUE(delegate_.openDatabaseAtPath((root_ / "Films.tqbx").string(), &error)) << error.message;
        const size_t alerts = messages_.alerts().size();
        shell_.saveAsPath = copy.string();
        delegate_.saveDocumentAs();
        ASSERT_EQ(messages_.alerts().size(), alerts)
            << messages_.alerts().back().message << " " << messages_.alerts().back().informativeText;
        EXPECT_EQ(document().fileURL(), copy.string());
        EXPECT_TRUE(fs::is_regular_file(copy / "Movie_data"));
        EXPECT_EQ(document().managedObjectContext()->objectsOfEntity("Movie").size(), 1u);
        document().close();
    }
}

}  // namespace
}  // namespace trovex::packageaccesstest
