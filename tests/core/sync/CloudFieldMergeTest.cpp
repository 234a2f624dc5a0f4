// Two versions of an item's cloud form merged field by field against the form both last agreed on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/sync/CBCloudFieldMerge.h"

namespace trovex {
namespace {

using Fields = std::vector<std::string>;

// A three-way merge: a field's value on either side is compared with the agreed form to tell who
// changed it.
TEST(CloudFieldMergeTest, EachFieldTakesTheSideThatChangedIt) {
    // Three forms go in. Expected are the fields changed only by the other side (taken), only here
    // (kept), and on both sides to different values (both), then the merged text.
    struct Case {
        std::string name, agreed, here, other;
        Fields taken, kept, both;
        std::string merged;
    };
    // The release date appears twice on purpose, with another field in between, to show how
    // repeated fields are handled.
    const std::string agreed =
        "<movie><id>7</id><hash>h</hash><title>Night</title><notes></notes>"
        "<releasedate><year>1990</year></releasedate><seenit>No</seenit>"
        "<releasedate><year>1990</year></releasedate></movie>";
    // In the first case the other form lacks the id and adds usn and a cover file size, yet none
    // of these is reported or merged. In the second, the title differs on both sides and the one
    // from here stays, while notes changed to the same text, once as CDATA, count as agreed. In
    // the third, the two release dates are one field: listed once, replaced together and written
    // side by side where the first stood. The box set, new on the other side, goes to the end.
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
        // The lists and the merged text are worth comparing only if the forms could be read, so
        // the test stops here otherwise.
        ASSERT_TRUE(outcome.readable);
        EXPECT_EQ(outcome.takenFromOther, c.taken);
        EXPECT_EQ(outcome.keptFromHere, c.kept);
        EXPECT_EQ(outcome.changedOnBoth, c.both);
        EXPECT_EQ(outcome.mergedXML, c.merged);
    }
    // One form that is cut off makes the whole outcome unreadable.
    EXPECT_FALSE(CBCloudFieldMerge::merge(agreed, "<movie><title>", agreed, "movie").readable);
    // Compares two forms without a third; again the missing id and the added usn and file size do
    // not count as changes.
    EXPECT_EQ(CBCloudFieldMerge::changedFields(agreed, cases[0].other, "movie"), Fields{"notes"});
    EXPECT_EQ(CBCloudFieldMerge::captionList({"myrating", "seenit", "seenwhere"}), "My Rating, Seen It and Seen Where");
}

// Older versions wrote a date's shown text in the writer's language: the same day in another language is no
// change, so the episode marked not seen on another computer is taken, not kept from here.
TEST(CloudFieldMergeTest, ADateShownInAnotherLanguageIsTheSameDate) {
    // Builds a movie whose second episode is fixed, so two forms differ only in the first episode
    // passed in.
    auto form = [](const std::string& pilot) {
        return "<movie><title>Harbor</title><myrating>3</myrating><episodes>" + pilot +
               "<episode><viewingdate><year><displayname>2023</displayname></year><month>9</month><day>10</day>"
               "<date>September 10, 2023</date></viewingdate><seenit>Yes</seenit></episode></episodes></movie>";
    };
    // Year, month and day stay the same; just the shown text of the date varies.
    auto seen = [](const std::string& shown) {
        return "<episode><viewingdate><year><displayname>2023</displayname></year><month>9</month><day>3</day><date>" +
               shown + "</date></viewingdate><seenit>Yes</seenit></episode>";
    };
    const std::string agreed = form(seen("September 3, 2023"));
    std::string here = form(seen("3. September 2023"));
    // The 11 characters replaced are the opening tag and its digit, so the rating goes from 3 to 4
    // as the one real change made here.
    here.replace(here.find("<myrating>3"), 11, "<myrating>4");
    const std::string other = form("<episode><seenit>No</seenit></episode>");
    const CBCloudFieldMerge::Outcome outcome = CBCloudFieldMerge::merge(agreed, here, other, "movie");
    ASSERT_TRUE(outcome.readable);
    // If the German date text counted as a change, episodes would have changed on both sides and
    // would be listed there instead of being taken.
    EXPECT_EQ(outcome.takenFromOther, Fields{"episodes"});
    EXPECT_EQ(outcome.keptFromHere, Fields{"myrating"});
    EXPECT_EQ(outcome.changedOnBoth, Fields{});
    EXPECT_EQ(CBCloudFieldMerge::changedFields(agreed, form(seen("3 de septiembre de 2023")), "movie"), Fields{});
    // A date element with only its shown text keeps it as its value.
    EXPECT_EQ(CBCloudFieldMerge::changedFields("<movie><d><date>a</date></d></movie>",
                                               "<movie><d><date>b</date></d></movie>", "movie"),
              Fields{"d"});
}

}  // namespace
}  // namespace trovex
