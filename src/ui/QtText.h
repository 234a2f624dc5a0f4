#pragma once

#include <QString>
#include <QTextDocument>

#include <string>

namespace trovex::ui {

// The window layer's texts are UTF-8 std::strings below it.
inline QString qs(const std::string& text) { return QString::fromStdString(text); }

// A tooltip that holds a person's text (a title, a name, a path) shows it as it is: a tooltip reads text that
// looks like markup ("<s>Alien</s>") as rich text, so such text goes as rich text that shows it, spaces kept.
inline QString plainToolTip(const QString& text) {
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpacePre) : text;
}

}  // namespace trovex::ui
