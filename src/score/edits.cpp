/*
 * Changes a Document in place: adds markup, replaces an element's content, rewrites attributes and
 * finds the indentation that new lines should take. Markup is added through insert_markup, which
 * tokenises it in a scratch Document and has graft append the records with shifted indices.
 * set_inner_markup instead stores a string as one text piece, without parsing it. An attribute is
 * held twice, in the raw start tag and in the parsed list, and an edit has to change both. No edit
 * here rebuilds the index; renumber_measures updates the measure numbers in it by hand.
 */
#include <algorithm>

#include "score/document.hpp"
#include "score/detail.hpp"

namespace kyv::score::musicxml_model {

namespace {

// An empty string counts as white.
bool is_white(std::string_view s, bool form_feed) {
  return std::all_of(s.begin(), s.end(), [&](char c) { return detail::is_blank(c) || (form_feed && c == '\f'); });
}

// The blanks and tabs that begin `s`.
std::string_view leading_blanks(std::string_view s) {
  const std::size_t end = s.find_first_not_of(" \t");
  return s.substr(0, end == std::string_view::npos ? s.size() : end);
}

// Gathers the text of one line from right to left, up to its line feed.
class LineGatherer {
 public:
  LineGatherer(const Document& d, std::size_t max_bytes) : d_(d), max_bytes_(max_bytes) {}

  // True when the line's start was found, or the budget is spent.
  bool examine(std::string_view s) {
    // Only what follows the last line feed belongs to the line. If the strings met are "ab" and
    // then "x", newline, "  ", the chunks are "ab" and two blanks, and result joins them in
    // reverse as two blanks and "ab".
    const std::size_t lf = s.rfind('\n');
    const std::string_view part = lf == std::string_view::npos ? s : s.substr(lf + 1);
    bytes_ += part.size() + 1;  // every visit costs, empty strings too
    if (!part.empty()) chunks_.push_back(part);
    if (lf != std::string_view::npos) return true;
    // The line feed is tested first, so a string that completes the line counts as found even
    // where it overruns the budget.
    if (bytes_ > max_bytes_) return over_ = true;
    return false;
  }

  // An element met on the way back: its end tag, its children last first, its start tag.
  bool visit(ChildRef c) {
    if (c.kind != ChildKind::element) return examine(d_.pieces[c.index]);
    if (examine(d_.elements[c.index].end_tag)) return true;
    if (children_back(c.index)) return true;
    return examine(d_.elements[c.index].start_tag);
  }

  // The children of `element`, last first, each visited as above.
  bool children_back(std::uint64_t element) {
    // A stack of its own instead of recursion, so that deep nesting cannot exhaust the call stack.
    // `left` counts the children still to visit. An element's end tag is examined when its frame
    // is pushed and its start tag when the frame is popped, which is right-to-left order. The
    // start tag of the element passed in is left to the caller.
    struct Frame {
      std::uint64_t element;
      std::size_t left;
    };
    std::vector<Frame> stack{{element, d_.elements[element].children.size()}};
    while (!stack.empty()) {
      if (stack.back().left == 0) {
        const std::uint64_t finished = stack.back().element;
        stack.pop_back();
        if (!stack.empty() && examine(d_.elements[finished].start_tag)) return true;
        continue;
      }
      const ChildRef c = d_.elements[stack.back().element].children[--stack.back().left];
      if (c.kind != ChildKind::element) {
        if (examine(d_.pieces[c.index])) return true;
        continue;
      }
      if (examine(d_.elements[c.index].end_tag)) return true;
      stack.push_back({c.index, d_.elements[c.index].children.size()});
    }
    return false;
  }

  bool over() const { return over_; }

  std::string result() const {
    std::string out;
    for (auto it = chunks_.rbegin(); it != chunks_.rend(); ++it) out += *it;
    return out;
  }

