/*
 * Turns the lyric crops read off a page into syllables and writes them under the notes of its
 * MusicXML. Crops that look like noise, chord marks or misread note heads are dropped, the rest
 * are joined by rows lifted from the page's other lines, and the crops of a staff are split into
 * verse rows held in UnderlayRows. Binding first tries to match parts to the staves of their voice
 * tracks and falls back to the k-th staff of the systems. Both routes fill one LyricMap, written
 * once at the end. Rows and columns are indexed by page staff throughout.
 */
#include "pipeline/page_text/lyrics/underlay.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <numeric>
#include <optional>
#include <utility>

#include "pipeline/page_text/roles/chord_rows.hpp"
#include "image/components.hpp"
#include "pipeline/page_text/lyrics/lifted_rows.hpp"
#include "pipeline/page_text/words/lyric_text.hpp"
#include "pipeline/page_text/words/midword_caps.hpp"
#include "pipeline/page_text/words/script_twins.hpp"
#include "pipeline/page_text/marks/placement.hpp"
#include "pipeline/page_text/roles/role_facts.hpp"
#include "pipeline/page_text/lyrics/syllable_align.hpp"
#include "pipeline/page_text/base/text_primitives.hpp"
#include "pipeline/page_text/base/thresholds.hpp"
#include "pipeline/page_text/words/token_splits.hpp"
#include "pipeline/page_text/lyrics/verse_rows.hpp"
#include "pipeline/page_text/base/vocal_staves.hpp"
#include "score/document.hpp"
#include "staff/base/records.hpp"

