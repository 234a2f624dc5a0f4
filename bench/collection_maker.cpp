// Makes a collection (a database package) of many movies for measuring the program as a person starts it: each
// movie has a title, a release year, a director of 2,000 and three of 30 genres, with its search text, as the
// main window's benchmark makes them, in the collection's first collection as the program's adds put them (an
// opening would otherwise move every movie into it first, reading and saving them all). Used by
// bench/open_collection_e2e.sh.
//
//   bench_collection_maker <package.tqbx> [movies]   (default 100,000; the settings go to $HOME as usual)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/model/CBCollection.h"
#include "core/model/CBItem.h"
#include "core/moviemodel/CBCreditPerson.h"
#include "core/moviemodel/CBMovie.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "core/support/CBProductNames.h"
#include "core/support/CBResources.h"
#include "platform/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"

using namespace trovex;
using platform::Value;

namespace {

constexpr int kGenres = 30;
constexpr int kGenresPerMovie = 3;
constexpr int kDirectors = 2000;

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <package.tqbx> [movies]\n", argv[0]);
        return 2;
    }
    const std::string package = argv[1];
    const int movies = argc > 2 ? std::atoi(argv[2]) : 100000;
    platform::UserDefaults::setStandardFolderName(std::string(CBProductNames::kApplicationSupportFolderName));
    if (!CBApplicationDelegate::registerDefaultsList(platform::UserDefaults::standard(),
                                                     CBResources::defaultsListPath())
             .ok)
        return 1;
    CBApplication application{"collection-maker"};
    CBMovieApplicationDelegate delegate{std::make_shared<CBMovieRegistryRows>(), application};
    delegate.init();
    delegate.awakeFromNib();

    CBDocumentError error;
    if (!delegate.newDBWithFilePath(package, &error)) {
        std::fprintf(stderr, "cannot make %s: %s\n", package.c_str(), error.message.c_str());
        return 1;
    }
    std::shared_ptr<CBDocument> document = application.documents().front();
    platform::ManagedObjectContext* context = document->managedObjectContext().get();
    std::vector<platform::ManagedObjectPtr> keep = document->getCollections();
    auto* collection = keep.empty() ? nullptr : dynamic_cast<CBCollection*>(keep.front().get());
    if (!collection) {
        std::fprintf(stderr, "%s has no collection to put the movies in\n", package.c_str());
        return 1;
    }
    std::vector<platform::ManagedObject*> genres;
    for (int i = 0; i < kGenres; ++i) {
        keep.push_back(
            CBItem::objectWithEntityName("Genre", "DisplayName", Value("Genre " + std::to_string(i)), context));
        genres.push_back(keep.back().get());
    }
    std::vector<CBCreditPerson*> directors;
    for (int i = 0; i < kDirectors; ++i) {
        keep.push_back(CBItem::objectWithEntityName("CreditPerson", "DisplayName",
                                                    Value("Director " + std::to_string(i)), context));
        directors.push_back(dynamic_cast<CBCreditPerson*>(keep.back().get()));
    }
    auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < movies; ++i) {
        platform::ManagedObjectPtr object = CBItem::newObjectWithEntityName("Movie", context);
        auto* movie = dynamic_cast<CBMovie*>(object.get());
        movie->setTitle(bench::titleOf(i));
        movie->setCollection(collection);
        movie->setMovieReleaseYear(std::to_string(1950 + i % 70));
        movie->addCrew(directors[static_cast<size_t>((i * 7) % kDirectors)], 1);
        for (int g = 0; g < kGenresPerMovie; ++g) movie->addRelatedObject(genres[(i + g * 7) % kGenres], "Genres");
        movie->updateSearchField();
        if ((i + 1) % 5000 == 0 && !document->saveDocument()) return 1;
    }
    if (!document->saveDocument()) return 1;
    // Every movie has its search text: the opening rebuilds none.
    document->setPreference(Value(true), "kCheckForOldSearchStrings");
    std::printf("made %d movies in %.1f s: %s\n", movies, bench::seconds(started), package.c_str());
    document->close();
    return 0;
}
