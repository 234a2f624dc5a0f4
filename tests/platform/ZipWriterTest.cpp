/*
 * Packs small folders with zipFolder and checks the archive with outside tools, so the unzip and
 * python3 commands must be installed. One test covers a full run over an existing file, the other
 * the runs that must fail and leave no archive behind.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/net/ZipWriter.h"
#include "support/TestFiles.h"

namespace trovex::platform::net {

namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// What a command prints.
std::string output(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    // A line longer than 511 characters arrives in several pieces, which the loop joins again.
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
    return out;
}

}  // namespace

TEST(ZipWriter, PacksTheFolderUnderItsOwnNameAndReplacesAnOldArchive) {
    testsupport::TemporaryFolder folder("trovex-zip");
    const fs::path synch = fs::path(folder.path()) / "synch";
    write(synch / "lookupdata.xml", "<lookup/>");
    write(synch / "collection_1.xml", std::string(100000, 'x'));
    write(synch / "covers" / "12.jpg", "jpeg bytes");
    const std::string archive = folder.file("synch.zip");
    // Plain text, not a zip: left in place, it would fail the unzip check below.
    write(archive, "an old archive");
    // Starts outside the range of progress values, so a callback that is never called shows up as
    // -1.
    double last = -1;
    std::string error;
    ASSERT_TRUE(zipFolder(
        synch.string(), archive, [&last](double done) { last = done; }, nullptr, &error))
        << error;
    EXPECT_EQ(last, 1.0);
    EXPECT_EQ(std::system(("unzip -tq " + archive + " > /dev/null").c_str()), 0);
    // Sorted because the order of entries in the archive is not part of the check. Folders have
    // entries of their own, ending in a slash.
    EXPECT_EQ(output("python3 -c \"import zipfile; print(sorted(zipfile.ZipFile('" + archive + "').namelist()))\""),
              "['synch/', 'synch/collection_1.xml', 'synch/covers/', 'synch/covers/12.jpg', 'synch/lookupdata.xml']\n");
}

TEST(ZipWriter, ACancelOrAMissingFolderLeavesNoArchive) {
    testsupport::TemporaryFolder folder("trovex-zip");
    const fs::path synch = fs::path(folder.path()) / "synch";
    for (int i = 0; i < 20; ++i) write(synch / ("item_" + std::to_string(i) + ".xml"), std::string(50000, 'y'));
    const std::string archive = folder.file("synch.zip");
    std::string error;
    // The cancel callback answers true from its first call.
    EXPECT_FALSE(zipFolder(
        synch.string(), archive, nullptr, [] { return true; }, &error));
    EXPECT_EQ(error, "cancelled");
    EXPECT_FALSE(fs::exists(archive));
    EXPECT_FALSE(zipFolder(folder.file("missing"), archive, nullptr, nullptr, &error));
    EXPECT_FALSE(fs::exists(archive));
}

}  // namespace trovex::platform::net
