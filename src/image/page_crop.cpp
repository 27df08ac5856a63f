#include "image/page_crop.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

#include "geometry/contour_tracing.hpp"
#include "image/in_place.hpp"
#include "image/morphology.hpp"

namespace kyv::image {
namespace {

constexpr int kPaperMargin = 30;  // grey levels below the paper that still count as paper

std::uint32_t to_u32(std::size_t v) {
  return static_cast<std::uint32_t>(std::min<std::size_t>(v, std::numeric_limits<std::uint32_t>::max()));
}

std::uint32_t origin(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 4294967295.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

// The record of an uncut page, its image left to fill: a cut page needs no
// copy of the whole one.
PageCrop whole_page(const Color& page, std::uint8_t dominant) {
  PageCrop c;
  c.width = to_u32(page.cols);
  c.height = to_u32(page.rows);
  c.dominant_color = dominant;
  return c;
}

}  // namespace

PageCrop find_page_crop(const Color& page) {
  // The grey page becomes the mask in its own buffer.
  Gray grey = bgr_to_gray(page);
  const std::uint8_t dominant = find_dominant_intensity(grey);
  const auto level = static_cast<std::uint8_t>(dominant > kPaperMargin - 1 ? dominant - kPaperMargin : 0);
  in_place::threshold(grey, level, 255, 0);
  // Closing 7 x 7, then erosion 9 x 9.
  const Gray mask = detail::morphology_sequence(std::move(grey), {{3, 7, 7}, {0, 9, 9}});
  const auto contours =
      geometry::find_contours(mask, geometry::RetrievalMode::kOutermost, geometry::ApproxMethod::kTurnsOnly);

  PageCrop crop = whole_page(page, dominant);
  auto uncut = [&]() -> PageCrop {
    crop.image = page;
    return std::move(crop);
  };
  if (contours.empty()) return uncut();
  std::size_t winner = 0;
  float largest = -1.0f;
  for (std::size_t i = 0; i < contours.size(); ++i) {
    const float area = contour_area(contours[i]);
    if (area >= largest) {
      largest = area;
      winner = i;
    }
  }
  const Rect rect = bounding_rect(contours[winner]);
  crop.rect = rect;
  crop.is_full_page_view = true;
  if (rect.x < static_cast<double>(page.cols) / 4.0 || rect.y < static_cast<double>(page.rows) / 4.0) return uncut();

  Color cut = crop_image(page, rect.x, rect.y, rect.x + rect.width, rect.y + rect.height);
  // A region that is a line or a point leaves nothing to crop to: the whole
  // photograph stays the page rather than an empty one.
  if (cut.empty()) return uncut();
  crop.image = std::move(cut);
  crop.x = origin(rect.x);
  crop.y = origin(rect.y);
  crop.width = to_u32(crop.image.cols);
  crop.height = to_u32(crop.image.rows);
  crop.is_full_page_view = false;
  return crop;
}

Color autocrop(const Color& page) { return find_page_crop(page).image; }

Color autocrop_debug(const Color& page) {
  PageCrop c = find_page_crop(page);
  std::fprintf(stderr, "DEBUG: dominant_color: %u\n", static_cast<unsigned>(c.dominant_color));
  if (c.rect)
    std::fprintf(stderr, "DEBUG: rect: x=%g, y=%g, w=%g, h=%g\n", static_cast<double>(c.rect->x),
                 static_cast<double>(c.rect->y), static_cast<double>(c.rect->width),
                 static_cast<double>(c.rect->height));
  if (c.is_full_page_view) std::fprintf(stderr, "DEBUG: is_full_page_view: %d\n", *c.is_full_page_view ? 1 : 0);
  return std::move(c.image);
}

CroppedPage autocrop_with_origin(const Color& page) {
  PageCrop c = find_page_crop(page);
  return CroppedPage{std::move(c.image), c.x, c.y, c.width, c.height};
}

}  // namespace kyv::image
