// Files on a disk that fails to read them: every reader of a picture, a linked file or a stylesheet answers an
// error with the system's reason, leaves the files as they were, and never ends the program nor takes the part it
// read for the whole file.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "MediaTestSupport.h"
#include "core/media/CBFileLink.h"
#include "core/model/CBImageFiles.h"
#include "core/moviemodel/CBFileOpener.h"
#include "platform/FileURL.h"
#include "platform/xml/Xslt.h"
#include "support/FailingReads.h"

namespace trovex::mediatest {
namespace {

namespace fs = std::filesystem;

// The start of a JPEG file, and enough after it to need more than one read of a small buffer.
std::string pictureBytes() { return std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11) + std::string(200000, 'x'); }

std::string replaced(std::string text, const std::string& file) {
    for (size_t at; (at = text.find("FILE")) != std::string::npos;) text.replace(at, 4, file);
    return text;
}

TEST_F(MediaTest, EveryReaderOfAFileThatFailsToReadAnswersAnErrorWithTheReason) {
    CBMovie* movie = addMovie("Night Harbor");
    const std::string images = document_->internalCoverDirectory();
    const std::string outside = folder_.file("Pictures");
    fs::create_directories(images);
    fs::create_directories(outside);
    const std::string bytes = pictureBytes();
    const std::vector<uint8_t> newPicture = {0xFF, 0xD8, 0xFF, 0xD9};

    struct Case {
        const char* reader;
        // Where the failing file lies (a copy's destination is the file of that name in the image folder).
        bool inImageFolder;
        // What the reader told, run while the file fails to read.
        std::function<std::string(const std::string& file)> told;
        std::string expected;  // FILE stands for the file's path
    };
    const Case cases[] = {
        {"a picture read whole", false,
         [](const std::string& file) {
             std::string why;
             return CBImageFiles::readFile(file, &why) ? std::string("read") : why;
         },
         "Input/output error"},
        {"a cover loaded from a file", false,
         [&](const std::string& file) {
             std::string error;
             return movie->loadCoverFromFile(file, 1, &error) ? std::string("loaded") : error;
         },
         "The file \"FILE\" could not be read (Input/output error)."},
        {"a cover named from outside", false,
         [](const std::string& file) {
             std::string error;
             return CBImageFiles::readCoverFile(file, &error) ? std::string("read") : error;
         },
         "could not be read: Input/output error."},
        {"a picture checked ahead on another thread", false,
         [](const std::string& file) {
             std::thread checking([&] { CBImageFiles::checkFileAhead(file); });
             checking.join();
             return std::string("checked");
         },
         "checked"},
        {"the picture a new cover replaces", true,
         [&](const std::string& file) {
             std::string error;
             return CBImageFiles::writeCoverFile(newPicture, images, fs::path(file).filename().string(), nullptr,
                                                 &error)
                        ? std::string("written")
                        : error;
         },
         "The cover could not be saved: the picture it replaces could not be read (Input/output error)."},
        {"a picture copied where a file of its name lies", true,
         [&](const std::string& file) {
             CBFileLink link;
             link.currentFolder = outside;
             link.currentFileName = fs::path(file).filename().string();
             link.item = std::static_pointer_cast<platform::ManagedObject>(movie->self());
             link.keyPath = "movieFront";
             link.setSelector = "setFrontCover:";
             std::string reason;
             return link.moveFileTo("", /*deleteOriginal=*/true, images, &reason) ? std::string("copied") : reason;
         },
         "A file could not be read: FILE: Input/output error"},
        {"a linked file to open", false,
         [](const std::string& file) {
             std::string why;
             return CBFileOpener::openablePath(platform::FileURL::fromPath(file), nullptr, &why) ? std::string("opens")
                                                                                                 : why;
         },
         "\"FILE\" could not be read (Input/output error)."},
        {"a stylesheet", false,
         [&](const std::string& file) {
             std::string error;
             return platform::xml::XsltStylesheet::load(file, outside, &error) ? std::string("loaded") : error;
         },
         "cannot read the stylesheet FILE: Input/output error"},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reader);
        const std::string name = "picture-" + std::to_string(++number) + ".jpg";
        const std::string file = (c.inImageFolder ? images : outside) + "/" + name;
        ASSERT_TRUE(testsupport::writeFile(file, bytes));
        // A copy finds a file of its source's name and size in the image folder: only that one fails to read.
        if (c.inImageFolder) {
            ASSERT_TRUE(testsupport::writeFile(outside + "/" + name, bytes));
        }
        const std::string coverBefore = movie->valueForKey("FrontCover").stringValue();
        std::string told;
        {
            testsupport::FailingReads failing({file});
            told = c.told(file);
            EXPECT_GT(failing.failures(), 0);
        }
        EXPECT_EQ(told, replaced(c.expected, file));
        EXPECT_EQ(testsupport::readFile(file), bytes);
        if (c.inImageFolder) {
            EXPECT_EQ(testsupport::readFile(outside + "/" + name), bytes);
        }
        EXPECT_EQ(movie->valueForKey("FrontCover").stringValue(), coverBefore);
    }
    // Nothing was written beside the files that failed: no copy under another name, no new cover.
    std::vector<std::string> inImages;
    for (const fs::directory_entry& entry : fs::directory_iterator(images))
        inImages.push_back(entry.path().filename().string());
    std::sort(inImages.begin(), inImages.end());
    EXPECT_EQ(inImages, (std::vector<std::string>{"picture-5.jpg", "picture-6.jpg"}));
}

}  // namespace
}  // namespace trovex::mediatest
