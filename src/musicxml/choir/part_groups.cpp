/*
 * Folds a divided bass staff into the part above it and works out which ranges of parts share a
 * bracket or brace. The merge changes the score: merge_divided_bass_parts picks two neighbours,
 * merge_part_into_upper tests them, append_as_voice_two copies the notes and remove_part closes
 * the gap. The group makers change nothing; they read `sources`, the stream behind each part
 * position, look symbols up by stream and return inclusive position ranges. Two of them hand
 * group_runs a mask of open positions, while lone_bracket_groups walks the positions itself.
 */
#include "musicxml/choir/part_groups.hpp"

#include <algorithm>
#include <numeric>

#include "musicxml/choir/choir_rules.hpp"
#include "musicxml/choir/part_tools.hpp"

namespace kyv::musicxml {
namespace {

bool is_any_of(const std::string& text, std::initializer_list<const char*> names) {
  return std::any_of(names.begin(), names.end(), [&](const char* n) { return text == n; });
}

// The four plain voice names do not count even when printed, so a staff labelled "Bass" can still
// take part in a merge.
bool part_has_own_name(const ScorePart& p) {
  return p.name_from_page && !p.part_name.empty() && !is_any_of(p.part_name, {"Soprano", "Alto", "Tenor", "Bass"});
}

bool opens_with_f_or_c_clef(const Part& part) {
  const std::optional<Clef> c = first_clef(part);
  return c && (c->sign == "F" || c->sign == "C");
}

bool opens_with_f_clef(const Part& part) {
  const std::optional<Clef> c = first_clef(part);
  return c && c->sign == "F";
}

bool is_upper_or_keyboard_name(const std::string& name) {
  return is_any_of(name, {"Soprano", "Alto", "Tenor", "Piano", "Organ"});
}

bool has_pitched_note(const Part& part) {
  for (const Measure& m : part.measures)
    for (const MeasureElement& e : m.elements)
      if (const Note* n = std::get_if<Note>(&e); n && n->pitch && !n->rest) return true;
  return false;
}

bool has_voice_two(const Part& part) {
  for (const Measure& m : part.measures)
    for (const MeasureElement& e : m.elements)
      if (const Note* n = std::get_if<Note>(&e); n && n->voice == "2") return true;
  return false;
}

// Zero stands for divisions that are missing, zero or negative; append_as_voice_two then leaves
// the durations alone.
std::int64_t divisions_or_zero(const Part& part) {
  return std::max<std::int64_t>(declared_divisions(part).value_or(0), 0);
}

void rescale_part(Part& part, std::int64_t own, std::int64_t target) {
  for (Measure& m : part.measures) m = rescale_measure(m, own, target);
}

bool covered(const std::vector<PartGroup>& groups, std::size_t p) {
  return std::any_of(groups.begin(), groups.end(), [&](const PartGroup& g) { return g.first <= p && p <= g.last; });
}

std::size_t users_of(const std::vector<std::size_t>& sources, std::size_t s) {
  return static_cast<std::size_t>(std::count(sources.begin(), sources.end(), s));
}

bool two_staff_at(const std::vector<bool>& two_staff, std::size_t s) { return s < two_staff.size() && two_staff[s]; }

}  // namespace

void append_as_voice_two(Part& target, const Part& source) {
  Part copy = source;
  const std::int64_t dt = divisions_or_zero(target);
  const std::int64_t ds = divisions_or_zero(copy);
  if (dt != 0 && ds != 0 && dt != ds) {
    // The least common multiple: 4 and 6 give 4 / 2 * 6 = 12, so the target's durations grow by 3
    // and the copy's by 2. Both factors are whole, which rescale_measure needs.
    const std::int64_t l = dt / std::gcd(dt, ds) * ds;
    rescale_part(target, dt, l);
    rescale_part(copy, ds, l);
  }
  const std::size_t count = std::min(target.measures.size(), copy.measures.size());
  for (std::size_t i = 0; i < count; ++i) {
    // Notes alone are taken. The source's attributes, backups and forwards stay behind, so the
    // copied notes simply follow one another.
    std::vector<Note> notes;
    for (const MeasureElement& e : copy.measures[i].elements)
      if (const Note* n = std::get_if<Note>(&e)) notes.push_back(as_second_voice(*n));
    append_second_voice(target.measures[i], notes);
  }
}

void remove_part(Score& score, std::size_t b) {
  std::vector<ScorePart> kept = score.score_parts;
  std::vector<Part> parts = std::move(score.parts);
  // Saved first because replace_parts overwrites the score's groups.
  std::vector<PartGroup> groups = std::move(score.part_groups);
  if (b < parts.size()) parts.erase(parts.begin() + static_cast<std::ptrdiff_t>(b));
  if (b < kept.size()) kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(b));
  replace_parts(score, std::move(parts), kept);
  for (PartGroup g : groups) {
    std::int64_t first = static_cast<std::int64_t>(g.first);
    std::int64_t last = static_cast<std::int64_t>(g.last);
    const auto at = static_cast<std::int64_t>(b);
    // With b = 2, a group 0..2 becomes 0..1 and 2..4 becomes 1..3: a group that began at the
    // removed part now begins at the part above. With b = 0 such a group would start at -1 and is
    // dropped, which is why the arithmetic is signed.
    if (last >= at) --last;
    if (first >= at) --first;
    if (first < 0 || first > last) continue;
    g.first = static_cast<std::uint64_t>(first);
    g.last = static_cast<std::uint64_t>(last);
    score.part_groups.push_back(std::move(g));
  }
}

