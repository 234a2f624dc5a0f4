// The search-as-you-type popups without a window: the popup's geometry, the keyboard and mouse machine, the
// deferred refresh, the title suggestions against the stand-in and the local quick search's candidates.
#include <gtest/gtest.h>

#include <thread>

#include "OnlineTestSupport.h"
#include "core/browse/CBQuickSearch.h"
#include "core/model/CBCollectible.h"
#include "core/model/CBItem.h"
#include "core/model/CBString.h"
#include "core/moviemodel/CBMovie.h"
#include "core/online/CBAddAutoInstantSearch.h"
#include "core/online/CBInstantSearchBase.h"
#include "core/online/CBQuickInstantSearch.h"
#include "platform/MainQueue.h"
#include "platform/SortDescriptor.h"
#include "platform/Text.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"

namespace trovex::onlinetest {
namespace {

using platform::ObjectPtr;
using platform::Value;

// Plays the editor, grid and popup, and records what the controller does to them.
struct FakePopupView : CBInstantSearchView {
    std::string text;
    bool allSelected = false;
    CBRect editor{30, 4, 200, 22};
    CBRect superview{100, 50, 400, 40};
    double holdingWidth = 300;
    size_t gridRows = 0;
    int rowHeight = 0;
    int reloads = 0;
    std::optional<size_t> selection;
    std::optional<CBRect> popup;
    std::string label;
    bool labelHighlighted = false;
    bool focused = true;

    std::string editorText() const override { return text; }
    void setEditorText(const std::string& t) override {
        text = t;
        allSelected = false;
    }
    void selectAllEditorText() override { allSelected = true; }
    bool editorHasFocus() const override { return focused; }
    CBRect editorFrame() const override { return editor; }
    CBRect editorSuperviewFrameInWindow() const override { return superview; }
    double holdingViewWidth() const override { return holdingWidth; }
    void reloadGrid(const std::vector<ObjectPtr>& results, int height) override {
        gridRows = results.size();
        rowHeight = height;
        ++reloads;
    }
    void setGridSelection(std::optional<size_t> index) override { selection = index; }
    void showPopup(const CBRect& frame) override { popup = frame; }
    void closePopup() override { popup.reset(); }
    bool popupShowing() const override { return popup.has_value(); }
    void setSearchStringLabel(const std::string& t) override { label = t; }
    void setPopupColour(bool on) override { labelHighlighted = on; }
};

struct Card : platform::Object {
    explicit Card(std::string id) : id(std::move(id)) {}
    std::string id;
};

// A subclass as the real ones behave: results for any text, each card reporting its own identifier.
class CardSearch : public CBInstantSearchBase {
public:
    size_t resultCount = 3;
    std::vector<std::string> searched;

protected:
    void doInstantSearchWithString(const std::string& text) override {
        searched.push_back(text);
        Results results;
        for (size_t i = 0; i < resultCount; ++i) results.push_back(std::make_shared<Card>("card" + std::to_string(i)));
        updateInstantSearchViewPopupWithResults(results);
        setSearchStringLabel(text);
    }
    std::optional<std::string> identifierOf(const ObjectPtr& result) const override {
        auto* card = dynamic_cast<Card*>(result.get());
        return card ? std::optional<std::string>(card->id) : std::nullopt;
    }
    void collectionViewSelectionDidChange() override {
        CBInstantSearchBase::collectionViewSelectionDidChange();
        takeSelectedResult(identifierOf(currentInstantResult()));
    }
};

class InstantSearchPopupTest : public ::testing::Test {
protected:
    void SetUp() override {
        search.changeCollectionView(&view);
        CBInstantSearchDelegate d;
        d.updateInstantEditorString = [this](const std::string& t) { editorStrings.push_back(t); };
        d.resultSelected = [this](const std::string& id) { chosen.push_back(id); };
        d.enterInEditor = [this] { ++enters; };
        search.setDelegate(d);
        search.activate(true);
    }
    void type(const std::string& text) {
        view.text = text;
        search.controlTextDidChange();
    }
    void key(CBInstantSearchBase::Command command, int times = 1) {
        for (int i = 0; i < times; ++i) EXPECT_TRUE(search.doCommandBySelector(command));
    }

