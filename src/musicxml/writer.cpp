/*
 * Turns a score record into MusicXML text by appending to one string, from the part list down to
 * single notes. write_musicxml drives the work and hands each measure to write_measure, which
 * picks a writer by the kind of element. Tags and text go through a few small helpers that indent
 * and escape, while numbers go through decimal or decimal_text. The order of the calls inside each
 * writer is the child order the MusicXML schema demands, so moving a line can make the document
 * invalid. Records that cannot be written raise std::invalid_argument, which leaves the string
 * with whatever was appended before.
 */
#include "musicxml/writer.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <type_traits>

#include "core/xml_escape.hpp"

namespace kyv::musicxml {

namespace {

// The first double past the signed 64-bit range. The largest 64-bit integer itself has no exact
// double, so the range test compares against this value with a strict less-than.
constexpr double kTwoTo63 = 9223372036854775808.0;

// Two spaces for each level. The depth must not be negative, because the cast to an unsigned size
// would turn it into a count no string can hold.
void indent(std::string& out, int depth) { out.append(2 * static_cast<std::size_t>(depth), ' '); }

void escape(std::string& out, std::string_view text, bool quotes) { core::append_xml_escaped(out, text, quotes); }

// Attribute values are program-made words and numbers; escaping them keeps
// the document well-formed whatever a value holds.
void append_attributes(std::string& out, const std::vector<XmlAttribute>& attributes) {
  for (const XmlAttribute& a : attributes) {
    out += ' ';
    out += a.name;
    out += "=\"";
    // Quotes are escaped here because the value stands between double quotes; element text passes
    // false, since a quote ends nothing there.
    escape(out, a.value, true);
    out += '"';
  }
}

// The one-line elements: start tag, text and end tag on one line.
void write_inline(std::string& out, int depth, std::string_view name, const std::vector<XmlAttribute>& attributes,
                  std::string_view text) {
  indent(out, depth);
  out += '<';
  out += name;
  append_attributes(out, attributes);
  out += '>';
  // The text stays on the line of its tags because a line break or indent inside the element would
  // become part of its value.
  append_escaped(out, text);
  out += "</";
  out += name;
  out += ">\n";
}

template <typename Integer>
std::string decimal(Integer v) {
  // Signed and unsigned values widen separately, so a large std::size_t does not turn negative.
  // Widening also makes one-byte integers print as numbers.
  if constexpr (std::is_signed_v<Integer>)
    return std::to_string(static_cast<long long>(v));
  else
    return std::to_string(static_cast<unsigned long long>(v));
}

// NaN fails the first test and infinity the second. Exactly 2 to the 63rd is refused too, since
// converting it to a signed 64-bit integer is undefined.
bool fits_integer(double v) { return std::trunc(v) == v && std::fabs(v) < kTwoTo63; }

std::string shortest(double v, std::chars_format format) {
  char text[400];  // room for the fixed forms of the largest and the smallest doubles
  const std::to_chars_result r = std::to_chars(text, text + sizeof text, v, format);
  // std::to_chars writes no terminating zero, so the end of the text must come from the returned
  // pointer.
  return std::string(text, r.ptr);
}

// MusicXML's decimals have no exponent form, so the writer spells out the
// rare value for which format_number chooses one.
std::string decimal_text(double v, std::string_view element) {
  // format_number would refuse such a value as well, but testing first lets the message name the
  // element that held it.
  if (!std::isfinite(v))
    throw std::invalid_argument("The MusicXML writer cannot write " + std::string(element) + " " +
                                shortest(v, std::chars_format::general) + ": it is not a finite number.");
  std::string text = format_number(v);
  // For 0.0000001 format_number returns "1e-07", and this line replaces it with "0.0000001". The
  // value is known to be finite here, so an 'e' can only mean an exponent.
  if (text.find('e') != std::string::npos) text = shortest(v, std::chars_format::fixed);
  return text;
}

void write_number(std::string& out, int depth, std::string_view name, double v) {
  write_text_element(out, depth, name, decimal_text(v, name));
}

// The blocks follow the schema's order: scaling, page layout, system layout, staff layout. The
// numbers go through write_number, so a value that is not finite stops the writing with an
// exception that names its element.
void write_defaults(std::string& out, const Defaults& d) {
  // An empty element says nothing; defaults with nothing to say are left out.
  if (!d.scaling && !d.page_layout) return;
  write_start_tag(out, 1, "defaults");
  if (d.scaling) {
    write_start_tag(out, 2, "scaling");
    write_number(out, 3, "millimeters", d.scaling->millimeters);
    write_number(out, 3, "tenths", d.scaling->tenths);
    write_end_tag(out, 2, "scaling");
  }
  if (d.page_layout) {
    write_start_tag(out, 2, "page-layout");
    write_number(out, 3, "page-height", d.page_layout->page_height);
    write_number(out, 3, "page-width", d.page_layout->page_width);
    if (const std::optional<PageMargins>& m = d.page_layout->page_margins) {
      write_start_tag(out, 3, "page-margins", {{"type", "both"}});
      write_number(out, 4, "left-margin", m->left_margin);
      write_number(out, 4, "right-margin", m->right_margin);
      write_number(out, 4, "top-margin", m->top_margin);
      write_number(out, 4, "bottom-margin", m->bottom_margin);
      write_end_tag(out, 3, "page-margins");
    }
    write_end_tag(out, 2, "page-layout");
  }
  if (d.system_layout) {
    write_start_tag(out, 2, "system-layout");
    write_number(out, 3, "system-distance", d.system_layout->system_distance);
    write_number(out, 3, "top-system-distance", d.system_layout->top_system_distance);
    write_end_tag(out, 2, "system-layout");
  }
  if (d.staff_layout) {
    write_start_tag(out, 2, "staff-layout");
    write_number(out, 3, "staff-distance", d.staff_layout->staff_distance);
    write_end_tag(out, 2, "staff-layout");
  }
  write_end_tag(out, 1, "defaults");
}

void write_score_part(std::string& out, const ScorePart& p) {
  write_start_tag(out, 2, "score-part", {{"id", p.id}});
  // MusicXML requires a part-name in each score part, so a part without a name still gets the
  // empty element. The abbreviation is optional and is left out instead.
  if (p.part_name.empty())
    write_empty_tag(out, 3, "part-name");
  else
    write_text_element(out, 3, "part-name", p.part_name);
  if (!p.part_abbreviation.empty()) write_text_element(out, 3, "part-abbreviation", p.part_abbreviation);
  write_start_tag(out, 3, "score-instrument", {{"id", p.score_instrument_id}});
  write_text_element(out, 4, "instrument-name", p.instrument_name);
  write_text_element(out, 4, "instrument-sound", p.instrument_sound);
  write_end_tag(out, 3, "score-instrument");
  // In MusicXML this id refers back to the score-instrument above. The two ids come from separate
  // fields of the record, so whoever fills it must keep them equal.
  write_start_tag(out, 3, "midi-instrument", {{"id", p.midi_instrument_id}});
  write_text_element(out, 4, "midi-channel", decimal(p.midi_channel));
  write_text_element(out, 4, "midi-program", decimal(p.midi_program));
  write_text_element(out, 4, "volume", decimal(p.volume));
  write_text_element(out, 4, "pan", decimal(p.pan));
  write_end_tag(out, 3, "midi-instrument");
  write_end_tag(out, 2, "score-part");
}

// A group that does not open before and close after score parts of this list
// would leave the part list unbalanced.
void check_groups(const std::vector<ScorePart>& score_parts, const std::vector<PartGroup>& groups) {
  // first and last are zero-based and inclusive, while messages use the one-based number that
  // write_part_list gives the group. Once first <= last and last < size hold, first is in range
  // too, so the loop over the parts meets both ends of the group. With 3 score parts a last of 2
  // passes and a last of 3 throws; with no score parts any group throws.
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const PartGroup& group = groups[g];
    const std::string number = decimal(g + 1);
    if (group.first > group.last)
      throw std::invalid_argument("Part group " + number + " runs backwards, from score part " + decimal(group.first) +
                                  " to score part " + decimal(group.last) + ".");
    if (group.last >= score_parts.size())
      throw std::invalid_argument("Part group " + number + " ends at score part " + decimal(group.last) +
                                  ", but the score has " + decimal(score_parts.size()) + " score parts.");
  }
}

void write_attributes(std::string& out, const Attributes& a) {
  write_start_tag(out, 3, "attributes");
  if (a.divisions) write_text_element(out, 4, "divisions", decimal(*a.divisions));
  if (a.key_fifths) {
    write_start_tag(out, 4, "key");
    write_text_element(out, 5, "fifths", decimal(*a.key_fifths));
    write_end_tag(out, 4, "key");
  }
  if (const std::optional<Time>& t = a.time) {
    // Unmetered time has no beats to print, so print_object is not consulted in this branch. Both
    // branches leave the time element open for the shared end tag below.
    if (t->senza_misura) {
      write_start_tag(out, 4, "time");
      write_empty_tag(out, 5, "senza-misura");
    } else {
      if (t->print_object)
        write_start_tag(out, 4, "time");
      else
        write_start_tag(out, 4, "time", {{"print-object", "no"}});
      write_text_element(out, 5, "beats", t->beats);
      write_text_element(out, 5, "beat-type", t->beat_type);
    }
    write_end_tag(out, 4, "time");
  }
  if (a.staves) write_text_element(out, 4, "staves", decimal(*a.staves));
  if (a.part_symbol) write_text_element(out, 4, "part-symbol", *a.part_symbol);
  // Clefs keep the order of the list, and the number attribute names the staff each one belongs
  // to.
  for (const Clef& c : a.clefs) {
    write_start_tag(out, 4, "clef", {{"number", decimal(c.number)}});
    write_text_element(out, 5, "sign", c.sign);
    write_text_element(out, 5, "line", decimal(c.line));
    if (c.clef_octave_change) write_text_element(out, 5, "clef-octave-change", decimal(*c.clef_octave_change));
    write_end_tag(out, 4, "clef");
  }
  if (a.staff_lines) {
    write_start_tag(out, 4, "staff-details");
    write_text_element(out, 5, "staff-lines", decimal(*a.staff_lines));
    write_end_tag(out, 4, "staff-details");
  }
  // The schema puts measure-style after clefs and staff details, which is why the multiple rest
  // comes last.
  if (a.multiple_rest) {
    write_start_tag(out, 4, "measure-style");
    write_text_element(out, 5, "multiple-rest", decimal(*a.multiple_rest));
    write_end_tag(out, 4, "measure-style");
  }
  write_end_tag(out, 3, "attributes");
}

// Serves both backup and forward, which have the same shape when no voice or staff is named. The
// duration counts in the divisions declared by the attributes.
void write_timed(std::string& out, std::string_view name, std::int64_t duration) {
  write_start_tag(out, 3, name);
  write_text_element(out, 4, "duration", decimal(duration));
  write_end_tag(out, 3, name);
}

// MusicXML gives each kind of direction its own direction-type and has none
// that is empty.
void write_direction(std::string& out, const Direction& d, const std::string& measure) {
  // A tempo for playback alone does not count as content: a direction with just sound_tempo set is
  // refused too.
  if (!d.metronome && !d.octave_shift)
    throw std::invalid_argument("Measure " + measure +
                                " holds a direction with neither a metronome nor an octave shift, which MusicXML "
                                "cannot write.");
  if (d.placement)
    write_start_tag(out, 3, "direction", {{"placement", *d.placement}});
  else
    write_start_tag(out, 3, "direction");
  if (d.metronome) {
    write_start_tag(out, 4, "direction-type");
    write_start_tag(out, 5, "metronome");
    write_text_element(out, 6, "beat-unit", d.metronome->beat_unit);
    write_text_element(out, 6, "per-minute", d.metronome->per_minute);
    write_end_tag(out, 5, "metronome");
    write_end_tag(out, 4, "direction-type");
  }
  // This is a separate test, not an else: a direction with both a metronome and an octave shift
  // gets two direction-type elements. The sound element has to follow them.
  if (d.octave_shift) {
    write_start_tag(out, 4, "direction-type");
    write_empty_tag(out, 5, "octave-shift",
                    {{"type", d.octave_shift->type},
                     {"size", decimal(d.octave_shift->size)},
                     {"number", decimal(d.octave_shift->number)}});
    write_end_tag(out, 4, "direction-type");
  }
  if (d.sound_tempo) write_empty_tag(out, 4, "sound", {{"tempo", decimal(*d.sound_tempo)}});
  write_end_tag(out, 3, "direction");
}

void write_barline(std::string& out, const Barline& b) {
  write_start_tag(out, 3, "barline", {{"location", b.location}});
  // Notation programs read an ending's bar line by its style: one that
  // neither repeats nor names a style is the regular line.
  if (b.bar_style)
    write_text_element(out, 4, "bar-style", *b.bar_style);
  else if (b.ending && !b.repeat)
    write_text_element(out, 4, "bar-style", "regular");
  if (b.ending) write_empty_tag(out, 4, "ending", {{"type", b.ending->type}, {"number", b.ending->number}});
  if (b.repeat) write_empty_tag(out, 4, "repeat", {{"direction", *b.repeat}});
  write_end_tag(out, 3, "barline");
}

// Notation programs know an arpeggio by its direction; one read without a
// direction is left out rather than written as a sign they do not know.
bool written_arpeggio(const Notations& n) {
  // An unset direction compares unequal to both words, so a true result also means the direction
  // holds a value. write_notations relies on that when it dereferences it.
  return n.arpeggiate && (n.arpeggio_direction == "up" || n.arpeggio_direction == "down");
}

bool notations_empty(const Notations& n) {
  // This list must cover everything write_notations can emit. A new kind of notation missing here
  // would be dropped whenever it stood alone on a note, and a short rest carrying it could be
  // turned into a forward.
  return n.tied.empty() && n.slurs.empty() && n.tuplets.empty() && n.other_notations.empty() && !n.fermata &&
         !written_arpeggio(n) && !n.articulations && !n.ornaments && !n.accidental_mark;
}

// The note's notations as written. An accent, a staccato, a staccatissimo or
// a tenuto says how a note is struck: on a rest, which strikes nothing (a
// mark read over the wrong head), notation programs refuse it.
Notations written_notations(const Note& n) {
  if (!n.rest || !n.notations.articulations) return n.notations;
  Notations out = n.notations;
  out.accent = out.staccato = out.staccatissimo = out.tenuto = out.tenuto_above = false;
  // The flag has to be worked out again after the marks are cleared. A rest with an accent and a
  // breath mark keeps the breath mark; with the accent alone the flag becomes false and no empty
  // articulations element is written.
  out.articulations = out.breath_mark || out.caesura || out.doit;
  return out;
}

// A rest of no value, a length no note value spells (a sliver left where a
// gap was filled): notation programs print it as some value of their own and
// lose the voice's time there. MusicXML moves the voice on without a sign.
bool unprintable_rest(const Note& n) {
  // A whole-measure rest is exempt because it needs no type. Any notation that is still to be
  // written, such as a fermata, also keeps the rest, since a forward has nowhere to put it. A rest
  // whose one mark is a staccato does become a forward, because written_notations removes that
  // mark first.
  return n.rest && !n.rest->measure && n.type.empty() && !n.grace && !n.chord && !n.time_modification && n.duration &&
         *n.duration > 0 && notations_empty(written_notations(n));
}

void write_voice_forward(std::string& out, const Note& n) {
  write_start_tag(out, 3, "forward");
  // The duration is dereferenced without a test, so call this only for a note that
  // unprintable_rest accepted. Voice and staff are named so that the time is passed in the rest's
  // own voice, unlike the plain forward of write_timed.
  write_text_element(out, 4, "duration", decimal(*n.duration));
  write_text_element(out, 4, "voice", n.voice);
  write_text_element(out, 4, "staff", decimal(n.staff));
  write_end_tag(out, 3, "forward");
}

void write_articulations(std::string& out, const Notations& n) {
  // The caller checks the articulations flag. The single marks are tested here, so the flag must
  // be true exactly when one of them is set, or marks are lost or the element comes out empty.
  write_start_tag(out, 5, "articulations");
  if (n.accent) write_empty_tag(out, 6, "accent");
  if (n.staccato) write_empty_tag(out, 6, "staccato");
  if (n.staccatissimo) write_empty_tag(out, 6, "staccatissimo");
  if (n.tenuto) {
    if (n.tenuto_above)
      write_empty_tag(out, 6, "tenuto", {{"placement", "above"}});
    else
      write_empty_tag(out, 6, "tenuto");
  }
  if (n.breath_mark) write_empty_tag(out, 6, "breath-mark");
  if (n.caesura) write_empty_tag(out, 6, "caesura");
  if (n.doit) write_empty_tag(out, 6, "doit");
  write_end_tag(out, 5, "articulations");
}

void write_notations(std::string& out, const Notations& n) {
  // Leaves before the start tag, so a note without notations gets no empty element.
  if (notations_empty(n)) return;
  write_start_tag(out, 4, "notations");
  for (const std::string& t : n.tied) write_empty_tag(out, 5, "tied", {{"type", t}});
  for (const Slur& s : n.slurs) {
    std::vector<XmlAttribute> attributes{{"type", s.type}};
    // The slur number and the tuplet's bracket and show-number are optional attributes; each is
    // left out when the record does not give it.
    if (s.number) attributes.push_back({"number", decimal(*s.number)});
    write_empty_tag(out, 5, "slur", attributes);
  }
  for (const Tuplet& t : n.tuplets) {
    std::vector<XmlAttribute> attributes{{"type", t.type}};
    if (!t.bracket.empty()) attributes.push_back({"bracket", t.bracket});
    if (!t.show_number.empty()) attributes.push_back({"show-number", t.show_number});
    write_empty_tag(out, 5, "tuplet", attributes);
  }
  for (const std::string& type : n.other_notations)
    write_inline(out, 5, "other-notation", {{"type", type}, {"number", "1"}, {"print-object", "no"}},
                 "staff-change-line");
  if (n.fermata) write_empty_tag(out, 5, "fermata");
  if (written_arpeggio(n)) write_empty_tag(out, 5, "arpeggiate", {{"direction", *n.arpeggio_direction}});
  if (n.articulations) write_articulations(out, n);
  if (n.ornaments) {
    write_start_tag(out, 5, "ornaments");
    if (const std::optional<Tremolo>& t = n.ornaments->tremolo)
      write_inline(out, 6, "tremolo", {{"type", t->type}}, decimal(t->marks));
    if (n.ornaments->trill_mark) write_empty_tag(out, 6, "trill-mark");
    if (n.ornaments->inverted_turn) write_empty_tag(out, 6, "inverted-turn");
    write_end_tag(out, 5, "ornaments");
  }
  if (n.accidental_mark) write_inline(out, 5, "accidental-mark", {{"placement", "above"}}, *n.accidental_mark);
  write_end_tag(out, 4, "notations");
}

}  // namespace

