#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "EditingTestSupport.h"
#include "core/document/CBNestedWindowHistory.h"
#include "core/editing/CBEditImages.h"
#include "core/editing/CBEditLinks.h"
#include "core/editing/CBEditLists.h"
#include "core/model/CBCoverDownloader.h"
#include "core/model/CBImageFiles.h"
#include "core/model/CBItem.h"
#include "platform/MainQueue.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "platform/image/ImageCodec.h"

namespace trovex {
namespace {

namespace fs = std::filesystem;
using platform::Value;

// Encodes a blank square picture in memory, so the tests need no image files of their own.
std::vector<uint8_t> pngBytes(uint32_t side) {
    platform::Image image(side, side);
    return platform::encodePNG(image).value();
}

// Adds a private temporary folder and picture helpers to the base fixture. The variable TMPDIR
// belongs to the whole process, so it is put back after each test; otherwise later tests would
// inherit a folder of this one.
class EditTabsTest : public editingtest::EditingTest {
protected:
    // The system's temporary folder is a folder of the test's own, so the test's other files lie outside it,
    // as a user's pictures do.
    void SetUp() override {
        EditingTest::SetUp();
        // Kept as an optional, so that TearDown can tell a variable that was not set, which it has
        // to unset, from one that was set to some text.
        if (const char* old = std::getenv("TMPDIR")) oldTemporary_ = old;
        fs::create_directories(folder_.file("tmp"));
        setenv("TMPDIR", folder_.file("tmp").c_str(), 1);
    }
    void TearDown() override {
        if (oldTemporary_)
            setenv("TMPDIR", oldTemporary_->c_str(), 1);
        else
            unsetenv("TMPDIR");
        EditingTest::TearDown();
    }
    // Writes outside the temporary folder, so the picture counts as the user's own file and not as
    // a temporary one. That difference decides between linking and copying at commit.
    std::string userPicture(const std::string& name, uint32_t side = 4) {
        std::string path = folder_.file(name);
        std::vector<uint8_t> bytes = pngBytes(side);
        // The stream is a temporary object that closes at the end of this statement, so the file
        // is complete when its path is returned.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return path;
    }
    // A file that cannot be opened gives an empty string, so a comparison with a real picture's
    // bytes fails instead of passing.
    static std::string readAll(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    size_t genreCount() { return context().objectsOfEntity("Genre").size(); }
    static bool hasGenre(CBMovie* movie, const std::string& name) {
        for (platform::ManagedObject* genre : movie->relatedObjects("Genres"))
            if (genre->valueForKey("DisplayName").stringValue() == name) return true;
        return false;
    }

    std::optional<std::string> oldTemporary_;
};

// The three answers of a dropped file, and the user's choice kept when asked not to ask again.
TEST_F(EditTabsTest, ADroppedFileIsLinkedCopiedOrWaitsForTheUsersChoice) {
    const std::string file = userPicture("dropped.png");
    // Preference 2 links the file and 1 copies it, both at once. With 0 and 3 the drop returns
    // false and the file waits for an answer; 3 also asks for that answer to be kept.
    struct Case {
        int64_t preference;
        bool done;
    };
    for (const Case& c : {Case{2, true}, Case{1, true}, Case{0, false}, Case{3, false}}) {
        SCOPED_TRACE(c.preference);
        CBEditImages images;
        images.begin({}, false);
        EXPECT_EQ(images.didDroppedFile(file, 1, c.preference), c.done);
        if (c.preference == 2) {
            EXPECT_EQ(images.path(1), file);
        }
        if (c.preference == 1) {
            // A copy in a temporary file that keeps the picture's format.
            ASSERT_TRUE(images.path(1));
            EXPECT_TRUE(CBEditImages::isTemporaryFile(*images.path(1)));
            EXPECT_TRUE(images.path(1)->ends_with(".png"));
            EXPECT_EQ(readAll(*images.path(1)), readAll(file));
        }
        if (c.done) continue;
        EXPECT_FALSE(images.path(1));
        EXPECT_EQ(images.droppedImageFile(), file);
        int64_t kept = 0;
        // The answer 2 links the waiting file, just as preference 2 does. The callback is called
        // when the second argument is true, so for preference 0 the variable stays at 0 and for 3
        // it becomes 2.
        images.processDroppedImageFile(2, c.preference == 3, [&kept](int64_t choice) { kept = choice; });
        EXPECT_EQ(images.path(1), file);
        EXPECT_FALSE(images.droppedImageFile());
        EXPECT_EQ(kept, c.preference == 3 ? 2 : 0);
    }
    // Bytes that are no picture are refused and leave the path.
    CBEditImages images;
    images.begin({}, false);
    const uint8_t text[] = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
    EXPECT_FALSE(images.processDroppedImageData(text, 1));
    EXPECT_FALSE(images.path(1));
}

// What a well shows for its path in single and multiple edit.
TEST_F(EditTabsTest, AWellShowsItsPathOrItsMessage) {
    // Made under the test's own temporary folder, which is why the well shows the picture but
    // leaves the label empty: a temporary name would tell the user nothing.
    const std::string temporary = platform::Paths::temporaryFilePath() + ".jpg";
    // No path and an empty path are different states: in a multiple edit the first shows "Clear"
    // and the second "Multiple". A bare name is looked up in the images folder, giving
    // "/images/cover.jpg", while an absolute path is used as it is.
    struct Case {
        bool multiple;
        CBEditImages::Path path;
        CBEditImages::Shown shown;
    };
    for (const Case& c : {
             Case{false, std::nullopt, {"", "", "No image"}},
             Case{true, std::nullopt, {"", "Clear", "Clear"}},
             Case{true, std::string(), {"", "Multiple", "Multiple"}},
             Case{false, std::string("cover.jpg"), {"/images/cover.jpg", "cover.jpg", ""}},
             Case{false, std::string("/pictures/a.png"), {"/pictures/a.png", "/pictures/a.png", ""}},
             Case{false, temporary, {temporary, "", ""}},
         }) {
        CBEditImages images;
        images.begin({}, c.multiple);
        images.setCover(5, c.path);
        CBEditImages::Shown shown = images.shown(6, "/images");
        EXPECT_EQ(shown.file, c.shown.file) << c.path.value_or("nil");
        EXPECT_EQ(shown.label, c.shown.label) << c.path.value_or("nil");
        EXPECT_EQ(shown.message, c.shown.message) << c.path.value_or("nil");
    }
}

// The commit rule: a file of the user's is linked unless images are kept in the database's folder (1); a
// dropped or found picture (a temporary file) is always copied in; a removed image goes.
TEST_F(EditTabsTest, TheCommitLinksOrCopiesByWhereImagesAreKept) {
    CBMovie* movie = this->movie("Action Town");
    ASSERT_TRUE(movie);
    const std::string user = userPicture("mine.png");
    CBEditImages images;
    images.begin({}, false);
    // Makes the temporary file from the same picture, so the copied cases can all be compared with
    // the bytes of the user's file.
    ASSERT_TRUE(images.processDroppedFileAsData(user, 1));
    const std::string temporary = *images.path(1);
    // The user's file is copied just for setting 1, while the temporary file is copied for 0 and 2
    // as well: a link to it would break once temporary files are cleared away.
    struct Case {
        int64_t saveImageIn;
        std::string path;
        bool copied;
    };
    for (const Case& c : {Case{0, user, false}, Case{2, user, false}, Case{1, user, true}, Case{0, temporary, true},
                          Case{2, temporary, true}}) {
        SCOPED_TRACE(std::to_string(c.saveImageIn) + " " + c.path);
        setDefault("kPreferencesSaveImageIn", Value(c.saveImageIn));
        // Empties the cover before each case, so an unchanged value cannot hide a missing write.
        // The version is read after this, so that its rise comes from the call under test.
        movie->setValueForKey(Value(), "FrontCover");
        const int64_t version = movie->frontCoverVersion();
        CBEditImages::setCoverForItems(c.path, 1, {movie->as<platform::Object>()}, false);
        const std::string stored = movie->valueForKey("FrontCover").stringValue();
        EXPECT_GT(movie->frontCoverVersion(), version);
        if (!c.copied) {
            EXPECT_EQ(stored, c.path);
            continue;
        }
        EXPECT_NE(stored, c.path);
        // The stored value is not the path that was passed in and has to be resolved to a file
        // before its contents can be compared.
        std::optional<std::string> file = CBImageFiles::resolveStoredValue(stored);
        ASSERT_TRUE(file);
        EXPECT_EQ(readAll(*file), readAll(user));
        EXPECT_TRUE(stored.ends_with(".png"));
    }
    // Left alone: a single edit's unchanged value is not copied again, a multiple edit's blank keeps every
    // item's image; a removed one goes.
    setDefault("kPreferencesSaveImageIn", Value(int64_t{1}));
    // This is the copy stored by the last case above. With the setting at 1 a file may be copied
    // again, so an unchanged value and version show that both calls left the cover alone.
    const std::string before = movie->valueForKey("FrontCover").stringValue();
    const int64_t version = movie->frontCoverVersion();
    CBEditImages::setCoverForItems(before, 1, {movie->as<platform::Object>()}, false);
    CBEditImages::setCoverForItems(std::string(" "), 1, {movie->as<platform::Object>()}, true);
    EXPECT_EQ(movie->valueForKey("FrontCover").stringValue(), before);
    EXPECT_EQ(movie->frontCoverVersion(), version);
    CBEditImages::setCoverForItems(std::nullopt, 1, {movie->as<platform::Object>()}, false);
    EXPECT_EQ(movie->valueForKey("FrontCover").stringValue(), "");
}

// A typed value finds the list's value of that name or makes one, checked, and checked values come first.
TEST_F(EditTabsTest, ATypedPickListValueIsFoundOrMadeAndChecked) {
    CBEditItemWithOutlets& window = edit({"Action Town"});
    const auto& genres = window.proxies("genresProxy");
    ASSERT_FALSE(genres.empty());
    // Ticked values come first, so the last one is expected to be unticked, which the next
    // assertion confirms. The name is copied out because the list changes below.
    const std::string existing = genres.back()->lastManagedItem()->valueForKey("DisplayName").stringValue();
    ASSERT_NE(genres.back()->isChecked(), 1);
    const size_t count = genreCount();
    // The size is stored as a number because the list is held by reference and may already show
    // the new row when it is compared.
    const size_t listed = genres.size();

    CBProxyPtr found = CBEditLists::addValue(window, "genresProxy", existing);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->isChecked(), 1);
    // Neither the genres in the context nor the rows in the list grow, so the value was found and
    // not made a second time.
    EXPECT_EQ(genreCount(), count);
    EXPECT_EQ(window.proxies("genresProxy").size(), listed);

