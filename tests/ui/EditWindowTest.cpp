/*
 * Drives the item edit window through its real widgets and checks what reaches the movie objects,
 * the main list and the SQLite store. A typical window test selects rows, takes the movie
 * pointers, opens the window by a command, changes controls found by object name, and presses OK
 * or Cancel; the selection comes first because the command works on it. Answers to alerts and
 * modal panels are queued before the click that raises them, since that click does not return
 * until they are answered. Preferences, subsystem seams and TMPDIR belong to the whole process, so
 * tests set what they depend on and several put it back. The EditControls and ClearableControls
 * tests exercise single controls without a document.
 */
#include <gtest/gtest.h>

#include <QLabel>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QInputMethodEvent>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QtTest/QTest>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "EditWindowFixture.h"
#include "FixtureCollection.h"
#include "UiTestSupport.h"
#include "core/browse/CBOutlineReload.h"
#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/document/CBWindowReads.h"
#include "core/editing/CBEditItemWithOutlets.h"
#include "core/model/CBCollection.h"
#include "core/model/CBImageFiles.h"
#include "core/model/CBItem.h"
#include "core/model/CBLookupItem.h"
#include "core/model/CBModelEnvironment.h"
#include "core/model/CBUserDefinedField.h"
#include "core/model/CBUserDefinedValue.h"
#include "core/moviemodel/CBActor.h"
#include "core/moviemodel/CBCast.h"
#include "core/moviemodel/CBCreditPerson.h"
#include "core/moviemodel/CBCrew.h"
#include "core/moviemodel/CBDisc.h"
#include "core/moviemodel/CBEditCopies.h"
#include "core/moviemodel/CBEpisode.h"
#include "core/moviemodel/CBMovie.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "platform/NotificationCenter.h"
#include "platform/UndoManager.h"
#include "platform/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "support/FailingReads.h"
#include "support/ScriptedMessageService.h"
#include "support/TestFiles.h"
#include "ui/browse/CBItemListModel.h"
#include "ui/browse/CBLayoutWindowController.h"
#include "ui/document/CBImageView.h"
#include "ui/document/QtWindowController.h"
#include "ui/editing/CBClearableComboBox.h"
#include "ui/editing/CBClearableTableView.h"
#include "ui/editing/CBClearableTextField.h"
#include "ui/editing/CBClearableTextIntField.h"
#include "ui/editing/CBClearableTextValueField.h"
#include "ui/editing/CBClearableTextView.h"
#include "ui/editing/CBDiscSegmentBar.h"
#include "ui/editing/CBEditControls.h"
#include "ui/editing/CBEditImagesTab.h"
#include "ui/editing/CBEditItemWindow.h"
#include "ui/editing/CBEditLinksTab.h"
#include "ui/editing/CBEditListAdders.h"
#include "ui/editing/CBEditableTableView.h"
#include "ui/editing/CBEditingWindows.h"
#include "ui/editing/CBEpisodesTable.h"
#include "ui/editing/CBImagePopupController.h"
#include "ui/editing/CBLinkPanels.h"
#include "ui/editing/CBStepperPopupController.h"
#include "ui/picklists/CBUserDefinedTabViewItem.h"

namespace trovex::ui {
namespace {

using platform::Value;
namespace T = CBPersonTables;

// Runs in three stages: the opened window is compared with the movie, controls are changed, and
// after OK the movie is read again. The expected opening values come from the movie itself, so the
// test does not depend on particular fixture titles.
TEST_F(EditWindowTest, ASingleMovieIsEditedThroughTheWidgetsAndKeptByOK) {
    selectRows({0});
    CBMovie* movie = movieAt(0);
    ASSERT_TRUE(movie);
    EXPECT_NE(window_->actionNamed("Edit…")->toolTip(), QStringLiteral("Waits for item editing"));
    CBEditItemWindow* edit = openWith("Edit…");
    ASSERT_TRUE(edit && edit->window());
    EXPECT_TRUE(edit->window()->isVisible());
    EXPECT_EQ(edit->window()->parentWidget(), window_.get());  // a sheet on the main window
    EXPECT_EQ(edit->window()->windowTitle().toStdString(), "Editing Movie: " + movie->undoString());
    EXPECT_EQ(control<QLineEdit>(edit, "titleField")->text().toStdString(), movie->title());
    // The user-defined tab shows the movie's own values.
    for (const CBUserDefinedControlRecord& record : edit->udfTab()->model()->userDefinedFields()) {
        // The movie may have no value for a user-defined field. A null here stands for an empty
        // choice, so the pick list must then show empty text and a tick list must have no ticked
        // rows.
        CBUserDefinedValue* value = movie->getUserDefinedValueForField(*record.field);
        if (record.field->fieldType() == 1) {
            EXPECT_EQ(qobject_cast<QComboBox*>(edit->udfTab()->controlsForTag(record.tag)->control)->currentText(),
                      QString::fromStdString(value ? value->stringValue() : std::string()));
        }
        if (record.field->fieldType() == 6) {
            // The tick count is compared with the number of lookup items stored for the field.
            // Rows count when isChecked() answers exactly 1, so two stored items need two such
            // rows.
            int ticked = 0;
            for (const CBCheckRow& row : record.itemProxy) ticked += row.isChecked() == 1;
            EXPECT_EQ(ticked, value ? static_cast<int>(value->getUserDefinedLookupItems().size()) : 0);
        }
    }
    // Taken before the first edit, so the pictures show the window as it opened.
    screenshotEveryTab(edit, "single");

    retype(control<QLineEdit>(edit, "titleField"), QStringLiteral("A Brand New Title"));
    retype(control<QComboBox>(edit, "movieReleaseYearBox"), QStringLiteral("1987"));
    retype(control<QComboBox>(edit, "locationBox"), QStringLiteral("Top Shelf"));
    // Typed with a trailing zero and compared below as the number 12.5, because a numeric value
    // does not keep the way it was written.
    retype(control<QLineEdit>(edit, "purchasePriceTextField"), QStringLiteral("12.50"));
    control<QCheckBox>(edit, "seenItButton")->setChecked(true);
    QListWidget* genres = edit->relationList("genresProxy");
    ASSERT_TRUE(genres && genres->count() > 0);
    // Ticked genres lead the list, so its last row is an unticked one unless the movie has them
    // all; the assert below rules that case out. With one of three genres ticked, row 2 is taken.
    QListWidgetItem* genre = genres->item(genres->count() - 1);
    ASSERT_EQ(genre->checkState(), Qt::Unchecked);  // checked genres come first
    genre->setCheckState(Qt::Checked);
    // The name is copied as text before OK. The list item belongs to the window's list and cannot
    // be relied on once the window has closed.
    const std::string genreName = genre->text().toStdString();
    click(edit, "okButton");

    // No edit controller means the sheet has ended. No pending changes in the context means that
    // OK also saved, and did not just write the values to the objects in memory.
    EXPECT_FALSE(document_->editController());
    EXPECT_FALSE(document_->managedObjectContext()->hasChanges());
    EXPECT_EQ(movie->valueForKey("MovieReleaseYear").stringValue(), "1987");
    EXPECT_EQ(movie->valueForKey("locationString").stringValue(), "Top Shelf");
    EXPECT_DOUBLE_EQ(movie->valueForKey("PurchasePrice").doubleValue(), 12.5);
    EXPECT_EQ(movie->valueForKey("SeenIt").integerValue(), 1);
    // The related objects are searched by name because the place of the new genre among them is
    // not part of what is tested.
    bool hasGenre = false;
    for (platform::ManagedObject* g : movie->relatedObjects("Genres"))
        hasGenre = hasGenre || g->valueForKey("DisplayName").stringValue() == genreName;
    EXPECT_TRUE(hasGenre);
    // The list shows the new title.
    EXPECT_EQ(movie->title(), "A Brand New Title");
    // The list follows the save while events run, so it is polled instead of read once. All its
    // rows are searched, since a new title can sort to a different row.
    ASSERT_TRUE(uitest::pumpUntil([this] {
        QStringList titles;
        for (int row = 0; row < window_->listModel()->rowCount(); ++row)
            titles << window_->listModel()->index(row, 0).data().toString();
        return titles.contains(QStringLiteral("A Brand New Title"));
    }));
}

// OK after a new title alone leaves every other field as it was: empty numbers and an unset colour stay unset.
TEST_F(EditWindowTest, OKAfterTheTitleAloneLeavesEmptyNumbersAndAnUnsetColourUnset) {
    // The three fields are emptied and saved first, so the store holds NULL whatever the fixture
    // gave the movie. A difference after OK then comes from the edit window alone, for instance
    // from a number field writing back 0.
    selectRows({1});
    CBMovie* movie = movieAt(1);
    ASSERT_TRUE(movie);
    for (const char* key : {"Chapters", "imdbVotes", "Color"}) movie->setValueForKey(Value(), key);
    ASSERT_TRUE(document_->saveDocument());
    const std::string store = *document_->fileURL() + "/" + document_->storeFileName();
    // SQLite's quote() keeps apart what plain output would blur: NULL prints as NULL, 0 as 0 and
    // an empty text as two quote marks. The row is found by its Index and not by its title,
    // because the title is what the test changes.
    const std::string query =
        "SELECT quote(Chapters), quote(imdbVotes), quote(Color), Title FROM Item WHERE "
        "_entity = (SELECT number FROM _entities WHERE name = 'Movie') AND \"Index\" = " +
        std::to_string(movie->valueForKey("Index").integerValue());
    // Checks the starting state in the file itself. The columns come back joined by bars with a
    // line end, so three unset fields and the title read NULL|NULL|NULL|title.
    ASSERT_EQ(testsupport::sqliteQuery(store, query), "NULL|NULL|NULL|" + movie->title() + "\n");
    CBEditItemWindow* edit = openWith("Edit…");
    ASSERT_TRUE(edit);
    retype(control<QLineEdit>(edit, "titleField"), QStringLiteral("Only The Title"));
    click(edit, "okButton");
    ASSERT_FALSE(document_->editController());
    EXPECT_EQ(testsupport::sqliteQuery(store, query), "NULL|NULL|NULL|Only The Title\n");
}

// A disc's title and a new episode, through the discs tab and the episode panel.
TEST_F(EditWindowTest, ADiscIsRetitledAndAnEpisodeAddedThroughThePanel) {
    selectRows({2});
    CBMovie* movie = movieAt(2);
    ASSERT_TRUE(movie);
    // The old count is also the index of the new disc, since discs are added at the end. With one
    // disc before, the new segment is number 1 and the selector then holds 2.
    const size_t discsBefore = movie->discs().size();
    CBEditItemWindow* edit = openWith("Edit…");
    ASSERT_TRUE(edit);
    QTabWidget* tabs = edit->tabView();
    // The tab is found by object name, not by position, because which tabs the window has depends
    // on the kind of edit: a multiple edit leaves this one out.
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->widget(i)->objectName() == QLatin1String("tabEpisodes")) tabs->setCurrentIndex(i);
    ASSERT_EQ(tabs->currentWidget()->objectName(), QStringLiteral("tabEpisodes"));
    auto* addDisc = edit->window()->findChild<QPushButton*>(QStringLiteral("addDiscButton"));
    ASSERT_TRUE(addDisc);
    QTest::mouseClick(addDisc, Qt::LeftButton);
    ASSERT_EQ(edit->discSelector()->count(), static_cast<int>(discsBefore) + 1);
    EXPECT_EQ(edit->discSelector()->currentIndex(), static_cast<int>(discsBefore));
    retype(control<QLineEdit>(edit, "discTitleField"), QStringLiteral("Bonus Disc"));
    // The segment's label follows the title field while it is typed in, before OK.
    EXPECT_EQ(edit->discSelector()->tabText(static_cast<int>(discsBefore)), QStringLiteral("Bonus Disc"));
    // The segments share the bar's width, the chosen one as wide as its label at least.
    auto* segments = dynamic_cast<CBDiscSegmentBar*>(edit->discSelector());
    // The selector is handed out under a more general type, and the computed widths exist on
    // CBDiscSegmentBar alone.
    ASSERT_TRUE(segments);
    const std::vector<double> widths = segments->segmentWidths();
    ASSERT_EQ(widths.size(), discsBefore + 1);
    // Tab rectangles use whole pixels and the computed widths are fractions, so a pixel of
    // difference is allowed: a width of 83.4 may be drawn as 83 or 84.
    for (size_t i = 0; i < widths.size(); ++i)
        EXPECT_NEAR(segments->tabRect(static_cast<int>(i)).width(), widths[i], 1.0) << i;

    // The panel's title capitalises while typing; Browse puts the chosen movie file into its field.
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    // Both preferences are set before the panel opens. With typing capitalisation on and method 5,
    // "the pilot" becomes "The Pilot" in the field.
    ASSERT_TRUE(defaults.setObject(Value(true), "kPreferencesAutoCapTyping"));
    ASSERT_TRUE(defaults.setObject(Value(int64_t{5}), "kPreferencesCapitalizationMethod"));
    const std::string movieFile = folder_.file("pilot.mkv");
    { std::ofstream(movieFile) << "x"; }

    // The panel: an invalid image address is refused, then OK keeps the episode.
    messages_.answerAlert(0);
    // Installed before Add Episode is clicked, because the panel is modal and that click does not
    // return until the panel has closed. All steps in here run inside the later mouseClick on
    // addEpisodeButton.
    uitest::answerNextModal<QDialog>([this, edit, movieFile](QDialog* panel) {
        EXPECT_EQ(panel->objectName(), QStringLiteral("editEpisodePanel"));
        retype(control<QLineEdit>(edit, "episodeTitleField"), QStringLiteral("the pilot"));
        EXPECT_EQ(control<QLineEdit>(edit, "episodeTitleField")->text(), QStringLiteral("The Pilot"));
        // The same arrangement one level deeper: the file dialog's answer has to be in place
        // before Browse is clicked, or nothing would close the dialog.
        uitest::answerNextModal<QFileDialog>([movieFile](QFileDialog* files) {
            // The path typed in full: choosing an entry would wait for the panel to list the folder.
            auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (name) name->setText(QString::fromStdString(movieFile));
            // QFileDialog declares accept() as protected while QDialog has it public. The cast
            // makes the call legal, and being virtual it still runs the file dialog's own version,
            // which reads the typed name.
            static_cast<QDialog*>(files)->accept();
        });
        click(edit, "editEpisodePanel", "browseEpisodeMovieUrlButton");
        EXPECT_EQ(control<QLineEdit>(edit, "episodeMovieUrlField")->text().toStdString(), movieFile);
        // This address has a scheme the panel refuses. OK raises the alert queued above and leaves
        // the panel open, which the visibility check confirms.
        retype(control<QLineEdit>(edit, "episodeImageUrlField"), QStringLiteral("ftp://x"));
        click(edit, "editEpisodePanel", "okButton");
        EXPECT_TRUE(panel->isVisible());
        uitest::saveScreenshot(panel, "edit-episode-panel");
        retype(control<QLineEdit>(edit, "episodeImageUrlField"), QStringLiteral("https://x/y.jpg"));
        // The second OK passes and closes the panel; only then does the click on Add Episode
        // return.
        click(edit, "editEpisodePanel", "okButton");
    });
    auto* addEpisode = edit->window()->findChild<QPushButton*>(QStringLiteral("addEpisodeButton"));
    ASSERT_TRUE(addEpisode);
    QTest::mouseClick(addEpisode, Qt::LeftButton);
    // Exactly one alert: the refused address raised it and the corrected one raised none.
    EXPECT_EQ(messages_.alerts().size(), 1u);
    // Turned off again so that the preference does not outlive this test.
    ASSERT_TRUE(defaults.setObject(Value(false), "kPreferencesAutoCapTyping"));
    ASSERT_EQ(edit->episodesTable()->count(), 1);
    uitest::saveScreenshot(edit->window(), "edit-single-discs-with-episode");
    click(edit, "okButton");

