#include <algorithm>

#include "core/pitch_letters.hpp"
#include "core/xml_escape.hpp"
#include "score/document.hpp"
#include "score/detail.hpp"

namespace kyv::score::musicxml_model {

namespace {

// A line prefix longer than this is no indentation of the engine's layout (a
// page written on one line, say); walking back further for every lyric would
// make a page's lyrics cost its length squared.
constexpr std::size_t kMaxIndentWalk = 1024;

bool is_blank_text(const Document& d, ChildRef c) {
  if (c.kind != ChildKind::text) return false;
  const std::string& s = d.pieces[c.index];
  return std::all_of(s.begin(), s.end(), detail::is_blank);
}

// The indentation a lyric takes from its note's line prefix: all of it when
// it is blanks and tabs, else the blanks and tabs that begin it (the note's
// end tag shares its line with other markup, which must not be copied).
std::string lyric_indent(std::optional<std::string> prefix) {
  if (!prefix) return {};
  const std::size_t end = prefix->find_first_not_of(" \t");
  if (end != std::string::npos) prefix->resize(end);
  return std::move(*prefix);
}

}  // namespace

bool Document::insert_lyric(const NoteAddress& address, std::uint64_t number, std::string_view syllabic,
                            std::string_view text) {
  NoteView* n = note_record(address);
  if (n == nullptr || !holds_content(n->element)) return false;
  if (!n->indent) n->indent = lyric_indent(bounded_line_prefix(n->element, kMaxIndentWalk));
  const std::string& indent = *n->indent;
  // Before the blanks that lead to the note's end tag, when they hold the
  // line feed: the lyric then stands on lines of its own at its siblings'
  // depth, and the end tag keeps its place.
  const std::vector<ChildRef>& children = elements[n->element].children;
  const bool before_end_line = !children.empty() && is_blank_text(*this, children.back()) &&
                               pieces[children.back().index].find('\n') != std::string::npos;
  std::string markup;
  auto line = [&](std::size_t spaces) -> std::string& {
    if (before_end_line) markup += '\n';
    markup += indent;
    markup.append(spaces, ' ');
    return markup;
  };
  const char* end_of_line = before_end_line ? "" : "\n";
  line(2) += "<lyric number=\"" + std::to_string(number) + "\">" + end_of_line;
  line(4) += "<syllabic>";
  markup += syllabic;
  markup += std::string("</syllabic>") + end_of_line;
  line(4) += "<text>";
  core::append_xml_escaped(markup, text);
  markup += std::string("</text>") + end_of_line;
  line(2) += std::string("</lyric>") + end_of_line;
  insert_markup(n->element, children.size() - (before_end_line ? 1 : 0), markup);
  return true;
}

bool Document::shift_note_octave(const NoteAddress& address, std::int64_t shift) {
  NoteView* n = note_record(address);
  if (n == nullptr) return false;
  const std::optional<std::uint64_t> pitch = first_child_named(n->element, "pitch");
  if (!pitch) return false;
  const std::optional<std::uint64_t> octave = first_descendant_named(*pitch, "octave");
  if (!octave) return false;
  const std::optional<std::int64_t> now = detail::leading_digits(inner_text(*octave));
  std::int64_t moved;
  if (!now || __builtin_add_overflow(*now, shift, &moved) || moved < 0 || moved > 9) return false;
  if (!set_inner_markup(static_cast<std::int64_t>(*octave), std::to_string(moved))) return false;
  n->octave = moved;
  return true;
}

bool Document::set_pitch(const NoteAddress& address, char step, std::int64_t alter, std::uint64_t octave) {
  NoteView* n = note_record(address);
  if (n == nullptr || !core::step_index(step) || octave > 9) return false;
  const std::optional<std::uint64_t> pitch = first_child_named(n->element, "pitch");
  if (!pitch) return false;
  const std::optional<std::uint64_t> step_element = first_child_named(*pitch, "step");
  if (!step_element) return false;
  const std::vector<ChildRef>& list = elements[*pitch].children;
  const std::size_t place = *child_position(static_cast<std::int64_t>(*pitch), {ChildKind::element, *step_element});
  const std::string lead = place > 0 && is_blank_text(*this, list[place - 1]) ? pieces[list[place - 1].index] : "";
  const std::string trail = is_blank_text(*this, list.back()) ? pieces[list.back().index] : "";
  std::string content = lead + "<step>" + step + "</step>";
  if (alter != 0) content += lead + "<alter>" + std::to_string(alter) + "</alter>";
  content += lead + "<octave>" + std::to_string(octave) + "</octave>" + trail;
  if (!set_inner_markup(static_cast<std::int64_t>(*pitch), std::move(content))) return false;
  if (const std::optional<std::string_view> name = core::accidental_name(alter))
    for (const std::uint64_t accidental : children_named(n->element, "accidental"))
      set_inner_markup(static_cast<std::int64_t>(accidental), std::string(*name));
  n->step = step;
  n->octave = static_cast<std::int64_t>(octave);
  return true;
}

bool Document::show_tuplet_marks(const NoteAddress& address) {
  const NoteView* n = note(address);
  if (n == nullptr) return false;
  bool changed = false;
  for (const std::uint64_t tuplet : descendants_named(n->element, "tuplet")) {
    set_attribute_if(tuplet, "bracket", "no", "yes", changed);
    set_attribute_if(tuplet, "show-number", "none", "actual", changed);
  }
  return changed;
}

}  // namespace kyv::score::musicxml_model
