/*
 * Checks what a movie holds after XML has been loaded into it under a given query type: an add, an
 * update, an imported file, a cloud item or a single episode. A test writes the user defaults it
 * is about, makes a movie in the fixture's store, loads a small document and compares the credits,
 * discs, episodes, formats and links that result. SetUp has by then switched the downloads on, so
 * defaults must be changed before the load they are meant for. Some tests also set the
 * process-wide current query type, to show that a load follows the type passed to it and not that
 * one.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "MovieTestFixture.h"
#include "core/model/CBItem.h"
#include "core/model/CBModelEnvironment.h"
#include "core/model/transformers/CBValueTransformers.h"
#include "core/moviemodel/CBActor.h"
#include "core/moviemodel/CBCast.h"
#include "core/moviemodel/CBCreditPerson.h"
#include "core/moviemodel/CBCrew.h"
#include "core/moviemodel/CBDisc.h"
#include "core/moviemodel/CBEpisode.h"
#include "core/moviemodel/CBLookupItemMovie.h"
#include "core/moviemodel/CBMovie.h"
#include "core/moviemodel/CBMovieModel.h"
#include "core/moviemodel/CBMovieParsing.h"
#include "core/moviemodel/CBRanks.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "core/registry/CBRegistries.h"
#include "platform/UserDefaults.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "platform/xml/XmlDocument.h"
#include "support/DebugLogCapture.h"
#include "support/TestFiles.h"

// Filling movies from the on-line details (add, update), imported files and cloud items: credits, discs,
// episodes and links, with the user's limits and choices.

namespace trovex {
namespace {

using platform::ManagedObjectContext;
using platform::Value;
using platform::xml::XmlDocument;

// The crew comes as writer, director and camera, whose role values are 3, 1 and 4, so a load that
// keeps the reply's order and one that sorts by role give different ranks. The episodes stand
// beside the discs, not inside one, and the first repeats Ann Lee and Di Eck from the movie's own
// credits, which shows whether persons are shared. The three links are of three kinds: a plain
// one, a trailer and a local file.
const char* kMovieDetails =
    "<movie><title>Heat Wave</title><plot>Hot &amp; dry.</plot>"
    "<genres><genre><displayname>Drama</displayname></genre><genre><displayname>Crime</displayname></genre></genres>"
    "<formats><format><displayname>DVD</displayname></format><format><displayname>Blu-ray</displayname></format>"
    "</formats><format><displayname>DVD</displayname></format>"
    "<cast><star><person><displayname>Ann Lee</displayname></person><character>Kay</character></star>"
    "<star><person><displayname>Bo Chan</displayname><url>http://x/bo</url></person><character>Sam</character></star>"
    "</cast>"
    "<crew><crewmember><roleid>dfWriter</roleid><person><displayname>Cy Dee</displayname></person></crewmember>"
    "<crewmember><roleid>dfDirector</roleid><person><displayname>Di Eck</displayname></person></crewmember>"
    "<crewmember><roleid>dfCamera</roleid><person><displayname>Ed Fox</displayname></person></crewmember>"
    "</crew>"
    "<discs><disc><title>Main</title></disc><disc><extrafeatures>Bonus</extrafeatures></disc></discs>"
    "<episodes><episode><title>One</title><crew><crewmember><roleid>dfDirector</roleid>"
    "<person><displayname>Di Eck</displayname></person></crewmember></crew>"
    "<cast><star><person><displayname>Ann Lee</displayname></person><character>Kay</character></star></cast>"
    "</episode><episode><title>Two</title></episode><episode><title>Three</title></episode></episodes>"
    "<links><link><url>http://x/site</url><description>Site</description></link>"
    "<link><url>http://x/trailer</url><urltype>Trailer URL</urltype></link>"
    "<link><url>/films/heat.mkv</url><urltype>Movie</urltype></link></links></movie>";

// Adds to the shared fixture a set of defaults under which kMovieDetails is loaded in full, and
// text forms of a movie that make two states comparable with one string comparison.
class MovieParsingTest : public moviemodeltest::MovieTestFixture {
protected:
    MovieParsingTest() : MovieTestFixture({.folderName = "trovex-movie-parsing", .queryTypeProvider = true}) {}
    void SetUp() override {
        MovieTestFixture::SetUp();
        // A fatal assertion in the base SetUp returns from that function only, so this one has to
        // look for it and stop too, before it goes on with a fixture that is not ready.
        if (HasFatalFailure()) return;
        // The value 1 switches a choice on. The sizes are limits per role and lie above what
        // kMovieDetails holds, two actors and one person in each crew role, so nothing of it is
        // cut off. A test about the limits writes its own values over these before it loads.
        for (const auto& [key, value] : std::map<std::string, int64_t>{
                 {"kSearchPreferencesDownloadCast", 1},
                 {"kSearchPreferencesDownloadCrew", 1},
                 {"kSearchPreferencesDownloadPlot", 1},
                 {"kSearchPreferencesDownloadEpisodes", 1},
                 {"kSearchPreferencesDownloadTrailerLinks", 1},
                 {"kSearchPreferencesDownloadCastCrewImages", 1},
                 {"kSearchPreferencesIncludeLinksFromVantoriaConnect", 1},
                 {"kSearchPreferencesMaxSizeCastCrewActor", 10},
                 {"kSearchPreferencesMaxSizeCastCrewDirector", 5},
                 {"kSearchPreferencesMaxSizeCastCrewWriter", 5},
                 {"kSearchPreferencesMaxSizeCastCrewCinematography", 5},
             })
            setDefault(key, value);
    }

    // Works for actors, credit persons and formats alike, as they all answer the same key path. A
    // missing object gives a dash, so a credit without its person shows up in the compared text
    // instead of ending the test run.
    static std::string name(const platform::ManagedObject* o) {
        return o ? o->valueForKeyPath("Delegate.DisplayName").stringValue() : "-";
    }
    // Everything a load writes into the movie, as one text, and how many credits, discs and episodes the
    // store holds (an object the movie let go of but did not delete shows up there).
    std::string snapshot(const CBMovie& movie) {
        // Credits, discs and episodes go by rank, so the text does not depend on the order in
        // which a relation hands out its objects. Links have no such order here and appear as
        // relatedObjects gives them.
        std::string out = movie.title() + "|" + movie.plot() + "\ncast:";
        for (CBCast* c : movie.castsByRank())
            out += " " + std::to_string(c->rank()) + name(c->actor()) + "/" + c->character();
        out += "\ncrew:";
        // An entry such as "1Cy Dee/3" reads as rank 1, the person Cy Dee and role value 3.
        for (CBCrew* c : movie.crewByRank())
            out += " " + std::to_string(c->rank()) + name(c->creditPerson()) + "/" + std::to_string(c->roleIDValue());
        for (CBDisc* d : movie.discsByRank()) {
            out += "\ndisc " + std::to_string(d->rank()) + " " + d->title() + ":";
            for (CBEpisode* e : d->episodesByRank()) {
                // An entry such as "2#2 Two(0,0)" reads as rank 2, sequence number 2, the title
                // Two, no casts and no crew. Rank and sequence number are kept apart in the text
                // because they are separate values that a load could set differently.
                out += " " + std::to_string(e->rank()) + "#" + e->sequenceNumber() + " " + e->title() + "(" +
                       std::to_string(e->casts().size()) + "," + std::to_string(e->crew().size()) + ")";
            }
        }
        out += "\nlinks:";
        // On-line and local links are two relations. The number after the last slash is the link's
        // TypeID and not a part of its URL.
        for (const char* r : {"OnlineLinks", "LocalLinks"})
            for (platform::ManagedObject* l : movie.relatedObjects(r))
                out += " " + l->valueForKey("URL").stringValue() + "/" + l->valueForKey("TypeID").stringValue();
        out += "\nstore:";
        // The counts run over the whole store and not just this movie, so comparing them with
        // fixed numbers needs a store that holds no other movie. The order of the names here is
        // the order of the numbers in the text.
        for (const char* e : {"Cast", "Crew", "Disc", "Episode", "OnlineLink", "LocalLink", "Actor", "CreditPerson"})
            out += " " + std::to_string(count(e));
        return out;
    }
};

TEST_F(MovieParsingTest, AddFillsTheMovieWithCreditsDiscsEpisodesAndLinks) {
    CBMovie* movie = newMovie();
    // An add without override into a movie that has nothing but its own first disc, so what is
    // found afterwards beyond that disc comes from the reply.
    load(*movie, kMovieDetails, CBQueryType::Add, false);
    EXPECT_EQ(movie->title(), "Heat Wave");
    EXPECT_EQ(movie->plot(), "Hot & dry.");
    EXPECT_EQ(movie->genres().size(), 2u);
    // Without override only the first format is taken.
    ASSERT_EQ(movie->formats().size(), 1u);
    EXPECT_EQ(name(movie->primaryFormat()), "DVD");
    // The store has 3 casts and 4 crew, as the first episode adds one of each to the movie's 2 and
    // 3, but just 2 actors and 3 credit persons, since Ann Lee and Di Eck are shared by movie and
    // episode. The crew keeps the reply's order here. Disc 1 keeps its own title instead of taking
    // Main, and the episodes that stand outside the discs land on it.
    EXPECT_EQ(snapshot(*movie),
              "Heat Wave|Hot & dry.\n"
              "cast: 1Ann Lee/Kay 2Bo Chan/Sam\n"
              "crew: 1Cy Dee/3 2Di Eck/1 3Ed Fox/4\n"
              // The new movie's own first disc stays; the second disc child adds disc 2.
              "disc 1 Disc 1: 1#1 One(1,1) 2#2 Two(0,0) 3#3 Three(0,0)\n"
              "disc 2 Disc 2:\n"
              "links: http://x/site/4 http://x/trailer/3 /films/heat.mkv/2\n"
              "store: 3 4 2 3 2 1 2 3");
    // Bo Chan is the one person in the reply with a url. It belongs to the actor and not to the
    // cast, which holds the character and the rank.
    EXPECT_EQ(movie->castsByRank()[1]->actor()->valueForKey("URL").stringValue(), "http://x/bo");
}

TEST_F(MovieParsingTest, RepeatingAnUpdateChangesNothing) {
    struct Case {
        const char* label;
        int64_t updateSetting;  // 1 fills empty values only, 2 replaces the related objects
        bool override;
    } cases[] = {{"fill", 1, false}, {"replace", 2, true}, {"replace without override", 2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // SetUp has switched the matching downloads on; these settings decide in addition what an
        // update does with values that are already there.
        for (const char* key : {"kSearchPreferencesUpdateCast", "kSearchPreferencesUpdateCrew",
                                "kSearchPreferencesUpdateEpisodes", "kSearchPreferencesUpdatePlot",
                                "kSearchPreferencesUpdateTrailerLinks", "kSearchPreferencesUpdateCastCrewImages"})
            setDefault(key, c.updateSetting);
        CBMovie* movie = newMovie();
        load(*movie, kMovieDetails, CBQueryType::Add, false);
        load(*movie, kMovieDetails, CBQueryType::Update, c.override);
        // The baseline is taken after one update and not after the add. That update changes the
        // movie itself, as it moves the director from rank 2 to rank 1; what must change nothing
        // is the update that follows it.
        std::string first = snapshot(*movie);
        load(*movie, kMovieDetails, CBQueryType::Update, c.override);
        EXPECT_EQ(snapshot(*movie), first);
        // Updates renumber the crew in role order, from 1.
        ASSERT_EQ(movie->crewByRank().size(), 3u);
        // Role value 1 is the director, who came second in the reply and had rank 2 after the add.
        EXPECT_EQ(movie->crewByRank()[0]->roleIDValue(), 1);
        EXPECT_EQ(movie->crewByRank()[0]->rank(), 1);
        // Three loads of three episodes must still leave three: they are matched with those
        // present and not added again.
        EXPECT_EQ(movie->numberOfEpisodes(), 3);
        // The next case works in the same store, and snapshot counts the whole of it. So the discs
        // and credits this movie owns are deleted first and then the movie, which leaves the next
        // case to start without them.
        for (CBDisc* d : movie->discs()) CBRanks::deleteOwned(d);
        for (CBCast* x : movie->casts()) CBRanks::deleteOwned(x);
        for (CBCrew* x : movie->crew()) CBRanks::deleteOwned(x);
        context->deleteObject(*movie);
        context->processPendingChanges();
    }
}

TEST_F(MovieParsingTest, ImportReplacesTheDiscsAndDeletesTheOldOnes) {
    CBMovie* movie = newMovie();
    // A new movie comes with a disc of its own. Without this check the count of 2 at the end would
    // not prove that a disc was taken away, as it would also hold for a movie that began with
    // none.
    ASSERT_EQ(count("Disc"), 1u);
    // The second disc has no title and must come out as Disc 2. The sequence numbers run on over
    // the discs, so E3 has number 3 although it is the first episode of its disc.
    const std::string xml =
        "<movie><title>Imported</title><discs>"
        "<disc><title>Side A</title><features><feature><displayname>Commentary</displayname></feature></features>"
        "<episodes><episode><title>E1</title><sequencenumber>1</sequencenumber></episode>"
        "<episode><title>E2</title><sequencenumber>2</sequencenumber></episode></episodes></disc>"
        "<disc><episodes><episode><title>E3</title><sequencenumber>3</sequencenumber></episode></episodes></disc>"
        "</discs><cast><star><person><displayname>Ann Lee</displayname></person></star></cast>"
        "<links><link><url>http://x/a</url></link></links></movie>";
    load(*movie, xml, CBQueryType::ImportFile, true);
    std::vector<CBDisc*> discs = movie->discsByRank();
    ASSERT_EQ(discs.size(), 2u);
    EXPECT_EQ(discs[0]->title(), "Side A");
    EXPECT_EQ(discs[1]->title(), "Disc 2");
    EXPECT_EQ(discs[0]->features().size(), 1u);
    EXPECT_EQ(discs[0]->numberOfEpisodes(), 2);
    EXPECT_EQ(discs[1]->numberOfEpisodes(), 1);
    EXPECT_EQ(count("Disc"), 2u);  // the movie's first disc was deleted, not left behind
    EXPECT_EQ(movie->casts().size(), 1u);
    EXPECT_EQ(movie->onlineLinks().size(), 1u);
}

TEST_F(MovieParsingTest, CloudItemsAddDiscsMatchEpisodesAndKeepFormats) {
    CBMovie* movie = newMovie();
    CBDisc* first = movie->discWithLowestRank();
    // Two discs; the second disc's episode comes after the first disc's in the matching order.
    CBDisc* second = movie->addNewDisc();
    CBEpisode* a = first->addNewEpisode();
    CBEpisode* b = first->addNewEpisode();
    CBEpisode* c = second->addNewEpisode();
    // The three episodes share one sequence number, so ordering by that number alone could not
    // tell them apart. The order a, b, c expected below comes from going disc by disc, and by the
    // episode's place within the disc.
    for (CBEpisode* e : {a, b, c}) e->setSequenceNumber("1");
    // The user's own format is VHS, held in the variable dvd, while the cloud item brings DVD, so
    // the checks can tell which of the two the movie has. The format goes into the relation and
    // into the ranking by two separate calls.
    auto dvd = CBItem::objectWithEntityName("Format", "DisplayName", Value("VHS"), context.get());
    movie->addRelatedObject(dvd.get(), "Formats");
    movie->addFormatsToRanking({dynamic_cast<CBLookupItemMovie*>(dvd.get())});
    EXPECT_EQ(CBMovieParsing::allEpisodes(*movie), (std::vector<CBEpisode*>{a, b, c}));

    // The item's episodes carry no title and no number, so they can be matched by position alone:
    // the first goes to a, the second, which is empty, to b, the third to c, and the fourth finds
    // no partner.
    const std::string xml =
        "<movie><title>Cloud</title><nrdiscs>3</nrdiscs>"
        "<formats><format><displayname>DVD</displayname></format></formats>"
        "<episodes><episode><seenit boolvalue='1'/></episode><episode/><episode><seenit boolvalue='1'/></episode>"
        "<episode><seenit boolvalue='1'/></episode></episodes></movie>";
    load(*movie, xml, CBQueryType::CloudItem, false);
    EXPECT_EQ(movie->numberOfDiscs(), 2);  // without override only the count is kept
    // The item's count of 3 is stored beside the discs, so it may differ from the 2 discs the
    // movie really has.
    EXPECT_EQ(movie->valueForKey("ConnectNrDiscs").integerValue(), 3);
    ASSERT_EQ(movie->formats().size(), 1u);  // the user's format stays
    EXPECT_EQ(name(movie->formats()[0]), "VHS");
    EXPECT_TRUE(a->seenIt());
    EXPECT_FALSE(b->seenIt());
    EXPECT_TRUE(c->seenIt());
    // The fourth episode is new, on the last disc, numbered on from the rank of the last matched one.
    ASSERT_EQ(second->numberOfEpisodes(), 2);
    CBEpisode* added = second->episodesByRank().back();
    // The last matched episode is c, with rank 1 on the second disc, so the new one gets rank 2
    // there even though it is the fourth episode of the movie.
    EXPECT_EQ(added->rank(), 2);
    EXPECT_TRUE(added->seenIt());

    // The same item again, now with override: the missing third disc is made, and DVD takes the
    // place of VHS instead of joining it.
    load(*movie, xml, CBQueryType::CloudItem, true);
    EXPECT_EQ(movie->numberOfDiscs(), 3);
    ASSERT_EQ(movie->formats().size(), 1u);
    EXPECT_EQ(name(movie->formats()[0]), "DVD");
}

// A disc count adds discs up to the count; one past what any movie has adds none (each disc made would be kept
// and saved), and the log says why. A count too long for a number stops growing and is passed over alike.
TEST_F(MovieParsingTest, ADiscCountBeyondAnyMoviesDiscsAddsNone) {
    // Taken from the parser and not written out as a number, so the cases at the bound and one
    // above it move along when the bound is changed.
    const int64_t bound = CBMovieParsing::kMaxDiscsOfDiscCount;
    // The count is text because the last case is larger than an int64_t can hold. An expected 1
    // stands for the movie's own first disc alone, with none added.
    const struct {
        std::string count;
        int64_t discs;
    } cases[] = {
        {"3", 3},     {std::to_string(bound), bound}, {std::to_string(bound + 1), 1},
        {"20000", 1}, {"99999999999999999999", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        // Made anew in each case, so that a message logged by an earlier case cannot satisfy the
        // check of a later one.
        testsupport::DebugLogCapture log;
        CBMovie* movie = newMovie();
        // The two types are loaded one after the other into the same movie. The count is a total
        // and not a number to add: with 3, the first load adds two discs to the movie's own, and
        // the second finds three and adds none.
        for (CBQueryType type : {CBQueryType::CloudItem, CBQueryType::Update})
            load(*movie, "<movie><title>Boxed</title><nrdiscs>" + c.count + "</nrdiscs></movie>", type, true);
        ASSERT_EQ(movie->numberOfDiscs(), c.discs);
        // One disc doubles as the sign of a refused count here, and the message must appear in
        // just those cases. A case with an accepted count of 1 would need another condition.
        EXPECT_EQ(log.text().find("no discs are added for it") != std::string::npos, c.discs == 1);
    }
}

// The discs of a reply or a file are bounded as a disc count is: one past the bound adds no disc more, and the
// log says so; up to it, every disc is added.
TEST_F(MovieParsingTest, DiscElementsBeyondAnyMoviesDiscsAreNotAdded) {
    const int64_t bound = CBMovieParsing::kMaxDiscsOfDiscCount;
    // Builds a movie with the given number of empty disc elements, as the test needs the number
    // and nothing of what a disc holds.
    auto discs = [](int64_t count) {
        std::string xml = "<movie><title>Boxed</title><discs>";
        for (int64_t i = 0; i < count; ++i) xml += "<disc/>";
        return xml + "</discs></movie>";
    };
    // Unlike a disc count, which adds nothing when it is too high, a list that is too long is read
    // up to the bound: 5000 elements leave exactly that many discs. The movie's own first disc is
    // part of the result, since 3 elements give 3 discs and not 4.
    const struct {
        CBQueryType type;
        int64_t elements;
        int64_t discs;
    } cases[] = {
        {CBQueryType::Update, 3, 3},
        {CBQueryType::Update, bound, bound},
        {CBQueryType::Update, 5000, bound},
        {CBQueryType::ImportFile, 3, 3},
        {CBQueryType::ImportFile, bound, bound},
        {CBQueryType::ImportFile, 5000, bound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.type)) + ": " + std::to_string(c.elements));
        testsupport::DebugLogCapture log;
        CBMovie* movie = newMovie();
        load(*movie, discs(c.elements), c.type, true);
        EXPECT_EQ(movie->numberOfDiscs(), c.discs);
        // Reaching the bound exactly is no reason for a message; only elements beyond it are.
        EXPECT_EQ(log.text().find("the most it may have") != std::string::npos, c.elements > bound);
    }
}

TEST_F(MovieParsingTest, CrewLimitsAreReadUnderTheFixedRoleIdentifiers) {
    // These limits replace those from SetUp. The setting says Musician where the XML says dfMusic,
    // so the two names have to be joined by a fixed table or the limit would not be found.
    setDefault("kSearchPreferencesMaxSizeCastCrewDirector", 1);
    setDefault("kSearchPreferencesMaxSizeCastCrewMusician", 1);
    setDefault("kSearchPreferencesMaxSizeCastCrewUserCredit1", 2);
    setDefault("kSearchPreferencesMaxSizeCastCrewActor", 3);
    auto member = [](const char* role, const char* person) {
        return std::string("<crewmember><roleid>") + role + "</roleid><person><displayname>" + person +
               "</displayname></person></crewmember>";
    };
    // Of the ten members four remain. The limit of 1 drops D2 and M2, and the limit of 2 drops U3.
    // The members under dfNobody and dfMusician leave no credit, and the repeated D1 at the end
    // adds no second one.
    std::string xml = "<movie><crew>" + member("dfDirector", "D1") + member("dfDirector", "D2") +
                      member("dfMusic", "M1") + member("dfMusic", "M2") + member("dfUserCredit1", "U1") +
                      member("dfUserCredit1", "U2") + member("dfUserCredit1", "U3") + member("dfNobody", "N1") +
                      member("dfMusician", "M3") + member("dfDirector", "D1") + "</crew><cast>";
    // Five actors against a limit of 3, so the last two are left out.
    for (const char* actor : {"A1", "A2", "A3", "A4", "A5"})
        xml += std::string("<star><person><displayname>") + actor + "</displayname></person></star>";
    xml += "</cast></movie>";
    CBMovie* movie = newMovie();
    load(*movie, xml, CBQueryType::Add, false);
    // The names are joined in rank order, so the check covers both who is kept and in which order.
    std::string crew;
    for (CBCrew* c : movie->crewByRank()) crew += name(c->creditPerson()) + " ";
    EXPECT_EQ(crew, "D1 M1 U1 U2 ");
    EXPECT_EQ(movie->casts().size(), 3u);
}

// The download limits are about the on-line database; an exported movie read back, from a file or from the
// cloud, keeps every credit and every character name.
TEST_F(MovieParsingTest, FileAndCloudLoadsKeepEveryCredit) {
    // The 35 actors and 12 directors made below exceed these limits of 30 and 10, and every actor
    // has a character name although the last setting turns such names off. A load that obeys the
    // settings therefore differs from one that does not in all three counts.
    setDefault("kSearchPreferencesMaxSizeCastCrewActor", 30);
    setDefault("kSearchPreferencesMaxSizeCastCrewDirector", 10);
    setDefault("kSearchPreferencesNotRetrieveCharacterNames", 1);
    std::string credits = "<cast>";
    for (int i = 1; i <= 35; ++i)
        credits += "<star><person><displayname>A" + std::to_string(i) + "</displayname></person><character>C" +
                   std::to_string(i) + "</character></star>";
    credits += "</cast><crew>";
    for (int i = 1; i <= 12; ++i)
        credits += "<crewmember><roleid>dfDirector</roleid><person><displayname>D" + std::to_string(i) +
                   "</displayname></person></crewmember>";
    credits += "</crew>";
    // Counts the casts that have a character name: 35 when the names are kept and 0 when the
    // setting suppresses them.
    auto characters = [](const std::vector<CBCast*>& casts) {
        size_t named = 0;
        for (CBCast* c : casts) named += c->character().empty() ? 0 : 1;
        return named;
    };
    struct Case {
        CBQueryType type;
        size_t casts;
        size_t crew;
        size_t characters;
    } cases[] = {
        {CBQueryType::ImportFile, 35, 12, 35},
        {CBQueryType::CloudItem, 35, 12, 35},
        {CBQueryType::Add, 30, 10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        // A file brings the movie's own credits; a cloud item brings those of its episodes.
        CBMovie* movie = newMovie();
        if (c.type == CBQueryType::CloudItem) {
            load(*movie, "<movie><episodes><episode>" + credits + "</episode></episodes></movie>", c.type, true);
            // Asserted before the first element is taken, as reading it from an empty list would
            // be undefined.
            ASSERT_EQ(movie->numberOfEpisodes(), 1);
            CBEpisode* episode = CBMovieParsing::allEpisodes(*movie)[0];
            EXPECT_EQ(episode->casts().size(), c.casts);
            EXPECT_EQ(episode->crew().size(), c.crew);
            EXPECT_EQ(characters(episode->castsByRank()), c.characters);
            continue;
        }
        // The episode stands both inside the disc, where the import test above has its episodes,
        // and beside the discs, where the add test has them, so one document serves both types.
        // Either way one episode must come out and not two.
        load(*movie,
             "<movie>" + credits + "<discs><disc><episodes><episode>" + credits +
                 "</episode></episodes></disc></discs><episodes><episode>" + credits + "</episode></episodes></movie>",
             c.type, true);
        EXPECT_EQ(movie->casts().size(), c.casts);
        EXPECT_EQ(movie->crew().size(), c.crew);
        EXPECT_EQ(characters(movie->castsByRank()), c.characters);
        ASSERT_EQ(movie->numberOfEpisodes(), 1);
        CBEpisode* episode = CBMovieParsing::allEpisodes(*movie)[0];
        EXPECT_EQ(episode->casts().size(), c.casts);
        EXPECT_EQ(episode->crew().size(), c.crew);
        EXPECT_EQ(characters(episode->castsByRank()), c.characters);
    }
}

TEST_F(MovieParsingTest, EpisodeCreditsAreNotRepeatedByLaterLoads) {
    CBMovie* movie = newMovie();
    CBEpisode* episode = movie->discWithLowestRank()->addNewEpisode();
    // The root element is the episode itself, as it is loaded straight into an existing episode
    // and not by way of its movie.
    const std::string xml =
        "<episode><crew><crewmember><roleid>dfDirector</roleid><person><displayname>Di Eck</displayname></person>"
        "</crewmember><crewmember><roleid>dfWriter</roleid><person><displayname>Di Eck</displayname></person>"
        "</crewmember></crew><cast><star><person><displayname>Ann Lee</displayname></person>"
        "<character>Kay</character></star></cast></episode>";
    // Two loads without override and two with it, all on the same episode: repeating a load must
    // add nothing under either choice, nor must changing from one to the other.
    for (bool override : {false, false, true, true}) {
        auto parsed = XmlDocument::parse(xml);
        // The override choice is a flag on the object that the load consults, so it has to be set
        // before the load.
        episode->setShouldOverrideExistingValues(override);
        episode->loadFromXMLRootItemNode(parsed.document->root(), CBQueryType::Episode);
    }
    // The same person in two roles has two credits, each once.
    EXPECT_EQ(episode->crew().size(), 2u);
    EXPECT_EQ(episode->casts().size(), 1u);
    EXPECT_EQ(episode->castsByRank()[0]->character(), "Kay");
}

// Entity-like text the user typed: the program's own forms keep it, an on-line reply's text is decoded. Each
// load decides by its own query type, for the movie and for every disc, episode and person it reads, whatever
// the process-wide current query type says.
const char* kEntityText =
    "<movie><title>Odd</title><plot>a &amp;lt; b</plot><notes>n &amp;amp; m</notes>"
    "<cast><star><person><displayname>Al &amp;amp; Bo</displayname></person><character>&amp;lt;Kay&amp;gt;"
    "</character></star></cast>"
    "<discs><disc><extrafeatures>x &amp;gt; y</extrafeatures><episodes><episode><title>E</title>"
    "<plot>p &amp;amp; q</plot></episode></episodes></disc></discs>"
    "<episodes><episode><title>E</title><plot>p &amp;amp; q</plot></episode></episodes></movie>";

// Collects the texts in which decoding shows: plot, casts by rank, then each disc's extra features
// followed by the plots of its episodes, with a bar after each. The source text is escaped twice.
// The XML parser undoes one level, so &amp;lt; arrives as &lt; and a load that keeps text leaves
// it so, while one that decodes turns it into a plain less-than sign.
std::string entityTexts(const CBMovie& movie) {
    std::string out = movie.plot() + "|";
    for (CBCast* c : movie.castsByRank())
        out += (c->actor() ? c->actor()->valueForKeyPath("Delegate.DisplayName").stringValue() : "-") + "/" +
               c->character() + "|";
    for (CBDisc* d : movie.discsByRank()) {
        out += d->extraFeatures() + "|";
        for (CBEpisode* e : d->episodesByRank()) out += e->plot() + "|";
    }
    return out;
}

TEST_F(MovieParsingTest, EachLoadDecodesEntitiesByItsOwnQueryType) {
    // Each case sets the process-wide type to the one that treats text the other way. A load that
    // looked there, even for a single disc, episode or person, would give a part of the other
    // expected text.
    struct Case {
        CBQueryType type;
        CBQueryType global;  // what the process-wide current query type says meanwhile
        const char* texts;
    } cases[] = {
        {CBQueryType::ImportFile, CBQueryType::Add, "a &lt; b|Al &amp; Bo/&lt;Kay&gt;|x &gt; y|p &amp; q|"},
        // An add fills the new movie's own first disc from the reply's first disc.
        {CBQueryType::Add, CBQueryType::ImportFile, "a < b|Al & Bo/<Kay>|x > y|p & q|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        CBMovie* movie = newMovie();
        auto parsed = XmlDocument::parse(kEntityText);
        ASSERT_TRUE(parsed) << parsed.error;
        // The load is called directly below, so that the type passed to it and the process-wide
        // one can differ.
        queryType = c.global;
        movie->setShouldOverrideExistingValues(true);
        movie->loadFromXMLRootItemNode(parsed.document->root(), c.type);
        EXPECT_EQ(entityTexts(*movie), c.texts);
    }
    // A cloud item keeps the text too.
    CBMovie* movie = newMovie();
    auto parsed = XmlDocument::parse(kEntityText);
    queryType = CBQueryType::Add;
    // This call takes the override choice as an argument, where the cases above set it on the
    // movie first. The process-wide type is Add, under which the plot would have been decoded.
    movie->loadFromXMLRootItemNodeandOverrideFlag(parsed.document->root(), CBQueryType::CloudItem, true);
    EXPECT_EQ(movie->plot(), "a &lt; b");
}

TEST_F(MovieParsingTest, LoadsOnTwoThreadsAtOnceDoNotChangeEachOthersText) {
    // Each caller records its load's type in the process-wide setting before it loads, as the on-line
    // layer does; the loads must not read it.
    std::atomic<CBQueryType> recorded{CBQueryType{0}};
    CBModelEnvironment::setCurrentQueryTypeProvider([&recorded] { return recorded.load(); });
    auto run = [&](CBQueryType type, const char* store, const char* expected, std::atomic<int>& wrong) {
        // Each thread opens a store and a context of its own, so the two share the recorded type
        // but no movie data.
        std::shared_ptr<ManagedObjectContext> own = openStore(store);
        // Repeated so that the loads of the two threads get many chances to overlap. The recorded
        // type can then be the other thread's while a load is running, which is the state the test
        // is after.
        for (int i = 0; i < 60; ++i) {
            auto object = CBItem::newObjectWithEntityName("Movie", own.get());
            auto* movie = dynamic_cast<CBMovie*>(object.get());
            auto parsed = XmlDocument::parse(kEntityText);
            // A failure is counted and the round skipped, since a fatal assertion would return
            // from this lambda alone and not end the test. The counters are checked after the
            // threads have finished.
            if (!movie || !parsed) {
                ++wrong;
                continue;
            }
            recorded.store(type);
            movie->setShouldOverrideExistingValues(true);
            movie->loadFromXMLRootItemNode(parsed.document->root(), type);
            if (entityTexts(*movie) != expected) ++wrong;
        }
    };
    // One counter for each direction, so a failure tells whether the import lost its entities or
    // the add kept them.
    std::atomic<int> importWrong{0}, addWrong{0};
    std::thread importing([&] {
        run(CBQueryType::ImportFile, "import.sqlite", "a &lt; b|Al &amp; Bo/&lt;Kay&gt;|x &gt; y|p &amp; q|",
            importWrong);
    });
    std::thread adding([&] { run(CBQueryType::Add, "add.sqlite", "a < b|Al & Bo/<Kay>|x > y|p & q|", addWrong); });
    // The threads use this test's local variables by reference, so both must have ended before the
    // counters are read and before the variables go out of scope.
    importing.join();
    adding.join();
    EXPECT_EQ(importWrong.load(), 0);
    EXPECT_EQ(addWrong.load(), 0);
}

// The day a movie was added is the user's: a cloud item fills it only on a movie without one.
TEST_F(MovieParsingTest, ACloudItemSetsTheAddedDateOnlyWhenTheMovieHasNone) {
    // Differs from the 1300000000 seconds in the cloud item, so the date found afterwards shows
    // which of the two was kept.
    const platform::Date mine = platform::Date::fromTimeIntervalSince1970(1.0e9);
    struct Case {
        bool hasDate;
        bool override;
        std::optional<double> after;
    } cases[] = {
        {true, true, 1.0e9},
        {true, false, 1.0e9},
        {false, true, 1300000000.0},
        {false, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.hasDate ? "dated" : "undated") + (c.override ? ", override" : ""));
        CBMovie* movie = newMovie();
        // The date is set or cleared explicitly, so the cases do not depend on what a new movie
        // starts with.
        if (c.hasDate)
            movie->setDateAdded(mine);
        else
            movie->clearDateAdded();
        load(*movie, "<movie><addeddate><timestamp>1300000000</timestamp></addeddate></movie>", CBQueryType::CloudItem,
             c.override);
        std::optional<platform::Date> added = movie->dateAdded();
        // Presence is compared first and fatally, so the expected value is read below only if
        // there is one. The exact comparison of doubles holds because whole seconds of this size
        // have an exact representation.
        ASSERT_EQ(added.has_value(), c.after.has_value());
        if (added) {
            EXPECT_EQ(added->timeIntervalSince1970(), *c.after);
        }
    }
}

}  // namespace
}  // namespace trovex
