#include <algorithm>
#include <charconv>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "musicxml/streams/finishing.hpp"
#include "musicxml/repairs/bar_rests.hpp"
#include "musicxml/repairs/repair_passes.hpp"

namespace kyv::musicxml {

namespace {

std::optional<std::int64_t> whole_number(const std::string& text) {
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v <= 0) return std::nullopt;
  return v;
}

// The bar length in divisions that the part's attributes set from its first
// measure to measure `upto` (included), none when senza misura or unknown.
std::optional<std::int64_t> bar_length_at(const Part& part, std::size_t upto) {
  std::int64_t divisions = 0, beats = 0, beat_type = 0;  // 0: none known
  for (std::size_t i = 0; i <= upto && i < part.measures.size(); ++i)
    for (const MeasureElement& e : part.measures[i].elements) {
      const Attributes* a = std::get_if<Attributes>(&e);
      if (a == nullptr) continue;
      if (a->divisions && *a->divisions > 0) divisions = *a->divisions;
      if (!a->time) continue;
      beats = a->time->senza_misura ? 0 : whole_number(a->time->beats).value_or(0);
      beat_type = a->time->senza_misura ? 0 : whole_number(a->time->beat_type).value_or(0);
    }
  if (divisions == 0 || beats == 0 || beat_type == 0 || (beats * 4 * divisions) % beat_type != 0) return std::nullopt;
  return beats * 4 * divisions / beat_type;
}

bool holds_repeat(const Measure& m, const char* location, const char* direction) {
  return std::any_of(m.elements.begin(), m.elements.end(), [&](const MeasureElement& e) {
    const Barline* b = std::get_if<Barline>(&e);
    return b != nullptr && b->location == location && b->repeat == direction;
  });
}

// Each measure's length in quarters at the part's divisions in force; none
// where the measure is silent or no divisions are known.
std::vector<std::optional<music::Fraction>> measure_quarters(const Part& part) {
  std::vector<std::optional<music::Fraction>> out;
  MeasureMeter meter;
  for (const Measure& m : part.measures) {
    meter = measure_meter(m, meter);
    const std::int64_t length = content_length(m);
    out.push_back(length > 0 && meter.divisions > 0 ? std::optional(music::Fraction(length, meter.divisions))
                                                    : std::nullopt);
  }
  return out;
}

// How many measures of `a` from `from_a` on are as long as those of `b` from
// `from_b` on, where both sound.
std::size_t equal_lengths(const std::vector<std::optional<music::Fraction>>& a, std::size_t from_a,
                          const std::vector<std::optional<music::Fraction>>& b, std::size_t from_b) {
  std::size_t equal = 0;
  for (std::size_t i = from_a, j = from_b; i < a.size() && j < b.size(); ++i, ++j)
    equal += a[i] && b[j] && *a[i] == *b[j];
  return equal;
}

bool holds_pitched_note(const Measure& m) {
  return std::any_of(m.elements.begin(), m.elements.end(), [](const MeasureElement& e) {
    const Note* n = std::get_if<Note>(&e);
    return n != nullptr && !n->rest && !n->grace;
  });
}

}  // namespace

void restore_silent_pickups(std::vector<Part>& parts) {
  if (parts.size() < 2) return;
  std::size_t longest = 0;
  for (const Part& p : parts) longest = std::max(longest, p.measures.size());
  if (longest < 2) return;
  const Part* model = nullptr;
  std::vector<std::size_t> short_parts;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const Part& p = parts[i];
    if (p.measures.size() == longest && p.measures.front().implicit) {
      if (model == nullptr) model = &p;
    } else if (p.measures.size() + 1 == longest && !p.measures.front().implicit &&
               holds_pitched_note(p.measures.front())) {
      short_parts.push_back(i);
    } else {
      return;
    }
  }
  if (model == nullptr || short_parts.empty()) return;
  // The bars must fit the others' one on: as many of them as long as the
  // model's next bar as the bar beside them, or more (the pickup beside a
  // full bar never fits).
  const std::vector<std::optional<music::Fraction>> model_lengths = measure_quarters(*model);
  for (const std::size_t i : short_parts) {
    const std::vector<std::optional<music::Fraction>> own = measure_quarters(parts[i]);
    if (equal_lengths(own, 0, model_lengths, 1) < equal_lengths(own, 0, model_lengths, 0)) return;
  }
  for (const std::size_t i : short_parts) {
    Part& p = parts[i];
    Measure pickup;
    pickup.implicit = true;
    // the part's opening attributes and layout go with it to the new first measure
    std::vector<MeasureElement>& first = p.measures.front().elements;
    const auto opening = std::find_if(first.begin(), first.end(), [](const MeasureElement& e) {
      return !std::holds_alternative<Attributes>(e) && !std::holds_alternative<Print>(e);
    });
    pickup.elements.assign(std::make_move_iterator(first.begin()), std::make_move_iterator(opening));
    first.erase(first.begin(), opening);
    p.measures.insert(p.measures.begin(), std::move(pickup));
    for (std::size_t k = 0; k < p.measures.size(); ++k) p.measures[k].number = model->measures[k].number;
  }
}

