#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "platform/UserDefaults.h"

namespace trovex::documenttest {

// A private settings file per test, inside the test program's private home.
inline std::filesystem::path freshDefaults() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::filesystem::path folder = std::filesystem::path(std::getenv("HOME")) / "defaults" /
                                   (std::string(info->test_suite_name()) + "." + info->name());
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    EXPECT_TRUE(platform::UserDefaults::resetStandardForTesting(folder.string()).ok);
    return folder;
}

// A new movie of that title in the database's main context.
inline void addMovie(CBDocument& document, const std::string& title) {
    document.managedObjectContext()->insertNewObject("Movie")->setValueForKey(platform::Value(title), "Title");
}

// The titles of the database's movies, sorted.
inline std::vector<std::string> movieTitles(CBDocument& document) {
    std::vector<std::string> out;
    for (const auto& movie : document.managedObjectContext()->objectsOfEntity("Movie"))
        out.push_back(movie->valueForKey("Title").stringValue());
    std::sort(out.begin(), out.end());
    return out;
}

// A database document without a store: preferences from the template, the package being the folder
// that holds coverDirectory, made if missing (the document writes its preferences there when it goes). Join it to
// an application with application.addDocument(...).
class FakeDocument : public CBDocument {
public:
    FakeDocument(CBApplication& application, const std::string& coverDirectory) : CBDocument(application) {
        const std::filesystem::path package = std::filesystem::path(coverDirectory).parent_path();
        std::filesystem::create_directories(package);
        EXPECT_TRUE(setFileURL(package.string()));
        readOrCreateDocumentPreferences(std::nullopt);
    }
    std::string databaseName() const override { return "Fake"; }

    platform::Value documentValue(const std::string& key) const {
        auto preferences = documentPreferences();
        if (!preferences) return platform::Value();
        auto it = preferences->find(key);
        return it == preferences->end() ? platform::Value() : it->second;
    }
};

}  // namespace trovex::documenttest
