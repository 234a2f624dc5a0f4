// The completion field of list and table cells: its list, the type filter, Escape and Return.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QCompleter>
#include <QKeyEvent>

#include "ui/UiTestSupport.h"
#include "ui/editing/CBAutocompleteTextField.h"

namespace trovex::ui {
namespace {

// Delivers key presses straight to the widget, one per character and without releases, so the
// field needs no focus or active window. Every character but a space carries the code of the A
// key; the real character travels in the event's text.
void type(QWidget* field, const QString& text) {
    for (QChar c : text) {
        QKeyEvent key(QEvent::KeyPress, c == QLatin1Char(' ') ? Qt::Key_Space : Qt::Key_A, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(field, &key);
    }
}

TEST(AutocompleteTextFieldTest, TheTypeFilterStopsCompletingOnceAWordIsFollowedByASpace) {
    uitest::application();
    for (bool filter : {false, true}) {
        CBAutocompleteTextField field(filter);
        field.setCompletions([](const QString&) {
            return QStringList{QStringLiteral("Ann Vale"), QStringLiteral("Di Eck")};
        });
        field.show();
        type(&field, QStringLiteral("An"));
        EXPECT_TRUE(field.completionList()->popup()->isVisible()) << filter;
        // Hidden by hand so that the next check shows whether typing " V" opens the list again.
        // "An V" still begins "Ann Vale" in neither spelling, yet without the filter the list
        // returns.
        field.completionList()->popup()->hide();
        type(&field, QStringLiteral(" V"));
        EXPECT_EQ(field.completionList()->popup()->isVisible(), !filter) << filter;
    }
}

TEST(AutocompleteTextFieldTest, EscapePutsTheOldTextBackAndReturnCommits) {
    uitest::application();
    CBAutocompleteTextField field(false);
    // Both fields append to this one record, so after Escape it holds false and after Return
    // false, true.
    std::vector<bool> ends;
    field.setEditEnded([&](bool commit) { ends.push_back(commit); });
    field.setOldText(QStringLiteral("before"));
    field.setText(QStringLiteral("after"));
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // sendEvent returns after the field has handled the key, so the results can be checked at once
    // without running the event loop.
    QCoreApplication::sendEvent(&field, &escape);
    EXPECT_EQ(field.text(), QStringLiteral("before"));
    EXPECT_EQ(ends, std::vector<bool>{false});

    CBAutocompleteTextField other(false);
    other.setEditEnded([&](bool commit) { ends.push_back(commit); });
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(&other, &enter);
    EXPECT_TRUE(other.wasKeyDown());
    EXPECT_EQ(ends, (std::vector<bool>{false, true}));
}

}  // namespace
}  // namespace trovex::ui
