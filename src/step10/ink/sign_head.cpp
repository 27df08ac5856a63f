/*
 * Pairs the notes of one staff's stream with its measured heads, stores each head's sign answer on
 * the note, and turns an unsigned note into a natural where a sign is confirmed and the key alters
 * its letter. Heads are grouped by half and staff position. A first pass counts the notes of each
 * group under the running clefs; a second replays those clefs and deals the heads out in order.
 * The counts decide whether interpolated heads take part and which notes go without a head when
 * heads are short.
 */
#include "step10/ink/sign_head.hpp"

#include <array>
#include <cmath>
#include <map>

#include "music/groups.hpp"
#include "music/keys.hpp"
#include "step10/base/pitch_steps.hpp"
#include "step10/base/thresholds.hpp"

namespace kyv::step10 {

namespace sign_heads {

// Both distances must be under 0.5: ink at x 100.0 joins a cell at 100.4 but not one at 100.5. The
// first such cell in grid order wins, even if a later one is nearer.
std::optional<std::size_t> find_ink_join_cell(const music::EncodedSymbol& note, const std::vector<HeadCell>& cells) {
  if (!note.ink) return std::nullopt;
  for (std::size_t i = 0; i < cells.size(); ++i)
    if (std::fabs(cells[i].x - note.ink->x) < 0.5f && std::fabs(cells[i].y - note.ink->y) < 0.5f) return i;
  return std::nullopt;
}

std::pair<std::optional<std::size_t>, SignPairing> choose_sign_head(bool ink_join,
                                                                    std::optional<std::size_t> ink_join_cell,
                                                                    std::optional<std::size_t> slot_cell) {
  if (ink_join && ink_join_cell) return {ink_join_cell, SignPairing::ink_join};
  if (slot_cell) return {slot_cell, SignPairing::slot_order};
  return {std::nullopt, SignPairing::no_head};
}

// The window lies left of the head and scales with that head's own unit. Heads of the other half
// are ignored, and a unit that is zero, negative or not a number finds nothing.
bool head_in_window(const std::vector<HeadCell>& cells, std::size_t c) {
  if (c >= cells.size()) return false;
  const HeadCell& head = cells[c];
  const float u = head.unit;
  if (!(u > 0.0f)) return false;
  const SignInkThresholds& t = sign_ink_thresholds();
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i == c || cells[i].half != head.half) continue;
    const HeadCell& o = cells[i];
    if (o.x >= head.x - t.ink_left_units * u && o.x <= head.x - t.ink_right_units * u &&
        std::fabs(o.y - head.y) <= t.blob_y_align * u)
      return true;
  }
  return false;
}

// The first rung that holds names the veto, so another head in the window outranks a cut edge.
// Being a grace note vetoes nothing by itself; it only changes the name of the head rung.
LiftVeto veto_rung(bool arpeggio, bool grace, bool head_in_window, bool edge) {
  if (arpeggio) return LiftVeto::arpeggio;
  // Another head in the window is ink the window cannot tell from a sign: the
  // displaced head of a second, in a chord or between two voices of a staff.
  // A natural printed for such a head stands left of both, outside its window.
  if (head_in_window) return grace ? LiftVeto::grace_head : LiftVeto::head;
  // Ink cut by the window's left end is mostly the note before (its head's
  // edge, stem or flag) or a tie's end. A sharp the decoder read may reach
  // that far, a natural that cancels the key seldom does.
  if (edge) return LiftVeto::edge;
  return LiftVeto::none;
}

}  // namespace sign_heads

namespace {

using CellKey = std::pair<std::size_t, std::int32_t>;  // half, staff position

// Keeps the last clef of each half and the last clef of either. A half that has met no clef of its
// own reads under the other half's, so a lower note after a single upper clef still gets a
// position.
struct ClefState {
  std::optional<std::string> common;
  std::array<std::optional<std::string>, 2> by_half;

  void meet(const music::EncodedSymbol& clef, std::size_t half) {
    common = clef.rhythm;
    by_half[half] = clef.rhythm;
  }
  std::optional<std::int32_t> position_of(const music::EncodedSymbol& note, std::size_t half) const {
    const std::optional<std::string>& clef = by_half[half] ? by_half[half] : common;
    if (!clef) return std::nullopt;
    return position_under_clef(note.pitch, *clef);
  }
};

// Only "lower" gives half 1; an empty or any other position falls in half 0.
std::size_t half_of(const music::EncodedSymbol& s) { return s.position == "lower" ? 1 : 0; }

const char* verdict_of(int answer) {
  if (answer == 2) return "confirmed";
  if (answer == 1) return "absent";
  return "not_measured";
}

}  // namespace

