#include "ui/picklists/CBFieldsAndCollectionsCommands.h"

#include "ui/picklists/CBManageCollections.h"

namespace trovex::ui::CBFieldsAndCollectionsCommands {

void install() { CBManageCollections::installCommands(); }

}  // namespace trovex::ui::CBFieldsAndCollectionsCommands
