#pragma once
// A page's bar numbering: the printed bar numbers read at the starts of its
// systems and what the measure count gave there. The apply step fills it;
// the collection's page checkpoint stores it as it stands.
#include <cstdint>
#include <optional>
#include <vector>

namespace kyv::pipeline::page_text::bar_number {

// A printed bar number read at the start of a system.
struct Anchor {
  std::uint64_t system = 0;  // 0 for the page's first system
  std::int64_t printed = 0;
  bool operator==(const Anchor&) const = default;
};

struct Numbering {
  std::vector<Anchor> anchors;               // by system, then printed; no repeats
  std::vector<std::int64_t> counted;         // the counted number at each system's start
  std::optional<std::int64_t> last_counted;  // the counted number of the last bar
  std::optional<std::int64_t> offset;        // present exactly when printed numbers anchor the page
  bool operator==(const Numbering&) const = default;
};

}  // namespace kyv::pipeline::page_text::bar_number
