// The template catalogue on fixture folders: what is found, what is dropped, which variants are chosen, the
// menus, and a user folder whose name holds characters that must not break anything.

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "DetailsTestSupport.h"
#include "core/support/CBResources.h"
#include "platform/UserDefaults.h"
#include "support/TestFiles.h"

namespace trovex::browsetest {
namespace {

namespace fs = std::filesystem;

// Makes the parent folders first because an ofstream creates none. The temporary stream closes at
// the end of its statement, so a catalogue built on the next line reads complete files.
void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// The name becomes the English description and the German one is fixed to "Anders", so a lookup
// that took the wrong language would show up in the expected names. The arguments go into the XML
// unescaped and must hold no markup characters.
std::string templateInfo(const std::string& name, const std::string& type, const std::string& xsl) {
    return "<template_info><template_type>" + type + "</template_type><description language=\"en\">" + name +
           "</description><description language=\"de\">Anders</description><filename>" + xsl +
           "</filename><supports_thumbnails>yes</supports_thumbnails></template_info>";
}

// The third argument ties a style to its template: it is the template file's path from the
// templates root, such as "Flex/Flex.cti", and not from the style's own folder.
std::string styleInfo(const std::string& name, const std::string& css, const std::string& cti) {
    return "<stylesheet_info><description language=\"en\">" + name + "</description><filename>" + css +
           "</filename><templatefilename>" + cti + "</templatefilename></stylesheet_info>";
}

// Flattens the catalogue to lines such as "Flex [view: Dark,Paper]". The manager's order is kept,
// so comparing the result checks the order of templates and variants as well as their presence.
std::vector<std::string> names(const CBTemplateManager& manager) {
    std::vector<std::string> out;
    for (const auto& item : manager.templates()) {
        std::string variants;
        for (const auto& variant : item->subItems())
            variants += (variants.empty() ? "" : ",") + variant->defaultDescription();
        out.push_back(item->defaultDescription() + " [" + item->itemType() + ": " + variants + "]");
    }
    return out;
}

class TemplateCatalogueTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Preferences move into the temporary folder, so what a test stores through setDefault()
        // starts from nothing and stays out of the real ones.
        ASSERT_TRUE(platform::UserDefaults::resetStandardForTesting(root_.path()).ok);
        // The provider captures the fixture and reads root_ at each call, so it must be gone
        // before the fixture is; TearDown() removes it.
        CBResources::setResourceFolderProvider([this] { return std::optional<std::string>(root_.file("res")); });
        fs::path shipped = root_.file("res/Templates");
        write(shipped / "Flex/Flex.cti", templateInfo("Flex", "view", "Flex/flex.xsl"));
        write(shipped / "Flex/a.csi", styleInfo("Dark", "Flex/dark.css", "Flex/Flex.cti"));
        write(shipped / "Flex/b.csi", styleInfo("Paper", "Flex/paper.css", "Flex/Flex.cti"));
        // Two preview templates have "Compact" in their names, this one and "Cards Compact", so
        // that a lookup by that word has more than one candidate.
        write(shipped / "Small/Small.cti", templateInfo("Vee Eight Compact", "preview", "Small/s.xsl"));
        write(shipped / "Small/Light.csi", styleInfo("Light", "Small/l.css", "Small/Small.cti"));
        write(shipped / "Cards/Cards.cti", templateInfo("Cards Compact", "preview", "Cards/c.xsl"));
        write(shipped / "Cards/Night.csi", styleInfo("Night", "Cards/n.css", "Cards/Cards.cti"));
        // Dropped: no template file, a template of another type, a template without name, no template file
        // name, a style file that does not parse, a style without name, another extension.
        write(shipped / "Lost/Lost.csi", styleInfo("Lost", "Lost/l.css", "Lost/Missing.cti"));
        // The file is well formed and its style points to it correctly, which leaves the type
        // "print" as the only reason to drop the pair.
        write(shipped / "Odd/Odd.cti", templateInfo("Odd", "print", "Odd/o.xsl"));
        write(shipped / "Odd/Odd.csi", styleInfo("Odd", "Odd/o.css", "Odd/Odd.cti"));
        write(shipped / "Nameless/N.cti", "<template_info><template_type>view</template_type></template_info>");
        write(shipped / "Nameless/N.csi", styleInfo("N", "Nameless/n.css", "Nameless/N.cti"));
        write(shipped / "Orphan/O.csi", styleInfo("Orphan", "Orphan/o.css", ""));
        write(shipped / "Broken/B.csi", "<stylesheet_info><description");
        write(shipped / "Broken/Unnamed.csi", "<stylesheet_info><filename>x.css</filename></stylesheet_info>");
        // It names an existing template, so only the capital extension can keep it out. If
        // extensions were compared without case, "Upper" would appear among the variants of Flex.
        write(shipped / "Other/x.CSI", styleInfo("Upper", "x.css", "Flex/Flex.cti"));
    }
    void TearDown() override { CBResources::setResourceFolderProvider(nullptr); }
    void setDefault(const char* key, const std::string& value) {
        ASSERT_TRUE(platform::UserDefaults::standard().setObject(platform::Value(value), key));
    }

