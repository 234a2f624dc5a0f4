#pragma once

#include <QLineEdit>
#include <QStringList>

#include <functional>

class QCompleter;
class QStringListModel;

namespace trovex::ui {

// The text editor of a list or table cell with a completion list. It keeps the text it started with (oldText)
// so Escape can put it back; Return and Tab end the edit. With the type filter, once the text is longer than one
// character and holds a space, typing shows no more completions.
class CBAutocompleteTextField : public QLineEdit {
public:
    using Completions = std::function<QStringList(const QString& partial)>;
    // commit: Return, Tab or leaving the field; false for Escape.
    using EditEnded = std::function<void(bool commit)>;

    explicit CBAutocompleteTextField(bool shouldTypeFilter, QWidget* parent = nullptr);

    void setCompletions(Completions completions) { completions_ = std::move(completions); }
    void setEditEnded(EditEnded ended) { ended_ = std::move(ended); }
    // The edit goes on after its end was refused (a text the cell cannot keep): the next Return or departure
    // ends it again.
    void resumeEditing() { finished_ = false; }
    const QString& oldText() const { return oldText_; }
    void setOldText(const QString& text) { oldText_ = text; }
    bool shouldTypeFilter() const { return shouldTypeFilter_; }
    void setShouldTypeFilter(bool filter) { shouldTypeFilter_ = filter; }
    bool wasKeyDown() const { return wasKeyDown_; }
    // Shows the completion list for the current text (nothing without completions).
    void showCompletions();
    QCompleter* completionList() const { return completer_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void end(bool commit);

    Completions completions_;
    EditEnded ended_;
    QString oldText_;
    bool shouldTypeFilter_ = false;
    bool wasKeyDown_ = false;
    bool finished_ = false;
    QCompleter* completer_ = nullptr;
    QStringListModel* model_ = nullptr;
};

}  // namespace trovex::ui