namespace kyv::pipeline::page_text {

using image::connected_components;
using image::MaskComponent;

namespace mx = score::musicxml_model;

namespace {

// Covers Greek, the CJK ideographs, kana, Hangul and the half-width and full-width forms of
// letters. The katakana middle dot 0x30FB is left out of the range, so a crop holding that dot is
// not condemned by it.
bool of_no_page_script(std::uint32_t cp) {
  return (cp >= 0x370 && cp <= 0x3FF) || (cp >= 0x3400 && cp <= 0x4DBF) || (cp >= 0x4E00 && cp <= 0x9FFF) ||
         (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0x20000 && cp <= 0x2FA1F) ||
         (cp >= 0x3040 && cp <= 0x30FF && cp != 0x30FB) || (cp >= 0x3130 && cp <= 0x318F) ||
         (cp >= 0xAC00 && cp <= 0xD7AF) || (cp >= 0xFF66 && cp <= 0xFF9F) || (cp >= 0xFF21 && cp <= 0xFF3A) ||
         (cp >= 0xFF41 && cp <= 0xFF5A);
}

bool is_alnum(std::uint32_t cp) { return lyric_text::is_letter_or_digit(static_cast<char32_t>(cp)); }

}  // namespace

// Characters other than letters and digits are ignored, so "o." passes like "o". Written as a
// negation, the height test also turns away a NaN height.
bool is_head_letter(std::string_view text, const StaffGeom& staff, double x, double y, double h) {
  if (!(h > 0.0)) return false;
  std::optional<std::uint32_t> only;
  std::size_t alnum = 0;
  for (const std::uint32_t cp : utf8_code_points(text))
    if (is_alnum(cp)) {
      ++alnum;
      only = cp;
    }
  // Exactly one letter or digit has to be found before the next line reads the optional, which is
  // empty for a text without any.
  if (alnum != 1) return false;
  if (*only != '0' && *only != 'O' && *only != 'o' && *only != 0x41E && *only != 0x43E) return false;
  const double u = staff.unit;
  if (!(u > 0.0) || x < staff.left - u || x > staff.right + u) return false;
  // The distance is zero inside the staff band. With top 100, bottom 140 and unit 10, a crop at y
  // 150 stands 10 pixels, or one unit, outside.
  const double outside = y < staff.top ? staff.top - y : (y > staff.bottom ? y - staff.bottom : 0.0);
  return outside <= bind_thresholds().staff_edge_reach * u;
}

namespace {

// "Am7", "F#": a chord name as printed, capitalised.
bool capitalised_chord(std::string_view t) {
  // The empty test must come first because t[0] is read right after it. A lower-case root fails
  // here, so "am" is not taken for a chord.
  if (t.empty() || t[0] < 'A' || t[0] > 'G') return false;
  const std::string_view rest = t.substr(1);
  // A root and its accidental alone ("F#", "Bb", "E♭") is no chord name of
  // the rows' vocabulary but is one printed over a staff.
  if (rest == "#" || rest == "b" || rest == "\u266f" || rest == "\u266d") return true;
  return is_chord_name(t);
}

// "6", "4 3", "#6", "6/4": digits with accidentals, no letter but a flat.
bool is_figure(std::string_view t) {
  bool digit = false;
  for (const char c : t) {
    if (c >= '0' && c <= '9')
      digit = true;
    else if (c != '#' && c != 'b' && c != '+' && c != '/' && c != ' ')
      return false;
  }
  // At least one digit is required, so a lone "#", "b" or "/" is no figure, and neither is an
  // empty text.
  return digit;
}

}  // namespace

bool reads_as_mark(std::string_view text) {
  const std::string_view t = trim_text(text);
  if (t.empty()) return false;
  if (capitalised_chord(t) || is_figure(t)) return true;
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  // The test works on bytes and ASCII letters, so a single Cyrillic letter, two bytes in UTF-8,
  // does not match here.
  if (letter(t[0]) && (t.size() == 1 || (t.size() == 2 && t[1] == '.'))) return true;  // "M", "M."
  // German note names: a to h, sharpened with "is", flattened with "es" or "s".
  if (t.size() >= 2 && t.size() <= 5 && t[0] >= 'a' && t[0] <= 'h') {
    // The root is cut off and the rest must match whole: "gis" leaves "is", "es" leaves "s" and
    // "eses" leaves "ses", which is not in the list. Short words such as "as" pass too, and
    // is_mark_crop therefore applies this test only over the staff.
    const std::string_view tail = t.substr(1);
    return tail == "is" || tail == "es" || tail == "s" || tail == "isis" || tail == "eses";
  }
  return false;
}

bool is_mark_crop(std::string_view text, double y, const StaffGeom& staff, std::optional<double> next_top) {
  // Vertical positions grow downwards, so a smaller y is higher on the page. Over the staff the
  // wider test decides alone.
  if (y < staff.top) return reads_as_mark(text);
  // Between systems only what no verse prints: a chord name or a figure.
  const std::string_view t = trim_text(text);
  // With the staff's bottom at 200 and the next top at 300, a crop at 260 is 40 from the next
  // staff and 60 from its own, so a chord name there is a mark. At 250 the distances tie and the
  // crop stays a lyric. Without a next staff nothing below is a mark.
  return next_top && *next_top - y < y - staff.bottom && (capitalised_chord(t) || is_figure(t));
}

// The order of the tests matters: dashes are spared first, a foreign script condemns a crop
// however sure the reading is, and the tests for thin readings apply only below the confidence
// threshold.
bool is_junk_crop(std::string_view text, bool cyrillic, double conf, double crop_top, double staff_top,
                  double staff_bottom) {
  // A dash holds no letters, so an unsure one would otherwise fall to the letter count below.
  if (is_dash_token(text)) return false;
  const std::vector<std::uint32_t> cps = utf8_code_points(text);
  for (const std::uint32_t cp : cps) {
    if (of_no_page_script(cp)) return true;
    // One letter of the wrong alphabet is enough. For Cyrillic pages the caller respells Latin
    // look-alikes beforehand, or mixed readings would be lost here.
    if (cyrillic ? is_latin_letter(cp) : is_cyrillic_letter(cp)) return true;
  }
  if (conf >= bind_thresholds().junk_crop_conf) return false;
  std::size_t letters = 0;
  bool vowel = false;
  for (const std::uint32_t cp : cps) {
    if (cyrillic ? is_cyrillic_letter(cp) : is_latin_letter(cp)) ++letters;
    if (is_vowel(static_cast<char32_t>(cp), cyrillic)) vowel = true;
  }
  if (letters == 0) return true;
  // A single vowel can be a whole syllable and survives this line, while a lone consonant does
  // not.
  if (letters == 1 && !vowel) return true;
  // What is left is an unsure crop with enough letters. It is dropped only when its upper edge
  // lies strictly between the staff's top and bottom, where notation is printed.
  return crop_top > staff_top && crop_top < staff_bottom;
}

namespace {

struct HeadCentre {
  double x = 0.0, y = 0.0;
};

// Finds the centre of mass of the connected blobs in the note head mask, in pixels. An empty mask
// or a page without staves gives no centres, and on_head then matches nothing.
std::vector<HeadCentre> head_centres(const Array2<std::uint8_t>& mask, const PageShape& shape) {
  std::vector<HeadCentre> out;
  if (mask.rows == 0 || mask.cols == 0 || shape.staffs.empty()) return out;
  const double u0 = shape.staffs[0].unit;
  // Smaller blobs are taken for specks. A unit of 10 asks for 15 pixels, while a unit of 4 would
  // give 2.4 and is raised to 4. The first staff's unit serves for the whole page.
  const double least = std::max(0.15 * u0 * u0, 4.0);
  for (const MaskComponent& c : connected_components(mask))
    if (c.area > 0 && c.area >= least)
      out.push_back({static_cast<double>(c.sum_x) / c.area, static_cast<double>(c.sum_y) / c.area});
  return out;
}

// A crop of one or two letters or digits, none a vowel, centred on a head.
bool on_head(const StaffToken& crop, bool cyrillic, const std::vector<HeadCentre>& heads) {
  std::size_t n = 0, alnum = 0;
  for (const std::uint32_t cp : utf8_code_points(crop.text)) {
    ++n;
    if (!is_alnum(cp)) continue;
    // A vowel ends the test at once, since such a crop may be a sung syllable. A misread "o" is
    // therefore left to is_head_letter.
    if (is_vowel(static_cast<char32_t>(cp), cyrillic)) return false;
    ++alnum;
  }
  if (alnum < 1 || alnum > 2 || heads.empty()) return false;
  // A crop without a width gets one estimated from its text, 0.6 of its height per code point. Two
  // characters at height 20 give 24, so a head matches within 12 pixels sideways and 10 up or
  // down.
  const double w = crop.w > 0.0 ? crop.w : static_cast<double>(n) * 0.6 * crop.h;
  return std::any_of(heads.begin(), heads.end(), [&](const HeadCentre& c) {
    return std::abs(c.x - crop.x) <= w / 2.0 && std::abs(c.y - crop.y) <= crop.h / 2.0;
  });
}

// Must hold before a crop's staff number is used as an index into the page's staves.
bool valid_staff(const StaffToken& crop, const PageShape& shape) { return crop.staff < shape.staffs.size(); }

}  // namespace

namespace {

// The crops lifted from the page's other lines join the page's own, sorted
// by staff, x and text; then the flags mark the lifted ones instead.
void lift_rows_into(std::vector<StaffToken>& crops, std::vector<bool>& flags, const PageTextResult& result,
                    const PageShape& shape, std::uint64_t staffs_per_system, bool fused, bool second_row_needs_song) {
  std::vector<StaffToken> speakers;
  for (const StaffToken& t : result.staffs)
    if (t.role == TextRole::speaker_label) speakers.push_back(t);
  std::vector<StaffToken> lifted =
      lift_other_rows(crops, speakers, result.other, shape.staffs, staffs_per_system, fused, second_row_needs_song);
  // With nothing lifted, the crops keep their order and the flags the caller set, which then stand
  // for distance below the staff instead.
  if (lifted.empty()) return;
  std::vector<std::pair<StaffToken, bool>> all;
  for (StaffToken& t : crops) all.emplace_back(std::move(t), false);
  for (StaffToken& t : lifted) all.emplace_back(std::move(t), true);
  // The pairs carry each flag along with its crop through the sort. Because the sort is stable and
  // the page's own crops were added first, they stay ahead of lifted ones that tie on staff, x and
  // text.
  std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
    if (a.first.staff != b.first.staff) return a.first.staff < b.first.staff;
    if (a.first.x != b.first.x) return a.first.x < b.first.x;
    return a.first.text < b.first.text;
  });
  crops.clear();
  flags.clear();
  for (auto& [t, was_lifted] : all) {
    crops.push_back(std::move(t));
    flags.push_back(was_lifted);
  }
}

}  // namespace

