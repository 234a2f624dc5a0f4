// Applying a user-defined field design on a large collection: one field retyped (Text to Number (whole)) and
// another renamed, through the designer's apply (one undo step, every item's values and search text rewritten,
// one save), beside a plain loop making the same changes through the model and saving once. Own harness:
// bench_udf_design_bench [movies]; each phase runs in a child process on a database of its own.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "BenchDatabase.h"
#include "BenchSupport.h"
#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/model/CBItem.h"
#include "core/moviemodel/CBMovie.h"
#include "core/picklists/CBUserDefinedFieldsDesigner.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "core/support/CBMessageService.h"
#include "core/support/CBResources.h"
#include "platform/MainQueue.h"
#include "platform/UserDefaults.h"

using namespace trovex;
using platform::Value;

namespace {

// Answers every question with its first button (Yes).
class Yes : public CBMessageService {
public:
    int runAlert(const CBAlert&) override { return 0; }
    int32_t runURLMessage(const CBURLMessage&) override { return 0; }
    // By the class's rule this is the first button too, though its answer here is 1 where the two
    // calls above give 0; the false goes back as the second part of the answer.
    CBCheckboxAnswer runCheckboxMessage(const CBCheckboxMessage&) override { return {1, false}; }
};

// The starting state both phases share: a new database with two fields and count movies, already
// saved. Member order matters, because delegate is built from application, and members are
// destroyed in reverse, so the fields and the document pointer go before the delegate and
// application.
struct Database {
    CBApplication application{"bench"};
    CBMovieApplicationDelegate delegate{std::make_shared<CBMovieRegistryRows>(), application};
    std::shared_ptr<CBDocument> document;
    std::shared_ptr<CBUserDefinedField> shelf, notes;

    Database(const std::string& folder, int count) {
        document = bench::newBenchDatabase(application, delegate, folder);
        document->setApplicationPreference(Value(true), "kPreferencesNeverShowSynchronizeSuggestionMessage");
        platform::ManagedObjectContext& context = *document->managedObjectContext();
        // Each field is passed the number of fields that exist before it, so Shelf is added ahead
        // of Notes. designerApply relies on that order when it addresses them as rows 0 and 1.
        auto add = [&](const char* name) {
            return delegate.userDefinedFields().addUserDefinedField(*CBUserDefinedField::generateMetaKey(context), name,
                                                                    0, "1", delegate.userDefinedFields().count(),
                                                                    context);
        };
        shelf = add("Shelf");
        notes = add("Notes");
        for (int i = 0; i < count; ++i) {
            auto movie = std::dynamic_pointer_cast<CBMovie>(CBItem::newObjectWithEntityName("Movie", &context));
            movie->setTitle(bench::titleOf(i));
            // Shelf texts repeat every 40 movies and end in a letter: movie 41 gets "1 A". The
            // retype therefore meets text that is not purely a number. Notes differ for every
            // movie.
            movie->addUserDefinedValue(Value(std::to_string(i % 40) + " A"), *shelf);
            movie->addUserDefinedValue(Value("Note " + std::to_string(i)), *notes);
            movie->updateSearchField();
        }
        // Saving here keeps the cost of creating the movies out of the timed part, since both
        // phases start their clock after this constructor.
        if (!document->saveDocument()) std::exit(1);
    }
};

void designerApply(const std::string& folder, int count) {
    Database db(folder, count);
    Yes yes;
    // The shared service points at a local object, so it must be reset before this function
    // returns.
    CBMessageService::setShared(&yes);
    platform::UserDefaults::standard().setObject(Value(false), "kPreferencesShowUDFChangeFieldTypeWarning");
    // Loading the definitions and editing the two cells count towards the time, as does the apply
    // itself.
    auto start = std::chrono::steady_clock::now();
    CBUserDefinedFieldsDesigner designer(*db.document);
    designer.loadDefinitions();
    (void)designer.commitCell(0, "fieldTypeString", "Number (whole)");
    (void)designer.commitCell(1, "fieldName", "Remarks");
    bool saved = designer.okClicked();
    std::printf("designer apply (retype + rename), %d movies: %.3f s%s\n", count, bench::seconds(start),
                saved ? "" : " (failed)");
    CBMessageService::setShared(nullptr);
}

void plainLoop(const std::string& folder, int count) {
    Database db(folder, count);
    auto start = std::chrono::steady_clock::now();
    // The key is copied once, outside the loop, and picks out the Shelf value in each movie.
    const std::string key = db.shelf->metaKey();
    for (const auto& object : db.document->allRootObjects()) {
        auto* item = dynamic_cast<CBCollectible*>(object.get());
        item->changeFieldType(2, key);
    }
    (void)db.shelf->changeFieldType(2);
    db.notes->setFieldName("Remarks");
    // A second pass, run once the retype and the rename are both done, so that each movie's XML
    // and search text are rewritten after both changes and only once.
    for (const auto& object : db.document->allRootObjects()) {
        auto* item = dynamic_cast<CBCollectible*>(object.get());
        item->setUDFXML(false);
        item->updateSearchField();
    }
    platform::StoreError error;
    bool saved = db.document->managedObjectContext()->save(&error);
    std::printf("plain loop (changeFieldType, setUDFXML, updateSearchField, one save), %d movies: %.3f s%s\n", count,
                bench::seconds(start), saved ? "" : " (failed)");
}

}  // namespace

int main(int argc, char** argv) {
    int count = argc > 1 ? std::atoi(argv[1]) : 20000;
    // The process id keeps runs going on at the same time out of each other's folders.
    auto folder = std::filesystem::temp_directory_path() / ("udf-design-bench-" + std::to_string(getpid()));
    for (auto [name, phase] : {std::pair{"designer", &designerApply}, std::pair{"loop", &plainLoop}}) {
        std::filesystem::path place = folder / name;
        std::filesystem::create_directories(place);
        (void)platform::UserDefaults::resetStandardForTesting((place / "defaults").string());
        // The defaults were redirected to this phase's folder before the child starts, so the
        // child begins with them in place.
        bench::inChild([&] { phase(place.string(), count); });
    }
    std::filesystem::remove_all(folder);
    return 0;
}
