/*
 * Settles the accidentals of one bar and stores them in the note context. settle_bar_signs gathers
 * the bar's pitched heads from the chord groups, has decide_bar_signs judge them, optionally drops
 * repeated signs, and then replaces both the decisions and the alterations left at the bar's end.
 * Those end values are the input for the next bar's ties and cautionary signs, so the bars of a
 * part must be settled in order.
 */
#include "musicxml/streams/bar_signs.hpp"

#include <cstdio>

#include "music/symbol.hpp"
#include "musicxml/streams/tokens.hpp"

namespace kyv::musicxml {

namespace {

bool ends_bar(const std::string& token) {
  return token.find("barline") != std::string::npos || token == "repeatEnd" || token == "repeatStart" ||
         token == "repeatEndStart";
}

}  // namespace

std::vector<SignNote> collect_sign_notes(const std::vector<ChordGroup>& groups, std::size_t start,
                                         std::optional<std::int32_t> key, const BarEndAlters* previous_bar) {
  std::vector<SignNote> notes;
  for (std::size_t g = start; g < groups.size(); ++g) {
    if (groups[g].symbols.empty()) continue;
    const std::string& token = groups[g].symbols.front().rhythm;
    // The group at start may itself be a barline, so it does not end the bar; the next one does.
    if (g > start && ends_bar(token)) break;
    if (token.starts_with("keySignature")) {
      // Applies to the heads after it only; those already collected keep the key they were read
      // under.
      key = number_after_underscore(groups[g].symbols.front());
      continue;
    }
    // A group led by a rest is still searched, because notes may follow the rest inside it.
    if (!music::is_note_token(token) && !music::is_rest_token(token)) continue;
    for (const music::EncodedSymbol& m : groups[g].symbols) {
      if (!music::is_note_token(m.rhythm) || m.pitch == "." || m.pitch == "_") continue;
      SignNote n;
      n.column = g;
      n.step = m.pitch.empty() ? 'C' : m.pitch[0];
      // The octave is read from the second character only: "F5" gives step F and octave 5, and a
      // pitch without a digit there gets octave 4.
      n.octave = m.pitch.size() >= 2 && m.pitch[1] >= '0' && m.pitch[1] <= '9' ? m.pitch[1] - '0' : 4;
      n.staff = staff_of_symbol(m);
      n.lift = m.lift;
      n.sign_ink = static_cast<std::int32_t>(m.sign_ink);
      n.key = key;
      if (previous_bar != nullptr && m.articulation.find("tieStop") != std::string::npos) {
        // A tie end whose place did not occur in the bar before has no carried value and is judged
        // like any other head.
        const auto carried = previous_bar->find(place_of(n));
        if (carried != previous_bar->end()) n.carried = carried->second;
      }
      notes.push_back(std::move(n));
    }
  }
  return notes;
}

std::string sign_trace_text(const std::vector<SignNote>& notes, const std::vector<SignDecision>& decisions) {
  std::string text;
  for (std::size_t i = 0; i < notes.size() && i < decisions.size(); ++i) {
    const SignNote& n = notes[i];
    if (i > 0) text += ' ';
    // A confirmed sharp on F4, staff 1, in group 3 and without key signs reads "3:F4/1#c=1@0"; a
    // dash marks an absent alteration or key.
    text += std::to_string(n.column) + ':' + n.step + std::to_string(n.octave) + '/' + std::to_string(n.staff) + n.lift;
    text += n.sign_ink == kSignInkConfirmed ? 'c' : n.sign_ink == kSignInkAbsent ? 'a' : 'n';
    text += '=';
    text += decisions[i].alter ? std::to_string(*decisions[i].alter) : "-";
    text += '@';
    text += n.key ? std::to_string(*n.key) : "-";
  }
  return text;
}

std::vector<SignDecision> print_signs_once(const std::vector<SignNote>& notes, std::vector<SignDecision> decisions,
                                           const BarEndAlters& previous_bar) {
  constexpr int kPrintsNothing = 0, kChanges = 1, kCautionary = 2, kRedundant = 3;
  struct Seen {
    std::uint64_t column = 0;
    int state = kPrintsNothing;
  };
  std::map<NoteContext::Place, std::int32_t> in_force;
  std::map<NoteContext::Place, Seen> seen;
  for (std::size_t i = 0; i < notes.size() && i < decisions.size(); ++i) {
    const NoteContext::Place place = place_of(notes[i]);
    SignDecision& d = decisions[i];
    const auto last = seen.find(place);
    if (last != seen.end() && last->second.column == notes[i].column) {
      // A second head of the place in one chord follows the first.
      if (last->second.state == kRedundant) d.accidental.reset();
      continue;
    }
    const std::int32_t a = d.alter.value_or(0);
    const auto forced = in_force.find(place);
    // What a reader would assume without a sign: the last alteration at this place in the bar,
    // else the key's, else plain.
    const std::int32_t f =
        forced != in_force.end() ? forced->second : key_alter(notes[i].key, notes[i].step).value_or(0);
    int state = kPrintsNothing;
    if (d.accidental) {
      const auto ended = previous_bar.find(place);
      if (a != f)
        state = kChanges;
      else if (ended == previous_bar.end() || forced != in_force.end() || ended->second == a)
        state = kRedundant;
      else
        state = kCautionary;
    }
    // Stored for heads without a sign too, so a later sign is measured against what last sounded
    // here.
    in_force[place] = a;
    seen[place] = Seen{notes[i].column, state};
    if (state == kRedundant) d.accidental.reset();
  }
  return decisions;
}

void settle_bar_signs(const GeneratorContext& options, const std::vector<ChordGroup>& groups, std::size_t start,
                      NoteContext& context, std::size_t part_index, int measure) {
  const config::MusicXmlOptions& o = options.options;
  const std::vector<SignNote> notes =
      collect_sign_notes(groups, start, context.key_fifths, o.bar_sign_tie ? &context.bar_end_alters : nullptr);
  std::vector<SignDecision> decisions =
      decide_bar_signs(notes, BarSignSwitches{o.bar_sign_repeat, o.bar_natural_ink, o.bar_sign_tie});
  if (options.diagnostics.bar_signs_debug)
    std::fprintf(stderr, "bar_signs: part=%zu measure=%d %s\n", part_index, measure,
                 sign_trace_text(notes, decisions).c_str());
  // Must run before the end alterations are replaced below, as it compares with the bar before.
  if (o.bar_sign_once) decisions = print_signs_once(notes, std::move(decisions), context.bar_end_alters);

  BarEndAlters ended;
  std::map<NoteContext::DecisionKey, SignDecision> settled;
  for (std::size_t i = 0; i < notes.size() && i < decisions.size(); ++i) {
    const SignNote& n = notes[i];
    // Heads come in time order, so the last one at a place wins, and an absent alteration is
    // stored as 0.
    ended[place_of(n)] = decisions[i].alter.value_or(0);
    // For two heads with the same group and place, emplace keeps the first decision.
    settled.emplace(NoteContext::DecisionKey{n.column, n.step, n.octave, n.staff}, decisions[i]);
  }
  // Replaced rather than merged, so a place that is silent for a whole bar is forgotten.
  context.bar_end_alters = std::move(ended);
  context.sign_decisions = std::move(settled);
}

}  // namespace kyv::musicxml
