/*
 * Supplies the schema and the two managed classes that the store tests run against. makeModel
 * defines the classes, declares the entities that refer to them by name, and finalizes the result.
 * Movies and credits are then instances whose lifecycle hooks write what they saw into public
 * fields, which a test reads back. freshStorePath is separate and hands out database paths that
 * don't repeat within a run.
 */
#include "StoreTestModel.h"

#include <atomic>

#include "platform/Text.h"

namespace trovex::platform::storetest {

const ClassInfo& TestMovie::staticClassInfo() {
    // The function-local static runs the definition on the first call and reuses it afterwards, so
    // makeModel may call this for each model it builds.
    static const ClassInfo& info = ClassInfo::define("TestMovie", &ManagedObject::staticClassInfo(), [](ClassInfo& c) {
        c.factory<TestMovie>();
        c.getter("upperTitle", &TestMovie::upperTitle);
        c.operation("titleWithSuffix:",
                    [](TestMovie& self, const std::string& suffix) { return self.stringForKey("Title") + suffix; });
    });
    return info;
}

std::string TestMovie::upperTitle() const {
    std::string t = stringForKey("Title");
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF. Conversion goes byte by byte, so it can't map multi-byte characters.
    for (char& ch : t) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return t;
}

void TestMovie::awakeFromInsert() {
    ManagedObject::awakeFromInsert();
    ++inserts;
    auto* ctx = managedObjectContext();
    // Inserting one movie therefore adds two objects to the context. The row is tied to the movie
    // through a Cascade relationship, so deleting the movie takes it along.
    auto row = ctx->insertNewObject("ItemDelegate");
    setRelatedObject(row.get(), "ItemDelegate");
}

void TestMovie::awakeFromFetch() {
    ManagedObject::awakeFromFetch();
    ++fetches;
    // A cache filled here must not make the object dirty.
    setValueForKey(Value("cached"), "Scratch");
}

void TestMovie::willSave() {
    ManagedObject::willSave();
    ++saves;
}

bool TestMovie::validateValue(Value& value, std::string_view key, StoreError* error) {
    // A RunningTime of -1 is refused and 0 passes. The error pointer may be null.
    if (key == "RunningTime" && value.integerValue() < 0) {
        if (error) *error = StoreError("Vantoria", 0, "RunningTime must not be negative");
        return false;
    }
    // The caller's value is changed in place: 10.5 becomes null, while 10 stays. This precedes the
    // base check so that the base judges the replaced value.
    if (key == "Rating" && value.doubleValue() > 10) value = Value();
    return ManagedObject::validateValue(value, key, error);
}

void TestMovie::didChangeValueForKey(std::string_view key) {
    ManagedObject::didChangeValueForKey(key);
    // Keys are copied into strings because a view may not outlive the call. Repeats are kept,
    // which makes this an ordered log.
    changedKeys.emplace_back(key);
}

const ClassInfo& TestCast::staticClassInfo() {
    static const ClassInfo& info =
        ClassInfo::define("TestCast", &ManagedObject::staticClassInfo(), [](ClassInfo& c) { c.factory<TestCast>(); });
    return info;
}

void TestCast::awakeFromFetch() {
    ManagedObject::awakeFromFetch();
    // Any other Role leaves actorNameWhenFetched empty, as does a credit without an actor.
    if (stringForKey("Role") != kReadsActorRole) return;
    if (ManagedObject* actor = relatedObject("Actor")) actorNameWhenFetched = actor->stringForKey("Name");
}

std::shared_ptr<const ManagedObjectModel> makeModel(int64_t version, const std::vector<std::string>& keyedTextTables) {
    TestMovie::staticClassInfo();
    TestCast::staticClassInfo();
    auto m = std::make_shared<ManagedObjectModel>(version);
    for (const std::string& table : keyedTextTables) m->addKeyedTextTable(table);
    // The arguments are entity, class name, parent and abstract flag. Entities below Item inherit
    // this link, but only TestMovie's insert hook fills it.
    m->addEntity("Item", "", "", true).addToOne("ItemDelegate", "ItemDelegate", "Item", DeleteRule::Cascade);
    m->addEntity("ItemDelegate")
        .addAttribute("UniqueID", AttributeType::Integer)
        .indexAttribute("UniqueID")
        // Also read over every row of the kind, from an index of the kind and the value.
        .indexAttributeByKind("UniqueID")
        .addToOne("Item", "Item", "ItemDelegate");
    m->addEntity("Collectible", "", "Item", true)
        .addAttribute("Title", AttributeType::String)
        .addAttribute("Index", AttributeType::Integer, Value(0))
        .indexAttribute("Title")
        .addToMany("Tags", "Tag", "Collectibles");
    m->addEntity("Movie", "TestMovie", "Collectible")
        .addAttribute("RunningTime", AttributeType::Integer)
        .indexAttribute("RunningTime")
        .addAttribute("SeenIt", AttributeType::Boolean, Value(false))
        .addAttribute("Rating", AttributeType::Double)
        .addAttribute("dateAdded", AttributeType::Date)
        .addAttribute("FormatRank", AttributeType::Data)
        .addTransientAttribute("Scratch", AttributeType::String)
        .addToMany("Casts", "Cast", "Movie", DeleteRule::Cascade)
        .addToMany("Stills", "Still", "Movie", DeleteRule::Cascade)
        .addToMany("Genres", "Genre", "Movies")
        .addToOne("Series", "Series", "Movies")
        .addToOne("Favourite", "Genre")  // no inverse
        .indexListing({"Series", "Title"});
    m->addEntity("Boxset", "", "Collectible").addAttribute("Notes", AttributeType::String);
    m->addEntity("Cast", "TestCast", "Item")
        .addAttribute("Rank", AttributeType::Integer)
        .addAttribute("Role", AttributeType::String)
        .addToOne("Movie", "Movie", "Casts")
        .addToOne("Actor", "Actor", "Casts")
        // The key column (shared with Still) is indexed with the kind: a list's links are read from that index.
        .indexRelationshipByKind("Movie");
    // Its key column is the casts' ("Movie" in the same table).
    m->addEntity("Still", "", "Item").addAttribute("Rank", AttributeType::Integer).addToOne("Movie", "Movie", "Stills");
    // Deny contrasts with the Cascade on a movie's Casts: credits go with their movie, but not
    // with their actor.
    m->addEntity("Actor", "", "Item")
        .addAttribute("Name", AttributeType::String)
        .addToMany("Casts", "Cast", "Actor", DeleteRule::Deny);
    m->addEntity("Genre", "", "Item")
        .addAttribute("Name", AttributeType::String)
        .addToMany("Movies", "Movie", "Genres");
    m->addEntity("Series", "", "Item")
        .addAttribute("Name", AttributeType::String)
        .addToMany("Movies", "Movie", "Series");
    m->addEntity("Tag", "", "Item")
        .addAttribute("Name", AttributeType::String)
        // Same name as Cast.Rank with another kind: gets a column of its own.
        .addAttribute("Rank", AttributeType::String)
        .addToMany("Collectibles", "Collectible", "Tags");
    m->addEntity("UserDefinedField")
        .addAttribute("MetaKey", AttributeType::String)
        .addAttribute("UniqueID", AttributeType::Integer);
    std::string error;
    // A schema mistake throws here, so a test stops at the model instead of failing later in the
    // store.
    if (!m->finalize(&error)) throw std::runtime_error(error);
    return m;
}

std::string freshStorePath(const std::string& name) {
    // One counter serves all names: a first call with "a" ends in a-1.sqlite and a second with "b"
    // in b-2.sqlite. Being atomic, it gives concurrent callers different numbers.
    static std::atomic<int> counter{0};
    const char* home = std::getenv("HOME");
    std::filesystem::path dir = std::filesystem::path(home ? home : "/tmp") / "stores";
    // SQLite doesn't create missing parent directories, so the folder must exist before a store
    // opens the path. The file itself isn't created here.
    std::filesystem::create_directories(dir);
    return (dir / (name + "-" + std::to_string(++counter) + ".sqlite")).string();
}

}  // namespace trovex::platform::storetest
