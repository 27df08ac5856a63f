/*
 * Prepares a photograph for segmentation in a fixed order: crop to the paper, cut to the ink where
 * a fit is found, adjust colours, then scale. Each step reads the picture the one before it left.
 */
#include "image/preprocess.hpp"

#include <string>

#include "image/background.hpp"
#include "image/page_crop.hpp"
#include "image/support.hpp"
#include "imageio/imageio.hpp"

namespace kyv::image {

PreparedPage preprocess(const Color& image, std::size_t background_block) {
  if (image.rows == 0 || image.cols == 0)
    support::bad_input("Page preparation needs an image with pixels; this one is " + std::to_string(image.rows) +
                       " x " + std::to_string(image.cols) + ".");
  // With a fit, fit_page copies three values per pixel into a 3-channel page.
  if (image.channels != 3)
    support::bad_input("Page preparation needs a colour image of 3 channels; this one has " +
                       std::to_string(image.channels) + ".");
  PreparedPage page;
  page.source = image;

  CroppedPage crop = autocrop_with_origin(page.source);
  page.cropped = std::move(crop.image);
  page.crop_rect = CropRect{crop.x, crop.y, crop.width, crop.height};

  page.paper_fit = tight_fit(rgb_to_gray(page.cropped));
  if (page.paper_fit) {
    page.cropped = cut_to_ink(page.cropped, *page.paper_fit);
    // Relative to the crop, not the source, and negative when the margin outgrows the paper there:
    // box_x 10 with margin 60 gives -50. Unsigned subtraction would wrap, hence the casts.
    page.origin_x = static_cast<double>(page.paper_fit->box_x) - static_cast<double>(page.paper_fit->margin);
    page.origin_y = static_cast<double>(page.paper_fit->box_y) - static_cast<double>(page.paper_fit->margin);
  }

  EnhancedPage enhanced = color_adjust(page.cropped, background_block);
  page.enhanced = std::move(enhanced.image);
  page.background = std::move(enhanced.background);

  ScaledImage fitted = fit_page(page.enhanced, page.paper_fit);
  page.resized = std::move(fitted.image);
  // With a fit, this is the ratio after rounding: 101 columns at 0.5 become 51, giving 51/101.
  page.scale_x = fitted.scale_x;
  page.scale_y = fitted.scale_y;
  return page;
}

PreparedPage load_and_preprocess(const std::string& path, std::size_t background_block) {
  return preprocess(kyv::imageio::load_rgb(path), background_block);
}

}  // namespace kyv::image
