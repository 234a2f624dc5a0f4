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

// A film whose name holds a byte that is not UTF-8 (a name from another system's encoding): the page's Play of its
// episode and Open of its link carry the name's bytes, and a click opens that very file, as Play in the toolbar does.
TEST_F(DetailsFileLinksTest, PlayAndOpenOfAFileWhoseNameIsNotUtf8OpenIt) {
    const std::string film = folder_.file("films/Nacht \xE4 Hafen 100%.mkv");
    fs::create_directories(fs::path(film).parent_path());
    std::ofstream(film) << "film";
    ASSERT_TRUE(fs::is_regular_file(film));
    std::vector<CBLinkMovie*> links = movie_->localLinks();
    ASSERT_FALSE(links.empty());
    links.front()->setUrl(film);
    links.front()->setTypeID(2);
    movie_->discsByRank().front()->episodes().front()->setMovieUrl(film);
    pane_->refreshTemplate();
    ASSERT_FALSE(window_->pages.empty());
    const std::string& html = window_->pages.back().html;
    auto href = [&](const std::string& start) {
        const size_t at = html.find("href=\"" + start);
        if (at == std::string::npos) return std::string();
        const size_t from = at + 6;
        return html.substr(from, html.find('"', from) - from);
    };
    for (const std::string& start : {std::string("http://local_"), std::string("http://playepisode_")}) {
        SCOPED_TRACE(start);
        const std::string link = href(start);
        ASSERT_FALSE(link.empty()) << html;
        opener_->opened.clear();
        const size_t alerts = messages_.alerts().size();
        (void)pane_->linkClicked(link);
        EXPECT_EQ(opener_->opened, std::vector<std::string>{"file " + film}) << link;
        EXPECT_EQ(messages_.alerts().size(), alerts) << messages_.alerts().back().informativeText;
    }
    // The collection's file form names the film by its address, whose escapes read back as the name's bytes.
    std::string exported;
    links.front()->exportXMLToString(exported, true);
    EXPECT_NE(exported.find("<url>" + platform::FileURL::fromPath(film) + "</url>"), std::string::npos) << exported;
    EXPECT_EQ(platform::FileURL::toPath(platform::FileURL::fromPath(film)), film);
}

}  // namespace
}  // namespace trovex::browsetest
