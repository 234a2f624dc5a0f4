/*
 * Exercises loans, tags and collections, from their raw stored texts to the XML they write and
 * read. Helpers of the fixtures create the objects, hold them in keep and hand out plain pointers,
 * and lend() ties a loan to an item through two relationships. A loan's note holds both the user's
 * text and the sync hash, so many checks compare note(), notesString() and connectHash() side by
 * side. Tests about due days run their body in a given time zone and bring the outcome back as a
 * text. Short XML is compared literally, longer XML is parsed and queried by path.
 */
#include <gtest/gtest.h>

#include <unicode/locid.h>

#include <optional>
#include <string>

#include "ModelTestFixture.h"
#include "core/model/CBCollection.h"
#include "core/model/CBDateText.h"
#include "core/model/CBLoan.h"
#include "core/model/CBLoaner.h"
#include "core/model/CBTag.h"
#include "platform/CalendarDay.h"
#include "platform/DateFormat.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "platform/xml/XmlDocument.h"
#include "support/TimeZoneChild.h"

// Loans (notes with the sync hash, overdue and returned, returning, texts and both XML forms), tags and
// collections.

namespace trovex::modeltest {
namespace {

using platform::Date;
using platform::ManagedObjectPtr;
using platform::Value;
using platform::xml::XmlDocument;

// A day as 86400 seconds. It equals a calendar day only where the clocks do not change in between.
constexpr double kDay = 24 * 60 * 60;

// Accepts exactly 32 lower-case hexadecimal digits, so a UUID with hyphens or capitals fails.
// find_first_not_of returns npos when no other character occurs.
bool isUUIDText(const std::string& text) {
    return text.size() == 32 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Fixture for loans and tags. The en_US locale fixes the wording of the date texts, such as "March
// 5, 2011", and is put back after each test because it holds for the whole process.
class LoanTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        savedLocale_ = icu::Locale::getDefault();
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US"), status);
    }
    void TearDown() override {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(savedLocale_, status);
        ModelTest::TearDown();
    }

    // Puts the owning pointer in keep and returns a plain one, which is valid as long as the
    // fixture holds the object. The result is null if the entity maps to another class, and
    // callers use it unchecked.
    template <class T>
    T* make(const char* entity) {
        auto object = CBItem::newObjectWithEntityName(entity, context.get());
        keep.push_back(object);
        return dynamic_cast<T*>(object.get());
    }
    CBLoan* loan() { return make<CBLoan>("Loan"); }
    TestThing* thing() { return make<TestThing>("Thing"); }
    CBLoaner* loaner(const char* name, const char* email = "") {
        auto object = CBItem::newObjectWithEntityName("Loaner", std::string(name), context.get());
        keep.push_back(object);
        auto* l = dynamic_cast<CBLoaner*>(object.get());
        l->setEmail(email);
        return l;
    }
    // An open loan of the item, as the loan command makes it.
    CBLoan* lend(TestThing* item) {
        // The loan is set both as the item's open loan and as an entry of its history. Tests on
        // returning and on dirty marks depend on the item being reachable both ways.
        CBLoan* l = loan();
        item->setLastLoan(l);
        item->addRelatedObject(l, "LoanHistory");
        return l;
    }

