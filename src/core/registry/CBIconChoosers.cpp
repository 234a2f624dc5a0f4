/*
 * Turns the display name of a pick-list value into the full path of an image in the icons or flags
 * folder. Ratings, regions and languages go through firstMatch over their text tables; formats go
 * through namesKind, which hands the words of a kind to formatNameContains. The tables are
 * ordered, since the first row that fits decides, and they are function-local statics, built on
 * first use and only read afterwards. The two file-name lists are made from the same tables, so a
 * new row shows up there without further work.
 */
#include "core/registry/CBIconChoosers.h"

#include <filesystem>
#include <set>
#include <system_error>

#include "core/support/CBResources.h"
#include "platform/Text.h"

namespace trovex {

namespace {

// Both fields are views, so a row may only hold text that outlives the table; the tables below use
// string literals. Any one of the texts is enough to choose the file.
struct TextIcon {
    std::vector<std::string_view> texts;
    std::string_view file;
};

// First match wins: "16" before "6", "English (USA)" before "English".
const std::vector<TextIcon>& audienceRatingIcons() {
    // The texts are substrings, so "TV-14" gives 14.jpg. The longer forms must occur in full:
    // "PG-13 (Parents Strongly Cautioned)" does not contain "PG (Parental Guidance)" and goes on
    // to PG13.jpg.
    static const std::vector<TextIcon> table{
        {{"16"}, "16.jpg"},
        {{"12"}, "12.jpg"},
        {{"14"}, "14.jpg"},
        {{"6"}, "6.jpg"},
        {{"18"}, "18.jpg"},
        {{"G (General Audience)"}, "G.jpg"},
        {{"NC-17"}, "NC17.jpg"},
        {{"NR (Not Rated)", "Unrated"}, "NR.jpg"},
        {{"PG (Parental Guidance)"}, "PG.jpg"},
        {{"PG-13 (Parents Strongly Cautioned)"}, "PG13.jpg"},
        {{"R (Restricted)"}, "R.jpg"},
    };
    return table;
}

const std::vector<TextIcon>& regionIcons() {
    static const std::vector<TextIcon> table{
        {{"Any Region"}, "r-all-16x16.jpg"}, {{"Region 1"}, "r-1-16x16.jpg"}, {{"Region 2"}, "r-2-16x16.jpg"},
        {{"Region 3"}, "r-3-16x16.jpg"},     {{"Region 4"}, "r-4-16x16.jpg"}, {{"Region 5"}, "r-5-16x16.jpg"},
        {{"Region 6"}, "r-6-16x16.jpg"},     {{"Region A"}, "r-A-16x16.jpg"}, {{"Region B"}, "r-B-16x16.jpg"},
        {{"Region C"}, "r-C-16x16.jpg"},
    };
    return table;
}

const std::vector<TextIcon>& languageFlags() {
    // Row order also settles names that hold two texts: "French (Canada)" stops at the Canadian
    // row and gives can.jpg before the French row is reached.
    static const std::vector<TextIcon> table{
        {{"Australian", "Australia"}, "aus.jpg"},
        {{"Belgian", "Belgium"}, "be.jpg"},
        {{"Canadian", "Canada"}, "can.jpg"},
        {{"Danish", "Denmark"}, "dk.jpg"},
        {{"French", "France"}, "fr.jpg"},
        {{"Japanese", "Japan"}, "jap.jpg"},
        {{"German", "Germany"}, "ger.jpg"},
        {{"Indian", "India"}, "ind.jpg"},
        {{"Italian", "Italy"}, "it.jpg"},
        {{"Dutch", "Netherlands"}, "nl.jpg"},
        {{"Russian", "Russia"}, "ru.jpg"},
        {{"Spanish", "Spain"}, "sp.jpg"},
        {{"Swedish", "Sweden"}, "swe.jpg"},
        {{"Swiss", "Switzerland"}, "swi.jpg"},
        {{"English (USA)"}, "usa.jpg"},
        {{"English"}, "uk.jpg"},
        {{"UK", "Great Britain", "United Kingdom"}, "uk.jpg"},
        {{"USA"}, "usa.jpg"},
    };
    return table;
}

std::string_view firstMatch(const std::vector<TextIcon>& table, const std::optional<std::string>& name) {
    // A nil name has no match, and neither has an empty one, because no table holds an empty text.
    // The callers read the empty view as "no icon".
    if (!name) return {};
    for (const TextIcon& row : table)
        for (std::string_view text : row.texts)
            if (name->find(text) != std::string::npos) return row.file;
    return {};
}

// One format kind, in the order the kinds are tested.
struct FormatKind {
    // Alternatives, of which one is enough. A single entry may itself consist of several words, as
    // "hd dvd" does.
    std::vector<std::string_view> words;
    std::string_view smallIcon;
    std::string_view templateIcon;   // empty: the kind has no template icon
    std::string_view oldImage;       // empty: no old template image to replace
    bool oldImageAnywhere = false;   // the old file name anywhere in the path, not only in the resources
    bool oldImageNeedsName = false;  // the old image is replaced only when the name names the kind
};

const std::vector<FormatKind>& formatKinds() {
    // A narrower kind has to stand before the wider one. "HD DVD" also satisfies the plain "dvd"
    // row and "Blu-ray 3D" the "blu-ray" row; they get their own icons only because their rows
    // come first. Flags left out of a row are false.
    static const std::vector<FormatKind> kinds{
        {{"hd dvd", "hd-dvd"}, "hddvd-16x16.png", "hddvd.png", "hddvd.jpg"},
        // The Ultra HD logo was once given to 4K UHD formats too.
        {{"4k uhd"}, "4K_UHD_(logo)16w.png", "4K_UHD_(logo)32w.png", "Ultra_HD_Blu-ray_(logo)32w.png", false, true},
        {{"ultra hd"}, "Ultra_HD_Blu-ray_(logo)16w.png", "Ultra_HD_Blu-ray_(logo)32w.png", ""},
        {{"dvd-r", "dvd+r", "dvdr"}, "dvdr-16x16.png", "dvdr.png", "dvdr.jpg"},
        {{"blu-ray 3d", "bluray 3d", "Blue-Ray 3D"}, "bluray3d-16x16.png", "bluray3d.png", "bluray3d.jpg"},
        {{"blu-ray", "bluray", "Blue-Ray"}, "bluray-16x16.png", "bluray.png", "bluray.jpg"},
        {{"d-vhs", "dvhs"}, "dvhs-16x16.png", "D-VHS.png", "D-VHS.jpg"},
        {{"dvd"}, "dvd-16x16.png", "dvd.png", "dvd.jpg"},
        // Tapes get a tape icon of their own, not the Blu-ray one.
        {{"tape"}, "tape-16x16.png", "tape.png", ""},
        {{"laserdisc", "laserdisk"}, "laserdisc-16x16.png", "laserdisc.png", "laserdisc.jpg"},
        {{"dat", "dds"}, "dat-16x16.png", "dat.png", "dat.jpg"},
        {{"divx", "xvid"}, "divx-16x16.png", "divx.png", "divx.jpg"},
        {{"betamax", "beta max", "beta"}, "betamax-16x16.png", "betamax.png", "betamax.jpg"},
        {{"ced"}, "ced-16x16.png", "ced.png", "ced.jpg"},
        // "S-VHS" and "Super VHS" hold the word; "SVHS" writes the kind as one word of its own.
        {{"vhs", "svhs"}, "vhs-16x16.png", "vhs.png", "vhs.jpg"},
        {{"hi8"}, "hi8-16x16.png", "hi8.png", "hi8.jpg"},
        {{"videocd"}, "videocd-16x16.png", "videocd.png", "videocd.jpg"},
        {{"umd"}, "umd-16x16.png", "umd.png", "umd.jpg"},
        {{"cd-i", "cdi"}, "cd-i-16x16.png", "cd-i.png", "cd-i.jpg", true},
        // Local files have a list icon only; their template image is left alone.
        {{"files"}, "Edit-Screen-Add-Local-Movie-File-16x16.png", "", ""},
        {{"ultraviolet"}, "UltraViolet-16x16.jpg", "UltraViolet.png", "UltraViolet.jpg", true},
        {{"amazon prime video"}, "amazonprimevideo16x16.png", "amazonprimevideo.png", ""},
        {{"apple itunes"}, "appleitunes16x16.png", "appleitunes.png", ""},
        {{"google play"}, "googleplay16x16.png", "googleplay.png", ""},
        {{"vudu"}, "vudu16x16.png", "vudu.png", ""},
        {{"roku"}, "roku16x16.png", "roku.png", ""},
        {{"microsoft movies & tv"}, "microsoftmoviesandtv16x16.png", "microsoftmoviesandtv.png", ""},
        {{"playstation video"}, "playstationvideo16x16.png", "playstationvideo.png", ""},
        {{"netflix"}, "netflix16x16.png", "netflix.png", ""},
        {{"youtube"}, "youtube16x16.png", "youtube.png", ""},
        {{"hulu"}, "hulu16x16.png", "hulu.png", ""},
        {{"disney+"}, "disneyplus16x16.png", "disneyplus.png", ""},
        {{"movies anywhere"}, "moviesanywhere16.png", "moviesanywhere.png", ""},
    };
    return kinds;
}

constexpr std::string_view kMovieReelIcon = "moviereel-movie-reel2.png";

bool isAsciiLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
// Characters outside ASCII belong to words (accented letters and the like).
bool isWordByte(unsigned char c) { return isAsciiLetter(c) || isDigit(c) || c >= 0x80; }

std::vector<std::string> words(std::string_view text) {
    std::string lower = platform::Text::toLower(text);
    std::vector<std::string> out;
    std::string current;
    auto flush = [&] {
        // A moved-from string holds an unspecified value, which is why it is cleared before the
        // next word is gathered.
        if (!current.empty()) out.push_back(std::move(current));
        current.clear();
    };
    // Read as unsigned char so that bytes from 0x80 up count as part of a word; as negative char
    // values they would fail the test and cut the word apart.
    for (unsigned char c : lower) {
        if (!isWordByte(c)) {
            flush();
            continue;
        }
        // A change between digit and non-digit ends a word even without a separator: "Bluray3D"
        // becomes bluray, 3, d.
        if (!current.empty() && isDigit(c) != isDigit(static_cast<unsigned char>(current.back()))) flush();
        current.push_back(static_cast<char>(c));
    }
    // The last word has no separator after it, so it is stored here.
    flush();
    return out;
}

bool namesKind(std::string_view name, const FormatKind& kind) {
    for (std::string_view word : kind.words)
        if (CBIconChoosers::formatNameContains(name, word)) return true;
    return false;
}

}  // namespace

CBIconChoosers::CBIconChoosers(std::string resourcesFolder) : resourcesFolder_(std::move(resourcesFolder)) {}

std::string CBIconChoosers::defaultResourcesFolder() { return CBResources::resourcesFolder(); }

bool CBIconChoosers::formatNameContains(std::string_view name, std::string_view word) {
    std::vector<std::string> nameWords = words(name);
    std::vector<std::string> wanted = words(word);
    // A word made only of separators has no parts and is refused; it would otherwise match any
    // name.
    if (wanted.empty() || wanted.size() > nameWords.size()) return false;
    // Slides the wanted parts along the name; the bound keeps start + i inside nameWords. "Old
    // DVD+R" gives old, dvd, r, and "dvd-r" is found at start 1.
    for (size_t start = 0; start + wanted.size() <= nameWords.size(); ++start) {
        size_t i = 0;
        while (i < wanted.size() && nameWords[start + i] == wanted[i]) ++i;
        if (i == wanted.size()) return true;
    }
    return false;
}

std::string CBIconChoosers::templateAudienceRatingIcons(const std::optional<std::string>& displayName) const {
    std::string_view file = firstMatch(audienceRatingIcons(), displayName);
    // The folder is added only when a file was found; otherwise the answer would be a bare folder
    // path that looks like an icon.
    return file.empty() ? std::string() : iconsFolder() + std::string(file);
}

std::string CBIconChoosers::templateRegionIcons(const std::optional<std::string>& displayName) const {
    std::string_view file = firstMatch(regionIcons(), displayName);
    return file.empty() ? std::string() : iconsFolder() + std::string(file);
}

std::string CBIconChoosers::templateLanguageIcons(const std::optional<std::string>& displayName) const {
    std::string_view file = firstMatch(languageFlags(), displayName);
    return file.empty() ? std::string() : flagsFolder() + std::string(file);
}

std::string CBIconChoosers::smallFormatIcons(const std::optional<std::string>& formatName) const {
    if (!formatName) return iconsFolder() + std::string(kMovieReelIcon);
    for (const FormatKind& kind : formatKinds())
        if (namesKind(*formatName, kind)) return iconsFolder() + std::string(kind.smallIcon);
    // Reached by an empty or unknown name, which gets no icon, unlike a nil name.
    return {};
}

std::string CBIconChoosers::templateFormatIcons(const std::optional<std::string>& formatName,
                                                const std::optional<std::string>& oldTemplateImage) const {
    std::error_code error;
    // The error-code form of exists answers false instead of throwing, so a path that cannot be
    // checked counts as missing.
    bool missing = !oldTemplateImage || oldTemplateImage->empty() || !std::filesystem::exists(*oldTemplateImage, error);
    if (!formatName) return {};
    for (const FormatKind& kind : formatKinds()) {
        // The "files" kind has only a list icon and is passed over here.
        if (kind.templateIcon.empty()) continue;
        bool named = namesKind(*formatName, kind);
        bool applies = named && missing;
        // The current image alone can make a kind apply: "dvd.jpg" in the icons folder becomes
        // dvd.png whatever the format is called.
        if (!applies && !kind.oldImage.empty() && oldTemplateImage) {
            std::string old =
                kind.oldImageAnywhere ? std::string(kind.oldImage) : iconsFolder() + std::string(kind.oldImage);
            // The 4K UHD kind needs the name as well, because its old image is the present
            // template icon of the Ultra HD kind. Without that test an Ultra HD format would be
            // switched to the 4K logo.
            applies = oldTemplateImage->find(old) != std::string::npos && (!kind.oldImageNeedsName || named);
        }
        if (applies) return iconsFolder() + std::string(kind.templateIcon);
    }
    return {};
}

std::vector<std::string> CBIconChoosers::iconFileNames() {
    // The set drops names used by several rows and leaves the answer sorted. Old images are not
    // collected, since they are only searched for.
    std::set<std::string> files{std::string(kMovieReelIcon)};
    for (const auto& row : audienceRatingIcons()) files.emplace(row.file);
    for (const auto& row : regionIcons()) files.emplace(row.file);
    for (const FormatKind& kind : formatKinds()) {
        files.emplace(kind.smallIcon);
        if (!kind.templateIcon.empty()) files.emplace(kind.templateIcon);
    }
    return {files.begin(), files.end()};
}

std::vector<std::string> CBIconChoosers::flagFileNames() {
    std::set<std::string> files;
    for (const auto& row : languageFlags()) files.emplace(row.file);
    return {files.begin(), files.end()};
}

}  // namespace trovex
