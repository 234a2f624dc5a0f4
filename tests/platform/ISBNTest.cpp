#include "platform/ISBN.h"

#include <gtest/gtest.h>

using namespace trovex::platform;

TEST(ISBN, ConvertsByLength) {
    struct Case {
        const char* text;
        std::optional<std::string> isbn13;
    };
    const Case cases[] = {
        {"9789023424932", "9789023424932"},           // ISBN-13 kept
        {"978902342493", "9789023424932"},            // ISBN-13 without its check digit
        {"902342493", "9789023424932"},               // ISBN-10 without its check character
        {"075662441X", "9780756624415"},              // ISBN-10: X falls away, check digit recomputed
        {"0756624417", "9780756624415"},              // the ISBN-10 check character is not carried over
        {"  978-0-7566-2441-5 \n", "9780756624415"},  // hyphens and surrounding white space
        {"\t0-7566-2441-X\r\n", "9780756624415"},
        {"9791032305690", "9791032305690"},  // 979 stays 979
        {"979-10-323-0569-0", "9791032305690"},
        {"979103230569", "9791032305690"},
        {"9780000000002", "9780000000002"},
        {"9789023424931", std::nullopt},  // wrong check digit
        {"9791032305691", std::nullopt},
        {"1234567890128", std::nullopt},  // 13 digits, but not an ISBN prefix
        {"123456789012", std::nullopt},
        {"12345", std::nullopt},  // too short
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"12345678", std::nullopt},
        {"97890234249", std::nullopt},     // 11: neither form
        {"97890234249321", std::nullopt},  // 14: too long
        {"978902A42493", std::nullopt},    // a letter among the digits
        {"0756A2441X", std::nullopt},
        {"97890234249X", std::nullopt},
        {"978 902342493", std::nullopt},  // inner blanks are not removed
        {"٩٧٨٩٠٢٣٤٢٤٩٣٢", std::nullopt},  // digits of another script
    };
    for (const Case& c : cases) EXPECT_EQ(ISBN::ISBN13String(c.text), c.isbn13) << "'" << c.text << "'";
}

TEST(ISBN, EAN13CheckDigit) {
    EXPECT_EQ(ISBN::ean13CheckDigit("000000000000"), '0');
    EXPECT_EQ(ISBN::ean13CheckDigit("978902342493"), '2');
    EXPECT_EQ(ISBN::ean13CheckDigit("979103230569"), '0');
    EXPECT_EQ(ISBN::ean13CheckDigit("000000000001"), '7');  // weight 3 on the twelfth digit
    EXPECT_EQ(ISBN::ean13CheckDigit("100000000000"), '9');  // weight 1 on the first
}
