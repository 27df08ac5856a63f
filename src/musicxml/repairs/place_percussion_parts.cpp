/*
 * Slots percussion parts in among the pitched ones by comparing staff keys, then carries the new
 * order through the parallel lists, the part groups and the ids. The order is worked out in full
 * before anything moves, and ids are rewritten last because they follow position. A separate
 * helper turns runs of bracketed percussion parts into groups.
 */
#include "musicxml/repairs/place_percussion_parts.hpp"

#include <algorithm>
#include <limits>
#include <optional>

#include "musicxml/repairs/repair_passes.hpp"

namespace kyv::musicxml {

namespace {

template <typename T>
void reorder(std::vector<T>& list, const std::vector<std::size_t>& order) {
  std::vector<T> out;
  out.reserve(order.size());
  // Elements are moved out, so `order` must name each old index once; a repeated index would read
  // a moved-from element.
  for (std::size_t old : order) out.push_back(std::move(list[old]));
  list = std::move(out);
}

}  // namespace

void renumber_parts(Score& score) {
  for (std::size_t i = 0; i < score.parts.size(); ++i) {
    const std::string id = "P" + std::to_string(i + 1);
    score.parts[i].id = id;
    if (i >= score.score_parts.size()) continue;
    score.score_parts[i].id = id;
    score.score_parts[i].score_instrument_id = id + "-I1";
    score.score_parts[i].midi_instrument_id = id + "-I1";
  }
}

void place_percussion_parts(Score& score, const std::vector<std::uint64_t>& pitched_keys, std::size_t pitched_count,
                            const std::vector<std::uint64_t>& percussion_keys, std::uint64_t default_key) {
  const std::size_t n = score.parts.size();
  if (n < pitched_count || score.score_parts.size() != n || n == pitched_count) return;
  const std::size_t drums = n - pitched_count;
  std::vector<bool> placed(drums, false);
  std::vector<std::size_t> order;
  order.reserve(n);
  for (std::size_t j = 0; j < pitched_count; ++j) {
    const std::uint64_t e = j < pitched_keys.size() ? pitched_keys[j] : default_key;
    // Every unplaced drum whose key is at most this part's goes in ahead of it. With pitched keys
    // 10, 30 and drum keys 20, 5, `order` becomes 3, 0, 2, 1.
    for (std::size_t k = 0; k < drums; ++k)
      if (!placed[k] && k < percussion_keys.size() && percussion_keys[k] <= e) {
        order.push_back(pitched_count + k);
        placed[k] = true;
      }
    order.push_back(j);
  }
  // Drums with no key, or a key above every pitched one, stay at the end.
  for (std::size_t k = 0; k < drums; ++k)
    if (!placed[k]) order.push_back(pitched_count + k);

  bool identity = true;
  for (std::size_t i = 0; i < n; ++i) identity = identity && order[i] == i;
  if (identity) return;

  std::vector<std::size_t> new_index(n);
  // `order` maps new to old; groups need the inverse. In the example a group 0..1 becomes 1..3,
  // taking in the drum between.
  for (std::size_t i = 0; i < n; ++i) new_index[order[i]] = i;
  if (score.part_sources.size() == n) reorder(score.part_sources, order);
  if (score.part_staves.size() == n) reorder(score.part_staves, order);
  reorder(score.parts, order);
  reorder(score.score_parts, order);
  for (PartGroup& g : score.part_groups) {
    const std::uint64_t a = new_index[std::min<std::uint64_t>(g.first, n - 1)];
    const std::uint64_t b = new_index[std::min<std::uint64_t>(g.last, n - 1)];
    g.first = std::min(a, b);
    g.last = std::max(a, b);
  }
  renumber_parts(score);
}

std::vector<PartGroup> percussion_bracket_groups(const std::vector<std::string>& symbols,
                                                 const std::vector<std::size_t>& drum_parts) {
  std::vector<PartGroup> groups;
  std::optional<std::size_t> run_first;
  std::size_t previous = 0;
  auto close = [&] {
    if (run_first && *run_first < previous) groups.push_back(PartGroup{*run_first, previous, "bracket"});
    run_first.reset();
  };
  for (std::size_t i = 0; i < drum_parts.size(); ++i) {
    const std::size_t part = drum_parts[i];
    if (i < symbols.size() && symbols[i] == "bracket") {
      // Parts 2, 3, 5 give one group, 2..3; the lone 5 makes none.
      if (!run_first || part != previous + 1) {
        close();
        run_first = part;
      }
    } else {
      close();
    }
    previous = part;
  }
  close();
  return groups;
}

}  // namespace kyv::musicxml
