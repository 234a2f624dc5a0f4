#include "ui/browse/CBListPrintJob.h"

#include <QDataStream>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QPrinter>
#include <QPushButton>
#include <QTemporaryFile>
#include <QTimer>
#include <QTreeView>

#include <algorithm>

#include "core/browse/CBListColumns.h"
#include "core/support/CBDebugger.h"
#include "core/support/CBMessageService.h"
#include "platform/Allocator.h"
#include "platform/Value.h"
#include "platform/store/ManagedObjectContext.h"
#include "ui/browse/CBItemListModel.h"
#include "ui/browse/CBProgressWindow.h"

namespace trovex::ui {

namespace {

// A turn paints rows until it has taken this long (at least one row), so the program keeps answering.
constexpr qint64 kTurnMs = 25;
qint64 turnMs = kTurnMs;
int mostPagesPerTurn = 0;
bool keepPagesAlways = false;

// The rows the list shows, in order, with their depth: every top-level row and the rows below an expanded one.
void collectShownRows(const QTreeView& list, const QAbstractItemModel& model, const QModelIndex& parent, int depth,
                      std::vector<std::pair<QModelIndex, int>>& rows) {
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        rows.emplace_back(index, depth);
        if (list.isExpanded(index)) collectShownRows(list, model, index, depth + 1, rows);
    }
}

QString pagesDone(const char* doing, int64_t done, int64_t total) {
    return QStringLiteral("%1: %2/%3").arg(QLatin1String(doing)).arg(done).arg(total);
}

}  // namespace

void CBListPrintJob::setMostPagesPerTurn(int pages) { mostPagesPerTurn = std::max(0, pages); }

void CBListPrintJob::setTurnMilliseconds(int ms) { turnMs = ms < 0 ? kTurnMs : ms; }

void CBListPrintJob::setKeepsPagesBeforePainting(bool keeps) { keepPagesAlways = keeps; }

CBListPrintJob::CBListPrintJob(QTreeView& list, CBItemListModel& model, CBProgressWindow& sheet,
                               std::unique_ptr<QPrinter> printer, std::weak_ptr<platform::ManagedObjectContext> context)
    : list_(list), model_(model), sheet_(sheet), printer_(std::move(printer)), context_(std::move(context)) {
    // A turn at each pass of the event loop, after what else waits in it.
    turns_.setInterval(0);
    connect(&turns_, &QTimer::timeout, this, [this] { turn(); });
    collectShownRows(list_, model_, {}, 0, rows_);
    const QHeaderView* header = list_.header();
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (header->isSectionHidden(logical)) continue;
        order_.push_back(logical);
        headers_ << model_.headerData(logical, Qt::Horizontal).toString();
        widths_.push_back(header->sectionSize(logical));
    }
    font_ = list_.font();
    font_.setPixelSize(int(CBListColumns::kPrintFontSize));
    indentation_ = list_.indentation();
    rowsPerPage_ = CBListColumns::printRowsPerPage(printer_->pageLayout().paintRect(QPageLayout::Point).height());
    const auto rows = static_cast<int64_t>(rows_.size());
    // An empty list still prints its header.
    pageCount_ = std::max<int64_t>(1, (rows + rowsPerPage_ - 1) / rowsPerPage_);
    // The rows are read where they stand: a list that is reloaded, sorted or loses rows meanwhile is not printed.
    auto changed = [this] { listChanged(); };
    modelConnections_ = {connect(&model_, &QAbstractItemModel::modelAboutToBeReset, this, changed),
                         connect(&model_, &QAbstractItemModel::layoutAboutToBeChanged, this, changed),
                         connect(&model_, &QAbstractItemModel::rowsAboutToBeRemoved, this, changed),
                         connect(&model_, &QAbstractItemModel::rowsAboutToBeInserted, this, changed),
                         connect(&model_, &QAbstractItemModel::columnsAboutToBeRemoved, this, changed),
                         connect(&model_, &QAbstractItemModel::columnsAboutToBeInserted, this, changed)};
}

