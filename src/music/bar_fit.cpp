/*
 * Repairs bars whose notes and rests do not add up to the length agreed for them. walk_bars cuts a
 * voice at its bar symbols and hands bar i, with agreed length i, to a repair function. The full
 * repair groups symbols into chord events, lists candidate edits with a length change and a cost,
 * searches for the cheapest set that closes the gap exactly and rewrites the bar; the plain one
 * just shortens overlong rests inside chords. Edits name events and members by index, so the bar
 * must stay unchanged between bar_events and apply_edits.
 */
#include "music/bar_fit.hpp"

#include <algorithm>

#include "music/rests.hpp"

namespace kyv::music {

namespace {

// A positive power of two written with digits only.
bool reads_as_power_of_two(std::string_view text) {
  // The digits must span the whole text, so "4." and "8G" fail.
  const std::optional<LeadingNumber> n = read_leading_number(text);
  return n && n->digits == text.size() && is_power_of_two(n->value);
}

// Text that does not parse counts as length 0.
Fraction parsed_length(const std::string& value_text) {
  const std::optional<Duration> d = parse_duration(value_text);
  return d ? d->length : Fraction();
}

BarEdit make_edit(Fraction delta, std::uint64_t cost, BarEditKind kind, std::uint64_t event, std::int64_t amount = 0,
                  std::uint64_t member = 0, std::string value = {}) {
  return {delta, cost, kind, event, amount, member, std::move(value)};
}

// The event's length if one member had another length. It can equal the old one, since the
// shortest member decides.
Fraction length_with(const BarEvent& event, std::size_t member, const Fraction& length) {
  std::vector<Fraction> lengths = event.lengths;
  lengths[member] = length;
  return event_length(lengths);
}

std::size_t trailing_dots(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && text[text.size() - 1 - n] == '.') ++n;
  return n;
}

// Bars end at every bar symbol; symbols after the last one form a last bar.
template <class Repair>
SymbolStream walk_bars(const SymbolStream& voice, const std::vector<std::optional<Fraction>>& agreed, Repair repair) {
  SymbolStream out;
  SymbolStream bar;
  std::size_t i = 0;
  const auto close = [&] {
    // A bar beyond the end of the agreed list is passed on without a length, which both repairs
    // answer by returning it unchanged.
    const std::optional<Fraction> length = i < agreed.size() ? agreed[i] : std::nullopt;
    SymbolStream fitted = repair(std::move(bar), length);
    out.insert(out.end(), std::make_move_iterator(fitted.begin()), std::make_move_iterator(fitted.end()));
    bar.clear();
    ++i;
  };
  for (const EncodedSymbol& s : voice) {
    bar.push_back(s);
    if (is_bar_symbol(s)) close();
  }
  if (!bar.empty()) close();
  return out;
}

// Line length: the bar read with each chord member as a line of its own,
// every line continuing where it ended.
Fraction line_length(const std::vector<BarEvent>& events) {
  // Holds the end of each line so far. A member continues a line that ends at t or else opens a
  // new one, and t then moves to the nearest later end. A chord of 1/2 and 1/4 followed by 1/8
  // leaves ends 1/2 and 3/8: the result is 1/2, although the event lengths add up to 3/8.
  std::vector<Fraction> ends;
  Fraction t;
  for (const BarEvent& e : events) {
    for (const Fraction& d : e.lengths) {
      if (d <= 0) continue;
      const auto at = std::find(ends.begin(), ends.end(), t);
      if (at != ends.end()) {
        *at = t + d;
      } else {
        ends.push_back(t + d);
      }
    }
    std::optional<Fraction> next;
    for (const Fraction& end : ends)
      if (end > t && (!next || end < *next)) next = end;
    if (next) t = *next;
  }
  return ends.empty() ? Fraction() : *std::max_element(ends.begin(), ends.end());
}

// What the candidate makers see of one bar. bar and events are references and must outlive the
// view; line is the line_length reading, and a nonzero unison turns on unison_candidate.
struct BarView {
  const SymbolStream& bar;
  const std::vector<BarEvent>& events;
  Fraction agreed;
  Fraction line;
  int unison;
};

// Offers to take the last k members out of the chord and play them one after another behind it;
// the first member always stays. A chord of 1/4 and 1/4 lasts 1/4, and with k = 1 it lasts 1/4 +
// 1/4, a change of +1/4 at cost 1.
void detach_candidates(const BarEvent& e, std::uint64_t index, const Fraction& length, std::vector<BarEdit>& out) {
  const std::size_t n = e.members.size();
  for (std::size_t k = 1; k < n; ++k) {
    const std::vector<Fraction> kept(e.lengths.begin(), e.lengths.end() - std::ptrdiff_t(k));
    Fraction detached;
    for (std::size_t j = n - k; j < n; ++j) detached += e.lengths[j];
    out.push_back(
        make_edit(event_length(kept) + detached - length, k, BarEditKind::detach_from_chord, index, std::int64_t(k)));
  }
}

void single_member_candidates(const BarView& v, const BarEvent& e, std::uint64_t index, std::vector<BarEdit>& out) {
  const EncodedSymbol& s = v.bar[e.members[0]];
  const std::string field = value_field(s);
  // Values marked G get neither a dot change nor a second G.
  if (field.find('G') != std::string::npos) return;
  const std::size_t dots = trailing_dots(field);
  const std::string base = field.substr(0, field.size() - dots);
  if (reads_as_power_of_two(base)) {
    // Tries the other dot counts from 0 to 2: "4." offers "4" and "4..".
    for (std::size_t d = 0; d <= 2; ++d) {
      if (d == dots) continue;
      const Fraction delta = parsed_length(base + std::string(d, '.')) - e.lengths[0];
      out.push_back(make_edit(delta, 2, BarEditKind::set_dots, index, std::int64_t(d)));
    }
  }
  // Turning the note into a grace note removes its whole length. It is the dearest single-member
  // edit and is not offered when the line reading already matches the agreed length.
  if (v.line != v.agreed && is_note_token(s.rhythm) && e.lengths[0].num >= 1)
    out.push_back(make_edit(Fraction() - e.lengths[0], 3, BarEditKind::make_grace, index));
}

// The value of the nearest note or rest of the member's voice before or after
// it; nothing when there is none or its value is not plain.
std::optional<std::string> neighbour_value(const SymbolStream& bar, std::size_t at, bool forward) {
  const std::string& position = bar[at].position;
  if (forward) {
    for (std::size_t j = at + 1; j < bar.size(); ++j)
      if (is_voice_note_or_rest(bar, position, j)) return plain_value(bar, j);
  } else {
    // j stays one above the symbol looked at, so the unsigned index can count down to symbol 0
    // without wrapping.
    for (std::size_t j = at; j > 0; --j)
      if (is_voice_note_or_rest(bar, position, j - 1)) return plain_value(bar, j - 1);
  }
  return std::nullopt;
}

// Offers a member the value that its voice has on both sides of it, if that value is longer: with
// 4, 8, 4 the middle one may become 4. At cost 1 this ties with detaching one member as the
// cheapest edit. A neighbour can also be a member of the same chord, as only position and order in
// the bar are compared.
void neighbour_candidates(const BarView& v, const BarEvent& e, std::uint64_t index, const Fraction& length,
                          std::vector<BarEdit>& out) {
  for (std::size_t m = 0; m < e.members.size(); ++m) {
    const std::size_t at = e.members[m];
    const std::optional<std::string> own = plain_value(v.bar, at);
    if (!own || at == 0) continue;
    const std::optional<std::string> before = neighbour_value(v.bar, at, false);
    if (!before) continue;
    const std::optional<std::string> after = neighbour_value(v.bar, at, true);
    if (!after || *after != *before || *before == *own) continue;
    const Fraction lengthened = parsed_length(*before);
    if (lengthened <= e.lengths[m]) continue;
    out.push_back(make_edit(length_with(e, m, lengthened) - length, 1, BarEditKind::set_value, index, 0, m, *before));
  }
}

// A dotted note printed twice in one chord (two heads, one pitch) is often a
// unison whose dot belongs to one head only.
void unison_candidate(const BarView& v, const BarEvent& e, std::uint64_t index, const Fraction& length,
                      std::vector<BarEdit>& out) {
  for (std::size_t m = 0; m < e.members.size(); ++m) {
    const EncodedSymbol& s = v.bar[e.members[m]];
    if (!s.rhythm.starts_with("note_")) continue;
    const std::string_view text = std::string_view(s.rhythm).substr(5);
    if (trailing_dots(text) != 1) continue;
    const std::string undotted(text.substr(0, text.size() - 1));
    if (!reads_as_power_of_two(undotted)) continue;
    if (s.pitch.empty() || s.pitch == NONOTE || s.pitch == EMPTY) continue;
    // The twin must match in rhythm, pitch and position, yet have ink of its own; one head read
    // twice does not count. Searching only later members makes the first of the pair lose its dot.
    const bool twin = std::any_of(e.members.begin() + std::ptrdiff_t(m) + 1, e.members.end(), [&](std::size_t j) {
      const EncodedSymbol& t = v.bar[j];
      return t.rhythm == s.rhythm && t.pitch == s.pitch && t.position == s.position && s.ink && t.ink &&
             (s.ink->staff != t.ink->staff || s.ink->index != t.ink->index);
    });
    if (!twin) continue;
    const Fraction delta = length_with(e, m, parsed_length(undotted)) - length;
    out.push_back(make_edit(delta, 2, BarEditKind::set_value, index, 0, m, undotted));
    // One offer per event is enough, since a state can take a single edit from each event.
    return;
  }
}

std::vector<BarEdit> candidates(const BarView& v, std::size_t index) {
  const BarEvent& e = v.events[index];
  const Fraction length = event_length(e.lengths);
  std::vector<BarEdit> out;
  if (e.members.size() >= 2) detach_candidates(e, index, length, out);
  if (e.members.size() == 1) single_member_candidates(v, e, index, out);
  neighbour_candidates(v, e, index, length, out);
  if (v.unison != 0) unison_candidate(v, e, index, length, out);
  // An edit that leaves the length as it was adds cost without closing any of the gap.
  std::erase_if(out, [](const BarEdit& edit) { return edit.delta == 0; });
  return out;
}

// Builds the new rhythm text for an edit. G goes between the base value and the dots, so "note_4."
// becomes "note_4G."; detaching leaves the text alone because it only changes joiners and order.
std::string rebuilt_rhythm(const EncodedSymbol& s, const BarEdit& edit) {
  const std::string prefix = is_note_token(s.rhythm) ? "note_" : "rest_";
  const std::string field = value_field(s);
  const std::size_t dots = trailing_dots(field);
  const std::string base = field.substr(0, field.size() - dots);
  switch (edit.kind) {
    case BarEditKind::set_value:
      return prefix + edit.value;
    case BarEditKind::set_dots:
      return prefix + base + std::string(std::size_t(edit.amount), '.');
    case BarEditKind::make_grace:
      return "note_" + base + "G" + std::string(dots, '.');
    case BarEditKind::detach_from_chord:
      break;
  }
  return s.rhythm;
}

SymbolStream apply_edits(const SymbolStream& bar, const std::vector<BarEvent>& events,
                         const std::vector<BarEdit>& edits) {
  std::vector<bool> detached(bar.size(), false);
  std::vector<const BarEdit*> target(bar.size(), nullptr);
  // Where an event's detached members are written: at its last member.
  std::vector<const BarEvent*> writes_detached(bar.size(), nullptr);
  // The search takes at most one edit per event, so no target is overwritten and no event is both
  // detached and changed.
  for (const BarEdit& edit : edits) {
    const BarEvent& e = events[edit.event];
    if (edit.kind == BarEditKind::detach_from_chord) {
      for (std::size_t j = e.members.size() - std::size_t(edit.amount); j < e.members.size(); ++j)
        detached[e.members[j]] = true;
      writes_detached[e.members.back()] = &e;
    } else {
      // Dot and grace edits are offered only for events with one member, hence member 0.
      target[e.members[edit.kind == BarEditKind::set_value ? edit.member : 0]] = &edit;
    }
  }
  SymbolStream out;
  out.reserve(bar.size());
  for (std::size_t i = 0; i < bar.size(); ++i) {
    const EncodedSymbol& s = bar[i];
    if (is_chord_joiner(s)) {
      // Dropping the joiner before a detached member is what makes it an event of its own when the
      // bar is read again.
      if (i + 1 >= bar.size() || !detached[i + 1]) out.push_back(s);
    } else if (detached[i]) {
      // Earlier detached members are held back until here, so any other symbols inside the chord
      // are written before them. From A, B, C joined in one chord, detaching two gives A, B, C
      // without joiners.
      if (const BarEvent* e = writes_detached[i])
        for (std::size_t m : e->members)
          if (detached[m]) out.push_back(bar[m]);
    } else {
      out.push_back(s);
      if (target[i]) out.back().rhythm = rebuilt_rhythm(s, *target[i]);
    }
  }
  return out;
}

}  // namespace

