/*
 * Builds the on-line services' addresses by joining a host, asked of the application delegate on
 * each call, to a fixed path, and keeps nothing between calls.
 */
#include "core/online/CBOnlineAddresses.h"

#include "core/document/CBMovieApplicationDelegate.h"

namespace trovex::CBOnlineAddresses {

namespace {
using Service = CBMovieApplicationDelegate::Service;
// Nothing is put between the two parts, so the path must bring its own leading slash and the host
// must come without a trailing one.
std::string on(Service service, const char* path) { return CBMovieApplicationDelegate::serviceHost(service) + path; }
}  // namespace

std::string searchURL() { return on(Service::MovieXML, "/core.php"); }
std::string imageSearchURL() { return on(Service::MovieXML, "/findcover_v2.php"); }
std::string imageNotificationURL() { return on(Service::MovieXML, "/find-cover-notify.php"); }
std::string quickSearchURL() { return on(Service::MovieXML, "/quicksearch.php"); }
std::string formatsURL() { return on(Service::OnlineDatabase, "/xml/movies/formats.php"); }
// The host alone, with no path added.
std::string reachabilityURL() { return CBMovieApplicationDelegate::serviceHost(Service::MakerSite); }
std::string helpURL() { return on(Service::MakerSite, "/movie/desktop/macos"); }
std::string connectionProblemsURL() {
    return on(Service::MakerSite, "/movie/movie-trovex/manual/macos/topic/connection-problems");
}
std::string addUpdateSettingsURL() {
    return on(Service::MakerSite, "/movie/movie-trovex/manual/macos/topic/add-update-auto");
}

}  // namespace trovex::CBOnlineAddresses
