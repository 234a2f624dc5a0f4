#pragma once

#include <QProgressBar>

namespace trovex::ui {

// The small busy bar beside a window's status line: it runs without an end and shows no figure.
inline QProgressBar* makeStatusSpinner(QWidget* parent) {
    auto* spinner = new QProgressBar(parent);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setMaximumWidth(60);
    return spinner;
}

}  // namespace trovex::ui
