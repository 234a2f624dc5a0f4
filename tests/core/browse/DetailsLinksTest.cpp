// What a click on the details page does, what the page may load, and what a dropped image becomes.

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "DetailsTestSupport.h"
#include "core/browse/CBCoverDrop.h"
#include "core/browse/CBDetailsLinks.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/model/CBCoverDownloader.h"
#include "core/model/CBImageFiles.h"
#include "core/model/CBLinkMovie.h"
#include "core/moviemodel/CBBoxset.h"
#include "core/moviemodel/CBDisc.h"
#include "core/moviemodel/CBEpisode.h"
#include "core/moviemodel/CBFileOpener.h"
#include "core/support/CBResources.h"
#include "platform/DateFormat.h"
#include "platform/MainQueue.h"
#include "platform/image/ImageCodec.h"
#include "support/RecordingFileOpener.h"
#include "support/ScriptedMessageService.h"
#include "support/TestFiles.h"

namespace trovex::browsetest {
namespace {

namespace fs = std::filesystem;
using K = CBDetailsLinkKind;

// Turns a kind into text so that a failed comparison prints "PlayAll" instead of a number. The
// enum value is used directly as an index, so the names have to stand in the order in which
// CBDetailsLinkKind declares its values. A kind inserted in the middle of the enum needs its name
// at the same place here, or the later names shift by one.
std::string kindName(K kind) {
    static const char* names[] = {"None",
                                  "EpisodeImage",
                                  "PlayAll",
                                  "PlayEpisode",
                                  "ChangeSeen",
                                  "ChangeSeenEpisode",
                                  "BoxSetChangeOrder",
                                  "BoxSetMovie",
                                  "SearchCover",
                                  "ImageViewer",
                                  "EditRating",
                                  "PersonImage",
                                  "OpenLocal",
                                  "OpenWeb"};
    return names[static_cast<int>(kind)];
}

// Runs each address through the same two steps, splitClickedAddress and then classify, so a row
// covers the cutting of the raw address as well as the choice of kind. In the first row the part
// after "#" becomes the argument with "/small/" replaced by "/original/".
TEST(DetailsLinks, EachAddressKind) {
    struct Case {
        const char* clicked;  // as the view reports it
        K kind;
        // The decoded path, the large image's address or the web address, depending on the kind.
        // It is empty for plain commands such as changeseen and for addresses that are refused.
        const char* argument;
        // The number at the end of a changeseenepisode_ or boxsetmovie_ address. Text that is no
        // number, as in "changeseenepisode_x", still yields the kind but with 0 here; kinds
        // without a number also expect 0.
        int64_t number;
    };
    // The escaped rows tell one decoding from two. "100%2525%20a%2541b" becomes "100%25 a%41b"
    // after one pass, since each "%25" turns into "%" and the digits behind it stay. A second pass
    // would give "100% aAb", the name of a different file.
    const std::vector<Case> cases{
        {"http://episode.html/#https://img.example.org/small/e1.jpg", K::EpisodeImage,
         "https://img.example.org/original/e1.jpg", 0},
        {"http://episode.html/", K::None, "", 0},  // no image, nothing to show
        {"http://playall.html/", K::PlayAll, "", 0},
        // A path is decoded once, "+" included as it is; only the ".html" that closes the link goes.
        {"http://playepisode_/films/My+Show%2B%20E%C3%A9%25.html.mkv.html", K::PlayEpisode,
         "/films/My+Show+ Eé%.html.mkv", 0},
        {"http://changeseen.html/", K::ChangeSeen, "", 0},
        {"http://changeseenepisode_3", K::ChangeSeenEpisode, "", 3},
        {"http://changeseenepisode_x", K::ChangeSeenEpisode, "", 0},
        {"http://boxsetchangeorder.html/", K::BoxSetChangeOrder, "", 0},
        {"http://boxsetmovie_42", K::BoxSetMovie, "", 42},
        {"http://searchcover.html/", K::SearchCover, "", 0},
        {"file:///covers/a%20b.jpg?818832738.04", K::ImageViewer, "/covers/a b.jpg", 0},
        {"http://editrating.html/", K::EditRating, "", 0},
        {"http://personimage.html/#file:///people/small/p.jpg", K::PersonImage, "file:///people/original/p.jpg", 0},
        {"http://personimage.html/", K::None, "", 0},
        {"http://local_/films/My+Film%C3%A9.mkv", K::OpenLocal, "/films/My+Filmé.mkv", 0},
        {"http://local_/films/100%2525%20a%2541b%3F%23.mkv", K::OpenLocal, "/films/100%25 a%41b?#.mkv", 0},
        {"http://local_/films/50%", K::OpenLocal, "/films/50%", 0},  // a broken escape stays
        {"http://local_https//example.org/a+b", K::OpenWeb, "https://example.org/a+b", 0},
        {"https://example.org/x?a=1&b=2", K::OpenWeb, "https://example.org/x?a=1&b=2", 0},
        {"HTTP://EXAMPLE.ORG/", K::OpenWeb, "HTTP://EXAMPLE.ORG/", 0},
        // Nothing but web pages goes to the browser.
        {"javascript:alert(1)", K::None, "", 0},
        {"smb://host/share/run.exe", K::None, "", 0},
        {"mailto:someone@example.org", K::None, "", 0},
        {"http://local_smb://host/x", K::OpenLocal, "smb://host/x", 0},
    };
    for (const Case& c : cases) {
        // Splitting yields a link and an image, and either may be absent, as the direct classify
        // calls after the loop show with nullopt. Passing both on lets classify decide which of
        // the two the click was meant for.
        CBDetailsLinks::ClickedAddress clicked = CBDetailsLinks::splitClickedAddress(c.clicked);
        CBDetailsLink link = CBDetailsLinks::classify(clicked.link, clicked.image);
        EXPECT_EQ(kindName(link.kind), kindName(c.kind)) << c.clicked;
        EXPECT_EQ(link.argument, c.argument) << c.clicked;
        EXPECT_EQ(link.number, c.number) << c.clicked;
    }
    // The image of an episode's file link without link; the base layer alone sends movie commands to the browser.
    EXPECT_EQ(CBDetailsLinks::classify(std::nullopt, "http://playepisode_/a.mkv.html").kind, K::PlayEpisode);
    EXPECT_EQ(CBDetailsLinks::classify("http://changeseen.html/", std::nullopt, false).kind, K::OpenWeb);
    // A link around a file image is not the image's own address: the image viewer only for file links.
    EXPECT_EQ(CBDetailsLinks::classify("http://searchcover.html/", "file:///c.jpg").kind, K::SearchCover);
    // Together with the searchcover check this fixes the precedence: when both a link and a file
    // image are given and the link is not a file address, the link decides.
    EXPECT_EQ(CBDetailsLinks::classify("https://example.org/", "file:///c.jpg").kind, K::OpenWeb);
}

using RecordingOpener = testsupport::RecordingFileOpener;

// Shows one imported movie in the pane and replaces the two ways out of the program, the file
// opener and the web page opener, by recorders. A test clicks with linkClicked and then reads
// opener_, web_ and the window's recorded calls.
class DetailsLinksTest : public DetailsTest {
protected:
    // The base set-up comes first because the import, the window and the pane are used right after
    // it. The movie is selected before refreshTemplate, since the page's links act on the item the
    // page was made for. If the import fails, the fatal assertion ends the set-up and the test
    // framework skips the test body, but still runs TearDown.
    void SetUp() override {
        DetailsTest::SetUp();
        movie_ = importMovie("rich.xml");
        ASSERT_TRUE(movie_);
        window_->selected = movie_;
        pane_->refreshTemplate();
        CBFileOpener::setShared(opener_);
        CBApplicationDelegate::setWebPageOpener([this](const std::string& url) { web_.push_back(url); });
    }
    // Both openers are shared by the whole process and the web opener's lambda holds this
    // fixture's pointer. They are cleared before the fixture is destroyed, so that a later test
    // cannot call into it.
    void TearDown() override {
        CBFileOpener::setShared(nullptr);
        CBApplicationDelegate::setWebPageOpener(nullptr);
        DetailsTest::TearDown();
    }
    // The name may contain folders, which are created on the way. The stream is a temporary that
    // closes at the end of its statement, so the content is written out before the path is
    // returned.
    std::string writeFile(const std::string& name, const std::string& text = "data") {
        std::string path = folder_.file(name);
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path) << text;
        return path;
    }
    // True when the context has no pending changes, which is also the case if nothing was changed
    // at all. The tests therefore pair it with a check of the changed value.
    bool saved() { return !context().hasChanges(); }

