/*
 * Works out how large a staff region becomes when it is fitted, with its proportions kept, into
 * the canvas rows left between the margins, and whitens large dark boxes along a crop's border.
 * The two functions share no state and do not call each other. The whitening reads the input
 * through a mask of dark pixels and writes to a separate copy, so one painted box never alters how
 * a later contour is judged.
 */
#include "image/staff_canvas.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "geometry/contour_finder.hpp"
#include "core/rounding.hpp"

namespace kyv::image {

std::pair<std::size_t, std::size_t> get_decoder_canvas_size(std::size_t rows, std::size_t columns,
                                                            std::size_t top_margin, std::size_t bottom_margin) {
  // The first test must come first: it keeps the unsigned subtraction in the second from wrapping
  // round.
  if (top_margin > kDecoderCanvasHeight || bottom_margin > kDecoderCanvasHeight - top_margin)
    throw std::invalid_argument("The decoder canvas margins leave no rows for the staff.");
  const float g = static_cast<float>(kDecoderCanvasHeight - (top_margin + bottom_margin));
  const float width = static_cast<float>(kDecoderCanvasWidth);
  const float aspect = static_cast<float>(rows) / static_cast<float>(columns);
  const float limit = g / width;
  // Width binds for flat regions: without margins, 125 rows by 1000 columns has aspect 0.125,
  // under the limit 0.2, and gives (1280, 160). A region of 400 by 800 takes the other return and
  // gives (512, 256).
  if (aspect <= limit) return {kDecoderCanvasWidth, trunc_to<std::size_t>(aspect * width)};
  return {trunc_to<std::size_t>(static_cast<float>(columns) / static_cast<float>(rows) * g),
          static_cast<std::size_t>(g)};
}

kyv::Array3<std::uint8_t> remove_black_contours_at_edges_of_image(const kyv::Array3<std::uint8_t>& image,
                                                                  float length) {
  if (image.channels < 3) throw std::invalid_argument("Edge blobs are found in images of three channels or more.");
  kyv::Array3<std::uint8_t> out = image;
  const std::size_t H = image.rows, W = image.cols, ch = image.channels;
  if (H == 0 || W == 0) return out;

  kyv::Array2<std::uint8_t> mask(H, W, 0);
  for (std::size_t i = 0; i < H * W; ++i) {
    const std::uint8_t* px = image.data.data() + i * ch;
    const float grey = (px[0] * 0.114f + px[1] * 0.587f) + px[2] * 0.299f;
    mask.data[i] = kyv::round_u8(grey) < 98 ? 255 : 0;
  }

  // The cap keeps the cast to a signed type from turning negative for a huge length.
  const std::int64_t min_side = static_cast<std::int64_t>(std::min<std::size_t>(
      trunc_to<std::size_t>(2.0f * length), static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max())));
  const std::int64_t w = static_cast<std::int64_t>(W), h = static_cast<std::int64_t>(H);
  for (const auto& contour : kyv::geometry::ContourFinder{}.find_contours(mask)) {
    if (contour.empty()) continue;
    std::int64_t x0 = w, y0 = h, x1 = 0, y1 = 0;
    for (const kyv::Point& p : contour) {
      const std::int64_t x = kyv::round_i32(p.x);
      const std::int64_t y = kyv::round_i32(p.y);
      x0 = std::min(x0, x);
      y0 = std::min(y0, y);
      x1 = std::max(x1, x);
      y1 = std::max(y1, y);
    }
    const std::int64_t left = std::clamp<std::int64_t>(x0, 0, w - 1);
    const std::int64_t right = std::min(w - 1, x1);
    const std::int64_t top = std::clamp<std::int64_t>(y0, 0, h - 1);
    const std::int64_t bottom = std::min(h - 1, y1);
    if (right < left || bottom < top) continue;
    if (right - left + 1 < min_side || bottom - top + 1 < min_side) continue;
    if (!(top == 0 || bottom == h - 1 || right == w - 1 || left == 0)) continue;

    float count = 0.0f, sum = 0.0f;
    for (std::int64_t y = top; y <= bottom; ++y)
      for (std::int64_t x = left; x <= right; ++x) {
        count += 1.0f;
        sum += static_cast<float>(mask.at(static_cast<std::size_t>(y), static_cast<std::size_t>(x)));
      }
    // The mean of a 0 or 255 mask measures the dark share of the box, other blobs inside it
    // included. In a box of 400 pixels, 200 dark ones give 127.5 and pass, while 199 give about
    // 126.9 and do not.
    if (!(count > 0.0f) || sum / count < 127.0f) continue;
    for (std::int64_t y = top; y <= bottom; ++y)
      for (std::int64_t x = left; x <= right; ++x) {
        // The whole box turns white, light pixels too; a fourth channel keeps its values.
        std::uint8_t* px = &out.at(static_cast<std::size_t>(y), static_cast<std::size_t>(x), 0);
        px[0] = px[1] = px[2] = 255;
      }
  }
  return out;
}

}  // namespace kyv::image
