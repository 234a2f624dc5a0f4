/*
 * Builds the surroundings a media test runs in and takes them down again: a started delegate, a
 * new database, a tree of media files and a controller working on both. The helpers reach through
 * the document and the controller, so they need a completed set-up. Tests change objects in the
 * context and save them, then check either the objects or the store on disk. Scans go through the
 * controller and leave their results in its rows.
 */
#include "MediaTestSupport.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "core/model/CBItem.h"
#include "core/moviemodel/CBDisc.h"
#include "platform/MainQueue.h"
#include "platform/UserDefaults.h"
#include "support/DelegateStart.h"
#include "support/MediaTree.h"

namespace trovex::mediatest {

namespace fs = std::filesystem;
using platform::Value;

void MediaTest::SetUp() {
    // A fatal failure inside a helper ends just that helper; the wrapper makes it end SetUp too.
    ASSERT_NO_FATAL_FAILURE(testsupport::startDelegate(delegate_, folder_));
    ASSERT_NO_FATAL_FAILURE(testsupport::openAndWaitForLoading(
        [this](CBDocumentError* error) { return delegate_.newDBWithFilePath(folder_.file("Media.tqbx"), error); }));
    document_ = app_.documents().empty() ? nullptr : app_.documents().front();
    ASSERT_TRUE(document_);
    document_->setApplicationPreference(Value(true), "kPreferencesNeverShowSynchronizeSuggestionMessage");
    media_ = folder_.file("Media Files");
    ASSERT_NO_FATAL_FAILURE(testsupport::makeMediaTree(media_));
    controller_ = std::make_unique<CBAddFilesController>(*document_);
    controller_->setView(&view_);
    controller_->chooseFolder(media_);
}

// Opens the locked folder again so that the temporary tree can be deleted. The controller goes
// before the document it was built on, and queued main-thread work is drained while the document
// is still held.
void MediaTest::TearDown() {
    std::error_code ignored;
    fs::permissions(media_ + "/Locked", fs::perms::owner_all, ignored);
    controller_.reset();
    while (platform::MainQueue::processPending()) {}
    document_.reset();
    // Loops over a copy, so a close that changes the application's list cannot upset the
    // iteration.
    for (const auto& d : std::vector<std::shared_ptr<CBDocument>>(app_.documents())) d->close();
}

// Ranks start at 1: the episode Pilot gets Rank 1, SequenceNumber "1" and MovieUrl
// "/old/Pilot.avi". The returned pointer owns nothing and is null when no movie could be made.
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

// Sees what has been saved; changes still pending in the context do not show.
std::string MediaTest::query(const std::string& sql) const {
    return testsupport::sqliteQuery(*document_->fileURL() + "/" + document_->storeFileName(), sql);
}

void MediaTest::setDefault(const std::string& key, const Value& value) {
    ASSERT_TRUE(platform::UserDefaults::standard().setObject(value, key));
}

}  // namespace trovex::mediatest