    std::vector<ManagedObjectPtr> keep;

private:
    icu::Locale savedLocale_;
};

// ---- Notes and the sync hash ----

TEST_F(LoanTest, TheHashIsReadFromTheNotesAndNeverShownWithThem) {
    // The marker must open the note, and its case does not matter. Once a hash is found, later
    // markers with the same hash are taken out too: "[[HASH=abc]]one[[HASH=abc]]two" shows
    // "onetwo". Only the marker goes, so the spaces on both sides of it remain and "x  y" has two.
    struct Case {
        const char* note;
        const char* hash;
        const char* notes;
    } cases[] = {
        {"", "", ""},
        {"[[HASH=abc]]hello", "abc", "hello"},
        {"[[HASH=abc]]", "abc", ""},
        {"[[hash=abc]]hello", "abc", "hello"},
        {"[[HASH=abc]]one[[HASH=abc]]two", "abc", "onetwo"},
        {"[[HASH=abc]]x [[hash=ABC]] y", "abc", "x  y"},
        {"plain notes", "", "plain notes"},
        // A damaged marker holds no hash; the text is the user's.
        {"[[HASH=]]x", "", "[[HASH=]]x"},
        {"[[HASH=abc", "", "[[HASH=abc"},
        {"see ]] then [[HASH=abc]]", "", "see ]] then [[HASH=abc]]"},
    };
    for (const Case& c : cases) {
        CBLoan* l = loan();
        // setNote stores the raw text, marker included, while setNotesString would put a marker of
        // its own in front.
        l->setNote(c.note);
        EXPECT_EQ(l->connectHashStringFromNotes(), c.hash) << c.note;
        EXPECT_EQ(l->notesWithoutHash(), c.notes) << c.note;
        EXPECT_EQ(l->notesString(), c.notes) << c.note;
    }
}

TEST_F(LoanTest, TheHashIsMadeOnFirstDemandAndThenKept) {
    CBLoan* l = loan();
    // Setting even an empty user text gives the loan a hash, so the note then consists of the
    // marker alone.
    l->setNotesString(std::string(""));
    std::string hash = l->connectHashStringFromNotes();
    EXPECT_TRUE(isUUIDText(hash)) << hash;
    EXPECT_EQ(l->note(), "[[HASH=" + hash + "]]");
    EXPECT_EQ(l->connectHash(), hash);
    EXPECT_EQ(l->connectHash(), hash);

    // New user text replaces what follows the marker and leaves the marker as it is. Otherwise the
    // loan would change its sync identity with every edit.
    l->setNotesString(std::string("Back by Friday"));
    EXPECT_EQ(l->note(), "[[HASH=" + hash + "]]Back by Friday");
    EXPECT_EQ(l->notesString(), "Back by Friday");
    // No text clears the user's part just as an empty one would; the hash survives.
    l->setNotesString(std::nullopt);
    EXPECT_EQ(l->note(), "[[HASH=" + hash + "]]");

    // Without a hash, notes read from elsewhere get a marker in front of them.
    CBLoan* plain = loan();
    // The damaged marker holds no hash, so a new one is made and put in front. The old characters
    // stay behind it as part of the user's text.
    plain->setNote("[[HASH=]]old");
    std::string made = plain->connectHash();
    EXPECT_TRUE(isUUIDText(made));
    EXPECT_EQ(plain->note(), "[[HASH=" + made + "]][[HASH=]]old");

    // Setting a hash replaces the valid marker at the front and leaves the rest alone, so the note
    // does not collect one marker per call.
    plain->setConnectHash("h2");
    EXPECT_EQ(plain->note(), "[[HASH=h2]][[HASH=]]old");
    EXPECT_EQ(CBLoan::notesHashPart("x"), "[[HASH=x]]");
}

// ---- Returned and overdue ----

TEST_F(LoanTest, OverdueAndReturned) {
    // Read once, so that all rows share one moment. The due dates lie a full day to either side,
    // far more than the test takes to run.
    Date now = Date::now();
    std::optional<Date> none;
    struct Case {
        const char* name;
        std::optional<Date> due;
        std::optional<Date> returned;
        bool overdue;
        bool isReturned;
    } cases[] = {
        {"due yesterday, open", now.addingTimeInterval(-kDay), none, true, false},
        {"due yesterday, returned today", now.addingTimeInterval(-kDay), now, false, true},
        {"due tomorrow", now.addingTimeInterval(kDay), none, false, false},
        {"no due date", none, none, false, false},
        {"returned, no due date", none, now.addingTimeInterval(-kDay), false, true},
    };
    for (const Case& c : cases) {
        CBLoan* l = loan();
        l->setDueDate(c.due);
        l->setReturnDate(c.returned);
        EXPECT_EQ(l->isOverdue(), c.overdue) << c.name;
        EXPECT_EQ(l->isReturned(), c.isReturned) << c.name;
        // The value read by key must agree with the method, as it is the way a column gets it.
        EXPECT_EQ(l->valueForKey("isOverdue").boolValue(), c.overdue) << c.name;
    }
}

// A due day read from a file or the cloud is overdue once that day has passed on the person's clock, at UTC+14 as
// at UTC-11; a due time set here once that time has passed.
TEST_F(LoanTest, ALoanDueOnADayIsOverdueOnceThatDayHasPassedWhereThePersonIs) {
    struct Case {
        const char* zone;
        const char* due;  // a day, or a local time
        const char* now;  // local time
        bool overdue;
    } cases[] = {
        {"Pacific/Kiritimati", "2024-07-15", "2024-07-16 01:30", true},
        {"Pacific/Kiritimati", "2024-07-15", "2024-07-15 23:30", false},
        {"Pacific/Pago_Pago", "2024-07-15", "2024-07-15 01:30", false},
        {"Pacific/Pago_Pago", "2024-07-15", "2024-07-15 23:59", false},
        {"Pacific/Pago_Pago", "2024-07-15", "2024-07-16 00:30", true},
        {"Pacific/Kiritimati", "2024-07-15 18:00", "2024-07-15 18:30", true},
        {"Pacific/Pago_Pago", "2024-07-15 18:00", "2024-07-15 17:30", false},
    };
    for (const Case& c : cases) {
        // The outcome comes back as a text, so a date that could not be read shows up as "unread"
        // and is not taken for "not overdue".
        std::string seen = testsupport::runInTimeZone(c.zone, [&]() -> std::string {
            CBLoan* l = loan();
            const std::string due(c.due);
            // Ten characters, as in "2024-07-15", mean a day without a time. It is cut into 2024,
            // 07 and 15 and stored as a whole day. A longer text is parsed as an exact local
            // moment.
            if (due.size() == 10) {
                l->setDueDate(platform::wholeDayDate(*platform::CalendarDay::of(
                    std::stoi(due.substr(0, 4)), std::stoi(due.substr(5, 2)), std::stoi(due.substr(8, 2)))));
            } else {
                l->setDueDate(platform::parseDate(due, "yyyy-MM-dd HH:mm"));
            }
            std::optional<Date> now = platform::parseDate(c.now, "yyyy-MM-dd HH:mm");
            if (!l->dueDate() || !now) return "unread";
            // isOverdueAt takes the moment to judge by, so the rows can use fixed times instead of
            // the real clock.
            return l->isOverdueAt(*now) ? "overdue" : "not overdue";
        });
        EXPECT_EQ(seen, c.overdue ? "overdue" : "not overdue") << c.zone << " due " << c.due << " at " << c.now;
    }
}

// On the clock: a loan due today is not overdue and one due yesterday is, in the column's value and the
// template form alike, whatever the hour in those zones.
TEST_F(LoanTest, TheOverdueColumnAndTemplateReadADueDayOnThePersonsClock) {
    for (const char* zone : {"Pacific/Kiritimati", "Pacific/Pago_Pago"}) {
        std::string seen = testsupport::runInTimeZone(zone, [&]() -> std::string {
            std::string answer;
            // Round 0 makes a loan due today and round 1 one due yesterday, which gives "No/No "
            // and then "Yes/Yes ", with the space after each pair.
            for (int64_t daysAgo : {0, 1}) {
                CBLoan* l = loan();
                // Starts from the local day of the moment and steps back by calendar days, so the
                // due date remains a whole day and does not turn into a time.
                l->setDueDate(
                    platform::addingCalendarDays(platform::wholeDayDate(platform::localDayOf(Date::now())), -daysAgo));
                auto parsed = XmlDocument::parse(l->toXML("loan"));
                if (!parsed) return "unparsed";
                // Before the slash stands the value read by key, after it the overdue element of
                // the template form.
                answer += std::string(l->valueForKey("isOverdue").boolValue() ? "Yes" : "No") + "/" +
                          *parsed.document->root().xpathString("string(overdue)") + " ";
            }
            return answer;
        });
        EXPECT_EQ(seen, "No/No Yes/Yes ") << zone;
    }
}

// The loan editor and the loan manager keep whole seconds: lent at midnight at UTC+12, that is 12:00:00 UTC of
// the day before, and it is still the local day, in the texts and the written dates alike.
TEST_F(LoanTest, ADateSetHereAtMidnightAtUTCPlusTwelveIsThatDay) {
    for (const char* zone : {"Pacific/Fiji", "Pacific/Auckland"}) {
        std::string seen = testsupport::runInTimeZone(zone, [&]() -> std::string {
            CBLoan* l = loan();
            std::optional<Date> midnight = platform::parseDate("2024-07-15 00:00", "yyyy-MM-dd HH:mm");
            if (!midnight) return "unread";
            l->setLoanDate(midnight);
            // Neither zone changes its clocks in these two weeks of July, so 14 times 86400
            // seconds lead to local midnight of 29 July.
            l->setDueDate(midnight->addingTimeInterval(14 * kDay));
            auto parsed = XmlDocument::parse(l->toXML("loan"));
            if (!parsed) return "unparsed";
            return l->valueForKey("loanDateSortString").stringValue() + " " +
                   l->valueForKey("dueDateSortString").stringValue() + " " +
                   *parsed.document->root().xpathString("string(loandate/date)") + " " +
                   (l->isOverdueAt(midnight->addingTimeInterval(14 * kDay + 60)) ? "overdue" : "not overdue");
        });
        EXPECT_EQ(seen, "2024-07-15 2024-07-29 2024-07-15 overdue") << zone;
    }
}

TEST_F(LoanTest, AnOpenLoanInTheHistoryIsNotReturned) {
    // LoanHistory and CollectibleHistory are inverses: an open loan in the history has CollectibleHistory too.
    TestThing* item = thing();
    CBLoan* l = lend(item);
    // A due date in the past makes the two answers depend on each other: a loan wrongly seen as
    // returned would not be overdue either.
    l->setDueDate(Date::now().addingTimeInterval(-kDay));
    ASSERT_EQ(l->collectibleHistory(), item);
    EXPECT_FALSE(l->isReturned());
    EXPECT_TRUE(l->isOverdue());
}

// Returning sets the date, takes the loan off the item as its open loan and keeps it in the
// history. lend() had already put it there, and it must not appear twice.
TEST_F(LoanTest, ReturningMovesTheItemToTheHistory) {
    TestThing* item = thing();
    CBLoan* l = lend(item);
    Date before = Date::now();
    l->returnLoan();
    ASSERT_TRUE(l->returnDate());
    EXPECT_GE(*l->returnDate(), before);
    EXPECT_EQ(l->collectibleLast(), nullptr);
    EXPECT_EQ(item->lastLoan(), nullptr);
    EXPECT_EQ(l->collectibleHistory(), item);
    EXPECT_EQ(item->loanHistory(), std::vector<CBLoan*>{l});
    // The loan reached the item both as open loan and through the history, yet the item is marked
    // once.
    EXPECT_EQ(item->dirtyMarks, 1);
    EXPECT_TRUE(l->isReturned());

    // A loan that is no item's open loan only gets its return date.
    CBLoan* loose = loan();
    loose->returnLoan();
    EXPECT_TRUE(loose->returnDate());
    EXPECT_EQ(loose->collectibleHistory(), nullptr);
    EXPECT_EQ(loose->collectibleLast(), nullptr);
}

// While both relationships lead to the same item, one call adds one mark. After the history points
// to another item, the next call marks each of them, giving 2 and 1.
TEST_F(LoanTest, MarkingDirtyReachesEachItemOnce) {
    TestThing* item = thing();
    CBLoan* l = lend(item);
    l->setCollectibleDirty();
    EXPECT_EQ(item->dirtyMarks, 1);
    TestThing* other = thing();
    l->setCollectibleHistory(other);
    l->setCollectibleDirty();
    EXPECT_EQ(item->dirtyMarks, 2);
    EXPECT_EQ(other->dirtyMarks, 1);
}

// ---- Texts ----

TEST_F(LoanTest, BorrowerAndBarcodeTexts) {
    // A null name stands for a loan without a borrower. The email appears in brackets only if
    // there is one.
    struct Case {
        const char* name;
        const char* email;
        const char* description;
    } cases[] = {
        {"Ann Lee", "ann@example.org", "Ann Lee (ann@example.org)"},
        {"Ann Lee", "", "Ann Lee"},
        {nullptr, "", ""},
    };
    for (const Case& c : cases) {
        CBLoan* l = loan();
        if (c.name) l->setLoaner(loaner(c.name, c.email));
        // loanDescription() gives its text only between loadTransients() and unloadTransients();
        // after unloading it is empty even with a borrower set.
        l->loadTransients();
        EXPECT_EQ(l->loanerString(), c.name ? c.name : "");
        EXPECT_EQ(l->loanDescription(), c.description);
        l->unloadTransients();
        EXPECT_EQ(l->loanDescription(), "");
    }

    TestThing* item = thing();
    // The barcode is found through the open loan first, and after the return through the history,
    // so a returned loan still shows it. A loan without an item has an empty one.
    item->barcode = "0123456789012";
    CBLoan* l = lend(item);
    EXPECT_EQ(l->collectibleBarcode(), "0123456789012");
    l->returnLoan();
    EXPECT_EQ(l->collectibleBarcode(), "0123456789012");  // through the history
    EXPECT_EQ(loan()->collectibleBarcode(), "");
}

TEST_F(LoanTest, DateTexts) {
    CBLoan* l = loan();
    // Fifteen hours after local midnight is 15:00 on the same day, so neither the long text nor
    // the sort text may change because of the time.
    l->setLoanDate(CBDateText::localDate(2011, 3, 5).value().addingTimeInterval(15 * 3600));
    l->setDueDate(CBDateText::localDate(2011, 4, 1));
    EXPECT_EQ(l->loanDateString(), "March 5, 2011");
    EXPECT_EQ(l->dueDateString(), "April 1, 2011");
    EXPECT_EQ(l->returnDateString(), "");
    EXPECT_EQ(l->loanDateSortString(), "2011-03-05");
    EXPECT_EQ(l->dueDateSortString(), "2011-04-01");
    EXPECT_EQ(l->returnDateSortString(), "");
}

// The sort texts of any year are the day formatter's "yyyy-MM-dd", the years it pads and the years past 9999.
TEST_F(LoanTest, SortTextsAreTheDayFormattersForEveryYear) {
    CBLoan* l = loan();
    // The years lie on both sides of the places where the number of digits changes, 999 to 1000
    // and 9999 to 10000, since padding to four digits matters only below the first.
    for (int year : {1, 9, 999, 1000, 2026, 9999, 10000, 12345}) {
        SCOPED_TRACE(year);
        const std::optional<platform::Date> day = CBDateText::localDate(year, 2, 7);
        ASSERT_TRUE(day);
        // The loan date gets a time of 09:00 and the other two stay at midnight; all three must
        // give the same day.
        l->setLoanDate(day->addingTimeInterval(9 * 3600));
        l->setDueDate(day);
        l->setReturnDate(day);
        const std::string expected = platform::formatDay(platform::dayOf(*day), "yyyy-MM-dd");
        EXPECT_EQ(l->loanDateSortString(), expected);
        EXPECT_EQ(l->dueDateSortString(), expected);
        EXPECT_EQ(l->returnDateSortString(), expected);
    }
    // A literal for the last year of the loop. The checks above compare with the formatter, so
    // alone they would not notice if both were wrong in the same way.
    EXPECT_EQ(l->dueDateSortString(), "12345-02-07");
}

// ---- XML ----

TEST_F(LoanTest, TemplateFormShowsTheUsersNotesOnly) {
    CBLoan* l = loan();
    l->setTitle("Tom & Jerry <1>");
    l->setLoaner(loaner("Ann Lee", "ann@example.org"));
    l->setLoanDate(CBDateText::localDate(2011, 3, 5));
    l->setDueDate(CBDateText::localDate(2011, 4, 1));
    // "]]>" would end a CDATA section early and a bare "&" is not allowed in XML, so the text
    // comes back whole only if the writer handles both.
    l->setNotesString(std::string("Keep ]]> dry & safe"));
    std::string xml = l->toXML("loan");
    // setNotesString has given this loan a hash, so the note does contain a marker that the
    // template form has to leave out.
    EXPECT_EQ(xml.find("[[HASH"), std::string::npos) << xml;
    auto parsed = XmlDocument::parse(xml);
    ASSERT_TRUE(parsed) << parsed.error << "\n" << xml;
    auto root = parsed.document->root();
    EXPECT_EQ(root.name(), "loan");
    EXPECT_EQ(*root.xpathString("string(title/displayname)"), "Tom & Jerry <1>");
    EXPECT_EQ(*root.xpathString("string(loanedto/displayname)"), "Ann Lee");
    EXPECT_EQ(*root.xpathString("string(loandate/date)"), "2011-03-05");
    EXPECT_EQ(*root.xpathString("string(duedate/date)"), "2011-04-01");
    EXPECT_EQ(*root.xpathString("count(returndate)"), "0");
    EXPECT_EQ(*root.xpathString("string(loannotes)"), "Keep ]]> dry & safe");
    // The due date lies in 2011 and the loan is open, so it is overdue on whatever day the test
    // runs.
    EXPECT_EQ(*root.xpathString("string(overdue)"), "Yes");
    std::vector<std::string> order;
    // Collects the names in document order, because the order of the elements is part of the
    // expected form.
    for (const auto& child : root.childElements()) order.push_back(child.name());
    EXPECT_EQ(order, (std::vector<std::string>{"title", "loanedto", "loandate", "duedate", "loannotes", "overdue"}));

    // Returned: not overdue, the return date between loan and due date.
    l->returnLoan();
    // With an empty name the elements are written without one around them, so the test adds a root
    // to be able to parse them.
    auto wrapped = XmlDocument::parse("<x>" + l->toXML("") + "</x>");
    ASSERT_TRUE(wrapped);
    order.clear();
    for (const auto& child : wrapped.document->root().childElements()) order.push_back(child.name());
    EXPECT_EQ(order, (std::vector<std::string>{"title", "loanedto", "loandate", "returndate", "duedate", "loannotes",
                                               "overdue"}));
    EXPECT_EQ(*wrapped.document->root().xpathString("string(overdue)"), "No");

    // No title, borrower, dates or notes: only "overdue".
    EXPECT_EQ(loan()->toXML("loan"), "<loan><overdue>No</overdue></loan>");
}

TEST_F(LoanTest, FileFormCarriesTheHashApart) {
    // Unlike the template form, this one writes the title element even when it is empty, and it
    // has no overdue element.
    CBLoan* untitled = loan();
    std::string out;
    untitled->exportXMLToString(out);
    // An export changes nothing: a loan without a hash gets none from it.
    EXPECT_EQ(untitled->note(), "");
    EXPECT_EQ(out, "<loan><title></title></loan>");
    // Asking for the hash is what creates it, so the same loan exports a hash element from now on.
    const std::string hash = untitled->connectHash();
    // The export appends, so the text has to be emptied before it is used again.
    out.clear();
    untitled->exportXMLToString(out);
    EXPECT_EQ(out, "<loan><hash>" + hash + "</hash><title></title></loan>");

    CBLoan* l = loan();
    // The hash contains "<", so it can be read back as "a<b" only if it was escaped in its
    // element. The user's text goes into loannotes without the marker.
    l->setNote("[[HASH=a<b]]Call first");
    l->setTitle("Heat");
    l->setLoaner(loaner("Bob Ray"));
    l->setLoanDate(CBDateText::localDate(2011, 3, 5));
    l->setDueDate(CBDateText::localDate(2011, 4, 1));
    l->setReturnDate(CBDateText::localDate(2011, 3, 20));
    out.clear();
    l->exportXMLToString(out);
    auto parsed = XmlDocument::parse(out);
    ASSERT_TRUE(parsed) << parsed.error << "\n" << out;
    auto root = parsed.document->root();
    EXPECT_EQ(*root.xpathString("string(hash)"), "a<b");
    EXPECT_EQ(*root.xpathString("string(title/displayname)"), "Heat");
    EXPECT_EQ(*root.xpathString("string(loanedto/displayname)"), "Bob Ray");
    EXPECT_EQ(*root.xpathString("string(loannotes)"), "Call first");
    std::vector<std::string> order;
    for (const auto& child : root.childElements()) order.push_back(child.name());
    // Here the due date comes before the return date; the template form has them the other way
    // round.
    EXPECT_EQ(order, (std::vector<std::string>{"hash", "title", "loanedto", "loandate", "duedate", "returndate",
                                               "loannotes"}));
}

// The copy points to the same borrower and repeats the title and the user's text. The hash sits in
// the same note as that text, so the note cannot simply be taken over: two loans with one hash
// could not be told apart when syncing.
TEST_F(LoanTest, ACopyKeepsTheBorrowerAndGetsItsOwnHash) {
    CBLoan* l = loan();
    l->setLoaner(loaner("Ann Lee"));
    l->setTitle("Heat");
    l->setNotesString(std::string("notes"));
    std::string hash = l->connectHash();
    ManagedObjectPtr copy = CBLoan::duplicate(*l, context.get());
    auto* c = dynamic_cast<CBLoan*>(copy.get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->loaner(), l->loaner());
    EXPECT_EQ(c->loanerString(), "Ann Lee");
    EXPECT_EQ(c->title(), "Heat");
    EXPECT_EQ(c->notesString(), "notes");
    EXPECT_NE(c->connectHash(), hash);
    // Making a copy must not give the original a new hash.
    EXPECT_EQ(l->connectHash(), hash);
    EXPECT_NE(c->uniqueIDValue(), l->uniqueIDValue());
}

// ---- Tags ----

TEST_F(LoanTest, TagTextsAndElements) {
    auto* tag = make<CBTag>("Tag");
    tag->setDisplayName("Kids & <Family>");
    TestThing* a = thing();
    TestThing* b = thing();
    // Each thing that carries the tag counts as one use, which makes 2. The description shows the
    // name as it is, while the XML escapes it.
    a->addRelatedObject(tag, "Tags");
    b->addRelatedObject(tag, "Tags");
    EXPECT_EQ(tag->description(), "CBTag (Kids & <Family>) (Use Count: 2)");
    struct Case {
        bool withDisplayElement;
        const char* xml;
    } cases[] = {
        {true, "<tag><displayname>Kids &amp; &lt;Family&gt;</displayname></tag>"},
        {false, "<tag>Kids &amp; &lt;Family&gt;</tag>"},
    };
    // The flag decides whether the name stands in a displayname element or directly inside the tag
    // element; it is escaped in both.
    for (const Case& c : cases) {
        std::string out;
        tag->exportXMLToString(out, "tag", c.withDisplayElement);
        EXPECT_EQ(out, c.xml);
        EXPECT_TRUE(XmlDocument::parse(out));
    }
}

// ---- Collections ----

class CollectionTest : public ModelTest {
protected:
    // Collections are created like the other items, through CBItem, so their insert hooks run and
    // each starts with a hash. The keep list holds them while the tests use the plain pointers.
    CBCollection* collection() {
        auto object = CBItem::newObjectWithEntityName("Collection", context.get());
        keep.push_back(object);
        return dynamic_cast<CBCollection*>(object.get());
    }
    std::vector<ManagedObjectPtr> keep;
};

TEST_F(CollectionTest, HashesOfNewAndFirstCollections) {
    CBCollection* a = collection();
    CBCollection* b = collection();
    EXPECT_TRUE(isUUIDText(a->connectHash()));
    EXPECT_NE(a->connectHash(), b->connectHash());
    // The first collection gets a fixed hash in place of its random one, so it is the same
    // wherever it is made.
    a->setConnectHashForFirstCollection();
    EXPECT_EQ(a->connectHash(), "KWO-0000");

    // Inserts whose hooks are suppressed (merges of the cloud sync) keep the hash they bring.
    context->setSuppressesInsertHooks(true);
    // Inserted directly in the context while the hooks are off, so no hash is made and the field
    // is empty until the caller sets it. The switch belongs to the context and has to be turned
    // back on for later inserts.
    auto merged = context->insertNewObjectAs<CBCollection>("Collection");
    context->setSuppressesInsertHooks(false);
    EXPECT_EQ(merged->connectHash(), "");
}

// The markup characters become entities in both title and hash, while the apostrophe is written as
// it is. The elements come in the order sortid, displayname, hash.
TEST_F(CollectionTest, ElementEscapesEveryText) {
    CBCollection* c = collection();
    c->setTitle("Dad's <DVDs> & more");
    c->setRank(2);
    c->setConnectHash("h&1");
    std::string out;
    c->exportXMLToString(out);
    EXPECT_EQ(out,
              "<collection><sortid>2</sortid><displayname>Dad's &lt;DVDs&gt; &amp; more</displayname>"
              "<hash>h&amp;1</hash></collection>");
    auto parsed = XmlDocument::parse(out);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed.document->root().xpathString("string(hash)"), "h&1");
}

