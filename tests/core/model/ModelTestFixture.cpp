#include "ModelTestFixture.h"

#include "platform/NamedOperations.h"

namespace trovex::modeltest {

using platform::DeleteRule;

const platform::ClassInfo& TestThing::staticClassInfo() {
    static const platform::ClassInfo& info = platform::ClassInfo::define(
        "TestThing", &CBCollectible::staticClassInfo(), [](platform::ClassInfo& c) { c.factory<TestThing>(); });
    return info;
}

std::shared_ptr<const platform::ManagedObjectModel> makeTestModel() {
    static const std::shared_ptr<const platform::ManagedObjectModel> shared = [] {
        CBModel::registerClasses();
        TestThing::staticClassInfo();
        auto model = std::make_shared<platform::ManagedObjectModel>(1);
        CBModel builder(*model);
        builder.addBaseEntities();
        auto& thing = builder.addItemEntity("Thing", "TestThing", "Collectible");
        auto& kind = builder.addLookupEntity("Kind", "CBLookupItem");
        thing.addToOne("Kind", "Kind", "Things", DeleteRule::Nullify);
        kind.addToMany("Things", "Thing", "Kind", DeleteRule::Nullify);
        std::string error;
        EXPECT_TRUE(model->finalize(&error)) << error;
        return std::shared_ptr<const platform::ManagedObjectModel>(std::move(model));
    }();
    return shared;
}

void ModelTest::SetUp() {
    folder = std::filesystem::temp_directory_path() /
             ("trovex-model-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    platform::UserDefaults::resetStandardForTesting(folder.string());
    platform::Value::Dictionary defaults;
    defaults["kPreferencesTitleSort"] = platform::Value::array({"the", "a", "an"});
    platform::UserDefaults::standard().registerDefaults(platform::Value(defaults));
    context = openContext();
}

void ModelTest::TearDown() {
    context.reset();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

std::shared_ptr<platform::ManagedObjectContext> ModelTest::openContext(const std::string& path) {
    auto coordinator = std::make_shared<platform::PersistentStoreCoordinator>(model);
    if (!path.empty()) {
        platform::StoreError error;
        EXPECT_TRUE(coordinator->addStore(path, platform::StoreCreation::IfMissing, &error)) << error.message;
    }
    return std::make_shared<platform::ManagedObjectContext>(coordinator);
}

std::string ModelTest::storePath(const std::string& name) const { return (folder / name).string(); }

std::vector<platform::ManagedObjectPtr> ModelTest::fetchAll(platform::ManagedObjectContext& ctx, const char* entity) {
    platform::StoreError error;
    auto found = ctx.executeFetchRequest(platform::FetchRequest(entity), &error);
    EXPECT_EQ(error.code, platform::StoreError::None) << error.message;
    return found;
}

}  // namespace trovex::modeltest
