// What the edit window shows in its number boxes, typed back unchanged, is stored as the same value, under the C
// library, ICU and Qt of each locale as the program takes them at its start; a decimal left as shown is never written.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QLocale>
#include <QtTest/QTest>

#include <cstdlib>
#include <fstream>
#include <string>

#include "EditWindowFixture.h"
#include "InputMethodTyping.h"
#include "core/model/CBString.h"
#include "core/model/CBUserDefinedFields.h"
#include "core/model/CBUserDefinedValue.h"
#include "core/model/transformers/CBValueTransformers.h"
#include "core/picklists/CBUserDefinedTabModel.h"
#include "platform/NumberText.h"
#include "support/CommaLocale.h"
#include "ui/editing/CBEditControls.h"

namespace trovex::ui {
namespace {

// The locales whose forms are checked: their own grouping (".", blanks, an apostrophe, India's groups of two), their
// decimal signs and Egypt's Arabic-Indic digits.
constexpr const char* kLocales[] = {"de_DE", "fr_FR", "de_CH", "en_IN", "tr_TR", "ja_JP", "sv_SE", "ar_EG"};

class NumbersReadBackTest : public EditWindowTest {
protected:
    void SetUp() override {
        if (testsupport::underLocale().empty()) GTEST_SKIP() << "runs under each locale: NumbersReadBackLocales";
        EditWindowTest::SetUp();
        // Qt reads the same environment as the C library and ICU.
        ASSERT_EQ(QLocale().name().toStdString(), testsupport::underLocale());
        platform::ManagedObjectContext& context = *document_->managedObjectContext();
        auto key = CBUserDefinedField::generateMetaKey(context);
        ASSERT_TRUE(key);
        auto& fields = delegate_.userDefinedFields();
        decimal_ = fields.addUserDefinedField(*key, "Gewicht", 3, "1", fields.count(), context);
        ASSERT_TRUE(decimal_ && document_->saveDocument());
        index_ = movieAt(1)->valueForKey("Index").integerValue();
    }
    std::string query(const std::string& sql) const {
        return testsupport::sqliteQuery(*document_->fileURL() + "/" + document_->storeFileName(), sql);
    }
    // The movie's purchase price as the save wrote it to the store file.
    std::string storedPrice() const {
        std::string price = query(uitest::movieRows("PurchasePrice") + " AND \"Index\" = " + std::to_string(index_));
        while (!price.empty() && price.back() == '\n') price.pop_back();
        return price;
    }
    // The movie's user-defined decimal as the save wrote it to the store file.
    std::string storedDecimal() const {
        std::string zipped =
            query(uitest::movieRows("userDefinedValuesXML") + " AND \"Index\" = " + std::to_string(index_));
        while (!zipped.empty() && zipped.back() == '\n') zipped.pop_back();
        const std::optional<std::string> values = CBString::unzippedString(zipped);
        if (!values) return "-";
        const std::string key = decimal_->metaKey();
        const size_t at = values->find(key);
        const size_t value = at == std::string::npos ? at : values->find("<value", at);
        if (value == std::string::npos) return "-";
        const size_t start = values->find('>', value), end = values->find('<', start);
        return start == std::string::npos || end == std::string::npos ? "-"
                                                                      : values->substr(start + 1, end - start - 1);
    }
    CBEditItemWindow* openMovie() {
        selectRows({1});
        return openWith("Edit…");
    }
    QLineEdit* decimalBox(CBEditItemWindow* edit) {
        CBUserDefinedTabViewItem* udf = edit->udfTab();
        if (!udf || !udf->model()) return nullptr;
        for (const CBUserDefinedControlRecord& record : udf->model()->userDefinedFields())
            if (record.field == decimal_) return qobject_cast<QLineEdit*>(udf->controlsForTag(record.tag)->control);
        return nullptr;
    }
    // Types the text into the box as a person does, the box emptied first.
    static void typeInto(QLineEdit* box, const std::string& text) {
        box->clear();
        box->setFocus();
        uitest::typeWithInputMethod(box, QString::fromStdString(text));
        ASSERT_EQ(box->text().toStdString(), text);
    }
    void ok(CBEditItemWindow* edit) {
        showTab(edit, "tabMain");
        const size_t alerts = messages_.alerts().size();
        click(edit, "okButton");
        ASSERT_EQ(messages_.alerts().size(), alerts) << messages_.alerts().back().message;
        ASSERT_FALSE(document_->editController());
    }
    // A line of the table of shown and stored forms, in the file TROVEX_NUMBERS_TABLE names when it is set.
    static void note(const std::string& box, double value, const std::string& shown, const std::string& stored) {
        const char* path = std::getenv("TROVEX_NUMBERS_TABLE");
        if (!path) return;
        std::ofstream(path, std::ios::app) << testsupport::underLocale() << "|" << box << "|"
                                           << platform::fixedText(value, 1) << "|" << shown << "|" << stored << "\n";
    }