void append_escaped(std::string& out, std::string_view text) { escape(out, text, false); }

void write_text_element(std::string& out, int depth, std::string_view name, std::string_view text) {
  write_inline(out, depth, name, {}, text);
}

void write_start_tag(std::string& out, int depth, std::string_view name, const std::vector<XmlAttribute>& attributes) {
  indent(out, depth);
  out += '<';
  out += name;
  append_attributes(out, attributes);
  out += ">\n";
}

void write_end_tag(std::string& out, int depth, std::string_view name) {
  indent(out, depth);
  out += "</";
  out += name;
  out += ">\n";
}

void write_empty_tag(std::string& out, int depth, std::string_view name, const std::vector<XmlAttribute>& attributes) {
  indent(out, depth);
  out += '<';
  out += name;
  append_attributes(out, attributes);
  out += " />\n";
}

std::string format_number(double value) {
  if (!std::isfinite(value))
    throw std::invalid_argument("format_number: " + shortest(value, std::chars_format::general) +
                                " is not a finite number.");
  // Only a value inside the 64-bit range may be converted; larger integral
  // values take the shortest form like any other.
  if (fits_integer(value)) return decimal(static_cast<std::int64_t>(value));
  std::string plain = shortest(value, std::chars_format::fixed);
  std::string exponent = shortest(value, std::chars_format::scientific);
  // The plain form wins a tie, as only a strictly shorter exponent form is taken. 0.5 stays "0.5"
  // against "5e-01", while 1e20 lies outside the integer range and becomes "1e+20" instead of 21
  // digits.
  return exponent.size() < plain.size() ? exponent : plain;
}