// Works in fixed stages: filter the crops, learn the system layout, add lifted rows, take out
// speaker labels, then build rows staff by staff. The crops and their flags are parallel lists and
// must be filtered or reordered together.
UnderlayRows build_underlay_rows(const config::PageTextOptions& options, const config::PageTextDiagnostics& diagnostics,
                                 const PageTextResult& result, const Array2<std::uint8_t>& notehead_mask,
                                 const PageShape& shape, const Lexicon* lexicon, std::size_t parts,
                                 std::int64_t first_part_staves) {
  UnderlayRows out;
  // Without a lexicon the page is treated as Latin script, so Cyrillic letters would mark a crop
  // as junk.
  const bool cyrillic = lexicon && lexicon->lang == "ru";
  const std::vector<HeadCentre> heads =
      options.lyric_on_head ? head_centres(notehead_mask, shape) : std::vector<HeadCentre>{};

  std::vector<StaffToken> crops;
  // Taken by copy because the text may be respelt below while the result stays as it was.
  for (StaffToken t : result.staffs) {
    if (t.role != TextRole::lyric) continue;
    // A Cyrillic recogniser's Latin letters of the same look, which the
    // junk test below would drop the syllable for.
    if (cyrillic) t.text = cyrillic_lookalikes_spelt(t.text);
    if (options.lyric_on_head && on_head(t, cyrillic, heads)) continue;
    // The tests inside need the staff's geometry. A crop whose staff number is out of range skips
    // them and is kept at this stage, though the loop over staves further down never picks it up.
    if (valid_staff(t, shape)) {
      const StaffGeom& g = shape.staffs[t.staff];
      if (options.lyric_staff_edge && is_head_letter(t.text, g, t.x, t.y, t.h)) continue;
      if (is_junk_crop(t.text, cyrillic, t.conf, t.y - t.h / 2.0, g.top, g.bottom)) continue;
      // The staff below is the next one on the page, even if it belongs to another system. The
      // last staff has none.
      const std::optional<double> next_top =
          t.staff + 1 < shape.staffs.size() ? std::optional<double>(shape.staffs[t.staff + 1].top) : std::nullopt;
      if (is_mark_crop(t.text, t.y, g, next_top)) continue;
    }
    crops.push_back(t);
  }

  std::vector<double> tops;
  for (const StaffGeom& g : shape.staffs) tops.push_back(g.top);
  std::optional<std::vector<std::uint64_t>> counts;
  // An empty list is handed on as no counts at all, not as a page with zero systems.
  if (!shape.page_staffs_per_system.empty()) counts = shape.page_staffs_per_system;
  const SystemsLayout layout = systems_and_staffs_per_system(shape.staffs.size(), tops, counts);
  // Held at 1 or more because the binding by system pattern uses this number as its step from one
  // system to the next.
  out.staffs_per_system = std::max<std::uint64_t>(layout.staffs_per_system, 1);
  out.systems = layout.systems;
  // One part written on two staves, standing on systems of two staves: both staves then belong to
  // that part and are bound from its first and second staff.
  out.fused = out.staffs_per_system == 2 && parts == 1 && first_part_staves == 2;

  // Written before lifting, so the sweep sees the filtered crops and the untouched other lines
  // side by side.
  if (!diagnostics.underlay_sweep.empty())
    write_underlay_sweep(diagnostics.underlay_sweep, crops, result.other, shape.staffs, out.staffs_per_system,
                         out.fused);

  std::vector<bool> flags(crops.size());
  // Marks crops far below their staff. With the bottom at 200 and a unit of 10, that means y
  // beyond 280. If any row is lifted next, these marks are replaced.
  for (std::size_t i = 0; i < crops.size(); ++i)
    flags[i] = valid_staff(crops[i], shape) &&
               crops[i].y > shape.staffs[crops[i].staff].bottom + 8.0 * shape.staffs[crops[i].staff].unit;
  lift_rows_into(crops, flags, result, shape, out.staffs_per_system, out.fused, options.second_row_needs_song);

  // Has to follow the lifting so that lifted crops are checked for labels as well. The block after
  // it then drops the labels from both parallel lists.
  mark_speaker_labels(crops, shape);
  {
    std::vector<StaffToken> kept;
    std::vector<bool> kept_flags;
    for (std::size_t i = 0; i < crops.size(); ++i)
      if (crops[i].role != TextRole::speaker_label) {
        kept.push_back(crops[i]);
        kept_flags.push_back(flags[i]);
      }
    crops = std::move(kept);
    flags = std::move(kept_flags);
  }

  out.columns = notehead_columns_by_staff(notehead_mask, shape.staffs);
  out.column_xs = column_xs_by_staff(out.columns);
  // Sized for the whole page, so staves without words keep an empty entry and the staff number
  // stays a valid index.
  out.rows.resize(shape.staffs.size());
  out.over.resize(shape.staffs.size());

  const SplitThresholds& split = split_thresholds();
  const std::uint64_t row_min = options.row_over_other ? split.over_word_row_min : lyric_thresholds().verse_row_min;
  for (std::size_t s = 0; s < shape.staffs.size(); ++s) {
    const StaffGeom& g = shape.staffs[s];
    // A tiny floor keeps the unit positive for the row building that receives it.
    const double u = std::max(g.unit, 1e-6);
    std::vector<StaffToken> staff_crops;
    std::vector<bool> staff_flags, over;
    for (std::size_t i = 0; i < crops.size(); ++i)
      if (crops[i].staff == s) {
        staff_crops.push_back(crops[i]);
        staff_flags.push_back(flags[i]);
        // A crop counts as over the staff only when its centre clears the top line by the
        // threshold, measured in staff units.
        over.push_back(options.row_over_staff && g.top - u * split.over_staff_clear > crops[i].y);
      }
    // Too few crops do not make a row. The marks are then cleared for the whole staff and those
    // crops are treated like the others.
    if (static_cast<std::uint64_t>(std::count(over.begin(), over.end(), true)) < row_min)
      std::fill(over.begin(), over.end(), false);
    // Crops of an over-staff row get the same flag as lifted ones, which is how verse_rows is told
    // about them.
    for (std::size_t i = 0; i < over.size(); ++i)
      if (over[i]) staff_flags[i] = true;
    // This check must precede the search for the highest row number, which would dereference the
    // end of an empty list.
    if (staff_crops.empty()) continue;

    const std::vector<std::size_t> row_of = verse_rows(staff_crops, staff_flags, u);
    // Row numbers start at 0, so the highest one plus one is the count: numbers 0, 0, 1, 2 give
    // three rows.
    const std::size_t row_count = *std::max_element(row_of.begin(), row_of.end()) + 1;
    const std::vector<double> staff_columns = s < out.column_xs.size() ? out.column_xs[s] : std::vector<double>{};
    for (std::size_t r = 0; r < row_count; ++r) {
      std::vector<StaffToken> row_crops;
      std::size_t over_count = 0;
      for (std::size_t i = 0; i < staff_crops.size(); ++i)
        if (row_of[i] == r) {
          row_crops.push_back(staff_crops[i]);
          over_count += over[i] ? 1 : 0;
        }
      std::vector<UnderlaySyllable> syllables = row_syllables(options, diagnostics, row_crops, lexicon, &out.column_xs);
      std::vector<std::string> texts;
      for (const UnderlaySyllable& y : syllables) texts.push_back(y.text);
      // Worked out over the whole row at once, since a syllable's place in its word depends on its
      // neighbours. Text and syllabic value are both taken back, by index.
      const std::vector<SyllabicPair> pairs = syllabic_values(texts);
      for (std::size_t i = 0; i < syllables.size() && i < pairs.size(); ++i) {
        syllables[i].text = pairs[i].text;
        syllables[i].syllabic = pairs[i].syllabic;
      }
      if (options.midword_case && syllables.size() >= 2)
        for (std::size_t i = 1; i < syllables.size(); ++i) {
          // The loop runs left to right, so this is the neighbour's text after its own capitals
          // were lowered. The first syllable has no neighbour and is left alone.
          const std::string& before = syllables[i - 1].text;
          // This variant is tried first, and when it changes the text the single-capital one is
          // skipped. It has no effect unless midword_case is on too.
          if (options.midword_caps)
            if (auto fixed = lower_midword_caps(before, syllables[i].text, syllables[i].syllabic)) {
              syllables[i].text = std::move(*fixed);
              continue;
            }
          if (auto fixed = lower_midword_capital(before, syllables[i].text, syllables[i].syllabic))
            syllables[i].text = std::move(*fixed);
        }
      // Sorting comes after the word and capital steps, which rely on the order row_syllables
      // gave. Syllables with equal x keep that order.
      std::stable_sort(syllables.begin(), syllables.end(),
                       [](const UnderlaySyllable& a, const UnderlaySyllable& b) { return a.x < b.x; });
      std::optional<std::vector<UnderlaySyllable>> kept =
          recited_line_row(syllables, staff_columns, options.underlay_prose, options.recited_line, u, g.right);
      // A rejected row adds nothing to either list, so rows and over stay in step. A row that is
      // kept but empty still takes its place in both.
      if (!kept) continue;
      if (!kept->empty()) out.any_syllable = true;
      // The row counts as over the staff when more than half its crops do. Three of five give 5 <
      // 6 and pass, while two of four give 4 < 4 and fail.
      out.over[s].push_back(row_crops.size() < 2 * over_count);
      out.rows[s].push_back(std::move(*kept));
    }
  }
  return out;
}

