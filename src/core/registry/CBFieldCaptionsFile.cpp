/*
 * Converts between a property list on disk and an in-memory map of captions, keeping no state
 * between calls.
 */
#include "core/registry/CBFieldCaptionsFile.h"

#include "platform/PropertyList.h"
#include "platform/Value.h"

namespace trovex {

using platform::PropertyList;
using platform::Value;

std::optional<CBFieldCaptionsFile::Captions> CBFieldCaptionsFile::read(const std::string& path,
                                                                       std::string* unreadable) {
    auto result = PropertyList::readFromFile(path);
    // Set only for this status, so a caller reusing the string must clear it first.
    if (result.status == PropertyList::ReadStatus::Unreadable && unreadable) *unreadable = result.error;
    // An empty dictionary passes and gives an empty map, not nullopt.
    if (!result.ok() || !result.value.isDictionary()) return std::nullopt;
    Captions captions;
    for (const auto& [key, value] : result.value.dictionary())
        if (value.isString()) captions.emplace(key, value.string());
    return captions;
}

std::string CBFieldCaptionsFile::write(const std::string& path, const Captions& captions) {
    // Built from the map alone, so captions missing from it are not carried over from the old
    // file.
    Value::Dictionary dictionary;
    for (const auto& [key, caption] : captions) dictionary.emplace(key, Value(caption));
    auto result = PropertyList::writeToFile(Value(std::move(dictionary)), path);
    return result.error;
}

}  // namespace trovex
