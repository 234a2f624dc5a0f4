// The add-or-link files window's core on a folder tree the tests make: which files are listed, grouping, hiding
// linked files, adding new movies, linking to an existing one, and the episode variants, read back from the saved
// store.
#include <algorithm>
#include <atomic>
#include <filesystem>

#include "MediaTestSupport.h"
#include "core/model/CBItem.h"
#include "core/moviemodel/CBDisc.h"
#include "core/moviemodel/CBEpisode.h"
#include "platform/MainQueue.h"
#include "platform/UserDefaults.h"
#include "support/MainQueueWait.h"

namespace trovex::mediatest {
namespace {

namespace fs = std::filesystem;
using platform::Value;

// The 15 titles in the order the list shows them. Other tests derive their counts from this size,
// so a file added to the tree has to be added here in its sorted place.
const std::vector<std::string> kExpectedTitles = {"Alien",  "Backup",       "Blue Sky",   "Buried", "First Steps",
                                                  "Heat",   "Night Harbor", "Ocean Deep", "Party",  "Red River",
                                                  "S01E01", "S01E02",       "S01E03",     "S01E04", "S01E05"};

// Reads titles of database objects; file rows go through titles() instead.
std::vector<std::string> titlesOf(const std::vector<platform::ManagedObjectPtr>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item->valueForKey("Title").stringValue());
    return out;
}

// The selection holds plain pointers that own nothing, so the rows must be kept alive elsewhere
// while it is in use.
std::vector<CBAddFilesItem*> pointers(const std::vector<CBAddFilesItem::Ptr>& rows) {
    std::vector<CBAddFilesItem*> out;
    for (const auto& row : rows) out.push_back(row.get());
    return out;
}

TEST_F(MediaTest, ScanListsMovieFilesAndDvdTitlesAndPassesOverEverythingElse) {
    scan();
    EXPECT_EQ(titles(controller_->items()), kExpectedTitles);
    EXPECT_EQ(controller_->filesFoundText(), std::to_string(kExpectedTitles.size()));
    // A DVD folder is one title named after the folder holding VIDEO_TS; nothing inside it is listed.
    EXPECT_EQ(row("Alien")->filename, "Films/Alien");
    // A row keeps its path relative to the scanned folder, and fullPath() puts the two together.
    // For a DVD the result is the folder itself, not its VIDEO_TS.
    EXPECT_EQ(controller_->fullPath(*row("Heat")), media_ + "/Films/Heat");
    // An extension in capitals is accepted too, and the title drops it.
    EXPECT_EQ(row("Blue Sky")->filename, "Blue Sky.MP4");
    // The locked folder is named, not fatal; the loop link and the pipe are not listed; the file 26 levels down is.
    EXPECT_EQ(controller_->unreadableFolders(), std::vector<std::string>{"Locked"});
    EXPECT_TRUE(controller_->tooDeepFolders().empty());
    EXPECT_FALSE(controller_->scanWasCancelled());
    // Rows start out checked, so addCheckedFiles() takes the whole list unless the user unticks
    // some.
    for (const auto& item : controller_->items()) EXPECT_EQ(item->isChecked, true) << item->title;
}

// A name shows as a title in valid text on one line, whatever bytes the file system holds.
TEST(AddFilesItemDisplayName, ReadsOtherBytesAsLatin1AndLineBreaksAsSpaces) {
    struct Case {
        const char* name;
        const char* title;
    };
    // A name that is not valid UTF-8 is read as Latin-1 as a whole: in the second case the byte
    // 0xe9 is followed by a space, which cannot continue a UTF-8 sequence, so it becomes an e with
    // an acute accent. Each control character turns into one space of its own, which is why "\r\n"
    // leaves two.
    const Case cases[] = {
        {"Alien.1979.1080p", "Alien.1979.1080p"},
        {"Caf\xe9 Noir", "Caf\u00e9 Noir"},                      // Latin-1 bytes
        {"\xc5ngstr\xf6m", "\u00c5ngstr\u00f6m"},                // Latin-1 bytes
        {"\u00c5ngstr\u00f6m Days", "\u00c5ngstr\u00f6m Days"},  // UTF-8 stays
        {"Two\nLines\r\nHere", "Two Lines  Here"},
        {"Tab\there\x85", "Tab here "},  // a tab, and the Latin-1 control byte 0x85
    };
    for (const Case& c : cases) EXPECT_EQ(CBAddFilesItem::displayName(c.name), c.title) << c.name;
}

TEST_F(MediaTest, SystemMovieTypeAddsFilesOutsideTheExtensionList) {
    // The second argument is asked about file names and accepts .webm here, as the system's own
    // type lookup might.
    controller_ = std::make_unique<CBAddFilesController>(
        *document_, [](const std::string& name) { return name.ends_with(".webm"); });
    // The replaced controller had the view, so the new one has to be given it before the scan.
    controller_->setView(&view_);
    scan();
    EXPECT_TRUE(row("Mountains"));
    // One more than usual: the lookup adds to the known extensions and does not replace them.
    EXPECT_EQ(controller_->items().size(), kExpectedTitles.size() + 1);
}

TEST_F(MediaTest, DvdFolderDirectlyInTheScannedFolderTakesTheFolderName) {
    const std::string disc = folder_.file("Casablanca");
    // The scanned folder is itself the DVD, so there is no relative path to take a name from and
    // the title has to come from the folder.
    fs::create_directories(disc + "/VIDEO_TS");
    ASSERT_TRUE(testsupport::writeFile(disc + "/VIDEO_TS/VTS_01_1.VOB", "x"));
    scan(disc);
    ASSERT_EQ(titles(controller_->items()), std::vector<std::string>{"Casablanca"});
    // The full path is the scanned folder as it stands, without its name appended a second time.
    EXPECT_EQ(controller_->fullPath(*controller_->items().front()), disc);
}

TEST_F(MediaTest, CancelledScanListsNothing) {
    // The flag is set before the scan starts, so the outcome does not depend on timing.
    std::atomic<bool> cancel{true};
    CBAddFilesScan::Outcome outcome = controller_->scanFolder(media_, &cancel, nullptr);
    EXPECT_TRUE(outcome.cancelled);
    // finishScan() gets the cancelled outcome like any other and has to leave the list empty.
    controller_->finishScan(std::move(outcome));
    EXPECT_TRUE(controller_->items().empty());
    EXPECT_EQ(controller_->filesFoundText(), "0");
}

TEST_F(MediaTest, TitlesFromFolderNamesGroupFilesUnderTheirFolder) {
    scan();
    // From here the rows are folders, with their files as children.
    controller_->switchGetTitleFrom(1);
    std::vector<std::string> folders = titles(controller_->folderItems());
    // Sorted so that the check covers which folders are listed and not their order.
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(folders, (std::vector<std::string>{"Clips", "Docs", "Films", "Links", "Media Files", "Show", "d24"}));
    const auto& top = controller_->folderItems();
    // Files lying directly in the scanned folder are grouped under a row for that folder, whose
    // filename is the full path instead of a relative one.
    auto own = std::find_if(top.begin(), top.end(), [](const auto& f) { return f->title == "Media Files"; });
    ASSERT_NE(own, top.end());
    EXPECT_EQ((*own)->filename, media_);
    EXPECT_EQ(titles((*own)->children), (std::vector<std::string>{"Blue Sky", "Night Harbor"}));

    // A file row alone adds nothing; a folder row becomes one movie titled after it with every file linked.
    view_.selection = {(*own)->children.front().get()};
    EXPECT_FALSE(controller_->buttons().add);
    auto show = std::find_if(top.begin(), top.end(), [](const auto& f) { return f->title == "Show"; });
    view_.selection = {show->get()};
    EXPECT_TRUE(controller_->buttons().add);
    // True is what ticking the box in the warning stores, so the files are added without the
    // question being asked.
    setDefault(CBAddFilesControllerBase::kAddFilesShowAddFilesWarning, Value(true));
    controller_->addSelectedFiles();
    EXPECT_EQ(
        query("SELECT COUNT(*) FROM Item WHERE _entity = (SELECT number FROM _entities WHERE name = 'LocalLink')"),
        "5\n");
    // The five files of the folder become five links on one movie, not five movies.
    auto movies = document_->allRootObjects();
    ASSERT_EQ(movies.size(), 1u);
    EXPECT_EQ(movies.front()->valueForKey("Title").stringValue(), "Show");
    EXPECT_EQ(movies.front()->relatedObjects("LocalLinks").size(), 5u);
}

TEST_F(MediaTest, HidingLinkedFilesComparesWholePathsExactly) {
    CBMovie* movie = addMovie("Linked");
    // The first path matches its file exactly. The second is spelled PARTY.wmv while the file is
    // Party.wmv, so it must not hide that file.
    for (const std::string& path : {media_ + "/Films/Red River.avi", media_ + "/Clips/PARTY.wmv"}) {
        auto link = CBItem::newObjectWithEntityName("LocalLink", &context());
        link->setValueForKey(Value(path), "URL");
        movie->addRelatedObject(link.get(), "LocalLinks");
    }
    // A file can also be linked through an episode's MovieUrl, without any LocalLink, and has to
    // be hidden just the same.
    CBMovie* series = addMovie("Series", {"Pilot"});
    series->discWithLowestRank()->episodes().front()->setValueForKey(Value(media_ + "/Clips/First Steps.mov"),
                                                                     "MovieUrl");
    ASSERT_TRUE(document_->saveDocument());
    scan();
    // There is no filtered list at all until hiding is turned on, which is different from an empty
    // one.
    EXPECT_FALSE(controller_->filteredItems());
    controller_->toggleHideLinkedFiles(true);
    ASSERT_TRUE(controller_->filteredItems());
    std::vector<std::string> shown = titles(controller_->shownFiles());
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "Red River"), 0);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "First Steps"), 0);
    // Another letter case is another file.
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "Party"), 1);
    // Of the 15 files Red River and First Steps are hidden, so the text has to say 13: it counts
    // the rows shown, not the files found.
    EXPECT_EQ(controller_->filesFoundText(), std::to_string(kExpectedTitles.size() - 2));
    controller_->toggleHideLinkedFiles(false);
    EXPECT_EQ(controller_->shownFiles().size(), kExpectedTitles.size());
}

