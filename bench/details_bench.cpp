// Details pane benchmark: one movie's page (its template input document, the Flex stylesheet and the search-term
// marking) for the rich and the minimal test movie, beside libxslt applying the same stylesheet to the same
// document in the same run (parse, transform, write). Then movies with very long values (a title of one unbroken
// word, notes of many lines or many words, up to an 11 MB title): the time to make the page and the time the
// details view (offscreen unless QT_QPA_PLATFORM says otherwise) takes to show and lay it out whole, and the page's
// size, which stay bounded however long the value.
//
//   bench_details_bench [renders]
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QTextDocument>

#include <libxml/parser.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "core/browse/CBDetailsRenderer.h"
#include "core/browse/CBTemplateManager.h"
#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/model/CBModelEnvironment.h"
#include "core/moviemodel/CBMovie.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "core/support/CBResources.h"
#include "platform/UserDefaults.h"
#include "platform/xml/XmlDocument.h"
#include "trovex/BuildPaths.h"
#include "ui/browse/CBDetailsBrowser.h"

using namespace trovex;

namespace {

using Clock = std::chrono::steady_clock;

double milliseconds(Clock::time_point since) {
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

struct Figures {
    double median = 0;
    double p95 = 0;
};

// Takes a copy because it sorts. times must hold at least one value. With 300 times the median is
// index 150 and p95 is index 300 * 95 / 100 = 285; with a single time both are index 0.
Figures figures(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times[std::min(times.size() - 1, times.size() * 95 / 100)]};
}

// Loads each movie of the fixture into the context and returns the last one, or null when none was
// read. The pointer returned owns nothing.
CBMovie* importMovie(platform::ManagedObjectContext& context, CBMovieApplicationDelegate& delegate,
                     const std::string& fixture) {
    // The slash at the end is needed, as the fixture's name is appended to this directly.
    std::string folder = std::string(TROVEX_SOURCE_DIR) + "/tests/fixtures/details/";
    // The import folder and the query type are state shared by the whole program. Both are set for
    // the time of the import and put back below, so the rendering that follows does not run as an
    // import.
    CBModelEnvironment::setImportFolderProvider([folder] { return std::optional<std::string>(folder); });
    delegate.setCurrentQueryType(CBQueryType::ImportFile);
    CBMovie* last = nullptr;
    std::string error;
    (void)platform::xml::forEachElementInFile(
        folder + fixture, "movieinfo/movielist/movie",
        [&](platform::xml::XmlNode element) {
            auto movie = std::dynamic_pointer_cast<CBMovie>(CBItem::newObjectWithEntityName("Movie", &context));
            // Set before the values are loaded, so that it is in force while they are.
            movie->setShouldOverrideExistingValues(true);
            movie->loadFromXMLRootItemNode(element, CBQueryType::ImportFile);
            movie->saveCovers(folder);
            last = movie.get();
            return true;
        },
        &error);
    delegate.setCurrentQueryType(CBQueryType{0});
    CBModelEnvironment::setImportFolderProvider(nullptr);
    return last;
}

}  // namespace

