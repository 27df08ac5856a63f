/*
 * Prints an element tree as indented, escaped text by recursion. One WriteState passes through all
 * the calls: each element reads it to decide whether its tags start a new line, and leaves it set
 * so that the next element does.
 */
#include "musicxml/xml/xml_text.hpp"

#include "core/xml_escape.hpp"

namespace kyv::musicxml::xml {
namespace {

void append_escaped(std::string& out, std::string_view text) { core::append_xml_escaped(out, text, true, true); }

void new_line(std::string& out, const WriteState& state) {
  if (!state.newline_before) return;
  out += '\n';
  out.append(state.indent, ' ');
}

}  // namespace

std::string escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_escaped(out, text);
  return out;
}

std::string& write_element(std::string& out, WriteState& state, const Element& element) {
  new_line(out, state);
  out += '<';
  out += element.name;
  for (const auto& [name, value] : element.attributes) {
    out += ' ';
    out += name;
    out += "=\"";
    append_escaped(out, value);
    out += '"';
  }
  if (element.children.empty()) {
    out += "/>";
  } else {
    out += '>';
    state.indent += 2;
    state.newline_before = true;
    for (const Node& child : element.children) {
      if (child.is_text()) {
        append_escaped(out, child.text);
        // Text holds the next tag on its own line, so layout adds no characters to it: a holding b
        // with text x gives "<a>", then "  <b>x</b>", then "</a>".
        state.newline_before = false;
      } else {
        write_element(out, state, child.element);
      }
    }
    state.indent = state.indent < 2 ? 0 : state.indent - 2;
    new_line(out, state);
    out += "</";
    out += element.name;
    out += '>';
  }
  state.newline_before = true;
  return out;
}

}  // namespace kyv::musicxml::xml
