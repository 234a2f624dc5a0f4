/*
 * Connects the document to the movie edit window through two shared hooks. Each opening takes a
 * new view, gives it to a new window and opens that window on the document.
 */
#include "core/editing/CBEditing.h"

#include "core/document/CBDocument.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/editing/CBEditItemWithOutlets.h"
#include "core/editing/CBMovieProxies.h"

namespace trovex::CBEditing {

void installSeams(std::function<std::shared_ptr<CBEditView>()> makeView) {
    CBMovieProxies::registerKinds();
    CBDocument::setProxyMaker(&CBMovieProxies::makeLookupProxy);
    CBSubsystemSeams::shared().openEditSheet =
        [makeView = std::move(makeView)](CBDocument& document) -> std::shared_ptr<CBEditSheet> {
        std::shared_ptr<CBEditView> view = makeView ? makeView() : nullptr;
        // Without a maker or a view the caller gets null, and no window is made or opened.
        if (!view) return nullptr;
        auto window = std::make_shared<CBEditItemWithOutlets>(std::move(view));
        CBEditItemWithOutletsBase::open(window, document);
        return window;
    };
}

void removeSeams() {
    CBSubsystemSeams::shared().openEditSheet = nullptr;
    CBDocument::setProxyMaker(nullptr);
}

}  // namespace trovex::CBEditing