// The tests all come before the first change, so after a refusal the caller can go on to another
// pair with the score intact.
std::optional<std::pair<std::size_t, bool>> merge_part_into_upper(Score& score, std::size_t a, std::size_t b) {
  if (a >= score.parts.size() || b >= score.parts.size()) return std::nullopt;
  const ScorePart none;
  const ScorePart& pa = a < score.score_parts.size() ? score.score_parts[a] : none;
  const ScorePart& pb = b < score.score_parts.size() ? score.score_parts[b] : none;
  if (part_has_own_name(pa) || part_has_own_name(pb)) return std::nullopt;
  if (!pa.part_name.empty() && pa.part_name != "Bass") return std::nullopt;
  if (!opens_with_f_or_c_clef(score.parts[a])) return std::nullopt;
  if (is_upper_or_keyboard_name(pb.part_name)) return std::nullopt;
  // A lower part without pitched notes is removed with nothing copied, so neither its clef nor the
  // upper part's second voice matters. Otherwise voice "2" must be free above, or two lines would
  // mix in it.
  if (has_pitched_note(score.parts[b])) {
    if (!opens_with_f_clef(score.parts[b]) || has_voice_two(score.parts[a])) return std::nullopt;
    append_as_voice_two(score.parts[a], score.parts[b]);
  }
  remove_part(score, b);
  return std::pair{b, true};
}

// Makes at most one merge per call: first it tries nested brackets around exactly two one-staff
// parts, then the fourth and fifth parts of the longest run of one-staff parts.
std::optional<std::size_t> merge_divided_bass_parts(Score& score,
                                                    const std::optional<std::vector<std::string>>& symbols,
                                                    const std::optional<std::vector<std::string>>& nested) {
  const std::size_t n = score.parts.size();
  if (nested && nested->size() == n && n >= 2) {
    const std::vector<std::string>& s = *nested;
    for (std::size_t i = 0; i + 1 < n; ++i) {
      if (s[i] != "bracket" || s[i + 1] != "bracket") continue;
      if (i > 0 && s[i - 1] == "bracket") continue;
      if (i + 2 < n && s[i + 2] == "bracket") continue;
      if (staves_of_part(score.parts[i]) != 1 || staves_of_part(score.parts[i + 1]) != 1) continue;
      if (merge_part_into_upper(score, i, i + 1)) return i + 1;
    }
  }
  if (n < 5) return std::nullopt;
  std::size_t best_start = 0;
  std::size_t best_length = 0;
  for (std::size_t i = 0; i < n;) {
    if (staves_of_part(score.parts[i]) != 1) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < n && staves_of_part(score.parts[end]) == 1) ++end;
    // The strict comparison keeps the upper of two runs of equal length.
    if (end - i > best_length) {
      best_length = end - i;
      best_start = i;
    }
    i = end;
  }
  const std::size_t w = best_start;
  if (best_length < 5 || w + 4 >= n) return std::nullopt;
  if (symbols && w + 4 < symbols->size() && (*symbols)[w + 4] == "brace") return std::nullopt;
  // For a run starting at w = 0, part 4 is folded into part 3 and 4 is the index returned.
  if (const auto merged = merge_part_into_upper(score, w + 3, w + 4)) return merged->first;
  return std::nullopt;
}