TEST_F(CollectionTest, ReadingAnElement) {
    // The rank takes the leading whole number of sortid, so " 12abc" gives 12 and "x" gives 0, and
    // the last of several elements wins. A name replaces the title if override is set or the title
    // was empty before reading; that is why "B" still follows "A" in the last row. With override,
    // an empty displayname clears the title.
    struct Case {
        const char* xml;
        const char* titleBefore;
        bool override;
        int64_t rank;
        const char* title;
    } cases[] = {
        {"<collection><sortid>3</sortid><displayname>Shelf</displayname></collection>", "", false, 3, "Shelf"},
        {"<collection><sortid>3</sortid><displayname>Shelf</displayname></collection>", "Mine", false, 3, "Mine"},
        {"<collection><sortid>3</sortid><displayname>Shelf</displayname></collection>", "Mine", true, 3, "Shelf"},
        {"<collection><sortid>1</sortid><sortid> 12abc</sortid></collection>", "Mine", true, 12, "Mine"},
        {"<collection><sortid>-4</sortid><displayname/></collection>", "Mine", true, -4, ""},
        {"<collection><sortid>x</sortid><displayname>Tom &amp;amp; Jerry</displayname></collection>", "", false, 0,
         "Tom & Jerry"},
        {"<collection><displayname>A</displayname><displayname>B</displayname></collection>", "", false, 9, "B"},
    };
    for (const Case& c : cases) {
        // The variable hides the fixture's method of the same name, so the method is called
        // through this.
        CBCollection* collection = this->collection();
        collection->setTitle(c.titleBefore);
        // None of the elements carries a 9, so a rank of 9 afterwards means that it was left
        // alone.
        collection->setRank(9);
        auto parsed = XmlDocument::parse(c.xml);
        ASSERT_TRUE(parsed) << c.xml;
        // "Tom &amp;amp; Jerry" is decoded twice: the XML parser makes "Tom &amp; Jerry" of it,
        // and the reading of the name makes "Tom & Jerry".
        collection->parseCollection(parsed.document->root(), c.override);
        EXPECT_EQ(collection->rank(), c.rank) << c.xml;
        EXPECT_EQ(collection->title(), c.title) << c.xml;
    }
}

