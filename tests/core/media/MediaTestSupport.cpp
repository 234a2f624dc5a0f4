#include "MediaTestSupport.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "core/model/CBItem.h"
#include "core/moviemodel/CBDisc.h"
#include "platform/MainQueue.h"
#include "platform/UserDefaults.h"
#include "support/DelegateStart.h"

namespace trovex::mediatest {

namespace fs = std::filesystem;
using platform::Value;

void makeMediaTree(const std::string& root) {
    const char* files[] = {
        "Night Harbor.mkv",
        "Blue Sky.MP4",
        "notes.txt",
        "cover.jpg",
        "README",
        "Films/Alien/VIDEO_TS/VIDEO_TS.IFO",
        "Films/Alien/VIDEO_TS/VTS_01_1.VOB",
        "Films/Alien/VIDEO_TS/VTS_01_0.BUP",
        "Films/Alien/poster.png",
        "Films/Heat/VIDEO_TS/VIDEO_TS.IFO",
        "Films/Heat/VIDEO_TS/VTS_01_1.VOB",
        "Films/Heat/VIDEO_TS/VTS_01_2.VOB",
        "Films/Red River.avi",
        "Films/Red River.srt",
        "Series/Show/S01E01.avi",
        "Series/Show/S01E02.avi",
        "Series/Show/S01E03.avi",
        "Series/Show/S01E04.avi",
        "Series/Show/S01E05.avi",
        "Series/Show/show.nfo",
        "Docs/Ocean Deep.m2ts",
        "Docs/Ocean Deep.txt",
        "Docs/Mountains.webm",
        "Docs/Mountains.jpg",
        "Clips/First Steps.mov",
        "Clips/Party.wmv",
        "Clips/list.m3u",
        "Locked/Secret.mkv",
        "Links/readme.txt",
        "Links/Backup.iso",
    };
    for (const char* name : files) {
        fs::path path = fs::path(root) / name;
        fs::create_directories(path.parent_path());
        ASSERT_TRUE(testsupport::writeFile(path.string(), std::string("data of ") + name));
    }
    fs::create_directory_symlink("..", fs::path(root) / "Links/loop");
    ASSERT_EQ(mkfifo((root + "/Clips/pipe.mkv").c_str(), 0600), 0);
    std::string deep = root + "/Deep";
    for (int level = 0; level < 25; ++level) deep += "/d" + std::to_string(level);
    fs::create_directories(deep);
    ASSERT_TRUE(testsupport::writeFile(deep + "/Buried.mkv", "deep"));
    fs::permissions(root + "/Locked", fs::perms::none);
}

void MediaTest::SetUp() {
    ASSERT_NO_FATAL_FAILURE(testsupport::startDelegate(delegate_, folder_));
    ASSERT_NO_FATAL_FAILURE(testsupport::openAndWaitForLoading(
        [this](CBDocumentError* error) { return delegate_.newDBWithFilePath(folder_.file("Media.tqbx"), error); }));
    document_ = app_.documents().empty() ? nullptr : app_.documents().front();
    ASSERT_TRUE(document_);
    document_->setApplicationPreference(Value(true), "kPreferencesNeverShowSynchronizeSuggestionMessage");
    media_ = folder_.file("Media Files");
    ASSERT_NO_FATAL_FAILURE(makeMediaTree(media_));
    controller_ = std::make_unique<CBAddFilesController>(*document_);
    controller_->setView(&view_);
    controller_->chooseFolder(media_);
}

void MediaTest::TearDown() {
    std::error_code ignored;
    fs::permissions(media_ + "/Locked", fs::perms::owner_all, ignored);
    controller_.reset();
    while (platform::MainQueue::processPending()) {}
    document_.reset();
    for (const auto& d : std::vector<std::shared_ptr<CBDocument>>(app_.documents())) d->close();
}

CBMovie* MediaTest::addMovie(const std::string& title, const std::vector<std::string>& episodes) {
    auto movie = std::dynamic_pointer_cast<CBMovie>(CBItem::newObjectWithEntityName("Movie", &context()));
    EXPECT_TRUE(movie);
    if (!movie) return nullptr;
    movie->setValueForKey(Value(title), "Title");
    CBDisc* disc = movie->discWithLowestRank();
    int64_t rank = 0;
    for (const std::string& name : episodes) {
        auto episode = CBItem::newObjectWithEntityName("Episode", std::nullopt, &context());
        episode->setValueForKey(Value(name), "Title");
        episode->setValueForKey(Value(++rank), "Rank");
        episode->setValueForKey(Value(std::to_string(rank)), "SequenceNumber");
        episode->setValueForKey(Value("/old/" + name + ".avi"), "MovieUrl");
        disc->addRelatedObject(episode.get(), "Episodes");
    }
    EXPECT_TRUE(document_->saveDocument());
    return movie.get();
}

void MediaTest::scan(const std::string& folder) {
    if (!folder.empty()) controller_->chooseFolder(folder);
    std::shared_ptr<CBAddFilesScan> running;
    {
        // Held to file permissions like any user, so the locked folder stays locked when the tests run as root;
        // the scan's thread starts meanwhile and keeps that.
        testsupport::PermissionsApply asUser;
        running = controller_->startScan();
        running->wait();
    }
    controller_->finishScan(running->takeOutcome());
}

CBAddFilesItem::Ptr MediaTest::row(const std::string& title) const {
    for (const auto& item : controller_->items())
        if (item->title == title) return item;
    ADD_FAILURE() << "no row " << title;
    return nullptr;
}

std::vector<std::string> MediaTest::titles(const std::vector<CBAddFilesItem::Ptr>& rows) const {
    std::vector<std::string> out;
    for (const auto& item : rows) out.push_back(item->title);
    return out;
}

std::string MediaTest::query(const std::string& sql) const {
    return testsupport::queryStore(*document_->fileURL() + "/" + document_->storeFileName(), sql);
}

void MediaTest::setDefault(const std::string& key, const Value& value) {
    ASSERT_TRUE(platform::UserDefaults::standard().setObject(value, key));
}

}  // namespace trovex::mediatest
