#pragma once

#include <QDate>
#include <QPointer>

#include <cstdint>
#include <optional>
#include <string>

#include "ui/editing/CBPopupController.h"

#include <QCalendarWidget>
class QPushButton;
#include <QToolButton>

namespace trovex::ui {

// A calendar that asks for one date. OK hands back the date shown (returnCode 1), Clear hands back no date
// (returnCode 1), Cancel and the close button answer 0 and leave the date as the opener set it. The Clear button
// is hidden unless the opener shows it.
class CBCalendarPopupController : public CBPopupController {
public:
    std::string windowNibName() const override { return "CalendarPopup"; }

    const std::optional<QDate>& date() const { return date_; }
    // The date the calendar shows when it opens (nullopt: today).
    void setDate(std::optional<QDate> date) { date_ = std::move(date); }
    bool clearHidden() const { return clearHidden_; }
    void setClearHidden(bool hidden) { clearHidden_ = hidden; }

    void awakeFromNib() override;
    void commitWindow() override;
    void clearDate();

    QCalendarWidget* calendar() const { return calendar_; }
    QToolButton* clearButton() const { return clearButton_; }

protected:
    QWidget* buildWindow() override;

private:
    std::optional<QDate> date_;
    bool clearHidden_ = true;
    QPointer<QCalendarWidget> calendar_;
    QPointer<QToolButton> clearButton_;
};

}  // namespace trovex::ui
