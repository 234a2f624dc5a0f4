// Filtering and sorting 100,000 in-memory objects, as the object store does for fetches over computed keys,
// beside hand-written baselines that know their data in advance.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/NamedOperations.h"
#include "platform/Predicate.h"
#include "platform/SortDescriptor.h"
#include "platform/TextFolding.h"

using namespace trovex::platform;

namespace {

constexpr size_t kObjects = 100000;

// Exposes the two plain members under the string keys Title and Year, so predicates and sort
// descriptors reach them by key, while the typed baselines read the values without any lookup.
class BenchMovie : public Object {
    TROVEX_CLASS_INFO
public:
    std::string title;
    int64_t year = 0;
};

// The static reference makes the definition run once, on the first call. The getter names must
// stay equal to the keys in the predicates, the descriptors and the dictionaries below.
const ClassInfo& BenchMovie::staticClassInfo() {
    static const ClassInfo& info = ClassInfo::define("BenchMovie", &Object::staticClassInfo(), [](ClassInfo& c) {
        c.factory<BenchMovie>();
        c.getter("Title", [](const BenchMovie& m) { return m.title; });
        c.getter("Year", [](const BenchMovie& m) { return m.year; });
    });
    return info;
}

// Parallel vectors: index i describes the same movie in each of them, which sortTypedRecords
// relies on when it joins titles[i] with years[i].
struct Data {
    std::vector<ObjectPtr> objects;
    std::vector<Value> dictionaries;
    std::vector<std::string> titles;
    std::vector<int64_t> years;
};

// Built on the first call and then shared read-only. The benchmarks call it before their timing
// loop, so building the data is not measured.
const Data& data() {
    static const Data d = [] {
        const char* words[] = {"the",           "road",  "night", "caf\u00e9", "house",       "dark",
                               "\u00e9t\u00e9", "river", "Disc",  "king",      "Stra\u00dfe", "star",
                               "blue",          "last",  "city",  "war",       "love",        "fire"};
        // The fixed seed repeats the same number sequence in each run. Adding, removing or moving
        // a draw in the loop changes the titles and years that follow it.
        std::mt19937 rng(42);
        std::uniform_int_distribution<size_t> word(0, std::size(words) - 1);
        std::uniform_int_distribution<int> count(2, 5), number(1, 40), year(1930, 2024);
        Data out;
        for (size_t i = 0; i < kObjects; ++i) {
            std::string title;
            int n = count(rng);
            for (int k = 0; k < n; ++k) {
                if (k) title += ' ';
                std::string w = words[word(rng)];
                // The cast matters because std::toupper is undefined for negative char values. In
                // the default C locale only ASCII letters change, so "café" becomes "Café" but a
                // leading "é" stays lower case.
                if (k == 0) w[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(w[0])));
                title += w;
            }
            // Rows 0, 7, 14 and so on end in a number from 1 to 40, which gives the title orders
            // digits to compare as well as words.
            if (i % 7 == 0) title += " " + std::to_string(number(rng));
            auto m = std::make_shared<BenchMovie>();
            m->title = title;
            m->year = year(rng);
            out.objects.push_back(m);
            out.dictionaries.push_back(Value(Value::Dictionary{{"Title", title}, {"Year", m->year}}));
            out.titles.push_back(title);
            out.years.push_back(m->year);
        }
        return out;
    }();
    return d;
}

void BM_ContainsCD_Predicate_Objects(benchmark::State& state) {
    const Data& d = data();
    // Parsed once outside the loop, so only evaluation is timed. The [cd] option asks for a match
    // that ignores case and diacritics, which lets CAFE find "Café".
    Predicate p = *Predicate::parse("Title CONTAINS[cd] %@", {"CAFE"});
    for (auto _ : state) {
        size_t hits = 0;
        // The result adds 0 or 1 to the count. Wrapping each object in a Value happens inside the
        // timed loop and is part of the cost.
        for (const ObjectPtr& o : d.objects) hits += p.evaluate(Value(o));
        // Keeps the compiler from dropping the whole loop because its count is otherwise unused.
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * d.objects.size()));
}

