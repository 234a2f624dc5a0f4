/*
 * Gives each test a movie store in a temporary folder, with user defaults kept there too. SetUp
 * puts the process-wide pieces in place first, then makes the model and opens the context that the
 * helpers work on. Objects made through newMovie are also held in keep, so their raw pointers last
 * until TearDown. The model environment is given the address of a member and a callback into the
 * fixture, so TearDown must clear both before the fixture is destroyed.
 */
#include "MovieTestFixture.h"

#include <utility>

#include "core/model/CBModelEnvironment.h"
#include "core/model/transformers/CBValueTransformers.h"
#include "core/moviemodel/CBMovieModel.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "platform/UserDefaults.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "platform/xml/XmlDocument.h"

namespace trovex::moviemodeltest {

// Members initialise in declaration order, so setup must stay declared before folder, and folder
// before path. The parameter has been moved from by then, which is why the later initialisers read
// setup.
MovieTestFixture::MovieTestFixture(Setup setup_)
    : setup(std::move(setup_)),
      folder(setup.folderName),
      path(folder.file(setup.storeName)),
      registries(std::make_shared<CBMovieRegistryRows>()) {}

void MovieTestFixture::SetUp() {
    CBMovieModel::registerClasses();
    ASSERT_TRUE(platform::UserDefaults::resetStandardForTesting(folder.path()).ok);
    if (setup.parsing) {
        registerValueTransformers();
        registries.initXMLParsingMetadata();
        CBModelEnvironment::setRegistries(&registries);
    }
    // The callback reads queryType at each call, so load can change the answer without installing
    // it again.
    if (setup.queryTypeProvider) CBModelEnvironment::setCurrentQueryTypeProvider([this] { return queryType; });
    // Made after the registrations above, which the model's attributes may name.
    model = CBMovieModel::makeModel();
    context = open();
    // A store that did not open ends the set-up, as nothing after it can run.
    ASSERT_FALSE(HasFailure());
    if (setup.captureStderr) testing::internal::CaptureStderr();
}

void MovieTestFixture::TearDown() {
    if (setup.captureStderr) testing::internal::GetCapturedStderr();
    CBModelEnvironment::setCurrentQueryTypeProvider(nullptr);
    CBModelEnvironment::setMoviePageAddressesProvider(nullptr);
    CBModelEnvironment::setRegistries(nullptr);
    // Releases the objects while their context still exists.
    keep.clear();
    context.reset();
}

std::shared_ptr<platform::ManagedObjectContext> MovieTestFixture::openStore(const std::string& name) {
    auto coordinator = std::make_shared<platform::PersistentStoreCoordinator>(model);
    platform::StoreError error;
    // A fatal assertion cannot be used in a function that returns a value, so a failed open is
    // only recorded here and SetUp stops on HasFailure.
    EXPECT_TRUE(coordinator->addStore(folder.file(name), platform::StoreCreation::IfMissing, &error)) << error.message;
    return std::make_shared<platform::ManagedObjectContext>(coordinator);
}

CBMovie* MovieTestFixture::newMovie() {
    auto object = CBItem::newObjectWithEntityName("Movie", context.get());
    keep.push_back(object);
    auto* movie = dynamic_cast<CBMovie*>(object.get());
    EXPECT_NE(movie, nullptr);
    return movie;
}

void MovieTestFixture::load(CBMovie& movie, const std::string& xml, CBQueryType type, bool override) {
    ASSERT_FALSE(xml.empty());
    auto parsed = platform::xml::XmlDocument::parse(xml);
    ASSERT_TRUE(parsed) << parsed.error;
    // Set before the load starts, so that a provider asked during parsing gives the same type as
    // the argument.
    queryType = type;
    movie.setShouldOverrideExistingValues(override);
    movie.loadFromXMLRootItemNode(parsed.document->root(), type);
    context->processPendingChanges();
}

void MovieTestFixture::save() {
    platform::StoreError error;
    ASSERT_TRUE(context->save(&error)) << error.message;
}

size_t MovieTestFixture::count(const char* entity) {
    platform::StoreError error;
    return context->executeFetchRequest(platform::FetchRequest(entity), &error).size();
}

std::vector<platform::ManagedObjectPtr> MovieTestFixture::all(const char* entity) {
    platform::StoreError error;
    return context->executeFetchRequest(platform::FetchRequest(entity), &error);
}

void MovieTestFixture::setDefault(const std::string& key, int64_t value) { setDefault(key, platform::Value(value)); }

void MovieTestFixture::setDefault(const std::string& key, const platform::Value& value) {
    ASSERT_TRUE(platform::UserDefaults::standard().setObject(value, key));
}

}  // namespace trovex::moviemodeltest
