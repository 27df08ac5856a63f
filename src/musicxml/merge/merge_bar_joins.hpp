#pragma once
// Bars that recognition cut in two at a system or page break: the last bar of
// one system and the first of the next, whose lengths add up to one bar,
// become one bar again in every part of the merged score. Two such halves
// with a repeat between them stay two measures, the second marked implicit.
#include <cstdint>
#include <string>
#include <vector>

#include "musicxml/xml/xml_tree.hpp"

namespace kyv::musicxml::merge {

// Joins such pairs in place, with one note each; returns the positions p
// (from 0, ascending, counted before any join) of the first bar of each
// joined pair. `page_starts` holds the positions at which a page begins.
std::vector<std::uint64_t> join_cut_bars(xml::Element& score, const std::vector<std::uint64_t>& page_starts,
                                         std::vector<std::string>& merge_notes);

}  // namespace kyv::musicxml::merge