    CBMovie* movie_ = nullptr;
    std::shared_ptr<RecordingOpener> opener_ = std::make_shared<RecordingOpener>();
    std::vector<std::string> web_;
};

// resourcePath returns a path for what the page may load and nothing for the rest. Relative
// addresses start at the templates folder and are judged after ".." is resolved:
// "Flex/../Flex/dark.css" stays inside and loads, while "Flex/../../Defaults.plist" climbs out and
// does not.
TEST_F(DetailsLinksTest, TheResourceRule) {
    std::string templates = CBResources::resourcePath("Templates");
    std::string images = document().internalCoverDirectory();
    std::string cover = *movie_->frontCoverImageLocation();
    std::string outside = writeFile("elsewhere/own.jpg");
    // Lies in the same folder as the item's own cover, so its refusal shows that the exception
    // made for a cover covers that one file and not the folder around it.
    std::string neighbour = writeFile("elsewhere/other.jpg");
    movie_->setBackCover(outside);  // an item's own cover may lie anywhere
    struct Case {
        std::string address;
        bool loads;
    };
    const std::vector<Case> cases{
        {"Flex/dark.css", true},
        {"Flex/../Flex/dark.css", true},
        {"Vozuze%20Compact/light.css", true},
        {"file://" + templates + "/Flex/dark.css?x=1", true},
        {"../Defaults.plist", false},  // in the resources, but not a template, icon or flag
        {"Flex/../../Defaults.plist", false},
        {"file://" + CBResources::iconsFolder() + "/dvd.png", true},
        {CBResources::resourcePath("flags") + "/fr.jpg", true},
        {"file://" + cover + "?818832738.049813", true},
        {images + "/anything.jpg", true},
        {outside, true},
        {neighbour, false},
        {"/etc/passwd", false},
        {"file:///etc/passwd", false},
        {"file://" + images + "/../../../../etc/passwd", false},
        {"https://img.example.org/small/e1.jpg", false},
        {"http://example.org/x.png", false},
        {"ftp://example.org/x.png", false},
    };
    for (const Case& c : cases) EXPECT_EQ(pane_->resourcePath(c.address).has_value(), c.loads) << c.address;
    // Without a shown item only the folders remain.
    window_->selected = nullptr;
    // The refresh makes the pane give up the earlier item. After it, the back cover that loaded a
    // moment ago is refused, while the stylesheet in the templates folder still loads.
    pane_->refreshTemplate();
    EXPECT_FALSE(pane_->resourcePath(outside));
    EXPECT_TRUE(pane_->resourcePath("Flex/dark.css"));
}

TEST_F(DetailsLinksTest, SeenItOfTheMovieAndOfEpisodesByNumberOnEveryDisc) {
    ASSERT_FALSE(movie_->seenIt());
    // Drops the page written during set-up, so that the count of one further down stands for the
    // page the click caused.
    window_->pages.clear();
    EXPECT_EQ(pane_->linkClicked("http://changeseen.html/").kind, K::ChangeSeen);
    EXPECT_TRUE(movie_->seenIt());
    EXPECT_TRUE(saved());
    EXPECT_EQ(window_->pages.size(), 1u);  // shown again
    EXPECT_EQ(window_->calls, std::vector<std::string>{"reloadOutlineView"});
    // Guards the call to back() on the next line, which is undefined for an empty vector.
    ASSERT_FALSE(document().lastCollectiblesToSelect().empty());
    EXPECT_EQ(document().lastCollectiblesToSelect().back().get(), movie_);
    (void)pane_->linkClicked("http://changeseen.html/");
    EXPECT_FALSE(movie_->seenIt());

    // Collects the Seen It flags of the episodes with this number across the movie's discs, in
    // disc order. Number "1" gives two entries and "2" gives one, so a single click on
    // changeseenepisode_1 has to turn {true, true} into {false, false} and leave "2" alone.
    auto seen = [&](const std::string& number) {
        std::vector<bool> out;
        for (CBDisc* disc : movie_->discsByRank())
            for (CBEpisode* episode : disc->episodes())
                if (episode->sequenceNumber() == number) out.push_back(episode->seenIt());
        return out;
    };
    ASSERT_EQ(seen("1"), (std::vector<bool>{true, true}));
    ASSERT_EQ(seen("2"), (std::vector<bool>{false}));
    (void)pane_->linkClicked("http://changeseenepisode_1");
    EXPECT_EQ(seen("1"), (std::vector<bool>{false, false}));
    EXPECT_EQ(seen("2"), (std::vector<bool>{false}));
    EXPECT_TRUE(saved());
}

TEST_F(DetailsLinksTest, BoxSetOrderAndSelectionById) {
    (void)pane_->linkClicked("http://boxsetchangeorder.html/");
    // The click passes its request on through the document: which list item to edit, whether
    // merging is allowed and which tab to open are stored there, and the window is merely told to
    // show the box set list.
    EXPECT_EQ(window_->calls, std::vector<std::string>{"editLookupLists Box Set"});
    EXPECT_EQ(document().displayNameOfItemToEdit(), "Lantern Trilogy");
    EXPECT_FALSE(document().allowLookupItemMerge());
    EXPECT_EQ(document().jumpToTabWithIndex(), 2);

    CBMovie* other = importMovie("minimal.xml");
    window_->calls.clear();
    // Emptied so that the single entry expected afterwards comes from this click and not from the
    // import or the earlier one. The id is taken from the imported movie because it is assigned at
    // run time.
    document().lastCollectiblesToSelect().clear();
    (void)pane_->linkClicked("http://boxsetmovie_" + std::to_string(*other->uniqueID()));
    EXPECT_EQ(window_->calls, std::vector<std::string>{"reloadOutlineView"});
    ASSERT_EQ(document().lastCollectiblesToSelect().size(), 1u);
    EXPECT_EQ(document().lastCollectiblesToSelect()[0].get(), other);
    window_->calls.clear();
    (void)pane_->linkClicked("http://boxsetmovie_987654");  // no such item
    // An id that matches nothing ends without a call to the window, so the list is not even
    // reloaded.
    EXPECT_TRUE(window_->calls.empty());
}

// The links as the page writes them: a click opens the file named, whatever its name holds, and only while it is
// one of the movie's own files that one may open.
TEST_F(DetailsLinksTest, LocalFilesOpenOnlyAmongTheItemsOwnLinks) {
    std::vector<CBLinkMovie*> links = movie_->localLinks();
    ASSERT_FALSE(links.empty());
    CBEpisode* episode = movie_->discsByRank().front()->episodes().front();
    // The address of the page's first link that starts so, as a click hands it over.
    auto pageLink = [&](const std::string& start) {
        // Writes the page anew on each call, so the link found reflects the file addresses set
        // just before. Without this the search would read a page made for the previous file name.
        pane_->refreshTemplate();
        const std::string& html = window_->pages.back().html;
        size_t at = html.find("href=\"" + start);
        if (at == std::string::npos) return std::string();
        // Skips the six characters of href=" so that the address starts right behind the quote; it
        // then runs up to the next quote.
        at += 6;
        std::string href = html.substr(at, html.find('"', at) - at);
        // Undoes the HTML escaping of "&", as a browser view does before it reports a click. The
        // search goes on one character behind the replaced "&", so "&amp;amp;" becomes "&amp;" and
        // is not unescaped a second time.
        for (size_t amp = href.find("&amp;"); amp != std::string::npos; amp = href.find("&amp;", amp + 1))
            href.replace(amp, 5, "&");
        return href;
    };
    // Each name breaks a different shortcut: "+" must not turn into a space, "%41" must not be
    // decoded to "A", "#" and "?" must not cut the address short, and an inner ".html" must
    // survive when the closing one is removed.
    for (const char* name :
         {"My Film é.mkv", "Tom+Jerry.mkv", "100% Wolf & more.mkv", "a%41b #1?.mkv", "E1 + more.html.mkv"}) {
        SCOPED_TRACE(name);
        const std::string film = writeFile(std::string("films/") + name);
        opener_->opened.clear();
        links.front()->setUrl(film);
        episode->setMovieUrl(film);
        (void)pane_->linkClicked(pageLink("http://local_"));
        (void)pane_->linkClicked(pageLink("http://playepisode_"));
        // The movie's link and the episode's link point to the same file and are clicked once
        // each, hence the same entry twice.
        EXPECT_EQ(opener_->opened, (std::vector<std::string>{"file " + film, "file " + film}));
    }

    // A link the page wrote for a file no longer linked, and one to a program.
    const std::string film = writeFile("films/kept.mkv");
    const std::string program = writeFile("films/run.sh", "#!/bin/sh\n");
    ::chmod(program.c_str(), 0755);
    const std::string stranger = writeFile("films/not linked.mkv");
    links.front()->setUrl(stranger);
    episode->setMovieUrl(stranger);
    // Both addresses are taken while the stranger is still linked, so they are exactly what the
    // page wrote. Afterwards the links point elsewhere, and the two old addresses are clicked
    // before the page is written again. Their refusal thus rests on the item's links at the time
    // of the click.
    const std::string strangerLink = pageLink("http://local_"), strangerEpisode = pageLink("http://playepisode_");
    links.front()->setUrl(program);
    episode->setMovieUrl(film);
    opener_->opened.clear();
    (void)pane_->linkClicked(strangerLink);
    (void)pane_->linkClicked(strangerEpisode);
    (void)pane_->linkClicked(pageLink("http://local_"));  // a link of the movie, but a program
    (void)pane_->linkClicked(pageLink("http://playepisode_"));
    // Of the four clicks, three leave no entry: the two old addresses and the link to the
    // executable script. The episode's current link is the one that opens.
    EXPECT_EQ(opener_->opened, (std::vector<std::string>{"file " + film}));
}

TEST_F(DetailsLinksTest, WebAddressesAndTheOtherSubsystems) {
    (void)pane_->linkClicked("http://local_https//example.org/page");
    (void)pane_->linkClicked("https://example.org/title?id=1&lang=en");
    (void)pane_->linkClicked("javascript:alert(1)");
    EXPECT_EQ(web_, (std::vector<std::string>{"https://example.org/page", "https://example.org/title?id=1&lang=en"}));

    // Empty seams do nothing; installed ones get the image's path or large address.
    (void)pane_->linkClicked("http://searchcover.html/");
    (void)pane_->linkClicked("file:///covers/front.jpg?12.5");
    std::vector<std::string> seen;
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    seams.searchImages = [&] { seen.push_back("search"); };
    seams.showImagePopup = [&](const std::string& path) { seen.push_back("images " + path); };
    seams.showSingleImagePopup = [&](const std::string& url) { seen.push_back("single " + url); };
    (void)pane_->linkClicked("http://searchcover.html/");
    (void)pane_->linkClicked("file:///covers/front.jpg?12.5");
    (void)pane_->linkClicked("http://episode.html/#https://img.example.org/small/e1.jpg");
    (void)pane_->linkClicked("http://personimage.html/#file:///p/small/a.jpg");
    // The number after "?" is gone from the cover's path, and both single images are asked for
    // under "/original/" although the links named "/small/". The two clicks made before the
    // handlers were installed add nothing to the list.
    EXPECT_EQ(seen, (std::vector<std::string>{"search", "images /covers/front.jpg",
                                              "single https://img.example.org/original/e1.jpg",
                                              "single file:///p/original/a.jpg"}));
}

TEST_F(DetailsLinksTest, TheRatingPopUp) {
    // With both settings on, a rating can mark the movie as seen, and being marked as seen can
    // fill in the viewing date. The year is emptied first, so that finding today's year later
    // proves this chain ran.
    setDefault("kPreferencesRatingChangesReadSeenIt", platform::Value(true));
    setDefault("kPreferencesReadItSeenItChangesDate", platform::Value(true));
    movie_->setViewingYear("");
    (void)pane_->linkClicked("http://editrating.html/");
    EXPECT_TRUE(pane_->isRatingPopupOpen());
    EXPECT_EQ(window_->calls, std::vector<std::string>{"showRatingPopup 1"});
    window_->calls.clear();
    // Zero stars store 0 and do not set Seen It.
    pane_->ratingPopupDidResignKey(-2);
    // Zero stars arrive as -2 and are stored as 0. The movie stays unseen although the setting
    // that ties Seen It to ratings is on.
    EXPECT_EQ(movie_->myRating(), 0);
    EXPECT_FALSE(movie_->seenIt());
    EXPECT_TRUE(saved());
    EXPECT_EQ(window_->calls, (std::vector<std::string>{"closeRatingPopup", "reloadOutlineView"}));
    EXPECT_FALSE(pane_->isRatingPopupOpen());
    pane_->ratingPopupDidResignKey(5);  // nothing open: ignored
    EXPECT_EQ(movie_->myRating(), 0);

    (void)pane_->linkClicked("http://editrating.html/");
    pane_->ratingPopupDidResignKey(4);
    EXPECT_EQ(movie_->myRating(), 4);
    EXPECT_TRUE(movie_->seenIt());
    // The expected year and day go through the same formatter that platform::formatDate offers,
    // with the patterns "y" and "d", so the check compares text with text.
    platform::Date today = platform::Date::now();
    EXPECT_EQ(movie_->viewingYear(), platform::formatDate(today, "y"));
    EXPECT_EQ(movie_->viewingDay(), platform::formatDate(today, "d"));

    // A second click while the pop-up is open stores the first pop-up's value before opening again.
    movie_->setSeenIt(false);
    (void)pane_->linkClicked("http://editrating.html/");
    // The value the open pop-up holds at the moment of the second click. The pane fetches it from
    // the window, since no closing value is passed in this case. Seen It was set back to false
    // beforehand, so that a change by this commit would show.
    window_->popupStars = 2;
    window_->calls.clear();
    (void)pane_->linkClicked("http://editrating.html/");
    EXPECT_EQ(movie_->myRating(), 2);
    EXPECT_FALSE(movie_->seenIt());  // the direct commit does not ask for Seen It
    EXPECT_TRUE(saved());
    EXPECT_EQ(window_->calls, (std::vector<std::string>{"closeRatingPopup", "reloadOutlineView", "showRatingPopup 2"}));
    EXPECT_TRUE(pane_->isRatingPopupOpen());
}

// The page's links act on the item it shows. While the list has moved to another item and the page is not yet
// replaced, a click on it changes neither; a web address still opens. The rating pop-up rates the item it was
// opened for, wherever the selection went while it was open.
TEST_F(DetailsLinksTest, APageActsOnlyOnTheItemItShows) {
    // Imported but not shown: the page written in SetUp still belongs to movie_. Selecting this
    // movie without a refresh creates the mismatch the test is about.
    CBMovie* other = importMovie("minimal.xml");
    ASSERT_TRUE(other);
    std::vector<std::string> seen;
    CBSubsystemSeams::shared().searchImages = [&] { seen.push_back("search"); };
    ASSERT_FALSE(movie_->seenIt());
    // The values as imported are kept, so the checks ask whether they changed and do not depend on
    // what the file contains.
    const bool otherSeen = other->seenIt();
    const int64_t otherRating = other->myRating();
    window_->selected = other;  // the page still shows movie_
    window_->calls.clear();
    testsupport::ScriptedMessageService messages;
    messages.acceptAlertsByDefault();
    for (const char* address : {"http://changeseen.html/", "http://changeseenepisode_1", "http://editrating.html/",
                                "http://boxsetchangeorder.html/", "http://searchcover.html/", "http://playall.html/"}) {
        SCOPED_TRACE(address);
        // Alerts add up over the loop, so each address is measured against the count just before
        // its own click. One more alert is required, and that also makes the call to back() valid.
        const size_t told = messages.alerts().size();
        (void)pane_->linkClicked(address);
        // A refused link says why.
        ASSERT_EQ(messages.alerts().size(), told + 1);
        EXPECT_EQ(messages.alerts().back().message, "The link was not followed");
        EXPECT_FALSE(movie_->seenIt());
        EXPECT_EQ(other->seenIt(), otherSeen);
        EXPECT_FALSE(pane_->isRatingPopupOpen());
    }
    // The episodes numbered 1 start out as seen, so finding them still seen shows that the refused
    // changeseenepisode_1 click did not reach the shown movie either.
    for (CBDisc* disc : movie_->discsByRank())
        for (CBEpisode* episode : disc->episodes())
            if (episode->sequenceNumber() == "1") {
                EXPECT_TRUE(episode->seenIt());
            }
    EXPECT_TRUE(window_->calls.empty());
    EXPECT_TRUE(seen.empty());
    EXPECT_TRUE(opener_->opened.empty());
    (void)pane_->linkClicked("https://example.org/page");
    EXPECT_EQ(web_, std::vector<std::string>{"https://example.org/page"});

    // Once the page shows the selected item, its links act on it.
    pane_->refreshTemplate();
    (void)pane_->linkClicked("http://changeseen.html/");
    // Compared with the value from the start because the click flips the flag, whichever way it
    // stood. The same address that was refused above now works, with the refresh as the one
    // difference.
    EXPECT_NE(other->seenIt(), otherSeen);
    EXPECT_FALSE(movie_->seenIt());

    // The pop-up opened for other, closed after the selection went back to movie_.
    (void)pane_->linkClicked("http://editrating.html/");
    ASSERT_TRUE(pane_->isRatingPopupOpen());
    window_->selected = movie_;
    const int64_t rating = movie_->myRating();
    // The new rating has to differ from the old one to be noticed: if other already has 3 stars, 4
    // is given, otherwise 3. The selection is back on movie_ by now, yet its rating must stay as
    // it was.
    pane_->ratingPopupDidResignKey(otherRating == 3 ? 4 : 3);
    EXPECT_EQ(other->myRating(), otherRating == 3 ? 4 : 3);
    EXPECT_EQ(movie_->myRating(), rating);
    EXPECT_TRUE(saved());
}

TEST_F(DetailsLinksTest, ReportQueriesCarryEachValueUnescaped) {
    // The flag selects between the two reports: true asks with barcode, title and IMDb number,
    // false with the on-line movie and media ids.
    auto query = [&](bool missing) { return CBDetailsPane::reportQuery(*movie_, missing); };
    ASSERT_TRUE(query(true));
    EXPECT_EQ(query(true)->path, "barcode");
    // With a barcode present the title is sent as an empty value. Once the barcode is emptied, its
    // pair disappears and the title takes over, with its "&" and quotes as they are, because
    // escaping is not part of the query's values.
    EXPECT_EQ(query(true)->values, (std::vector<std::pair<std::string, std::string>>{
                                       {"barcode", "01234567891"}, {"title", ""}, {"imdbnr", "tt0011234"}}));
    movie_->setUpc("");
    EXPECT_EQ(query(true)->values, (std::vector<std::pair<std::string, std::string>>{
                                       {"title", "The Lantern & the \"Moth\" 1"}, {"imdbnr", "tt0011234"}}));
    EXPECT_EQ(query(false)->values,
              (std::vector<std::pair<std::string, std::string>>{{"movieid", "5001"}, {"mediaid", "7001"}}));
    // Without on-line ids the values are empty.
    movie_->setValueForKey(platform::Value(), "KWOID");
    movie_->setValueForKey(platform::Value(), "KwoMediaID");
    EXPECT_EQ(query(false)->values,
              (std::vector<std::pair<std::string, std::string>>{{"movieid", ""}, {"mediaid", ""}}));
}

// ---------------------------------------------------------------------------------------------------------------
// Cover drops

class CoverDropTest : public DetailsLinksTest {
protected:
    // Brings the movie to a known state: no cover, no cloud mark, not dirty, nothing left to save.
    // The dirty flag is cleared after the other two setters, and the recorded calls are emptied
    // last, so whatever a test finds afterwards was caused by its drop. The copy from the import
    // is deleted, so that a file at that path proves the drop wrote it.
    void SetUp() override {
        DetailsLinksTest::SetUp();
        movie_->setFrontCover("");
        movie_->setSyncFrontCover(false);
        movie_->setDirty(false);
        platform::StoreError error;
        ASSERT_TRUE(context().save(&error));
        window_->calls.clear();
        dropper_ = std::make_unique<CBCoverDrop>(*pane_, *window_);
        fs::remove(expectedCopy());  // the imported cover
    }
    // Worked out anew on each call, because the name comes from the movie. It is the place of a
    // copy kept in the document's own cover folder, not of one in an external folder.
    std::string expectedCopy() { return document().internalCoverDirectory() + "/" + movie_->fileNameForFrontCover(); }
    std::string image() const { return detailsFixture("covers/front1.jpg"); }

