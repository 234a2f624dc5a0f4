#include "core/model/CBDataRank.h"

#include <charconv>
#include <string>
#include <string_view>
#include <unordered_map>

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

std::optional<CBDataRank::Ranking> readRanking(std::string_view archive) {
    platform::PropertyList::ReadResult read = platform::PropertyList::readFromText(archive);
    if (!read.ok() || !read.value.isDictionary()) return std::nullopt;
    CBDataRank::Ranking ranking;
    for (const auto& [key, rank] : read.value.dictionary()) {
        std::optional<int64_t> uniqueID = parseKey(key);
        if (!uniqueID || !rank.isNumber()) return std::nullopt;
        ranking[*uniqueID] = rank.integerValue();
    }
    return ranking;
}

}  // namespace

std::optional<CBDataRank::Ranking> CBDataRank::decode(const platform::Bytes& data) {
    if (data.empty()) return std::nullopt;
    // A collection holds few distinct rankings and each is read often (every list row, every export), while
    // reading the archive means parsing XML: answers are kept, a bounded number per thread.
    std::string archive(reinterpret_cast<const char*>(data.data()), data.size());
    thread_local std::unordered_map<std::string, std::optional<Ranking>> known;
    if (auto it = known.find(archive); it != known.end()) return it->second;
    std::optional<Ranking> ranking = readRanking(archive);
    if (known.size() >= 4096) known.clear();
    known.emplace(std::move(archive), ranking);
    return ranking;
}

platform::Bytes CBDataRank::encode(const Ranking& ranking) {
    // Every new item stores an empty ranking: its text is written once.
    if (ranking.empty()) {
        static const platform::Bytes empty = [] {
            platform::PropertyList::WriteResult archive =
                platform::PropertyList::writeToText(Value(Value::Dictionary{}));
            return platform::Bytes(archive.text.begin(), archive.text.end());
        }();
        return empty;
    }
    Value::Dictionary dictionary;
    for (const auto& [uniqueID, rank] : ranking) dictionary.emplace(std::to_string(uniqueID), Value(rank));
    platform::PropertyList::WriteResult archive = platform::PropertyList::writeToText(Value(std::move(dictionary)));
    // A dictionary of numbers always writes.
    return platform::Bytes(archive.text.begin(), archive.text.end());
}

}  // namespace trovex
