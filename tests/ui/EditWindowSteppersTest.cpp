#include <gtest/gtest.h>

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QtTest/QTest>

#include <string>
#include <vector>

#include "EditWindowFixture.h"
#include "UiTestSupport.h"
#include "core/model/CBUserDefinedField.h"
#include "core/model/CBUserDefinedFields.h"
#include "core/model/CBUserDefinedValue.h"
#include "core/moviemodel/CBMovie.h"
#include "core/picklists/CBUserDefinedTabModel.h"
#include "platform/store/ManagedObjectContext.h"
#include "support/LocaleScope.h"
#include "support/TestFiles.h"
#include "ui/CBStepper.h"
#include "ui/editing/CBClearableTextIntField.h"
#include "ui/editing/CBEditItemWindow.h"
#include "ui/editing/CBEpisodesTable.h"
#include "ui/picklists/CBUserDefinedTabViewItem.h"

namespace trovex::ui {
namespace {

using platform::Value;

// The steppers beside the whole-number fields, clicked on their arrows as a person does; what they set is read
// back from the saved store.
class EditWindowSteppersTest : public EditWindowTest {
protected:
    std::string query(const std::string& sql) const {
        return testsupport::sqliteQuery(*document_->fileURL() + "/" + document_->storeFileName(), sql);
    }
    static std::string quoted(const std::string& text) {
        std::string out = "'";
        for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
        return out + "'";
    }
    // The stored columns of the movies titled so, one line each in the order given.
    std::string stored(const std::vector<std::string>& titles, const std::string& columns) const {
        std::string lines;
        for (const std::string& title : titles)
            lines += query(uitest::movieRows(columns) + " AND Title = " + quoted(title));
        return lines;
    }
    CBStepper* stepper(CBEditItemWindow* edit, const char* name) {
        auto* found = edit->window()->findChild<CBStepper*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    void press(CBEditItemWindow* edit, const char* name) {
        auto* button = edit->window()->findChild<QPushButton*>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // A click on the stepper's up or down arrow, where its style draws it.
    static void clickArrow(CBStepper* stepper, bool up, int times = 1) {
        QStyleOptionSpinBox option;
        option.initFrom(stepper);
        option.frame = true;
        option.buttonSymbols = QAbstractSpinBox::UpDownArrows;
        option.subControls =
            QStyle::SC_SpinBoxFrame | QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown | QStyle::SC_SpinBoxEditField;
        const QRect arrow = stepper->style()->subControlRect(
            QStyle::CC_SpinBox, &option, up ? QStyle::SC_SpinBoxUp : QStyle::SC_SpinBoxDown, stepper);
        ASSERT_FALSE(arrow.isEmpty());
        for (int i = 0; i < times; ++i) QTest::mouseClick(stepper, Qt::LeftButton, {}, arrow.center());
    }
};

// In a single edit each stepper steps its field as the arrow keys do, from what the field shows (an empty field
// from 0, a typed number from that number, grouped as the locale groups it), never below 0; the field shows every step
// and OK stores the numbers.
TEST_F(EditWindowSteppersTest, ASingleEditStepsEachFieldAndOKStoresIt) {
    const testsupport::LocaleScope locale("en_US");
    CBMovie* movie = movieAt(1);
    ASSERT_TRUE(movie);
    movie->setValueForKey(Value(), "RunningTime");
    ASSERT_TRUE(document_->saveDocument());
    const std::string title = movie->title();
    selectRows({1});
    CBEditItemWindow* edit = openWith("Edit…");
    ASSERT_TRUE(edit);

    struct Case {
        const char* tab;
        const char* field;
        const char* stepper;
        const char* typed;  // null: as the movie has it
        int ups;
        int downs;
        const char* shown;
    };
    const Case cases[] = {
        {"tabPersonal", "indexField", "indexStepper",
         "\xC2\xA0"
         "900",
         2, 1, "901"},                                                              // a pasted no-break space
        {"tabPersonal", "quantityField", "quantityStepper", "1", 0, 3, "0"},        // stops at 0
        {"tabMain", "runningTimeField", "runningTimeStepper", nullptr, 1, 0, "1"},  // none yet: from 0
        {"tabEdition", "chaptersField", "chaptersStepper", "1,200", 1, 0, "1201"},  // grouped as the locale groups
        {"tabEdition", "chaptersField", "chaptersStepper", "12", 0, 1, "11"},
    };
    for (const Case& c : cases) {
        showTab(edit, c.tab);
        auto* field = control<CBClearableTextIntField>(edit, c.field);
        CBStepper* arrows = stepper(edit, c.stepper);
        ASSERT_TRUE(field && arrows);
        EXPECT_EQ(arrows->parentWidget(), field->parentWidget()) << c.stepper;  // beside its field
        if (c.typed) retype(field, QString::fromUtf8(c.typed));
        if (!c.typed) {
            EXPECT_EQ(field->text(), QString()) << c.field;
        }
        clickArrow(arrows, true, c.ups);
        clickArrow(arrows, false, c.downs);
        EXPECT_EQ(field->text(), QString::fromLatin1(c.shown)) << c.field;
    }
    showTab(edit, "tabPersonal");
    uitest::saveScreenshot(edit->window(), "edit-single-steppers");
    click(edit, "okButton");
    ASSERT_FALSE(document_->editController());
    EXPECT_EQ(stored({title}, "\"Index\", Quantity, RunningTime, Chapters"), "901|0|1|11\n");
}

// In a multiple edit a stepped number goes to every movie, an emptied field steps from 0, a field in its clear
// state does not step (and still empties the number everywhere), and a field stepped down at 0 or left alone
// keeps each movie's own number.
TEST_F(EditWindowSteppersTest, AMultipleEditStoresASteppedNumberInEveryMovieAndLeavesTheRest) {
    std::vector<std::string> titles;
    for (int row : {0, 1, 2}) {
        CBMovie* movie = movieAt(row);
        ASSERT_TRUE(movie);
        titles.push_back(movie->title());
        movie->setValueForKey(Value(int64_t{90 + row}), "RunningTime");
        movie->setValueForKey(Value(int64_t{row}), "Chapters");
    }
    ASSERT_TRUE(document_->saveDocument());
    const std::string indexes = stored(titles, "\"Index\"");
    selectRows({0, 1, 2});
    CBEditItemWindow* edit = openWith("Edit Multiple…");
    ASSERT_TRUE(edit);

    // Quantity: two steps up from the 0 it starts with.
    showTab(edit, "tabPersonal");
    auto* quantity = control<CBClearableTextIntField>(edit, "quantityField");
    ASSERT_TRUE(quantity);
    EXPECT_EQ(quantity->text(), QStringLiteral("0"));
    clickArrow(stepper(edit, "quantityStepper"), true, 2);
    EXPECT_EQ(quantity->text(), QStringLiteral("2"));
    // Index: down at 0 stays 0, so every movie keeps its own.
    clickArrow(stepper(edit, "indexStepper"), false);
    EXPECT_EQ(control<QLineEdit>(edit, "indexField")->text(), QStringLiteral("0"));

    // Chapters: emptied by the person, then one step up.
    showTab(edit, "tabEdition");
    auto* chapters = control<CBClearableTextIntField>(edit, "chaptersField");
    ASSERT_TRUE(chapters);
    retype(chapters, QString());
    clickArrow(stepper(edit, "chaptersStepper"), true);
    EXPECT_EQ(chapters->text(), QStringLiteral("1"));

    // Running time: Delete puts it in the clear state, where the arrows do nothing, as the arrow keys do.
    showTab(edit, "tabMain");
    auto* running = control<CBClearableTextIntField>(edit, "runningTimeField");
    ASSERT_TRUE(running);
    QTest::keyClick(running, Qt::Key_Delete);
    ASSERT_TRUE(running->isClearMultipleValuesSet());
    clickArrow(stepper(edit, "runningTimeStepper"), true);
    QTest::keyClick(running, Qt::Key_Up);
    EXPECT_EQ(running->text(), QStringLiteral("0"));
    EXPECT_TRUE(running->isClearMultipleValuesSet());
    uitest::saveScreenshot(edit->window(), "edit-multiple-steppers");

    click(edit, "okButton");
    ASSERT_FALSE(document_->editController());
    EXPECT_EQ(stored(titles, "Quantity || ' ' || Chapters || ' ' || RunningTime"), "2 1 0\n2 1 0\n2 1 0\n");
    EXPECT_EQ(stored(titles, "\"Index\""), indexes);
}

// The arrows beside a user-defined whole number step from what the field shows, as the movie's steppers do: a number
// typed over the movie's own steps from the typed number, a blank field from 0, a negative number further down. A
// text that is no whole number, and the end of a whole number's range, are left as they are. OK stores the number
// shown.
TEST_F(EditWindowSteppersTest, AUserDefinedWholeNumberStepsFromWhatItsFieldShows) {
    platform::ManagedObjectContext& context = *document_->managedObjectContext();
    const std::optional<std::string> metaKey = CBUserDefinedField::generateMetaKey(context);
    ASSERT_TRUE(metaKey);
    auto& fields = delegate_.userDefinedFields();
    std::shared_ptr<CBUserDefinedField> discs =
        fields.addUserDefinedField(*metaKey, "Discs", 2, "1", fields.count(), context);
    ASSERT_TRUE(discs);
    CBMovie* movie = movieAt(1);
    ASSERT_TRUE(movie);
    const platform::ObjectPtr held = movie->self();
    movie->addUserDefinedValue(Value(int64_t{5}), *discs);
    movie->setUDFXML(false);
    ASSERT_TRUE(document_->saveDocument());
    selectRows({1});
    CBEditItemWindow* edit = openWith("Edit…");
    ASSERT_TRUE(edit && edit->udfTab() && edit->udfTab()->model());
    edit->tabView()->setCurrentWidget(edit->udfTab());
    const CBUserDefinedTabViewItem::Controls* controls = nullptr;
    for (const CBUserDefinedControlRecord& record : edit->udfTab()->model()->userDefinedFields())
        if (record.field == discs) controls = edit->udfTab()->controlsForTag(record.tag);
    ASSERT_TRUE(controls && !controls->others.empty());
    auto* field = qobject_cast<QLineEdit*>(controls->control);
    auto* arrows = dynamic_cast<CBStepper*>(controls->others[0]);
    ASSERT_TRUE(field && arrows);
    EXPECT_EQ(field->text(), QStringLiteral("5"));

    struct Case {
        const char* typed;
        int ups;
        int downs;
        const char* shown;
    };
    const Case cases[] = {
        {"100", 1, 0, "101"},
        {"", 2, 0, "2"},
        {"-5", 0, 2, "-7"},
        {"\xC2\xA0"
         "40",
         1, 0, "41"},  // a pasted no-break space
        {"abc", 1, 1, "abc"},
        {"2147483647", 1, 0, "2147483647"},
        {"-2147483648", 0, 1, "-2147483648"},
        {"2147483646", 3, 1, "2147483646"},
        {"99", 2, 1, "100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        retype(field, QString::fromUtf8(c.typed));
        clickArrow(arrows, true, c.ups);
        clickArrow(arrows, false, c.downs);
        EXPECT_EQ(field->text(), QString::fromUtf8(c.shown));
    }
    uitest::saveScreenshot(edit->window(), "edit-user-defined-whole-number-stepped");
    click(edit, "okButton");
    ASSERT_FALSE(document_->editController());
    // Read back from the stored values, which the save wrote.
    movie->loadFromUDFXML();
    CBUserDefinedValue* value = movie->getUserDefinedValueForField(*discs);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->stringValue(), "100");
}

// The episode panel's running time steps with its own stepper; the panel's OK keeps it in the edit, the panel
// opened again shows it and steps from it, and the window's OK stores it.
TEST_F(EditWindowSteppersTest, TheEpisodeRunningTimeStepsInThePanelAndIsStoredByOK) {
    selectRows({0});
    CBEditItemWindow* edit = openWith("Edit…");
    ASSERT_TRUE(edit);
    showTab(edit, "tabEpisodes");
    if (edit->discSelector()->count() == 0) press(edit, "addDiscButton");
    ASSERT_GT(edit->discSelector()->count(), 0);

    uitest::answerNextModal<QDialog>([this, edit](QDialog* panel) {
        retype(control<QLineEdit>(edit, "episodeTitleField"), QStringLiteral("Stepped Episode"));
        EXPECT_EQ(control<QLineEdit>(edit, "episodeRunningTimeField")->text(), QString());
        clickArrow(stepper(edit, "episodeRunningTimeStepper"), true, 3);
        EXPECT_EQ(control<QLineEdit>(edit, "episodeRunningTimeField")->text(), QStringLiteral("3"));
        uitest::saveScreenshot(panel, "edit-episode-stepper");
        click(edit, "editEpisodePanel", "okButton");
    });
    press(edit, "addEpisodeButton");
    CBEpisodesTable* episodes = edit->episodesTable();
    ASSERT_GT(episodes->count(), 0);
    const int row = episodes->count() - 1;

    uitest::answerNextModal<QDialog>([this, edit](QDialog*) {
        EXPECT_EQ(control<QLineEdit>(edit, "episodeRunningTimeField")->text(), QStringLiteral("3"));
        clickArrow(stepper(edit, "episodeRunningTimeStepper"), false);
        EXPECT_EQ(control<QLineEdit>(edit, "episodeRunningTimeField")->text(), QStringLiteral("2"));
        click(edit, "editEpisodePanel", "okButton");
    });
    episodes->selectRows({static_cast<size_t>(row)});
    press(edit, "editEpisodeButton");
    click(edit, "okButton");
    ASSERT_FALSE(document_->editController());
    EXPECT_EQ(query("SELECT RunningTime FROM Item WHERE Title = 'Stepped Episode'"), "2\n");
}

}  // namespace
}  // namespace trovex::ui