// Groups notes and rests into events: a note or rest straight after a joiner joins the event
// before it, any other opens a new one. Another kind of symbol in between cancels the joiner, and
// a joiner before the first event has no effect. members and lengths run in parallel, with 0 for a
// length that cannot be read.
std::vector<BarEvent> bar_events(const SymbolStream& bar) {
  std::vector<BarEvent> events;
  bool joined = false;
  for (std::size_t i = 0; i < bar.size(); ++i) {
    const EncodedSymbol& s = bar[i];
    if (is_chord_joiner(s)) {
      joined = true;
      continue;
    }
    if (is_note_or_rest(s)) {
      if (!joined || events.empty()) events.emplace_back();
      events.back().members.push_back(i);
      events.back().lengths.push_back(length_of(s).value_or(Fraction()));
    }
    joined = false;
  }
  return events;
}

// The shortest positive length decides: 1/4, 0 and 1/2 give 1/4. Without a positive length the
// event lasts 0.
Fraction event_length(const std::vector<Fraction>& lengths) {
  std::optional<Fraction> shortest;
  for (const Fraction& l : lengths)
    if (l > 0 && (!shortest || l < *shortest)) shortest = l;
  return shortest.value_or(Fraction());
}

// The text between the first and second underscore, or to the end when there is one underscore:
// "note_4." gives "4.". Without an underscore it is empty.
std::string value_field(const EncodedSymbol& symbol) {
  const std::size_t first = symbol.rhythm.find('_');
  if (first == std::string::npos) return {};
  const std::size_t second = symbol.rhythm.find('_', first + 1);
  return symbol.rhythm.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
}