TEST_F(MediaTest, AddingTenFilesMakesTenMoviesWithOneLocalLinkAndFormatFiles) {
    const std::string formats =
        "SELECT COUNT(*) FROM Item WHERE _entity = (SELECT number FROM _entities WHERE name = 'Format')";
    // A new database already holds formats, so the check compares with this number and not with
    // zero.
    const int formatsBefore = std::stoi(query(formats));
    scan();
    // The copied pointers keep the ten rows alive while the controller takes them out of its own
    // list, as the selection does not own them.
    std::vector<CBAddFilesItem::Ptr> ten(controller_->items().begin(), controller_->items().begin() + 10);
    view_.selection = pointers(ten);
    std::vector<std::string> asked;
    // The function writes to a local variable, so it is cleared again as soon as the wait is over.
    CBSubsystemSeams::shared().linkAndUpdateSelectedRootItems = [&](CBDocument&) { asked.push_back("link"); };
    // Answer 1 goes ahead, and the ticked box is stored as the preference checked after the call.
    messages_.answerCheckbox(CBCheckboxAnswer{1, true});
    controller_->addSelectedFiles();
    EXPECT_TRUE(platform::UserDefaults::standard().boolForKey(CBAddFilesControllerBase::kAddFilesShowAddFilesWarning));
    EXPECT_EQ(controller_->items().size(), kExpectedTitles.size() - 10);
    EXPECT_EQ(controller_->justAddedCollectibles().size(), 10u);
    // The link-and-update window comes a moment later (once a main list would have selected the new movies).
    EXPECT_TRUE(testsupport::waitUntil([&] { return !asked.empty(); }, 5));
    CBSubsystemSeams::shared().linkAndUpdateSelectedRootItems = nullptr;
    EXPECT_EQ(asked, std::vector<std::string>{"link"});
    // Five rows are left, so the window stays open.
    EXPECT_EQ(view_.closed, 0);

    const std::string movies = "(SELECT number FROM _entities WHERE name = 'Movie')";
    const std::string links = "(SELECT number FROM _entities WHERE name = 'LocalLink')";
    EXPECT_EQ(query("SELECT COUNT(*) FROM Item WHERE _entity = " + movies), "10\n");
    // Reads as ten links, each with TypeID 2 and Rank 1.
    EXPECT_EQ(
        query("SELECT COUNT(*), MIN(TypeID), MAX(TypeID), MIN(Rank), MAX(Rank) FROM Item WHERE _entity = " + links),
        "10|2|2|1|1\n");
    // The link of a DVD points to its folder, and the row's title becomes the description.
    EXPECT_EQ(query("SELECT URL, Description FROM Item WHERE _entity = " + links + " AND Description = 'Alien'"),
              media_ + "/Films/Alien|Alien\n");
    for (const platform::ManagedObjectPtr& object : document_->allRootObjects()) {
        auto* movie = dynamic_cast<CBMovie*>(object.get());
        ASSERT_TRUE(movie);
        EXPECT_EQ(movie->localLinks().size(), 1u) << movie->title();
        EXPECT_EQ(movie->formatsString(), "Files") << movie->title();
    }
    // The database's own "Files" value is found and shared, not made again.
    EXPECT_EQ(std::stoi(query(formats)), formatsBefore);
    // Adds one for each format named "Files", so a second value of that name would give 2.
    int named = 0;
    for (const platform::ManagedObjectPtr& format : context().objectsOfEntity("Format"))
        named += format->valueForKeyPath("DisplayName").stringValue() == "Files";
    EXPECT_EQ(named, 1);
}

