// Movie XML benchmark: 20,000 varied movies (credits, discs with episodes, genres, user-defined values) written
// to the XML file form, and the file loaded into an empty database by the import's pass (query type 12, chunks
// saved as they finish), in a fresh process so that its peak memory is its own; beside each, a libxml2 baseline
// in the same run: the same elements written with the text writer, and the same file read with the reader API
// doing nothing else.
//
//   bench_movie_xml_bench [movies]
//
// For profiling one phase: TROVEX_BENCH_KEEP_FILE=path keeps the written file there, and
// TROVEX_BENCH_IMPORT_FILE=path skips making and writing and only imports that file; TROVEX_BENCH_KEEP_STORE=path
// keeps a copy of the imported database there.
#include <libxml/xmlreader.h>
#include <libxml/xmlwriter.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "core/exchange/CBXMLImport.h"
#include "core/model/CBItem.h"
#include "core/model/CBModelEnvironment.h"
#include "core/model/CBUserDefinedField.h"
#include "core/model/CBUserDefinedFields.h"
#include "core/model/transformers/CBValueTransformers.h"
#include "core/moviemodel/CBActor.h"
#include "core/moviemodel/CBCreditPerson.h"
#include "core/moviemodel/CBDisc.h"
#include "core/moviemodel/CBEpisode.h"
#include "core/moviemodel/CBLookupItemMovie.h"
#include "core/moviemodel/CBMovie.h"
#include "core/moviemodel/CBMovieModel.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "core/registry/CBRegistries.h"
#include "platform/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/xml/XmlDocument.h"

using namespace trovex;
using platform::ManagedObjectContext;
using platform::ManagedObjectPtr;
using platform::Value;

