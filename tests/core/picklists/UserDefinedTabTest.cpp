/*
 * Drives the edit window's tab of user-defined fields, with the check rows' proxies replaced by a
 * fake that records its calls. The fixture creates three movies and seven fields, one for each
 * type from 0 to 6, so a type number also serves as the index into fields_ and into the tab's
 * records. Tests type into the control states inside edit(), which loads the movies, runs the
 * input and saves; afterwards valueOf() tells what each movie holds. The proxy maker is set on the
 * CBDocument class, not on one document, so TearDown has to take it away again.
 */
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "FieldsTestSupport.h"
#include "core/model/CBTypedValues.h"
#include "core/model/CBUserDefinedField.h"
#include "core/model/CBUserDefinedLookupItem.h"
#include "core/model/CBUserDefinedValue.h"
#include "core/picklists/CBUserDefinedTabModel.h"
#include "core/registry/CBProxyMetadata.h"
#include "platform/NamedOperations.h"

namespace trovex::pickliststest {
namespace {

using platform::Value;

// The check rows' edit proxies as the editing subsystem makes them, reduced to what the tab reads and calls by
// name; each records the calls it receives.
class FakeCheckProxy : public platform::Object {
    TROVEX_CLASS_INFO
public:
    bool multiple = false;
    // -1 is undecided, 0 unticked and 1 ticked; the tab reads and writes it by name as isChecked.
    int state = 0;
    platform::ObjectPtr value;
    // Stays empty until prepareItemForBeginEdit copies the value's display name, so a row that was
    // not begun shows no name.
    std::string name;
    std::vector<std::string> calls;
};

std::vector<platform::ObjectPtr> objectsIn(const Value& items) {
    std::vector<platform::ObjectPtr> out;
    for (const Value& item : items.array()) out.push_back(item.object());
    return out;
}

const platform::ClassInfo& FakeCheckProxy::staticClassInfo() {
    static const platform::ClassInfo& info =
        platform::ClassInfo::define("FakeCheckProxy", &platform::Object::staticClassInfo(), [](platform::ClassInfo& c) {
            c.property(
                "isChecked", [](const FakeCheckProxy& self) { return int64_t{self.state}; },
                [](FakeCheckProxy& self, const Value& v) { self.state = static_cast<int>(v.integerValue()); });
            c.getter("DisplayName", [](const FakeCheckProxy& self) { return self.name; });
            c.getter("managedItems", [](const FakeCheckProxy& self) { return Value::array({Value(self.value)}); });
            // Ticked means that every given movie links this row's item: the state starts at 1 and
            // falls to 0 at any movie without it. If one of two movies has the item, the result is
            // 0; for an empty list it stays 1. Links are compared by pointer, so another item of
            // the same name does not count.
            c.operation("setSelectedCollectibles:", [](FakeCheckProxy& self, const Value& items) {
                std::vector<platform::ObjectPtr> edited = objectsIn(items);
                self.calls.push_back("select " + std::to_string(edited.size()));
                self.state = 1;
                for (const platform::ObjectPtr& item : edited) {
                    auto linked = dynamic_cast<CBCollectible&>(*item).userDefinedLookupItems();
                    if (std::find(linked.begin(), linked.end(),
                                  dynamic_cast<CBUserDefinedLookupItem*>(self.value.get())) == linked.end())
                        self.state = 0;
                }
            });
            // Goes back to undecided without looking at the movies, so a -1 seen in a multiple
            // edit says nothing about which of them hold the item.
            c.operation("resetProxyItem", [](FakeCheckProxy& self) {
                self.calls.push_back("reset");
                self.state = -1;
            });
            c.operation("prepareItemForBeginEdit", [](FakeCheckProxy& self) {
                self.calls.push_back("begin");
                self.name = self.value->valueForKey("DisplayName").stringValue();
            });
            // Records the count and changes no links, so a value found on a movie afterwards was
            // not put there by the proxy.
            c.operation("applyToSelectedCollectibles:", [](FakeCheckProxy& self, const Value& items) {
                self.calls.push_back("apply " + std::to_string(objectsIn(items).size()));
            });
            c.operation("prepareItemForEndEdit", [](FakeCheckProxy& self) { self.calls.push_back("end"); });
        });
    return info;
}

class UserDefinedTabTest : public FieldsTest {
protected:
    void SetUp() override {
        // Captures nothing of the fixture, so it stays valid for as long as it is installed. The
        // proxy key tells the two kinds of edit apart: rows of a multiple edit begin undecided at
        // -1, those of a single edit at 0.
        CBDocument::setProxyMaker([](const CBProxyMetadata& metadata, const platform::ManagedObjectPtr& value) {
            auto proxy = std::make_shared<FakeCheckProxy>();
            proxy->multiple = metadata.proxyKey == CBUserDefinedTabModel::kMultipleEditProxyKey;
            proxy->state = proxy->multiple ? -1 : 0;
            proxy->value = value;
            return platform::ObjectPtr(proxy);
        });
        FieldsTest::SetUp();
        for (const char* title : {"Alien", "Brazil", "Casablanca"}) movies_.push_back(addMovie(title));
        const char* names[] = {"Notes", "Mood", "Discs", "Price", "Seen", "Bought", "Tags"};
        // The names follow the types: text, pick list, number, decimal, checkbox, date, checkbox
        // list. Adding the fields in this order is what lets control() and valueOf() use the type
        // as an index.
        for (int32_t type = 0; type <= 6; ++type) {
            auto key = CBUserDefinedField::generateMetaKey(context());
            fields_.push_back(
                delegate_.userDefinedFields().addUserDefinedField(*key, names[type], type, "1", type, context()));
        }
        save();
        tab_ = std::make_unique<CBUserDefinedTabModel>(document());
        tab_->showUserDefinedFields();
    }
    void TearDown() override {
        FieldsTest::TearDown();
        CBDocument::setProxyMaker(nullptr);
    }
    // The reference points into the tab's own record, so assigning to it is how a test types into
    // a control.
    CBUserDefinedControlState& control(int32_t type) {
        return tab_->userDefinedFields()[static_cast<size_t>(type)].control;
    }
    // "-" means that the movie has no value object for the field, which differs from a stored one:
    // a checkbox saved as off gives "0".
    std::string valueOf(size_t movie, int32_t type) {
        CBUserDefinedValue* value = movies_[movie]->getUserDefinedValueForField(*fields_[static_cast<size_t>(type)]);
        return value ? value->stringValue() : "-";
    }
    // One pass of the edit window over the movies.
    void edit(const std::vector<size_t>& which, bool multiple, const std::function<void()>& input) {
        std::vector<CBCollectible*> items;
        for (size_t i : which) items.push_back(movies_[i].get());
        // The order matters: the movies are set first because begin and load work on them, and
        // saving follows the input because it reads the control states the input changed. The
        // callback therefore sees the loaded state, and checks on the movies belong after edit()
        // returns.
        tab_->setEditedItems(items, multiple);
        tab_->prepareItemForBeginEdit();
        tab_->loadUserDefinedFieldsFromItem();
        input();
        tab_->saveUserDefinedFieldsToItem();
        tab_->prepareItemForEndEdit();
    }