    testsupport::TemporaryFolder root_{"trovex-templates"};
};

TEST_F(TemplateCatalogueTest, FindsUsableTemplatesAndDropsTheRest) {
    // The messages about dropped files are written while the constructor scans the folders, so the
    // capture has to start before the manager exists.
    testing::internal::CaptureStderr();
    CBTemplateManager manager;
    std::string console = testing::internal::GetCapturedStderr();
    EXPECT_EQ(names(manager), (std::vector<std::string>{"Cards Compact [preview: Night]", "Flex [view: Dark,Paper]",
                                                        "Vee Eight Compact [preview: Light]"}));
    EXPECT_NE(console.find("Ignoring template " + root_.file("res/Templates/Odd/Odd.csi") + " for not having parent"),
              std::string::npos)
        << console;
    EXPECT_NE(
        console.find("Ignoring template " + root_.file("res/Templates/Nameless/N.csi") + " for not having parent"),
        std::string::npos);
    EXPECT_NE(console.find("Ignoring template " + root_.file("res/Templates/Orphan/O.csi") +
                           " for not having templatefilename"),
              std::string::npos);
    EXPECT_EQ(console.find("Lost"), std::string::npos);  // a missing template file is dropped silently
    const CBTemplateItem& flex = *manager.templates()[1];
    EXPECT_EQ(flex.basePath(), root_.file("res/Templates"));
    EXPECT_EQ(flex.xslFile(), "Flex/flex.xsl");
    EXPECT_TRUE(flex.supportThumbnails());
    EXPECT_FALSE(flex.supportImages());
    EXPECT_EQ(flex.subItems()[0]->parent(), &flex);
    // Dark and Paper both name this template file. The answer is the later of the two, so the
    // lookup does not stop at the first match.
    EXPECT_EQ(flex.itemWithCTIFile("Flex/Flex.cti")->defaultDescription(), "Paper");
    // The text is one line for the template followed by one for each variant, in the order of
    // subItems().
    EXPECT_EQ(
        flex.description(),
        "Style: Flex XSL: Flex/flex.xsl Type: \nStyle: Dark CSS: Flex/dark.css\nStyle: Paper CSS: Flex/paper.css");
}

TEST_F(TemplateCatalogueTest, ChoosesTheStoredVariants) {
    struct Case {
        const char* detailsName;
        const char* detailsVariant;
        const char* previewName;
        const char* previewVariant;
        const char* details;  // "" for none
        const char* preview;
    };
    // Row three: "P*r" matches Paper, "cärds" is found in "Cards Compact" and "N?ght" matches
    // Night. Row four: "flex" differs from "Flex" in case, so there are no details; "Compact"
    // settles on Vee Eight Compact, which has no Night, and the search does not go back to Cards
    // Compact, which has.
    const std::vector<Case> cases{
        {"Flex", "Dark", "Compact", "Light", "Flex/Dark", "Vee Eight Compact/Light"},  // the last containing "Compact"
        {"Flex", "dark", "COMPACT", "light", "Flex/Dark", "Vee Eight Compact/Light"},  // variants: LIKE, any case
        {"Flex", "P*r", "cärds", "N?ght", "Flex/Paper", "Cards Compact/Night"},        // wildcards; no diacritics
        {"flex", "Dark", "Compact", "Night", "", ""},  // details: exact name; preview: the last template only
    };
    // The preferences are stored before a fresh manager is built for each row, so no choice can
    // carry over from the row before.
    for (const Case& c : cases) {
        setDefault("kPreferencesDefaultDetailTemplate", c.detailsName);
        setDefault("kPreferencesDefaultDetailTemplateVariant", c.detailsVariant);
        setDefault("kPreferencesDefaultPreviewTemplate", c.previewName);
        setDefault("kPreferencesDefaultPreviewTemplateVariant", c.previewVariant);
        CBTemplateManager manager;
        // No variant becomes an empty string, which is how the table writes "none"; otherwise
        // template and variant are joined, as in "Flex/Dark".
        auto label = [](const std::shared_ptr<const CBTemplateSubItem>& v) {
            return v ? v->parent()->defaultDescription() + "/" + v->defaultDescription() : std::string();
        };
        EXPECT_EQ(label(manager.detailsTemplate()), c.details) << c.detailsName << " " << c.detailsVariant;
        EXPECT_EQ(label(manager.previewTemplate()), c.preview) << c.previewName << " " << c.previewVariant;
    }
    // The last row's preferences, which select nothing, are still stored here. templateNamed()
    // goes by its arguments alone: "eight" is found inside "Vee Eight Compact", and "LIGHT"
    // matches Light in any case.
    CBTemplateManager manager;
    EXPECT_EQ(manager.templateNamed("eight", "LIGHT")->cssFile(), "Small/l.css");
    EXPECT_FALSE(manager.templateNamed("nothing", "Light"));
}

