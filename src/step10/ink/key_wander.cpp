/*
 * Finds keys that disagree with the page's most frequent key and resets the lifts of the notes
 * they governed to that key, leaving the key symbols themselves as they are. Key symbols are first
 * collected with their system, slot and whether they open a line; the records then yield the
 * places that start out armed and the places where a later key arms them. Each stream is walked
 * once with that state, and a note in an armed half takes the lift the page's key gives its
 * letter, unless the head matched to it on the page speaks for the lift it has. Slots must be
 * worked out the same way in both passes, or the armed places would point at other staves.
 */
#include "step10/ink/key_wander.hpp"

#include <algorithm>
#include <array>
#include <map>

#include "music/groups.hpp"
#include "music/keys.hpp"
#include "step10/base/pitch_steps.hpp"

namespace kyv::step10 {

namespace key_wander {

namespace {

// One lower symbol is enough to treat the whole stream as holding both halves of a grand staff.
bool holds_lower(const music::SymbolStream& stream) {
  return std::any_of(stream.begin(), stream.end(), [](const music::EncodedSymbol& s) { return s.position == "lower"; });
}

// The slot of a key symbol in a stream that holds both halves.
std::size_t fused_slot(const music::EncodedSymbol& key, std::size_t slots) {
  return key.position == "lower" && slots > 1 ? 1 : 0;
}

// The first track naming stream i in system s, else the staff's index; at most slots - 1.
std::size_t slot_of(const TracksAssignment& tracks, std::size_t s, std::size_t i, std::size_t index,
                    std::size_t slots) {
  // The staff's index stands when the tracks do not reach this system or none of them names the
  // stream. The final clamp keeps an index beyond the slots from falling outside the table of
  // keys.
  std::size_t slot = index;
  if (!tracks.empty() && s < tracks.front().size())
    for (std::size_t t = 0; t < tracks.size(); ++t)
      if (s < tracks[t].size() && tracks[t][s] && *tracks[t][s] == i) {
        slot = t;
        break;
      }
  return slots == 0 ? 0 : std::min(slot, slots - 1);
}

}  // namespace

std::size_t slot_count(const Streams& streams, const Systems& systems, const TracksAssignment& tracks) {
  // A single stream with both halves sets two slots for the whole page, whatever the tracks or the
  // systems say.
  if (std::any_of(streams.begin(), streams.end(), holds_lower)) return 2;
  std::size_t widest = 0;
  for (const staff::MultiStaff& system : systems) widest = std::max(widest, system.staves.size());
  return std::max(tracks.size(), widest);
}

std::vector<Place> stream_places(const Streams& streams, const Systems& systems, const TracksAssignment& tracks,
                                 std::size_t slots) {
  // Streams are numbered through the systems in staff order. Any beyond the last staff keep system
  // 0 and slot 0.
  std::vector<Place> places(streams.size(), Place{0, 0});
  std::size_t i = 0;
  for (std::size_t s = 0; s < systems.size(); ++s)
    for (std::size_t k = 0; k < systems[s].staves.size() && i < streams.size(); ++k, ++i)
      places[i] = {s, slot_of(tracks, s, i, k, slots)};
  return places;
}

KeyRecords collect_key_records(const Streams& streams, const Systems& systems, const TracksAssignment& tracks) {
  KeyRecords out;
  out.systems = systems.size();
  out.slots = slot_count(streams, systems, tracks);
  const std::vector<Place> places = stream_places(streams, systems, tracks, out.slots);
  for (std::size_t i = 0; i < streams.size(); ++i) {
    const bool fused = holds_lower(streams[i]);
    // Says whether a note or rest has sounded since the line began. A key met before that is an
    // opening key, and a newline starts the count afresh. Both halves of a fused stream share it.
    bool seen = false;
    for (const music::EncodedSymbol& s : streams[i]) {
      if (music::is_newline(s)) {
        seen = false;
      } else if (music::is_note_token(s.rhythm) || music::is_rest_token(s.rhythm)) {
        seen = true;
      } else if (music::is_key_signature_token(s.rhythm)) {
        // In a fused stream the slot comes from the key's own position, so one stream can add
        // records for both slots.
        out.records.push_back({places[i].first, fused ? fused_slot(s, out.slots) : places[i].second, s.rhythm, !seen});
      }
    }
  }
  return out;
}

std::optional<std::string> unique_mode(const std::vector<std::string>& texts) {
  std::map<std::string, std::size_t> counts;
  for (const std::string& t : texts) ++counts[t];
  std::optional<std::string> best;
  // Counts the texts that share the top count; a new leader sets it back to 1. Two of A and one of
  // B give A, while two of each give nothing, as does an empty list.
  std::size_t most = 0, ties = 0;
  for (const auto& [text, n] : counts) {
    if (n > most) {
      most = n;
      best = text;
      ties = 1;
    } else if (n == most) {
      ++ties;
    }
  }
  if (ties != 1) return std::nullopt;
  return best;
}

RowVerdict row_key_verdict(const std::vector<std::optional<std::string>>& opening_keys) {
  // Verdict 0 means no opening key in the row, 2 that those present agree, and 1 that two of them
  // differ. Empty cells are ignored, so a single key is enough for 2.
  RowVerdict out;
  for (const std::optional<std::string>& key : opening_keys) {
    if (!key) continue;
    if (out.verdict == 0) {
      out = {2, *key};
    } else if (*key != out.key) {
      return {1, ""};
    }
  }
  return out;
}

std::optional<std::pair<std::size_t, std::string>> trailing_key_run(const std::vector<RowVerdict>& rows) {
  if (rows.empty() || rows.back().verdict != 2) return std::nullopt;
  // Steps back while the row above agrees on the same key. Rows reading A, A, B, B, B give row 2
  // and B; a row with no key or a conflict ends the run.
  std::size_t first = rows.size() - 1;
  while (first > 0 && rows[first - 1].verdict == 2 && rows[first - 1].key == rows.back().key) --first;
  return std::make_pair(first, rows.back().key);
}

// State 1 marks an opening key that strayed from the page's most frequent key, 2 a key within a
// line that did, and 0 a record left alone. A lasting change of key at the end of the page is
// recognised and spared.
std::vector<KeyState> key_record_states(const std::vector<KeyRecord>& records, std::size_t systems, std::size_t slots) {
  std::vector<KeyState> states(records.size());
  std::vector<std::string> keys;
  for (const KeyRecord& r : records) keys.push_back(r.key);
  const std::optional<std::string> mode = unique_mode(keys);
  if (slots == 0 || !mode) return states;

  // Grown to cover the highest system in the records, so that the table can be indexed by it.
  std::size_t rows = systems;
  for (const KeyRecord& r : records) rows = std::max(rows, r.sys + 1);
  std::vector<std::vector<std::optional<std::string>>> table(rows, std::vector<std::optional<std::string>>(slots));
  // The first opening key of a cell stands for it; later ones do not replace it.
  for (const KeyRecord& r : records)
    if (r.opening && r.slot < slots && !table[r.sys][r.slot]) table[r.sys][r.slot] = r.key;
  std::set<std::string> distinct;
  for (const auto& row : table)
    for (const auto& key : row)
      if (key) distinct.insert(*key);
  // With only one or two different opening keys no record is marked, since that can be a plain
  // change of key.
  if (distinct.size() < 3) return states;

  std::vector<RowVerdict> verdicts;
  for (const auto& row : table) verdicts.push_back(row_key_verdict(row));
  const auto late = trailing_key_run(verdicts);
  // The last rows count as a real change when they agree on another key for at least two rows: of
  // 6 rows, a run from row 4 qualifies and one from row 5 does not.
  const bool late_counts = late && late->second != *mode && rows - late->first >= 2;
  for (std::size_t k = 0; k < records.size(); ++k) {
    const KeyRecord& r = records[k];
    if (r.key == *mode) continue;
    if (r.opening) {
      // An opening key inside the late run is spared whatever it says, because its row already
      // agrees on the late key.
      if (!(late_counts && r.sys >= late->first)) states[k] = {1, *mode};
    } else if (!(late_counts && r.key == late->second && r.sys + 1 >= late->first)) {
      // A key within a line is spared if it is the late key and stands no more than one row before
      // the run, as when a change is written at the end of the line above. With the run starting
      // at row 4, row 3 qualifies and row 2 does not.
      states[k] = {2, ""};
    }
  }
  return states;
}

std::optional<KeyWander> find_key_wander(const std::vector<KeyRecord>& records, std::size_t systems,
                                         std::size_t slots) {
  std::vector<std::string> keys;
  for (const KeyRecord& r : records) keys.push_back(r.key);
  const std::optional<std::string> mode = unique_mode(keys);
  if (!mode) return std::nullopt;
  // The lifts are computed from this number, so a most frequent key that does not parse ends the
  // search.
  const std::optional<std::int32_t> fifths = key_signature_fifths(*mode);
  if (!fifths) return std::nullopt;
  KeyWander out;
  out.fifths = *fifths;
  const std::vector<KeyState> states = key_record_states(records, systems, slots);
  for (std::size_t k = 0; k < records.size(); ++k) {
    // Opening keys and keys within a line go to separate sets: the first arm a line from its
    // start, the second from the key symbol onward.
    if (records[k].opening && states[k].state == 1) out.wandered.insert({records[k].sys, records[k].slot});
    if (!records[k].opening && states[k].state == 2) out.armed.insert({records[k].sys, records[k].slot});
  }
  if (out.wandered.empty() && out.armed.empty()) return std::nullopt;
  return out;
}

bool key_applies_to_half(const LiftContext& context, std::string_view position, std::size_t half) {
  // Without fusing, the stream is one voice and both flags move together, so the half a note falls
  // in makes no difference. In a fused stream a key marked neither upper nor lower reaches both
  // halves.
  if (!context.fused) return true;
  if (position == "upper") return half == 0;
  if (position == "lower") return half == 1;
  return true;
}

std::optional<std::string> key_lift_for_pitch(int fifths, std::string_view pitch) {
  // A pitch that does not start with A to G has no lift to compute and is left alone. A letter the
  // key does not alter yields the empty lift, which is a real result and clears an accidental.
  if (pitch.empty() || pitch[0] < 'A' || pitch[0] > 'G') return std::nullopt;
  return music::key_accidental(fifths, pitch[0]).value_or(music::EMPTY);
}

bool reset_lift_to_key(music::EncodedSymbol& note, int fifths, std::vector<std::string>* log) {
  const std::optional<std::string> lift = key_lift_for_pitch(fifths, note.pitch);
  // Reports false when the lift already fits, so the caller counts real changes.
  if (!lift || *lift == note.lift) return false;
  if (log != nullptr)
    log->push_back(music::printf_string("lift_ink: %s %s -> %s %s (no blob)", note.pitch.c_str(), note.lift.c_str(),
                                        note.pitch.c_str(), lift->c_str()));
  note.lift = *lift;
  return true;
}

std::size_t rewrite_armed_lifts(music::SymbolStream& stream, std::vector<HeadCell> heads, int fifths,
                                const LiftContext& context, std::vector<std::string>* log) {
  if (stream.empty()) return 0;
  // Sorted from left to right so that each position's list below runs in reading order. The lists
  // hold pointers into this copy, so it must not be resized or sorted again afterwards.
  std::stable_sort(heads.begin(), heads.end(),
                   [](const HeadCell& a, const HeadCell& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
  std::map<std::int32_t, std::vector<const HeadCell*>> by_position;
  for (const HeadCell& h : heads) by_position[h.pos].push_back(&h);

  // The latest clef of either half, used for a half that has had no clef of its own yet.
  std::optional<std::string> common;
  std::array<std::optional<std::string>, 2> clefs;
  std::map<std::int32_t, std::size_t> count;
  std::array<bool, 2> armed{context.armed_pair.first, context.armed_pair.second};
  bool seen = false;
  std::size_t changed = 0;
  for (music::EncodedSymbol& s : stream) {
    if (music::is_newline(s)) {
      // Each new line starts from the opening state again, dropping what keys within the last line
      // did.
      armed = {context.armed_pair.first, context.armed_pair.second};
      seen = false;
      continue;
    }
    if (music::is_clef_token(s.rhythm)) {
      common = s.rhythm;
      clefs[s.position == "lower" ? 1 : 0] = s.rhythm;
      continue;
    }
    if (music::is_key_signature_token(s.rhythm)) {
      const std::optional<std::int32_t> key = key_signature_fifths(s.rhythm);
      // A key before the first note or rest of a line is skipped, since the armed pair already
      // accounts for opening keys.
      if (!key || !seen) continue;
      const std::size_t slot = context.fused ? fused_slot(s, context.slots) : context.slot;
      // A key from a marked place arms the halves it applies to. Elsewhere a key other than the
      // page's disarms them, and the page's own key leaves them as they were.
      const bool arms = context.armed != nullptr && context.armed->contains({context.sys, slot});
      for (std::size_t half = 0; half < 2; ++half)
        if (key_applies_to_half(context, s.position, half)) {
          if (arms)
            armed[half] = true;
          else if (*key != fifths)
            armed[half] = false;
        }
      if (log != nullptr)
        log->push_back(music::printf_string("lift_ink: sounded %s sys=%zu slot=%zu -> armed %d %d", s.rhythm.c_str(),
                                            context.sys, slot, armed[0] ? 1 : 0, armed[1] ? 1 : 0));
      continue;
    }
    const bool note = music::is_note_token(s.rhythm);
    if (note || music::is_rest_token(s.rhythm)) seen = true;
    if (!note) continue;
    const std::size_t half = s.position == "lower" ? 1 : 0;
    const std::optional<std::string>& clef = clefs[half] ? clefs[half] : common;
    const HeadCell* head = nullptr;
    if (const std::optional<std::int32_t> pos = clef ? position_under_clef(s.pitch, *clef) : std::nullopt) {
      // The first note at a position takes the leftmost head there, the second the next, and so
      // on. The count has to advance for unarmed notes too, so this stands before the armed test;
      // otherwise later notes would be matched to heads too far left.
      const std::size_t k = count[*pos]++;
      const auto at = by_position.find(*pos);
      if (at != by_position.end() && k < at->second.size()) head = at->second[k];
    }
    if (!armed[half]) continue;
    // Only answer 2 keeps the lift. A note with no matching head, or with another answer, is reset
    // to the key.
    if (head != nullptr && head->answer == 2) {
      if (log != nullptr)
        log->push_back(music::printf_string("lift_ink: %s %s keep (blob)", s.pitch.c_str(), s.lift.c_str()));
    } else if (reset_lift_to_key(s, fifths, log)) {
      ++changed;
    }
  }
  return changed;
}

}  // namespace key_wander

void key_wander_stage(Streams& streams, const Systems& systems, const PageImage& page, const TracksAssignment& tracks,
                      bool strike_bar_lines, std::vector<std::string>* log) {
  using namespace key_wander;
  const KeyRecords records = collect_key_records(streams, systems, tracks);
  if (log != nullptr) {
    log->push_back(music::printf_string("lift_ink: tokens=%zu systems=%zu staffs=%zu", records.records.size(),
                                        records.systems, records.slots));
    for (const KeyRecord& r : records.records)
      log->push_back(music::printf_string("lift_ink: key %s sys=%zu staff=%zu %s", r.key.c_str(), r.sys, r.slot,
                                          r.opening ? "opening" : "sounded"));
  }
  if (records.records.empty()) return;
  const std::optional<KeyWander> wander = find_key_wander(records.records, records.systems, records.slots);
  if (!wander) {
    if (log != nullptr) log->push_back("lift_ink: no wander");
    return;
  }
  if (log != nullptr)
    log->push_back(
        music::printf_string("lift_ink: wander fifths=%d rewritten=%zu", wander->fifths, wander->wandered.size()));
  // Tells a half whose opening key agreed with the page from one that had no opening key; neither
  // is in the wandered set.
  const auto opens = [&](std::size_t s, std::size_t slot) {
    return std::any_of(records.records.begin(), records.records.end(),
                       [&](const KeyRecord& r) { return r.opening && r.sys == s && r.slot == slot; });
  };
  std::size_t i = 0;
  for (std::size_t s = 0; s < systems.size(); ++s)
    for (std::size_t k = 0; k < systems[s].staves.size() && i < streams.size(); ++k, ++i) {
      const std::size_t slot = slot_of(tracks, s, i, k, records.slots);
      const bool fused = holds_lower(streams[i]);
      const bool open_up = opens(s, 0), open_lo = opens(s, 1);
      std::pair<bool, bool> pair;
      if (fused) {
        pair = {wander->wandered.contains({s, 0}), wander->wandered.contains({s, 1})};
        // A half with no opening key of its own follows the other. If the upper half strayed and
        // the lower has no key, both start armed; if the lower has a key that fits, it stays
        // unarmed.
        if (open_up && !open_lo) pair.second = pair.first;
        if (open_lo && !open_up) pair.first = pair.second;
      } else {
        const bool armed = wander->wandered.contains({s, slot});
        pair = {armed, armed};
      }
      const std::vector<HeadCell> heads = lift_heads_of_staff(page, systems[s].staves[k], strike_bar_lines);
      if (log != nullptr)
        log->push_back(music::printf_string(
            "lift_ink: physical=%zu sys=%zu fused=%d open_armed=%d%d voice=%zu open_up=%d open_lo=%d heads=%zu "
            "notes=%zu",
            i, s, fused ? 1 : 0, pair.first ? 1 : 0, pair.second ? 1 : 0, slot, open_up ? 1 : 0, open_lo ? 1 : 0,
            heads.size(), streams[i].size()));
      // Holds a pointer to the armed set inside wander, which outlives the loop.
      const LiftContext context{s, slot, fused, records.slots, pair, &wander->armed};
      rewrite_armed_lifts(streams[i], heads, wander->fifths, context, log);
    }
}

}  // namespace kyv::step10
