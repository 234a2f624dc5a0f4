#include <memory>

#include "FieldsTestSupport.h"
#include "core/model/CBUserDefinedField.h"
#include "core/model/CBUserDefinedValue.h"
#include "core/picklists/CBUserDefinedTabModel.h"

namespace trovex::pickliststest {
namespace {

using platform::Value;

class UserDefinedTabTest : public FieldsTest {
protected:
    void SetUp() override {
        FieldsTest::SetUp();
        for (const char* title : {"Alien", "Brazil", "Casablanca"}) movies_.push_back(addMovie(title));
        const char* names[] = {"Notes", "Mood", "Discs", "Price", "Seen", "Bought", "Tags"};
        for (int32_t type = 0; type <= 6; ++type) {
            auto key = CBUserDefinedField::generateMetaKey(context());
            fields_.push_back(
                delegate_.userDefinedFields().addUserDefinedField(*key, names[type], type, "1", type, context()));
        }
        save();
        tab_ = std::make_unique<CBUserDefinedTabModel>(document());
        tab_->showUserDefinedFields();
    }
    CBUserDefinedControlState& control(int32_t type) {
        return tab_->userDefinedFields()[static_cast<size_t>(type)].control;
    }
    std::string valueOf(size_t movie, int32_t type) {
        CBUserDefinedValue* value = movies_[movie]->getUserDefinedValueForField(*fields_[static_cast<size_t>(type)]);
        return value ? value->stringValue() : "-";
    }
    // One pass of the edit window over the movies.
    void edit(const std::vector<size_t>& which, bool multiple, const std::function<void()>& input) {
        std::vector<CBCollectible*> items;
        for (size_t i : which) items.push_back(movies_[i].get());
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
    EXPECT_EQ(tab_->findUserDefinedControlByTag(3)->field, fields_[2]);
    EXPECT_EQ(tab_->findUserDefinedControlByTag(8), nullptr);
    EXPECT_EQ(CBUserDefinedTabModel::userDefinedTitle(), "User Defined");
    struct Case {
        double value;
        const char* shown;
    };
    for (const Case& c : {Case{2.999, "2.99"}, Case{12.5, "12.5"}, Case{3, "3"}, Case{-1.005, "-1.01"}})
        EXPECT_EQ(CBUserDefinedTabModel::formatDecimal(c.value), c.shown) << c.value;
    EXPECT_EQ(CBUserDefinedTabModel::readDecimal("1,234.5"), 1234.5);
    EXPECT_FALSE(CBUserDefinedTabModel::readDecimal("abc"));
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
        EXPECT_EQ(control(3).text, "2999.99");
        EXPECT_EQ(control(5).year, "2001");
        EXPECT_EQ(control(5).month, "6");
        EXPECT_EQ(control(5).day, "5");
        ASSERT_EQ(tab_->userDefinedFields()[6].itemProxy.size(), 1u);
        EXPECT_EQ(tab_->userDefinedFields()[6].itemProxy[0].isChecked, 1);
        // Erasing clears: text, decimal, date; the row unticked.
        control(0).text = "";
        control(3).text = "";
        control(5).year = control(5).month = control(5).day = "";
        tab_->userDefinedFields()[6].itemProxy[0].isChecked = 0;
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
        control(0).clearMultipleValues = true;
        control(4).checkState = 1;
    });
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(valueOf(i, 0), "-") << i;
        EXPECT_EQ(valueOf(i, 4), "1") << i;
    }
}

TEST_F(UserDefinedTabTest, MultipleEditOfACheckboxListAddsAndRemovesValuesInEveryMovie) {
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
        ASSERT_EQ(rows.size(), 2u);
        for (auto& row : rows) {
            EXPECT_EQ(row.isChecked, -1);
            row.isChecked = row.displayName == "Rare" ? 1 : 0;
        }
        // Typing an existing name ticks its row instead of adding one.
        control(6).text = "Rare";
        tab_->addCheckboxListItem(7);
        EXPECT_EQ(rows.size(), 2u);
    });
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(valueOf(i, 6), "Rare") << i;
}

}  // namespace
}  // namespace trovex::pickliststest
