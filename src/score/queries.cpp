/*
 * Answers read-only questions about the element tree: lookups by name, joined text, attributes and
 * numbers. Document's queries work on element indices, using a direct scan for children and
 * detail::walk for whole subtrees. ElementRef pairs a document with an index and forwards to those
 * queries after checking itself for null, so lookups can be chained: a failed step gives a null
 * handle, and later steps give empty results. Returned text keeps its entities as stored unless
 * decoded_text is used.
 */
#include <limits>

#include "score/document.hpp"
#include "score/detail.hpp"

namespace kyv::score::musicxml_model {

namespace detail {

// Accepts no sign and no leading blank, and stops at the first other character: "12a" gives 12. No
// digits at all gives nothing, which callers can tell from a real 0.
std::optional<std::int64_t> leading_digits(std::string_view text) {
  std::int64_t value = 0;
  std::size_t i = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const int digit = text[i] - '0';
    // Tested before multiplying, so value never overflows. With 922337203685477580 read so far, a
    // 7 still fits and an 8 is refused.
    if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  if (i == 0) return std::nullopt;
  return value;
}

}  // namespace detail

namespace {

// Static, so the reference that get() returns for a null handle stays valid.
const ElementRecord& empty_record() {
  static const ElementRecord kEmpty;
  return kEmpty;
}

struct Entity {
  std::string_view text;
  char replacement;
};
constexpr Entity kEntities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};

// Works in a single pass and does not rescan its output, so "&amp;lt;" becomes "&lt;" and not "<".
// Numeric character references are left as written.
std::string decode_entities(const std::string& text) {
  if (text.find('&') == std::string::npos) return text;
  std::string out;
  out.reserve(text.size());
  const std::string_view view(text);
  for (std::size_t i = 0; i < view.size();) {
    bool replaced = false;
    if (view[i] == '&') {
      for (const Entity& e : kEntities) {
        if (view.substr(i).starts_with(e.text)) {
          out += e.replacement;
          i += e.text.size();
          replaced = true;
          break;
        }
      }
    }
    // Also copies an ampersand that starts none of the listed entities.
    if (!replaced) out += view[i++];
  }
  return out;
}

}  // namespace

// ---- queries on element indices

ElementRef Document::element(std::int64_t index) const {
  // Negative indices are accepted as input and give a null handle, like those past the end.
  if (index < 0 || static_cast<std::uint64_t>(index) >= elements.size()) return {};
  return {this, index};
}

// Skips anything at the top level that is not an element; with no element there, the handle is
// null.
ElementRef Document::root() const {
  for (const ChildRef& c : top)
    if (c.kind == ChildKind::element) return element(static_cast<std::int64_t>(c.index));
  return {};
}

std::vector<std::uint64_t> Document::elements_in_order() const {
  std::vector<std::uint64_t> out;
  out.reserve(elements.size());
  // Generic because it stands in for callbacks with different argument types; returning false lets
  // the walk go on.
  const auto none = [](auto) { return false; };
  detail::walk(
      *this, top,
      [&](std::uint64_t e) {
        out.push_back(e);
        return false;
      },
      none, none);
  return out;
}

std::vector<std::uint64_t> Document::children_named(std::uint64_t element, std::string_view name) const {
  std::vector<std::uint64_t> out;
  if (element >= elements.size()) return out;
  for (const ChildRef& c : elements[element].children)
    if (c.kind == ChildKind::element && elements[c.index].name == name) out.push_back(c.index);
  return out;
}

// The walk begins at the children, so the element itself is not tested. Matches nested inside
// other matches are included.
std::vector<std::uint64_t> Document::descendants_named(std::uint64_t element, std::string_view name) const {
  std::vector<std::uint64_t> out;
  if (element >= elements.size()) return out;
  const auto none = [](auto) { return false; };
  detail::walk(
      *this, elements[element].children,
      [&](std::uint64_t e) {
        if (elements[e].name == name) out.push_back(e);
        return false;
      },
      none, none);
  return out;
}

