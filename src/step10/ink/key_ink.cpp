/*
 * Recovers a lost key in sharps by comparing, staff by staff, what the stream's opening says with
 * what the pixels there show. For each staff the clef and key come from the symbols, then the
 * window after the clef is cut into pieces of ink and the pieces are matched against the places
 * where that clef puts its sharps. These readings are gathered for the whole page before anything
 * changes, because the vote needs them together and compares the ink with the keys as decoded.
 * With a winning key, each system is judged on its own ink, and the streams that qualify are
 * rewritten in place.
 */
#include "step10/ink/key_ink.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <utility>

#include "core/rounding.hpp"
#include "image/components.hpp"
#include "step10/base/ink_pixels.hpp"
#include "step10/pairs/pair_model.hpp"
#include "step10/base/pitch_steps.hpp"
#include "step10/base/thresholds.hpp"

namespace kyv::step10 {

namespace key_inks {

namespace {

// Letters in the order a key gains its sharps, so the letter at index k is the one added by sharp
// k + 1. Going from 1 sharp to 3 adds the two letters from index 1, C and G.
constexpr std::string_view kSharpLetters = "FCGDAEB";
constexpr std::string_view kKeyPrefix = "keySignature_";

// The centre y of each sharp of a key, in units below the staff's top line.
constexpr std::array<float, 7> kTreblePlaces = {0.0f, 1.5f, -0.5f, 1.0f, 2.5f, 0.5f, 2.0f};
// Each place lies one unit lower than the treble one at the same index, as 0.0 and 1.0 for the
// first sharp. The index is the number of sharps already counted.
constexpr std::array<float, 7> kBassPlaces = {1.0f, 2.5f, 0.5f, 2.0f, 3.5f, 1.5f, 3.0f};

// The symbols before the first timed one.
std::size_t opening_end(const music::SymbolStream& stream) {
  // Without a timed symbol the whole stream is the opening, and the result is its size.
  std::size_t i = 0;
  while (i < stream.size() && !is_timed_token(stream[i].rhythm)) ++i;
  return i;
}

bool is_key_token(std::string_view rhythm) { return rhythm.starts_with(kKeyPrefix); }

// Clamped to [0, limit].
std::size_t clamped_bound(double v, std::size_t limit) {
  // The floor comes first, so -0.4 becomes -1 and then 0, while 12.7 with a limit of 10 becomes
  // 10. The limit itself can be returned, which suits the exclusive end of a range.
  const std::int32_t i = floor_i32(v);
  if (i <= 0) return 0;
  return std::min(static_cast<std::size_t>(i), limit);
}

// Clears short vertical runs (staff lines, horizontal strokes), then closes short gaps.
void clean_column(std::vector<std::uint8_t>& column, std::size_t longest_cleared, std::size_t longest_gap) {
  // Clearing has to come before closing. In the other order a staff line near a stroke would be
  // joined to it and survive as part of a longer run.
  const std::size_t n = column.size();
  for (std::size_t r = 0; r < n;) {
    if (!column[r]) {
      ++r;
      continue;
    }
    std::size_t end = r;
    while (end < n && column[end]) ++end;
    // The end is exclusive, so ink in rows 5 and 6 gives a run of 2 and goes when the limit is 2
    // or more.
    if (end - r <= longest_cleared)
      std::fill(column.begin() + static_cast<std::ptrdiff_t>(r), column.begin() + static_cast<std::ptrdiff_t>(end), 0);
    r = end;
  }
  // The size marks that no ink has been met, so blank rows above the first ink are not filled.
  // Blank rows below the last ink stay blank as well.
  std::size_t last_ink = n;  // none yet
  for (std::size_t r = 0; r < n; ++r) {
    if (!column[r]) continue;
    // Ink in rows 4 and 8 leaves a gap of 8 - 4 - 1 = 3 rows, filled when the limit is at least 3.
    // The fill touches rows already passed, so the scan does not see its own additions.
    if (last_ink != n && r - last_ink - 1 >= 1 && r - last_ink - 1 <= longest_gap)
      std::fill(column.begin() + static_cast<std::ptrdiff_t>(last_ink + 1),
                column.begin() + static_cast<std::ptrdiff_t>(r), 1);
    last_ink = r;
  }
}

}  // namespace

KeyInkClef opening_clef(const music::SymbolStream& stream) {
  const std::size_t end = opening_end(stream);
  // The first clef decides alone: if it is neither of the two known ones, the staff is unread even
  // when a later clef in the opening would be known.
  for (std::size_t i = 0; i < end; ++i) {
    if (!stream[i].rhythm.starts_with("clef_")) continue;
    if (stream[i].rhythm == "clef_G2") return KeyInkClef::treble;
    if (stream[i].rhythm == "clef_F4") return KeyInkClef::bass;
    return KeyInkClef::unread;
  }
  return KeyInkClef::unread;
}

std::optional<std::size_t> opening_key_index(const music::SymbolStream& stream) {
  const std::size_t end = opening_end(stream);
  for (std::size_t i = 0; i < end; ++i)
    if (is_key_token(stream[i].rhythm)) return i;
  return std::nullopt;
}

std::optional<std::int32_t> opening_key(const music::SymbolStream& stream) {
  const std::optional<std::size_t> at = opening_key_index(stream);
  if (!at) return std::nullopt;
  return key_signature_fifths(stream[*at].rhythm);
}

// Cuts a window between the clef and the first note head, turns it into a mask of ink, cleans each
// column and measures the connected pieces left. An unusable unit or page, or a window too narrow,
// gives no pieces, which later counts as no sharps.
std::vector<KeyInkPiece> opening_pieces(const PageImage& page, const staff::Staff& staff) {
  const KeyInkThresholds& t = key_ink_thresholds();
  const float u = staff.unit;
  // Written as a negated comparison so that a NaN unit is turned away too.
  if (!(u > 0.0f) || page.data.empty() || page.rows == 0 || page.cols == 0) return {};

  const float x0 = staff.samples.empty() ? staff.min_x : staff.samples.front().x;
  const float top = staff.min_y;
  const float bottom = staff.max_y;
  // A head close to the staff's start is the clef read as a head.
  std::optional<float> first_head;
  // Takes the smallest x over the symbols, so their order in the staff does not matter.
  for (const staff::Symbol& s : staff.symbols) {
    const staff::Note* note = s.note();
    if (note == nullptr || !(note->head.cx > x0 + t.first_head_units * u)) continue;
    if (!first_head || note->head.cx < *first_head) first_head = note->head.cx;
  }
  const float right = first_head ? *first_head : x0 + t.no_head_units * u;

  // The window is half-open, columns c0 to c1 and rows r0 to r1 with the ends left out. It reaches
  // past the staff's top and bottom because some sharps are centred above the top line.
  const std::size_t c0 = clamped_bound(x0 + t.start_units * u, page.cols);
  const std::size_t c1 = clamped_bound(right - t.before_head_units * u, page.cols);
  const std::size_t r0 = clamped_bound(top - t.rows_units * u, page.rows);
  const std::size_t r1 = clamped_bound(bottom + t.rows_units * u, page.rows);
  // Subtracted as floats since c1 can be smaller than c0, where an unsigned difference would wrap.
  // The unsigned sizes below are taken after this test has passed.
  const float width = static_cast<float>(c1) - static_cast<float>(c0);
  if (c1 <= c0 || width < t.min_window_units * u || r1 <= r0) return {};

  const std::size_t w = c1 - c0, h = r1 - r0;
  // Runs of up to 2 rows are cleared even on a tiny staff, where the scaled limit would fall below
  // that.
  const std::size_t longest_cleared = std::max<std::size_t>(2, pixel_index(std::floor(t.line_run_units * u)));
  const std::size_t longest_gap = pixel_index(std::floor(t.gap_units * u));
  const auto below = static_cast<float>(t.ink_below);
  std::vector<std::uint8_t> mask(w * h, 0);  // row-major
  std::vector<std::uint8_t> column(h);
  for (std::size_t c = 0; c < w; ++c) {
    for (std::size_t r = 0; r < h; ++r) column[r] = ink::mean_ink(page, r0 + r, c0 + c, below) ? 1 : 0;
    // Columns are cleaned before the pieces are found; otherwise the staff lines would join the
    // signs into one piece across the window.
    clean_column(column, longest_cleared, longest_gap);
    for (std::size_t r = 0; r < h; ++r) mask[r * w + c] = column[r];
  }

  std::vector<KeyInkPiece> pieces;
  for (const image::MaskComponent& m : image::connected_components(mask, h, w, image::Connectivity::eight)) {
    const auto first_row = static_cast<std::size_t>(m.y), first_col = static_cast<std::size_t>(m.x);
    const std::size_t last_row = first_row + static_cast<std::size_t>(m.height) - 1;
    const std::size_t last_col = first_col + static_cast<std::size_t>(m.width) - 1;
    const auto f = [](std::size_t v) { return static_cast<float>(v); };
    KeyInkPiece p;
    p.left = f(first_col) / u;
    // The last column is inclusive, hence the + 1: columns 4 to 9 have their centre at (4 + 9 + 1)
    // / 2 = 7 pixels and a width of 6.
    p.center_x = (f(first_col) + f(last_col) + 1.0f) / 2.0f / u;
    // Rows are counted from the window, so its first row is added and the staff's top taken off.
    // With u = 10, rows 2 to 11, r0 = 90 and top = 100 the centre is (7 + 90 - 100) / 10 = -0.3.
    p.center_y = ((f(first_row) + f(last_row) + 1.0f) / 2.0f + f(r0) - top) / u;
    p.height = f(last_row - first_row + 1) / u;
    p.width = f(last_col - first_col + 1) / u;
    pieces.push_back(p);
  }
  return pieces;
}

// Walks the sharp-sized pieces from left to right and counts one each time a piece sits on the
// next expected place. Treble centres at 0.0, 1.5 and -0.5 give 3; if the piece at 1.5 is missing,
// the one at -0.5 is passed over and the count stays at 1, unless the place tolerance is wide
// enough to take it.
std::int32_t count_sharps(const std::vector<KeyInkPiece>& pieces, KeyInkClef clef) {
  if (clef == KeyInkClef::unread) return 0;
  const KeyInkThresholds& t = key_ink_thresholds();
  const std::array<float, 7>& places = clef == KeyInkClef::treble ? kTreblePlaces : kBassPlaces;
  std::vector<KeyInkPiece> kept;
  for (const KeyInkPiece& p : pieces) {
    const float from_first = p.center_y - places[0];
    if (p.height <= t.tall_units && p.height >= t.sharp_min_height && p.width >= t.sharp_min_width &&
        p.width <= t.sharp_max_width && from_first >= -t.above_first && from_first <= t.below_first)
      kept.push_back(p);
  }
  std::stable_sort(kept.begin(), kept.end(),
                   [](const KeyInkPiece& a, const KeyInkPiece& b) { return a.center_x < b.center_x; });
  std::size_t from = 0;
  // Under a bass clef a first piece that starts this near the window's left edge is passed over,
  // so that it cannot stand for the first sharp.
  if (clef == KeyInkClef::bass && !kept.empty() && kept.front().left < t.bass_body_units) from = 1;
  std::int32_t count = 0;
  float last_right = 0.0f;  // the right edge of the last sharp counted
  // Stopping at 7 also keeps the index into the places in range.
  for (std::size_t i = from; i < kept.size() && count <= 6; ++i) {
    // A piece off the place is skipped without moving last_right, so the gap test below measures
    // from the last sharp counted.
    if (std::fabs(kept[i].center_y - places[static_cast<std::size_t>(count)]) > t.place_units) continue;
    // A key's sharps stand close together; ink on the next place past a
    // wider gap is what follows the key (a time signature, a note's sign).
    // A cut-time sign after one sharp, once the column cleaning has taken its
    // top and bottom out, leaves its left arc on the second sharp's place
    // about 1.1 units past the sharp.
    if (count > 0 && kept[i].left - last_right > t.sharp_gap_units) break;
    last_right = kept[i].left + kept[i].width;
    ++count;
  }
  return count;
}

std::optional<std::int32_t> vote_key(const std::vector<KeyInkReading>& readings) {
  std::size_t read = 0;
  std::map<std::int32_t, std::size_t> keys, inks;
  for (const KeyInkReading& r : readings) {
    if (r.clef == KeyInkClef::unread) continue;
    // A page whose openings were decoded in flats is left alone.
    if (r.opening_key && *r.opening_key < 0) return std::nullopt;
    // A staff with a known clef but no sharps in its ink counts here too, which raises the share
    // the winner needs.
    ++read;
    if (r.opening_key) ++keys[*r.opening_key];
    if (r.ink_sharps > 0) ++inks[r.ink_sharps];
  }
  std::optional<std::int32_t> winner;
  std::size_t votes = 0;
  // A tie matters only at the highest count. With keys 1, 2 and 3 read on 2, 2 and 3 staves, the
  // tie at 2 is dropped when key 3 takes the lead.
  bool tie = false;
  for (const auto& [count, staves] : inks) {
    if (staves > votes) {
      winner = count;
      votes = staves;
      tie = false;
    } else if (staves == votes) {
      tie = true;
    }
  }
  const KeyInkThresholds& t = key_ink_thresholds();
  if (!winner || tie || votes < t.min_votes) return std::nullopt;
  // The winner needs a third of the staves read: of 10, 3 votes fall short of 3.33 and 4 are
  // enough.
  if (static_cast<float>(read) * 0.33333334f > static_cast<float>(votes)) return std::nullopt;
  // The key most openings were decoded in, the larger on a tie.
  std::int32_t decoded = 0;
  // The map runs from small keys to large, so >= lets the larger key win a tie. With no key
  // decoded at all, the value stays 0 and a winner in sharps passes the next test.
  std::size_t most = 0;
  for (const auto& [key, staves] : keys)
    if (staves >= most) {
      decoded = key;
      most = staves;
    }
  if (*winner <= decoded) return std::nullopt;
  return winner;
}

// Gives each system 1 if some staff's ink shows the key, -1 if its ink shows only other keys, and
// 0 if it shows no sharps. Only -1 keeps a system from being rewritten.
std::vector<bool> systems_to_rewrite(const std::vector<KeyInkReading>& readings,
                                     const std::vector<std::size_t>& system_of_staff, std::int32_t key) {
  const std::size_t n = std::min(readings.size(), system_of_staff.size());
  std::size_t systems = 0;
  for (std::size_t i = 0; i < n; ++i) systems = std::max(systems, system_of_staff[i] + 1);
  std::vector<int> state(systems, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const KeyInkReading& r = readings[i];
    if (r.clef == KeyInkClef::unread) continue;
    int& s = state[system_of_staff[i]];
    // One agreeing staff outweighs the others in either order: 1 replaces -1, but -1 is set only
    // over 0.
    if (r.ink_sharps == key)
      s = 1;
    else if (r.ink_sharps > 0 && s == 0)
      s = -1;
  }
  // A system that read nothing follows the nearest earlier one that did, else the nearest later one.
  std::vector<int> resolved = state;
  // Looks up neighbours in state, not in resolved, so a borrowed value is not mistaken for a
  // reading. States 0, 1, 0, -1, 0 become 1, 1, 1, -1, -1.
  for (std::size_t s = 0; s < systems; ++s) {
    if (state[s] != 0) continue;
    for (std::size_t e = s; e-- > 0;)
      if (state[e] != 0) {
        resolved[s] = state[e];
        break;
      }
    if (resolved[s] != 0) continue;
    for (std::size_t l = s + 1; l < systems; ++l)
      if (state[l] != 0) {
        resolved[s] = state[l];
        break;
      }
  }
  std::vector<bool> flags(readings.size(), false);
  for (std::size_t i = 0; i < n; ++i)
    flags[i] = readings[i].clef != KeyInkClef::unread && resolved[system_of_staff[i]] != -1;
  return flags;
}

std::string sharpen_lift(std::string_view pitch, std::string_view lift, std::int32_t from, std::int32_t to) {
  // From 1 to 3 gives the letters C and G, so a C with lift "_" becomes "#" while an F keeps its
  // lift. A lift other than "_" is kept, and a target that adds no sharps changes nothing.
  const std::int32_t first = std::max(from, 0), last = std::min(to, 7);
  if (pitch.empty() || lift != "_" || first >= last) return std::string(lift);
  const std::string_view gained =
      kSharpLetters.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(last - first));
  if (gained.find(pitch.front()) != std::string_view::npos) return "#";
  return std::string(lift);
}

}  // namespace key_inks

