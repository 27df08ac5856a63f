#pragma once
// What the Document's sources share: the one tree walk (an explicit stack,
// never recursion, so any depth is walked) and the reading of names and digits.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "score/child_ref.hpp"

namespace kyv::score::musicxml_model::detail {

// Visits `list` and everything below it in document order: `open(e)` before
// an element's children, `close(e)` after them, `piece(child)` for each text
// or raw child. A callback that returns true ends the walk, and walk returns
// true. `d` is the Document, whose element table the walk descends.
template <class Tree, class Open, class Piece, class Close>
bool walk(const Tree& d, const std::vector<ChildRef>& list, Open&& open, Piece&& piece, Close&& close) {
  struct Frame {
    const std::vector<ChildRef>* list;
    std::size_t next;
    std::int64_t element;
  };
  std::vector<Frame> stack{{&list, 0, -1}};
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next == f.list->size()) {
      const std::int64_t done = f.element;
      stack.pop_back();
      if (done >= 0 && close(static_cast<std::uint64_t>(done))) return true;
      continue;
    }
    const ChildRef c = (*f.list)[f.next++];
    if (c.kind != ChildKind::element) {
      if (piece(c)) return true;
      continue;
    }
    if (open(c.index)) return true;
    stack.push_back({&d.elements[c.index].children, 0, static_cast<std::int64_t>(c.index)});
  }
  return false;
}

inline bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Where a tag name that begins at `from` ends: a blank, "/", ">" or the end.
inline std::size_t tag_name_end(std::string_view text, std::size_t from) {
  while (from < text.size() && !is_blank(text[from]) && text[from] != '/' && text[from] != '>') ++from;
  return from;
}

// The leading decimal digits' value; none without a digit or past 64 bits.
std::optional<std::int64_t> leading_digits(std::string_view text);

}  // namespace kyv::score::musicxml_model::detail
