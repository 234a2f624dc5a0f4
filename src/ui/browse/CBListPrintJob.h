#pragma once

#include <QFont>
#include <QObject>
#include <QPainter>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "core/exchange/ExportFile.h"

namespace trovex::platform {
class ManagedObject;
class ManagedObjectContext;
}  // namespace trovex::platform

class QPrinter;
class QTemporaryFile;
class QTreeView;

namespace trovex::ui {

class CBItemListModel;
class CBProgressWindow;

// Printing the main list: the rows it shows, expanded rows included, at 60 per cent on pages broken between rows,
// painted a few rows per turn of the event loop, as many as fit in a short turn (fewer when rows come slowly), under
// the main window's progress sheet, which tells the pages done and stops the printing at Cancel.
//
// A PDF file is written beside the chosen file and takes its place only when every page is in it; a printing
// stopped or failed leaves the earlier file as it was. A printer gets nothing until the list has been read whole:
// the pages' texts go to a temporary file first and are painted for the printer after, so a printing stopped
// while the list is read sends no half document. Main thread only.
class CBListPrintJob : public QObject {
public:
    // The printing of the list's rows as they stand now, onto printer (already set up by the print dialog). The
    // items it reads that were not read before go back to the store once their page is done (context: theirs).
    CBListPrintJob(QTreeView& list, CBItemListModel& model, CBProgressWindow& sheet, std::unique_ptr<QPrinter> printer,
                   std::weak_ptr<platform::ManagedObjectContext> context);
    ~CBListPrintJob() override;  // a printing still running is stopped, silently
    CBListPrintJob(const CBListPrintJob&) = delete;
    CBListPrintJob& operator=(const CBListPrintJob&) = delete;

    // Runs once when the printing has ended, whichever way.
    std::function<void()> ended;

    // Shows the sheet and paints the first pages at the next turn; a printing that cannot start is told and ends.
    void start();
    // As Cancel: the file being written is removed; a printer that has been sent nothing gets nothing.
    void stop();

    bool isRunning() const { return phase_ != Phase::Ended; }
    int64_t pageCount() const { return pageCount_; }
    // Pages read from the list (and, for a printer, painted for it after).
    int64_t pagesRead() const { return pagesRead_; }
    int64_t pagesPainted() const { return pagesPainted_; }

    // At most this many pages per turn (0: as many as fit in a short turn). Tests see the progress page by page.
    static void setMostPagesPerTurn(int pages);
    // How long a turn may paint rows before it ends (0: one row a turn, as when every turn runs long); negative
    // restores the usual.
    static void setTurnMilliseconds(int ms);
    // Every printing keeps its pages until the list has been read whole, as a printer's does (tests print to a file).
    static void setKeepsPagesBeforePainting(bool keeps);

private:
    enum class Phase { Reading, Painting, Ended };
    // A printed row: its depth below the top level and its cells' texts in the shown columns' order.
    struct Row {
        int32_t depth = 0;
        QStringList cells;
    };

    // A PDF file, written beside the chosen one, rather than a printer.
    bool toFile() const;
    bool startPainter();
    void turn();
    // One step of a turn: the next row of the page being read (or painted from the kept pages); a page's last
    // row completes it. Answers whether a page was completed.
    bool readNextRow();
    bool paintNextKeptRow();
    Row readRow(size_t shown);
    // Lets the items the page's rows read go back to the store.
    void releaseReadUpTo(size_t end);
    void beginPage();
    void paintRow(const Row& row, int64_t rowInPage);
    void drawCells(double y, double height, const QStringList& texts, int depth, bool isHeader);
    void showProgress();
    void finish();
    // Ends the printing; a reason is told to the person.
    void end(bool completed, const QString& failure = {});
    void listChanged();

    QTreeView& list_;
    CBItemListModel& model_;
    CBProgressWindow& sheet_;
    std::unique_ptr<QPrinter> printer_;
    std::weak_ptr<platform::ManagedObjectContext> context_;
    Phase phase_ = Phase::Reading;

    // The list as it stood at the start: its rows with their depth, and the shown columns with their headers and
    // widths.
    std::vector<std::pair<QModelIndex, int>> rows_;
    std::vector<int> order_;
    QStringList headers_;
    std::vector<double> widths_;
    QFont font_;
    double indentation_ = 0;
    int64_t rowsPerPage_ = 1;
    int64_t pageCount_ = 1;
    int64_t pagesRead_ = 0;
    int64_t pagesPainted_ = 0;
    // The rows of the current page done so far: read (Reading) or painted from the kept pages (Painting). A turn
    // ends between two rows, so a page that takes long spreads over several turns.
    int64_t rowInPage_ = 0;
    // A printer's: the rows of the page being read until it is kept whole, then those of the kept page being
    // painted.
    std::vector<Row> pageRows_;
    // The rows' items that were not read before the printing read them (with their row), up to the row scanned.
    std::deque<std::pair<size_t, platform::ManagedObject*>> unread_;
    size_t unreadScanned_ = 0;

    QPainter painter_;
    // A PDF file: written beside the chosen one.
    QString chosenFile_;
    ExportFile file_;
    // A printer: the pages' texts until the list has been read whole.
    std::unique_ptr<QTemporaryFile> spool_;
    bool spoolWriteFailed_ = false;
    QTimer turns_;
    std::vector<QMetaObject::Connection> modelConnections_;
};

}  // namespace trovex::ui