namespace {

std::string comma_list(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : ",") + p;
  return out;
}

// The stream's notes governed by its opening key get the new sharps' lifts,
// and the opening gets the key token (inserted after the clef when missing).
void rewrite_key(music::SymbolStream& stream, std::int32_t key) {
  const std::optional<std::size_t> at = key_inks::opening_key_index(stream);
  // Has to be read before the key token is overwritten below. A missing or unparsable key counts
  // as no sharps.
  const std::int32_t from = key_inks::opening_key(stream).value_or(0);
  for (std::size_t i = at ? *at + 1 : 0; i < stream.size(); ++i) {
    music::EncodedSymbol& s = stream[i];
    // A later key symbol governs the notes after it, so the rewriting ends there.
    if (s.rhythm.starts_with("keySignature_")) break;
    if (music::is_note_token(s.rhythm)) s.lift = key_inks::sharpen_lift(s.pitch, s.lift, from, key);
  }
  const std::string token = "keySignature_" + std::to_string(key);
  if (at) {
    stream[*at].rhythm = token;
    return;
  }
  const auto clef = std::find_if(stream.begin(), stream.end(),
                                 [](const music::EncodedSymbol& s) { return s.rhythm.starts_with("clef_"); });
  if (clef == stream.end()) return;
  // Copied before the insertion, which can move the stream's storage and leave the iterator
  // dangling. The new key keeps the clef's other fields, such as its position.
  music::EncodedSymbol copy = *clef;
  copy.rhythm = token;
  stream.insert(clef + 1, std::move(copy));
}

}  // namespace

