#pragma once
// The key across pages. A page is spelled in the key its reader saw; where
// the reader saw none, or C major while the pages before leave another key in
// force, the page's plain notes were spelled in a key that was not printed.
#include <string>
#include <vector>

#include "musicxml/xml/xml_tree.hpp"

namespace kyv::musicxml::merge {

// From the second page on, a page whose parts open with no key continues the
// key the pages before it leave in force; a page whose parts open in C major
// continues it only when its printed signs read as that key's (more naturals
// on the key's steps that cancel nothing in their bar than signs of the key's
// own kind there, and at least two). The notes up to the page's next key that
// carry no sign of their own and sound no sign carried within their bar or
// over a tie take the key's alteration, and the C major openings are
// rewritten to the key. A line per page so continued goes to `messages`.
void continue_key_across_pages(std::vector<xml::Element>& pages, std::vector<std::string>& messages);

}  // namespace kyv::musicxml::merge
