// Our templates render every field of a rich movie, and a minimal one, into pages the rich-text view shows
// under the loading rules; golden pages keep their form.

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <filesystem>
#include <regex>
#include <set>

#include "DetailsTestSupport.h"
#include "core/browse/CBDetailsRenderer.h"
#include "core/model/CBLinkMovie.h"
#include "core/moviemodel/CBDisc.h"
#include "core/support/CBResources.h"
#include "platform/UserDefaults.h"
#include "support/TestFiles.h"
#include "trovex/BuildPaths.h"

namespace trovex::browsetest {
namespace {

// What a page holds once libxml2's HTML parser has read it: its text and its addresses.
struct ParsedPage {
    bool parsed = false;
    std::string text;
    std::vector<std::string> images;  // img src
    std::vector<std::string> links;   // a href
    std::vector<std::string> styles;  // link href
};

void collect(xmlNodePtr node, ParsedPage& page) {
    for (xmlNodePtr child = node; child; child = child->next) {
        if (child->type == XML_TEXT_NODE && child->content) page.text += reinterpret_cast<const char*>(child->content);
        if (child->type == XML_ELEMENT_NODE) {
            auto attribute = [&](const char* name) {
                xmlChar* value = xmlGetProp(child, reinterpret_cast<const xmlChar*>(name));
                std::string out = value ? reinterpret_cast<const char*>(value) : "";
                xmlFree(value);
                return out;
            };
            std::string tag = reinterpret_cast<const char*>(child->name);
            if (tag == "img") page.images.push_back(attribute("src"));
            if (tag == "a") page.links.push_back(attribute("href"));
            if (tag == "link") page.styles.push_back(attribute("href"));
            if (tag == "br" || tag == "tr" || tag == "p") page.text += "\n";
            collect(child->children, page);
        }
    }
}

ParsedPage parse(const std::string& html) {
    ParsedPage page;
    htmlDocPtr doc = htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8",
                                    HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING);
    if (!doc) return page;
    page.parsed = xmlDocGetRootElement(doc) != nullptr;
    collect(xmlDocGetRootElement(doc), page);
    xmlFreeDoc(doc);
    return page;
}

class DetailsTemplatesTest : public DetailsTest {
protected:
    // The page with the machine's folders and the moment of the run replaced by markers.
    std::string normalised(std::string html) const {
        auto replaceAll = [&](const std::string& from, const std::string& to) {
            for (size_t at = html.find(from); at != std::string::npos; at = html.find(from, at + to.size()))
                html.replace(at, from.size(), to);
        };
        replaceAll(CBResources::resourcesFolder(), "@RESOURCES@");
        replaceAll(folder_.path(), "@TEMPORARY@");
        html = std::regex_replace(html, std::regex(R"(\?[0-9]+\.[0-9]+)"), "?@STAMP@");
        html = std::regex_replace(html, std::regex(R"([0-9]{2}-[0-9]{2}-[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2})"),
                                  "@MODIFIED@");
        // The last change as the page shows it, in the short form with its time.
        return std::regex_replace(html, std::regex(R"([0-9]{1,2}/[0-9]{1,2}/[0-9]{2}, [0-9]{1,2}:[0-9]{2}[^<]*M)"),
                                  "@MODIFIED@");
    }

    std::string render(CBMovie& movie, const CBTemplateSubItem& variant, std::string_view term = {}) {
        CBDetailsRenderer renderer;
        std::string error;
        std::optional<CBDetailsPage> page = renderer.render(movie, variant, term, &error);
        EXPECT_TRUE(page) << error;
        if (!page) return {};
        EXPECT_EQ(page->baseFolder, CBResources::resourcePath("Templates"));
        return page->html;
    }

    // Every address the page loads is one the view may load: the template's CSS, the icons and flags, the cover.
    void expectLoadable(const ParsedPage& page, CBMovie& movie) {
        window_->selected = &movie;
        pane_->refreshTemplate();
        for (const std::string& address : page.images) EXPECT_TRUE(pane_->resourcePath(address)) << address;
        for (const std::string& address : page.styles) EXPECT_TRUE(pane_->resourcePath(address)) << address;
    }