int main(int argc, char** argv) {
    int renders = argc > 1 ? std::atoi(argv[1]) : 300;
    std::string folder = (std::filesystem::temp_directory_path() / "trovex-details-bench").string();
    // Clears what a run that stopped early may have left, so the new database is made in an empty
    // folder.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    (void)platform::UserDefaults::resetStandardForTesting(folder);
    (void)CBApplicationDelegate::registerDefaultsList(platform::UserDefaults::standard(),
                                                      CBResources::defaultsListPath());
    // The template and its variant are chosen after the defaults are registered and before the
    // template manager is asked for the details template below.
    platform::UserDefaults::standard().setObject(platform::Value("Flex"), "kPreferencesDefaultDetailTemplate");
    platform::UserDefaults::standard().setObject(platform::Value("Dark"), "kPreferencesDefaultDetailTemplateVariant");

    CBApplication application{"bench"};
    CBMovieApplicationDelegate delegate{std::make_shared<CBMovieRegistryRows>(), application};
    delegate.init();
    delegate.awakeFromNib();
    CBDocumentError error;
    if (!delegate.newDBWithFilePath(folder + "/Bench.tqbx", &error)) {
        std::fprintf(stderr, "cannot make the database: %s\n", error.message.c_str());
        return 1;
    }
    std::shared_ptr<CBDocument> document = application.documents().front();
    platform::ManagedObjectContext& context = *document->managedObjectContext();

    CBTemplateManager templates;
    const std::shared_ptr<const CBTemplateSubItem>& variant = templates.detailsTemplate();
    if (!variant) {
        std::fprintf(stderr, "no details template\n");
        return 1;
    }
    const CBTemplateItem& item = *variant->parent();
    std::string xslPath = item.basePath() + "/" + item.xslFile();
    // Parsed once, outside the timed part, and used for every baseline run. The libxslt figure
    // therefore holds no stylesheet parsing.
    xsltStylesheetPtr raw = xsltParseStylesheetFile(reinterpret_cast<const xmlChar*>(xslPath.c_str()));

    std::printf("%-8s %28s %28s %8s\n", "movie", "render median / p95 (ms)", "libxslt median / p95 (ms)", "ratio");
    for (const char* fixture : {"rich.xml", "minimal.xml"}) {
        CBMovie* movie = importMovie(context, delegate, fixture);
        // One renderer serves all renders of a movie, so whatever it keeps between calls is
        // reused. The first render is counted like the others.
        CBDetailsRenderer renderer;
        std::vector<double> ours;
        std::vector<double> baseline;
        for (int i = 0; i < renders; ++i) {
            Clock::time_point start = Clock::now();
            std::optional<CBDetailsPage> page = renderer.render(*movie, *variant, "lantern");
            // The time is taken before the page is checked and while it still exists, so
            // destroying it is not counted.
            ours.push_back(milliseconds(start));
            if (!page) return 1;

            // Built before the clock is started again. The baseline begins with a finished input
            // document, whereas render() is given only the movie and is timed whole.
            std::string input = *movie->templateInputDocument({item.basePath(), item.xslFile(), variant->cssFile()});
            start = Clock::now();
            // The baseline is three steps: parse the text, apply the stylesheet, write the result
            // as a string. XML_PARSE_NONET keeps the parser from fetching anything over the
            // network, which would also upset the times.
            xmlDocPtr doc =
                xmlReadMemory(input.data(), static_cast<int>(input.size()), nullptr, nullptr, XML_PARSE_NONET);
            xmlDocPtr result = xsltApplyStylesheet(raw, doc, nullptr);
            xmlChar* bytes = nullptr;
            int length = 0;
            (void)xsltSaveResultToString(&bytes, &length, result, raw);
            // Taken before the three frees, so cleaning up is not part of the baseline. The caller
            // owns the string and both documents and has to free them in every round, or memory
            // would grow with the number of renders.
            baseline.push_back(milliseconds(start));
            xmlFree(bytes);
            xmlFreeDoc(result);
            xmlFreeDoc(doc);
        }
        Figures a = figures(ours);
        Figures b = figures(baseline);
        // The ratio is that of the medians: 6 ms against 4 ms prints 1.50x, and a value below 1
        // means render() was the faster.
        std::printf("%-8s %18.2f / %6.2f %18.2f / %6.2f %7.2fx\n", fixture, a.median, a.p95, b.median, b.p95,
                    a.median / b.median);
    }
    // Freed only here because both movies' baselines use it.
    xsltFreeStylesheet(raw);

    // Long values: made into a page and shown in the details view, laid out whole.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Widgets need a QApplication, and Qt reads the platform variable while constructing it, so
    // the variable is set just before. The timings above need no widget and run without it.
    QApplication qt(argc, argv);
    ui::CBDetailsBrowser view;
    // A fixed size gives every case the same width to wrap its text to, which keeps the layout
    // times comparable.
    view.resize(700, 900);
    view.show();
    // key is the movie's attribute that takes the value; name is only the label printed in the
    // table.
    struct LongValue {
        const char* name;
        const char* key;
        std::string value;
    };
    // Reserves the full length first, so that building a value does not copy it again and again as
    // it grows: "word " a million times is 5,000,000 bytes.
    auto repeated = [](const std::string& part, size_t count) {
        std::string out;
        out.reserve(part.size() * count);
        for (size_t i = 0; i < count; ++i) out += part;
        return out;
    };
    // The titles offer no space to break a line at, the notes have very many short lines or words,
    // and the plot has long lines with markup between them: 20,000 times 1,004 bytes, about 20 MB.
    const LongValue cases[] = {
        {"title, one word of 300,000 letters", "Title", std::string(300000, 'a')},
        {"title, one word of 1,000,000 letters", "Title", std::string(1000000, 'a')},
        {"title, one word of 11,000,000 letters", "Title", std::string(11000000, 'a')},
        {"notes, 100,000 lines", "Notes", repeated("line\n", 100000)},
        {"notes, 1,000,000 words", "Notes", repeated("word ", 1000000)},
        {"plot, 20,000 lines of 1,000 letters", "Plot", repeated(std::string(1000, 'p') + "<br>", 20000)},
    };
    std::printf("\n%-40s %12s %12s %12s\n", "long value", "page (ms)", "shown (ms)", "page (KB)");
    // The minimal movie is imported afresh so that the long value makes up nearly all of the page.
    CBMovie* movie = importMovie(context, delegate, "minimal.xml");
    for (const LongValue& c : cases) {
        // The old value is kept and put back at the end of the round. Without that, the notes and
        // plot cases would still carry the title of 11,000,000 letters.
        platform::Value before = movie->valueForKey(c.key);
        movie->setValueForKey(platform::Value(c.value), c.key);
        // A new renderer for each case, so that no case gains from what an earlier one left in it.
        CBDetailsRenderer renderer;
        std::string why;
        Clock::time_point start = Clock::now();
        std::optional<CBDetailsPage> page = renderer.render(*movie, *variant, "", &why);
        double made = milliseconds(start);
        if (!page) {
            std::printf("%-40s no page: %s\n", c.name, why.c_str());
            return 1;
        }
        start = Clock::now();
        // Showing the page does not by itself lay out all of it. Asking for the document's size
        // makes Qt finish the layout to the end, and grab() paints the view, so both are within
        // the time shown.
        view.showDetailsPage(*page);
        (void)view.document()->documentLayout()->documentSize();
        (void)view.grab();
        double shown = milliseconds(start);
        // The size is in whole kilobytes, rounded down: 2,500 bytes print as 2.
        std::printf("%-40s %12.1f %12.1f %12zu\n", c.name, made, shown, page->html.size() / 1024);
        movie->setValueForKey(before, c.key);
    }
    // The document is closed before its folder is removed, as its database lies in there.
    document->close();
    std::filesystem::remove_all(folder);
    return 0;
}