CBListPrintJob::~CBListPrintJob() {
    ended = nullptr;
    stop();
}

bool CBListPrintJob::toFile() const {
    return printer_->outputFormat() == QPrinter::PdfFormat && !printer_->outputFileName().isEmpty();
}

void CBListPrintJob::start() {
    const bool file = toFile();
    if (file) {
        chosenFile_ = printer_->outputFileName();
        if (!file_.open(chosenFile_.toStdString(), ExportFile::Mode::Beside))
            return end(false, QString::fromStdString(file_.errorText()));
        printer_->setOutputFileName(QString::fromStdString(file_.writingPath()));
    }
    if (!file || keepPagesAlways) {
        spool_ = std::make_unique<QTemporaryFile>();
        if (!spool_->open())
            return end(false,
                       QStringLiteral("No temporary file could be made for the pages: %1").arg(spool_->errorString()));
    } else if (!startPainter()) {
        return;
    }
    sheet_.beginSheet(QStringLiteral("Printing"), [this] { stop(); });
    showProgress();
    turns_.start();
}

bool CBListPrintJob::startPainter() {
    if (painter_.begin(printer_.get())) {
        // One unit is a point of the list at 60 per cent.
        const double unit = printer_->resolution() / 72.0 * CBListColumns::kPrintScale;
        painter_.scale(unit, unit);
        return true;
    }
    CB_DEBUG("The list could not be printed: the printer did not start");
    end(false, chosenFile_.isEmpty() ? QStringLiteral("The printer did not start.")
                                     : QStringLiteral("The file \"%1\" could not be written.").arg(chosenFile_));
    return false;
}

void CBListPrintJob::turn() {
    if (!isRunning()) return;
    QElapsedTimer started;
    started.start();
    // The time is looked at after every row: a row whose items the list reads from the store first takes longer,
    // and the turn then ends after fewer rows.
    int pages = 0;
    int64_t steps = 0;
    const Phase phaseBefore = phase_;
    auto more = [&] {
        return (mostPagesPerTurn == 0 || pages < mostPagesPerTurn) && (steps == 0 || started.elapsed() < turnMs);
    };
    if (phase_ == Phase::Reading) {
        for (; pagesRead_ < pageCount_ && more(); ++steps)
            if (readNextRow()) ++pages;
        if (spoolWriteFailed_)
            return end(false,
                       QStringLiteral("The pages could not be kept for the printer: %1").arg(spool_->errorString()));
        if (pagesRead_ == pageCount_ && spool_) {
            // The list is read whole: from here the printer is sent every page, and the printing is not stopped
            // halfway.
            phase_ = Phase::Painting;
            for (const QMetaObject::Connection& connection : modelConnections_) disconnect(connection);
            if (!spool_->seek(0))
                return end(false, QStringLiteral("The pages kept for the printer could not be read again."));
            if (!startPainter()) return;
            sheet_.cancelButton()->setEnabled(false);
        }
    } else if (phase_ == Phase::Painting) {
        bool read = true;
        for (; pagesPainted_ < pageCount_ && more() && read; ++steps) {
            const int64_t before = pagesPainted_;
            read = paintNextKeptRow();
            if (pagesPainted_ != before) ++pages;
        }
        if (!read) {
            // A printer that can be stopped is; one that cannot gets the pages painted so far.
            (void)printer_->abort();
            return end(false, QStringLiteral("The pages kept for the printer could not be read again."));
        }
    }
    // The sheet tells pages: a turn that ended none leaves it as it was, and the turns go to the rows.
    if (pages > 0 || phase_ != phaseBefore) showProgress();
    if (pagesPainted_ == pageCount_) finish();
}

