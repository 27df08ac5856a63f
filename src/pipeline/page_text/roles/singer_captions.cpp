/*
 * Turns recognised text lines near staves into captions that name singers or a stage role, and
 * names a staff after a role when the page's captions agree. name_staffs_by_singer filters the
 * lines, files each survivor under the nearest staff and reads it through singers_of_caption, with
 * a role as the fallback. Given the whole page's lines, it then merges pairs of labels printed
 * above and below one staff. name_staffs drops narration first, runs the same reading without that
 * merge, and compares the roles by their place in the system.
 */
#include "pipeline/page_text/roles/singer_captions.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>

#include "core/utf8.hpp"
#include "pipeline/page_text/roles/part_vocabulary.hpp"
#include "pipeline/page_text/roles/staff_labels.hpp"
#include "pipeline/page_text/base/text_primitives.hpp"
#include "pipeline/page_text/base/text_trim.hpp"
#include "pipeline/page_text/base/thresholds.hpp"

namespace kyv::pipeline::page_text {
namespace {

// The UTF-8 sequences of a text; a truncated sequence is one byte.
std::vector<std::string_view> characters(std::string_view text) {
  // The views point into `text`, which must outlive them. Each step is the length the decoder
  // reports, so the next view starts where the last one ended.
  std::vector<std::string_view> out;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n =
        core::decode_utf8(text, i, core::Utf8Policy::lenient,
                          {.four_byte_leads = core::FourByteLeads::f0_up, .continuations_checked = true})
            .length;
    out.push_back(text.substr(i, n));
    i += n;
  }
  return out;
}

std::string folded_caption(std::string_view text) { return trim_trailing_junk(fold_text(text)); }

// Singer index of an initial, Latin or Cyrillic.
std::optional<std::size_t> singer_of_initial(std::string_view c) {
  // The keys are lower case, so a capital finds nothing here and callers pass characters of the
  // folded caption. Latin "c" shares index 0 with the Cyrillic letter of the same shape, so either
  // reading finds the same singer.
  static const std::pair<std::string_view, std::size_t> kInitials[] = {
      {"s", 0}, {"\u0441", 0}, {"c", 0}, {"a", 1}, {"\u0430", 1}, {"t", 2}, {"\u0442", 2}, {"b", 3}, {"\u0431", 3}};
  for (const auto& [initial, singer] : kInitials)
    if (initial == c) return singer;
  return std::nullopt;
}

// An ASCII capital, or Ё or А to Я.
bool has_capital(std::string_view text) {
  // Works on bytes: in UTF-8 the Cyrillic capitals are 0xD0 followed by 0x81 or by 0x90 to 0xAF.
  // Continuation bytes are 0x80 or above, so none can pass for an ASCII capital.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 'A' && c <= 'Z') return true;
    if (c == 0xD0 && i + 1 < text.size()) {
      const auto d = static_cast<unsigned char>(text[i + 1]);
      if (d == 0x81 || (d >= 0x90 && d <= 0xAF)) return true;
    }
  }
  return false;
}

// Ranks must strictly rise, so a repeated singer fails just as a swapped pair does. A list of one
// singer or none counts as ordered.
bool in_score_order(const std::vector<std::string>& singers) {
  for (std::size_t k = 1; k < singers.size(); ++k)
    if (singer_rank(singers[k - 1]) >= singer_rank(singers[k])) return false;
  return true;
}

// Any sequence of two or more bytes counts as a letter, which lets Cyrillic through without a
// table. Digits and ASCII punctuation alone do not.
bool has_letter_character(std::string_view folded) {
  for (const std::string_view c : characters(folded))
    if (c.size() >= 2 || (c[0] >= 'a' && c[0] <= 'z') || (c[0] >= 'A' && c[0] <= 'Z')) return true;
  return false;
}

// Stable, so captions with the same staff and x keep the order in which they were added.
void sort_captions(std::vector<SingerCaption>& captions) {
  std::stable_sort(captions.begin(), captions.end(), [](const SingerCaption& a, const SingerCaption& b) {
    return a.staff != b.staff ? a.staff < b.staff : a.x < b.x;
  });
}

// A one-singer label of the page filed under a staff, above or below it.
struct StackLabel {
  const OtherLine* line = nullptr;
  std::string singer;
  bool above = false;
};