TEST_F(CollectionTest, FindingOrMakingACollectionByHash) {
    bool didAdd = true;
    CBCollection* made = CBCollection::collectionWithHash("abc", context.get(), &didAdd);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(didAdd);
    EXPECT_EQ(made->connectHash(), "abc");
    EXPECT_GE(made->uniqueIDValue(), 1);

    // Set to true beforehand, so the false checked below must have been written by the call.
    didAdd = true;
    EXPECT_EQ(CBCollection::collectionWithHash("abc", context.get(), &didAdd), made);
    EXPECT_FALSE(didAdd);
    EXPECT_NE(CBCollection::collectionWithHash("ABC", context.get(), &didAdd), made);  // compared exactly
    EXPECT_TRUE(didAdd);

    // Two collections share a hash: the last one fetched.
    CBCollection* twin = collection();
    twin->setConnectHash("abc");
    // The hash is not unique in the store, so the lookup has to settle on one. It returns an
    // existing collection and makes no third.
    EXPECT_EQ(CBCollection::collectionWithHash("abc", context.get(), &didAdd), twin);
    EXPECT_FALSE(didAdd);

    // Counted before the refused calls. An empty hash or a missing context gives null, leaves the
    // flag alone and must not add a collection.
    size_t before = fetchAll(*context, "Collection").size();
    didAdd = true;
    EXPECT_EQ(CBCollection::collectionWithHash("", context.get(), &didAdd), nullptr);
    EXPECT_TRUE(didAdd);  // untouched
    EXPECT_EQ(CBCollection::collectionWithHash("abc", nullptr, &didAdd), nullptr);
    EXPECT_EQ(fetchAll(*context, "Collection").size(), before);
    EXPECT_EQ(CBCollection::fetchRequest().entityName(), "Collection");
}

