/*
 * Turns typed text into a list of person names, querying the store only when the persons already
 * fetched cannot answer. The last fetch, its text and whether it reached the limit are kept
 * between calls and decide if the next text can be filtered in memory.
 */
#include "core/editing/CBLazyPersonList.h"

#include "platform/Predicate.h"
#include "platform/Text.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"

namespace trovex {

namespace {

// The name a person row shows: first and last name where the person has them, else the display name.
std::string listName(const platform::ManagedObject& person) {
    platform::Value name = person.valueForKey("DisplayNameOrFirstLastName");
    if (name.isNull()) name = person.valueForKey("DisplayName");
    return name.stringValue();
}

bool containsFolded(std::string_view text, std::string_view part) {
    return platform::Text::toLower(text).find(platform::Text::toLower(part)) != std::string::npos;
}

}  // namespace

CBLazyPersonList::CBLazyPersonList(platform::ManagedObjectContext& context, std::string entityName, size_t fetchLimit)
    : context_(context), entityName_(std::move(entityName)), fetchLimit_(fetchLimit) {}

void CBLazyPersonList::fetch(const std::string& text) {
    std::optional<platform::Predicate> predicate =
        platform::Predicate::parse("Delegate.DisplayName  CONTAINS[c] %@", {platform::Value(text)});
    platform::FetchRequest request(entityName_, predicate, {platform::SortDescriptor("Delegate.DisplayName")},
                                   fetchLimit_);
    fetched_ = context_.executeFetchRequest(request);
    fetchedText_ = text;
    // A result of exactly the limit counts as cut, since more persons may match; a limit of 0
    // never counts as cut.
    hitLimit_ = fetchLimit_ > 0 && fetched_.size() >= fetchLimit_;
    ++fetchCount_;
}

std::vector<std::string> CBLazyPersonList::typed(const std::string& text) {
    // Cleared before the length check, so a too short text leaves no persons behind; the fetched
    // set stays for later texts.
    arranged_.clear();
    const size_t letters = platform::Text::codePointCount(text);
    if (letters < 2) return {};
    // After "to" was fetched below the limit, "tom" is filtered in memory, while "tim" lacks "to"
    // and is fetched.
    const bool filterFetched = !fetchedText_.empty() && !hitLimit_ && containsFolded(text, fetchedText_);
    if (letters == 2 || !filterFetched) fetch(text);
    // True after every fetch, and when the fetched text is typed again: the set then needs no
    // filter.
    if (text == fetchedText_) {
        arranged_ = fetched_;
    } else {
        std::optional<platform::Predicate> narrower =
            platform::Predicate::parse("DisplayNameOrFirstLastName  CONTAINS[c] %@", {platform::Value(text)});
        for (const platform::ManagedObjectPtr& person : fetched_)
            if (narrower && narrower->evaluate(platform::Value(platform::ObjectPtr(person))))
                arranged_.push_back(person);
    }
    std::vector<std::string> names;
    names.reserve(arranged_.size());
    // Names follow the order of arranged_, so an index in one fits the other.
    for (const platform::ManagedObjectPtr& person : arranged_) names.push_back(listName(*person));
    return names;
}

}  // namespace trovex
