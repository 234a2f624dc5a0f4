/*
 * Checks how the registry's captions are written into a tree of tagged widgets. A helper builds
 * each widget with a tag and a starting text, one call relabels the window, and the texts found
 * afterwards show which widgets were matched. The log is captured from just before that call,
 * since a label whose tag has no caption must be reported there and a button must not.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

#include "core/registry/CBMovieRegistryRows.h"
#include "core/registry/CBRegistries.h"
#include "support/DebugLogCapture.h"
#include "support/TestFiles.h"
#include "ui/CBFieldNames.h"
#include "ui/UiTestSupport.h"

namespace trovex::ui {
namespace {

// The parent must already have a layout, as the widget is added through it. The parent then owns
// the widget, so the returned pointer is not to be deleted.
template <class W>
W* tagged(QWidget* parent, long long tag, const QString& text) {
    auto* widget = new W(parent);
    widget->setProperty(CBFieldNames::kTagProperty, tag);
    // QGroupBox has no setText; for it the branch is left out at compile time and the text is
    // ignored.
    if constexpr (requires { widget->setText(text); }) widget->setText(text);
    parent->layout()->addWidget(widget);
    return widget;
}

TEST(FieldNamesTest, ReadOnlyTextAndButtonsNestedAtAnyDepthTakeTheUsersCaptions) {
    uitest::application();
    testsupport::TemporaryFolder folder("trovex-field-names");
    CBRegistries registries(std::make_shared<CBMovieRegistryRows>());
    registries.setCaptionsFilePath(folder.file("movie_fieldnames.kwo"));
    registries.initFieldNameMetadata();
    // This caption is the test's own; those expected for tags 101, 115 and 120 come from
    // initFieldNameMetadata.
    ASSERT_TRUE(registries.setFieldNameMetadataForKey("103", "Sorted As"));

    QWidget window;
    window.setLayout(new QVBoxLayout);
    auto* group = tagged<QGroupBox>(&window, 0, {});
    group->setLayout(new QVBoxLayout);
    QLabel* nested = tagged<QLabel>(group, 103, "x");
    QLabel* title = tagged<QLabel>(&window, 101, "x");
    QLineEdit* readOnly = tagged<QLineEdit>(&window, 120, "x");
    readOnly->setReadOnly(true);
    // Shares tag 101 with the title label, but holds what a person typed, which a caption must not
    // overwrite.
    QLineEdit* editable = tagged<QLineEdit>(&window, 101, "typed");
    QPushButton* button = tagged<QPushButton>(&window, 115, "x");
    QCheckBox* check = tagged<QCheckBox>(&window, 103, "x");
    QLabel* untagged = tagged<QLabel>(&window, 0, "kept");
    // The negated tag of "Title": a lookup that dropped the sign would change this text.
    QLabel* negative = tagged<QLabel>(&window, -101, "kept");
    QLabel* unknownLabel = tagged<QLabel>(&window, 112, "kept");
    QPushButton* unknownButton = tagged<QPushButton>(&window, 999, "kept");

    testsupport::DebugLogCapture log;
    CBFieldNames::setFieldNames(&window, registries);

    EXPECT_EQ(nested->text(), "Sorted As");
    EXPECT_EQ(title->text(), "Title");
    EXPECT_EQ(readOnly->text(), "My Rating");
    EXPECT_EQ(editable->text(), "typed");
    EXPECT_EQ(button->text(), "Genre");
    EXPECT_EQ(check->text(), "Sorted As");
    EXPECT_EQ(unknownButton->text(), "kept");
    for (QLabel* kept : {untagged, negative, unknownLabel}) EXPECT_EQ(kept->text(), "kept");
    // Only the text without a caption is reported, once.
    const std::string text = log.text();
    EXPECT_NE(text.find("Field with tag: \"112\" metadata not found"), std::string::npos) << text;
    EXPECT_EQ(text.find("999"), std::string::npos) << text;
}

}  // namespace
}  // namespace trovex::ui