void BM_ContainsCD_Predicate_Dictionaries(benchmark::State& state) {
    const Data& d = data();
    Predicate p = *Predicate::parse("Title CONTAINS[cd] %@", {"CAFE"});
    for (auto _ : state) {
        size_t hits = 0;
        // The elements are already Values, so unlike the object run nothing is wrapped per item.
        for (const Value& v : d.dictionaries) hits += p.evaluate(v);
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * d.dictionaries.size()));
}

// Baseline: texts folded once beforehand, a plain std::search per text.
void BM_ContainsCD_Baseline_PrefoldedSearch(benchmark::State& state) {
    const Data& d = data();
    std::vector<std::string> folded;
    for (const std::string& t : d.titles) folded.push_back(TextFolding::prepared(t, true, true));
    // The needle must be folded with the same two flags as the texts, or the byte search would
    // compare differently prepared strings.
    std::string needle = TextFolding::prepared("CAFE", true, true);
    for (auto _ : state) {
        size_t hits = 0;
        for (const std::string& t : folded)
            hits += std::search(t.begin(), t.end(), needle.begin(), needle.end()) != t.end();
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * folded.size()));
}

void BM_SortTwoKeys_Descriptors_Objects(benchmark::State& state) {
    const Data& d = data();
    // Title decides first and the larger year comes first among equal titles, the same two keys as
    // in sortTypedRecords.
    std::vector<SortDescriptor> descriptors{SortDescriptor("Title", true, "alphaNumericCompare:"),
                                            SortDescriptor("Year", false, "compare:")};
    for (auto _ : state) {
        // The sort works in place, so each pass needs a fresh unsorted copy; otherwise later
        // passes would sort sorted input. The copy is made with the clock stopped.
        state.PauseTiming();
        std::vector<ObjectPtr> objects = d.objects;
        state.ResumeTiming();
        sortObjects(objects, descriptors);
        benchmark::DoNotOptimize(objects.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * d.objects.size()));
}

// Sorts typed records (title, year descending) with std::stable_sort and the given title order.
template <class TitleCompare>
void sortTypedRecords(benchmark::State& state, TitleCompare compareTitles) {
    const Data& d = data();
    // Holds a pointer to the title, so moving a record during the sort copies no text. The
    // pointers stay valid because the shared data is const and lives until the program ends.
    struct Record {
        const std::string* title;
        int64_t year;
    };
    std::vector<Record> base;
    for (size_t i = 0; i < d.titles.size(); ++i) base.push_back({&d.titles[i], d.years[i]});
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<Record> records = base;
        state.ResumeTiming();
        // compareTitles must return a negative, zero or positive number. For two "Dark" records
        // from 1950 and 1990 it gives 0, so 1990 goes first. Records equal in both keys compare
        // false either way and keep their original order.
        std::stable_sort(records.begin(), records.end(), [&](const Record& a, const Record& b) {
            int c = compareTitles(*a.title, *b.title);
            if (c != 0) return c < 0;
            return a.year > b.year;
        });
        benchmark::DoNotOptimize(records.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * base.size()));
}

// Baseline: typed records, plain byte comparison of titles, std::stable_sort.
void BM_SortTwoKeys_Baseline_StableSort(benchmark::State& state) {
    // Bytes are compared from the left, so "Road 10" sorts before "Road 9" because '1' is less
    // than '9'.
    sortTypedRecords(state, [](const std::string& a, const std::string& b) { return a.compare(b); });
}

// The pairwise program order with std::stable_sort, to show what collation keys save.
void BM_SortTwoKeys_PairwiseAlphaNumeric(benchmark::State& state) {
    sortTypedRecords(state, [](const std::string& a, const std::string& b) { return alphaNumericCompare(a, b); });
}

}  // namespace

BENCHMARK(BM_ContainsCD_Predicate_Objects)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContainsCD_Predicate_Dictionaries)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContainsCD_Baseline_PrefoldedSearch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortTwoKeys_Descriptors_Objects)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortTwoKeys_Baseline_StableSort)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortTwoKeys_PairwiseAlphaNumeric)->Unit(benchmark::kMillisecond);

// Supplies main, which reads the library's command-line flags, such as --benchmark_filter, and
// runs the benchmarks registered above.
BENCHMARK_MAIN();