bool CBListPrintJob::readNextRow() {
    const auto first = static_cast<size_t>(pagesRead_ * rowsPerPage_);
    const size_t last = std::min(rows_.size(), first + static_cast<size_t>(rowsPerPage_));
    if (rowInPage_ == 0 && !spool_) beginPage();
    if (const size_t next = first + static_cast<size_t>(rowInPage_); next < last) {
        Row row = readRow(next);
        if (spool_)
            pageRows_.push_back(std::move(row));
        else
            paintRow(row, rowInPage_);
        ++rowInPage_;
    }
    if (first + static_cast<size_t>(rowInPage_) < last) return false;
    // The page is whole.
    releaseReadUpTo(last);
    if (spool_) {
        QDataStream spool(spool_.get());
        spool << static_cast<qint32>(pageRows_.size());
        for (const Row& row : pageRows_) spool << row.depth << row.cells;
        if (spool.status() != QDataStream::Ok) spoolWriteFailed_ = true;
        pageRows_.clear();
    } else {
        ++pagesPainted_;
    }
    ++pagesRead_;
    rowInPage_ = 0;
    return true;
}

bool CBListPrintJob::paintNextKeptRow() {
    if (rowInPage_ == 0) {
        QDataStream spool(spool_.get());
        qint32 count = 0;
        spool >> count;
        pageRows_.assign(static_cast<size_t>(std::max<qint32>(0, count)), Row{});
        for (Row& row : pageRows_) spool >> row.depth >> row.cells;
        if (spool.status() != QDataStream::Ok) return false;
        beginPage();
    }
    if (static_cast<size_t>(rowInPage_) < pageRows_.size()) {
        paintRow(pageRows_[static_cast<size_t>(rowInPage_)], rowInPage_);
        ++rowInPage_;
    }
    if (static_cast<size_t>(rowInPage_) >= pageRows_.size()) {
        pageRows_.clear();
        rowInPage_ = 0;
        ++pagesPainted_;
    }
    return true;
}

CBListPrintJob::Row CBListPrintJob::readRow(size_t shown) {
    // The items not read yet, known before the row is read: the list reads the items of a row's neighbourhood
    // together, up to a list page beyond it.
    const size_t ahead = std::min(rows_.size(), shown + 1 + static_cast<size_t>(CBItemListModel::kPrefetchPageRows));
    for (; unreadScanned_ < ahead; ++unreadScanned_)
        if (auto* object = dynamic_cast<platform::ManagedObject*>(model_.objectAt(rows_[unreadScanned_].first).get());
            object && object->isFault())
            unread_.emplace_back(unreadScanned_, object);
    const auto& [index, depth] = rows_[shown];
    Row row;
    row.depth = depth;
    for (int column : order_) row.cells << model_.transientText(index.siblingAtColumn(column));
    return row;
}

void CBListPrintJob::releaseReadUpTo(size_t end) {
    // Those of the rows printed are not kept whole for the printing: they go back to the store.
    std::vector<platform::ManagedObject*> printed;
    while (!unread_.empty() && unread_.front().first < end) {
        printed.push_back(unread_.front().second);
        unread_.pop_front();
    }
    if (std::shared_ptr<platform::ManagedObjectContext> context = context_.lock(); context && !printed.empty())
        (void)context->turnIntoFaults(printed, CBItemListModel::kPrefetchPageRows);
}

void CBListPrintJob::drawCells(double y, double height, const QStringList& texts, int depth, bool isHeader) {
    double x = 0;
    for (size_t column = 0; column < widths_.size(); ++column) {
        const double width = widths_[column];
        double textX = x + 4;
        if (column == 0) textX += depth * indentation_;
        const QRectF cell(textX, y, std::max(0.0, width - (textX - x) - 4), height);
        const QString text =
            column < static_cast<size_t>(texts.size()) ? texts[static_cast<qsizetype>(column)] : QString();
        painter_.drawText(cell, Qt::AlignLeft | Qt::AlignVCenter,
                          painter_.fontMetrics().elidedText(text, Qt::ElideRight, int(cell.width())));
        x += width;
    }
    painter_.setPen(isHeader ? Qt::black : QColor(0xd0, 0xd0, 0xd0));
    painter_.drawLine(QPointF(0, y + height), QPointF(x, y + height));
    painter_.setPen(Qt::black);
}

