// The box-set panel's price boxes in Edit Pick Lists, opened from the main window's Edit menu: a price is read as
// the person typed it, and one the box set cannot keep as typed is refused with its box named.
#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <functional>
#include <string>
#include <vector>

#include "core/document/CBSubsystemSeams.h"
#include "core/model/CBItem.h"
#include "core/moviemodel/CBBoxset.h"
#include "platform/store/ManagedObjectContext.h"
#include "support/LocaleScope.h"
#include "support/ScriptedMessageService.h"
#include "ui/InputMethodTyping.h"
#include "ui/PickListsWindowTest.h"
#include "ui/UiTestSupport.h"
#include "ui/picklists/CBLookupItemListWindow.h"

namespace trovex::ui {
namespace {

using platform::Value;

class BoxSetPricesWindowTest : public PickListsWindowTest {
protected:
    // The main window learns at its opening which commands wait for their windows.
    // The menu command opens the pick lists on the application's main database.
    void SetUp() override {
        installPickListWindows();
        ASSERT_NO_FATAL_FAILURE(PickListsWindowTest::SetUp());
        CBApplication::shared().addDocument(document_);
        ASSERT_EQ(CBApplication::shared().mainWindowDocument(), document_.get());
    }
    void TearDown() override {
        if (document_) CBApplication::shared().removeDocument(document_.get());
        PickListsWindowTest::TearDown();
        removePickListWindows();
    }

    // The box set's prices and name as the saved store holds them: "purchase|current|name", "-" for no price.
    std::string storedPrices() const {
        return uitest::sqlite(*document_->documentStoreURLFromPath(document_->fileURL()),
                              "SELECT coalesce(b.PurchasePrice, '-') || '|' || coalesce(b.CurrentValue, '-') || '|' "
                              "|| n.DisplayName FROM Item b JOIN Item n ON n._pk = b._to_Delegate WHERE b._entity = "
                              "(SELECT number FROM _entities WHERE name = 'Boxset')");
    }