namespace {

using Slot = std::vector<std::uint64_t>;  // page staves, one per system the track stands in

// Per track, the page staves its present items stand on, item k in the k-th
// system that holds a five-line staff, matched as page text matches them;
// none when the page has fewer than two tracks or an item names no staff.
std::optional<std::vector<Slot>> track_slots(const PageShape& shape) {
  if (!shape.voice_map || shape.voice_map->size() < 2) return std::nullopt;
  std::optional<std::vector<std::uint64_t>> counts;
  if (!shape.page_staffs_per_system.empty()) counts = shape.page_staffs_per_system;
  const std::vector<std::optional<std::size_t>> ordinals =
      pitched_system_ordinals(shape.staffs.size(), shape.staff_kinds, counts);
  std::vector<Slot> slots;
  for (const std::vector<std::optional<double>>& track : *shape.voice_map) {
    Slot& slot = slots.emplace_back();
    for (std::size_t k = 0; k < track.size(); ++k) {
      // An absent item adds no staff, but k still advances, so later items are looked up in their
      // own system. A slot can thus be shorter than the number of systems.
      if (!track[k]) continue;
      const std::optional<std::size_t> staff = staff_of_top(shape.staffs, ordinals, k, *track[k]);
      // One item without a staff gives up the whole mapping, and the page is bound by the system
      // pattern instead.
      if (!staff) return std::nullopt;
      slot.push_back(*staff);
    }
  }
  return slots;
}

// A detected staff of some system within half a pixel of y reads a braced
// pair as one staff.
bool on_fused_pair(const PageShape& shape, double y) {
  // Without a list of detected systems no pair can be shown to be fused, so with_pair_slots splits
  // nothing.
  if (!shape.systems) return false;
  for (const staff::MultiStaff& system : *shape.systems)
    for (const staff::Staff& s : system.staves)
      if (std::abs(static_cast<double>(s.min_y) - y) <= 0.5 && s.grand_staff) return true;
  return false;
}

// The slots after any splitting, each with the track it came from. If the first of two tracks is
// split, there are three slots and from reads 0, 0, 1.
struct SlotList {
  std::vector<Slot> slots;
  std::vector<std::size_t> from;  // per slot, the track slot it came from
  // True when a split was accepted. Voices are then judged by track number instead of slot
  // position.
  bool refiled = false;
};

// Two one-staff parts filed from one track that stands on fused pairs: the
// lower part sings the lower staff of each pair, so the track's slot is
// followed by one of the staves below.
SlotList with_pair_slots(std::vector<Slot> slots, const PageShape& shape, const std::vector<PartOrigin>& origins,
                         const std::vector<std::int64_t>& staves, std::int64_t total_staves) {
  // Expects one slot per track and a voice map on the shape, both of which track_slots has already
  // ensured. A split is all or nothing for the page.
  SlotList out;
  std::vector<bool> pair(slots.size(), false);
  bool any = false;
  for (std::size_t t = 0; t < slots.size(); ++t) {
    std::vector<std::size_t> parts;
    for (std::size_t p = 0; p < origins.size(); ++p)
      if (origins[p].kind == 0 && origins[p].index == t) parts.push_back(p);
    // The two parts must be neighbours with one staff each. The size is tested first because the
    // indices after it rely on two entries.
    if (parts.size() != 2 || parts[1] != parts[0] + 1 || staves[parts[0]] != 1 || staves[parts[1]] != 1) continue;
    const std::vector<std::optional<double>>& items = (*shape.voice_map)[t];
    bool present = false, fused = true;
    for (const std::optional<double>& y : items)
      if (y) {
        present = true;
        fused = fused && on_fused_pair(shape, *y);
      }
    bool below = true;
    // Each staff needs another one after it on the page, or the raised staff numbers below would
    // run past the last staff.
    for (const std::uint64_t s : slots[t]) below = below && s + 1 < shape.staffs.size();
    // Without the present flag a track with no items at all would pass, since fused starts out
    // true.
    pair[t] = present && fused && below;
    any = any || pair[t];
  }
  if (any) {
    std::vector<Slot> grown;
    std::vector<std::size_t> from;
    for (std::size_t t = 0; t < slots.size(); ++t) {
      grown.push_back(slots[t]);
      from.push_back(t);
      if (!pair[t]) continue;
      Slot lower = slots[t];
      for (std::uint64_t& s : lower) ++s;
      grown.push_back(std::move(lower));
      from.push_back(t);
    }
    // The split is accepted only if it yields one slot per written staff: two tracks, one of them
    // split, fit three one-staff parts. part_slots then takes its simple branch. Otherwise the
    // tracks are returned unsplit.
    if (static_cast<std::int64_t>(grown.size()) == total_staves) {
      out.slots = std::move(grown);
      out.from = std::move(from);
      out.refiled = true;
      return out;
    }
  }
  out.from.resize(slots.size());
  for (std::size_t t = 0; t < slots.size(); ++t) out.from[t] = t;
  out.slots = std::move(slots);
  return out;
}

// Note by note the same rests, lengths, onsets and pitches.
bool copies(const mx::PartView& a, const mx::PartView& b) {
  // The count checks here and per measure let the loops index both parts with the same numbers.
  if (a.measures.size() != b.measures.size()) return false;
  for (std::size_t m = 0; m < a.measures.size(); ++m) {
    const std::vector<mx::NoteView>& x = a.measures[m].notes;
    const std::vector<mx::NoteView>& y = b.measures[m].notes;
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i)
      if (x[i].rest != y[i].rest || x[i].duration != y[i].duration || x[i].onset != y[i].onset ||
          x[i].diatonic() != y[i].diatonic())
        return false;
  }
  return true;
}

