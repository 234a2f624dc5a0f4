/*
 * Checks the text helpers: comparing, capitalising, removing articles, trimming, naming file kinds
 * and icons, and packing text for storage. Most tests are tables of input and expected text, with
 * the input or the method number printed on failure. The packing tests use zippedString and
 * unzippedString as a pair: text is cleaned to valid UTF-8 on the way in, and on the way out
 * anything that cannot be read gives nullopt. The file kind is looked up for a file on disk, while
 * the icon is chosen from the path text alone.
 */
#include "core/model/CBString.h"
#include "core/support/CBResources.h"

#include "platform/Base64.h"
#include "platform/Deflate.h"
#include "support/DebugLogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include <unistd.h>

using namespace trovex;
using trovex::testsupport::DebugLogCapture;

namespace {

// The entries are in lower case; the words they are compared with may have any case.
const CBString::WordList kArticles = {"the", "a"};

}  // namespace

TEST(CBString, AlphaNumericCompareOrdersNoneFirstThenNumericCaseInsensitive) {
    std::vector<std::string> v = {"b", "A", "10", "9", "[None]"};
    // The comparison gives a negative, zero or positive number, while sort needs a strict "comes
    // before", hence the test against zero.
    std::sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return CBString::alphaNumericCompare(a, b) < 0; });
    EXPECT_EQ(v, (std::vector<std::string>{"[None]", "9", "10", "A", "b"}));

    // The special text must equal itself: if it came before itself, sort would have no valid order
    // to work with.
    EXPECT_EQ(CBString::alphaNumericCompare("[None]", "[None]"), 0);
    // "[None]" comes even before the empty text, and swapping the arguments swaps the sign.
    EXPECT_EQ(CBString::alphaNumericCompare("", "[None]"), 1);
    EXPECT_EQ(CBString::alphaNumericCompare("[None]", ""), -1);
    EXPECT_EQ(CBString::alphaNumericCompare("Disc 9", "Disc 10"), -1);
    EXPECT_EQ(CBString::alphaNumericCompare("alien", "ALIEN"), 0);
    EXPECT_EQ(CBString::alphaNumericCompare("[none]", "A"), -1);  // only the exact text is special
}

TEST(CBString, UUIDIs32LowerHexAndNew) {
    // regex_match covers the whole text, so dashes, upper-case digits or a different length would
    // fail.
    std::regex form("[0-9a-f]{32}");
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        std::string u = CBString::UUID();
        EXPECT_TRUE(std::regex_match(u, form)) << u;
        seen.insert(u);
    }
    // The set drops duplicates, so 50 entries mean that no value came twice.
    EXPECT_EQ(seen.size(), 50u);
}

TEST(CBString, Capitalisation) {
    // The first word gets its capital although "the" is in the list; the later "THE" and "OF" are
    // lowered.
    EXPECT_EQ(CBString::capitalizedStringWithExceptions("THE KEEPER OF THE TIDES", {"of", "the"}),
              "The Keeper of the Tides");
    // List entries are compared with the lower-cased words: upper-case entries do nothing.
    EXPECT_EQ(CBString::capitalizedStringWithExceptions("the keeper of the tides", {"Of"}), "The Keeper Of The Tides");
    // A word that starts with a digit stays as it is, so "2nd" does not become "2Nd".
    EXPECT_EQ(CBString::capitalizedStringWithoutNumbers("2nd chance"), "2nd Chance");
    EXPECT_EQ(CBString::capitalizedStringWithoutNumbers("hELLO  wORLD"), "Hello  World");  // empty word kept
    EXPECT_EQ(CBString::capitalizedFirstLetterString("  tHE lANTERN \n"), "the lantern");  // first char was a space
    EXPECT_EQ(CBString::capitalizedFirstLetterString("tHE lANTERN"), "The lantern");
    EXPECT_EQ(CBString::capitalizedFirstLetterString("9 SONGS"), "9 songs");
    // The first letter takes two bytes in UTF-8, so it must be raised as a whole character.
    EXPECT_EQ(CBString::capitalizedFirstLetterString("élan VITAL"), "Élan vital");
    EXPECT_EQ(CBString::capitalizedFirstLetterString(""), "");
    // Here a listed first word stays in lower case, unlike in capitalizedStringWithExceptions,
    // which always raises the first word.
    EXPECT_EQ(CBString::capitalizedFirstLetterStringWithExceptions("THE lantern", {"the"}), "the lantern");
    EXPECT_EQ(CBString::capitalizedFirstLetterStringWithExceptions("lANTERN", {"the"}), "Lantern");
}