// The entries point into `all_lines`, so that vector must stay alive and unchanged while they are
// in use. A label that names several parts, or a part that is not a singer, is left out.
std::vector<std::vector<StackLabel>> stack_labels(const std::vector<OtherLine>& all_lines,
                                                  const std::vector<StaffGeom>& geoms) {
  const PartsThresholds& t = parts_thresholds();
  std::vector<std::vector<StackLabel>> out(geoms.size());
  for (const OtherLine& l : all_lines) {
    if (l.role != Role::part_label || l.conf < t.part_label_min_conf) continue;
    std::vector<std::string> names = part_name_words(l.text, false);
    if (names.size() != 1 || !is_singer_name(names[0])) continue;
    // Text within the lines of any staff cannot be half of a stack. With it gone, a label that is
    // not above its staff is below it, which is how join_stacks reads a false `above`.
    if (std::any_of(geoms.begin(), geoms.end(), [&](const StaffGeom& g) { return inside_staff_lines(g, l.y); }))
      continue;
    const auto staff = nearest_staff_within_reach(geoms, l.y, every_staff);
    if (!staff) continue;
    out[*staff].push_back({&l, std::move(names[0]), l.y < geoms[*staff].top});
  }
  return out;
}

// Pairs each label above a staff with the first label below it that names another singer and lies
// under it. With a unit of 10, "Soprano" at x 100 to 160 above and "Alto" at 105 to 140 below
// overlap, so they become one caption at x 100 with the upper singer first.
void join_stacks(std::vector<SingerCaption>& captions, const std::vector<OtherLine>& all_lines,
                 const std::vector<StaffGeom>& geoms) {
  const std::vector<std::vector<StackLabel>> labels = stack_labels(all_lines, geoms);
  for (std::size_t s = 0; s < labels.size(); ++s) {
    const double u = staff_unit_or_one(geoms[s]);
    for (const StackLabel& r : labels[s]) {
      if (!r.above) continue;
      const auto p = std::find_if(labels[s].begin(), labels[s].end(), [&](const StackLabel& q) {
        const bool overlap = r.line->x1 >= q.line->x0 && r.line->x0 <= q.line->x1;
        return !q.above && q.singer != r.singer && (overlap || std::abs(q.line->x0 - r.line->x0) <= 2 * u);
      });
      if (p == labels[s].end()) continue;
      const double left = std::min(r.line->x0, p->line->x0), right = std::max(r.line->x1, p->line->x1);
      // The halves may already be listed as captions of their own and would contradict the pair.
      // Captions of two or more singers stay, so a stack joined earlier in this loop survives.
      std::erase_if(captions, [&](const SingerCaption& c) {
        return c.staff == s && c.singers.size() == 1 && c.role.empty() && c.x >= left - 2 * u && c.x <= right;
      });
      SingerCaption joined;
      joined.staff = s;
      joined.x = left;
      joined.singers = {r.singer, p->singer};
      joined.named = true;
      joined.text = std::string(trim_label_blanks(r.line->text)) + " " + std::string(trim_label_blanks(p->line->text));
      joined.conf = std::min(r.line->conf, p->line->conf);
      captions.push_back(std::move(joined));
    }
  }
}

}  // namespace

// Tries all voices, then initials, then full names. The result is nullopt or a list with at least
// one singer, never an empty list.
std::optional<std::vector<std::string>> singers_of_caption(std::string_view text, bool capitals) {
  const std::string folded = folded_caption(text);
  if (folded.empty()) return std::nullopt;
  if (is_all_voices(folded)) return std::vector<std::string>{kSingers[0], kSingers[1], kSingers[2], kSingers[3]};

  const PartsThresholds& t = parts_thresholds();
  std::vector<std::string_view> initials;
  for (const std::string_view c : characters(folded))
    if (!(c.size() == 1 && is_ascii_blank(static_cast<unsigned char>(c[0])))) initials.push_back(c);
  if (initials.size() >= t.caption_initials_min && initials.size() <= t.caption_initials_max) {
    std::vector<std::string> singers;
    bool maps = true;
    // Each initial must map to a singer not yet taken: "S A" gives indexes 0 and 1, while "SC"
    // gives 0 twice. A failure here only ends the reading by initials, and the text goes on to the
    // names below.
    for (const std::string_view c : initials) {
      const auto k = singer_of_initial(c);
      if (!k || std::find(singers.begin(), singers.end(), kSingers[*k]) != singers.end()) {
        maps = false;
        break;
      }
      singers.emplace_back(kSingers[*k]);
    }
    if (maps) {
      // Looks at the printed text, because the initials were matched on the folded one. Lower-case
      // letters are refused outright rather than tried as names, so a small word such as "at" does
      // not become two singers.
      if (capitals && !has_capital(text)) return std::nullopt;
      return singers;
    }
  }

  const std::vector<std::string> names = part_name_words(text, false);
  if (names.empty()) return std::nullopt;
  std::vector<std::string> singers;
  // One name that is not a singer's rejects the whole caption. A repeated name is merely dropped,
  // unlike a repeated initial.
  for (const std::string& name : names) {
    if (!is_singer_name(name)) return std::nullopt;
    if (std::find(singers.begin(), singers.end(), name) == singers.end()) singers.push_back(name);
  }
  return singers;
}

