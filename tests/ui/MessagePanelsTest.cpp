/*
 * Exercises the message panels and alert boxes the way a user meets them: each is put up, clicked
 * or closed, and the code it answers is compared with the expected one. Modal runs block, so the
 * user's act is scheduled on a timer first and fires inside the panel's own event loop. The
 * fixture swaps the URL opener for one that records addresses, so link clicks can be checked
 * without starting a browser. Later tests go through the message service instead of building
 * panels directly, covering alerts told from worker threads, and the last ones cover focus memory
 * in a panel and the text shown when an address cannot be opened.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QTest>

#include <memory>
#include <thread>

#include "core/document/CBFailureAlerts.h"

#include "platform/Timer.h"
#include "support/ScriptedMessageService.h"
#include "ui/CBWorkspace.h"
#include "ui/UiTestSupport.h"
#include "ui/document/CBCheckboxMessageController.h"
#include "ui/document/CBMessagePanelService.h"
#include "ui/document/CBPanel.h"
#include "ui/document/CBURLMessageController.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace trovex::ui {
namespace {

using std::chrono::milliseconds;

class MessagePanelsTest : public ::testing::Test {
protected:
    // The opener returns true, which reports each address as opened. It captures this, so it must
    // not outlive the fixture.
    void SetUp() override {
        uitest::application();
        CBWorkspace::setURLOpener([this](const QUrl& url) {
            opened.push_back(url.toString().toStdString());
            return true;
        });
    }
    // Clears the opener for every test, including one that installed its own, so that no lambda
    // holding a finished fixture stays behind.
    void TearDown() override { CBWorkspace::setURLOpener({}); }

    // Runs the panel modally; act is what the user does once it is up.
    template <class Panel>
    int64_t runModal(Panel& panel, std::function<void()> act) {
        // Must be scheduled before showModal(), which does not return until the panel is closed.
        // The act therefore has to end the modal run itself, by a button, a link or closing the
        // window. The timer stays in a local until the run is over.
        auto timer = platform::Timer::scheduled(0.02, false, [act] { act(); });
        return panel.showModal();
    }

    // Addresses passed to the opener, in order. GoogleTest builds a new fixture for each test, so
    // the list starts empty.
    std::vector<std::string> opened;
};

// Builds a link panel ready to be inspected or run. The window is loaded before the texts are
// filled in, and the button set is turned into three flags of which exactly one is true.
std::shared_ptr<CBURLMessageController> urlPanel(CBURLMessageButtons buttons, const std::string& link) {
    auto panel = CBWindowController::modalWindowWithSubClass<CBURLMessageController>();
    panel->loadWindow();
    panel->setTitle("Movie Database");
    panel->initWithMessage("The server says this barcode is not in the database yet. You can add it on the web site.",
                           "Read more about adding movies", link, buttons == CBURLMessageButtons::OnlyOK,
                           buttons == CBURLMessageButtons::OKCancel, buttons == CBURLMessageButtons::YesNo);
    return panel;
}

// Horizontal centre in the parent's coordinates. The halving drops a remainder: x 10 and width 81
// give 50, not 50.5, which is why the comparisons allow a difference of 1.
int centreOf(const QWidget* w) { return w->x() + w->width() / 2; }

TEST_F(MessagePanelsTest, LinkPanelsShowTheirButtonSetCentredAndAnswerTheirCodes) {
    struct Case {
        CBURLMessageButtons buttons;
        const char* screenshot;
        std::vector<std::pair<const char*, int32_t>> presses;  // button and its code
        // What closing the window answers. With OnlyOK it is 1, the code of the hidden Cancel
        // button, so closing can still be told from pressing OK, which answers 0.
        int32_t closeCode;
    };
    const std::vector<Case> cases = {
        {CBURLMessageButtons::OnlyOK, "url-message-ok", {{"OK", 0}}, 1},
        {CBURLMessageButtons::OKCancel, "url-message-ok-cancel", {{"OK", 0}, {"Cancel", 1}}, 1},
        {CBURLMessageButtons::YesNo, "url-message-yes-no", {{"Yes", 2}, {"No", 3}}, 3},
    };
    for (const Case& c : cases) {
        auto panel = urlPanel(c.buttons, "https://example.invalid/add");
        QWidget* w = panel->window();
        const int middle = w->width() / 2;
        EXPECT_NEAR(centreOf(panel->linkLabel()), middle, 1);
        // The window has not been shown yet, so isVisible() would be false for every button.
        // isHidden() tells the buttons switched off for this set from those that merely wait for
        // the window.
        switch (c.buttons) {
            case CBURLMessageButtons::OnlyOK:
                EXPECT_FALSE(panel->OKButton()->isHidden());
                EXPECT_TRUE(panel->CancelButton()->isHidden() && panel->YesButton()->isHidden() &&
                            panel->NoButton()->isHidden());
                EXPECT_NEAR(centreOf(panel->OKButton()), middle, 1);
                break;
            case CBURLMessageButtons::OKCancel:
                EXPECT_FALSE(panel->OKButton()->isHidden() || panel->CancelButton()->isHidden());
                EXPECT_TRUE(panel->YesButton()->isHidden() && panel->NoButton()->isHidden());
                // Cancel on the left, 10 apart, the pair centred.
                EXPECT_EQ(panel->OKButton()->x(), panel->CancelButton()->x() + panel->CancelButton()->width() + 10);
                // QRect::right() is the last column inside the rectangle, hence the + 1. With
                // Cancel at 100 and OK at 190, both 80 wide, the right edge is 269 + 1 = 270, half
                // the span is 85, and the pair's centre is 185.
                EXPECT_NEAR(panel->CancelButton()->x() +
                                (panel->OKButton()->geometry().right() + 1 - panel->CancelButton()->x()) / 2,
                            middle, 1);
                break;
            case CBURLMessageButtons::YesNo:
                EXPECT_TRUE(panel->OKButton()->isHidden() && panel->CancelButton()->isHidden());
                // The affirmative button stands on the right here too: No takes the place Cancel
                // has in the other pair.
                EXPECT_EQ(panel->YesButton()->x(), panel->NoButton()->x() + panel->NoButton()->width() + 10);
                EXPECT_NEAR(
                    panel->NoButton()->x() + (panel->YesButton()->geometry().right() + 1 - panel->NoButton()->x()) / 2,
                    middle, 1);
                break;
        }
        // Shown only for the picture, and hidden again before the modal runs below, which use
        // panels of their own.
        w->show();
        uitest::saveScreenshot(w, c.screenshot);
        w->hide();

        for (const auto& [title, code] : c.presses) {
            // A fresh panel for each press, so that a return code cannot be left over from an
            // earlier run.
            auto run = urlPanel(c.buttons, "https://example.invalid/add");
            QPushButton* button = QString(title) == "OK"       ? run->OKButton()
                                  : QString(title) == "Cancel" ? run->CancelButton()
                                  : QString(title) == "Yes"    ? run->YesButton()
                                                               : run->NoButton();
            // showModal() returns the same value whichever button ended the run; the user's choice
            // is read from returnCode() afterwards.
            EXPECT_EQ(runModal(*run, [button] { button->click(); }), CBWindowController::kModalContinue);
            EXPECT_EQ(run->returnCode(), code) << title;
        }
        // The close button is Cancel or No, never OK or Yes.
        auto closed = urlPanel(c.buttons, "https://example.invalid/add");
        runModal(*closed, [&closed] { closed->window()->close(); });
        EXPECT_EQ(closed->returnCode(), c.closeCode);
    }
}

TEST_F(MessagePanelsTest, TheSpecialLinkClosesThePanelAndOtherLinksOpenTheBrowser) {
    auto special = urlPanel(CBURLMessageButtons::OKCancel, "special_link");
    runModal(*special, [&special] { QTest::mouseClick(special->linkLabel(), Qt::LeftButton); });
    // The special link ends the modal run with a code of its own and never reaches the URL opener,
    // as the empty list below shows.
    EXPECT_EQ(special->returnCode(), kURLMessageSpecialLink);
    EXPECT_TRUE(opened.empty());

    auto web = urlPanel(CBURLMessageButtons::OnlyOK, "https://example.invalid/page");
    // Sampled inside the run, between the link click and OK. After runModal() returns the window
    // is closed in either case, so a later look would prove nothing.
    bool stillOpen = false;
    runModal(*web, [&] {
        QTest::mouseClick(web->linkLabel(), Qt::LeftButton);
        stillOpen = web->window()->isVisible();
        // An ordinary link leaves the panel up, so the run needs this click to end.
        web->OKButton()->click();
    });
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(opened, std::vector<std::string>{"https://example.invalid/page"});

    for (const char* inert : {"", "not an address"}) {
        auto panel = urlPanel(CBURLMessageButtons::OnlyOK, inert);
        // Called directly, without a modal run. The list still holds the one page opened above, so
        // a size of 1 means that nothing was added.
        panel->linkClicked();
        EXPECT_EQ(opened.size(), 1u) << inert;
    }
}

TEST_F(MessagePanelsTest, CheckboxPanelsAnswerYesOrNoAndKeepTheirOwnTextsWhereNoneAreGiven) {
    auto asked = CBWindowController::modalWindowWithSubClass<CBCheckboxMessageController>();
    // Unlike the link panel, this one is given its texts before its window is loaded; the widgets
    // are read only after loadWindow().
    asked->initWithTitle("Delete Field", "Delete the field \"Seen on\" and its values in every movie?",
                         "Do not ask again", true);
    asked->loadWindow();
    EXPECT_EQ(asked->window()->windowTitle(), QStringLiteral("Delete Field"));
    EXPECT_EQ(asked->messageTextField()->text(),
              QStringLiteral("Delete the field \"Seen on\" and its values in every movie?"));
    EXPECT_TRUE(asked->checkboxButton()->isChecked());
    asked->window()->show();
    uitest::saveScreenshot(asked->window(), "checkbox-message");
    asked->window()->hide();

    auto blank = CBWindowController::modalWindowWithSubClass<CBCheckboxMessageController>();
    blank->initWithTitle("", "", "", false);
    blank->loadWindow();
    EXPECT_EQ(blank->window()->windowTitle(), QStringLiteral("Question"));
    EXPECT_EQ(blank->messageTextField()->text(), QStringLiteral("Are you sure?"));
    EXPECT_FALSE(blank->checkboxButton()->isChecked());

    struct Case {
        const char* what;
        std::function<void(CBCheckboxMessageController&)> act;
        int64_t code;
        bool checked;
    };
    // The tick and the answer are independent: No keeps a ticked box ticked, and closing the
    // window answers 0 like No while still reporting the box as the user left it. Every panel
    // starts ticked, so the first row shows the initial state surviving Yes.
    const std::vector<Case> cases = {
        {"Yes", [](CBCheckboxMessageController& p) { p.yesButton()->click(); }, 1, true},
        {"No with the box ticked",
         [](CBCheckboxMessageController& p) {
             p.checkboxButton()->setChecked(true);
             p.noButton()->click();
         },
         0, true},
        {"close button",
         [](CBCheckboxMessageController& p) {
             p.checkboxButton()->setChecked(false);
             p.window()->close();
         },
         0, false},
    };
    for (const Case& c : cases) {
        auto panel = CBWindowController::modalWindowWithSubClass<CBCheckboxMessageController>();
        panel->initWithTitle("Delete Field", "Delete?", "Do not ask again", true);
        panel->loadWindow();
        // The act works through a plain pointer; panel keeps the controller alive until the checks
        // after the run.
        CBCheckboxMessageController* raw = panel.get();
        runModal(*panel, [&c, raw] { c.act(*raw); });
        EXPECT_EQ(panel->returnCode(), c.code) << c.what;
        EXPECT_EQ(panel->checkboxButton()->isChecked(), c.checked) << c.what;
    }
}

TEST_F(MessagePanelsTest, ALongCheckboxMessageShowsAllItsLines) {
    auto panel = CBWindowController::modalWindowWithSubClass<CBCheckboxMessageController>();
    panel->initWithTitle("Synchronize",
                         "Congratulations! You've now added 12 movies. Keep your data safe by syncing it, on every "
                         "computer you use, so that nothing you typed is lost when one of them fails.",
                         "Do not show this message again", false);
    panel->loadWindow();
    panel->window()->show();
    // Lets pending layout events run, since the label's size and position are measured next.
    uitest::pumpFor(std::chrono::milliseconds(5));
    QLabel* text = panel->messageTextField();
    // heightForWidth() is the height the wrapped text needs at the label's present width. A
    // smaller label would cut lines off, and a negative y would push the first ones out above its
    // parent.
    EXPECT_GE(text->height(), text->heightForWidth(text->width()));
    EXPECT_GE(text->y(), 0);
    uitest::saveScreenshot(panel->window(), "checkbox-message-long");
    panel->window()->hide();
}

TEST_F(MessagePanelsTest, AlertsAnswerTheButtonPressedAndTheirCloseButtonCancels) {
    CBAlert alert;
    alert.message = "The collection could not be opened.";
    alert.informativeText = "The collection \"/home/me/Old.tqbx\" could not be opened: it no longer exists.";
    alert.buttons = {"Open Another", "Create New", "Cancel"};
    CBMessagePanelService::AlertBox made = CBMessagePanelService::makeAlertBox(alert);
    // Fatal on a mismatch, because the lines below index the buttons.
    ASSERT_EQ(made.buttons.size(), 3u);
    EXPECT_EQ(made.box->defaultButton(), made.buttons[0]);
    // QMessageBox treats its close button as a press of the escape button, so this choice makes
    // closing answer Cancel.
    EXPECT_EQ(made.box->escapeButton(), made.buttons[2]);
    made.box->show();
    uitest::saveScreenshot(made.box.get(), "alert");
    made.box->hide();

    CBMessagePanelService service;
    struct Case {
        const char* what;
        int press;  // -1: the close button
        // Position of the button in alert.buttons. Closing the box gives 2, the index of "Cancel".
        int answer;
    };
    for (const Case& c : {Case{"first", 0, 0}, Case{"second", 1, 1}, Case{"close button", -1, 2}}) {
        // Runs inside the modal loop of runAlert(), where the box can be reached only as the
        // active modal widget, since the service creates it and does not hand it out.
        auto act = platform::Timer::scheduled(0.02, false, [&c, &alert] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            if (c.press < 0) {
                box->close();
                return;
            }
            // Buttons are matched by their text, so the test does not depend on the order in which
            // the box lists them.
            for (QAbstractButton* b : box->buttons())
                if (b->text() == QString::fromStdString(alert.buttons[static_cast<size_t>(c.press)])) b->click();
        });
        EXPECT_EQ(service.runAlert(alert), c.answer) << c.what;
    }
}

TEST_F(MessagePanelsTest, AFailureShowsTheWarningSignAndAMessageTheProgramsIcon) {
    CBAlert alert;
    alert.message = "The collection could not be opened.";
    alert.informativeText = "The collection \"/home/me/Old.tqbx\" could not be opened: it no longer exists.";
    CBMessagePanelService::AlertBox message = CBMessagePanelService::makeAlertBox(alert);
    EXPECT_EQ(message.box->icon(), QMessageBox::NoIcon);  // the program's own picture instead
    EXPECT_FALSE(message.box->iconPixmap().isNull());

    // Only the style changes, so the different icon can come from nothing else.
    alert.style = CBAlertStyle::Warning;
    CBMessagePanelService::AlertBox failure = CBMessagePanelService::makeAlertBox(alert);
    EXPECT_EQ(failure.box->icon(), QMessageBox::Warning);
    failure.box->show();
    uitest::saveScreenshot(failure.box.get(), "alert-failure");
    failure.box->hide();

    // A short failure still leaves room for the whole window title.
    CBAlert shortOne;
    shortOne.informativeText = "Document is not XML.";
    shortOne.style = CBAlertStyle::Warning;
    CBMessagePanelService::AlertBox narrow = CBMessagePanelService::makeAlertBox(shortOne);
    narrow.box->show();
    uitest::pumpFor(std::chrono::milliseconds(20));
    EXPECT_GE(narrow.box->width(), 420);
    // Takes over from the fixed minimum when the title is wide. A title of 319 pixels needs more
    // than 419, which 420 already meets; from 320 on, this check asks for more than the minimum.
    EXPECT_GT(narrow.box->width(), narrow.box->fontMetrics().horizontalAdvance(QStringLiteral("Movie Trovex")) + 100);
    uitest::saveScreenshot(narrow.box.get(), "alert-short");
    narrow.box->hide();
}

// Failures told from two worker threads: each alert runs a modal loop of its own, the second over the first, and the
// main queue goes on inside them; a timer due while both are up fires then, not once they are closed.
TEST_F(MessagePanelsTest, AlertsToldFromOtherThreadsStackAndLeaveMainQueueTimersRunning) {
    // Kept so that it can be put back at the end. The service installed here is a local of this
    // test.
    CBMessageService& before = CBMessageService::shared();
    CBMessagePanelService panels;
    CBMessageService::setShared(&panels);
    // Counts the message boxes on screen at the moment of the call. It is used both by the timer
    // under test and by the simulated person.
    auto alertsUp = [] {
        int shown = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(w) && w->isVisible()) ++shown;
        return shown;
    };
    std::thread first([] { CBFailureAlerts::tellBackupFailure("First.tqbx", "the disk is full"); });
    std::thread second([] { CBFailureAlerts::tellBackupFailure("Second.tqbx", "the disk is full"); });
    // Both threads are joined before the main thread handles any event. Telling a failure must
    // therefore return without waiting for the alert to be answered, or the join would never end.
    first.join();
    second.join();
    // -1 means not fired yet. Otherwise it holds the number of alerts that were up when the timer
    // fired, which must be 2.
    int upWhenFired = -1;
    auto due = platform::Timer::scheduled(0.3, false, [&] { upWhenFired = alertsUp(); });

    // The person, driven by Qt's own timer: once the queue's timer fired (or long after it was due), OK on the top
    // alert, then on the one under it.
    int mostUp = 0;
    int answered = 0;
    QElapsedTimer clock;
    clock.start();
    // Separate from the platform timer being tested, so the alerts are still answered if the main
    // queue stands still.
    QTimer person;
    QObject::connect(&person, &QTimer::timeout, [&] {
        mostUp = std::max(mostUp, alertsUp());
        // Holds back the answers until the queue's timer has fired. After 3 seconds it answers
        // anyway, so a blocked queue ends in a failed expectation rather than in alerts that stay
        // up.
        if (upWhenFired < 0 && clock.elapsed() < 3000) return;
        // With stacked modal boxes this is the uppermost one, so the second alert is answered
        // before the first.
        auto* top = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!top || top->buttons().isEmpty()) return;
        top->buttons().front()->click();
        ++answered;
    });
    person.start(20);
    // Waits for the boxes to be gone as well as for both clicks. The 10 seconds leave room for the
    // 3 second fallback above.
    EXPECT_TRUE(uitest::pumpUntil([&] { return answered == 2 && alertsUp() == 0; }, std::chrono::seconds(10)));
    person.stop();
    // Must happen before panels goes out of scope, as the shared service would otherwise point to
    // a destroyed object.
    CBMessageService::setShared(&before);
    EXPECT_EQ(mostUp, 2) << "the second alert waited for the first to close";
    EXPECT_EQ(upWhenFired, 2) << "the timer waited for the alerts to close";
}

TEST_F(MessagePanelsTest, TheServiceRunsTheLinkAndCheckboxPanelsModally) {
    CBMessagePanelService service;
    CBURLMessage message;
    message.title = "Sync";
    message.message = "Your account needs a new password.";
    message.linkTitle = "Open the account page";
    message.link = "special_link";
    message.buttons = CBURLMessageButtons::YesNo;
    auto act = platform::Timer::scheduled(0.02, false, [] {
        auto* panel = QApplication::activeModalWidget();
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->windowTitle(), QStringLiteral("Sync"));
        // Closing a panel with Yes and No counts as No, the same rule as for panels run directly.
        panel->close();
    });
    EXPECT_EQ(service.runURLMessage(message), kURLMessageNo);

    CBCheckboxMessage question{"Delete Field", "Delete?", "Do not ask again", true, "", ""};
    auto yes = platform::Timer::scheduled(0.02, false, [] {
        auto* panel = QApplication::activeModalWidget();
        ASSERT_NE(panel, nullptr);
        for (auto* button : panel->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("Yes")) button->click();
    });
    CBCheckboxAnswer answer = service.runCheckboxMessage(question);
    EXPECT_EQ(answer.returnCode, 1);
    // The box began ticked and nobody touched it, so the initial state comes back with the answer.
    EXPECT_TRUE(answer.checked);

    // The sync suggestion names its buttons: Synchronize answers yes.
    question.yesTitle = "Synchronize";
    question.noTitle = "Cancel";
    QStringList titles;
    auto synchronize = platform::Timer::scheduled(0.02, false, [&titles] {
        auto* panel = QApplication::activeModalWidget();
        ASSERT_NE(panel, nullptr);
        // All titles are gathered before the click in the second loop, because that click ends the
        // panel.
        for (auto* button : panel->findChildren<QPushButton*>()) titles << button->text();
        for (auto* button : panel->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("Synchronize")) button->click();
    });
    EXPECT_EQ(service.runCheckboxMessage(question).returnCode, 1);
    // Sorted, so the order of the child widgets does not matter. Comparing the whole list also
    // shows that the given titles replace Yes and No and that there is no third button.
    titles.sort();
    EXPECT_EQ(titles, (QStringList{"Cancel", "Synchronize"}));
}

TEST_F(MessagePanelsTest, ThePanelGivesTheFocusBackToTheLastTextField) {
    CBPanel panel;
    auto* layout = new QVBoxLayout(&panel);
    auto* title = new QLineEdit(&panel);
    auto* genre = new QComboBox(&panel);
    // An editable combo box contains a line edit of its own. The panel is expected to remember the
    // combo box, not that inner editor.
    genre->setEditable(true);
    auto* notes = new QPlainTextEdit(&panel);
    auto* button = new QPushButton(QStringLiteral("Next"), &panel);
    for (QWidget* w : std::initializer_list<QWidget*>{title, genre, notes, button}) layout->addWidget(w);
    panel.show();
    panel.activateWindow();
    // Keyboard focus goes to widgets of the active window, so the focus checks mean nothing before
    // this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));

    struct Case {
        QWidget* focus;
        QWidget* remembered;
    };
    for (const Case& c : {Case{title, title}, Case{genre, genre}, Case{notes, notes}}) {
        ASSERT_TRUE(panel.makeFirstResponder(c.focus));
        EXPECT_EQ(panel.theFirstResponder(), c.remembered);
        button->setFocus();  // a button is not remembered
        EXPECT_EQ(panel.theFirstResponder(), c.remembered);
        panel.restoreResponder();
        // Accepts the focus on the remembered widget itself or on a widget inside it.
        EXPECT_TRUE(c.remembered->hasFocus() || c.remembered->isAncestorOf(QApplication::focusWidget()));
    }
    // The user's own moves count too.
    genre->lineEdit()->setFocus();
    // Here the focus is set on the inner editor directly, without makeFirstResponder(), and the
    // panel still names the combo box.
    EXPECT_EQ(panel.theFirstResponder(), genre);
}

// With nothing on the computer to open an address, the person is told so instead of a click that does nothing;
// the query, which may carry account details, is left out of the text.
TEST_F(MessagePanelsTest, AnAddressNothingCanOpenIsToldWithoutItsQuery) {
    testsupport::ScriptedMessageService messages;
    // The answer is lined up first, because openURL() asks for it before it returns.
    messages.answerAlert(0);
    // Takes the place of the fixture's recording opener and reports that nothing could open the
    // address.
    CBWorkspace::setURLOpener([](const QUrl&) { return false; });
    EXPECT_FALSE(CBWorkspace::openURL(QUrl("http://127.0.0.1:9/movie/support.php?user=standin&digest=abc#top")));
    ASSERT_EQ(messages.alerts().size(), 1u);
    const CBAlert alert = messages.alerts()[0];
    EXPECT_EQ(alert.message, "No web browser is set up on this computer.");
    // The address has to follow a blank line, as a paragraph of its own. Only the part up to the
    // path is looked for.
    EXPECT_NE(alert.informativeText.find("\n\nhttp://127.0.0.1:9/movie/support.php"), std::string::npos)
        << alert.informativeText;
    EXPECT_EQ(alert.informativeText.find("digest"), std::string::npos);
    // The address can be selected and copied from the panel.
    CBMessagePanelService::AlertBox made = CBMessagePanelService::makeAlertBox(alert);
    // This is the object name QMessageBox gives to its own label for the informative text. The
    // test relies on that Qt detail, and the assertion below stops it if the label is not found.
    auto* shown = made.box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_NE(shown->text().toStdString().find("http://127.0.0.1:9/movie/support.php"), std::string::npos);
    // An address that is no address is refused without a message, as before.
    EXPECT_FALSE(CBWorkspace::openURL(QUrl("relative/page")));
    // Still the one alert from the first address, so the refused one added none.
    EXPECT_EQ(messages.alerts().size(), 1u);
}

}  // namespace
}  // namespace trovex::ui
