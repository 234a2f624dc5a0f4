#pragma once

namespace trovex::testsupport {

// How a date reads in the person's locale: the whole date 8 September 2024 and the month March 2023.
struct ShownDates {
    const char* locale;
    const char* whole;
    const char* month;
};

inline constexpr ShownDates kShownDates[] = {{"en_US", "September 8, 2024", "March 2023"},
                                             {"de_DE", "8. September 2024", "März 2023"}};

}  // namespace trovex::testsupport
