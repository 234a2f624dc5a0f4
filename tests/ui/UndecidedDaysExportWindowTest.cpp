// A collection kept by an earlier version in Berlin holds a loan's due day as the Berlin midnight; opened in Los
// Angeles, which day that instant stands for cannot be told. The XML export, run from the File menu, writes the
// other movies, leaves that one out and says which, why and what brings it to the file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QtTest/QTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/model/CBCollectible.h"
#include "core/model/CBLoan.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "platform/CalendarDay.h"
#include "platform/store/ManagedObjectContext.h"
#include "support/DelegateStart.h"
#include "support/ScriptedMessageService.h"
#include "support/StoreQuery.h"
#include "support/TestFiles.h"
#include "support/TimeZoneChild.h"
#include "ui/FixtureCollection.h"
#include "ui/UiTestSupport.h"
#include "ui/browse/CBLayoutWindowController.h"
#include "ui/browse/CBProgressWindow.h"
#include "ui/document/QtWindowController.h"
#include "ui/exchange/CBExchangeCommands.h"
#include "ui/loans/CBLoanWindows.h"

namespace trovex::ui {
namespace {

class UndecidedDaysExportWindowTest : public ::testing::Test {
protected:
    // The fixture collection with "Echoes" lent, its due day kept as the earlier version kept it in Berlin, in a
    // store not brought to whole days yet; opened again (in the zone of the case) in the main window.
    void SetUp() override {
        document_ = uitest::openFixtureCollection(app_, delegate_, folder_, "Exchange.tqbx");
        ASSERT_TRUE(document_);
        platform::ManagedObjectContext& context = *document_->managedObjectContext();
        CBCollectible* echoes = nullptr;
        for (const auto& object : document_->allRootObjects())
            if (auto* item = dynamic_cast<CBCollectible*>(object.get()); item && item->title() == "Echoes")
                echoes = item;
        ASSERT_TRUE(echoes);
        auto made = CBItem::newObjectWithEntityName("Loan", &context);
        auto* loan = dynamic_cast<CBLoan*>(made.get());
        ASSERT_TRUE(loan);
        loan->setTitle("Lent in Berlin");
        loan->setDueDate(platform::wholeDayDate(*platform::CalendarDay::of(2024, 7, 29)));
        echoes->setLastLoan(loan);
        echoes->addRelatedObject(loan, "LoanHistory");
        ASSERT_TRUE(document_->saveDocument());
        const std::string path = *document_->fileURL();
        store_ = path + "/" + document_->storeFileName();
        document_.reset();
        for (const auto& d : std::vector<std::shared_ptr<CBDocument>>(app_.documents())) d->close();
        // Midnight in Berlin on 29 July 2024 is 22:00 UTC the day before.
        testsupport::sqliteChange(store_, earlierForm() + " DELETE FROM _store_forms WHERE key = 'whole-days';");
        ASSERT_NO_FATAL_FAILURE(testsupport::openAndWaitForLoading(
            [&](CBDocumentError* error) { return delegate_.openDatabaseAtPath(path, error); }));
        document_ = app_.documents().front();
        CBExchangeCommands::install(app_);
        CBLoanWindows::install([this] { return document_.get(); });
        window_ = std::make_unique<CBLayoutWindowController>(CBLayoutWindowController::Commands{}, delegate_);
        window_->resize(1100, 760);
        window_->show();
        window_->setDocument(document_);
        window_->mainWindowDidLoadDatabase();
        setApplicationMainWindow(window_.get());
    }
    // How the earlier version kept the loan's due day: midnight in Berlin on 29 July 2024 (22:00 UTC the day before).
    virtual std::string earlierForm() const {
        return "UPDATE Item SET DueDate = 1722204000 WHERE Title = 'Lent in Berlin';";
    }
    void TearDown() override {
        setApplicationMainWindow(nullptr);
        window_.reset();
        CBLoanWindows::uninstall();
        document_.reset();
        for (const auto& d : std::vector<std::shared_ptr<CBDocument>>(app_.documents())) d->close();
        CBSubsystemSeams::shared().windowCommands.clear();
        uitest::pumpFor(std::chrono::milliseconds(20));
    }

    testsupport::TemporaryFolder folder_{"trovex-undecided-export"};
    CBApplication app_{"3.1.0"};
    CBMovieApplicationDelegate delegate_{std::make_shared<CBMovieRegistryRows>(), app_};
    std::shared_ptr<CBDocument> document_;
    std::unique_ptr<CBLayoutWindowController> window_;
    std::string store_;