// A store that cannot be asked cannot say whether the collection exists: none is made, so no duplicate.
TEST_F(CollectionTest, AFailedLookupByHashMakesNoCollection) {
    const std::string path = storePath("failing-collections.sqlite");
    {
        // Saves a collection with this hash in a block of its own, so the store really holds what
        // the lookup below cannot find.
        auto ctx = openContext(path);
        bool made = false;
        ASSERT_NE(CBCollection::collectionWithHash("abc", ctx.get(), &made), nullptr);
        ASSERT_TRUE(ctx->save());
    }
    // A new coordinator opens the same file, so its context starts empty and has to go to the
    // store for the collection.
    auto coordinator = std::make_shared<platform::PersistentStoreCoordinator>(model);
    ASSERT_TRUE(coordinator->addStore(path));
    auto failing = std::make_shared<platform::ManagedObjectContext>(coordinator);
    coordinator->removeStore();  // every read of this context fails from now on
    bool didAdd = false;
    EXPECT_EQ(CBCollection::collectionWithHash("abc", failing.get(), &didAdd), nullptr);
    EXPECT_FALSE(didAdd);
    // No collection may wait in the context either, because the next save would write it as a
    // second one with the hash "abc".
    EXPECT_TRUE(failing->insertedObjects().empty());
}

}  // namespace
}  // namespace trovex::modeltest
