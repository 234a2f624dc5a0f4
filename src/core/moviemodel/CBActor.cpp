/*
 * Answers questions about an actor from the cast credits: how often the actor is used, in which
 * movies, and a short description for display. The results are worked out from casts() at each
 * call and not kept here, so they follow changes to the credits.
 */
#include "core/moviemodel/CBActor.h"

#include <algorithm>

#include "core/moviemodel/CBCast.h"
#include "core/moviemodel/CBMovie.h"
#include "platform/NamedOperations.h"

namespace trovex {

const platform::ClassInfo& CBActor::staticClassInfo() {
    static const platform::ClassInfo& info = platform::ClassInfo::define(
        "CBActor", &CBPerson::staticClassInfo(), [](platform::ClassInfo& c) { c.factory<CBActor>(); });
    return info;
}

CB_TO_MANY_DEF(CBActor, CBCast, casts, "Casts")

int64_t CBActor::used() const {
    int64_t count = 0;
    for (const CBCast* credit : casts()) count += (credit->movie() ? 1 : 0) + (credit->episode() ? 1 : 0);
    return count;
}

platform::Value CBActor::collectibles() const {
    std::vector<CBMovie*> movies;
    platform::Value::Array out;
    for (const CBCast* credit : casts()) {
        CBMovie* movie = credit->movie();
        // The linear search drops repeats but keeps the order of the credits: an actor with two
        // roles in one movie lists it once, at the first credit.
        if (!movie || std::find(movies.begin(), movies.end(), movie) != movies.end()) continue;
        movies.push_back(movie);
        out.emplace_back(movie->as<platform::Object>());
    }
    return platform::Value(std::move(out));
}

std::string CBActor::description() const {
    return className() + " (" + displayName() + ") (Cast: " + std::to_string(casts().size()) + ")";
}

}  // namespace trovex
