#pragma once

#include <QWidget>

#include <vector>

#include "core/browse/CBMainWindowView.h"

class QComboBox;
class QLabel;
class QMenu;
class QScrollArea;
class QToolButton;

namespace trovex {
class CBStatistics;
}

namespace trovex::ui {

class CBGraphBarView;
class CBGraphPieView;

// The statistics pane of the main window's right side: the graph title, the statistics-field menu, the order,
// the lock and automatic-switch buttons, and the pie and bar charts of the statistics it is given (none while
// no database is shown). Main thread only.
class CBStatisticsPane : public QWidget {
public:
    explicit CBStatisticsPane(QWidget* parent = nullptr);

    // The statistics shown; nullptr empties the pane.
    void setStatistics(CBStatistics* statistics);
    // The statistics-field menu from its entries (each item's tag indexes the statistics' menu keys).
    void setStatisticsMenu(const std::vector<CBMenuEntry>& entries);
    // The title and both charts from the statistics' arrays.
    void reloadGraphs();
    void setLockButtonState(bool on);
    void setAutoSwitchButtonState(bool on);
    // Repaints the bar chart (after the pane was chosen).
    void redrawBars();

    CBGraphPieView* statisticsChartPieView() const { return pieView_; }
    CBGraphBarView* statisticsChartBarView() const { return barView_; }
    QToolButton* statisticsFolderButton() const { return folderButton_; }
    QMenu* statisticsMenu() const { return menu_; }
    QComboBox* statisticsOrderButton() const { return orderButton_; }
    QToolButton* lockStatisticsButton() const { return lockButton_; }
    QToolButton* autoSwitchStatisticsButton() const { return autoSwitchButton_; }
    QLabel* statisticsTitle() const { return title_; }

private:
    void checkCurrentField();

    CBStatistics* statistics_ = nullptr;
    QLabel* title_;
    QToolButton* folderButton_;
    QMenu* menu_;
    QComboBox* orderButton_;
    QToolButton* lockButton_;
    QToolButton* autoSwitchButton_;
    CBGraphPieView* pieView_;
    QScrollArea* barArea_;
    CBGraphBarView* barView_;
};

}  // namespace trovex::ui