TEST_F(MediaTest, AddingTheLastRowsClosesTheWindowAndDecliningTheWarningAddsNothing) {
    const std::string small = folder_.file("Two");
    fs::create_directories(small);
    for (const char* name : {"One.mkv", "Two.avi"}) ASSERT_TRUE(testsupport::writeFile(small + "/" + name, name));
    scan(small);
    view_.selection = pointers(controller_->items());
    // Answer 0 declines, so no movie is made and both rows stay.
    messages_.answerCheckbox(CBCheckboxAnswer{0, false});
    controller_->addSelectedFiles();
    EXPECT_TRUE(document_->allRootObjects().empty());
    EXPECT_EQ(controller_->items().size(), 2u);

    // The box was not ticked, so the question comes again and needs a second answer. The rows are
    // still checked, which is all addCheckedFiles() looks at.
    messages_.answerCheckbox(CBCheckboxAnswer{1, false});
    controller_->addCheckedFiles();
    EXPECT_EQ(document_->allRootObjects().size(), 2u);
    // The request to close waits in the main queue, so the queue is emptied before the count is
    // checked.
    while (platform::MainQueue::processPending()) {}
    EXPECT_EQ(view_.closed, 1);
    // Only the window's own close button says the window is gone.
    setDefault(CBAddFilesControllerBase::kAddFilesScreenIsOpen, Value(true));
    // Closing from the window's button clears the stored flag that was set just before.
    controller_->closeWindow();
    EXPECT_FALSE(platform::UserDefaults::standard().boolForKey(CBAddFilesControllerBase::kAddFilesScreenIsOpen));
}