 private:
  const Document& d_;
  std::size_t max_bytes_;
  std::size_t bytes_ = 0;
  bool over_ = false;
  // Views into the Document's own strings: no edit may come between gathering and result.
  std::vector<std::string_view> chunks_;
};

}  // namespace

// A start tag that was never closed ran to the end of the text, so one whose last byte is not ">"
// cannot take children.
bool Document::holds_content(std::uint64_t element) const {
  if (element >= elements.size()) return false;
  const ElementRecord& e = elements[element];
  return !e.self_closing && !e.start_tag.empty() && e.start_tag.back() == '>';
}

// A negative parent means the top level. None when the list no longer holds the child, as after
// set_inner_markup on its parent: the child's record still names that parent, but the parent has
// dropped the child.
std::optional<std::size_t> Document::child_position(std::int64_t parent, ChildRef child) const {
  const std::vector<ChildRef>& list = parent < 0 ? top : elements[static_cast<std::size_t>(parent)].children;
  const auto at = std::find(list.begin(), list.end(), child);
  if (at == list.end()) return std::nullopt;
  return static_cast<std::size_t>(at - list.begin());
}

void Document::insert_markup(std::uint64_t element, std::uint64_t position, std::string_view markup) {
  if (markup.empty() || !holds_content(element)) return;
  // Tokenising apart from this Document means that an end tag in the markup can close only
  // elements of the markup itself, and that a markup refused for its size throws before anything
  // here has changed.
  Document scratch;
  scratch.tokenize(markup);
  graft(scratch, element, position);
}

void Document::graft(const Document& scratch, std::uint64_t element, std::uint64_t position) {
  if (element >= elements.size()) return;
  const std::uint64_t e0 = elements.size();
  const std::uint64_t p0 = pieces.size();
  // Scratch indices are shifted by the table sizes from before the graft. With 10 elements here,
  // scratch element 2 becomes 12 and a parent of 2 becomes 12 as well, while a top-level scratch
  // element gets `element` as its parent. The scratch must be another Document, since its tables
  // are read while these grow.
  auto moved = [&](ChildRef c) { return ChildRef{c.kind, c.index + (c.kind == ChildKind::element ? e0 : p0)}; };
  for (const ElementRecord& r : scratch.elements) {
    ElementRecord copy = r;
    for (ChildRef& c : copy.children) c = moved(c);
    copy.parent = r.parent < 0 ? static_cast<std::int64_t>(element) : r.parent + static_cast<std::int64_t>(e0);
    elements.push_back(std::move(copy));
  }
  pieces.insert(pieces.end(), scratch.pieces.begin(), scratch.pieces.end());
  // Taken only after the pushes above, which may move the records and would leave an earlier
  // reference dangling.
  std::vector<ChildRef>& list = elements[element].children;
  const std::size_t at = std::min<std::uint64_t>(position, list.size());
  std::vector<ChildRef> added;
  added.reserve(scratch.top.size());
  for (const ChildRef& c : scratch.top) added.push_back(moved(c));
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), added.begin(), added.end());
}

// With the piece "abcdef" and offset 2, "ab" keeps its place, "cdef" becomes a new piece right
// after it, and the result is position + 1, between the two. Offset 0 splits nothing and answers
// the position itself. An element child, or an offset at or past the piece's end, gives the place
// after the child.
std::uint64_t Document::split_piece(std::uint64_t element, std::uint64_t position, std::size_t offset) {
  if (offset == 0) return position;
  if (element >= elements.size()) return position;
  std::vector<ChildRef>& list = elements[element].children;
  if (position >= list.size()) return list.size();
  const ChildRef c = list[position];
  if (c.kind == ChildKind::element || offset >= pieces[c.index].size()) return position + 1;
  std::string rest = pieces[c.index].substr(offset);
  pieces[c.index].resize(offset);
  pieces.push_back(std::move(rest));
  elements[element].children.insert(elements[element].children.begin() + static_cast<std::ptrdiff_t>(position) + 1,
                                    {c.kind, pieces.size() - 1});
  return position + 1;
}

bool Document::set_inner_markup(std::int64_t element, std::string markup) {
  if (element < 0 || !holds_content(static_cast<std::uint64_t>(element))) return false;
  // The string is not tokenised, so elements written in it get no records and cannot be found
  // through handles. The old children leave the list, but their records stay in the table.
  pieces.push_back(std::move(markup));
  elements[static_cast<std::size_t>(element)].children = {{ChildKind::text, pieces.size() - 1}};
  return true;
}

// The span runs from the value's first byte to its closing quote. In a start tag named measure
// with number="12" after one blank, the blank is byte 8, the "=" byte 15, and the answer is 17 and
// 19. A single-quoted value, or blanks around the "=", does not match. A name that is only the
// beginning of a longer one fails the test for "=".
std::optional<std::pair<std::size_t, std::size_t>> Document::attribute_value_span(std::string_view start_tag,
                                                                                  std::string_view name) {
  if (name.empty()) return std::nullopt;
  // Past the tag name, quoted stretches are values: a name inside one is not an attribute.
  std::size_t i = detail::tag_name_end(start_tag, 1);
  char quote = 0;
  for (; i < start_tag.size(); ++i) {
    const char c = start_tag[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
      continue;
    }
    if (!detail::is_blank(c) || start_tag.compare(i + 1, name.size(), name) != 0) continue;
    const std::size_t eq = i + 1 + name.size();
    if (eq + 1 >= start_tag.size() || start_tag[eq] != '=' || start_tag[eq + 1] != '"') continue;
    const std::size_t close = start_tag.find('"', eq + 2);
    if (close == std::string_view::npos) return std::nullopt;
    return std::pair{eq + 2, close};
  }
  return std::nullopt;
}

