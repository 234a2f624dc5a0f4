/*
 * Builds and takes down the state the tests of this folder run on: a started delegate, a new
 * database opened as a document, and a recorder for outline reloads hooked into the shared seams.
 * SetUp has to succeed before any helper is called, since they reach the object context through
 * document_. Movies are added in memory, save writes them, and reopen saves, closes and loads the
 * same file so that later reads come from the store.
 */
#include "FieldsTestSupport.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <thread>

#include "core/document/CBSubsystemSeams.h"
#include "core/model/CBCollection.h"
#include "core/model/CBItem.h"
#include "core/support/CBResources.h"
#include "platform/MainQueue.h"
#include "platform/UserDefaults.h"
#include "support/DelegateStart.h"

namespace trovex::pickliststest {

void FieldsTest::SetUp() {
    // A fatal failure inside a called function leaves that function alone, so the macro is needed
    // to stop SetUp as well.
    ASSERT_NO_FATAL_FAILURE(testsupport::startDelegate(delegate_, folder_));
    // A folder of its own per database, so a test can start over with SetUp.
    static int databases = 0;
    // The counter is static and runs on through all tests of the process, so a second SetUp in one
    // test gets a new folder name, such as 2 after 1.
    std::filesystem::path place = std::filesystem::path(folder_.path()) / std::to_string(++databases);
    std::filesystem::create_directories(place);
    testsupport::openAndWaitForLoading([&place, this](CBDocumentError* error) {
        return delegate_.newDBWithFilePath((place / "Lists.tqbx").string(), error);
    });
    document_ = app_.documents().empty() ? nullptr : app_.documents().front();
    ASSERT_TRUE(document_);
    document_->setApplicationPreference(platform::Value(true), "kPreferencesNeverShowSynchronizeSuggestionMessage");
    CBSubsystemSeams::shared().reloadOutlineView = [this] { mainWindow_.push_back("reload"); };
}

void FieldsTest::TearDown() {
    // The recorder captures this, so it must be gone before the fixture is destroyed.
    CBSubsystemSeams::shared().reloadOutlineView = nullptr;
    // Work still queued is run to the end while the document exists.
    while (platform::MainQueue::processPending()) {}
    document_.reset();
    // The loop runs over a copy, because closing a document can change the list that documents()
    // returns.
    for (const auto& d : std::vector<std::shared_ptr<CBDocument>>(app_.documents())) d->close();
}

// Without a collection, the one with the lowest rank is taken. The movie is not saved here. ASSERT
// macros cannot be used in a function that returns a value, hence the EXPECT followed by an early
// return.
std::shared_ptr<CBMovie> FieldsTest::addMovie(const std::string& title, CBCollection* collection) {
    auto movie = std::dynamic_pointer_cast<CBMovie>(CBItem::newObjectWithEntityName("Movie", &context()));
    EXPECT_TRUE(movie);
    if (!movie) return nullptr;
    movie->setTitle(title);
    if (!collection) {
        auto first = context().executeFetchRequest(
            platform::FetchRequest("Collection", std::nullopt, {platform::SortDescriptor("rank", true)}));
        if (!first.empty()) collection = dynamic_cast<CBCollection*>(first.front().get());
    }
    movie->moveToCollection(collection);
    return movie;
}

std::vector<std::shared_ptr<CBMovie>> FieldsTest::moviesByTitle() {
    std::vector<std::shared_ptr<CBMovie>> out;
    for (const auto& object : context().objectsOfEntity("Movie"))
        if (auto movie = std::dynamic_pointer_cast<CBMovie>(object)) out.push_back(movie);
    // Titles are compared as plain strings, so upper case sorts before lower case.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a->title() < b->title(); });
    return out;
}

void FieldsTest::save() {
    platform::StoreError error;
    ASSERT_TRUE(context().save(&error)) << error.message;
}

void FieldsTest::reopen() {
    save();
    // The path is copied out because the document is released before its file is opened again.
    // Models, movies and references taken from the old document must not be used afterwards.
    const std::string path = *document_->fileURL();
    document_->close();
    document_.reset();
    testsupport::openAndWaitForLoading(
        [this, &path](CBDocumentError* error) { return delegate_.openDatabaseAtPath(path, error); });
    document_ = app_.documents().empty() ? nullptr : app_.documents().front();
    ASSERT_TRUE(document_);
}

}  // namespace trovex::pickliststest