std::optional<std::string> plain_value(const SymbolStream& stream, std::size_t index) {
  std::string field = value_field(stream[index]);
  // The empty test must come first, as back() on an empty string is undefined.
  if (field.empty() || field.find('G') != std::string::npos || field.back() == '.') return std::nullopt;
  if (!reads_as_power_of_two(field)) return std::nullopt;
  return field;
}

bool is_voice_note_or_rest(const SymbolStream& stream, const std::string& position, std::size_t index) {
  return index < stream.size() && stream[index].position == position && is_note_or_rest(stream[index]);
}

SymbolStream fit_bar_to_agreed_length(SymbolStream bar, const std::optional<Fraction>& agreed, int unison) {
  if (!agreed) return bar;
  const std::vector<BarEvent> events = bar_events(bar);
  Fraction sum;
  for (const BarEvent& e : events) sum += event_length(e.lengths);
  // A bar that already fits, or has no length at all to work from, is returned as it came.
  if (sum == *agreed || sum == 0) return bar;
  // Positive when the bar is too short, negative when it is too long; the chosen changes must add
  // up to exactly this.
  const Fraction gap = *agreed - sum;

  const BarView view{bar, events, *agreed, line_length(events), unison};
  // The candidates of every event, and every taking of one by a state, linked
  // to the taking before it, so that extending a state copies no list.
  std::vector<BarEdit> pool;
  struct Link {
    std::size_t edit;
    std::int32_t before;
  };
  std::vector<Link> chain;
  // Sums may overshoot the gap by up to 1 on the way, since a later edit can bring them back; the
  // limit keeps the number of states down.
  const Fraction lowest = gap - 1;
  const Fraction highest = gap + 1;
  // Maps each total change reached so far to the cheapest way of reaching it, starting from no
  // change at no cost.
  FitStates states;
  states.emplace(Fraction(), FitState{});
  std::vector<std::pair<Fraction, FitState>> snapshot;
  for (std::size_t index = 0; index < events.size(); ++index) {
    const std::size_t first = pool.size();
    for (BarEdit& edit : candidates(view, index)) pool.push_back(std::move(edit));
    if (pool.size() == first) continue;
    // Only states from before this event are extended: one edit per event.
    snapshot.assign(states.begin(), states.end());
    for (std::size_t e = first; e < pool.size(); ++e) {
      for (const auto& [change, state] : snapshot) {
        const Fraction reached = change + pool[e].delta;
        if (reached < lowest || reached > highest) continue;
        const std::uint64_t cost = state.cost + pool[e].cost;
        const auto found = states.find(reached);
        // On equal cost the way found first stays, so the order in which candidates are made
        // settles ties.
        if (found != states.end() && found->second.cost <= cost) continue;
        // A replaced state's link stays in chain, because other states may still lead back through
        // it.
        chain.push_back({e, state.last});
        states.insert_or_assign(reached, FitState{cost, std::int32_t(chain.size() - 1)});
      }
    }
  }
  // Only an exact match counts. With agreed length 1 and events adding up to 3/4 the gap is 1/4,
  // which detaching one 1/4 from a chord of two closes at cost 1. If no set of edits fits, the bar
  // is left as it was.
  const auto best = states.find(gap);
  if (best == states.end()) return bar;
  std::vector<BarEdit> chosen;
  // Follows the links from the last edit to the first, stopping at a negative index, so the
  // starting FitState must carry one; the reversal then restores event order.
  for (std::int32_t at = best->second.last; at >= 0; at = chain[std::size_t(at)].before)
    chosen.push_back(pool[chain[std::size_t(at)].edit]);
  std::reverse(chosen.begin(), chosen.end());
  return apply_edits(bar, events, chosen);
}

