#pragma once
// The decoder and the PNG encoder behind the image files, kept in one
// translation unit so that their symbols stay private to this module.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/array.hpp"

namespace kyv::imageio::detail {

struct Dimensions {
  std::uint64_t cols = 0;
  std::uint64_t rows = 0;
};

// The size a file's header claims, when the decoder can read one.
std::optional<Dimensions> header_dimensions(const std::uint8_t* data, std::size_t size);

enum class DecodeStatus { ok, failed, over_budget };

struct Decoded {
  DecodeStatus status = DecodeStatus::failed;
  Array3<std::uint8_t> image;  // three channels when status is ok
};

// Decodes to three channels; any single allocation of the decoder above
// allocation_limit bytes makes the decode fail with over_budget.
Decoded decode_rgb(const std::uint8_t* data, std::size_t size, std::size_t allocation_limit);

// PNG bytes of a packed image (components 1 or 3), deflated by zlib at level 1
// with no row filter; none when the encoder fails.
std::optional<std::vector<std::uint8_t>> encode_png(const std::uint8_t* pixels, std::size_t cols, std::size_t rows,
                                                     int components);

}  // namespace kyv::imageio::detail