std::vector<SingerCaption> name_staffs_by_singer(const std::vector<OtherLine>& lines,
                                                 const std::vector<StaffGeom>& geoms,
                                                 const std::optional<std::vector<std::uint8_t>>& no_role,
                                                 const std::optional<std::vector<OtherLine>>& all_lines,
                                                 bool capitals) {
  const PartsThresholds& t = parts_thresholds();
  std::vector<SingerCaption> captions;
  for (const OtherLine& l : lines) {
    if (l.role == Role::lyric || l.role == Role::dynamic || l.role == Role::tempo || l.role == Role::chord) continue;
    if (l.conf < t.part_label_min_conf) continue;
    const std::string folded = folded_caption(l.text);
    if (!has_letter_character(folded)) continue;
    // The staff must begin left of the caption by more than the barline slack. Text that starts in
    // the margin labels the staff and does not hold from some x onwards.
    const auto staff = nearest_staff_within_reach(geoms, l.y, [&](std::size_t i) {
      return geoms[i].left + t.part_barline_slack * staff_unit_or_one(geoms[i]) < l.x0;
    });
    if (!staff) continue;
    SingerCaption c;
    c.staff = *staff;
    c.x = l.x0;
    c.text = std::string(trim_label_blanks(l.text));
    c.conf = l.conf;
    if (auto singers = singers_of_caption(c.text, capitals); singers && !singers->empty()) {
      c.singers = std::move(*singers);
      // An all-voices caption lists its singers but singles out nobody, so it stays unnamed.
      c.named = !is_all_voices(folded);
    }
    // A mask shorter than the staff list forbids nothing past its end.
    const bool forbidden = no_role && *staff < no_role->size() && (*no_role)[*staff] != 0;
    if (c.singers.empty() && !forbidden)
      if (auto role = role_canon_of(c.text)) {
        c.role = std::move(*role);
        c.named = true;
      }
    // A caption that gave neither singers nor a role is kept as well, with its text and `named`
    // false.
    captions.push_back(std::move(c));
  }
  sort_captions(captions);
  if (!all_lines) return captions;

  // Runs before join_stacks, so a stack joined afterwards keeps its singers from top to bottom as
  // printed.
  for (SingerCaption& c : captions)
    if (c.singers.size() >= 2 && !in_score_order(c.singers)) {
      c.singers.clear();
      c.named = false;
    }
  join_stacks(captions, *all_lines, geoms);
  // The joined captions were appended at the end, so the order has to be restored.
  sort_captions(captions);
  return captions;
}

std::vector<std::optional<std::string>> name_staffs(const std::vector<OtherLine>& lines,
                                                    const std::vector<StaffGeom>& geoms,
                                                    const std::optional<std::vector<std::uint8_t>>& no_role,
                                                    const std::vector<StaffPlace>& places) {
  const PartsThresholds& t = parts_thresholds();
  const double e = geoms.empty() ? 1.0 : staff_unit_or_one(geoms.front());
  std::vector<bool> prose(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i)
    prose[i] = split_words(fold_text(trim_label_blanks(lines[i].text))).size() >= t.role_prose_words;
  std::vector<OtherLine> kept;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // A line is dropped for a prose line beside it, not for being prose itself, so a long line
    // alone in its row stays.
    bool narration = false;
    for (std::size_t j = 0; j < lines.size() && !narration; ++j)
      narration = j != i && prose[j] && std::abs(lines[j].y - lines[i].y) <= e * t.role_prose_row_units;
    if (!narration) kept.push_back(lines[i]);
  }

  using Place = std::pair<std::uint64_t, std::uint64_t>;
  // Two indexes of the same captions, by place and by role. A role over the top staff of two
  // four-stave systems has the single place (4, 0) and names both staves; one more caption of it
  // at (4, 1) gives it two places, and it names none.
  std::map<Place, std::set<std::string>> roles_at;
  std::map<std::string, std::set<Place>> places_of;
  std::vector<std::pair<std::size_t, const SingerCaption*>> named;
  const std::vector<SingerCaption> captions = name_staffs_by_singer(kept, geoms, no_role, std::nullopt, true);
  for (const SingerCaption& c : captions) {
    if (c.role.empty() || c.staff >= places.size() || !places[c.staff].valid) continue;
    const Place place{places[c.staff].count, places[c.staff].index};
    roles_at[place].insert(c.role);
    places_of[c.role].insert(place);
    named.emplace_back(c.staff, &c);
  }
  std::vector<std::optional<std::string>> names(geoms.size());
  // A staff without a role caption of its own stays unnamed, even when the same place in another
  // system has a name.
  for (const auto& [staff, c] : named) {
    const Place place{places[staff].count, places[staff].index};
    if (roles_at[place].size() == 1 && places_of[c->role].size() == 1 && staff < names.size()) names[staff] = c->role;
  }
  return names;
}

}  // namespace kyv::pipeline::page_text
