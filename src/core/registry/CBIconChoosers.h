#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trovex {

// Chooses the icon of a pick-list value (audience rating, region, language or country, format) from its
// display name. An answer is the full path of an image among the application's resources: icons under
// "<resources>/icons/", flags under "<resources>/flags/". A name that matches nothing answers "".
//
// Rating, region and language names are tested for the listed texts anywhere in the name, case-sensitively,
// in order; the first match wins. Format names are matched by words (see formatNameContains), so that short
// kinds such as "ced", "dat" or "beta" do not catch names like "Enhanced", "Data" or "Betacam".
class CBIconChoosers {
public:
    explicit CBIconChoosers(std::string resourcesFolder = defaultResourcesFolder());

    // The resources folder the program found at run time (beside an installed program, else the source tree's).
    static std::string defaultResourcesFolder();
    std::string iconsFolder() const { return resourcesFolder_ + "/icons/"; }
    std::string flagsFolder() const { return resourcesFolder_ + "/flags/"; }

    std::string templateAudienceRatingIcons(const std::optional<std::string>& displayName) const;
    std::string templateRegionIcons(const std::optional<std::string>& displayName) const;
    // Languages and countries share the flags.
    std::string templateLanguageIcons(const std::optional<std::string>& displayName) const;
    // The list icon of a format; the movie reel for a nil name.
    std::string smallFormatIcons(const std::optional<std::string>& formatName) const;
    // The new template image of a format, or "" when the current one should stay: a kind applies when the
    // name names it and the current image is missing (empty path or no file), or when the current image is
    // the kind's old image.
    std::string templateFormatIcons(const std::optional<std::string>& formatName,
                                    const std::optional<std::string>& oldTemplateImage) const;

    // Whether the word (one or more words, "blu-ray 3d") occurs in the name as whole words. Both are
    // compared in lower case and split into words at every character that is not a letter or digit and
    // between letters and digits; the separators themselves are not compared. So "DVD+R" names "dvd-r",
    // "Bluray3D" names "bluray 3d" and "VHS-C" names "vhs", while "Advanced" does not name "ced".
    static bool formatNameContains(std::string_view name, std::string_view word);

    // Every file name the choosers can answer, for the resources check.
    static std::vector<std::string> iconFileNames();
    static std::vector<std::string> flagFileNames();

private:
    std::string resourcesFolder_;
};

}  // namespace trovex
