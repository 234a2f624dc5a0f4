// The details page's links to the movie's own files (Play, each episode's Play, a linked file's Open) when the file
// cannot be opened: gone with an unplugged drive, or a program. The person is told which file and why, as Play in
// the toolbar tells it; nothing is handed to the opener.
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "DetailsTestSupport.h"
#include "core/model/CBLinkMovie.h"
#include "core/moviemodel/CBDisc.h"
#include "core/moviemodel/CBEpisode.h"
#include "core/moviemodel/CBFileOpener.h"
#include "platform/FileURL.h"
#include "support/RecordingFileOpener.h"
#include "support/ScriptedMessageService.h"

namespace trovex::browsetest {
namespace {

namespace fs = std::filesystem;

class DetailsFileLinksTest : public DetailsTest {
protected:
    void SetUp() override {
        DetailsTest::SetUp();
        movie_ = importMovie("rich.xml");
        ASSERT_TRUE(movie_);
        window_->selected = movie_;
        pane_->refreshTemplate();
        CBFileOpener::setShared(opener_);
    }
    void TearDown() override {
        CBFileOpener::setShared(nullptr);
        DetailsTest::TearDown();
    }

    CBMovie* movie_ = nullptr;
    std::shared_ptr<testsupport::RecordingFileOpener> opener_ = std::make_shared<testsupport::RecordingFileOpener>();
    testsupport::ScriptedMessageService messages_;
};

TEST_F(DetailsFileLinksTest, PlayAndOpenOfAFileThatCannotBeOpenedSayWhy) {
    // The drive the films were on is no longer there.
    const std::string unplugged = folder_.file("media/Films Drive");
    const std::string film = unplugged + "/Night Harbor.mkv", episode = unplugged + "/Night Harbor E1.mkv";
    const std::string program = folder_.file("films/run.mkv");
    fs::create_directories(fs::path(program).parent_path());
    std::ofstream(program) << "#!/bin/sh\necho started\n";
    std::vector<CBLinkMovie*> links = movie_->localLinks();
    ASSERT_FALSE(links.empty());
    links.front()->setUrl(film);
    links.front()->setTypeID(2);
    movie_->discsByRank().front()->episodes().front()->setMovieUrl(episode);
    auto escaped = [](const std::string& path) { return platform::FileURL::percentEncoded(path, "/"); };

    struct Case {
        std::string link;
        std::string url;  // the file the movie names for the link
        std::string headline;
        std::string reason;
    };
    const Case cases[] = {
        {"http://playall.html/", film, "The movie file could not be opened.", "\"" + film + "\" cannot be found."},
        {"http://local_" + escaped(film), film, "The file could not be opened.", "\"" + film + "\" cannot be found."},
        {"http://playepisode_" + escaped(episode) + ".html", film, "The movie file could not be opened.",
         "\"" + episode + "\" cannot be found."},
        {"http://playall.html/", program, "The movie file could not be opened.", "\"" + program + "\" is a program"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link + " " + c.url);
        links.front()->setUrl(c.url);
        const size_t before = messages_.alerts().size();
        messages_.answerAlert(0);
        (void)pane_->linkClicked(c.link);
        ASSERT_EQ(messages_.alerts().size(), before + 1);
        EXPECT_EQ(messages_.alerts().back().message, c.headline);
        EXPECT_EQ(messages_.alerts().back().informativeText.rfind(c.reason, 0), 0u)
            << messages_.alerts().back().informativeText;
    }
    EXPECT_TRUE(opener_->opened.empty());
}

}  // namespace
}  // namespace trovex::browsetest