void write_part_list(std::string& out, const std::vector<ScorePart>& score_parts,
                     const std::vector<PartGroup>& part_groups) {
  // Checked before the first tag is appended, so a bad group leaves the output as it was. The loop
  // below depends on it: a group ending past the last part would be opened and never closed.
  check_groups(score_parts, part_groups);
  write_start_tag(out, 1, "part-list");
  for (std::size_t i = 0; i < score_parts.size(); ++i) {
    // Groups that open at the same part open in list order. Start and stop carry the same number,
    // g + 1, which is how a reader pairs them.
    for (std::size_t g = 0; g < part_groups.size(); ++g) {
      if (part_groups[g].first != i) continue;
      write_start_tag(out, 2, "part-group", {{"number", decimal(g + 1)}, {"type", "start"}});
      // MusicXML has no empty group symbol: a group without one leaves it out.
      if (!part_groups[g].group_symbol.empty()) write_text_element(out, 3, "group-symbol", part_groups[g].group_symbol);
      write_end_tag(out, 2, "part-group");
    }
    write_score_part(out, score_parts[i]);
    // Groups that opened later close first; equal openings keep list order.
    std::vector<std::size_t> closing;
    for (std::size_t g = 0; g < part_groups.size(); ++g)
      if (part_groups[g].last == i) closing.push_back(g);
    // With group 1 over parts 0 to 2 and group 2 over parts 1 to 2, both close after part 2. Group
    // 2 opened later, so its stop is written first and the groups stay nested.
    std::stable_sort(closing.begin(), closing.end(),
                     [&](std::size_t a, std::size_t b) { return part_groups[a].first > part_groups[b].first; });
    for (const std::size_t g : closing)
      write_empty_tag(out, 2, "part-group", {{"number", decimal(g + 1)}, {"type", "stop"}});
  }
  write_end_tag(out, 1, "part-list");
}

