/*
 * Fills a folder with a fixed set of small files, then adds the odd entries: a link, a pipe, a
 * deep chain of folders and a folder without permissions.
 */
#include "support/MediaTree.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/TestFiles.h"

namespace trovex::testsupport {

namespace fs = std::filesystem;

void makeMediaTree(const std::string& root) {
    const char* files[] = {
        "Night Harbor.mkv",
        "Blue Sky.MP4",
        "notes.txt",
        "cover.jpg",
        "README",
        "Films/Alien/VIDEO_TS/VIDEO_TS.IFO",
        "Films/Alien/VIDEO_TS/VTS_01_1.VOB",
        "Films/Alien/VIDEO_TS/VTS_01_0.BUP",
        "Films/Alien/poster.png",
        "Films/Heat/VIDEO_TS/VIDEO_TS.IFO",
        "Films/Heat/VIDEO_TS/VTS_01_1.VOB",
        "Films/Heat/VIDEO_TS/VTS_01_2.VOB",
        "Films/Red River.avi",
        "Films/Red River.srt",
        "Series/Show/S01E01.avi",
        "Series/Show/S01E02.avi",
        "Series/Show/S01E03.avi",
        "Series/Show/S01E04.avi",
        "Series/Show/S01E05.avi",
        "Series/Show/show.nfo",
        "Docs/Ocean Deep.m2ts",
        "Docs/Ocean Deep.txt",
        "Docs/Mountains.webm",
        "Docs/Mountains.jpg",
        "Clips/First Steps.mov",
        "Clips/Party.wmv",
        "Clips/list.m3u",
        "Locked/Secret.mkv",
        "Links/readme.txt",
        "Links/Backup.iso",
    };
    for (const char* name : files) {
        fs::path path = fs::path(root) / name;
        // Makes the missing folders on the way, so the list needs no entries for them; Clips and
        // Links, used below, exist because of it.
        fs::create_directories(path.parent_path());
        ASSERT_TRUE(writeFile(path.string(), std::string("data of ") + name));
    }
    // The target counts from the folder that holds the link, so Links/loop leads to root itself.
    fs::create_directory_symlink("..", fs::path(root) / "Links/loop");
    // An ordinary open of a pipe for reading blocks until a writer comes.
    ASSERT_EQ(mkfifo((root + "/Clips/pipe.mkv").c_str(), 0600), 0);
    std::string deep = root + "/Deep";
    // The levels run from d0 to d24, below Deep.
    for (int level = 0; level < 25; ++level) deep += "/d" + std::to_string(level);
    fs::create_directories(deep);
    ASSERT_TRUE(writeFile(deep + "/Buried.mkv", "deep"));
    // Has to follow the loop, which still writes Secret.mkv into this folder.
    fs::permissions(root + "/Locked", fs::perms::none);
}

}  // namespace trovex::testsupport
