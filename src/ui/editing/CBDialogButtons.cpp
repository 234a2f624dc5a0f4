/*
 * Builds the two buttons, puts them in a row at the end of the given layout and routes clicks and
 * Escape to the two callbacks.
 */
#include "ui/editing/CBDialogButtons.h"

#include <QBoxLayout>
#include <QPushButton>
#include <QShortcut>

namespace trovex::ui::CBDialogButtons {

QHBoxLayout* addOkCancelRow(QWidget* window, QBoxLayout* layout, QObject* context, const std::function<void()>& ok,
                            const std::function<void()>& cancel) {
    auto* row = new QHBoxLayout;
    // The stretch takes the spare width and pushes the buttons right; a widget inserted at index 0
    // lands at its left.
    row->addStretch(1);
    auto* cancelButton = new QPushButton(QStringLiteral("Cancel"), window);
    auto* okButton = new QPushButton(QStringLiteral("OK"), window);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    okButton->setObjectName(QStringLiteral("okButton"));
    okButton->setDefault(true);
    row->addWidget(cancelButton);
    row->addWidget(okButton);
    layout->addLayout(row);
    // The context bounds the connections: once it is destroyed, the callbacks are no longer
    // called.
    QObject::connect(okButton, &QPushButton::clicked, context, ok);
    QObject::connect(cancelButton, &QPushButton::clicked, context, cancel);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), window);
    QObject::connect(escape, &QShortcut::activated, context, cancel);
    return row;
}

}  // namespace trovex::ui::CBDialogButtons
