/*
 * Works out the meter and bar length of each measure, then makes silent or short measures fill
 * their bar. The meter is carried forward measure by measure within a part by measure_meter, and
 * nominal_length turns it into a duration in that part's divisions. Parts may count in different
 * divisions, so lengths are compared between them as ratios or fractions of a quarter. Four passes
 * edit the parts in place, each first reading what it needs from all parts and then changing them.
 * A time carried into a silent measure affects the rest lengths when that pass runs before the
 * ones that write rests.
 */
#include "musicxml/repairs/bar_rests.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <cstdio>

#include "musicxml/streams/finishing.hpp"
#include "musicxml/base/measure_timing.hpp"
#include "musicxml/repairs/repair_passes.hpp"

namespace kyv::musicxml {

namespace {

// Backups and forwards count as timed, so a measure that holds nothing but a forward is neither
// empty nor a lone rest.
bool is_timed(const MeasureElement& e) {
  return std::holds_alternative<Note>(e) || std::holds_alternative<Backup>(e) || std::holds_alternative<Forward>(e);
}

std::size_t longest_part(const std::vector<Part>& parts) {
  std::size_t n = 0;
  for (const Part& p : parts) n = std::max(n, p.measures.size());
  return n;
}

// Cross-multiplied to avoid division, which needs both divisions above 0: 3 at 2 divisions beats 5
// at 4, since 3 x 4 = 12 exceeds 5 x 2 = 10.
bool larger(const SoundingRatio& a, const SoundingRatio& b) { return a.length * b.divisions > b.length * a.divisions; }

void keep_largest(std::optional<SoundingRatio>& slot, const SoundingRatio& r) {
  if (!slot || larger(r, *slot)) slot = r;
}

// The ratio's length at `divisions`, when it is shorter than `length` there
// and at least 1.
std::optional<std::int64_t> shorter_length(const SoundingRatio& r, std::int64_t divisions, std::int64_t length) {
  // Both sides are scaled by the two divisions, so the comparison is exact: 1 at 1 division
  // against 16 at 4 divisions compares 4 with 16, and the result is 4.
  if (r.length * divisions >= length * r.divisions) return std::nullopt;
  const std::int64_t n = r.length * divisions / r.divisions;
  // A length that rounds down to 0 at these divisions would give a rest of no duration, so it
  // counts as no answer.
  if (n < 1) return std::nullopt;
  return n;
}

// Senza misura and beats that are not one integer, such as 3+2, give none; measure_meter then
// keeps the meter it had.
std::optional<MeasureMeter> declared_time(const Attributes& a) {
  if (!a.time || a.time->senza_misura) return std::nullopt;
  const std::optional<std::int64_t> beats = parse_integer(a.time->beats);
  const std::optional<std::int64_t> beat_type = parse_integer(a.time->beat_type);
  if (!beats || !beat_type || *beats < 1 || *beat_type < 1) return std::nullopt;
  // Divisions stay 0 here: a time says nothing about them, and the callers use the beats and beat
  // type.
  return MeasureMeter{0, *beats, *beat_type};
}

std::optional<MeasureMeter> declared_meter(const Measure& m) {
  std::optional<MeasureMeter> out;
  for (const MeasureElement& e : m.elements)
    if (const Attributes* a = std::get_if<Attributes>(&e))
      if (std::optional<MeasureMeter> t = declared_time(*a)) out = t;
  return out;
}

// Calls `visit(index, measure, meter in force)` for every measure of the part.
template <typename Visit>
void walk_meter(const Part& part, Visit visit) {
  // All values start at 0, unknown, so a visitor can meet divisions of 0 until the part declares
  // some and has to test for it.
  MeasureMeter meter;
  for (std::size_t i = 0; i < part.measures.size(); ++i) {
    // Updated before the visit, so a change declared inside a measure already holds for that
    // measure.
    meter = measure_meter(part.measures[i], meter);
    visit(i, part.measures[i], meter);
  }
}

// The longest first bar among the parts, as a ratio. A part takes part when its first measure
// declares divisions itself and has content; with no such part there is no pickup to follow.
std::optional<SoundingRatio> pickup_ratio(const std::vector<Part>& parts) {
  std::optional<SoundingRatio> best;
  for (const Part& p : parts) {
    if (p.measures.empty()) continue;
    const std::int64_t d = measure_meter(p.measures.front()).divisions;
    const std::int64_t length = content_length(p.measures.front());
    if (d > 0 && length > 0) keep_largest(best, SoundingRatio{length, d});
  }
  return best;
}

// Where music added to the end of a measure goes: before its right barline,
// or at the end when it has none.
std::vector<MeasureElement>::iterator before_right_barline(Measure& m) {
  // The iterator is end() when no right barline exists, which makes an insert there an append. It
  // goes stale with any change to the elements, so callers ask for it right at the insert.
  return std::find_if(m.elements.begin(), m.elements.end(), [](const MeasureElement& e) {
    const Barline* b = std::get_if<Barline>(&e);
    return b != nullptr && b->location == "right";
  });
}

// The positions of a measure's rests when it holds nothing else timed and
// they follow one another in one voice of one staff: a silent part whose
// rests were read one after another.
std::optional<std::vector<std::size_t>> rests_in_a_row(const Measure& measure) {
  std::vector<std::size_t> found;
  for (std::size_t i = 0; i < measure.elements.size(); ++i) {
    if (!is_timed(measure.elements[i])) continue;
    const Note* n = std::get_if<Note>(&measure.elements[i]);
    // Every rest accepted has a duration, so total_duration adds up real values for the row. A
    // backup or forward fails here too, since it is timed but no note.
    if (n == nullptr || !n->rest || n->chord || n->grace || n->pitch || !n->duration) return std::nullopt;
    if (!found.empty()) {
      const Note& first = std::get<Note>(measure.elements[found.front()]);
      if (n->voice != first.voice || n->staff != first.staff) return std::nullopt;
    }
    found.push_back(i);
  }
  if (found.empty()) return std::nullopt;
  return found;
}

std::int64_t total_duration(const Measure& measure, const std::vector<std::size_t>& at) {
  std::int64_t sum = 0;
  for (const std::size_t i : at) sum += std::get<Note>(measure.elements[i]).duration.value_or(0);
  return sum;
}

// Recognises a rest already written as a whole-measure rest of this length, so that
// apply_bar_rests passes over it without a debug line.
bool is_bar_rest_of(const Note& r, std::int64_t n) {
  return r.rest && r.rest->measure == "yes" && r.type.empty() && r.dots == 0 && r.duration == n;
}

}  // namespace

std::optional<std::int64_t> parse_integer(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // The empty test comes after the sign is taken off: all_of holds for an empty range, so a lone
  // "-" or blank text would otherwise read as 0.
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  // Read as negative so the least 64-bit value fits.
  std::int64_t value = 0;
  // Text "12" runs through -1 and -12 and is negated at the end. Either overflow check failing
  // means the number does not fit.
  for (char c : text) {
    if (__builtin_mul_overflow(value, 10, &value) || __builtin_sub_overflow(value, c - '0', &value))
      return std::nullopt;
  }
  if (negative) return value;
  // The least 64-bit value has no positive counterpart, so without a minus sign it is out of range
  // and negating it would overflow.
  if (value == INT64_MIN) return std::nullopt;
  return -value;
}

// Divisions and time are taken over independently: a measure that declares just new divisions
// keeps the beats and beat type of `before`. Beats and beat type change together, so a
// half-readable time cannot mix with the old one.
MeasureMeter measure_meter(const Measure& measure, const MeasureMeter& before) {
  MeasureMeter meter = before;
  for (const MeasureElement& e : measure.elements) {
    const Attributes* a = std::get_if<Attributes>(&e);
    if (a == nullptr) continue;
    if (a->divisions && *a->divisions > 0) meter.divisions = *a->divisions;
    if (const std::optional<MeasureMeter> t = declared_time(*a)) {
      meter.beats = t->beats;
      meter.beat_type = t->beat_type;
    }
  }
  return meter;
}

std::optional<std::int64_t> nominal_length(const MeasureMeter& meter) {
  if (meter.beats <= 0 || meter.divisions <= 0 || meter.beat_type <= 0) return std::nullopt;
  std::int64_t whole = 0;
  // Multiplied in full before dividing, so nothing is lost on the way: 6/8 at 2 divisions is 6 x 2
  // x 4 = 48, and 48 / 8 = 6.
  if (__builtin_mul_overflow(meter.beats, meter.divisions, &whole) || __builtin_mul_overflow(whole, 4, &whole))
    return std::nullopt;
  // No rounding: 3/8 at 1 division is 12 / 8, not a whole number of divisions, so the bar has no
  // nominal length.
  if (whole % meter.beat_type != 0) return std::nullopt;
  return whole / meter.beat_type;
}

std::optional<std::size_t> lone_rest(const Measure& measure) {
  std::optional<std::size_t> found;
  for (std::size_t i = 0; i < measure.elements.size(); ++i) {
    if (!is_timed(measure.elements[i])) continue;
    const Note* n = std::get_if<Note>(&measure.elements[i]);
    // A second timed element of whatever kind ends the search with none. A measure without timed
    // elements also answers none, so a lone rest and an empty measure exclude each other.
    if (found || n == nullptr || !n->rest || n->chord || n->grace || n->pitch) return std::nullopt;
    found = i;
  }
  return found;
}

bool is_empty_measure(const Measure& measure) {
  return std::none_of(measure.elements.begin(), measure.elements.end(), is_timed);
}

// Barlines are gathered from all parts before the flags are set, because a repeat printed in one
// part counts for the whole column.
std::vector<bool> measures_at_repeats(const std::vector<Part>& parts) {
  const std::size_t n = longest_part(parts);
  std::vector<bool> forward(n, false), backward(n, false), flags(n, false);
  for (const Part& p : parts)
    for (std::size_t i = 0; i < p.measures.size(); ++i)
      for (const MeasureElement& e : p.measures[i].elements)
        if (const Barline* b = std::get_if<Barline>(&e)) {
          if (b->location == "left" && b->repeat == "forward") forward[i] = true;
          if (b->location == "right" && b->repeat == "backward") backward[i] = true;
        }
  // Both sides of a repeat are flagged: a backward repeat ending index 1 flags 1 and 2, and a
  // forward repeat opening index 2 flags the same two. The index tests keep the first and last
  // measure inside the tables.
  for (std::size_t i = 0; i < n; ++i)
    flags[i] = (i > 0 && backward[i - 1]) || forward[i] || backward[i] || (i + 1 < n && forward[i + 1]);
  return flags;
}

std::vector<std::optional<SoundingRatio>> sounding_lengths(const std::vector<Part>& parts) {
  std::vector<std::optional<SoundingRatio>> table(longest_part(parts));
  for (const Part& p : parts)
    walk_meter(p, [&](std::size_t i, const Measure& m, const MeasureMeter& meter) {
      const std::int64_t length = content_length(m);
      // Lone rests are left out because their length is what apply_bar_rests decides from this
      // table; a full-bar rest would hide a shorter sounding bar.
      if (length >= 1 && meter.divisions >= 1 && !lone_rest(m)) keep_largest(table[i], {length, meter.divisions});
    });
  return table;
}

std::vector<std::optional<MeasureMeter>> agreed_meters(const std::vector<Part>& parts) {
  std::vector<std::optional<MeasureMeter>> table(longest_part(parts));
  // Disagreement is noted and applied after the loop. Clearing the slot at once would let a later
  // part fill it again: with 3/4, 4/4 and 3/4 the third part would settle the column on 3/4.
  std::vector<bool> disagree(table.size(), false);
  for (const Part& p : parts)
    for (std::size_t i = 0; i < p.measures.size(); ++i) {
      const std::optional<MeasureMeter> m = declared_meter(p.measures[i]);
      if (!m) continue;
      if (!table[i])
        table[i] = m;
      else if (table[i]->beats != m->beats || table[i]->beat_type != m->beat_type)
        disagree[i] = true;
    }
  for (std::size_t i = 0; i < table.size(); ++i)
    if (disagree[i]) table[i].reset();
  return table;
}

// Makes each part state the agreed meter where it is silent. The later rest passes read the meter
// from the part itself, so without this a silent part would keep its old bar length after a time
// change.
void carry_meter_to_silent_measures(std::vector<Part>& parts) {
  const std::vector<std::optional<MeasureMeter>> table = agreed_meters(parts);
  for (Part& p : parts)
    for (std::size_t i = 0; i < p.measures.size(); ++i) {
      // The table is as long as the longest part, so the index holds for every part.
      if (!table[i]) continue;
      Measure& m = p.measures[i];
      Attributes* last = nullptr;
      bool has_time = false;
      for (MeasureElement& e : m.elements)
        if (Attributes* a = std::get_if<Attributes>(&e)) {
          last = a;
          has_time = has_time || a->time.has_value();
        }
      // A measure with a time of its own keeps it, even one that disagrees or is senza misura, and
      // so does a measure with music beyond a lone rest.
      if (has_time || (!is_empty_measure(m) && !lone_rest(m))) continue;
      const Time time{true, false, std::to_string(table[i]->beats), std::to_string(table[i]->beat_type)};
      // An existing attributes element takes the time, the last one if there are several;
      // otherwise a new one goes in front of everything, so the time stands before the rest it
      // governs.
      if (last != nullptr) {
        last->time = time;
      } else {
        Attributes a;
        a.time = time;
        m.elements.insert(m.elements.begin(), std::move(a));
      }
    }
}

// Gives silent bars one rest of the bar's length: the nominal length, or less where the first bar
// is a pickup or, with at_repeat, where a repeat splits a bar.
void apply_bar_rests(std::vector<Part>& parts, bool debug, bool at_repeat) {
  // Read from all parts before the loop starts, since the loop rewrites durations and later parts
  // would otherwise measure against bars already changed.
  const std::optional<SoundingRatio> pickup = pickup_ratio(parts);
  const std::vector<bool> repeat_sides = at_repeat ? measures_at_repeats(parts) : std::vector<bool>{};
  const std::vector<std::optional<SoundingRatio>> sounding =
      at_repeat ? sounding_lengths(parts) : std::vector<std::optional<SoundingRatio>>{};
  for (Part& p : parts) {
    MeasureMeter meter;
    for (std::size_t i = 0; i < p.measures.size(); ++i) {
      Measure& m = p.measures[i];
      meter = measure_meter(m, meter);
      const std::optional<std::int64_t> nominal = nominal_length(meter);
      // Without a known, whole bar length there is nothing to set the rest to, so the measure
      // stays as read.
      if (!nominal) continue;
      std::optional<std::size_t> at = lone_rest(m);
      // Rests that outlast the bar where the part is silent: the part sings
      // nothing there, so its bar is one rest of the bar's length, like the
      // other parts', however long the staff's rests were read.
      const std::optional<std::vector<std::size_t>> row = at ? std::nullopt : rests_in_a_row(m);
      // Several rests that fit within the bar are left as they are: in 4/4 at 1 division, rests of
      // 2 and 2 stay, while 4 and 2 total 6 and become one.
      if (!at && !(row && total_duration(m, *row) > *nominal)) continue;
      // Taken before the erasing below, while the positions in the row still point at the rests.
      const std::int64_t was = row ? total_duration(m, *row) : std::get<Note>(m.elements[*at]).duration.value_or(0);
      if (row) {
        // Erased from the back so the earlier positions stay valid, stopping short of the first
        // rest, which is kept and rewritten.
        for (auto i = row->rbegin(); i + 1 != row->rend(); ++i)
          m.elements.erase(m.elements.begin() + std::ptrdiff_t(*i));
        at = row->front();
      }
      std::int64_t n = *nominal;
      std::optional<std::int64_t> shorter;
      // In 4/4 at 4 divisions the bar is 16; a pickup of 1 at 1 division makes it 4. With a pickup
      // ratio the first bar takes this branch even if nothing shorter comes of it, so the repeat
      // rule is not tried there.
      if (i == 0 && pickup)
        shorter = shorter_length(*pickup, meter.divisions, n);
      else if (i < repeat_sides.size() && repeat_sides[i] && sounding[i])
        shorter = shorter_length(*sounding[i], meter.divisions, n);
      if (shorter) n = *shorter;
      Note& r = std::get<Note>(m.elements[*at]);
      if (is_bar_rest_of(r, n)) continue;
      if (debug)
        std::fprintf(stderr, "bar-rest: %s m%zu duration %lld \xE2\x86\x92 %lld\n", p.id.c_str(), i + 1,
                     static_cast<long long>(was), static_cast<long long>(n));
      // A whole-measure rest stands for the bar, not for a note value, so type, dots and tuplet
      // ratio go; left in place they would contradict the new duration.
      r.rest = Rest{"yes"};
      r.duration = n;
      r.type.clear();
      r.dots = 0;
      r.time_modification.reset();
    }
  }
}

// Puts a whole-measure rest in each measure without timed elements, once the part has declared its
// divisions.
void fill_empty_measures(std::vector<Part>& parts, bool debug) {
  // An empty first bar is as short as the pickup the other parts read, as a
  // lone rest there is: a full bar's rest put the part out of step.
  const std::optional<SoundingRatio> pickup = pickup_ratio(parts);
  // Unlike sounding_lengths this counts lone rests too. It is complete before the first insert, so
  // a rest added to one part does not set the length for the next.
  std::vector<std::optional<SoundingRatio>> table(longest_part(parts));
  for (const Part& p : parts)
    walk_meter(p, [&](std::size_t i, const Measure& m, const MeasureMeter& meter) {
      const std::int64_t length = content_length(m);
      if (length >= 1 && meter.divisions >= 1) keep_largest(table[i], {length, meter.divisions});
    });
  for (Part& p : parts) {
    // The new rests take the voice and staff of the part's first note or rest that is no chord
    // member, or 1 and 1 in a part without notes.
    std::string voice = "1";
    std::int32_t staff = 1;
    bool found = false;
    for (const Measure& m : p.measures)
      for (const MeasureElement& e : m.elements)
        if (const Note* n = std::get_if<Note>(&e); n != nullptr && !n->chord && !found) {
          voice = n->voice;
          staff = n->staff;
          found = true;
        }
    MeasureMeter meter;
    for (std::size_t i = 0; i < p.measures.size(); ++i) {
      Measure& m = p.measures[i];
      meter = measure_meter(m, meter);
      if (!is_empty_measure(m) || meter.divisions < 1) continue;
      std::optional<std::int64_t> n = nominal_length(meter);
      // With no usable meter the longest other part sets the length, converted to this part's
      // divisions: 6 at 2 divisions becomes 4 x 6 / 2 = 12 at 4.
      if (!n && table[i]) n = meter.divisions * table[i]->length / table[i]->divisions;
      if (!n || *n < 1) continue;
      // Falls back to the full length when the pickup is not shorter, so a first bar that the
      // others fill gets a full rest.
      if (i == 0 && pickup) n = shorter_length(*pickup, meter.divisions, *n).value_or(*n);
      if (debug)
        std::fprintf(stderr, "bar-rest: %s m%zu empty cell \xE2\x86\x92 whole-measure rest of %lld\n", p.id.c_str(),
                     i + 1, static_cast<long long>(*n));
      Note rest;
      rest.rest = Rest{"yes"};
      rest.duration = *n;
      rest.voice = voice;
      rest.staff = staff;
      m.elements.insert(before_right_barline(m), MeasureElement{std::move(rest)});
    }
  }
}

namespace {

// Where a measure's music stands: its furthest reach, the position its last
// element leaves, and the voice and staff of the last note or rest that ends
// at the reach (the first note's when none does).
struct MeasureEnd {
  std::int64_t reach = 0;
  std::int64_t at = 0;
  std::string voice = "1";
  std::int32_t staff = 1;
};

// Replays the measure's position moves. Chord members and grace notes do not move it, as they take
// no time of their own.
MeasureEnd measure_end(const Measure& m) {
  MeasureEnd out;
  out.reach = content_length(m);
  bool first = true;
  for (const MeasureElement& e : m.elements) {
    if (const Backup* b = std::get_if<Backup>(&e)) {
      out.at -= b->duration;
    } else if (const Forward* f = std::get_if<Forward>(&e)) {
      out.at += f->duration;
    } else if (const Note* n = std::get_if<Note>(&e); n != nullptr && !n->chord && !n->grace && n->duration) {
      out.at += *n->duration;
      // Later notes overwrite earlier ones at the reach, so the last one ending there wins. If
      // voice 1 ends at 8 and, after a backup of 8, voice 2 ends at 4, the result is reach 8,
      // position 4, voice 1.
      if (first || out.at == out.reach) {
        out.voice = n->voice;
        out.staff = n->staff;
      }
      first = false;
    }
  }
  return out;
}

}  // namespace

// Adds rests at the end of measures that are shorter than the bar the other parts establish. One
// part alone has nothing to be compared with, so it is left as it is.
void complete_short_measures(std::vector<Part>& parts, bool debug) {
  if (parts.size() < 2) return;
  const std::size_t count = longest_part(parts);
  // Per part and measure: its length and its meter's, in quarters.
  struct Cell {
    std::optional<music::Fraction> length, nominal;
    std::int64_t divisions = 0;
  };
  // Every part gets a cell per column; where a part has fewer measures its cells stay empty and
  // are skipped below, as are measures without content.
  std::vector<std::vector<Cell>> cells(parts.size(), std::vector<Cell>(count));
  for (std::size_t p = 0; p < parts.size(); ++p)
    walk_meter(parts[p], [&](std::size_t i, const Measure& m, const MeasureMeter& meter) {
      Cell& c = cells[p][i];
      c.divisions = meter.divisions;
      if (meter.divisions < 1) return;
      if (const std::int64_t length = content_length(m); length > 0)
        c.length = music::Fraction(length, meter.divisions);
      if (const std::optional<std::int64_t> n = nominal_length(meter)) c.nominal = music::Fraction(*n, meter.divisions);
    });
  for (std::size_t i = 0; i < count; ++i) {
    std::optional<music::Fraction> nominal;
    bool meters_differ = false;
    std::vector<music::Fraction> lengths;
    for (const std::vector<Cell>& part : cells) {
      const Cell& c = part[i];
      if (c.nominal) {
        // Parts whose meters give different lengths have no common bar in this column, so it is
        // left alone.
        meters_differ = meters_differ || (nominal && *nominal != *c.nominal);
        nominal = c.nominal;
      }
      if (c.length) lengths.push_back(*c.length);
    }
    if (meters_differ || lengths.size() < 2) continue;
    // Longest first, so the first length that passes the test below is the longest one that does.
    std::sort(lengths.begin(), lengths.end(), std::greater<>());
    // The bar's length: the longest that its meter gives and some part fills,
    // or that two parts fill and the meter does not exceed. A part reading
    // longer holds an over-full bar, which is no bar's length; a first bar
    // most parts read short is a pickup the longer readings missed.
    std::optional<music::Fraction> target;
    // In 4/4, lengths 5, 4, 4, 3 pass over 5 as over-full and settle on 4, leaving the last part 1
    // quarter short. In the same meter 3, 3, 2 settle on 3, which two parts share.
    for (std::size_t k = 0; k < lengths.size() && !target; ++k) {
      const music::Fraction l = lengths[k];
      const auto fill = static_cast<std::size_t>(std::count(lengths.begin(), lengths.end(), l));
      if (nominal && *nominal < l) continue;
      if ((nominal && l == *nominal) || fill >= 2) target = l;
    }
    if (!target) continue;
    const auto shorter = static_cast<std::size_t>(
        std::count_if(lengths.begin(), lengths.end(), [&](const music::Fraction& l) { return l < *target; }));
    // A strict majority is needed to take the first bar as a pickup: lengths 4, 1, 1 are left
    // alone (2 x 2 > 3), while 4, 1 is completed (2 x 1 is not above 2).
    if (i == 0 && 2 * shorter > lengths.size()) continue;
    const music::Fraction bar = *target;
    for (std::size_t p = 0; p < parts.size(); ++p) {
      const Cell& c = cells[p][i];
      if (!c.length || !(*c.length < bar)) continue;
      const music::Fraction want = bar * music::Fraction(c.divisions);
      // The bar must come out whole in the part's own divisions: 3/2 quarters cannot be counted at
      // 1 division, so that part stays short.
      if (want.den != 1) continue;
      Measure& m = parts[p].measures[i];
      const MeasureEnd end = measure_end(m);
      const std::optional<std::vector<choir::RestValue>> rests =
          choir::rests_for_gap(want.num - end.reach, c.divisions);
      if (!rests || rests->empty()) continue;
      if (debug)
        std::fprintf(stderr, "bar-rest: %s m%zu short of %lld by %lld \xE2\x86\x92 rests to the bar's end\n",
                     parts[p].id.c_str(), i + 1, static_cast<long long>(want.num),
                     static_cast<long long>(want.num - end.reach));
      std::vector<MeasureElement> tail;
      // The last element may leave the position before the reach, as after a backup for a second
      // voice. A forward closes that distance first, so the rests begin where the measure's music
      // ends and not on top of it.
      if (end.at < end.reach) tail.emplace_back(Forward{end.reach - end.at});
      for (const choir::RestValue& v : *rests) tail.emplace_back(choir::rest_note(v, end.voice, end.staff));
      // In front of the right barline, so the barline still closes the measure.
      m.elements.insert(before_right_barline(m), tail.begin(), tail.end());
    }
  }
}

}  // namespace kyv::musicxml