TEST_F(MediaTest, DuplicateQuestionDeclinedSkipsOnlyThatRow) {
    addMovie("Party");
    scan();
    setDefault(CBAddFilesControllerBase::kAddFilesShowAddFilesWarning, Value(true));
    view_.selection = {row("Backup").get(), row("Party").get()};
    // Answers are used up in order: 1 says No to the duplicate question, and 0 dismisses the
    // summary that follows.
    messages_.answerAlert(1);  // No
    messages_.answerAlert(0);
    controller_->addSelectedFiles();
    // One question and one summary. Backup has no namesake, so it is added without asking.
    ASSERT_EQ(messages_.alerts().size(), 2u);
    EXPECT_EQ(messages_.alerts().front().message, "Already in Collection");
    EXPECT_EQ(messages_.alerts().front().informativeText,
              "\"Party\" (Party.wmv) already exists in your collection. Would you like to add it anyway?");
    // The declined file is not left behind without a word.
    EXPECT_EQ(messages_.alerts()[1].message, "1 file was not added");
    EXPECT_EQ(messages_.alerts()[1].informativeText,
              "Not added, as you answered No: \"Party\" (Clips/Party.wmv).\n\nIt stays in the list, linked to no "
              "movie: add it again, or link it to a movie with Link.");
    // The Party that was there from the start, plus Backup.
    EXPECT_EQ(document_->allRootObjects().size(), 2u);
    std::vector<std::string> left = titles(controller_->items());
    EXPECT_EQ(std::count(left.begin(), left.end(), "Party"), 1);
    EXPECT_EQ(std::count(left.begin(), left.end(), "Backup"), 0);
}

