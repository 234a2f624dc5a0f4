// The on-line requests that update or link a movie and update its box set.

#include <memory>
#include <optional>
#include <string>

#include "core/model/CBModelEnvironment.h"
#include "core/model/CBSearchRequest.h"
#include "core/moviemodel/CBBoxset.h"
#include "core/moviemodel/CBLookupItemMovie.h"
#include "core/moviemodel/CBMovie.h"

namespace trovex {

using platform::Value;

namespace {

// The stored text of a key; nullopt when the movie has none (an empty text is a value).
std::optional<std::string> storedText(const platform::ManagedObject& object, const char* key) {
    Value value = object.valueForKey(key);
    if (value.isNull()) return std::nullopt;
    return value.stringValue();
}

}  // namespace

CBSearchRequest CBMovie::searchRequest() {
    CBSearchRequest request;
    request.collectible = as<CBCollectible>();
    request.queryType = isLinked() ? CBQueryType::Update : CBQueryType::LinkSearch;
    request.title = storedText(*this, "Title");
    request.barcode = storedText(*this, "UPC");
    if (CBLookupItemMovie* item = language()) request.language = storedText(*item, "DisplayName");
    request.kwoMediaID = storedText(*this, "KwoMediaID");
    request.kwoMovieID = storedText(*this, "KWOID");
    return request;
}

std::optional<CBSearchRequest> CBMovie::extraSearchRequest() {
    CBBoxset* set = boxset();
    if (!isLinked() || !set || set->bpMovieID().empty()) return std::nullopt;
    CBSearchRequest request;
    request.collectible = as<CBCollectible>();
    request.queryType = CBQueryType::Update;
    request.kwoMovieID = set->bpMovieID();
    return request;
}

std::shared_ptr<platform::Object> CBMovie::generateSearch() { return CBModelEnvironment::makeSearch(searchRequest()); }

std::shared_ptr<platform::Object> CBMovie::generateExtraSearch() {
    std::optional<CBSearchRequest> request = extraSearchRequest();
    return request ? CBModelEnvironment::makeSearch(*request) : nullptr;
}

}  // namespace trovex