SymbolStream analyse_bars(const SymbolStream& voice, const std::vector<std::optional<Fraction>>& agreed, int unison) {
  return walk_bars(voice, agreed, [unison](SymbolStream bar, const std::optional<Fraction>& length) {
    return fit_bar_to_agreed_length(std::move(bar), length, unison);
  });
}

SymbolStream cut_rests_outlasting_bar(SymbolStream bar, const std::optional<Fraction>& agreed) {
  if (!agreed || agreed->num <= 0) return bar;
  const std::optional<SymbolStream> rests = rests_for(agreed->num, agreed->den);
  // The agreed length must be written as one rest, since a single token is replaced below.
  if (!rests || rests->size() != 1) return bar;
  const std::string& token = rests->front().rhythm;
  for (const BarEvent& e : bar_events(bar)) {
    // A rest standing alone is left, as cutting it would change the event's length.
    if (e.members.size() < 2) continue;
    const Fraction length = event_length(e.lengths);
    for (std::size_t i = 0; i < e.members.size(); ++i) {
      EncodedSymbol& s = bar[e.members[i]];
      if (!is_rest_token(s.rhythm) || e.lengths[i] <= *agreed) continue;
      // Cut only when the chord keeps its length.
      if (length_with(e, i, *agreed) == length) s.rhythm = token;
    }
  }
  return bar;
}

// Uses the same bar walk without the search for edits, so bars that do not add up keep their sum.
SymbolStream analyse_bars_plain(const SymbolStream& voice, const std::vector<std::optional<Fraction>>& agreed) {
  return walk_bars(voice, agreed, [](SymbolStream bar, const std::optional<Fraction>& length) {
    return cut_rests_outlasting_bar(std::move(bar), length);
  });
}

}  // namespace kyv::music
