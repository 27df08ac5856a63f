#pragma once
// How an element of the Document names each of its children, which the
// Document's tree walk reads.
#include <cstdint>

namespace kyv::score::musicxml_model {

enum class ChildKind : std::uint8_t {
  element = 0,
  text = 1,  // character data between tags, white space included
  raw = 2,   // a comment, CDATA, a processing instruction, a declaration, or an end tag that closed nothing
};

struct ChildRef {
  ChildKind kind = ChildKind::element;
  std::uint64_t index = 0;  // into the element table for an element, into the piece table otherwise
  friend bool operator==(const ChildRef&, const ChildRef&) = default;
};

}  // namespace kyv::score::musicxml_model
