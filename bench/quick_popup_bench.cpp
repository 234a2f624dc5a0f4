// The quick-search popup's candidate filter, per keystroke, over the titles of a collection (100,000 by default):
// the popup's own `filterList` — every root item of the document as candidates, the popup's word predicate on
// "outlineTitle" until five match, the five sorted by title — beside the same ICU regular expression run over the
// plain title strings. Fastest of five runs per keystroke.
//
//   bench_quick_popup_bench [movies]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "BenchDatabase.h"
#include "BenchSupport.h"
#include "core/browse/CBQuickSearch.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/online/CBQuickInstantSearch.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "platform/SortDescriptor.h"
#include "platform/Text.h"

using namespace trovex;

namespace {

constexpr int kRuns = 5;

double fastest(const std::function<void()>& fn) { return bench::fastestOf(kRuns, fn); }

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    const std::string folder =
        (std::filesystem::temp_directory_path() / ("trovex-quick-popup-bench-" + std::to_string(count))).string();
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    platform::UserDefaults::resetStandardForTesting(folder);
    CBMovieModel::registerClasses();
    std::printf("quick-search popup over %d movies\n", count);

    CBApplication application{"bench"};
    CBMovieApplicationDelegate delegate{std::make_shared<CBMovieRegistryRows>(), application};
    std::shared_ptr<CBDocument> document = bench::newBenchDatabase(application, delegate, folder);
    platform::ManagedObjectContext& context = *document->managedObjectContext();
    std::vector<std::string> titles;
    for (int i = 0; i < count; ++i) {
        auto movie = std::dynamic_pointer_cast<CBMovie>(CBItem::newObjectWithEntityName("Movie", &context));
        movie->setTitle(bench::titleOf(i));
        titles.push_back(movie->title());
        if ((i + 1) % 5000 == 0) (void)document->saveDocument();
    }
    (void)document->saveDocument();

    // What the main window answers when its list is sorted by title and no collection tab narrows it.
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    seams.quickSearchPredicate = [](const std::string& text) {
        return CBQuickSearch::wordPredicate("outlineTitle", text);
    };
    seams.currentSortDescriptors = [](int32_t) {
        return std::optional<std::vector<platform::SortDescriptor>>({platform::SortDescriptor("Title")});
    };
    CBQuickInstantSearch popup(*document, delegate);

    // The keystrokes of "river", then a text no title holds (every candidate tried).
    for (const std::string text : {"r", "ri", "riv", "rive", "river", "zqx"}) {
        size_t shown = 0;
        double filter = fastest([&] {
            std::vector<platform::ManagedObjectPtr> list;
            popup.filterList(list, text);
            shown = list.size();
        });
        auto regex = platform::Text::Regex::compile(".*\\b" + platform::Text::escapedPatternForString(text) + ".*",
                                                    {.caseInsensitive = true});
        size_t matched = 0;
        double plain = fastest([&] {
            matched = 0;
            for (const std::string& title : titles) matched += regex->matches(title) ? 1 : 0;
        });
        std::printf("  \"%s\": popup %zu shown %.1f ms | regex over plain titles %zu matched %.1f ms (%.2fx)\n",
                    text.c_str(), shown, filter * 1e3, matched, plain * 1e3, filter / plain);
    }
    seams.quickSearchPredicate = nullptr;
    seams.currentSortDescriptors = nullptr;
    std::printf("  (peak memory %ld MB)\n", bench::peakMegabytes());
    document->close();
    document.reset();
    std::filesystem::remove_all(folder);
    return 0;
}
