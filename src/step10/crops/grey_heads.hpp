#pragma once
// Pages whose filled note heads are shaded grey (pencil on a hand copy): the
// decoder reads a grey fill as paper, so such a page is decoded from a
// black-and-white copy in which every grey fill is ink.
//
// A pixel's grey is the integer part of the mean of its first three
// channels, or its first channel on an image of fewer.
#include <cstdint>
#include <vector>

#include "core/array.hpp"
#include "staff/base/records.hpp"

namespace kyv::step10::grey_heads {

// black: the fill is near the outline; paper: near the paper; unmeasured:
// too little contrast, or the head too near the page's edge.
enum class HeadShade : std::uint8_t { black = 0, grey = 1, paper = 2, unmeasured = 3 };

// The grey values of the square of side 2r + 1 around (x, y), ascending;
// empty unless the square lies wholly inside the image.
std::vector<std::uint8_t> patch(const Array3<std::uint8_t>& page, std::int64_t x, std::int64_t y, std::int64_t r);
// The shade of a relative fill between the outline's and the paper's grey.
HeadShade shade_of(double fill, double outline, double paper);
// The shade of the head centred at (x, y) on a staff of unit u.
HeadShade head_shade(const Array3<std::uint8_t>& page, float x, float y, float u);

// One shade per note head of the page: systems, staves and symbol lists in order.
std::vector<HeadShade> grey_heads_of_page(const Array3<std::uint8_t>& page,
                                          const std::vector<staff::MultiStaff>& systems);
// Twenty measured heads or more, at least half of them grey.
bool has_grey_heads(const std::vector<HeadShade>& shades);
// Paper (255) from a grey of 160 on, ink (0) below, in every channel.
Array3<std::uint8_t> threshold_page(const Array3<std::uint8_t>& page);

}  // namespace kyv::step10::grey_heads
