/*
 * Respells groups that overfill a bar as triplets, and keeps a respelling only when the bar or
 * hand then measures right. respell_senza_bars has new_bar_flags pick out the bars of one stream
 * that another lacks and hands them to respell_measures. That runs fill_measure on the whole bar
 * or on each hand, taken out by hand_of_measure and written back by put_hand_back. Respelling
 * rewrites symbols but keeps the number and order of groups and members, which is what lets
 * results go back by index.
 */
#include "music/triplets.hpp"

#include <algorithm>
#include <map>

#include "music/edits.hpp"

namespace kyv::music {

namespace {

// A timed group of a bar with the length of its shortest rhythm token.
struct TimedRecord {
  std::size_t group = 0;
  Fraction value;
};

// None when some timed group has no shortest token or its token no length.
std::optional<std::vector<TimedRecord>> timed_records(const Bar& bar) {
  std::vector<TimedRecord> records;
  for (std::size_t i = 0; i < bar.size(); ++i) {
    if (!is_timed_group(bar[i])) continue;
    const std::optional<std::string> token = shortest_rhythm(bar[i]);
    // One unreadable group spoils the whole list, because the caller could otherwise take the
    // groups on both sides of it for neighbours.
    if (!token) return std::nullopt;
    const std::optional<Fraction> value = token_length(*token);
    if (!value) return std::nullopt;
    records.push_back({i, *value});
  }
  return records;
}

// Record positions holding `value`, when they stand side by side.
std::optional<std::vector<std::size_t>> consecutive_groups_of(const std::vector<TimedRecord>& records,
                                                              const Fraction& value) {
  std::vector<std::size_t> positions;
  for (std::size_t p = 0; p < records.size(); ++p)
    if (records[p].value == value) positions.push_back(p);
  // Positions count timed groups, so an untimed group between two of them does not part them.
  // Positions 2, 3, 4 pass (4 - 2 + 1 = 3); 2, 3, 5 do not, as they span 4.
  if (positions.empty() || positions.back() - positions.front() + 1 != positions.size()) return std::nullopt;
  std::vector<std::size_t> groups;
  for (std::size_t p : positions) groups.push_back(records[p].group);
  return groups;
}

Bar groups_at(const Bar& bar, const std::vector<std::size_t>& indices) {
  Bar run;
  for (std::size_t i : indices) run.push_back(bar[i]);
  return run;
}

bool is_normal_spelling(const std::string& rhythm) { return !rhythm_needs_normalising(EncodedSymbol(rhythm)); }

bool has_triplet_spelling(const std::string& rhythm) {
  return is_normal_spelling(rhythm) && triplet_spelling(EncodedSymbol(rhythm)).rhythm != rhythm;
}

// Rung 1 or 2 found these groups; the bar respelled there, when it then lasts b.
std::optional<MeasureFill> respelled_to(const Bar& bar, const std::vector<std::size_t>& indices, const Fraction& b,
                                        TripletRung rung, bool& refused) {
  std::optional<Bar> respelled = respell_chosen_groups(bar, indices);
  // refused tells the caller that a rest doubling a note stopped the respelling, which ends its
  // search; a respelled bar of the wrong length also gives none but lets the search go on.
  if (!respelled) {
    refused = true;
    return std::nullopt;
  }
  if (measure_length(*respelled) != b) return std::nullopt;
  return MeasureFill{std::move(*respelled), rung};
}

}  // namespace

std::optional<Fraction> token_length(const std::string& rhythm) { return length_of(EncodedSymbol(rhythm)); }

std::optional<std::string> shortest_rhythm(const ChordGroup& group) {
  const EncodedSymbol* best = nullptr;
  Fraction shortest;
  for (const EncodedSymbol& s : group) {
    if (!is_timed(s)) continue;
    const std::optional<Fraction> length = length_of(s);
    if (!length || length->num <= 0) continue;
    if (!best || *length < shortest) {
      best = &s;
      shortest = *length;
    }
  }
  if (!best) return std::nullopt;
  return best->rhythm;
}

EncodedSymbol triplet_spelling(const EncodedSymbol& symbol) {
  EncodedSymbol out = symbol;
  if (!is_note_or_rest(symbol) || rhythm_needs_normalising(symbol)) return out;
  const std::size_t cut = symbol.rhythm.find('_');
  if (cut == std::string::npos) return out;
  const std::string_view value = std::string_view(symbol.rhythm).substr(cut + 1);
  const std::optional<LeadingNumber> v = read_leading_number(value);
  // v + v/2 must fit as well.
  if (!v || v->value <= 0 || v->value % 2 != 0 || v->value > INT64_MAX / 3 * 2) return out;
  // Three halves of the number is two thirds of the length: 8 becomes 12, and three of them last
  // 3/12 = 1/4 instead of 3/8. Whatever follows the digits is kept.
  out.rhythm =
      symbol.rhythm.substr(0, cut + 1) + std::to_string(v->value + v->value / 2) + std::string(value.substr(v->digits));
  out.hidden_tuplet = true;
  return out;
}

bool reads_as_triplet_groups(std::span<const ChordGroup> run, bool relaxed) {
  std::vector<const ChordGroup*> timed;
  for (const ChordGroup& g : run)
    if (is_timed_group(g)) timed.push_back(&g);
  if (timed.empty() || timed.size() % 3 != 0) return false;
  for (std::size_t i = 0; i < timed.size(); i += 3) {
    std::optional<std::string> t[3];
    for (std::size_t k = 0; k < 3; ++k) {
      t[k] = shortest_rhythm(*timed[i + k]);
      if (!t[k]) return false;
    }
    // The strict reading wants one and the same token in all three groups; the relaxed one accepts
    // different tokens of equal length, such as a note beside a rest.
    if (!relaxed) {
      if (*t[0] != *t[1] || *t[0] != *t[2] || !has_triplet_spelling(*t[0])) return false;
      continue;
    }
    const std::optional<Fraction> first = token_length(*t[0]);
    if (!first) return false;
    for (std::size_t k = 0; k < 3; ++k)
      if (token_length(*t[k]) != first || !has_triplet_spelling(*t[k])) return false;
  }
  return true;
}

// Guards against an uneven respelling: respell_as_triplets matches by token text, so where a note
// and a rest share the group's shortest length, just one of the two would change.
bool rest_doubles_note(std::span<const ChordGroup> run) {
  for (const ChordGroup& g : run) {
    for (const EncodedSymbol& rest : g) {
      if (!is_rest_token(rest.rhythm) || is_grace(rest)) continue;
      const std::optional<Fraction> rest_length = length_of(rest);
      if (!rest_length) continue;
      for (const EncodedSymbol& note : g)
        if (is_note_token(note.rhythm) && !is_grace(note) && note.position == rest.position &&
            length_of(note) == rest_length)
          return true;
    }
  }
  return false;
}

ChordGroups respell_as_triplets(ChordGroups run) {
  for (ChordGroup& g : run) {
    if (!is_timed_group(g)) continue;
    // Held as a copy, since the loop overwrites the symbols it came from. Members with other
    // rhythms keep their spelling.
    const std::optional<std::string> shortest = shortest_rhythm(g);
    if (!shortest) continue;
    for (EncodedSymbol& s : g)
      if (s.rhythm == *shortest) s = triplet_spelling(s);
  }
  return run;
}

std::optional<Bar> respell_chosen_groups(const Bar& bar, const std::vector<std::size_t>& indices) {
  Bar run = groups_at(bar, indices);
  if (rest_doubles_note(run)) return std::nullopt;
  run = respell_as_triplets(std::move(run));
  Bar out = bar;
  for (std::size_t k = 0; k < indices.size(); ++k) out[indices[k]] = std::move(run[k]);
  return out;
}

std::optional<MeasureFill> fill_measure(const Bar& bar, std::int64_t n, std::int64_t d, bool relaxed) {
  const Fraction b(n, d);
  const Fraction length = measure_length(bar);

  // Twelve eighths where b is 1 last 3/2; respelled as twelfths they last 12/12 = 1.
  if (length == b * Fraction(3, 2) && reads_as_triplet_groups(bar, relaxed) && !rest_doubles_note(bar)) {
    Bar respelled = respell_as_triplets(bar);
    if (measure_length(respelled) == b) return MeasureFill{std::move(respelled), TripletRung::unmarked};
  }
  if (!(length > b)) return std::nullopt;
  const Fraction overrun = length - b;
  const std::optional<std::vector<TimedRecord>> records = timed_records(bar);
  bool refused = false;

  if (records) {
    // A lone triplet runs over by exactly one of its notes: three eighths last 3/8 instead of 2/8.
    // So the groups wanted are those whose length equals the overrun.
    const std::optional<std::vector<std::size_t>> three = consecutive_groups_of(*records, overrun);
    if (three && three->size() == 3 && reads_as_triplet_groups(groups_at(bar, *three), relaxed)) {
      std::optional<MeasureFill> fill = respelled_to(bar, *three, b, TripletRung::lone, refused);
      if (fill || refused) return fill;
    }
  }

  if (!relaxed || !records) return std::nullopt;
  std::vector<Fraction> values;
  for (const TimedRecord& r : *records)
    if (r.value.num > 0 && std::find(values.begin(), values.end(), r.value) == values.end()) values.push_back(r.value);
  std::optional<std::vector<std::size_t>> candidate;
  for (const Fraction& v : values) {
    // k is the number of triplets needed: six eighths last 6/8 but 4/8 as triplets, so an overrun
    // of 2/8 gives k = 2, which must match 6 / 3. A single triplet was already tried above.
    const Fraction k = overrun / v;
    if (k.den != 1 || k.num < 2) continue;
    std::optional<std::vector<std::size_t>> run = consecutive_groups_of(*records, v);
    if (!run || run->size() % 3 != 0 || std::int64_t(run->size() / 3) != k.num) continue;
    if (!reads_as_triplet_groups(groups_at(bar, *run), true)) continue;
    // Two lengths that would both explain the overrun leave no way to choose, so neither is used.
    if (candidate) return std::nullopt;
    candidate = std::move(run);
  }
  if (!candidate) return std::nullopt;
  return respelled_to(bar, *candidate, b, TripletRung::run, refused);
}

std::vector<std::string> hands_of_measure(const Bar& bar) {
  std::vector<std::string> hands;
  for (const char* hand : {"upper", "lower"}) {
    bool found = false;
    for (const ChordGroup& g : bar)
      for (const EncodedSymbol& s : g) found = found || (is_timed(s) && s.position == hand);
    if (found) hands.emplace_back(hand);
  }
  return hands;
}

HandPart hand_of_measure(const Bar& bar, const std::string& hand) {
  HandPart part;
  for (std::size_t i = 0; i < bar.size(); ++i) {
    ChordGroup members;
    for (const EncodedSymbol& s : bar[i])
      if (s.position == hand) members.push_back(s);
    if (members.empty()) continue;
    part.groups.push_back(std::move(members));
    part.indices.push_back(i);
  }
  return part;
}

void put_hand_back(Bar& bar, const std::vector<std::size_t>& indices, const std::string& hand,
                   const ChordGroups& respelled) {
  for (std::size_t k = 0; k < indices.size() && k < respelled.size(); ++k) {
    if (indices[k] >= bar.size()) continue;
    std::size_t j = 0;
    // Relies on respelling keeping the number and order of members: the hand's j-th symbol in the
    // group takes the j-th respelled one, and the other hand's symbols are stepped over.
    for (EncodedSymbol& s : bar[indices[k]]) {
      if (j >= respelled[k].size()) break;
      if (s.position == hand) s = respelled[k][j++];
    }
  }
}

namespace {

bool hand_lasts(const Bar& bar, const std::string& hand, const Fraction& length) {
  return measure_length(hand_of_measure(bar, hand).groups) == length;
}

}  // namespace

RespelledGroups respell_measures(ChordGroups groups, const std::optional<Fraction>& bar_length, bool group_run,
                                 bool hand_fills, const std::vector<bool>* chosen) {
  Bars bars = bars_of_groups(groups);
  groups.clear();
  // A missing or non-positive length falls back to middle_bar_length of the bars themselves; if
  // that is not positive either, nothing is respelled.
  const Fraction b = bar_length && bar_length->num > 0 ? *bar_length : middle_bar_length(bars);
  RespelledGroups out;
  if (b.num <= 0) {
    out.groups = groups_of_bars(std::move(bars));
    return out;
  }

  for (std::size_t i = 0; i < bars.size(); ++i) {
    if (chosen && (i >= chosen->size() || !(*chosen)[i])) continue;
    Bar& bar = bars[i];
    const std::vector<std::string> hands = hands_of_measure(bar);
    bool hand_bar = false;
    // If one hand already fills the bar, the surplus lies in the other, so the attempt on the
    // whole bar is skipped and the hands are tried one by one.
    if (hand_fills && hands.size() == 2)
      for (const std::string& hand : hands) hand_bar = hand_bar || hand_lasts(bar, hand, b);
    if (!hand_bar) {
      if (std::optional<MeasureFill> fill = fill_measure(bar, b.num, b.den, false)) {
        bar = std::move(fill->groups);
        out.lines.push_back(printf_string("Respelling %s in measure #%zu", rung_description(fill->rung).data(), i + 1));
        continue;
      }
    }
    if (hands.size() < 2) continue;
    Bar work = bar;
    bool changed = false;
    for (const std::string& hand : hands) {
      const HandPart part = hand_of_measure(work, hand);
      bool relaxed = false;
      // The relaxed reading is open to a hand just when group_run is set and the other hand lasts
      // exactly b. That is measured on bar, not work, so respelling the first hand does not loosen
      // the rules for the second.
      for (const std::string& other : hands)
        relaxed = relaxed || (group_run && other != hand && hand_lasts(bar, other, b));
      std::optional<MeasureFill> fill = fill_measure(part.groups, b.num, b.den, relaxed);
      if (!fill) continue;
      put_hand_back(work, part.indices, hand, fill->groups);
      out.lines.push_back(printf_string("Respelling %s on the %s staff of measure #%zu",
                                        rung_description(fill->rung).data(), hand.c_str(), i + 1));
      changed = true;
    }
    if (changed) bar = std::move(work);
  }
  out.groups = groups_of_bars(std::move(bars));
  return out;
}

// Serves as a bar's identity in new_bar_flags. Just these five fields count, so bars that differ
// in ink or hidden_tuplet alone give the same text.
std::string bar_text(const Bar& bar) {
  std::string text;
  for (const ChordGroup& g : bar)
    for (const EncodedSymbol& s : g)
      text += s.rhythm + '|' + s.pitch + '|' + s.lift + '|' + s.articulation + '|' + s.position + ';';
  return text;
}

std::vector<bool> new_bar_flags(const SymbolStream& first, const SymbolStream& second) {
  std::map<std::string, std::size_t> left;
  // Counts rather than a set, so each bar of the first stream accounts for one equal bar of the
  // second: A, B against A, A gives false, true.
  for (const Bar& bar : bars_of_groups(chord_groups(first))) ++left[bar_text(bar)];
  std::vector<bool> flags;
  for (const Bar& bar : bars_of_groups(chord_groups(second))) {
    const auto it = left.find(bar_text(bar));
    const bool known = it != left.end() && it->second > 0;
    if (known) --it->second;
    flags.push_back(!known);
  }
  return flags;
}

StreamWithLines respell_senza_bars(const SymbolStream& uncut, SymbolStream cut, const config::CleanupOptions& options) {
  // Must come before cut is moved from. The flags line up with the bars in respell_measures
  // because both split the same chord groups.
  const std::vector<bool> flags = new_bar_flags(uncut, cut);
  StreamWithLines out;
  if (std::find(flags.begin(), flags.end(), true) == flags.end()) {
    out.stream = std::move(cut);
    return out;
  }
  // No bar length is passed, so respell_measures works from the middle bar length of the whole cut
  // stream, unflagged bars included.
  RespelledGroups respelled = respell_measures(chord_groups(std::move(cut)), std::nullopt, options.triplet_group_run,
                                               options.triplet_hand_fills, &flags);
  out.stream = stream_of_groups(std::move(respelled.groups));
  for (const std::string& line : respelled.lines) out.lines.push_back("senza_cut: " + line);
  return out;
}

}  // namespace kyv::music
