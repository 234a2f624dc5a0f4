/*
 * Shows one statistics object as a title, a pie chart and a bar chart, with controls that act on
 * it. Clicks and choices go to the statistics object, and the pane does not redraw by itself after
 * them: the charts change when reloadGraphs is called, which reads the title, texts and values
 * afresh. The object is held as a plain pointer that may be null, so the handlers test it first
 * and the controls do nothing while the pane is empty. State set from code is kept from coming
 * back as if the user had chosen it.
 */
#include "ui/browse/CBStatisticsPane.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/browse/CBStatistics.h"
#include "ui/MenuRefill.h"
#include "ui/browse/CBGraphViews.h"

namespace trovex::ui {

namespace {

// The button has no parent yet; it gets one when the constructor's layouts are installed on the
// pane.
QToolButton* toggle(const QString& name, const QString& text, const QString& tip) {
    auto* button = new QToolButton;
    button->setObjectName(name);
    button->setText(text);
    button->setToolTip(tip);
    button->setCheckable(true);
    return button;
}

}  // namespace

CBStatisticsPane::CBStatisticsPane(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("statisticsView"));
    // White charts on a dark ground.
    setAutoFillBackground(true);
    QPalette dark = palette();
    dark.setColor(QPalette::Window, QColor(58, 58, 62));
    dark.setColor(QPalette::WindowText, Qt::white);
    setPalette(dark);

    title_ = new QLabel;
    title_->setTextFormat(Qt::PlainText);
    title_->setObjectName(QStringLiteral("statisticsGraphTitle"));
    QFont titleFont = title_->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() + 3);
    titleFont.setBold(true);
    title_->setFont(titleFont);
    menu_ = new QMenu(this);
    menu_->setObjectName(QStringLiteral("statisticsMenu"));
    // The marks are set anew each time the menu opens, since a click on a checkable item flips its
    // own mark whatever field is then counted.
    connect(menu_, &QMenu::aboutToShow, this, [this] { checkCurrentField(); });
    folderButton_ = new QToolButton;
    folderButton_->setObjectName(QStringLiteral("statisticsFolderButton"));
    folderButton_->setText(QStringLiteral("Field"));
    folderButton_->setToolTip(QStringLiteral("The field the statistics count"));
    folderButton_->setPopupMode(QToolButton::InstantPopup);
    folderButton_->setMenu(menu_);
    orderButton_ = new QComboBox;
    orderButton_->setObjectName(QStringLiteral("statisticsGraphSort"));
    orderButton_->addItems({QStringLiteral("By Count"), QStringLiteral("By Name")});
    // This signal also fires when code changes the index, which is why setStatistics blocks it
    // while it shows the stored order.
    connect(orderButton_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (statistics_) statistics_->setStatisticsGraphSort(index);
    });
    lockButton_ = toggle(QStringLiteral("lockStatisticsButton"), QStringLiteral("Lock"),
                         QStringLiteral("Keep counting this field"));
    // setChecked does not emit clicked, so setLockButtonState can set the button without calling
    // back into the statistics. The automatic-switch button below relies on the same.
    connect(lockButton_, &QToolButton::clicked, this, [this](bool on) {
        if (statistics_) statistics_->lockStatisticsDidClick(on ? 1 : 0);
    });
    autoSwitchButton_ = toggle(QStringLiteral("autoSwitchStatisticsButton"), QStringLiteral("Stay"),
                               QStringLiteral("Stay on the statistics when a folder is selected"));
    connect(autoSwitchButton_, &QToolButton::clicked, this, [this](bool on) {
        if (statistics_) statistics_->lockDetailViewDidClick(on ? 1 : 0);
    });

    auto* controls = new QHBoxLayout;
    controls->addWidget(title_, 1);
    for (QWidget* control :
         std::initializer_list<QWidget*>{folderButton_, orderButton_, lockButton_, autoSwitchButton_})
        controls->addWidget(control);

    pieView_ = new CBGraphPieView;
    barArea_ = new QScrollArea;
    barArea_->setObjectName(QStringLiteral("statisticsBarScrollView"));
    barArea_->setFrameShape(QFrame::NoFrame);
    barArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area leaves the chart's size alone, so the chart can grow wider than the viewport
    // and be scrolled sideways.
    barArea_->setWidgetResizable(false);
    barArea_->viewport()->setAutoFillBackground(false);
    barView_ = new CBGraphBarView;
    barArea_->setWidget(barView_);
    barArea_->setMinimumHeight(260);
    // The chart fills the viewport's height and at least its width, whatever size it gets.
    barArea_->viewport()->installEventFilter(barView_);
    auto* charts = new QVBoxLayout;
    charts->addWidget(pieView_, 1);
    charts->addWidget(barArea_, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(controls);
    layout->addLayout(charts, 1);
}

