/*
 * Gives the browse tests a started delegate, a new database and, if wanted, the fixture
 * collection, along with helpers that reduce folders and items to titles that are easy to compare.
 * SetUp must have succeeded before the other helpers are used, since context() and tree()
 * dereference document_. An import changes the delegate's query type and the import folder
 * provider and resets both before it saves. TearDown closes the documents and empties the main
 * queue, so that queued work does not run into the next test.
 */
#include "BrowseTestSupport.h"

#include <algorithm>

#include "core/browse/CBBrowseSeams.h"
#include "core/model/CBItem.h"
#include "core/model/CBModelEnvironment.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "core/support/CBResources.h"
#include "platform/MainQueue.h"
#include "platform/UserDefaults.h"
#include "platform/xml/XmlDocument.h"
#include "support/DelegateStart.h"
#include "trovex/BuildPaths.h"

namespace trovex::browsetest {

// An empty name gives the folder itself with its closing slash, which loadCollection passes as the
// place of the covers.
std::string browseFixture(const std::string& name) {
    return std::string(TROVEX_SOURCE_DIR) + "/tests/fixtures/browse/" + name;
}

void BrowseTest::SetUp() {
    // The program's defaults list, as at launch: the first-letter field, the title articles, what a load takes.
    ASSERT_NO_FATAL_FAILURE(testsupport::startDelegate(delegate_, folder_));
    CBDocumentError error;
    ASSERT_TRUE(delegate_.newDBWithFilePath(folder_.file("Browse.tqbx"), &error)) << error.message;
    // The document is taken from the application's list; an empty list gives null, which the next
    // check turns into a failure.
    document_ = app_.documents().empty() ? nullptr : app_.documents().front();
    ASSERT_TRUE(document_);
    if (withCollection_) loadCollection();
}

void BrowseTest::loadCollection() { (void)importMovies(browseFixture("collection.xml"), browseFixture("")); }

// The returned pointers do not own the movies and hold only as long as the context keeps them.
std::vector<CBMovie*> BrowseTest::importMovies(const std::string& file, const std::string& folder) {
    // Covers are taken from the file's folder, as an import takes them.
    CBModelEnvironment::setImportFolderProvider([folder] { return std::optional<std::string>(folder); });
    delegate_.setCurrentQueryType(CBQueryType::ImportFile);
    std::vector<CBMovie*> movies;
    std::string readError;
    bool read = platform::xml::forEachElementInFile(
        file, "movieinfo/movielist/movie",
        [&](platform::xml::XmlNode element) {
            // An object that is not a CBMovie makes the callback return false and is not added to
            // the list.
            auto movie = std::dynamic_pointer_cast<CBMovie>(CBItem::newObjectWithEntityName("Movie", &context()));
            if (!movie) return false;
            // Set before the load, so that the flag holds while the node is read.
            movie->setShouldOverrideExistingValues(true);
            movie->loadFromXMLRootItemNode(element, CBQueryType::ImportFile);
            movies.push_back(movie.get());
            return true;
        },
        &readError);
    // EXPECT and not ASSERT: the resets below must run after a failed read too, and ASSERT cannot
    // be used in a function that returns a value.
    EXPECT_TRUE(read) << readError;
    delegate_.setCurrentQueryType(CBQueryType{0});
    CBModelEnvironment::setImportFolderProvider(nullptr);
    platform::StoreError error;
    EXPECT_TRUE(context().save(&error)) << error.message;
    return movies;
}

void BrowseTest::TearDown() {
    document_.reset();
    // Walks a copy of the list, because closing a document may change the application's own list.
    for (const auto& d : std::vector<std::shared_ptr<CBDocument>>(app_.documents())) d->close();
    CBBrowseSeams::removeSeams();
    // Repeats until nothing is pending, since a task that runs may queue another.
    while (platform::MainQueue::processPending()) {}
}

// A failure here is fatal only to this helper; the calling test goes on unless it checks for it.
void BrowseTest::setDefault(const std::string& key, const platform::Value& value) {
    ASSERT_TRUE(platform::UserDefaults::standard().setObject(value, key));
}

// With equal titles the first one found wins. A missing title fails the test but still returns
// null, so check the result before using it.
CBMovie* BrowseTest::movie(const std::string& title) {
    for (const platform::ManagedObjectPtr& object : context().objectsOfEntity("Movie"))
        if (auto* found = dynamic_cast<CBMovie*>(object.get()); found && found->title() == title) return found;
    ADD_FAILURE() << "no movie " << title;
    return nullptr;
}

std::unique_ptr<CBFolderTree> BrowseTest::tree(std::optional<std::vector<std::string>> structure, bool showEmpty,
                                               bool alwaysBuild) {
    return std::make_unique<CBFolderTree>(CBFolderTreeSource::forDocument(*document_, delegate_), std::move(structure),
                                          showEmpty, alwaysBuild);
}

// A folder without a child list gives the same empty result as one whose list is empty.
std::vector<std::string> BrowseTest::folderTitles(const CBFolder& folder) {
    std::vector<std::string> titles;
    if (folder.childFolders())
        for (const CBFolder::Ptr& child : *folder.childFolders()) titles.push_back(child->folderDisplayName());
    return titles;
}

CBFolder& BrowseTest::child(const CBFolder& folder, const std::string& title) {
    if (folder.childFolders())
        for (const CBFolder::Ptr& c : *folder.childFolders())
            if (c->folderDisplayName() == title) return *c;
    ADD_FAILURE() << "no folder " << title << " in " << folder.folderDisplayName();
    // A reference has to be returned even after the failure, so all failed lookups share this one
    // placeholder and the test can run on.
    static CBFolder missing(nullptr, platform::Value(), CBFolderMetadataNull, 0, nullptr);
    return missing;
}

std::vector<std::string> BrowseTest::itemTitles(const CBFolder::Items& items) {
    std::vector<std::string> titles;
    for (const platform::ManagedObjectPtr& item : items) titles.push_back(item->valueForKey("Title").stringValue());
    // Sorted by byte value with duplicates kept, so "Zebra" comes before "apple"; expected lists
    // must use the same order.
    std::sort(titles.begin(), titles.end());
    return titles;
}

}  // namespace trovex::browsetest
