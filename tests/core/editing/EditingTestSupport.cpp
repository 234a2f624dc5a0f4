/*
 * Builds the world an editing test runs in: a new database in a temporary folder, filled from an
 * XML fixture and saved, with the edit view and the main window replaced by recorders. select()
 * stores a selection, a seam hands it on, and edit() opens the window on it; window() then finds
 * that window through the document. dump() reads the store on disk, so changes show there only
 * after a save. The seams are shared and hold this fixture, so TearDown() has to take them out.
 */
#include "EditingTestSupport.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <set>
#include <sstream>
#include <thread>

#include "core/editing/CBEditing.h"
#include "core/model/CBItem.h"
#include "core/model/CBModelEnvironment.h"
#include "core/support/CBResources.h"
#include "platform/MainQueue.h"
#include "platform/UserDefaults.h"
#include "platform/xml/XmlDocument.h"
#include "support/DelegateStart.h"
#include "trovex/BuildPaths.h"

namespace trovex::editingtest {

using platform::ObjectPtr;
using platform::Value;

// A fatal assertion inside a helper returns only from that helper; the wrapper ends the set-up
// too, so nothing below runs without a started delegate and an open document.
void EditingTest::SetUp() {
    ASSERT_NO_FATAL_FAILURE(testsupport::startDelegate(delegate_, folder_));
    ASSERT_NO_FATAL_FAILURE(testsupport::openAndWaitForLoading(
        [this](CBDocumentError* error) { return delegate_.newDBWithFilePath(folder_.file("Editing.tqbx"), error); }));
    document_ = app_.documents().empty() ? nullptr : app_.documents().front();
    ASSERT_TRUE(document_);
    // The sync suggestion is another test's business.
    document_->setApplicationPreference(Value(true), "kPreferencesNeverShowSynchronizeSuggestionMessage");

    std::string fixtures = std::string(TROVEX_SOURCE_DIR) + "/tests/fixtures/browse/";
    CBModelEnvironment::setImportFolderProvider([fixtures] { return std::optional<std::string>(fixtures); });
    delegate_.setCurrentQueryType(CBQueryType::ImportFile);
    std::string readError;
    bool read = platform::xml::forEachElementInFile(
        fixtures + "collection.xml", "movieinfo/movielist/movie",
        [&](platform::xml::XmlNode element) {
            auto movie = std::dynamic_pointer_cast<CBMovie>(CBItem::newObjectWithEntityName("Movie", &context()));
            if (!movie) return false;
            movie->setShouldOverrideExistingValues(true);
            movie->loadFromXMLRootItemNode(element, CBQueryType::ImportFile);
            return true;
        },
        &readError);
    ASSERT_TRUE(read) << readError;
    // The import type and folder serve the fixture only; both are put back before the save and
    // before a test edits a movie.
    delegate_.setCurrentQueryType(CBQueryType{0});
    CBModelEnvironment::setImportFolderProvider(nullptr);
    ASSERT_TRUE(document_->saveDocument());

    // Each call makes a new view, and view_ follows the latest. It is null until a window asks for
    // its view, so a test reaches for controls only after edit().
    CBEditing::installSeams([this] {
        view_ = std::make_shared<FakeEditView>();
        return view_;
    });
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    seams.selectedRootItems = [this] { return selection_; };
    seams.selectItem = [this](const platform::ManagedObjectPtr& item) {
        mainWindow_.push_back(item ? "select " + item->valueForKey("Title").stringValue() : "select first");
    };
    seams.selectIndexPath = [this](const std::vector<int64_t>& path) -> ObjectPtr {
        // Only the last step of the path counts: {2} gives the third listed item, while an empty
        // path becomes -1 and gives null. The request is recorded even when the index is out of
        // range.
        int64_t index = path.empty() ? -1 : path.back();
        mainWindow_.push_back("select index " + std::to_string(index));
        if (index < 0 || index >= static_cast<int64_t>(selection_.listed.size())) return nullptr;
        return selection_.listed[static_cast<size_t>(index)];
    };
    // The main window selects what the document asked for when it reloads, and forgets the request.
    seams.reloadOutlineView = [this] {
        mainWindow_.push_back("reload");
        document_->lastCollectiblesToSelect().clear();
    };
}

// The seams go first, so that work still waiting in the main queue can't reach this fixture
// through them. The queue is drained in a loop because a block may queue another.
void EditingTest::TearDown() {
    CBEditing::removeSeams();
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    seams.selectedRootItems = nullptr;
    seams.selectItem = nullptr;
    seams.selectIndexPath = nullptr;
    seams.reloadOutlineView = nullptr;
    seams.showNewItem = nullptr;
    seams.foldersInListPane = nullptr;
    while (platform::MainQueue::processPending()) {}
    document_.reset();
    // Loops over a copy, so a close that takes the document off the application's list can't upset
    // the iteration.
    for (const auto& d : std::vector<std::shared_ptr<CBDocument>>(app_.documents())) d->close();
}

CBMovie* EditingTest::movie(const std::string& title) {
    for (const platform::ManagedObjectPtr& object : context().objectsOfEntity("Movie"))
        if (auto* found = dynamic_cast<CBMovie*>(object.get()); found && found->title() == title) return found;
    ADD_FAILURE() << "no movie " << title;
    return nullptr;
}

std::vector<ObjectPtr> EditingTest::movies() {
    std::vector<ObjectPtr> out;
    for (const platform::ManagedObjectPtr& object : context().objectsOfEntity("Movie")) out.push_back(object);
    std::sort(out.begin(), out.end(), [](const ObjectPtr& a, const ObjectPtr& b) {
        return a->valueForKey("Title").stringValue() < b->valueForKey("Title").stringValue();
    });
    return out;
}

void EditingTest::select(const std::vector<std::string>& titles, std::vector<ObjectPtr> listed) {
    selection_ = CBRootItemSelection{};
    selection_.listed = listed.empty() ? movies() : std::move(listed);
    for (const std::string& title : titles) {
        CBMovie* found = movie(title);
        if (!found) continue;
        selection_.selected.push_back(found->as<platform::Object>());
        // The last title found in the list sets the index path: with A, B and C listed, selecting
        // A and then C leaves {2}. An item that is selected but not listed leaves the path as it
        // was.
        for (size_t i = 0; i < selection_.listed.size(); ++i)
            if (selection_.listed[i].get() == found) selection_.lastIndexPath = {static_cast<int64_t>(i)};
    }
}

// The reference is to the document's own controller, so it is good only while the edit lasts;
// after a commit that ends it, window() gives null.
CBEditItemWithOutlets& EditingTest::edit(const std::vector<std::string>& titles) {
    select(titles);
    document().editSelectedRootItems();
    EXPECT_NE(window(), nullptr);
    return *window();
}

CBEditItemWithOutlets* EditingTest::window() const {
    return dynamic_cast<CBEditItemWithOutlets*>(document_->editController().get());
}

std::string EditingTest::dump() const {
    std::string path = *document_->fileURL() + "/" + document_->storeFileName();
    std::string command = "sqlite3 '" + path + "' .dump";
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "sqlite3 could not be run";
        return out;
    }
    std::array<char, 4096> buffer;
    while (size_t n = fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), n);
    // popen starts a shell, so a sqlite3 that can't be found shows up here as a non-zero status
    // and not as a null pipe.
    EXPECT_EQ(pclose(pipe), 0) << "sqlite3 failed on " << path;
    // Identifiers handed out are not given back by an undo; the counters stay aside.
    std::istringstream lines(out);
    std::string line, kept;
    while (std::getline(lines, line))
        if (line.find("INSERT INTO store_keys") == std::string::npos) kept += line + "\n";
    return kept;
}