// Returns the number of lifts set to N, not the number of notes whose sign ink was written. Trace
// lines go through the log as well, so a trace without a log shows nothing.
std::size_t sign_head(music::SymbolStream& stream, const HeadGrid& grid, bool ink_join, bool cancel_veto,
                      std::vector<std::string>* log, const SignTraceContext* trace) {
  using namespace sign_heads;
  if (stream.empty()) return 0;
  const std::vector<HeadCell>& cells = grid.cells;
  const auto say = [&](std::string line) {
    if (log != nullptr) log->push_back(std::move(line));
  };

  // Each list holds cell indices in grid order, and that is the order in which the notes of the
  // same place claim them.
  std::map<CellKey, std::vector<std::size_t>> lists;
  for (std::size_t i = 0; i < cells.size(); ++i)
    lists[{cells[i].half > 1 ? 0 : cells[i].half, cells[i].pos}].push_back(i);

  // This pass must read clefs and skip symbols as the main loop does; otherwise the notes still to
  // come would be miscounted there. Notes before the first clef have no position and are not
  // counted.
  std::map<CellKey, std::size_t> total;
  {
    ClefState clefs;
    for (const music::EncodedSymbol& s : stream) {
      if (music::is_newline(s) || music::is_key_signature_token(s.rhythm)) continue;
      if (music::is_clef_token(s.rhythm)) {
        clefs.meet(s, half_of(s));
        continue;
      }
      if (!music::is_note_token(s.rhythm)) continue;
      const std::size_t half = half_of(s);
      if (const std::optional<std::int32_t> pos = clefs.position_of(s, half)) ++total[{half, *pos}];
    }
  }

  // Interpolated heads count only where the notes outnumber the sampled ones.
  for (auto& [key, list] : lists) {
    std::size_t plain = 0;
    for (std::size_t c : list) plain += cells[c].between ? 0 : 1;
    // With two sampled heads and one interpolated, two notes drop the interpolated one and three
    // notes keep all three. A place without notes has total 0 and loses its interpolated heads.
    if (total[key] <= plain) std::erase_if(list, [&](std::size_t c) { return cells[c].between; });
  }

  // processed counts the notes met at a place, cursor those that took a turn at a head. They part
  // only when a signed note is passed over.
  std::map<CellKey, std::size_t> processed, cursor;
  std::vector<bool> joined(cells.size(), false);
  ClefState clefs;
  // Empty until a key signature is read, and no lift is cancelled before that. A signature whose
  // fifths cannot be read leaves the earlier key in force, and a newline resets neither key nor
  // clefs.
  std::optional<std::int32_t> key;
  std::size_t cancelled = 0;
  for (std::size_t index = 0; index < stream.size(); ++index) {
    music::EncodedSymbol& s = stream[index];
    if (music::is_newline(s)) continue;
    if (music::is_clef_token(s.rhythm)) {
      clefs.meet(s, half_of(s));
      continue;
    }
    if (music::is_key_signature_token(s.rhythm)) {
      if (const std::optional<std::int32_t> fifths = key_signature_fifths(s.rhythm)) key = fifths;
      continue;
    }
    if (!music::is_note_token(s.rhythm)) continue;

    const std::size_t half = half_of(s);
    const std::optional<std::int32_t> pos = clefs.position_of(s, half);
    std::optional<std::size_t> slot_cell;
    std::size_t cursor_before = 0;
    const char* reason = "no_slot";
    if (pos) {
      const CellKey k{half, *pos};
      const auto list = lists.find(k);
      const std::size_t length = list == lists.end() ? 0 : list->second.size();
      cursor_before = cursor[k];
      // The current note is still among those left, because processed moves on only below.
      const std::size_t notes_left = total[k] > processed[k] ? total[k] - processed[k] : 0;
      const std::size_t cells_left = length > cursor[k] ? length - cursor[k] : 0;
      // When heads are short, a signed note gives up its turn so that unsigned ones, which a sign
      // could still change, get the heads. With three notes and two heads, a signed first note
      // sees 3 > 2 and is passed over; the cursor stays at 0 and the other two notes take heads 0
      // and 1.
      if (s.lift != music::EMPTY && notes_left > cells_left) {
        reason = "steal_residual";
        ++processed[k];
      } else {
        if (cursor[k] < length) {
          slot_cell = list->second[cursor[k]];
          reason = "";
        } else {
          reason = "no_head_at_cursor";
        }
        // Moves even when the list has run out, which is why the heads left are compared before
        // subtracting: the counts are unsigned.
        ++cursor[k];
        ++processed[k];
      }
    }

    const std::optional<std::size_t> join_cell = cells.empty() ? std::nullopt : find_ink_join_cell(s, cells);
    // The join overrides the slot's head, but the cursor has already moved for this note, so later
    // notes keep their places in the order.
    const auto [chosen, pairing] = choose_sign_head(ink_join, join_cell, slot_cell);
    if (pairing == SignPairing::ink_join && chosen != slot_cell)
      say(music::printf_string("sign_head: %s %lld -> %lld (%s)", s.pitch.c_str(),
                               slot_cell ? static_cast<long long>(*slot_cell) : -1LL, static_cast<long long>(*chosen),
                               "ink-join"));

    const int answer = chosen ? cells[*chosen].answer : 0;
    if (trace != nullptr) {
      const std::size_t slot_half = pos ? half : 0;
      const int slot_pos = pos ? static_cast<int>(*pos) : 0;
      if (chosen) {
        joined[*chosen] = true;
        const HeadCell& c = cells[*chosen];
        const std::string window =
            trace->traces != nullptr && *chosen < trace->traces->size() ? (*trace->traces)[*chosen] : std::string();
        say(music::printf_string(
            "sign_trace: staff=%zu sym=%zu pitch=%s lift=%s slot=%zu/%d head=%zu/%zu x=%.2f y=%.2f %s verdict=%s",
            trace->staff, index, s.pitch.c_str(), s.lift.c_str(), slot_half, slot_pos, cursor_before, cells.size(),
            static_cast<double>(c.x), static_cast<double>(c.y), window.c_str(), verdict_of(answer)));
      } else {
        say(music::printf_string("sign_skip: staff=%zu sym=%zu pitch=%s lift=%s slot=%zu/%d reason=%s verdict=%s",
                                 trace->staff, index, s.pitch.c_str(), s.lift.c_str(), slot_half, slot_pos, reason,
                                 verdict_of(answer)));
      }
    }

    // Written for every note, so one without a head goes back to 0, not measured, whatever it held
    // before.
    s.sign_ink = static_cast<music::SignInk>(answer);
    if (answer != 0)
      say(music::printf_string("sign_ink: %s %s", s.pitch.c_str(), answer == 2 ? "confirmed" : "absent"));
    // Ink that is another head, or only a piece cut by the window's left end,
    // is no sign of a note the decoder read without one: the later rules that
    // give such a note a sign or a natural from its ink must not see it.
    const bool confirmed = chosen && answer == 2;
    const bool beside_head = confirmed && head_in_window(cells, *chosen);
    const bool edge_only = confirmed && !cells[*chosen].clear;
    // Only notes without a lift are turned to absent; a note the decoder read with a sign keeps
    // its confirmed ink even beside another head.
    if (cancel_veto && s.lift == music::EMPTY && (beside_head || edge_only)) s.sign_ink = music::SignInk::absent;

    const char letter = s.pitch.empty() ? '\0' : s.pitch[0];
    // With one sharp in the key, an unsigned F whose head answers 2 goes on to be cancelled, while
    // a G stops here because the key leaves it unaltered.
    if (letter < 'A' || letter > 'G' || !key || s.lift != music::EMPTY || !chosen || answer != 2 ||
        !music::key_alters_step(*key, letter))
      continue;
    if (cancel_veto) {
      // A veto keeps the lift empty. The arpeggio rung alone leaves the sign ink confirmed, since
      // only a neighbouring head or a cut edge turned it to absent above.
      const LiftVeto veto =
          veto_rung(music::has_articulation_part(s, "arpeggiate"), music::is_grace(s), beside_head, edge_only);
      if (veto != LiftVeto::none) {
        const std::string_view word = veto_name(veto);
        say(music::printf_string("lift_cancel_veto: %s %s rung=%.*s", s.pitch.c_str(), s.lift.c_str(),
                                 static_cast<int>(word.size()), word.data()));
        continue;
      }
    }
    say(music::printf_string("lift_cancel: %s %s -> N (blob)", s.pitch.c_str(), s.lift.c_str()));
    s.lift = "N";
    ++cancelled;
  }

  // Walks all cells, not the lists, so interpolated heads dropped earlier are reported too unless
  // an ink join chose them. The joined flags are set only while tracing.
  if (trace != nullptr)
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (joined[i]) continue;
      const std::string window =
          trace->traces != nullptr && i < trace->traces->size() ? (*trace->traces)[i] : std::string();
      say(music::printf_string("sign_unjoined: staff=%zu half=%zu pos=%d x=%.2f y=%.2f %s", trace->staff, cells[i].half,
                               static_cast<int>(cells[i].pos), static_cast<double>(cells[i].x),
                               static_cast<double>(cells[i].y), window.c_str()));
    }
  return cancelled;
}

}  // namespace kyv::step10