TEST(CBString, TitleMethods) {
    const CBString::WordList ex = {"of", "the"};
    // Methods 1 to 6 are valid, and the numbers on either side, 0 and 7, give the empty text.
    // Methods 3 and 4 differ only when the first word is in the list: "the" becomes "The" in 3 and
    // stays "the" in 4. Methods 5 and 6 raise each word, but 6 leaves listed words low after the
    // first.
    struct Case {
        int64_t method;
        const char* expected;
    } cases[] = {
        {0, ""},
        {1, "THE KEEPER OF THE TIDES"},
        {2, "the keeper of the tides"},
        {3, "The keeper of the tides"},
        {4, "the keeper of the tides"},
        {5, "The Keeper Of The Tides"},
        {6, "The Keeper of the Tides"},
        {7, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CBString::makeCapitalizedTitleWithMethod("the kEEPER of THE tides", c.method, ex), c.expected)
            << c.method;
    EXPECT_EQ(CBString::makeCapitalizedTitleWithMethod("", 1, ex), "");
}

// A capital sigma at the end of a word becomes the final sigma in every method, the one-letter rest of a two-letter
// word included; inside a word it stays the plain small sigma.
TEST(CBString, TitleMethodsGiveTheFinalSigmaAtAWordsEnd) {
    const CBString::WordList ex = {"και"};
    // A sigma counts as final only if a letter comes before it. If "ΟΣ" were split into "Ο" and
    // "Σ" and the rest lowered by itself, the sigma would have no letter before it and become "σ".
    // The expected "Ος" shows that the whole word has to be taken into account.
    struct Case {
        int64_t method;
        const char* text;
        const char* expected;
    } cases[] = {
        {2, "ΟΣ ΣΟΦΟΣ", "ος σοφος"},     {3, "ΟΣ", "Ος"},
        {3, "ΟΣ ΣΟΦΟΣ", "Ος σοφος"},     {4, "ΟΣ ΚΑΙ ΣΟΦΟΣ", "Ος και σοφος"},
        {4, "ΚΑΙ ΟΣ", "και ος"},         {5, "ΟΣ", "Ος"},
        {5, "ΟΔΟΣ ΣΟΦΟΣ", "Οδος Σοφος"}, {6, "ΟΣ ΚΑΙ ΣΟΦΟΣ", "Ος και Σοφος"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CBString::makeCapitalizedTitleWithMethod(c.text, c.method, ex), c.expected) << c.method << c.text;
}

// A capital dotted I ("\u0130", as Turkish writes it) lowers to the plain "i": no method leaves the combining dot
// above (U+0307) that lowering it adds in most languages, and none loses the dot of a capital it keeps.
TEST(CBString, TitleMethodsAddNoDotToACapitalDottedI) {
    const CBString::WordList ex = {"ve"};
    struct Case {
        int64_t method;
        const char* text;
        const char* expected;
    } cases[] = {
        {2, "\u0130STANBUL", "istanbul"},
        {3, "\u0130STANBUL", "\u0130stanbul"},
        {3, "\u0130STANBUL \u0130Z\u0130", "\u0130stanbul izi"},
        {4, "\u0130STANBUL", "\u0130stanbul"},
        {4, "VE \u0130STANBUL", "ve istanbul"},
        {5, "\u00c7\u0130FTL\u0130K \u0130STANBUL", "\u00c7iftlik \u0130stanbul"},
        {6, "\u0130STANBUL VE \u0130ZM\u0130R", "\u0130stanbul ve \u0130zmir"},
        {3, "\u00c9LAN VITAL", "\u00c9lan vital"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CBString::makeCapitalizedTitleWithMethod(c.text, c.method, ex), c.expected) << c.method << c.text;
}

TEST(CBString, ArticleRemoval) {
    EXPECT_EQ(CBString::stringByRemovingFirstWordInArray("The Lantern", kArticles), "Lantern");
    // An article that is the whole text stays, so such a title does not become empty.
    EXPECT_EQ(CBString::stringByRemovingFirstWordInArray("The", kArticles), "The");
    EXPECT_EQ(CBString::stringByRemovingFirstWordInArray("A Few Good Men", kArticles), "Few Good Men");
    EXPECT_EQ(CBString::stringByRemovingFirstWordInArray("Theory", kArticles), "Theory");
    // Only the first word, up to the first space, is compared (without case); the rest is kept as it stands.
    const CBString::WordList articles = {"the", "a", "die", "él", ""};
    // The text is cut at the first space and nothing else is trimmed: "tHe  two  spaces " keeps
    // its second and last blanks. "a" has no space and stays, while "A " has one and leaves the
    // empty text. Only one article goes, so "the the end" gives "the end". A tab does not end the
    // word. "ÉL" matches "él" without case, but "Thé" does not match "the", since accents count.
    const struct {
        const char* text;
        const char* removed;
    } cases[] = {
        {"THE Lantern", "Lantern"},
        {"tHe  two  spaces ", " two  spaces "},
        {"a", "a"},
        {"A ", ""},
        {"the the end", "the end"},
        {" leading space", "leading space"},  // the empty first word is in this list
        {"DIE Brücke", "Brücke"},
        {"ÉL mundo", "mundo"},
        {"Él", "Él"},
        {"Über alles", "Über alles"},
        {"The\tTab", "The\tTab"},
        {"Thé End", "Thé End"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CBString::stringByRemovingFirstWordInArray(c.text, articles), c.removed) << c.text;
    EXPECT_EQ(CBString::makeTitleSortWithExceptions("", kArticles), "");
    EXPECT_EQ(CBString::makeTitleSortWithExceptions("the end of it", kArticles), "end of it");
}

TEST(CBString, SmallCleanUps) {
    EXPECT_TRUE(CBString::isBlank(""));
    EXPECT_TRUE(CBString::isBlank("   "));
    // Only spaces count as blank here; a tab does not, although the trimming calls below remove
    // tabs.
    EXPECT_FALSE(CBString::isBlank("\t"));
    EXPECT_FALSE(CBString::isBlank(" x "));

    EXPECT_EQ(CBString::removeCurrency("$ 12.50"), "12.50");
    EXPECT_EQ(CBString::removeCurrency("12.50"), "12.50");
    // The minus sign is dropped along with currency signs, so the amount loses its sign. Spaces
    // between digits go too.
    EXPECT_EQ(CBString::removeCurrency("-3"), "3");
    EXPECT_EQ(CBString::removeCurrency("€ 1 000"), "1000");
    EXPECT_EQ(CBString::removeCurrency(""), "");

    // Both the file scheme and the query after "?" are cut. For a web address only the query goes
    // and the scheme stays.
    EXPECT_EQ(CBString::removeFileString("file:///Users/x/a.jpg?123"), "/Users/x/a.jpg");
    EXPECT_EQ(CBString::removeFileString("a.jpg"), "a.jpg");
    EXPECT_EQ(CBString::removeFileString("http://x/a.jpg?s=1"), "http://x/a.jpg");

    // Only the line feed is removed, so the carriage return of a "\r\n" pair remains.
    EXPECT_EQ(CBString::stringWithoutNewLine("a\nb\r\nc"), "ab\rc");
    // Only the start is trimmed; the blank and the line break at the end stay.
    EXPECT_EQ(CBString::stringByTrimmingLeadingWhitespace(" \t x \n"), "x \n");
    EXPECT_EQ(CBString::stringByTrimmingLeadingWhitespace(" \t "), "");
    EXPECT_EQ(CBString::stringByTrimmingLeadingWhitespace("\n x"), "\n x");  // line breaks are not white space here
    EXPECT_EQ(CBString::stringByTrimmingEndingWhitespace(" x \t"), " x");
    EXPECT_EQ(CBString::stringByTrimmingEndingWhitespace("   "), "");
    EXPECT_EQ(CBString::stringByTrimmingLeadingAndEndingWhiteSpace("\t x y  "), "x y");

    // The result is a whole character, here two bytes long, and not the first byte.
    EXPECT_EQ(CBString::getFirstLetter("Élan"), "É");
    EXPECT_FALSE(CBString::getFirstLetter(""));
    EXPECT_EQ(CBString::Title("anything"), "");
}

TEST(CBString, HumanReadableFiletype) {
    // The process id in the name keeps test runs at the same time from sharing or deleting each
    // other's folder.
    const std::filesystem::path dir =
        std::filesystem::path(testing::TempDir()) / ("filetype-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // The files must really exist, because the kind of a missing file is absent. One byte of
    // content is enough: the expected kinds follow from the names.
    for (const char* name : {"cover.JPG", "movie.mkv", "file.unknownext", "noextension", ".hidden"})
        std::ofstream(dir / name) << "x";
    auto kind = [&](const char* name) { return CBString::humanReadableFiletype((dir / name).string()); };

    // The case of the extension does not matter.
    EXPECT_EQ(kind("cover.JPG"), "JPEG image");
    EXPECT_EQ(kind("movie.mkv"), "Matroska video");
    EXPECT_EQ(CBString::humanReadableFiletype(dir.string()), "Folder");
    EXPECT_FALSE(kind("file.unknownext"));
    EXPECT_FALSE(kind("noextension"));
    // The dot at the start marks a hidden file and does not begin an extension.
    EXPECT_FALSE(kind(".hidden"));
    // A missing file has no kind, whatever its extension ("File not exists" for a link).
    EXPECT_FALSE(kind("missing.jpg"));
    // A web address gets no kind, even with a known extension.
    EXPECT_FALSE(CBString::humanReadableFiletype("http://example.com/a.jpg"));
    EXPECT_FALSE(CBString::humanReadableFiletype(""));
    std::filesystem::remove_all(dir);
}

TEST(CBString, IconRepresentationGoesByTheExtension) {
    struct Case {
        const char* path;
        const char* icon;
    };
    // None of these files needs to exist. The extension is compared without case, and a path
    // without a known one gets the document icon. In "/a.b/.hidden" neither the dot in the folder
    // name nor the leading dot of the file name may be taken for an extension.
    for (const Case& c :
         {Case{"/films/Heat.MKV", "icons/filetype-movie.png"}, Case{"/covers/front.jpeg", "icons/filetype-image.png"},
          Case{"/music/theme.flac", "icons/filetype-audio.png"}, Case{"/books/script.pdf", "icons/filetype-text.png"},
          Case{"/backup/collection.tqbx", "icons/filetype-archive.png"},
          Case{"/notes/README", "icons/filetype-document.png"}, Case{"/a.b/.hidden", "icons/filetype-document.png"},
          Case{"", "icons/filetype-document.png"}}) {
        SCOPED_TRACE(c.path);
        // The answer is a path relative to the resource folder, which is why it is resolved
        // through resourcePath before the disk is checked.
        const std::string icon = CBString::iconRepresentation(c.path);
        EXPECT_EQ(icon, c.icon);
        // Every answer names a picture the program carries.
        EXPECT_TRUE(std::filesystem::exists(CBResources::resourcePath(icon)));
    }
}

TEST(CBString, ZippedStringRoundTrips) {
    // The samples cover plain text, markup with accents and a four-byte character, and the empty
    // text.
    for (std::string text :
         {std::string("abc"), std::string("<udf><v id=\"1\">Été &amp; 🎬</v></udf>"), std::string()}) {
        auto zipped = CBString::zippedString(text);
        ASSERT_TRUE(zipped);
        // Even the empty text packs to something, so a stored empty value can be told from no
        // stored value.
        EXPECT_FALSE(zipped->empty());
        EXPECT_EQ(CBString::unzippedString(*zipped), text);
    }
}

// Bytes that are not UTF-8 are stored as U+FFFD, so the stored value always reads back.
TEST(CBString, ZippedStringCleansInvalidBytesOnTheWayIn) {
    // In "ok\xC3 caf" the byte C3 opens a two-byte character, but a space follows; the byte
    // becomes one U+FFFD and the space is kept. The cut-off pair E2 82 is one unfinished character
    // and gives one mark, while FF and FE can begin nothing and give one each. A U+FFFD already in
    // the text is left alone.
    struct Case {
        std::string text;
        std::string readBack;
    } cases[] = {
        {"ok\xC3 caf\xE9!", "ok\xEF\xBF\xBD caf\xEF\xBF\xBD!"},
        {"\xFF\xFE", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"<udf><v id=\"1\">cut \xE2\x82</v></udf>", "<udf><v id=\"1\">cut \xEF\xBF\xBD</v></udf>"},
        {"\xEF\xBF\xBD stays", "\xEF\xBF\xBD stays"},
    };
    for (const Case& c : cases) {
        auto zipped = CBString::zippedString(c.text);
        ASSERT_TRUE(zipped) << c.text;
        EXPECT_EQ(CBString::unzippedString(*zipped), c.readBack) << c.text;
    }
}

TEST(CBString, UnzippedStringKeepsHighlyCompressibleValues) {
    // Expands far beyond (decoded length x 100 + 1000): must not be lost.
    std::string text = "<values>" + std::string(2'000'000, 'a') + "</values>";
    auto zipped = CBString::zippedString(text);
    ASSERT_TRUE(zipped);
    // This guards the test itself. The text has 2,000,017 bytes, so the packed form may take at
    // most 19,990 bytes for the limit to be passed. Without this check a weaker compression would
    // let the test pass without trying the case.
    ASSERT_GT(text.size(), platform::Base64::decode(*zipped).size() * 100 + 1000);
    EXPECT_EQ(CBString::unzippedString(*zipped), text);
}

TEST(CBString, CorruptStoredValuesGiveNulloptAndOneLogEntry) {
    // The capture must exist before the failing call, or its log entry would be missed.
    DebugLogCapture log;
    EXPECT_FALSE(CBString::unzippedString("this is not base64 deflate"));
    EXPECT_EQ(log.count("unzipping UDF Values XML failed"), 1);

    // Valid deflate of bytes that are not UTF-8.
    std::vector<uint8_t> bad = {0xC3, 0x28, 0xFF};
    // The bytes are packed correctly so that unpacking succeeds and the value is refused for its
    // text: C3 must be followed by a continuation byte, which 28 is not, and FF never occurs in
    // UTF-8.
    auto packed = platform::Deflate::rawDeflate(bad);
    ASSERT_TRUE(packed);
    // Invalid bytes are not replaced on the way out as they are on the way in; the whole value is
    // refused.
    EXPECT_FALSE(CBString::unzippedString(platform::Base64::encode(*packed)));
}
