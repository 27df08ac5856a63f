/*
 * Turns a MusicXML text into the flat tables of a Document and writes those tables back as text.
 * tokenize makes one pass from left to right with a stack of open elements and stores tags and the
 * runs between them as they were read, so that serialising the tables gives the input again.
 * Records refer to one another by index, not by pointer, which lets the tables grow and move.
 * parse tokenises first and builds the index after, from the finished tables. Malformed markup is
 * kept, not refused.
 */
#include <cstring>
#include <stdexcept>
#include <unordered_map>

#include "score/document.hpp"
#include "score/detail.hpp"

namespace kyv::score::musicxml_model {

namespace {

using detail::tag_name_end;

// Where `needle` first begins at or after `from`, found by a byte scan for
// its first character; npos when nowhere.
std::size_t find_from(std::string_view text, std::string_view needle, std::size_t from) {
  // The needle must not be empty, since its first byte drives the scan. A candidate too near the
  // end compares unequal, because compare stops at the end of the text.
  while (from + needle.size() <= text.size()) {
    const void* hit = std::memchr(text.data() + from, needle.front(), text.size() - from);
    if (hit == nullptr) return std::string_view::npos;
    const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
    if (text.compare(at, needle.size(), needle) == 0) return at;
    from = at + 1;
  }
  return std::string_view::npos;
}

// The end of a run closed by `closing` searched from `from`: just after it,
// or the end of the text.
std::size_t run_end(std::string_view text, std::string_view closing, std::size_t from) {
  const std::size_t at = find_from(text, closing, from);
  return at == std::string_view::npos ? text.size() : at + closing.size();
}

// The end of a declaration: just after the first ">" outside square brackets, since a DOCTYPE may
// hold further declarations between brackets, each with a ">" of its own. A stray "]" takes the
// depth below zero, and the test for less than one still lets the next ">" end the run. When none
// does, the run goes to the end of the text.
std::size_t declaration_end(std::string_view text, std::size_t from) {
  int depth = 0;
  for (std::size_t i = from; i < text.size(); ++i) {
    if (text[i] == '[') {
      ++depth;
    } else if (text[i] == ']') {
      --depth;
    } else if (text[i] == '>' && depth < 1) {
      return i + 1;
    }
  }
  return text.size();
}

// The closing ">" of a start tag from `from`, quotes tracked; npos when none.
std::size_t start_tag_close(std::string_view text, std::size_t from) {
  char quote = 0;
  for (std::size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i;
    }
  }
  return std::string_view::npos;
}

// Reads what stands between a tag's name and its closing ">". Nothing is refused: a name without
// "=" gets an empty value, an unquoted value runs to a blank or "/", and a quoted value that never
// closes takes the rest. Each round moves `i` forward, so the loop ends on any input.
std::vector<std::pair<std::string, std::string>> read_attributes(std::string_view tag) {
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t i = 0;
  const std::size_t n = tag.size();
  while (i < n) {
    while (i < n && (detail::is_blank(tag[i]) || tag[i] == '/')) ++i;
    if (i >= n) break;
    const std::size_t name_start = i;
    while (i < n && !detail::is_blank(tag[i]) && tag[i] != '/' && tag[i] != '=') ++i;
    if (i == name_start) {  // a stray "="
      ++i;
      continue;
    }
    std::string name(tag.substr(name_start, i - name_start));
    // A second cursor looks past blanks for the "=". When there is none, `i` stays at the end of
    // the name and the next word is read as a name of its own.
    std::size_t j = i;
    while (j < n && detail::is_blank(tag[j])) ++j;
    std::string value;
    if (j < n && tag[j] == '=') {
      ++j;
      while (j < n && detail::is_blank(tag[j])) ++j;
      if (j < n && (tag[j] == '"' || tag[j] == '\'')) {
        const char quote = tag[j];
        const std::size_t close = tag.find(quote, j + 1);
        const std::size_t end = close == std::string_view::npos ? n : close;
        value.assign(tag.substr(j + 1, end - j - 1));
        i = close == std::string_view::npos ? n : close + 1;
      } else {
        const std::size_t start = j;
        while (j < n && !detail::is_blank(tag[j]) && tag[j] != '/') ++j;
        value.assign(tag.substr(start, j - start));
        i = j;
      }
    }
    out.emplace_back(std::move(name), std::move(value));
  }
  return out;
}

void check_size(std::size_t bytes) {
  if (bytes > kMaxTextBytes)
    throw std::length_error("A MusicXML text of " + std::to_string(bytes) + " bytes is longer than the " +
                            std::to_string(kMaxTextBytes) + " a document may hold.");
}

[[noreturn]] void too_many_elements() {
  throw std::length_error("The MusicXML text holds more than " + std::to_string(kMaxElements) +
                          " elements, the most a document may hold.");
}

}  // namespace

std::string read_tag_name(std::string_view text, std::size_t position) {
  if (position >= text.size()) return {};
  return std::string(text.substr(position, tag_name_end(text, position) - position));
}

Document Document::parse(std::string_view text) {
  Document d;
  d.tokenize(text);
  d.build_index();
  return d;
}

// `open` holds indices into this Document's own elements, the innermost last. `index` counts in
// the element table or the piece table, as `kind` says.
void Document::append_child(const std::vector<std::uint64_t>& open, ChildKind kind, std::uint64_t index) {
  (open.empty() ? top : elements[open.back()].children).push_back({kind, index});
}

