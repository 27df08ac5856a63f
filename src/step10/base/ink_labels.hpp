#pragma once
// 8-connected pieces of ink inside a box, grown from an explicit stack over a
// visited bitmap: a box full of ink costs memory in proportion to its size,
// never stack depth.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace kyv::step10 {

struct PiecePixel {
  std::int64_t x = 0, y = 0;
};
using InkPiece = std::vector<PiecePixel>;

// The pieces of the box [x0, x1) x [y0, y1), in the order their first pixel is
// met scanning rows from the top and each row from the left; a piece lists
// its pixels in the order they leave the stack (depth first).
template <class IsInk>
std::vector<InkPiece> label_ink_pieces(const IsInk& is_ink, std::int64_t x0, std::int64_t x1, std::int64_t y0,
                                       std::int64_t y1) {
  std::vector<InkPiece> pieces;
  if (x0 >= x1 || y0 >= y1) return pieces;
  const auto w = static_cast<std::size_t>(x1 - x0), h = static_cast<std::size_t>(y1 - y0);
  std::vector<bool> visited(w * h, false);
  std::vector<PiecePixel> stack;
  for (std::int64_t y = y0; y < y1; ++y)
    for (std::int64_t x = x0; x < x1; ++x) {
      const std::size_t at = static_cast<std::size_t>(y - y0) * w + static_cast<std::size_t>(x - x0);
      if (visited[at] || !is_ink(x, y)) continue;
      visited[at] = true;
      InkPiece piece;
      stack.push_back({x, y});
      while (!stack.empty()) {
        const PiecePixel p = stack.back();
        stack.pop_back();
        piece.push_back(p);
        for (std::int64_t dy = -1; dy <= 1; ++dy)
          for (std::int64_t dx = -1; dx <= 1; ++dx) {
            const std::int64_t nx = p.x + dx, ny = p.y + dy;
            if ((dx == 0 && dy == 0) || nx < x0 || nx >= x1 || ny < y0 || ny >= y1) continue;
            const std::size_t n = static_cast<std::size_t>(ny - y0) * w + static_cast<std::size_t>(nx - x0);
            if (visited[n] || !is_ink(nx, ny)) continue;
            visited[n] = true;
            stack.push_back({nx, ny});
          }
      }
      pieces.push_back(std::move(piece));
    }
  return pieces;
}

}  // namespace kyv::step10
