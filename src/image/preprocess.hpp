#pragma once
// Page preparation: a colour page as read from its file becomes the page that
// segmentation reads (cropped to its paper, grey, freed of uneven lighting,
// equalised and fitted into the pixel-count window), with every intermediate
// kept for the later steps.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "image/convert.hpp"
#include "image/page_fit.hpp"

namespace kyv::image {

inline constexpr std::size_t kBackgroundBlock = 100;  // the block size the page pipeline uses

struct CropRect {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const CropRect&) const = default;
};

struct PreparedPage {
  Color source;          // copy of the input
  Color cropped;         // the page crop of source
  Color enhanced;        // cropped, grey, divided by its background, equalised; three equal channels
  Gray background;       // the background estimate enhanced was divided by
  Color resized;         // enhanced fitted into the pixel-count window: the page segmentation reads
  CropRect crop_rect;    // the part of source that cropped holds
  double scale_x = 1.0;  // resized cols / enhanced cols
  double scale_y = 1.0;  // resized rows / enhanced rows
  // A picture cut tight round its staves (tight_fit) is cut to its ink with
  // a margin of paper before it is enhanced (cropped, enhanced and
  // background are the cut picture) and set on a white page (resized holds
  // more than enhanced's size times the scales): its fit, and the pixel of
  // the page crop where the cut picture's origin lies (negative where its
  // margin reaches past the crop).
  std::optional<PaperFit> paper_fit;
  double origin_x = 0.0, origin_y = 0.0;
};

// Refuses an image without pixels or not of three channels (std::invalid_argument).
PreparedPage preprocess(const Color& image, std::size_t background_block);
// Reads the file with kyv::imageio::load_rgb; its errors propagate unchanged.
PreparedPage load_and_preprocess(const std::string& path, std::size_t background_block);

}  // namespace kyv::image