void write_measure(std::string& out, const Measure& measure) {
  std::vector<XmlAttribute> attributes{{"number", measure.number}};
  if (measure.implicit) attributes.push_back({"implicit", "yes"});
  // The width takes the same route as element numbers, so it never gets an exponent, and a width
  // that is not finite throws before the measure's start tag is written.
  if (measure.width) attributes.push_back({"width", decimal_text(*measure.width, "a measure width")});
  write_start_tag(out, 2, "measure", attributes);
  // Elements are written in the order given, which matters because backup and forward move the
  // time position for what follows. The unprintable rest must be tested before the general note
  // branch, or that branch would take it. An element kind without a branch here would write
  // nothing.
  for (const MeasureElement& element : measure.elements) {
    if (const auto* a = std::get_if<Attributes>(&element))
      write_attributes(out, *a);
    else if (const auto* n = std::get_if<Note>(&element); n != nullptr && unprintable_rest(*n))
      write_voice_forward(out, *n);
    else if (const auto* n = std::get_if<Note>(&element))
      write_note(out, *n);
    else if (const auto* b = std::get_if<Backup>(&element))
      write_timed(out, "backup", b->duration);
    else if (const auto* f = std::get_if<Forward>(&element))
      write_timed(out, "forward", f->duration);
    else if (const auto* d = std::get_if<Direction>(&element))
      write_direction(out, *d, measure.number);
    else if (const auto* l = std::get_if<Barline>(&element))
      write_barline(out, *l);
    else if (const auto* p = std::get_if<Print>(&element))
      write_empty_tag(out, 3, "print", {{"new-system", p->new_system}});
  }
  write_end_tag(out, 2, "measure");
}

