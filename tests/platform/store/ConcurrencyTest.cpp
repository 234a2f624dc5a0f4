/*
 * Checks that contexts working on several threads over one store end up agreeing with each other
 * and with the rows. Changes travel two ways: a save posts a notification whose changes another
 * context merges, or a child context saves into its parent, which later saves to the store. The
 * test's own thread plays the main thread, so tasks handed to the main queue run only while a test
 * turns it. Tasks for private contexts run on their own threads, and the tests wait for them
 * before looking at results. What reached the store is then read through a new context, apart from
 * those under test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <set>
#include <thread>

#include "StoreTestModel.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/Thread.h"
#include "platform/UndoManager.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/PersistentStoreCoordinator.h"

namespace trovex::platform {
namespace {

using storetest::TestMovie;
using Type = ManagedObjectContext::ConcurrencyType;

// The contexts of a test meet in one coordinator over a newly created store. The main queue is
// shared by the whole process, so it is reset before and after each test to keep a leftover task
// from running in the next one.
class ConcurrencyTest : public ::testing::Test {
protected:
    std::shared_ptr<const ManagedObjectModel> model = storetest::makeModel();
    std::shared_ptr<PersistentStoreCoordinator> coordinator = std::make_shared<PersistentStoreCoordinator>(model);

    void SetUp() override {
        MainQueue::resetForTesting();
        StoreError error;
        ASSERT_TRUE(coordinator->addStore(storetest::freshStorePath("threads"), StoreCreation::IfMissing, &error))
            << error.message;
    }
    void TearDown() override { MainQueue::resetForTesting(); }

    // Turns the main queue (doing `work` between turns) until done is set; fails after 20 s.
    static void pumpUntil(const std::atomic<bool>& done, const std::function<void()>& work = {}) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done) {
            if (work) work();
            // Sleeps only when no task was waiting, so a busy queue is drained at full speed and
            // an idle one does not spin.
            if (!MainQueue::processPending()) std::this_thread::sleep_for(std::chrono::microseconds(200));
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "timed out";
        }
    }
    // Saves through a short-lived context, so the test's own contexts meet these movies as stored
    // rows. Tests index the fetched movies in the order of the titles given here.
    void seed(std::initializer_list<const char*> titles) {
        ManagedObjectContext ctx(coordinator);
        for (const char* t : titles) ctx.insertNewObject("Movie")->setValueForKey(Value(t), "Title");
        ASSERT_TRUE(ctx.save());
    }
    std::vector<ManagedObjectPtr> stored(const char* entity) {
        auto reader = std::make_shared<ManagedObjectContext>(coordinator);
        // The reader is kept until the test ends, because callers go on to follow relationships
        // from the objects returned here.
        readers.push_back(reader);
        return reader->objectsOfEntity(entity);
    }
    std::vector<std::shared_ptr<ManagedObjectContext>> readers;
};

TEST_F(ConcurrencyTest, APrivateContextsSaveMergesIntoTheMainContextWhileItKeepsWorking) {
    seed({"Existing"});
    auto main = std::make_shared<ManagedObjectContext>(coordinator, Type::MainQueue);
    UndoManager undo;
    main->setUndoManager(&undo);
    ASSERT_EQ(main->objectsOfEntity("Movie").size(), 1u);
    auto existing = main->objectsOfEntity("Movie").at(0);

    auto importer = std::make_shared<ManagedObjectContext>(coordinator, Type::PrivateQueue);
    std::atomic<bool> merged{false};
    auto& center = NotificationCenter::defaultCenter();
    // Listening to the importer's notification object alone keeps saves of other contexts from
    // triggering a merge.
    auto token = center.addObserverForName(kManagedObjectContextDidSaveNotification, importer->notificationObject(),
                                           [&](const Notification& n) {
                                               // On the importer's thread: hand it to the main thread.
                                               EXPECT_FALSE(isMainThread());
                                               // The notification is captured by value: the
                                               // reference is good only during this callback, while
                                               // the merge runs later, when the main thread turns
                                               // its queue.
                                               main->perform([&, n] {
                                                   main->mergeChangesFromContextDidSaveNotification(n);
                                                   merged = true;
                                               });
                                           });
    importer->perform([&] {
        for (int i = 0; i < 1000; ++i) {
            importer->insertNewObject("Movie")->setValueForKey(Value("Imported " + std::to_string(i)), "Title");
        }
        StoreError error;
        EXPECT_TRUE(importer->save(&error)) << error.message;
    });
    int edits = 0;
    // The main context is edited on each turn while the import runs. The merge itself happens
    // inside this loop, after the edit of that turn, so at least one edit is pending when it
    // arrives.
    pumpUntil(merged, [&] { existing->setValueForKey(Value(++edits), "RunningTime"); });
    // The observer captures local variables by reference, so it has to be gone before they are.
    center.removeObserver(token);

    auto movies = main->objectsOfEntity("Movie");
    ASSERT_EQ(movies.size(), 1001u);
    // Starts at 1 to skip the seeded movie; the 1000 after it came in by the merge. Their insert
    // hook ran in the importer, so here they count as fetched once, not inserted, and have nothing
    // to save.
    for (size_t i = 1; i < movies.size(); ++i) {
        auto m = std::dynamic_pointer_cast<TestMovie>(movies[i]);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->inserts, 0) << "merging ran an insert hook";
        EXPECT_EQ(m->fetches, 1);
        EXPECT_FALSE(m->hasChanges());
        // The importer's insert hook made this row, and the merge has to join both ends of the
        // link between objects of the main context.
        ManagedObject* row = m->relatedObject("ItemDelegate");
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->relatedObject("Item"), m.get());
    }
    // Index 1000 is the import with i = 999, after the one seeded movie, so the merge kept the
    // order of insertion.
    EXPECT_EQ(movies[1000]->stringForKey("Title"), "Imported 999");
    // The main thread's own edits are still its pending changes, and undoable; the merge added no action.
    EXPECT_EQ(existing->valueForKey("RunningTime"), Value(edits));
    EXPECT_EQ(main->updatedObjects().size(), 1u);
    EXPECT_TRUE(main->insertedObjects().empty());
    // Drains the queue first, so that no waiting task runs in the middle of the undos.
    MainQueue::runUntilIdle();
    while (undo.canUndo()) undo.undo();
    // With everything undone the imported movies are still there, while the seeded movie's running
    // time is back to the empty value it was stored with.
    EXPECT_EQ(main->objectsOfEntity("Movie").size(), 1001u);
    EXPECT_TRUE(existing->valueForKey("RunningTime").isNull());
    // The undo manager is declared after the context and so destroyed before it; the context must
    // not keep its address.
    main->setUndoManager(nullptr);
}

// Both contexts change the same movie. For a value changed on both sides the local one stays
// pending and only the committed value underneath moves; values untouched here take the other
// context's.
TEST_F(ConcurrencyTest, AMergeRefreshesUpdatedObjectsKeepingLocalChangesAndRemovesDeletedOnes) {
    seed({"A", "B"});
    ManagedObjectContext main(coordinator);
    auto movies = main.objectsOfEntity("Movie");
    ASSERT_EQ(movies.size(), 2u);
    auto a = movies[0], b = movies[1];
    EXPECT_TRUE(a->relatedObjects("Genres").empty());  // read here: the merge keeps it up to date
    a->setValueForKey(Value("A mine"), "Title");       // pending here
    std::vector<std::string> seen;
    // Records the new values reported for the key, to show that a merge notifies observers just
    // once, with 95.
    a->addObserverForKey("RunningTime", [&](ManagedObject&, std::string_view, const Value&, const Value& v) {
        seen.push_back(v.stringValue());
    });

    ManagedObjectContext other(coordinator);
    std::shared_ptr<const SavedChanges> changes;
    auto token = NotificationCenter::defaultCenter().addObserverForName(
        kManagedObjectContextDidSaveNotification, other.notificationObject(),
        [&](const Notification& n) { changes = ManagedObjectContext::savedChangesIn(n); });
    auto theirs = other.objectsOfEntity("Movie");
    theirs[0]->setValueForKey(Value("A theirs"), "Title");
    theirs[0]->setValueForKey(Value(95), "RunningTime");
    auto genre = other.insertNewObject("Genre");
    genre->setValueForKey(Value("New"), "Name");
    theirs[0]->addRelatedObject(genre.get(), "Genres");
    other.deleteObject(*theirs[1]);
    ASSERT_TRUE(other.save());
    NotificationCenter::defaultCenter().removeObserver(token);
    ASSERT_NE(changes, nullptr);
    // The new genre is an insertion and does not count as updated; only the movie it was linked to
    // does.
    EXPECT_EQ(changes->updatedObjectIDs().size(), 1u);
    ASSERT_EQ(changes->deletedObjectIDs().size(), 2u);  // the movie and its row

    main.mergeChanges(*changes);
    EXPECT_EQ(a->stringForKey("Title"), "A mine");
    // The committed value is now the other context's, so "A mine" still counts as a difference,
    // and the save below writes it over "A theirs".
    EXPECT_EQ(a->committedValueForKey("Title"), Value("A theirs"));
    EXPECT_EQ(a->valueForKey("RunningTime"), Value(95));
    EXPECT_EQ(seen, (std::vector<std::string>{"95"}));
    ASSERT_EQ(a->relatedObjects("Genres").size(), 1u);
    ManagedObject* merged = a->relatedObjects("Genres")[0];
    EXPECT_EQ(merged->stringForKey("Name"), "New");
    EXPECT_EQ(merged->relatedObjects("Movies"), (std::vector<ManagedObject*>{a.get()}));
    // The local pointer keeps the object itself alive, but the merge has taken it out of its
    // context.
    EXPECT_EQ(b->managedObjectContext(), nullptr);
    EXPECT_EQ(main.objectsOfEntity("Movie").size(), 1u);
    EXPECT_EQ(main.objectsOfEntity("ItemDelegate").size(), 1u);

    ASSERT_TRUE(main.save());
    auto after = stored("Movie");
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0]->stringForKey("Title"), "A mine");
    EXPECT_EQ(after[0]->valueForKey("RunningTime"), Value(95));
}

TEST_F(ConcurrencyTest, LargeMergesAndRollbacksKeepABigToManyListExact) {
    // One series holding many movies: merged insertions join its list once each and in order, merged
    // deletions and rolled back insertions leave it. (These paths once searched the list per object.)
    const int kSeeded = 3000, kAdded = 2000, kDeleted = 1500;
    {
        ManagedObjectContext ctx(coordinator);
        auto series = ctx.insertNewObject("Series");
        for (int i = 0; i < kSeeded; ++i) ctx.insertNewObject("Movie")->setRelatedObject(series.get(), "Series");
        ASSERT_TRUE(ctx.save());
    }
    ManagedObjectContext main(coordinator);
    auto series = main.objectsOfEntity("Series").front();
    ASSERT_EQ(series->relatedObjects("Movies").size(), size_t(kSeeded));
    auto token = NotificationCenter::defaultCenter().addObserverForName(
        kManagedObjectContextDidSaveNotification, {}, [&](const Notification& n) {
            // The handler hears saves from all contexts, so main's own notifications are filtered
            // out. The merge must finish within the other context's save(), since the list is
            // checked straight after it without turning a queue.
            if (!n.object.isEqual(main.notificationObject())) main.mergeChangesFromContextDidSaveNotification(n);
        });
    std::vector<int64_t> added;
    {
        ManagedObjectContext side(coordinator);
        auto theirs = side.objectsOfEntity("Series").front();
        std::vector<ManagedObjectPtr> made;
        for (int i = 0; i < kAdded; ++i) {
            made.push_back(side.insertNewObject("Movie"));
            made.back()->setRelatedObject(theirs.get(), "Series");
        }
        ASSERT_TRUE(side.save());
        // Keys are collected after the save, when the new movies have their rows, and in the order
        // the movies were made.
        for (const auto& m : made) added.push_back(m->objectID().primaryKey());
    }
    // Compares by primary key because each context has its own object for the same row, so
    // pointers from two contexts would not match.
    auto keysOf = [](const std::vector<ManagedObject*>& list) {
        std::vector<int64_t> keys;
        for (ManagedObject* o : list) keys.push_back(o->objectID().primaryKey());
        return keys;
    };
    std::vector<int64_t> listed = keysOf(series->relatedObjects("Movies"));
    ASSERT_EQ(listed.size(), size_t(kSeeded + kAdded));
    // Of the 5000 keys listed, the last 2000 must be the added ones in their order of creation:
    // the merge appends without sorting anew or repeating.
    EXPECT_EQ(std::vector<int64_t>(listed.end() - kAdded, listed.end()), added);

    std::vector<int64_t> before = keysOf(series->relatedObjects("Movies"));
    for (int i = 0; i < kAdded; ++i) main.insertNewObject("Movie")->setRelatedObject(series.get(), "Series");
    main.rollback();
    // Comparing the whole list, not just its size, also catches a rollback that removes the right
    // number of movies but the wrong ones.
    EXPECT_EQ(keysOf(series->relatedObjects("Movies")), before);

    {
        ManagedObjectContext side(coordinator);
        auto movies = side.objectsOfEntity("Movie");
        // The first 1500 movies are all among the 3000 seeded ones at the front of the list, so
        // what must remain is the list from position 1500 on, 3500 keys in unchanged order.
        for (int i = 0; i < kDeleted; ++i) side.deleteObject(*movies[size_t(i)]);
        ASSERT_TRUE(side.save());
    }
    NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(keysOf(series->relatedObjects("Movies")), std::vector<int64_t>(before.begin() + kDeleted, before.end()));
}

TEST_F(ConcurrencyTest, AChildContextsSaveGoesIntoItsParentNotTheStore) {
    seed({"Existing"});
    auto main = std::make_shared<ManagedObjectContext>(coordinator, Type::MainQueue);
    UndoManager undo;
    main->setUndoManager(&undo);
    auto series = main->insertNewObject("Series");  // unsaved in the parent: the child still sees it
    series->setValueForKey(Value("Saga"), "Name");
    MainQueue::runUntilIdle();
    // Drops the actions left by inserting and naming the series, so that anything undoable found
    // later must come from the child's save.
    undo.removeAllActions();

    auto child = std::make_shared<ManagedObjectContext>(main, Type::PrivateQueue);
    std::atomic<bool> done{false};
    child->perform([&] {
        auto found =
            child->executeFetchRequest(FetchRequest("Movie", Predicate::parse("Title == %@", {Value("Existing")})));
        EXPECT_EQ(found.size(), 1u);
        auto saga = child->objectsOfEntity("Series");
        EXPECT_EQ(saga.size(), 1u);
        // A failed EXPECT does not stop the task, so this guards the indexing below. The task must
        // still reach done = true, or the pump would wait for its full 20 seconds.
        if (found.size() == 1 && saga.size() == 1) {
            found[0]->setValueForKey(Value(99), "RunningTime");
            auto fresh = child->insertNewObjectAs<TestMovie>("Movie");
            fresh->setValueForKey(Value("From child"), "Title");
            fresh->setRelatedObject(saga[0].get(), "Series");
            EXPECT_EQ(fresh->inserts, 1);
            StoreError error;
            EXPECT_TRUE(child->save(&error)) << error.message;
        }
        done = true;
    });
    // Turning the main queue while the child works lets anything it hands to its parent's thread
    // run. The flag is set after the child's save, so the parent can be inspected as soon as this
    // returns.
    pumpUntil(done);

    auto movies = main->objectsOfEntity("Movie");
    ASSERT_EQ(movies.size(), 2u);
    EXPECT_EQ(movies[0]->valueForKey("RunningTime"), Value(99));
    // The child's save leaves its edit as a pending change of the parent, still to be saved from
    // there.
    EXPECT_TRUE(movies[0]->isUpdated());
    auto pushed = std::dynamic_pointer_cast<TestMovie>(movies[1]);
    EXPECT_EQ(pushed->stringForKey("Title"), "From child");
    EXPECT_TRUE(pushed->isInserted());
    // The insert hook ran once, in the child. The new object and its ItemDelegate come over
    // finished; a second run of the hook here would repeat its work.
    EXPECT_EQ(pushed->inserts, 0);
    // The child linked its own copy of the series; in the parent the link must lead to the
    // parent's object.
    EXPECT_EQ(pushed->relatedObject("Series"), series.get());
    EXPECT_EQ(series->relatedObjects("Movies").size(), 1u);
    ASSERT_NE(pushed->relatedObject("ItemDelegate"), nullptr);
    MainQueue::runUntilIdle();
    EXPECT_FALSE(undo.canUndo());

    EXPECT_EQ(stored("Movie").size(), 1u);  // not in the store until the parent saves
    ASSERT_TRUE(main->save());
    auto after = stored("Movie");
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[1]->stringForKey("Title"), "From child");
    ASSERT_NE(after[1]->relatedObject("Series"), nullptr);
    EXPECT_EQ(after[1]->relatedObject("Series")->stringForKey("Name"), "Saga");
    main->setUndoManager(nullptr);
}

TEST_F(ConcurrencyTest, TwoContextsInsertingAtOnceGetDistinctIdentifiers) {
    {
        ManagedObjectContext ctx(coordinator);
        auto m = ctx.insertNewObject("Movie");
        // Gives the store a highest identifier of 5, so the numbers handed out must start at 6.
        m->relatedObject("ItemDelegate")->setValueForKey(Value(5), "UniqueID");
        ASSERT_TRUE(ctx.save());
    }
    std::atomic<int> providerCalls{0};
    auto work = [&](ManagedObjectContext& ctx) {
        // Finds the highest stored identifier by sorting in descending order and taking one row,
        // or 0 for an empty store. The counter shows how often the allocator had to ask.
        auto highest = [&] {
            ++providerCalls;
            auto top = ctx.executeFetchRequest(
                FetchRequest("ItemDelegate", std::nullopt, {SortDescriptor("UniqueID", false)}, 1));
            return top.empty() ? int64_t{0} : top[0]->integerForKey("UniqueID");
        };
        for (int i = 0; i < 200; ++i) {
            auto m = ctx.insertNewObject("Movie");
            int64_t id = coordinator->identifierAllocator().allocate("Movie", highest);
            m->relatedObject("ItemDelegate")->setValueForKey(Value(id), "UniqueID");
        }
        EXPECT_TRUE(ctx.save());
    };
    auto one = std::make_shared<ManagedObjectContext>(coordinator, Type::PrivateQueue);
    auto two = std::make_shared<ManagedObjectContext>(coordinator, Type::PrivateQueue);
    one->perform([&] { work(*one); });
    two->perform([&] { work(*two); });
    // An empty task that is waited for returns only after the work queued before it, so both saves
    // are done and the captured locals are no longer in use.
    one->performAndWait([] {});
    two->performAndWait([] {});
    // One query serves all 400 allocations from both threads; the allocator counts on from there
    // by itself. Asking again would miss identifiers the other context has not saved yet.
    EXPECT_EQ(providerCalls, 1);

    std::set<int64_t> ids;
    for (const auto& row : stored("ItemDelegate")) ids.insert(row->integerForKey("UniqueID"));
    // 1 seeded plus 2 × 200 gives 401 distinct values; with a lowest of 5 and a highest of 405
    // there is also no gap.
    EXPECT_EQ(ids.size(), 401u);
    EXPECT_EQ(*ids.begin(), 5);
    EXPECT_EQ(*ids.rbegin(), 405);

    // Another store (here: the same one opened again) starts from what it holds.
    std::string path = coordinator->store()->path();
    coordinator->removeStore();
    // Removing the store also forgets the last number, so the next allocation has to ask the
    // provider again.
    EXPECT_EQ(coordinator->identifierAllocator().lastAllocated("Movie"), 0);
    ASSERT_TRUE(coordinator->addStore(path));
    ManagedObjectContext again(coordinator);
    work(again);
    EXPECT_EQ(providerCalls, 2);
    // The reopened store holds 405 as its highest, and 200 more allocations end at 605.
    EXPECT_EQ(coordinator->identifierAllocator().lastAllocated("Movie"), 605);
}

TEST_F(ConcurrencyTest, SuppressedInsertHooksAffectOnlyTheirOwnContext) {
    auto quiet = std::make_shared<ManagedObjectContext>(coordinator, Type::PrivateQueue);
    auto normal = std::make_shared<ManagedObjectContext>(coordinator, Type::PrivateQueue);
    // Set before any task is queued, so the private thread sees it from its first insertion.
    quiet->setSuppressesInsertHooks(true);
    std::atomic<int> ready{0};
    auto work = [&](ManagedObjectContext& ctx, bool expectHooks) {
        // Each task counts itself in and waits for the other, so the insertions of both contexts
        // overlap. Run one after the other, they would not show a setting that leaks between
        // contexts.
        ++ready;
        while (ready < 2) std::this_thread::yield();
        for (int i = 0; i < 300; ++i) {
            auto m = ctx.insertNewObjectAs<TestMovie>("Movie");
            EXPECT_EQ(m->inserts, expectHooks ? 1 : 0);
            // The insert hook is what creates the ItemDelegate, so a movie inserted with hooks
            // suppressed has none.
            EXPECT_EQ(m->relatedObject("ItemDelegate") != nullptr, expectHooks);
        }
        EXPECT_TRUE(ctx.save());
    };
    quiet->perform([&] { work(*quiet, false); });
    normal->perform([&] { work(*normal, true); });
    quiet->performAndWait([] {});
    normal->performAndWait([] {});
    EXPECT_EQ(stored("Movie").size(), 600u);
    // All 600 movies are stored, but only the 300 from the context with hooks brought a row with
    // them.
    EXPECT_EQ(stored("ItemDelegate").size(), 300u);
}

TEST_F(ConcurrencyTest, APrivateContextReleasedByItsOwnLastTaskShutsDownOnItsThread) {
    // The usual import pattern: the task keeps its context alive, the caller lets go at once. The context then
    // dies on its own thread when the task is dropped, and that thread must not touch the freed queue.
    struct Released {
        // Signals once the last shared owner lets go, which tells the test that the task and all
        // it captured have been dropped.
        std::promise<void>* signal;
        ~Released() { signal->set_value(); }
    };
    // Members of a struct are destroyed in reverse order of declaration, so the context goes
    // before the signal. Separate lambda captures would give no such guarantee.
    struct Captures {
        std::shared_ptr<Released> released;  // destroyed last, after the context
        std::shared_ptr<ManagedObjectContext> ctx;
    };
    // Linux lists one entry in this directory for each thread of the process, so the number of
    // entries is the number of threads.
    auto threadCount = [] {
        auto entries = std::filesystem::directory_iterator("/proc/self/task");
        return std::distance(std::filesystem::begin(entries), std::filesystem::end(entries));
    };
    // Counted before the context exists, so its worker is not included and the count must return
    // to this number.
    const auto threadsBefore = threadCount();
    std::promise<void> released;
    std::promise<void> go;
    // A shared_future can be copied along with the task, which a plain future cannot.
    std::shared_future<void> start = go.get_future().share();
    {
        auto ctx = std::make_shared<ManagedObjectContext>(coordinator, Type::PrivateQueue);
        Captures captures{std::shared_ptr<Released>(new Released{&released}), ctx};
        ctx->perform([captures, start] {
            // Holds the task back until the block below has ended and the test's own references
            // are gone, so the task surely owns the last one.
            start.wait();
            captures.ctx->insertNewObject("Genre")->setValueForKey(Value("Drama"), "Name");
            EXPECT_TRUE(captures.ctx->save());
        });
    }
    go.set_value();
    ASSERT_EQ(released.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    // The worker comes back to its loop, finds nothing more to do and ends (on freed memory it would hang).
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The signal comes while the worker is still dropping its task, so the thread may live a
    // little longer; the count is polled for up to 10 s rather than read once.
    while (threadCount() > threadsBefore && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(threadCount(), threadsBefore);
    EXPECT_EQ(stored("Genre").size(), 1u);
}

}  // namespace
}  // namespace trovex::platform

namespace trovex::platform {
namespace {

// Step by step as the cloud sync applies items: in the child, each new movie takes existing pick-list values,
// the child saves into the main context and the main context saves to the store. Every movie keeps them all.
TEST_F(ConcurrencyTest, ChildStepsAddingSharedManyToManyValuesKeepEveryEarlierLink) {
    // The two contexts live through all steps, so what the main context remembers of a genre's
    // movies from one step is still in use when the next one adds to them.
    auto main = std::make_shared<ManagedObjectContext>(coordinator, Type::MainQueue);
    auto child = std::make_shared<ManagedObjectContext>(main, Type::PrivateQueue);
    const std::vector<std::string> names = {"Drama", "Thriller"};
    for (int step = 0; step < 3; ++step) {
        std::atomic<bool> done{false};
        child->perform([&] {
            child->reset();  // each step starts from a clean context
            auto movie = child->insertNewObject("Movie");
            movie->setValueForKey(Value("Movie " + std::to_string(step)), "Title");
            for (const std::string& name : names) {
                auto found =
                    child->executeFetchRequest(FetchRequest("Genre", Predicate::parse("Name == %@", {Value(name)})));
                // Step 0 finds no genre and inserts both; steps 1 and 2 find them and only add a
                // link. Inserting them again would split the movies over several genres of the
                // same name.
                ManagedObjectPtr genre = found.empty() ? child->insertNewObject("Genre") : found.front();
                genre->setValueForKey(Value(name), "Name");
                movie->addRelatedObject(genre.get(), "Genres");
            }
            StoreError error;
            EXPECT_TRUE(child->save(&error)) << error.message;
            done = true;
        });
        pumpUntil(done);
        StoreError error;
        // Saving after each step makes the next one add to links that are already stored, where
        // rewriting a genre's links from an incomplete list would lose the earlier ones.
        ASSERT_TRUE(main->save(&error)) << error.message;
    }
    auto movies = stored("Movie");
    ASSERT_EQ(movies.size(), 3u);
    for (const auto& movie : movies)
        EXPECT_EQ(movie->relatedObjects("Genres").size(), names.size()) << movie->stringForKey("Title");
    // Checks the links from the other side too: each genre was given to one movie in each of the
    // three steps, so it must list 3.
    for (const auto& genre : stored("Genre")) EXPECT_EQ(genre->relatedObjects("Movies").size(), 3u);
}

}  // namespace
}  // namespace trovex::platform
