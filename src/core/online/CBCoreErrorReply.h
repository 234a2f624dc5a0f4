#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/support/CBMessageService.h"

namespace trovex::CBCoreErrorReply {

// The message panel for an error reply of the on-line database: titled with the code's popup title, the
// code's own message (else the reply's), and the code's link; the link of a refused login says "Signing in is not
// available" while there is no account sheet.
CBURLMessage panelFor(std::string_view replyXML);

// Shows that panel. When the user follows the link of a refused login, closeOwnWindow runs first (the window
// that got the reply, not another one), then the account sheet opens; without an account sheet the debug log
// says so. Answers the popup title for the status line.
std::string show(std::string_view replyXML, const std::function<void()>& closeOwnWindow);

}  // namespace trovex::CBCoreErrorReply
