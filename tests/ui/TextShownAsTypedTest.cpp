// A person's text that looks like markup ("<s>Alien</s>") is shown as typed wherever the windows show it: in an
// alert, in the folder panel's tooltips and in the edit window's captions.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMessageBox>
#include <QTextDocument>

#include "core/model/CBItem.h"
#include "core/support/CBMessageService.h"
#include "ui/EditWindowFixture.h"
#include "ui/MainWindowTestSupport.h"
#include "ui/browse/CBFolderPanelModel.h"
#include "ui/document/CBMessagePanelService.h"

namespace trovex::ui {
namespace {

using platform::Value;

// What a person reads of a text shown in this format: text taken for rich text is read as a page reads it.
QString shownText(const QString& text, Qt::TextFormat format) {
    const bool rich = format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text));
    if (!rich) return text;
    QTextDocument page;
    page.setHtml(text);
    return page.toPlainText();
}

// What the window's labels that hold the text show of it, one entry per label.
QStringList labelsHolding(const QWidget* window, const QString& typed) {
    QStringList shown;
    for (const QLabel* label : window->findChildren<QLabel*>())
        if (label->text().contains(typed)) shown << shownText(label->text(), label->textFormat());
    return shown;
}

class TextShownAsTypedTest : public EditWindowTest {
protected:
    static inline const QString kTyped = QStringLiteral("<s>Alien</s> & <b>more</b>");

    // The list's row of the movie, once the list shows it again.
    int rowOf(const CBMovie* movie) {
        window_->reloadOutlineView();
        reloaded();
        for (int row = 0; row < window_->listModel()->rowCount(); ++row)
            if (movieAt(row) == movie) return row;
        return -1;
    }
};

// The real message panels: what the person sees of the alert.
struct RealMessagePanels {
    RealMessagePanels() { CBMessageService::setShared(&panels); }
    ~RealMessagePanels() { CBMessageService::setShared(nullptr); }
    CBMessagePanelService panels;
};

TEST_F(TextShownAsTypedTest, TheRemoveQuestionShowsTheTitleAsTyped) {
    CBMovie* movie = movieAt(0);
    movie->setValueForKey(Value(kTyped.toStdString()), "Title");
    ASSERT_TRUE(document_->saveDocument());
    const int row = rowOf(movie);
    ASSERT_GE(row, 0);
    selectRows({row});
    RealMessagePanels panels;
    QStringList shown;
    uitest::answerNextModal<QMessageBox>([&](QMessageBox* question) {
        shown = labelsHolding(question, kTyped);
        uitest::saveScreenshot(question, "remove-question-markup-title");
        question->reject();
    });
    window_->actionNamed(QStringLiteral("Remove…"))->trigger();
    ASSERT_FALSE(shown.isEmpty());
    for (const QString& text : shown) EXPECT_TRUE(text.contains(kTyped)) << text.toStdString();
    EXPECT_EQ(rowOf(movie), row) << "not removed";
}

TEST_F(TextShownAsTypedTest, TheFolderPanelsTooltipShowsTheFolderAsTyped) {
    platform::ManagedObjectPtr genre =
        CBItem::objectWithEntityName("Genre", "DisplayName", Value("Mystery"), document_->managedObjectContext().get());
    ASSERT_TRUE(genre);
    genre->setValueForKey(Value(kTyped.toStdString()), "DisplayName");
    ASSERT_TRUE(document_->saveDocument());
    uitest::storeGenreFolders(*document_, delegate_);
    window_->mainWindowDidLoadDatabase();
    reloaded();
    CBFolderPanelModel* folders = window_->folderModel();
    const QModelIndex root = folders->index(0, 0);
    QString tip;
    for (int row = 0; row < folders->rowCount(root); ++row)
        if (folders->index(row, 0, root).data().toString() == kTyped)
            tip = folders->index(row, 0, root).data(Qt::ToolTipRole).toString();
    ASSERT_FALSE(tip.isEmpty());
    EXPECT_TRUE(shownText(tip, Qt::AutoText).startsWith(kTyped)) << tip.toStdString();
}

TEST_F(TextShownAsTypedTest, TheEditWindowShowsAUserDefinedFieldsNameAsTyped) {
    std::vector<platform::ManagedObjectPtr> fields =
        document_->managedObjectContext()->objectsOfEntity("UserDefinedField");
    ASSERT_FALSE(fields.empty());
    fields.front()->setValueForKey(Value(kTyped.toStdString()), "FieldName");
    ASSERT_TRUE(document_->saveDocument());
    selectRows({0});
    CBEditItemWindow* edit = openWith(QStringLiteral("Edit…"));
    ASSERT_TRUE(edit);
    edit->tabView()->setCurrentWidget(edit->udfTab());
    const QStringList shown = labelsHolding(edit->window(), kTyped);
    uitest::saveScreenshot(edit->window(), "edit-udf-markup-name");
    click(edit, "cancelButton");
    ASSERT_FALSE(shown.isEmpty());
    for (const QString& text : shown) EXPECT_TRUE(text.contains(kTyped)) << text.toStdString();
}

}  // namespace
}  // namespace trovex::ui
