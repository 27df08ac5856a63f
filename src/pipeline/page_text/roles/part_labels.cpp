/*
 * Binds printed part labels to the parts of a score page and returns a name and abbreviation by
 * part id. The positional and voice-map binders first turn page lines into staff and text pairs
 * with label_candidates, then give singer labels out in reading order with hand_out_singers, and
 * name what is left staff by staff with name_parts_by_staff. When the hand-out fails,
 * staff-by-staff naming takes its place. One-line staves go another way: staff_part_ids picks a
 * label for a staff and build_part_map carries it to the unpitched part. Earlier systems must be
 * seen before later ones, since the first naming gives the name and a later one the abbreviation.
 */
#include "pipeline/page_text/roles/part_labels.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "pipeline/page_text/roles/part_vocabulary.hpp"
#include "pipeline/page_text/roles/role.hpp"
#include "pipeline/page_text/roles/staff_labels.hpp"
#include "pipeline/page_text/base/text_primitives.hpp"
#include "pipeline/page_text/base/text_trim.hpp"
#include "pipeline/page_text/base/thresholds.hpp"

namespace kyv::pipeline::page_text {
namespace {

// The right edge overlaps the staff's opening bar line by no more than the slack.
bool left_of_staff(const OtherLine& line, const StaffGeom& s) {
  return line.x1 <= s.left + parts_thresholds().part_barline_slack * staff_unit_or_one(s);
}

// The staff nearest the line's centre within reach, among those the line
// stands left of and `fits` admits; the upper of equals.
template <class Fits>
std::optional<std::size_t> nearest_staff(const OtherLine& line, const std::vector<StaffGeom>& staffs, Fits fits) {
  // Starting at the reach lets one strict comparison do two jobs: a staff exactly at the reach is
  // refused, and a later staff at an equal distance does not replace an earlier one.
  double best = parts_thresholds().part_label_reach_units;
  std::optional<std::size_t> found;
  for (std::size_t i = 0; i < staffs.size(); ++i) {
    if (!fits(i)) continue;
    const double d = label_band_distance(staffs[i], line.y);
    if (d < best) {
      best = d;
      found = i;
    }
  }
  return found;
}

// The common gate of label_candidates and staff_part_ids: a line whose role is already claimed can
// name no part in either.
bool is_label_line(const OtherLine& line, const std::vector<StaffGeom>& staffs) {
  return !role_is_claimed(line.role) && label_read_surely(line, staffs);
}

// The comparison is exact, so it expects the vocabulary's own spelling. "Soprano II" fails here;
// is_singer_label splits the numeral off first.
bool is_choir_singer(std::string_view name) {
  return name == "Soprano" || name == "Alto" || name == "Tenor" || name == "Bass";
}

std::vector<std::string> label_words(std::string_view text, bool divisi, bool choir_numeral) {
  return part_name_words(choir_numeral ? spell_roman_numerals(text) : std::string(text), divisi);
}

// None means either no vocabulary name or several. A caller that must tell the two apart asks
// part_name_words again, as name_parts_by_staff does.
std::optional<std::string> one_word(std::string_view text) {
  std::vector<std::string> words = part_name_words(text, false);
  if (words.size() != 1) return std::nullopt;
  return std::move(words[0]);
}

// A label the vocabulary does not know, printed in the margin level with a
// staff, where nothing but a part's name stands: kept as printed.
bool names_as_printed(const OtherLine& line, const std::vector<StaffGeom>& staffs) {
  return printed_label_form(trim_label_blanks(line.text)) != PrintedLabel::none &&
         in_label_margin(staffs, line.x1, line.y);
}

// A label read as one letter: an abbreviation whose full stop the reading
// lost ("D" for "D.").
bool lone_letter(std::string_view text) {
  // "D" is one code point and passes; "D." is two and does not. Counting code points rather than
  // bytes lets an accented letter pass too.
  const std::vector<char32_t> points = code_points(trim_label_blanks(text));
  return points.size() == 1 && is_letter(points.front());
}

// The bytes of the text's first code point.
std::string_view first_letter(std::string_view text) {
  // The result is a view into the caller's text, so that string has to outlive it. The cursor ends
  // past the first code point, which keeps a letter of several bytes whole.
  text = trim_label_blanks(text);
  if (text.empty()) return text;
  std::size_t cursor = 0;
  folding_code_point(text, cursor);
  return text.substr(0, cursor);
}

// Position in its system and system of each staff.
struct StaffPlaces {
  std::vector<std::size_t> position, system;
};

// The counts are used only when they add up to the number of staffs; otherwise the staffs are cut
// into systems of per_system, which must then not be zero. Counts 2 and 3 for five staffs give
// positions 0 1 0 1 2 and systems 0 0 1 1 1; without counts, per_system 2 gives positions 0 1 0 1
// 0 and systems 0 0 1 1 2.
StaffPlaces staff_places(std::size_t count, const std::optional<std::vector<std::uint64_t>>& counts,
                         std::size_t per_system) {
  StaffPlaces places;
  std::uint64_t total = 0;
  if (counts)
    for (const std::uint64_t c : *counts) total += c;
  if (counts && total == count) {
    for (std::size_t sys = 0; sys < counts->size(); ++sys)
      for (std::uint64_t k = 0; k < (*counts)[sys]; ++k) {
        places.position.push_back(k);
        places.system.push_back(sys);
      }
    return places;
  }
  for (std::size_t i = 0; i < count; ++i) {
    places.position.push_back(i % per_system);
    places.system.push_back(i / per_system);
  }
  return places;
}

// A staff beyond the table counts as in the first system, so its label can give a name but not a
// later system's abbreviation.
std::size_t system_at(const std::vector<std::size_t>& system_of_staff, std::size_t staff) {
  return staff < system_of_staff.size() ? system_of_staff[staff] : 0;
}

}  // namespace

// A line is tried first as a label beside a staff. Only a line with the part_label role goes on to
// the tests for a label over a staff's head and, when entries are given, at a staff's entry. The
// staff stored is the one label_staff returns, which may differ from the one the line stands at.
std::vector<LabelCandidate> label_candidates(const std::vector<OtherLine>& lines, const std::vector<StaffGeom>& staffs,
                                             const LabelStaff& label_staff, const std::optional<EntryXs>& entries) {
  std::vector<LabelCandidate> out;
  // The head and entry searches skip staffs the function refuses, whereas a refused staff beside
  // the line ends the matter for that line.
  const StaffFilter admitted = [&](std::size_t staff) { return label_staff(staff).has_value(); };
  for (const OtherLine& line : lines) {
    if (!is_label_line(line, staffs)) continue;
    std::optional<std::size_t> staff;
    const std::optional<std::size_t> beside =
        nearest_staff(line, staffs, [&](std::size_t i) { return left_of_staff(line, staffs[i]); });
    // A label beside a staff the function refuses names nothing, not even
    // a neighbour's head.
    if (beside) {
      staff = label_staff(*beside);
      if (!staff) continue;
    } else if (line.role == Role::part_label) {
      if (const auto head = head_label_staff(staffs, admitted, line.x0, line.x1, line.y)) staff = label_staff(*head);
      if (!staff && entries)
        if (const auto entry = entry_label_staff(staffs, *entries, admitted, line.x0, line.x1, line.y))
          staff = label_staff(*entry);
    }
    if (!staff) continue;
    const std::string_view text = trim_label_blanks(line.text);
    // A name broken before "&" is joined to the candidate just before it: "Flute" and then "&
    // Oboe" on one staff become "Flute & Oboe", with the confidence of the first line. A candidate
    // for another staff in between prevents the join.
    if (text.starts_with('&') && !out.empty() && out.back().staff == *staff) {
      out.back().text += " ";
      out.back().text += text;
      continue;
    }
    // Text without a vocabulary name is kept only beside a staff and in the label margin, as a
    // printed form or a lone letter. Over a staff's head the same words could be any other text,
    // so there the vocabulary must know them.
    if (part_name_words(line.text, false).empty() &&
        !(beside &&
          (names_as_printed(line, staffs) || (lone_letter(text) && in_label_margin(staffs, line.x1, line.y)))))
      continue;
    out.push_back({*staff, std::string(text), line.conf});
  }
  return out;
}

// One word that is no singer makes the whole label an ordinary one, so a mixed label goes to the
// staff-by-staff naming and not to the hand-out.
bool is_singer_label(const LabelCandidate& candidate, bool choir_numeral) {
  const std::vector<std::string> words = label_words(candidate.text, false, choir_numeral);
  // all_of is true for an empty list, so without this test a label with no known name would count
  // as a singer.
  if (words.empty()) return false;
  return std::all_of(words.begin(), words.end(), [&](const std::string& w) {
    if (is_choir_singer(w)) return true;
    if (!choir_numeral) return false;
    // "Soprano II" splits at the first blank into "Soprano" and "II". Numerals beyond IV, or
    // further words after the singer, fail the comparison below.
    const std::size_t blank = w.find(' ');
    if (blank == std::string::npos || !is_choir_singer(std::string_view(w).substr(0, blank))) return false;
    const std::string_view numeral = std::string_view(w).substr(blank + 1);
    return numeral == "I" || numeral == "II" || numeral == "III" || numeral == "IV";
  });
}

// Works in two passes: the first gathers the words of each staff, the second walks the staffs and
// names their parts. One label is not enough to decide on, because a staff may carry several whose
// words belong in one name.
void name_parts_by_staff(const std::vector<LabelCandidate>& candidates, const std::vector<std::size_t>& system_of_staff,
                         const StaffPart& staff_part, PartNames& names) {
  struct StaffWords {
    std::vector<std::string> names, printed, letters;
    bool known = false;  // some name from the vocabulary
    double conf = 0.0;
  };
  // The ordered map makes the second pass visit staffs by rising index, so with systems numbered
  // down the page a part is named before its later abbreviation is met.
  std::map<std::size_t, StaffWords> by_staff;
  for (const LabelCandidate& c : candidates) {
    // Letters are held apart from names and printed forms, so that they count only when the staff
    // has nothing better.
    if (lone_letter(c.text) && part_name_words(c.text, false).empty()) {
      StaffWords& s = by_staff[c.staff];
      s.letters.push_back(c.text);
      s.conf = std::max(s.conf, c.conf);
      continue;
    }
    std::optional<std::string> word = one_word(c.text);
    const bool known = word.has_value();
    // Several vocabulary names ("S. A.") are the hand-out's, not a printed name.
    const PrintedLabel form =
        known || !part_name_words(c.text, false).empty() ? PrintedLabel::none : printed_label_form(c.text);
    // An unknown but name-like label is its own name. `known` stays false for it, which later
    // allows a vocabulary name to replace it.
    if (form == PrintedLabel::name) word = c.text;
    if (!word && form == PrintedLabel::none) continue;
    StaffWords& s = by_staff[c.staff];
    // An abbreviation the vocabulary does not know names no part by itself.
    if (word && std::find(s.names.begin(), s.names.end(), *word) == s.names.end()) s.names.push_back(*word);
    s.known = s.known || known;
    // Each accepted label's text is kept, even when its name is a repeat; the joined texts serve
    // as the abbreviation.
    s.printed.push_back(c.text);
    s.conf = std::max(s.conf, c.conf);
  }
  // Holds only parts named by this call. A part already in `names` on entry has no system here,
  // and the checks below therefore leave it untouched.
  std::map<std::string, std::size_t> first_system;
  std::map<std::string, std::string> first_printed;
  std::set<std::string> named_as_printed;
  for (const auto& [staff, words] : by_staff) {
    const std::optional<std::string> part = staff_part(staff);
    if (!part) continue;
    const std::size_t system = system_at(system_of_staff, staff);
    // A lone letter names no part by itself; at a later system it is the
    // abbreviation of the part whose printed name it begins.
    if (words.names.empty() && words.printed.empty()) {
      const auto first = first_system.find(*part);
      // The letter counts only after an earlier system named the part, and only while no
      // abbreviation is set.
      if (first == first_system.end() || first->second >= system || !names[*part].abbreviation.empty()) continue;
      // The letter is compared with the name as first printed, case folded, but the abbreviation
      // takes the printed form: "Descant" and a later "d" give "D.".
      const std::string_view initial = first_letter(first_printed[*part]);
      if (!initial.empty() && fold_text(initial) == fold_text(words.letters.front()))
        names[*part].abbreviation = std::string(initial) + ".";
      continue;
    }
    // The first staff to reach a part names it. Distinct words on that staff are joined, so
    // "Flute" and "Oboe" give "Flute/Oboe".
    if (!names.contains(*part)) {
      // A page that prints only abbreviations gives its parts no name.
      names[*part] = {join_words(words.names, "/"), words.names.empty() ? join_words(words.printed, "/") : "",
                      words.conf};
      first_system[*part] = system;
      if (!words.printed.empty()) first_printed[*part] = words.printed.front();
      if (!words.known && !words.names.empty()) named_as_printed.insert(*part);
      continue;
    }
    const auto first = first_system.find(*part);
    // A second staff in the system that named the part adds nothing; only a later system can
    // abbreviate or replace.
    if (first == first_system.end() || first->second >= system) continue;
    PartName& named = names[*part];
    // A name the vocabulary does not know that ends the vocabulary name of
    // the part's later label ("ano" before "S.", Soprano) is the end of that
    // name read alone, its start lost: the vocabulary name replaces it.
    if (named_as_printed.contains(*part) && words.known && words.names.size() == 1 &&
        fold_text(words.names.front()).ends_with(fold_text(named.name))) {
      named = {join_words(words.names, "/"), join_words(words.printed, "/"), words.conf};
      // Erasing the mark limits the replacement to one time; afterwards the part is treated like
      // any other with a known name.
      named_as_printed.erase(*part);
    } else if (named.abbreviation.empty()) {
      named.abbreviation = join_words(words.printed, "/");
    }
  }
}

// Builds one list of singers in staff order and pairs it with the ids by position. In effect only
// the first system with singer labels creates entries; later systems can just fill in
// abbreviations.
std::optional<PartNames> hand_out_singers(const std::vector<LabelCandidate>& candidates,
                                          const std::vector<std::size_t>& system_of_staff,
                                          const std::vector<std::string>& group_ids, bool divisi, bool choir_numeral) {
  // Holds pointers into `candidates`, which stays unchanged during the call. Within a staff the
  // labels keep their line order.
  std::map<std::size_t, std::vector<const LabelCandidate*>> by_staff;
  for (const LabelCandidate& c : candidates) by_staff[c.staff].push_back(&c);
  std::vector<SingerEntry> entries;
  // The iterator is looked up anew for each word, since push_back on `entries` may move the
  // elements and make an older one invalid.
  const auto entry_named = [&](std::string_view name) {
    return std::find_if(entries.begin(), entries.end(), [&](const SingerEntry& e) { return e.name == name; });
  };
  for (const auto& [staff, staff_candidates] : by_staff) {
    const std::size_t system = system_at(system_of_staff, staff);
    // Collected from all labels of the staff before any is handed out, so a bare name is
    // recognised even when it comes before its numbered form.
    std::vector<std::string> all_words;
    if (choir_numeral)
      for (const LabelCandidate* c : staff_candidates)
        for (std::string& w : label_words(c->text, divisi, true)) all_words.push_back(std::move(w));
    for (const LabelCandidate* c : staff_candidates)
      for (const std::string& w : label_words(c->text, divisi, choir_numeral)) {
        // A bare "Soprano" beside "Soprano I" names nothing by itself.
        if (choir_numeral && std::any_of(all_words.begin(), all_words.end(), [&](const std::string& other) {
              // The blank in the prefix matters: "Soprano I " does not begin "Soprano II", so
              // neither numbered name hides the other, while "Soprano" gives way to both.
              return other.size() > w.size() + 1 && other.starts_with(w + " ");
            }))
          continue;
        const auto found = entry_named(w);
        if (found == entries.end()) {
          // A later system abbreviates the singers an earlier one named: a
          // bare "B." under "Bass I" is that singer's, and a name no earlier
          // system gave ("T." beside a Treble) is no singer of its own.
          const auto earlier = [&](const SingerEntry& e) { return e.system < system; };
          if (std::any_of(entries.begin(), entries.end(), earlier)) {
            // Takes the first singer of that base name still without an abbreviation: after "Bass
            // I" and "Bass II", two bare "B." labels on the next system go to the first and then
            // the second.
            const auto open = std::find_if(entries.begin(), entries.end(), [&](const SingerEntry& e) {
              return earlier(e) && choir_numeral && e.abbreviation.empty() && singer_base_name(e.name) == w;
            });
            if (open != entries.end()) open->abbreviation = c->text;
            continue;
          }
          // The staff is stored so that the same name read twice beside one staff is not mistaken
          // for a second choir's.
          entries.push_back({w, system, "", c->conf, staff});
        } else if (found->system == system && choir_numeral) {
          // The same name again beside another staff of the system is the second choir's.
          if (found->staff != staff && w.size() >= 3 && w.ends_with(" I") && entry_named(w + "I") == entries.end())
            entries.push_back({w + "I", system, "", c->conf, staff});
        } else if (found->system < system && found->abbreviation.empty()) {
          found->abbreviation = c->text;
        }
      }
  }
  // All or nothing: with one singer too many or too few, pairing by position could shift each name
  // after the gap to the wrong part.
  if (entries.size() != group_ids.size()) return std::nullopt;
  PartNames names;
  for (std::size_t i = 0; i < entries.size(); ++i)
    names[group_ids[i]] = {choir_numeral ? singer_base_name(entries[i].name) : entries[i].name, entries[i].abbreviation,
                           entries[i].conf};
  return names;
}

// Tries the singer hand-out when the binding names a singer group, and otherwise names parts from
// the staff's position in its system. The ids after the group are named from the labels that are
// not singers.
PartNames bind_part_labels(const std::vector<OtherLine>& lines, const std::vector<StaffGeom>& staffs,
                           const PositionalBinding& b) {
  const std::size_t per_system = b.staffs_per_system;
  // per_system must not be zero because staff_places may divide by it.
  if (staffs.empty() || per_system == 0 || lines.empty() || b.ids.empty()) return {};
  const StaffPlaces places = staff_places(staffs.size(), b.staff_counts, per_system);
  const std::size_t c = b.first_ids.size();
  // A label below the named parts belongs to the part of several staves
  // those staves make (a piano's lower staff); with a part for every staff
  // of a system, each staff's label is its own part's.
  const bool parts_share_staves = b.ids.size() < per_system;
  const LabelStaff label_staff = [&](std::size_t staff) -> std::optional<std::size_t> {
    const std::size_t p = places.position[staff];
    // With three staffs to a system, one vocal staff and two parts, positions 1 and 2 share a
    // part: a label at staff 5, position 2, moves up by 2 - 1 to staff 4. With a part for each
    // staff, the label stays where it is.
    if (parts_share_staves && c < per_system && p > c && staff >= p - c) return staff - (p - c);
    return staff;
  };
  const std::vector<LabelCandidate> candidates = label_candidates(lines, staffs, label_staff, b.entries);

  const std::size_t start = b.singer_start, n = b.singer_size;
  // The size check keeps both slices below within `ids`.
  if (n != 0 && b.ids.size() >= start + n) {
    const std::vector<std::string> group(b.ids.begin() + static_cast<std::ptrdiff_t>(start),
                                         b.ids.begin() + static_cast<std::ptrdiff_t>(start + n));
    const std::vector<std::string> later(b.ids.begin() + static_cast<std::ptrdiff_t>(start + n), b.ids.end());
    std::vector<LabelCandidate> singers, others;
    for (const LabelCandidate& cand : candidates)
      (is_singer_label(cand, b.choir_numeral) ? singers : others).push_back(cand);
    std::optional<PartNames> handed = hand_out_singers(singers, places.system, group, false, b.choir_numeral);
    // The reading without divisi comes first; the divisi one is tried only when the number of
    // singers did not match.
    if (!handed && b.divisi_twins) handed = hand_out_singers(singers, places.system, group, true, b.choir_numeral);
    const StaffPart later_part = [&](std::size_t staff) -> std::optional<std::string> {
      const std::size_t p = places.position[staff];
      // Positions below the vocal staves have no later part, so a label there that is no singer
      // names nothing here.
      if (later.empty() || p < c) return std::nullopt;
      return spread_over_parts(later, p - c, per_system > c ? per_system - c : 0);
    };
    if (handed) {
      name_parts_by_staff(others, places.system, later_part, *handed);
      return *handed;
    }
    // After a failed hand-out the singer labels are left out and only the later parts are named.
    // Without later parts, control falls through to naming by position with all candidates.
    if (!later.empty()) {
      PartNames names;
      name_parts_by_staff(others, places.system, later_part, names);
      return names;
    }
  }
  PartNames names;
  name_parts_by_staff(
      candidates, places.system,
      [&](std::size_t staff) { return part_id_of_staff(places.position[staff], per_system, b.first_ids, b.ids); },
      names);
  return names;
}

// Disagreement needs a clear case: a staff with a sole part, that part in the hand-out, and a
// label of exactly one vocabulary name that differs. Whatever is less clear counts as agreement,
// and so does an empty group.
bool handout_agrees_with_voices(const PartNames& handout, const std::vector<LabelCandidate>& group,
                                const StaffPart& sole_part) {
  for (const LabelCandidate& c : group) {
    const std::optional<std::string> part = sole_part(c.staff);
    if (!part) continue;
    const auto named = handout.find(*part);
    if (named == handout.end()) continue;
    const std::optional<std::string> word = one_word(c.text);
    if (word && *word != named->second.name) return false;
  }
  return true;
}

PartNames bind_pitched_labels_by_voice(const std::vector<OtherLine>& lines, const std::vector<StaffGeom>& staffs,
                                       const std::vector<std::uint8_t>& one_line,
                                       const std::optional<std::vector<std::uint64_t>>& counts,
                                       const std::optional<VoiceMap>& voice_map, const PartMap& part_map,
                                       bool voice_handout) {
  const bool any_voice_part = std::any_of(part_map.voices.begin(), part_map.voices.end(),
                                          [](const std::vector<std::string>& v) { return !v.empty(); });
  if (!any_voice_part || staffs.empty()) return {};
  const std::vector<std::size_t> system = system_of_each_staff(staffs.size(), counts);
  const std::vector<std::optional<std::size_t>> slots = voice_label_slots(staffs, one_line, counts, voice_map);
  // Null stands for a staff without a slot or with a slot beyond the part map; the lambdas below
  // treat it as a staff without a voice.
  const auto voice_of = [&](std::size_t staff) -> const std::vector<std::string>* {
    if (staff >= slots.size() || !slots[staff] || *slots[staff] >= part_map.voices.size()) return nullptr;
    return &part_map.voices[*slots[staff]];
  };
  // One-line staves are refused, so a label beside one is dropped instead of passing to a
  // five-line neighbour.
  const std::vector<LabelCandidate> candidates = label_candidates(
      lines, staffs,
      [&](std::size_t staff) -> std::optional<std::size_t> {
        if (is_one_line(one_line, staff)) return std::nullopt;
        return staff;
      },
      std::nullopt);
  const StaffPart first_part = [&](std::size_t staff) -> std::optional<std::string> {
    const std::vector<std::string>* voice = voice_of(staff);
    if (!voice || voice->empty()) return std::nullopt;
    // When a voice holds several parts, its label goes to the first of them.
    return voice->front();
  };
  PartNames names;
  if (part_map.first_group.empty()) {
    name_parts_by_staff(candidates, system, first_part, names);
    return names;
  }
  const auto in_group = [&](const std::string& id) {
    return std::find(part_map.first_group.begin(), part_map.first_group.end(), id) != part_map.first_group.end();
  };
  std::vector<LabelCandidate> group, others;
  for (const LabelCandidate& c : candidates) {
    const std::vector<std::string>* voice = voice_of(c.staff);
    (voice && std::any_of(voice->begin(), voice->end(), in_group) ? group : others).push_back(c);
  }
  // Both readings are off here: a label is matched without divisi splitting and without choir
  // numerals.
  const std::optional<PartNames> handed = hand_out_singers(group, system, part_map.first_group, false, false);
  const StaffPart sole_part = [&](std::size_t staff) -> std::optional<std::string> {
    const std::vector<std::string>* voice = voice_of(staff);
    if (!voice || voice->size() != 1) return std::nullopt;
    return voice->front();
  };
  // The comparison with the voices is made only when voice_handout asks for it; otherwise a
  // matching number of singers is enough.
  const bool accepted = handed && (!voice_handout || handout_agrees_with_voices(*handed, group, sole_part));
  if (accepted) names = *handed;
  // After an accepted hand-out only the labels outside the group are used, and its names stay as
  // they are. After a refused one, the group's labels are bound by voice as well.
  name_parts_by_staff(accepted ? others : candidates, system, first_part, names);
  return names;
}

std::optional<std::size_t> head_label_over_line(const OtherLine& line, const std::vector<StaffGeom>& staffs,
                                                const std::vector<std::uint8_t>& one_line) {
  const PartsThresholds& t = parts_thresholds();
  // The right edge must pass the same slack that left_of_staff allows, so for one staff a line is
  // either beside it or over it, not both. The line must also lie above the staff's middle and
  // start near its left edge.
  return nearest_staff(line, staffs, [&](std::size_t i) {
    const StaffGeom& s = staffs[i];
    const double u = staff_unit_or_one(s);
    return is_one_line(one_line, i) && line.y < (s.top + s.bottom) / 2.0 &&
           line.x0 <= s.left + t.perc_head_label_units * u && line.x1 > s.left + t.part_barline_slack * u;
  });
}

std::optional<std::string> head_label_name(std::string_view text) {
  const std::vector<std::string> words = split_words(fold_text(text));
  std::size_t first = 0;
  // Skips words made only of digits, so "12 Snare Drum" is read from "snare" on; text of nothing
  // but numbers yields none.
  while (first < words.size() &&
         std::all_of(words[first].begin(), words[first].end(), [](char c) { return c >= '0' && c <= '9'; }))
    ++first;
  if (first == words.size()) return std::nullopt;
  // Tries the longest phrase first, so a name of two or three words wins over a shorter name it
  // begins with. At least one word is left here, so n starts at 1 or more and the loop ends when
  // it reaches 0.
  for (std::size_t n = std::min<std::size_t>(3, words.size() - first); n >= 1; --n) {
    const std::string phrase = join_words(
        {words.begin() + static_cast<std::ptrdiff_t>(first), words.begin() + static_cast<std::ptrdiff_t>(first + n)},
        " ");
    const std::vector<char32_t> points = code_points(phrase);
    // Phrases of fewer than three letters are passed over before the vocabulary is asked, so a
    // short abbreviation over a staff names no instrument.
    if (std::count_if(points.begin(), points.end(), is_letter) < 3) continue;
    const auto canon = part_canon_of(phrase);
    if (canon && !is_choir_singer(canon->first)) return canon->first;
  }
  return std::nullopt;
}

bool reads_as_printed_name(std::string_view text) {
  const std::vector<char32_t> points = code_points(text);
  auto at = std::find_if_not(points.begin(), points.end(), is_space);
  // Leading white space is skipped, but any other first character refuses the text: "II" passes,
  // "2 Solo" does not.
  if (at == points.end() || !is_letter(*at)) return false;
  return std::count_if(at, points.end(), is_letter) >= 2;
}

PrintedLabel printed_label_form(std::string_view text) {
  const std::vector<char32_t> points = code_points(trim_label_blanks(text));
  if (points.empty() || points.size() > kLongestPrintedLabel || !is_letter(points.front())) return PrintedLabel::none;
  const auto letters = std::count_if(points.begin(), points.end(), is_letter);
  const bool plain = std::all_of(points.begin(), points.end(), [](char32_t c) {
    return is_letter(c) || is_space(c) || (c >= U'0' && c <= U'9') || c == U'.' || c == U'-' || c == U'\'';
  });
  if (!plain) return PrintedLabel::none;
  const bool one_word = std::none_of(points.begin(), points.end(), is_space);
  // Tested before the name form, because "Tromb." also has two or more letters. It has six code
  // points and five letters, so it is an abbreviation; "Trombo." has six letters and counts as a
  // name.
  if (one_word && points.back() == U'.' && letters + 1 == static_cast<std::ptrdiff_t>(points.size()) &&
      letters <= kLongestAbbreviation)
    return PrintedLabel::abbreviation;
  return letters >= 2 ? PrintedLabel::name : PrintedLabel::none;
}

// Looks for a staff beside the line first, then for a one-line staff below it. Over a staff only a
// known instrument is accepted, while beside it unknown words may stand as printed.
StaffPartIds staff_part_ids(const std::vector<OtherLine>& lines, const std::vector<StaffGeom>& staffs,
                            const std::vector<std::uint8_t>& one_line, bool label_form) {
  StaffPartIds out;
  out.labels.resize(staffs.size());
  out.line_staff.resize(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const OtherLine& line = lines[i];
    if (!is_label_line(line, staffs)) continue;
    std::optional<std::size_t> staff =
        nearest_staff(line, staffs, [&](std::size_t k) { return left_of_staff(line, staffs[k]); });
    std::optional<std::string> head_name;
    if (!staff) {
      staff = head_label_over_line(line, staffs, one_line);
      if (!staff) continue;
      head_name = head_label_name(line.text);
      if (!head_name) continue;
    }
    // The nearest staff may be a five-line one; its label is not taken here and its line_staff
    // entry stays empty.
    if (!is_one_line(one_line, *staff)) continue;
    const std::string_view trimmed = trim_label_blanks(line.text);
    StaffLabel label{"", line.conf, true, i};
    if (head_name)
      label.name = *head_name;
    else if (const auto canon = part_canon_of(line.text))
      label.name = canon->first;
    else {
      label.name = std::string(trimmed);
      label.canonical = false;
    }
    if (label.name.empty()) continue;
    // Set before the label competes for the staff, so a line that loses to another label still
    // counts as taken and can be kept out of `remaining`.
    out.line_staff[i] = *staff;
    std::optional<StaffLabel>& held = out.labels[*staff];
    // Without label_form the first label in line order holds the staff, whether canonical or
    // printed.
    if (!label_form) {
      if (!held) held = std::move(label);
      continue;
    }
    if (label.canonical ? is_choir_singer(label.name) : !reads_as_printed_name(trimmed)) continue;
    // A canonical name replaces a printed one, but not the other way round, and between two of the
    // same kind the earlier line stays.
    if (!held || (!held->canonical && label.canonical)) held = std::move(label);
  }
  return out;
}

// Links each one-line staff to an unpitched part through a slot, then gives that part the label
// its staff took. Parts without a label do not appear in the result.
PartNames build_part_map(const std::vector<OtherLine>& lines, const std::vector<StaffGeom>& staffs,
                         const std::vector<std::uint8_t>& one_line,
                         const std::optional<std::vector<std::uint64_t>>& counts, const PartMap& part_map,
                         std::vector<OtherLine>& remaining, bool label_form,
                         const std::optional<UnpitchedSlotMap>& slot_map) {
  const StaffPartIds read = staff_part_ids(lines, staffs, one_line, label_form);
  const std::vector<std::size_t> system = system_of_each_staff(staffs.size(), counts);
  // Each one-line staff's unpitched part, through its slot.
  std::vector<std::optional<std::string>> part_of(staffs.size());
  std::size_t ordinal = 0;
  std::map<std::size_t, std::size_t> ordinal_in_system;
  for (std::size_t k = 0; k < staffs.size(); ++k) {
    if (!is_one_line(one_line, k)) continue;
    std::optional<std::size_t> slot;
    // A slot map is indexed by the staff's place among all one-line staves of the page; without
    // one, the place within its system is the slot. Two systems of two such staves give ordinals 0
    // 1 2 3 but slots 0 1 0 1.
    if (slot_map && !slot_map->empty()) {
      if (ordinal < slot_map->size()) slot = (*slot_map)[ordinal];
    } else {
      slot = ordinal_in_system[system[k]];
    }
    // Both counters advance even when no slot was found, so that later staves keep their places.
    ++ordinal;
    ++ordinal_in_system[system[k]];
    if (slot && *slot < part_map.unpitched.size()) part_of[k] = part_map.unpitched[*slot];
  }
  // `remaining` must not be the same vector as `lines`, which is still read after this clear. A
  // line whose staff has no part is handed back too.
  remaining.clear();
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (!read.line_staff[i] || !part_of[*read.line_staff[i]]) remaining.push_back(lines[i]);

  // The pointers refer to labels inside `read`, which lives until the function returns.
  std::vector<std::pair<std::string, const StaffLabel*>> pairs;
  for (std::size_t k = 0; k < staffs.size(); ++k)
    if (read.labels[k] && part_of[k]) pairs.emplace_back(*part_of[k], &*read.labels[k]);
  // Pairs were gathered by staff; sorting by line index lets the label that comes first among the
  // page lines name a part shared by several staves.
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const auto& a, const auto& b) { return a.second->line < b.second->line; });
  PartNames names;
  std::set<std::string> canonically_named;
  for (const auto& [id, label] : pairs) {
    const bool named = names.contains(id);
    // The first label names the part. With label_form, the first canonical one may still replace a
    // printed name, and after that the name is fixed.
    if (!named || (label_form && label->canonical && !canonically_named.contains(id))) {
      names[id] = {label->name, "", label->conf};
      if (label->canonical) canonically_named.insert(id);
    }
  }
  return names;
}

}  // namespace kyv::pipeline::page_text
