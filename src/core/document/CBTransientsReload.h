#pragma once

#include <cstddef>
#include <functional>

namespace trovex {

class CBDocument;

namespace CBTransientsReload {

// How many items one turn of the main queue reloads.
inline constexpr size_t kChunkSize = 500;

// Fetches every item of the document's main context and reloads its cached display texts (so they follow a
// changed display setting), chunkSize items per turn of the main queue so the window stays responsive: the first
// chunk at once, the others later. The progress sheet shows how far it is (through CBSubsystemSeams, when
// installed) while more than one chunk is needed; done runs after the last chunk. Answers the number of items
// fetched. Main thread only.
size_t reloadAllTransients(CBDocument& document, std::function<void()> done = nullptr, size_t chunkSize = kChunkSize);

}  // namespace CBTransientsReload

}  // namespace trovex
