#pragma once
// The page merge's own element tree: elements with their attributes and the
// text between them, nothing else (no declaration, document type, comments or
// processing instructions). Trees are plain values: copying one copies the
// whole subtree. The reader and writer are in xml_text.hpp.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kyv::musicxml::xml {

struct Node;

struct Element {
  std::string name;  // the local name, without a namespace prefix
  // In the order read or set; the reader keeps the first of two equal names.
  std::vector<std::pair<std::string, std::string>> attributes;
  std::vector<Node> children;

  friend bool operator==(const Element&, const Element&) = default;
};

struct Node {
  static constexpr std::uint8_t kElement = 0;
  static constexpr std::uint8_t kText = 1;

  std::uint8_t kind = kElement;  // lookups for elements skip a node whose lowest bit is set
  std::string text;              // a text node's characters, references decoded
  Element element;               // an element node's element; empty for a text node

  bool is_text() const { return (kind & 1) != 0; }
  bool is_element() const { return !is_text(); }

  static Node of_text(std::string text);
  static Node of_element(Element element);

  friend bool operator==(const Node&, const Node&) = default;
};

// An element node of that name.
inline bool named(const Node& node, std::string_view name) { return node.is_element() && node.element.name == name; }

// Bytes 9 to 13 and the blank.
constexpr bool is_white(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
// Empty, or white space only.
bool is_blank(std::string_view text);
std::string_view trim(std::string_view text);

// The direct element children named `name`, in document order. The
// references stay valid until the children list changes.
std::vector<std::reference_wrapper<Element>> children_named(Element& element, std::string_view name);
std::vector<std::reference_wrapper<const Element>> children_named(const Element& element, std::string_view name);

// The first direct element child named `name`, or null.
Element* first_child(Element& element, std::string_view name);
const Element* first_child(const Element& element, std::string_view name);

// The value of the first attribute named `name`, or null.
const std::string* attribute(const Element& element, std::string_view name);

// The text of the first direct text child, or null.
const std::string* first_text(const Element& element);

// Every text node of the subtree, in document order, joined.
std::string text_of(const Element& element);

// The first attribute of that name gets the value, in its place; else the
// pair is appended.
void set_attribute(Element& element, std::string_view name, std::string value);

// Removes every attribute of that name.
void remove_attribute(Element& element, std::string_view name);

// Sets the text of the first child named `name`: left alone when its direct
// text children already join to `text`, else its children become that one
// text. A missing child is made: a "part-abbreviation" right after the first
// "part-name" (after its "part-name-display" when there is one), any other at
// the end.
void set_child_text(Element& element, std::string_view name, std::string text);

// Inserts the node before `position`; at the end when the position is past it.
void insert_child(Element& element, std::size_t position, Node node);

// Removes the child at `index` (a valid position) and, when the node just
// before it is blank text, that node too.
void remove_child(Element& element, std::size_t index);

// Removes every blank direct text child.
void drop_text_nodes(Element& element);

// Compact markup for comparing elements: nothing escaped, no line breaks and
// no empty-element form.
void append_element(std::string& out, const Element& element);

}  // namespace kyv::musicxml::xml
