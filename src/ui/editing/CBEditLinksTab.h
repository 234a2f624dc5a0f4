#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <string>

#include "core/editing/CBLinkPanelValues.h"
#include "core/editing/CBProxyItem.h"

class QMimeData;
class QTableWidget;
class QWidget;

namespace trovex::ui {

class CBEditItemWindow;
class CBLinkPanel;

// The links tab of a single edit: the movie's web links and file links in two tables, each with Add, Edit,
// Remove, Open, Up and Down; rows dragged inside a table reorder it, a web address dropped on the online table
// and one file dropped on the local table open the link panel with it.
class CBEditLinksTab {
public:
    CBEditLinksTab(CBEditItemWindow& window, QObject* context) : window_(window), context_(context) {}

    QWidget* build();
    // The table of a list key ("onlineLinkProxy", "localLinkProxy"); null for another key.
    QTableWidget* table(const std::string& listKey) const;
    void proxiesChanged(const std::string& listKey);

    // The actions on a table.
    void addLink(const std::string& listKey, CBLinkPanelValues values);
    void editLink(const std::string& listKey);
    void removeLinks(const std::string& listKey);
    void openLink(const std::string& listKey);
    void moveRow(const std::string& listKey, bool up);
    // A drop of data on a table above row; false when refused.
    bool drop(const std::string& listKey, const QMimeData* data, int row);
    bool canDrop(const std::string& listKey, const QMimeData* data) const;

    // The panel shown by Add and Edit, made on first use; a test answers it through its chooser and buttons.
    CBLinkPanel* panel(const std::string& listKey);
    // The mime type of rows dragged inside a table.
    static QString rowsMimeType(const std::string& listKey);

private:
    QWidget* makeTable(const std::string& listKey, const QString& caption, QWidget* parent);
    int runPanel(const std::string& listKey, CBLinkPanelValues& values, bool browseFirst);
    // The link of the table's current row; null without one.
    CBProxyPtr currentLink(const std::string& listKey) const;

    CBEditItemWindow& window_;
    QObject* context_;
    std::map<std::string, QTableWidget*, std::less<>> tables_;
    std::map<std::string, CBLinkPanel*, std::less<>> panels_;
};

}  // namespace trovex::ui
