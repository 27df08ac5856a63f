#pragma once
// Bar lines a decoder wrote paired with the bar lines printed on the page,
// through shares: how much of a reference list lies left of each position.
#include <cstdint>
#include <vector>

namespace kyv::step10 {

// For each x, the share of reference items strictly less than it; 0 for
// every x against an empty reference.
std::vector<float> share_left_of(const std::vector<float>& xs, const std::vector<float>& reference);

// For each item of a, the index of its partner in b or -1: the cheapest
// order-keeping pairing (cost |a - b|, single precision) in which only the
// longer list leaves items unpaired; a tie goes to the pairing.
std::vector<std::int64_t> align_bar_lines(const std::vector<float>& a, const std::vector<float>& b);

}  // namespace kyv::step10
