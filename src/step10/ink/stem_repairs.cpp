// Repairs that the stem join makes possible: beam side, unison voices, beam
// counts, the chord's end head and stemmed wholes.
#include <algorithm>
#include <cmath>

#include "step10/ink/stem_join.hpp"

namespace kyv::step10::stem_join {

namespace {

using music::Stem;

bool directed(Stem s) { return s == Stem::up || s == Stem::down; }
// Any stem but up gives side 1, so callers test directed() first or pass a stem known to be up or
// down.
std::int32_t side_of(Stem s) { return s == Stem::up ? 0 : 1; }
Stem opposite(Stem s) { return s == Stem::up ? Stem::down : Stem::up; }

// An unknown beam count answers false just like a count of zero. Code that must tell the two apart
// has to look at the optional itself, as turn_to_beam_side does for the note's present side.
bool beams_above_zero(const Head& h, std::int32_t side) {
  const std::optional<std::uint8_t> b = pitch_geometry::beams_toward(h, side);
  return b && *b > 0;
}

// An index past the end of `matches` counts as unmatched, so `matches` may be shorter than the
// stream.
bool joined(const std::vector<HeadMatch>& matches, std::size_t i) { return i < matches.size() && matches[i].matched; }

}  // namespace

// Reads the digits after "note_" and calls 8 and above beamed: "note_16." gives 16 and true,
// "note_4" gives 4 and false. Grace notes and rests answer false.
bool is_beamed_value(const music::EncodedSymbol& symbol) {
  const std::string_view rhythm = symbol.rhythm;
  if (!rhythm.starts_with("note_") || music::is_grace(symbol)) return false;
  const std::string_view rest = rhythm.substr(5);
  std::size_t digits = 0;
  while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
  // Six digits at most keep `value` at or below 999999, so the sum below cannot overflow an int.
  if (digits == 0 || digits > 6) return false;
  int value = 0;
  for (std::size_t k = 0; k < digits; ++k) value = value * 10 + (rest[k] - '0');
  return value > 7;
}

// Turns a beamed note to the other side when its head has stems both ways, its present side is
// known to have no beam and the other side has one. The notes to turn are collected first and
// turned at the end, so each veto compares the stems as they came in, whatever the order of the
// notes.
void turn_to_beam_side(music::SymbolStream& stream, const std::vector<Head>& heads,
                       const std::vector<HeadMatch>& matches) {
  std::vector<std::size_t> group(stream.size(), 0);
  // Gives all symbols of a chord, joiners included, the same number: note, joiner, note, note
  // becomes 0, 0, 0, 3.
  for (std::size_t i = 1; i < stream.size(); ++i)
    group[i] = music::is_chord_joiner(stream[i - 1]) || music::is_chord_joiner(stream[i]) ? group[i - 1] : i;
  std::vector<std::size_t> turning;
  for (std::size_t j = 0; j < stream.size(); ++j) {
    if (!joined(matches, j)) continue;
    const Head& h = heads[matches[j].head];
    const music::EncodedSymbol& s = stream[j];
    if (!h.stem_direction || !h.second_stem_direction || !is_beamed_value(s) || !directed(s.stem)) continue;
    const std::int32_t now = side_of(s.stem);
    const std::int32_t other = 1 - now;
    const std::optional<std::uint8_t> here = pitch_geometry::beams_toward(h, now);
    if (!here || *here != 0 || !beams_above_zero(h, other)) continue;
    // A chord mate with the same stem and rhythm but on another head stops the turn when no beam
    // is known on that head's other side. Without this, one chord of a single voice could be split
    // into two stem directions.
    bool vetoed = false;
    for (std::size_t k = 0; k < stream.size() && !vetoed; ++k)
      vetoed = k != j && group[k] == group[j] && joined(matches, k) && stream[k].stem == s.stem &&
               stream[k].rhythm == s.rhythm && matches[k].head != matches[j].head &&
               !beams_above_zero(heads[matches[k].head], other);
    if (!vetoed) turning.push_back(j);
  }
  for (std::size_t j : turning) stream[j].stem = opposite(stream[j].stem);
}

// Settles the stems of two notes, one beamed and one not, so that they point opposite ways. A pair
// in which both or neither are beamed has no leading note and is left as it is.
void unison_voice(music::SymbolStream& stream, const std::vector<Head>& heads, const std::vector<HeadMatch>& matches,
                  const std::vector<music::Stem>& snapshot, const UnisonPair& pair) {
  const bool first_beamed = is_beamed_value(stream[pair.first]);
  if (first_beamed == is_beamed_value(stream[pair.second])) return;
  const std::size_t beamed = first_beamed ? pair.first : pair.second;
  const std::size_t plain = first_beamed ? pair.second : pair.first;
  if (!directed(stream[beamed].stem) || !directed(stream[plain].stem)) return;
  // The beamed note has already been turned since the snapshot was taken, so its stem stands and
  // the plain note takes the other side.
  if (beamed < snapshot.size() && stream[beamed].stem != snapshot[beamed]) {
    stream[plain].stem = opposite(stream[beamed].stem);
    return;
  }
  // Beams seen on either side of the head end the search here, and a neighbour's stem is consulted
  // only without them.
  if (joined(matches, beamed)) {
    const Head& h = heads[matches[beamed].head];
    if (beams_above_zero(h, 0) || beams_above_zero(h, 1)) return;
  }
  const std::string& voice = stream[beamed].position;
  const auto neighbour_ok = [&](std::size_t i) {
    return is_beamed_value(stream[i]) && directed(stream[i].stem) && joined(matches, i);
  };
  // Only the nearest note of the same voice position is asked on each side, first after the pair
  // and then before it. If that note is unfit, the search on that side ends rather than reaching
  // further.
  std::optional<std::size_t> neighbour;
  for (std::size_t i = pair.highest + 1; i < stream.size(); ++i) {
    if (!music::is_note_token(stream[i].rhythm) || stream[i].position != voice) continue;
    // A note behind a joiner is a later member of its chord, so going forward only the first
    // member of a chord is considered.
    if (i > 0 && music::is_chord_joiner(stream[i - 1])) continue;
    if (neighbour_ok(i)) neighbour = i;
    break;
  }
  if (!neighbour)
    for (std::size_t i = pair.lowest; i-- > 0;) {
      if (!music::is_note_token(stream[i].rhythm) || stream[i].position != voice) continue;
      if (neighbour_ok(i)) neighbour = i;
      break;
    }
  if (!neighbour || stream[*neighbour].stem == stream[beamed].stem) return;
  stream[beamed].stem = stream[*neighbour].stem;
  stream[plain].stem = opposite(stream[beamed].stem);
}

// Picks the side on which to read a head's beams. A head with one stem uses that stem, or its beam
// side when the direction is missing. With two stems, its place among the heads close by decides:
// the top head reads upward, the bottom head downward, and a middle one gets no answer.
std::optional<std::int32_t> cluster_direction(const std::vector<Head>& heads, std::size_t head,
                                              const std::optional<std::int32_t>& own, float unit) {
  const Head& h = heads[head];
  if (!h.second_stem_direction) return h.stem_direction ? h.stem_direction : h.beam_side;
  bool lower = false, higher = false;
  std::size_t size = 0;
  for (const Head& o : heads) {
    if (std::fabs(o.x - h.x) > 0.5f * unit || std::fabs(o.y - h.y) > 2.5f * unit) continue;
    ++size;
    // Page y grows downward, so a larger y is a lower head. With unit 10, heads at y 100 and 120
    // in one column are a cluster; the one at 100 sees only a lower head and returns 0, up.
    lower = lower || o.y > h.y;
    higher = higher || o.y < h.y;
  }
  if (size <= 1) return own;
  if (lower) return higher ? std::nullopt : std::optional<std::int32_t>(0);
  if (!higher) return std::nullopt;  // every head at h's height
  return 1;
}

// Returns the count on which the heads sharing h's stem piece agree. Heads with an unknown count
// have no say.
std::optional<std::uint8_t> piece_beam_count(const std::vector<Head>& heads, std::size_t head, std::int32_t direction) {
  const Head& h = heads[head];
  std::optional<std::uint8_t> answer;
  bool any = false;
  const auto take = [&](const Head& o) {
    const std::optional<std::uint8_t> b = pitch_geometry::beams_toward(o, direction);
    if (!b) return;
    if (!any) {
      answer = b;
      any = true;
    } else if (answer && *answer != *b) {
      // `any` stays true after a conflict, so the answer cannot be filled again: counts 2, 1, 2
      // end with none, while 2, unknown, 2 end with 2.
      answer.reset();
    }
  };
  take(h);
  if (h.stem)
    for (std::size_t k = 0; k < heads.size(); ++k)
      if (k != head && heads[k].stem && same_piece(*heads[k].stem, *h.stem)) take(heads[k]);
  return answer;
}

void beam_counts(StemJoinResult& result, const std::vector<Head>& heads, const std::vector<HeadMatch>& matches,
                 bool stem_pitch_once, float unit) {
  music::SymbolStream& stream = result.stream;
  const std::size_t n = std::min(matches.size(), stream.size());
  for (std::size_t i = 0; i < n; ++i) {
    // An unmatched symbol loses its mark. Symbols beyond the end of `matches` are not reached and
    // keep theirs.
    if (!matches[i].matched) {
      stream[i].head_mark.reset();
      continue;
    }
    const std::size_t h = matches[i].head;
    const std::optional<std::int32_t> own =
        directed(stream[i].stem) ? std::optional<std::int32_t>(side_of(stream[i].stem)) : std::nullopt;
    std::optional<std::int32_t> direction;
    const auto on_h = std::count_if(matches.begin(), matches.begin() + static_cast<std::ptrdiff_t>(n),
                                    [&](const HeadMatch& m) { return m.matched && m.head == h; });
    // Two or more notes on one head with two stems each read the beams on their own stem's side,
    // because the head's place in a cluster would give them all the same direction.
    if (stem_pitch_once && heads[h].second_stem_direction && on_h >= 2)
      direction = own;
    else
      direction = cluster_direction(heads, h, own, unit);
    stream[i].head_mark = direction ? piece_beam_count(heads, h, *direction) : std::nullopt;
  }
}

std::optional<std::uint8_t> chord_end_beam_count(const std::vector<Head>& taken, std::int32_t direction) {
  if (taken.empty()) return std::nullopt;
  std::size_t end = 0;
  // Finds the head nearest the stem's tip: the lowest for a down stem, the highest for an up stem.
  // Equal heights keep the earlier one.
  for (std::size_t k = 1; k < taken.size(); ++k)
    if (direction == 1 ? taken[k].y > taken[end].y : taken[k].y < taken[end].y) end = k;
  const Head& e = taken[end];
  if (!e.stem) return std::nullopt;
  // The stem piece must lie wholly on the tip side of the end head. The negated comparisons also
  // turn away a NaN coordinate.
  if (direction == 1 ? !(e.y <= e.stem->top) : !(e.y >= e.stem->bottom)) return std::nullopt;
  bool beside = false;
  for (std::size_t k = 0; k < taken.size(); ++k)
    if (k != end && taken[k].stem && std::fabs(taken[k].stem->x - e.stem->x) <= 2.0f) beside = true;
  if (!beside || !e.stem_direction || *e.stem_direction != direction) return std::nullopt;
  return e.stem_beams;
}

music::SymbolStream chord_beam_end(music::SymbolStream stream, const std::vector<Head>& heads,
                                   const std::vector<HeadMatch>& matches) {
  std::size_t i = 0;
  while (i < stream.size()) {
    std::vector<std::size_t> members = {i};
    std::size_t last = i;
    // Chord members stand two apart with a joiner between them, so `last` moves in steps of two
    // and ends on the last member.
    while (last + 2 < stream.size() && music::is_chord_joiner(stream[last + 1])) {
      last += 2;
      members.push_back(last);
    }
    std::vector<std::size_t> counting;
    for (std::size_t m : members)
      if (joined(matches, m) && stream[m].rhythm.starts_with("note")) counting.push_back(m);
    // Members are handled apart by voice position and stem direction, so a count read for one part
    // does not spill over to another. A part needs two members, and one without a count keeps its
    // old marks.
    for (const char* half : {"upper", "lower"})
      for (const Stem stem : {Stem::up, Stem::down}) {
        std::vector<std::size_t> taken;
        std::vector<Head> taken_heads;
        for (std::size_t m : counting)
          if (stream[m].position == half && stream[m].stem == stem) {
            taken.push_back(m);
            taken_heads.push_back(heads[matches[m].head]);
          }
        if (taken.size() < 2) continue;
        if (const std::optional<std::uint8_t> count = chord_end_beam_count(taken_heads, side_of(stem)))
          for (std::size_t m : taken) stream[m].head_mark = count;
      }
    i = counting.size() >= 2 ? last + 1 : i + 1;
  }
  return stream;
}

// Makes a whole with a stem a half when the stem piece belongs to its head alone and its chord
// mates are all wholes or halves, at least one of them a half.
music::SymbolStream rewrite_notes(music::SymbolStream stream, const std::vector<Head>& heads,
                                  const std::vector<HeadMatch>& matches, bool stemmed_whole) {
  if (!stemmed_whole) return stream;
  for (std::size_t i = 0; i < stream.size(); ++i) {
    if (without_dots(stream[i].rhythm) != "note_1" || !directed(stream[i].stem) || !joined(matches, i)) continue;
    const std::size_t h = matches[i].head;
    const std::optional<staff::StemSpan>& piece = heads[h].stem;
    if (!piece) continue;
    bool shared = false;
    for (std::size_t k = 0; k < heads.size(); ++k)
      if (k != h && heads[k].stem && same_piece(*heads[k].stem, *piece)) shared = true;
    if (shared) continue;
    std::vector<std::size_t> mates;
    // Walks left and then right over the joiners. The k >= 2 test keeps the unsigned subtraction
    // from wrapping.
    for (std::size_t k = i; k >= 2 && music::is_chord_joiner(stream[k - 1]); k -= 2) mates.push_back(k - 2);
    for (std::size_t k = i; k + 2 < stream.size() && music::is_chord_joiner(stream[k + 1]); k += 2)
      mates.push_back(k + 2);
    if (mates.empty()) continue;
    if (!std::all_of(mates.begin(), mates.end(), [&](std::size_t k) {
          const std::string_view r = without_dots(stream[k].rhythm);
          return r == "note_1" || r == "note_2";
        }))
      continue;
    // A chord of wholes alone stays: a stem read beside each of its heads is
    // more often a bar line or a neighbour's stem than a printed half.
    if (std::none_of(mates.begin(), mates.end(),
                     [&](std::size_t k) { return without_dots(stream[k].rhythm) == "note_2"; }))
      continue;
    // "note_1" is six characters long, so whatever follows it is kept: "note_1." becomes
    // "note_2.".
    stream[i].rhythm = "note_2" + stream[i].rhythm.substr(6);
  }
  return stream;
}

}  // namespace kyv::step10::stem_join