// Two files of one name in two folders of one batch, into an empty collection: the second would repeat the first's
// title, and the one question says so (not that it is in the collection). After No the file stays in the list and
// the person is told; added again with Yes it becomes a movie of its own.
TEST_F(MediaTest, ATitleTwiceInOneBatchIsAskedAboutAsSuch) {
    const std::string twice = folder_.file("Twice");
    // Two files share a name in separate folders, and Other.avi shows that the rest of the batch
    // is not held up.
    for (const char* name : {"A/Same.mkv", "B/Same.mkv", "Other.avi"}) {
        fs::create_directories(fs::path(twice + "/" + name).parent_path());
        ASSERT_TRUE(testsupport::writeFile(twice + "/" + name, name));
    }
    scan(twice);
    setDefault(CBAddFilesControllerBase::kAddFilesShowAddFilesWarning, Value(true));
    messages_.answerAlert(1);  // No
    messages_.answerAlert(0);
    controller_->addCheckedFiles();
    ASSERT_EQ(messages_.alerts().size(), 2u);
    // The one of the two that the folder lists second is asked about, named with its folder, and stays.
    ASSERT_EQ(controller_->items().size(), 1u);
    const std::string left = controller_->items().front()->filename;
    // The test does not fix which folder comes first, so either file may be the one left over; the
    // texts below are built from the one that was.
    EXPECT_TRUE(left == "A/Same.mkv" || left == "B/Same.mkv") << left;
    // The question gives the folder as well, since the bare name Same.mkv would fit both files.
    EXPECT_EQ(messages_.alerts()[0].informativeText,
              "\"Same\" (" + left + ") has the title of another file added with it. Would you like to add it anyway?");
    EXPECT_EQ(messages_.alerts()[1].message, "1 file was not added");
    EXPECT_NE(messages_.alerts()[1].informativeText.find("\"Same\" (" + left + ")"), std::string::npos);
    const std::string movies =
        "SELECT Title FROM Item WHERE _entity = (SELECT number FROM _entities WHERE name = 'Movie') ORDER BY Title";
    EXPECT_EQ(query(movies), "Other\nSame\n");

    messages_.answerAlert(0);  // Yes: the title is in the collection now
    controller_->addCheckedFiles();
    // Only the question is new. After Yes nothing is left out, so no summary follows.
    ASSERT_EQ(messages_.alerts().size(), 3u);
    EXPECT_EQ(messages_.alerts()[2].informativeText,
              "\"Same\" (Same.mkv) already exists in your collection. Would you like to add it anyway?");
    EXPECT_EQ(query(movies), "Other\nSame\nSame\n");
    // In LIKE an underscore stands for one character, so the pattern covers both A and B, and each
    // file has been linked once.
    EXPECT_EQ(query("SELECT COUNT(*) FROM Item WHERE URL LIKE '" + twice + "/_/Same.mkv'"), "2\n");
}

TEST_F(MediaTest, LinkingAFileToAnExistingMovieAddsTheNextLocalLink) {
    CBMovie* alien = addMovie("Alien (1979)");
    addMovie("Heat");
    // A link of Rank 1 without a URL is already there, so the new one has to get Rank 2. The query
    // at the end skips this one by its missing URL.
    auto first = CBItem::newObjectWithEntityName("LocalLink", &context());
    first->setValueForKey(Value(int64_t{1}), "Rank");
    alien->addRelatedObject(first.get(), "LocalLinks");
    ASSERT_TRUE(document_->saveDocument());
    scan();
    setDefault(CBAddFilesControllerBase::kAddFilesShowAddFilesWarning, Value(true));
    view_.selection = {row("Alien").get()};
    EXPECT_TRUE(controller_->buttons().link);
    controller_->openLinkingWindow();
    EXPECT_TRUE(view_.linkingShown);
    EXPECT_EQ(view_.searchText, "Alien");
    EXPECT_EQ(controller_->linkingWindowTitle(), "Select Existing Movie");
    // Every item is offered at first, whatever the field shows; typing narrows the list.
    EXPECT_EQ(controller_->filteredCollectibles().size(), 2u);
    // The search ignores case and matches part of a title: "ALIEN" finds "Alien (1979)" and leaves
    // out Heat.
    controller_->searchTitle("ALIEN");
    ASSERT_EQ(controller_->filteredCollectibles().size(), 1u);
    // The row counts within the narrowed list, not among all movies.
    view_.linkingRow = 0;
    controller_->selectItemToLink();
    EXPECT_FALSE(view_.linkingShown);
    // Linking uses the movie that exists, so there are still two.
    EXPECT_EQ(document_->allRootObjects().size(), 2u);
    EXPECT_EQ(query("SELECT Rank, TypeID, URL FROM Item WHERE _entity = (SELECT number FROM _entities WHERE name = "
                    "'LocalLink') AND URL IS NOT NULL"),
              "2|2|" + media_ + "/Films/Alien\n");
}

