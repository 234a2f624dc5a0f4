#pragma once

#include <QApplication>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QtTest/QTest>

namespace trovex::uitest {

// Types text at the end of a field as a person does: Latin-1 characters as key clicks, any other (a full-width
// digit, an Arabic-Indic one) committed as an input method commits it, which key clicks cannot carry.
inline void typeWithInputMethod(QWidget* field, const QString& text) {
    auto* box = qobject_cast<QComboBox*>(field);
    QWidget* target = box && box->lineEdit() ? box->lineEdit() : field;
    for (QChar c : text) {
        if (c.unicode() < 0x100) {
            QTest::keyClick(target, c.toLatin1());
            continue;
        }
        QInputMethodEvent commit;
        commit.setCommitString(QString(c));
        QApplication::sendEvent(target, &commit);
    }
}

}  // namespace trovex::uitest