bool Document::set_attribute(std::uint64_t element, std::string_view name, std::string_view value) {
  if (element >= elements.size() || value.find('"') != std::string_view::npos) return false;
  ElementRecord& e = elements[element];
  const auto span = attribute_value_span(e.start_tag, name);
  if (!span) return false;
  // The raw tag is what gets written out and the parsed list is what queries read, so both take
  // the new value.
  e.start_tag.replace(span->first, span->second - span->first, value);
  for (auto& [key, old] : e.attributes) {
    if (key != name) continue;
    old.assign(value);
    break;
  }
  return true;
}

bool Document::add_attribute(std::uint64_t element, std::string_view name, std::string_view value) {
  if (element >= elements.size() || name.empty() || value.find('"') != std::string_view::npos) return false;
  ElementRecord& e = elements[element];
  for (const auto& [key, old] : e.attributes)
    if (key == name) return false;
  std::string& tag = e.start_tag;
  if (tag.size() < 2 || tag.back() != '>') return false;
  // The place before the closing ">", or before "/>" in a self-closing tag, then back over any
  // blanks. For a self-closing note tag of 7 bytes it is 5, right after the name.
  std::size_t at = tag.size() - (e.self_closing && tag[tag.size() - 2] == '/' ? 2 : 1);
  while (at > 0 && detail::is_blank(tag[at - 1])) --at;
  tag.insert(at, " " + std::string(name) + "=\"" + std::string(value) + "\"");
  e.attributes.emplace_back(name, value);
  return true;
}

// An absent attribute equals no old value, so it is left alone. `changed` is only ever raised to
// true, which lets a caller pass one flag through several calls.
void Document::set_attribute_if(std::uint64_t element, std::string_view name, std::string_view old_value,
                                std::string_view new_value, bool& changed) {
  const std::optional<std::string> value = attribute_of(element, name);
  if (value != old_value) return;
  if (set_attribute(element, name, new_value)) changed = true;
}

std::optional<std::string> Document::bounded_line_prefix(std::uint64_t element, std::size_t max_bytes) const {
  if (element >= elements.size()) return std::string{};
  LineGatherer line(*this, max_bytes);
  std::uint64_t at = element;
  // Starts at the end of the element's content and goes back through its children and its start
  // tag. If no line feed turns up, the loop goes on to the siblings before it, then the parent's
  // start tag, and so on up to the top level.
  bool done = line.children_back(at) || line.examine(elements[at].start_tag);
  while (!done) {
    const std::int64_t parent = elements[at].parent;
    const std::optional<std::size_t> place = child_position(parent, {ChildKind::element, at});
    if (!place) break;  // an element that an edit took out of the tree
    const std::vector<ChildRef>& list = parent < 0 ? top : elements[static_cast<std::size_t>(parent)].children;
    // Counts down from the child before `at`; for the first child the loop does not run.
    for (std::size_t j = *place; j-- > 0 && !done;) done = line.visit(list[j]);
    if (done || parent < 0) break;
    at = static_cast<std::uint64_t>(parent);
    done = line.examine(elements[at].start_tag);
  }
  if (line.over()) return std::nullopt;
  return line.result();
}

std::string Document::line_prefix(std::uint64_t element) const {
  // The optional always holds a value here: with the largest possible budget the gatherer cannot
  // go over, and an element past the table gives an empty string.
  return *bounded_line_prefix(element, static_cast<std::size_t>(-1));
}

namespace {

// New lines after the sibling, each a line feed, the sibling's indentation
// and the line. The indentation is what follows the last line feed of the
// text just before the sibling, its blanks and tabs only, so that no text is
// copied into the new lines.
bool insert_lines(Document& d, std::int64_t parent, std::int64_t sibling, const std::vector<std::string>& lines) {
  // A sibling at the top level is refused, because insert_markup needs an element to insert into.
  if (parent < 0 || sibling < 0 || static_cast<std::uint64_t>(parent) >= d.elements.size()) return false;
  const std::vector<ChildRef>& list = d.elements[static_cast<std::size_t>(parent)].children;
  const auto at =
      std::find(list.begin(), list.end(), ChildRef{ChildKind::element, static_cast<std::uint64_t>(sibling)});
  if (at == list.end()) return false;
  const std::size_t place = static_cast<std::size_t>(at - list.begin());
  // Stays empty when the sibling does not follow a text piece with a line feed; the new lines then
  // start without indentation. It views a stored piece, so the markup must be complete before
  // insert_markup adds to the piece table.
  std::string_view indent;
  if (place > 0 && list[place - 1].kind == ChildKind::text) {
    const std::string_view before = d.pieces[list[place - 1].index];
    const std::size_t lf = before.rfind('\n');
    if (lf != std::string_view::npos) indent = leading_blanks(before.substr(lf + 1));
  }
  std::string markup;
  for (const std::string& line : lines) {
    markup += '\n';
    markup += indent;
    markup += line;
  }
  // The markup starts with a line feed and ends without one, so the text that followed the sibling
  // now follows the last new line and still supplies its line break.
  d.insert_markup(static_cast<std::uint64_t>(parent), place + 1, markup);
  return true;
}

std::string text_element(std::string_view name, std::string_view text) {
  std::string out = "<";
  out += name;
  out += '>';
  out += text;
  out += "</";
  out += name;
  out += '>';
  return out;
}

}  // namespace

