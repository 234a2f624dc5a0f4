#include "DetailsTestSupport.h"

#include "core/model/CBModelEnvironment.h"
#include "platform/xml/XmlDocument.h"
#include "trovex/BuildPaths.h"

namespace trovex::browsetest {

std::string detailsFixture(const std::string& name) {
    return std::string(TROVEX_SOURCE_DIR) + "/tests/fixtures/details/" + name;
}

CBMovie* DetailsTest::importMovie(const std::string& fixture) {
    CBModelEnvironment::setImportFolderProvider([] { return std::optional<std::string>(detailsFixture("")); });
    delegate_.setCurrentQueryType(CBQueryType::ImportFile);
    CBMovie* last = nullptr;
    std::string readError;
    bool read = platform::xml::forEachElementInFile(
        detailsFixture(fixture), "movieinfo/movielist/movie",
        [&](platform::xml::XmlNode element) {
            auto movie = std::dynamic_pointer_cast<CBMovie>(CBItem::newObjectWithEntityName("Movie", &context()));
            if (!movie) return false;
            movie->setShouldOverrideExistingValues(true);
            movie->loadFromXMLRootItemNode(element, CBQueryType::ImportFile);
            movie->saveCovers(detailsFixture(""));
            last = movie.get();
            return true;
        },
        &readError);
    EXPECT_TRUE(read) << readError;
    delegate_.setCurrentQueryType(CBQueryType{0});
    CBModelEnvironment::setImportFolderProvider(nullptr);
    platform::StoreError error;
    EXPECT_TRUE(context().save(&error)) << error.message;
    return last;
}

}  // namespace trovex::browsetest
