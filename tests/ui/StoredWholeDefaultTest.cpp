// A whole-number field whose default an earlier field designer kept as it was typed ("1.500", "12 kg"): a movie
// added with Items > Add Manually gets what the edit window's whole-number box makes of that text in the person's
// locale, or no value where the box would refuse it; never the number its first digits make. The designer still
// shows the stored text as it is and keeps it when closed untouched. Each locale runs in a child under its C
// library, ICU and Qt, and the store is read back with sqlite3.
#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTableWidget>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "EditWindowFixture.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/model/CBString.h"
#include "core/model/CBUserDefinedFields.h"
#include "support/CommaLocale.h"
#include "support/StoreQuery.h"
#include "ui/picklists/CBFieldsAndCollectionsCommands.h"

namespace trovex::ui {
namespace {

// A default as the earlier designer stored it, the locale it is read under (nullptr: every locale) and the value a
// new movie gets ("-" for none).
struct StoredWholeDefault {
    const char* locale;
    const char* text;
    const char* value;
};

constexpr StoredWholeDefault kStoredWholeDefaults[] = {
    {"de_DE", "1.500", "1500"}, {"en_US", "1,500", "1500"}, {"en_US", "1.500", "-"},
    {nullptr, "12 kg", "-"},    {nullptr, "42", "42"},      {nullptr, "-7", "-7"},
};

constexpr const char* kStoredWholeDefaultLocales[] = {"de_DE", "en_US"};

class StoredWholeDefaultTest : public EditWindowTest {
protected:
    void SetUp() override {
        if (testsupport::underLocale().empty()) GTEST_SKIP() << "runs under each locale: StoredWholeDefaultLocales";
        // The designer's command, before the main window makes its menus.
        CBFieldsAndCollectionsCommands::install();
        EditWindowTest::SetUp();
        ASSERT_EQ(QLocale().name().toStdString(), testsupport::underLocale());
    }
    void TearDown() override {
        // Skipped before anything was opened (and, first in a run, before there is an application to wait in).
        if (testsupport::underLocale().empty()) return;
        CBSubsystemSeams::shared().windowCommands.clear();
        EditWindowTest::TearDown();
    }
    std::string store() const { return *document_->fileURL() + "/" + document_->storeFileName(); }
    // The value of the field the movie titled so has in the saved store ("-" for none).
    std::string storedValue(const std::string& title, const CBUserDefinedField& field) const {
        std::vector<std::string> rows = testsupport::sqliteRows(
            store(), uitest::movieRows("coalesce(userDefinedValuesXML, '')") + " AND Title = '" + title + "'");
        if (rows.size() != 1) return "no movie";
        const std::optional<std::string> values = CBString::unzippedString(rows.front());
        if (!values) return "-";
        const size_t at = values->find(field.metaKey());
        if (at == std::string::npos) return "-";
        const size_t end = values->find("</userdefinedvalue>", at);
        const size_t value = values->find("<value>", at);
        if (value == std::string::npos || value > end) return "-";
        const size_t start = value + 7;
        return values->substr(start, values->find('<', start) - start);
    }
};

TEST_F(StoredWholeDefaultTest, ANewMovieGetsWhatTheWholeNumberBoxMakesOfAStoredDefault) {
    const std::string locale = testsupport::underLocale();
    platform::ManagedObjectContext& context = *document_->managedObjectContext();
    auto& fields = delegate_.userDefinedFields();
    std::vector<std::pair<StoredWholeDefault, std::shared_ptr<CBUserDefinedField>>> cases;
    for (const StoredWholeDefault& row : kStoredWholeDefaults) {
        if (row.locale && locale != row.locale) continue;
        auto key = CBUserDefinedField::generateMetaKey(context);
        ASSERT_TRUE(key);
        auto field =
            fields.addUserDefinedField(*key, "Parts " + std::to_string(cases.size()), 2, "1", fields.count(), context);
        ASSERT_TRUE(field);
        field->setDefaultValue(row.text);
        cases.emplace_back(row, field);
    }
    ASSERT_TRUE(document_->saveDocument());

    CBEditItemWindow* edit = openWith(QStringLiteral("Add Manually…"));
    ASSERT_TRUE(uitest::pumpUntil([&] { return (edit = editWindow()) && edit->window()->isVisible(); }));
    auto* title = control<QLineEdit>(edit, "titleField");
    ASSERT_TRUE(title);
    retype(title, QStringLiteral("Defaulted"));
    click(edit, "okButton");
    ASSERT_TRUE(uitest::pumpUntil([&] { return !editWindow(); }));
    for (const auto& [row, field] : cases)
        EXPECT_EQ(storedValue("Defaulted", *field), row.value) << locale << ": \"" << row.text << "\"";

    // Edit > Manage User Defined Fields shows each stored default as it is, and OK on it untouched keeps it.
    uitest::answerNextModal<QWidget>([&](QWidget* designer) {
        auto* table = designer->findChild<QTableWidget*>(QStringLiteral("fieldDefinitions"));
        ASSERT_TRUE(table);
        for (const auto& [row, field] : cases) {
            const QList<QTableWidgetItem*> named =
                table->findItems(QString::fromStdString(field->fieldName()), Qt::MatchExactly);
            ASSERT_EQ(named.size(), 1);
            EXPECT_EQ(table->item(named.front()->row(), 2)->text().toStdString(), row.text);
        }
        designer->findChild<QPushButton*>(QStringLiteral("OKClicked"))->click();
    });
    window_->actionNamed(QStringLiteral("Manage User Defined Fields…"))->trigger();
    for (const auto& [row, field] : cases)
        EXPECT_EQ(testsupport::sqliteRows(
                      store(), "SELECT DefaultValue FROM UserDefinedField WHERE MetaKey = '" + field->metaKey() + "'"),
                  std::vector<std::string>{row.text});
}

TEST(StoredWholeDefaultLocales, EachLocaleReadsAStoredDefaultAsItsWholeNumberBox) {
    for (const char* locale : kStoredWholeDefaultLocales) {
        SCOPED_TRACE(locale);
        testsupport::runUnderLocale(locale, "StoredWholeDefaultTest.*");
        if (::testing::Test::IsSkipped()) return;
    }
}

}  // namespace
}  // namespace trovex::ui
