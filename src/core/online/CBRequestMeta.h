#pragma once

#include <optional>
#include <string>

#include "core/document/CBSubsystemSeams.h"

// The pieces of a request's meta block that the search and the envelope requests share.
namespace trovex::CBRequestMeta {

// The stored account, nullopt without one (an empty name and password count as none).
std::optional<CBAccountCredentials> account();
// The application name in lower case ("movie").
std::string applicationName();
// "major.minor.build" of the running program.
std::string appVersion();
// The connect revision of the application delegate (1 for movies).
std::string revision();
// "<user><name>…</name><password>MD5 hex</password></user>"; both empty without an account.
std::string userElement();

}  // namespace trovex::CBRequestMeta
