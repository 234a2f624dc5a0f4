/*
 * Builds a running application with one new database whose lookup lists are emptied, and drives a
 * manager window opened on a chosen kind. Tests make movies, fields and values through the
 * helpers, call open, and then select or read rows. select and rowNames dereference manager_, so
 * open must come first. Both work on the manager's arranged rows, so indexes follow the order on
 * display.
 */
#include "PickListsTestSupport.h"

#include <thread>

#include "core/document/CBSubsystemSeams.h"
#include "core/model/CBItem.h"
#include "core/support/CBResources.h"
#include "platform/MainQueue.h"
#include "platform/UserDefaults.h"
#include "support/DelegateStart.h"

namespace trovex::picklisttest {

using platform::Value;

void PickListTest::SetUp() {
    // A failed ASSERT inside a helper ends just that helper, so the wrapper is needed to stop
    // SetUp as well.
    ASSERT_NO_FATAL_FAILURE(testsupport::startDelegate(delegate_, folder_));
    ASSERT_NO_FATAL_FAILURE(testsupport::openAndWaitForLoading(
        [this](CBDocumentError* error) { return delegate_.newDBWithFilePath(folder_.file("Lists.tqbx"), error); }));
    document_ = app_.documents().empty() ? nullptr : app_.documents().front();
    ASSERT_TRUE(document_);
    document_->setApplicationPreference(Value(true), "kPreferencesNeverShowSynchronizeSuggestionMessage");
    // The lists start empty: each test makes the values it needs.
    for (const std::string& kind : delegate_.registries().editLookupItems()) {
        std::optional<std::string> entity = delegate_.registries().editLookupItemMetadataForKey(kind).entityName;
        if (!entity) continue;
        for (const platform::ManagedObjectPtr& object : context().objectsOfEntity(*entity))
            if (!object->isDeleted()) context().deleteObject(*object);
    }
    save();
}

void PickListTest::TearDown() {
    // The manager goes first, while the document it was given as a raw pointer is still held. The
    // queue is then drained until nothing is pending, before the documents close.
    manager_.reset();
    while (platform::MainQueue::processPending()) {}
    document_.reset();
    // The loop runs over a copy, so a close that alters the application's list can't disturb the
    // iteration.
    for (const auto& d : std::vector<std::shared_ptr<CBDocument>>(app_.documents())) d->close();
}

CBMovie& PickListTest::newMovie(const std::string& title) {
    auto movie = std::dynamic_pointer_cast<CBMovie>(CBItem::newObjectWithEntityName("Movie", &context()));
    EXPECT_TRUE(movie);
    movie->setTitle(title);
    return *movie;
}

platform::ManagedObjectPtr PickListTest::value(const std::string& entity, const std::string& name) {
    return CBItem::objectWithEntityName(entity, "DisplayName", Value(name), &context(), true);
}

std::shared_ptr<CBUserDefinedField> PickListTest::addField(const std::string& name, int32_t type) {
    auto key = CBUserDefinedField::generateMetaKey(context());
    EXPECT_TRUE(key);
    return delegate_.userDefinedFields().addUserDefinedField(*key, name, type, "1",
                                                             delegate_.userDefinedFields().count(), context());
}

void PickListTest::save() {
    platform::StoreError error;
    ASSERT_TRUE(context().save(&error)) << error.message;
}

CBLookupItemListChild& PickListTest::open(const std::string& kind) {
    // A second call drops the fixture's hold on the former manager, so a reference from an earlier
    // open should not be used afterwards.
    manager_ = CBWindowController::modalWindowWithSubClass<CBLookupItemListChild>(view_);
    manager_->setRootDocument(document_.get());
    manager_->setLoadCategory(kind);
    manager_->loadWindow();
    return *manager_;
}

void PickListTest::select(const std::vector<std::string>& names) {
    std::vector<size_t> indexes;
    const auto& rows = manager_->arrangedObjects();
    for (const std::string& name : names)
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i]->valueForKey("DisplayName").stringValue() == name) indexes.push_back(i);
    // A name not found leaves fewer indexes than names, and one shown on two rows gives more, so
    // either mistake stops here.
    ASSERT_EQ(indexes.size(), names.size());
    manager_->setSelectionIndexes(indexes);
}

std::vector<std::string> PickListTest::rowNames() const {
    std::vector<std::string> names;
    for (const auto& row : manager_->arrangedObjects()) names.push_back(row->valueForKey("DisplayName").stringValue());
    return names;
}

void PickListTest::setDefault(const std::string& key, const Value& value) {
    ASSERT_TRUE(platform::UserDefaults::standard().setObject(value, key));
}

}  // namespace trovex::picklisttest
