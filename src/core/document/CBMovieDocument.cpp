#include "core/document/CBMovieDocument.h"

#include "core/moviemodel/CBMovieModel.h"
#include "core/moviemodel/CBMovieModelVersions.h"

namespace trovex {

std::shared_ptr<const platform::ManagedObjectModel> CBMovieDocument::makeManagedObjectModel() const {
    // The store creates objects of the entity classes by name, so they must be in the class table first.
    CBMovieModel::registerClasses();
    return CBMovieModel::makeModel();
}

const platform::ModelVersionHistory* CBMovieDocument::modelVersions() const {
    CBMovieModel::registerClasses();
    return &CBMovieModelVersions::history();
}

}  // namespace trovex
