/*
 * Turns shared choir staves into parts for single singers. name_singer_parts serves a score of one
 * plain line: it copies the line per singer and empties the measures that the labels give to
 * others. assign_singers picks the staves to divide, splits or repeats them, and reports the old
 * position behind each new part. Both build their parts aside and hand them to replace_parts at
 * the end, so a refusal changes nothing. measure_systems gives the system numbering that the label
 * rules here and the part pass depend on.
 */
#include "musicxml/choir/singer_parts.hpp"

#include <algorithm>
#include <optional>

#include "musicxml/choir/choir_rules.hpp"
#include "musicxml/base/measure_timing.hpp"
#include "musicxml/choir/part_tools.hpp"
#include "musicxml/choir/split_part.hpp"

namespace kyv::musicxml {

std::vector<std::size_t> measure_systems(const Part& part) {
  std::vector<std::size_t> systems;
  std::size_t system = 0;
  for (std::size_t i = 0; i < part.measures.size(); ++i) {
    // A break on the first measure opens nothing, so numbering starts at 0: breaks at measures 0
    // and 3 of five give 0 0 0 1 1.
    if (i > 0) {
      const auto& elements = part.measures[i].elements;
      const bool opens = std::any_of(elements.begin(), elements.end(), [](const MeasureElement& e) {
        const Print* p = std::get_if<Print>(&e);
        return p && p->new_system == "yes";
      });
      if (opens) ++system;
    }
    systems.push_back(system);
  }
  return systems;
}

}  // namespace kyv::musicxml

namespace kyv::musicxml::choir {

std::vector<std::string> default_singer_pair(const Part& part) {
  const std::optional<Clef> clef = first_clef(part);
  // A clef that sounds an octave or more lower counts as a low staff like an F clef; a part
  // without a clef gets the upper pair.
  if (clef && (clef->sign == "F" || (clef->clef_octave_change && *clef->clef_octave_change < 0)))
    return {"Tenor", "Bass"};
  return {"Soprano", "Alto"};
}

std::vector<std::vector<std::string>> singers_by_measure(const Part& part, const std::vector<PartLabel>& labels,
                                                         const std::vector<std::int64_t>& choir_labels) {
  const std::size_t n = part.measures.size();
  const std::vector<std::size_t> systems = measure_systems(part);
  const std::vector<std::string> pair = default_singer_pair(part);
  std::vector<const PartLabel*> marks;
  for (const PartLabel& l : labels)
    if (l.measure < n) marks.push_back(&l);
  // The sort is stable, so of several labels on one measure the last in the list is the one that
  // stays.
  std::stable_sort(marks.begin(), marks.end(),
                   [](const PartLabel* a, const PartLabel* b) { return a->measure < b->measure; });
  // Systems without a number compare equal to each other, so names carry on between them.
  auto number_of = [&](std::size_t system) -> std::optional<std::int64_t> {
    if (system < choir_labels.size()) return choir_labels[system];
    return std::nullopt;
  };
  std::vector<std::vector<std::string>> out;
  std::vector<std::string> current = pair;
  auto mark = marks.begin();
  for (std::size_t i = 0; i < n; ++i) {
    // The reset comes before the labels are read, so a label on the same measure still wins. With
    // choir numbers {1, 1, 2} the names carry into system 1 and fall back to the default pair at
    // system 2.
    if (i > 0 && systems[i - 1] != systems[i] && number_of(systems[i - 1]) != number_of(systems[i])) current = pair;
    for (; mark != marks.end() && (*mark)->measure == i; ++mark) current = (*mark)->singers;
    out.push_back(current);
  }
  return out;
}

void strip_notes(Measure& measure) {
  std::erase_if(measure.elements, [](const MeasureElement& e) { return !is_mark(e); });
}

bool name_singer_parts(Score& score, const std::vector<PartLabel>& labels,
                       const std::vector<std::int64_t>& choir_labels) {
  if (score.parts.size() != 1 || !is_plain_line(score.parts[0])) return false;
  const Part& line = score.parts[0];
  const std::vector<std::vector<std::string>> names = singers_by_measure(line, labels, choir_labels);
  // Collected in kSingers order, which fixes the order of the new parts whatever the order of the
  // labels.
  std::vector<std::size_t> singers;
  for (std::size_t s = 0; s < 4; ++s)
    if (std::any_of(names.begin(), names.end(), [&](const std::vector<std::string>& list) {
          return std::find(list.begin(), list.end(), kSingers[s]) != list.end();
        }))
      singers.push_back(s);
  if (singers.empty()) return false;

  // The earliest confirmed label naming a singer gives its name and abbreviation.
  std::vector<const PartLabel*> sorted;
  for (const PartLabel& l : labels) sorted.push_back(&l);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const PartLabel* a, const PartLabel* b) { return a->measure < b->measure; });
  std::vector<std::optional<std::string>> abbreviations(4);
  for (const PartLabel* l : sorted) {
    if (l->confirmed == 0) continue;
    for (std::size_t s = 0; s < 4; ++s)
      if (!abbreviations[s] && std::find(l->singers.begin(), l->singers.end(), kSingers[s]) != l->singers.end())
        abbreviations[s] = l->short_text;
  }

  std::vector<Part> parts;
  std::vector<ScorePart> kept;
  for (const std::size_t s : singers) {
    Part copy = line;
    // A measure this singer does not sing keeps what is_mark accepts; no rest is put in.
    for (std::size_t i = 0; i < copy.measures.size() && i < names.size(); ++i)
      if (std::find(names[i].begin(), names[i].end(), kSingers[s]) == names[i].end()) strip_notes(copy.measures[i]);
    parts.push_back(std::move(copy));
    ScorePart named;
    // A singer without a confirmed label keeps an empty name here, which replace_parts writes over
    // the default.
    if (abbreviations[s]) {
      named.part_name = kSingers[s];
      named.part_abbreviation = *abbreviations[s];
      named.name_from_page = true;
    }
    kept.push_back(std::move(named));
  }
  replace_parts(score, std::move(parts), kept);
  return true;
}

