/*
 * Holds three fixed tables that pair a user-defaults key with the title of its control, works out
 * when the cast and crew image choices apply, and derives a narrower window layout from the full
 * one. The tables carry no current values. Only the cast and crew check reads the user defaults,
 * and nothing here writes them.
 */
#include "core/online/CBAddUpdateSettings.h"

#include "platform/UserDefaults.h"

namespace trovex::CBAddUpdateSettings {

const std::vector<Setting>& addSettings() {
    // Built on the first call and kept for the life of the program, so callers may hold the
    // returned reference. No entry names a choice, so each one takes the struct's default, OnOff.
    static const std::vector<Setting> settings = {
        {"kSearchPreferencesDownloadFrontCover", "Front cover"},
        {"kSearchPreferencesDownloadBackCover", "Back cover"},
        {"kSearchPreferencesDownloadMoviePoster", "Movie poster"},
        {"kSearchPreferencesDownloadBackdrop", "Backdrop"},
        {"kSearchPreferencesDownloadCast", "Cast"},
        {"kSearchPreferencesDownloadCrew", "Crew"},
        {"kSearchPreferencesDownloadCastCrewImages", "Cast and crew images"},
        {"kSearchPreferencesDownloadPlot", "Plot"},
        {"kSearchPreferencesDownloadEpisodes", "Episodes"},
        {"kSearchPreferencesDownloadTrailerLinks", "Trailer links"},
        {"kSearchPreferencesDownloadPriceData", "Purchase price"},
    };
    return settings;
}

const std::vector<Setting>& updateSettings() {
    // Each entry must name Choice::Update, since leaving it out would silently make the control an
    // on/off one.
    static const std::vector<Setting> settings = {
        {"kSearchPreferencesUpdateFrontCover", "Front cover", Choice::Update},
        {"kSearchPreferencesUpdateBackCover", "Back cover", Choice::Update},
        {"kSearchPreferencesUpdateMoviePoster", "Movie poster", Choice::Update},
        {"kSearchPreferencesUpdateBackdrop", "Backdrop", Choice::Update},
        {"kSearchPreferencesUpdateCast", "Cast", Choice::Update},
        {"kSearchPreferencesUpdateCrew", "Crew", Choice::Update},
        {"kSearchPreferencesUpdateCastCrewImages", "Cast and crew images", Choice::Update},
        {"kSearchPreferencesUpdatePlot", "Plot", Choice::Update},
        {"kSearchPreferencesUpdateEpisodes", "Episodes", Choice::Update},
        {"kSearchPreferencesUpdateTrailerLinks", "Trailer links", Choice::Update},
    };
    return settings;
}

const std::vector<Setting>& linkSettings() {
    static const std::vector<Setting> settings = {
        {"kSearchPreferencesIncludeLinksFromVantoriaConnect", "Vantoria Connect"},
        {"kSearchPreferencesIncludeLinksFromIMDb", "IMDb"},
        {"kSearchPreferencesIncludeLinksFromMovieMeterNl", "MovieMeter.nl"},
        {"kSearchPreferencesIncludeLinksFromTheMovieDb", "TheMovieDb"},
        {"kSearchPreferencesIncludeLinksFromTVDb", "TVDb"},
    };
    return settings;
}

// Reads the defaults afresh on each call, so ask again after a cast or crew setting changes.
// Either of the two is enough.
CastCrewImages castCrewImagesEnabled() {
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    return {
        defaults.boolForKey("kSearchPreferencesDownloadCast") || defaults.boolForKey("kSearchPreferencesDownloadCrew"),
        defaults.boolForKey("kSearchPreferencesUpdateCast") || defaults.boolForKey("kSearchPreferencesUpdateCrew")};
}

// Each step uses the value set just before it, so the order matters. With the add box at x 10, an
// update box 200 wide and a links box 150 wide, the links box lands at 215, the window becomes 370
// wide and the message 360.
Layout updateOnlyLayout(const Layout& full) {
    Layout out = full;
    out.updateBox.x = full.addBox.x;
    out.linksBox.x = out.updateBox.x + out.updateBox.width + 5;
    out.window.width = out.linksBox.x + out.linksBox.width + 5;
    out.message.width = out.window.width - 10;
    return out;
}

}  // namespace trovex::CBAddUpdateSettings