    // Taken in rank order, so the disc added in the window must be the last one.
    std::vector<CBDisc*> discs = movie->discsByRank();
    ASSERT_EQ(discs.size(), discsBefore + 1);
    EXPECT_EQ(discs.back()->title(), "Bonus Disc");
    ASSERT_EQ(discs.back()->episodes().size(), 1u);
    EXPECT_EQ(discs.back()->episodes().front()->title(), "The Pilot");
    EXPECT_EQ(discs.back()->episodes().front()->imageUrl(), "https://x/y.jpg");
    EXPECT_EQ(discs.back()->episodes().front()->valueForKey("MovieUrl").stringValue(), movieFile);
    EXPECT_FALSE(document_->managedObjectContext()->hasChanges());
}

// The settings menu opens each preferences pane this window follows; the episodes of a disc are reordered by Move
// Up, Move Down and a drag, and their ranks and sequence numbers are stored.
TEST_F(EditWindowTest, SettingsShortcutsOpenTheirPanesAndEpisodesAreReorderedAndStored) {
    selectRows({2});
    CBMovie* movie = movieAt(2);
    ASSERT_TRUE(movie);
    CBEditItemWindow* edit = openWith("Edit…");
    ASSERT_TRUE(edit && edit->movieWindow());

    std::vector<CBPreferencesPane> opened;
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    // The installed function is kept and put back after the loop. The replacement refers to the
    // local vector, so it must not stay in the shared seams once the test has returned.
    auto installed = seams.runPreferencesWindow;
    seams.runPreferencesWindow = [&opened](CBPreferencesPane pane) { opened.push_back(pane); };
    auto* settings = edit->window()->findChild<QToolButton*>(QStringLiteral("preferencesShortcuts"));
    ASSERT_TRUE(settings && settings->menu());
    // Pairs the object name of each menu action, colon included, with the pane that triggering it
    // has to ask for.
    const std::pair<const char*, CBPreferencesPane> shortcuts[] = {
        {"showOnlineSearch:", CBPreferencesPane::OnlineSearch},
        {"showAutoCapitalization:", CBPreferencesPane::AutoCapitalization},
        {"showRecognizedArticles:", CBPreferencesPane::RecognizedArticles},
        {"showFolders:", CBPreferencesPane::Folders},
    };
    for (const auto& [selector, pane] : shortcuts) {
        QAction* item = settings->menu()->findChild<QAction*>(QString::fromLatin1(selector));
        ASSERT_TRUE(item && item->isEnabled()) << selector;
        item->trigger();
        ASSERT_FALSE(opened.empty()) << selector;
        EXPECT_EQ(opened.back(), pane) << selector;
    }
    // Four triggers must give four calls, so an action that opened its pane twice would be caught
    // here even though the last pane matched.
    EXPECT_EQ(opened.size(), 4u);
    seams.runPreferencesWindow = installed;

    // Four episodes on the chosen disc, numbered through the discs before it.
    QTabWidget* tabs = edit->tabView();
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->widget(i)->objectName() == QLatin1String("tabEpisodes")) tabs->setCurrentIndex(i);
    // The episodes are put straight into the window's edit model, which spares answering the modal
    // episode panel four times.
    CBEditDiscs& discs = edit->movieWindow()->discs();
    // An episode is added to a disc, so a movie without one gets a disc first.
    if (discs.discs().empty()) discs.addDisc();
    for (const char* title : {"Ep A", "Ep B", "Ep C", "Ep D"}) {
        CBEditDiscs::Episode episode = discs.addEpisode();
        // The title is set in two places: on the episode object and as the "Title" value of the
        // edit item that holds it.
        episode->episode()->setTitle(title);
        episode->setValue(Value(title), "Title");
    }
    // Numbers are given out before the window is told of the change, so that the table's rows are
    // built with their final numbers in the text.
    discs.renumberEpisodes();
    edit->discsChanged();
    CBEpisodesTable* table = edit->episodesTable();
    // Row of "Ep A". The disc may have had episodes before: with six rows in the table the four
    // new ones start at row 2, and the positions below are counted from there.
    const int first = table->count() - 4;
    ASSERT_GE(first, 0);
    // Reads the titles of the four new rows as the table shows them. A row's text is the number,
    // two spaces and the title, so "3  Ep A" gives "Ep A".
    auto titles = [&] {
        std::vector<std::string> out;
        for (int row = first; row < table->count(); ++row)
            out.push_back(table->item(row)->text().section(QStringLiteral("  "), 1).toStdString());
        return out;
    };
    // An ASSERT in a lambda returns from the lambda only, which is why this one returns nothing. A
    // missing button is reported by name and not clicked.
    auto press = [&](const char* name) {
        auto* button = edit->window()->findChild<QPushButton*>(QString::fromLatin1(name));
        ASSERT_TRUE(button) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    };

    // B and C up together; then A (now last) down stays put at the end.
    table->selectRows({size_t(first + 1), size_t(first + 2)});
    // Starting from A B C D with B and C selected, both move up one place and A slips below them,
    // giving B C A D. The selection moves along, from the second and third rows to the first and
    // second.
    press("moveEpisodeUpButton");
    EXPECT_EQ(titles(), (std::vector<std::string>{"Ep B", "Ep C", "Ep A", "Ep D"}));
    EXPECT_EQ(table->selectedRows(), (std::vector<size_t>{size_t(first), size_t(first + 1)}));
    // A now stands third; one step down exchanges it with D and gives B C D A.
    table->selectRows({size_t(first + 2)});
    press("moveEpisodeDownButton");
    EXPECT_EQ(titles(), (std::vector<std::string>{"Ep B", "Ep C", "Ep D", "Ep A"}));
    uitest::saveScreenshot(edit->window(), "edit-episodes-moved");