    std::shared_ptr<CBUserDefinedField> decimal_;
    int64_t index_ = 0;
};

// A price and a user-defined decimal typed in plain digits are stored; the boxes then show them in the locale's form
// ("1.234,50", "1 234,5", "١٬٢٣٤٫٥٠"), and that text typed back unchanged stores the same value.
TEST_F(NumbersReadBackTest, WhatTheBoxesShowTypedBackIsTheSameValue) {
    for (const auto& [value, plain] : {std::pair{1234.5, "1234.5"}, std::pair{1500.0, "1500"}}) {
        SCOPED_TRACE(plain);
        CBEditItemWindow* edit = openMovie();
        ASSERT_TRUE(edit);
        showTab(edit, "tabPersonal");
        auto* price = control<QLineEdit>(edit, "purchasePriceTextField");
        QLineEdit* decimal = decimalBox(edit);
        ASSERT_TRUE(price && decimal);
        typeInto(price, plain);
        showTab(edit, "udfTab");
        typeInto(decimal, plain);
        ok(edit);
        const std::string price1 = storedPrice(), decimal1 = storedDecimal();
        EXPECT_DOUBLE_EQ(platform::doubleFromText(price1), value);
        EXPECT_DOUBLE_EQ(platform::doubleFromText(decimal1), value);

        edit = openMovie();
        ASSERT_TRUE(edit);
        showTab(edit, "tabPersonal");
        price = control<QLineEdit>(edit, "purchasePriceTextField");
        decimal = decimalBox(edit);
        ASSERT_TRUE(price && decimal);
        const std::string shownPrice = price->text().toStdString(), shownDecimal = decimal->text().toStdString();
        EXPECT_EQ(shownPrice, CBValueTransformers::amountText(value));
        EXPECT_EQ(shownDecimal, CBUserDefinedTabModel::formatDecimal(value));
        typeInto(price, shownPrice);
        showTab(edit, "udfTab");
        typeInto(decimal, shownDecimal);
        ok(edit);
        EXPECT_EQ(storedPrice(), price1);
        EXPECT_EQ(storedDecimal(), decimal1);
        note("price box", value, shownPrice, storedPrice());
        note("user-defined decimal", value, shownDecimal, storedDecimal());
    }
}

// A user-defined decimal with more fraction digits than its box shows ("0,12" for 0.125) keeps them when the edit
// window is opened again and OK pressed without touching it; a value typed anew in the shown form is stored as typed.
TEST_F(NumbersReadBackTest, AnOKThatTouchedNothingKeepsEveryFractionDigit) {
    const std::string typed = CBValueTransformers::decimalText(0.125);
    CBEditItemWindow* edit = openMovie();
    ASSERT_TRUE(edit);
    showTab(edit, "udfTab");
    QLineEdit* decimal = decimalBox(edit);
    ASSERT_TRUE(decimal);
    typeInto(decimal, typed);
    ok(edit);
    EXPECT_EQ(storedDecimal(), "0.125");

    edit = openMovie();
    ASSERT_TRUE(edit);
    decimal = decimalBox(edit);
    ASSERT_TRUE(decimal);
    EXPECT_EQ(decimal->text().toStdString(), CBValueTransformers::flooredDecimalText(0.125));
    ok(edit);
    EXPECT_EQ(storedDecimal(), "0.125");
}

// An amount typed with three decimals ("12,345" in Germany, "12.345" in Japan) is kept in whole cents, as the box
// then shows it and as the movie's file and cloud forms carry it: what the box stores, every file gives back unchanged.
TEST_F(NumbersReadBackTest, AnAmountWithThreeDecimalsIsKeptAsTheFilesCarryIt) {
    CBEditItemWindow* edit = openMovie();
    ASSERT_TRUE(edit);
    showTab(edit, "tabPersonal");
    auto* value = control<QLineEdit>(edit, "currentValueTextField");
    ASSERT_TRUE(value);
    typeInto(value, CBValueTransformers::decimalText(12.345));
    ok(edit);
    const std::string stored =
        testsupport::sqliteQuery(*document_->fileURL() + "/" + document_->storeFileName(),
                                 uitest::movieRows("CurrentValue") + " AND \"Index\" = " + std::to_string(index_));
    EXPECT_EQ(stored, "12.35\n");

    edit = openMovie();
    ASSERT_TRUE(edit);
    showTab(edit, "tabPersonal");
    value = control<QLineEdit>(edit, "currentValueTextField");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->text().toStdString(), CBValueTransformers::amountText(12.35));
    ok(edit);
    std::string file, cloud;
    movieAt(1)->exportXMLToString(file, false);
    movieAt(1)->exportConnectXMLToString(cloud);
    EXPECT_NE(file.find("<currentvaluefloat>12.35</currentvaluefloat>"), std::string::npos) << file;
    EXPECT_NE(cloud.find("<currentvalue>12.35</currentvalue>"), std::string::npos) << cloud;
}

TEST(NumbersReadBackLocales, EachLocaleReadsBackWhatItShows) {
    for (const char* locale : kLocales) {
        SCOPED_TRACE(locale);
        testsupport::runUnderLocale(locale, "NumbersReadBackTest.*");
        if (::testing::Test::IsSkipped()) return;
    }
}

}  // namespace
}  // namespace trovex::ui
