/*
 * Answers how a crew member is used by walking the person's crew credits: the number of owners,
 * the distinct movies and a text for logs.
 */
#include "core/moviemodel/CBCreditPerson.h"

#include <algorithm>

#include "core/moviemodel/CBCrew.h"
#include "core/moviemodel/CBMovie.h"
#include "platform/NamedOperations.h"

namespace trovex {

const platform::ClassInfo& CBCreditPerson::staticClassInfo() {
    static const platform::ClassInfo& info = platform::ClassInfo::define(
        "CBCreditPerson", &CBPerson::staticClassInfo(), [](platform::ClassInfo& c) { c.factory<CBCreditPerson>(); });
    return info;
}

CB_TO_MANY_DEF(CBCreditPerson, CBCrew, crew, "Crew")

int64_t CBCreditPerson::used() const {
    // Counts owners, not credits: two movie credits and one episode credit give 3, while a credit
    // without an owner adds nothing.
    int64_t count = 0;
    for (const CBCrew* credit : crew()) count += (credit->movie() ? 1 : 0) + (credit->episode() ? 1 : 0);
    return count;
}

platform::Value CBCreditPerson::collectibles() const {
    std::vector<CBMovie*> movies;
    platform::Value::Array out;
    for (const CBCrew* credit : crew()) {
        CBMovie* movie = credit->movie();
        // Someone credited twice on one movie, say for two roles, gets it listed once, at its
        // first position. Episode credits without a movie are skipped.
        if (!movie || std::find(movies.begin(), movies.end(), movie) != movies.end()) continue;
        movies.push_back(movie);
        out.emplace_back(movie->as<platform::Object>());
    }
    return platform::Value(std::move(out));
}

std::string CBCreditPerson::description() const {
    return className() + " (" + displayName() + ") (Use Count: " + std::to_string(crew().size()) + ")";
}

}  // namespace trovex