    std::unique_ptr<CBCoverDrop> dropper_;
    // Valid while dropper_ holds an object. The test that closes the window resets the pointer and
    // does not call this again before a new object is made.
    CBCoverDrop& drop() { return *dropper_; }
};

// The decision rests on the address alone, since none of these files exist. The case of the
// extension does not matter, a query behind it is ignored, and the last extension counts, so
// "a.jpg.exe" is refused.
TEST(CoverDrop, OnlyImageFilesMayBeDragged) {
    for (const char* address : {"file:///a/b.jpg", "file:///a/b.JPG", "/a/cover.Jpeg", "http://h/a.png?x=1", "x.png"})
        EXPECT_TRUE(CBCoverDrop::acceptsDraggedAddress(address)) << address;
    for (const char* address : {"file:///a/b.gif", "file:///a/b.tiff", "http://h/a.jpg.exe", ""})
        EXPECT_FALSE(CBCoverDrop::acceptsDraggedAddress(address)) << address;
}

TEST_F(CoverDropTest, LinkingKeepsTheFileWhereItLiesAndMarksTheItem) {
    // The setting decides what a drop does: 2 links the file, 1 copies it and 0 asks first.
    setDefault("kPreferencesDroppingCoverImage", platform::Value(int64_t{2}));
    std::optional<platform::Date> before = movie_->lastEditDate();
    EXPECT_TRUE(drop().didDroppedFile(image()));
    EXPECT_EQ(movie_->frontCover(), image());
    EXPECT_TRUE(movie_->syncFrontCover());
    EXPECT_TRUE(movie_->getDirty());
    EXPECT_NE(movie_->lastEditDate(), before);
    EXPECT_TRUE(saved());
    // Linking stores the path of the dropped file and leaves the document's cover folder without a
    // copy.
    EXPECT_FALSE(fs::exists(expectedCopy()));
    EXPECT_EQ(window_->calls, std::vector<std::string>{"refreshList"});
}

// A copy is stored as JPEG at compression 0.5, a dropped PNG as much as a JPEG.
TEST_F(CoverDropTest, CopyingStoresAJPEGAtHalfQuality) {
    setDefault("kPreferencesDroppingCoverImage", platform::Value(int64_t{1}));
    std::optional<platform::Image> picture = platform::decodeImageFile(image());
    ASSERT_TRUE(picture);
    std::optional<std::vector<uint8_t>> png = platform::encodePNG(*picture);
    ASSERT_TRUE(png);
    // The reference is made with the same encoder from the same pixels, which allows a comparison
    // byte by byte. PNG loses nothing, so the dropped PNG decodes to the same picture and has to
    // end in the same JPEG bytes.
    std::optional<std::vector<uint8_t>> halfQuality = platform::encodeJPEG(*picture, 0.5f);
    ASSERT_TRUE(halfQuality);
    const std::string pngFile = writeFile("dropped.png", std::string(png->begin(), png->end()));
    for (const std::string& dropped : {image(), pngFile}) {
        SCOPED_TRACE(dropped);
        movie_->setFrontCover("");
        movie_->setSyncFrontCover(false);
        EXPECT_TRUE(drop().didDroppedFile(dropped));
        EXPECT_EQ(movie_->frontCover(), movie_->fileNameForFrontCover());
        EXPECT_TRUE(movie_->frontCover().ends_with(".jpg")) << movie_->frontCover();
        ASSERT_TRUE(fs::exists(expectedCopy()));
        EXPECT_EQ(testsupport::readFile(expectedCopy()), std::string(halfQuality->begin(), halfQuality->end()));
        EXPECT_TRUE(movie_->syncFrontCover());
        EXPECT_TRUE(movie_->getDirty());
        EXPECT_TRUE(saved());
    }

    // A file that is no image is refused unread (the person is told): nothing is stored and the cover is not
    // marked for the cloud, but the views are refreshed.
    movie_->setSyncFrontCover(false);
    fs::remove(expectedCopy());
    window_->calls.clear();
    // The result is true although no cover is stored. It tells that the drop was dealt with at
    // once; a drop that first has to ask returns false.
    EXPECT_TRUE(drop().didDroppedFile(writeFile("notes.jpg", "not an image")));
    EXPECT_FALSE(fs::exists(expectedCopy()));
    EXPECT_FALSE(movie_->syncFrontCover());
    EXPECT_EQ(window_->calls, std::vector<std::string>{"refreshList"});
}

TEST_F(CoverDropTest, TheExternalImageFolder) {
    std::string home = folder_.file("home");
    const char* oldHome = std::getenv("HOME");
    // The text is copied before HOME is changed, because the pointer from getenv may no longer be
    // valid after setenv.
    std::string savedHome = oldHome ? oldHome : "";
    // Makes "~" in the folder setting lead into the test's own folder. Neither this home nor "My
    // Covers" exists yet, so the copy has to create the folders itself.
    setenv("HOME", home.c_str(), 1);
    setDefault("kPreferencesDroppingCoverImage", platform::Value(int64_t{1}));
    setDefault("kPreferencesSaveImageIn", platform::Value(int64_t{2}));
    setDefault("kPreferencesSaveImageFolder", platform::Value("~/My Covers"));
    EXPECT_TRUE(drop().didDroppedFile(image()));
    // Named as this collection's own: the folder is shared by every collection.
    std::string copy = home + "/My Covers/" + CBImageFiles::ownNamePrefix() + movie_->fileNameForFrontCover();
    // With an empty prefix the path checked next would be the plain name, and the test would prove
    // nothing about the collection's own naming.
    EXPECT_FALSE(CBImageFiles::ownNamePrefix().empty());
    EXPECT_TRUE(fs::exists(copy));
    EXPECT_EQ(movie_->frontCover(), copy);
    // A file where the folder should be stops the copy.
    setDefault("kPreferencesSaveImageFolder", platform::Value(writeFile("blocked")));
    movie_->setFrontCover("");
    window_->calls.clear();
    testing::internal::CaptureStderr();
    // The folder setting now names a plain file, so the data is turned down with the message about
    // the directory and the cover field stays empty.
    EXPECT_FALSE(drop().processDroppedImageData(std::vector<uint8_t>{1, 2, 3}));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Image path is not a directory!"), std::string::npos);
    EXPECT_EQ(movie_->frontCover(), "");
    EXPECT_EQ(window_->calls, std::vector<std::string>{"refreshList"}) << "the views refresh all the same";
    // The checks above are of the kind that lets the test continue after a failure, so the old
    // HOME is put back even if one of them fails.
    if (oldHome) setenv("HOME", savedHome.c_str(), 1);
}

TEST_F(CoverDropTest, AskingWithTheDontAskBox) {
    struct Case {
        int64_t tag;
        bool dontAsk;
        const char* cover;  // "link", "copy" or ""
        int64_t storedChoice;
    };
    const std::vector<Case> cases{
        {3, true, "", 0},       // Cancel stores nothing, also with the box ticked
        {1, false, "copy", 0},  // copy, asked again next time
        {2, true, "link", 2},   // link, and from now on without asking
    };
    for (const Case& c : cases) {
        // Set back to asking in each round. The stored value at the end then shows whether this
        // round's box was honoured: it stays 0 after Cancel and after the unticked copy, and
        // becomes 2 after the ticked link.
        setDefault("kPreferencesDroppingCoverImage", platform::Value(int64_t{0}));
        movie_->setFrontCover("");
        fs::remove(expectedCopy());
        window_->calls.clear();
        // False means the drop is waiting for an answer. The file is remembered in
        // droppedImageFile until processDroppedImageFile gets the chosen button's tag, and it is
        // forgotten then, also on Cancel.
        EXPECT_FALSE(drop().didDroppedFile(image()));
        EXPECT_EQ(drop().droppedImageFile(), image());
        // The box starts unticked for each drop. The first round ticks it and cancels, and the
        // second finds it cleared.
        EXPECT_FALSE(drop().dontAskAgainForDropFileAction());
        EXPECT_EQ(window_->calls, std::vector<std::string>{"showImageDroppedActionPopup"});
        drop().setDontAskAgainForDropFileAction(c.dontAsk);
        drop().processDroppedImageFile(c.tag);
        EXPECT_FALSE(drop().droppedImageFile());
        std::string expected = std::string(c.cover) == "link"   ? image()
                               : std::string(c.cover) == "copy" ? movie_->fileNameForFrontCover()
                                                                : "";
        EXPECT_EQ(movie_->frontCover(), expected) << c.tag;
        EXPECT_EQ(fs::exists(expectedCopy()), std::string(c.cover) == "copy") << c.tag;
        EXPECT_EQ(platform::UserDefaults::standard().integerForKey("kPreferencesDroppingCoverImage"), c.storedChoice);
        EXPECT_EQ(window_->calls.back(), "closeImageDroppedActionPopup");
        EXPECT_TRUE(saved());
    }
}

// Answers every address with one image's bytes.
class OneImageDownloader : public CBCoverDownloader {
public:
    explicit OneImageDownloader(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    std::optional<std::vector<uint8_t>> fetch(const std::string&, std::chrono::milliseconds) override { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

TEST_F(CoverDropTest, AWebImageArrivingAfterTheWindowClosedTouchesNothingOfIt) {
    CBCoverDownloader::setShared(
        std::make_shared<OneImageDownloader>(testsupport::bytesOf(testsupport::readFile(image()))));
    // The image arrives through the main queue, which nobody runs in a test, so it is pumped here
    // by hand. The loop ends as soon as the cover is set, or after 2000 rounds with pauses of 2
    // ms, at least 4 seconds, so a lost image fails the check below and does not hang the test.
    // The final run lets work queued behind the cover, such as a refresh, finish.
    auto waitForCover = [&] {
        for (int i = 0; i < 2000 && movie_->frontCover().empty(); ++i) {
            platform::MainQueue::processPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        platform::MainQueue::runUntilIdle();
    };
    for (bool windowClosed : {false, true}) {
        SCOPED_TRACE(windowClosed ? "window closed" : "window open");
        if (!dropper_) dropper_ = std::make_unique<CBCoverDrop>(*pane_, *window_);
        movie_->setFrontCover("");
        platform::StoreError error;
        ASSERT_TRUE(context().save(&error));
        window_->calls.clear();
        ASSERT_TRUE(drop().didDroppedWebAddress("https://img.example.org/cover.jpg"));
        // Destroys the drop object while the image is still on its way: the main queue has not
        // been pumped since the drop was accepted. The image must still reach the movie, without
        // the use of the destroyed object or the window.
        if (windowClosed) dropper_.reset();
        waitForCover();
        EXPECT_EQ(movie_->frontCover(), movie_->fileNameForFrontCover());
        // One comparison for both rounds: with the window open some call must have been recorded,
        // with it closed none may be.
        EXPECT_EQ(window_->calls.empty(), windowClosed);
        if (!windowClosed) {
            EXPECT_TRUE(saved());
        }
    }
    // The downloader is shared by the whole process, so it is taken out again for the tests that
    // follow.
    CBCoverDownloader::setShared(nullptr);
}

TEST_F(CoverDropTest, AWebImageIsOnlyCopiedAndSaysWhenItCannotBe) {
    testsupport::ScriptedMessageService messages;
    messages.acceptAlertsByDefault();
    // No downloader is installed by this test. The refusal is immediate: the result is false and
    // the alert is there without the main queue being run, whereas an accepted address returns
    // true and delivers later.
    EXPECT_FALSE(drop().didDroppedWebAddress("https://img.example.org/cover.jpg"));
    // Must hold before the first alert is read by index. The text is then searched for a phrase
    // and not compared whole, so the rest of the wording can change.
    ASSERT_EQ(messages.alerts().size(), 1u);
    EXPECT_NE(messages.alerts()[0].informativeText.find("cannot be downloaded"), std::string::npos);
    EXPECT_EQ(movie_->frontCover(), "");
}

}  // namespace
}  // namespace trovex::browsetest