TEST_F(MediaTest, EpisodeModePairsFilesWithEpisodesAndFillsMissingFilesWithPlaceholders) {
    // Seven episodes against five files: the last two have nothing to be paired with.
    CBMovie* series = addMovie("The Show", {"E1", "E2", "E3", "E4", "E5", "E6", "E7"});
    series->setIsTVSeries(true);
    addMovie("Heat");
    scan();
    // This preference turns linking into episode mode, where the window asks for a series and goes
    // on to the pairing step.
    setDefault(CBAddFilesController::kAddFilesAddAsEpisode, Value(true));
    setDefault(CBAddFilesControllerBase::kAddFilesShowAddFilesWarning, Value(true));
    view_.selection.clear();
    // The order of the selection is the order in which files are paired with episodes.
    for (const char* name : {"S01E01", "S01E02", "S01E03", "S01E04", "S01E05"})
        view_.selection.push_back(row(name).get());
    controller_->openLinkingWindow();
    EXPECT_EQ(controller_->linkingWindowTitle(), "Select Existing Series");
    EXPECT_EQ(controller_->linkingButtonTitle(), "Select Series");
    // Every movie is offered, by title, though the field shows the first file's title; typing narrows the list.
    ASSERT_EQ(titlesOf(controller_->filteredCollectibles()), (std::vector<std::string>{"Heat", "The Show"}));
    controller_->searchTitle("show");
    ASSERT_EQ(titlesOf(controller_->filteredCollectibles()), (std::vector<std::string>{"The Show"}));
    view_.linkingRow = 0;
    controller_->selectItemToLink();
    EXPECT_TRUE(view_.episodesShown);
    EXPECT_EQ(controller_->seriesTitle(), "The Show");
    EXPECT_EQ(titles(controller_->episodesFilesArray()),
              (std::vector<std::string>{"S01E01", "S01E02", "S01E03", "S01E04", "S01E05", "[no file]", "[no file]"}));

    // The move buttons: down then up again; nothing moves past either end.
    struct Move {
        std::vector<size_t> rows;
        // Without a target row the tag gives the direction: 1 moves down, 0 moves up.
        int64_t tag;
        bool moves;
        const char* first;
        const char* second;
    };
    // Each move starts from the result of the one before. Row 0 goes down and row 1 brings it
    // back; then the first row cannot go up, nor the last of the seven, row 6, go down. Refused
    // moves leave the order alone.
    const Move moves[] = {
        {{0}, 1, true, "S01E02", "S01E01"},
        {{1}, 0, true, "S01E01", "S01E02"},
        {{0}, 0, false, "S01E01", "S01E02"},
        {{6}, 1, false, "S01E01", "S01E02"},
    };
    for (const Move& move : moves) {
        controller_->setDraggedRows(move.rows);
        EXPECT_EQ(controller_->moveToRow(std::nullopt, move.tag), move.moves);
        EXPECT_EQ(controller_->episodesFilesArray()[0]->title, move.first);
        EXPECT_EQ(controller_->episodesFilesArray()[1]->title, move.second);
    }
    // A drop of rows 0 and 1 on row 4 puts them before the file that was there; dropped on row 0 they come back.
    controller_->setDraggedRows({0, 1});
    // Row 4 holds S01E05. Taking out the two dragged files moves it up to row 2, so they go in
    // there and not at row 4, which would put them after it.
    EXPECT_TRUE(controller_->moveToRow(4, 0));
    EXPECT_EQ(titles(controller_->episodesFilesArray()),
              (std::vector<std::string>{"S01E03", "S01E04", "S01E01", "S01E02", "S01E05", "[no file]", "[no file]"}));
    // The two files now lie in rows 2 and 3, so those are the rows to drag back.
    controller_->setDraggedRows({2, 3});
    EXPECT_TRUE(controller_->moveToRow(0, 0));

    controller_->linkFilesToEpisodes();
    EXPECT_FALSE(view_.episodesShown);
    std::vector<std::string> urls;
    for (CBDisc* disc : series->discsByRank())
        for (CBEpisode* episode : disc->episodesByRank())
            urls.push_back(episode->valueForKey("MovieUrl").stringValue());
    const std::string show = media_ + "/Series/Show/";
    // The placeholders write nothing: episodes 6 and 7 keep the addresses they had before.
    EXPECT_EQ(urls, (std::vector<std::string>{show + "S01E01.avi", show + "S01E02.avi", show + "S01E03.avi",
                                              show + "S01E04.avi", show + "S01E05.avi", "/old/E6.avi", "/old/E7.avi"}));
    // The same five addresses are found in the store, although the test itself does not save after
    // linking.
    EXPECT_EQ(query("SELECT COUNT(*) FROM Item WHERE MovieUrl LIKE '%/Series/Show/S01E0%'"), "5\n");
    std::vector<std::string> left = titles(controller_->items());
    EXPECT_EQ(std::count_if(left.begin(), left.end(), [](const std::string& t) { return t.starts_with("S01E"); }), 0);
}