namespace {

using bench::peakMegabytes;
using bench::processorSeconds;
using bench::seconds;

// One step of the text writer's replay of the written file.
struct Event {
    enum Kind { Start, Attribute, Text, End } kind;
    std::string name;
    std::string value;
};

std::vector<Event> eventsOf(const std::string& path) {
    std::vector<Event> events;
    xmlTextReaderPtr reader = xmlReaderForFile(path.c_str(), nullptr, 0);
    while (reader && xmlTextReaderRead(reader) == 1) {
        int type = xmlTextReaderNodeType(reader);
        auto text = [](const xmlChar* t) { return t ? std::string(reinterpret_cast<const char*>(t)) : std::string(); };
        if (type == XML_READER_TYPE_ELEMENT) {
            bool empty = xmlTextReaderIsEmptyElement(reader);
            events.push_back({Event::Start, text(xmlTextReaderConstName(reader)), {}});
            while (xmlTextReaderMoveToNextAttribute(reader) == 1)
                events.push_back(
                    {Event::Attribute, text(xmlTextReaderConstName(reader)), text(xmlTextReaderConstValue(reader))});
            if (empty) events.push_back({Event::End, {}, {}});
        } else if (type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_CDATA) {
            events.push_back({Event::Text, {}, text(xmlTextReaderConstValue(reader))});
        } else if (type == XML_READER_TYPE_END_ELEMENT) {
            events.push_back({Event::End, {}, {}});
        }
    }
    if (reader) xmlFreeTextReader(reader);
    return events;
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 20000;
    const char* importOnly = std::getenv("TROVEX_BENCH_IMPORT_FILE");
    // The import's own process works in a folder of its own: the file it reads lies in the maker's.
    const std::string folder =
        (std::filesystem::temp_directory_path() / (importOnly ? "trovex-movie-xml-import" : "trovex-movie-xml-bench"))
            .string();
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    platform::UserDefaults::resetStandardForTesting(folder);
    CBMovieModel::registerClasses();
    registerValueTransformers();
    CBRegistries registries{std::make_shared<CBMovieRegistryRows>()};
    registries.initXMLParsingMetadata();
    registries.initFieldNameMetadata();
    CBModelEnvironment::setRegistries(&registries);
    CBUserDefinedFields fields;
    CBModelEnvironment::setUserDefinedFields(&fields);
    CBModelEnvironment::setCurrentQueryTypeProvider([] { return CBQueryType::ImportFile; });

    const std::string file = importOnly ? std::string(importOnly) : folder + "/movies.xml";
    std::string out;
    auto started = std::chrono::steady_clock::now();
    double processorStarted = 0, exportSeconds = 0, exportProcessor = 0, writerSeconds = 0, writerProcessor = 0;
    if (!importOnly) {
        // ---- The collection ----
        auto source = bench::openMovieStore(folder + "/source.sqlite");
        std::vector<ManagedObjectPtr> keep;
        started = std::chrono::steady_clock::now();
        std::vector<CBMovie*> movies = bench::makeVariedMovies(*source, fields, count, keep);
        if (!source->save(nullptr)) {
            std::fprintf(stderr, "saving the collection failed\n");
            return 1;
        }
        std::printf("made %d movies in %.2f s\n", count, seconds(started));

        // ---- Export ----
        started = std::chrono::steady_clock::now();
        processorStarted = processorSeconds();
        out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<movieinfo><movielist>";
        out.reserve(static_cast<size_t>(count) * 6000);
        for (CBMovie* movie : movies) movie->exportXMLToString(out, false);
        out += "</movielist></movieinfo>\n";
        if (FILE* f = std::fopen(file.c_str(), "wb")) {
            std::fwrite(out.data(), 1, out.size(), f);
            std::fclose(f);
        }
        if (const char* keep = std::getenv("TROVEX_BENCH_KEEP_FILE"))
            std::filesystem::copy_file(file, keep, std::filesystem::copy_options::overwrite_existing);
        exportSeconds = seconds(started);
        exportProcessor = processorSeconds() - processorStarted;

        std::vector<Event> events = eventsOf(file);
        started = std::chrono::steady_clock::now();
        processorStarted = processorSeconds();
        xmlBufferPtr buffer = xmlBufferCreate();
        xmlTextWriterPtr writer = xmlNewTextWriterMemory(buffer, 0);
        xmlTextWriterStartDocument(writer, nullptr, "UTF-8", nullptr);
        auto x = [](const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); };
        for (const Event& e : events) {
            switch (e.kind) {
                case Event::Start: xmlTextWriterStartElement(writer, x(e.name)); break;
                case Event::Attribute: xmlTextWriterWriteAttribute(writer, x(e.name), x(e.value)); break;
                case Event::Text: xmlTextWriterWriteString(writer, x(e.value)); break;
                case Event::End: xmlTextWriterFullEndElement(writer); break;
            }
        }
        xmlTextWriterEndDocument(writer);
        xmlFreeTextWriter(writer);
        if (FILE* f = std::fopen((folder + "/baseline.xml").c_str(), "wb")) {
            std::fwrite(xmlBufferContent(buffer), 1, static_cast<size_t>(xmlBufferLength(buffer)), f);
            std::fclose(f);
        }
        xmlBufferFree(buffer);
        writerSeconds = seconds(started);
        writerProcessor = processorSeconds() - processorStarted;
    }

    if (!importOnly) {
        std::printf("export %d movies: %.3f s = %.0f movies/s; baseline text writer %.3f s = %.0f movies/s (%.1fx)\n",
                    count, exportSeconds, count / exportSeconds, writerSeconds, count / writerSeconds,
                    exportSeconds / writerSeconds);
        std::printf("processor time: export %.3f s, baseline writer %.3f s (%.1fx); peak memory %ld MB\n",
                    exportProcessor, writerProcessor, exportProcessor / writerProcessor, peakMegabytes());
        std::fflush(stdout);
        // The import runs in a fresh process, so its peak memory is its own, not the made collection's.
        std::string command = "TROVEX_BENCH_IMPORT_FILE='" + file + "' '" +
                              std::filesystem::read_symlink("/proc/self/exe").string() + "' " + std::to_string(count);
        int status = std::system(command.c_str());
        CBModelEnvironment::setUserDefinedFields(nullptr);
        CBModelEnvironment::setRegistries(nullptr);
        std::filesystem::remove_all(folder);
        return status == 0 ? 0 : 1;
    }

