/*
 * Decides which of five voices, held as the bits 1, 2, 4, 8 and 16 from the top down, each staff
 * of a system carries, and follows the singers from system to system. clef_kind_of_token and
 * singer_bits turn what is printed into small numbers, and label_voices_by_cost takes these packed
 * into codes. It tries each way of dealing a run of neighbouring voices out to the staves and
 * keeps the cheapest by reading_cost. voice_names_of_staffs works on such voice sets for whole
 * streams and gives each singer a line of sources.
 */
#include "music/voice_readings.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>

#include "music/thresholds.hpp"

namespace kyv::music {

// The numbers are the cases of clef_cost and must stay in step with it; 3 stands for any other
// token and costs nothing there.
std::uint8_t clef_kind_of_token(std::string_view token) {
  if (token == "clef_G2") return 0;
  if (token == "clef_G2-8") return 1;
  if (token == "clef_F4") return 2;
  return 3;
}

// Parts between slashes must match a name exactly, case included; others add nothing.
// "Soprano/Alto" gives 1 | 2 = 3, and "Bass" gives 24, both bass bits, since the label does not
// tell them apart.
std::uint8_t singer_bits(std::string_view label) {
  std::uint8_t bits = 0;
  for (std::size_t start = 0;;) {
    const std::size_t slash = label.find('/', start);
    const std::string_view part = label.substr(start, slash == std::string_view::npos ? label.npos : slash - start);
    if (part == "Soprano")
      bits |= 1;
    else if (part == "Alto")
      bits |= 2;
    else if (part == "Tenor")
      bits |= 4;
    else if (part == "Bass")
      bits |= 24;
    if (slash == std::string_view::npos) return bits;
    start = slash + 1;
  }
}

std::uint8_t union_of_bits(const std::vector<std::uint8_t>& bytes) {
  std::uint8_t bits = 0;
  for (const std::uint8_t b : bytes) bits |= b;
  return bits;
}

// Meant for the bits of one singer: 8, 16 and 24 all come out as "Bass" through the default.
std::string singer_name_of_bit(std::uint8_t bits) {
  switch (bits) {
    case 1:
      return "Soprano";
    case 2:
      return "Alto";
    case 4:
      return "Tenor";
    default:
      return "Bass";
  }
}

namespace {

constexpr std::uint8_t kWomen = 1 | 2;
constexpr std::uint8_t kTenor = 4;
constexpr std::uint8_t kBasses = 8 | 16;

int count_of(std::uint8_t bits) { return std::popcount(static_cast<unsigned>(bits)); }

// The order of the tests matters, as an exact label would also pass as inside. Against block 3,
// label 3 is exact, 1 is inside, 4 is outside and 6 is partial, sharing only bit 2.
std::int64_t label_cost(std::uint8_t label, std::uint8_t block, const music::VoicesThresholds& t) {
  if (label == 0) return 0;
  if (label == block) return t.label_exact;
  if ((label & block) == label) return t.label_inside;
  if ((label & block) == 0) return t.label_outside;
  return t.label_partial;
}

// Under kind 0 a tenor alone (4) is free, but tenor with bass (12) is wrong. Kind 1 suits the
// tenor alone. Kind 2 wants a bass and no women, with a cost of its own for a lone tenor.
std::int64_t clef_cost(std::uint8_t kind, std::uint8_t block, const music::VoicesThresholds& t) {
  switch (kind) {
    case 0:
      return (block & kWomen) == 0 && (block & kBasses) != 0 ? t.clef_wrong : 0;
    case 1:
      return (block & ~kTenor) != 0 ? t.clef_wrong : 0;
    case 2:
      if (block == kTenor) return t.tenor_under_bass_clef;
      return (block & kWomen) != 0 || (block & kBasses) == 0 ? t.clef_wrong : 0;
    default:
      return 0;
  }
}

// Each code holds the clef kind in its low byte and the label bits in its high byte: label 3 under
// kind 0 is 768. codes[k] goes with blocks[k], so there must be at least as many codes as blocks.
std::int64_t reading_cost(const std::vector<std::uint16_t>& codes, const std::vector<std::uint8_t>& blocks,
                          std::uint8_t previous, const music::VoicesThresholds& t) {
  std::int64_t cost = 0;
  std::uint8_t all = 0;
  bool basses_together = false;
  for (std::size_t k = 0; k < blocks.size(); ++k) {
    const std::uint8_t b = blocks[k];
    const auto kind = static_cast<std::uint8_t>(codes[k] & 0xff);
    const auto label = static_cast<std::uint8_t>(codes[k] >> 8);
    cost += label_cost(label, b, t);
    if ((b & kWomen) != 0 && (b & (kTenor | kBasses)) != 0) cost += t.women_with_men;
    cost += clef_cost(kind, b, t);
    cost += static_cast<std::int64_t>(t.voices_sharing_a_staff) * (count_of(b) - 1);
    all |= b;
    basses_together = basses_together || (b & kBasses) == kBasses;
  }
  // With no previous range, each of the five voices left out costs something. With one, only a
  // change from it does, so a system that repeats its range pays nothing here for resting voices.
  if (previous == 0)
    cost += static_cast<std::int64_t>(t.voice_resting) * (5 - count_of(all));
  else if (previous != all)
    cost += t.range_changed;
  if ((all & kBasses) == kBasses && !basses_together) cost += t.bass_divided;
  return cost;
}

// The voice set of voices first..last.
std::uint8_t range_bits(std::size_t first, std::size_t last) {
  std::uint8_t bits = 0;
  for (std::size_t v = first; v <= last; ++v) bits |= static_cast<std::uint8_t>(1u << v);
  return bits;
}

// Advances the cut positions (each in 1..length-1, increasing) to the next in
// lexicographic order; false after the last.
bool next_cuts(std::vector<std::size_t>& cuts, std::size_t length) {
  const std::size_t m = cuts.size();
  // The last cut that still has room moves up, and those after it close in behind. For length 5
  // and two cuts: 1,2 then 1,3 then 1,4 then 2,3 then 2,4 then 3,4, and then false.
  for (std::size_t k = m; k-- > 0;) {
    // The highest value cut k may take leaves room for the cuts after it.
    if (cuts[k] + (m - k) < length) {
      ++cuts[k];
      for (std::size_t r = k + 1; r < m; ++r) cuts[r] = cuts[r - 1] + 1;
      return true;
    }
  }
  return false;
}

}  // namespace

// Each staff gets at least one voice, so no codes, or more than five, give an empty answer. The
// search is small enough to run in full: two staves have 20 readings, and no other count has more.
std::vector<std::uint8_t> label_voices_by_cost(const std::vector<std::uint16_t>& codes, std::uint8_t previous) {
  const std::size_t n = codes.size();
  if (n == 0 || n > 5) return {};
  const music::VoicesThresholds& t = music::voices_thresholds();
  std::vector<std::uint8_t> best;
  std::int64_t best_cost = std::numeric_limits<std::int64_t>::max();
  // Only a strictly lower cost replaces the best, so the loop order settles ties: the range
  // starting highest, then the widest, then the earliest cuts.
  for (std::size_t i = 0; i < 5; ++i)
    for (std::size_t j = 5; j-- > i;) {
      const std::size_t length = j - i + 1;
      if (length < n) continue;
      std::vector<std::size_t> cuts(n - 1);
      for (std::size_t k = 0; k + 1 < n; ++k) cuts[k] = k + 1;
      do {
        std::vector<std::uint8_t> blocks;
        std::size_t from = 0;
        for (std::size_t k = 0; k < n; ++k) {
          // The last block runs to the end of the range. With voices 0 to 4 and a cut at 2, the
          // blocks are 3 and 28.
          const std::size_t to = k + 1 < n ? cuts[k] : length;
          blocks.push_back(range_bits(i + from, i + to - 1));
          from = to;
        }
        const std::int64_t cost = reading_cost(codes, blocks, previous, t);
        if (cost < best_cost) {
          best_cost = cost;
          best = std::move(blocks);
        }
      } while (n > 1 && next_cuts(cuts, length));
    }
  return best;
}

namespace {

// Both bass bits count as one singer, matching singer_bits. The order of the entries is the order
// of the lines returned.
constexpr std::array<std::uint8_t, 4> kSingerBits = {1, 2, 4, 24};

// The singers, by index into kSingerBits, that a voice set carries.
std::vector<std::size_t> singers_of(std::uint8_t bits) {
  std::vector<std::size_t> out;
  for (std::size_t s = 0; s < kSingerBits.size(); ++s)
    if ((bits & kSingerBits[s]) != 0) out.push_back(s);
  return out;
}

}  // namespace

// slots[stream][system] holds a voice set, 0 for a staff with no voice, or nothing. An empty
// answer means that the lines could not be told apart clearly, or that no singer changes streams.
std::vector<SingerLine> voice_names_of_staffs(const std::vector<std::vector<std::optional<std::uint8_t>>>& slots) {
  std::size_t systems = 0;
  for (const auto& stream : slots) {
    bool voiced = false;
    bool empty = false;
    for (const std::optional<std::uint8_t>& e : stream)
      if (e) (*e != 0 ? voiced : empty) = true;
    // A stream that has voices in one system and an explicit 0 in another gives no answer at all;
    // missing entries do not count either way.
    if (voiced && empty) return {};
    systems = std::max(systems, stream.size());
  }
  std::vector<SingerLine> lines;
  bool moved = false;
  for (std::size_t singer = 0; singer < kSingerBits.size(); ++singer) {
    SingerLine line{kSingerBits[singer], {}};
    bool found = false;
    std::optional<std::vector<std::size_t>> previous_streams;
    for (std::size_t k = 0; k < systems; ++k) {
      std::vector<std::pair<std::size_t, std::uint8_t>> pairs;
      for (std::size_t s = 0; s < slots.size(); ++s)
        if (k < slots[s].size() && slots[s][k] && (*slots[s][k] & kSingerBits[singer]) != 0)
          pairs.emplace_back(s, *slots[s][k]);
      // Divided basses are put with the upper one first: if stream 0 carries 16 and stream 1
      // carries 8, stream 1 leads. The sets are never 0 here, so each has a lowest bit.
      std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
        return std::countr_zero(static_cast<unsigned>(a.second)) < std::countr_zero(static_cast<unsigned>(b.second));
      });
      std::vector<LineSource> sources;
      for (const auto& [stream, bits] : pairs) {
        const std::vector<std::size_t> carried = singers_of(bits);
        if (carried.size() >= 3) return {};
        // 0 means that the staff is this singer's alone, 1 and 2 the upper and lower of two. For
        // set 3 the soprano gets 1 and the alto 2; set 24 is one singer and gives 0.
        const std::uint8_t voice = carried.size() == 1 ? 0 : carried[0] == singer ? 1 : 2;
        sources.push_back({stream, voice});
      }
      if (sources.size() >= 3) return {};
      // Two sources are accepted only when neither staff is shared with another singer.
      if (sources.size() == 2 && (sources[0].voice != 0 || sources[1].voice != 0)) return {};
      if (!sources.empty()) {
        found = true;
        std::vector<std::size_t> streams;
        for (const LineSource& src : sources) streams.push_back(src.stream);
        // The comparison is with the last system in which the singer appeared, so a rest in
        // between is no move.
        if (previous_streams && *previous_streams != streams) moved = true;
        previous_streams = std::move(streams);
      }
      // Pushed even when empty, so that the position in the line remains the system number.
      line.systems.push_back(std::move(sources));
    }
    if (found) lines.push_back(std::move(line));
  }
  if (!moved) return {};
  return lines;
}

}  // namespace kyv::music
