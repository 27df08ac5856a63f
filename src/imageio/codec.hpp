#pragma once
// The decoders and the PNG encoder behind the image files. PNG is read by
// libpng, JPEG by libjpeg-turbo, BMP and GIF by stb_image, built with no other
// decoder, and PNM here; each library's symbols stay in this module.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/array.hpp"

namespace kyv::imageio::detail {

// The containers a decoder here reads, known by their leading bytes.
enum class Container { png, jpeg, bmp, gif, pnm, unknown };
Container container_of(const std::uint8_t* data, std::size_t size);

struct Dimensions {
  std::uint64_t cols = 0;
  std::uint64_t rows = 0;
};

// The size a BMP or GIF header claims, when stb_image can read one.
std::optional<Dimensions> stb_header_dimensions(const std::uint8_t* data, std::size_t size);

// A PNM header (P1 to P6): its width, height and largest sample value (1 for
// the bitmaps P1 and P4, which have none), each stopping at UINT64_MAX, and
// where the samples begin.
struct PnmHeader {
  std::uint64_t cols = 0, rows = 0, maxval = 0;
  std::size_t data = 0;
};
PnmHeader pnm_header(const std::uint8_t* data, std::size_t size);

// truncated: the file ends inside its image data; refused_shape: the
// decoder's own limits refuse the header's width or height; variant: a kind
// of the container that no decoder here reads, named by `reason`; failed:
// the decoder refused the data, in its own words in `reason` when it gave any.
enum class DecodeStatus { ok, failed, over_budget, truncated, refused_shape, variant };

struct Decoded {
  DecodeStatus status = DecodeStatus::failed;
  Array3<std::uint8_t> image;  // 3 channels, or 4 when the file carries alpha
  std::string reason;
};

// Each decoder bounds its working memory by allocation_limit bytes: beyond it
// the decode fails with over_budget. So does a PNG whose compressed data holds
// more than its header's image.
// libpng's limits on a side, set explicitly so that messages can name them.
inline constexpr std::uint32_t kPngMaxSide = 1000000;
Decoded decode_png(const std::uint8_t* data, std::size_t size);
Decoded decode_jpeg(const std::uint8_t* data, std::size_t size, std::size_t allocation_limit);
Decoded decode_stb(const std::uint8_t* data, std::size_t size, std::size_t allocation_limit);
// Samples of 16 bits (maxval above 255) keep their high byte, as stb_image
// made of them; the samples are taken as they stand, not scaled by maxval.
// Bitmap pixels are black for 1 and white for 0.
Decoded decode_pnm(const std::uint8_t* data, std::size_t size);

// PNG bytes of a packed image (components 1 or 3), deflated by zlib at level 1
// with no row filter; none when the encoder fails.
std::optional<std::vector<std::uint8_t>> encode_png(const std::uint8_t* pixels, std::size_t cols, std::size_t rows,
                                                    int components);

}  // namespace kyv::imageio::detail
