/*
 * Labels widgets with the captions the registries hold for their field IDs. A widget is tied to a
 * field by a number in its tag property, which setFieldTag can look up from a column key.
 * setFieldNames later walks the widget tree, reads each tag and writes the caption found for it,
 * so a tag set after that walk shows only at the next one.
 */
#include "ui/CBFieldNames.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include <string>

#include "core/model/CBModelEnvironment.h"
#include "core/registry/CBRegistries.h"
#include "core/support/CBDebugger.h"

namespace trovex::ui::CBFieldNames {

namespace {

// A missing or non-numeric property gives 0, which label() treats as no field.
long long tagOf(const QWidget* widget) {
    bool ok = false;
    long long tag = widget->property(kTagProperty).toLongLong(&ok);
    return ok ? tag : 0;
}

void label(QWidget* widget, const CBRegistries& registries) {
    const long long tag = tagOf(widget);
    if (tag <= 0) return;
    auto* text = qobject_cast<QLabel*>(widget);
    auto* lineEdit = qobject_cast<QLineEdit*>(widget);
    auto* button = qobject_cast<QAbstractButton*>(widget);
    // Editable text keeps what the user typed.
    if (lineEdit && !lineEdit->isReadOnly()) return;
    if (!text && !lineEdit && !button) return;
    // The registry is keyed by the decimal text of the tag, so tag 12 is looked up as "12".
    CBFieldNameMetadata record = registries.fieldNameMetadataForKey(std::to_string(tag));
    if (!record.fieldName) {
        if (!button) CB_DEBUG("Field with tag: \"" + std::to_string(tag) + "\" metadata not found");
        return;
    }
    const QString caption = QString::fromStdString(*record.fieldName);
    if (text) {
        // A field's name as the person gave it, never markup.
        text->setTextFormat(Qt::PlainText);
        text->setText(caption);
    } else if (lineEdit) {
        lineEdit->setText(caption);
    } else {
        button->setText(caption);
    }
}

}  // namespace

void setFieldNames(QWidget* view, const CBRegistries& registries) {
    if (!view) return;
    label(view, registries);
    // Only direct child widgets are followed; the recursion reaches the deeper ones.
    for (QObject* child : view->children())
        if (auto* widget = qobject_cast<QWidget*>(child)) setFieldNames(widget, registries);
}

void setFieldTag(QWidget* widget, const char* columnKey) {
    const CBRegistries* registries = CBModelEnvironment::registries();
    if (!widget || !registries || !columnKey || !*columnKey) return;
    CBFieldNameMetadata record = registries->fieldNameMetadataForColumnKey(columnKey);
    // An ID that is not a number is stored as 0, so label() passes the widget by.
    if (!record.fieldID.empty()) widget->setProperty(kTagProperty, QString::fromStdString(record.fieldID).toLongLong());
}

}  // namespace trovex::ui::CBFieldNames
