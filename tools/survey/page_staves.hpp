#pragma once
// A page image through page preparation, tiled segmentation, Step 6 contours
// and Step 7 staff detection on their own, for the sample-page tests of those
// steps and the class picture; kyv-survey runs Steps 2 to 9 through the page
// pipeline's runner.
#include <string>
#include <vector>

#include "image/preprocess.hpp"
#include "ml/segmentation.hpp"
#include "staff/base/records.hpp"

namespace kyv::survey {

struct SegmentedPage {
  image::PreparedPage prepared;
  ml::SegmentationLayers layers;  // in the prepared page's coordinates
};

struct PageStaves {
  image::PreparedPage prepared;
  std::vector<staff::Staff> staffs;  // in the prepared page's coordinates, top to bottom
  std::vector<std::string> log_lines;
};

// Page preparation and tiled segmentation with the page run's stride and halo.
SegmentedPage segment_page(const std::string& image_path, const std::string& segnet_path);

// Steps 6 and 7 on a segmented page; the page is moved into the result.
// A page without staves ends with "No staffs detected in image".
PageStaves staves_of(SegmentedPage page);

// Both of the above; throws what the steps throw.
PageStaves find_page_staves(const std::string& image_path, const std::string& segnet_path);

// The prepared page in pale grey with every pixel of classes 1 to 5 painted
// in its class colour: what the segmentation saw.
Array3<std::uint8_t> class_picture(const SegmentedPage& page);

// A y of the prepared (resized) page in the pixel rows of the source image.
double source_row(const image::PreparedPage& page, double resized_y);

}  // namespace kyv::survey
