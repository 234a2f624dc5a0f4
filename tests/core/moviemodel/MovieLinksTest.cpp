/*
 * Checks the links a movie carries: the number and name of a link's type, the XML element it is
 * exported as, its display texts, and how a copy relates to the original's movie. The tests build
 * their records in a context that SetUp creates for them, through make, which also keeps an owning
 * pointer so that the raw pointers stay usable. Web and local links share most behaviour, so
 * several tests run the same steps on both entities through their common base class.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/model/CBItem.h"
#include "core/model/CBLinkMovie.h"
#include "core/model/CBOnlineLink.h"
#include "core/moviemodel/CBMovie.h"
#include "core/moviemodel/CBMovieModel.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "platform/xml/XmlDocument.h"
#include "support/TestFiles.h"

// A movie's web links and local file links: type numbers and names, the link element, texts and copies.

namespace trovex {
namespace {

using platform::ManagedObjectContext;
using platform::ManagedObjectPtr;
using platform::Value;

class MovieLinksTest : public ::testing::Test {
protected:
    // Registration comes before the first record is created, because make relies on a new object
    // having the C++ class that belongs to its entity.
    void SetUp() override {
        CBMovieModel::registerClasses();
        context = std::make_shared<ManagedObjectContext>(
            std::make_shared<platform::PersistentStoreCoordinator>(CBMovieModel::makeModel()));
    }

    // T may be a base class, as with CBLink for either link entity. The result is null when the
    // created object is not a T, so a wrong pairing of entity and class shows up at the first use.
    template <class T>
    T* make(const char* entity) {
        auto object = CBItem::newObjectWithEntityName(entity, context.get());
        keep.push_back(object);
        return dynamic_cast<T*>(object.get());
    }

    testsupport::TemporaryFolder folder{"trovex-links"};
    std::shared_ptr<ManagedObjectContext> context;
    // Declared after context, so it is destroyed first and the records are released before the
    // fixture lets go of the context.
    std::vector<ManagedObjectPtr> keep;
};

TEST_F(MovieLinksTest, TypeNumbersAndNames) {
    // The position in this array is the type number: names[3] is "Trailer URL", so type 3 must
    // give that name and the name must give 3 back.
    const char* names[] = {"Other", "Image",      "Movie",    "Trailer URL", "URL",
                           "eBook", "Audio Book", "Playlist", "Other Image", "Trailer"};
    auto* link = make<CBLinkMovie>("LocalLink");
    for (int id = 0; id < 10; ++id) {
        link->setTypeID(id);
        EXPECT_EQ(link->typeIDString(), names[id]) << id;
        EXPECT_EQ(link->valueForKey("TypeIDString").stringValue(), names[id]) << id;
        EXPECT_EQ(CBLink::typeIDFromString(names[id]), id) << names[id];
    }
    // Numbers on both sides of the table fall back to the name of type 0; 10 is the first one past
    // the end.
    for (int id : {-1, 10, 12}) {
        link->setTypeID(id);
        EXPECT_EQ(link->typeIDString(), "Other") << id;
    }
    // Names are matched exactly: another letter case, a trailing blank, an empty text and an
    // unknown word each give 0.
    for (const char* other : {"trailer url", "Trailer URL ", "", "Web"}) EXPECT_EQ(CBLink::typeIDFromString(other), 0);
}

TEST_F(MovieLinksTest, LinkElements) {
    struct Case {
        const char* entity;
        int typeID;
        const char* description;
        const char* url;
        // Handed to the export and decides, with the type, what urltype says: type 9 gives "URL"
        // when this is false and "Trailer" when it is true.
        bool isLocal;
        const char* xml;
    } cases[] = {
        {"OnlineLink", 3, "Teaser", "http://x/t?a=1&b=2", false,
         "<link><description>Teaser</description><url>http://x/t&#63;a=1&amp;b=2</url>"
         "<urltype>Trailer URL</urltype></link>"},
        {"OnlineLink", 4, "", "http://x", false,
         "<link><description>No Description</description><url>http://x</url><urltype>URL</urltype></link>"},
        // A web link of a local type is written as a plain web address ...
        {"OnlineLink", 9, "Clip", "http://x/c", false,
         "<link><description>Clip</description><url>http://x/c</url><urltype>URL</urltype></link>"},
        // ... and a local link carries its type's name.
        {"LocalLink", 9, "Clip", "/m/c.mkv", true,
         "<link><description>Clip</description><url>/m/c.mkv</url><urltype>Trailer</urltype></link>"},
        {"LocalLink", 6, "Tom & Jerry <read>", "/b/a.m4b", true,
         "<link><description>Tom &amp; Jerry &lt;read&gt;</description><url>/b/a.m4b</url>"
         "<urltype>Audio Book</urltype></link>"},
    };
    for (const Case& c : cases) {
        auto* link = make<CBLink>(c.entity);
        link->setTypeID(c.typeID);
        link->setLinkDescription(c.description);
        link->setUrl(c.url);
        std::string out;
        link->exportXMLToString(out, c.isLocal);
        EXPECT_EQ(out, c.xml);
        // Comparing text alone would accept a badly escaped expectation, so the element must also
        // parse as XML.
        EXPECT_TRUE(platform::xml::XmlDocument::parse(out)) << out;
    }
}

TEST_F(MovieLinksTest, TextsOfALink) {
    auto* link = make<CBOnlineLink>("OnlineLink");
    EXPECT_EQ(link->type(), "");  // no URL
    EXPECT_TRUE(link->valueForKey("Icon").isNull());
    std::string file = folder.file("notes.txt");
    ASSERT_TRUE(testsupport::writeFile(file, "x"));
    link->setUrl(file);
    EXPECT_EQ(link->type(), "Plain text document");
    EXPECT_EQ(link->valueForKey("Type").stringValue(), "Plain text document");
    // The folder only supplies a path here; nothing is written to it, which gives the missing-file
    // text.
    link->setUrl(folder.file("missing.txt"));
    EXPECT_EQ(link->type(), "File not exists");
    // The icon goes by the extension alone: a missing file still has one.
    EXPECT_EQ(link->valueForKey("Icon").stringValue(), "icons/filetype-text.png");

    link->setUrl("http://x");
    link->setLinkDescription("Site");
    auto* movie = make<CBMovie>("Movie");
    link->setMovie(movie);
    // The qualified call bypasses the override. The next check shows the override wrapping this
    // same text in its own and adding the movie.
    EXPECT_EQ(link->CBLink::description(), "CBOnlineLink (http://x) Site");
    EXPECT_EQ(link->description(), "CBOnlineLink (CBOnlineLink (http://x) Site) (Movie: " + movie->description() + ")");

    // Links keep no sort name: creating one by name does not complain about it.
    EXPECT_TRUE(link->respondsToSelector("updateSortName"));
}

TEST_F(MovieLinksTest, CopiesStayOnTheMovieUntilItsCopyTakesThem) {
    auto* movie = make<CBMovie>("Movie");
    for (const char* entity : {"LocalLink", "OnlineLink"}) {
        auto* link = make<CBLink>(entity);
        link->setUrl("u");
        link->setTypeID(4);
        link->setRank(2);
        link->setMovie(movie);
        // The returned pointer owns the copy for the rest of this pass, while c below is just a
        // typed view of it.
        ManagedObjectPtr copy = CBLinkMovie::duplicate(*link, context.get());
        auto* c = dynamic_cast<CBLink*>(copy.get());
        ASSERT_NE(c, nullptr) << entity;
        EXPECT_EQ(c->entityName(), entity);
        EXPECT_EQ(c->movie(), movie) << entity;
        EXPECT_EQ(c->url(), "u");
        EXPECT_EQ(c->rank(), 2);
        // All the other values are carried over, but the copy must have an identity of its own.
        EXPECT_NE(c->uniqueIDValue(), link->uniqueIDValue());

        auto* other = make<CBMovie>("Movie");
        // The relationship is named after the kind of link. Adding the copy from the new movie's
        // side must move the copy's own movie reference and leave the original where it was.
        other->addRelatedObject(c, std::string(entity) == "LocalLink" ? "LocalLinks" : "OnlineLinks");
        EXPECT_EQ(c->movie(), other) << entity;
        EXPECT_EQ(link->movie(), movie) << entity;
    }
}

}  // namespace
}  // namespace trovex
