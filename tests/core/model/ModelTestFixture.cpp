/*
 * Builds one managed object model for the model tests and opens fresh contexts on it. The model is
 * made on the first call and then shared, while every openContext call makes its own coordinator
 * and context, so two contexts opened on one path have only the model and the store file in
 * common. SetUp prepares the user defaults before it opens the in-memory context that most
 * directly serves a test.
 */
#include "ModelTestFixture.h"

#include "core/model/CBSchema.h"
#include "platform/NamedOperations.h"

namespace trovex::modeltest {

const platform::ClassInfo& TestThing::staticClassInfo() {
    static const platform::ClassInfo& info =
        platform::ClassInfo::define("TestThing", &CBCollectible::staticClassInfo(), [](platform::ClassInfo& c) {
            c.factory<TestThing>();
            c.getter("shelfString", [](const TestThing& self) { return self.shelfString(); });
            c.setter("setShelfString:", [](TestThing& self, const std::string& shelf) { self.setShelfString(shelf); });
            c.getter("getBarcode", [](const TestThing& self) { return self.barcode; });
            c.setter("setDirty:", [](TestThing& self, bool dirty) {
                if (dirty) ++self.dirtyMarks;
            });
        });
    return info;
}

std::shared_ptr<const platform::ManagedObjectModel> makeTestModel() {
    static const std::shared_ptr<const platform::ManagedObjectModel> shared = [] {
        CBModel::registerClasses();
        // Called only for its effect: the class is defined before addItemEntity names it by the
        // string "TestThing".
        TestThing::staticClassInfo();
        auto model = std::make_shared<platform::ManagedObjectModel>(1);
        CBModel builder(*model);
        builder.addBaseEntities();
        auto& thing = builder.addItemEntity("Thing", "TestThing", "Collectible");
        auto& kind = builder.addLookupEntity("Kind", "CBLookupItem");
        CBSchema::relate(CBSchema::toOne(thing, "Kind"), CBSchema::toMany(kind, "Things"));
        std::string error;
        // An EXPECT rather than an ASSERT, because a fatal assertion cannot be used in a lambda
        // that returns a value. After a failure the model is still returned and stays cached for
        // later tests.
        EXPECT_TRUE(model->finalize(&error)) << error;
        return std::shared_ptr<const platform::ManagedObjectModel>(std::move(model));
    }();
    return shared;
}

void ModelTest::SetUp() {
    // The reset comes first, so the title-sort words are registered on the defaults kept in this
    // test's own folder.
    platform::UserDefaults::resetStandardForTesting(folder.string());
    platform::Value::Dictionary defaults;
    defaults["kPreferencesTitleSort"] = platform::Value::array({"the", "a", "an"});
    platform::UserDefaults::standard().registerDefaults(platform::Value(defaults));
    context = openContext();
}

void ModelTest::TearDown() { context.reset(); }

std::shared_ptr<platform::ManagedObjectContext> ModelTest::openContext(const std::string& path) {
    auto coordinator = std::make_shared<platform::PersistentStoreCoordinator>(model);
    if (!path.empty()) {
        platform::StoreError error;
        // A store that fails to open is reported, but the caller still gets a context, one whose
        // coordinator lacks that store.
        EXPECT_TRUE(coordinator->addStore(path, platform::StoreCreation::IfMissing, &error)) << error.message;
    }
    return std::make_shared<platform::ManagedObjectContext>(coordinator);
}

std::string ModelTest::storePath(const std::string& name) const { return temporary.file(name); }

std::vector<platform::ManagedObjectPtr> ModelTest::fetchAll(platform::ManagedObjectContext& ctx, const char* entity) {
    platform::StoreError error;
    auto found = ctx.executeFetchRequest(platform::FetchRequest(entity), &error);
    EXPECT_EQ(error.code, platform::StoreError::None) << error.message;
    return found;
}

}  // namespace trovex::modeltest
