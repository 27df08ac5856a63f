#pragma once
// Everything Steps 2 to 9 made of a page: the page at each stage of its
// preparation, the staves with their notes and systems, and the masks that
// later steps read.
#include <cstdint>
#include <memory>

#include "core/array.hpp"
#include "staff/staff_pipeline.hpp"

namespace kyv::pipeline {

// The image's rows, columns and channels, without its pixels.
inline Array3<std::uint8_t> size_only(const Array3<std::uint8_t>& image) {
  Array3<std::uint8_t> out;
  out.rows = image.rows;
  out.cols = image.cols;
  out.channels = image.channels;
  return out;
}

namespace page_text {
class LinedAhead;
}

struct Step10Input {
  // Sizes only (rows, columns, channels; no pixels): nothing after Step 9
  // reads more of them, and a page's two full-size copies were held to its end.
  Array3<std::uint8_t> input_image;  // the image the run received
  Array3<std::uint8_t> cropped;      // cropped to its paper
  Array3<std::uint8_t> adjusted;     // the crop in grey, freed of uneven light, equalised
  Array2<std::uint8_t> grey;         // the background estimate the crop was divided by
  Array3<std::uint8_t> page;         // adjusted, fitted for segmentation: the image every later step reads
  std::uint32_t crop_x = 0, crop_y = 0, crop_width = 0, crop_height = 0;  // the crop, in input_image pixels
  double scale_x = 1.0, scale_y = 1.0;                                    // page size over adjusted size
  // Where adjusted's origin lies from the crop's: 0 but for a picture cut
  // tight round its staves, cut to its ink with a margin of paper and set
  // on paper (image::tight_fit); crop_width and crop_height are then the
  // cut picture's.
  double origin_x = 0.0, origin_y = 0.0;
  // A tilted page's turn (image::flatten::level) about the centre of
  // adjusted, in rows a column of adjusted: page is the turned adjusted,
  // fitted. 0 when the page was not turned.
  double turn_slope = 0.0;
  staff::StaffPage staff_page;
  // Empty unless kept for a later step (number headings, page text, dumps).
  Array2<std::uint8_t> notehead_mask;
  Array2<std::uint8_t> stems_rests_mask;
  Array2<std::uint8_t> staff_mask;
  // The page text's lined boxes detected beside Steps 5 to 9; none when
  // they were not started. Last, so that it waits before the page goes.
  std::shared_ptr<const page_text::LinedAhead> lined_ahead;
};

}  // namespace kyv::pipeline
