#pragma once

#include <string>
#include <vector>

#include "core/editing/CBProxyItem.h"
#include "core/model/CBDataRank.h"
#include "core/registry/CBProxyMetadata.h"

namespace trovex {

// The movie edit window's proxy kinds. Every kind is reached by its class name in the class table (the proxy
// registry names them); the pick-list and user-defined kinds share one implementation each for single and
// multiple edit, told apart by their class description.
namespace CBMovieProxies {

// Enters every kind into the class table (once; later calls do nothing).
void registerKinds();
// The proxy of one pick-list value for the kind the record names (the document's proxy cache makes its
// lists through this); null for a class the table does not know.
platform::ObjectPtr makeLookupProxy(const CBProxyMetadata& metadata, const platform::ManagedObjectPtr& value);

// The ranked view of a format proxy that the end of an edit hands to CBCollectible::updateDataRank; null for
// any other proxy. Valid while the proxy lives.
std::unique_ptr<CBRankedProxy> rankedProxy(const CBProxyPtr& proxy);

}  // namespace CBMovieProxies

}  // namespace trovex
