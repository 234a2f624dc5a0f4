/*
 * Checks how format, rating, region and language names are turned into icon file paths. The tests
 * are tables of a name and the expected file; the fixture's helpers put the matching folder in
 * front of the file, and an empty text stands for no icon. Template icons for formats also depend
 * on the image already set, which is kept, replaced or filled in. A further test makes sure that
 * the listed files exist on disk, and the last one fixes the order of the movie image fields.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "RegistryTestSupport.h"
#include "core/registry/CBIconChoosers.h"

using namespace trovex;
using trovex::testing::TempFolder;

namespace {

class IconChoosers : public ::testing::Test {
protected:
    // An empty file name must stay empty rather than become the bare folder path, since the
    // choosers answer an empty text for no icon. No separator is added, so iconsFolder() has to
    // end with one.
    std::string icon(const std::string& file) const { return file.empty() ? "" : choosers.iconsFolder() + file; }
    std::string flag(const std::string& file) const { return file.empty() ? "" : choosers.flagsFolder() + file; }
    CBIconChoosers choosers;
};

}  // namespace

// One table for the format kinds: list icon, and template icon when the format has no template image yet.
TEST_F(IconChoosers, FormatNamesChooseTheirKindByWholeWords) {
    struct Case {
        std::optional<std::string> name;
        const char* small;
        const char* templ;
    };
    // Longer kinds must win over the shorter ones inside them: "HD DVD" is not "DVD", and "Ultra
    // HD Blu-ray" is not "Blu-ray". Letter case does not matter, and "DVD+R" equals "DVDR" while
    // "DVD-ROM" is a plain DVD. An empty name has no icon at all, but a missing name gets the reel
    // in lists. File names follow no single pattern, so both are spelled out.
    const std::vector<Case> cases = {
        {"Blu-ray 3D", "bluray3d-16x16.png", "bluray3d.png"},
        {"Bluray3D", "bluray3d-16x16.png", "bluray3d.png"},
        {"Bluray", "bluray-16x16.png", "bluray.png"},
        {"Blue-Ray", "bluray-16x16.png", "bluray.png"},
        {"BLU-RAY", "bluray-16x16.png", "bluray.png"},
        {"DVD", "dvd-16x16.png", "dvd.png"},
        {"HD DVD", "hddvd-16x16.png", "hddvd.png"},
        {"HD-DVD", "hddvd-16x16.png", "hddvd.png"},
        {"DVD+R", "dvdr-16x16.png", "dvdr.png"},
        {"DVDR", "dvdr-16x16.png", "dvdr.png"},
        {"DVD-ROM", "dvd-16x16.png", "dvd.png"},
        {"VHS-C", "vhs-16x16.png", "vhs.png"},
        {"S-VHS", "vhs-16x16.png", "vhs.png"},
        {"SVHS", "vhs-16x16.png", "vhs.png"},
        {"Super VHS", "vhs-16x16.png", "vhs.png"},
        {"SVHS-C", "vhs-16x16.png", "vhs.png"},
        {"svhs", "vhs-16x16.png", "vhs.png"},
        {"D-VHS", "dvhs-16x16.png", "D-VHS.png"},
        {"4K UHD", "4K_UHD_(logo)16w.png", "4K_UHD_(logo)32w.png"},
        {"Ultra HD Blu-ray", "Ultra_HD_Blu-ray_(logo)16w.png", "Ultra_HD_Blu-ray_(logo)32w.png"},
        {"Hi8", "hi8-16x16.png", "hi8.png"},
        {"CD-i", "cd-i-16x16.png", "cd-i.png"},
        {"LaserDisc", "laserdisc-16x16.png", "laserdisc.png"},
        {"UltraViolet", "UltraViolet-16x16.jpg", "UltraViolet.png"},
        {"Microsoft Movies & TV", "microsoftmoviesandtv16x16.png", "microsoftmoviesandtv.png"},
        {"Disney+", "disneyplus16x16.png", "disneyplus.png"},
        {"Movies Anywhere", "moviesanywhere16.png", "moviesanywhere.png"},
        {"Files", "Edit-Screen-Add-Local-Movie-File-16x16.png", ""},
        // Short kinds match only as words.
        {"CED", "ced-16x16.png", "ced.png"},
        {"Enhanced Edition", "", ""},
        {"Advanced Video", "", ""},
        {"DAT", "dat-16x16.png", "dat.png"},
        {"Data Disc", "", ""},
        {"Update Pack", "", ""},
        {"Beta", "betamax-16x16.png", "betamax.png"},
        {"Beta Max", "betamax-16x16.png", "betamax.png"},
        {"Betacam", "", ""},
        {"Alphabet Set", "", ""},
        {"UMD", "umd-16x16.png", "umd.png"},
        {"Humdrum", "", ""},
        {"SVHSX", "", ""},
        // Tapes have their own icon, not the Blu-ray one.
        {"Tape", "tape-16x16.png", "tape.png"},
        {"Paper", "", ""},
        {"", "", ""},
        {std::nullopt, "moviereel-movie-reel2.png", ""},
    };
    for (const Case& c : cases) {
        std::string label = c.name.value_or("(nil)");
        EXPECT_EQ(choosers.smallFormatIcons(c.name), icon(c.small)) << label;
        EXPECT_EQ(choosers.templateFormatIcons(c.name, std::nullopt), icon(c.templ)) << label;
        // A path to a file that does not exist counts as no image, so the answer must be the same
        // as for std::nullopt.
        EXPECT_EQ(choosers.templateFormatIcons(c.name, "/nowhere/gone.png"), icon(c.templ)) << label;
    }
}

TEST_F(IconChoosers, TemplateImagesStayUnlessMissingOrOld) {
    TempFolder folder;
    std::string ownImage = folder.file("mine.png");
    // The content is not a real image; it is enough that the file exists for the chooser to leave
    // it alone.
    trovex::testing::writeText(ownImage, "x");
    struct Case {
        const char* name;
        std::string current;
        const char* answer;
    };
    // An empty answer means that the current image stays. "Whatever" matches no kind, so its
    // answers come from the old path alone. A dvd.jpg is replaced in the icons folder but not in
    // /old/place, whereas cd-i.jpg and UltraViolet.jpg are replaced there too. The Ultra HD
    // Blu-ray logo is exchanged when the format is "4K UHD" and kept when the name fits it.
    const std::vector<Case> cases = {
        {"DVD", ownImage, ""},
        {"DVD", icon("dvd.png"), ""},
        {"Whatever", icon("dvd.jpg"), "dvd.png"},
        {"Whatever", icon("bluray.jpg"), "bluray.png"},
        {"Whatever", "/old/place/cd-i.jpg", "cd-i.png"},
        {"Whatever", "/old/place/UltraViolet.jpg", "UltraViolet.png"},
        {"Whatever", "/old/place/dvd.jpg", ""},
        {"4K UHD", icon("Ultra_HD_Blu-ray_(logo)32w.png"), "4K_UHD_(logo)32w.png"},
        {"Ultra HD Blu-ray", icon("Ultra_HD_Blu-ray_(logo)32w.png"), ""},
        {"Files", "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(choosers.templateFormatIcons(std::string(c.name), c.current), icon(c.answer))
            << c.name << " / " << c.current;
    // Without a name even an old icon path is not replaced, although the same path under
    // "Whatever" gives dvd.png.
    EXPECT_EQ(choosers.templateFormatIcons(std::nullopt, icon("dvd.jpg")), "");
}

TEST_F(IconChoosers, RatingRegionAndLanguageNames) {
    struct Case {
        // A pointer to a member function lets one table drive three choosers with the same
        // signature.
        std::string (CBIconChoosers::*chooser)(const std::optional<std::string>&) const;
        std::optional<std::string> name;
        std::string answer;
    };
    auto rating = &CBIconChoosers::templateAudienceRatingIcons;
    auto region = &CBIconChoosers::templateRegionIcons;
    auto language = &CBIconChoosers::templateLanguageIcons;
    // "FSK 16" must give 16 and not 6. In languages a country can decide, as in "English (USA)",
    // while plain "English" falls to the uk flag and "Swiss German" to the German one. The
    // lower-case "region 1" gets no icon. Ratings and regions live in the icons folder, languages
    // in the flags folder.
    const std::vector<Case> cases = {
        {rating, "PG-13 (Parents Strongly Cautioned)", icon("PG13.jpg")},
        {rating, "FSK 16", icon("16.jpg")},
        {rating, "6+", icon("6.jpg")},
        {rating, "NC-17 (No one 17 and under admitted)", icon("NC17.jpg")},
        {rating, "Unrated", icon("NR.jpg")},
        {rating, "G (General Audience)", icon("G.jpg")},
        {rating, "Unknown", ""},
        {rating, std::nullopt, ""},
        {region, "Any Region", icon("r-all-16x16.jpg")},
        {region, "Region 4", icon("r-4-16x16.jpg")},
        {region, "Region B", icon("r-B-16x16.jpg")},
        {region, "region 1", ""},
        {language, "English (USA)", flag("usa.jpg")},
        {language, "English", flag("uk.jpg")},
        {language, "Spanish (Mexico)", flag("sp.jpg")},
        {language, "Swiss German", flag("ger.jpg")},
        {language, "Great Britain", flag("uk.jpg")},
        {language, "The Netherlands", flag("nl.jpg")},
        {language, "Chinese", ""},
        {language, std::nullopt, ""},
    };
    // The outer brackets are needed because a call binds tighter than the .* operator.
    for (const Case& c : cases) EXPECT_EQ((choosers.*c.chooser)(c.name), c.answer) << c.name.value_or("(nil)");
}

TEST_F(IconChoosers, EveryFileTheChoosersNameIsAResource) {
    std::vector<std::string> icons = CBIconChoosers::iconFileNames();
    std::vector<std::string> flags = CBIconChoosers::flagFileNames();
    EXPECT_EQ(flags.size(), 16u);
    // A blank entry in the list would fail too, since icon() leaves it empty and an empty path is
    // no regular file.
    for (const std::string& file : icons) EXPECT_TRUE(std::filesystem::is_regular_file(icon(file))) << file;
    for (const std::string& file : flags) EXPECT_TRUE(std::filesystem::is_regular_file(flag(file))) << file;
}

// Needs none of the init calls: the registries answer the image fields straight after
// construction. The comparison is by position, so a reordered list fails.
TEST(ImageFields, MovieImagesInViewerOrder) {
    CBRegistries registries(std::make_shared<CBMovieRegistryRows>());
    EXPECT_EQ(registries.imageFields(),
              (std::vector<std::string>{"frontCoverImageLocation", "backCoverImageLocation", "backdropImageLocation",
                                        "moviePosterImageLocation", "boxsetFrontImageLocation", "imageFiles"}));
}
