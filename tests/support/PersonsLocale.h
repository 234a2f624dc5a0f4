#pragma once

#include <string>

namespace trovex::testsupport {

// The program under a person's locale, as a session of theirs starts it: LANG and LC_ALL name the locale (such as
// "ja_JP.UTF-8"), the C library takes it at start (setlocale(LC_ALL, "")), and ICU and Qt read it from the
// environment. The C library's locale is generated with localedef into a folder of the tests' own (LOCPATH), so
// neither root nor a system-wide locale is needed.
//
// Runs the cases of this program that filter names (a googletest filter; the calling case is left out) again in a
// child of the program under that locale, and expects at least one to run and every one to pass. Skips the calling
// case when the locale cannot be generated (scripts/install-deps installs localedef's sources, the package
// "locales").
void runUnderPersonsLocale(const std::string& locale, const std::string& filter);

// The locale this program runs under as such a child ("ja_JP.UTF-8"); empty when it is none.
std::string personsLocale();

}  // namespace trovex::testsupport