    static void expectGolden(const std::string& name, const std::string& html) {
        testsupport::expectGoldenFile(std::string(TROVEX_SOURCE_DIR) + "/tests/core/browse/golden/" + name, html);
    }
};

TEST_F(DetailsTemplatesTest, TheCatalogueListsTheShippedTemplates) {
    std::vector<std::string> names;
    for (const auto& item : templates_->templates()) names.push_back(item->defaultDescription());
    EXPECT_EQ(names, (std::vector<std::string>{"Flex", "Vozuze Compact"}));
    ASSERT_TRUE(templates_->detailsTemplate());
    EXPECT_EQ(templates_->detailsTemplate()->defaultDescription(), "Dark");
    EXPECT_EQ(templates_->detailsTemplate()->parent()->itemType(), "view");
    ASSERT_TRUE(templates_->previewTemplate());
    EXPECT_EQ(templates_->previewTemplate()->defaultDescription(), "Light");
    EXPECT_EQ(templates_->previewTemplate()->parent()->itemType(), "preview");
}

TEST_F(DetailsTemplatesTest, FlexShowsEveryFieldOfARichMovie) {
    CBMovie* movie = importMovie("rich.xml");
    ASSERT_TRUE(movie);
    std::string html = render(*movie, *templates_->detailsTemplate());
    ParsedPage page = parse(html);
    ASSERT_TRUE(page.parsed) << html;
    for (const char* text : {"The Lantern & the \"Moth\" 1",
                             "Director's <Cut>",
                             "La Lanterne 1",
                             "Lantern & the Moth, The 1",
                             "1991",
                             "96 mins",
                             "PG-13",
                             "Blu-ray",
                             "DVD",
                             "Comedy",
                             "Drama",
                             "tt0011234",
                             "7.0",
                             "1201",
                             "TMDb 601",
                             "First line\nsecond \nthird & last",
                             "Lanterns",
                             "February 14, 1991",
                             "France",
                             "French",
                             "Studio & Co",
                             "Black And White",
                             "English",
                             "5001",
                             "7001",
                             "Ann Director 1",
                             "Bo Writer",
                             "Director",
                             "Writer",
                             "Cy Actor",
                             "The \"Hero\"",
                             "Di Actor 1",
                             "Disc <One>",
                             "Bonus",
                             "Episode 1 & more",
                             "Episode 2 & more",
                             "Plot\nof it",
                             "October 9, 2005",
                             "42 mins",
                             "Ep Director",
                             "Guest Star",
                             "Visitor",
                             "Sofa",
                             "2021",
                             "Collector's",
                             "2001",
                             "01234567891",
                             "Region 2",
                             "Night & Day",
                             "Steelbook",
                             "Dolby 5.1",
                             "German",
                             "16:9",
                             "Widescreen",
                             "Commentary",
                             "Trailer\nMaking of",
                             "Dual & Single",
                             "24",
                             "Label 1",
                             "SP",
                             "<00:10>",
                             "Lantern Trilogy",
                             "(#2)",
                             "Wanted",
                             "Main",
                             "11",
                             "Cinema & home",
                             "December 1, 2020",
                             "May 3, 2012",
                             "13.50",
                             "Corner Shop",
                             "1.98",
                             "Mint",
                             "Jane Roe",
                             "Shelf <B>",
                             "Binder",
                             "A&1",
                             "Favourite 1",
                             "Sam Borrower",
                             "March 4, 2021",
                             "Bought at the fair; box \"A\"",
                             "Top & left 1",
                             "Stars",
                             "Film",
                             "Seen It",
                             "Not seen",
                             "Seen",
                             "Play",
                             "Change Order"}) {
        EXPECT_NE(page.text.find(text), std::string::npos) << text;
    }
    // Every date in one style: the loan date and the last change are not shown in the input's own forms.
    EXPECT_EQ(page.text.find("2021-03-04"), std::string::npos);
    EXPECT_EQ(std::regex_search(page.text, std::regex("\\d\\d-\\d\\d-\\d{4}")), false) << "the last change";
    // Every link is one the pane acts on.
    std::set<CBDetailsLinkKind> kinds;
    for (const std::string& address : page.links) {
        CBDetailsLinks::ClickedAddress clicked = CBDetailsLinks::splitClickedAddress(address);
        CBDetailsLink link = CBDetailsLinks::classify(clicked.link, clicked.image);
        EXPECT_NE(link.kind, CBDetailsLinkKind::None) << address;
        kinds.insert(link.kind);
    }
    using K = CBDetailsLinkKind;
    EXPECT_EQ(kinds,
              (std::set<K>{K::ImageViewer, K::EditRating, K::ChangeSeen, K::PlayAll, K::OpenWeb, K::ChangeSeenEpisode,
                           K::EpisodeImage, K::BoxSetChangeOrder, K::BoxSetMovie, K::OpenLocal}));
    EXPECT_EQ(page.styles, std::vector<std::string>{"Flex/dark.css"});
    // The local movie file's link carries the program's icon of a movie file.
    EXPECT_NE(std::find(page.images.begin(), page.images.end(), "../icons/filetype-movie.png"), page.images.end());
    expectLoadable(page, *movie);
    expectGolden("flex-rich.html", normalised(html));
}

TEST_F(DetailsTemplatesTest, PagesOfAMinimalMovieAndPreviews) {
    CBMovie* minimal = importMovie("minimal.xml");
    ASSERT_TRUE(minimal);
    std::string flex = render(*minimal, *templates_->detailsTemplate());
    ParsedPage page = parse(flex);
    ASSERT_TRUE(page.parsed);
    EXPECT_NE(page.text.find("Plain"), std::string::npos);
    // Without a cover the cover search is offered.
    EXPECT_NE(std::find(page.links.begin(), page.links.end(), "http://searchcover.html/"), page.links.end());
    expectGolden("flex-minimal.html", normalised(flex));

    std::string previewMinimal = render(*minimal, *templates_->previewTemplate());
    ASSERT_TRUE(parse(previewMinimal).parsed);
    expectGolden("compact-minimal.html", normalised(previewMinimal));

    CBMovie* rich = importMovie("rich.xml");
    std::string preview = render(*rich, *templates_->previewTemplate());
    ParsedPage previewPage = parse(preview);
    for (const char* text :
         {"The Lantern & the \"Moth\" 1", "1991", "Blu-ray", "Comedy", "Ann Director 1", "Cy Actor", "third & last"})
        EXPECT_NE(previewPage.text.find(text), std::string::npos) << text;
    EXPECT_EQ(previewPage.styles, std::vector<std::string>{"Vozuze%20Compact/light.css"});
    expectLoadable(previewPage, *rich);
    expectGolden("compact-rich.html", normalised(preview));
}

// Two discs without an episode are headed as discs; the episodes' heading is for discs that hold episodes.
TEST_F(DetailsTemplatesTest, DiscsWithoutEpisodesAreHeadedDiscs) {
    CBMovie* rich = importMovie("rich.xml");
    ASSERT_TRUE(rich);
    ASSERT_GT(rich->relatedObjects("Discs").size(), 1u);
    for (platform::ManagedObject* disc : rich->relatedObjects("Discs"))
        for (platform::ManagedObject* episode : std::vector(disc->relatedObjects("Episodes")))
            rich->managedObjectContext()->deleteObject(*episode);
    const std::string html = render(*rich, *templates_->detailsTemplate());
    EXPECT_NE(html.find("<h2>Discs</h2>"), std::string::npos) << html;
    EXPECT_EQ(html.find("<h2>Episodes</h2>"), std::string::npos);
}

TEST_F(DetailsTemplatesTest, AMovieWithoutAYearHasNoStrayDot) {
    CBMovie* rich = importMovie("rich.xml");
    ASSERT_TRUE(rich);
    rich->setValueForKey(platform::Value(), "MovieReleaseYear");
    rich->setValueForKey(platform::Value(), "TitleOriginal");
    // The details and the preview: runtime and rating, one dot between them and none before.
    for (const auto& variant : {templates_->detailsTemplate(), templates_->previewTemplate()}) {
        ParsedPage page = parse(render(*rich, *variant));
        EXPECT_NE(page.text.find("\n96 mins · PG-13\n"), std::string::npos) << page.text;
        EXPECT_EQ(page.text.find("\n· "), std::string::npos) << page.text;
        EXPECT_EQ(page.text.find("·  ·"), std::string::npos) << page.text;
    }
}

// Texts of many lines (notes, plot, extra features, an episode's plot) and a file path of many parts and escapes
// show whole in every shipped template, however many lines or parts they have: no template walks them one call
// per line.
TEST_F(DetailsTemplatesTest, TextsOfAnyNumberOfLinesShowInEveryTemplate) {
    CBMovie* movie = importMovie("rich.xml");
    ASSERT_TRUE(movie);
    auto lines = [](int count, const std::string& prefix, const std::string& separator) {
        std::string text;
        for (int i = 0; i < count; ++i) text += (i ? separator : "") + prefix + std::to_string(i);
        return text;
    };
    // More lines than a walk of one call per line gets through, within what a page shows of one value.
    constexpr int kLines = 1800;
    movie->setValueForKey(platform::Value(lines(kLines, "\u2042n", "\n")), "Notes");
    movie->setValueForKey(platform::Value(lines(kLines, "\u2042p", "<br>")), "Plot");
    CBDisc* disc = movie->discsByRank().front();
    disc->setExtraFeatures(lines(kLines, "\u2042e", "\n"));
    std::string path = folder_.file("") + lines(1200, "p%+?#", "/") + ".mkv";
    ASSERT_FALSE(movie->localLinks().empty());
    movie->localLinks().front()->setValueForKey(platform::Value(path), "URL");

    struct Case {
        std::shared_ptr<const CBTemplateSubItem> variant;
        std::vector<std::string> prefixes;  // the lines of the texts the template shows
    };
    for (const Case& c : {Case{templates_->detailsTemplate(), {"\u2042n", "\u2042p", "\u2042e"}},
                          Case{templates_->previewTemplate(), {"\u2042p"}}}) {
        SCOPED_TRACE(c.variant->parent()->defaultDescription());
        const std::string html = render(*movie, *c.variant);
        ParsedPage page = parse(html);
        ASSERT_TRUE(page.parsed);
        for (const std::string& last : c.prefixes) {
            // Every line shows, each after a break but the first.
            size_t broken = 0;
            for (size_t at = page.text.find("\n" + last); at != std::string::npos;
                 at = page.text.find("\n" + last, at + 1))
                ++broken;
            EXPECT_GE(broken, size_t{kLines - 1}) << last;
            EXPECT_NE(page.text.find(last + std::to_string(kLines - 1)), std::string::npos) << last;
        }
        if (c.variant != templates_->detailsTemplate()) continue;
        // The file's link gives the path back with every escape, and names the kind of file by its extension.
        std::string escaped = path;
        for (const auto& [from, to] :
             std::vector<std::pair<std::string, std::string>>{{"%", "%25"}, {"+", "%2B"}, {"?", "%3F"}, {"#", "%23"}}) {
            for (size_t at = escaped.find(from); at != std::string::npos; at = escaped.find(from, at + to.size()))
                escaped.replace(at, from.size(), to);
        }
        bool linked = false;
        for (const std::string& link : page.links) linked = linked || link == "http://local_" + escaped;
        EXPECT_TRUE(linked);
        EXPECT_NE(std::find(page.images.begin(), page.images.end(), "../icons/filetype-movie.png"), page.images.end());
    }
}

// A value of any length (a title of one word of a million letters, notes longer than the XML reader takes in one
// text) makes a page of bounded size in every template, showing its beginning with places to break; the stored
// values stay whole.
TEST_F(DetailsTemplatesTest, AHugeValueMakesAPageOfBoundedSize) {
    CBMovie* movie = importMovie("rich.xml");
    ASSERT_TRUE(movie);
    const std::string title = "Begin" + std::string(1000000, 'a');
    const std::string notes = "Notes " + std::string(11000000, 'n');
    movie->setValueForKey(platform::Value(title), "Title");
    movie->setValueForKey(platform::Value(notes), "Notes");
    for (const auto& variant : {templates_->detailsTemplate(), templates_->previewTemplate()}) {
        SCOPED_TRACE(variant->parent()->defaultDescription());
        const std::string html = render(*movie, *variant);
        EXPECT_LT(html.size(), size_t{200000});
        ParsedPage page = parse(html);
        EXPECT_NE(page.text.find("Begin" + std::string(95, 'a') + "\u200B" + std::string(100, 'a') + "\u200B"),
                  std::string::npos);
        EXPECT_NE(page.text.find("a\u200B\u2026"), std::string::npos);
        // The rest of the page is there.
        EXPECT_NE(page.text.find("Blu-ray"), std::string::npos);
    }
    EXPECT_EQ(movie->title(), title);
    EXPECT_EQ(movie->valueForKey("Notes").stringValue(), notes);
}

// A page that cannot be made (a user's template that does not load, or one that stops while it runs) is replaced by
// one that says so, with the reason, in the pane's style; the previous item's page never stays.
TEST_F(DetailsTemplatesTest, APageThatCannotBeMadeSaysWhyInItsPlace) {
    CBMovie* first = importMovie("rich.xml");
    CBMovie* second = importMovie("minimal.xml");
    ASSERT_TRUE(first && second);
    const std::string own = folder_.file("My Templates");
    struct Case {
        const char* name;
        const char* xsl;
        const char* reason;  // part of what the page says
    };
    const Case cases[] = {
        {"Unclosed", R"(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">)",
         "is not well-formed"},
        {"Stopping",
         R"(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">)"
         R"(<xsl:template match="/"><xsl:message terminate="yes">no page today</xsl:message></xsl:template>)"
         R"(</xsl:stylesheet>)",
         "no page today"},
    };
    for (const Case& c : cases) {
        const std::string name = c.name;
        std::filesystem::create_directories(own + "/" + name);
        ASSERT_TRUE(testsupport::writeFile(own + "/" + name + "/" + name + ".cti",
                                           "<template_info><template_type>view</template_type><description "
                                           "language=\"en\">" +
                                               name + "</description><filename>" + name +
                                               "/page.xsl"
                                               "</filename></template_info>"));
        ASSERT_TRUE(testsupport::writeFile(own + "/" + name + "/Plain.csi",
                                           "<stylesheet_info><description language=\"en\">Plain</description>"
                                           "<filename>" +
                                               name + "/plain.css</filename><templatefilename>" + name + "/" + name +
                                               ".cti</templatefilename></stylesheet_info>"));
        ASSERT_TRUE(testsupport::writeFile(own + "/" + name + "/page.xsl", c.xsl));
    }
    setDefault("kPreferencesUserTemplateFolder", platform::Value(own));
    templates_->refreshTemplates();

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pane_->didSelectTemplate(templates_->detailsTemplate());  // the shipped one
        window_->selected = first;
        pane_->refreshTemplate();
        ASSERT_NE(window_->pages.back().html.find("Lantern"), std::string::npos);
        std::shared_ptr<const CBTemplateSubItem> broken;
        for (const auto& item : templates_->templates())
            if (item->defaultDescription() == c.name) broken = item->itemWithDescription("Plain");
        ASSERT_TRUE(broken);
        pane_->didSelectTemplate(broken);
        window_->selected = second;
        pane_->refreshTemplate();
        const std::string& html = window_->pages.back().html;
        ParsedPage page = parse(html);
        EXPECT_NE(page.text.find("The details cannot be shown"), std::string::npos) << html;
        EXPECT_NE(page.text.find(std::string("\u201cPlain\u201d cannot be shown with the template \u201c") + c.name),
                  std::string::npos)
            << html;
        EXPECT_NE(page.text.find(c.reason), std::string::npos) << html;
        EXPECT_EQ(html.find("Lantern"), std::string::npos);
        EXPECT_TRUE(page.links.empty());
        EXPECT_EQ(page.styles, std::vector<std::string>{std::string(c.name) + "/plain.css"});
        EXPECT_EQ(pane_->currentSelectedCollectible(), second);
    }
}

