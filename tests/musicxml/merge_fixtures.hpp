#pragma once
// Helpers of the page merge's tests.

#include <string>

#include "musicxml/xml/xml_tree.hpp"

namespace kyv::musicxml::testing {

// The compact markup of an element: trees compared as text.
inline std::string markup(const xml::Element& e) {
  std::string out;
  xml::append_element(out, e);
  return out;
}

}  // namespace kyv::musicxml::testing
