/*
 * Checks the conversion between local paths and file URLs in both directions, and the
 * percent-encoding of single strings. Encoding works on UTF-8 bytes, so one accented letter
 * becomes two escapes. Decoding applies to file URLs alone, and text that names no local path
 * gives no value.
 */
#include "platform/FileURL.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace trovex::platform;

namespace {

TEST(FileURL, FromPathEncodesWhatAURLPathCannotCarry) {
    struct Case {
        std::string path, url;
    };
    for (const Case& c : {
             Case{"/home/u/My Films.tqbx/", "file:///home/u/My%20Films.tqbx"},
             Case{"/a/b", "file:///a/b"},
             Case{"/keep/-._~!$&'()*+,;=:@", "file:///keep/-._~!$&'()*+,;=:@"},
             Case{"/q?x#y%z", "file:///q%3Fx%23y%25z"},
             Case{"/Filme/Überall", "file:///Filme/%C3%9Cberall"},
             Case{"/", "file:///"},
             Case{"//", "file:///"},
         }) {
        EXPECT_EQ(FileURL::fromPath(c.path), c.url) << c.path;
    }
}

// Without the file scheme %41 stays as it stands, while in a URL a cut or non-hex escape refuses
// the whole text. Hex digits may be lower case, although fromPath writes them in upper case.
TEST(FileURL, ToPathDecodesAFileURLTakesAPathAsItIsAndRefusesWhatIsNoLocalPath) {
    struct Case {
        std::string text;
        std::optional<std::string> path;
    };
    for (const Case& c : {
             Case{"file:///home/u/My%20Films.tqbx", "/home/u/My Films.tqbx"},
             Case{"file://localhost/srv/x.tqbx", "/srv/x.tqbx"},
             Case{"/plain/path.tqbx/", "/plain/path.tqbx"},
             // A plain path is a file's name: nothing in it is an escape.
             Case{"/films/100% Wolf.mkv", "/films/100% Wolf.mkv"},
             Case{"/films/a%41b+c.mkv", "/films/a%41b+c.mkv"},
             Case{"file:///", "/"},
             Case{"file:", std::nullopt},
             Case{"file:///Filme/%c3%9cberall", "/Filme/Überall"},
             Case{"http://host/x", std::nullopt},
             Case{"file://host/x", std::nullopt},
             Case{"relative/path", std::nullopt},
             Case{"", std::nullopt},
             Case{"file:///bad%zz", std::nullopt},
             Case{"file:///cut%4", std::nullopt},
             Case{"file:///cut%", std::nullopt},
         }) {
        EXPECT_EQ(FileURL::toPath(c.text), c.path) << c.text;
    }
}

TEST(FileURL, EveryPathSurvivesTheRoundTrip) {
    // Apart from the root, no path here ends in a slash, since that slash would not come back.
    for (std::string path : {"/", "/a b/c%d/e?f#g", "/Filme/Überall/日本", "/x/\x01\x7f"}) {
        EXPECT_EQ(FileURL::toPath(FileURL::fromPath(path)), path) << path;
    }
}

TEST(FileURL, PercentEncodedKeepsOnlyLettersDigitsAndTheGivenCharacters) {
    // The second argument is the full list of extra characters kept: here ?, = and & pass, while
    // the space becomes %20.
    EXPECT_EQ(FileURL::percentEncoded("a b?c=1&d=é", "?=&"), "a%20b?c=1&d=%C3%A9");
    EXPECT_EQ(FileURL::percentEncoded("a/b", ""), "a%2Fb");
    EXPECT_EQ(FileURL::percentEncoded("", "/"), "");
}

}  // namespace
