/*
 * Builds the notes, rests and backups of one chord. chord_elements pools the chord's slur marks,
 * sorts its members by length, has assign_lanes pick a lane for each length, and writes the
 * lengths shortest first with backups between them, so that all start at one onset. Each member
 * passes through build_note_or_rest, which sets voice, pitch, sign, duration and notations. Signs
 * in force are kept in the NoteContext, so notes must be built in reading order.
 */
#include "musicxml/streams/notes.hpp"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "music/edits.hpp"
#include "musicxml/streams/accidentals.hpp"
#include "musicxml/streams/tokens.hpp"

namespace kyv::musicxml {

namespace {

using music::EncodedSymbol;
using music::Fraction;

const std::vector<std::string> kSlurNames{"slurStart", "slurStop"};

bool contains(const std::string& text, char c) { return text.find(c) != std::string::npos; }

// The stem all members of a length share: 0 when none has one or two differ.
std::int32_t shared_stem(const std::vector<EncodedSymbol>& members) {
  std::int32_t stem = 0;
  for (const EncodedSymbol& m : members) {
    const auto s = static_cast<std::int32_t>(m.stem);
    if (s == 0) continue;
    if (stem != 0 && stem != s) return 0;
    stem = s;
  }
  return stem;
}

void set_tremolo(Notations& n, const char* type) {
  if (!n.ornaments) n.ornaments = Ornaments{};
  n.ornaments->tremolo = Tremolo{type, 3};
}

}  // namespace

// The division truncates, so the result is exact only when whole_divisions is a multiple of the
// length's denominator: with 48, a length of 1/6 gives 8, but 1/5 gives 9 and loses the rest.
std::int64_t length_in_divisions(const Fraction& length, std::int64_t whole_divisions) {
  const Fraction product = length * Fraction(whole_divisions);
  return product.num / product.den;
}

std::string voice_of_lane(std::int32_t line, std::size_t lane) {
  const std::int64_t h = line == 2 ? 2 : 1;
  if (lane < kUsualLanes) return std::to_string(std::int64_t(lane) + 4 * h - 3);
  return std::to_string(8 + 2 * std::int64_t(lane - kUsualLanes) + h);
}

SlurMarks chord_slur_marks(const ChordGroup& group) {
  SlurMarks out;
  out.tuplet = group.tuplet;
  for (const EncodedSymbol& member : group.symbols) {
    auto [taken, rest] = music::with_articulation_list(member, kSlurNames, false);
    out.marks.insert(out.marks.end(), taken.begin(), taken.end());
    out.members.push_back(std::move(rest));
  }
  // Sorted first because std::unique drops only neighbouring duplicates. Three members that each
  // carry "slurStart" leave one mark for the chord.
  std::sort(out.marks.begin(), out.marks.end());
  out.marks.erase(std::unique(out.marks.begin(), out.marks.end()), out.marks.end());
  return out;
}

// Graces go under key 0 whatever their written length, so the map's order puts them before the
// timed notes. chord_elements relies on that order for its backups and for finding the longest
// length. Members without a duration are left out.
std::map<Fraction, std::vector<EncodedSymbol>> duration_groups(const std::vector<EncodedSymbol>& members) {
  std::map<Fraction, std::vector<EncodedSymbol>> groups;
  for (const EncodedSymbol& m : members) {
    const std::optional<music::Duration> d = music::duration_of(m);
    if (!d) continue;
    groups[contains(m.rhythm, 'G') ? Fraction(0) : d->length].push_back(m);
  }
  return groups;
}

std::vector<std::string> tie_types_of(const EncodedSymbol& symbol) {
  std::vector<std::string> types;
  for (const std::string& part : music::articulation_parts(symbol.articulation)) {
    if (part == "tieStart") types.emplace_back("start");
    if (part == "tieStop") types.emplace_back("stop");
  }
  return types;
}

Notations notations_of(const EncodedSymbol& symbol, const std::string& tuplet_mark) {
  Notations n;
  for (const std::string& part : music::articulation_parts(symbol.articulation)) {
    if (part.empty() || part == "." || part == "_") continue;
    if (part == "fermata")
      n.fermata = true;
    else if (part == "arpeggiate")
      n.arpeggiate = true;
    else if (part == "accent")
      n.accent = true;
    else if (part == "staccato")
      n.staccato = true;
    else if (part == "staccatissimo")
      n.staccatissimo = true;
    else if (part == "tenuto")
      n.tenuto = true;
    else if (part == "tenutoAbove")
      n.tenuto = n.tenuto_above = true;
    else if (part == "breathMark")
      n.breath_mark = true;
    else if (part == "caesura")
      n.caesura = true;
    else if (part == "doit")
      n.doit = true;
    else if (part == "tremolo")
      set_tremolo(n, "single");
    else if (part == "tremoloStart")
      set_tremolo(n, "start");
    else if (part == "tremoloStop")
      set_tremolo(n, "stop");
    else if (part == "trill") {
      if (!n.ornaments) n.ornaments = Ornaments{};
      n.ornaments->trill_mark = true;
    } else if (part == "turn") {
      if (!n.ornaments) n.ornaments = Ornaments{};
      n.ornaments->inverted_turn = true;
    } else if (part == "slurStart")
      n.slurs.push_back(Slur{"start", std::nullopt});
    else if (part == "slurStop")
      n.slurs.push_back(Slur{"stop", std::nullopt});
    else if (part == "changeLineStart")
      n.other_notations.emplace_back("start");
    else if (part == "changeLineStop")
      n.other_notations.emplace_back("stop");
    else if (part == "tieStart")
      n.tied.emplace_back("start");
    else if (part == "tieStop")
      n.tied.emplace_back("stop");
    else
      std::fprintf(stderr, "WARNING: unsupported articulation: %s\n", part.c_str());
  }
  // Gathered after the loop, when all parts are read. Fermata and arpeggio are left out because
  // MusicXML places them beside the articulations element, not inside it.
  n.articulations = n.accent || n.staccato || n.staccatissimo || n.tenuto || n.breath_mark || n.caesura || n.doit;
  if (!tuplet_mark.empty()) n.tuplets.push_back(Tuplet{tuplet_mark, "", ""});
  return n;
}

Note build_note_or_rest(const EncodedSymbol& symbol, std::size_t voice_offset, bool chord, NoteContext& context,
                        const std::string& tuplet_mark, std::int32_t octave_shift) {
  const std::optional<music::Duration> d = music::duration_of(symbol);
  if (!d) throw std::runtime_error("build_note_or_rest: symbol has no duration: " + music::symbol_text(symbol));

  Note note;
  const std::int32_t line = staff_of_symbol(symbol);
  note.voice = voice_of_lane(line, voice_offset);
  note.staff = line;
  note.chord = chord;
  note.stem = static_cast<StemDirection>(static_cast<std::int32_t>(symbol.stem));
  if (symbol.ink) {
    note.has_ink = true;
    note.ink_staff = symbol.ink->staff;
    note.ink_index = symbol.ink->index;
    note.ink_x = symbol.ink->x;
    note.ink_y = symbol.ink->y;
  }
  note.notehead_parentheses = symbol.parenthesised;
  note.print_object = true;

  if (context.percussion && music::is_note_token(symbol.rhythm)) {
    note.unpitched = Unpitched{"E", 4};
  } else if (symbol.pitch == ".") {
    std::fprintf(stderr, "WARNING: note without pitch: %s\n", music::symbol_text(symbol).c_str());
    note.rest = Rest{};
  } else if (symbol.pitch == "_") {
    // A grace rest takes no time: marking it a whole-measure rest makes a
    // reader fill the bar with it.
    note.rest = Rest{};
  } else {
    // An empty pitch falls back to C and a missing octave digit to 4. "B4" with a shift of -1
    // gives step B, o 4 and a written octave of 3.
    const char step = symbol.pitch.empty() ? 'C' : symbol.pitch[0];
    const char digit = symbol.pitch.size() >= 2 ? symbol.pitch[1] : '\0';
    const std::int32_t o = digit >= '0' && digit <= '9' ? digit - '0' : 4;
    const std::int32_t written = o + octave_shift;
    SignDecision decision;
    // Settled decisions are keyed by the octave before the shift, sign_memory by the written one.
    // A settled decision is used as it stands and leaves sign_memory unchanged.
    const auto settled = context.sign_decisions.find(NoteContext::DecisionKey{context.column, step, o, line});
    if (context.bar_signs_on && settled != context.sign_decisions.end()) {
      decision = settled->second;
    } else {
      // The key holds step, written octave and staff, so a sign remembered for one octave or staff
      // does not reach another. What accidental_of_note asks to remember serves later notes until
      // close_measure clears it.
      const NoteContext::MemoryKey key{std::string(1, step), written, line};
      const auto memory = context.sign_memory.find(key);
      SignQuery query{symbol.lift, static_cast<std::int32_t>(symbol.sign_ink), step, context.key_fifths, std::nullopt};
      if (memory != context.sign_memory.end()) query.in_force = memory->second;
      decision = accidental_of_note(query);
      if (decision.remember) context.sign_memory[key] = *decision.remember;
    }
    note.pitch = Pitch{std::string(1, step), decision.alter, written};
    note.accidental = decision.accidental;
  }

  // The printed type comes from d->value and the sounding time from d->length. A grace gets no
  // duration, as MusicXML requires.
  note.type = note_type_name(d->value);
  if (contains(symbol.rhythm, 'G'))
    note.grace = true;
  else
    note.duration = length_in_divisions(d->length, context.whole_divisions);
  note.dots = d->dots;
  note.ties = tie_types_of(symbol);

  if (d->tuplet == Fraction(1)) {
    note.notations = notations_of(symbol, "");
  } else {
    note.time_modification = TimeModification{d->tuplet.num, d->tuplet.den};
    note.notations = notations_of(symbol, tuplet_mark);
    if (symbol.hidden_tuplet)
      for (Tuplet& t : note.notations.tuplets) {
        t.bracket = "no";
        t.show_number = "none";
      }
  }

  // The sign moves from beside the note to an accidental mark in its notations, while the pitch
  // keeps its alteration. When the lift has no name, the accidental stays where it was.
  if (symbol.ficta && note.pitch) {
    if (std::optional<std::string> name = accidental_name_of_lift(symbol.lift)) {
      note.accidental.reset();
      note.notations.accidental_mark = std::move(name);
    }
  }
  // Only rests are hidden this way; a pitched note marked unprinted keeps print_object true.
  if (note.rest && symbol.unprinted) note.print_object = false;
  return note;
}

std::vector<MeasureElement> chord_elements(const GeneratorContext& options, const ChordGroup& group,
                                           NoteContext& context, const Fraction& advance, LaneBook& book,
                                           std::int32_t line, const Fraction& onset, std::int32_t octave_shift) {
  const SlurMarks slurs = chord_slur_marks(group);
  const std::map<Fraction, std::vector<EncodedSymbol>> groups = duration_groups(slurs.members);

  std::vector<Fraction> keys;
  std::vector<std::int32_t> stems;
  for (const auto& [key, members] : groups) {
    keys.push_back(key);
    stems.push_back(shared_stem(members));
  }
  const std::optional<std::vector<std::int32_t>> tags =
      options.options.clock_by_stem ? std::optional<std::vector<std::int32_t>>(stems) : std::nullopt;
  const std::vector<std::size_t> lanes = assign_lanes(book, line, onset, keys, tags);

  std::vector<MeasureElement> elements;
  // Needed before the end of the function, where rbegin() on an empty map would be undefined.
  if (groups.empty()) return elements;
  bool taken = false;
  std::size_t i = 0;
  for (const auto& [key, members] : groups) {
    for (std::size_t k = 0; k < members.size(); ++k) {
      const bool first = i == 0 && k == 0;
      // All slurs that start or stop at the chord hang on its first note.
      const EncodedSymbol symbol =
          first && !slurs.marks.empty() ? music::with_articulations(members[k], slurs.marks) : members[k];
      std::string mark;
      // The tuplet mark goes once per chord, on the first member whose rhythm needs normalising,
      // since a plain note would drop it in build_note_or_rest.
      if (!taken && music::rhythm_needs_normalising(members[k])) {
        mark = slurs.tuplet;
        taken = !mark.empty();
      }
      elements.emplace_back(build_note_or_rest(symbol, lanes[i], k > 0, context, mark, octave_shift));
    }
    // Returns to the onset for the next length. Graces have key 0 and moved nothing, so they need
    // no backup.
    if (i + 1 < groups.size() && key > 0)
      elements.emplace_back(Backup{length_in_divisions(key, context.whole_divisions)});
    ++i;
  }
  // Leaves the position `advance` past the onset. With 16 divisions to the whole, a quarter under
  // a half and an advance of 1/4: note 4, backup 4, note 8, then a backup of 4 here, which ends 4
  // divisions on.
  const Fraction longest = groups.rbegin()->first;
  if (longest > advance) elements.emplace_back(Backup{length_in_divisions(longest - advance, context.whole_divisions)});
  return elements;
}

}  // namespace kyv::musicxml
