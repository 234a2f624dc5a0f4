/*
 * Opens a collection for a UI test inside a temporary folder, filled from the browse fixture or
 * left empty. Both public functions go through one helper, which resets the defaults, starts the
 * delegate, creates the database, imports the movies if asked and then pumps events until the load
 * hook has fired. The hook and the import folder provider are shared state, set for that time and
 * cleared again. A failure is recorded in the running test and answered with null.
 */
#include "ui/FixtureCollection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/model/CBItem.h"
#include "core/model/CBModelEnvironment.h"
#include "core/moviemodel/CBMovie.h"
#include "core/support/CBResources.h"
#include "platform/UserDefaults.h"
#include "platform/xml/XmlDocument.h"
#include "trovex/BuildPaths.h"
#include "ui/UiTestSupport.h"

namespace trovex::uitest {

namespace {

// Reads the XML movie by movie into the document's context and saves once at the end, so a failed
// read is not followed by a save.
bool importFixtureMovies(CBMovieApplicationDelegate& delegate, CBDocument& document) {
    std::string fixtures = std::string(TROVEX_SOURCE_DIR) + "/tests/fixtures/browse/";
    CBModelEnvironment::setImportFolderProvider([fixtures] { return std::optional<std::string>(fixtures); });
    delegate.setCurrentQueryType(CBQueryType::ImportFile);
    std::string readError;
    bool read = platform::xml::forEachElementInFile(
        fixtures + "collection.xml", "movieinfo/movielist/movie",
        [&](platform::xml::XmlNode element) {
            auto movie = std::dynamic_pointer_cast<CBMovie>(
                CBItem::newObjectWithEntityName("Movie", document.managedObjectContext().get()));
            if (!movie) return false;
            movie->setShouldOverrideExistingValues(true);
            movie->loadFromXMLRootItemNode(element, CBQueryType::ImportFile);
            return true;
        },
        &readError);
    // The query type and the folder provider are put back before the result is looked at, so a
    // failed read leaves neither of them set.
    delegate.setCurrentQueryType(CBQueryType{0});
    CBModelEnvironment::setImportFolderProvider(nullptr);
    if (!read) {
        ADD_FAILURE() << readError;
        return false;
    }
    platform::StoreError error;
    if (!document.managedObjectContext()->save(&error)) {
        ADD_FAILURE() << error.message;
        return false;
    }
    return true;
}

}  // namespace

namespace {

std::shared_ptr<CBDocument> openCollection(CBApplication& app, CBMovieApplicationDelegate& delegate,
                                           testsupport::TemporaryFolder& folder, const std::string& fileName,
                                           bool withMovies) {
    application();
    // Comes before delegate.init(), so the delegate starts with defaults that live in the test's
    // folder. If the reset fails, the list of defaults is not registered.
    if (!platform::UserDefaults::resetStandardForTesting(folder.path()).ok ||
        !CBApplicationDelegate::registerDefaultsList(platform::UserDefaults::standard(),
                                                     CBResources::defaultsListPath())
             .ok) {
        ADD_FAILURE() << "the defaults could not be set up";
        return nullptr;
    }
    delegate.init();
    // Set before awakeFromNib, so that captions are looked for in the test's folder from then on.
    delegate.registries().setCaptionsFilePath(folder.file("captions.kwo"));
    delegate.awakeFromNib();
    bool loaded = false;
    // Installed before the database is created, so the end of the loading cannot be missed. It
    // refers to a local variable and must therefore be cleared before this function returns.
    CBSubsystemSeams::shared().mainWindowDidLoadDatabase = [&loaded] { loaded = true; };
    CBDocumentError error;
    std::shared_ptr<CBDocument> document;
    if (delegate.newDBWithFilePath(folder.file(fileName), &error))
        document = app.documents().front();
    else
        ADD_FAILURE() << error.message;
    // The order matters: without a document nothing is imported or waited for, and the movies are
    // saved before the wait of up to 30 seconds begins.
    bool loadedInTime = document && (!withMovies || importFixtureMovies(delegate, *document)) &&
                        pumpUntil([&loaded] { return loaded; }, std::chrono::seconds(30));
    CBSubsystemSeams::shared().mainWindowDidLoadDatabase = nullptr;
    if (document && !loadedInTime) ADD_FAILURE() << "the opening's post-loading did not end";
    return loadedInTime ? document : nullptr;
}

}  // namespace

std::shared_ptr<CBDocument> openFixtureCollection(CBApplication& app, CBMovieApplicationDelegate& delegate,
                                                  testsupport::TemporaryFolder& folder, const std::string& fileName) {
    return openCollection(app, delegate, folder, fileName, true);
}

std::shared_ptr<CBDocument> openEmptyCollection(CBApplication& app, CBMovieApplicationDelegate& delegate,
                                                testsupport::TemporaryFolder& folder, const std::string& fileName) {
    return openCollection(app, delegate, folder, fileName, false);
}

}  // namespace trovex::uitest
