#pragma once

#include <string>

namespace trovex::testsupport {

// The program under a C library locale that writes a decimal comma, as most of Europe runs it: Qt takes the
// environment's locale at start (setlocale(LC_ALL, "")), after which printf-style formats write "12,50" and strtod
// stops at the "." of "12.50". The locale (de_DE.UTF-8) is generated with localedef into a folder of the test
// program's own (LOCPATH), so neither root nor a system-wide locale is needed.
//
// Runs the cases of this program that filter names (a googletest filter; the calling case is left out) again in
// a child of the program whose environment names that locale in LANG and LC_ALL, and expects at least one to run
// and every one to pass: the numbers they check are then the same under the comma locale as under "C". The child
// takes the environment's locale before its first case, as the program does at its start; ICU's default locale
// (the person's, which typed values follow) stays as it is in this program, so only the C library's differs.
// Skips the calling case when the locale cannot be generated (scripts/install-deps installs localedef's sources,
// the package "locales").
void runUnderCommaLocale(const std::string& filter);

// Whether this program is such a child.
bool underCommaLocale();

// The program under the named locale ("fr_FR", "ar_EG"), the C library, ICU and Qt alike (Qt's system locale reads the
// same environment), as the program takes it from its environment at its start: runs the cases filter names again in a child of the program whose LANG and LC_ALL
// name "<locale>.UTF-8" (generated with localedef as the comma locale is) and whose ICU default is that locale,
// expecting at least one case to run and every one to pass. Skips the calling case when the locale cannot be
// generated.
void runUnderLocale(const std::string& locale, const std::string& filter);

// The locale this program runs under as such a child ("fr_FR"); empty in any other program.
std::string underLocale();

}  // namespace trovex::testsupport
