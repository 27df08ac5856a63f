#pragma once
// Page crop by dominant colour: the most frequent grey level is taken as the
// paper, the largest region of paper-like brightness is found, and the page
// is cut to that region's box unless the box begins in the left or top
// quarter of the photograph, in which case the whole photograph is the page.
#include <cstdint>
#include <optional>

#include "image/convert.hpp"
#include "image/threshold.hpp"

namespace kyv::image {

struct PageCrop {
  Color image;  // the cropped page, or a copy of the input
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t dominant_color = 0;
  std::optional<Rect> rect;               // box of the largest region, when one was found
  std::optional<bool> is_full_page_view;  // present with rect: true when the whole photograph was kept
};

struct CroppedPage {
  Color image;
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The page is read with channel 0 as blue (bgr_to_gray).
PageCrop find_page_crop(const Color& page);
Color autocrop(const Color& page);
// Prints the decision to standard error first.
Color autocrop_debug(const Color& page);
CroppedPage autocrop_with_origin(const Color& page);

}  // namespace kyv::image