// Lines are compared by count and not by position, so a moved line is no difference. A line held
// twice before and once after is reported once, with a "-".
std::string EditingTest::storeDifference(const std::string& before, const std::string& after) {
    auto lines = [](const std::string& text) {
        std::multiset<std::string> out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) out.insert(line);
        return out;
    };
    // TROVEX_KEEP_DUMPS is a path prefix; both texts are written under it, to the same two names
    // on every call.
    if (const char* keep = std::getenv("TROVEX_KEEP_DUMPS")) {
        (void)testsupport::writeFile(std::string(keep) + ".before", before);
        (void)testsupport::writeFile(std::string(keep) + ".after", after);
    }
    std::multiset<std::string> a = lines(before), b = lines(after);
    std::string out;
    for (const std::string& line : a)
        if (b.count(line) < a.count(line) && out.find("-" + line + "\n") == std::string::npos) out += "-" + line + "\n";
    for (const std::string& line : b)
        if (a.count(line) < b.count(line) && out.find("+" + line + "\n") == std::string::npos) out += "+" + line + "\n";
    return out;
}

void EditingTest::setDefault(const std::string& key, const Value& value) {
    ASSERT_TRUE(platform::UserDefaults::standard().setObject(value, key));
}

platform::ManagedObjectPtr EditingTest::lookup(const std::string& entity, const std::string& name) {
    return CBItem::objectWithEntityName(entity, "DisplayName", Value(name), &context(), true);
}

}  // namespace trovex::editingtest