TEST_F(DetailsTemplatesTest, TheSearchTermIsMarkedInText) {
    CBMovie* movie = importMovie("rich.xml");
    std::string html = render(*movie, *templates_->detailsTemplate(), "lanterne");
    EXPECT_NE(html.find("<span class=\"searchresult\">Lanterne</span>"), std::string::npos);
    // The term in the cover's address is never marked.
    std::string path = render(*movie, *templates_->detailsTemplate(), "Images");
    ParsedPage page = parse(path);
    for (const std::string& image : page.images) EXPECT_EQ(image.find("span"), std::string::npos) << image;
}

TEST_F(DetailsTemplatesTest, WhatThePaneShowsAndTheTemplateChoice) {
    CBMovie* movie = importMovie("rich.xml");
    // No selection: the empty page in the current style.
    pane_->showDetailsForCollectible(nullptr);
    ASSERT_EQ(window_->pages.size(), 1u);
    EXPECT_NE(window_->pages[0].html.find("HREF=\"Flex/dark.css\""), std::string::npos);
    EXPECT_EQ(pane_->currentSelectedCollectible(), nullptr);
    // A disc shows its movie; the search term is marked only while the database's search preference is set.
    pane_->setCurrentSearchString("lanterne");
    pane_->showDetailsForCollectible(movie->discsByRank().front());
    EXPECT_EQ(pane_->currentSelectedCollectible(), movie);
    EXPECT_EQ(window_->pages.back().html.find("searchresult\">"), std::string::npos);
    setApplicationPreference("kPreferencesSearchString", platform::Value("lanterne"));
    pane_->showDetailsForCollectible(movie);
    EXPECT_NE(window_->pages.back().html.find("<span class=\"searchresult\">Lanterne</span>"), std::string::npos);

    // Choosing the preview template as details variant stores both names, shows the item again and has the
    // menus rebuilt; the context menu ticks it.
    window_->selected = movie;
    window_->pages.clear();
    pane_->didSelectTemplate(templates_->previewTemplate());
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    EXPECT_EQ(defaults.stringForKey("kPreferencesDefaultDetailTemplate"), "Vozuze Compact");
    EXPECT_EQ(defaults.stringForKey("kPreferencesDefaultDetailTemplateVariant"), "Light");
    ASSERT_EQ(window_->pages.size(), 1u);
    EXPECT_NE(window_->pages[0].html.find("Vozuze%20Compact/light.css"), std::string::npos);
    EXPECT_EQ(window_->calls, std::vector<std::string>{"rebuildTemplateMenus"});
    std::vector<CBTemplateMenuItem> menu = pane_->contextMenuItems();
    ASSERT_EQ(menu.size(), 3u);
    EXPECT_EQ(menu[0].title, "Templates for Details View");
    ASSERT_EQ(menu[0].submenu.size(), 1u);  // the view templates only
    EXPECT_EQ(menu[0].submenu[0].title, "Flex");
    EXPECT_FALSE(menu[0].submenu[0].checked);
    EXPECT_EQ(menu[1].title, "Refresh Template");
    EXPECT_EQ(menu[1].action, "refreshTemplate:");
    EXPECT_EQ(menu[2].title, "Find Cover Image");
    EXPECT_EQ(menu[2].action, "searchImages:");

    // Without an open database nothing changes.
    RecordingDetailsWindow closed(nullptr);
    CBDetailsPane pane(closed, closed, *templates_);
    pane.showDetailsForCollectible(movie);
    pane.showDetailsForCollectible(nullptr);
    EXPECT_TRUE(closed.pages.empty());
}

}  // namespace
}  // namespace trovex::browsetest