std::vector<PartGroup> group_runs(const std::vector<std::size_t>& sources, const PartSymbols& symbols,
                                  const std::string& wanted, const std::vector<bool>& two_staff,
                                  const std::vector<std::uint8_t>& mask) {
  std::vector<PartGroup> out;
  const std::size_t n = sources.size();
  // Bounds are tested here so that the loops below may ask about q + 1 past the end.
  auto allowed = [&](std::size_t p) { return p < n && p < mask.size() && mask[p] != 0; };
  for (std::size_t p = 0; p < n;) {
    if (!allowed(p) || symbols.for_part(sources[p]) != wanted) {
      ++p;
      continue;
    }
    const std::size_t s = sources[p];
    if (wanted != "brace") {
      std::size_t q = p;
      while (allowed(q + 1) && symbols.for_part(sources[q + 1]) == wanted) ++q;
      // A run whose ends share a stream is one staff split into singers and gets no group: sources
      // {0, 0} give none, {0, 0, 1} give 0..2.
      if (sources[q] != s) out.push_back({p, q, wanted});
      p = q + 1;
      continue;
    }
    if (users_of(sources, s) != 1) {
      ++p;
      continue;
    }
    // A part that holds both staves is braced on its own, as a range of one position.
    if (two_staff_at(two_staff, s)) {
      out.push_back({p, p, wanted});
      ++p;
      continue;
    }
    std::size_t q = p;
    // A brace joins neighbouring streams: with sources {3, 4, 6}, all braced one-staff parts, 3
    // and 4 give the group 0..1 and 6 is left without one.
    while (allowed(q + 1)) {
      const std::size_t next = sources[q + 1];
      if (symbols.for_part(next) != wanted || users_of(sources, next) != 1 || next != sources[q] + 1 ||
          two_staff_at(two_staff, next))
        break;
      ++q;
    }
    if (q > p) out.push_back({p, q, wanted});
    p = q + 1;
  }
  return out;
}

std::vector<PartGroup> brace_and_bracket_groups(const std::vector<PartGroup>& groups,
                                                const std::vector<std::size_t>& sources, const PartSymbols& nested,
                                                const std::vector<bool>& two_staff) {
  std::vector<PartGroup> out;
  const std::size_t n = sources.size();
  for (const PartGroup& g : groups) {
    if (g.group_symbol != "bracket") continue;
    std::vector<std::uint8_t> mask(n, 0);
    for (std::size_t p = g.first; p <= g.last && p < n; ++p) mask[p] = 1;
    // A run as wide as the bracket itself is skipped, whichever symbol it has; narrower ones are
    // kept, brackets ahead of braces.
    for (const char* wanted : {"bracket", "brace"})
      for (const PartGroup& inner : group_runs(sources, nested, wanted, two_staff, mask))
        if (inner.first != g.first || inner.last != g.last) out.push_back(inner);
  }
  return out;
}

std::vector<PartGroup> brace_groups(const std::vector<std::size_t>& sources, const PartSymbols& symbols,
                                    const std::vector<bool>& two_staff, const std::vector<PartGroup>& groups) {
  std::vector<std::uint8_t> mask(sources.size(), 0);
  for (std::size_t p = 0; p < sources.size(); ++p) mask[p] = covered(groups, p) ? 0 : 1;
  return group_runs(sources, symbols, "brace", two_staff, mask);
}

// Unlike in group_runs, a run of one part, or of parts split from one staff, gets its bracket
// here.
std::vector<PartGroup> lone_bracket_groups(const std::vector<std::size_t>& sources, const PartSymbols& symbols,
                                           const std::vector<PartGroup>& groups) {
  std::vector<PartGroup> out;
  auto open = [&](std::size_t p) {
    return p < sources.size() && !covered(groups, p) && symbols.for_part(sources[p]) == "bracket";
  };
  for (std::size_t a = 0; a < sources.size();) {
    if (!open(a)) {
      ++a;
      continue;
    }
    std::size_t q = a;
    while (open(q + 1)) ++q;
    out.push_back({a, q, "bracket"});
    a = q + 1;
  }
  return out;
}

}  // namespace kyv::musicxml