TEST_F(TemplateCatalogueTest, MenusListEachTemplateOfTheTypeWithTicks) {
    // A template of the same name in the user's folder is listed twice.
    fs::path user = root_.file("user");
    // The user's template shares the name Flex but has its own file path, F/F.cti, so its style
    // cannot attach itself to the shipped Flex.
    write(user / "F/F.cti", templateInfo("Flex", "view", "F/f.xsl"));
    write(user / "F/F.csi", styleInfo("Dark", "F/d.css", "F/F.cti"));
    setDefault("kPreferencesUserTemplateFolder", user.string());
    CBTemplateManager manager;
    std::vector<CBTemplateMenuItem> menu = manager.templatesMenuWithType("view", "Flex", "Paper");
    ASSERT_EQ(menu.size(), 2u);
    // The tick on a template compares the name only. The user's Flex is ticked too, although it
    // has Dark and no Paper.
    for (const CBTemplateMenuItem& item : menu) {
        EXPECT_EQ(item.title, "Flex");
        EXPECT_TRUE(item.checked);
        EXPECT_TRUE(item.action.empty());
    }
    // Two shipped variants and one from the user make three. Which of the two equally named
    // templates comes first is left open, so the shipped one is recognised by its two variants.
    ASSERT_EQ(menu[0].submenu.size() + menu[1].submenu.size(), 3u);
    const std::vector<CBTemplateMenuItem>& shipped = menu[0].submenu.size() == 2 ? menu[0].submenu : menu[1].submenu;
    EXPECT_EQ(shipped[0].title, "Dark");
    EXPECT_FALSE(shipped[0].checked);
    EXPECT_EQ(shipped[1].title, "Paper");
    EXPECT_TRUE(shipped[1].checked);
    EXPECT_EQ(shipped[1].action, "didSelectTemplate:");
    // The entry carries the variant itself, so a click needs no second lookup by a name that two
    // templates share.
    EXPECT_EQ(shipped[1].representedObject->cssFile(), "Flex/paper.css");
    std::vector<CBTemplateMenuItem> previews;
    // The entries are put into the caller's list, here an empty one, and only those of the asked
    // type: the two Flex templates are left out.
    manager.addTemplatesToMenu(previews, "preview", "Cards Compact", "paper");
    ASSERT_EQ(previews.size(), 2u);
    EXPECT_TRUE(previews[0].checked);
    EXPECT_FALSE(previews[0].submenu[0].checked);  // exact variant name only
}

// A user template folder stored with "~", whose name holds "&", "<", "?" and blanks, is found; its template
// renders, and the page reads its CSS from that folder.
class UserTemplateFolderTest : public DetailsTest {};

TEST_F(UserTemplateFolderTest, AFolderWithAnyNameIsFoundAndRenders) {
    std::string home = folder_.file("home");
    std::string name = "My & <Own> Templates? v2";
    fs::create_directories(home + "/" + name + "/Flex");
    fs::copy(CBResources::resourcePath("Templates/Flex"), home + "/" + name + "/Flex", fs::copy_options::recursive);
    // getenv() returns a pointer into the environment, which setenv() may invalidate, so the value
    // is copied before HOME is changed.
    const char* oldHome = std::getenv("HOME");
    std::string savedHome = oldHome ? oldHome : "";
    setenv("HOME", home.c_str(), 1);
    setDefault("kPreferencesUserTemplateFolder", platform::Value("~/" + name));
    // HOME points to the test's folder only while the manager is built. The path must therefore be
    // expanded during construction, and the old value is back before an assertion can leave the
    // test.
    CBTemplateManager manager;
    if (oldHome) setenv("HOME", savedHome.c_str(), 1);
    ASSERT_EQ(manager.templates().size(), 3u);
    // The details name is equal in both folders; the last one (the user's, scanned second) is chosen.
    std::shared_ptr<const CBTemplateSubItem> variant = manager.detailsTemplate();
    ASSERT_TRUE(variant);
    // The base path holds the expanded folder with its "&", "<" and "?" unchanged; escaping
    // belongs to the page and not to the path.
    EXPECT_EQ(variant->parent()->basePath(), home + "/" + name);

    CBMovie* movie = importMovie("rich.xml");
    RecordingDetailsWindow window(document_.get());
    CBDetailsPane pane(window, window, manager);
    window.selected = movie;
    pane.refreshTemplate();
    ASSERT_EQ(window.pages.size(), 1u);
    // The page's base folder comes from the chosen variant's template, so relative links lead to
    // the user's copy and not to the shipped one.
    EXPECT_EQ(window.pages[0].baseFolder, home + "/" + name);
    // Seeing the movie's title shows that the style sheet was loaded and applied in spite of the
    // folder's name. The ampersand is escaped for HTML while the quotation marks in text stay
    // plain.
    EXPECT_NE(window.pages[0].html.find("The Lantern &amp; the \"Moth\" 1"), std::string::npos);
    // The same relative path also exists among the shipped templates the folder was copied from,
    // so the full path is compared to tell the two apart.
    std::optional<std::string> css = pane.resourcePath("Flex/dark.css");
    ASSERT_TRUE(css);
    EXPECT_EQ(*css, home + "/" + name + "/Flex/dark.css");
}

}  // namespace
}  // namespace trovex::browsetest
