#pragma once

#include <string>

namespace trovex::CBOnlineAddresses {

// The on-line services' addresses, on the hosts the application delegate names (each replaceable by its
// kServiceHost… user default, which is how the stand-in is reached).
std::string searchURL();              // "core.php": every search request
std::string imageSearchURL();         // "findcover_v2.php": the cover image search
std::string imageNotificationURL();   // "find-cover-notify.php": which found image was used
std::string quickSearchURL();         // "quicksearch.php": the title suggestions
std::string formatsURL();             // "xml/movies/formats.php": the format list
std::string reachabilityURL();        // the maker's web host, whose reachability tells whether the services are there
std::string helpURL();                // the maker's help pages for this product
std::string connectionProblemsURL();  // the manual page on connection problems
std::string addUpdateSettingsURL();   // the manual page on the add and update settings

}  // namespace trovex::CBOnlineAddresses
