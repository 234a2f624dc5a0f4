/*
 * Works out the database totals in two ways that share CBMovieTotals for the sums and the row
 * texts. One walks the movie objects in memory. The other checks on the calling side that the
 * store alone can answer, then returns work that reads the tables through a separate connection. A
 * null at any stage of the second way means it has no answer to give.
 */
#include <cinttypes>

#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBMovieDocument.h"
#include "core/document/CBMovieTotals.h"
#include "core/model/CBModelEnvironment.h"
#include "core/moviemodel/CBMovie.h"
#include "core/support/CBDebugger.h"
#include "platform/Predicate.h"
#include "platform/store/SQLiteStore.h"

namespace trovex {

namespace {

// The collection a "collection = <collection>" predicate names; null for any other predicate.
const platform::ManagedObject* collectionNamedBy(const platform::Predicate& predicate) {
    // Accepts just the direct, option-free form with the key path on the left and an object
    // constant on the right, since that is the one form a single key comparison can stand for. The
    // pointer returned is borrowed from the predicate's constant.
    const platform::Predicate::Term term = predicate.root();
    if (term.kind() != platform::Predicate::Term::Kind::Comparison ||
        term.modifier() != platform::Predicate::Term::Modifier::Direct ||
        term.comparisonOperator() != platform::Predicate::Term::Operator::Equal || term.hasOptions() ||
        term.leftKeyPath() != std::vector<std::string>{"collection"})
        return nullptr;
    const platform::Value* collection = term.rightConstant();
    if (!collection || !collection->isObject()) return nullptr;
    return dynamic_cast<const platform::ManagedObject*>(collection->object().get());
}

}  // namespace

std::vector<CBKeyValuePair> CBMovieDocument::databaseTotalsKeyValues() {
    CBMovieTotals totals;
    std::optional<platform::Predicate> inCollection = CBModelEnvironment::collectionPredicate();
    for (const platform::ManagedObjectPtr& object : allRootObjects()) {
        auto* movie = dynamic_cast<CBMovie*>(object.get());
        // Root objects of another kind, and movies outside the current collection, add nothing.
        // Without a collection predicate all movies count.
        if (!movie) continue;
        if (inCollection && !inCollection->evaluate(platform::Value(object))) continue;
        totals.addMovie(movie->quantity(), movie->numberOfDiscs(), movie->numberOfEpisodes(), movie->myRating(),
                        movie->runningTime(), movie->purchasePrice(), movie->currentValue());
    }
    return totals.keyValues();
}

CBDatabaseTotalsCount::Work CBMovieDocument::databaseTotalsFromStore() {
    std::shared_ptr<platform::ManagedObjectContext> context = managedObjectContext();
    if (!context || !context->store()) return nullptr;
    CBApplicationDelegate* d = delegate();
    const platform::EntityDescription* movie =
        context->model().entity(d ? d->collectibleEntityName() : std::string("Collectible"));
    // The source holds pointers into the model's descriptions, not copies of them, so the model
    // has to outlive the work returned below.
    std::optional<CBMovieTotalsSource> source = movie ? CBMovieTotalsSource::ofModel(*movie) : std::nullopt;
    if (!source) return nullptr;
    // Unsaved changes among the movies, discs or episodes are counted in memory, as the person sees them.
    for (const platform::EntityDescription* entity :
         {source->movie, source->discMovie->entity, source->episodeDisc->entity})
        if (!context->answersFromStore(*entity)) return nullptr;
    if (std::optional<platform::Predicate> inCollection = CBModelEnvironment::collectionPredicate()) {
        const platform::ManagedObject* collection = collectionNamedBy(*inCollection);
        if (!collection || collection->savedKey() <= 0 || !context->answersFromStore(collection->entity()))
            return nullptr;
        // The filter becomes a plain key that the work can compare without touching an object. A
        // collection not yet saved has no key above 0 to compare with, which is why it was turned
        // away above.
        source->collectionKey = collection->savedKey();
    }
    // Captures the store and a copy of the source, but neither the document nor its context, so
    // the count does not reach into the main context's objects.
    return [store = context->store(), source = *source](const std::atomic<bool>& stop) -> CBDatabaseTotalsCount::Rows {
        // A connection of its own, so the main thread's reads do not wait for the count's.
        platform::StoreError error;
        std::shared_ptr<platform::SQLiteStore> reader = store->openReader(&error);
        if (!reader) {
            CB_DEBUG("Database totals are counted in memory: " + error.message);
            return nullptr;
        }
        std::optional<CBMovieTotals> totals = source.read(*reader, stop);
        reader->close();
        // No totals means that a read failed or that stop was set; partial sums are not handed on.
        if (!totals) return nullptr;
        // The rows' texts are made only when this second function is called; it carries its own
        // copy of the totals.
        return [totals = *totals] { return totals.keyValues(); };
    };
}

}  // namespace trovex