    CBProxyPtr made = CBEditLists::addValue(window, "genresProxy", "Mockumentary");
    ASSERT_TRUE(made);
    EXPECT_EQ(genreCount(), count + 1);
    EXPECT_EQ(window.proxies("genresProxy").size(), listed + 1);
    EXPECT_FALSE(CBEditLists::addValue(window, "genresProxy", "  "));
    const auto& after = window.proxies("genresProxy");
    // From the first unticked value to the end none may be ticked. That is the same as saying that
    // the ticked ones stand together at the front, without depending on how many there are.
    auto firstUnchecked =
        std::find_if(after.begin(), after.end(), [](const CBProxyPtr& p) { return p->isChecked() != 1; });
    EXPECT_TRUE(std::all_of(firstUnchecked, after.end(), [](const CBProxyPtr& p) { return p->isChecked() != 1; }));
    window.commitWindow();
    EXPECT_TRUE(hasGenre(movie("Action Town"), existing));
    EXPECT_TRUE(hasGenre(movie("Action Town"), "Mockumentary"));
    EXPECT_FALSE(context().hasChanges());
}

TEST_F(EditTabsTest, AValueTypedInAMultipleEditReachesEveryMovie) {
    const std::vector<std::string> titles = {"Action Town", "Blue Summer"};
    CBEditItemWithOutlets& window = edit(titles);
    ASSERT_TRUE(window.isEditingMultiple());
    // One call is enough for both movies; the loop after the commit looks for the tag on each of
    // them separately.
    ASSERT_TRUE(CBEditLists::addValue(window, "tagsProxy", "Shelf Two"));
    // Features belong to one movie's disc.
    EXPECT_FALSE(CBEditLists::addValue(window, "featuresProxy", "Commentary"));
    window.commitWindow();
    for (const std::string& title : titles) {
        bool tagged = false;
        for (platform::ManagedObject* tag : movie(title)->relatedObjects("Tags"))
            tagged = tagged || tag->valueForKey("DisplayName").stringValue() == "Shelf Two";
        EXPECT_TRUE(tagged) << title;
    }
}

// Links are ranked from 0 in list order through adds, moves, drops and removals.
TEST_F(EditTabsTest, LinkRanksFollowTheListOrder) {
    CBEditItemWithOutlets& window = edit({"Blue Summer"});
    const std::string key = CBEditLinks::kOnlineLinks;
    // Links that the movie already has stay in front, so the positions below are counted from this
    // number.
    const size_t before = window.proxies(key).size();
    for (const char* name : {"a", "b", "c"})
        ASSERT_TRUE(CBEditLinks::addLink(
            window, key, {std::string("https://example.org/") + name, name, CBEditLinks::kWebAddressType}));
    // Walks the list and checks on the way that each rank equals the row's position, so every call
    // tests the numbering as well as the order.
    auto described = [&] {
        std::string out;
        int64_t rank = 0;
        for (const CBProxyPtr& link : window.proxies(key)) {
            EXPECT_EQ(link->valueForKey("Rank").integerValue(), rank++);
            out += link->valueForKey("Description").stringValue();
        }
        return out.substr(before);
    };
    EXPECT_EQ(described(), "abc");
    const auto last = static_cast<int64_t>(before + 2);
    // Moves the last row up by one, turning abc into acb. The refused call that follows tries to
    // move the last row down, where there is no place for it.
    EXPECT_TRUE(CBEditLinks::moveRow(window, key, last, true));
    EXPECT_EQ(described(), "acb");
    EXPECT_FALSE(CBEditLinks::moveRow(window, key, last, false));
    // Takes the last row, b, to the place of the first added one, so acb becomes bac. Removing
    // that row then leaves ac, and the ranks have to close up again.
    CBEditLinks::reorderRows(window, key, {last}, static_cast<int64_t>(before));
    EXPECT_EQ(described(), "bac");
    CBEditLinks::removeLinks(window, key, {static_cast<int64_t>(before)});
    EXPECT_EQ(described(), "ac");
    // Rewrites the last link, c, in place, so it keeps its rank and is stored as z right after a.
    CBEditLinks::setValues(window.proxies(key).back(), {"https://example.org/z", "z", 4});
    window.commitWindow();
    std::vector<std::pair<int64_t, std::string>> stored;
    for (platform::ManagedObject* link : movie("Blue Summer")->relatedObjects("OnlineLinks"))
        stored.emplace_back(link->valueForKey("Rank").integerValue(), link->valueForKey("Description").stringValue());
    // The relation is not relied on for order, so the pairs are sorted; the rank is their first
    // part and decides.
    std::sort(stored.begin(), stored.end());
    ASSERT_EQ(stored.size(), before + 2);
    EXPECT_EQ(stored[before].second, "a");
    EXPECT_EQ(stored[before + 1], std::make_pair(static_cast<int64_t>(before + 1), std::string("z")));
}

TEST_F(EditTabsTest, DropsOnTheLinkTablesAndTheOpeners) {
    using D = CBEditLinks::Drop;
    const std::string online = CBEditLinks::kOnlineLinks;
    const std::string local = CBEditLinks::kLocalLinks;
    // The online table takes a web address but refuses a file, an ftp address and the local host.
    // The local table takes a single file, refuses two at once, and accepts its own rows being
    // moved.
    struct Case {
        std::string table;
        std::vector<std::string> urls;
        bool rows;
        D drop;
    };
    for (const Case& c : {
             Case{online, {"https://example.org/page"}, false, D::WebAddress},
             Case{online, {"file:///home/me/a.mkv"}, false, D::Refused},
             Case{online, {"http://localhost/page"}, false, D::Refused},
             Case{online, {"ftp://example.org/x"}, false, D::Refused},
             Case{local, {"file:///home/me/a.mkv"}, false, D::File},
             Case{local, {"file:///home/me/a.mkv", "file:///home/me/b.mkv"}, false, D::Refused},
             Case{local, {"https://example.org/page"}, false, D::Refused},
             Case{local, {}, true, D::Rows},
             Case{online, {}, false, D::Refused},
         }) {
        EXPECT_EQ(CBEditLinks::dropOnLinkTable(c.table, c.urls, c.rows), c.drop)
            << c.table << " " << (c.urls.empty() ? "rows" : c.urls.front());
    }
    std::vector<std::string> opened;
    // Records the address instead of opening a browser. The list of one entry at the end shows
    // that the refused addresses never reached the opener.
    CBApplicationDelegate::setWebPageOpener([&opened](const std::string& url) { opened.push_back(url); });
    EXPECT_TRUE(CBEditLinks::openOnlineLink("https://example.org/a"));
    EXPECT_FALSE(CBEditLinks::openOnlineLink("javascript:alert(1)"));
    EXPECT_FALSE(CBEditLinks::openOnlineLink("file:///etc/passwd"));
    EXPECT_FALSE(CBEditLinks::openOnlineLink(""));
    // The opener refers to a local variable, so it must be removed before this test returns.
    CBApplicationDelegate::setWebPageOpener(nullptr);
    EXPECT_EQ(opened, std::vector<std::string>{"https://example.org/a"});
}

// A web image dropped on a well is downloaded into a temporary file that becomes the kind's path; an answer
// that comes after the edit ended is dropped; only http(s) addresses download.
TEST_F(EditTabsTest, ADroppedWebImageArrivesAsATemporaryFile) {
    // Answers without a network: an address ending in .png gives a picture, others fail. The
    // counter is atomic because the fetch runs on another thread while the test reads it.
    struct Downloader : CBCoverDownloader {
        std::optional<std::vector<uint8_t>> fetch(const std::string& url, std::chrono::milliseconds) override {
            ++fetched;
            if (url.ends_with(".png")) return pngBytes(3);
            return std::nullopt;
        }
        std::atomic<int> fetched{0};
    };
    std::string error;
    CBEditImages images;
    images.begin({}, false);
    // Without a downloader the drop is refused at once and the reason is handed back, instead of
    // waiting for an answer that cannot come.
    CBCoverDownloader::setShared(nullptr);
    EXPECT_FALSE(images.didDroppedURL("https://example.org/a.png", 4, &error));
    EXPECT_FALSE(error.empty());
    auto downloader = std::make_shared<Downloader>();
    CBCoverDownloader::setShared(downloader);
    EXPECT_FALSE(images.didDroppedURL("ftp://example.org/a.png", 4));
    ASSERT_TRUE(images.didDroppedURL("https://example.org/a.png", 5));
    // Two steps are awaited here: the fetch on its own thread and the answer on the main queue,
    // which moves only when the test processes it.
    for (int i = 0; i < 5000 && !images.path(5); ++i) {
        platform::MainQueue::processPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(images.path(5));
    EXPECT_TRUE(CBEditImages::isTemporaryFile(*images.path(5)));
    const std::vector<uint8_t> png = pngBytes(3);
    EXPECT_EQ(readAll(*images.path(5)), std::string(png.begin(), png.end()));

    // The edit ends before the picture arrives: nothing is set.
    ASSERT_TRUE(images.didDroppedURL("https://example.org/b.png", 4));
    images.end();
    // The same object starts a new edit at once, so the late answer finds an open edit again. It
    // must be recognised as belonging to the earlier one, not just dropped because no edit is
    // open.
    images.begin({}, false);
    // Waits for the second fetch, the first being a.png; the refused ftp address was never
    // fetched. The queue is not processed here, so the answer is not delivered before the loop
    // below.
    for (int i = 0; i < 5000 && downloader->fetched < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(downloader->fetched, 2);
    // The answer is posted right after the fetch returns.
    for (int i = 0; i < 50; ++i) {
        platform::MainQueue::processPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(images.path(4));
    CBCoverDownloader::setShared(nullptr);
}

// A list's button opens the pick-list manager on its kind, with merging forbidden.
TEST_F(EditTabsTest, TheListButtonOpensThePickListManagerOnItsKind) {
    CBEditItemWithOutlets& window = edit({"Action Town"});
    // As long as no manager is installed in the seam, the button has nothing to open and the call
    // is refused.
    EXPECT_FALSE(CBEditLists::canOpenEditLookup());
    EXPECT_FALSE(CBEditLists::openEditLookup(window, "genresProxy", std::nullopt));
    std::vector<std::string> opened;
    // Starts as true, so the false expected at the end can come only from the document's answer
    // while the manager was open.
    bool merge = true;
    CBSubsystemSeams::shared().editLookupLists = [&](const std::string& kind) {
        opened.push_back(kind + ":" + document().displayNameOfItemToEdit());
        merge = document().allowLookupItemMerge();
        // Emptied after reading, so that the missing name in the second entry, "Tags:", cannot be
        // mistaken for a leftover "DTS".
        document().setDisplayNameOfItemToEdit({});
    };
    EXPECT_TRUE(CBEditLists::openEditLookup(window, "audioTracksProxy", std::string("DTS")));
    EXPECT_TRUE(CBEditLists::openEditLookup(window, "tagsProxy", std::nullopt));
    EXPECT_FALSE(CBEditLists::openEditLookup(window, "castsProxy", std::nullopt));
    // The installed function refers to local variables and has to go before they do. The refused
    // cast list added no entry, which leaves two.
    CBSubsystemSeams::shared().editLookupLists = nullptr;
    window.cancelWindow();
    EXPECT_EQ(opened, (std::vector<std::string>{"Audio Track:DTS", "Tags:"}));
    EXPECT_FALSE(merge);
}

// A genre renamed in the pick-list manager opened from the edit takes the place its new name sorts to in the
// edit's list; the ticks of the edit stay with their genres.
TEST_F(EditTabsTest, AGenreRenamedFromTheEditTakesItsNewPlaceInTheList) {
    CBEditItemWithOutlets& window = edit({"Action Town"});
    // Marks a ticked genre with a leading "+", so one list of texts captures the order and the
    // ticks together.
    auto names = [&window] {
        std::vector<std::string> out;
        for (const CBProxyPtr& proxy : window.proxies("genresProxy")) {
            platform::Value shown = proxy->displayName();
            out.push_back((proxy->isChecked() == 1 ? "+" : "") + (shown.isString() ? shown.string() : ""));
        }
        return out;
    };
    const std::vector<std::string> before = names();
    ASSERT_GE(before.size(), 3u);
    // The first genre not ticked is renamed to sort last.
    CBProxyPtr renamed;
    // The check for an empty pointer keeps the first match; without it the loop would end with the
    // last unticked genre, whose move to the end might not be visible.
    for (const CBProxyPtr& proxy : window.proxies("genresProxy"))
        if (!renamed && proxy->isChecked() != 1) renamed = proxy;
    ASSERT_TRUE(renamed);
    CBSubsystemSeams::shared().editLookupLists = [&](const std::string&) {
        // As the manager renames: in a history of its own, apart from the edit's.
        const CBNestedWindowHistory managersHistory(document().undoManager());
        platform::ManagedObjectPtr genre =
            std::dynamic_pointer_cast<platform::ManagedObject>(renamed->lastManagedItem());
        ASSERT_TRUE(genre);
        // Writes through the key path that the entity gives for its display name, since the name
        // may be stored under another property.
        genre->setValueForKeyPath(Value("Zz Renamed"), CBItem::namePropertyKeyPath(genre->entity(), "DisplayName"));
    };
    // The list is read right after this call, so it must already be in its new order when the
    // manager returns, without the edit being reopened.
    EXPECT_TRUE(CBEditLists::openEditLookup(window, "genresProxy", std::nullopt));
    CBSubsystemSeams::shared().editLookupLists = nullptr;
    const std::vector<std::string> after = names();
    ASSERT_EQ(after.size(), before.size());
    // No "+" in front: the renamed genre was unticked and has to remain so. It stands last because
    // its new name sorts behind the others.
    EXPECT_EQ(after.back(), "Zz Renamed");
    // The ticked genres still come first.
    const auto ticked = [](const std::vector<std::string>& list) {
        return std::count_if(list.begin(), list.end(), [](const std::string& n) { return n.starts_with("+"); });
    };
    EXPECT_EQ(ticked(after), ticked(before));
    // The number of ticks is unchanged and they fill the first places, so the reordering kept
    // ticked and unticked genres apart.
    for (size_t i = 0; i < static_cast<size_t>(ticked(after)); ++i) EXPECT_TRUE(after[i].starts_with("+"));
    window.cancelWindow();
}

}  // namespace
}  // namespace trovex