namespace {

const std::string& text_at(const std::vector<std::string>& texts, std::size_t i) {
  static const std::string kEmpty;
  return i < texts.size() ? texts[i] : kEmpty;
}

// A part waiting to be filed, with the old position it came from. It is held aside because the
// final count decides whether the score changes at all.
struct NewPart {
  Part part;
  std::string name;
  bool from_page = false;
  std::size_t source = 0;
};

}  // namespace

std::optional<std::vector<std::size_t>> assign_singers(Score& score, const std::vector<PartLabel>& labels,
                                                       const std::vector<std::string>& names,
                                                       const std::vector<std::string>& staff_names) {
  const std::size_t n = score.parts.size();
  if (n == 0) return std::nullopt;
  std::vector<bool> candidate(n, false);
  std::size_t candidates = 0;
  for (std::size_t i = 0; i < n; ++i)
    if (staves_of_part(score.parts[i]) == 1 && text_at(names, i).empty()) {
      candidate[i] = true;
      ++candidates;
    }
  auto at_candidate = [&](const PartLabel& l) { return l.staff < n && candidate[l.staff]; };
  const bool confirmed_pair = std::any_of(labels.begin(), labels.end(), [&](const PartLabel& l) {
    return l.confirmed != 0 && l.singers.size() == 2 && at_candidate(l);
  });
  // Four or more unnamed one-staff parts are left alone unless a confirmed label names a pair on
  // one of them. A score of just two such parts is left alone in any case.
  if (!confirmed_pair && candidates >= 4) return std::nullopt;
  if (candidates == 2 && n == 2) return std::nullopt;
  std::optional<std::size_t> four;
  for (const PartLabel& l : labels)
    if (l.singers.size() == 4 && l.confirmed == 0 && at_candidate(l)) {
      four = l.staff;
      break;
    }
  std::vector<bool> two_singer(n, false);
  bool any_two = false;
  for (const PartLabel& l : labels)
    if (l.singers.size() == 2 && at_candidate(l)) any_two = two_singer[l.staff] = true;
  std::vector<bool> chosen(n, false);
  // Two candidates are both taken, labelled or not; otherwise two-singer labels go before a
  // four-singer one.
  if (candidates == 2)
    chosen = candidate;
  else if (any_two)
    chosen = two_singer;
  else if (four)
    chosen[*four] = true;
  else
    return std::nullopt;
  std::vector<bool> final_part(n, false);
  std::size_t finals = 0;
  // A chosen staff with its own staff name drops out unless a two-singer label or the four-singer
  // label found above points at it.
  for (std::size_t i = 0; i < n; ++i)
    if (chosen[i] && (text_at(staff_names, i).empty() || four == i || two_singer[i])) {
      final_part[i] = true;
      ++finals;
    }
  if (finals == 0) return std::nullopt;

  std::vector<NewPart> made;
  std::optional<std::size_t> first_split;
  std::size_t last_split = 0;
  auto mark_split = [&] {
    // made.size() is the index of the part about to be added, so this must run before push_back.
    if (!first_split) first_split = made.size();
    last_split = made.size();
  };
  for (std::size_t i = 0; i < n; ++i) {
    const Part& part = score.parts[i];
    if (!final_part[i]) {
      const std::string& name = text_at(names, i);
      made.push_back({part, name, !name.empty(), i});
      continue;
    }
    // A lone staff for four singers is repeated as the same line for each; beside other staves to
    // divide it is split like them instead.
    if (four == i && finals == 1 && !any_two) {
      const Part line = is_plain_line(part) ? part : melody_line(part);
      for (const char* singer : kSingers) {
        mark_split();
        made.push_back({line, singer, false, i});
      }
      continue;
    }
    std::vector<std::string> pair = default_singer_pair(part);
    bool from_page = false;
    // The first two-singer label on the staff decides, confirmed or not.
    for (const PartLabel& l : labels)
      if (l.staff == i && l.singers.size() == 2) {
        pair = l.singers;
        from_page = l.confirmed != 0;
        break;
      }
    const std::vector<Part> split = split_part(part);
    for (std::size_t k = 0; k < split.size(); ++k) {
      mark_split();
      made.push_back({split[k], pair[k == 0 ? 0 : 1], from_page, i});
    }
  }
  // With an unchanged count the names worked out above are dropped too, and the score stays as it
  // was.
  if (made.size() == n) return std::nullopt;

  std::vector<Part> parts;
  std::vector<ScorePart> kept;
  std::vector<std::size_t> sources;
  for (NewPart& p : made) {
    ScorePart named;
    if (!p.name.empty()) {
      named.part_name = p.name;
      named.name_from_page = p.from_page;
      // A staff-printed name travels only with a page name.
      named.staff_named = p.from_page && !text_at(names, p.source).empty();
    }
    kept.push_back(std::move(named));
    parts.push_back(std::move(p.part));
    sources.push_back(p.source);
  }
  replace_parts(score, std::move(parts), kept);
  // The bracket runs from the first to the last split part, over unsplit ones between: three
  // staves with 0 and 2 split in two give the range 0..4.
  if (first_split && *first_split < last_split) score.part_groups = {{*first_split, last_split, "bracket"}};
  return sources;
}

}  // namespace kyv::musicxml::choir
