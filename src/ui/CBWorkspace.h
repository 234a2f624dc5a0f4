#pragma once

#include <QUrl>

#include <functional>

namespace trovex::ui {

// Opens web pages and files in the user's own applications (the default browser for web pages).
namespace CBWorkspace {

// Opens the address; false when it is not a valid absolute address or nothing could open it (then the person
// is told so).
bool openURL(const QUrl& url);
// Tests replace the opener so no browser starts; an empty function restores the desktop's.
void setURLOpener(std::function<bool(const QUrl&)> opener);

}  // namespace CBWorkspace

}  // namespace trovex::ui