    // File > Export… to the file, as the person runs it; the export's messages, one a line.
    std::string exportTo(const std::string& file) {
        testsupport::ScriptedMessageService messages;
        messages.acceptAlertsByDefault();
        uitest::answerNextModal<QWidget>([&](QWidget* dialog) {
            auto* field = dialog->findChild<QLineEdit*>();
            field->setText(QString::fromStdString(file));
            emit field->editingFinished();
            for (QPushButton* button : dialog->findChildren<QPushButton*>())
                if (button->text() == QStringLiteral("Export")) button->click();
            auto* progress = dialog->findChild<CBProgressWindow*>();
            uitest::pumpUntil([&] { return !progress || !progress->isVisible(); }, std::chrono::seconds(60));
            for (QPushButton* button : dialog->findChildren<QPushButton*>())
                if (button->text() == QStringLiteral("Cancel") && button->isVisible()) button->click();
        });
        if (!uitest::chooseMenuItem(window_->actionNamed(QStringLiteral("Export…")))) return "no Export… item";
        std::string out;
        for (const CBAlert& alert : messages.alerts()) out += alert.message + " " + alert.informativeText + "\n";
        return out;
    }
};

TEST_F(UndecidedDaysExportWindowTest, TheExportLeavesOutTheMovieWhoseDueDayCannotBeToldAndSaysWhy) {
    const std::string file = folder_.file("export.xml");
    const std::string seen = testsupport::runInTimeZone("America/Los_Angeles", [&]() -> std::string {
        std::string out = exportTo(file);
        const std::string written = testsupport::readFile(file);
        out += written.find("Lent in Berlin") == std::string::npos ? "loan not written\n" : "loan written\n";
        out += testsupport::sqliteRows(store_, "SELECT DueDate FROM Item WHERE Title = 'Lent in Berlin'").front();
        return out;
    });
    EXPECT_EQ(seen, "Export finished. 30 movies were written to \"" + file +
                        "\". Left out of the file: \"Echoes\". A loan or submission day of each was kept by an "
                        "earlier version in a form that reads as two different days in this time zone, and which one "
                        "was meant cannot be told here. Opened on a computer set to the time zone the collection was "
                        "written in, the collection keeps those days as the days they were written for, and an "
                        "export then carries them.\nloan not written\n1722204000.0");
}

// The same collection kept by the earlier version in Auckland: the due day in winter, at midnight there (12:00 UTC the
// day before, which the later version wrote for 28 July), beside a submission day of summer (11:00 UTC). Opened in
// Auckland, the zone that wrote it, the due day still cannot be told: the person is told no zone, but to choose the
// date again in the loan. Done through the Loan Manager and the loan window with keys, the export carries the day
// chosen, and the store keeps it as that whole day.
class UndecidedDaysInItsOwnZoneWindowTest : public UndecidedDaysExportWindowTest {
protected:
    std::string earlierForm() const override {
        return "UPDATE Item SET DueDate = 1722168000 WHERE Title = 'Lent in Berlin'; "
               "UPDATE Item SET LastSubmissionDate = 1578135600 WHERE Title = 'Echoes';";
    }
    // Items > Loan Manager…, the loan selected, Edit…; act on the loan window, then OK or Cancel (confirmed).
    void editLoan(const std::function<void(QWidget*)>& act, bool ok) {
        testsupport::ScriptedMessageService messages;
        messages.answerAlert(1);
        uitest::answerNextModal<QWidget>([&](QWidget* manager) {
            auto* outstanding = manager->findChild<QTableView*>(QStringLiteral("outstandingLoansTableView"));
            if (!outstanding) return;
            for (int row = 0; row < outstanding->model()->rowCount(); ++row)
                if (outstanding->model()->index(row, 0).data().toString().contains(QStringLiteral("Lent in Berlin")))
                    outstanding->selectRow(row);
            auto* poll = new QTimer(manager);
            QObject::connect(poll, &QTimer::timeout, poll, [&act, ok, poll] {
                QWidget* editor = QApplication::activeModalWidget();
                if (!editor || !editor->findChild<QDateEdit*>(QStringLiteral("dueDatePicker"))) return;
                poll->stop();
                act(editor);
                for (QPushButton* button : editor->findChildren<QPushButton*>())
                    if (button->text() == (ok ? QStringLiteral("OK") : QStringLiteral("Cancel"))) {
                        button->click();
                        break;
                    }
            });
            poll->start(20);
            manager->findChild<QPushButton*>(QStringLiteral("outstandingEditButton"))->click();
            manager->findChild<QPushButton*>(QStringLiteral("closeButton"))->click();
        });
        window_->actionNamed(QStringLiteral("Loan Manager…"))->trigger();
    }
};

TEST_F(UndecidedDaysInItsOwnZoneWindowTest, ChoosingTheDueDateAgainInTheLoanBringsTheMovieToTheExport) {
    const std::string seen = testsupport::runInTimeZone("Pacific/Auckland", [&]() -> std::string {
        const std::string first = folder_.file("first.xml"), second = folder_.file("second.xml");
        std::string told = exportTo(first);
        std::string out =
            testsupport::readFile(first).find("Lent in Berlin") == std::string::npos ? "left out; " : "written; ";
        if (told.find("time zone the collection was written in") != std::string::npos) out += "sent to its zone; ";
        if (told.find("Choosing that date again in the movie's loan") != std::string::npos) out += "told the loan; ";
        // Items > Loan Manager…, the loan selected, Edit…; the due date moved a step with the arrow keys and back.
        std::string shown;
        editLoan(
            [&shown](QWidget* editor) {
                auto* due = editor->findChild<QDateEdit*>(QStringLiteral("dueDatePicker"));
                shown = due->date().toString(Qt::ISODate).toStdString();
                due->setFocus();
                QTest::keyClick(due, Qt::Key_Up);
                QTest::keyClick(due, Qt::Key_Down);
                shown += " " + due->date().toString(Qt::ISODate).toStdString();
            },
            true);
        out += "shown and chosen " + shown + "; ";
        if (!document_->saveDocument()) return out + "not saved";
        told = exportTo(second);
        const std::string written = testsupport::readFile(second);
        out += written.find("Lent in Berlin") == std::string::npos ? "left out again; " : "written; ";
        if (written.find("2024-07-29") != std::string::npos) out += "29 July; ";
        if (written.find("2024-07-28") != std::string::npos) out += "28 July; ";
        if (told.find("Left out") != std::string::npos) out += "told again; ";
        out += testsupport::sqliteRows(store_, "SELECT DueDate FROM Item WHERE Title = 'Lent in Berlin'").front();
        return out;
    });
    EXPECT_EQ(seen,
              "left out; told the loan; shown and chosen 2024-07-29 2024-07-29; written; 29 July; 1722254400.00781");
}

// The same loan with its loan date kept so too (3 July, 12:00 UTC). The loan window writes only the dates the person
// moved: OK untouched and Cancel leave both values as they were; the due date alone chosen again keeps that day
// and leaves the loan date undecided, so the movie still stays out of the export.
class UndecidedLoanAndDueDateWindowTest : public UndecidedDaysInItsOwnZoneWindowTest {
protected:
    std::string earlierForm() const override {
        return UndecidedDaysInItsOwnZoneWindowTest::earlierForm() +
               " UPDATE Item SET LoanDate = 1720008000 WHERE Title = 'Lent in Berlin';";
    }
    std::string storedDates() {
        return testsupport::sqliteRows(store_,
                                       "SELECT LoanDate || ' ' || DueDate FROM Item WHERE Title = 'Lent in Berlin'")
                   .front() +
               " " +
               testsupport::sqliteRows(store_, "SELECT LastSubmissionDate FROM Item WHERE Title = 'Echoes'").front();
    }
};

TEST_F(UndecidedLoanAndDueDateWindowTest, OnlyTheDatesThePersonMovesAreWritten) {
    const std::string seen = testsupport::runInTimeZone("Pacific/Auckland", [&]() -> std::string {
        const auto moveAndBack = [](QWidget* editor) {
            auto* due = editor->findChild<QDateEdit*>(QStringLiteral("dueDatePicker"));
            due->setFocus();
            QTest::keyClick(due, Qt::Key_Up);
            QTest::keyClick(due, Qt::Key_Down);
        };
        std::string out;
        editLoan([](QWidget*) {}, true);
        if (!document_->saveDocument()) return out + "not saved";
        out += "untouched OK: " + storedDates() + "; ";
        editLoan(moveAndBack, false);
        if (!document_->saveDocument()) return out + "not saved";
        out += "Cancel: " + storedDates() + "; ";
        editLoan(moveAndBack, true);
        if (!document_->saveDocument()) return out + "not saved";
        out += "due chosen: " + storedDates() + "; ";
        const std::string file = folder_.file("after.xml");
        const std::string told = exportTo(file);
        out += testsupport::readFile(file).find("Lent in Berlin") == std::string::npos ? "left out" : "written";
        if (told.find("loan date") != std::string::npos) out += ", the loan date named";
        return out;
    });
    EXPECT_EQ(seen,
              "untouched OK: 1720008000.0 1722168000.0 1578135600.0; Cancel: 1720008000.0 1722168000.0 1578135600.0; "
              "due chosen: 1720008000.0 1722254400.00781 1578135600.0; left out, the loan date named");
}

}  // namespace
}  // namespace trovex::ui
