/*
 * Builds the older movie models by taking things out of the current one, then joins the versions
 * with mapping models. Each older model is derived straight from version 9, not from its
 * neighbour, so the edit lists accumulate: version 7's holds version 8's, and version 6's holds
 * version 7's. A mapping is first inferred from its pair of models and then has policies set on it
 * by name. A model that cannot be derived or a missing movie or episode mapping throws
 * std::logic_error, so no partly built history is handed out.
 */
#include "core/moviemodel/CBMovieModelVersions.h"

#include <stdexcept>
#include <string>

#include "core/model/CBItemDelegatePolicy.h"
#include "core/moviemodel/CBMovieMigrationPolicies.h"
#include "core/moviemodel/CBMovieModel.h"

namespace trovex {

using platform::ManagedObjectModel;
using platform::MappingModel;
using platform::ModelEdits;

namespace {

std::shared_ptr<const ManagedObjectModel> derive(const ManagedObjectModel& current, int64_t version,
                                                 const ModelEdits& edits) {
    std::string error;
    std::shared_ptr<const ManagedObjectModel> made = platform::deriveModelVersion(current, version, edits, &error);
    if (!made) throw std::logic_error("Movie model version " + std::to_string(version) + " is inconsistent: " + error);
    return made;
}

ModelEdits version8Edits() {
    ModelEdits edits;
    edits.removedAttributes = {{"Movie", "imdbUrl"}, {"Episode", "imdbUrl"}};
    return edits;
}

// Starts from version 8's edits because the result is applied to version 9: without them a version
// 7 model would still have imdbUrl.
ModelEdits version7Edits() {
    ModelEdits edits = version8Edits();
    edits.removedAttributes.insert(
        edits.removedAttributes.end(),
        {{"Movie", "isTVSeries"}, {"Movie", "dateAdded"}, {"Movie", "boxsetRank"}, {"Episode", "ImdbNumber"}});
    return edits;
}

// Differs from version 7 in the folded entities alone, so the 6 to 7 mapping has no movie or
// episode attributes to add.
ModelEdits version6Edits() {
    ModelEdits edits = version7Edits();
    edits.foldedEntities = CBModelMigrations::withoutDelegateRows().foldedEntities;
    return edits;
}

template <class MoviePolicy>
std::shared_ptr<MappingModel> movieMapping(const ManagedObjectModel& from, const ManagedObjectModel& to,
                                           const char* policyName) {
    // The mapping is copied into shared ownership before the policy is set, since the history
    // keeps it by shared pointer.
    auto mapping = std::make_shared<MappingModel>(MappingModel::inferred(from, to));
    if (!mapping->setPolicy<MoviePolicy>("MovieToMovie", policyName))
        throw std::logic_error("The movie migration has no mapping MovieToMovie");
    return mapping;
}

platform::ModelVersionHistory build() {
    std::shared_ptr<const ManagedObjectModel> v9 = CBMovieModel::makeModel();
    std::shared_ptr<const ManagedObjectModel> v8 = derive(*v9, 8, version8Edits());
    std::shared_ptr<const ManagedObjectModel> v7 = derive(*v9, 7, version7Edits());
    std::shared_ptr<const ManagedObjectModel> v6 = derive(*v9, 6, version6Edits());

    platform::ModelVersionHistory history;
    for (const auto& model : {v6, v7, v8, v9}) history.addModel(model);

    auto delegateRows = std::make_shared<MappingModel>(MappingModel::inferred(*v6, *v7));
    CBModelMigrations::nameDelegatePolicies(*delegateRows, *v6, *v7);
    history.addMappingModel(delegateRows);

    history.addMappingModel(movieMapping<CBMovieToMoviev7tov9Policy>(*v7, *v9, "CBMovieToMoviev7tov9Policy"));
    history.addMappingModel(movieMapping<CBMovieToMoviev7tov8Policy>(*v7, *v8, "CBMovieToMoviev7tov8Policy"));
    auto to9 = movieMapping<CBMovieToMoviev8tov9Policy>(*v8, *v9, "CBMovieToMoviev8tov9Policy");
    // Version 8 lacks imdbUrl on both movies and episodes, so this mapping sets a policy for each
    // of the two.
    if (!to9->setPolicy<CBEpisodeToEpisodev8tov9Policy>("EpisodeToEpisode", "CBEpisodeToEpisodev8tov9Policy"))
        throw std::logic_error("The movie migration has no mapping EpisodeToEpisode");
    history.addMappingModel(to9);
    return history;
}

}  // namespace

// The first call builds the history. If that build throws, the static stays uninitialised and the
// next call tries again.
const platform::ModelVersionHistory& CBMovieModelVersions::history() {
    static const platform::ModelVersionHistory shared = build();
    return shared;
}

}  // namespace trovex
