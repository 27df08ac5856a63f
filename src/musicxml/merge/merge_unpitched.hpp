#pragma once
// Unpitched (percussion) parts across pages: the pages that print fewer of
// them than the page that prints the most get empty parts where that page
// prints the ones they lack, their own placed by name, by the page before or
// by position.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "musicxml/xml/xml_tree.hpp"

namespace kyv::musicxml::merge {

// The reference positions a page with unpitched positions `page` lacks: all
// of them when it prints none; the first |reference| - |page| when the
// reference positions run consecutively and the page prints the first of
// them; none otherwise (nothing to insert, or no place to tell where).
std::vector<std::size_t> missing_unpitched_slots(const std::vector<std::size_t>& reference,
                                                 const std::vector<std::size_t>& page);

// Lines the pages' unpitched parts up with the first page that prints the
// most, inserting empty parts and rebuilding the changed pages' part lists,
// with one note per changed page. Per page, where each of its parts stands
// after the inserts (0 to n - 1 for a page left alone).
std::vector<std::vector<std::uint64_t>> insert_unpitched_parts(std::vector<xml::Element>& pages,
                                                               std::vector<std::string>& merge_notes);

}  // namespace kyv::musicxml::merge