std::optional<std::string> part_bars_record(const std::vector<Part>& parts) {
  if (parts.size() < 2) return std::nullopt;
  std::string counts;
  bool counts_differ = false;
  std::size_t shortest = parts.front().measures.size();
  for (const Part& p : parts) {
    counts += (counts.empty() ? "" : ",") + std::to_string(p.measures.size());
    counts_differ = counts_differ || p.measures.size() != parts.front().measures.size();
    shortest = std::min(shortest, p.measures.size());
  }
  // lengths in quarters, each part at its own divisions
  std::vector<std::int64_t> divisions(parts.size(), 0);
  std::optional<std::size_t> first_off;
  for (std::size_t k = 0; k < shortest && !first_off; ++k) {
    std::optional<music::Fraction> agreed;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      for (const MeasureElement& e : parts[i].measures[k].elements)
        if (const Attributes* a = std::get_if<Attributes>(&e); a != nullptr && a->divisions && *a->divisions > 0)
          divisions[i] = *a->divisions;
      const std::int64_t length = content_length(parts[i].measures[k]);
      if (length == 0 || divisions[i] == 0) continue;
      const music::Fraction quarters(length, divisions[i]);
      if (agreed && quarters != *agreed) first_off = k;
      agreed = quarters;
    }
  }
  if (!counts_differ && !first_off) return std::nullopt;
  return "part_bars: {\"counts\":[" + counts +
         "],\"first_bar\":" + (first_off ? std::to_string(*first_off + 1) : std::string("0")) + ",\"verdict\":\"" +
         (counts_differ ? "counts" : "lengths") + "\"}";
}

void mark_bars_split_by_repeats(std::vector<Part>& parts) {
  if (parts.empty()) return;
  const std::size_t count = parts.front().measures.size();
  for (const Part& p : parts)
    if (p.measures.size() != count) return;
  bool marked_any = false;
  for (std::size_t k = 0; k + 1 < count; ++k) {
    if (k == 0 && parts.front().measures[0].implicit) continue;  // a pickup is no half
    bool split = true, repeat = false, sounding = false;
    for (const Part& p : parts) {
      const Measure& a = p.measures[k];
      const Measure& b = p.measures[k + 1];
      repeat = repeat || holds_repeat(a, "right", "backward") || holds_repeat(b, "left", "forward");
      const std::optional<std::int64_t> bar = bar_length_at(p, k + 1);
      const std::int64_t la = content_length(a), lb = content_length(b);
      // two halves short of the bar that make it up; a silent part's
      // measures agree with any
      const bool silent = la == 0 && lb == 0;
      sounding = sounding || !silent;
      split = split && bar && (silent || (la > 0 && lb > 0 && la + lb == *bar));
    }
    if (!split || !repeat || !sounding) continue;
    for (Part& p : parts) p.measures[k + 1].implicit = true;
    marked_any = true;
    ++k;
  }
  if (!marked_any) return;
  // the bar counts once: its second half carries the first half's number
  for (Part& p : parts) {
    std::int64_t n = 0;
    for (std::size_t i = 0; i < p.measures.size(); ++i) {
      if (i == 0 || !p.measures[i].implicit) ++n;
      p.measures[i].number = std::to_string(n);
    }
  }
}

}  // namespace kyv::musicxml