StreamsAndLines key_ink(Streams streams, const Systems& systems, const PageImage& page, bool enabled) {
  if (!enabled || page.data.empty()) return {std::move(streams), {}};
  std::vector<const staff::Staff*> staves;
  std::vector<std::size_t> system_of_staff;
  for (std::size_t s = 0; s < systems.size(); ++s)
    for (const staff::Staff& st : systems[s].staves) {
      staves.push_back(&st);
      system_of_staff.push_back(s);
    }
  // Staves and streams are paired by order across the systems. Streams beyond the shorter list are
  // handed back as they came.
  const std::size_t n = std::min(staves.size(), streams.size());
  staves.resize(n);
  system_of_staff.resize(n);

  std::vector<KeyInkReading> readings(n);
  for (std::size_t i = 0; i < n; ++i) {
    // A grand staff keeps the default unread clef, so it has no vote, is not rewritten and does
    // not appear in the log line.
    if (staves[i]->grand_staff) continue;
    KeyInkReading& r = readings[i];
    r.clef = key_inks::opening_clef(streams[i]);
    r.opening_key = key_inks::opening_key(streams[i]);
    if (r.clef != KeyInkClef::unread)
      r.ink_sharps = key_inks::count_sharps(key_inks::opening_pieces(page, *staves[i]), r.clef);
  }
  const std::optional<std::int32_t> key = key_inks::vote_key(readings);
  if (!key) return {std::move(streams), {}};

  const std::vector<bool> rewrite = key_inks::systems_to_rewrite(readings, system_of_staff, *key);
  std::size_t agreeing = 0, kept = 0;
  std::vector<std::string> openings, inks;
  for (std::size_t i = 0; i < n; ++i) {
    const KeyInkReading& r = readings[i];
    if (r.clef == KeyInkClef::unread) continue;
    if (r.ink_sharps == *key) ++agreeing;
    // Openings and inks get one entry per staff with a known clef, in the same order, so the two
    // lists in the log line can be compared entry by entry.
    openings.push_back(r.opening_key ? std::to_string(*r.opening_key) : "-");
    inks.push_back(std::to_string(r.ink_sharps));
    if (rewrite[i])
      rewrite_key(streams[i], *key);
    else
      ++kept;
  }
  std::string line = "key_ink: " + std::to_string(*key) + " sharps on " + std::to_string(agreeing) +
                     " staffs' ink, openings were " + comma_list(openings) + ", ink read " + comma_list(inks) + ", " +
                     std::to_string(kept) + " kept in systems whose ink reads another key";
  return {std::move(streams), {std::move(line)}};
}

}  // namespace kyv::step10
