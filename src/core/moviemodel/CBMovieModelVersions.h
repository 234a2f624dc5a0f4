#pragma once

#include <cstdint>
#include <memory>

#include "platform/store/ModelVersions.h"

namespace trovex {

// The versions of the movie model that stores may have been written with, and the migrations between them:
//   6: before the delegate rows (unique id and names on the item rows themselves);
//   7: delegate rows; movies without isTVSeries, dateAdded, boxsetRank and imdbUrl, episodes without
//      ImdbNumber and imdbUrl;
//   8: movies with isTVSeries, dateAdded and boxsetRank, episodes with ImdbNumber;
//   9: movies and episodes with imdbUrl (the current model, CBMovieModel).
// Migrations: 6 to 7 (the delegate rows), 7 to 9, 7 to 8 and 8 to 9 (the movie fields). A store of version 6
// goes through 7 on its way to 9.
class CBMovieModelVersions {
public:
    // Built once, shared. The current model's classes must be registered (CBMovieModel::registerClasses).
    static const platform::ModelVersionHistory& history();
    static std::shared_ptr<const platform::ManagedObjectModel> model(int64_t version) {
        return history().model(version);
    }
};

}  // namespace trovex
