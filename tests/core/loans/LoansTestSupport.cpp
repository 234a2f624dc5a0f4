#include "LoansTestSupport.h"

#include <array>
#include <cstdio>
#include <thread>

#include "core/document/CBSubsystemSeams.h"
#include "core/model/CBItem.h"
#include "core/model/CBModelEnvironment.h"
#include "core/support/CBResources.h"
#include "platform/MainQueue.h"
#include "platform/UserDefaults.h"
#include "platform/xml/XmlDocument.h"
#include "support/DelegateStart.h"
#include "trovex/BuildPaths.h"

namespace trovex::loanstest {

using platform::Value;

void LoansTest::SetUp() {
    ASSERT_NO_FATAL_FAILURE(testsupport::startDelegate(delegate_, folder_));
    ASSERT_NO_FATAL_FAILURE(testsupport::openAndWaitForLoading(
        [this](CBDocumentError* error) { return delegate_.newDBWithFilePath(folder_.file("Loans.tqbx"), error); }));
    document_ = app_.documents().empty() ? nullptr : app_.documents().front();
    ASSERT_TRUE(document_);
    document_->setApplicationPreference(Value(true), "kPreferencesNeverShowSynchronizeSuggestionMessage");

    std::string fixtures = std::string(TROVEX_SOURCE_DIR) + "/tests/fixtures/browse/";
    // The folder provider and the query type are set for the import alone and put back once the
    // file has been read.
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
    delegate_.setCurrentQueryType(CBQueryType{0});
    CBModelEnvironment::setImportFolderProvider(nullptr);
    // The tests lend from a collection without loans.
    for (const char* entity : {"Loan", "Loaner"})
        for (const platform::ManagedObjectPtr& object : context().objectsOfEntity(entity))
            context().deleteObject(*object);
    // Tests start without unsaved changes and with no loan rows in the store file, which
    // hasChanges() and storedLoanRows() rely on.
    ASSERT_TRUE(document_->saveDocument());

    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    // shown_ is read at each call, so a later show() changes the selection without setting the
    // seam again.
    seams.currentSelectedCollectible = [this]() -> platform::ManagedObjectPtr {
        return shown_ ? std::static_pointer_cast<platform::ManagedObject>(shown_->self()) : nullptr;
    };
    seams.reloadOutlineView = [this] { mainWindow_.push_back("reload"); };
    seams.refreshDetailView = [this] { mainWindow_.push_back("details"); };
}

// The functions set in SetUp() capture this fixture, while the seams outlive it, so they are
// removed first. Work still waiting in the main queue then runs while the document is open.
void LoansTest::TearDown() {
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    seams.currentSelectedCollectible = nullptr;
    seams.reloadOutlineView = nullptr;
    seams.refreshDetailView = nullptr;
    CBLoans::removeSeams();
    while (platform::MainQueue::processPending()) {}
    document_.reset();
    // Loops over a copy, so closing a document cannot disturb the list being walked.
    for (const auto& d : std::vector<std::shared_ptr<CBDocument>>(app_.documents())) d->close();
}

// The title has to match exactly and the first match wins. A missing movie is recorded as a
// failure but still gives nullptr, so a caller that dereferences the result needs the title to
// exist.
CBMovie* LoansTest::movie(const std::string& title) {
    for (const platform::ManagedObjectPtr& object : context().objectsOfEntity("Movie"))
        if (auto* found = dynamic_cast<CBMovie*>(object.get()); found && found->title() == title) return found;
    ADD_FAILURE() << "no movie " << title;
    return nullptr;
}

void LoansTest::giveBarcode(const std::string& title, const std::string& barcode) {
    CBMovie* found = movie(title);
    ASSERT_NE(found, nullptr);
    found->setValueForKey(Value(barcode), "UPC");
    ASSERT_TRUE(document_->saveDocument());
}

// script_ is read when the editor opens, not when the runner is made. A manager built in SetUp()
// therefore follows a script that the test sets later; with none, the edit is simply committed.
CBLoans::EditorRunner LoansTest::editorRunner() {
    return [this](CBDocument& document, const platform::ManagedObjectPtr& loan) -> int64_t {
        ++editorRuns_;
        CBLoanEdit editor(document);
        editor.setCurrentLoan(loan);
        if (script_) return script_(editor);
        editor.commit();
        return editor.returnCode();
    };
}

// The script stays in place for later editor runs, and leaving it out clears an earlier one. The
// movie has to be shown before the call, because the loan is made for the selected item.
void LoansTest::lend(const std::string& title, EditorScript script) {
    script_ = std::move(script);
    show(movie(title));
    CBLoans::loanItem(document(), editorRunner(), platform::Date::now());
}

void LoansTest::giveBack(const std::string& title, EditorScript script) {
    script_ = std::move(script);
    show(movie(title));
    CBLoans::returnItem(document(), editorRunner());
}

// Returns -1 when the program cannot be started or prints nothing, which no real count can equal.
// Parsing stops at the line end, so "1\n" gives 1.
int64_t LoansTest::storedLoanRows() const {
    std::string path = *document_->fileURL() + "/" + document_->storeFileName();
    std::string command =
        "sqlite3 '" + path +
        "' \"SELECT COUNT(*) FROM Item WHERE _entity = (SELECT number FROM _entities WHERE name = 'Loan')\"";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "sqlite3 could not be run";
        return -1;
    }
    std::array<char, 64> buffer{};
    std::string out;
    while (size_t n = fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), n);
    EXPECT_EQ(pclose(pipe), 0) << "sqlite3 failed on " << path;
    return out.empty() ? -1 : std::stoll(out);
}

void LoansTest::setDefault(const std::string& key, const Value& value) {
    ASSERT_TRUE(platform::UserDefaults::standard().setObject(value, key));
}

}  // namespace trovex::loanstest
