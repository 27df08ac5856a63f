#include "musicxml/streams/lanes.hpp"

namespace kyv::musicxml {

namespace {

using music::Fraction;

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// Among the lanes passing `eligible`, the one ending latest; the lowest index
// on equal ends. kNone when no lane passes.
template <typename Eligible>
std::size_t latest_lane(const std::vector<Fraction>& ends, Eligible eligible) {
  std::size_t best = kNone;
  for (std::size_t i = 0; i < ends.size(); ++i)
    if (eligible(i) && (best == kNone || ends[i] > ends[best])) best = i;
  return best;
}

}  // namespace

std::vector<std::size_t> assign_lanes(LaneBook& book, std::int32_t key, const Fraction& onset,
                                      const std::vector<Fraction>& lengths,
                                      const std::optional<std::vector<std::int32_t>>& tags) {
  std::vector<Fraction>& ends = book.lane_ends[key];
  std::vector<std::int32_t>& lane_tags = book.lane_tags[key];
  const auto tag_of = [&](std::size_t lane) { return lane < lane_tags.size() ? lane_tags[lane] : 0; };

  std::vector<std::size_t> result;
  result.reserve(lengths.size());
  std::vector<bool> taken(ends.size(), false);
  const auto open_lane = [&] {
    ends.push_back(onset);
    taken.push_back(false);
    return ends.size() - 1;
  };

  for (std::size_t item = 0; item < lengths.size(); ++item) {
    const Fraction& length = lengths[item];
    const std::int32_t g = tags && item < tags->size() && length.num > 0 ? (*tags)[item] : 0;
    const auto free_at = [&](std::size_t lane) { return !taken[lane]; };

    std::size_t lane = kNone;
    if (ends.empty()) lane = open_lane();
    if (lane == kNone) {
      for (std::size_t i = 0; i < ends.size() && lane == kNone; ++i)
        if (!taken[i] && ends[i] == onset) lane = i;
      if (lane != kNone && g != 0 && tag_of(lane) != 0 && tag_of(lane) != g) {
        // The exactly free lane last took the other stem: a free lane of this
        // stem wins. Without one the exact lane stands.
        const std::size_t own =
            latest_lane(ends, [&](std::size_t i) { return free_at(i) && tag_of(i) == g && ends[i] <= onset; });
        if (own != kNone) lane = own;
      }
    }
    if (lane == kNone) lane = latest_lane(ends, [&](std::size_t i) { return free_at(i) && ends[i] < onset; });
    if (lane == kNone && ends.size() < kUsualLanes) lane = open_lane();
    // Every lane is taken or still sounding. A lane taken at this onset by a
    // grace item is free again at once; otherwise a further lane opens rather
    // than letting two notes overlap in one voice.
    if (lane == kNone) lane = latest_lane(ends, [&](std::size_t i) { return ends[i] <= onset; });
    if (lane == kNone) lane = open_lane();

    taken[lane] = true;
    ends[lane] = onset + length;
    if (g != 0) {
      if (lane_tags.size() < ends.size()) lane_tags.resize(ends.size(), 0);
      lane_tags[lane] = g;
    }
    result.push_back(lane);
  }
  return result;
}

}  // namespace kyv::musicxml