    testsupport::ScriptedMessageService messages_;
};

// The panel shown over the manager; a closed one may wait for its deletion, hidden.
QDialog* shownPanel(QWidget* manager) {
    for (QDialog* panel : manager->findChildren<QDialog*>(QStringLiteral("boxsetPanel")))
        if (panel->isVisible()) return panel;
    return nullptr;
}

// The value's row in the manager's table, selected, and its panel opened with Edit.
QDialog* editRow(QWidget* manager, const QString& name) {
    auto* table = manager->findChild<QTableView*>(QStringLiteral("mainTableView"));
    for (int row = 0; row < table->model()->rowCount(); ++row) {
        if (table->model()->index(row, 2).data().toString() != name) continue;
        table->selectionModel()->select(table->model()->index(row, 0),
                                        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        manager->findChild<QPushButton*>(QStringLiteral("editButton"))->click();
        return shownPanel(manager);
    }
    ADD_FAILURE() << "no row " << name.toStdString();
    return nullptr;
}

QPushButton* panelButton(QDialog* panel, const QString& text) {
    for (QPushButton* button : panel->findChildren<QPushButton*>())
        if (button->text() == text) return button;
    ADD_FAILURE() << "no button " << text.toStdString();
    return nullptr;
}

// A price typed in a box of the box-set panel is stored as the person meant it at OK ("0.500" is half a unit where
// the locale writes "0.5"; "-0.00" is 0; a blank box is no price). A price the box set cannot keep as typed (too
// long to hold, a separator out of place, a first group of more than three digits, negative, no amount at all) is
// refused at OK and at Next with the box named: the panel stays open on its prices tab, nothing of the panel is
// stored, and Cancel then takes back every change made in it.
TEST_F(BoxSetPricesWindowTest, APriceIsStoredAsTypedOrRefusedWithItsBoxNamed) {
    const testsupport::LocaleScope locale("en_US");
    {
        auto set = CBItem::objectWithEntityName("Boxset", "DisplayName", Value("Harbour Trilogy"),
                                                document_->managedObjectContext().get(), false);
        ASSERT_TRUE(dynamic_cast<CBBoxset*>(set.get()));
        set->setValueForKey(Value(12.5), "PurchasePrice");
        set->setValueForKey(Value(20.0), "CurrentValue");
        ASSERT_TRUE(document_->saveDocument());
    }
    ASSERT_EQ(storedPrices(), "12.5|20.0|Harbour Trilogy\n");

    const std::string tooLong = "1" + std::string(400, '0');
    struct Case {
        const char* name;
        const char* box;  // null: nothing typed
        std::string typed;
        const char* button;
        std::string refusal;  // empty: taken
        const char* stored;
    };
    const Case cases[] = {
        {"a separator out of place", "boxsetPurchasePrice", "1.5,000", "OK",
         "Purchase Price: \"1.5,000\" is not an amount.", "12.5|20.0"},
        {"too long to hold, at Next", "boxsetCurrentValue", tooLong, "Next",
         "Current Value: \"" + tooLong + "\" is too large to be an amount.", "12.5|20.0"},
        {"a group of two digits", "boxsetCurrentValue", "1,23,456", "OK",
         "Current Value: \"1,23,456\" is not an amount.", "12.5|20.0"},
        {"negative", "boxsetPurchasePrice", "-12.50", "OK",
         "Purchase Price: \"-12.50\" is negative; it must be 0 or more.", "12.5|20.0"},
        {"the decimal point before three digits", "boxsetPurchasePrice", "0.500", "OK", "", "0.5|20.0"},
        {"grouped thousands and three decimals, kept in cents", "boxsetCurrentValue", "1,234.567", "OK", "",
         "0.5|1234.57"},
        {"a first group of more than three digits", "boxsetPurchasePrice", "143299,999", "OK",
         "Purchase Price: \"143299,999\" is not an amount.", "0.5|1234.57"},
        {"a zero typed with a minus", "boxsetPurchasePrice", "-0.00", "OK", "", "0.0|1234.57"},
        {"blank", "boxsetPurchasePrice", "", "OK", "", "-|1234.57"},
        // The boxes show "0.00" and "1234.57"; left alone, they keep what is stored.
        {"nothing typed", nullptr, "", "OK", "", "-|1234.57"},
        {"a decimal comma", "boxsetCurrentValue", "7,5", "OK", "", "-|7.5"},
        // A text that is no amount never deletes a price: digits of a script the locale does not write, no digit at
        // all, a numeral that is no digit, a letter that is no currency's.
        {"digits of another script", "boxsetCurrentValue", "\u0967\u0968", "OK",
         "Current Value: \"\u0967\u0968\" has a digit other than 0 to 9.", "-|7.5"},
        {"no digit at all", "boxsetCurrentValue", "abc", "Next", "Current Value: \"abc\" is not an amount.", "-|7.5"},
        {"a fraction", "boxsetCurrentValue", "12\u00bd", "OK",
         "Current Value: \"12\u00bd\" has a numeral other than the digits 0 to 9.", "-|7.5"},
        {"a letter O for a zero", "boxsetCurrentValue", "1O", "OK", "Current Value: \"1O\" is not an amount.", "-|7.5"},
        {"a currency's code", "boxsetPurchasePrice", "12 SEK", "OK", "", "12.0|7.5"},
    };

    bool ran = false;
    auto typeInPanel = [&](QWidget* manager) {
        auto* kinds = manager->findChild<QListWidget*>(QStringLiteral("otherFieldsTable"));
        auto* favourites = manager->findChild<QListWidget*>(QStringLiteral("mainFieldsTable"));
        QList<QListWidgetItem*> found = favourites->findItems(QStringLiteral("Box Set"), Qt::MatchExactly);
        if (found.isEmpty()) found = kinds->findItems(QStringLiteral("Box Set"), Qt::MatchExactly);
        ASSERT_FALSE(found.isEmpty());
        found.front()->listWidget()->setCurrentItem(found.front());

        bool shot = false;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            QDialog* panel = editRow(manager, QStringLiteral("Harbour Trilogy"));
            ASSERT_TRUE(panel);
            const bool refused = !c.refusal.empty();
            if (refused) {
                // A change the panel writes at once, which the refusal must leave to Cancel.
                QLineEdit* name = panel->findChild<QLineEdit*>(QStringLiteral("DisplayName"));
                ASSERT_TRUE(name);
                name->setText(QStringLiteral("Harbour Trilogy Renamed"));
                emit name->editingFinished();
                messages_.answerAlert(0);
            }
            QLineEdit* box = c.box ? panel->findChild<QLineEdit*>(QString::fromUtf8(c.box)) : nullptr;
            if (c.box) {
                ASSERT_TRUE(box);
                box->setFocus();
                box->selectAll();
                QTest::keyClick(box, Qt::Key_Backspace);
                uitest::typeWithInputMethod(box, QString::fromStdString(c.typed));
            }
            const size_t alerts = messages_.alerts().size();
            panelButton(panel, QString::fromUtf8(c.button))->click();
            EXPECT_EQ(storedPrices(), std::string(c.stored) + "|Harbour Trilogy\n");
            if (!refused) {
                EXPECT_EQ(messages_.alerts().size(), alerts);
                EXPECT_FALSE(shownPanel(manager));
                continue;
            }
            ASSERT_EQ(messages_.alerts().size(), alerts + 1);
            EXPECT_EQ(messages_.alerts().back().message, c.refusal);
            ASSERT_EQ(shownPanel(manager), panel);
            EXPECT_EQ(panel->findChild<QTabWidget*>()->currentIndex(), 1);
            ASSERT_TRUE(box);
            EXPECT_EQ(box->text().toStdString(), c.typed);
            EXPECT_EQ(panel->findChild<QLineEdit*>(QStringLiteral("DisplayName"))->text(),
                      QStringLiteral("Harbour Trilogy Renamed"));
            if (!shot) uitest::saveScreenshot(panel, "pick-lists-boxset-price-refused");
            shot = true;
            panelButton(panel, QStringLiteral("Cancel"))->click();
            EXPECT_FALSE(shownPanel(manager));
            auto* table = manager->findChild<QTableView*>(QStringLiteral("mainTableView"));
            EXPECT_FALSE(table->model()
                             ->match(table->model()->index(0, 2), Qt::DisplayRole, QStringLiteral("Harbour Trilogy"), 1,
                                     Qt::MatchExactly)
                             .isEmpty());
        }
    };
    uitest::answerNextModal<QWidget>([&](QWidget* manager) {
        ran = true;
        typeInPanel(manager);
        // Closed whatever failed above, so that the window's modal loop ends.
        if (QDialog* panel = shownPanel(manager)) panelButton(panel, QStringLiteral("Cancel"))->click();
        manager->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
    });
    window_->actionNamed(QStringLiteral("Edit Pick Lists…"))->trigger();
    EXPECT_TRUE(ran);
    EXPECT_EQ(storedPrices(), "12.0|7.5|Harbour Trilogy\n");
}

// The main list and the details are read again after the manager's OK only when it changed something: closed
// with nothing changed, the main window is left as it is.
TEST_F(BoxSetPricesWindowTest, OKReloadsTheMainListOnlyWhenTheManagerChangedSomething) {
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    const std::function<void()> reload = seams.reloadOutlineView;
    int reloads = 0;
    seams.reloadOutlineView = [&] {
        ++reloads;
        if (reload) reload();
    };
    struct Case {
        const char* name;
        bool rename;
        int reloads;
    };
    for (const Case& c : {Case{"nothing changed", false, 0}, Case{"a value renamed", true, 1}}) {
        SCOPED_TRACE(c.name);
        reloads = 0;
        bool ran = false;
        uitest::answerNextModal<QWidget>([&](QWidget* manager) {
            ran = true;
            if (c.rename) {
                auto set = CBItem::objectWithEntityName("Boxset", "DisplayName", Value("Harbour Trilogy"),
                                                        document_->managedObjectContext().get(), false);
                ASSERT_TRUE(set);
                set->setValueForKey(Value("Harbour Quartet"), "DisplayName");
            }
            manager->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
        });
        window_->actionNamed(QStringLiteral("Edit Pick Lists…"))->trigger();
        EXPECT_TRUE(ran);
        EXPECT_EQ(reloads, c.reloads);
    }
    seams.reloadOutlineView = reload;
    EXPECT_EQ(storedPrices(), "-|-|Harbour Quartet\n");
}

}  // namespace
}  // namespace trovex::ui