bool percussion_clef(const mx::PartView& part) {
  // Only the sign of the part's first clef is looked at. A part without clef signs, or whose first
  // one is missing, counts as pitched.
  return !part.clef_signs.empty() && part.clef_signs[0] && *part.clef_signs[0] == 'p';
}

std::optional<char> first_clef(const mx::PartView& part) {
  return part.clef_signs.empty() ? std::nullopt : part.clef_signs[0];
}

// Per part its slot, or none for all when the parts cannot be matched to
// the slots.
std::optional<std::vector<std::optional<std::size_t>>> part_slots(const config::PageTextOptions& options,
                                                                  const mx::Document& document,
                                                                  const std::vector<std::int64_t>& staves,
                                                                  std::int64_t total_staves, std::size_t slot_count,
                                                                  const std::optional<std::vector<PartOrigin>>& origins,
                                                                  const PageShape& shape) {
  // Three ways are tried in turn: one slot per written staff, the parts' recorded origins with
  // shared slots, and counting only pitched parts. The first that fits wins.
  const std::size_t parts = document.parts.size();
  std::vector<std::optional<std::size_t>> out(parts);
  if (static_cast<std::int64_t>(slot_count) == total_staves) {
    std::size_t before = 0;
    for (std::size_t k = 0; k < parts; ++k) {
      // A part gets the first of its slots and steps over the rest: parts with 1, 2 and 1 staves
      // receive slots 0, 1 and 3.
      out[k] = before;
      before += static_cast<std::size_t>(std::max<std::int64_t>(staves[k], 0));
    }
    return out;
  }
  if (origins && origins->size() == parts) {
    // Remembers the latest part to claim each slot as its first owner, so that a second claim can
    // be compared with it.
    std::vector<std::optional<std::size_t>> owner(slot_count);
    bool fits = true, shared = false;
    for (std::size_t p = 0; p < parts && fits; ++p) {
      const PartOrigin& o = (*origins)[p];
      if (o.kind != 0) continue;
      if (o.index >= slot_count) {
        fits = false;
        break;
      }
      if (const std::optional<std::size_t> earlier = owner[o.index]) {
        // Two parts may share a slot only if both have one staff and, unless the option waives it,
        // they are note-for-note copies.
        fits = staves[*earlier] == 1 && staves[p] == 1 &&
               (options.refiled_pair_lyrics || copies(document.parts[*earlier], document.parts[p]));
        shared = true;
      } else {
        owner[o.index] = p;
      }
      out[p] = o.index;
    }
    // Origins decide only when some slot is really shared and no slot is left without a part. In
    // other cases the partial result is wiped and the next way is tried.
    if (fits && shared && std::all_of(owner.begin(), owner.end(), [](const auto& o) { return o.has_value(); }))
      return out;
    out.assign(parts, std::nullopt);
  }
  const std::vector<std::uint64_t>& counts = page_counts(shape);
  const bool uneven = std::adjacent_find(counts.begin(), counts.end(), std::not_equal_to<>()) != counts.end();
  const bool drums = std::any_of(document.parts.begin(), document.parts.end(), percussion_clef);
  std::size_t pitched = 0;
  for (const mx::PartView& part : document.parts) pitched += percussion_clef(part) ? 0 : 1;
  // Pitched parts take the slots in order and percussion parts get none: voice, drums, voice over
  // two slots become 0, none, 1.
  if ((drums || uneven) && pitched == slot_count) {
    std::size_t next = 0;
    for (std::size_t p = 0; p < parts; ++p)
      if (!percussion_clef(document.parts[p])) out[p] = next++;
    return out;
  }
  return std::nullopt;
}