std::optional<std::uint64_t> Document::first_child_named(std::uint64_t element, std::string_view name) const {
  if (element >= elements.size()) return std::nullopt;
  for (const ChildRef& c : elements[element].children)
    if (c.kind == ChildKind::element && elements[c.index].name == name) return c.index;
  return std::nullopt;
}

std::optional<std::uint64_t> Document::first_descendant_named(std::uint64_t element, std::string_view name) const {
  if (element >= elements.size()) return std::nullopt;
  std::optional<std::uint64_t> found;
  const auto none = [](auto) { return false; };
  detail::walk(
      *this, elements[element].children,
      [&](std::uint64_t e) {
        if (elements[e].name != name) return false;
        found = e;
        // Returning true ends the walk, so the rest of the subtree is not visited.
        return true;
      },
      none, none);
  return found;
}

// Joins the text at every depth below the element, in walk order and without separators.
std::string Document::inner_text(std::uint64_t element) const {
  std::string out;
  if (element >= elements.size()) return out;
  const auto none = [](auto) { return false; };
  detail::walk(
      *this, elements[element].children, none,
      [&](ChildRef c) {
        if (c.kind == ChildKind::text) out += pieces[c.index];
        return false;
      },
      none);
  return out;
}

// A missing attribute gives nothing, while one present but empty gives an empty string.
std::optional<std::string> Document::attribute_of(std::uint64_t element, std::string_view name) const {
  if (element >= elements.size()) return std::nullopt;
  for (const auto& [key, value] : elements[element].attributes)
    if (key == name) return value;
  return std::nullopt;
}

// ---- handles

bool ElementRef::is_null() const {
  // Compared with the document's size at each call, so the answer follows later changes in the
  // number of elements.
  return document == nullptr || index < 0 || static_cast<std::uint64_t>(index) >= document->elements.size();
}

const ElementRecord& ElementRef::get() const {
  return is_null() ? empty_record() : document->elements[static_cast<std::uint64_t>(index)];
}

std::optional<std::string> ElementRef::attribute(std::string_view name) const {
  if (is_null()) return std::nullopt;
  return document->attribute_of(static_cast<std::uint64_t>(index), name);
}

std::string ElementRef::text() const {
  if (is_null()) return {};
  return document->inner_text(static_cast<std::uint64_t>(index));
}

// Decodes after the pieces are joined, so an entity split between two pieces is still recognised.
std::string ElementRef::decoded_text() const { return decode_entities(text()); }

ElementRef ElementRef::child(std::string_view name) const {
  if (is_null()) return {};
  const auto found = document->first_child_named(static_cast<std::uint64_t>(index), name);
  return found ? document->element(static_cast<std::int64_t>(*found)) : ElementRef{};
}

std::vector<ElementRef> ElementRef::children() const {
  std::vector<ElementRef> out;
  if (is_null()) return out;
  for (const ChildRef& c : get().children)
    if (c.kind == ChildKind::element) out.push_back({document, static_cast<std::int64_t>(c.index)});
  return out;
}

ElementRef ElementRef::find(std::string_view name) const {
  if (is_null()) return {};
  const auto found = document->first_descendant_named(static_cast<std::uint64_t>(index), name);
  return found ? document->element(static_cast<std::int64_t>(*found)) : ElementRef{};
}

std::vector<ElementRef> ElementRef::find_all(std::string_view name) const {
  std::vector<ElementRef> out;
  if (is_null()) return out;
  for (const std::uint64_t e : document->descendants_named(static_cast<std::uint64_t>(index), name))
    out.push_back({document, static_cast<std::int64_t>(e)});
  return out;
}

// Gives nothing both when the child is missing and when its text has no leading digits or is too
// large.
std::optional<std::int64_t> ElementRef::child_number(std::string_view name) const {
  const ElementRef c = child(name);
  if (c.is_null()) return std::nullopt;
  return detail::leading_digits(c.text());
}

std::string ElementRef::outer_markup() const {
  if (is_null()) return {};
  return document->outer_markup(static_cast<std::uint64_t>(index));
}

}  // namespace kyv::score::musicxml_model