    // ---- Import into an empty database, through the import's own pass ----
    auto target = bench::openMovieStore(folder + "/target.sqlite");
    CBUserDefinedFields targetFields;
    CBModelEnvironment::setUserDefinedFields(&targetFields);
    std::fflush(stdout);
    // The loader names hooks that are not built yet on the console, once each; keep the figures readable.
    std::FILE* quiet = std::freopen("/dev/null", "w", stderr);
    started = std::chrono::steady_clock::now();
    processorStarted = processorSeconds();
    struct Ending : CBXMLImportDelegate {
        std::string error;
        void updateXMLImportProgress(const Value::Dictionary&) override {}
        bool shouldCancelXMLImport() override { return false; }
        void XMLImportDone() override {}
        void XMLImportErrorEncountered(const std::string& message) override { error = message; }
    } ending;
    CBXMLImport::Target where;
    where.coordinator = target->coordinator();
    where.collectibleEntityName = "Movie";
    CBXMLImport pass(file, "", "movie", where);
    pass.setDelegate(&ending);
    pass.startImport(static_cast<uint64_t>(count));
    pass.waitUntilDone();
    if (!ending.error.empty()) std::printf("reading the file failed: %s\n", ending.error.c_str());
    const uint64_t loaded = pass.processedItems() - pass.unreadableItems() - pass.unsavedItems();
    const bool saved = pass.unsavedItems() == 0;
    double importSeconds = seconds(started);
    double importProcessor = processorSeconds() - processorStarted;
    (void)quiet;
    // The persons and genres are shared: an import that stops finding them makes new ones for every movie.
    std::printf("after the import: %zu movies, %zu actors, %zu crew persons, %zu genres\n",
                target->countForFetchRequest(platform::FetchRequest("Movie")),
                target->countForFetchRequest(platform::FetchRequest("Actor")),
                target->countForFetchRequest(platform::FetchRequest("CreditPerson")),
                target->countForFetchRequest(platform::FetchRequest("Genre")));

    started = std::chrono::steady_clock::now();
    processorStarted = processorSeconds();
    xmlTextReaderPtr reader = xmlReaderForFile(file.c_str(), nullptr, 0);
    long nodes = 0;
    while (reader && xmlTextReaderRead(reader) == 1) ++nodes;
    if (reader) xmlFreeTextReader(reader);
    double readerSeconds = seconds(started);
    double readerProcessor = processorSeconds() - processorStarted;

    std::printf("file: %.1f MB, %ld reader nodes\n", static_cast<double>(std::filesystem::file_size(file)) / 1e6,
                nodes);
    std::printf("import %llu movies%s: %.3f s = %.0f movies/s; baseline reader %.3f s = %.0f movies/s (%.1fx)\n",
                static_cast<unsigned long long>(loaded), saved ? "" : " (a save failed)", importSeconds,
                static_cast<double>(loaded) / importSeconds, readerSeconds, count / readerSeconds,
                importSeconds / readerSeconds);
    std::printf("processor time: import %.3f s, baseline reader %.3f s (%.1fx); peak memory %ld MB\n", importProcessor,
                readerProcessor, importProcessor / readerProcessor, peakMegabytes());
    // For comparing the stores two versions of the import make: TROVEX_BENCH_KEEP_STORE=path keeps a copy.
    if (const char* keepStore = std::getenv("TROVEX_BENCH_KEEP_STORE")) {
        for (const char* part : {"", "-wal"})
            if (std::filesystem::exists(folder + "/target.sqlite" + part))
                std::filesystem::copy_file(folder + "/target.sqlite" + part, std::string(keepStore) + part,
                                           std::filesystem::copy_options::overwrite_existing);
    }
    CBModelEnvironment::setUserDefinedFields(nullptr);
    CBModelEnvironment::setRegistries(nullptr);
    std::filesystem::remove_all(folder);
    return 0;
}
