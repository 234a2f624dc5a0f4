// Whole files read with every read checked, and the platform's readers of files on a disk that fails to read them:
// each answers an error with the system's reason, never a part of the file nor a wrong verdict on its contents.
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/WholeFile.h"
#include "platform/image/ImageFormat.h"
#include "platform/xml/XmlDocument.h"
#include "support/FailingReads.h"
#include "support/MemoryLimitedChild.h"
#include "support/TestFiles.h"

namespace trovex::platform {
namespace {

// More than one read's worth, so that a reader that stops after its first read shows.
std::string longText() {
    std::string text;
    for (int i = 0; text.size() < 300000; ++i) text += "<line n=\"" + std::to_string(i) + "\"/>\n";
    return "<?xml version=\"1.0\"?>\n<lines>\n" + text + "</lines>\n";
}

TEST(WholeFile, ReadsEveryByteAndComparesFilesByTheirBytes) {
    testsupport::TemporaryFolder folder{"trovex-whole-file"};
    const std::string text = longText();
    const std::string file = folder.file("long.xml"), same = folder.file("same.xml"), other = folder.file("other.xml");
    ASSERT_TRUE(testsupport::writeFile(file, text));
    ASSERT_TRUE(testsupport::writeFile(same, text));
    std::string changed = text;
    changed[changed.size() - 3] = 'X';  // the last chunk differs, the size not
    ASSERT_TRUE(testsupport::writeFile(other, changed));
    EXPECT_EQ(readWholeFile(file), text);
    const std::optional<std::vector<uint8_t>> bytes = readWholeFileBytes(file);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), text);
    const std::optional<std::vector<uint8_t>> start = readFileStart(file, 5);
    ASSERT_TRUE(start);
    EXPECT_EQ(std::string(start->begin(), start->end()), "<?xml");
    EXPECT_EQ(filesHoldSameBytes(file, same), true);
    EXPECT_EQ(filesHoldSameBytes(file, other), false);
    std::string why;
    EXPECT_FALSE(readWholeFile(folder.file("missing.xml"), &why));
    EXPECT_EQ(why, "No such file or directory");
}

TEST(WholeFile, EveryReaderOfAFileThatFailsToReadTellsTheDisksReason) {
    testsupport::TemporaryFolder folder{"trovex-whole-file"};
    const std::string file = folder.file("failing.xml"), readable = folder.file("readable.xml");
    ASSERT_TRUE(testsupport::writeFile(file, longText()));
    ASSERT_TRUE(testsupport::writeFile(readable, longText()));
    struct Case {
        const char* reader;
        std::function<std::string()> told;  // run while the file fails to read
        std::string expected;
    };
    const Case cases[] = {
        {"a whole text",
         [&] {
             std::string why;
             return readWholeFile(file, &why) ? "read" : why;
         },
         "Input/output error"},
        {"whole bytes",
         [&] {
             std::string why;
             return readWholeFileBytes(file, &why) ? "read" : why;
         },
         "Input/output error"},
        {"a file's start",
         [&] {
             std::string why;
             return readFileStart(file, 16, &why) ? "read" : why;
         },
         "Input/output error"},
        {"two files compared",
         [&] {
             std::string why;
             return filesHoldSameBytes(readable, file, &why) ? "compared" : why;
         },
         file + ": Input/output error"},
        {"an image's format",
         [&] {
             std::string why;
             return detectImageFormatOfFile(file, &why) ? "detected" : why;
         },
         "Input/output error"},
        {"an XML document",
         [&] {
             xml::XmlParseResult parsed = xml::XmlDocument::parseFile(file);
             return parsed ? "parsed" : parsed.error;
         },
         "the file could not be read: Input/output error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reader);
        testsupport::FailingReads failing({file});
        EXPECT_EQ(c.told(), c.expected);
        EXPECT_GT(failing.failures(), 0);
    }
    EXPECT_EQ(testsupport::readFile(file), longText());
}

// A file larger than the memory left to hold it (a sparse file: it costs no disk) is one that cannot be read, told
// with its reason; the reader throws nothing that would end the program.
TEST(WholeFile, AFileLargerThanTheMemoryLeftIsToldAsUnreadNeverThrown) {
    if (!testsupport::memoryLimitApplies()) GTEST_SKIP() << "no memory limit can be set under AddressSanitizer";
    testsupport::TemporaryFolder folder{"trovex-whole-file-huge"};
    const std::string file = folder.file("huge.bin");
    { std::ofstream create(file); }
    constexpr size_t kMegabyte = 1024 * 1024;
    std::filesystem::resize_file(file, 512 * kMegabyte);
    EXPECT_TRUE(testsupport::runWithMemoryLimit(128 * kMegabyte, [&] {
        std::string text, bytes;
        return !readWholeFile(file, &text) && !readWholeFileBytes(file, &bytes) && text == "Cannot allocate memory" &&
               bytes == text;
    }));
}

}  // namespace
}  // namespace trovex::platform
