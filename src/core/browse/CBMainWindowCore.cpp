#include "core/browse/CBMainWindowCore.h"

#include "core/browse/CBSortDescriptor.h"
#include "platform/UserDefaults.h"

namespace trovex {

CBMainWindowCore::CBMainWindowCore(CBDocument& document, CBApplicationDelegate& delegate, CBMainWindowView& view,
                                   std::function<uint32_t()> random)
    : document(document),
      delegate(delegate),
      view(view),
      quickSearch(document, delegate, view),
      pickedSuggestion(document, delegate, quickSearch, view),
      alphabetBar(document, view),
      collectionTabs(document, delegate, view),
      spinner(view),
      autoSync(view, spinner, [] { return platform::UserDefaults::standard().integerForKey("kPreferencesAutoSync"); }),
      services(document, view, std::move(random)),
      details(view) {}

std::optional<std::vector<platform::SortDescriptor>> CBMainWindowCore::currentSortDescriptors(int32_t type) {
    return CBListSort::currentSortDescriptors(type, document, delegate, listSortDescriptors);
}

}  // namespace trovex