void Document::tokenize(std::string_view text) {
  check_size(text.size());
  // Built aside and swapped in, so that a refused text leaves this Document as it was.
  Document d;
  std::vector<std::uint64_t> open;
  // Per tag name, the places on `open` of the elements of that name, so that
  // an end tag finds its element without searching the stack.
  std::unordered_map<std::string_view, std::vector<std::size_t>> open_by_name;
  auto add_piece = [&](ChildKind kind, std::size_t from, std::size_t to) {
    d.pieces.emplace_back(text.substr(from, to - from));
    d.append_child(open, kind, d.pieces.size() - 1);
  };

  std::size_t at = 0;
  const std::size_t n = text.size();
  while (at < n) {
    if (text[at] != '<') {
      const void* next = std::memchr(text.data() + at, '<', n - at);
      const std::size_t end =
          next == nullptr ? n : static_cast<std::size_t>(static_cast<const char*>(next) - text.data());
      add_piece(ChildKind::text, at, end);
      at = end;
      continue;
    }
    // The order of the tests matters: a comment also begins as a declaration does, and read as one
    // it would end at its first ">" outside brackets.
    const std::string_view rest = text.substr(at);
    std::size_t end;
    if (rest.starts_with("<!--")) {
      // The search starts after the four opening bytes, so the opening's own dashes cannot count
      // towards the closing.
      end = run_end(text, "-->", at + 4);
    } else if (rest.starts_with("<![CDATA[")) {
      end = run_end(text, "]]>", at + 9);
    } else if (rest.starts_with("<?")) {
      end = run_end(text, "?>", at + 2);
    } else if (rest.starts_with("<!")) {
      end = declaration_end(text, at + 2);
    } else if (rest.starts_with("</")) {
      const std::size_t name_end = tag_name_end(text, at + 2);
      end = run_end(text, ">", name_end);
      const auto hit = open_by_name.find(text.substr(at + 2, name_end - at - 2));
      if (hit == open_by_name.end() || hit->second.empty()) {
        // An end tag that matches no open element is stored as a raw run, so it is written back
        // where it stood.
        add_piece(ChildKind::raw, at, end);
      } else {
        const std::size_t place = hit->second.back();
        // Closes everything down to the matching element. With a, b and c open in that order, an
        // end tag for b has place 1: c is popped with an empty end tag, b is popped and gets the
        // tag, a stays open. Elements leave innermost first, so the place to drop is the last one
        // listed under each name.
        while (open.size() > place) {
          open_by_name.find(std::string_view(d.elements[open.back()].name))->second.pop_back();
          if (open.size() == place + 1) d.elements[open.back()].end_tag.assign(text.substr(at, end - at));
          open.pop_back();
        }
      }
      at = end;
      continue;
    } else {
      const std::size_t name_start = at + 1;
      const std::size_t name_end = tag_name_end(text, name_start);
      const std::size_t close = start_tag_close(text, name_end);
      end = close == std::string_view::npos ? n : close + 1;
      ElementRecord e;
      e.name.assign(text.substr(name_start, name_end - name_start));
      e.start_tag.assign(text.substr(at, end - at));
      e.self_closing = close != std::string_view::npos && close > at && text[close - 1] == '/';
      e.attributes = read_attributes(text.substr(name_end, (close == std::string_view::npos ? n : close) - name_end));
      e.parent = open.empty() ? -1 : static_cast<std::int64_t>(open.back());
      // Tested before the push, so the table can reach the limit but not pass it.
      if (d.elements.size() == kMaxElements) too_many_elements();
      d.elements.push_back(std::move(e));
      const std::uint64_t index = d.elements.size() - 1;
      d.append_child(open, ChildKind::element, index);
      // Only a closed start tag that is not self-closing opens a level. The place recorded is the
      // stack's size before the push, which is the position the element is about to take.
      if (close != std::string_view::npos && !d.elements[index].self_closing) {
        // The key views the input, which outlives this map; the records' own names move as the table grows.
        open_by_name[text.substr(name_start, name_end - name_start)].push_back(open.size());
        open.push_back(index);
      }
      at = end;
      continue;
    }
    add_piece(ChildKind::raw, at, end);
    at = end;
  }
  // `parts` is not touched here; it matches the new tables only once build_index has run.
  elements = std::move(d.elements);
  pieces = std::move(d.pieces);
  top = std::move(d.top);
}

// Appends to `out`; an index past its table adds nothing. The walk is given the root's children,
// so the root's own two tags are written around it. A self-closing or unclosed element has an
// empty end tag, which adds nothing.
void Document::serialize_node(ChildKind kind, std::uint64_t index, std::string& out) const {
  if (kind != ChildKind::element) {
    if (index < pieces.size()) out += pieces[index];
    return;
  }
  if (index >= elements.size()) return;
  const ElementRecord& root = elements[index];
  out += root.start_tag;
  detail::walk(
      *this, root.children,
      [&](std::uint64_t e) {
        out += elements[e].start_tag;
        return false;
      },
      [&](ChildRef c) {
        out += pieces[c.index];
        return false;
      },
      [&](std::uint64_t e) {
        out += elements[e].end_tag;
        return false;
      });
  out += root.end_tag;
}

std::string Document::text() const {
  std::string out;
  for (const ChildRef& c : top) serialize_node(c.kind, c.index, out);
  return out;
}

std::string Document::outer_markup(std::uint64_t element) const {
  std::string out;
  if (element < elements.size()) serialize_node(ChildKind::element, element, out);
  return out;
}

}  // namespace kyv::score::musicxml_model