void CBListPrintJob::beginPage() {
    if (pagesPainted_ > 0) printer_->newPage();
    QFont bold = font_;
    bold.setBold(true);
    painter_.setFont(bold);
    drawCells(0, CBListColumns::kPrintRowHeight + CBListColumns::kPrintHeaderExtra, headers_, 0, true);
    painter_.setFont(font_);
}

void CBListPrintJob::paintRow(const Row& row, int64_t rowInPage) {
    const double y = CBListColumns::kPrintRowHeight + CBListColumns::kPrintHeaderExtra +
                     static_cast<double>(rowInPage) * CBListColumns::kPrintRowHeight;
    drawCells(y, CBListColumns::kPrintRowHeight, row.cells, row.depth, false);
}

void CBListPrintJob::showProgress() {
    const bool painting = phase_ == Phase::Painting;
    const double done = spool_ ? static_cast<double>(pagesRead_ + pagesPainted_) / static_cast<double>(2 * pageCount_)
                               : static_cast<double>(pagesPainted_) / static_cast<double>(pageCount_);
    const QString message = painting ? pagesDone("Sending to the printer", pagesPainted_, pageCount_)
                                     : pagesDone("Printing", pagesRead_, pageCount_);
    sheet_.setProgress({{"message", platform::Value(message.toStdString())},
                        {"progress", platform::Value(done * 100)},
                        {"indeterminate", platform::Value(false)}});
}

// Qt's PDF writer says nothing of a write that failed (a full disk, a disk gone): a whole file ends with its
// trailer.
static bool pdfFileIsWhole(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() < 5) return false;
    if (!file.seek(std::max<qint64>(0, file.size() - 64))) return false;
    return file.readAll().trimmed().endsWith("%%EOF");
}

void CBListPrintJob::finish() {
    painter_.end();
    if (printer_->printerState() == QPrinter::Error) return end(false, QStringLiteral("The printer failed."));
    if (!chosenFile_.isEmpty()) {
        if (!pdfFileIsWhole(QString::fromStdString(file_.writingPath())))
            return end(false, QStringLiteral("The PDF file could not be written whole; its disk may be full. %1 was "
                                             "left as it was.")
                                  .arg(chosenFile_));
        printer_->setOutputFileName(chosenFile_);
        if (!file_.commit()) return end(false, QString::fromStdString(file_.errorText()));
    }
    end(true);
}

void CBListPrintJob::stop() {
    if (!isRunning()) return;
    if (phase_ == Phase::Painting) (void)printer_->abort();
    end(false);
}

void CBListPrintJob::listChanged() {
    if (phase_ != Phase::Reading) return;
    end(false, QStringLiteral("The list changed while it was being printed. Print it again."));
}

void CBListPrintJob::end(bool completed, const QString& failure) {
    if (phase_ == Phase::Ended) return;
    phase_ = Phase::Ended;
    turns_.stop();
    for (const QMetaObject::Connection& connection : modelConnections_) disconnect(connection);
    if (painter_.isActive()) painter_.end();
    if (!chosenFile_.isEmpty()) {
        if (!completed) file_.discard();
        printer_->setOutputFileName(chosenFile_);
    }
    spool_.reset();
    pageRows_.clear();
    rows_.clear();
    rows_.shrink_to_fit();
    // What the items read for the printing owned goes with them.
    if (std::shared_ptr<platform::ManagedObjectContext> context = context_.lock())
        (void)context->releaseUnusedObjects();
    // And the pages of the heap they had, which the allocator would keep.
    platform::releaseFreePages();
    sheet_.endSheet();
    if (!completed && !failure.isEmpty()) {
        CBAlert alert;
        alert.message = "The list could not be printed.";
        alert.informativeText = failure.toStdString();
        alert.style = CBAlertStyle::Warning;
        (void)CBMessageService::shared().runAlert(alert);
    }
    if (std::function<void()> done = std::move(ended)) done();
}

}  // namespace trovex::ui
