#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/model/CBCollectible.h"
#include "core/model/CBLookupItem.h"
#include "core/model/CBModel.h"
#include "platform/UserDefaults.h"
#include "platform/image/ImageCodec.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "support/TestFiles.h"

namespace trovex::modeltest {

// A concrete collectible for the base model's tests. Its edit observes three kinds of key: the transient
// edit string "kindString" that names its to-one pick-list value "Kind", the stored attribute "Notes", and
// "shelfString", a string behind an accessor of the class's own (not the item's transient store).
// It answers "getBarcode" with barcode and counts the "setDirty:" calls with YES, as a concrete collectible
// answers them.
class TestThing : public CBCollectible {
    TROVEX_CLASS_INFO
public:
    const std::vector<std::string>& keyPathsNeedsObserving() const override {
        static const std::vector<std::string> keys{"kindString", "Notes", "shelfString"};
        return keys;
    }
    const std::string& shelfString() const { return shelf_; }
    void setShelfString(std::string shelf) { shelf_ = std::move(shelf); }
    // No text of its own: its search text is its user-defined values.
    std::string generateSearchField() const override { return {}; }

    std::string barcode;
    int dirtyMarks = 0;

private:
    std::string shelf_;
};

// The base entities plus "Thing" (a collectible) and "Kind" (a pick-list kind whose users are Things).
std::shared_ptr<const platform::ManagedObjectModel> makeTestModel();

class ModelTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A new coordinator on the store file at path (in memory when empty) and a context on it.
    std::shared_ptr<platform::ManagedObjectContext> openContext(const std::string& path = {});
    std::string storePath(const std::string& name) const;

    std::vector<platform::ManagedObjectPtr> fetchAll(platform::ManagedObjectContext& context, const char* entity);

    testsupport::TemporaryFolder temporary{"trovex-model"};
    std::filesystem::path folder = temporary.path();
    std::shared_ptr<const platform::ManagedObjectModel> model = makeTestModel();
    std::shared_ptr<platform::ManagedObjectContext> context;
};

// A blank PNG picture of that size.
inline std::vector<uint8_t> pngBytes(uint32_t width = 4, uint32_t height = 4) {
    return platform::encodePNG(platform::Image(width, height)).value();
}

inline void writeBytes(const std::string& path, const std::vector<uint8_t>& data) {
    ASSERT_TRUE(
        testsupport::writeFile(path, std::string_view(reinterpret_cast<const char*>(data.data()), data.size())));
}

}  // namespace trovex::modeltest
