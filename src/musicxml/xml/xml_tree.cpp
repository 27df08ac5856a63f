/*
 * Builds, searches and edits the element tree that the reader fills and the writer prints. Lookups
 * by name see direct children only and skip text nodes, whereas text_of and append_element descend
 * through the whole subtree. The editing functions change the child and attribute vectors in
 * place, so pointers and references obtained from a lookup can dangle after an insertion or
 * removal.
 */
#include "musicxml/xml/xml_tree.hpp"

#include <algorithm>
#include <optional>

namespace kyv::musicxml::xml {
namespace {

template <class E, class Out>
void collect_named(E& element, std::string_view name, Out& out) {
  for (auto& child : element.children)
    if (child.is_element() && child.element.name == name) out.emplace_back(child.element);
}

// One body serves both overloads of first_child: E is deduced as Element or const Element, and the
// returned pointer takes its constness from that.
template <class E>
auto* first_named(E& element, std::string_view name) {
  for (auto& child : element.children)
    if (child.is_element() && child.element.name == name) return &child.element;
  // Both returns must deduce the same pointer type, which a plain nullptr would not give. The
  // front() inside decltype is never evaluated, so an empty child list is fine.
  return static_cast<decltype(&element.children.front().element)>(nullptr);
}

void append_text(std::string& out, const Element& element) {
  for (const Node& child : element.children) {
    if (child.is_text())
      out += child.text;
    else
      append_text(out, child.element);
  }
}

}  // namespace

Node Node::of_text(std::string text) {
  Node n;
  n.kind = kText;
  n.text = std::move(text);
  return n;
}

Node Node::of_element(Element element) {
  Node n;
  n.kind = kElement;
  n.element = std::move(element);
  return n;
}

bool is_blank(std::string_view text) { return std::all_of(text.begin(), text.end(), is_white); }

// The result is a view into the caller's characters and lives no longer than they do.
std::string_view trim(std::string_view text) {
  while (!text.empty() && is_white(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_white(text.back())) text.remove_suffix(1);
  return text;
}

std::vector<std::reference_wrapper<Element>> children_named(Element& element, std::string_view name) {
  std::vector<std::reference_wrapper<Element>> out;
  collect_named(element, name, out);
  return out;
}

std::vector<std::reference_wrapper<const Element>> children_named(const Element& element, std::string_view name) {
  std::vector<std::reference_wrapper<const Element>> out;
  collect_named(element, name, out);
  return out;
}

Element* first_child(Element& element, std::string_view name) { return first_named(element, name); }
const Element* first_child(const Element& element, std::string_view name) { return first_named(element, name); }

const std::string* attribute(const Element& element, std::string_view name) {
  for (const auto& [key, value] : element.attributes)
    if (key == name) return &value;
  return nullptr;
}

const std::string* first_text(const Element& element) {
  for (const Node& child : element.children)
    if (child.is_text()) return &child.text;
  return nullptr;
}

std::string text_of(const Element& element) {
  std::string out;
  append_text(out, element);
  return out;
}

void set_attribute(Element& element, std::string_view name, std::string value) {
  for (auto& [key, old] : element.attributes)
    if (key == name) {
      // Overwriting in place keeps the attribute's position, and with it the order in which the
      // writer prints the attributes.
      old = std::move(value);
      return;
    }
  element.attributes.emplace_back(std::string(name), std::move(value));
}

void remove_attribute(Element& element, std::string_view name) {
  std::erase_if(element.attributes, [&](const auto& pair) { return pair.first == name; });
}

void set_child_text(Element& element, std::string_view name, std::string text) {
  if (Element* child = first_child(element, name)) {
    std::string joined;
    for (const Node& n : child->children)
      if (n.is_text()) joined += n.text;
    // Only direct text counts. On a match the child keeps any nested elements; on a mismatch the
    // clear below drops them along with the old text. An empty text matches a child that has no
    // text nodes.
    if (joined == text) return;
    child->children.clear();
    child->children.push_back(Node::of_text(std::move(text)));
    return;
  }
  Element made;
  made.name = std::string(name);
  // An empty text still makes a text node, so write_element prints a start and an end tag instead
  // of the short empty form.
  made.children.push_back(Node::of_text(std::move(text)));
  // A score-part's abbreviation follows its name and the name's display.
  std::size_t at = element.children.size();
  if (name == "part-abbreviation") {
    std::optional<std::size_t> part_name, display;
    for (std::size_t i = 0; i < element.children.size(); ++i) {
      const Node& n = element.children[i];
      if (!n.is_element()) continue;
      if (!part_name && n.element.name == "part-name") part_name = i;
      if (!display && n.element.name == "part-name-display") display = i;
    }
    // Positions count text nodes too. With part-name at 0 and part-name-display at 1, the new
    // child goes to max(0, 1) + 1 = 2. Without a display the 0 cannot win over part-name's
    // position; without a part-name the child goes to the end.
    if (part_name) at = std::max(*part_name, display.value_or(0)) + 1;
  }
  insert_child(element, at, Node::of_element(std::move(made)));
}

void insert_child(Element& element, std::size_t position, Node node) {
  const std::size_t at = std::min(position, element.children.size());
  element.children.insert(element.children.begin() + static_cast<std::ptrdiff_t>(at), std::move(node));
}

void remove_child(Element& element, std::size_t index) {
  auto& c = element.children;
  c.erase(c.begin() + static_cast<std::ptrdiff_t>(index));
  // After the erase, index - 1 still names the node that stood before the removed one. From blank,
  // a, blank, b, removing index 3 leaves blank, a: the list shrinks by two, which a caller looping
  // over positions has to allow for.
  if (index > 0 && c[index - 1].is_text() && is_blank(c[index - 1].text))
    c.erase(c.begin() + static_cast<std::ptrdiff_t>(index - 1));
}

void drop_text_nodes(Element& element) {
  std::erase_if(element.children, [](const Node& n) { return n.is_text() && is_blank(n.text); });
}

// Attributes are written in stored order, so two elements that differ only in that order give
// different text.
void append_element(std::string& out, const Element& element) {
  out += '<';
  out += element.name;
  for (const auto& [key, value] : element.attributes) {
    out += ' ';
    out += key;
    out += "=\"";
    out += value;
    out += '"';
  }
  out += '>';
  for (const Node& child : element.children) {
    if (child.is_text())
      out += child.text;
    else
      append_element(out, child.element);
  }
  out += "</";
  out += element.name;
  out += '>';
}

}  // namespace kyv::musicxml::xml
