#pragma once

#include <QObject>
#include <QPointer>

#include <optional>
#include <string>
#include <vector>

#include "platform/Object.h"
#include "ui/picklists/CBUserDefinedTabViewItem.h"

class QTabWidget;
class QWidget;

namespace trovex {
class CBDocument;
}

namespace trovex::ui {

// The edit window's user-defined fields tab, hooked into the window: made and filled when the window is set
// up, laid out again after every resize of the window and every change of tab, and told of the edit's four
// moments (begin with the edited items, show, write back, end). It lives as long as the window.
class CBEditUserDefinedFields : public QObject {
public:
    CBEditUserDefinedFields(QWidget* window, QTabWidget* tabs, CBDocument* document);

    CBUserDefinedTabViewItem* tab() const { return tab_; }

    void begin(const std::vector<platform::ObjectPtr>& items, bool multiple);
    void load();
    void save();
    void end();
    // The message naming a field whose text is no number of its kind, with the tab and the field shown; none
    // when every field can keep its text.
    std::optional<std::string> refusal();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> window_;
    QPointer<QTabWidget> tabs_;
    QPointer<CBUserDefinedTabViewItem> tab_;
};

}  // namespace trovex::ui
