#pragma once

#include <QPointer>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "core/editing/CBEditPersons.h"
#include "platform/NotificationCenter.h"

class QBoxLayout;
class QPushButton;
class QWidget;

namespace trovex {
class CBEditItemWithOutlets;
}

namespace trovex::ui {

class CBEditItemWindow;
class CBEditableTableView;
class CBLazyComboBox;

// The cast and crew of the movie edit window: the "tabCastCrew" tab with the movie's two person tables, and the
// episode panel's two tables. Each table has a name box that offers the collection's persons while the user
// types (from the second character) and an Add button; Return in a name box adds the typed name, Return in an
// empty one moves to the other box. Return presses the window's OK from the form's fields and the other controls
// (not from a text field with an action of its own), and not while a name box is typed into.
class CBEditCastCrewTabs {
public:
    using Kind = CBEditPersons::Kind;
    using WindowOf = std::function<CBEditItemWithOutlets*()>;

    CBEditCastCrewTabs(CBEditItemWindow& view, WindowOf window, QObject* context);
    ~CBEditCastCrewTabs();
    CBEditCastCrewTabs(const CBEditCastCrewTabs&) = delete;
    CBEditCastCrewTabs& operator=(const CBEditCastCrewTabs&) = delete;

    // The tab of the window, and the window's Return for OK.
    void buildTab(QWidget* window);
    // The episode panel's tables under its fields.
    void buildEpisodeTables(QWidget* panel, QBoxLayout* layout);

    // A list the edit window keeps changed ("castsProxy", "crewEpisodeArray", ...).
    void listChanged(const std::string& listKey);
    void setEditingMultipleValues(bool multiple);
    // The tables' clear flags go to the edit window's control values.
    void willReadControls();

    // Whether Return presses OK now (not while a name box is typed into).
    bool okTakesReturn() const { return okTakesReturn_; }

private:
    // One person table with its name box and Add button.
    struct Side {
        Kind kind = Kind::Cast;
        bool episode = false;
        QPointer<CBEditableTableView> table;
        QPointer<CBLazyComboBox> box;
        QPointer<QPushButton> add;
    };
    void buildSide(Side& side, QWidget* parent, QBoxLayout* layout);
    Side* sideOfBox(const std::string& boxName);
    Side* sideOfList(const std::string& listKey);
    Side& partner(const Side& side);
    void add(Side& side);
    void cellTyped(const platform::Value& info);
    void endEditing(const platform::Value& info);
    bool returnReachesOk(QWidget* window) const;

    CBEditItemWindow& view_;
    WindowOf window_;
    QObject* context_;
    // Cast, crew, episode cast, episode crew.
    std::array<Side, 4> sides_;
    bool multiple_ = false;
    bool okTakesReturn_ = true;
    uint64_t okReturnGeneration_ = 0;
    QPointer<QPushButton> okButton_;
    QPointer<QObject> returnFilter_;
    platform::NotificationCenter::Token typedToken_{};
    platform::NotificationCenter::Token endToken_{};
};

}  // namespace trovex::ui