void write_note(std::string& out, const Note& n) {
  // A hidden head hides its note: notation programs know print-object, and
  // not all of them know the head shape "none".
  if (n.print_object && !n.notehead_none)
    write_start_tag(out, 3, "note");
  else
    write_start_tag(out, 3, "note", {{"print-object", "no"}});
  // grace and chord must come before the pitch. In MusicXML a chord mark lets the note sound with
  // the one before it, so the order of notes in the measure carries meaning.
  if (n.grace) write_empty_tag(out, 4, "grace");
  if (n.chord) write_empty_tag(out, 4, "chord");
  // MusicXML allows one of pitch, unpitched and rest in a note. The three tests are independent,
  // so the record has to set just one of them.
  if (n.pitch) {
    write_start_tag(out, 4, "pitch");
    write_text_element(out, 5, "step", n.pitch->step);
    if (n.pitch->alter) write_text_element(out, 5, "alter", decimal(*n.pitch->alter));
    write_text_element(out, 5, "octave", decimal(n.pitch->octave));
    write_end_tag(out, 4, "pitch");
  }
  if (n.unpitched) {
    write_start_tag(out, 4, "unpitched");
    write_text_element(out, 5, "display-step", n.unpitched->display_step);
    write_text_element(out, 5, "display-octave", decimal(n.unpitched->display_octave));
    write_end_tag(out, 4, "unpitched");
  }
  if (n.rest) {
    if (n.rest->measure)
      write_empty_tag(out, 4, "rest", {{"measure", *n.rest->measure}});
    else
      write_empty_tag(out, 4, "rest");
  }
  // A grace note takes no time of its own, and MusicXML gives it no duration.
  if (n.duration && !n.grace) write_text_element(out, 4, "duration", decimal(*n.duration));
  // tie concerns the sound, while the tied elements in the notations draw the curve. They come
  // from two separate lists, and neither is derived from the other.
  for (const std::string& tie : n.ties) write_empty_tag(out, 4, "tie", {{"type", tie}});
  write_text_element(out, 4, "voice", n.voice);
  if (!n.type.empty()) write_text_element(out, 4, "type", n.type);
  // Each dot is an element of its own, so 2 dots give two dot tags, and zero or less gives none.
  for (std::int64_t d = 0; d < n.dots; ++d) write_empty_tag(out, 4, "dot");
  if (n.accidental) write_text_element(out, 4, "accidental", *n.accidental);
  if (n.time_modification) {
    write_start_tag(out, 4, "time-modification");
    write_text_element(out, 5, "actual-notes", decimal(n.time_modification->actual_notes));
    write_text_element(out, 5, "normal-notes", decimal(n.time_modification->normal_notes));
    write_end_tag(out, 4, "time-modification");
  }
  // A stem is written only for up or down; any other direction leaves the element out even when
  // emit_stem is set.
  if (n.emit_stem && (n.stem == StemDirection::up || n.stem == StemDirection::down))
    write_inline(out, 4, "stem", {}, n.stem == StemDirection::up ? "up" : "down");
  // A hidden head needs no parentheses, as the note was already marked with print-object "no"
  // above.
  if (n.notehead_parentheses && !n.notehead_none) write_inline(out, 4, "notehead", {{"parentheses", "yes"}}, "normal");
  write_text_element(out, 4, "staff", decimal(n.staff));
  for (const Beam& b : n.beams) write_inline(out, 4, "beam", {{"number", decimal(b.number)}}, beam_word(b.value));
  // The filtered copy is passed on, not n.notations, so that marks removed from a rest do not
  // reach the file.
  write_notations(out, written_notations(n));
  write_end_tag(out, 3, "note");
}

// Title, defaults, part list and parts must stand in this order. In MusicXML each part's id refers
// to a score part in the list, so the ids in both lists have to agree. If any writer throws, the
// local string is discarded and the caller gets no partial document.
std::string write_musicxml(const Score& score) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n";
  write_start_tag(out, 0, "score-partwise");
  if (score.work_title) {
    write_start_tag(out, 1, "work");
    write_text_element(out, 2, "work-title", *score.work_title);
    write_end_tag(out, 1, "work");
  }
  if (score.defaults) write_defaults(out, *score.defaults);
  write_part_list(out, score.score_parts, score.part_groups);
  for (const Part& part : score.parts) {
    write_start_tag(out, 1, "part", {{"id", part.id}});
    for (const Measure& m : part.measures) write_measure(out, m);
    write_end_tag(out, 1, "part");
  }
  write_end_tag(out, 0, "score-partwise");
  return out;
}

}  // namespace kyv::musicxml
