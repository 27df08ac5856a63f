#pragma once
// The page merge's out-record, apart from its entry so that the passes that
// fill it need not include the entry.
#include <cstdint>
#include <string>
#include <vector>

namespace kyv::musicxml::merge {

// A page whose kept printed bar numbers do not run on from the bars before it.
struct BarNumberBreak {
  std::uint64_t page = 0;           // from 0, among the pages merged
  std::int64_t printed = 0;         // the page's first bar number, which stands
  std::int64_t counted_before = 0;  // the number of the bar before it
  friend bool operator==(const BarNumberBreak&, const BarNumberBreak&) = default;
};

// The merge's out-record, emptied at entry.
struct MergeReport {
  std::vector<std::string> messages;              // one line per note a pass makes, in pass order
  std::vector<std::uint64_t> page_part_counts;    // <part> elements of each page, counted as read
  std::vector<BarNumberBreak> bar_number_breaks;  // in page order, each also told in `messages`
};

}  // namespace kyv::musicxml::merge
