/*
 * Cuts a symbol stream into chord groups and bars, puts it back together, and measures lengths at
 * each level. Joiners vanish in chord_groups and are rebuilt by stream_of_groups, so the group
 * structure alone carries the chords in between. group_length feeds measure_length, which feeds
 * middle_bar_length. The articulation helpers change a symbol in place and finish with
 * join_sorted_articulations, so their result is sorted and free of repeats.
 */
#include "music/groups.hpp"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "core/median.hpp"
#include "music/edits.hpp"

namespace kyv::music {

ChordGroups chord_groups(SymbolStream stream) {
  ChordGroups groups;
  bool join = false;
  for (EncodedSymbol& s : stream) {
    if (is_chord_joiner(s)) {
      join = true;
      continue;
    }
    if (join && !groups.empty()) {
      groups.back().push_back(std::move(s));
      join = false;
    } else {
      // With no group yet, join stays set, and that is how a leading joiner links the first two
      // symbols.
      groups.emplace_back().push_back(std::move(s));
    }
  }
  return groups;
}

SymbolStream stream_of_groups(ChordGroups groups) {
  std::size_t count = 0;
  // A group of n members needs n - 1 joiners, so three notes take 5 places. Empty groups are
  // tested apart because 2 * 0 - 1 would wrap around.
  for (const ChordGroup& g : groups) count += g.empty() ? 0 : 2 * g.size() - 1;
  // Reserving first means nothing below can throw once symbols start moving.
  SymbolStream out;
  out.reserve(count);
  for (ChordGroup& g : groups) {
    for (std::size_t i = 0; i < g.size(); ++i) {
      if (i > 0) out.emplace_back("chord");
      out.push_back(std::move(g[i]));
    }
  }
  return out;
}

Bars bars_of_groups(const ChordGroups& groups) {
  Bars bars;
  Bar bar;
  for (const ChordGroup& g : groups) {
    bar.push_back(g);
    // An empty group stays in its bar but cannot close it; the test also guards front().
    if (!g.empty() && is_bar_symbol(g.front())) {
      bars.push_back(std::move(bar));
      // A moved-from vector has an unspecified value, so it is cleared before reuse.
      bar.clear();
    }
  }
  if (!bar.empty()) bars.push_back(std::move(bar));
  return bars;
}

ChordGroups groups_of_bars(Bars bars) {
  ChordGroups out;
  std::size_t count = 0;
  for (const Bar& b : bars) count += b.size();
  out.reserve(count);
  for (Bar& b : bars)
    for (ChordGroup& g : b) out.push_back(std::move(g));
  return out;
}

bool is_timed(const EncodedSymbol& s) { return is_note_or_rest(s) && !is_grace(s); }

bool is_timed_group(const ChordGroup& group) { return std::any_of(group.begin(), group.end(), is_timed); }

Fraction group_length(const ChordGroup& group) {
  std::optional<Fraction> shortest;
  for (const EncodedSymbol& s : group) {
    if (!is_note_or_rest(s)) continue;
    const std::optional<Fraction> length = length_of(s);
    // Zero lengths are passed over, so a grace in a chord does not make the whole group zero.
    if (length && length->num > 0 && (!shortest || *length < *shortest)) shortest = length;
  }
  return shortest.value_or(Fraction());
}

Fraction measure_length(std::span<const ChordGroup> groups) {
  Fraction sum;
  for (const ChordGroup& g : groups) sum += group_length(g);
  return sum;
}

Fraction middle_bar_length(const Bars& bars) {
  if (bars.empty()) return Fraction();
  std::vector<Fraction> lengths;
  lengths.reserve(bars.size());
  for (const Bar& b : bars) lengths.push_back(measure_length(b));
  // Bars is not empty here, so there is a middle to dereference. Lengths 1/2, 3/4, 1, 1 give 1.
  return *upper_median(std::move(lengths));
}

std::string printf_string(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  // The measuring call uses up args, so the writing call needs its own copy, taken beforehand.
  va_copy(again, args);
  const int size = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string out(size > 0 ? std::size_t(size) : 0, '\0');
  // The extra byte is the terminator, which lands on the string's own closing null.
  if (size > 0) std::vsnprintf(out.data(), out.size() + 1, format, again);
  va_end(again);
  return out;
}

std::string bounded_printf_string(std::size_t buffer, const char* format, ...) {
  if (buffer == 0) return {};
  std::string out(buffer, '\0');
  va_list args;
  va_start(args, format);
  const int size = std::vsnprintf(out.data(), buffer, format, args);
  va_end(args);
  // vsnprintf returns the length the full line would have had: a 12-character line in a buffer of
  // 8 is cut to 7. A negative result gives an empty string.
  out.resize(size > 0 ? std::min(std::size_t(size), buffer - 1) : 0);
  return out;
}

void add_articulation_part(EncodedSymbol& symbol, const std::string& name) {
  std::vector<std::string> parts;
  for (std::string& part : articulation_parts(symbol.articulation)) {
    if (part.empty() || part == NONOTE) continue;
    // Renaming can leave the name in the list twice; the sorted join merges the copies.
    parts.push_back(part == "tremolo" ? name : std::move(part));
  }
  if (std::find(parts.begin(), parts.end(), name) == parts.end()) parts.push_back(name);
  symbol.articulation = join_sorted_articulations(std::move(parts));
}

void replace_articulation_part(EncodedSymbol& symbol, std::string_view from, const std::string& to) {
  std::vector<std::string> parts = articulation_parts(symbol.articulation);
  for (std::string& part : parts)
    if (part == from) part = to;
  symbol.articulation = join_sorted_articulations(std::move(parts));
}

bool same_tokens(const EncodedSymbol& a, const EncodedSymbol& b) {
  return a.rhythm == b.rhythm && a.pitch == b.pitch && a.lift == b.lift && a.articulation == b.articulation &&
         a.position == b.position;
}

std::vector<std::string> voices_of_groups(const ChordGroups& groups) {
  std::vector<std::string> voices;
  for (const ChordGroup& g : groups)
    for (const EncodedSymbol& s : g)
      if (is_note_or_rest(s) && std::find(voices.begin(), voices.end(), s.position) == voices.end())
        voices.push_back(s.position);
  return voices;
}

}  // namespace kyv::music