// The rows a part reads over the slot's staves when it shares them: the
// upper singer the row printed over the staff, the others the row under it.
// Only the slot's staves hold rows, the binder reads no others. None when no
// staff of the slot prints such a row.
std::optional<StaffVerses> shared_staff_rows(const UnderlayRows& rows, const Slot& slot, const PageShape& shape,
                                             bool upper) {
  StaffVerses copy(rows.rows.size());
  for (const std::uint64_t s : slot)
    if (s < copy.size()) copy[s] = rows.rows[s];
  bool matched = false;
  const double least = lyric_thresholds().over_row_min_conf;
  for (const std::uint64_t s : slot) {
    // Needs at least two rows, with the first over the staff and all the others under it. Staves
    // with another pattern keep their rows as they are.
    if (s >= copy.size() || s >= rows.over.size() || copy[s].size() < 2) continue;
    const std::vector<bool>& over = rows.over[s];
    if (over.size() != copy[s].size() || !over[0] ||
        std::any_of(over.begin() + 1, over.end(), [](bool b) { return b; }))
      continue;
    matched = true;
    std::vector<UnderlaySyllable> sure;
    for (const UnderlaySyllable& y : copy[s][0])
      if (y.conf >= least) sure.push_back(y);
    // Taken out for both singers, so from here index 0 is the first row under the staff.
    copy[s].erase(copy[s].begin());
    // The lower singer reads just the rows beneath, and so does the upper one when no syllable
    // over the staff is sure enough.
    if (!upper || sure.empty()) continue;
    const double u = s < shape.staffs.size() ? shape.staffs[s].unit : 0.0;
    double lo = sure[0].x, hi = sure[0].x;
    for (const UnderlaySyllable& y : sure) {
      lo = std::min(lo, y.x);
      hi = std::max(hi, y.x);
    }
    // The upper singer's own words replace the shared row only across their span plus two units.
    // With words from x 100 to 200 and a unit of 10, shared syllables at 75 and 225 are added,
    // while one at 85 is not.
    for (const UnderlaySyllable& y : copy[s][0])
      if (y.x < lo - 2.0 * u || y.x > hi + 2.0 * u) sure.push_back(y);
    std::stable_sort(sure.begin(), sure.end(),
                     [](const UnderlaySyllable& a, const UnderlaySyllable& b) { return a.x < b.x; });
    copy[s][0] = std::move(sure);
  }
  if (!matched) return std::nullopt;
  return copy;
}