    FakePopupView view;
    CardSearch search;
    std::vector<std::string> editorStrings;
    std::vector<std::string> chosen;
    int enters = 0;
};

TEST(InstantSearchPopupGeometry, ThePopupHangsUnderItsEditor) {
    struct Case {
        const char* name;
        size_t results;
        int itemHeight;
        bool editorWidth;
        int32_t alignment;
        CBRect expected;
    };
    // Editor at (30, 4) 200 × 22 in a superview at (100, 50) of the window; holding view 300 wide.
    const Case cases[] = {
        {"left edges together, two-line cards", 3, 55, true, 0, {130, 76, 200, 185}},
        {"one-line cards", 3, 20, true, 0, {130, 76, 200, 80}},
        {"four suggestions", 4, 55, true, 0, {130, 76, 200, 240}},
        {"right edges together, own width", 5, 20, false, 1, {30, 76, 300, 120}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CBInstantSearchBase::popupFrame({30, 4, 200, 22}, {100, 50, 400, 40}, 300, c.results, c.itemHeight,
                                                  c.editorWidth, c.alignment),
                  c.expected)
            << c.name;
}

TEST_F(InstantSearchPopupTest, TypingOpensThePopupAndAnEmptyTextClosesIt) {
    CardSearch idle;
    FakePopupView idleView;
    idle.changeCollectionView(&idleView);
    idleView.text = "ab";
    idle.controlTextDidChange();
    EXPECT_TRUE(idle.searched.empty()) << "an inactive field starts nothing";

    type("ab");
    EXPECT_EQ(search.searched, std::vector<std::string>{"ab"});
    ASSERT_TRUE(view.popup);
    EXPECT_EQ(*view.popup, (CBRect{130, 76, 200, 185}));
    EXPECT_EQ(view.gridRows, 3u);
    EXPECT_EQ(view.label, "Show all results for \"ab\"");
    EXPECT_EQ(editorStrings.back(), "ab");
    type("");
    EXPECT_FALSE(view.popup);
    EXPECT_TRUE(search.instantResults().empty());
    EXPECT_EQ(search.searched.size(), 1u);
}

TEST_F(InstantSearchPopupTest, ArrowsWalkFromTheEditorOverTheCardsToTheLabelAndBack) {
    using C = CBInstantSearchBase::Command;
    type("ab");
    struct Step {
        C command;
        int64_t position;
        std::optional<size_t> selection;
        bool labelHighlighted;
    };
    const Step steps[] = {
        {C::MoveDown, 0, 0, false},
        {C::MoveDown, 1, 1, false},
        {C::MoveDown, 2, 2, false},
        {C::MoveDown, 3, std::nullopt, true},  // the show-all label
        {C::MoveDown, 3, std::nullopt, true},  // and it stays there
        {C::MoveUp, 2, 2, false},
        {C::MoveUp, 1, 1, false},
        {C::MoveUp, 0, 0, false},
        {C::MoveUp, -1, std::nullopt, false},  // back in the editor
    };
    int i = 0;
    for (const Step& s : steps) {
        view.text = "changed";  // what the editor shows when the typed text is restored tells
        key(s.command);
        EXPECT_EQ(search.selectedCardIdx(), s.position) << "step " << i;
        EXPECT_EQ(view.selection, s.selection) << "step " << i;
        EXPECT_EQ(view.labelHighlighted, s.labelHighlighted) << "step " << i;
        bool onACard = s.selection.has_value();
        EXPECT_EQ(view.text, onACard ? "changed" : "ab") << "step " << i;
        EXPECT_EQ(search.selectedID(), onACard ? "card" + std::to_string(*s.selection) : "") << "step " << i;
        ++i;
    }
    EXPECT_TRUE(chosen.empty()) << "the keyboard chooses nothing";
    EXPECT_TRUE(view.popup);
}

TEST_F(InstantSearchPopupTest, ReturnReportsTheSelectedCardOrGoesToTheOwner) {
    using C = CBInstantSearchBase::Command;
    type("ab");
    ASSERT_TRUE(view.popup);
    key(C::InsertNewline);
    EXPECT_EQ(enters, 1) << "no card selected";
    EXPECT_FALSE(view.popup) << "the owner searches the text: the suggestions go";
    type("abc");
    ASSERT_TRUE(view.popup);
    EXPECT_TRUE(search.doCommandBySelector(C::Cancel));
    EXPECT_FALSE(view.popup) << "Escape closes the suggestions";
    EXPECT_FALSE(search.doCommandBySelector(C::Cancel)) << "with none shown, Escape is the field's";
    type("ab");
    key(C::MoveDown, 2);
    key(C::InsertNewline);
    EXPECT_EQ(chosen, std::vector<std::string>{"card1"});
    EXPECT_FALSE(view.popup);
    EXPECT_EQ(enters, 1);

    // On the label the owner hears Return too.
    type("abc");
    key(C::MoveDown, 4);
    EXPECT_EQ(search.selectedCardIdx(), 3);
    key(C::InsertNewline);
    EXPECT_EQ(enters, 2);

    // Without enterInEditor, Return is left to the field; other commands always are.
    CBInstantSearchDelegate bare;
    search.setDelegate(bare);
    EXPECT_FALSE(search.doCommandBySelector(C::InsertNewline));
    EXPECT_FALSE(search.doCommandBySelector(C::Other));
    search.activate(false);
    EXPECT_FALSE(search.doCommandBySelector(C::MoveDown)) << "inactive: the arrows are the field's";
}

TEST_F(InstantSearchPopupTest, ClicksChooseCloseAndReopen) {
    type("ab");
    search.cardClicked(2);
    EXPECT_EQ(chosen, std::vector<std::string>{"card2"});
    EXPECT_FALSE(view.popup);

    // A click into the editor reopens the popup while results exist; a click elsewhere closes it and puts the
    // typed text back.
    search.mouseDown(false, true);
    ASSERT_TRUE(view.popup);
    search.mouseDown(true, false);
    EXPECT_TRUE(view.popup) << "a click in the grid changes nothing";
    view.text = "other";
    search.mouseDown(false, false);
    EXPECT_FALSE(view.popup);
    EXPECT_EQ(view.text, "ab");

    // The label hands the typed text on with an empty identifier.
    search.mouseDown(false, true);
    search.searchLabelClicked();
    EXPECT_EQ(chosen.back(), "");
    EXPECT_EQ(search.selectedCardIdx(), 3);
    EXPECT_FALSE(view.popup);

    // Once the monitor is removed, clicks are not watched.
    search.removeMouseMonitor();
    search.mouseDown(false, true);
    EXPECT_FALSE(view.popup);
}

TEST_F(InstantSearchPopupTest, AThumbnailArrivingDuringARefreshIsNotLost) {
    type("ab");
    int before = view.reloads;
    // From another thread, while nothing refreshes: one refresh follows on the main thread.
    std::thread([&] { search.instantSearchCoverDownloadFinished("t1"); }).join();
    platform::MainQueue::runUntilIdle();
    EXPECT_EQ(view.reloads, before + 1);

    // While a refresh runs the request is postponed, then run at the end of a later turn.
    struct Reentrant : FakePopupView {
        CBInstantSearchBase* owner = nullptr;
        void reloadGrid(const std::vector<ObjectPtr>& r, int h) override {
            FakePopupView::reloadGrid(r, h);
            if (owner && reloads == 1) owner->instantSearchCoverDownloadFinished("during");
        }
    } reentrant;
    reentrant.owner = &search;
    search.changeCollectionView(&reentrant);
    search.updateCurrentSearch();
    EXPECT_TRUE(search.shouldUpdate());
    platform::MainQueue::runUntilIdle();
    platform::MainQueue::runEndOfEventHooks();
    platform::MainQueue::runUntilIdle();
    EXPECT_EQ(reentrant.reloads, 2);
    EXPECT_FALSE(search.shouldUpdate());
}

TEST_F(InstantSearchPopupTest, DeactivatingForgetsEverything) {
    type("ab");
    key(CBInstantSearchBase::Command::MoveDown);
    search.activate(false);
    EXPECT_TRUE(search.instantResults().empty());
    EXPECT_EQ(search.curSearchString(), "");
    EXPECT_EQ(search.selectedID(), "");
    EXPECT_FALSE(search.isActive());
}

// ---- The title suggestions against the stand-in ----

class SuggestionPopupTest : public OnlineDocumentTest {
protected:
    void SetUp() override {
        OnlineDocumentTest::SetUp();
        suggestions.changeCollectionView(&view);
        CBInstantSearchDelegate d;
        d.updateInstantEditorString = [this](const std::string& t) { titles.push_back(t); };
        d.resultSelected = [this](const std::string& id) { chosen.push_back(id); };
        suggestions.setDelegate(d);
        suggestions.activate(true);
    }
    void TearDown() override {
        suggestions.shutDown();
        CBThumbnailPool::waitUntilIdle();
        OnlineDocumentTest::TearDown();
    }
    void type(const std::string& text) {
        view.text = text;
        suggestions.controlTextDidChange();
    }
    bool waitForPopup() {
        return testsupport::waitUntil([&] { return view.popup.has_value(); }, 15);
    }

    FakePopupView view;
    CBMovieAddAutoInstantSearch suggestions;
    std::vector<std::string> titles;
    std::vector<std::string> chosen;
};

TEST_F(SuggestionPopupTest, TypingShowsSuggestionsAndTheLastKeystrokeWins) {
    type("s");
    std::shared_ptr<CBInstantSearch> first = suggestions.currentSearch();
    type("silver");
    EXPECT_NE(suggestions.currentSearch(), first);
    EXPECT_FALSE(first->isSearching()) << "the request before is cancelled";
    ASSERT_TRUE(waitForPopup());
    ASSERT_FALSE(suggestions.instantResults().empty());
    for (const ObjectPtr& r : suggestions.instantResults()) {
        auto* movie = dynamic_cast<CBMovieInstantSearchResult*>(r.get());
        ASSERT_TRUE(movie);
        EXPECT_NE(platform::Text::toLower(movie->title()).find("silver"), std::string::npos) << movie->title();
    }
    EXPECT_EQ(view.label, "Show all results for \"silver\"");
    // The late report of the cancelled request changed nothing.
    testsupport::waitUntil([] { return !platform::MainQueue::hasReadyWork(); }, 2);
    EXPECT_EQ(suggestions.currentSearch()->searchString(), "silver");

    // Arrow down puts the title into the field, selected, and keeps the id without a choice; a click chooses.
    auto* first2 = dynamic_cast<CBMovieInstantSearchResult*>(suggestions.instantResults()[0].get());
    EXPECT_TRUE(suggestions.doCommandBySelector(CBInstantSearchBase::Command::MoveDown));
    EXPECT_EQ(view.text, first2->title());
    EXPECT_TRUE(view.allSelected);
    EXPECT_EQ(suggestions.selectedID(), first2->BPID());
    EXPECT_EQ(titles.back(), first2->title());
    EXPECT_TRUE(chosen.empty());
    EXPECT_FALSE(suggestions.doCommandBySelector(CBInstantSearchBase::Command::InsertNewline))
        << "Return is the field's own";
    suggestions.cardClicked(0);
    EXPECT_EQ(chosen, std::vector<std::string>{first2->BPID()});
    EXPECT_FALSE(view.popup);

    // Typing again forgets the pick at once, even when the new text brings no suggestions.
    type("zzzz-no-such-title");
    EXPECT_EQ(suggestions.selectedID(), "");
}

TEST_F(SuggestionPopupTest, NoSuggestionsCloseThePopupAndClosingCancelsARunningRequest) {
    type("zzzz-no-such-title");
    ASSERT_TRUE(testsupport::waitUntil([&] { return !suggestions.currentSearch()->isSearching(); }, 15));
    testsupport::waitUntil([] { return !platform::MainQueue::hasReadyWork(); }, 2);
    EXPECT_FALSE(view.popup);
    EXPECT_TRUE(suggestions.instantResults().empty());

    standin().fault({{"pattern", "/quicksearch.php"}, {"fault", "delay"}, {"count", 1}, {"delayMs", 2000}});
    type("silver");
    ASSERT_TRUE(suggestions.currentSearch()->isSearching());
    suggestions.mouseDown(false, false);
    EXPECT_TRUE(suggestions.currentSearch()->isSearching()) << "no popup open: the click changes nothing";
    std::shared_ptr<CBInstantSearch> running = suggestions.currentSearch();
    view.popup = CBRect{};
    suggestions.mouseDown(false, false);
    EXPECT_FALSE(running->isSearching()) << "a click outside cancels the running request";
}

// The reply came in, but its report still waits on the main queue when the person searches (Return hides the
// suggestions): the report arriving after it opens nothing over the search's results.
TEST_F(SuggestionPopupTest, SuggestionsDismissedBeforeTheirReportIsTakenNeverOpen) {
    type("silver");
    ASSERT_TRUE(testsupport::waitUntil([&] { return !suggestions.currentSearch()->isSearching(); }, 15));
    ASSERT_FALSE(view.popup) << "the report is still queued";
    suggestions.hidePopup(true);
    testsupport::waitUntil([] { return !platform::MainQueue::hasReadyWork(); }, 2);
    EXPECT_FALSE(view.popup);

    // Typing again asks again, and those suggestions open.
    type("silver o");
    ASSERT_TRUE(waitForPopup());
    EXPECT_FALSE(suggestions.instantResults().empty());
}

// Suggestions shown for an earlier text, then a later keystroke's request dropped by the search: a click back
// into the field shows nothing of the earlier text (its cards and its show-all label no longer stand for what
// the field holds, and the label would search the field's text).
TEST_F(SuggestionPopupTest, AClickIntoTheFieldNeverBringsBackSuggestionsOfAnEarlierText) {
    struct Case {
        const char* name;
        bool replyArrived;  // else the request still runs when the suggestions are hidden
    };
    for (const Case& c : {Case{"the request running", false}, Case{"its reply already in", true}}) {
        SCOPED_TRACE(c.name);
        type("silver");
        ASSERT_TRUE(waitForPopup());
        if (!c.replyArrived)
            standin().fault({{"pattern", "/quicksearch.php"}, {"fault", "delay"}, {"count", 1}, {"delayMs", 1500}});
        type("night");
        if (c.replyArrived) {
            ASSERT_TRUE(testsupport::waitUntil([&] { return !suggestions.currentSearch()->isSearching(); }, 15));
        }
        suggestions.hidePopup(true);
        testsupport::waitUntil([] { return !platform::MainQueue::hasReadyWork(); }, 2);
        ASSERT_FALSE(view.popup);

        suggestions.mouseDown(false, true);
        if (view.popup) {
            EXPECT_EQ(view.label, "Show all results for \"night\"");
            for (const ObjectPtr& r : suggestions.instantResults()) {
                auto* movie = dynamic_cast<CBMovieInstantSearchResult*>(r.get());
                ASSERT_TRUE(movie);
                EXPECT_NE(platform::Text::toLower(movie->title()).find("night"), std::string::npos) << movie->title();
            }
        }
        suggestions.hidePopup(true);
        type("");
        standin().reset();
    }
}

// The person left the field before the reply came: nothing opens over the control they moved to. The suggestions
// are kept for a click back into the field, shown then only while the field still holds the text they answer.
TEST_F(SuggestionPopupTest, SuggestionsArrivingAfterThePersonLeftTheFieldWaitForTheirReturn) {
    struct Case {
        const char* name;
        const char* textOnReturn;
        bool shown;
    };
    for (const Case& c : {Case{"the same text", "silver", true}, Case{"the field emptied meanwhile", "", false}}) {
        SCOPED_TRACE(c.name);
        type("silver");
        view.focused = false;
        ASSERT_TRUE(testsupport::waitUntil([&] { return !suggestions.instantResults().empty(); }, 15));
        testsupport::waitUntil([] { return !platform::MainQueue::hasReadyWork(); }, 2);
        EXPECT_FALSE(view.popup);
        EXPECT_EQ(view.gridRows, suggestions.instantResults().size());

        view.focused = true;
        view.text = c.textOnReturn;
        suggestions.mouseDown(false, true);
        EXPECT_EQ(view.popup.has_value(), c.shown);
        if (c.shown) {
            EXPECT_EQ(view.label, "Show all results for \"silver\"");
        }
        suggestions.hidePopup(true);
        type("");
    }
}

// ---- The local quick search ----

class QuickInstantSearchTest : public OnlineDocumentTest {
protected:
    void SetUp() override {
        OnlineDocumentTest::SetUp();
        CBSubsystemSeams& seams = CBSubsystemSeams::shared();
        // The main window's: each word at the start of a word of the outline title.
        seams.quickSearchPredicate = [](const std::string& text) {
            std::vector<platform::Predicate> words;
            for (const std::string& word : CBString::componentsSeparatedByCharacter(text, ' '))
                if (!word.empty()) words.push_back(CBQuickSearch::wordPredicate("outlineTitle", word));
            return platform::Predicate::andPredicate(words);
        };
        seams.currentSortDescriptors = [](int32_t) {
            return std::optional<std::vector<platform::SortDescriptor>>({platform::SortDescriptor("Title", false)});
        };
        quick = std::make_unique<CBQuickInstantSearch>(*document_, delegate_);
    }
    void TearDown() override {
        quick.reset();
        CBSubsystemSeams& seams = CBSubsystemSeams::shared();
        seams.quickSearchPredicate = nullptr;
        seams.currentSortDescriptors = nullptr;
        seams.currentCollection = nullptr;
        OnlineDocumentTest::TearDown();
    }
    std::shared_ptr<CBItem> movie(const std::string& title) {
        auto object = std::dynamic_pointer_cast<CBItem>(
            CBItem::newObjectWithEntityName("Movie", document_->managedObjectContext().get()));
        object->setValueForKey(Value(title), "Title");
        return object;
    }
    std::vector<std::string> names(const std::vector<platform::ManagedObjectPtr>& list, const char* key = "Title") {
        std::vector<std::string> out;
        for (const auto& o : list) out.push_back(o->valueForKey(key).stringValue());
        return out;
    }
    std::unique_ptr<CBQuickInstantSearch> quick;
};

TEST_F(QuickInstantSearchTest, FiveMatchesInTheListsOrderChosenByUniqueID) {
    // Twelve matches, created in this order: the first five are taken, then shown in the list's order.
    const char* titles[] = {"Red 01", "Red 02", "Blue",   "Red 03", "Red 04", "Red 05", "Red 06",
                            "Red 07", "Red 08", "Red 09", "Red 10", "Red 11", "Red 12"};
    for (const char* t : titles) movie(t);
    std::vector<platform::ManagedObjectPtr> list;
    quick->filterList(list, "red");
    EXPECT_EQ(names(list), (std::vector<std::string>{"Red 05", "Red 04", "Red 03", "Red 02", "Red 01"}));

    // Every keystroke searches all candidates again, and a choice reports the UniqueID.
    FakePopupView view;
    std::vector<std::string> chosen;
    quick->changeCollectionView(&view, 20);
    CBInstantSearchDelegate d;
    d.resultSelected = [&](const std::string& id) { chosen.push_back(id); };
    quick->setDelegate(d);
    quick->activate(true);
    view.text = "red";
    quick->controlTextDidChange();
    view.text = "blue";
    quick->controlTextDidChange();
    ASSERT_EQ(names(quick->matchList()), std::vector<std::string>{"Blue"});
    ASSERT_TRUE(view.popup);
    EXPECT_EQ(view.popup->height, 40);
    auto* blue = dynamic_cast<CBItem*>(quick->matchList()[0].get());
    quick->cardClicked(0);
    EXPECT_EQ(chosen, std::vector<std::string>{std::to_string(blue->uniqueIDValue())});
    EXPECT_EQ(view.text, "blue") << "the field keeps the typed text";
}

// The suggestions of a saved collection: the same five as with every movie read, and only the batches of movies
// tested until the fifth match are read, not every movie.
TEST_F(QuickInstantSearchTest, TheFiveMatchesOfASavedCollectionReadOnlyTheMoviesTestedForThem) {
    for (int i = 0; i < 400; ++i) movie((i % 40 == 0 ? "Red " : "Blue ") + std::to_string(1000 + i));
    std::vector<platform::ManagedObjectPtr> inMemory;
    quick->filterList(inMemory, "red");
    ASSERT_EQ(inMemory.size(), 5u);
    ASSERT_TRUE(document_->saveDocument());
    platform::ManagedObjectContext& context = *document_->managedObjectContext();
    context.reset();
    std::vector<platform::ManagedObjectPtr> saved;
    quick->filterList(saved, "red");
    EXPECT_EQ(names(saved), names(inMemory));
    const size_t read = context.heldObjectCount(*context.model().entity("Movie")) - context.faultCount();
    EXPECT_LE(read, 3 * CBDocument::kQuickSearchItemBatchSize);
}

// The titles of a saved collection are tested as kept plain texts: a text no title holds (a barcode), or one that
// only goes on from such a text, reads no movie; one that matches reads only the movies it offers. Case and accents
// are ignored, a word counts only where a title's word begins, and a title changed but not saved counts as changed.
TEST_F(QuickInstantSearchTest, SuggestionsOfASavedCollectionReadOnlyTheMoviesTheyOffer) {
    // With their search texts, as every stored movie has them.
    for (int i = 0; i < 300; ++i)
        std::dynamic_pointer_cast<CBCollectible>(movie((i % 60 == 0 ? "Amélie " : "Blue ") + std::to_string(1000 + i)))
            ->updateSearchField();
    std::dynamic_pointer_cast<CBCollectible>(movie("Tired Horse"))->updateSearchField();
    ASSERT_TRUE(document_->saveDocument());
    platform::ManagedObjectContext& context = *document_->managedObjectContext();
    context.reset();
    auto moviesRead = [&] { return context.heldObjectCount(*context.model().entity("Movie")) - context.faultCount(); };
    struct Case {
        const char* text;
        std::vector<std::string> titles;
    };
    const Case cases[] = {
        {"4006680", {}},
        {"40066801234", {}},
        {"zqx", {}},
        {"ired", {}},
        {"AME", {"Amélie 1240", "Amélie 1180", "Amélie 1120", "Amélie 1060", "Amélie 1000"}},
        {"amelie 1120", {"Amélie 1120"}},
        {"hor", {"Tired Horse"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<platform::ManagedObjectPtr> list;
        quick->filterList(list, c.text);
        EXPECT_EQ(names(list), c.titles);
        // The movies offered are read with the batch each belongs to; nothing else is but the first batch, which the
        // candidates' fetch reads.
        if (c.titles.empty()) {
            EXPECT_LE(moviesRead(), CBDocument::kQuickSearchItemBatchSize);
        }
        EXPECT_LE(moviesRead(), 5 * CBDocument::kQuickSearchItemBatchSize);
    }

    // A title changed and not saved: the movie is asked itself, and a text nothing matched before is tried again.
    std::vector<platform::ManagedObjectPtr> list;
    quick->filterList(list, "zq");
    EXPECT_TRUE(list.empty());
    auto blue = context.executeFetchRequest(
        platform::FetchRequest("Movie", platform::Predicate::parse("Title == %@", {Value("Blue 1001")})));
    ASSERT_EQ(blue.size(), 1u);
    blue.front()->setValueForKey(Value("Zqx Blue"), "Title");
    quick->filterList(list, "zqx");
    EXPECT_EQ(names(list), std::vector<std::string>{"Zqx Blue"});
    list.clear();
    quick->filterList(list, "blue 1001");
    EXPECT_TRUE(list.empty()) << "its saved title no longer counts";
}

// The kept titles are searched side by side in the candidates' order: the suggestions are those of the popup's
// predicate tried on every movie in that order, also where a word would run from one title into the next, after a
// saved rename and with an unsaved one.
TEST_F(QuickInstantSearchTest, SuggestionsFromTheKeptTitlesAreThoseOfThePredicateOnEveryMovie) {
    // Created in this order, which is the candidates' order: "Ab" then "Cd" side by side hold "bc".
    const char* titles[] = {"Ab",      "Cd",      "Amélie 1", "Zoë", "Blue Ab", "ab-cd",   "Xab", "River 1",
                            "river 2", "RIVER 3", "",         "Ab",  "river 4", "River 5", "Æon"};
    for (const char* t : titles) movie(t);
    std::dynamic_pointer_cast<CBMovie>(movie("Dated"))->setMovieReleaseYear("1999");
    ASSERT_TRUE(document_->saveDocument());
    platform::ManagedObjectContext& context = *document_->managedObjectContext();
    context.reset();

    // The first five movies of the store's order that the predicate accepts, in the list's order.
    auto expected = [&](const std::string& text) {
        std::vector<platform::ManagedObjectPtr> all = context.executeFetchRequest(platform::FetchRequest("Movie"));
        std::stable_sort(all.begin(), all.end(),
                         [](const auto& a, const auto& b) { return a->savedKey() < b->savedKey(); });
        const platform::Predicate predicate = CBSubsystemSeams::shared().quickSearchPredicate(text);
        std::vector<platform::ObjectPtr> matches;
        for (const auto& o : all)
            if (matches.size() < CBQuickInstantSearch::kMaxMatches && predicate.evaluate(Value(o)))
                matches.push_back(o);
        platform::sortObjects(matches, {platform::SortDescriptor("Title", false)});
        std::vector<std::string> out;
        for (const auto& o : matches) out.push_back(o->valueForKey("Title").stringValue());
        return out;
    };
    auto check = [&](const char* when) {
        for (const char* text : {"bc", "cd", "ab", "AB CD", "ame", "zoe", "aeon", "1", "river", "river 2", "2 river",
                                 "dated 1999", "(1999", "x", "b"}) {
            SCOPED_TRACE(std::string(when) + ": " + text);
            std::vector<platform::ManagedObjectPtr> list;
            quick->filterList(list, text);
            EXPECT_EQ(names(list), expected(text));
        }
    };
    check("saved");
    ASSERT_EQ(names([&] {
                  std::vector<platform::ManagedObjectPtr> list;
                  quick->filterList(list, "ab");
                  return list;
              }()),
              (std::vector<std::string>{"ab-cd", "Blue Ab", "Ab", "Ab"}))
        << "the fixture holds what it means to";

    auto rename = [&](const std::string& from, const std::string& to) {
        auto found = context.executeFetchRequest(
            platform::FetchRequest("Movie", platform::Predicate::parse("Title == %@", {Value(from)})));
        ASSERT_FALSE(found.empty());
        found.front()->setValueForKey(Value(to), "Title");
    };
    rename("Cd", "Bcd");
    check("renamed, not saved");
    ASSERT_TRUE(document_->saveDocument());
    check("the rename saved");
    rename("Zoë", "Rivers End");
    ASSERT_TRUE(document_->saveDocument());
    context.reset();
    check("saved again, nothing read");
}

TEST_F(QuickInstantSearchTest, PickListValuesInUseAreOfferedMostUsedFirst) {
    auto a = movie("A");
    auto b = movie("B");
    auto context = document_->managedObjectContext();
    auto tag = [&](const std::string& name) {
        auto t = CBItem::newObjectWithEntityName("Tag", context.get());
        t->setValueForKey(Value(name), "DisplayName");
        return t;
    };
    auto once = tag("Once");
    auto twice = tag("Twice");
    tag("Unused");
    a->addRelatedObject(once.get(), "Tags");
    a->addRelatedObject(twice.get(), "Tags");
    b->addRelatedObject(twice.get(), "Tags");
    document_->setApplicationPreference(Value("Tags"), "kPreferencesQuickSearchField");
    std::vector<platform::ManagedObjectPtr> candidates;
    quick->getQuickSearchItemsForArray(candidates);
    EXPECT_EQ(names(candidates, "DisplayName"), (std::vector<std::string>{"Twice", "Once"}));
}

}  // namespace
}  // namespace trovex::onlinetest
