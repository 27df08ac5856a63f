/*
 * Builds three Score values in memory by plain assignment, each returned by value and sharing no
 * state with the others. A builder fills the part list before the parts, whose measures hold
 * attributes, notes and moves of the time cursor in written order. Durations count in the
 * divisions set by the part's first Attributes, so changing that number means recalculating the
 * notes, backups and forwards that follow it.
 */
#include "scores.hpp"

#include "musicxml/streams/score_parts.hpp"

namespace kyv::musicxml::testing {

namespace {

// The attributes go in ahead of the note because their divisions and clef must be in force when
// the note is read. Both arguments are taken by value, so the caller's objects stay usable.
Measure one_measure(Attributes attributes, Note note) {
  Measure m;
  m.number = "1";
  m.elements = {std::move(attributes), std::move(note)};
  return m;
}

// One division to the quarter makes a whole note last 4, the duration that the choir's notes and
// rest use.
Attributes opening(const std::string& sign, std::int32_t line) {
  Attributes a;
  a.divisions = 1;
  a.clefs = {Clef{1, sign, line, std::nullopt}};
  return a;
}

}  // namespace

Score choir_head_score() {
  Score s;
  // An ampersand or an opening angle bracket cannot stand raw in XML text, so this title and two
  // part names below need escaping when written.
  s.work_title = "Hymns & <Psalms>";
  Defaults d;
  d.scaling = Scaling{7.2, 40};
  d.page_layout = PageLayout{1683.78, 1190.55, PageMargins{70.87, 70.87, 85.04, 85.5}};
  d.system_layout = SystemLayout{120.5, 70};
  d.staff_layout = StaffLayout{65};
  s.defaults = d;

  // Indexes 0 to 2 are renamed here, while index 3 keeps the name default_score_parts gave it. The
  // percussion part is pushed afterwards and so lands at index 4.
  s.score_parts = default_score_parts(4).score_parts;
  s.score_parts[0].part_name = "Soprano & Alto";
  s.score_parts[0].part_abbreviation = "S. A.";
  s.score_parts[1].part_name = "Tenor <div.>";
  s.score_parts[2].part_name = "Bass";
  s.score_parts.push_back(percussion_score_part(4, percussion_part_name(0, 1)));
  // The numbers are part indexes, inclusive at both ends: 0 to 3 spans the singers, 0 to 1 nests
  // inside it from the same start, and 4 to 4 holds the percussion alone.
  s.part_groups = {{0, 3, "bracket"}, {0, 1, "brace"}, {4, 4, "bracket"}};

  for (int i = 0; i < 4; ++i) {
    Part p;
    p.id = "P" + std::to_string(i + 1);
    // Parts 0 and 1 sing G4 under a G clef, part 2 sings C3 under an F clef, and part 3 has a
    // whole rest under an F clef.
    Note n = i == 3 ? rest(4, "whole", "1", 1) : pitched(i < 2 ? "G" : "C", i < 2 ? 4 : 3, 4, "whole");
    p.measures = {one_measure(opening(i < 2 ? "G" : "F", i < 2 ? 2 : 4), n)};
    s.parts.push_back(p);
  }
  Part drums;
  drums.id = "P5";
  Attributes a;
  a.divisions = 1;
  a.clefs = {Clef{1, "percussion", 2, std::nullopt}};
  a.staff_lines = 1;
  // Neither pitched nor rest fits here, since an unpitched note must have no pitch and no rest. E4
  // is only the place on the staff where it is drawn.
  Note hit;
  hit.unpitched = Unpitched{"E", 4};
  hit.duration = 4;
  hit.voice = "1";
  hit.type = "whole";
  hit.staff = 1;
  drums.measures = {one_measure(a, hit)};
  s.parts.push_back(drums);
  return s;
}

Score keyboard_measures_score() {
  Score s;
  s.score_parts = default_score_parts(1).score_parts;
  s.score_parts[0].part_name = "Organ";
  Part p;
  p.id = "P1";

  Measure pickup;
  pickup.number = "0";
  pickup.implicit = true;
  pickup.width = 212.5;
  Attributes a;
  a.divisions = 2;
  a.key_fifths = -3;
  a.time = Time{true, false, "3", "4"};
  a.staves = 2;
  a.part_symbol = "brace";
  a.clefs = {Clef{1, "G", 2, -1}, Clef{2, "F", 4, std::nullopt}};
  Direction tempo;
  tempo.placement = "above";
  tempo.metronome = Metronome{"quarter", "96"};
  tempo.sound_tempo = 96;
  Note upbeat = pitched("E", 4, 2, "quarter");
  upbeat.pitch->alter = -1;
  // At 2 divisions to the quarter the upbeat moves the cursor from 0 to 2, and the backup returns
  // it to 0 so that the rest on staff 2 starts together with it.
  pickup.elements = {a, tempo, upbeat, Backup{2}, rest(2, "quarter", "5", 2)};

  Measure second;
  second.number = "1";
  second.width = 200;
  Attributes hidden;
  hidden.time = Time{false, false, "3", "4"};
  // A half is 4 divisions and its dot adds 2, so 6 fills the 3/4 bar. Divisions stay at 2 from the
  // pickup, as later Attributes do not set them.
  Note held = pitched("G", 4, 6, "half");
  held.dots = 1;
  Note low = pitched("E", 3, 6, "half");
  low.pitch->alter = -1;
  low.dots = 1;
  low.voice = "5";
  low.staff = 2;
  // The cursor runs 0 to 6, back to 0, to 6 with the low note, back to 0, and the forward then
  // crosses the bar without a note to end at 6.
  second.elements = {Print{"yes"},
                     Barline{"left", std::nullopt, "forward", std::nullopt},
                     hidden,
                     held,
                     Backup{6},
                     low,
                     Backup{6},
                     Forward{6},
                     Barline{"right", std::nullopt, "backward", Ending{"stop", "1"}}};

  Measure third;
  third.number = "2";
  Attributes free;
  free.time = Time{false, true, "3", "4"};
  free.multiple_rest = 2;
  Direction shift;
  shift.metronome = Metronome{"half", "60"};
  shift.octave_shift = OctaveShift{"down", 8, 1};
  Note bar_rest = rest(6, "", "1", 1);
  bar_rest.rest->measure = "yes";
  third.elements = {Barline{"left", std::nullopt, std::nullopt, Ending{"start", "2"}}, free, shift, bar_rest,
                    Barline{"right", "light-heavy", std::nullopt, Ending{"discontinue", "2"}}};

  p.measures = {pickup, second, third};
  s.parts.push_back(p);
  return s;
}

Score notations_score() {
  Score s;
  s.score_parts = default_score_parts(1).score_parts;
  Part p;
  p.id = "P1";
  Measure m;
  m.number = "1";
  Attributes a;
  // Six is the smallest count that keeps the triplet 16th whole: 6 / 4 * 2 / 3 = 1. The bar adds
  // up to 24: 2 + 1 + 3 for the triplet, 12 for the half and 6 for the rest.
  a.divisions = 6;
  a.key_fifths = 0;
  a.time = Time{true, false, "4", "4"};
  a.clefs = {Clef{1, "G", 2, std::nullopt}};

  Note grace = pitched("D", 5, 0, "eighth");
  // A grace note takes no time and must have no duration at all, which differs from the 0 passed
  // to pitched.
  grace.duration.reset();
  grace.grace = true;
  grace.stem = StemDirection::up;
  grace.emit_stem = true;
  grace.notations.slurs = {Slur{"start", std::nullopt}};

  Note lead = pitched("C", 5, 2, "eighth");
  lead.pitch->alter = 1;
  lead.ties = {"start"};
  lead.accidental = "sharp";
  lead.time_modification = TimeModification{3, 2};
  lead.stem = StemDirection::up;
  lead.emit_stem = true;
  lead.beams = {Beam{1, BeamValue::begin}};
  lead.notations.tied = {"start"};
  // The unnumbered stop closes the grace note's slur, while number 2 opens another that runs to
  // the last triplet note.
  lead.notations.slurs = {Slur{"stop", std::nullopt}, Slur{"start", 2}};
  lead.notations.tuplets = {Tuplet{"start", "yes", "actual"}};
  lead.notations.articulations = true;
  lead.notations.accent = true;
  lead.notations.staccato = true;
  lead.notations.tenuto = true;
  lead.notations.tenuto_above = true;

  Note member = pitched("E", 5, 2, "eighth");
  member.chord = true;
  member.time_modification = TimeModification{3, 2};
  member.notehead_parentheses = true;
  member.stem = StemDirection::up;
  member.emit_stem = false;  // the stem pass did not ask for it
  member.beams = {Beam{1, BeamValue::begin}};
  member.notations.fermata = true;
  member.notations.arpeggiate = true;
  member.notations.arpeggio_direction = "up";
  member.notations.accidental_mark = "natural";

  Note middle = pitched("B", 4, 1, "16th");
  middle.time_modification = TimeModification{3, 2};
  middle.stem = StemDirection::down;
  middle.emit_stem = true;
  middle.notehead_none = true;
  middle.notehead_parentheses = true;
  // The first beam runs through all three triplet notes. The second belongs to this 16th alone,
  // between two eighths, so it can only be a hook.
  middle.beams = {Beam{1, BeamValue::continue_}, Beam{2, BeamValue::backward_hook}};
  middle.notations.other_notations = {"single"};
  middle.notations.staccato = true;  // without articulations nothing is written

  Note last = pitched("C", 5, 3, "eighth");
  last.dots = 1;
  last.ties = {"stop"};
  last.time_modification = TimeModification{3, 2};
  last.beams = {Beam{1, BeamValue::end}};
  last.notations.tied = {"stop"};
  last.notations.slurs = {Slur{"stop", 2}};
  last.notations.tuplets = {Tuplet{"stop", "", ""}};
  last.notations.articulations = true;
  last.notations.staccatissimo = true;
  last.notations.tenuto = true;
  last.notations.breath_mark = true;
  last.notations.caesura = true;
  last.notations.doit = true;

  Note shaken = pitched("A", 4, 12, "half");
  shaken.notations.ornaments = Ornaments{Tremolo{"single", 3}, true, true};

  Note unseen = rest(6, "quarter", "1", 1);
  unseen.print_object = false;

  // Order matters: the grace note precedes its main note, and the chord member directly follows
  // the lead whose onset it shares, adding no time of its own.
  m.elements = {a, grace, lead, member, middle, last, shaken, unseen};
  p.measures = {m};
  s.parts.push_back(p);
  return s;
}

}  // namespace kyv::musicxml::testing
