#pragma once

namespace orvanta {

// How many classes and streams the open school has (0 when none is open),
// counted without reading them: DatabaseManager::classStreams counts each
// one's learners as well, some 8 ms on a school of 5,000 for a question of
// whether there are any.
[[nodiscard]] int classStreamCount();

} // namespace orvanta
