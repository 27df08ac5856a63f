#include "music/keys.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string_view>

namespace kyv::music {

namespace {

constexpr std::string_view kSharpOrder = "FCGDAEB";
constexpr std::string_view kFlatOrder = "BEADGCF";
constexpr std::string_view kKeySignaturePrefix = "keySignature_";

const std::map<int, std::string>& names_by_fifths() {
  static const std::map<int, std::string> table{
      {-7, "CbM"}, {-6, "GbM"}, {-5, "DbM"}, {-4, "AbM"}, {-3, "EbM"}, {-2, "BbM"}, {-1, "FM"}, {0, "CM"},
      {1, "GM"},   {2, "DM"},   {3, "AM"},   {4, "EM"},   {5, "BM"},   {6, "F#M"},  {7, "C#M"},
  };
  return table;
}

const std::map<std::string, int>& fifths_by_name() {
  static const std::map<std::string, int> table = [] {
    std::map<std::string, int> t;
    for (const auto& [fifths, name] : names_by_fifths()) t.emplace(name, fifths);
    return t;
  }();
  return table;
}

}  // namespace

int key_fifths(const std::string& name) {
  const auto it = fifths_by_name().find(name);
  if (it != fifths_by_name().end()) return it->second;
  std::fprintf(stderr, "Warning: Unknown key signature '%s', defaulting to 0 (CM)\n", name.c_str());
  return 0;
}

std::optional<std::string> key_name(int fifths) {
  const auto it = names_by_fifths().find(fifths);
  if (it == names_by_fifths().end()) return std::nullopt;
  return it->second;
}

bool key_alters_step(int fifths, char step) {
  // Decoded key values can lie far outside -7..7; a key of more than seven
  // signs alters every step, and clamping keeps -fifths from overflowing.
  const int n = std::clamp(fifths, -7, 7);
  const std::string_view order = n > 0 ? kSharpOrder.substr(0, std::size_t(n)) : kFlatOrder.substr(0, std::size_t(-n));
  return order.find(step) != std::string_view::npos;
}

std::optional<std::string> key_accidental(int fifths, char step) {
  if (!key_alters_step(fifths, step)) return std::nullopt;
  return fifths > 0 ? "#" : "b";
}

std::optional<std::int32_t> key_signature_value(const EncodedSymbol& symbol) {
  if (!symbol.rhythm.starts_with(kKeySignaturePrefix)) return std::nullopt;
  const char* start = symbol.rhythm.c_str() + kKeySignaturePrefix.size();
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(start, &end, 10);
  if (end == start || errno == ERANGE || value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return std::int32_t(value);
}

std::vector<KeySignatureEdit> plan_key_signature_edits(const std::vector<KeySignatureSighting>& sightings,
                                                       std::uint64_t systems, std::uint64_t voices) {
  std::vector<KeySignatureEdit> edits(sightings.size());
  if (sightings.empty() || voices == 0) return edits;

  std::map<std::string_view, std::size_t> counts;
  for (const KeySignatureSighting& s : sightings) ++counts[s.token];
  std::size_t top = 0;
  for (const auto& [token, count] : counts) top = std::max(top, count);
  std::vector<std::string_view> leaders;
  for (const auto& [token, count] : counts)
    if (count == top) leaders.push_back(token);
  if (leaders.size() > 1) return edits;
  const std::string page_key(leaders.front());

  std::uint64_t rows = systems;
  for (const KeySignatureSighting& s : sightings) rows = std::max(rows, s.system + 1);
  std::vector<std::vector<std::optional<std::string_view>>> grid(rows,
                                                                 std::vector<std::optional<std::string_view>>(voices));
  for (const KeySignatureSighting& s : sightings) {
    if (!s.at_head || s.voice >= voices) continue;
    std::optional<std::string_view>& cell = grid[s.system][s.voice];
    if (!cell) cell = s.token;
  }

  std::vector<std::string_view> distinct;
  for (const auto& row : grid)
    for (const auto& cell : row)
      if (cell && std::find(distinct.begin(), distinct.end(), *cell) == distinct.end()) distinct.push_back(*cell);
  if (distinct.size() < 3) return edits;

  // The token all head sightings of a system agree on, if they do.
  const auto agreed = [&](std::uint64_t row) -> std::optional<std::string_view> {
    std::optional<std::string_view> token;
    for (const auto& cell : grid[row]) {
      if (!cell) continue;
      if (token && *token != *cell) return std::nullopt;
      token = cell;
    }
    return token;
  };

  bool trailing = false;
  std::uint64_t run_start = rows;
  std::string trailing_key;
  if (const std::optional<std::string_view> last = agreed(rows - 1)) {
    run_start = rows - 1;
    while (run_start > 0 && agreed(run_start - 1) == last) --run_start;
    trailing_key = std::string(*last);
    trailing = trailing_key != page_key && rows - run_start > 1;
  }

  for (std::size_t j = 0; j < sightings.size(); ++j) {
    const KeySignatureSighting& s = sightings[j];
    if (s.token == page_key) continue;
    if (s.at_head) {
      if (!(trailing && s.system >= run_start)) edits[j] = {KeySignatureAction::replace, page_key};
    } else if (!(trailing && s.token == trailing_key && s.system + 1 >= run_start)) {
      edits[j].action = KeySignatureAction::remove;
    }
  }
  return edits;
}

namespace {

// Systems are counted by "newline" symbols; a sighting is at the head of its
// system until the first note or rest after the newline.
struct SightingWalk {
  std::uint64_t system = 0;
  bool seen = false;

  // The sighting this symbol makes, if it is a key signature.
  std::optional<KeySignatureSighting> step(const EncodedSymbol& s, std::uint64_t voice) {
    if (is_newline(s)) {
      ++system;
      seen = false;
      return std::nullopt;
    }
    std::optional<KeySignatureSighting> out;
    if (key_signature_value(s)) out = KeySignatureSighting{system, voice, s.rhythm, !seen};
    if (is_note_or_rest(s)) seen = true;
    return out;
  }
};

struct Place {
  std::size_t outer = 0;
  std::size_t inner = 0;
};

// Carries the edits out on `items` (streams or chord groups); true when some
// symbol was marked for removal.
template <class Items>
bool apply_key_edits(Items& items, const std::vector<KeySignatureSighting>& sightings, const std::vector<Place>& places,
                     std::uint64_t systems, std::uint64_t voices, std::vector<std::vector<bool>>& removed) {
  const std::vector<KeySignatureEdit> edits = plan_key_signature_edits(sightings, systems, voices);
  bool any = false;
  for (std::size_t j = 0; j < edits.size(); ++j) {
    const Place& p = places[j];
    if (edits[j].action == KeySignatureAction::replace) items[p.outer][p.inner].rhythm = edits[j].token;
    if (edits[j].action != KeySignatureAction::remove) continue;
    if (removed.empty()) {
      removed.resize(items.size());
      for (std::size_t i = 0; i < items.size(); ++i) removed[i].assign(items[i].size(), false);
    }
    removed[p.outer][p.inner] = true;
    any = true;
  }
  return any;
}

std::vector<EncodedSymbol> without_marked(std::vector<EncodedSymbol>& symbols, const std::vector<bool>& marked) {
  std::vector<EncodedSymbol> kept;
  for (std::size_t i = 0; i < symbols.size(); ++i)
    if (!marked[i]) kept.push_back(std::move(symbols[i]));
  return kept;
}

}  // namespace

std::vector<SymbolStream> agree_key_signatures(std::vector<SymbolStream> streams) {
  if (streams.size() < 2) return streams;
  const auto newlines = [](const SymbolStream& s) {
    return std::size_t(std::count_if(s.begin(), s.end(), is_newline));
  };
  const std::size_t lines = newlines(streams.front());
  std::uint64_t systems = 0;
  for (const SymbolStream& s : streams) {
    if (newlines(s) != lines) return streams;
    systems = std::max<std::uint64_t>(systems, lines + 1);
  }

  std::vector<KeySignatureSighting> sightings;
  std::vector<Place> places;
  for (std::size_t v = 0; v < streams.size(); ++v) {
    SightingWalk walk;
    for (std::size_t i = 0; i < streams[v].size(); ++i) {
      if (std::optional<KeySignatureSighting> s = walk.step(streams[v][i], v)) {
        sightings.push_back(std::move(*s));
        places.push_back({v, i});
      }
    }
  }
  if (sightings.empty()) return streams;

  std::vector<std::vector<bool>> removed;
  if (apply_key_edits(streams, sightings, places, systems, streams.size(), removed))
    for (std::size_t v = 0; v < streams.size(); ++v) streams[v] = without_marked(streams[v], removed[v]);
  return streams;
}

ChordGroups agree_hand_key_signatures(ChordGroups groups) {
  bool lower = false;
  for (const ChordGroup& g : groups)
    for (const EncodedSymbol& s : g) lower = lower || s.position == "lower";
  const std::uint64_t voices = lower ? 2 : 1;

  std::vector<KeySignatureSighting> sightings;
  std::vector<Place> places;
  SightingWalk walk;
  std::uint64_t last_system = 0;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    for (std::size_t i = 0; i < groups[g].size(); ++i) {
      const EncodedSymbol& s = groups[g][i];
      const std::uint64_t voice = voices == 2 && s.position == "lower" ? 1 : 0;
      if (std::optional<KeySignatureSighting> sighting = walk.step(s, voice)) {
        sightings.push_back(std::move(*sighting));
        places.push_back({g, i});
      }
      if (!is_newline(s)) last_system = walk.system;
    }
  }
  if (sightings.empty()) return groups;

  std::vector<std::vector<bool>> removed;
  if (!apply_key_edits(groups, sightings, places, last_system + 1, voices, removed)) return groups;
  ChordGroups out;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    ChordGroup kept = without_marked(groups[g], removed[g]);
    if (!kept.empty()) out.push_back(std::move(kept));
  }
  return out;
}

}  // namespace kyv::music