bool Document::insert_element(std::int64_t parent, std::int64_t sibling, std::string_view name,
                              const std::vector<std::pair<std::string, std::string>>& children) {
  // With the sibling six blanks in, the outer tags stand at six and the children at eight.
  std::vector<std::string> lines{"<" + std::string(name) + ">"};
  for (const auto& [child, text] : children) lines.push_back("  " + text_element(child, text));
  lines.push_back("</" + std::string(name) + ">");
  return insert_lines(*this, parent, sibling, lines);
}

bool Document::insert_text_element(std::int64_t parent, std::int64_t sibling, std::string_view name,
                                   std::string_view text) {
  return insert_lines(*this, parent, sibling, {text_element(name, text)});
}

bool Document::write_step_alter(std::int64_t element, std::string_view prefix, char step, std::int64_t alter) {
  if (element < 0 || static_cast<std::uint64_t>(element) >= elements.size()) return false;
  const std::uint64_t e = static_cast<std::uint64_t>(element);
  const std::string step_name = std::string(prefix) + "-step";
  const std::string alter_name = std::string(prefix) + "-alter";
  const std::optional<std::uint64_t> step_element = first_child_named(e, step_name);
  if (!step_element) return false;
  const std::vector<ChildRef>& list = elements[e].children;
  // The position is known to exist, since the step element was just found among these children. It
  // also means the list is not empty, so back() below is valid.
  const std::size_t place = *child_position(element, {ChildKind::element, *step_element});
  // The white space before the step is reused before each new element, and the white space at the
  // end is kept before the end tag. Other text in those places is not carried over.
  std::string lead, trail;
  if (place > 0 && list[place - 1].kind != ChildKind::element && is_white(pieces[list[place - 1].index], true))
    lead = pieces[list[place - 1].index];
  if (list.back().kind != ChildKind::element && is_white(pieces[list.back().index], true))
    trail = pieces[list.back().index];
  // The content is made anew from the step and the alter, so any other child of the element is
  // dropped. An alter of 0 writes no alter element, which also removes an old one.
  std::string content = lead + text_element(step_name, std::string_view(&step, 1));
  if (alter != 0) content += lead + text_element(alter_name, std::to_string(alter));
  content += trail;
  return set_inner_markup(element, std::move(content));
}

bool Document::renumber_measures(const std::function<std::int64_t(std::int64_t)>& mapping) {
  if (!mapping) throw std::bad_function_call();
  struct Planned {
    MeasureView* measure;
    std::string number;
  };
  // All new numbers are worked out before the first is written, so a refusal halfway, or an
  // exception from the mapping, leaves the Document as it was. The plan points into `parts`, which
  // must not be resized until it has been carried out.
  std::vector<Planned> plan;
  for (PartView& p : parts) {
    for (MeasureView& m : p.measures) {
      // A measure without a double-quoted number is passed over, not refused.
      if (!attribute_value_span(elements[m.element].start_tag, "number")) continue;
      const std::string& old = m.number;
      // Eighteen digits reach at most 10^18 - 1, which fits a signed 64-bit integer, so stoll
      // below cannot overflow. A number such as "12a" refuses the whole call.
      if (old.empty() || old.size() > 18 ||
          !std::all_of(old.begin(), old.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
      // Leading zeros are lost: "07" is given to the mapping as 7, and an answer of 8 is written
      // as "8".
      const std::int64_t now = mapping(std::stoll(old));
      if (now < 0) return false;
      plan.push_back({&m, std::to_string(now)});
    }
  }
  for (Planned& step : plan) {
    // Succeeds for each planned step: the span was found above, and a decimal number holds no
    // quote.
    set_attribute(step.measure->element, "number", step.number);
    // The index keeps its own copy of the number, which find_measure would otherwise still know by
    // the old value.
    step.measure->number = std::move(step.number);
  }
  return true;
}

}  // namespace kyv::score::musicxml_model