std::uint64_t syllables_of(const StaffVerses& rows, const std::vector<std::uint64_t>& staffs) {
  // Counts over all verses of the given staves. Staff numbers beyond the rows add nothing.
  std::uint64_t n = 0;
  for (const std::uint64_t s : staffs)
    if (s < rows.size())
      for (const auto& row : rows[s]) n += row.size();
  return n;
}

// The syllables a staff taken for a keyboard needs to be read as sung: a
// verse line's worth, more than the few expression words an instrument's
// staff may carry under it.
constexpr std::uint64_t kKeyboardVerseMinSyllables = 8;

// Each sung part binds the rows of its slot's staves; false when the parts
// cannot be given slots, and the page then binds by the system pattern.
bool bind_by_voice_slots(const config::PageTextOptions& options, const mx::Document& document, const UnderlayRows& rows,
                         const PageShape& shape, const std::optional<std::vector<PartOrigin>>& origins,
                         std::vector<BindTraceBar>& trace, LyricMap& map) {
  // Both exits with false come before the map or the trace is touched, so the fallback starts from
  // the state the caller passed in.
  std::optional<std::vector<Slot>> tracks = track_slots(shape);
  if (!tracks) return false;
  const std::size_t track_count = tracks->size();
  const std::size_t parts = document.parts.size();
  const std::vector<std::int64_t> staves = document.part_staves();
  const std::int64_t total = std::accumulate(staves.begin(), staves.end(), std::int64_t{0});
  static const std::vector<PartOrigin> kNoOrigins;
  SlotList list = with_pair_slots(std::move(*tracks), shape,
                                  origins && origins->size() == parts ? *origins : kNoOrigins, staves, total);
  const std::size_t S = list.slots.size();
  const std::optional<std::vector<std::optional<std::size_t>>> slot_of =
      part_slots(options, document, staves, total, S, origins, shape);
  if (!slot_of) return false;

  // Leading parts: the first part of each slot.
  std::vector<std::size_t> leading;
  std::vector<std::size_t> position(parts, 0);
  for (std::size_t p = 0; p < parts; ++p) {
    if (!(*slot_of)[p]) continue;
    std::size_t at = 0;
    while (at < leading.size() && (*slot_of)[leading[at]] != (*slot_of)[p]) ++at;
    if (at == leading.size()) leading.push_back(p);
    // Parts sharing a slot get the same position, that of the slot's leading part, and so are
    // judged alike.
    position[p] = at;
  }
  const std::size_t voices = std::min<std::size_t>(leading.size(), vocal_staff_count(S));
  const std::size_t track_voices = std::min<std::size_t>(track_count, vocal_staff_count(track_count));
  // Tells whether the part stands among the staves expected to sing. The part must have a slot,
  // because the optional is read unchecked.
  const auto baseline = [&](std::size_t p) {
    if (list.refiled) return list.from[*(*slot_of)[p]] < track_voices;
    return position[p] < voices;
  };
  const auto slot_staves = [&](std::size_t p) -> const Slot& { return list.slots[*(*slot_of)[p]]; };

  // Staves may belong to a keyboard when there are fewer than three slots, when a leading part has
  // several staves, or when the last two parts start with G and F clefs and are not bracketed
  // together.
  bool keyboard = S < 3;
  for (const std::size_t p : leading) keyboard = keyboard || staves[p] > 1;
  if (!keyboard && parts >= 2) {
    const std::size_t a = parts - 2, b = parts - 1;
    const std::optional<char> upper = first_clef(document.parts[a]), lower = first_clef(document.parts[b]);
    if (upper == 'G' && lower == 'F') {
      // Empty slots are ruled out here because the loop over their staves would otherwise leave
      // the answer true without having looked at one.
      bool bracketed = options.bracketed_tail && (*slot_of)[a] && (*slot_of)[b] && !slot_staves(a).empty() &&
                       !slot_staves(b).empty();
      for (const std::size_t p : {a, b})
        if (bracketed)
          for (const std::uint64_t s : slot_staves(p)) bracketed = bracketed && bracketed_at(shape, s);
      keyboard = !bracketed;
    }
  }
  std::uint64_t busiest = 0, baseline_sung = 0;
  // Going through leading parts only keeps the words of a shared slot from being counted twice.
  for (const std::size_t p : leading) {
    const std::uint64_t n = syllables_of(rows.rows, slot_staves(p));
    if (staves[p] == 1) busiest = std::max(busiest, n);
    if (baseline(p)) baseline_sung += n;
  }
  // Verses under staves taken for a keyboard, and none under the staves
  // taken for the voices: the words say which staves sing.
  const bool words_overrule = keyboard && baseline_sung == 0;

  // Each part's note walk is made once: a part sung itself may also be
  // another's partner.
  std::vector<std::optional<HeadsBySystem>> walks(parts);
  // The list is sized once and never grows, so a reference to one part's walk stays valid while
  // another is filled in. The partner pointer below depends on this.
  const auto walk_of = [&](std::size_t p) -> const HeadsBySystem& {
    if (!walks[p]) walks[p] = staff_heads_by_bar(document.parts[p], 1, false, options.underlay_by_onset);
    return *walks[p];
  };
  const LyricThresholds& lyric = lyric_thresholds();
  for (std::size_t p = 0; p < parts; ++p) {
    // Parts with several staves, or without a slot, receive no words on this route.
    if (staves[p] != 1 || !(*slot_of)[p]) continue;
    const std::uint64_t sung = syllables_of(rows.rows, slot_staves(p));
    const bool overruled = words_overrule && sung >= kKeyboardVerseMinSyllables;
    // A part outside the expected voices joins when its words reach a minimum and a share of the
    // busiest staff. If the share were 30 per cent and the busiest had 40, it would need 12, as 12
    // * 100 >= 30 * 40. Multiplying avoids rounding by integer division.
    const bool extension = !baseline(p) && (!keyboard || overruled) && sung >= lyric.vocal_min_syllables &&
                           sung * 100 >= lyric.vocal_min_share_pct * busiest;
    if (!baseline(p) && !extension) continue;

    // Includes the part itself and runs in document order, so the first entry is taken as the
    // upper singer below.
    std::vector<std::size_t> sharing;
    for (std::size_t q = 0; q < parts; ++q)
      if ((*slot_of)[q] == (*slot_of)[p]) sharing.push_back(q);
    // The binder reads the partner's notes only to pair columns.
    const HeadsBySystem* partner = nullptr;
    if (sharing.size() == 2 && options.pair_columns) partner = &walk_of(sharing[0] == p ? sharing[1] : sharing[0]);
    std::optional<StaffVerses> own;
    if (sharing.size() >= 2 && options.row_over_staff)
      own = shared_staff_rows(rows, slot_staves(p), shape, sharing.front() == p);
    merge_lyric_map(map, bind_staffs(options, slot_staves(p), own ? *own : rows.rows, rows.columns, shape, &walk_of(p),
                                     &trace, partner));
  }
  return true;
}