    // The last row dragged onto the upper half of the first lands above it.
    QMimeData data;
    // The drag carries the source row as decimal text under the table's own data type. With four
    // rows in all, the dragged one is "3".
    data.setData(CBEpisodesTable::pasteboardType(), QByteArray::number(table->count() - 1));
    // Two pixels below the top edge is in the upper half of the row, which asks for a place above
    // it. The rectangle is in viewport coordinates, so the events go to the viewport as well.
    const QPoint at = table->visualItemRect(table->item(first)).topLeft() + QPoint(10, 2);
    // Enter, move and drop are sent in the order a real drag produces them. Qt's item views work
    // out the drop position while the drag moves, so the drop should not come without the move.
    QDragEnterEvent enter(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(table->viewport(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDragMoveEvent move(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(table->viewport(), &move);
    QDropEvent drop(QPointF(at), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(table->viewport(), &drop);
    EXPECT_EQ(titles(), (std::vector<std::string>{"Ep A", "Ep B", "Ep C", "Ep D"}));
    // The count stays the same, so the row was moved and not copied.
    EXPECT_EQ(table->count(), first + 4);
    // The first episode's number is read from its row before OK closes the window. From "3  Ep A"
    // this takes the part before the two spaces, 3.
    const int number = table->item(first)->text().section(QStringLiteral("  "), 0, 0).toInt();
    click(edit, "okButton");

    // Stored: ranks in the new order after the disc's earlier episodes, sequence numbers following on.
    std::string expected;
    // Builds title:rank:number for the four episodes. With no earlier episodes and a first number
    // of 1 this gives "Ep A:1:1 Ep B:2:2 Ep C:3:3 Ep D:4:4"; with two earlier ones the ranks start
    // at 3.
    for (int i = 0; i < 4; ++i)
        expected += std::string(i ? " " : "") + "Ep " + char('A' + i) + ":" + std::to_string(first + 1 + i) + ":" +
                    std::to_string(number + i);
    // The inner query sorts by rank before the texts are joined, so the order of the joined text
    // shows the stored order. The title pattern restricts it to the episodes made here.
    EXPECT_EQ(testsupport::sqliteQuery(*document_->fileURL() + "/" + document_->storeFileName(),
                                       "SELECT group_concat(Title || ':' || Rank || ':' || SequenceNumber, ' ') FROM "
                                       "(SELECT * FROM Item WHERE Title LIKE 'Ep %' ORDER BY Rank)"),
              expected + "\n");
}

// The report button fits the item (wrong data of a linked one, a missing one otherwise) and follows Next; the
// sort title is made from the title; a pop-up shows the movie's value.
TEST_F(EditWindowTest, ReportButtonsSortTitleAndPopUpsFollowTheMovie) {
    // The articles are given in lower case, and "The" at the start of a title must still be
    // recognised.
    ASSERT_TRUE(platform::UserDefaults::standard().setObject(Value::array({Value("the"), Value("a")}),
                                                             "kPreferencesTitleSort"));
    CBMovie* linked = movieAt(0);
    ASSERT_TRUE(linked);
    // The value under this key is what makes the movie a linked one here; the movie in row 1 has
    // no link and serves as the opposite case after Next.
    linked->setValueForKey(Value("98765"), "KWOID");
    // The pop-up's text is set between the begin and the end of an item edit, and
    // processTransientChanges works it into the movie in between. The assert after the save makes
    // sure it held before the window is opened on it.
    linked->prepareItemForBeginEdit();
    linked->setValueForKey(Value("Dual Layer"), "layersString");
    linked->processTransientChanges(*CBModelEnvironment::registries());
    linked->prepareItemForEndEdit();
    ASSERT_TRUE(document_->saveDocument());
    ASSERT_EQ(linked->valueForKey("layersString").stringValue(), "Dual Layer");
    selectRows({0});
    CBEditItemWindow* edit = openWith("Edit…");
    ASSERT_TRUE(edit);
    auto* errors = edit->window()->findChild<QPushButton*>(QStringLiteral("reportErrorsButton"));
    auto* missing = edit->window()->findChild<QPushButton*>(QStringLiteral("reportMissingButton"));
    ASSERT_TRUE(errors && missing);
    EXPECT_TRUE(errors->isVisible());
    EXPECT_FALSE(missing->isVisible());
    // The choice is waited for, since the pop-up may show it only after events have run.
    auto* layers = control<QComboBox>(edit, "layersPopupButton");
    EXPECT_TRUE(uitest::pumpUntil([layers] { return layers->currentText() == QStringLiteral("Dual Layer"); }));

    retype(control<QLineEdit>(edit, "titleField"), QStringLiteral("The Quiet Harbour"));
    auto* makeSortTitle = edit->window()->findChild<QPushButton*>(QStringLiteral("makeSortTitleButton"));
    ASSERT_TRUE(makeSortTitle);
    QTest::mouseClick(makeSortTitle, Qt::LeftButton);
    EXPECT_EQ(control<QLineEdit>(edit, "titleSortField")->text(), QStringLiteral("Quiet Harbour"));

    // Update hands the linked movie to the on-line database's update.
    auto* update = edit->window()->findChild<QPushButton*>(QStringLiteral("updateButton"));
    ASSERT_TRUE(update);
    EXPECT_TRUE(update->isEnabled());
    std::vector<platform::ObjectPtr> updated;
    // Kept so that the seam can be put back straight after the click, before the asserts below
    // could leave the test.
    auto keptUpdate = CBSubsystemSeams::shared().updateItems;
    CBSubsystemSeams::shared().updateItems = [&updated](const std::vector<platform::ObjectPtr>& items) {
        updated = items;
    };
    click(edit, "updateButton");
    CBSubsystemSeams::shared().updateItems = keptUpdate;
    ASSERT_EQ(updated.size(), 1u);
    // Compared as base-class pointers, because the seam hands over generic objects. It must be the
    // very movie that is being edited, not a copy of it.
    EXPECT_EQ(updated.front().get(), static_cast<platform::Object*>(linked));

    // The outside pages open in the browser, the IMDb one only as a web address; help opens the editing page.
    std::vector<std::string> opened;
    // Takes the place of the browser for this test, so addresses are collected and no page is
    // opened.
    CBApplicationDelegate::setWebPageOpener([&opened](const std::string& url) { opened.push_back(url); });
    // An address that is no web page. The first click on the IMDb button must open nothing, which
    // is why three addresses are expected below although four buttons are clicked.
    retype(control<QLineEdit>(edit, "imdbUrlTextField"), QStringLiteral("file:///etc/passwd"));
    auto* openImdb = edit->window()->findChild<QPushButton*>(QStringLiteral("openIMDBWebsite"));
    auto* openTmdb = edit->window()->findChild<QPushButton*>(QStringLiteral("openTMDBWebsite"));
    ASSERT_TRUE(openImdb && openTmdb);
    openImdb->click();
    retype(control<QLineEdit>(edit, "imdbUrlTextField"), QStringLiteral("https://imdb.example/title/tt0001"));
    openImdb->click();
    // The spaces around the number must not reach the address; the page opened ends in the bare
    // 603.
    retype(control<QLineEdit>(edit, "tmdbNumberTextField"), QStringLiteral(" 603 "));
    openTmdb->click();
    // Help is reached through the application's delegate. The test's own one is put in just for
    // this click and the former one is put back at once.
    CBApplicationDelegate* shared = CBApplication::shared().delegate();
    CBApplication::shared().setDelegate(&delegate_);
    click(edit, "helpButton");
    CBApplication::shared().setDelegate(shared);
    CBApplicationDelegate::setWebPageOpener(nullptr);
    ASSERT_EQ(opened.size(), 3u);
    EXPECT_EQ(opened[0], "https://imdb.example/title/tt0001");
    EXPECT_EQ(opened[1], "https://www.tmdb.example/movie/603");
    EXPECT_TRUE(opened[2].ends_with("/manual/macos/topic/editing.html")) << opened[2];

    // Next goes from row 0 to row 1. That movie must not be linked, or the buttons would have no
    // reason to change.
    CBMovie* second = movieAt(1);
    ASSERT_TRUE(second && !second->isLinked());
    click(edit, "nextButton");
    EXPECT_TRUE(uitest::pumpUntil([missing] { return missing->isVisible(); }));
    EXPECT_FALSE(errors->isVisible());
    EXPECT_FALSE(update->isEnabled());
    click(edit, "okButton");
    // The first movie's sort title was typed before Next moved on, so OK has to keep the edits of
    // a movie that is no longer shown.
    EXPECT_EQ(linked->valueForKey("TitleSort").stringValue(), "Quiet Harbour");
    // The pop-up's own choice went back, nothing else.
    EXPECT_EQ(linked->valueForKey("layersString").stringValue(), "Dual Layer");
    EXPECT_EQ(second->valueForKey("tapeSpeedString").stringValue(), "");
}

// Stepping to the next or previous movie leaves the keyboard in the field being typed in, not on the button.
TEST_F(EditWindowTest, NextAndPreviousKeepTheKeyboardInTheFieldBeingTypedIn) {
    // Starts at the first row, goes to the next movie and comes back, so both directions are
    // covered and the window ends where it began.
    selectRows({0});
    CBEditItemWindow* edit = openWith("Edit…");
    ASSERT_TRUE(edit);
    // Qt reports a focus widget only while one of the application's windows is active, so the
    // window is activated before the focus is examined.
    edit->window()->activateWindow();
    auto* field = control<QLineEdit>(edit, "titleSortField");
    ASSERT_TRUE(field);
    QTest::mouseClick(field, Qt::LeftButton);
    ASSERT_TRUE(uitest::pumpUntil([field] { return QApplication::focusWidget() == field; }));
    for (const char* button : {"nextButton", "previousButton"}) {
        click(edit, button);
        // Polled, because the focus may come back to the field only after the click has been
        // handled. On failure the name of the widget that holds it is printed.
        EXPECT_TRUE(uitest::pumpUntil([field] { return QApplication::focusWidget() == field; }))
            << button << " left the focus on "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "nothing");
    }
    click(edit, "cancelButton");
}

// A multiple edit has three outcomes for a field, and all are checked: one left alone keeps its
// value in each movie, one typed into is set everywhere, and one cleared with Backspace is emptied
// everywhere.
TEST_F(EditWindowTest, ThreeMoviesAreEditedAtOnce) {
    selectRows({0, 1, 2});
    std::vector<CBMovie*> movies = {movieAt(0), movieAt(1), movieAt(2)};
    std::vector<std::string> titles;
    // The titles are copied to show afterwards that an untouched field was not written.
    for (CBMovie* m : movies) titles.push_back(m->title());
    CBEditItemWindow* edit = openWith("Edit Multiple…");
    ASSERT_TRUE(edit && edit->window());
    EXPECT_EQ(edit->window()->windowTitle(), QStringLiteral("Editing multiple items"));
    for (int i = 0; i < edit->tabView()->count(); ++i) {
        EXPECT_NE(edit->tabView()->widget(i)->objectName(), QStringLiteral("tabEpisodes"));
        EXPECT_NE(edit->tabView()->widget(i)->objectName(), QStringLiteral("tabLinks"));
    }
    auto* help = edit->window()->findChild<QWidget*>(QStringLiteral("multipleEditMessageLine1"));
    ASSERT_TRUE(help);
    EXPECT_TRUE(help->isVisible());
    // Empty text and a half-ticked box mean "leave as it is" in a multiple edit. They say nothing
    // about the values the movies have.
    EXPECT_EQ(control<QLineEdit>(edit, "titleField")->text(), QString());
    EXPECT_EQ(control<QCheckBox>(edit, "seenItButton")->checkState(), Qt::PartiallyChecked);
    auto* clearId = edit->window()->findChild<QPushButton*>(QStringLiteral("clearIdButton"));
    ASSERT_TRUE(clearId);
    EXPECT_FALSE(clearId->isEnabled());
    screenshotEveryTab(edit, "multiple");

    retype(control<QComboBox>(edit, "locationBox"), QStringLiteral("Basement"));
    // In an empty field of a multiple edit, Backspace switches on the clear state. That is the
    // difference from the title field, which is just as empty but left alone and so keeps its
    // values.
    QTest::keyClick(control<QLineEdit>(edit, "titleExtensionField"), Qt::Key_Backspace);  // clear everywhere
    // The user-defined tab: the Pick List field filled once for all three.
    CBUserDefinedTabViewItem* udf = edit->udfTab();
    ASSERT_TRUE(udf && udf->model());
    EXPECT_EQ(edit->tabView()->tabText(edit->tabView()->indexOf(udf)), QStringLiteral("User Defined"));
    std::shared_ptr<CBUserDefinedField> shelf;
    QComboBox* shelfBox = nullptr;
    // Finds the pick-list field and its box. The field is held by a shared pointer because it is
    // used again to read the movies after the window has closed.
    for (const CBUserDefinedControlRecord& record : udf->model()->userDefinedFields())
        if (record.field->fieldType() == 1) {
            shelf = record.field;
            shelfBox = qobject_cast<QComboBox*>(udf->controlsForTag(record.tag)->control);
        }
    ASSERT_TRUE(shelf && shelfBox);
    edit->tabView()->setCurrentWidget(udf);
    EXPECT_EQ(shelfBox->currentText(), QString());  // a multiple edit starts empty
    retype(shelfBox, QStringLiteral("Under the Stairs"));
    uitest::saveScreenshot(edit->window(), "edit-multiple-udfTab-filled");
    click(edit, "okButton");

    EXPECT_FALSE(document_->editController());
    for (size_t i = 0; i < movies.size(); ++i) {
        EXPECT_EQ(movies[i]->title(), titles[i]);
        EXPECT_EQ(movies[i]->valueForKey("locationString").stringValue(), "Basement");
        EXPECT_EQ(movies[i]->valueForKey("TitleExtension").stringValue(), "");
        // Read back from the stored values, which the save wrote.
        movies[i]->loadFromUDFXML();
        CBUserDefinedValue* value = movies[i]->getUserDefinedValueForField(*shelf);
        ASSERT_TRUE(value) << titles[i];
        EXPECT_EQ(value->stringValue(), "Under the Stairs");
    }
    EXPECT_FALSE(document_->managedObjectContext()->hasChanges());
}

// Runs for one movie and for three. Text, a combo box and a ticked genre are changed, and after
// Cancel the dump of the store must equal the one taken before the window opened.
TEST_F(EditWindowTest, CancelLeavesTheStoreAsItWas) {
    for (const std::vector<int>& rows : {std::vector<int>{3}, std::vector<int>{3, 4, 5}}) {
        selectRows(rows);
        const std::string before = dump();
        // The shared pointer keeps the movie alive through the round, so its title can be read
        // after Cancel whatever the list does meanwhile.
        platform::ObjectPtr held = window_->listModel()->objectAt(window_->listModel()->index(3, 0));
        auto* movie = dynamic_cast<CBMovie*>(held.get());
        ASSERT_TRUE(movie);
        const std::string title = movie->title();
        CBEditItemWindow* edit = openWith(rows.size() == 1 ? "Edit…" : "Edit Multiple…");
        ASSERT_TRUE(edit);
        retype(control<QLineEdit>(edit, "titleField"), QStringLiteral("Changed"));
        retype(control<QComboBox>(edit, "locationBox"), QStringLiteral("Nowhere"));
        edit->relationList("genresProxy")->item(0)->setCheckState(Qt::Checked);
        click(edit, "cancelButton");
        EXPECT_FALSE(document_->editController());
        EXPECT_EQ(movie->title(), title);
        EXPECT_FALSE(document_->managedObjectContext()->hasChanges());
        EXPECT_EQ(dump(), before) << rows.size() << " rows";
        reloaded();
    }
}

// ---- Cast and crew ----

// The cast and crew tab of the window, and its parts by object name.
struct CastCrew {
    // The struct does not own the widgets; they belong to the edit window and are gone when it
    // closes. A pointer is null when the window has no widget of that name.
    CBEditableTableView* table;
    CBLazyComboBox* box;
    QPushButton* add;
};
// The part is set into the object names: "Cast" finds editableCastTable, editableCastComboBox and
// editableCastButton, and "CastEpisode" the matching widgets of the episode panel. Nothing is
// checked here, so callers assert the pointers they use.
CastCrew castCrew(CBEditItemWindow* edit, const char* part) {
    const QString p = QString::fromUtf8(part);
    QWidget* w = edit->window();
    return {w->findChild<CBEditableTableView*>(QStringLiteral("editable%1Table").arg(p)),
            w->findChild<CBLazyComboBox*>(QStringLiteral("editable%1ComboBox").arg(p)),
            w->findChild<QPushButton*>(QStringLiteral("editable%1Button").arg(p))};
}

// Rows of a table dropped onto a row, as a drag from the same table does it.
bool dropRows(CBEditableTableView* table, const QString& rows, int onRow) {
    // The payload is the dragged row number as text, such as "4", under the table's own type. The
    // pointer is placed in the middle of the target row's cell in column 3.
    QMimeData data;
    data.setData(table->pasteboardType(), rows.toUtf8());
    const QPoint at = table->visualRect(table->model()->index(onRow, 3)).center();
    QDragEnterEvent enter(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(table->viewport(), &enter);
    // False means that the table refused the drag on entry. True says that the drop was sent, not
    // that rows moved, so callers check the order themselves.
    if (!enter.isAccepted()) return false;
    QDragMoveEvent move(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(table->viewport(), &move);
    QDropEvent drop(QPointF(at), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(table->viewport(), &drop);
    return true;
}

// The names in rank order. A member without an actor appears as "-", so positions and counts stay
// right.
std::vector<std::string> castOf(CBMovie* movie) {
    std::vector<std::string> names;
    for (CBCast* cast : movie->castsByRank()) names.push_back(cast->actor() ? cast->actor()->displayName() : "-");
    return names;
}

// Follows new cast members from typing to the store: completion from saved names, adding by Return
// and by the button, reordering by a drag, the pencil, and finally which key presses reach OK.
TEST_F(EditWindowTest, ACastMemberTypedWithCompletionIsReorderedByDragAndKeptByOK) {
    // Two of the names begin with "Ve" and one does not, so the completion has something to find
    // and something to leave out. They are saved before the window opens.
    for (const char* name : {"Vera Lane", "Vernon Hale", "Otto Berg"})
        ASSERT_TRUE(
            CBItem::objectWithEntityName("Actor", "DisplayName", Value(name), document_->managedObjectContext().get()));
    ASSERT_TRUE(document_->saveDocument());
    // The pencil of a row opens the pick-list manager on the row's person.
    std::vector<std::string> managerOpened;
    // Records the kind, the person's name and, if merging is allowed, the word "merging". One
    // string therefore checks all that the manager would be opened with.
    CBSubsystemSeams::shared().editLookupLists = [&](const std::string& kind) {
        managerOpened.push_back(kind + " " + document_->displayNameOfItemToEdit() +
                                (document_->allowLookupItemMerge() ? " merging" : ""));
    };
    // Clears the seam when the test ends, also when an ASSERT leaves it early. It is declared
    // after the vector the seam refers to and so is destroyed before it, which means the seam
    // never points at a dead vector.
    struct ClearSeam {
        ~ClearSeam() { CBSubsystemSeams::shared().editLookupLists = nullptr; }
    } clearSeam;
    selectRows({0});
    CBMovie* movie = movieAt(0);
    ASSERT_TRUE(movie);
    const size_t castBefore = movie->castsByRank().size();
    CBEditItemWindow* edit = openWith("Edit…");
    ASSERT_TRUE(edit);
    showTab(edit, "tabCastCrew");
    CastCrew cast = castCrew(edit, "Cast");
    ASSERT_TRUE(cast.table && cast.box && cast.add);
    ASSERT_EQ(cast.table->rowCount(), static_cast<int>(castBefore));

    // One letter shows nothing, the second fetches, the third filters.
    QTest::keyClicks(cast.box, QStringLiteral("V"));
    EXPECT_TRUE(listItems(cast.box).isEmpty());
    // The text is now "Ve", which fits both saved names that start so. "Otto Berg" must not be
    // listed.
    QTest::keyClicks(cast.box, QStringLiteral("e"));
    EXPECT_EQ(listItems(cast.box), (QStringList{QStringLiteral("Vera Lane"), QStringLiteral("Vernon Hale")}));
    // "Vern" still fits "Vernon Hale" but no longer "Vera Lane". The typed text must stay as typed
    // and not be completed in the box.
    QTest::keyClicks(cast.box, QStringLiteral("rn"));
    EXPECT_EQ(listItems(cast.box), QStringList{QStringLiteral("Vernon Hale")});
    EXPECT_EQ(cast.box->currentText(), QStringLiteral("Vern"));
    // The name chosen from the list; Return adds it and does not press OK.
    cast.box->setCurrentIndex(0);
    // In a dialog Return usually presses the default button. Here the name box has to use the key
    // up, which the check that the window is still visible confirms.
    QTest::keyClick(cast.box, Qt::Key_Return);
    ASSERT_TRUE(edit->window()->isVisible());
    ASSERT_EQ(cast.table->rowCount(), static_cast<int>(castBefore) + 1);
    EXPECT_EQ(cast.box->currentText(), QString());
    EXPECT_EQ(cast.table->editedColumnMetadata().columnKey, "DisplayName");  // the new name's cell is edited
    // Two more: one by the Add button, one new person by Return.
    QTest::keyClicks(cast.box, QStringLiteral("Otto Berg"));
    QTest::mouseClick(cast.add, Qt::LeftButton);
    QTest::keyClicks(cast.box, QStringLiteral("Ida Nyx"));
    QTest::keyClick(cast.box, Qt::Key_Return);
    ASSERT_EQ(cast.table->rowCount(), static_cast<int>(castBefore) + 3);

    // The last row dragged onto the first one lands above it.
    const int last = cast.table->rowCount() - 1;
    // With two members before, the rows are the old two, Vernon Hale, Otto Berg and Ida Nyx.
    // Dragging row 4 onto row 0 puts Ida Nyx first and shifts the others down by one.
    ASSERT_TRUE(dropRows(cast.table, QString::number(last), 0));
    EXPECT_EQ(cast.table->model()->index(0, 2).data().toString(), QStringLiteral("Ida Nyx"));
    // Rows of another table are refused.
    CastCrew crew = castCrew(edit, "Crew");
    QMimeData foreign;
    // The row number would fit this table too; only the data type names the other one, so the
    // refusal must come from the type.
    foreign.setData(crew.table->pasteboardType(), "0");
    EXPECT_FALSE(cast.table->model()->canDropMimeData(&foreign, Qt::MoveAction, 0, 0, {}));
    uitest::saveScreenshot(edit->window(), "edit-single-cast-added");
    ASSERT_FALSE(cast.table->isColumnHidden(1));
    QTest::mouseClick(cast.table->viewport(), Qt::LeftButton, {},
                      cast.table->visualRect(cast.table->model()->index(0, 1)).center());
    ASSERT_TRUE(uitest::pumpUntil([&] { return !managerOpened.empty(); }));
    // No "merging" follows the name, so the manager is opened without leave to merge people.
    EXPECT_EQ(managerOpened, std::vector<std::string>{"Actor Ida Nyx"});

    // A name typed and left by a click is dropped, and Return presses OK again at once.
    QTest::keyClicks(cast.box, QStringLiteral("Zz"));
    // The key goes to the window while "Zz" is still in the name box. The sheet has to stay open,
    // or a half-typed name would end the edit.
    QTest::keyClick(edit->window(), Qt::Key_Return);
    ASSERT_TRUE(document_->editController());  // not while typing
    // A focus loss with the mouse as its reason stands for a click elsewhere; sending it directly
    // does not depend on which window is active.
    QFocusEvent clickedAway(QEvent::FocusOut, Qt::MouseFocusReason);
    QCoreApplication::sendEvent(cast.box, &clickedAway);
    EXPECT_EQ(cast.box->currentText(), QString());
    cast.table->setFocus();
    QTest::keyClick(edit->window(), Qt::Key_Return);
    EXPECT_FALSE(document_->editController());
    std::vector<std::string> names = castOf(movie);
    // Three more than before: the abandoned "Zz" was not added.
    ASSERT_EQ(names.size(), castBefore + 3);
    EXPECT_EQ(names.front(), "Ida Nyx");
    // The two names not dragged to the front stay at the end in the order in which they were
    // added.
    EXPECT_EQ(std::vector<std::string>(names.end() - 2, names.end()),
              (std::vector<std::string>{"Vernon Hale", "Otto Berg"}));
    // A name chosen from the completion has to use the actor already saved. A second actor of the
    // same name would make this 2.
    size_t vernons = 0;
    for (const auto& actor : document_->managedObjectContext()->objectsOfEntity("Actor"))
        vernons += actor->valueForKey("DisplayName").stringValue() == "Vernon Hale" ? 1 : 0;
    EXPECT_EQ(vernons, 1u);  // the stored person, not a second one
    EXPECT_FALSE(document_->managedObjectContext()->hasChanges());
}

// Shows the two ways a member table acts on several movies. For the cast a new member joins those
// already there; for the crew the table is also marked to clear, so the old members go and only
// the new one stays.
TEST_F(EditWindowTest, AMemberAddedInAMultipleEditGoesToEveryMovieAndDeleteClearsTheOldCrew) {
    selectRows({0, 1, 2});
    std::vector<CBMovie*> movies = {movieAt(0), movieAt(1), movieAt(2)};
    CBEditItemWindow* edit = openWith("Edit Multiple…");
    ASSERT_TRUE(edit);
    showTab(edit, "tabCastCrew");
    CastCrew cast = castCrew(edit, "Cast");
    CastCrew crew = castCrew(edit, "Crew");
    ASSERT_TRUE(cast.table && crew.table);
    EXPECT_EQ(cast.table->rowCount(), 0);  // a multiple edit lists no members
    // With the movies' own members not listed there is no common order to change, so rows cannot
    // be dragged.
    EXPECT_FALSE(cast.table->dragEnabled());
    QTest::keyClicks(cast.box, QStringLiteral("Ann Vale"));
    QTest::keyClick(cast.box, Qt::Key_Return);
    ASSERT_EQ(cast.table->rowCount(), 1);
    // An empty box's Return moves to the crew box.
    cast.table->setFocus();
    // The box was emptied when its last name was added. Coming back to it from the table makes
    // this Return one on an empty box, with nothing to add.
    cast.box->setFocus();
    QTest::keyClick(cast.box, Qt::Key_Return);
    QWidget* focused = edit->window()->focusWidget();
    // An editable combo box may leave the focus on itself or on the line edit inside it; both mean
    // that the crew box has the keyboard.
    EXPECT_TRUE(focused == crew.box || focused == crew.box->lineEdit());
    QTest::keyClicks(crew.box, QStringLiteral("Di Rector"));
    QTest::mouseClick(crew.add, Qt::LeftButton);
    // Adding a member opens an editor on its name cell. Escape closes that editor first, so the
    // Delete that follows reaches the table and marks it to clear the old members.
    QTest::keyClick(crew.table, Qt::Key_Escape);
    QTest::keyClick(crew.table, Qt::Key_Delete);
    EXPECT_TRUE(crew.table->isClearMultipleValuesSet());
    uitest::saveScreenshot(edit->window(), "edit-multiple-cast-added");
    // Return presses OK again once the name box's typing has ended.
    ASSERT_TRUE(uitest::pumpUntil([this, edit] {
        // The closed state is tested before the key is sent and again after it, because the edit
        // window must not be used once the edit has ended.
        if (!document_->editController()) return true;
        QTest::keyClick(edit->window(), Qt::Key_Return);
        return !document_->editController();
    }));
    for (CBMovie* movie : movies) {
        // The new cast member comes last and earlier members may stand before it, while the crew
        // must consist of the new member alone.
        EXPECT_EQ(castOf(movie).back(), "Ann Vale") << movie->title();
        ASSERT_EQ(movie->crewByRank().size(), 1u) << movie->title();
        EXPECT_EQ(movie->crewByRank()[0]->creditPerson()->displayName(), "Di Rector");
        // No role was chosen for the crew member, so this is the role a new one starts with.
        EXPECT_EQ(movie->crewByRank()[0]->roleIDValue(), 1);
    }
    EXPECT_FALSE(document_->managedObjectContext()->hasChanges());
}

// What Edit Multiple read (the movies, the lists behind its fields) is given back once Cancel has closed it; the
// list goes on showing the same movies.
TEST_F(EditWindowTest, EditMultipleGivesBackWhatItReadOnceItHasClosed) {
    // More than two movies are needed for the edit to read noticeably more than the main window
    // holds.
    const int rows = window_->listModel()->rowCount();
    ASSERT_GT(rows, 2);
    std::vector<int> all(static_cast<size_t>(rows));
    std::iota(all.begin(), all.end(), 0);
    selectRows(all);
    uitest::pumpFor(std::chrono::milliseconds(400));  // the details pane follows the selection
    // The pointers are kept to check at the end that the list still shows the same objects and not
    // new ones read in their place.
    std::vector<CBMovie*> shown;
    for (int row = 0; row < rows; ++row) shown.push_back(movieAt(row));
    platform::ManagedObjectContext& context = *document_->managedObjectContext();
    // As on a large collection, the main window holds whole only what it shows.
    (void)context.turnIntoFaults(context.readSavedObjects(), CBWindowReads::kFaultBatchSize);
    (void)context.releaseUnusedObjects();
    // Painting reads the visible rows back in. That has to happen before counting, or the rows the
    // main window needs would later look like objects left over by the edit.
    window_->listTableView()->viewport()->repaint();
    uitest::pumpFor(std::chrono::milliseconds(400));
    // Objects held with their values: those registered less those that are mere faults. With 900
    // registered and 850 faults, 50 are whole.
    auto whole = [&context] { return context.registeredObjectCount() - context.faultCount(); };
    const size_t registeredBefore = context.registeredObjectCount();
    const size_t wholeBefore = whole();

    CBEditItemWindow* edit = openWith("Edit Multiple…");
    ASSERT_TRUE(edit);
    showTab(edit, "tabCastCrew");
    const size_t wholeOpen = whole();
    // The window must really have read something. Otherwise the limit below would be met without
    // anything being given back.
    EXPECT_GT(wholeOpen, wholeBefore);
    click(edit, "cancelButton");
    ASSERT_TRUE(uitest::pumpUntil([this] { return !document_->editController(); }));
    uitest::pumpFor(std::chrono::milliseconds(400));

    // Back near where it was: the main window reads again only the rows and the details it shows.
    const size_t readAgain = (wholeOpen - wholeBefore) / 10;
    // A tenth of what the edit read may remain. With 50 whole objects before and 350 while open,
    // the limit after closing is 50 + 30 = 80.
    EXPECT_LE(whole(), wholeBefore + readAgain);
    EXPECT_LE(context.registeredObjectCount(), registeredBefore + readAgain);
    for (int row = 0; row < rows; ++row) EXPECT_EQ(movieAt(row), shown[static_cast<size_t>(row)]) << row;
    EXPECT_FALSE(context.hasChanges());
}

// Checks the order of a combo box's values three times: read from the store, with an unsaved
// rename in memory, and after that rename is saved. Each list is compared with an order worked out
// from the values and with one written out by hand.
TEST_F(EditWindowTest, AComboBoxListsEveryValueByItsSortNameAndUnsavedNamesWin) {
    platform::ManagedObjectContext& context = *document_->managedObjectContext();
    // Saved values, as an import leaves them.
    context.undoManager()->disableUndoRegistration();
    // Inserts a location and returns it. An empty sort name leaves the value to sort by its
    // display name, as the cases below show.
    auto addLocation = [&context](const char* displayName, const char* sortName) {
        auto location = std::dynamic_pointer_cast<CBLookupItem>(context.insertNewObject("Location"));
        location->setDisplayName(displayName);
        location->setSortName(sortName);
        return location;
    };
    addLocation("The Zoo Room", "");                // sorts without its article
    addLocation("Alpha Shelf", "zzz last of all");  // sorts by its own sort name
    std::shared_ptr<CBLookupItem> renamed = addLocation("Middle Shelf", "");
    addLocation("basement", "");  // case does not count
    addLocation("", "");          // no name: not offered
    ASSERT_TRUE(context.save());
    context.undoManager()->enableUndoRegistration();
    selectRows({0});
    // Opens the window, copies what the location box offers and cancels. The empty entry is left
    // out, and closing is waited for so that the next call can open the window again. The checks
    // use EXPECT because an ASSERT cannot be used in a lambda that returns a value.
    auto offeredLocations = [this] {
        CBEditItemWindow* edit = openWith("Edit…");
        QStringList offered;
        auto* box = edit ? control<QComboBox>(edit, "locationBox") : nullptr;
        for (int i = 0; box && i < box->count(); ++i) offered << box->itemText(i);
        offered.removeAll(QString());
        if (edit) click(edit, "cancelButton");
        EXPECT_TRUE(uitest::pumpUntil([this] { return !document_->editController(); }));
        return offered;
    };
    // What the values themselves answer, in memory.
    auto byTheValues = [&context] {
        // Works out the expected order without the combo box: nameless values are skipped, the
        // rest are sorted by lower-cased sort name, and equal sort names fall back on the display
        // name, which is the second half of the pair.
        std::vector<std::pair<std::string, std::string>> named;
        for (const platform::ManagedObjectPtr& value : context.objectsOfEntity("Location")) {
            std::string name = value->valueForKey("DisplayName").stringValue();
            if (name.empty()) continue;
            QString sortName = QString::fromStdString(value->valueForKey("theSortName").stringValue()).toLower();
            named.emplace_back(sortName.toStdString(), name);
        }
        std::sort(named.begin(), named.end());
        QStringList names;
        for (const auto& [sortName, name] : named) names << QString::fromStdString(name);
        return names;
    };

    // Read from the store.
    (void)context.turnIntoFaults(context.readSavedObjects(), CBWindowReads::kFaultBatchSize);
    (void)context.releaseUnusedObjects();
    const QStringList saved = offeredLocations();
    EXPECT_EQ(saved, byTheValues());
    // The keys are basement, middle shelf, zoo room and "zzz last of all". So Alpha Shelf comes
    // last despite its name, and the lower-case basement is not sent behind the capitals.
    EXPECT_EQ(saved, QStringList({"basement", "Middle Shelf", "The Zoo Room", "Alpha Shelf"}));

    renamed->setDisplayName("Aardvark Cupboard");  // unsaved, and it wins
    // The sort name is emptied along with the rename, so the value is placed by its new name:
    // aardvark comes before basement.
    renamed->setSortName("");
    const QStringList unsaved = offeredLocations();
    EXPECT_EQ(unsaved, byTheValues());
    EXPECT_EQ(unsaved, QStringList({"Aardvark Cupboard", "basement", "The Zoo Room", "Alpha Shelf"}));

    // Saved, the new name is read from the store at the next opening.
    renamed->setDisplayName("Zebra Cupboard");
    ASSERT_TRUE(context.save());
    uitest::pumpFor(std::chrono::milliseconds(400));  // the main list follows the save
    // The row is selected again because the list may have been refreshed after the save, and the
    // edit command needs a selection.
    selectRows({0});
    const QStringList resaved = offeredLocations();
    EXPECT_EQ(resaved, byTheValues());
    // Zebra falls between basement and zoo, so the renamed value moves from the front to second
    // place.
    EXPECT_EQ(resaved, QStringList({"basement", "Zebra Cupboard", "The Zoo Room", "Alpha Shelf"}));
}

// The episode panel has its own cast and crew tables. What is added there goes into the window
// with the panel's OK and into the store with the window's OK, so both have to be pressed.
TEST_F(EditWindowTest, TheEpisodePanelTakesGuestStarsAndCrew) {
    selectRows({2});
    CBMovie* movie = movieAt(2);
    ASSERT_TRUE(movie);
    CBEditItemWindow* edit = openWith("Edit…");
    ASSERT_TRUE(edit);
    showTab(edit, "tabEpisodes");
    // Put in place before Add Episode is clicked further down; the modal panel is worked through
    // inside that click.
    uitest::answerNextModal<QDialog>([edit](QDialog* panel) {
        CastCrew cast = castCrew(edit, "CastEpisode");
        CastCrew crew = castCrew(edit, "CrewEpisode");
        ASSERT_TRUE(cast.table && cast.box && crew.table && crew.box);
        // The new episode's title is all selected in the focused field: typing replaces it.
        auto* title = qobject_cast<QLineEdit*>(edit->widget("episodeTitleField"));
        ASSERT_TRUE(title);
        EXPECT_EQ(title->selectedText(), QStringLiteral("Untitled Episode"));
        // The panel's own focus child: the application's focus follows only once the window manager activates it.
        EXPECT_EQ(panel->focusWidget(), title);
        QTest::keyClicks(title, QStringLiteral("Guest Night"));
        EXPECT_EQ(title->text(), QStringLiteral("Guest Night"));
        for (const char* name : {"Guest One", "Guest Two"}) {
            QTest::keyClicks(cast.box, QString::fromUtf8(name));
            QTest::keyClick(cast.box, Qt::Key_Return);  // adds; the panel stays
        }
        EXPECT_TRUE(panel->isVisible());
        ASSERT_EQ(cast.table->rowCount(), 2);
        // Row 1, Guest Two, is dropped onto row 0 and lands above Guest One. The stored ranks must
        // show this order.
        ASSERT_TRUE(dropRows(cast.table, QStringLiteral("1"), 0));
        QTest::keyClicks(crew.box, QStringLiteral("Wri Ter"));
        QTest::mouseClick(crew.add, Qt::LeftButton);
        ASSERT_EQ(crew.table->rowCount(), 1);
        uitest::saveScreenshot(panel, "edit-episode-panel-cast");
        click(edit, "editEpisodePanel", "okButton");
    });
    auto* addEpisode = edit->window()->findChild<QPushButton*>(QStringLiteral("addEpisodeButton"));
    ASSERT_TRUE(addEpisode);
    QTest::mouseClick(addEpisode, Qt::LeftButton);
    // The panel's OK has only handed the episode to the edit; this one saves it together with the
    // movie.
    click(edit, "okButton");
    CBEpisode* added = nullptr;
    // The test has not chosen a disc for the episode, so all discs of the movie are searched for
    // the title typed in the panel.
    for (CBDisc* disc : movie->discsByRank())
        for (CBEpisode* episode : disc->episodesByRank())
            if (episode->title() == "Guest Night") added = episode;
    ASSERT_TRUE(added);
    std::vector<std::string> guests;
    for (CBCast* cast : added->castsByRank()) guests.push_back(cast->actor()->displayName());
    EXPECT_EQ(guests, (std::vector<std::string>{"Guest Two", "Guest One"}));
    ASSERT_EQ(added->crewByRank().size(), 1u);
    EXPECT_EQ(added->crewByRank()[0]->creditPerson()->displayName(), "Wri Ter");
    EXPECT_FALSE(document_->managedObjectContext()->hasChanges());
    const std::string store = *document_->fileURL() + "/" + document_->storeFileName();
    // Counts both the typed title and the one a new episode starts with. One row means that the
    // episode was stored once and no untitled one was left beside it.
    EXPECT_EQ(testsupport::sqliteQuery(store,
                                       "SELECT count(*) FROM Item WHERE _entity = (SELECT number FROM _entities "
                                       "WHERE name = 'Episode') AND Title IN ('Guest Night', 'Untitled Episode')"),
              "1\n");
}

// Calls the seam directly, first without and then with an open sheet. Its result tells the caller
// whether the codes were taken; with no sheet they must be left to others.
TEST_F(EditWindowTest, ABarcodeScannedWhileTheSheetIsUpLandsInIt) {
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    ASSERT_TRUE(seams.editWindowTakesBarcodes);
    EXPECT_FALSE(seams.editWindowTakesBarcodes({"111"}));  // no sheet: not taken
    selectRows({1});
    CBMovie* movie = movieAt(1);
    CBEditItemWindow* edit = openWith("Edit…");
    ASSERT_TRUE(edit);
    // Two codes arrive together, and the field must end up with the second. The window also turns
    // to the tab that holds the field, so the person sees where the code went.
    EXPECT_TRUE(seams.editWindowTakesBarcodes({"0123", "4006381333931"}));
    EXPECT_EQ(control<QLineEdit>(edit, "barcodeTextField")->text(), QStringLiteral("4006381333931"));
    EXPECT_EQ(edit->tabView()->currentWidget()->objectName(), QStringLiteral("tabEdition"));
    click(edit, "okButton");
    EXPECT_EQ(movie->valueForKey("UPC").stringValue(), "4006381333931");
}

// Through the scanner input path: a barcode that another stored movie has, scanned while the edit sheet is up, is
// the edited movie's barcode; the main list behind the sheet is not searched for it.
TEST_F(EditWindowTest, AStoredMoviesBarcodeScannedDuringAnEditGoesToTheEdit) {
    CBMovie* other = movieAt(5);
    ASSERT_TRUE(other);
    // The code is given to another movie and saved, so that the main window would have something
    // to find if it searched. The check of holdsBarcode confirms this starting point.
    other->setValueForKey(Value("4006381333931"), "UPC");
    ASSERT_TRUE(document_->saveDocument());
    ASSERT_TRUE(document_->holdsBarcode("4006381333931"));
    const int rows = window_->listModel()->rowCount();
    selectRows({1});
    CBMovie* movie = movieAt(1);
    CBEditItemWindow* edit = openWith("Edit…");
    ASSERT_TRUE(edit);
    document_->receiveBarcodes({"4006381333931"});
    // Codes received by the document are worked off as a batch while events run, so the test waits
    // until none is pending.
    ASSERT_TRUE(uitest::pumpUntil([this] { return !document_->hasPendingBarcodeBatch(); }));
    // A little more time lets a search of the main list, if one were wrongly started, show up in
    // the row count below.
    uitest::pumpFor(std::chrono::milliseconds(50));
    EXPECT_EQ(control<QLineEdit>(edit, "barcodeTextField")->text(), QStringLiteral("4006381333931"));
    EXPECT_EQ(window_->listModel()->rowCount(), rows);
    click(edit, "okButton");
    EXPECT_EQ(movie->valueForKey("UPC").stringValue(), "4006381333931");
    EXPECT_EQ(window_->listModel()->rowCount(), rows);
}

// Covers three steps of showing a picture: fitting its size to a screen, turning an address into a
// file path, and the pop-up itself with a real file.
TEST_F(EditWindowTest, TheDetailsPaneShowsOneImageFittedToTheScreen) {
    const QSize screen(1000, 800);
    struct Case {
        QSize image;
        QSize shown;
    };
    // A picture that fits is not enlarged: 400 by 300 stays as it is. A larger one keeps its
    // proportions: 800 by 1600 is halved to 400 by 800, and 2000 by 500 is halved to 1000 by 250.
    for (const Case& c : {Case{{400, 300}, {400, 300}}, Case{{800, 1600}, {400, 800}}, Case{{3000, 1600}, {1500, 800}},
                          Case{{2000, 500}, {1000, 250}}})
        EXPECT_EQ(CBImagePopupController::fittedSize(c.image, screen), c.shown)
            << c.image.width() << "x" << c.image.height();
    // Escapes in a file address are decoded, so %20 becomes a space. A web address and an empty
    // text have no local path and give nothing.
    EXPECT_EQ(CBImagePopupController::imageFilePath("file:///tmp/My%20Cover.jpg"), "/tmp/My Cover.jpg");
    EXPECT_EQ(CBImagePopupController::imageFilePath("https://host/a.jpg"), std::nullopt);
    EXPECT_EQ(CBImagePopupController::imageFilePath(""), std::nullopt);

    const std::string path = folder_.file("cover image.png");
    QImage image(120, 90, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(image.save(QString::fromStdString(path)));
    ASSERT_TRUE(CBSubsystemSeams::shared().showSingleImagePopup);
    // A default QSize is -1 by -1, so if the pop-up did not open or had no image view, the
    // comparison at the end fails.
    QSize shown;
    // The pop-up blocks the call that shows it, so its answer is installed first: it notes the
    // size of the image label and closes the window again.
    uitest::answerNextModal<QWidget>([&shown](QWidget* popup) {
        if (auto* view = popup->findChild<QLabel*>(QStringLiteral("imageView"))) shown = view->size();
        uitest::saveScreenshot(popup, "edit-image-popup");
        popup->close();
    });
    CBSubsystemSeams::shared().showSingleImagePopup("file://" + path);
    EXPECT_EQ(shown, QSize(120, 90));
}

// The lists tab: a typed genre joins one movie at once, a ticked genre and a typed tag join three at the end.
TEST_F(EditWindowTest, TheListsTabAddsAndTicksValuesInSingleAndMultipleEdit) {
    selectRows({0});
    CBMovie* single = movieAt(0);
    CBEditItemWindow* edit = openWith("Edit…");
    ASSERT_TRUE(edit && edit->listAdders());
    QLineEdit* newGenre = edit->listAdders()->field("genresProxy");
    ASSERT_TRUE(newGenre);
    QTest::keyClicks(newGenre, QStringLiteral("Mockumentary"));
    QTest::keyClick(newGenre, Qt::Key_Return);
    EXPECT_TRUE(edit->window()->isVisible());  // Return added the value, it did not press OK
    EXPECT_EQ(newGenre->text(), QString());
    QListWidget* genres = edit->relationList("genresProxy");
    QList<QListWidgetItem*> found = genres->findItems(QStringLiteral("Mockumentary"), Qt::MatchExactly);
    // One match exactly: the typed genre was added, and not twice.
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.front()->checkState(), Qt::Checked);
    for (int row = 0; row < genres->row(found.front()); ++row)
        EXPECT_EQ(genres->item(row)->checkState(), Qt::Checked);  // checked values lead
    click(edit, "okButton");
    EXPECT_TRUE(single->valueForKey("genresString").stringValue().find("Mockumentary") != std::string::npos);
    reloaded();

    // The movies are fetched anew by row after the list was reloaded, since saving the first edit
    // may have changed what the rows show.
    selectRows({0, 1, 2});
    std::vector<CBMovie*> movies = {movieAt(0), movieAt(1), movieAt(2)};
    edit = openWith("Edit Multiple…");
    ASSERT_TRUE(edit);
    genres = edit->relationList("genresProxy");
    QListWidgetItem* ticked = genres->item(genres->count() - 1);
    ticked->setCheckState(Qt::Checked);
    // Copied while the window is open; the list item cannot be relied on after OK.
    const std::string genre = ticked->text().toStdString();
    // Mockumentary, which the first movie has, is taken from all three.
    QListWidgetItem* unticked = genres->findItems(QStringLiteral("Mockumentary"), Qt::MatchExactly).value(0);
    ASSERT_TRUE(unticked);
    unticked->setCheckState(Qt::Unchecked);
    QTest::keyClicks(edit->listAdders()->field("tagsProxy"), QStringLiteral("Shelf Two"));
    auto* add = edit->window()->findChild<QPushButton*>(QStringLiteral("newTagButton"));
    ASSERT_TRUE(add);
    // The tag is added with the button, whereas the genre above was added with Return, so both
    // ways in are used.
    QTest::mouseClick(add, Qt::LeftButton);
    edit->tabView()->setCurrentWidget(edit->window()->findChild<QWidget*>(QStringLiteral("tabLists")));
    uitest::saveScreenshot(edit->window(), "edit-multiple-lists-added");
    click(edit, "okButton");
    // All three movies must have the ticked genre and the new tag and lack the unticked genre,
    // whichever of them had it before.
    for (CBMovie* movie : movies) {
        EXPECT_TRUE(movie->valueForKey("genresString").stringValue().find(genre) != std::string::npos);
        EXPECT_TRUE(movie->valueForKey("tagsString").stringValue().find("Shelf Two") != std::string::npos);
        EXPECT_EQ(movie->valueForKey("genresString").stringValue().find("Mockumentary"), std::string::npos);
    }
    EXPECT_FALSE(document_->managedObjectContext()->hasChanges());
    // The quick search's stored texts follow the genres as they are now.
    const std::string store = *document_->fileURL() + "/" + document_->storeFileName();
    // Counts the stored search texts that contain a text. The file is read directly, so texts that
    // were updated in memory alone would not count.
    auto searchTextsWith = [&](const std::string& text) {
        return testsupport::sqliteQuery(store,
                                        "SELECT count(*) FROM Item WHERE _entity = (SELECT number FROM "
                                        "_entities WHERE name = 'SearchString') AND SearchString LIKE '%" +
                                            text + "%'");
    };
    EXPECT_EQ(searchTextsWith("Mockumentary"), "0\n");
    // At least three, because movies outside this edit may have the same genre. Mockumentary, made
    // up by this test, must be gone altogether.
    EXPECT_GE(std::stoi(searchTextsWith(genre)), 3) << genre;
}

// Edit Multiple closed with Cancel after ticking a genre and adding a tag: no movie keeps them, and every stored
// quick-search text is what it was before the window opened.
TEST_F(EditWindowTest, EditMultipleCancelledAfterListChangesLeavesEverySearchTextAsItWas) {
    const std::string store = *document_->fileURL() + "/" + document_->storeFileName();
    auto searchTexts = [&] {
        // A fixed order by key makes the whole output comparable as one string before and after.
        return testsupport::sqliteQuery(store,
                                        "SELECT SearchString FROM Item WHERE _entity = (SELECT number FROM "
                                        "_entities WHERE name = 'SearchString') ORDER BY _pk");
    };
    const std::string before = searchTexts();
    // Without stored texts the comparison at the end would hold for no reason.
    ASSERT_FALSE(before.empty());
    selectRows({0, 1, 2});
    std::vector<CBMovie*> movies = {movieAt(0), movieAt(1), movieAt(2)};
    std::vector<std::string> genresBefore;
    for (CBMovie* movie : movies) genresBefore.push_back(movie->valueForKey("genresString").stringValue());
    CBEditItemWindow* edit = openWith("Edit Multiple…");
    ASSERT_TRUE(edit);
    QListWidget* genres = edit->relationList("genresProxy");
    ASSERT_TRUE(genres && genres->count() > 0);
    genres->item(genres->count() - 1)->setCheckState(Qt::Checked);
    QTest::keyClicks(edit->listAdders()->field("tagsProxy"), QStringLiteral("Cancelled Shelf"));
    auto* add = edit->window()->findChild<QPushButton*>(QStringLiteral("newTagButton"));
    ASSERT_TRUE(add);
    QTest::mouseClick(add, Qt::LeftButton);
    click(edit, "cancelButton");
    ASSERT_TRUE(uitest::pumpUntil([this] { return !document_->editController(); }));
    for (size_t i = 0; i < movies.size(); ++i) {
        EXPECT_EQ(movies[i]->valueForKey("genresString").stringValue(), genresBefore[i]) << i;
        EXPECT_EQ(movies[i]->valueForKey("tagsString").stringValue().find("Cancelled Shelf"), std::string::npos);
    }
    (void)document_->saveDocument();
    // The document was saved once more after Cancel, so a change left pending by the edit would
    // have been written by now and would show here.
    EXPECT_EQ(searchTexts(), before);
}

// The links tab: a link added through its panel, an address dropped on the online table, a row moved up.
TEST_F(EditWindowTest, TheLinksTabAddsDropsAndOrdersLinks) {
    selectRows({1});
    CBMovie* movie = movieAt(1);
    const size_t before = movie->relatedObjects("OnlineLinks").size();
    CBEditItemWindow* edit = openWith("Edit…");
    ASSERT_TRUE(edit && edit->linksTab());
    edit->tabView()->setCurrentWidget(edit->window()->findChild<QWidget*>(QStringLiteral("tabLinks")));
    QTableWidget* table = edit->linksTab()->table("onlineLinkProxy");
    ASSERT_TRUE(table);

    // The clipboard is emptied so that nothing left there can influence how the panel opens; it
    // has to start with OK disabled.
    QApplication::clipboard()->clear();
    uitest::answerNextModal<QDialog>([](QDialog* dialog) {
        auto* panel = dynamic_cast<CBLinkPanel*>(dialog);
        ASSERT_TRUE(panel);
        EXPECT_FALSE(panel->okButton()->isEnabled());
        panel->urlField()->setText(QStringLiteral("https://example.org/review"));
        panel->descriptionField()->setText(QStringLiteral("Review"));
        QTest::mouseClick(panel->okButton(), Qt::LeftButton);
    });
    QTest::mouseClick(edit->window()->findChild<QPushButton*>(QStringLiteral("addOnlineLink")), Qt::LeftButton);
    ASSERT_EQ(table->rowCount(), static_cast<int>(before) + 1);
    // The new link shows its file icon beside its description.
    EXPECT_FALSE(table->item(table->rowCount() - 1, 0)->icon().isNull());

    std::string panelAddress;
    // Dropping an address opens the same kind of panel, with the address already filled in. The
    // handler copies that address for the check outside, adds a description and accepts.
    uitest::answerNextModal<QDialog>([&panelAddress](QDialog* dialog) {
        auto* panel = dynamic_cast<CBLinkPanel*>(dialog);
        ASSERT_TRUE(panel);
        panelAddress = panel->urlField()->text().toStdString();
        panel->descriptionField()->setText(QStringLiteral("Trailer"));
        QTest::mouseClick(panel->okButton(), Qt::LeftButton);
    });
    QMimeData data;
    data.setUrls({QUrl(QStringLiteral("https://example.org/trailer"))});
    // The middle of the viewport lies inside the table however many rows it has, so the drop also
    // works on an empty one.
    const QPoint at = table->viewport()->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(table->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(table->viewport(), &drop);
    // Waited for, since the panel may come up only after the drop event has returned.
    ASSERT_TRUE(uitest::pumpUntil([&] { return table->rowCount() == static_cast<int>(before) + 2; }));
    EXPECT_EQ(panelAddress, "https://example.org/trailer");

    table->selectRow(table->rowCount() - 1);
    // With two links before, the rows are 0 and 1, then Review and Trailer. Moving the last one up
    // makes Trailer row 2 and Review row 3.
    QTest::mouseClick(edit->window()->findChild<QPushButton*>(QStringLiteral("moveUpOnlineLink")), Qt::LeftButton);
    EXPECT_EQ(table->item(table->rowCount() - 2, 0)->text(), QStringLiteral("Trailer"));
    uitest::saveScreenshot(edit->window(), "edit-single-links-added");
    click(edit, "okButton");

    std::vector<std::pair<int64_t, std::string>> links;
    for (platform::ManagedObject* link : movie->relatedObjects("OnlineLinks"))
        links.emplace_back(link->valueForKey("Rank").integerValue(), link->valueForKey("Description").stringValue());
    // The related objects are not relied on to come in order, so pairs of rank and description are
    // sorted. Ranks count from 0: with two links before, Trailer has rank 2 and Review rank 3.
    std::sort(links.begin(), links.end());
    ASSERT_EQ(links.size(), before + 2);
    EXPECT_EQ(links[before].second, "Trailer");
    EXPECT_EQ(links[before + 1], std::make_pair(static_cast<int64_t>(before + 1), std::string("Review")));
    for (platform::ManagedObject* link : movie->relatedObjects("OnlineLinks"))
        if (link->valueForKey("Description").stringValue() == "Trailer") {
            EXPECT_EQ(link->valueForKey("TypeID").integerValue(), 4);
        }
}

// The images tab: a PNG file dropped on the front well is stored as a PNG at OK and replaces the cover of
// the same name with the version raised; a drop asks copy or link until told not to; find cover fills the poster.
TEST_F(EditWindowTest, TheImagesTabTakesDroppedAndFoundPictures) {
    // The test's files lie outside the system's temporary folder, as a user's pictures do.
    const QByteArray oldTemporary = qgetenv("TMPDIR");
    // The temporary folder is moved to a subfolder of the test's own folder, so the pictures
    // written next to it count as lying outside. At the end the variable is removed if it was
    // unset before, which a null QByteArray tells apart from an empty one.
    std::filesystem::create_directories(folder_.file("tmp"));
    qputenv("TMPDIR", QByteArray::fromStdString(folder_.file("tmp")));
    // Writes a plain picture of one colour and returns its path. Using a name again overwrites the
    // file, and the two rounds below depend on that.
    auto picture = [this](const std::string& name, Qt::GlobalColor colour) {
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(colour);
        EXPECT_TRUE(image.save(QString::fromStdString(folder_.file(name)), "PNG"));
        return folder_.file(name);
    };
    // A file that cannot be opened reads as empty, so a comparison with a real picture then fails
    // instead of stopping the test.
    auto readAll = [](const std::string& path) {
        QFile file(QString::fromStdString(path));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    // With this value a dropped file is copied without a question; further down the value 3 makes
    // the window ask.
    ASSERT_TRUE(defaults.setObject(Value(int64_t{1}), "kPreferencesDroppingCoverImage"));
    const std::string found = picture("found.png", Qt::darkGreen);
    // Answers for kind 4 alone, the one that the findCover4 button and well 4 stand for. A request
    // for another kind gets no picture.
    CBSubsystemSeams::shared().findCover = [&found](const platform::ObjectPtr&, int64_t kind) {
        return kind == 4 ? std::optional<std::string>(found) : std::nullopt;
    };
    selectRows({2});
    CBMovie* movie = movieAt(2);
    std::string storedName;
    int64_t version = 0;
    // The first round stores a cover, the second replaces it with a differently coloured file of
    // the same name. The stored name must not change, so the version is what tells the two apart.
    for (Qt::GlobalColor colour : {Qt::red, Qt::blue}) {
        const std::string dropped = picture("dropped.png", colour);
        CBEditItemWindow* edit = openWith("Edit…");
        ASSERT_TRUE(edit && edit->imagesTab());
        edit->tabView()->setCurrentWidget(edit->window()->findChild<QWidget*>(QStringLiteral("tabImages")));
        uitest::dropFileOn(edit->imagesTab()->well(1), dropped);
        EXPECT_FALSE(edit->imagesTab()->well(1)->pixmap().isNull());
        EXPECT_EQ(edit->imagesTab()->pathLabel(1)->text(), QString());  // a copy waiting in the temporary folder
        if (colour == Qt::red) {
            QTest::mouseClick(edit->window()->findChild<QPushButton*>(QStringLiteral("findCover4")), Qt::LeftButton);
            EXPECT_FALSE(edit->imagesTab()->well(4)->pixmap().isNull());
            uitest::saveScreenshot(edit->window(), "edit-single-images-dropped");
        }
        // Read just before OK, so the comparison below shows that this particular save raised it.
        version = movie->frontCoverVersion();
        click(edit, "okButton");
        const std::string stored = movie->valueForKey("FrontCover").stringValue();
        EXPECT_TRUE(stored.ends_with(".png")) << stored;
        // The same name, so only the version tells.
        if (!storedName.empty()) {
            EXPECT_EQ(stored, storedName);
        }
        storedName = stored;
        EXPECT_GT(movie->frontCoverVersion(), version);
        // Compared byte for byte: the file is stored as a copy and not encoded anew.
        EXPECT_EQ(readAll(document_->internalCoverDirectory() + "/" + stored), readAll(dropped));
        reloaded();
    }
    // The poster was found in the first round and is checked after the second, so a later edit of
    // another picture must have left it alone.
    EXPECT_EQ(readAll(*CBImageFiles::resolveStoredValue(movie->valueForKey("MoviePoster").stringValue())),
              readAll(found));

    // Asked: the pop-up's link with "do not ask again" links the file and keeps the choice; images kept outside
    // the database's folder, the file is stored by its path.
    ASSERT_TRUE(defaults.setObject(Value(int64_t{3}), "kPreferencesDroppingCoverImage"));
    // With this value the picture stays where it is and its full path is stored, in contrast to
    // the file name kept above.
    ASSERT_TRUE(defaults.setObject(Value(int64_t{2}), "kPreferencesSaveImageIn"));
    const std::string linked = picture("linked.png", Qt::yellow);
    CBEditItemWindow* edit = openWith("Edit…");
    ASSERT_TRUE(edit);
    uitest::dropFileOn(edit->imagesTab()->well(2), linked);
    QFrame* popup = edit->imagesTab()->dropActionPopup();
    ASSERT_TRUE(popup && popup->isVisible());
    uitest::saveScreenshot(popup, "edit-image-dropped-action");
    // The box has to be ticked before the link button is pressed, because that button closes the
    // pop-up.
    popup->findChild<QCheckBox*>(QStringLiteral("dontAskAgainForDropFileAction"))->setChecked(true);
    QTest::mouseClick(popup->findChild<QPushButton*>(QStringLiteral("linkDroppedImage")), Qt::LeftButton);
    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(edit->imagesTab()->pathLabel(2)->text().toStdString(), linked);
    // The preference has gone from 3, ask, to 2, the choice just made, so the next drop would link
    // without asking.
    EXPECT_EQ(defaults.integerForKey("kPreferencesDroppingCoverImage"), 2);
    click(edit, "okButton");
    EXPECT_EQ(movie->valueForKey("BackCover").stringValue(), linked);
    // The seam refers to a local path, so it is emptied before the test returns.
    CBSubsystemSeams::shared().findCover = nullptr;
    if (oldTemporary.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", oldTemporary);
}

// A linked cover on a disk that fails part-way through it is shown as unreadable, never cut short: a picture shown
// cut short could be copied from its well into another and stored so.
TEST_F(EditWindowTest, ACoverWhoseDiskFailsPartWayIsNotShownCutShort) {
    QImage image(160, 120, QImage::Format_RGB32);
    // A pattern that changes from pixel to pixel compresses badly, which keeps the JPEG file far
    // larger than the 300 bytes held back below.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(x * 7 % 256, y * 13 % 256, (x * y) % 256));
    const std::string cover = folder_.file("linked-cover.jpg");
    ASSERT_TRUE(image.save(QString::fromStdString(cover), "JPG", 90));
    selectRows({1});
    CBMovie* movie = movieAt(1);
    ASSERT_TRUE(movie);
    movie->setValueForKey(Value(cover), "FrontCover");
    ASSERT_TRUE(document_->managedObjectContext()->save());
    // The same cover is opened twice. The first round shows that it can be displayed, so an empty
    // well in the second is due to the failing reads.
    for (const bool failing : {false, true}) {
        SCOPED_TRACE(failing ? "the disk fails part-way" : "read whole");
        std::optional<testsupport::FailingReads> reads;
        // Reads of the cover succeed up to 300 bytes before its end and then fail with EIO; in a
        // file of 12000 bytes that is from 11700 on. The object lives in an optional declared
        // inside the loop, so the failure ends with its round.
        if (failing) reads.emplace(std::vector<std::string>{cover}, EIO, std::filesystem::file_size(cover) - 300);
        CBEditItemWindow* edit = openWith("Edit…");
        ASSERT_TRUE(edit && edit->imagesTab());
        edit->tabView()->setCurrentWidget(edit->window()->findChild<QWidget*>(QStringLiteral("tabImages")));
        QCoreApplication::processEvents();
        EXPECT_EQ(edit->imagesTab()->well(1)->pixmap().isNull(), failing);
        if (failing) {
            // Proves that the window did run into the failing reads. Without it, a well left empty
            // for another reason would pass as well.
            EXPECT_GT(reads->failures(), 0);
            EXPECT_FALSE(edit->imagesTab()->well(1)->text().isEmpty());
        }
        click(edit, "cancelButton");
    }
    // A cover that could not be read must stay linked; the movie still has its path.
    EXPECT_EQ(movie->valueForKey("FrontCover").stringValue(), cover);
}

// A picture that is not whole, or on a disk that fails to read it, is refused when it is chosen, with a message
// that says why; the one chosen before stays and is what OK stores.
TEST_F(EditWindowTest, ADamagedPictureIsRefusedWhenChosenAndThePictureBeforeStays) {
    QImage image(160, 120, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(x * 7 % 256, y * 13 % 256, (x * y) % 256));
    const std::string good = folder_.file("good.jpg");
    ASSERT_TRUE(image.save(QString::fromStdString(good), "JPG", 90));
    QFile whole(QString::fromStdString(good));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    // Writes the given bytes into the test's folder and returns the path. A short write is
    // reported, since a file cut by accident would spoil the cases below.
    auto write = [this](const char* name, const QByteArray& data) {
        QFile file(QString::fromStdString(folder_.file(name)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(data) == data.size());
        return folder_.file(name);
    };
    // One bad picture: how it is handed over, whether its reads fail, and a piece of text the
    // message must contain. Cases that do not say otherwise are readable files reported as
    // damaged.
    struct Case {
        const char* what;
        std::string file;
        bool dropped;  // linked by a drop, else chosen with Browse
        bool failsToRead = false;
        const char* told = "damaged";  // in the message's text
    };
    // Entries of a braced list are built in order, so the third can use the file that the first
    // one wrote.
    const Case cases[] = {
        {"truncated, browsed", write("truncated.jpg", bytes.left(bytes.size() / 2)), false},
        {"not an image, browsed", write("text.jpg", "just some text, not a picture"), false},
        {"truncated, dropped", folder_.file("truncated.jpg"), true},
        {"whole on a disk that fails to read it, browsed", write("unreadable.jpg", bytes), false, true,
         "The file cannot be read (Input/output error)."},
    };
    // A dropped file is linked without a question, and with the second preference the chosen
    // picture is copied into the document's cover folder at OK, where the end of the test looks
    // for it.
    ASSERT_TRUE(platform::UserDefaults::standard().setObject(Value(int64_t{2}), "kPreferencesDroppingCoverImage"));
    ASSERT_TRUE(platform::UserDefaults::standard().setObject(Value(int64_t{1}), "kPreferencesSaveImageIn"));
    selectRows({1});
    CBMovie* movie = movieAt(1);
    ASSERT_TRUE(movie);
    const std::string title = movie->title();
    CBEditItemWindow* edit = openWith("Edit…");
    ASSERT_TRUE(edit && edit->imagesTab());
    edit->tabView()->setCurrentWidget(edit->window()->findChild<QWidget*>(QStringLiteral("tabImages")));
    auto* browse = edit->window()->findChild<QPushButton*>(QStringLiteral("browseCover1"));
    ASSERT_TRUE(browse);
    std::string chosen = good;
    // Stands in for the file dialog. It refers to the variable and reads it at each click, so
    // changing the variable decides what the next Browse returns.
    edit->imagesTab()->setFileChooser([&chosen] { return QString::fromStdString(chosen); });
    // The good picture is chosen first and raises no alert; it is the one that has to survive the
    // refusals below.
    QTest::mouseClick(browse, Qt::LeftButton);
    ASSERT_FALSE(edit->imagesTab()->well(1)->pixmap().isNull());
    ASSERT_TRUE(messages_.alerts().empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = messages_.alerts().size();
        messages_.answerAlert(0);
        // Reads fail just while the file is being chosen. They are restored before the checks, so
        // the later save and the reading of the store are not affected.
        std::optional<testsupport::FailingReads> failing;
        if (c.failsToRead) failing.emplace(std::vector<std::string>{c.file});
        if (c.dropped) {
            uitest::dropFileOn(edit->imagesTab()->well(1), c.file);
        } else {
            chosen = c.file;
            QTest::mouseClick(browse, Qt::LeftButton);
        }
        failing.reset();
        ASSERT_EQ(messages_.alerts().size(), before + 1);
        const CBAlert said = messages_.alerts().back();
        // The message names the file without its folder, for example "truncated.jpg".
        EXPECT_EQ(said.message,
                  "The image \"" + std::filesystem::path(c.file).filename().string() + "\" cannot be used.");
        EXPECT_NE(said.informativeText.find(c.told), std::string::npos) << said.informativeText;
        EXPECT_FALSE(edit->imagesTab()->well(1)->pixmap().isNull()) << "the picture before stays";
    }
    uitest::saveScreenshot(edit->window(), "edit-images-damaged-refused");
    click(edit, "okButton");
    ASSERT_TRUE(document_->saveDocument());
    const std::string stored = testsupport::sqliteQuery(
        *document_->fileURL() + "/" + document_->storeFileName(),
        "SELECT FrontCover FROM Item WHERE Title = '" + title + "' AND FrontCover LIKE '%.jpg'");
    EXPECT_FALSE(stored.empty()) << "the good picture is the movie's cover";
    // The query's output ends in a line break, so the name is what stands before the first one.
    const std::string copy = stored.substr(0, stored.find('\n'));
    QFile kept(QString::fromStdString(document_->internalCoverDirectory() + "/" + copy));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly)) << copy;
    // What was stored is the good picture byte for byte, so none of the refused files took its
    // place on the way.
    EXPECT_EQ(kept.readAll(), bytes);
}

// A dropped picture that cannot be copied into the image folder at OK (a plain file stands where the folder must
// be): the person is told which movie lacks which picture, why, and where the dropped picture's only copy is; the
// rest of the edit is saved and the stored cover stays.
TEST_F(EditWindowTest, APictureThatCannotBeStoredAtOKIsToldWithWhereItIsKept) {
    const QByteArray oldTemporary = qgetenv("TMPDIR");
    std::filesystem::create_directories(folder_.file("tmp"));
    qputenv("TMPDIR", QByteArray::fromStdString(folder_.file("tmp")));
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::magenta);
    const std::string dropped = folder_.file("dropped.png");
    ASSERT_TRUE(image.save(QString::fromStdString(dropped), "PNG"));
    ASSERT_TRUE(platform::UserDefaults::standard().setObject(Value(int64_t{1}), "kPreferencesDroppingCoverImage"));
    const std::string images = document_->internalCoverDirectory();
    // The cover folder is removed and a plain file of the same name put in its place. Copying into
    // it then has to fail, whatever rights the user running the test has.
    std::filesystem::remove_all(images);
    std::ofstream(images) << "not a folder";

    selectRows({2});
    CBMovie* movie = movieAt(2);
    ASSERT_TRUE(movie);
    const std::string store = *document_->fileURL() + "/" + document_->storeFileName();
    const std::string coverBefore = movie->valueForKey("FrontCover").stringValue();
    CBEditItemWindow* edit = openWith("Edit…");
    ASSERT_TRUE(edit && edit->imagesTab());
    // A change that has nothing to do with the picture, to show that the rest of the edit is saved
    // although the picture is not.
    retype(control<QLineEdit>(edit, "titleField"), QStringLiteral("Kept Without Its Picture"));
    edit->tabView()->setCurrentWidget(edit->window()->findChild<QWidget*>(QStringLiteral("tabImages")));
    CBImageView* well = edit->imagesTab()->well(1);
    uitest::dropFileOn(well, dropped);
    ASSERT_FALSE(well->pixmap().isNull());
    messages_.answerAlert(0);
    click(edit, "okButton");

    ASSERT_EQ(messages_.alerts().size(), 1u);
    const CBAlert told = messages_.alerts().back();
    EXPECT_EQ(told.message, "Some pictures could not be saved");
    const std::string& text = told.informativeText;
    // The movie is named by its new title, so the message fits what the person sees after the
    // edit.
    EXPECT_NE(text.find("\"Kept Without Its Picture\": front cover"), std::string::npos) << text;
    EXPECT_NE(text.find("is not a folder"), std::string::npos) << text;
    const size_t keptAt = text.find("The picture is kept at \"");
    ASSERT_NE(keptAt, std::string::npos) << text;
    // Cuts the path out of the message: it starts after the phrase and its opening quote mark and
    // runs to the next one. From a text ending in: kept at "/x/a.png", this takes /x/a.png.
    const size_t from = keptAt + std::string("The picture is kept at \"").size();
    const std::string keptCopy = text.substr(from, text.find('"', from) - from);
    QFile copy(QString::fromStdString(keptCopy));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly)) << keptCopy;
    QFile original(QString::fromStdString(dropped));
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    // The file named in the message must be a whole copy of the dropped picture, since the person
    // is told to find it there.
    EXPECT_EQ(copy.readAll(), original.readAll());
    // In SQLite, joining a text with NULL gives NULL, so a missing cover is turned into an empty
    // text first. That matches the empty string read from the movie before the edit.
    EXPECT_EQ(testsupport::sqliteQuery(store,
                                       "SELECT Title || '|' || ifnull(FrontCover, '') FROM Item WHERE _pk = "
                                       "(SELECT _pk FROM Item WHERE Title = 'Kept Without Its Picture')"),
              "Kept Without Its Picture|" + coverBefore + "\n");
    if (oldTemporary.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", oldTemporary);
}

// Upload hands the picture chosen in the window to the cloud account; the stored front cover stays as it was.
TEST_F(EditWindowTest, UploadSendsTheChosenPictureAndLeavesTheStoredCover) {
    selectRows({3});
    CBMovie* movie = movieAt(3);
    ASSERT_TRUE(movie);
    const std::string stored = movie->valueForKey("FrontCover").stringValue();
    const std::string chosen = folder_.file("upload.png");
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::gray);
    ASSERT_TRUE(image.save(QString::fromStdString(chosen), "PNG"));
    std::vector<std::string> sent;
    // Reports success on the first call and failure on the second, and fills in the error text
    // both times. The first message must therefore go by the result and not by whether an error
    // text is present.
    CBSubsystemSeams::shared().uploadCover = [&](const platform::ObjectPtr& item, const std::string& path,
                                                 std::string* error) {
        EXPECT_EQ(item.get(), static_cast<platform::Object*>(movie));
        EXPECT_EQ(movie->valueForKey("FrontCover").stringValue(), stored);
        sent.push_back(path);
        *error = "Not signed in.";
        return sent.size() == 1;
    };
    CBEditItemWindow* edit = openWith("Edit…");
    ASSERT_TRUE(edit && edit->imagesTab());
    edit->imagesTab()->setFileChooser([&chosen] { return QString::fromStdString(chosen); });
    QTest::mouseClick(edit->window()->findChild<QPushButton*>(QStringLiteral("browseCover1")), Qt::LeftButton);
    auto* upload = edit->window()->findChild<QPushButton*>(QStringLiteral("uploadCoverButton"));
    ASSERT_TRUE(upload && upload->isEnabled());
    // One answer for each of the two uploads, as both the success and the failure are reported by
    // an alert.
    messages_.answerAlert(0);
    messages_.answerAlert(0);
    QTest::mouseClick(upload, Qt::LeftButton);
    QTest::mouseClick(upload, Qt::LeftButton);
    // The path sent is that of the file just chosen, which the movie does not have yet; the seam
    // checks at the same time that the stored cover is unchanged.
    EXPECT_EQ(sent, (std::vector<std::string>{chosen, chosen}));
    ASSERT_EQ(messages_.alerts().size(), 2u);
    EXPECT_EQ(messages_.alerts()[0].message, "Cover Upload to KWO Cloud");
    EXPECT_EQ(messages_.alerts()[0].informativeText, "Cover uploaded successfully.");
    EXPECT_EQ(messages_.alerts()[1].informativeText, "Error while uploading cover. Not signed in.");
    click(edit, "cancelButton");
    // After Cancel the chosen picture is dropped and the movie still has its former cover.
    EXPECT_EQ(movie->valueForKey("FrontCover").stringValue(), stored);
    CBSubsystemSeams::shared().uploadCover = nullptr;
}

// A row of a person table for the controls' tests: its values by key.
class KeyedRow : public platform::Object {
public:
    // A key that was not set answers an empty value, and looking it up adds nothing to the map.
    Value valueForKey(std::string_view key) const override {
        auto it = values.find(std::string(key));
        return it == values.end() ? Value() : it->second;
    }
    void setValueForKey(const Value& value, std::string_view key) override { values[std::string(key)] = value; }
    // Public, so that tests can fill a row and read what a table wrote to it without going through
    // the table.
    std::map<std::string, Value> values;
};

// Works the person table alone, with hooks in place of the edit window: one supplies the rows,
// another notes that the add field was asked to take the keyboard, and a third takes the calendar
// requests.
TEST(EditControls, AnEditedCellMovesOnToTheNextTextColumnOrToTheAddField) {
    uitest::application();
    auto row = std::make_shared<KeyedRow>();
    row->values["DisplayName"] = Value("Old Name");
    CBEditableTableView table;
    bool addFieldFocused = false;
    CBEditableTableView::Hooks hooks;
    hooks.rows = [row] { return std::vector<platform::ObjectPtr>{row}; };
    hooks.selectComboField = [&addFieldFocused] { addFieldFocused = true; };
    table.setHooks(hooks);
    // The column descriptions come from the registry filled with the movie columns, and those of
    // the cast are then picked out by key in the order in which the table shows them.
    T::Registry registry;
    registry.initPersonsTableTableColumnMetadata(T::movieColumns());
    std::vector<CBEditPersonTableColumnMetadata> columns;
    for (const std::string& key : T::castColumnKeys()) columns.push_back(registry.tableColumnMetadataForKey(key));
    table.addColumns(columns, QStringLiteral("controlsTestTable"));
    table.resize(900, 200);
    table.show();
    // The open cell editor (a closed one is hidden until it is deleted).
    auto editor = [&table]() -> QLineEdit* {
        for (QLineEdit* e : table.viewport()->findChildren<QLineEdit*>())
            if (e->isVisible()) return e;
        return nullptr;
    };

    // Tab out of the name goes on to the first name; the name was written.
    table.editCell(0, 2);
    ASSERT_TRUE(editor());
    editor()->setText(QStringLiteral("New Name"));
    QTest::keyClick(editor(), Qt::Key_Tab);
    // The next editor opens only after events have run, so both the new column and a visible
    // editor are waited for.
    ASSERT_TRUE(uitest::pumpUntil([&] { return table.editedColumnMetadata().columnKey == "FirstName" && editor(); }));
    EXPECT_EQ(row->values["DisplayName"].stringValue(), "New Name");
    // An emptied name is refused (the column forbids it): the old one stays.
    QTest::keyClick(editor(), Qt::Key_Escape);
    table.editCell(0, 2);
    ASSERT_TRUE(editor());
    editor()->clear();
    QTest::keyClick(editor(), Qt::Key_Return);
    // The row keeps the last accepted name, "New Name": the empty text was not written.
    EXPECT_EQ(row->values["DisplayName"].stringValue(), "New Name");
    // Return out of the character: only read-only columns follow, so the add field takes the keyboard.
    ASSERT_TRUE(uitest::pumpUntil([&] { return table.editedColumnMetadata().columnKey == "FirstName"; }));
    // The refused edit still moved on to the first name. That editor is closed so that the
    // character cell can be opened.
    QTest::keyClick(editor(), Qt::Key_Escape);
    table.editCell(0, 6);
    ASSERT_TRUE(editor());
    editor()->setText(QStringLiteral("Hero"));
    QTest::keyClick(editor(), Qt::Key_Return);
    ASSERT_TRUE(uitest::pumpUntil([&] { return addFieldFocused; }));
    EXPECT_EQ(row->values["Character"].stringValue(), "Hero");
    EXPECT_FALSE(editor());

    // A date cell is never edited in place: the owner runs the calendar for its row.
    CBEditableTableView dates;
    std::vector<std::string> calendars;
    CBEditableTableView::Hooks dateHooks;
    dateHooks.rows = hooks.rows;
    dateHooks.runDatePanel = [&calendars](int at, const CBEditPersonTableColumnMetadata& column) {
        calendars.push_back(std::to_string(at) + " " + *column.bindingKeyPath);
    };
    dates.setHooks(dateHooks);
    // A table with a single date column bound to SeenDate.
    dates.addColumns({{"Seen", "Seen", "SeenDate", 0, 0, T::editableDateField, {}, false}},
                     QStringLiteral("controlsTestDates"));
    dates.resize(300, 200);
    dates.show();
    ASSERT_EQ(dates.rowCount(), 1);
    dates.setCurrentIndex(dates.model()->index(0, 0));
    // F2 is the key that starts editing in Qt's item views. On a date cell it must call the hook
    // with the row and the column's key path, "0 SeenDate", and open no line editor.
    QTest::keyClick(&dates, Qt::Key_F2);
    EXPECT_EQ(calendars, std::vector<std::string>{"0 SeenDate"});
    EXPECT_FALSE(dates.viewport()->findChild<QLineEdit*>());
}

TEST(EditControls, NameBoxesNumberFieldsValidatorsAndTheStepper) {
    uitest::application();
    // The name box announces every change; leaving it by a click empties it, Return hands the text on.
    CBLazyComboBox box;
    // The notifications carry the object name, by which a listener can tell several boxes apart.
    box.setObjectName(QStringLiteral("someBox"));
    std::vector<std::string> heard;
    platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter();
    // Only the address of this variable matters: it identifies the observer when it is added and
    // again when it is removed. The removal is needed because the handler refers to a local
    // vector.
    int owner = 0;
    for (const char* name : {CBLazyComboBox::kCellTyped, CBLazyComboBox::kEndEditing})
        center.addObserver(
            &owner,
            [&heard](const platform::Notification& n) {
                heard.push_back(n.name + " " + n.object.objectForKey("comboBox").stringValue() + " " +
                                n.object.objectForKey("typedText").stringValue());
            },
            name);
    QTest::keyClicks(&box, QStringLiteral("Ab"));
    QTest::keyClick(&box, Qt::Key_Return);
    // Two keys give two announcements with the text typed so far, and Return adds one for the end
    // of editing with the whole text.
    EXPECT_EQ(heard,
              (std::vector<std::string>{"PersonComboBoxCellTyped someBox A", "PersonComboBoxCellTyped someBox Ab",
                                        "PersonComboBoxEndEditing someBox Ab"}));
    QFocusEvent clickedAway(QEvent::FocusOut, Qt::MouseFocusReason);
    QCoreApplication::sendEvent(&box, &clickedAway);
    EXPECT_EQ(box.currentText(), QString());
    center.removeObserver(&owner);

    // The autocomplete box capitalises its first character.
    CBAutocompleteComboBox autocomplete;
    QTest::keyClicks(&autocomplete, QStringLiteral("d"));
    EXPECT_EQ(autocomplete.currentText(), QStringLiteral("D"));

    // The number field: a letter brings the last number back; the arrows step below zero.
    CBNumericTextField number;
    // A starting value that no step below produces, so the final -1 must have come through the
    // callback.
    int64_t bound = -100;
    number.setOnValue([&bound](int64_t v) { bound = v; });
    QTest::keyClicks(&number, QStringLiteral("4"));
    EXPECT_EQ(number.currentNumber(), 4);  // "0" + "4"
    // The text with the letter is no number, so the field returns to the last good one and stays
    // at 4.
    QTest::keyClicks(&number, QStringLiteral("x"));
    EXPECT_EQ(number.text(), QStringLiteral("4"));
    number.setCurrentValue(0);
    QTest::keyClick(&number, Qt::Key_Down);
    EXPECT_EQ(number.text(), QStringLiteral("-1"));
    EXPECT_EQ(bound, -1);

    // A title field cannot be left empty; number texts take digits only.
    QLineEdit title;
    title.setValidator(CBFormatterValidator::noEmptyText(&title));
    EXPECT_FALSE(title.hasAcceptableInput());
    QTest::keyClicks(&title, QStringLiteral("T"));
    EXPECT_TRUE(title.hasAcceptableInput());
    QLineEdit digits;
    // The point and the letter are dropped as they are typed, so "1.2a3" leaves 123.
    digits.setValidator(CBFormatterValidator::numberNoSymbolsString(&digits));
    QTest::keyClicks(&digits, QStringLiteral("1.2a3"));
    EXPECT_EQ(digits.text(), QStringLiteral("123"));

    // The stepper hands back the number typed.
    for (const auto& [typed, expected] : {std::pair{"12", 12}, std::pair{"", 0}}) {
        auto stepper = CBWindowController::modalWindowWithSubClass<CBStepperPopupController>();
        int64_t value = -1;
        // showModal() blocks until the window is committed, so the number is typed and handed in
        // from this handler. An empty text must come back as 0.
        uitest::answerNextModal<QWidget>([&](QWidget*) {
            stepper->textField()->setText(QString::fromUtf8(typed));
            stepper->commitWindow();
        });
        stepper->showModal();
        value = stepper->value();
        EXPECT_EQ(stepper->returnCode(), 1);
        EXPECT_EQ(value, expected) << typed;
    }
}

// Delete on an empty control in a multiple edit greys it; Delete again or typing leaves that state.
TEST(ClearableControls, DeleteTogglesTheClearStateOnlyInAMultipleEdit) {
    uitest::application();
    CBClearableTextField text;
    CBClearableComboBox combo;
    CBClearableTextValueField value;
    CBClearableTextIntField whole;
    CBClearableTextView view;
    // Lets one loop test five unrelated controls. The functions refer to the controls above, so
    // the cases must not outlive them. The clear text is what a control shows while cleared:
    // nothing for texts, "0.00" and "0" for the two number fields.
    struct Case {
        QWidget* widget;
        QWidget* keys;  // the widget that takes the keyboard
        std::function<bool()> cleared;
        std::function<void(bool)> setMultiple;
        std::function<QString()> shown;
        QString clearText;
    };
    const std::vector<Case> cases = {
        {&text, &text, [&] { return text.isClearMultipleValuesSet(); },
         [&](bool m) { text.setIsEditingMultipleValues(m); }, [&] { return text.text(); }, QString()},
        {&combo, combo.lineEdit(), [&] { return combo.isClearMultipleValuesSet(); },
         [&](bool m) { combo.setIsEditingMultipleValues(m); }, [&] { return combo.currentText(); }, QString()},
        {&value, &value, [&] { return value.isClearMultipleValuesSet(); },
         [&](bool m) { value.setIsEditingMultipleValues(m); }, [&] { return value.text(); }, QStringLiteral("0.00")},
        {&whole, &whole, [&] { return whole.isClearMultipleValuesSet(); },
         [&](bool m) { whole.setIsEditingMultipleValues(m); }, [&] { return whole.text(); }, QStringLiteral("0")},
        {&view, &view, [&] { return view.isClearMultipleValuesSet(); },
         [&](bool m) { view.setIsEditingMultipleValues(m); }, [&] { return view.toPlainText(); }, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.widget->metaObject()->className());
        // Starts as a single edit, where Backspace on an empty control must have no such effect,
        // and then goes through the ways out of the clear state: the key again, typing, and the
        // end of the multiple edit.
        c.setMultiple(false);
        QTest::keyClick(c.keys, Qt::Key_Backspace);
        EXPECT_FALSE(c.cleared());  // a single edit never greys
        c.setMultiple(true);
        QTest::keyClick(c.keys, Qt::Key_Delete);
        EXPECT_TRUE(c.cleared());
        EXPECT_EQ(c.shown(), c.clearText);
        EXPECT_EQ(c.widget->palette().color(QPalette::Base), QColor(Qt::lightGray));
        QTest::keyClick(c.keys, Qt::Key_Backspace);
        EXPECT_FALSE(c.cleared());
        EXPECT_EQ(c.widget->palette().color(QPalette::Base), QColor(Qt::white));
        QTest::keyClick(c.keys, Qt::Key_Delete);
        ASSERT_TRUE(c.cleared());
        QTest::keyClicks(c.keys, QStringLiteral("7"));  // typing leaves the state and drops the key
        EXPECT_FALSE(c.cleared());
        // The 7 is used up in leaving the clear state and does not appear in the control; the next
        // key would be the first to count.
        EXPECT_EQ(c.shown(), c.clearText);
        QTest::keyClick(c.keys, Qt::Key_Delete);
        ASSERT_TRUE(c.cleared());
        c.setMultiple(false);  // leaving the multiple edit clears it
        EXPECT_FALSE(c.cleared());
    }

    // A text that is not empty deletes normally.
    text.setIsEditingMultipleValues(true);
    text.setText(QStringLiteral("ab"));
    text.setCursorPosition(2);
    QTest::keyClick(&text, Qt::Key_Backspace);
    EXPECT_EQ(text.text(), QStringLiteral("a"));
    EXPECT_FALSE(text.isClearMultipleValuesSet());

    // The whole-number field steps with the arrows, not below 0 unless allowed, and takes digits only.
    whole.setIsEditingMultipleValues(true);
    // Down stops at 0 and Up gives 1; the minus sign is ignored. Once negative values are allowed,
    // Down from 0 gives -1.
    whole.setCurrentValue(0);
    QTest::keyClick(&whole, Qt::Key_Down);
    EXPECT_EQ(whole.text(), QStringLiteral("0"));
    QTest::keyClick(&whole, Qt::Key_Up);
    EXPECT_EQ(whole.text(), QStringLiteral("1"));
    QTest::keyClicks(&whole, QStringLiteral("-"));
    EXPECT_EQ(whole.text(), QStringLiteral("1"));
    whole.setCurrentValue(0);
    whole.setAllowNegativeValues(true);
    QTest::keyClick(&whole, Qt::Key_Down);
    EXPECT_EQ(whole.text(), QStringLiteral("-1"));

    // The table toggles on every Delete, without alternating rows while cleared.
    CBClearableTableView table;
    table.setIsEditingMultipleValues(true);
    QTest::keyClick(&table, Qt::Key_Delete);
    EXPECT_TRUE(table.isClearMultipleValuesSet());
    EXPECT_FALSE(table.alternatingRowColors());
    QTest::keyClick(&table, Qt::Key_Backspace);
    EXPECT_FALSE(table.isClearMultipleValuesSet());
    EXPECT_TRUE(table.alternatingRowColors());
}

// In a multiple edit the whole-number field takes what an East Asian input method commits by default, the full-width
// digits ("１２００"), as the digits they are, as the single edit's field does; a sign or a letter is still dropped.
TEST(ClearableControls, AMultipleEditsWholeNumberTakesTheFullWidthDigitsAnInputMethodCommits) {
    uitest::application();
    CBClearableTextIntField whole;
    whole.setIsEditingMultipleValues(true);
    whole.setCurrentValue(0);
    whole.selectAll();
    struct Case {
        const char* committed;
        const char* shown;
    };
    // The first case has the full-width digits one, two, zero, zero and gives 1200. The second has
    // a full-width minus sign before a seven and is refused as a whole, so the field keeps 0 and
    // does not become 7.
    for (const Case& c : {Case{"\uff11\uff12\uff10\uff10", "1200"}, Case{"\uff0d\uff17", "0"}, Case{"x", "0"}}) {
        SCOPED_TRACE(c.committed);
        whole.setCurrentValue(0);
        // The 0 is selected so that an accepted text replaces it; otherwise the digits would be
        // joined to it.
        whole.selectAll();
        // Input methods deliver finished text as an event of its own and not as key presses, so a
        // filter on keys alone would not see it.
        QInputMethodEvent commit;
        commit.setCommitString(QString::fromUtf8(c.committed));
        QApplication::sendEvent(&whole, &commit);
        EXPECT_EQ(whole.text(), QString::fromLatin1(c.shown));
    }
}

// The Capitalize button beside the title capitalises what is there now, and OK stores it; an empty title stays.
TEST_F(EditWindowTest, TheCapitalizeButtonCapitalisesTheTitle) {
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    // Capitalising while typing is switched off, so that a changed title can only be the work of
    // the button. The check before the click confirms that the typed text stayed in lower case.
    ASSERT_TRUE(defaults.setObject(Value(false), "kPreferencesAutoCapTyping"));
    ASSERT_TRUE(defaults.setObject(Value(int64_t{5}), "kPreferencesCapitalizationMethod"));
    CBMovie* movie = movieAt(0);
    ASSERT_TRUE(movie);
    selectRows({0});
    CBEditItemWindow* edit = openWith("Edit…");
    ASSERT_TRUE(edit);
    auto* title = control<QLineEdit>(edit, "titleField");
    auto* capitalize = edit->window()->findChild<QPushButton*>(QStringLiteral("capitalizeTitle:"));
    ASSERT_TRUE(capitalize);
    retype(title, QStringLiteral(""));
    QTest::mouseClick(capitalize, Qt::LeftButton);
    EXPECT_EQ(title->text(), QString());
    retype(title, QStringLiteral("the quiet harbour"));
    EXPECT_EQ(title->text(), QStringLiteral("the quiet harbour"));
    QTest::mouseClick(capitalize, Qt::LeftButton);
    EXPECT_EQ(title->text(), QStringLiteral("The Quiet Harbour"));
    click(edit, "okButton");
    EXPECT_EQ(movie->title(), "The Quiet Harbour");
}

TEST(ClearableControls, TheTitleFieldCapitalisesWhileTyping) {
    uitest::application();
    testsupport::TemporaryFolder folder("trovex-capitalise");
    // There is no document fixture here, so the preferences are placed in a temporary folder of
    // this test, and the settings below do not reach those of the user.
    ASSERT_TRUE(platform::UserDefaults::resetStandardForTesting(folder.path()).ok);
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    ASSERT_TRUE(defaults.setObject(Value(true), "kPreferencesAutoCapTyping"));
    ASSERT_TRUE(defaults.setObject(Value(int64_t{1}), "kPreferencesCapitalizationMethod"));
    CBClearableTextField field;
    // The preference is on, but the field has not been told to capitalise, so the text stays as
    // typed. Both are needed.
    QTest::keyClicks(&field, QStringLiteral("the road"));
    EXPECT_EQ(field.text(), QStringLiteral("the road"));  // only when asked for
    field.setIsAutoCapitalisating(true);
    // Every method keeps the spaces typed, also those the sentence-case methods trim from a finished title.
    struct Case {
        int64_t method;
        QString shown;
    };
    // Method 1 turns all letters into capitals, 3 capitalises the first word, 5 both words. The
    // expected texts keep the space at the end, without which the next word would be joined to the
    // last one.
    for (const Case& c : {Case{1, QStringLiteral("THE ROAD ")}, Case{3, QStringLiteral("The road ")},
                          Case{5, QStringLiteral("The Road ")}}) {
        ASSERT_TRUE(defaults.setObject(Value(c.method), "kPreferencesCapitalizationMethod"));
        field.clear();
        QTest::keyClicks(&field, QStringLiteral("the road "));
        EXPECT_EQ(field.text(), c.shown) << c.method;
        // The text is rewritten while it is typed, and the cursor has to stay at the end or the
        // next letter would land in the wrong place.
        EXPECT_EQ(field.cursorPosition(), field.text().size());
    }
}

// Add Manually… then Cancel leaves the main window as it was: the row selected before is selected again, its commands
// are on, and the details page shows that movie.
TEST_F(EditWindowTest, ACancelledManualAddGivesBackTheSelectionAndItsPage) {
    selectRows({8});
    CBMovie* chosen = movieAt(8);
    ASSERT_TRUE(chosen);
    const QString title = QString::fromStdString(chosen->title());
    // The page of the chosen movie is waited for first, so that the check at the end compares with
    // a state that was really reached.
    ASSERT_TRUE(uitest::pumpUntil([&] { return window_->detailView()->toPlainText().contains(title); }));
    (void)openWith("Add Manually…");
    ASSERT_TRUE(uitest::pumpUntil([this] { return editWindow() != nullptr; }));
    click(editWindow(), "cancelButton");
    EXPECT_FALSE(document_->editController());
    reloaded();
    uitest::pumpFor(std::chrono::milliseconds(100));
    const QModelIndexList rows = window_->listTableView()->selectionModel()->selectedRows();
    ASSERT_EQ(rows.size(), 1);
    // The same object must be selected, not just a row at the same position.
    EXPECT_EQ(window_->listModel()->objectAt(rows.front()).get(), static_cast<platform::Object*>(chosen));
    auto* status = window_->findChild<QLabel*>(QStringLiteral("bottomTextField"));
    ASSERT_TRUE(status);
    // The space after the 1 belongs to the test: without it "Selected: 12" would match as well.
    EXPECT_TRUE(status->text().contains(QStringLiteral("Selected: 1 "))) << status->text().toStdString();
    // Brings the enabled state of the commands up to date with the restored selection before it is
    // read.
    window_->validateCommands();
    for (const char* command : {"Edit…", "Remove"})
        EXPECT_TRUE(window_->actionNamed(QString::fromUtf8(command))->isEnabled()) << command;
    EXPECT_TRUE(uitest::pumpUntil([&] { return window_->detailView()->toPlainText().contains(title); }))
        << window_->detailView()->toPlainText().left(200).toStdString();
}

// Escape is Cancel wherever the focus is in the edit window, of one movie or of several: with a change made it asks
// the same question, "No" keeps the window and its change, "Yes" closes it and the store keeps the titles it had.
TEST_F(EditWindowTest, EscapeAsksAsCancelDoesAndClosesTheWindowWithoutTheChange) {
    // With this value, cancelling an edit that has changes asks first, and the test needs that
    // question.
    ASSERT_TRUE(
        platform::UserDefaults::standard().setObject(platform::Value(int64_t{1}), "kPreferencesConfirmOnCancel"));
    // Two ways to open the window and four places for the focus give eight rounds. The places are
    // a text field, a combo box, a text view and a list, which could each treat Escape in their
    // own way.
    const struct {
        const char* command;
        std::vector<int> rows;
    } kOpenings[] = {{"Edit…", {0}}, {"Edit Multiple…", {0, 1}}};
    for (const auto& opening : kOpenings) {
        for (const char* focus : {"titleField", "countryBox", "notesView", "genresProxy"}) {
            SCOPED_TRACE(std::string(opening.command) + ", " + focus);
            selectRows(opening.rows);
            std::vector<std::pair<std::string, std::string>> stored;  // id, title
            for (const int row : opening.rows) {
                CBMovie* movie = movieAt(row);
                ASSERT_TRUE(movie);
                // The key finds the row in the store again after the window has closed, whatever
                // its title is by then.
                stored.emplace_back(std::to_string(movie->savedKey()), movie->title());
            }
            CBEditItemWindow* edit = openWith(opening.command);
            ASSERT_TRUE(edit);
            // The keys go to the window in front, as the person's do.
            ASSERT_TRUE(uitest::pumpUntil([&] { return QApplication::activeWindow() == edit->window(); }));
            retype(control<QLineEdit>(edit, "titleField"), QStringLiteral("Changed Then Escaped"));
            // "genresProxy" may not be a widget the window knows by that name, in which case the
            // list of that relation is taken.
            QWidget* target = edit->widget(focus) ? edit->widget(focus) : edit->relationList(focus);
            ASSERT_TRUE(target);
            // The tab holding the target is brought to the front, because a widget on a hidden
            // page does not receive the keyboard focus.
            for (int i = 0; i < edit->tabView()->count(); ++i)
                if (edit->tabView()->widget(i)->isAncestorOf(target)) edit->tabView()->setCurrentIndex(i);
            target->setFocus();
            const size_t asked = messages_.alerts().size();
            messages_.answerAlert(0);  // "No"
            // The key goes to the widget that really has the focus, which for a combo box can be
            // its inner line edit.
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : target, Qt::Key_Escape);
            // One question for one key press; a second alert would mean that Escape was handled
            // twice.
            ASSERT_EQ(messages_.alerts().size(), asked + 1);
            EXPECT_EQ(messages_.alerts().back().message, "Cancel edit and discard your changes?");
            ASSERT_TRUE(document_->editController());
            EXPECT_EQ(control<QLineEdit>(edit, "titleField")->text(), QStringLiteral("Changed Then Escaped"));
            messages_.answerAlert(1);  // "Yes"
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : target, Qt::Key_Escape);
            EXPECT_EQ(messages_.alerts().size(), asked + 2);
            EXPECT_TRUE(uitest::pumpUntil([this] { return !document_->editController(); }));
            // The titles are read from the store file by key, so a changed title that was saved
            // would be found even if the objects in memory had been put back.
            for (const auto& [id, title] : stored)
                EXPECT_EQ(uitest::sqlite(*document_->documentStoreURLFromPath(document_->fileURL()),
                                         uitest::movieRows("\"Title\"") + " AND _pk = " + id),
                          title + "\n");
            // Reached with an open window only if Escape failed to close it. Closing it here lets
            // the remaining rounds run and report for themselves.
            if (document_->editController()) click(edit, "cancelButton");
            reloaded();
        }
    }
}

}  // namespace
}  // namespace trovex::ui
