#pragma once
// The connected components of a mask, with the connectivity each caller
// names: the engine's blob finder, for the page text, the connectors and the
// chain's ink re-reads alike. Every component is returned, however small;
// size floors and shape tests belong to the callers.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/array.hpp"

namespace kyv::image {

struct MaskComponent {
  std::int32_t x = 0;  // leftmost column
  std::int32_t y = 0;  // topmost row
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t area = 0;   // foreground pixels
  std::int64_t sum_x = 0;  // of the pixels' columns
  std::int64_t sum_y = 0;  // of the pixels' rows
  bool operator==(const MaskComponent&) const = default;
};

// Four: pixels that share a side; eight: a corner too.
enum class Connectivity { four, eight };

// Any non-zero byte of the rows × cols pixels (row-major) is foreground. The
// records come in the order a row-major scan meets each component's first
// pixel. When `labels` is given it receives, per pixel, the index of its
// component's record, or -1 for background. Iterative union-find: no pixel
// count deepens the stack. Throws std::length_error for a mask of more pixels
// than 32-bit indices number, std::invalid_argument for fewer pixels than
// rows × cols.
std::vector<MaskComponent> connected_components(std::span<const std::uint8_t> pixels, std::size_t rows,
                                                std::size_t cols, Connectivity connectivity,
                                                std::vector<std::int32_t>* labels = nullptr);
std::vector<MaskComponent> connected_components(const Array2<std::uint8_t>& mask,
                                                Connectivity connectivity = Connectivity::eight);

}  // namespace kyv::image