// The k-th part sings the k-th staff of every system; a fused page's one
// part sings its upper staves, and its lower ones when they carry words.
void bind_by_system_pattern(const config::PageTextOptions& options, const mx::Document& document,
                            const UnderlayRows& rows, const PageShape& shape, std::vector<BindTraceBar>& trace,
                            LyricMap& map) {
  const std::uint64_t sps = rows.staffs_per_system;
  const std::uint64_t voices = std::min(sps, vocal_staff_count(sps));
  if (rows.fused && rows.systems >= 1) {
    // On a fused page one part holds both staves, so its upper and lower notes are walked
    // separately, by staff number 1 and 2.
    const HeadsBySystem upper = staff_heads_by_bar(document.parts[0], 1, true, options.underlay_by_onset);
    merge_lyric_map(map, bind_staff_run(options, 0, sps, rows.systems, rows.rows, rows.columns, shape, &upper, &trace));
    // The last system's lower staff as well: a one-system duet sings there.
    std::vector<std::uint64_t> lower;
    // With two staves per system and three systems this gives page staves 1, 3 and 5.
    for (std::uint64_t s = 0; s < rows.systems; ++s) lower.push_back(1 + s * sps);
    // A few words under the lower staves are not enough; below the minimum only the upper staves
    // are bound.
    if (voices > 1 && syllables_of(rows.rows, lower) >= lyric_thresholds().vocal_min_syllables) {
      const HeadsBySystem second = staff_heads_by_bar(document.parts[0], 2, true, options.underlay_by_onset);
      merge_lyric_map(map, bind_staffs(options, lower, rows.rows, rows.columns, shape, &second, &trace));
    }
    return;
  }
  // Bounded by the part count too, since a system can have more singing staves than the document
  // has parts.
  for (std::uint64_t k = 0; k < voices && k < document.parts.size(); ++k) {
    const HeadsBySystem heads = staff_heads_by_bar(document.parts[k], 1, false, options.underlay_by_onset);
    merge_lyric_map(map, bind_staff_run(options, k, sps, rows.systems, rows.rows, rows.columns, shape, &heads, &trace));
  }
}

}  // namespace

std::string write_underlay(const config::PageTextOptions& options, const config::PageTextDiagnostics& diagnostics,
                           const std::string& musicxml, const PageTextResult& result,
                           const Array2<std::uint8_t>& notehead_mask, const PageShape& shape, const Lexicon* lexicon,
                           std::vector<BindTraceBar>& trace, const std::optional<std::vector<PartOrigin>>& origins) {
  // Each early return hands back the input text itself, so a page with nothing to add is not
  // parsed and serialised again into different bytes.
  if (shape.staffs.empty()) return musicxml;
  mx::Document document = mx::Document::parse(musicxml);
  if (document.parts.empty()) return musicxml;
  const UnderlayRows rows = build_underlay_rows(options, diagnostics, result, notehead_mask, shape, lexicon,
                                                document.parts.size(), document.parts[0].staves);
  if (!rows.any_syllable) return musicxml;

  LyricMap map;
  // Only one of the two routes binds a page: the second runs solely when the first reports that it
  // could not place the parts.
  if (!bind_by_voice_slots(options, document, rows, shape, origins, trace, map))
    bind_by_system_pattern(options, document, rows, shape, trace, map);
  // Runs on the finished map and before the emptiness test, because dropping syllables may leave
  // nothing to write.
  if (options.tied_held) drop_tied_held_syllables(document, map);
  if (map.empty()) return musicxml;
  write_lyrics(document, map);
  return document.text();
}

}  // namespace kyv::pipeline::page_text
