// The main window's right pane as statistics, and the Database Totals command.
#include <QAction>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>

#include "core/browse/CBFolderGroupSet.h"
#include "core/browse/CBMainWindowMenus.h"
#include "core/browse/CBOutlineReload.h"
#include "core/browse/CBStatistics.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocument.h"
#include "core/model/CBModelEnvironment.h"
#include "platform/Value.h"
#include "ui/browse/CBDatabaseTotals.h"
#include "ui/browse/CBDetailsBrowser.h"
#include "ui/browse/CBLayoutWindowController.h"

#include "ui/browse/CBStatisticsPane.h"

namespace trovex::ui {

namespace {
constexpr int kBarRedrawDelayMs = 2000;
}  // namespace

// Puts the details view and the scrolled charts on one stack, which becomes contentDetailView_.
// The order of the two pages does not matter, because detailViewDidChange picks a page by its
// widget and not by its index. This has to run before startStatistics, stopStatistics and
// updateStatisticsMenu, which all call into statisticsPane_.
void CBLayoutWindowController::buildStatisticsPane() {
    statisticsPane_ = new CBStatisticsPane;
    detailStack_ = new QStackedWidget;
    detailStack_->setObjectName(QStringLiteral("contentDetailView"));
    detailStack_->addWidget(detailView_);
    // The charts' own minimum height would otherwise be the details pane's too, and leave the list a few rows
    // above it: in a scroll area they scroll when the pane is low.
    statisticsScroller_ = new QScrollArea;
    statisticsScroller_->setWidgetResizable(true);
    statisticsScroller_->setFrameShape(QFrame::NoFrame);
    statisticsScroller_->setWidget(statisticsPane_);
    detailStack_->addWidget(statisticsScroller_);
    contentDetailView_ = detailStack_;
}

void CBLayoutWindowController::startStatistics(CBDocument& document) {
    CBStatistics::Host host;
    // The document is looked up at each call and not captured, so the callback does not keep a
    // closed document alive.
    host.treeSource = [this] {
        std::shared_ptr<CBDocument> open = this->document();
        CBFolderTreeSource source = CBFolderTreeSource::forDocument(*open, delegate_);
        source.collectionPredicate = CBModelEnvironment::collectionPredicate();
        return source;
    };
    // An empty list stands for two cases: no document is open, or currentFolderStructure gave no
    // value.
    host.listFolderStructure = [this] {
        std::shared_ptr<CBDocument> open = this->document();
        if (!open) return std::vector<std::string>{};
        return CBFolderGroupSet::currentFolderStructure(*open, 0, delegate_.registries())
            .value_or(std::vector<std::string>{});
    };
    host.setSpinnerShown = [this](bool shown) { statusBarLoadingSpinner_->setVisible(shown); };
    host.setLockButtonState = [this](bool on) { statisticsPane_->setLockButtonState(on); };
    // The window keeps its own copy of this switch beside the button's state; stopStatistics puts
    // the copy back to false.
    host.setAutoSwitchButtonState = [this](bool on) {
        autoSwitchStatistics_ = on;
        statisticsPane_->setAutoSwitchButtonState(on);
    };
    host.graphsChanged = [this] { statisticsPane_->reloadGraphs(); };
    statistics_ = std::make_unique<CBStatistics>(document, delegate_, std::move(host));
    statistics_->readPreferences();
    statisticsPane_->setStatistics(statistics_.get());
    buildStatistics = [this] {
        if (statistics_) statistics_->buildStatistics();
    };
    // The reload passes on whether the statistics are shown, and statisticsAfterReload decides
    // from that whether to compute again.
    if (outlineReload_)
        outlineReload_->reloadStatistics = [this](bool statisticsShown) { statisticsAfterReload(statisticsShown); };
    detailViewDidChange();
}

// Undoes startStatistics from the outside in: the reload hook and buildStatistics go first, then
// the pane lets go of its raw pointer, and only then is the object destroyed. Resetting
// statistics_ earlier would leave the pane pointing at freed memory.
void CBLayoutWindowController::stopStatistics() {
    if (outlineReload_) outlineReload_->reloadStatistics = nullptr;
    buildStatistics = nullptr;
    statisticsPane_->setStatistics(nullptr);
    statisticsPane_->setStatisticsMenu({});
    statistics_.reset();
    autoSwitchStatistics_ = false;
}

// Shows the page that selectedDetailView() names, 1 being the statistics and any other value the
// details, and keeps the menu action's tick in step.
void CBLayoutWindowController::detailViewDidChange() {
    const bool statistics = selectedDetailView() == 1;
    detailStack_->setCurrentWidget(statistics ? static_cast<QWidget*>(statisticsScroller_) : detailView_);
    statisticsAction_->setChecked(statistics);
    if (!statistics) return;
    // The pane is the timer's context as well as a guarded pointer, so one destroyed within the
    // 2000 ms gets no call. Going back to the details in that time does not cancel the redraw.
    QPointer<CBStatisticsPane> shown = statisticsPane_;
    QTimer::singleShot(kBarRedrawDelayMs, statisticsPane_, [shown] {
        if (shown) shown->redrawBars();
    });
}

void CBLayoutWindowController::statisticsAfterReload(bool statisticsShown) {
    // The counting tree lives only inside one computation: there is no cached one to drop.
    if (!statistics_ || !statisticsShown) return;
    // Locked statistics stay as they are only once a graph has a title; with an empty title they
    // are computed even when locked.
    if (statistics_->lockStatisticsView() && !statistics_->statisticsGraphTitle().empty()) return;
    statistics_->buildStatistics();
}

// The entries reach the pane even when no statistics object exists; the keys are handed over only
// when there is one to take them.
void CBLayoutWindowController::updateStatisticsMenu() {
    CBMainWindowMenus::StatisticsMenu menu = CBMainWindowMenus::statisticsMenu(delegate_);
    statisticsPane_->setStatisticsMenu(menu.entries);
    if (statistics_) statistics_->setStatsMenuItemKeys(std::move(menu.keys));
}

void CBLayoutWindowController::showDatabaseTotals() {
    if (std::shared_ptr<CBDocument> open = document()) CBDatabaseTotals::showDatabaseTotals(*open);
}

}  // namespace trovex::ui
