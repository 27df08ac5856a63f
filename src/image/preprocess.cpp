#include "image/preprocess.hpp"

#include <string>

#include "image/background.hpp"
#include "image/bicubic.hpp"
#include "image/page_crop.hpp"
#include "image/support.hpp"
#include "imageio/imageio.hpp"

namespace kyv::image {

PreparedPage preprocess(const Color& image, std::size_t background_block) {
  if (image.rows == 0 || image.cols == 0)
    support::bad_input("Page preparation needs an image with pixels; this one is " + std::to_string(image.rows) +
                       " x " + std::to_string(image.cols) + ".");
  if (image.channels != 3)
    support::bad_input("Page preparation needs a colour image of 3 channels; this one has " +
                       std::to_string(image.channels) + ".");
  PreparedPage page;
  page.source = image;

  CroppedPage crop = autocrop_with_origin(page.source);
  page.cropped = std::move(crop.image);
  page.crop_rect = CropRect{crop.x, crop.y, crop.width, crop.height};

  EnhancedPage enhanced = color_adjust(page.cropped, background_block);
  page.enhanced = std::move(enhanced.image);
  page.background = std::move(enhanced.background);

  ScaledImage scaled = resize_image_with_scale(page.enhanced);
  page.resized = std::move(scaled.image);
  page.scale_x = scaled.scale_x;
  page.scale_y = scaled.scale_y;
  return page;
}

PreparedPage load_and_preprocess(const std::string& path, std::size_t background_block) {
  return preprocess(kyv::imageio::load_rgb(path), background_block);
}

}  // namespace kyv::image
