#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/model/CBItem.h"
#include "core/moviemodel/CBMovie.h"
#include "core/registry/CBRegistries.h"
#include "platform/Value.h"
#include "platform/store/ManagedObjectContext.h"
#include "support/TestFiles.h"

namespace trovex::moviemodeltest {

// A store on the movie model in a temporary folder, with the user defaults kept in that folder. With parsing,
// the movie registries (XML parsing metadata) are installed in the model environment; with a query-type
// provider, the environment answers queryType. The console is captured so that hooks other work builds keep
// the output readable. TearDown takes back every seam a fixture of this family installs.
class MovieTestFixture : public ::testing::Test {
protected:
    struct Setup {
        std::string folderName;
        std::string storeName = "movies.sqlite";
        bool parsing = true;
        bool queryTypeProvider = false;
        bool captureStderr = true;
    };

    explicit MovieTestFixture(Setup setup);
    void SetUp() override;
    void TearDown() override;

    // A new coordinator on the store file name in the folder, and a context on it.
    std::shared_ptr<platform::ManagedObjectContext> openStore(const std::string& name);
    // A new coordinator on the fixture's own store file (path), and a context on it.
    std::shared_ptr<platform::ManagedObjectContext> open() { return openStore(setup.storeName); }
    // A new movie in context, kept alive by keep.
    CBMovie* newMovie();
    // Loads the movie from xml as a load of type does, the environment answering type as the current query.
    void load(CBMovie& movie, const std::string& xml, CBQueryType type, bool override);
    void save();
    size_t count(const char* entity);
    std::vector<platform::ManagedObjectPtr> all(const char* entity);
    static void setDefault(const std::string& key, int64_t value);
    static void setDefault(const std::string& key, const platform::Value& value);

    Setup setup;
    std::shared_ptr<const platform::ManagedObjectModel> model;
    testsupport::TemporaryFolder folder;
    std::string path;
    CBRegistries registries;
    CBQueryType queryType = CBQueryType{0};
    std::shared_ptr<platform::ManagedObjectContext> context;
    std::vector<platform::ManagedObjectPtr> keep;
};

}  // namespace trovex::moviemodeltest
