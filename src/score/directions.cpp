/*
 * Builds the MusicXML text of one direction and checks the fields that go into it raw. Rendering
 * writes the opening tags, lets a visitor add the lines of the payload type, then adds offset,
 * staff and sound where they apply. Free text is escaped on the way, while placement, types,
 * dynamics marks and beat units are not, so callers must run the field check before they render.
 * The functions share no state, and the finished text ends with a line feed, ready to be inserted
 * as whole lines.
 */
#include "score/directions.hpp"

#include <algorithm>

#include "core/xml_escape.hpp"

namespace kyv::score::musicxml_model {

namespace {

// Merges several lambdas into one visitor, with overload resolution choosing by payload type. In
// the field check an exact match wins over the generic lambda.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

void line(std::string& out, int spaces, std::string_view content) {
  out.append(static_cast<std::size_t>(spaces), ' ');
  out += content;
  out += '\n';
}

// The text may hold any characters, such as "&" or "<", so it is escaped here and needs no field
// check.
void words_line(std::string& out, std::string_view text) {
  out.append(10, ' ');
  out += "<words>";
  core::append_xml_escaped(out, text);
  out += "</words>\n";
}

void metronome_lines(std::string& out, std::string_view unit, bool dotted, std::int64_t per_minute) {
  line(out, 10, "<metronome>");
  line(out, 12, "<beat-unit>" + std::string(unit) + "</beat-unit>");
  if (dotted) line(out, 12, "<beat-unit-dot/>");
  line(out, 12, "<per-minute>" + std::to_string(per_minute) + "</per-minute>");
  line(out, 10, "</metronome>");
}

void staff_line(std::string& out, std::uint64_t staff) { line(out, 8, "<staff>" + std::to_string(staff) + "</staff>"); }

// Accepts ASCII letters, digits and hyphens and rejects an empty string, so an accepted value
// cannot close a tag or an attribute. "half" and "up-bow" pass, "a b" does not. Explicit ranges
// keep the result independent of the locale.
bool is_word(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  });
}

}  // namespace

// The rate is passed twice: once for the printed metronome and once as the sound tempo that
// playback reads.
DirectionMark direction_of_tempo(const TempoMark& tempo) {
  return {tempo.placement, Metronome{tempo.beat_unit, tempo.dotted, tempo.per_minute}, tempo.per_minute};
}

// Indents are fixed: 6 spaces for the direction, 8 for its children, 10 and 12 below them. They
// suit a direction placed directly in a measure.
std::string render_direction(const DirectionMark& mark) {
  std::string out;
  line(out, 6, "<direction placement=\"" + mark.placement + "\">");
  line(out, 8, "<direction-type>");
  std::visit(Overloaded{
                 [&](const Words& w) { words_line(out, w.text); },
                 [&](const Dynamics& d) {
                   line(out, 10, "<dynamics>");
                   line(out, 12, "<" + d.mark + "/>");
                   line(out, 10, "</dynamics>");
                 },
                 [&](const Metronome& m) { metronome_lines(out, m.beat_unit, m.dotted, m.per_minute); },
                 [&](const WordsAndMetronome& w) {
                   words_line(out, w.text);
                   // One direction-type cannot hold both words and a metronome, so the first is
                   // closed and a second opened. The common closing line after the visit ends the
                   // second one.
                   line(out, 8, "</direction-type>");
                   line(out, 8, "<direction-type>");
                   metronome_lines(out, w.beat_unit, w.dotted, w.per_minute);
                 },
                 [&](const Segno&) { line(out, 10, "<segno/>"); },
                 [&](const Wedge& w) {
                   // Number 1 is what MusicXML assumes when the attribute is absent, so it is left
                   // out; number 2 gives number="2".
                   const std::string number = w.number == 1 ? "" : " number=\"" + std::to_string(w.number) + "\"";
                   line(out, 10, "<wedge type=\"" + w.type + "\"" + number + "/>");
                 },
                 [&](const OctaveShift& o) {
                   line(out, 10, "<octave-shift type=\"" + o.type + "\" size=\"" + std::to_string(o.size) + "\"/>");
                 },
                 [&](const StaffWords& w) { words_line(out, w.text); },
             },
             mark.payload);
  line(out, 8, "</direction-type>");
  // MusicXML fixes the order of these children: offset, then staff, then sound. Payloads without a
  // staff field get no staff line, and a zero offset is omitted because the direction already
  // stands at its time.
  if (const auto* w = std::get_if<Wedge>(&mark.payload)) {
    if (w->offset != 0) line(out, 8, "<offset>" + std::to_string(w->offset) + "</offset>");
    staff_line(out, w->staff);
  } else if (const auto* o = std::get_if<OctaveShift>(&mark.payload)) {
    staff_line(out, o->staff);
  } else if (const auto* s = std::get_if<StaffWords>(&mark.payload)) {
    staff_line(out, s->staff);
  }
  if (mark.sound_tempo) line(out, 8, "<sound tempo=\"" + std::to_string(*mark.sound_tempo) + "\"/>");
  line(out, 6, "</direction>");
  return out;
}

// Every payload needs a valid placement. The generic case accepts types without a raw string field
// of their own; their free text is escaped when rendered.
bool has_word_fields(const DirectionMark& mark) {
  if (!is_word(mark.placement)) return false;
  return std::visit(Overloaded{
                        [](const Dynamics& d) { return is_word(d.mark); },
                        [](const Metronome& m) { return is_word(m.beat_unit); },
                        [](const WordsAndMetronome& w) { return is_word(w.beat_unit); },
                        [](const Wedge& w) { return is_word(w.type); },
                        [](const OctaveShift& o) { return is_word(o.type); },
                        [](const auto&) { return true; },
                    },
                    mark.payload);
}

}  // namespace kyv::score::musicxml_model