TEST_F(MediaTest, EpisodeModeAddsFilesAsEpisodesAndExtraFilesBecomeNewEpisodes) {
    scan();
    setDefault(CBAddFilesController::kAddFilesAddAsEpisode, Value(true));
    setDefault(CBAddFilesControllerBase::kAddFilesShowAddFilesWarning, Value(true));
    view_.selection = {row("S01E01").get(), row("S01E02").get()};
    // In episode mode the checked rows cannot be added, so the files go in through the selection.
    EXPECT_FALSE(controller_->buttons().addChecked);
    // The selected files become one movie, titled after the first of them, with an episode for
    // each.
    controller_->addSelectedFiles();
    auto movies = document_->allRootObjects();
    ASSERT_EQ(movies.size(), 1u);
    auto* added = dynamic_cast<CBMovie*>(movies.front().get());
    ASSERT_TRUE(added);
    EXPECT_EQ(added->title(), "S01E01");
    EXPECT_EQ(added->formatsString(), "Files");
    EXPECT_EQ(added->discWithLowestRank()->numberOfEpisodes(), 2);
    // A movie made of episodes is a series, with its search text, offered when more files are linked as episodes.
    EXPECT_EQ(query("SELECT isTVSeries FROM Item WHERE Title = 'S01E01' AND _entity = (SELECT number FROM _entities "
                    "WHERE name = 'Movie')"),
              "1\n");
    EXPECT_EQ(query("SELECT COUNT(*) FROM Item WHERE _entity = (SELECT number FROM _entities WHERE name = "
                    "'SearchString') AND SearchString LIKE '%s01e01%'"),
              "1\n");

    // Three files paired with a one-episode series: two new episodes numbered after it.
    CBMovie* series = addMovie("Short Series", {"Only"});
    series->setIsTVSeries(true);
    view_.selection = {row("S01E03").get(), row("S01E04").get(), row("S01E05").get()};
    // The linking window is not opened here; searching is enough to fill the list that linkingRow
    // points into.
    controller_->searchTitle("Short");
    view_.linkingRow = 0;
    // The series has one episode, so the first file is paired with it and the other two are left
    // without a partner.
    controller_->selectItemToLink();
    controller_->linkFilesToEpisodes();
    std::vector<std::string> numbers;
    // Each entry reads SequenceNumber, Rank and Title.
    for (CBEpisode* episode : series->discWithLowestRank()->episodesByRank())
        numbers.push_back(episode->valueForKey("SequenceNumber").stringValue() + ":" +
                          std::to_string(episode->valueForKey("Rank").integerValue()) + ":" +
                          episode->valueForKey("Title").stringValue());
    // The existing episode keeps its title although S01E03 is linked to it. The two extra files
    // become episodes 2 and 3, titled after their files, so numbering goes on from the last
    // episode present.
    EXPECT_EQ(numbers, (std::vector<std::string>{"1:1:Only", "2:2:S01E04", "3:3:S01E05"}));
}

}  // namespace
}  // namespace trovex::mediatest
