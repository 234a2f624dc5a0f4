#include "core/model/CBDataRank.h"

#include <charconv>
#include <string>

#include "platform/PropertyList.h"

namespace trovex {

using platform::Value;

namespace {

std::optional<int64_t> parseKey(const std::string& text) {
    int64_t number = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, number);
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return number;
}

}  // namespace

std::optional<CBDataRank::Ranking> CBDataRank::decode(const platform::Bytes& data) {
    if (data.empty()) return std::nullopt;
    platform::PropertyList::ReadResult read =
        platform::PropertyList::readFromText(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    if (!read.ok() || !read.value.isDictionary()) return std::nullopt;
    Ranking ranking;
    for (const auto& [key, rank] : read.value.dictionary()) {
        std::optional<int64_t> uniqueID = parseKey(key);
        if (!uniqueID || !rank.isNumber()) return std::nullopt;
        ranking[*uniqueID] = rank.integerValue();
    }
    return ranking;
}

platform::Bytes CBDataRank::encode(const Ranking& ranking) {
    Value::Dictionary dictionary;
    for (const auto& [uniqueID, rank] : ranking) dictionary.emplace(std::to_string(uniqueID), Value(rank));
    platform::PropertyList::WriteResult archive = platform::PropertyList::writeToText(Value(std::move(dictionary)));
    // A dictionary of numbers always writes.
    return platform::Bytes(archive.text.begin(), archive.text.end());
}

}  // namespace trovex
