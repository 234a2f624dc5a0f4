#pragma once

#include <QAbstractItemView>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>

#include <filesystem>

#include <gtest/gtest.h>

#include "UiTestSupport.h"

namespace trovex::uitest {

// Answers the next file dialog with this path, typed as a person types it over the proposal.
inline void chooseInNextFileDialog(const std::filesystem::path& path) {
    answerNextModal<QFileDialog>([path](QFileDialog* dialog) {
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        auto* list = dialog->findChild<QAbstractItemView*>(QStringLiteral("listView"));
        ASSERT_NE(name, nullptr);
        ASSERT_NE(list, nullptr);
        list->clearSelection();  // typing replaces the proposal
        name->setText(QString::fromStdString(path.string()));
        static_cast<QDialog*>(dialog)->accept();
    });
}

}  // namespace trovex::uitest