    std::vector<std::shared_ptr<CBMovie>> movies_;
    std::vector<std::shared_ptr<CBUserDefinedField>> fields_;
    std::unique_ptr<CBUserDefinedTabModel> tab_;
};

TEST_F(UserDefinedTabTest, OneRecordPerFieldTaggedByPosition) {
    ASSERT_EQ(tab_->userDefinedFields().size(), 7u);
    // Tags count from 1, so tag 3 is index 2 and the seven fields take 1 to 7; tag 8 lies past the
    // end and gives null.
    EXPECT_EQ(tab_->findUserDefinedControlByTag(3)->field, fields_[2]);
    EXPECT_EQ(tab_->findUserDefinedControlByTag(8), nullptr);
    EXPECT_EQ(CBUserDefinedTabModel::userDefinedTitle(), "User Defined");
    struct Case {
        double value;
        const char* shown;
    };
    // Two places at most, rounded towards minus infinity and without trailing zeros: 2.999 is
    // 299.9 hundredths, cut to 299 and shown as 2.99, while -1.005 goes down to -101 hundredths
    // and shows as -1.01.
    for (const Case& c : {Case{2.999, "2.99"}, Case{12.5, "12.5"}, Case{3, "3"}, Case{-1.005, "-1.01"}})
        EXPECT_EQ(CBUserDefinedTabModel::formatDecimal(c.value), c.shown) << c.value;
    // Read as the locale writes decimals: never a hundredfold "12,50", whose "," cannot group two digits.
    struct Read {
        const char* text;
        char separator;
        std::optional<double> value;
    };
    // A separator that cannot be grouping digits is read as the decimal sign even where the locale
    // writes the other one, so "12.50" gives 12.5 under ','. In "1.250,5" the dot groups three
    // digits, which gives 1250.5. The commas of "1,2,3" fit neither reading, and hexadecimal is
    // refused.
    const Read reads[] = {
        {"1,234.5", '.', 1234.5},    {"12.50", '.', 12.5},     {"12,50", '.', 12.5}, {"abc", '.', std::nullopt},
        {"12,50", ',', 12.5},        {"1.250,5", ',', 1250.5}, {"12.50", ',', 12.5}, {"1,2,3", ',', std::nullopt},
        {"0x10", '.', std::nullopt}, {"-2.5", '.', -2.5},
    };
    for (const Read& r : reads)
        EXPECT_EQ(CBTypedValues::readDecimal(r.text, r.separator), r.value) << r.text << " " << r.separator;
}

TEST_F(UserDefinedTabTest, SingleEditShowsAndWritesBackEveryType) {
    // Without values: empty controls, the switch off; committing stores 0 for the checkbox and nothing else.
    edit({0}, false, [&] {
        for (int32_t type : {0, 1, 2, 3}) EXPECT_EQ(control(type).text, "") << type;
        EXPECT_EQ(control(4).checkState, 0);
        EXPECT_TRUE(tab_->userDefinedFields()[6].itemProxy.empty());
    });
    EXPECT_EQ(valueOf(0, 4), "0");
    for (int32_t type : {0, 1, 2, 3, 5, 6}) EXPECT_EQ(valueOf(0, type), "-") << type;

    edit({0}, false, [&] {
        control(0).text = "Signed";
        control(1).text = "Tense";
        control(2).text = "42";
        control(3).text = "2,999.999";
        control(4).checkState = 1;
        control(5).year = "2001";
        control(5).month = "6";
        control(5).day = "5";
        control(6).text = "Rare";
        // Tag 7 is the checkbox list, type 6: the name in its entry field becomes a ticked row.
        tab_->addCheckboxListItem(7);
    });
    struct Shown {
        int32_t type;
        std::string stored;
    };
    for (const Shown& s : {Shown{0, "Signed"}, Shown{1, "Tense"}, Shown{2, "42"}, Shown{4, "1"}})
        EXPECT_EQ(valueOf(0, s.type), s.stored) << s.type;
    EXPECT_NE(valueOf(0, 5), "-");
    EXPECT_EQ(valueOf(0, 6), "Rare");
    // Shown again: the number and its stepper, the decimal rounded down, the date's parts, the ticked row.
    edit({0}, false, [&] {
        EXPECT_EQ(control(2).text, "42");
        EXPECT_EQ(control(2).stepperValue, 42);
        // The comma of "2,999.999" was read as grouping, and the display cuts 2999.999 to two
        // places.
        EXPECT_EQ(control(3).text, "2999.99");
        EXPECT_EQ(control(5).year, "2001");
        EXPECT_EQ(control(5).month, "6");
        EXPECT_EQ(control(5).day, "5");
        ASSERT_EQ(tab_->userDefinedFields()[6].itemProxy.size(), 1u);
        EXPECT_EQ(tab_->userDefinedFields()[6].itemProxy[0].isChecked(), 1);
        // Erasing clears: text, decimal, date; the row unticked.
        control(0).text = "";
        control(3).text = "";
        control(5).year = control(5).month = control(5).day = "";
        tab_->userDefinedFields()[6].itemProxy[0].setIsChecked(0);
    });
    for (int32_t type : {0, 3, 5, 6}) EXPECT_EQ(valueOf(0, type), "-") << type;
    EXPECT_EQ(valueOf(0, 1), "Tense");
    // Another movie without values shows empty date boxes.
    edit({1}, false, [&] { EXPECT_EQ(control(5).year, ""); });
}

TEST_F(UserDefinedTabTest, MultipleEditAppliesOnlyWhatWasEntered) {
    // Own values first: dates 5-6-2001 and 7-8-1999, texts, checkboxes.
    for (size_t i : {size_t{0}, size_t{1}}) {
        edit({i}, false, [&, i] {
            control(0).text = i == 0 ? "A" : "B";
            control(4).checkState = 1;
            control(5).year = i == 0 ? "2001" : "1999";
            control(5).month = i == 0 ? "6" : "8";
            control(5).day = i == 0 ? "5" : "7";
        });
    }
    std::vector<std::string> datesBefore{valueOf(0, 5), valueOf(1, 5)};
    // An untouched control means no change here, unlike in a single edit, where an empty text
    // erases the value. Field 0 is left alone and "A" and "B" survive; the mixed checkbox leaves
    // movie 2 without a value instead of writing 0.
    edit({0, 1, 2}, true, [&] {
        EXPECT_EQ(control(4).checkState, -1);
        EXPECT_TRUE(control(4).allowsMixedState);
        control(1).text = "Calm";  // goes to all
        control(5).year = "2010";  // each keeps its own day and month
    });
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(valueOf(i, 1), "Calm") << i;
    EXPECT_EQ(valueOf(0, 0), "A");
    EXPECT_EQ(valueOf(1, 0), "B");
    EXPECT_EQ(valueOf(0, 4), "1");
    EXPECT_EQ(valueOf(2, 4), "-");  // left mixed: kept
    EXPECT_NE(valueOf(0, 5), datesBefore[0]);
    // The entered year is merged into each date: 5 June 2001 becomes 5 June 2010, and 7 August
    // 1999 becomes 7 August 2010.
    edit({0}, false, [&] {
        EXPECT_EQ(control(5).year, "2010");
        EXPECT_EQ(control(5).month, "6");
        EXPECT_EQ(control(5).day, "5");
    });
    edit({1}, false, [&] {
        EXPECT_EQ(control(5).year, "2010");
        EXPECT_EQ(control(5).month, "8");
        EXPECT_EQ(control(5).day, "7");
    });
    // Delete on an empty text field removes it everywhere; the switch set on goes to every movie.
    edit({0, 1, 2}, true, [&] {
        // An empty text already stands for untouched, so removal needs a flag of its own.
        control(0).clearMultipleValues = true;
        control(4).checkState = 1;
    });
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(valueOf(i, 0), "-") << i;
        EXPECT_EQ(valueOf(i, 4), "1") << i;
    }
}

TEST_F(UserDefinedTabTest, MultipleEditOfACheckboxListAddsAndRemovesValuesInEveryMovie) {
    // Filled during the edit but examined after it, because apply and end are recorded while
    // edit() saves and closes. The shared pointers keep the proxies alive until then.
    std::vector<platform::ObjectPtr> proxies;
    edit({0}, false, [&] {
        for (const char* name : {"Rare", "Boxed"}) {
            control(6).text = name;
            tab_->addCheckboxListItem(7);
        }
    });
    edit({1}, false, [&] {
        control(6).text = "Boxed";
        tab_->addCheckboxListItem(7);
    });
    EXPECT_EQ(valueOf(0, 6).find("Rare") != std::string::npos, true);
    edit({0, 1, 2}, true, [&] {
        auto& rows = tab_->userDefinedFields()[6].itemProxy;
        // A failed ASSERT returns from this lambda alone; edit() still saves and ends the pass.
        ASSERT_EQ(rows.size(), 2u);
        for (auto& row : rows) {
            EXPECT_EQ(row.isChecked(), -1);
            row.setIsChecked(row.displayName() == "Rare" ? 1 : 0);
        }
        // Typing an existing name ticks its row instead of adding one.
        control(6).text = "Rare";
        tab_->addCheckboxListItem(7);
        EXPECT_EQ(rows.size(), 2u);
        proxies = {rows[0].proxy, rows[1].proxy};
    });
    // "Rare" was on movie 0 and "Boxed" on movies 0 and 1; ticking one row and unticking the other
    // makes all three movies equal, including movie 2, which had neither.
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(valueOf(i, 6), "Rare") << i;
    // The rows are the document's multiple-edit proxies: undecided, begun, applied to the three movies, ended.
    for (const platform::ObjectPtr& proxy : proxies) {
        auto& fake = dynamic_cast<FakeCheckProxy&>(*proxy);
        EXPECT_TRUE(fake.multiple);
        EXPECT_EQ(fake.calls, (std::vector<std::string>{"reset", "begin", "apply 3", "end"})) << fake.name;
    }
    // A single edit's rows hold the edited movie from their begin.
    edit({1}, false, [&] {
        auto& rows = tab_->userDefinedFields()[6].itemProxy;
        // No movie links "Boxed" any more, yet its row remains: unticking removes the link, not
        // the item from the field's list.
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0].displayName(), "Rare");  // ticked first
        EXPECT_EQ(rows[0].isChecked(), 1);
        EXPECT_EQ(rows[1].isChecked(), 0);
        // Read inside the pass, before saving, so the recorded calls stop at begin.
        EXPECT_EQ(dynamic_cast<FakeCheckProxy&>(*rows[1].proxy).calls, (std::vector<std::string>{"select 1", "begin"}));
    });
}

}  // namespace
}  // namespace trovex::pickliststest
