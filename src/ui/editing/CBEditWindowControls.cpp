/*
 * Makes buttons for the edit window and connects them to the callback or field the caller
 * supplies, and sets a combo box after a short delay. The buttons belong to the parent widget,
 * while a connection ends with its context object. Fields are held by QPointer where a click may
 * come after the field is gone.
 */
#include "ui/editing/CBEditWindowControls.h"

#include "ui/editing/CBClearableTextField.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace trovex::ui {

std::pair<QPushButton*, QPushButton*> CBEditWindowControls::addReportButtons(
    QWidget* parent, QBoxLayout* row, QObject* context, const std::function<void(bool isMissing)>& report) {
    auto* errors = new QPushButton(QStringLiteral("Report Error"), parent);
    errors->setObjectName(QStringLiteral("reportErrorsButton"));
    errors->setToolTip(QStringLiteral("Report wrong data of this movie to the on-line database"));
    auto* missing = new QPushButton(QStringLiteral("Report Missing"), parent);
    missing->setObjectName(QStringLiteral("reportMissingButton"));
    missing->setToolTip(QStringLiteral("Report this movie as missing from the on-line database"));
    // Inserts at positions 0 and 1, so the pair stands before whatever the row already holds, with
    // the error button first. Both start hidden, and the caller shows them through the returned
    // pair.
    int at = 0;
    for (QPushButton* button : {errors, missing}) {
        button->hide();
        row->insertWidget(at++, button);
        const bool isMissing = button == missing;
        QObject::connect(button, &QPushButton::clicked, context, [report, isMissing] { report(isMissing); });
    }
    return {errors, missing};
}

QPushButton* CBEditWindowControls::sortTitleButton(QWidget* parent, QObject* context,
                                                   const std::function<void()>& make) {
    auto* button = new QPushButton(QStringLiteral("From Title"), parent);
    button->setObjectName(QStringLiteral("makeSortTitleButton"));
    button->setToolTip(QStringLiteral("The title without its leading article"));
    QObject::connect(button, &QPushButton::clicked, context, make);
    return button;
}

QPushButton* CBEditWindowControls::capitalizeButton(QWidget* parent, const char* name, CBClearableTextField* field) {
    auto* button = new QPushButton(QStringLiteral("Capitalize"), parent);
    button->setObjectName(QString::fromUtf8(name));
    button->setToolTip(QStringLiteral("Capitalize the title as the preferences say"));
    QPointer<CBClearableTextField> target = field;
    // The field is also the receiver, so the connection goes when the field does.
    QObject::connect(button, &QPushButton::clicked, field, [target] {
        if (target) target->capitalizeText();
    });
    return button;
}

void CBEditWindowControls::addMovieFileButtons(QWidget* parent, QBoxLayout* row, QLineEdit* field, QObject* context) {
    auto* browse = new QPushButton(QStringLiteral("Browse…"), parent);
    browse->setObjectName(QStringLiteral("browseEpisodeMovieUrlButton"));
    auto* clear = new QPushButton(QStringLiteral("Clear"), parent);
    clear->setObjectName(QStringLiteral("clearEpisodeMovieUrlButton"));
    row->addWidget(browse);
    row->addWidget(clear);
    QPointer<QLineEdit> target = field;
    QObject::connect(browse, &QPushButton::clicked, context, [parent, target] {
        QFileDialog panel(parent, QStringLiteral("Choose the Movie File"));
        panel.setFileMode(QFileDialog::ExistingFile);
        panel.setOption(QFileDialog::DontUseNativeDialog, true);
        // exec runs its own event loop, in which the field may be destroyed, so target is tested
        // after it returns and not before.
        if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty() || !target) return;
        target->setText(panel.selectedFiles().constLast());
    });
    QObject::connect(clear, &QPushButton::clicked, context, [target] {
        if (target) target->clear();
    });
}

// Clears the selection at once and picks the title 10 ms later, so entries added in between are
// still found. A title that is not in the list gives -1 and leaves nothing selected, as an empty
// title does. The combo box is the timer's receiver, so the call is dropped if the box is deleted
// first.
void CBEditWindowControls::selectLater(QComboBox* popUp, const QString& title) {
    popUp->setCurrentIndex(-1);
    if (title.isEmpty()) return;
    QTimer::singleShot(10, popUp, [popUp, title] { popUp->setCurrentIndex(popUp->findText(title)); });
}

}  // namespace trovex::ui
