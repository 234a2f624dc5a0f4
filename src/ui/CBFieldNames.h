#pragma once

class QWidget;

namespace trovex {
class CBRegistries;
}

namespace trovex::ui {

// Windows label their fields with the user's captions: a widget carries the field ID as its "tag" property
// (an integer) and receives the caption when the window is set up.
namespace CBFieldNames {

// The dynamic property that holds a widget's field ID.
inline constexpr const char* kTagProperty = "tag";

// Labels the view and every widget inside it, parents before children, in child order: a read-only text
// (a label, a read-only line edit) with a tag above 0 shows its field's caption (a debug line when the field
// has none); a button with a tag above 0 takes the caption as its title. Anything else is left as it is.
void setFieldNames(QWidget* view, const CBRegistries& registries);

// Gives the widget the field ID of the column key ("FrontCover") as its tag, so setFieldNames labels it with the
// field's caption; nothing without registries or a field of that key.
void setFieldTag(QWidget* widget, const char* columnKey);

}  // namespace CBFieldNames

}  // namespace trovex::ui