// The pane does not own the statistics: pass nullptr before the object goes away, or the handlers
// and reloadGraphs would use a dangling pointer.
void CBStatisticsPane::setStatistics(CBStatistics* statistics) {
    statistics_ = statistics;
    if (statistics_) {
        orderButton_->blockSignals(true);
        // The box has two entries, so a sort value other than 0 shows as By Name.
        orderButton_->setCurrentIndex(statistics_->statisticsGraphSort() == 0 ? 0 : 1);
        orderButton_->blockSignals(false);
    }
    reloadGraphs();
}

// Builds two levels, a submenu for each category and an item for each of its entries; entries
// nested deeper are not read. The old items are cleared first, so a second call replaces the menu
// instead of adding to it.
void CBStatisticsPane::setStatisticsMenu(const std::vector<CBMenuEntry>& entries) {
    clearMenuAndSubmenus(menu_);
    for (const CBMenuEntry& category : entries) {
        QMenu* submenu = menu_->addMenu(QString::fromStdString(category.title));
        for (const CBMenuEntry& entry : category.submenu) {
            QAction* item = submenu->addAction(QString::fromStdString(entry.title));
            item->setCheckable(true);
            // Tag and title are copied into the handler, because it runs long after the caller's
            // entries may be gone.
            const int64_t tag = entry.tag;
            connect(item, &QAction::triggered, this, [this, tag, title = entry.title] {
                if (statistics_) statistics_->statisticsFolderButtonDidClick(tag, title);
            });
        }
    }
}

void CBStatisticsPane::checkCurrentField() {
    const QString key = statistics_ ? QString::fromStdString(statistics_->statisticsKey()) : QString();
    // Items are matched by their text, so the menu titles must equal the statistics key for a mark
    // to appear. Without statistics or with an empty key all marks go. setChecked does not emit
    // triggered, so marking an item does not choose its field.
    for (QAction* category : menu_->actions())
        if (category->menu())
            for (QAction* item : category->menu()->actions()) item->setChecked(!key.isEmpty() && item->text() == key);
}

void CBStatisticsPane::reloadGraphs() {
    // Without statistics both charts get empty arrays, so nothing of the previous database stays
    // on show.
    if (!statistics_) {
        title_->clear();
        pieView_->setSegmentNamesArray({});
        pieView_->setSegmentValuesArray({});
        barView_->setSegmentNamesArray({});
        barView_->setSegmentValuesArray({});
        return;
    }
    title_->setText(QString::fromStdString(statistics_->statisticsGraphTitle()));
    // Names first: the views recompute when the values arrive.
    pieView_->setSegmentNamesArray(statistics_->statisticsPieTexts());
    pieView_->setSegmentValuesArray(statistics_->statisticsPieValues());
    // The pie's drawing data is rebuilt once names and values are both in place, and only then is
    // the repaint asked for.
    pieView_->generateDrawingInformation();
    pieView_->update();
    barView_->setSegmentNamesArray(statistics_->statisticsBarTexts());
    barView_->setSegmentValuesArray(statistics_->statisticsBarValues());
    barView_->update();
}

void CBStatisticsPane::setLockButtonState(bool on) { lockButton_->setChecked(on); }

void CBStatisticsPane::setAutoSwitchButtonState(bool on) { autoSwitchButton_->setChecked(on); }

void CBStatisticsPane::redrawBars() {
    // The chart is fitted first, so that the repaint uses the viewport's present size.
    barView_->fitToViewport();
    barView_->update();
}

}  // namespace trovex::ui
