#pragma once
// A page image through page preparation, tiled segmentation, Step 6 contours
// and Step 7 staff detection: what the engine finds on a page today, before
// the page pipeline that will own these steps exists.
#include <string>
#include <vector>

#include "image/preprocess.hpp"
#include "staff/records.hpp"

namespace kyv::inspect {

struct PageStaves {
  image::PreparedPage prepared;
  std::vector<staff::Staff> staffs;  // in the prepared page's coordinates, top to bottom
  std::vector<std::string> log_lines;
};

// Throws what the steps throw; a page without staves ends with
// "No staffs detected in image".
PageStaves find_page_staves(const std::string& image_path, const std::string& segnet_path);

// A y of the prepared (resized) page in the pixel rows of the source image.
double source_row(const image::PreparedPage& page, double resized_y);

}  // namespace kyv::inspect
