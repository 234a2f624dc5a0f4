/*
 * Runs CBMovie::loadWithSearchResult with a fake downloader and preferences chosen per test, then
 * checks the movie's fields, the image files on disk and the sequence of query types. With an item
 * node, pictures come from the addresses in that node through FakeDownloader; with an empty node,
 * the details come from the result's own XML and the pictures from files the result names. SetUp
 * installs process-wide hooks that point into the fixture, so TearDown has to take them out again.
 * The setter hook records each type the load sets, which lets tests check that the earlier type is
 * put back.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MovieTestFixture.h"
#include "core/model/CBCoverDownloader.h"
#include "core/model/CBItem.h"
#include "core/model/CBModelEnvironment.h"
#include "core/model/CBSearchResult.h"
#include "core/model/transformers/CBValueTransformers.h"
#include "core/moviemodel/CBMovie.h"
#include "core/moviemodel/CBMovieModel.h"
#include "core/moviemodel/CBSearchResultMovie.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "core/registry/CBRegistries.h"
#include "platform/UserDefaults.h"
#include "platform/image/Image.h"
#include "platform/image/ImageCodec.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "platform/xml/XmlDocument.h"
#include "support/TestFiles.h"

// Applying an on-line result to a movie: its details under the result's query type, its images from
// addresses below the item node or from the files the result downloaded, and the title steps.

namespace trovex {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using platform::Value;
using platform::xml::XmlDocument;

// A properly encoded picture of 4 by 4 pixels, so that code which decodes the data before storing
// it accepts it.
Bytes jpeg() { return platform::encodeJPEG(platform::Image(4, 4), 0.9f).value(); }

// Answers image data for every address except those containing "fail"; records what it was asked.
class FakeDownloader : public CBCoverDownloader {
public:
    std::optional<Bytes> fetch(const std::string& url, std::chrono::milliseconds timeout) override {
        // Recorded before the "fail" check, so refused addresses show up in the list as well.
        urls.push_back(url);
        timeouts.push_back(timeout);
        if (url.find("fail") != std::string::npos) return std::nullopt;
        return jpeg();
    }
    std::vector<std::string> urls;
    std::vector<std::chrono::milliseconds> timeouts;
};

// The title is in lower case and begins with an article, so both capitalising it and deriving a
// sort title change it visibly: "The Long Harbour" and "long harbour".
const char* kDetails =
    "<movieinfo><movielist><movie><title>the long harbour</title><plot>Fog.</plot>"
    "<coverfront>http://img.test/front.jpg</coverfront>"
    "<coverback>https://img.test/fail/back.jpg</coverback>"
    "<poster>http://img.test/poster.jpg</poster>"
    "<backdropurl>file:///etc/passwd</backdropurl>"
    "</movie></movielist></movieinfo>";

class MovieOnlineResultTest : public moviemodeltest::MovieTestFixture {
protected:
    MovieOnlineResultTest() : MovieTestFixture({.folderName = "trovex-online-result", .queryTypeProvider = true}) {}
    void SetUp() override {
        MovieTestFixture::SetUp();
        // A fatal failure in the base SetUp only returns from that function. Without this check
        // the set-up would go on with a fixture that is not ready.
        if (HasFatalFailure()) return;
        // Keeps queryType current, as the tests read it after a load, and logs each change in
        // order. The lambda holds this, so it must not stay installed after the fixture is gone.
        CBModelEnvironment::setCurrentQueryTypeSetter([this](CBQueryType type) {
            queryType = type;
            typesSet.push_back(type);
        });
        CBModelEnvironment::setInternalCoverDirectoryProvider([this] { return std::optional<std::string>(images); });
        CBCoverDownloader::setShared(downloader);
        Value::Dictionary defaults;
        // The articles dropped from the front of a title when its sort title is derived.
        defaults["kPreferencesTitleSort"] = Value::array({"the", "a", "an"});
        for (const char* key : {"kSearchPreferencesDownloadFrontCover", "kSearchPreferencesDownloadBackCover",
                                "kSearchPreferencesDownloadMoviePoster", "kSearchPreferencesDownloadPlot"})
            defaults[key] = Value(int64_t{1});
        // These are the values a test starts from; a later setDefault takes precedence, as in the
        // test that refuses the front cover.
        platform::UserDefaults::standard().registerDefaults(Value(defaults));
        // downloaded() writes straight into this folder, so it has to exist before a test body
        // runs.
        fs::create_directories(downloads);
    }
    void TearDown() override {
        // The hooks are cleared before the base fixture is torn down, because they refer to
        // members of this object. The image storage provider is cleared too, although SetUp does
        // not set it: some tests install their own.
        CBCoverDownloader::setShared(nullptr);
        CBModelEnvironment::setInternalCoverDirectoryProvider(nullptr);
        CBModelEnvironment::setImageStorageProvider(nullptr);
        CBModelEnvironment::setCurrentQueryTypeSetter(nullptr);
        MovieTestFixture::TearDown();
    }

    // A file the result downloaded.
    std::string downloaded(const std::string& name, const Bytes& data) {
        std::string path = (fs::path(downloads) / name).string();
        EXPECT_TRUE(testsupport::writeFile(path, std::string(data.begin(), data.end())));
        return path;
    }
    // The object made is a CBSearchResultMovie, whose relative XPaths let a load find image
    // addresses below the item node. A plain CBSearchResult lacks them, and one test relies on
    // that difference.
    std::shared_ptr<CBSearchResult> movieResult(const std::string& detailXML = kDetails) {
        auto result = std::make_shared<CBSearchResultMovie>();
        result->setQueryType(CBQueryType::Add);
        result->setDetailXML(detailXML);
        return result;
    }
    static std::unique_ptr<XmlDocument> parse(const std::string& xml) {
        auto parsed = XmlDocument::parse(xml);
        EXPECT_TRUE(parsed) << parsed.error;
        return std::move(parsed.document);
    }
    // An empty name must count as missing: joined to the folder it would give the folder's own
    // path, which can exist.
    bool imageExists(const std::string& name) const { return !name.empty() && fs::exists(fs::path(images) / name); }

    // The base class is constructed first, so its folder is ready when these initialisers use it.
    std::string images = folder.file("Images");
    std::string downloads = folder.file("downloads");
    std::shared_ptr<FakeDownloader> downloader = std::make_shared<FakeDownloader>();
    std::vector<CBQueryType> typesSet;
};

TEST_F(MovieOnlineResultTest, ItemNodeImagesAreDownloadedFromWebAddressesAndStoredByKind) {
    CBMovie* movie = newMovie();
    auto result = movieResult();
    auto document = parse(kDetails);
    // A node taken from the parsed details makes the load look for addresses there; the tests that
    // pass an empty XmlNode use downloaded files.
    platform::xml::XmlNode node = document->firstXPath("/movieinfo/movielist/movie");

    ASSERT_TRUE(movie->loadWithSearchResult(*result, node, true));

    EXPECT_EQ(movie->title(), "the long harbour");
    EXPECT_EQ(movie->plot(), "Fog.");
    // Preview art and poster share their address; the back cover's download fails and the backdrop's
    // address is no web address, so neither is fetched into the item.
    EXPECT_EQ(downloader->urls, (std::vector<std::string>{"http://img.test/front.jpg", "https://img.test/fail/back.jpg",
                                                          "http://img.test/poster.jpg", "http://img.test/poster.jpg"}));
    for (auto timeout : downloader->timeouts) EXPECT_EQ(timeout, kCoverDownloadTimeout);
    // The number selects the kind of picture in the file name: 1 for the front cover, 3 for
    // preview art, 4 for the poster, and 5 for the backdrop in a later test.
    EXPECT_EQ(movie->frontCover(), movie->generateImageFileName(1));
    EXPECT_TRUE(imageExists(movie->frontCover()));
    EXPECT_EQ(movie->backCover(), "");
    EXPECT_EQ(movie->valueForKey("PreviewArt").stringValue(), movie->generateImageFileName(3));
    EXPECT_EQ(movie->valueForKey("MoviePoster").stringValue(), movie->generateImageFileName(4));
    EXPECT_TRUE(imageExists(movie->valueForKey("MoviePoster").stringValue()));
    EXPECT_EQ(movie->backdrop(), "");
    EXPECT_TRUE(movie->didUpdateCover());
    // The load ran under the result's type, the images were stored under it again, and the type before
    // the load came back at its end.
    EXPECT_EQ(typesSet,
              (std::vector<CBQueryType>{CBQueryType::Add, CBQueryType{54}, CBQueryType::Add, CBQueryType{0}}));
    EXPECT_EQ(queryType, CBQueryType{0});
}

TEST_F(MovieOnlineResultTest, ACoverTheUsersChoiceRefusesIsNotDownloaded) {
    // Replaces the registered 1 for this key; the other pictures stay allowed.
    setDefault("kSearchPreferencesDownloadFrontCover", Value(int64_t{0}));
    CBMovie* movie = newMovie();
    auto result = movieResult();
    auto document = parse(kDetails);

    ASSERT_TRUE(movie->loadWithSearchResult(*result, document->firstXPath("//movie"), true));

    // Looks at the requests and not just at the empty cover, so a picture that was fetched and
    // then thrown away would fail the test too.
    for (const std::string& url : downloader->urls) EXPECT_NE(url, "http://img.test/front.jpg");
    EXPECT_EQ(movie->frontCover(), "");
}

TEST_F(MovieOnlineResultTest, AResultWithoutRelativeXPathsLoadsTheDetailsAndStoresNoImage) {
    CBMovie* movie = newMovie();
    // The base class, with no detail XML set: the plot checked below can only come from the node
    // passed in.
    auto result = std::make_shared<CBSearchResult>();
    result->setQueryType(CBQueryType::Add);
    auto document = parse(kDetails);

    ASSERT_TRUE(movie->loadWithSearchResult(*result, document->firstXPath("//movie"), true));

    EXPECT_EQ(movie->plot(), "Fog.");
    // The node does hold web addresses, but without relative XPaths the load has no way to them
    // and asks for nothing.
    EXPECT_TRUE(downloader->urls.empty());
    EXPECT_EQ(movie->frontCover(), "");
    EXPECT_FALSE(movie->didUpdateCover());
}

TEST_F(MovieOnlineResultTest, DownloadedFilesBecomeCoversAndAreRemovedOnceUsed) {
    CBMovie* movie = newMovie();
    auto result = movieResult();
    result->setLocalFrontCover(downloaded("front.tmp", jpeg()));
    // Three bytes that no image decoder accepts, to set a bad file beside three good ones.
    result->setLocalBackCover(downloaded("back.tmp", Bytes{'n', 'o', 't'}));
    result->setLocalBackdrop(downloaded("backdrop.tmp", jpeg()));
    result->setLocalSeriesBackdrop(downloaded("series.tmp", jpeg()));

    // The empty node turns the load to the result's own detail XML and local files. The downloader
    // stays unasked, even though that XML holds addresses.
    ASSERT_TRUE(movie->loadWithSearchResult(*result, platform::xml::XmlNode(), true));

    EXPECT_EQ(movie->title(), "the long harbour");
    EXPECT_TRUE(downloader->urls.empty());
    EXPECT_TRUE(movie->didUpdateCover());
    EXPECT_EQ(movie->frontCover(), movie->generateImageFileName(1));
    EXPECT_TRUE(imageExists(movie->frontCover()));
    EXPECT_EQ(movie->backdrop(), movie->generateImageFileName(5));
    // Data that is no image leaves the back cover as it was.
    EXPECT_EQ(movie->backCover(), "");
    // Removal does not depend on the picture being usable: back.tmp goes as well, although its
    // data was refused.
    for (const char* name : {"front.tmp", "back.tmp", "backdrop.tmp", "series.tmp"})
        EXPECT_FALSE(fs::exists(fs::path(downloads) / name)) << name;
}

TEST_F(MovieOnlineResultTest, WithoutAUsableImageFolderTheDetailsLoadAndNoImageIsStored) {
    // Returning nothing means there is no place to store images. The text written through the
    // pointer must reach the result's list of images not stored, word for word.
    CBModelEnvironment::setImageStorageProvider([](std::string* reason) {
        *reason = "The image folder \"/x\" is not a folder.";
        return std::nullopt;
    });
    CBMovie* movie = newMovie();
    auto result = movieResult();
    std::string front = downloaded("front.tmp", jpeg());
    result->setLocalFrontCover(front);

    ASSERT_TRUE(movie->loadWithSearchResult(*result, platform::xml::XmlNode(), true));

    EXPECT_EQ(movie->title(), "the long harbour");
    EXPECT_EQ(movie->frontCover(), "");
    EXPECT_FALSE(movie->didUpdateCover());
    // The person is told which picture was not kept and why; the downloaded file is not left behind.
    ASSERT_EQ(result->imagesNotStored().size(), 1u);
    EXPECT_EQ(result->imagesNotStored()[0].kind, "front cover");
    EXPECT_EQ(result->imagesNotStored()[0].reason, "The image folder \"/x\" is not a folder.");
    EXPECT_FALSE(fs::exists(front));
}

TEST_F(MovieOnlineResultTest, ImagesGoWhereTheImageStorageSays) {
    std::string userFolder = folder.file("mine");
    fs::create_directories(userFolder);
    // Captures a copy of the path, because the provider stays installed until TearDown, when the
    // test's local string is already gone.
    CBModelEnvironment::setImageStorageProvider([userFolder](std::string*) {
        return CBModelEnvironment::ImageStorage{userFolder, false};
    });
    CBMovie* movie = newMovie();
    auto result = movieResult();
    result->setLocalFrontCover(downloaded("front.tmp", jpeg()));

    ASSERT_TRUE(movie->loadWithSearchResult(*result, platform::xml::XmlNode(), true));

    // With this storage the movie keeps the full path. In the tests that use the internal folder
    // it holds a bare file name, looked up below images.
    std::string expected = (fs::path(userFolder) / movie->generateImageFileName(1)).string();
    EXPECT_EQ(movie->frontCover(), expected);
    EXPECT_TRUE(fs::exists(expected));
}

TEST_F(MovieOnlineResultTest, AFailedLoadStoresNoImagePutsBackTheQueryTypeAndTheOverrideFlag) {
    struct Case {
        const char* name;
        // An absent value stands for a result without details; the other case leaves its tags
        // unclosed, so parsing fails.
        std::optional<std::string> detailXML;
    } cases[] = {{"no details", std::nullopt}, {"details that do not parse", std::string("<movieinfo><movie>")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Chosen to differ from the result's Add: a load that left its own type behind would be
        // noticed below.
        queryType = CBQueryType::ImportFile;
        CBMovie* movie = newMovie();
        movie->setShouldOverrideExistingValues(false);
        auto result = movieResult();
        result->setDetailXML(c.detailXML);
        std::string front = downloaded("front.tmp", jpeg());
        // The picture itself is good, so the empty cover below is due to the failed load and not
        // to bad data.
        result->setLocalFrontCover(front);

        EXPECT_FALSE(movie->loadWithSearchResult(*result, platform::xml::XmlNode(), true));

        EXPECT_EQ(queryType, CBQueryType::ImportFile);
        EXPECT_FALSE(movie->shouldOverrideExistingValues());
        EXPECT_EQ(movie->frontCover(), "");
        EXPECT_FALSE(movie->didUpdateCover());
        // The title steps still run: the default title gets its sort title.
        EXPECT_EQ(movie->titleSort(), "Untitled Movie");
    }
}

TEST_F(MovieOnlineResultTest, AnUntitledItemGetsItsTitleCapitalisedWhenAutoCapitalisationIsOn) {
    // "the" is listed on purpose: as the first word of the title it must still get its capital
    // under method 6.
    setDefault("kPreferencesCapitalizationExceptions", Value::array({"of", "the"}));
    struct Case {
        const char* name;
        // A null pointer leaves the default title in place, while "" sets an empty one. Both count
        // as untitled, so the loaded title is used; "mine" does not.
        const char* before;  // nullptr: the new movie's default title
        bool autoCap;
        // Applied to "the long harbour", 6 gives "The Long Harbour", 3 raises just the first
        // letter, 1 gives "THE LONG HARBOUR" and 0 changes nothing.
        int64_t method;
        const char* expected;
    } cases[] = {
        {"default title, every word but exceptions", nullptr, true, 6, "The Long Harbour"},
        {"default title, upper case", nullptr, true, 1, "THE LONG HARBOUR"},
        {"empty title", "", true, 3, "The long harbour"},
        {"auto-capitalisation off", nullptr, false, 6, "the long harbour"},
        {"an item with a title keeps it as it is", "mine", true, 6, "mine"},
        // A method the program does not know would give no text: the title is kept.
        {"unknown method", nullptr, true, 0, "the long harbour"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both preferences are written in each round, so no case inherits them from the one
        // before.
        setDefault("kPreferencesAutoCapAdding", Value(c.autoCap));
        setDefault("kPreferencesCapitalizationMethod", Value(c.method));
        // Each case needs a new movie, since a load leaves a title behind and the next one would
        // no longer find an untitled item.
        CBMovie* movie = newMovie();
        if (c.before) movie->setTitle(c.before);
        auto result = movieResult();

        ASSERT_TRUE(movie->loadWithSearchResult(*result, platform::xml::XmlNode(), true));

        EXPECT_EQ(movie->title(), c.expected);
    }
}

TEST_F(MovieOnlineResultTest, ATitleWithoutASortTitleGetsTheDerivedSortTitle) {
    struct Case {
        // An empty value is filled from the loaded title: "the long harbour" loses its article and
        // gives "long harbour". A sort title that is already there is kept, even if it does not
        // match the new title.
        const char* titleSortBefore;
        const char* expected;
    } cases[] = {{"", "long harbour"}, {"Harbour, The Long", "Harbour, The Long"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.titleSortBefore);
        CBMovie* movie = newMovie();
        movie->setTitleSort(c.titleSortBefore);
        auto result = movieResult();

        // The last argument is false here, unlike in the other tests. The title is loaded all the
        // same, since the expected sort title is derived from it.
        ASSERT_TRUE(movie->loadWithSearchResult(*result, platform::xml::XmlNode(), false));

        EXPECT_EQ(movie->titleSort(), c.expected);
    }
}

TEST_F(MovieOnlineResultTest, AReplyTheItemHandlesItselfIsNotLoadedAsDetails) {
    CBMovie* movie = newMovie();
    auto result = movieResult();
    // With this flag the load still succeeds, but it applies neither the detail XML nor the
    // downloaded front cover.
    result->setCollectibleHandlesResultXML(true);
    // A type other than the helper's Add, so the recorded list shows that the load takes its type
    // from the result.
    result->setQueryType(CBQueryType::Update);
    result->setLocalFrontCover(downloaded("front.tmp", jpeg()));

    ASSERT_TRUE(movie->loadWithSearchResult(*result, platform::xml::XmlNode(), true));

    EXPECT_EQ(movie->title(), "Untitled Movie");
    EXPECT_EQ(movie->frontCover(), "");
    // Two entries only, the result's type and the one put back. The load that stores images in the
    // first test records four.
    EXPECT_EQ(typesSet, (std::vector<CBQueryType>{CBQueryType::Update, CBQueryType{0}}));
}

}  // namespace
}  // namespace trovex
