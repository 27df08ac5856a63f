#pragma once
// A page's ink map: its notes tied to their places on the page, and six
// layers of boxes of the printed structure. Its entries are not built yet.
#include <cstddef>
#include <optional>
#include <vector>

namespace kyv::pipeline {

struct InkNote {};
struct InkLayerEntry {};

struct InkMap {
  std::vector<InkNote> notes;
  std::vector<InkLayerEntry> staves, barlines, clefs_keys, text, bars, systems;
};

// The unpitched part a one-line staff was read into, when it was.
struct UnpitchedRecord {
  bool placed = false;
  std::optional<std::size_t> part;
  bool operator==(const UnpitchedRecord&) const = default;
};

}  // namespace kyv::pipeline
