// Two versions of an item's cloud form merged field by field against the form both last agreed on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/sync/CBCloudFieldMerge.h"

namespace trovex {
namespace {

using Fields = std::vector<std::string>;

TEST(CloudFieldMergeTest, EachFieldTakesTheSideThatChangedIt) {
    struct Case {
        std::string name, agreed, here, other;
        Fields taken, kept, both;
        std::string merged;
    };
    const std::string agreed =
        "<movie><id>7</id><hash>h</hash><title>Night</title><notes></notes>"
        "<releasedate><year>1990</year></releasedate><seenit>No</seenit>"
        "<releasedate><year>1990</year></releasedate></movie>";
    const std::vector<Case> cases = {
        {"one field each",
         agreed,
         "<movie><id>7</id><hash>h</hash><title>Night</title><notes></notes><releasedate><year>1990</year>"
         "</releasedate><seenit>Yes</seenit><releasedate><year>1990</year></releasedate></movie>",
         "<movie><hash>h</hash><usn>12</usn><title>Night</title><notes><![CDATA[a & b]]></notes><releasedate><year>"
         "1990</year></releasedate><seenit>No</seenit><releasedate><year>1990</year></releasedate>"
         "<coverfrontfilesize>300</coverfrontfilesize></movie>",
         {"notes"},
         {"seenit"},
         {},
         "<movie><id>7</id><hash>h</hash><title>Night</title><notes><![CDATA[a & b]]></notes><releasedate><year>1990"
         "</year></releasedate><seenit>Yes</seenit><releasedate><year>1990</year></releasedate></movie>"},
        {"both changed, to different values and to the same one",
         agreed,
         "<movie><title>Night Two</title><notes>same</notes><releasedate><year>1990</year></releasedate><seenit>No"
         "</seenit><releasedate><year>1990</year></releasedate></movie>",
         "<movie><title>Night Three</title><notes><![CDATA[same]]></notes><releasedate><year>1990</year>"
         "</releasedate><seenit>No</seenit><releasedate><year>1990</year></releasedate></movie>",
         {},
         {},
         {"title"},
         "<movie><title>Night Two</title><notes>same</notes><releasedate><year>1990</year></releasedate><seenit>No"
         "</seenit><releasedate><year>1990</year></releasedate></movie>"},
        {"a repeated field, and one only the other side has",
         agreed,
         agreed,
         "<movie><title>Night</title><notes></notes><releasedate><year>1991</year></releasedate><seenit>No</seenit>"
         "<releasedate><year>1991</year></releasedate><boxset><displayname>Set</displayname></boxset></movie>",
         {"releasedate", "boxset"},
         {},
         {},
         "<movie><id>7</id><hash>h</hash><title>Night</title><notes/><releasedate><year>1991</year>"
         "</releasedate><releasedate><year>1991</year></releasedate><seenit>No</seenit><boxset><displayname>Set"
         "</displayname></boxset></movie>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CBCloudFieldMerge::Outcome outcome = CBCloudFieldMerge::merge(c.agreed, c.here, c.other, "movie");
        ASSERT_TRUE(outcome.readable);
        EXPECT_EQ(outcome.takenFromOther, c.taken);
        EXPECT_EQ(outcome.keptFromHere, c.kept);
        EXPECT_EQ(outcome.changedOnBoth, c.both);
        EXPECT_EQ(outcome.mergedXML, c.merged);
    }
    EXPECT_FALSE(CBCloudFieldMerge::merge(agreed, "<movie><title>", agreed, "movie").readable);
    EXPECT_EQ(CBCloudFieldMerge::changedFields(agreed, cases[0].other, "movie"), Fields{"notes"});
    EXPECT_EQ(CBCloudFieldMerge::captionList({"myrating", "seenit", "seenwhere"}), "My Rating, Seen It and Seen Where");
}

}  // namespace
}  // namespace trovex
