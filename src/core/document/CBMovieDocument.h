#pragma once

#include <memory>
#include <string>

#include "core/document/CBDocument.h"

namespace trovex {

// The movie collection's database: the store "Movie_data" on the movie model.
class CBMovieDocument : public CBDocument {
public:
    using CBDocument::CBDocument;

    std::string databaseName() const override { return "Movie"; }
    int64_t getUDFDBVersion() const override { return 7; }
    std::shared_ptr<const platform::ManagedObjectModel> makeManagedObjectModel() const override;

protected:
    const platform::ModelVersionHistory* modelVersions() const override;
};

}  // namespace trovex
